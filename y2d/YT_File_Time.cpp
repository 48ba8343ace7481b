/*
 * Holds two unsigned 32-bit values and writes them as a Time record, either as a sized binary
 * record or as ASCII text. Reading takes the two values in turn, and stage_ keeps the place across
 * calls.
 */
#include "y2d/YT_File_Time.h"

#include "y2d/YT_Binary_Record.h"

// Two objects are equal only when the other reports the File_Time class code, is a YT_File_Time
// and has the same two values.
bool YT_File_Time::equals(const YT_Object& other) const {
    const auto* time = dynamic_cast<const YT_File_Time*>(&other);
    return other.class_code() == YT_Class_Code::File_Time && time != nullptr && time->first == first &&
           time->second == second;
}

YT_Result::Enum YT_File_Time::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    if (stream.binary_opcodes) {
        // The size 11 covers the 2-byte id, two 4-byte values and the closing '}'.
        YT_TRY(yt_write_binary_head(stream, 11, 333));
        YT_TRY(stream.write_uint32(first));
        YT_TRY(stream.write_uint32(second));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(Time "));
    YT_TRY(stream.write_ascii_uint11(first));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_ascii_uint11(second));
    return stream.write_text(")");
}

YT_Result::Enum YT_File_Time::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool ascii = opcode.token_type() == YT_Opcode::Extended_Ascii;
    if (!ascii && opcode.token_type() != YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    // The stage is kept across calls, so a call that returns early resumes at the same value. It
    // returns to 0 once the record's end is read.
    if (stage_ == 0) {
        YT_STAGE(ascii ? stream.read_ascii_uint(first) : stream.read_uint32(first));
        stage_ = 1;
    }
    if (stage_ == 1) {
        YT_STAGE(ascii ? stream.read_ascii_uint(second) : stream.read_uint32(second));
        stage_ = 2;
    }
    YT_STAGE(ascii ? opcode.skip(stream) : yt_read_closing_brace(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}
