/*
 * Builds mesh fixtures in memory. binaryStl turns StlFacet lists into the bytes of a binary STL
 * file, and cubeFacets and torus produce such lists. objPolygon and torus write OBJ "v" and "f"
 * lines whose indices are one-based. The functions share no state, so they can be called in any
 * order.
 */
#include "tests/testlib/MeshFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vextest {

std::string binaryStl(const std::vector<StlFacet>& facets, const std::string& header, int64_t declared) {
    std::string bytes(80, ' ');
    // Replaces min(size, 80) leading spaces with as many header characters, so the header stays
    // exactly 80 bytes: a longer header is cut, and a shorter one is padded with spaces.
    bytes.replace(0, std::min<size_t>(header.size(), 80), header, 0, 80);
    // A non-negative DECLARED is written in place of the real count, so a test can make the count
    // disagree with the facets that follow; it is cast to 32 bits.
    const uint32_t count = declared < 0 ? static_cast<uint32_t>(facets.size()) : static_cast<uint32_t>(declared);
    // Low byte first (little-endian): a count of 12 becomes the bytes 0C 00 00 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(count >> (8 * k)));
    for (const StlFacet& f : facets) {
        // Each facet is 12 floats of 4 bytes plus 2 trailing bytes, 50 in all, so the file is 84 +
        // 50 n bytes: 684 for the cube.
        const float* values[] = {f.normal, f.corners[0], f.corners[1], f.corners[2]};
        for (const float* v : values)
            for (int k = 0; k < 3; ++k) {
                uint32_t bits;
                // Copies the float's bit pattern into an integer so its bytes can be shifted out
                // in the same little-endian order as the count.
                std::memcpy(&bits, &v[k], 4);
                for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(bits >> (8 * b)));
            }
        // Attribute byte count, always zero.
        bytes.append(2, '\0');
    }
    return bytes;
}

std::vector<StlFacet> cubeFacets() {
    std::vector<StlFacet> facets;
    // QUAD walks the unit square counter-clockwise in the (axis + 1, axis + 2) plane; ORDER splits
    // it into the triangles 0-1-2 and 0-2-3.
    const int quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
            for (int t = 0; t < 2; ++t) {
                StlFacet f{};
                f.normal[axis] = side ? 1.0f : -1.0f;
                for (int k = 0; k < 3; ++k) {
                    // The far side (side 1) takes the corners forward and the near side takes them
                    // backwards. For axis x, side 1, the corners (y, z) = (0,0), (1,0), (1,1) turn
                    // counter-clockwise seen from +x, which matches the +x normal.
                    const int c = order[t][side ? k : 2 - k];
                    f.corners[k][axis] = static_cast<float>(side);
                    f.corners[k][(axis + 1) % 3] = static_cast<float>(quad[c][0]);
                    f.corners[k][(axis + 2) % 3] = static_cast<float>(quad[c][1]);
                }
                facets.push_back(f);
            }
    return facets;
}

ObjPolygon objPolygon(int n, int first) {
    ObjPolygon p;
    p.face = "f";
    for (int k = 0; k < n; ++k) {
        char line[96];
        // Corner k lies at angle 2πk/n, printed with 9 decimals; with n of zero or less, only a
        // bare "f" line is produced.
        std::snprintf(line, sizeof line, "v %.9f %.9f 0\n", std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n));
        p.vertices += line;
        p.face += " " + std::to_string(first + k);
    }
    p.face += "\n";
    return p;
}

Torus torus(int around, int across) {
    Torus t;
    std::vector<std::array<float, 3>> points;
    char line[160];
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            // Ring radius 10, tube radius 3; vertex (i, j) is the (i·across + j)-th "v" line and
            // also the same-numbered "vn" line, so one index serves both.
            const double a = 2 * M_PI * i / around, b = 2 * M_PI * j / across;
            points.push_back({static_cast<float>((10 + 3 * std::cos(b)) * std::cos(a)),
                              static_cast<float>((10 + 3 * std::cos(b)) * std::sin(a)),
                              static_cast<float>(3 * std::sin(b))});
            const std::array<float, 3>& p = points.back();
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\nvn %.6f %.6f %.6f\n", p[0], p[1], p[2],
                          std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b));
            t.obj += line;
        }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            // The modulo wraps the last row and column back to the first, closing the surface;
            // P-Q-R-S is one quad, which is split into P-Q-R and P-R-S.
            const int p = i * across + j, q = ((i + 1) % around) * across + j;
            const int r = ((i + 1) % around) * across + (j + 1) % across, s = i * across + (j + 1) % across;
            for (const std::array<int, 3>& tri : {std::array<int, 3>{p, q, r}, std::array<int, 3>{p, r, s}}) {
                // Each corner is written as v//vn with the same one-based number, as the shared
                // numbering above allows.
                std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\n", tri[0] + 1, tri[0] + 1, tri[1] + 1,
                              tri[1] + 1, tri[2] + 1, tri[2] + 1);
                t.obj += line;
                // Facet normals stay zero here; only the corners are copied.
                StlFacet f{};
                for (int k = 0; k < 3; ++k)
                    std::copy(points[static_cast<size_t>(tri[static_cast<size_t>(k)])].begin(),
                              points[static_cast<size_t>(tri[static_cast<size_t>(k)])].end(), f.corners[k]);
                t.facets.push_back(f);
            }
        }
    return t;
}

}  // namespace vextest
