// Painting 10,000 TEXTs, each a title block field of 21 characters, as a
// Y2D file: left on their baseline at their insertion point (0), centred
// on their alignment point (1), centred on it at their middle (2, which
// looks up the font's cap height), and left at their insertion point 0.8
// as wide as their glyphs (3). Each drawing is loaded once; each iteration
// paints it. Centred texts are measured, the others are not; the font is
// found before the paints.
//
// And saving the left ones, ASCII texts, as a DXF file (BM_SaveTexts).
//
// Run: build-release/bench/dxf/dxf_bench --benchmark_filter=PaintTexts
// Instructions of one paint: valgrind --tool=callgrind
//   --toggle-collect='dxf_drawing_paint(*' on that filter, inclusive count
//   of dxf_drawing_paint over its calls.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "addin/dxf/DxfPainter.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/PaintSheet.h"
#include "bench/dxf/SaveSheet.h"

namespace {

constexpr long kTexts = 10000;
const char* const kPlacements[] = {"left", "centred", "middle centred", "width factor 0.8"};

// The drawing of 10,000 TEXTs of PLACEMENT (0 to 3), 100 a row.
class PlacedTexts : DxfGroupWriter {
public:
    explicit PlacedTexts(int placement) : folder_("/tmp/vex-bench-texts-XXXXXX") {
        path_ = folder_.path() + "/texts.dxf";
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) return;
        header(2000, 1000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 0; i < kTexts; ++i) {
            const double x = 20.0 * static_cast<double>(i % 100), y = 10.0 * static_cast<double>(i / 100);
            g(0, "TEXT"), g(8, "0"), gr(10, x), gr(20, y), gr(30, 0), gr(40, 2.5);
            g(1, "DRAWN BY: J. SMITH 42");
            if (placement == 1 || placement == 2) {
                gi(72, 1), gi(73, placement == 2 ? 2 : 0), gr(11, x + 10), gr(21, y + 1.25), gr(31, 0);
            }
            if (placement == 3) gr(41, 0.8);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        std::fclose(f_);
        f_ = nullptr;
    }
    const std::string& path() const { return path_; }

private:
    ScratchFolder folder_;
    std::string path_;
};

void BM_PaintTexts(benchmark::State& state) {
    const int placement = static_cast<int>(state.range(0));
    const PlacedTexts texts(placement);
    const dxf_drawing drawing = dxf_drawing_create();
    if (dxf_drawing_load(drawing, 0, texts.path().c_str()) != 1) {
        state.SkipWithError("the drawing does not load");
        dxf_drawing_destroy(drawing);
        return;
    }
    drawingScale = 2727300.041911 / 2000;
    // The font is found before the first paint, as the first sheet of a
    // publish finds it for the others.
    benchmark::DoNotOptimize(dxf_text_width(dxf_paint_font{}, u"DRAWN BY"));
    const std::string path = std::filesystem::path(texts.path()).replace_extension(".y2d").string();
    const std::u16string name(path.begin(), path.end());
    for (auto _ : state) benchmark::DoNotOptimize(paintSheet(drawing, name));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTexts);
    state.counters["y2d_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.SetLabel(kPlacements[placement]);
    dxf_drawing_destroy(drawing);
}

BENCHMARK(BM_PaintTexts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The left texts saved per iteration: each value is ASCII.
void BM_SaveTexts(benchmark::State& state) {
    const PlacedTexts texts(0);
    saveDrawing(state, texts.path(), kTexts);
}

BENCHMARK(BM_SaveTexts)->Unit(benchmark::kMillisecond);

}  // namespace
