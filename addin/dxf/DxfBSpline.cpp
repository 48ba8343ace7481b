// B-splines (SPLINEs and hatch spline edges): whether their numbers make
// one, their points, and their drawing.
//
// A B-spline is drawn as points along it, span by span, each span in
// pieces of equal parameter whose chords keep to the curve as an arc's
// points do; they count toward the same budget of points.

#include <algorithm>
#include <cmath>

#include "addin/dxf/DxfBSpline.h"
#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// The tolerance of a spline's points when measuring, at the measure's scale
// of 2^30 logical units for the largest coordinate: 2^-17 of that.
constexpr double kMeasureChordError = 8192;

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

}  // namespace dxf_detail
