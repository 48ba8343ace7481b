// Group 4 decoding and encoding of A4 pages at 300 and 600 dpi (a text-like
// page and a checkerboard of 8-pixel squares) beside libtiff's own Group 4
// coder on the same pages in the same program: TIFFReadEncodedStrip and
// TIFFWriteEncodedStrip on a one-strip TIFF held in memory.
// Run: build-rel/bench/imra/imra_fax_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imra/codecs/CCITTCoder.h"
#include "tests/imra/codecs/BitonalPageMaker.h"

namespace {

using bitonal::Page;

// Arguments: dots per inch, page (0 text-like, 1 checkerboard).
const Page& pageFor(int64_t dpi, int64_t kind) {
    // Caches the four pages for the process, each built on its first request; slot = (600 dpi ? 2
    // : 0) + kind, so 600 dpi checkerboard is slot 3, and kind must be 0 or 1.
    static std::vector<std::unique_ptr<Page>> pages(4);
    const size_t slot = (dpi == 600 ? 2 : 0) + static_cast<size_t>(kind);
    if (!pages[slot]) {
        // A4 at 300 dpi is 2480 x 3508 pixels; 600 dpi doubles both.
        const int32_t width = dpi == 600 ? 4960 : 2480;
        const int32_t height = dpi == 600 ? 7016 : 3508;
        pages[slot] = std::make_unique<Page>(kind == 0 ? bitonal::textLike(width, height, 17)
                                                       : bitonal::checkerboard(width, height, 8));
    }
    return *pages[slot];
}

// Registers the pairs (300, 0), (300, 1), (600, 0), (600, 1), reported in milliseconds.
void pageArgs(benchmark::internal::Benchmark* b) {
    for (const int64_t dpi : {300, 600})
        for (const int64_t kind : {0, 1})
            b->Args({dpi, kind});
    b->Unit(benchmark::kMillisecond);
}

// A TIFF file in memory, for libtiff's client I/O.
struct MemoryFile {
    // The cursor is shared by read, write and seek, as on a real file.
    std::vector<uint8_t> bytes;
    toff_t position = 0;

    // Copies at most what lies after the cursor; at or past the end it returns 0.
    static tsize_t read(thandle_t handle, tdata_t data, tsize_t size) {
        auto* file = static_cast<MemoryFile*>(handle);
        const toff_t available = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
        const tsize_t count = std::min<tsize_t>(size, static_cast<tsize_t>(available));
        std::memcpy(data, file->bytes.data() + file->position, static_cast<size_t>(count));
        file->position += static_cast<toff_t>(count);
        return count;
    }
    // Grows the vector to cover the write, so a seek past the end followed by a write leaves zero
    // bytes in the gap.
    static tsize_t write(thandle_t handle, tdata_t data, tsize_t size) {
        auto* file = static_cast<MemoryFile*>(handle);
        if (file->position + static_cast<toff_t>(size) > file->bytes.size())
            file->bytes.resize(file->position + static_cast<size_t>(size));
        std::memcpy(file->bytes.data() + file->position, data, static_cast<size_t>(size));
        file->position += static_cast<toff_t>(size);
        return size;
    }
    // SEEK_SET counts from 0, SEEK_CUR from the cursor, anything else from the end; the cursor may
    // land past the end.
    static toff_t seek(thandle_t handle, toff_t offset, int whence) {
        auto* file = static_cast<MemoryFile*>(handle);
        const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->bytes.size();
        file->position = base + offset;
        return file->position;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
    // Returning 0 tells libtiff the file is not mapped, so it reads through read.
    static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void unmap(thandle_t, tdata_t, toff_t) {}

    // Resets the cursor so each open starts at the beginning; the handle is this object, so it
    // must outlive the TIFF.
    TIFF* open(const char* mode) {
        position = 0;
        return TIFFClientOpen("page", mode, this, read, write, seek, close, size, map, unmap);
    }
};

// Writes PAGE as one Group 4 strip into FILE.
bool writeLibtiff(MemoryFile& file, const Page& page) {
    // clear keeps the capacity, so BM_EncodeLibtiff's reserve survives, and afterwards bytes holds
    // only this one file.
    file.bytes.clear();
    TIFF* tiff = file.open("w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // One strip of the page's full height, so the whole page is strip 0.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
    const bool written = TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(page.bits.data()),
                                               static_cast<tmsize_t>(page.bits.size())) >= 0;
    TIFFClose(tiff);
    return written;
}

std::vector<uint8_t> encodeOurs(const Page& page) {
    std::unique_ptr<Imra::CCITTEncoder> encoder(Imra::createCCITTEncoder());
    encoder->setup(Imra::kCCITTGroup4, 1, 0, page.width);
    // Output room of six times the packed page plus 64 bytes; produced receives the bytes actually
    // written.
    std::vector<uint8_t> out(page.bits.size() * 6 + 64);
    int32_t produced = 0;
    encoder->encodeBlock(page.bits.data(), static_cast<int32_t>(page.bits.size()), out.data(),
                         static_cast<int32_t>(out.size()), produced);
    out.resize(static_cast<size_t>(produced));
    return out;
}

void setCounters(benchmark::State& state, const Page& page, size_t coded) {
    // Throughput counts the raw packed page per iteration, so both coders are compared on the same
    // input size whatever their coded sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
    state.counters["coded KB"] = static_cast<double>(coded) / 1024.0;
}

void BM_DecodeOurs(benchmark::State& state) {
    const Page& page = pageFor(state.range(0), state.range(1));
    // Encoded once before the loop, so only decoding is timed.
    const std::vector<uint8_t> coded = encodeOurs(page);
    std::unique_ptr<Imra::CCITTDecoder> decoder(Imra::createCCITTDecoder());
    decoder->setup(Imra::kCCITTGroup4, 1, page.width);
    std::vector<uint8_t> rows(page.bits.size());
    for (auto _ : state) {
        decoder->decodeBlock(coded.data(), static_cast<int32_t>(coded.size()), rows.data(),
                             static_cast<int32_t>(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
    // Checked once after the loop; a mismatch reports the run as an error.
    if (rows != page.bits)
        state.SkipWithError("decoded page differs");
    setCounters(state, page, coded.size());
}

void BM_DecodeLibtiff(benchmark::State& state) {
    const Page& page = pageFor(state.range(0), state.range(1));
    MemoryFile file;
    if (!writeLibtiff(file, page)) {
        state.SkipWithError("libtiff could not write the page");
        return;
    }
    // Opened once; every iteration decodes strip 0 again through the same handle.
    TIFF* tiff = file.open("r");
    std::vector<uint8_t> rows(page.bits.size());
    for (auto _ : state) {
        TIFFReadEncodedStrip(tiff, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
    TIFFClose(tiff);
    if (rows != page.bits)
        state.SkipWithError("decoded page differs");
    // This is the whole TIFF, header and directory included, not the strip alone.
    setCounters(state, page, file.bytes.size());
}

void BM_EncodeOurs(benchmark::State& state) {
    const Page& page = pageFor(state.range(0), state.range(1));
    std::unique_ptr<Imra::CCITTEncoder> encoder(Imra::createCCITTEncoder());
    encoder->setup(Imra::kCCITTGroup4, 1, 0, page.width);
    std::vector<uint8_t> out(page.bits.size() * 6 + 64);
    int32_t produced = 0;
    for (auto _ : state) {
        encoder->encodeBlock(page.bits.data(), static_cast<int32_t>(page.bits.size()), out.data(),
                             static_cast<int32_t>(out.size()), produced);
        benchmark::DoNotOptimize(out.data());
    }
    // produced holds the size from the last iteration.
    setCounters(state, page, static_cast<size_t>(produced));
}

void BM_EncodeLibtiff(benchmark::State& state) {
    const Page& page = pageFor(state.range(0), state.range(1));
    MemoryFile file;
    // With clear keeping capacity, writes after the first do not reallocate.
    file.bytes.reserve(page.bits.size() * 6 + 4096);
    for (auto _ : state) {
        if (!writeLibtiff(file, page)) {
            state.SkipWithError("libtiff could not write the page");
            break;
        }
        benchmark::DoNotOptimize(file.bytes.data());
    }
    setCounters(state, page, file.bytes.size());
}

BENCHMARK(BM_DecodeOurs)->Apply(pageArgs);
BENCHMARK(BM_DecodeLibtiff)->Apply(pageArgs);
BENCHMARK(BM_EncodeOurs)->Apply(pageArgs);
BENCHMARK(BM_EncodeLibtiff)->Apply(pageArgs);

}  // namespace
