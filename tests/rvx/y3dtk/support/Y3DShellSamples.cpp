/*
 * Builds shell sample streams around one shared UV sphere and a few hand-made face lists, plus a
 * shell whose only content is a nested collection. fill_sphere chooses write options from the
 * toolkit. When those quantise or compress points it calls settle, which writes the shell through
 * a scratch toolkit, reads it back and rebuilds the shell from the decoded points, faces, normals
 * and parameters. ShellSampleStreams pairs these fills with preparations that vary write flags,
 * bit counts and target version.
 */
#include "tests/rvx/y3dtk/support/Y3DShellSamples.h"

#include <cmath>
#include <memory>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace y3dtest {

namespace {

using T = BStreamFileToolkit;
using B = BBaseOpcodeHandler;

constexpr float kPi = 3.14159265f;

// A closed UV sphere of 6 rings and 8 segments (42 points, 80 triangles)
// with unit normals and texture parameters.
struct Sphere {
    // Three floats per point in each array; the face list holds count-prefixed triangles.
    std::vector<float> points, normals, parameters;
    std::vector<int32_t> faces;
    Sphere() {
        // One pole, 5 inner rings of 8 points and the other pole make 42 points; 8 + 4 x 16 + 8
        // faces make 80 triangles.
        const int rings = 6, segments = 8;
        auto add = [&](float x, float y, float z) {
            // Points are the unit sphere scaled by 2 and centred at (1, -1, 0.5); normals keep the
            // unit direction; parameters map x and y into 0..1 with a zero third component.
            points.insert(points.end(), {2 * x + 1, 2 * y - 1, 2 * z + 0.5f});
            normals.insert(normals.end(), {x, y, z});
            parameters.insert(parameters.end(), {0.5f + 0.5f * x, 0.5f + 0.5f * y, 0});
        };
        add(0, 0, 1);
        for (int r = 1; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                // t steps down from the top pole by pi / 6 per ring, and p steps around by pi / 4
                // per segment.
                const float t = kPi * float(r) / rings, p = 2 * kPi * float(s) / segments;
                add(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
            }
        add(0, 0, -1);
        // The south pole is the last point, index 41.
        const int south = int(points.size() / 3) - 1;
        // s wraps, so s + 1 on the last segment joins back to segment 0: at(1, 0) is 1 and at(5,
        // 7) is 40.
        auto at = [&](int r, int s) { return 1 + (r - 1) * segments + s % segments; };
        auto face = [&](int a, int b, int c) { faces.insert(faces.end(), {3, a, b, c}); };
        // The top cap fans out from point 0, each band between rings adds two triangles per
        // segment, and the bottom cap takes its ring points in the reverse order of the top cap.
        for (int s = 0; s < segments; ++s)
            face(0, at(1, s), at(1, s + 1));
        for (int r = 1; r + 1 < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                face(at(r, s), at(r + 1, s), at(r + 1, s + 1));
                face(at(r, s), at(r + 1, s + 1), at(r, s + 1));
            }
        for (int s = 0; s < segments; ++s)
            face(south, at(rings - 1, s + 1), at(rings - 1, s));
    }
    int32_t count() const { return int32_t(points.size() / 3); }
};

// Built once and shared by every fill.
const Sphere& sphere() {
    static const Sphere s;
    return s;
}

// Writes SHELL as TOOLKIT would and reads it back into itself: values that
// are quantised anywhere come back on their grid, so that every later
// write gives the same bytes.
void settle(TK_Shell& shell, T& toolkit) {
    T scratch;
    // Only version, flags, and normal, point and parameter bits are carried over, plus the global
    // bounds when they are set.
    scratch.target_version = scratch.file_version = toolkit.target_version;
    scratch.write_flags = toolkit.write_flags | kWriteFlagNoInstances;
    scratch.normal_bits = toolkit.normal_bits;
    scratch.point_bits = toolkit.point_bits;
    scratch.parameter_bits = toolkit.parameter_bits;
    if (toolkit.global_bounds)
        scratch.SetGlobalBounds(toolkit.global_bounds->data());
    // Options are saved before ClearState and restored after it; only the strips bit is then taken
    // from the decoded record, so it matches the face list copied from it.
    const uint8_t options = shell.options;
    const uint16_t options2 = shell.options2;
    BufferSink sink(scratch, 4096);
    sink.write(shell);
    std::vector<uint8_t> bytes = sink.bytes();
    // The first byte is dropped, and the rest is read back in a single piece.
    bytes.erase(bytes.begin());
    TK_Shell decoded;
    ReadPieces(decoded, scratch, bytes, bytes.size());
    shell.ClearState();
    shell.options = options;
    shell.options2 = options2;
    shell.AssignPoints(decoded.point_count, decoded.points.data());
    shell.options = (shell.options & ~kPolyOptStrips) | (decoded.options & kPolyOptStrips);
    shell.AssignFaceList(decoded.face_list_length, decoded.face_list.data());
    // Normals and parameters are restored only when the decoded record has them.
    if (decoded.normal_count)
        shell.AssignVertexNormals(decoded.normals.data());
    if (decoded.parameter_count)
        shell.AssignVertexParameters(decoded.parameters.data());
}

// The sphere in a shell with the toolkit's write options; NORMALS and
// PARAMETERS add those attributes.
void fill_sphere(B& handler, T& toolkit, bool normals, bool parameters) {
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    const Sphere& s = sphere();
    // Options are chosen from the toolkit before any data is assigned.
    shell.ChooseWriteSuboptions(toolkit, false, true);
    shell.AssignPoints(s.count(), s.points.data());
    shell.AssignFaceList(int32_t(s.faces.size()), s.faces.data());
    if (normals)
        shell.AssignVertexNormals(s.normals.data());
    if (parameters)
        shell.AssignVertexParameters(s.parameters.data());
    // Other option choices leave the sphere values as they were assigned.
    if (shell.options & (kPolyOptQuantizedPoints | kPolyOptCompressed))
        settle(shell, toolkit);
    shell.Rewind();
}

// Raw points with a face list of its own: a quad with a hole, a triangle
// naming point 300 (16-bit signed entries).
void fill_holes(B& handler, T&) {
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    std::vector<float> points;
    // 301 points on a grid 20 wide: point i lies at (i % 20, i / 20), so point 300 is (0, 15).
    for (int i = 0; i < 301; ++i)
        points.insert(points.end(), {float(i % 20), float(i / 20), 0.0f});
    shell.options = kPolyOptAlways;
    shell.AssignPoints(301, points.data());
    // Each face starts with its count: the quad 0, 10, 210, 200, then a count of -3 for the hole
    // 22, 24, 64, then the triangle 1, 2, 300; 13 entries in all.
    const int32_t faces[] = {4, 0, 10, 210, 200, -3, 22, 24, 64, 3, 1, 2, 300};
    shell.AssignFaceList(13, faces);
}

// Two triangle strips over a 2 x 6 grid of raw points.
void fill_strips(B& handler, T&) {
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    std::vector<float> points;
    std::vector<int32_t> strips;
    // Three rows of six points, with z cycling through 0, 0.25 and 0.5 by (i + j) % 3.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            points.insert(points.end(), {float(i), float(j), 0.25f * float((i + j) % 3)});
    // Each strip is its length 12 followed by points alternating between row j and row j + 1,
    // giving 2 x 13 = 26 entries.
    for (int j = 0; j < 2; ++j) {
        strips.push_back(12);
        for (int i = 0; i < 6; ++i)
            strips.insert(strips.end(), {j * 6 + i, (j + 1) * 6 + i});
    }
    shell.options = kPolyOptAlways | kPolyOptStrips;
    shell.AssignPoints(18, points.data());
    shell.AssignFaceList(int32_t(strips.size()), strips.data());
}

void fill_bounding(B& handler, T&) {
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    // Only a box and a variant are set: minimum (-1, -2, -3) and maximum (4, 5, 6).
    shell.options = kPolyOptAlways | kPolyOptBoundingOnly;
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    std::copy(box, box + 6, shell.box);
    shell.variant = 2;
}

void fill_header_only(B& handler, T&) {
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    // The option word carries the header-only flag, and no geometry is assigned.
    shell.options = kPolyOptAlways | kPolyOptOptionWord;
    shell.options2 = kPolyOpt2HeaderOnly;
    shell.variant = 1;
}

// Face colours keep a shell out of compression.
void fill_face_colors(B& handler, T& toolkit) {
    // fill_sphere has already chosen options, settled and rewound the shell; colours are added
    // afterwards.
    fill_sphere(handler, toolkit, false, false);
    TK_Shell& shell = static_cast<TK_Shell&>(handler);
    std::vector<float> colors;
    // face_count comes from AssignFaceList: 80 for the sphere, with red cycling 0, 0.25, 0.5,
    // 0.75.
    for (int32_t f = 0; f < shell.face_count; ++f)
        colors.insert(colors.end(), {float(f % 4) / 4, 0.5f, 1.0f});
    shell.AssignFaceColors(colors.data());
}

void publisher(T& t) {
    // The same flag value the file_info sample writes, together with 24 normal bits.
    t.write_flags = 0x1A06;
    t.normal_bits = 24;
}

}  // namespace

std::vector<SampleStream> ShellSampleStreams() {
    // Most rows reuse the sphere and differ only in preparation; several start from publisher and
    // then override normal bits or target version.
    return {
        {"shell_raw",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, false, false); }}},
         [](T& t) { t.write_flags = kWriteFlagPointsAsFloats | kWriteFlagPlainFaceLists; }},
        {"shell_quantised",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, false, false); }}},
         [](T& t) { t.write_flags = kWriteFlagPlainFaceLists; }},
        {"shell_sections",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, true, true); }}},
         [](T& t) { t.write_flags = kWriteFlagPointsAsFloats | kWriteFlagPlainFaceLists; }},
        {"shell_holes_and_strips", {{'S', fill_holes}, {'S', fill_strips}}},
        {"shell_bounding_and_header_only", {{'S', fill_bounding}, {'S', fill_header_only}}},
        {"shell_face_colors_uncompressed", {{'S', fill_face_colors}}, publisher},
        {"shell_compressed_publisher", {{'S', [](B& h, T& t) { fill_sphere(h, t, true, true); }}}, publisher},
        {"shell_compressed_points",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, false, false); }}},
         [](T& t) {
             t.write_flags = 0x1A02;
             t.point_bits = 33;
         }},
        {"shell_compressed_strips",
         {{'S', fill_strips}},
         [](T& t) { t.write_flags = kWriteFlagPointsAsFloats | kWriteFlagConnectivityCompression; }},
        {"shell_compressed_906_normal_section",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, true, false); }}},
         [](T& t) {
             publisher(t);
             t.normal_bits = 10;
             t.target_version = 906;
         }},
        {"shell_compressed_v1",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, true, false); }}},
         [](T& t) {
             publisher(t);
             t.target_version = 800;
         }},
        {"shell_compressed_v0",
         {{'S', [](B& h, T& t) { fill_sphere(h, t, false, false); }}},
         [](T& t) {
             t.write_flags = kWriteFlagConnectivityCompression | kWriteFlagPlainFaceLists;
             t.target_version = 600;
         }},
    };
}

void MakeCollectionShell(TK_Shell& shell) {
    shell.options = kPolyOptAlways | kPolyOptOptionWord;
    shell.options2 = kPolyOpt2Collection;
    // After AppendNested the shell owns the polyline, one primitive of two points, (0, 1, 2) and
    // (3, 4, 5); the shell itself gets no points or faces.
    auto polyline = std::make_unique<TK_PolyPolypoint>();
    const float points[6] = {0, 1, 2, 3, 4, 5};
    polyline->SetPoints(2, points);
    polyline->lengths = {2};
    polyline->primitive_count = 1;
    shell.AppendNested(std::move(polyline));
}

}  // namespace y3dtest
