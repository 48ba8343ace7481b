#include "y2d/YT_Group.h"

#include "y2d/YT_Stream.h"

namespace {

YT_Result::Enum begin_record(YT_Stream& stream, const char* keyword) {
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    return stream.write_text(keyword);
}

YT_Result::Enum skip_ascii(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}

}  // namespace

YT_Result::Enum YT_Group_Begin::write(YT_Stream& stream) {
    YT_TRY(begin_record(stream, "(GroupBegin "));
    YT_TRY(stream.write_dual_string(name));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Group_Begin::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        YT_Result::Enum r = stream.read_dual_string(name);
        if (r != YT_Result::Ok)
            return r;
        stage_ = 1;
    }
    YT_Result::Enum r = opcode.skip(stream);
    if (r == YT_Result::More_Data_Needed)
        return r;
    stage_ = 0;
    YT_TRY(r);
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Group_Begin::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    stage_ = 0;
    return skip_ascii(opcode, stream);
}

YT_Result::Enum YT_Group_End::write(YT_Stream& stream) { return begin_record(stream, "(GroupEnd)"); }

YT_Result::Enum YT_Group_End::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    YT_TRY(skip_ascii(opcode, stream));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Group_End::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    return skip_ascii(opcode, stream);
}
