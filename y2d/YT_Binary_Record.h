#pragma once

// Framing of the extended binary records of the definition, font and text
// classes:  '{' size:u32le id:u16le operands '}'  where size counts the id,
// the operands and the closing brace.

#include "y2d/YT_Stream.h"

inline YT_Result::Enum yt_write_binary_head(YT_Stream& stream, uint32_t size, uint16_t id) {
    YT_TRY(stream.write_byte('{'));
    YT_TRY(stream.write_uint32(size));
    return stream.write_uint16(id);
}

// The closing brace of a binary record; anything else is Bad_Data.
inline YT_Result::Enum yt_read_closing_brace(YT_Stream& stream) {
    uint8_t brace = 0;
    YT_TRY(stream.read_byte(brace));
    return brace == '}' ? YT_Result::Ok : YT_Result::Bad_Data;
}

// The end of a record: the closing brace of a binary one, the rest of an
// ASCII one up to its closing parenthesis.
inline YT_Result::Enum yt_read_record_end(const YT_Opcode& opcode, YT_Stream& stream, bool binary) {
    return binary ? yt_read_closing_brace(stream) : opcode.skip(stream);
}

// Ends a resumable read: a failure other than More_Data_Needed starts the
// next call afresh.
inline YT_Result::Enum yt_settle(YT_Result::Enum result, int& stage) {
    if (result != YT_Result::Ok && result != YT_Result::More_Data_Needed)
        stage = 0;
    return result;
}

// Reads that give up unless they are complete: YT_STAGE(expr) returns the
// failure of EXPR after resetting `stage_`.
#define YT_STAGE(expr) YT_TRY(yt_settle((expr), stage_))
