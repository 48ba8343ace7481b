#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "imra/codecs/BmpCodec.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/FuzzFindings.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

// A bitmap file with a 40-byte header (or a core header when CORE, or a
// version 4 or 5 header of HEADER_SIZE bytes holding the masks), palette
// entries given as R, G, B, and rows given top row first (stored bottom
// first unless TOP_DOWN).
struct BmpSpec {
    int32_t width = 3;
    int32_t height = 2;
    int32_t bits = 8;
    uint32_t compression = 0;
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint32_t> masks;
    std::vector<std::vector<uint8_t>> rows;  // stored bytes of each row, unpadded
    bool core = false;
    bool topDown = false;
    uint32_t colorsUsed = 0;
    int32_t resolution = 0;
    uint32_t headerSize = 0;
};

std::vector<uint8_t> bmpBytes(const BmpSpec& s) {
    const uint32_t headerSize = s.headerSize != 0 ? s.headerSize : s.core ? 12 : 40;
    const bool masksInHeader = headerSize > 40;
    const size_t entry = s.core ? 3 : 4;
    const size_t rowSize = (size_t(s.bits) * s.width + 31) / 32 * 4;
    const size_t offset = 14 + headerSize + s.palette.size() / 3 * entry + (masksInHeader ? 0 : 4 * s.masks.size());
    std::vector<uint8_t> b(offset + rowSize * s.rows.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(&b[2], static_cast<uint32_t>(b.size()));
    putLe32(&b[10], static_cast<uint32_t>(offset));
    putLe32(&b[14], headerSize);
    if (s.core) {
        putLe16(&b[18], s.width);
        putLe16(&b[20], s.height);
        putLe16(&b[22], 1);
        putLe16(&b[24], s.bits);
    } else {
        putLe32(&b[18], s.width);
        putLe32(&b[22], s.topDown ? -s.height : s.height);
        putLe16(&b[26], 1);
        putLe16(&b[28], s.bits);
        putLe32(&b[30], s.compression);
        putLe32(&b[38], s.resolution);
        putLe32(&b[42], s.resolution);
        putLe32(&b[46], s.colorsUsed);
    }
    size_t at = 14 + headerSize;
    size_t maskAt = masksInHeader ? 14 + 40 : at;
    for (uint32_t mask : s.masks) {
        putLe32(&b[maskAt], mask);
        maskAt += 4;
    }
    if (!masksInHeader)
        at = maskAt;
    for (size_t i = 0; i < s.palette.size(); i += 3, at += entry) {
        b[at] = s.palette[i + 2];
        b[at + 1] = s.palette[i + 1];
        b[at + 2] = s.palette[i];
    }
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const size_t slot = s.topDown ? r : s.rows.size() - 1 - r;
        std::memcpy(&b[offset + slot * rowSize], s.rows[r].data(), std::min(rowSize, s.rows[r].size()));
    }
    return b;
}

std::vector<uint8_t> grayRamp(int32_t entries, int32_t step = 1) {
    std::vector<uint8_t> palette;
    for (int32_t i = 0; i < entries; ++i)
        palette.insert(palette.end(), 3, static_cast<uint8_t>(i * step));
    return palette;
}

class BmpCodecTest : public rastertool::CodecFileTest<BmpFormatCodec> {
protected:
    RgbImage decode(const std::string& path) { return rastertool::codecDecode(codec, path); }
};

// Files the outside tools write decode to what netpbm's reader makes of them.
TEST_F(BmpCodecTest, ToolFilesDecodeAsBmptopnmReadsThem) {
    ASSERT_TRUE(vextest::requireTool("ppmtobmp"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    struct Case {
        const char* name;
        int32_t colors;
        bool gray;
        std::vector<std::string> command;  // source image is IN, output OUT
    };
    const std::vector<Case> cases = {
        {"ppm-bpp1", 2, false, {"ppmtobmp", "-bpp", "1"}},
        {"ppm-bpp4", 16, false, {"ppmtobmp", "-bpp", "4"}},
        {"ppm-bpp8", 200, false, {"ppmtobmp", "-bpp", "8"}},
        {"ppm-bpp24", 256, false, {"ppmtobmp", "-bpp", "24"}},
        {"ppm-gray8", 256, true, {"ppmtobmp", "-bpp", "8"}},
        {"ppm-os2-bpp1", 2, false, {"ppmtobmp", "-os2", "-bpp", "1"}},
        {"ppm-os2-bpp4", 16, false, {"ppmtobmp", "-os2", "-bpp", "4"}},
        {"ppm-os2-bpp8", 100, false, {"ppmtobmp", "-os2", "-bpp", "8"}},
        {"ppm-os2-bpp24", 256, false, {"ppmtobmp", "-os2", "-bpp", "24"}},
        {"magick-bmp", 256, false, {"convert", "IN", "BMP:OUT"}},
        {"magick-bmp3", 256, false, {"convert", "IN", "BMP3:OUT"}},
        {"magick-rgb565", 256, false, {"convert", "IN", "-define", "bmp:subtype=RGB565", "BMP:OUT"}},
        {"magick-bmp3-palette", 12, false, {"convert", "IN", "-type", "Palette", "BMP3:OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage source = rastertool::patternImage(7, 13, c.colors, c.gray);
        const std::string in = put(std::string(c.name) + ".ppm", {});
        vextest::writeFile(in, rastertool::ppmOf(source));
        const std::string out = dir.file(std::string(c.name) + ".bmp");
        std::vector<std::string> argv;
        for (const std::string& a : c.command)
            argv.push_back(a == "IN" ? in : a == "BMP:OUT" ? "BMP:" + out : a == "BMP3:OUT" ? "BMP3:" + out : a);
        if (c.command[0] == "ppmtobmp") {
            argv.push_back(in);
            vextest::writeFile(out, rastertool::runTool(argv));
        } else {
            rastertool::runTool(argv);
        }
        const RgbImage ours = decode(out);
        EXPECT_EQ(ours, rastertool::toolDecode("bmptopnm", out));
        if (c.command[0] == "ppmtobmp" || c.colors <= 16) {
            EXPECT_EQ(ours, source);
        }
    }
}

TEST_F(BmpCodecTest, TopDownReadsAsItsBottomUpTwin) {
    BmpSpec spec;
    spec.bits = 24;
    spec.width = 3;
    spec.height = 3;
    spec.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}, {19, 20, 21, 22, 23, 24, 25, 26, 27}};
    const RgbImage bottomUp = decode(put("up.bmp", bmpBytes(spec)));
    spec.topDown = true;
    const std::string down = put("down.bmp", bmpBytes(spec));
    EXPECT_EQ(decode(down), bottomUp);
    EXPECT_EQ(bottomUp.at(0, 0)[0], 3);
    EXPECT_EQ(decode(down), rastertool::toolDecode("bmptopnm", down));
}

// A 1-bit file is bitonal when its palette is black and white in either
// order (set bits delivered black); two other colours, or one, make a
// palette image of one index a byte.
TEST_F(BmpCodecTest, OneBitPalettesGiveBitonalOrPaletteFrames) {
    struct Case {
        const char* name;
        std::vector<uint8_t> palette;
        uint32_t colorsUsed;
        int32_t kind;
        std::vector<uint8_t> delivered;
    };
    const std::vector<Case> cases = {
        {"white, black", {255, 255, 255, 0, 0, 0}, 0, kBitonalKind, {0xA5, 0xC0}},
        {"black, white", {0, 0, 0, 255, 255, 255}, 0, kBitonalKind, {0x5A, 0x00}},
        {"blue, lime", {0, 0, 255, 0, 255, 0}, 0, kPaletteKind, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {"red, black", {255, 0, 0, 0, 0, 0}, 0, kPaletteKind, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {"one blue entry", {0, 0, 255}, 1, kPaletteKind, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.bits = 1;
        spec.width = 10;
        spec.height = 1;
        spec.palette = c.palette;
        spec.colorsUsed = c.colorsUsed;
        spec.rows = {{0xA5, 0xC0}};
        auto frame = frameOf(put("one.bmp", bmpBytes(spec)));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getDataModelKind(), c.kind);
        EXPECT_EQ(frame->getBitsPerPixel(), 1);
        if (c.kind == kPaletteKind) {
            EXPECT_EQ(frame->getPixelType(), kPixel8Bit);
            EXPECT_EQ(rastertool::paletteOf(*frame), c.palette);
        }
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        DataBuffer row(rows->getRowBytes());
        rows->start();
        rows->getRow(row);
        EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + c.delivered.size()), c.delivered);
        ::unlink(dir.file("one.bmp").c_str());
    }
}

// An OS/2 2.x header of 16 bytes is an information header whose missing
// fields are 0: 4-byte palette entries, all 2^bits of them.
TEST_F(BmpCodecTest, ShortOs2HeaderReadsAsAnInformationHeader) {
    std::vector<uint8_t> bytes = {
        'B', 'M', 102, 0, 0, 0,  // type, file size
        0, 0, 0, 0,              // reserved
        94, 0, 0, 0,             // pixels at 14 + 16 + 16 x 4
        16, 0, 0, 0,             // header size
        3, 0, 0, 0,              // width
        2, 0, 0, 0,              // height
        1, 0,                    // planes
        4, 0,                    // bits per pixel
    };
    std::vector<uint8_t> palette;
    for (uint8_t i = 0; i < 16; ++i) {
        const uint8_t rgb[3] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 3)};
        bytes.insert(bytes.end(), {rgb[2], rgb[1], rgb[0], 0});
        palette.insert(palette.end(), rgb, rgb + 3);
    }
    // Bottom row 0, 7, 8, then top row 1, 2, 15, each padded to 4 bytes.
    bytes.insert(bytes.end(), {0x07, 0x80, 0, 0, 0x12, 0xF0, 0, 0});
    ASSERT_EQ(bytes.size(), 102u);
    const std::string path = put("os2.bmp", bytes);
    EXPECT_EQ(codec.identify(imratest::fileSpec(path), nullptr), kIdentifyReadable);
    auto frame = frameOf(path);
    ASSERT_TRUE(frame);
    int32_t height = 0, width = 0;
    frame->getSize(height, width);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(frame->getDataModelKind(), kPaletteKind);
    EXPECT_EQ(rastertool::paletteOf(*frame), palette);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    DataBuffer row(rows->getRowBytes());
    rows->start();
    rows->getRow(row);
    EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 3), (std::vector<uint8_t>{1, 2, 15}));
    rows->next();
    rows->getRow(row);
    EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 3), (std::vector<uint8_t>{0, 7, 8}));
}

TEST_F(BmpCodecTest, PaletteAndGrayFrames) {
    struct Case {
        const char* name;
        int32_t bits;
        std::vector<uint8_t> palette;
        int32_t kind;
        std::vector<uint8_t> row;
        std::vector<uint8_t> delivered;
    };
    std::vector<uint8_t> offRamp = grayRamp(256);
    offRamp[3 * 200] = 1;
    const std::vector<Case> cases = {
        {"8-bit identity ramp", 8, grayRamp(256), kGrayKind, {0, 7, 255}, {0, 7, 255}},
        {"8-bit entry off the ramp", 8, offRamp, kPaletteKind, {0, 7, 255}, {0, 7, 255}},
        {"4-bit identity, odd width", 4, grayRamp(16), kGrayKind, {0x12, 0xF0}, {17, 34, 255}},
        {"4-bit 17 x i ramp", 4, grayRamp(16, 17), kGrayKind, {0x12, 0xF0}, {17, 34, 255}},
        {"4-bit palette", 4, grayRamp(16, 3), kPaletteKind, {0x12, 0xF0}, {1, 2, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.bits = c.bits;
        spec.height = 1;
        spec.palette = c.palette;
        spec.rows = {c.row};
        auto frame = frameOf(put("p.bmp", bmpBytes(spec)));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getDataModelKind(), c.kind);
        EXPECT_EQ(frame->getPixelType(), kPixel8Bit);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        DataBuffer row(rows->getRowBytes());
        rows->start();
        rows->getRow(row);
        EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 3), c.delivered);
        ::unlink(dir.file("p.bmp").c_str());
    }
}

TEST_F(BmpCodecTest, SixteenAndThirtyTwoBitPixels) {
    struct Case {
        const char* name;
        int32_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> row;
        std::vector<uint8_t> rgba;
        uint32_t headerSize = 0;
        int32_t bitsPerPixel = 24;
    };
    const std::vector<Case> cases = {
        // 0x7C00 | 0x0010 | 0x0001: red full, green 16/31, blue 1/31.
        {"5-5-5 without masks", 16, 0, {}, {0x01, 0x7E}, {255, 131, 8, 255}},
        // 0xF800 | 0x0400 | 0x001F: red full, green 32/63, blue full.
        {"5-6-5 masks", 16, 3, {0xF800, 0x07E0, 0x001F}, {0x1F, 0xFC}, {255, 129, 255, 255}},
        {"32-bit alpha byte dropped", 32, 0, {}, {1, 2, 3, 99}, {3, 2, 1, 255}},
        // Masks after a 40-byte header: an alpha byte without a mask is
        // dropped; 10-bit channels are widened.
        {"32-bit masks after the header", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, {1, 2, 3, 99}, {3, 2, 1, 255}},
        {"32-bit masks of another order", 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, {1, 2, 3, 99}, {1, 2, 3, 255}},
        {"32-bit 10-bit channels", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0xFF, 0x03, 0xF0, 0x3F},
         {255, 0, 255, 255}},
        // Version 4 and 5 headers hold the masks, and an alpha mask gives
        // alpha.
        {"version 5, alpha mask", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {1, 2, 3, 99},
         {3, 2, 1, 99}, 124, 32},
        {"version 4, no alpha mask", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {1, 2, 3, 99}, {3, 2, 1, 255},
         108, 24},
        {"version 5, 5-6-5", 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {0x1F, 0xFC}, {255, 129, 255, 255}, 124, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.bits = c.bits;
        spec.width = 1;
        spec.height = 1;
        spec.compression = c.compression;
        spec.masks = c.masks;
        spec.headerSize = c.headerSize;
        spec.rows = {c.row};
        const std::string path = put("p.bmp", bmpBytes(spec));
        EXPECT_EQ(codec.identify(imratest::fileSpec(path), nullptr), kIdentifyReadable);
        auto frame = frameOf(path);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame->getDataModelKind(), kRgbKind);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        DataBuffer row(rows->getRowBytes());
        rows->start();
        rows->getRow(row);
        EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 4), c.rgba);
        ::unlink(dir.file("p.bmp").c_str());
    }
}

TEST_F(BmpCodecTest, RegionsMatchTheWholeImage) {
    const RgbImage source = rastertool::patternImage(9, 21, 16);
    const std::string in = dir.file("s.ppm"), out = dir.file("s.bmp");
    vextest::writeFile(in, rastertool::ppmOf(source));
    for (const char* bits : {"1", "4", "8", "24"}) {
        SCOPED_TRACE(bits);
        const RgbImage image = std::string(bits) == "1" ? rastertool::patternImage(9, 21, 2) : source;
        vextest::writeFile(in, rastertool::ppmOf(image));
        vextest::writeFile(out, rastertool::runTool({"ppmtobmp", "-bpp", bits, in}));
        auto frame = frameOf(out);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->supportsAccess(kAccessRegion));
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
        ASSERT_NE(region, nullptr);
        region->setRegionStart(2, 3);
        region->setRegionEnd(6, 40);  // clamped to the last column
        const RgbImage part = rastertool::iterate(*frame, *rows);
        ASSERT_EQ(part.height, 5);
        ASSERT_EQ(part.width, 18);
        for (int32_t y = 0; y < part.height; ++y)
            for (int32_t x = 0; x < part.width; ++x)
                ASSERT_EQ(0, std::memcmp(part.at(y, x), image.at(y + 2, x + 3), 3)) << y << "," << x;
        // A region whose end lies before its start delivers no bytes.
        region->setRegionStart(4, 10);
        region->setRegionEnd(6, 2);
        EXPECT_LE(rows->getRowBytes(), 0);
        DataBuffer row(1);
        rows->start();
        rows->getRow(row);
        rows->next();
        rows->finish();
        ::unlink(out.c_str());
    }
}

// The rows a row iterator of FRAME delivers for the rectangle from (TOP,
// LEFT) to (BOTTOM, RIGHT), each as its bytes, up to the last it gives; and
// whether it tells a read failure.
struct DeliveredRows {
    std::vector<std::vector<uint8_t>> rows;
    bool failed = false;
};

DeliveredRows deliveredRows(ReadImageFileFrameInterface& frame, int32_t top, int32_t left, int32_t bottom,
                            int32_t right) {
    DeliveredRows out;
    std::unique_ptr<RowIteratorInterface> rows(frame.createRowIterator());
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    if (region == nullptr)
        return out;
    region->setRegionStart(top, left);
    region->setRegionEnd(bottom, right);
    DataBuffer row(rows->getRowBytes());
    rows->start();
    for (int32_t y = 0; y < rows->getNumRows(); ++y) {
        std::memset(row.getData(), 0xA5, static_cast<size_t>(row.getSize()));
        rows->getRow(row);
        out.rows.emplace_back(row.getData(), row.getData() + row.getSize());
        if (!rows->next())
            break;
    }
    rows->finish();
    out.failed = !codectest::readFailureOf(*rows).empty();
    return out;
}

// Columns LEFT .. RIGHT of a delivered row of pixels of BITS bits (packed
// bits, first in the most significant one, for 1).
std::vector<uint8_t> columnsOf(const std::vector<uint8_t>& row, int32_t bits, int32_t left, int32_t right) {
    if (bits >= 8)
        return std::vector<uint8_t>(row.begin() + left * bits / 8, row.begin() + (right + 1) * bits / 8);
    std::vector<uint8_t> out(static_cast<size_t>((right - left + 1 + 7) / 8), 0);
    for (int32_t x = left; x <= right; ++x)
        if (row[size_t(x >> 3)] & (0x80 >> (x & 7)))
            out[size_t((x - left) >> 3)] |= static_cast<uint8_t>(0x80 >> ((x - left) & 7));
    return out;
}

// Wide and tall bitmaps of every bit count the codec reads, stored bottom
// up and top down, whole and cut short: every region delivers the rows
// and columns a read of the whole frame delivers there, its rows end where
// the whole frame's do, and it fails where they fail. The regions are a
// tile's columns and rows at a time, columns that start and end inside a
// byte, and the last columns and rows of the frame.
TEST_F(BmpCodecTest, RegionsDeliverWhatTheWholeFrameDeliversThere) {
    struct Depth {
        const char* name;
        int32_t bits;
        uint32_t compression;
        std::vector<uint8_t> palette;
        std::vector<uint32_t> masks;
        int32_t delivered;  // bits of a delivered pixel
    };
    std::vector<uint8_t> twoColours = {10, 20, 30, 200, 100, 50};
    std::vector<uint8_t> colours;
    for (int32_t i = 0; i < 256; ++i)
        colours.insert(colours.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5)});
    const std::vector<Depth> depths = {
        {"1-bit bitonal", 1, 0, {255, 255, 255, 0, 0, 0}, {}, 1},
        {"1-bit inverted bitonal", 1, 0, {0, 0, 0, 255, 255, 255}, {}, 1},
        {"1-bit palette", 1, 0, twoColours, {}, 8},
        {"4-bit palette", 4, 0, std::vector<uint8_t>(colours.begin(), colours.begin() + 48), {}, 8},
        {"4-bit gray", 4, 0, grayRamp(16, 17), {}, 8},
        {"8-bit", 8, 0, colours, {}, 8},
        {"16-bit 5-5-5", 16, 0, {}, {}, 32},
        {"16-bit 5-6-5 masks", 16, 3, {}, {0xF800, 0x07E0, 0x001F}, 32},
        {"24-bit", 24, 0, {}, {}, 32},
        {"32-bit", 32, 0, {}, {}, 32},
        {"32-bit masks", 32, 3, {}, {0x3FF00000, 0x000FFC00, 0x000003FF}, 32},
    };
    struct Shape {
        const char* name;
        int32_t width, height;
        // Regions: top, left, bottom, right.
        std::vector<std::array<int32_t, 4>> regions;
    };
    const std::vector<Shape> shapes = {
        {"wide", 700, 6, {{0, 0, 5, 63}, {0, 64, 5, 127}, {1, 3, 4, 130}, {0, 637, 5, 699}, {2, 5, 2, 5}}},
        {"tall", 6, 700, {{0, 0, 63, 5}, {64, 0, 127, 5}, {130, 1, 400, 4}, {637, 0, 699, 5}, {699, 3, 699, 3}}},
    };
    uint32_t seed = 83;
    for (const Depth& depth : depths) {
        for (const Shape& shape : shapes) {
            BmpSpec spec;
            spec.width = shape.width;
            spec.height = shape.height;
            spec.bits = depth.bits;
            spec.compression = depth.compression;
            spec.palette = depth.palette;
            spec.masks = depth.masks;
            const size_t rowBytes = (size_t(depth.bits) * size_t(shape.width) + 7) / 8;
            for (int32_t y = 0; y < shape.height; ++y) {
                std::vector<uint8_t> row(rowBytes);
                for (uint8_t& b : row)
                    b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
                spec.rows.push_back(row);
            }
            for (const bool topDown : {false, true}) {
                spec.topDown = topDown;
                const std::vector<uint8_t> whole = bmpBytes(spec);
                // The whole file; one that ends inside its pixels, two
                // fifths of the way in; one holding a single row and a
                // half.
                const size_t pixels = le32(&whole[10]);
                const size_t rowSize = (whole.size() - pixels) / size_t(shape.height);
                for (const size_t keep : {whole.size(), pixels + (whole.size() - pixels) * 2 / 5 + 1,
                                          pixels + rowSize + rowSize / 2}) {
                    SCOPED_TRACE(std::string(depth.name) + ", " + shape.name + (topDown ? ", top down" : "") +
                                 ", " + std::to_string(keep) + " bytes");
                    auto frame = frameOf(put("r.bmp", std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep))));
                    ASSERT_TRUE(frame);
                    const DeliveredRows all =
                        deliveredRows(*frame, 0, 0, shape.height - 1, shape.width - 1);
                    ASSERT_FALSE(all.rows.empty());
                    EXPECT_EQ(all.failed, keep != whole.size());
                    for (const auto& [top, left, bottom, right] : shape.regions) {
                        SCOPED_TRACE(std::to_string(top) + "," + std::to_string(left) + " to " +
                                     std::to_string(bottom) + "," + std::to_string(right));
                        const DeliveredRows part = deliveredRows(*frame, top, left, bottom, right);
                        const int32_t last = std::min<int32_t>(bottom, int32_t(all.rows.size()) - 1);
                        ASSERT_EQ(int32_t(part.rows.size()), std::max(last - top + 1, 1));
                        if (last < top)
                            continue;  // past where the rows end
                        for (int32_t y = top; y <= last; ++y)
                            ASSERT_EQ(part.rows[size_t(y - top)],
                                      columnsOf(all.rows[size_t(y)], depth.delivered, left, right))
                                << "row " << y;
                        // A region fails when a row it delivers is cut.
                        const size_t farthest = size_t(topDown ? bottom : shape.height - 1 - top);
                        const bool holdsItsRows = farthest * rowSize + rowBytes <= keep - pixels;
                        EXPECT_EQ(part.failed, !holdsItsRows);
                    }
                }
            }
        }
    }
    ::unlink(dir.file("r.bmp").c_str());
}

TEST_F(BmpCodecTest, DensityAndProperties) {
    BmpSpec spec;
    spec.bits = 24;
    spec.resolution = 2835;
    spec.rows = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    auto frame = frameOf(put("d.bmp", bmpBytes(spec)));
    ASSERT_TRUE(frame);
    std::unique_ptr<FormatCodecPropertyInterface> byId(frame->getPropertyById(kDensityProperty));
    auto* density = dynamic_cast<BmpDensityProperty*>(byId.get());
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    EXPECT_DOUBLE_EQ(x, 28.35);
    EXPECT_DOUBLE_EQ(y, 28.35);
    EXPECT_EQ(density->getDensityCode(), 3);
    EXPECT_FALSE(density->setUnit(FormatCodecDensity::kPerInch));
    std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getPropertyByName(density->getName()));
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);

    spec.resolution = 0;
    auto plain = frameOf(put("n.bmp", bmpBytes(spec)));
    EXPECT_EQ(plain->getPropertyById(kDensityProperty), nullptr);
}

// Damaged files never crash or over-allocate: they give no frame, a frame
// of size 0 or without rows, or rows the iterator tells were not read (a
// frame beyond the pixel limit: none at all).
TEST_F(BmpCodecTest, DamagedFiles) {
    BmpSpec good;
    good.bits = 8;
    good.palette = grayRamp(256);
    good.rows = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<uint8_t> whole = bmpBytes(good);
    const auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = whole;
        putLe32(&b[at], value);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t height;  // -1: no frame
        bool rows;
        const char* failure;  // what the iterator tells
    };
    const std::vector<Case> cases = {
        {"header cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 30), 0, false, ""},
        {"header size 5", patched(14, 5), 0, false, ""},
        {"bit count 0", patched(28, 0), 0, false, ""},
        {"huge width", patched(18, 0x7FFFFFFF), 2, true,
         "BMP frame of 2147483647 x 2 pixels is beyond the limit of 268435456 pixels"},
        {"most negative height", patched(22, 0x80000000u), 0, false, ""},
        {"huge colours used", patched(46, 0xFFFFFFFFu), 2, true, ""},
        {"run-length compression", patched(30, 1), 2, false, ""},
        // A file that cannot hold one row is refused in identification's
        // words; one that holds the bottom row reads up to the cut.
        {"pixels cut inside the bottom row", std::vector<uint8_t>(whole.begin(), whole.end() - 6), 2, true,
         "BMP file of 1080 bytes ends inside its pixels: 2 rows of 4 bytes from byte 1078"},
        {"pixels cut inside the top row", std::vector<uint8_t>(whole.begin(), whole.end() - 2), 2, true,
         "BMP file ends before the pixels of row 0 of 2"},
        {"pixel offset past the end", patched(10, 0xFFFFFF00u), 2, true,
         "BMP file of 1086 bytes ends before its pixels, which start at byte 4294967040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = frameOf(put("bad.bmp", c.bytes));
        ASSERT_TRUE(frame);
        int32_t height = -1, width = -1;
        frame->getSize(height, width);
        EXPECT_EQ(height, c.height);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(rows != nullptr, c.rows);
        if (rows) {
            rastertool::iterate(*frame, *rows);
            EXPECT_EQ(codectest::readFailureOf(*rows), c.failure);
        }
        EXPECT_LE(frame->getPaletteSize(), 256);
        ::unlink(dir.file("bad.bmp").c_str());
    }
    std::unique_ptr<ReadImageFileInterface> missing(codec.openReadFile(imratest::fileSpec(dir.file("missing.bmp"))));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->getNumFrames(), 0);
    EXPECT_EQ(missing->openFrame(0), nullptr);
}

// A file stored bottom up and cut short holds its bottom rows: its iterator
// gives every row, those the file lacks read as stored zeros (palette
// index 0), the one the cut falls in up to the cut, and the rows it holds
// as stored. netpbm's reader judges the pixels, on the whole file with the
// bytes past the cut zeroed; the failure names the row where the file
// ends, the one that reader stops at on the cut file.
TEST_F(BmpCodecTest, ACutFileStoredBottomUpGivesEveryRow) {
    ASSERT_TRUE(vextest::requireTool("bmptopnm"));
    const auto pattern = [](int32_t rows, int32_t bytes) {
        const std::vector<uint8_t> row(static_cast<size_t>(bytes));
        std::vector<std::vector<uint8_t>> out(static_cast<size_t>(rows), row);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < bytes; ++x)
                out[size_t(y)][size_t(x)] = static_cast<uint8_t>((x + 5 * y) % 251 + 1);
        return out;
    };
    // 256 colours, entry 0 black.
    std::vector<uint8_t> colours;
    for (int32_t i = 0; i < 256; ++i)
        colours.insert(colours.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)});
    BmpSpec shortfile;  // the size of the well-known cut sample
    shortfile.width = 127;
    shortfile.height = 64;
    shortfile.palette = colours;
    shortfile.rows = pattern(64, 127);
    BmpSpec rgb;
    rgb.width = 5;
    rgb.height = 10;
    rgb.bits = 24;
    rgb.rows = pattern(10, 15);
    BmpSpec bitonal;
    bitonal.width = 20;
    bitonal.height = 40;
    bitonal.bits = 1;
    bitonal.palette = {0, 0, 0, 255, 255, 255};
    bitonal.rows = pattern(40, 3);
    struct Case {
        const char* name;
        const BmpSpec* spec;
        size_t keep;  // bytes of pixels the cut file holds
        int32_t lastMissing;
    };
    const Case cases[] = {
        {"8-bit, 13 of 64 rows", &shortfile, 13 * 128, 50},
        {"24-bit, 3 of 10 rows and 7 bytes of the next", &rgb, 3 * 16 + 7, 6},
        {"bitonal, 2 of 40 rows", &bitonal, 2 * 4, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> whole = bmpBytes(*c.spec);
        const size_t end = le32(&whole[10]) + c.keep;
        const std::string cut = put("cut.bmp", std::vector<uint8_t>(whole.begin(), whole.begin() + long(end)));
        std::vector<uint8_t> zeroed = whole;
        std::fill(zeroed.begin() + long(end), zeroed.end(), 0);
        const RgbImage expected = rastertool::toolDecode("bmptopnm", put("zeroed.bmp", zeroed));
        const std::string where = "row " + std::to_string(c.lastMissing) + " of BMP raster";
        EXPECT_NE(vextest::run({"bmptopnm", cut}).errors.find(where), std::string::npos);

        auto frame = frameOf(cut);
        ASSERT_TRUE(frame);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_TRUE(rows);
        EXPECT_EQ(rastertool::iterate(*frame, *rows), expected);
        EXPECT_EQ(codectest::readFailureOf(*rows), "BMP file ends before the pixels of row " +
                                                       std::to_string(c.lastMissing) + " of " +
                                                       std::to_string(c.spec->height));
    }
    // A region names the lowest row it delivers that the file lacks, and
    // one of the rows held alone tells no failure.
    const std::string cut = put("cut.bmp", [&] {
        std::vector<uint8_t> b = bmpBytes(shortfile);
        b.resize(le32(&b[10]) + 13 * 128);
        return b;
    }());
    auto frame = frameOf(cut);
    for (const auto& [first, last, failure] : {std::tuple<int32_t, int32_t, const char*>{
                                                   10, 20, "BMP file ends before the pixels of row 20 of 64"},
                                               {40, 55, "BMP file ends before the pixels of row 50 of 64"},
                                               {51, 63, ""}}) {
        SCOPED_TRACE(first);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
        ASSERT_NE(region, nullptr);
        region->setRegionStart(first, 0);
        region->setRegionEnd(last, 126);
        EXPECT_EQ(rastertool::iterate(*frame, *rows).height, last - first + 1);
        EXPECT_EQ(codectest::readFailureOf(*rows), failure);
    }
}

// The fuzz finding of 1 x 2^28 pixels whose file holds its bottom row (of
// index 0, black): the iterator has every row, the first ones stored zeros
// that do not end the rows; a region of the bottom row alone is read from
// the file, one reaching above it tells where the file ends.
TEST_F(BmpCodecTest, TheBottomRowOfTwoTo28RowsComesLast) {
    auto frame = frameOf(put("past-end.bmp", fuzzfindings::rowsPastEndBmp()));
    ASSERT_TRUE(frame);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->getNumRows(), 268435456);
    DataBuffer row(rows->getRowBytes());
    rows->start();
    for (int32_t y = 0; y < 3; ++y) {
        rows->getRow(row);
        EXPECT_EQ(row.getData()[0], 0x80) << y;  // one black pixel
        EXPECT_TRUE(rows->next());
    }
    rows->finish();
    EXPECT_EQ(codectest::readFailureOf(*rows), "BMP file ends before the pixels of row 268435454 of 268435456");
    const char* ends = "BMP file ends before the pixels of row 268435454 of 268435456";
    for (const auto& [first, failure] : {std::pair<int32_t, const char*>{268435455, ""}, {268435453, ends}}) {
        std::unique_ptr<RowIteratorInterface> region(frame->createRowIterator());
        dynamic_cast<SubRegionRowIteratorInterface&>(*region).setRegionStart(first, 0);
        const RgbImage bottom = rastertool::iterate(*frame, *region);
        ASSERT_EQ(bottom.height, 268435456 - first);
        for (int32_t y = 0; y < bottom.height; ++y)
            EXPECT_EQ(std::vector<uint8_t>(bottom.at(y, 0), bottom.at(y, 0) + 3), std::vector<uint8_t>(3, 0));
        EXPECT_EQ(codectest::readFailureOf(*region), failure);
    }
}

// Declared widths far beyond what a row buffer can hold: the iterator is
// refused with the limit's message and has rows of no bytes, before and
// after a region is set, or it answers the row size of its frame. The two
// files came from fuzzing, where their rows once asked for 1.95 and 1.16 GB.
TEST_F(BmpCodecTest, HugeDeclaredWidthsGiveNoRowSizeBeyondTheirFrame) {
    BmpSpec wide8;
    wide8.width = INT32_MAX;
    wide8.palette = grayRamp(256);
    BmpSpec wide16 = wide8;
    wide16.bits = 16;
    wide16.palette.clear();
    BmpSpec minus16 = wide16;  // a width field of 2^31 is negative
    minus16.width = INT32_MIN;
    BmpSpec wide32;
    wide32.width = 1 << 29;
    wide32.height = 1;
    wide32.bits = 32;
    BmpSpec fits = wide8;
    fits.width = 5000;
    fits.rows = {std::vector<uint8_t>(5000, 7), std::vector<uint8_t>(5000, 9)};
    // A 1-bit palette frame of 1950971759 x 1080128101 pixels: the bytes
    // are not a BMP header, but the reader is asked all the same.
    const std::vector<uint8_t> fuzzedPalette = {
        0x4E, 0x34, 0x49, 0x6D, 0x72, 0x61, 0x32, 0x39, 0x53, 0x75, 0x62, 0x52, 0x65, 0x67, 0x69, 0x6F, 0x6E,
        0x52, 0x6F, 0x77, 0x49, 0x74, 0x65, 0x72, 0x61, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x04, 0xB0, 0x00, 0x04, 0x3F, 0xC0, 0x00, 0x27, 0x2F, 0xD0, 0x00, 0x2A, 0x1F, 0xE0, 0x00, 0x2D,
        0x0F, 0xF0, 0x00, 0x12, 0x34, 0x50, 0x00, 0x12, 0x34, 0x50, 0x00, 0x12, 0x34, 0x50, 0x00};
    // 16-bit bit fields, 2046820352 x 42 pixels.
    const std::vector<uint8_t> fuzzedFields = {
        0x42, 0x4D, 0x4E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x8A, 0x00, 0x00, 0x00, 0x7C, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x2A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x03, 0x00,
        0x00, 0x00, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x2E, 0xBA, 0x31, 0x94, 0xB6, 0xB6, 0x9C, 0x9C, 0xB6,
        0xB6, 0xA5, 0xA5, 0xB6, 0xB6, 0xAD, 0xAD, 0xB6, 0xB6, 0xB5, 0xB5, 0x00, 0x60, 0xEE, 0xA2, 0xC1,
        0x00, 0x27, 0xB8, 0x00, 0x0D, 0x00, 0x60, 0xE9, 0xEE, 0xB8, 0xA2, 0x27, 0xC1, 0xE9};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t limit;        // pixels; 0 the default
        bool rows;            // an iterator at all
        int32_t rowBytes;     // of the whole frame, then of the region
        int32_t regionBytes;  // the region the fuzz target reads
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"8-bit, 2^31 - 1 pixels wide", bmpBytes(wide8), 0, true, 0, 0,
         "BMP frame of 2147483647 x 2 pixels is beyond the limit of 268435456 pixels"},
        {"16-bit, 2^31 - 1 pixels wide", bmpBytes(wide16), 0, true, 0, 0,
         "BMP frame of 2147483647 x 2 pixels is beyond the limit of 268435456 pixels"},
        {"16-bit, 2^31 pixels wide", bmpBytes(minus16), 0, false, 0, 0, ""},
        {"32-bit, 2^29 pixels wide, within a raised pixel limit", bmpBytes(wide32), int64_t{1} << 30, true, 0, 0,
         "BMP frame of 536870912 x 1 pixels: one row holds 2147483648 bytes, beyond the limit of 2147483647 bytes"},
        {"fuzzed 1-bit palette", fuzzedPalette, int64_t{1} << 20, true, 0, 0,
         "BMP frame of 1950971759 x 1080128101 pixels is beyond the limit of 1048576 pixels"},
        {"fuzzed 16-bit bit fields", fuzzedFields, int64_t{1} << 20, true, 0, 0,
         "BMP frame of 2046820352 x 42 pixels is beyond the limit of 1048576 pixels"},
        {"8-bit, 5000 pixels wide", bmpBytes(fits), 0, true, 5000, 5000 - 3 - (5000 / 3 + 1) + 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const codectest::PixelLimit limit(c.limit);
        auto frame = frameOf(put("wide.bmp", c.bytes));
        ASSERT_TRUE(frame);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_EQ(rows != nullptr, c.rows);
        if (!rows)
            continue;
        EXPECT_EQ(rows->getRowBytes(), c.rowBytes);
        EXPECT_EQ(rows->getNumRows() > 0, c.rowBytes > 0);
        rastertool::iterate(*frame, *rows);
        EXPECT_EQ(codectest::readFailureOf(*rows), c.failure);
        // The rectangle the fuzz target reads after the whole frame.
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
        ASSERT_NE(region, nullptr);
        int32_t height = 0, width = 0;
        frame->getSize(height, width);
        region->setRegionStart(height / 3, width / 3 + 1);
        region->setRegionEnd(height - 2, width - 3);
        EXPECT_EQ(region->getRowBytes(), c.regionBytes);
        if (c.regionBytes == 0) {
            EXPECT_EQ(region->getNumRows(), 0);
        }
    }
}

// Writing.

struct WriteCase {
    const char* name;
    int32_t kind;
    int32_t bits;
    int32_t paletteSize;  // given palette (palette models)
};

std::string writeBmp(BmpFormatCodec& codec, const std::string& path, const WriteCase& c, const RgbImage& image,
                     std::vector<uint8_t>* storedPalette = nullptr) {
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    EXPECT_TRUE(writer->open(imratest::fileSpec(path)));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(image.height, image.width);
    frame->setBitsPerPixel(c.bits);
    frame->setDataModelKind(c.kind);
    // Pixels as the model holds them; the palette is the image's colours.
    const rastertool::ModelPixels m = rastertool::modelPixels(image, c.kind, c.kind == kGrayKind ? 1 << c.bits : 256);
    if (c.kind == kPaletteKind) {
        frame->setPaletteSize(static_cast<int32_t>(m.palette.size() / 3));
        frame->setPalette(m.palette.data());
    }
    if (storedPalette)
        *storedPalette = m.palette;
    rastertool::MemoryRows rows(image.height, image.width, m.rowBytes, m.pixels);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    return path;
}

TEST_F(BmpCodecTest, EveryWritableModelReadsBackThroughBmptopnm) {
    ASSERT_TRUE(vextest::requireTool("bmptopnm"));
    const WriteCase cases[] = {
        {"bitonal", kBitonalKind, 1, 0},        {"gray 2", kGrayKind, 2, 0},  {"gray 4", kGrayKind, 4, 0},
        {"gray 8", kGrayKind, 8, 0},            {"palette 2", kPaletteKind, 2, 4},
        {"palette 4", kPaletteKind, 4, 16},     {"palette 8", kPaletteKind, 8, 200},
        {"rgb 24", kRgbKind, 24, 0},            {"rgb 32", kRgbKind, 32, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t colors = c.kind == kBitonalKind ? 2 : c.kind == kRgbKind ? 256 : c.kind == kGrayKind ? 1 << c.bits : c.paletteSize;
        const RgbImage image = rastertool::patternImage(5, 11, colors, c.kind == kGrayKind);
        const std::string path = writeBmp(codec, dir.file(std::string(c.name) + ".bmp"), c, image);
        EXPECT_EQ(rastertool::toolDecode("bmptopnm", path), image);
        if (c.bits != 2) {
            EXPECT_EQ(decode(path), image);
        }
    }
}

TEST_F(BmpCodecTest, WrittenHeaderFields) {
    const RgbImage gray = rastertool::patternImage(2, 3, 16, true);
    const auto bytes = vextest::readFile(writeBmp(codec, dir.file("g4.bmp"), {"g4", kGrayKind, 4, 0}, gray));
    EXPECT_EQ(le32(&bytes[10]), 118u);  // 16 palette entries
    EXPECT_EQ(le32(&bytes[46]), 16u);
    EXPECT_EQ(le32(&bytes[2]), bytes.size());

    const RgbImage bitonal = rastertool::patternImage(2, 3, 2);
    const auto b1 = vextest::readFile(writeBmp(codec, dir.file("b1.bmp"), {"b1", kBitonalKind, 1, 0}, bitonal));
    const uint8_t whiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&b1[54], whiteThenBlack, 8));
    auto frame = frameOf(dir.file("b1.bmp"));
    EXPECT_FALSE(static_cast<BmpReadFileFrame*>(frame.get())->inverted());

    // Density: 28.35 pixels per centimetre is 2835 per metre.
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("d.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> out(writer->createFrame());
    out->setSize(1, 1);
    out->setBitsPerPixel(24);
    out->setDataModelKind(kRgbKind);
    BmpDensityProperty density(28.35, 28.35);
    EXPECT_TRUE(out->setProperty(&density));
    rastertool::MemoryRows rows(1, 1, 4, {1, 2, 3, 4});
    writer->writeFrame(out.get(), &rows);
    writer.reset();
    const auto d = vextest::readFile(dir.file("d.bmp"));
    EXPECT_EQ(le32(&d[38]), 2835u);
    EXPECT_EQ(le32(&d[42]), 2835u);
    EXPECT_EQ(d.size(), 58u);
}

TEST_F(BmpCodecTest, WriteErrors) {
    const auto raised = [](auto call) { return codectest::raisedBy(call); };
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    EXPECT_EQ(writer->createFrame(), nullptr);
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("w.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(2, 3);
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(16); }).code, 7);
    frame->setBitsPerPixel(24);
    frame->setDataModelKind(kRgbKind);
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(8); }).message, "Invalid Bits Per Pixel");
    rastertool::MemoryRows rows(2, 3, 12, std::vector<uint8_t>(24, 9));
    rastertool::MemoryRows wrongSize(2, 4, 16, std::vector<uint8_t>(32, 9));
    rastertool::MemoryRows empty(0, 3, 12, {});
    struct Case {
        WriteImageFileFrameInterface* frame;
        RowIteratorInterface* rows;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, &rows, 0, "NULL parameter"},
        {frame.get(), nullptr, 0, "NULL parameter"},
        {frame.get(), &empty, 2, "Invalid RowIterator dimensions"},
        {frame.get(), &wrongSize, 3, "RowIterator-Set Parameters mismatch"},
    };
    for (const Case& c : cases) {
        const codectest::Raised r = raised([&] { writer->writeFrame(c.frame, c.rows); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
    std::unique_ptr<WriteImageFileFrameInterface> gray(writer->createFrame());
    gray->setSize(2, 3);
    gray->setDataModelKind(7);
    EXPECT_EQ(raised([&] { writer->writeFrame(gray.get(), &rows); }).code, 4);
    // 24-bit rows the file's sizes could hold, but not a row buffer of
    // 32-bit pixels.
    std::unique_ptr<WriteImageFileFrameInterface> wide(writer->createFrame());
    wide->setSize(1, 600000000);
    wide->setBitsPerPixel(24);
    wide->setDataModelKind(kRgbKind);
    rastertool::MemoryRows wideRows(1, 600000000, 0, {});
    EXPECT_EQ(raised([&] { writer->writeFrame(wide.get(), &wideRows); }).code, 4);

    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    const codectest::Raised second = raised([&] { writer->writeFrame(frame.get(), &rows); });
    EXPECT_EQ(second.code, 5);
    EXPECT_EQ(second.message, "BMP does not support multiple frames");

    // A writer that never wrote leaves nothing behind; an existing file is
    // never overwritten.
    {
        std::unique_ptr<WriteImageFileInterface> unused(codec.openWriteFile());
        ASSERT_TRUE(unused->open(imratest::fileSpec(dir.file("never.bmp"))));
        EXPECT_FALSE(unused->open(imratest::fileSpec(dir.file("w.bmp"))));
    }
    EXPECT_NE(::access(dir.file("never.bmp").c_str(), F_OK), 0);
}

}  // namespace
