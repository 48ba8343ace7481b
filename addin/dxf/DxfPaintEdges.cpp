// Edges of polylines and hatch boundaries, and the filled regions of
// hatches.
//
// A bulged edge is the arc its bulge defines, drawn so that what is seen
// ends at the edge's own vertices: straight when the arc strays less than a
// logical unit from its chord; an ellipse record when the record's 16-bit
// angles bring its ends within half a unit of the vertices; otherwise a
// polyline of points along the arc, from the first vertex exactly to the
// second exactly. A record whose 16-bit start and end coincide would be
// read as the whole ellipse, so such an arc is never one.
//
// A hatch of several boundary paths fills them as loops of contours: each
// loop lying inside others turns the other way than the one just around
// it, so islands show as holes whichever fill rule a reader applies. A loop
// stays in one contour with the loops it holds; contours take at most what
// the binary record holds, and a loop group beyond that is a contour of its
// own, kept whole.

#include <algorithm>
#include <cmath>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

constexpr double kTurn = 6.283185307179586;
// The chords between the points drawn along an arc stay closer to it than
// this many logical units.
constexpr double kChordError = 1.0;
// Segments of one arc at most: more only for arcs far larger than a sheet.
constexpr int32_t kMaxArcSegments = 16384;
// Points of a contour in its binary record.
constexpr size_t kMaxContourPoints = 65791;

enum class EdgeShape { Straight, Record, Points };

struct BulgeEdge {
    EdgeShape shape = EdgeShape::Straight;
    PlacedEllipse record{};   // for EdgeShape::Record
    dxf_arc_points points{};  // segments as fine as the arc asks, before the walk's budget
};

double distance(double x, double y, dxf_logical_point p) {
    return std::hypot(x - p.x, y - p.y);
}

// Where a reader starts and ends the ellipse record E.
void recordEnds(const PlacedEllipse& e, double& sx, double& sy, double& ex, double& ey) {
    const double unit = kTurn / 65536;
    const double c = std::cos(e.tilt * unit), s = std::sin(e.tilt * unit);
    auto at = [&](double units, double& x, double& y) {
        const double a = e.major * std::cos(units * unit), b = e.minor * std::sin(units * unit);
        x = e.centre.x + a * c - b * s;
        y = e.centre.y + a * s + b * c;
    };
    at(e.start, sx, sy);
    at(e.end, ex, ey);
}

// Segments for an arc of SWEEP radians whose largest radius is RADIUS
// logical units, each chord closer than kChordError to the arc: a chord of
// angle a lies RADIUS (1 - cos(a / 2)) = 2 RADIUS sin^2(a / 4) from it.
int32_t segmentsFor(double radius, double sweep) {
    const double ratio = kChordError / (2 * radius);
    const double step = ratio >= 1 ? kTurn : 4 * std::asin(std::sqrt(ratio));
    const double n = std::floor(std::fabs(sweep) / step) + 1;
    if (!(n < kMaxArcSegments)) return kMaxArcSegments;
    return std::max<int32_t>(2, static_cast<int32_t>(n));
}

// How the edge from (x1, y1) to (x2, y2) with BULGE is drawn through P at
// drawingScale.
BulgeEdge bulgeEdge(const dxf_placement& p, double x1, double y1, double x2, double y2, double bulge) {
    BulgeEdge edge;
    BulgeArc arc;
    if (!bulgeArc(x1, y1, x2, y2, bulge, arc)) return edge;
    const double s = drawingScale;
    // The sagitta: bulge x chord / 2 from the chord's middle, to the right
    // of its direction.
    const double hx = bulge * (y2 - y1) / 2, hy = -bulge * (x2 - x1) / 2;
    const double sagitta = std::hypot((p.xx * hx + p.xy * hy) * s, (p.yx * hx + p.yy * hy) * s);
    dxf_arc_points& a = edge.points;
    a.cx = (p.xx * arc.cx + p.xy * arc.cy + p.x0) * s;
    a.cy = (p.yx * arc.cx + p.yy * arc.cy + p.y0) * s;
    a.ux = p.xx * arc.radius * s;
    a.uy = p.yx * arc.radius * s;
    a.vx = p.xy * arc.radius * s;
    a.vy = p.yy * arc.radius * s;
    a.from = std::atan2(y1 - arc.cy, x1 - arc.cx);
    a.sweep = 4 * std::atan(bulge);
    // The largest radius of the arc's image: the larger singular value of
    // the map (u v).
    const double radius =
        (std::hypot(a.ux + a.vy, a.uy - a.vx) + std::hypot(a.ux - a.vy, a.uy + a.vx)) / 2;
    const double values[] = {sagitta, a.cx, a.cy, a.ux, a.uy, a.vx, a.vy, a.from, radius};
    for (double v : values) {
        if (!std::isfinite(v)) return edge;  // drawn as its chord, which the line painter bounds
    }
    if (sagitta < 1) return edge;
    a.first = toLogical(p, x1, y1);
    a.last = toLogical(p, x2, y2);
    a.segments = segmentsFor(radius, a.sweep);
    edge.shape = EdgeShape::Points;

    const PlacedEllipse e = placedEllipse(p, arc.cx, arc.cy, arc.radius, arc.start, arc.end, false);
    if (e.start == e.end) return edge;
    double sx, sy, ex, ey;
    recordEnds(e, sx, sy, ex, ey);
    // The record runs counter-clockwise from the arc's start, which a
    // mirroring placement turns into its end.
    const bool mirrored = p.xx * p.yy - p.xy * p.yx < 0;
    const bool reversed = (bulge > 0) == mirrored;
    const dxf_logical_point from = reversed ? a.last : a.first, to = reversed ? a.first : a.last;
    if (distance(sx, sy, from) <= 0.5 && distance(ex, ey, to) <= 0.5) {
        edge.shape = EdgeShape::Record;
        edge.record = e;
    }
    return edge;
}

// The points along EDGE's arc, each use of them counted against the walk's
// budget.
dxf_arc_points budgeted(PaintWalk& w, const BulgeEdge& edge) {
    dxf_arc_points a = edge.points;
    if (w.arcPoints >= kMaxArcPoints) a.segments = std::min(a.segments, kFewArcSegments);
    w.arcPoints += static_cast<uint64_t>(a.segments);
    return a;
}

__extension__ typedef __int128 int128;

// Twice the signed area of N points (positive counter-clockwise), exact.
int128 doubleArea(const dxf_logical_point* p, size_t n) {
    int128 sum = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const int64_t ax = int64_t(p[i].x) - p[0].x, ay = int64_t(p[i].y) - p[0].y;
        const int64_t bx = int64_t(p[i + 1].x) - p[0].x, by = int64_t(p[i + 1].y) - p[0].y;
        sum += int128(ax) * by - int128(bx) * ay;
    }
    return sum;
}

// Where Q lies against the loop of N points: 1 inside, 0 outside, -1 on it.
int locate(dxf_logical_point q, const dxf_logical_point* p, size_t n) {
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const dxf_logical_point a = p[j], b = p[i];
        const int128 cross = int128(int64_t(b.x) - a.x) * (int64_t(q.y) - a.y) -
                             int128(int64_t(b.y) - a.y) * (int64_t(q.x) - a.x);
        if (cross == 0 && std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
            q.y <= std::max(a.y, b.y)) {
            return -1;
        }
        // The edge crosses the ray from Q toward +x.
        if ((a.y > q.y) != (b.y > q.y) && (cross > 0) == (b.y > a.y)) inside = !inside;
    }
    return inside ? 1 : 0;
}

struct Loop {
    size_t begin, size;
    int128 area;
    int32_t x0, y0, x1, y1;  // bounds
    size_t depth;            // loops around it
    size_t root;             // the outermost loop around it, or itself
};

// Whether loop INNER lies inside loop OUTER: by the first of its points
// that is not on OUTER. A loop of no smaller area, or whose first few points
// all lie on OUTER, lies beside it (the same loop twice, most likely).
bool inside(const Loop& inner, const Loop& outer, const dxf_logical_point* points) {
    if (inner.x0 < outer.x0 || inner.x1 > outer.x1 || inner.y0 < outer.y0 || inner.y1 > outer.y1) return false;
    const auto magnitude = [](int128 v) { return v < 0 ? -v : v; };
    if (magnitude(inner.area) >= magnitude(outer.area)) return false;
    constexpr size_t kPointsTried = 8;
    for (size_t k = 0; k < std::min(inner.size, kPointsTried); ++k) {
        const int where = locate(points[inner.begin + k], points + outer.begin, outer.size);
        if (where >= 0) return where == 1;
    }
    return false;
}

}  // namespace

bool bulgeArc(double x1, double y1, double x2, double y2, double bulge, BulgeArc& arc) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double chord = std::hypot(dx, dy);
    if (bulge == 0 || !std::isfinite(bulge) || !(chord > 0) || !std::isfinite(chord)) return false;
    // The centre lies on the chord's perpendicular, chord (1 - b^2) / (4 b)
    // to the left of its middle; a positive bulge runs counter-clockwise.
    const double h = (1 - bulge * bulge) / (4 * bulge);
    arc.cx = (x1 + x2) / 2 - dy * h;
    arc.cy = (y1 + y2) / 2 + dx * h;
    arc.radius = chord * (1 + bulge * bulge) / (4 * std::fabs(bulge));
    const double a1 = std::atan2(y1 - arc.cy, x1 - arc.cx) * kToDegrees;
    const double a2 = std::atan2(y2 - arc.cy, x2 - arc.cx) * kToDegrees;
    arc.start = bulge > 0 ? a1 : a2;
    arc.end = bulge > 0 ? a2 : a1;
    return true;
}

void paintEdge(PaintWalk& w, const dxf_placement& p, double x1, double y1, double x2, double y2, double bulge,
               std::vector<dxf_logical_point>* outline) {
    const BulgeEdge edge = bulgeEdge(p, x1, y1, x2, y2, bulge);
    if (edge.shape == EdgeShape::Straight) {
        placedLine(w.out, p, x1, y1, x2, y2);
        if (outline) outline->push_back(toLogical(p, x1, y1));
        return;
    }
    // A record counts as the points it stands for.
    const dxf_arc_points drawn = budgeted(w, edge);
    if (edge.shape == EdgeShape::Record) {
        const PlacedEllipse& e = edge.record;
        w.out.ellipse(false, e.centre, e.major, e.minor, e.start, e.end, e.tilt);
    } else {
        w.out.arc_polyline(drawn);
    }
    if (outline) {
        const dxf_arc_points filled = budgeted(w, edge);
        for (int32_t i = 0; i < filled.segments; ++i) outline->push_back(filled.at(i));
    }
}

void fillLoops(dxf_paint_target& out, const std::vector<dxf_logical_point>& points,
               const std::vector<size_t>& sizes) {
    if (sizes.size() <= 1) {
        polygon(out, points.data(), points.size());
        return;
    }
    std::vector<Loop> loops;
    size_t begin = 0;
    for (size_t size : sizes) {
        if (size >= 3) {
            Loop loop{begin, size, doubleArea(points.data() + begin, size), points[begin].x, points[begin].y,
                      points[begin].x, points[begin].y, 0, loops.size()};
            for (size_t k = begin; k < begin + size; ++k) {
                loop.x0 = std::min(loop.x0, points[k].x);
                loop.y0 = std::min(loop.y0, points[k].y);
                loop.x1 = std::max(loop.x1, points[k].x);
                loop.y1 = std::max(loop.y1, points[k].y);
            }
            loops.push_back(loop);
        }
        begin += size;
    }
    if (loops.size() <= 1) {
        if (!loops.empty()) polygon(out, points.data() + loops[0].begin, loops[0].size);
        return;
    }
    // Depth and outermost loop around each loop.
    for (size_t i = 0; i < loops.size(); ++i) {
        for (size_t j = 0; j < loops.size(); ++j) {
            if (i == j || !inside(loops[i], loops[j], points.data())) continue;
            loops[i].depth += 1;
            const size_t r = loops[i].root;
            const auto larger = [](int128 a, int128 b) { return (a < 0 ? -a : a) > (b < 0 ? -b : b); };
            if (r == i || larger(loops[j].area, loops[r].area)) loops[i].root = j;
        }
    }
    // The loops of one outermost loop go together, in their order; loops at
    // an even depth run counter-clockwise, the others clockwise.
    std::vector<size_t> order(loops.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return loops[a].root < loops[b].root; });
    std::vector<dxf_logical_point> contour;
    std::vector<int32_t> contourSizes;
    auto flush = [&] {
        if (!contourSizes.empty()) out.contour(contour.data(), contourSizes.data(), contourSizes.size());
        contour.clear();
        contourSizes.clear();
    };
    for (size_t first = 0; first < order.size();) {
        size_t last = first, groupPoints = 0;
        while (last < order.size() && loops[order[last]].root == loops[order[first]].root) {
            groupPoints += loops[order[last]].size;
            ++last;
        }
        if (!contour.empty() && contour.size() + groupPoints > kMaxContourPoints) flush();
        for (size_t k = first; k < last; ++k) {
            const Loop& loop = loops[order[k]];
            const bool clockwise = loop.depth % 2 == 1;
            const auto from = points.begin() + static_cast<std::ptrdiff_t>(loop.begin);
            const auto to = from + static_cast<std::ptrdiff_t>(loop.size);
            if (loop.area != 0 && (loop.area < 0) != clockwise) {
                contour.insert(contour.end(), std::make_reverse_iterator(to), std::make_reverse_iterator(from));
            } else {
                contour.insert(contour.end(), from, to);
            }
            contourSizes.push_back(static_cast<int32_t>(std::min<size_t>(loop.size, INT32_MAX)));
        }
        first = last;
    }
    flush();
}

}  // namespace dxf_detail

dxf_logical_point dxf_arc_points::at(int32_t i) const {
    if (i <= 0) return first;
    if (i >= segments) return last;
    const double a = from + sweep * i / segments;
    const double c = std::cos(a), s = std::sin(a);
    return {dxf_to_logical(cx + ux * c + vx * s), dxf_to_logical(cy + uy * c + vy * s)};
}

void dxf_paint_target::arc_polyline(const dxf_arc_points& arc) {
    std::vector<dxf_logical_point> points(static_cast<size_t>(std::max<int32_t>(arc.segments, 1)) + 1);
    for (size_t i = 0; i < points.size(); ++i) points[i] = arc.at(static_cast<int32_t>(i));
    polyline(points.data(), points.size());
}
