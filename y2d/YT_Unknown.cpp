/*
 * Keeps the bytes of an extended record that no class reads and writes them back raw. For an ASCII
 * record it stores the opcode's token and points the stream's capture at bytes_ while the opcode
 * skips the rest. For a binary record it stores the head and reads the counted remainder in
 * pieces. stage_ and remaining_ let either path resume after More_Data_Needed.
 */
#include "y2d/YT_Unknown.h"

#include <cstring>

#include "y2d/YT_Stream.h"

YT_Result::Enum YT_Unknown::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Reading is the same as skipping, because the bytes are kept either way.
    YT_TRY(skip_operands(opcode, stream));
    materialized = true;
    return YT_Result::Ok;
}

// The record's bytes are kept as they are consumed, so nothing has to be
// read twice and records of any length survive.
YT_Result::Enum YT_Unknown::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    const uint8_t* token = reinterpret_cast<const uint8_t*>(opcode.token_text());
    switch (opcode.token_type()) {
    case YT_Opcode::Extended_Ascii: {
        if (stage_ == 0) {
            bytes_.assign(token, token + opcode.token_length());
            stage_ = 1;
        }
        // capture is cleared again before returning, so later reads are not added to this record.
        stream.capture = &bytes_;
        YT_Result::Enum r = opcode.skip(stream);
        stream.capture = nullptr;
        if (r != YT_Result::More_Data_Needed)
            stage_ = 0;
        return r;
    }
    case YT_Opcode::Extended_Binary: {
        if (stage_ == 0) {
            uint32_t count = opcode.binary_count();
            if (count == 0)
                return YT_Result::Unknown_Image_Format;
            if (count < 2)
                return YT_Result::Bad_Data;  // too short to hold its own id
            // The first seven token bytes are kept, and count - 2 bytes remain to be read; a count
            // of 10 leaves 8.
            bytes_.assign(token, token + 7);
            remaining_ = count - 2;
            stage_ = 1;
        }
        // In pieces: a huge count allocates no more than the bytes present.
        while (remaining_ > 0) {
            // Reads in pieces of at most 4096 bytes, so 10000 remaining bytes are read as 4096,
            // 4096 and 1808.
            uint8_t piece[4096];
            size_t n = remaining_ < sizeof piece ? remaining_ : sizeof piece;
            YT_Result::Enum r = stream.read_bytes(n, piece);
            if (r != YT_Result::Ok) {
                if (r != YT_Result::More_Data_Needed)
                    stage_ = 0;
                return r;
            }
            bytes_.insert(bytes_.end(), piece, piece + n);
            remaining_ -= static_cast<uint32_t>(n);
        }
        stage_ = 0;
        return YT_Result::Ok;
    }
    default:
        return YT_Result::Unexpected_Opcode;
    }
}

YT_Result::Enum YT_Unknown::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    if (bytes_.empty())
        return YT_Result::Ok;
    bool compression = stream.compression;
    // Compression is turned off for the raw write and then restored, whether or not the write
    // succeeded.
    stream.compression = false;
    YT_Result::Enum r = stream.write_raw(bytes_.size(), bytes_.data());
    stream.compression = compression;
    return r;
}
