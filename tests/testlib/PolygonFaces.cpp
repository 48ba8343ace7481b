/*
 * Builds test polygons as 2D outlines lifted to z = 0 by flat, optionally moved off the axis
 * planes by tilted, turnedWhole or turnedRounded. It gathers them into the concave, touching and
 * convex lists. It also supplies the measures a test applies to a triangulation: the Newell
 * normal, signed triangle area, winding number, the sliver test, distances, the box side, and OBJ
 * text for a face. The only state is turnedRounded's per-call generator and map.
 */
#include "tests/testlib/PolygonFaces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace vextest {

namespace {

std::vector<Point3> flat(const std::vector<std::array<double, 2>>& points) {
    std::vector<Point3> corners;
    for (const auto& p : points) corners.push_back({p[0], p[1], 0.0});
    return corners;
}

// A comb of TEETH teeth 1 wide and 5 high, 1 apart, on a back 1 high.
std::vector<std::array<double, 2>> comb(int teeth) {
    // Tooth i spans x = 2i to 2i + 1, so the last tooth ends at 2·teeth − 1.
    const double width = 2.0 * teeth - 1;
    std::vector<std::array<double, 2>> p = {{0, 0}, {width, 0}};
    // Walks right to left over each tooth's top right and top left corners, then down into the gap
    // before it, giving 4·teeth corners; with one tooth this is just the square (0,0), (1,0),
    // (1,5), (0,5).
    for (int i = teeth - 1; i >= 0; --i) {
        p.push_back({2.0 * i + 1, 5});
        p.push_back({2.0 * i, 5});
        if (i > 0) {
            p.push_back({2.0 * i, 1});
            p.push_back({2.0 * i - 1, 1});
        }
    }
    return p;
}

// A band 0.8 wide along the spiral r = 1 + 0.3 a, two turns: out along its
// outer side, back along its inner one.
std::vector<std::array<double, 2>> spiral(int perSide) {
    std::vector<std::array<double, 2>> p;
    const double turns = 4 * M_PI;
    for (int i = 0; i < perSide; ++i) {
        // perSide must be at least 2, since it divides by perSide − 1. The outer side uses radius
        // 1.8 + 0.3a and the inner side 1.0 + 0.3a, giving the band width of 0.8.
        const double a = turns * i / (perSide - 1), r = 1.8 + 0.3 * a;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int i = perSide - 1; i >= 0; --i) {
        const double a = turns * i / (perSide - 1), r = 1.0 + 0.3 * a;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

// Every second of 2 N corners on a circle of 0.4 of the radius.
std::vector<std::array<double, 2>> star(int tips) {
    std::vector<std::array<double, 2>> p;
    for (int i = 0; i < 2 * tips; ++i) {
        // Odd corners sit on the inner radius 0.4; with 10 tips the 20 corners lie 18 degrees
        // apart.
        const double a = M_PI * i / tips, r = i % 2 ? 0.4 : 1.0;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

// A horseshoe of 66 corners: 33 on an arc of radius 2 from 30 to 330
// degrees, back along 33 on one of radius 1.
std::vector<std::array<double, 2>> horseshoe() {
    std::vector<std::array<double, 2>> p;
    auto arc = [&](double r, bool back) {
        for (int i = 0; i < 33; ++i) {
            const int k = back ? 32 - i : i;
            // k runs from 0 to 32, so the angle goes from 30 to 330 degrees; the inner arc counts
            // k down, so the outline returns the other way.
            const double a = (30.0 + 300.0 * k / 32) * M_PI / 180;
            p.push_back({r * std::cos(a), r * std::sin(a)});
        }
    };
    arc(2, false);
    arc(1, true);
    return p;
}

// Turned about x, y and z by different angles and moved off the origin.
std::vector<Point3> tilted(std::vector<Point3> corners) {
    const double ax = 0.7, ay = -0.4, az = 1.1;
    for (Point3& p : corners) {
        double x = p[0], y = p[1], z = p[2];
        // Each turn keeps the old coordinate in T, because both new values depend on the old pair.
        // The turns are about x by 0.7, y by −0.4 and z by 1.1 radians, in that order.
        double t = y * std::cos(ax) - z * std::sin(ax);
        z = y * std::sin(ax) + z * std::cos(ax);
        y = t;
        t = x * std::cos(ay) + z * std::sin(ay);
        z = -x * std::sin(ay) + z * std::cos(ay);
        x = t;
        t = x * std::cos(az) - y * std::sin(az);
        y = x * std::sin(az) + y * std::cos(az);
        x = t;
        p = {x + 12.5, y - 40.25, z + 3.0};
    }
    return corners;
}

// A comb of TEETH teeth on a back 2 TEETH wide and 1 high, each 1 wide at
// the back and 2 wide at its top, 4 higher: the top corners of neighbours
// are one point, which the outline passes twice.
std::vector<std::array<double, 2>> touchingComb(int teeth) {
    // Gives 4·teeth + 4 corners.
    std::vector<std::array<double, 2>> p = {{0, 0}, {2.0 * teeth, 0}, {2.0 * teeth, 1}};
    for (int i = teeth - 1; i >= 0; --i) {
        p.push_back({2.0 * i + 1.5, 1});
        // Tooth i's top right corner (2i + 2, 5) equals tooth i + 1's top left corner (2(i + 1),
        // 5), which is the point the outline passes twice.
        p.push_back({2.0 * i + 2, 5});
        p.push_back({2.0 * i, 5});
        p.push_back({2.0 * i + 0.5, 1});
    }
    p.push_back({0, 1});
    return p;
}

// A ring between circles of radius 2 and 1, 32 corners each, written as
// one face: round the outer circle back to its first corner, across to the
// inner one, round it the other way and back across the same edge.
std::vector<std::array<double, 2>> ring() {
    std::vector<std::array<double, 2>> p;
    for (int i = 0; i < 32; ++i) p.push_back({2 * std::cos(M_PI * i / 16), 2 * std::sin(M_PI * i / 16)});
    // p[32] repeats p[0], closing the outer circle. The inner circle then starts at index 33, at
    // (1, 0).
    p.push_back(p[0]);
    // Negative angles walk the inner circle clockwise, so the hole winds zero times.
    for (int i = 0; i < 32; ++i) p.push_back({std::cos(-M_PI * i / 16), std::sin(-M_PI * i / 16)});
    // p[65] repeats p[33]. The implicit closing edge from it back to p[0] then retraces the bridge
    // (2,0)–(1,0).
    p.push_back(p[33]);
    return p;
}

}  // namespace

std::vector<Point3> turnedWhole(std::vector<Point3> corners) {
    // Each turn as (cosine, sine, their denominator).
    const int turns[3][3] = {{3, 4, 5}, {5, 12, 13}, {8, 15, 17}};
    for (Point3& p : corners) {
        // Scaling by 1105 = 5·13·17 keeps every division below exact for whole-number input. For
        // example, (1, 0, 0) becomes (200, 375, −1020), whose length is still 1105, before the
        // shift to (212.5, 334.75, −1017).
        for (double& c : p) c *= 5 * 13 * 17;
        for (int axis = 0; axis < 3; ++axis) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const double a = turns[axis][0], b = turns[axis][1], d = turns[axis][2];
            const double pu = p[u], pv = p[v];
            p[u] = (a * pu - b * pv) / d;
            p[v] = (b * pu + a * pv) / d;
        }
        p = {p[0] + 12.5, p[1] - 40.25, p[2] + 3.0};
    }
    return corners;
}

// As in the ring, several outlines reach a hole and leave it through the same point; the implicit
// edge from the last corner back to the first closes the bridge.
std::vector<PolygonFace> touchingFaces() {
    return {
        {"ring across a bridge", flat(ring())},
        {"square with a square hole joined by a bridge",
         flat({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}})},
        {"keyhole: a hole reached by a slit, walked in and out",
         flat({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 3}, {2, 3}, {2, 4}, {0, 4}})},
        {"slit into a square", flat({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 1}, {2, 4}, {0, 4}})},
        {"spike out of a square", flat({{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 4}, {1, 2}, {0, 2}})},
        {"a corner inside another edge", flat({{0, 0}, {4, 0}, {4, 2}, {2, 0}, {0, 2}})},
        {"two squares touching at one corner",
         flat({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}})},
        {"comb of 10 teeth touching their neighbours", flat(touchingComb(10))},
        // Bridges with corners of their own, and holes in a chain: once
        // turned and rounded, corners that lay on an edge miss it.
        {"square hole reached by a bridge through the same corners in and out",
         flat({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {1, 1}, {2, 2}, {2, 6}, {6, 6}, {6, 2}, {2, 2}, {1, 1}})},
        {"square hole reached by a bridge in through two corners, out through another",
         flat({{0, 0}, {12, 0}, {12, 12}, {0, 12}, {0, 0}, {1, 1}, {3, 3}, {4, 4}, {4, 8}, {8, 8}, {8, 4}, {4, 4},
               {2, 2}})},
        {"two holes in a chain, each bridge with a corner on the way in only",
         flat({{0, 0}, {12, 0}, {12, 12}, {0, 12}, {0, 0}, {1, 1}, {2, 2}, {2, 5}, {5, 5}, {6, 6}, {7, 7}, {7, 10},
               {10, 10}, {10, 7}, {7, 7}, {5, 5}, {5, 2}, {2, 2}})},
        {"square hole reached by a bridge of corners in line, in and out through different ones",
         flat({{0, 0}, {24, 0}, {24, 24}, {0, 24}, {0, 12}, {2, 12}, {4, 12}, {6, 12}, {8, 12}, {8, 16}, {16, 16},
               {16, 8}, {8, 8}, {8, 12}, {7, 12}, {5, 12}, {3, 12}, {1, 12}, {0, 12}})},
    };
}

std::vector<Point3> turnedRounded(const std::vector<Point3>& corners, double noise, unsigned seed) {
    // About a unit AXIS by DEGREES (Rodrigues' formula).
    auto turn = [](const Point3& p, Point3 axis, double degrees) {
        // The axis is a copy, so normalizing it leaves the caller's value alone.
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (double& a : axis) a /= length;
        const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
        const double dot = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
        const Point3 cross = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                              axis[0] * p[1] - axis[1] * p[0]};
        Point3 q;
        for (int i = 0; i < 3; ++i) q[i] = p[i] * c + cross[i] * s + axis[i] * dot * (1 - c);
        return q;
    };
    // Measured on the corners before turning.
    const double size = boxSide(corners);
    // +z turned the same two ways, which is the face's normal for faces lying in z = 0.
    const Point3 normal = turn(turn({0, 0, 1}, {1, 2, 3}, 37), {3, -1, 2}, 71);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> off(-noise * size, noise * size);
    // Keyed by the exact original position, so a corner listed twice, like the ring's p[0] and
    // p[32], gets one identical result.
    std::map<Point3, Point3> placed;  // by the corner's position
    std::vector<Point3> out;
    for (const Point3& p : corners) {
        auto found = placed.find(p);
        if (found == placed.end()) {
            Point3 q = turn(turn(p, {1, 2, 3}, 37), {3, -1, 2}, 71);
            // One offset is drawn per distinct position, in order of first appearance, so the same
            // SEED and corners give the same output.
            const double by = off(random);
            for (int i = 0; i < 3; ++i) {
                char text[64];
                // The round trip through %.9g text rounds each coordinate to 9 significant digits.
                std::snprintf(text, sizeof text, "%.9g", q[i] + by * normal[i]);
                q[i] = std::strtod(text, nullptr);
            }
            found = placed.emplace(p, q).first;
        }
        out.push_back(found->second);
    }
    return out;
}

std::vector<PolygonFace> concaveFaces() {
    const std::vector<std::array<double, 2>> l = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}};
    std::vector<PolygonFace> faces = {
        {"L", flat(l)},
        {"U", flat({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}})},
        {"comb of 40 teeth", flat(comb(40))},
        {"spiral", flat(spiral(60))},
        {"star", flat(star(10))},
        {"horseshoe of 66 corners", flat(horseshoe())},
        // Corners in line along its edges, one repeated, and levels shared
        // by many corners (the sweep meets them side by side).
        {"L with corners in line and repeated",
         flat({{0, 0}, {2, 0}, {4, 0}, {4, 0}, {4, 1}, {3, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 1}})},
        {"tilted comb", tilted(flat(comb(6)))},
        {"tilted spiral", tilted(flat(spiral(25)))},
        {"pentagram", {}, true},
    };
    for (int i = 0; i < 5; ++i) {
        // Takes every second corner of a regular pentagon (indices 0, 2, 4, 1, 3), so the edges
        // cross.
        const double a = M_PI / 2 + 2 * M_PI * (2 * i % 5) / 5;
        faces.back().corners.push_back({std::cos(a), std::sin(a), 0.0});
    }
    // An L standing in the plane x = 1.
    PolygonFace standing{"L in the plane x = 1", {}};
    // Maps (x, y) to (1, x, y).
    for (const auto& p : l) standing.corners.push_back({1.0, p[0], p[1]});
    faces.push_back(standing);
    return faces;
}

std::vector<Point3> combFace(int teeth) { return flat(comb(teeth)); }

std::vector<PolygonFace> convexFaces() {
    std::vector<PolygonFace> faces = {
        {"square", flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}})},
        {"hexagon with a corner in line", flat({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}})},
        {"pentagon with a corner repeated", flat({{0, 0}, {2, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}})},
        {"tilted octagon", {}},
    };
    // Eight corners on the unit circle, 45 degrees apart, before tilting.
    for (int i = 0; i < 8; ++i) faces.back().corners.push_back({std::cos(i * M_PI / 4), std::sin(i * M_PI / 4), 0.0});
    faces.back().corners = tilted(faces.back().corners);
    return faces;
}

PolygonFace reversed(PolygonFace face) {
    // Reversing the corners flips the winding, and with it the sign of the Newell normal.
    std::reverse(face.corners.begin(), face.corners.end());
    face.name += ", clockwise";
    return face;
}

Point3 newellNormal(const std::vector<Point3>& corners) {
    Point3 n = {0, 0, 0};
    const Point3& o = corners[0];
    // Fans out from corner 0 and sums the cross products of each fan triangle. For the unit square
    // (0,0), (1,0), (1,1), (0,1), the two triangles give z = 1 + 1 = 2, twice its area. Fewer than
    // three corners give zero.
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
        const Point3 a = {corners[k][0] - o[0], corners[k][1] - o[1], corners[k][2] - o[2]};
        const Point3 b = {corners[k + 1][0] - o[0], corners[k + 1][1] - o[1], corners[k + 1][2] - o[2]};
        n[0] += a[1] * b[2] - a[2] * b[1];
        n[1] += a[2] * b[0] - a[0] * b[2];
        n[2] += a[0] * b[1] - a[1] * b[0];
    }
    return n;
}

double signedArea2(const Point3& a, const Point3& b, const Point3& c, const Point3& normal) {
    const Point3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Point3 cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Dividing by the normal's length lets any non-zero NORMAL be used. The result is positive
    // when ABC turns counter-clockwise seen from the side the normal points to.
    return (cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2]) / length;
}

int windingNumber(const std::vector<Point3>& corners, const Point3& p) {
    // In a plane that keeps the face's winding: along the normal's largest
    // coordinate, the other two in turn.
    const Point3 n = newellNormal(corners);
    // Picks the normal's largest component, so the projection squashes the face least.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[axis])) axis = i;
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Swapping U and V when that component is negative keeps the face's winding positive in the
    // projected plane.
    if (n[axis] < 0) std::swap(u, v);
    int winding = 0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Point3& a = corners[k];
        const Point3& b = corners[(k + 1) % corners.size()];
        // Positive when P lies to the left of A→B.
        const double side = (b[u] - a[u]) * (p[v] - a[v]) - (p[u] - a[u]) * (b[v] - a[v]);
        // Edges that rise past P's level with P on their left add one, and edges that fall past it
        // with P on their right subtract one. The half-open test counts a corner at P's level
        // once. For the unit square and P = (0.5, 0.5), only the rising edge x = 1 counts, giving
        // 1.
        if (a[v] <= p[v]) {
            if (b[v] > p[v] && side > 0) ++winding;
        } else if (b[v] <= p[v] && side < 0) {
            --winding;
        }
    }
    return winding;
}

Point3 centroid(const Point3& a, const Point3& b, const Point3& c) {
    return {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
}

bool sliver(const Point3& a, const Point3& b, const Point3& c, double twice, double slack) {
    // TWICE is the longest side times the height above it, so this holds exactly when that height
    // is at most SLACK.
    return std::fabs(twice) <= slack * std::max({distance(a, b), distance(b, c), distance(c, a)});
}

double distance(const Point3& a, const Point3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

double distanceToOutline(const std::vector<Point3>& corners, const Point3& p) {
    double nearest = INFINITY;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Point3& a = corners[k];
        const Point3& b = corners[(k + 1) % corners.size()];
        const Point3 d = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, r = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Projects P onto the edge and clamps to the segment; a zero-length edge, such as a
        // repeated corner, uses its start point.
        const double along =
            length2 > 0 ? std::clamp((r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / length2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, distance(p, {a[0] + along * d[0], a[1] + along * d[1], a[2] + along * d[2]}));
    }
    return nearest;
}

double boxSide(const std::vector<Point3>& corners) {
    double side = 0;
    for (int i = 0; i < 3; ++i) {
        double low = INFINITY, high = -INFINITY;
        // With no corners each extent is −infinity, so the result stays 0.
        for (const Point3& p : corners) low = std::min(low, p[i]), high = std::max(high, p[i]);
        side = std::max(side, high - low);
    }
    return side;
}

std::string objFace(const std::vector<Point3>& corners, size_t first) {
    std::string text, face = "f";
    char line[128];
    for (size_t k = 0; k < corners.size(); ++k) {
        // %.17g writes each double with enough digits to read back exactly.
        std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", corners[k][0], corners[k][1], corners[k][2]);
        text += line;
        face += " " + std::to_string(first + k);
    }
    return text + face + "\n";
}

}  // namespace vextest
