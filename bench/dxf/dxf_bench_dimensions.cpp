// Drawings of many dimensions, each drawn from a block of its own as CAD
// programs save them: 20, 2,000 and 20,000 aligned dimensions in model space;
// and 2,000 and 20,000 dimensions that come without blocks, as some programs
// and libraries write them, of every kind in turn (rotated, aligned, radius,
// diameter, angle, ordinate), whose blocks the load draws, and 2,000 of them
// carrying values of their own over their style's (DSTYLE overrides); and
// 2,000 rotated dimensions without blocks whose style names an arrowhead
// with filled pieces (the closed filled one, the dot, the small dot, the
// filled box, the filled datum triangle, the architectural tick).
// Each run loads one drawing and publishes its sheet as the drawing road does
// (frame, scale, Y2D file), from a fresh drawing each time; the best of three
// runs in one process is reported, with the time a dimension takes (on the
// clock and of the processor), so that the cost of a dimension at 20,000 can
// be set beside the cost at 2,000.
// peak_MB is the resident high-water mark of a fresh process that loads and
// publishes the drawing once.
// And saving the 2,000 dimensions without blocks as a DXF file: their
// generated blocks and each dimension drawn out, texts in ASCII
// (BM_SaveDimensionsWithoutBlocks); and the 2,000 drawn from blocks of
// their own, each drawn out as its block paints (BM_SaveDimensionsWithBlocks).
//
// Run: build-release/bench/dxf/dxf_bench --benchmark_filter=Dimensions

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include <stdlib.h>

#include "bench/dxf/DimensionSheets.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/PeakMemory.h"
#include "bench/dxf/SaveSheet.h"

namespace {

// A drawing of COUNT aligned dimensions in a row, dimension i measuring
// (20 i, 0)-(20 i + 10, 0) from 5 below; each names its block "*D<i>",
// which holds what a dimension shows: the dimension and extension lines, its
// text as MTEXT, two arrow INSERTs of "_CLOSED" (a block the file does not
// define, so the painter draws the arrowheads) and the definition points.
class DimensionDrawing : DxfGroupWriter {
public:
    DimensionDrawing(const std::string& path, long count) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(20.0 * count, 10);
        dimensionTablesStart({"0", "DEFPOINTS"});
        g(0, "ENDTAB"), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "BLOCKS");
        for (long i = 1; i <= count; ++i) {
            const double x = 20.0 * i;
            g(0, "BLOCK"), g(8, "0"), g(2, name(i)), gi(70, 1), gr(10, 0), gr(20, 0), gr(30, 0), g(3, name(i));
            g(0, "LINE"), g(8, "0"), gr(10, x), gr(20, 0), gr(30, 0), gr(11, x + 10), gr(21, 0), gr(31, 0);
            g(0, "LINE"), g(8, "0"), gr(10, x), gr(20, -4.375), gr(30, 0), gr(11, x), gr(21, 1.25), gr(31, 0);
            g(0, "LINE"), g(8, "0"), gr(10, x + 10), gr(20, -4.375), gr(30, 0), gr(11, x + 10), gr(21, 1.25), gr(31, 0);
            g(0, "MTEXT"), g(8, "0"), gr(10, x + 5), gr(20, 0.625), gr(30, 0), gr(40, 2.5), gi(71, 8);
            g(1, std::to_string(i).c_str()), g(7, "STANDARD");
            g(0, "INSERT"), g(8, "0"), g(2, "_CLOSED"), gr(10, x), gr(20, 0), gr(30, 0), gr(50, 180);
            g(0, "INSERT"), g(8, "0"), g(2, "_CLOSED"), gr(10, x + 10), gr(20, 0), gr(30, 0), gr(50, 0);
            for (const double px : {x, x + 10, x + 10}) {
                g(0, "POINT"), g(8, "DEFPOINTS"), gr(10, px), gr(20, px == x ? -5 : 0), gr(30, 0);
            }
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 1; i <= count; ++i) {
            const double x = 20.0 * i;
            g(0, "DIMENSION"), g(8, "0"), g(100, "AcDbEntity"), g(100, "AcDbDimension"), g(2, name(i));
            gr(10, x + 10), gr(20, 0), gr(30, 0), gr(11, x + 5), gr(21, 0.625), gr(31, 0), gi(70, 33), g(1, "");
            g(3, "STANDARD"), g(100, "AcDbAlignedDimension");
            gr(13, x), gr(23, -5), gr(33, 0), gr(14, x + 10), gr(24, -5), gr(34, 0);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

private:
    const char* name(long i) {
        std::snprintf(name_, sizeof name_, "*D%ld", i);
        return name_;
    }
    char name_[32] = {};
};

// A drawing of COUNT dimensions without blocks, dimension i at (40 i, 0) of
// the kind i % 6 picks, its text the measurement, in a style of two
// decimals whose trailing zeros go and whose arrowheads are filled. With
// OVERRIDES, each dimension carries values of its own in its extended data:
// a length factor, three decimals, a text height and an overall scale.
class UnblockedDimensionDrawing : UnblockedDimensionWriter {
public:
    UnblockedDimensionDrawing(const std::string& path, long count, bool overrides = false) {
        start(path, count);
        g(6, "ClosedFilled"), g(7, "ClosedFilled"), gi(271, 2), gi(78, 8);
        entities();
        for (long i = 1; i <= count; ++i) {
            const double x = 40.0 * i;
            const long kind = i % 6;
            g(0, "DIMENSION"), g(8, "0"), g(100, "AcDbEntity"), g(100, "AcDbDimension"), g(3, "STANDARD");
            g(1, i % 2 ? "" : "<>");
            switch (kind) {
            case 0:  // rotated, vertical
                gi(70, 32), gr(10, x - 5), gr(20, 0), gr(13, x), gr(23, 0), gr(14, x + 10), gr(24, 12.5);
                gr(50, 90);
                break;
            case 1:  // aligned
                gi(70, 33), gr(10, x + 10), gr(20, 5), gr(13, x), gr(23, 0), gr(14, x + 10), gr(24, 0);
                break;
            case 2:  // radius
                gi(70, 36), gr(10, x + 10), gr(20, 10), gr(15, x + 17.5), gr(25, 15), gr(40, 3);
                break;
            case 3:  // diameter
                gi(70, 35), gr(10, x), gr(20, 10), gr(15, x + 20), gr(25, 10);
                break;
            case 4:  // angle of three points
                gi(70, 37), gr(15, x), gr(25, 0), gr(13, x + 20), gr(23, 0), gr(14, x + 10), gr(24, 15);
                gr(10, x + 12), gr(20, 8);
                break;
            default:  // ordinate along x
                gi(70, 38 | 64), gr(10, 0), gr(20, 0), gr(13, x + 3), gr(23, 5), gr(14, x + 3), gr(24, 25);
                break;
            }
            if (overrides) {
                g(1001, "ACAD"), g(1000, "DSTYLE"), g(1002, "{"), gi(1070, 144), gr(1040, 1.5), gi(1070, 271);
                gi(1070, 3), gi(1070, 140), gr(1040, 0.25), gi(1070, 40), gr(1040, 2), g(1002, "}");
            }
        }
        finish();
    }
};

// The drawings, written once per process into a temporary folder that is
// removed at exit; those of Kind::Arrows with the arrowhead kStyleArrows[ARROW].
enum class Kind { Blocks, Unblocked, Overridden, Arrows };

class Drawings {
public:
    const std::string& path(long count, Kind kind = Kind::Blocks, int arrow = 0) {
        auto found = paths_.find({count, kind, arrow});
        if (found == paths_.end()) {
            static const char* const kNames[] = {"/dimensions", "/unblocked", "/overridden", "/arrows"};
            const std::string path = folder_.path() + kNames[static_cast<int>(kind)] + std::to_string(count) + "_" +
                                     std::to_string(arrow) + ".dxf";
            if (kind == Kind::Blocks) {
                DimensionDrawing(path, count);
            } else if (kind == Kind::Arrows) {
                ArrowDimensionDrawing(path, count, kStyleArrows[arrow]);
            } else {
                UnblockedDimensionDrawing(path, count, kind == Kind::Overridden);
            }
            found = paths_.emplace(std::make_tuple(count, kind, arrow), path).first;
        }
        return found->second;
    }

private:
    ScratchFolder folder_{"/tmp/dxf_dimensions_XXXXXX"};
    std::map<std::tuple<long, Kind, int>, std::string> paths_;
};

Drawings& drawings() {
    static Drawings all;
    return all;
}

peak::Register publishJob("dimensions", loadAndPublish);

void BM_LoadAndPublishDimensions(benchmark::State& state) {
    const long count = state.range(0);
    reportBestOfThree(state, drawings().path(count), count, "dimension", "dimensions");
}

BENCHMARK(BM_LoadAndPublishDimensions)
    ->Arg(20)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadAndPublishDimensionsWithoutBlocks(benchmark::State& state) {
    const long count = state.range(0);
    reportBestOfThree(state, drawings().path(count, Kind::Unblocked), count, "dimension", "dimensions");
}

BENCHMARK(BM_LoadAndPublishDimensionsWithoutBlocks)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same dimensions, each with values of its own over its style's.
void BM_LoadAndPublishDimensionsWithOverrides(benchmark::State& state) {
    const long count = state.range(0);
    reportBestOfThree(state, drawings().path(count, Kind::Overridden), count, "dimension", "dimensions");
}

BENCHMARK(BM_LoadAndPublishDimensionsWithOverrides)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 2,000 rotated dimensions without blocks whose style names the arrowhead
// kStyleArrows[argument]: each filled one beside the closed filled one.
// Instructions of its three publishes: valgrind --tool=callgrind
// --toggle-collect='*loadAndPublish*' dxf_bench
// --benchmark_filter=ArrowDimensions/1/ (the dot).
void BM_LoadAndPublishArrowDimensions(benchmark::State& state) {
    const int arrow = static_cast<int>(state.range(0));
    const std::string& path = drawings().path(2000, Kind::Arrows, arrow);
    reportBestOfThree(state, path, 2000, "dimension", "dimensions");
    state.SetLabel(kStyleArrows[arrow]);
}

BENCHMARK(BM_LoadAndPublishArrowDimensions)
    ->DenseRange(0, static_cast<int>(std::size(kStyleArrows)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The dimensions without blocks, loaded once, saved per iteration.
void BM_SaveDimensionsWithoutBlocks(benchmark::State& state) {
    const long count = state.range(0);
    saveDrawing(state, drawings().path(count, Kind::Unblocked), count);
}

BENCHMARK(BM_SaveDimensionsWithoutBlocks)->Arg(2000)->Unit(benchmark::kMillisecond);

// The dimensions drawn from blocks of their own, whose arrowheads the
// painter draws, saved: each block's pieces and those arrowheads written.
void BM_SaveDimensionsWithBlocks(benchmark::State& state) {
    const long count = state.range(0);
    saveDrawing(state, drawings().path(count), count);
}

BENCHMARK(BM_SaveDimensionsWithBlocks)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
