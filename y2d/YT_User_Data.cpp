#include "y2d/YT_User_Data.h"

#include "y2d/YT_Stream.h"

size_t yt_quoted_length(const std::string& text) {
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
    if (data.size() > 0x7FFFFFFFu)
        return YT_Result::Bad_Data;
    uint32_t count = static_cast<uint32_t>(data.size());
    if (stream.binary_opcodes) {
        uint64_t size = 2 + yt_quoted_length(description) + 4 + static_cast<uint64_t>(count) + 1;
        if (size > 0xFFFFFFFFu)
            return YT_Result::Bad_Data;
        YT_TRY(stream.write_byte('{'));
        YT_TRY(stream.write_uint32(static_cast<uint32_t>(size)));
        YT_TRY(stream.write_uint16(354));
        YT_TRY(stream.write_ascii_string(description.c_str(), true));
        YT_TRY(stream.write_int32(static_cast<int32_t>(count)));
        YT_TRY(yt_write_bytes(stream, data));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(UserData "));
    YT_TRY(stream.write_ascii_string(description.c_str(), true));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_uint(count));
    YT_TRY(stream.write_byte(' '));
    if (count != 0)
        YT_TRY(stream.write_hex_bytes(count, data.data()));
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
            r = binary ? stream.read_int32(size_) : stream.read_ascii_int(size_);
            if (r == YT_Result::Ok && (size_ < 0 || (binary && static_cast<uint32_t>(size_) > opcode.binary_count())))
                r = YT_Result::Bad_Data;  // more data than the record holds
            break;
        case 2:
            r = reading_.read(stream, static_cast<uint32_t>(size_), binary ? YT_Byte_Field::Raw : YT_Byte_Field::Hex);
            if (r == YT_Result::Ok) {
                data.swap(reading_.bytes());
                reading_.reset();
            }
            break;
        case 3:
            if (binary) {
                uint8_t b;
                r = stream.read_byte(b);
                if (r == YT_Result::Ok && b != '}')
                    r = YT_Result::Bad_Data;
            } else {
                r = opcode.skip(stream);
            }
            if (r == YT_Result::Ok) {
                materialized = true;
                return progress_.settle(r);
            }
            break;
        default: r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed)
                reading_.reset();
            return progress_.settle(r);
        }
        ++progress_.stage;
    }
}

YT_Result::Enum YT_User_Data::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    reading_.reset();
    return progress_.skip(opcode, stream);
}
