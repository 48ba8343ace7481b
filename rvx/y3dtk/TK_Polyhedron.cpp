// The polyhedron base: arrays and setters, write options, the quantised
// point block and the renumbering that connectivity compression asks for.
// The attribute section list is in TK_PolyhedronSections.cpp.

#include "rvx/y3dtk/TK_Polyhedron.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "rvx/y3dtk/BRecordSteps.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

template <class T>
void free_vector(std::vector<T>& v) {
    // Swapping with an empty temporary releases the storage as well as the entries, which clear()
    // would not do; the old buffer is freed when the temporary is destroyed.
    std::vector<T>().swap(v);
}

// Grows V (zero-filled) to at least N entries: false when memory runs out.
template <class T>
bool ensure_size(std::vector<T>& v, int64_t n) {
    // The vector never shrinks here, and a zero or negative N returns true without any change.
    if (static_cast<int64_t>(v.size()) >= n)
        return true;
    try {
        // resize value-initialises the new entries, so added floats and ints start at zero; an
        // allocation failure is caught and reported as false, leaving V as it was.
        v.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The quantised point block, one step per field.
using PointStep = ElementStep<TK_Polyhedron>;

// Guards every field of the point block except the count: a record with no points carries the
// count alone.
bool has_points(const TK_Polyhedron& h, int32_t, const RecordIO&) { return h.point_count > 0; }
// The box is in the stream only without global quantization; with it, quantize_points and
// global_box take the box from the toolkit's global bounds.
bool box_in_stream(const TK_Polyhedron& h, int32_t i, const RecordIO& io) {
    return has_points(h, i, io) && !(h.options2 & kPolyOpt2GlobalQuantization);
}
// The data length is a field only from version 650; before that, point_data works it out from the
// point count.
bool has_length(const TK_Polyhedron& h, int32_t i, const RecordIO& io) {
    return has_points(h, i, io) && io.version() >= 650;
}

const char kNoGlobalBounds[] = "internal error: global quantization requested but no bounding is available";

// Fails when points hold fewer than point_count triples. Samples are 8 bits before version 650;
// from 650 they are the toolkit's point_bits split over three components, so 24 gives 8 and takes
// the byte path, while 30 gives 10 and takes the packed path. The box is both the input and the
// output of the quantiser, and the packed samples land in work and work_length.
OpcodeStatus quantize_points(TK_Polyhedron& h, int32_t, RecordIO& io) {
    BStreamFileToolkit& tk = io.toolkit();
    if (h.point_count <= 0)
        return StatusOk;
    if (h.points.size() < static_cast<size_t>(h.point_count) * 3)
        return io.fail("internal error from TK_Polyhedron::write_trivial_points");
    if (h.options2 & kPolyOpt2GlobalQuantization) {
        if (!tk.global_bounds)
            return io.fail(kNoGlobalBounds);
        std::copy(tk.global_bounds->begin(), tk.global_bounds->end(), h.box);
    }
    // Integer division drops any remainder: a point_bits of 32 gives 10 bits per component.
    int32_t bits = io.version() < 650 ? 8 : tk.point_bits / 3;
    OpcodeStatus status =
        bits == 8 ? quantize_floats_8bit(tk, h.point_count, h.points.data(), h.box, nullptr, 0, h.work, h.work_length,
                                         h.box)
                  : quantize_and_pack_floats(tk, h.point_count, 3, h.points.data(), h.box, nullptr, 0, bits, h.box,
                                             h.work, h.work_length);
    if (status != StatusOk)
        return status;
    h.sample_bits = static_cast<uint8_t>(bits);
    tk.ReportQuantizationError(bits, h.box, 3);
    return StatusOk;
}

OpcodeStatus point_scheme(TK_Polyhedron& h, int32_t, RecordIO& io) { return io.value(h.scheme); }

// The count is checked against kMaxStreamCount, so an out-of-range value fails with the "point
// count" message.
OpcodeStatus point_count(TK_Polyhedron& h, int32_t, RecordIO& io) {
    return io.count(h.point_count, kMaxStreamCount, "point count");
}

OpcodeStatus point_box(TK_Polyhedron& h, int32_t, RecordIO& io) { return io.value(h.box); }

// On reading with global quantization, the box comes from the toolkit rather than the stream, and
// the step fails when the toolkit holds no global bounds.
OpcodeStatus global_box(TK_Polyhedron& h, int32_t, RecordIO& io) {
    if (!io.toolkit().global_bounds)
        return io.fail(kNoGlobalBounds);
    std::copy(io.toolkit().global_bounds->begin(), io.toolkit().global_bounds->end(), h.box);
    return StatusOk;
}

OpcodeStatus point_bits(TK_Polyhedron& h, int32_t, RecordIO& io) { return io.value(h.sample_bits); }

OpcodeStatus point_length(TK_Polyhedron& h, int32_t, RecordIO& io) {
    return io.count(h.work_length, INT32_MAX, "point data length");
}

// Streams before version 650 carry no length, so the reader takes one byte per component: 100
// points give 300 bytes.
OpcodeStatus point_data(TK_Polyhedron& h, int32_t, RecordIO& io) {
    if (io.reading() && io.version() < 650)
        h.work_length = h.point_count * 3;
    return packed_block_io(io, h.work, h.work_length);
}

// Old versions and 8-bit samples both take the byte decoder. The result goes into a local vector
// and is swapped in only on success, so points keep their previous contents when decoding fails.
OpcodeStatus decode_points(TK_Polyhedron& h, int32_t, RecordIO& io) {
    BStreamFileToolkit& tk = io.toolkit();
    std::vector<float> decoded;
    OpcodeStatus status =
        io.version() < 650 || h.sample_bits == 8
            ? dequantize_floats_8bit(tk, h.point_count, h.work.bytes(), h.work_length, decoded, h.box)
            : dequantize_packed_floats(tk, h.point_count, 3, h.sample_bits, h.box, h.work.bytes(), h.work_length,
                                       decoded);
    if (status == StatusOk)
        h.points.swap(decoded);
    return status;
}

bool global_box_read(const TK_Polyhedron& h, int32_t i, const RecordIO& io) {
    return has_points(h, i, io) && (h.options2 & kPolyOpt2GlobalQuantization);
}

// On writing, quantize_points runs first so that box, sample_bits and work are ready before any
// field is written, and the scheme byte follows. On reading, the fields come in stream order and
// decode_points runs last. The stream order is count, box (unless global), sample bits, length
// (version 650 and later) and data.
constexpr PointStep kPointBlock[] = {
    {quantize_points, nullptr, StepDirection::WriteOnly},
    {point_scheme, nullptr, StepDirection::WriteOnly},  // the derived record reads it
    {point_count},
    {point_box, box_in_stream},
    {global_box, global_box_read, StepDirection::ReadOnly},
    {point_bits, has_points},
    {point_length, has_length},
    {point_data, has_points},
    {decode_points, has_points, StepDirection::ReadOnly},
};

// The block runs once. Only on success are element, part and progress reset to zero, so the next
// block of the record starts from its first step; any other status leaves them untouched.
OpcodeStatus run_point_block(TK_Polyhedron& h, BStreamFileToolkit& tk, RecordIO::Direction direction) {
    RecordIO io(h, tk, direction);
    OpcodeStatus status = RunEach(h, io, 1, kPointBlock);
    if (status == StatusOk)
        h.element = h.part = h.progress = 0;
    return status;
}

// Reorders V's entries of WIDTH values by MAP into a fresh array.
template <class T>
bool remap(std::vector<T>& v, int32_t width, int32_t count, const int32_t* map, std::vector<T>& out) {
    // An absent array stays absent: OUT is left empty, and the caller swaps it in as it is.
    if (v.empty())
        return true;
    try {
        // OUT starts zero-filled. A mapped entry whose source lies beyond V stays zero: with width
        // 3 and V holding 6 floats, map[i] = 5 reads from offset 15, so entry i is left at zero.
        out.assign(static_cast<size_t>(count) * width, T());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        size_t from = static_cast<size_t>(map[i]) * width;
        if (from + width <= v.size())
            std::copy(v.begin() + from, v.begin() + from + width, out.begin() + static_cast<size_t>(i) * width);
    }
    return true;
}

// Every entry must lie in 0 to old_count - 1. A count of zero passes, and the remap that follows
// then empties each array.
bool map_in_range(int32_t count, const int32_t* map, int32_t old_count) {
    for (int32_t i = 0; i < count; ++i)
        if (map[i] < 0 || map[i] >= old_count)
            return false;
    return true;
}

int32_t count_bits(const std::vector<int32_t>& flags, int32_t bit) {
    return static_cast<int32_t>(std::count_if(flags.begin(), flags.end(), [bit](int32_t f) { return (f & bit) != 0; }));
}

}  // namespace

TK_Polyhedron::TK_Polyhedron(uint8_t opcode_byte) : BBaseOpcodeHandler(opcode_byte) {}

TK_Polyhedron::~TK_Polyhedron() = default;

// Frees the storage of every array, zeroes all counts, options, boxes and scheme fields, sets key
// to -1 and drops the nested handlers and the substitute before the base class clears its own
// state.
void TK_Polyhedron::ClearState() {
    point_count = face_count = 0;
    for (std::vector<float>* v : {&points, &normals, &parameters, &face_colors, &face_indices, &vertex_face_colors,
                                  &vertex_edge_colors, &vertex_marker_colors, &vertex_face_indices,
                                  &vertex_edge_indices, &vertex_marker_indices, &values_})
        free_vector(*v);
    for (std::vector<int32_t>* v : {&face_regions, &vertex_flags, &face_flags, &list_, &region_block_})
        free_vector(*v);
    free_vector(list_bytes_);
    for (int32_t* c : {&normal_count, &parameter_count, &vertex_face_color_count, &vertex_edge_color_count,
                       &vertex_marker_color_count, &vertex_face_index_count, &vertex_edge_index_count,
                       &vertex_marker_index_count, &face_color_count, &face_index_count})
        *c = 0;
    work.release();
    work_length = 0;
    nested.clear();
    nested_count = 0;
    substitute.reset();
    std::fill(std::begin(box), std::end(box), 0.0f);
    std::fill(std::begin(section_box_), std::end(section_box_), 0.0f);
    options = 0;
    options2 = 0;
    sample_bits = 0;
    scheme = 0;
    section_code = 0;
    instance_variant = 0;
    key = -1;
    section_ = nullptr;
    partial_ = false;
    entries_ = 0;
    out_values_ = nullptr;
    collecting_ = false;
    nested_reader_ = nullptr;
    BBaseOpcodeHandler::ClearState();
}

// Only the progress through the record is reset; the data is kept. Each nested handler is rewound
// as well, so that the whole record can be processed again.
void TK_Polyhedron::Rewind() {
    BBaseOpcodeHandler::Rewind();
    section_stage = 0;
    section_substage = 0;
    loop_index = 0;
    collecting_ = false;
    nested_reader_ = nullptr;
    for (auto& handler : nested)
        handler->Rewind();
}

int TK_Polyhedron::AssignPoints(int32_t count, const float* source) {
    return assign_points(points, point_count, count, source);
}

namespace {

// Allocates N triples of VALUES when absent; with a source, flags with FLAG
// each entry that HAS accepts, counts them and copies all N.
template <class Has>
int assign_triples(std::vector<float>& values, int32_t n, std::vector<int32_t>& flags, int32_t flag, int32_t& count,
                   const float* source, Has has) {
    // The values array is grown before SOURCE is checked, so a null source only reserves room for
    // N zero triples. A return of 1 means memory ran out.
    if (!ensure_size(values, int64_t(n) * 3))
        return 1;
    if (!source)
        return 0;
    // Flags are grown only when there is a source. FLAG is only OR-ed in, so a flag set by an
    // earlier call stays even when this source's entry no longer qualifies, while count is
    // recomputed from this source alone.
    if (!ensure_size(flags, n))
        return 1;
    count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (has(source + 3 * static_cast<size_t>(i))) {
            flags[i] |= flag;
            ++count;
        }
    }
    std::copy(source, source + static_cast<size_t>(n) * 3, values.begin());
    return 0;
}

bool always(const float*) { return true; }

}  // namespace

// Every normal is copied, but only the nonzero ones are flagged and counted.
int TK_Polyhedron::AssignVertexNormals(const float* source) {
    // A normal of (0, 0, 0) is no normal.
    return assign_triples(normals, point_count, vertex_flags, kVertexNormal, normal_count, source,
                          [](const float* n) { return n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f; });
}

int TK_Polyhedron::AssignVertexParameters(const float* source) {
    return assign_triples(parameters, point_count, vertex_flags, kVertexParameter, parameter_count, source, always);
}

int TK_Polyhedron::AssignFaceColors(const float* source) {
    return assign_triples(face_colors, face_count, face_flags, kFaceColor, face_color_count, source, always);
}

// Options are rebuilt from scratch. Bounding-only needs ALLOW, the toolkit flag and FLAG together.
// Points are quantised unless floats are asked for. Global quantization is chosen only when the
// toolkit has global bounds, and then the option-word bit is set so that options2 gets written.
// Strips are used unless plain face lists are asked for.
void TK_Polyhedron::ChooseWriteSuboptions(BStreamFileToolkit& toolkit, bool flag, bool allow) {
    const uint32_t f = toolkit.write_flags;
    options = 0;
    options2 = 0;
    if (allow && (f & kWriteFlagBoundingOnlyAllowed) && flag)
        options = kPolyOptBoundingOnly;
    if (!(f & kWriteFlagPointsAsFloats))
        options |= kPolyOptQuantizedPoints;
    if (f & kWriteFlagConnectivityCompression)
        options |= kPolyOptCompressed;
    options |= kPolyOptAlways;
    if ((f & kWriteFlagGlobalQuantization) && toolkit.global_bounds) {
        options |= kPolyOptOptionWord;
        options2 = kPolyOpt2GlobalQuantization;
    }
    if (!(f & kWriteFlagPlainFaceLists))
        options |= kPolyOptStrips;
}

// Keeps nested_count equal to the number of nested handlers.
void TK_Polyhedron::AppendNested(std::unique_ptr<BBaseOpcodeHandler> handler) {
    nested.push_back(std::move(handler));
    nested_count = static_cast<int32_t>(nested.size());
}

OpcodeStatus TK_Polyhedron::write_trivial_points(BStreamFileToolkit& toolkit) {
    return run_point_block(*this, toolkit, RecordIO::Writing);
}

OpcodeStatus TK_Polyhedron::read_trivial_points(BStreamFileToolkit& toolkit) {
    return run_point_block(*this, toolkit, RecordIO::Reading);
}

// Entry i of MAP is the old index of new point i, so points may be dropped or repeated: with three
// points, the map {2, 0} keeps old point 2 and then old point 0, and point_count becomes 2. The
// points are replaced only once the whole remap has succeeded.
OpcodeStatus TK_Polyhedron::mangle_points(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map) {
    if (count < 0 || !map_in_range(count, map, point_count))
        return toolkit.ReportError("internal error: bad vertex map in TK_Polyhedron::mangle_points");
    std::vector<float> moved;
    if (!remap(points, 3, count, map, moved))
        return toolkit.ReportError("Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points");
    points.swap(moved);
    point_count = count;
    return StatusOk;
}

// Both this method and mangle_points check MAP against the current point_count and then set
// point_count to COUNT, so whichever of the two runs second checks the map against the new count.
OpcodeStatus TK_Polyhedron::mangle_point_attributes(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map) {
    if (count < 0 || !map_in_range(count, map, point_count))
        return toolkit.ReportError("internal error: bad vertex map in TK_Polyhedron::mangle_point_attributes");
    struct Attribute {
        std::vector<float>* values;
        int32_t width;
        int32_t* count;
        int32_t flag;
    };
    const Attribute attributes[] = {
        {&normals, 3, &normal_count, kVertexNormal},
        {&parameters, 3, &parameter_count, kVertexParameter},
        {&vertex_face_colors, 3, &vertex_face_color_count, kVertexFaceColor},
        {&vertex_edge_colors, 3, &vertex_edge_color_count, kVertexEdgeColor},
        {&vertex_marker_colors, 3, &vertex_marker_color_count, kVertexMarkerColor},
        {&vertex_face_indices, 1, &vertex_face_index_count, kVertexFaceIndex},
        {&vertex_edge_indices, 1, &vertex_edge_index_count, kVertexEdgeIndex},
        {&vertex_marker_indices, 1, &vertex_marker_index_count, kVertexMarkerIndex},
    };
    // Everything is built before anything is replaced, so that a failure
    // leaves the record as it was.
    std::vector<float> moved[8];
    for (int k = 0; k < 8; ++k) {
        if (!remap(*attributes[k].values, attributes[k].width, count, map, moved[k])) {
            char message[96];
            std::snprintf(message, sizeof message, "Out of Memory in TK_Polyhedron::mangle_point_attributes(%d)", k);
            return toolkit.ReportError(message);
        }
    }
    std::vector<int32_t> flags;
    if (!remap(vertex_flags, 1, count, map, flags))
        return toolkit.ReportError(
            "Out of Memory.\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_points");

    // The counts are taken before the swap. When every present attribute was on all COUNT
    // vertices, its count still holds; otherwise every count is rebuilt from the remapped flags.
    bool counts_hold = true;
    for (const Attribute& a : attributes)
        if (!a.values->empty() && *a.count != count)
            counts_hold = false;
    for (int k = 0; k < 8; ++k)
        attributes[k].values->swap(moved[k]);
    vertex_flags.swap(flags);
    if (!counts_hold)
        for (const Attribute& a : attributes)
            *a.count = count_bits(vertex_flags, a.flag);
    // Without normals, normal_count is forced to zero even when the remapped flags still carry the
    // normal bit.
    if (normals.empty())
        normal_count = 0;
    point_count = count;
    return StatusOk;
}

// All four face arrays are remapped before any is replaced, so an allocation failure leaves the
// faces unchanged. The colour and index counts are then recounted from the moved flags.
OpcodeStatus TK_Polyhedron::mangle_faces(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map) {
    if (count < 0 || !map_in_range(count, map, face_count))
        return toolkit.ReportError("internal error: bad face map in TK_Polyhedron::mangle_faces");
    std::vector<float> colors, indices;
    std::vector<int32_t> regions, flags;
    if (!remap(face_colors, 3, count, map, colors))
        return toolkit.ReportError("Out of Memory (0).\n Allocation failed in TK_Polyhedron::mangle_faces");
    if (!remap(face_indices, 1, count, map, indices))
        return toolkit.ReportError("Out of Memory (1).\n Allocation failed in TK_Polyhedron::mangle_faces");
    if (!remap(face_regions, 1, count, map, regions))
        return toolkit.ReportError("Out of Memory (3).\n Allocation failed in TK_Polyhedron::mangle_faces");
    if (!remap(face_flags, 1, count, map, flags))
        return toolkit.ReportError(
            "Out of Memory (2).\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_faces");
    face_colors.swap(colors);
    face_indices.swap(indices);
    face_regions.swap(regions);
    face_flags.swap(flags);
    face_color_count = count_bits(face_flags, kFaceColor);
    face_index_count = count_bits(face_flags, kFaceIndex);
    face_count = count;
    return StatusOk;
}

namespace {
constexpr float kPi = 3.14159265358979323846f;
}

// Theta is atan2(z, x), in -pi to pi, and is set to 0 when x and z are both within 1e-5, that is,
// for a normal along y. Phi is the arccosine of y clamped to -1 to 1, so a slightly over-long
// normal gives no NaN. For example, (1, 0, 0) gives theta 0 and phi pi/2, and (0, -1, 0) gives
// theta 0 and phi pi.
void normals_to_polar(const float* normals, int32_t count, float* polar) {
    for (int32_t i = 0; i < count; ++i) {
        double x = normals[3 * i], y = normals[3 * i + 1], z = normals[3 * i + 2];
        double theta = std::fabs(x) <= 0.00001 && std::fabs(z) <= 0.00001 ? 0.0 : std::atan2(z, x);
        polar[2 * i] = static_cast<float>(theta);
        polar[2 * i + 1] = static_cast<float>(std::acos(std::clamp(y, -1.0, 1.0)));
    }
}

// This is the inverse of normals_to_polar, with x = cos theta sin phi, y = cos phi and z = sin phi
// sin theta: theta pi/2 and phi pi/2 give about (0, 0, 1).
void polar_to_normals(const float* polar, int32_t count, float* normals) {
    // The box edges are single-precision pi; taken as pi itself, a normal on
    // the seam keeps its side of it through every round trip.
    auto angle = [](float a) {
        return a == kPi ? M_PI : a == -kPi ? -M_PI : static_cast<double>(a);
    };
    for (int32_t i = 0; i < count; ++i) {
        double theta = angle(polar[2 * i]), phi = angle(polar[2 * i + 1]);
        normals[3 * i] = static_cast<float>(std::cos(theta) * std::sin(phi));
        normals[3 * i + 1] = static_cast<float>(std::cos(phi));
        normals[3 * i + 2] = static_cast<float>(std::sin(phi) * std::sin(theta));
    }
}
