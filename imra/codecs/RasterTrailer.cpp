/*
 * Reads the trailer that closes IG4 and RLC files and turns the records it points to into codec
 * properties. TrailerDirectory::read checks the last 344 bytes and fills a bounded list of
 * entries. addAttributeProperties and addRasterEdits each read one entry's block and add a
 * correlation, a density, a foreground colour or a set of shape edits to a property set. The
 * property templates are written once over a Family that supplies name ids and type codes. The
 * macro at the end instantiates them for RlcFamily and Ig4Family, because their definitions live
 * here rather than in the header.
 */
#include "imra/codecs/RasterTrailer.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <memory>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecIdentification.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"

namespace Imra {

namespace {

// The attributes record is 208 bytes, and the attributes block starts at byte 8. The colour byte
// at 56 is the block's byte 48 (8 + 48).
constexpr int32_t kAttributesRecordBytes = 208;
constexpr int32_t kAttributesBlockAt = 8;
constexpr int32_t kAttributesColourAt = 56;
constexpr int32_t kUnitsCode = 5;

// The name and description texts of a property: NAME_ID and the next id.
void describe(StringBuffer& name, StringBuffer& description, int32_t nameId) {
    // The description id is always the name id plus one, which is why the Family name ids step by
    // two; for example, RLC correlation uses 12104 for the name and 12105 for the description.
    loadCodecString(nameId, name);
    loadCodecString(nameId + 1, description);
}

// One function per shape lets a table of plain function pointers pick the concrete
// TrailerShapeEdit type from the shape byte.
template <class Family, int32_t Shape>
FormatCodecPropertyInterface* makeEdit(const uint8_t* record) {
    return new TrailerShapeEdit<Family, Shape>(record);
}

template <class Family>
int32_t editNameId(int32_t shape) {
    // For example, an RLC circle (shape 2) gets 12112 + 4 = 12116, and an IG4 arc (shape 4) gets
    // 6110 + 8 = 6118, just below the IG4 density id 6120.
    return Family::kFirstEditNameId + 2 * shape;
}

}  // namespace

bool TrailerDirectory::read(CodecFile& file, int32_t format) {
    // The count is reset first, so a trailer that is refused leaves no entries behind.
    count = 0;
    const int64_t size = file.size();
    uint8_t trailer[kBytes];
    // A file of exactly 344 bytes is refused, since the trailer must follow at least one byte. The
    // format code at 26 is the first entry's format field (entry start 24 + 2).
    if (size <= kBytes || !file.tryReadAt(size - kBytes, trailer, sizeof trailer) ||
        std::memcmp(trailer, kIg4TrailerSignature, sizeof kIg4TrailerSignature) != 0 || le16s(trailer + 26) != format)
        return false;
    const int32_t declared = le16s(trailer + 22);
    // The declared count is clamped to 0..20, so -3 becomes 0 and 25 becomes 20; entries past the
    // 20th are never read.
    count = declared < 0 ? 0 : declared > kMaximumEntries ? kMaximumEntries : declared;
    for (int32_t i = 0; i < count; ++i) {
        // The last entry (i = 19) starts at 24 + 304 = 328 and ends at 344, the end of the buffer.
        const uint8_t* at = trailer + 24 + 16 * i;
        entries[i].type = le16s(at);
        entries[i].recordCount = le16s(at + 6);
        entries[i].offset = le32s(at + 8);
        entries[i].size = le32s(at + 12);
    }
    return true;
}

bool readRasterSize(CodecFile& file, int32_t& height, int32_t& width) {
    uint8_t words[4];
    // Both values are zeroed first, so a short file reports 0 by 0 along with false.
    height = width = 0;
    if (!file.tryReadAt(0, words, sizeof words))
        return false;
    // These two words are big-endian, unlike every other field of the format.
    height = be16(words);
    width = be16(words + 2);
    return true;
}

// Only the low byte of the 16-bit foreground word is kept; in little-endian order that is the byte
// at 48.
TrailerAttributes::TrailerAttributes(const uint8_t* block)
    : x(leDouble(block)),
      y(leDouble(block + 8)),
      scale(leDouble(block + 16)),
      resolution(leDouble(block + 24)),
      degrees(leDouble(block + 32)),
      quarterTurns(le16s(block + 44)),
      foreground(block[48]) {}

template <class Family>
bool trailerPropertyNameMatches(int32_t typeCode, const StringBuffer& name) {
    int32_t id = 0;
    // Edit type codes map onto shapes in order, so an edit code from kFirstEditTypeCode up to four
    // past it selects that shape's name.
    if (typeCode == Family::kForegroundTypeCode)
        id = Family::kForegroundNameId;
    else if (typeCode == Family::kEditsTypeCode)
        id = Family::kEditsNameId;
    else if (typeCode >= Family::kFirstEditTypeCode && typeCode < Family::kFirstEditTypeCode + kEditShapeCount)
        id = editNameId<Family>(typeCode - Family::kFirstEditTypeCode);
    else if constexpr (std::is_same_v<Family, RlcFamily>) {
        // This branch is compiled only for RlcFamily, since IG4 has no image-reference type code.
        if (typeCode == Family::kImageReferenceTypeCode)
            id = Family::kImageReferenceNameId;
    }
    StringBuffer text;
    // An unknown type code leaves id at 0 and returns false without loading any string.
    return id != 0 && loadCodecString(id, text) && codecNamesMatch(text, name);
}

template <class Family>
TrailerCorrelation<Family>::TrailerCorrelation(const TrailerAttributes& attributes, int32_t width, int32_t height) {
    describe(_name, _description, Family::kCorrelationNameId);
    double x = attributes.x;
    double y = attributes.y;
    // A resolution of 0 falls back to a pixel size of 1; otherwise, for example, a resolution of
    // 200 gives a pixel size of 0.005.
    const double pixel = attributes.resolution == 0.0 ? 1.0 : 1.0 / attributes.resolution;
    _pixelSize = Vector2d{pixel, pixel};
    _unitsCode = kUnitsCode;
    _scale = Vector2d{attributes.scale, attributes.scale};
    if constexpr (Family::kRotates) {
        // The block's corner is the image's after rotation; the origin is
        // the corner of the unrotated image.
        const double rotation = attributes.quarterTurns * M_PI / 2 + attributes.degrees * M_PI / 180;
        const double across = width * pixel * attributes.scale;
        const double down = height * pixel * attributes.scale;
        // Only exact quarter-turn rotations move the origin; any other angle leaves it in place
        // but is still stored. For example, one quarter turn with a height of 1000 pixels,
        // resolution 200 and scale 1 gives down = 5, so x grows by 5. A value of four quarter
        // turns matches no case.
        if (rotation == M_PI / 2) {
            x += down;
        } else if (rotation == M_PI) {
            x += across;
            y += down;
        } else if (rotation == 3 * M_PI / 2) {
            y += across;
        }
        _rotation = rotation;
    }
    _originX = x;
    _originY = y;
    _originZ = 0.0;
    _valid = true;
}

template <class Family>
TrailerDensity<Family>::TrailerDensity(const TrailerAttributes& attributes)
    : FormatCodecDensity(attributes.resolution, attributes.resolution, kPerInch) {
    describe(_name, _description, Family::kDensityNameId);
    _access = 1;
}

template <class Family>
TrailerForegroundColor<Family>::TrailerForegroundColor(uint8_t colour)
    : FormatCodecColorProperty(kForeground), TrailerProperty<Family>(Family::kForegroundTypeCode) {
    describe(_name, _description, Family::kForegroundNameId);
    // The pixel-value type of the colour comes from the Family: 7 for RLC and 5 for IG4.
    setColor(colour, 0, Family::kForegroundValueType, 0, kForeground);
    _access = 1;
}

RlcImageReference::RlcImageReference(const std::string& name)
    : FormatCodecStringProperty(AsciiStringBuffer(name.c_str()), static_cast<int32_t>(name.size()) + 1),
      RlcProperty(RlcFamily::kImageReferenceTypeCode) {
    describe(_name, _description, RlcFamily::kImageReferenceNameId);
    _id = kCodecSpecificProperty;
    _access = 1;
}

template <class Family>
TrailerRasterEdit<Family>::TrailerRasterEdit(const uint8_t* record)
    : TrailerProperty<Family>(Family::kFirstEditTypeCode + record[0]), _operation(record[1] == 4 ? 1 : 0),
      _shape(record[0]) {
    describe(_name, _description, editNameId<Family>(_shape));
    _id = kCodecSpecificProperty;
    _access = 1;
    if (Family::kMarkedEdits)
        _marker = 1;
    auto d = [record](int32_t i) { return leDouble(record + 8 + 8 * i); };
    switch (_shape) {
    case kEditRectangle:
        // Rectangle values are stored in the order D0, D3, D2, D1.
        for (const int32_t i : {0, 3, 2, 1})
            _values[_valueCount++] = d(i);
        break;
    case kEditPolygon:
        // addRecords bounds polygons to 1..10 points, so this loop stores at most 20 values. The
        // last double then sits at 8 + 8 × 19 = 160 and ends at the record's 168th byte.
        for (int32_t i = 0; i < 2 * le16s(record + 2); ++i)
            _values[_valueCount++] = d(i);
        break;
    default:
        // Circle, donut and arc: the centre and one, two or four values.
        for (int32_t i = 0; i < (_shape == kEditCircle ? 3 : _shape == kEditDonut ? 4 : 6); ++i)
            _values[_valueCount++] = d(i);
        break;
    }
}

template <class Family>
void TrailerRasterEdit<Family>::getCenter(double& x, double& y) const {
    // Rectangles and polygons have no centre, so they report 0, 0.
    const bool centred = _shape == kEditCircle || _shape == kEditDonut || _shape == kEditArc;
    x = centred ? _values[0] : 0.0;
    y = centred ? _values[1] : 0.0;
}

template <class Family>
void TrailerRasterEdit<Family>::getPoint(int32_t index, double& x, double& y) const {
    // getPointCount is non-zero only for polygons, so every other shape gets 0, 0 here.
    const bool inside = index >= 0 && index < getPointCount();
    x = inside ? _values[2 * index] : 0.0;
    y = inside ? _values[2 * index + 1] : 0.0;
}

template <class Family, int32_t Shape>
TrailerShapeEdit<Family, Shape>::TrailerShapeEdit(const uint8_t* record) : TrailerRasterEdit<Family>(record) {}

template <class Family>
TrailerRasterEdits<Family>::TrailerRasterEdits() : TrailerProperty<Family>(Family::kEditsTypeCode) {
    describe(_name, _description, Family::kEditsNameId);
    _id = kCodecSpecificProperty;
    // Edits are held as an inclusive set whose members are the individual shape edits.
    _kind = kInclusiveSetValue;
    _access = 1;
    _marker = 1;
}

template <class Family>
void TrailerRasterEdits<Family>::addRecords(const uint8_t* block, int32_t records) {
    // BLOCK must hold RECORDS whole records of 168 bytes; addRasterEdits guarantees this.
    for (int32_t i = 0; i < records; ++i) {
        const uint8_t* record = block + i * kRecordBytes;
        const int32_t points = le16s(record + 2);
        // Records of another mode, and polygons with a point count outside 1..10, are skipped
        // before the shape byte is checked.
        if ((record[1] != 0 && record[1] != 4) ||
            (record[0] == kEditPolygon &&
             (points < 1 || points > TrailerRasterEdit<Family>::kMaximumPoints)))
            continue;
        // One maker a shape, in shape order.
        using Maker = FormatCodecPropertyInterface* (*)(const uint8_t*);
        static constexpr Maker kMakers[kEditShapeCount] = {
            makeEdit<Family, kEditRectangle>, makeEdit<Family, kEditPolygon>, makeEdit<Family, kEditCircle>,
            makeEdit<Family, kEditDonut>, makeEdit<Family, kEditArc>};
        // Shape bytes of 5 and above have no maker and are skipped.
        if (record[0] >= kEditShapeCount)
            continue;
        // The unique_ptr frees the made edit at the end of each pass, after addMember has been
        // called.
        const std::unique_ptr<FormatCodecPropertyInterface> edit(kMakers[record[0]](record));
        addMember(edit.get());
    }
}

template <class Family>
void addPlacement(const TrailerAttributes& attributes, int32_t width, int32_t height,
                  FormatCodecPropertySetIterator& set) {
    // Each temporary property is freed when its statement ends, after addEntry has been called.
    set.addEntry(std::make_unique<TrailerCorrelation<Family>>(attributes, width, height).get());
    set.addEntry(std::make_unique<TrailerDensity<Family>>(attributes).get());
}

template <class Family>
bool addAttributeProperties(CodecFile& file, const TrailerEntry& entry, FormatCodecPropertySetIterator& set) {
    uint8_t record[kAttributesRecordBytes];
    if (!fitsInFile(entry.offset, 1, sizeof record, file.size()) ||
        !file.tryReadAt(entry.offset, record, sizeof record))
        return false;
    // Width is read from offset 6 and height from offset 4, passed in the parameter order width,
    // height.
    addPlacement<Family>(TrailerAttributes(record + kAttributesBlockAt), le16(record + 6), le16(record + 4), set);
    set.addEntry(std::make_unique<TrailerForegroundColor<Family>>(record[kAttributesColourAt]).get());
    return true;
}

template <class Family>
void addRasterEdits(CodecFile& file, const TrailerEntry& entry, FormatCodecPropertySetIterator& set) {
    // A block with a size of zero or less adds nothing.
    if (entry.size <= 0 || !fitsInFile(entry.offset, entry.size, 1, file.size()))
        return;
    std::vector<uint8_t> block(static_cast<size_t>(entry.size));
    if (!file.tryReadAt(entry.offset, block.data(), block.size()))
        return;
    const int64_t whole = entry.size / TrailerRasterEdits<Family>::kRecordBytes;
    // Only whole records that also fall within the declared count are used. For example, a size of
    // 400 with a count of 5 gives min(5, 2) = 2 records; the 64 bytes left over are ignored, and a
    // negative count gives 0.
    const int32_t records = static_cast<int32_t>(std::min<int64_t>(std::max(entry.recordCount, 0), whole));
    TrailerRasterEdits<Family> edits;
    edits.addRecords(block.data(), records);
    set.addEntry(&edits);
}

FormatCodecPropertyInterface* TrailerReadFrame::getPropertyByName(const StringBuffer& name) {
    // Each lookup rebuilds the frame's set and returns a clone of the match, or null if there is
    // none, because the set holding the original is destroyed on return.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(createPropertySetIterator());
    const FormatCodecPropertyInterface* found = set->findByName(name);
    return found != nullptr ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* TrailerReadFrame::getPropertyById(int32_t id) {
    const std::unique_ptr<FormatCodecPropertySetIterator> set(createPropertySetIterator());
    const FormatCodecPropertyInterface* found = set->findById(id);
    return found != nullptr ? found->clone() : nullptr;
}

// Explicitly instantiates every template defined in this file for one family, so callers that
// include only the header can link against them.
#define IMRA_TRAILER_FAMILY(Family)                                                                             \
    template bool trailerPropertyNameMatches<Family>(int32_t, const StringBuffer&);                             \
    template class TrailerCorrelation<Family>;                                                                  \
    template class TrailerDensity<Family>;                                                                      \
    template class TrailerForegroundColor<Family>;                                                              \
    template class TrailerRasterEdit<Family>;                                                                   \
    template class TrailerShapeEdit<Family, kEditRectangle>;                                                    \
    template class TrailerShapeEdit<Family, kEditPolygon>;                                                      \
    template class TrailerShapeEdit<Family, kEditCircle>;                                                       \
    template class TrailerShapeEdit<Family, kEditDonut>;                                                        \
    template class TrailerShapeEdit<Family, kEditArc>;                                                          \
    template class TrailerRasterEdits<Family>;                                                                  \
    template void addPlacement<Family>(const TrailerAttributes&, int32_t, int32_t, FormatCodecPropertySetIterator&); \
    template bool addAttributeProperties<Family>(CodecFile&, const TrailerEntry&, FormatCodecPropertySetIterator&); \
    template void addRasterEdits<Family>(CodecFile&, const TrailerEntry&, FormatCodecPropertySetIterator&);

IMRA_TRAILER_FAMILY(RlcFamily)
IMRA_TRAILER_FAMILY(Ig4Family)

}  // namespace Imra
