// Small TIFFs of one large strip in the codings libtiff decodes a strip
// whole when its first row is asked for (LERC, WebP), beside one in
// Zstandard, which it decodes a row at a time: an 11,000 x 11,000 gray
// image of one level (LERC, Zstandard) and 16,000 x 4,000 RGB and
// 12,000 x 5,000 RGBA images of one colour (WebP), each a few KB. And an
// 8,000 x 8,000 RGB image with a photograph's grain in one LZW strip, whose
// coded bytes libtiff holds whole while its rows are decoded, and a
// 16,400 x 16,400 gray LERC strip, more bytes than the default limit. RGB
// LERC strips of 8,000 x 8,000 pixels, whose decoder holds 256 MB, within
// the limit, and of 9,000 x 9,000, whose decoder would hold 324 MB, refused
// at the default limit and read under one of 2^29 bytes (libtiff allowed
// the decoder's buffer). WebP strips of 9,400 rows just within the limit,
// RGB (9,518 pixels wide) and RGBA (7,139), lossy and lossless, one level
// and with a photograph's grain, whose decoder's own work comes beside the
// strip. Every
// row read through the TIFF codec's row iterator (none where the iterator
// is refused; the counter "rows"): time, and the peak resident memory of
// one read in a fresh process (PeakMemory.h). For instructions, run one
// read under callgrind:
//
//   valgrind --tool=callgrind imracodecs_wholestrip_bench --peak-job=codec FILE
//
// Run: build-rel/bench/imracodecs/imracodecs_wholestrip_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/dxf/PeakMemory.h"
#include "bench/imracodecs/ScratchFiles.h"
#include "bench/imracodecs/SessionRead.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/imra/codecs/PlanarTiff.h"

namespace {

using namespace Imra;

struct Shape {
    const char* name;
    uint16_t compression;
    uint32_t width;
    uint32_t height;
    uint16_t samples;  // 1 gray, 3 RGB, 4 RGBA
    bool grained = false;
    bool lossy = false;       // WebP
    int64_t limit = 0;        // the buffer limit read under; 0: the default
};
constexpr Shape kShapes[] = {
    {"lerc-gray-11000", COMPRESSION_LERC, 11000, 11000, 1},
    {"zstd-gray-11000", COMPRESSION_ZSTD, 11000, 11000, 1},
    {"webp-rgb-16000x4000", COMPRESSION_WEBP, 16000, 4000, 3},
    {"webp-rgba-12000x5000", COMPRESSION_WEBP, 12000, 5000, 4},
    {"lzw-rgb-grained-8000", COMPRESSION_LZW, 8000, 8000, 3, true},
    // A strip of more bytes than the default limit.
    {"lerc-gray-16400", COMPRESSION_LERC, 16400, 16400, 1},
    {"lerc-rgb-8000", COMPRESSION_LERC, 8000, 8000, 3},
    {"lerc-rgb-9000", COMPRESSION_LERC, 9000, 9000, 3},
    {"lerc-rgb-9000-under-2^29", COMPRESSION_LERC, 9000, 9000, 3, false, false, int64_t{1} << 29},
    {"webp-rgb-9518x9400-lossy", COMPRESSION_WEBP, 9518, 9400, 3, false, true},
    {"webp-rgb-9518x9400-lossy-grained", COMPRESSION_WEBP, 9518, 9400, 3, true, true},
    {"webp-rgb-9518x9400-grained", COMPRESSION_WEBP, 9518, 9400, 3, true},
    {"webp-rgba-7139x9400-lossy", COMPRESSION_WEBP, 7139, 9400, 4, false, true},
    {"webp-rgba-7139x9400-lossy-grained", COMPRESSION_WEBP, 7139, 9400, 4, true, true},
    {"webp-rgba-7139x9400-grained", COMPRESSION_WEBP, 7139, 9400, 4, true},
};
constexpr uint8_t kLevel = 77;

std::string scratchFolder() { return benchscratch::folder("wholestrip-bench"); }

using benchscratch::madeFiles;

// The file of SHAPE, written once: one strip of one level (opaque), or of
// grained ramps.
std::string shapeFile(const Shape& shape) {
    const std::string path = scratchFolder() + "/" + shape.name + ".tif";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        abort();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, shape.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, shape.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (shape.samples == 4) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, shape.compression);
    if (shape.compression == COMPRESSION_WEBP)
        TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, shape.lossy ? 0 : 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, shape.height);
    std::vector<uint8_t> line(size_t{shape.width} * shape.samples, kLevel);
    for (size_t i = 3; shape.samples == 4 && i < line.size(); i += 4)
        line[i] = 255;
    for (uint32_t y = 0; y < shape.height; ++y) {
        for (uint32_t x = 0; shape.grained && x < shape.width; ++x)
            for (uint32_t s = 0; s < 3; ++s)
                line[size_t{shape.samples} * x + s] = codectest::rgbPhotoSample(x, y, s);
        if (TIFFWriteScanline(tiff, line.data(), y, 0) != 1)
            abort();
    }
    TIFFClose(tiff);
    madeFiles().push_back(path);
    return path;
}

// Every row through the codec's row iterator, each checked for its first
// pixel written; the rows read, 0 where the iterator is refused, or -1.
long codecRead(const std::string& path) {
    TiffFormatCodec codec(2);
    uint32_t height = 0;
    bool grained = false;
    bool lossy = false;
    for (const Shape& shape : kShapes)
        if (path.size() > std::strlen(shape.name) + 4 &&
            path.compare(path.size() - std::strlen(shape.name) - 5, std::string::npos,
                         "/" + std::string(shape.name) + ".tif") == 0) {
            height = shape.height;
            grained = shape.grained;
            lossy = shape.lossy;
            if (shape.limit > 0)
                setCodecPixelLimit(shape.limit);
        }
    {
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(benchsession::spec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
        if (rows != nullptr && rows->getNumRows() == 0)
            return 0;
    }
    // Lossy WebP gives other samples than those written.
    return benchsession::readCodecRows(codec, path, height, [grained, lossy](uint32_t y, const uint8_t* row) {
        return lossy || row[0] == (grained ? codectest::rgbPhotoSample(0, y, 0) : kLevel);
    });
}

peak::Register codecJob("codec", codecRead);

void BM_CodecReadsOneLargeStrip(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const std::string path = shapeFile(shape);
    long rows = 0;
    for (auto _ : state) {
        rows = codecRead(path);
        if (rows < 0) {
            state.SkipWithError("the strip was not read whole");
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    struct stat st {};
    stat(path.c_str(), &st);
    state.SetItemsProcessed(state.iterations() * int64_t{shape.width} * shape.height);
    state.SetLabel(shape.name);
    state.counters["file_bytes"] = static_cast<double>(st.st_size);
    state.counters["peak_MB"] = peak::megabytes("codec", path);
    state.counters["base_MB"] = peak::megabytes("nothing", path);
}

BENCHMARK(BM_CodecReadsOneLargeStrip)->DenseRange(0, std::size(kShapes) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int answer = peak::main(argc, argv);
    benchscratch::removeAll(scratchFolder());
    return answer;
}
