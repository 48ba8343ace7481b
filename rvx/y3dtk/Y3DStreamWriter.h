#pragma once

// Writes submitted handlers into an output stream through a small buffer:
// each handler's Write runs until it stops asking for a fresh buffer, every
// full buffer is handed to the output stream, the record's tag (when it has
// one) is recorded, and the handler is cleared for its next use.
//
// A handler's failure is not dropped: the submission returns it, and the
// writer refuses every later record, so that a caller never takes a stream
// with a hole for a whole one.

#include <cstdint>
#include <memory>

#include "rvx/y3dtk/BOpcodeHandler.h"

namespace RVXCore {
class RVXOutputStream;
}

class Y3DStreamWriter : public BaseOpcodeHandlerObserver {
public:
    static constexpr int32_t kBufferSize = 4096;

    // BUFFER_SIZE other than 4096 serves tests of buffer boundaries.
    Y3DStreamWriter(RVXCore::RVXOutputStream* output, BStreamFileToolkit* toolkit, int32_t buffer_size = kBufferSize);
    Y3DStreamWriter(const Y3DStreamWriter&) = delete;
    Y3DStreamWriter& operator=(const Y3DStreamWriter&) = delete;
    // Closes a writer still open, swallowing exceptions.
    ~Y3DStreamWriter() override;

    // Lends the buffer to the toolkit's accumulator.
    OpcodeStatus open();
    // Writes one record; with a non-zero TAG the record's key is tagged.
    // Exceptions of the output stream pass through after the handler is
    // cleared.
    OpcodeStatus onHandlerSubmitted(BBaseOpcodeHandler* handler, int32_t tag) override;
    // Hands the rest of the bytes to the output stream and flushes it.
    void close();

    bool isOpen() const { return is_open_; }
    bool failed() const { return failed_; }

private:
    // Runs OPERATION, handing full buffers on while it asks for a fresh one.
    template <class Operation>
    OpcodeStatus Drive(Operation operation);
    // Hands the buffer's used part on and lends it again, as long as the
    // bytes parked behind it fill it up.
    OpcodeStatus PassOn();

    RVXCore::RVXOutputStream* output_;
    BStreamFileToolkit* toolkit_;
    bool is_open_ = false;
    bool failed_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t buffer_size_;
};
