/*
 * Moves a text's bytes through a record in pieces of at most kPieceBytes, resuming from the
 * handler's progress count.
 */
#include "rvx/y3dtk/BGeometrySteps.h"

OpcodeStatus TextBytes(RecordIO& io, Y3DText& text, int32_t n) {
    if (n < 0)
        return io.fail("negative text length");
    BBaseOpcodeHandler& handler = io.handler();
    int32_t& done = handler.progress;
    while (done < n) {
        int32_t chunk = n - done < RecordIO::kPieceBytes ? n - done : RecordIO::kPieceBytes;
        OpcodeStatus status;
        if (io.writing()) {
            // Writing needs at least N bytes in the text.
            if (text.length() < n)
                return io.fail("text shorter than its length");
            status = handler.PutBytes(io.toolkit(), text.data() + done, chunk);
        } else {
            // Doubling keeps a long text from being copied once per piece;
            // the terminating zero of the caller's length setter fits too.
            if (text.capacity() < done + chunk + 2) {
                int64_t grown = int64_t(text.capacity()) * 2;
                int64_t needed = int64_t(done) + chunk + 2;
                int64_t most = int64_t(n) + 2;
                // Capacity doubles, at least to this piece's need and at most to N+2: capacity 4,
                // done 0, piece 8 gives 10; capacity 100, done 90, piece 20, N 110 gives 112.
                text.Reserve(static_cast<int32_t>(grown < needed ? needed : grown > most ? most : grown));
            }
            status = handler.GetBytes(io.toolkit(), text.data() + done, chunk);
        }
        // Progress counts only completed pieces, so a retried call redoes the unfinished one.
        if (status != StatusOk)
            return status;
        done += chunk;
    }
    return StatusOk;
}
