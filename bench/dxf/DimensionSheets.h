#pragma once

// Generated drawings of dimensions without blocks, whose blocks the load
// draws: the writer of their tables and sections, and a row of rotated
// dimensions whose style names an arrow block the drawing does not define;
// and rows of rotated dimensions drawn from blocks of their own whose
// arrows are blocks of the drawing.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/dxf/DxfGroups.h"

namespace {

// Writes a drawing of COUNT dimensions without blocks, 40 apart along x:
// START writes its tables up to the groups of its style STANDARD (text
// above the line), which the caller adds; ENTITIES opens its entities;
// FINISH closes the file.
class UnblockedDimensionWriter : protected DxfGroupWriter {
protected:
    void start(const std::string& path, long count) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(40.0 * count + 40, 40);
        dimensionTablesStart({"0"});
        gr(147, 0.625), gi(77, 1);
    }
    void entities() const { g(0, "ENDTAB"), g(0, "ENDSEC"), g(0, "SECTION"), g(2, "ENTITIES"); }
    void finish() {
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }
};

// The arrowheads of the drawings of dimensions whose style names one.
constexpr const char* kStyleArrows[] = {"ClosedFilled", "_DOT", "_DOTSMALL", "_BOXFILLED", "_DATUMFILLED", "_ARCHTICK"};

// A drawing of COUNT rotated dimensions without blocks in a row, dimension
// i measuring (40 i, 0)-(40 i + 10, 0) from 5 above, its text the
// measurement above the line, in a style whose arrow block (DIMBLK) is
// ARROW.
class ArrowDimensionDrawing : UnblockedDimensionWriter {
public:
    ArrowDimensionDrawing(const std::string& path, long count, const char* arrow) {
        start(path, count);
        g(5, arrow);
        entities();
        for (long i = 1; i <= count; ++i) {
            const double x = 40.0 * i;
            g(0, "DIMENSION"), g(8, "0"), g(100, "AcDbEntity"), g(100, "AcDbDimension"), g(3, "STANDARD");
            g(1, ""), gi(70, 32), gr(10, x), gr(20, 5), gr(13, x), gr(23, 0), gr(14, x + 10), gr(24, 0), gr(50, 0);
        }
        finish();
    }
};

// A drawing of COUNT rotated dimensions in a row, each drawn from a block
// of its own, as a drawing saved with its dimensions' blocks holds them:
// dimension i measures (40 i, 0)-(40 i + 10, 0) from 5 above, its block
// *D<i> holding the dimension line, the two extension lines, an INSERT of
// an arrow block at each end (scaled to the arrow size 2.5, the block's
// tip at its origin and its body along -x), the measurement as an MTEXT
// and its definition points on DEFPOINTS. The drawing holds its own arrow
// blocks, each a filled triangle: with ARROWS 1 the one named
// _CLOSEDFILLED, with more, _CLOSEDFILLED and _CLOSEDFILL01 onwards (names
// as long), dimension i using the (i mod ARROWS)-th of them at both ends.
// Given LOOPS, each arrow block holds instead one solid HATCH of those
// loops (the first the outer one), inserted at the scale ARROW_SCALE.
using HatchLoops = std::vector<std::vector<std::pair<double, double>>>;
class OwnArrowDimensionDrawing : UnblockedDimensionWriter {
public:
    OwnArrowDimensionDrawing(const std::string& path, long count, long arrows, const HatchLoops* loops = nullptr,
                             double arrowScale = 2.5) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(40.0 * count + 40, 40);
        dimensionTablesStart({"0", "DEFPOINTS"});
        gr(147, 0.625), gi(77, 1), g(5, "_CLOSEDFILLED");
        g(0, "ENDTAB"), g(0, "ENDSEC");
        g(0, "SECTION"), g(2, "BLOCKS");
        for (long k = 0; k < arrows; ++k) {
            const std::string name = arrowName(k);
            g(0, "BLOCK"), g(8, "0"), g(2, name.c_str()), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0);
            g(3, name.c_str());
            if (loops) {
                solidHatch(*loops);
            } else {
                g(0, "SOLID"), g(8, "0"), gi(62, 0), gr(10, 0), gr(20, 0), gr(30, 0), gr(11, -1), gr(21, -1.0 / 6);
                gr(31, 0), gr(12, -1), gr(22, 1.0 / 6), gr(32, 0), gr(13, -1), gr(23, 1.0 / 6), gr(33, 0);
            }
            g(0, "ENDBLK"), g(8, "0");
        }
        for (long i = 1; i <= count; ++i) {
            const double x = 40.0 * i;
            const std::string name = "*D" + std::to_string(i);
            const std::string arrow = arrowName(i % arrows);
            g(0, "BLOCK"), g(8, "0"), g(2, name.c_str()), gi(70, 1), gr(10, 0), gr(20, 0), gr(30, 0);
            g(3, name.c_str());
            g(0, "LINE"), g(8, "0"), gi(62, 0), gr(10, x), gr(20, 5), gr(30, 0), gr(11, x + 10), gr(21, 5), gr(31, 0);
            g(0, "LINE"), g(8, "0"), gi(62, 0), gr(10, x), gr(20, 0.625), gr(30, 0), gr(11, x), gr(21, 6.25), gr(31, 0);
            g(0, "LINE"), g(8, "0"), gi(62, 0), gr(10, x + 10), gr(20, 0.625), gr(30, 0), gr(11, x + 10), gr(21, 6.25);
            gr(31, 0);
            for (const double end : {0.0, 1.0}) {
                g(0, "INSERT"), g(8, "0"), gi(62, 0), g(2, arrow.c_str()), gr(10, x + 10 * end), gr(20, 5), gr(30, 0);
                gr(41, arrowScale), gr(42, arrowScale), gr(43, arrowScale), gr(50, end == 0 ? 180 : 0);
            }
            g(0, "MTEXT"), g(8, "0"), gi(62, 0), gr(10, x + 5), gr(20, 5.625), gr(30, 0), gr(40, 2.5), gi(71, 8);
            g(1, "10");
            for (const double end : {0.0, 10.0}) {
                g(0, "POINT"), g(8, "DEFPOINTS"), gr(10, x + end), gr(20, 0), gr(30, 0);
            }
            g(0, "POINT"), g(8, "DEFPOINTS"), gr(10, x + 10), gr(20, 5), gr(30, 0);
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");
        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 1; i <= count; ++i) {
            const double x = 40.0 * i;
            const std::string name = "*D" + std::to_string(i);
            g(0, "DIMENSION"), g(8, "0"), g(100, "AcDbEntity"), g(2, name.c_str()), g(100, "AcDbDimension");
            g(3, "STANDARD"), g(1, ""), gi(70, 32), gr(10, x + 10), gr(20, 5), gr(11, x + 5), gr(21, 5.625);
            g(100, "AcDbAlignedDimension"), gr(13, x), gr(23, 0), gr(14, x + 10), gr(24, 0), gr(50, 0);
            g(100, "AcDbRotatedDimension");
        }
        finish();
    }

private:
    // A solid HATCH by block of the polyline loops LOOPS.
    void solidHatch(const HatchLoops& loops) const {
        g(0, "HATCH"), g(8, "0"), gi(62, 0), gr(10, 0), gr(20, 0), gr(30, 0), g(2, "SOLID"), gi(70, 1), gi(71, 0);
        gi(91, static_cast<long>(loops.size()));
        for (const auto& loop : loops) {
            gi(92, &loop == &loops.front() ? 3 : 2), gi(72, 0), gi(73, 1), gi(93, static_cast<long>(loop.size()));
            for (const auto& [x, y] : loop) gr(10, x), gr(20, y);
            gi(97, 0);
        }
        gi(75, 0), gi(76, 1), gi(98, 0);
    }
    static std::string arrowName(long k) {
        if (k == 0) return "_CLOSEDFILLED";
        char name[16];
        std::snprintf(name, sizeof name, "_CLOSEDFILL%02ld", k);
        return name;
    }
};

}  // namespace
