// 4096 x 4096 BMP (24- and 8-bit), run-length Targa (24-bit) and GIF
// (8-bit, plain and interlaced) decoded row by row through the codecs,
// beside stb_image and giflib decoding the same files; and a 66-byte BMP
// declaring 2^28 rows, every row of which its iterator delivers.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#include "stb_image.h"

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "bench/rastercodecs/CodecRows.h"
#include "tests/imra/codecs/FuzzFindings.h"

namespace {

using namespace Imra;

using codecbench::colourOf;
using codecbench::decodeRows;
using codecbench::indexAt;
using codecbench::kSide;
using codecbench::save;

// Writes every test file once into a fresh temporary folder when constructed and removes them all
// when destroyed; the benchmarks only ever read the paths it holds.
struct Files {
    std::string folder, bmp24, bmp8, tga, gif, gifInterlaced, bmpPastEnd;

    Files() {
        // mkdtemp replaces the XXXXXX inside pattern in place and returns that buffer, so folder
        // takes a copy of the name before pattern goes out of scope.
        char pattern[] = "/tmp/raster-bench-XXXXXX";
        folder = mkdtemp(pattern);
        bmp24 = folder + "/a24.bmp";
        bmp8 = folder + "/a8.bmp";
        tga = folder + "/a.tga";
        gif = folder + "/a.gif";
        gifInterlaced = folder + "/ai.gif";
        bmpPastEnd = folder + "/past-end.bmp";
        writeBmp(bmp24, 24);
        writeBmp(bmp8, 8);
        writeTarga();
        writeGif(gif, false);
        writeGif(gifInterlaced, true);
        // This BMP comes ready-made from the fuzz findings instead of being drawn from the test
        // picture.
        save(bmpPastEnd, fuzzfindings::rowsPastEndBmp());
    }
    ~Files() {
        // Each file is unlinked before rmdir, because rmdir removes only an empty folder.
        for (const std::string* f : {&bmp24, &bmp8, &tga, &gif, &gifInterlaced, &bmpPastEnd})
            unlink(f->c_str());
        rmdir(folder.c_str());
    }

    static void writeBmp(const std::string& path, int bits) {
        // Rows are padded to a multiple of 4 bytes: 24-bit gives (98304 + 31) / 32 * 4 = 12288
        // bytes and 8-bit gives 4096, so at 4096 pixels wide neither row is padded.
        const int rowSize = (bits * kSide + 31) / 32 * 4;
        const int palette = bits == 8 ? 256 : 0;
        // A 54-byte header, 4 bytes per palette entry, then the rows; the 24-bit file is 54 +
        // 12288 * 4096 = 50,331,702 bytes, and the zero fill leaves unset header fields such as
        // compression at 0.
        std::vector<uint8_t> b(54 + 4 * palette + size_t(rowSize) * kSide, 0);
        b[0] = 'B';
        b[1] = 'M';
        // Little-endian BMP fields: total size, offset of the pixel data, a 40-byte info header,
        // width, a positive height (rows stored bottom up), one plane and the bits per pixel.
        putLe32(&b[2], static_cast<uint32_t>(b.size()));
        putLe32(&b[10], 54 + 4 * palette);
        putLe32(&b[14], 40);
        putLe32(&b[18], kSide);
        putLe32(&b[22], kSide);
        putLe16(&b[26], 1);
        putLe16(&b[28], bits);
        for (int i = 0; i < palette; ++i) {
            uint8_t rgb[3];
            colourOf(static_cast<uint8_t>(i), rgb);
            // Palette entries are stored blue, green, red, with the fourth byte left at 0 by the
            // fill.
            b[54 + 4 * i] = rgb[2];
            b[55 + 4 * i] = rgb[1];
            b[56 + 4 * i] = rgb[0];
        }
        for (int y = 0; y < kSide; ++y) {
            // Because the height is positive the rows are stored bottom up, so picture row y goes
            // to stored row kSide - 1 - y and row 0 lands last in the file.
            uint8_t* row = &b[54 + 4 * palette + size_t(kSide - 1 - y) * rowSize];
            for (int x = 0; x < kSide; ++x) {
                if (bits == 8) {
                    row[x] = indexAt(x, y);
                } else {
                    uint8_t rgb[3];
                    colourOf(indexAt(x, y), rgb);
                    row[3 * x] = rgb[2];
                    row[3 * x + 1] = rgb[1];
                    row[3 * x + 2] = rgb[0];
                }
            }
        }
        save(path, b);
    }

    // Type 10, 24-bit, top row first; run packets for the runs of 8.
    void writeTarga() const {
        std::vector<uint8_t> b(18, 0);
        b[2] = 10;
        putLe16(&b[12], kSide);
        putLe16(&b[14], kSide);
        b[16] = 24;
        b[17] = 0x20;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide;) {
                int run = 1;
                // A run grows while the next pixel has the same index, stopping at the row's end
                // and at 128, the most a packet's 7-bit count holds; on row 0 pixels 0 to 7 have
                // index 0 and pixel 8 has 13, so the first packet covers 8 pixels.
                while (x + run < kSide && run < 128 && indexAt(x + run, y) == indexAt(x, y))
                    ++run;
                uint8_t rgb[3];
                colourOf(indexAt(x, y), rgb);
                // Four bytes a packet: 0x80 marks a run and the low 7 bits hold run - 1 (0x87 for
                // 8 pixels), followed by the colour as blue, green, red.
                b.insert(b.end(), {static_cast<uint8_t>(0x80 | (run - 1)), rgb[2], rgb[1], rgb[0]});
                x += run;
            }
        }
        save(tga, b);
    }

    static void writeGif(const std::string& path, bool interlaced) {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i) {
            uint8_t rgb[3];
            colourOf(static_cast<uint8_t>(i), rgb);
            colours[i] = {rgb[0], rgb[1], rgb[2]};
        }
        ColorMapObject* map = GifMakeMapObject(256, colours);
        // Screen and image both cover the full 4096 x 4096 at 8-bit colour resolution, using the
        // 256-colour global map; the image gets no local map.
        EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kSide, kSide, interlaced, nullptr);
        std::vector<GifPixelType> row(kSide);
        // Start row and step of the four GIF interlace passes: every 8th row from 0, every 8th
        // from 4, every 4th from 2, then the odd rows. An interlaced image's lines must go to
        // EGifPutLine in this order.
        static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        const auto put = [&](int y) {
            for (int x = 0; x < kSide; ++x)
                row[x] = indexAt(x, y);
            EGifPutLine(gif, row.data(), kSide);
        };
        if (interlaced) {
            for (const auto& pass : kPasses)
                for (int y = pass[0]; y < kSide; y += pass[1])
                    put(y);
        } else {
            for (int y = 0; y < kSide; ++y)
                put(y);
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
    }
};

// Built on the first call and destroyed at exit, which removes the files; the wrappers call
// files() in their argument lists, so writing the files happens before any timing loop starts.
const Files& files() {
    static const Files made;
    return made;
}

// Passing 0 as the requested channel count keeps the file's own channels; items are counted as
// 4096 x 4096 whatever stb reports.
void stbDecode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void giflibDecode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        // DGifSlurp reads every record into SavedImages; touching the first image's RasterBits
        // keeps the decode from being optimised away.
        DGifSlurp(gif);
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// The 66-byte BMP of 1 x 2^28 pixels whose file holds its bottom row: every
// row its iterator delivers, at the library's pixel limit, until the
// iterator says to stop, as the library's readers read rows. Stored bottom
// up, it gives all 2^28: the rows the file lacks as zeros, without reading
// the file, then the bottom row.
void BM_BmpRowsPastTheEnd_Codec(benchmark::State& state) {
    // decodeRows sets the limit to 2^28 on each call, so this benchmark sets the default itself
    // before making the codec, whichever benchmark ran before it.
    setCodecPixelLimit(kDefaultCodecPixelLimit);
    BmpFormatCodec codec;
    const FileSpecifier file = codecbench::spec(files().bmpPastEnd);
    int64_t delivered = 0;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(file));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows) {
            state.SkipWithError("no rows");
            return;
        }
        DataBuffer row(rows->getRowBytes());
        rows->start();
        // Reset on every iteration, so the counter reports the rows delivered by the last
        // iteration.
        delivered = 0;
        for (int32_t y = 0; y < rows->getNumRows(); ++y) {
            rows->getRow(row);
            ++delivered;
            // The loop ends at getNumRows or as soon as next reports no further row, whichever
            // comes first; the row fetched just before that stop is still counted.
            if (!rows->next())
                break;
        }
        rows->finish();
        benchmark::DoNotOptimize(row.getData());
    }
    // This benchmark reports no items-processed rate, only the count of rows delivered.
    state.counters["rows"] = static_cast<double>(delivered);
}

// Each pair reads the same file, once through the codec and once through the reference decoder, so
// their times compare directly.
void BM_Bmp24_Codec(benchmark::State& s) { decodeRows<BmpFormatCodec>(s, files().bmp24); }
void BM_Bmp24_Stb(benchmark::State& s) { stbDecode(s, files().bmp24); }
void BM_Bmp8_Codec(benchmark::State& s) { decodeRows<BmpFormatCodec>(s, files().bmp8); }
void BM_Bmp8_Stb(benchmark::State& s) { stbDecode(s, files().bmp8); }
void BM_TargaRle24_Codec(benchmark::State& s) { decodeRows<TargaFormatCodec>(s, files().tga); }
void BM_TargaRle24_Stb(benchmark::State& s) { stbDecode(s, files().tga); }
void BM_Gif_Codec(benchmark::State& s) { decodeRows<GifFormatCodec>(s, files().gif); }
void BM_Gif_Giflib(benchmark::State& s) { giflibDecode(s, files().gif); }
void BM_GifInterlaced_Codec(benchmark::State& s) { decodeRows<GifFormatCodec>(s, files().gifInterlaced); }
void BM_GifInterlaced_Giflib(benchmark::State& s) { giflibDecode(s, files().gifInterlaced); }

BENCHMARK(BM_Bmp24_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp8_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp8_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaRle24_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaRle24_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifInterlaced_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifInterlaced_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpRowsPastTheEnd_Codec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
