// Package writing speed: a package of N sections, each holding one 1 MB
// graphics stream, written at deflate level 9, beside plain zlib level 9 on
// the same bytes. Run: build-bench/bench/package/package_write --benchmark_min_time=1

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rvx/package/Section.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvxcore/RVXBufferInputStream.h"

namespace {

// Each section's stream is 1 MiB, 1,048,576 bytes, also the unit of the rates below.
constexpr size_t kResourceBytes = 1 << 20;

// Text that compresses roughly as a 2D vector stream does: opcodes with
// coordinates drawn from a small generator.
const std::vector<char>& StreamBytes()
{
    // Built once and shared, so both benchmarks compress identical bytes and building them is
    // untimed.
    static std::vector<char> bytes = [] {
        std::vector<char> b;
        b.reserve(kResourceBytes);
        // A fixed seed gives the same bytes every run.
        uint32_t state = 12345;
        while (b.size() < kResourceBytes) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is defined.
            state = state * 1103515245u + 12345u;
            char line[64];
            // Coordinates are slices of state: bits 20-31, 8-19, 4-13 and 0-10, so at most 4095,
            // 4095, 1023 and 2047.
            int n = std::snprintf(line, sizeof line, "(Polyline 2 %u,%u %u,%u)", state >> 20, (state >> 8) & 0xFFF,
                                  (state >> 4) & 0x3FF, state & 0x7FF);
            b.insert(b.end(), line, line + n);
        }
        // The last line is cut so the stream is exactly kResourceBytes.
        b.resize(kResourceBytes);
        return b;
    }();
    return bytes;
}

std::string TargetPath()
{
    // mkstemp creates the file and it is closed at once; only the name is kept for the writer.
    char pattern[] = "/tmp/vexlon-bench-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return pattern;
}

void BM_PackageWrite(benchmark::State& state)
{
    const std::vector<char>& bytes = StreamBytes();
    const int sections = static_cast<int>(state.range(0));
    std::string path = TargetPath();
    for (auto _ : state) {
        // A new writer each iteration, so building the package and writing it at level 9 are both
        // timed.
        RVXToolkit::RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), RVXCore::RVXString());
        for (int i = 0; i < sections; ++i) {
            // Sections and resources are made with new each iteration and handed over; none is
            // deleted here.
            auto* sheet = new RVXToolkit::RVXESheetSection(u"Sheet", u"", 0, nullptr, 0xFFFFFF, nullptr);
            auto* graphic = new RVXToolkit::RVXGraphicResource(u"", u"2d streaming graphics", u"application/x-y2d", u"",
                                                               u"", u"", u"");
            graphic->attachInputStream(new RVXCore::RVXBufferInputStream(bytes.data(), bytes.size()), 0);
            sheet->addResource(graphic, true, true, true);
            writer.addSection(sheet);
        }
        writer.write(u"", u"", u"", u"", u"", 9);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * sections * int64_t(kResourceBytes));
}

void BM_ZlibLevel9(benchmark::State& state)
{
    const std::vector<char>& bytes = StreamBytes();
    const int sections = static_cast<int>(state.range(0));
    // One 16 KiB window reused; output is discarded, so only compression is timed.
    std::vector<unsigned char> out(16384);
    for (auto _ : state) {
        for (int i = 0; i < sections; ++i) {
            z_stream z{};
            // windowBits -15 makes raw deflate, with no zlib header or checksum.
            deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = static_cast<uInt>(bytes.size());
            int rc;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&z, Z_FINISH);
                benchmark::DoNotOptimize(out.data());
            } while (rc == Z_OK);
            deflateEnd(&z);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sections * int64_t(kResourceBytes));
}

}  // namespace

// Arg(200) gives 200 sections, 200 MiB of input an iteration.
BENCHMARK(BM_PackageWrite)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibLevel9)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
