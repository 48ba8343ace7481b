#pragma once

#include <cstdint>

namespace Imra {

// Pixel types 0 to 4 store 1, 8, 16, 32 and 64 bits per pixel.
constexpr int32_t kPixelTypeCount = 5;

// Bits per pixel of a pixel type; 0 for other values.
int32_t bitsPerPixel(int32_t pixelType);

// Bytes of a row of WIDTH pixels, rounded up to a multiple of 8; 0 for an
// unknown pixel type or a width below 1. Computed in 64 bits, so it never
// wraps.
int64_t bytesPerRow(int64_t width, int32_t pixelType);

// Tile side for the size codes 0 to 4 (64 to 1024 pixels); other codes
// leave WIDTH and HEIGHT unchanged.
void tileSideForCode(int32_t code, int32_t& width, int32_t& height);

// The integer part of 0.299 c0 + 0.587 c1 + 0.114 c2 + 0.5.
int32_t grayLevel(uint8_t c0, uint8_t c1, uint8_t c2);

// Bitonal rows at the codec interfaces set a bit for black, the core's
// bitonal model sets it for white: rows are inverted once, here, where they
// cross between the two. Inverts the first WIDTH pixels of each of COUNT
// rows of ROW_BYTES bytes starting at ROWS; the bits and bytes of a row past
// WIDTH are cleared.
void invertBitonalRows(uint8_t* rows, int32_t count, int64_t rowBytes, int32_t width);

}  // namespace Imra
