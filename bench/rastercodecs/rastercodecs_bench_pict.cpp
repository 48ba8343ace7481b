// A 4096 x 4096 picture of one DirectBitsRect (32-bit pixels, three
// component planes a row, PackBits) decoded row by row through the PICT
// codec, beside MagickCore reading the same file; the same frame as one
// 8-bit PackBitsRect; a picture whose drawn box is refused; and a picture
// of 45,000 DirectBitsRects of one pixel each (3.3 MB), with the heap bytes
// its opened frame holds before its rows are drawn (the most it holds).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "bench/rastercodecs/CodecRows.h"

namespace {

using namespace Imra;

using codecbench::kSide;

// Runs of 8 along a row, varied from row to row and channel to channel.
uint8_t sampleAt(int x, int y, int channel) {
    return static_cast<uint8_t>(((x / 8) * (13 + 6 * channel) + y * 7 + ((x * y) >> 9)) & 0xFF);
}

void put16(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, static_cast<int>(v >> 16));
    put16(b, static_cast<int>(v & 0xFFFF));
}
void putRect(std::vector<uint8_t>& b, int top, int left, int bottom, int right) {
    for (int v : {top, left, bottom, right})
        put16(b, v);
}

// PackBits: runs of 3 or more repeated, the rest as literals.
void packBits(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    size_t at = 0;
    while (at < n) {
        size_t run = 1;
        while (at + run < n && run < 128 && in[at + run] == in[at])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(in[at]);
            at += run;
            continue;
        }
        size_t literal = 0;
        while (at + literal < n && literal < 128) {
            if (at + literal + 2 < n && in[at + literal] == in[at + literal + 1] &&
                in[at + literal] == in[at + literal + 2])
                break;
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), in + at, in + at + literal);
        at += literal;
    }
}

// The start of a version-2 picture of a SIDE x SIDE frame.
std::vector<uint8_t> pictureStart(int side) {
    std::vector<uint8_t> b(512, 0);
    put16(b, 0);
    putRect(b, 0, 0, side, side);
    put16(b, 0x0011);
    put16(b, 0x02FF);
    put16(b, 0x0C00);
    b.insert(b.end(), 24, 0);
    return b;
}

// A pixel map's fields after its row size, up to the colour table.
void putPixelMap(std::vector<uint8_t>& b, int side, int pixelSize, int components, int packType) {
    putRect(b, 0, 0, side, side);
    put16(b, 0);
    put16(b, packType);
    put32(b, 0);
    put32(b, 0x480000);
    put32(b, 0x480000);
    put16(b, pixelSize <= 8 ? 0 : 16);
    put16(b, pixelSize);
    put16(b, components);
    put16(b, pixelSize <= 8 ? pixelSize : 8);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
}

void finish(std::vector<uint8_t>& b, const std::string& path) {
    if ((b.size() - 512) % 2 != 0)
        b.push_back(0);
    put16(b, 0x00FF);
    codecbench::save(path, b);
}

struct File {
    std::string folder, path;

    File() {
        char pattern[] = "/tmp/pict-bench-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/direct.pct";
        std::vector<uint8_t> b = pictureStart(kSide);
        put16(b, 0x009A);
        put32(b, 0xFF);
        put16(b, (0x8000 | 4 * kSide) & 0xFFFF);
        putPixelMap(b, kSide, 32, 3, 4);
        putRect(b, 0, 0, kSide, kSide);
        putRect(b, 0, 0, kSide, kSide);
        put16(b, 0);
        std::vector<uint8_t> planes(3 * kSide), packed;
        for (int y = 0; y < kSide; ++y) {
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < kSide; ++x)
                    planes[c * kSide + x] = sampleAt(x, y, c);
            packed.clear();
            packBits(planes.data(), planes.size(), packed);
            put16(b, static_cast<int>(packed.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
        finish(b, path);
    }
    ~File() {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

const File& file() {
    static const File made;
    return made;
}

// A 4096 x 4096 picture of one 8-bit PackBitsRect over the whole frame,
// delivered as palette indexes.
struct IndexedFile {
    std::string path = file().folder + "/indexed.pct";

    IndexedFile() {
        std::vector<uint8_t> b = pictureStart(kSide);
        put16(b, 0x0098);
        put16(b, 0x8000 | kSide);
        putPixelMap(b, kSide, 8, 1, 0);
        put32(b, 0);
        put16(b, 0x8000);
        put16(b, 255);
        for (int i = 0; i < 256; ++i) {
            uint8_t rgb[3];
            codecbench::colourOf(static_cast<uint8_t>(i), rgb);
            put16(b, i);
            for (uint8_t c : rgb)
                put16(b, c * 257);
        }
        putRect(b, 0, 0, kSide, kSide);
        putRect(b, 0, 0, kSide, kSide);
        put16(b, 0);
        std::vector<uint8_t> row(kSide), packed;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[x] = codecbench::indexAt(x, y);
            packed.clear();
            packBits(row.data(), row.size(), packed);
            put16(b, static_cast<int>(packed.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
        finish(b, path);
    }
    ~IndexedFile() { unlink(path.c_str()); }
};

// A picture of one 7000 x 7000 DirectBitsRect, 3 MB of runs: its drawn box
// of 294,000,000 bytes is beyond the limit, and the read is refused.
struct BeyondFile {
    static constexpr int kBeyondSide = 7000;
    std::string path = file().folder + "/beyond.pct";

    BeyondFile() {
        std::vector<uint8_t> b = pictureStart(kBeyondSide);
        put16(b, 0x009A);
        put32(b, 0xFF);
        put16(b, (0x8000 | 4 * kBeyondSide) & 0xFFFF);
        putPixelMap(b, kBeyondSide, 32, 3, 4);
        putRect(b, 0, 0, kBeyondSide, kBeyondSide);
        putRect(b, 0, 0, kBeyondSide, kBeyondSide);
        put16(b, 0);
        const std::vector<uint8_t> planes(3 * kBeyondSide, 0x11);
        std::vector<uint8_t> packed;
        packBits(planes.data(), planes.size(), packed);
        for (int y = 0; y < kBeyondSide; ++y) {
            put16(b, static_cast<int>(packed.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
        finish(b, path);
    }
    ~BeyondFile() { unlink(path.c_str()); }
};

// 45,000 DirectBitsRects of one unpacked 32-bit pixel each, drawn into the
// top left pixel of a 1 x 1 frame.
struct ManyOperationsFile {
    static constexpr int kOperations = 45000;
    std::string path = file().folder + "/operations.pct";
    size_t bytes = 0;

    ManyOperationsFile() {
        std::vector<uint8_t> b = pictureStart(1);
        for (int i = 0; i < kOperations; ++i) {
            put16(b, 0x009A);
            put32(b, 0xFF);
            put16(b, 0x8000 | 4);
            putPixelMap(b, 1, 32, 3, 0);
            putRect(b, 0, 0, 1, 1);
            putRect(b, 0, 0, 1, 1);
            put16(b, 0);
            b.insert(b.end(), {0, 0x10, 0x20, static_cast<uint8_t>(i)});
        }
        finish(b, path);
        bytes = b.size();
    }
    ~ManyOperationsFile() { unlink(path.c_str()); }
};

const ManyOperationsFile& manyOperationsFile() {
    static const ManyOperationsFile made;
    return made;
}

const IndexedFile& indexedFile() {
    static const IndexedFile made;
    return made;
}

const BeyondFile& beyondFile() {
    static const BeyondFile made;
    return made;
}

void BM_PictDirect_Codec(benchmark::State& state) {
    codecbench::decodeRows<PictFormatCodec>(state, file().path);
}

void BM_PictIndexed_Codec(benchmark::State& state) {
    codecbench::decodeRows<PictFormatCodec>(state, indexedFile().path);
}

// Opening the frame and asking for its rows, which are refused.
void BM_PictBoxBeyondTheLimit_Codec(benchmark::State& state) {
    setCodecPixelLimit(int64_t{1} << 28);
    PictFormatCodec codec;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(codecbench::spec(beyondFile().path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows || rows->getNumRows() != 0) {
            state.SkipWithError("not refused");
            return;
        }
    }
}

// Heap bytes in use.
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_PictManyOperations_Codec(benchmark::State& state) {
    const ManyOperationsFile& many = manyOperationsFile();
    {
        // What the frame holds once opened, before any row is asked for.
        PictFormatCodec codec;
        const double before = heapBytes();
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(codecbench::spec(many.path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        state.counters["held_MB"] = (heapBytes() - before) / (1024.0 * 1024.0);
    }
    codecbench::decodeRows<PictFormatCodec>(state, many.path);
    state.counters["file_MB"] = static_cast<double>(many.bytes) / (1024.0 * 1024.0);
}

void BM_PictDirect_MagickCore(benchmark::State& state) {
    codecbench::magickDecode(state, "PICT:" + file().path);
}

}  // namespace

BENCHMARK(BM_PictDirect_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictDirect_MagickCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictIndexed_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictBoxBeyondTheLimit_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictManyOperations_Codec)->Unit(benchmark::kMillisecond);
