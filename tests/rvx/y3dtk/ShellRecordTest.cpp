// The shell record: option and scheme choices, the packed face list, the
// bounding-only, header-only and collection forms, connectivity
// compression through the record, and the optimisation before submitting.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/ShellBlockFormat.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"
#include "tests/rvx/y3dtk/support/Y3DShellSamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using y3dtest::Bytes;
using y3dtest::Join;
using y3dtest::Le32;
using y3dtest::ReadLe32;

// Write flags shared by every publisher-style toolkit in this file.
constexpr uint32_t kPublisherFlags = 0x1A06;

// Checks the status against EXPECTED, so a test can write a record that must fail; the bytes come
// back either way.
Bytes write_record(BStreamFileToolkit& tk, BBaseOpcodeHandler& h, OpcodeStatus expected = StatusOk) {
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(expected, sink.write(h)) << tk.LastError();
    return sink.bytes();
}

// Reads a record (its opcode byte included) back in a stream of the
// toolkit's target version.
OpcodeStatus read_record(BStreamFileToolkit& tk, BBaseOpcodeHandler& h, const Bytes& record, size_t piece = 4096) {
    // Reading at the writer's target version makes the reader follow the same version rules the
    // write used.
    tk.file_version = tk.target_version;
    return y3dtest::ReadPieces(h, tk, Bytes(record.begin() + 1, record.end()), piece);
}

void fill(TK_Shell& shell, const meshkit::Mesh& mesh) {
    shell.AssignPoints(mesh.point_count(), mesh.points.data());
    shell.AssignFaceList(int32_t(mesh.faces.size()), mesh.faces.data());
    // Normals are assigned only when the mesh carries them; otherwise the shell has none.
    if (!mesh.normals.empty())
        shell.AssignVertexNormals(mesh.normals.data());
}

// A toolkit that writes as the publisher does.
void publisher(BStreamFileToolkit& tk) {
    tk.write_flags = kPublisherFlags;
    tk.normal_bits = 24;
}

// --- compression through the record --------------------------------------------

TEST(ShellRecord, PublisherShellOfAHundredThousandTriangles) {
    meshkit::Mesh mesh = meshkit::uv_sphere(158, 316);
    meshkit::add_vertex_normals(mesh);
    // The assert guards the triangle count the test is named for, close to 100,000 from a 158 ×
    // 316 sphere.
    ASSERT_GE(meshkit::oriented_triangles(mesh.faces).size(), 99000u);
    BStreamFileToolkit tk;
    publisher(tk);
    TK_Shell shell;
    shell.ChooseWriteSuboptions(tk, false, true);
    fill(shell, mesh);
    const Bytes record = write_record(tk, shell);
    ASSERT_GT(record.size(), 12u);
    // Opcode, options, variant 0 and scheme byte 5, which is the compressed form.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{0x53, 0x5A, 0x00, 0x05}));
    // Bytes 4..7 give the block length, and the block itself starts at byte 8.
    const int32_t length = ReadLe32(record, 4);
    EXPECT_EQ(record[8 + shellcodec::OFF_POINTS], 0) << "raw points follow the block";
    EXPECT_EQ(record[8 + shellcodec::OFF_NORMALS], 3) << "normals at 8 bits in the block";
    // 8 bytes before the block, the block, then three 4-byte floats per point, then 1 more byte.
    EXPECT_EQ(record.size(), 8u + size_t(length) + 12u * size_t(mesh.point_count()) + 1u) << "then the raw points and "
                                                                                             "an empty section list";

    TK_Shell back;
    ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
    ASSERT_EQ(back.point_count, mesh.point_count());
    // Raw points come back exactly; they name the input's vertices.
    std::map<std::array<float, 3>, int32_t> input;
    for (int32_t i = 0; i < mesh.point_count(); ++i)
        input[{mesh.points[3 * i], mesh.points[3 * i + 1], mesh.points[3 * i + 2]}] = i;
    std::vector<int32_t> map(size_t(back.point_count));
    for (int32_t v = 0; v < back.point_count; ++v) {
        auto it = input.find({back.points[3 * v], back.points[3 * v + 1], back.points[3 * v + 2]});
        ASSERT_NE(it, input.end()) << "point " << v << " is not exact";
        map[size_t(v)] = it->second;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.normals[3 * v + k], mesh.normals[3 * it->second + k], 1.0f / 255 + 1e-6f);
    }
    // Decoded triangles, mapped to input numbering, must be the same oriented triangles as the
    // input's.
    EXPECT_EQ(meshkit::oriented_triangles(back.face_list, false, &map), meshkit::oriented_triangles(mesh.faces));
    // The face count equals the triangle count, so no face was dropped or split.
    EXPECT_EQ(back.face_count, int32_t(meshkit::oriented_triangles(mesh.faces).size()));
}

TEST(ShellRecord, NormalBitsDecideWhereNormalsGo) {
    struct Case {
        int32_t normal_bits, target;
        uint8_t block_normals;
        bool normal_section;
    };
    // 24 and 33 bits at target 1000 put normals in the block; 10 and 8 bits leave them for the
    // section list, as do 51 bits at target 999 and 24 bits at 650.
    for (Case c : {Case{24, 1000, 3, false}, Case{10, 1000, 0, true}, Case{8, 1000, 0, true},
                   Case{33, 1000, 3, false}, Case{51, 999, 0, true}, Case{24, 650, 0, true}}) {
        meshkit::Mesh mesh = meshkit::uv_sphere(6, 8);
        meshkit::add_vertex_normals(mesh);
        BStreamFileToolkit tk;
        publisher(tk);
        tk.normal_bits = c.normal_bits;
        tk.target_version = c.target;
        TK_Shell shell;
        shell.ChooseWriteSuboptions(tk, false, true);
        if (c.target <= 650)
            shell.options |= kPolyOptQuantizedPoints;  // older blocks need their points
        fill(shell, mesh);
        const Bytes record = write_record(tk, shell);
        SCOPED_TRACE(c.normal_bits);
        ASSERT_EQ(record[3], 5) << "compressed";
        // The block follows the opcode, options, variant, scheme byte and 4-byte length.
        const int block = 8;
        EXPECT_EQ(record[block + shellcodec::OFF_NORMALS], c.block_normals);
        EXPECT_EQ(shell.normal_count > 0, c.normal_section) << "normals left for the section list";
        TK_Shell back;
        ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
        // Wherever the normals went, every point gets one back.
        EXPECT_EQ(back.normal_count, back.point_count);
    }
}

TEST(ShellRecord, ShellsThatStayUncompressed) {
    struct Case {
        const char* name;
        void (*prepare)(TK_Shell&, BStreamFileToolkit&);
        bool quantised;
    };
    // Each case changes a publisher shell before writing; quantised says whether scheme 1 is
    // expected instead of raw points.
    const Case cases[] = {
        {"face colours",
         [](TK_Shell& s, BStreamFileToolkit&) {
             std::vector<float> colors(3 * size_t(s.face_count), 0.5f);
             s.AssignFaceColors(colors.data());
         },
         false},
        {"one triangle",
         [](TK_Shell& s, BStreamFileToolkit&) { s.AssignFaceList(4, std::vector<int32_t>{3, 0, 1, 2}.data()); }, false},
        {"a hole",
         [](TK_Shell& s, BStreamFileToolkit&) {
             s.AssignFaceList(8, std::vector<int32_t>{3, 0, 1, 2, -3, 3, 4, 5}.data());
         },
         false},
        {"old stream, raw points", [](TK_Shell&, BStreamFileToolkit& tk) { tk.target_version = 650; }, false},
        {"quantised points with face colours",
         [](TK_Shell& s, BStreamFileToolkit&) {
             s.options |= kPolyOptQuantizedPoints;
             std::vector<float> colors(3 * size_t(s.face_count), 0.5f);
             s.AssignFaceColors(colors.data());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        publisher(tk);
        TK_Shell shell;
        shell.ChooseWriteSuboptions(tk, false, true);
        fill(shell, meshkit::uv_sphere(5, 6));
        c.prepare(shell, tk);
        // The face list is taken before writing, since the round trip must give it back exactly.
        const std::vector<int32_t> faces = shell.face_list;
        const Bytes record = write_record(tk, shell);
        EXPECT_EQ(record[1] & kPolyOptCompressed, 0);
        if (c.quantised) {
            EXPECT_EQ(record[3], 1) << "scheme 1";
        } else {
            // In the raw form the point count follows at byte 3, or at byte 5 when the option word
            // adds two bytes.
            const size_t at = 3 + ((record[1] & kPolyOptOptionWord) ? 2 : 0);
            EXPECT_EQ(ReadLe32(record, at), shell.point_count) << "scheme 4: the point count, no scheme byte";
        }
        TK_Shell back;
        EXPECT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
        EXPECT_EQ(back.face_list, faces);
    }
}

// Triangles as the positions of their corners, each rotated to start at
// its smallest corner: comparable across renumberings.
std::vector<std::array<float, 9>> placed_triangles(const std::vector<float>& points, const std::vector<int32_t>& faces) {
    std::vector<std::array<float, 9>> out;
    for (const meshkit::Triangle& t : meshkit::oriented_triangles(faces)) {
        std::array<std::array<float, 3>, 3> c;
        for (int k = 0; k < 3; ++k)
            c[size_t(k)] = {points[3 * size_t(t[size_t(k)])], points[3 * size_t(t[size_t(k)]) + 1],
                            points[3 * size_t(t[size_t(k)]) + 2]};
        // Rotating to the smallest corner fixes a starting corner but keeps the winding, so (b, c,
        // a) and (a, b, c) compare equal.
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        std::array<float, 9> flat;
        for (int k = 0; k < 9; ++k)
            flat[size_t(k)] = c[size_t(k / 3)][size_t(k % 3)];
        out.push_back(flat);
    }
    // Sorting makes the result independent of face order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ShellRecord, HandlesAndHolesKeepTheirTrianglesThroughRoundTrips) {
    // A torus, an annulus and a fin, each written compressed and then read and rewritten three
    // times.
    for (const meshkit::Mesh& mesh : {meshkit::torus(12, 8, true), meshkit::annulus(9), meshkit::fin()}) {
        const auto expected = placed_triangles(mesh.points, mesh.faces);
        BStreamFileToolkit tk;
        publisher(tk);
        TK_Shell shell;
        shell.ChooseWriteSuboptions(tk, false, true);
        fill(shell, mesh);
        Bytes record = write_record(tk, shell);
        ASSERT_EQ(record[3], 5);
        for (int round = 0; round < 3; ++round) {
            TK_Shell back;
            ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
            EXPECT_EQ(placed_triangles(back.points, back.face_list), expected) << "round " << round;
            // The read shell is rewound before it is written again.
            back.Rewind();
            record = write_record(tk, back);
            ASSERT_EQ(record[3], 5);
        }
    }
}

TEST(ShellRecord, GlobalQuantisationNeedsTheReaderToKnowTheBox) {
    const float box[6] = {-2, -2, -2, 3, 3, 3};
    BStreamFileToolkit tk;
    tk.write_flags = kWriteFlagConnectivityCompression | kWriteFlagPlainFaceLists | kWriteFlagGlobalQuantization;
    tk.SetGlobalBounds(box);
    TK_Shell shell;
    shell.ChooseWriteSuboptions(tk, false, true);
    fill(shell, meshkit::uv_sphere(6, 7));
    const Bytes record = write_record(tk, shell);
    // options2 holds only the global-quantisation bit.
    EXPECT_EQ(shell.options2, kPolyOpt2GlobalQuantization);
    TK_Shell back;
    ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
    ASSERT_EQ(back.points.size(), shell.points.size());
    for (size_t i = 0; i < back.points.size(); ++i)
        EXPECT_NEAR(back.points[i], shell.points[i], 5.0f / 255 / 2 + 1e-6f) << "8 bits in the global box";
    // A toolkit at the same version but without the box cannot decode the block.
    BStreamFileToolkit unaware;
    unaware.target_version = tk.target_version;
    TK_Shell lost;
    EXPECT_EQ(StatusFailed, read_record(unaware, lost, record));
    EXPECT_EQ(unaware.LastError(), "edgebreaker read failed, called from TK_Shell::read_advanced");

    // An old stream cannot say it: the bit goes before the block is made.
    BStreamFileToolkit old;
    old.write_flags = tk.write_flags;
    // At target 805, options2 must lack the bit, and the record reads back with no box known.
    old.target_version = 805;
    old.SetGlobalBounds(box);
    TK_Shell plain;
    plain.ChooseWriteSuboptions(old, false, true);
    fill(plain, meshkit::uv_sphere(6, 7));
    const Bytes old_record = write_record(old, plain);
    EXPECT_EQ(plain.options2 & kPolyOpt2GlobalQuantization, 0);
    TK_Shell old_back;
    EXPECT_EQ(StatusOk, read_record(unaware, old_back, old_record)) << unaware.LastError();
}

// --- uncompressed forms -----------------------------------------------------------

TEST(ShellRecord, EmptyShellWritesRawCountAndFaces) {
    BStreamFileToolkit tk;
    TK_Shell shell;
    // Quantised and compressed are asked for on an empty shell; the check below shows writing
    // clears both.
    shell.options = kPolyOptAlways | kPolyOptQuantizedPoints | kPolyOptCompressed;
    const Bytes record = write_record(tk, shell);
    EXPECT_EQ(shell.options & (kPolyOptQuantizedPoints | kPolyOptCompressed), 0);
    // 'S', options, variant, point count 0, face scheme 1, length 1, width 8.
    EXPECT_EQ(record, Join({{'S', 0x12, 0x00}, Le32(0), {1}, Le32(1), {8}}));
}

TEST(ShellRecord, PackedFaceListWidths) {
    struct Case {
        int32_t largest;
        bool holes;
        int bits;
    };
    // With holes the widths are 8 bits up to 127, 16 up to 32767, else 32; without holes, 8 up to
    // 255, 16 up to 65535, else 32.
    for (Case c : {Case{127, true, 8}, Case{128, true, 16}, Case{32767, true, 16}, Case{32768, true, 32},
                   Case{255, false, 8}, Case{256, false, 16}, Case{65535, false, 16}, Case{65536, false, 32}}) {
        BStreamFileToolkit tk;
        TK_Shell shell;
        std::vector<int32_t> faces{3, 0, 1, c.largest};
        if (c.holes)
            faces.insert(faces.end(), {-3, 1, 2, 3});
        std::vector<float> points(3 * size_t(c.largest + 1), 0.0f);
        shell.options = kPolyOptAlways;
        shell.AssignPoints(c.largest + 1, points.data());
        shell.AssignFaceList(int32_t(faces.size()), faces.data());
        const Bytes record = write_record(tk, shell);
        // Width byte offset: opcode, options and variant (3), option word when holes (2), point
        // count (4), 12 bytes per raw point, scheme byte (1), list length (4).
        const size_t at = 3 + (c.holes ? 2 : 0) + 4 + 12 * size_t(c.largest + 1) + 1 + 4;
        ASSERT_LT(at, record.size());
        EXPECT_EQ(record[at], c.bits) << c.largest;
        TK_Shell back;
        ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
        EXPECT_EQ(back.face_list, faces) << c.largest;
    }
}

TEST(ShellRecord, NegativeCountsOfLongHolesKeepTheirSign) {
    // A hole of 200 vertices in small indices: 8 bits would not hold -200.
    BStreamFileToolkit tk;
    TK_Shell shell;
    // A 200-vertex hole indexing only 0..99, so the indices alone fit 8 bits but -200 does not.
    std::vector<int32_t> faces{3, 0, 1, 2, -200};
    for (int i = 0; i < 200; ++i)
        faces.push_back(i % 100);
    std::vector<float> points(300, 0.0f);
    shell.options = kPolyOptAlways;
    shell.AssignPoints(100, points.data());
    shell.AssignFaceList(int32_t(faces.size()), faces.data());
    const Bytes record = write_record(tk, shell);
    TK_Shell back;
    ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
    EXPECT_EQ(back.face_list, faces);
    // Older targets 600 and 649 must keep the sign too.
    for (int32_t target : {600, 649}) {
        BStreamFileToolkit old;
        old.target_version = target;
        // Rewound so the same shell can be written again for the older target.
        shell.Rewind();
        const Bytes old_record = write_record(old, shell);
        TK_Shell old_back;
        ASSERT_EQ(StatusOk, read_record(old, old_back, old_record)) << old.LastError();
        EXPECT_EQ(old_back.face_list, faces) << target;
    }
}

TEST(ShellRecord, FaceCountsAndTheHolesBit) {
    struct Case {
        std::vector<int32_t> faces;
        bool strips;
        int32_t face_count;
        bool holes;
    };
    // Each case gives the face list, the strips option, the face count and whether writing must
    // set the holes bit.
    const Case cases[] = {
        {{3, 0, 1, 2, -3, 3, 4, 5}, false, 1, true},
        {{4, 0, 1, 2, 3}, true, 2, false},
        {{4, 0, 1, 2, 3, -5, 0, 1, 2, 3, 4}, true, 5, true},
        {{4, 0, 1, 2, 3, 3, 1, 2, 3}, false, 2, false},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        TK_Shell shell;
        // Six zero points cover every index the cases use.
        std::vector<float> points(18, 0.0f);
        shell.options = kPolyOptAlways | (c.strips ? kPolyOptStrips : 0);
        shell.AssignPoints(6, points.data());
        shell.AssignFaceList(int32_t(c.faces.size()), c.faces.data());
        EXPECT_EQ(shell.face_count, c.face_count);
        const Bytes record = write_record(tk, shell);
        EXPECT_EQ((shell.options2 & kPolyOpt2Holes) != 0, c.holes);
        EXPECT_EQ((shell.options & kPolyOptOptionWord) != 0, c.holes);
        TK_Shell back;
        ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
        EXPECT_EQ(back.face_count, c.face_count);
        EXPECT_EQ(back.face_list, c.faces);
    }
}

TEST(ShellRecord, AssignFaceListReplaces) {
    TK_Shell shell;
    const int32_t first[] = {3, 0, 1, 2, 3, 1, 2, 3};
    const int32_t second[] = {4, 0, 1, 2, 3};
    // Each assign replaces the list and recounts faces, returning 0; a negative length returns 1.
    ASSERT_EQ(shell.AssignFaceList(8, first), 0);
    EXPECT_EQ(shell.face_count, 2);
    ASSERT_EQ(shell.AssignFaceList(5, second), 0);
    EXPECT_EQ(shell.face_list_length, 5);
    EXPECT_EQ(shell.face_list, std::vector<int32_t>(second, second + 5));
    EXPECT_EQ(shell.face_count, 1);
    EXPECT_EQ(shell.AssignFaceList(-1, nullptr), 1);
}

TEST(ShellRecord, BoundingOnlyAndHeaderOnlyForms) {
    BStreamFileToolkit tk;
    TK_Shell bounding;
    // Bounding-only: the record is opcode, options and variant followed by six box floats, 27
    // bytes.
    bounding.options = kPolyOptAlways | kPolyOptBoundingOnly;
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    std::copy(box, box + 6, bounding.box);
    bounding.variant = 3;
    const Bytes b = write_record(tk, bounding);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{'S', 0x32, 3})) << "no key index";
    EXPECT_EQ(b.size(), 3u + 24u);
    TK_Shell b_back;
    ASSERT_EQ(StatusOk, read_record(tk, b_back, b));
    EXPECT_EQ(std::vector<float>(b_back.box, b_back.box + 6), std::vector<float>(box, box + 6));
    EXPECT_EQ(b_back.variant, 3);
    EXPECT_EQ(tk.objects_written, 0) << "not counted";

    TK_Shell header;
    // Header-only: the record is 5 bytes, namely opcode, options, a two-byte option word and
    // variant 1, with no geometry.
    header.options = kPolyOptAlways | kPolyOptQuantizedPoints;
    header.options2 = kPolyOpt2HeaderOnly;
    header.variant = 1;
    const Bytes h = write_record(tk, header);
    EXPECT_EQ(h, (Bytes{'S', 0x90, 0x02, 0x00, 0x01}));
    TK_Shell h_back;
    ASSERT_EQ(StatusOk, read_record(tk, h_back, h));
    EXPECT_EQ(h_back.options2, kPolyOpt2HeaderOnly);
    EXPECT_EQ(h_back.variant, 1);
}

TEST(ShellRecord, KeyIndexAndInstanceRecord) {
    BStreamFileToolkit tk, reader;
    tk.write_flags = kWriteFlagPointsAsFloats | kWriteFlagPlainFaceLists;
    // Both toolkits get the same sample keys, so the index written can be turned back into key 102
    // when read.
    y3dtest::AddSampleKeys(tk);
    y3dtest::AddSampleKeys(reader);
    TK_Shell shell;
    shell.ChooseWriteSuboptions(tk, false, true);
    shell.key = 102;
    shell.variant = 0;
    fill(shell, meshkit::tetrahedron());
    const Bytes record = write_record(tk, shell);
    EXPECT_EQ(record[1] & kPolyOptNoKeyIndex, 0);
    // Key 102 is written as its index, 2, among the sample keys.
    EXPECT_EQ(ReadLe32(record, 2), 2) << "the key's index";
    ASSERT_EQ(tk.InstanceRecords().size(), 1u);
    EXPECT_EQ(tk.InstanceRecords()[0].key, 102);
    // The instance record sizes match the tetrahedron's 4 points and 16-int face list.
    EXPECT_EQ(tk.InstanceRecords()[0].first_size, 4);
    EXPECT_EQ(tk.InstanceRecords()[0].second_size, 16);
    TK_Shell back;
    reader.target_version = tk.target_version;
    ASSERT_EQ(StatusOk, read_record(reader, back, record)) << reader.LastError();
    EXPECT_EQ(back.key, 102);
    back.Rewind();
    // Rewriting the read shell reproduces the record byte for byte.
    EXPECT_EQ(write_record(tk, back), record);

    TK_Shell unknown;
    reader.target_version = tk.target_version;
    Bytes bad = record;
    bad[2] = 9;  // no key has index 9
    EXPECT_EQ(StatusFailed, read_record(reader, unknown, bad));
}

TEST(ShellRecord, CollectionOfNestedRecords) {
    BStreamFileToolkit tk;
    TK_Shell shell;
    y3dtest::MakeCollectionShell(shell);
    const Bytes record = write_record(tk, shell);
    // Opcode, options, option word and variant, then the nested records and a closing zero byte.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 5), (Bytes{'S', 0x92, 0x01, 0x00, 0x00}));
    EXPECT_EQ(record[5], 0x10) << "the nested poly-polyline";
    EXPECT_EQ(record.back(), 0x00) << "closed by a zero byte";
    TK_Shell back;
    EXPECT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
    EXPECT_EQ(back.options2, kPolyOpt2Collection);
}

TEST(ShellRecord, BadRecordsAreRefused) {
    struct Case {
        const char* name;
        Bytes record;
        const char* message;
    };
    // Three raw points, all zero, shared by the face-list cases.
    const Bytes tri = Join({Le32(3), Bytes(36, 0)});
    const Case cases[] = {
        {"point count past the limit", Join({{'S', 0x12, 0}, Le32(16777217)}), "bad Shell Point count"},
        {"negative point count", Join({{'S', 0x12, 0}, Le32(-1)}), "bad Shell Point count"},
        {"face width 24 bits", Join({{'S', 0x12, 0}, tri, {1}, Le32(4), {24, 3, 0, 1}}), "bad Shell face list width"},
        {"no width byte", Join({{'S', 0x12, 0}, tri, {1}, Le32(0)}), "bad Shell face list length"},
        {"index past the points", Join({{'S', 0x12, 0}, tri, {1}, Le32(5), {8, 3, 0, 1, 3}}), "bad Shell face list"},
        {"group past the list", Join({{'S', 0x12, 0}, tri, {1}, Le32(4), {8, 4, 0, 1}}), "bad Shell face list"},
        {"broken block", Join({{'S', 0x52, 0, 5}, Le32(8), Bytes(8, 0x77)}),
         "edgebreaker read failed, called from TK_Shell::read_advanced"},
        {"unknown scheme", Join({{'S', 0x53, 0, 7}}), ""},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        TK_Shell back;
        EXPECT_EQ(StatusFailed, read_record(tk, back, c.record)) << c.name;
        EXPECT_EQ(tk.LastError(), c.message) << c.name;
    }
}

// --- optimisation -------------------------------------------------------------

// The cube of the optimisation: 6 quads of 4 corners, 24 vertices, a
// normal per face on each of its corners.
void fill_cube(TK_Shell& shell, bool normals) {
    std::vector<float> points, face_normals;
    std::vector<int32_t> faces;
    // Each row gives the two in-plane axes, the normal axis and the side; corner order is reversed
    // on the negative side, so opposite faces wind oppositely.
    const int axes[6][4] = {{0, 1, 2, -1}, {0, 1, 2, 1}, {1, 2, 0, -1}, {1, 2, 0, 1}, {2, 0, 1, -1}, {2, 0, 1, 1}};
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& a : axes) {
        faces.push_back(4);
        for (int k = 0; k < 4; ++k) {
            float p[3], n[3] = {0, 0, 0};
            const int c = a[3] > 0 ? k : 3 - k;
            p[a[0]] = corner[c][0];
            p[a[1]] = corner[c][1];
            // Negative-side faces sit at 0 and positive-side faces at 1, with a normal of -1 or +1
            // along the axis.
            p[a[2]] = a[3] > 0 ? 1.0f : 0.0f;
            n[a[2]] = float(a[3]);
            faces.push_back(int32_t(points.size() / 3));
            points.insert(points.end(), p, p + 3);
            face_normals.insert(face_normals.end(), n, n + 3);
        }
    }
    shell.AssignPoints(24, points.data());
    shell.AssignFaceList(int32_t(faces.size()), faces.data());
    if (normals)
        shell.AssignVertexNormals(face_normals.data());
    shell.optimise = true;
}

TEST(ShellOptimisation, CubesWeldAsExpected) {
    TK_Shell with_normals;
    fill_cube(with_normals, true);
    const std::vector<float> before = with_normals.points;
    with_normals.submit(0);
    EXPECT_EQ(with_normals.point_count, 24) << "no two vertices agree in position and normal";
    EXPECT_EQ(with_normals.points, before) << "left exactly as it was";

    TK_Shell plain;
    fill_cube(plain, false);
    const std::vector<int32_t> faces_before = plain.face_list;
    plain.submit(0);
    ASSERT_EQ(plain.point_count, 8);
    // After welding to 8, consecutive points have non-decreasing coordinate sums.
    for (int i = 1; i < 8; ++i)
        EXPECT_LE(plain.points[3 * i - 3] + plain.points[3 * i - 2] + plain.points[3 * i - 1],
                  plain.points[3 * i] + plain.points[3 * i + 1] + plain.points[3 * i + 2]);
    EXPECT_EQ(plain.face_count, 6);
    // Six quads of 1 + 4 ints each: 30.
    EXPECT_EQ(plain.face_list_length, 30);
}

TEST(ShellOptimisation, AttributesFollowTheirVerticesAndFaces) {
    // Two triangles over five points; point 4 repeats point 2 and point 3 is
    // unused. Colours and regions must stay with what they belong to.
    TK_Shell shell;
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9, 0, 1, 0};
    shell.AssignPoints(5, points);
    const int32_t faces[] = {3, 0, 1, 2, 3, 1, 4, 2, 3, 1, 3, 0};
    shell.AssignFaceList(12, faces);  // the second face collapses
    const float parameters[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 0, 1, 0};
    shell.AssignVertexParameters(parameters);
    shell.vertex_face_colors = {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f, 0.3f, 0.3f, 0.3f};
    shell.vertex_flags.resize(5);
    for (int32_t& f : shell.vertex_flags)
        f |= kVertexFaceColor;
    shell.vertex_face_color_count = 5;
    const float face_colors[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shell.AssignFaceColors(face_colors);
    shell.face_regions = {7, 8, 9};
    shell.optimise = true;
    shell.submit(0);
    ASSERT_EQ(shell.point_count, 4);
    ASSERT_EQ(shell.face_count, 2);
    // The collapsed second face loses its colour and region; the first and third keep theirs, 7
    // and 9.
    EXPECT_EQ(shell.face_colors, (std::vector<float>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(shell.face_regions, (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(shell.vertex_face_color_count, 4);
    EXPECT_EQ(shell.parameter_count, 4);
    for (int32_t v = 0; v < 4; ++v) {
        // Each vertex keeps the colour and parameters of its points.
        const float* p = &shell.points[3 * v];
        // Recovers each vertex's input index from its position: x = 9 is point 3, x = 1 is point
        // 1, y = 1 is point 2 (with point 4 merged into it), else point 0.
        const int old = p[0] == 9 ? 3 : p[0] == 1 ? 1 : p[1] == 1 ? 2 : 0;
        // Input point i was given colour 0.1 × (i + 1), so the colour shows which point each
        // vertex came from.
        EXPECT_EQ(shell.vertex_face_colors[3 * v], 0.1f * float(old + 1)) << v;
        EXPECT_EQ(shell.parameters[3 * v], parameters[3 * old]) << v;
    }
}

struct FailingAt {
    static int countdown;
    // Returns null on the call where countdown reaches 0 and mallocs otherwise; starting at -1 it
    // never reaches 0, so every call succeeds.
    static void* allocate(size_t bytes) { return countdown-- == 0 ? nullptr : std::malloc(bytes); }
};
int FailingAt::countdown = -1;

TEST(ShellOptimisation, AllocationFailuresThrowAndLeaveTheShell) {
    const char16_t* messages[] = {u"Failed to allocate new point array", u"Failed to allocate new face list",
                                  u"Failed to allocate new vertex map", u"Failed to allocate new vertex map",
                                  u"Failed to allocate new normals array",
                                  u"Failed to allocate new texture parameters array"};
    const TK_Shell::ArrayAllocator saved = TK_Shell::optimise_allocator;
    TK_Shell::optimise_allocator = FailingAt::allocate;
    for (int k = 0; k < 6; ++k) {
        TK_Shell shell;
        fill_cube(shell, true);
        std::vector<float> parameters(72, 0.25f);
        shell.AssignVertexParameters(parameters.data());
        const std::vector<float> points = shell.points;
        // Sets the k-th allocation, counting from 0, to fail, so each of the six messages must be
        // thrown in turn.
        FailingAt::countdown = k;
        try {
            shell._optimizeThisShell();
            ADD_FAILURE() << "allocation " << k << " did not throw";
        } catch (const RVXCore::RVXMemoryException& e) {
            EXPECT_EQ(std::u16string(e.message), messages[k]) << k;
            EXPECT_STREQ(e.function, "TK_Shell::_optimizeThisShell");
        }
        // A failed optimisation leaves the points and their count as they were.
        EXPECT_EQ(shell.points, points);
        EXPECT_EQ(shell.point_count, 24);
    }
    // Put back so later tests allocate normally.
    TK_Shell::optimise_allocator = saved;
}

TEST(ShellOptimisation, SubmitWeldsThenHandsOn) {
    struct Observer : BaseOpcodeHandlerObserver {
        int32_t points = -1;
        OpcodeStatus onHandlerSubmitted(BBaseOpcodeHandler* h, int32_t) override {
            // Captures the point count at the moment the shell is handed on.
            points = static_cast<TK_Shell*>(h)->point_count;
            return StatusOk;
        }
    } observer;
    TK_Shell shell;
    fill_cube(shell, false);
    shell.observer = &observer;
    EXPECT_EQ(StatusOk, shell.submit(0));
    // 8 shows the weld ran before the observer was called.
    EXPECT_EQ(observer.points, 8);
}

}  // namespace
