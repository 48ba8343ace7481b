// Publishing sheets whose paints ask the same things again for each entity:
// 2,000 rotated dimensions without blocks whose style names the closed
// filled arrow, a block the drawing does not define (the load draws each
// dimension's block, the arrowheads from the built-in shape); 10,000 TEXTs
// and 10,000 MTEXTs, each drawn upside down by the INSERT that places it
// (a y scale of -1), its glyphs placed from how far they reach above and
// below the baseline. The texts lie in 100 blocks, one text each, every
// block inserted 100 times on a sheet of 1,000 x 1,000. 2,000 rotated
// dimensions drawn from blocks of their own whose arrows are the drawing's
// own _CLOSEDFILLED block, and the same with 20 arrow blocks of the drawing
// used in turn (the dimensions' arrows are decided from their blocks).
// 10,000 MTEXT notes of two to four lines, 1,000 of them each in a block of
// its own inserted 10 times, upside down (a y scale of -1) and upright:
// each line of a note drawn upside down is placed by how far its glyphs
// reach.
// Each run loads a drawing and publishes its sheet as the drawing road does
// (frame, scale, Y2D file); the best of three runs is reported.
//
// With DXF_BENCH_SHEETS naming a folder, the drawings are written there
// (arrow_dimensions.dxf, mirrored_texts.dxf, mirrored_mtexts.dxf,
// own_arrow_dimensions.dxf, own_arrows_20.dxf, mirrored_notes.dxf,
// upright_notes.dxf) and kept,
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
constexpr long kOwnArrowBlocks = 20;
constexpr long kNoteBlocks = 1000;
constexpr long kNoteInserts = 10;

enum class RepeatedSheet {
    ArrowDimensions = 0,
    MirroredTexts = 1,
    MirroredMtexts = 2,
    OwnArrowDimensions = 3,
    OwnArrows20 = 4,
    MirroredNotes = 5,
    UprightNotes = 6,
};

const char* const kSheetFiles[] = {"arrow_dimensions.dxf",     "mirrored_texts.dxf", "mirrored_mtexts.dxf",
                                   "own_arrow_dimensions.dxf", "own_arrows_20.dxf",  "mirrored_notes.dxf",
                                   "upright_notes.dxf"};
const char* const kSheetLabels[] = {"2,000 dimensions, closed filled arrows",
                                    "10,000 TEXTs upside down",
                                    "10,000 MTEXTs upside down",
                                    "2,000 dimensions, the drawing's own arrow block",
                                    "2,000 dimensions, 20 arrow blocks of the drawing",
                                    "10,000 MTEXT notes upside down",
                                    "10,000 MTEXT notes upright"};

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

// The drawing of 10,000 INSERTs of blocks N0 to N999, each holding an MTEXT
// note of two to four lines of its own at its origin; INSERT i places block
// i % 1,000 at (10 (i % 100), 10 (i / 100) + 8) with a y scale of -1
// (MIRRORED) or 1.
class NoteDrawing : DxfGroupWriter {
public:
    NoteDrawing(const std::string& path, bool mirrored) {
        static const char* const kNotes[] = {
            "Break all sharp edges %ld x 45%%%%d\\Punless stated otherwise",
            "Surface finish Ra %ld.2\\Pon all machined faces\\Pdeburr",
            "Tolerances to ISO 2768-m\\Pholes %%%%c%ld H7\\Pthrough\\Pboth sides",
        };
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(1000, 1000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "BLOCKS");
        for (long k = 0; k < kNoteBlocks; ++k) {
            const std::string name = "N" + std::to_string(k);
            g(0, "BLOCK"), g(8, "0"), g(2, name.c_str()), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0);
            g(3, name.c_str());
            char note[160];
            std::snprintf(note, sizeof note, kNotes[k % std::size(kNotes)], k);
            g(0, "MTEXT"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), gr(40, 0.5), gr(41, 9), gi(71, 1 + k % 9);
            g(1, note);
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");
        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 0; i < kNoteBlocks * kNoteInserts; ++i) {
            const std::string name = "N" + std::to_string(i % kNoteBlocks);
            g(0, "INSERT"), g(8, "0"), g(2, name.c_str());
            gr(10, 10.0 * static_cast<double>(i % 100)), gr(20, 10.0 * static_cast<double>(i / 100) + 8), gr(30, 0);
            gr(41, 1), gr(42, mirrored ? -1 : 1), gr(43, 1);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }
};

// The drawings, written once per process: into DXF_BENCH_SHEETS and
// kept, else into a temporary folder removed at exit.
class RepeatedSheets {
public:
    RepeatedSheets() {
        ArrowDimensionDrawing(path(RepeatedSheet::ArrowDimensions), kArrowDimensions, "ClosedFilled");
        MirroredTextDrawing(path(RepeatedSheet::MirroredTexts), false);
        MirroredTextDrawing(path(RepeatedSheet::MirroredMtexts), true);
        OwnArrowDimensionDrawing(path(RepeatedSheet::OwnArrowDimensions), kArrowDimensions, 1);
        OwnArrowDimensionDrawing(path(RepeatedSheet::OwnArrows20), kArrowDimensions, kOwnArrowBlocks);
        NoteDrawing(path(RepeatedSheet::MirroredNotes), true);
        NoteDrawing(path(RepeatedSheet::UprightNotes), false);
    }
    std::string path(RepeatedSheet sheet) const { return folder_.path() + "/" + kSheetFiles[static_cast<int>(sheet)]; }

private:
    SheetFolder folder_{"/tmp/dxf_repeated_XXXXXX"};
};

const RepeatedSheets& repeatedSheets() {
    static const RepeatedSheets sheets;
    return sheets;
}

peak::Register repeatedJob("repeated", loadAndPublish);

void BM_PublishRepeatedLookups(benchmark::State& state) {
    const auto sheet = static_cast<RepeatedSheet>(state.range(0));
    const bool dimensions = sheet == RepeatedSheet::ArrowDimensions || sheet == RepeatedSheet::OwnArrowDimensions ||
                            sheet == RepeatedSheet::OwnArrows20;
    const long count = dimensions ? kArrowDimensions : kMirroredTexts;
    reportBestOfThree(state, repeatedSheets().path(sheet), count, dimensions ? "dimension" : "text", "repeated");
    state.SetLabel(kSheetLabels[static_cast<int>(sheet)]);
}

BENCHMARK(BM_PublishRepeatedLookups)
    ->DenseRange(0, 6)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
