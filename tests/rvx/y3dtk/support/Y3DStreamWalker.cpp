/*
 * Runs a toolkit's default handler over a growing window of input, one record at a time, until the
 * input or the stream ends. WalkStream owns the window and the offset of the first unconsumed
 * byte. WalkBytes and WalkToolkitInput only append pieces to it, from a caller's buffer or from
 * the toolkit's ReadFromFile. After each Read the offset is recomputed from the accumulator's
 * remaining space, so a record that asks for more input is lent the unconsumed tail plus the new
 * piece and resumes where it stopped.
 */
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"

#include <algorithm>

namespace y3dtest {

WalkResult WalkStream(BStreamFileToolkit& toolkit, const PieceSource& next, const RecordVisitor& visit) {
    WalkResult result;
    std::vector<uint8_t> window;
    size_t start = 0;  // first byte of WINDOW not yet consumed
    // Lends everything from START to the end of the window; appending may move the vector's
    // storage, so each append is followed by a fresh lend before the next Read.
    auto lend = [&] {
        toolkit.accumulator.PrepareInput(window.data() + start, static_cast<int32_t>(window.size() - start));
    };
    auto stop = [&](OpcodeStatus status, const std::string& message) {
        result.status = status;
        result.message = message;
        result.consumed = start;
        return result;
    };
    // The walk starts at the default handler, and a return to it with nothing pending is what the
    // walk treats as being between records.
    toolkit.current_handler = toolkit.DefaultHandler();
    lend();
    for (;;) {
        BBaseOpcodeHandler* reading = toolkit.current_handler;
        OpcodeStatus status = reading->Read(toolkit);
        // The unread bytes are counted back from the end of the window: a 100-byte window with 30
        // left unread gives START 70.
        start = window.size() - static_cast<size_t>(toolkit.accumulator.buffer_space());
        if (status == StatusNeedBuffer) {
            // Drop what has been consumed once it is most of the window.
            if (start > 65536 && start * 2 > window.size()) {
                // Erasing moves the unread tail to the front. A 200000-byte window with START
                // 150000 shrinks to 50000 bytes, while windows with at most 65536 consumed bytes
                // are never moved.
                window.erase(window.begin(), window.begin() + static_cast<ptrdiff_t>(start));
                start = 0;
            }
            if (next(window)) {
                lend();
                continue;
            }
            // Running out of input is a clean end only when no record handler is active, no
            // decompression is under way and the accumulator holds no pending bytes.
            bool between_records = toolkit.current_handler == toolkit.DefaultHandler() &&
                                   !toolkit.accumulator.decompressing() && toolkit.accumulator.pending_count() == 0;
            if (between_records)
                return stop(StatusOk, "");
            toolkit.ReportError(toolkit.accumulator.decompressing() ? "the stream ends inside compressed data"
                                                                   : "the stream ends inside a record");
            return stop(StatusFailed, toolkit.LastError());
        }
        // The handler is taken before the reset because after a dispatch it is the record's
        // handler; the reset makes the next Read begin a new record.
        BBaseOpcodeHandler* record = toolkit.current_handler;
        toolkit.current_handler = toolkit.DefaultHandler();
        // Only a complete Read is followed by Execute; a pause or Termination is counted and
        // visited without executing, and any other answer stops the walk uncounted.
        if (status == StatusOk)
            status = record->Execute(toolkit);
        else if (status != StatusPaused && status != StatusFinished)
            return stop(status, toolkit.LastError());
        if (status != StatusOk && status != StatusPaused && status != StatusSwitched && status != StatusFinished)
            return stop(status, toolkit.LastError());
        ++result.records;
        if (visit)
            visit(*record, status == StatusSwitched ? StatusOk : status);
        if (status == StatusFinished) {
            result.finished = true;
            return stop(StatusOk, "");
        }
    }
}

// Piece sizes cycle through PIECES by turn, each capped at what remains, and an empty list or a 0
// entry lends all the rest. For example, 10 bytes with {3, 0} are lent as 3 and then 7.
WalkResult WalkBytes(BStreamFileToolkit& toolkit, const uint8_t* data, size_t size, const std::vector<size_t>& pieces,
                     const RecordVisitor& visit) {
    size_t lent = 0, turn = 0;
    return WalkStream(
        toolkit,
        [&](std::vector<uint8_t>& window) {
            // False once all of DATA is appended, leaving WalkStream to judge whether the input
            // ended between records.
            if (lent >= size)
                return false;
            size_t piece = pieces.empty() ? 0 : pieces[turn++ % pieces.size()];
            size_t take = piece == 0 ? size - lent : std::min(piece, size - lent);
            window.insert(window.end(), data + lent, data + lent + take);
            lent += take;
            return true;
        },
        visit);
}

// Each request reads up to PIECE bytes into CHUNK and appends only the bytes actually read; a
// failed read or one that returns no bytes ends the input.
WalkResult WalkToolkitInput(BStreamFileToolkit& toolkit, size_t piece, const RecordVisitor& visit) {
    std::vector<uint8_t> chunk(piece);
    return WalkStream(
        toolkit,
        [&](std::vector<uint8_t>& window) {
            int32_t read = 0;
            if (toolkit.ReadFromFile(chunk.data(), static_cast<int32_t>(chunk.size()), read) != StatusOk || read <= 0)
                return false;
            window.insert(window.end(), chunk.begin(), chunk.begin() + read);
            return true;
        },
        visit);
}

}  // namespace y3dtest
