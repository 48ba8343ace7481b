/*
 * Writes and reads the trusted font list record as ASCII text, with each name quoted.
 * read_operands is a resumable state machine. When input runs out it returns More_Data_Needed and
 * keeps stage_ and the partly read name_, so the next call continues from there. Any other failure
 * drops both.
 */
#include "y2d/YT_Trusted_Font_List.h"

#include "y2d/YT_Stream.h"

YT_Result::Enum YT_Trusted_Font_List::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(TrustedFontList "));
    // Names are separated by two spaces and the last one is followed by a single space, so 'Arial'
    // and 'Symbol' give 'Arial'  'Symbol' ) .
    for (size_t i = 0; i < names.size(); ++i) {
        YT_TRY(stream.write_ascii_string(names[i].c_str(), true));
        YT_TRY(stream.write_text(i + 1 < names.size() ? "  " : " "));
    }
    return stream.write_byte(')');
}

// Stages: 0 a name, 1 white space after it, 2 the byte that ends the list or not.
YT_Result::Enum YT_Trusted_Font_List::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (stage_) {
        case 0:
            r = stream.read_ascii_string(65535, false, name_);
            break;
        case 1:
            r = stream.skip_white_space();
            // The name is stored only once the white space is fully skipped, so resuming inside
            // stage 1 cannot push it twice.
            if (r == YT_Result::Ok) {
                names.push_back(name_);
                name_.clear();
            }
            break;
        case 2: {
            uint8_t b;
            r = stream.read_byte(b);
            if (r != YT_Result::Ok)
                break;
            if (b == ')') {
                --stream.depth;
                stage_ = 0;
                materialized = true;
                return YT_Result::Ok;
            }
            // Any byte other than ')' begins another name, so it is put back for stage 0 to read
            // whole.
            stream.unread(b);
            stage_ = 0;
            continue;
        }
        default: r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed) {
                stage_ = 0;
                name_.clear();
            }
            return r;
        }
        ++stage_;
    }
}

YT_Result::Enum YT_Trusted_Font_List::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    stage_ = 0;
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}
