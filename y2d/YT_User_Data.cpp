/*
 * Writes and reads the user data record, which is a quoted description followed by a counted block
 * of bytes in binary or hex ASCII form. read_operands reads the description itself and hands the
 * size, the data and the end to reading_. progress_ holds the stage across More_Data_Needed.
 */
#include "y2d/YT_User_Data.h"

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Stream.h"

size_t yt_quoted_length(const std::string& text) {
    // Adds two for the quotes plus one escape for each backslash or quote, so it's gives 4 + 2 + 1
    // = 7.
    size_t n = text.size() + 2;
    for (char c : text)
        if (c == '\\' || c == '\'')
            ++n;
    return n;
}

YT_Result::Enum YT_User_Data::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    // Visibility, URL, layer, viewport, block reference, pen pattern, node.
    YT_TRY(stream.desired_state.sync(stream, 0x2C210C));
    // The count must fit in a signed 32-bit value.
    if (data.size() > 0x7FFFFFFFu)
        return YT_Result::Bad_Data;
    uint32_t count = static_cast<uint32_t>(data.size());
    if (stream.binary_opcodes) {
        // The binary head's size is 2, plus the quoted description, plus 4 and the data for the
        // counted bytes, plus 1 for the closing '}'. Summing in 64 bits keeps the total from
        // wrapping before the check.
        uint64_t size = 2 + yt_quoted_length(description) + 4 + static_cast<uint64_t>(count) + 1;
        if (size > 0xFFFFFFFFu)
            return YT_Result::Bad_Data;
        YT_TRY(yt_write_binary_head(stream, static_cast<uint32_t>(size), 354));
        YT_TRY(stream.write_ascii_string(description.c_str(), true));
        YT_TRY(yt_write_counted(stream, data));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(UserData "));
    YT_TRY(stream.write_ascii_string(description.c_str(), true));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(yt_write_counted_hex(stream, data));
    return stream.write_text(" )");
}

// Stages: 0 description, 1 data size, 2 data, 3 end.
YT_Result::Enum YT_User_Data::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    progress_.begin(stream);
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (progress_.stage) {
        case 0: r = stream.read_ascii_string(65535, false, description); break;
        case 1:
        case 2:
        case 3:
            r = reading_.read_tail(progress_.stage - 1, opcode, stream, binary, data);
            // The record is complete when the last step of the tail succeeds.
            if (r == YT_Result::Ok && progress_.stage == 1 + YT_Byte_Field::kTailSteps - 1) {
                materialized = true;
                return progress_.settle(r);
            }
            break;
        default: r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            // Any other error drops the partial tail, so a later read starts fresh.
            if (r != YT_Result::More_Data_Needed)
                reading_.reset();
            return progress_.settle(r);
        }
        ++progress_.stage;
    }
}

YT_Result::Enum YT_User_Data::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Clears any partial tail before progress_ skips the record.
    reading_.reset();
    return progress_.skip(opcode, stream);
}
