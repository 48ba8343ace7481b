// Welding a shell's vertices: clusters by key window and tolerance, idle
// vertices dropped, collapsed faces removed, maps of old to new.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "rvx/y3dtk/ShellWeld.h"

namespace {

// A unit cube as 6 quads of 4 corners each: 24 vertices, and a normal per
// face on each of its corners.
struct Cube {
    // points and normals hold three floats per vertex; faces holds groups of a corner count
    // followed by that many vertex indices.
    std::vector<float> points, normals;
    std::vector<int32_t> faces;
};

// For each face, w is the axis the face is normal to, u and v span it, and side puts it at w=0 or
// w=1; side -1 walks the corners in reverse order.
Cube cube24() {
    Cube c;
    const int axes[6][4] = {{0, 1, 2, -1}, {0, 1, 2, 1}, {1, 2, 0, -1}, {1, 2, 0, 1}, {2, 0, 1, -1}, {2, 0, 1, 1}};
    for (const auto& a : axes) {
        const int u = a[0], v = a[1], w = a[2], side = a[3];
        const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        c.faces.push_back(4);
        for (int k = 0; k < 4; ++k) {
            float p[3], nrm[3] = {0, 0, 0};
            p[u] = corner[side > 0 ? k : 3 - k][0];
            p[v] = corner[side > 0 ? k : 3 - k][1];
            p[w] = side > 0 ? 1.0f : 0.0f;
            nrm[w] = float(side);
            // The index is taken before the point is appended, so it is the new vertex's number;
            // six groups of 1+4 give a face list of 30.
            c.faces.push_back(int32_t(c.points.size() / 3));
            c.points.insert(c.points.end(), p, p + 3);
            c.normals.insert(c.normals.end(), nrm, nrm + 3);
        }
    }
    return c;
}

struct Welded {
    int points = 0, length = 0;
    std::vector<float> new_points;
    std::vector<int32_t> faces, vertex_map, face_map;
};

// Every output is first filled with -9 so that slots the weld never writes show up in comparisons;
// the point and face outputs are then cut to the lengths it reports, and parameters, when given,
// have three components per vertex.
Welded weld(const std::vector<float>& points, const float* normals, const std::vector<int32_t>& faces,
            double point_tolerance = 0, double normal_tolerance = 0, const float* parameters = nullptr) {
    Welded w;
    const int n = int(points.size() / 3);
    w.new_points.assign(points.size(), -9.0f);
    w.faces.assign(faces.size(), -9);
    w.vertex_map.assign(size_t(n), -9);
    w.face_map.assign(faces.size(), -9);
    EXPECT_TRUE(weld_shell_vertices(n, points.data(), normals, parameters ? 3 : 0, parameters, int(faces.size()),
                                    faces.data(), nullptr, point_tolerance, normal_tolerance, 0.0, true, &w.points,
                                    w.new_points.data(), &w.length, w.faces.data(), w.vertex_map.data(),
                                    w.face_map.data()));
    w.new_points.resize(3 * size_t(w.points));
    w.faces.resize(size_t(w.length));
    return w;
}

TEST(ShellWeld, CubeWithFaceNormalsStaysApart) {
    const Cube c = cube24();
    const Welded w = weld(c.points, c.normals.data(), c.faces);
    EXPECT_EQ(w.points, 24) << "no two vertices agree in position and normal";
    // Nothing collapses, so the face list keeps its 6 × 5 = 30 entries.
    EXPECT_EQ(w.length, 30);
}

TEST(ShellWeld, CubeWithoutNormalsBecomesEightInKeyOrder) {
    const Cube c = cube24();
    const Welded w = weld(c.points, nullptr, c.faces);
    ASSERT_EQ(w.points, 8);
    // The welded points must come out in nondecreasing x+y+z, from the corner (0,0,0) to (1,1,1).
    for (int i = 1; i < 8; ++i) {
        const float* a = &w.new_points[3 * size_t(i - 1)];
        const float* b = &w.new_points[3 * size_t(i)];
        EXPECT_LE(a[2] + a[1] + a[0], b[2] + b[1] + b[0]);
    }
    EXPECT_EQ(std::vector<float>(w.new_points.begin(), w.new_points.begin() + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(w.new_points.end() - 3, w.new_points.end()), (std::vector<float>{1, 1, 1}));
    ASSERT_EQ(w.length, 30);
    // Every face still names the same corners, through the map.
    for (size_t i = 0; i < c.faces.size(); i += 5)
        for (int k = 1; k <= 4; ++k) {
            const int32_t old = c.faces[i + size_t(k)], now = w.faces[i + size_t(k)];
            EXPECT_EQ(now, w.vertex_map[size_t(old)]);
            for (int d = 0; d < 3; ++d)
                EXPECT_EQ(w.new_points[3 * size_t(now) + size_t(d)], c.points[3 * size_t(old) + size_t(d)]);
        }
    // No face is removed, so each of the six faces keeps its own number.
    EXPECT_EQ(std::vector<int32_t>(w.face_map.begin(), w.face_map.begin() + 6), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ShellWeld, IdleVertexIsDroppedAndTheRestRenumbered) {
    // Points in descending key order; point 1 is used by no face.
    const std::vector<float> points{3, 0, 0, 9, 9, 9, 2, 0, 0, 0, 1, 0};
    const std::vector<int32_t> faces{3, 0, 2, 3};
    const Welded w = weld(points, nullptr, faces);
    EXPECT_EQ(w.points, 3);
    // Coordinate sums are 3, 27, 2 and 1; point 1 is idle and maps to -1, and the others are
    // numbered by sum: point 3 becomes 0, point 2 becomes 1 and point 0 becomes 2, so the face
    // 0,2,3 turns into 2,1,0.
    EXPECT_EQ(w.vertex_map, (std::vector<int32_t>{2, -1, 1, 0}));
    EXPECT_EQ(w.faces, (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST(ShellWeld, CollapsedTriangleIsRemoved) {
    // Triangle 1 has two corners at the same place; triangle 2 is a hole's
    // neighbour that survives.
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 5, 5, 0};
    // Points 1 and 3 both lie at (1,0,0) and merge, leaving 4 points; the second triangle, 1,3,4,
    // then has two equal corners and is removed.
    const std::vector<int32_t> faces{3, 0, 1, 2, 3, 1, 3, 4, 3, 2, 1, 4};
    const Welded w = weld(points, nullptr, faces);
    EXPECT_EQ(w.points, 4);
    // face_map gives the new number of each old face, -1 for a removed one: face 2 moves up to 1,
    // and two triangles of four entries each make a length of 8.
    EXPECT_EQ(std::vector<int32_t>(w.face_map.begin(), w.face_map.begin() + 3), (std::vector<int32_t>{0, -1, 1}));
    EXPECT_EQ(w.length, 8);
}

TEST(ShellWeld, HolesKeepTheirSign) {
    const std::vector<float> points{0, 0, 0, 4, 0, 0, 4, 4, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0};
    // A negative count marks a hole group; it must stay negative and stay right after its
    // triangle.
    const std::vector<int32_t> faces{3, 0, 1, 2, -3, 3, 4, 5};
    const Welded w = weld(points, nullptr, faces);
    ASSERT_EQ(w.length, 8);
    EXPECT_EQ(w.faces[0], 3);
    EXPECT_EQ(w.faces[4], -3);
    EXPECT_EQ(w.face_map[0], 0);
}

TEST(ShellWeld, RelativeTolerance) {
    // Shortest edge 1: points closer than 0.1 merge, farther ones do not.
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1.05f, 0, 0, 0, 1.2f, 0};
    const std::vector<int32_t> faces{3, 0, 1, 2, 3, 3, 4, 0};
    // A negative tolerance makes it relative: with a shortest edge of 1, points 1 and 3, 0.05
    // apart, merge, while points 2 and 4, 0.2 apart, do not, so 5 points become 4.
    const Welded w = weld(points, nullptr, faces, -1.0);
    EXPECT_EQ(w.vertex_map[1], w.vertex_map[3]);
    EXPECT_NE(w.vertex_map[2], w.vertex_map[4]);
    EXPECT_EQ(w.points, 4);
}

TEST(ShellWeld, ZeroTolerancesNeedEqualNormalsAndParameters) {
    // Points 0 and 1 share a position; with zero tolerances they merge only while their normals
    // and parameters are equal.
    const std::vector<float> points{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<int32_t> faces{3, 0, 2, 3, 3, 1, 3, 2};
    std::vector<float> normals{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    EXPECT_EQ(weld(points, normals.data(), faces).points, 3);
    normals[3 * 1 + 0] = 1e-7f;  // differs in one component
    EXPECT_EQ(weld(points, normals.data(), faces).points, 4);
    const std::vector<float> parameters{0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(weld(points, nullptr, faces, 0, 0, parameters.data()).points, 4);
}

TEST(ShellWeld, VerticesMatchLimitsAreInclusive) {
    const float points[] = {0, 0, 0, 3, 4, 0};
    // The two points lie 5 apart; a limit of 25 matches and 24.9 does not, so the point limit is
    // met by the squared distance with equality allowed, and the unit normals along x and y, whose
    // squared difference is 2, behave the same way.
    EXPECT_TRUE(vertices_match(points, nullptr, 0, nullptr, 0, 1, 25.0, 0, 0));
    EXPECT_FALSE(vertices_match(points, nullptr, 0, nullptr, 0, 1, 24.9, 0, 0));
    const float normals[] = {1, 0, 0, 0, 1, 0};
    EXPECT_TRUE(vertices_match(points, normals, 0, nullptr, 0, 1, 25.0, 2.0, 0));
    EXPECT_FALSE(vertices_match(points, normals, 0, nullptr, 0, 1, 25.0, 1.9, 0));
}

TEST(ShellWeld, SortByKey) {
    // The fixed seed makes the run repeatable, and 37 distinct keys over 500 records force many
    // duplicates; only the order of the keys is checked.
    std::mt19937 random(3);
    std::vector<WeldRecord> records(500);
    for (int i = 0; i < 500; ++i)
        records[size_t(i)] = {-1, float(random() % 37), i, -1, 0};
    sort_vertex_keys(records.data(), records.data() + records.size());
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const WeldRecord& a, const WeldRecord& b) { return a.key < b.key; }));
}

TEST(ShellWeld, BadIndicesAreNeverUsed) {
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0};
    // A quad that names the missing vertex 7, a triangle with the index -5 and a group of count 5
    // that runs past the list's end; only a triangle over vertices 0, 1 and 2 may come back.
    const std::vector<int32_t> faces{4, 0, 1, 7, 2, 3, -5, 1, 2, 5, 9};  // the last group runs past the list
    const Welded w = weld(points, nullptr, faces);
    EXPECT_EQ(w.points, 3);
    EXPECT_EQ(w.faces, (std::vector<int32_t>{3, 0, 1, 2}));
}

}  // namespace
