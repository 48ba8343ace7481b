// The attribute section list of a polyhedron: one table of the attribute
// sections and one writer and reader over it; then the face regions and
// the nested records.

#include <algorithm>
#include <cstdio>
#include <new>

#include "rvx/y3dtk/BRecordSteps.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/TK_Polyhedron.h"

namespace {

// How a section's values travel.
enum class Coding : uint8_t {
    Normals,       // quantised: scheme 1 cartesian, scheme 7 polar (theta, phi)
    FloatNormals,  // cartesian floats
    PolarNormals,  // polar floats
    Parameters,    // quantised in their own box, which is written
    Colors,        // quantised in the unit cube
    Indices,       // one dimension, quantised in their own box, which is written
};

// The fields of a section after its code byte; a partial section puts its
// count and indices right before the data length (or the data).
enum : uint32_t {
    kScheme = 0x01,
    kBoxFirst = 0x02,      // box, then sample bits
    kBits = 0x04,
    kBoxAfterBits = 0x08,  // sample bits, then box
    kLength = 0x10,
    kPacked = 0x20,  // quantised samples behind their length
    kBytes = 0x40,   // 8-bit samples, 3 per entry, length implied
    kFloats = 0x80,  // raw floats
};

// Lists the fields a section of one coding carries after its code byte, as kScheme-style bits,
// with one mask for streams of version 650 and later and one for older streams.
struct CodingLayout {
    uint32_t from650;  // version 650 and later
    uint32_t before650;
};

// layout() indexes this table by the Coding value, so its rows must stay in the enum's order.
// Before version 650, colours carry only 8-bit bytes with an implied length, and colour indices
// travel as raw floats.
constexpr CodingLayout kLayouts[] = {
    /* Normals */ {kScheme | kBits | kLength | kPacked, kScheme | kBits | kBytes},
    /* FloatNormals */ {kFloats, kFloats},
    /* PolarNormals */ {kFloats, kFloats},
    /* Parameters */ {kScheme | kBoxFirst | kBits | kLength | kPacked, kScheme | kBits | kBoxAfterBits | kBytes},
    /* Colors */ {kScheme | kBits | kLength | kPacked, kBytes},
    /* Indices */ {kScheme | kBoxFirst | kBits | kLength | kPacked, kFloats},
};

constexpr float kPi = 3.14159265358979323846f;
// Each component of a unit normal lies in -1..1, so cartesian normals are quantised in this fixed
// box and no box is written.
constexpr float kCartesianBox[6] = {-1, -1, -1, 1, 1, 1};
// The ranges match atan2 (theta in -pi..pi) and acos (phi in 0..pi). With two dimensions, entries
// 0 and 1 are the minima and 2 and 3 the maxima.
constexpr float kPolarBox[4] = {-kPi, 0, kPi, kPi};  // theta, phi minima; then maxima
// Colour components lie in 0..1, so colours are quantised in the unit cube and no box is written.
constexpr float kUnitBox[6] = {0, 0, 0, 1, 1, 1};

// Neither code is a row of kSections, so section_for_code returns null for both, and Read and
// write_section handle them separately.
constexpr uint8_t kRegionsCode = 51;
constexpr uint8_t kNestedCode = 99;

}  // namespace

// One row per pair of section codes.
struct PolyhedronSection {
    // The "all" code carries every entry in order. The "partial" code carries a count and an index
    // list first.
    uint8_t all_code;
    uint8_t partial_code;
    Coding coding;
    bool per_face;  // indexed by face (face flags, face count), not by vertex
    int32_t flag;
    // Member pointer to the handler's array that this section writes from, or scatters into on
    // reading.
    std::vector<float> TK_Polyhedron::*values;
    // Member pointer to the handler's count. Writing compares it with total() to choose the all or
    // partial code, and a count below 1 skips the section. Reading sets it to the number of
    // entries read.
    int32_t TK_Polyhedron::*count;
    // Stride of the handler's array, 3 for colours, normals and parameters and 1 for indices. It
    // is not always the number of floats carried: polar normals carry 2.
    int32_t width;              // floats per entry in the array
    const char* bad_index;      // a listed index not below the count
    const char* bad_index_old;  // the same, before version 650
};

namespace {

using P = TK_Polyhedron;

// The first three rows are the normal codes, chosen by the toolkit's flags
// and version; the others follow the order of the list.
constexpr PolyhedronSection kSections[] = {
    {1, 2, Coding::Normals, false, kVertexNormal, &P::normals, &P::normal_count, 3,
     "invalid vertex normal index (2)", "invalid vertex normal index (2)"},
    {17, 18, Coding::FloatNormals, false, kVertexNormal, &P::normals, &P::normal_count, 3,
     "invalid vertex normal index", "invalid vertex normal index"},
    {19, 20, Coding::PolarNormals, false, kVertexNormal, &P::normals, &P::normal_count, 3,
     "invalid vertex normal index", "invalid vertex normal index"},
    {3, 4, Coding::Parameters, false, kVertexParameter, &P::parameters, &P::parameter_count, 3,
     "invalid vertex parameter index", "invalid vertex parameter index (2)"},
    {5, 6, Coding::Colors, false, kVertexFaceColor, &P::vertex_face_colors, &P::vertex_face_color_count, 3,
     "invalid vertex index during set color", "invalid vertex index during set color(2)"},
    {7, 8, Coding::Colors, false, kVertexEdgeColor, &P::vertex_edge_colors, &P::vertex_edge_color_count, 3,
     "invalid vertex index during set color", "invalid vertex index during set color(2)"},
    {9, 10, Coding::Colors, false, kVertexMarkerColor, &P::vertex_marker_colors, &P::vertex_marker_color_count, 3,
     "invalid vertex index during set color", "invalid vertex index during set color(2)"},
    {11, 12, Coding::Indices, false, kVertexFaceIndex, &P::vertex_face_indices, &P::vertex_face_index_count, 1,
     "invalid vertex index during set color by index", "invalid vertex index during set color by index (2)"},
    {13, 14, Coding::Indices, false, kVertexEdgeIndex, &P::vertex_edge_indices, &P::vertex_edge_index_count, 1,
     "invalid vertex index during set color by index", "invalid vertex index during set color by index (2)"},
    {15, 16, Coding::Indices, false, kVertexMarkerIndex, &P::vertex_marker_indices, &P::vertex_marker_index_count, 1,
     "invalid vertex index during set color by index", "invalid vertex index during set color by index (2)"},
    {33, 34, Coding::Colors, true, kFaceColor, &P::face_colors, &P::face_color_count, 3,
     "invalid face index during set color", "invalid face index during set color(2)"},
    {35, 36, Coding::Indices, true, kFaceIndex, &P::face_indices, &P::face_index_count, 1,
     "invalid face index during set color by index", "invalid face index during set color by index (2)"},
};

// Slot 0 of the write order stands for all three normal rows, with normal_section picking one.
// Slot k from 1 up writes kSections[kNormalRows + k - 1].
constexpr int kNormalRows = 3;
// Places of the list written after the attribute rows.
constexpr int32_t kSlotRegions = static_cast<int32_t>(std::size(kSections)) - kNormalRows + 1;
constexpr int32_t kSlotNested = kSlotRegions + 1;
constexpr int32_t kSlotEnd = kSlotNested + 1;

// Linear search where either code of a pair finds the same row. Codes 51, 99 and unknown codes
// give null.
const PolyhedronSection* section_for_code(uint8_t code) {
    for (const PolyhedronSection& s : kSections)
        if (s.all_code == code || s.partial_code == code)
            return &s;
    return nullptr;
}

// The normal row the writer uses.
const PolyhedronSection& normal_section(const BStreamFileToolkit& tk) {
    // Without the floats flag the quantised row (codes 1/2) is used. With it, targets below 907
    // get cartesian floats (17/18) and later targets polar floats (19/20).
    if (!(tk.write_flags & kWriteFlagNormalsAsFloats))
        return kSections[0];
    return tk.target_version < 907 ? kSections[1] : kSections[2];
}

// N is the number of entries the indices range over. For example, 300 points need 2 bytes per
// index, and 70000 points need 4.
int32_t index_width(int32_t n) { return n < 256 ? 1 : n < 65536 ? 2 : 4; }

void put_le(uint8_t* out, int32_t value, int32_t width) {
    // Writes the lowest byte first. Bytes above WIDTH are dropped, so the value must fit in WIDTH
    // bytes.
    for (int32_t b = 0; b < width; ++b)
        out[b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
}

// Reads a value of WIDTH bytes: narrow ones zero- or sign-extended.
int32_t get_le(const uint8_t* in, int32_t width, bool sign) {
    uint32_t v = 0;
    for (int32_t b = 0; b < width; ++b)
        v |= static_cast<uint32_t>(in[b]) << (8 * b);
    // For example, byte 0xFF read at width 1 gives -1 with SIGN and 255 without. Width 4 needs no
    // extension.
    if (sign && width < 4 && (v >> (8 * width - 1)) & 1)
        v |= ~0u << (8 * width);
    return static_cast<int32_t>(v);
}

// One value of WIDTH bytes, zero-extended on reading.
OpcodeStatus width_value(RecordIO& io, int32_t& value, int32_t width) {
    // On writing, a narrow width truncates VALUE to its low bytes. On reading, the narrow value
    // comes back zero-extended, and width 4 reads the int32 directly.
    OpcodeStatus status;
    if (width == 1) {
        uint8_t v = static_cast<uint8_t>(value);
        status = io.value(v);
        value = v;
    } else if (width == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        status = io.value(v);
        value = v;
    } else {
        status = io.value(value);
    }
    return status;
}

}  // namespace

// The steps of the sections, with access to the handler's section state.
struct PolyhedronSections {
    using Step = ElementStep<TK_Polyhedron>;

    // Per-face sections range over face_count and vertex sections over point_count, using the
    // section set in section_.
    static int32_t total(const P& h) { return h.section_->per_face ? h.face_count : h.point_count; }
    static std::vector<int32_t>& flags(P& h) { return h.section_->per_face ? h.face_flags : h.vertex_flags; }
    static uint32_t layout(const P& h, const RecordIO& io) {
        const CodingLayout& l = kLayouts[static_cast<int>(h.section_->coding)];
        // The layout depends on the stream version RecordIO reports, not on the coding alone.
        return io.version() >= 650 ? l.from650 : l.before650;
    }
    static bool polar(const P& h) {
        // True for the polar float row, and for the quantised normal row when its scheme byte is
        // 7.
        return h.section_->coding == Coding::PolarNormals || (h.section_->coding == Coding::Normals && h.scheme == 7);
    }
    // Floats per entry as the section carries them.
    static int32_t dims(const P& h) { return polar(h) ? 2 : h.section_->width; }
    // The box the samples are quantised in.
    static const float* box(const P& h) {
        // Normals and colours use fixed boxes and never write one. Parameters and indices use
        // section_box_, which prepare fills on writing and the section_box step reads.
        switch (h.section_->coding) {
        case Coding::Normals:
            return polar(h) ? kPolarBox : kCartesianBox;
        case Coding::Colors:
            return kUnitBox;
        default:
            return h.section_box_;
        }
    }

    template <uint32_t Field>
    static bool has(const P& h, int32_t, const RecordIO& io) {
        // Step predicate: a field step runs only when the section's layout for this version names
        // the field.
        return (layout(h, io) & Field) != 0;
    }
    // The count and index-list steps run only for partial sections.
    static bool listed(const P& h, int32_t, const RecordIO&) { return h.partial_; }

    // Writing: which code, the list of a partial section, and the samples,
    // quantised into the work buffer once.
    static OpcodeStatus prepare(P& h, int32_t, RecordIO& io) {
        // Runs once per section before any byte is written. It chooses the code, builds the index
        // list and quantises every sample into work, so later steps only copy bytes.
        const PolyhedronSection& s = *h.section_;
        BStreamFileToolkit& tk = io.toolkit();
        const int32_t n = total(h);
        std::vector<float>& array = h.*s.values;
        // Guards the reads below, which index the array up to n times the stride.
        if (array.size() < static_cast<size_t>(n) * s.width)
            return io.fail("internal error: attribute array shorter than its count in TK_Polyhedron::Write");
        // For example, 10 points with 4 normals give partial code 2 and a list of 4 indices, while
        // 10 of 10 give code 1.
        h.partial_ = h.*s.count != n;
        h.section_code = h.partial_ ? s.partial_code : s.all_code;

        const int32_t* select = nullptr;
        h.list_.clear();
        if (h.partial_) {
            std::vector<int32_t>& f = flags(h);
            // Missing flags are zero-filled, so entries beyond the old flags array count as
            // lacking the attribute.
            if (f.size() < static_cast<size_t>(n))
                f.resize(n);
            for (int32_t i = 0; i < n; ++i)
                if (f[i] & s.flag)
                    h.list_.push_back(i);
            // The quantisers get the flags and the section's flag bit and select the entries
            // themselves. list_ serves only the index bytes and the float copy.
            select = f.data();
            // For example, n = 300 gives 2-byte indices, so a list of 4 entries takes 8 bytes.
            const int32_t w = index_width(n);
            h.list_bytes_.resize(h.list_.size() * w);
            for (size_t j = 0; j < h.list_.size(); ++j)
                put_le(&h.list_bytes_[j * w], h.list_[j], w);
        }
        h.entries_ = h.partial_ ? static_cast<int32_t>(h.list_.size()) : n;

        const int32_t version = io.version();
        int32_t bits = 0;
        h.scheme = 1;
        switch (s.coding) {
        case Coding::Normals:
            h.scheme = version < 907 ? 1 : 7;
            // Scheme 7 splits normal_bits over two angles and scheme 1 over three components, and
            // streams before 650 always use 8. For example, normal_bits 24 gives 12 bits per
            // angle, or 8 per component.
            bits = h.scheme == 7 ? tk.normal_bits / 2 : version < 650 ? 8 : tk.normal_bits / 3;
            break;
        case Coding::Parameters:
            bits = version < 650 ? 8 : tk.parameter_bits / 3;
            break;
        case Coding::Colors:
            bits = version < 650 ? 8 : tk.colour_bits / 3;
            break;
        case Coding::Indices:
            // Indices are one-dimensional, so they take index_bits whole.
            bits = tk.index_bits;
            break;
        default:
            break;
        }
        h.sample_bits = static_cast<uint8_t>(bits);

        // Polar angles are computed once, here; the handler keeps its
        // cartesian normals.
        std::vector<float> angles;
        float* source = array.data();
        if (polar(h)) {
            angles.resize(static_cast<size_t>(n) * 2);
            normals_to_polar(array.data(), n, angles.data());
            source = angles.data();
        }
        const int32_t d = dims(h);
        const uint32_t fields = layout(h, io);
        // Float sections skip quantising. A partial section copies each listed entry's floats into
        // values_. An all-polar section swaps the angles into values_ so they outlive this call.
        // An all-cartesian section points out_values_ into the handler's array, which must then
        // stay unchanged until the data step has written it.
        if (fields & kFloats) {
            if (h.partial_) {
                h.values_.resize(h.list_.size() * d);
                for (size_t j = 0; j < h.list_.size(); ++j)
                    std::copy_n(source + static_cast<size_t>(h.list_[j]) * d, d, h.values_.begin() + j * d);
                h.out_values_ = h.values_.data();
            } else if (source == angles.data()) {
                h.values_.swap(angles);
                h.out_values_ = h.values_.data();
            } else {
                h.out_values_ = source;
            }
            return StatusOk;
        }

        // Own-box codings pass no input box and get the samples' computed box back in
        // section_box_, which a later step writes. Fixed-box codings pass their box in.
        const bool own_box = s.coding == Coding::Parameters || s.coding == Coding::Indices;
        const float* box_in = own_box ? nullptr : box(h);
        float* box_out = own_box ? h.section_box_ : nullptr;
        OpcodeStatus status =
            fields & kBytes
                ? quantize_floats_8bit(tk, n, source, box_in, select, s.flag, h.work, h.work_length, box_out)
                : quantize_and_pack_floats(tk, n, d, source, box_in, select, s.flag, bits, box_out, h.work,
                                           h.work_length);
        if (status != StatusOk)
            return status;
        if (s.coding == Coding::Indices)
            std::fill(h.section_box_ + 2, h.section_box_ + 6, 0.0f);  // only min and max mean anything
        // Reports the error for the chosen bits and the box actually used.
        tk.ReportQuantizationError(bits, box(h), d);
        return StatusOk;
    }

    static OpcodeStatus code(P& h, int32_t, RecordIO& io) { return io.value(h.section_code); }
    static OpcodeStatus scheme(P& h, int32_t, RecordIO& io) { return io.value(h.scheme); }
    // Six floats as they stand. The layout decides whether they come before or after the sample
    // bits.
    static OpcodeStatus section_box(P& h, int32_t, RecordIO& io) { return io.value(h.section_box_); }
    static OpcodeStatus bits(P& h, int32_t, RecordIO& io) { return io.value(h.sample_bits); }

    // The count is written at the index width of the total and, on reading, must lie in 0..total.
    // For example, with 300 points it takes 2 bytes.
    static OpcodeStatus list_count(P& h, int32_t, RecordIO& io) {
        const int32_t n = total(h);
        OpcodeStatus status = width_value(io, h.entries_, index_width(n));
        if (status == StatusOk && io.reading() && (h.entries_ < 0 || h.entries_ > n))
            return io.fail("invalid attribute count in TK_Polyhedron::Read");
        return status;
    }

    static OpcodeStatus list_entries(P& h, int32_t, RecordIO& io) {
        const int32_t n = total(h);
        const int32_t w = index_width(n);
        if (io.writing())
            return io.values(h.list_bytes_.data(), h.entries_ * w);
        OpcodeStatus status = io.array(h.list_bytes_, h.entries_ * w);
        if (status != StatusOk)
            return status;
        h.list_.resize(h.entries_);
        for (int32_t j = 0; j < h.entries_; ++j) {
            // Indices are zero-extended, so the negative test can only trigger at width 4. Every
            // index must be below the total, and the message depends on the version.
            int32_t index = get_le(&h.list_bytes_[static_cast<size_t>(j) * w], w, false);
            if (index < 0 || index >= n)
                return io.fail(io.version() >= 650 ? h.section_->bad_index : h.section_->bad_index_old);
            h.list_[j] = index;
        }
        return StatusOk;
    }

    static OpcodeStatus length(P& h, int32_t, RecordIO& io) {
        // The length is read as a count bounded by INT32_MAX and names the bytes of packed samples
        // that follow.
        return io.count(h.work_length, INT32_MAX, "section data length");
    }

    // Before version 650 the data length follows from the entries.
    static int64_t implied_length(const P& h) {
        // For code 1 with a scheme other than 1, the length is sample bits times points, rounded
        // up to bytes; otherwise it is three bytes per entry. For example, 8 bits and 10 points
        // give 10 bytes, and 4 entries give 12.
        if (h.section_code == 1 && h.scheme != 1)
            return (int64_t(h.sample_bits) * h.point_count + 7) / 8;
        return int64_t(h.entries_) * 3;
    }

    static OpcodeStatus data(P& h, int32_t, RecordIO& io) {
        const uint32_t fields = layout(h, io);
        if (fields & kFloats) {
            // Float data is entries times floats per entry. For example, 4 partial polar normals
            // carry 8 floats.
            const int32_t n = h.entries_ * dims(h);
            return io.writing() ? io.values(h.out_values_, n) : io.array(h.values_, n);
        }
        // Layouts without a length field, those before 650, derive it before the packed block is
        // read.
        if (io.reading() && !(fields & kLength))
            h.work_length = static_cast<int32_t>(implied_length(h));
        return packed_block_io(io, h.work, h.work_length);
    }

    // Reading: decode, place the values at their entries, flag them.
    static OpcodeStatus finish(P& h, int32_t, RecordIO& io) {
        const PolyhedronSection& s = *h.section_;
        BStreamFileToolkit& tk = io.toolkit();
        const uint32_t fields = layout(h, io);
        // Normal schemes other than 1, or 7 from version 650 on, were read through the data step
        // but are discarded, and the normal count is cleared.
        if (s.coding == Coding::Normals && !(h.scheme == 1 || (h.scheme == 7 && io.version() >= 650))) {
            h.normal_count = 0;  // a coding this reader does not know: consumed, not kept
            return StatusOk;
        }
        const int32_t n = total(h);
        std::vector<float>& array = h.*s.values;
        // An "all" section in its stored form decodes straight into its array.
        const bool direct = !h.partial_ && !polar(h);
        std::vector<float>& decoded = direct ? array : h.values_;
        // For float sections the data step has already filled values_, and the swap moves them
        // into the array without a copy.
        if (direct && (fields & kFloats))
            array.swap(h.values_);
        OpcodeStatus status = StatusOk;
        if (fields & kBytes)
            status = dequantize_floats_8bit(tk, h.entries_, h.work.bytes(), h.work_length, decoded, box(h));
        else if (fields & kPacked)
            status = dequantize_packed_floats(tk, h.entries_, dims(h), h.sample_bits, box(h), h.work.bytes(),
                                              h.work_length, decoded);
        if (status != StatusOk)
            return status;

        std::vector<int32_t>& f = flags(h);
        std::vector<float> cartesian;
        try {
            // The array grows to total times stride only when shorter, so entries a partial
            // section does not list keep their previous values.
            if (array.size() < static_cast<size_t>(n) * s.width)
                array.resize(static_cast<size_t>(n) * s.width);
            if (f.size() < static_cast<size_t>(n))
                f.resize(n);
            if (polar(h) && h.partial_)
                cartesian.resize(static_cast<size_t>(h.entries_) * 3);
        } catch (const std::bad_alloc&) {
            return io.fail();
        }
        // Each pair of angles becomes three cartesian floats. An all section converts straight
        // into the array, and a partial one into a temporary that is then scattered.
        if (polar(h))
            polar_to_normals(h.values_.data(), h.entries_, h.partial_ ? cartesian.data() : array.data());
        if (h.partial_) {
            const float* from = polar(h) ? cartesian.data() : h.values_.data();
            for (int32_t j = 0; j < h.entries_; ++j) {
                // Entry j lands at slot list_[j]. For example, list {2, 5} at stride 3 fills
                // floats 6..8 and 15..17.
                std::copy_n(from + static_cast<size_t>(j) * s.width, s.width,
                            array.begin() + static_cast<size_t>(h.list_[j]) * s.width);
                f[h.list_[j]] |= s.flag;
            }
        } else {
            for (int32_t i = 0; i < n; ++i)
                f[i] |= s.flag;
        }
        // For an all section this is the total, so a later write picks the all code again.
        h.*s.count = h.entries_;
        return StatusOk;
    }

    // The rows follow the stream order. The code step is write-only because Read consumes the code
    // byte and sets partial_ and entries_ itself, and prepare and finish run in one direction
    // only. The second entry of a row, when given, is the predicate that decides whether that step
    // applies.
    static constexpr Step kAttribute[] = {
        {prepare, nullptr, StepDirection::WriteOnly},
        {code, nullptr, StepDirection::WriteOnly},
        {scheme, has<kScheme>},
        {section_box, has<kBoxFirst>},
        {bits, has<kBits>},
        {section_box, has<kBoxAfterBits>},
        {list_count, listed},
        {list_entries, listed},
        {length, has<kLength>},
        {data},
        {finish, nullptr, StepDirection::ReadOnly},
    };

    // Face regions (code 51): the scheme byte holds the kind and the width
    // of every value of the block: 0x08 one byte, 0x10 two, neither four.
    //   kind 0: one region per face
    //   kind 1: n, then n run lengths; run k has region k
    //   kind 2: n, the first region, then n run lengths; run k has first + k
    //   kind 3: n, then n pairs (run length, region)
    static int32_t region_kind(const P& h) { return h.scheme & 0x07; }
    // The two width bits are exclusive; regions_scheme refuses a byte with both set.
    static int32_t region_width(const P& h) { return h.scheme & 0x08 ? 1 : h.scheme & 0x10 ? 2 : 4; }

    // Regions split into runs of equal values. For example, {0,0,1,1,1,2} is kind 1 with block
    // {3,2,3,1}, and {4,4,5} is kind 2 with block {2,4,2,1}. {7,7,3,3,3,3,9,9} has 3 runs, fewer
    // than 8/2, so it is kind 3 with block {3,2,7,4,3,2,9}.
    static OpcodeStatus regions_prepare(P& h, int32_t, RecordIO& io) {
        const int32_t faces = h.face_count;
        if (faces < 0 || h.face_regions.size() < static_cast<size_t>(faces))
            return io.fail("internal error in TK_Polyhedron::write_face_regions");
        const int32_t* r = h.face_regions.data();
        std::vector<int32_t> starts;
        bool steps_of_one = true;
        for (int32_t i = 0; i < faces; ++i) {
            if (i > 0 && r[i] == r[i - 1])
                continue;
            // Widening to 64 bits keeps the comparison from overflowing when the previous region
            // is INT32_MAX.
            if (i > 0 && r[i] != int64_t(r[i - 1]) + 1)
                steps_of_one = false;
            starts.push_back(i);
        }
        const int32_t runs = static_cast<int32_t>(starts.size());
        auto run_length = [&](int32_t k) { return (k + 1 < runs ? starts[k + 1] : faces) - starts[k]; };

        // With zero faces no kind test passes, so kind 0 writes an empty block.
        int32_t kind = 0;
        if (faces > 0 && steps_of_one)
            kind = r[0] == 0 ? 1 : 2;
        else if (runs < faces / 2)
            kind = 3;
        std::vector<int32_t>& block = h.region_block_;
        block.clear();
        if (kind != 0)
            block.push_back(runs);
        if (kind == 0)
            block.assign(r, r + faces);
        if (kind == 2)
            block.push_back(r[0]);
        for (int32_t k = 0; kind != 0 && k < runs; ++k) {
            block.push_back(run_length(k));
            if (kind == 3)
                block.push_back(r[starts[k]]);
        }

        // The width holds every value of the block; the run count is read
        // back zero-extended.
        bool narrow = true, half = true;
        for (size_t j = kind != 0 ? 1 : 0; j < block.size(); ++j) {
            narrow = narrow && block[j] >= -128 && block[j] <= 127;
            half = half && block[j] >= -32768 && block[j] <= 32767;
        }
        if (kind != 0) {
            // The run count is checked separately because it is read back zero-extended, while the
            // other values are sign-extended.
            narrow = narrow && runs <= 127;
            half = half && runs <= 65535;
        }
        const int32_t w = narrow ? 1 : half ? 2 : 4;
        // The low three bits hold the kind, and 0x08 or 0x10 the width. For example, kind 3 at
        // width 2 gives scheme 0x13.
        h.scheme = static_cast<uint8_t>(kind | (w == 1 ? 0x08 : w == 2 ? 0x10 : 0));
        h.section_code = kRegionsCode;
        h.list_bytes_.resize(block.size() * w);
        for (size_t j = 0; j < block.size(); ++j)
            put_le(&h.list_bytes_[j * w], block[j], w);
        return StatusOk;
    }

    static OpcodeStatus regions_scheme(P& h, int32_t i, RecordIO& io) {
        OpcodeStatus status = scheme(h, i, io);
        if (status != StatusOk || io.writing())
            return status;
        // Rejects a byte with both width bits, a kind above 3, or any bit above 0x1F. The regions
        // array is then sized to the face count so regions_finish can fill it.
        if ((h.scheme & 0x18) == 0x18 || region_kind(h) > 3 || (h.scheme & ~0x1F))
            return io.fail("unknown region compression");
        try {
            if (h.face_regions.size() < static_cast<size_t>(h.face_count))
                h.face_regions.resize(h.face_count);
        } catch (const std::bad_alloc&) {
            return io.fail();
        }
        return StatusOk;
    }

    static bool has_runs(const P& h, int32_t, const RecordIO&) { return region_kind(h) != 0; }

    // Read-only, because the written count is the first value of the block. On reading it uses the
    // block's width and must not exceed the face count.
    static OpcodeStatus regions_count(P& h, int32_t, RecordIO& io) {
        OpcodeStatus status = width_value(io, h.entries_, region_width(h));
        if (status == StatusOk && (h.entries_ < 0 || h.entries_ > h.face_count))
            return io.fail("bad region run count");
        return status;
    }

    static OpcodeStatus regions_values(P& h, int32_t, RecordIO& io) {
        if (io.writing())
            return io.values(h.list_bytes_.data(), static_cast<int32_t>(h.list_bytes_.size()));
        const int32_t runs = h.entries_;
        // Values following the scheme byte per kind: kind 0 face count, kind 1 runs, kind 2 runs
        // plus the first region, kind 3 pairs. regions_scheme has already rejected kinds above 3.
        const int32_t values[] = {h.face_count, runs, runs + 1, 2 * runs};
        return io.array(h.list_bytes_, values[region_kind(h)] * region_width(h));
    }

    static OpcodeStatus regions_finish(P& h, int32_t, RecordIO& io) {
        const int32_t w = region_width(h);
        const int32_t kind = region_kind(h);
        const size_t count = h.list_bytes_.size() / w;
        std::vector<int32_t>& v = h.region_block_;
        v.resize(count);
        for (size_t j = 0; j < count; ++j)
            v[j] = get_le(&h.list_bytes_[j * w], w, true);
        int32_t* regions = h.face_regions.data();
        const int32_t faces = h.face_count;
        if (kind == 0) {
            std::copy(v.begin(), v.end(), regions);
            return StatusOk;
        }
        int32_t at = 0;
        // Runs fill faces from the front and are clamped at the face count, so extra length is cut
        // off. Faces past the last run keep their earlier values.
        for (int32_t k = 0; k < h.entries_; ++k) {
            int32_t length, region;
            switch (kind) {
            case 1:
                length = v[k], region = k;
                break;
            case 2:
                // The sum is taken in 64 bits and then narrowed back to 32.
                length = v[k + 1], region = static_cast<int32_t>(int64_t(v[0]) + k);
                break;
            default:
                length = v[2 * k], region = v[2 * k + 1];
                break;
            }
            if (length < 0)
                return io.fail("bad region run length");
            const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(at) + length, faces));
            std::fill(regions + at, regions + end, region);
            at = end;
        }
        return StatusOk;
    }

    // The code byte is written here but consumed by Read on reading. The count step runs only when
    // reading and only for run kinds.
    static constexpr Step kRegions[] = {
        {regions_prepare, nullptr, StepDirection::WriteOnly},
        {code, nullptr, StepDirection::WriteOnly},
        {regions_scheme},
        {regions_count, has_runs, StepDirection::ReadOnly},
        {regions_values},
        {regions_finish, nullptr, StepDirection::ReadOnly},
    };

    // Nested records: the code byte, then the records and their end.
    static OpcodeStatus nested_code(P& h, int32_t, RecordIO& io) {
        // Sets code 99 and writes it through the common code step.
        h.section_code = kNestedCode;
        return code(h, 0, io);
    }
    static OpcodeStatus nested_records(P& h, int32_t, RecordIO& io) {
        // No tag follows. write_collection keeps its own sub-stage and loop index so it can
        // resume.
        return h.write_collection(io.toolkit(), false, -1);
    }
    static constexpr Step kNested[] = {
        {nested_code, nullptr, StepDirection::WriteOnly},
        {nested_records, nullptr, StepDirection::WriteOnly},
    };

    template <size_t N>
    static OpcodeStatus run(P& h, BStreamFileToolkit& tk, RecordIO::Direction direction, const Step (&steps)[N]) {
        // Each call builds a fresh RecordIO. On success the step counters are cleared so the next
        // section begins at its first step.
        RecordIO io(h, tk, direction);
        OpcodeStatus status = RunEach(h, io, 1, steps);
        if (status == StatusOk)
            h.element = h.part = h.progress = 0;
        return status;
    }
};

// Writes the list slot by slot. A section whose count is below 1 writes nothing. Regions and
// nested records are written only when present and for targets 705 and later. The last slot is the
// closing zero byte.
OpcodeStatus TK_Polyhedron::write_section(BStreamFileToolkit& toolkit, int32_t slot) {
    const int32_t target = toolkit.target_version;
    if (slot < kSlotRegions) {
        // Slot 0 takes the normal row chosen from the flags. For example, slot 1 maps to
        // kSections[3], the parameters.
        const PolyhedronSection& s = slot == 0 ? normal_section(toolkit) : kSections[kNormalRows + slot - 1];
        if (this->*s.count < 1)
            return StatusOk;
        section_ = &s;
        return PolyhedronSections::run(*this, toolkit, RecordIO::Writing, PolyhedronSections::kAttribute);
    }
    if (slot == kSlotRegions)
        return face_regions.empty() || target < 705
                   ? StatusOk
                   : PolyhedronSections::run(*this, toolkit, RecordIO::Writing, PolyhedronSections::kRegions);
    if (slot == kSlotNested)
        return nested.empty() || target < 705
                   ? StatusOk
                   : PolyhedronSections::run(*this, toolkit, RecordIO::Writing, PolyhedronSections::kNested);
    return PutByte(toolkit, 0);
}

OpcodeStatus TK_Polyhedron::Write(BStreamFileToolkit& toolkit) {
    // section_stage persists between calls. A status other than StatusOk returns with the stage
    // kept, so the next call resumes the same section, and completion resets it for the next
    // record.
    for (; section_stage <= kSlotEnd; ++section_stage) {
        OpcodeStatus status = write_section(toolkit, section_stage);
        if (status != StatusOk)
            return status;
        element = part = progress = 0;
    }
    section_stage = 0;
    return StatusOk;
}

OpcodeStatus TK_Polyhedron::Read(BStreamFileToolkit& toolkit) {
    for (;;) {
        if (section_stage == 0) {
            // Stage 0 reads a code byte, and a zero code ends the list.
            OpcodeStatus status = GetByte(toolkit, section_code);
            if (status != StatusOk)
                return status;
            if (section_code == 0)
                return StatusOk;
            try {
                // The flags are sized to the counts so finish can index them for any listed entry.
                if (vertex_flags.size() < static_cast<size_t>(point_count))
                    vertex_flags.resize(point_count);
                if (face_flags.size() < static_cast<size_t>(face_count))
                    face_flags.resize(face_count);
            } catch (const std::bad_alloc&) {
                return Fail(toolkit);
            }
            section_ = section_for_code(section_code);
            if (!section_ && section_code != kRegionsCode && section_code != kNestedCode)
                return Fail(toolkit, "unrecognized case in TK_Polyhedron::Read");
            partial_ = section_ && section_code == section_->partial_code;
            // An all section expects the total. A partial one starts with the same value, and
            // list_count then overwrites it.
            entries_ = section_ ? (section_->per_face ? face_count : point_count) : 0;
            section_stage = 1;
            element = part = progress = 0;
        }
        OpcodeStatus status = read_section(toolkit);
        if (status != StatusOk)
            return status;
        section_stage = 0;
    }
}

OpcodeStatus TK_Polyhedron::read_section(BStreamFileToolkit& toolkit) {
    // Regions and nested codes have no row; every other code reaching here has one.
    if (section_code == kRegionsCode)
        return PolyhedronSections::run(*this, toolkit, RecordIO::Reading, PolyhedronSections::kRegions);
    if (section_code == kNestedCode) {
        OpcodeStatus status = read_collection(toolkit);
        if (status == StatusOk)
            element = part = progress = 0;
        return status;
    }
    return PolyhedronSections::run(*this, toolkit, RecordIO::Reading, PolyhedronSections::kAttribute);
}

// The three sub-stages let a call that stopped on a non-OK status resume at the record, end byte
// or tag it reached.
OpcodeStatus TK_Polyhedron::write_collection(BStreamFileToolkit& toolkit, bool tag_record, int32_t tag_variant) {
    // Sub-stage 0: the records; 1: their end; 2: the tag.
    if (section_substage == 0) {
        for (; loop_index < static_cast<int32_t>(nested.size()); ++loop_index) {
            OpcodeStatus status = nested[loop_index]->Write(toolkit);
            if (status != StatusOk)
                return status;
        }
        section_substage = 1;
    }
    if (section_substage == 1) {
        OpcodeStatus status = PutByte(toolkit, 0);
        if (status != StatusOk)
            return status;
        section_substage = 2;
    }
    // If the tag fails, the sub-stage stays at 2, so the next call retries only the tag.
    if (tag_record) {
        OpcodeStatus status = toolkit.RecordTag(tag_variant);
        if (status != StatusOk)
            return status;
    }
    section_substage = 0;
    loop_index = 0;
    return StatusOk;
}

OpcodeStatus TK_Polyhedron::read_collection(BStreamFileToolkit& toolkit) {
    // Raised for the whole list so that a nested polyhedron using the same registered handler is
    // refused. It is lowered only when the zero opcode ends the list.
    collecting_ = true;
    for (;;) {
        if (section_substage == 0) {
            uint8_t code;
            OpcodeStatus status = GetByte(toolkit, code);
            if (status != StatusOk)
                return status;
            if (code == 0) {
                nested_count = static_cast<int32_t>(nested.size());
                collecting_ = false;
                return StatusOk;
            }
            BBaseOpcodeHandler* registered = toolkit.GetOpcodeHandler(code);
            BBaseOpcodeHandler* copy = nullptr;
            // A duplicate is owned and kept. Otherwise the registered handler itself reads the
            // record after ClearState, and the record is dropped afterwards.
            if (registered->Duplicate(toolkit, &copy) == StatusOk && copy) {
                nested.emplace_back(copy);
                nested_reader_ = copy;
            } else {
                // A record of this handler's own opcode that cannot be duplicated is refused.
                if (code == opcode)
                    return Fail(toolkit);
                // A handler already reading an enclosing record is busy.
                auto* enclosing = dynamic_cast<TK_Polyhedron*>(registered);
                if (enclosing && enclosing->collecting_)
                    return Fail(toolkit, "nested record refused: its handler is reading an enclosing record");
                registered->ClearState();
                nested_reader_ = registered;
            }
            section_substage = 1;
        }
        OpcodeStatus status = nested_reader_->Read(toolkit);
        // StatusNeedBuffer keeps the sub-stage at 1, so the next call continues the same nested
        // record.
        if (status == StatusNeedBuffer || status == StatusFailed)
            return status;
        // Any other status, such as one that ends reading, is not allowed inside a nested list.
        if (status != StatusOk)
            return Fail(toolkit, "a nested record list holds a record that ends reading");
        if (nested.empty() || nested.back().get() != nested_reader_)
            nested_reader_->ClearState();  // read through the registered handler: dropped
        nested_reader_ = nullptr;
        section_substage = 0;
    }
}
