#pragma once

#include <cstdint>

namespace Imra {

// Value-type codes of a single pixel, as a data model reports them.
enum PixelValueType : int32_t {
    kRaw1BitValue = 0,   // raw pixels of a generic model, codes 0 to 4 by pixel type
    kRaw8BitValue = 1,
    kRaw16BitValue = 2,
    kRaw32BitValue = 3,
    kRaw64BitValue = 4,
    kBitonalValue = 5,   // 0 black, 1 white
    kGrayValue = 6,      // a gray level
    kPaletteValue = 7,   // an index
    kRgbaValue = 8,      // red in the low byte, then green, blue and alpha
};

// One pixel of any data model, passed by value. The pixel's bits sit in the
// low-order bytes of VALUE (an 8-bit pixel in byte 0). TAG travels with the
// value and means nothing to the library.
struct PixelValue {
    uint64_t value = 0;
    int32_t type = kRaw1BitValue;
    int32_t tag = 0;

    PixelValue() = default;
    explicit PixelValue(int32_t valueType) : type(valueType) {}
    PixelValue(int32_t valueType, uint64_t bits) : value(bits), type(valueType) {}

    // Zeroes the value in the width of its type; a type above 8 is left alone.
    void clear();

    uint8_t byte0() const { return static_cast<uint8_t>(value); }
    uint32_t low32() const { return static_cast<uint32_t>(value); }
    // Replaces byte 0, keeping the bytes above it.
    void setByte0(uint32_t byte) { value = (value & ~uint64_t{0xFF}) | (byte & 0xFF); }
};

// Bits of the value each type uses.
constexpr int32_t kPixelValueBits[] = {8, 8, 16, 32, 64, 8, 8, 8, 32};

inline void PixelValue::clear() {
    if (type < kRaw1BitValue || type > kRgbaValue)
        return;
    const int32_t bits = kPixelValueBits[type];
    value = bits == 64 ? 0 : value & ~((uint64_t{1} << bits) - 1);
}

}  // namespace Imra
