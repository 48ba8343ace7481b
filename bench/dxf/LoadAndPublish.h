#pragma once

// Loading a drawing and publishing its sheet as the drawing road does
// (frame, scale, Y2D file beside the drawing), and the best of three such
// runs in one process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <malloc.h>
#include <time.h>

#include "addin/dxf/DxfPainter.h"
#include "bench/dxf/PeakMemory.h"
#include "y2d/YT_Stream.h"

namespace {

// Loads the drawing at PATH and publishes its sheet into a Y2D file beside
// it; the Y2D file's size, or -1.
long loadAndPublish(const std::string& path) {
    const dxf_drawing drawing = dxf_drawing_create();
    long size = -1;
    dxf_bounds frame;
    if (dxf_drawing_load(drawing, 0, path.c_str()) == 1 && dxf_drawing_frame(drawing, &frame) == 1) {
        drawingScale = 2727300.041911 / std::max(frame.right - frame.left, frame.top - frame.bottom);
        const std::string y2d = std::filesystem::path(path).replace_extension(".y2d").string();
        const std::u16string name(y2d.begin(), y2d.end());
        YT_Stream stream;
        stream.set_filename(name.c_str());
        stream.set_file_mode(YT_Stream::Write);
        stream.open();
        const int painted = dxf_drawing_paint_from(drawing, 0, &stream, frame.left, frame.bottom);
        stream.close();
        if (painted == 1) size = static_cast<long>(std::filesystem::file_size(y2d));
    }
    dxf_drawing_destroy(drawing);
    return size;
}

// Loads, frames and publishes the sheet at PATH per iteration, the font
// found before as the first sheet of a publish finds it for the others;
// reports ITEMS items an iteration and the size of the Y2D file.
inline void publishDrawing(benchmark::State& state, const std::string& path, int64_t items) {
    benchmark::DoNotOptimize(dxf_text_width(dxf_paint_font{}, u"DRAWN BY"));
    long size = 0;
    // The size is kept outside DoNotOptimize: what GCC makes of a value
    // that DoNotOptimize may change loses it (the counter read 0).
    for (auto _ : state) {
        const long published = loadAndPublish(path);
        benchmark::DoNotOptimize(published);
        size = published;
    }
    if (size < 0) state.SkipWithError("the sheet does not publish");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
    state.counters["y2d_MB"] = static_cast<double>(size) / 1e6;
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of three runs of loadAndPublish on PATH: on the clock and of
// the processor (which other work on a busy machine disturbs less), and
// the Y2D file's size (-1 when the drawing does not load or paint).
struct BestRun {
    double seconds = 0;
    double processor = 0;
    long y2dSize = -1;
};

BestRun bestOfThree(const std::string& path) {
    BestRun best;
    for (int run = 0; run < 3; ++run) {
        // Every run takes its memory from the system afresh, as the first
        // sheet of a publish does: without this, the memory the allocator
        // keeps from the run before serves a small drawing again but not a
        // large one, which it hands back.
        malloc_trim(0);
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorSeconds();
        best.y2dSize = loadAndPublish(path);
        const double processor = processorSeconds() - processorStart;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best.y2dSize < 0) return best;
        if (run == 0 || seconds < best.seconds) best.seconds = seconds;
        if (run == 0 || processor < best.processor) best.processor = processor;
    }
    return best;
}

// Runs STATE as the best of three runs on the drawing at PATH of COUNT
// entities of one kind (named EACH in the counters: "us_per_mesh"), with
// the peak memory of the fresh process that JOB (a peak::Register of
// loadAndPublish) runs.
inline void reportBestOfThree(benchmark::State& state, const std::string& path, long count,
                              const std::string& each, const char* job) {
    BestRun best;
    for (auto _ : state) {
        best = bestOfThree(path);
        if (best.y2dSize < 0) {
            state.SkipWithError("the drawing does not load or paint");
            return;
        }
    }
    state.counters["best_s"] = best.seconds;
    state.counters["us_per_" + each] = best.seconds * 1e6 / static_cast<double>(count);
    // The processor time of the best run, which other work on a busy
    // machine disturbs less than the time on the clock.
    state.counters["cpu_us_per_" + each] = best.processor * 1e6 / static_cast<double>(count);
    state.counters["dxf_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["y2d_MB"] = static_cast<double>(best.y2dSize) / 1e6;
    state.counters["peak_MB"] = peak::megabytes(job, path);
}

}  // namespace
