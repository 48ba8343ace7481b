#pragma once

// A reader of whole streams: lends input to the toolkit's accumulator in
// pieces of any size, dispatches record after record, resumes the record
// being read when it asks for more input, and reports how the stream ended.
//
//   Read answers 0  Execute runs; its 0, 2 and 5 go on
//                2  a pause: go on
//                4  more input is lent (the unconsumed tail first) and the
//                   same record resumes
//                6  Termination: the walk is finished
//                1, 7, 8  the walk stops with the toolkit's message
// Input ending between records (outside compressed data) ends the walk
// quietly; input ending inside a record is a failure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace y3dtest {

struct WalkResult {
    OpcodeStatus status = StatusOk;  // StatusOk unless a record failed or the input was cut short
    std::string message;             // the toolkit's message for a failure
    bool finished = false;           // the Termination record was read
    size_t records = 0;              // records read, the failing one excluded
    size_t consumed = 0;             // input bytes taken
};

// Appends the next piece of input to WINDOW; false at the end of input.
using PieceSource = std::function<bool(std::vector<uint8_t>& window)>;
// Sees each record once it has been read (and executed when Read answered 0).
using RecordVisitor = std::function<void(BBaseOpcodeHandler& record, OpcodeStatus read_status)>;

WalkResult WalkStream(BStreamFileToolkit& toolkit, const PieceSource& next, const RecordVisitor& visit = {});

// DATA lent in pieces whose sizes cycle through PIECES (0: all the rest).
WalkResult WalkBytes(BStreamFileToolkit& toolkit, const uint8_t* data, size_t size, const std::vector<size_t>& pieces,
                     const RecordVisitor& visit = {});
inline WalkResult WalkBytes(BStreamFileToolkit& toolkit, const std::vector<uint8_t>& data,
                            const std::vector<size_t>& pieces, const RecordVisitor& visit = {}) {
    return WalkBytes(toolkit, data.data(), data.size(), pieces, visit);
}

// The toolkit's own input (its input stream or stream file) read in pieces
// of PIECE bytes through ReadFromFile.
WalkResult WalkToolkitInput(BStreamFileToolkit& toolkit, size_t piece, const RecordVisitor& visit = {});

}  // namespace y3dtest
