/*
 * Describes each image codec by a constant table row: a version record, string ids, feature and
 * property bitmasks, accepted property names, an encode test, an identify function and a factory.
 * TableFormatCodec answers every query from its row, and the per-codec subclasses only pass their
 * row index. Opening readers and writers goes through create hooks wrapped so that allocation and
 * library exceptions become a null result. One API-version object per codec is built at load from
 * the same rows. createFormatCodecs makes one codec per row, in table order.
 */
#include "imra/codecs/FormatCodecs.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecIdentification.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/ReadImageFileInterface.h"

namespace Imra {

namespace {

// Builds a mask from bit positions; for example, bits({3, 7}) is 8 + 128 = 136.
constexpr uint32_t bits(std::initializer_list<int> positions) {
    uint32_t mask = 0;
    for (const int position : positions)
        mask |= uint32_t{1} << position;
    return mask;
}

// One less than INT32_MAX; it is also the side limit quoted by JfifFormatCodec::sideText.
constexpr int32_t kLargestSide = 2147483646;

// The range is inclusive at both ends, so 0 and negative sides fail.
bool within(int32_t value, int32_t largest) { return value >= 1 && value <= largest; }

bool sized(int32_t width, int32_t height, int32_t largest) { return within(width, largest) && within(height, largest); }

// Model shorthands for the encode tests.
struct Model {
    int32_t kind;
    int32_t pixelType;
    int32_t bits;
    int32_t sample;
};

Model modelOf(const DataModel& model) {
    return {model.getKind(), model.getPixelType(), model.getBitsUsed(), model.getSampleFormat()};
}

// Used by every codec that only reads, so canEncode is always false for them.
bool canEncodeNothing(const DataModel&, int32_t, int32_t) { return false; }

// A 100 x 50 RGB image with 32-bit pixels and 24 bits used passes. A gray image with 8-bit pixels
// and 16 bits used fails.
bool canEncodeBmp(const DataModel& data, int32_t width, int32_t height) {
    const Model m = modelOf(data);
    return sized(width, height, kLargestSide) &&
           ((m.kind == kRgbKind && m.pixelType == kPixel32Bit && (m.bits == 24 || m.bits == 32)) ||
            ((m.kind == kPaletteKind || m.kind == kGrayKind) && m.pixelType == kPixel8Bit &&
             (m.bits == 2 || m.bits == 4 || m.bits == 8)) ||
            (m.kind == kBitonalKind && m.pixelType == kPixel1Bit && m.bits == 1));
}

// Only the pixel type is checked, with no test of kind or size.
bool canEncodeCals(const DataModel& data, int32_t, int32_t) { return data.getPixelType() == kPixel1Bit; }

bool canEncodeJfif(const DataModel& data, int32_t width, int32_t height) {
    const Model m = modelOf(data);
    return sized(width, height, kLargestSide) &&
           ((m.kind == kRgbKind && m.pixelType == kPixel32Bit && (m.bits == 24 || m.bits == 32)) ||
            (m.kind == kGrayKind && m.pixelType == kPixel8Bit && m.bits == 8));
}

bool canEncodePcx(const DataModel& data, int32_t width, int32_t height) {
    // An 8-bit row of 65536 bytes does not fit the header's line length.
    const Model m = modelOf(data);
    // The overall limit is 65536, but 8-bit images also need width below it. Bitonal images may be
    // exactly 65536 wide.
    return sized(width, height, 65536) &&
           (((m.kind == kPaletteKind || m.kind == kGrayKind) && m.pixelType == kPixel8Bit && m.bits == 8 &&
             width < 65536) ||
            (m.kind == kBitonalKind && m.pixelType == kPixel1Bit && m.bits == 1));
}

bool canEncodePng(const DataModel& data, int32_t width, int32_t height) {
    // Any kind except generic passes, and the size has no upper bound.
    return width > 0 && height > 0 && data.getKind() != kGenericKind;
}

bool canEncodeTargaModel(const DataModel& data, int32_t width, int32_t height) {
    const int32_t pixelType = data.getPixelType();
    // Storage is 8 or 32 bits for those pixel types and 0 for any other; canEncodeTarga decides
    // the rest.
    const int32_t storage = pixelType == kPixel8Bit ? 8 : pixelType == kPixel32Bit ? 32 : 0;
    return canEncodeTarga(data.getKind(), storage, width, height);
}

bool canEncodeTiff(const DataModel& data, int32_t width, int32_t height) {
    static constexpr Model kWritable[] = {
        {kBitonalKind, kPixel1Bit, 0, kSampleUnsigned}, {kGrayKind, kPixel8Bit, 0, kSampleUnsigned},
        {kPaletteKind, kPixel8Bit, 0, kSampleUnsigned}, {kRgbKind, kPixel32Bit, 0, kSampleUnsigned},
        {kGenericKind, kPixel16Bit, 0, kSampleUnsigned}, {kGenericKind, kPixel32Bit, 0, kSampleFloat},
    };
    if (!sized(width, height, kLargestSide))
        return false;
    const Model m = modelOf(data);
    // Bits used are not compared; only kind, pixel type and sample format must match a row. So
    // generic 16-bit unsigned passes, but generic 32-bit unsigned fails, because only float is
    // listed for that size.
    for (const Model& writable : kWritable) {
        if (m.kind == writable.kind && m.pixelType == writable.pixelType && m.sample == writable.sample)
            return true;
    }
    return false;
}

template <class Codec>
ImageFormatCodec* make(int32_t) {
    // The LZW mode is ignored; only makeTiff uses it.
    return new Codec();
}

ImageFormatCodec* makeTiff(int32_t lzwMode) { return new TiffFormatCodec(lzwMode); }

// Names of the codec-specific properties accepted with id 0.
constexpr int32_t kTiffNameIds[] = {14133, 14147, 14149, 14161, 14139, 14145, 14151,
                                    14153, 14155, 14157, 14159, 14175, 14180};
// PNG property number -> name id.
constexpr int32_t kPngNameIds[PngFormatCodec::kPropertyCount] = {
    11105, 11111, 11123, 11137, 11167, 11169, 11139, 11141, 11143, 11145, 11147, 11149, 11151, 11153, 11155, 11157};
// RLC and IG4 accept these name ids for codec-specific properties, through supportsProperty.
constexpr int32_t kRlcNameIds[] = {12108, 12106, 12110, 12112, 12114, 12116, 12118, 12120};
constexpr int32_t kIg4NameIds[] = {6106, 6108, 6110, 6112, 6114, 6116, 6118};
// JFIF: the comment property's name is accepted; getPropertyName also
// knows the progressive property's.
constexpr int32_t kJfifNameIds[] = {7106, 7108};
// Only this list is placed in the JFIF row, so supportsProperty accepts just the comment name.
constexpr int32_t kJfifAcceptedNameIds[] = {7106};
constexpr const char* kCalsNames[] = {"srcdocid:", "dstdocid:", "txtfilid:", "figid:",  "srcgph:", "doccls:",
                                      "rtype:",    "rorient:",  "rpelcnt:",  "rdensty:", "notes:"};
// TIFF property number (0 to 16) -> name id, 0 where the number has none.
constexpr int32_t kTiffPropertyNameIds[17] = {0,     14171, 14133, 14147, 14149, 14161, 14139, 14145, 14151,
                                              14153, 14155, 14157, 14159, 0,     14175, 14180, 0};

// These are sentinel notice ids, which getNoticeText handles before any string lookup.
constexpr int32_t kEmpty = FormatCodecTableRow::kEmptyText;
constexpr int32_t kLibrary = FormatCodecTableRow::kLibraryNotice;

// Expands to an array followed by its element count, filling a row's pointer and count fields
// together.
#define IMRA_NAMES(array) array, static_cast<int32_t>(sizeof(array) / sizeof(array[0]))

// One row per codec, in registration order.
constexpr FormatCodecTableRow kCodecTable[kFormatCodecCount] = {
    {"BMP", ",3,0,1,0,0589,BmpFormatCodec,vexlon", 0, 17, true, 0, 0, false,
     3, 101, {0, 102, 103}, 104, 105, kEmpty,
     bits({0}), bits({3, 7}), nullptr, 0, nullptr, 0,
     canEncodeBmp, identifyBmpFile, make<BmpFormatCodec>},

    {"CALS", ",3,0,1,1,0589,CalsFormatCodec,vexlon", 3, 17, true, 0, 0, true,
     6, 1100, {0, 1101, 1102, 1103, 1104, 1118}, 1105, 1116, 1117,
     bits({0, 6}), bits({3, 7}), nullptr, 0, IMRA_NAMES(kCalsNames),
     canEncodeCals, identifyCalsFile, make<CalsFormatCodec>},

    {"FLIC", ",3,0,1,0,0589,FlicFormatCodec,vexlon", 3, 1, true, 0, 0, false,
     2, 3103, {0, 3104}, 3100, 3101, 3102,
     bits({0}), 0, nullptr, 0, nullptr, 0,
     canEncodeNothing, identifyFlicFile, make<FlicFormatCodec>},

    {"GIF", ",3,0,1,0,0589,GifFormatCodec,vexlon", 3, 1, false, 0, 0, false,
     1, 5103, {}, 5100, 5101, 5102,
     bits({0}), bits({7}), nullptr, 0, nullptr, 0,
     canEncodeNothing, identifyGifFile, make<GifFormatCodec>},

    {"IG4", ",3,0,1,0,0589,Ig4FormatCodec,vexlon", 0, 1, false, 0, 0, false,
     1, 6103, {}, 6100, 6101, 6102,
     bits({0}), bits({7}), IMRA_NAMES(kIg4NameIds), nullptr, 0,
     canEncodeNothing, identifyIg4File, make<Ig4FormatCodec>},

    {"JFIF", ",3,0,1,1,0589,JfifFormatCodec,vexlon", 0, 17, true, 0, 0, true,
     1, 7103, {}, 7100, 7101, 7102,
     bits({1, 6}), 0, IMRA_NAMES(kJfifAcceptedNameIds), nullptr, 0,
     canEncodeJfif, identifyJfifFile, make<JfifFormatCodec>},

    {"PCX", ",3,0,1,0,0589,PcxFormatCodec,vexlon", 0, 17, true, 0, 0, false,
     1, 8100, {}, 8101, 8102, kEmpty,
     bits({0}), bits({7}), nullptr, 0, nullptr, 0,
     canEncodePcx, identifyPcxFile, make<PcxFormatCodec>},

    {"PICT", ",3,0,1,0,0589,PictFormatCodec,vexlon", 0, 1, true, 0, 0, false,
     2, 10104, {10103}, 10100, 10101, 10102,
     bits({0}), bits({7}), nullptr, 0, nullptr, 0,
     canEncodeNothing, identifyPictFile, make<PictFormatCodec>},

    {"PNG", ",3,0,1,1,0589,PngFormatCodec,vexlon", 0, 17, true, 0, 0, true,
     1, 11102, {}, 11100, 11101, kLibrary,
     bits({0, 6}), bits({3, 6, 7, 8}), IMRA_NAMES(kPngNameIds), nullptr, 0,
     canEncodePng, identifyPngFile, make<PngFormatCodec>},

    {"RLC", ",3,0,1,0,0589,RlcFormatCodec,vexlon", 0, 1, false, 0, 1, false,
     1, 12103, {}, 12100, 12101, 12102,
     bits({0, 4}), bits({7}), IMRA_NAMES(kRlcNameIds), nullptr, 0,
     canEncodeNothing, identifyRlcFile, make<RlcFormatCodec>},

    {"TGA", ",3,0,1,0,0589,TargaFormatCodec,vexlon", 0, 17, true, 1, 0, false,
     1, 13103, {}, 13100, 13101, 13102,
     bits({0}), bits({7}), nullptr, 0, nullptr, 0,
     canEncodeTargaModel, identifyTargaFile, make<TargaFormatCodec>},

    {"TIFF", ",3,0,1,0,0589,TiffFormatCodec,vexlon", 0, 17, true, 0, 0, false,
     2, 14103, {0, 14104}, 14100, 14101, 14102,
     bits({0, 1, 2, 3, 4, 5}), bits({2, 3, 4, 5, 6}), IMRA_NAMES(kTiffNameIds), nullptr, 0,
     canEncodeTiff, identifyTiffFile, makeTiff},
};

#undef IMRA_NAMES

// Field INDEX of a version record, read as atoi reads it.
int32_t versionField(const char* record, int index) {
    // The field count starts at the record's beginning, and each step moves past the next comma.
    // The records start with a comma, so field 0 is empty and reads as 0.
    const char* field = record;
    for (int i = 0; i < index && field != nullptr; ++i) {
        field = std::strchr(field, ',');
        if (field != nullptr)
            ++field;
    }
    // strtol stops at the next comma. For ",3,0,1,0,0589,…", field 1 gives 3 and field 5 gives
    // 589. A field past the last comma gives 0.
    return field == nullptr ? 0 : static_cast<int32_t>(std::strtol(field, nullptr, 10));
}

bool setEmptyText(StringBuffer& text) {
    // The length of 1 covers only the terminating zero, so the text is empty but set.
    text.setData(1, "", StringBuffer::kAscii);
    return true;
}

// Whether NAME is the text of one of IDS; an id without a text names
// nothing.
bool namedByIds(const StringBuffer& name, const int32_t* ids, int32_t count) {
    // Each id's text is loaded on every call. An id whose text loads empty is skipped, so it
    // cannot match an empty name.
    for (int32_t i = 0; i < count; ++i) {
        StringBuffer text;
        loadCodecString(ids[i], text);
        if (!text.isEmpty() && codecNamesMatch(text, name))
            return true;
    }
    return false;
}

// Literal names compare whole, terminating zero included.
bool namedByLiterals(const StringBuffer& name, const char* const* literals, int32_t count) {
    // Only single-byte ASCII or ANSI names with bytes are compared; any other encoding never
    // matches a literal.
    const int32_t code = name.getEncoding();
    if ((code != StringBuffer::kAscii && code != StringBuffer::kAnsi) || name.getBytes() == nullptr)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const size_t length = std::strlen(literals[i]) + 1;
        // The name's length must count its terminator, so "notes:" matches only with length 7.
        if (static_cast<size_t>(name.getLength()) == length && std::memcmp(name.getBytes(), literals[i], length) == 0)
            return true;
    }
    return false;
}

// The API-version objects: one per codec, made when the library loads.
class TableCodecApiVersion : public FormatCodecApiVersionInterface {
public:
    // The major version is shared by all codecs; only the minor comes from each row.
    explicit TableCodecApiVersion(int32_t minor) : _minor(minor) {}
    int32_t getApiMajor() override { return kCodecApiMajor; }
    int32_t getApiMinor() override { return _minor; }

private:
    int32_t _minor;
};

}  // namespace

// This order must follow the codec index constants, because kApiVersions is filled in this order
// while each object reads kCodecTable at its own index.
#define IMRA_CODEC_CLASSES(X) X(Bmp) X(Cals) X(Flic) X(Gif) X(Ig4) X(Jfif) X(Pcx) X(Pict) X(Png) X(Rlc) X(Targa) X(Tiff)

// Each generated class takes its minor version from its codec's row. kCodecTable is constexpr, so
// it is ready before these static objects are constructed.
#define IMRA_API_VERSION_CLASS(Name)                                                              \
    class Name##FormatCodecApiVersion : public TableCodecApiVersion {                            \
    public:                                                                                       \
        Name##FormatCodecApiVersion() : TableCodecApiVersion(kCodecTable[k##Name##Codec].apiVersionMinor) {} \
    };
IMRA_CODEC_CLASSES(IMRA_API_VERSION_CLASS)
#undef IMRA_API_VERSION_CLASS

namespace {

#define IMRA_API_VERSION_OBJECT(Name) Name##FormatCodecApiVersion the##Name##ApiVersion;
IMRA_CODEC_CLASSES(IMRA_API_VERSION_OBJECT)
#undef IMRA_API_VERSION_OBJECT

#define IMRA_API_VERSION_ENTRY(Name) &the##Name##ApiVersion,
FormatCodecApiVersionInterface* const kApiVersions[kFormatCodecCount] = {IMRA_CODEC_CLASSES(IMRA_API_VERSION_ENTRY)};
#undef IMRA_API_VERSION_ENTRY

// Nothing in the library sets it; the TIFF reader hands it on.
const AsciiStringBuffer theGeoTiffSupportFolder("");

}  // namespace

// No range check is made; the index must lie in 0 .. kFormatCodecCount - 1.
const FormatCodecTableRow& formatCodecRow(int32_t index) { return kCodecTable[index]; }

FormatCodecApiVersionInterface* formatCodecApiVersion(int32_t index) {
    // Unlike formatCodecRow, an out-of-range index yields null.
    return index >= 0 && index < kFormatCodecCount ? kApiVersions[index] : nullptr;
}

std::vector<std::unique_ptr<ImageFormatCodec>> createFormatCodecs(int32_t lzwMode) {
    std::vector<std::unique_ptr<ImageFormatCodec>> codecs;
    // Every row's factory receives the same LZW mode, and only the TIFF factory uses it.
    for (const FormatCodecTableRow& row : kCodecTable)
        codecs.emplace_back(row.create(lzwMode));
    return codecs;
}

// The index is not checked and must name this codec's own row.
TableFormatCodec::TableFormatCodec(int32_t index) : _row(kCodecTable[index]) {}

// The version comes from record fields 3, 4 and 5. BMP's record gives 1, 0 and 589, and the build
// is also returned.
int32_t TableFormatCodec::getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) {
    major = versionField(_row.versionRecord, 3);
    minor = versionField(_row.versionRecord, 4);
    build = versionField(_row.versionRecord, 5);
    return build;
}

// Fields 1 and 2 give 3 and 0 for each row shown.
void TableFormatCodec::getApiVersion(int32_t& major, int32_t& minor) {
    major = versionField(_row.versionRecord, 1);
    minor = versionField(_row.versionRecord, 2);
}

// probeCreateFile runs only for rows that allow probing.
bool TableFormatCodec::canCreateFile(const FileSpecifier& file) { return _row.probesCreate && probeCreateFile(file); }

bool TableFormatCodec::supportsFeature(int32_t feature) {
    // Features outside 0..31 answer false instead of shifting out of range.
    return feature >= 0 && feature < 32 && (_row.features & (uint32_t{1} << feature)) != 0;
}

bool TableFormatCodec::supportsProperty(int32_t id, const StringBuffer* name) {
    // Standard ids are tested against the row's mask for 1..31, so bit 0 of a mask is never
    // reported here.
    if (id != kCodecSpecificProperty)
        return id > 0 && id < 32 && (_row.propertyIds & (uint32_t{1} << id)) != 0;
    // A codec-specific property needs a name. It matches through the string ids or the literal
    // names, and with neither list it is always false.
    return name != nullptr && (namedByIds(*name, _row.propertyNameIds, _row.propertyNameIdCount) ||
                               namedByLiterals(*name, _row.literalNames, _row.literalNameCount));
}

bool TableFormatCodec::getFileTypeText(int32_t index, StringBuffer& text) {
    // An out-of-range index, or a zero slot such as BMP's first, falls back to the row's other
    // file type text.
    int32_t id = index >= 0 && index < FormatCodecTableRow::kFileTypeSlots ? _row.fileTypeIds[index] : 0;
    if (id == 0)
        id = _row.fileTypeOther;
    return loadCodecString(id, text);
}

bool TableFormatCodec::getName(StringBuffer& text) { return loadCodecString(_row.nameId, text); }

bool TableFormatCodec::getDescription(StringBuffer& text) { return loadCodecString(_row.descriptionId, text); }

bool TableFormatCodec::getNoticeText(StringBuffer& text) {
    if (_row.noticeId == FormatCodecTableRow::kEmptyText)
        return setEmptyText(text);
    if (_row.noticeId == FormatCodecTableRow::kLibraryNotice) {
        const char* notice = png_get_copyright(nullptr);
        text.setData(static_cast<int32_t>(std::strlen(notice) + 1), notice, StringBuffer::kAscii);
        return true;
    }
    return loadCodecString(_row.noticeId, text);
}

int32_t TableFormatCodec::identifyAnswer(const FileSpecifier& file, std::string* reason) {
    CodecFile opened;
    // A file that cannot be opened counts as not this format, and no reason is filled.
    if (!opened.openRead(CodecFile::pathOf(file)))
        return kIdentifyNotThisFormat;
    try {
        // IMRAException is thrown by pointer, so the handler owns and deletes it. Either kind of
        // failure ends as not this format.
        return _row.identify(opened, identifyOption(), reason);
    } catch (IMRAException* error) {
        delete error;
    } catch (const std::exception&) {
    }
    return kIdentifyNotThisFormat;
}

int32_t TableFormatCodec::identify(const FileSpecifier& file, CorrelationFileLocatorInterface*) {
    return identifyAnswer(file, nullptr);
}

int32_t TableFormatCodec::identifyWithReason(const FileSpecifier& file, CorrelationFileLocatorInterface*,
                                             StringBuffer& reason) {
    std::string text;
    const int32_t answer = identifyAnswer(file, &text);
    // A readable answer always gives an empty reason, whatever the identify function wrote.
    if (answer == kIdentifyReadable)
        text.clear();
    // The reason is always set, with its length counting the terminator.
    reason.setData(static_cast<int32_t>(text.size() + 1), text.c_str(), StringBuffer::kAscii);
    return answer;
}

bool TableFormatCodec::canEncode(const DataModel& model, int32_t width, int32_t height) {
    return _row.canEncode(model, width, height);
}

ReadImageFileInterface* TableFormatCodec::openReader(const FileSpecifier& file,
                                                     CorrelationFileLocatorInterface* locator) {
    try {
        // The correlation list is built before the reader. An empty list is dropped, so
        // createReadFile gets null rather than an empty iterator.
        auto correlations = std::make_unique<CorrelationPropertySetIterator>(CorrelationPropertySetIterator::kForReading,
                                                                             this, file, locator);
        if (correlations->getCount() == 0)
            correlations.reset();
        // Ownership of the correlation list passes to createReadFile, which must delete or keep
        // it.
        return createReadFile(file, correlations.release(), locator);
    } catch (IMRAException* error) {
        // Taking the thrown pointer deletes it on leaving the handler. The diagnostic names the
        // file's path before the message.
        const std::unique_ptr<IMRAException> owned(error);
        codecDiagnostic(textOf(file.getPath()) + ": " + textOf(error->getMessage()));
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

ReadImageFileInterface* TableFormatCodec::openReadFile(const FileSpecifier& file,
                                                       CorrelationFileLocatorInterface* locator) {
    return openReader(file, locator);
}

ReadImageFileInterface* TableFormatCodec::openReadFile(const FileSpecifier& file) { return openReader(file, nullptr); }

// Reopens the same file as the other reader, without a correlation locator.
ReadImageFileInterface* TableFormatCodec::openReadFile(ReadImageFileInterface& other) {
    FileSpecifier file;
    other.copyFileSpecifier(file);
    return openReadFile(file);
}

WriteImageFileInterface* TableFormatCodec::openWriteFile() {
    try {
        // Only allocation failure is turned into null; other exceptions from createWriteFile reach
        // the caller.
        return createWriteFile();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ReadImageFileInterface* TableFormatCodec::createReadFile(const FileSpecifier&,
                                                         CorrelationPropertySetIterator* correlations,
                                                         CorrelationFileLocatorInterface*) {
    // The base hook takes ownership of the list it is given, so it must delete it even though it
    // opens nothing.
    delete correlations;
    return nullptr;
}

WriteImageFileInterface* TableFormatCodec::createWriteFile() { return nullptr; }

ReadImageFileInterface* StreamingTableFormatCodec::openReadStream(DataStreamInterface* stream) {
    try {
        // As in openReader, except that the diagnostic has no path to name.
        return createReadStream(stream);
    } catch (IMRAException* error) {
        const std::unique_ptr<IMRAException> owned(error);
        codecDiagnostic(textOf(error->getMessage()));
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

WriteImageFileInterface* StreamingTableFormatCodec::openWriteStream(DataStreamInterface* stream) {
    try {
        return createWriteStream(stream);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ReadImageFileInterface* StreamingTableFormatCodec::createReadStream(DataStreamInterface*) { return nullptr; }

WriteImageFileInterface* StreamingTableFormatCodec::createWriteStream(DataStreamInterface*) { return nullptr; }

// Each constructor passes its own table index, which sets every answer its row drives.
BmpFormatCodec::BmpFormatCodec() : TableFormatCodec(kBmpCodec) {}
CalsFormatCodec::CalsFormatCodec() : StreamingTableFormatCodec(kCalsCodec) {}
FlicFormatCodec::FlicFormatCodec() : TableFormatCodec(kFlicCodec) {}
GifFormatCodec::GifFormatCodec() : TableFormatCodec(kGifCodec) {}
Ig4FormatCodec::Ig4FormatCodec() : TableFormatCodec(kIg4Codec) {}
JfifFormatCodec::JfifFormatCodec() : StreamingTableFormatCodec(kJfifCodec) {}
PcxFormatCodec::PcxFormatCodec() : TableFormatCodec(kPcxCodec) {}
PictFormatCodec::PictFormatCodec() : TableFormatCodec(kPictCodec) {}
PngFormatCodec::PngFormatCodec() : StreamingTableFormatCodec(kPngCodec) {}
RlcFormatCodec::RlcFormatCodec() : TableFormatCodec(kRlcCodec) {}
TargaFormatCodec::TargaFormatCodec() : TableFormatCodec(kTargaCodec) {}

std::string JfifFormatCodec::sideText(int64_t width, int64_t height) {
    // The sides are 64-bit so that oversized values print whole. For 3000000000 x 10 the text
    // reads "image of 3000000000 x 10 pixels exceeds JPEG's 2147483646 pixels a side".
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels exceeds JPEG's " +
           std::to_string(kLargestSide) + " pixels a side";
}

bool JfifFormatCodec::getPropertyName(int32_t index, StringBuffer& name) {
    // Index 0 gives the comment property's name and 1 the progressive one's. It is false outside
    // 0..1 or when the string fails to load.
    return index >= 0 && index < 2 && loadCodecString(kJfifNameIds[index], name);
}

bool PngFormatCodec::isPropertyIndex(int32_t index) { return index >= 0 && index < kPropertyCount; }

bool PngFormatCodec::getPropertyName(int32_t index, StringBuffer& name) {
    return isPropertyIndex(index) && loadCodecString(kPngNameIds[index], name);
}

TiffFormatCodec::TiffFormatCodec(int32_t lzwMode)
    : TableFormatCodec(kTiffCodec), _lzwReadable(lzwMode > 0), _lzwWritten(lzwMode == 2) {}

bool TiffFormatCodec::getPropertyName(int32_t index, StringBuffer& name) {
    if (index < 0 || index > 16)
        return false;
    // Indices 0, 13 and 16 have no name id. They still return true but leave NAME as it was; other
    // indices return true even if loading fails.
    if (kTiffPropertyNameIds[index] != 0)
        loadCodecString(kTiffPropertyNameIds[index], name);
    return true;
}

int32_t TiffFormatCodec::getLzwMode() { return getLzwModeValue(); }

void TiffFormatCodec::getGeoTiffSupportFolder(StringBuffer& folder) const { folder.assign(theGeoTiffSupportFolder); }

void TiffFormatCodec::getPrivateTagName(uint16_t tag, StringBuffer& name) const {
    char text[32];
    // The tag is zero-padded to five digits, so tag 42 gives "$TIFF_Private_Tag#00042". At 23
    // characters plus the terminator, even tag 65535 fits the 32-byte buffer.
    std::snprintf(text, sizeof text, "$TIFF_Private_Tag#%05d", static_cast<int>(tag));
    name.setData(static_cast<int32_t>(std::strlen(text) + 1), text, StringBuffer::kAscii);
}

}  // namespace Imra
