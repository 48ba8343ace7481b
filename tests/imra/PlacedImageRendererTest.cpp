// The resample pipeline builder, the orientation filter and the placement
// renderer's chains.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imra/DeadmanImageRowProvider.h"
#include "imra/Image.h"
#include "imra/Matrix3.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/Resampler.h"
#include "imra/Rotate.h"
#include "imra/Scale.h"
#include "tests/imra/ImageTestSupport.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

TEST(PlacementRoundingTest, RoundAndCeilHeldToTheIntRange) {
    // The three rounding cases fit adding one half and taking the floor: -0.5 gives 0, 2.5 gives 3
    // and -2.6 gives floor(-2.1) = -3.
    EXPECT_EQ(roundToInt(-0.5), 0);
    EXPECT_EQ(roundToInt(2.5), 3);
    EXPECT_EQ(roundToInt(-2.6), -3);
    EXPECT_EQ(ceilToInt(3e10), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ceilToInt(-3e10), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ceilToInt(2.01), 3);
    EXPECT_EQ(roundToInt(std::nan("")), 0);

    // A translation by (1, -1) moves (2, 3) to (3, 2).
    Position2d p(2.0, 3.0);
    Matrix3 m;
    m.setTranslation(Vector2d(1, -1));
    p.transform(m);
    EXPECT_TRUE(p == Position2d(3.0, 2.0));
    const Vector2d d = Position2d(5.0, 5.0) - Position2d(2.0, 1.0);
    EXPECT_EQ(d.x, 3.0);
    EXPECT_EQ(d.y, 4.0);
    EXPECT_TRUE(Position2d(1.0, 1.0) + Vector2d(0.5, 0.5) == Position2d(1.5, 1.5));
    // Position equality has no tolerance: a difference of 1e-9 is unequal.
    EXPECT_FALSE(Position2d(1.0, 1.0) == Position2d(1.0, 1.0 + 1e-9));
    // A projective last row divides.
    Position2d q(2.0, 4.0);
    Matrix3 projective;
    // m[8] is the bottom-right entry. With w = 2, the point (2, 4) is divided down to (1, 2).
    projective.m[8] = 2;
    q.transform(projective);
    EXPECT_TRUE(q == Position2d(1.0, 2.0));
}

// Returns a raw owning pointer. The pipeline under test takes it, or hands it back as its result.
MemoryRows* gray(int32_t w, int32_t h) { return new MemoryRows(RgbGrayModel(), w, h); }

ImageFilter* filterOf(RowProviderInterface* p) { return dynamic_cast<ImageFilter*>(p); }

TEST(ResamplePipelineTest, DraftPrescalingAndFallbacks) {
    {  // ratio 0.04: halved first, then resampled 500 -> 40
        std::unique_ptr<RowProviderInterface> p(
            buildResamplePipeline(gray(1000, 300), Size(40, 300), kMitchellResample, true, false, false, nullptr));
        auto* x = dynamic_cast<GrayXResampler*>(p.get());
        ASSERT_NE(x, nullptr);
        ASSERT_NE(dynamic_cast<Scale*>(x->getInput(0)), nullptr);
        EXPECT_EQ(x->getInput(0)->getSize().width, 500);
        EXPECT_EQ(p->getSize().width, 40);
    }
    {  // ratio 0.02: halved twice
        std::unique_ptr<RowProviderInterface> p(
            buildResamplePipeline(gray(1000, 300), Size(20, 300), kMitchellResample, true, false, false, nullptr));
        // 1000 to 20 is a ratio of 0.02. Two halvings give 250 before resampling.
        EXPECT_EQ(filterOf(p.get())->getInput(0)->getSize().width, 250);
    }
    {  // ratio 20: resampled to half, then doubled by nearest neighbour
        // 10 to 200 is a ratio of 20. The resampler goes to 100, and a Scale on top doubles that
        // to 200.
        std::unique_ptr<RowProviderInterface> p(
            buildResamplePipeline(gray(10, 300), Size(200, 300), kMitchellResample, true, false, false, nullptr));
        auto* last = dynamic_cast<Scale*>(p.get());
        ASSERT_NE(last, nullptr);
        auto* x = dynamic_cast<GrayXResampler*>(last->getInput(0));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->getSize().width, 100);
        EXPECT_EQ(p->getSize().width, 200);
    }
    // Lanczos3 cannot take 4 rows to 2 (window 13): nearest neighbour.
    std::unique_ptr<RowProviderInterface> small(
        buildResamplePipeline(gray(64, 4), Size(32, 2), kLanczos3Resample, false, false, false, nullptr));
    EXPECT_NE(dynamic_cast<Scale*>(small.get()), nullptr);
    // Kind 0, a single row, a change under a tenth: nearest neighbour.
    for (const auto& [kind, to] : {std::pair<int32_t, Size>{0, Size(30, 30)}, {6, Size(30, 1)}, {6, Size(95, 97)}}) {
        std::unique_ptr<RowProviderInterface> p(buildResamplePipeline(gray(100, 100), to, kind, false, false, false, nullptr));
        EXPECT_NE(dynamic_cast<Scale*>(p.get()), nullptr) << kind << " " << to.width << "x" << to.height;
    }
    // The same size is the input itself.
    RowProviderInterface* same = gray(7, 7);
    std::unique_ptr<RowProviderInterface> back(
        buildResamplePipeline(same, Size(7, 7), kMitchellResample, false, false, false, nullptr));
    // The input comes back unchanged, so back owns it and frees it once.
    EXPECT_EQ(back.get(), same);
    // A no-data value needs float samples.
    const float noData = -1;
    // An 8-bit gray input with a no-data value gives no pipeline.
    EXPECT_EQ(buildResamplePipeline(gray(9, 9), Size(3, 3), kMitchellResample, false, false, false, &noData), nullptr);
    std::unique_ptr<RowProviderInterface> floats(buildResamplePipeline(
        new MemoryRows(DataModel(kSampleFloat, kPixel32Bit, 32), 100, 100), Size(40, 40), kMitchellResample, false,
        false, false, &noData));
    EXPECT_NE(dynamic_cast<Float32YResampler*>(floats.get()), nullptr);
    // Models no resampler takes.
    EXPECT_EQ(buildResamplePipeline(new MemoryRows(DataModel(kSampleSigned, kPixel16Bit, 16), 100, 100), Size(40, 40),
                                    kMitchellResample, false, false, false, nullptr),
              nullptr);
    // Widening: the vertical pass first, on the narrower rows.
    std::unique_ptr<RowProviderInterface> wide(
        buildResamplePipeline(new MemoryRows(RgbModel(24), 100, 100), Size(300, 50), kMitchellResample, false, false,
                              false, nullptr));
    auto* x = dynamic_cast<RgbXResampler*>(wide.get());
    ASSERT_NE(x, nullptr);
    EXPECT_NE(dynamic_cast<RgbYResampler*>(x->getInput(0)), nullptr);
    // 1200 bytes per row are 300 pixels of 4 bytes, as in rgbImage's rows.
    imratest::pullRows(*wide, 1200);
}

class RendererTest : public imratest::SessionTest {
protected:
    // An RGB image whose pixel (x, y) is (x, y, x + y, 0).
    std::unique_ptr<Image> rgbImage(int32_t w, int32_t h) {
        // Four bytes per pixel; the fourth is left at 0.
        Rows rows(size_t(h), std::vector<uint8_t>(size_t(w) * 4));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                rows[y][4 * x] = uint8_t(x);
                rows[y][4 * x + 1] = uint8_t(y);
                rows[y][4 * x + 2] = uint8_t(x + y);
            }
        return std::make_unique<Image>(new MemoryRows(RgbModel(24), w, rows), 5);
    }
};

TEST_F(RendererTest, TextureFitsAreOneScaleOrTwoMitchellPasses) {
    const std::unique_ptr<Image> image = rgbImage(200, 100);
    {
        PlacedImageRenderer r(image.get(), Size(100, 50));
        // An origin of (-0.5, -0.5) with axes (100, 0) and (0, 50) maps the whole 200x100 image
        // onto the 100x50 destination, a factor of one half.
        r.setPlacement(Position2d(-0.5, -0.5), Vector2d(100, 0), Vector2d(0, 50));
        std::unique_ptr<RowProviderInterface> rows(r.createRowProvider(kMitchellResample, true, false));
        auto* scale = dynamic_cast<Scale*>(rows.get());
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->getInput(0)->getSize().width, 199);  // region (1, 1) to (199, 99)
        EXPECT_EQ(scale->getInput(0)->getSize().height, 99);
        EXPECT_EQ(rows->getSize().width, 100);
        EXPECT_EQ(rows->getSize().height, 50);
        const Rows out = imratest::pullRows(*rows, 400);
        // The red byte holds the image x. Column 20 reads image column 1 + round(39.8) = 41.
        EXPECT_EQ(out[10][4 * 20], 41);  // column 20 picks image column 1 + round(20 * 1.99)
    }
    PlacedImageRenderer r(image.get(), Size(20, 10));
    // The same fit into 20x10 is a factor of one tenth. Here two Mitchell passes run, Y over X, on
    // a 191x91 region.
    r.setPlacement(Position2d(-0.5, -0.5), Vector2d(20, 0), Vector2d(0, 10));
    std::unique_ptr<RowProviderInterface> rows(r.createRowProvider(kMitchellResample, true, false));
    auto* y = dynamic_cast<RgbYResampler*>(rows.get());
    ASSERT_NE(y, nullptr);
    auto* x = dynamic_cast<RgbXResampler*>(y->getInput(0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getInput(0)->getSize().width, 191);  // region (5, 5) to (195, 95)
    EXPECT_EQ(x->getInput(0)->getSize().height, 91);
    // 80 bytes are 20 pixels of 4 bytes; all 10 rows come out.
    EXPECT_EQ(imratest::pullRows(*rows, 80).size(), 10u);
}

TEST_F(RendererTest, SmallDestinationsAndSkewsArePixelByPixel) {
    const std::unique_ptr<Image> image = rgbImage(50, 40);
    PlacedImageRenderer thin(image.get(), Size(2, 500));
    // A destination 2 wide and 500 high gets the pixel-by-pixel provider, at the full 500 rows.
    thin.setPlacement(Position2d(0.0, 0.0), Vector2d(2, 0), Vector2d(0, 500));
    std::unique_ptr<RowProviderInterface> a(thin.createRowProvider(kMitchellResample, true, false));
    EXPECT_NE(dynamic_cast<DeadmanImageRowProvider*>(a.get()), nullptr);
    EXPECT_EQ(a->getSize().height, 500);

    PlacedImageRenderer skew(image.get(), Size(60, 60));
    // v = (10, 40) spans the image's 40 rows, so destination row y reads image row y, shifted
    // right by y * 10 / 40.
    skew.setPlacement(Position2d(0.0, 0.0), Vector2d(50, 0), Vector2d(10, 40));
    std::unique_ptr<RowProviderInterface> b(skew.createRowProvider(kMitchellResample, true, false));
    ASSERT_NE(dynamic_cast<DeadmanImageRowProvider*>(b.get()), nullptr);
    const Rows out = imratest::pullRows(*b, 240);
    // Row 20 is shifted right by 20 * 10 / 40 = 5 pixels.
    EXPECT_EQ(out[20][4 * 10], 5);
    EXPECT_EQ(out[20][4 * 10 + 1], 20);
    // The v axis ends at destination row 40, so row 55 lies below the image.
    EXPECT_EQ(out[55][4 * 2], 0);  // outside: the clear colour
}

// Each placement is either singular, not finite, or lands wholly outside the 40x40 destination,
// and each must yield no provider.
TEST_F(RendererTest, RefusedAndSingularPlacements) {
    const std::unique_ptr<Image> image = rgbImage(30, 20);
    struct Case {
        const char* name;
        Position2d origin;
        Vector2d u, v;
    } const cases[] = {
        {"zero axis", Position2d(0.0, 0.0), Vector2d(0, 0), Vector2d(0, 20)},
        {"parallel axes", Position2d(0.0, 0.0), Vector2d(30, 0), Vector2d(60, 0)},
        {"origin not a number", Position2d(std::nan(""), 0.0), Vector2d(30, 0), Vector2d(0, 20)},
        {"infinite axis", Position2d(0.0, 0.0), Vector2d(std::numeric_limits<double>::infinity(), 0), Vector2d(0, 20)},
        {"off to the side", Position2d(500.0, 500.0), Vector2d(30, 0), Vector2d(0, 20)},
    };
    for (const Case& c : cases) {
        PlacedImageRenderer r(image.get(), Size(40, 40));
        r.setPlacement(c.origin, c.u, c.v);
        EXPECT_EQ(r.createRowProvider(kMitchellResample, true, false), nullptr) << c.name;
    }
}

TEST_F(RendererTest, OnePixelImagesAndTurnedPlacements) {
    const std::unique_ptr<Image> dot = rgbImage(1, 1);
    PlacedImageRenderer r(dot.get(), Size(10, 10));
    // A single pixel stretched to 3x3 still yields a provider, with all 10 destination rows of 40
    // bytes.
    r.setPlacement(Position2d(2.0, 2.0), Vector2d(3, 0), Vector2d(0, 3));
    std::unique_ptr<RowProviderInterface> rows(r.createRowProvider(kMitchellResample, true, false));
    ASSERT_NE(rows, nullptr);
    const Rows out = imratest::pullRows(*rows, 40);
    EXPECT_EQ(out.size(), 10u);

    // A quarter turn plus 20 degrees, by shears and by nearest neighbour:
    // the destination's size, and the image's centre lands near its own.
    const std::unique_ptr<Image> image = rgbImage(64, 48);
    for (bool nearest : {false, true}) {
        SCOPED_TRACE(nearest);
        // 110 degrees. u and v keep the image's 64 and 48 lengths, turned by that angle.
        const double a = M_PI / 2 + 20 * M_PI / 180;
        const Vector2d u(64 * std::cos(a), 64 * std::sin(a)), v(-48 * std::sin(a), 48 * std::cos(a));
        PlacedImageRenderer turned(image.get(), Size(100, 100));
        // The origin is the destination centre minus half of u + v, less another half pixel, so
        // the image centre falls at (50, 50).
        turned.setPlacement(Position2d(50.0, 50.0) + (-(u * 0.5 + v * 0.5) + Vector2d(-0.5, -0.5)), u, v);
        std::unique_ptr<RowProviderInterface> p(turned.createRowProvider(kMitchellResample, true, nearest));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getSize().width, 100);
        EXPECT_EQ(p->getSize().height, 100);
        const Rows o = imratest::pullRows(*p, 400);
        // The centre pixel should read the image centre, x about 32 and y about 24, within 3.
        EXPECT_NEAR(o[50][4 * 50], 32, 3);
        EXPECT_NEAR(o[50][4 * 50 + 1], 24, 3);
        EXPECT_EQ(o[0][0] + o[0][1] + o[0][2], 0);  // a corner outside the image
    }
}

TEST_F(RendererTest, OrientReadsThroughSmallAndTiledImages) {
    for (int32_t w : {5, 2100}) {
        // One byte per pixel, so pullRows asks for w bytes per row.
        Rows rows(3, std::vector<uint8_t>(size_t(w)));
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x)
                rows[y][x] = uint8_t(x * 3 + y);
        // With the value 5, Orient reverses each row; with 4 it leaves rows as they are.
        Orient mirrored(new MemoryRows(RgbGrayModel(), w, rows), 5);
        const Rows out = imratest::pullRows(mirrored, size_t(w));
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(out[y], Rows::value_type(rows[y].rbegin(), rows[y].rend())) << w;
        // Every input row has been consumed.
        EXPECT_EQ(mirrored.getRemainingRows(), 0);
        Orient same(new MemoryRows(RgbGrayModel(), w, rows), 4);
        EXPECT_EQ(imratest::pullRows(same, size_t(w)), rows);
    }
}

}  // namespace
