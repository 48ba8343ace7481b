#pragma once

// The ASCII form of records made of named options (fonts, line styles):
//   (Keyword (Option operands) (Option operands) ... )
// Options the record does not know are skipped.

#include "y2d/YT_Binary_Record.h"

// Reads the options up to the record's closing parenthesis, resumable after
// More_Data_Needed. STAGE is 1 before an option keyword, 2 in an option's
// operands and 3 at the end; NUMBER is the option being read (0 for an
// unknown one). READ_OPTION(number) reads the operands of known option
// NUMBER (1-based). On success STAGE is 0 and NUMBER -1.
template <class Read_Option>
YT_Result::Enum yt_read_ascii_options(const YT_Opcode& opcode, YT_Stream& stream, YT_Optioncode& code, int& stage,
                                      int& number, Read_Option read_option) {
    while (stage == 1 || stage == 2) {
        if (stage == 1) {
            YT_TRY(yt_settle(code.read_token(stream, true), stage));
            if (code.token_type() == YT_Opcode::Close_Paren) {
                stage = 3;
                break;
            }
            number = code.option_id();
            stage = 2;
        }
        if (number == 0) {
            if (code.token_text()[0] == '(')
                YT_TRY(yt_settle(code.skip(stream), stage));  // an option this record does not know
        } else {
            YT_TRY(yt_settle(read_option(number), stage));
        }
        stage = 1;
    }
    YT_TRY(yt_settle(opcode.skip(stream), stage));
    stage = 0;
    number = -1;
    return YT_Result::Ok;
}
