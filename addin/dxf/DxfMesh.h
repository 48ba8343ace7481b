#pragma once

// The meshes a POLYLINE holds: a polygon mesh (70 bit 16), a net of M x N
// vertices written row by row, and a polyface mesh (70 bit 64), vertices
// followed by face records that name up to four of them. Both are drawn as
// their edges, each once, in the drawing's own coordinates.

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "addin/dxf/DxfRecords.h"

namespace dxf_detail {

// What a mesh is read into; kept from one mesh to the next, so that reading
// allocates only for a mesh larger than any before it.
class MeshScratch {
public:
    // The mesh's vertices, in file order.
    std::vector<const dxf_vertex*> vertices;
    // The edges it shows, each once, in the order its rows and columns or
    // its faces first show them.
    std::vector<std::pair<const dxf_vertex*, const dxf_vertex*>> edges;

    // Starts a set of edges between VERTICES vertices.
    void clearEdges(size_t vertices);
    // Adds the edge between vertices A and B (indices into VERTICES) unless
    // it is there already.
    void addEdge(uint32_t a, uint32_t b);

private:
    // The edges added so far, each as its smaller vertex in the high half
    // and its larger in the low: a vertex shared by many faces (the apex of
    // a cone) costs no more than any other.
    std::unordered_set<uint64_t> seen_;
};

enum class MeshRead {
    NotMesh,  // a plain 2-D or 3-D polyline
    Mesh,     // a mesh, read
    NoMesh,   // its flags make it a mesh, its records none
};

// Reads the mesh of R into MESH: its vertices and, with EDGES, the edges it
// shows. A polyface without a face record that names one of its vertices,
// or a polygon mesh whose vertices are not M x N, makes no mesh.
MeshRead readMesh(const dxf_polyline& r, MeshScratch& mesh, bool edges);

}  // namespace dxf_detail
