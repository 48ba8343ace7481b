/*
 * Holds a fixed 32-byte password and moves it through a stream in one of two framings chosen by
 * stream.binary_opcodes: a braced binary record or a quoted ASCII record. read_operands can
 * resume: stage_ keeps its place across More_Data_Needed and goes back to 0 once the record is
 * complete.
 */
#include "y2d/YT_Password.h"

#include <cstring>

#include "y2d/YT_Binary_Record.h"

YT_Password::YT_Password(const char* text) {
    if (text != nullptr)
        std::strncpy(reinterpret_cast<char*>(data), text, kSize);
}

bool YT_Password::equals(const YT_Password& other) const { return std::memcmp(data, other.data, kSize) == 0; }

YT_Result::Enum YT_Password::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    // An empty password is sent as 32 zero bytes, so nothing after a leading zero byte reaches the
    // stream.
    if (data[0] == 0)
        std::memset(data, 0, kSize);
    if (stream.binary_opcodes) {
        // The length 35 counts the two-byte id, the 32 data bytes and the closing brace.
        YT_TRY(yt_write_binary_head(stream, kSize + 3, 331));
        YT_TRY(stream.write_raw(kSize, data));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(Psswd '"));
    YT_TRY(stream.write_raw(kSize, data));
    return stream.write_text("')");
}

// Stages: 0 opening quote (ASCII), 1 data, 2 closing quote or brace, 3 rest.
YT_Result::Enum YT_Password::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool ascii = opcode.token_type() == YT_Opcode::Extended_Ascii;
    if (!ascii && opcode.token_type() != YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        if (ascii) {
            YT_STAGE(stream.skip_white_space());
            uint8_t quote = 0;
            YT_STAGE(stream.read_byte(quote));
            if (quote != '\'')
                return YT_Result::Bad_Data;
        }
        stage_ = 1;
    }
    if (stage_ == 1) {
        YT_STAGE(stream.read_bytes(kSize, data));
        // data has one byte beyond kSize, so a full 32-byte password still ends with a zero.
        data[kSize] = 0;
        stage_ = 2;
    }
    if (stage_ == 2) {
        if (ascii) {
            uint8_t quote = 0;
            YT_STAGE(stream.read_byte(quote));
            if (quote != '\'') {
                stage_ = 0;
                return YT_Result::Bad_Data;
            }
        } else {
            YT_STAGE(yt_read_closing_brace(stream));
        }
        stage_ = 3;
    }
    if (ascii)
        YT_STAGE(opcode.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}
