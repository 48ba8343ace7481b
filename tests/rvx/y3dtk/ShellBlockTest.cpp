// The compressed shell block: its layout, what the compressor accepts and
// refuses, what the decompressor rebuilds, and blocks it must refuse.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "rvx/y3dtk/ShellBlockFormat.h"
#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"

using namespace shellcodec;
using meshkit::Mesh;
using shelltest::BlockBuilder;
using shelltest::compress;
using shelltest::decompress;

namespace {

// Reads a 32-bit field at a byte offset through get_i32. vector operator[] does no bounds check,
// so the offset plus four must lie inside the block.
int32_t field(const std::vector<uint8_t>& block, int offset) { return get_i32(&block[size_t(offset)]); }

// Turns each op-code byte into one letter by its value (0 to C, 1 to L, 2 to E, 3 to R, 4 to S,
// and so on). The op codes start right after the header, whose size depends on the version byte
// block[0].
std::string op_string(const std::vector<uint8_t>& block) {
    std::string s;
    const int header = header_size_for(block[0]);
    for (int i = 0; i < field(block, OFF_OP_COUNT); ++i)
        s += "CLERS56"[block[size_t(header + i)]];
    return s;
}

// The aux section starts at the header plus the op-code bytes, rounded up to a multiple of four.
// For example, a 24-byte header with 2 op codes gives 26, padded to 28. The section holds
// aux-length/4 words.
std::vector<int32_t> aux_words(const std::vector<uint8_t>& block) {
    const int64_t start = pad4(header_size_for(block[0]) + int64_t(field(block, OFF_OP_COUNT)));
    std::vector<int32_t> words;
    for (int i = 0; i < field(block, OFF_AUX_LENGTH) / 4; ++i)
        words.push_back(field(block, int(start) + 4 * i));
    return words;
}

// --- layout -----------------------------------------------------------------

TEST(ShellBlock, ClosedTetrahedronIsCutOpen) {
    // A closed surface has no boundary loop to start from, so the coder cuts it. The cut shows up
    // as an E list in the aux words and as a box word. The list count 2 is one pair of entries.
    const auto coded = compress(meshkit::tetrahedron());
    ASSERT_EQ(coded.result, 1);
    EXPECT_EQ(coded.block[0], 2);
    EXPECT_EQ(field(coded.block, OFF_OP_COUNT), 4);
    EXPECT_EQ(field(coded.block, OFF_VERTEX_COUNT), 4);
    const auto words = aux_words(coded.block);
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words[0], AUX_E_PRESENT | AUX_BOX_PRESENT);
    EXPECT_EQ(words[1], 2) << "one duplicate pair";
    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.vertex_count, 4);
    // Sixteen entries are four triangles, each stored as a count of 3 followed by three indices.
    EXPECT_EQ(decoded.faces.size(), 16u);
    for (size_t i = 0; i < decoded.faces.size(); i += 4)
        for (int k = 1; k <= 3; ++k)
            EXPECT_LT(decoded.faces[i + size_t(k)], 4) << "the duplicate comes back as the vertex it copies";
}

TEST(ShellBlock, NormalsWithoutPoints) {
    // Raw points follow such a block: only the normals are in it.
    Mesh mesh = meshkit::uv_sphere(8, 12);
    meshkit::add_vertex_normals(mesh);
    CompressParams params;
    params.target_version = 1000;  // normal bits are taken above 650 only
    for (int& b : params.normal_bits)
        b = 8;
    // The third argument false yields a block whose points byte is 0, so the block carries normals
    // but no coordinates.
    const auto coded = compress(mesh, params, false);
    ASSERT_EQ(coded.result, 1);
    EXPECT_EQ(coded.block[OFF_POINTS], 0);
    EXPECT_EQ(coded.block[OFF_NORMALS], 3);
    EXPECT_GT(field(coded.block, OFF_GEOMETRY_LENGTH), 0);
    // Equal lengths mean the geometry section holds nothing but normal data.
    EXPECT_EQ(field(coded.block, OFF_NORMAL_LENGTH), field(coded.block, OFF_GEOMETRY_LENGTH));
    const auto words = aux_words(coded.block);
    EXPECT_EQ(words[0] & (AUX_BOX_PRESENT | AUX_COORD_BITS_PRESENT), 0);
    ASSERT_EQ(words[0] & AUX_NORMAL_BITS_PRESENT, AUX_NORMAL_BITS_PRESENT);
    // The per-axis normal bits are the last three aux words.
    EXPECT_EQ(std::vector<int32_t>(words.end() - 3, words.end()), (std::vector<int32_t>{8, 8, 8}));

    // The geometry section: strips flag, counts, then normal triples only.
    const int64_t start = pad4(pad4(24 + int64_t(field(coded.block, OFF_OP_COUNT))) + 4 * int64_t(words.size()));
    BitReader in(field(coded.block, OFF_GEOMETRY_LENGTH), &coded.block[size_t(start)]);
    int32_t flag, a, p;
    // The section opens with a strips flag read at RESIDUAL_WIDTHS, then two counts. The two
    // counts must add up to the point count.
    ASSERT_TRUE(in.get_signed(RESIDUAL_WIDTHS, &flag));
    ASSERT_TRUE(in.get_signed(COUNT_WIDTHS, &a));
    ASSERT_TRUE(in.get_signed(COUNT_WIDTHS, &p));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(a + p, mesh.point_count());

    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    ASSERT_EQ(decoded.normals.size(), mesh.normals.size());
    for (int v = 0; v < decoded.vertex_count; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(decoded.normals[3 * v + k], mesh.normals[3 * coded.map[v] + k], 1.0f / 255 + 1e-6f);
}

TEST(ShellBlock, ConnectivityOnly) {
    const auto coded = compress(meshkit::two_triangles(), {}, false);
    ASSERT_EQ(coded.result, 1);
    // Two triangles that share an edge form one boundary loop of four vertices. That loop takes an
    // R for the first triangle and an E for the last.
    EXPECT_EQ(op_string(coded.block), "RE") << "one loop of four vertices, two op-codes";
    EXPECT_EQ(field(coded.block, OFF_GEOMETRY_LENGTH), 0);
    EXPECT_EQ(field(coded.block, OFF_NORMAL_LENGTH), 0);
    EXPECT_EQ(aux_words(coded.block), std::vector<int32_t>{0}) << "every list empty, default bits: one word 0";
    // Header 24, plus two op-code bytes padded to 4, plus one aux word of 4, gives 32 bytes.
    EXPECT_EQ(coded.block.size(), 24u + 4 + 4);
    auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.vertex_count, 4);
    for (float v : decoded.coords)
        EXPECT_EQ(v, 0.0f) << "no coordinates written";
}

// Each case gives the block version, header size and points byte expected for one target version.
// Targets up to 650 give version 0 with a 20-byte header. Targets from 651 to 905 give version 1.
// Target 906 and above, and -1, give version 2 with points byte 3. The points byte moves from 0 to
// 1 between 600 and 601.
TEST(ShellBlock, VersionFollowsTheTargetVersion) {
    Mesh mesh = meshkit::uv_sphere(5, 6);
    meshkit::add_vertex_normals(mesh);
    struct Case {
        int target, version, header, points_byte;
        bool normal_section;
    };
    for (Case c : {Case{-1, 2, 24, 3, true}, Case{500, 0, 20, 0, false}, Case{600, 0, 20, 0, false},
                   Case{601, 0, 20, 1, false}, Case{650, 0, 20, 1, false}, Case{651, 1, 24, 1, true},
                   Case{905, 1, 24, 1, true}, Case{906, 2, 24, 3, true}}) {
        CompressParams params;
        params.target_version = c.target;
        const auto coded = compress(mesh, params);
        ASSERT_EQ(coded.result, 1) << c.target;
        EXPECT_EQ(coded.block[0], c.version) << c.target;
        EXPECT_EQ(coded.block[OFF_POINTS], c.points_byte) << c.target;
        EXPECT_EQ(pad4(c.header + int64_t(field(coded.block, OFF_OP_COUNT))) % 4, 0);
        if (c.version < 2 && c.points_byte == 0) {
            // Six bytes per point are three 16-bit residuals.
            EXPECT_EQ(field(coded.block, OFF_GEOMETRY_LENGTH), 6 * mesh.point_count()) << "16-bit residuals";
        }
        if (c.version == 1) {
            EXPECT_GT(field(coded.block, OFF_NORMAL_LENGTH), 0);
        }
        const auto decoded = decompress(coded.block);
        ASSERT_EQ(decoded.result, 1) << c.target;
        // Triangles are compared as oriented sets through the vertex map, so the decoder's vertex
        // order does not matter.
        EXPECT_EQ(meshkit::oriented_triangles(decoded.faces, false, &coded.map), meshkit::oriented_triangles(mesh.faces));
        EXPECT_EQ(decoded.normals.empty(), !c.normal_section) << c.target;
        for (int v = 0; v < decoded.vertex_count; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(decoded.coords[3 * v + k], mesh.points[3 * coded.map[v] + k], 1.0f / 2047 + 1e-6f);
    }
}

TEST(ShellBlock, BoxMaximumDecodesExactly) {
    Mesh mesh = meshkit::uv_sphere(7, 9);
    // Forcing one coordinate to be the box maximum means its sample is the highest code. That
    // sample must decode to the stored maximum bit for bit, at every bit count tried.
    mesh.points[3 * 5] = 1.2345678f;  // the largest x
    for (int bits : {11, 16, 32}) {
        CompressParams params;
        params.target_version = 1000;
        for (int& b : params.coord_bits)
            b = bits;
        const auto coded = compress(mesh, params);
        ASSERT_EQ(coded.result, 1) << bits;
        const auto decoded = decompress(coded.block);
        ASSERT_EQ(decoded.result, 1);
        for (int v = 0; v < decoded.vertex_count; ++v)
            if (coded.map[v] == 5) {
                EXPECT_EQ(decoded.coords[3 * v], 1.2345678f) << bits;
            }
    }
}

// A box passed by the caller is used for quantising but is not stored in the block. Decoding
// therefore needs the same box handed in again.
TEST(ShellBlock, GlobalBoxIsNotWritten) {
    Mesh mesh = meshkit::two_components();
    const float box[6] = {-1, -1, -1, 10, 10, 10};
    CompressParams params;
    params.global_box = box;
    const auto coded = compress(mesh, params);
    ASSERT_EQ(coded.result, 1);
    EXPECT_EQ(aux_words(coded.block)[0] & AUX_BOX_PRESENT, 0);
    EXPECT_EQ(decompress(coded.block).result, 0) << "coordinates without a box";
    const auto decoded = decompress(coded.block, box);
    ASSERT_EQ(decoded.result, 1);
    for (int v = 0; v < decoded.vertex_count; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(decoded.coords[3 * v + k], mesh.points[3 * coded.map[v] + k], 11.0f / 2047);
}

// --- what the compressor accepts ----------------------------------------------

struct Acceptance {
    // Used as the test name by the instantiation below.
    const char* name;
    std::function<Mesh()> mesh;
    // May be null, in which case default parameters are used.
    std::function<void(CompressParams&)> params;
    // The value compress must return: 1 if the mesh is accepted, 0 if refused.
    int result;
    int triangles;  // decoded, when compressed
};

// Replaces the face list. Each face is stored as its vertex count followed by that many indices.
Mesh with_faces(Mesh m, std::vector<int32_t> faces) {
    m.faces = std::move(faces);
    return m;
}

// The refused meshes include a lone triangle, four unconnected triangles, an index past the four
// points of two_triangles, a negative face count, and a cut that slot factor 1.0 leaves no room
// for. Coordinate bits of 17 are refused at the default target but accepted at 1000. Bits of 33
// are refused even then. Normal bits of 40 pass at target 650. The 3 by 2 quad grid decodes to 12
// triangles, two per quad.
const Acceptance kAcceptance[] = {
    {"single_triangle", [] { return with_faces(meshkit::two_triangles(), {3, 0, 1, 2}); }, nullptr, 0, 0},
    {"repeated_vertex_skipped",
     [] { return with_faces(meshkit::two_triangles(), {3, 0, 1, 1, 3, 0, 1, 2, 3, 0, 2, 3}); }, nullptr, 1, 2},
    {"soup", [] {
         Mesh m;
         for (int i = 0; i < 12; ++i)
             m.add_point(float(i), float(i % 3), 0);
         m.faces = {3, 0, 1, 2, 3, 3, 4, 5, 3, 6, 7, 8, 3, 9, 10, 11};
         return m;
     }, nullptr, 0, 0},
    {"index_outside_points", [] { return with_faces(meshkit::two_triangles(), {3, 0, 1, 2, 3, 0, 2, 4}); }, nullptr, 0,
     0},
    {"hole_in_face_list", [] { return with_faces(meshkit::two_triangles(), {3, 0, 1, 2, -3, 0, 2, 3}); }, nullptr, 0,
     0},
    {"quads_fanned", [] { return meshkit::quad_grid(3, 2); }, nullptr, 1, 12},
    {"coordinate_bits_17_old_target", meshkit::tetrahedron, [](CompressParams& p) { p.coord_bits[1] = 17; }, 0, 0},
    {"coordinate_bits_17_target_1000", meshkit::tetrahedron,
     [](CompressParams& p) {
         p.coord_bits[1] = 17;
         p.target_version = 1000;
     },
     1, 4},
    {"coordinate_bits_33", meshkit::tetrahedron,
     [](CompressParams& p) {
         p.coord_bits[0] = 33;
         p.target_version = 1000;
     },
     0, 0},
    {"normal_bits_ignored_up_to_650", meshkit::tetrahedron,
     [](CompressParams& p) {
         p.normal_bits[2] = 40;
         p.target_version = 650;
     },
     1, 4},
    {"slot_factor_too_small_for_cuts", meshkit::tetrahedron, [](CompressParams& p) { p.slot_factor = 1.0f; }, 0, 0},
};

class ShellAccepts : public ::testing::TestWithParam<Acceptance> {};

TEST_P(ShellAccepts, ResultAndTriangles) {
    const Acceptance& c = GetParam();
    CompressParams params;
    if (c.params)
        c.params(params);
    const Mesh mesh = c.mesh();
    const auto coded = compress(mesh, params);
    EXPECT_EQ(coded.result, c.result);
    // A refused mesh has no block to decode, so the case ends there.
    if (coded.result != 1)
        return;
    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    // Every decoded triangle takes four entries, the count and three indices.
    EXPECT_EQ(int(decoded.faces.size()) / 4, c.triangles);
    EXPECT_EQ(meshkit::oriented_triangles(decoded.faces, false, &coded.map), meshkit::oriented_triangles(mesh.faces));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellAccepts, ::testing::ValuesIn(kAcceptance),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellBlock, SizeBound) {
    const Mesh tetra = meshkit::tetrahedron();
    int size = 0, vertices = 0;
    // With null parameters, 4 points and the 16-entry tetrahedron list give a bound of 18*4 + 2*72
    // + 82 bytes and 4 vertices.
    ASSERT_EQ(compressed_size_bound(4, 16, tetra.faces.data(), &size, &vertices, nullptr), 1);
    EXPECT_EQ(size, 18 * 4 + 2 * 72 + 82);
    EXPECT_EQ(vertices, 4);
    CompressParams params;
    params.slot_factor = 1.25f;
    ASSERT_EQ(compressed_size_bound(5, 16, tetra.faces.data(), &size, &vertices, &params), 1);
    // With slot factor 1.25 and 5 points, the middle term grows from 2*72 to 2*75.
    EXPECT_EQ(size, 18 * 4 + 2 * 75 + 82);
    const std::vector<int32_t> long_list(37, 0);  // 37 / 4 > 8
    EXPECT_EQ(compressed_size_bound(4, 37, long_list.data(), &size, &vertices, nullptr), 0);
    // A negative face count and a face whose three indices run past the list end are both refused
    // by the bound.
    const std::vector<int32_t> hole{3, 0, 1, 2, -3, 0, 1, 2};
    EXPECT_EQ(compressed_size_bound(4, 8, hole.data(), &size, &vertices, nullptr), 0);
    const std::vector<int32_t> overrun{3, 0, 1};
    EXPECT_EQ(compressed_size_bound(4, 3, overrun.data(), &size, &vertices, nullptr), 0);
}

TEST(ShellBlock, SmallBufferFailsWithoutOverrun) {
    Mesh mesh = meshkit::uv_sphere(10, 12);
    meshkit::add_vertex_normals(mesh);
    const auto full = compress(mesh);
    ASSERT_EQ(full.result, 1);
    // Every room here is smaller than the full block, down to four bytes short. compress_shell
    // must return 0 for each instead of writing past the block.
    for (size_t room : {size_t(10), size_t(30), full.block.size() / 2, full.block.size() - 4}) {
        std::vector<uint8_t> block(room);
        std::vector<int32_t> map(size_t(mesh.point_count()));
        int size = int(room), count = 0;
        EXPECT_EQ(compress_shell(mesh.point_count(), mesh.points.data(), mesh.normals.data(), int(mesh.faces.size()),
                                 mesh.faces.data(), &size, block.data(), &count, map.data(), nullptr),
                  0)
            << room;
    }
}

TEST(ShellBlock, StripsComeBackAsStrips) {
    Mesh mesh;
    // Three rows of six points. The z value varies with i*j so the surface is not flat.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            mesh.add_point(float(i), float(j), 0.1f * float(i * j % 3));
    // Each strip has 12 entries that alternate between row j and row j+1.
    for (int j = 0; j < 2; ++j) {
        mesh.faces.push_back(12);
        for (int i = 0; i < 6; ++i) {
            mesh.faces.push_back(j * 6 + i);
            mesh.faces.push_back((j + 1) * 6 + i);
        }
    }
    CompressParams params;
    params.options = OPTION_STRIPS;
    const auto coded = compress(mesh, params);
    ASSERT_EQ(coded.result, 1);
    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_TRUE(decoded.strips);
    EXPECT_EQ(decoded.faces.size(), mesh.faces.size());
    // The true argument reads both lists as strips, so the same triangles must come out.
    EXPECT_EQ(meshkit::oriented_triangles(decoded.faces, true, &coded.map), meshkit::oriented_triangles(mesh.faces, true));

    // Without the option the same list is read as two 12-gons.
    const auto plain = compress(mesh);
    ASSERT_EQ(plain.result, 1);
    EXPECT_FALSE(decompress(plain.block).strips);
}

TEST(ShellBlock, HandlesAreCutAndTheTrianglesKept) {
    const Mesh mesh = meshkit::torus(12, 8, true);
    const auto coded = compress(mesh);
    ASSERT_EQ(coded.result, 1);
    // A torus cannot be opened into a disc by cutting alone, so the D list must be present in the
    // aux flags.
    EXPECT_GT(aux_words(coded.block)[0] & AUX_D_PRESENT, 0) << "the cut loops are closed with hole fillers";
    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.vertex_count, mesh.point_count());
    EXPECT_EQ(meshkit::oriented_triangles(decoded.faces, false, &coded.map), meshkit::oriented_triangles(mesh.faces));
}

TEST(ShellBlock, HoleFillersTakeNoVertexNumber) {
    const Mesh mesh = meshkit::annulus(10);
    const auto coded = compress(mesh);
    ASSERT_EQ(coded.result, 1);
    // The annulus has 20 vertices and 20 triangles. Its 30 op codes include 10 hole fillers, which
    // add no vertices and no faces to the decoded output.
    EXPECT_EQ(field(coded.block, OFF_OP_COUNT), 20 + 10) << "ten hole-filler triangles";
    const auto decoded = decompress(coded.block);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.vertex_count, 20);
    EXPECT_EQ(decoded.faces.size(), 4u * 20);
}

// Decoding fixes a vertex order, and compressing that output again must reproduce the first block
// byte for byte with an identity map. This holds across spheres, a closed solid, two components, a
// bowtie and a quad grid.
TEST(ShellBlock, ReencodingADecodedShellGivesTheSameBlock) {
    for (const Mesh& source : {meshkit::uv_sphere(9, 11), meshkit::tetrahedron(), meshkit::two_components(),
                               meshkit::bowtie(), meshkit::quad_grid(4, 3)}) {
        Mesh mesh = source;
        meshkit::add_vertex_normals(mesh);
        const auto first = compress(mesh);
        ASSERT_EQ(first.result, 1);
        const auto decoded = decompress(first.block);
        Mesh again;
        again.points = decoded.coords;
        again.normals = decoded.normals;
        again.faces = decoded.faces;
        const auto second = compress(again);
        ASSERT_EQ(second.result, 1);
        EXPECT_EQ(second.block, first.block);
        for (size_t i = 0; i < second.map.size(); ++i)
            EXPECT_EQ(second.map[i], int32_t(i));
    }
}

// --- what the decompressor rebuilds -------------------------------------------

TEST(ShellBlock, ZeroOpCodesDecodeToNothing) {
    // A builder with a vertex count of 0 must decode successfully to no vertices and no faces.
    BlockBuilder b;
    b.vertex_count = 0;
    const auto decoded = decompress(b.build());
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.vertex_count, 0);
    EXPECT_TRUE(decoded.faces.empty());
}

TEST(ShellBlock, SplitThenTheSetAsideLoop) {
    // A pentagon 0..4 coded S E E: the S triangle (0, 1, 3) splits the loop;
    // (3, 1, 2) closes the part that continues; the set-aside part resumes
    // on the edge from the S triangle's first vertex to its third.
    const std::vector<uint8_t> ops{OP_S, OP_E, OP_E};
    const AllocatorTable al;
    AuxLists aux(al);
    CornerArray corners(al);
    std::vector<int32_t> faces(12);
    int decoded = 0;
    // Three op codes must decode to three triangles over five vertices.
    ASSERT_EQ(decode_connectivity(al, 3, ops.data(), aux, corners, faces.data(), &decoded), 1);
    EXPECT_EQ(decoded, 5);
    // The three triangles are (0,1,3), (3,1,2) and (0,3,4), each stored as a count followed by
    // indices.
    EXPECT_EQ(faces, (std::vector<int32_t>{3, 0, 1, 3, 3, 3, 1, 2, 3, 0, 3, 4}));
    EXPECT_EQ(corners[6].twin, 2) << "edge 0-3 of the last triangle lies against the S triangle";
    EXPECT_EQ(corners[2].twin, 6);
    EXPECT_EQ(corners[1].twin, 3) << "edge 1-3 against the triangle that continued";
    OffsetVector offsets;
    int loop = 0;
    // compute_split_offsets must find the initial loop of five vertices and one offset, 1, for the
    // single S.
    ASSERT_EQ(compute_split_offsets(al, 3, ops.data(), aux, &loop, offsets), 1);
    EXPECT_EQ(loop, 5);
    EXPECT_EQ(offsets.at(0), 1);
}

TEST(ShellBlock, SplitOffsetExamples) {
    const AllocatorTable al;
    AuxLists aux(al);
    OffsetVector offsets;
    struct Case {
        std::vector<uint8_t> ops;
        int loop;
    };
    // Each op-code sequence must imply this initial loop length: E alone gives 3, R E gives 4, C R
    // E gives 3 and L L E gives 5. The offsets vector is reused from one case to the next.
    for (const Case& c : {Case{{OP_E}, 3}, Case{{OP_R, OP_E}, 4}, Case{{OP_C, OP_R, OP_E}, 3},
                          Case{{OP_L, OP_L, OP_E}, 5}}) {
        int loop = 0;
        ASSERT_EQ(compute_split_offsets(al, int(c.ops.size()), c.ops.data(), aux, &loop, offsets), 1);
        EXPECT_EQ(loop, c.loop);
    }
}

TEST(ShellBlock, OldHoleAndHandleOpCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> ops;
        std::vector<int32_t> aux;
        int vertices, triangles;
    };
    // Each case gives hand-built op codes and aux words, with the vertex and triangle counts that
    // version 1 must decode them to.
    const Case cases[] = {
        // A triangle loop, a hole of three vertices joined, then closed up.
        {"hole", {OP_HOLE, OP_R, OP_R, OP_R, OP_R, OP_E}, {AUX_A_PRESENT, 1, 3}, 6, 6},
        // A split whose set-aside loop is joined back by a handle.
        {"handle", {OP_S, OP_HANDLE, OP_L, OP_L, OP_E},
         {AUX_A_PRESENT | AUX_BC_PRESENT | AUX_C_NOT_EMPTY, 1, 1, 2, 0, 0}, 3, 5},
    };
    for (const Case& c : cases) {
        BlockBuilder b;
        b.version = 1;
        b.ops = c.ops;
        b.aux = c.aux;
        b.vertex_count = c.vertices;
        const auto decoded = decompress(b.build());
        ASSERT_EQ(decoded.result, 1) << c.name;
        EXPECT_EQ(int(decoded.faces.size()) / 4, c.triangles) << c.name;
        for (size_t i = 0; i < decoded.faces.size(); i += 4)
            for (int k = 1; k <= 3; ++k)
                EXPECT_LT(decoded.faces[i + size_t(k)], c.vertices);
        b.version = 2;  // not op-codes of version 2
        EXPECT_EQ(decompress(b.build()).result, 0) << c.name;
    }
}

// --- blocks that must be refused ---------------------------------------------

struct BadBlock {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
};

// A valid compressed block, a sphere with normals, for the mutated cases to corrupt.
std::vector<uint8_t> good_block() {
    Mesh mesh = meshkit::uv_sphere(6, 8);
    meshkit::add_vertex_normals(mesh);
    return compress(mesh).block;
}

// Applies one corruption to a fresh valid block.
std::vector<uint8_t> mutated(std::function<void(std::vector<uint8_t>&)> change) {
    auto block = good_block();
    change(block);
    return block;
}

// The smallest valid builder: two triangles coded R E over four vertices, for the built cases to
// alter.
BlockBuilder triangle_pair() {
    BlockBuilder b;
    b.ops = {OP_R, OP_E};
    b.vertex_count = 4;
    return b;
}

std::vector<uint8_t> built(std::function<void(BlockBuilder&)> change) {
    BlockBuilder b = triangle_pair();
    change(b);
    return b.build();
}

// Every block here must make decompress_shell return 0.
const BadBlock kBadBlocks[] = {
    {"empty", [] { return std::vector<uint8_t>(); }},
    {"truncated_header", [] {
         auto b = good_block();
         // Eighteen bytes is shorter than either header size, 20 or 24.
         b.resize(18);
         return b;
     }},
    {"truncated_sections", [] {
         auto b = good_block();
         b.resize(b.size() - 8);
         return b;
     }},
    {"version_3", [] { return mutated([](auto& b) { b[0] = 3; }); }},
    {"op_count_past_block", [] { return mutated([](auto& b) { put_i32(&b[OFF_OP_COUNT], 1 << 20); }); }},
    {"negative_op_count", [] { return mutated([](auto& b) { put_i32(&b[OFF_OP_COUNT], -5); }); }},
    {"vertex_count_too_large", [] { return built([](BlockBuilder& b) { b.vertex_count = 7; }); }},
    {"vertex_count_wrong", [] { return built([](BlockBuilder& b) { b.vertex_count = 3; }); }},
    {"aux_length_past_block", [] { return mutated([](auto& b) { put_i32(&b[OFF_AUX_LENGTH], 1 << 24); }); }},
    {"aux_count_huge", [] { return built([](BlockBuilder& b) { b.aux = {AUX_D_PRESENT, 0x7fffffff}; }); }},
    {"aux_count_negative", [] { return built([](BlockBuilder& b) { b.aux = {AUX_A_PRESENT, -2}; }); }},
    {"e_count_odd", [] { return built([](BlockBuilder& b) { b.aux = {AUX_E_PRESENT, 1, 0}; }); }},
    {"d_entry_past_decoded", [] { return built([](BlockBuilder& b) { b.aux = {AUX_D_PRESENT, 1, 4}; }); }},
    {"e_entry_past_decoded", [] { return built([](BlockBuilder& b) { b.aux = {AUX_E_PRESENT, 2, 9, 0}; }); }},
    {"e_target_past_final", [] {
         return built([](BlockBuilder& b) {
             b.aux = {AUX_E_PRESENT, 2, 3, 3};
             b.vertex_count = 3;
         });
     }},
    {"coordinate_bits_0", [] {
         // The second axis gets 0 coordinate bits.
         return built([](BlockBuilder& b) { b.aux = {AUX_COORD_BITS_PRESENT, 11, 0, 11}; });
     }},
    {"normal_bits_33", [] { return built([](BlockBuilder& b) { b.aux = {AUX_NORMAL_BITS_PRESENT, 33, 8, 8}; }); }},
    {"op_code_7", [] { return built([](BlockBuilder& b) { b.ops = {OP_R, 7}; }); }},
    {"no_closing_e", [] { return built([](BlockBuilder& b) { b.ops = {OP_R, OP_R}; }); }},
    {"initial_loop_below_one", [] { return built([](BlockBuilder& b) { b.ops = {OP_C, OP_C, OP_C, OP_E}; }); }},
    {"split_past_the_loop", [] { return built([](BlockBuilder& b) { b.ops = {OP_S, OP_E}; }); }},
    {"split_offset_negative", [] { return built([](BlockBuilder& b) { b.ops = {OP_S, OP_C, OP_C, OP_E, OP_E}; }); }},
    {"points_without_box", [] { return built([](BlockBuilder& b) { b.points = 3; }); }},
    {"normals_without_offset_20", [] {
         // The normals byte is set but the geometry section has only four zero bytes.
         return built([](BlockBuilder& b) {
             b.normals = 3;
             b.geometry = {0, 0, 0, 0};
         });
     }},
    {"geometry_past_block", [] { return mutated([](auto& b) { put_i32(&b[OFF_GEOMETRY_LENGTH], 1 << 20); }); }},
    {"bit_stream_ends_early", [] {
         return mutated([](auto& b) {
             const int32_t length = get_i32(&b[OFF_GEOMETRY_LENGTH]);
             // The precedence is (length / 2) & ~3. This halves the length and rounds it down to a
             // multiple of four, so 100 becomes 48. The section then ends before its bit stream
             // does.
             put_i32(&b[OFF_GEOMETRY_LENGTH], length / 2 & ~3);
             put_i32(&b[OFF_NORMAL_LENGTH], length / 2 & ~3);
         });
     }},
    {"absolute_count_past_vertices", [] {
         return built([](BlockBuilder& b) {
             // Coordinates are present with a box. The counts written are 9 and 0, while the two
             // triangles have only four vertices.
             b.points = 3;
             b.aux = {AUX_BOX_PRESENT, 0, 0, 0, 0x3f800000, 0x3f800000, 0x3f800000};
             std::vector<uint8_t> g(8, 0);
             BitWriter w(8, g.data());
             w.put_signed(0, RESIDUAL_WIDTHS);
             w.put_signed(9, COUNT_WIDTHS);
             w.put_signed(0, COUNT_WIDTHS);
             w.finish();
             b.geometry = g;
         });
     }},
    {"strip_corner_past_table", [] {
         return built([](BlockBuilder& b) {
             // The hand-written geometry sets the strips flag to 1, then writes counts 0, 0, 1 and
             // 6, and a residual of 0.
             std::vector<uint8_t> g(16, 0);
             BitWriter w(16, g.data());
             w.put_signed(1, RESIDUAL_WIDTHS);
             w.put_signed(0, COUNT_WIDTHS);
             w.put_signed(0, COUNT_WIDTHS);
             w.put_signed(1, COUNT_WIDTHS);
             w.put_signed(6, COUNT_WIDTHS);
             w.put_signed(0, RESIDUAL_WIDTHS);
             w.finish();
             b.geometry = g;
         });
     }},
    {"legacy_points_too_short", [] {
         return built([](BlockBuilder& b) {
             b.version = 0;
             b.aux = {AUX_BOX_PRESENT, 0, 0, 0, 0x3f800000, 0x3f800000, 0x3f800000};
             b.geometry = std::vector<uint8_t>(12, 0);  // four vertices need 24 bytes
         });
     }},
    {"legacy_hole_past_list", [] {
         return built([](BlockBuilder& b) {
             // A version-1 hole op code with no aux list for it to read.
             b.version = 1;
             b.ops = {OP_HOLE, OP_E};
         });
     }},
    {"legacy_handle_too_deep", [] {
         return built([](BlockBuilder& b) {
             // A handle whose aux entries are given with the op codes S, HANDLE and E.
             b.version = 1;
             b.ops = {OP_S, OP_HANDLE, OP_E};
             b.aux = {AUX_A_PRESENT | AUX_BC_PRESENT, 1, 1, 2, 5, 0};
         });
     }},
};

class ShellRefusesBlock : public ::testing::TestWithParam<BadBlock> {};

TEST_P(ShellRefusesBlock, WithoutReadingOutside) {
    const auto block = GetParam().make();
    // Outputs sized from the header when it can be read, else a little room.
    int vertices = 0, normals = 0, faces = 0;
    // When the header can be read, the output buffers are sized from it; otherwise every size is
    // taken as 0.
    if (!read_block_header(int64_t(block.size()), block.data(), &vertices, &normals, &faces))
        vertices = normals = faces = 0;
    // The extra three floats and four indices keep every output buffer non-empty even when the
    // sizes are 0.
    std::vector<float> coords(3 * size_t(vertices) + 3), nout(3 * size_t(normals) + 3);
    std::vector<int32_t> list(size_t(faces) + 4);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    int count = 0, length = faces;
    bool strips = false;
    DecompressParams params;
    // Every other case gets a box, so only points_without_box can fail for lack of one.
    if (std::string(GetParam().name) != "points_without_box")
        params.global_box = box;
    // An empty block is passed as a null pointer with size 0.
    EXPECT_EQ(decompress_shell(int64_t(block.size()), block.empty() ? nullptr : block.data(), &count, coords.data(),
                               nout.data(), &strips, &length, list.data(), &params),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellRefusesBlock, ::testing::ValuesIn(kBadBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellBlock, FaceListRoomIsChecked) {
    const auto block = good_block();
    int vertices = 0, normals = 0, faces = 0;
    ASSERT_EQ(read_block_header(int64_t(block.size()), block.data(), &vertices, &normals, &faces), 1);
    std::vector<float> coords(3 * size_t(vertices)), nout(3 * size_t(normals));
    std::vector<int32_t> list(static_cast<size_t>(faces));
    // The face-list room is one entry short of what the header asks for, so decompress_shell must
    // refuse the block.
    int count = 0, length = faces - 1;
    bool strips = false;
    EXPECT_EQ(decompress_shell(int64_t(block.size()), block.data(), &count, coords.data(), nout.data(), &strips, &length,
                               list.data(), nullptr),
              0);
}

}  // namespace
