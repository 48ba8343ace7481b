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
