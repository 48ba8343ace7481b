// Three-shear rotation by 30 degrees of a 4096 x 4096 gray and RGBA image
// beside libvips' vips_similarity (bilinear, concurrency 1) on the same
// pixels in the same program, and beside pnmrotate on the same pictures
// written as PGM and PPM (a process each, read from and written to /tmp);
// the nearest-neighbour placement and the placement renderer taking the
// RGBA picture to 1024 x 1024 turned by 30 degrees, beside vips_similarity
// with the nearest interpolator doing the same.
// Run: build-rel/bench/imra/imra_rotate_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/imra/ImageRows.h"
#include "imra/DataModel.h"
#include "imra/ProcessorInfo.h"
#include "imra/Image.h"
#include "imra/IMRASession.h"
#include "imra/Matrix3.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/Rotate.h"
#include "fuzz/imra/FuzzSession.h"

namespace {

using namespace Imra;

constexpr int32_t kSide = 4096;
// Degrees. The imra benchmarks convert this to radians, while libvips takes it as is.
constexpr double kDegrees = 30.0;

// Smooth waves with a little noise, as photographs are.
struct Pictures {
    std::vector<uint8_t> gray;
    std::vector<uint8_t> rgba;
    Pictures() : gray(size_t{kSide} * kSide), rgba(size_t{kSide} * kSide * 4) {
        // The fixed seed makes the noise the same in every run.
        std::mt19937 random(11);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const double v = 127 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0);
                const size_t i = size_t(y) * kSide + x;
                gray[i] = uint8_t(v + random() % 16);
                for (int c = 0; c < 3; ++c)
                    rgba[4 * i + c] = uint8_t(v + 20 * c + random() % 16);
                rgba[4 * i + 3] = 255;
            }
    }
};

Pictures& pictures() {
    static Pictures all;
    return all;
}

// Runs once per process: processor flags, libvips with one worker and no cache, and both pictures.
void setUp() {
    static const bool once = [] {
        setupProcessorFlags();
        if (VIPS_INIT("imra_rotate_bench") != 0)
            std::abort();
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        pictures();  // made before any timing
        return true;
    }();
    (void)once;
}

void rotateBench(benchmark::State& state, bool rgba) {
    setUp();
    const Pictures& p = pictures();
    // Rotate takes its angle in radians, here about 0.5236.
    const double angle = kDegrees * M_PI / 180;
    for (auto _ : state) {
        // A new source over the shared pixels is made in each iteration, so every pass reads from
        // the first row.
        RowProviderInterface* input = rgba ? new imrabench::ImageRows(RgbModel(32), p.rgba.data(), size_t{kSide} * 4, kSide, kSide)
                                : new imrabench::ImageRows(RgbGrayModel(), p.gray.data(), kSide, kSide, kSide);
        // The background is pixel value 0 of the gray or RGBA kind, and the last argument is true
        // only for the RGBA picture.
        Rotate turn(input, &angle, PixelValue(rgba ? kRgbaValue : kGrayValue, 0), rgba);
        DataBuffer row(rowBufferBytes(turn));
        // Pulls as many rows as the rotator reports for its output height.
        for (int32_t y = turn.getSize().height; y > 0; --y)
            turn.getNextRow(row);
        benchmark::DoNotOptimize(row.getData());
    }
    // Counts input pixels, 16,777,216 per iteration, for every benchmark in this file.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void vipsBench(benchmark::State& state, int bands, const char* interpolator) {
    setUp();
    const Pictures& p = pictures();
    const uint8_t* pixels = bands == 1 ? p.gray.data() : p.rgba.data();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels, size_t{kSide} * kSide * bands, kSide, kSide, bands,
                                                   VIPS_FORMAT_UCHAR);
        // The interpolator is looked up by name and released in the same iteration.
        VipsInterpolate* interpolate = vips_interpolate_new(interpolator);
        VipsImage* out = nullptr;
        // Passes the angle in degrees; any failure stops the program.
        if (vips_similarity(in, &out, "angle", kDegrees, "interpolate", interpolate, nullptr) != 0)
            std::abort();
        size_t size = 0;
        void* memory = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(out);
        g_object_unref(interpolate);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// pnmrotate as a process on the same picture stored as PGM or PPM.
void pnmrotateBench(benchmark::State& state, bool colour) {
    const Pictures& p = pictures();
    // The file extension follows the format: ppm for colour, pgm for gray.
    const std::string in = std::string("/tmp/imra_rotate_bench.") + (colour ? "ppm" : "pgm");
    const std::string out = in + ".out";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        // P6 is binary RGB and P5 binary gray, each with a maximum value of 255.
        std::fprintf(f, "%s\n%d %d\n255\n", colour ? "P6" : "P5", kSide, kSide);
        if (colour) {
            // Colour drops the fourth byte of each pixel, while the contiguous gray plane goes out
            // in one write.
            for (size_t i = 0; i < size_t{kSide} * kSide; ++i)
                std::fwrite(&p.rgba[4 * i], 1, 3, f);
        } else {
            std::fwrite(p.gray.data(), 1, p.gray.size(), f);
        }
        std::fclose(f);
    }
    // The arguments after -- are not read as options, so the leading minus of the angle reaches
    // pnmrotate as part of a number.
    const std::string command = "pnmrotate -background=black -- -30 " + in + " > " + out;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("pnmrotate failed");
    // Both the input and the output files are removed after timing.
    std::remove(in.c_str());
    std::remove(out.c_str());
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void placementSetUp() {
    setUp();
    // Ensures a session exists, then sets its memory budget to 1 << 20, which is 1,048,576 bytes.
    imrafuzz::ensureSession("imra-rotate-bench");
    Imra::IMRASession::getSession()->setMemoryBudget(1 << 20);
}

RowProviderInterface* rgbaRows() {
    // Each call returns a new source over the same RGBA pixels with a stride of kSide * 4.
    return new imrabench::ImageRows(RgbModel(32), pictures().rgba.data(), size_t{kSide} * 4, kSide, kSide);
}

void drain(RowProviderInterface& p) {
    DataBuffer row(rowBufferBytes(p));
    for (int32_t y = p.getSize().height; y > 0; --y)
        p.getNextRow(row);
    benchmark::DoNotOptimize(row.getData());
}

// The picture scaled to a quarter and turned by 30 degrees about its
// centre, as a placement matrix.
Matrix3 quarterTurned() {
    Matrix3 scale, turn, placement;
    // m[0] and m[4] lie on the diagonal of the 3 x 3 array. Setting them to 0.25 scales x and y by
    // a quarter, taking 4096 to 1024.
    scale.m[0] = scale.m[4] = 0.25;
    // The turn is about (512, 512), the centre of the 1024 x 1024 result.
    turn.setRotationAbout(kDegrees * M_PI / 180, Position2d(512.0, 512.0));
    placement.setProduct(turn, scale);
    return placement;
}

void BM_imraNearestPlacementRgba(benchmark::State& state) {
    placementSetUp();
    for (auto _ : state) {
        // The rotator and its source are made in each iteration, so their construction is timed.
        NearestNeighborRotate nn(rgbaRows(), quarterTurned(), PixelValue(kRgbaValue, 0));
        drain(nn);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_imraRendererRgba(benchmark::State& state) {
    placementSetUp();
    // The image is pasted once, outside the timed loop, so only rendering is measured.
    Image image(rgbaRows(), 5);
    const double a = kDegrees * M_PI / 180;
    // u and v are the edges of a 1024-pixel square turned by 30 degrees: u is about (886.8, 512)
    // and v about (-512, 886.8).
    const Vector2d u(1024 * std::cos(a), 1024 * std::sin(a)), v(-1024 * std::sin(a), 1024 * std::cos(a));
    for (auto _ : state) {
        PlacedImageRenderer renderer(&image, Size(1024, 1024));
        // The origin is the centre minus half of u and half of v, so the square is centred at
        // (512, 512). Half of u plus half of v is about (187.4, 699.4), which puts the origin near
        // (324.6, -187.4).
        renderer.setPlacement(Position2d(512.0, 512.0) + -(u * 0.5 + v * 0.5), u, v);
        std::unique_ptr<RowProviderInterface> rows(renderer.createRowProvider(6, true, false));
        drain(*rows);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_vipsSimilarityQuarterNearestRgba(benchmark::State& state) {
    setUp();
    const Pictures& p = pictures();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(p.rgba.data(), size_t{kSide} * kSide * 4, kSide, kSide, 4,
                                                   VIPS_FORMAT_UCHAR);
        VipsInterpolate* interpolate = vips_interpolate_new("nearest");
        VipsImage* out = nullptr;
        // A scale of 0.25 and the same 30 degree angle, matching the imra placement at a quarter
        // size.
        if (vips_similarity(in, &out, "angle", kDegrees, "scale", 0.25, "interpolate", interpolate, nullptr) != 0)
            std::abort();
        size_t size = 0;
        void* memory = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(out);
        g_object_unref(interpolate);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_imraRotateGray(benchmark::State& s) { rotateBench(s, false); }
void BM_imraRotateRgba(benchmark::State& s) { rotateBench(s, true); }
void BM_vipsSimilarityGray(benchmark::State& s) { vipsBench(s, 1, "bilinear"); }
void BM_vipsSimilarityRgba(benchmark::State& s) { vipsBench(s, 4, "bilinear"); }
void BM_vipsSimilarityNearestGray(benchmark::State& s) { vipsBench(s, 1, "nearest"); }
void BM_vipsSimilarityNearestRgba(benchmark::State& s) { vipsBench(s, 4, "nearest"); }
void BM_pnmrotateGray(benchmark::State& s) { pnmrotateBench(s, false); }
void BM_pnmrotateRgb(benchmark::State& s) { pnmrotateBench(s, true); }

BENCHMARK(BM_imraRotateGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsSimilarityGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraRotateRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsSimilarityRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsSimilarityNearestGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsSimilarityNearestRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraNearestPlacementRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraRendererRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsSimilarityQuarterNearestRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two iterations each, since every run launches a process and writes a file.
BENCHMARK(BM_pnmrotateGray)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_pnmrotateRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

