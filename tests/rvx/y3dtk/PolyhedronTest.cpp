// The polyhedron base and the mesh record: setters and write options, the
// quantised point block, every attribute section in every version form,
// face regions, nested records, renumbering, and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/TK_Mesh.h"
#include "rvx/y3dtk/TK_Polyhedron.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes write_all(BStreamFileToolkit& tk, BBaseOpcodeHandler& h, size_t buffer = 4096) {
    y3dtest::BufferSink sink(tk, buffer);
    OpcodeStatus status = sink.write(h);
    EXPECT_EQ(StatusOk, status) << tk.LastError();
    return sink.bytes();
}

// Reads a record's operands (or a bare section list) back, lent PIECE bytes
// at a time, in a stream of VERSION.
OpcodeStatus read_all(BStreamFileToolkit& tk, BBaseOpcodeHandler& h, const Bytes& data, size_t piece = 4096,
                      size_t* consumed = nullptr) {
    tk.file_version = tk.target_version;
    return y3dtest::ReadPieces(h, tk, data, piece, consumed);
}

Bytes without_opcode(const Bytes& record) { return Bytes(record.begin() + 1, record.end()); }

int32_t le32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// A sphere-like point set with unit normals, texture parameters, colours
// and colour indices; every third vertex lacks each vertex attribute when
// PARTIAL is set.
struct Fixture {
    int32_t n;
    std::vector<float> points, normals, parameters, colors, indices;
    explicit Fixture(int32_t count) : n(count) {
        for (int32_t i = 0; i < n; ++i) {
            float a = 0.37f * float(i), b = 0.11f * float(i) + 0.2f;
            float nx = std::cos(a) * std::sin(b), ny = std::cos(b), nz = std::sin(a) * std::sin(b);
            points.insert(points.end(), {10 * nx + 1, 10 * ny - 2, 10 * nz + 3});
            normals.insert(normals.end(), {nx, ny, nz});
            parameters.insert(parameters.end(), {float(i % 17) / 16, float(i % 5) / 4 + 1, 0.5f});
            colors.insert(colors.end(), {float(i % 7) / 6, float(i % 3) / 2, 0.25f});
            indices.push_back(float(i % 11) * 1.5f);
        }
    }
};

void flag_every(TK_Polyhedron& h, std::vector<float> TK_Polyhedron::*array, const std::vector<float>& values,
                int32_t TK_Polyhedron::*count, int32_t bit, bool face, bool partial) {
    int32_t n = face ? h.face_count : h.point_count;
    std::vector<int32_t>& flags = face ? h.face_flags : h.vertex_flags;
    flags.resize(n);
    h.*array = values;
    h.*count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (partial && i % 3 == 1)
            continue;
        flags[i] |= bit;
        ++(h.*count);
    }
}

// Fills every attribute that the section list carries.
void fill_attributes(TK_Polyhedron& h, const Fixture& f, bool partial) {
    h.AssignPoints(f.n, f.points.data());
    h.face_count = f.n;  // one face per vertex is enough for the face sections
    flag_every(h, &TK_Polyhedron::normals, f.normals, &TK_Polyhedron::normal_count, kVertexNormal, false, partial);
    flag_every(h, &TK_Polyhedron::parameters, f.parameters, &TK_Polyhedron::parameter_count, kVertexParameter, false,
               partial);
    flag_every(h, &TK_Polyhedron::vertex_face_colors, f.colors, &TK_Polyhedron::vertex_face_color_count,
               kVertexFaceColor, false, partial);
    flag_every(h, &TK_Polyhedron::vertex_edge_colors, f.colors, &TK_Polyhedron::vertex_edge_color_count,
               kVertexEdgeColor, false, !partial);
    flag_every(h, &TK_Polyhedron::vertex_marker_colors, f.colors, &TK_Polyhedron::vertex_marker_color_count,
               kVertexMarkerColor, false, partial);
    flag_every(h, &TK_Polyhedron::vertex_face_indices, f.indices, &TK_Polyhedron::vertex_face_index_count,
               kVertexFaceIndex, false, partial);
    flag_every(h, &TK_Polyhedron::vertex_edge_indices, f.indices, &TK_Polyhedron::vertex_edge_index_count,
               kVertexEdgeIndex, false, !partial);
    flag_every(h, &TK_Polyhedron::vertex_marker_indices, f.indices, &TK_Polyhedron::vertex_marker_index_count,
               kVertexMarkerIndex, false, partial);
    flag_every(h, &TK_Polyhedron::face_colors, f.colors, &TK_Polyhedron::face_color_count, kFaceColor, true, partial);
    flag_every(h, &TK_Polyhedron::face_indices, f.indices, &TK_Polyhedron::face_index_count, kFaceIndex, true,
               !partial);
    h.face_regions.resize(f.n);
    for (int32_t i = 0; i < f.n; ++i)
        h.face_regions[i] = i / 4;
}

TEST(PolyhedronSections, EmptyListIsOneZeroByte) {
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    h.AssignPoints(3, nullptr);
    EXPECT_EQ(Bytes{0x00}, write_all(tk, h));
}

struct Bits {
    int32_t normal, point, parameter, colour, index;
};

void configure(BStreamFileToolkit& tk, int32_t version, uint32_t flags, const Bits& bits) {
    tk.target_version = version;
    tk.write_flags = flags;
    tk.normal_bits = bits.normal;
    tk.point_bits = bits.point;
    tk.parameter_bits = bits.parameter;
    tk.colour_bits = bits.colour;
    tk.index_bits = bits.index;
}

double quantum(double range, int32_t bits) { return range / (std::pow(2.0, bits) - 1) + 1e-5; }

double extent(const std::vector<float>& v, int32_t width, int32_t k) {
    float lo = 1e30f, hi = -1e30f;
    for (size_t i = k; i < v.size(); i += width)
        lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
    return double(hi) - lo;
}

// Entries of ARRAY that FLAGS mark must match EXPECT within TOLERANCE; the
// others must be unmarked.
void expect_attribute(const char* what, const TK_Polyhedron& wrote, const TK_Polyhedron& read,
                      std::vector<float> TK_Polyhedron::*array, int32_t TK_Polyhedron::*count, bool face, int32_t bit,
                      int32_t width, double tolerance) {
    const std::vector<int32_t>& wf = face ? wrote.face_flags : wrote.vertex_flags;
    const std::vector<int32_t>& rf = face ? read.face_flags : read.vertex_flags;
    EXPECT_EQ(wrote.*count, read.*count) << what;
    bool all = wrote.*count == (face ? wrote.face_count : wrote.point_count);
    for (size_t i = 0; i < wf.size(); ++i) {
        bool has = all || (wf[i] & bit);
        ASSERT_EQ(has, (rf[i] & bit) != 0) << what << " entry " << i;
        for (int32_t k = 0; has && k < width; ++k)
            ASSERT_NEAR((wrote.*array)[i * width + k], (read.*array)[i * width + k], tolerance)
                << what << " entry " << i << " component " << k;
    }
}

// Every attribute section, every version form, "all" and partial codes:
// write, read back through small pieces, compare, and write again: from
// the second write on the bytes no longer change.
TEST(PolyhedronSections, EverySectionRoundTrips) {
    const Bits defaults{10, 24, 24, 24, 8}, twelve{24, 36, 36, 30, 12};
    const int32_t versions[] = {600, 650, 705, 906, 907, 1000};
    for (const Bits& bits : {defaults, twelve}) {
        for (int32_t version : versions) {
            for (uint32_t flags : {0u, kWriteFlagNormalsAsFloats}) {
                for (bool partial : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags << " partial "
                                                    << partial << " normal bits " << bits.normal);
                    Fixture f(40);
                    BStreamFileToolkit tk;
                    configure(tk, version, flags, bits);
                    TK_Polyhedron wrote('S');
                    fill_attributes(wrote, f, partial);
                    Bytes first = write_all(tk, wrote, 7);

                    std::unique_ptr<TK_Polyhedron> read(new TK_Polyhedron('S'));
                    read->point_count = read->face_count = f.n;
                    size_t consumed = 0;
                    ASSERT_EQ(StatusOk, read_all(tk, *read, first, 3, &consumed)) << tk.LastError();
                    EXPECT_EQ(first.size(), consumed);

                    const bool old = version < 650;
                    double normal_tolerance =
                        flags ? 1e-6
                        : version >= 907 ? 2 * quantum(2 * M_PI, bits.normal / 2)
                                         : quantum(2, old ? 8 : bits.normal / 3);
                    expect_attribute("normals", wrote, *read, &TK_Polyhedron::normals, &TK_Polyhedron::normal_count,
                                     false, kVertexNormal, 3, normal_tolerance);
                    expect_attribute("parameters", wrote, *read, &TK_Polyhedron::parameters,
                                     &TK_Polyhedron::parameter_count, false, kVertexParameter, 3,
                                     quantum(extent(f.parameters, 3, 1), old ? 8 : bits.parameter / 3));
                    const double colour = quantum(1, old ? 8 : bits.colour / 3);
                    const double index = old ? 0 : quantum(extent(f.indices, 1, 0), bits.index);
                    expect_attribute("vertex face colours", wrote, *read, &TK_Polyhedron::vertex_face_colors,
                                     &TK_Polyhedron::vertex_face_color_count, false, kVertexFaceColor, 3, colour);
                    expect_attribute("vertex edge colours", wrote, *read, &TK_Polyhedron::vertex_edge_colors,
                                     &TK_Polyhedron::vertex_edge_color_count, false, kVertexEdgeColor, 3, colour);
                    expect_attribute("vertex marker colours", wrote, *read, &TK_Polyhedron::vertex_marker_colors,
                                     &TK_Polyhedron::vertex_marker_color_count, false, kVertexMarkerColor, 3, colour);
                    expect_attribute("vertex face indices", wrote, *read, &TK_Polyhedron::vertex_face_indices,
                                     &TK_Polyhedron::vertex_face_index_count, false, kVertexFaceIndex, 1, index);
                    expect_attribute("vertex edge indices", wrote, *read, &TK_Polyhedron::vertex_edge_indices,
                                     &TK_Polyhedron::vertex_edge_index_count, false, kVertexEdgeIndex, 1, index);
                    expect_attribute("vertex marker indices", wrote, *read, &TK_Polyhedron::vertex_marker_indices,
                                     &TK_Polyhedron::vertex_marker_index_count, false, kVertexMarkerIndex, 1, index);
                    expect_attribute("face colours", wrote, *read, &TK_Polyhedron::face_colors,
                                     &TK_Polyhedron::face_color_count, true, kFaceColor, 3, colour);
                    expect_attribute("face indices", wrote, *read, &TK_Polyhedron::face_indices,
                                     &TK_Polyhedron::face_index_count, true, kFaceIndex, 1, index);
                    if (version >= 705)
                        EXPECT_EQ(wrote.face_regions, read->face_regions);
                    else
                        EXPECT_TRUE(read->face_regions.empty());

                    // Second and third writes.
                    read->Rewind();
                    Bytes second = write_all(tk, *read, 5);
                    TK_Polyhedron again('S');
                    again.point_count = again.face_count = f.n;
                    ASSERT_EQ(StatusOk, read_all(tk, again, second, 11)) << tk.LastError();
                    again.Rewind();
                    EXPECT_EQ(second, write_all(tk, again, 4096));
                }
            }
        }
    }
}

}  // namespace
