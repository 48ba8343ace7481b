#pragma once

// Helpers of the TIFF tests: small TIFF files written through libtiff with
// whatever tags a case needs, and a fixture holding a TIFF codec.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace tifftest {

using TagSetter = std::function<void(TIFF*)>;
using RowMaker = std::function<void(int32_t row, std::vector<uint8_t>& bytes)>;

// Writes one directory per TAGS entry (each HEIGHT x WIDTH, one strip unless
// the setter says otherwise) with rows from ROWS; answers whether libtiff
// took everything. MODE "w" or "wb" (big-endian) or "w8" (BigTIFF).
inline bool writeTiffDirectories(const std::string& path, int32_t height, int32_t width,
                                 const std::vector<TagSetter>& tags, const RowMaker& rows, const char* mode = "w") {
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    if (tiff == nullptr)
        return false;
    bool ok = true;
    for (const TagSetter& set : tags) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
        set(tiff);
        std::vector<uint8_t> row;
        if (TIFFIsTiled(tiff)) {
            std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)), 0);
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t)
                ok = TIFFWriteEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0 && ok;
        } else {
            for (int32_t y = 0; y < height; ++y) {
                rows(y, row);
                row.resize(static_cast<size_t>(TIFFScanlineSize(tiff)));
                ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1 && ok;
            }
        }
        ok = TIFFWriteDirectory(tiff) == 1 && ok;
    }
    TIFFClose(tiff);
    return ok;
}

inline bool writeTiff(const std::string& path, int32_t height, int32_t width, const TagSetter& tags,
                      const RowMaker& rows, const char* mode = "w") {
    return writeTiffDirectories(path, height, width, {tags}, rows, mode);
}

// A gray TIFF of one 32-bit floating-point sample a pixel, HEIGHT x WIDTH,
// each pixel VALUE(x, y). Written with libtiff: ImageMagick writes
// floating-point TIFF only with a predictor.
inline bool writeFloatGrayTiff(const std::string& path, int32_t height, int32_t width,
                               const std::function<float(int32_t x, int32_t y)>& value) {
    return writeTiff(path, height, width, [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    }, [&](int32_t y, std::vector<uint8_t>& row) {
        row.clear();
        for (int32_t x = 0; x < width; ++x) {
            const float v = value(x, y);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
            row.insert(row.end(), bytes, bytes + sizeof v);
        }
    });
}

// A little-endian TIFF of one strip image whose directory comes first, so
// that the file can be cut inside its data: WIDTH x HEIGHT samples of BITS,
// PHOTOMETRIC, COMPRESSION, the strips of ROWS_PER_STRIP rows as given.
inline std::vector<uint8_t> directoryFirstTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t photometric,
                                               uint16_t compression, uint32_t rowsPerStrip,
                                               const std::vector<std::vector<uint8_t>>& strips) {
    constexpr uint16_t kEntries = 9;
    const uint32_t tables = 8 + 2 + 12 * kEntries + 4;
    const uint32_t count = uint32_t(strips.size());
    // One strip's offset and count fit their entries; more are tables.
    const uint32_t data = tables + (count > 1 ? 8 * count : 0);
    std::vector<uint8_t> b(data, 0);
    b[0] = 'I', b[1] = 'I', b[2] = 42;
    Imra::putLe32(&b[4], 8);
    Imra::putLe16(&b[8], kEntries);
    std::vector<uint32_t> offsets;
    uint32_t at = data;
    for (const auto& strip : strips) {
        offsets.push_back(at);
        at += uint32_t(strip.size());
    }
    const auto entry = [&](int i, uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
        uint8_t* e = &b[10 + 12 * size_t(i)];
        Imra::putLe16(e, tag);
        Imra::putLe16(e + 2, type);
        Imra::putLe32(e + 4, n);
        if (type == 3 && n == 1)
            Imra::putLe16(e + 8, value);
        else
            Imra::putLe32(e + 8, value);
    };
    entry(0, 256, 4, 1, width);
    entry(1, 257, 4, 1, height);
    entry(2, 258, 3, 1, bits);
    entry(3, 259, 3, 1, compression);
    entry(4, 262, 3, 1, photometric);
    entry(5, 273, 4, count, count > 1 ? tables : offsets[0]);
    entry(6, 277, 3, 1, 1);
    entry(7, 278, 4, 1, rowsPerStrip);
    entry(8, 279, 4, count, count > 1 ? tables + 4 * count : uint32_t(strips[0].size()));
    for (uint32_t i = 0; count > 1 && i < count; ++i) {
        Imra::putLe32(&b[tables + 4 * i], offsets[i]);
        Imra::putLe32(&b[tables + 4 * (count + i)], uint32_t(strips[i].size()));
    }
    for (const auto& strip : strips)
        b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

// A scratch folder, a TIFF codec that reads LZW, and the reader last
// opened.
class TiffFixture : public ::testing::Test {
protected:
    std::unique_ptr<Imra::ReadImageFileFrameInterface> frameOf(const std::string& path, int32_t index = 0) {
        reader.reset(codec.openReadFile(imratest::fileSpec(path)));
        return std::unique_ptr<Imra::ReadImageFileFrameInterface>(reader ? reader->openFrame(index) : nullptr);
    }

    vextest::ScratchDir dir;
    Imra::TiffFormatCodec codec{1};
    std::unique_ptr<Imra::ReadImageFileInterface> reader;
};

}  // namespace tifftest
