#pragma once

// Small triangle meshes for the shell tests, tools and benchmarks: shapes
// made in code, STL and PLY reading, STL writing, and the oriented triangle
// set that two meshes are compared by.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace meshkit {

struct Mesh {
    std::vector<float> points;    // x, y, z per vertex
    std::vector<float> normals;   // x, y, z per vertex, or empty
    std::vector<int32_t> faces;   // shell face list: count, indices ...

    int point_count() const { return int(points.size() / 3); }
    void add_point(float x, float y, float z) {
        points.push_back(x);
        points.push_back(y);
        points.push_back(z);
    }
    void add_face(std::initializer_list<int32_t> indices) {
        faces.push_back(int32_t(indices.size()));
        for (int32_t i : indices)
            faces.push_back(i);
    }
};

Mesh two_triangles();
Mesh tetrahedron();
Mesh uv_sphere(int rings, int segments);              // closed, poles shared
Mesh torus(int around, int across, bool mixed_diagonals);
Mesh annulus(int segments);                           // a disk with a hole
Mesh two_components();                                // two separate patches
Mesh fin();                                           // a grid with an edge of three triangles
Mesh fin_reversed();                                  // the same, the third running the other way
Mesh bowtie();                                        // two fans meeting at one vertex
Mesh quad_grid(int columns, int rows);                // quadrilateral faces
Mesh grid_with_holes(int columns, int rows, int hole_every);
// A slightly wavy disc: one face of CORNERS corners, or a closed fan of
// TRIANGLES triangles around a raised centre (point 0).
Mesh disc_face(int corners);
Mesh disc_fan(int triangles);

// Unit normals at each vertex, averaged from the faces around it.
void add_vertex_normals(Mesh& mesh);

// Unit normals averaged from the faces around each position, so that the
// corners of a triangle soup (each a vertex of its own, as in STL files)
// at one place get one normal.
void add_normals_by_position(Mesh& mesh);

// Each triangle (polygons fanned from their first vertex, triangles with a
// repeated vertex skipped) as its vertices rotated to start at the smallest,
// mapped through MAP when given; sorted.
using Triangle = std::array<int32_t, 3>;
std::vector<Triangle> oriented_triangles(const std::vector<int32_t>& faces, bool strips = false,
                                         const std::vector<int32_t>* map = nullptr);

// Points that are exactly equal (and have equal normals, when the mesh has
// normals) become one, unused points go, faces are renumbered: the shell's
// own welding with all tolerances 0.
Mesh weld_equal_points(const Mesh& mesh);

// STL (binary or ASCII) and PLY (ASCII or binary little-endian) reading;
// faces come out as a triangle soup (STL) or as given (PLY).
bool read_stl(const std::string& path, Mesh* mesh, std::string* error);
bool read_ply(const std::string& path, Mesh* mesh, std::string* error);
bool read_mesh(const std::string& path, Mesh* mesh, std::string* error);  // by extension
bool write_stl(const std::string& path, const Mesh& mesh, std::string* error);

}  // namespace meshkit
