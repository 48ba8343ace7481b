#pragma once

// Helpers of the TIFF tests: small TIFF files written through libtiff with
// whatever tags a case needs, and a fixture holding a TIFF codec.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A little-endian TIFF of one directory, written by hand: FIELDS (tag,
// type, values) in the order given, then DATA. A value of kAtData stands
// for the offset of DATA; arrays that do not fit an entry lie, in the
// fields' order, between the directory and the data.
constexpr uint32_t kAtData = 0xFFFFFFFF;
struct Field {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

inline std::vector<uint8_t> tiffFile(std::vector<Field> fields, const std::vector<uint8_t>& data) {
    const size_t count = fields.size();
    const size_t arrays = 8 + 2 + 12 * count + 4;
    size_t arrayBytes = 0;
    for (const Field& f : fields) {
        const size_t bytes = f.values.size() * (f.type == 3 ? 2 : 4);
        if (bytes > 4)
            arrayBytes += bytes;
    }
    const uint32_t dataAt = static_cast<uint32_t>(arrays + arrayBytes);
    std::vector<uint8_t> b(arrays, 0);
    b[0] = 'I';
    b[1] = 'I';
    b[2] = 42;
    Imra::putLe32(&b[4], 8);
    Imra::putLe16(&b[8], static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        Field& f = fields[i];
        for (uint32_t& v : f.values)
            if (v == kAtData)
                v = dataAt;
        uint8_t* entry = &b[10 + 12 * i];
        Imra::putLe16(entry, f.tag);
        Imra::putLe16(entry + 2, f.type);
        Imra::putLe32(entry + 4, static_cast<uint32_t>(f.values.size()));
        std::vector<uint8_t> packed;
        for (uint32_t v : f.values) {
            packed.push_back(static_cast<uint8_t>(v));
            packed.push_back(static_cast<uint8_t>(v >> 8));
            if (f.type == 4) {
                packed.push_back(static_cast<uint8_t>(v >> 16));
                packed.push_back(static_cast<uint8_t>(v >> 24));
            }
        }
        if (packed.size() <= 4) {
            std::memcpy(entry + 8, packed.data(), packed.size());
        } else {
            Imra::putLe32(entry + 8, static_cast<uint32_t>(b.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A TIFF whose directory comes before its data, so that the file can be
// cut inside it: FIELDS, with the offsets and byte counts of PARTS (strips,
// or tiles when TILED) added, then the parts one after another.
inline std::vector<uint8_t> partsAfterDirectoryTiff(std::vector<Field> fields,
                                                    const std::vector<std::vector<uint8_t>>& parts,
                                                    bool tiled = false) {
    std::vector<uint32_t> offsets, counts;
    std::vector<uint8_t> data;
    for (const auto& part : parts) {
        offsets.push_back(static_cast<uint32_t>(data.size()));
        counts.push_back(static_cast<uint32_t>(part.size()));
        data.insert(data.end(), part.begin(), part.end());
    }
    fields.push_back({static_cast<uint16_t>(tiled ? 324 : 273), 4, offsets});
    fields.push_back({static_cast<uint16_t>(tiled ? 325 : 279), 4, counts});
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    // The data's offset, after the directory and the arrays that do not fit
    // an entry.
    uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    for (const Field& f : fields) {
        const auto bytes = static_cast<uint32_t>(f.values.size() * (f.type == 3 ? 2 : 4));
        dataAt += bytes > 4 ? bytes : 0;
    }
    for (Field& f : fields)
        if (f.tag == (tiled ? 324 : 273))
            for (uint32_t& offset : f.values)
                offset += dataAt;
    return tiffFile(fields, data);
}

// A TIFF of one strip image whose directory comes first, so that the file
// can be cut inside its data: WIDTH x HEIGHT samples of BITS, PHOTOMETRIC,
// COMPRESSION, the strips of ROWS_PER_STRIP rows as given.
inline std::vector<uint8_t> directoryFirstTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t photometric,
                                               uint16_t compression, uint32_t rowsPerStrip,
                                               const std::vector<std::vector<uint8_t>>& strips) {
    return partsAfterDirectoryTiff({{256, 4, {width}},
                                    {257, 4, {height}},
                                    {258, 3, {bits}},
                                    {259, 3, {compression}},
                                    {262, 3, {photometric}},
                                    {277, 3, {1}},
                                    {278, 4, {rowsPerStrip}}},
                                   strips);
}

// Three planes of 278 x 374 RGB samples, uncompressed, one strip each
// (rows per strip beyond any height) whose byte count, 8,062, holds a few
// rows' worth where a plane needs 103,972 bytes: strips the file holds
// whole that are too short for their rows.
inline std::vector<uint8_t> shortPlanesTiff() {
    return tiffFile({{256, 4, {278}},
                     {257, 4, {374}},
                     {258, 3, {8, 8, 8}},
                     {259, 3, {COMPRESSION_NONE}},
                     {262, 3, {PHOTOMETRIC_RGB}},
                     {273, 4, {kAtData, kAtData, kAtData}},
                     {277, 3, {3}},
                     {278, 4, {0x7FFFFFFF}},
                     {279, 4, {8062, 8062, 8062}},
                     {284, 3, {PLANARCONFIG_SEPARATE}}},
                    std::vector<uint8_t>(8062, 0x40));
}

// Strips (or tiles, with TILE set) of one directory: WIDTH x HEIGHT pixels
// of SAMPLES samples of BITS, COMPRESSION and PHOTOMETRIC, all in one strip
// or tile of DATA whose byte count is given as DECLARED (each plane its own
// strip of the same data when PLANAR is 2).
inline std::vector<uint8_t> oneStripTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                                         uint16_t compression, uint16_t photometric, const std::vector<uint8_t>& data,
                                         uint32_t declared, uint32_t tile = 0, uint16_t planar = 1) {
    std::vector<Field> fields = {{256, 4, {width}},
                                 {257, 4, {height}},
                                 {258, 3, std::vector<uint32_t>(samples, bits)},
                                 {259, 3, {compression}},
                                 {262, 3, {photometric}}};
    if (tile == 0) {
        const uint32_t strips = planar == 2 ? samples : 1;
        fields.push_back({273, 4, std::vector<uint32_t>(strips, kAtData)});
        fields.push_back({277, 3, {samples}});
        fields.push_back({278, 4, {height}});
        fields.push_back({279, 4, std::vector<uint32_t>(strips, declared)});
        fields.push_back({284, 3, {planar}});
    } else {
        fields.push_back({277, 3, {samples}});
        fields.push_back({284, 3, {planar}});
        fields.push_back({322, 4, {tile}});
        fields.push_back({323, 4, {tile}});
        fields.push_back({324, 4, {kAtData}});
        fields.push_back({325, 4, {declared}});
    }
    return tiffFile(fields, data);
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
