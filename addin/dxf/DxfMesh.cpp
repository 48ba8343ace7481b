// Polygon and polyface meshes read from their POLYLINE records as the edges
// they show.

#include "addin/dxf/DxfMesh.h"

namespace dxf_detail {

void MeshScratch::clearEdges(size_t count) {
    edges.clear();
    // Clearing costs the set's buckets: after a large mesh, a small one
    // starts a set of its own.
    const size_t wanted = 2 * count + 16;
    if (seen_.bucket_count() > 4 * wanted) {
        seen_ = {};
    } else {
        seen_.clear();
    }
    seen_.reserve(wanted);
}

void MeshScratch::addEdge(uint32_t a, uint32_t b) {
    // A face that names one vertex twice (a triangle written with four
    // vertices) has no edge between them.
    if (a == b) return;
    if (a > b) std::swap(a, b);
    if (!seen_.insert(static_cast<uint64_t>(a) << 32 | b).second) return;
    edges.emplace_back(vertices[a], vertices[b]);
}

namespace {

bool isFaceRecord(const dxf_vertex& v) {
    return (v.flags & DXF_VERTEX_FACE) != 0 && (v.flags & DXF_VERTEX_MESH) == 0;
}

// Whether corner K of face V names one of COUNT vertices.
bool namesVertex(const dxf_vertex& v, size_t k, int64_t count) {
    const int64_t index = v.face[k];
    const int64_t number = index < 0 ? -index : index;
    return number != 0 && number <= count;
}

// A polyface: every VERTEX that is not a face record is a vertex of the
// mesh, numbered from 1 in file order. A face names up to four of them; an
// index of 0 or past the vertices ends it. Each edge of a face runs from one
// of its vertices to the next (the last back to the first) and is shown
// unless the index of the vertex it starts at is negative; an edge is drawn
// when any face shows it. A polyface none of whose faces names a vertex it
// has makes no mesh.
MeshRead readPolyface(const dxf_polyline& r, MeshScratch& mesh, bool edges) {
    const size_t n = static_cast<size_t>(r.count);
    // The record holds the vertices last first.
    for (size_t i = n; i-- > 0;) {
        if (!isFaceRecord(r.vertices[i])) mesh.vertices.push_back(&r.vertices[i]);
    }
    const int64_t count = static_cast<int64_t>(mesh.vertices.size());
    bool anyFace = false;
    for (size_t i = 0; i < n && !anyFace; ++i) {
        anyFace = isFaceRecord(r.vertices[i]) && namesVertex(r.vertices[i], 0, count);
    }
    if (!anyFace) {
        mesh.vertices.clear();
        return MeshRead::NoMesh;
    }
    if (!edges) return MeshRead::Mesh;
    mesh.clearEdges(mesh.vertices.size());
    for (size_t i = n; i-- > 0;) {
        const dxf_vertex& v = r.vertices[i];
        if (!isFaceRecord(v)) continue;
        uint32_t corner[4];
        bool shown[4];
        size_t k = 0;
        for (; k < 4 && namesVertex(v, k, count); ++k) {
            const int64_t index = v.face[k];
            corner[k] = static_cast<uint32_t>((index < 0 ? -index : index) - 1);
            shown[k] = index > 0;
        }
        // A face of one vertex has no edge; one of two is a line.
        if (k < 2) continue;
        for (size_t j = 0; j < k; ++j) {
            if (shown[j]) mesh.addEdge(corner[j], corner[(j + 1) % k]);
        }
    }
    return MeshRead::Mesh;
}

// A polygon mesh: M x N vertices, row by row, drawn as M lines of N vertices
// and N lines of M vertices; closed in N, each of the M lines runs back to
// its first vertex, and closed in M each of the N lines. A smoothed mesh is
// drawn by its control net: the vertices flagged as its control points (a
// mesh that flags none is its own net).
MeshRead readPolygonMesh(const dxf_polyline& r, MeshScratch& mesh, bool edges) {
    const int64_t m = r.mesh_m, n = r.mesh_n;
    if (m < 1 || n < 1) return MeshRead::NoMesh;
    const size_t wanted = static_cast<size_t>(m * n);
    const size_t count = static_cast<size_t>(r.count);
    if ((r.flags & DXF_POLYLINE_SMOOTHED) != 0) {
        for (size_t i = count; i-- > 0;) {
            if ((r.vertices[i].flags & DXF_VERTEX_CONTROL_POINT) != 0) mesh.vertices.push_back(&r.vertices[i]);
        }
    }
    if (mesh.vertices.empty() && count == wanted) {
        for (size_t i = count; i-- > 0;) mesh.vertices.push_back(&r.vertices[i]);
    }
    if (mesh.vertices.size() != wanted) {
        mesh.vertices.clear();
        return MeshRead::NoMesh;
    }
    if (!edges) return MeshRead::Mesh;
    const auto at = [&](int64_t i, int64_t j) { return mesh.vertices[static_cast<size_t>(i * n + j)]; };
    // A line of two vertices closed back to its first would draw its one
    // edge twice.
    const bool closedN = (r.flags & DXF_POLYLINE_CLOSED_N) != 0 && n > 2;
    const bool closedM = (r.flags & DXF_POLYLINE_CLOSED) != 0 && m > 2;
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t j = 1; j < n; ++j) mesh.edges.emplace_back(at(i, j - 1), at(i, j));
        if (closedN) mesh.edges.emplace_back(at(i, n - 1), at(i, 0));
    }
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 1; i < m; ++i) mesh.edges.emplace_back(at(i - 1, j), at(i, j));
        if (closedM) mesh.edges.emplace_back(at(m - 1, j), at(0, j));
    }
    return MeshRead::Mesh;
}

}  // namespace

MeshRead readMesh(const dxf_polyline& r, MeshScratch& mesh, bool edges) {
    mesh.vertices.clear();
    mesh.edges.clear();
    if ((r.flags & (DXF_POLYLINE_POLYFACE | DXF_POLYLINE_POLYGON_MESH)) == 0) return MeshRead::NotMesh;
    if (!r.vertices || r.count <= 0) return MeshRead::NoMesh;
    if ((r.flags & DXF_POLYLINE_POLYFACE) != 0) return readPolyface(r, mesh, edges);
    return readPolygonMesh(r, mesh, edges);
}

}  // namespace dxf_detail
