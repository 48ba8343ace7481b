/*
 * Turns the mesh readers' output into a part. A reader starts each surface, adds vertices that
 * point into the shared positions array by key, adds triangles and datum curves, and then calls
 * finish to build the Solid. finish drops surfaces that have no triangles. It numbers the
 * features, surfaces, edges and curves in that order, and finds the line edges by sorting every
 * triangle side by its pair of keys. The file also holds small message helpers and the extension
 * dispatch to the OBJ and STL readers.
 */
#include "platform/host/MeshBuilder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

namespace vexhost {

MeshBuilder::MeshBuilder(std::string file, uint64_t maxTriangles) : file_(std::move(file)), maxTriangles_(maxTriangles) {}

void MeshBuilder::fail(const std::string& what) const { throw MeshError(file_ + ": " + what); }

// Values come in threes, so i / 3 + 1 names the 1-based point: index 7 belongs to point 3.
void requireFinite(const MeshBuilder& builder, const double* values, size_t count, const char* what) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            builder.fail(std::string(what) + " " + std::to_string(i / 3 + 1) + " has a coordinate that is not a finite number");
}

void MeshBuilder::beginSurface(bool normals, bool uvs, const Appearance* appearance) {
    // keys_ gets an entry alongside each surface, so keys_[i] always lists the position keys of
    // surfaces_[i]'s vertices.
    surfaces_.emplace_back();
    keys_.emplace_back();
    Surface& s = surfaces_.back();
    s.hasAppearance = appearance != nullptr;
    if (appearance) s.appearance = *appearance;
    wantNormals_ = normals;
    wantUvs_ = uvs;
}

// Capacity is added to the current sizes, so several calls on one surface keep growing it; like
// vertex and triangle, this must follow beginSurface.
void MeshBuilder::reserve(size_t vertices, size_t triangles) {
    Surface& s = surfaces_.back();
    s.points.reserve(s.points.size() + 3 * vertices);
    if (wantNormals_) s.normals.reserve(s.normals.size() + 3 * vertices);
    if (wantUvs_) s.uvs.reserve(s.uvs.size() + 2 * vertices);
    keys_.back().reserve(keys_.back().size() + vertices);
    s.triangles.reserve(s.triangles.size() + 3 * triangles);
}

int32_t MeshBuilder::vertex(uint32_t key, const double* normal, const double* uv) {
    // positions must already hold KEY's three coordinates; the offset is computed in size_t so a
    // large key does not overflow 32 bits.
    return vertex(key, &positions[static_cast<size_t>(key) * 3], normal, uv);
}

int32_t MeshBuilder::vertex(uint32_t key, const double* point, const double* normal, const double* uv) {
    Surface& s = surfaces_.back();
    std::vector<uint32_t>& keys = keys_.back();
    // The returned index is an int32_t, so a surface's vertex count stops at INT_MAX.
    if (keys.size() >= static_cast<size_t>(INT_MAX)) fail("a surface has more vertices than a 32-bit count holds");
    for (int k = 0; k < 3; ++k) s.points.push_back(point[k]);
    if (wantNormals_)
        for (int k = 0; k < 3; ++k) s.normals.push_back(normal[k]);
    if (wantUvs_) {
        s.uvs.push_back(uv[0]);
        s.uvs.push_back(uv[1]);
    }
    keys.push_back(key);
    // The index is local to the current surface; triangle takes these indices.
    return static_cast<int32_t>(keys.size() - 1);
}

void MeshBuilder::triangle(int32_t a, int32_t b, int32_t c) {
    Surface& s = surfaces_.back();
    // The check comes before the push, so a surface never holds more than maxTriangles_ triangles.
    // The indices themselves are not checked here.
    if (s.triangles.size() / 3 >= maxTriangles_)
        fail("a surface has more than " + std::to_string(maxTriangles_) +
             " triangles: its face list would not fit a 32-bit length");
    s.triangles.push_back(a);
    s.triangles.push_back(b);
    s.triangles.push_back(c);
}

void MeshBuilder::curve(std::vector<double> points) {
    // Fewer than six values cannot hold two points, so such a curve is dropped without a message.
    if (points.size() >= 6) curves_.push_back(std::move(points));
}

std::shared_ptr<Solid> MeshBuilder::finish() {
    auto solid = std::make_shared<Solid>();
    Feature mesh;
    mesh.id = 1;
    mesh.type = kFeatureMesh;
    solid->features.push_back(mesh);
    if (!curves_.empty()) {
        Feature curves;
        curves.id = 2;
        curves.type = kFeatureCurves;
        solid->features.push_back(curves);
    }
    // Gives 2 when there are no curves and 3 when there are, so surface identifiers start right
    // after the features.
    int nextId = static_cast<int>(solid->features.size()) + 1;
    // Surfaces left without triangles are dropped, with their keys.
    size_t kept = 0;
    // Compacts in place and keeps order; keys_ moves in step so that addEdges still pairs each
    // surface with its keys.
    for (size_t i = 0; i < surfaces_.size(); ++i) {
        if (surfaces_[i].triangles.empty()) continue;
        if (kept != i) {
            surfaces_[kept] = std::move(surfaces_[i]);
            keys_[kept] = std::move(keys_[i]);
        }
        ++kept;
    }
    surfaces_.resize(kept);
    keys_.resize(kept);
    for (Surface& s : surfaces_) {
        s.id = nextId++;
        s.feature = 1;
    }
    // This must run before surfaces_ is moved into the solid, because addEdges reads surfaces_ and
    // keys_; it also puts edge identifiers after the surfaces and before the curves.
    addEdges(*solid, nextId);
    solid->surfaces = std::move(surfaces_);
    for (std::vector<double>& points : curves_) {
        DatumCurve c;
        c.id = nextId++;
        c.feature = 2;
        c.points = std::move(points);
        solid->curves.push_back(std::move(c));
    }
    return solid;
}

void MeshBuilder::addEdges(Solid& solid, int& nextId) const {
    // Every triangle side once per triangle, by its two position keys
    // (smaller first) and its surface; sorted, the sides of one edge meet.
    struct Side {
        uint64_t ends;
        uint32_t surface;
        bool operator<(const Side& o) const { return ends != o.ends ? ends < o.ends : surface < o.surface; }
    };
    std::vector<Side> sides;
    size_t total = 0;
    for (const Surface& s : surfaces_) total += s.triangles.size();
    sides.reserve(total);
    for (size_t si = 0; si < surfaces_.size(); ++si) {
        const std::vector<int32_t>& t = surfaces_[si].triangles;
        const std::vector<uint32_t>& keys = keys_[si];
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                uint64_t a = keys[static_cast<size_t>(t[i + k])], b = keys[static_cast<size_t>(t[i + (k + 1) % 3])];
                // A side whose two corners share a position key has no length and is never an
                // edge.
                if (a == b) continue;
                if (a > b) std::swap(a, b);
                // Keys are 32-bit, so both fit in one word with the smaller key high. Sorting by
                // that word and then by surface puts all sides of one key pair together, ordered
                // by surface.
                sides.push_back(Side{a << 32 | b, static_cast<uint32_t>(si)});
            }
        }
    }
    std::sort(sides.begin(), sides.end());
    // An edge is a side no other triangle shares, or one that surfaces meet
    // on; but not one whose ends lie at one position (two keys of equal
    // coordinates), which has no length. All the sides of one pair of keys
    // are alike in that, so only the few that would be edges are looked at.
    auto edgeEnd = [&](size_t i, bool& edge) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].ends == sides[i].ends) ++j;
        // The group is sides [i, j). Because it is ordered by surface, its first and last sides
        // differ exactly when two surfaces meet there. For example, one side alone is an open rim
        // edge, two sides both on surface 0 are interior, and sides on surfaces 0 and 1 form an
        // edge.
        edge = j - i == 1 || sides[i].surface != sides[j - 1].surface;
        if (edge) {
            const double* a = &positions[(sides[i].ends >> 32) * 3];
            const double* b = &positions[(sides[i].ends & 0xffffffffu) * 3];
            // Two keys with equal coordinates would give a zero-length edge.
            edge = !std::equal(a, a + 3, b);
        }
        return j;
    };
    // Counted first: an open mesh has as many edges as its rim has sides,
    // and a growing list of them would hold up to twice their memory.
    size_t count = 0;
    for (size_t i = 0; i < sides.size();) {
        bool edge;
        i = edgeEnd(i, edge);
        count += edge;
    }
    solid.edges.reserve(solid.edges.size() + count);
    for (size_t i = 0; i < sides.size();) {
        bool edge;
        const size_t j = edgeEnd(i, edge);
        if (edge) {
            Edge e;
            e.id = nextId++;
            e.feature = 1;
            e.type = kCurveLine;
            const size_t a = static_cast<size_t>(sides[i].ends >> 32) * 3, b = static_cast<size_t>(sides[i].ends & 0xffffffffu) * 3;
            e.vectors[0] = {positions[a], positions[a + 1], positions[a + 2]};
            e.vectors[1] = {positions[b], positions[b + 1], positions[b + 2]};
            solid.edges.push_back(std::move(e));
        }
        i = j;
    }
}

std::string shortened(std::string_view word) {
    // Characters of UTF-8 text: a continuation byte belongs to the one before.
    size_t chars = 0, at = 0;
    for (; at < word.size(); ++at) {
        if ((static_cast<unsigned char>(word[at]) & 0xC0) == 0x80) continue;
        // With kQuotedChars at 40, the loop stops on the lead byte of the 41st character, so the
        // cut falls on a character boundary.
        if (chars++ == kQuotedChars) break;
    }
    return std::string(word.substr(0, at)) + (at < word.size() ? "\u2026" : "");
}

std::string quotedWord(std::string_view word) { return "\"" + shortened(word) + "\""; }

// For example, counted(1, "face") gives "1 face" and counted(0, "face") gives "0 faces".
std::string counted(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string showsNothing(const char* noun, bool noneApart, const char* besides) {
    return std::string("holds no ") + noun + " whose corners " +
           (noneApart ? "lie apart" : "span an area (they lie on one line or at one point)") +
           (besides ? std::string(", nor ") + besides : std::string()) + ": nothing to publish";
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so "a.b/c" gives an empty extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isMeshFile(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".obj" || ext == ".stl";
}

std::shared_ptr<Solid> readMeshFile(const std::string& path, MeshReport* report) {
    return readMeshFile(path, path, report);
}

std::shared_ptr<Solid> readMeshFile(const std::string& path, const std::string& name, MeshReport* report) {
    const std::string ext = lowerExtension(name);
    // The kind comes from NAME while the bytes come from PATH; any other extension returns null
    // without opening the file.
    if (ext == ".obj") return readObjFile(path, name, report);
    if (ext == ".stl") return readStlFile(path, name, report);
    return nullptr;
}

}  // namespace vexhost
