#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/ImageFormatCodec.h"

namespace Imra {

class CodecFile;
class CorrelationPropertySetIterator;

// The twelve codecs, in the order they are registered with the imaging
// session (which decides who wins when several can read a file).
enum FormatCodecIndex : int32_t {
    kBmpCodec,
    kCalsCodec,
    kFlicCodec,
    kGifCodec,
    kIg4Codec,
    kJfifCodec,
    kPcxCodec,
    kPictCodec,
    kPngCodec,
    kRlcCodec,
    kTargaCodec,
    kTiffCodec,
    kFormatCodecCount
};

// One row of the codec table: everything a codec answers without a file.
struct FormatCodecTableRow {
    // An id of the text table, or one of these.
    static constexpr int32_t kEmptyText = 0;
    static constexpr int32_t kLibraryNotice = -1;  // the PNG library's credits
    static constexpr int32_t kFileTypeSlots = 6;

    const char* key;
    // ",API major,API minor,codec major,codec minor,build,class,tag".
    const char* versionRecord;
    // What the codec's API-version object answers as its minor number.
    int32_t apiVersionMinor;
    int32_t capabilities;
    // canCreateFile tries to create the file; otherwise it answers false
    // without touching it.
    bool probesCreate;
    int32_t secondPass;
    int32_t flagOne;
    bool streaming;
    int32_t fileTypeCount;
    // File-type text by index; 0 in a slot (and any index past the slots)
    // means fileTypeOther.
    int32_t fileTypeOther;
    int32_t fileTypeIds[kFileTypeSlots];
    int32_t nameId;
    int32_t descriptionId;
    int32_t noticeId;
    // Bit f: supportsFeature(f).
    uint32_t features;
    // Bit i: supportsProperty(i) for a standard id i.
    uint32_t propertyIds;
    // The names accepted with id 0: texts of these ids, or literal texts
    // compared whole with their terminating zero.
    const int32_t* propertyNameIds;
    int32_t propertyNameIdCount;
    const char* const* literalNames;
    int32_t literalNameCount;
    bool (*canEncode)(const DataModel& model, int32_t width, int32_t height);
    // Given the file, open for reading, and the codec's option (TIFF: its
    // LZW mode); a refusal may say why in REASON (which may be null). Never
    // throws.
    int32_t (*identify)(CodecFile& file, int32_t option, std::string* reason);
    // A new codec of the row; OPTION is TIFF's LZW mode.
    ImageFormatCodec* (*create)(int32_t option);
};

// The table, one row per codec, in registration order.
const FormatCodecTableRow& formatCodecRow(int32_t index);
// The codec's API-version object (one per codec for the life of the
// process), or null for an index out of range.
FormatCodecApiVersionInterface* formatCodecApiVersion(int32_t index);
// The twelve codecs in registration order, TIFF with LZW_MODE.
std::vector<std::unique_ptr<ImageFormatCodec>> createFormatCodecs(int32_t lzwMode);

// A codec answering from its table row. Readers and writers are made by the
// codec's own class through the create hooks below; a codec without them
// answers null. The open operations make the correlation set of the file,
// hand it to the reader, and turn an imaging exception raised while the
// reader or writer is made into a null answer.
class TableFormatCodec : public ImageFormatCodec, public ImageFormatCodecRefusalInterface {
public:
    const FormatCodecTableRow& row() const { return _row; }

    int32_t getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) override;
    void getApiVersion(int32_t& major, int32_t& minor) override;
    int32_t getCapabilities() override { return _row.capabilities; }
    bool canCreateFile(const FileSpecifier& file) override;
    int32_t isSecondaryIdentify() override { return _row.secondPass; }
    int32_t queryFlagOne() override { return _row.flagOne; }
    int32_t queryFlagTwo() override { return 0; }
    bool supportsFeature(int32_t feature) override;
    bool supportsProperty(int32_t id, const StringBuffer* name) override;
    int32_t getFileTypeCount() override { return _row.fileTypeCount; }
    bool getFileTypeText(int32_t index, StringBuffer& text) override;
    bool getName(StringBuffer& text) override;
    bool getDescription(StringBuffer& text) override;
    bool getNoticeText(StringBuffer& text) override;
    int32_t identify(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) override;
    int32_t identifyWithReason(const FileSpecifier& file, CorrelationFileLocatorInterface* locator,
                               StringBuffer& reason) override;
    bool canEncode(const DataModel& model, int32_t width, int32_t height) override;
    ReadImageFileInterface* openReadFile(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) override;
    ReadImageFileInterface* openReadFile(const FileSpecifier& file) override;
    WriteImageFileInterface* openWriteFile() override;
    ReadImageFileInterface* openReadFile(ReadImageFileInterface& other) override;

protected:
    explicit TableFormatCodec(int32_t index);

    // The option the identification test is given.
    virtual int32_t identifyOption() const { return 0; }
    // A reader of FILE that takes over CORRELATIONS (may be null); LOCATOR
    // may be null.
    virtual ReadImageFileInterface* createReadFile(const FileSpecifier& file,
                                                   CorrelationPropertySetIterator* correlations,
                                                   CorrelationFileLocatorInterface* locator);
    virtual WriteImageFileInterface* createWriteFile();

private:
    ReadImageFileInterface* openReader(const FileSpecifier& file, CorrelationFileLocatorInterface* locator);
    int32_t identifyAnswer(const FileSpecifier& file, std::string* reason);

    const FormatCodecTableRow& _row;
};

// A codec that also reads and writes byte streams.
class StreamingTableFormatCodec : public TableFormatCodec, public ImageFormatCodecStreamingInterface {
public:
    ReadImageFileInterface* openReadStream(DataStreamInterface* stream) override;
    WriteImageFileInterface* openWriteStream(DataStreamInterface* stream) override;

protected:
    using TableFormatCodec::TableFormatCodec;

    virtual ReadImageFileInterface* createReadStream(DataStreamInterface* stream);
    virtual WriteImageFileInterface* createWriteStream(DataStreamInterface* stream);
};

// Each codec's reader and writer hooks are declared in its class when its
// reader and writer exist.

class BmpFormatCodec : public TableFormatCodec {
public:
    BmpFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
};

class CalsFormatCodec : public StreamingTableFormatCodec {
public:
    CalsFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
    ReadImageFileInterface* createReadStream(DataStreamInterface* stream) override;
    WriteImageFileInterface* createWriteStream(DataStreamInterface* stream) override;
};

class FlicFormatCodec : public TableFormatCodec {
public:
    FlicFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
};

class GifFormatCodec : public TableFormatCodec {
public:
    GifFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
};

class Ig4FormatCodec : public TableFormatCodec {
public:
    Ig4FormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
};

class JfifFormatCodec : public StreamingTableFormatCodec {
public:
    // The widest and tallest image JPEG codes, in pixels.
    static constexpr int32_t kLargestSide = 65500;
    // Why an image of WIDTH x HEIGHT pixels, one side beyond kLargestSide,
    // is not coded: "image of 65501 x 2 pixels exceeds JPEG's 65500 pixels
    // a side".
    static std::string sideText(int64_t width, int64_t height);

    JfifFormatCodec();

    // 0: the comment property's name, 1: the progressive property's.
    virtual bool getPropertyName(int32_t index, StringBuffer& name);

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
    ReadImageFileInterface* createReadStream(DataStreamInterface* stream) override;
    WriteImageFileInterface* createWriteStream(DataStreamInterface* stream) override;
};

class PcxFormatCodec : public TableFormatCodec {
public:
    PcxFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
};

class PictFormatCodec : public TableFormatCodec {
public:
    PictFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
};

class PngFormatCodec : public StreamingTableFormatCodec {
public:
    static constexpr int32_t kPropertyCount = 16;

    PngFormatCodec();

    virtual bool isPropertyIndex(int32_t index);
    virtual bool getPropertyName(int32_t index, StringBuffer& name);

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
    ReadImageFileInterface* createReadStream(DataStreamInterface* stream) override;
    WriteImageFileInterface* createWriteStream(DataStreamInterface* stream) override;
};

class RlcFormatCodec : public TableFormatCodec {
public:
    RlcFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
};

class TargaFormatCodec : public TableFormatCodec {
public:
    TargaFormatCodec();

protected:
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;
};

class TiffFormatCodec : public TableFormatCodec {
public:
    // LZW modes: 0 LZW data is not read, 1 it is read, 2 it is also written.
    explicit TiffFormatCodec(int32_t lzwMode);

    // Indexes 0 to 16 answer true; the numbered properties' names are set.
    virtual bool getPropertyName(int32_t index, StringBuffer& name);
    virtual int32_t getLzwMode();

    // The folder of the GeoTIFF support files (empty: nothing sets it).
    void getGeoTiffSupportFolder(StringBuffer& folder) const;
    // The name of the property of private tag TAG: "$TIFF_Private_Tag#nnnnn".
    void getPrivateTagName(uint16_t tag, StringBuffer& name) const;

protected:
    int32_t identifyOption() const override { return getLzwModeValue(); }
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override;
    WriteImageFileInterface* createWriteFile() override;

private:
    int32_t getLzwModeValue() const { return _lzwWritten ? 2 : _lzwReadable ? 1 : 0; }

    bool _lzwReadable;
    bool _lzwWritten;
};

}  // namespace Imra
