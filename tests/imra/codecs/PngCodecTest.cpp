// PNG reading and writing, judged by netpbm's pngtopam and pnmtopng,
// ImageMagick and pngcheck on a set of files those tools make at test time:
// every colour type and bit depth, interlaced twins and the ancillary
// chunks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/PngCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterTestSupport.h"

using namespace Imra;
using codectest::fileSpec;
using codectest::raisedBy;
using rastertest::MemoryStream;
using rastertest::parsePnm;
using rastertest::pngChunk;
using rastertest::Pnm;
using rastertest::tool;
using rastertest::VectorRows;

namespace {

// 37 is no multiple of 8, so a bitonal row ends in a part byte: (37 + 7) / 8 = 5 bytes, of which
// the last holds 5 pixels. decode() divides the rows it reads by kHeight, so every image it reads
// must be 23 rows tall.
constexpr int32_t kWidth = 37;
// With 23 rows, y * 11 in colourPpm peaks at 22 * 11 = 242, which still fits a byte without
// wrapping.
constexpr int32_t kHeight = 23;

// Colours with a white block (the transparent colour of the tRNS files).
std::string colourPpm() {
    // A binary P6 image, three bytes a pixel and no separators after the header; for example pixel
    // (10, 2) is 60, 22, 20.
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Only this 5 x 5 corner is white: elsewhere red is at most 36 * 6 = 216 and blue is
            // below 200. The tRNS test counts on that, since it expects alpha 0 exactly where a
            // pixel reads 255, 255, 255.
            const bool white = x < 5 && y < 5;
            ppm += static_cast<char>(white ? 255 : x * 6);
            ppm += static_cast<char>(white ? 255 : y * 11);
            ppm += static_cast<char>(white ? 255 : (x * y) % 200);
        }
    }
    return ppm;
}

// A binary P5 ramp of (x * 7 + y * 3) masked to a byte, so the far corner wraps: 36 * 7 + 22 * 3 =
// 318, and 318 & 0xFF = 62.
std::string grayPgm() {
    std::string pgm = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            pgm += static_cast<char>((x * 7 + y * 3) & 0xFF);
    }
    return pgm;
}

// The generated set: file name -> shell command writing it ($C colour PPM,
// $G gray PGM, $O the output).
const std::map<std::string, std::string>& fixtureCommands() {
    // Built once, on the first call, by a lambda that runs at once; its keys are the names
    // fixture() accepts, and at() throws std::out_of_range for any other name.
    static const std::map<std::string, std::string> commands = [] {
        std::map<std::string, std::string> made;
        // Forces the colour type and bit depth with ImageMagick's png defines. EXTRA goes before
        // -depth, so alpha or interlace options act on the source first. The output goes through
        // the PNG: prefix to $O.
        const auto im = [](const char* source, int type, int depth, const char* extra = "") {
            return std::string("convert ") + source + " " + extra + " -depth " + std::to_string(depth) +
                   " -define png:color-type=" + std::to_string(type) + " -define png:bit-depth=" +
                   std::to_string(depth) + " PNG:$O";
        };
        // Colour type 0 at every depth PNG allows for gray.
        for (int depth : {1, 2, 4, 8, 16})
            made["gray" + std::to_string(depth)] = im("$G", 0, depth);
        // PNG allows gray with alpha, RGB and RGBA only at 8 and 16 bits, so only those two depths
        // are made.
        for (int depth : {8, 16}) {
            // Gray alpha is a flat 0.5, while the RGBA files get alpha as a ramp across each row
            // (i/w).
            const char* alpha = "-alpha set -channel A -fx 0.5 +channel";
            made["grayalpha" + std::to_string(depth)] = im("$G", 4, depth, alpha);
            made["rgb" + std::to_string(depth)] = im("$C", 2, depth);
            made["rgba" + std::to_string(depth)] = im("$C", 6, depth, "-alpha set -channel A -fx i/w +channel");
        }
        // The names give the bit depths the case table later expects of these files (1, 2, 4 and 8
        // bits) for palettes cut to 2, 4, 16 and 200 colours.
        for (const auto& [name, colours] : {std::pair{"pal1", 2}, {"pal2", 4}, {"pal4", 16}, {"pal8", 200}})
            made[name] = "pnmquant " + std::to_string(colours) + " $C | pnmtopng > $O";
        // Interlaced twins of the files above.
        made["gray1-i"] = im("$G", 0, 1, "-interlace PNG");
        made["gray4-i"] = im("$G", 0, 4, "-interlace PNG");
        made["rgb16-i"] = im("$C", 2, 16, "-interlace PNG");
        made["rgba8-i"] = im("$C", 6, 8, "-alpha set -channel A -fx i/w +channel -interlace PNG");
        made["pal4-i"] = "pnmquant 16 $C | pnmtopng -interlace > $O";
        // Chunks.
        made["trns-rgb"] = "pnmtopng -transparent =rgb:ff/ff/ff $C > $O";
        // pamdepth 15 leaves 4-bit gray. The transparent 0x88 is 136, which is 8 * 17, or level 8
        // of 15; ChunksBecomeProperties expects table entry 136 to be the only one that is 0.
        made["trns-gray4"] = "pamdepth 15 $G | pnmtopng -transparent =rgb:88/88/88 > $O";
        // A palette file whose white entry is made transparent.
        made["trns-palette"] = "convert $C -transparent 'rgb(255,255,255)' PNG8:$O";
        // A gAMA of 1.0. The case table and ChunksBecomeProperties both expect it back as gamma
        // 1.0.
        made["gamma"] = "pnmtopng -gamma 1.0 $C > $O";
        // 37.8 per centimetre is 3780 per metre in pHYs; the test reads back 37.8 per centimetre.
        made["phys"] = "convert $C -units PixelsPerCentimeter -density 37.8 PNG24:$O";
        // Components 0x10, 0x20 and 0x30, which the reader reports as 0x302010 in its R | G << 8 |
        // B << 16 layout.
        made["bkgd"] = "pnmtopng -background rgb:10/20/30 $C > $O";
        // Maxval 63 means 6 significant bits, so an sBIT of 6. Its samples scale up to 8 bits with
        // rounding, so the comparison with pngtopam allows an error of 1.
        made["sbit"] = "pamdepth 63 $G | pnmtopng > $O";
        // Three texts, each a keyword and then its value, are written to a side file $O.txt. Title
        // is a known keyword, Warning is type 7 and Other is unknown, so ChunksBecomeProperties
        // expects types 0, 7 and 0.
        made["text"] = "printf 'Title A title\\nWarning careful\\nOther stuff\\n' > $O.txt && pnmtopng -text $O.txt $C > $O";
        // A compressed text under the keyword Comment, which the reader reports as type 9.
        made["ztxt"] = "printf 'Comment packed\\n' > $O.txt && pnmtopng -ztxt $O.txt $C > $O";
        return made;
    }();
    return commands;
}

// The scratch directory and its two source images are shared by all tests of the suite; the
// generated PNGs are made lazily and are cached in that directory across tests.
class PngTest : public ::testing::Test {
protected:
    // Releases the shared directory when the suite ends; a later run of the suite builds it again
    // in SetUp.
    static void TearDownTestSuite() { s_dir.reset(); }

    // A fatal assertion in SetUp returns at the first tool that is missing, and gtest then skips
    // the test body. Every test therefore needs all six programs, even one that uses only a few of
    // them.
    void SetUp() override {
        for (const char* program : {"convert", "pnmtopng", "pngtopam", "pnmquant", "pamdepth", "pngcheck"})
            ASSERT_TRUE(vextest::requireTool(program));
        // Only the first test of the suite writes c.ppm and g.pgm; later tests find s_dir set and
        // reuse them.
        if (s_dir == nullptr) {
            s_dir = std::make_unique<vextest::ScratchDir>();
            vextest::writeFile(s_dir->file("c.ppm"), colourPpm());
            vextest::writeFile(s_dir->file("g.pgm"), grayPgm());
        }
    }

    // The fixture NAME of the generated set, made on first use.
    static std::string fixture(const std::string& name) {
        // The file's existence is the cache, so each fixture is generated at most once per scratch
        // directory.
        const std::string path = s_dir->file(name + ".png");
        if (std::filesystem::exists(path))
            return path;
        // Setting the shell variables C, G and O in front of the command lets its $C, $G and $O
        // placeholders expand; for gray8 this runs "C=.../c.ppm G=.../g.pgm O=.../gray8.png;
        // convert $G -depth 8 ...".
        const std::string command = "C=" + s_dir->file("c.ppm") + " G=" + s_dir->file("g.pgm") + " O=" + path +
                                    "; " + fixtureCommands().at(name);
        // The path is returned after the shell has run; this code does not check whether the file
        // now exists.
        tool({"sh", "-c", command});
        return path;
    }

    static std::vector<uint8_t> fixtureBytes(const std::string& name) { return vextest::readFile(fixture(name)); }

    // Each test gets a codec of its own, but the files are shared.
    PngFormatCodec _codec;
    static std::unique_ptr<vextest::ScratchDir> s_dir;
};

// The out-of-class definition of the static member; it starts null, which is what makes SetUp
// create the directory.
std::unique_ptr<vextest::ScratchDir> PngTest::s_dir;

// What a frame gives: its model, palette and rows.
struct Decoded {
    // A value of -1 marks a field that was never read because openFrame(0) gave no frame.
    int32_t kind = -1;
    int32_t pixelType = -1;
    int32_t bits = -1;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> rows;
    int32_t rowBytes = 0;
};

// Reads frame 0 in full. It takes the model fields first, then the palette at three bytes an
// entry, then every row through rastertest::readRows. The frame is freed on return.
Decoded decode(ReadImageFileInterface& reader) {
    Decoded decoded;
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader.openFrame(0));
    if (frame == nullptr) {
        ADD_FAILURE() << "no frame";
        return decoded;
    }
    decoded.kind = frame->getDataModelKind();
    decoded.pixelType = frame->getPixelType();
    decoded.bits = frame->getBitsPerPixel();
    // Non-palette frames report a palette size of 0, which leaves the vector empty and skips
    // getPalette.
    decoded.palette.resize(static_cast<size_t>(frame->getPaletteSize()) * 3);
    if (!decoded.palette.empty())
        frame->getPalette(frame->getPaletteSize(), decoded.palette.data());
    decoded.rows = rastertest::readRows(*frame);
    // The row length comes from the total size over kHeight: rgb8 gives 23 rows totalling 3404
    // bytes, so 148 bytes a row. This holds only for images of kHeight rows.
    decoded.rowBytes = static_cast<int32_t>(decoded.rows.size() / kHeight);
    return decoded;
}

// A sample of pngtopam's output reduced as our rows carry it.
uint32_t asRows(uint32_t sample, int32_t maxval) {
    // For 16-bit files only the high byte is kept, so 0xABCD becomes 0xAB, as our rows carry it.
    if (maxval == 65535)
        return sample >> 8;
    if (maxval < 255)
        return sample * 255 / static_cast<uint32_t>(maxval);
    return sample;
}

// Compares our rows with pngtopam's: gray, bitonal (inverted bits), palette
// (through the palette) and RGB; alpha from ALPHA when given, else 255.
void expectEqualToPam(const Decoded& ours, const Pnm& colour, const Pnm* alpha, double gamma,
                      const std::string& what) {
    // The largest absolute difference over all samples of all pixels; only this is checked at the
    // end.
    int32_t worst = 0;
    // A gamma of 0 or less means the values are not corrected. Otherwise a value becomes 255 * (v
    // / 255) ^ (1 / (gamma * 2.2)); at gamma 1.0, 128 becomes 255 * 0.502 ^ 0.4545, about 186.
    const auto correct = [gamma](uint32_t value) {
        if (gamma <= 0)
            return value;
        return static_cast<uint32_t>(std::lround(255.0 * std::pow(value / 255.0, 1.0 / (gamma * 2.2))));
    };
    for (int32_t r = 0; r < kHeight; ++r) {
        const uint8_t* row = ours.rows.data() + static_cast<size_t>(r) * ours.rowBytes;
        for (int32_t c = 0; c < kWidth; ++c) {
            std::vector<uint32_t> got;
            std::vector<uint32_t> want;
            // pngtopam gives one plane for gray and palette files (which become gray or RGB) and
            // three for RGB; the alpha of RGBA comes from the separate -alphapam run.
            for (int32_t s = 0; s < colour.depth; ++s)
                want.push_back(correct(asRows(colour.at(r, c, s), colour.maxval)));
            switch (ours.kind) {
            // Bitonal rows are packed with the first pixel in the high bit. A set bit is black
            // here, compared as 0, while pngtopam's maxval 1 white scales to 255. For example,
            // column 10 is bit 5 of byte 1.
            case 4:
                got.push_back((row[c >> 3] >> (7 - (c & 7)) & 1) != 0 ? 0u : 255u);
                break;
            case 3:
                got.push_back(row[c]);
                break;
            // A palette index is expanded to its three palette colours and compared with
            // pngtopam's RGB.
            case 2:
                for (int32_t s = 0; s < 3; ++s)
                    got.push_back(ours.palette.at(static_cast<size_t>(row[c]) * 3 + s));
                break;
            // True-colour rows hold four bytes a pixel whether the frame reports 24 or 32 bits.
            // The fourth byte is compared with the last plane of the -alphapam output, or with 255
            // when the file has no alpha.
            default:
                for (int32_t s = 0; s < 3; ++s)
                    got.push_back(row[4 * c + s]);
                want.push_back(alpha != nullptr ? asRows(alpha->at(r, c, alpha->depth - 1), alpha->maxval) : 255);
                got.push_back(row[4 * c + 3]);
                break;
            }
            // A model mismatch shows up as a count mismatch, for instance 4 samples against 1 for
            // a gray file read as RGB. The fatal assertion leaves this helper at once.
            ASSERT_EQ(got.size(), want.size()) << what;
            for (size_t s = 0; s < got.size(); ++s)
                worst = std::max(worst, std::abs(static_cast<int32_t>(got[s]) - static_cast<int32_t>(want[s])));
        }
    }
    // Gamma, and maxvals that are no power of two less one (sBIT), round.
    const bool exact = gamma <= 0 && (colour.maxval == 1 || colour.maxval == 3 || colour.maxval == 15 ||
                                      colour.maxval == 255 || colour.maxval == 65535);
    EXPECT_LE(worst, exact ? 0 : 1) << what;
}

TEST_F(PngTest, EveryColourTypeAndDepthDecodesAsPngtopamReadsIt) {
    // Each case gives the model the reader must report and the row length that follows from it,
    // and whether the file carries alpha.
    struct Case {
        const char* name;
        int32_t kind;
        int32_t pixelType;
        int32_t bits;
        int32_t rowBytes;
        bool alpha;
    };
    // The table pins the reader's choices. Gray at 2 to 16 bits, and gray with alpha, all arrive
    // as 8-bit gray of kind 3 with the alpha dropped. 1-bit gray becomes bitonal, at 5 bytes a
    // row. RGB takes 4 bytes a pixel at 24 or 32 bits, and palettes take one byte an index while
    // bits tells the file's depth.
    const Case cases[] = {
        {"gray1", 4, 0, 1, (kWidth + 7) / 8, false}, {"gray2", 3, 1, 8, kWidth, false},
        {"gray4", 3, 1, 8, kWidth, false},           {"gray8", 3, 1, 8, kWidth, false},
        {"gray16", 3, 1, 8, kWidth, false},          {"grayalpha8", 3, 1, 8, kWidth, false},
        {"grayalpha16", 3, 1, 8, kWidth, false},     {"rgb8", 1, 3, 24, 4 * kWidth, false},
        {"rgb16", 1, 3, 24, 4 * kWidth, false},      {"rgba8", 1, 3, 32, 4 * kWidth, true},
        {"rgba16", 1, 3, 32, 4 * kWidth, true},      {"pal1", 2, 1, 1, kWidth, false},
        {"pal2", 2, 1, 2, kWidth, false},            {"pal4", 2, 1, 4, kWidth, false},
        {"pal8", 2, 1, 8, kWidth, false},            {"trns-gray4", 3, 1, 8, kWidth, false},
        {"sbit", 3, 1, 8, kWidth, false},            {"gamma", 1, 3, 24, 4 * kWidth, false},
    };
    // Each case is read twice, from the file path and from a memory stream, and both must give the
    // same answers.
    for (const Case& c : cases) {
        const std::string path = fixture(c.name);
        for (bool stream : {false, true}) {
            // bytes is declared before reader, so the reader is destroyed first and never outlives
            // the stream it reads.
            MemoryStream bytes(vextest::readFile(path));
            std::unique_ptr<ReadImageFileInterface> reader(stream ? _codec.openReadStream(&bytes)
                                                                  : _codec.openReadFile(fileSpec(path)));
            ASSERT_NE(reader, nullptr) << c.name;
            ASSERT_EQ(reader->getNumFrames(), 1) << c.name;
            const Decoded ours = decode(*reader);
            EXPECT_EQ(ours.kind, c.kind) << c.name;
            EXPECT_EQ(ours.pixelType, c.pixelType) << c.name;
            EXPECT_EQ(ours.bits, c.bits) << c.name;
            EXPECT_EQ(ours.rowBytes, c.rowBytes) << c.name;
            // pngtopam is the reference decoder. It is run with -alphapam only for the cases that
            // carry alpha.
            const Pnm colour = parsePnm(tool({"pngtopam", path}));
            const Pnm alpha = c.alpha ? parsePnm(tool({"pngtopam", "-alphapam", path})) : Pnm();
            // Only the gamma fixture is corrected, as gamma 1.0; every other file is compared
            // without correction.
            const double gamma = std::string(c.name) == "gamma" ? 1.0 : 0.0;
            expectEqualToPam(ours, colour, c.alpha ? &alpha : nullptr, gamma, c.name);
        }
    }
}

TEST_F(PngTest, InterlacedFilesEqualTheirTwins) {
    for (const char* name : {"gray1", "gray4", "rgb16", "rgba8", "pal4"}) {
        // The plain file is decoded without a null check; only the interlaced reader is asserted.
        std::unique_ptr<ReadImageFileInterface> plain(_codec.openReadFile(fileSpec(fixture(name))));
        std::unique_ptr<ReadImageFileInterface> interlaced(
            _codec.openReadFile(fileSpec(fixture(std::string(name) + "-i"))));
        ASSERT_NE(interlaced, nullptr);
        const Decoded a = decode(*plain);
        const Decoded b = decode(*interlaced);
        EXPECT_EQ(a.kind, b.kind) << name;
        EXPECT_EQ(a.rows, b.rows) << name;
        // From a stream, whose length is not known, rows are taken as the
        // passes reach them: the same image.
        MemoryStream bytes(vextest::readFile(fixture(std::string(name) + "-i")));
        std::unique_ptr<ReadImageFileInterface> streamed(_codec.openReadStream(&bytes));
        ASSERT_NE(streamed, nullptr);
        EXPECT_EQ(decode(*streamed).rows, b.rows) << name;
        // pnmquant may order the palette its own way; the colours agree.
        if (a.palette == b.palette)
            continue;
        // With palettes in another order, each pixel's index is mapped through its own file's
        // palette, and the three colour components must agree.
        for (size_t i = 0; i < a.rows.size(); ++i) {
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(a.palette[a.rows[i] * 3 + s], b.palette[b.rows[i] * 3 + s]) << name;
        }
    }
}

// A one-frame file has no frame 1, and a frame hands out one row iterator: a second request on the
// same frame gives none.
TEST_F(PngTest, RowsAreReadOnce) {
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(fixture("rgb8"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    EXPECT_EQ(reader->openFrame(1), nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(frame->createRowIterator(), nullptr);
}

// trns-rgb is RGB without an alpha channel, so the frame reports 24 bits. Its tRNS colour still
// turns into alpha: 0 on the white 5 x 5 block, 255 everywhere else.
TEST_F(PngTest, TransparentColourGivesAlphaZeroWithTwentyFourBits) {
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(fixture("trns-rgb"))));
    const Decoded ours = decode(*reader);
    EXPECT_EQ(ours.bits, 24);
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) {
            // Pixel c of row r sits at r * 148 + 4 * c, with alpha in the fourth byte.
            const uint8_t* p = &ours.rows[static_cast<size_t>(r) * ours.rowBytes + 4 * c];
            const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
            ASSERT_EQ(p[3], white ? 0 : 255) << r << "," << c;
        }
    }
}

// The frame's properties of FIXTURE.
std::unique_ptr<FormatCodecPropertySetIterator> propertiesOf(PngFormatCodec& codec, const std::string& path) {
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    return std::unique_ptr<FormatCodecPropertySetIterator>(frame->createPropertySetIterator());
}

// Returns the NTH entry of type Property, counting from 0. nth counts down only on entries that
// cast, so entries of other types do not count: nth 2 returns the third PngText. It returns null
// when there are fewer.
template <class Property>
Property* find(FormatCodecPropertySetIterator& set, int32_t nth = 0) {
    for (int32_t i = 0; i < set.getCount(); ++i) {
        if (auto* property = dynamic_cast<Property*>(set.entryAt(i)); property != nullptr && nth-- == 0)
            return property;
    }
    return nullptr;
}

TEST_F(PngTest, ChunksBecomeProperties) {
    // pHYs of 3780 per metre: 37.8 per centimetre.
    auto phys = propertiesOf(_codec, fixture("phys"));
    auto* density = find<PngDensity>(*phys);
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    int32_t unit = -1;
    density->getDensity(x, y);
    density->getUnit(unit);
    // 37.8 must come back within a few units in the last place, not merely close.
    EXPECT_DOUBLE_EQ(x, 37.8);
    EXPECT_DOUBLE_EQ(y, 37.8);
    EXPECT_EQ(unit, FormatCodecDensity::kPerCentimetre);

    auto gamma = propertiesOf(_codec, fixture("gamma"));
    ASSERT_NE(find<PngGamma>(*gamma), nullptr);
    double g = 0;
    // Each call of find searches the set again; both calls return the same entry.
    find<PngGamma>(*gamma)->getValue(g);
    EXPECT_NEAR(g, 1.0, 1e-5);

    // bKGD in the writer's layout: R | G << 8 | B << 16.
    auto bkgd = propertiesOf(_codec, fixture("bkgd"));
    ASSERT_NE(find<PngBackground>(*bkgd), nullptr);
    PixelValue colour;
    int32_t setting = 0;
    find<PngBackground>(*bkgd)->getColor(colour, setting);
    EXPECT_EQ(colour.type, kRgbaValue);
    // R, G and B are 0x10, 0x20 and 0x30 from the bkgd fixture, packed with red lowest.
    EXPECT_EQ(colour.low32(), 0x302010u);

    auto sbit = propertiesOf(_codec, fixture("sbit"));
    ASSERT_NE(find<PngGraySignificantBits>(*sbit), nullptr);
    // From the pamdepth 63 file: 6 bits.
    EXPECT_EQ(find<PngGraySignificantBits>(*sbit)->getValue(), 6);

    // Texts: a known keyword gives its type, another keyword type 0; zTXt too.
    auto text = propertiesOf(_codec, fixture("text"));
    struct Expected {
        int32_t type;
        const char* value;
    };
    // Texts come back in file order: Title gives type 0, Warning type 7, and the unknown keyword
    // Other falls to type 0.
    const Expected texts[] = {{0, "A title"}, {7, "careful"}, {0, "stuff"}};
    for (int32_t i = 0; i < 3; ++i) {
        auto* property = find<PngText>(*text, i);
        ASSERT_NE(property, nullptr) << i;
        EXPECT_EQ(property->textType(), texts[i].type);
        StringBuffer value;
        property->getValue(value);
        EXPECT_EQ(textOf(value), texts[i].value);
        // The length counts a terminating character: "A title" is 7 characters, so 8.
        EXPECT_EQ(value.getLength(), static_cast<int32_t>(std::strlen(texts[i].value)) + 1);
        // A text read from a file allows exactly its own length.
        EXPECT_EQ(property->getMaxLength(), value.getLength());
    }
    auto ztxt = propertiesOf(_codec, fixture("ztxt"));
    ASSERT_NE(find<PngText>(*ztxt), nullptr);
    EXPECT_EQ(find<PngText>(*ztxt)->textType(), 9);

    // By name: the first text of that type's own keyword.
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(fixture("text"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    // PngText(7).getName() gives the name of type 7. getPropertyByName returns a new property,
    // owned by the unique_ptr, that holds the first text of that type.
    std::unique_ptr<FormatCodecPropertyInterface> warning(frame->getPropertyByName(PngText(7).getName()));
    ASSERT_NE(warning, nullptr);
    // The static cast holds because the name belongs to a text type.
    EXPECT_EQ(static_cast<PngText*>(warning.get())->textType(), 7);
    // The file has no text of type 1, so asking by its name gives null.
    std::unique_ptr<FormatCodecPropertyInterface> author(frame->getPropertyByName(PngText(1).getName()));
    EXPECT_EQ(author, nullptr);

    // Transparency: a gray level scaled as the rows are, a palette table.
    auto grayTrns = propertiesOf(_codec, fixture("trns-gray4"));
    ASSERT_NE(find<PngTransparency>(*grayTrns), nullptr);
    uint8_t table[256];
    ASSERT_TRUE(find<PngTransparency>(*grayTrns)->getGrayTable(table));
    for (int32_t level = 0; level < 256; ++level)
        EXPECT_EQ(table[level], level == 8 * 17 ? 0 : 255) << level;
    // The palette file reports a per-entry table, not a gray one.
    auto paletteTrns = propertiesOf(_codec, fixture("trns-palette"));
    ASSERT_NE(find<PngTransparency>(*paletteTrns), nullptr);
    EXPECT_TRUE(find<PngTransparency>(*paletteTrns)->getPaletteTable(table));
    EXPECT_EQ(find<PngTransparency>(*paletteTrns)->getTransparencyType(), FormatCodecTransparency::kPaletteTable);
    // An RGBA file with no tRNS chunk still reports transparency, of the alpha-sample kind.
    auto alpha = propertiesOf(_codec, fixture("rgba8"));
    ASSERT_NE(find<PngTransparency>(*alpha), nullptr);
    EXPECT_EQ(find<PngTransparency>(*alpha)->getTransparencyType(), FormatCodecTransparency::kAlphaSample);
}

// Each damaged copy of rgb8 is tried from a file and from a stream. Damage to the header gives a
// reader with no frames, while damage to the image data gives a frame whose rows raise code 8.
TEST_F(PngTest, BadFilesFailCleanly) {
    const std::vector<uint8_t> good = fixtureBytes("rgb8");
    // Byte 20 is the first byte of IHDR's height (signature 8, length 4, type 4, width 4).
    // Flipping bit 0x40 there leaves the stored CRC wrong. The lambda works on its own copy of the
    // bytes.
    const auto crc = [](std::vector<uint8_t> bytes) {
        bytes[20] ^= 0x40;  // inside IHDR's data
        return bytes;
    };
    // The lambda ignores its argument and keeps the first two thirds of the good file. That leaves
    // the header whole but cuts the image data.
    const auto cutIdat = [&good](std::vector<uint8_t>) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    };
    // Writes WIDTH and HEIGHT big-endian at offsets 16 and 20, and the interlace byte at 28 (IHDR
    // data starts at 16, and interlace is its thirteenth byte).
    const auto setIhdr = [](uint32_t width, uint32_t height, uint8_t interlace) {
        return [=](std::vector<uint8_t> bytes) {
            for (int i = 0; i < 4; ++i) {
                bytes[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
                bytes[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
            }
            bytes[28] = interlace;
            // A fresh CRC over the type and data, so only the values are bad.
            uint32_t c = 0xFFFFFFFF;
            for (int i = 12; i < 29; ++i) {
                c ^= bytes[i];
                for (int k = 0; k < 8; ++k)
                    c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            c ^= 0xFFFFFFFF;
            for (int i = 0; i < 4; ++i)
                bytes[29 + i] = static_cast<uint8_t>(c >> (24 - 8 * i));
            return bytes;
        };
    };
    // frame tells whether the header still yields one frame, and so whether the test expects code
    // 8 from the rows or no frame at all.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
        bool frame;  // the header still reads
    };
    const Case cases[] = {
        {"bad CRC", crc, false},
        {"cut IDAT", cutIdat, true},
        {"zero width", setIhdr(0, kHeight, 0), false},
        {"chunk claiming 256 MB", [](std::vector<uint8_t> bytes) {
             const uint8_t chunk[] = {0x10, 0, 0, 0x12, 'z', 'T', 'X', 't', 'W', 'a', 'r', 'n', 0, 0};
             bytes.insert(bytes.begin() + 33, std::begin(chunk), std::end(chunk));
             return bytes;
         }, false},
        {"only the signature", [&good](std::vector<uint8_t>) { return std::vector<uint8_t>(good.begin(), good.begin() + 8); }, false},
    };
    codectest::DiagnosticCapture quiet;
    // 1 << 24 is 16777216, the limit the two refusal messages below name. It is kept alive for the
    // whole test, as is quiet.
    codectest::PixelLimit limit(int64_t{1} << 24);
    for (const Case& c : cases) {
        const std::vector<uint8_t> bad = c.damage(good);
        const std::string path = s_dir->file("bad.png");
        // Every case writes to the same bad.png, overwriting the case before it.
        vextest::writeFile(path, bad.data(), bad.size());
        for (bool stream : {false, true}) {
            MemoryStream bytes(bad);
            std::unique_ptr<ReadImageFileInterface> reader(stream ? _codec.openReadStream(&bytes)
                                                                  : _codec.openReadFile(fileSpec(path)));
            ASSERT_NE(reader, nullptr) << c.name;
            EXPECT_EQ(reader->getNumFrames(), c.frame ? 1 : 0) << c.name;
            if (!c.frame) {
                EXPECT_EQ(reader->openFrame(0), nullptr) << c.name;
                continue;
            }
            // raisedBy runs the lambda and returns the code and message of what it raised; opening
            // the frame and reading its rows both happen inside it.
            const codectest::Raised raised = raisedBy([&] {
                std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
                rastertest::readRows(*frame);
            });
            EXPECT_EQ(raised.code, 8) << c.name;
            EXPECT_EQ(raised.message, "Corrupt image file") << c.name;
        }
    }
    // A frame beyond the pixel limit reads as a frame without rows, which
    // tell its size and the limit; so does the largest a header can state.
    const std::pair<std::vector<uint8_t>, const char*> large[] = {
        {setIhdr(60000, 60000, 1)(good), "PNG frame of 60000 x 60000 pixels is beyond the limit of 16777216 pixels"},
        {setIhdr(0x7FFFFFFF, 0x7FFFFFFF, 0)(good),
         "PNG frame of 2147483647 x 2147483647 pixels: one row holds 8589934588 bytes, beyond the limit of 16777216 "
         "bytes"},
    };
    // Such a frame still opens, but readRows returns nothing and fills failure with the refusal
    // text.
    for (const auto& [bytes, refusal] : large) {
        const std::string path = s_dir->file("large.png");
        vextest::writeFile(path, bytes.data(), bytes.size());
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::string failure;
        EXPECT_TRUE(rastertest::readRows(*frame, &failure).empty());
        EXPECT_EQ(failure, refusal);
    }
    // A file that does not open has no frames.
    std::unique_ptr<ReadImageFileInterface> missing(_codec.openReadFile(fileSpec(s_dir->file("none.png"))));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getNumFrames(), 0);
}

// A PNG of WIDTH x HEIGHT pixels of colour type TYPE (0 gray, 2 RGB, 6 RGBA)
// at DEPTH bits, whose sample C of pixel (X, Y) is SAMPLE (X, Y, C); its
// rows unfiltered, deflated as one stream.
using SampleOf = uint16_t (*)(uint32_t x, uint32_t y, int c);

// Builds a minimal PNG by hand. Each row gets filter byte 0 (the vector starts zeroed, so None),
// and 16-bit samples go high byte first. For 1000001 x 1 RGB at 8 bits a row is 3000003 + 1 bytes.
std::vector<uint8_t> sizedPng(uint32_t width, uint32_t height, uint8_t type, uint8_t depth, SampleOf sample) {
    // Any type other than 0 or 2 is taken as 4 channels; callers pass 0, 2 or 6.
    const size_t channels = type == 0 ? 1 : type == 2 ? 3 : 4;
    // Only depths 8 and 16 give whole bytes, so those are the only depths this serves.
    const size_t sampleBytes = depth / 8;
    const size_t rowBytes = width * channels * sampleBytes + 1;
    std::vector<uint8_t> filtered(rowBytes * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = filtered.data() + rowBytes * y + 1;
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < channels; ++c, out += sampleBytes) {
                const uint16_t value = sample(x, y, static_cast<int>(c));
                out[0] = static_cast<uint8_t>(depth == 16 ? value >> 8 : value);
                if (depth == 16)
                    out[1] = static_cast<uint8_t>(value);
            }
    }
    // compressBound gives the worst-case size, and the buffer is then cut to what compress2 wrote.
    // Level 1 keeps the megapixel rows quick to pack.
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()), 1), Z_OK);
    packed.resize(packedSize);
    // The IHDR data: width and height big-endian, then depth and type, with compression, filter
    // and interlace left 0.
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = depth;
    header[9] = type;
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const std::vector<uint8_t>& chunk :
         {pngChunk("IHDR", header), pngChunk("IDAT", packed), pngChunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// Images wider or taller than a million pixels, and rows libpng holds in
// more than 16 MB, are read whole from files: the codec's own limits
// decide, and a refusal names the frame's size and the limit. A stream,
// whose length is not known, keeps libpng's rows within 16 MB and says so.
TEST_F(PngTest, SizesBeyondAMillionPixelsReadUpToTheCodecsLimits) {
    // Values taken mod 251 stay below 256, so they fit 8-bit samples.
    const SampleOf level = [](uint32_t x, uint32_t y, int c) {
        return static_cast<uint16_t>((x * 7 + y * 3 + static_cast<uint32_t>(c) * 50) % 251);
    };
    // Alpha (c == 3) runs just below full, 0xFFFF - x % 7, and the colours take shifted copies of
    // x times 257. For x = 3, red is 771 (0x0303) and alpha is 0xFFFC.
    const SampleOf wide = [](uint32_t x, uint32_t, int c) {
        return static_cast<uint16_t>(c == 3 ? 0xFFFF - x % 7 : (x >> (4 * c)) * 257 % 65536);
    };
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t type, depth;
        SampleOf sample;
        bool stream;             // read from a stream as well
        std::string fromStream;  // the stream's refusal, empty when read
    };
    // The wide RGB case reads from both sources, and the tall gray case is read from the file
    // only. The 16-bit RGBA case is refused from a stream: libpng's row of 2100000 * 8 = 16800000
    // bytes is over the 16777216 limit.
    const Case cases[] = {
        {"1000001 x 1 RGB", 1000001, 1, 2, 8, level, true, ""},
        {"1 x 1000001 gray", 1, 1000001, 0, 8, level, false, ""},
        {"2100000 x 1 RGBA of 16 bits", 2100000, 1, 6, 16, wide, true,
         "PNG frame of 2100000 x 1 pixels from a stream: libpng asks "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> png = sizedPng(c.width, c.height, c.type, c.depth, c.sample);
        const std::string path = s_dir->file("sized.png");
        vextest::writeFile(path, png.data(), png.size());
        // Every pixel as the file holds it: gray bytes, or R, G, B and alpha
        // (opaque without one), the high byte of 16-bit samples.
        const int channels = c.type == 0 ? 1 : 4;
        std::vector<uint8_t> expected(size_t{c.width} * c.height * channels);
        size_t at = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                for (int k = 0; k < channels; ++k) {
                    const uint16_t stored = c.type == 2 && k == 3 ? 255 : c.sample(x, y, k);
                    expected[at++] = static_cast<uint8_t>(c.depth == 16 ? stored >> 8 : stored);
                }
        for (bool stream : {false, true}) {
            if (stream && !c.stream)
                continue;
            MemoryStream bytes(png);
            std::unique_ptr<ReadImageFileInterface> reader(stream ? _codec.openReadStream(&bytes)
                                                                  : _codec.openReadFile(fileSpec(path)));
            ASSERT_EQ(reader->getNumFrames(), 1) << stream;
            std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
            ASSERT_NE(frame, nullptr);
            int32_t height = 0, width = 0;
            frame->getSize(height, width);
            EXPECT_EQ(width, static_cast<int32_t>(c.width));
            EXPECT_EQ(height, static_cast<int32_t>(c.height));
            std::string failure;
            const std::vector<uint8_t> rows = rastertest::readRows(*frame, &failure);
            // A refused stream read must return no rows; its message must begin with the stated
            // prefix and contain the stated tail.
            if (stream && !c.fromStream.empty()) {
                EXPECT_TRUE(rows.empty());
                EXPECT_EQ(failure.find(c.fromStream), 0u) << failure;
                EXPECT_NE(failure.find(" bytes for its rows, beyond the limit of 16777216 bytes"), std::string::npos)
                    << failure;
                continue;
            }
            EXPECT_EQ(failure, "");
            // EXPECT_TRUE on the comparison keeps gtest from printing vectors of millions of bytes
            // when they differ.
            EXPECT_TRUE(rows == expected) << stream;
        }
    }
    // The codec's own row limit refuses, naming the size and the limit: a
    // row as delivered, or as libpng holds it from the file.
    codectest::PixelLimit limit(4000000);
    const std::pair<std::vector<uint8_t>, const char*> refused[] = {
        {sizedPng(1000001, 1, 2, 8, level),
         "PNG frame of 1000001 x 1 pixels: one row holds 4000004 bytes, beyond the limit of 4000000 bytes"},
        {sizedPng(600000, 1, 6, 16, wide),
         "PNG frame of 600000 x 1 pixels: one stored row holds 4800000 bytes, beyond the limit of 4000000 bytes"},
    };
    // Both cases are read from a stream. The frame and its row iterator are made, and the refusal
    // appears as the iterator's read failure.
    for (const auto& [png, refusal] : refused) {
        MemoryStream bytes(png);
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&bytes));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(codectest::readFailureOf(*rows), refusal);
    }
}

// One image to write: model, rows and palette.
struct Image {
    const char* name;
    int32_t kind;
    int32_t storageBits;
    int32_t bits;
    int32_t rowBytes;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;
};

// Other tests pick images by position: [0] is rgb24, [3] palette4 and [4] gray8, so the order of
// the pushes must stay.
std::vector<Image> imagesOfEveryModel() {
    std::vector<Image> images;
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> gray(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint8_t> index4(gray.size());
    std::vector<uint8_t> index8(gray.size());
    std::vector<uint8_t> bitonal(static_cast<size_t>((kWidth + 7) / 8) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            // These bytes wrap by the cast: blue x * y reaches 36 * 22 = 792, which becomes 24.
            // Alpha ramps as x * 7.
            rgba[4 * i] = static_cast<uint8_t>(x * 6);
            rgba[4 * i + 1] = static_cast<uint8_t>(y * 11);
            rgba[4 * i + 2] = static_cast<uint8_t>(x * y);
            rgba[4 * i + 3] = static_cast<uint8_t>(x * 7);
            gray[i] = static_cast<uint8_t>(x * 7 + y);
            // index8 stays below 200, within palette8's 200 entries (600 bytes); index4 runs 0 to
            // 15 for palette16.
            index4[i] = static_cast<uint8_t>((x + y) % 16);
            index8[i] = static_cast<uint8_t>((x * y) % 200);
            // Every third diagonal is set, first pixel in the high bit, in rows of 5 bytes.
            if ((x + y) % 3 == 0)
                bitonal[static_cast<size_t>(y) * ((kWidth + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    // palette8 takes the first 200 entries of this palette, and palette16 its first 16 (48 bytes).
    std::vector<uint8_t> palette(256 * 3);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 3);
    }
    std::vector<uint8_t> palette16(palette.begin(), palette.begin() + 48);
    // The 4-bit gray image keeps the top nibble of each gray byte, one value from 0 to 15 per
    // byte.
    std::vector<uint8_t> gray4(gray.size());
    for (size_t i = 0; i < gray.size(); ++i)
        gray4[i] = gray[i] >> 4;
    // rgb24 and rgba32 share the same RGBA rows. The 24-bit file drops the fourth byte, so reading
    // it back gives 255 there.
    images.push_back({"rgb24", 1, 32, 24, 4 * kWidth, rgba, {}});
    images.push_back({"rgba32", 1, 32, 32, 4 * kWidth, rgba, {}});
    images.push_back({"palette8", 2, 8, 8, kWidth, index8, std::vector<uint8_t>(palette.begin(), palette.begin() + 600)});
    images.push_back({"palette4", 2, 8, 4, kWidth, index4, palette16});
    images.push_back({"gray8", 3, 8, 8, kWidth, gray, {}});
    images.push_back({"gray4", 3, 8, 4, kWidth, gray4, {}});
    images.push_back({"bitonal", 4, 1, 1, (kWidth + 7) / 8, bitonal, {}});
    return images;
}

// Writes IMAGE with PROPERTIES into STREAM (or the file PATH).
void write(PngFormatCodec& codec, const Image& image, const std::vector<const FormatCodecPropertyInterface*>& properties,
           MemoryStream* stream, const std::string& path = "") {
    // A stream writer is ready at once; a file writer must be opened on PATH first, and a failed
    // open ends this helper before anything is written.
    std::unique_ptr<WriteImageFileInterface> writer(stream != nullptr ? codec.openWriteStream(stream)
                                                                      : codec.openWriteFile());
    if (stream == nullptr) {
        ASSERT_TRUE(writer->open(fileSpec(path)));
    }
    // The kind is set before the properties, since a later setDataModelKind discards what was set
    // before it.
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(kHeight, kWidth);
    frame->setStorageBits(image.storageBits);
    frame->setBitsPerPixel(image.bits);
    frame->setDataModelKind(image.kind);
    if (!image.palette.empty()) {
        frame->setPaletteSize(static_cast<int32_t>(image.palette.size() / 3));
        frame->setPalette(image.palette.data());
    }
    // setProperty takes a non-const pointer, hence the cast; each property must be accepted for
    // the image's model.
    for (const FormatCodecPropertyInterface* property : properties)
        EXPECT_TRUE(frame->setProperty(const_cast<FormatCodecPropertyInterface*>(property))) << image.name;
    VectorRows rows(kHeight, kWidth, image.rowBytes, image.rows);
    // writeFrame pulls every row from VectorRows and returns 0 on success.
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
}

// The chunks of a PNG: type -> data of the first of that type.
std::map<std::string, std::vector<uint8_t>> chunksOf(const std::vector<uint8_t>& png) {
    // Walks the chunks after the 8-byte signature, each being a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence 12 + length. It stops when fewer than 12 bytes
    // remain. A type seen again is skipped, so count() is at most 1 per type.
    std::map<std::string, std::vector<uint8_t>> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (chunks.count(type) == 0)
            chunks[type].assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    return chunks;
}

// The data of chunk TYPE; a failure, and no bytes, when it is missing.
const std::vector<uint8_t>& chunk(const std::map<std::string, std::vector<uint8_t>>& chunks, const std::string& type) {
    static const std::vector<uint8_t> none;
    const auto found = chunks.find(type);
    if (found != chunks.end())
        return found->second;
    ADD_FAILURE() << "no " << type << " chunk";
    return none;
}

// Reads four bytes at AT as a big-endian number; at() checks each index.
uint32_t be32(const std::vector<uint8_t>& data, size_t at) {
    return data.at(at) << 24 | data.at(at + 1) << 16 | data.at(at + 2) << 8 | data.at(at + 3);
}

TEST_F(PngTest, WrittenFilesOfEveryModelPassPngcheckAndReadBack) {
    struct Header {
        int colourType;
        int depth;
    };
    // The IHDR colour type and depth each model must produce: gray at 8 or 4 bits, palettes at 8
    // or 4 bits, and bitonal as 1-bit gray.
    const std::map<std::string, Header> headers = {{"rgb24", {2, 8}},   {"rgba32", {6, 8}}, {"palette8", {3, 8}},
                                                   {"palette4", {3, 4}}, {"gray8", {0, 8}},  {"gray4", {0, 4}},
                                                   {"bitonal", {0, 1}}};
    for (const Image& image : imagesOfEveryModel()) {
        PngDensity density;
        // 72 per inch is 72 / 0.0254, about 2834.6 per metre, and pHYs must hold 2834 with unit
        // byte 1.
        density.setUnit(FormatCodecDensity::kPerInch);
        density.setDensity(72, 72);
        // Type 9 is written as a zTXt under the keyword Comment.
        PngText comment(9);
        comment.setValue(AsciiStringBuffer("written by us"));
        // Transparency and background of each model, in the writer's layout.
        PngTransparency transparency(image.kind == 1 ? (image.bits == 32 ? 6 : 2) : image.kind == 2 ? 3 : 0);
        PngBackground background;
        uint8_t table[256];
        std::memset(table, 255, sizeof table);
        if (image.kind == 1) {
            const uint8_t colour[3] = {12, 34, 56};
            transparency.setEntries24(1, colour);
            // 0x563412 in the R | G << 8 | B << 16 layout is R 0x12, G 0x34, B 0x56; bKGD stores
            // each of them as a 16-bit sample.
            background.setColor(0x563412, 0, kRgbaValue, 0, FormatCodecColorProperty::kBackground);
        } else if (image.kind == 2) {
            // Entries 1 and 2 are set, and the tRNS chunk stops after the last entry that is not
            // 255, giving 255, 0, 128.
            table[1] = 0;
            table[2] = 128;
            transparency.setPaletteTable(table);
            background.setColor(3, 0, kPaletteValue, 0, FormatCodecColorProperty::kBackground);
        } else {
            // Gray level 9 is transparent, or level 1 for bitonal, written in tRNS as one 16-bit
            // gray value.
            table[image.kind == 4 ? 1 : 9] = 0;
            transparency.setGrayTable(table);
            background.setColor(image.kind == 4 ? 1 : 5, 0, image.kind == 4 ? kBitonalValue : kGrayValue, 0,
                                FormatCodecColorProperty::kBackground);
        }
        const std::string path = s_dir->file(std::string("written-") + image.name + ".png");
        // The old file is removed so that nothing left over from an earlier run is checked.
        std::filesystem::remove(path);
        write(_codec, image, {&density, &comment, &transparency, &background}, nullptr, path);

        const std::string check = tool({"pngcheck", "-v", path});
        EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
        const auto chunks = chunksOf(vextest::readFile(path));
        const Header header = headers.at(image.name);
        // In IHDR's data, byte 8 is the depth and byte 9 the colour type.
        EXPECT_EQ(chunks.at("IHDR").at(9), header.colourType) << image.name;
        EXPECT_EQ(chunks.at("IHDR").at(8), header.depth) << image.name;
        ASSERT_EQ(chunks.count("pHYs"), 1u) << image.name;
        EXPECT_EQ(be32(chunks.at("pHYs"), 0), 2834u);
        EXPECT_EQ(chunks.at("pHYs").at(8), 1);
        ASSERT_EQ(chunks.count("zTXt"), 1u) << image.name;
        // zTXt data starts with its NUL-terminated keyword, so building a string from the raw
        // pointer stops at "Comment".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunks.at("zTXt").data())), "Comment");
        EXPECT_EQ(chunks.count("bKGD"), 1u) << image.name;
        // An alpha channel carries its own transparency.
        EXPECT_EQ(chunks.count("tRNS"), header.colourType == 6 ? 0u : 1u) << image.name;
        // 24-bit RGB transparency is three 16-bit samples, high byte 0.
        if (image.kind == 1 && header.colourType == 2) {
            const std::vector<uint8_t> expected = {0, 12, 0, 34, 0, 56};
            EXPECT_EQ(chunks.at("tRNS"), expected);
            EXPECT_EQ(chunks.at("bKGD"), (std::vector<uint8_t>{0, 0x12, 0, 0x34, 0, 0x56}));
        } else if (image.kind == 2) {
            EXPECT_EQ(chunks.at("tRNS"), (std::vector<uint8_t>{255, 0, 128}));
            EXPECT_EQ(chunks.at("bKGD"), (std::vector<uint8_t>{3}));
        } else if (image.kind >= 3) {
            EXPECT_EQ(chunks.at("tRNS"), (std::vector<uint8_t>{0, static_cast<uint8_t>(image.kind == 4 ? 1 : 9)}));
        }

        // Back through pngtopam: what we wrote.
        const Pnm pam = parsePnm(tool({"pngtopam", "-alphapam", path}));
        ASSERT_EQ(pam.width, kWidth);
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                const uint8_t* row = image.rows.data() + static_cast<size_t>(r) * image.rowBytes;
                std::vector<uint32_t> want;
                switch (image.kind) {
                case 1:
                    want = {row[4 * c], row[4 * c + 1], row[4 * c + 2]};
                    if (image.bits == 32)
                        want.push_back(row[4 * c + 3]);
                    break;
                case 2:
                    want = {image.palette[row[c] * 3u], image.palette[row[c] * 3u + 1], image.palette[row[c] * 3u + 2]};
                    break;
                case 3:
                    want = {row[c]};
                    break;
                // A set bitonal bit was written black, which pngtopam reads as 0; a clear bit
                // reads as 1 at maxval 1.
                default:
                    want = {(row[c >> 3] >> (7 - (c & 7)) & 1) != 0 ? 0u : 1u};
                    break;
                }
                for (size_t s = 0; s < want.size(); ++s)
                    ASSERT_EQ(pam.at(r, c, static_cast<int32_t>(s)), want[s]) << image.name << " " << r << "," << c;
            }
        }
    }
}

TEST_F(PngTest, StreamOutputReadsBackThroughTheStreamReader) {
    for (const Image& image : imagesOfEveryModel()) {
        // Only the 32-bit image gets an alpha transparency property; the others are written with
        // no properties.
        PngTransparency alpha(6);
        MemoryStream stream;
        write(_codec, image, image.bits == 32 ? std::vector<const FormatCodecPropertyInterface*>{&alpha}
                                              : std::vector<const FormatCodecPropertyInterface*>{},
              &stream);
        // The writer must close the stream once the image is written.
        EXPECT_GE(stream.closes, 1);
        MemoryStream input(stream.bytes);
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&input));
        ASSERT_EQ(reader->getNumFrames(), 1) << image.name;
        const Decoded back = decode(*reader);
        std::vector<uint8_t> expected = image.rows;
        // 24-bit images read back with alpha 255 in every fourth byte.
        if (image.kind == 1 && image.bits == 24) {
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255;
        }
        // With 37 pixels, the last byte of each 5-byte row keeps 37 % 8 = 5 bits: 0xFF00 >> 5 cut
        // to a byte is 0xF8.
        if (image.kind == 4) {
            // The bits past the last pixel of a row read back clear.
            for (size_t i = image.rowBytes - 1; i < expected.size(); i += image.rowBytes)
                expected[i] &= static_cast<uint8_t>(0xFF00 >> (kWidth % 8));
        }
        // 4-bit gray reads back scaled to 8 bits by 17, so 15 becomes 255.
        if (image.kind == 3 && image.bits == 4) {
            for (uint8_t& sample : expected)
                sample = static_cast<uint8_t>(sample * 17);
        }
        EXPECT_EQ(back.rows, expected) << image.name;
        if (image.kind == 2) {
            EXPECT_EQ(back.palette, image.palette) << image.name;
        }
    }
    // A stream that refuses a write fails the image.
    MemoryStream refusing;
    refusing.failWriteAfter = 40;
    const codectest::Raised raised = raisedBy([&] { write(_codec, imagesOfEveryModel()[0], {}, &refusing); });
    EXPECT_EQ(raised.code, 8);
}

TEST_F(PngTest, PropertyValuesReachTheirChunks) {
    const Image gray = imagesOfEveryModel()[4];
    // Writes IMAGE with PROPERTIES to a fresh memory stream and returns its chunks.
    const auto chunksWith = [&](const std::vector<const FormatCodecPropertyInterface*>& properties, const Image& image) {
        MemoryStream stream;
        write(_codec, image, properties, &stream);
        return chunksOf(stream.bytes);
    };
    struct DensityCase {
        int32_t unit;
        double x;
        double y;
        bool written;
        uint32_t px;
        uint32_t py;
        int chunkUnit;
    };
    // Each density is stored per metre, or times 1000 without a unit: 0.5 and 1.004 per centimetre
    // give 50 and 100, and a unitless 1 by 2 gives 1000 by 2000 with unit 0. A zero or negative
    // density writes no pHYs.
    const DensityCase densities[] = {
        {FormatCodecDensity::kPerInch, 72, 72, true, 2834, 2834, 1},
        {FormatCodecDensity::kPerCentimetre, 37.8, 37.8, true, 3780, 3780, 1},
        {FormatCodecDensity::kPerCentimetre, 0.5, 1.004, true, 50, 100, 1},
        {FormatCodecDensity::kNoUnit, 1, 2, true, 1000, 2000, 0},
        {FormatCodecDensity::kNoUnit, 0, 2, false, 0, 0, 0},
        {FormatCodecDensity::kPerInch, -5, 72, false, 0, 0, 0},
    };
    for (const DensityCase& c : densities) {
        PngDensity density;
        density.setUnit(c.unit);
        density.setDensity(c.x, c.y);
        const auto chunks = chunksWith({&density}, gray);
        ASSERT_EQ(chunks.count("pHYs"), c.written ? 1u : 0u) << c.x;
        if (!c.written)
            continue;
        EXPECT_EQ(be32(chunk(chunks, "pHYs"), 0), c.px);
        EXPECT_EQ(be32(chunk(chunks, "pHYs"), 4), c.py);
        EXPECT_EQ(chunk(chunks, "pHYs").at(8), c.chunkUnit);
    }

    // Compression choices: levels outside the five keep 6.
    const std::pair<int32_t, int32_t> levels[] = {{5, 6}, {9, 9}, {0, 0}, {1, 1}, {3, 3}, {6, 6}, {-2, 6}};
    for (const auto& [made, selected] : levels)
        EXPECT_EQ(PngCompression(made).selectedLevel(), selected) << made;
    PngCompression none(0);
    PngCompression best(9);
    // Level 0 must give larger image data than level 9 for the same gray image.
    EXPECT_GT(chunk(chunksWith({&none}, gray), "IDAT").size(), chunk(chunksWith({&best}, gray), "IDAT").size());

    // Texts: type 9 is "Comment", type 0 "Title"; a text of another code is
    // not written.
    PngText title(0);
    title.setValue(AsciiStringBuffer("named"));
    PngText wide(3);
    // A wide string of two characters in 4 bytes. Its type 3 text is the one expected not to
    // appear, leaving the Title text as the zTXt.
    wide.setValue(StringBuffer(4, "a\0b\0", StringBuffer::kWide));
    const auto texts = chunksWith({&title, &wide}, gray);
    ASSERT_EQ(texts.count("zTXt"), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk(texts, "zTXt").data())), "Title");

    // Gray significant bits: 4 writes no sBIT, 6 writes it.
    PngGraySignificantBits four;
    four.setValue(4);
    PngGraySignificantBits six;
    six.setValue(6);
    EXPECT_EQ(chunksWith({&four}, gray).count("sBIT"), 0u);
    EXPECT_EQ(chunk(chunksWith({&six}, gray), "sBIT"), std::vector<uint8_t>{6});

    // Gamma, sRGB, scale, page offset.
    PngGamma gamma;
    // gAMA stores the gamma times 100000, so 0.5 becomes 50000.
    gamma.setValue(0.5);
    EXPECT_EQ(be32(chunk(chunksWith({&gamma}, gray), "gAMA"), 0), 50000u);
    PngSRGB srgb;
    // Selecting index 2 writes an sRGB chunk of 2 and also a cHRM chunk.
    srgb.setSelectedIndex(2);
    const auto srgbChunks = chunksWith({&srgb}, gray);
    EXPECT_EQ(chunk(srgbChunks, "sRGB"), std::vector<uint8_t>{2});
    EXPECT_EQ(srgbChunks.count("cHRM"), 1u);
    PngScale scale;
    // Member 0 of the scale is its value and member 2 its unit. sCAL holds the unit byte, then the
    // value as text, which strtod must read back as 0.25.
    static_cast<PngDoubleProperty*>(scale.getMember(0))->setValue(0.25);
    static_cast<PngEnumProperty*>(scale.getMember(2))->setSelectedIndex(1);
    const std::vector<uint8_t> sCAL = chunk(chunksWith({&scale}, gray), "sCAL");
    EXPECT_EQ(sCAL.at(0), 1);
    EXPECT_EQ(std::strtod(reinterpret_cast<const char*>(sCAL.data()) + 1, nullptr), 0.25);
    PngPageOffset offset;
    // Members 0 and 1 are the offsets and member 2 the unit; oFFs holds them big-endian, then the
    // unit byte.
    static_cast<PngIntegerProperty*>(offset.getMember(0))->setValue(12);
    static_cast<PngIntegerProperty*>(offset.getMember(1))->setValue(34);
    static_cast<PngEnumProperty*>(offset.getMember(2))->setSelectedIndex(1);
    const std::vector<uint8_t> oFFs = chunk(chunksWith({&offset}, gray), "oFFs");
    EXPECT_EQ(be32(oFFs, 0), 12u);
    EXPECT_EQ(be32(oFFs, 4), 34u);
    EXPECT_EQ(oFFs.at(8), 1);

    // A histogram's copy starts without frequencies, so the one the frame
    // keeps never reads frequencies the palette would need: no hIST.
    const Image palette = imagesOfEveryModel()[3];
    // The histogram holds 16 entries itself, while its copy holds 0, as the last line shows.
    PngHistogram histogram;
    histogram.setFrequencies(std::vector<uint16_t>(16, 7));
    EXPECT_EQ(histogram.getEntryCount(), 16);
    EXPECT_EQ(chunksWith({&histogram}, palette).count("hIST"), 0u);
    EXPECT_EQ(PngHistogram(histogram).getEntryCount(), 0);
}

TEST_F(PngTest, WriteFrameTakesWhatItsModelAllows) {
    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(_codec.openWriteStream(&stream));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    // A new frame lacks its required size, storage bits and kind; once those three are set it has
    // them all.
    EXPECT_FALSE(frame->requiredPropertiesSet());
    frame->setSize(kHeight, kWidth);
    frame->setStorageBits(32);
    frame->setDataModelKind(1);
    EXPECT_TRUE(frame->requiredPropertiesSet());

    PngGraySignificantBits bits;
    PngHistogram histogram;
    PngGamma gamma;
    PngDensity density;
    FormatCodecIntProperty other(0, 1, 0);
    // An RGB frame refuses gray significant bits and a histogram, accepts gamma and density, and
    // refuses a property of another codec or none at all.
    EXPECT_FALSE(frame->setProperty(&bits));
    EXPECT_FALSE(frame->setProperty(&histogram));
    EXPECT_TRUE(frame->setProperty(&gamma));
    EXPECT_TRUE(frame->setProperty(&density));
    EXPECT_FALSE(frame->setProperty(&other));
    EXPECT_FALSE(frame->setProperty(nullptr));
    // A new kind discards what was set before.
    frame->setDataModelKind(3);
    EXPECT_TRUE(frame->setProperty(&bits));
    EXPECT_FALSE(frame->setProperty(&histogram));
    frame->setDataModelKind(2);
    EXPECT_TRUE(frame->setProperty(&histogram));
    // Palettes hold at most 256 entries; a larger count is refused.
    frame->setPaletteSize(16);
    // 300 is refused, so the size set before, 16, stays.
    frame->setPaletteSize(300);
    EXPECT_EQ(dynamic_cast<CodecWriteFrame&>(*frame).paletteSize(), 16);

    // The offered list, in its order, for a gray frame.
    frame->setDataModelKind(3);
    // A gray frame offers 19 properties in a fixed order: transparency, compression at level 6,
    // gamma and density first, the texts from index 6 by type, and gray significant bits at 18.
    std::unique_ptr<FormatCodecPropertySetIterator> offered(frame->createPropertySetIterator());
    ASSERT_EQ(offered->getCount(), 19);
    EXPECT_NE(dynamic_cast<PngTransparency*>(offered->entryAt(0)), nullptr);
    EXPECT_EQ(static_cast<PngCompression*>(offered->entryAt(1))->selectedLevel(), 6);
    EXPECT_NE(dynamic_cast<PngGamma*>(offered->entryAt(2)), nullptr);
    EXPECT_NE(dynamic_cast<PngDensity*>(offered->entryAt(3)), nullptr);
    for (int32_t type = 0; type < kPngTextTypes; ++type)
        EXPECT_EQ(static_cast<PngText*>(offered->entryAt(6 + type))->textType(), type);
    EXPECT_NE(dynamic_cast<PngGraySignificantBits*>(offered->entryAt(18)), nullptr);
    // Each offered property is had by its name again.
    for (int32_t i = 0; i < offered->getCount(); ++i) {
        std::unique_ptr<FormatCodecPropertyInterface> named(frame->getPropertyByName(offered->entryAt(i)->getName()));
        ASSERT_NE(named, nullptr) << i;
        EXPECT_EQ(typeid(*named), typeid(*offered->entryAt(i))) << i;
    }
    // Asked by id, a gray frame's transparency is of the gray-table kind.
    std::unique_ptr<FormatCodecPropertyInterface> byId(frame->getPropertyById(kTransparencyProperty));
    EXPECT_EQ(static_cast<PngTransparency*>(byId.get())->getTransparencyType(), FormatCodecTransparency::kGrayTable);
}

TEST_F(PngTest, PropertyNamesAndKeywords) {
    // Pins the string id each custom name index gives; 16 and -1 lie outside the table and give 0.
    const std::pair<int32_t, int32_t> custom[] = {{0, 11105}, {1, 11111}, {2, 11123}, {3, 11137}, {4, 11167},
                                                  {5, 11169}, {6, 11139}, {14, 11155}, {15, 11157}, {16, 0},
                                                  {-1, 0}};
    for (const auto& [index, id] : custom)
        EXPECT_EQ(pngCustomPropertyName(index), id) << index;
    // Keywords by text type; type 10 has none.
    EXPECT_STREQ(pngTextKeyword(0), "Title");
    EXPECT_STREQ(pngTextKeyword(4), "Creation Time");
    EXPECT_STREQ(pngTextKeyword(9), "Comment");
    EXPECT_EQ(pngTextKeyword(10), nullptr);
    // Each text type carries its own name.
    for (int32_t type = 0; type < kPngTextTypes; ++type) {
        StringBuffer name;
        // The name of text type 0 sits at custom index 15, and that of type t at t + 5, so type 3
        // uses index 8.
        loadCodecString(pngCustomPropertyName(type == 0 ? 15 : type + 5), name);
        EXPECT_EQ(textOf(PngText(type).getName()), textOf(name)) << type;
    }
}

// A PNG of WIDTH x HEIGHT, colour type TYPE at 8 bits, with gAMA 1.0 and
// PLTE when given, whose rows are ROWS (unfiltered).
std::vector<uint8_t> pngBytes(int32_t width, int32_t height, uint8_t type, const std::vector<uint8_t>& plte,
                              const std::vector<uint8_t>& rows) {
    // Only the low byte of each size is stored, so this suits images under 256 pixels a side. The
    // gAMA of 100000 stands for 1.0.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto append = [&file](const std::vector<uint8_t>& bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    std::vector<uint8_t> header(13, 0);
    header[3] = static_cast<uint8_t>(width);
    header[7] = static_cast<uint8_t>(height);
    header[8] = 8;
    header[9] = type;
    append(pngChunk("IHDR", header));
    append(pngChunk("gAMA", {0, 1, 0x86, 0xA0}));  // 100000: gamma 1.0
    if (!plte.empty())
        append(pngChunk("PLTE", plte));
    // Each row gets filter byte 0 in front, and the row length comes from the sample count over
    // HEIGHT.
    const size_t rowBytes = rows.size() / static_cast<size_t>(height);
    std::vector<uint8_t> filtered;
    for (int32_t y = 0; y < height; ++y) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                        rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> packed(packedSize);
    EXPECT_EQ(compress(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size())), Z_OK);
    packed.resize(packedSize);
    append(pngChunk("IDAT", packed));
    append(pngChunk("IEND", {}));
    return file;
}

// One picture stored as RGBA and as a palette, both of gamma 1.0: the
// palette entries take the gamma the true-colour samples take, so both
// decode to the same pixels, each the stored sample raised to 1 / 2.2.
TEST_F(PngTest, PaletteAndTrueColourTakeTheSameGamma) {
    // 16 x 8 is 128 pixels, and pixel p uses palette entry p, so every one of the 128 entries
    // appears exactly once.
    const int32_t width = 16, height = 8;
    std::vector<uint8_t> plte;
    for (int32_t i = 0; i < 128; ++i)
        plte.insert(plte.end(), {static_cast<uint8_t>(i * 2), static_cast<uint8_t>(255 - i * 2),
                                 static_cast<uint8_t>((i * 73 + 1) % 256)});
    std::vector<uint8_t> indexes, rgba;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = static_cast<uint8_t>(y * width + x);
            indexes.push_back(index);
            // The RGBA twin stores each palette colour directly, opaque, so both files hold the
            // same picture.
            rgba.insert(rgba.end(), {plte[3 * index], plte[3 * index + 1], plte[3 * index + 2], 255});
        }
    }
    const std::string paletteFile = s_dir->file("gamma-palette.png");
    const std::string rgbaFile = s_dir->file("gamma-rgba.png");
    for (const auto& [file, bytes] : {std::pair{paletteFile, pngBytes(width, height, 3, plte, indexes)},
                                      std::pair{rgbaFile, pngBytes(width, height, 6, {}, rgba)}})
        vextest::writeFile(file, bytes.data(), bytes.size());
    // pngcheck must accept both hand-made files before the codec's reading of them means anything.
    ASSERT_EQ(vextest::run({"pngcheck", paletteFile}).exitCode, 0);
    ASSERT_EQ(vextest::run({"pngcheck", rgbaFile}).exitCode, 0);

    std::unique_ptr<ReadImageFileInterface> paletteReader(_codec.openReadFile(fileSpec(paletteFile)));
    std::unique_ptr<ReadImageFileFrameInterface> paletteFrame(paletteReader->openFrame(0));
    ASSERT_NE(paletteFrame, nullptr);
    ASSERT_EQ(paletteFrame->getDataModelKind(), 2);
    ASSERT_EQ(paletteFrame->getPaletteSize(), 128);
    std::vector<uint8_t> palette(3 * 128);
    paletteFrame->getPalette(128, palette.data());
    const std::vector<uint8_t> paletteRows = rastertest::readRows(*paletteFrame);
    // Palette rows stay indexes; the gamma is applied to the palette entries, not to the indexes.
    EXPECT_EQ(paletteRows, indexes);

    std::unique_ptr<ReadImageFileInterface> rgbaReader(_codec.openReadFile(fileSpec(rgbaFile)));
    std::unique_ptr<ReadImageFileFrameInterface> rgbaFrame(rgbaReader->openFrame(0));
    ASSERT_NE(rgbaFrame, nullptr);
    ASSERT_EQ(rgbaFrame->getDataModelKind(), 1);
    const std::vector<uint8_t> rgbaRows = rastertest::readRows(*rgbaFrame);
    ASSERT_EQ(rgbaRows.size(), rgba.size());

    int32_t worst = 0;
    for (size_t p = 0; p < indexes.size(); ++p) {
        for (size_t c = 0; c < 3; ++c) {
            // Each palette colour must equal the true-colour pixel exactly, and be within 1 of 255
            // * (s / 255) ^ (1 / 2.2).
            const uint8_t fromPalette = palette[3 * paletteRows[p] + c];
            EXPECT_EQ(fromPalette, rgbaRows[4 * p + c]) << "pixel " << p << " component " << c;
            const double expected = std::round(255.0 * std::pow(rgba[4 * p + c] / 255.0, 1.0 / 2.2));
            worst = std::max(worst, static_cast<int32_t>(std::fabs(fromPalette - expected)));
        }
        EXPECT_EQ(rgbaRows[4 * p + 3], 255);
    }
    EXPECT_LE(worst, 1);
    // The correction is there: mid-gray 128 becomes about 186.
    EXPECT_NEAR(palette[3 * 64], 186, 1);
}

// pnmtopng -hist: the histogram property, asked by name, holds the counts
// of the file's hIST chunk, which are the pixels of each palette entry.
TEST_F(PngTest, HistogramPropertyHoldsTheFileCounts) {
    const int32_t width = 23, height = 11;
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // 13 colours from i, plus a bright blue in the first three columns, so the palette
            // holds more than one entry.
            const int32_t i = (x * x + y * 3) % 13;
            ppm += static_cast<char>(i * 19);
            ppm += static_cast<char>(200 - i * 7);
            ppm += static_cast<char>(x < 3 ? 255 : i * 5);
        }
    }
    const std::string path = s_dir->file("hist.png");
    // The PPM goes to pnmtopng on its standard input, and its output becomes hist.png.
    vextest::writeFile(path, tool({"pnmtopng", "-hist"}, ppm));
    const auto chunks = chunksOf(vextest::readFile(path));
    const std::vector<uint8_t>& hist = chunk(chunks, "hIST");
    const size_t entries = chunk(chunks, "PLTE").size() / 3;
    ASSERT_GT(entries, 1u);
    // hIST holds one 16-bit big-endian count per PLTE entry.
    ASSERT_EQ(hist.size(), 2 * entries);
    std::vector<uint16_t> fileCounts;
    for (size_t i = 0; i < entries; ++i)
        fileCounts.push_back(static_cast<uint16_t>(hist[2 * i] << 8 | hist[2 * i + 1]));

    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->getDataModelKind(), 2);
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getPropertyByName(PngHistogram().getName()));
    const auto* histogram = dynamic_cast<PngHistogram*>(property.get());
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->getFrequencies(), fileCounts);

    // Counting the decoded indexes must give the same counts as the chunk; an index past the
    // palette would make at() throw.
    std::vector<uint16_t> counted(entries, 0);
    for (const uint8_t index : rastertest::readRows(*frame))
        ++counted.at(index);
    EXPECT_EQ(counted, fileCounts);

    // A file without hIST has no histogram.
    std::unique_ptr<ReadImageFileInterface> plain(_codec.openReadFile(fileSpec(fixture("pal8"))));
    std::unique_ptr<ReadImageFileFrameInterface> plainFrame(plain->openFrame(0));
    ASSERT_NE(plainFrame, nullptr);
    EXPECT_EQ(std::unique_ptr<FormatCodecPropertyInterface>(plainFrame->getPropertyByName(PngHistogram().getName())),
              nullptr);
}

// The descriptors open in this process.
int32_t openDescriptors() {
    // Counts the entries of /proc/self/fd; the iterator's own descriptor is counted in every call
    // alike, so comparisons stay fair.
    int32_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Reading a PNG that has side files beside it (world, tab and resource
// files), whether its rows read or fail, leaves no descriptor open: a
// reader used over and over never fills the descriptor table.
TEST_F(PngTest, ReadingWithSideFilesLeavesNoDescriptorOpen) {
    // A directory of its own, so the side files sit only beside this test's images.
    vextest::ScratchDir dir;
    const int32_t width = 12, height = 9;
    std::vector<uint8_t> gray;
    for (int32_t i = 0; i < width * height; ++i)
        gray.push_back(static_cast<uint8_t>(i * 5));
    const std::vector<uint8_t> good = pngBytes(width, height, 0, {}, gray);
    // A damaged image chunk: the header reads, the rows fail.
    std::vector<uint8_t> damaged = good;
    // idat is where the chunk type starts, so idat + 8 is the fifth byte of the image data.
    // Flipping it spoils the deflate stream while the header still reads.
    const size_t idat = std::string(damaged.begin(), damaged.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    damaged[idat + 8] ^= 0x55;
    // Keeps the type and the first 8 bytes of image data, so the file ends inside IDAT.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 12));
    for (const auto& [name, bytes] : {std::pair{"good", good}, std::pair{"damaged", damaged}, std::pair{"cut", cut}}) {
        const std::string base = dir.file(name);
        vextest::writeFile(base + ".png", bytes.data(), bytes.size());
        // Every image gets the same three side files with matching base names.
        vextest::writeFile(base + ".pgw", "2\n0\n0\n-2\n100\n200\n");
        vextest::writeFile(base + ".tab", "(0, 100) (0, 0)\n(10, 0) (10, 10)\n");
        vextest::writeFile(base + ".res", std::string(40, '\x7f'));
    }
    // Opens, asks for property 7, lists the properties and reads the rows, all inside raisedBy.
    // rowsRead becomes true only when readRows returned without raising.
    const auto readOnce = [&](const std::string& name) {
        bool rowsRead = false;
        const codectest::Raised raised = raisedBy([&] {
            std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(dir.file(name + ".png"))));
            ASSERT_NE(reader, nullptr);
            std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getPropertyById(7));
            EXPECT_NE(correlation, nullptr);
            std::unique_ptr<FormatCodecPropertySetIterator> properties(frame->createPropertySetIterator());
            rastertest::readRows(*frame);
            rowsRead = true;
        });
        // Only the good file may read its rows; the raised message is shown when this fails.
        EXPECT_EQ(rowsRead, name == "good") << name << ": " << raised.message;
    };
    const codectest::DiagnosticCapture quiet;
    // 20 rounds of three files make 60 reads, and after them the count must be what it was before.
    const int32_t before = openDescriptors();
    for (int32_t round = 0; round < 20; ++round)
        for (const char* name : {"good", "damaged", "cut"})
            readOnce(name);
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
