#pragma once

// Polygon faces made in tests, as corners in space: faces that are not
// convex (an L, a U, a comb, a spiral, a star, a horseshoe of 66 corners,
// a pentagram that crosses itself, a face tilted out of every axis plane),
// faces that touch themselves without crossing (a ring or a square hole
// joined to the outline by a bridge, a keyhole, holes in a chain, bridges
// with corners of their own), convex ones, and the
// measures a test checks a cut against: the area a face encloses and
// whether a point lies inside it.

#include <array>
#include <string>
#include <vector>

namespace vextest {

using Point3 = std::array<double, 3>;

struct PolygonFace {
    std::string name;
    std::vector<Point3> corners;  // counter-clockwise seen from +z, unless turned
    bool crosses = false;         // its edges cross
};

// The faces that are not convex, each wound counter-clockwise (seen from
// the side its normal points to).
std::vector<PolygonFace> concaveFaces();

// A comb of TEETH teeth 1 wide and 5 high, 1 apart, on a back 1 high, in
// the plane z = 0: 4 TEETH corners.
std::vector<Point3> combFace(int teeth);

// Faces that touch themselves without crossing, each wound
// counter-clockwise in the plane z = 0: where they wind once is the region
// they bound, and they wind nowhere twice.
std::vector<PolygonFace> touchingFaces();

// CORNERS scaled by 1105 and turned about x, y and z by angles whose
// cosines and sines are ratios of whole numbers (3-4-5, 5-12-13, 8-15-17),
// then moved off the origin: corners of whole numbers stay exact, so a
// corner that lies on an edge still does.
std::vector<Point3> turnedWhole(std::vector<Point3> corners);

// CORNERS turned about (1, 2, 3) by 37 degrees, then about (3, -1, 2) by
// 71 degrees, each distinct position moved across the face's plane by up
// to NOISE times the longest side of the face's box (the same for each
// corner at one position; pseudo-random from SEED), and written with 9
// significant digits: corners that lay on one line or on an edge miss it
// by the last digits.
std::vector<Point3> turnedRounded(const std::vector<Point3>& corners, double noise, unsigned seed = 1);

// Convex faces, among them one with a corner repeated and one with a
// corner in line with its neighbours.
std::vector<PolygonFace> convexFaces();

// FACE with its corners in the other order.
PolygonFace reversed(PolygonFace face);

// The face's Newell normal: its length is twice the area the face
// encloses, each part counted as often as the corners wind around it.
Point3 newellNormal(const std::vector<Point3>& corners);

// Twice the signed area of the triangle ABC seen along NORMAL.
double signedArea2(const Point3& a, const Point3& b, const Point3& c, const Point3& normal);

// How often the face's outline winds around P (P projected onto the face's
// plane along its normal): 0 outside a simple face, 1 inside it (seen from
// the side its normal points to).
int windingNumber(const std::vector<Point3>& corners, const Point3& p);

// The centroid of the triangle ABC.
Point3 centroid(const Point3& a, const Point3& b, const Point3& c);

// Whether the triangle ABC, twice whose signed area is TWICE, is a sliver
// no wider than SLACK (across its longest side).
bool sliver(const Point3& a, const Point3& b, const Point3& c, double twice, double slack);

// The distance from A to B; from P to the nearest edge of the face of
// CORNERS (in space); the longest side of the corners' box.
double distance(const Point3& a, const Point3& b);
double distanceToOutline(const std::vector<Point3>& corners, const Point3& p);
double boxSide(const std::vector<Point3>& corners);

// OBJ text of one face: "v" lines for the corners, then its "f" line,
// which numbers them from FIRST (the vertices before them in the file + 1).
std::string objFace(const std::vector<Point3>& corners, size_t first = 1);

}  // namespace vextest
