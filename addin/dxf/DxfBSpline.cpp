// B-splines (SPLINEs and hatch spline edges): whether their numbers make
// one, their points, and their drawing.
//
// A B-spline is drawn as points along it, span by span, each chord kept to
// the curve as an arc's points are; they count toward the same budget of
// points, within a span as between spans, and so do the halvings a measure
// takes to bound it. A span whose control points weigh alike is cut in
// pieces of equal parameter; a weighted one is halved where its chords
// stray, since its weights bunch its parameter where the curve turns.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "addin/dxf/DxfBSpline.h"
#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// The tolerance of a spline's points when measuring, at the measure's scale
// of 2^30 logical units for the largest coordinate: 2^-17 of that.
constexpr double kMeasureChordError = 8192;

// The point a fraction A of the way from P to Q, as (1 - A) P + A Q: at A
// of 0 or 1 it is P or Q exactly, where P + A (Q - P) loses a Q much smaller
// than P (a weight of 1e-300 beside one of 1, and the coordinates it
// scales, come out as 0).
double between(double p, double q, double a) { return (1 - a) * p + a * q; }

// V held to the logical range, as drawn points are (dxf_to_logical).
double heldToRange(double v) { return std::clamp(v, kLogicalLow, kLogicalHigh); }

// Whether the N points (XS[j], YS[j]) reach past the logical range and,
// held to it as drawn points are, lie within TOLERANCE of each other: a
// curve in their hull is then drawn as one piece, whatever it does out
// there, where its chords measured far past the range would ask for pieces
// without end (a block scaled by 1e300). Points within the range are left
// to the chords' own measure.
bool heldTogether(size_t n, const double* xs, const double* ys, double tolerance) {
    bool past = false;
    for (size_t j = 0; j < n; ++j) {
        const bool within =
            xs[j] >= kLogicalLow && xs[j] <= kLogicalHigh && ys[j] >= kLogicalLow && ys[j] <= kLogicalHigh;
        past = past || !within;
    }
    if (!past) return false;
    Box held;
    for (size_t j = 0; j < n; ++j) {
        if (!std::isfinite(xs[j]) || !std::isfinite(ys[j])) return false;
        held.add(heldToRange(xs[j]), heldToRange(ys[j]));
    }
    return std::hypot(held.x1 - held.x0, held.y1 - held.y0) <= tolerance;
}

// How near the chords of a curve keep to it, and whether its control points
// reach past the logical range (where pieces whose held points lie
// together are one; a curve lies in the hull of its control points, so one
// whose points do not reach past it is drawn within it).
struct Chords {
    double tolerance;
    bool pastRange;
};

}  // namespace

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

// The largest weight of the control points of span SPAN.
double BSpline::largestWeight(size_t span) const {
    if (weightCount == 0) return 1.0;
    const size_t d = static_cast<size_t>(degree);
    double top = 0;
    for (size_t i = span - d; i <= span; ++i) top = std::max(top, weight(i));
    return top;
}

// De Boor's steps on the control points of the span, weighted; the weights
// are divided by the span's largest, so that weights of any size whose
// ratios are moderate keep their sums within the range of doubles.
void BSpline::at(double t, size_t span, double& x, double& y) const {
    const size_t d = static_cast<size_t>(degree);
    const double top = largestWeight(span);
    double hx[kMaxSplineDegree + 1], hy[kMaxSplineDegree + 1], hw[kMaxSplineDegree + 1];
    for (size_t j = 0; j <= d; ++j) {
        const size_t i = span - d + j;
        const double w = weight(i) / top;
        hx[j] = points[i * stride] * w;
        hy[j] = points[i * stride + 1] * w;
        hw[j] = w;
    }
    for (size_t r = 1; r <= d; ++r) {
        for (size_t j = d; j >= r; --j) {
            const double left = knots[span - d + j];
            const double a = (t - left) / (knots[span + 1 + j - r] - left);
            hx[j] = between(hx[j - 1], hx[j], a);
            hy[j] = between(hy[j - 1], hy[j], a);
            hw[j] = between(hw[j - 1], hw[j], a);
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

// Pieces of span K of S (in logical units) whose chords keep within the
// tolerance of CHORDS of the curve, for a span whose control points weigh
// alike. A chord over a parameter step h strays from the curve by at most
// h^2 / 8 times the curve's largest second derivative there, and that lies
// within the hull of the derivative's own control points (E below).
int32_t splinePieces(const BSpline& s, size_t k, Chords chords) {
    const size_t d = static_cast<size_t>(s.degree);
    if (d == 1) return 1;
    const double* t = s.knots;
    const auto px = [&](size_t i) { return s.points[i * s.stride]; };
    const auto py = [&](size_t i) { return s.points[i * s.stride + 1]; };
    if (chords.pastRange) {
        double xs[kMaxSplineDegree + 1], ys[kMaxSplineDegree + 1];
        for (size_t j = 0; j <= d; ++j) xs[j] = px(k - d + j), ys[j] = py(k - d + j);
        if (heldTogether(d + 1, xs, ys, chords.tolerance)) return 1;
    }
    double most = 0;
    for (size_t i = k - d; i + 2 <= k; ++i) {
        const double a = double(d) / (t[i + d + 1] - t[i + 1]), b = double(d) / (t[i + d + 2] - t[i + 2]);
        const double c = double(d - 1) / (t[i + d + 1] - t[i + 2]);
        const double ex = c * (b * (px(i + 2) - px(i + 1)) - a * (px(i + 1) - px(i)));
        const double ey = c * (b * (py(i + 2) - py(i + 1)) - a * (py(i + 1) - py(i)));
        most = std::max(most, std::hypot(ex, ey));
    }
    const double h = t[k + 1] - t[k];
    const double n = std::ceil(h * std::sqrt(most / (8 * chords.tolerance)));
    if (!(n < kMaxArcSegments)) return kMaxArcSegments;
    return std::max<int32_t>(1, static_cast<int32_t>(n));
}

// A control point of a rational Bezier piece: x and y times the weight,
// and the weight.
struct Weighted {
    double x, y, w;
};

// Halvings of a rational span at most: 2^16 pieces, as many as an arc takes.
constexpr int kMaxHalvings = 16;

// Whether the chord of the rational Bezier piece B of degree D keeps within
// TOLERANCE of it: its weights are positive, so the piece lies in the hull
// of its control points, and each of those lies that near the chord.
bool flat(const Weighted* b, size_t d, double tolerance) {
    const double ax = b[0].x / b[0].w, ay = b[0].y / b[0].w, bx = b[d].x / b[d].w, by = b[d].y / b[d].w;
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    if (!std::isfinite(length2)) return false;
    for (size_t j = 1; j < d; ++j) {
        const double px = b[j].x / b[j].w - ax, py = b[j].y / b[j].w - ay;
        const double along = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
        if (!(std::hypot(px - along * dx, py - along * dy) <= tolerance)) return false;
    }
    return true;
}

// Whether the control points of the rational Bezier piece B of degree D
// are held together past the logical range (heldTogether).
bool heldFlat(const Weighted* b, size_t d, double tolerance) {
    double xs[kMaxSplineDegree + 1], ys[kMaxSplineDegree + 1];
    for (size_t j = 0; j <= d; ++j) xs[j] = b[j].x / b[j].w, ys[j] = b[j].y / b[j].w;
    return heldTogether(d + 1, xs, ys, tolerance);
}

// The value halfway between P and Q, as P / 2 + Q / 2: (P + Q) / 2 to the
// last bit for all but the smallest doubles, where P + Q of two values near
// the largest double is infinite.
double halfway(double p, double q) { return p / 2 + q / 2; }

// The halves of the rational Bezier piece B of degree D, by de Casteljau's
// steps at its middle: the left half's points are the first of each step,
// the right half's the last.
void split(const Weighted* b, size_t d, Weighted* left, Weighted* right) {
    Weighted step[kMaxSplineDegree + 1];
    std::copy(b, b + d + 1, step);
    left[0] = step[0];
    right[d] = step[d];
    for (size_t r = 1; r <= d; ++r) {
        for (size_t j = 0; j + r <= d; ++j) {
            step[j] = {halfway(step[j].x, step[j + 1].x), halfway(step[j].y, step[j + 1].y),
                       halfway(step[j].w, step[j + 1].w)};
        }
        left[r] = step[0];
        right[d - r] = step[d - r];
    }
}

// Adds to STARTS the parameters from T0 on where pieces of the rational
// Bezier piece B (degree D, parameters T0 to T1) start: halved where a
// chord would stray past TOLERANCE, so that pieces gather where the curve
// turns, as the weights draw it together there. PAST_RANGE: the curve
// reaches past the logical range (heldFlat pieces are one). BUDGETED: the
// budget may run out within the piece; then each piece counts into SPENT,
// and once that reaches the budget nothing is halved further, so the
// halves still to come take one piece each (no more than kMaxHalvings).
template <bool PastRange, bool Budgeted>
void halve(const Weighted* b, size_t d, double t0, double t1, int depth, double tolerance, uint64_t& spent,
           std::vector<double>& starts) {
    if (depth == kMaxHalvings || (Budgeted && spent >= kMaxArcPoints) || flat(b, d, tolerance) ||
        (PastRange && heldFlat(b, d, tolerance))) {
        starts.push_back(t0);
        if (Budgeted) ++spent;
        return;
    }
    Weighted left[kMaxSplineDegree + 1], right[kMaxSplineDegree + 1];
    split(b, d, left, right);
    const double middle = t0 + (t1 - t0) / 2;
    halve<PastRange, Budgeted>(left, d, t0, middle, depth + 1, tolerance, spent, starts);
    halve<PastRange, Budgeted>(right, d, middle, t1, depth + 1, tolerance, spent, starts);
}

// Points of one span at most: its pieces, or the points a measure adds to
// bound it.
constexpr uint64_t kMaxSpanPoints = uint64_t(2) << kMaxHalvings;

// Whether the budget SPENT may run out within a span.
bool withinSpan(uint64_t spent) { return spent + kMaxSpanPoints > kMaxArcPoints; }

// Calls RUN(pastRange, budgeted) with PAST_RANGE and BUDGETED as constants
// of types of their own (std::bool_constant), which the halvings take as
// template arguments.
template <class Run>
void withFlags(bool pastRange, bool budgeted, Run&& run) {
    if (pastRange) {
        budgeted ? run(std::true_type{}, std::true_type{}) : run(std::true_type{}, std::false_type{});
    } else {
        budgeted ? run(std::false_type{}, std::true_type{}) : run(std::false_type{}, std::false_type{});
    }
}

// Span K of S as a rational Bezier piece: its control points are the
// blossoms of the span's ends (de Boor's steps, step r at the r-th
// argument), its weights divided by the span's largest.
void bezierOf(const BSpline& s, size_t k, Weighted* bezier) {
    const size_t d = static_cast<size_t>(s.degree);
    const double* t = s.knots;
    const double top = s.largestWeight(k);
    Weighted h[kMaxSplineDegree + 1];
    for (size_t m = 0; m <= d; ++m) {
        for (size_t j = 0; j <= d; ++j) {
            const size_t i = k - d + j;
            const double w = s.weight(i) / top;
            h[j] = {s.points[i * s.stride] * w, s.points[i * s.stride + 1] * w, w};
        }
        // Point m takes the span's start d - m times and its end m times.
        for (size_t r = 1; r <= d; ++r) {
            const double u = r <= d - m ? t[k] : t[k + 1];
            for (size_t j = d; j >= r; --j) {
                const double left = t[k - d + j];
                const double a = (u - left) / (t[k + 1 + j - r] - left);
                h[j] = {between(h[j - 1].x, h[j].x, a), between(h[j - 1].y, h[j].y, a),
                        between(h[j - 1].w, h[j].w, a)};
            }
        }
        bezier[m] = h[d];
    }
}

// Whether the control points of span K of S are finite. Where one is not
// (a scale that takes it past the range of doubles), every point of the
// span is not finite either, and none is drawn: each step of de Boor's
// takes both points it combines, and infinity times 0 is not a number.
bool finiteSpan(const BSpline& s, size_t k) {
    for (size_t i = k - static_cast<size_t>(s.degree); i <= k; ++i) {
        if (!std::isfinite(s.points[i * s.stride]) || !std::isfinite(s.points[i * s.stride + 1])) return false;
    }
    return true;
}

// Adds to STARTS the parameters where the pieces of span K of S start
// (weighted or not), each chord as near the curve as CHORDS asks while the
// budget lasts (each piece counts into SPENT). A span whose points are not
// finite is one piece, left out as its point is.
void rationalPieces(const BSpline& s, size_t k, Chords chords, uint64_t& spent, std::vector<double>& starts) {
    if (!finiteSpan(s, k)) {
        starts.push_back(s.knots[k]);
        ++spent;
        return;
    }
    Weighted bezier[kMaxSplineDegree + 1];
    bezierOf(s, k, bezier);
    const size_t d = static_cast<size_t>(s.degree), before = starts.size();
    const double t0 = s.knots[k], t1 = s.knots[k + 1], tolerance = chords.tolerance;
    // Where the budget cannot run out within the span, its pieces are
    // counted once they are found.
    const bool budgeted = withinSpan(spent);
    withFlags(chords.pastRange, budgeted, [&](auto pastRange, auto counted) {
        halve<decltype(pastRange)::value, decltype(counted)::value>(bezier, d, t0, t1, 0, tolerance, spent, starts);
    });
    if (!budgeted) spent += starts.size() - before;
}

// Widens BOX to hold the rational Bezier piece B of degree D, which lies in
// the hull of its control points, held to the logical range as the points
// drawn are (where the curve reaches PAST_RANGE): where that reaches past
// BOX by more than a unit, by its halves and the point between them, each
// such point counting into SPENT, down to kMaxHalvings halvings or, where
// the budget may run out within the span (BUDGETED), until it does; then by
// the hull itself. A hull that is not finite then (weights of 0 after their
// division) is left out, as its points are.
template <bool PastRange, bool Budgeted>
void bound(const Weighted* b, size_t d, int depth, uint64_t& spent, Box& box) {
    const auto held = [](double v) { return PastRange ? heldToRange(v) : v; };
    Box hull;
    for (size_t j = 0; j <= d; ++j) hull.add(b[j].x / b[j].w, b[j].y / b[j].w);
    const bool finite = std::isfinite(hull.x0) && std::isfinite(hull.y0) && std::isfinite(hull.x1) &&
                        std::isfinite(hull.y1);
    if (finite) {
        if (PastRange) hull = {held(hull.x0), held(hull.y0), held(hull.x1), held(hull.y1)};
        if (box.holds(hull, 1)) return;
    }
    if (depth == kMaxHalvings || (Budgeted && spent >= kMaxArcPoints)) {
        if (finite) {
            box.add(hull.x0, hull.y0);
            box.add(hull.x1, hull.y1);
        }
        return;
    }
    Weighted left[kMaxSplineDegree + 1], right[kMaxSplineDegree + 1];
    split(b, d, left, right);
    const double x = right[0].x / right[0].w, y = right[0].y / right[0].w;
    if (std::isfinite(x) && std::isfinite(y)) box.add(held(x), held(y));
    ++spent;
    bound<PastRange, Budgeted>(left, d, depth + 1, spent, box);
    bound<PastRange, Budgeted>(right, d, depth + 1, spent, box);
}

// Widens BOX to hold the rational Bezier piece B of degree D (bound).
void boundPiece(const Weighted* b, size_t d, bool pastRange, uint64_t& spent, Box& box) {
    withFlags(pastRange, withinSpan(spent), [&](auto past, auto counted) {
        bound<decltype(past)::value, decltype(counted)::value>(b, d, 0, spent, box);
    });
}

}  // namespace

bool paintSplineCurve(PaintWalk& w, const dxf_placement& p, const BSpline& s, bool reversed,
                      std::vector<dxf_logical_point>* outline) {
    if (!s.valid()) return false;
    const size_t d = static_cast<size_t>(s.degree), n = s.pointCount;
    // The control points through P at drawingScale; the curve is found
    // there, where the tolerance is measured.
    std::vector<double> placed(2 * n);
    bool pastRange = false;
    for (size_t i = 0; i < n; ++i) {
        const double x = s.points[i * s.stride], y = s.points[i * s.stride + 1];
        placed[2 * i] = (p.xx * x + p.xy * y + p.x0) * drawingScale;
        placed[2 * i + 1] = (p.yx * x + p.yy * y + p.y0) * drawingScale;
        pastRange =
            pastRange || !(std::fabs(placed[2 * i]) <= kLogicalHigh && std::fabs(placed[2 * i + 1]) <= kLogicalHigh);
        // Numbers placed past the largest double: the curve's points there
        // are left out, and its entity told.
        if (!(std::isfinite(placed[2 * i]) && std::isfinite(placed[2 * i + 1])) && std::isfinite(x) &&
            std::isfinite(y))
            w.placedPastDouble = true;
    }
    // Points of the drawing at heights of their own, where the placement
    // sees them along a z axis of its own (a block in a tilted plane).
    if (s.stride >= 3 && (p.zx != 0 || p.zy != 0)) {
        for (size_t i = 0; i < n; ++i) {
            const double z = s.points[i * s.stride + 2];
            placed[2 * i] += p.zx * z * drawingScale;
            placed[2 * i + 1] += p.zy * z * drawingScale;
        }
    }
    BSpline q = s;
    q.points = placed.data();
    q.stride = 2;
    // A measure paints at a scale some 400 times the sheet's, to measure
    // finely: it takes the points a sheet takes, and what it is told holds
    // the curve all the same (below).
    const bool measuring = w.out.measures_only();
    const Chords chords{measuring ? kMeasureChordError : kChordError, pastRange};
    std::vector<dxf_logical_point> points;
    // A point whose weighted sums leave the range of doubles (weights far
    // apart) is left out, not drawn at the origin.
    const auto add = [&](double t, size_t k) {
        double x, y;
        q.at(t, k, x, y);
        if (std::isfinite(x) && std::isfinite(y)) points.push_back({dxf_to_logical(x), dxf_to_logical(y)});
    };
    size_t last = d;
    std::vector<double> starts;
    for (size_t k = d; k < n; ++k) {
        const double t0 = q.knots[k], t1 = q.knots[k + 1];
        if (!(t0 < t1)) continue;
        last = k;
        // Weighted spans, and every span of a curve that reaches past the
        // logical range, are halved where they bend: held to the range, such
        // a curve bends only where it turns inside it or meets its ends,
        // where even steps along the whole span would spend the budget.
        if (d > 1 && w.arcPoints < kMaxArcPoints && (pastRange || !evenlyWeighted(q, k))) {
            starts.clear();
            rationalPieces(q, k, chords, w.arcPoints, starts);
            for (double t : starts) add(t, k);
            continue;
        }
        // Past the walk's budget a span takes a few pieces only, and no span
        // takes more than the budget leaves.
        const uint64_t left = w.arcPoints < kMaxArcPoints ? kMaxArcPoints - w.arcPoints : 0;
        const int32_t pieces = d == 1 ? 1
                               : left == 0
                                   ? kFewArcSegments
                                   : static_cast<int32_t>(std::min<uint64_t>(
                                         static_cast<uint64_t>(splinePieces(q, k, chords)),
                                         std::max<uint64_t>(left, kFewArcSegments)));
        w.arcPoints += static_cast<uint64_t>(pieces);
        for (int32_t i = 0; i < pieces; ++i) add(t0 + (t1 - t0) * i / pieces, k);
    }
    add(q.knots[n], last);
    if (points.empty()) return true;
    if (reversed) std::reverse(points.begin(), points.end());
    if (measuring) {
        // The curve's bounds, to a unit or two: those of its points, widened
        // by each span where the hull of its pieces reaches past them (its
        // weights are positive). A measure paints at a scale of its own, so
        // that bounds held only to its tolerance could reach past what a
        // sheet draws by more than a sheet's tolerance.
        Box box;
        for (const dxf_logical_point& point : points) box.add(point.x, point.y);
        Weighted bezier[kMaxSplineDegree + 1];
        for (size_t k = d; k < n; ++k) {
            if (!(q.knots[k] < q.knots[k + 1]) || !finiteSpan(q, k)) continue;
            bezierOf(q, k, bezier);
            boundPiece(bezier, d, chords.pastRange, w.arcPoints, box);
        }
        const dxf_logical_point corners[] = {{dxf_to_logical(box.x0 - 1), dxf_to_logical(box.y0 - 1)},
                                             {dxf_to_logical(box.x1 + 1), dxf_to_logical(box.y1 + 1)}};
        w.out.polyline(corners, 2);
    } else {
        w.out.polyline(points.data(), points.size());
    }
    if (outline) outline->insert(outline->end(), points.begin(), points.end() - 1);
    return true;
}

}  // namespace dxf_detail
