// Rotation by three shears, model preparation, box alignment and blank rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/Rotate.h"
#include "imra/Shear.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

// WIDTH x HEIGHT pixels of PIXEL_BYTES, each byte distinct enough to show
// where it went.
Rows pattern(int width, int height, int pixelBytes) {
    // Byte i of row y is 31y + 7i + 1, taken modulo 256, so neighbouring bytes and rows differ.
    Rows rows(height, std::vector<uint8_t>(size_t(width) * pixelBytes));
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < rows[y].size(); ++i)
            rows[y][i] = uint8_t(31 * y + 7 * i + 1);
    return rows;
}

RowProviderInterface* source(const Rows& rows, int pixelBytes) {
    // The width comes from the first row's length, so ROWS must not be empty.
    const int width = int(rows[0].size()) / pixelBytes;
    if (pixelBytes == 1)
        return new MemoryRows(RgbGrayModel(), width, rows);
    return new MemoryRows(RgbModel(32), width, rows);
}

Rows pull(RowProviderInterface& p, int pixelBytes) {
    return imratest::pullRows(p, size_t(p.getSize().width) * pixelBytes);
}

struct ExactQuarterTurn {
    // Replaces the static shear-value hook so that every angle gets the shear values −1 and 1.
    ExactQuarterTurn() { Rotate::shearValues = [](double, double& a, double& s) { a = -1.0, s = 1.0; }; }
    // Restores the hook so that later tests see the real shear values again.
    ~ExactQuarterTurn() { Rotate::shearValues = saved; }
    // This member initialiser runs before the constructor body, so it saves the original hook
    // before it is replaced.
    Rotate::ShearValues saved = Rotate::shearValues;
};

TEST(RotateTest, ZeroAngleGivesTheInput) {
    for (int bytes : {1, 4}) {
        const Rows in = pattern(5, 3, bytes);
        const double zero = 0.0;
        // The same check runs for a 1-byte gray input and a 4-byte RGBA input.
        Rotate turn(source(in, bytes), &zero, PixelValue(bytes == 1 ? kGrayValue : kRgbaValue, 0), false);
        ASSERT_EQ(turn.getSize().width, 5);
        ASSERT_EQ(turn.getSize().height, 3);
        EXPECT_EQ(pull(turn, bytes), in);
    }
}

TEST(RotateTest, AnExactQuarterTurnMovesEveryPixelWhereMapPointSays) {
    ExactQuarterTurn seam;
    const Rows in = pattern(4, 2, 1);
    const double quarter = M_PI / 2;
    Rotate turn(source(in, 1), &quarter, PixelValue(kGrayValue, 0), false);
    // The 4 × 2 input turns into a 2 × 4 output.
    ASSERT_EQ(turn.getSize().width, 2);
    ASSERT_EQ(turn.getSize().height, 4);
    const Rows out = pull(turn, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const int32_t p[2] = {x, y};
            int32_t q[2];
            // mapPoint takes an input (x, y) and gives the output position where that pixel lands.
            turn.mapPoint(p, q);
            ASSERT_GE(q[0], 0);
            ASSERT_LT(q[0], 2);
            ASSERT_GE(q[1], 0);
            ASSERT_LT(q[1], 4);
            // The pixel read from the output position must be the same pixel the input held at (x,
            // y).
            EXPECT_EQ(out[q[1]][q[0]], in[y][x]) << x << "," << y;
        }
}

// The rotation is the final shear's output cropped to the turned corners:
// rows skipped at the top in the middle and final shears, columns cut at
// the left. Built by hand, the chain gives the same pixels at one offset.
TEST(RotateTest, OutputIsTheCroppedShearChain) {
    for (int bytes : {1, 4}) {
        for (double degrees : {5.0, 30.0, -30.0, 45.0, -45.0}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, " << degrees << " degrees");
            const Rows in = pattern(23, 17, bytes);
            const double angle = degrees * M_PI / 180;
            const PixelValue back(bytes == 1 ? kGrayValue : kRgbaValue, 0x11);
            Rotate turn(source(in, bytes), &angle, back, false);
            const Rows out = pull(turn, bytes);
            const int32_t origin[2] = {0, 0};
            int32_t mapped[2];
            // The input's top-left corner must land inside the output.
            turn.mapPoint(origin, mapped);
            EXPECT_GE(mapped[0], 0);
            EXPECT_GE(mapped[1], 0);
            EXPECT_LT(mapped[0], turn.getSize().width);
            EXPECT_LT(mapped[1], turn.getSize().height);

            // The hand-built chain uses the three-shear factors: horizontal shears of −tan(θ/2) on
            // both sides of a vertical shear of −sin θ.
            const double a = -std::tan(angle / 2), minusSine = -std::sin(angle);
            std::unique_ptr<ImageFilter> chain(createXShear(source(in, bytes), &a, back, false, false));
            chain.reset(createYShear(chain.release(), &minusSine, back, false));
            chain.reset(createXShear(chain.release(), &a, back, false, false));
            const Rows full = pull(*chain, bytes);
            const size_t w = out[0].size();
            bool found = false;
            // Tries every top row and every left offset in whole pixels, looking for the rotated
            // output as a block inside the full chain.
            for (size_t top = 0; top + out.size() <= full.size() && !found; ++top)
                for (size_t left = 0; left + w <= full[0].size() && !found; left += bytes) {
                    bool same = true;
                    for (size_t y = 0; y < out.size() && same; ++y)
                        same = std::memcmp(out[y].data(), full[top + y].data() + left, w) == 0;
                    found = same;
                }
            EXPECT_TRUE(found);
            // Larger than the input, never larger than the chain.
            EXPECT_GE(out.size(), 17u);
            EXPECT_LE(out.size(), full.size());
        }
    }
}

TEST(RotateTest, ConvertModelPicksAShearableModel) {
    struct Case {
        const char* name;
        std::function<RowProviderInterface*()> input;
        bool alphaWanted;
        int32_t kind;
        int32_t pixelType;
    };
    RgbGrayModel translucent;
    // translucent is a gray model with alpha set; the cases below use it with alpha wanted and not
    // wanted.
    translucent.setAlpha(3, 0);
    const Case cases[] = {
        {"palette", [] { return new MemoryRows(RgbPaletteModel(4), 3, 2); }, false, kRgbKind, kPixel32Bit},
        {"bitonal", [] { return new MemoryRows(BitonalModel(), 3, 2); }, false, kGrayKind, kPixel8Bit},
        {"rgb", [] { return new MemoryRows(RgbModel(32), 3, 2); }, true, kRgbKind, kPixel32Bit},
        {"gray with alpha", [&] { return new MemoryRows(translucent, 3, 2); }, true, kRgbKind, kPixel32Bit},
        {"gray, alpha not wanted", [&] { return new MemoryRows(translucent, 3, 2); }, false, kGrayKind, kPixel8Bit},
        {"generic 16-bit", [] { return new MemoryRows(DataModel(kGenericKind, kSampleUnsigned, kPixel16Bit), 3, 2); },
         false, kGenericKind, kPixel16Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertModel converted(c.input(), c.alphaWanted);
        EXPECT_EQ(converted.getDataModel().getKind(), c.kind);
        EXPECT_EQ(converted.getDataModel().getPixelType(), c.pixelType);
        EXPECT_EQ(converted.getSize().width, 3);
        EXPECT_EQ(converted.getRemainingRows(), 2);
        DataBuffer row(int32_t(converted.getBytesPerRow()));
        // Reading one row through the converted provider reduces the remaining rows by exactly
        // one.
        converted.getNextRow(row);
        EXPECT_EQ(converted.getRemainingRows(), 1);
    }
    // A generic input's own rows pass unchanged.
    const Rows words = {{1, 2, 3, 4, 5, 6}};
    ConvertModel passed(new MemoryRows(DataModel(kGenericKind, kSampleUnsigned, kPixel16Bit), 3, words), false);
    // Two bytes per pixel for the 16-bit generic model: the six bytes come back unchanged.
    EXPECT_EQ(pull(passed, 2), words);
}

TEST(AlignToBoxTest, BoxesAroundAndBesideTheInput) {
    const uint8_t b = 9;
    struct Case {
        const char* name;
        int32_t offset[2];
        int32_t box[2];
        Rows in;
        Rows expected;
        int rowsRead;
    } const cases[] = {
        {"around", {-2, -1}, {5, 3}, {{1, 2}}, {{b, b, b, b, b}, {b, b, 1, 2, b}, {b, b, b, b, b}}, 1},
        {"right of it", {3, 0}, {2, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{b, b}, {b, b}}, 2},
        {"inside", {1, 1}, {2, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{5, 6}, {8, 9}}, 3},
        {"wider than the rest", {1, 0}, {4, 1}, {{1, 2, 3}}, {{2, 3, b, b}}, 1},
        {"cut at the right", {-1, 0}, {2, 1}, {{1, 2, 3}}, {{b, 1}}, 1},
        {"below it", {0, 5}, {2, 1}, {{1, 2}}, {{b, b}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* input = new MemoryRows(RgbGrayModel(), int32_t(c.in[0].size()), c.in);
        AlignToBox box(input, c.offset, c.box, PixelValue(kGrayValue, b));
        EXPECT_EQ(box.getSize().width, c.box[0]);
        EXPECT_EQ(box.getRemainingRows(), c.box[1]);
        int32_t first = -1, count = -1;
        // The box reports its full width as valid, starting at column 0, whatever the overlap with
        // the input.
        EXPECT_TRUE(box.getColumnExtent(first, count));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(count, c.box[0]);
        EXPECT_EQ(box.isAvailable(), 1);
        EXPECT_EQ(pull(box, 1), c.expected);
        EXPECT_EQ(box.getRemainingRows(), 0);
        // The number of input rows consumed is the input height minus the rows it still has left.
        EXPECT_EQ(int(c.in.size()) - input->getRemainingRows(), c.rowsRead);
    }
}

TEST(BlankSourceTest, RowsOfOneColour) {
    BlankSource blank(3, 2, PixelValue(kRgbaValue, 0x80402010), RgbModel(32));
    EXPECT_EQ(blank.getSize().width, 3);
    EXPECT_EQ(blank.getSize().height, 2);
    // Three 4-byte pixels use 12 bytes, yet a row takes 16 bytes.
    EXPECT_EQ(blank.getBytesPerRow(), 16);
    EXPECT_EQ(blank.getDataModel().getKind(), kRgbKind);
    int32_t first = -1, count = -1;
    EXPECT_TRUE(blank.getColumnExtent(first, count));
    EXPECT_EQ(count, 3);
    // The colour 0x80402010 is stored low byte first in memory: 10 20 40 80.
    const std::vector<uint8_t> colour = {0x10, 0x20, 0x40, 0x80, 0x10, 0x20, 0x40, 0x80, 0x10, 0x20, 0x40, 0x80};
    // pull trims each row to the 12 bytes of real pixels, leaving out the padding.
    EXPECT_EQ(pull(blank, 4), Rows(2, colour));
    EXPECT_EQ(blank.getRemainingRows(), 0);
}

}  // namespace
