// Nearest-neighbour placement and the oriented rotation, both over images
// of their own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imra/Matrix3.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/Rotate.h"
#include "tests/imra/ImageTestSupport.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

class PlacementTest : public imratest::SessionTest {};

// Pulls every remaining row, each at the provider's full bytes per row.
Rows pull(RowProviderInterface& p) { return imratest::pullRows(p, size_t(p.getBytesPerRow())); }

TEST_F(PlacementTest, IdentityPlacementSamplesFourFifthsOfAPixelPerColumn) {
    const Rows in = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};
    // Identity placement of a 4x3 gray image gives a 5x4 output, one column and one row more than
    // the source.
    NearestNeighborRotate nn(new MemoryRows(RgbGrayModel(), 4, in), Matrix3(), PixelValue(kGrayValue, 99));
    ASSERT_EQ(nn.getSize().width, 5);
    ASSERT_EQ(nn.getSize().height, 4);
    // The horizontal step 52429 is four fifths of 65536 (52428.8) rounded up, and the five output
    // columns take source columns 0, 0, 1, 2, 3.
    EXPECT_EQ(nn.getStepX(), 52429);
    EXPECT_EQ(nn.getStepY(), 0);
    const Rows out = pull(nn);
    for (int y = 0; y < 3; ++y) {
        const std::vector<uint8_t> expected = {in[y][0], in[y][0], in[y][1], in[y][2], in[y][3]};
        EXPECT_EQ(std::vector<uint8_t>(out[y].begin(), out[y].begin() + 5), expected) << y;
    }
    // The fourth output row lies below the three source rows and holds only the clear value 99.
    EXPECT_EQ(std::vector<uint8_t>(out[3].begin(), out[3].begin() + 5), std::vector<uint8_t>(5, 99));
    EXPECT_EQ(nn.getRemainingRows(), 0);
    int32_t first = -1, count = -1;
    // The extent is reported false, yet count is still set to the output width, 5.
    EXPECT_FALSE(nn.getColumnExtent(first, count));
    EXPECT_EQ(count, 5);
    const int32_t p[2] = {2, 1};
    int32_t q[2];
    // Under the identity, mapPoint takes (2, 1) to (2, 1).
    nn.mapPoint(p, q);
    EXPECT_EQ(q[0], 2);
    EXPECT_EQ(q[1], 1);
}

TEST_F(PlacementTest, EveryPixelTypeTakesTheSameColumns) {
    struct Case {
        const char* name;
        std::function<DataModel*()> model;
        int bytes;
        int32_t clearType;
    } const cases[] = {
        {"16-bit", [] { return new DataModel(kSampleUnsigned, kPixel16Bit, 16); }, 2, kRaw16BitValue},
        {"rgba", [] { return new RgbModel(32); }, 4, kRgbaValue},
        {"64-bit", [] { return new DataModel(kSampleUnsigned, kPixel64Bit, 64); }, 8, kRaw64BitValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataModel> model(c.model());
        // Each byte is 16y + i + 1, so within a row every byte differs, and a memcmp of one pixel
        // pins down the source column it came from.
        Rows in(3, std::vector<uint8_t>(size_t(4 * c.bytes)));
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < 4 * c.bytes; ++i)
                in[y][i] = uint8_t(16 * y + i + 1);
        NearestNeighborRotate nn(new MemoryRows(*model, 4, in), Matrix3(), PixelValue(c.clearType, 0));
        const Rows out = pull(nn);
        // Wider pixels follow the same 0, 0, 1, 2, 3 column pattern as the 8-bit case.
        const int columns[5] = {0, 0, 1, 2, 3};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(std::memcmp(&out[y][x * c.bytes], &in[y][columns[x] * c.bytes], size_t(c.bytes)), 0)
                    << y << "," << x;
    }
    // One-bit rows: bit c in byte c / 8, most significant first.
    const Rows bits = {{0xFF, 0xFF}, {0xAA, 0xAA}};
    // A 16-pixel bitonal row widens to 17; with row 0 all ones, output bits 0 to 16 are set,
    // giving bytes FF FF 80.
    NearestNeighborRotate nn(new MemoryRows(BitonalModel(), 16, bits), Matrix3(), PixelValue(kBitonalValue, 0));
    ASSERT_EQ(nn.getSize().width, 17);
    const Rows out = pull(nn);
    EXPECT_EQ(out[0][0], 0xFF);
    EXPECT_EQ(out[0][1], 0xFF);
    EXPECT_EQ(out[0][2], 0x80);
    EXPECT_EQ(out[2], std::vector<uint8_t>(out[2].size(), 0));  // below the source
}

TEST_F(PlacementTest, QuarterTurnsAndSlantedPlacements) {
    Rows in(3, std::vector<uint8_t>(4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            in[y][x] = uint8_t(1 + 10 * y + x);
    Matrix3 quarter;
    quarter.setRotationAbout(M_PI / 2, Position2d(0.0, 0.0));
    // A quarter turn of the 4x3 image about the origin gives an output 4 wide and 5 high, and its
    // rows are read to the end.
    NearestNeighborRotate turned(new MemoryRows(RgbGrayModel(), 4, in), quarter, PixelValue(kGrayValue, 0));
    EXPECT_EQ(turned.getSize().width, 4);
    EXPECT_EQ(turned.getSize().height, 5);
    pull(turned);

    // Turned by 30 degrees about the centre: pixels well inside each half
    // land on that half's value, the corners of the output are clear.
    Rows big(40, std::vector<uint8_t>(40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            big[y][x] = uint8_t(x < 20 ? 50 : 200);
    Matrix3 slant;
    slant.setRotationAbout(M_PI / 6, Position2d(20.0, 20.0));
    // The clear value 7 marks output pixels that no source pixel covers.
    NearestNeighborRotate nn(new MemoryRows(RgbGrayModel(), 40, big), slant, PixelValue(kGrayValue, 7));
    const Rows out = pull(nn);
    for (const int32_t x : {10, 30}) {
        const int32_t inside[2] = {x, 20};
        int32_t at[2];
        // mapPoint gives where a point well inside each half lands in the output, and that output
        // pixel must hold the half's value.
        nn.mapPoint(inside, at);
        EXPECT_EQ(out[at[1]][at[0]], x < 20 ? 50 : 200) << x;
    }
    EXPECT_EQ(out[0][0], 7);
    EXPECT_EQ(out.back()[0], 7);
    EXPECT_EQ(out[0][nn.getSize().width - 1], 7);
}

TEST_F(PlacementTest, OrientedRotationPastesThroughTheExchangedCode) {
    const Rows in = {{1, 2, 3}, {4, 5, 6}};  // 3 x 2
    const double zero = 0.0;
    struct Case {
        int32_t orientation;
        int32_t paste;
        int32_t width, height;
    } const cases[] = {{1, 2, 2, 3}, {2, 1, 2, 3}, {0, 0, 2, 3}, {5, 5, 3, 2}, {4, 4, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        OrientedRotate r(new MemoryRows(RgbGrayModel(), 3, in), c.orientation, &zero, PixelValue(kGrayValue, 0),
                         false);
        EXPECT_EQ(r.getPasteOrientation(), c.paste);
        EXPECT_EQ(r.getIntermediateSize().width, c.width);
        EXPECT_EQ(r.getIntermediateSize().height, c.height);
        EXPECT_EQ(r.getSize().width, c.width);  // a turn of 0 keeps the reoriented size
        const Rows out = imratest::pullRows(r, size_t(c.width));
        if (c.orientation == 4) {
            // Orientation 4 returns the rows as they are, and orientation 5 mirrors each row left
            // to right.
            EXPECT_EQ(out, in);
        }
        if (c.orientation == 5) {
            EXPECT_EQ(out, (Rows{{3, 2, 1}, {6, 5, 4}}));
        }
        EXPECT_EQ(r.getRemainingRows(), 0);
    }
    // With an angle, the rotation of the reoriented image.
    Rows big(20, std::vector<uint8_t>(30));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            big[y][x] = uint8_t(x * 7 + y * 3);
    OrientedRotate upright(new MemoryRows(RgbGrayModel(), 30, big), 1, &zero, PixelValue(kGrayValue, 0), false);
    // Orientation 1 at angle 0 turns the 30x20 image into one 20 wide and 30 high, which becomes
    // the input of the direct rotation.
    const Rows reoriented = imratest::pullRows(upright, 20);
    ASSERT_EQ(reoriented.size(), 30u);
    const double tilt = 0.3;
    OrientedRotate tilted(new MemoryRows(RgbGrayModel(), 30, big), 1, &tilt, PixelValue(kGrayValue, 0), false);
    // Rotating those reoriented rows by 0.3 must give the same size and rows as the oriented
    // rotation of the original by 0.3.
    Rotate direct(new MemoryRows(RgbGrayModel(), 20, reoriented), &tilt, PixelValue(kGrayValue, 0), false);
    ASSERT_EQ(tilted.getSize().width, direct.getSize().width);
    ASSERT_EQ(tilted.getSize().height, direct.getSize().height);
    EXPECT_GT(tilted.getSize().width, 20);
    const size_t w = size_t(direct.getSize().width);
    EXPECT_EQ(imratest::pullRows(tilted, w), imratest::pullRows(direct, w));
}

}  // namespace
