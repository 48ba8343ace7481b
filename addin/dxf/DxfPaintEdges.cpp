// Edges of polylines and hatch boundaries, and the filled regions of
// hatches.
//
// A bulged edge is the arc its bulge defines, and a hatch's arc or elliptic
// arc edge the curve it gives; either is drawn so that what is seen ends at
// the edge's own vertices: straight when the arc strays less than a
// logical unit from its chord, otherwise one ellipse record whose ends lie
// within a unit of the vertices (DxfArcRecord.cpp finds it); an edge that
// no record shows so is drawn as points along its arc, as is the outline a
// hatch fills.
//
// A hatch of several boundary paths fills them as loops of contours: each
// loop lying inside others turns the other way than the one just around
// it, so islands show as holes whichever fill rule a reader applies. A loop
// stays in one contour with the loops it holds; contours take at most what
// the binary record holds, and a loop group beyond that is a contour of its
// own, kept whole.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// Points of a contour in its binary record.
constexpr size_t kMaxContourPoints = 65791;

struct BulgeEdge {
    bool straight = true;
    dxf_arc_points arc{};  // without its segments: budgeted() gives them
    double radius = 0;     // the largest radius of the arc
};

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

// Sets EDGE's arc to the ellipse about (cx, cy) of axes (mx, my) and
// (nx, ny), from angle FROM along SWEEP, through P at drawingScale, with its
// largest radius: the larger singular value of the map (u v).
void placeArc(BulgeEdge& edge, const dxf_placement& p, double cx, double cy, double mx, double my, double nx,
              double ny, double from, double sweep) {
    const double s = drawingScale;
    dxf_arc_points& a = edge.arc;
    a.cx = (p.xx * cx + p.xy * cy + p.x0) * s;
    a.cy = (p.yx * cx + p.yy * cy + p.y0) * s;
    // A zero part of an axis adds nothing, not even the sign of a zero.
    auto along = [s](double px, double py, double x, double y) {
        return (y == 0 ? px * x : x == 0 ? py * y : px * x + py * y) * s;
    };
    a.ux = along(p.xx, p.xy, mx, my);
    a.uy = along(p.yx, p.yy, mx, my);
    a.vx = along(p.xx, p.xy, nx, ny);
    a.vy = along(p.yx, p.yy, nx, ny);
    a.from = from;
    a.sweep = sweep;
    // std::hypot, without its call where a part is zero.
    const auto length = [](double x, double y) {
        return y == 0 ? std::fabs(x) : x == 0 ? std::fabs(y) : std::hypot(x, y);
    };
    edge.radius = (length(a.ux + a.vy, a.uy - a.vx) + length(a.ux - a.vy, a.uy + a.vx)) / 2;
}

// EDGE from (x1, y1) to (x2, y2) along its arc, which strays SAGITTA from
// its chord; it stays straight where a value is not finite (drawn as its
// chord, which the line painter bounds) or the arc keeps within a unit of
// the chord.
BulgeEdge bentAlongArc(BulgeEdge edge, const dxf_placement& p, double sagitta, double x1, double y1, double x2,
                       double y2) {
    const dxf_arc_points& a = edge.arc;
    const double values[] = {sagitta, a.cx, a.cy, a.ux, a.uy, a.vx, a.vy, a.from, a.sweep, edge.radius};
    for (double v : values) {
        if (!std::isfinite(v)) return edge;
    }
    if (sagitta < 1) return edge;
    edge.arc.first = toLogical(p, x1, y1);
    edge.arc.last = toLogical(p, x2, y2);
    edge.straight = false;
    return edge;
}

// How the edge from (x1, y1) to (x2, y2) with BULGE lies through P at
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
    placeArc(edge, p, arc.cx, arc.cy, arc.radius, 0, 0, arc.radius, std::atan2(y1 - arc.cy, x1 - arc.cx),
             4 * std::atan(bulge));
    return bentAlongArc(edge, p, sagitta, x1, y1, x2, y2);
}

// How the edge from (x1, y1) to (x2, y2) along CURVE lies through P at
// drawingScale.
BulgeEdge curveEdge(const dxf_placement& p, double x1, double y1, double x2, double y2,
                    const dxf_hatch_curve& curve) {
    BulgeEdge edge;
    placeArc(edge, p, curve.cx, curve.cy, curve.mx, curve.my, -curve.ratio * curve.my, curve.ratio * curve.mx,
             curve.from, curve.sweep);
    // The arc strays from its chord no farther than the largest radius
    // times what the unit circle's arc of the same sweep does.
    const double half = std::min(std::fabs(curve.sweep), kTurn / 2) / 2;
    // Only whether it reaches a unit counts: 1 - cos x lies between
    // x^2 / 2 - x^4 / 24 and x^2 / 2, which mostly tell without the cosine.
    const double square = edge.radius * half * half / 2;
    const double sagitta = square * (1 - half * half / 12) >= 1.000001 || !(square >= 0.999999)
                               ? square
                               : edge.radius * (1 - std::cos(half));
    return bentAlongArc(edge, p, sagitta, x1, y1, x2, y2);
}

// The points along EDGE's arc, each use of them counted against the walk's
// budget.
dxf_arc_points budgeted(PaintWalk& w, const BulgeEdge& edge) {
    dxf_arc_points a = edge.arc;
    a.segments = segmentsFor(edge.radius, a.sweep);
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
    return true;
}

namespace {

// Draws EDGE, from (x1, y1) to (x2, y2), and adds to OUTLINE what a filled
// region takes from it.
void drawEdge(PaintWalk& w, const dxf_placement& p, const BulgeEdge& edge, double x1, double y1, double x2,
              double y2, std::vector<dxf_logical_point>* outline) {
    if (edge.straight) {
        placedLine(w, p, x1, y1, x2, y2);
        if (outline) outline->push_back(toLogical(p, x1, y1));
        return;
    }
    const dxf_arc_points& a = edge.arc;
    if (flatAxes(a.ux, a.uy, a.vx, a.vy)) {
        // Flat (a plane seen edge on): the line it covers, between the two
        // of its ends and its extremes that lie farthest apart.
        std::vector<PlacedPoint> reach = {{double(a.first.x), double(a.first.y)}, {double(a.last.x), double(a.last.y)}};
        forArcExtremes(a, [&](double x, double y) { reach.push_back({x, y}); });
        const auto [from, to] = farthestApart(reach.data(), reach.size());
        line(w.out, {logicalValue(reach[from].x), logicalValue(reach[from].y)},
             {logicalValue(reach[to].x), logicalValue(reach[to].y)});
        if (outline) outline->push_back(a.first);
        return;
    }
    PlacedEllipse e;
    if (w.out.measures_only()) {
        // What is drawn for the edge, and the region it bounds, stay within
        // the arc's bounds.
        w.out.arc_polyline(edge.arc);
        if (outline) outline->push_back(edge.arc.first);
        return;
    }
    if (fitArcRecord(edge.arc, edge.radius, e)) {
        w.out.ellipse(false, e.centre, e.major, e.minor, e.start, e.end, e.tilt);
    } else {
        w.out.arc_polyline(budgeted(w, edge));
    }
    if (outline) {
        const dxf_arc_points filled = budgeted(w, edge);
        for (int32_t i = 0; i < filled.segments; ++i) outline->push_back(filled.at(i));
    }
}

}  // namespace

void paintEdge(PaintWalk& w, const dxf_placement& p, double x1, double y1, double x2, double y2, double bulge,
               std::vector<dxf_logical_point>* outline) {
    drawEdge(w, p, bulgeEdge(p, x1, y1, x2, y2, bulge), x1, y1, x2, y2, outline);
}

void paintCurveEdge(PaintWalk& w, const dxf_placement& p, double x1, double y1, double x2, double y2,
                    const dxf_hatch_curve& curve, std::vector<dxf_logical_point>* outline) {
    drawEdge(w, p, curveEdge(p, x1, y1, x2, y2, curve), x1, y1, x2, y2, outline);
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
    return {dxf_detail::logicalValue(cx + ux * c + vx * s), dxf_detail::logicalValue(cy + uy * c + vy * s)};
}

void dxf_paint_target::arc_polyline(const dxf_arc_points& arc) {
    std::vector<dxf_logical_point> points(static_cast<size_t>(std::max<int32_t>(arc.segments, 1)) + 1);
    for (size_t i = 0; i < points.size(); ++i) points[i] = arc.at(static_cast<int32_t>(i));
    polyline(points.data(), points.size());
}
