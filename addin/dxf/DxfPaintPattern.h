#pragma once

// Hatches: the loops their island style keeps, and the pattern lines of a
// pattern hatch as the marks they draw inside those loops. The pattern is
// worked out in the hatch's own plane (its loops flattened there, each
// pattern line's family of lines cut to them even-odd and dashed), and
// only its marks go through the placement.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

// The bits of a loop's flags (92) that keep it in hatch R, by R's style
// (75); 0 where every loop is kept: style 1 keeps the external and
// outermost loops, style 2 the external ones, either only when the hatch
// has an external loop (else it fills as style 0, every loop).
int32_t keptLoops(const dxf_hatch& r);

// Calls EDGE(i, starts) for each edge i of hatch R that lies in a loop its
// style keeps, in order; STARTS on the first edge of each loop.
template <class Edge>
void forKeptEdges(const dxf_hatch& r, Edge&& edge) {
    if (!r.has_line_edges || !r.starts || !r.ends || r.edge_count <= 0) return;
    const int32_t kept = keptLoops(r);
    const size_t loopCount = r.loop_flags && r.loop_count > 0 ? static_cast<size_t>(r.loop_count) : 0;
    size_t path = 0;  // 1 + the index of the loop the edge lies in; 0 before the first
    bool first = true;
    for (int32_t i = 0; i < r.edge_count; ++i) {
        const dxf_hatch_point& a = r.starts[i];
        if (a.path_start != 0) ++path;
        if (kept != 0 && (path == 0 || path > loopCount || (r.loop_flags[path - 1] & kept) == 0)) continue;
        edge(i, a.path_start != 0 || first);
        first = false;
    }
}

// A point of a hatch's own plane.
struct PlanePoint {
    double x, y;
};

// Closed loops, SIZES[i] points each, one after the other in POINTS.
struct PlaneLoops {
    std::vector<PlanePoint> points;
    std::vector<size_t> sizes;
};

// A mark of a pattern, from A to B; a dot where they are the same point.
struct PatternMark {
    PlanePoint a, b;
};

// The marks one hatch's pattern draws at most; a pattern that would draw
// more is filled instead.
constexpr size_t kMaxPatternMarks = 100000;
// The pattern marks one paint draws at most (some 64 MB of Y2D): blocks
// that insert pattern hatches many times over would otherwise take without
// end. A pattern hatch that would draw more than are left is filled.
constexpr uint64_t kMaxPaintPatternMarks = uint64_t(1) << 22;

// The loops of hatch R that its style keeps, as the region it fills: each
// edge gives its start and, along its arc, elliptic arc or spline, points
// within TOLERANCE (in the plane's units) of the curve before its end.
// Points along curves count against ARC_POINTS as the walk's do.
void flattenLoops(const dxf_hatch& r, double tolerance, uint64_t& arcPoints, PlaneLoops& out);

// Whether hatch R's pattern can be drawn: it has lines, each of finite
// values, its offset reaching across its lines, and its dashes within R's.
bool patternUsable(const dxf_hatch& r);

// The marks of R's pattern inside LOOPS (even-odd): for each pattern line,
// line k of its family runs through its base point plus k times its offset
// for every whole k, its dashes laid from there both ways, repeating. The
// pattern is usable (patternUsable). False, OUT then undefined, when the
// lines cut the loops into more than BUDGET pieces or would draw more
// than BUDGET marks.
bool patternMarks(const dxf_hatch& r, const PlaneLoops& loops, size_t budget, std::vector<PatternMark>& out);

// Draws the pattern of hatch R through PLACEMENT as its marks (a dot as
// the shortest line the stream holds, one logical unit long); drawing
// nothing when the pattern is not usable or would draw too many marks
// (Dense), or more than the paint has left of its share (PastPaintShare).
HatchDrawn paintHatchPattern(PaintWalk& w, const dxf_hatch& r, const dxf_placement& placement);

}  // namespace dxf_detail
