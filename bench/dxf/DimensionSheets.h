#pragma once

// Generated drawings of dimensions without blocks, whose blocks the load
// draws: the writer of their tables and sections, and a row of rotated
// dimensions whose style names an arrow block the drawing does not define.

#include <cstdio>
#include <cstdlib>
#include <string>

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
        g(0, "SECTION"), g(2, "TABLES");
        continuousLtypeTable();
        tableStart("LAYER", 1);
        plainLayer("0");
        g(0, "ENDTAB");
        standardStyleTable();
        standardDimstyleTableStart();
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


}  // namespace
