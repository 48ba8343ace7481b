// A 4096 x 4096 RGB TIFF stored uncompressed, LZW, Deflate, in tiles, as
// YCbCr JPEG, and in separate planes (tiles and strips, uncompressed and
// LZW, and LZW with an unassociated alpha in a fourth plane), read through
// the codec's row iterators beside libtiff called directly on
// the same files: scanlines (or whole tiles) widened to RGBA as the rows
// must be, and libtiff's own RGBA strip reader. And the small TIFFs of
// 1 x 2^28 pixels whose one compressed strip decodes to a few rows, and
// those of 520,000 x 4,000 bitonal pixels in one Group 4, Zstandard or
// LZMA strip: every row their iterator delivers, until it says to stop. And a 4096 x 4096 gray
// PackBits TIFF whose runs stay within rows, as libtiff writes them, and
// one whose strips are packed whole, so that runs cross rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/codecs/PackBits.h"

namespace {

using namespace Imra;

constexpr uint32_t kSide = 4096;
constexpr uint32_t kTile = 256;

enum Layout {
    kUncompressed,
    kLzw,
    kDeflate,
    kTiled,
    kJpeg,
    kPlanarTiles,
    kPlanarLzwTiles,
    kPlanarStrips,
    kPlanarLzwStrips,
    kPlanarAlphaLzwTiles,
    kPlanarAlphaLzwStrips,
    kLayouts
};
constexpr const char* kNames[kLayouts] = {"none",         "lzw",           "deflate",       "tiles",
                                          "jpeg",         "planar-tiles",  "planar-lzw-tiles",
                                          "planar-strips", "planar-lzw-strips", "planar-alpha-lzw-tiles",
                                          "planar-alpha-lzw-strips"};

bool planar(int layout) { return layout >= kPlanarTiles; }
bool tiled(int layout) {
    return layout == kTiled || layout == kPlanarTiles || layout == kPlanarLzwTiles || layout == kPlanarAlphaLzwTiles;
}
bool withAlpha(int layout) { return layout >= kPlanarAlphaLzwTiles; }
uint16_t samplesOf(int layout) { return withAlpha(layout) ? 4 : 3; }

// Row Y of the files' samples, SAMPLES a pixel (the fourth an alpha).
void fillRow(uint32_t y, uint16_t samples, uint8_t* row) {
    for (uint32_t x = 0; x < kSide; ++x) {
        uint8_t* pixel = row + size_t{x} * samples;
        pixel[0] = static_cast<uint8_t>(x / 16);
        pixel[1] = static_cast<uint8_t>(y / 16);
        pixel[2] = static_cast<uint8_t>((x ^ y) & 0x3F);
        if (samples > 3)
            pixel[3] = static_cast<uint8_t>(x * 3 + y);
    }
}

// A TIFF opened for writing (MODE) as kSide x kSide 8-bit RGB, contiguous,
// or gray with one sample.
TIFF* openRgbFile(const std::string& path, const char* mode, uint16_t samples = 3) {
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    return tiff;
}

// The files, written once into a private folder.
const std::string& fileOf(int layout) {
    static const std::vector<std::string> files = [] {
        std::string folder = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/tiff-bench-XXXXXX");
        if (mkdtemp(&folder[0]) == nullptr)
            abort();
        std::vector<std::string> paths;
        std::vector<uint8_t> row(kSide * 4);
        for (int l = 0; l < kLayouts; ++l) {
            paths.push_back(folder + "/" + kNames[l] + ".tif");
            TIFF* tiff = openRgbFile(paths.back(), "w8");
            const uint16_t spp = samplesOf(l);
            if (withAlpha(l)) {
                const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
                TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
            }
            const bool lzw = l == kLzw || l == kPlanarLzwTiles || l == kPlanarLzwStrips || withAlpha(l);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                         lzw             ? COMPRESSION_LZW
                         : l == kDeflate ? COMPRESSION_ADOBE_DEFLATE
                         : l == kJpeg    ? COMPRESSION_JPEG
                                         : COMPRESSION_NONE);
            if (planar(l))
                TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            if (l == kJpeg) {
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
            auto fill = [&](uint32_t y) { fillRow(y, spp, row.data()); };
            // The samples of a row in separate planes: plane S of row Y.
            std::vector<uint8_t> plane(kSide);
            const auto planeOf = [&](uint32_t y, uint16_t s) {
                fill(y);
                for (uint32_t x = 0; x < kSide; ++x)
                    plane[x] = row[spp * x + s];
                return plane.data();
            };
            if (tiled(l)) {
                TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
                TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
                const uint32_t samples = planar(l) ? 1 : spp;
                std::vector<uint8_t> tile(kTile * kTile * samples);
                for (uint16_t s = 0; s < (planar(l) ? spp : 1); ++s)
                    for (uint32_t ty = 0; ty < kSide; ty += kTile)
                        for (uint32_t tx = 0; tx < kSide; tx += kTile) {
                            for (uint32_t y = 0; y < kTile; ++y) {
                                const uint8_t* from = row.data();
                                if (planar(l))
                                    from = planeOf(ty + y, s);
                                else
                                    fill(ty + y);
                                std::memcpy(&tile[y * kTile * samples], from + tx * samples, kTile * samples);
                            }
                            TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, s), tile.data(), tile.size());
                        }
            } else if (planar(l)) {
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
                for (uint16_t s = 0; s < spp; ++s)
                    for (uint32_t y = 0; y < kSide; ++y)
                        TIFFWriteScanline(tiff, planeOf(y, s), y, s);
            } else {
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
                for (uint32_t y = 0; y < kSide; ++y) {
                    fill(y);
                    TIFFWriteScanline(tiff, row.data(), y, 0);
                }
            }
            TIFFClose(tiff);
        }
        static std::vector<std::string> made;
        static std::string madeFolder;
        made = paths;
        madeFolder = folder;
        std::atexit([] {
            for (const std::string& path : made)
                unlink(path.c_str());
            rmdir(madeFolder.c_str());
        });
        return paths;
    }();
    return files[static_cast<size_t>(layout)];
}

void widen(const uint8_t* rgb, uint8_t* rgba, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
}

// Row Y of LAYOUT's file as libtiff's RGBA image reader gives it; with an
// alpha (which libtiff multiplies into the colours), the samples stored.
std::vector<uint8_t> expectedRow(int layout, uint32_t y) {
    const std::string& path = fileOf(layout);
    if (withAlpha(layout)) {
        std::vector<uint8_t> rgba(kSide * 4);
        fillRow(y, 4, rgba.data());
        return rgba;
    }
    std::vector<uint8_t> rgba(kSide * 4);
    std::vector<uint32_t> image(size_t{kSide} * kSide);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    TIFFReadRGBAImageOriented(tiff, kSide, kSide, image.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    std::memcpy(rgba.data(), &image[size_t{y} * kSide], kSide * 4);
    return rgba;
}

// The first frame's rows of PATH, with the reader and frame they need.
struct CodecRows {
    CodecRows(TiffFormatCodec& codec, const std::string& path)
        : reader(codec.openReadFile(
              FileSpecifier(StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), StringBuffer::kAnsi), 0))),
          frame(reader->openFrame(0)), rows(frame->createRowIterator()), row(rows->getRowBytes()) {
        rows->start();
    }
    // Every row until the iterator says to stop; the rows given.
    int64_t readAll() {
        int64_t delivered = 0;
        const int32_t declared = rows->getNumRows();
        while (delivered < declared) {
            rows->getRow(row);
            benchmark::DoNotOptimize(row.getData());
            ++delivered;
            if (!rows->next())
                break;
        }
        rows->finish();
        return delivered;
    }
    std::unique_ptr<ReadImageFileInterface> reader;
    std::unique_ptr<ReadImageFileFrameInterface> frame;
    std::unique_ptr<RowIteratorInterface> rows;
    DataBuffer row;
};

void account(benchmark::State& state, int layout) {
    state.SetLabel(kNames[layout]);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_CodecRows(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    TiffFormatCodec codec(1);
    {
        // The rows measured are the file's.
        CodecRows check(codec, path);
        for (uint32_t y = 0; y < 1000; ++y)
            check.rows->next();
        check.rows->getRow(check.row);
        if (std::memcmp(check.row.getData(), expectedRow(static_cast<int>(state.range(0)), 1000).data(), kSide * 4) !=
            0) {
            state.SkipWithError("rows differ from libtiff's");
            return;
        }
    }
    for (auto _ : state) {
        CodecRows all(codec, path);
        auto& rows = all.rows;
        auto& row = all.row;
        for (uint32_t y = 0; y < kSide; ++y) {
            rows->getRow(row);
            benchmark::DoNotOptimize(row.getData());
            rows->next();
        }
        rows->finish();
    }
    account(state, static_cast<int>(state.range(0)));
}

// libtiff directly: scanlines, or bands of tiles, widened to RGBA
// (contiguous samples only).
void BM_LibtiffRows(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const std::string& path = fileOf(layout);
    std::vector<uint8_t> rgba(kSide * 4);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        if (layout == kTiled) {
            const uint32_t across = kSide / kTile;
            std::vector<uint8_t> band(static_cast<size_t>(TIFFTileSize(tiff)) * across);
            for (uint32_t y = 0; y < kSide; ++y) {
                if (y % kTile == 0)
                    for (uint32_t t = 0; t < across; ++t)
                        TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, t * kTile, y, 0, 0),
                                            &band[t * static_cast<size_t>(TIFFTileSize(tiff))], -1);
                for (uint32_t t = 0; t < across; ++t)
                    widen(&band[t * static_cast<size_t>(TIFFTileSize(tiff)) + (y % kTile) * kTile * 3],
                          &rgba[t * kTile * 4], kTile);
                benchmark::DoNotOptimize(rgba.data());
            }
        } else {
            if (layout == kJpeg)
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tiff)));
            for (uint32_t y = 0; y < kSide; ++y) {
                TIFFReadScanline(tiff, line.data(), y, 0);
                widen(line.data(), rgba.data(), kSide);
                benchmark::DoNotOptimize(rgba.data());
            }
        }
        TIFFClose(tiff);
    }
    account(state, layout);
}

// libtiff's RGBA strip reader (strips only).
void BM_LibtiffRgbaStrips(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    std::vector<uint32_t> raster(kSide * 16);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        for (uint32_t y = 0; y < kSide; y += 16) {
            TIFFReadRGBAStrip(tiff, y, raster.data());
            benchmark::DoNotOptimize(raster.data());
        }
        TIFFClose(tiff);
    }
    account(state, static_cast<int>(state.range(0)));
}

// Each iteration reads every row of PATH that the codec's iterator gives;
// libtiff's words on each read are not part of the measure. The rows
// delivered are the counter "rows".
void readsEveryRowQuietly(benchmark::State& state, const std::string& path) {
    TiffFormatCodec codec(1);
    const CodecDiagnosticSink told = setCodecDiagnosticSink([](const std::string&) {});
    int64_t delivered = 0;
    for (auto _ : state)
        delivered = CodecRows(codec, path).readAll();
    setCodecDiagnosticSink(told);
    state.counters["rows"] = static_cast<double>(delivered);
}

// The kept TIFFs of 1 x 2^28 pixels of a few bytes of compressed data.
constexpr const char* kCutFiles[] = {"packbits-1x268435456.tif", "lzw-1x268435456.tif", "deflate-1x268435456.tif",
                                     "g4-1x268435456.tif"};

void BM_CodecRowsOfCutFile(benchmark::State& state) {
    const char* name = kCutFiles[state.range(0)];
    const std::string path = std::string(VEX_SOURCE_DIR) + "/tests/data/tiff/" + name;
    readsEveryRowQuietly(state, path);
    state.SetLabel(name);
}

// The TIFFs of the fuzz corpus whose one strip declares 520,000 x 4,000
// bitonal pixels: the 368-byte Group 4 ones, whose data codes 2,000 rows
// or its decoder rejects at the first row, and the blank ones in Zstandard
// (8 KB) and LZMA (38 KB).
constexpr const char* kWideStripFiles[] = {"wide-one-strip-g4.tif", "wide-one-strip-g4-rejected-at-row-0.tif",
                                           "wide-one-strip-zstd.tif", "wide-one-strip-lzma.tif"};

void BM_CodecRowsOfWideStrip(benchmark::State& state) {
    const char* name = kWideStripFiles[state.range(0)];
    readsEveryRowQuietly(state, std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/imra_tiff_read_fuzz/" + name);
    state.SetLabel(name);
}

// The uncompressed file in one strip, its directory first, the file cut
// in the middle of its data: every row until the iterator says to stop.
void BM_CodecRowsOfCutStrip(benchmark::State& state) {
    static const std::string path = [] {
        const std::string cut = fileOf(kUncompressed) + "-cut.tif";
        TIFF* tiff = openRgbFile(cut, "w");
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
        TIFFDeferStrileArrayWriting(tiff);
        TIFFWriteCheck(tiff, 0, "bench");
        TIFFWriteDirectory(tiff);
        TIFFSetDirectory(tiff, 0);
        std::vector<uint8_t> row(kSide * 3);
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide * 3; ++x)
                row[x] = static_cast<uint8_t>(x + y);
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
        TIFFWriteCheck(tiff, 0, "bench");
        TIFFForceStrileArrayWriting(tiff);
        TIFFClose(tiff);
        if (truncate(cut.c_str(), int64_t{kSide} * kSide * 3 / 2) != 0)
            abort();
        std::atexit([] { unlink((fileOf(kUncompressed) + "-cut.tif").c_str()); });
        return cut;
    }();
    readsEveryRowQuietly(state, path);
}

// Gray sample X, Y of the PackBits files: in the samples' order, runs of
// 64 equal samples between 64 that vary, a run over every row's end.
uint8_t graySample(uint32_t x, uint32_t y) {
    const uint32_t at = y * kSide + x + 32;
    if (at / 64 % 2 == 0)
        return static_cast<uint8_t>(at / 64 * 29);
    return static_cast<uint8_t>((at * 2654435761u) >> 24);
}

// The gray PackBits files, written once: runs within rows (0), runs
// crossing rows (1).
const std::string& packBitsGrayFile(int crossing) {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> paths;
        for (const int whole : {0, 1}) {
            paths.push_back(fileOf(kUncompressed) + (whole != 0 ? "-packbits-crossing.tif" : "-packbits.tif"));
            TIFF* tiff = openRgbFile(paths.back(), "w", 1);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<uint8_t> strip(kSide * 16);
            for (uint32_t y = 0; y < kSide; ++y) {
                uint8_t* row = &strip[(y % 16) * kSide];
                for (uint32_t x = 0; x < kSide; ++x)
                    row[x] = graySample(x, y);
                if (whole == 0) {
                    TIFFWriteScanline(tiff, row, y, 0);
                } else if (y % 16 == 15) {
                    std::vector<uint8_t> packed = codectest::packBitsOf(strip);
                    TIFFWriteRawStrip(tiff, y / 16, packed.data(), static_cast<tmsize_t>(packed.size()));
                }
            }
            TIFFClose(tiff);
        }
        static std::vector<std::string> made;
        made = paths;
        std::atexit([] {
            for (const std::string& path : made)
                unlink(path.c_str());
        });
        return paths;
    }();
    return files[static_cast<size_t>(crossing)];
}

// Every row; libtiff's words on the crossing runs are not part of the
// measure.
void BM_CodecRowsOfPackBitsGray(benchmark::State& state) {
    const std::string& path = packBitsGrayFile(static_cast<int>(state.range(0)));
    TiffFormatCodec codec(1);
    const CodecDiagnosticSink told = setCodecDiagnosticSink([](const std::string&) {});
    for (auto _ : state) {
        CodecRows all(codec, path);
        for (uint32_t y = 0; y < kSide; ++y) {
            all.rows->getRow(all.row);
            const auto* row = static_cast<const uint8_t*>(all.row.getData());
            if (y % 1000 == 0 && (row[0] != graySample(0, y) || row[kSide - 1] != graySample(kSide - 1, y))) {
                setCodecDiagnosticSink(told);
                state.SkipWithError("rows differ from the samples written");
                return;
            }
            all.rows->next();
        }
        all.rows->finish();
    }
    setCodecDiagnosticSink(told);
    state.SetLabel(state.range(0) != 0 ? "runs crossing rows" : "runs within rows");
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

}  // namespace

BENCHMARK(BM_CodecRowsOfPackBitsGray)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecRowsOfCutStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecRowsOfCutFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodecRowsOfWideStrip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodecRows)->DenseRange(0, kLayouts - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffRows)->DenseRange(0, kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffRgbaStrips)->DenseRange(0, kDeflate)->Unit(benchmark::kMillisecond);
