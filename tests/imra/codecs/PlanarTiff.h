#pragma once

// RGB TIFFs whose samples lie in separate planes, for the tests and
// benchmarks, written through libtiff.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

// Sample S (red, green, blue) of pixel X, Y of the planar files: smooth
// ramps across and down, and a pattern of 64 levels.
inline uint8_t rgbPlaneSample(uint32_t x, uint32_t y, uint32_t s) {
    return static_cast<uint8_t>(s == 0 ? x / 32 : s == 1 ? y / 32 : (x ^ y) & 0x3F);
}

// The same ramps with grain, as in a photograph: some 5 bits of each sample
// vary from pixel to pixel, so that its coded planes keep a large part of
// their size.
inline uint8_t rgbPhotoSample(uint32_t x, uint32_t y, uint32_t s) {
    uint32_t grain = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (s * 0xC2B2AE3Du);
    grain ^= grain >> 15;
    grain *= 0x2C1B3C6Du;
    grain ^= grain >> 13;
    return static_cast<uint8_t>(rgbPlaneSample(x, y, s) + (grain & 0x1F));
}

// An 8-bit RGB TIFF of SIDE x SIDE pixels of rgbPlaneSample (or, PHOTO,
// rgbPhotoSample) in separate planes under COMPRESSION, in strips of ROWS
// rows (one strip a plane for 0), written to PATH; false when libtiff does
// not write it.
inline bool writeRgbPlanes(const std::string& path, uint32_t side, uint16_t compression, uint32_t rows,
                           bool photo = false) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w8");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows == 0 ? side : rows);
    std::vector<uint8_t> line(side);
    bool written = true;
    for (uint16_t s = 0; s < 3 && written; ++s)
        for (uint32_t y = 0; y < side && written; ++y) {
            for (uint32_t x = 0; x < side; ++x)
                line[x] = photo ? rgbPhotoSample(x, y, s) : rgbPlaneSample(x, y, s);
            written = TIFFWriteScanline(tiff, line.data(), y, s) == 1;
        }
    TIFFClose(tiff);
    return written;
}

}  // namespace codectest
