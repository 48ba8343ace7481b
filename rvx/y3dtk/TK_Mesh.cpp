/*
 * Reads and writes the grid mesh record by running kMeshSteps in order through RunRecord. Each
 * step either moves one field or does a piece of work, and when() guards tie optional parts to the
 * option bits and the stream's settings. On writing, prepare first checks that the point count is
 * the grid's and trims options the target stream cannot carry. On reading, grid derives the point
 * count from rows and columns, because the stream holds no separate count outside the point block.
 * The attribute sections are handled by the base polyhedron code.
 */
#include "rvx/y3dtk/TK_Mesh.h"

#include "rvx/y3dtk/BRecordSteps.h"

namespace {

using S = Steps<TK_Mesh>;

// This message is shared by every check that the point count disagrees with rows x columns.
const char kBadPointCount[] = "bad Mesh Point count";

// Points of a grid, or -1 when the sizes make no mesh of this format.
int64_t grid_points(const TK_Mesh& h) {
    if (h.rows < 0 || h.columns < 0)
        return -1;
    // The product is formed in 64 bits, so two large sizes cannot wrap before the comparison with
    // kMaxStreamCount.
    int64_t n = int64_t(h.rows) * h.columns;
    return n > kMaxStreamCount ? -1 : n;
}

// Global quantisation needs a stream that knows it and bounds to use.
OpcodeStatus prepare(TK_Mesh& h, RecordIO& io) {
    BStreamFileToolkit& tk = io.toolkit();
    // A negative size gives -1, which also fails this test, so the writer rejects it along with
    // any mismatched count.
    if (grid_points(h) != h.point_count)
        return io.fail(kBadPointCount);
    // Global quantisation needs target version 806 and global bounds. When the last bit of the
    // option word goes, the option-word bit is cleared too, so has_option_word writes no empty
    // u16.
    if ((h.options2 & kPolyOpt2GlobalQuantization) && (tk.target_version < 806 || !tk.global_bounds)) {
        h.options2 &= ~kPolyOpt2GlobalQuantization;
        if (h.options2 == 0)
            h.options &= ~kPolyOptOptionWord;
    }
    // Quantised points are always written with scheme 1.
    if (h.options & kPolyOptQuantizedPoints)
        h.scheme = 1;
    return StatusOk;
}

// Streams older than version 101 have no options byte on reading.
bool has_options(const TK_Mesh&, const RecordIO& io) { return io.writing() || io.version() >= 101; }
bool has_option_word(const TK_Mesh& h, const RecordIO&) { return (h.options & kPolyOptOptionWord) != 0; }
bool quantized(const TK_Mesh& h, const RecordIO&) { return (h.options & kPolyOptQuantizedPoints) != 0; }
bool raw(const TK_Mesh& h, const RecordIO&) { return !(h.options & kPolyOptQuantizedPoints); }
bool has_sections(const TK_Mesh& h, const RecordIO&) { return (h.options & kPolyOptSections) != 0; }
bool instances(const TK_Mesh&, const RecordIO& io) { return !(io.toolkit().write_flags & kWriteFlagNoInstances); }
// A tag is written when instances are allowed or when tagging is asked for explicitly.
bool tagged(const TK_Mesh&, const RecordIO& io) {
    uint32_t f = io.toolkit().write_flags;
    return !(f & kWriteFlagNoInstances) || (f & kWriteFlagTagging);
}

// After the sizes: the point count (reading) and face count of the grid.
OpcodeStatus grid(TK_Mesh& h, RecordIO& io) {
    if (io.reading()) {
        if (h.rows < 0 || h.columns < 0)
            return io.fail("bad Mesh rows or columns");
        int64_t n = grid_points(h);
        if (n < 0)
            return io.fail(kBadPointCount);
        // The narrowing cast holds because grid_points caps n at kMaxStreamCount.
        h.point_count = static_cast<int32_t>(n);
    }
    // There are two triangles per grid cell. For example, 3 rows and 4 columns give (8 - 2) x 2 =
    // 12. A grid narrower than 2 in either direction has no faces.
    h.face_count = h.rows < 2 || h.columns < 2 ? 0 : (2 * h.columns - 2) * (h.rows - 1);
    return StatusOk;
}

OpcodeStatus point_block(TK_Mesh& h, RecordIO& io) {
    if (io.writing())
        return h.write_trivial_points(io.toolkit());
    // The block carries its own count, which must be the grid's.
    OpcodeStatus status = h.read_trivial_points(io.toolkit());
    if (status == StatusOk && h.point_count != grid_points(h))
        return io.fail(kBadPointCount);
    return status;
}

// Raw points are three floats each, in row order.
OpcodeStatus raw_points(TK_Mesh& h, RecordIO& io) { return io.array(h.points, h.point_count * 3); }

OpcodeStatus sections(TK_Mesh& h, RecordIO& io) {
    // The polyhedron base reads or writes its own attribute section list here, after the points.
    return io.writing() ? h.TK_Polyhedron::Write(io.toolkit()) : h.TK_Polyhedron::Read(io.toolkit());
}

OpcodeStatus tag(TK_Mesh&, RecordIO& io) { return io.toolkit().RecordTag(-1); }

OpcodeStatus instance(TK_Mesh& h, RecordIO& io) {
    return io.toolkit().AddInstanceRecord(h.key, -1, h.rows, h.columns, h.instance_variant);
}

// The step order is the stream layout. on_write and on_read steps run in only one direction.
constexpr RecordStep<TK_Mesh> kMeshSteps[] = {
    S::on_write(S::step(prepare)),
    S::opcode(),
    S::when(has_options, S::field<&TK_Mesh::options>()),
    S::when(has_option_word, S::field<&TK_Mesh::options2>()),
    S::field<&TK_Mesh::rows>(),
    S::field<&TK_Mesh::columns>(),
    S::step(grid),
    S::when(quantized, S::on_read(S::field<&TK_Mesh::scheme>())),
    S::when(quantized, S::step(point_block)),
    S::when(raw, S::step(raw_points)),
    S::when(has_sections, S::step(sections)),
    S::when(tagged, S::on_write(S::step(tag))),
    S::when(instances, S::on_write(S::step(instance))),
};

}  // namespace

OpcodeStatus TK_Mesh::Write(BStreamFileToolkit& toolkit) {
    // A substitute handler, when set, writes in place of this record.
    if (substitute)
        return substitute->Write(toolkit);
    return RunRecord(*this, toolkit, RecordIO::Writing, kMeshSteps);
}

OpcodeStatus TK_Mesh::Read(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Reading, kMeshSteps);
}

void TK_Mesh::ClearState() {
    // The grid sizes are reset here, because the base ClearState knows only the polyhedron's
    // fields.
    rows = 0;
    columns = 0;
    TK_Polyhedron::ClearState();
}
