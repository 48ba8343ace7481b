// An 8000 x 8000 RGB TIFF whose samples lie in separate planes, one strip a
// plane, stored uncompressed, LZW, Deflate, PackBits and Zstandard, and the
// same samples in strips of 64 rows; smooth ramps, and the same ramps with
// a photograph's grain (whose coded planes stay large): every row read
// through the TIFF codec's row iterator, a few of them checked against the
// samples written. Time, and the peak resident memory of one read in a
// fresh process (PeakMemory.h).
// For instructions, run one read under callgrind:
//
//   valgrind --tool=callgrind imracodecs_planes_bench --peak-job=codec FILE
//
// Run: build-rel/bench/imracodecs/imracodecs_planes_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/dxf/PeakMemory.h"
#include "bench/imracodecs/ScratchFiles.h"
#include "bench/imracodecs/SessionRead.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/imra/codecs/PlanarTiff.h"

namespace {

using namespace Imra;

constexpr uint32_t kSide = 8000;
constexpr uint32_t kStripRows = 64;

struct Coding {
    const char* name;
    uint16_t compression;
};
constexpr Coding kCodings[] = {{"none", COMPRESSION_NONE},
                               {"lzw", COMPRESSION_LZW},
                               {"deflate", COMPRESSION_ADOBE_DEFLATE},
                               {"packbits", COMPRESSION_PACKBITS},
                               {"zstd", COMPRESSION_ZSTD}};

std::string scratchFolder() { return benchscratch::folder("planes-bench"); }

using benchscratch::madeFiles;

// The file of CODING in ROWS-row strips (one strip a plane for 0), of
// ramps or (PHOTO) grained ramps, written once.
std::string planesFile(int coding, uint32_t rows, bool photo) {
    const std::string path = scratchFolder() + "/" + kCodings[coding].name + (rows == 0 ? "-one-strip" : "-strips") +
                             (photo ? "-photo" : "") + ".tif";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    if (!codectest::writeRgbPlanes(path, kSide, kCodings[coding].compression, rows, photo))
        abort();
    madeFiles().push_back(path);
    return path;
}

// Every row of the file through the codec's row iterator, a few checked
// against the samples written; the rows read, or -1.
long codecRead(const std::string& path) {
    TiffFormatCodec codec(2);
    const bool photo = path.find("-photo") != std::string::npos;
    return benchsession::readCodecRows(codec, path, kSide, [photo](uint32_t y, const uint8_t* rgba) {
        for (uint32_t x = 0; y % 997 == 0 && x < kSide; x += 7)
            for (uint32_t s = 0; s < 4; ++s) {
                const uint8_t written = photo ? codectest::rgbPhotoSample(x, y, s) : codectest::rgbPlaneSample(x, y, s);
                if (rgba[4 * x + s] != (s == 3 ? 255 : written))
                    return false;
            }
        return true;
    });
}

peak::Register codecJob("codec", codecRead);

void BM_CodecReadsThePlanes(benchmark::State& state) {
    const int coding = static_cast<int>(state.range(0));
    const auto rows = static_cast<uint32_t>(state.range(1));
    const bool photo = state.range(2) != 0;
    const std::string path = planesFile(coding, rows, photo);
    for (auto _ : state) {
        if (codecRead(path) < 0) {
            state.SkipWithError("the planes were not read whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
    state.SetLabel(std::string(kCodings[coding].name) + (rows == 0 ? ", one strip a plane" : ", 64-row strips") +
                   (photo ? ", grained" : ""));
    // Coded planes are held whole while their rows are read: the peak
    // follows the file's bytes, what the coding makes of the samples.
    struct stat st {};
    stat(path.c_str(), &st);
    state.counters["file_bytes"] = static_cast<double>(st.st_size);
    state.counters["peak_MB"] = peak::megabytes("codec", path);
    state.counters["base_MB"] = peak::megabytes("nothing", path);
}

BENCHMARK(BM_CodecReadsThePlanes)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, kStripRows}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int answer = peak::main(argc, argv);
    benchscratch::removeAll(scratchFolder());
    return answer;
}
