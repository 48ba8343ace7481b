// Entities in planes of their own: 10,000 of each kind the format places
// in a plane of its own, level and tilted 20 degrees off the sheet, each
// sheet loaded once and painted as a Y2D file per iteration, and loaded,
// framed and published per iteration (the tilted ones are projected onto
// the sheet; the two should cost alike: callgrind's instructions of
// BM_PublishPlanes/KIND/1 against BM_PublishPlanes/KIND/0, under
// --benchmark_min_time=0 and --toggle-collect='*loadAndPublish*'). And the drawings
// from outside, none of them tilted: the sample drawing's three sheets and
// every DXF file of Debian's librecad-data, each copied into a scratch
// folder, loaded, framed and published once, for counting instructions
// under callgrind (valgrind --tool=callgrind painter_bench
// --benchmark_filter=BM_PublishOutsideDrawings).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/PaintSheet.h"
#include "bench/dxf/PlaneSheets.h"

namespace {

void BM_PaintPlanes(benchmark::State& state) {
    const auto kind = static_cast<PlaneKind>(state.range(0));
    const bool tilted = state.range(1) != 0;
    // The font is found before, as the first sheet of a publish finds it;
    // level and tilted sheets are painted at the same scale.
    benchmark::DoNotOptimize(dxf_text_width(dxf_paint_font{}, u"DRAWN BY"));
    paintDrawing(state, planeSheet(kind, tilted).path(), 2727300.041911 / 1000);
    state.SetLabel(std::string(planeKindLabel(kind)) + (tilted ? ", tilted" : ", level"));
}

void planeArguments(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < static_cast<int>(PlaneKind::Count); ++kind) {
        for (int tilted = 0; tilted < 2; ++tilted) b->Args({kind, tilted});
    }
}

BENCHMARK(BM_PaintPlanes)->Apply(planeArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sheets loaded, framed and published per iteration, as the
// drawing road publishes a sheet.
void BM_PublishPlanes(benchmark::State& state) {
    const auto kind = static_cast<PlaneKind>(state.range(0));
    const bool tilted = state.range(1) != 0;
    publishDrawing(state, planeSheet(kind, tilted).path(), PlaneSheet::kEntities);
    state.SetLabel(std::string(planeKindLabel(kind)) + (tilted ? ", tilted" : ", level"));
}

BENCHMARK(BM_PublishPlanes)->Apply(planeArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// The DXF files of the sample drawing (0) or of librecad-data (1), in name
// order.
std::vector<std::string> outsideDrawings(int64_t which) {
    std::vector<std::string> files;
    if (which == 0) {
        for (int sheet = 1; sheet <= 3; ++sheet)
            files.push_back(std::string(VEX_SOURCE_DIR) + "/samples/drawing/sheet" + std::to_string(sheet) + ".dxf");
        return files;
    }
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it("/usr/share/librecad", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".dxf") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each drawing published once: the instructions callgrind counts are the
// same run after run.
void BM_PublishOutsideDrawings(benchmark::State& state) {
    const std::vector<std::string> files = outsideDrawings(state.range(0));
    if (files.size() < (state.range(0) == 0 ? 3u : 100u)) {
        state.SkipWithError("the drawings are missing (scripts/install-deps installs librecad-data)");
        return;
    }
    ScratchFolder folder((std::filesystem::temp_directory_path() / "vex-outside-XXXXXX").string());
    std::vector<std::string> copies;
    for (size_t i = 0; i < files.size(); ++i) {
        copies.push_back(folder.path() + "/" + std::to_string(i) + ".dxf");
        std::filesystem::copy_file(files[i], copies.back());
    }
    benchmark::DoNotOptimize(dxf_text_width(dxf_paint_font{}, u"DRAWN BY"));
    long bytes = 0, published = 0;
    for (auto _ : state) {
        bytes = 0;
        published = 0;
        for (const std::string& copy : copies) {
            const long size = loadAndPublish(copy);
            if (size >= 0) {
                bytes += size;
                published += 1;
            }
        }
    }
    state.counters["files"] = static_cast<double>(copies.size());
    state.counters["published"] = static_cast<double>(published);
    state.counters["y2d_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetLabel(state.range(0) == 0 ? "sample drawing" : "librecad-data");
}

BENCHMARK(BM_PublishOutsideDrawings)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
