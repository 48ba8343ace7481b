/*
 * Runs the compression switch records through a step table: writing puts the opcode, then turns
 * compression on for 'Z' or off otherwise, and reading leaves the switch to Execute, where only
 * 'Z' acts.
 */
#include "rvx/y3dtk/BCompression.h"

#include "rvx/y3dtk/BRecordSteps.h"

namespace {

using S = Steps<TK_Compression>;

OpcodeStatus SwitchCompression(TK_Compression& handler, RecordIO& io) {
    DataAccumulator& accumulator = io.toolkit().accumulator;
    OpcodeStatus status =
        handler.Opcode() == 'Z' ? accumulator.StartCompression() : accumulator.StopCompression(true);
    // A failure carries the accumulator's own error text; other statuses are returned as they are.
    return status == StatusFailed ? io.fail(accumulator.error().c_str()) : status;
}

constexpr RecordStep<TK_Compression> kSteps[] = {
    S::opcode(false),
    S::on_write(S::step(SwitchCompression)),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Compression, kSteps)

OpcodeStatus TK_Compression::Execute(BStreamFileToolkit& toolkit) {
    if (opcode == 'Z') {
        OpcodeStatus status = toolkit.accumulator.StartDecompression();
        if (status != StatusOk)
            return status == StatusFailed ? Fail(toolkit, toolkit.accumulator.error().c_str()) : status;
    }
    return StatusSwitched;
}

// There are no operands, so there is nothing to interpret.
OpcodeStatus TK_Compression::Interpret(BStreamFileToolkit&, int32_t, int32_t) { return StatusOk; }
