#pragma once

// The base of every record handler of a Y3D stream, its two interfaces for
// submitting a filled handler to an observer (normally the stream writer),
// the put and get operations over the toolkit's data accumulator, the
// reading dispatcher and the placeholder of unregistered opcodes.
//
// A handler writes or reads its record in stages: when the byte channel is
// exhausted an operation returns StatusNeedBuffer and the same call,
// repeated after the caller has lent a fresh buffer or more input, resumes
// at the field where it stopped. The stage engine (BRecordSteps.h) runs a
// record's field description in that discipline.

#include <cstdint>
#include <memory>
#include <new>

#include "rvx/y3dtk/BStream.h"

class BStreamFileToolkit;
class BBaseOpcodeHandler;

// What a filled handler is submitted through.
class Y3DOpcodeHandler {
public:
    virtual ~Y3DOpcodeHandler() = default;
    virtual OpcodeStatus submit(int32_t tag) = 0;
};

// Receiver of submitted handlers.
class BaseOpcodeHandlerObserver {
public:
    virtual ~BaseOpcodeHandlerObserver() = default;
    virtual OpcodeStatus onHandlerSubmitted(BBaseOpcodeHandler* handler, int32_t tag) = 0;
};

// An owned, zero-terminated byte text with its length and capacity: the
// names and texts that records carry.
class Y3DText {
public:
    Y3DText() = default;
    Y3DText(const Y3DText&) = delete;
    Y3DText& operator=(const Y3DText&) = delete;

    // Makes the buffer hold N bytes plus a terminating zero, reallocating it
    // to N + 16 bytes when its capacity is N or less; the length becomes N.
    void SetTextLength(int32_t n);
    // Copies TEXT (N bytes, or up to its zero when N is negative), growing
    // the buffer to its length + 16 when needed. A null TEXT empties.
    void Assign(const char* text, int32_t n = -1);
    // Grows the capacity to at least N bytes, keeping the contents.
    void Reserve(int32_t n);
    // Appends one byte, growing the buffer by STEP bytes, or by its size once
    // that is larger.
    void Append(char c, int32_t step = 32);
    // Length 0, the buffer kept.
    void Empty();
    // Frees the buffer.
    void Release();

    const char* c_str() const { return buffer_ ? buffer_.get() : ""; }
    char* data() { return buffer_.get(); }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

private:
    std::unique_ptr<char[]> buffer_;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

class BBaseOpcodeHandler : public BControlledMemoryObject, public Y3DOpcodeHandler {
public:
    explicit BBaseOpcodeHandler(uint8_t opcode);
    BBaseOpcodeHandler(const BBaseOpcodeHandler&) = delete;
    BBaseOpcodeHandler& operator=(const BBaseOpcodeHandler&) = delete;
    ~BBaseOpcodeHandler() override;

    // Hands the handler to its observer; without one nothing is written and
    // the result is StatusOk.
    OpcodeStatus submit(int32_t tag) override;
    // Reads the operands that follow the opcode byte.
    virtual OpcodeStatus Read(BStreamFileToolkit& toolkit) = 0;
    // Writes the opcode byte and the operands.
    virtual OpcodeStatus Write(BStreamFileToolkit& toolkit) = 0;
    // Applies a record that has been read: by default clears the toolkit's
    // last keys.
    virtual OpcodeStatus Execute(BStreamFileToolkit& toolkit);
    // Fill the handler from source data before writing; both fail unless a
    // handler overrides them.
    virtual OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, const char* special);
    virtual OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1);
    // Back to stage 0; overrides also drop the record's data.
    virtual void ClearState();
    virtual bool MatchesInstance(BStreamFileToolkit& toolkit, BBaseOpcodeHandler* other);
    virtual OpcodeStatus Duplicate(BStreamFileToolkit& toolkit, BBaseOpcodeHandler** out);
    // Restarts writing or reading at the first field and keeps the record's
    // data, so that a record just read can be written again. Handlers with
    // pass state of their own (nested handlers, loop positions) reset it too.
    virtual void Rewind();

    uint8_t Opcode() const { return opcode; }

    // Puts: each takes all of its bytes or none (StatusNeedBuffer).
    OpcodeStatus PutOpcode(BStreamFileToolkit& toolkit, bool counted = true);
    OpcodeStatus PutBytes(BStreamFileToolkit& toolkit, const void* bytes, int32_t n);
    OpcodeStatus PutByte(BStreamFileToolkit& toolkit, uint8_t value);
    OpcodeStatus PutShort(BStreamFileToolkit& toolkit, int16_t value);
    OpcodeStatus PutInt(BStreamFileToolkit& toolkit, int32_t value);
    OpcodeStatus PutInts(BStreamFileToolkit& toolkit, const int32_t* values, int32_t n);
    OpcodeStatus PutFloat(BStreamFileToolkit& toolkit, float value);
    OpcodeStatus PutFloats(BStreamFileToolkit& toolkit, const float* values, int32_t n);
    // Gets: each delivers all requested bytes or none (StatusNeedBuffer).
    OpcodeStatus GetBytes(BStreamFileToolkit& toolkit, void* buffer, int32_t n);
    OpcodeStatus GetByte(BStreamFileToolkit& toolkit, uint8_t& value);
    OpcodeStatus GetShort(BStreamFileToolkit& toolkit, int16_t& value);
    OpcodeStatus GetInt(BStreamFileToolkit& toolkit, int32_t& value);
    OpcodeStatus GetInts(BStreamFileToolkit& toolkit, int32_t* values, int32_t n);
    OpcodeStatus GetFloat(BStreamFileToolkit& toolkit, float& value);
    OpcodeStatus GetFloats(BStreamFileToolkit& toolkit, float* values, int32_t n);

    // Any wire type of y3dwire::Codec, singly or N at a time.
    template <class T>
    OpcodeStatus PutValues(BStreamFileToolkit& toolkit, const T* values, int32_t n);
    template <class T>
    OpcodeStatus GetValues(BStreamFileToolkit& toolkit, T* values, int32_t n);

    // Reports MESSAGE (may be null) through the toolkit: StatusFailed.
    OpcodeStatus Fail(BStreamFileToolkit& toolkit, const char* message = nullptr) const;
    // Formats MESSAGE with the opcode's description in place of %s.
    OpcodeStatus FailNamed(BStreamFileToolkit& toolkit, const char* message) const;
    // Reports "out of memory": StatusFailed.
    OpcodeStatus FailOutOfMemory(BStreamFileToolkit& toolkit) const;

    // Runs OPERATION, a part of a write or a read, so that an allocation
    // failing in it is reported (FailOutOfMemory) instead of leaving the
    // handler: a handler reports, it never throws. The stage engine runs
    // every record pass through here. The memory exception of the shell's
    // optimisation is not an allocation failure of this kind and passes.
    template <class Operation>
    OpcodeStatus Guarded(BStreamFileToolkit& toolkit, Operation&& operation) const {
        try {
            return operation();
        } catch (const std::bad_alloc&) {
            return FailOutOfMemory(toolkit);
        }
    }

    BaseOpcodeHandlerObserver* observer = nullptr;  // not owned
    int32_t stage = 0;     // 0 not started, -1 finished
    int32_t progress = 0;  // position inside a stage (elements done)
    uint8_t opcode;
    // Loop position of the stage engine's element loops: the element and
    // the part of it reached.
    int32_t element = 0;
    int32_t part = 0;

protected:
    // Passes an accumulator status on, turning a failure into a report.
    OpcodeStatus Channel(BStreamFileToolkit& toolkit, OpcodeStatus status) const;
};

// The reading dispatcher: reads an opcode byte, selects and clears its
// handler, counts pauses, and reads the record.
class TK_Default : public BBaseOpcodeHandler {
public:
    TK_Default() : BBaseOpcodeHandler(0) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};

// Stands at every opcode byte without a handler: refuses to read or write.
class TK_Unavailable : public BBaseOpcodeHandler {
public:
    explicit TK_Unavailable(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};
