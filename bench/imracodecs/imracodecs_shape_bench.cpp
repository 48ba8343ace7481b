// Frames of one pixel count (2^28) in three shapes, 65535 x 4096, 4096 x
// 65535 and 16384 x 16384, read whole through the imaging session as the
// texture conversion reads them: pulled into an image's tiles, then every
// row read back. Each frame comes twice: as an 8-bit FLIC whose one frame
// is a black chunk, and as a 32-bit run-length Targa of one colour, so the
// codecs' own share of the time is small and the session's shows. Time, and
// the peak resident memory of one read in a fresh process (PeakMemory.h).
//
// Run: build-rel/bench/imracodecs/imracodecs_shape_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dxf/PeakMemory.h"
#include "bench/imracodecs/SessionRead.h"

namespace {

struct Shape {
    int32_t width, height;
    const char* name;
};

constexpr Shape kShapes[] = {{65535, 4096, "wide"}, {4096, 65535, "tall"}, {16384, 16384, "square"}};

std::string scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/shape-bench-XXXXXX");
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        return pattern;
    }();
    return folder;
}

void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        abort();
}

// A FLC header, one frame chunk, and in it one black chunk.
std::vector<uint8_t> flic(const Shape& shape) {
    std::vector<uint8_t> out(128 + 16 + 6, 0);
    put32(out, 0, uint32_t(out.size()));
    put16(out, 4, 0xAF12);
    put16(out, 6, 1);
    put16(out, 8, uint32_t(shape.width));
    put16(out, 10, uint32_t(shape.height));
    put16(out, 12, 8);
    put32(out, 128, 16 + 6);
    put16(out, 132, 0xF1FA);
    put16(out, 134, 1);
    put32(out, 144, 6);
    put16(out, 148, 13);
    return out;
}

// A run-length true-colour Targa of 32 bits a pixel, top-down, every row
// in runs of 128 pixels of one colour.
std::vector<uint8_t> targa(const Shape& shape) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 10;
    put16(out, 12, uint32_t(shape.width));
    put16(out, 14, uint32_t(shape.height));
    out[16] = 32;
    out[17] = 0x28;  // top-down, 8 alpha bits
    const uint8_t run[] = {0xFF, 0x40, 0x80, 0xC0, 0xFF};
    std::vector<uint8_t> row;
    for (int32_t left = shape.width; left > 0; left -= 128) {
        row.insert(row.end(), run, run + sizeof run);
        row[row.size() - sizeof run] = uint8_t(0x80 | (std::min(left, 128) - 1));
    }
    for (int32_t y = 0; y < shape.height; ++y)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

std::string frameFile(const Shape& shape, bool trueColour) {
    const std::string path =
        scratchFolder() + "/" + shape.name + (trueColour ? ".tga" : ".flc");
    if (access(path.c_str(), R_OK) != 0)
        writeFile(path, trueColour ? targa(shape) : flic(shape));
    return path;
}

long sessionRead(const std::string& path) {
    return benchsession::readThroughSession(path, scratchFolder() + "/paging");
}

peak::Register sessionJob("session", sessionRead);

// Arguments: the shape, and 1 for the 32-bit Targa (0 for the FLIC).
void BM_SessionReadsShape(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const bool trueColour = state.range(1) != 0;
    const std::string path = frameFile(shape, trueColour);
    for (auto _ : state) {
        if (sessionRead(path) < 0) {
            state.SkipWithError("the frame was not read whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{shape.width} * shape.height);
    state.SetLabel(std::string(shape.name) + (trueColour ? " 32-bit Targa" : " 8-bit FLIC"));
    state.counters["peak_MB"] = peak::megabytes("session", path);
}

BENCHMARK(BM_SessionReadsShape)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    const int answer = peak::main(argc, argv);
    const std::string folder = scratchFolder();
    for (const Shape& shape : kShapes)
        for (const char* suffix : {".flc", ".tga"})
            unlink((folder + "/" + shape.name + suffix).c_str());
    unlink((folder + "/paging").c_str());
    rmdir(folder.c_str());
    return answer;
}
