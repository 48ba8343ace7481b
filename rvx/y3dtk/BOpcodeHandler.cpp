/*
 * Implements the growable text buffer the records use and the base behaviour every opcode handler
 * inherits: default hooks that fail or do nothing, error reports that name the opcode, and typed
 * put and get of values through the toolkit's accumulator. PutValues and GetValues check the
 * count, then either move the values' own bytes or encode and decode them through y3dwire::Codec;
 * all the single-value helpers route through them. A failed accumulator status passes through
 * Channel, which reports the accumulator's error to the toolkit. TK_Default reads a record's first
 * byte and hands the rest of the record to the handler that byte selects.
 */
#include "rvx/y3dtk/BOpcodeHandler.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

void Y3DText::SetTextLength(int32_t n) {
    // A negative length becomes 0. When capacity is not above n, the buffer is replaced by a
    // zeroed one of n + 16 bytes and the old bytes are lost: n 10 on an empty text gives capacity
    // 26. Otherwise the bytes before n stay.
    if (n < 0)
        n = 0;
    if (capacity_ <= n) {
        buffer_.reset(new char[static_cast<size_t>(n) + 16]());
        capacity_ = n + 16;
    }
    buffer_[n] = '\0';
    length_ = n;
}

void Y3DText::Reserve(int32_t n) {
    // Never shrinks. Growing copies the whole old capacity, so bytes past the length are kept too,
    // and the new tail is zeroed.
    if (capacity_ >= n)
        return;
    std::unique_ptr<char[]> grown(new char[n]());
    if (buffer_)
        std::memcpy(grown.get(), buffer_.get(), capacity_);
    buffer_ = std::move(grown);
    capacity_ = n;
}

void Y3DText::Append(char c, int32_t step) {
    // Steps of STEP bytes for short texts, doubling for long ones: a long
    // text is not copied once per step.
    if (capacity_ <= length_ + 1)
        Reserve(capacity_ + (capacity_ > step ? capacity_ : step));
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
}

void Y3DText::Assign(const char* text, int32_t n) {
    // A null text empties the buffer without freeing it; a negative n takes the length from
    // strlen.
    if (!text) {
        Empty();
        return;
    }
    if (n < 0)
        n = static_cast<int32_t>(std::strlen(text));
    // Same growth rule as SetTextLength: a buffer that is large enough is overwritten in place.
    if (capacity_ <= n) {
        buffer_.reset(new char[static_cast<size_t>(n) + 16]());
        capacity_ = n + 16;
    }
    std::memcpy(buffer_.get(), text, n);
    buffer_[n] = '\0';
    length_ = n;
}

void Y3DText::Empty() {
    // Keeps the buffer and its capacity so the next text can reuse them; Release is the call that
    // frees.
    length_ = 0;
    if (buffer_)
        buffer_[0] = '\0';
}

void Y3DText::Release() {
    buffer_.reset();
    length_ = 0;
    capacity_ = 0;
}

BBaseOpcodeHandler::BBaseOpcodeHandler(uint8_t opcode_byte) : opcode(opcode_byte) {}

BBaseOpcodeHandler::~BBaseOpcodeHandler() = default;

OpcodeStatus BBaseOpcodeHandler::submit(int32_t tag) {
    // Without an observer the submission succeeds and does nothing else.
    return observer ? observer->onHandlerSubmitted(this, tag) : StatusOk;
}

OpcodeStatus BBaseOpcodeHandler::Execute(BStreamFileToolkit& toolkit) {
    // The base execution only makes the toolkit forget its last keys.
    toolkit.ClearLastKeys();
    return StatusOk;
}

OpcodeStatus BBaseOpcodeHandler::Interpret(BStreamFileToolkit& toolkit, int32_t, const char*) {
    return FailNamed(toolkit, "Interpret(string) function not implemented for opcode %s");
}

OpcodeStatus BBaseOpcodeHandler::Interpret(BStreamFileToolkit& toolkit, int32_t, int32_t) {
    return FailNamed(toolkit, "Interpret function not implemented for opcode %s");
}

// The base state is only the pass position; subclasses that own data reset it and call this first.
void BBaseOpcodeHandler::ClearState() { Rewind(); }

void BBaseOpcodeHandler::Rewind() {
    // Zeroing these four restarts the pass at the beginning of the record.
    stage = 0;
    progress = 0;
    element = 0;
    part = 0;
}

bool BBaseOpcodeHandler::MatchesInstance(BStreamFileToolkit&, BBaseOpcodeHandler*) { return false; }

OpcodeStatus BBaseOpcodeHandler::Duplicate(BStreamFileToolkit& toolkit, BBaseOpcodeHandler** out) {
    // Clears the output before failing, so the caller does not see an old pointer.
    if (out)
        *out = nullptr;
    return Fail(toolkit);
}

OpcodeStatus BBaseOpcodeHandler::Fail(BStreamFileToolkit& toolkit, const char* message) const {
    return toolkit.ReportError(message);
}

OpcodeStatus BBaseOpcodeHandler::FailNamed(BStreamFileToolkit& toolkit, const char* message) const {
    // The message has one %s, which the opcode's description fills. The first snprintf measures
    // the text; the second writes it into a string of that size, with the terminator landing in
    // the string's own end slot.
    return Guarded(toolkit, [&] {
        std::string description = Y3DOpcodeDescription(opcode);
        int size = std::snprintf(nullptr, 0, message, description.c_str());
        std::string text(size > 0 ? size : 0, '\0');
        std::snprintf(&text[0], text.size() + 1, message, description.c_str());
        return toolkit.ReportError(text.c_str());
    });
}

OpcodeStatus BBaseOpcodeHandler::FailOutOfMemory(BStreamFileToolkit& toolkit) const {
    return toolkit.ReportError("out of memory");
}

OpcodeStatus BBaseOpcodeHandler::Channel(BStreamFileToolkit& toolkit, OpcodeStatus status) const {
    // A failure is reported with the accumulator's error text, or with null when it holds none;
    // every other status passes through unreported.
    if (status == StatusFailed)
        return toolkit.ReportError(toolkit.accumulator.error().empty() ? nullptr : toolkit.accumulator.error().c_str());
    return status;
}

OpcodeStatus BBaseOpcodeHandler::PutOpcode(BStreamFileToolkit& toolkit, bool counted) {
    // objects_written rises only when counted is set and the opcode byte went out.
    OpcodeStatus status = PutByte(toolkit, opcode);
    if (status == StatusOk && counted)
        ++toolkit.objects_written;
    return status;
}

OpcodeStatus BBaseOpcodeHandler::PutBytes(BStreamFileToolkit& toolkit, const void* bytes, int32_t n) {
    return Channel(toolkit, toolkit.accumulator.PutData(bytes, n));
}

OpcodeStatus BBaseOpcodeHandler::GetBytes(BStreamFileToolkit& toolkit, void* buffer, int32_t n) {
    return Channel(toolkit, toolkit.accumulator.GetData(buffer, n));
}

template <class T>
OpcodeStatus BBaseOpcodeHandler::PutValues(BStreamFileToolkit& toolkit, const T* values, int32_t n) {
    using Codec = y3dwire::Codec<T>;
    // Keeps n × size within int32: with 4-byte floats, n may be at most 536870911.
    if (n < 0 || n > INT32_MAX / Codec::size)
        return Fail(toolkit, "value count out of range");
    // A type whose memory layout already matches the wire is put as its own bytes.
    if constexpr (y3dwire::native_layout<T>()) {
        return PutBytes(toolkit, values, n * Codec::size);
    } else {
        // All or nothing: the whole encoding goes in one put.
        uint8_t small[64];
        std::unique_ptr<uint8_t[]> large;
        uint8_t* bytes = small;
        // Up to 64 bytes are encoded on the stack and larger runs on the heap; a failed allocation
        // fails before anything is put.
        size_t size = static_cast<size_t>(n) * Codec::size;
        if (size > sizeof small) {
            large.reset(new (std::nothrow) uint8_t[size]);
            if (!large)
                return Fail(toolkit, "out of memory");
            bytes = large.get();
        }
        for (int32_t i = 0; i < n; ++i)
            Codec::put(bytes + static_cast<size_t>(i) * Codec::size, values[i]);
        return PutBytes(toolkit, bytes, static_cast<int32_t>(size));
    }
}

template <class T>
OpcodeStatus BBaseOpcodeHandler::GetValues(BStreamFileToolkit& toolkit, T* values, int32_t n) {
    using Codec = y3dwire::Codec<T>;
    if (n < 0 || n > INT32_MAX / Codec::size)
        return Fail(toolkit, "value count out of range");
    // The bytes are read straight into the caller's array, which must hold n × size bytes.
    OpcodeStatus status = GetBytes(toolkit, values, n * Codec::size);
    if constexpr (!y3dwire::native_layout<T>()) {
        if (status == StatusOk) {
            // Decoded in place from the back: element i's bytes start at or
            // before its own storage.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
            for (int32_t i = n - 1; i >= 0; --i)
                values[i] = Codec::get(bytes + static_cast<size_t>(i) * Codec::size);
        }
    }
    return status;
}

// Explicitly instantiates both templates for each listed wire type, so other files can call them
// without seeing their definitions.
#define Y3D_WIRE_TYPES(X) X(uint8_t) X(int8_t) X(char) X(uint16_t) X(int16_t) X(char16_t) X(uint32_t) X(int32_t) X(float)
#define Y3D_INSTANTIATE(T)                                                                              \
    template OpcodeStatus BBaseOpcodeHandler::PutValues<T>(BStreamFileToolkit&, const T*, int32_t); \
    template OpcodeStatus BBaseOpcodeHandler::GetValues<T>(BStreamFileToolkit&, T*, int32_t);
Y3D_WIRE_TYPES(Y3D_INSTANTIATE)
#undef Y3D_INSTANTIATE
#undef Y3D_WIRE_TYPES

OpcodeStatus BBaseOpcodeHandler::PutByte(BStreamFileToolkit& toolkit, uint8_t value) { return PutValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::PutShort(BStreamFileToolkit& toolkit, int16_t value) { return PutValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::PutInt(BStreamFileToolkit& toolkit, int32_t value) { return PutValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::PutInts(BStreamFileToolkit& toolkit, const int32_t* values, int32_t n) {
    return PutValues(toolkit, values, n);
}
OpcodeStatus BBaseOpcodeHandler::PutFloat(BStreamFileToolkit& toolkit, float value) { return PutValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::PutFloats(BStreamFileToolkit& toolkit, const float* values, int32_t n) {
    return PutValues(toolkit, values, n);
}
OpcodeStatus BBaseOpcodeHandler::GetByte(BStreamFileToolkit& toolkit, uint8_t& value) { return GetValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::GetShort(BStreamFileToolkit& toolkit, int16_t& value) { return GetValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::GetInt(BStreamFileToolkit& toolkit, int32_t& value) { return GetValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::GetInts(BStreamFileToolkit& toolkit, int32_t* values, int32_t n) {
    return GetValues(toolkit, values, n);
}
OpcodeStatus BBaseOpcodeHandler::GetFloat(BStreamFileToolkit& toolkit, float& value) { return GetValues(toolkit, &value, 1); }
OpcodeStatus BBaseOpcodeHandler::GetFloats(BStreamFileToolkit& toolkit, float* values, int32_t n) {
    return GetValues(toolkit, values, n);
}

OpcodeStatus TK_Default::Read(BStreamFileToolkit& toolkit) {
    uint8_t byte;
    OpcodeStatus status = GetByte(toolkit, byte);
    // Any status other than success returns before a handler is chosen.
    if (status != StatusOk)
        return status;
    // The chosen handler becomes the current one, is cleared of the previous record's state and
    // reads the rest of the record; opcode 0x01 is also counted in pauses_read.
    toolkit.current_handler = toolkit.GetOpcodeHandler(byte);
    toolkit.current_handler->ClearState();
    if (byte == 0x01)
        ++toolkit.pauses_read;
    return toolkit.current_handler->Read(toolkit);
}

// The dispatcher has no record of its own, so writing through it fails.
OpcodeStatus TK_Default::Write(BStreamFileToolkit& toolkit) { return Fail(toolkit); }

// An opcode with no handler fails with its description in the message.
OpcodeStatus TK_Unavailable::Read(BStreamFileToolkit& toolkit) { return FailNamed(toolkit, "unhandled opcode %s read"); }

OpcodeStatus TK_Unavailable::Write(BStreamFileToolkit& toolkit) { return Fail(toolkit); }
