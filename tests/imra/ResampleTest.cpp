// Resampling kernels, contribution lists, the sample rules and the
// horizontal and vertical resamplers over rows held in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imra/Resampler.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

// Lists the first count pairs in their stored order, so the comparisons below check order as well
// as values.
std::vector<std::pair<float, int32_t>> pairsOf(const Contribution& c) {
    std::vector<std::pair<float, int32_t>> out;
    for (int32_t k = 0; k < c.count; ++k)
        out.emplace_back(c.first[k].weight, c.first[k].index);
    return out;
}

// Builds M contributions for an N-to-M scale of M/N. Each contribution's pairs live in POOL, which
// is sized to window times M, so the list is only valid while POOL is neither freed nor resized.
std::vector<Contribution> contributions(const Resampler& kernel, int32_t n, int32_t m, std::vector<WeightPair>& pool) {
    std::vector<Contribution> list(static_cast<size_t>(m));
    // For example, a Bell kernel reducing 100 to 25 has a window of 13, so the pool holds 13 × 25
    // = 325 pairs.
    pool.resize(size_t(resampleWindow(n, m, kernel.getSupport())) * size_t(m));
    kernel.buildContributions(double(m) / n, n, m, list.data(), pool.data());
    return list;
}

TEST(ResamplerTest, KernelsAndWindows) {
    const MitchellResampler mitchell(0.0001);
    // The Mitchell weights at 0 and ±1 add up to 16/18 + 2/18 = 1, and the kernel is zero from 2
    // on.
    EXPECT_NEAR(mitchell.evaluate(0), 16.0 / 18, 1e-12);
    EXPECT_NEAR(mitchell.evaluate(1), 1.0 / 18, 1e-12);
    EXPECT_NEAR(mitchell.evaluate(-1), 1.0 / 18, 1e-12);
    EXPECT_EQ(mitchell.evaluate(2), 0.0);
    const Lanczos3Resampler lanczos(0.0001);
    EXPECT_EQ(lanczos.evaluate(0), 1.0);
    EXPECT_EQ(lanczos.evaluate(3), 0.0);
    EXPECT_NEAR(TriangleResampler(0).evaluate(0.25), 0.75, 1e-12);
    EXPECT_NEAR(CubicResampler(0).evaluate(0.5), 0.5, 1e-12);
    EXPECT_NEAR(BellResampler(0).evaluate(1.0), 0.125, 1e-12);
    EXPECT_NEAR(BSplineResampler(0).evaluate(0), 2.0 / 3, 1e-12);
    // The window is wide when reducing (13 samples for 100 to 25) and narrow when enlarging (3
    // samples for 100 to 200).
    EXPECT_EQ(resampleWindow(100, 25, BellResampler(0).getSupport()), 13);
    EXPECT_EQ(resampleWindow(100, 200, BellResampler(0).getSupport()), 3);
    for (int32_t kind = 1; kind <= 6; ++kind)
        EXPECT_NE(std::unique_ptr<Resampler>(createResampler(kind, 0.0001)), nullptr) << kind;
    // Kinds outside 1 to 6 give no kernel rather than a default one.
    EXPECT_EQ(createResampler(0, 0.0001), nullptr);
    EXPECT_EQ(createResampler(7, 0.0001), nullptr);
}

TEST(ResamplerTest, TriangleContributionsWithReflection) {
    const TriangleResampler triangle(0.0001);
    std::vector<WeightPair> pool;
    // At a scale of 2, output 0 takes input 0 whole and output 1 falls halfway between inputs 0
    // and 1.
    const auto up = contributions(triangle, 4, 8, pool);
    EXPECT_EQ(pairsOf(up[0]), (std::vector<std::pair<float, int32_t>>{{1.0f, 0}}));
    EXPECT_EQ(pairsOf(up[1]), (std::vector<std::pair<float, int32_t>>{{0.5f, 0}, {0.5f, 1}}));
    // The last sample repeats at the right edge.
    EXPECT_EQ(pairsOf(up[7]), (std::vector<std::pair<float, int32_t>>{{0.5f, 3}, {0.5f, 3}}));
    const auto down = contributions(triangle, 8, 4, pool);
    // Output 0 of an 8-to-4 reduction covers inputs −1, 0 and 1; the index −1 is reflected to
    // input 1, so input 1 appears twice with weight 0.25 each.
    EXPECT_EQ(pairsOf(down[0]), (std::vector<std::pair<float, int32_t>>{{0.25f, 1}, {0.5f, 0}, {0.25f, 1}}));
}

TEST(ResamplerTest, FloatNoDataAndSingleSamples) {
    const float values[3] = {0, 5, 0};
    const uint8_t* samples[3] = {reinterpret_cast<const uint8_t*>(&values[0]),
                                 reinterpret_cast<const uint8_t*>(&values[1]),
                                 reinterpret_cast<const uint8_t*>(&values[2])};
    ImraResample::Float32Samples noData;
    noData.hasNoData = true;
    noData.noData = 0;
    float out = -1;
    const WeightPair mostlyEmpty[3] = {{0.3f, 0}, {0.4f, 1}, {0.3f, 2}};
    // In this case 0.6 of the weight falls on no-data samples and only 0.4 on the 5, and the
    // expected result is the no-data value 0.
    ImraResample::combineSamples(noData, mostlyEmpty, 3, samples, reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(out, 0.0f);
    const WeightPair mostlyFull[3] = {{0.2f, 0}, {0.6f, 1}, {0.2f, 2}};
    // Here the valid sample has 0.6 of the weight, and the expected result is 5 itself, not the
    // weighted 0.6 × 5 = 3.
    ImraResample::combineSamples(noData, mostlyFull, 3, samples, reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(out, 5.0f);
    // Without no-data the sum is held between the samples; one sample
    // gives itself.
    const ImraResample::Float32Samples plain;
    const WeightPair one[1] = {{0.7f, 1}};
    ImraResample::combineSamples(plain, one, 1, samples, reinterpret_cast<uint8_t*>(&out));
    // A single weight of 0.7 still gives 5, not 3.5: the weight is not applied to a lone sample.
    EXPECT_EQ(out, 5.0f);
    const WeightPair all[1] = {{1.0f, 0}};
    ImraResample::combineSamples(noData, all, 1, samples, reinterpret_cast<uint8_t*>(&out));
    // A lone no-data sample passes through as no-data.
    EXPECT_EQ(out, 0.0f);
}

TEST(ResamplerTest, RgbaAlphaRules) {
    struct Case {
        uint8_t innerAlpha;
        uint8_t alpha;
    } const cases[] = {{255, 255}, {200, 0}};
    for (const Case& c : cases) {
        const uint8_t outer[4] = {9, 9, 9, 0};
        // The outer pixels are fully transparent and carry half the total weight, yet the inner
        // colour is expected undimmed at 40, 80, 120.
        const uint8_t inner[4] = {40, 80, 120, c.innerAlpha};
        const uint8_t* samples[3] = {outer, inner, outer};
        const WeightPair pairs[3] = {{0.25f, 0}, {0.5f, 1}, {0.25f, 2}};
        ImraResample::RgbaSamples transparent;
        transparent.transparent = true;
        uint8_t out[4];
        ImraResample::combineSamples(transparent, pairs, 3, samples, out);
        EXPECT_EQ(out[0], 40);
        EXPECT_EQ(out[1], 80);
        EXPECT_EQ(out[2], 120);
        // Opaque inner alpha 255 keeps alpha 255, while inner alpha 200 gives alpha 0.
        EXPECT_EQ(out[3], c.alpha) << int(c.innerAlpha);
    }
    // All clear: the first pixel, alpha 0; without the flag plain sums.
    const uint8_t a[4] = {1, 2, 3, 0}, b[4] = {7, 7, 7, 0};
    const uint8_t* clear[2] = {a, b};
    const WeightPair half[2] = {{0.5f, 0}, {0.5f, 1}};
    ImraResample::RgbaSamples transparent;
    transparent.transparent = true;
    uint8_t out[4];
    ImraResample::combineSamples(transparent, half, 2, clear, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
    ImraResample::combineSamples(ImraResample::RgbaSamples(), half, 2, clear, out);
    // Plain weighted sums with rounding: 0.5 × 1 + 0.5 × 7 = 4, and 0.5 × 2 + 0.5 × 7 = 4.5, which
    // becomes 5.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{4, 5, 5, 0}));
}

Rows constant(int32_t width, int32_t height, int bytes, uint8_t value) {
    // Each of HEIGHT rows holds WIDTH × BYTES copies of VALUE.
    return Rows(size_t(height), std::vector<uint8_t>(size_t(width) * bytes, value));
}

// Pulls every row of a resampler chain.
Rows pull(RowProviderInterface& p, int bytes) { return imratest::pullRows(p, size_t(p.getSize().width) * bytes); }

// Every kernel but Lanczos3 sums to 1 at these ratios; Lanczos3's weights
// add up to 0.994 to 0.999, a level lost in each of the two passes.
TEST(ResamplerTest, ConstantImagesStayConstantAtPowersOfTwo) {
    for (int32_t kind = 1; kind <= 6; ++kind) {
        // Lanczos3 may lose one level in each of its two passes, so it gets a tolerance of 2.
        const int tolerance = kind == kLanczos3Resample ? 2 : 1;
        for (int32_t to : {8, 16, 32, 128, 256, 512}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", 64 -> " << to);
            {
                // The horizontal pass is wrapped by the vertical one, so each row pulled from y
                // has already been resampled across.
                GrayYResampler y(new GrayXResampler(new MemoryRows(RgbGrayModel(), 64, constant(64, 64, 1, 100)), to,
                                                    kind),
                                 to, kind);
                for (const auto& row : pull(y, 1))
                    for (uint8_t v : row)
                        ASSERT_NEAR(v, 100, tolerance);
            }
            RgbYResampler rgb(new RgbXResampler(new MemoryRows(RgbModel(32), 64, constant(64, 64, 4, 100)), to, kind),
                              to, kind);
            for (const auto& row : pull(rgb, 4))
                for (uint8_t v : row)
                    ASSERT_NEAR(v, 100, tolerance);
        }
    }
    // A bright constant reduced by 1/8 with Lanczos3 (weights adding up to
    // 0.997) loses a level in each pass.
    GrayYResampler bright(
        new GrayXResampler(new MemoryRows(RgbGrayModel(), 64, constant(64, 64, 1, 200)), 8, kLanczos3Resample), 8,
        kLanczos3Resample);
    // Traced: 200 × 0.997 ≈ 199.4 gives 199 after the horizontal pass, then 199 × 0.997 ≈ 198.4
    // gives 198 after the vertical pass.
    for (const auto& row : pull(bright, 1))
        for (uint8_t v : row)
            EXPECT_EQ(v, 198);
}

// Weights are not normalised: at ratios that are not powers of two a
// constant ripples. Recorded here for the triangle from 4096 to 3000.
TEST(ResamplerTest, UnnormalisedWeightsRipple) {
    // A single 4096-sample row of value 128 is reduced to 3000 samples; only the horizontal pass
    // runs.
    GrayXResampler x(new MemoryRows(RgbGrayModel(), 4096, constant(4096, 1, 1, 128)), 3000, kTriangleResample);
    const Rows out = pull(x, 1);
    int worst = 0;
    for (uint8_t v : out[0])
        worst = std::max(worst, std::abs(int(v) - 128));
    // The largest deviation from 128 is expected to be more than 1 level but at most 32.
    EXPECT_GT(worst, 1);
    EXPECT_LE(worst, 32);
}

TEST(ResamplerTest, ResamplersKeepModelsAndSizes) {
    struct Case {
        const char* name;
        std::function<ImageFilter*()> make;
        int32_t width, height, kind, pixelType;
    };
    // Float32YResampler receives a pointer to this local; the lambda captures it by reference, and
    // the local outlives the loop that uses it.
    const float noData = -1;
    const Case cases[] = {
        {"bitonal", [] { return new BitonalXResampler(new MemoryRows(BitonalModel(), 16, 4), 8, 6); }, 8, 4,
         kGrayKind, kPixel8Bit},
        {"gray x", [] { return new GrayXResampler(new MemoryRows(RgbGrayModel(), 16, 4), 5, 1); }, 5, 4, kGrayKind,
         kPixel8Bit},
        {"16-bit x",
         [] { return new Data16XResampler(new MemoryRows(DataModel(kSampleUnsigned, kPixel16Bit, 12), 16, 4), 40, 3); },
         40, 4, kGenericKind, kPixel16Bit},
        {"float y",
         [&] {
             return new Float32YResampler(new MemoryRows(DataModel(kSampleFloat, kPixel32Bit, 32), 16, 4), 9, 5,
                                          &noData);
         },
         16, 9, kGenericKind, kPixel32Bit},
        {"palette to rgb y", [] { return new RgbYResampler(new MemoryRows(RgbPaletteModel(4), 3, 8), 2, 2); }, 3, 2,
         kRgbKind, kPixel32Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ImageFilter> f(c.make());
        EXPECT_EQ(f->getSize().width, c.width);
        EXPECT_EQ(f->getSize().height, c.height);
        EXPECT_EQ(f->getDataModel().getKind(), c.kind);
        EXPECT_EQ(f->getDataModel().getPixelType(), c.pixelType);
        EXPECT_EQ(f->getRemainingRows(), c.height);
        // Pulling with 1 byte per row only drains the rows; their contents are not checked here.
        pull(*f, 1);
        EXPECT_EQ(f->getRemainingRows(), 0);
    }
    // A bitonal background becomes gray.
    BitonalXResampler b(new MemoryRows(BitonalModel(), 16, 1), 8, 1);
    PixelValue white(kBitonalValue, 1);
    // A bitonal 1 (white) is expected to become gray 255, matching the gray model the bitonal
    // resampler outputs.
    b.convertPixelValue(white);
    EXPECT_EQ(white.type, kGrayValue);
    EXPECT_EQ(white.value, 255u);
}

TEST(ResamplerTest, SixteenBitsClampToBitsUsedAndBitonalSpreads) {
    // 12 bits used: a Lanczos overshoot past 4095 is held there.
    std::vector<uint8_t> edge;
    for (int x = 0; x < 16; ++x) {
        // The left half is 0 and the right half is 4095, the largest 12-bit value; each sample is
        // stored as two bytes, low byte first.
        const uint16_t v = x < 8 ? 0 : 4095;
        edge.push_back(uint8_t(v));
        edge.push_back(uint8_t(v >> 8));
    }
    Data16XResampler x(new MemoryRows(DataModel(kSampleUnsigned, kPixel16Bit, 12), 16, Rows{edge}), 37, 5);
    const Rows out = pull(x, 2);
    for (size_t i = 0; i < out[0].size(); i += 2)
        EXPECT_LE(out[0][i] | out[0][i + 1] << 8, 4095);
    // Bitonal bits count as 0 and 255.
    BitonalXResampler b(new MemoryRows(BitonalModel(), 8, Rows{{0xF0}}), 8, 1);
    // The expected output shows the most significant bit is the leftmost pixel: 0xF0 gives four
    // 255s followed by four 0s.
    EXPECT_EQ(pull(b, 1)[0], (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(ResamplerTest, VerticalResamplerSkipsRowsOfAHorizontalOne) {
    // A steep reduction: only rows near the sampled positions are resampled.
    struct Counting : MemoryRows {
        using MemoryRows::MemoryRows;
        // Counts every row request that reaches the memory rows, wherever it comes from in the
        // chain.
        int32_t getNextRow(DataBuffer& row) override {
            ++reads;
            return MemoryRows::getNextRow(row);
        }
        int reads = 0;
    };
    Rows rows;
    for (int y = 0; y < 64; ++y)
        rows.push_back(std::vector<uint8_t>(8, uint8_t(y * 4)));
    auto* source = new Counting(RgbGrayModel(), 8, rows);
    GrayYResampler y(new GrayXResampler(source, 8, kTriangleResample), 4, kTriangleResample);
    const Rows out = pull(y, 1);
    EXPECT_EQ(source->reads, 64);  // skipped rows are still read, never twice
    // Output row r is centred on input row 16 r (no half-pixel offset).
    EXPECT_NEAR(out[1][0], 16 * 4, 2);
    EXPECT_NEAR(out[2][0], 32 * 4, 2);
}

}  // namespace
