// Edges of polylines and hatch boundaries, the filled regions of hatches,
// and B-splines (SPLINEs and hatch spline edges).
//
// A bulged edge is the arc its bulge defines, and a hatch's arc or elliptic
// arc edge the curve it gives; either is drawn so that what is seen ends at
// the edge's own vertices: straight when the arc strays less than a
// logical unit from its chord, otherwise one ellipse record whose ends lie
// within a unit of the vertices. The circle's own record serves when a
// whole centre and radius next to the circle's, with the 16-bit angles of
// the vertices, bring its ends that near. Otherwise the record's axes and
// centre are solved so that its ends fall on the vertices (its whole angles
// bend it a little off the circle, by about the distance that the circle's
// own record misses them). A record is kept while it stays within
// kRecordError of the arc and inside the arc's bounds, so that a frame
// measured by the arc holds it, and while its radius is no larger than a
// sheet, which a reader draws in steps of angle; an edge that no record
// shows so is drawn as points along its arc, as is the outline a hatch
// fills. A record whose 16-bit start and end coincide would be read as the
// whole ellipse, so such an arc is never one.
//
// A hatch of several boundary paths fills them as loops of contours: each
// loop lying inside others turns the other way than the one just around
// it, so islands show as holes whichever fill rule a reader applies. A loop
// stays in one contour with the loops it holds; contours take at most what
// the binary record holds, and a loop group beyond that is a contour of its
// own, kept whole.
//
// A B-spline is drawn as points along it, span by span, each span in
// pieces of equal parameter whose chords keep to the curve as an arc's
// points do; they count toward the same budget of points.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "addin/dxf/DxfBSpline.h"
#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

constexpr double kTurn = 6.283185307179586;
// Radians of one ellipse angle unit, 1/65536 of a turn.
constexpr double kUnit = kTurn / 65536;
// The larger side of a sheet in logical units: the publisher scales every
// sheet to it.
constexpr double kSheetSide = 2727300.041911;
// Points drawn along an arc stay this close to it: 2^-17 of a sheet's
// larger side, some 21 units (0.008 mm on a 1 m print).
constexpr double kChordError = kSheetSide / 131072;
// The tolerance of a spline's points when measuring, at the measure's scale
// of 2^30 logical units for the largest coordinate: 2^-17 of that.
constexpr double kMeasureChordError = 8192;
// A record drawn for an arc stays this close to it: 2^-15 of a sheet's
// larger side, some 83 units. Whole angles place a record's points to
// within half of 1/65536 of a turn of its radius (the circle's own record
// of an arc a sheet across misses its ends by up to some 65 units); a
// record solved to end on the vertices strays from the arc by about as
// much.
constexpr double kRecordError = kSheetSide / 32768;
// How far a record may reach past the bounds of its arc, in logical units:
// the whole units of its centre and axes, and its ends' miss.
constexpr double kBoxMargin = 3;
// Segments of one arc at most, 512 KB of points: enough to keep every
// chord within kChordError of an arc of up to 6,600 sheets in radius, far
// past the circles that fit the 32-bit logical range (some 790 sheets). A
// sheet's frame holds what is drawn on it, so that its arcs take fewer
// than 600; more only at a scale of the caller's own.
constexpr int32_t kMaxArcSegments = 65536;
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

// ---------------------------------------------------------------- records

struct Point {
    double x, y;
};

double squared(Point p, dxf_logical_point q) {
    const double dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}
double distance(Point p, dxf_logical_point q) {
    return std::sqrt(squared(p, q));
}

// Bounds of points, widened one point at a time.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool holds(const Box& b, double margin) const {
        return b.x0 >= x0 - margin && b.y0 >= y0 - margin && b.x1 <= x1 + margin && b.y1 <= y1 + margin;
    }
};

// std::round(V) and std::llround(V), exactly, without their calls where
// V lies below 2^52 either way.
double roundWhole(double v) {
    if (!(std::fabs(v) < 0x1p52)) return std::round(v);
    const double whole = double(int64_t(v)), part = v - whole;
    const double rounded = part >= 0.5 ? whole + 1 : part <= -0.5 ? whole - 1 : whole;
    return rounded == 0 ? std::copysign(0.0, v) : rounded;
}
int64_t roundToInt(double v) {
    return std::fabs(v) < 0x1p52 ? int64_t(roundWhole(v)) : std::llround(v);
}

// The cosine and sine of an angle.
struct Turn {
    double c = 1, s = 0;
};

// Of ANGLE in whole units.
Turn turnOf(int64_t angle) {
    const CosSin t = cosSin(double(angle) * kUnit);
    return {t.c, t.s};
}

// An ellipse record with the sine and cosine of its tilt, and its angles
// as whole units: START < END < START + 65536, with theirs.
struct Record {
    PlacedEllipse e{};
    int64_t start = 0, end = 0;
    double c = 1, s = 0;  // of the tilt
    Turn first, last;     // of START and END

    Record() = default;
    // TILTED is the turn of the tilt as written (its 16 bits).
    Record(dxf_logical_point centre, int32_t major, int32_t minor, int64_t from, int64_t to, int64_t tilt,
           Turn tilted, Turn fromTurn, Turn toTurn)
        : e{centre, major, minor, static_cast<uint16_t>(from & 0xFFFF), static_cast<uint16_t>(to & 0xFFFF),
            static_cast<uint16_t>(tilt & 0xFFFF)},
          start(from), end(to), c(tilted.c), s(tilted.s), first(fromTurn), last(toTurn) {}

    // Where a reader puts the point at the angle of turn T.
    Point at(Turn t) const {
        const double a = e.major * t.c, b = e.minor * t.s;
        return {e.centre.x + a * c - b * s, e.centre.y + a * s + b * c};
    }
    // The farther of its ends from FROM (its start) and TO.
    double miss(dxf_logical_point from, dxf_logical_point to) const {
        return std::max(distance(at(first), from), distance(at(last), to));
    }
};

// The turn of TILT as a record writes it.
Turn writtenTilt(int64_t tilt) {
    return turnOf(tilt & 0xFFFF);
}

// The record of angles START to END at TILT (units) whose ends come nearest
// FROM (at its start) and TO: its axes and centre solved so that the ends
// fall on them exactly, then taken to whole units the way that misses
// least. An axis that the ends leave open (they lie symmetric about the
// other) takes its length from FREE_A or FREE_B. The turns of START, END
// and TILT come with them, and WRITTEN of the tilt as written. False when
// the record cannot be written.
bool solveRecord(int64_t start, int64_t end, int64_t tilt, Turn atStart, Turn atEnd, Turn tilted, Turn written,
                 dxf_logical_point from, dxf_logical_point to, double freeA, double freeB, Record& out,
                 double& miss) {
    const double cs = atStart.c, ss = atStart.s;
    const double ce = atEnd.c, se = atEnd.s;
    const double ct = tilted.c, st = tilted.s;
    // The chord from the end to the start in the record's own axes.
    const double dx = double(from.x) - to.x, dy = double(from.y) - to.y;
    const double lx = ct * dx + st * dy, ly = ct * dy - st * dx;
    const double dc = cs - ce, ds = ss - se;
    // An axis is left open when the ends lie (almost) symmetric about the
    // other: their offsets along it differ by the rounding of the angles.
    constexpr double kOpen = 0.05;
    const double a = std::fabs(dc) > kOpen * std::fabs(ds) ? lx / dc : freeA;
    const double b = std::fabs(ds) > kOpen * std::fabs(dc) ? ly / ds : freeB;
    if (!(a >= 1 && b >= 1 && a <= kSheetSide && b <= kSheetSide)) return false;
    double best = INFINITY, bestSquare = INFINITY;
    double bx = 0, by = 0, ba = 0, bb = 0;
    for (const double ai : {std::floor(a), std::ceil(a)}) {
        for (const double bi : {std::floor(b), std::ceil(b)}) {
            // The ends' offsets from the centre, and the centre that puts
            // them as near their points as can be.
            const double sx = ai * cs * ct - bi * ss * st, sy = ai * cs * st + bi * ss * ct;
            const double ex = ai * ce * ct - bi * se * st, ey = ai * ce * st + bi * se * ct;
            const double cx = (from.x - sx + to.x - ex) / 2, cy = (from.y - sy + to.y - ey) / 2;
            for (const double x : {std::floor(cx), std::ceil(cx)}) {
                for (const double y : {std::floor(cy), std::ceil(cy)}) {
                    // The farther end's distance, its root taken only where
                    // its square does not already lose.
                    const double far = std::max(squared({x + sx, y + sy}, from), squared({x + ex, y + ey}, to));
                    if (far >= bestSquare) continue;
                    const double d = std::sqrt(far);
                    if (d >= best) continue;
                    best = d;
                    bestSquare = far;
                    bx = x, by = y, ba = ai, bb = bi;
                }
            }
        }
    }
    if (!(std::fabs(bx) <= INT32_MAX && std::fabs(by) <= INT32_MAX)) return false;
    out = Record({static_cast<int32_t>(bx), static_cast<int32_t>(by)}, static_cast<int32_t>(ba),
                 static_cast<int32_t>(bb), start, end, tilt, written, atStart, atEnd);
    miss = best;
    return true;
}

// Calls ADD(x, y) for the points of the ellipse c + u cos t + v sin t
// where x or y stops growing or shrinking, for t turning counter-clockwise
// from the direction S to the direction E (neither need be of length 1),
// more than half a turn when LARGE.
template <class Add>
void extremesBetween(double cx, double cy, double ux, double uy, double vx, double vy, Point s, Point e, bool large,
                     Add&& add) {
    const auto cross = [](Point a, Point b) { return a.x * b.y - a.y * b.x; };
    for (const Point axis : {Point{ux, vx}, Point{uy, vy}}) {
        const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y);
        if (!(n > 0)) continue;
        for (const double sign : {1.0, -1.0}) {
            const Point t{sign * axis.x, sign * axis.y};
            const bool afterStart = cross(s, t) >= 0, beforeEnd = cross(t, e) >= 0;
            if (large ? afterStart || beforeEnd : afterStart && beforeEnd) {
                add(cx + (ux * t.x + vx * t.y) / n, cy + (uy * t.x + vy * t.y) / n);
            }
        }
    }
}

// The arc of EDGE and what a record drawn for it must keep to.
class RecordFit {
public:
    explicit RecordFit(const BulgeEdge& edge) : a_(edge.arc), radius_(edge.radius) {}

    // The record found for the arc, if one shows it.
    bool fit(PlacedEllipse& out) {
        if (!(radius_ <= kSheetSide)) return false;
        // The map (u v) of the unit circle onto the arc's ellipse as turn,
        // scale along the axes, turn: u v = R(phi) diag(sx, sy) R(theta);
        // a negative sy mirrors.
        const double e = (a_.ux + a_.vy) / 2, f = (a_.ux - a_.vy) / 2, g = (a_.uy + a_.vx) / 2,
                     h = (a_.uy - a_.vx) / 2;
        const double q = std::sqrt(e * e + h * h), r = std::sqrt(f * f + g * g);
        const double sx = q + r, sy = q - r;
        // The record runs counter-clockwise: from the arc's first point when
        // the arc does, from its last otherwise.
        const bool forward = (a_.sweep > 0) == (sy > 0);
        const dxf_logical_point from = forward ? a_.first : a_.last, to = forward ? a_.last : a_.first;
        const double startAt = forward ? a_.from : a_.from + a_.sweep;  // arc parameter of FROM
        const double sweep = std::fabs(a_.sweep) / kUnit;
        // Ends on one point fix no record but the circle's: solving axes
        // from a chord of no length gives none.
        const bool chord = !(a_.first == a_.last);
        // A circle's map turns (or mirrors) and scales alike along every
        // direction: one of the two parts is nothing.
        if (std::min(q, r) <= std::max(q, r) * 1e-12) {
            circle_ = sx;
            if (!(chord && circleMisses(startAt, sweep)) && circleRecord(from, to, sweep)) {
                out = best_.e;
                return true;
            }
            // A solved record: tilted so that the arc's middle lies at -45
            // (or 45) degrees of its axes, where both axes are fixed by the
            // ends alike; other tilts bend a large record otherwise, for
            // when those stray too far.
            const CosSin t = cosSin(startAt);
            const double start = std::atan2(a_.uy * t.c + a_.vy * t.s, a_.ux * t.c + a_.vx * t.s) / kUnit;
            constexpr double kMiddles[] = {-45, 45, -30, 30, -60, 60};  // degrees, in pairs
            for (size_t i = 0; chord && i < std::size(kMiddles); ++i) {
                const double tilt = roundWhole(start + sweep / 2 - kMiddles[i] / 360 * 65536);
                if (solved(start - tilt, sweep, int64_t(tilt), from, to, sx, sx)) break;
                if (i % 2 == 1 && std::isfinite(bestMiss_)) break;  // a pair found one
            }
        } else if (chord) {
            // A record along the ellipse's own axes.
            const double phi = (std::atan2(h, e) + std::atan2(g, f)) / 2;
            const double theta = (std::atan2(h, e) - std::atan2(g, f)) / 2;
            const double tilt = roundWhole(phi / kUnit);
            const double start = ((sy > 0 ? startAt + theta : -(startAt + theta)) + (phi - tilt * kUnit)) / kUnit;
            solved(start, sweep, int64_t(tilt), from, to, sx, std::fabs(sy));
        }
        if (!std::isfinite(bestMiss_)) return false;
        out = best_.e;
        return true;
    }

private:
    // Keeps RECORD when its ends lie within a unit of their vertices, nearer
    // than those of any record kept before, and it keeps to the arc; true
    // once it is taken for good (its ends within half a unit).
    bool consider(const Record& record, double miss) {
        if (!(miss <= 1) || miss >= bestMiss_) return false;
        if (!nearCircle(record) && !keepsToArc(record)) return false;
        bestMiss_ = miss;
        best_ = record;
        return miss <= 0.5;
    }

    // Whether the circle's own record plainly misses an end of an arc that
    // its map only scales, its ends at angles START and START + SWEEP
    // (radians, units), without looking for the record: whatever whole
    // centre it takes, an end seen from there lies less than 3.54 units off
    // where it lies seen from the arc's centre (its whole units and the
    // centre's), so that its angle differs by less than 4 / (radius - 4),
    // its distance and the record's radius by less than 5, and
    // circleRecord's own bound on how far the record misses holds with
    // that much less.
    bool circleMisses(double start, double sweep) const {
        const double radius = a_.ux;
        if (!(a_.uy == 0 && a_.vx == 0 && a_.vy == radius && radius > 100 && radius <= kSheetSide)) return false;
        const double slack = 4 / ((radius - 4) * kUnit);
        const auto off = [&](double units) {
            const double apart = std::fabs(units - roundWhole(units)) - slack;
            return (radius - 5) * apart * kUnit * (1 - 1e-9) > 1.0001;
        };
        const double at = start / kUnit;
        return off(at) || off(at + sweep);
    }

    // The circle's own record: of the whole centres about the arc's, the
    // one whose distances from the vertices differ least, the whole radius
    // between them, and the angles of the vertices from it; true once it is
    // taken for good.
    bool circleRecord(dxf_logical_point from, dxf_logical_point to, double sweep) {
        const double x0 = roundWhole(a_.cx), y0 = roundWhole(a_.cy);
        double gap = INFINITY, cx = 0, cy = 0, r = 0, rFrom = 0, rTo = 0;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                const double x = x0 + i, y = y0 + j;
                const double d1 = distance({x, y}, from), d2 = distance({x, y}, to);
                const double whole = roundWhole((d1 + d2) / 2);
                const double worse = std::max(std::fabs(d1 - whole), std::fabs(d2 - whole));
                if (worse < gap) {
                    gap = worse;
                    cx = x;
                    cy = y;
                    r = whole;
                    rFrom = d1;
                    rTo = d2;
                }
            }
        }
        if (!(std::fabs(cx) <= INT32_MAX && std::fabs(cy) <= INT32_MAX && r >= 1 && r <= kSheetSide)) return false;
        const double startAt = std::atan2(from.y - cy, from.x - cx) / kUnit;
        const double endAt = std::atan2(to.y - cy, to.x - cx) / kUnit;
        const int64_t s = roundToInt(startAt);
        int64_t e = roundToInt(endAt);
        // A point d from the centre and one r from it, a units of angle
        // apart, lie at least 2 sqrt(d r) sin(a / 2) apart: a record whose
        // whole angles put an end farther than a unit off is no use.
        const auto off = [&](double d, double angle, int64_t whole) {
            return std::sqrt(d * r) * std::fabs(angle - double(whole)) * kUnit * (1 - 1e-9) > 1.0001;
        };
        if (!(from == to) && (off(rFrom, startAt, s) || off(rTo, endAt, e))) return false;
        e += 65536 * roundToInt((s + sweep - e) / 65536);
        const int32_t whole = static_cast<int32_t>(r);
        const auto angles = [&](int64_t start, int64_t end) {
            const Record record({static_cast<int32_t>(cx), static_cast<int32_t>(cy)}, whole, whole, start, end, 0,
                                Turn{}, turnOf(start), turnOf(end));
            return consider(record, record.miss(from, to));
        };
        // An arc all but whole whose ends fall on one point: its angles
        // would make the whole turn, so the record stops a unit short of it
        // at one end or the other.
        if (e - s == 65536 && from == to) return angles(s, e - 1) || angles(s + 1, e);
        if (e <= s || e - s >= 65536) return false;
        return angles(s, e);
    }

    // Solves the records of the whole angles around START and START + SWEEP
    // (units, in the record's axes) at TILT, nearest first; true once one
    // is taken for good.
    bool solved(double start, double sweep, int64_t tilt, dxf_logical_point from, dxf_logical_point to, double freeA,
                double freeB) {
        const double end = start + sweep;
        const int64_t s0 = roundToInt(start), e0 = roundToInt(end);
        const int64_t starts[] = {s0, start < double(s0) ? s0 - 1 : s0 + 1};
        const int64_t ends[] = {e0, end < double(e0) ? e0 - 1 : e0 + 1};
        // The turns of the angles, each found once when first needed.
        Turn startTurns[2], endTurns[2];
        bool startTurned[2] = {}, endTurned[2] = {};
        const Turn tilted = turnOf(tilt), written = (tilt & 0xFFFF) == tilt ? tilted : writtenTilt(tilt);
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                const int64_t s = starts[i], e = ends[j];
                if (e <= s || e - s >= 65536) continue;
                if (!startTurned[i]) startTurns[i] = turnOf(s), startTurned[i] = true;
                if (!endTurned[j]) endTurns[j] = turnOf(e), endTurned[j] = true;
                Record record;
                double miss;
                if (solveRecord(s, e, tilt, startTurns[i], endTurns[j], tilted, written, from, to, freeA, freeB,
                                record, miss) &&
                    consider(record, miss)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether RECORD lies so near the arc's circle that it keeps to the arc
    // whatever its angles: it lies no farther off the circle than its centre
    // and axes are off the circle's, and reaches past the arc's bounds by
    // that and by how far its ends miss the vertices at most.
    bool nearCircle(const Record& record) const {
        if (!(circle_ > 0)) return false;
        const PlacedEllipse& e = record.e;
        const double dx = e.centre.x - a_.cx, dy = e.centre.y - a_.cy;
        const double axes = std::max(std::fabs(e.major - circle_), std::fabs(e.minor - circle_));
        const double off = std::sqrt(dx * dx + dy * dy) + axes;
        return off + 1 <= kBoxMargin;
    }

    // Whether RECORD stays within kRecordError of the arc and, but for
    // kBoxMargin, inside its bounds.
    bool keepsToArc(const Record& record) {
        if (!staysNearArc(record)) return false;
        if (!boxed_) {
            box_.add(a_.first.x, a_.first.y);
            box_.add(a_.last.x, a_.last.y);
            // The directions of the arc's ends in its own angles, from
            // its vertices: counter-clockwise from S to E.
            const double det = a_.ux * a_.vy - a_.vx * a_.uy, sign = det < 0 ? -1.0 : 1.0;
            const auto back = [&](dxf_logical_point v) {
                const double dx = v.x - a_.cx, dy = v.y - a_.cy;
                return Point{sign * (a_.vy * dx - a_.vx * dy), sign * (a_.ux * dy - a_.uy * dx)};
            };
            const bool forward = a_.sweep > 0;
            extremesBetween(a_.cx, a_.cy, a_.ux, a_.uy, a_.vx, a_.vy, back(forward ? a_.first : a_.last),
                            back(forward ? a_.last : a_.first), std::fabs(a_.sweep) > kTurn / 2,
                            [&](double x, double y) { box_.add(x, y); });
            boxed_ = true;
        }
        const PlacedEllipse& e = record.e;
        Box box;
        for (const Turn& angle : {record.first, record.last}) {
            const Point p = record.at(angle);
            box.add(p.x, p.y);
        }
        extremesBetween(e.centre.x, e.centre.y, e.major * record.c, e.major * record.s, -e.minor * record.s,
                        e.minor * record.c, {record.first.c, record.first.s}, {record.last.c, record.last.s},
                        record.end - record.start > 32768, [&](double x, double y) { box.add(x, y); });
        return box_.holds(box, kBoxMargin);
    }

    // Whether RECORD stays within kRecordError of the arc's ellipse all
    // along, taken where it strays most. Where the arc's map takes the unit
    // circle to the arc, the record's point at angle t (radians) maps back
    // to Q(t) = w + p cos t + q sin t, which lies |Q(t)| - 1 off the circle:
    // |Q|^2 is a sum of the cosines and sines of t and 2t, so it turns at
    // most four times a turn. Its slope is taken every 1/64 of a turn of
    // the record, and each turn between two of those solved from where the
    // slope changes sign; the record strays most at one of those or at an
    // end.
    bool staysNearArc(const Record& record) const {
        const double det = a_.ux * a_.vy - a_.vx * a_.uy;
        const auto back = [&](double x, double y) {
            return Point{(a_.vy * x - a_.vx * y) / det, (a_.ux * y - a_.uy * x) / det};
        };
        const PlacedEllipse& e = record.e;
        const Point w = back(e.centre.x - a_.cx, e.centre.y - a_.cy);
        const Point p = back(e.major * record.c, e.major * record.s);
        const Point q = back(-e.minor * record.s, e.minor * record.c);
        const auto length = [](double x, double y) { return std::sqrt(x * x + y * y); };
        // |Q| lies within |w| of the lengths that the map (p q) gives unit
        // vectors, between its singular values: a record whose whole
        // ellipse keeps that near needs no closer look.
        const double wide = length(p.x + q.y, p.y - q.x), narrow = length(p.x - q.y, p.y + q.x);
        const double largest = (wide + narrow) / 2, smallest = std::fabs(wide - narrow) / 2, off = length(w.x, w.y);
        if (std::max(largest + off - 1, 1 + off - smallest) * radius_ <= kRecordError) return true;
        // Q and Q' at the angle of cosine C and sine S; half the slope of
        // |Q|^2 is Q . Q'.
        struct At {
            double x, y, dx, dy;
            double slope() const { return x * dx + y * dy; }
        };
        const auto at = [&](double c, double s) {
            return At{w.x + p.x * c + q.x * s, w.y + p.y * c + q.y * s, q.x * c - p.x * s, q.y * c - p.y * s};
        };
        const auto near = [&](const At& a) { return std::fabs(length(a.x, a.y) - 1) * radius_ <= kRecordError; };
        // |Q|^2 = A + D cos 2t + E sin 2t + B cos t + C sin t: between two
        // angles h apart it lies within M h^2 / 8 of the nearer of its
        // values there, M bounding its second slope; the squares of the
        // lengths that keep near, a little inside them for rounding.
        const double D = (p.x * p.x + p.y * p.y - q.x * q.x - q.y * q.y) / 2, E = p.x * q.x + p.y * q.y;
        const double B = 2 * (w.x * p.x + w.y * p.y), C = 2 * (w.x * q.x + w.y * q.y);
        const double bend = (4 * length(D, E) + length(B, C)) / 8;
        const double allowed = kRecordError / radius_ * (1 - 1e-9);
        const double lowest = (1 - allowed) * (1 - allowed), highest = (1 + allowed) * (1 + allowed);
        const auto squared = [](const At& a) { return a.x * a.x + a.y * a.y; };
        const double from = double(record.start) * kUnit, sweep = double(record.end - record.start) * kUnit;
        const auto between = [&](const At& a, const At& b, double h) {
            const double off = bend * h * h;
            return allowed < 1 && std::min(squared(a), squared(b)) - off >= lowest &&
                   std::max(squared(a), squared(b)) + off <= highest;
        };
        double c = record.first.c, s = record.first.s;
        At before = at(c, s);
        if (!near(before)) return false;
        // A short record is often shown near by its ends alone.
        if (sweep <= kTurn / 4 && between(before, at(record.last.c, record.last.s), sweep)) return true;
        const int steps = std::max(2, static_cast<int>(std::ceil(double(record.end - record.start) / 1024)));
        // The samples' cosines and sines, each turned from the one before.
        const double cStep = std::cos(sweep / steps), sStep = std::sin(sweep / steps);
        for (int k = 1; k <= steps; ++k) {
            const double turned = c * cStep - s * sStep;
            s = s * cStep + c * sStep;
            c = turned;
            const At after = at(c, s);
            if (!near(after)) return false;
            if (!between(before, after, sweep / steps) && (before.slope() < 0) != (after.slope() < 0)) {
                // Newton's steps on the slope, kept inside the interval
                // where it changes sign, halving it where a step leaves it.
                double lo = from + sweep * (k - 1) / steps, hi = from + sweep * k / steps, t = (lo + hi) / 2;
                const bool fallsAtLo = before.slope() < 0;
                At a = at(std::cos(t), std::sin(t));
                for (int i = 0; i < 40; ++i) {
                    const double g = a.slope();
                    if ((g < 0) == fallsAtLo) {
                        lo = t;
                    } else {
                        hi = t;
                    }
                    // The slope's own slope: Q' . Q' + Q . Q'', Q'' = w - Q.
                    const double dg = a.dx * a.dx + a.dy * a.dy + a.x * (w.x - a.x) + a.y * (w.y - a.y);
                    double next = t - g / dg;
                    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
                    const bool done = std::fabs(next - t) <= 1e-8;
                    t = next;
                    a = at(std::cos(t), std::sin(t));
                    if (done) break;
                }
                if (!near(a)) return false;
            }
            before = after;
        }
        return true;
    }

    const dxf_arc_points& a_;
    double radius_;
    double circle_ = 0;  // the radius of the arc when it is a circle's
    Box box_;            // of the arc and its vertices, once it is needed
    bool boxed_ = false;
    Record best_;
    double bestMiss_ = INFINITY;
};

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
        placedLine(w.out, p, x1, y1, x2, y2);
        if (outline) outline->push_back(toLogical(p, x1, y1));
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
    if (RecordFit(edge).fit(e)) {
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

// ---------------------------------------------------------------- splines

bool BSpline::valid() const {
    const size_t n = pointCount, d = static_cast<size_t>(degree);
    if (degree < 1 || degree > kMaxSplineDegree || !knots || !points || n < d + 1 || knotCount != n + d + 1) {
        return false;
    }
    for (size_t i = 0; i < knotCount; ++i) {
        if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
    }
    if (!(knots[d] < knots[n])) return false;
    for (size_t i = 0; i < n; ++i) {
        const double w = weight(i);
        if (!(w > 0) || !std::isfinite(w) || !std::isfinite(points[i * stride]) ||
            !std::isfinite(points[i * stride + 1])) {
            return false;
        }
    }
    return true;
}

// De Boor's steps on the control points of the span, weighted.
void BSpline::at(double t, size_t span, double& x, double& y) const {
    const size_t d = static_cast<size_t>(degree);
    double hx[kMaxSplineDegree + 1], hy[kMaxSplineDegree + 1], hw[kMaxSplineDegree + 1];
    for (size_t j = 0; j <= d; ++j) {
        const size_t i = span - d + j;
        const double w = weight(i);
        hx[j] = points[i * stride] * w;
        hy[j] = points[i * stride + 1] * w;
        hw[j] = w;
    }
    for (size_t r = 1; r <= d; ++r) {
        for (size_t j = d; j >= r; --j) {
            const double left = knots[span - d + j];
            const double a = (t - left) / (knots[span + 1 + j - r] - left);
            hx[j] = hx[j - 1] + a * (hx[j] - hx[j - 1]);
            hy[j] = hy[j - 1] + a * (hy[j] - hy[j - 1]);
            hw[j] = hw[j - 1] + a * (hw[j] - hw[j - 1]);
        }
    }
    x = hx[d] / hw[d];
    y = hy[d] / hw[d];
}

void BSpline::ends(double& x1, double& y1, double& x2, double& y2) const {
    const size_t d = static_cast<size_t>(degree), n = pointCount;
    size_t first = d, last = n - 1;
    while (!(knots[first] < knots[first + 1])) ++first;
    while (!(knots[last] < knots[last + 1])) --last;
    at(knots[d], first, x1, y1);
    at(knots[n], last, x2, y2);
}

BSpline splineOf(const dxf_spline& r) {
    BSpline s;
    s.degree = r.degree;
    s.knots = r.knots;
    s.knotCount = r.knots && r.knot_count > 0 ? static_cast<size_t>(r.knot_count) : 0;
    s.points = r.control_points ? &r.control_points[0].x : nullptr;
    s.pointCount = r.control_points && r.control_count > 0 ? static_cast<size_t>(r.control_count) : 0;
    s.stride = 3;
    s.weights = r.weights;
    s.weightCount = r.weights && r.weight_count > 0 ? static_cast<size_t>(r.weight_count) : 0;
    return s;
}

bool splineOf(const dxf_hatch& r, const dxf_hatch_spline& e, BSpline& s) {
    if (!r.spline_values || e.first < 0 || e.knot_count < 0 || e.control_count < 0) return false;
    const size_t first = static_cast<size_t>(e.first), knots = static_cast<size_t>(e.knot_count),
                 points = static_cast<size_t>(e.control_count);
    if (first + knots + 3 * points > static_cast<size_t>(std::max(r.spline_value_count, 0))) return false;
    s.degree = e.degree;
    s.knots = r.spline_values + first;
    s.knotCount = knots;
    s.points = s.knots + knots;
    s.pointCount = points;
    s.stride = 2;
    s.weights = s.points + 2 * points;
    s.weightCount = points;
    return s.valid();
}

namespace {

// Whether the control points of span K of S weigh alike.
bool evenlyWeighted(const BSpline& s, size_t k) {
    const size_t d = static_cast<size_t>(s.degree);
    for (size_t i = k - d + 1; i <= k; ++i) {
        if (s.weight(i) != s.weight(k - d)) return false;
    }
    return true;
}

// How far the point at the middle of parameters T0 to T1 of span K lies
// from the chord between the points there.
double midpointMiss(const BSpline& s, size_t k, double t0, double t1) {
    double x0, y0, x1, y1, x, y;
    s.at(t0, k, x0, y0);
    s.at(t1, k, x1, y1);
    s.at((t0 + t1) / 2, k, x, y);
    const double dx = x1 - x0, dy = y1 - y0, length = std::hypot(dx, dy);
    if (!(length > 0)) return std::hypot(x - x0, y - y0);
    return std::fabs((x - x0) * dy - (y - y0) * dx) / length;
}

// Pieces of span K of S (in logical units) whose chords keep within
// TOLERANCE of the curve. A chord over a parameter step h strays from the
// curve by at most h^2 / 8 times the curve's largest second derivative
// there, and that lies within the hull of the derivative's own control
// points (E below). A rational span's derivative is taken so and times the
// square of its weights' spread, and the pieces are doubled while one
// strays past the tolerance at its middle.
int32_t splinePieces(const BSpline& s, size_t k, double tolerance) {
    const size_t d = static_cast<size_t>(s.degree);
    if (d == 1) return 1;
    const double* t = s.knots;
    const auto px = [&](size_t i) { return s.points[i * s.stride]; };
    const auto py = [&](size_t i) { return s.points[i * s.stride + 1]; };
    double most = 0;
    for (size_t i = k - d; i + 2 <= k; ++i) {
        const double a = double(d) / (t[i + d + 1] - t[i + 1]), b = double(d) / (t[i + d + 2] - t[i + 2]);
        const double c = double(d - 1) / (t[i + d + 1] - t[i + 2]);
        const double ex = c * (b * (px(i + 2) - px(i + 1)) - a * (px(i + 1) - px(i)));
        const double ey = c * (b * (py(i + 2) - py(i + 1)) - a * (py(i + 1) - py(i)));
        most = std::max(most, std::hypot(ex, ey));
    }
    const bool rational = !evenlyWeighted(s, k);
    if (rational) {
        double low = INFINITY, high = 0;
        for (size_t i = k - d; i <= k; ++i) {
            low = std::min(low, s.weight(i));
            high = std::max(high, s.weight(i));
        }
        most *= (high / low) * (high / low);
    }
    const double h = t[k + 1] - t[k];
    const double n = std::ceil(h * std::sqrt(most / (8 * tolerance)));
    if (!(n < kMaxArcSegments)) return kMaxArcSegments;
    int32_t pieces = std::max<int32_t>(1, static_cast<int32_t>(n));
    while (rational && pieces < kMaxArcSegments) {
        double miss = 0;
        for (int32_t i = 0; i < pieces && miss <= tolerance * 0.75; ++i) {
            miss = midpointMiss(s, k, t[k] + h * i / pieces, t[k] + h * (i + 1) / pieces);
        }
        if (miss <= tolerance * 0.75) break;
        pieces = std::min(2 * pieces, kMaxArcSegments);
    }
    return pieces;
}

}  // namespace

bool paintSplineCurve(PaintWalk& w, const dxf_placement& p, const BSpline& s, bool reversed,
                      std::vector<dxf_logical_point>* outline) {
    if (!s.valid()) return false;
    const size_t d = static_cast<size_t>(s.degree), n = s.pointCount;
    // The control points through P at drawingScale; the curve is found
    // there, where the tolerance is measured.
    std::vector<double> placed(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const double x = s.points[i * s.stride], y = s.points[i * s.stride + 1];
        placed[2 * i] = (p.xx * x + p.xy * y + p.x0) * drawingScale;
        placed[2 * i + 1] = (p.yx * x + p.yy * y + p.y0) * drawingScale;
    }
    BSpline q = s;
    q.points = placed.data();
    q.stride = 2;
    // A measure paints at a scale some 400 times the sheet's, to measure
    // finely: it takes the points a sheet takes, and what it is told holds
    // the curve all the same (below).
    const bool measuring = w.out.measures_only();
    const double tolerance = measuring ? kMeasureChordError : kChordError;
    std::vector<dxf_logical_point> points;
    // A point whose weighted sums leave the range of doubles (weights far
    // apart) is left out, not drawn at the origin.
    const auto add = [&](double t, size_t k) {
        double x, y;
        q.at(t, k, x, y);
        if (std::isfinite(x) && std::isfinite(y)) points.push_back({dxf_to_logical(x), dxf_to_logical(y)});
    };
    size_t last = d;
    for (size_t k = d; k < n; ++k) {
        const double t0 = q.knots[k], t1 = q.knots[k + 1];
        if (!(t0 < t1)) continue;
        // Past the walk's budget a span takes a few pieces only.
        const int32_t pieces =
            w.arcPoints >= kMaxArcPoints && d > 1 ? kFewArcSegments : splinePieces(q, k, tolerance);
        w.arcPoints += static_cast<uint64_t>(pieces);
        for (int32_t i = 0; i < pieces; ++i) add(t0 + (t1 - t0) * i / pieces, k);
        last = k;
    }
    add(q.knots[n], last);
    if (points.empty()) return true;
    if (reversed) std::reverse(points.begin(), points.end());
    if (measuring) {
        // The curve keeps within the tolerance of the points' chords, and
        // within the hull of its control points (its weights are positive).
        Box drawn, hull;
        for (const dxf_logical_point& point : points) drawn.add(point.x, point.y);
        for (size_t i = 0; i < n; ++i) hull.add(placed[2 * i], placed[2 * i + 1]);
        const double margin = tolerance + 1;
        const dxf_logical_point corners[] = {
            {dxf_to_logical(std::max(drawn.x0 - margin, hull.x0 - 1)),
             dxf_to_logical(std::max(drawn.y0 - margin, hull.y0 - 1))},
            {dxf_to_logical(std::min(drawn.x1 + margin, hull.x1 + 1)),
             dxf_to_logical(std::min(drawn.y1 + margin, hull.y1 + 1))}};
        w.out.polyline(corners, 2);
    } else {
        w.out.polyline(points.data(), points.size());
    }
    if (outline) outline->insert(outline->end(), points.begin(), points.end() - 1);
    return true;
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
