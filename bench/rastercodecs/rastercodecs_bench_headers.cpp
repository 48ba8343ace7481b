// Headers of a few hundred bytes that declare large frames, kept in
// tests/data: the 150-byte FLIC of 65535 x 4096 pixels (a frame of one
// black chunk) and the 628-byte PICTs of 6689 x 6688 and 16384 x 16384
// pixels (one DirectBitsRect of one pixel). Every row is read through the
// codec's row iterator; the heap the read holds is told against the bytes
// of the frame's rows.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "bench/rastercodecs/CodecRows.h"

namespace {

using namespace Imra;

int64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Every row of the kept file NAME through CODEC; the counters tell the
// rows, and the most heap held after a row (beyond what was held before
// the file was opened) as a share of the frame's row bytes.
template <class Codec>
void readEveryRow(benchmark::State& state, const char* name) {
    const std::string path = std::string(VEX_SOURCE_DIR) + "/tests/data/" + name;
    setCodecPixelLimit(int64_t{1} << 28);
    Codec codec;
    int64_t rowsRead = 0, frameBytes = 0, held = 0;
    for (auto _ : state) {
        const int64_t before = heapInUse();
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(codecbench::spec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
        if (!rows || rows->getNumRows() < 1) {
            state.SkipWithError("no rows");
            return;
        }
        DataBuffer row(rows->getRowBytes());
        const int32_t count = rows->getNumRows();
        rows->start();
        rowsRead = 0;
        for (int32_t y = 0; y < count; ++y) {
            rows->getRow(row);
            benchmark::DoNotOptimize(row.getData());
            ++rowsRead;
            if (y == 0 || y + 1 == count)
                held = std::max(held, heapInUse() - before);
            if (!rows->next())
                break;
        }
        rows->finish();
        frameBytes = int64_t{rows->getRowBytes()} * count;
    }
    state.SetLabel(name);
    state.counters["rows"] = static_cast<double>(rowsRead);
    state.counters["held/frame"] = frameBytes > 0 ? static_cast<double>(held) / static_cast<double>(frameBytes) : 0;
}

void BM_FlicHeaderEveryRow_Codec(benchmark::State& state) {
    readEveryRow<FlicFormatCodec>(state, "flic/black-frame-65535x4096.flc");
}

void BM_PictDirectPixelEveryRow_Codec(benchmark::State& state) {
    readEveryRow<PictFormatCodec>(state, "pict/direct-pixel-6689x6688.pct");
}

void BM_PictDirectPixelAtTheLimitEveryRow_Codec(benchmark::State& state) {
    readEveryRow<PictFormatCodec>(state, "pict/direct-pixel-16384x16384.pct");
}

}  // namespace

BENCHMARK(BM_FlicHeaderEveryRow_Codec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PictDirectPixelEveryRow_Codec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PictDirectPixelAtTheLimitEveryRow_Codec)->Unit(benchmark::kMillisecond)->UseRealTime();
