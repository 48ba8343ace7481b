#pragma once

// The stage engine. A record describes its fields once, as a table of
// steps; the same table drives writing and reading. The handler's stage is
// the index of the step reached: a step that returns anything but StatusOk
// keeps the stage, and the next call repeats that step alone. Steps are
// all-or-nothing (a put or get takes all of its bytes or none), except
// arrays, which keep the elements done in the handler's progress and resume
// there. Preparation that must not run twice (a conversion, a renumbering)
// is a step of its own without I/O: once passed, a retry never repeats it.
//
//   constexpr RecordStep<TK_X> kSteps[] = {
//       Steps<TK_X>::opcode(),                           // write only
//       Steps<TK_X>::field<&TK_X::flags>(),              // one value
//       Steps<TK_X>::when(has_name, Steps<TK_X>::name<&TK_X::name>()),
//       Steps<TK_X>::count<&TK_X::count>(),              // checked on reading
//       Steps<TK_X>::array<&TK_X::points, &TK_X::count>(),
//       Steps<TK_X>::step(custom),                       // anything else
//   };
//   Y3D_RECORD_READ_WRITE(TK_X, kSteps)    // Write and Read run the table
//
// Loops whose elements have several parts run an element table with
// RunEach from a custom step; the element reached and its part are kept in
// the handler. Deeper structure (nested records) belongs to nested handlers,
// each with its own stage.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

// The direction of a pass and the field operations that serve both: each
// writes its value when writing and reads into it when reading.
class RecordIO {
public:
    enum Direction { Writing, Reading };

    // Arrays move in pieces of this many bytes at most: a read allocates no
    // more than the bytes that arrived, and a write parks no more than one
    // piece.
    static constexpr int32_t kPieceBytes = 16384;

    RecordIO(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, Direction direction)
        : handler_(handler), toolkit_(toolkit), direction_(direction) {}

    bool writing() const { return direction_ == Writing; }
    bool reading() const { return direction_ == Reading; }
    BStreamFileToolkit& toolkit() const { return toolkit_; }
    BBaseOpcodeHandler& handler() const { return handler_; }
    // The version whose layout applies: the target version when writing,
    // the version of the stream's header when reading.
    int32_t version() const { return writing() ? toolkit_.target_version : toolkit_.file_version; }

    template <class T>
    OpcodeStatus value(T& value) {
        return writing() ? handler_.PutValues(toolkit_, &value, 1) : handler_.GetValues(toolkit_, &value, 1);
    }
    template <class T, size_t N>
    OpcodeStatus value(T (&values)[N]) {
        return this->values(values, static_cast<int32_t>(N));
    }
    // N values in caller storage, resumable at an element boundary.
    template <class T>
    OpcodeStatus values(T* data, int32_t n);
    // COUNT values: written from DATA (which must hold them), or read into
    // DATA, which grows as the bytes arrive.
    template <class T>
    OpcodeStatus array(std::vector<T>& data, int32_t count);
    // A count: on reading, a negative one or one above LIMIT fails with a
    // message naming WHAT and the record.
    OpcodeStatus count(int32_t& count, int32_t limit, const char* what);
    // A name behind a one-byte length; a name over 255 bytes is refused.
    OpcodeStatus name(Y3DText& name, const char* what = "name");

    OpcodeStatus fail(const char* message = nullptr) const { return handler_.Fail(toolkit_, message); }

private:
    BBaseOpcodeHandler& handler_;
    BStreamFileToolkit& toolkit_;
    Direction direction_;
};

enum class StepDirection : uint8_t { Both, WriteOnly, ReadOnly };

// One step of a record's description.
template <class H>
struct RecordStep {
    OpcodeStatus (*run)(H&, RecordIO&);
    bool (*when)(const H&, const RecordIO&) = nullptr;  // null: always
    StepDirection only = StepDirection::Both;

    bool applies(const H& handler, const RecordIO& io) const {
        if (only == StepDirection::WriteOnly && !io.writing())
            return false;
        if (only == StepDirection::ReadOnly && !io.reading())
            return false;
        return !when || when(handler, io);
    }
};

// One part of each element of an element loop; I is the element.
template <class H>
struct ElementStep {
    OpcodeStatus (*run)(H&, int32_t i, RecordIO&);
    bool (*when)(const H&, int32_t i, const RecordIO&) = nullptr;
    StepDirection only = StepDirection::Both;

    bool applies(const H& handler, int32_t i, const RecordIO& io) const {
        if (only == StepDirection::WriteOnly && !io.writing())
            return false;
        if (only == StepDirection::ReadOnly && !io.reading())
            return false;
        return !when || when(handler, i, io);
    }
};

// Runs the steps from the handler's stage on; the last one passed sets the
// stage to -1. A stage outside the table fails without a message. An
// allocation failing in a step fails the pass with "out of memory", the
// stage kept (BBaseOpcodeHandler::Guarded).
template <class H, size_t N>
OpcodeStatus RunRecord(H& handler, BStreamFileToolkit& toolkit, RecordIO::Direction direction,
                       const RecordStep<H> (&steps)[N]) {
    RecordIO io(handler, toolkit, direction);
    if (handler.stage < 0 || static_cast<size_t>(handler.stage) >= N)
        return io.fail();
    return handler.Guarded(toolkit, [&] {
        while (static_cast<size_t>(handler.stage) < N) {
            const RecordStep<H>& step = steps[handler.stage];
            if (step.applies(handler, io)) {
                OpcodeStatus status = step.run(handler, io);
                if (status != StatusOk)
                    return status;
            }
            ++handler.stage;
            handler.progress = 0;
            handler.element = 0;
            handler.part = 0;
        }
        handler.stage = -1;
        return StatusOk;
    });
}

// Runs the element steps for elements handler.element to COUNT - 1.
template <class H, size_t N>
OpcodeStatus RunEach(H& handler, RecordIO& io, int32_t count, const ElementStep<H> (&steps)[N]) {
    for (; handler.element < count; ++handler.element, handler.part = 0) {
        for (; static_cast<size_t>(handler.part) < N; ++handler.part, handler.progress = 0) {
            const ElementStep<H>& step = steps[handler.part];
            if (!step.applies(handler, handler.element, io))
                continue;
            OpcodeStatus status = step.run(handler, handler.element, io);
            if (status != StatusOk)
                return status;
        }
    }
    return StatusOk;
}

// The makers of steps for handler class H. Member pointers may name members
// of H's bases.
template <class H>
struct Steps {
    using Step = RecordStep<H>;
    using Condition = bool (*)(const H&, const RecordIO&);

    // The opcode byte; written only (the dispatcher has read it already).
    static constexpr Step opcode(bool counted = true) {
        return {counted ? &put_opcode<true> : &put_opcode<false>, nullptr, StepDirection::WriteOnly};
    }
    template <auto Member>
    static constexpr Step field() {
        return {&run_field<Member>};
    }
    template <auto Member>
    static constexpr Step name() {
        return {&run_name<Member>};
    }
    template <auto Member, int32_t Limit = kMaxStreamCount>
    static constexpr Step count() {
        return {&run_count<Member, Limit>};
    }
    template <auto Vector, auto Count>
    static constexpr Step array() {
        return {&run_array<Vector, Count>};
    }
    static constexpr Step step(OpcodeStatus (*run)(H&, RecordIO&)) { return {run}; }
    static constexpr Step when(Condition condition, Step step) {
        step.when = condition;
        return step;
    }
    static constexpr Step on_write(Step step) {
        step.only = StepDirection::WriteOnly;
        return step;
    }
    static constexpr Step on_read(Step step) {
        step.only = StepDirection::ReadOnly;
        return step;
    }

private:
    template <bool Counted>
    static OpcodeStatus put_opcode(H& handler, RecordIO& io) {
        return handler.PutOpcode(io.toolkit(), Counted);
    }
    template <auto Member>
    static OpcodeStatus run_field(H& handler, RecordIO& io) {
        return io.value(handler.*Member);
    }
    template <auto Member>
    static OpcodeStatus run_name(H& handler, RecordIO& io) {
        return io.name(handler.*Member);
    }
    template <auto Member, int32_t Limit>
    static OpcodeStatus run_count(H& handler, RecordIO& io) {
        return io.count(handler.*Member, Limit, "count");
    }
    template <auto Vector, auto Count>
    static OpcodeStatus run_array(H& handler, RecordIO& io) {
        return io.array(handler.*Vector, handler.*Count);
    }
};

template <class T>
OpcodeStatus RecordIO::values(T* data, int32_t n) {
    constexpr int32_t piece = kPieceBytes / y3dwire::Codec<T>::size;
    int32_t& done = handler_.progress;
    while (done < n) {
        int32_t chunk = n - done < piece ? n - done : piece;
        OpcodeStatus status = writing() ? handler_.PutValues(toolkit_, data + done, chunk)
                                        : handler_.GetValues(toolkit_, data + done, chunk);
        if (status != StatusOk)
            return status;
        done += chunk;
    }
    return StatusOk;
}

template <class T>
OpcodeStatus RecordIO::array(std::vector<T>& data, int32_t count) {
    if (count < 0)
        return fail("negative array count");
    if (writing()) {
        if (data.size() < static_cast<size_t>(count))
            return fail("array shorter than its count");
        return values(data.data(), count);
    }
    constexpr int32_t piece = kPieceBytes / y3dwire::Codec<T>::size;
    int32_t& done = handler_.progress;
    if (done == 0)
        data.clear();
    while (done < count) {
        int32_t chunk = count - done < piece ? count - done : piece;
        data.resize(static_cast<size_t>(done) + chunk);
        OpcodeStatus status = handler_.GetValues(toolkit_, data.data() + done, chunk);
        if (status != StatusOk) {
            data.resize(done);
            return status;
        }
        done += chunk;
    }
    return StatusOk;
}

// Defines CLASS's Write and Read as runs of the step table STEPS.
#define Y3D_RECORD_READ_WRITE(CLASS, STEPS)                              \
    OpcodeStatus CLASS::Write(BStreamFileToolkit& toolkit) {             \
        return RunRecord(*this, toolkit, RecordIO::Writing, STEPS);      \
    }                                                                    \
    OpcodeStatus CLASS::Read(BStreamFileToolkit& toolkit) {              \
        return RunRecord(*this, toolkit, RecordIO::Reading, STEPS);      \
    }
