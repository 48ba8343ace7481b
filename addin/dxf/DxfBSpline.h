#pragma once

// A B-spline as a SPLINE or a hatch's spline edge gives it: whether its
// numbers make one, and its points (DxfBSpline.cpp).

#include <cstddef>
#include <cstdint>

struct dxf_spline;
struct dxf_hatch;
struct dxf_hatch_spline;

namespace dxf_detail {

// The highest degree drawn: a point of degree d takes some d^2 steps to
// find, so a curve of a higher one is left out as making none.
constexpr int32_t kMaxSplineDegree = 32;

// Knots, control points (x then y, STRIDE doubles from one point to the
// next) and weights, each array with its count; a control point past the
// weights weighs 1.
struct BSpline {
    int32_t degree = 0;
    const double* knots = nullptr;
    size_t knotCount = 0;
    const double* points = nullptr;
    size_t pointCount = 0;
    size_t stride = 2;
    const double* weights = nullptr;
    size_t weightCount = 0;

    double weight(size_t i) const { return i < weightCount ? weights[i] : 1.0; }
    // The largest weight of the control points of the knot span SPAN.
    double largestWeight(size_t span) const;
    // Whether the arrays make a B-spline: degree d from 1 to
    // kMaxSplineDegree, n >= d + 1 control points, n + d + 1 knots that
    // never decrease, knot d below knot n, every number finite and every
    // weight of a control point positive.
    bool valid() const;
    // The point at parameter T of the knot span SPAN (knots[SPAN] <= T <=
    // knots[SPAN + 1], degree <= SPAN < pointCount, the span not empty).
    void at(double t, size_t span, double& x, double& y) const;
    // Its start (at knot d) and end (at knot n); the spline is valid.
    void ends(double& x1, double& y1, double& x2, double& y2) const;
};

// The B-spline a SPLINE's arrays give.
BSpline splineOf(const dxf_spline& r);
// The B-spline of a hatch's spline edge E, read from R's spline values;
// false when they do not hold it or it makes none.
bool splineOf(const dxf_hatch& r, const dxf_hatch_spline& e, BSpline& s);

}  // namespace dxf_detail
