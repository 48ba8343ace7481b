/*
 * Looks up bit depths and tile sides in fixed tables, derives padded row sizes and a weighted gray
 * level, and inverts bitonal rows in place.
 */
#include "imra/PixelType.h"

#include <algorithm>
#include <cstring>

namespace Imra {

namespace {

constexpr int32_t kBits[kPixelTypeCount] = {1, 8, 16, 32, 64};
constexpr int32_t kTileSides[] = {64, 128, 256, 512, 1024};

}  // namespace

int32_t bitsPerPixel(int32_t pixelType) {
    return pixelType >= 0 && pixelType < kPixelTypeCount ? kBits[pixelType] : 0;
}

int64_t bytesPerRow(int64_t width, int32_t pixelType) {
    const int32_t bits = bitsPerPixel(pixelType);
    if (bits == 0 || width <= 0)
        return 0;
    const int64_t bytes = (width * bits + 7) / 8;
    // Bytes are rounded up twice, first to whole bytes and then to a multiple of 8. For example,
    // 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes, which pads to 8.
    return (bytes + 7) / 8 * 8;
}

void tileSideForCode(int32_t code, int32_t& width, int32_t& height) {
    if (code < 0 || code >= static_cast<int32_t>(sizeof kTileSides / sizeof kTileSides[0]))
        return;
    width = kTileSides[code];
    height = kTileSides[code];
}

int32_t grayLevel(uint8_t c0, uint8_t c1, uint8_t c2) {
    return static_cast<int32_t>(0.299 * c0 + 0.587 * c1 + 0.114 * c2 + 0.5);
}

void invertBitonalRows(uint8_t* rows, int32_t count, int64_t rowBytes, int32_t width) {
    if (rows == nullptr || count <= 0 || rowBytes <= 0)
        return;
    const int64_t pixels = std::max(width, 0);
    const int64_t used = std::min((pixels + 7) / 8, rowBytes);
    // The mask applies only when the row holds the whole last byte and the width leaves part of
    // that byte. For width 10, pixels % 8 is 2 and 0xFF00 >> 2 keeps 0xC0 in the byte, so only the
    // two high bits survive and pixels run from the top bit down.
    const bool partial = pixels % 8 != 0 && used == (pixels + 7) / 8;
    for (int32_t r = 0; r < count; ++r) {
        uint8_t* row = rows + r * rowBytes;
        for (int64_t i = 0; i < used; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
        if (partial)
            row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (pixels % 8));
        // This clears the padding bytes past the used ones. When used equals rowBytes the count is
        // 0.
        std::memset(row + used, 0, static_cast<size_t>(rowBytes - used));
    }
}

}  // namespace Imra
