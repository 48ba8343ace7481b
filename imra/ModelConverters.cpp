/*
 * Converts rows and single pixel values between RGB, palette, gray and bitonal models. Each
 * converter's constructor keeps one order. connect attaches the input, either as it comes or
 * behind a converter to a fixed model. One of the set helpers fills the shared colour and level
 * tables from the connected model. start then initialises the filter with the output model and
 * picks the kernel. getNextRow and convertPixel read those tables through that kernel, so the
 * tables must be complete before the first row. convertGenericModel and PromoteDataModel choose
 * conversions for a whole input.
 */
#include "imra/ModelConverters.h"

#include <cstring>

#include "imra/IMRAException.h"

namespace Imra {

namespace {

// Throws a pointer made with new, so handlers must catch ImageFilterException*.
[[noreturn]] void failNoInputs() { throw new ImageFilterException("No valid inputs", kFilterNoValidInputs); }

// Pixel type of each colour kind's rows (RGB, palette, gray, bitonal).
constexpr int32_t kKindPixelTypes[] = {-1, kPixel32Bit, kPixel8Bit, kPixel8Bit, kPixel1Bit};

bool oneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
    for (int32_t k : kinds) {
        if (k == kind)
            return true;
    }
    return false;
}

// The gray level of a colour, computed as grayLevel does: the integer part
// of 0.299 red + 0.587 green + 0.114 blue + 0.5 in double precision.
inline uint8_t levelOf(uint32_t red, uint32_t green, uint32_t blue) {
    // The weights sum to 1, so white gives 255.5 and truncates to 255; pure red 255 gives 76.745,
    // which is level 76.
    return static_cast<uint8_t>(0.299 * red + 0.587 * green + 0.114 * blue + 0.5);
}

// Red is the low byte of the colour word, then green, then blue.
inline uint8_t levelOfColor(uint32_t color) { return levelOf(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF); }

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Calls PUT(x, bit) for the WIDTH pixels of a bitonal row, first pixel in
// the most significant bit.
template <typename Put>
void unpackBits(const uint8_t* bits, int32_t width, Put put) {
    // A width of 10 gives one whole byte of 8 pixels, then the top 2 bits of bits[1].
    const int32_t whole = width / 8;
    for (int32_t b = 0; b < whole; ++b) {
        const uint32_t byte = bits[b];
        for (int32_t k = 0; k < 8; ++k)
            put(8 * b + k, byte >> (7 - k) & 1);
    }
    // The partial byte is read only when the width is not a multiple of 8.
    const uint32_t last = width % 8 != 0 ? bits[whole] : 0;
    for (int32_t k = 0; k < width % 8; ++k)
        put(8 * whole + k, last >> (7 - k) & 1);
}

// Bit 1 where the level is above 127; the bits past WIDTH in the last byte
// are 0.
void packLevels(const uint8_t* levels, uint8_t* bits, int32_t width) {
    for (int32_t b = 0; b < (width + 7) / 8; ++b) {
        uint32_t byte = 0;
        const int32_t n = width - 8 * b < 8 ? width - 8 * b : 8;
        for (int32_t k = 0; k < n; ++k)
            byte |= uint32_t{levels[8 * b + k] > 127} << (7 - k);
        bits[b] = static_cast<uint8_t>(byte);
    }
}

// Bitonal model with the alphas of gray levels 0 and 255 of COLORS (a gray
// ramp) for black and white.
BitonalModel bitonalOfRamp(const uint32_t* colors) {
    // Entries 0 and 255 of the ramp are black and white, so their alphas carry over.
    BitonalModel bitonal;
    bitonal.setAlpha(0, static_cast<uint8_t>(colors[0] >> 24));
    bitonal.setAlpha(1, static_cast<uint8_t>(colors[255] >> 24));
    return bitonal;
}

uint8_t alphaOf(uint32_t color) { return static_cast<uint8_t>(color >> 24); }

}  // namespace

// The empty initialisers zero both tables. The bit kernels rely on _levels[0] staying 0 where only
// _levels[1] is set.
ModelConverter::ModelConverter(int32_t otherKind)
    : _colors(),
      _levels(),
      _otherKind(otherKind),
      _remaining(0),
      _width(0),
      _kernel(Kernel::kSame),
      _valueType(-1),
      _outType(-1),
      _inPlace(false) {}

const DataModel& ModelConverter::connect(RowProviderInterface* input, const DataModel* convertTo,
                                         int32_t sourceKind) {
    if (input == nullptr)
        failNoInputs();
    if (convertTo != nullptr) {
        if (!addConvertedInput(input, *convertTo))
            failNoInputs();
    } else {
        // Rows taken as they come must be what the kernels read.
        const DataModel& model = input->getDataModel();
        // Kind and pixel type must both match, since the kernels assume each kind's row layout of
        // 4 bytes, 1 byte or 1 bit per pixel.
        if (model.getKind() != sourceKind || model.getPixelType() != kKindPixelTypes[sourceKind])
            failNoInputs();
        // The palette paths later cast this model to RgbPaletteModel without checking.
        if (sourceKind == kPaletteKind && dynamic_cast<const RgbPaletteModel*>(&model) == nullptr)
            failNoInputs();
        addInput(input);
    }
    return getInput(0)->getDataModel();
}

void ModelConverter::start(const DataModel& output, Kernel kernel, int32_t valueType, int32_t outType,
                           bool inPlace) {
    RowProviderInterface* source = getInput(0);
    const Size size = source->getSize();
    Init(size, output);
    _width = size.width;
    _remaining = size.height;
    _kernel = kernel;
    _valueType = valueType;
    _outType = outType;
    _inPlace = inPlace;
    // Unless rows are read in place, input rows go to a scratch buffer sized for the input's rows.
    if (!inPlace)
        _scratch.resize(rowBufferBytes(*source));
}

bool ModelConverter::setGrayRamp(const DataModel& gray) {
    const auto* alphas = dynamic_cast<const RgbGrayModel*>(&gray);
    bool translucent = false;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t alpha = alphas != nullptr ? alphas->getAlpha(static_cast<int32_t>(i)) : 255;
        // Multiplying by 0x010101 puts the level in red, green and blue: level 0x80 with alpha 255
        // gives 0xFF808080.
        _colors[i] = alpha << 24 | i * 0x010101;
        translucent |= alpha != 255;
    }
    return translucent;
}

bool ModelConverter::setPaletteTables(const RgbPaletteModel& palette, RgbGrayModel* output) {
    const int32_t count = palette.getNumEntries();
    // The tables hold 256 entries, so the palette must not have more; entries past COUNT keep
    // their earlier values.
    palette.getEntries(0, count, _colors);
    bool translucent = false;
    for (int32_t i = 0; i < count; ++i) {
        _levels[i] = levelOfColor(_colors[i]);
        if (output != nullptr)
            output->setAlpha(_levels[i], alphaOf(_colors[i]));
        translucent |= alphaOf(_colors[i]) != 255;
    }
    return translucent;
}

void ModelConverter::setBitonalColors(const DataModel& bitonal) {
    const auto* alphas = dynamic_cast<const RgbGrayModel*>(&bitonal);
    const uint32_t black = alphas != nullptr ? alphas->getAlpha(0) : 255;
    const uint32_t white = alphas != nullptr ? alphas->getAlpha(1) : 255;
    // Black is the alpha over 0x000000 and white the alpha over 0xFFFFFF; without a gray model
    // both are opaque.
    _colors[0] = black << 24;
    _colors[1] = white << 24 | 0xFFFFFF;
}

void ModelConverter::convertRow(const uint8_t* source, uint8_t* destination) const {
    const int32_t width = _width;
    switch (_kernel) {
    case Kernel::kLevelOfColor:
        // Source pixels are 4 bytes: red, green and blue, then a fourth byte that is not read.
        for (int32_t x = 0; x < width; ++x)
            destination[x] = levelOf(source[4 * x], source[4 * x + 1], source[4 * x + 2]);
        break;
    case Kernel::kColorOfByte:
        // From the last pixel to the first, so that a row expanded in place
        // reads each byte before it is overwritten.
        for (int32_t x = width - 1; x >= 0; --x)
            store32(destination + 4 * x, _colors[source[x]]);
        break;
    case Kernel::kColorOfBit:
        unpackBits(source, width, [&](int32_t x, uint32_t bit) { store32(destination + 4 * x, _colors[bit]); });
        break;
    case Kernel::kLevelOfByte:
        for (int32_t x = 0; x < width; ++x)
            destination[x] = _levels[source[x]];
        break;
    case Kernel::kLevelOfBit:
        unpackBits(source, width, [&](int32_t x, uint32_t bit) { destination[x] = _levels[bit]; });
        break;
    case Kernel::kBitOfLevel:
        packLevels(source, destination, width);
        break;
    case Kernel::kSame:
        // One byte per pixel. In place, source and destination are the same buffer and nothing is
        // copied.
        if (source != destination && width > 0)
            std::memcpy(destination, source, static_cast<size_t>(width));
        break;
    }
}

int32_t ModelConverter::getNextRow(DataBuffer& row) {
    if (_remaining <= 0)
        return 0;
    RowProviderInterface* source = getInput(0);
    // In place, the input row lands in the caller's buffer and is converted over itself.
    DataBuffer& input = _inPlace ? row : _scratch;
    source->getNextRow(input);
    convertRow(input.getData(), row.getData());
    // A height of 3 answers 2, 1 and 0, then 0 without reading.
    return --_remaining;
}

PixelValue* ModelConverter::convertPixelValue(PixelValue& value) {
    ImageFilter::convertPixelValue(value);
    convertPixel(value);
    return &value;
}

PixelValue& ModelConverter::convertPixel(PixelValue& value) {
    // With _valueType -1, every value not already of the output type goes through the same kernel,
    // whatever its own type.
    const bool applies = _valueType >= 0 ? value.type == _valueType : value.type != _outType;
    if (!applies)
        return value;
    // Any nonzero first byte counts as bit 1.
    const uint32_t bit = value.byte0() != 0 ? 1 : 0;
    switch (_kernel) {
    case Kernel::kLevelOfColor:
        value.setByte0(levelOfColor(value.low32()));
        break;
    case Kernel::kColorOfByte:
        value.value = _colors[value.byte0()];
        break;
    case Kernel::kColorOfBit:
        value.value = _colors[bit];
        break;
    case Kernel::kLevelOfByte:
        value.setByte0(_levels[value.byte0()]);
        break;
    case Kernel::kLevelOfBit:
        value.setByte0(_levels[bit]);
        break;
    case Kernel::kBitOfLevel:
        value.setByte0(value.byte0() > 127 ? 1 : 0);
        break;
    case Kernel::kSame:
        break;
    }
    // The type changes even under kSame, which relabels the value without touching its bytes.
    value.type = _outType;
    return value;
}

RgbToGray::RgbToGray(RowProviderInterface* input) : ModelConverter(-1) {
    // Any input is first converted to 32-bit RGB, and rows then shrink from 4 bytes to 1 per pixel
    // through the scratch buffer.
    const RgbModel rgb(32);
    connect(input, &rgb, kRgbKind);
    start(RgbGrayModel(), Kernel::kLevelOfColor, kRgbaValue, kGrayValue, false);
}

ConvertToRgb::ConvertToRgb(RowProviderInterface* input, int32_t sourceKind) : ModelConverter(sourceKind) {
    if (!oneOf(sourceKind, {kPaletteKind, kGrayKind, kBitonalKind}))
        failNoInputs();
    const DataModel& source = connect(input, nullptr, sourceKind);
    // Palette and gray sources index the colour table by byte, and bitonal sources index it by
    // bit.
    Kernel kernel = Kernel::kColorOfByte;
    if (sourceKind == kPaletteKind) {
        setPaletteTables(static_cast<const RgbPaletteModel&>(source), nullptr);
    } else if (sourceKind == kGrayKind) {
        setGrayRamp(source);
    } else {
        setBitonalColors(source);
        kernel = Kernel::kColorOfBit;
    }
    start(RgbModel(32), kernel, -1, kRgbaValue, false);
}

ConvertGrayTo::ConvertGrayTo(RowProviderInterface* input, int32_t targetKind) : ModelConverter(targetKind) {
    if (!oneOf(targetKind, {kRgbKind, kPaletteKind, kBitonalKind}))
        failNoInputs();
    const RgbGrayModel gray;
    const bool translucent = setGrayRamp(connect(input, &gray, kGrayKind));
    // RGB and palette targets read rows in place. The colour kernel writes back to front, and the
    // palette is the gray ramp itself, so level bytes are already its indexes and stay as they
    // are. 32-bit RGB is declared only when some level has alpha below 255.
    if (targetKind == kRgbKind)
        start(RgbModel(translucent ? 32 : 24), Kernel::kColorOfByte, kGrayValue, kRgbaValue, true);
    else if (targetKind == kPaletteKind)
        start(RgbPaletteModel(256, _colors), Kernel::kSame, kGrayValue, kPaletteValue, true);
    else
        start(bitonalOfRamp(_colors), Kernel::kBitOfLevel, kGrayValue, kBitonalValue, false);
}

ConvertToGray::ConvertToGray(RowProviderInterface* input, int32_t sourceKind) : ModelConverter(sourceKind) {
    if (!oneOf(sourceKind, {kRgbKind, kPaletteKind, kBitonalKind}))
        failNoInputs();
    const DataModel& source = connect(input, nullptr, sourceKind);
    RgbGrayModel output;
    Kernel kernel = Kernel::kLevelOfColor;
    if (sourceKind == kPaletteKind) {
        setPaletteTables(static_cast<const RgbPaletteModel&>(source), &output);
        kernel = Kernel::kLevelOfByte;
    } else if (sourceKind == kBitonalKind) {
        // Bit 1 becomes level 255 and bit 0 stays at level 0, and each of those levels takes the
        // alpha of white or black.
        setBitonalColors(source);
        output.setAlpha(0, alphaOf(_colors[0]));
        output.setAlpha(255, alphaOf(_colors[1]));
        _levels[1] = 255;
        kernel = Kernel::kLevelOfBit;
    }
    start(output, kernel, -1, kGrayValue, false);
}

ConvertBitonalTo::ConvertBitonalTo(RowProviderInterface* input, int32_t targetKind)
    : ModelConverter(targetKind) {
    if (!oneOf(targetKind, {kRgbKind, kPaletteKind, kGrayKind}))
        failNoInputs();
    const BitonalModel bitonal;
    setBitonalColors(connect(input, &bitonal, kBitonalKind));
    if (targetKind == kRgbKind) {
        start(RgbModel(32), Kernel::kColorOfBit, kBitonalValue, kRgbaValue, false);
    } else if (targetKind == kPaletteKind) {
        // Bits become indexes 0 and 1 of a two-entry palette made of the black and white colours.
        _levels[1] = 1;
        start(RgbPaletteModel(2, _colors), Kernel::kLevelOfBit, kBitonalValue, kPaletteValue, false);
    } else {
        RgbGrayModel gray;
        gray.setAlpha(0, alphaOf(_colors[0]));
        gray.setAlpha(255, alphaOf(_colors[1]));
        _levels[1] = 255;
        start(gray, Kernel::kLevelOfBit, kBitonalValue, kGrayValue, false);
    }
}

GrayToBitonal::GrayToBitonal(RowProviderInterface* input) : ModelConverter(-1) {
    const RgbGrayModel gray;
    // Same tables and kernel as the bitonal path of ConvertGrayTo.
    setGrayRamp(connect(input, &gray, kGrayKind));
    start(bitonalOfRamp(_colors), Kernel::kBitOfLevel, kGrayValue, kBitonalValue, false);
}

ConvertPaletteTo::ConvertPaletteTo(RowProviderInterface* input, int32_t targetKind)
    : ModelConverter(targetKind) {
    if (!oneOf(targetKind, {kRgbKind, kGrayKind}))
        failNoInputs();
    // connect has already checked that this model is an RgbPaletteModel.
    const auto& palette = static_cast<const RgbPaletteModel&>(connect(input, nullptr, kPaletteKind));
    if (targetKind == kRgbKind) {
        // Output is 32-bit only when some entry has alpha below 255.
        const bool translucent = setPaletteTables(palette, nullptr);
        start(RgbModel(translucent ? 32 : 24), Kernel::kColorOfByte, kPaletteValue, kRgbaValue, false);
    } else {
        RgbGrayModel gray;
        setPaletteTables(palette, &gray);
        start(gray, Kernel::kLevelOfByte, kPaletteValue, kGrayValue, false);
    }
}

ConvertToPalette::ConvertToPalette(RowProviderInterface* input, int32_t sourceKind)
    : ModelConverter(sourceKind) {
    if (!oneOf(sourceKind, {kGrayKind, kBitonalKind}))
        failNoInputs();
    const DataModel& source = connect(input, nullptr, sourceKind);
    if (sourceKind == kBitonalKind) {
        setBitonalColors(source);
        _levels[1] = 1;
        start(RgbPaletteModel(2, _colors), Kernel::kLevelOfBit, -1, kPaletteValue, false);
    } else {
        // An opaque gray ramp, so each level is its own palette index and the rows pass through
        // unchanged.
        for (uint32_t i = 0; i < 256; ++i)
            _colors[i] = 0xFF000000u | i * 0x010101;
        start(RgbPaletteModel(256, _colors), Kernel::kSame, -1, kPaletteValue, true);
    }
}

RowProviderInterface* convertGenericModel(RowProviderInterface* input) {
    const DataModel& model = input->getDataModel();
    // Only a generic-kind model that offers colour conversions is considered; any other input
    // comes back as it is.
    const auto* colour = model.getKind() == kGenericKind ? dynamic_cast<const ColorModelInterface*>(&model) : nullptr;
    if (colour == nullptr)
        return input;
    const BitonalModel bitonal;
    const RgbGrayModel gray;
    const RgbPaletteModel palette(256);
    const RgbModel rgb(32);
    // The targets are tried in this order, and the first one the model converts to is used.
    for (const DataModel* target : {static_cast<const DataModel*>(&bitonal), static_cast<const DataModel*>(&gray),
                                    static_cast<const DataModel*>(&palette), static_cast<const DataModel*>(&rgb)})
        if (colour->canConvertTo(*target))
            return colour->makeConverterTo(*target, input);
    return input;
}

}  // namespace Imra

namespace ImraFilters {

using namespace Imra;

namespace {

// Target kinds each source kind is promoted to.
bool isPromotion(int32_t sourceKind, int32_t targetKind) {
    // Example: gray to RGB is a promotion, and RGB to gray is not.
    switch (sourceKind) {
    case kPaletteKind:
        return targetKind == kRgbKind;
    case kGrayKind:
        return targetKind == kPaletteKind || targetKind == kRgbKind;
    case kBitonalKind:
        return targetKind == kGrayKind || targetKind == kPaletteKind || targetKind == kRgbKind;
    default:
        return false;
    }
}

}  // namespace

// addConvertedInput runs only for a promotion. When it is not tried or fails, the input is added
// as it comes, and if that also fails the filter stays not ready.
PromoteDataModel::PromoteDataModel(RowProviderInterface* input, const DataModel& target)
    : _valid(false), _rowSource(nullptr) {
    bool promoted = input != nullptr && isPromotion(input->getDataModel().getKind(), target.getKind()) &&
                    addConvertedInput(input, target);
    if (!promoted && !addInput(input))
        return;
    _rowSource = getInput(0);
    // A palette target is reported as the palette the converted rows index;
    // rows that pass unchanged keep their own model.
    const bool reportTarget = promoted && target.getKind() != kPaletteKind;
    Init(_rowSource->getSize(), reportTarget ? target : _rowSource->getDataModel());
    _valid = true;
}

// Both this and getRemainingRows answer 0 while the filter is not ready.
int32_t PromoteDataModel::getNextRow(DataBuffer& row) { return _valid ? _rowSource->getNextRow(row) : 0; }

int32_t PromoteDataModel::getRemainingRows() { return _valid ? _rowSource->getRemainingRows() : 0; }

}  // namespace ImraFilters
