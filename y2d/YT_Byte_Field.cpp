/*
 * Reads and writes the counted byte arrays of records, and skips whatever is left of a record that
 * was not read to its end. A YT_Byte_Field reads its array in pieces of at most kPiece bytes and
 * keeps filled_ across More_Data_Needed returns, so a resumed call carries on where the last one
 * stopped. read_size must run before read_into, which hands the bytes over and then resets the
 * field. YT_Read_Progress holds the stage and body start of a resumable reader, and its skip
 * passes that body start to yt_skip_record so a binary record can be skipped by its size field.
 */
#include "y2d/YT_Byte_Field.h"

#include <new>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Stream.h"

YT_Result::Enum YT_Byte_Field::read(YT_Stream& stream, uint32_t size, Encoding encoding) {
    // A fresh read of a smaller array drops a larger buffer left from an earlier read, so the
    // growth test below starts from empty.
    if (filled_ == 0 && bytes_.size() > size)
        bytes_.clear();
    while (filled_ < size) {
        if (bytes_.size() == filled_) {
            // The buffer grows one piece at a time, so a declared size of 100000 allocates 65536
            // bytes, reads them, then adds 34464; a huge declared size stops at missing data after
            // allocating at most one piece past the bytes present.
            size_t n = size - filled_ < kPiece ? size - filled_ : kPiece;
            try {
                bytes_.resize(filled_ + n);
            } catch (const std::bad_alloc&) {
                return YT_Result::No_Memory;
            }
        }
        // After an interrupted read, bytes_ is already larger than filled_, so nothing is resized
        // and the same unread piece is requested again.
        size_t n = bytes_.size() - filled_;
        uint8_t* at = bytes_.data() + filled_;
        YT_TRY(encoding == Hex ? stream.read_hex_bytes(n, at) : stream.read_bytes(n, at));
        filled_ += n;
    }
    // Only filled_ goes back to 0 and bytes_ keeps its contents, so a later read into this field
    // starts over; the test at the top clears the buffer if the new size is smaller.
    filled_ = 0;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Byte_Field::read_size(const YT_Opcode& opcode, YT_Stream& stream, bool binary) {
    YT_TRY(binary ? stream.read_int32(size_) : stream.read_ascii_int(size_));
    // The negative test comes first, so the unsigned cast only ever sees non-negative counts.
    if (size_ < 0 || (binary && static_cast<uint32_t>(size_) > opcode.binary_count()))
        return YT_Result::Bad_Data;  // more bytes than the record holds
    return YT_Result::Ok;
}

YT_Result::Enum YT_Byte_Field::read_into(YT_Stream& stream, Encoding encoding, std::vector<uint8_t>& target) {
    YT_TRY(read(stream, static_cast<uint32_t>(size_), encoding));
    // The swap leaves TARGET's old contents in bytes_, and reset then discards them.
    target.swap(bytes_);
    reset();
    return YT_Result::Ok;
}

YT_Result::Enum yt_write_counted(YT_Stream& stream, const std::vector<uint8_t>& bytes) {
    YT_TRY(stream.write_int32(static_cast<int32_t>(bytes.size())));
    return yt_write_bytes(stream, bytes);
}

YT_Result::Enum yt_write_counted_hex(YT_Stream& stream, const std::vector<uint8_t>& bytes) {
    YT_TRY(stream.write_ascii_uint(static_cast<uint32_t>(bytes.size())));
    YT_TRY(stream.write_byte(' '));
    return stream.write_hex_bytes(bytes.size(), bytes.data());
}

YT_Result::Enum yt_write_bytes(YT_Stream& stream, const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? YT_Result::Ok : stream.write_bytes(bytes.size(), bytes.data());
}

YT_Result::Enum yt_skip_record(const YT_Opcode& opcode, YT_Stream& stream, int64_t body_start) {
    switch (opcode.token_type()) {
    case YT_Opcode::Extended_Ascii: return opcode.skip(stream);
    case YT_Opcode::Extended_Binary: {
        uint32_t count = opcode.binary_count();
        if (count < 2)
            return YT_Result::Bad_Data;  // too short to hold its own id
        if (body_start < 0)
            body_start = stream.logical_position;
        // The size field also counts the 2-byte id that was read with the token, so with count 10
        // and a body starting at 100 the record ends at 108.
        int64_t end = body_start + count - 2;
        // Nothing is advanced when the reader already stands at or past the end.
        if (stream.logical_position < end)
            stream.advance(end - stream.logical_position);
        return YT_Result::Ok;
    }
    default: return YT_Result::Unexpected_Opcode;
    }
}

void YT_Read_Progress::begin(const YT_Stream& stream) {
    if (stage == 0 && body_start < 0)
        body_start = stream.logical_position;
}

YT_Result::Enum YT_Read_Progress::settle(YT_Result::Enum result) {
    if (result == YT_Result::Ok) {
        stage = 0;
        body_start = -1;
    } else if (result != YT_Result::More_Data_Needed) {
        stage = 0;
    }
    return result;
}

YT_Result::Enum YT_Read_Progress::skip(const YT_Opcode& opcode, YT_Stream& stream) {
    // The skip always clears the stage and body start afterwards, so the next record starts afresh
    // whatever the skip returns.
    YT_Result::Enum r = yt_skip_record(opcode, stream, body_start);
    stage = 0;
    body_start = -1;
    return r;
}

YT_Result::Enum YT_Byte_Field::read_tail(int step, const YT_Opcode& opcode, YT_Stream& stream, bool binary,
                                         std::vector<uint8_t>& target) {
    switch (step) {
    case 0: return read_size(opcode, stream, binary);
    case 1: return read_into(stream, binary ? Raw : Hex, target);
    case 2: return yt_read_record_end(opcode, stream, binary);
    default: return YT_Result::Not_For_This_Object;
    }
}
