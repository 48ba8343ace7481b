// Painting speed: the generated large drawing of the DXF benchmark, the
// 20,000 rounded rectangles and slots beside their twin of LINE and ARC
// entities, a cutting sheet of 100,000 ARCs, 1,000 ANSI31 hatches beside
// their solid twin and sheets of 10,000 texts,
// each loaded once and painted as a Y2D file per iteration; reports
// entities per second (the entities of the main list) and the size of the
// Y2D file. The sheets of texts and of hatches (ANSI31 with and without
// holes, a dense pattern and the solid twins) also loaded, framed and
// published per iteration, as the drawing road publishes a sheet, with the
// resident high-water mark of a fresh process that publishes one once
// (peak_MB). The tests' drawing of two SPLINEs far past any sheet,
// without header extents and with extents that hold none of it,
// published as the best of three runs.
//
// One publish in a fresh process, to count its instructions:
//   valgrind --tool=callgrind --toggle-collect='*publishOnce*'
//       build-rel/bench/painter/painter_bench --peak-job=publish FILE.dxf
// (one command line).
// The hatch drawings themselves, to publish elsewhere:
//   build-rel/bench/painter/painter_bench --peak-job=hatch-drawings FOLDER

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "addin/dxf/DxfPainter.h"
#include "bench/dxf/CncArcs.h"
#include "bench/dxf/GeneratedDrawing.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/PaintSheet.h"
#include "bench/dxf/PatternHatches.h"
#include "bench/dxf/RoundedParts.h"
#include "bench/dxf/TextSheets.h"

namespace {

void BM_PaintLargeDrawing(benchmark::State& state) { paintDrawing(state, generated().path()); }

BENCHMARK(BM_PaintLargeDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 20,000 rounded rectangles and slots as bulged LWPOLYLINEs (0),
// their twin of LINE and ARC entities (1), solid hatches of line and arc
// edges (2) and their twin of bulged polyline paths (3).
void BM_PaintRoundedParts(benchmark::State& state) {
    paintDrawing(state, roundedParts(static_cast<int>(state.range(0))).path());
    state.SetLabel(roundedPartsLabel(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_PaintRoundedParts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100,000 ARCs as CNC programs write them.
void BM_PaintCncArcs(benchmark::State& state) { paintDrawing(state, cncArcs().path()); }

BENCHMARK(BM_PaintCncArcs)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 hatches over a sheet, each a square with a round hole: drawn by
// their ANSI31 pattern (0), and their twin filled solid (1).
void BM_PaintPatternHatches(benchmark::State& state) {
    paintDrawing(state, patternHatches(static_cast<int>(state.range(0))).path());
    state.SetLabel(PatternHatches::label(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_PaintPatternHatches)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 texts of each kind: MTEXTs with inline codes and stacks (0),
// plain MTEXTs (1), TEXTs at their insertion point (2), centred TEXTs (3),
// MTEXT notes that differ from each other, wrapped to two to four lines (4)
// and to seven to fifteen (5).
void BM_PaintTexts(benchmark::State& state) {
    const auto kind = static_cast<TextSheetKind>(state.range(0));
    paintDrawing(state, textSheet(kind).path());
    state.SetLabel(textSheetLabel(kind));
}

BENCHMARK(BM_PaintTexts)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

long publishOnce(const std::string& path) { return loadAndPublish(path) < 0 ? -1 : 0; }

// A fresh process that publishes the sheet at PATH once (for peak_MB, and
// to count the instructions of one publish under callgrind), and one that
// writes the hatch drawings into the folder PATH.
peak::Register publishJob("publish", publishOnce);
peak::Register hatchDrawingsJob("hatch-drawings", PatternHatches::writeAll);

// The hatch drawings of every form (PatternHatches::Form) loaded, framed
// and published, the whole road of a sheet: the patterns with holes and
// without, the dense pattern, and the solid twins.
void BM_PublishPatternHatches(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const std::string& path = patternHatches(form).path();
    publishDrawing(state, path, PatternHatches::kHatches);
    state.counters["peak_MB"] = peak::megabytes("publish", path);
    state.SetLabel(PatternHatches::label(form));
}

BENCHMARK(BM_PublishPatternHatches)
    ->DenseRange(0, PatternHatches::kForms - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same sheets loaded, framed and published: each MTEXT read, measured
// for the frame and painted.
void BM_PublishTexts(benchmark::State& state) {
    const auto kind = static_cast<TextSheetKind>(state.range(0));
    const std::string& path = textSheet(kind).path();
    publishDrawing(state, path, TextSheet::kTexts);
    state.counters["peak_MB"] = peak::megabytes("publish", path);
    state.SetLabel(textSheetLabel(kind));
}

BENCHMARK(BM_PublishTexts)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tests' drawing of two weighted SPLINEs in a block inserted at scale
// 1e300, far past any sheet (tests/data/dxf/drawings/far-splines.dxf),
// published from a copy: as it is (0), and with header extents
// (0, 0)-(100, 100) that hold none of it (1); the best of three runs, and
// peak_MB.
void BM_PublishFarSplines(benchmark::State& state) {
    ScratchFolder folder((std::filesystem::temp_directory_path() / "vex-far-XXXXXX").string());
    const std::string copy = folder.path() + "/far-splines.dxf";
    const std::string source = std::string(VEX_SOURCE_DIR) + "/tests/data/dxf/drawings/far-splines.dxf";
    if (state.range(0) == 0) {
        std::filesystem::copy_file(source, copy);
    } else {
        std::ifstream in(source, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fixture's lines end in CR LF.
        const std::string version = "AC1015\r\n";
        const size_t at = text.find(version);
        if (at == std::string::npos) {
            state.SkipWithError("the drawing has no version to put the extents after");
            return;
        }
        text.insert(at + version.size(),
                    "  9\r\n$EXTMIN\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n"
                    "  9\r\n$EXTMAX\r\n 10\r\n100.0\r\n 20\r\n100.0\r\n 30\r\n0.0\r\n");
        std::ofstream(copy, std::ios::binary) << text;
    }
    benchmark::DoNotOptimize(dxf_text_width(dxf_paint_font{}, u"DRAWN BY"));
    reportBestOfThree(state, copy, 2, "curve", "publish");
    state.SetLabel(state.range(0) == 0 ? "no extents" : "extents (0, 0)-(100, 100)");
}

BENCHMARK(BM_PublishFarSplines)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return peak::main(argc, argv); }
