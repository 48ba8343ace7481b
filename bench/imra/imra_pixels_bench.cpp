// Pixel runs and model converters beside their peers on the same data in
// the same program: copyPixels8/32 and fillPixels8/32 beside glibc memcpy
// and memset (256 bytes to 64 KB, aligned and misaligned), copyRun writing
// 4096 rows of 16 KB once each beside memcpy, and RGB to gray, gray to RGB
// and palette to RGB over a 4096 x 4096 image beside libvips doing the same
// mapping at concurrency 1.
// Run: build-rel/bench/imra/imra_pixels_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imra/DataModel.h"
#include "imra/ImageFilter.h"
#include "imra/ModelConverters.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelType.h"
#include "imra/ProcessorInfo.h"
#include "bench/imra/ImageRows.h"

namespace {

using namespace Imra;

// 64-byte aligned bytes, filled with noise.
struct Block {
    uint8_t* bytes;
    // Rounds n up to a multiple of 64, as aligned_alloc requires a size that is a multiple of the
    // alignment, then adds 64 spare bytes. For example, n = 264 gives 320 + 64 = 384 bytes. The
    // loop fills n + 64 bytes, which always fits inside that. The fixed seed gives every run the
    // same noise.
    explicit Block(size_t n) : bytes(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64 + 64))) {
        std::mt19937 random(5);
        for (size_t i = 0; i < n + 64; ++i)
            bytes[i] = static_cast<uint8_t>(random());
    }
    // The block is freed with free because it came from aligned_alloc.
    ~Block() { std::free(bytes); }
};

// Sets the processor flags once per process, on the first benchmark to call it. The static local's
// initializer runs only once however many benchmarks call this.
void setUp() {
    static const bool once = [] {
        setupProcessorFlags();
        return true;
    }();
    (void)once;
}

// Arguments: bytes, misalignment (0 aligned; 1 destination + 3, source + 5).
void runArgs(benchmark::internal::Benchmark* b) {
    // Sizes 256, 1024, 4096, 16384 and 65536 bytes, each run once aligned and once misaligned, so
    // each benchmark registered with runArgs gets ten cases.
    for (int64_t bytes = 256; bytes <= 65536; bytes *= 4)
        for (int misaligned : {0, 1})
            b->Args({bytes, misaligned});
}

template <typename Copy>
void copyBench(benchmark::State& state, Copy copy) {
    setUp();
    const auto bytes = static_cast<size_t>(state.range(0));
    // A nonzero second argument puts the destination 3 bytes and the source 5 bytes past a 64-byte
    // boundary. The two pointers then differ in alignment as well as being off the boundary.
    const size_t shift = state.range(1) != 0 ? 3 : 0;
    // The 8 extra bytes let the +3 and +5 offsets stay inside each buffer for the full length.
    Block source(bytes + 8), destination(bytes + 8);
    for (auto _ : state) {
        copy(destination.bytes + shift, source.bytes + (shift ? 5 : 0), bytes);
        // These two calls keep the compiler from treating the written bytes as unused and dropping
        // the copy or fill.
        benchmark::DoNotOptimize(destination.bytes);
        benchmark::ClobberMemory();
    }
    // Throughput is counted in bytes of the run, so the pixel routines and memcpy or memset report
    // comparable figures for the same arguments.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_copyPixels8(benchmark::State& s) {
    // The byte length is passed as an int32_t count; the largest size, 65536, fits.
    copyBench(s, [](uint8_t* d, const uint8_t* src, size_t n) { copyPixels8(d, src, static_cast<int32_t>(n)); });
}
void BM_copyPixels32(benchmark::State& s) {
    // The byte length is divided by 4 to give a count of 32-bit pixels. Every size runArgs
    // produces is a multiple of 4, so no bytes are dropped.
    copyBench(s, [](uint8_t* d, const uint8_t* src, size_t n) { copyPixels32(d, src, static_cast<int32_t>(n / 4)); });
}
void BM_memcpy(benchmark::State& s) {
    copyBench(s, [](uint8_t* d, const uint8_t* src, size_t n) { std::memcpy(d, src, n); });
}
void BM_fillPixels8(benchmark::State& s) {
    // The fill benchmarks reuse copyBench and ignore its source pointer, so they get the same
    // sizes, offsets and byte counting as the copies.
    copyBench(s, [](uint8_t* d, const uint8_t*, size_t n) { fillPixels8(d, 0x5A, static_cast<int32_t>(n)); });
}
void BM_fillPixels32(benchmark::State& s) {
    copyBench(s,
              [](uint8_t* d, const uint8_t*, size_t n) { fillPixels32(d, 0x11223344, static_cast<int32_t>(n / 4)); });
}
void BM_memset(benchmark::State& s) {
    copyBench(s, [](uint8_t* d, const uint8_t*, size_t n) { std::memset(d, 0x5A, n); });
}

BENCHMARK(BM_copyPixels8)->Apply(runArgs);
BENCHMARK(BM_copyPixels32)->Apply(runArgs);
BENCHMARK(BM_memcpy)->Apply(runArgs);
BENCHMARK(BM_fillPixels8)->Apply(runArgs);
BENCHMARK(BM_fillPixels32)->Apply(runArgs);
BENCHMARK(BM_memset)->Apply(runArgs);

// 4096 rows of 16 KB, each written once into a 64 MB image.
constexpr size_t kRunRow = 16384;
// 16384 bytes times 4096 rows is 64 MB per pass, and each row of the image is written exactly once
// per iteration.
constexpr size_t kRunRows = 4096;

template <typename Copy>
void rowsBench(benchmark::State& state, Copy copy) {
    setUp();
    // One 16 KB source row is copied into every row of the image, so the source stays the same
    // across the pass while each destination row changes.
    Block row(kRunRow);
    Block image(kRunRow * kRunRows);
    for (auto _ : state) {
        for (size_t y = 0; y < kRunRows; ++y)
            copy(image.bytes + y * kRunRow, row.bytes, kRunRow);
        benchmark::ClobberMemory();
    }
    // Each iteration counts 16384 x 4096 = 67,108,864 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRunRow * kRunRows));
}

void BM_copyRunRows(benchmark::State& s) {
    rowsBench(s, [](uint8_t* d, const uint8_t* src, size_t n) { copyRun(d, src, static_cast<int32_t>(n)); });
}
void BM_memcpyRows(benchmark::State& s) {
    rowsBench(s, [](uint8_t* d, const uint8_t* src, size_t n) { std::memcpy(d, src, n); });
}
BENCHMARK(BM_copyRunRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_memcpyRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Converters over a 4096 x 4096 image held in memory.
constexpr int32_t kSide = 4096;

// Serves the rows of an image held in memory.
class ImageRows : public imrabench::ImageRows {
public:
    // Fixes both dimensions at kSide. The model, pixel pointer and row stride pass straight
    // through to the shared row server.
    ImageRows(const DataModel& model, const uint8_t* pixels, size_t rowBytes)
        : imrabench::ImageRows(model, pixels, rowBytes, kSide, kSide) {}
};

struct Images {
    // The 4-byte-per-pixel source for RGB to gray, 64 MB.
    Block rgba{size_t{kSide} * kSide * 4};
    // The one-byte plane, read as gray for gray to RGB and as palette indices for palette to RGB.
    Block gray{size_t{kSide} * kSide};
    // Sized for the widest output, 4 bytes per pixel, so every converter's rows fit.
    Block out{size_t{kSide} * kSide * 4};
    uint32_t palette[256];
    Images() {
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (i * 2654435761u & 0xFFFFFF);
    }
};

Images& images() {
    // Built on first use. Each converter benchmark calls images() while evaluating its arguments,
    // so the allocation and noise filling happen before any timed loop.
    static Images all;
    return all;
}

// Pulls every row of a converter made over the source and stores it in
// the output image.
template <typename Make>
void convertBench(benchmark::State& state, const DataModel& model, const uint8_t* pixels, size_t inBytes,
                  size_t outBytes, Make make) {
    setUp();
    Images& im = images();
    for (auto _ : state) {
        // A fresh source and converter are made in each iteration, so each pass starts at the top
        // row and the construction cost is timed with the conversion.
        std::unique_ptr<RowProviderInterface> converter(make(new ImageRows(model, pixels, inBytes)));
        DataBuffer row(rowBufferBytes(*converter));
        for (int32_t y = 0; y < kSide; ++y) {
            converter->getNextRow(row);
            // Copies only the output row width into the image: 4096 bytes for gray output, 16384
            // for RGB.
            std::memcpy(im.out.bytes + size_t(y) * outBytes, row.getData(), outBytes);
        }
        benchmark::ClobberMemory();
    }
    // Counts pixels, 4096 x 4096 = 16,777,216 per iteration, the same figure used by the libvips
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_imraRgbToGray(benchmark::State& s) {
    // Input rows are kSide * 4 bytes and output rows kSide bytes.
    convertBench(s, RgbModel(32), images().rgba.bytes, kSide * 4, kSide,
                 [](RowProviderInterface* in) { return new RgbToGray(in); });
}
void BM_imraGrayToRgb(benchmark::State& s) {
    convertBench(s, RgbGrayModel(), images().gray.bytes, kSide, kSide * 4,
                 [](RowProviderInterface* in) { return new ConvertGrayTo(in, kRgbKind); });
}
void BM_imraPaletteToRgb(benchmark::State& s) {
    // The gray plane serves as the indices into the 256-entry palette.
    convertBench(s, RgbPaletteModel(256, images().palette), images().gray.bytes, kSide, kSide * 4,
                 [](RowProviderInterface* in) { return new ConvertPaletteTo(in, kRgbKind); });
}

// libvips at concurrency 1, without its operation cache, writing the
// result to memory. Its work runs on a worker thread, so these figures
// are wall-clock times.
void vipsSetUp() {
    static const bool once = [] {
        // Without a working libvips no comparison can run, so the program stops.
        if (VIPS_INIT("imra_pixels_bench") != 0)
            std::abort();
        // One worker and no operation cache mean each iteration recomputes the whole image, as the
        // imra converters do.
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    (void)once;
}

template <typename Build>
void vipsBench(benchmark::State& state, Build build) {
    vipsSetUp();
    for (auto _ : state) {
        // build returns a new reference that this loop owns and releases after writing.
        VipsImage* result = build();
        if (result == nullptr)
            std::abort();
        size_t size = 0;
        // Writing to memory runs the whole pipeline. The buffer it returns is released with
        // g_free.
        void* memory = vips_image_write_to_memory(result, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(result);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// Wraps the kSide x kSide uchar pixels with BANDS bands per pixel.
VipsImage* fromMemory(const uint8_t* pixels, int bands) {
    return vips_image_new_from_memory(pixels, size_t{kSide} * kSide * bands, kSide, kSide, bands,
                                      VIPS_FORMAT_UCHAR);
}

void BM_vipsRgbToGray(benchmark::State& s) {
    vipsBench(s, [] {
        VipsImage* rgba = fromMemory(images().rgba.bytes, 4);
        VipsImage *rgb = nullptr, *weights = nullptr, *sum = nullptr, *gray = nullptr;
        // Takes bands 0 to 2, leaving out the fourth.
        vips_extract_band(rgba, &rgb, 0, "n", 3, nullptr);
        weights = vips_image_new_matrixv(3, 1, 0.299, 0.587, 0.114);
        // recomb forms each output pixel as the weighted sum of its three bands, using the 3 x 1
        // matrix.
        vips_recomb(rgb, &sum, weights, nullptr);
        // The weighted sum is not uchar, so it is cast back to one byte per pixel to match the
        // imra output.
        vips_cast(sum, &gray, VIPS_FORMAT_UCHAR, nullptr);
        // Only the final image is returned. The intermediates are released here, and the
        // operations hold their own references to their inputs.
        for (VipsImage* i : {rgba, rgb, weights, sum})
            g_object_unref(i);
        return gray;
    });
}

void BM_vipsGrayToRgb(benchmark::State& s) {
    vipsBench(s, [] {
        VipsImage* gray = fromMemory(images().gray.bytes, 1);
        // The same gray image is used for all three bands of the join.
        VipsImage* in[3] = {gray, gray, gray};
        VipsImage* rgb = nullptr;
        vips_bandjoin(in, &rgb, 3, nullptr);
        g_object_unref(gray);
        return rgb;
    });
}

void BM_vipsPaletteToRgb(benchmark::State& s) {
    vipsBench(s, [] {
        VipsImage* index = fromMemory(images().gray.bytes, 1);
        // The palette array becomes a 256 x 1 image of 4 uchar bands, with its bytes in their
        // order in memory.
        VipsImage* lut = vips_image_new_from_memory(images().palette, sizeof images().palette, 256, 1, 4,
                                                    VIPS_FORMAT_UCHAR);
        VipsImage* rgba = nullptr;
        // Each index pixel selects the LUT entry at that index, giving four bands per pixel.
        vips_maplut(index, &rgba, lut, nullptr);
        g_object_unref(index);
        g_object_unref(lut);
        return rgba;
    });
}

BENCHMARK(BM_imraRgbToGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsRgbToGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraGrayToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsGrayToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_imraPaletteToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vipsPaletteToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
