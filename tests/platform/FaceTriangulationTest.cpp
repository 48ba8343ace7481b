// Faces cut into triangles: every simple face is covered exactly once (the
// triangles' edges add up to its outline, and each turns as the face
// does), convex faces are left to the fan, and faces that cross or touch
// themselves, or have no area, are told apart from simple ones, checked
// against a plain test of every pair of edges. Then the OBJ reader: what it
// publishes for such faces and the one warning it gives for a file.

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

// Whether the outline of CORNERS (integer coordinates in the plane z = 0,
// exact in doubles) is simple: every pair of edges is compared.
enum class Outline { kSimple, kNotSimple, kNoArea };
Outline PlainTest(std::vector<Point3> corners) {
    std::vector<Point3> distinct;
    for (const Point3& p : corners)
        if (distinct.empty() || p != distinct.back()) distinct.push_back(p);
    while (distinct.size() > 1 && distinct.back() == distinct.front()) distinct.pop_back();
    const size_t n = distinct.size();
    if (n < 3) return Outline::kNoArea;
    auto cross = [](const Point3& a, const Point3& b, const Point3& c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    bool line = true;
    for (size_t k = 2; k < n; ++k) line = line && cross(distinct[0], distinct[1], distinct[k]) == 0;
    if (line) return Outline::kNoArea;
    auto on = [&](const Point3& a, const Point3& b, const Point3& p) {
        return cross(a, b, p) == 0 && std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) &&
               std::min(a[1], b[1]) <= p[1] && p[1] <= std::max(a[1], b[1]);
    };
    for (size_t i = 0; i < n; ++i) {
        const Point3 &a = distinct[i], &b = distinct[(i + 1) % n];
        for (size_t j = i + 1; j < n; ++j) {
            const Point3 &c = distinct[j], &d = distinct[(j + 1) % n];
            if (j == i + 1 || (j + 1) % n == i) {
                // Neighbours meet at their shared corner only: no turning back.
                const Point3& far = j == i + 1 ? d : c;
                const Point3& near = j == i + 1 ? a : b;
                const Point3& shared = j == i + 1 ? b : a;
                if (cross(near, shared, far) == 0 &&
                    (far[0] - shared[0]) * (near[0] - shared[0]) + (far[1] - shared[1]) * (near[1] - shared[1]) > 0)
                    return Outline::kNotSimple;
                continue;
            }
            const double o1 = cross(a, b, c), o2 = cross(a, b, d), o3 = cross(c, d, a), o4 = cross(c, d, b);
            if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
                return Outline::kNotSimple;
            if (on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b)) return Outline::kNotSimple;
        }
    }
    return Outline::kSimple;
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

TEST(FaceTriangulation, FacesThatCrossOrTouchThemselvesOrHaveNoAreaAreNotCut) {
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
        {"corners in line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {2, 2, 2}}, FaceShape::kDegenerate},
        {"every corner at one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, FaceShape::kDegenerate},
        {"every corner at the origin", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, FaceShape::kDegenerate},
        {"an edge turning back on the one before",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {1, 4, 0}, {1, 2, 0}, {0, 2, 0}},
         FaceShape::kDegenerate},
        {"two squares sharing a corner",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}},
         FaceShape::kDegenerate},
        {"a corner on another edge", {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 0, 0}, {0, 2, 0}}, FaceShape::kDegenerate},
        {"a slit", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, 1, 0}, {2, 4, 0}, {0, 4, 0}}, FaceShape::kDegenerate},
        {"a hole reached by a slit, down and up again",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {2, 3, 0},
          {2, 4, 0}, {0, 4, 0}},
         FaceShape::kDegenerate},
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
    for (const PolygonFace& face : {vextest::concaveFaces()[0], vextest::concaveFaces()[2]}) {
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

// Random outlines on a small grid, where corners in line, on one level and
// on other edges are common: each is cut exactly when a test of every pair
// of its edges finds it simple, and then covered once.
TEST(FaceTriangulation, RandomOutlinesAgreeWithAPlainTest) {
    std::mt19937 random(20240521);
    FaceTriangulator cutter;
    int simple = 0;
    for (int round = 0; round < 6000; ++round) {
        const int n = 4 + static_cast<int>(random() % 14);
        const int grid = 3 + static_cast<int>(random() % 8);
        std::vector<Point3> corners;
        if (round % 2) {
            // Around a centre by angle: mostly simple.
            std::vector<std::pair<double, Point3>> around;
            for (int k = 0; k < n; ++k) {
                const Point3 p = {double(random() % (2 * grid + 1)) - grid, double(random() % (2 * grid + 1)) - grid, 0};
                around.emplace_back(std::atan2(p[1] + 0.1, p[0] + 0.1), p);
            }
            std::sort(around.begin(), around.end());
            for (const auto& a : around) corners.push_back(a.second);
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
        case Outline::kNotSimple:
            ASSERT_TRUE(shape == FaceShape::kCrossing || shape == FaceShape::kDegenerate);
            break;
        case Outline::kNoArea:
            ASSERT_EQ(shape, FaceShape::kDegenerate);
            break;
        }
    }
    EXPECT_GT(simple, 1000);
}

TEST(FaceTriangulation, LargeFacesAreCutWhole) {
    // A star and a comb of 100,000 corners each, a spiral of 20,000, and a
    // round face of 100,000 corners written with 6 decimals, which their
    // rounding leaves not quite convex.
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

TEST(ObjReader, FacesThatCrossThemselvesOrAreDegenerateAreFannedWithOneWarning) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const std::string pentagram = vextest::objFace(vextest::concaveFaces()[9].corners);
    const std::string pentagramPoints = pentagram.substr(0, pentagram.find('f'));
    struct Case {
        const char* name;
        std::string text;
        size_t triangles;     // as the fans give them
        std::string warning;  // empty: none
    } cases[] = {
        {"a square", square + "f 1 2 3 4\n", 2, ""},
        // Each fan triangle of a face of corners in line is published, as it
        // was: only those that repeat a vertex are dropped.
        {"corners in line, then a pentagram and a bow tie",
         square + "v 2 0 0\nv 3 0 0\n" + pentagramPoints + "f 1 2 3 4\n# the line\nf 1 2 5 6\nf 2 2 5 6\nf 7 8 9 10 11\n"
                                                           "f 1 3 2 4\n",
         2 + 2 + 1 + 3 + 2, "test.obj: line 14: a face crosses itself or is degenerate and is published as a fan "
                            "from its first corner; so are 3 more such faces"},
        {"a pentagram alone", pentagram, 3,
         "test.obj: line 6: a face crosses itself or is degenerate and is published as a fan from its first corner"},
        {"in UTF-16, with CR line ends", "", 3,
         "test.obj: line 7: a face crosses itself or is degenerate and is published as a fan from its first corner"},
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
        EXPECT_EQ(report.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }
}
