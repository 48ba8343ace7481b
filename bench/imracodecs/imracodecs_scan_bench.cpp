// A 600-dpi A0 drawing scan: 19866 x 28087 bitonal pixels, mostly white,
// coded in Group 4 by libtiff as one strip and in strips of 64 rows. Each is
// read whole at the library's default limit: through the TIFF codec's row
// iterator, and through the imaging session into an image as the texture
// conversion reads it (pulled into temporary pages), then read back. Time,
// and the peak resident memory of one read in a fresh process (PeakMemory.h)
// beside the frame's own bits and one strip.
//
// Run: build-rel/bench/imracodecs/imracodecs_scan_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/dxf/PeakMemory.h"
#include "bench/imracodecs/SessionRead.h"
#include "imra/FileName.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"

namespace {

using namespace Imra;

constexpr uint32_t kWidth = 19866;
constexpr uint32_t kHeight = 28087;
constexpr uint32_t kStripRows = 64;
constexpr int64_t kFrameBytes = int64_t{(kWidth + 7) / 8} * kHeight;

std::string scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/scan-bench-XXXXXX");
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        return pattern;
    }();
    return folder;
}

// A drawing sheet: a border, a grid of thin lines, and blocks of text-like
// marks in a title block; 1 is black.
void drawRow(uint32_t y, std::vector<uint8_t>& row) {
    std::fill(row.begin(), row.end(), 0);
    const auto black = [&row](uint32_t from, uint32_t to) {
        for (uint32_t x = from; x < to && x < kWidth; ++x)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    };
    const bool border = y < 60 || y >= kHeight - 60;
    if (border) {
        black(0, kWidth);
        return;
    }
    black(0, 60);
    black(kWidth - 60, kWidth);
    if (y % 1200 < 4) {
        black(60, kWidth - 60);
        return;
    }
    for (uint32_t x = 1500; x < kWidth - 60; x += 1500)
        black(x, x + 4);
    // The title block: rows of small marks.
    if (y > kHeight - 1800 && y % 60 < 24)
        for (uint32_t x = kWidth - 6000; x < kWidth - 200; x += 40)
            if (((x / 40) * 7 + y / 60) % 5 != 0)
                black(x, x + 18 + (x / 40 + y) % 10);
}

// The file in ROWS-row strips (all rows in one for 0), written once.
std::string scanFile(uint32_t rows) {
    const std::string path = scratchFolder() + (rows == 0 ? "/one-strip.tif" : "/strips.tif");
    if (access(path.c_str(), R_OK) == 0)
        return path;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows == 0 ? kHeight : rows);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 600.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 600.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row((kWidth + 7) / 8);
    for (uint32_t y = 0; y < kHeight; ++y) {
        drawRow(y, row);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1)
            abort();
    }
    TIFFClose(tiff);
    return path;
}

// Every row of the file through the codec's row iterator, the black pixels
// of a few checked against the drawing; the rows read, or -1.
long codecRead(const std::string& path) {
    setCodecPixelLimit(kDefaultCodecPixelLimit);
    TiffFormatCodec codec(2);
    std::vector<uint8_t> drawn((kWidth + 7) / 8);
    return benchsession::readCodecRows(codec, path, kHeight, [&](uint32_t y, const uint8_t* row) {
        if (y % 997 != 0)
            return true;
        drawRow(y, drawn);
        return std::memcmp(row, drawn.data(), drawn.size()) == 0;
    });
}

// The file read by the imaging session into an image, as the texture
// conversion reads it, and the image's rows read back.
long sessionRead(const std::string& path) {
    return benchsession::readThroughSession(path, scratchFolder() + "/paging") == static_cast<long>(kHeight) ? kHeight
                                                                                                           : -1;
}

peak::Register codecJob("codec", codecRead);
peak::Register sessionJob("session", sessionRead);

void run(benchmark::State& state, const char* job) {
    const std::string path = scanFile(static_cast<uint32_t>(state.range(0)));
    const peak::Job read = peak::jobs()[job];
    for (auto _ : state) {
        if (read(path) < 0) {
            state.SkipWithError("the scan was not read whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    state.SetLabel(state.range(0) == 0 ? "one strip" : "64-row strips");
    state.counters["frame_MB"] = static_cast<double>(kFrameBytes) / 1048576.0;
    const int64_t strip = int64_t{(kWidth + 7) / 8} * (state.range(0) == 0 ? kHeight : kStripRows);
    state.counters["strip_MB"] = static_cast<double>(strip) / 1048576.0;
    state.counters["peak_MB"] = peak::megabytes(job, path);
    state.counters["base_MB"] = peak::megabytes("nothing", path);
}

void BM_CodecReadsTheScan(benchmark::State& state) { run(state, "codec"); }
void BM_SessionReadsTheScan(benchmark::State& state) { run(state, "session"); }

BENCHMARK(BM_CodecReadsTheScan)->Arg(0)->Arg(kStripRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionReadsTheScan)->Arg(0)->Arg(kStripRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int answer = peak::main(argc, argv);
    const std::string folder = scratchFolder();
    for (const char* name : {"/one-strip.tif", "/strips.tif", "/paging"})
        unlink((folder + name).c_str());
    rmdir(folder.c_str());
    return answer;
}
