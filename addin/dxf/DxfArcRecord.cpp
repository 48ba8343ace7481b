// The ellipse record that shows an arc drawn for a bulged edge, a hatch's
// arc edge or an ARC.
//
// The circle's own record serves when a whole centre and radius next to the
// circle's, with the 16-bit angles of the vertices, bring its ends within a
// unit of them. Otherwise the record's axes and centre are solved so that
// its ends fall on the vertices (its whole angles bend it a little off the
// circle, by about the distance that the circle's own record misses them).
// A record is kept while it stays within kRecordError of the arc and inside
// the arc's bounds, so that a frame measured by the arc holds it, and while
// its radius is no larger than a sheet, which a reader draws in steps of
// angle. A record whose 16-bit start and end coincide would be read as the
// whole ellipse, so such an arc is never one.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// Radians of one ellipse angle unit, 1/65536 of a turn.
constexpr double kUnit = kTurn / 65536;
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
// The whole numbers at or below and at or above V, std::floor(V) and
// std::ceil(V) exactly, without their calls where V lies below 2^52 either
// way.
struct Wholes {
    double below, above;
};
Wholes wholesAround(double v) {
    if (!(std::fabs(v) < 0x1p52)) return {std::floor(v), std::ceil(v)};
    double whole = double(int64_t(v));
    if (whole == 0) whole = std::copysign(0.0, v);
    if (whole == v) return {whole, whole};
    return v > 0 ? Wholes{whole, whole + 1} : Wholes{whole - 1, whole};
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
// the record cannot be written, or misses by BEATEN or more.
bool solveRecord(int64_t start, int64_t end, int64_t tilt, Turn atStart, Turn atEnd, Turn tilted, Turn written,
                 dxf_logical_point from, dxf_logical_point to, double freeA, double freeB, double beaten,
                 Record& out, double& miss) {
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
    double best = beaten, bestSquare = beaten * beaten;
    double bx = 0, by = 0, ba = 0, bb = 0;
    const Wholes aw = wholesAround(a), bw = wholesAround(b);
    for (const double ai : {aw.below, aw.above}) {
        for (const double bi : {bw.below, bw.above}) {
            // The ends' offsets from the centre, and the centre that puts
            // them as near their points as can be.
            const double sx = ai * cs * ct - bi * ss * st, sy = ai * cs * st + bi * ss * ct;
            const double ex = ai * ce * ct - bi * se * st, ey = ai * ce * st + bi * se * ct;
            const double cx = (from.x - sx + to.x - ex) / 2, cy = (from.y - sy + to.y - ey) / 2;
            // No centre brings both ends nearer than half the distance
            // between where each would put it (with room for rounding).
            const double hx = (from.x - sx - (to.x - ex)) / 2, hy = (from.y - sy - (to.y - ey)) / 2;
            if ((hx * hx + hy * hy) * (1 - 1e-9) > bestSquare) continue;
            const Wholes xw = wholesAround(cx), yw = wholesAround(cy);
            for (const double x : {xw.below, xw.above}) {
                for (const double y : {yw.below, yw.above}) {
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
    if (!(best < beaten)) return false;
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

// The arc and what a record drawn for it must keep to.
class RecordFit {
public:
    RecordFit(const dxf_arc_points& arc, double radius) : a_(arc), radius_(radius) {}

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
            const double turn = std::atan2(h, e), turnBack = std::atan2(g, f);
            const double phi = (turn + turnBack) / 2, theta = (turn - turnBack) / 2;
            const double tilt = roundWhole(phi / kUnit);
            const double start = ((sy > 0 ? startAt + theta : -(startAt + theta)) + (phi - tilt * kUnit)) / kUnit;
            // The first of its whole angles whose record keeps to the arc
            // within a unit of its ends is taken: looking for one nearer
            // among the others costs more than it gains.
            settles_ = 1;
            solved(start, sweep, int64_t(tilt), from, to, sx, std::fabs(sy));
        }
        if (!std::isfinite(bestMiss_)) return false;
        out = best_.e;
        return true;
    }

private:
    // Keeps RECORD when its ends lie within a unit of their vertices, nearer
    // than those of any record kept before, and it keeps to the arc; true
    // once it is taken for good (its ends within settles_).
    bool consider(const Record& record, double miss) {
        if (!(miss <= 1) || miss >= bestMiss_) return false;
        if (!nearCircle(record) && !keepsToArc(record)) return false;
        bestMiss_ = miss;
        best_ = record;
        return miss <= settles_;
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
                                bestMiss_, record, miss) &&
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
    // A record whose ends lie this near their vertices is taken at once.
    double settles_ = 0.5;
    Box box_;            // of the arc and its vertices, once it is needed
    bool boxed_ = false;
    Record best_;
    double bestMiss_ = INFINITY;
};

}  // namespace

bool fitArcRecord(const dxf_arc_points& arc, double radius, PlacedEllipse& out) {
    return RecordFit(arc, radius).fit(out);
}

}  // namespace dxf_detail
