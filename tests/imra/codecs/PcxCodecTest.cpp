/*
 * Tests the PCX codec in three ways: with files built byte by byte by pcxBytes, with files written
 * by the netpbm and ImageMagick tools, and with files the codec writes itself and then reads back.
 * PcxSpec fields fill the 128-byte header, the run-coded data follows unchanged, and a marker byte
 * 12 with 768 palette bytes ends the file when endPalette is set. Reads go through the fixture's
 * put and frameOf, and rowsOf pulls rows in the start, getRow, next, finish order. Writes go
 * through writePcx, which sets size, bits, kind, the optional density and the palette before
 * calling writeFrame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/PcxCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

using Bytes = std::vector<uint8_t>;

// A PCX file: header fields, the coded scan lines as given, and the
// 769-byte palette at the end when END_PALETTE has entries.
struct PcxSpec {
    // Header byte 1. The palette cases show that version 5 takes the 8-bit palette from the end of
    // the file and version 3 takes it from the header.
    uint8_t version = 5;
    // Bits per pixel within one plane, at header byte 3. EveryTruncationReads reads this byte to
    // tell its 1-bit fixture apart.
    uint8_t bits = 8;
    // Header byte 65. With 8 bits, 3 planes decode as RGB, while 4 planes give a frame that has no
    // rows.
    uint8_t planes = 1;
    // Sizes are stored as inclusive extents: xmax = xmin + width - 1, so width 3 at xmin 0 is
    // stored as xmax 2.
    int32_t xmin = 0;
    int32_t ymin = 0;
    int32_t width = 3;
    int32_t height = 1;
    // Counted for one plane, not for all planes: (bits * width + 7) / 8, so 10 pixels of 1 bit
    // give 2 bytes.
    int32_t bytesPerLine = -1;  // -1: the least a row needs
    // Horizontal then vertical, at header bytes 12 and 14. A 0 in either one means the frame has
    // no density property.
    uint16_t dpi[2] = {0, 0};
    // Header bytes 68 and 69. The value 2 makes an 8-bit file decode as gray, taking each index's
    // red component.
    uint16_t paletteInfo = 1;
    // Copied into header bytes 16 to 63. Anything past 48 bytes is dropped.
    Bytes headerPalette;  // up to 16 triples
    // Appended exactly as given, so each case writes its own count bytes (192 + n) and literals.
    Bytes data;
    // Written only when not empty, preceded by the marker byte 12.
    Bytes endPalette;  // 256 triples
};

Bytes pcxBytes(const PcxSpec& s) {
    // Every header byte not set below stays zero.
    Bytes b(128, 0);
    // The manufacturer byte (10) and, at byte 2, the encoding byte (1). UndecodableHeaders patches
    // these to 11 and 0 to get no frame at all.
    b[0] = 10;
    b[1] = s.version;
    b[2] = 1;
    b[3] = s.bits;
    putLe16(&b[4], s.xmin);
    putLe16(&b[6], s.ymin);
    putLe16(&b[8], s.xmin + s.width - 1);
    putLe16(&b[10], s.ymin + s.height - 1);
    putLe16(&b[12], s.dpi[0]);
    putLe16(&b[14], s.dpi[1]);
    std::copy_n(s.headerPalette.begin(), std::min<size_t>(48, s.headerPalette.size()), b.begin() + 16);
    b[65] = s.planes;
    // A negative bytesPerLine selects the least a row needs: width 3 at 8 bits gives 3.
    putLe16(&b[66], s.bytesPerLine >= 0 ? s.bytesPerLine : (s.bits * s.width + 7) / 8);
    putLe16(&b[68], s.paletteInfo);
    b.insert(b.end(), s.data.begin(), s.data.end());
    if (!s.endPalette.empty()) {
        b.push_back(12);
        b.insert(b.end(), s.endPalette.begin(), s.endPalette.end());
    }
    return b;
}

// Entry i is gray i * step in all three components, cut to 8 bits by the cast. ramp(256) is the
// identity gray palette and ramp(16) runs 0 to 15.
Bytes ramp(int32_t entries, int32_t step = 1) {
    Bytes palette;
    for (int32_t i = 0; i < entries; ++i)
        palette.insert(palette.end(), 3, static_cast<uint8_t>(i * step));
    return palette;
}

// Entry i is (3i + 1, 200 - i, i xor 0x55), each cut to 8 bits. For example, entry 4 is (13, 196,
// 81), so no entry is gray.
Bytes colours(int32_t entries) {
    Bytes palette;
    for (int32_t i = 0; i < entries; ++i)
        palette.insert(palette.end(), {static_cast<uint8_t>(i * 3 + 1), static_cast<uint8_t>(200 - i),
                                       static_cast<uint8_t>(i ^ 0x55)});
    return palette;
}

// Every row a frame delivers, as bytes.
std::vector<Bytes> rowsOf(RowIteratorInterface& rows) {
    std::vector<Bytes> out;
    // One buffer of getRowBytes bytes is reused for every row. Each row is copied out before
    // next() is called.
    DataBuffer row(rows.getRowBytes());
    rows.start();
    for (int32_t y = 0; y < rows.getNumRows(); ++y) {
        rows.getRow(row);
        out.emplace_back(row.getData(), row.getData() + row.getSize());
        rows.next();
    }
    rows.finish();
    return out;
}

class PcxCodecTest : public rastertool::CodecFileTest<PcxFormatCodec> {
protected:
    // Decodes the file at path through this fixture's codec into an RgbImage, for comparison with
    // the tools' output.
    RgbImage decode(const std::string& path) { return rastertool::codecDecode(codec, path); }
    std::string ppm(const std::string& name, const RgbImage& image) {
        // Writes the image as PPM into the test directory and returns its path, to serve as input
        // for the tools.
        const std::string path = dir.file(name);
        vextest::writeFile(path, rastertool::ppmOf(image));
        return path;
    }
    // ImageMagick's reading of FILE.
    RgbImage magickDecode(const std::string& file) {
        // Runs convert with its output sent to standard output in PPM form, then parses that
        // output.
        return rastertool::parsePnm(rastertool::runTool({"convert", file, "ppm:-"}));
    }
    // Returns an empty vector both when there is no frame and when there is no row iterator, so
    // callers cannot tell these from a frame with zero rows.
    std::vector<Bytes> decodeRows(const Bytes& file) {
        auto frame = frameOf(put("rows.pcx", file));
        if (!frame)
            return {};
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        return rows ? rowsOf(*rows) : std::vector<Bytes>{};
    }
};

// Files the outside tools write decode as netpbm's reader decodes them.
TEST_F(PcxCodecTest, ToolFilesDecodeAsPcxtoppmReadsThem) {
    ASSERT_TRUE(vextest::requireTool("ppmtopcx"));
    ASSERT_TRUE(vextest::requireTool("pcxtoppm"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    struct Case {
        const char* name;
        int32_t colors;
        int32_t totalBits;
        std::vector<std::string> command;  // IN the source, PCX:OUT the file
    };
    // Each colour count picks the writer's layout, and totalBits is the bits per pixel over all
    // planes that the reader must report: 16 colours in planes give 4, and -24bit gives 24.
    const std::vector<Case> cases = {
        {"ppm-planes", 16, 4, {"ppmtopcx"}},
        {"ppm-packed", 16, 4, {"ppmtopcx", "-packed"}},
        {"ppm-8bit", 200, 8, {"ppmtopcx", "-8bit"}},
        {"ppm-24bit", 256, 24, {"ppmtopcx", "-24bit"}},
        {"ppm-bw", 2, 1, {"ppmtopcx"}},
        {"magick-palette", 60, 8, {"convert", "IN", "-type", "Palette", "PCX:OUT"}},
        {"magick-truecolor", 256, 24, {"convert", "IN", "-type", "TrueColor", "PCX:OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd width leaves fill bytes at the end of every scan line.
        const RgbImage source = rastertool::patternImage(9, 13, c.colors);
        const std::string in = ppm(std::string(c.name) + ".ppm", source);
        const std::string out = dir.file(std::string(c.name) + ".pcx");
        std::vector<std::string> argv;
        for (const std::string& a : c.command)
            argv.push_back(a == "IN" ? in : a == "PCX:OUT" ? "PCX:" + out : a);
        // ppmtopcx takes the input path last and writes the PCX to standard output, which is then
        // saved to out. convert writes out itself.
        if (c.command[0] == "ppmtopcx") {
            argv.push_back(in);
            vextest::writeFile(out, rastertool::runTool(argv));
        } else {
            rastertool::runTool(argv);
        }
        auto frame = frameOf(out);
        ASSERT_TRUE(frame);
        // totalBits belongs only to the PCX frame type, so the generic frame is cast to reach it.
        EXPECT_EQ(static_cast<PcxReadFileFrame*>(frame.get())->totalBits(), c.totalBits);
        const RgbImage ours = decode(out);
        EXPECT_EQ(ours, rastertool::toolDecode("pcxtoppm", out));
        // Matching both pcxtoppm's decoding and the source shows that the reader drops the fill
        // bytes an odd width leaves, in every layout.
        EXPECT_EQ(ours, source);
    }
}

TEST_F(PcxCodecTest, RunsAreCodedAsTheFormatGives) {
    struct Case {
        const char* name;
        Bytes line;
        Bytes code;
    };
    // A count byte holds at most 63 (192 + 63 = 255): 100 equal bytes become 255 then 229 (63 +
    // 37). A lone byte below 192 is written as itself, while a lone 192 or above must be coded as
    // a run of one (193). The 64th equal 9 is written as a plain literal.
    const std::vector<Case> cases = {
        {"100 equal bytes", Bytes(100, 7), {255, 7, 229, 7}},
        {"200 alone", {200}, {193, 200}},
        {"191 alone", {191}, {191}},
        {"192 alone", {192}, {193, 192}},
        {"two equal", {5, 5}, {194, 5}},
        {"63 equal", Bytes(63, 9), {255, 9}},
        {"64 equal", Bytes(64, 9), {255, 9, 9}},
        {"mixed", {1, 2, 2, 250, 3}, {1, 194, 2, 193, 250, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes code;
        // encodePcxLine appends to code, which starts empty for each case.
        encodePcxLine(c.line.data(), c.line.size(), code);
        EXPECT_EQ(code, c.code);
    }
}

// Hand-made files for the layouts and the line decoder's corners (a byte
// of 192 or more is coded as a run of one).
TEST_F(PcxCodecTest, LayoutsAndLineDecoding) {
    Bytes grayInfoPalette = colours(256);
    grayInfoPalette[3 * 4] = 99;  // entry 4's red
    struct Case {
        const char* name;
        PcxSpec spec;
        int32_t kind;
        int32_t paletteSize;
        std::vector<Bytes> rows;
    };
    std::vector<Case> cases;
    {
        PcxSpec s;  // version 5, 8 bits: the palette comes from the end
        s.data = {1, 2, 3};
        s.endPalette = colours(256);
        cases.push_back({"8-bit version 5", s, kPaletteKind, 256, {{1, 2, 3}}});
    }
    {
        PcxSpec s;  // palette information 2: red components
        s.data = {4, 0, 193, 255};
        s.paletteInfo = 2;
        s.endPalette = grayInfoPalette;
        // Pixel 4 gives 99 (entry 4's red as patched), pixel 0 gives colours(256)'s red of entry
        // 0, which is 1, and the run 193 255 gives entry 255's red at byte 765.
        cases.push_back({"8-bit gray by palette information", s, kGrayKind, 256, {{99, 1, grayInfoPalette[765]}}});
    }
    {
        PcxSpec s;
        s.data = {4, 0, 193, 255};
        s.endPalette = ramp(256);
        // A ramp(256) palette maps every index to itself, so the row is returned as the indices.
        cases.push_back({"8-bit identity ramp is gray", s, kGrayKind, 256, {{4, 0, 255}}});
    }
    {
        PcxSpec s;  // a run of 4 crosses into the second scan line
        s.height = 2;
        s.data = {1, 196, 8, 2};
        s.endPalette = colours(256);
        // Decoded bytes 1, 8, 8, 8, 8, 2 split into lines of 3, so the run supplies the last two
        // pixels of row 0 and the first two of row 1.
        cases.push_back({"run crossing scan lines", s, kPaletteKind, 256, {{1, 8, 8}, {8, 8, 2}}});
    }
    {
        PcxSpec s;  // one fill byte a line, dropped
        s.width = 3;
        s.height = 2;
        s.bytesPerLine = 4;
        // Lines are 4 bytes: 1, 2, 3, 77 then 4, 5, 6, 78. The run 194 78 codes two bytes, and the
        // second one lies past the last line.
        s.data = {1, 2, 3, 77, 4, 5, 6, 194, 78};
        s.endPalette = colours(256);
        cases.push_back({"fill byte per line", s, kPaletteKind, 256, {{1, 2, 3}, {4, 5, 6}}});
    }
    {
        PcxSpec s;  // 1 bit: file bit 1 is white
        s.bits = 1;
        s.width = 10;
        s.version = 3;
        s.headerPalette = {0, 0, 0, 255, 255, 255};
        // 193 0xF0 is a run of one and 0x3F is a literal. With each bit flipped, 0xF0 becomes
        // 0x0F, and 0x3F becomes 0xC0 because its six fill bits past pixel 10 are cleared.
        s.data = {193, 0xF0, 0x3F};
        cases.push_back({"1-bit inverted", s, kBitonalKind, 2, {{0x0F, 0xC0}}});
    }
    {
        PcxSpec s;  // 4 bits packed, odd width: the last pixel is a high nibble
        s.bits = 4;
        s.version = 3;
        s.headerPalette = colours(16);
        // Lines are (4 * 3 + 7) / 8 = 2 bytes: 0x12 gives pixels 1 and 2, and 0xF7 gives 15 while
        // its low nibble is fill. Rows return one byte per pixel.
        s.data = {0x12, 193, 0xF7};
        cases.push_back({"4-bit packed", s, kPaletteKind, 16, {{1, 2, 15}}});
    }
    {
        PcxSpec s;
        s.bits = 4;
        s.version = 2;
        s.headerPalette = ramp(16);
        s.data = {0x12, 193, 0xF0};
        // With a ramp(16) palette the 4-bit values come out spread over 8 bits: 1, 2 and 15 become
        // 17, 34 and 255, which is each value times 17.
        cases.push_back({"4-bit identity ramp is gray", s, kGrayKind, 16, {{17, 34, 255}}});
    }
    {
        PcxSpec s;  // four 1-bit planes, plane 0 the low bit
        s.bits = 1;
        s.planes = 4;
        s.width = 3;
        s.headerPalette = colours(16);
        s.data = {0x80, 0x40, 0x20, 193, 0xE0};  // pixel 0: 1+8, pixel 1: 2+8, pixel 2: 4+8
        cases.push_back({"four 1-bit planes", s, kPaletteKind, 16, {{9, 10, 12}}});
    }
    {
        PcxSpec s;  // the red plane's run ends in the green plane
        s.bits = 8;
        s.planes = 3;
        s.width = 2;
        // Decoded 10, 20, 20, 20, 30, 40 makes planes of 2 bytes: red 10 20, green 20 20, blue 30
        // 40.
        s.data = {10, 195, 20, 30, 40};
        // RGB rows come out as 4 bytes per pixel, with 255 in the fourth byte.
        cases.push_back({"24-bit run across planes", s, kRgbKind, 0, {{10, 20, 30, 255, 20, 20, 40, 255}}});
    }
    {
        PcxSpec s;  // data cut short inside a run: the rest of the row is zero, and the rows end with it
        s.height = 2;
        s.planes = 3;
        s.data = {1, 196};
        // Only the first red byte survives. The second row comes back entirely zero, including its
        // fourth bytes.
        cases.push_back({"cut short", s, kRgbKind, 0, {{1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, Bytes(12, 0)}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same path l.pcx, so each write replaces the last before it is
        // read.
        auto frame = frameOf(put("l.pcx", pcxBytes(c.spec)));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getDataModelKind(), c.kind);
        EXPECT_EQ(frame->getPaletteSize(), c.paletteSize);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_TRUE(rows);
        EXPECT_EQ(rowsOf(*rows), c.rows);
    }
}

TEST_F(PcxCodecTest, PalettesBySourceAndVersion) {
    PcxSpec s;
    s.headerPalette = colours(16);
    s.data = {0, 1, 2};
    // Reversing the ramp makes entry 0 white, so the expected palettes show which source the
    // reader took.
    s.endPalette = ramp(256, 1);
    std::reverse(s.endPalette.begin(), s.endPalette.end());
    struct Case {
        const char* name;
        uint8_t version;
        Bytes expected;
    };
    Bytes headerOnly = colours(16);
    headerOnly.resize(768, 0);  // entries 16 to 255 black
    const Case cases[] = {{"version 5 from the end", 5, s.endPalette}, {"version 3 from the header", 3, headerOnly}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.version = c.version;
        auto frame = frameOf(put("p.pcx", pcxBytes(s)));
        ASSERT_TRUE(frame);
        EXPECT_EQ(rastertool::paletteOf(*frame), c.expected);
    }
    // One bit with two equal entries: the second is set one below the first.
    PcxSpec b;
    b.bits = 1;
    b.width = 8;
    b.headerPalette = {10, 20, 30, 10, 20, 30};
    b.data = {0};
    auto frame = frameOf(put("b.pcx", pcxBytes(b)));
    ASSERT_TRUE(frame);
    // Equal entries would make the two values read alike, so the reader lowers each component of
    // the second entry by one.
    EXPECT_EQ(rastertool::paletteOf(*frame), (Bytes{10, 20, 30, 9, 19, 29}));
}

// Headers and layouts the reader does not decode: no frame, a frame of
// size 0, or a frame without rows; never a crash.
TEST_F(PcxCodecTest, UndecodableHeaders) {
    PcxSpec good;
    good.data = {1, 2, 3};
    good.endPalette = colours(256);
    const Bytes whole = pcxBytes(good);
    // Overwrites bytes at offset at in a copy of the valid file, leaving the rest untouched.
    const auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = whole;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t height;  // -1: no frame
        bool rows;
    };
    // Patch offsets: byte 3 is bits, bytes 4 to 11 are xmin, ymin, xmax and ymax, byte 65 is
    // planes, and bytes 66 to 67 are bytes per line. Patching 4 to 7 to xmin 5 and ymin 2 leaves
    // xmax 2 and ymax 0 below them, which gives height 0. Writing 65535 into xmax and ymax
    // describes 65536 square pixels, but the lines keep 3 bytes each.
    const std::vector<Case> cases = {
        {"header cut", Bytes(whole.begin(), whole.begin() + 100), -1, false},
        {"manufacturer 11", patched(0, {11}), -1, false},
        {"version 4", patched(1, {4}), -1, false},
        {"encoding 0", patched(2, {0}), -1, false},
        {"xmax below xmin", patched(4, {5, 0, 2, 0}), 0, false},
        {"two bits", patched(3, {2}), 1, false},
        {"32 bits", patched(65, {4}), 1, false},
        {"three bits", patched(3, {3}), 0, false},
        {"bytes per line too short", patched(66, {2, 0}), 1, false},
        // Described; its lines are too short for its width.
        {"65536 x 65536 pixels", patched(8, {255, 255, 255, 255}), 65536, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = frameOf(put("bad.pcx", c.bytes));
        // A frame exists exactly when the case expects a height, and a header cut to 100 bytes
        // gives none.
        EXPECT_EQ(frame != nullptr, c.height >= 0);
        if (!frame)
            continue;
        int32_t height = -1, width = -1;
        frame->getSize(height, width);
        EXPECT_EQ(height, c.height);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(rows != nullptr, c.rows);
    }
    // Four 8-bit planes are still described as RGB of 24 bits, even though no rows come from them.
    auto rgb32 = frameOf(put("bad.pcx", patched(65, {4})));
    ASSERT_TRUE(rgb32);
    EXPECT_EQ(rgb32->getDataModelKind(), kRgbKind);
    EXPECT_EQ(rgb32->getBitsPerPixel(), 24);
    // The file has a single frame, so index 1 opens nothing.
    EXPECT_EQ(reader->getNumFrames(), 1);
    EXPECT_EQ(reader->openFrame(1), nullptr);
}

// Every cut of every fixture reads to a defined result: no frame, no rows
// when the bytes left cannot fill the first row (2 bytes can: a run), or
// rows whose missing bytes are zero.
TEST_F(PcxCodecTest, EveryTruncationReads) {
    std::vector<Bytes> fixtures;
    PcxSpec s8;
    s8.width = 5;
    s8.height = 3;
    // Decodes to 1, seven 2s, 3, four 9s, 4, 5, 6: that is 16 bytes where 3 lines of 5 need 15.
    s8.data = {1, 199, 2, 3, 196, 9, 4, 5, 6};
    s8.endPalette = colours(256);
    fixtures.push_back(pcxBytes(s8));
    PcxSpec s24 = s8;
    s24.planes = 3;
    s24.endPalette = {};
    // 63 + 63 + 8 = 134 decoded bytes, enough for 3 rows of 3 planes of 5 bytes (45).
    s24.data = {255, 1, 255, 2, 200, 3};
    fixtures.push_back(pcxBytes(s24));
    PcxSpec s1;
    s1.bits = 1;
    s1.width = 20;
    s1.height = 2;
    // 0xC6 0xAA is a run of six 0xAA and 0x01 follows, giving 7 bytes where 2 lines of 3 need 6.
    s1.data = {0xC6, 0xAA, 0x01};
    fixtures.push_back(pcxBytes(s1));
    for (const Bytes& whole : fixtures) {
        // Every length is tried, from no bytes up to the whole file.
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            const auto frame = frameOf(put("cut.pcx", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))));
            // Only the 128-byte header is needed for a frame to exist.
            ASSERT_EQ(frame != nullptr, cut >= 128) << cut;
            if (!frame)
                continue;
            std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
            ASSERT_TRUE(rows);
            const bool fillable = cut >= 130;
            // From two data bytes on, every row is delivered (3, or 2 for the 1-bit fixture, whose
            // byte 3 is 1). At 128 and 129 bytes there are none.
            EXPECT_EQ(rowsOf(*rows).size(), fillable ? 3u - (whole[3] == 1 ? 1 : 0) : 0u) << cut;
            // Rows without their data are told of.
            const std::string failure = codectest::readFailureOf(*rows);
            // The complete file reports no read failure, while a cut to the bare header reports
            // that 0 data bytes cannot fill the frame.
            if (cut == whole.size()) {
                EXPECT_EQ(failure, "") << cut;
            } else if (cut == 128) {
                EXPECT_EQ(failure.find("PCX file of 128 bytes is too short for its frame of "), 0u) << failure;
                EXPECT_NE(failure.find(": 0 bytes of run-length data from byte 128 decode to at most 0 bytes"),
                          std::string::npos)
                    << failure;
            }
        }
    }
}

TEST_F(PcxCodecTest, DensityProperty) {
    PcxSpec s;
    s.data = {1, 2, 3};
    // These become header bytes 12 and 14. Both are nonzero, so the density property exists.
    s.dpi[0] = 300;
    s.dpi[1] = 150;
    auto frame = frameOf(put("d.pcx", pcxBytes(s)));
    ASSERT_TRUE(frame);
    // The property comes back owned by the caller and is cast to the PCX type for its getters.
    std::unique_ptr<FormatCodecPropertyInterface> byId(frame->getPropertyById(kDensityProperty));
    auto* density = dynamic_cast<PcxDensityProperty*>(byId.get());
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 150);
    int32_t unit = 0;
    density->getUnit(unit);
    // The unit read is per inch, although the default unit reported is per centimetre.
    EXPECT_EQ(unit, FormatCodecDensity::kPerInch);
    density->getDefaultUnit(unit);
    EXPECT_EQ(unit, FormatCodecDensity::kPerCentimetre);
    EXPECT_EQ(density->getDensityCode(), 1);
    EXPECT_EQ(textOf(density->getName()), "Resolution");
    std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getPropertyByName(density->getName()));
    EXPECT_NE(dynamic_cast<PcxDensityProperty*>(byName.get()), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    EXPECT_NE(dynamic_cast<PcxPropertySetIterator*>(set.get()), nullptr);
    EXPECT_EQ(set->getCount(), 1);

    // Setting: whole dots per inch only, per inch only.
    EXPECT_FALSE(density->setDensity(72.5, 72));
    // 70000 does not fit the header's 16-bit field. Each rejected call leaves the stored 300 in
    // place, as the check below shows.
    EXPECT_FALSE(density->setDensity(70000, 72));
    EXPECT_FALSE(density->setDensity(-1, 72));
    density->getDensity(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_TRUE(density->setDensity(72, 96));
    EXPECT_EQ(density->horizontal(), 72);
    EXPECT_EQ(density->vertical(), 96);
    EXPECT_TRUE(density->setUnit(FormatCodecDensity::kPerInch));
    // Only per inch can be stored, so per centimetre is refused.
    EXPECT_FALSE(density->setUnit(FormatCodecDensity::kPerCentimetre));

    // Either resolution 0: no density.
    s.dpi[1] = 0;
    auto plain = frameOf(put("n.pcx", pcxBytes(s)));
    // With the vertical resolution 0, neither lookup finds the property and the set is empty.
    EXPECT_EQ(plain->getPropertyById(kDensityProperty), nullptr);
    EXPECT_EQ(plain->getPropertyByName(density->getName()), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> none(plain->createPropertySetIterator());
    EXPECT_EQ(none->getCount(), 0);
}

// Writing.

// IMAGE written as KIND (palette, gray or bitonal) into PATH.
void writePcx(PcxFormatCodec& codec, const std::string& path, int32_t kind, const RgbImage& image,
              const PcxDensityProperty* density = nullptr) {
    // Writes one frame and expects writeFrame to return 1. Any failure shows up through the gtest
    // assertions, not a return value.
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(path)));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(image.height, image.width);
    // Bitonal is written at 1 bit and every other kind at 8. WriteFrameSettingsAndProperties shows
    // the frame rejects other pairings.
    frame->setStorageBits(kind == kBitonalKind ? 1 : 8);
    frame->setBitsPerPixel(kind == kBitonalKind ? 1 : 8);
    frame->setDataModelKind(kind);
    if (density != nullptr) {
        // setProperty takes a non-const pointer, so the caller's const density is cast for it.
        EXPECT_TRUE(frame->setProperty(const_cast<PcxDensityProperty*>(density)));
    }
    const rastertool::ModelPixels m = rastertool::modelPixels(image, kind);
    if (kind == kPaletteKind) {
        // The model palette holds 3 bytes per entry, so its size in entries is bytes / 3.
        frame->setPaletteSize(static_cast<int32_t>(m.palette.size() / 3));
        frame->setPalette(m.palette.data());
    }
    // Serves the model pixels as rows with the row size the model computed.
    rastertool::MemoryRows rows(image.height, image.width, m.rowBytes, m.pixels);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
}

TEST_F(PcxCodecTest, WrittenFilesReadBackThroughTheTools) {
    ASSERT_TRUE(vextest::requireTool("pcxtoppm"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    struct Case {
        const char* name;
        int32_t kind;
        int32_t colors;
        bool magick;  // ImageMagick inverts 1-bit files
    };
    const Case cases[] = {
        {"palette", kPaletteKind, 256, true},
        {"few colours", kPaletteKind, 40, true},
        {"gray", kGrayKind, 256, true},
        {"bitonal", kBitonalKind, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 x 70: odd 8-bit rows and 1-bit rows with fill bits; long runs.
        RgbImage image = rastertool::patternImage(37, 70, c.colors, c.kind == kGrayKind);
        // Gives 70 consecutive pixels from index 350 the colour at(0, 0). In 8-bit rows these
        // become 70 equal bytes, which the encoder must split into a run of 63 and a run of 7.
        for (int32_t x = 0; x < 70; ++x)
            std::memcpy(image.rgb.data() + 3 * (5 * 70 + x), image.at(0, 0), 3);
        const std::string path = dir.file(std::string(c.name) + ".pcx");
        writePcx(codec, path, c.kind, image);
        EXPECT_EQ(rastertool::toolDecode("pcxtoppm", path), image);
        if (c.magick) {
            EXPECT_EQ(magickDecode(path), image);
        }
        // The same file must match pcxtoppm, ImageMagick where used, and this codec's own reader.
        EXPECT_EQ(decode(path), image);
    }
}

TEST_F(PcxCodecTest, WrittenHeaderAndPalette) {
    const RgbImage gray = rastertool::patternImage(2, 5, 256, true);
    const PcxDensityProperty density(300, 200);
    writePcx(codec, dir.file("g.pcx"), kGrayKind, gray, &density);
    const Bytes g = vextest::readFile(dir.file("g.pcx"));
    ASSERT_GE(g.size(), 128u + 769u);
    // Bytes 8 to 11 are xmax 4 and ymax 1 for 5 by 2 pixels. Bytes 12 to 15 are 300 (44, 1) and
    // 200 from the density.
    const Bytes expectedHead = {10, 5, 1, 8, 0, 0, 0, 0, 4, 0, 1, 0, 44, 1, 200, 0};
    EXPECT_EQ(Bytes(g.begin(), g.begin() + 16), expectedHead);
    EXPECT_EQ(g[65], 1);
    EXPECT_EQ(le16(&g[66]), 5);  // not rounded up to an even count
    // Palette information is written as 0. The gray kind is still read back, through the identity
    // ramp palette at the end.
    EXPECT_EQ(le16(&g[68]), 0);
    EXPECT_EQ(g[g.size() - 769], 12);
    EXPECT_EQ(Bytes(g.end() - 768, g.end()), ramp(256));
    auto frame = frameOf(dir.file("g.pcx"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getDataModelKind(), kGrayKind);

    const RgbImage bitonal = rastertool::patternImage(2, 9, 2);
    writePcx(codec, dir.file("b.pcx"), kBitonalKind, bitonal);
    const Bytes b = vextest::readFile(dir.file("b.pcx"));
    EXPECT_EQ(b[3], 1);
    // 9 pixels of 1 bit need (9 + 7) / 8 = 2 bytes per line.
    EXPECT_EQ(le16(&b[66]), 2);
    EXPECT_EQ(b[b.size() - 769], 12);  // a palette also for one bit
}

TEST_F(PcxCodecTest, WriteFrameSettingsAndProperties) {
    const auto raised = [](auto call) { return codectest::raisedBy(call); };
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("s.pcx"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    struct SizeCase {
        int32_t height, width;
        int32_t code;
    };
    // A side of 0 or above 65536 raises code 9, with the message as it stands. 65536 x 65536 and 1
    // x 1 are accepted at this point.
    for (const SizeCase& c : {SizeCase{0, 5, 9}, SizeCase{5, 0, 9}, SizeCase{65537, 5, 9}, SizeCase{5, 65537, 9},
                              SizeCase{65536, 65536, -1}, SizeCase{1, 1, -1}}) {
        const codectest::Raised r = raised([&] { frame->setSize(c.height, c.width); });
        EXPECT_EQ(r.code, c.code) << c.height << " x " << c.width;
        if (c.code == 9) {
            EXPECT_EQ(r.message, "Invalid Bits Per Pixel");
        }
    }
    // Only 1 and 8 bits are accepted, so 4 raises 7.
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(4); }).code, 7);
    frame->setBitsPerPixel(8);
    // An 8-bit row of 65536 bytes cannot be described by the header.
    EXPECT_EQ(raised([&] { frame->setSize(2, 65536); }).code, 9);
    // Kinds 0, 1 and 5 raise 6.
    for (int32_t kind : {0, 1, 5}) {
        const codectest::Raised r = raised([&] { frame->setDataModelKind(kind); });
        EXPECT_EQ(r.code, 6) << kind;
        EXPECT_EQ(r.message, "Invalid Bits Per Pixel");
    }
    frame->setDataModelKind(kGrayKind);
    // Gray must stay at 8 bits and bitonal at 1 bit. Once the frame is 1-bit bitonal, changing it
    // to palette raises 7.
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(1); }).code, 7);
    frame->setDataModelKind(kBitonalKind);
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(8); }).code, 7);
    EXPECT_EQ(raised([&] { frame->setDataModelKind(kPaletteKind); }).code, 7);

    // Properties: the density always, by id and by name.
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    // The density is listed even before one is set.
    ASSERT_EQ(set->getCount(), 1);
    const StringBuffer name = set->entryAt(0)->getName();
    std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getPropertyByName(name));
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);
    const PcxDensityProperty density(72, 72);
    EXPECT_TRUE(frame->setProperty(const_cast<PcxDensityProperty*>(&density)));
    std::unique_ptr<FormatCodecPropertyInterface> byId(frame->getPropertyById(kDensityProperty));
    EXPECT_EQ(static_cast<PcxDensityProperty*>(byId.get())->horizontal(), 72);
    // Clearing keeps the property but resets its values: horizontal reads 0 afterwards.
    frame->clearProperties();
    byId.reset(frame->getPropertyById(kDensityProperty));
    EXPECT_EQ(static_cast<PcxDensityProperty*>(byId.get())->horizontal(), 0);
    FormatCodecIntProperty other(0, 1, 0);
    // Only the PCX density property is accepted, so a generic integer property is refused.
    EXPECT_FALSE(frame->setProperty(&other));

    // The encode test: 8-bit palette and gray, 1-bit bitonal, sides to 65536
    // (65535 for 8-bit rows); never RGB.
    struct EncodeCase {
        int32_t kind, pixelType, bits, width;
        bool encodes;
    };
    const EncodeCase encodeCases[] = {
        {kPaletteKind, kPixel8Bit, 8, 65535, true}, {kPaletteKind, kPixel8Bit, 8, 65536, false},
        {kGrayKind, kPixel8Bit, 8, 10, true},       {kBitonalKind, kPixel1Bit, 1, 65536, true},
        {kRgbKind, kPixel32Bit, 24, 10, false},     {kGrayKind, kPixel8Bit, 4, 10, false},
    };
    for (const EncodeCase& c : encodeCases) {
        const DataModel model(static_cast<DataModelKind>(c.kind), kSampleUnsigned, c.pixelType, c.bits);
        // A 65535-pixel palette row fits the 16-bit bytes-per-line field but 65536 does not. A
        // 1-bit row of 65536 pixels needs only 8192 bytes. RGB and 4-bit gray are never encoded.
        EXPECT_EQ(codec.canEncode(model, c.width, 2), c.encodes) << c.kind << " " << c.bits << " " << c.width;
    }
}

TEST_F(PcxCodecTest, WriteFrameErrorsInOrder) {
    const auto raised = [](auto call) { return codectest::raisedBy(call); };
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("w.pcx"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(2, 3);
    frame->setBitsPerPixel(8);
    frame->setDataModelKind(kGrayKind);
    // A second frame from the same writer, one row high. Writing it with matching one-row data
    // still raises code 4.
    std::unique_ptr<WriteImageFileFrameInterface> single(writer->createFrame());
    single->setSize(1, 3);
    single->setBitsPerPixel(8);
    single->setDataModelKind(kGrayKind);
    // A frame from the BMP codec, used to show that a frame from another codec is refused.
    BmpFormatCodec bmpCodec;
    std::unique_ptr<WriteImageFileInterface> bmp(bmpCodec.openWriteFile());
    ASSERT_TRUE(bmp->open(imratest::fileSpec(dir.file("other.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> bmpFrame(bmp->createFrame());
    rastertool::MemoryRows rows(2, 3, 3, Bytes(6, 9));
    rastertool::MemoryRows oneRow(1, 3, 3, Bytes(3, 9));
    // Rows 4 wide do not match the frame's 3.
    rastertool::MemoryRows wrongSize(2, 4, 4, Bytes(8, 9));
    rastertool::MemoryRows empty(0, 3, 3, {});
    struct Case {
        const char* name;
        WriteImageFileFrameInterface* frame;
        RowIteratorInterface* rows;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"no frame", nullptr, &rows, 0, "NULL parameter"},
        {"no rows", frame.get(), nullptr, 0, "NULL parameter"},
        {"another codec's frame", bmpFrame.get(), &rows, 0, "Invalid Frame Attributes"},
        {"no rows at all", frame.get(), &empty, 2, "Invalid RowIterator dimensions"},
        {"other size", frame.get(), &wrongSize, 3, "RowIterator-Set Parameters mismatch"},
        {"one row", single.get(), &oneRow, 4, "Parameters Set mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // raisedBy runs the call and catches what it raises, so the code and message can be
        // compared.
        const codectest::Raised r = raised([&] { writer->writeFrame(c.frame, c.rows); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    // After one successful write, a second frame on the same file raises 5.
    const codectest::Raised second = raised([&] { writer->writeFrame(frame.get(), &rows); });
    EXPECT_EQ(second.code, 5);
    EXPECT_EQ(second.message, "PCX does not support multiple frames");

    // A writer that never wrote removes its file; an existing file is never
    // overwritten.
    {
        std::unique_ptr<WriteImageFileInterface> unused(codec.openWriteFile());
        ASSERT_TRUE(unused->open(imratest::fileSpec(dir.file("never.pcx"))));
        // A writer already open on one path refuses to open an existing file, and so does a fresh
        // writer below.
        EXPECT_FALSE(unused->open(imratest::fileSpec(dir.file("w.pcx"))));
        std::unique_ptr<WriteImageFileInterface> again(codec.openWriteFile());
        EXPECT_FALSE(again->open(imratest::fileSpec(dir.file("w.pcx"))));
    }
    // never.pcx is gone once the writer that never wrote leaves scope.
    EXPECT_NE(::access(dir.file("never.pcx").c_str(), F_OK), 0);
}

}  // namespace
