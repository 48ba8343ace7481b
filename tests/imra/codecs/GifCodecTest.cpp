/*
 * Tests the GIF codec's decoding against external tools and against hand-built files. packCodes
 * turns a list of LZW codes into data sub-blocks, gifBytes wraps such data in a GIF89a stream, and
 * the fixture's indexes helper reads a frame's palette indexes row by row through its row
 * iterator. The tests then check files written by tools, exact code-stream edge cases, the facts a
 * frame reports, and damaged or oversized input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/GifCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

// Codes of the given sizes packed least significant bit first into data
// sub-blocks, with the closing zero-length block unless OPEN_END.
std::vector<uint8_t> packCodes(const std::vector<std::pair<int, int>>& codes, bool openEnd = false) {
    // Codes go into a bit accumulator least significant bit first; whole bytes are taken from its
    // low end as soon as eight or more bits are pending.
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const auto& [code, size] : codes) {
        // Shifting by count stays below 32 bits as long as every code is at most 12 bits wide,
        // since count is below 8 here.
        bits |= static_cast<uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            bytes.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // A final partial byte keeps its high bits zero, so a decoder may read that padding as extra
    // codes of value 0.
    if (count > 0)
        bytes.push_back(static_cast<uint8_t>(bits));
    std::vector<uint8_t> blocks;
    // Each sub-block is a length byte of 1 to 255 followed by that many bytes; 300 bytes become
    // blocks of 255 and 45.
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), bytes.begin() + at, bytes.begin() + at + n);
    }
    // The zero-length block ends the image data; without it, the trailer byte 0x3B that gifBytes
    // appends would be read as the next block's length.
    if (!openEnd)
        blocks.push_back(0);
    return blocks;
}

// A GIF89a with a 4-entry global table (unless NO_TABLE), EXTRA blocks
// before the image, and the image's minimum code size and data.
std::vector<uint8_t> gifBytes(int width, int height, int minimumCodeSize, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& extra = {}, bool noTable = false, uint8_t flags = 0) {
    // Packed byte 0x81 marks a global table of 2^(1+1) = 4 entries; 0x01 keeps the same size bits
    // but no table.
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, static_cast<uint8_t>(noTable ? 0x01 : 0x81), 0, 0};
    putLe16(&b[6], width);
    putLe16(&b[8], height);
    // Entries are black, red, green and blue, so entry 1 starts with red 255.
    if (!noTable)
        b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    b.insert(b.end(), extra.begin(), extra.end());
    // Image descriptor with left and top at zero; FLAGS 0x40 marks the image interlaced.
    std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, flags};
    putLe16(&descriptor[5], width);
    putLe16(&descriptor[7], height);
    b.insert(b.end(), descriptor.begin(), descriptor.end());
    b.push_back(static_cast<uint8_t>(minimumCodeSize));
    b.insert(b.end(), data.begin(), data.end());
    // The trailer follows the data directly, so the only image data is what DATA holds.
    b.push_back(0x3B);
    return b;
}

class GifCodecTest : public rastertool::CodecFileTest<GifFormatCodec> {
protected:
    // Every delivered index, rows one after the other; FAILURE, when given,
    // receives what the iterator tells of rows it did not read.
    std::vector<uint8_t> indexes(const std::string& path, std::string* failure = nullptr) {
        // No frame or no iterator gives an empty result, which the tests compare against directly.
        auto frame = frameOf(path);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
        if (!rows)
            return {};
        std::vector<uint8_t> all;
        DataBuffer row(rows->getRowBytes());
        rows->start();
        // Rows are read in iterator order and the buffer is reused, so each row is copied out
        // before next().
        for (int32_t y = 0; y < rows->getNumRows(); ++y) {
            rows->getRow(row);
            all.insert(all.end(), row.getData(), row.getData() + row.getSize());
            rows->next();
        }
        rows->finish();
        // The failure text is read after finish(), once every row has been asked for.
        if (failure != nullptr)
            *failure = codectest::readFailureOf(*rows);
        return all;
    }
};

TEST_F(GifCodecTest, ToolFilesDecodeAsGiftopnmReadsThem) {
    // Each case writes a pattern image as PPM, encodes it with a tool, and requires our decode to
    // equal both giftopnm's decode and the source.
    ASSERT_TRUE(vextest::requireTool("pamtogif"));
    ASSERT_TRUE(vextest::requireTool("giftopnm"));
    struct Case {
        const char* name;
        int32_t colors;
        std::vector<std::string> command;
    };
    const std::vector<Case> cases = {
        {"pamtogif", 256, {"pamtogif"}},
        {"pamtogif interlaced", 200, {"pamtogif", "-interlace"}},
        {"pamtogif 2 colours", 2, {"pamtogif"}},
        {"pamtogif 5 colours interlaced", 5, {"pamtogif", "-interlace"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage source = rastertool::patternImage(37, 61, c.colors);
        const std::string in = dir.file("in.ppm"), out = dir.file("out.gif");
        vextest::writeFile(in, rastertool::ppmOf(source));
        std::vector<std::string> argv = c.command;
        argv.push_back(in);
        vextest::writeFile(out, rastertool::runTool(argv));
        const RgbImage ours = rastertool::codecDecode(codec, out);
        EXPECT_EQ(ours, rastertool::toolDecode("giftopnm", out));
        EXPECT_EQ(ours, source);
    }
    // An animation delivers its first image; it is one frame.
    ASSERT_TRUE(vextest::requireTool("convert"));
    const std::string first = dir.file("a.ppm"), second = dir.file("b.ppm"), anim = dir.file("anim.gif");
    vextest::writeFile(first, rastertool::ppmOf(rastertool::patternImage(9, 14, 30)));
    vextest::writeFile(second, rastertool::ppmOf(rastertool::patternImage(9, 14, 7)));
    rastertool::runTool({"convert", "-delay", "10", first, second, "-loop", "0", "GIF:" + anim});
    std::unique_ptr<ReadImageFileInterface> animated(codec.openReadFile(imratest::fileSpec(anim)));
    ASSERT_TRUE(animated);
    // Only the first image of the two-image animation counts as a frame, and its pixels match the
    // 30-colour source.
    EXPECT_EQ(animated->getNumFrames(), 1);
    EXPECT_EQ(rastertool::codecDecode(codec, anim), rastertool::toolDecode("giftopnm", anim));
    EXPECT_EQ(rastertool::codecDecode(codec, anim), rastertool::patternImage(9, 14, 30));
}

TEST_F(GifCodecTest, InterlacedMatchesItsPlainTwin) {
    const RgbImage source = rastertool::patternImage(19, 5, 40);
    const std::string in = dir.file("in.ppm");
    vextest::writeFile(in, rastertool::ppmOf(source));
    // put is given empty bytes here only to get the paths; the tool output then overwrites both
    // files.
    const std::string plain = put("p.gif", {}), interlaced = put("i.gif", {});
    vextest::writeFile(plain, rastertool::runTool({"pamtogif", in}));
    vextest::writeFile(interlaced, rastertool::runTool({"pamtogif", "-interlace", in}));
    EXPECT_EQ(indexes(plain), indexes(interlaced));
    // 19 x 5 pixels give 95 indexes; equal lists mean the interlaced row order was put back into
    // display order.
    EXPECT_EQ(indexes(plain).size(), 95u);
}

// Pixels a code stream does not give are 255, and the iterator tells of
// the first row they are missing from.
TEST_F(GifCodecTest, CodeStreamCases) {
    // Minimum code size 2: clear 4, end 5, first free code 6.
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<uint8_t> data;
        std::vector<uint8_t> pixels;
        const char* failure = "";
    };
    // Case one traces as clear, 1, then 6 which is not yet defined, so it repeats the previous
    // string plus its first index to give 1 1; code 2 then fills entry 7, next free reaches 8 and
    // codes grow to 4 bits, hence end as {5, 4}. In case two the clear after 6 is likewise 4 bits
    // wide, and the codes after it drop back to 3 bits.
    const std::vector<Case> cases = {
        {"code equal to the next free code", 4, 1, packCodes({{4, 3}, {1, 3}, {6, 3}, {2, 3}, {5, 4}}), {1, 1, 1, 2}},
        {"clear code mid-row", 6, 1,
         packCodes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {4, 4}, {3, 3}, {2, 3}, {5, 3}}), {0, 1, 0, 1, 3, 2}},
        {"data ending early", 3, 2, packCodes({{4, 3}, {1, 3}}), {1, 255, 255, 255, 255, 255},
         "GIF image data ends before row 0 of 2 is complete"},
                // The padding bits read as codes 0; then the file ends.
        {"data without closing block", 6, 1, packCodes({{4, 3}, {2, 3}, {2, 3}}, true), {2, 2, 0, 0, 255, 255},
         "GIF image data ends before row 0 of 1 is complete"},
        {"end code mid-image", 2, 2, packCodes({{4, 3}, {3, 3}, {5, 3}, {1, 3}}), {3, 255, 255, 255},
         "GIF image data ends before row 0 of 2 is complete"},
        {"no clear code first", 2, 1, packCodes({{2, 3}, {1, 3}, {5, 3}}), {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        // Every case uses minimum code size 2, so clear is 4, end 5 and the first free code 6.
        EXPECT_EQ(indexes(put("c.gif", gifBytes(c.width, c.height, 2, c.data)), &failure), c.pixels);
        EXPECT_EQ(failure, c.failure);
    }
}

TEST_F(GifCodecTest, FrameFacts) {
    // A graphic control extension with the transparent flag comes first.
    const std::vector<uint8_t> control = {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0, 0x21, 0xFE, 2, 'h', 'i', 0};
    // The extension bytes make the graphic control extension mark index 3 transparent, then add a
    // comment extension with two data bytes.
    const std::string path = put("f.gif", gifBytes(2, 1, 2, packCodes({{4, 3}, {1, 3}, {0, 3}, {5, 3}}), control));
    auto frame = frameOf(path);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getDataModelKind(), kPaletteKind);
    EXPECT_EQ(frame->getPixelType(), kPixel8Bit);
    EXPECT_EQ(frame->getBitsPerPixel(), 8);
    EXPECT_EQ(frame->getPaletteSize(), 4);
    // The index the frame reports is 1 for the first image of the file.
    EXPECT_EQ(frame->getFrameIndex(), 1);
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);
    EXPECT_EQ(indexes(path), (std::vector<uint8_t>{1, 0}));
    uint8_t palette[12];
    // getPalette returns the number of bytes written, three per entry, so 4 entries give 12.
    ASSERT_EQ(frame->getPalette(4, palette), 12);
    // Byte 3 is the red of entry 1, taken from the global table gifBytes writes.
    EXPECT_EQ(palette[3], 255);

    // Without any colour table the palette is a gray ramp.
    auto gray = frameOf(put("g.gif", gifBytes(2, 1, 2, packCodes({{4, 3}, {1, 3}, {0, 3}, {5, 3}}), {}, true)));
    ASSERT_TRUE(gray);
    ASSERT_EQ(gray->getPaletteSize(), 4);
    ASSERT_EQ(gray->getPalette(4, palette), 12);
    // The ramp spreads four entries evenly over 0 to 255: 255 * i / 3 for i = 0..3.
    EXPECT_EQ(std::vector<uint8_t>(palette, palette + 12),
              (std::vector<uint8_t>{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

// Files with no image to decode give no frame; damaged streams never
// overrun the tables or the stack.
TEST_F(GifCodecTest, DamagedFiles) {
    // The good file is 13 header bytes plus 12 table bytes before its descriptor, which is where
    // the cuts at 10 and 25 land.
    const std::vector<uint8_t> good = gifBytes(4, 1, 2, packCodes({{4, 3}, {1, 3}, {6, 3}, {2, 3}, {5, 4}}));
    struct NoFrame {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry must give no frame: the stream is cut short, an extension block overruns the end,
    // the code size is out of range, or a dimension is zero.
    const std::vector<NoFrame> noFrame = {
        {"screen cut", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"ends before a descriptor", std::vector<uint8_t>(good.begin(), good.begin() + 25)},
        {"extension never closed", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xFE, 5, 1}},
        {"minimum code size 12", gifBytes(4, 1, 12, packCodes({{4, 3}}))},
        {"width 0", gifBytes(0, 1, 2, packCodes({{4, 3}}))},
        {"height 0", gifBytes(4, 0, 2, packCodes({{4, 3}}))},
    };
    for (const NoFrame& c : noFrame) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameOf(put("bad.gif", c.bytes)), nullptr);
    }
    for (const uint8_t interlace : {0x00, 0x40}) {
        // Described, but its rows refused.
        codectest::PixelLimit limit(100);
        // With a limit of 100 pixels, the 200 x 200 frame is still described but its iterator
        // offers no rows, for plain and interlaced layouts alike.
        auto frame = frameOf(put("big.gif", gifBytes(200, 200, 2, packCodes({{4, 3}}), {}, false, interlace)));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(rows->getNumRows(), 0);
        EXPECT_EQ(codectest::readFailureOf(*rows), "GIF frame of 200 x 200 pixels is beyond the limit of 100 pixels");
    }

    // Codes far above the next free code, over and over: chains that no
    // encoder makes end the image instead of overrunning the stack.
    std::vector<std::pair<int, int>> wild = {{256, 9}};
    // After the clear code 256, every seventh code is 511 and the rest run from 300 to 499; the
    // width rises to 10, 11 and 12 bits after codes 250, 760 and 1780.
    for (int i = 0; i < 5000; ++i)
        wild.push_back({i % 7 == 0 ? 511 : 300 + i % 200, 9 + (i > 250) + (i > 760) + (i > 1780)});
    const std::string path = put("wild.gif", gifBytes(100, 100, 8, packCodes(wild), {}, false));
    // All 10000 indexes of the 100 x 100 image are delivered whatever the codes do, since missing
    // pixels are filled with 255.
    EXPECT_EQ(indexes(path).size(), 10000u);
    const std::string interlaced = put("wildi.gif", gifBytes(100, 100, 8, packCodes(wild), {}, false, 0x40));
    EXPECT_EQ(indexes(interlaced).size(), 10000u);
}

}  // namespace
