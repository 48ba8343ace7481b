/*
 * Checks a PICT codec by reading pictures back through it and comparing the results. The pictures
 * are built opcode by opcode with PictWriter, or made by the external tools ppmtopict and
 * ImageMagick convert. Each picture is written into the test directory and read through the
 * codec's frame and row iterator, then compared with expected RGB rows or with ImageMagick's own
 * reading of the same file. Other tests drive PictTransferMode and PictDecoder::RowUnpacker
 * directly, set size limits through codectest::PixelLimit, and cut pictures at every length. A
 * session-level read checks the message raised for a cut file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/FileReadDescriptor.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/PictCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/FuzzFindings.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::vector<uint8_t>;

// A picture written opcode by opcode: the preamble, the size, the frame and
// the version opcode first, OpEndPic last.
class PictWriter {
public:
    // Each picture starts with 512 zero bytes and a picture-size word of zero, then the frame.
    // Version 1 writes the one-byte version opcode pair. Version 2 writes the version opcode with
    // its 0x02FF argument, then opcode 0x0C00 and 24 zero bytes.
    PictWriter(int top, int left, int bottom, int right, int version = 2) : _version(version) {
        // opcode() measures word alignment from offset 512, so these leading bytes must stay
        // exactly 512 long.
        _bytes.assign(512, 0);
        u16(0);
        rect(top, left, bottom, right);
        if (version == 1) {
            u8(0x11);
            u8(0x01);
        } else {
            u16(0x0011);
            u16(0x02FF);
            // At this point 14 bytes follow the preamble (size word, frame, two words), an even
            // count, so no pad byte is added before 0x0C00.
            opcode(0x0C00);
            for (int i = 0; i < 24; ++i)
                u8(0);
        }
    }

    // The cast keeps only the low 8 bits, so u16 can pass v and v >> 8 unmasked; for example
    // u16(0x02FF) writes 0x02 and then 0xFF.
    PictWriter& u8(int v) {
        _bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    PictWriter& u16(int v) {
        u8(v >> 8);
        return u8(v);
    }
    // Big-endian: the high half goes first, as with u16.
    PictWriter& u32(uint32_t v) {
        u16(static_cast<int>(v >> 16));
        return u16(static_cast<int>(v & 0xFFFF));
    }
    // Rectangles are stored as top, left, bottom, right, matching the argument order.
    PictWriter& rect(int top, int left, int bottom, int right) { return u16(top).u16(left).u16(bottom).u16(right); }
    PictWriter& raw(const Bytes& bytes) {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Version 2 opcodes start on an even offset from the picture size.
    PictWriter& opcode(int op) {
        // Version 1 opcodes are single bytes with no alignment.
        if (_version == 1)
            return u8(op);
        // An odd count of bytes after the preamble gets one zero pad byte. A 3-character LongText,
        // for instance, leaves the next opcode needing one.
        if ((_bytes.size() - 512) % 2 != 0)
            u8(0);
        return u16(op);
    }

    // The pixel map fields after the row size, up to the colour table.
    PictWriter& pixelMap(int height, int width, int pixelSize, int components, int packType = 0) {
        rect(0, 0, height, width);
        u16(0).u16(packType).u32(0).u32(0x480000).u32(0x480000);
        u16(pixelSize <= 8 ? 0 : 16).u16(pixelSize).u16(components).u16(pixelSize <= 8 ? pixelSize : 8);
        return u32(0).u32(0).u32(0);
    }
    // ENTRIES (value, r, g, b) of 16-bit each.
    PictWriter& colorTable(const std::vector<std::vector<int>>& entries, bool byPosition) {
        // The flag word is 0x8000 when entries are to be taken by position; the count field is one
        // less than the entry count, so kThreeColours writes 2.
        u32(0).u16(byPosition ? 0x8000 : 0).u16(static_cast<int>(entries.size()) - 1);
        for (const auto& e : entries)
            u16(e[0]).u16(e[1]).u16(e[2]).u16(e[3]);
        return *this;
    }
    // Rows packed as literal runs, each behind its count byte(s).
    PictWriter& packedRows(const std::vector<Bytes>& rows, bool wideCount, int unit = 1) {
        for (const Bytes& row : rows) {
            Bytes packed;
            for (size_t at = 0; at < row.size();) {
                // A 260-byte row with unit 1 gives runs of 128, 128 and 4, written behind count
                // bytes 127, 127 and 3, for a packed size of 263.
                const size_t n = std::min<size_t>(128, (row.size() - at) / unit);
                packed.push_back(static_cast<uint8_t>(n - 1));
                packed.insert(packed.end(), row.begin() + at, row.begin() + at + n * unit);
                at += n * unit;
            }
            // Two-byte counts are needed once a packed row can exceed 255 bytes; a one-byte count
            // would keep only the low 8 bits of the size.
            if (wideCount)
                u16(static_cast<int>(packed.size()));
            else
                u8(static_cast<int>(packed.size()));
            raw(packed);
        }
        return *this;
    }

    // One 8-bit PackBitsRect of ROWS (each of at least 8 bytes), drawn at
    // DESTINATION (top, left, bottom, right) with MODE.
    PictWriter& indexed(const std::vector<Bytes>& rows, const std::vector<std::vector<int>>& table,
                        std::vector<int> destination = {}, int mode = 0, bool byPosition = false) {
        // The width comes from the first row, so every row must be as long as it.
        const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
        if (destination.empty())
            destination = {0, 0, height, width};
        // 0x8000 in the row-size word marks a pixel map rather than a bitmap; at 8 bits a row
        // holds width bytes.
        opcode(0x0098).u16(0x8000 | width).pixelMap(height, width, 8, 1).colorTable(table, byPosition);
        // The source is the whole map; only the destination and the mode vary between callers.
        rect(0, 0, height, width).rect(destination[0], destination[1], destination[2], destination[3]).u16(mode);
        return packedRows(rows, false);
    }
    // One DirectBitsRect of 32-bit pixels, rows given as RGB triples.
    PictWriter& direct32(const std::vector<Rgb>& rows, int mode = 0, int components = 3) {
        const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size() / 3);
        // Row size is 4 * width for 32-bit pixels, and pack type 4 stores each row as separate
        // component planes.
        opcode(0x009A).u32(0xFF).u16(0x8000 | 4 * width).pixelMap(height, width, 32, components, 4);
        rect(0, 0, height, width).rect(0, 0, height, width).u16(mode);
        std::vector<Bytes> planes;
        for (const Rgb& row : rows) {
            Bytes plane;
            // With 4 components an alpha plane of 0xFF comes first. The red, green and blue planes
            // follow, each width bytes long. A 3-pixel row thus becomes R R R G G G B B B, or 12
            // bytes with alpha.
            if (components == 4)
                plane.insert(plane.end(), width, 0xFF);
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < width; ++x)
                    plane.push_back(row[3 * x + c]);
            planes.push_back(plane);
        }
        // Rows over 250 bytes get two-byte counts, so a 63-pixel row (252 bytes) already uses
        // them.
        return packedRows(planes, 4 * width > 250);
    }

    // Appends OpEndPic (aligned as any opcode) and returns a copy of everything written so far.
    Bytes end() {
        opcode(0x00FF);
        return _bytes;
    }

private:
    int _version;
    Bytes _bytes;
};

// Index 0 white, 1 red, 2 green. The decoder keeps the high byte of each 16-bit value, so 0xFF00
// becomes 255, 0x8000 becomes 128 and 0x4000 becomes 64, as FrameFacts checks.
const std::vector<std::vector<int>> kThreeColours = {
    {0, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 0xFF00, 0, 0}, {2, 0, 0x8000, 0x4000}};

// An image of W x H given as rows of RGB triples.
RgbImage image(const std::vector<Rgb>& rows) {
    RgbImage out;
    out.height = static_cast<int32_t>(rows.size());
    out.width = static_cast<int32_t>(rows[0].size() / 3);
    for (const Rgb& row : rows)
        out.rgb.insert(out.rgb.end(), row.begin(), row.end());
    return out;
}

class PictCodecTest : public rastertool::CodecFileTest<PictFormatCodec> {
protected:
    RgbImage decode(const Bytes& bytes) { return rastertool::codecDecode(codec, put("p.pct", bytes)); }
    // The frame's model kind, or -1 without an image.
    int32_t kindOf(const Bytes& bytes) {
        auto frame = frameOf(put("k.pct", bytes));
        if (!frame)
            return -2;
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        return rows ? frame->getDataModelKind() : -1;
    }
    // A tool's command run on a P6 image of SOURCE into a picture file.
    std::string toolPicture(const std::string& name, const RgbImage& source, const std::vector<std::string>& command) {
        const std::string in = dir.file(name + ".ppm"), out = dir.file(name + ".pct");
        vextest::writeFile(in, rastertool::ppmOf(source));
        std::vector<std::string> argv = command;
        if (argv[0] == "convert") {
            argv.insert(argv.begin() + 1, in);
            argv.push_back("PICT:" + out);
            rastertool::runTool(argv);
        } else {
            argv.push_back(in);
            vextest::writeFile(out, rastertool::runTool(argv));
        }
        return out;
    }
    // ImageMagick's own reading of FILE, written as PPM on standard output and parsed back into
    // RGB.
    RgbImage imageMagick(const std::string& file) {
        return rastertool::parsePnm(rastertool::runTool({"convert", "PICT:" + file, "ppm:-"}));
    }
};

TEST_F(PictCodecTest, ToolPicturesDecodeAsImageMagickReadsThem) {
    ASSERT_TRUE(vextest::requireTool("ppmtopict"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    struct Case {
        const char* name;
        RgbImage source;
        std::vector<std::string> command;
        int32_t kind;
    };
    // Each tool picture must decode exactly to its source and to ImageMagick's reading, so the
    // path through the tool is lossless for these images.
    const std::vector<Case> cases = {
        {"ppmtopict", rastertool::patternImage(23, 37, 200), {"ppmtopict"}, kPaletteKind},
        {"ppmtopict wide rows", rastertool::patternImage(5, 300, 90), {"ppmtopict"}, kPaletteKind},
        {"palette image", rastertool::patternImage(17, 29, 12), {"convert", "-type", "palette"}, kPaletteKind},
        {"true colour", rastertool::patternImage(13, 31, 256), {"convert", "-type", "truecolor"}, kRgbKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = toolPicture("tool", c.source, c.command);
        const RgbImage ours = rastertool::codecDecode(codec, file);
        EXPECT_EQ(ours, imageMagick(file));
        EXPECT_EQ(ours, c.source);
        auto frame = frameOf(file);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getDataModelKind(), c.kind);
    }
    // ImageMagick's rose, a DirectBitsRect of 32-bit pixels.
    const std::string rose = dir.file("rose.pct");
    // rose: is ImageMagick's built-in 70 x 46 image; only agreement with ImageMagick is checked,
    // not the source pixels.
    rastertool::runTool({"convert", "rose:", "PICT:" + rose});
    const RgbImage ours = rastertool::codecDecode(codec, rose);
    EXPECT_EQ(ours.width, 70);
    EXPECT_EQ(ours.height, 46);
    EXPECT_EQ(ours, imageMagick(rose));
}

TEST_F(PictCodecTest, FrameFacts) {
    // Two rows of 8 pixels: the first all index 1 (red), the second all index 2 (green).
    const Bytes picture = PictWriter(0, 0, 2, 8).indexed({Bytes(8, 1), Bytes(8, 2)}, kThreeColours).end();
    auto frame = frameOf(put("f.pct", picture));
    ASSERT_TRUE(frame);
    EXPECT_EQ(reader->getNumFrames(), 1);
    // The picture has one frame, opened as index 0, so index 1 gives nothing.
    EXPECT_EQ(reader->openFrame(1), nullptr);
    int32_t height = 0, width = 0;
    frame->getSize(height, width);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(frame->getFrameIndex(), 1);
    EXPECT_EQ(frame->getDataModelKind(), kPaletteKind);
    EXPECT_EQ(frame->getPixelType(), kPixel8Bit);
    EXPECT_EQ(frame->getBitsPerPixel(), 8);
    EXPECT_EQ(frame->getOrientation(), 0);
    EXPECT_TRUE(frame->supportsAccess(kAccessSequential));
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);
    ASSERT_EQ(frame->getPaletteSize(), 3);
    uint8_t palette[9];
    ASSERT_EQ(frame->getPalette(3, palette), 9);
    // The palette is 8-bit RGB triples taken from the high bytes of the table's 16-bit values.
    EXPECT_EQ(Bytes(palette, palette + 9), (Bytes{255, 255, 255, 255, 0, 0, 0, 128, 64}));
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_TRUE(rows);
    // One index byte per pixel, so an 8-pixel row is 8 bytes.
    EXPECT_EQ(rows->getRowBytes(), 8);
    DataBuffer row(8);
    rows->start();
    rows->getRow(row);
    EXPECT_EQ(Bytes(row.getData(), row.getData() + 8), Bytes(8, 1));
    EXPECT_TRUE(rows->next());
    rows->getRow(row);
    EXPECT_EQ(Bytes(row.getData(), row.getData() + 8), Bytes(8, 2));

    // A world file beside the picture is its correlation.
    vextest::writeFile(dir.file("w.ptw"), std::string("2\n0\n0\n-2\n100.5\n200.5\n"));
    auto placed = frameOf(put("w.pct", picture));
    ASSERT_TRUE(placed);
    std::unique_ptr<FormatCodecPropertyInterface> correlation(placed->getPropertyById(kCorrelationProperty));
    EXPECT_TRUE(correlation);
    std::unique_ptr<FormatCodecPropertySetIterator> set(placed->createPropertySetIterator());
    // The world file makes the correlation the frame's one property set.
    EXPECT_EQ(set->getCount(), 1);
}

// Pictures made here, one case each, as the RGB image they give (no rows
// for no image) and the model kind of their frame.
TEST_F(PictCodecTest, MadePictures) {
    // Colours as 8-bit RGB, with G matching the decoded kThreeColours entry 2.
    const Rgb W = {255, 255, 255}, K = {0, 0, 0}, R = {255, 0, 0}, G = {0, 128, 64};
    const auto row = [](std::initializer_list<Rgb> pixels) {
        Rgb out;
        for (const Rgb& p : pixels)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto repeat = [](const Rgb& pixel, int n) {
        Rgb out;
        for (int i = 0; i < n; ++i)
            out.insert(out.end(), pixel.begin(), pixel.end());
        return out;
    };
    const auto concat = [](Rgb a, const Rgb& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Like kThreeColours but index 2 is black, used where a mode treats black sources specially.
    const std::vector<std::vector<int>> withBlack = {{0, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 0xFF00, 0, 0}, {2, 0, 0, 0}};
    const Bytes reds(8, 1);
    // Over kThreeColours these indexes decode as mixedRgb: W R G W R G W R.
    const Bytes mixed = {0, 1, 2, 0, 1, 2, 0, 1};
    const Rgb mixedRgb = row({W, R, G, W, R, G, W, R});
    struct Case {
        const char* name;
        Bytes picture;
        int32_t kind;
        std::vector<Rgb> rows;  // none: no image
    };
    std::vector<Case> cases;

    {
        // Two rows of 10 pixels, 2 bytes a row, stored unpacked.
        PictWriter p(0, 0, 2, 10);
        // BitsRect with row size 2 (no 0x8000 flag, so a 1-bit bitmap); bounds, source and
        // destination all cover the 10 x 2 frame, then mode 0.
        p.opcode(0x0090).u16(2).rect(0, 0, 2, 10).rect(0, 0, 2, 10).rect(0, 0, 2, 10).u16(0);
        // Set bits are black. 0xA0 0xC0 gives K W K W W W W W, then K K for pixels 8 and 9. 0x01
        // 0x40 gives seven W and a K, then W K.
        p.u8(0xA0).u8(0xC0).u8(0x01).u8(0x40);
        cases.push_back({"bitmap", p.end(), kPaletteKind,
                         {row({K, W, K, W, W, W, W, W, K, K}), row({W, W, W, W, W, W, W, K, W, K})}});
    }
    {
        // Rows under 8 bytes are stored unpacked: red, green and blue 31.
        PictWriter p(0, 0, 1, 3);
        // Row size 6 is 3 pixels of 2 bytes; pack type 1 stores them raw.
        p.opcode(0x009A).u32(0xFF).u16(0x8006).pixelMap(1, 3, 16, 3, 1).rect(0, 0, 1, 3).rect(0, 0, 1, 3).u16(0);
        // Each 5-bit channel at 31 is shifted up 3 bits, giving 248; the other channels are 0.
        p.u16(0x7C00).u16(0x03E0).u16(0x001F);
        cases.push_back({"16-bit direct", p.end(), kRgbKind, {row({{248, 0, 0}, {0, 248, 0}, {0, 0, 248}})}});
    }
    {
        // Packed in 2-byte units: 0x7FFF four times, then 0x0421 once.
        PictWriter p(0, 0, 1, 5);
        // Pack type 3 packs in 2-byte units; row size 10 is 5 pixels.
        p.opcode(0x009A).u32(0xFF).u16(0x800A).pixelMap(1, 5, 16, 3, 3).rect(0, 0, 1, 5).rect(0, 0, 1, 5).u16(0);
        // The packed row is 6 bytes long. 0xFD (-3) repeats the next unit 1 + 3 = 4 times. 0x00
        // copies one unit literally. 0x7FFF decodes to 248 in every channel and 0x0421 to 8.
        p.u8(6).u8(0xFD).u16(0x7FFF).u8(0x00).u16(0x0421);
        cases.push_back({"16-bit packed", p.end(), kRgbKind, {concat(repeat({248, 248, 248}, 4), {8, 8, 8})}});
    }
    {
        // Flag 128 repeats 129 times.
        PictWriter p(0, 0, 1, 130);
        p.opcode(0x0098).u16(0x8000 | 130).pixelMap(1, 130, 8, 1).colorTable(kThreeColours, false);
        // Packed length 4: flag 0x80 (-128) repeats index 1 for 129 pixels, then 0x00 copies one
        // literal byte, index 2, filling all 130.
        p.rect(0, 0, 1, 130).rect(0, 0, 1, 130).u16(0).u8(4).u8(0x80).u8(1).u8(0).u8(2);
        cases.push_back({"PackBits flag 128", p.end(), kPaletteKind, {concat(repeat(R, 129), G)}});
    }
    // The entry values 7, 9 and 3 are ignored when the table is taken by position, so indexes map
    // to white, red, green in order.
    cases.push_back({"table by position",
                     PictWriter(0, 0, 1, 8)
                         .indexed({mixed}, {{7, 0xFFFF, 0xFFFF, 0xFFFF}, {9, 0xFF00, 0, 0}, {3, 0, 0x8000, 0x4000}},
                                  {}, 0, true)
                         .end(),
                     kPaletteKind,
                     {mixedRgb}});
    // Taken by value, index 0 finds the entry with value 0 (red), 1 green and 2 white, so 0 1 2
    // becomes R G W.
    cases.push_back({"table by value",
                     PictWriter(0, 0, 1, 8)
                         .indexed({mixed}, {{2, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0xFF00, 0, 0}, {1, 0, 0x8000, 0x4000}})
                         .end(),
                     kPaletteKind,
                     {row({R, G, W, R, G, W, R, G})}});
    // Indexes 7 and 200 lie past the three entries and decode as black.
    cases.push_back({"index past the table", PictWriter(0, 0, 1, 8).indexed({{7, 1, 2, 0, 200, 1, 1, 1}}, kThreeColours).end(),
                     kPaletteKind, {row({K, R, G, W, K, R, R, R})}});
    {
        // Pixels of 4 and 2 bits, unpacked rows of 4 and 2 bytes.
        std::vector<std::vector<int>> eight;
        // Entry i has red i * 0x2000 and green 0xFFFF - i * 0x2000. Entry 1, for instance, has
        // 0x2000 and 0xDFFF, which decode to 32 and 223 (255 - 32).
        for (int i = 0; i < 8; ++i)
            eight.push_back({i, i * 0x2000, 0xFFFF - i * 0x2000, 0});
        PictWriter p(0, 0, 2, 8);
        // 4-bit pixels, row size 4: 0x01 0x23 0x45 0x67 hold indexes 0 to 7 from the high nibble
        // down.
        p.opcode(0x0098).u16(0x8004).pixelMap(1, 8, 4, 1).colorTable(eight, false);
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).u8(0x01).u8(0x23).u8(0x45).u8(0x67);
        p.opcode(0x0098).u16(0x8002).pixelMap(1, 8, 2, 1).colorTable(eight, false);
        // 2-bit pixels drawn into frame row 1: 0x1B splits into 0 1 2 3 and 0xE4 into 3 2 1 0.
        p.rect(0, 0, 1, 8).rect(1, 0, 2, 8).u16(0).u8(0x1B).u8(0xE4);
        Rgb first, second;
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7})
            first = concat(first, {static_cast<uint8_t>(i * 32), static_cast<uint8_t>(255 - i * 32), 0});
        for (int i : {0, 1, 2, 3, 3, 2, 1, 0})
            second = concat(second, {static_cast<uint8_t>(i * 32), static_cast<uint8_t>(255 - i * 32), 0});
        cases.push_back({"4- and 2-bit pixels", p.end(), kRgbKind, {first, second}});
    }
    cases.push_back({"two operations",
                     PictWriter(0, 0, 2, 8).indexed({reds, reds}, kThreeColours).direct32({repeat({1, 2, 3}, 8)}).end(),
                     kRgbKind,
                     {repeat({1, 2, 3}, 8), repeat(R, 8)}});
    cases.push_back({"direct pixels with alpha",
                     PictWriter(0, 0, 1, 3).direct32({row({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})}, 0, 4).end(), kRgbKind,
                     {row({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})}});
    cases.push_back({"pixels nothing covers are white",
                     PictWriter(0, 0, 3, 8).indexed({reds, mixed}, kThreeColours, {1, 0, 3, 8}).end(), kRgbKind,
                     {repeat(W, 8), repeat(R, 8), mixedRgb}});
    // A frame whose left edge lies at -3: what the two operations draw
    // lies from column 3 on, and every pixel around and between is white.
    cases.push_back({"pixels around two drawings are white",
                     PictWriter(0, -3, 3, 8)
                         .direct32({row({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})})
                         .indexed({mixed}, kThreeColours, {2, 0, 3, 8})
                         .end(),
                     kRgbKind,
                     {concat(concat(repeat(W, 3), row({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})), repeat(W, 5)),
                      repeat(W, 11), concat(repeat(W, 3), mixedRgb)}});
    cases.push_back({"one indexed operation with srcOr",
                     PictWriter(0, 0, 1, 8).indexed({mixed}, withBlack, {}, 1).end(), kRgbKind,
                     {row({W, W, K, W, W, K, W, W})}});
    cases.push_back({"transparent",
                     PictWriter(0, 0, 1, 8).indexed({reds}, kThreeColours).indexed({{0, 2, 0, 2, 0, 0, 2, 2}}, kThreeColours, {}, 36).end(),
                     kRgbKind,
                     {row({R, G, R, G, R, R, G, G})}});
    {
        PictWriter p(0, 0, 1, 8);
        // OpColor sets every channel's weight to 0x8000, one half.
        p.opcode(0x001F).u16(0x8000).u16(0x8000).u16(0x8000);
        p.indexed({reds}, kThreeColours).indexed({Bytes(8, 2)}, kThreeColours, {}, 32);
        // Blending green over red at half weight gives red 0xFF00 / 2 (127), green 0x8000 / 2 (64)
        // and blue 0x4000 / 2 (32).
        cases.push_back({"blend by the last OpColor", p.end(), kRgbKind, {repeat({127, 64, 32}, 8)}});
    }
    cases.push_back({"addPin without OpColor pins to black",
                     PictWriter(0, 0, 1, 8).indexed({reds}, kThreeColours).indexed({mixed}, kThreeColours, {}, 33).end(),
                     kRgbKind, {repeat(K, 8)}});
    {
        PictWriter p(0, 0, 1, 8);
        p.indexed({reds}, kThreeColours);
        // The pin colour is 0x1000 in each channel, set after the red operation and before the
        // subPin one.
        p.opcode(0x001F).u16(0x1000).u16(0x1000).u16(0x1000);
        p.indexed({Bytes(8, 2)}, kThreeColours, {}, 35);
        // subPin takes source from destination and pins at 0x1000. Red stays 0xFF00 (255), while
        // green 0 - 0x8000 and blue 0 - 0x4000 pin to 0x1000 (16).
        cases.push_back({"subPin", p.end(), kRgbKind, {repeat({255, 16, 16}, 8)}});
    }
    // 0x40 is a dither flag; without it the mode is 0, a plain copy, and the frame stays palette.
    cases.push_back({"dither flag is a copy", PictWriter(0, 0, 1, 8).indexed({mixed}, kThreeColours, {}, 0x40).end(),
                     kPaletteKind, {mixedRgb}});
    {
        // Everything the walk passes over before the pixels.
        PictWriter p(0, 0, 1, 8);
        p.opcode(0x0001).u16(10).rect(0, 0, 1, 8);                         // Clip
        p.opcode(0x0003).u16(3);                                           // TxFont
        p.opcode(0x0028).u32(0).u8(3).raw({'a', 'b', 'c'});                // LongText
        p.opcode(0x002B).u16(0).u8(2).raw({'d', 'e'});                     // DHDVText
        // Pattern opcode 0x0012 is skipped by its 8 pattern bytes, then three words.
        p.opcode(0x0012).u16(2).raw(Bytes(8, 0)).u16(1).u16(2).u16(3);     // dither pattern
        // Opcode 0x0013 carries a 1-bit pixel pattern: 8 bytes, a pixel map of 2 rows with its
        // table, then the raw pattern rows.
        p.opcode(0x0013).u16(1).raw(Bytes(8, 0)).u16(0x8002).pixelMap(2, 8, 1, 1).colorTable(withBlack, false);
        p.u8(0xFF).u8(0x00).u8(0x0F).u8(0xF0);                            // pattern rows
        p.opcode(0x0070).u16(12).rect(0, 0, 1, 8).u16(0);                  // framePoly
        p.opcode(0x0030).rect(0, 0, 1, 8);                                 // frameRect
        p.opcode(0x0060).rect(0, 0, 1, 8).u32(0);                          // frameArc
        p.opcode(0x00A0).u16(100);                                         // ShortComment
        p.opcode(0x00A1).u16(100).u16(3).raw({1, 2, 3});                   // LongComment
        p.opcode(0x00A5).u16(2).u16(0);                                    // reserved
        p.opcode(0x00D5).u32(6).raw(Bytes(6, 0));                          // reserved
        p.opcode(0x0200).u32(0);                                           // reserved, 4 bytes
        p.opcode(0x8050);                                                  // reserved, none
        p.opcode(0x8100).u32(2).u16(0);                                    // reserved
        p.opcode(0x0099).u16(0x8000 | 8).pixelMap(1, 8, 8, 1).colorTable(kThreeColours, false);
        // PackBitsRgn carries a region (size 10 and its box) after the mode and before its rows;
        // the region is read past, not applied.
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).u16(10).rect(0, 0, 1, 8).packedRows({mixed}, false);
        cases.push_back({"opcodes passed over, a region skipped", p.end(), kPaletteKind, {mixedRgb}});
    }
    {
        PictWriter p(0, 0, 1, 8, 1);
        // In version 1 the opcode 0x98 is one byte and nothing is word aligned.
        p.opcode(0x98).u16(0x8000 | 8).pixelMap(1, 8, 8, 1).colorTable(kThreeColours, false);
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).packedRows({mixed}, false);
        p.opcode(0xA0).u16(1);
        cases.push_back({"version 1", p.end(), kPaletteKind, {mixedRgb}});
    }
    {
        PictWriter p(0, 0, 1, 8);
        p.opcode(0x0098).u16(0x8000 | 8).pixelMap(1, 8, 8, 1).colorTable(kThreeColours, false);
        // Packed length 108: count 7 copies the 8 indexes, and 99 padding bytes follow. A packed
        // row of row size + 100 is still accepted.
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).u8(108).u8(7).raw(mixed).raw(Bytes(99, 0));
        cases.push_back({"packed row of row size + 100", p.end(), kPaletteKind, {mixedRgb}});
    }
    {
        PictWriter p(0, 0, 1, 8);
        p.opcode(0x0098).u16(0x8000 | 8).pixelMap(1, 8, 8, 1).colorTable(kThreeColours, false);
        // One more padding byte makes 109, past row size + 100, and the picture gives no image.
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).u8(109).u8(7).raw(mixed).raw(Bytes(100, 0));
        cases.push_back({"packed row longer than row size + 100", p.end(), 0, {}});
    }
    {
        // Pack type 1: rows of 8 bytes or more stored as they are, no counts.
        PictWriter p(0, 0, 2, 8);
        // Pack type 1 stores even 8-byte rows raw, with no count bytes.
        p.opcode(0x0098).u16(0x8000 | 8).pixelMap(2, 8, 8, 1, 1).colorTable(kThreeColours, false);
        p.rect(0, 0, 2, 8).rect(0, 0, 2, 8).u16(0).raw(mixed).raw(reds);
        cases.push_back({"pack type 1, rows stored unpacked", p.end(), kPaletteKind, {mixedRgb, repeat(R, 8)}});
    }
    {
        // Source rows 1 and 2 of three drawn into rows 0 and 1; row 0 of the
        // source is passed over.
        PictWriter p(0, 0, 2, 8);
        p.opcode(0x0098).u16(0x8000 | 8).pixelMap(3, 8, 8, 1).colorTable(kThreeColours, false);
        // The source rectangle starts at map row 1, so the first stored row (index 2) is passed
        // over and the next two fill the frame.
        p.rect(1, 0, 3, 8).rect(0, 0, 2, 8).u16(0).packedRows({Bytes(8, 2), mixed, reds}, false);
        cases.push_back({"source rows below the bounds' top", p.end(), kPaletteKind, {mixedRgb, repeat(R, 8)}});
    }
    // The destination is as wide as the source but shifted 2 pixels right; such a picture gives no
    // image, and neither does a destination twice the width.
    cases.push_back({"shifted pixel map", PictWriter(0, 0, 1, 10).indexed({mixed}, kThreeColours, {0, 2, 1, 10}).end(), 0, {}});
    cases.push_back({"scaled pixel map", PictWriter(0, 0, 1, 16).indexed({mixed}, kThreeColours, {0, 0, 1, 16}).end(), 0, {}});
    cases.push_back({"no pixel operation", PictWriter(0, 0, 1, 8).opcode(0x0030).rect(0, 0, 1, 8).end(), 0, {}});
    {
        PictWriter p(0, 0, 1, 8);
        // A LongComment claiming 0x7FFF bytes runs past the picture's end, so even the earlier
        // pixels give no image.
        p.indexed({mixed}, kThreeColours).opcode(0x00A1).u16(0).u16(0x7FFF).raw(Bytes(10, 0));
        cases.push_back({"comment past the end", p.end(), 0, {}});
    }
    {
        PictWriter p(0, 0, 1, 8);
        p.opcode(0x0098).u16(0x8000 | 8).pixelMap(1, 8, 16, 1).colorTable(kThreeColours, false);
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0).packedRows({mixed}, false);
        cases.push_back({"indexed pixels of 16 bits", p.end(), 0, {}});
    }

    {
        // Bounds without width: rows of no bytes, unpacked.
        PictWriter p(0, 0, 1, 8);
        // Bounds of width 0 with row size 0, so each of the 3 rows holds no bytes.
        p.opcode(0x0098).u16(0x8000).pixelMap(3, 0, 8, 1).colorTable(kThreeColours, false);
        p.rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0);
        cases.push_back({"pixel map without width", p.end(), 0, {}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty row list expects -1 whatever kind the case names.
        EXPECT_EQ(kindOf(c.picture), c.rows.empty() ? -1 : c.kind);
        EXPECT_EQ(decode(c.picture), c.rows.empty() ? RgbImage() : image(c.rows));
    }
}

// A frame beyond the pixel limit, or a drawn box or pixel data beyond the
// size limit: the frame keeps its size and its rows are refused, naming it
// and the limit. Only the drawn box counts against the size limit: six
// bytes a pixel in drawing planes, one for 8-bit output.
TEST_F(PictCodecTest, FrameBoxAndPixelDataBeyondTheLimitsAreRefused) {
    // Returns the failure the rows tell: empty when read, otherwise the refusal text. It also
    // checks that refused rows report 0 rows.
    const auto refusal = [&](const Bytes& bytes) {
        auto frame = frameOf(put("k.pct", bytes));
        if (!frame)
            return std::string("no frame");
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            return std::string("no rows");
        int32_t height = 0, width = 0;
        frame->getSize(height, width);
        const std::string failure = codectest::readFailureOf(*rows);
        // Rows that read report the frame's full height; refused ones report none.
        EXPECT_EQ(rows->getNumRows(), failure.empty() ? height : 0);
        return failure;
    };
    // Ten rows of index 1 (red) drawn into rows 5 to 14 of a 20 x 20
    // frame: a box of 600 bytes in planes, where the frame's would take 2400.
    const Bytes boxed = PictWriter(0, 0, 20, 20).indexed(std::vector<Bytes>(10, Bytes(10, 1)), kThreeColours,
                                                         {5, 0, 15, 10}).end();
    // A 10 x 10 palette picture covering its frame, read as 8-bit output at one byte a pixel: 100
    // bytes.
    const Bytes covering = PictWriter(0, 0, 10, 10).indexed(std::vector<Bytes>(10, Bytes(10, 1)), kThreeColours).end();
    struct Case {
        const char* name;
        int64_t limit;
        const Bytes& picture;
        std::string failure;  // empty: read
    };
    const Case cases[] = {
        {"box within the limit", 600, boxed, ""},
        {"box beyond the limit", 599, boxed,
         "PICT frame of 20 x 20 pixels: its drawn box of 10 x 10 pixels holds 600 bytes, beyond the limit of 599 "
         "bytes"},
        {"8-bit output, one byte a pixel", 100, covering, ""},
        {"frame beyond the pixel limit", 399, boxed, "PICT frame of 20 x 20 pixels is beyond the limit of 399 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codectest::PixelLimit limit(c.limit);
        EXPECT_EQ(refusal(c.picture), c.failure);
    }
    {
        codectest::PixelLimit limit(600);
        // All 20 rows start white (60 bytes of 0xFF). Rows 5 to 14, columns 0 to 9, get green and
        // blue cleared, leaving red where the box is drawn.
        std::vector<Rgb> rows(20, Rgb(60, 0xFF));
        for (int32_t y = 5; y < 15; ++y)
            for (int32_t x = 0; x < 10; ++x)
                rows[y][3 * x + 1] = rows[y][3 * x + 2] = 0;
        EXPECT_EQ(decode(boxed), image(rows));
    }

    // The unpacked rows of all operations count together: 320 bytes each.
    codectest::PixelLimit limit(600);
    // 40 stored rows of 8 bytes are 320 bytes, all counted though the destination is a single row.
    const std::vector<Bytes> tall(40, Bytes(8, 1));
    EXPECT_EQ(kindOf(PictWriter(0, 0, 1, 8).indexed(tall, kThreeColours, {0, 0, 1, 8}).end()), kPaletteKind);
    // Two such operations count 640 bytes, over the limit of 600.
    EXPECT_EQ(refusal(PictWriter(0, 0, 1, 8)
                          .indexed(tall, kThreeColours, {0, 0, 1, 8})
                          .indexed(tall, kThreeColours, {0, 0, 1, 8})
                          .end()),
              "PICT frame of 8 x 1 pixels: its pixel data holds 640 bytes, beyond the limit of 600 bytes");
}

TEST_F(PictCodecTest, TransferModes) {
    // Source, destination and what each mode makes of them, one channel
    // shown for the arithmetic modes (the same in all three).
    const uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, black[3] = {0, 0, 0};
    // OpColor for the blend and pin modes: 0x4000 in every channel.
    const uint16_t op[3] = {0x4000, 0x4000, 0x4000};
    const uint16_t s[3] = {0x3000, 0x3000, 0x3000}, d[3] = {0x2000, 0x2000, 0x2000};
    struct Case {
        int mode;
        const uint16_t* source;
        const uint16_t* destination;
        uint16_t expected;
    };
    // Mode 2 XORs the destination with the complement of the source. Mode 32 blends 0x2000 toward
    // 0x3000 by a quarter, giving 0x2400. Mode 33 caps 0x5000 at 0x4000. Mode 34 adds with
    // wraparound, so 0xFFFF + 0x2000 gives 0x1FFF. Mode 38 subtracts with wraparound, giving
    // 0xF000. Modes 37 and 39 take the larger and smaller value. 0x40 | 36 acts as 36.
    const Case cases[] = {
        {0, s, d, 0x3000},       {1, black, d, 0},        {1, s, d, 0x2000},       {2, s, d, 0x2000 ^ 0xCFFF},
        {3, black, d, 0xFFFF},   {3, s, d, 0x2000},       {4, white, d, 0},        {4, black, d, 0xFFFF},
        {4, s, d, 0x2000},       {5, white, d, 0},        {5, s, d, 0x2000},       {6, s, d, 0x1000},
        {7, white, d, 0xFFFF},   {7, s, d, 0x2000},       {32, s, d, 0x2400},      {33, s, d, 0x4000},
        {33, s, s, 0x4000},      {34, s, d, 0x5000},      {34, white, d, 0x1FFF},  {35, s, d, 0x4000},
        {35, d, s, 0x4000},      {36, white, d, 0x2000},  {36, s, d, 0x3000},      {37, s, d, 0x3000},
        {38, s, d, 0xF000},      {39, s, d, 0x2000},      {8, black, d, 0},        {8, s, d, 0xFFFF},
        {0x40 | 36, s, d, 0x3000}, {50, white, d, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " source " + std::to_string(c.source[0]));
        const PictTransferMode mode(c.mode, op);
        uint16_t out[3];
        // apply changes the destination in place, so each case starts from a fresh copy.
        std::memcpy(out, c.destination, sizeof out);
        mode.apply(c.source, out);
        // Channels 0 and 2 are checked; all three inputs carry equal channels.
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[2], c.expected);
    }
}

// Every prefix of each picture is cut before its end: none has an image,
// none reads past what it holds.
TEST_F(PictCodecTest, EveryTruncationHasNoImage) {
    ASSERT_TRUE(vextest::requireTool("ppmtopict"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    std::vector<Bytes> pictures;
    pictures.push_back(vextest::readFile(toolPicture("cut1", rastertool::patternImage(6, 9, 20), {"ppmtopict"})));
    pictures.push_back(
        vextest::readFile(toolPicture("cut2", rastertool::patternImage(5, 7, 100), {"convert", "-type", "truecolor"})));
    // A built picture with an indexed and a 32-bit operation, beside the two tool pictures.
    pictures.push_back(PictWriter(0, 0, 2, 8).indexed({Bytes(8, 1), Bytes(8, 2)}, kThreeColours).direct32({Rgb(24, 9)}).end());
    for (const Bytes& picture : pictures) {
        // The uncut picture must give an image, so each cut below is what removes it.
        ASSERT_NE(kindOf(picture), -1);
        // Sizes run from 0 up to one byte short of the whole picture.
        for (size_t size = 0; size < picture.size(); ++size) {
            SCOPED_TRACE(size);
            const std::string path = put("cut.pct", Bytes(picture.begin(), picture.begin() + size));
            auto frame = frameOf(path);
            // A frame still opens for a cut picture, but its size is 0 x 0, it gives no rows, and
            // it tells the cut length.
            ASSERT_TRUE(frame);
            int32_t height = -1, width = -1;
            frame->getSize(height, width);
            EXPECT_EQ(height, 0);
            EXPECT_EQ(width, 0);
            EXPECT_EQ(std::unique_ptr<RowIteratorInterface>(frame->createRowIterator()), nullptr);
            std::string told;
            EXPECT_TRUE(tellsReadFailure(frame.get(), told));
            EXPECT_EQ(told, "PICT file of " + std::to_string(size) + " bytes ends inside its picture's data");
        }
    }
}

// Every row of the frame of PATH read through the codec: the frame's size,
// how many bytes of its rows are not 255 (white, or its alpha; -1 without
// rows), and the failure its rows tell.
struct WholeRead {
    int32_t height = 0;
    int32_t width = 0;
    int64_t notWhite = -1;
    std::string failure;
};

// Opens frame 0 of PATH and reads every row, adding up the bytes that are not 0xFF. Nothing is
// read and notWhite stays -1 when the file, frame or row iterator fails.
WholeRead readWhole(PictFormatCodec& codec, const std::string& path) {
    WholeRead read;
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows)
        return read;
    frame->getSize(read.height, read.width);
    DataBuffer row(rows->getRowBytes());
    read.notWhite = 0;
    rows->start();
    for (int32_t y = 0; y < rows->getNumRows(); ++y) {
        rows->getRow(row);
        read.notWhite +=
            std::count_if(row.getData(), row.getData() + row.getSize(), [](uint8_t b) { return b != 0xFF; });
        // next() failing before the last row records how many rows were read, ahead of the rows'
        // own failure text.
        if (!rows->next() && y + 1 < rows->getNumRows()) {
            read.failure = "rows end after " + std::to_string(y + 1) + ": ";
            break;
        }
    }
    // Appended after any row-count prefix, so an unbroken read tells just the rows' failure or
    // nothing.
    read.failure += codectest::readFailureOf(*rows);
    rows->finish();
    return read;
}

// An operation copies the rows of its clipped source rectangle. One whose
// source lies past (or before) the rows it stores, or whose destination
// holds no row, draws nothing and unpacks none of its rows: the pixels
// under it stay as they were. Found by fuzzing as reads past the file's
// bytes: a BitsRect copying its row 1000 of 1, and a PackBitsRect copying
// from its row 13056 of 6, read at the library's pixel limit and at the
// fuzz targets' lower one. Each raster opcode is tried alone (a white
// frame) and over a red one.
TEST_F(PictCodecTest, SourceRowsPastTheStoredRowsAreNotRead) {
    struct Finding {
        const char* name;
        Bytes picture;
        int32_t height, width;
        std::string limited;  // the failure at the fuzz targets' limit
    };
    // Each finding is 1 x 16 or 1536 x 2300 (height, width). At the fuzz targets' pixel limit, the
    // second is refused for its 3,532,800 pixels.
    const Finding findings[] = {
        {"source-below-bitmap-rows.pct", fuzzfindings::sourceBelowBitmapRowsPict(), 1, 16, ""},
        {"source-below-packed-rows.pct", fuzzfindings::sourceBelowPackedRowsPict(), 1536, 2300,
         "PICT frame of 2300 x 1536 pixels is beyond the limit of 1048576 pixels"},
    };
    for (const Finding& f : findings) {
        SCOPED_TRACE(f.name);
        const WholeRead read = readWhole(codec, put(f.name, f.picture));
        EXPECT_EQ(read.height, f.height);
        EXPECT_EQ(read.width, f.width);
        EXPECT_EQ(read.notWhite, 0);
        EXPECT_EQ(read.failure, "");
        // 1 << 20 is 1,048,576 pixels, the lower limit named in the expected failure.
        codectest::PixelLimit fuzzLimit(int64_t{1} << 20);
        const WholeRead limited = readWhole(codec, put(f.name, f.picture));
        // Refused rows give none, so the count of non-white bytes is zero in both reads.
        EXPECT_EQ(limited.notWhite, 0);
        EXPECT_EQ(limited.failure, f.limited);
    }

    // Each operation stores two rows of 8 pixels (index 2, or green) and is
    // drawn into the 8 x 1 frame from SOURCE to DESTINATION.
    using Rect = std::vector<int>;
    // The operations store rows 0 and 1. below asks for row 2, farBelow for row 1000 and above for
    // rows -5 to -3; none of these is stored.
    const Rect below = {2, 0, 3, 8}, farBelow = {1000, 0, 1001, 8}, above = {-5, 0, -3, 8};
    // noRows is a destination of height zero.
    const Rect frame = {0, 0, 1, 8}, noRows = {0, 0, 0, 8};
    const auto sourceAndDestination = [](PictWriter& p, const Rect& s, const Rect& d) {
        p.rect(s[0], s[1], s[2], s[3]).rect(d[0], d[1], d[2], d[3]).u16(0);
    };
    struct Case {
        const char* name;
        std::function<void(PictWriter&)> operation;
    };
    const Case cases[] = {
        {"BitsRect, unpacked bitmap rows",
         [&](PictWriter& p) {
             // BitsRect with row size 1 and bounds of 2 rows of 8 pixels, so two raw bytes of
             // 0xFF.
             p.opcode(0x0090).u16(1).rect(0, 0, 2, 8);
             sourceAndDestination(p, farBelow, frame);
             p.u8(0xFF).u8(0xFF);
         }},
        {"BitsRgn",
         [&](PictWriter& p) {
             p.opcode(0x0091).u16(1).rect(0, 0, 2, 8);
             sourceAndDestination(p, below, frame);
             // BitsRgn puts its region (size 10 and box) after the mode, before the two bitmap
             // bytes.
             p.u16(10).rect(0, 0, 1, 8).u8(0xFF).u8(0xFF);
         }},
        {"PackBitsRect, one-byte counts",
         [&](PictWriter& p) {
             p.opcode(0x0098).u16(0x8000 | 8).pixelMap(2, 8, 8, 1).colorTable(kThreeColours, false);
             sourceAndDestination(p, below, frame);
             p.packedRows({Bytes(8, 2), Bytes(8, 2)}, false);
         }},
        {"PackBitsRect, two-byte counts",
         [&](PictWriter& p) {
             // Row size 260 is over 250, so the packed rows need two-byte counts.
             p.opcode(0x0098).u16(0x8000 | 260).pixelMap(2, 260, 8, 1).colorTable(kThreeColours, false);
             sourceAndDestination(p, farBelow, frame);
             p.packedRows({Bytes(260, 2), Bytes(260, 2)}, true);
         }},
        {"PackBitsRgn, source above its rows",
         [&](PictWriter& p) {
             p.opcode(0x0099).u16(0x8000 | 8).pixelMap(2, 8, 8, 1).colorTable(kThreeColours, false);
             sourceAndDestination(p, above, frame);
             p.u16(10).rect(0, 0, 1, 8).packedRows({Bytes(8, 2), Bytes(8, 2)}, false);
         }},
        {"PackBitsRect, destination of no rows",
         [&](PictWriter& p) {
             p.opcode(0x0098).u16(0x8000 | 8).pixelMap(2, 8, 8, 1).colorTable(kThreeColours, false);
             sourceAndDestination(p, {1, 0, 2, 8}, noRows);
             p.packedRows({Bytes(8, 2), Bytes(8, 2)}, false);
         }},
        {"DirectBitsRect, unpacked 16-bit rows",
         [&](PictWriter& p) {
             // 8 pixels of 2 bytes make row size 16; pack type 1 stores both rows raw as 16 units
             // of 0x03E0 (full green).
             p.opcode(0x009A).u32(0xFF).u16(0x8000 | 16).pixelMap(2, 8, 16, 3, 1);
             sourceAndDestination(p, below, frame);
             for (int i = 0; i < 16; ++i)
                 p.u16(0x03E0);
         }},
        {"DirectBitsRect, packed 32-bit rows",
         [&](PictWriter& p) {
             p.opcode(0x009A).u32(0xFF).u16(0x8000 | 32).pixelMap(2, 8, 32, 3, 4);
             sourceAndDestination(p, farBelow, frame);
             // 24 bytes as three 8-byte planes: red 0, green 0x80, blue 0.
             Bytes planes(24, 0);
             std::fill(planes.begin() + 8, planes.begin() + 16, 0x80);
             p.packedRows({planes, planes}, false);
         }},
    };
    const Rgb red = {255, 0, 0};
    Rgb white, reds;
    for (int x = 0; x < 8; ++x) {
        white.insert(white.end(), 3, 255);
        reds.insert(reds.end(), red.begin(), red.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each operation is drawn once on a white frame and once after a red one; both must stay
        // as they were.
        PictWriter alone(0, 0, 1, 8);
        c.operation(alone);
        PictWriter over(0, 0, 1, 8);
        over.indexed({Bytes(8, 1)}, kThreeColours);
        c.operation(over);
        const std::string alonePath = put("alone.pct", alone.end()), overPath = put("over.pct", over.end());
        EXPECT_EQ(rastertool::codecDecode(codec, alonePath), image({white}));
        EXPECT_EQ(readWhole(codec, alonePath).failure, "");
        EXPECT_EQ(rastertool::codecDecode(codec, overPath), image({reds}));
        EXPECT_EQ(readWhole(codec, overPath).failure, "");
    }
}

// The rows of an operation are unpacked from its bytes up to the end they
// are given and no further: a row whose count or data the bytes end inside
// is not given, nor is a row past the operation's own. Each set of rows is
// cut at every length, in a buffer of exactly that many bytes.
TEST(PictRowUnpacker, ReadsNoByteBeyondItsEnd) {
    const auto operation = [](int32_t rows, int32_t pixelSize, int32_t storedRowBytes, int32_t rowBytes, bool packed,
                              bool wideCount) {
        PictOperation o;
        // The bounds' width is set to rowBytes, so each row is rowBytes pixels wide.
        o.bounds = {0, 0, rows, rowBytes};
        o.pixelSize = static_cast<uint8_t>(pixelSize);
        o.storedRowBytes = storedRowBytes;
        o.rowBytes = rowBytes;
        o.packed = packed;
        o.wideCount = wideCount;
        return o;
    };
    struct Case {
        const char* name;
        PictOperation operation;
        Bytes bytes;                 // the rows, then a byte that is none of them
        std::vector<size_t> ends;    // where each row's bytes end
        std::vector<Bytes> rows;     // as unpacked
    };
    const Case cases[] = {
        {"unpacked 8-bit rows", operation(2, 8, 3, 3, false, false), {1, 2, 3, 4, 5, 6, 9}, {3, 6},
         {{1, 2, 3}, {4, 5, 6}}},
        {"unpacked 1-bit rows", operation(2, 1, 1, 8, false, false), {0xA5, 0x0F, 9}, {1, 2},
         {{1, 0, 1, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}}},
        {"packed rows, one-byte counts", operation(2, 8, 8, 8, true, false),
         {2, 0xF9, 7, 4, 0x00, 1, 0xFA, 2, 9}, {3, 8},
         {Bytes(8, 7), {1, 2, 2, 2, 2, 2, 2, 2}}},
        {"packed rows, two-byte counts", operation(2, 8, 260, 260, true, true),
         {0, 2, 0x81, 5, 0, 4, 0x81, 6, 0x81, 7, 9}, {4, 10},
         {[] { Bytes r(260, 0); std::fill(r.begin(), r.begin() + 128, 5); return r; }(),
          [] { Bytes r(260, 0); std::fill(r.begin(), r.begin() + 128, 6); std::fill(r.begin() + 128, r.begin() + 256, 7); return r; }()}},
        {"packed 16-bit units", operation(1, 16, 8, 8, true, false), {3, 0xFD, 0x12, 0x34, 9}, {4},
         {{0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every length from 0 to the whole buffer, including the final byte of no row.
        for (size_t length = 0; length <= c.bytes.size(); ++length) {
            SCOPED_TRACE(length);
            // Each length gets a heap buffer of exactly that size, so any read past its end falls
            // outside the allocation.
            std::unique_ptr<uint8_t[]> held(new uint8_t[length]);
            std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(length), held.get());
            PictDecoder::RowUnpacker unpacker(held.get(), held.get() + length);
            unpacker.start(c.operation);
            size_t given = 0;
            while (const uint8_t* row = unpacker.next()) {
                ASSERT_LT(given, c.rows.size());
                EXPECT_EQ(Bytes(row, row + c.operation.rowBytes), c.rows[given]);
                ++given;
            }
            // A row should be given exactly when its last byte lies within length; ends at or
            // below length count as whole rows.
            const size_t whole = static_cast<size_t>(
                std::count_if(c.ends.begin(), c.ends.end(), [&](size_t end) { return end <= length; }));
            EXPECT_EQ(given, whole);
            // Once the rows are exhausted, next keeps returning null.
            EXPECT_EQ(unpacker.next(), nullptr);
        }
    }
}

// The palette of an 8-bit picture counts every index its rows hold, drawn
// or not: the undrawn row 0 holds index 200.
TEST_F(PictCodecTest, PaletteCountsTheIndexesOfEveryRow) {
    PictWriter p(0, 0, 1, 8);
    p.opcode(0x0098).u16(0x8000 | 8).pixelMap(2, 8, 8, 1).colorTable(kThreeColours, false);
    // Source row 1 (all index 1) is drawn; row 0 holds index 200 but is passed over, yet its index
    // still sizes the palette to 201.
    p.rect(1, 0, 2, 8).rect(0, 0, 1, 8).u16(0).packedRows({{0, 200, 0, 0, 0, 0, 0, 0}, Bytes(8, 1)}, false);
    auto frame = frameOf(put("p.pct", p.end()));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getDataModelKind(), kPaletteKind);
    EXPECT_EQ(frame->getPaletteSize(), 201);
}

// A picture cut inside its data is refused through the session in words
// that say so, not as a picture without pixels.
TEST_F(PictCodecTest, CutPicturesAreRefusedSayingWhereTheyEnd) {
    ASSERT_TRUE(vextest::requireTool("convert"));
    const Bytes whole =
        vextest::readFile(toolPicture("cut", rastertool::patternImage(40, 60, 256), {"convert", "-type", "truecolor"}));
    // A session with a paging directory; the codec is added so the session reads PICT files
    // through it.
    IMRASession* session = IMRASession::createSession(imratest::fileSpec(dir.file("paging")), 0, 0);
    ASSERT_TRUE(session->addCodec(&codec));
    const auto read = [&](const std::string& path) {
        // Opens PATH through the session and asks its size, returning what raisedBy caught: code
        // -1 for the whole file, 2 for each cut one.
        return codectest::raisedBy([&] {
            FileReadDescriptor descriptor(imratest::fileSpec(path));
            Image image(descriptor, 5);
            image.getSize();
        });
    };
    EXPECT_EQ(read(put("whole.pct", whole)).code, -1);
    for (const int percent : {10, 50, 90}) {
        SCOPED_TRACE(percent);
        // The whole file is cut to 10, 50 and 90 percent of its length, rounded down.
        const size_t size = whole.size() * percent / 100;
        const codectest::Raised raised = read(put("cut.pct", Bytes(whole.begin(), whole.begin() + size)));
        EXPECT_EQ(raised.code, 2);
        EXPECT_EQ(raised.message, "PICT file of " + std::to_string(size) + " bytes ends inside its picture's data");
    }
    // The session is destroyed before the test ends.
    IMRASession::destroySession();
}

}  // namespace
