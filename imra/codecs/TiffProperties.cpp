/*
 * Translates between a TIFF directory opened through libtiff and the codec's property objects, in
 * both directions. buildTiffPropertySet reads the current directory's fields and adds one property
 * per feature it finds; when writing, it adds properties with defaults instead. Each property's
 * applyToTiff then puts its value back into a handle with TIFFSetField. Some of those writes read
 * fields already in the handle (compression, bits per sample), so those fields must be set first.
 * Private tags that libtiff does not know are registered once per process in a mutex-guarded table
 * that all handles share.
 */
#include "imra/codecs/TiffProperties.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecStrings.h"

namespace Imra {

namespace {

// Loads both texts from the codec string table into the property's own name and description
// buffers.
void nameProperty(FormatCodecPropertyInterface& property, int32_t nameId, int32_t descriptionId) {
    loadCodecString(nameId, property.getName());
    loadCodecString(descriptionId, property.getDescription());
}

// Flags and modes of one property (members of the property base, reached
// through member pointers so that any property can be set up here).
struct AttributeFields : FormatCodecPropertyInterface {
    // Going through a struct derived from the base gives pointers typed as members of the base
    // itself, so setAttributes can apply them to a property of any derived class.
    static constexpr bool FormatCodecPropertyInterface::*kFlagA = &AttributeFields::_flagA;
    static constexpr bool FormatCodecPropertyInterface::*kFlagB = &AttributeFields::_flagB;
    static constexpr int32_t FormatCodecPropertyInterface::*kAccess = &AttributeFields::_access;
    static constexpr int32_t FormatCodecPropertyInterface::*kMarker = &AttributeFields::_marker;
};

void setAttributes(FormatCodecPropertyInterface& property, bool flagA, bool flagB, int32_t access) {
    property.*AttributeFields::kFlagA = flagA;
    property.*AttributeFields::kFlagB = flagB;
    property.*AttributeFields::kAccess = access;
    // The marker is set to 1 for every property that passes through here, whatever the other
    // arguments are.
    property.*AttributeFields::kMarker = 1;
}

// Codec string ID filled by FILL (which sets the numbered arguments).
template <class Fill>
bool formatText(int32_t id, StringBuffer& text, Fill fill) {
    // Loads the format text for ID. If the formatter refuses it, FILL is never called and the
    // answer is false. Otherwise the answer is whatever getText reports.
    StringBuffer format;
    loadCodecString(id, format);
    FormatString formatter;
    if (!formatter.setText(format))
        return false;
    fill(formatter);
    return formatter.getText(text);
}

// One compression choice: the internal code, the value written to the compression tag, and the
// string ID of its name (the description is at nameId + 1).
struct CompressionRow {
    int32_t code;
    uint16_t written;
    int32_t nameId;
};

// Writing is many-to-one: both Huffman codes write COMPRESSION_CCITTRLE, and both JPEG codes write
// COMPRESSION_JPEG.
constexpr CompressionRow kCompressions[] = {
    {kTiffUncompressed, COMPRESSION_NONE, 14107},   {kTiffHuffman, COMPRESSION_CCITTRLE, 14109},
    {kTiffHuffmanWordAligned, COMPRESSION_CCITTRLE, 14111}, {kTiffGroup3, COMPRESSION_CCITTFAX3, 14113},
    {kTiffGroup4, COMPRESSION_CCITTFAX4, 14115},    {kTiffLzw, COMPRESSION_LZW, 14117},
    {kTiffPackBits, COMPRESSION_PACKBITS, 14119},  {kTiffOldJpeg, COMPRESSION_JPEG, 14121},
    {kTiffJpeg, COMPRESSION_JPEG, 14123},          {kTiffDeflate, COMPRESSION_ADOBE_DEFLATE, 14182},
};

// One text property: its type, the TIFF tag it writes (0 writes nothing), its name string ID
// (description at nameId + 1), and the string ID loaded as its default.
struct TextRow {
    int32_t type;
    uint32_t tag;
    int32_t nameId;
    int32_t defaultId;
};

// kTiffByteOrder has tag 0, so tagOf returns 0 for it and its applyToTiff writes nothing.
constexpr TextRow kTexts[] = {
    {kTiffByteOrder, 0, 14171, 14174},
    {kTiffArtist, TIFFTAG_ARTIST, 14147, 14163},
    {kTiffCopyright, TIFFTAG_COPYRIGHT, 14149, 14164},
    {kTiffDateTime, TIFFTAG_DATETIME, 14161, 14170},
    {kTiffHostComputer, TIFFTAG_HOSTCOMPUTER, 14151, 14165},
    {kTiffImageDescription, TIFFTAG_IMAGEDESCRIPTION, 14153, 14166},
    {kTiffMake, TIFFTAG_MAKE, 14155, 14167},
    {kTiffModel, TIFFTAG_MODEL, 14157, 14168},
    {kTiffSoftware, TIFFTAG_SOFTWARE, 14159, 14169},
};

// Linear search; an unlisted type gives null, and callers treat that as no name, no default and no
// tag.
const TextRow* textRow(int32_t type) {
    for (const TextRow& row : kTexts)
        if (row.type == type)
            return &row;
    return nullptr;
}

// Gray response unit code N (1 to 5) selects kDivisors[N - 1]: code 2 gives 100, the divisor used
// when the file names none.
constexpr int32_t kDivisors[] = {10, 100, 1000, 10000, 100000};

// A null TEXT becomes empty. Text of LIMIT characters or more is cut to LIMIT - 1, so with LIMIT
// 4, "abcdef" becomes "abc". LIMIT must be at least 1.
AsciiStringBuffer textBuffer(const char* text, size_t limit) {
    std::string kept(text != nullptr ? text : "");
    if (kept.size() >= limit)
        kept.resize(limit - 1);
    return AsciiStringBuffer(kept.c_str());
}

// The values of a custom field as libtiff hands them out.
struct CustomValues {
    // Zero when the field is absent or unreadable; a nonzero count always comes with a non-null
    // VALUES.
    uint32_t count = 0;
    // Points either into libtiff's storage or into this struct's own single buffer, so it is only
    // good while both the handle's directory and this struct stay put.
    const void* values = nullptr;
    // A single value comes back as the value itself, held in its set-get
    // storage (rationals as floats or doubles by field).
    alignas(8) uint8_t single[16] = {};
};

// Picks the TIFFGetField calling convention from the field definition. A counted field with
// TIFF_VARIABLE2 gives a 32-bit count; other counted fields give a 16-bit count. An uncounted
// ASCII field gives the string, with the terminator in the count. A single value is copied into
// SINGLE. A fixed array of more than one value gives a pointer, counted by its read count.
void getCustomValues(TIFF* tiff, const TIFFField* field, CustomValues& out) {
    const uint32_t tag = TIFFFieldTag(field);
    const auto fieldType = TIFFFieldDataType(field);
    const int readCount = TIFFFieldReadCount(field);
    const bool passCount = TIFFFieldPassCount(field) != 0;
    uint32_t count = 0;
    const void* values = nullptr;
    if (passCount && readCount == TIFF_VARIABLE2) {
        TIFFGetField(tiff, tag, &count, &values);
    } else if (passCount) {
        // For these fields libtiff writes a 16-bit count, so a uint32_t here would be partly
        // written.
        uint16_t shortCount = 0;
        if (TIFFGetField(tiff, tag, &shortCount, &values) == 1)
            count = shortCount;
    } else if (fieldType == TIFF_ASCII) {
        const char* text = nullptr;
        if (TIFFGetField(tiff, tag, &text) == 1 && text != nullptr) {
            values = text;
            // Counts the terminating zero: "abc" gives 4.
            count = static_cast<uint32_t>(std::strlen(text) + 1);
        }
    } else if (readCount == 1) {
        // The set-get size is the byte width libtiff stores into SINGLE. Accepting only 1 to 8
        // keeps that inside the 16-byte buffer.
        const int storage = TIFFFieldSetGetSize(field);
        if (storage > 0 && storage <= 8 && TIFFGetField(tiff, tag, out.single) == 1) {
            // An 8-byte rational comes back as a double and is narrowed in place to a float. A
            // single rational therefore always reads as 4 bytes, matching valueBytesOf for
            // rationals.
            if (storage == 8 && (fieldType == TIFF_RATIONAL || fieldType == TIFF_SRATIONAL)) {
                double wide = 0.0;
                std::memcpy(&wide, out.single, sizeof wide);
                const float narrow = static_cast<float>(wide);
                std::memcpy(out.single, &narrow, sizeof narrow);
            }
            values = out.single;
            count = 1;
        }
    } else if (readCount > 1) {
        // Fixed-count arrays come back as a pointer only; the count is taken from the field's read
        // count.
        if (TIFFGetField(tiff, tag, &values) == 1)
            count = static_cast<uint32_t>(readCount);
    }
    // A count above 2^28 is dropped along with the values. With at most 8 bytes a value, an
    // accepted count spans no more than 2 GiB.
    if (values == nullptr || count > (uint32_t{1} << 28))
        count = 0;
    out.count = count;
    out.values = values;
}

// Sets COUNT values of a counted custom field.
bool setCustomValues(TIFF* tiff, uint32_t tag, uint32_t count, const void* values) {
    // Fails for an unknown tag or a field that takes no count. TIFF_VARIABLE2 fields take a 32-bit
    // count; other fields take an int count, which is refused above 65535.
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr || TIFFFieldPassCount(field) == 0)
        return false;
    if (TIFFFieldWriteCount(field) == TIFF_VARIABLE2)
        return TIFFSetField(tiff, tag, count, values) == 1;
    return count <= 65535 && TIFFSetField(tiff, tag, static_cast<int>(count), values) == 1;
}

}  // namespace

// Both deflate values map to kTiffDeflate. COMPRESSION_NONE and any value not listed map to
// kTiffUncompressed, so an unlisted compression is reported as none.
int32_t tiffCompressionCode(uint32_t tiffValue) {
    switch (tiffValue) {
    case COMPRESSION_CCITTRLE:
        return kTiffHuffman;
    case COMPRESSION_CCITTRLEW:
        return kTiffHuffmanWordAligned;
    case COMPRESSION_CCITTFAX3:
        return kTiffGroup3;
    case COMPRESSION_CCITTFAX4:
        return kTiffGroup4;
    case COMPRESSION_LZW:
        return kTiffLzw;
    case COMPRESSION_PACKBITS:
        return kTiffPackBits;
    case COMPRESSION_OJPEG:
        return kTiffOldJpeg;
    case COMPRESSION_JPEG:
        return kTiffJpeg;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return kTiffDeflate;
    default:
        return kTiffUncompressed;
    }
}

// Takes the first row with CODE, and falls back to COMPRESSION_NONE for an unknown code.
uint16_t tiffCompressionValue(int32_t code) {
    for (const CompressionRow& row : kCompressions)
        if (row.code == code)
            return row.written;
    return COMPRESSION_NONE;
}

// A property with nothing to write reports false and leaves the handle alone.
bool TiffProperty::applyToTiff(TIFF*) const { return false; }

// A choice with no value; used as a member of exclusive sets.
TiffVoidProperty::TiffVoidProperty(int32_t nameId, int32_t descriptionId) {
    nameProperty(*this, nameId, descriptionId);
    _kind = kNoValue;
    setAttributes(*this, false, false, 1);
}

TiffIntProperty::TiffIntProperty(int32_t nameId, int32_t descriptionId, int32_t minimum, int32_t maximum,
                                 int32_t defaultValue)
    : FormatCodecIntProperty(minimum, maximum, defaultValue) {
    nameProperty(*this, nameId, descriptionId);
}

// Starts empty, holding at most kMaximumLength characters.
TiffStringProperty::TiffStringProperty(int32_t nameId, int32_t descriptionId)
    : FormatCodecStringProperty(AsciiStringBuffer(""), kMaximumLength) {
    nameProperty(*this, nameId, descriptionId);
}

// Range 0 to DBL_MAX, with a default of 0.
TiffDoubleProperty::TiffDoubleProperty(int32_t nameId, int32_t descriptionId)
    : FormatCodecDoubleProperty(0.0, DBL_MAX, 0.0) {
    nameProperty(*this, nameId, descriptionId);
}

// A code missing from kCompressions leaves the name and description unset.
TiffCompressionType::TiffCompressionType(int32_t code) : TiffProperty(kTiffCompressionNumber), _code(code) {
    for (const CompressionRow& row : kCompressions)
        if (row.code == code)
            nameProperty(*this, row.nameId, row.nameId + 1);
    setAttributes(*this, false, false, 1);
}

// The offer depends on depth. Depth 1 gives none, deflate, both Huffman codes, Group 3 and Group
// 4, and never LZW. Depth 8 gray gives none, deflate, PackBits, JPEG, old JPEG (reading only) and
// LZW when allowed. Depth 8 without gray drops both JPEG codes. Depth 16 gives none, plus LZW when
// allowed. Depth 24 gives none, deflate, JPEG, old JPEG (reading only) and LZW when allowed.
TiffCompression::TiffCompression(int32_t bitsPerPixel, int32_t code, bool forWriting, bool lzwAllowed,
                                 bool multiBitGray)
    : TiffProperty(kTiffCompressionNumber) {
    _id = kCompressionProperty;
    nameProperty(*this, 14105, 14106);
    setAttributes(*this, true, false, 2);
    const int32_t d = bitsPerPixel;
    std::vector<int32_t> codes{kTiffUncompressed};
    if (d != 16)
        codes.push_back(kTiffDeflate);
    if (d == 1) {
        codes.insert(codes.end(), {kTiffHuffman, kTiffHuffmanWordAligned, kTiffGroup3, kTiffGroup4});
    } else {
        if (d < 16)
            codes.push_back(kTiffPackBits);
        if ((d > 8 && d != 16) || (d <= 8 && multiBitGray)) {
            codes.push_back(kTiffJpeg);
            if (!forWriting)
                codes.push_back(kTiffOldJpeg);
        }
        if (lzwAllowed)
            codes.push_back(kTiffLzw);
    }
    for (int32_t choice : codes) {
        const TiffCompressionType entry(choice);
        addMember(&entry);
    }
    // The file's compression is selected where it is offered; otherwise none.
    const auto found = std::find(codes.begin(), codes.end(), code);
    _selectedIndex = found != codes.end() ? static_cast<int32_t>(found - codes.begin()) : 0;
    // The default is the file's own compression, or none when that compression is not on offer.
    _defaultIndex = _selectedIndex;
}

int32_t TiffCompression::getCompressionCode(int32_t index) const {
    // Gives 0 when INDEX does not hold a compression choice.
    const auto* entry = dynamic_cast<const TiffCompressionType*>(getMember(index));
    return entry != nullptr ? entry->getCompressionCode() : 0;
}

bool TiffCompression::applyToTiff(TIFF* tiff) const {
    const auto* entry = dynamic_cast<const TiffCompressionType*>(getMember(getSelectedIndex()));
    if (entry == nullptr)
        return false;
    // Goes through kCompressions, so word-aligned Huffman is written as plain CCITT RLE.
    return TIFFSetField(tiff, TIFFTAG_COMPRESSION, tiffCompressionValue(entry->getCompressionCode())) == 1;
}

TiffDataOrganization::TiffDataOrganization(int32_t bitsPerPixel, int32_t organization, int32_t tileMultiple)
    : FormatCodecDataOrganization(organization), TiffProperty(kTiffNoNumber), _bitsPerPixel(bitsPerPixel),
      _tileMultiple(tileMultiple) {
    nameProperty(*this, 14125, 14126);
    setAttributes(*this, true, false, 2);
}

bool TiffDataOrganization::setOrganization(int32_t organization) {
    // Tiles are refused at depth 16. addOrganization likewise chooses strips for depth 16 when
    // writing.
    if (organization == kTiles && _bitsPerPixel == 16)
        return false;
    return FormatCodecDataOrganization::setOrganization(organization);
}

bool TiffDataOrganization::setTileSize(int32_t width, int32_t) {
    // Only the width is used, and tiles are always square. The width must be a positive multiple
    // of _tileMultiple, and the multiple must exceed 1. With a multiple of 16, 128 is accepted and
    // 100 is refused.
    if (_tileMultiple <= 1 || width <= 0 || width % _tileMultiple != 0)
        return false;
    return FormatCodecDataOrganization::setTileSize(width, width);
}

// The fallback tile size that applyToTiff uses when no size was requested.
void TiffDataOrganization::setDefaultTileSize(int32_t width, int32_t length) {
    _fileTileWidth = width;
    _fileTileLength = length;
}

void TiffDataOrganization::getDefaultTileSize(int32_t& width, int32_t& length) const {
    width = _fileTileWidth;
    length = _fileTileLength;
}

void TiffDataOrganization::setDefaultRowsPerStrip(int32_t rows) { _fileRowsPerStrip = rows; }

// Each organization has its own string: single strip plain, tiles with width and length, strips
// with rows per strip. Any other organization gives no text.
bool TiffDataOrganization::getValueText(StringBuffer& text) const {
    int32_t width = 0;
    int32_t length = 0;
    int32_t rows = 0;
    getTileSize(width, length);
    getRowsPerStrip(rows);
    switch (getOrganization()) {
    case kSingleStrip:
        return loadCodecString(14188, text);
    case kTiles:
        return formatText(14189, text, [&](FormatString& f) {
            f.setArgument(1, width);
            f.setArgument(2, length);
        });
    case kStrips:
        return formatText(14190, text, [&](FormatString& f) { f.setArgument(1, rows); });
    default:
        return false;
    }
}

// Reads the compression already in the handle, so a JPEG compression must be applied before this
// for the one-strip rule below to take effect.
bool TiffDataOrganization::applyToTiff(TIFF* tiff) const {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // The largest uint32_t: rows per strip at least the image height, so the image is one strip.
    constexpr uint32_t kOneStrip = 4294967295u;
    switch (getOrganization()) {
    case kTiles: {
        // A requested tile size counts only when both sides are positive; otherwise both sides
        // come from the defaults.
        const bool requested = _requestedTileWidth > 0 && _requestedTileLength > 0;
        const int32_t width = requested ? _requestedTileWidth : _fileTileWidth;
        const int32_t length = requested ? _requestedTileLength : _fileTileLength;
        const bool widthSet = TIFFSetField(tiff, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(width)) == 1;
        return TIFFSetField(tiff, TIFFTAG_TILELENGTH, static_cast<uint32_t>(length)) == 1 && widthSet;
    }
    case kStrips: {
        const int32_t rows = _requestedRowsPerStrip > 0 ? _requestedRowsPerStrip : _fileRowsPerStrip;
        // JPEG ignores the requested rows and stores a single strip.
        const uint32_t value = compression == COMPRESSION_JPEG ? kOneStrip : static_cast<uint32_t>(rows);
        return TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, value) == 1;
    }
    default:
        return TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kOneStrip) == 1;
    }
}

TiffDensity::TiffDensity(double x, double y, int32_t unit)
    : FormatCodecDensity(x, y, unit), TiffProperty(kTiffNoNumber) {
    nameProperty(*this, 14127, 14128);
    setAttributes(*this, true, false, 2);
}

bool TiffDensity::getValueText(StringBuffer& text) const {
    StringBuffer unitText;
    // Picks the unit's word; any unit other than centimetre or inch reads as no unit.
    loadCodecString(_unit == kPerCentimetre ? 14186 : _unit == kPerInch ? 14185 : 14187, unitText);
    return formatText(14184, text, [&](FormatString& f) {
        f.setArgument(1, _x);
        f.setArgument(2, _y);
        f.setArgument(3, unitText);
    });
}

bool TiffDensity::applyToTiff(TIFF* tiff) const {
    // libtiff takes resolutions as floats, so the doubles are narrowed. All three fields are
    // attempted even after one fails, and the answer is true only if all succeed.
    const uint16_t unit = _unit == kPerCentimetre ? RESUNIT_CENTIMETER : _unit == kPerInch ? RESUNIT_INCH : RESUNIT_NONE;
    bool ok = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(_x)) == 1;
    ok = TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(_y)) == 1 && ok;
    return TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit) == 1 && ok;
}

TiffAssociation::TiffAssociation(int32_t type) : FormatCodecAssociation(type, 0), TiffProperty(kTiffNoNumber) {
    nameProperty(*this, 14129, 14130);
    setAttributes(*this, false, true, 2);
}

bool TiffAssociation::getValueText(StringBuffer& text) const {
    static constexpr int32_t kTexts[] = {14191, 14192, 14203, 14193};
    // Types 0 to 3 index kTexts; any other type gives no text.
    if (_type < 0 || _type > 3)
        return false;
    return formatText(kTexts[_type], text, [&](FormatString& f) { f.setArgument(1, _frame); });
}

bool TiffAssociation::applyToTiff(TIFF* tiff) const {
    // Only a reduced-resolution association writes a subfile type. Every other type writes nothing
    // and answers false.
    return _type == kReducedResolution && TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t{FILETYPE_REDUCEDIMAGE}) == 1;
}

TiffTransparency::TiffTransparency() : FormatCodecTransparency(kAlphaSample), TiffProperty(kTiffNoNumber) {
    nameProperty(*this, 14131, 14132);
    setAttributes(*this, false, true, 2);
}

bool TiffTransparency::applyToTiff(TIFF* tiff) const {
    const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
    // One extra sample, unassociated alpha, on top of three colour samples.
    const bool samples = TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t{4}) == 1;
    return TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, kinds) == 1 && samples;
}

namespace {

// An exclusive set of two void choices, SELECTED chosen.
void addTwoChoices(FormatCodecExclusivePropertySetInterface& set, int32_t first, int32_t second) {
    // Each choice takes its description from its name ID + 1. Nothing is selected here; callers
    // set _selectedIndex afterwards.
    const TiffVoidProperty a(first, first + 1);
    const TiffVoidProperty b(second, second + 1);
    set.addMember(&a);
    set.addMember(&b);
}

}  // namespace

TiffPhotometricInterpretation::TiffPhotometricInterpretation(int32_t selected) : TiffProperty(kTiffPhotometric) {
    nameProperty(*this, 14133, 14134);
    setAttributes(*this, false, false, 2);
    addTwoChoices(*this, 14135, 14137);
    _selectedIndex = selected;
}

bool TiffPhotometricInterpretation::applyToTiff(TIFF* tiff) const {
    // The index is written directly as the photometric value: 0 is PHOTOMETRIC_MINISWHITE and 1 is
    // PHOTOMETRIC_MINISBLACK, the same mapping buildTiffPropertySet uses when reading.
    return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(getSelectedIndex())) == 1;
}

TiffFillOrder::TiffFillOrder(int32_t selected) : TiffProperty(kTiffFillOrderNumber) {
    nameProperty(*this, 14139, 14140);
    setAttributes(*this, false, true, 2);
    addTwoChoices(*this, 14141, 14143);
    _selectedIndex = selected;
}

bool TiffFillOrder::applyToTiff(TIFF* tiff) const {
    // Index 0 writes FILLORDER_MSB2LSB (1) and index 1 writes FILLORDER_LSB2MSB (2).
    return TIFFSetField(tiff, TIFFTAG_FILLORDER, static_cast<uint16_t>(getSelectedIndex() + 1)) == 1;
}

// Starts with no entries and a divisor of 100, so applyToTiff writes nothing until entries are
// set.
TiffGrayResponseCurve::TiffGrayResponseCurve() : TiffProperty(kTiffGrayResponse), _divisor(100) {
    nameProperty(*this, 14145, 14146);
    setAttributes(*this, false, true, 2);
}

TiffGrayResponseCurve::TiffGrayResponseCurve(int32_t count, const uint16_t* entries, int32_t divisor)
    : TiffGrayResponseCurve() {
    setEntries(count, entries, divisor);
}

int32_t TiffGrayResponseCurve::getUnitCode() const {
    // Maps the divisor back to its unit code: 1000 gives 3. A divisor not in kDivisors gives 0,
    // which applyToTiff then writes as the unit.
    for (size_t i = 0; i < std::size(kDivisors); ++i)
        if (kDivisors[i] == _divisor)
            return static_cast<int32_t>(i) + 1;
    return 0;
}

// VALUES must hold one float per entry. An entry of 250 with divisor 100 gives 2.5.
void TiffGrayResponseCurve::getValues(float* values) const {
    for (size_t i = 0; i < _entries.size(); ++i)
        values[i] = static_cast<float>(_entries[i]) / static_cast<float>(_divisor);
}

// The divisor is stored unchecked. A null or non-positive input empties the curve.
void TiffGrayResponseCurve::setEntries(int32_t count, const uint16_t* entries, int32_t divisor) {
    if (count > 0 && entries != nullptr)
        _entries.assign(entries, entries + count);
    else
        _entries.clear();
    _divisor = divisor;
}

bool TiffGrayResponseCurve::applyToTiff(TIFF* tiff) const {
    if (_entries.empty())
        return false;
    const bool unit = TIFFSetField(tiff, TIFFTAG_GRAYRESPONSEUNIT, static_cast<uint16_t>(getUnitCode())) == 1;
    // libtiff takes the curve as 2^BitsPerSample entries.
    uint16_t bits = 1;
    // Bits per sample is read from the handle (1 when unset), so it must be written before this.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    std::vector<uint16_t> curve(_entries);
    // The curve is fitted to exactly 2^bits entries. At 4 bits, 10 entries gain six copies of the
    // last one; 20 entries are cut to 16. Above 16 bits the stored entries are written as they
    // are.
    if (bits <= 16)
        curve.resize(size_t{1} << bits, curve.back());
    return setCustomValues(tiff, TIFFTAG_GRAYRESPONSECURVE, static_cast<uint32_t>(curve.size()), curve.data()) && unit;
}

// TYPE selects the name, access and default from kTexts; TEXT, if given, overrides the default
// value.
TiffText::TiffText(int32_t type, const char* text)
    : FormatCodecStringProperty(AsciiStringBuffer(""), kMaximumLength), TiffProperty(type) {
    const TextRow* row = textRow(type);
    if (row == nullptr) {
        // An unlisted type keeps only the text: no name, no description, no default.
        if (text != nullptr)
            _value.assign(textBuffer(text, kMaximumLength));
        return;
    }
    nameProperty(*this, row->nameId, row->nameId + 1);
    // Byte order gets access 1; every other text gets 2.
    setAttributes(*this, false, false, type == kTiffByteOrder ? 1 : 2);
    loadCodecString(row->defaultId, _default);
    if (text != nullptr)
        _value.assign(textBuffer(text, kMaximumLength));
    else
        _value.assign(_default);
}

// Returns 0 for an unlisted type and for byte order; applyToTiff treats 0 as nothing to write.
uint32_t TiffText::tagOf(int32_t type) {
    const TextRow* row = textRow(type);
    return row != nullptr ? row->tag : 0;
}

bool TiffText::applyToTiff(TIFF* tiff) const {
    const uint32_t tag = tagOf(_tiffNumber);
    if (tag == 0)
        return false;
    return TIFFSetField(tiff, tag, textOf(_value).c_str()) == 1;
}

// A raw tag outside the standard set: its tag number, libtiff type, and value bytes.
TiffPrivateTag::TiffPrivateTag(uint32_t tag, int32_t fieldType)
    : TiffProperty(kTiffPrivateTagNumber), _tag(tag), _fieldType(fieldType) {
    nameProperty(*this, 14175, 14176);
    setAttributes(*this, false, false, 2);
}

int32_t TiffPrivateTag::valueBytesOf(int32_t fieldType) {
    // Bytes per stored value. ASCII counts characters. Rationals are 4 because getCustomValues
    // narrows a single rational to float. Any other type gives 0, which readTiffPrivateTag
    // rejects.
    switch (fieldType) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_DOUBLE:
        return 8;
    case TIFF_LONG:
    case TIFF_RATIONAL:
    case TIFF_SLONG:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// BYTES must hold count × valueBytesOf bytes. Nothing is written when the tag holds no value.
void TiffPrivateTag::getValue(void* bytes) const {
    if (!_bytes.empty())
        std::memcpy(bytes, _bytes.data(), _bytes.size());
}

void TiffPrivateTag::setValue(const void* bytes, int32_t count) {
    const int32_t size = valueBytesOf(_fieldType);
    // A null input, a non-positive count or a type of unknown size leaves the tag empty with count
    // 0.
    if (bytes == nullptr || count <= 0 || size == 0) {
        _bytes.clear();
        _count = 0;
        return;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    // For example, three SHORT values copy 6 bytes.
    _bytes.assign(from, from + static_cast<size_t>(count) * static_cast<size_t>(size));
    _count = count;
}

namespace {

// Field descriptions handed to libtiff stay allocated for the process: one
// per tag and type.
std::mutex theFieldMutex;
// A deque keeps earlier elements at their addresses as it grows, so pointers returned by
// privateFieldInfo stay valid.
std::deque<TIFFFieldInfo> theFieldInfos;
char thePrivateTagName[] = "PrivateTag";

TIFFFieldInfo* privateFieldInfo(uint32_t tag, int32_t fieldType) {
    // libtiff data types run from 1 to 12; anything outside that range is registered as
    // TIFF_UNDEFINED.
    const auto type = static_cast<TIFFDataType>(fieldType >= 1 && fieldType <= 12 ? fieldType : TIFF_UNDEFINED);
    // Both the search and the append run under the lock, so two threads asking for the same tag
    // and type get the same entry.
    const std::lock_guard<std::mutex> lock(theFieldMutex);
    for (TIFFFieldInfo& info : theFieldInfos)
        if (info.field_tag == tag && info.field_type == type)
            return &info;
    TIFFFieldInfo info{};
    info.field_tag = tag;
    info.field_readcount = TIFF_VARIABLE;
    info.field_writecount = TIFF_VARIABLE;
    info.field_type = type;
    info.field_bit = FIELD_CUSTOM;
    info.field_oktochange = 1;
    // Every type but ASCII takes a count, which setCustomValues requires. ASCII is set as a bare
    // string in applyToTiff.
    info.field_passcount = type == TIFF_ASCII ? 0 : 1;
    info.field_name = thePrivateTagName;
    theFieldInfos.push_back(info);
    return &theFieldInfos.back();
}

}  // namespace

bool TiffPrivateTag::applyToTiff(TIFF* tiff) const {
    // Registers the tag with this handle only when the handle does not already know it, so a tag
    // libtiff defines keeps its own definition.
    if (TIFFFindField(tiff, _tag, TIFF_ANY) == nullptr)
        TIFFMergeFieldInfo(tiff, privateFieldInfo(_tag, _fieldType), 1);
    // ASCII bytes are written as a C string; any zero byte inside them ends the text there.
    if (_fieldType == TIFF_ASCII) {
        std::string text(_bytes.begin(), _bytes.end());
        TIFFSetField(tiff, _tag, text.c_str());
    } else if (_count > 0) {
        setCustomValues(tiff, _tag, static_cast<uint32_t>(_count), _bytes.data());
    }
    return false;
}

// Both bounds range from 0 to 65535 and default to 0 and 255; the given range is then applied over
// those defaults.
TiffSampleRange::TiffSampleRange(int32_t minimum, int32_t maximum) : TiffProperty(kTiffSampleRangeNumber) {
    nameProperty(*this, 14180, 14181);
    setAttributes(*this, false, false, 2);
    const TiffIntProperty low(14194, 14195, 0, 65535, 0);
    const TiffIntProperty high(14196, 14197, 0, 65535, 255);
    addMember(&low);
    addMember(&high);
    setRange(minimum, maximum);
}

// Member 0 is the low bound and member 1 the high bound, in the order the constructor adds them.
void TiffSampleRange::getRange(int32_t& minimum, int32_t& maximum) const {
    minimum = static_cast<const TiffIntProperty*>(getMember(0))->getValue();
    maximum = static_cast<const TiffIntProperty*>(getMember(1))->getValue();
}

void TiffSampleRange::setRange(int32_t minimum, int32_t maximum) {
    static_cast<TiffIntProperty*>(getMember(0))->setValue(minimum);
    static_cast<TiffIntProperty*>(getMember(1))->setValue(maximum);
}

bool TiffSampleRange::getValueText(StringBuffer& text) const {
    int32_t minimum = 0;
    int32_t maximum = 0;
    getRange(minimum, maximum);
    return formatText(14198, text, [&](FormatString& f) {
        f.setArgument(1, minimum);
        f.setArgument(2, maximum);
    });
}

bool TiffSampleRange::applyToTiff(TIFF* tiff) const {
    int32_t minimum = 0;
    int32_t maximum = 0;
    getRange(minimum, maximum);
    const bool low = TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, static_cast<uint16_t>(minimum)) == 1;
    // Values are narrowed to 16 bits. Both fields are attempted, and the answer is true only if
    // both succeed.
    return TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, static_cast<uint16_t>(maximum)) == 1 && low;
}

TiffSampleFormatProperty::TiffSampleFormatProperty(int32_t value) : FormatCodecSampleFormatProperty(value) {
    nameProperty(*this, 14201, 14202);
    setAttributes(*this, false, false, 2);
}

bool TiffSampleFormatProperty::applyToTiff(TIFF* tiff) const {
    const int32_t value = getSampleFormat();
    // Any format other than unsigned, signed or float is written as SAMPLEFORMAT_VOID.
    const uint16_t format = value == kUnsigned ? SAMPLEFORMAT_UINT
                            : value == kSigned ? SAMPLEFORMAT_INT
                            : value == kFloat  ? SAMPLEFORMAT_IEEEFP
                                               : SAMPLEFORMAT_VOID;
    return TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format) == 1;
}

// Members are added as document, page, number, count, x, y. The kDocumentName to kYPosition
// indices used by the getters and by addAssociationAndPage must follow this order.
TiffPageInformation::TiffPageInformation() : TiffProperty(kTiffPageInformationNumber) {
    nameProperty(*this, 14204, 14205);
    setAttributes(*this, false, false, 1);
    const TiffStringProperty document(14206, 14207);
    const TiffStringProperty page(14208, 14209);
    const TiffIntProperty number(14210, 14211, 0, 32767, 0);
    const TiffIntProperty count(14217, 14218, 0, 32767, 0);
    const TiffDoubleProperty x(14212, 14213);
    const TiffDoubleProperty y(14214, 14215);
    for (const FormatCodecPropertyInterface* item : std::initializer_list<const FormatCodecPropertyInterface*>{
             &document, &page, &number, &count, &x, &y})
        addMember(item);
}

namespace {

// NAME is filled either way; the answer tells whether it differs from the member's default.
bool stringItem(const FormatCodecPropertyInterface* item, StringBuffer& text) {
    const auto* property = static_cast<const FormatCodecStringProperty*>(item);
    StringBuffer initial;
    property->getValue(text);
    property->getDefaultValue(initial);
    return textOf(text) != textOf(initial);
}

bool doubleItem(const FormatCodecPropertyInterface* item, double& value) {
    const auto* property = static_cast<const FormatCodecDoubleProperty*>(item);
    double initial = 0.0;
    property->getValue(value);
    property->getDefaultValue(initial);
    return value != initial;
}

}  // namespace

bool TiffPageInformation::getDocumentName(StringBuffer& name) const { return stringItem(getMember(kDocumentName), name); }

bool TiffPageInformation::getPageName(StringBuffer& name) const { return stringItem(getMember(kPageName), name); }

// NUMBER is filled either way; true only when it differs from the default of 0.
bool TiffPageInformation::getPageNumber(int32_t& number) const {
    const auto* item = static_cast<const FormatCodecIntProperty*>(getMember(kPageNumber));
    int32_t initial = 0;
    number = item->getValue();
    item->getDefaultValue(initial);
    return number != initial;
}

// Both positions are always filled; true when either one differs from its default.
bool TiffPageInformation::getPositions(double& x, double& y) const {
    const bool movedX = doubleItem(getMember(kXPosition), x);
    const bool movedY = doubleItem(getMember(kYPosition), y);
    return movedX || movedY;
}

// D0 and D1 give the origin and D2 the scale on both axes. The pixel size is 1 / D3, so D3 must be
// nonzero and finite, which readTiffQvoCorrelation checks.
TiffQvoCorrelation::TiffQvoCorrelation(double d0, double d1, double d2, double d3) {
    nameProperty(*this, 14199, 14200);
    setAttributes(*this, false, false, 1);
    _originX = d0;
    _originY = d1;
    _originZ = 0.0;
    _scale = Vector2d{d2, d2};
    _rotation = 0.0;
    _pixelSize = Vector2d{1.0 / d3, 1.0 / d3};
    _unitsCode = 5;
    _valid = true;
}

namespace {

// Tags libtiff keeps in its own directory fields rather than as custom
// fields: they are not private tags.
constexpr uint32_t kDirectoryTags[] = {
    TIFFTAG_SUBFILETYPE,     TIFFTAG_IMAGEWIDTH,      TIFFTAG_IMAGELENGTH,     TIFFTAG_BITSPERSAMPLE,
    TIFFTAG_COMPRESSION,     TIFFTAG_PHOTOMETRIC,     TIFFTAG_THRESHHOLDING,   TIFFTAG_FILLORDER,
    TIFFTAG_STRIPOFFSETS,    TIFFTAG_ORIENTATION,     TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_ROWSPERSTRIP,
    TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_MINSAMPLEVALUE,  TIFFTAG_MAXSAMPLEVALUE,  TIFFTAG_XRESOLUTION,
    TIFFTAG_YRESOLUTION,     TIFFTAG_PLANARCONFIG,    TIFFTAG_XPOSITION,       TIFFTAG_YPOSITION,
    TIFFTAG_RESOLUTIONUNIT,  TIFFTAG_PAGENUMBER,      TIFFTAG_TRANSFERFUNCTION, TIFFTAG_PREDICTOR,
    TIFFTAG_COLORMAP,        TIFFTAG_HALFTONEHINTS,   TIFFTAG_TILEWIDTH,       TIFFTAG_TILELENGTH,
    TIFFTAG_TILEOFFSETS,     TIFFTAG_TILEBYTECOUNTS,  TIFFTAG_SUBIFD,          TIFFTAG_EXTRASAMPLES,
    TIFFTAG_SAMPLEFORMAT,    TIFFTAG_SMINSAMPLEVALUE, TIFFTAG_SMAXSAMPLEVALUE, TIFFTAG_JPEGTABLES,
    TIFFTAG_YCBCRSUBSAMPLING, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_IMAGEDEPTH,    TIFFTAG_TILEDEPTH,
    TIFFTAG_GROUP3OPTIONS,   TIFFTAG_GROUP4OPTIONS,   TIFFTAG_BADFAXLINES,     TIFFTAG_CLEANFAXDATA,
    TIFFTAG_CONSECUTIVEBADFAXLINES, TIFFTAG_INKSET,   TIFFTAG_MATTEING,        TIFFTAG_DATATYPE,
    TIFFTAG_JPEGPROC,        TIFFTAG_JPEGIFOFFSET,    TIFFTAG_JPEGIFBYTECOUNT, TIFFTAG_JPEGRESTARTINTERVAL,
    TIFFTAG_JPEGQTABLES,     TIFFTAG_JPEGDCTABLES,    TIFFTAG_JPEGACTABLES,    TIFFTAG_JPEGLOSSLESSPREDICTORS,
    TIFFTAG_JPEGPOINTTRANSFORM,
};

// Linear search over kDirectoryTags.
bool isDirectoryTag(uint32_t tag) {
    return std::find(std::begin(kDirectoryTags), std::end(kDirectoryTags), tag) != std::end(kDirectoryTags);
}

}  // namespace

// Accepts only ASCII names. The prefix must be followed by exactly five digits, and any characters
// after them are ignored. "$TIFF_Private_Tag#33550" gives 33550. "#00000", "#70000" and "#123" all
// give 0, meaning no tag.
uint32_t privateTagOfName(const StringBuffer& name) {
    static constexpr char kPrefix[] = "$TIFF_Private_Tag#";
    static constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (name.getEncoding() != StringBuffer::kAscii || name.getBytes() == nullptr)
        return 0;
    const std::string text = textOf(name);
    if (text.compare(0, kPrefixLength, kPrefix) != 0)
        return 0;
    // substr takes at most five characters, so a shorter tail fails the size test.
    const std::string digits = text.substr(kPrefixLength, 5);
    if (digits.size() != 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const uint32_t tag = static_cast<uint32_t>(std::stoul(digits));
    return tag > 0 && tag <= 65535 ? tag : 0;
}

// The caller owns the returned tag. Directory tags, tags libtiff does not know, and types without
// a byte size give null. A known tag with no readable values still gives a tag, with count 0.
TiffPrivateTag* readTiffPrivateTag(TIFF* tiff, uint32_t tag) {
    if (tiff == nullptr || tag == 0 || tag > 65535 || isDirectoryTag(tag))
        return nullptr;
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr)
        return nullptr;
    const auto fieldType = static_cast<int32_t>(TIFFFieldDataType(field));
    const int32_t size = TiffPrivateTag::valueBytesOf(fieldType);
    if (size == 0)
        return nullptr;
    CustomValues found;
    getCustomValues(tiff, field, found);
    auto* property = new TiffPrivateTag(tag, fieldType);
    if (found.count > 0)
        property->setValue(found.values, static_cast<int32_t>(found.count));
    return property;
}
namespace {

// Reads SIZE bytes at OFFSET through the handle's own procedures.
bool readThroughHandle(TIFF* tiff, uint64_t offset, void* buffer, size_t size, uint64_t fileSize) {
    // Checks the range against the file size without overflow: OFFSET is checked first, so
    // fileSize - offset cannot wrap.
    if (offset > fileSize || size > fileSize - offset)
        return false;
    thandle_t client = TIFFClientdata(tiff);
    // Seeks and reads through the handle's client procedures, so the handle's file position moves.
    if (TIFFGetSeekProc(tiff)(client, static_cast<toff_t>(offset), SEEK_SET) != offset)
        return false;
    return TIFFGetReadProc(tiff)(client, buffer, static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
}

}  // namespace

// The private tag must hold one LONG: the offset of a block that starts with a 2-byte entry count
// followed by 12-byte entries, in the file's byte order. The first entry whose record reads whole
// with a usable fourth value wins. The caller owns the result.
TiffQvoCorrelation* readTiffQvoCorrelation(TIFF* tiff) {
    const std::unique_ptr<TiffPrivateTag> tag(readTiffPrivateTag(tiff, kTiffQvoTag));
    if (tag == nullptr || tag->getFieldType() != TIFF_LONG || tag->getValueCount() != 1)
        return nullptr;
    uint32_t offset = 0;
    tag->getValue(&offset);
    if (offset == 0)
        return nullptr;
    // File size from the handle's size procedure, used to bound every read below.
    const uint64_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
    const bool swapped = TIFFIsByteSwapped(tiff) != 0;
    auto order16 = [&](const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        // Swaps the two bytes when the file's byte order differs from the host's.
        return swapped ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
    };
    auto order32 = [&](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return swapped ? __builtin_bswap32(v) : v;
    };
    uint8_t head[2];
    if (!readThroughHandle(tiff, offset, head, sizeof head, fileSize))
        return nullptr;
    // Up to 65535 entries; each is read separately and bounds-checked.
    const uint32_t entries = order16(head);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t entry[12];
        if (!readThroughHandle(tiff, uint64_t{offset} + 2 + 12 * uint64_t{i}, entry, sizeof entry, fileSize))
            break;  // no later entry reads whole either
        const uint16_t entryTag = order16(entry);
        // Each entry's tag is in its first 2 bytes and its record offset in bytes 8 to 11.
        const uint32_t recordOffset = order32(entry + 8);
        size_t recordBytes = 0;
        size_t start = 0;
        // Tag 14 reads a 264-byte record whose values start 8 bytes in; tag 18 reads a 256-byte
        // record with values at its start. Any other entry is skipped.
        if (entryTag == 14) {
            recordBytes = 264;
            start = 8;
        } else if (entryTag == 18) {
            recordBytes = 256;
        } else {
            continue;
        }
        std::vector<uint8_t> record(recordBytes);
        if (!readThroughHandle(tiff, recordOffset, record.data(), recordBytes, fileSize))
            continue;
        // The four values are read little-endian whatever the file's byte order.
        const uint8_t* d = record.data() + start;
        const double d3 = leDouble(d + 24);
        // A zero or non-finite fourth value would make the pixel size infinite or undefined, so
        // that entry is skipped.
        if (d3 == 0.0 || !std::isfinite(d3))
            continue;
        return new TiffQvoCorrelation(leDouble(d), leDouble(d + 8), leDouble(d + 16), d3);
    }
    return nullptr;
}

namespace {

// The current directory's shape, with libtiff's defaults filled in for absent fields.
struct Directory {
    uint32_t height = 0;
    uint32_t width = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t extraCount = 0;
    const uint16_t* extraKinds = nullptr;
    int32_t depth = 0;  // bits per pixel without the extra samples
    bool bitonal = false;
    bool multiBitGray = false;
};

// Unit defaults to inch, and any unit other than none or centimetre is taken as per inch. A
// missing resolution counts as 1, and a zero resolution adds no density.
void addDensity(TIFF* tiff, TiffFormatCodecPropertySetIterator& set) {
    uint16_t unitTag = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unitTag);
    const int32_t unit = unitTag == RESUNIT_NONE         ? FormatCodecDensity::kNoUnit
                         : unitTag == RESUNIT_CENTIMETER ? FormatCodecDensity::kPerCentimetre
                                                         : FormatCodecDensity::kPerInch;
    float x = 1.0F;
    float y = 1.0F;
    float value = 0.0F;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &value) == 1)
        x = value;
    if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &value) == 1)
        y = value;
    if (x != 0.0F && y != 0.0F) {
        const TiffDensity density(x, y, unit);
        set.addEntry(&density);
    }
}

// Reading: tiles when the file has a tile width; otherwise strips when rows per strip is below the
// height, as with 16 rows in a 100-row image; otherwise a single strip. Writing ignores the file
// and picks strips for depth 16 and tiles for every other depth.
void addOrganization(TIFF* tiff, const Directory& dir, bool forWriting, TiffFormatCodecPropertySetIterator& set) {
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint32_t rows = 0;
    int32_t organization = TiffDataOrganization::kSingleStrip;
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) == 1) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        organization = FormatCodecDataOrganization::kTiles;
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
        if (rows > 0 && rows < dir.height)
            organization = FormatCodecDataOrganization::kStrips;
    }
    if (forWriting)
        organization = dir.depth == 16 ? FormatCodecDataOrganization::kStrips : FormatCodecDataOrganization::kTiles;
    TiffDataOrganization property(dir.depth, organization);
    if (!forWriting) {
        // The tile property is square, sized from the file's tile width.
        if (organization == FormatCodecDataOrganization::kTiles && tileWidth <= INT32_MAX)
            property.setTileSize(static_cast<int32_t>(tileWidth), static_cast<int32_t>(tileWidth));
        else if (organization == FormatCodecDataOrganization::kStrips)
            property.setRowsPerStrip(static_cast<int32_t>(rows));
    } else {
        // Half the row's bytes. Depth 8 at width 1024 gives 512, so 8192 / 512 = 16 rows per
        // strip.
        const int64_t perRow = int64_t{dir.depth} * dir.width / 16;
        int64_t g = perRow == 0 ? 0 : 8192 / perRow;
        // Falls back to 1 row when a row is too narrow to count, too wide to fit, or the image
        // would get fewer than three strips. A height of 40 with 16 rows gives 2 strips, so 1 row
        // is used.
        if (perRow == 0 || g == 0 || dir.height / g < 3)
            g = 1;
        property.setDefaultRowsPerStrip(static_cast<int32_t>(g));
        property.setRowsPerStrip(static_cast<int32_t>(g));
        // Default tile side by depth: 512 for depth 1, 256 for depths 4 and 8, 128 for depths 24
        // and 32. Other depths get no tile default.
        const int32_t side = dir.depth == 1 ? 512 : dir.depth == 4 || dir.depth == 8 ? 256 :
                             dir.depth == 24 || dir.depth == 32 ? 128 : 0;
        if (side > 0) {
            property.setDefaultTileSize(side, side);
            property.setTileSize(side, side);
        }
    }
    set.addEntry(&property);
}

// Writing adds all eight texts with their defaults; reading adds only those the file has.
void addTexts(TIFF* tiff, bool forWriting, TiffFormatCodecPropertySetIterator& set) {
    static constexpr int32_t kOrder[] = {kTiffArtist, kTiffCopyright,        kTiffHostComputer, kTiffImageDescription,
                                         kTiffMake,   kTiffModel,            kTiffSoftware,     kTiffDateTime};
    for (int32_t type : kOrder) {
        if (forWriting) {
            const TiffText text(type);
            set.addEntry(&text);
            continue;
        }
        const char* value = nullptr;
        if (TIFFGetField(tiff, TiffText::tagOf(type), &value) == 1 && value != nullptr) {
            const TiffText text(type, value);
            set.addEntry(&text);
        }
    }
}

void addGrayResponse(TIFF* tiff, const Directory& dir, bool forWriting, TiffFormatCodecPropertySetIterator& set) {
    // Only a SHORT curve is read; any other type leaves the count at 0.
    const TIFFField* field = TIFFFindField(tiff, TIFFTAG_GRAYRESPONSECURVE, TIFF_ANY);
    CustomValues found;
    if (field != nullptr && TIFFFieldDataType(field) == TIFF_SHORT)
        getCustomValues(tiff, field, found);
    if (found.count > 0 && dir.bits <= 16) {
        uint16_t unit = 2;
        TIFFGetField(tiff, TIFFTAG_GRAYRESPONSEUNIT, &unit);
        // A unit outside 1 to 5, or a missing unit, gives divisor 100.
        const int32_t divisor = unit >= 1 && unit <= 5 ? kDivisors[unit - 1] : 100;
        // As many entries as the sample size allows, and no more than stored.
        const auto count = std::min<uint32_t>(found.count, uint32_t{1} << dir.bits);
        // At most 2^bits entries: an 8-bit image storing 300 entries keeps 256. The bits ≤ 16 test
        // above keeps the shift in range.
        const TiffGrayResponseCurve curve(static_cast<int32_t>(count), static_cast<const uint16_t*>(found.values),
                                          divisor);
        set.addEntry(&curve);
    } else if (forWriting) {
        const TiffGrayResponseCurve curve;
        set.addEntry(&curve);
    }
}

void addSampleFormat(TIFF* tiff, TiffFormatCodecPropertySetIterator& set) {
    uint16_t format = 0;
    int32_t value = FormatCodecSampleFormatProperty::kUnsigned;
    if (TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format) == 1) {
        // A format outside 1 to 4 adds no property. A missing tag counts as unsigned, and
        // SAMPLEFORMAT_VOID (4) also becomes unsigned.
        if (format < 1 || format > 4)
            return;
        value = format == SAMPLEFORMAT_INT      ? FormatCodecSampleFormatProperty::kSigned
                : format == SAMPLEFORMAT_IEEEFP ? FormatCodecSampleFormatProperty::kFloat
                                                : FormatCodecSampleFormatProperty::kUnsigned;
    }
    const TiffSampleFormatProperty property(value);
    set.addEntry(&property);
}

void addAssociationAndPage(TIFF* tiff, TiffFormatCodecPropertySetIterator& set) {
    uint32_t subfile = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfile);
    // Flags are checked in order reduced, page, mask, so a subfile type of 3 (reduced and page)
    // counts as reduced resolution.
    const int32_t type = (subfile & FILETYPE_REDUCEDIMAGE) != 0 ? TiffAssociation::kReducedResolution
                         : (subfile & FILETYPE_PAGE) != 0       ? TiffAssociation::kPage
                         : (subfile & FILETYPE_MASK) != 0       ? TiffAssociation::kMask
                                                                : TiffAssociation::kNone;
    const TiffAssociation association(type);
    set.addEntry(&association);

    TiffPageInformation page;
    const char* document = nullptr;
    const char* pageName = nullptr;
    uint16_t number = 0;
    uint16_t count = 0;
    const bool hasDocument = TIFFGetField(tiff, TIFFTAG_DOCUMENTNAME, &document) == 1 && document != nullptr;
    const bool hasPageName = TIFFGetField(tiff, TIFFTAG_PAGENAME, &pageName) == 1 && pageName != nullptr;
    const bool hasNumber = TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &number, &count) == 1;
    // Page information is added only when the file has a document name, a page name or a page
    // number.
    if (!hasDocument && !hasPageName && !hasNumber)
        return;
    auto member = [&](int32_t item) { return page.getMember(item); };
    if (hasDocument)
        static_cast<FormatCodecStringProperty*>(member(TiffPageInformation::kDocumentName))
            ->setValue(textBuffer(document, TiffStringProperty::kMaximumLength));
    if (hasPageName)
        static_cast<FormatCodecStringProperty*>(member(TiffPageInformation::kPageName))
            ->setValue(textBuffer(pageName, TiffStringProperty::kMaximumLength));
    // The 16-bit page values are read as signed, so 65535 becomes -1. With no page number, both
    // number and count are -1.
    const int32_t signedNumber = hasNumber ? static_cast<int16_t>(number) : -1;
    const int32_t signedCount = hasNumber ? static_cast<int16_t>(count) : -1;
    static_cast<FormatCodecIntProperty*>(member(TiffPageInformation::kPageNumber))->setValue(signedNumber);
    static_cast<FormatCodecIntProperty*>(member(TiffPageInformation::kPageCount))->setValue(signedCount);
    float position = 0.0F;
    if (TIFFGetField(tiff, TIFFTAG_XPOSITION, &position) == 1)
        static_cast<FormatCodecDoubleProperty*>(member(TiffPageInformation::kXPosition))->setValue(position);
    if (TIFFGetField(tiff, TIFFTAG_YPOSITION, &position) == 1)
        static_cast<FormatCodecDoubleProperty*>(member(TiffPageInformation::kYPosition))->setValue(position);
    set.addEntry(&page);
}

}  // namespace

// The caller owns the set. A null handle gives an empty set. Entries are added in the order below,
// and that is the set's order.
TiffFormatCodecPropertySetIterator* buildTiffPropertySet(TIFF* tiff, bool lzwAllowed, bool forWriting) {
    auto set = std::make_unique<TiffFormatCodecPropertySetIterator>();
    if (tiff == nullptr)
        return set.release();
    Directory dir;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &dir.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &dir.width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &dir.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &dir.bits);

    addDensity(tiff, *set);

    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &dir.extraCount, &dir.extraKinds);
    // Two 16-bit fields multiply past int32 (and extra samples may be more
    // than the samples); no pixel that wide is read.
    dir.depth = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{dir.bits} * (int64_t{dir.samples} - dir.extraCount), INT32_MIN, INT32_MAX));
    // Transparency is offered only at depth 24. Writing always offers it. Reading needs an
    // unspecified or unassociated alpha extra sample, so 8-bit RGBA with associated alpha gets
    // none.
    if (dir.depth == 24) {
        bool alpha = forWriting;
        for (uint16_t i = 0; !alpha && dir.extraKinds != nullptr && i < dir.extraCount; ++i)
            alpha = dir.extraKinds[i] == EXTRASAMPLE_UNSPECIFIED || dir.extraKinds[i] == EXTRASAMPLE_UNASSALPHA;
        if (alpha) {
            const TiffTransparency transparency;
            set->addEntry(&transparency);
        }
    }

    // A file without a photometric tag is treated as min-is-white gray. Palette and RGB files get
    // neither the bitonal nor the gray flag.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
        const TiffPhotometricInterpretation property(photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0);
        set->addEntry(&property);
        dir.bitonal = dir.bits == 1;
        dir.multiBitGray = !dir.bitonal;
    }

    // The compression offer depends on multiBitGray, so photometric must be examined first.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const TiffCompression compressionProperty(dir.depth, tiffCompressionCode(compression), forWriting, lzwAllowed,
                                              dir.multiBitGray);
    set->addEntry(&compressionProperty);

    addOrganization(tiff, dir, forWriting, *set);
    // Bitonal images get a fill order, starting at index 0.
    if (dir.bitonal) {
        const TiffFillOrder fill(0);
        set->addEntry(&fill);
    }
    addTexts(tiff, forWriting, *set);
    if (dir.multiBitGray)
        addGrayResponse(tiff, dir, forWriting, *set);

    uint16_t minimum = 0;
    uint16_t maximum = 0;
    // A sample range is added only when both bounds are present.
    if (TIFFGetField(tiff, TIFFTAG_MINSAMPLEVALUE, &minimum) == 1 &&
        TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &maximum) == 1) {
        const TiffSampleRange range(minimum, maximum);
        set->addEntry(&range);
    }
    addSampleFormat(tiff, *set);

    // Writing offers an association of none and no page information.
    if (forWriting) {
        const TiffAssociation none(TiffAssociation::kNone);
        set->addEntry(&none);
    } else {
        addAssociationAndPage(tiff, *set);
    }
    return set.release();
}

}  // namespace Imra
