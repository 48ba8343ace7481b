/*
 * Describes pixel data by colour kind, pixel type, sample format and bits used, and decides which
 * kinds each colour model converts to and from. Each model pairs a mask of kinds, tested by
 * hasKind, with convertIf: canConvertTo and canConvertFrom report whether a kind is in the mask,
 * and makeConverterTo and makeConverterFrom wrap the caller's row provider in a converter or give
 * it back unchanged. Tile sizes are codes checked against a table kept for each pixel type. The
 * palette model bounds its entries by a capacity that comes from its bits used.
 */
#include "imra/DataModel.h"

#include <algorithm>

#include "imra/IMRAException.h"
#include "imra/ModelConverters.h"
#include "imra/PixelType.h"
#include "imra/PixelValue.h"
#include "imra/codecs/ImageFormatCodec.h"

namespace Imra {

namespace {

// Default tile-size code and the codes allowed (bit c for code c), by pixel
// type.
struct TileRule {
    int32_t defaultCode;
    uint32_t allowedCodes;
};

// Indexed by pixel type, so the rows must stay in pixel-type order; the 8-bit row, for example,
// has default code 2 and allows codes 1 to 4.
constexpr TileRule kTileRules[kPixelTypeCount] = {
    {3, 0b11000},  // 1 bit: 512 and 1024
    {2, 0b11110},  // 8 bits: 128 to 1024
    {1, 0b01110},  // 16 bits: 128 to 512
    {1, 0b11111},  // 32 bits: 64 to 1024
    {0, 0b00111},  // 64 bits: 64 to 256
};

// Value types of the colour kinds 1 to 4.
constexpr int32_t kKindValueTypes[] = {kRgbaValue, kPaletteValue, kGrayValue, kBitonalValue};

// Valid only for kinds 0 to 31; hasKind checks that range first, because a larger shift is
// undefined.
constexpr uint32_t kindBit(int32_t kind) { return 1u << kind; }

bool hasKind(uint32_t kinds, const DataModel& model) {
    const int32_t kind = model.getKind();
    return kind >= 0 && kind < 32 && (kinds & kindBit(kind)) != 0;
}

// Kinds each colour model converts to and from.
constexpr uint32_t kRgbTo = kindBit(kRgbKind) | kindBit(kGrayKind);
constexpr uint32_t kRgbFrom = kindBit(kRgbKind) | kindBit(kPaletteKind) | kindBit(kGrayKind) | kindBit(kBitonalKind);
constexpr uint32_t kGrayTo = kindBit(kRgbKind) | kindBit(kPaletteKind) | kindBit(kBitonalKind);
constexpr uint32_t kGrayFrom = kGrayTo;
constexpr uint32_t kBitonalTo = kindBit(kRgbKind) | kindBit(kPaletteKind) | kindBit(kGrayKind);
constexpr uint32_t kBitonalFrom = kindBit(kGrayKind);
constexpr uint32_t kPaletteTo = kindBit(kRgbKind) | kindBit(kGrayKind);
constexpr uint32_t kPaletteFrom = kindBit(kGrayKind) | kindBit(kBitonalKind);

// Wraps INPUT in the converter FILTER makes for the other model's kind when
// the kind is among KINDS (and not SAME, which needs no converter).
template <typename Make>
RowProviderInterface* convertIf(uint32_t kinds, const DataModel& other, RowProviderInterface* input, Make make,
                                int32_t same = -1) {
    // A kind outside KINDS and the SAME kind both give back INPUT itself, so a result equal to
    // INPUT means no converter was made and no new object exists.
    if (!hasKind(kinds, other) || other.getKind() == same)
        return input;
    return make(static_cast<DataModelKind>(other.getKind()));
}

}  // namespace

// Bits used defaults to every bit of the pixel type.
DataModel::DataModel(DataModelKind kind, SampleFormat sampleFormat, int32_t pixelType)
    : DataModel(kind, sampleFormat, pixelType, bitsPerPixel(pixelType)) {}

DataModel::DataModel(SampleFormat sampleFormat, int32_t pixelType, int32_t bitsUsed)
    : DataModel(kGenericKind, sampleFormat, pixelType, bitsUsed) {}

// An out-of-range pixel type still builds a model, with default tile code 0.
DataModel::DataModel(DataModelKind kind, SampleFormat sampleFormat, int32_t pixelType, int32_t bitsUsed)
    : _kind(kind),
      _pixelType(pixelType),
      _sampleFormat(sampleFormat),
      _bitsPerPixel(bitsPerPixel(pixelType)),
      _bitsUsed(bitsUsed),
      _defaultTileSize(pixelType >= 0 && pixelType < kPixelTypeCount ? kTileRules[pixelType].defaultCode : 0) {}

// Kinds from kRgbKind to kBitonalKind index kKindValueTypes by kind minus kRgbKind, so the table
// must follow the enum's order; every other kind answers its pixel type.
int32_t DataModel::getPixelValueType() const {
    if (_kind >= kRgbKind && _kind <= kBitonalKind)
        return kKindValueTypes[_kind - kRgbKind];
    return _pixelType;
}

DataModel* DataModel::clone() const { return new DataModel(*this); }

// Both ranges are checked before the shift. For the 8-bit row, mask 0b11110: code 0 gives false
// and code 2 gives true.
bool DataModel::allowsTileSize(int32_t code) const {
    if (_pixelType < 0 || _pixelType >= kPixelTypeCount || code < 0 || code >= 32)
        return false;
    return (kTileRules[_pixelType].allowedCodes >> code & 1) != 0;
}

// Sample format and default tile size are not compared.
bool DataModel::equals(const DataModel& other) const {
    return getKind() == other.getKind() && getPixelType() == other.getPixelType() &&
           getBitsUsed() == other.getBitsUsed();
}

// RGB

RgbModel::RgbModel(int32_t bitsUsed) : DataModel(kRgbKind, kSampleUnsigned, kPixel32Bit, bitsUsed) {}

RgbModel::RgbModel(DataModelKind kind, int32_t pixelType) : DataModel(kind, kSampleUnsigned, pixelType) {}

RgbModel::RgbModel(DataModelKind kind, int32_t pixelType, int32_t bitsUsed)
    : DataModel(kind, kSampleUnsigned, pixelType, bitsUsed) {}

// Rebuilds from bits used alone, so the copy always has the RGB kind and the 32-bit pixel type of
// the one-argument constructor.
DataModel* RgbModel::clone() const { return new RgbModel(getBitsUsed()); }

bool RgbModel::canConvertTo(const DataModel& target) const { return hasKind(kRgbTo, target); }

RowProviderInterface* RgbModel::makeConverterTo(const DataModel& target, RowProviderInterface* input) const {
    // The lambda ignores the kind: SAME excludes RGB, so gray is the only kind in kRgbTo that
    // reaches it.
    return convertIf(kRgbTo, target, input, [&](DataModelKind) { return new RgbToGray(input); }, kRgbKind);
}

bool RgbModel::canConvertFrom(const DataModel& source) const { return hasKind(kRgbFrom, source); }

RowProviderInterface* RgbModel::makeConverterFrom(const DataModel& source, RowProviderInterface* input) const {
    // An RGB source passes straight through; palette, gray and bitonal sources get a ConvertToRgb
    // that is told the source kind.
    return convertIf(kRgbFrom, source, input, [&](DataModelKind kind) { return new ConvertToRgb(input, kind); },
                     kRgbKind);
}

// Gray

RgbGrayModel::RgbGrayModel() : RgbGrayModel(kGrayKind, kPixel8Bit) {}

RgbGrayModel::RgbGrayModel(DataModelKind kind, int32_t pixelType) : RgbModel(kind, pixelType) {
    // Every alpha entry starts opaque, at 255.
    std::fill(_alpha, _alpha + 256, uint8_t{255});
}

DataModel* RgbGrayModel::clone() const { return new RgbGrayModel(*this); }

bool RgbGrayModel::canConvertTo(const DataModel& target) const { return hasKind(kGrayTo, target); }

RowProviderInterface* RgbGrayModel::makeConverterTo(const DataModel& target, RowProviderInterface* input) const {
    // No SAME argument is needed: kGrayTo lacks the gray kind, so a gray target already gets the
    // input back.
    return convertIf(kGrayTo, target, input, [&](DataModelKind kind) { return new ConvertGrayTo(input, kind); });
}

bool RgbGrayModel::canConvertFrom(const DataModel& source) const { return hasKind(kGrayFrom, source); }

RowProviderInterface* RgbGrayModel::makeConverterFrom(const DataModel& source, RowProviderInterface* input) const {
    return convertIf(kGrayFrom, source, input, [&](DataModelKind kind) { return new ConvertToGray(input, kind); });
}

// Bitonal

BitonalModel::BitonalModel() : RgbGrayModel(kBitonalKind, kPixel1Bit) {}

DataModel* BitonalModel::clone() const {
    // Only alpha entries 0 and 1 are copied; the others stay at 255 from the constructor.
    auto* copy = new BitonalModel();
    copy->setAlpha(0, getAlpha(0));
    copy->setAlpha(1, getAlpha(1));
    return copy;
}

// The entry-0 alpha goes in the top byte over black; an alpha of 255 gives 0xFF000000, and
// whiteColor with alpha 128 gives 0x80FFFFFF.
uint32_t BitonalModel::blackColor() const { return uint32_t{getAlpha(0)} << 24; }

uint32_t BitonalModel::whiteColor() const { return uint32_t{getAlpha(1)} << 24 | 0xFFFFFF; }

bool BitonalModel::canConvertTo(const DataModel& target) const { return hasKind(kBitonalTo, target); }

RowProviderInterface* BitonalModel::makeConverterTo(const DataModel& target, RowProviderInterface* input) const {
    return convertIf(kBitonalTo, target, input,
                     [&](DataModelKind kind) { return new ConvertBitonalTo(input, kind); });
}

bool BitonalModel::canConvertFrom(const DataModel& source) const { return hasKind(kBitonalFrom, source); }

RowProviderInterface* BitonalModel::makeConverterFrom(const DataModel& source, RowProviderInterface* input) const {
    // Reached only for gray sources, the sole kind in kBitonalFrom.
    return convertIf(kBitonalFrom, source, input, [&](DataModelKind) { return new GrayToBitonal(input); });
}

// Palette

RgbPaletteModel::RgbPaletteModel(int32_t count)
    : RgbModel(kPaletteKind, kPixel8Bit, count < 2 ? 2 : 8),
      _entries(),
      _count(count < 2 ? 2 : std::min(count, kMaxEntries)) {}

// Fewer than two entries means 2 bits used, otherwise 8.
RgbPaletteModel::RgbPaletteModel(int32_t count, const uint32_t* entries)
    : RgbPaletteModel(count < 2 ? 2 : 8, count, entries) {}

RgbPaletteModel::RgbPaletteModel(int32_t bitsUsed, int32_t count, const uint32_t* entries)
    : RgbModel(kPaletteKind, kPixel8Bit, bitsUsed), _entries(), _count(0) {
    // With count 1 and entries {0x112233}, the palette becomes 0x112233 followed by kMidGray,
    // count 2; with count 0 or no entries, the first entry is 0.
    if (count < 2) {
        setTwoEntries(count == 1 && entries != nullptr ? entries[0] : 0);
        return;
    }
    // The copy is clamped to capacity: with 4 bits used and count 20, only 16 entries are kept.
    // Null entries leave the array zeroed by its initializer.
    _count = std::min(count, capacity());
    if (entries != nullptr)
        std::copy(entries, entries + _count, _entries);
}

void RgbPaletteModel::setTwoEntries(uint32_t first) {
    _entries[0] = first;
    _entries[1] = kMidGray;
    _count = 2;
}

// 1 bit or fewer gives 2 entries, 3 bits gives 8, and 8 bits or more gives kMaxEntries.
int32_t RgbPaletteModel::capacity() const {
    const int32_t bits = getBitsUsed();
    if (bits >= 8)
        return kMaxEntries;
    return bits <= 1 ? 2 : 1 << bits;
}

DataModel* RgbPaletteModel::clone() const { return new RgbPaletteModel(getBitsUsed(), _count, _entries); }

bool RgbPaletteModel::equals(const DataModel& other) const {
    if (other.getKind() != kPaletteKind)
        return false;
    // Checked after the kind, since another class could report the palette kind.
    const auto* palette = dynamic_cast<const RgbPaletteModel*>(&other);
    if (palette == nullptr || palette->getBitsUsed() != getBitsUsed() || palette->_count != _count)
        return false;
    for (int32_t i = 0; i < _count; ++i) {
        // Only the low 24 RGB bits are compared, so entries that differ only in the top byte still
        // match.
        if (((palette->_entries[i] ^ _entries[i]) & 0xFFFFFF) != 0)
            return false;
    }
    return true;
}

void RgbPaletteModel::setEntries(int32_t first, int32_t number, const uint32_t* source) {
    // The sum is taken in 64 bits so that it cannot overflow. With capacity 16, first 10 and
    // number 6 pass, while number 7 throws a newly allocated exception pointer. _count does not
    // change.
    if (first < 0 || number < 0 || int64_t{first} + number > capacity())
        throw new RgbPaletteModelException("Attempt to set invalid palette entries", 0);
    std::copy(source, source + number, _entries + first);
}

void RgbPaletteModel::getEntries(int32_t first, int32_t number, uint32_t* destination) const {
    // Bounded by _count rather than capacity, so entries that setEntries wrote past _count cannot
    // be read here.
    if (first < 0 || number < 0 || int64_t{first} + number > _count)
        throw new RgbPaletteModelException("Attempt to get invalid palette entries", 0);
    std::copy(_entries + first, _entries + first + number, destination);
}

bool RgbPaletteModel::canConvertTo(const DataModel& target) const { return hasKind(kPaletteTo, target); }

RowProviderInterface* RgbPaletteModel::makeConverterTo(const DataModel& target, RowProviderInterface* input) const {
    return convertIf(kPaletteTo, target, input,
                     [&](DataModelKind kind) { return new ConvertPaletteTo(input, kind); });
}

bool RgbPaletteModel::canConvertFrom(const DataModel& source) const { return hasKind(kPaletteFrom, source); }

RowProviderInterface* RgbPaletteModel::makeConverterFrom(const DataModel& source,
                                                         RowProviderInterface* input) const {
    return convertIf(kPaletteFrom, source, input,
                     [&](DataModelKind kind) { return new ConvertToPalette(input, kind); });
}

// A null codec answers false; width is passed before height.
bool canEncodeDataModel(ImageFormatCodec* codec, const DataModel& model, const Size& size) {
    return codec != nullptr && codec->canEncode(model, size.width, size.height);
}

}  // namespace Imra
