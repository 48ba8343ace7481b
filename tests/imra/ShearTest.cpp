// Horizontal and vertical anti-aliased shears, their point mappings and
// the choice of shear by data model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/Shear.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/imra/ProcessorFlags.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

// Background gray level; every expected row starts filled with it, so output pixels that no
// shifted input pixel reaches compare against it.
constexpr uint8_t kBack = 7;

// Gray rows of WIDTH pixels, pixel (x, y) = 40 * y + 10 * x + 20.
Rows grayRamp(int width, int height) {
    // The values wrap modulo 256 on wide ramps such as the 300-pixel one in the last test; the 4 x
    // 3 ramp runs from 20 to 130 with no wrap.
    Rows rows(height, std::vector<uint8_t>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[y][x] = uint8_t(40 * y + 10 * x + 20);
    return rows;
}

// The provider is handed over as a raw pointer; this file deletes one itself only when a factory
// returns no filter.
MemoryRows* grayInput(const Rows& rows) { return new MemoryRows(RgbGrayModel(), int(rows[0].size()), rows); }

// Truncated share of V taken by fraction F, e.g. f = 0.5 gives 65 for 130 and 37 for 75.
uint8_t table(double f, uint8_t v) { return uint8_t(int(v * f)); }

// One row of the horizontal shear worked out by hand: pixels shifted right
// by D with fraction F, plain carries (the rightmost pixel fades).
std::vector<uint8_t> shiftedRow(const std::vector<uint8_t>& in, int outWidth, int d, double f) {
    // Pixel i lands at i + d and takes fraction f from its right neighbour, so the row moves by d
    // - f; walking right to left lets each pixel pick up the share its right neighbour gave away.
    // With in = {60, 70}, d = 1 and f = 0.5, out[2] = 70 - 35 + 0 = 35 and out[1] = 60 - 30 + 35 =
    // 65, and out[0] stays kBack.
    std::vector<uint8_t> out(outWidth, kBack);
    uint8_t carry = 0;
    for (int i = int(in.size()) - 1; i >= 0; --i) {
        out[i + d] = uint8_t(in[i] - table(f, in[i]) + carry);
        carry = table(f, in[i]);
    }
    return out;
}

std::vector<uint8_t> movedRow(const std::vector<uint8_t>& in, int outWidth, int e) {
    // Whole-pixel move by E with no blending; the caller keeps e + in.size() within outWidth.
    std::vector<uint8_t> out(outWidth, kBack);
    std::copy(in.begin(), in.end(), out.begin() + e);
    return out;
}

Rows pull(ImageFilter& filter) {
    const Size size = filter.getSize();
    // Only 8-bit and 32-bit filters are pulled here: one byte per pixel for the first, four for
    // any other pixel type.
    const int bytes = filter.getDataModel().getPixelType() == kPixel8Bit ? size.width : 4 * size.width;
    return imratest::pullRows(filter, size_t(bytes));
}

// Only an ImageFilterException thrown by pointer is caught and deleted; any other exception
// escapes and fails the test.
template <typename F>
void expectShearError(F make, const std::string& name) {
    try {
        make();
        ADD_FAILURE() << "no exception";
    } catch (ImageFilterException* e) {
        // The message must be the refusing class's name and the code 2.
        EXPECT_EQ(Imra::textOf(e->getMessage()), name);
        EXPECT_EQ(e->getCode(), 2);
        delete e;
    }
}

TEST(XShearTest, GrayRowsShiftByTheShearOfTheirRow) {
    // The flags object lives for the whole test; the last test compares this (1, 1, 1) setting
    // with (0, 0, 0) on the same input.
    imratest::ProcessorFlags plain(1, 1, 1);
    const Rows in = grayRamp(4, 3);
    // Row y shifts by b = y * s for a positive shear, lands at d = ceil(b) with fraction f = d -
    // b, and the width grows by ceil(|s| * (height - 1)): at 0.5 that is 4 + 1 = 5, at 0.997 it is
    // 4 + ceil(1.994) = 6, with row 1 at f = 0.003 and row 2 at d = 2, f = 0.006.
    struct Case {
        double s;
        int width;
        Rows expected;
    } const cases[] = {
        {0.0, 4, in},
        // Row 0 stays, row 1 moves half a pixel (d = 1, f = 0.5), row 2 one
        // whole pixel by the integer path.
        {0.5, 5, {movedRow(in[0], 5, 0), shiftedRow(in[1], 5, 1, 0.5), movedRow(in[2], 5, 1)}},
        // The bottom row is the anchor.
        {-0.5, 5, {movedRow(in[0], 5, 1), shiftedRow(in[1], 5, 1, 0.5), movedRow(in[2], 5, 0)}},
        // A fraction of 0.003 is below 1/255: floor(b), no blending.
        {0.997, 6, {movedRow(in[0], 6, 0), movedRow(in[1], 6, 0), shiftedRow(in[2], 6, 2, 0.006)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        // The shear is passed by address, so it must outlive the filter; c.s does.
        GrayXShear shear(grayInput(in), &c.s, PixelValue(kGrayValue, kBack));
        ASSERT_EQ(shear.getSize().width, c.width);
        ASSERT_EQ(shear.getSize().height, 3);
        EXPECT_EQ(pull(shear), c.expected);
        EXPECT_EQ(shear.getRemainingRows(), 0);
        // After the last row the buffer is left alone.
        DataBuffer row(8);
        // 0xAB is a sentinel that any write past the last row would overwrite.
        std::memset(row.getData(), 0xAB, 8);
        EXPECT_EQ(shear.getNextRow(row), 0);
        EXPECT_EQ(row.getData()[0], 0xAB);
    }
}

TEST(XShearTest, SkippedRowsShiftTheNextInputRowAsTheirIndex) {
    imratest::ProcessorFlags plain(1, 1, 1);
    const Rows in = grayRamp(4, 3);
    const double s = 0.5;
    // At s = 0.5 over three rows the output is five pixels wide.
    GrayXShear shear(grayInput(in), &s, PixelValue(kGrayValue, kBack));
    shear.skipRows(2);
    EXPECT_EQ(shear.getRemainingRows(), 1);
    DataBuffer row(int32_t(shear.getBytesPerRow()));
    // skipRows advances the output row index but not the input: the row pulled is input row 0,
    // placed as row 2 would be (b = 2 * 0.5 = 1, a whole pixel).
    shear.getNextRow(row);
    // Only the first five bytes, one per output pixel, are compared.
    EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 5), movedRow(in[0], 5, 1));
}

TEST(XShearTest, RgbRowsShiftAllFourBytesAndStayInsideTheRow) {
    imratest::ProcessorFlags plain(1, 1, 1);
    Rows in(2, std::vector<uint8_t>(8));
    for (int i = 0; i < 8; ++i) {
        in[0][i] = uint8_t(100 + i);
        in[1][i] = uint8_t(200 + i);
    }
    const double s = 0.5;
    const PixelValue back(kRgbaValue, 0x04030201);
    RgbXShear shear(new MemoryRows(RgbModel(32), 2, in), &s, back, true);
    // Two pixels plus ceil(0.5 * 1) = 3 pixels.
    ASSERT_EQ(shear.getSize().width, 3);
    const Rows out = pull(shear);
    // Row 0 has b = 0: its pixels stay and the background bytes follow.
    EXPECT_EQ(out[0], (std::vector<uint8_t>{100, 101, 102, 103, 104, 105, 106, 107, 1, 2, 3, 4}));
    std::vector<uint8_t> second = {1, 2, 3, 4};
    // All four bytes blend here, alpha included; byte 0 gives 200 - 100 + 102 = 202.
    for (int k = 0; k < 4; ++k)  // (1 - f) of itself and f of its right neighbour, f = 0.5
        second.push_back(uint8_t(in[1][k] - table(0.5, in[1][k]) + table(0.5, in[1][k + 4])));
    for (int k = 4; k < 8; ++k)
        second.push_back(uint8_t(in[1][k] - table(0.5, in[1][k])));
    EXPECT_EQ(out[1], second);

    // A shift whose ceiling would leave the row is held at width - w.
    struct Pushed : RgbXShear {
        Pushed(RowProviderInterface* input, const double* s, PixelValue b) : RgbXShear(input, s, b, false) {
            // The test relies on this nudge pushing the one-pixel row's shift past a whole number,
            // so its ceiling exceeds width - w = 2 - 1 = 1.
            _rowBase += 1e-9;
        }
    };
    // Two rows of one RGBA pixel, every byte 50; at shear 1.0 the output is 1 + 1 = 2 pixels wide.
    const Rows one(2, std::vector<uint8_t>(4, 50));
    const double whole = 1.0;
    Pushed pushed(new MemoryRows(RgbModel(32), 1, one), &whole, back);
    ASSERT_EQ(pushed.getSize().width, 2);
    const Rows held = pull(pushed);
    EXPECT_EQ(held[1].size(), 8u);
    EXPECT_EQ(held[1][0], 1);  // background first, the pixel in the last column
}

TEST(ShearTest, ConstructionErrors) {
    const Rows in = grayRamp(4, 3);
    const double s = 0.5;
    // A gray shear refuses an RGBA background with code 2 and its own name.
    expectShearError([&] { GrayXShear(grayInput(in), &s, PixelValue(kRgbaValue, 0)); }, "GrayXShear");
    expectShearError([&] { GrayYShear(grayInput(in), &s, PixelValue(kRgbaValue, 0)); }, "GrayYShear");
    // A gray input converted to RGB brings a gray background along; over RGB
    // rows nothing converts it.
    RgbYShear converted(grayInput(in), &s, PixelValue(kGrayValue, 0x40), false);
    // An RGB input paired with a gray background is refused.
    expectShearError([&] { RgbYShear(new MemoryRows(RgbModel(32), 4, 3), &s, PixelValue(kGrayValue, 0), false); },
                     "RgbYShear");
    // Sizes past 2^31 - 1 and shears that are not numbers are refused
    // before anything is allocated.
    const double huge = 1e12;
    const double nan = std::nan("");
    expectShearError([&] { GrayXShear(grayInput(in), &huge, PixelValue(kGrayValue, 0)); }, "GrayXShear");
    expectShearError([&] { GrayYShear(grayInput(in), &huge, PixelValue(kGrayValue, 0)); }, "GrayYShear");
    expectShearError([&] { RgbXShear(grayInput(in), &nan, PixelValue(kRgbaValue, 0), false); }, "RgbXShear");
}

TEST(YShearTest, ColumnsMoveByTheirShift) {
    imratest::ProcessorFlags plain(1, 1, 1);
    const Rows in = grayRamp(3, 2);
    // Rows outside the two input rows read as the background.
    auto at = [&](int y, int x) -> int { return y < 0 || y > 1 ? kBack : in[y][x]; };
    {
        const double zero = 0.0;
        GrayYShear shear(grayInput(in), &zero, PixelValue(kGrayValue, kBack));
        ASSERT_EQ(shear.getSize().height, 2);
        EXPECT_EQ(pull(shear), in);
    }
    const double half = 0.5;
    GrayYShear shear(grayInput(in), &half, PixelValue(kGrayValue, kBack));
    ASSERT_EQ(shear.getSize().width, 3);
    // Height grows by ceil(0.5 * (3 - 1)) = 1: column x moves down by (2 - x) * 0.5, so column 0
    // by one row, column 1 by half and column 2 not at all.
    ASSERT_EQ(shear.getSize().height, 3);
    const Rows out = pull(shear);
    // Column 1 mixes each pixel with the one above it, starting from the background above row 0;
    // with in[0][1] = 30 and in[1][1] = 70 the outputs are 30 - 15 + 3 = 18, 70 - 35 + 15 = 50 and
    // 7 - 3 + 35 = 39.
    uint8_t carry = table(0.5, kBack);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // At t = 0 the row above is outside the input and reads as background.
        EXPECT_EQ(out[t][0], at(t - 1, 0));  // one row lower
        EXPECT_EQ(out[t][2], at(t, 2));      // in place
        const uint8_t v = uint8_t(at(t, 1));
        EXPECT_EQ(out[t][1], uint8_t(v - table(0.5, v) + carry));  // half and half
        carry = table(0.5, v);
    }
    // A negative shear moves the right-hand column down instead.
    const double minus = -0.5;
    GrayYShear left(grayInput(in), &minus, PixelValue(kGrayValue, kBack));
    const Rows flipped = pull(left);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(flipped[t][2], at(t - 1, 2));
        EXPECT_EQ(flipped[t][0], at(t, 0));
    }
}

TEST(YShearTest, SkippingRowsMatchesPullingThem) {
    const Rows in = grayRamp(5, 4);
    // Four rows of five RGBA pixels, 20 bytes each; the largest value, 150 + 57, fits a byte.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 20; ++i)
            rgba.push_back(uint8_t(y * 50 + i * 3));
    Rows rgbRows(4);
    for (int y = 0; y < 4; ++y)
        rgbRows[y].assign(rgba.begin() + 20 * y, rgba.begin() + 20 * y + 20);
    const double s = 0.7;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        for (bool alpha : {false, true}) {
            // The alpha flag only picks between the gray and the RGB shear here; the RGB one is
            // built with alpha blending off.
            auto make = [&]() -> std::unique_ptr<ImageFilter> {
                if (!alpha)
                    return std::make_unique<GrayYShear>(grayInput(in), &s, PixelValue(kGrayValue, kBack));
                return std::make_unique<RgbYShear>(new MemoryRows(RgbModel(32), 5, rgbRows), &s,
                                                   PixelValue(kRgbaValue, 0xFF102030), false);
            };
            auto pulled = make();
            const Rows all = pull(*pulled);
            auto skipped = make();
            // The cast throws std::bad_cast if the filter is not a ShearInterface.
            dynamic_cast<ShearInterface&>(*skipped).skipRows(k);
            // At 0.7 the height is 4 + ceil(2.8) = 7, so k = 3 leaves 4 rows.
            EXPECT_EQ(skipped->getRemainingRows(), skipped->getSize().height - k);
            DataBuffer row(int32_t(skipped->getBytesPerRow()));
            skipped->getNextRow(row);
            // Only as many bytes as the pulled row holds are compared.
            EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + all[k].size()), all[k]);
        }
    }
}

TEST(YShearTest, RgbAlphaPassesUnblendedWhenNotWanted) {
    // Two columns; column 0 starts on background rows.
    const Rows in = {{10, 20, 30, 40, 50, 60, 70, 80}, {90, 100, 110, 120, 130, 140, 150, 160}};
    const double s = 0.5;
    const uint32_t back = 0xFF332211;
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        RgbYShear shear(new MemoryRows(RgbModel(32), 2, in), &s, PixelValue(kRgbaValue, back), alpha);
        // Two rows grow by ceil(0.5 * 1) = 1.
        ASSERT_EQ(shear.getSize().height, 3);
        const Rows out = pull(shear);
        uint32_t first;
        std::memcpy(&first, out[0].data(), 4);
        // Column 0 lands one row down, so row 0's first pixel is the whole background, compared as
        // one 32-bit value.
        EXPECT_EQ(first, back);  // still the background row
        for (int t = 0; t < 3; ++t) {
            // Without alpha blending, column 0's alpha byte is taken whole from the input row
            // above, or is 0xFF, the background's top byte, on row 0.
            const uint8_t selected = t == 0 ? 0xFF : in[t - 1][3];
            if (!alpha) {
                EXPECT_EQ(out[t][3], selected) << t;
            }
        }
        // Column 1 keeps its place, fraction 0.5: its alpha blends only when wanted.
        const uint8_t a1 = out[1][7];
        if (!alpha) {
            EXPECT_EQ(a1, in[1][7]);
        } else {
            // Mixed half with the pixel above: 160 - 80 + 40 = 120.
            EXPECT_EQ(a1, uint8_t(in[1][7] - table(0.5, in[1][7]) + table(0.5, in[0][7])));
        }
    }
}

TEST(ShearTest, PointMappingsFollowTheFilters) {
    const Size size(3, 4);
    double p[2] = {1.0, 2.0};
    const double s = 0.5;
    // Row 2 of four at 0.5 has b = 1, a whole pixel, so x goes from 1 to 2 and y stays; the point
    // is changed in place.
    shearPointX(size, &s, p);
    EXPECT_DOUBLE_EQ(p[0], 2.0);
    EXPECT_DOUBLE_EQ(p[1], 2.0);
    const double negative = -0.5;
    double q[2] = {1.0, 3.0};  // the bottom row is the anchor
    shearPointX(size, &negative, q);
    // Row 3 is the last of four, so its shift is 0.
    EXPECT_DOUBLE_EQ(q[0], 1.0);
    // The vertical shear built with -t: t = -0.5 moves column 0 down by
    // ceil(M) = 1 and column 2 by nothing.
    const double t = -0.5;
    double a[2] = {0.0, 0.0};
    double b[2] = {2.0, 0.0};
    shearPointY(size, &t, a);
    shearPointY(size, &t, b);
    EXPECT_DOUBLE_EQ(a[1], 1.0);
    EXPECT_DOUBLE_EQ(b[1], 0.0);
}

TEST(ShearTest, FactoriesChooseByDataModel) {
    const double s = 0.25;
    const Rows gray = grayRamp(4, 2);
    struct Case {
        const char* name;
        std::function<RowProviderInterface*()> input;
        bool alphaWanted;
        const char* expected;
        PixelValue background;
    };
    auto translucentGray = [&] {
        RgbGrayModel model;
        // This alpha setting makes the factories treat the gray input as translucent.
        model.setAlpha(9, 128);
        return new MemoryRows(model, 4, gray);
    };
    const Case cases[] = {
        {"opaque gray", [&] { return grayInput(gray); }, true, "gray", PixelValue(kGrayValue, 0)},
        {"translucent gray", translucentGray, true, "rgb alpha", PixelValue(kGrayValue, 0)},
        {"translucent gray, alpha not wanted", translucentGray, false, "gray", PixelValue(kGrayValue, 0)},
        {"bitonal", [&] { return new MemoryRows(BitonalModel(), 4, 2); }, false, "gray", PixelValue(kBitonalValue, 1)},
        {"palette", [&] { return new MemoryRows(RgbPaletteModel(16), 4, 2); }, false, "rgb", PixelValue(kPaletteValue, 3)},
        {"rgb", [&] { return new MemoryRows(RgbModel(32), 4, 2); }, true, "rgb alpha", PixelValue(kRgbaValue, 0)},
        {"generic 16-bit", [&] { return new MemoryRows(DataModel(kGenericKind, kSampleUnsigned, kPixel16Bit), 4, 2); },
         false, "none", PixelValue(kRaw16BitValue, 0)},
    };
    // Names the chosen filter: "gray" for either gray shear, "none" for no filter, "rgb?" for any
    // other filter over an RGB model; the Y result is then refined by blendsAlpha.
    auto describe = [](ImageFilter* f) -> std::string {
        if (f == nullptr)
            return "none";
        if (dynamic_cast<GrayYShear*>(f) != nullptr || dynamic_cast<GrayXShear*>(f) != nullptr)
            return "gray";
        return f->getDataModel().getKind() == kRgbKind ? "rgb?" : "other";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowProviderInterface* input = c.input();
        std::unique_ptr<ImageFilter> y(createYShear(input, &s, c.background, c.alphaWanted));
        std::string got = describe(y.get());
        if (auto* rgb = dynamic_cast<RgbYShear*>(y.get()))
            got = rgb->blendsAlpha() ? "rgb alpha" : "rgb";
        // A null result leaves the provider with the test, which deletes it.
        if (!y)
            delete input;
        EXPECT_EQ(got, c.expected);

        RowProviderInterface* xInput = c.input();
        std::unique_ptr<ImageFilter> x(createXShear(xInput, &s, c.background, c.alphaWanted, false));
        const std::string xGot = describe(x.get());
        if (!x)
            delete xInput;
        // The X factory is checked only for picking a gray shear or none; its RGB choices are not
        // told apart.
        EXPECT_EQ(xGot == "gray", std::string(c.expected) == "gray");
        EXPECT_EQ(xGot == "none", std::string(c.expected) == "none");
    }
}

TEST(ScrollingDataBufferTest, PresentsTheNewestRowAndRecyclesTheOldest) {
    ScrollingDataBuffer window;
    // Three rows of four bytes; getSize is one row's length.
    window.allocateRows(3, 4);
    ASSERT_EQ(window.getSize(), 4);
    uint8_t* const first = window.rows()[0];
    // getData shows the newest row, the last of rows().
    EXPECT_EQ(window.getData(), window.rows()[2]);
    // Scrolling recycles the oldest row as the newest: rows()[0] moves to the last slot and
    // getData follows it.
    window.scroll();
    EXPECT_EQ(window.getData(), first);
    EXPECT_EQ(window.rows()[2], first);
    // A zero row length leaves no data pointer.
    window.allocateRows(2, 0);
    EXPECT_EQ(window.getSize(), 0);
    EXPECT_EQ(window.getData(), nullptr);
}

}  // namespace

namespace {

TEST(XShearTest, VectorPathsDifferOnlyInTheRightmostShearedPixel) {
    // 300 one-byte pixels per row.
    const Rows in = grayRamp(300, 9);  // the vector shearers take rows over 256 bytes
    const double s = 0.3;
    Rows plainRows, vectorRows;
    {
        imratest::ProcessorFlags plain(1, 1, 1);
        GrayXShear shear(grayInput(in), &s, PixelValue(kGrayValue, kBack));
        plainRows = pull(shear);
    }
    {
        imratest::ProcessorFlags vectors(0, 0, 0);
        GrayXShear shear(grayInput(in), &s, PixelValue(kGrayValue, kBack));
        vectorRows = pull(shear);
    }
    for (int y = 0; y < 9; ++y) {
        const double b = y * s;
        const int d = int(std::ceil(b));
        // A row blends only when its fraction is at least 1/255; for y = 1, b = 0.3 gives d = 1
        // and f = 0.7.
        const bool blended = (d - b) * 255 >= 1;
        for (size_t x = 0; x < plainRows[y].size(); ++x) {
            // The rightmost input pixel lands at d + 299; the plain path fades it, with no carry
            // from its right, while the vector path keeps its input value.
            if (blended && int(x) == d + 299)
                EXPECT_EQ(vectorRows[y][x], in[y][299]) << y;  // keeps its value
            else
                EXPECT_EQ(plainRows[y][x], vectorRows[y][x]) << y << " " << x;
        }
    }
}

}  // namespace
