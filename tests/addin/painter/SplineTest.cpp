// SPLINEs and the spline edges of hatch boundaries are drawn as the curves
// their knots, control points and weights define: every drawn point lies
// on the curve as ezdxf's own B-spline evaluation gives it, every chord
// keeps to the curve as a bulged edge's points do, and splines whose
// numbers make no B-spline are not drawn but counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>

#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/testlib/TestSupport.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"

namespace {

using painttest::Groups;
using painttest::concat;

constexpr double kScale = 1000;  // logical units per drawing unit
// What a bulged edge's points keep to: 1/131072 of the sheet's larger side
// and the whole units of the points.
constexpr double kTolerance = 2727300.041911 / 131072 + 1.5;

struct Point {
    double x, y;
};
using Path = std::vector<Point>;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The points of each drawn polyline, polygon and contour loop of CALLS
// whose record starts with KIND.
std::vector<Path> drawn(const std::vector<std::string>& calls, const std::string& kind) {
    std::vector<Path> out;
    for (const std::string& call : calls) {
        if (call.rfind(kind + " ", 0) != 0) continue;
        std::istringstream words(call.substr(kind.size()));
        out.emplace_back();
        for (std::string word; words >> word;) {
            if (word == "|") continue;
            Point p;
            if (std::sscanf(word.c_str(), "%lf,%lf", &p.x, &p.y) == 2) out.back().push_back(p);
        }
    }
    return out;
}

double segmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double pathDistance(Point p, const Path& path) {
    if (path.size() == 1) return std::hypot(p.x - path[0].x, p.y - path[0].y);
    double best = INFINITY;
    for (size_t i = 1; i < path.size(); ++i) best = std::min(best, segmentDistance(p, path[i - 1], path[i]));
    return best;
}

// The larger of how far a point of A lies from B and a point of B from A.
double apart(const Path& a, const Path& b) {
    double worst = 0;
    for (const Point& p : a) worst = std::max(worst, pathDistance(p, b));
    for (const Point& p : b) worst = std::max(worst, pathDistance(p, a));
    return worst;
}

// ezdxf makes the drawings of its own splines in the folder argv[1], then
// prints each drawing's curves there as "file NAME" and lines of "x y"
// points (drawing units, a block's splines through their INSERT), 4001 a
// curve from knot d to knot n, each curve after a line "curve".
const char* const kCurves = R"(
import sys, os, math, ezdxf
from ezdxf.math import BSpline, Vec3, open_uniform_bspline, closed_uniform_bspline, rational_bspline_from_arc

folder = sys.argv[1]
far = Vec3(20000, -30000)

def save(name, build):
    doc = ezdxf.new("R2000")
    build(doc, doc.modelspace())
    doc.saveas(os.path.join(folder, name + ".dxf"))

def spline(msp, bspline, closed=False):
    s = msp.add_spline()
    s.apply_construction_tool(bspline)
    if closed:
        s.closed = True
    return s

wave = [far + Vec3(x * 60, 250 * math.sin(x * 1.3) + (x % 3) * 40) for x in range(9)]
for degree in (1, 2, 3, 5):
    save("open-degree-%d" % degree, lambda doc, msp: spline(msp, open_uniform_bspline(wave, order=degree + 1)))
save("uneven-knots", lambda doc, msp: spline(
    msp, BSpline(wave[:7], order=4, knots=[0, 0, 0, 0, 1, 3, 3, 6.5, 7, 7, 7])))
save("rational-quarter-circle", lambda doc, msp: spline(
    msp, rational_bspline_from_arc(center=far, radius=400, start_angle=10, end_angle=100)))
save("rational-full-circle", lambda doc, msp: spline(
    msp, rational_bspline_from_arc(center=far, radius=450, start_angle=0, end_angle=360)))
square = [far + Vec3(x, y) for x, y in ((0, 0), (500, -50), (550, 400), (80, 450), (-60, 200))]
save("closed-wrapped", lambda doc, msp: spline(msp, closed_uniform_bspline(square, order=4), closed=True))
save("closed-clamped", lambda doc, msp: spline(msp, open_uniform_bspline(square + [square[0]], order=4), closed=True))

def inserted(doc, msp):
    block = doc.blocks.new("CURVE")
    spline(block, open_uniform_bspline([Vec3(x * 50, 90 * math.cos(x)) for x in range(7)], order=4))
    msp.add_blockref("CURVE", far, dxfattribs={"rotation": 33, "xscale": -2.5, "yscale": 1.5})
save("in-block-rotated-mirrored-scaled", inserted)

for name in sorted(os.listdir(folder)):
    if not name.endswith(".dxf"):
        continue
    doc = ezdxf.readfile(os.path.join(folder, name))
    print("file", name[:-4])
    curves = []
    for e in doc.modelspace():
        if e.dxftype() == "SPLINE":
            curves.append(e.construction_tool())
        elif e.dxftype() == "INSERT":
            m = e.matrix44()
            curves += [s.construction_tool().transform(m) for s in doc.blocks[e.dxf.name] if s.dxftype() == "SPLINE"]
    for c in curves:
        print("curve")
        knots = c.knots()
        t0, t1 = knots[c.degree], knots[c.count]
        for p in c.points([t0 + (t1 - t0) * i / 4000 for i in range(4001)]):
            print(p.x, p.y)
)";

// What ezdxf's evaluation gives for each drawing in FOLDER (making its own
// there first), in logical units, by the drawing's name.
std::map<std::string, std::vector<Path>> ezdxfCurves(const std::string& folder) {
    std::map<std::string, std::vector<Path>> out;
    const vextest::CommandResult made = vextest::runEzdxf({"-c", kCurves, folder});
    EXPECT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    std::istringstream lines(made.output);
    std::vector<Path>* curves = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("file ", 0) == 0) {
            curves = &out[line.substr(5)];
        } else if (line == "curve" && curves) {
            curves->emplace_back();
        } else if (curves && !curves->empty()) {
            Point p;
            if (std::sscanf(line.c_str(), "%lf %lf", &p.x, &p.y) == 2)
                curves->back().push_back({p.x * kScale, p.y * kScale});
        }
    }
    return out;
}

// Loads the drawing at PATH and paints it at kScale.
painttest::RecordingTarget paintFile(const std::string& path) {
    dxftest::Drawing d;
    painttest::RecordingTarget target;
    if (dxf_drawing_load(d.get(), 0, path.c_str()) != 1) {
        target.calls.push_back("load failed");
        return target;
    }
    drawingScale = kScale;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target;
}

// A SPLINE of DEGREE with KNOTS, control points POINTS and weights
// WEIGHTS (none when empty), its counts as they are; control points
// without their 30 when FLAT.
Groups splineEntity(int degree, const std::vector<double>& knots, const std::vector<Point>& points,
                    const std::vector<double>& weights = {}, bool flat = false) {
    Groups g = {"0", "SPLINE", "100", "AcDbEntity", "8", "0", "100", "AcDbSpline", "70", weights.empty() ? "8" : "12", "71", std::to_string(degree),
                "72", std::to_string(knots.size()), "73", std::to_string(points.size()), "74", "0"};
    for (double k : knots) g = concat({g, {"40", number(k)}});
    for (double w : weights) g = concat({g, {"41", number(w)}});
    for (const Point& p : points) {
        g = concat({g, {"10", number(p.x), "20", number(p.y)}});
        if (!flat) g = concat({g, {"30", "0"}});
    }
    return g;
}

TEST(SplineCurve, DrawnAlongTheCurveEzdxfEvaluates) {
    if (!vextest::requireTool(vextest::kPython)) return;
    vextest::ScratchDir dir;
    // Control points without their 30, in a drawing of their own.
    const std::vector<Point> flat = {{15000, 9000}, {15200, 9400}, {15500, 8900}, {15700, 9300}, {16000, 9100}};
    vextest::writeFile(dir.file("control-points-without-30.dxf"),
                       painttest::drawing({}, splineEntity(3, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, flat, {}, true)));
    const auto curves = ezdxfCurves(dir.path());
    const char* const names[] = {"open-degree-1", "open-degree-2", "open-degree-3", "open-degree-5",
                                 "uneven-knots", "rational-quarter-circle", "rational-full-circle",
                                 "closed-wrapped", "closed-clamped", "control-points-without-30",
                                 "in-block-rotated-mirrored-scaled"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto found = curves.find(name);
        ASSERT_NE(found, curves.end());
        ASSERT_EQ(found->second.size(), 1u);
        const Path& curve = found->second[0];
        const painttest::RecordingTarget painted = paintFile(dir.file(std::string(name) + ".dxf"));
        const std::vector<Path> lines = drawn(painted.calls, "polyline");
        ASSERT_EQ(lines.size(), 1u) << "one polyline along the curve";
        EXPECT_LE(apart(lines[0], curve), kTolerance);
        // Its ends are the curve's (a closed curve's meet).
        EXPECT_LE(std::hypot(lines[0].front().x - curve.front().x, lines[0].front().y - curve.front().y), 1.5);
        EXPECT_LE(std::hypot(lines[0].back().x - curve.back().x, lines[0].back().y - curve.back().y), 1.5);
    }
    // The circles: every drawn point lies within the tolerance of the
    // circle itself.
    for (const auto& [name, radius] : {std::pair<const char*, double>{"rational-quarter-circle", 400},
                                       {"rational-full-circle", 450}}) {
        SCOPED_TRACE(name);
        const painttest::RecordingTarget painted = paintFile(dir.file(std::string(name) + ".dxf"));
        const std::vector<Path> lines = drawn(painted.calls, "polyline");
        ASSERT_EQ(lines.size(), 1u);
        for (const Point& p : lines[0]) {
            EXPECT_NEAR(std::hypot(p.x - 20000 * kScale, p.y + 30000 * kScale), radius * kScale, kTolerance);
        }
        // Each chord's middle, too.
        for (size_t i = 1; i < lines[0].size(); ++i) {
            const Point m = {(lines[0][i - 1].x + lines[0][i].x) / 2, (lines[0][i - 1].y + lines[0][i].y) / 2};
            EXPECT_NEAR(std::hypot(m.x - 20000 * kScale, m.y + 30000 * kScale), radius * kScale, kTolerance);
        }
    }
}

// What the paint of the drawing of ENTITIES left out, as "1 SPLINE, 2
// spline edges"; and what it drew.
std::string leftOut(const Groups& entities, std::vector<std::string>* drawables = nullptr) {
    dxftest::Drawing d;
    if (dxftest::loadText(d, painttest::drawing({}, entities)) != 1) return "load failed";
    painttest::RecordingTarget target;
    drawingScale = kScale;
    if (dxf_drawing_paint_target(d.get(), 0, target) != 1) return "paint failed";
    if (drawables) *drawables = target.drawables();
    dxf_left_out left;
    if (dxf_drawing_left_out(d.get(), &left) != 1) return "not known";
    std::string text;
    for (const auto& kind : left.kinds) text += std::to_string(kind.second) + " " + kind.first + ", ";
    if (left.hatch_spline_edges) text += std::to_string(left.hatch_spline_edges) + " spline edges, ";
    return text.empty() ? text : text.substr(0, text.size() - 2);
}

TEST(SplineCurve, SplinesThatMakeNoBSplineAreCountedNotDrawn) {
    const std::vector<Point> four = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    const std::vector<double> clamped = {0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<Point> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i] = {double(i), double(i % 3)};
    std::vector<double> manyKnots(many.size() + 34, 0);
    for (size_t i = 0; i < manyKnots.size(); ++i) manyKnots[i] = double(i);
    const struct {
        const char* what;
        Groups entity;
    } cases[] = {
        {"a knot too few", splineEntity(3, {0, 0, 0, 0, 1, 1, 1}, four)},
        {"a knot too many", splineEntity(3, {0, 0, 0, 0, 1, 1, 1, 1, 1}, four)},
        {"knots decreasing", splineEntity(3, {0, 0, 0, 0, 1, 1, 0.5, 1}, four)},
        {"knot d not below knot n", splineEntity(3, {0, 0, 0, 1, 1, 1, 1, 1}, four)},
        {"all knots equal", splineEntity(3, {2, 2, 2, 2, 2, 2, 2, 2}, four)},
        {"a knot that is no number", splineEntity(3, {0, 0, 0, 0, 1, 1, 1, INFINITY}, four)},
        {"degree 0", splineEntity(0, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}})},
        {"a negative degree", splineEntity(-2, clamped, four)},
        {"too few control points", splineEntity(3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}})},
        {"a weight of 0", splineEntity(3, clamped, four, {1, 0, 1, 1})},
        {"a negative weight", splineEntity(3, clamped, four, {1, 1, -0.5, 1})},
        {"a control point that is no number", splineEntity(3, clamped, {{0, 0}, {1, NAN}, {3, 2}, {4, 0}})},
        {"a degree past 32", splineEntity(33, manyKnots, many)},
        {"no knots at all", {"0", "SPLINE", "8", "0", "71", "3", "73", "4", "10", "0", "20", "0", "10", "1", "20",
                             "1", "10", "2", "20", "0", "10", "3", "20", "1"}},
        {"fit points only", {"0", "SPLINE", "8", "0", "71", "3", "74", "2", "11", "0", "21", "0", "31", "0", "11",
                             "1", "21", "1", "31", "0"}},
        {"declared counts of two billion", {"0", "SPLINE", "8", "0", "71", "3", "72", "2000000000", "73",
                                            "2000000000", "40", "0", "10", "0", "20", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> drawables;
        EXPECT_EQ(leftOut(c.entity, &drawables), "1 SPLINE");
        EXPECT_TRUE(drawables.empty()) << drawables.front();
    }
    // The same curves with sound numbers are drawn and not counted; a
    // degree of 32 among them.
    std::vector<double> knots32(many.size() + 33);
    for (size_t i = 0; i < knots32.size(); ++i) knots32[i] = double(i);
    for (const Groups& sound : {splineEntity(3, clamped, four), splineEntity(3, clamped, four, {1, 0.5, 2, 1}),
                                splineEntity(32, knots32, many)}) {
        std::vector<std::string> drawables;
        EXPECT_EQ(leftOut(sound, &drawables), "");
        EXPECT_EQ(drawables.size(), 1u);
    }
    // Weights so far apart that their sums leave the range of doubles: what
    // cannot be found is not drawn at the origin.
    std::vector<std::string> drawables;
    EXPECT_EQ(leftOut(splineEntity(3, clamped, {{1e10, 1e10}, {2e10, 3e10}, {3e10, 1e10}, {4e10, 2e10}},
                                   {1e300, 1e-300, 1e300, 1e-300}),
                      &drawables),
              "");
    for (const std::string& d : drawables) EXPECT_EQ(d.find(" 0,0"), std::string::npos) << d;
}

// A sheet takes 4,194,304 points along curves, within a span as between
// spans; past them each knot span of a spline takes 16 straight pieces.
TEST(SplineCurve, PastTheSheetsPointsASpanTakesSixteenPieces) {
    class Sizes : public painttest::IgnoringTarget {
    public:
        std::map<size_t, int> polylines;  // how many of each size
        void polyline(const dxf_logical_point*, size_t count) override { polylines[count] += 1; }
    };
    // One span two million units wide and a million high: at kScale some
    // 6,900 pieces.
    const Groups block = concat({{"0", "BLOCK", "8", "0", "2", "ARCH", "70", "0", "10", "0", "20", "0"},
                                 splineEntity(2, {0, 0, 0, 1, 1, 1}, {{-1e6, 0}, {0, 2e6}, {1e6, 0}}),
                                 {"0", "ENDBLK"}});
    Groups inserts;
    for (int i = 0; i < 700; ++i) inserts = concat({inserts, {"0", "INSERT", "8", "0", "2", "ARCH", "10", "0", "20", "0"}});
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(block, inserts)), 1);
    drawingScale = kScale;
    Sizes sizes;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, sizes), 1);
    ASSERT_EQ(sizes.polylines.size(), 3u);
    const auto fine = sizes.polylines.rbegin();
    const auto cut = std::next(sizes.polylines.begin());
    const auto coarse = sizes.polylines.begin();
    EXPECT_EQ(coarse->first, 17u);
    EXPECT_GT(fine->first, 6000u);
    // The fine ones up to the budget, one with what they leave of it, and
    // the rest coarse.
    const size_t pieces = fine->first - 1;
    EXPECT_EQ(fine->second, int(4194304 / pieces));
    EXPECT_EQ(cut->first, 4194304 % pieces + 1);
    EXPECT_EQ(cut->second, 1);
    EXPECT_EQ(fine->second + cut->second + coarse->second, 700);
}

// A knot span weighted unevenly takes the budget's points too: the spans
// up to it fine, the one that meets it no more than it leaves (and one
// piece for each half still to come), the rest sixteen pieces each.
TEST(SplineCurve, PastTheSheetsPointsAWeightedSpanStopsWithinItself) {
    class Sizes : public painttest::IgnoringTarget {
    public:
        std::vector<size_t> polylines;  // the pieces of each, in order
        void polyline(const dxf_logical_point*, size_t count) override { polylines.push_back(count - 1); }
    };
    const Groups block = concat({{"0", "BLOCK", "8", "0", "2", "ARCH", "70", "0", "10", "0", "20", "0"},
                                 splineEntity(2, {0, 0, 0, 1, 1, 1}, {{-1e6, 0}, {0, 2e6}, {1e6, 0}}, {1, 3, 1}),
                                 {"0", "ENDBLK"}});
    Groups inserts;
    constexpr size_t kInserts = 500;
    for (size_t i = 0; i < kInserts; ++i) {
        inserts = concat({inserts, {"0", "INSERT", "8", "0", "2", "ARCH", "10", "0", "20", "0"}});
    }
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(block, inserts)), 1);
    drawingScale = kScale;
    Sizes sizes;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, sizes), 1);
    ASSERT_EQ(sizes.polylines.size(), kInserts);
    const size_t fine = sizes.polylines[0];
    const size_t full = 4194304 / fine, left = 4194304 % fine;
    ASSERT_LT(full, kInserts);
    ASSERT_GT(left, 0u);
    for (size_t i = 0; i < kInserts; ++i) {
        SCOPED_TRACE(i);
        if (i < full) {
            EXPECT_EQ(sizes.polylines[i], fine);
        } else if (i == full) {
            EXPECT_GE(sizes.polylines[i], left);
            EXPECT_LE(sizes.polylines[i], left + 16);
        } else {
            EXPECT_EQ(sizes.polylines[i], 16u);
        }
    }
}

// Curves of a block drawn far past the logical range (scaled by 1e-300 and
// -1e300 and turned 45 degrees: two weighted SPLINEs of degree 5) are held
// to it as every drawn point is: framed whole, and on a sheet a million
// times smaller than their frame measured and drawn within the budget of
// points, as the few pieces their held points need, all on the line the
// block's y axis turns to.
TEST(SplineCurve, CurvesFarPastTheLogicalRangeTakeThePointsTheirHeldPointsNeed) {
    const double kWeights[] = {1, 0.05, 7.5, 0.3, 2, 40, 0.01};
    auto spline = [&](int count, int seed) {
        std::vector<double> knots(6, 0.0);
        for (int i = 1; i < count - 5; ++i) knots.push_back(i);
        knots.resize(knots.size() + 6, count - 5);
        std::vector<Point> points;
        std::vector<double> weights;
        for (int i = 0; i < count; ++i) {
            const double a = i * 0.7 + seed;
            points.push_back({10 * std::cos(a) + i * 0.5, 10 * std::sin(a * 1.3)});
            weights.push_back(kWeights[(i * 3 + seed) % 7]);
        }
        return splineEntity(5, knots, points, weights);
    };
    const Groups block = concat({{"0", "BLOCK", "8", "0", "2", "FAR", "70", "0", "10", "0", "20", "0"},
                                 spline(55, 0), spline(30, 3), {"0", "ENDBLK"}});
    const Groups insert = {"0", "INSERT", "8", "0", "2", "FAR", "10", "0", "20", "0",
                           "41", "1e-300", "42", "-1e300", "50", "45"};
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(block, insert)), 1);
    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    for (double side : {frame.top, frame.left, frame.bottom, frame.right}) EXPECT_TRUE(std::isfinite(side));
    // Along the line x = -y, some 1e301 long.
    EXPECT_NEAR(frame.left, -frame.top, frame.top * 1e-6);
    EXPECT_NEAR(frame.right, -frame.bottom, frame.top * 1e-6);
    EXPECT_GT(frame.top - frame.bottom, 1e300);
    drawingScale = 1e6 * 2727300.041911 / std::max(frame.right - frame.left, frame.top - frame.bottom);

    class Points : public painttest::IgnoringTarget {
    public:
        size_t count = 0, offTheLine = 0;
        int32_t lowest = 0, highest = 0;
        void polyline(const dxf_logical_point* points, size_t n) override {
            count += n;
            for (size_t i = 0; i < n; ++i) {
                // x = -y, but for the truncation of each.
                if (std::abs(int64_t(points[i].x) + points[i].y) > 2) ++offTheLine;
                lowest = std::min(lowest, points[i].y);
                highest = std::max(highest, points[i].y);
            }
        }
    } points;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, points), 1);
    EXPECT_GT(points.count, 0u);
    EXPECT_LE(points.count, 4194304u);
    EXPECT_LT(points.count, 2000u);
    EXPECT_EQ(points.offTheLine, 0u);
    // From one end of the range to the other.
    EXPECT_EQ(points.lowest, INT32_MIN);
    EXPECT_EQ(points.highest, INT32_MAX);
}

// The points of the polylines of the sheet of the drawing TEXT, published.
std::vector<Path> sheetPolylines(const std::string& text) {
    std::vector<Path> out;
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, text), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("sheet.y2d");
    painttest::publishSheet(d, path);
    painttest::readObjects(path, [&](const YT_Object& o, YT_Stream&) {
        if (auto* line = dynamic_cast<const YT_Polyline*>(&o)) {
            out.emplace_back();
            for (int i = 0; i < line->count(); ++i)
                out.back().push_back({double(line->points()[i].m_x), double(line->points()[i].m_y)});
        }
    });
    return out;
}

// The fixture's two weighted SPLINEs of degree 5, most of their spans of
// even weights, in a block inserted at scale 1e300: the coordinates reach
// past the logical range at unit scale and at every scale down to 2^-960.
// The frame looks at unit scale, at scales down to 2^-1024 and between,
// and measures once at the scale it finds; the sheet draws the curves as
// it draws the block inserted at unit scale, to a logical unit or two.
TEST(SplineCurve, CurvesFarPastTheLogicalRangeAreFramedAndDrawnAsAtUnitScale) {
    const std::vector<uint8_t> bytes = vextest::readFile(vextest::dataPath("dxf/drawings/far-splines.dxf"));
    const std::string far(bytes.begin(), bytes.end());
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, far), 1);
    const uint64_t paints = dxf_drawing_pin(d.get())->paints;
    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    // The look at unit scale, six scales down to 2^-1024 and four between
    // (2^-768 to 2^-992), and the measure.
    const uint64_t framed = dxf_drawing_pin(d.get())->paints - paints;
    EXPECT_GE(framed, 3u);
    EXPECT_LE(framed, 12u);
    dxf_bounds again;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &again), 1);
    EXPECT_EQ(dxf_drawing_pin(d.get())->paints - paints, framed);

    std::string unit = far;
    for (size_t at = unit.find("1e300"); at != std::string::npos; at = unit.find("1e300", at)) unit.replace(at, 5, "1");
    const std::vector<Path> drawn = sheetPolylines(far), expected = sheetPolylines(unit);
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        ASSERT_EQ(drawn[i].size(), expected[i].size()) << i;
        for (size_t k = 0; k < drawn[i].size(); ++k) {
            EXPECT_NEAR(drawn[i][k].x, expected[i][k].x, 2) << i << " " << k;
            EXPECT_NEAR(drawn[i][k].y, expected[i][k].y, 2) << i << " " << k;
        }
    }
}

// The bounds of what a drawing paints follow the drawn curve, not its
// control points.
TEST(SplineCurve, BoundsFollowTheCurve) {
    // A parabola from (0, 0) to (100, 0) whose top lies at 50; its middle
    // control point lies at 100.
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, splineEntity(2, {0, 0, 0, 1, 1, 1},
                                                                        {{0, 0}, {50, 100}, {100, 0}}))),
              1);
    dxf_bounds bounds;
    ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &bounds), 1);
    EXPECT_NEAR(bounds.top, 50, 0.5);
    EXPECT_NEAR(bounds.bottom, 0, 0.5);
    EXPECT_NEAR(bounds.left, 0, 0.5);
    EXPECT_NEAR(bounds.right, 100, 0.5);
}

// ezdxf's own flattening of weighted quadratic and cubic curves (control
// points on the lines of stdin as "name w1 w2 ... | x1 y1 x2 y2 ...", one
// span, clamped): "case NAME COUNT", COUNT the points of flattening at the
// tolerance given as argv[1], then the points of a flattening 50 times as
// fine.
const char* const kFlattened = R"(
import sys
from ezdxf.math import BSpline
tolerance = float(sys.argv[1])
for line in sys.stdin:
    name, rest = line.split(None, 1)
    weights, points = rest.split("|")
    w = [float(v) for v in weights.split()]
    xy = [float(v) for v in points.split()]
    s = BSpline(list(zip(xy[0::2], xy[1::2])), order=len(w), weights=w)
    print("case", name, len(list(s.flattening(tolerance))))
    for p in s.flattening(tolerance / 50):
        print(p.x, p.y)
)";

// A weighted span is drawn along its curve with about the points its shape
// needs, whatever the spread of its weights: each drawn point and chord
// keeps to the curve as ezdxf flattens it finely, with at most twice the
// points of ezdxf's flattening at the same tolerance.
TEST(SplineCurve, WeightedSpansTakeThePointsTheirCurveNeeds) {
    if (!vextest::requireTool(vextest::kPython)) return;
    const struct {
        const char* name;
        std::vector<double> weights;
        std::vector<Point> points;
    } cases[] = {
        {"sharp-quadratic", {1, 500, 1}, {{0, 0}, {1000, 2000}, {2000, 0}}},
        {"weights-a-million-apart", {1, 1e6, 1}, {{0, 0}, {1000, 2000}, {2000, 0}}},
        // Weights of 1e-300 beside 1 once divided by the largest: drawn to
        // the end all the same.
        {"weights-1e300-apart", {1, 1e300, 1}, {{0, 0}, {1000, 2000}, {2000, 0}}},
        {"flat-middle", {1, 0.01, 1}, {{0, 0}, {1000, 2000}, {2000, 0}}},
        {"cubic-uneven", {1, 0.2, 5, 1}, {{0, 0}, {1000, 2000}, {2000, -1000}, {3000, 0}}},
        {"cubic-pulled", {1, 300, 300, 1}, {{-500, 0}, {0, 800}, {900, 800}, {1400, 100}}},
    };
    std::string input;
    for (const auto& c : cases) {
        input += c.name;
        for (double w : c.weights) input += " " + number(w);
        input += " |";
        for (const Point& p : c.points) input += " " + number(p.x) + " " + number(p.y);
        input += "\n";
    }
    // The painter's tolerance in drawing units, without the whole units.
    const double tolerance = (kTolerance - 1.5) / kScale;
    const vextest::CommandResult made =
        vextest::runEzdxf({"-c", kFlattened, number(tolerance)}, input);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    std::map<std::string, std::pair<size_t, Path>> flattened;
    std::istringstream lines(made.output);
    std::pair<size_t, Path>* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
        char name[64];
        size_t count;
        Point p;
        if (std::sscanf(line.c_str(), "case %63s %zu", name, &count) == 2) {
            current = &flattened[name];
            current->first = count;
        } else if (current && std::sscanf(line.c_str(), "%lf %lf", &p.x, &p.y) == 2) {
            current->second.push_back({p.x * kScale, p.y * kScale});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = flattened.find(c.name);
        ASSERT_NE(found, flattened.end());
        const size_t degree = c.points.size() - 1;
        std::vector<double> knots(degree + 1, 0.0);
        knots.resize(2 * degree + 2, 1.0);
        std::vector<std::string> drawables;
        EXPECT_EQ(leftOut(splineEntity(int(degree), knots, c.points, c.weights), &drawables), "");
        const std::vector<Path> polylines = drawn(drawables, "polyline");
        ASSERT_EQ(polylines.size(), 1u);
        EXPECT_LE(apart(polylines[0], found->second.second), kTolerance);
        EXPECT_LE(polylines[0].size(), 2 * found->second.first);
    }
}

// Weights are taken as their ratios: a curve whose weights are all 1e300
// is the curve without weights, and its bounds hold it; one whose weights
// lie 1e300 apart is bounded to its end.
TEST(SplineCurve, WeightsCountByTheirRatios) {
    const std::vector<Point> wave = {{0, 0}, {100, 300}, {250, -200}, {400, 100}, {500, 0}};
    const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    std::vector<std::string> plain, heavy;
    EXPECT_EQ(leftOut(splineEntity(3, knots, wave), &plain), "");
    EXPECT_EQ(leftOut(splineEntity(3, knots, wave, {1e300, 1e300, 1e300, 1e300, 1e300}), &heavy), "");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(heavy, plain);
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, splineEntity(3, knots, wave, {1e300, 1e300, 1e300, 1e300,
                                                                                          1e300}))),
              1);
    dxf_bounds bounds;
    ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &bounds), 1);
    Path line = drawn(plain, "polyline")[0];
    double top = -INFINITY, bottom = INFINITY;
    for (const Point& p : line) top = std::max(top, p.y / kScale), bottom = std::min(bottom, p.y / kScale);
    EXPECT_NEAR(bounds.top, top, 0.05);
    EXPECT_NEAR(bounds.bottom, bottom, 0.05);
    EXPECT_GT(bounds.top - bounds.bottom, 100);

    // Weights 1e300 apart: the curve's bounds reach its last control point.
    dxftest::Drawing apart;
    ASSERT_EQ(dxftest::loadText(apart, painttest::drawing({}, splineEntity(2, {0, 0, 0, 1, 1, 1},
                                                                           {{0, 0}, {1000, 2000}, {2000, 0}},
                                                                           {1, 1e300, 1}))),
              1);
    ASSERT_EQ(dxf_drawing_painted_bounds(apart.get(), &bounds), 1);
    EXPECT_NEAR(bounds.left, 0, 0.05);
    EXPECT_NEAR(bounds.right, 2000, 0.05);
    EXPECT_NEAR(bounds.bottom, 0, 0.05);
    EXPECT_NEAR(bounds.top, 2000, 0.05);
}

// The bounds of a weighted curve far from the origin hold its drawn points
// and reach past their box by no more than the tolerance of the sheet they
// frame.
TEST(SplineCurve, BoundsOfWeightedCurvesHoldTheirPoints) {
    const struct {
        const char* what;
        std::vector<double> weights;
        std::vector<Point> points;
    } cases[] = {
        {"sharp", {1, 500, 1}, {{0, 0}, {1e6, 2e6}, {2e6, 0}}},
        {"flat", {1, 0.01, 1}, {{0, 0}, {1e6, 2e6}, {2e6, 0}}},
        {"uneven cubic", {1, 0.2, 5, 1}, {{1e6, 1e6}, {2e6, 3e6}, {3e6, -1e6}, {4e6, 1e6}}},
        {"a million apart", {1e-3, 1e3, 1e-3}, {{-1e6, 0}, {0, 1e6}, {1e6, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t degree = c.points.size() - 1;
        std::vector<double> knots(degree + 1, 0.0);
        knots.resize(2 * degree + 2, 1.0);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, splineEntity(int(degree), knots, c.points, c.weights))),
                  1);
        dxf_bounds b;
        ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
        // The sheet's scale, and the points drawn at it.
        const double scale = 2727300.041911 / std::max(b.right - b.left, b.top - b.bottom);
        drawingScale = scale;
        painttest::RecordingTarget target;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        const std::vector<Path> lines = drawn(target.calls, "polyline");
        ASSERT_EQ(lines.size(), 1u);
        double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
        for (const Point& p : lines[0]) {
            left = std::min(left, p.x / scale), right = std::max(right, p.x / scale);
            bottom = std::min(bottom, p.y / scale), top = std::max(top, p.y / scale);
        }
        const double tolerance = kTolerance / scale;
        EXPECT_NEAR(b.left, left, tolerance);
        EXPECT_NEAR(b.right, right, tolerance);
        EXPECT_NEAR(b.bottom, bottom, tolerance);
        EXPECT_NEAR(b.top, top, tolerance);
    }
}

// ---------------------------------------------------------------- hatches

// A spline edge of DEGREE, its weights after all the control points, after
// each point or none (WEIGHTS empty), with fit data when FIT.
enum class Weights { AfterAll, AfterEach };
Groups splineEdge(int degree, const std::vector<double>& knots, const std::vector<Point>& points,
                  const std::vector<double>& weights, Weights where = Weights::AfterAll, bool fit = false) {
    Groups g = {"72", "4", "94", std::to_string(degree), "73", weights.empty() ? "0" : "1", "74", "0", "95",
                std::to_string(knots.size()), "96", std::to_string(points.size())};
    for (double k : knots) g = concat({g, {"40", number(k)}});
    for (size_t i = 0; i < points.size(); ++i) {
        g = concat({g, {"10", number(points[i].x), "20", number(points[i].y)}});
        if (where == Weights::AfterEach && i < weights.size()) g = concat({g, {"42", number(weights[i])}});
    }
    if (where == Weights::AfterAll)
        for (double w : weights) g = concat({g, {"42", number(w)}});
    if (fit) {
        g = concat({g, {"97", "2", "11", number(points.front().x), "21", number(points.front().y), "11",
                        number(points.back().x), "21", number(points.back().y), "12", "1", "22", "0", "13", "0",
                        "23", "1"}});
    }
    return g;
}
Groups lineEdge(double x1, double y1, double x2, double y2) {
    return {"72", "1", "10", number(x1), "20", number(y1), "11", number(x2), "21", number(y2)};
}
// A solid HATCH of one edge path of EDGES; its loop's count of source
// objects follows them, with a handle.
Groups hatch(const std::vector<Groups>& edges) {
    Groups g = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "1", "91", "1", "92", "1", "93",
                std::to_string(edges.size())};
    for (const Groups& edge : edges) g = concat({g, edge});
    return concat({g, {"97", "1", "330", "2A", "75", "0", "76", "1", "98", "0"}});
}

double area(const Path& loop) {
    double twice = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Point& a = loop[i];
        const Point& b = loop[(i + 1) % loop.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

TEST(SplineCurve, HatchSplineEdgesAreFollowedAndFilled) {
    // A circle of radius 300 about (5000, -7000) as one closed rational
    // spline: nine points of weights 1 and sqrt(2)/2, its last on its first.
    const double cx = 5000, cy = -7000, r = 300, h = std::sqrt(0.5);
    const std::vector<Point> ring = {{cx + r, cy},     {cx + r, cy + r}, {cx, cy + r},     {cx - r, cy + r}, {cx - r, cy},
                                     {cx - r, cy - r}, {cx, cy - r},     {cx + r, cy - r}, {cx + r, cy}};
    const std::vector<double> ringKnots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const std::vector<double> ringWeights = {1, h, 1, h, 1, h, 1, h, 1};
    // A parabola from (100, 0) to (0, 0) whose top lies at (50, 50), in a
    // loop of lines below it that runs the other way: (0, 0), (0, -50),
    // (100, -50), (100, 0). The spline comes second and runs backwards.
    const Groups parabola = splineEdge(2, {0, 0, 0, 1, 1, 1}, {{100, 0}, {50, 100}, {0, 0}}, {});
    const struct {
        const char* what;
        Groups entity;
        double area;
        double onCircle;  // radius of the circle the outline keeps to, 0: none
    } cases[] = {
        {"circle, weights after the points", hatch({splineEdge(2, ringKnots, ring, ringWeights)}), M_PI * r * r, r},
        {"circle, each weight after its point",
         hatch({splineEdge(2, ringKnots, ring, ringWeights, Weights::AfterEach)}), M_PI * r * r, r},
        {"circle, with fit data", hatch({splineEdge(2, ringKnots, ring, ringWeights, Weights::AfterAll, true)}),
         M_PI * r * r, r},
        {"lines and a spline edge, out of order",
         hatch({lineEdge(0, -50, 0, 0), parabola, lineEdge(100, 0, 100, -50), lineEdge(0, -50, 100, -50)}),
         100 * 50 + 2.0 / 3 * 100 * 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> drawables;
        EXPECT_EQ(leftOut({c.entity}, &drawables), "");
        const std::vector<Path> filled = drawn(drawables, "polygon");
        ASSERT_EQ(filled.size(), 1u);
        EXPECT_NEAR(area(filled[0]) / (kScale * kScale), c.area, c.area * 0.01);
        if (c.onCircle > 0) {
            for (const Point& p : filled[0])
                EXPECT_NEAR(std::hypot(p.x - cx * kScale, p.y - cy * kScale), r * kScale, kTolerance);
            const std::vector<Path> lines = drawn(drawables, "polyline");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_GT(lines[0].size(), 100u);
        }
    }
    // A spline edge that makes no B-spline is counted and its loop runs
    // straight across it.
    std::vector<std::string> drawables;
    EXPECT_EQ(leftOut(hatch({lineEdge(0, -50, 0, 0), splineEdge(3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {50, 100}, {100, 0}}, {}),
                             lineEdge(100, 0, 100, -50), lineEdge(100, -50, 0, -50)}),
                      &drawables),
              "1 spline edges");
    const std::vector<Path> filled = drawn(drawables, "polygon");
    ASSERT_EQ(filled.size(), 1u);
    // Each straight edge gives the outline its start: from (0, -50) it
    // runs to (100, 0), where the edge after the spline starts.
    EXPECT_NEAR(area(filled[0]) / (kScale * kScale), 100 * 50 / 2, 25);
}

// A solid HATCH of several edge paths, each of its EDGES.
Groups hatchOfPaths(const std::vector<std::vector<Groups>>& paths) {
    Groups g = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "0", "91", std::to_string(paths.size())};
    for (const auto& edges : paths) {
        g = concat({g, {"92", "1", "93", std::to_string(edges.size())}});
        for (const Groups& edge : edges) g = concat({g, edge});
        g = concat({g, {"97", "0"}});
    }
    return concat({g, {"75", "0", "76", "1", "98", "0"}});
}

// The regions the Y2D stream of ENTITIES (painted at kScale) fills: each a
// set of loops that fills where a point lies inside an odd number of them.
// A polygon fills, a contour fills its loops so, and a polyline of more
// than two points fills when it goes out while fill is on.
std::vector<std::vector<Path>> filledRegions(const Groups& entities) {
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
    std::vector<std::vector<Path>> regions;
    bool fill = false;
    const auto loopOf = [](const YT_Logical_Point* p, int count) {
        Path loop;
        for (int i = 0; i < count; ++i) loop.push_back({double(p[i].m_x), double(p[i].m_y)});
        return loop;
    };
    const YT_Result::Enum end = painttest::readPainted(d, kScale, [&](const YT_Object& o, YT_Stream&) {
        if (auto* f = dynamic_cast<const YT_Fill*>(&o)) {
            fill = f->value() != 0;
        } else if (auto* g = dynamic_cast<const YT_Polygon*>(&o)) {
            regions.push_back({loopOf(g->points(), g->count())});
        } else if (auto* l = dynamic_cast<const YT_Polyline*>(&o)) {
            if (fill && l->count() > 2) regions.push_back({loopOf(l->points(), l->count())});
        } else if (auto* c = dynamic_cast<const YT_Contour*>(&o)) {
            regions.emplace_back();
            const YT_Logical_Point* p = c->points();
            for (int32_t size : c->loop_sizes()) {
                regions.back().push_back(loopOf(p, size));
                p += size;
            }
        }
    });
    EXPECT_EQ(end, YT_Result::End_Of_Stream);
    return regions;
}

bool insideLoop(const Path& p, Point q) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < p[j].x + (q.y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y)) {
            in = !in;
        }
    }
    return in;
}

// How many of REGIONS fill the point Q (in drawing units).
int timesFilled(const std::vector<std::vector<Path>>& regions, Point q) {
    int times = 0;
    for (const auto& loops : regions) {
        bool in = false;
        for (const Path& loop : loops) in = in != insideLoop(loop, {q.x * kScale, q.y * kScale});
        times += in ? 1 : 0;
    }
    return times;
}

// A hatch's boundary is drawn as lines, never filled: the first edge drawn
// as points, a spline's or an arc's, fills nothing of its own over the
// holes of the hatch or outside its boundary. Each point is filled once,
// by the hatch's region, or not at all.
TEST(SplineCurve, HatchBoundariesFillNothingOfTheirOwn) {
    // Circles of radius R about (0, 0) as closed rational splines.
    const auto circle = [](double r) {
        const double h = std::sqrt(0.5);
        return splineEdge(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                          {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}},
                          {1, h, 1, h, 1, h, 1, h, 1});
    };
    // A square of side 100 whose first edge, from (0, 0) to (100, 0), bends
    // into it up to (50, 40): the lens below the bend lies outside.
    const Groups bend = splineEdge(2, {0, 0, 0, 1, 1, 1}, {{0, 0}, {50, 80}, {100, 0}}, {});
    const Groups square = hatch({bend, lineEdge(100, 0, 100, 100), lineEdge(100, 100, 0, 100), lineEdge(0, 100, 0, 0)});
    const struct {
        const char* what;
        Groups entity;
        std::vector<Point> filled, empty;
    } cases[] = {
        {"ring of two spline circles", hatchOfPaths({{circle(300)}, {circle(150)}}),
         {{225, 0}, {0, -225}, {-290, 0}}, {{0, 0}, {100, 50}, {-140, 0}, {400, 0}}},
        {"square, its first edge a concave spline", square, {{50, 45}, {50, 90}, {5, 50}},
         {{50, 10}, {50, 35}, {5, 5}, {50, -5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto regions = filledRegions(c.entity);
        for (const Point& q : c.filled) EXPECT_EQ(timesFilled(regions, q), 1) << q.x << "," << q.y;
        for (const Point& q : c.empty) EXPECT_EQ(timesFilled(regions, q), 0) << q.x << "," << q.y;
    }
}

TEST(SplineCurve, HatchSplineEdgesReadAsTheyAreWritten) {
    const Groups edge = splineEdge(2, {0, 0, 0, 1, 1, 1}, {{0, 0}, {5, 10}, {10, 0}}, {1, 2, 1}, Weights::AfterEach);
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, hatch({edge, lineEdge(10, 0, 0, 0)}))), 1);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 1u);
    const dxf_hatch& h = all[0].record.hatch;
    EXPECT_EQ(h.spline_edges, 0);
    ASSERT_EQ(h.edge_count, 2);
    EXPECT_EQ(h.starts[0].curve, -1);
    ASSERT_EQ(h.spline_count, 1);
    EXPECT_EQ(h.splines[0].degree, 2);
    EXPECT_EQ(h.splines[0].knot_count, 6);
    EXPECT_EQ(h.splines[0].control_count, 3);
    const std::vector<double> values(h.spline_values, h.spline_values + h.spline_value_count);
    EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 1, 1, 1, 0, 0, 5, 10, 10, 0, 1, 2, 1}));
    // The edge's ends, as its curve gives them; the 97 after the edges is
    // the loop's count of source objects and ends the edge.
    EXPECT_EQ(h.starts[0].x, 0);
    EXPECT_EQ(h.ends[0].x, 10);
}

}  // namespace
