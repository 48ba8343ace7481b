// Correlation side files: world, resource and tab files, the correlation
// set a codec hands its reader or writer, and GDAL as judge of world files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using codectest::fileSpec;
using codectest::raisedBy;

namespace {

// The five values every placement check compares: the origin, the pixel size on each axis and the
// rotation in radians.
struct Placement {
    double x, y, pixelX, pixelY, rotation;
};

// Starts every value at zero and reads the origin, pixel size and rotation through the
// correlation's getters. The z of the origin is read but dropped, because no test here places
// anything off the plane.
Placement placementOf(const FormatCodecCorrelation& correlation) {
    double x = 0, y = 0, z = 0, rotation = 0;
    Vector2d pixel;
    correlation.getOrigin(x, y, z);
    correlation.getPixelSize(pixel);
    correlation.getRotation(rotation);
    return {x, y, pixel.x, pixel.y, rotation};
}

// Asserts validity first, so that a correlation which read nothing fails at once instead of
// producing five misleading near-misses. The default tolerance of 1e-9 suits values that come
// straight from text, and the rotated round trip widens it to 1e-6.
void expectPlacement(const FormatCodecCorrelation& correlation, const Placement& expected, double tolerance = 1e-9) {
    ASSERT_TRUE(correlation.isValid());
    const Placement got = placementOf(correlation);
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.pixelX, expected.pixelX, tolerance);
    EXPECT_NEAR(got.pixelY, expected.pixelY, tolerance);
    EXPECT_NEAR(got.rotation, expected.rotation, tolerance);
}

// The image size is set before readSideFile because the placement read back depends on it. For
// example, the same world file gives origin y 180 for a height of 20. The null first argument
// leaves the correlation without a codec, and the locator is optional.
template <class Correlation>
std::unique_ptr<Correlation> readBeside(const std::string& image, int32_t height, int32_t width,
                                        CorrelationFileLocatorInterface* locator = nullptr) {
    auto correlation = std::make_unique<Correlation>(nullptr, fileSpec(image), locator);
    correlation->setImageSize(height, width);
    correlation->readSideFile();
    return correlation;
}

// std::stod skips the spaces that pad each written number, and the inner loop then steps over the
// line ends. A file is split correctly only if every number is followed by nothing but CR or LF.
std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> numbers;
    size_t at = 0;
    while (at < text.size()) {
        size_t used = 0;
        numbers.push_back(std::stod(text.substr(at), &used));
        at += used;
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
            ++at;
    }
    return numbers;
}

// A layout-1 resource file holding one placement record, with the record
// stored in the byte order MARK says.
std::vector<uint8_t> layout1File(double x, double y, double scale, double perUnit, double degrees, int16_t quarters,
                                 uint16_t mark = 0x4949) {
    // The file is 264 bytes: 56 bytes of header and entry, then the 208-byte record that the entry
    // places at offset 56. 56 + 208 = 264, the same size the writer produces for a bitonal image.
    std::vector<uint8_t> file(264, 0);
    // Copies 20 bytes: the 17-character text the bitonal test checks, plus the three control bytes
    // after it.
    std::memcpy(file.data(), "QVO RESOURCE FILE\r\x1a\r", 20);
    putLe16(&file[26], 0x4949);
    // Offset 28 is the layout number and offset 30 the entry count. The damaged-file test corrupts
    // each of them, and offset 40, to show the reader refuses the file.
    putLe16(&file[28], 1);
    putLe16(&file[30], 1);
    putLe32(&file[32], 40);
    putLe32(&file[36], 16);
    putLe16(&file[40], 258);
    putLe16(&file[44], mark);
    putLe16(&file[46], 1);
    // The record offset and size of the single entry. Pointing the offset past the end of the file
    // is one of the damaged cases.
    putLe32(&file[48], 56);
    putLe32(&file[52], 208);
    // Record layout as the reader is tested on it: x and y at 8 and 16, the scale at 24, the
    // per-unit value at 32 and degrees at 40. The quarter-turn count sits at 52.
    uint8_t record[208] = {};
    putLe16(record, 0x4949);
    putLeDouble(record + 8, x);
    putLeDouble(record + 16, y);
    putLeDouble(record + 24, scale);
    putLeDouble(record + 32, perUnit);
    putLeDouble(record + 40, degrees);
    putLe16(record + 48, 0xFFFF);
    putLe16(record + 52, static_cast<uint16_t>(quarters));
    putLe16(record + 54, 1);
    record[56] = 9;
    // Only a mark other than the default causes the record to be byte-swapped before it is
    // scrambled, so the reader has to consult the mark before it can take the doubles in.
    if (mark != 0x4949)
        FormatCodecResourceCorrelation::swapRecordByteOrder(record);
    // The record is stored scrambled. The bitonal test shows that its stored bytes differ from the
    // unscrambled record, so a reader that skips unscrambling sees nonsense.
    FormatCodecResourceCorrelation::scrambleRecord(record, &file[56]);
    return file;
}

// The centre of the upper-left pixel, (100.5, 199.5), moves half a pixel to the corner (100, 200).
// It then drops 20 rows of 1 to the lower-left corner, giving the origin (100, 180) that the test
// expects for a height of 20.
TEST(WorldFileTest, TheExampleReadsAndWritesBackTheSameSixNumbers) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("map.tfw"), "1.0\n0.0\n0.0\n-1.0\n100.5\n199.5\n");
    const auto world = readBeside<FormatCodecWorldCorrelation>(dir.file("map.tif"), 20, 10);
    expectPlacement(*world, {100, 180, 1, 1, 0});
    StringBuffer name;
    world->getSideFileName(name);
    EXPECT_EQ(textOf(name), "map.tfw");

    // A writing correlation built from the file alone has no placement, so it is invalid until
    // setOrigin gives it one.
    FormatCodecWorldCorrelation out(fileSpec(dir.file("copy.tif")));
    EXPECT_FALSE(out.isValid());
    out.setOrigin(100, 180, 0);
    EXPECT_TRUE(out.isValid());
    out.setImageSize(20, 10);
    out.writeSideFile();
    const std::string text = vextest::readText(dir.file("copy.tfw"));
    EXPECT_EQ(numbersOf(text), std::vector<double>({1, 0, 0, -1, 100.5, 199.5}));
    // Each line is 39 characters: the number right-aligned in 37 columns with 14 decimals (21
    // spaces and 16 digits), then CRLF. Six lines make 234 bytes.
    EXPECT_EQ(text.substr(0, 39), std::string(21, ' ') + "1.00000000000000\r\n");
    EXPECT_EQ(text.size(), 6u * 39);
}

TEST(WorldFileTest, RotatedAndScaledPlacementsSurviveAWriteAndARead) {
    vextest::ScratchDir dir;
    FormatCodecWorldCorrelation out(fileSpec(dir.file("turned.png")));
    out.setOrigin(-2500.75, 1e6, 0);
    out.setPixelSize(Vector2d(0.25, 0.5));
    out.setScale(Vector2d(2, 2));
    out.setRotation(M_PI / 6);
    out.setImageSize(30, 40);
    out.writeSideFile();
    const auto back = readBeside<FormatCodecWorldCorrelation>(dir.file("turned.png"), 30, 40);
    expectPlacement(*back, {-2500.75, 1e6, 0.5, 1.0, M_PI / 6}, 1e-6);
}

TEST(WorldFileTest, SizesAndLinesDecideWhatIsRead) {
    vextest::ScratchDir dir;
    const std::string six = "1\n0\n0\n-1\n100.5\n199.5";
    struct Case {
        std::string text;
        bool valid;
    };
    // The second and third cases pad the six numbers to exactly 1023 and 1024 bytes, so a file of
    // 1024 bytes or more is refused. The later cases show that a missing number, a NaN, text, or
    // zero pixel sizes each refuse the whole file.
    const Case cases[] = {
        {"", false},
        {six + std::string(1023 - six.size(), ' '), true},
        {six + std::string(1024 - six.size(), ' '), false},
        {"1\r\n0\r\n0\r\n-1\r\n100.5\r\n199.5\r\n", true},
        {"1\r0\r0\r-1\r100.5\r199.5\r", true},       // carriage returns alone
        {"  +1.0e0\n0\n0\n-1\n100.5\n199.5", true},  // spaces, a sign, an exponent
        {"1\n0\n0\n-1\n100.5\n", false},            // a number missing
        {"1\n0\n0\n-1\n100.5\nnan\n", false},
        {"1\n0\n0\nabc\n100.5\n199.5\n", false},
        {"0\n0\n0\n0\n100.5\n199.5\n", false},  // no extent
    };
    for (const Case& c : cases) {
        vextest::writeFile(dir.file("case.tfw"), c.text);
        const auto world = readBeside<FormatCodecWorldCorrelation>(dir.file("case.tif"), 20, 10);
        EXPECT_EQ(world->isValid(), c.valid) << c.text.substr(0, 40);
        if (c.valid)
            expectPlacement(*world, {100, 180, 1, 1, 0});
    }
    // An image of no size gives no correlation.
    vextest::writeFile(dir.file("case.tfw"), six);
    // The same valid file beside an image of height 0 is refused, because a lower-left origin
    // needs a height.
    EXPECT_FALSE(readBeside<FormatCodecWorldCorrelation>(dir.file("case.tif"), 0, 10)->isValid());
}

TEST(WorldFileTest, SideFileNamesComeFromTheImageExtension) {
    struct Case {
        const char* extension;
        const char* first;
        const char* second;
    };
    // Each row gives an image extension and the two side-file names tried for it, in order. An
    // image with no extension looks only for a trailing "w".
    const Case cases[] = {{".tif", ".tfw", ".tiw"}, {".jpeg", ".jpew", ".jpegw"}, {".j", ".w", ".jw"}, {"", "w", "w"}};
    for (const Case& c : cases) {
        std::string first, second;
        FormatCodecWorldCorrelation::worldExtensions(c.extension, first, second);
        EXPECT_EQ(first, c.first) << c.extension;
        EXPECT_EQ(second, c.second) << c.extension;
    }

    vextest::ScratchDir dir;
    const std::string six = "1\n0\n0\n-1\n100.5\n199.5\n";
    vextest::writeFile(dir.file("map.tiw"), six);
    // Only map.tiw exists for map.tif, so the second name is tried when the first is missing.
    // MAP.TIF finds MAP.TFW, which shows that the upper-case name is looked for too.
    vextest::writeFile(dir.file("MAP.TFW"), six);
    vextest::writeFile(dir.file("photo.jpegw"), six);
    vextest::writeFile(dir.file("plainw"), six);
    for (const char* image : {"map.tif", "MAP.TIF", "photo.jpeg", "plain"}) {
        const auto world = readBeside<FormatCodecWorldCorrelation>(dir.file(image), 20, 10);
        EXPECT_TRUE(world->isValid()) << image;
    }
    // No side file under either name leaves the correlation invalid rather than failing.
    EXPECT_FALSE(readBeside<FormatCodecWorldCorrelation>(dir.file("none.tif"), 20, 10)->isValid());

    // Written beside an upper-case image, the side file is upper-case too.
    FormatCodecWorldCorrelation out(fileSpec(dir.file("SCAN.TIF")));
    out.setOrigin(0, 0, 0);
    out.setImageSize(1, 1);
    out.writeSideFile();
    EXPECT_TRUE(std::filesystem::exists(dir.file("SCAN.TFW")));

    // Into another folder.
    std::filesystem::create_directory(dir.file("elsewhere"));
    // Once an output folder is set, the same correlation writes its side file there under the
    // image's base name.
    out.setOutputFolder(fileSpec(dir.file("elsewhere")));
    out.writeSideFile();
    EXPECT_TRUE(std::filesystem::exists(dir.file("elsewhere/SCAN.TFW")));
}

TEST(ResourceFileTest, ABitonalImageGetsTheSmallLayout) {
    vextest::ScratchDir dir;
    FormatCodecResourceCorrelation out(fileSpec(dir.file("sheet.cal")));
    out.setOrigin(12.5, -7, 0);
    out.setPixelSize(Vector2d(0.5, 0.5));
    out.setScale(Vector2d(2, 2));
    // 70000 does not fit in 16 bits, so the record keeps 70000 & 0xFFFF = 4464 as the height.
    out.setImageSize(70000, 300);  // the height is cut to 16 bits
    out.setBitsPerPixel(1);
    // A palette background is accepted for a 1-bit image and stored in byte 56 of the record,
    // which is checked below.
    EXPECT_TRUE(out.setBackgroundValue(PixelValue(kPaletteValue, 1)));
    out.writeSideFile();

    const std::vector<uint8_t> file = vextest::readFile(dir.file("sheet.res"));
    ASSERT_EQ(file.size(), 264u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 17), "QVO RESOURCE FILE");
    EXPECT_EQ(std::vector<int>({le16(&file[26]), le16(&file[28]), le16(&file[30])}), std::vector<int>({0x4949, 1, 1}));
    EXPECT_EQ(std::vector<uint32_t>({le32(&file[32]), le32(&file[36])}), std::vector<uint32_t>({40, 16}));
    EXPECT_EQ(le16(&file[40]), 258);
    EXPECT_EQ(std::vector<uint32_t>({le32(&file[48]), le32(&file[52])}), std::vector<uint32_t>({56, 208}));
    uint8_t record[208];
    // Unscrambling into a separate buffer, and then finding it differs from the stored bytes,
    // proves the writer scrambled the record.
    FormatCodecResourceCorrelation::unscrambleRecord(&file[56], record);
    EXPECT_NE(std::memcmp(record, &file[56], 208), 0);
    EXPECT_EQ(std::vector<int>({le16(record + 4), le16(record + 6)}), std::vector<int>({70000 & 0xFFFF, 300}));
    EXPECT_EQ(leDouble(record + 8), 12.5);
    EXPECT_EQ(leDouble(record + 24), 2.0);
    EXPECT_EQ(leDouble(record + 32), 2.0);
    EXPECT_EQ(le16(record + 48), 0xFFFF);
    EXPECT_EQ(record[56], 1);

    // After a read the mode is 4, the mode in which quarter turns are honoured. The 0.5 pixel size
    // comes back from the scale of 2.
    const auto back = readBeside<FormatCodecResourceCorrelation>(dir.file("sheet.cal"), 70000, 300);
    EXPECT_EQ(back->getMode(), 4);
    expectPlacement(*back, {12.5, -7, 0.5, 0.5, 0});
    PixelValue background;
    EXPECT_TRUE(back->getBackgroundValue(background));
    EXPECT_EQ(background.type, kPaletteValue);
    EXPECT_EQ(background.value, 1u);
}

TEST(ResourceFileTest, ColourImagesGetTheTagLayoutAndKeepTheirBackground) {
    vextest::ScratchDir dir;
    for (const uint32_t alpha : {255u, 0u}) {
        FormatCodecResourceCorrelation out(fileSpec(dir.file("photo.tif")));
        out.setOrigin(1000, 2000, 0);
        out.setScale(Vector2d(3, 4));
        out.setImageSize(5, 6);
        out.setBitsPerPixel(24);
        // A 24-bit image refuses a palette background and accepts an RGBA one. The RGBA choice
        // also moves the file to the 174-byte layout 2, with eight tags starting at offset 46.
        EXPECT_FALSE(out.setBackgroundValue(PixelValue(kPaletteValue, 3)));
        // Packs red 10, green 20 and blue 30 into the low three bytes and alpha into the top byte.
        // The fifth tag, 48 bytes past the first, records whether alpha is nonzero, and the whole
        // value reads back unchanged in both cases.
        const uint32_t colour = 10 | 20 << 8 | 30 << 16 | alpha << 24;
        EXPECT_TRUE(out.setBackgroundValue(PixelValue(kRgbaValue, colour)));
        out.writeSideFile();
        const std::vector<uint8_t> file = vextest::readFile(dir.file("photo.res"));
        ASSERT_EQ(file.size(), 174u);
        EXPECT_EQ(le16(&file[28]), 2);
        EXPECT_EQ(le32(&file[32]), 44u);
        EXPECT_EQ(le16(&file[44]), 8);
        EXPECT_EQ(le16(&file[46]), 286);
        EXPECT_EQ(le32(&file[46 + 8]), 142u);
        EXPECT_EQ(le32(&file[46 + 4 * 12 + 8]), alpha != 0 ? 1u : 0u);

        const auto back = readBeside<FormatCodecResourceCorrelation>(dir.file("photo.tif"), 5, 6);
        ASSERT_TRUE(back->isValid());
        double x = 0, y = 0, z = 0;
        Vector2d scale;
        back->getOrigin(x, y, z);
        back->getScale(scale);
        EXPECT_EQ(std::vector<double>({x, y, scale.x, scale.y}), std::vector<double>({1000, 2000, 3, 4}));
        PixelValue background;
        back->getBackgroundValue(background);
        EXPECT_EQ(background.type, kRgbaValue);
        EXPECT_EQ(background.value, colour);
    }
}

TEST(ResourceFileTest, RecordsAreReadAsTheirLayoutAndTurnsSay) {
    vextest::ScratchDir dir;
    const std::string image = dir.file("turn.rlc");
    const std::string side = dir.file("turn.res");
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        Placement expected;
    };
    // Each case is traced for the 20 x 10 image. A half turn moves (0, 0) by the width and height
    // to (10, 20). A quarter turn with scale 1 over 0.5 gives a pixel of 2 and moves x by the
    // height, 20 x 2 = 40. Three quarters moves y by the width to 15. A per-unit value of 0 leaves
    // the pixel at the scale, and 4 divides it to 0.25.
    const Case cases[] = {
        {"half turn", layout1File(0, 0, 1, 1, 0, 2), {10, 20, 1, 1, M_PI}},
        {"quarter turn", layout1File(0, 0, 1, 0.5, 0, 1), {40, 0, 2, 2, M_PI / 2}},
        {"three quarters", layout1File(5, 5, 1, 1, 0, 3), {5, 15, 1, 1, 3 * M_PI / 2}},
        {"degrees", layout1File(5, 5, 1, 0, 30, 0), {5, 5, 1, 1, M_PI / 6}},
        {"big-endian record", layout1File(-3, 7.5, 1, 4, 0, 0, 0x4D4D), {-3, 7.5, 0.25, 0.25, 0}},
    };
    for (const Case& c : cases) {
        vextest::writeFile(side, c.file.data(), c.file.size());
        const auto correlation = readBeside<FormatCodecResourceCorrelation>(image, 20, 10);
        SCOPED_TRACE(c.what);
        expectPlacement(*correlation, c.expected);
    }

    // Turns count only in mode 4.
    std::vector<uint8_t> half = layout1File(0, 0, 1, 1, 0, 2);
    vextest::writeFile(side, half.data(), half.size());
    // Mode 0 is set before the read, and the same half-turn file then gives the raw origin with no
    // rotation.
    FormatCodecResourceCorrelation other(nullptr, fileSpec(image), nullptr);
    other.setMode(0);
    other.setImageSize(20, 10);
    other.readSideFile();
    expectPlacement(other, {0, 0, 1, 1, 0});
}

TEST(ResourceFileTest, DamagedFilesGiveNoCorrelation) {
    vextest::ScratchDir dir;
    const std::string side = dir.file("bad.res");
    const std::vector<uint8_t> good = layout1File(1, 2, 1, 1, 0, 0);
    // Each case is a copy of a valid layout-1 file broken in one place: cut short, a wrong layout
    // or magic, an entry count of 0x7FFF or one that reads as negative in 16 bits, a record offset
    // past the end, or an entry of another type.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.emplace_back("empty", std::vector<uint8_t>());
    cases.emplace_back("header only", std::vector<uint8_t>(good.begin(), good.begin() + 40));
    cases.emplace_back("short record", std::vector<uint8_t>(good.begin(), good.begin() + 200));
    auto layout3 = good;
    putLe16(&layout3[28], 3);
    cases.emplace_back("layout 3", layout3);
    auto magic = good;
    magic[3] = 'X';
    cases.emplace_back("wrong magic", magic);
    auto huge = good;
    putLe16(&huge[30], 0x7FFF);
    cases.emplace_back("huge entry count", huge);
    auto negative = good;
    putLe16(&negative[30], 0xFFFF);
    cases.emplace_back("negative entry count", negative);
    auto offset = good;
    putLe32(&offset[48], 0xFFFFFFF0u);
    cases.emplace_back("record offset past the end", offset);
    auto otherType = good;
    putLe16(&otherType[40], 259);
    cases.emplace_back("no placement record", otherType);
    // A layout-2 header cut to 100 bytes cannot hold the eight tags its count promises.
    auto layout2 = std::vector<uint8_t>(good.begin(), good.begin() + 40);
    putLe16(&layout2[28], 2);
    putLe32(&layout2[32], 44);
    layout2.resize(100);
    putLe16(&layout2[44], 8);
    cases.emplace_back("layout 2 cut short", layout2);
    auto layout2Count = layout2;
    putLe16(&layout2Count[44], 9);
    cases.emplace_back("layout 2 of 9 tags", layout2Count);

    for (const auto& [what, bytes] : cases) {
        vextest::writeFile(side, bytes.data(), bytes.size());
        const auto correlation = readBeside<FormatCodecResourceCorrelation>(dir.file("bad.tif"), 20, 10);
        EXPECT_FALSE(correlation->isValid()) << what;
    }
}

TEST(ResourceFileTest, WriteFailuresAreReportedAndLeaveOldFilesAlone) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("kept.res"), "old");
    FormatCodecResourceCorrelation noBits(fileSpec(dir.file("kept.tif")));
    noBits.setOrigin(0, 0, 0);
    // With no bits per pixel set, the write is refused with code 5 before anything is created, so
    // the existing kept.res still reads "old".
    const codectest::Raised refused = raisedBy([&] { noBits.writeSideFile(); });
    EXPECT_EQ(refused.code, 5);
    EXPECT_EQ(refused.message, "Write file error");
    EXPECT_EQ(vextest::readText(dir.file("kept.res")), "old");

    // A missing folder is reported as a create error, distinct from the refused write above. The
    // world writer reports it the same way.
    FormatCodecResourceCorrelation missing(fileSpec(dir.file("no/folder/x.tif")));
    missing.setBitsPerPixel(1);
    const codectest::Raised create = raisedBy([&] { missing.writeSideFile(); });
    EXPECT_EQ(create.code, 5);
    EXPECT_EQ(create.message, "File Create Error");
    FormatCodecWorldCorrelation world(fileSpec(dir.file("no/folder/x.tif")));
    EXPECT_EQ(raisedBy([&] { world.writeSideFile(); }).message, "File Create Error");
}

TEST(TabFileTest, ControlPointsGiveOriginAndPixelSize) {
    vextest::ScratchDir dir;
    struct Case {
        const char* what;
        std::string text;
        bool valid;
        Placement expected;
    };
    std::string many = "!table\n";
    for (int i = 0; i < 100; ++i)
        many += "(" + std::to_string(2 * i) + ", 100) (" + std::to_string(i) + ", 0)\n";
    many += "(5000, 50) (1, 1)\n";  // the 101st point would change both scales
    // Points read as "(x, y) (column, row)" at pixel centres, and the origin is the lower-left
    // corner of the 10-row image. In the first case the pixel is 10/10 = 1 wide and 100/10 = 10
    // tall. The left edge at column -0.5 gives x -0.5, and the bottom edge at row 9.5 gives y 100
    // - 95 = 5.
    const Case cases[] = {
        {"the two points", "(0, 100) (0, 0)\n(10, 0) (10, 10)\n", true, {-0.5, 5, 1, 10, 0}},
        {"comments, type and case",
         "!table\n  !version 300\nTYPE \"RASTER\"\n\n   ( 0 , 1E2 ) ( 0 , 0 ) label\r\n(1.0e1,0)(10,10)\r\n", true,
         {-0.5, 5, 1, 10, 0}},
        {"no point at column 0", "(20, 100) (5, 5)\n(40, 0) (15, 15)\n", true, {9, 55, 2, 10, 0}},
        {"first hundred points", many, true, {-1, 109.5, 2, 1, 0}},
        {"one point", "(0, 100) (0, 0)\n", false, {}},
        {"no point", "!table\n", false, {}},
        {"all on one column", "(0, 100) (0, 0)\n(0, 0) (0, 10)\n", true, {-0.5, 5, 1, 10, 0}},
    };
    for (const Case& c : cases) {
        vextest::writeFile(dir.file("scan.tab"), c.text);
        const auto tab = readBeside<FormatCodecTabCorrelation>(dir.file("scan.tif"), 10, 10);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tab->isValid(), c.valid);
        if (c.valid)
            expectPlacement(*tab, c.expected);
    }
    // A file of 1 MiB or more is passed over.
    vextest::writeFile(dir.file("scan.tab"), cases[0].text + std::string(1 << 20, ' '));
    EXPECT_FALSE(readBeside<FormatCodecTabCorrelation>(dir.file("scan.tif"), 10, 10)->isValid());
    // Tab files are never written.
    std::filesystem::remove(dir.file("scan.tab"));
    FormatCodecTabCorrelation tab(nullptr, fileSpec(dir.file("scan.tif")), nullptr);
    // writeSideFile on a tab correlation writes nothing, so no file appears.
    tab.writeSideFile();
    EXPECT_FALSE(std::filesystem::exists(dir.file("scan.tab")));
}

// Finds side files in a folder of its own, and answers "WLD" for images
// that are not plain files.
class FolderLocator : public CorrelationFileLocatorInterface {
public:
    explicit FolderLocator(std::string folder) : _folder(std::move(folder)) {}
    // Records every extension asked for, so the test can check the search order. It answers with
    // the folder's "side" file of that extension when that file exists, and always answers for
    // "WLD".
    bool find(ImageFormatCodec*, const FileSpecifier&, const StringBuffer& extension, FileSpecifier& side) override {
        asked.push_back(textOf(extension));
        const std::string path = _folder + "/side" + textOf(extension);
        if (textOf(extension) != "WLD" && !std::filesystem::exists(path))
            return false;
        side = fileSpec(path);
        return true;
    }
    // Never finds a referenced image, so only side-file lookups take part.
    bool findReferencedImage(ImageFormatCodec*, const FileSpecifier&, const FileSpecifier&, FileSpecifier&) override {
        return false;
    }
    std::vector<std::string> asked;

private:
    std::string _folder;
};

TEST(CorrelationSetTest, ReadingSetsHoldThreeAndWritingSetsTwo) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("map.tfw"), "1\n0\n0\n-1\n100.5\n199.5\n");
    {
        CorrelationPropertySetIterator writing(CorrelationPropertySetIterator::kForWriting, nullptr,
                                               fileSpec(dir.file("map.tif")), nullptr);
        // A writing set holds the world and resource correlations, in that order. The world one is
        // invalid until it is given a placement.
        ASSERT_EQ(writing.getCount(), 2);
        EXPECT_NE(dynamic_cast<FormatCodecWorldCorrelation*>(writing.entryAt(0)), nullptr);
        EXPECT_NE(dynamic_cast<FormatCodecResourceCorrelation*>(writing.entryAt(1)), nullptr);
        EXPECT_FALSE(static_cast<FormatCodecCorrelation*>(writing.entryAt(0))->isValid());

        CorrelationPropertySetIterator reading(CorrelationPropertySetIterator::kForReading, nullptr,
                                               fileSpec(dir.file("map.tif")), nullptr);
        ASSERT_EQ(reading.getCount(), 3);
        EXPECT_NE(dynamic_cast<FormatCodecWorldCorrelation*>(reading.entryAt(0)), nullptr);
        EXPECT_NE(dynamic_cast<FormatCodecResourceCorrelation*>(reading.entryAt(1)), nullptr);
        EXPECT_NE(dynamic_cast<FormatCodecTabCorrelation*>(reading.entryAt(2)), nullptr);
        const std::vector<bool> valid = {static_cast<FormatCodecCorrelation*>(reading.entryAt(0))->isValid(),
                                         static_cast<FormatCodecCorrelation*>(reading.entryAt(1))->isValid(),
                                         static_cast<FormatCodecCorrelation*>(reading.entryAt(2))->isValid()};
        // Only map.tfw exists, so the world entry is valid and the resource and tab entries are
        // not.
        EXPECT_EQ(valid, std::vector<bool>({true, false, false}));
        StringBuffer name;
        reading.entryAt(0)->getName();
        EXPECT_EQ(textOf(reading.entryAt(0)->getName()), "World file georeference");
        EXPECT_EQ(textOf(reading.entryAt(2)->getName()), "Tab file georeference");
    }
    // Destroying both sets does not remove the side file they read.
    EXPECT_TRUE(std::filesystem::exists(dir.file("map.tfw")));
}

TEST(CorrelationSetTest, ALocatorDirectsTheSearch) {
    vextest::ScratchDir dir;
    std::filesystem::create_directory(dir.file("sides"));
    vextest::writeFile(dir.file("sides/side.tiw"), "1\n0\n0\n-1\n100.5\n199.5\n");
    FolderLocator locator(dir.file("sides"));
    CorrelationPropertySetIterator reading(CorrelationPropertySetIterator::kForReading, nullptr,
                                           fileSpec(dir.file("map.tif")), &locator);
    // When a locator is given, the reading set asks it for both world names, then the resource
    // file, then the tab file, in that order.
    EXPECT_EQ(locator.asked, std::vector<std::string>({".tfw", ".tiw", ".res", ".tab"}));
    auto* world = static_cast<FormatCodecWorldCorrelation*>(reading.entryAt(0));
    ASSERT_TRUE(world->isValid());
    FileSpecifier side;
    world->getSideFile(side);
    // The world file is found as side.tiw in the locator's folder, not beside the image.
    EXPECT_EQ(textOf(side.getPath()), dir.file("sides/side.tiw"));
    // No texts for a tab file the locator did not find.
    EXPECT_TRUE(reading.entryAt(2)->getName().isEmpty());

    // An image that is not a plain file takes what the locator names.
    FolderLocator named(dir.file("sides"));
    // An image given by a non-plain specifier asks the locator only for "WLD", and it becomes
    // valid from the file the locator names.
    FormatCodecWorldCorrelation stream(nullptr, FileSpecifier(AsciiStringBuffer("stream:7"), 1), &named);
    EXPECT_TRUE(stream.isValid());
    EXPECT_EQ(named.asked, std::vector<std::string>({"WLD"}));
    // Without a locator, such an image gets no correlation.
    FormatCodecResourceCorrelation noLocator(nullptr, FileSpecifier(AsciiStringBuffer("stream:7"), 1), nullptr);
    EXPECT_FALSE(noLocator.isValid());
}

// gdalinfo's "Origin = (x,y)" and "Pixel Size = (x,y)".
std::vector<double> gdalPlacement(const std::string& image) {
    // Each label's pair is read as two doubles separated by one character. A label gdalinfo did
    // not print is skipped, so fewer than four values means the placement was missing.
    const vextest::CommandResult info = vextest::run({"gdalinfo", image});
    std::vector<double> values;
    for (const std::string label : {"Origin = (", "Pixel Size = ("}) {
        const size_t at = info.output.find(label);
        if (at == std::string::npos)
            continue;
        size_t used = 0;
        const std::string pair = info.output.substr(at + label.size());
        values.push_back(std::stod(pair, &used));
        values.push_back(std::stod(pair.substr(used + 1)));
    }
    return values;
}

TEST(WorldFileGdalTest, GdalReadsOurWorldFilesAndWeReadItsOwn) {
    // The test passes silently when any of the three tools is absent.
    if (!vextest::requireTool("gdalinfo") || !vextest::requireTool("gdal_translate") ||
        !vextest::requireTool("convert"))
        return;
    vextest::ScratchDir dir;
    const std::string image = dir.file("plain.tif");
    ASSERT_EQ(vextest::run({"convert", "-size", "10x20", "xc:gray", image}).exitCode, 0);
    FormatCodecWorldCorrelation ours(fileSpec(image));
    // Our origin is the lower-left corner, so GDAL's upper-left y is 5000.5 + 20 rows x 2 =
    // 5040.5. Its pixel height is -2 because rows run downward.
    ours.setOrigin(1000.25, 5000.5, 0);
    ours.setPixelSize(Vector2d(0.5, 2));
    ours.setImageSize(20, 10);
    ours.writeSideFile();
    ASSERT_TRUE(std::filesystem::exists(dir.file("plain.tfw")));
    // The upper-left corner lies 20 rows of 2 units above our origin.
    EXPECT_EQ(gdalPlacement(image), std::vector<double>({1000.25, 5040.5, 0.5, -2}));

    const std::string theirs = dir.file("theirs.tif");
    // Upper-left (500, 900) and lower-right (530, 840) over 10 x 20 pixels give pixels of 30/10 =
    // 3 and -60/20 = -3.
    ASSERT_EQ(vextest::run({"gdal_translate", "-q", "-co", "TFW=YES", "-a_ullr", "500", "900", "530", "840", image,
                            theirs})
                  .exitCode,
              0);
    const std::vector<double> gdal = gdalPlacement(theirs);
    ASSERT_EQ(gdal.size(), 4u);
    const auto read = readBeside<FormatCodecWorldCorrelation>(theirs, 20, 10);
    // GDAL's upper-left corner moved down 20 rows becomes our origin: 900 + 20 x (-3) = 840, with
    // the pixel height made positive.
    expectPlacement(*read, {gdal[0], gdal[1] + 20 * gdal[3], gdal[2], -gdal[3], 0});
    EXPECT_EQ(gdal, std::vector<double>({500, 900, 3, -3}));
}

}  // namespace
