/*
 * Reads and writes shell records, which hold a point array and a signed face list, in one of four
 * forms decided by the option bits: bounding box only, header only, collection, or whole geometry.
 * On writing, prepare first fixes the form and the point scheme (quantized, raw or compressed),
 * and then the kWrite rows run. On reading, the options byte read first decides which kRead rows
 * apply. Each block (raw points, packed faces, compressed block, bounding box) is a small table
 * run by ShellSteps::run, which uses the handler's part counter and resets it once the block is
 * done. The file also packs face lists into 8-, 16- or 32-bit entries and, when optimise is set,
 * welds vertices on submit.
 */
#include "rvx/y3dtk/BOpcodeShell.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "rvx/y3dtk/BRecordSteps.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/ShellCompress.h"
#include "rvx/y3dtk/ShellDecompress.h"
#include "rvx/y3dtk/ShellWeld.h"
#include "rvxcore/RVXException.h"

namespace {

// Geometry schemes.
constexpr uint8_t kSchemeQuantized = 1;
constexpr uint8_t kSchemeRaw = 4;
constexpr uint8_t kSchemeCompressed = 5;
constexpr uint8_t kFaceScheme = 1;  // the packed face list's own scheme byte

// The faces a face list holds: with STRIPS the triangles of its strips,
// else its positive groups. Counting stops at a group that runs past it.
int32_t count_faces(const std::vector<int32_t>& list, int32_t length, bool strips) {
    // Each group is a count n followed by |n| point indices. Only positive groups count as faces,
    // because negative ones are holes; with strips, each strip of n points adds n - 2 triangles.
    // For example, {3,0,1,2,-3,3,4,5} with length 8 gives 1 face.
    int64_t faces = 0;
    for (int64_t i = 0; i < length && i < int64_t(list.size());) {
        const int32_t n = list[size_t(i)];
        const int64_t size = n < 0 ? -int64_t(n) : n;
        // A group that overruns the list stops the count instead of failing: {4,0,1} with length 3
        // gives 0.
        if (size > length - i - 1)
            break;
        if (strips)
            faces += size > 2 ? size - 2 : 0;
        else if (n > 0)
            ++faces;
        i += size + 1;
    }
    return int32_t(std::min<int64_t>(faces, INT32_MAX));
}

// True when every group ends inside the list and every index names a point.
bool face_list_fits(const std::vector<int32_t>& list, int32_t length, int32_t points) {
    // For example, {3,0,1,5} with 5 points is false, since index 5 is not below 5. A negative
    // index fails too.
    for (int64_t i = 0; i < length;) {
        const int32_t n = list[size_t(i)];
        const int64_t size = n < 0 ? -int64_t(n) : n;
        if (size > length - i - 1)
            return false;
        for (int64_t k = 1; k <= size; ++k)
            if (list[size_t(i + k)] < 0 || list[size_t(i + k)] >= points)
                return false;
        i += size + 1;
    }
    return true;
}

// The scan of the holes bit: groups from the start, up to the first
// negative count.
bool has_holes(const std::vector<int32_t>& list, int32_t length) {
    // This only steps over positive groups, so the first negative count ends the scan. Anything
    // after it is not examined.
    for (int64_t i = 0; i < length;) {
        const int32_t n = list[size_t(i)];
        if (n < 0)
            return true;
        i += int64_t(n) + 1;
    }
    return false;
}

}  // namespace

// The steps of the shell record and of its blocks.
struct ShellSteps {
    using S = Steps<TK_Shell>;
    using Part = ElementStep<TK_Shell>;

    // --- forms ---------------------------------------------------------------
    static bool bounding(const TK_Shell& h, const RecordIO&) { return (h.options & kPolyOptBoundingOnly) != 0; }
    // The four forms exclude one another. Bounding wins over everything, header-only over
    // collection, and whole is what remains, so exactly one of bounding, header_only, collection
    // and whole holds.
    static bool header_only(const TK_Shell& h, const RecordIO&) {
        return !(h.options & kPolyOptBoundingOnly) && (h.options2 & kPolyOpt2HeaderOnly);
    }
    static bool collection(const TK_Shell& h, const RecordIO& io) {
        return !bounding(h, io) && !header_only(h, io) && (h.options2 & kPolyOpt2Collection);
    }
    static bool whole(const TK_Shell& h, const RecordIO& io) {
        return !bounding(h, io) && !header_only(h, io) && !(h.options2 & kPolyOpt2Collection);
    }
    static bool has_word(const TK_Shell& h, const RecordIO&) { return (h.options & kPolyOptOptionWord) != 0; }
    static bool has_index(const TK_Shell& h, const RecordIO& io) {
        // The key index travels unless the record is bounding-only or prepare found no index for
        // the key.
        return !bounding(h, io) && !(h.options & kPolyOptNoKeyIndex);
    }
    // Records of keys without an index are tagged and registered with variant -1.
    static int32_t tag_variant(const TK_Shell& h) { return (h.options & kPolyOptNoKeyIndex) ? -1 : h.variant; }

    // --- writing: the choice of form and scheme ------------------------------
    static OpcodeStatus prepare(TK_Shell& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        int32_t index;
        // Header-only survives only for a key that has no index. A key that has one always gets a
        // fuller form.
        if (tk.FindIndexOfKey(h.key, index) == StatusNotFound)
            h.options |= kPolyOptNoKeyIndex;
        else
            h.options2 &= ~kPolyOpt2HeaderOnly;
        // A bounding-only record keeps its options as given. kBounding writes them as they are.
        if (h.options & kPolyOptBoundingOnly)
            return StatusOk;
        if (h.options2 & kPolyOpt2HeaderOnly) {
            // The word follows the byte, so the byte says so.
            h.options = (h.options & (kPolyOptOptionWord | kPolyOptNoKeyIndex)) | kPolyOptOptionWord;
            return StatusOk;
        }
        if (h.has_sections())
            h.options |= kPolyOptSections;
        // Without points there is nothing to quantize or compress, so the scheme comes out raw.
        if (h.point_count == 0)
            h.options &= ~(kPolyOptQuantizedPoints | kPolyOptCompressed);
        // Before compressing: a block compressed in the global box must not
        // be read without it.
        if ((h.options2 & kPolyOpt2GlobalQuantization) && (tk.target_version < 806 || !tk.global_bounds)) {
            // When the option word has nothing left in it, its bit goes too. It can come back
            // below if the holes bit is set.
            h.options2 &= ~kPolyOpt2GlobalQuantization;
            if (h.options2 == 0)
                h.options &= ~kPolyOptOptionWord;
        }
        h.scheme = (h.options & kPolyOptQuantizedPoints) ? kSchemeQuantized : kSchemeRaw;
        // Compression is tried here, ahead of any writing, so that a failure can still fall back
        // to the quantized or raw scheme picked above. The compressed bit is cleared then, so the
        // options byte does not promise a block.
        if (h.options & kPolyOptCompressed) {
            if (h.write_advanced(tk) == StatusOk)
                h.scheme = kSchemeCompressed;
            else
                h.options &= ~kPolyOptCompressed;
        }
        // The holes bit tells the face packer whether entries are signed; see pack_faces and
        // unpack_faces.
        if (has_holes(h.face_list, h.face_list_length))
            h.options2 |= kPolyOpt2Holes;
        if (h.options2)
            h.options |= kPolyOptOptionWord;
        return StatusOk;
    }

    static OpcodeStatus opcode(TK_Shell& h, RecordIO& io) {
        // PutOpcode's second argument is true only for variant 0 with points present, or while the
        // toolkit's pauses_read is nonzero.
        const bool counted = h.variant == 0 && (h.point_count > 0 || io.toolkit().pauses_read != 0);
        return h.PutOpcode(io.toolkit(), counted);
    }

    static OpcodeStatus key_index(TK_Shell& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        int32_t index = 0;
        // On writing, the index is looked up again and the write fails if the key has lost it. On
        // reading, the index is turned back into a key, and an index the toolkit does not know
        // fails the read.
        if (io.writing() && tk.FindIndexOfKey(h.key, index) != StatusOk)
            return io.fail();
        OpcodeStatus status = io.value(index);
        if (status != StatusOk || io.writing())
            return status;
        return tk.FindKeyOfIndex(index, h.key) == StatusOk ? StatusOk : io.fail();
    }

    static OpcodeStatus bounding_form(TK_Shell& h, RecordIO& io) {
        return io.writing() ? h.write_bounding_only(io.toolkit()) : h.read_bounding_only(io.toolkit());
    }

    static OpcodeStatus collection_form(TK_Shell& h, RecordIO& io) {
        return io.writing() ? h.write_collection(io.toolkit(), true, tag_variant(h)) : h.read_collection(io.toolkit());
    }

    static OpcodeStatus read_scheme(TK_Shell& h, RecordIO& io) {
        // The scheme byte is in the stream only when the quantized or compressed bit is set.
        // Otherwise raw is implied.
        if (!(h.options & (kPolyOptQuantizedPoints | kPolyOptCompressed))) {
            h.scheme = kSchemeRaw;
            return StatusOk;
        }
        return io.value(h.scheme);
    }

    static OpcodeStatus geometry(TK_Shell& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        switch (h.scheme) {
        case kSchemeQuantized:
            return io.writing() ? h.write_trivial_points(tk) : h.read_trivial_points(tk);
        case kSchemeRaw:
            return io.writing() ? h.write_uncompressed_points(tk) : h.read_uncompressed_points(tk);
        case kSchemeCompressed:
            return io.writing() ? h.write_advanced_data(tk) : h.read_advanced(tk);
        default:
            // A scheme byte from the stream outside 1, 4 and 5 fails the read with no message of
            // its own.
            return io.fail(io.writing() ? "internal error in TK_Shell::write" : nullptr);
        }
    }

    static OpcodeStatus faces(TK_Shell& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        // A compressed block already holds the face list, so no face block follows it.
        if (h.scheme == kSchemeCompressed)
            return StatusOk;
        if (h.scheme != kSchemeQuantized && h.scheme != kSchemeRaw)
            return io.fail(io.writing() ? "internal error(2) in TK_Shell::write" : nullptr);
        return io.writing() ? h.write_uncompressed_faces(tk) : h.read_uncompressed_faces(tk);
    }

    static OpcodeStatus recount(TK_Shell& h, RecordIO&) {
        // face_count is not on the wire; it is rebuilt from the face list just read.
        h.face_count = count_faces(h.face_list, h.face_list_length, (h.options & kPolyOptStrips) != 0);
        return StatusOk;
    }

    static bool sections_follow(const TK_Shell& h, const RecordIO& io) {
        return whole(h, io) && (h.options & kPolyOptSections);
    }
    static OpcodeStatus sections(TK_Shell& h, RecordIO& io) {
        // The attribute sections go through TK_Polyhedron's own Read and Write, called explicitly
        // so that this class's overrides are skipped.
        return io.writing() ? h.TK_Polyhedron::Write(io.toolkit()) : h.TK_Polyhedron::Read(io.toolkit());
    }

    static OpcodeStatus tag(TK_Shell& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        // part moves to 1 once the tag is recorded. If AddInstanceRecord returns a status other
        // than StatusOk and the step runs again, RecordTag is not called a second time.
        if (h.part == 0) {
            OpcodeStatus status = tk.RecordTag(tag_variant(h));
            if (status != StatusOk)
                return status;
            h.part = 1;
        }
        if (tk.write_flags & kWriteFlagNoInstances)
            return StatusOk;
        return tk.AddInstanceRecord(h.key, tag_variant(h), h.point_count, h.face_list_length, h.instance_variant);
    }

    // bounding_form writes the whole bounding record, and every later row excludes that form. A
    // header-only record is its opcode, options, optional word, variant and a tag of -1, with no
    // key index because prepare has set NoKeyIndex. A whole record goes on with geometry, faces,
    // optional sections and the tag.
    static constexpr RecordStep<TK_Shell> kWrite[] = {
        S::step(prepare),
        S::when(bounding, S::step(bounding_form)),
        S::when(header_only, S::opcode(false)),
        S::when(whole, S::step(opcode)),
        S::when(collection, S::step(opcode)),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io); },
                S::field<&TK_Shell::options>()),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io) && has_word(h, io); },
                S::field<&TK_Shell::options2>()),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io) && has_index(h, io); },
                S::step(key_index)),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io); },
                S::field<&TK_Shell::variant>()),
        S::when(header_only, S::step([](TK_Shell&, RecordIO& io) { return io.toolkit().RecordTag(-1); })),
        S::when(collection, S::step(collection_form)),
        S::when(whole, S::step(geometry)),
        S::when(whole, S::step(faces)),
        S::when(sections_follow, S::step(sections)),
        S::when(whole, S::step(tag)),
    };

    // The options byte comes first and selects the form. A header-only record ends after the
    // variant, because no later row applies to it, and a bounding one is read by bounding_form
    // apart from the options byte already taken.
    static constexpr RecordStep<TK_Shell> kRead[] = {
        S::field<&TK_Shell::options>(),
        S::when(bounding, S::step(bounding_form)),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io) && has_word(h, io); },
                S::field<&TK_Shell::options2>()),
        S::when(has_index, S::step(key_index)),
        S::when([](const TK_Shell& h, const RecordIO& io) { return !bounding(h, io); },
                S::field<&TK_Shell::variant>()),
        S::when(collection, S::step(collection_form)),
        S::when(whole, S::step(read_scheme)),
        S::when(whole, S::step(geometry)),
        S::when(whole, S::step(faces)),
        S::when(whole, S::step(recount)),
        S::when(sections_follow, S::step(sections)),
    };

    // --- blocks ----------------------------------------------------------------
    static bool has_points(const TK_Shell& h, int32_t, const RecordIO&) { return h.point_count > 0; }

    static OpcodeStatus point_count(TK_Shell& h, int32_t, RecordIO& io) {
        OpcodeStatus status = io.value(h.point_count);
        // A count outside 0 to kMaxStreamCount is reset to 0 before failing, so the handler is not
        // left holding the bad size.
        if (status == StatusOk && io.reading() && (h.point_count < 0 || h.point_count > kMaxStreamCount)) {
            h.point_count = 0;
            return io.fail("bad Shell Point count");
        }
        return status;
    }
    static OpcodeStatus raw_points(TK_Shell& h, int32_t, RecordIO& io) {
        // Three floats per point. With no points this part is skipped by has_points.
        return io.array(h.points, h.point_count * 3);
    }
    static constexpr Part kRawPoints[] = {{point_count}, {raw_points, has_points}};

    static OpcodeStatus face_scheme(TK_Shell&, int32_t, RecordIO& io) {
        // On reading, the byte is consumed into this local and dropped.
        uint8_t scheme = kFaceScheme;  // read, not tested
        return io.value(scheme);
    }
    static OpcodeStatus pack_faces(TK_Shell& h, int32_t, RecordIO& io) {
        // Writing only: this runs before packed_length so that the length it writes is the packed
        // size.
        return h.pack_face_list(io.toolkit(), h.face_list_length, h.face_list.data(),
                                (h.options2 & kPolyOpt2Holes) != 0, h.packed_length, h.packed);
    }
    static OpcodeStatus packed_length(TK_Shell& h, int32_t, RecordIO& io) {
        OpcodeStatus status = io.value(h.packed_length);
        // The lower bound is 1 because the first packed byte gives the entry width.
        if (status == StatusOk && io.reading() && (h.packed_length < 1 || h.packed_length > 4 * kMaxStreamCount))
            return io.fail("bad Shell face list length");
        return status;
    }
    static OpcodeStatus packed_bytes(TK_Shell& h, int32_t, RecordIO& io) {
        return io.array(h.packed, h.packed_length);
    }
    static OpcodeStatus unpack_faces(TK_Shell& h, int32_t, RecordIO& io) {
        OpcodeStatus status = h.unpack_face_list(h.packed.data(), io.toolkit(), h.packed_length,
                                                  (h.options2 & kPolyOpt2Holes) != 0, h.face_list_length, h.face_list);
        if (status != StatusOk)
            return status;
        // Points come before faces in both tables, so point_count is already known here and every
        // index can be checked against it.
        if (!face_list_fits(h.face_list, h.face_list_length, h.point_count))
            return io.fail("bad Shell face list");
        return StatusOk;
    }
    static constexpr Part kFaces[] = {
        {pack_faces, nullptr, StepDirection::WriteOnly},
        {face_scheme},
        {packed_length},
        {packed_bytes},
        {unpack_faces, nullptr, StepDirection::ReadOnly},
    };

    static bool raw_after_block(const TK_Shell& h, int32_t, const RecordIO& io) {
        // Compressed blocks carry points only when they are quantized (see write_advanced).
        // Unquantized points follow the block as raw floats, for streams after version 650.
        return !(h.options & kPolyOptQuantizedPoints) && io.version() > 650;
    }
    static OpcodeStatus block_scheme(TK_Shell& h, int32_t, RecordIO& io) {
        h.scheme = kSchemeCompressed;
        return io.value(h.scheme);  // written here; read with the record's scheme
    }
    static OpcodeStatus block_length(TK_Shell& h, int32_t, RecordIO& io) {
        OpcodeStatus status = io.value(h.work_length);
        if (status == StatusOk && io.reading() && (h.work_length < 0 || h.work_length > kMaxStreamCount))
            return io.fail("bad Shell block length");
        return status;
    }
    static OpcodeStatus block_bytes(TK_Shell& h, int32_t, RecordIO& io) {
        return packed_block_io(io, h.work, h.work_length);
    }
    // The block in the work buffer: points, face list and (when the block
    // carries them) normals; raw points may follow in the stream.
    static OpcodeStatus decompress(TK_Shell& h, int32_t, RecordIO& io) {
        static const char failed[] = "edgebreaker read failed, called from TK_Shell::read_advanced";
        BStreamFileToolkit& tk = io.toolkit();
        // The block header gives the vertex, normal and face sizes, and the point array is sized
        // to its vertex count before the decoder fills it.
        int vertices = 0, normal_count = 0, faces = 0;
        if (!shellcodec::read_block_header(h.work_length, h.work.bytes(), &vertices, &normal_count, &faces) ||
            vertices > kMaxStreamCount || h.AssignPoints(vertices, nullptr) != 0)
            return io.fail(failed);
        std::vector<float> normals;
        try {
            normals.assign(3 * size_t(normal_count), 0.0f);
            h.face_list.assign(size_t(faces), 0);
        } catch (const std::bad_alloc&) {
            return io.fail(failed);
        }
        shellcodec::DecompressParams params;
        if ((h.options2 & kPolyOpt2GlobalQuantization) && tk.global_bounds)
            params.global_box = tk.global_bounds->data();
        // length starts at the header's face-list size, and the decoder reports the actual length,
        // to which the list is trimmed below.
        int count = 0, length = faces;
        bool strips = false;
        if (shellcodec::decompress_shell(h.work_length, h.work.bytes(), &count, h.points.data(),
                                         normal_count ? normals.data() : nullptr, &strips, &length, h.face_list.data(),
                                         &params) != 1)
            return io.fail(failed);
        h.face_list.resize(size_t(length));
        h.face_list_length = length;
        // The strips bit is set from the block, since write_advanced clears it after compressing.
        if (strips)
            h.options |= kPolyOptStrips;
        if (normal_count && h.AssignVertexNormals(normals.data()) != 0)
            return io.fail(failed);
        return StatusOk;
    }
    static OpcodeStatus points_after_block(TK_Shell& h, int32_t, RecordIO& io) {
        // This fills in the points the block left out when they were not quantized.
        return io.values(h.points.data(), h.point_count * 3);
    }
    static constexpr Part kAdvancedWrite[] = {
        {block_scheme},
        {block_length},
        {block_bytes},
        {points_after_block, raw_after_block},
    };
    // There is no scheme part here, because read_scheme has already read that byte with the
    // record.
    static constexpr Part kAdvancedRead[] = {
        {block_length},
        {block_bytes},
        {decompress},
        {points_after_block, raw_after_block},
    };

    static OpcodeStatus box(TK_Shell& h, int32_t, RecordIO& io) { return io.value(h.box); }
    static OpcodeStatus bounding_tag(TK_Shell&, int32_t, RecordIO& io) { return io.toolkit().RecordTag(-1); }
    static OpcodeStatus element_opcode(TK_Shell& h, int32_t, RecordIO& io) { return h.PutOpcode(io.toolkit(), false); }
    static OpcodeStatus element_options(TK_Shell& h, int32_t, RecordIO& io) { return io.value(h.options); }
    static OpcodeStatus element_word(TK_Shell& h, int32_t, RecordIO& io) { return io.value(h.options2); }
    static bool element_has_word(const TK_Shell& h, int32_t, const RecordIO&) {
        return (h.options & kPolyOptOptionWord) != 0;
    }
    static OpcodeStatus element_variant(TK_Shell& h, int32_t, RecordIO& io) { return io.value(h.variant); }
    // On reading, options come from kRead's first row, so only the optional word, the variant and
    // the box are read here.
    static constexpr Part kBounding[] = {
        {element_opcode, nullptr, StepDirection::WriteOnly},
        {element_options, nullptr, StepDirection::WriteOnly},
        {element_word, element_has_word},
        {element_variant},
        {box},
        {bounding_tag, nullptr, StepDirection::WriteOnly},
    };

    // Runs one block's parts from the handler's part reached.
    template <size_t N>
    static OpcodeStatus run(TK_Shell& h, BStreamFileToolkit& tk, RecordIO::Direction direction,
                            const Part (&parts)[N]) {
        // RunEach starts from the part the handler has reached. On success, element, part and
        // progress go back to 0, so the next block starts at its own first part.
        RecordIO io(h, tk, direction);
        OpcodeStatus status = RunEach(h, io, 1, parts);
        if (status == StatusOk)
            h.element = h.part = h.progress = 0;
        return status;
    }
};

TK_Shell::TK_Shell() : TK_Polyhedron('S') {}

TK_Shell::~TK_Shell() = default;

OpcodeStatus TK_Shell::Write(BStreamFileToolkit& toolkit) {
    // A substitute handler takes over the whole write, but only before the first stage has run.
    if (stage == 0 && substitute)
        return substitute->Write(toolkit);
    return RunRecord(*this, toolkit, RecordIO::Writing, ShellSteps::kWrite);
}

OpcodeStatus TK_Shell::Read(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Reading, ShellSteps::kRead);
}

void TK_Shell::ClearState() {
    // The swaps release the vectors' storage, not just their contents.
    point_tolerance = normal_tolerance = parameter_tolerance = 0;
    optimise = false;
    face_list_length = 0;
    variant = 0;
    std::vector<int32_t>().swap(face_list);
    std::vector<uint8_t>().swap(packed);
    packed_length = 0;
    TK_Polyhedron::ClearState();
}

void TK_Shell::Rewind() { TK_Polyhedron::Rewind(); }

OpcodeStatus TK_Shell::submit(int32_t tag) {
    // Welding runs before the base submit, so that submit sees the reduced shell.
    if (optimise)
        _optimizeThisShell();
    return TK_Polyhedron::submit(tag);
}

OpcodeStatus TK_Shell::write_uncompressed_points(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Writing, ShellSteps::kRawPoints);
}

OpcodeStatus TK_Shell::read_uncompressed_points(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Reading, ShellSteps::kRawPoints);
}

OpcodeStatus TK_Shell::write_uncompressed_faces(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Writing, ShellSteps::kFaces);
}

OpcodeStatus TK_Shell::read_uncompressed_faces(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Reading, ShellSteps::kFaces);
}

OpcodeStatus TK_Shell::write_bounding_only(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Writing, ShellSteps::kBounding);
}

OpcodeStatus TK_Shell::read_bounding_only(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Reading, ShellSteps::kBounding);
}

OpcodeStatus TK_Shell::write_advanced_data(BStreamFileToolkit& toolkit) {
    return ShellSteps::run(*this, toolkit, RecordIO::Writing, ShellSteps::kAdvancedWrite);
}

OpcodeStatus TK_Shell::read_advanced(BStreamFileToolkit& toolkit) {
    // A part outside the kAdvancedRead table is treated as an internal error instead of being run.
    if (part < 0 || part > int32_t(std::size(ShellSteps::kAdvancedRead)))
        return Fail(toolkit, "internal error: unrecognized case in TK_Shell::read_advanced");
    return ShellSteps::run(*this, toolkit, RecordIO::Reading, ShellSteps::kAdvancedRead);
}

bool TK_Shell::has_face_attributes() const {
    // Any face attribute keeps a shell out of the compressed scheme (see write_advanced).
    return face_color_count > 0 || face_index_count > 0 || !face_regions.empty();
}

bool TK_Shell::has_sections() const {
    // The nested count counts toward sections only when options2 is 0.
    return normal_count > 0 || parameter_count > 0 || vertex_face_color_count > 0 || vertex_edge_color_count > 0 ||
           vertex_marker_color_count > 0 || vertex_face_index_count > 0 || vertex_edge_index_count > 0 ||
           vertex_marker_index_count > 0 || has_face_attributes() || (options2 == 0 && nested_count > 0);
}

int TK_Shell::AssignFaceList(int32_t length, const int32_t* list) {
    // The result is 1 for a negative length or when memory runs out, and 0 otherwise. A null list
    // gives LENGTH zeros. face_count is computed with the current strips bit, so that bit must be
    // set before this call.
    if (length < 0)
        return 1;
    try {
        face_list.assign(size_t(length), 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (list)
        std::copy(list, list + length, face_list.begin());
    face_list_length = length;
    face_count = count_faces(face_list, length, (options & kPolyOptStrips) != 0);
    return 0;
}

OpcodeStatus TK_Shell::pack_face_list(BStreamFileToolkit& toolkit, int32_t count, const int32_t* list, bool is_signed,
                                      int32_t& length, std::vector<uint8_t>& buffer) {
    // The largest magnitude to hold: a negative entry -m needs room for m - 1
    // above zero in two's complement.
    int64_t largest = 0;
    bool negative = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t v = list[i];
        negative = negative || v < 0;
        // For example, entries {5, -3} give largest max(5, 2) = 5, with negative true.
        largest = std::max(largest, v < 0 ? -v - 1 : v);
    }
    int bits;
    if (is_signed && toolkit.target_version >= 650)
        bits = largest >= 32768 ? 32 : largest < 128 ? 8 : 16;
    else if (negative)
        bits = 32;  // older readers widen narrow entries without their sign
    else
        bits = largest >= 65536 ? 32 : largest < 256 ? 8 : 16;
    const int width = bits / 8;
    const int64_t size = 1 + int64_t(count) * width;
    if (size > INT32_MAX)
        return Fail(toolkit, "face list too long in TK_Shell::pack_face_list");
    try {
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return Fail(toolkit);
    }
    // The buffer is the width in bits, then each entry's low bytes, least significant first. For
    // example, 4 entries at 8 bits take 1 + 4 = 5 bytes.
    buffer[0] = uint8_t(bits);
    for (int32_t i = 0; i < count; ++i)
        for (int b = 0; b < width; ++b)
            buffer[1 + size_t(i) * width + b] = uint8_t(uint32_t(list[i]) >> (8 * b));
    length = int32_t(size);
    return StatusOk;
}

OpcodeStatus TK_Shell::unpack_face_list(const uint8_t* buffer, BStreamFileToolkit& toolkit, int32_t length,
                                        bool is_signed, int32_t& count, std::vector<int32_t>& list) {
    if (!buffer || length < 1)
        return Fail(toolkit, "bad Shell face list");
    const int width = buffer[0] / 8;
    if (width != 1 && width != 2 && width != 4)
        return Fail(toolkit, "bad Shell face list width");
    // Sign extension is chosen by the file's version, just as pack_face_list chose signed widths
    // by the target version.
    const bool extend = is_signed && toolkit.file_version >= 650;
    // Trailing bytes that do not make a whole entry are ignored. For example, length 6 at width 2
    // gives 2 entries.
    count = (length - 1) / width;
    try {
        list.assign(size_t(count), 0);
    } catch (const std::bad_alloc&) {
        return Fail(toolkit);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = buffer + 1 + size_t(i) * width;
        uint32_t v = 0;
        for (int b = width - 1; b >= 0; --b)
            v = v << 8 | p[b];
        if (extend && width < 4) {
            const int shift = 32 - 8 * width;
            // For example, width 1 and byte 0xFD: shift 24 turns 0xFD000000 into -3, where the
            // unsigned path would give 253.
            list[size_t(i)] = int32_t(v << shift) >> shift;
        } else {
            list[size_t(i)] = int32_t(v);
        }
    }
    return StatusOk;
}

OpcodeStatus TK_Shell::write_advanced(BStreamFileToolkit& toolkit) {
    const int32_t target = toolkit.target_version;
    work_length = 0;
    // Every way out that is not StatusOk returns StatusNotApplicable, which makes prepare fall
    // back to an uncompressed scheme. Targets up to 650 need quantized points, and any face
    // attribute rules compression out.
    if ((target <= 650 && !(options & kPolyOptQuantizedPoints)) || has_face_attributes())
        return StatusNotApplicable;
    shellcodec::CompressParams params;
    params.target_version = target;
    if (options & kPolyOptStrips)
        params.options = shellcodec::OPTION_STRIPS;
    const bool with_points = (options & kPolyOptQuantizedPoints) != 0;
    const int nb = toolkit.normal_bits;
    // Normals go into the block only when every point has one and the normal bits are neither 8
    // nor 10. Values above 48 need a target of at least 1000.
    const bool with_normals = target > 650 && !(toolkit.write_flags & kWriteFlagNormalsAsFloats) &&
                              normal_count == point_count && normals.size() >= 3 * size_t(point_count) && nb != 8 &&
                              nb != 10 && !(nb > 48 && target < 1000);
    for (int k = 0; k < 3; ++k) {
        // The totals are split evenly over three axes. For example, point_bits 24 gives 8 bits per
        // coordinate.
        if (with_points)
            params.coord_bits[k] = toolkit.point_bits / 3;
        if (with_normals)
            params.normal_bits[k] = nb / 3;
    }
    if ((options2 & kPolyOpt2GlobalQuantization) && toolkit.global_bounds)
        params.global_box = toolkit.global_bounds->data();
    int size = 0, vertices = 0;
    if (!shellcodec::compressed_size_bound(point_count, face_list_length, face_list.data(), &size, &vertices, &params) ||
        !work.reserve(size))
        return StatusNotApplicable;
    std::vector<int32_t> map;
    try {
        // The map gets at least one entry, so data() is usable even when the bound reports no
        // vertices.
        map.resize(size_t(vertices > 0 ? vertices : 1));
    } catch (const std::bad_alloc&) {
        return StatusNotApplicable;
    }
    int count = 0;
    if (shellcodec::compress_shell(point_count, with_points ? points.data() : nullptr,
                                   with_normals ? normals.data() : nullptr, face_list_length, face_list.data(), &size,
                                   work.bytes(), &count, map.data(), &params) != 1)
        return StatusNotApplicable;
    // The points and what belongs to them follow the block's vertex order;
    // both renumberings check the map against the old count.
    const int32_t old_count = point_count;
    if (mangle_point_attributes(toolkit, count, map.data()) != StatusOk)
        return StatusNotApplicable;
    point_count = old_count;
    if (mangle_points(toolkit, count, map.data()) != StatusOk) {
        point_count = old_count;
        return StatusNotApplicable;
    }
    // The normals now travel inside the block, so the handler's copy and the per-vertex normal
    // bits are dropped.
    if (with_normals) {
        std::vector<float>().swap(normals);
        normal_count = 0;
        for (int32_t& f : vertex_flags)
            f &= ~kVertexNormal;
    }
    // The block records strips itself, and decompress sets the bit back on reading.
    options &= ~kPolyOptStrips;
    // block_length writes this value, and block_bytes uses it as the block's size.
    work_length = size;
    return StatusOk;
}

// --- optimisation ------------------------------------------------------------

TK_Shell::ArrayAllocator TK_Shell::optimise_allocator = [](size_t bytes) { return std::malloc(bytes); };

namespace {

// What _optimizeThisShell allocates, freed however it ends.
struct Temporary {
    void* memory = nullptr;
    ~Temporary() { std::free(memory); }
};

// Moves per-vertex values (WIDTH each) to their new vertices through MAP; a
// later old vertex overwrites an earlier one with the same new vertex.
template <class T>
std::vector<T> scatter(const std::vector<T>& values, int width, int32_t old_count, const int32_t* map,
                       int32_t new_count) {
    // Entries of MAP below 0 drop their vertex. Vertices that values do not cover leave zeros. For
    // example, map {0,0,1} with new_count 2 puts vertex 1's values at 0, overwriting vertex 0's,
    // and vertex 2's at 1.
    std::vector<T> out(size_t(new_count) * width, T());
    for (int32_t i = 0; i < old_count && !values.empty(); ++i)
        if (map[i] >= 0 && size_t(i + 1) * width <= values.size())
            std::copy_n(values.begin() + size_t(i) * width, width, out.begin() + size_t(map[i]) * width);
    return out;
}

// Keeps the values (WIDTH each) of the faces that survive, in face order.
template <class T>
std::vector<T> surviving(const std::vector<T>& values, int width, int32_t old_faces, const int32_t* face_map) {
    // A face_map entry below 0 drops that face's values. The values of the faces that stay are
    // appended in order.
    std::vector<T> out;
    for (int32_t f = 0; f < old_faces && !values.empty(); ++f)
        if (face_map[f] >= 0 && size_t(f + 1) * width <= values.size())
            out.insert(out.end(), values.begin() + size_t(f) * width, values.begin() + size_t(f + 1) * width);
    return out;
}

}  // namespace

void TK_Shell::_optimizeThisShell() {
    static const char function[] = "TK_Shell::_optimizeThisShell";
    static const char16_t file[] = u"rvx/y3dtk/BOpcodeShell";
    auto allocate = [](Temporary& t, size_t bytes, const char16_t* message, unsigned line) {
        // Every request is at least one byte, so an empty shell still gets a non-null block. A
        // null result throws, and the Temporaries already filled are freed as the stack unwinds.
        t.memory = optimise_allocator(bytes > 0 ? bytes : 1);
        if (!t.memory)
            throw RVXCore::RVXMemoryException(message, function, file, line);
        return t.memory;
    };
    const int32_t n = point_count;
    // Only positive groups count, which is the size face_map is allocated with.
    const int32_t faces = count_faces(face_list, face_list_length, false);
    const bool with_normals = !normals.empty() && normal_count > 0;
    const bool with_parameters = !parameters.empty() && parameter_count > 0;
    Temporary t_points, t_faces, t_map, t_face_map, t_normals, t_parameters;
    auto* new_points = static_cast<float*>(
        allocate(t_points, size_t(n) * 3 * sizeof(float), u"Failed to allocate new point array", 86));
    auto* new_faces = static_cast<int32_t*>(
        allocate(t_faces, size_t(face_list_length) * sizeof(int32_t), u"Failed to allocate new face list", 97));
    auto* vertex_map =
        static_cast<int32_t*>(allocate(t_map, size_t(n) * sizeof(int32_t), u"Failed to allocate new vertex map", 109));
    auto* face_map = static_cast<int32_t*>(
        allocate(t_face_map, size_t(faces) * sizeof(int32_t), u"Failed to allocate new vertex map", 122));
    if (with_normals)
        allocate(t_normals, size_t(n) * 3 * sizeof(float), u"Failed to allocate new normals array", 139);
    if (with_parameters)
        allocate(t_parameters, size_t(n) * 3 * sizeof(float), u"Failed to allocate new texture parameters array",
                 158);

    int new_count = 0, new_length = 0;
    if (!weld_shell_vertices(n, points.data(), with_normals ? normals.data() : nullptr, with_parameters ? 3 : 0,
                             with_parameters ? parameters.data() : nullptr, face_list_length, face_list.data(),
                             nullptr, point_tolerance, normal_tolerance, parameter_tolerance, true, &new_count,
                             new_points, &new_length, new_faces, vertex_map, face_map))
        throw RVXCore::RVXMemoryException(u"Failed to allocate vertex records", function, file, 0);
    // Any allocations made so far are released by the Temporaries' destructors.
    if (new_count >= n)
        return;  // nothing welded or dropped: the shell stays as it was

    // Allocation failures in the vector work below are rethrown as RVXMemoryException, matching
    // the allocator's failures.
    try {
        // Everything that belongs to a vertex follows it through the map.
        std::vector<float> moved_normals = scatter(normals, 3, n, vertex_map, new_count);
        std::vector<float> moved_parameters = scatter(parameters, 3, n, vertex_map, new_count);
        std::vector<float>* per_vertex[] = {&vertex_face_colors, &vertex_edge_colors, &vertex_marker_colors,
                                            &vertex_face_indices, &vertex_edge_indices, &vertex_marker_indices};
        const int widths[] = {3, 3, 3, 1, 1, 1};
        for (int k = 0; k < 6; ++k)
            *per_vertex[k] = scatter(*per_vertex[k], widths[k], n, vertex_map, new_count);
        std::vector<int32_t> flags = scatter(vertex_flags, 1, n, vertex_map, new_count);
        // ... and everything that belongs to a face follows the faces that stay.
        std::vector<float> colors = surviving(face_colors, 3, faces, face_map);
        face_indices = surviving(face_indices, 1, faces, face_map);
        face_regions = surviving(face_regions, 1, faces, face_map);
        face_flags = surviving(face_flags, 1, faces, face_map);

        if (AssignPoints(new_count, new_points) != 0)
            throw RVXCore::RVXMemoryException(u"Failed to allocate new point array", function, file, 86);
        // The setters keep larger arrays as they are: start from empty ones.
        std::vector<float>().swap(normals);
        std::vector<float>().swap(parameters);
        std::vector<float>().swap(face_colors);
        normal_count = parameter_count = face_color_count = 0;
        vertex_flags = std::move(flags);
        for (int32_t& f : vertex_flags)
            f &= ~(kVertexNormal | kVertexParameter);
        if (with_normals && AssignVertexNormals(moved_normals.data()) != 0)
            throw RVXCore::RVXMemoryException(u"Failed to allocate new normals array", function, file, 139);
        if (with_parameters && AssignVertexParameters(moved_parameters.data()) != 0)
            throw RVXCore::RVXMemoryException(u"Failed to allocate new texture parameters array", function, file,
                                              158);
        int32_t* counts[] = {&vertex_face_color_count, &vertex_edge_color_count, &vertex_marker_color_count,
                             &vertex_face_index_count, &vertex_edge_index_count, &vertex_marker_index_count};
        const int32_t bits[] = {kVertexFaceColor, kVertexEdgeColor, kVertexMarkerColor,
                                kVertexFaceIndex, kVertexEdgeIndex, kVertexMarkerIndex};
        // Each per-vertex attribute count is recounted from the moved flags, so it matches the new
        // vertices.
        for (int k = 0; k < 6; ++k)
            *counts[k] = int32_t(std::count_if(vertex_flags.begin(), vertex_flags.end(),
                                               [&](int32_t f) { return (f & bits[k]) != 0; }));

        // The face list is emptied first. A weld that leaves no faces (new_length 0) therefore
        // ends with an empty list and face_count 0.
        std::vector<int32_t>().swap(face_list);
        face_list_length = 0;
        face_count = 0;
        if (new_length > 0 && AssignFaceList(new_length, new_faces) != 0)
            throw RVXCore::RVXMemoryException(u"Failed to allocate new face list", function, file, 97);
        // This is recounted from the surviving face flags.
        face_index_count = int32_t(std::count_if(face_flags.begin(), face_flags.end(),
                                                 [](int32_t f) { return (f & kFaceIndex) != 0; }));
        if (!colors.empty()) {
            // The color bits are cleared before AssignFaceColors sets the colors again.
            for (int32_t& f : face_flags)
                f &= ~kFaceColor;
            if (AssignFaceColors(colors.data()) != 0)
                throw RVXCore::RVXMemoryException(u"Failed to allocate array", function, file, 314);
        }
    } catch (const std::bad_alloc&) {
        throw RVXCore::RVXMemoryException(u"Failed to allocate array", function, file, 314);
    }
}
