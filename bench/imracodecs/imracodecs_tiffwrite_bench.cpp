// A 4096 x 4096 RGB image written as TIFF through the codec's writer
// (32-bit rows dropped to 24 bits, scanlines or bands of tiles) beside
// libtiff called directly with the same tags, the same row conversion and
// the same layout: uncompressed, LZW and Deflate strips, and 256 x 256
// tiles.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/imracodecs/BenchImage.h"
#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/FileName.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/TiffProperties.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace {

using namespace Imra;

// The image's side, taken from the shared bench image so both writers code the same pixels.
constexpr int kSide = benchimage::kSide;
// Tile side; the tiled paths assume it divides kSide, so a band holds kSide / kTile whole tiles
// (16 with a 4096 side).
constexpr int kTile = 256;

// The bench image as RGBA rows of 4 bytes a pixel, read a row at a time by the libtiff path.
const std::vector<uint8_t>& pixels() { return benchimage::photoLikeRgba(); }

// The folder's name is never freed, so the exit handler can still name it.
std::string scratchFile() {
    // Made on the first call only, so every benchmark writes into one folder and one exit handler
    // removes it.
    static const std::string* const folder = [] {
        // mkdtemp replaces the trailing X's in place, so the pattern must be a writable buffer.
        auto* pattern = new std::string("/tmp/imra-tiffwrite-bench-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        // The handler reads folder only at exit, after the initialiser has stored it; it removes
        // the one file the benchmarks leave, then the emptied folder.
        std::atexit([] {
            ::unlink((*folder + "/out.tif").c_str());
            ::rmdir(folder->c_str());
        });
        return pattern;
    }();
    // Every call gives the same path; each writer unlinks it before writing.
    return *folder + "/out.tif";
}

// Times one whole write through the codec per iteration: a writer and frame made, size, bit depths
// and properties set, rows pulled from ImageRows by writeFrame, then both released.
void writeThroughCodec(benchmark::State& state, int32_t compression, bool tiled) {
    TiffFormatCodec codec(2);
    const std::string path = scratchFile();
    for (auto _ : state) {
        ::unlink(path.c_str());
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
        const AsciiStringBuffer name(path.c_str());
        if (!writer->open(FileSpecifier(name, 0)))
            std::abort();
        std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
        frame->setSize(kSide, kSide);
        // 32 bits stored a pixel, 24 written: the codec drops each pixel's fourth byte, as toRgb
        // does for libtiff.
        frame->setStorageBits(32);
        frame->setBitsPerPixel(24);
        frame->setDataModelKind(kRgbKind);
        TiffCompression choice(24, compression, true, true, false);
        frame->setProperty(&choice);
        if (tiled) {
            TiffDataOrganization organization(24, FormatCodecDataOrganization::kTiles);
            organization.setTileSize(kTile, kTile);
            frame->setProperty(&organization);
        }
        benchimage::ImageRows rows;
        // DoNotOptimize keeps the call from being dropped; its result is not checked.
        benchmark::DoNotOptimize(writer->writeFrame(frame.get(), &rows));
        // The frame goes before the writer, both inside the loop, so closing the file is timed, as
        // TIFFClose is below.
        frame.reset();
        writer.reset();
    }
    ::unlink(path.c_str());
    // Bytes counted are the 24-bit pixels, 4096 * 4096 * 3 = 50,331,648 an iteration whatever the
    // compression, so rates compare writers, not file sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

// Copies bytes 4x to 4x+2 of pixel x to 3x to 3x+2; pixel 1 takes bytes 4-6 into 3-5.
void toRgb(const uint8_t* rgba, uint8_t* rgb) {
    for (int x = 0; x < kSide; ++x)
        std::memcpy(rgb + 3 * x, rgba + 4 * x, 3);
}

void writeThroughLibtiff(benchmark::State& state, uint16_t compression, bool tiled) {
    const std::string path = scratchFile();
    std::vector<uint8_t> row(kSide * 3);
    for (auto _ : state) {
        ::unlink(path.c_str());
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t{kSide});
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t{kSide});
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        // Strips: rows go to TIFFWriteScanline in order from y = 0, sample 0 as the planes are
        // contiguous.
        if (!tiled) {
            for (uint32_t y = 0; y < kSide; ++y) {
                toRgb(pixels().data() + size_t(y) * kSide * 4, row.data());
                TIFFWriteScanline(tiff, row.data(), y, 0);
            }
        } else {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t{kTile});
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t{kTile});
            // One band of tiles, as the codec keeps it.
            const size_t tileBytes = size_t(kTile) * kTile * 3;
            // Each tile is kept row by row, 256 * 256 * 3 = 196,608 bytes, side by side in the
            // band.
            std::vector<uint8_t> band(tileBytes * (kSide / kTile));
            for (uint32_t y = 0; y < kSide; ++y) {
                toRgb(pixels().data() + size_t(y) * kSide * 4, row.data());
                // Row y fills line y % kTile of every tile; for y = 300, t = 2 that is offset 2 *
                // 196,608 + 44 * 768, from row byte 2 * 768.
                for (int t = 0; t < kSide / kTile; ++t)
                    std::memcpy(band.data() + t * tileBytes + (y % kTile) * kTile * 3, row.data() + t * kTile * 3,
                                kTile * 3);
                // After a band's last row its tiles are written, numbered t + band * tiles per
                // row: y = 511, t = 3 gives 19. The next band overwrites every line, so the buffer
                // is never cleared.
                if (y % kTile == kTile - 1)
                    for (int t = 0; t < kSide / kTile; ++t)
                        TIFFWriteEncodedTile(tiff, uint32_t(t + (y / kTile) * (kSide / kTile)),
                                             band.data() + t * tileBytes, tmsize_t(tileBytes));
            }
        }
        TIFFClose(tiff);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

// Each pair runs one compression and layout through both writers.
void BM_CodecUncompressed(benchmark::State& s) { writeThroughCodec(s, kTiffUncompressed, false); }
void BM_LibtiffUncompressed(benchmark::State& s) { writeThroughLibtiff(s, COMPRESSION_NONE, false); }
void BM_CodecLzw(benchmark::State& s) { writeThroughCodec(s, kTiffLzw, false); }
void BM_LibtiffLzw(benchmark::State& s) { writeThroughLibtiff(s, COMPRESSION_LZW, false); }
void BM_CodecDeflate(benchmark::State& s) { writeThroughCodec(s, kTiffDeflate, false); }
void BM_LibtiffDeflate(benchmark::State& s) { writeThroughLibtiff(s, COMPRESSION_ADOBE_DEFLATE, false); }
void BM_CodecTiled(benchmark::State& s) { writeThroughCodec(s, kTiffUncompressed, true); }
void BM_LibtiffTiled(benchmark::State& s) { writeThroughLibtiff(s, COMPRESSION_NONE, true); }

BENCHMARK(BM_CodecUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecTiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffTiled)->Unit(benchmark::kMillisecond);

}  // namespace
