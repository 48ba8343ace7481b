/*
 * Reads and writes the single-value attribute records. Each uses a one-byte opcode, a
 * parenthesised keyword, or both, chosen by the stream's binary_opcodes flag and, for line weight,
 * its version. Every writer calls begin_record before writing its form. Every reader first checks
 * the opcode it was handed and sets materialized only once all operands are read. Keyword readers
 * share read_then_close, keeping their stage in the object's stage_ so a More_Data_Needed return
 * resumes without rereading finished operands. Two word tables map enumerated values to their
 * ASCII words in both directions.
 */
#include "y2d/YT_Simple_Attributes.h"

#include <cstring>
#include <string>

#include "y2d/YT_Stream.h"

namespace {

// The operands of an extended ASCII record, read by READ, then the rest of
// the record to its ')'. STAGE: 0 operands, 1 the closing parenthesis.
template <class Read>
YT_Result::Enum read_then_close(const YT_Opcode& opcode, YT_Stream& stream, int& stage, Read read) {
    // Once stage is 1, a resumed call skips READ and only skips the rest of the record, so an
    // operand is never read twice.
    YT_Result::Enum r = YT_Result::Ok;
    if (stage == 0) {
        r = read();
        if (r == YT_Result::Ok)
            stage = 1;
    }
    if (r == YT_Result::Ok)
        r = opcode.skip(stream);
    // Any result but More_Data_Needed resets the stage, whether the record ended or failed.
    return yt_end_stage(r, stage);
}

// "(Keyword n)" in a new line.
YT_Result::Enum write_keyword_int(YT_Stream& stream, const char* keyword, int32_t value) {
    // KEYWORD carries its opening parenthesis and a trailing space, e.g. "(CodePage " then 1252
    // gives "(CodePage 1252)".
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text(keyword));
    YT_TRY(stream.write_ascii_int(value));
    return stream.write_byte(')');
}

// One entry of a word table: the ASCII word and the value it stands for.
struct Word {
    const char* text;
    int32_t value;
};

const Word kProjections[] = {{"normal", 0}, {"stretch", 1}, {"chop", 2}};
const Word kOverwrites[] = {{"opaque", 309}, {"merge", 310}, {"transparent", 311}};

template <size_t N>
const char* word_of(const Word (&words)[N], int32_t value) {
    for (const Word& w : words)
        if (w.value == value)
            return w.text;
    return nullptr;
}

template <size_t N>
bool value_of(const Word (&words)[N], const std::string& text, int32_t& value) {
    for (const Word& w : words)
        if (text == w.text) {
            value = w.value;
            return true;
        }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------

YT_Result::Enum YT_Line_Weight::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    // The binary form needs both binary opcodes and a version above 36; a binary stream of version
    // 36 still gets "(LineWeight n)".
    if (stream.binary_opcodes && stream.version() > 36) {
        YT_TRY(stream.write_byte(0x17));
        return stream.write_int32(value_);
    }
    return write_keyword_int(stream, "(LineWeight ", value_);
}

YT_Result::Enum YT_Line_Weight::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // The binary form is one raw 32-bit value; the keyword form also skips to the closing
    // parenthesis, so it may resume.
    if (opcode.is_byte(0x17))
        YT_TRY(stream.read_int32(value_));
    else if (opcode.is_keyword("(LineWeight"))
        YT_TRY(read_then_close(opcode, stream, stage_, [&] { return stream.read_ascii_int(value_); }));
    else
        return YT_Result::Unexpected_Opcode;
    materialized = true;
    return YT_Result::Ok;
}

// Fill and visibility: one byte in every stream, by the value.
static YT_Result::Enum write_switch(YT_Stream& stream, bool on, uint8_t on_byte, uint8_t off_byte) {
    // The same single byte serves ASCII and binary streams; there is no operand.
    YT_TRY(stream.begin_record());
    YT_TRY(stream.new_line());
    return stream.write_byte(on ? on_byte : off_byte);
}

YT_Result::Enum YT_Fill::write(YT_Stream& stream) { return write_switch(stream, value_ != 0, 'F', 'f'); }

YT_Result::Enum YT_Fill::read_operands(const YT_Opcode& opcode, YT_Stream&) {
    if (!opcode.is_byte('F') && !opcode.is_byte('f'))
        return YT_Result::Unexpected_Opcode;
    // The opcode alone gives the value: 255 for on, 0 for off. The writer treats any nonzero value
    // as on.
    value_ = opcode.opcode_byte() == 'F' ? 255 : 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Visibility::write(YT_Stream& stream) { return write_switch(stream, value_ != 0, 'V', 'v'); }

YT_Result::Enum YT_Visibility::read_operands(const YT_Opcode& opcode, YT_Stream&) {
    if (!opcode.is_byte('V') && !opcode.is_byte('v'))
        return YT_Result::Unexpected_Opcode;
    value_ = opcode.opcode_byte() == 'V' ? 255 : 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Marker_Size::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    // Binary streams get 's' and a 32-bit value, ASCII streams "S n".
    if (stream.binary_opcodes) {
        YT_TRY(stream.write_byte('s'));
        return stream.write_int32(value_);
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("S "));
    return stream.write_ascii_int(value_);
}

YT_Result::Enum YT_Marker_Size::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.is_byte('s'))
        YT_TRY(stream.read_int32(value_));
    else if (opcode.is_byte('S'))
        YT_TRY(stream.read_ascii_int(value_));
    else
        return YT_Result::Unexpected_Opcode;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Marker_Symbol::write(YT_Stream& stream) {
    // Written in ASCII whatever the stream's binary_opcodes flag.
    YT_TRY(stream.begin_record());
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("G "));
    return stream.write_ascii_int(value_);
}

YT_Result::Enum YT_Marker_Symbol::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_byte('G'))
        return YT_Result::Unexpected_Opcode;
    YT_TRY(stream.read_ascii_int(value_));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Projection::write(YT_Stream& stream) {
    // A value missing from the table is refused before begin_record, so the stream is left
    // untouched.
    const char* word = word_of(kProjections, value_);
    if (word == nullptr)
        return YT_Result::Not_For_This_Object;  // refused before anything is written
    YT_TRY(stream.begin_record());
    YT_TRY(stream.write_text("(Projection "));
    YT_TRY(stream.write_ascii_string(word));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Projection::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(Projection"))
        return YT_Result::Unexpected_Opcode;
    YT_TRY(read_then_close(opcode, stream, stage_, [&] {
        std::string word;
        YT_TRY(stream.read_ascii_string(40, false, word));
        // A word missing from the table fails the read with Bad_Data, and read_then_close then
        // resets the stage.
        return value_of(kProjections, word, value_) ? YT_Result::Ok : YT_Result::Bad_Data;
    }));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Code_Page::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    return write_keyword_int(stream, "(CodePage ", value_);
}

YT_Result::Enum YT_Code_Page::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(CodePage"))
        return YT_Result::Unexpected_Opcode;
    YT_TRY(read_then_close(opcode, stream, stage_, [&] { return stream.read_ascii_int(value_); }));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Lines_Overwrite::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(LinesOverwrite "));
    // A value missing from the table writes the keyword with no word, "(LinesOverwrite )".
    if (const char* word = word_of(kOverwrites, value_))
        YT_TRY(stream.write_ascii_string(word, true));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Lines_Overwrite::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(LinesOverwrite"))
        return YT_Result::Unexpected_Opcode;
    YT_TRY(read_then_close(opcode, stream, stage_, [&] {
        std::string word;
        YT_TRY(stream.read_ascii_string(40, false, word));
        value_of(kOverwrites, word, value_);  // another word leaves the value
        return YT_Result::Ok;
    }));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Plot_Optimized::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    // Any nonzero value is written as 1.
    return write_keyword_int(stream, "(PlotOptimized ", value_ != 0 ? 1 : 0);
}

YT_Result::Enum YT_Plot_Optimized::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(PlotOptimized"))
        return YT_Result::Unexpected_Opcode;
    YT_TRY(read_then_close(opcode, stream, stage_, [&] {
        int32_t v = 0;
        YT_TRY(stream.read_ascii_int(v));
        // Normalised the same way as the writer: any nonzero operand becomes 1.
        value_ = v != 0 ? 1 : 0;
        return YT_Result::Ok;
    }));
    materialized = true;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------

bool YT_Font_Extension::equals(const YT_Object& other) const {
    // Equal only to another font extension whose two strings both match.
    auto* o = dynamic_cast<const YT_Font_Extension*>(&other);
    return o != nullptr && o->first_ == first_ && o->second_ == second_;
}

YT_Result::Enum YT_Font_Extension::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(FontExtension "));
    YT_TRY(stream.write_dual_string(first_, true));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_dual_string(second_, true));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Font_Extension::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(FontExtension"))
        return YT_Result::Unexpected_Opcode;
    // Stages: 0 first name, 1 second name, 2 the closing parenthesis.
    YT_Result::Enum r = YT_Result::Ok;
    // After the first name is read, stage_ 1 lets a resumed call go straight to the second name.
    if (stage_ == 0) {
        r = stream.read_dual_string(first_);
        if (r == YT_Result::Ok)
            stage_ = 1;
    }
    if (r == YT_Result::Ok && stage_ == 1) {
        r = stream.read_dual_string(second_);
        if (r == YT_Result::Ok)
            stage_ = 2;
    }
    if (r == YT_Result::Ok)
        r = opcode.skip(stream);
    // Stage is kept only for More_Data_Needed, so a failure or the end of the record starts the
    // next read afresh.
    if (r != YT_Result::More_Data_Needed)
        stage_ = 0;
    if (r != YT_Result::Ok)
        return r;
    materialized = true;
    return YT_Result::Ok;
}
