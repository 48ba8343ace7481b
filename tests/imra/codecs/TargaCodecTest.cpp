/*
 * Tests for the Targa codec: hand-built Targa byte streams are opened through the fixture's frame
 * helpers and checked row by row, and files made by netpbm's pamtotga and ImageMagick's convert
 * are decoded and compared with tgatoppm and convert. tgaBytes writes an 18-byte header, the map
 * and the pixel data, with an optional 26-byte footer and 495-byte extension area. decode and
 * firstRow go from frameOf through createRowIterator, so a file that opens without rows yields an
 * empty image or row. The later tests write files through writeTga and check their byte layout,
 * read-back and the errors raised by a misused writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/TargaCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

// Copied without its terminating NUL into footer bytes 8 to 23, and compared the same way in
// WrittenLayout.
constexpr char kSignature[] = "TRUEVISION-XFILE";

// An 18-byte header, then MAP and DATA as given; with FOOTER a version 2
// footer, naming EXTENSION (495 bytes, attributes type last) when given.
std::vector<uint8_t> tgaBytes(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor,
                              const std::vector<uint8_t>& data, const std::vector<uint8_t>& map = {},
                              uint8_t entryBits = 0, bool footer = false, int attributes = -1) {
    // The ID length at byte 0 stays zero, so the colour map and pixel data start right at byte 18.
    std::vector<uint8_t> b(18, 0);
    b[1] = map.empty() ? 0 : 1;
    b[2] = type;
    if (!map.empty())
        putLe16(&b[5], static_cast<uint32_t>(map.size() / ((entryBits + 7) / 8)));
    // Written even without a map, so a test can declare an entry size with a map length of zero.
    b[7] = entryBits;
    putLe16(&b[12], width);
    putLe16(&b[14], height);
    b[16] = depth;
    b[17] = descriptor;
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    if (footer) {
        uint32_t extension = 0;
        if (attributes >= 0) {
            // The extension offset is the byte where the area starts, just after the pixel data.
            extension = static_cast<uint32_t>(b.size());
            std::vector<uint8_t> area(495, 0);
            // 0xEF, 0x01 is 495 in little-endian order, the area's own size field.
            area[0] = 0xEF;
            area[1] = 0x01;
            area[494] = static_cast<uint8_t>(attributes);
            b.insert(b.end(), area.begin(), area.end());
        }
        // Footer: extension offset, a zero developer-directory offset, the 16-byte signature, then
        // '.' and a zero byte.
        std::vector<uint8_t> f(26, 0);
        putLe32(&f[0], extension);
        std::memcpy(&f[8], kSignature, 16);
        f[24] = '.';
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

// Each channel brought back to 5 bits.
RgbImage fiveBit(RgbImage image) {
    for (uint8_t& v : image.rgb)
        v = static_cast<uint8_t>((v * 31 + 127) / 255);
    return image;
}

class TargaCodecTest : public rastertool::CodecFileTest<TargaFormatCodec> {
protected:
    // The file decoded and put upright by its orientation.
    RgbImage decode(const std::string& path) {
        auto frame = frameOf(path);
        // An empty image makes the comparison fail instead of dereferencing a null frame or
        // iterator.
        if (!frame)
            return {};
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            return {};
        // The stored row order is turned into top-to-bottom order, so results compare directly
        // with the tools' PPM output.
        return rastertool::upright(rastertool::iterate(*frame, *rows), frame->getOrientation());
    }
    // The first row's delivered bytes.
    std::vector<uint8_t> firstRow(const std::string& path) {
        auto frame = frameOf(path);
        // A frame that fails to open falls through to the empty result like one without rows.
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
        if (!rows)
            return {};
        DataBuffer row(rows->getRowBytes());
        rows->start();
        // Only the first row is fetched, so next() is never called before finish().
        rows->getRow(row);
        rows->finish();
        return std::vector<uint8_t>(row.getData(), row.getData() + row.getSize());
    }
};

TEST_F(TargaCodecTest, ToolFilesDecodeAsTgatoppmReadsThem) {
    ASSERT_TRUE(vextest::requireTool("pamtotga"));
    ASSERT_TRUE(vextest::requireTool("tgatoppm"));
    struct Case {
        const char* name;
        int32_t colors;
        bool gray;
        std::vector<std::string> options;  // pamtotga, or "magick"
    };
    std::vector<Case> cases;
    // Each pamtotga model runs once with its default output and once with -norle.
    for (const char* rle : {"", "-norle"}) {
        const std::string suffix = *rle ? " -norle" : "";
        for (const char* model : {"-mono", "-cmap", "-cmap16", "-rgb"}) {
            std::vector<std::string> options = {model};
            if (*rle)
                options.push_back(rle);
            const bool mono = std::string(model) == "-mono";
            // -rgb gets a 256-colour pattern and the other models 100 colours; -mono also makes
            // the pattern gray.
            cases.push_back({model, std::string(model) == "-rgb" ? 256 : 100, mono, options});
        }
    }
    cases.push_back({"magick", 256, false, {"magick"}});
    cases.push_back({"magick-rle", 256, false, {"magick", "-compress", "RLE"}});
    for (const Case& c : cases) {
        // The " +" marks cases with options beyond their first, so both runs of a model can be
        // told apart in the trace.
        SCOPED_TRACE(c.name + std::string(c.options.size() > 1 ? " +" : ""));
        const RgbImage source = rastertool::patternImage(6, 150, c.colors, c.gray);
        const std::string in = dir.file("in.ppm");
        vextest::writeFile(in, rastertool::ppmOf(source));
        std::string out = dir.file("out.tga");
        ::unlink(out.c_str());
        // convert writes the file itself through the TGA: prefix, while pamtotga writes to
        // standard output, which is then saved.
        if (c.options[0] == "magick") {
            std::vector<std::string> argv = {"convert", in};
            argv.insert(argv.end(), c.options.begin() + 1, c.options.end());
            argv.push_back("TGA:" + out);
            rastertool::runTool(argv);
        } else {
            std::vector<std::string> argv = {"pamtotga"};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            argv.push_back(in);
            vextest::writeFile(out, rastertool::runTool(argv));
        }
        const RgbImage ours = decode(out);
        if (std::string(c.name) == "-cmap16") {
            // 5-bit colour-map channels: netpbm answers them at maxval 31.
            EXPECT_EQ(fiveBit(ours), fiveBit(rastertool::toolDecode("tgatoppm", out)));
        } else {
            EXPECT_EQ(ours, rastertool::toolDecode("tgatoppm", out));
        }
        // Exact equality with the source is checked only for netpbm files with 8-bit colours;
        // -cmap16 stores 5-bit map entries, which cannot hold the source values.
        if (c.options[0] != "magick" && std::string(c.name) != "-cmap16") {
            EXPECT_EQ(ours, source);
        }
    }
}

// The fourth byte of 32-bit pixels is alpha as the format declares it: by
// the extension area's attributes type when there is one (3 alpha, 4
// pre-multiplied alpha, 0 to 2 none), by the descriptor's alpha bits
// otherwise.
TEST_F(TargaCodecTest, AlphaAsTheFileDeclaresIt) {
    // Stored blue first, so a delivered row reads 30, 20, 10 and then the alpha.
    const std::vector<uint8_t> pixel = {10, 20, 30, 40};  // B, G, R, A
    struct Case {
        const char* name;
        uint8_t descriptor;
        bool footer;
        int attributes;
        uint8_t alpha;
    };
    // Descriptor 0x20 sets top-left origin with no alpha bits, and 0x28 adds 8 alpha bits;
    // attributes -1 means no extension area.
    const Case cases[] = {
        {"no footer, no alpha bits", 0x20, false, -1, 255},
        {"no footer, 8 alpha bits", 0x28, false, -1, 40},
        {"footer without extension, no alpha bits", 0x20, true, -1, 255},
        {"footer without extension, 8 alpha bits", 0x28, true, -1, 40},
        {"attributes 0 (no alpha)", 0x28, true, 0, 255},
        {"attributes 1 (undefined, ignore)", 0x28, true, 1, 255},
        {"attributes 2 (undefined, retain)", 0x28, true, 2, 255},
        {"attributes 3 (alpha)", 0x28, true, 3, 40},
        {"attributes 3 without alpha bits", 0x20, true, 3, 40},
        {"attributes 4 (pre-multiplied alpha)", 0x28, true, 4, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 2 is uncompressed true colour: one 32-bit pixel in a 1 x 1 frame.
        const auto row =
            firstRow(put("a.tga", tgaBytes(2, 32, 1, 1, c.descriptor, pixel, {}, 0, c.footer, c.attributes)));
        EXPECT_EQ(row, (std::vector<uint8_t>{30, 20, 10, c.alpha}));
        // Run-length rows take the same decision.
        const auto packed =
            firstRow(put("r.tga", tgaBytes(10, 32, 1, 1, c.descriptor, {0x80, 10, 20, 30, 40}, {}, 0, c.footer,
                                           c.attributes)));
        EXPECT_EQ(packed, (std::vector<uint8_t>{30, 20, 10, c.alpha}));
    }
    // A 24-bit image has no alpha whatever it declares.
    EXPECT_EQ(firstRow(put("b.tga", tgaBytes(2, 24, 1, 1, 0x28, {10, 20, 30}, {}, 0, true, 3))),
              (std::vector<uint8_t>{30, 20, 10, 255}));

    // RGBA from netpbm: 32-bit pixels without footer; the colours as
    // tgatoppm reads them.
    const RgbImage image = rastertool::patternImage(3, 5, 256);
    vextest::writeFile(dir.file("rgb.ppm"), rastertool::ppmOf(image));
    // A 5 x 3 gray plane of 0x80, matching the 3-row, 5-column colour pattern, stacked as alpha by
    // pamstack.
    vextest::writeFile(dir.file("alpha.pgm"), std::string("P5\n5 3\n255\n") + std::string(15, '\x80'));
    vextest::writeFile(dir.file("rgba.pam"), rastertool::runTool({"pamstack", "-tupletype", "RGB_ALPHA",
                                                                   dir.file("rgb.ppm"), dir.file("alpha.pgm")}));
    const std::string rgba = dir.file("rgba.tga");
    vextest::writeFile(rgba, rastertool::runTool({"pamtotga", dir.file("rgba.pam")}));
    auto frame = frameOf(rgba);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getBitsPerPixel(), 32);
    // decode keeps only the colours, so the alpha plane does not take part in this comparison.
    EXPECT_EQ(decode(rgba), image);
    EXPECT_EQ(decode(rgba), rastertool::toolDecode("tgatoppm", rgba));
}

// ImageMagick's 32-bit files (no footer, alpha bits in the descriptor),
// plain and run-length: the alpha delivered is ImageMagick's own.
TEST_F(TargaCodecTest, MagickRgbaFilesKeepTheirAlpha) {
    ASSERT_TRUE(vextest::requireTool("convert"));
    ASSERT_TRUE(vextest::requireTool("pamstack"));
    const int32_t w = 13, h = 7;
    const RgbImage colour = rastertool::patternImage(h, w, 256);
    // PGM header for a w x h 8-bit alpha plane; (x x 19 + y x 37) mod 256 varies from pixel to
    // pixel, so alpha mistakes show up.
    std::string alpha = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            alpha += static_cast<char>((x * 19 + y * 37) % 256);
    vextest::writeFile(dir.file("rgb.ppm"), rastertool::ppmOf(colour));
    vextest::writeFile(dir.file("alpha.pgm"), alpha);
    vextest::writeFile(dir.file("rgba.pam"), rastertool::runTool({"pamstack", "-tupletype", "RGB_ALPHA",
                                                                   dir.file("rgb.ppm"), dir.file("alpha.pgm")}));
    const std::string png = dir.file("in.png");
    // The RGBA data reaches each Targa file through a PNG made by convert.
    rastertool::runTool({"convert", dir.file("rgba.pam"), png});
    for (const bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "RLE" : "plain");
        const std::string tga = dir.file(rle ? "rle.tga" : "plain.tga");
        std::vector<std::string> argv = {"convert", png};
        if (rle)
            argv.insert(argv.end(), {"-compress", "RLE"});
        argv.push_back(tga);
        rastertool::runTool(argv);
        const std::vector<uint8_t> file = vextest::readFile(tga);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], rle ? 10 : 2);
        EXPECT_EQ(file[16], 32);
        // The low four descriptor bits count the alpha bits per pixel.
        EXPECT_EQ(file[17] & 0x0F, 8);  // alpha bits
        // A version 1 file: no footer, so no extension area.
        EXPECT_EQ(std::string(file.end() - 18, file.end()).find("TRUEVISION"), std::string::npos);

        auto frame = frameOf(tga);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getBitsPerPixel(), 32);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_TRUE(rows);
        // The alpha bytes as a gray image and the colours, in stored row
        // order: ImageMagick hands its own files' rows out in that order.
        RgbImage ourAlpha{h, w, std::vector<uint8_t>(3 * size_t(w) * h)};
        RgbImage ourColour = ourAlpha;
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t y = 0; y < h; ++y) {
            rows->getRow(row);
            for (int32_t x = 0; x < w; ++x) {
                // Rows are delivered as 4 bytes per pixel, colour first and alpha last.
                const uint8_t* p = row.getData() + 4 * x;
                std::memset(&ourAlpha.rgb[3 * (size_t(y) * w + x)], p[3], 3);
                std::memcpy(&ourColour.rgb[3 * (size_t(y) * w + x)], p, 3);
            }
            // next() advances after each getRow; the loop reads exactly h rows before finish().
            rows->next();
        }
        rows->finish();
        const RgbImage theirAlpha =
            rastertool::parsePnm(rastertool::runTool({"convert", tga, "-alpha", "extract", "pgm:-"}));
        EXPECT_EQ(ourAlpha, theirAlpha);
        EXPECT_EQ(ourColour, rastertool::parsePnm(rastertool::runTool({"convert", tga, "-alpha", "off", "ppm:-"})));
        // Checks that ImageMagick kept the alpha values it was given, so the comparison above
        // tests the codec and not a changed source.
        EXPECT_EQ(theirAlpha, rastertool::parsePnm(alpha));
        // Put upright by the orientation, the colours are netpbm's.
        EXPECT_EQ(rastertool::upright(ourColour, frame->getOrientation()), rastertool::toolDecode("tgatoppm", tga));
    }
}

TEST_F(TargaCodecTest, OrientationsAndSixteenBitForms) {
    struct Orientation {
        uint8_t descriptor;
        int32_t orientation;
    };
    // Descriptor bit 4 flips left-right and bit 5 marks top-down storage; each of the four
    // combinations maps to its own orientation code.
    for (const Orientation& o : {Orientation{0x00, 2}, Orientation{0x10, 3}, Orientation{0x20, 0}, Orientation{0x30, 1}}) {
        auto frame = frameOf(put("o.tga", tgaBytes(3, 8, 1, 1, o.descriptor, {7})));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getOrientation(), o.orientation) << int(o.descriptor);
    }
    // Two pixels 0x7C1F (red and blue full) and 0x03E0 (green full), the
    // second stored with bit 15 set: 15 and 16 bits, plain and packed, alike.
    const std::vector<uint8_t> plain = {0x1F, 0x7C, 0xE0, 0x83};
    // Packet byte 0x01 has its high bit clear: a raw packet of 1 + 1 = 2 pixels.
    const std::vector<uint8_t> packed = {0x01, 0x1F, 0x7C, 0xE0, 0x83};
    // Two RGBA pixels; alpha is 255 for both, so bit 15 is not read as alpha at either depth.
    const std::vector<uint8_t> expected = {255, 0, 255, 255, 0, 255, 0, 255};
    for (uint8_t depth : {15, 16}) {
        EXPECT_EQ(firstRow(put("p.tga", tgaBytes(2, depth, 2, 1, 0x20, plain))), expected) << int(depth);
        EXPECT_EQ(firstRow(put("r.tga", tgaBytes(10, depth, 2, 1, 0x20, packed))), expected) << int(depth);
        auto frame = frameOf(dir.file("p.tga"));
        // 15- and 16-bit files report 24 bits per pixel once widened to 8-bit channels.
        EXPECT_EQ(frame->getBitsPerPixel(), 24);
    }
    // A 15-bit colour map widens through floor(i x 255 / 31).
    auto mapped = frameOf(put("m.tga", tgaBytes(1, 8, 1, 1, 0x20, {0}, {0x21, 0x04}, 15)));
    ASSERT_TRUE(mapped);
    uint8_t rgb[3];
    ASSERT_EQ(mapped->getPalette(1, rgb), 3);
    EXPECT_EQ(rgb[0], kFiveToEightBit[1]);
    EXPECT_EQ(rgb[1], kFiveToEightBit[1]);
    EXPECT_EQ(rgb[2], kFiveToEightBit[1]);
    // floor(5 x 255 / 31) = floor(41.13) = 41, and 31 widens to the full 255.
    EXPECT_EQ(kFiveToEightBit[5], 41);
    EXPECT_EQ(kFiveToEightBit[31], 255);
}

TEST_F(TargaCodecTest, RunLengthPacketsAcrossRowsAndEarlyEnd) {
    // One run of 6 gray pixels over two rows of 3, then a raw packet.
    const std::vector<uint8_t> data = {0x85, 9, 0x02, 1, 2, 3};
    auto frame = frameOf(put("r.tga", tgaBytes(11, 8, 3, 3, 0x20, data)));
    ASSERT_TRUE(frame);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_TRUE(rows);
    const RgbImage image = rastertool::iterate(*frame, *rows);
    const uint8_t expected[] = {9, 9, 9, 9, 9, 9, 1, 2, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(image.rgb[3 * i], expected[i]) << i;

    // Data that ends early: the rows it does not reach are zero.
    const std::vector<uint8_t> cut = {0x81, 5, 0x7F, 1};
    auto short1 = frameOf(put("c.tga", tgaBytes(11, 8, 3, 2, 0x20, cut)));
    std::unique_ptr<RowIteratorInterface> shortRows(short1->createRowIterator());
    const RgbImage partial = rastertool::iterate(*short1, *shortRows);
    const uint8_t expectedCut[] = {5, 5, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(partial.rgb[3 * i], expectedCut[i]) << i;
}

TEST_F(TargaCodecTest, IdentificationAnswers) {
    const std::vector<uint8_t> gray = {1, 2};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t answer;
    };
    // Descriptor 0xC0 sets the two top bits, the interleaving field.
    std::vector<uint8_t> interleaved = tgaBytes(3, 8, 2, 1, 0xC0, gray);
    // Each answer is what identify must return for the bytes built; only the answer values are
    // compared.
    const std::vector<Case> cases = {
        {"gray", tgaBytes(3, 8, 2, 1, 0x20, gray), 0},
        {"type 0 with footer", tgaBytes(0, 8, 2, 1, 0, gray, {}, 0, true), 1},
        {"type 0 without footer", tgaBytes(0, 8, 2, 1, 0, gray), 2},
        {"interleaved", interleaved, 1},
        {"colour-mapped 16-bit pixels", tgaBytes(1, 16, 1, 1, 0, {0, 0}, {1, 2, 3}, 24), 2},
        {"colour-mapped 16-bit pixels, footer", tgaBytes(1, 16, 1, 1, 0, {0, 0}, {1, 2, 3}, 24, true), 1},
        {"map length 0, footer", tgaBytes(9, 8, 1, 1, 0, {0}, {}, 24, true), 1},
        {"map length 257", tgaBytes(1, 8, 1, 1, 0, {0}, std::vector<uint8_t>(3 * 257), 24), 1},
        {"map length 256", tgaBytes(1, 8, 1, 1, 0, {0}, std::vector<uint8_t>(3 * 256), 24), 0},
        {"too short", {0, 0, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codec.identify(imratest::fileSpec(put("i.tga", c.bytes)), nullptr), c.answer);
    }
    // Colour-mapped and gray images of another depth have no rows, also
    // when opened directly.
    auto frame = frameOf(put("d.tga", tgaBytes(3, 16, 1, 1, 0x20, {0, 0}, {}, 0, true)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->createRowIterator(), nullptr);
}

// Damaged files never crash or over-allocate; rows the file ends before are
// told as not read, and a frame beyond the pixel limit has none.
TEST_F(TargaCodecTest, DamagedFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* failure;
    };
    std::vector<uint8_t> hugeId = tgaBytes(2, 24, 2, 2, 0, {1, 2, 3});
    // ID length 255 claims more bytes than the 21-byte file holds.
    hugeId[0] = 255;
    // An empty failure string means only that reading must not crash; messages are compared only
    // where one is given.
    const std::vector<Case> cases = {
        {"header cut", {0, 0, 2, 0, 0, 0}, ""},
        {"plain data cut in the first row", tgaBytes(2, 24, 40, 40, 0, {1, 2, 3}),
         "Targa file of 21 bytes ends inside its pixels: 40 rows of 120 bytes from byte 18"},
        {"plain data cut in the second row", tgaBytes(2, 24, 40, 40, 0, std::vector<uint8_t>(130, 7)),
         "Targa file ends before the pixels of row 1 of 40"},
        {"packed data that cannot fill the first row", tgaBytes(10, 32, 600, 40, 0, {0xFF, 1, 2, 3, 4}),
         "Targa file of 23 bytes is too short for its frame of 600 x 40 pixels: 5 bytes of run-length data from "
         "byte 18 decode to at most 512 bytes, fewer than the 2400 bytes of its first row"},
        {"packed data cut", tgaBytes(10, 32, 40, 40, 0, {0xFF, 1, 2}), "Targa file ends before the pixels of row 0 of 40"},
        {"largest size, no data", tgaBytes(10, 24, 65535, 65535, 0, {}),
         "Targa frame of 65535 x 65535 pixels is beyond the limit of 1048576 pixels"},
        {"id past the end", hugeId, ""},
        {"colour map past the end", tgaBytes(1, 8, 4, 4, 0, {}, {1, 2, 3}, 24), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is set inside the loop, so every case reads under the same 1048576-pixel
        // bound.
        codectest::PixelLimit limit(1 << 20);
        auto frame = frameOf(put("bad.tga", c.bytes));
        // Files rejected at opening or without rows pass as long as nothing crashed.
        if (!frame)
            continue;
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            continue;
        rastertool::iterate(*frame, *rows);
        if (*c.failure != 0) {
            EXPECT_EQ(codectest::readFailureOf(*rows), c.failure);
        }
    }
    // A missing file still yields a reader object, one with zero frames whose openFrame(0) returns
    // null.
    std::unique_ptr<ReadImageFileInterface> missing(codec.openReadFile(imratest::fileSpec(dir.file("none.tga"))));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->getNumFrames(), 0);
    EXPECT_EQ(missing->openFrame(0), nullptr);
}

// Writing.

struct Written {
    int32_t kind;
    int32_t storage;
    int32_t bits;
};

std::string writeTga(TargaFormatCodec& codec, const std::string& path, const Written& w, const RgbImage& image,
                     int32_t paletteEntries = 0) {
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    EXPECT_TRUE(writer->open(imratest::fileSpec(path)));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(image.height, image.width);
    frame->setStorageBits(w.storage);
    frame->setBitsPerPixel(w.bits);
    frame->setDataModelKind(w.kind);
    rastertool::ModelPixels m = rastertool::modelPixels(image, w.kind);
    if (w.kind == kPaletteKind) {
        // The palette is padded with zero entries up to paletteEntries when that exceeds the
        // image's own colours: 4 colours with 16 requested give 48 bytes.
        m.palette.resize(3 * size_t(std::max<int32_t>(paletteEntries, int32_t(m.palette.size() / 3))), 0);
        frame->setPaletteSize(static_cast<int32_t>(m.palette.size() / 3));
        frame->setPalette(m.palette.data());
    }
    // MemoryRows hands the model's pixels to writeFrame row by row.
    rastertool::MemoryRows rows(image.height, image.width, m.rowBytes, m.pixels);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    // The path is returned so a call can be passed straight into a reader.
    return path;
}

TEST_F(TargaCodecTest, EveryModelReadsBackThroughTgatoppm) {
    const struct {
        const char* name;
        Written w;
        int32_t colors;
    } cases[] = {
        {"rgb 24", {kRgbKind, 32, 24}, 256},
        {"rgb 32", {kRgbKind, 32, 32}, 256},
        {"gray", {kGrayKind, 8, 8}, 256},
        {"palette", {kPaletteKind, 8, 8}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The gray case uses a gray pattern; the palette case gets 16 colours.
        const RgbImage image = rastertool::patternImage(4, 9, c.colors, c.w.kind == kGrayKind);
        const std::string path = writeTga(codec, dir.file(std::string(c.name) + ".tga"), c.w, image);
        EXPECT_EQ(rastertool::toolDecode("tgatoppm", path), image);
        EXPECT_EQ(decode(path), image);
    }
}

TEST_F(TargaCodecTest, WrittenLayout) {
    // 2 rows of 3 pixels, each pixel three bytes in red, green, blue order.
    RgbImage image{2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    const auto bytes = vextest::readFile(writeTga(codec, dir.file("t.tga"), {kRgbKind, 32, 24}, image));
    // 18 header bytes + 2 x 3 x 3 pixel bytes + a 26-byte footer = 62.
    ASSERT_EQ(bytes.size(), 62u);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[16], 24);
    // Descriptor 0 means bottom-up storage, so the last image row is written first.
    EXPECT_EQ(bytes[17], 0);
    // Row 1's first pixel is 10, 11, 12, written as blue 12 first; byte 27 = 18 + 9 starts row 0,
    // whose blue is 3.
    EXPECT_EQ(bytes[18], 12);  // the second row's first pixel, blue first
    EXPECT_EQ(bytes[27], 3);
    // The footer starts at byte 44 - 8 = 36: both offsets zero, then the signature at 44.
    EXPECT_EQ(le32(&bytes[36]), 0u);
    EXPECT_EQ(le32(&bytes[40]), 0u);
    EXPECT_EQ(0, std::memcmp(&bytes[44], kSignature, 16));

    // 16 entries are written as 256, the rest black.
    const RgbImage small = rastertool::patternImage(2, 2, 4);
    const auto mapped = vextest::readFile(writeTga(codec, dir.file("m.tga"), {kPaletteKind, 8, 8}, small, 16));
    EXPECT_EQ(le16(&mapped[5]), 256);
    EXPECT_EQ(mapped[7], 24);
    // Header, 256 x 3 map bytes, 2 x 2 one-byte indices and the footer.
    EXPECT_EQ(mapped.size(), 18u + 768 + 4 + 26);
    // After the first 16 entries (48 bytes) the map holds 720 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(mapped.begin() + 18 + 48, mapped.begin() + 18 + 768), std::vector<uint8_t>(720, 0));
}

TEST_F(TargaCodecTest, WriteErrors) {
    // Wraps raisedBy so each call below can be checked for the code and message it raises.
    const auto raised = [](auto call) { return codectest::raisedBy(call); };
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("w.tga"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    // Each bad setting raises its own code, and setBitsPerPixel before a kind is chosen raises -1.
    EXPECT_EQ(raised([&] { frame->setStorageBits(24); }).code, 7);
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(24); }).code, -1);
    EXPECT_EQ(raised([&] { frame->setDataModelKind(4); }).message, "Invalid Color Model");
    frame->setDataModelKind(kRgbKind);
    // Once the RGB kind is chosen, 8 bits per pixel is refused with code 7.
    EXPECT_EQ(raised([&] { frame->setBitsPerPixel(8); }).code, 7);
    rastertool::MemoryRows rows(2, 3, 12, std::vector<uint8_t>(24, 7));
    rastertool::MemoryRows empty(2, 0, 0, {});
    // A null frame, empty rows and an unsized frame raise 0, 2 and 4 in turn.
    EXPECT_EQ(raised([&] { writer->writeFrame(nullptr, &rows); }).code, 0);
    EXPECT_EQ(raised([&] { writer->writeFrame(frame.get(), &empty); }).code, 2);
    const codectest::Raised unsized = raised([&] { writer->writeFrame(frame.get(), &rows); });
    EXPECT_EQ(unsized.code, 4);
    EXPECT_EQ(unsized.message, "Parameters Set mismatch");
    // A zero width leaves the frame unsized, so the write below still raises 4.
    frame->setSize(65535, 0);  // neither taken
    EXPECT_EQ(raised([&] { writer->writeFrame(frame.get(), &rows); }).code, 4);
    frame->setSize(2, 3);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    const auto first = vextest::readFile(dir.file("w.tga"));
    // A second frame raises code 5, and the file already written is left byte for byte as it was
    // after the writer is closed.
    const codectest::Raised second = raised([&] { writer->writeFrame(frame.get(), &rows); });
    EXPECT_EQ(second.code, 5);
    EXPECT_EQ(second.message, "Targa does not support multiple frames");
    writer.reset();
    EXPECT_EQ(vextest::readFile(dir.file("w.tga")), first);
    {
        std::unique_ptr<WriteImageFileInterface> unused(codec.openWriteFile());
        ASSERT_TRUE(unused->open(imratest::fileSpec(dir.file("never.tga"))));
    }
    EXPECT_NE(::access(dir.file("never.tga").c_str(), F_OK), 0);
}

}  // namespace
