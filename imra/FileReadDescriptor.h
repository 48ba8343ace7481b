#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/Geometry.h"
#include "imra/ImageFilter.h"
#include "imra/RowProviderInterface.h"
#include "imra/StringBuffer.h"

namespace Imra {

class CorrelationFileLocatorInterface;
class DataModel;
class DataStreamInterface;
class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class Image;
class ImageFormatCodec;
class ImageFormatCodecStreamingInterface;
class ReadImageFileFrameInterface;
class ReadImageFileInterface;
class RowIteratorInterface;

// Read modes of getReadMode.
constexpr int32_t kReadModePlain = 0;
constexpr int32_t kReadModeDirectTiles = 1;
constexpr int32_t kReadModeSubsampled = 2;
constexpr int32_t kReadModeStream = 5;

// Capabilities of FileReadDescriptorImp::supportsCapability.
constexpr int32_t kCapabilityAlways = 0;
constexpr int32_t kCapabilityDirectTiles = 1;
constexpr int32_t kCapabilityReserved = 2;
constexpr int32_t kCapabilityAnyRow = 3;
constexpr int32_t kCapabilityAssociation = 4;

// The codec's stream interface when it says it streams, else null.
ImageFormatCodecStreamingInterface* streamingOf(ImageFormatCodec* codec);

// The codec's name for its format ("TIFF"), or "image" without one.
std::string formatNameOf(ImageFormatCodec* codec);

// What a read raises when the file's pixels cannot be had (the data ends
// early or is damaged, a limit refuses the frame): FormatCodecException
// code 8 with REASON, which names the format and the cause.
constexpr int32_t kRowsNotReadCode = 8;
[[noreturn]] void raiseRowsNotRead(const std::string& reason);

// The text of a refusal that names the codec's format and the cause in
// NOTE, as in "TIFF file not read (its image has no rows or no columns)".
// A null codec names no format.
std::string refusalText(ImageFormatCodec* codec, const std::string& note);

// What a file read descriptor does; FileReadDescriptorImp is the one kind.
class FileReadDescriptorRep {
public:
    virtual void copyFrom(FileReadDescriptorRep& other) = 0;
    virtual bool openStream(DataStreamInterface* stream, ImageFormatCodec* codec) = 0;
    virtual bool openWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                               CorrelationFileLocatorInterface* locator) = 0;
    virtual bool open(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) = 0;
    virtual void ensureOpen() = 0;
    virtual void closeFile() = 0;
    virtual void getFileSpecifier(FileSpecifier& out) = 0;
    virtual void getSize(Size& size) = 0;
    virtual int32_t getOrientation() = 0;
    virtual void getOrientedSize(Size& size) = 0;
    virtual const DataModel& getDataModel() = 0;
    virtual ImageFormatCodec* getFormatCodec() = 0;
    virtual int32_t getNumFrames() = 0;
    virtual int32_t getFrameIndex() = 0;
    virtual bool selectFrame(int32_t index) = 0;
    virtual int32_t getReadMode() = 0;
    virtual FormatCodecPropertySetIterator* getFormatCodecPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getFormatCodecPropertyByName(StringBuffer name) = 0;
    virtual FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) = 0;
    virtual RowProviderInterface* createRowProvider() = 0;
    virtual RowProviderInterface* createScaledRowProvider(double scale, int32_t kind) = 0;
    virtual int32_t getNumFiles() = 0;
    virtual FileSpecifier getComponentFile(int32_t index) = 0;
    virtual ~FileReadDescriptorRep() = default;
};

// One frame of one raster file read through its codec. The file is opened
// on demand and held until closeFile; the answers a codec gives are checked
// before they size anything. Exceptions are FileDescriptorException thrown
// by pointer as IMRAException*: 2 a frame without pixels, 4 not the codec's
// format, 5 a variant the codec cannot read, 7 a copy of an unsuitable
// descriptor, 8 no name, no codec, or no readable frame 0. The message of 4
// and 5 is the refusal's reason, as identifyFile gives it; that of 2, and of
// 8 once a codec is chosen, is the reason the frame or the reader tells
// (ReadFailureInterface), else names the codec's format and what failed
// ("PICT file not read (its image 1 has no pixels)").
class FileReadDescriptorImp : public FileReadDescriptorRep {
public:
    FileReadDescriptorImp();
    FileReadDescriptorImp(const FileReadDescriptorImp&) = delete;
    FileReadDescriptorImp& operator=(const FileReadDescriptorImp&) = delete;
    ~FileReadDescriptorImp() override;

    void copyFrom(FileReadDescriptorRep& other) override;
    bool openStream(DataStreamInterface* stream, ImageFormatCodec* codec) override;
    bool openWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                       CorrelationFileLocatorInterface* locator) override;
    bool open(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) override;
    void ensureOpen() override;
    void closeFile() override;
    void getFileSpecifier(FileSpecifier& out) override;
    void getSize(Size& size) override;
    int32_t getOrientation() override;
    void getOrientedSize(Size& size) override;
    const DataModel& getDataModel() override;
    ImageFormatCodec* getFormatCodec() override { return _codec; }
    int32_t getNumFrames() override;
    int32_t getFrameIndex() override { return _frameIndex; }
    bool selectFrame(int32_t index) override;
    int32_t getReadMode() override;
    FormatCodecPropertySetIterator* getFormatCodecPropertySetIterator() override;
    FormatCodecPropertyInterface* getFormatCodecPropertyByName(StringBuffer name) override;
    FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) override;
    RowProviderInterface* createRowProvider() override;
    // Kind 0 picks pixels (makeScale); the kernel kinds 1 to 6 go through
    // the resample pipeline builder in draft mode.
    RowProviderInterface* createScaledRowProvider(double scale, int32_t kind) override;
    int32_t getNumFiles() override;
    FileSpecifier getComponentFile(int32_t index) override;

    bool supportsCapability(int32_t code);
    // Rows of the rectangle SIZE at ORIGIN; null when the frame has no
    // region iterator.
    RowProviderInterface* createRegionRowProvider(const Size& size, const Offset& origin);
    // The rectangle delivered at SUBSAMPLED size; null when the frame cannot.
    RowProviderInterface* createSubsampledRowProvider(const Size& size, const Offset& origin, const Size& subsampled);
    bool chooseSubsampling(const Size& full, const Size& target, Size& achievable, Size& request);
    ReadImageFileFrameInterface* getFrame();
    bool isStream() const { return _stream; }
    // Whether the file is open now (closeFile closes it until next needed).
    bool isOpen() const { return _readFile != nullptr; }

private:
    [[noreturn]] void fail(int32_t code);
    [[noreturn]] void fail(int32_t code, const std::string& reason);
    // Opens the read file through the codec; code 8 when it gives none.
    void openReadFile(CorrelationFileLocatorInterface* locator);
    // The frame after ensureOpen; code 8 when there is none.
    ReadImageFileFrameInterface& frame();
    RowProviderInterface* regionProvider(const Size& size, const Offset& origin, const Size* subsampled);

    std::unique_ptr<FileSpecifier> _file;
    ImageFormatCodec* _codec;
    std::unique_ptr<ReadImageFileInterface> _readFile;
    std::unique_ptr<ReadImageFileFrameInterface> _frame;
    std::unique_ptr<DataModel> _dataModel;
    int32_t _frameIndex;
    bool _stream;
};

// The public handle of a file read descriptor.
class FileReadDescriptor {
public:
    // Opens FILE with the codec the session chooses.
    explicit FileReadDescriptor(const FileSpecifier& file);
    // Adopts an opened representation (openStream, openWithCodec).
    explicit FileReadDescriptor(FileReadDescriptorRep* representation);
    FileReadDescriptor(const FileReadDescriptor& other);
    FileReadDescriptor& operator=(const FileReadDescriptor&) = delete;
    ~FileReadDescriptor();

    // 0 readable, 1 not supported, 2 not this format, 3 truncated. Without
    // CODEC the session chooses one.
    static int32_t identifyFile(const FileSpecifier& file, ImageFormatCodec* codec);
    // The same; when the answer is not 0, REASON (unless null) receives why:
    // that the file cannot be opened or is empty ("it is empty"), else a
    // text naming the format: what the codec does not read ("BMP run-length
    // compression is not read") or where a file of its format ends too
    // early, else the format and the answer.
    static int32_t identifyFile(const FileSpecifier& file, ImageFormatCodec* codec, StringBuffer* reason);

    void closeFile() { _rep->closeFile(); }
    ImageFormatCodec* getFormatCodec() { return _rep->getFormatCodec(); }
    int32_t getNumFrames() { return _rep->getNumFrames(); }
    bool selectFrame(int32_t index) { return _rep->selectFrame(index); }
    int32_t getReadMode() { return _rep->getReadMode(); }
    void getSize(Size& size) { _rep->getSize(size); }
    const DataModel& getDataModel() { return _rep->getDataModel(); }
    FormatCodecPropertySetIterator* getFormatCodecPropertySetIterator() {
        return _rep->getFormatCodecPropertySetIterator();
    }
    FormatCodecPropertyInterface* getFormatCodecProperty(int32_t id) { return _rep->getFormatCodecProperty(id); }
    RowProviderInterface* createRowProvider() { return _rep->createRowProvider(); }

    FileReadDescriptorRep* getRep() const { return _rep; }

private:
    FileReadDescriptorRep* _rep;
};

// The rows of a codec's row iterator as a row provider. Rows the codec
// gives shorter than the model's row are completed with zeros; longer ones
// are cut. Bitonal rows come from the codec with a set bit for black and
// leave with a set bit for white, as the bitonal model has it.
//
// No rows are handed on that the codec did not read: when the iterator
// tells of a read failure (ReadFailureInterface), stops before its last row,
// or gives rows longer than the library holds, construction or the next row
// raises FormatCodecException code 8 with the codec's reason, or a text
// naming FORMAT and what happened.
class ReadRowProviderImp : public RowProviderInterface {
public:
    // Takes ITERATOR over and starts it.
    ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model, const std::string& format);
    ReadRowProviderImp(const ReadRowProviderImp&) = delete;
    ReadRowProviderImp& operator=(const ReadRowProviderImp&) = delete;
    ~ReadRowProviderImp() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _remaining; }
    Size getSize() override { return Size(_width, _height); }
    const DataModel& getDataModel() override { return *_model; }
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _bytesPerRow; }
    bool isReady() override { return _iterator != nullptr; }

private:
    // Raises when the iterator tells that the row it holds was not read.
    void requireRead();

    RowIteratorInterface* _iterator;
    std::string _format;
    std::unique_ptr<DataModel> _model;
    int32_t _width;
    int32_t _height;
    int64_t _bytesPerRow;
    int32_t _remaining;
    DataBuffer _scratch;  // sized for the codec's rows when they are longer
};

// The rows of a source after a frame orientation: the source is pulled into
// a temporary image, which is then read top-down.
class ReorientFilter : public ImageFilter {
public:
    // Takes SOURCE over.
    ReorientFilter(RowProviderInterface* source, int32_t orientation);
    ~ReorientFilter() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _remaining; }
    bool isReady() override { return _image != nullptr && _rows != nullptr; }

private:
    std::unique_ptr<Image> _image;
    int32_t _remaining;
    std::unique_ptr<RowProviderInterface> _rows;
};

}  // namespace Imra
