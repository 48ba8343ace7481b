// The documented edge cases of the shell: its record, optimisation,
// compressed block, compression, decompression and their support, one row
// each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/ShellWeld.h"
#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using namespace shellcodec;
using meshkit::Mesh;
using y3dtest::Bytes;

// One allocator table shared by every container the support cases build.
const AllocatorTable kHeap;

// Writes through a 4096-byte sink; a failed write is reported, but its bytes are still returned.
Bytes write_record(BStreamFileToolkit& tk, TK_Shell& shell) {
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(StatusOk, sink.write(shell)) << tk.LastError();
    return sink.bytes();
}

OpcodeStatus read_record(BStreamFileToolkit& tk, TK_Shell& shell, const Bytes& record) {
    // Reading at the writer's target version makes the reader follow the same version rules the
    // write used.
    tk.file_version = tk.target_version;
    // The opcode byte is stripped, and the rest goes to ReadPieces with the whole record size as
    // the piece.
    return y3dtest::ReadPieces(shell, tk, Bytes(record.begin() + 1, record.end()), record.size());
}

// A shell of raw points 0 .. N - 1 and FACES.
TK_Shell& raw_shell(TK_Shell& shell, int32_t n, const std::vector<int32_t>& faces, uint8_t options = kPolyOptAlways) {
    // Only x is set, to the point's index, so after a round trip a point's x still names it; y and
    // z stay 0.
    std::vector<float> points(3 * size_t(n));
    for (int32_t i = 0; i < n; ++i)
        points[3 * size_t(i)] = float(i);
    shell.options = options;
    shell.AssignPoints(n, points.data());
    shell.AssignFaceList(int32_t(faces.size()), faces.data());
    return shell;
}

// Reads the 32-bit header field at OFFSET through the codec's own get_i32, so the byte order
// matches the writer's.
int32_t header(const std::vector<uint8_t>& block, int offset) { return get_i32(&block[size_t(offset)]); }

struct EdgeCase {
    const char* name;
    void (*check)();
};

// Each case is a name and a function; the single test below runs them all in order.
const EdgeCase kEdgeCases[] = {
    // --- support ---
    {"int_stack_grows_6_12_24_and_a_list_0_2_4", [] {
         IntList stack(kHeap), list(kHeap);
         stack.init(6);
         std::vector<int> seen;
         // Thirteen pushes on a stack started at 6: capacity doubles to 12 on the seventh push and
         // to 24 on the thirteenth, recorded only when it changes.
         for (int i = 0; i < 13; ++i) {
             stack.push(i);
             if (seen.empty() || seen.back() != stack.capacity())
                 seen.push_back(stack.capacity());
         }
         EXPECT_EQ(seen, (std::vector<int>{6, 12, 24}));
         // The list is never initialised; its first push gives capacity 2, which doubles to 4 on
         // the third.
         list.push(1);
         EXPECT_EQ(list.capacity(), 2);
         list.push(2);
         list.push(3);
         EXPECT_EQ(list.capacity(), 4);
     }},
    {"corner_array_of_3_grows_to_8_of_100_to_120", [] {
         for (auto [from, to] : {std::pair{3, 8}, std::pair{100, 120}}) {
             CornerArray corners(kHeap);
             corners.create(from);
             // from + 1 appends overflow the created size exactly once: 3 grows to 8, and 100
             // grows to 120.
             for (int i = 0; i <= from; ++i)
                 corners.append();
             EXPECT_EQ(corners.capacity(), to);
         }
     }},
    {"thirty_two_one_bit_values_fill_one_word", [] {
         std::vector<uint8_t> buffer(8);
         BitWriter out(8, buffer.data());
         // Thirty-two 1-bit puts fill exactly one 32-bit word, so finish reports 4 bytes.
         for (int i = 0; i < 32; ++i)
             out.put(1, 1);
         EXPECT_EQ(out.finish(), 4);
     }},
    {"a_32_bit_value_after_a_full_word_goes_into_the_next", [] {
         std::vector<uint8_t> buffer(8);
         BitWriter out(8, buffer.data());
         // The first value fills the whole word, so the second must start the next word, giving 8
         // bytes, and it reads back intact after the first.
         out.put(0xFFFFFFFF, 32);
         out.put(0x12345678, 32);
         EXPECT_EQ(out.finish(), 8);
         BitReader in(8, buffer.data());
         uint32_t v;
         ASSERT_TRUE(in.get(32, &v));
         ASSERT_TRUE(in.get(32, &v));
         EXPECT_EQ(v, 0x12345678u);
     }},
    {"lookup_in_a_table_with_nothing_in_use_is_not_found", [] {
         HashTable table;
         table.create(5);
         // Nothing was inserted, so looking up key 3 must report not found.
         EXPECT_FALSE(table.lookup(3, nullptr));
     }},
    {"the_box_maximum_quantises_to_the_top_and_back_exactly", [] {
         const float box[6] = {0, 0, 0, 3.3f, 1, 1}, value[3] = {3.3f, 1, 1};
         const int bits[3] = {11, 11, 11};
         int32_t q[3];
         float back[3];
         // With 11 bits the top step is 2^11 − 1 = 2047; dequantising 2047 must give back the box
         // maximum 3.3 itself, not a neighbour rounded from it.
         quantise(1, value, nullptr, box, bits, q);
         EXPECT_EQ(q[0], 2047);
         dequantise(1, q, box, bits, back);
         EXPECT_EQ(back[0], 3.3f);
     }},
    // --- block ---
    {"a_closed_tetrahedron_gives_4_triangles_4_vertices_one_e_pair", [] {
         // The closed tetrahedron gives 4 op codes and 4 vertices in the header, and 4 decoded
         // triangles of 4 ints each (count plus three indices) = 16.
         const auto coded = shelltest::compress(meshkit::tetrahedron());
         ASSERT_EQ(coded.result, 1);
         EXPECT_EQ(header(coded.block, OFF_OP_COUNT), 4);
         EXPECT_EQ(header(coded.block, OFF_VERTEX_COUNT), 4);
         const auto decoded = shelltest::decompress(coded.block);
         EXPECT_EQ(decoded.faces.size(), 16u);
         EXPECT_EQ(decoded.vertex_count, 4);
         // The auxiliary section starts after the 24-byte header and 4 op bytes, padded to four;
         // its second word holds 2.
         const int64_t aux = pad4(24 + 4);
         EXPECT_EQ(get_i32(&coded.block[size_t(aux) + 4]), 2) << "one E pair";
     }},
    {"normals_without_points_publisher_bytes_2_and_3_are_0_and_3", [] {
         Mesh mesh = meshkit::uv_sphere(5, 6);
         meshkit::add_vertex_normals(mesh);
         CompressParams p;
         // Target 1000 with 8-bit normals lets the normals into the block; with no points passed,
         // all geometry is normals, so the normal length equals the geometry length.
         p.target_version = 1000;
         for (int& b : p.normal_bits)
             b = 8;
         const auto coded = shelltest::compress(mesh, p, false);
         ASSERT_EQ(coded.result, 1);
         EXPECT_EQ(coded.block[OFF_POINTS], 0);
         EXPECT_EQ(coded.block[OFF_NORMALS], 3);
         EXPECT_EQ(header(coded.block, OFF_NORMAL_LENGTH), header(coded.block, OFF_GEOMETRY_LENGTH));
     }},
    {"no_points_normals_or_strips_means_no_geometry_section", [] {
         // With points left out, both the geometry length and the normal length in the header must
         // be 0.
         const auto coded = shelltest::compress(meshkit::two_triangles(), {}, false);
         EXPECT_EQ(header(coded.block, OFF_GEOMETRY_LENGTH), 0);
         EXPECT_EQ(header(coded.block, OFF_NORMAL_LENGTH), 0);
     }},
    {"an_auxiliary_table_of_empty_lists_and_default_bits_is_one_word_0", [] {
         const auto coded = shelltest::compress(meshkit::two_triangles(), {}, false);
         // Two op codes end at byte 26, padded to 28, where the single auxiliary word holds 0; the
         // aux length is 4 bytes.
         EXPECT_EQ(header(coded.block, OFF_AUX_LENGTH), 4);
         EXPECT_EQ(get_i32(&coded.block[28]), 0);
     }},
    // --- compression ---
    {"a_triangle_with_a_repeated_vertex_is_skipped", [] {
         Mesh m = meshkit::two_triangles();
         // The first triangle repeats vertex 1, so only the other two are coded, giving 2 op
         // codes.
         m.faces = {3, 0, 1, 1, 3, 0, 1, 2, 3, 0, 2, 3};
         const auto coded = shelltest::compress(m);
         ASSERT_EQ(coded.result, 1);
         EXPECT_EQ(header(coded.block, OFF_OP_COUNT), 2);
     }},
    {"a_single_triangle_is_not_compressed", [] {
         Mesh m = meshkit::two_triangles();
         // A lone triangle yields result 0, refused by either the size bound or the compressor.
         m.faces = {3, 0, 1, 2};
         EXPECT_EQ(shelltest::compress(m).result, 0);
     }},
    {"two_triangles_are_one_loop_of_four_and_two_op_codes", [] {
         const auto coded = shelltest::compress(meshkit::two_triangles());
         // The two triangles share an edge, so they form one boundary loop of four, coded as R
         // then E in the first op bytes after the 24-byte header.
         EXPECT_EQ(header(coded.block, OFF_OP_COUNT), 2);
         EXPECT_EQ(coded.block[24], OP_R);
         EXPECT_EQ(coded.block[25], OP_E);
     }},
    {"a_face_list_over_8_n_or_with_a_hole_is_not_compressed", [] {
         int size, vertices;
         const std::vector<int32_t> long_list(37, 3);
         // 37 face-list ints for 4 points exceed 8 × 4 = 32, so the bound refuses; the -3 group is
         // a hole and is refused as well.
         EXPECT_EQ(compressed_size_bound(4, 37, long_list.data(), &size, &vertices, nullptr), 0);
         const std::vector<int32_t> hole{3, 0, 1, 2, -3, 1, 2, 3};
         EXPECT_EQ(compressed_size_bound(4, 8, hole.data(), &size, &vertices, nullptr), 0);
     }},
    {"a_triangle_soup_is_not_compressed", [] {
         Mesh m;
         // Nine points at x = i with y alternating 0 and 1; the three triangles share no vertex,
         // so there is no connectivity to code.
         for (int i = 0; i < 9; ++i)
             m.add_point(float(i), float(i % 2), 0);
         m.faces = {3, 0, 1, 2, 3, 3, 4, 5, 3, 6, 7, 8};
         EXPECT_EQ(shelltest::compress(m).result, 0);
     }},
    // --- decompression ---
    {"zero_op_codes_decode_to_nothing", [] {
         // The default builder is version 2 with zero op codes, one zero aux word and no geometry;
         // decoding must succeed and produce nothing.
         shelltest::BlockBuilder b;
         const auto decoded = shelltest::decompress(b.build());
         EXPECT_EQ(decoded.result, 1);
         EXPECT_EQ(decoded.vertex_count, 0);
         EXPECT_TRUE(decoded.faces.empty());
     }},
    {"hole_fillers_never_reach_the_output_nor_take_numbers", [] {
         const Mesh m = meshkit::annulus(8);
         // The annulus has a hole; the decoded vertex count and face-list length must equal the
         // input's, so nothing used to close the hole appears in the output.
         const auto decoded = shelltest::decompress(shelltest::compress(m).block);
         EXPECT_EQ(decoded.vertex_count, m.point_count());
         EXPECT_EQ(decoded.faces.size(), m.faces.size());
     }},
    {"a_triangle_on_a_duplicate_gets_the_vertex_it_duplicates", [] {
         const auto coded = shelltest::compress(meshkit::bowtie());
         ASSERT_EQ(coded.result, 1);
         const auto decoded = shelltest::decompress(coded.block);
         ASSERT_EQ(decoded.result, 1);
         EXPECT_EQ(decoded.vertex_count, 7);
         ASSERT_EQ(decoded.faces.size(), 16u) << "four triangles";
         // Every triangle must have count 3 and indices below the 7 decoded vertices, so no index
         // points past them at a duplicate.
         for (size_t i = 0; i < decoded.faces.size(); i += 4) {
             EXPECT_EQ(decoded.faces[i], 3);
             for (int k = 1; k <= 3; ++k)
                 EXPECT_LT(decoded.faces[i + size_t(k)], 7);
         }
     }},
    {"strip_records_return_strips_and_the_shell_sets_option_4", [] {
         BStreamFileToolkit tk;
         tk.write_flags = kWriteFlagPointsAsFloats | kWriteFlagConnectivityCompression;
         TK_Shell shell;
         // Eight points as one strip of 8 indices, with compression asked for alongside strips.
         raw_shell(shell, 8, {8, 0, 4, 1, 5, 2, 6, 3, 7}, kPolyOptAlways | kPolyOptStrips | kPolyOptCompressed);
         const Bytes record = write_record(tk, shell);
         EXPECT_EQ(record[1] & kPolyOptStrips, 0) << "cleared when written";
         TK_Shell back;
         // Reading back sets the strips option again and returns a single strip: a count of 8 plus
         // 8 indices, 9 ints.
         ASSERT_EQ(StatusOk, read_record(tk, back, record)) << tk.LastError();
         EXPECT_NE(back.options & kPolyOptStrips, 0);
         ASSERT_EQ(back.face_list.size(), 9u);
         EXPECT_EQ(back.face_list[0], 8);
         // Point i lies at x = i: the strip names the same triangles.
         std::vector<int32_t> map(8);
         for (int v = 0; v < 8; ++v)
             map[size_t(v)] = int32_t(back.points[3 * size_t(v)]);
         // Both sides are turned into oriented triangles in the input numbering, so the strip
         // passes if each triangle and its winding survive.
         EXPECT_EQ(meshkit::oriented_triangles(back.face_list, true, &map),
                   meshkit::oriented_triangles({8, 0, 4, 1, 5, 2, 6, 3, 7}, true));
     }},
    {"a_block_without_geometry_gives_no_points_raw_points_follow", [] {
         BStreamFileToolkit tk;
         // Publisher flags on two components: the block carries no geometry, and the raw points
         // are written after it.
         tk.write_flags = 0x1A06;
         TK_Shell shell;
         shell.ChooseWriteSuboptions(tk, false, true);
         const Mesh m = meshkit::two_components();
         shell.AssignPoints(m.point_count(), m.points.data());
         shell.AssignFaceList(int32_t(m.faces.size()), m.faces.data());
         const Bytes record = write_record(tk, shell);
         // The block starts at byte 8 of the record, so header fields are read at 8 + offset.
         EXPECT_EQ(get_i32(&record[8 + OFF_GEOMETRY_LENGTH]), 0);
         TK_Shell back;
         ASSERT_EQ(StatusOk, read_record(tk, back, record));
         // Raw points come back bit for bit.
         EXPECT_EQ(back.points, shell.points);
     }},
    {"a_coordinate_at_the_top_step_comes_back_as_the_box_maximum", [] {
         Mesh m = meshkit::uv_sphere(5, 7);
         // x of input vertex 1 becomes 7.77; it must decode to exactly 7.77, and the vertex is
         // found through the map from decoded to input numbering.
         m.points[3] = 7.77f;
         const auto coded = shelltest::compress(m);
         ASSERT_EQ(coded.result, 1);
         const auto decoded = shelltest::decompress(coded.block);
         ASSERT_EQ(decoded.result, 1);
         ASSERT_EQ(size_t(decoded.vertex_count), coded.map.size());
         int found = 0;
         for (int v = 0; v < decoded.vertex_count; ++v)
             if (coded.map[size_t(v)] == 1) {
                 ++found;
                 EXPECT_EQ(decoded.coords[3 * size_t(v)], 7.77f);
             }
         EXPECT_EQ(found, 1) << "input vertex 1 comes back once";
     }},
    {"an_s_continued_after_an_e_resumes_on_its_first_to_third_edge", [] {
         // S, E, E over 3 vertices: face slots 8..11 must hold the third triangle as count 3 then
         // 0, 3, 4, and corner 6 must be twinned with corner 2.
         const uint8_t ops[] = {OP_S, OP_E, OP_E};
         AuxLists aux(kHeap);
         CornerArray corners(kHeap);
         std::vector<int32_t> faces(12);
         int decoded = 0;
         ASSERT_EQ(decode_connectivity(kHeap, 3, ops, aux, corners, faces.data(), &decoded), 1);
         EXPECT_EQ(std::vector<int32_t>(faces.begin() + 8, faces.end()), (std::vector<int32_t>{3, 0, 3, 4}));
         EXPECT_EQ(corners[6].twin, 2);
     }},
    // --- record ---
    {"a_shell_of_0_points_writes_scheme_4_count_0_and_faces", [] {
         BStreamFileToolkit tk;
         TK_Shell shell;
         // Quantised and compressed options are asked for on a shell with no points; the writer
         // drops both and writes the raw form with count 0, scheme 1, length 1 and width 8.
         shell.options = kPolyOptAlways | kPolyOptQuantizedPoints | kPolyOptCompressed;
         const Bytes record = write_record(tk, shell);
         EXPECT_EQ(record, (Bytes{'S', 0x12, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 8}));
     }},
    {"packing_widths_127_128_with_holes_255_256_without", [] {
         // With holes the width goes to 16 at 128, since negative counts need a sign; without
         // holes it goes to 16 at 256.
         for (auto [largest, holes, bits] :
              {std::tuple{127, true, 8}, {128, true, 16}, {255, false, 8}, {256, false, 16}}) {
             BStreamFileToolkit tk;
             TK_Shell shell;
             std::vector<int32_t> faces{3, 0, 1, largest};
             if (holes)
                 faces.insert(faces.end(), {-3, 0, 1, 2});
             std::vector<uint8_t> packed;
             int32_t length = 0;
             ASSERT_EQ(StatusOk, shell.pack_face_list(tk, int32_t(faces.size()), faces.data(), holes, length, packed));
             EXPECT_EQ(packed[0], bits) << largest;
         }
     }},
    {"3_0_1_2_minus3_3_4_5_is_one_face_with_a_hole", [] {
         BStreamFileToolkit tk;
         TK_Shell shell;
         // Points 3..5 form a hole in the one face, so the face count is 1; writing sets the holes
         // bit in options2 and the option-word bit in options.
         raw_shell(shell, 6, {3, 0, 1, 2, -3, 3, 4, 5});
         EXPECT_EQ(shell.face_count, 1);
         write_record(tk, shell);
         EXPECT_NE(shell.options2 & kPolyOpt2Holes, 0);
         EXPECT_NE(shell.options & kPolyOptOptionWord, 0);
     }},
    {"strips_4_0_1_2_3_give_2_triangles", [] {
         TK_Shell shell;
         // A strip of 4 indices names 4 − 2 = 2 triangles.
         raw_shell(shell, 4, {4, 0, 1, 2, 3}, kPolyOptAlways | kPolyOptStrips);
         EXPECT_EQ(shell.face_count, 2);
     }},
    {"a_shell_with_face_colours_is_never_compressed", [] {
         BStreamFileToolkit tk;
         tk.write_flags = 0x1A06;
         TK_Shell shell;
         shell.ChooseWriteSuboptions(tk, false, true);
         const Mesh m = meshkit::uv_sphere(4, 5);
         shell.AssignPoints(m.point_count(), m.points.data());
         shell.AssignFaceList(int32_t(m.faces.size()), m.faces.data());
         // One colour per face; having face colours keeps the shell out of compression.
         std::vector<float> colors(3 * size_t(shell.face_count), 1.0f);
         shell.AssignFaceColors(colors.data());
         EXPECT_EQ(write_record(tk, shell)[1] & kPolyOptCompressed, 0);
     }},
    {"a_point_count_of_16777217_is_bad", [] {
         BStreamFileToolkit tk;
         TK_Shell shell;
         // One past 2^24 = 16777216 points must be refused with this message.
         EXPECT_EQ(StatusFailed, read_record(tk, shell, y3dtest::Join({{'S', 0x12, 0}, y3dtest::Le32(16777217)})));
         EXPECT_EQ(tk.LastError(), "bad Shell Point count");
     }},
    {"normal_bits_10_keep_normals_out_of_the_block_24_put_them_in", [] {
         // At 10 bits the normals stay out of the block (byte 0); at 24 bits they go in (byte 3).
         for (auto [bits, in_block] : {std::pair{10, false}, std::pair{24, true}}) {
             BStreamFileToolkit tk;
             tk.write_flags = 0x1A06;
             tk.normal_bits = bits;
             TK_Shell shell;
             shell.ChooseWriteSuboptions(tk, false, true);
             Mesh m = meshkit::uv_sphere(4, 5);
             meshkit::add_vertex_normals(m);
             shell.AssignPoints(m.point_count(), m.points.data());
             shell.AssignFaceList(int32_t(m.faces.size()), m.faces.data());
             shell.AssignVertexNormals(m.normals.data());
             const Bytes record = write_record(tk, shell);
             EXPECT_EQ(record[8 + OFF_NORMALS], in_block ? 3 : 0) << bits;
         }
     }},
    // --- optimisation ---
    {"a_cube_of_24_with_face_normals_stays_without_them_becomes_8", [] {
         for (bool normals : {true, false}) {
             std::vector<float> points, n;
             std::vector<int32_t> faces;
             // Six faces, two per axis, each with its own four corners and a normal along that
             // axis: 24 points at only 8 distinct positions.
             for (int f = 0; f < 6; ++f) {
                 const int axis = f / 2, side = f % 2;
                 faces.push_back(4);
                 for (int k = 0; k < 4; ++k) {
                     float p[3], d[3] = {0, 0, 0};
                     p[axis] = float(side);
                     p[(axis + 1) % 3] = float(k == 1 || k == 2);
                     p[(axis + 2) % 3] = float(k >= 2);
                     d[axis] = side ? 1.0f : -1.0f;
                     faces.push_back(int32_t(points.size() / 3));
                     points.insert(points.end(), p, p + 3);
                     n.insert(n.end(), d, d + 3);
                 }
             }
             TK_Shell shell;
             shell.AssignPoints(24, points.data());
             shell.AssignFaceList(int32_t(faces.size()), faces.data());
             if (normals)
                 shell.AssignVertexNormals(n.data());
             // Submitting welds the shell: with normals, no two corners agree in both position and
             // normal, so 24 remain; without normals, the corners at each position merge, leaving
             // 8.
             shell.optimise = true;
             shell.submit(0);
             EXPECT_EQ(shell.point_count, normals ? 24 : 8);
         }
     }},
    {"an_idle_vertex_is_dropped_and_all_renumbered_by_key", [] {
         // Point 1 is used by no face and maps to -1; the rest are renumbered by position: (0,0,0)
         // → 0, (0,2,0) → 1, (5,0,0) → 2.
         const std::vector<float> points{5, 0, 0, 1, 1, 1, 0, 0, 0, 0, 2, 0};
         const std::vector<int32_t> faces{3, 0, 2, 3};
         std::vector<int32_t> map(4);
         int count = 0;
         weld_shell_vertices(4, points.data(), nullptr, 0, nullptr, 4, faces.data(), nullptr, 0, 0, 0, true, &count,
                             nullptr, nullptr, nullptr, map.data(), nullptr);
         EXPECT_EQ(count, 3);
         EXPECT_EQ(map, (std::vector<int32_t>{2, -1, 0, 1}));
     }},
    {"a_triangle_welded_to_two_vertices_goes_and_its_face_map_is_minus_1", [] {
         // Points 1 and 2 coincide, so the first triangle welds to two distinct vertices and is
         // dropped: its face map is -1, the second becomes face 0, and the list shrinks to 4 ints.
         const std::vector<float> points{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0};
         const std::vector<int32_t> faces{3, 0, 1, 2, 3, 0, 1, 3};
         std::vector<int32_t> out(8), map(4), face_map(2);
         int count = 0, length = 0;
         weld_shell_vertices(4, points.data(), nullptr, 0, nullptr, 8, faces.data(), nullptr, 0, 0, 0, true, &count,
                             nullptr, &length, out.data(), map.data(), face_map.data());
         EXPECT_EQ(face_map, (std::vector<int32_t>{-1, 0}));
         EXPECT_EQ(length, 4);
     }},
    {"point_tolerance_minus_1_merges_closer_than_a_tenth_of_the_shortest_edge", [] {
         // The shortest edges here have length 2, so tolerance -1 merges within 0.2: point 3 lies
         // 0.15 from point 1, point 4 lies 0.25 from it.
         const std::vector<float> points{0, 0, 0, 2, 0, 0, 0, 2, 0, 2.15f, 0, 0, 2.25f, 0, 0};
         const std::vector<int32_t> faces{3, 0, 1, 2, 3, 0, 3, 2, 3, 0, 4, 2};
         std::vector<int32_t> map(5);
         int count = 0;
         weld_shell_vertices(5, points.data(), nullptr, 0, nullptr, 12, faces.data(), nullptr, -1, 0, 0, true, &count,
                             nullptr, nullptr, nullptr, map.data(), nullptr);
         EXPECT_EQ(map[1], map[3]) << "0.15 apart: below 0.2";
         EXPECT_NE(map[1], map[4]) << "0.25 apart";
     }},
    {"zero_tolerances_keep_equal_points_with_other_normals_apart", [] {
         // Points 0 and 1 coincide, but their normals differ by 1e-6 in y; with zero tolerances
         // they stay apart, so all 4 vertices remain.
         const std::vector<float> points{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
         const std::vector<float> normals{0, 0, 1, 0, 1e-6f, 1, 0, 0, 1, 0, 0, 1};
         const std::vector<int32_t> faces{3, 0, 2, 3, 3, 1, 3, 2};
         int count = 0;
         weld_shell_vertices(4, points.data(), normals.data(), 0, nullptr, 8, faces.data(), nullptr, 0, 0, 0, true,
                             &count, nullptr, nullptr, nullptr, nullptr, nullptr);
         EXPECT_EQ(count, 4);
     }},
};

TEST(ShellEdgeCases, EachDocumentedCase) {
    for (const EdgeCase& c : kEdgeCases) {
        // All cases share one test, so the trace labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
