// Drawings of 10,000 curves drawn along their B-splines: cubic SPLINEs of 8
// control points (clamped, as design programs export cut paths), the same
// curves as LWPOLYLINEs of as many points as the sheet's tolerance needs
// (each chord within 1/131072 of the sheet's larger side of the curve), and
// HATCHes whose one loop is two cubic spline edges, and the SPLINEs again
// with weights: the inner control points of each weigh from 1 to 50 times
// its ends, as curves drawn to arcs and conics are saved. Each run loads one
// drawing and publishes its sheet as the drawing road does (frame, scale,
// Y2D file), from a fresh drawing; the best of three runs in one process is
// reported, with the time a curve takes (on the clock and of the
// processor) and the Y2D file's size. peak_MB is the resident high-water
// mark of a fresh process that loads and publishes the drawing once.
//
// Run: build-release/bench/dxf/dxf_bench --benchmark_filter=Spline
// The drawings themselves, to publish elsewhere:
//   build-release/bench/dxf/dxf_bench --peak-job=spline-drawings FOLDER

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "addin/dxf/DxfBSpline.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/PeakMemory.h"

namespace {

constexpr long kCurves = 10000;
constexpr int kPoints = 8;
// The sheet's extents, 1200 units square, and the tolerance on it.
constexpr double kSide = 1200;
constexpr double kTolerance = kSide / 131072;
const double kKnots[kPoints + 4] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};

// The control points of curve I (x then y, two doubles a point): a wave
// across a cell 12 units square, in rows of 100; UPPER false mirrors it
// below the cell's middle line, ends on ends.
std::vector<double> controlPoints(long i, bool upper = true) {
    const double x0 = 12.0 * static_cast<double>(i % 100), y0 = 12.0 * static_cast<double>(i / 100) + 6;
    std::vector<double> points;
    for (int k = 0; k < kPoints; ++k) {
        const double lift = k == 0 || k == kPoints - 1 ? 0 : 1 + 4 * std::fabs(std::sin(k * 1.7 + i * 0.37));
        points.push_back(x0 + 10.0 * k / (kPoints - 1));
        points.push_back(y0 + (upper ? lift : -lift));
    }
    return points;
}

dxf_detail::BSpline cubic(const std::vector<double>& points) {
    dxf_detail::BSpline s;
    s.degree = 3;
    s.knots = kKnots;
    s.knotCount = kPoints + 4;
    s.points = points.data();
    s.pointCount = kPoints;
    return s;
}

// The point of S at parameter T.
void pointAt(const dxf_detail::BSpline& s, double t, double& x, double& y) {
    size_t span = 3;
    while (span + 1 < kPoints && t >= kKnots[span + 1]) ++span;
    s.at(t, span, x, y);
}

// Whether M pieces of equal parameter keep each chord of S within the
// tolerance, judged at 8 points inside each piece.
bool keepsTolerance(const dxf_detail::BSpline& s, int m) {
    const double end = kKnots[kPoints];
    for (int i = 0; i < m; ++i) {
        double x0, y0, x1, y1;
        pointAt(s, end * i / m, x0, y0);
        pointAt(s, end * (i + 1) / m, x1, y1);
        const double length = std::hypot(x1 - x0, y1 - y0);
        for (int j = 1; j < 8; ++j) {
            double x, y;
            pointAt(s, end * (i + j / 8.0) / m, x, y);
            if (std::fabs((x - x0) * (y1 - y0) - (y - y0) * (x1 - x0)) > kTolerance * length) return false;
        }
    }
    return true;
}

class CurveDrawing : DxfGroupWriter {
public:
    enum Kind { Splines, Polylines, Hatches, WeightedSplines };

    CurveDrawing(const std::string& path, Kind kind) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(kSide, kSide);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        for (long i = 0; i < kCurves; ++i) {
            if (kind == Splines) spline(controlPoints(i));
            if (kind == WeightedSplines) spline(controlPoints(i), weights(i));
            if (kind == Polylines) polyline(controlPoints(i));
            if (kind == Hatches) hatch(controlPoints(i), controlPoints(i, false));
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

private:
    // The weights of curve I.
    static std::vector<double> weights(long i) {
        std::vector<double> w;
        for (int k = 0; k < kPoints; ++k)
            w.push_back(k == 0 || k == kPoints - 1 ? 1 : 1 + 49 * std::fabs(std::sin(k * 2.3 + i * 0.11)));
        return w;
    }
    void spline(const std::vector<double>& points, const std::vector<double>& weights = {}) const {
        g(0, "SPLINE"), g(8, "0"), g(100, "AcDbSpline"), gi(70, weights.empty() ? 8 : 12), gi(71, 3);
        gi(72, kPoints + 4), gi(73, kPoints), gi(74, 0);
        for (double k : kKnots) gr(40, k);
        for (double w : weights) gr(41, w);
        for (int k = 0; k < kPoints; ++k) gr(10, points[2 * k]), gr(20, points[2 * k + 1]), gr(30, 0);
    }
    // The fewest pieces of equal parameter that keep the tolerance.
    void polyline(const std::vector<double>& points) const {
        const dxf_detail::BSpline s = cubic(points);
        int low = 1, high = 1;
        while (!keepsTolerance(s, high)) low = high, high *= 2;
        while (low < high) {
            const int m = (low + high) / 2;
            if (keepsTolerance(s, m)) high = m; else low = m + 1;
        }
        g(0, "LWPOLYLINE"), g(8, "0"), g(100, "AcDbPolyline"), gi(90, high + 1), gi(70, 0);
        for (int i = 0; i <= high; ++i) {
            double x, y;
            pointAt(s, kKnots[kPoints] * i / high, x, y);
            gr(10, x), gr(20, y);
        }
    }
    // A solid hatch of one loop: the upper curve, then the lower one.
    void hatch(const std::vector<double>& upper, const std::vector<double>& lower) const {
        g(0, "HATCH"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), g(2, "SOLID"), gi(70, 1), gi(71, 0);
        gi(91, 1), gi(92, 1), gi(93, 2);
        for (const std::vector<double>* points : {&upper, &lower}) {
            gi(72, 4), gi(94, 3), gi(73, 0), gi(74, 0), gi(95, kPoints + 4), gi(96, kPoints);
            for (double k : kKnots) gr(40, k);
            for (int k = 0; k < kPoints; ++k) gr(10, (*points)[2 * k]), gr(20, (*points)[2 * k + 1]);
        }
        gi(97, 0), gi(75, 0), gi(76, 1), gi(98, 0);
    }
};

const char* const kNames[] = {"splines.dxf", "polylines.dxf", "hatches.dxf", "weighted.dxf"};

// The four drawings, written once per process into a temporary folder
// that is removed at exit.
class Drawings {
public:
    Drawings() {
        write(folder_.path());
    }
    static long write(const std::string& folder) {
        for (int kind = 0; kind < 4; ++kind)
            CurveDrawing(folder + "/" + kNames[kind], static_cast<CurveDrawing::Kind>(kind));
        return 0;
    }
    std::string path(int kind) const { return folder_.path() + "/" + kNames[kind]; }

private:
    ScratchFolder folder_{"/tmp/dxf_splines_XXXXXX"};
};

const Drawings& drawings() {
    static const Drawings all;
    return all;
}

peak::Register splineJob("splines", loadAndPublish);
peak::Register writeJob("spline-drawings", Drawings::write);

void BM_LoadAndPublishSplines(benchmark::State& state) {
    reportBestOfThree(state, drawings().path(CurveDrawing::Splines), kCurves, "curve", "splines");
}
void BM_LoadAndPublishSplinesAsPolylines(benchmark::State& state) {
    reportBestOfThree(state, drawings().path(CurveDrawing::Polylines), kCurves, "curve", "splines");
}
void BM_LoadAndPublishSplineHatches(benchmark::State& state) {
    reportBestOfThree(state, drawings().path(CurveDrawing::Hatches), kCurves, "hatch", "splines");
}

void BM_LoadAndPublishWeightedSplines(benchmark::State& state) {
    reportBestOfThree(state, drawings().path(CurveDrawing::WeightedSplines), kCurves, "curve", "splines");
}

BENCHMARK(BM_LoadAndPublishSplines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndPublishSplinesAsPolylines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndPublishSplineHatches)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndPublishWeightedSplines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
