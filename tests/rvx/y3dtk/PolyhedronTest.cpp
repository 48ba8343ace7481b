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

// Bytes, Le32, LeFloat, Join, ReadLe32 and the buffer helpers.
using namespace y3dtest;

// The status is checked with EXPECT, so a failed write still returns the bytes produced before the
// failure.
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
    // Reading under the writer's target version makes the version-dependent section forms match.
    tk.file_version = tk.target_version;
    return y3dtest::ReadPieces(h, tk, data, piece, consumed);
}

// Handlers read operands only, so the leading opcode byte is dropped.
Bytes without_opcode(const Bytes& record) { return Bytes(record.begin() + 1, record.end()); }


// A sphere-like point set with unit normals, texture parameters, colours
// and colour indices; every third vertex lacks each vertex attribute when
// PARTIAL is set.
struct Fixture {
    // Number of vertices, which is also used as the face count by fill_attributes.
    int32_t n;
    std::vector<float> points, normals, parameters, colors, indices;
    explicit Fixture(int32_t count) : n(count) {
        for (int32_t i = 0; i < n; ++i) {
            // a turns the azimuth by 0.37 per vertex and b lifts the elevation by 0.11, so
            // successive points differ on every axis.
            float a = 0.37f * float(i), b = 0.11f * float(i) + 0.2f;
            // (cos a sin b, cos b, sin a sin b) has length 1 for any a and b, so every normal is
            // unit length.
            float nx = std::cos(a) * std::sin(b), ny = std::cos(b), nz = std::sin(a) * std::sin(b);
            // Points lie on a sphere of radius 10 around (1, -2, 3).
            points.insert(points.end(), {10 * nx + 1, 10 * ny - 2, 10 * nz + 3});
            normals.insert(normals.end(), {nx, ny, nz});
            // u runs 0 to 1 in sixteenths, v runs 1 to 2 in quarters, and w stays at 0.5. Both u
            // and v therefore span a range of exactly 1.
            parameters.insert(parameters.end(), {float(i % 17) / 16, float(i % 5) / 4 + 1, 0.5f});
            // Colour components stay in [0, 1].
            colors.insert(colors.end(), {float(i % 7) / 6, float(i % 3) / 2, 0.25f});
            // Indices run from 0 to 15 in steps of 1.5, a range of 15.
            indices.push_back(float(i % 11) * 1.5f);
        }
    }
};

// Sets ARRAY and gives each vertex or face the attribute's BIT, recounting COUNT from zero. With
// PARTIAL, entries where i % 3 == 1 are skipped. For 40 entries that drops 1, 4, …, 37, which is
// 13 entries, leaving a count of 27.
void flag_every(TK_Polyhedron& h, std::vector<float> TK_Polyhedron::*array, const std::vector<float>& values,
                int32_t TK_Polyhedron::*count, int32_t bit, bool face, bool partial) {
    int32_t n = face ? h.face_count : h.point_count;
    std::vector<int32_t>& flags = face ? h.face_flags : h.vertex_flags;
    // resize keeps flags already set, so bits from earlier attributes build up in the same flag
    // words.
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
    // Edge colours and indices take the opposite of PARTIAL, so each run writes both an "all"
    // section and a partial one.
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
    // Regions come in runs of four faces (0, 0, 0, 0, 1, …), one form the region writer can
    // compress.
    h.face_regions.resize(f.n);
    for (int32_t i = 0; i < f.n; ++i)
        h.face_regions[i] = i / 4;
}

TEST(PolyhedronSections, EmptyListIsOneZeroByte) {
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    // Points with no attributes, faces or regions leave an empty section list.
    h.AssignPoints(3, nullptr);
    EXPECT_EQ(Bytes{0x00}, write_all(tk, h));
}

// The toolkit's bit settings for normals, points, parameters, colours and indices, where the first
// four cover three components together.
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

// One quantisation step: RANGE spread over 2^BITS - 1 intervals, plus 1e-5 for float rounding. A
// range of 1 at 8 bits gives about 0.0039.
double quantum(double range, int32_t bits) { return range / (std::pow(2.0, bits) - 1) + 1e-5; }

// Spread (max - min) of component K in an array of WIDTH floats per entry.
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
    // When the count covers every entry, each read entry must carry the bit, whatever the written
    // flags hold.
    bool all = wrote.*count == (face ? wrote.face_count : wrote.point_count);
    for (size_t i = 0; i < wf.size(); ++i) {
        bool has = all || (wf[i] & bit);
        // ASSERT stops at the first mismatch, so one bad section does not flood the output.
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
    // defaults gives normal bits 10, point 24, parameter 24, colour 24 and index 8, and twelve
    // raises each. The thirds of the three-component values (8 or 12 bits) set the tolerances
    // below.
    const Bits defaults{10, 24, 24, 24, 8}, twelve{24, 36, 36, 30, 12};
    // These versions straddle the thresholds the tolerances and checks below depend on: 650, 705
    // and 907.
    const int32_t versions[] = {600, 650, 705, 906, 907, 1000};
    for (const Bits& bits : {defaults, twelve}) {
        for (int32_t version : versions) {
            // Float normals bypass quantisation entirely.
            for (uint32_t flags : {0u, kWriteFlagNormalsAsFloats}) {
                for (bool partial : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags << " partial "
                                                    << partial << " normal bits " << bits.normal);
                    Fixture f(40);
                    BStreamFileToolkit tk;
                    configure(tk, version, flags, bits);
                    TK_Polyhedron wrote('S');
                    fill_attributes(wrote, f, partial);
                    // A 7-byte buffer makes the writer stop between and inside sections.
                    Bytes first = write_all(tk, wrote, 7);

                    std::unique_ptr<TK_Polyhedron> read(new TK_Polyhedron('S'));
                    // The section list carries no point or face count, so the reader needs both
                    // beforehand to check indices and counts.
                    read->point_count = read->face_count = f.n;
                    size_t consumed = 0;
                    ASSERT_EQ(StatusOk, read_all(tk, *read, first, 3, &consumed)) << tk.LastError();
                    // The reader must stop exactly at the list's terminating byte.
                    EXPECT_EQ(first.size(), consumed);

                    const bool old = version < 650;
                    // Float normals must be nearly exact. From 907 normals are two polar angles of
                    // bits / 2 each over 2π, doubled: 5 bits gives 2π / 31, about 0.2, so 0.41.
                    // Before 907 each Cartesian component uses bits / 3 over [-1, 1]: 10 / 3 = 3
                    // bits gives 2 / 7, about 0.29. Before 650 the width is 8 bits.
                    double normal_tolerance =
                        flags ? 1e-6
                        : version >= 907 ? 2 * quantum(2 * M_PI, bits.normal / 2)
                                         : quantum(2, old ? 8 : bits.normal / 3);
                    expect_attribute("normals", wrote, *read, &TK_Polyhedron::normals, &TK_Polyhedron::normal_count,
                                     false, kVertexNormal, 3, normal_tolerance);
                    expect_attribute("parameters", wrote, *read, &TK_Polyhedron::parameters,
                                     &TK_Polyhedron::parameter_count, false, kVertexParameter, 3,
                                     quantum(extent(f.parameters, 3, 1), old ? 8 : bits.parameter / 3));
                    // Colours span [0, 1] at a third of the colour bits, or 8 bits before 650.
                    const double colour = quantum(1, old ? 8 : bits.colour / 3);
                    // Before 650 indices must come back exactly. After that the step is 15 / 255,
                    // about 0.059, at 8 bits.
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
                    // Face regions are written only from version 705.
                    if (version >= 705) {
                        EXPECT_EQ(wrote.face_regions, read->face_regions);
                    } else {
                        EXPECT_TRUE(read->face_regions.empty());
                    }

                    // Second and third writes.
                    read->Rewind();
                    // The read record is written again through a 5-byte buffer, this time with
                    // values that already lie on the quantisation grid.
                    Bytes second = write_all(tk, *read, 5);
                    TK_Polyhedron again('S');
                    again.point_count = again.face_count = f.n;
                    // Eleven-byte pieces give a third pattern of resumption points.
                    ASSERT_EQ(StatusOk, read_all(tk, again, second, 11)) << tk.LastError();
                    again.Rewind();
                    // Values already on the grid must requantise to themselves, so the third write
                    // repeats the second byte for byte.
                    EXPECT_EQ(second, write_all(tk, again, 4096));
                }
            }
        }
    }
}


// Normals of all but one vertex go out as a partial section whose count and
// indices take the width that the point count asks for.
TEST(PolyhedronSections, PartialNormalsUseTheIndexWidthOfThePointCount) {
    // code is the expected section code, and width is the byte width of the count and of each
    // index. It is 1 byte up to 255 points, 2 for 300 and 4 for 70000.
    struct Case {
        int32_t points;
        uint32_t flags;
        int32_t version;
        uint8_t code;
        int32_t width;
    } cases[] = {
        {300, 0, 1000, 2, 2},
        {300, kWriteFlagNormalsAsFloats, 1000, 20, 2},
        {300, kWriteFlagNormalsAsFloats, 906, 18, 2},
        {255, 0, 1000, 2, 1},
        {255, kWriteFlagNormalsAsFloats, 1000, 20, 1},
        {70000, kWriteFlagNormalsAsFloats, 1000, 20, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, code " << int(c.code));
        BStreamFileToolkit tk;
        tk.target_version = c.version;
        tk.write_flags = c.flags;
        TK_Polyhedron h('S');
        h.AssignPoints(c.points, nullptr);
        std::vector<float> normals(size_t(c.points) * 3, 0.0f);
        for (int32_t i = 1; i < c.points; ++i)
            normals[i * 3 + 1] = 1.0f;  // vertex 0 keeps (0, 0, 0): no normal
        // A zero normal counts as no normal, so 299 of 300 vertices are counted.
        ASSERT_EQ(0, h.AssignVertexNormals(normals.data()));
        EXPECT_EQ(c.points - 1, h.normal_count);
        EXPECT_EQ(0, h.vertex_flags[0] & kVertexNormal);
        Bytes b = write_all(tk, h);
        ASSERT_EQ(c.code, b[0]);
        // Code 2 is followed by a scheme byte and a sample-bits byte before the count. The float
        // forms go straight to the count.
        size_t at = c.code == 2 ? 3 : 1;  // after scheme and sample bits
        // Little-endian value of WIDTH bytes at offset I.
        auto value = [&](size_t i) {
            int32_t v = 0;
            for (int32_t k = 0; k < c.width; ++k)
                v |= int32_t(b[i + k]) << (8 * k);
            return v;
        };
        EXPECT_EQ(c.points - 1, value(at));
        // Vertex 0 has no normal, so the j-th listed index is j + 1. Every 97th entry is sampled
        // to keep the check short.
        for (int32_t j = 0; j < c.points - 1; j += 97)
            EXPECT_EQ(j + 1, value(at + c.width * (j + 1)));
    }
}

TEST(PolyhedronSections, PolarAnglesOfTheAxes) {
    const float normals[] = {0, 1, 0, 1, 0, 0, 0, 0, 1, 0.000001f, -1, -0.000001f};
    float polar[8];
    normals_to_polar(normals, 4, polar);
    const float half_pi = float(M_PI / 2);
    // The first angle is the turn about y from x toward z, and the second is the angle from +y. So
    // (1, 0, 0) gives (0, π/2) and (0, 0, 1) gives (π/2, π/2). The fourth normal, a millionth off
    // -y, must give exactly (0, π).
    const float expected[] = {0, 0, 0, half_pi, half_pi, half_pi, 0, float(M_PI)};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(expected[k], polar[k]) << k;
    float back[12];
    polar_to_normals(polar, 4, back);
    // Only the first three normals are compared on the way back.
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(normals[k], back[k], 1e-7) << k;
}

// Cartesian normals up to version 906, polar ones from 907: the scheme and
// the sample bits that the toolkit's normal bits give.
TEST(PolyhedronSections, NormalFormByTargetVersion) {
    // bits is the expected sample width: a third of normal_bits for Cartesian scheme 1 (30 gives
    // 10) and a half for polar scheme 7 (24 gives 12). length is the data length, with -1 when no
    // length field is written.
    struct Case {
        int32_t version;
        int32_t normal_bits;
        uint8_t scheme, bits;
        int32_t length;
    } cases[] = {
        {906, 24, 1, 8, 6},    // two normals, one byte per component
        {906, 30, 1, 10, 8},   // 60 bits
        {907, 24, 7, 12, 8},   // 48 bits
        {907, 10, 7, 5, 4},
        {600, 30, 1, 8, -1},   // no length before 650: 3 bytes per normal
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        tk.target_version = c.version;
        tk.normal_bits = c.normal_bits;
        TK_Polyhedron h('S');
        const float normals[] = {0, 1, 0, 0.6f, 0, 0.8f};
        h.AssignPoints(2, nullptr);
        h.AssignVertexNormals(normals);
        Bytes b = write_all(tk, h);
        // Code 1 is the section in which every vertex has a normal.
        EXPECT_EQ(1, b[0]) << c.version;
        EXPECT_EQ(c.scheme, b[1]) << c.version;
        EXPECT_EQ(c.bits, b[2]) << c.version;
        if (c.length >= 0) {
            EXPECT_EQ(c.length, ReadLe32(b, 3)) << c.version;
            // Code, scheme and bits, then the 4-byte length, the data and the list's terminating
            // zero.
            EXPECT_EQ(size_t(3 + 4 + c.length + 1), b.size()) << c.version;
        } else {
            // Before 650 there is no length field, and two normals at one byte per component take
            // 6 bytes.
            EXPECT_EQ(size_t(3 + 6 + 1), b.size());
        }
    }
}

// A colour-index section's box: minimum and maximum, then four zeros.
TEST(PolyhedronSections, ColourIndexBoxHoldsMinimumAndMaximum) {
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    h.AssignPoints(3, nullptr);
    h.vertex_edge_indices = {4.5f, -2.0f, 7.25f};
    h.vertex_edge_index_count = 3;
    h.vertex_flags = {kVertexEdgeIndex, kVertexEdgeIndex, kVertexEdgeIndex};
    Bytes b = write_all(tk, h);
    // 13 is the code of the vertex edge-index section.
    ASSERT_EQ(13, b[0]);
    EXPECT_EQ(1, b[1]);
    // The 24-byte box holds the minimum -2 and maximum 7.25 of the indices, followed by 16 zero
    // bytes.
    EXPECT_EQ(Join({LeFloat(-2.0f), LeFloat(7.25f), Bytes(16, 0)}), Bytes(b.begin() + 2, b.begin() + 26));
    EXPECT_EQ(8, b[26]) << "the toolkit's index bits";
    // Three 8-bit samples are 24 bits, stored in one 4-byte word.
    EXPECT_EQ(4, ReadLe32(b, 27)) << "three 8-bit samples in one word";
}

// The point block of a polyhedron with no points, and of the publisher's
// settings: 8 bits per coordinate, one byte each.
TEST(PolyhedronPoints, BlockLayouts) {
    BStreamFileToolkit tk;
    TK_Polyhedron empty('S');
    // With no points the block is just the scheme byte and a zero count.
    empty.scheme = 1;
    y3dtest::BufferSink sink(tk, 4096);
    ASSERT_EQ(StatusOk, sink.drive([&] { return empty.write_trivial_points(tk); }));
    EXPECT_EQ((Bytes{0x01, 0, 0, 0, 0}), sink.bytes());

    TK_Polyhedron h('S');
    const float points[] = {0, 0, 0, 2, 4, 8, 1, 1, 1};
    h.AssignPoints(3, points);
    h.scheme = 1;
    // 24 point bits means 8 bits per coordinate.
    tk.point_bits = 24;
    y3dtest::BufferSink sink2(tk, 4096);
    ASSERT_EQ(StatusOk, sink2.drive([&] { return h.write_trivial_points(tk); }));
    Bytes b = sink2.bytes();
    // Scheme, count, a 24-byte box, sample bits, data length and 9 one-byte samples.
    ASSERT_EQ(size_t(1 + 4 + 24 + 1 + 4 + 9), b.size());
    EXPECT_EQ(3, ReadLe32(b, 1));
    EXPECT_EQ(8, b[29]);
    EXPECT_EQ(9, ReadLe32(b, 30));
    // With the box (0, 0, 0) to (2, 4, 8), point (1, 1, 1) maps to 255 x 1/2, 1/4 and 1/8. That
    // gives 127.5, 63.75 and 31.875, which round to 128, 64 and 32.
    EXPECT_EQ((Bytes{0, 0, 0, 255, 255, 255, 128, 64, 32}), Bytes(b.begin() + 34, b.end()));
    EXPECT_EQ(8.0f, h.box[5]) << "the box used is kept";
}


// Face regions: the kind and width the writer picks, the block it writes,
// and the regions read back.
TEST(PolyhedronRegions, KindsAndWidths) {
    // block runs from the scheme byte up to, but not including, the terminating zero. For example,
    // {0, 0, 1, 1, 1, 2} gives 0x09, 3 runs, and run lengths 2, 3 and 1. The case {5, 5, 6} adds
    // the start value 5 before its lengths 2 and 1.
    struct Case {
        const char* name;
        std::vector<int32_t> regions;
        Bytes block;  // after the code byte 51; empty: only the scheme is checked
        uint8_t scheme;
    } cases[] = {
        {"steps of one from zero", {0, 0, 1, 1, 1, 2}, {0x09, 3, 2, 3, 1}, 0x09},
        {"steps of one from five", {5, 5, 6}, {0x0A, 2, 5, 2, 1}, 0x0A},
        {"few long runs", {7, 7, 7, 7, 3, 3, 3, 3}, {0x0B, 2, 4, 7, 4, 3}, 0x0B},
        {"alternating", {0, 1, 0, 1}, {0x08, 0, 1, 0, 1}, 0x08},
        {"two-byte region", {30000, 30000, 1, 1, 1, 1, 1}, {0x13, 2, 0, 2, 0, 0x30, 0x75, 5, 0, 1, 0}, 0x13},
        {"four-byte region", {40000, 40000, 1, 1, 1, 1, 1}, {}, 0x03},
        {"negative regions", {-5, -9, -5, -9, 100}, {0x08, 0xFB, 0xF7, 0xFB, 0xF7, 100}, 0x08},
        {"two-byte kind 0", {0, 300, 0, 300}, {}, 0x10},
        {"kind 1 with 200 runs", {}, {}, 0x11},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 200-run case builds its 400 regions here, since they are too long to list.
        if (std::string(c.name) == "kind 1 with 200 runs")
            for (int32_t r = 0; r < 200; ++r)
                c.regions.insert(c.regions.end(), {r, r});
        BStreamFileToolkit tk;
        TK_Polyhedron h('S');
        // Region runs are checked against the face count, so it must match.
        h.face_count = static_cast<int32_t>(c.regions.size());
        h.face_regions = c.regions;
        Bytes b = write_all(tk, h);
        ASSERT_EQ(51, b[0]);
        EXPECT_EQ(c.scheme, b[1]);
        if (!c.block.empty()) {
            EXPECT_EQ(c.block, Bytes(b.begin() + 1, b.end() - 1));
        }
        // The section list always ends with a zero byte.
        EXPECT_EQ(0, b.back());

        TK_Polyhedron r('S');
        r.face_count = h.face_count;
        // One-byte pieces make region decoding resume between single bytes.
        ASSERT_EQ(StatusOk, read_all(tk, r, b, 1)) << tk.LastError();
        EXPECT_EQ(c.regions, r.face_regions);
    }
}

// Every quantised block written tells the toolkit its sample bits and box.
TEST(PolyhedronPoints, QuantisationIsReportedToTheToolkit) {
    // Records each quantisation report as bits, dimensions, then the box minima and maxima.
    struct Tracking : BStreamFileToolkit {
        std::vector<std::vector<float>> reports;
        void ReportQuantizationError(int32_t bits, const float* box, int32_t dims) override {
            std::vector<float> r{float(bits), float(dims)};
            r.insert(r.end(), box, box + 2 * dims);
            reports.push_back(r);
        }
    } tk;
    tk.normal_bits = 24;
    TK_Mesh m;
    m.rows = 1;
    m.columns = 2;
    const float points[] = {0, 0, 0, 2, 4, 8}, normals[] = {0, 1, 0, 1, 0, 0};
    m.AssignPoints(2, points);
    m.AssignVertexNormals(normals);
    // Quantised points plus sections gives two quantised blocks, points and normals, so two
    // reports.
    m.options = kPolyOptQuantizedPoints | kPolyOptSections;
    write_all(tk, m);
    const float pi = float(M_PI);
    ASSERT_EQ(2u, tk.reports.size());
    // Points at 8 bits over 3 dimensions, with the box (0, 0, 0) to (2, 4, 8).
    EXPECT_EQ((std::vector<float>{8, 3, 0, 0, 0, 2, 4, 8}), tk.reports[0]);
    // Normals go out as polar angles at 24 / 2 = 12 bits over 2 dimensions. The azimuth spans [-π,
    // π] and the polar angle [0, π].
    EXPECT_EQ((std::vector<float>{12, 2, -pi, 0, pi, pi}), tk.reports[1]);
}

// Option byte and word from the toolkit's write flags.
TEST(PolyhedronOptions, ChosenFromWriteFlags) {
    struct Case {
        uint32_t flags;
        bool bounds, flag, allow;
        uint8_t options;
        uint16_t word;
    } cases[] = {
        {0x1A06, false, false, true, 0x42, 0},  // the publisher's flags
        {0x0000, false, false, false, 0x07, 0},
        {0x0004, false, false, false, 0x06, 0},
        {0x0010, false, true, true, 0x27, 0},
        {0x0010, false, true, false, 0x07, 0},
        {0x0010, false, false, true, 0x07, 0},
        {0x4000, true, false, false, 0x87, 0x0008},
        {0x4000, false, false, false, 0x07, 0},
        {0x5804, true, false, false, 0xC2, 0x0008},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        tk.write_flags = c.flags;
        if (c.bounds) {
            const float bounds[6] = {0, 0, 0, 1, 1, 1};
            tk.SetGlobalBounds(bounds);
        }
        TK_Polyhedron h('S');
        // In these cases, write flag 0x4000 gives option bit 0x80 and word 0x0008 only when global
        // bounds are set. Write flag 0x0010 gives bit 0x20 only when both flag and allow are true.
        h.ChooseWriteSuboptions(tk, c.flag, c.allow);
        EXPECT_EQ(c.options, h.options) << std::hex << c.flags;
        EXPECT_EQ(c.word, h.options2) << std::hex << c.flags;
    }
}

TEST(PolyhedronSetters, AllocateFlagAndCount) {
    TK_Polyhedron h('S');
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_EQ(0, h.AssignPoints(3, points));
    EXPECT_EQ(3, h.point_count);
    // A negative point count is refused with a return of 1.
    EXPECT_EQ(1, h.AssignPoints(-1, nullptr));

    // A null source only allocates, with 3 floats per point, and marks no vertex.
    ASSERT_EQ(0, h.AssignVertexNormals(nullptr));
    EXPECT_EQ(9u, h.normals.size()) << "a null source only allocates";
    EXPECT_TRUE(h.vertex_flags.empty());
    EXPECT_EQ(0, h.normal_count);

    ASSERT_EQ(0, h.AssignVertexParameters(points));
    EXPECT_EQ(3, h.parameter_count);
    // Every vertex gets parameter flag value 2, and the count covers all three.
    EXPECT_EQ((std::vector<int32_t>{2, 2, 2}), h.vertex_flags);
    EXPECT_EQ(points[4], h.parameters[4]);

    // Face attributes are sized by face_count, so it is set first.
    h.face_count = 2;
    const float colours[] = {1, 0, 0, 0, 1, 0};
    ASSERT_EQ(0, h.AssignFaceColors(colours));
    EXPECT_EQ(2, h.face_color_count);
    EXPECT_EQ((std::vector<int32_t>{1, 1}), h.face_flags);
    EXPECT_EQ(1.0f, h.face_colors[4]);
}

// Renumbering: MAP[i] is the old index of new entry i.
TEST(PolyhedronMangle, PointsAttributesAndFaces) {
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    const float points[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const float normals[] = {0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    h.AssignPoints(4, points);
    h.AssignVertexNormals(normals);  // vertex 1 has none
    h.vertex_face_indices = {10, 11, 12, 13};
    h.vertex_face_index_count = 4;
    for (int32_t& f : h.vertex_flags)
        f |= kVertexFaceIndex;
    // New entry i takes old entry map[i]: new entries 0, 1 and 2 are old 3, 1 and 0, and old entry
    // 2 is dropped.
    const int32_t map[] = {3, 1, 0};
    ASSERT_EQ(StatusOk, h.mangle_points(tk, 3, map));
    EXPECT_EQ((std::vector<float>{3, 3, 3, 1, 1, 1, 0, 0, 0}), h.points);
    // Reset to the old count before attributes are renumbered. The call then leaves the new count,
    // 3.
    h.point_count = 4;
    ASSERT_EQ(StatusOk, h.mangle_point_attributes(tk, 3, map));
    EXPECT_EQ(3, h.point_count);
    // Old vertex 3's normal (1, 0, 0), old vertex 1's empty normal, then old vertex 0's (0, 0, 1).
    EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 1}), h.normals);
    EXPECT_EQ((std::vector<float>{13, 11, 10}), h.vertex_face_indices);
    // Old vertex 1 had no normal, so only 2 of the 3 survivors count.
    EXPECT_EQ(2, h.normal_count) << "counts follow the reordered flags";
    EXPECT_EQ(3, h.vertex_face_index_count);
    // New vertex 1, formerly vertex 1, keeps its face-index flag but not the normal flag.
    EXPECT_EQ(kVertexFaceIndex, h.vertex_flags[1]);

    h.face_count = 3;
    h.face_colors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    h.face_flags = {kFaceColor, 0, kFaceColor | kFaceIndex};
    h.face_indices = {5, 6, 7};
    h.face_regions = {0, 1, 2};
    // New face 0 is old face 2 and new face 1 is old face 0. Old face 1 is dropped.
    const int32_t faces[] = {2, 0};
    ASSERT_EQ(StatusOk, h.mangle_faces(tk, 2, faces));
    EXPECT_EQ(2, h.face_count);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 1, 0, 0}), h.face_colors);
    EXPECT_EQ((std::vector<int32_t>{2, 0}), h.face_regions);
    EXPECT_EQ(2, h.face_color_count);
    // Only old face 2 had an index.
    EXPECT_EQ(1, h.face_index_count);

    // Index 5 lies past the 2 faces left, so the renumbering must fail.
    const int32_t outside[] = {0, 5};
    EXPECT_EQ(StatusFailed, h.mangle_faces(tk, 2, outside));
    EXPECT_EQ(2, h.face_count) << "a failure keeps the old arrays";
}




// Section lists that a reader must refuse, each with the message it gives.
TEST(PolyhedronSections, BadInputIsRefused) {
    // Twenty-four zero bytes stand for a six-float box. For example, {2, 1, 8, 1, 4} is a partial
    // normal section with scheme 1 and 8 bits listing 1 vertex, index 4. That index lies past
    // vertices 0 to 3 and is refused. In the 300-point case the two-byte index 0x012C is 300.
    const Bytes zero_box(24, 0);
    struct Case {
        const char* name;
        int32_t version, points;
        Bytes data;
        const char* message;
    } cases[] = {
        {"normal index past the points", 1000, 4, {2, 1, 8, 1, 4}, "invalid vertex normal index (2)"},
        {"float normal index past the points", 1000, 4, {18, 1, 4}, "invalid vertex normal index"},
        {"parameter index past the points", 1000, 4, Join({{4, 1}, zero_box, {8, 1, 7}}),
         "invalid vertex parameter index"},
        {"old parameter index past the points", 600, 4, Join({{4, 1, 8}, zero_box, {1, 4}}),
         "invalid vertex parameter index (2)"},
        {"colour index past the points", 1000, 4, {6, 1, 8, 1, 9}, "invalid vertex index during set color"},
        {"old colour index past the points", 600, 4, {8, 1, 200}, "invalid vertex index during set color(2)"},
        {"colour-map index past the points", 1000, 4, Join({{12, 1}, zero_box, {8, 1, 4}}),
         "invalid vertex index during set color by index"},
        {"old colour-map index past the points", 600, 4, {16, 1, 5},
         "invalid vertex index during set color by index (2)"},
        {"two-byte index past the points", 1000, 300, {2, 1, 8, 1, 0, 0x2C, 0x01}, "invalid vertex normal index (2)"},
        {"list longer than the points", 1000, 4, {2, 1, 8, 5}, "invalid attribute count in TK_Polyhedron::Read"},
        {"region width bits both set", 1000, 4, {51, 0x18}, "unknown region compression"},
        {"region kind 5", 1000, 4, {51, 0x0D}, "unknown region compression"},
        {"region runs past the faces", 1000, 4, {51, 0x09, 5}, "bad region run count"},
        {"negative region run", 1000, 4, {51, 0x09, 2, 0xFF, 1}, "bad region run length"},
        {"unknown section code", 1000, 4, {21}, "unrecognized case in TK_Polyhedron::Read"},
        {"packed data shorter than its count", 1000, 10, Join({{1, 1, 12}, Le32(8), Bytes(8, 0)}),
         "packed data shorter than its sample count"},
        {"packed sample bits zero", 1000, 1, Join({{1, 1, 0}, Le32(4), Bytes(4, 0)}), "bad quantized sample layout"},
        {"negative data length", 1000, 4, Join({{1, 1, 12}, Le32(-4)}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        tk.target_version = c.version;
        TK_Polyhedron h('S');
        // Indices and counts are checked against these totals.
        h.point_count = h.face_count = c.points;
        Bytes data = c.data;
        // The terminating zero ensures any failure comes from the bad section, not from an unended
        // list.
        data.push_back(0);
        EXPECT_EQ(StatusFailed, read_all(tk, h, data, 2));
        // Cases with a null message check only the status.
        if (c.message) {
            EXPECT_EQ(c.message, tk.LastError());
        }
    }

    // A huge data length in a short stream waits for bytes that never come
    // and allocates nothing for them.
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    h.point_count = 4;
    // A data length near 2^31 followed by just 100 bytes.
    Bytes huge = Join({{1, 1, 12}, Le32(0x7FFFFFF0), Bytes(100, 0)});
    // The reader waits for more bytes instead of failing.
    EXPECT_EQ(StatusNeedBuffer, read_all(tk, h, huge, 13));
    // Its work buffer stays small, so memory grows with the bytes received, not with the length
    // claimed.
    EXPECT_LE(h.work.size(), 16384);
}

// Mesh operands: option byte, rows and columns.
Bytes mesh_head(uint8_t options, int32_t rows, int32_t columns) {
    return Join({{options}, Le32(rows), Le32(columns)});
}

TEST(MeshRecord, GridCounts) {
    BStreamFileToolkit tk;
    TK_Mesh m;
    m.rows = 3;
    m.columns = 4;
    std::vector<float> points(36);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = float(i);
    m.AssignPoints(12, points.data());
    Bytes b = write_all(tk, m);
    // Opcode 'M', option byte 0, 3 rows and 4 columns.
    EXPECT_EQ(Join({{'M'}, mesh_head(0, 3, 4)}), Bytes(b.begin(), b.begin() + 10));
    // Raw points cost 12 floats x 3 x 4 bytes after the 10-byte head.
    EXPECT_EQ(size_t(10 + 36 * 4), b.size());
    TK_Mesh r;
    ASSERT_EQ(StatusOk, read_all(tk, r, without_opcode(b))) << tk.LastError();
    EXPECT_EQ(12, r.point_count);
    // A grid has 2 x (rows - 1) x (columns - 1) triangles: 2 x 2 x 3 = 12 here.
    EXPECT_EQ(12, r.face_count);
    EXPECT_EQ(points, r.points);
}

// Sizes a mesh reader accepts or refuses before it reads any point.
TEST(MeshRecord, PointCountLimits) {
    // 4096 x 4096 = 2^24 points passes the size check and then waits for point data, while one
    // more point is refused. A single row yields 2 x 0 x 8 = 0 faces.
    struct Case {
        const char* name;
        int32_t rows, columns;
        OpcodeStatus status;
        const char* message;
    } cases[] = {
        {"2^24 points", 4096, 4096, StatusNeedBuffer, nullptr},
        {"2^24 + 1 points", 16777217, 1, StatusFailed, "bad Mesh Point count"},
        {"product past 32 bits", 65536, 65537, StatusFailed, "bad Mesh Point count"},
        {"negative rows", -1, 5, StatusFailed, "bad Mesh rows or columns"},
        {"negative columns", 2, -3, StatusFailed, "bad Mesh rows or columns"},
        {"one row has no faces", 1, 9, StatusOk, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        TK_Mesh r;
        Bytes data = mesh_head(0, c.rows, c.columns);
        if (c.status == StatusOk)
            data.resize(data.size() + size_t(c.rows) * c.columns * 12);
        EXPECT_EQ(c.status, read_all(tk, r, data, 5));
        if (c.message) {
            EXPECT_EQ(c.message, tk.LastError());
        }
        if (c.status == StatusOk) {
            EXPECT_EQ(0, r.face_count);
        }
    }

    // A quantised point block whose count is not the grid's, read in pieces
    // so that the block resumes.
    BStreamFileToolkit tk;
    TK_Mesh r;
    // A 2 x 2 grid wants 4 points, but the quantised block claims 1.
    Bytes block = Join({mesh_head(kPolyOptQuantizedPoints, 2, 2), {1}, Le32(1), Bytes(24, 0), {8}, Le32(3), {1, 2, 3}});
    // The mismatch must still be caught after the block has resumed across 1-byte pieces.
    EXPECT_EQ(StatusFailed, read_all(tk, r, block, 1));
    EXPECT_EQ("bad Mesh Point count", tk.LastError());
}

// A point block under global quantisation carries no box: a reader without
// the global bounds cannot decode it.
TEST(MeshRecord, GlobalQuantisationNeedsBoundsToRead) {
    // Option word 0x0008 asks for global quantisation. The block is scheme 1, count 1, no box, 8
    // bits, 3 bytes of data: samples 0, 128 and 255.
    Bytes data = Join({{kPolyOptQuantizedPoints | kPolyOptOptionWord, 0x08, 0x00}, Le32(1), Le32(1), {1}, Le32(1),
                       {8}, Le32(3), {0, 128, 255}});
    BStreamFileToolkit bare;
    TK_Mesh r;
    EXPECT_EQ(StatusFailed, read_all(bare, r, data, 2));
    EXPECT_EQ("internal error: global quantization requested but no bounding is available", bare.LastError());

    BStreamFileToolkit bounded;
    const float bounds[6] = {-1, -1, -1, 1, 1, 1};
    bounded.SetGlobalBounds(bounds);
    TK_Mesh g;
    ASSERT_EQ(StatusOk, read_all(bounded, g, data, 2)) << bounded.LastError();
    // Over [-1, 1], 0 and 255 map to the ends and 128 maps to -1 + 2 x 128 / 255, about 0.0039.
    EXPECT_EQ((std::vector<float>{-1, -1 + 2 * 128 * (1.0f * 0.003921569f), 1}), g.points);
}

// Meshes in their forms: written, read back piece by piece, written again
// to the same bytes.
TEST(MeshRecord, RoundTrips) {
    // written_options is the option byte expected in the written record. The global bit 0x80 is
    // kept only from version 806 and only with bounds set.
    struct Case {
        const char* name;
        uint8_t options;
        uint16_t options2;
        int32_t version;
        bool bounds;
        uint8_t written_options;
    } cases[] = {
        {"raw points", 0x00, 0, 1000, false, 0x00},
        {"quantised points", 0x01, 0, 1000, false, 0x01},
        {"quantised points and sections", 0x09, 0, 1000, false, 0x09},
        {"old quantised points and sections", 0x09, 0, 600, false, 0x09},
        {"global quantisation", 0x89, 0x0008, 1000, true, 0x89},
        {"global quantisation before 806", 0x89, 0x0008, 805, true, 0x09},
        {"global quantisation without bounds", 0x81, 0x0008, 1000, false, 0x01},
        {"option word kept", 0x81, 0x0108, 805, true, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        tk.target_version = c.version;
        // 36 point bits means 12 bits per coordinate.
        tk.point_bits = 36;
        if (c.bounds) {
            const float bounds[6] = {-20, -20, -20, 20, 20, 20};
            tk.SetGlobalBounds(bounds);
        }
        Fixture f(12);
        TK_Mesh m;
        m.rows = 3;
        m.columns = 4;
        fill_attributes(m, f, true);
        // The grid's 2 x 2 x 3 = 12 faces, which also matches the Fixture's count.
        m.face_count = 12;
        m.options = c.options;
        m.options2 = c.options2;
        Bytes first = write_all(tk, m, 9);
        ASSERT_EQ('M', first[0]);
        EXPECT_EQ(c.written_options, first[1]);

        TK_Mesh r;
        ASSERT_EQ(StatusOk, read_all(tk, r, without_opcode(first), 3)) << tk.LastError();
        for (size_t i = 0; i < f.points.size(); ++i) {
            // Under global quantisation the range is the bounds' span of 40. Otherwise it is each
            // axis's own extent.
            double range = c.written_options & 0x80 ? 40 : extent(f.points, 3, i % 3);
            // Raw points must match exactly. Quantised ones get one step at 12 bits, or 8 before
            // 650; 40 / 4095 is about 0.0098.
            double tolerance = c.options & 1 ? quantum(range, c.version < 650 ? 8 : 12) : 0;
            ASSERT_NEAR(f.points[i], r.points[i], tolerance) << i;
        }
        // Regions travel in the section list, which carries them only from 705.
        if ((c.options & 0x08) && c.version >= 705) {
            EXPECT_EQ(m.face_regions, r.face_regions);
        }
        r.Rewind();
        Bytes second = write_all(tk, r, 4096);
        // Without sections the first write already lies on the grid, so the rewrite matches it.
        // With sections only the second and third writes are compared.
        if (!(c.options & 0x08)) {
            EXPECT_EQ(first, second) << "points on their grid write the same bytes";
        }
        TK_Mesh again;
        ASSERT_EQ(StatusOk, read_all(tk, again, without_opcode(second), 4096)) << tk.LastError();
        again.Rewind();
        // A 1-byte buffer forces resumption at every byte.
        EXPECT_EQ(second, write_all(tk, again, 1));
    }
}

TEST(MeshRecord, OldStreamsHaveNoOptionByte) {
    BStreamFileToolkit tk;
    tk.target_version = 100;
    TK_Mesh r;
    // Version-100 operands start directly with rows and columns, followed by one raw point.
    Bytes data = Join({Le32(1), Le32(1), Le32(0), Le32(0), Le32(0)});
    ASSERT_EQ(StatusOk, read_all(tk, r, data)) << tk.LastError();
    EXPECT_EQ(1, r.point_count);
}

// After its bytes a mesh tags the last keys and leaves an instance record,
// as the write flags say.
TEST(MeshRecord, TaggingAndInstances) {
    // tag and instance give the expected outcome for each write-flag value: the trailing 'q' and
    // the instance record.
    struct Case {
        uint32_t flags;
        bool tag, instance;
    } cases[] = {
        {0x000, true, true},
        {0x020, true, true},
        {0x200, false, false},
        {0x220, true, false},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        tk.write_flags = c.flags;
        tk.SetLastKey(77);
        TK_Mesh m;
        m.rows = m.columns = 1;
        m.AssignPoints(1, nullptr);
        m.key = 77;
        m.instance_variant = 3;
        Bytes b = write_all(tk, m);
        // Opcode, the 9-byte head and one raw point, plus one tag byte when tagged.
        EXPECT_EQ(size_t(1 + 9 + 12 + (c.tag ? 1 : 0)), b.size()) << c.flags;
        if (c.tag) {
            EXPECT_EQ('q', b.back());
        }
        // Each eligible write leaves exactly one instance record.
        ASSERT_EQ(size_t(c.instance ? 1 : 0), tk.InstanceRecords().size()) << c.flags;
        if (c.instance) {
            const auto& record = tk.InstanceRecords()[0];
            EXPECT_EQ(77, record.key);
            // Apart from the key, the record holds variant -1, first_size 1 and the mesh's
            // instance_variant 3.
            EXPECT_EQ(-1, record.variant);
            EXPECT_EQ(1, record.first_size);
            EXPECT_EQ(3, record.instance_variant);
            tk.ReleaseInstanceLists();
            EXPECT_TRUE(tk.InstanceRecords().empty());
        }
    }
}

// A one-point, one-by-one mesh at (1, 2, Z), used as a nested record.
std::unique_ptr<TK_Mesh> small_mesh(float z) {
    auto m = std::make_unique<TK_Mesh>();
    m->rows = m->columns = 1;
    const float point[3] = {1, 2, z};
    m->AssignPoints(1, point);
    return m;
}

// A polyhedron record made of its opcode and its section list.
class SectionsOnly : public TK_Polyhedron {
public:
    // 'Q' gives the test an opcode of its own to register and nest.
    SectionsOnly() : TK_Polyhedron('Q') {}
    // Writes the opcode once, then the base class writes the section list. If PutOpcode stops for
    // lack of buffer, stage stays 0 and the next call tries the opcode again.
    OpcodeStatus Write(BStreamFileToolkit& tk) override {
        if (stage == 0) {
            OpcodeStatus status = PutOpcode(tk);
            if (status != StatusOk)
                return status;
            stage = 1;
        }
        return TK_Polyhedron::Write(tk);
    }
};

// A record nested in a record nested in one of its own kind would re-enter
// the handler reading the outer one: refused.
TEST(NestedRecords, ARecordInsideItsOwnKindTwoLevelsDownIsRefused) {
    BStreamFileToolkit tk;
    tk.write_flags = kWriteFlagNoInstances;
    // Registering 'Q' lets the nested 'Q' record be read by a handler.
    tk.SetOpcodeHandler('Q', new SectionsOnly);
    auto middle = std::make_unique<SectionsOnly>();
    // Nesting runs mesh, then 'Q', then mesh, so the inner mesh needs the 'M' handler while it is
    // still reading the outer mesh.
    middle->AppendNested(small_mesh(1));
    TK_Mesh outer;
    outer.rows = outer.columns = 1;
    outer.AssignPoints(1, nullptr);
    outer.options = kPolyOptSections;
    outer.AppendNested(std::move(middle));
    Bytes record = write_all(tk, outer);

    // The toolkit's own 'M' handler is the one in use throughout the read.
    BBaseOpcodeHandler* registered = tk.GetOpcodeHandler('M');
    // Clears whatever earlier use left in the shared handler.
    registered->ClearState();
    EXPECT_EQ(StatusFailed, read_all(tk, *registered, without_opcode(record), 3));
    EXPECT_EQ("nested record refused: its handler is reading an enclosing record", tk.LastError());
}

TEST(NestedRecords, EmptyListIsOneZeroByte) {
    BStreamFileToolkit tk;
    TK_Polyhedron h('S');
    y3dtest::BufferSink sink(tk, 4096);
    // No sections and no tagging leave just the terminating zero.
    ASSERT_EQ(StatusOk, sink.drive([&] { return h.write_collection(tk, false, -1); }));
    EXPECT_EQ(Bytes{0x00}, sink.bytes());

    // With the record-tag flag the last keys are tagged after the list.
    tk.SetLastKey(12);
    y3dtest::BufferSink tagged(tk, 4096);
    ASSERT_EQ(StatusOk, tagged.drive([&] { return h.write_collection(tk, true, -1); }));
    // With tagging, 'q' follows the list.
    EXPECT_EQ((Bytes{0x00, 'q'}), tagged.bytes());
}

// Normal sections in a scheme this reader does not decode are consumed and
// keep no normals; the list goes on after them.
TEST(PolyhedronSections, UnknownNormalSchemesAreSkipped) {
    struct Case {
        const char* name;
        int32_t version;
        Bytes section;
    } cases[] = {
        {"scheme 3", 1000, Join({{1, 3, 12}, Le32(8), Bytes(8, 0xAB)})},
        {"partial scheme 9", 1000, Join({{2, 9, 12, 2, 0, 3}, Le32(4), Bytes(4, 0xAB)})},
        {"polar before 650", 600, {1, 7, 12, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},  // 12 bits x 4 normals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        tk.target_version = c.version;
        TK_Polyhedron h('S');
        h.point_count = 4;
        h.face_count = 2;
        // A region section (scheme 0x08, regions 7 and 7, list end) follows. It is read only if
        // the skipped normal section was consumed to its last byte.
        Bytes data = Join({c.section, {51, 0x08, 7, 7, 0}});
        // One-byte pieces make the skip resume across every byte.
        ASSERT_EQ(StatusOk, read_all(tk, h, data, 1)) << tk.LastError();
        EXPECT_EQ(0, h.normal_count);
        EXPECT_EQ((std::vector<int32_t>{7, 7}), h.face_regions);
    }
}

TEST(MeshRecord, SubstituteWritesInstead) {
    BStreamFileToolkit tk;
    TK_Mesh m;
    m.rows = m.columns = 1;
    m.AssignPoints(1, nullptr);
    auto other = std::make_unique<TK_Mesh>();
    other->rows = 2;
    other->columns = 1;
    other->AssignPoints(2, nullptr);
    // The bytes the substitute writes alone are the expected result.
    Bytes expected = write_all(tk, *other);
    // Rewind lets the substitute be written a second time.
    other->Rewind();
    m.substitute = std::move(other);
    // The mesh writes its substitute's bytes in place of its own.
    EXPECT_EQ(expected, write_all(tk, m));
}


// Nested records are read through the toolkit's handler of their opcode
// and dropped; a record whose handler is reading an enclosing record is
// refused.
TEST(NestedRecords, ReadAndDroppedOrRefused) {
    BStreamFileToolkit tk;
    tk.write_flags = kWriteFlagNoInstances;
    // A bare polyhedron handler with one point and two faces holds two nested meshes.
    TK_Polyhedron outer('Q');
    outer.point_count = 1;
    outer.AppendNested(small_mesh(3));
    outer.AppendNested(small_mesh(4));
    outer.face_count = 2;
    outer.face_regions = {6, 6};
    // A 3-byte buffer makes the writer resume inside the nested records.
    Bytes list = write_all(tk, outer, 3);
    Bytes mesh = without_opcode(write_all(tk, *small_mesh(3)));
    // Regions come first, then the nested records.
    EXPECT_EQ((Bytes{51, 0x0A, 1, 6, 2, 99, 'M'}), Bytes(list.begin(), list.begin() + 7));
    // The nested record carries the same operands the mesh writes on its own.
    EXPECT_EQ(mesh, Bytes(list.begin() + 7, list.begin() + 7 + mesh.size()));

    TK_Polyhedron r('Q');
    r.point_count = 1;
    r.face_count = 2;
    // The nested meshes go to the toolkit's 'M' handler, which is not this handler, so the read
    // succeeds.
    ASSERT_EQ(StatusOk, read_all(tk, r, list, 1)) << tk.LastError();
    EXPECT_EQ(0, r.nested_count) << "nested records are dropped";
    EXPECT_EQ((std::vector<int32_t>{6, 6}), r.face_regions) << "the sections after them are read";

    // The same list inside a mesh read by the toolkit's mesh handler.
    TK_Mesh m;
    m.rows = m.columns = 1;
    m.AssignPoints(1, nullptr);
    m.options = kPolyOptSections;
    m.AppendNested(small_mesh(5));
    Bytes record = write_all(tk, m);
    BBaseOpcodeHandler* registered = tk.GetOpcodeHandler('M');
    registered->ClearState();
    // Seven-byte pieces are used, and the read must fail.
    EXPECT_EQ(StatusFailed, read_all(tk, *registered, without_opcode(record), 7));
}

}  // namespace
