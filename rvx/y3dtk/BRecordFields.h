#pragma once

// Field forms of the attribute records, for the stage engine of
// BRecordSteps.h: each serves writing and reading alike.
//
//   slice      part of a wider field: the bits from Shift up, Wire wide;
//              the lowest slice read assigns the whole field, higher ones
//              merge into it
//   continued  a value in up to N bytes, least significant first; the next
//              byte follows while bit 7 of the one before is set
//   unsent     (writing) bits of a mask and value pair that travel only
//              with a continuation bit are dropped without it
//
// Bits that do not travel are dropped from the handler as it is written, so
// that the conditions of later fields see what a reader will see.
//   colour bytes   components 0..1 as bytes (see Y3DColorByte)
//   bounded count  a count of Wire width that must lie in 0..limit
//   escaped length a length in a short form, or an escape value followed
//              by a longer one
//   text bytes     a text of a known length, moved in pieces so that a
//              reader allocates no more than the bytes that arrived

#include <cstdint>
#include <type_traits>

#include "rvx/y3dtk/BRecordSteps.h"

// A colour component as its byte: clamped to 0..1, times 255.999 (single
// precision), truncated. Anything outside 0..1, NaN included, takes the
// nearer end, so 1.2 is 255 rather than the 51 its low eight bits would be.
inline uint8_t Y3DColorByte(float component) {
    if (!(component > 0.0f))
        return 0;
    if (component > 1.0f)
        component = 1.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(component * 255.999f));
}
inline float Y3DColorFloat(uint8_t byte) { return static_cast<float>(byte) * 0.003921569f; }

// N colour components as N bytes.
OpcodeStatus ColorBytes(RecordIO& io, float* components, int32_t n);

// A count of Wire width. A value outside 0..LIMIT is refused by a write,
// with a message naming the record and WHAT, and fails a read with
// BAD_MESSAGE.
template <class Wire, class Field>
OpcodeStatus BoundedCount(RecordIO& io, Field& count, int32_t limit, const char* what, const char* bad_message);

// Failure of a write whose count or length does not fit its field.
OpcodeStatus RefuseCount(RecordIO& io, const char* what, int64_t value, int64_t limit);

// A length whose short form is FIRST_BYTES wide (1 or 2). Lengths below
// ESCAPE[0] travel in the short form; a longer one is the first escape
// value whose extension holds it, followed by that extension (EXTENSION
// bytes: 2 unsigned or 4 signed). A negative length read fails with
// BAD_MESSAGE.
struct EscapedLengthForm {
    int32_t first_bytes;
    int32_t escape_count;
    uint32_t escape[2];
    int32_t extension[2];
};
OpcodeStatus EscapedLength(RecordIO& io, int32_t& length, const EscapedLengthForm& form, const char* bad_message);

// LENGTH bytes of TEXT.
OpcodeStatus TextBytes(RecordIO& io, Y3DText& text, int32_t length);

// A 4 x 4 matrix, row by row, whose fourth column is 0, 0, 0, 1: the first
// three values of each row travel; reading sets the fourth column.
OpcodeStatus AffineMatrix(RecordIO& io, float (&matrix)[16]);

// Step makers of the forms above, for handler class H.
template <class H>
struct FieldSteps {
    using Step = RecordStep<H>;

    template <auto Member, class Wire, int Shift = 0>
    static constexpr Step slice() {
        return {&run_slice<Member, Wire, Shift>};
    }
    template <auto Member, int Bytes>
    static constexpr Step continued() {
        return {&run_continued<Member, Bytes>};
    }
    // Without CONTINUATION in MASK, MASK and VALUE keep only the bits of
    // SENT: the others have no bytes on the wire.
    template <auto Mask, auto Value, uint32_t Continuation, uint32_t Sent>
    static constexpr Step unsent() {
        return {&run_unsent<Mask, Value, Continuation, Sent>, nullptr, StepDirection::WriteOnly};
    }
    template <auto Member, int N>
    static constexpr Step colors() {
        return {&run_colors<Member, N>};
    }
    // COUNT values of the array LIST.
    template <auto List, auto Count>
    static constexpr Step list() {
        return {&run_list<List, Count>};
    }

private:
    template <auto Member, class Wire, int Shift>
    static OpcodeStatus run_slice(H& h, RecordIO& io) {
        auto& field = h.*Member;
        using Field = std::remove_reference_t<decltype(field)>;
        using Bits = std::make_unsigned_t<Wire>;
        constexpr uint32_t kWireMask = static_cast<Bits>(~Bits(0));
        Wire wire = static_cast<Wire>(static_cast<uint32_t>(field) >> Shift);
        OpcodeStatus status = io.value(wire);
        if (status == StatusOk && io.reading()) {
            uint32_t kept = Shift == 0 ? 0 : static_cast<uint32_t>(field) & ~(kWireMask << Shift);
            field = static_cast<Field>(kept | static_cast<uint32_t>(static_cast<Bits>(wire)) << Shift);
        }
        return status;
    }
    template <auto Member, int Bytes>
    static OpcodeStatus run_continued(H& h, RecordIO& io) {
        auto& field = h.*Member;
        using Field = std::remove_reference_t<decltype(field)>;
        int32_t& done = h.progress;
        for (; done < Bytes; ++done) {
            uint32_t bits = static_cast<uint32_t>(field);
            if (done > 0 && !(bits >> (8 * done - 1) & 1))
                break;
            uint8_t byte = static_cast<uint8_t>(bits >> (8 * done));
            OpcodeStatus status = io.value(byte);
            if (status != StatusOk)
                return status;
            if (io.reading()) {
                uint32_t kept = done == 0 ? 0 : bits & ~(0xFFu << (8 * done));
                field = static_cast<Field>(kept | static_cast<uint32_t>(byte) << (8 * done));
            }
        }
        if (io.writing() && done < Bytes)
            field = static_cast<Field>(static_cast<uint32_t>(field) & ((1u << (8 * done)) - 1));
        return StatusOk;
    }
    template <auto Mask, auto Value, uint32_t Continuation, uint32_t Sent>
    static OpcodeStatus run_unsent(H& h, RecordIO&) {
        if (!(static_cast<uint32_t>(h.*Mask) & Continuation)) {
            h.*Mask &= Sent;
            h.*Value &= Sent;
        }
        return StatusOk;
    }
    template <auto Member, int N>
    static OpcodeStatus run_colors(H& h, RecordIO& io) {
        return ColorBytes(io, h.*Member, N);
    }
    template <auto List, auto Count>
    static OpcodeStatus run_list(H& h, RecordIO& io) {
        return io.values(h.*List, static_cast<int32_t>(h.*Count));
    }
};

template <class Wire, class Field>
OpcodeStatus BoundedCount(RecordIO& io, Field& count, int32_t limit, const char* what, const char* bad_message) {
    if (io.writing() && (count < 0 || count > limit))
        return RefuseCount(io, what, count, limit);
    Wire wire = static_cast<Wire>(count);
    OpcodeStatus status = io.value(wire);
    if (status != StatusOk || io.writing())
        return status;
    if (static_cast<int64_t>(wire) < 0 || static_cast<int64_t>(wire) > limit)
        return io.fail(bad_message);
    count = static_cast<Field>(wire);
    return StatusOk;
}
