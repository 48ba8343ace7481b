// Small files that declare frames at the pixel limit, read at the default
// limit in a separate program whose single allocations are capped (by the
// sanitizer's max_allocation_size_mb, or the program's own malloc when it
// is built without one): each is refused with words or read, and none
// makes a reader ask for more than 64 MB at once. FLIC and PICT headers of
// frames at the limit (the 628-byte picture draws one pixel) hold only what
// their data draws, and give every row within that cap; a picture's rows
// are unpacked only as they are drawn, after what it draws is judged. Small files that
// declare far more rows than they hold end their rows where they end.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecIdentification.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/FuzzFindings.h"
#include "tests/imra/codecs/PlanarTiff.h"
#include "tests/imra/codecs/RasterTestSupport.h"
#include "tests/imra/codecs/TiffTestSupport.h"
#include "tests/imra/codecs/TrailerFiles.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCapMegabytes = 64;
// Rows the reading program reads unless a case says.
constexpr int32_t kRowsRead = 64;

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A bitmap with a 40-byte header (and a gray palette of 2^BITS entries up to
// 8 bits), followed by PIXELS bytes of pixels.
Bytes bmpFile(int32_t width, int32_t height, int32_t bits, size_t pixels) {
    const size_t palette = bits <= 8 ? (size_t{1} << bits) * 4 : 0;
    const size_t offset = 54 + palette;
    Bytes b(offset + pixels, 0x5A);
    std::memset(b.data(), 0, offset);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(&b[2], static_cast<uint32_t>(b.size()));
    putLe32(&b[10], static_cast<uint32_t>(offset));
    putLe32(&b[14], 40);
    putLe32(&b[18], static_cast<uint32_t>(width));
    putLe32(&b[22], static_cast<uint32_t>(height));
    putLe16(&b[26], 1);
    putLe16(&b[28], static_cast<uint32_t>(bits));
    for (size_t i = 0; i < palette / 4; ++i)
        std::memset(&b[54 + 4 * i], static_cast<int>(i), 3);
    return b;
}

Bytes targaFile(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, const Bytes& data) {
    Bytes b(18, 0);
    b[2] = type;
    putLe16(&b[12], width);
    putLe16(&b[14], height);
    b[16] = depth;
    append(b, data);
    return b;
}

// One plane of 8 bits, version 5.
Bytes pcxFile(uint16_t width, uint16_t height, const Bytes& data) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    putLe16(&b[8], width - 1u);
    putLe16(&b[10], height - 1u);
    b[65] = 1;
    putLe16(&b[66], width);
    append(b, data);
    return b;
}

// An 8-bit RGB PNG whose image data is the start of a zlib stream.
Bytes pngFile(uint32_t width, uint32_t height, bool interlaced) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header(13, 0);
    putBe32(&header[0], width);
    putBe32(&header[4], height);
    header[8] = 8;
    header[9] = 2;
    header[12] = interlaced ? 1 : 0;
    append(b, rastertest::pngChunk("IHDR", header));
    append(b, rastertest::pngChunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x8C, 0x54}));
    return b;
}

// The first image of a GIF without colour tables, with DATA as its one
// block of LZW codes.
Bytes gifFile(uint16_t width, uint16_t height, bool interlaced, const Bytes& data) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    b.insert(b.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(height >> 8), 0, 0, 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                       static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                       static_cast<uint8_t>(interlaced ? 0x40 : 0), 8, static_cast<uint8_t>(data.size())});
    append(b, data);
    b.insert(b.end(), {0, 0x3B});
    return b;
}

// A CALS header of WIDTH x HEIGHT pixels, then DATA.
Bytes calsFile(int32_t width, int32_t height, const Bytes& data) {
    Bytes b(2048, ' ');
    const auto record = [&](int index, const std::string& text) {
        std::memcpy(&b[128 * static_cast<size_t>(index)], text.data(), text.size());
    };
    char size[64];
    std::snprintf(size, sizeof size, "rpelcnt: %06d, %06d", width, height);
    record(0, "srcdocid: NONE");
    record(6, "rtype: 1");
    record(7, "rorient: 000, 270");
    record(8, size);
    record(9, "rdensty: 0300");
    append(b, data);
    return b;
}

// An IG4 file of one strip of ROWS_PER_STRIP rows holding DATA.
Bytes ig4File(uint16_t width, uint16_t height, int32_t rowsPerStrip, const Bytes& data) {
    Bytes body = {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                  static_cast<uint8_t>(width)};
    append(body, data);
    const int64_t dataEnd = static_cast<int64_t>(body.size());
    Bytes table(1032, 0);
    putLe16(table.data(), 1);
    putLe16(table.data() + 2, static_cast<uint32_t>(rowsPerStrip));
    putLe32(table.data() + 8, 4);
    const int64_t tableAt = static_cast<int64_t>(body.size());
    append(body, table);
    append(body, trailerfile::trailer(5, {{1, 0, 0, dataEnd}, {3, 0, tableAt, 1032}}));
    return body;
}

// The run-length raster: its size, then the first row's count of runs.
Bytes rlcFile(uint16_t width, uint16_t height) {
    return {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width), 0, 1, 0, 0, 0, 9};
}

// A version 2 picture: the preamble, the frame of WIDTH x HEIGHT pixels and
// the header opcode, then OPCODES; with END, OpEndPic.
class PictBytes {
public:
    PictBytes(uint16_t width, uint16_t height) : b(512, 0) {
        u16(0);
        rect(0, 0, height, width);
        u16(0x0011);
        u16(0x02FF);
        u16(0x0C00);
        b.insert(b.end(), 24, 0);
    }
    void u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void rect(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
        u16(top);
        u16(left);
        u16(bottom);
        u16(right);
    }
    // A pixel map's fields after its row size, up to the colour table.
    void pixelMap(uint16_t width, uint16_t height, uint16_t pixelSize, uint16_t components, uint16_t packType) {
        rect(0, 0, height, width);
        u16(0);
        u16(packType);
        u32(0);
        u32(0x480000);
        u32(0x480000);
        u16(pixelSize <= 8 ? 0 : 16);
        u16(pixelSize);
        u16(components);
        u16(pixelSize <= 8 ? pixelSize : 8);
        u32(0);
        u32(0);
        u32(0);
    }
    Bytes end() {
        u16(0x00FF);
        return b;
    }

    Bytes b;
};

// A DirectBitsRect of one 32-bit pixel at the top left, unpacked (row size
// below 8), its last byte LAST.
void directPixel(PictBytes& p, uint8_t last) {
    p.u16(0x009A);
    p.u32(0xFF);
    p.u16(0x8000 | 4);
    p.pixelMap(1, 1, 32, 3, 0);
    p.rect(0, 0, 1, 1);
    p.rect(0, 0, 1, 1);
    p.u16(0);
    p.b.insert(p.b.end(), {0, 0x10, 0x20, last});
}

// A frame of WIDTH x HEIGHT pixels into which one direct pixel is drawn.
Bytes pictFile(uint16_t width, uint16_t height) {
    PictBytes p(width, height);
    directPixel(p, 0x30);
    return p.end();
}

// One PackBitsRect of 8-bit pixels whose bounds are COLUMNS x ROWS, drawn
// into the top FRAME_ROWS rows of a frame COLUMNS wide; the first STORED
// rows follow as packed rows of no data (every pixel 0), and the file ends
// there unless STORED is ROWS.
Bytes pictIndexedRows(uint16_t columns, uint16_t rows, uint16_t frameRows, uint16_t stored) {
    PictBytes p(columns, frameRows);
    p.u16(0x0098);
    p.u16(0x8000 | columns);
    p.pixelMap(columns, rows, 8, 1, 0);
    p.u32(0);
    p.u16(0);
    p.u16(0);  // one colour
    p.b.insert(p.b.end(), 8, 0);
    p.rect(0, 0, frameRows, columns);
    p.rect(0, 0, frameRows, columns);
    p.u16(0);
    p.b.insert(p.b.end(), size_t{stored} * 2, 0);
    return stored == rows ? p.end() : p.b;
}

// A 1 x 1 frame into which COUNT DirectBitsRects draw one pixel each.
Bytes pictManyOperations(int32_t count) {
    PictBytes p(1, 1);
    for (int32_t i = 0; i < count; ++i) directPixel(p, static_cast<uint8_t>(i));
    return p.end();
}

// One DirectBitsRect of SIDE x SIDE 32-bit pixels covering its frame, its
// rows whole: runs of 128 bytes of 0x11.
Bytes pictDirectSquare(uint16_t side) {
    PictBytes p(side, side);
    p.u16(0x009A);
    p.u32(0xFF);
    p.u16(0x8000 | (4 * side));
    p.pixelMap(side, side, 32, 3, 4);
    p.rect(0, 0, side, side);
    p.rect(0, 0, side, side);
    p.u16(0);
    Bytes row;
    for (int32_t left = 4 * side; left > 0; left -= 128)
        row.insert(row.end(), {static_cast<uint8_t>(257 - std::min(left, 128)), 0x11});
    for (int32_t y = 0; y < side; ++y) {
        p.u16(static_cast<uint32_t>(row.size()));
        p.b.insert(p.b.end(), row.begin(), row.end());
    }
    return p.end();
}

// One uncompressed bitonal strip of 60,000 x 2,000,000,000 pixels without
// byte counts or rows per strip, its data at byte 122: one row and a part.
// libtiff takes it for strips of 71,582 rows, 536,865,000 bytes each.
Bytes tallBitonalTiff() {
    return tifftest::tiffFile({{256, 4, {60000}},
                               {257, 4, {2000000000}},
                               {258, 3, {1}},
                               {259, 3, {1}},
                               {262, 3, {0}},
                               {273, 4, {tifftest::kAtData}},
                               {277, 3, {1}},
                               {284, 3, {1}},
                               {296, 3, {2}}},
                              Bytes(7660, 0x5A));
}

struct Case {
    const char* name;
    const char* codec;
    Bytes bytes;
    // What the reading program prints: the whole line, or its start when
    // the line ends in "...".
    std::string answer;
    int32_t rows = kRowsRead;
};

// The answer of the reading program for FILE, its allocations capped, after
// at most ROWS rows.
// With ALIVE the program also tells the most heap bytes alive at once.
vextest::CommandResult readCapped(const std::string& codec, const std::string& file, int32_t megabytes,
                                  int32_t rows = kRowsRead, bool alive = false) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(inherited != nullptr ? inherited : "") +
                                (inherited != nullptr && *inherited != 0 ? ":" : "") +
                                "max_allocation_size_mb=" + std::to_string(megabytes) +
                                ":allocator_may_return_null=0";
    std::vector<std::string> argv = {"/usr/bin/env", "ASAN_OPTIONS=" + options, IMRA_CODEC_READ_TOOL, codec, file,
                                     std::to_string(megabytes), std::to_string(rows)};
    if (alive)
        argv.push_back("alive");
    return vextest::run(argv);
}

bool answers(const std::string& line, const std::string& expected) {
    const size_t dots = expected.size() >= 3 ? expected.size() - 3 : std::string::npos;
    if (dots != std::string::npos && expected.compare(dots, 3, "...") == 0)
        return line.compare(0, dots, expected, 0, dots) == 0;
    return line == expected;
}

TEST(AllocationCapTest, SmallFilesAtThePixelLimitAskForNoHugeBuffers) {
    const uint32_t limit = 1u << 28;
    const Bytes lzw(20, 0x55);
    const Bytes packBits = [] {
        Bytes runs;
        for (int i = 0; i < 150; ++i)
            runs.insert(runs.end(), {0x81, 0x11});  // 128 bytes of 0x11 each
        return runs;
    }();
    const std::vector<Case> cases = {
        // Three bitmaps whose rows once asked for up to 1 GB each.
        {"BMP 24-bit, 2^28 x 1, 118 bytes", "bmp", bmpFile(1 << 28, 1, 24, 64),
         "refused: BMP file of 118 bytes ends inside its pixels: 1 row of 805306368 bytes from byte 54"},
        {"BMP 8-bit, 2^28 x 1, 1142 bytes", "bmp", bmpFile(1 << 28, 1, 8, 64),
         "refused: BMP file of 1142 bytes ends inside its pixels: 1 row of 268435456 bytes from byte 1078"},
        {"BMP 32-bit, 2^27 x 2, 118 bytes", "bmp", bmpFile(1 << 27, 2, 32, 64),
         "refused: BMP file of 118 bytes ends inside its pixels: 2 rows of 536870912 bytes from byte 54"},
        {"Targa plain", "targa", targaFile(2, 24, 65535, 4096, Bytes(30, 1)),
         "refused: Targa file of 48 bytes ends inside its pixels: 4096 rows of 196605 bytes from byte 18"},
        {"Targa run-length", "targa", targaFile(10, 24, 65535, 4096, {0xFF, 1, 2, 3}),
         "refused: Targa file of 22 bytes is too short for its frame of 65535 x 4096 pixels: 4 bytes of "
         "run-length data from byte 18 decode to at most 512 bytes, fewer than the 262140 bytes of its first row"},
        {"PCX", "pcx", pcxFile(65535, 4096, {0xFF, 7, 0xFF, 7}),
         "refused: PCX file of 132 bytes is too short for its frame of 65535 x 4096 pixels: 4 bytes of run-length "
         "data from byte 128 decode to at most 126 bytes, fewer than the 65535 bytes of its first row"},
        // libtiff reads an uncompressed strip as strips of a row.
        {"TIFF uncompressed gray", "tiff", tifftest::oneStripTiff(1 << 25, 8, 8, 1, 1, 1, Bytes(40, 9), limit),
         "refused: TIFF file ends inside the data for row 0"},
        // Its rows are read from the bytes the file holds, not from its
        // whole byte count padded with zeros.
        {"TIFF uncompressed bitonal, 60000 x 2000000000", "tiff", tallBitonalTiff(),
         "read 64 of 2000000000 rows: TIFF file ends inside the data for rows 0 to 71581"},
        {"TIFF LZW RGB", "tiff", tifftest::oneStripTiff(1 << 25, 8, 8, 3, 5, 2, lzw, 20),
         "refused: TIFF file of 160 bytes is too short for its frame of 33554432 x 8 pixels: 20 bytes of LZW data "
         "for rows 0 to 7 decode to at most 54620 bytes, fewer than the 100663296 bytes of its first row"},
        {"TIFF PackBits gray, one strip", "tiff", tifftest::oneStripTiff(1 << 14, 1 << 14, 8, 1, 32773, 1, packBits, 300),
         "read 64 of 16384 rows: TIFF data for rows 0 to 16383 ends before its rows: its 300 bytes of PackBits data "
         "decode to fewer than the 268435456 bytes its rows need"},
        // The same runs over rows a byte shorter, so that they cross rows:
        // the strip is decoded whole, only as far as its bytes can fill it.
        {"TIFF PackBits gray, one strip, runs crossing rows", "tiff",
         tifftest::oneStripTiff((1 << 14) - 1, 1 << 14, 8, 1, 32773, 1, packBits, 300),
         "read 64 of 16384 rows: TIFF data for rows 0 to 16383 ends before its rows: its 300 bytes of PackBits data "
         "decode to fewer than the 268419072 bytes its rows need"},
        {"TIFF Deflate RGB, one strip", "tiff", tifftest::oneStripTiff(1 << 14, 1 << 14, 8, 3, 8, 2, Bytes(60, 0x55), 60),
         "read 64 of 16384 rows..."},
        {"TIFF Group 4, one strip", "tiff", tifftest::oneStripTiff(1 << 14, 1 << 14, 1, 1, 4, 0, Bytes(10, 0xFF), 10),
         "read 64 of 16384 rows..."},
        {"TIFF LZW gray, one tile", "tiff", tifftest::oneStripTiff(1 << 14, 1 << 14, 8, 1, 5, 1, lzw, 20, 1 << 14),
         "read 64 of 16384 rows: TIFF data for the tile at column 0, row 0 ends before its rows: its 20 bytes of LZW "
         "data decode to fewer than the 268435456 bytes its rows need"},
        {"TIFF LZW RGB planes", "tiff", tifftest::oneStripTiff(1 << 14, 1 << 12, 8, 3, 5, 2, lzw, 20, 0, 2),
         "read 64 of 4096 rows..."},
        // A coding libtiff has no decoder for is refused before any buffer.
        {"TIFF compression 32772, bitonal 520000 x 4000, one strip", "tiff",
         tifftest::oneStripTiff(520000, 4000, 1, 1, 32772, 0, Bytes(200, 0x55), 200),
         "no rows: TIFF compression 32772 is not read: there is no decoder for it"},
        // Each plane's LERC strip (144 MB) is decoded whole and held while
        // the others are, each in its decoder's buffer, a third larger: the
        // three are counted together.
        {"TIFF LERC RGB planes of one strip, 12000 x 12000", "tiff",
         tifftest::oneStripTiff(12000, 12000, 8, 3, 34887, 2, Bytes(200, 0x55), 200, 0, 2),
         "refused: TIFF frame of 12000 x 12000 pixels: one strip of each of its 3 planes read holds 576000300 "
         "bytes, beyond the limit of 268435456 bytes"},
        // A strip of 243 MB, within the limit, that its decoder holds in
        // 324 MB.
        {"TIFF LERC RGB, one strip, 9000 x 9000", "tiff",
         tifftest::oneStripTiff(9000, 9000, 8, 3, 34887, 2, Bytes(200, 0x55), 200),
         "refused: TIFF frame of 9000 x 9000 pixels: one strip holds 324000100 bytes, beyond the limit of "
         "268435456 bytes"},
        {"PNG", "png", pngFile(1000000, 268, false),
         "refused: PNG file of 56 bytes is too short for its frame of 1000000 x 268 pixels: 15 bytes of deflate "
         "data from byte 41 decode to at most 15480 bytes, fewer than the 3000001 bytes of its first row"},
        {"PNG interlaced", "png", pngFile(1000000, 268, true),
         "refused: PNG file of 56 bytes is too short for its frame of 1000000 x 268 pixels: 15 bytes of deflate "
         "data from byte 41 decode to at most 15480 bytes, fewer than the 804000503 bytes of the interlaced image"},
        {"PNG interlaced, from a stream", "png-stream", pngFile(1000000, 268, true), "raised: Corrupt image file"},
        {"GIF interlaced", "gif", gifFile(65535, 4096, true, Bytes(200, 0x55)),
         "refused: GIF file of 227 bytes is too short for its frame of 65535 x 4096 pixels: 203 bytes of LZW data "
         "from byte 24 decode to at most 554393 bytes, fewer than the 268431360 bytes of the interlaced image"},
        {"GIF", "gif", gifFile(65535, 4096, false, Bytes(200, 0x55)), "read 64 of 4096 rows..."},
        {"CALS", "cals", calsFile(1 << 20, 256, Bytes(8, 0xFF)), "read 64 of 256 rows..."},
        {"IG4 at the limit", "ig4", ig4File(65535, 4096, 4096, Bytes(8, 0xFF)), "read 64 of 4096 rows..."},
        {"IG4 beyond the limit, one strip of 256 MB", "ig4", ig4File(65535, 32767, 32767, Bytes(8, 0xFF)),
         "read 64 of 32767 rows..."},
        {"RLC", "rlc", rlcFile(65535, 4096), "read 64 of 4096 rows..."},
        {"FLIC", "flic", codectest::flicBlackFrame(65535, 4096), "read 4096 of 4096 rows", 4096},
        {"FLIC without a frame", "flic", codectest::flicHeader(65535, 4096),
         "read 64 of 4096 rows: FLIC file holds no frame: it ends before the header of its first frame"},
        {"PICT", "pict", pictFile(6689, 6688), "read 6688 of 6688 rows", 6688},
        {"PICT at the pixel limit", "pict", pictFile(16384, 16384), "read 16384 of 16384 rows", 16384},
        // Rows of 266 MB unpacked, the file cut after ten of them: refused
        // before any is unpacked.
        {"PICT cut inside rows of 8130 x 32767", "pict", pictIndexedRows(8130, 32767, 32767, 10),
         "no rows: PICT file of 654 bytes ends inside its picture's data"},
        // All 32767 rows of 8000 bytes stored, one of them drawn.
        {"PICT of 8000 x 32767 stored rows, one drawn", "pict", pictIndexedRows(8000, 32767, 1, 32767),
         "read 1 of 1 rows"},
        // 3.3 MB of operations of one pixel each, collected a block each.
        {"PICT of 45000 operations", "pict", pictManyOperations(45000), "read 1 of 1 rows"},
        // Its drawn box is refused before a row is unpacked.
        {"PICT box of 7000 x 7000", "pict", pictDirectSquare(7000),
         "refused: PICT frame of 7000 x 7000 pixels: its drawn box of 7000 x 7000 pixels holds 294000000 bytes, "
         "beyond the limit of 268435456 bytes"},
    };
    vextest::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("small");
        vextest::writeFile(path, c.bytes.data(), c.bytes.size());
        const vextest::CommandResult result = readCapped(c.codec, path, kCapMegabytes, c.rows);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        if (result.exitCode != 0)
            continue;
        const std::string line = result.output.substr(0, result.output.find('\n'));
        EXPECT_TRUE(answers(line, c.answer)) << line;
    }
}

// A picture of many operations of one pixel each holds, while it is read,
// no more than three times its file's bytes and its frame: an operation
// keeps its rectangles, mode and the offsets of its rows and colour table
// in the file's bytes, which the picture holds until it is drawn.
TEST(AllocationCapTest, APictureOfManyOperationsHoldsLittleForEach) {
    vextest::ScratchDir dir;
    for (const int32_t count : {45000, 1000}) {
        SCOPED_TRACE(count);
        const Bytes bytes = pictManyOperations(count);
        const std::string path = dir.file("operations.pct");
        vextest::writeFile(path, bytes.data(), bytes.size());
        const vextest::CommandResult result = readCapped("pict", path, kCapMegabytes, 1, true);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        ASSERT_EQ(result.output.substr(0, result.output.find('\n')), "read 1 of 1 rows");
        const std::string words = "alive at most ";
        const size_t at = result.output.find(words);
        ASSERT_NE(at, std::string::npos) << result.output;
        const int64_t alive = std::stoll(result.output.substr(at + words.size()));
        // The frame: one pixel, in drawing planes and a delivered row.
        EXPECT_LE(alive, 3 * static_cast<int64_t>(bytes.size()) + 6 + 4) << bytes.size() << " bytes";
        EXPECT_GE(alive, static_cast<int64_t>(bytes.size())) << "the file's bytes are held until drawn";
    }
}

// Rows of FILE's first frame through CODEC's iterator until it says to
// stop; answers how many it delivered and why it stopped.
struct Delivered {
    int32_t rows = -1;  // -1: no iterator
    int32_t declared = 0;
    std::string failure;
};

Delivered readUntilStopped(ImageFormatCodec& codec, const std::string& path) {
    Delivered delivered;
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows)
        return delivered;
    delivered.declared = rows->getNumRows();
    DataBuffer row(rows->getRowBytes());
    rows->start();
    delivered.rows = 0;
    while (delivered.rows < delivered.declared) {
        rows->getRow(row);
        ++delivered.rows;
        if (!rows->next())
            break;
    }
    rows->finish();
    delivered.failure = codectest::readFailureOf(*rows);
    return delivered;
}

// Files that declare far more rows than they hold: each iterator delivers
// the rows the file holds and the one it ends in, then stops and says
// where the file ended, so that reading costs the file's bytes, not its
// declared rows. (A BMP stored bottom up lacks its top rows, not its
// last: it gives them all, as BmpCodecTest shows.)
TEST(AllocationCapTest, RowsEndWhereTheFileEnds) {
    const Bytes twoRows = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        std::unique_ptr<ImageFormatCodec> codec;
        Bytes bytes;
        int32_t declared;
        int32_t delivered;
        const char* failure;
    };
    Case cases[] = {
        {"BMP stored top down, 2 of 1000000 rows", std::make_unique<BmpFormatCodec>(), bmpFile(4, -1000000, 8, 8),
         1000000, 3, "BMP file ends before the pixels of row 2 of 1000000"},
        {"Targa, 2 of 65535 rows", std::make_unique<TargaFormatCodec>(), targaFile(3, 8, 4, 65535, twoRows), 65535, 3,
         "Targa file ends before the pixels of row 2 of 65535"},
        {"Targa run-length, 2 of 65535 rows", std::make_unique<TargaFormatCodec>(),
         targaFile(11, 8, 4, 65535, {0x87, 9}), 65535, 3, "Targa file ends before the pixels of row 2 of 65535"},
        {"PCX, 2 of 65535 rows", std::make_unique<PcxFormatCodec>(), pcxFile(4, 65535, twoRows), 65535, 3,
         "PCX file ends before the pixels of row 2 of 65535"},
        // libtiff reads a strip of 2048 of these rows at once, and the
        // file ends inside the first: the two rows it holds whole.
        {"TIFF uncompressed strip, 2 of 1000000 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(4, 1000000, 8, 1, 1, 1, twoRows, 4000000), 1000000, 3,
         "TIFF file ends inside the data for rows 0 to 2047"},
        {"TIFF uncompressed bitonal strip, 1 of 2000000000 rows", std::make_unique<TiffFormatCodec>(2),
         tallBitonalTiff(), 2000000000, 2, "TIFF file ends inside the data for rows 0 to 71581"},
        // Its byte count runs past the end of the file: libtiff decodes
        // none of it.
        {"TIFF PackBits strip, 2 of 1000000 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(4, 1000000, 8, 1, 32773, 1, {0xF9, 7}, 4000000), 1000000, 1,
         "TIFF file ends inside the data for rows 0 to 999999"},
        // One strip, whole inside the file, decodes to a few rows: they
        // and the first it lacks.
        {"TIFF PackBits, 138 bytes, 8 of 2^28 rows", std::make_unique<TiffFormatCodec>(2),
         vextest::readFile(vextest::dataPath("tiff/packbits-1x268435456.tif")), 268435456, 9,
         "TIFF data for rows 0 to 268435455 ends before its rows: its 16 bytes of PackBits data decode to fewer "
         "than the 268435456 bytes its rows need"},
        // One run over rows 0 to 7: the strip is decoded whole.
        {"TIFF PackBits, one run crossing 8 of 2^28 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(1, 268435456, 8, 1, 32773, 1, {0xF9, 7}, 2), 268435456, 9,
         "TIFF data for rows 0 to 268435455 ends before its rows: its 2 bytes of PackBits data decode to fewer "
         "than the 268435456 bytes its rows need"},
        {"TIFF LZW, 124 bytes, 11 of 2^28 rows", std::make_unique<TiffFormatCodec>(2),
         vextest::readFile(vextest::dataPath("tiff/lzw-1x268435456.tif")), 268435456, 12,
         "TIFF data for rows 0 to 268435455 ends before its rows: its 14 bytes of LZW data decode to fewer than "
         "the 268435456 bytes its rows need"},
        {"TIFF Deflate, 124 bytes, 9 of 2^28 rows", std::make_unique<TiffFormatCodec>(2),
         vextest::readFile(vextest::dataPath("tiff/deflate-1x268435456.tif")), 268435456, 10,
         "TIFF data for rows 0 to 268435455 ends before its rows: its 14 bytes of Deflate data decode to fewer "
         "than the 268435456 bytes its rows need"},
        {"TIFF Group 4, 123 bytes, 8 of 2^28 rows", std::make_unique<TiffFormatCodec>(2),
         vextest::readFile(vextest::dataPath("tiff/g4-1x268435456.tif")), 268435456, 9, "TIFF..."},
        // Three planes, each a strip of the same Deflate data (2 rows)
        // whose byte count runs past the end of the file: as a strip of
        // all the samples, none of it.
        {"TIFF RGB planes, Deflate, 2 of 1000000 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(4, 1000000, 8, 3, 8, 2,
                                {0x78, 0x9C, 0x63, 0x67, 0x87, 0x00, 0x00, 0x01, 0x04, 0x00, 0x39}, 4000000, 0, 2),
         1000000, 1, "TIFF file ends inside the data for rows 0 to 999999 of plane 0"},
        {"TIFF Group 4 strip, 8 of 1000000 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(64, 1000000, 1, 1, 4, 0, {0xFF}, 4000000), 1000000, 9, "TIFF..."},
        // One white row of run-length codes; the zeros read past the end of
        // the file code no row.
        {"TIFF CCITT run-length strip, 1 of 1000000 rows", std::make_unique<TiffFormatCodec>(2),
         tifftest::oneStripTiff(64, 1000000, 1, 1, 2, 0, {0xD9, 0xA8}, 4000000), 1000000, 2,
         "TIFF file ends inside the data for rows 0 to 999999"},
        {"CALS, 8 of 60000 rows", std::make_unique<CalsFormatCodec>(), calsFile(64, 60000, {0xFF}), 60000, 9,
         "CALS image data ends before row 8 of 60000 is decoded"},
        // Row 0 holds one run; the file ends before the count of row 1.
        {"RLC, 1 of 60000 rows", std::make_unique<RlcFormatCodec>(), rlcFile(10, 60000), 60000, 1,
         "RLC file ends inside row 0 of 60000"},
    };
    vextest::ScratchDir dir;
    codectest::DiagnosticCapture quiet;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut");
        ::unlink(path.c_str());
        vextest::writeFile(path, c.bytes.data(), c.bytes.size());
        const Delivered got = readUntilStopped(*c.codec, path);
        EXPECT_EQ(got.declared, c.declared);
        EXPECT_EQ(got.rows, c.delivered);
        EXPECT_TRUE(answers(got.failure, c.failure)) << got.failure;
    }
}

// A Group 4 strip of 520,000 x 4,000 pixels (260,000,000 bytes decoded) in
// a file of 368 bytes, as the TIFF fuzz target found it, and one of the
// same shape whose data its decoder rejects at the first row: libtiff
// decodes such a strip a row at a time, and so it is read, into one row's
// buffer. The rows before the first its decoder cannot finish are given,
// that row is left out and ends the rows, and the words are those of a
// strip that decodes short. So are blank strips of that shape coded by
// tiffcp in Zstandard (8 KB) and LZMA (38 KB), whose every row is given.
// Every row read by the reading program, each allocation capped at 16 MB,
// holds a few megabytes alive at once (the decoder's state and one row),
// never the strip.
TEST(AllocationCapTest, AWideStripOfAFewBytesIsReadARowAtATime) {
    const std::string words = " bytes of CCITT Group 4 data decode to fewer than the 260000000 bytes its rows need";
    const std::string seeds = std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/imra_tiff_read_fuzz/";
    const struct {
        const char* name;
        Bytes bytes;
        int32_t delivered;
        std::string failure;
    } cases[] = {
        {"Group 4, 2,000 rows coded", fuzzfindings::wideGroup4StripTiff(), 2001,
         "TIFF data for rows 0 to 3999 ends before its rows: its 258" + words},
        {"Group 4, rejected at row 0", fuzzfindings::wideGroup4StripRejectedTiff(), 1,
         "TIFF data for rows 0 to 3999 ends before its rows: its 246" + words},
        {"Zstandard", vextest::readFile(seeds + "wide-one-strip-zstd.tif"), 4000, ""},
        {"LZMA", vextest::readFile(seeds + "wide-one-strip-lzma.tif"), 4000, ""},
    };
    constexpr int32_t kRows = 4000;
    constexpr int64_t kMostAlive = int64_t{16} << 20;
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("wide.tif");
        vextest::writeFile(path, c.bytes.data(), c.bytes.size());
        {
            codectest::DiagnosticCapture quiet;
            TiffFormatCodec codec(2);
            const Delivered got = readUntilStopped(codec, path);
            EXPECT_EQ(got.declared, kRows);
            EXPECT_EQ(got.rows, c.delivered);
            EXPECT_EQ(got.failure, c.failure);
        }
        const vextest::CommandResult result = readCapped("tiff", path, 16, kRows, true);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output.substr(0, result.output.find('\n')),
                  "read 4000 of 4000 rows" + (c.failure.empty() ? std::string() : ": " + c.failure));
        const std::string alive = "alive at most ";
        const size_t at = result.output.find(alive);
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LE(std::stoll(result.output.substr(at + alive.size())), kMostAlive);
    }
}

// An RGB TIFF of 5,000 x 5,000 pixels whose samples lie in separate
// planes, one strip a plane (a strip put together as RGBA would hold 100 MB,
// its planes 75 MB more), uncompressed, PackBits, LZW and Deflate: its
// planes are read a row at a time, each through a handle of its own on the
// file, so that every row is read by the reading program with each
// allocation capped at 64 MB, holding alive at once no more than 2 MB
// beside the coded strips libtiff holds while it decodes them (twice over,
// as it grows its buffer for each while reading it).
TEST(AllocationCapTest, PlanesOfOneStripEachAreReadARowAtATime) {
    constexpr uint32_t kSide = 5000;
    constexpr int64_t kMostAliveBeside = int64_t{2} << 20;
    vextest::ScratchDir dir;
    for (const uint16_t compression :
         {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        const std::string path = dir.file("planes.tif");
        ::unlink(path.c_str());
        ASSERT_TRUE(codectest::writeRgbPlanes(path, kSide, compression, 0));
        struct stat file {};
        ASSERT_EQ(::stat(path.c_str(), &file), 0);
        const int64_t coded = compression == COMPRESSION_NONE ? 0 : int64_t{file.st_size};

        const vextest::CommandResult result = readCapped("tiff", path, kCapMegabytes, kSide, true);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "read 5000 of 5000 rows");
        const std::string alive = "alive at most ";
        const size_t at = result.output.find(alive);
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LE(std::stoll(result.output.substr(at + alive.size())), 2 * coded + kMostAliveBeside);
    }
}

// An RGB TIFF of 3,000 x 3,000 pixels in separate planes of one LERC strip
// each (9 MB a plane decoded): its planes are read a row at a time, each
// through a handle of its own whose decoder decodes its plane's strip whole
// at its first row, so every row is read holding the three decoded strips
// at once, as the limit counts them: what a read of the same samples in
// one contiguous LERC strip of 27 MB holds (libtiff's copy of it, and the
// decoder's own work beside), and little more (the rows, the coded strips).
TEST(AllocationCapTest, LercPlanesOfOneStripHoldWhatOneStripOfTheirBytesHolds) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kSide = 3000;
    constexpr int64_t kStrips = int64_t{3} * kSide * kSide;
    constexpr int64_t kMostAliveBeside = int64_t{2} << 20;
    vextest::ScratchDir dir;
    const std::string planes = dir.file("planes.tif"), plain = dir.file("plain.tif"),
                      contiguous = dir.file("contiguous.tif");
    // Coded by tiffcp, whose coder's buffers this program then never holds.
    ASSERT_TRUE(codectest::writeRgbPlanes(plain, kSide, COMPRESSION_NONE, 0));
    ASSERT_EQ(vextest::run({"tiffcp", "-c", "lerc", "-r", "3000", plain, planes}).exitCode, 0);
    ASSERT_EQ(vextest::run({"tiffcp", "-p", "contig", "-c", "lerc", "-r", "3000", plain, contiguous}).exitCode, 0);
    int64_t most[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const vextest::CommandResult result = readCapped("tiff", i == 0 ? planes : contiguous, kCapMegabytes, kSide, true);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "read 3000 of 3000 rows");
        const std::string alive = "alive at most ";
        const size_t at = result.output.find(alive);
        ASSERT_NE(at, std::string::npos) << result.output;
        most[i] = std::stoll(result.output.substr(at + alive.size()));
    }
    EXPECT_GE(most[0], kStrips);
    EXPECT_LE(most[0], most[1] + kMostAliveBeside);
}

// The words of a refusal at reading are those identification gives the
// same file.
TEST(AllocationCapTest, BmpRefusalsUseIdentificationsWords) {
    vextest::ScratchDir dir;
    for (const Bytes& bytes : {bmpFile(1 << 28, 1, 24, 64), bmpFile(1 << 27, 2, 32, 64)}) {
        const std::string path = dir.file("cut.bmp");
        vextest::writeFile(path, bytes.data(), bytes.size());
        CodecFile file;
        ASSERT_TRUE(file.openRead(path));
        std::string reason;
        EXPECT_EQ(identifyBmpFile(file, 0, &reason), kIdentifyTruncated);
        const vextest::CommandResult result = readCapped("bmp", path, kCapMegabytes);
        EXPECT_EQ(result.output, "refused: " + reason + "\n");
    }
}

}  // namespace
