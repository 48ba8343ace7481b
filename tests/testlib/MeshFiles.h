#pragma once

// Mesh files made in tests: binary STL bytes, the facets of a unit cube,
// a convex polygon and a torus as OBJ text.

#include <cstdint>
#include <string>
#include <vector>

namespace vextest {

struct StlFacet {
    float normal[3];
    float corners[3][3];
};

// Binary STL: HEADER padded to 80 bytes, the facet count (DECLARED when
// not negative, else the number of FACETS) and the facets.
std::string binaryStl(const std::vector<StlFacet>& facets, const std::string& header = "binary",
                      int64_t declared = -1);

// The 12 facets of the unit cube, wound and with normals outwards, two per
// face in the order -x, +x, -y, +y, -z, +z.
std::vector<StlFacet> cubeFacets();

// A convex polygon of N distinct corners on the unit circle: its "v" lines,
// and its "f" line over the vertices FIRST to FIRST + N - 1 (one-based).
struct ObjPolygon {
    std::string vertices, face;
};
ObjPolygon objPolygon(int n, int first = 1);

// A torus of AROUND x ACROSS quads (tube radius 0.3 of the ring's): as OBJ
// with shared corners and their normals, and the same triangles as STL
// facets (normals left zero).
struct Torus {
    std::string obj;
    std::vector<StlFacet> facets;
};
Torus torus(int around, int across);

}  // namespace vextest
