// Publishing sheets whose paints ask the same things again for each entity:
// 2,000 rotated dimensions without blocks whose style names the closed
// filled arrow, a block the drawing does not define (the load draws each
// dimension's block, the arrowheads from the built-in shape); 10,000 TEXTs
// and 10,000 MTEXTs, each drawn upside down by the INSERT that places it
// (a y scale of -1), its glyphs placed from how far they reach above and
// below the baseline. The texts lie in 100 blocks, one text each, every
// block inserted 100 times on a sheet of 1,000 x 1,000.
// Each run loads a drawing and publishes its sheet as the drawing road does
// (frame, scale, Y2D file); the best of three runs is reported.
//
// With DXF_BENCH_SHEETS naming a folder, the drawings are written there
// (arrow_dimensions.dxf, mirrored_texts.dxf, mirrored_mtexts.dxf) and kept,
// so that a whole publish of them through vexhost can be measured, by
// builds of other revisions too.
//
// Run: build-rel/bench/dxf/dxf_bench --benchmark_filter=Repeated
// Instructions of a whole publish: DXF_BENCH_SHEETS=DIR dxf_bench
//   --benchmark_filter=Repeated, then valgrind --tool=callgrind
//   build-rel/platform/vexhost --overwrite --output OUT.rvx DIR/FILE.dxf

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "bench/dxf/DimensionSheets.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/TextSheets.h"

namespace {

constexpr long kArrowDimensions = 2000;
constexpr long kMirroredTexts = 10000;
constexpr long kTextBlocks = 100;

enum class RepeatedSheet { ArrowDimensions = 0, MirroredTexts = 1, MirroredMtexts = 2 };

const char* const kSheetFiles[] = {"arrow_dimensions.dxf", "mirrored_texts.dxf", "mirrored_mtexts.dxf"};
const char* const kSheetLabels[] = {"2,000 dimensions, closed filled arrows", "10,000 TEXTs upside down",
                                    "10,000 MTEXTs upside down"};

// The drawing of 10,000 INSERTs of blocks T0 to T99, each holding one TEXT
// (MTEXTS false) or MTEXT at its origin; INSERT i places block i % 100 at
// (10 (i % 100), 10 (i / 100) + 8) with a y scale of -1.
class MirroredTextDrawing : DxfGroupWriter {
public:
    MirroredTextDrawing(const std::string& path, bool mtexts) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(1000, 1000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "BLOCKS");
        for (long k = 0; k < kTextBlocks; ++k) {
            const std::string name = "T" + std::to_string(k);
            g(0, "BLOCK"), g(8, "0"), g(2, name.c_str()), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0);
            g(3, name.c_str());
            // The K-th of VALUES, in turn, and K: no two blocks alike.
            auto valued = [k](const auto& values) {
                return std::string(values[k % std::size(values)]) + " " + std::to_string(k);
            };
            if (mtexts) {
                const std::string value = valued(kPlainMtextValues);
                g(0, "MTEXT"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), gr(40, 1), gr(41, 9), gi(71, 1 + k % 9);
                g(1, value.c_str());
            } else {
                const std::string value = valued(kTextValues);
                g(0, "TEXT"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), gr(40, 1), g(1, value.c_str());
            }
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");
        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 0; i < kMirroredTexts; ++i) {
            const std::string name = "T" + std::to_string(i % kTextBlocks);
            g(0, "INSERT"), g(8, "0"), g(2, name.c_str());
            gr(10, 10.0 * static_cast<double>(i % 100)), gr(20, 10.0 * static_cast<double>(i / 100) + 8), gr(30, 0);
            gr(41, 1), gr(42, -1), gr(43, 1);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }
};

// The three drawings, written once per process: into DXF_BENCH_SHEETS and
// kept, else into a temporary folder removed at exit.
class RepeatedSheets {
public:
    RepeatedSheets() {
        if (const char* kept = std::getenv("DXF_BENCH_SHEETS"); kept && *kept) {
            folder_ = kept;
        } else {
            scratch_ = std::make_unique<ScratchFolder>("/tmp/dxf_repeated_XXXXXX");
            folder_ = scratch_->path();
        }
        ArrowDimensionDrawing(path(RepeatedSheet::ArrowDimensions), kArrowDimensions, "ClosedFilled");
        MirroredTextDrawing(path(RepeatedSheet::MirroredTexts), false);
        MirroredTextDrawing(path(RepeatedSheet::MirroredMtexts), true);
    }
    std::string path(RepeatedSheet sheet) const { return folder_ + "/" + kSheetFiles[static_cast<int>(sheet)]; }

private:
    std::unique_ptr<ScratchFolder> scratch_;
    std::string folder_;
};

const RepeatedSheets& repeatedSheets() {
    static const RepeatedSheets sheets;
    return sheets;
}

peak::Register repeatedJob("repeated", loadAndPublish);

void BM_PublishRepeatedLookups(benchmark::State& state) {
    const auto sheet = static_cast<RepeatedSheet>(state.range(0));
    const long count = sheet == RepeatedSheet::ArrowDimensions ? kArrowDimensions : kMirroredTexts;
    reportBestOfThree(state, repeatedSheets().path(sheet), count,
                      sheet == RepeatedSheet::ArrowDimensions ? "dimension" : "text", "repeated");
    state.SetLabel(kSheetLabels[static_cast<int>(sheet)]);
}

BENCHMARK(BM_PublishRepeatedLookups)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
