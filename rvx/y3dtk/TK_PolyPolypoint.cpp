/*
 * Reads and writes a record of polyline primitives that share one point list, given by the
 * primitive lengths. On writing, prepare checks the counts and finds which axes are constant per
 * record or per primitive. It then builds the float sequence (per-point components, then the
 * collapsed axes' values) and, when quantised, packs it in advance. The kSteps table then moves
 * the sequence raw or as packed data, with the collapsed values as leftovers that are sent alone
 * or packed separately. Reading runs the same table, decodes into sequence_, and finish rebuilds
 * points from it. State passes between steps only through the handler's fields: suboptions,
 * components, float_count, box, work and sequence_.
 */
#include "rvx/y3dtk/TK_PolyPolypoint.h"

#include <algorithm>
#include <array>
#include <new>

#include "rvx/y3dtk/BRecordSteps.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

using H = TK_PolyPolypoint;

// Points a record may hold when no coordinate varies, so that none of
// them is in the record itself.
constexpr int32_t kMaxPointsWithoutCoordinates = 0x10000;
using S = Steps<H>;

// Any nonzero axis mode means at least one axis is not stored per point.
bool collapsed(const H& h) { return (h.suboptions & kPolyPolyAxisBits) != 0; }

// Each axis has a 2-bit mode at kPolyPolyAxisShift + 2 * axis. For example, modes marking only y
// as collapsed give 2.
int32_t axes_varying(uint16_t suboptions) {
    int32_t n = 0;
    for (int axis = 0; axis < 3; ++axis)
        n += ((suboptions >> (kPolyPolyAxisShift + 2 * axis)) & 3) == kAxisVaries;
    return n;
}

}  // namespace

// The steps of the record, with access to its sequence.
struct PolyPolySteps {
    // Floats after the per-point part: the values of the collapsed axes.
    static int32_t leftovers(const H& h) {
        // For example, 10 points in 2 primitives, with x varying, y one value and z per primitive,
        // give float_count 13 and components 1, so 3 leftovers.
        return collapsed(h) ? h.float_count - h.components * h.point_count : 0;
    }
    static const char* global_missing() {
        return "error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding";
    }

    // The box of the per-point components from the global bounds: the
    // bounds of the axes that vary.
    static bool global_box(H& h, const BStreamFileToolkit& tk) {
        if (!tk.global_bounds)
            return false;
        // The global bounds hold the three minima, then the three maxima. box holds the minima of
        // the varying axes, then their maxima at offset components. With y and z varying, box is
        // {ymin, zmin, ymax, zmax}.
        const std::array<float, 6>& g = *tk.global_bounds;
        int32_t c = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (h.AxisMode(axis) != kAxisVaries)
                continue;
            h.box[c] = g[axis];
            h.box[h.components + c] = g[3 + axis];
            ++c;
        }
        return true;
    }

    // An axis is collapsed when every primitive has one value on it at all
    // its points: zero or one value for the record when every primitive
    // starts with point 0's value, else one value per primitive.
    static void analyse_axes(H& h) {
        uint16_t modes = 0;
        h.components = 3;
        const float* p = h.points.data();
        // With no points the loop never runs, so all three axes stay varying and components stays
        // 3.
        for (int axis = 0; h.point_count > 0 && axis < 3; ++axis) {
            bool constant = true, same = true;
            int32_t start = 0;
            for (int32_t k = 0; constant && k < h.primitive_count; start += h.lengths[k], ++k) {
                // An empty primitive has no value on the axis, so it neither breaks constancy nor
                // counts against same.
                if (h.lengths[k] == 0)
                    continue;
                const float first = p[start * 3 + axis];
                same = same && first == p[axis];
                for (int32_t j = start + 1; j < start + h.lengths[k]; ++j)
                    if (p[j * 3 + axis] != first) {
                        constant = false;
                        break;
                    }
            }
            if (!constant)
                continue;
            // For example, x values {2, 2} and {5, 5} give one value per primitive. All-zero
            // values give kAxisZero, which puts no float in the sequence.
            uint16_t mode = !same ? kAxisPerPrimitive : p[axis] == 0.0f ? kAxisZero : kAxisOneValue;
            modes |= mode << (kPolyPolyAxisShift + 2 * axis);
            --h.components;
        }
        // Points with no coordinate in the record would let a few bytes
        // stand for any number of points: past a bound x stays per point.
        if (h.components == 0 && h.point_count > kMaxPointsWithoutCoordinates) {
            // Only x's mode bits are cleared, which leaves any collapse of y and z in place.
            modes &= ~(3u << kPolyPolyAxisShift);
            h.components = 1;
        }
        // Only the axis bits are replaced, so the flags chosen by the caller survive.
        h.suboptions = static_cast<uint16_t>((h.suboptions & ~kPolyPolyAxisBits) | modes);
    }

    // Per point the varying components; then each collapsed axis's values.
    static void mangle(H& h) {
        // For example, points (1, 0, 3), (2, 0, 3) and (4, 0, 5), in primitives of 2 and 1, give x
        // varying, y zero and z per primitive. The sequence is then {1, 2, 4, 3, 5}.
        std::vector<float>& seq = h.sequence_;
        seq.resize(h.float_count);
        const float* p = h.points.data();
        size_t at = 0;
        for (int32_t i = 0; i < h.point_count; ++i)
            for (int axis = 0; axis < 3; ++axis)
                if (h.AxisMode(axis) == kAxisVaries)
                    seq[at++] = p[i * 3 + axis];
        for (int axis = 0; axis < 3; ++axis) {
            if (h.AxisMode(axis) == kAxisOneValue) {
                seq[at++] = p[axis];
            } else if (h.AxisMode(axis) == kAxisPerPrimitive) {
                int32_t start = 0;
                for (int32_t k = 0; k < h.primitive_count; start += h.lengths[k], ++k)
                    seq[at++] = h.lengths[k] > 0 ? p[start * 3 + axis] : 0.0f;
            }
        }
    }

    static OpcodeStatus prepare(H& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        // Below version 702, every step guarded by writes is skipped, so nothing of the record is
        // written.
        h.skip_ = tk.target_version < 702;
        if (h.skip_)
            return StatusOk;
        if ((h.suboptions & kPolyPolyGlobal) && (tk.target_version < 806 || !tk.global_bounds))
            h.suboptions &= ~kPolyPolyGlobal;
        if (h.point_count < 0 || h.points.size() < static_cast<size_t>(h.point_count) * 3)
            return io.fail("TK_PolyPolypoint::Write: fewer points than the point count");
        if (h.primitive_count < 0 || h.lengths.size() < static_cast<size_t>(h.primitive_count))
            return io.fail("TK_PolyPolypoint::Write: fewer lengths than the primitive count");
        int64_t sum = 0;
        for (int32_t k = 0; k < h.primitive_count; ++k) {
            if (h.lengths[k] < 0)
                return io.fail("TK_PolyPolypoint::Write: negative primitive length");
            sum += h.lengths[k];
        }
        if (sum != h.point_count)
            return io.fail("TK_PolyPolypoint::Write: primitive lengths do not add up to the point count");
        // One primitive needs no lengths and so no count; otherwise lengths
        // without a count are read until they reach the point count, which
        // would lose trailing empty primitives.
        if (h.suboptions & kPolyPolySingle) {
            if (h.primitive_count == 1)
                h.suboptions &= ~kPolyPolyCounted;
            else
                h.suboptions &= ~kPolyPolySingle;
        }
        if (!(h.suboptions & (kPolyPolyCounted | kPolyPolySingle)) &&
            (h.primitive_count == 0 || h.lengths[h.primitive_count - 1] == 0))
            h.suboptions |= kPolyPolyCounted;

        analyse_axes(h);
        // float_count depends on the axis modes just chosen, so it must follow analyse_axes.
        OpcodeStatus status = h.figure_m_points_num_floats(tk);
        if (status != StatusOk)
            return status;
        if (collapsed(h))
            mangle(h);
        h.leftover_count = leftovers(h);
        // No box for the leftovers is written under global quantisation.
        if (h.leftover_count >= 2)
            h.suboptions &= ~kPolyPolyGlobal;
        h.scheme = h.suboptions & kPolyPolyQuantized ? 1 : 4;
        if (h.scheme != 1)
            return StatusOk;

        // The point bit budget is shared across three components, so each sample gets a third of
        // it.
        h.sample_bits = tk.point_bits / 3;
        // Global bounds were checked above, and the flag was cleared without them, so the result
        // of global_box needs no check here.
        if (h.suboptions & kPolyPolyGlobal)
            global_box(h, tk);
        h.work_length = 0;
        // With every axis collapsed there is nothing per point to pack, and work_length stays 0.
        if (h.components > 0) {
            status = quantize_and_pack_all_floats(tk, h.point_count, h.components, sequence(h), h.box, h.sample_bits,
                                                  h.box, h.work, h.work_length);
            if (status != StatusOk)
                return status;
        }
        tk.ReportQuantizationError(h.sample_bits, h.box, h.components);
        return StatusOk;
    }

    // With no collapsed axis, the sequence is the points' xyz in order, so the points are used
    // directly.
    static float* sequence(H& h) { return collapsed(h) ? h.sequence_.data() : h.points.data(); }

    static bool writes(const H& h, const RecordIO&) { return !h.skip_; }
    // A single primitive's record reads no count even when the bit for it
    // is set.
    static bool counted(const H& h, const RecordIO& io) {
        return writes(h, io) && (h.suboptions & kPolyPolyCounted) && !(h.suboptions & kPolyPolySingle);
    }
    static bool raw(const H& h, const RecordIO& io) { return writes(h, io) && h.scheme == 4; }
    static bool coded(const H& h, const RecordIO& io) { return writes(h, io) && h.scheme != 4; }
    static bool coded_box(const H& h, const RecordIO& io) {
        return coded(h, io) && !(h.suboptions & kPolyPolyGlobal);
    }
    static bool coded_global(const H& h, const RecordIO& io) {
        return coded(h, io) && (h.suboptions & kPolyPolyGlobal);
    }
    static bool one_leftover(const H& h, const RecordIO& io) { return coded(h, io) && leftovers(h) == 1; }
    static bool packed_leftovers(const H& h, const RecordIO& io) { return coded(h, io) && leftovers(h) >= 2; }
    static bool leftover_box_written(const H& h, const RecordIO& io) {
        return packed_leftovers(h, io) && !(h.suboptions & kPolyPolyGlobal);
    }
    static bool leftover_box_absent(const H& h, const RecordIO& io) {
        return packed_leftovers(h, io) && (h.suboptions & kPolyPolyGlobal);
    }
    static bool tagged(const H& h, const RecordIO& io) {
        return writes(h, io) && (io.toolkit().write_flags & kWriteFlagTagging);
    }

    static OpcodeStatus opcode(H& h, RecordIO& io) { return h.PutOpcode(io.toolkit(), h.primitive_count != 0); }

    static OpcodeStatus suboptions(H& h, RecordIO& io) {
        OpcodeStatus status = io.value(h.suboptions);
        // On reading, components comes from the mode bits. The point-count check and the box size
        // rely on it.
        if (status == StatusOk && io.reading())
            h.components = axes_varying(h.suboptions);
        return status;
    }

    static OpcodeStatus point_count(H& h, RecordIO& io) {
        OpcodeStatus status = io.count(h.point_count, kMaxStreamCount, "point count");
        // This mirrors the writer's bound in analyse_axes, so a record without coordinates cannot
        // claim more points than a writer would produce.
        if (status == StatusOk && io.reading() && h.components == 0 && h.point_count > kMaxPointsWithoutCoordinates)
            return io.fail("TK_PolyPolypoint: too many points without a coordinate in the record");
        return status;
    }

    static OpcodeStatus primitive_count(H& h, RecordIO& io) {
        return io.count(h.primitive_count, kMaxStreamCount, "primitive count");
    }

    // Writing: the lengths unless the record is one primitive. Reading: one
    // primitive; the counted lengths; or lengths until they reach the point
    // count. Every form is checked against the point count.
    static OpcodeStatus lengths(H& h, RecordIO& io) {
        if (io.writing())
            return h.suboptions & kPolyPolySingle ? StatusOk : io.values(h.lengths.data(), h.primitive_count);
        if (h.suboptions & kPolyPolySingle) {
            h.primitive_count = 1;
            h.lengths.assign(1, h.point_count);
        } else if (h.suboptions & kPolyPolyCounted) {
            OpcodeStatus status = io.array(h.lengths, h.primitive_count);
            if (status != StatusOk)
                return status;
            int64_t sum = 0;
            for (int32_t length : h.lengths) {
                if (length < 0)
                    return io.fail("TK_PolyPolypoint: negative primitive length");
                sum += length;
            }
            if (sum != h.point_count)
                return io.fail("TK_PolyPolypoint: primitive lengths do not add up to the point count");
        } else {
            // The uncounted form can return before its last length. substage 1 keeps the lengths
            // and length_sum gathered so far, so the next call continues instead of starting over.
            if (h.substage == 0) {
                h.lengths.clear();
                h.length_sum = 0;
                h.substage = 1;
            }
            while (h.length_sum < h.point_count) {
                int32_t length;
                OpcodeStatus status = io.value(length);
                if (status != StatusOk)
                    return status;
                if (length < 0)
                    return io.fail("TK_PolyPolypoint: negative primitive length");
                // For example, with 5 points, lengths 3 and then 3 would reach 6 and are rejected.
                if (int64_t(h.length_sum) + length > h.point_count)
                    return io.fail("TK_PolyPolypoint: primitive lengths run past the point count");
                h.lengths.push_back(length);
                h.length_sum += length;
            }
            h.primitive_count = static_cast<int32_t>(h.lengths.size());
            h.substage = 0;
        }
        // float_count is recomputed now that primitive_count is known, because per-primitive axes
        // take one float each.
        return h.figure_m_points_num_floats(io.toolkit());
    }

    static OpcodeStatus scheme(H& h, RecordIO& io) {
        // An unquantised record carries no scheme byte, and scheme 4 (raw) is implied.
        if (!(h.suboptions & kPolyPolyQuantized)) {
            h.scheme = 4;
            return StatusOk;
        }
        OpcodeStatus status = io.value(h.scheme);
        // Only schemes 1, 4 and 6 are accepted in either direction.
        if (status == StatusOk && h.scheme != 1 && h.scheme != 4 && h.scheme != 6)
            return io.fail(io.writing() ? "unhandled compression scheme in TK_PolyPolypoint::Write"
                                        : "unhandled compression scheme in TK_PolyPolypoint::Read");
        return status;
    }

    static OpcodeStatus raw_floats(H& h, RecordIO& io) {
        // A reader fills sequence_, whatever the axis modes. finish later turns it into points.
        return io.writing() ? io.values(sequence(h), h.float_count) : io.array(h.sequence_, h.float_count);
    }

    // The box holds the minima, then the maxima, for each per-point component.
    static OpcodeStatus box(H& h, RecordIO& io) { return io.values(h.box, 2 * h.components); }

    static OpcodeStatus box_from_bounds(H& h, RecordIO& io) {
        return global_box(h, io.toolkit()) ? StatusOk : io.fail(global_missing());
    }

    static OpcodeStatus bits(H& h, RecordIO& io) { return io.value(h.sample_bits); }
    static OpcodeStatus length(H& h, RecordIO& io) { return io.count(h.work_length, INT32_MAX, "data length"); }
    static OpcodeStatus data(H& h, RecordIO& io) { return packed_block_io(io, h.work, h.work_length); }

    static OpcodeStatus decode(H& h, RecordIO& io) {
        try {
            // sequence_ is sized for every float, including leftovers, which later steps fill
            // after the per-point part.
            h.sequence_.resize(h.float_count);
        } catch (const std::bad_alloc&) {
            return io.fail("allocation failed in function TK_PolyPolypoint::read_trivial_points");
        }
        // Scheme 6 is decoded by its predictor in process_line_extend_points, not by
        // dequantize_packed_floats.
        if (h.scheme == 6)
            return h.process_line_extend_points(io.toolkit());
        if (h.components == 0)
            return StatusOk;
        std::vector<float> decoded;
        OpcodeStatus status = dequantize_packed_floats(io.toolkit(), h.point_count, h.components, h.sample_bits,
                                                       h.box, h.work.bytes(), h.work_length, decoded);
        // Only the per-point part is copied. The leftovers follow it at leftover_values.
        if (status == StatusOk)
            std::copy_n(decoded.begin(), size_t(h.point_count) * h.components, h.sequence_.begin());
        return status;
    }

    static float* leftover_values(H& h) { return sequence(h) + size_t(h.components) * h.point_count; }

    static OpcodeStatus single_leftover(H& h, RecordIO& io) { return io.value(*leftover_values(h)); }

    static OpcodeStatus quantize_leftovers(H& h, RecordIO& io) {
        BStreamFileToolkit& tk = io.toolkit();
        // This reuses work and work_length, which the data step has already written for the
        // per-point block, so it must follow that step.
        OpcodeStatus status = quantize_and_pack_all_floats(tk, leftovers(h), 1, leftover_values(h), nullptr,
                                                           h.sample_bits, h.leftover_box, h.work, h.work_length);
        if (status == StatusOk)
            tk.ReportQuantizationError(h.sample_bits, h.leftover_box, 1);
        return status;
    }

    static OpcodeStatus leftover_scheme(H&, RecordIO& io) {
        // The leftovers' scheme byte is always 1. A reader takes it into a local, so the value
        // read changes nothing.
        uint8_t one = 1;
        return io.value(one);
    }

    static OpcodeStatus leftover_box(H& h, RecordIO& io) { return io.value(h.leftover_box); }

    static OpcodeStatus leftover_box_missing(H&, RecordIO& io) {
        return io.fail("error in TK_PolyPolypoint::read_trivial_leftovers: global quantization leaves no box");
    }

    static OpcodeStatus decode_leftovers(H& h, RecordIO& io) {
        std::vector<float> decoded;
        OpcodeStatus status = dequantize_packed_floats(io.toolkit(), leftovers(h), 1, h.sample_bits, h.leftover_box,
                                                       h.work.bytes(), h.work_length, decoded);
        if (status == StatusOk)
            std::copy_n(decoded.begin(), leftovers(h), leftover_values(h));
        return status;
    }

    static OpcodeStatus finish(H& h, RecordIO& io) {
        h.leftover_count = leftovers(h);
        if (collapsed(h))
            return h.unmangle_floats(io.toolkit());
        // An uncollapsed sequence is already the xyz of each point, so swapping it in avoids a
        // copy.
        h.points.swap(h.sequence_);
        return StatusOk;
    }

    static OpcodeStatus tag(H&, RecordIO& io) { return io.toolkit().RecordTag(-1); }

    // The entry order is the stream layout. The leftover steps come after the per-point data,
    // matching the sequence, which holds per-point components first.
    static constexpr RecordStep<H> kSteps[] = {
        S::on_write(S::step(prepare)),
        S::when(writes, S::on_write(S::step(opcode))),
        S::when(writes, S::step(suboptions)),
        S::when(writes, S::step(point_count)),
        S::when(counted, S::step(primitive_count)),
        S::when(writes, S::step(lengths)),
        S::when(writes, S::step(scheme)),
        S::when(raw, S::step(raw_floats)),
        S::when(coded_box, S::step(box)),
        S::when(coded_global, S::on_read(S::step(box_from_bounds))),
        S::when(coded, S::step(bits)),
        S::when(coded, S::step(length)),
        S::when(coded, S::step(data)),
        S::when(coded, S::on_read(S::step(decode))),
        S::when(one_leftover, S::step(single_leftover)),
        S::when(packed_leftovers, S::on_write(S::step(quantize_leftovers))),
        S::when(packed_leftovers, S::step(leftover_scheme)),
        S::when(leftover_box_written, S::step(leftover_box)),
        S::when(leftover_box_absent, S::on_read(S::step(leftover_box_missing))),
        S::when(packed_leftovers, S::step(length)),
        S::when(packed_leftovers, S::step(data)),
        S::when(packed_leftovers, S::on_read(S::step(decode_leftovers))),
        S::on_read(S::step(finish)),
        S::when(tagged, S::on_write(S::step(tag))),
    };
};

OpcodeStatus TK_PolyPolypoint::Write(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Writing, PolyPolySteps::kSteps);
}

OpcodeStatus TK_PolyPolypoint::Read(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Reading, PolyPolySteps::kSteps);
}

OpcodeStatus TK_PolyPolypoint::Execute(BStreamFileToolkit& toolkit) {
    // One key is appended per primitive, so each primitive is registered under its own entry.
    for (int32_t k = 0; k < primitive_count; ++k) {
        OpcodeStatus status = toolkit.append_last_key(-1);
        if (status != StatusOk)
            return status;
    }
    return StatusOk;
}

void TK_PolyPolypoint::ClearState() {
    point_count = 0;
    points.clear();
    float_count = 0;
    // Three components and scheme 4 match a record with no collapsed axis written raw.
    components = 3;
    primitive_count = 0;
    lengths.clear();
    std::fill(std::begin(box), std::end(box), 0.0f);
    leftover_count = 0;
    std::fill(std::begin(leftover_box), std::end(leftover_box), 0.0f);
    suboptions = 0;
    scheme = 4;
    work_length = 0;
    sample_bits = 0;
    substage = 0;
    length_sum = 0;
    sequence_.clear();
    skip_ = false;
    BBaseOpcodeHandler::ClearState();
}

int TK_PolyPolypoint::SetPoints(int32_t count, const float* source) {
    return assign_points(points, point_count, count, source);
}

namespace {

int64_t sequence_floats(const TK_PolyPolypoint& h) {
    int64_t floats = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // kAxisZero falls to the default case: an all-zero axis contributes no float.
        switch (h.AxisMode(axis)) {
        case kAxisVaries:
            floats += h.point_count;
            break;
        case kAxisOneValue:
            floats += 1;
            break;
        case kAxisPerPrimitive:
            floats += h.primitive_count;
            break;
        default:
            break;
        }
    }
    return floats;
}

}  // namespace

OpcodeStatus TK_PolyPolypoint::figure_m_points_num_floats(BStreamFileToolkit& toolkit) {
    // A count of zero or less is refused, so per-primitive float counts are never figured without
    // primitives.
    if (primitive_count <= 0)
        return toolkit.ReportError(
            "internal error: m_primitive count must be initialized prior to calling "
            "TK_PolyPolypoint::figure_m_points_num_floats");
    float_count = static_cast<int32_t>(sequence_floats(*this));
    return StatusOk;
}

OpcodeStatus TK_PolyPolypoint::unmangle_floats(BStreamFileToolkit& toolkit) {
    // Points that are all (0, 0, 0) make a sequence of no floats at all.
    if (float_count != sequence_floats(*this))
        return toolkit.ReportError(
            "internal error: m_points_num_floats must be initialized prior to TK_PolyPolypoint::unmangle");
    if (sequence_.size() < static_cast<size_t>(float_count) || lengths.size() < static_cast<size_t>(primitive_count))
        return toolkit.ReportError(
            "internal error: float sequence shorter than its count in TK_PolyPolypoint::unmangle");
    try {
        points.assign(static_cast<size_t>(point_count) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return toolkit.ReportError("memory allocation failed in TK_PolyPolypoint::unmangle");
    }
    const float* seq = sequence_.data();
    size_t at = 0;
    // Varying components come first, per point, then each collapsed axis in x, y, z order. This is
    // the layout mangle writes.
    for (int32_t i = 0; i < point_count; ++i)
        for (int axis = 0; axis < 3; ++axis)
            if (AxisMode(axis) == kAxisVaries)
                points[size_t(i) * 3 + axis] = seq[at++];
    for (int axis = 0; axis < 3; ++axis) {
        const uint16_t mode = AxisMode(axis);
        if (mode == kAxisOneValue) {
            const float value = seq[at++];
            for (int32_t i = 0; i < point_count; ++i)
                points[size_t(i) * 3 + axis] = value;
        } else if (mode == kAxisPerPrimitive) {
            int32_t start = 0;
            for (int32_t k = 0; k < primitive_count; start += lengths[k], ++k) {
                const float value = seq[at++];
                for (int32_t j = start; j < start + lengths[k]; ++j)
                    points[size_t(j) * 3 + axis] = value;
            }
        }
    }
    return StatusOk;
}

OpcodeStatus TK_PolyPolypoint::process_line_extend_points(BStreamFileToolkit& toolkit) {
    const int32_t b = sample_bits;
    if (components == 0 || point_count == 0)
        return StatusOk;
    if (b < 1 || b > 31)
        return toolkit.ReportError("bad line-extend sample layout in TK_PolyPolypoint::Read");
    // The size check runs before any sample is read, because each sample takes b + 1 bits.
    if (packed_block_bytes(point_count, components, b + 1) > work_length)
        return toolkit.ReportError("packed data shorter than its sample count");
    if (sequence_.size() < size_t(point_count) * components)
        return toolkit.ReportError("internal error: float sequence shorter than its points");
    // For example, b = 8 gives m = 255 steps across the box.
    const int64_t m = (int64_t(1) << b) - 1;
    const float inverse = 1.0f / static_cast<float>(m);
    float step[3];
    for (int32_t k = 0; k < components; ++k)
        step[k] = (box[components + k] - box[k]) * inverse;
    // q(i - 1) and q(i - 2) of each component.
    int64_t last[3] = {}, before[3] = {};
    PackedBitReader reader(work.bytes());
    for (int32_t i = 0; i < point_count; ++i) {
        for (int32_t k = 0; k < components; ++k) {
            // Prediction: 0 for the first point, the previous value for the second, and from then
            // on the linear extension 2 * last - before, clamped to 0..m.
            int64_t p = 0;
            if (i == 1)
                p = last[k];
            else if (i >= 2)
                p = std::clamp<int64_t>(2 * last[k] - before[k], 0, m);
            const int64_t s = reader.get(b + 1);
            // The sample is stored offset by m, so s = m means q equals the prediction. For
            // example, with b = 2, m = 3, last 1 and before 0, p is 2. Then s = 3 gives q = 2, and
            // s = 4 gives q = 1.
            const int64_t q = p + m - s;
            // The top step maps straight to the box maximum, so rounding in step cannot land it
            // short of the bound.
            sequence_[size_t(i) * components + k] =
                q == m ? box[components + k] : static_cast<float>(q) * step[k] + box[k];
            before[k] = last[k];
            last[k] = q;
        }
    }
    return StatusOk;
}
