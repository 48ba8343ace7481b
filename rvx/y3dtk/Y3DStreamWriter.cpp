/*
 * Moves the bytes that handlers write into an output stream through one fixed buffer lent to the
 * toolkit's accumulator. open lends the buffer. Each submitted handler's Write is run again while
 * the accumulator reports StatusNeedBuffer, and each time the used part is written out and the
 * buffer is lent again. A bad status or an exception sets failed_, and every later submission is
 * then refused. close drains what the accumulator still holds and flushes the output, and the
 * destructor calls it for a writer left open.
 */
#include "rvx/y3dtk/Y3DStreamWriter.h"

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvxcore/RVXOutputStream.h"

Y3DStreamWriter::Y3DStreamWriter(RVXCore::RVXOutputStream* output, BStreamFileToolkit* toolkit, int32_t buffer_size)
    : output_(output), toolkit_(toolkit), buffer_(new uint8_t[buffer_size]), buffer_size_(buffer_size) {}

Y3DStreamWriter::~Y3DStreamWriter() {
    if (is_open_) {
        try {
            close();
        } catch (...) {
        }
    }
}

OpcodeStatus Y3DStreamWriter::open() {
    is_open_ = true;
    failed_ = false;
    return toolkit_->accumulator.PrepareBuffer(buffer_.get(), buffer_size_);
}

OpcodeStatus Y3DStreamWriter::PassOn() {
    DataAccumulator& accumulator = toolkit_->accumulator;
    OpcodeStatus status;
    // This loops because lending the buffer again can itself return StatusNeedBuffer while more
    // parked bytes wait than one buffer holds.
    do {
        int32_t used = accumulator.buffer_used();
        if (used > 0)
            output_->write(buffer_.get(), static_cast<size_t>(used));
        status = accumulator.PrepareBuffer(buffer_.get(), buffer_size_);
    } while (status == StatusNeedBuffer);
    return status;
}

template <class Operation>
OpcodeStatus Y3DStreamWriter::Drive(Operation operation) {
    OpcodeStatus status = operation();
    while (status == StatusNeedBuffer) {
        status = PassOn();
        if (status != StatusOk)
            return toolkit_->ReportError(toolkit_->accumulator.error().c_str());
        status = operation();
    }
    return status;
}

OpcodeStatus Y3DStreamWriter::onHandlerSubmitted(BBaseOpcodeHandler* handler, int32_t tag) {
    if (failed_) {
        // A refused handler is still cleared, so it can be submitted again.
        handler->ClearState();
        return toolkit_->ReportError("the stream failed at an earlier record");
    }
    OpcodeStatus status;
    try {
        status = Drive([&] { return handler->Write(*toolkit_); });
        // The tag is recorded only after the record itself has been written fully.
        if (status == StatusOk && tag != 0) {
            toolkit_->SetLastKey(tag);
            status = Drive([&] { return toolkit_->RecordTag(-1); });
        }
    } catch (...) {
        handler->ClearState();
        failed_ = true;
        throw;
    }
    // The handler is cleared on the error path as well, so it keeps no half-written state into its
    // next use.
    handler->ClearState();
    if (status != StatusOk)
        failed_ = true;
    return status;
}

void Y3DStreamWriter::close() {
    // Bytes parked behind a full buffer come out with the buffer lent again.
    OpcodeStatus status = StatusOk;
    while (status == StatusOk && toolkit_->accumulator.buffer_used() > 0)
        status = PassOn();
    output_->flush();
    is_open_ = false;
}
