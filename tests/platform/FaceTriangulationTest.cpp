// Faces cut into triangles: every simple face is covered exactly once (the
// triangles' edges add up to its outline, and each turns as the face
// does), a face that touches itself is covered where it winds round,
// convex faces are left to the fan, and faces that cross themselves, wind
// twice or have no area are told apart, checked against a plain test of
// every pair of edges and of the winding number beside each edge. Then
// the OBJ reader: what it publishes for such faces and the one warning it
// gives for a file.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "platform/host/FaceTriangulation.h"
#include "platform/host/MeshReaders.h"
#include "tests/testlib/PolygonFaces.h"

using namespace vexhost;
using vextest::Point3;
using vextest::PolygonFace;

namespace {

FaceShape cut(FaceTriangulator& cutter, const std::vector<Point3>& corners) {
    return cutter.cut(corners.size(), [&](size_t k) { return corners[k].data(); });
}

// Whether TRIANGLES (corner numbers) cover the face of CORNERS exactly once:
// each turns as the face does, and their edges, each counted in its
// direction and against it the other way, add up to the face's outline
// (corners repeated one after the other count once, as the first of them).
::testing::AssertionResult CoversOnce(const std::vector<Point3>& corners, const std::vector<uint32_t>& triangles) {
    const Point3 normal = vextest::newellNormal(corners);
    std::vector<size_t> same(corners.size());  // each corner's first of a run of repeats
    size_t end = corners.size();
    while (end > 1 && corners[end - 1] == corners[0]) same[--end] = 0;
    for (size_t k = 1; k < end; ++k) same[k] = corners[k] == corners[k - 1] ? same[k - 1] : k;
    std::map<std::pair<size_t, size_t>, int> edges;  // by the lower corner first, counted from it
    auto count = [&](size_t a, size_t b, int times) {
        if (a < b) edges[{a, b}] += times;
        else edges[{b, a}] -= times;
    };
    for (size_t k = 0; k < end; ++k) {
        const size_t a = same[k], b = same[k + 1 == end ? 0 : k + 1];
        if (a != b) count(a, b, 1);
    }
    double area = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const size_t c[3] = {same[triangles[t]], same[triangles[t + 1]], same[triangles[t + 2]]};
        const double twice = vextest::signedArea2(corners[c[0]], corners[c[1]], corners[c[2]], normal);
        if (!(twice > 0)) return ::testing::AssertionFailure() << "triangle " << t / 3 << " turns the other way";
        area += twice / 2;
        for (int k = 0; k < 3; ++k) count(c[k], c[(k + 1) % 3], -1);
    }
    for (const auto& [edge, count] : edges)
        if (count != 0)
            return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second << " is left " << count;
    const double faceArea = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) / 2;
    if (std::fabs(area - faceArea) > 1e-9 * faceArea)
        return ::testing::AssertionFailure() << "area " << area << " for " << faceArea;
    return ::testing::AssertionSuccess();
}

// Whether TRIANGLES cover the region the face of CORNERS bounds (the
// points it winds round once) exactly once: each turns as the face does,
// their areas add up to the face's, and of SIDE x SIDE points spread over
// the face's box, each one inside the region lies in one triangle, each
// one outside it in none.
::testing::AssertionResult CoversRegion(const std::vector<Point3>& corners, const std::vector<uint32_t>& triangles,
                                        int side = 48, double relative = 1e-9) {
    const Point3 normal = vextest::newellNormal(corners);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    if (normal[axis] < 0) std::swap(u, v);  // the face winds counter-clockwise in (u, v)
    auto turn = [&](const Point3& a, const Point3& b, const Point3& p) {
        return (b[u] - a[u]) * (p[v] - a[v]) - (b[v] - a[v]) * (p[u] - a[u]);
    };
    double area = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const double twice = vextest::signedArea2(corners[triangles[t]], corners[triangles[t + 1]],
                                                  corners[triangles[t + 2]], normal);
        if (!(twice > 0)) return ::testing::AssertionFailure() << "triangle " << t / 3 << " turns the other way";
        area += twice / 2;
    }
    const double faceArea = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) / 2;
    if (!(std::fabs(area - faceArea) <= relative * faceArea))
        return ::testing::AssertionFailure() << "area " << area << " for " << faceArea;
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (const Point3& c : corners) {
        low[0] = std::min(low[0], c[u]), high[0] = std::max(high[0], c[u]);
        low[1] = std::min(low[1], c[v]), high[1] = std::max(high[1], c[v]);
    }
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            // Off every grid line and diagonal the faces are made of.
            Point3 p = {0, 0, 0};
            p[u] = low[0] + (high[0] - low[0]) * (i + 0.3141593) / side;
            p[v] = low[1] + (high[1] - low[1]) * (j + 0.2718282) / side;
            const bool inside = vextest::windingNumber(corners, p) != 0;
            int covering = 0;
            for (size_t t = 0; t < triangles.size(); t += 3) {
                const Point3 &a = corners[triangles[t]], &b = corners[triangles[t + 1]], &c = corners[triangles[t + 2]];
                covering += turn(a, b, p) > 0 && turn(b, c, p) > 0 && turn(c, a, p) > 0;
            }
            if (covering != (inside ? 1 : 0))
                return ::testing::AssertionFailure() << "(" << p[u] << ", " << p[v] << "), "
                                                     << (inside ? "inside" : "outside") << ", lies in " << covering
                                                     << " triangles";
        }
    return ::testing::AssertionSuccess();
}

// Whether TRIANGLES cover the region the face of CORNERS bounds, as far as
// corners known to within SLACK allow: their areas add up to the face's
// within RELATIVE of it, and each turns as the face does and has its
// centroid where the face winds round once. A sliver no wider than SLACK
// (three corners in line but for their rounding, which any cut of them
// must cover) turns either way, and its centroid may lie on the outline
// within SLACK.
::testing::AssertionResult CoversRegionNearly(const std::vector<Point3>& corners,
                                              const std::vector<uint32_t>& triangles, double slack,
                                              double relative = 1e-6) {
    const Point3 normal = vextest::newellNormal(corners);
    double area = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const Point3 &a = corners[triangles[t]], &b = corners[triangles[t + 1]], &c = corners[triangles[t + 2]];
        const double twice = vextest::signedArea2(a, b, c, normal);
        area += twice / 2;
        const bool sliver = vextest::sliver(a, b, c, twice, slack);
        if (!sliver && !(twice > 0)) return ::testing::AssertionFailure() << "triangle " << t / 3 << " turns the other way";
        const Point3 centroid = vextest::centroid(a, b, c);
        const int winding = vextest::windingNumber(corners, centroid);
        if (winding != 1 && !(sliver && vextest::distanceToOutline(corners, centroid) <= slack))
            return ::testing::AssertionFailure() << "triangle " << t / 3 << " has its centroid where the face winds "
                                                 << winding << " times";
    }
    const double faceArea = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) / 2;
    if (!(std::fabs(area - faceArea) <= relative * faceArea))
        return ::testing::AssertionFailure() << "area " << area << " for " << faceArea;
    return ::testing::AssertionSuccess();
}

// What the outline of CORNERS (integer coordinates in the plane z = 0,
// exact in doubles) is: simple when no two of its edges meet but
// neighbours at their shared corner; one that touches itself when no two
// cross (meet at one point inside both that is no corner of the face:
// where the face has a corner its edges through it are cut, as a snapped
// copy cuts them) and the winding number on either
// side of every edge, cut at the corners that lie on it, is 0 or one value
// of 1 or -1; else one that crosses itself or winds twice. Every pair of
// edges is compared.
enum class Outline { kSimple, kTouches, kCrosses, kNoArea, kLine, kPoint };
Outline PlainTest(std::vector<Point3> corners) {
    std::vector<Point3> distinct;
    for (const Point3& p : corners)
        if (distinct.empty() || p != distinct.back()) distinct.push_back(p);
    while (distinct.size() > 1 && distinct.back() == distinct.front()) distinct.pop_back();
    const size_t n = distinct.size();
    if (n == 1) return Outline::kPoint;
    if (n < 3) return Outline::kLine;
    auto cross = [](const Point3& a, const Point3& b, const Point3& c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    bool line = true;
    for (size_t k = 2; k < n; ++k) line = line && cross(distinct[0], distinct[1], distinct[k]) == 0;
    if (line) return Outline::kLine;
    auto on = [&](const Point3& a, const Point3& b, const Point3& p) {
        return cross(a, b, p) == 0 && std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) &&
               std::min(a[1], b[1]) <= p[1] && p[1] <= std::max(a[1], b[1]);
    };
    bool simple = true;
    for (size_t i = 0; i < n; ++i) {
        const Point3 &a = distinct[i], &b = distinct[(i + 1) % n];
        for (size_t j = i + 1; j < n; ++j) {
            const Point3 &c = distinct[j], &d = distinct[(j + 1) % n];
            const double o1 = cross(a, b, c), o2 = cross(a, b, d), o3 = cross(c, d, a), o4 = cross(c, d, b);
            if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
                // Where the face has a corner, it passes that point once
                // more: the edges are cut there, and meet at the point.
                bool atCorner = false;
                for (const Point3& p : distinct) atCorner = atCorner || (on(a, b, p) && on(c, d, p));
                if (!atCorner) return Outline::kCrosses;
                simple = false;
                continue;
            }
            if (j == i + 1 || (j + 1) % n == i) {
                // Neighbours meet at their shared corner only: no turning back.
                const Point3& far = j == i + 1 ? d : c;
                const Point3& near = j == i + 1 ? a : b;
                const Point3& shared = j == i + 1 ? b : a;
                if (cross(near, shared, far) == 0 &&
                    (far[0] - shared[0]) * (near[0] - shared[0]) + (far[1] - shared[1]) * (near[1] - shared[1]) > 0)
                    simple = false;
                continue;
            }
            if (on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b)) simple = false;
        }
    }
    if (simple) return Outline::kSimple;
    // The winding number a hair's breadth either side of the middle of each
    // stretch of an edge between the corners on it.
    auto winding = [&](double x, double y) {
        int w = 0;
        for (size_t k = 0; k < n; ++k) {
            const Point3 &a = distinct[k], &b = distinct[(k + 1) % n];
            const double side = (b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1]);
            if (a[1] <= y) {
                if (b[1] > y && side > 0) ++w;
            } else if (b[1] <= y && side < 0) {
                --w;
            }
        }
        return w;
    };
    int region = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point3 &a = distinct[i], &b = distinct[(i + 1) % n];
        const double dx = b[0] - a[0], dy = b[1] - a[1], length = std::hypot(dx, dy);
        std::vector<double> stops;
        for (const Point3& p : distinct)
            if (on(a, b, p)) stops.push_back(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (length * length));
        std::sort(stops.begin(), stops.end());
        for (size_t k = 1; k < stops.size(); ++k) {
            if (stops[k] == stops[k - 1]) continue;
            const double t = (stops[k] + stops[k - 1]) / 2;
            for (const double off : {1e-4, -1e-4}) {
                const int w = winding(a[0] + t * dx - off * dy / length, a[1] + t * dy + off * dx / length);
                if (w == 0) continue;
                if (region == 0 && (w == 1 || w == -1)) region = w;
                if (w != region) return Outline::kCrosses;
            }
        }
    }
    return region == 0 ? Outline::kNoArea : Outline::kTouches;
}

}  // namespace

TEST(FaceTriangulation, FacesThatAreNotConvexAreCoveredOnce) {
    FaceTriangulator cutter;
    for (const PolygonFace& shape : vextest::concaveFaces()) {
        if (shape.crosses) continue;
        for (const PolygonFace& face : {shape, vextest::reversed(shape)}) {
            SCOPED_TRACE(face.name);
            ASSERT_EQ(cut(cutter, face.corners), FaceShape::kSimple);
            EXPECT_TRUE(CoversOnce(face.corners, cutter.triangles()));
        }
    }
}

TEST(FaceTriangulation, ConvexFacesAreLeftToTheFan) {
    FaceTriangulator cutter;
    std::vector<PolygonFace> faces = vextest::convexFaces();
    faces.push_back({"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    faces.push_back({"square, its first corner again at the end", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}});
    faces.push_back({"a round face of 10,000 corners, far from the origin", {}});
    for (int i = 0; i < 10000; ++i) {
        const double a = 2 * M_PI * i / 10000;
        faces.back().corners.push_back({1e6 + 100 * std::cos(a), -1e6, 3e5 + 100 * std::sin(a)});
    }
    for (const PolygonFace& shape : faces)
        for (const PolygonFace& face : {shape, vextest::reversed(shape)}) {
            SCOPED_TRACE(face.name);
            EXPECT_EQ(cut(cutter, face.corners), FaceShape::kConvex);
        }
}

// Each face that touches itself, both ways round and tilted out of every
// axis plane, is cut to cover the region it bounds: holes joined by a
// bridge stay open, slits and spikes cover nothing, and faces that meet
// at a corner are covered each on its own.
TEST(FaceTriangulation, FacesThatTouchThemselvesAreCutAsTheRegionTheyBound) {
    FaceTriangulator cutter;
    for (const PolygonFace& shape : vextest::touchingFaces()) {
        PolygonFace turned = shape;
        turned.corners = vextest::turnedWhole(shape.corners);
        turned.name += ", tilted";
        for (const PolygonFace& face : {shape, vextest::reversed(shape), turned, vextest::reversed(turned)}) {
            SCOPED_TRACE(face.name);
            ASSERT_EQ(cut(cutter, face.corners), FaceShape::kSimple);
            EXPECT_TRUE(CoversRegion(face.corners, cutter.triangles()));
        }
    }
    // A square with a square hole: 8 corners round 1 hole, so 8 triangles.
    ASSERT_EQ(cut(cutter, vextest::touchingFaces()[1].corners), FaceShape::kSimple);
    EXPECT_EQ(cutter.triangles().size(), 3u * 8);
    // Where the face passes one point twice, its triangles name the first
    // of its corners there.
    for (const uint32_t corner : cutter.triangles()) EXPECT_NE(corner, 4u) << "the second corner at (0, 0)";
}

// The same faces turned out of the axis planes by angles whose sines are
// no ratios of small numbers, moved off their plane by 10^-9 of their size
// and written with 9 significant digits: corners that lay on another edge
// now miss it by the last digits, and a bridge walked in and out through
// different corners crosses itself by slivers. Each is cut on its snapped
// copy, its triangles on its own corners. Faces that truly cross keep
// their refusal.
TEST(FaceTriangulation, FacesThatTouchThemselvesWithinRoundingAreCut) {
    FaceTriangulator cutter;
    unsigned seed = 1;
    for (const PolygonFace& shape : vextest::touchingFaces())
        for (const PolygonFace& face : {shape, vextest::reversed(shape)}) {
            SCOPED_TRACE(face.name);
            const std::vector<Point3> corners = vextest::turnedRounded(face.corners, 1e-9, seed++);
            ASSERT_EQ(cut(cutter, corners), FaceShape::kSimple) << vextest::objFace(corners);
            EXPECT_TRUE(CoversRegionNearly(corners, cutter.triangles(), 1e-8 * vextest::boxSide(corners)));
        }
    const PolygonFace crossing[] = {{"bow tie", {{0, 0, 0}, {4, 2, 0}, {4, 0, 0}, {0, 1, 0}}, true},
                                    vextest::concaveFaces()[9]};
    for (const PolygonFace& shape : crossing)
        for (const PolygonFace& face : {shape, vextest::reversed(shape)}) {
            SCOPED_TRACE(face.name);
            EXPECT_EQ(cut(cutter, vextest::turnedRounded(face.corners, 1e-9)), FaceShape::kCrossing);
            EXPECT_TRUE(cutter.triangles().empty());
        }
}

// Snapping is for corners that miss an edge by rounding: in the plane z = 0
// a corner 10^-9 outside the edge it should lie in is taken into it, but
// not once the corners lie 10^-4 of the face's size off their plane (the
// face stays refused, as the exact sweeps find it).
TEST(FaceTriangulation, FacesOffTheirPlaneAreNotSnapped) {
    FaceTriangulator cutter;
    const std::vector<Point3> outside = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, -4e-9, 0}, {0, 2, 0}};
    EXPECT_EQ(cut(cutter, outside), FaceShape::kSimple);
    EXPECT_TRUE(CoversRegionNearly(outside, cutter.triangles(), 0));
    std::vector<Point3> bumpy = outside;
    for (size_t k = 0; k < bumpy.size(); ++k) bumpy[k][2] = k % 2 ? 4e-4 : -4e-4;
    EXPECT_EQ(cut(cutter, bumpy), FaceShape::kCrossing);
    EXPECT_TRUE(cutter.triangles().empty());
    // Corners that miss each other by more than the tolerance (2^-24 of 4)
    // stay apart.
    const std::vector<Point3> wide = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, -1e-6, 0}, {0, 2, 0}};
    EXPECT_EQ(cut(cutter, wide), FaceShape::kCrossing);
}

TEST(FaceTriangulation, FacesThatCrossOrWindTwiceOrHaveNoAreaAreNotCut) {
    struct Case {
        const char* name;
        std::vector<Point3> corners;
        FaceShape shape;
    } cases[] = {
        {"bow tie", {{0, 0, 0}, {4, 2, 0}, {4, 0, 0}, {0, 1, 0}}, FaceShape::kCrossing},
        {"bow tie of two equal halves (no area)", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}, FaceShape::kDegenerate},
        {"pentagram", vextest::concaveFaces()[9].corners, FaceShape::kCrossing},
        {"an L whose arm crosses its foot", {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {-1, 1, 0}, {-1, 3, 0}, {0, 3, 0}},
         FaceShape::kCrossing},
        {"corners in line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {2, 2, 2}}, FaceShape::kLine},
        {"a triangle of corners in line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, FaceShape::kLine},
        {"a triangle with two corners at one point", {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}, FaceShape::kLine},
        {"a square walked twice",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         FaceShape::kDegenerate},
        {"a square inside a square, both one way round, joined by a bridge",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}, {1, 1, 0}},
         FaceShape::kDegenerate},
        {"two squares touching at a corner, wound opposite ways",
         {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
         FaceShape::kCrossing},
        {"a square with a spike crossing its far edge",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, -1, 0}, {2, 4, 0}, {0, 4, 0}},
         FaceShape::kCrossing},
        {"a path out and back (no area)", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2, 0, 0}}, FaceShape::kDegenerate},
        {"every corner at one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, FaceShape::kPoint},
        {"every corner at the origin", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, FaceShape::kPoint},
    };
    FaceTriangulator cutter;
    for (const Case& c : cases)
        for (bool turned : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (turned ? ", clockwise" : ""));
            std::vector<Point3> corners = c.corners;
            if (turned) std::reverse(corners.begin(), corners.end());
            EXPECT_EQ(cut(cutter, corners), c.shape);
            EXPECT_TRUE(cutter.triangles().empty());
        }
}

// Coordinates near the ends of the double range (subnormal ones among
// them): the same face, scaled by a power of two, is cut the same way.
TEST(FaceTriangulation, FacesOfAnySizeAreCutAlike) {
    FaceTriangulator cutter;
    for (const PolygonFace& face :
         {vextest::concaveFaces()[0], vextest::concaveFaces()[2], vextest::touchingFaces()[0]}) {
        SCOPED_TRACE(face.name);
        ASSERT_EQ(cut(cutter, face.corners), FaceShape::kSimple);
        const std::vector<uint32_t> triangles = cutter.triangles();
        for (int exponent : {-1060, -1030, -500, 500, 1010}) {
            SCOPED_TRACE(exponent);
            std::vector<Point3> scaled = face.corners;
            for (Point3& p : scaled)
                for (double& c : p) c = std::ldexp(c, exponent);
            EXPECT_EQ(cut(cutter, scaled), FaceShape::kSimple);
            EXPECT_EQ(cutter.triangles(), triangles);
        }
    }
}

// Random outlines on a small grid, where corners in line, on one level, at
// one point and on other edges are common: each is cut when the plain test
// finds it simple (then covered once) or touching itself without crossing
// or winding twice (then covered where it winds round), and not otherwise.
TEST(FaceTriangulation, RandomOutlinesAgreeWithAPlainTest) {
    std::mt19937 random(20240521);
    FaceTriangulator cutter;
    int simple = 0, touching = 0, crossing = 0;
    // Around a centre by angle, on a grid of SIDE points each way: mostly simple.
    auto around = [&](int n, int grid) {
        std::vector<std::pair<double, Point3>> points;
        for (int k = 0; k < n; ++k) {
            const Point3 p = {double(random() % (2 * grid + 1)) - grid, double(random() % (2 * grid + 1)) - grid, 0};
            points.emplace_back(std::atan2(p[1] + 0.1, p[0] + 0.1), p);
        }
        std::sort(points.begin(), points.end());
        std::vector<Point3> corners;
        for (const auto& p : points) corners.push_back(p.second);
        return corners;
    };
    for (int round = 0; round < 6000; ++round) {
        const int n = 4 + static_cast<int>(random() % 14);
        const int grid = 3 + static_cast<int>(random() % 8);
        std::vector<Point3> corners;
        if (round % 3 == 1) {
            corners = around(n, grid);
        } else if (round % 3 == 2) {
            // One outline with a smaller one inside it the other way round,
            // joined by an edge walked there and back: mostly touching.
            const std::vector<Point3> outer = around(n, grid), inner = around(3 + n / 3, grid / 2);
            const size_t k = random() % outer.size();
            size_t j = 0;  // the inner corner nearest the outer one
            auto distance = [&](const Point3& p) { return std::hypot(p[0] - outer[k][0], p[1] - outer[k][1]); };
            for (size_t i = 1; i < inner.size(); ++i)
                if (distance(inner[i]) < distance(inner[j])) j = i;
            corners.assign(outer.begin(), outer.begin() + long(k) + 1);
            for (size_t i = 0; i <= inner.size(); ++i) corners.push_back(inner[(j + inner.size() - i) % inner.size()]);
            corners.insert(corners.end(), outer.begin() + long(k), outer.end());
        } else {
            for (int k = 0; k < n; ++k) corners.push_back({double(random() % grid), double(random() % grid), 0});
        }
        const Outline truth = PlainTest(corners);
        const FaceShape shape = cut(cutter, corners);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << vextest::objFace(corners));
        switch (truth) {
        case Outline::kSimple:
            ++simple;
            ASSERT_TRUE(shape == FaceShape::kSimple || shape == FaceShape::kConvex);
            if (shape == FaceShape::kSimple) {
                ASSERT_TRUE(CoversOnce(corners, cutter.triangles()));
            }
            break;
        case Outline::kTouches:
            ++touching;
            ASSERT_EQ(shape, FaceShape::kSimple);
            ASSERT_TRUE(CoversRegion(corners, cutter.triangles(), 24));
            break;
        case Outline::kCrosses:
            ++crossing;
            ASSERT_TRUE(shape == FaceShape::kCrossing || shape == FaceShape::kDegenerate);
            break;
        case Outline::kNoArea:
            ASSERT_EQ(shape, FaceShape::kDegenerate);
            break;
        case Outline::kLine:
            ASSERT_EQ(shape, FaceShape::kLine);
            break;
        case Outline::kPoint:
            ASSERT_EQ(shape, FaceShape::kPoint);
            break;
        }
    }
    EXPECT_GT(simple, 1000);
    EXPECT_GT(touching, 500);
    EXPECT_GT(crossing, 1000);
}

TEST(FaceTriangulation, LargeFacesAreCutWhole) {
    // A star and a comb of 100,000 corners each, a spiral of 20,000, and a
    // round face of 100,000 corners written with 6 decimals, which their
    // rounding leaves not quite convex, each cut once.
    std::vector<Point3> star, comb, spiral, rounded;
    for (int i = 0; i < 100000; ++i) {
        const double a = 2 * M_PI * i / 100000;
        rounded.push_back({std::round(1e8 * std::cos(a)) / 1e6, std::round(1e8 * std::sin(a)) / 1e6, 0});
    }
    for (int i = 0; i < 100000; ++i) {
        const double a = 2 * M_PI * i / 100000, r = i % 2 ? 40.0 : 100.0;
        star.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    comb = {{0, 0, 0}, {49999, 0, 0}};
    for (int i = 24999; i >= 0; --i) {
        comb.push_back({2.0 * i + 1, 5, 0});
        comb.push_back({2.0 * i, 5, 0});
        if (i > 0) {
            comb.push_back({2.0 * i, 1, 0});
            comb.push_back({2.0 * i - 1, 1, 0});
        }
    }
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 10000; ++i) {
            const int k = side ? 9999 - i : i;
            const double a = 40 * M_PI * k / 9999, r = (side ? 1.0 : 1.8) + 0.3 * a;
            spiral.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
    FaceTriangulator cutter;
    for (const std::vector<Point3>* face : {&star, &comb, &spiral, &rounded}) {
        ASSERT_EQ(cut(cutter, *face), FaceShape::kSimple);
        EXPECT_TRUE(CoversOnce(*face, cutter.triangles()));
    }
    // A ring of 20,000 corners written across a bridge: 2 triangles a
    // corner round its hole.
    std::vector<Point3> ring;
    for (int side = 0; side < 2; ++side) {
        const size_t first = ring.size();
        for (int i = 0; i < 10000; ++i) {
            const double a = (side ? -2 : 2) * M_PI * i / 10000, r = side ? 60.0 : 100.0;
            ring.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        ring.push_back(ring[first]);
    }
    ASSERT_EQ(cut(cutter, ring), FaceShape::kSimple);
    EXPECT_EQ(cutter.triangles().size(), 3u * 20000);
    EXPECT_TRUE(CoversRegion(ring, cutter.triangles(), 16));
    // The same ring with a bridge in through three corners and out through
    // three others, turned and rounded: cut on its snapped copy, with as
    // many triangles (the bridge's corners are in none).
    std::vector<Point3> bridged(ring.begin(), ring.begin() + 10001);
    for (const double x : {90.0, 80.0, 70.0}) bridged.push_back({x, 0, 0});
    bridged.insert(bridged.end(), ring.begin() + 10001, ring.end());
    for (const double x : {65.0, 75.0, 85.0}) bridged.push_back({x, 0, 0});
    const std::vector<Point3> turned = vextest::turnedRounded(bridged, 0);
    ASSERT_EQ(cut(cutter, turned), FaceShape::kSimple);
    EXPECT_EQ(cutter.triangles().size(), 3u * 20000);
    EXPECT_TRUE(CoversRegion(turned, cutter.triangles(), 16, 1e-6));
}

namespace {

class NoMaterials : public MaterialSource {
public:
    bool read(const std::string&, std::string&, std::string&, std::string& why) override {
        why = "missing";
        return false;
    }
    bool texture(const std::string&, std::string&, std::string& why) override {
        why = "missing";
        return false;
    }
};

std::shared_ptr<Solid> obj(const std::string& text, MeshReport* report = nullptr) {
    std::istringstream in(text);
    NoMaterials materials;
    return readObj(in, materials, "test.obj", report);
}

}  // namespace

TEST(ObjReader, FacesThatAreNotConvexKeepTheirCornersAndTheirWinding) {
    // An L with a normal and a texture vertex at each corner, and a comb
    // of 280 corners (past tinyobjloader's 8-bit counts) after it.
    const std::vector<Point3> comb = vextest::combFace(70);
    const std::string text =
        "v 0 0 0\nv 4 0 0\nv 4 1 0\nv 1 1 0\nv 1 3 0\nv 0 3 0\n"
        "vt 0 0\nvt 1 0\nvt 1 0.25\nvt 0.25 0.25\nvt 0.25 0.75\nvt 0 0.75\nvn 0 0 1\n"
        "g l\nf 1/1/1 2/2/1 3/3/1 4/4/1 5/5/1 6/6/1\ng comb\n" +
        vextest::objFace(comb, 7);
    MeshReport report;
    const std::shared_ptr<Solid> s = obj(text, &report);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ(s->surfaces.size(), 2u);
    const Surface& l = s->surfaces[0];
    ASSERT_EQ(l.triangleCount(), 4u);
    EXPECT_EQ(l.vertexCount(), 6u);
    EXPECT_EQ(l.normals.size(), 18u);
    EXPECT_EQ(l.uvs.size(), 12u);
    std::vector<Point3> corners;
    for (size_t v = 0; v < l.vertexCount(); ++v) corners.push_back({l.points[3 * v], l.points[3 * v + 1], l.points[3 * v + 2]});
    double area = 0;
    for (size_t t = 0; t < l.triangleCount(); ++t) {
        const Point3 &a = corners[size_t(l.triangles[3 * t])], &b = corners[size_t(l.triangles[3 * t + 1])],
                     &c = corners[size_t(l.triangles[3 * t + 2])];
        const double twice = vextest::signedArea2(a, b, c, {0, 0, 1});
        EXPECT_GT(twice, 0) << "triangle " << t << " turns the other way";
        area += twice / 2;
        // Each vertex keeps its corner's texture vertex: x / 4, y / 4.
        for (int k = 0; k < 3; ++k) {
            const size_t v = size_t(l.triangles[3 * t + size_t(k)]);
            EXPECT_DOUBLE_EQ(l.uvs[2 * v], l.points[3 * v] / 4);
            EXPECT_DOUBLE_EQ(l.uvs[2 * v + 1], l.points[3 * v + 1] / 4);
        }
    }
    EXPECT_DOUBLE_EQ(area, 6.0);
    EXPECT_EQ(s->surfaces[1].triangleCount(), comb.size() - 2);
}

// Faces that cross themselves, wind twice or have their corners on one
// line are fanned, those whose corners all lie at one point left out, each
// kind told in one line for the file; a face that touches itself is cut
// without a word.
TEST(ObjReader, FacesThatCrossThemselvesOrAreDegenerateAreFannedWithOneWarning) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const std::string pentagram = vextest::objFace(vextest::concaveFaces()[9].corners);
    const std::string pentagramPoints = pentagram.substr(0, pentagram.find('f'));
    const std::string fanned =
        "a face crosses itself or is degenerate and is published as a fan from its first corner";
    const std::string point = "a face whose corners all lie at one point is left out";
    struct Case {
        const char* name;
        std::string text;
        size_t triangles;                   // as the fans give them
        std::vector<std::string> warnings;  // after "test.obj: "
    } cases[] = {
        {"a square", square + "f 1 2 3 4\n", 2, {}},
        // Each fan triangle of a face of corners in line is published, as it
        // was: only those that repeat a vertex are dropped.
        {"corners in line, then a pentagram and a bow tie",
         square + "v 2 0 0\nv 3 0 0\n" + pentagramPoints + "f 1 2 3 4\n# the line\nf 1 2 5 6\nf 2 2 5 6\nf 7 8 9 10 11\n"
                                                           "f 1 3 2 4\n",
         2 + 2 + 1 + 3 + 2, {"line 14: " + fanned + ", and 3 more such faces"}},
        {"a pentagram alone", pentagram, 3, {"line 6: " + fanned}},
        {"in UTF-16, with CR line ends", "", 3, {"line 7: " + fanned}},
        // The square walked twice: the fan's triangles that repeat a vertex
        // are dropped.
        {"a pentagram and a square walked twice", pentagram + square + "f 6 7 8 9 6 7 8 9\n", 3 + 4,
         {"line 6: " + fanned + ", and 1 more such face"}},
        {"two squares touching at a corner", vextest::objFace(vextest::touchingFaces()[6].corners), 4, {}},
        // Corners at one point: four vertices there, or one named thrice.
        {"faces at one point beside a square",
         square + "v 5 5 5\nv 5 5 5\nv 5 5 5\nv 5 5 5\nf 5 6 7 8\nf 1 2 3 4\nf 6 6 6\nf 5 6 7\n", 2,
         {"line 9: " + point + ", and 2 more such faces"}},
        {"a face at one point after a pentagram",
         pentagram + "v 5 5 5\nv 5 5 5\nv 5 5 5\nv 5 5 5\nf 6 7 8 9\n", 3,
         {"line 6: " + fanned, "line 11: " + point}},
        // Triangles on one line are counted with them, whether their corners
        // lie apart or two of them at one point (two "v" lines of equal
        // coordinates); so is a triangle naming one vertex twice, whose fan
        // triangle is dropped.
        {"triangles on one line beside a square",
         square + "v 2 0 0\nv 1 0 0\nf 1 2 3 4\nf 1 2 5\nf 1 2 6\nf 1 1 2\n", 2 + 1 + 1,
         {"line 8: " + fanned + ", and 2 more such faces"}},
    };
    // The pentagram again, as UTF-16 text after a comment, lines ending in CR.
    std::string utf16 = "\xFF\xFE";
    for (char c : "# star\r" + pentagram) {
        utf16 += c == '\n' ? '\r' : c;
        utf16 += '\0';
    }
    cases[3].text = utf16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshReport report;
        const std::shared_ptr<Solid> s = obj(c.text, &report);
        size_t triangles = 0;
        for (const Surface& surface : s->surfaces) triangles += surface.triangleCount();
        EXPECT_EQ(triangles, c.triangles);
        std::vector<std::string> warnings;
        for (const std::string& w : c.warnings) warnings.push_back("test.obj: " + w);
        EXPECT_EQ(report.warnings, warnings);
    }
}
