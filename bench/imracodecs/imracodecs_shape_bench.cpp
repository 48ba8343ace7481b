// Frames of one pixel count (2^28) in three shapes, 65535 x 4096, 4096 x
// 65535 and 16384 x 16384, read whole through the imaging session as the
// texture conversion reads them: pulled into an image's tiles, then every
// row read back. Each frame comes twice: as an 8-bit FLIC whose one frame
// is a black chunk, and as a 32-bit run-length Targa of one colour, so the
// codecs' own share of the time is small and the session's shows. Time, and
// the peak resident memory of one read in a fresh process (PeakMemory.h).
//
// The small files that declare 2^28 pixels: the FLIC above (150 bytes, 65535
// x 4096) and the 628-byte PICT of 16384 x 16384 kept in tests/data, each
// read through the session and plainly through its codec's own row
// iterator; their ratio holds from machine to machine where the times do
// not.
//
// Beside them, bottom-up BMPs of 65000 x 256 and 256 x 65000 pixels (and
// 4096 x 4096) at each bit count the codec reads, pixels varied along every
// row: a wide frame's tiles ask the codec for regions a tile's columns
// wide, and should cost about what its tall twin's do. Processor time of
// the whole process (all threads), the read and write requests it made
// (/proc/self/io), and the peak memory.
//
// Run: build-rel/bench/imracodecs/imracodecs_shape_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/dxf/PeakMemory.h"
#include "bench/imracodecs/SessionRead.h"
#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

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

// A bottom-up BMP of SHAPE and BITS bits a pixel (16 bits 5-5-5), with a
// gray palette below 16 bits; each stored row a run of byte values that
// moves from row to row.
std::vector<uint8_t> bmp(const Shape& shape, int32_t bits) {
    const uint32_t paletteEntries = bits <= 8 ? 1u << bits : 0;
    const size_t rowBytes = (size_t(bits) * size_t(shape.width) + 31) / 32 * 4;
    const size_t offset = 14 + 40 + 4 * size_t(paletteEntries);
    std::vector<uint8_t> out(offset + rowBytes * size_t(shape.height), 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, uint32_t(out.size()));
    put32(out, 10, uint32_t(offset));
    put32(out, 14, 40);
    put32(out, 18, uint32_t(shape.width));
    put32(out, 22, uint32_t(shape.height));
    put16(out, 26, 1);
    put16(out, 28, uint32_t(bits));
    put32(out, 46, paletteEntries);
    for (uint32_t i = 0; i < paletteEntries; ++i)
        for (int c = 0; c < 3; ++c)
            out[54 + 4 * i + uint32_t(c)] = uint8_t(i * 255 / (paletteEntries - 1));
    for (size_t y = 0; y < size_t(shape.height); ++y)
        for (size_t x = 0; x < rowBytes; ++x)
            out[offset + y * rowBytes + x] = uint8_t(x * 7 + y * 3 + (x >> 8));
    return out;
}

constexpr Shape kBmpShapes[] = {{65000, 256, "wide"}, {256, 65000, "tall"}, {4096, 4096, "square"}};
constexpr int32_t kBmpBits[] = {1, 4, 8, 16, 24, 32};

std::string bmpFile(const Shape& shape, int32_t bits) {
    const std::string path = scratchFolder() + "/" + shape.name + "-" + std::to_string(bits) + ".bmp";
    if (access(path.c_str(), R_OK) != 0)
        writeFile(path, bmp(shape, bits));
    return path;
}

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Read and write requests of this process so far (syscr + syscw).
long requestsMade() {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr)
        return -1;
    char line[128];
    long total = 0;
    while (std::fgets(line, sizeof line, io) != nullptr)
        if (std::strncmp(line, "syscr:", 6) == 0 || std::strncmp(line, "syscw:", 6) == 0)
            total += std::strtol(line + 6, nullptr, 10);
    std::fclose(io);
    return total;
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

// Every row of PATH's first frame through CODEC's own row iterator; the
// rows read, or -1.
long plainRead(Imra::ImageFormatCodec& codec, const std::string& path) {
    Imra::setCodecPixelLimit(Imra::kDefaultCodecPixelLimit);
    std::unique_ptr<Imra::ReadImageFileInterface> reader(codec.openReadFile(benchsession::spec(path)));
    std::unique_ptr<Imra::ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<Imra::RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows)
        return -1;
    Imra::DataBuffer row(rows->getRowBytes());
    rows->start();
    long read = 0;
    for (int32_t y = 0; y < rows->getNumRows(); ++y) {
        rows->getRow(row);
        ++read;
        if (!rows->next())
            break;
    }
    rows->finish();
    return read == rows->getNumRows() ? read : -1;
}

// Arguments: 0 for the FLIC, 1 for the PICT; 1 to read through the
// session, 0 plainly.
void BM_SmallFileDeclaringTwoTo28Pixels(benchmark::State& state) {
    const bool pict = state.range(0) != 0;
    const bool session = state.range(1) != 0;
    const std::string path =
        pict ? std::string(VEX_SOURCE_DIR) + "/tests/data/pict/direct-pixel-16384x16384.pct" : frameFile(kShapes[0], false);
    Imra::FlicFormatCodec flic;
    Imra::PictFormatCodec pictCodec;
    Imra::ImageFormatCodec& codec = pict ? static_cast<Imra::ImageFormatCodec&>(pictCodec) : flic;
    const double cpuBefore = processSeconds();
    for (auto _ : state) {
        if ((session ? sessionRead(path) : plainRead(codec, path)) < 0) {
            state.SkipWithError("the frame was not read whole");
            return;
        }
    }
    state.counters["cpu_s"] = (processSeconds() - cpuBefore) / double(state.iterations());
    state.SetLabel(std::string(pict ? "628-byte PICT" : "150-byte FLIC") + (session ? " through the session" : " plainly"));
}

BENCHMARK(BM_SmallFileDeclaringTwoTo28Pixels)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Arguments: the shape of kBmpShapes and the bit count. cpu_s is the
// process's processor time for one read, requests its read and write
// requests.
void BM_SessionReadsBmpShape(benchmark::State& state) {
    const Shape& shape = kBmpShapes[state.range(0)];
    const int32_t bits = int32_t(state.range(1));
    const std::string path = bmpFile(shape, bits);
    const double cpuBefore = processSeconds();
    const long requestsBefore = requestsMade();
    for (auto _ : state) {
        if (sessionRead(path) < 0) {
            state.SkipWithError("the frame was not read whole");
            return;
        }
    }
    const double reads = double(state.iterations());
    state.counters["cpu_s"] = (processSeconds() - cpuBefore) / reads;
    state.counters["requests"] = double(requestsMade() - requestsBefore) / reads;
    state.SetItemsProcessed(state.iterations() * int64_t{shape.width} * shape.height);
    state.SetLabel(std::string(shape.name) + " " + std::to_string(bits) + "-bit BMP");
    state.counters["peak_MB"] = peak::megabytes("session", path);
    unlink(path.c_str());
}

BENCHMARK(BM_SessionReadsBmpShape)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 8, 16, 24, 32}})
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
    for (const Shape& shape : kBmpShapes)
        for (int32_t bits : kBmpBits)
            unlink((folder + "/" + shape.name + "-" + std::to_string(bits) + ".bmp").c_str());
    unlink((folder + "/paging").c_str());
    rmdir(folder.c_str());
    return answer;
}
