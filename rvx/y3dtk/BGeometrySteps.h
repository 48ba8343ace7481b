#pragma once

// Step forms shared by the geometry, NURBS and image records, for the stage
// engine of BRecordSteps.h (the field forms of BRecordFields.h serve them
// too):
//   tag       after a complete write, the record's keys are tagged when the
//             toolkit's write flags have kWriteFlagTagging
//   count     an int32 count in 0..kMaxStreamCount; a read outside fails
//             with the record's own message, a write outside is refused

#include <cstdint>

#include "rvx/y3dtk/BRecordFields.h"

// Frees a vector's storage (assigning {} would keep it).
template <class Vector>
void ReleaseArray(Vector& values) {
    Vector().swap(values);
}

// Runs STEPS as RunRecord does; a stage outside the table fails with
// WRITE_MESSAGE or READ_MESSAGE.
template <class H, size_t N>
OpcodeStatus RunRecordNamed(H& handler, BStreamFileToolkit& toolkit, RecordIO::Direction direction,
                            const RecordStep<H> (&steps)[N], const char* write_message, const char* read_message) {
    if (handler.stage < 0 || static_cast<size_t>(handler.stage) >= N)
        return handler.Fail(toolkit, direction == RecordIO::Writing ? write_message : read_message);
    return RunRecord(handler, toolkit, direction, steps);
}

// Defines CLASS's Write and Read as runs of STEPS; Write writes nothing,
// successfully, for target versions below FIRST.
#define Y3D_RECORD_READ_WRITE_FROM(CLASS, STEPS, FIRST)                  \
    OpcodeStatus CLASS::Write(BStreamFileToolkit& toolkit) {             \
        if (toolkit.target_version < (FIRST))                            \
            return StatusOk;                                             \
        return RunRecord(*this, toolkit, RecordIO::Writing, STEPS);      \
    }                                                                    \
    OpcodeStatus CLASS::Read(BStreamFileToolkit& toolkit) {              \
        return RunRecord(*this, toolkit, RecordIO::Reading, STEPS);      \
    }

template <class H>
struct GeometrySteps {
    using Step = RecordStep<H>;

    static constexpr Step tag() { return {&run_tag, &tagging, StepDirection::WriteOnly}; }
    template <auto Member, const char* Message>
    static constexpr Step count() {
        return {&run_count<Member, Message>};
    }

    static bool tagging(const H&, const RecordIO& io) { return (io.toolkit().write_flags & kWriteFlagTagging) != 0; }
    // A condition: the option field MEMBER has one of BITS.
    template <auto Member, unsigned Bits>
    static bool has(const H& handler, const RecordIO&) {
        return (static_cast<unsigned>(handler.*Member) & Bits) != 0;
    }

private:
    static OpcodeStatus run_tag(H&, RecordIO& io) { return io.toolkit().RecordTag(-1); }
    template <auto Member, const char* Message>
    static OpcodeStatus run_count(H& handler, RecordIO& io) {
        return BoundedCount<int32_t>(io, handler.*Member, kMaxStreamCount, "count", Message);
    }
};
