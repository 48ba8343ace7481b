#pragma once

#include <cstdint>
#include <memory>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/Geometry.h"
#include "imra/StringBuffer.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace Imra {

class DataModel;
class DataStreamInterface;
class FileReadDescriptor;
class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class ProgressMonitor;
class RowProviderInterface;
class WriteImageFileFrameInterface;
class WriteImageFileInterface;

// writeImage's answer when no frame is ready: no codec answers below 0.
constexpr int32_t kWriteNotReady = -1;

// What a file write descriptor does; FileWriteDescriptorImp is the one kind.
class FileWriteDescriptorRep {
public:
    virtual ~FileWriteDescriptorRep() = default;
    virtual int32_t bindCodec(ImageFormatCodec* codec) = 0;
    virtual ImageFormatCodec* getFormatCodec() = 0;
    virtual void getFileSpecifier(FileSpecifier& out) = 0;
    virtual bool setFile(const FileSpecifier& file) = 0;
    virtual bool setStream(DataStreamInterface* stream) = 0;
    virtual void createImageFrame(const DataModel& model, int32_t width, int32_t height) = 0;
    virtual bool isReadyToWrite() = 0;
    virtual FormatCodecPropertySetIterator* getFormatCodecPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getFormatCodecPropertyByName(StringBuffer name) = 0;
    virtual FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) = 0;
    virtual bool setFormatCodecProperty(FormatCodecPropertyInterface* property) = 0;
    virtual bool copyFormatCodecProperties(FileReadDescriptor& source) = 0;
    virtual int32_t writeImage(RowProviderInterface* provider) = 0;
};

// One image written through a codec to a named file or a client's byte
// stream: bind the codec, set the target, create the frame, set properties,
// write. The client's stream is never deleted.
class FileWriteDescriptorImp : public FileWriteDescriptorRep {
public:
    FileWriteDescriptorImp();
    FileWriteDescriptorImp(const FileWriteDescriptorImp&) = delete;
    FileWriteDescriptorImp& operator=(const FileWriteDescriptorImp&) = delete;
    ~FileWriteDescriptorImp() override;

    // Answers the codec's capability word.
    int32_t bindCodec(ImageFormatCodec* codec) override;
    ImageFormatCodec* getFormatCodec() override { return _codec; }
    void getFileSpecifier(FileSpecifier& out) override { out.assign(_file); }
    bool setFile(const FileSpecifier& file) override;
    bool setStream(DataStreamInterface* stream) override;
    // No frame when the codec cannot encode MODEL at that size;
    // FileDescriptorException code 8 (thrown as FileDescriptorException*)
    // when the codec gives no output to make one on.
    void createImageFrame(const DataModel& model, int32_t width, int32_t height) override;
    bool isReadyToWrite() override;
    FormatCodecPropertySetIterator* getFormatCodecPropertySetIterator() override;
    FormatCodecPropertyInterface* getFormatCodecPropertyByName(StringBuffer name) override;
    FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) override;
    bool setFormatCodecProperty(FormatCodecPropertyInterface* property) override;
    bool copyFormatCodecProperties(FileReadDescriptor& source) override;
    // Consumes PROVIDER. kWriteNotReady without a frame ready to write,
    // otherwise the codec's own answer.
    int32_t writeImage(RowProviderInterface* provider) override;

private:
    ImageFormatCodec* _codec;
    FileSpecifier _file;
    DataStreamInterface* _stream;
    std::unique_ptr<WriteImageFileInterface> _writeFile;
    std::unique_ptr<WriteImageFileFrameInterface> _frame;
    bool _streamFlag;
};

// The public handle of a file write descriptor.
class FileWriteDescriptor {
public:
    explicit FileWriteDescriptor(ImageFormatCodec* codec);
    FileWriteDescriptor(const FileWriteDescriptor&) = delete;
    FileWriteDescriptor& operator=(const FileWriteDescriptor&) = delete;
    virtual ~FileWriteDescriptor();

    bool setFile(const FileSpecifier& file) { return _rep->setFile(file); }
    bool setStream(DataStreamInterface* stream) { return _rep->setStream(stream); }
    void createImageFrame(const DataModel& model, Size size) { _rep->createImageFrame(model, size.width, size.height); }
    bool isReadyToWrite() { return _rep->isReadyToWrite(); }
    FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) { return _rep->getFormatCodecProperty(id); }
    bool setFormatCodecProperty(FormatCodecPropertyInterface* property) {
        return _rep->setFormatCodecProperty(property);
    }
    int32_t writeImage(RowProviderInterface* provider) { return _rep->writeImage(provider); }

    FileWriteDescriptorRep* getRep() const { return _rep; }

private:
    FileWriteDescriptorRep* _rep;
};

// The rows of a row provider served to a codec as a row iterator, with the
// session's progress monitor told along the way; the monitor's false stops
// the codec. Bitonal rows are handed over with a set bit for black, as
// codecs take them. Owns the provider.
class RowProviderToRowIterator : public RowIteratorInterface {
public:
    explicit RowProviderToRowIterator(RowProviderInterface* provider);
    RowProviderToRowIterator(const RowProviderToRowIterator&) = delete;
    RowProviderToRowIterator& operator=(const RowProviderToRowIterator&) = delete;
    ~RowProviderToRowIterator() override;

    // Whole bytes of the pixels, not rounded up.
    int32_t getRowBytes() override { return _bytesPerRow; }
    void getRow(DataBuffer& row) override;
    bool next() override;
    int32_t getNumRows() override { return _rowCount; }
    int32_t getNumColumns() override { return _columnCount; }
    void start() override;
    // Deletes the provider.
    void finish() override;

private:
    void pull();

    RowProviderInterface* _provider;
    DataBuffer _row;
    int32_t _bytesPerRow;
    int32_t _rowCount;
    int32_t _columnCount;
    int32_t _delivered;
    ProgressMonitor* _monitor;
    int32_t _interval;
    int32_t _sinceReport;
    bool _continue;
    bool _bitonal;
};

}  // namespace Imra
