// An 8000 x 8000 RGB TIFF whose samples lie in separate planes, one strip a
// plane, stored uncompressed, LZW, Deflate and PackBits, and the same
// samples in strips of 64 rows: every row read through the TIFF codec's row
// iterator, a few of them checked against the samples written. Time, and
// the peak resident memory of one read in a fresh process (PeakMemory.h).
// For instructions, run one read under callgrind:
//
//   valgrind --tool=callgrind imracodecs_planes_bench --peak-job=codec FILE
//
// Run: build-rel/bench/imracodecs/imracodecs_planes_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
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
                               {"packbits", COMPRESSION_PACKBITS}};

// Sample S (red, green, blue) of pixel X, Y.
uint8_t sampleAt(uint32_t x, uint32_t y, uint32_t s) {
    switch (s) {
    case 0:
        return static_cast<uint8_t>(x / 32);
    case 1:
        return static_cast<uint8_t>(y / 32);
    default:
        return static_cast<uint8_t>((x ^ y) & 0x3F);
    }
}

std::string scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/planes-bench-XXXXXX");
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        return pattern;
    }();
    return folder;
}

std::vector<std::string>& madeFiles() {
    static std::vector<std::string> made;
    return made;
}

// The file of CODING in ROWS-row strips (one strip a plane for 0), written
// once.
std::string planesFile(int coding, uint32_t rows) {
    const std::string path = scratchFolder() + "/" + kCodings[coding].name + (rows == 0 ? "-one-strip" : "-strips") +
                             ".tif";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    TIFF* tiff = TIFFOpen(path.c_str(), "w8");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kCodings[coding].compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows == 0 ? kSide : rows);
    std::vector<uint8_t> line(kSide);
    for (uint16_t s = 0; s < 3; ++s)
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x)
                line[x] = sampleAt(x, y, s);
            if (TIFFWriteScanline(tiff, line.data(), y, s) != 1)
                abort();
        }
    TIFFClose(tiff);
    madeFiles().push_back(path);
    return path;
}

// Every row of the file through the codec's row iterator; the rows checked
// against the samples written, or -1.
long codecRead(const std::string& path) {
    TiffFormatCodec codec(2);
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(benchsession::spec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows || rows->getNumRows() != static_cast<int32_t>(kSide))
        return -1;
    DataBuffer row(rows->getRowBytes());
    long checked = 0;
    rows->start();
    for (uint32_t y = 0; y < kSide; ++y) {
        rows->getRow(row);
        if (y % 997 == 0) {
            const auto* rgba = static_cast<const uint8_t*>(row.getData());
            for (uint32_t x = 0; x < kSide; x += 7)
                for (uint32_t s = 0; s < 4; ++s)
                    if (rgba[4 * x + s] != (s == 3 ? 255 : sampleAt(x, y, s)))
                        return -1;
            ++checked;
        }
        rows->next();
    }
    rows->finish();
    StringBuffer why;
    auto* failures = dynamic_cast<ReadFailureInterface*>(rows.get());
    return failures != nullptr && failures->getReadFailure(why) ? -1 : checked;
}

peak::Register codecJob("codec", codecRead);

void BM_CodecReadsThePlanes(benchmark::State& state) {
    const int coding = static_cast<int>(state.range(0));
    const auto rows = static_cast<uint32_t>(state.range(1));
    const std::string path = planesFile(coding, rows);
    for (auto _ : state) {
        if (codecRead(path) < 0) {
            state.SkipWithError("the planes were not read whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
    state.SetLabel(std::string(kCodings[coding].name) + (rows == 0 ? ", one strip a plane" : ", 64-row strips"));
    state.counters["peak_MB"] = peak::megabytes("codec", path);
    state.counters["base_MB"] = peak::megabytes("nothing", path);
}

BENCHMARK(BM_CodecReadsThePlanes)
    ->ArgsProduct({{0, 1, 2, 3}, {0, kStripRows}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int answer = peak::main(argc, argv);
    for (const std::string& path : madeFiles())
        unlink(path.c_str());
    rmdir(scratchFolder().c_str());
    return answer;
}
