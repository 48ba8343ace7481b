#pragma once

// The counted byte arrays of records (image data, user data, signature
// data, embedded fonts): read in pieces so that a declared size allocates no
// more than the bytes actually present, and resumable after
// More_Data_Needed. Also the skip of a whole record whose reading was not
// finished.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "y2d/YT_Result.h"

class YT_Stream;
class YT_Opcode;

class YT_Byte_Field {
public:
    enum Encoding { Raw, Hex };

    // Reads SIZE bytes (raw or two hexadecimal digits each) into bytes().
    YT_Result::Enum read(YT_Stream& stream, uint32_t size, Encoding encoding);
    // Reads the declared byte count of the array (int32 in binary, decimal in
    // ASCII): a negative count, or one larger than the binary record holds,
    // is Bad_Data.
    YT_Result::Enum read_size(const YT_Opcode& opcode, YT_Stream& stream, bool binary);
    // Reads the bytes counted by read_size and, once complete, hands them
    // over to TARGET.
    YT_Result::Enum read_into(YT_Stream& stream, Encoding encoding, std::vector<uint8_t>& target);
    // The closing steps of a record that ends with one counted array (raw in
    // binary, hexadecimal in ASCII): step 0 the count, 1 the bytes into
    // TARGET, 2 the record's end. kTailSteps - 1 is the last step.
    static constexpr int kTailSteps = 3;
    YT_Result::Enum read_tail(int step, const YT_Opcode& opcode, YT_Stream& stream, bool binary,
                              std::vector<uint8_t>& target);
    // Forgets a read in progress.
    void reset() {
        bytes_.clear();
        filled_ = 0;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    static constexpr size_t kPiece = 65536;
    std::vector<uint8_t> bytes_;
    size_t filled_ = 0;
    int32_t size_ = 0;
};

// Writes BYTES as they are (nothing for an empty array).
YT_Result::Enum yt_write_bytes(YT_Stream& stream, const std::vector<uint8_t>& bytes);
// A counted array of a binary record: count:i32 and the bytes.
YT_Result::Enum yt_write_counted(YT_Stream& stream, const std::vector<uint8_t>& bytes);
// A counted array of an ASCII record: the count, a space, the bytes in hexadecimal.
YT_Result::Enum yt_write_counted_hex(YT_Stream& stream, const std::vector<uint8_t>& bytes);

// Skips the rest of the record of OPCODE: an ASCII record to its closing
// parenthesis, a binary one by its size field. BODY_START is the logical
// position just after the token, or -1 when nothing of the record was read.
YT_Result::Enum yt_skip_record(const YT_Opcode& opcode, YT_Stream& stream, int64_t body_start);

// Where a resumable record reader stands: its stage, and where the record's
// body began (for skipping the rest of it after a failed read).
struct YT_Read_Progress {
    int stage = 0;
    int64_t body_start = -1;

    // Called on entry of read_operands.
    void begin(const YT_Stream& stream);
    // Ends a read: Ok starts the next read afresh, More_Data_Needed keeps
    // the stage, any other failure resets it (the body start stays for the skip).
    YT_Result::Enum settle(YT_Result::Enum result);
    // skip_operands of the record: consumes exactly the rest of it.
    YT_Result::Enum skip(const YT_Opcode& opcode, YT_Stream& stream);
};
