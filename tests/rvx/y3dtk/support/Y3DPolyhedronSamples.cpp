/*
 * Builds the mesh and poly-polyline sample streams and a standalone line-extend encoder. Each fill
 * function sets a handler's geometry and attribute arrays. Where values get quantised, it then
 * writes the record through a scratch toolkit copied from the stream's toolkit and reads it back,
 * so the handler holds values a reader would see and a later write gives the same samples.
 * PolyhedronSampleStreams pairs these fills with optional toolkit preparations that change bit
 * counts, write flags or target version. EncodeLineExtend quantises values, predicts each from the
 * ones before it and packs the differences with the bit packer.
 */
#include "tests/rvx/y3dtk/support/Y3DPolyhedronSamples.h"

#include <cmath>

#include "rvx/y3dtk/TK_Mesh.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace y3dtest {

namespace {

// A toolkit that writes and reads as TOOLKIT does.
void copy_settings(BStreamFileToolkit& to, const BStreamFileToolkit& from) {
    // The scratch toolkit writes at and reads as the same version, so the read-back follows the
    // layout the write chose.
    to.target_version = to.file_version = from.target_version;
    to.write_flags = from.write_flags;
    to.normal_bits = from.normal_bits;
    to.point_bits = from.point_bits;
    to.parameter_bits = from.parameter_bits;
    to.colour_bits = from.colour_bits;
    to.index_bits = from.index_bits;
    // Global bounds are copied only when the source has them; otherwise the scratch toolkit has
    // none.
    if (from.global_bounds)
        to.SetGlobalBounds(from.global_bounds->data());
}

// Writes HANDLER with the settings of TOOLKIT and reads it back into
// DECODED: quantised values come back on their grid, where writing them
// again gives the same samples.
template <class T>
void cycle(T& handler, const BStreamFileToolkit& toolkit, T& decoded) {
    BStreamFileToolkit scratch;
    copy_settings(scratch, toolkit);
    scratch.write_flags |= kWriteFlagNoInstances;
    BufferSink sink(scratch, 4096);
    sink.write(handler);
    std::vector<uint8_t> bytes = sink.bytes();
    // The first written byte is dropped, and ReadPieces gets the rest as a single piece of the
    // whole length.
    bytes.erase(bytes.begin());
    ReadPieces(decoded, scratch, bytes, bytes.size());
}

// Moves every array of FROM into TO by swapping, so FROM ends up holding TO's old arrays, then
// copies the counts; rows, columns, options and other scalar fields of TO are left as they were.
void take_polyhedron(TK_Polyhedron& to, TK_Polyhedron& from) {
    for (auto array : {&TK_Polyhedron::points, &TK_Polyhedron::normals, &TK_Polyhedron::parameters,
                       &TK_Polyhedron::face_colors, &TK_Polyhedron::face_indices, &TK_Polyhedron::vertex_face_colors,
                       &TK_Polyhedron::vertex_edge_colors, &TK_Polyhedron::vertex_marker_colors,
                       &TK_Polyhedron::vertex_face_indices, &TK_Polyhedron::vertex_edge_indices,
                       &TK_Polyhedron::vertex_marker_indices})
        (to.*array).swap(from.*array);
    // Face regions and both flag arrays are swapped the same way, so the flags read back replace
    // the ones attribute() set.
    for (auto array : {&TK_Polyhedron::face_regions, &TK_Polyhedron::vertex_flags, &TK_Polyhedron::face_flags})
        (to.*array).swap(from.*array);
    for (auto count : {&TK_Polyhedron::point_count, &TK_Polyhedron::face_count, &TK_Polyhedron::normal_count,
                       &TK_Polyhedron::parameter_count, &TK_Polyhedron::vertex_face_color_count,
                       &TK_Polyhedron::vertex_edge_color_count, &TK_Polyhedron::vertex_marker_color_count,
                       &TK_Polyhedron::vertex_face_index_count, &TK_Polyhedron::vertex_edge_index_count,
                       &TK_Polyhedron::vertex_marker_index_count, &TK_Polyhedron::face_color_count,
                       &TK_Polyhedron::face_index_count})
        to.*count = from.*count;
}

// Flags every entry of a vertex (face) attribute, or all but every third
// one when PARTIAL.
void attribute(TK_Polyhedron& h, std::vector<float> TK_Polyhedron::*array, int32_t TK_Polyhedron::*count,
               int32_t width, int32_t bit, bool face, bool partial, float seed) {
    // Vertex attributes run over point_count entries and face attributes over face_count, so
    // points and face count must be set before this is called.
    const int32_t n = face ? h.face_count : h.point_count;
    std::vector<int32_t>& flags = face ? h.face_flags : h.vertex_flags;
    // resize keeps existing flags, so several attributes can OR their bits into the same array;
    // new entries start at 0.
    flags.resize(n);
    (h.*array).resize(size_t(n) * width);
    h.*count = 0;
    // Values are filled for every entry, flagged or not; with seed 0.37, entry 1 component 0 is
    // fmod(0.37 * 4, 1) = 0.48.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < width; ++k)
            (h.*array)[size_t(i) * width + k] = std::fmod(seed * float(i * 3 + k + 1), 1.0f);
        // When partial, entries 1, 4, 7 and 10 of twelve stay unflagged and uncounted, leaving a
        // count of 8.
        if (partial && i % 3 == 1)
            continue;
        flags[i] |= bit;
        ++(h.*count);
    }
}

// A 3 x 4 grid of points with OPTIONS; with SECTIONS every vertex and face
// attribute that a section carries.
void fill_mesh(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, uint8_t options, bool sections,
               bool partial) {
    TK_Mesh& m = static_cast<TK_Mesh&>(handler);
    m.rows = 3;
    m.columns = 4;
    m.options = options;
    // The global quantisation flag goes into the second option word only when OPTIONS turns that
    // word on.
    m.options2 = options & kPolyOptOptionWord ? kPolyOpt2GlobalQuantization : 0;
    std::vector<float> points;
    for (int32_t i = 0; i < 12; ++i)
        points.insert(points.end(), {float(i % 4) * 1.5f, float(i / 4) - 1.0f, std::sin(float(i)) * 0.25f});
    m.AssignPoints(12, points.data());
    // Twelve faces, the same as the point count, so face attributes below also run over twelve
    // entries.
    m.face_count = 12;
    if (sections) {
        std::vector<float> normals;
        for (int32_t i = 0; i < 12; ++i) {
            float a = 0.5f * float(i), b = 0.3f + 0.2f * float(i);
            normals.insert(normals.end(), {std::cos(a) * std::sin(b), std::cos(b), std::sin(a) * std::sin(b)});
        }
        // Partial zeroes the normal of point 1, the second group of three floats.
        if (partial)
            normals[3] = normals[4] = normals[5] = 0.0f;
        m.AssignVertexNormals(normals.data());
        // Each attribute gets its own seed, so no two sections hold the same values.
        attribute(m, &TK_Polyhedron::parameters, &TK_Polyhedron::parameter_count, 3, kVertexParameter, false, partial,
                  0.37f);
        attribute(m, &TK_Polyhedron::vertex_face_colors, &TK_Polyhedron::vertex_face_color_count, 3, kVertexFaceColor,
                  false, partial, 0.21f);
        // Edge colours, edge indices and face indices take the opposite of PARTIAL, so each mesh
        // mixes fully and partly flagged sections.
        attribute(m, &TK_Polyhedron::vertex_edge_colors, &TK_Polyhedron::vertex_edge_color_count, 3, kVertexEdgeColor,
                  false, !partial, 0.43f);
        attribute(m, &TK_Polyhedron::vertex_marker_colors, &TK_Polyhedron::vertex_marker_color_count, 3,
                  kVertexMarkerColor, false, partial, 0.29f);
        attribute(m, &TK_Polyhedron::vertex_face_indices, &TK_Polyhedron::vertex_face_index_count, 1, kVertexFaceIndex,
                  false, partial, 0.61f);
        attribute(m, &TK_Polyhedron::vertex_edge_indices, &TK_Polyhedron::vertex_edge_index_count, 1, kVertexEdgeIndex,
                  false, !partial, 0.17f);
        attribute(m, &TK_Polyhedron::vertex_marker_indices, &TK_Polyhedron::vertex_marker_index_count, 1,
                  kVertexMarkerIndex, false, partial, 0.53f);
        attribute(m, &TK_Polyhedron::face_colors, &TK_Polyhedron::face_color_count, 3, kFaceColor, true, partial,
                  0.31f);
        attribute(m, &TK_Polyhedron::face_indices, &TK_Polyhedron::face_index_count, 1, kFaceIndex, true, !partial,
                  0.71f);
        // One region number per face, grouping the twelve faces into regions 0 to 3.
        m.face_regions = {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    }
    // Written and read back with the toolkit's settings, then the decoded arrays are swapped in;
    // Rewind lets the sample writer submit the handler from its start.
    TK_Mesh decoded;
    cycle(m, toolkit, decoded);
    take_polyhedron(m, decoded);
    m.Rewind();
}

// Three polylines of 2, 3 and 4 points; AXES says which coordinates vary
// (1 x, 2 y, 4 z); a fixed axis takes the value FIXED, or 1, 2, 3 per
// primitive when PER_PRIMITIVE.
void fill_polylines(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, uint16_t suboptions, int axes,
                    float fixed, bool per_primitive, std::vector<int32_t> lengths) {
    TK_PolyPolypoint& p = static_cast<TK_PolyPolypoint&>(handler);
    int32_t count = 0;
    for (int32_t length : lengths)
        count += length;
    std::vector<float> points;
    // LEFT counts the points still owed to the current primitive.
    int32_t primitive = 0, left = lengths.empty() ? 0 : lengths[0];
    for (int32_t i = 0; i < count; ++i) {
        // Zero-length primitives are stepped over: with lengths {4, 0, 5}, point 4 finds left 0 on
        // primitive 0, skips primitive 1 and starts primitive 2 with 5 points.
        while (left == 0)
            left = lengths[++primitive];
        --left;
        // An axis whose bit is set in AXES follows a cosine of amplitude 5; otherwise it takes the
        // primitive number plus one or FIXED. AXES 3 varies x and y and holds z at FIXED.
        for (int axis = 0; axis < 3; ++axis)
            points.push_back(axes & (1 << axis) ? std::cos(float(i * 3 + axis)) * 5.0f
                             : per_primitive    ? float(primitive + 1)
                                                : fixed);
    }
    p.SetPoints(count, points.data());
    p.primitive_count = static_cast<int32_t>(lengths.size());
    p.lengths = lengths;
    p.suboptions = suboptions;
    // Quantised points are written and read back; the handler is then cleared, rebuilt from the
    // decoded points, and given its count, lengths and suboptions again after ClearState.
    if (suboptions & kPolyPolyQuantized) {
        TK_PolyPolypoint decoded;
        cycle(p, toolkit, decoded);
        p.ClearState();
        p.SetPoints(count, decoded.points.data());
        p.primitive_count = static_cast<int32_t>(lengths.size());
        p.lengths = lengths;
        p.suboptions = suboptions;
    }
}

// Preparation shared by several rows; it sets bit counts only and leaves flags and version alone.
void twelve_bits(BStreamFileToolkit& tk) {
    tk.normal_bits = 24;
    tk.point_bits = 36;
    tk.parameter_bits = 36;
    tk.colour_bits = 36;
    tk.index_bits = 12;
}

}  // namespace

std::vector<SampleStream> PolyhedronSampleStreams() {
    using T = BStreamFileToolkit;
    using B = BBaseOpcodeHandler;
    // Each row is a name, its records as opcode and fill, and an optional toolkit preparation;
    // several rows write a fully flagged and a partly flagged mesh back to back.
    return {
        {"mesh_raw_points", {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x00, false, false); }}}},
        {"mesh_every_section", {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, false); }}}},
        {"mesh_partial_sections_12_bits",
         {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, true); }}},
         twelve_bits},
        {"mesh_float_normals",
         {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, false); }},
          {'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, true); }}},
         [](T& t) { t.write_flags = kWriteFlagNormalsAsFloats; }},
        {"mesh_sections_906",
         {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, false); }},
          {'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, true); }}},
         [](T& t) {
             // The 906 and 600 rows write the same meshes at lower target versions.
             t.target_version = 906;
             twelve_bits(t);
         }},
        {"mesh_float_normals_906",
         {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, true); }}},
         [](T& t) {
             t.target_version = 906;
             t.write_flags = kWriteFlagNormalsAsFloats;
         }},
        {"mesh_sections_600",
         {{'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, false); }},
          {'M', [](B& h, T& t) { fill_mesh(h, t, 0x09, true, true); }}},
         [](T& t) { t.target_version = 600; }},
        {"polypolyline_raw_in_plane",
         {{0x10, [](B& h, T& t) { fill_polylines(h, t, kPolyPolyCounted, 3, 0.0f, false, {2, 3, 4}); }}}},
        {"polypolyline_quantised",
         {{0x10, [](B& h, T& t) { fill_polylines(h, t, 0x0003, 7, 0.0f, false, {2, 3, 4}); }},
          {0x10, [](B& h, T& t) { fill_polylines(h, t, 0x0003, 7, 0.0f, false, {4, 0, 5}); }}}},
        {"polypolyline_one_leftover",
         {{0x10, [](B& h, T& t) { fill_polylines(h, t, 0x0003, 5, 2.5f, false, {2, 3, 4}); }}},
         twelve_bits},
        {"polypolyline_leftovers",
         {{0x10, [](B& h, T& t) { fill_polylines(h, t, 0x0003, 4, 0.0f, true, {2, 3, 4}); }},
          {0x10, [](B& h, T& t) { fill_polylines(h, t, 0x0003, 5, 0.0f, true, {2, 3, 4}); }}},
         twelve_bits},
        {"polypolyline_single_and_uncounted",
         {{0x10, [](B& h, T& t) { fill_polylines(h, t, kPolyPolySingle | kPolyPolyCounted, 7, 0, false, {5}); }},
          {0x10, [](B& h, T& t) { fill_polylines(h, t, 0, 6, 1.0f, false, {1, 2, 3}); }},
          {0x10, [](B& h, T& t) { fill_polylines(h, t, 0, 7, 0, false, {3, 0}); }}}},
    };
}

std::vector<uint8_t> EncodeLineExtend(const float* values, int32_t count, int32_t dims, const float* box,
                                      int32_t bits) {
    // m is the largest quantised value: bits 12 gives 4095.
    const int64_t m = (int64_t(1) << bits) - 1;
    // Zero-filled, and one word longer than the packed block's size in words.
    std::vector<uint32_t> words(size_t(packed_block_bytes(count, dims, bits + 1) / 4) + 1, 0);
    bit_packer bp;
    bit_packer_init(bp);
    bp.words = words.data();
    bp.capacity = static_cast<int32_t>(words.size());
    // History of the last two quantised values per component; DIMS may be at most 3.
    int64_t last[3] = {}, before[3] = {};
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < dims; ++k) {
            const float range = box[dims + k] - box[k];
            // Rounded quantisation within the box; a component whose box has zero width maps every
            // value to 0, and results are clamped to 0..m.
            double scaled = range == 0 ? 0 : (values[i * dims + k] - box[k]) * double(m) / range + 0.5;
            int64_t q = std::min<int64_t>(m, std::max<int64_t>(0, int64_t(scaled)));
            // Prediction is 0 for the first value, the previous value for the second, then the
            // linear extension 2 * last - before, clamped to 0..m.
            int64_t p = i == 0   ? 0
                        : i == 1 ? last[k]
                                 : std::min<int64_t>(m, std::max<int64_t>(0, 2 * last[k] - before[k]));
            // p - q lies in -m..m, so adding m gives 0..2m, which fits in bits + 1 bits. With bits
            // 2 (m 3) and values quantised to 0, 3, 3 the samples are 3, 0, then 3, since p = 6
            // clamps to 3.
            bit_packer_put(bp, bits + 1, static_cast<uint32_t>(p - q + m));
            before[k] = last[k];
            last[k] = q;
        }
    }
    std::vector<uint8_t> bytes;
    const int64_t size = packed_block_bytes(count, dims, bits + 1);
    // Only size / 4 whole words are emitted, each low byte first.
    for (int64_t j = 0; j < size / 4; ++j)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(words[j] >> (8 * b)));
    return bytes;
}

}  // namespace y3dtest
