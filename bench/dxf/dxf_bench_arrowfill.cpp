// Dimensions whose arrow blocks hold a solid HATCH, which a save draws out
// as the painter fills it: one dimension whose arrows are a star of 801
// corners, every side crossing nearly every other; one whose arrows are a
// comb of 20,000 corners whose closing side runs across half its teeth;
// and 2,000 dimensions whose arrows are a triangle with a triangular hole.
// Each drawing is loaded once and saved per iteration (saved_MB: the size
// of the saved file), and loaded and published as the drawing road does
// (y2d_MB: the size of the Y2D file).
//
// Run: build-rel/bench/dxf/dxf_bench --benchmark_filter=ArrowFill

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>

#include "bench/dxf/DimensionSheets.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/SaveSheet.h"

namespace {

enum ArrowFill { Star = 0, Comb = 1, Holed = 2 };
constexpr const char* kArrowFillNames[] = {"star of 801 corners", "comb of 20,000 corners", "2,000 holed"};

// The star of 801 corners drawn in one stroke about (-0.5, 0), each corner
// 400 corners on from the last.
HatchLoops star() {
    std::vector<std::pair<double, double>> loop;
    for (int i = 0; i < 801; ++i) {
        const double a = 2 * M_PI * (400.0 * i / 801);
        loop.emplace_back(-0.5 + 0.5 * std::cos(a), 0.5 * std::sin(a));
    }
    return {loop};
}

// A comb of 5,000 teeth 0.01 wide and 1 tall on a base 1 tall, 20,000
// corners, leftwards from the origin; its closing side runs from the top of
// its last tooth straight back to its first corner, across half its teeth.
HatchLoops comb() {
    std::vector<std::pair<double, double>> loop = {{0, 0}};
    for (int i = 0; i < 5000; ++i) {
        const double x0 = -0.02 * i, x1 = x0 - 0.01;
        loop.insert(loop.end(), {{x0, 1}, {x0, 2}, {x1, 2}});
        if (i < 4999) loop.emplace_back(x1, 1);
    }
    return {loop};
}

const std::string& drawing(int kind) {
    static ScratchFolder folder("/tmp/dxf_arrowfill_XXXXXX");
    static std::map<int, std::string> paths;
    auto found = paths.find(kind);
    if (found == paths.end()) {
        const std::string path = folder.path() + "/arrowfill" + std::to_string(kind) + ".dxf";
        if (kind == Star) {
            const HatchLoops loops = star();
            OwnArrowDimensionDrawing(path, 1, 1, &loops);
        } else if (kind == Comb) {
            const HatchLoops loops = comb();
            OwnArrowDimensionDrawing(path, 1, 1, &loops, 1);
        } else {
            const HatchLoops loops = {{{0, 0}, {-1.2, 0.5}, {-1.2, -0.5}}, {{-0.4, 0}, {-1, 0.3}, {-1, -0.3}}};
            OwnArrowDimensionDrawing(path, 2000, 1, &loops);
        }
        found = paths.emplace(kind, path).first;
    }
    return found->second;
}

long dimensionsOf(int kind) { return kind == Holed ? 2000 : 1; }

void BM_SaveArrowFill(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    saveDrawing(state, drawing(kind), dimensionsOf(kind));
    state.SetLabel(kArrowFillNames[kind]);
}

BENCHMARK(BM_SaveArrowFill)->DenseRange(Star, Holed)->Unit(benchmark::kMillisecond);

void BM_PublishArrowFill(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    publishDrawing(state, drawing(kind), dimensionsOf(kind));
    state.SetLabel(kArrowFillNames[kind]);
}

BENCHMARK(BM_PublishArrowFill)->DenseRange(Star, Holed)->Unit(benchmark::kMillisecond);

}  // namespace
