#include "imra/PixelType.h"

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

}  // namespace Imra
