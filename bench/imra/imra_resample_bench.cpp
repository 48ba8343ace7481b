// Mitchell resampling (horizontal then vertical resampler) beside libvips
// at concurrency 1 on the same pixels in the same program: RGBA and gray
// 4096 x 4096 to 512 x 512 beside vips_reduce (same kernel and factor) and
// vips_resize, RGBA to 3000 x 3000 beside vips_resize; nearest-neighbour
// Scale beside vips_resize with the nearest kernel; pamscale on the same
// picture as a process.
// Run: build-rel/bench/imra/imra_resample_bench --benchmark_min_time=1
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
#include "imra/Resampler.h"
#include "imra/Scale.h"

namespace {

using namespace Imra;

constexpr int32_t kSide = 4096;

struct Pictures {
    std::vector<uint8_t> gray;
    std::vector<uint8_t> rgba;
    // Both pictures are built from the same wave at each pixel, with fresh noise from the
    // generator for each value drawn.
    Pictures() : gray(size_t{kSide} * kSide), rgba(size_t{kSide} * kSide * 4) {
        std::mt19937 random(11);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                // A smooth product of sine and cosine around 127, giving broad gradients rather
                // than pure noise.
                const double v = 127 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0);
                const size_t i = size_t(y) * kSide + x;
                // The noise adds 0 to 15 to the wave.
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

// Runs once per process and sets up the processor flags, libvips and the pictures together.
void setUp() {
    static const bool once = [] {
        setupProcessorFlags();
        if (VIPS_INIT("imra_resample_bench") != 0)
            std::abort();
        // One worker and no cache, so each libvips iteration recomputes its result.
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        pictures();  // made before any timing
        return true;
    }();
    (void)once;
}

// Returns a newly allocated row source over the shared picture. The RGBA rows have a stride of
// kSide * 4 bytes and the gray rows kSide bytes.
RowProviderInterface* source(bool rgba) {
    const Pictures& p = pictures();
    if (rgba)
        return new imrabench::ImageRows(RgbModel(24), p.rgba.data(), size_t{kSide} * 4, kSide, kSide);
    return new imrabench::ImageRows(RgbGrayModel(), p.gray.data(), kSide, kSide, kSide);
}

// Pulls as many rows as the provider's reported height, that is, the output height of the chain.
void drain(RowProviderInterface& p) {
    DataBuffer row(rowBufferBytes(p));
    for (int32_t y = p.getSize().height; y > 0; --y)
        p.getNextRow(row);
    // Keeps the last row from being treated as unused.
    benchmark::DoNotOptimize(row.getData());
}

// The horizontal resampler narrows each row to SIDE pixels, and the vertical resampler wrapped
// around it then reduces the row count to SIDE. Both use the Mitchell kernel.
void resampleBench(benchmark::State& state, bool rgba, int32_t side) {
    setUp();
    for (auto _ : state) {
        std::unique_ptr<ImageFilter> chain;
        if (rgba)
            chain.reset(new RgbYResampler(new RgbXResampler(source(true), side, kMitchellResample), side,
                                          kMitchellResample));
        else
            chain.reset(new GrayYResampler(new GrayXResampler(source(false), side, kMitchellResample), side,
                                           kMitchellResample));
        // The chain is rebuilt in each iteration, so its construction is timed along with the
        // rows.
        drain(*chain);
    }
    // Counts input pixels, so the 512 and 3000 cases are measured against the same 16,777,216
    // pixels.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void scaleBench(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        // Nearest-neighbour scaling of the RGBA picture straight to 512 x 512.
        Scale scale(source(true), Size(512, 512));
        drain(scale);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// OPERATION makes the output of the image over the picture.
template <typename Operation>
void vipsBench(benchmark::State& state, int bands, Operation operation) {
    setUp();
    const Pictures& p = pictures();
    // One band selects the gray picture; any other count selects RGBA.
    const uint8_t* pixels = bands == 1 ? p.gray.data() : p.rgba.data();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels, size_t{kSide} * kSide * bands, kSide, kSide, bands,
                                                   VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        // Any failure of the libvips operation stops the program rather than timing a partial
        // result.
        if (operation(in, &out) != 0)
            std::abort();
        size_t size = 0;
        // Writing to memory forces libvips to compute every output pixel.
        void* memory = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(out);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

int reduce(VipsImage* in, VipsImage** out) {
    // Shrink factors of 8 on each axis, 4096 / 512, with the same Mitchell kernel as the imra
    // chain.
    return vips_reduce(in, out, 8.0, 8.0, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
}
int resizeEighth(VipsImage* in, VipsImage** out) {
    // A scale of 0.125 takes 4096 to 512.
    return vips_resize(in, out, 0.125, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
}
int resizeTo3000(VipsImage* in, VipsImage** out) {
    // 3000 / 4096 is about 0.732.
    return vips_resize(in, out, 3000.0 / kSide, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
}
int resizeNearest(VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, 0.125, "kernel", VIPS_KERNEL_NEAREST, nullptr);
}

void pamscaleBench(benchmark::State& state) {
    const Pictures& p = pictures();
    // The PPM file is written once, outside the timed loop.
    const std::string in = "/tmp/imra_resample_bench.ppm";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        // The P6 header declares binary RGB with a maximum value of 255.
        std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
        for (size_t i = 0; i < size_t{kSide} * kSide; ++i)
            std::fwrite(&p.rgba[4 * i], 1, 3, f);
        std::fclose(f);
    }
    // The output is discarded, so the time covers process start-up, reading the file and scaling.
    const std::string command = "pamscale -filter=mitchell -xsize 512 -ysize 512 " + in + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("pamscale failed");
    std::remove(in.c_str());
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_imraMitchellRgbaTo512(benchmark::State& s) { resampleBench(s, true, 512); }
void BM_vipsReduceRgbaTo512(benchmark::State& s) { vipsBench(s, 4, reduce); }
void BM_vipsResizeRgbaTo512(benchmark::State& s) { vipsBench(s, 4, resizeEighth); }
void BM_imraMitchellRgbaTo3000(benchmark::State& s) { resampleBench(s, true, 3000); }
void BM_vipsResizeRgbaTo3000(benchmark::State& s) { vipsBench(s, 4, resizeTo3000); }
void BM_imraMitchellGrayTo512(benchmark::State& s) { resampleBench(s, false, 512); }
void BM_vipsReduceGrayTo512(benchmark::State& s) { vipsBench(s, 1, reduce); }
void BM_imraScaleRgbaTo512(benchmark::State& s) { scaleBench(s); }
void BM_vipsResizeNearestRgbaTo512(benchmark::State& s) { vipsBench(s, 4, resizeNearest); }
void BM_pamscaleMitchellRgbTo512(benchmark::State& s) { pamscaleBench(s); }

BENCHMARK(BM_imraMitchellRgbaTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsReduceRgbaTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsResizeRgbaTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraMitchellRgbaTo3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsResizeRgbaTo3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraMitchellGrayTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsReduceGrayTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraScaleRgbaTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsResizeNearestRgbaTo512)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration, since each run launches a process.
BENCHMARK(BM_pamscaleMitchellRgbTo512)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
