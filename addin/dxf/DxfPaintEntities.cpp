// The entity painters: each turns one stored kind record into drawables on
// the target. The walk has already set the entity's colour, fill off and
// line pattern. TEXT and MTEXT are painted in DxfPaintText.cpp.

#include <algorithm>
#include <cmath>

#include "addin/dxf/DxfPaintInternal.h"
#include "addin/dxf/DxfPaintPattern.h"

namespace dxf_detail {

namespace {

size_t countOf(const void* array, int32_t count) {
    return array && count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace

void paintLine(PaintWalk& w, const dxf_entity_header&, const dxf_line& r, const dxf_ltype_record* ltype, bool found,
               const dxf_placement& p) {
    if (!found || !ltype || ltype->pattern_length == 0) {
        w.out.line_weight(0);
        w.out.line_pattern(1);
    }
    placedLine(w, p, r.x1, r.y1, r.x2, r.y2, r.z1, r.z2);
}

void paintCircle(PaintWalk& w, const dxf_circle& r, const dxf_placement& p, bool filled) {
    w.out.fill(false);
    paintArc(w.out, p, false, r.cx, r.cy, r.radius, 0, 0, true, &w.ellipseMap);
    if (filled) paintArc(w.out, p, true, r.cx, r.cy, r.radius, 0, 0, true, &w.ellipseMap);
}

// An ARC runs counter-clockwise from its start angle to its end angle, by
// what the end lies past the start within a turn, however little: drawn as
// a hatch's arc edge is, so that it ends on its end points. Angles equal
// modulo a turn make the whole circle, and so do values that make no arc.
void paintArcEntity(PaintWalk& w, const dxf_arc& r, const dxf_placement& p) {
    double turn = remainderWithin(r.end_angle - r.start_angle, 360.0);
    if (turn < 0) turn += 360;
    const double values[] = {r.cx, r.cy, r.radius, r.start_angle, r.end_angle, turn};
    bool arc = r.radius > 0 && turn > 0 && turn < 360;
    for (double v : values) arc = arc && std::isfinite(v);
    if (!arc) {
        paintArc(w.out, p, false, r.cx, r.cy, r.radius, r.start_angle, r.end_angle, false, &w.ellipseMap);
        return;
    }
    const double from = r.start_angle * kToRadians, to = from + turn * kToRadians;
    const dxf_hatch_curve curve{r.cx, r.cy, r.radius, 0, 1, from, turn * kToRadians};
    const CosSin first = cosSin(from), last = cosSin(to);
    paintCurveEdge(w, p, r.cx + r.radius * first.c, r.cy + r.radius * first.s, r.cx + r.radius * last.c,
                   r.cy + r.radius * last.s, curve, nullptr);
}

void paintSolid(PaintWalk& w, const dxf_solid& r, const dxf_placement& p) {
    dxf_logical_point c[4];
    // Each corner lies at its own height in the solid's plane.
    for (int i = 0; i < 4; ++i) c[i] = toLogical(p, r.corners[i].x, r.corners[i].y, r.corners[i].z);
    w.out.fill(true);
    if (!(c[2] == c[3])) {
        line(w.out, c[0], c[1]);
        line(w.out, c[1], c[3]);
        line(w.out, c[3], c[2]);
        line(w.out, c[2], c[0]);
        const dxf_logical_point shape[4] = {c[1], c[0], c[2], c[3]};
        polygon(w.out, shape, 4);
    } else {
        line(w.out, c[1], c[0]);
        line(w.out, c[1], c[3]);
        line(w.out, c[0], c[3]);
        const dxf_logical_point shape[3] = {c[1], c[0], c[3]};
        polygon(w.out, shape, 3);
    }
    w.out.fill(false);
}

// A mesh is drawn as the straight edges it shows. Other polylines: vertices
// are stored last first, so the edge between stored vertices j and j + 1
// runs against the file's direction and its bulge (that of vertex j + 1)
// turns the other way; a closed polyline (70 bit 1) gets the edge from its
// last vertex back to its first.
bool paintPolyline(PaintWalk& w, const dxf_polyline& r, const dxf_placement& p) {
    switch (readMesh(r, w.mesh, true)) {
    case MeshRead::Mesh:
        for (const auto& [a, b] : w.mesh.edges) placedLine(w, p, a->x, a->y, b->x, b->y, a->z, b->z);
        return true;
    case MeshRead::NoMesh: return false;
    case MeshRead::NotMesh: break;
    }
    const size_t n = countOf(r.vertices, r.count);
    if (n < 2) return true;
    const dxf_vertex* v = r.vertices;
    if ((r.flags & 8) != 0 && (p.zx != 0 || p.zy != 0)) {
        // A 3-D polyline's vertices, each at its own height, seen along the
        // placement's z axis: straight edges.
        for (size_t j = 0; j + 1 < n; ++j)
            placedLine(w, p, v[j].x, v[j].y, v[j + 1].x, v[j + 1].y, v[j].z, v[j + 1].z);
        if ((r.flags & DXF_POLYLINE_CLOSED) != 0)
            placedLine(w, p, v[0].x, v[0].y, v[n - 1].x, v[n - 1].y, v[0].z, v[n - 1].z);
        return true;
    }
    for (size_t j = 0; j + 1 < n; ++j) paintEdge(w, p, v[j].x, v[j].y, v[j + 1].x, v[j + 1].y, -v[j + 1].bulge);
    if ((r.flags & DXF_POLYLINE_CLOSED) != 0) paintEdge(w, p, v[0].x, v[0].y, v[n - 1].x, v[n - 1].y, v[0].bulge);
    return true;
}

void paintLwpolyline(PaintWalk& w, const dxf_lwpolyline& r, const dxf_placement& p) {
    const size_t n = countOf(r.points, r.count);
    if (n < 2) return;
    const bool bulged = r.bulges && (r.bulges[0] != 0 || r.bulges[1] != 0);
    if (r.constant_width != 0 && r.flags == 1 && n == 2 && !bulged) {
        // A closed wide two-point outline is the host's way of writing a
        // dot. One whose edges bulge is a ring (a donut, how DXF draws its
        // dot arrows and filled circles), drawn below as its two arcs with
        // its width.
        const int32_t radius = lengthToLogical(p, 0.04);
        w.out.ellipse(true, toLogical(p, (r.points[0].x + r.points[1].x) / 2, r.points[1].y), radius, radius, 0, 0,
                      0);
        return;
    }
    // A closed wide outline of more points is drawn with its width: the
    // vertices' own when the file gives one, else the constant width.
    const bool closed = (r.flags & 1) != 0;
    const bool wideOutline = closed && r.constant_width != 0 && r.start_width == 0;
    const int32_t width = lengthToLogical(p, wideOutline ? r.constant_width : r.start_width);
    for (size_t i = 1; i < n + (closed ? 1 : 0); ++i) {
        const dxf_point3& a = r.points[i - 1];
        const dxf_point3& b = r.points[i % n];
        w.out.line_weight(width);
        paintEdge(w, p, a.x, a.y, b.x, b.y, r.bulges ? r.bulges[i - 1] : 0);
        w.out.line_weight(0);
    }
}

bool paintSpline(PaintWalk& w, const dxf_spline& r, const dxf_placement& p) {
    return paintSplineCurve(w, p, splineOf(r), false, nullptr);
}

// A pattern hatch (70 = 0) is drawn as its pattern's lines, without fill
// or outline; one whose pattern cannot be drawn is filled as a solid one.
// A measure takes a pattern hatch as a solid one: its lines lie inside the
// loops it fills, which bound it; whether its pattern draws too many marks
// only a paint that draws them finds.
// A solid hatch: the edges, then the region they bound: each boundary path
// is a loop, and a bulged edge, an arc, an elliptic arc or a spline gives
// the loop the points along its curve. A loop the hatch's style leaves out
// is neither drawn nor filled; the loops kept fill even-odd.
HatchDrawn paintHatch(PaintWalk& w, const dxf_hatch& r, const dxf_placement& p) {
    HatchDrawn drawn = HatchDrawn::AsGiven;
    if (r.solid == 0 && w.out.measures_only()) {
        if (!patternUsable(r)) drawn = HatchDrawn::Dense;
    } else if (r.solid == 0) {
        drawn = paintHatchPattern(w, r, p);
        if (drawn == HatchDrawn::AsGiven) return drawn;
    }
    w.out.fill(true);
    if (!r.has_line_edges || !r.starts || !r.ends || r.edge_count <= 0) return drawn;
    std::vector<dxf_logical_point> outline;
    outline.reserve(static_cast<size_t>(r.edge_count));
    std::vector<size_t> loops;
    const size_t curves = countOf(r.curves, r.curve_count);
    const size_t splines = countOf(r.splines, r.spline_count);
    // The boundary is drawn with fill off: the stream fills a polyline of
    // more points than a line's that goes out while fill is asked for but
    // not yet on, so a spline or an arc drawn as points would come out as a
    // filled polygon over the hatch's holes. Straight edges alone keep the
    // request, which a line does not fill; fill goes on for the region.
    bool fillOff = false;
    forKeptEdges(r, [&](int32_t i, bool starts) {
        const dxf_hatch_point& a = r.starts[i];
        const dxf_hatch_point& b = r.ends[i];
        if (starts) loops.push_back(0);
        if (!fillOff && (a.curve != 0 || a.bulge != 0)) {
            w.out.fill(false);
            fillOff = true;
        }
        const size_t before = outline.size();
        BSpline spline;
        if (a.curve > 0 && static_cast<size_t>(a.curve) <= curves) {
            paintCurveEdge(w, p, a.x, a.y, b.x, b.y, r.curves[a.curve - 1], &outline);
        } else if (a.curve < 0 && static_cast<size_t>(-1 - int64_t(a.curve)) < splines &&
                   splineOf(r, r.splines[-1 - int64_t(a.curve)], spline)) {
            paintSplineCurve(w, p, spline, r.splines[-1 - int64_t(a.curve)].reversed != 0, &outline);
        } else {
            paintEdge(w, p, a.x, a.y, b.x, b.y, a.bulge, &outline);
        }
        loops.back() += outline.size() - before;
    });
    w.out.fill(true);
    fillLoops(w.out, outline, loops);
    return drawn;
}

}  // namespace dxf_detail
