/*
 * Builds small meshes with known shapes for tests, derives vertex normals, turns face lists into
 * sorted canonical triangles for comparison, welds coincident points through weld_shell_vertices,
 * and reads and writes STL and PLY files. Every function works on Mesh: points is a flat x,y,z
 * float array, faces is a flat list in which each face is a count followed by that many point
 * indices, and normals, when present, holds one x,y,z per point. add_normals_by_position chains
 * weld_equal_points and add_vertex_normals, so copies of a point at one place share one normal.
 * The readers reset the mesh first and report failure through an optional error string.
 */
#include "tests/rvx/y3dtk/mesh/MeshKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "rvx/y3dtk/ShellWeld.h"

namespace meshkit {

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

// A unit square at z = 0, split along the diagonal from point 0 to point 2. Both triangles turn
// counterclockwise seen from +z.
Mesh two_triangles() {
    Mesh m;
    m.add_point(0, 0, 0);
    m.add_point(1, 0, 0);
    m.add_point(1, 1, 0);
    m.add_point(0, 1, 0);
    m.add_face({0, 1, 2});
    m.add_face({0, 2, 3});
    return m;
}

// Each face is wound so that its cross-product normal points out of the solid. For example, face
// 0,2,1 gives (0,0,-1) for the base at z = 0, and face 1,2,3 gives (1,1,1).
Mesh tetrahedron() {
    Mesh m;
    m.add_point(0, 0, 0);
    m.add_point(1, 0, 0);
    m.add_point(0, 1, 0);
    m.add_point(0, 0, 1);
    m.add_face({0, 2, 1});
    m.add_face({0, 1, 3});
    m.add_face({1, 2, 3});
    m.add_face({0, 3, 2});
    return m;
}

// Point 0 is the north pole, then rings-1 latitude rows of segments points each, then the south
// pole. For rings = 4 and segments = 6 that is 20 points and 2*6*3 = 36 triangles. The caps read
// row 1 and row rings-1, so rings must be at least 2.
Mesh uv_sphere(int rings, int segments) {
    Mesh m;
    m.add_point(0, 0, 1);
    for (int r = 1; r < rings; ++r) {
        const float theta = kPi * float(r) / float(rings);
        for (int s = 0; s < segments; ++s) {
            const float phi = 2 * kPi * float(s) / float(segments);
            m.add_point(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    }
    m.add_point(0, 0, -1);
    const int south = m.point_count() - 1;
    // Row r starts at 1 + (r-1)*segments because the pole takes index 0. s % segments sends column
    // segments back to column 0, which closes the seam.
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        m.add_face({0, at(1, s), at(1, s + 1)});
    // Each quad between rows r and r+1 becomes two triangles that share its diagonal from (r,s) to
    // (r+1,s+1).
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            m.add_face({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            m.add_face({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    // Lists s+1 before s, the reverse of the north cap, because this cap is seen from the opposite
    // side.
    for (int s = 0; s < segments; ++s)
        m.add_face({south, at(rings - 1, s + 1), at(rings - 1, s)});
    return m;
}

// A tube of radius 0.6 around a circle of radius 2, with around*across points and twice as many
// triangles. at wraps both indices, so the surface has no boundary. With mixed_diagonals set,
// quads where i+j is odd are split along b-d instead of a-c, giving a checkerboard of diagonals.
Mesh torus(int around, int across, bool mixed_diagonals) {
    Mesh m;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const float u = 2 * kPi * float(i) / float(around), v = 2 * kPi * float(j) / float(across);
            const float r = 2.0f + 0.6f * std::cos(v);
            m.add_point(r * std::cos(u), r * std::sin(u), 0.6f * std::sin(v));
        }
    auto at = [&](int i, int j) { return (i % around) * across + (j % across); };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (mixed_diagonals && (i + j) % 2) {
                m.add_face({a, b, d});
                m.add_face({b, c, d});
            } else {
                m.add_face({a, b, c});
                m.add_face({a, c, d});
            }
        }
    return m;
}

// Points alternate: even indices lie on the inner circle of radius 1 and odd indices on the outer
// circle of radius 2. i1 wraps to 0 on the last segment, which closes the ring and leaves two
// boundary loops.
Mesh annulus(int segments) {
    Mesh m;
    for (int s = 0; s < segments; ++s) {
        const float phi = 2 * kPi * float(s) / float(segments);
        m.add_point(std::cos(phi), std::sin(phi), 0);
        m.add_point(2 * std::cos(phi), 2 * std::sin(phi), 0);
    }
    for (int s = 0; s < segments; ++s) {
        const int i0 = 2 * s, o0 = 2 * s + 1, i1 = 2 * ((s + 1) % segments), o1 = i1 + 1;
        m.add_face({i0, o0, o1});
        m.add_face({i0, o1, i1});
    }
    return m;
}

namespace {

// A grid of COLUMNS x ROWS quads at height Z starting at point BASE,
// triangulated, skipping the quads that SKIP names.
template <class Skip>
void add_grid(Mesh& m, int columns, int rows, float z, float x0, Skip skip) {
    // base offsets every index, so the grid is appended after any points already in the mesh.
    const int base = m.point_count();
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            m.add_point(x0 + float(i), float(j), z + 0.01f * float((i * 7 + j * 3) % 5));
    auto at = [&](int i, int j) { return base + j * (columns + 1) + i; };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            if (skip(i, j))
                continue;
            m.add_face({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.add_face({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
}

}  // namespace

// A 3x3-point grid at z = 0 and a 4x3-point grid at z = 1 starting at x = 5. They share no index,
// giving two separate pieces with 21 points and 20 triangles.
Mesh two_components() {
    Mesh m;
    add_grid(m, 2, 2, 0, 0, [](int, int) { return false; });
    add_grid(m, 3, 2, 1, 5, [](int, int) { return false; });
    return m;
}

namespace {

// A grid whose quad (1, 1) has its diagonal from point 5 to point 10; a
// third triangle stands on it, running along it one way or the other.
Mesh fin_of(bool third_reversed) {
    // In the 4x4-point grid, at(i,j) = 4j+i, so quad (1,1) has the diagonal from 5 to 10. Point 16
    // sits above the quad's centre, and the added triangle makes edge 5-10 shared by three
    // triangles.
    Mesh m;
    add_grid(m, 3, 3, 0, 0, [](int, int) { return false; });
    m.add_point(1.5f, 1.5f, 1.0f);
    if (third_reversed)
        m.add_face({10, 5, m.point_count() - 1});
    else
        m.add_face({5, 10, m.point_count() - 1});
    return m;
}

}  // namespace

Mesh fin() { return fin_of(false); }
Mesh fin_reversed() { return fin_of(true); }

// Two fans of two triangles each: one shares edge 0-2 and the other shares edge 0-5. The halves
// meet only at point 0.
Mesh bowtie() {
    Mesh m;
    m.add_point(0, 0, 0);
    m.add_point(1, -0.5f, 0);
    m.add_point(1.2f, 0, 0);
    m.add_point(1, 0.5f, 0);
    m.add_point(-1, 0.5f, 0);
    m.add_point(-1.2f, 0, 0);
    m.add_point(-1, -0.5f, 0);
    m.add_face({0, 1, 2});
    m.add_face({0, 2, 3});
    m.add_face({0, 4, 5});
    m.add_face({0, 5, 6});
    return m;
}

namespace {

// Point I of N on a circle of radius 1000, at whole coordinates, with a
// small wave in height.
void add_rim_point(Mesh& m, int i, int n) {
    // Rounding to whole numbers makes the rim coordinates exact as floats. The heights cycle
    // through 0, 0.25, 0.5, 0.75 and 1 as i%5 goes from 0 to 4.
    const double phi = 2 * 3.14159265358979323846 * double(i) / double(n);
    m.add_point(float(std::lround(1000 * std::cos(phi))), float(std::lround(1000 * std::sin(phi))),
                0.25f * float(i % 5));
}

}  // namespace

// Writes one polygon face by hand, pushing the count and then indices 0..corners-1, which is the
// count-then-indices layout that the traversals below read.
Mesh disc_face(int corners) {
    Mesh m;
    m.faces.push_back(corners);
    for (int i = 0; i < corners; ++i) {
        add_rim_point(m, i, corners);
        m.faces.push_back(i);
    }
    return m;
}

// The centre point 0 is raised to z = 50. Triangle i joins it to rim points 1+i and
// 1+(i+1)%triangles, so the last triangle wraps back to point 1.
Mesh disc_fan(int triangles) {
    Mesh m;
    m.add_point(0, 0, 50);
    for (int i = 0; i < triangles; ++i)
        add_rim_point(m, i, triangles);
    for (int i = 0; i < triangles; ++i)
        m.add_face({0, 1 + i, 1 + (i + 1) % triangles});
    return m;
}

// Faces are four-index quads, not triangles: (columns+1)*(rows+1) points and columns*rows faces.
Mesh quad_grid(int columns, int rows) {
    Mesh m;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            m.add_point(float(i), float(j), 0.1f * float((i + j) % 3));
    auto at = [&](int i, int j) { return j * (columns + 1) + i; };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            m.add_face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    return m;
}

// Skips quads where both i and j leave the remainder hole_every/2. For hole_every = 3 that is
// (1,1), (1,4), (4,1) and so on. hole_every must not be 0 because it is used as a divisor.
Mesh grid_with_holes(int columns, int rows, int hole_every) {
    Mesh m;
    add_grid(m, columns, rows, 0, 0, [hole_every](int i, int j) {
        return i % hole_every == hole_every / 2 && j % hole_every == hole_every / 2;
    });
    return m;
}

// Fans each face from its first index and adds each unnormalized cross product to its three
// corners. A cross product's length is twice the triangle's area, so larger triangles weigh more.
void add_vertex_normals(Mesh& mesh) {
    const int n = mesh.point_count();
    std::vector<double> sum(3 * size_t(n), 0.0);
    const auto& p = mesh.points;
    for (size_t i = 0; i < mesh.faces.size(); i += size_t(mesh.faces[i]) + 1) {
        const int count = mesh.faces[i];
        for (int k = 2; k < count; ++k) {
            const int a = mesh.faces[i + 1], b = mesh.faces[i + k], c = mesh.faces[i + k + 1];
            const double u[3] = {p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]};
            const double v[3] = {p[3 * c] - p[3 * a], p[3 * c + 1] - p[3 * a + 1], p[3 * c + 2] - p[3 * a + 2]};
            const double nrm[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            for (int idx : {a, b, c})
                for (int d = 0; d < 3; ++d)
                    sum[3 * size_t(idx) + d] += nrm[d];
        }
    }
    mesh.normals.assign(3 * size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const double len = std::sqrt(sum[3 * i] * sum[3 * i] + sum[3 * i + 1] * sum[3 * i + 1] +
                                     sum[3 * i + 2] * sum[3 * i + 2]);
        for (int d = 0; d < 3; ++d)
            mesh.normals[3 * size_t(i) + d] = len > 0 ? float(sum[3 * i + d] / len) : (d == 2 ? 1.0f : 0.0f);
    }
}

// Turns a face or strip list into canonical triangles, optionally renumbered through map. Counts
// are taken by absolute value.
std::vector<Triangle> oriented_triangles(const std::vector<int32_t>& faces, bool strips,
                                         const std::vector<int32_t>* map) {
    std::vector<Triangle> out;
    auto add = [&](int32_t a, int32_t b, int32_t c) {
        // Repeated indices are checked before mapping, so a triangle that only collapses after map
        // is kept.
        if (a == b || b == c || a == c)
            return;
        if (map) {
            a = (*map)[a];
            b = (*map)[b];
            c = (*map)[c];
        }
        Triangle t{a, b, c};
        // Rotates the smallest index to the front while keeping the cyclic order. This makes
        // (7,3,5) and (3,5,7) equal, while the reversed winding (3,7,5) stays distinct.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    };
    for (size_t i = 0; i < faces.size();) {
        const int count = std::abs(faces[i]);
        const int32_t* p = &faces[i + 1];
        if (strips) {
            for (int k = 0; k + 2 < count; ++k)
                k % 2 ? add(p[k + 1], p[k], p[k + 2]) : add(p[k], p[k + 1], p[k + 2]);
        } else {
            for (int k = 2; k < count; ++k)
                add(p[0], p[k - 1], p[k]);
        }
        i += size_t(count) + 1;
    }
    // Sorting lets two meshes be compared as multisets of triangles.
    std::sort(out.begin(), out.end());
    return out;
}

// The output buffers are sized to the input and then shrunk to the point count and face length
// that the call reports. The call gets zero tolerances, and map has n+1 entries.
Mesh weld_equal_points(const Mesh& mesh) {
    Mesh out;
    const int n = mesh.point_count();
    const bool normals = !mesh.normals.empty();
    out.points.resize(mesh.points.size());
    out.faces.resize(mesh.faces.size());
    std::vector<int32_t> map(size_t(n) + 1);
    int points = 0, length = 0;
    weld_shell_vertices(n, mesh.points.data(), normals ? mesh.normals.data() : nullptr, 0, nullptr,
                        int(mesh.faces.size()), mesh.faces.data(), nullptr, 0.0, 0.0, 0.0, true, &points,
                        out.points.data(), &length, out.faces.data(), map.data(), nullptr);
    out.points.resize(3 * size_t(points));
    out.faces.resize(size_t(length));
    if (normals) {
        out.normals.resize(out.points.size());
        // When several original points map to one output point, the last one in index order
        // supplies its normal.
        for (int i = 0; i < n; ++i)
            if (map[size_t(i)] >= 0)
                std::copy_n(&mesh.normals[3 * size_t(i)], 3, &out.normals[3 * size_t(map[size_t(i)])]);
    }
    return out;
}

void add_normals_by_position(Mesh& mesh) {
    using Place = std::array<float, 3>;
    // Welding first lets coincident copies of a point add to one shared normal, which is then
    // looked up by the exact float position of each original point.
    Mesh positions = weld_equal_points(mesh);
    add_vertex_normals(positions);
    std::map<Place, Place> normal_at;
    for (size_t v = 0; v < size_t(positions.point_count()); ++v)
        normal_at[{positions.points[3 * v], positions.points[3 * v + 1], positions.points[3 * v + 2]}] = {
            positions.normals[3 * v], positions.normals[3 * v + 1], positions.normals[3 * v + 2]};
    mesh.normals.resize(mesh.points.size());
    for (size_t v = 0; v < size_t(mesh.point_count()); ++v) {
        const Place n = normal_at[{mesh.points[3 * v], mesh.points[3 * v + 1], mesh.points[3 * v + 2]}];
        std::copy(n.begin(), n.end(), &mesh.normals[3 * v]);
    }
}

namespace {

// Returns false so callers can write return fail(...) in one line. error may be null.
bool fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

float read_le_float(const unsigned char* p) {
    // Assembles the bytes little-endian whatever the host byte order is, and memcpy then
    // reinterprets the bits as a float.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void write_le_float(std::ostream& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

}  // namespace

bool read_stl(const std::string& path, Mesh* mesh, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *mesh = Mesh();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // A file is treated as binary only when it is 80 header bytes plus a 4-byte count plus exactly
    // 50 bytes per facet. A count of 2 needs exactly 184 bytes, and the 64-bit product keeps a
    // huge count from wrapping. A binary file with zero facets is accepted as an empty mesh.
    if (data.size() >= 84) {
        const uint32_t count = uint32_t(bytes[80]) | uint32_t(bytes[81]) << 8 | uint32_t(bytes[82]) << 16 |
                               uint32_t(bytes[83]) << 24;
        if (data.size() == 84 + 50 * uint64_t(count)) {
            for (uint32_t f = 0; f < count; ++f) {
                // The +12 skips the stored facet normal. The three vertices follow as 36 bytes,
                // and the last 2 attribute bytes are ignored. Every triangle gets three new
                // points, with no sharing.
                const unsigned char* rec = bytes + 84 + 50 * size_t(f) + 12;
                const int base = mesh->point_count();
                for (int v = 0; v < 3; ++v)
                    mesh->add_point(read_le_float(rec + 12 * v), read_le_float(rec + 12 * v + 4),
                                    read_le_float(rec + 12 * v + 8));
                mesh->add_face({base, base + 1, base + 2});
            }
            return true;
        }
    }
    // Anything else is parsed as text STL: every third "vertex" closes a face, and "endloop" after
    // one or two vertices is an error.
    std::istringstream text(data);
    std::string word;
    int in_facet = 0;
    while (text >> word) {
        if (word == "vertex") {
            float x, y, z;
            if (!(text >> x >> y >> z))
                return fail(error, "bad vertex in " + path);
            mesh->add_point(x, y, z);
            if (++in_facet == 3) {
                const int base = mesh->point_count() - 3;
                mesh->add_face({base, base + 1, base + 2});
                in_facet = 0;
            }
        } else if (word == "endloop" && in_facet) {
            return fail(error, "facet without three vertices in " + path);
        }
    }
    if (mesh->faces.empty())
        return fail(error, "no facets in " + path);
    return true;
}

bool read_ply(const std::string& path, Mesh* mesh, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    *mesh = Mesh();
    std::string line;
    if (!std::getline(in, line) || line.rfind("ply", 0) != 0)
        return fail(error, "not a PLY file: " + path);
    struct Property {
        std::string name, type, count_type;
        bool list = false;
    };
    struct Element {
        std::string name;
        long count = 0;
        std::vector<Property> props;
    };
    std::vector<Element> elements;
    bool binary = false;
    while (std::getline(in, line)) {
        // Strips a trailing CR so that headers with CRLF line ends still match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "format") {
            std::string fmt;
            ls >> fmt;
            if (fmt == "binary_little_endian")
                binary = true;
            else if (fmt != "ascii")
                return fail(error, "unsupported PLY format " + fmt);
        } else if (key == "element") {
            Element e;
            ls >> e.name >> e.count;
            elements.push_back(e);
        } else if (key == "property" && !elements.empty()) {
            Property p;
            ls >> p.type;
            if (p.type == "list") {
                p.list = true;
                ls >> p.count_type >> p.type;
            }
            ls >> p.name;
            elements.back().props.push_back(p);
        } else if (key == "end_header") {
            break;
        }
    }
    // Any type name not listed, such as int, uint or float32, counts as 4 bytes.
    auto size_of = [](const std::string& t) -> int {
        if (t == "char" || t == "uchar" || t == "int8" || t == "uint8")
            return 1;
        if (t == "short" || t == "ushort" || t == "int16" || t == "uint16")
            return 2;
        if (t == "double" || t == "float64")
            return 8;
        return 4;
    };
    auto read_value = [&](const std::string& t, double* out) -> bool {
        if (!binary)
            return bool(in >> *out);
        unsigned char b[8];
        const int n = size_of(t);
        if (!in.read(reinterpret_cast<char*>(b), n))
            return false;
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[i];
        if (t == "float" || t == "float32") {
            float f;
            uint32_t u = uint32_t(v);
            std::memcpy(&f, &u, 4);
            *out = f;
        } else if (t == "double" || t == "float64") {
            std::memcpy(out, &v, 8);
        } else if (t[0] == 'u') {
            *out = double(v);
        } else {
            // Moves the value's sign bit to bit 63 and shifts back, which sign-extends it. For
            // example, int16 bytes FE FF give -2.
            const int shift = 64 - 8 * n;
            *out = double(int64_t(v << shift) >> shift);
        }
        return true;
    };
    for (const Element& e : elements) {
        for (long i = 0; i < e.count; ++i) {
            double xyz[3] = {0, 0, 0};
            for (const Property& p : e.props) {
                if (p.list) {
                    double n;
                    // A list length outside 0..1e6 is rejected before any indices are read.
                    if (!read_value(p.count_type, &n) || n < 0 || n > 1e6)
                        return fail(error, "bad list in " + path);
                    std::vector<int32_t> idx;
                    for (int k = 0; k < int(n); ++k) {
                        double v;
                        if (!read_value(p.type, &v))
                            return fail(error, "truncated " + path);
                        idx.push_back(int32_t(v));
                    }
                    // Lists and values other than the face indices and the vertex x, y and z are
                    // still read, which keeps the binary stream in step.
                    if (e.name == "face" && (p.name == "vertex_indices" || p.name == "vertex_index")) {
                        mesh->faces.push_back(int32_t(idx.size()));
                        mesh->faces.insert(mesh->faces.end(), idx.begin(), idx.end());
                    }
                } else {
                    double v;
                    if (!read_value(p.type, &v))
                        return fail(error, "truncated " + path);
                    if (e.name == "vertex" && (p.name == "x" || p.name == "y" || p.name == "z"))
                        xyz[p.name[0] - 'x'] = v;
                }
            }
            if (e.name == "vertex")
                mesh->add_point(float(xyz[0]), float(xyz[1]), float(xyz[2]));
        }
    }
    // Indices are checked only after every element has been read, when point_count is final.
    for (size_t i = 0; i < mesh->faces.size(); i += size_t(mesh->faces[i]) + 1)
        for (int k = 1; k <= mesh->faces[i]; ++k)
            if (mesh->faces[i + k] < 0 || mesh->faces[i + k] >= mesh->point_count())
                return fail(error, "face index outside the vertices in " + path);
    return true;
}

bool read_mesh(const std::string& path, Mesh* mesh, std::string* error) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The suffix test ignores case. Any other name, including a bare ".ply", goes to the STL
    // reader.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".ply") == 0)
        return read_ply(path, mesh, error);
    return read_stl(path, mesh, error);
}

bool write_stl(const std::string& path, const Mesh& mesh, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(error, "cannot write " + path);
    const std::vector<Triangle> tris = [&] {
        std::vector<Triangle> t;
        // Fans each face from its first index. A face with a negative count is stepped over by its
        // magnitude but yields no triangles.
        for (size_t i = 0; i < mesh.faces.size(); i += size_t(std::abs(mesh.faces[i])) + 1)
            for (int k = 2; k < mesh.faces[i]; ++k)
                t.push_back({mesh.faces[i + 1], mesh.faces[i + k], mesh.faces[i + k + 1]});
        return t;
    }();
    // The characters after "shell" are zero-filled, giving the 80-byte header.
    char header[80] = "shell";
    out.write(header, 80);
    const uint32_t count = uint32_t(tris.size());
    const char c[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
    out.write(c, 4);
    const auto& p = mesh.points;
    for (const Triangle& t : tris) {
        const float* a = &p[3 * size_t(t[0])];
        const float* b = &p[3 * size_t(t[1])];
        const float* d = &p[3 * size_t(t[2])];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Writes the unit facet normal, or zeros for a degenerate triangle.
        for (float& x : n)
            x = len > 0 ? x / len : 0;
        for (float x : n)
            write_le_float(out, x);
        for (const float* q : {a, b, d})
            for (int k = 0; k < 3; ++k)
                write_le_float(out, q[k]);
        // The two zero attribute bytes complete each 50-byte record.
        out.write("\0\0", 2);
    }
    // The stream state is checked once here, so a failure in any earlier write is reported.
    if (!out)
        return fail(error, "cannot write " + path);
    return true;
}

}  // namespace meshkit
