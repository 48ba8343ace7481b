/*
 * Converts PNG ancillary chunks (tRNS, gAMA, pHYs, bKGD, sRGB, sCAL, oFFs, hIST, sBIT and text)
 * between libpng's info struct and the codec's property objects, and routes libpng's errors and
 * warnings. Most property types have a default constructor for the writer's list, a constructor
 * that reads its chunk from png and info, and writeToPng, which sets the chunk through pngRun and
 * returns false when the value does not fit the image's colour type. collectPngProperties builds a
 * read file's set once its header is read; listPngWriteProperties lists what a writer may set.
 * pngErrorExit stores libpng's message in the PngErrorText held as libpng's error pointer and
 * jumps back to pngGuarded, which then reports failure.
 */
#include "imra/codecs/PngProperties.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecErrors.h"

namespace Imra {

namespace {

constexpr int32_t kTransparencyName = 11103;
constexpr int32_t kGammaName = 11105;
constexpr int32_t kDensityName = 11107;
constexpr int32_t kScaleName = 11111;
constexpr int32_t kPageOffsetName = 11123;
constexpr int32_t kBackgroundName = 11135;
constexpr int32_t kSrgbName = 11137;
constexpr int32_t kHistogramName = 11167;
constexpr int32_t kGraySignificantBitsName = 11169;
constexpr int32_t kCompressionName = 11173;

// Custom index -> name id.
constexpr int32_t kCustomNames[] = {kGammaName, kScaleName, kPageOffsetName, kSrgbName, kHistogramName,
                                    kGraySignificantBitsName, 11139, 11141, 11143, 11145, 11147, 11149,
                                    11151, 11153, 11155, 11157};

// Indexed by text type; the writer uses these as the chunk keyword, and the reader matches a
// chunk's key against them to find its type.
constexpr const char* kTextKeywords[kPngTextTypes] = {"Title",         "Author",   "Description", "Copyright",
                                                      "Creation Time", "Software", "Disclaimer",  "Warning",
                                                      "Source",        "Comment"};

// Name and description of PROPERTY from the codec texts.
void nameProperty(FormatCodecPropertyInterface& property, int32_t nameId) {
    loadCodecString(nameId, property.getName());
    loadCodecString(nameId + 1, property.getDescription());
}

int32_t textCustomIndex(int32_t type) { return type == 0 ? 15 : type + 5; }

int32_t colorTypeOf(png_structp png, png_infop info) { return png_get_color_type(png, info); }

// A sample of the file at BIT_DEPTH as the rows deliver it: 16-bit values
// by their high byte, depths 2 and 4 scaled to 8 bits, 1-bit values as
// they are.
uint32_t levelAsRows(uint32_t value, int32_t bitDepth) {
    if (bitDepth == 16)
        return value >> 8;
    if (bitDepth > 1 && bitDepth < 8)
        return value * 255 / ((1u << bitDepth) - 1);
    return value & 0xFF;
}

// Red lands in bits 0 to 7, green in 8 to 15 and blue in 16 to 23, the packing the transparency
// and background properties share.
uint32_t packRgb(uint32_t red, uint32_t green, uint32_t blue, int32_t bitDepth) {
    return levelAsRows(red, bitDepth) | levelAsRows(green, bitDepth) << 8 | levelAsRows(blue, bitDepth) << 16;
}

// Truncated, with an allowance for the error of the unit conversion (37.8
// per centimetre is 3780 per metre, not 3779).
png_uint_32 pixelsPerMetre(double value) {
    // 37.8 * 100 comes out a hair under 3780 in binary floating point; the small addition lifts it
    // over before truncation.
    value += 1e-6;
    // Larger values are clamped to 2147483647 instead of overflowing the cast.
    return value >= 2147483647.0 ? 2147483647u : static_cast<png_uint_32>(value);
}

}  // namespace

std::string pngErrorOf(png_structp png) {
    // Empty when there is no png struct or no error text attached to it.
    const auto* kept = png != nullptr ? static_cast<const PngErrorText*>(png_get_error_ptr(png)) : nullptr;
    return kept != nullptr ? std::string(kept->text) : std::string();
}

void pngRaiseCorrupt(png_structp png) {
    // The message is copied before it is logged, and is logged before the error is raised, so it
    // is not lost.
    const std::string kept = pngErrorOf(png);
    if (!kept.empty())
        codecDiagnosticf("PNG: %s", kept.c_str());
    raiseCodecError(CodecErrors::kCorruptImageFile);
}

// Out of line so that the frame setjmp saves holds only this call; a caller's locals are not left
// indeterminate by the jump back.
__attribute__((noinline)) bool pngGuarded(png_structp png, void (*step)(void*), void* arg) {
    // setjmp gives 0 on the first pass; a libpng error reaches pngErrorExit, whose png_longjmp
    // with 1 lands here and makes the step fail.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    step(arg);
    return true;
}

void pngErrorExit(png_structp png, png_const_charp message) {
    const char* text = message != nullptr ? message : "";
    // snprintf truncates a long message to the buffer and always ends it with a terminator;
    // without a text buffer the message can only be logged.
    if (auto* kept = static_cast<PngErrorText*>(png_get_error_ptr(png)))
        std::snprintf(kept->text, sizeof kept->text, "%s", text);
    else
        codecDiagnosticf("PNG: %s", text);
    // libpng requires its error handler not to return, so control always leaves through the jump
    // buffer.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message) {
    // Warnings are only logged; libpng carries on with the operation.
    codecDiagnosticf("PNG: %s", message != nullptr ? message : "");
}

int32_t pngCustomPropertyName(int32_t index) {
    // An index outside the table yields 0, meaning no name.
    return index >= 0 && index < static_cast<int32_t>(std::size(kCustomNames)) ? kCustomNames[index] : 0;
}

int32_t pngStandardPropertyName(int32_t id) {
    // Maps the standard property ids that PNG supports to their name ids; any other id gives 0.
    switch (id) {
    case kDensityProperty:
        return kDensityName;
    case kTransparencyProperty:
        return kTransparencyName;
    case kColorProperty:
        return kBackgroundName;
    case kCompressionProperty:
        return kCompressionName;
    default:
        return 0;
    }
}

// Null for a type outside the table, which PngText::writeToPng treats as unwritable.
const char* pngTextKeyword(int32_t type) { return type >= 0 && type < kPngTextTypes ? kTextKeywords[type] : nullptr; }

// The transparency kind follows the colour type: a gray table, a colour list, a palette table, or
// an alpha channel for the types that carry one.
PngTransparency::PngTransparency(int32_t colorType)
    : FormatCodecTransparency(colorType == PNG_COLOR_TYPE_GRAY      ? kGrayTable
                              : colorType == PNG_COLOR_TYPE_RGB     ? kColorList
                              : colorType == PNG_COLOR_TYPE_PALETTE ? kPaletteTable
                                                                    : kAlphaSample) {
    nameProperty(*this, kTransparencyName);
    _flagB = true;
    _access = 2;
}

namespace {

int32_t readTransparencyType(png_structp png, png_infop info) {
    // With no tRNS chunk the transparency can only come from an alpha channel, so the alpha kind
    // is chosen whatever the colour type.
    return png_get_valid(png, info, PNG_INFO_tRNS) ? colorTypeOf(png, info) : PNG_COLOR_TYPE_RGB_ALPHA;
}

}  // namespace

PngTransparency::PngTransparency(png_structp png, png_infop info)
    : PngTransparency(readTransparencyType(png, info)) {
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    // No tRNS chunk leaves the kind set by the delegated constructor with no table filled.
    if (png_get_tRNS(png, info, &alpha, &count, &colour) == 0)
        return;
    const int32_t depth = png_get_bit_depth(png, info);
    uint8_t table[kTableBytes];
    // Every entry starts fully opaque; only what the chunk names is made transparent.
    std::memset(table, 255, sizeof table);
    switch (colorTypeOf(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
        if (colour != nullptr) {
            // The one transparent gray is stored at its level as rows deliver it: a 4-bit gray of
            // 3 clears entry 51, and a 16-bit 0x1234 clears entry 0x12.
            table[levelAsRows(colour->gray, depth) & 0xFF] = 0;
            setGrayTable(table);
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        if (colour != nullptr) {
            const uint32_t rgb = packRgb(colour->red, colour->green, colour->blue, depth);
            // A single colour-list entry of three bytes, red first, unpacked from packRgb's order.
            const uint8_t entry[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                      static_cast<uint8_t>(rgb >> 16)};
            setEntries24(1, entry);
        }
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if (alpha != nullptr)
            std::memcpy(table, alpha, static_cast<size_t>(std::clamp(count, 0, kTableBytes)));
        setPaletteTable(table);
        break;
    default:
        break;
    }
}

bool PngTransparency::writeToPng(png_structp png, png_infop info, int32_t paletteEntries) const {
    const int32_t colorType = colorTypeOf(png, info);
    const int32_t depth = png_get_bit_depth(png, info);
    png_color_16 colour{};
    uint8_t table[kTableBytes];
    int count = 0;
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        // A gray image takes the first fully transparent entry of the table as its transparent
        // gray value.
        if (!getGrayTable(table))
            return false;
        const auto* clear = std::find(table, table + kTableBytes, 0);
        // The value must fit the bit depth: at depth 4, a first zero at entry 20 is refused
        // because 20 >= 16.
        if (clear == table + kTableBytes || clear - table >= (1 << depth))
            return false;
        colour.gray = static_cast<png_uint_16>(clear - table);
    } else if (colorType == PNG_COLOR_TYPE_RGB) {
        // The first colour, as R | G << 8 | B << 16.
        const auto count = static_cast<size_t>(std::max(getEntryCount(), 0));
        uint32_t packed = 0;
        // Only a colour list with at least one entry is written, and only its first colour.
        if (getTransparencyType() != kColorList || count == 0)
            return false;
        if (getBitsPerEntry() == 24) {
            std::vector<uint8_t> all(count * 3);
            getEntries24(all.data());
            // 24-bit entries are three bytes each, so the first colour is bytes 0 to 2, packed red
            // lowest.
            packed = all[0] | all[1] << 8 | all[2] << 16;
        } else if (getBitsPerEntry() == 32) {
            std::vector<uint32_t> all(count);
            getEntries32(all.data());
            packed = all[0];
        } else {
            return false;
        }
        colour.red = static_cast<png_uint_16>(packed & 0xFF);
        colour.green = static_cast<png_uint_16>(packed >> 8 & 0xFF);
        colour.blue = static_cast<png_uint_16>(packed >> 16 & 0xFF);
    } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (!getPaletteTable(table))
            return false;
        // Entries past the palette, and opaque ones at the end, are left out.
        count = std::clamp(paletteEntries, 0, kTableBytes);
        // For example, 16 palette entries whose last three are 255 write 13 alphas; if all are
        // opaque, count reaches 0 and no chunk is written.
        while (count > 0 && table[count - 1] == 255)
            --count;
        if (count == 0)
            return false;
    } else {
        return false;
    }
    auto call = [&] {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, table, count, nullptr);
        else
            png_set_tRNS(png, info, nullptr, 1, &colour);
    };
    pngRun(png, call);
    return true;
}

// Defaults to one pixel per centimetre on both axes.
PngDensity::PngDensity() : FormatCodecDensity(1.0, 1.0, kPerCentimetre) {
    nameProperty(*this, kDensityName);
    _access = 2;
}

PngDensity::PngDensity(png_structp png, png_infop info) : PngDensity() {
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) == 0)
        return;
    // The metre unit is turned into per centimetre: 3780 per metre reads as 37.8.
    if (unit == PNG_RESOLUTION_METER) {
        setDensity(x * 0.01, y * 0.01);
        setUnit(kPerCentimetre);
    } else {
        // Any other unit gives only an aspect ratio, so the values are kept raw with no unit.
        setDensity(x, y);
        setUnit(kNoUnit);
    }
}

bool PngDensity::writeToPng(png_structp png, png_infop info) const {
    double x = _x;
    double y = _y;
    // Written only when both axes are positive; this also refuses NaN.
    if (!(x > 0 && y > 0))
        return false;
    int unit = PNG_RESOLUTION_METER;
    if (_unit == kPerInch) {
        // 39.37 inches per metre: 72 per inch becomes 2834.64 and is truncated to 2834.
        x *= 39.37;
        y *= 39.37;
    } else if (_unit == kPerCentimetre) {
        x *= 100;
        y *= 100;
    } else {
        // An aspect ratio, scaled up so that its digits survive.
        while (x < 1000)
            x *= 10;
        while (y < 1000)
            y *= 10;
        unit = PNG_RESOLUTION_UNKNOWN;
    }
    const png_uint_32 xs = pixelsPerMetre(x);
    const png_uint_32 ys = pixelsPerMetre(y);
    auto call = [&] { png_set_pHYs(png, info, xs, ys, unit); };
    pngRun(png, call);
    return true;
}

PngBackground::PngBackground() : FormatCodecColorProperty(kBackground) {
    nameProperty(*this, kBackgroundName);
    _flagB = true;
    _access = 2;
}

PngBackground::PngBackground(png_structp png, png_infop info) : PngBackground() {
    png_color_16p colour = nullptr;
    if (png_get_bKGD(png, info, &colour) == 0 || colour == nullptr)
        return;
    const int32_t depth = png_get_bit_depth(png, info);
    switch (colorTypeOf(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Grays are given in row scale, as levelAsRows makes them; depth 1 is called bitonal.
        setColor(levelAsRows(colour->gray, depth), 0, depth <= 1 ? kBitonalValue : kGrayValue, 0, kBackground);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        setColor(colour->index, 0, kPaletteValue, 0, kBackground);
        break;
    default:
        // RGB and RGB-with-alpha images take the colour packed red lowest.
        setColor(packRgb(colour->red, colour->green, colour->blue, depth), 0, kRgbaValue, 0, kBackground);
        break;
    }
}

bool PngBackground::writeToPng(png_structp png, png_infop info) const {
    const int32_t colorType = colorTypeOf(png, info);
    png_color_16 colour{};
    const uint32_t value = _color.low32();
    // The stored value type must match the image's colour type; any other pairing writes nothing
    // and returns false.
    if (colorType == PNG_COLOR_TYPE_GRAY && (_color.type == kBitonalValue || _color.type == kGrayValue))
        colour.gray = static_cast<png_uint_16>(value & 0xFF);
    else if ((colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
             _color.type == kRgbaValue) {
        colour.red = static_cast<png_uint_16>(value & 0xFF);
        colour.green = static_cast<png_uint_16>(value >> 8 & 0xFF);
        colour.blue = static_cast<png_uint_16>(value >> 16 & 0xFF);
    } else if (colorType == PNG_COLOR_TYPE_PALETTE && _color.type == kPaletteValue)
        colour.index = static_cast<png_byte>(value);
    else
        return false;
    auto call = [&] { png_set_bKGD(png, info, &colour); };
    pngRun(png, call);
    return true;
}

PngCompressionType::PngCompressionType(int32_t level) : _level(level) {
    // Indexed by level; a level with no entry here, or outside 0 to 9, takes level 6's name.
    static constexpr int32_t kNames[] = {11175, 11177, 0, 11179, 0, 0, 11181, 0, 0, 11183};
    const int32_t name = level >= 0 && level <= 9 && kNames[level] != 0 ? kNames[level] : 11181;
    nameProperty(*this, name);
    _access = 3;
}

PngCompression::PngCompression(int32_t level) : FormatCodecExclusivePropertySetInterface(5) {
    nameProperty(*this, kCompressionName);
    _id = kCompressionProperty;
    _access = 3;
    // One member per entry of kLevels, in that order.
    for (int32_t choice : kLevels) {
        const PngCompressionType type(choice);
        addMember(&type);
    }
    // Index 3 is both the default and the choice when LEVEL is not among kLevels; a level that is
    // found selects its own index.
    _defaultIndex = 3;
    _selectedIndex = 3;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kLevels)); ++i) {
        if (kLevels[i] == level)
            _selectedIndex = i;
    }
}

int32_t PngCompression::selectedLevel() const {
    const auto* type = dynamic_cast<const PngCompressionType*>(getMember(_selectedIndex));
    // Falls back to level 6 if the selected member is not a compression type.
    return type != nullptr ? type->level() : 6;
}

bool PngCompression::writeToPng(png_structp png, png_infop) const {
    const int level = selectedLevel();
    auto call = [&] { png_set_compression_level(png, level); };
    pngRun(png, call);
    return true;
}

// Custom index 0, matching kGammaName at kCustomNames[0]; values are bounded below by 1e-7.
PngGamma::PngGamma() : FormatCodecDoubleProperty(1e-7, DBL_MAX, 0.45455), PngCustomProperty(0, true) {
    nameProperty(*this, kGammaName);
    _flagB = true;
    _access = 2;
}

PngGamma::PngGamma(png_structp png, png_infop info) : PngGamma() {
    double gamma = 0;
    // Without a gAMA chunk the default value is kept.
    if (png_get_gAMA(png, info, &gamma) != 0)
        setValue(gamma);
}

bool PngGamma::writeToPng(png_structp png, png_infop info) const {
    const double gamma = _value;
    auto call = [&] { png_set_gAMA(png, info, gamma); };
    pngRun(png, call);
    return true;
}

PngIntegerProperty::PngIntegerProperty(int32_t nameId, int32_t minimum, int32_t maximum, int32_t value)
    : FormatCodecIntProperty(minimum, maximum, value) {
    nameProperty(*this, nameId);
    _access = 2;
}

PngDoubleProperty::PngDoubleProperty(int32_t nameId, double minimum, double maximum, double value)
    : FormatCodecDoubleProperty(minimum, maximum, value) {
    nameProperty(*this, nameId);
    _access = 2;
}

// A value-less property, used as the choices of enumerated properties and sRGB.
PngVoidProperty::PngVoidProperty(int32_t nameId) {
    nameProperty(*this, nameId);
    _id = 0;
    _kind = kNoValue;
    _access = 1;
    _marker = 1;
}

PngEnumProperty::PngEnumProperty(int32_t nameId, const std::vector<int32_t>& choiceNameIds, int32_t selected)
    : FormatCodecExclusivePropertySetInterface(static_cast<int32_t>(choiceNameIds.size())) {
    nameProperty(*this, nameId);
    _access = 2;
    for (int32_t choice : choiceNameIds) {
        const PngVoidProperty member(choice);
        addMember(&member);
    }
    // The selected index is stored as given, with no range check here.
    _selectedIndex = selected;
}

namespace {

double doubleMember(const FormatCodecInclusivePropertySetInterface& set, int32_t index) {
    // A missing member, or one of another type, reads as 0.
    double value = 0;
    if (const auto* member = dynamic_cast<const FormatCodecDoubleProperty*>(set.getMember(index)))
        member->getValue(value);
    return value;
}

int32_t intMember(const FormatCodecInclusivePropertySetInterface& set, int32_t index) {
    const auto* member = dynamic_cast<const FormatCodecIntProperty*>(set.getMember(index));
    return member != nullptr ? member->getValue() : 0;
}

int32_t selectedMember(const FormatCodecInclusivePropertySetInterface& set, int32_t index) {
    const auto* member = dynamic_cast<const FormatCodecExclusivePropertySetInterface*>(set.getMember(index));
    return member != nullptr ? member->getSelectedIndex() : 0;
}

// The scale's members: width, height, unit.
void addScaleMembers(PngScale& scale, double width, double height, int32_t unit) {
    const PngDoubleProperty widthMember(11113, 1e-6, DBL_MAX, width);
    const PngDoubleProperty heightMember(11115, 1e-6, DBL_MAX, height);
    const PngEnumProperty unitMember(11121, {11171, 11117, 11119}, unit);
    scale.addMember(&widthMember);
    scale.addMember(&heightMember);
    scale.addMember(&unitMember);
}

void addOffsetMembers(PngPageOffset& offset, int32_t x, int32_t y, int32_t unit) {
    PngIntegerProperty xMember(11125, 0, 2147483647, 0);
    PngIntegerProperty yMember(11127, 0, 2147483647, 0);
    // The integer members are made at 0 and then set, so the values go through setValue.
    xMember.setValue(x);
    yMember.setValue(y);
    const PngEnumProperty unitMember(11129, {11131, 11133}, unit);
    offset.addMember(&xMember);
    offset.addMember(&yMember);
    offset.addMember(&unitMember);
}

}  // namespace

PngScale::PngScale() : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(1, false) {
    nameProperty(*this, kScaleName);
    _access = 2;
    addScaleMembers(*this, 1.0, 1.0, 0);
}

PngScale::PngScale(png_structp png, png_infop info)
    : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(1, false) {
    nameProperty(*this, kScaleName);
    _access = 2;
    int unit = 0;
    double width = 1.0;
    double height = 1.0;
    // collectPngProperties builds this only when sCAL is present; a unit other than 1 or 2 becomes
    // choice 0.
    png_get_sCAL(png, info, &unit, &width, &height);
    addScaleMembers(*this, width, height, unit == 1 || unit == 2 ? unit : 0);
}

bool PngScale::writeToPng(png_structp png, png_infop info) const {
    const int32_t selected = selectedMember(*this, 2);
    // The selected choice index is used directly as libpng's sCAL unit.
    const int unit = selected == 1 || selected == 2 ? selected : 0;
    const double width = doubleMember(*this, 0);
    const double height = doubleMember(*this, 1);
    auto call = [&] { png_set_sCAL(png, info, unit, width, height); };
    pngRun(png, call);
    return true;
}

PngPageOffset::PngPageOffset() : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(2, false) {
    nameProperty(*this, kPageOffsetName);
    _access = 2;
    addOffsetMembers(*this, 0, 0, 0);
}

PngPageOffset::PngPageOffset(png_structp png, png_infop info)
    : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(2, false) {
    nameProperty(*this, kPageOffsetName);
    _access = 2;
    png_int_32 x = 0;
    png_int_32 y = 0;
    int unit = 0;
    png_get_oFFs(png, info, &x, &y, &unit);
    // Unit 1 is kept as the micrometre choice; any other unit is read as pixels.
    addOffsetMembers(*this, x, y, unit == 1 ? 1 : 0);
}

bool PngPageOffset::writeToPng(png_structp png, png_infop info) const {
    const png_int_32 x = intMember(*this, 0);
    const png_int_32 y = intMember(*this, 1);
    // Choice 1 writes micrometres; every other choice writes pixels.
    const int unit = selectedMember(*this, 2) == 1 ? PNG_OFFSET_MICROMETER : PNG_OFFSET_PIXEL;
    auto call = [&] { png_set_oFFs(png, info, x, y, unit); };
    pngRun(png, call);
    return true;
}

PngSRGB::PngSRGB() : FormatCodecExclusivePropertySetInterface(4), PngCustomProperty(3, true) {
    nameProperty(*this, kSrgbName);
    _flagB = true;
    _access = 2;
    // Four choices whose index is the sRGB rendering intent, 0 to 3.
    for (int32_t name : {11159, 11161, 11163, 11165}) {
        const PngVoidProperty choice(name);
        addMember(&choice);
    }
}

PngSRGB::PngSRGB(png_structp png, png_infop info) : PngSRGB() {
    int intent = 0;
    // An intent outside 0 to 3 leaves the first choice selected.
    if (png_get_sRGB(png, info, &intent) != 0 && intent >= 0 && intent < 4)
        setSelectedIndex(intent);
}

void PngSRGB::setSelectedIndex(int32_t index) {
    FormatCodecExclusivePropertySetInterface::setSelectedIndex(index);
    // Keeps _intent in step with the selection, since writeToPng reads _intent.
    _intent = index;
}

bool PngSRGB::writeToPng(png_structp png, png_infop info) const {
    const int intent = _intent;
    // libpng writes the sRGB chunk along with its matching gAMA and cHRM chunks.
    auto call = [&] { png_set_sRGB_gAMA_and_cHRM(png, info, intent); };
    pngRun(png, call);
    return true;
}

PngHistogram::PngHistogram() : PngCustomProperty(4, false) {
    nameProperty(*this, kHistogramName);
    _id = 0;
    _kind = kStructuredValue;
    _flagB = true;
    _access = 2;
    _marker = 1;
}

PngHistogram::PngHistogram(png_structp png, png_infop info) : PngHistogram() {
    // libpng keeps one frequency for each palette entry.
    png_uint_16p frequencies = nullptr;
    png_colorp palette = nullptr;
    int entries = 0;
    // Frequencies are taken only when both hIST and PLTE exist, one per palette entry, up to 256.
    if (png_get_hIST(png, info, &frequencies) != 0 && frequencies != nullptr &&
        png_get_PLTE(png, info, &palette, &entries) != 0 && entries > 0)
        _frequencies.assign(frequencies, frequencies + std::min(entries, 256));
}

PngHistogram::PngHistogram(const PngHistogram& other) : FormatCodecPropertyInterface(other), PngCustomProperty(other) {}

bool PngHistogram::writeToPng(png_structp png, png_infop info) const {
    png_colorp palette = nullptr;
    int entries = 0;
    // PLTE must already be set on info before this call, and there must be a frequency for every
    // palette entry; otherwise nothing is written.
    if (colorTypeOf(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_PLTE(png, info, &palette, &entries) == 0 ||
        entries <= 0 || static_cast<int32_t>(_frequencies.size()) < entries)
        return false;
    const png_uint_16* frequencies = _frequencies.data();
    auto call = [&] { png_set_hIST(png, info, frequencies); };
    pngRun(png, call);
    return true;
}

// Custom index 5; values run from 0 to 16, defaulting to 8 in the writer's list.
PngGraySignificantBits::PngGraySignificantBits() : FormatCodecIntProperty(0, 16, 8), PngCustomProperty(5, true) {
    nameProperty(*this, kGraySignificantBitsName);
    _flagB = true;
    _access = 2;
}

PngGraySignificantBits::PngGraySignificantBits(png_structp png, png_infop info) : PngGraySignificantBits() {
    // Read from a file, the value starts at 0 instead of 8, so it stays 0 when neither case below
    // applies.
    _default = 0;
    _value = 0;
    png_color_8p bits = nullptr;
    if (png_get_sBIT(png, info, &bits) != 0 && bits != nullptr)
        setValue(bits->gray);
    else if (png_get_bit_depth(png, info) < 8)
        setValue(png_get_bit_depth(png, info));
}

bool PngGraySignificantBits::writeToPng(png_structp png, png_infop info) const {
    // 2 and 4 report success without writing an sBIT chunk.
    if (_value == 2 || _value == 4)
        return true;
    png_color_8 bits{};
    bits.gray = static_cast<png_byte>(_value);
    auto call = [&] { png_set_sBIT(png, info, &bits); };
    pngRun(png, call);
    return true;
}

PngText::PngText(int32_t type)
    : FormatCodecStringProperty(AsciiStringBuffer(""), kWriteMaximum),
      PngCustomProperty(textCustomIndex(type), false),
      _type(type) {
    // The name comes from the custom index: type 0 (Title) goes to index 15.
    nameProperty(*this, pngCustomPropertyName(_customIndex));
    _access = 2;
}

PngText::PngText(int32_t type, const char* text, size_t length) : PngText(type) {
    // The length is capped so that adding one for the terminator stays within int32.
    const int32_t bytes = static_cast<int32_t>(std::min<size_t>(length, 0x7FFFFFFE)) + 1;
    std::vector<char> value(static_cast<size_t>(bytes), 0);
    if (text != nullptr)
        std::memcpy(value.data(), text, static_cast<size_t>(bytes - 1));
    setValue(StringBuffer(bytes, value.data(), StringBuffer::kAscii));
    // The maximum is set to the held size, terminator included.
    _maximumLength = bytes;
}

bool PngText::writeToPng(png_structp png, png_infop info) const {
    // Only an ASCII value with a known keyword can be written.
    if (_value.getEncoding() != StringBuffer::kAscii || pngTextKeyword(_type) == nullptr)
        return false;
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<char*>(pngTextKeyword(_type));
    text.text = const_cast<char*>(_value.getBytes() != nullptr ? _value.getBytes() : "");
    // The stored length counts the terminator, so one is taken off; an empty value gives 0.
    text.text_length = static_cast<size_t>(std::max(_value.getLength() - 1, 0));
    auto call = [&] { png_set_text(png, info, &text, 1); };
    pngRun(png, call);
    return true;
}

void collectPngProperties(png_structp png, png_infop info, FormatCodecPropertySetIterator& set) {
    const int32_t colorType = colorTypeOf(png, info);
    const auto has = [&](png_uint_32 chunk) { return png_get_valid(png, info, chunk) != 0; };
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA || has(PNG_INFO_tRNS)) {
        const PngTransparency transparency(png, info);
        set.addEntry(&transparency);
    }
    if (has(PNG_INFO_gAMA)) {
        const PngGamma gamma(png, info);
        set.addEntry(&gamma);
    }
    if (has(PNG_INFO_pHYs)) {
        const PngDensity density(png, info);
        double x = 0;
        double y = 0;
        density.getDensity(x, y);
        // A pHYs whose density came out zero on either axis is left out of the set.
        if (x > 0 && y > 0)
            set.addEntry(&density);
    }
    if (has(PNG_INFO_bKGD)) {
        const PngBackground background(png, info);
        set.addEntry(&background);
    }
    if (has(PNG_INFO_sRGB)) {
        const PngSRGB srgb(png, info);
        set.addEntry(&srgb);
    }
    if (has(PNG_INFO_sCAL)) {
        const PngScale scale(png, info);
        set.addEntry(&scale);
    }
    if (has(PNG_INFO_oFFs)) {
        const PngPageOffset offset(png, info);
        set.addEntry(&offset);
    }
    // Significant bits are offered only for gray images, with sBIT or with a depth under 8.
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) &&
        (has(PNG_INFO_sBIT) || png_get_bit_depth(png, info) < 8)) {
        const PngGraySignificantBits bits(png, info);
        set.addEntry(&bits);
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        // Compression 1 and above are international text (iTXt), which is skipped, as is any text
        // with no key.
        if (texts[i].compression >= 1 || texts[i].key == nullptr)
            continue;
        int32_t type = 0;
        // A keyword that matches none of the known ones leaves type 0, so it is read as a Title.
        for (int32_t t = 0; t < kPngTextTypes; ++t) {
            if (std::strcmp(texts[i].key, kTextKeywords[t]) == 0)
                type = t;
        }
        // A text whose bytes are null is given length 0.
        const PngText text(type, texts[i].text, texts[i].text != nullptr ? texts[i].text_length : 0);
        set.addEntry(&text);
    }
}

// The writer's choices, in this order: transparency, compression preset at level 6, gamma,
// density, scale, page offset, the ten texts, background, sRGB, and significant bits only for gray
// images. A histogram is never listed here.
void listPngWriteProperties(int32_t colorType, FormatCodecPropertySetIterator& set) {
    const PngTransparency transparency(colorType);
    const PngCompression compression(6);
    const PngGamma gamma;
    const PngDensity density;
    const PngScale scale;
    const PngPageOffset offset;
    for (const FormatCodecPropertyInterface* property :
         std::initializer_list<const FormatCodecPropertyInterface*>{&transparency, &compression, &gamma, &density,
                                                                    &scale, &offset})
        set.addEntry(property);
    for (int32_t type = 0; type < kPngTextTypes; ++type) {
        const PngText text(type);
        set.addEntry(&text);
    }
    const PngBackground background;
    const PngSRGB srgb;
    set.addEntry(&background);
    set.addEntry(&srgb);
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        const PngGraySignificantBits bits;
        set.addEntry(&bits);
    }
}

}  // namespace Imra
