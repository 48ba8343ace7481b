/*
 * Reads and writes the fill pattern attribute: a pattern number mapped to and from a table of
 * names, plus an optional scale whose presence is flagged by kScaleBit in option_mask. write emits
 * the ASCII form "(FillPattern" name [scale] ")" and then makes the stream's current state a copy
 * of this pattern. The scale goes out only when the state lacks it or holds a different value.
 * write_if_changed skips writing when the current state already equals this pattern. read_operands
 * is a state machine whose position is kept in stage_ between calls.
 */
#include "y2d/YT_Fill_Pattern.h"

#include <cstring>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Stream.h"

namespace {

// The index is the pattern number, and both name_of and name_to_number bound their scans at 10, so
// that limit must follow this table's size.
const char* const kNames[] = {"",        "Solid",      "Checkerboard", "Crosshatch",  "Diamonds",     "Horizontal Bars",
                              "Slant Left", "Slant Right", "Square Dots", "Vertical Bars", "User Defined"};
// This is the sole option keyword; read_operands accepts option id 1 as this keyword and refuses
// any other id.
const char* const kOptionKeywords[] = {"(FillPatternScale"};

}  // namespace

YT_Fill_Pattern::YT_Fill_Pattern() : option_code_(kOptionKeywords, 1) {
    scale_.owner_class_code = YT_Class_Code::Fill_Pattern;
}

YT_Fill_Pattern::YT_Fill_Pattern(int32_t number) : YT_Fill_Pattern() { pattern = number; }

// Delegating first sets up option_code_ and the scale's owner class code, which operator= leaves
// untouched.
YT_Fill_Pattern::YT_Fill_Pattern(const YT_Fill_Pattern& other) : YT_Fill_Pattern() { *this = other; }

// Only the value fields are copied; option_code_ and stage_ stay as they are, so copying never
// carries over a read in progress.
YT_Fill_Pattern& YT_Fill_Pattern::operator=(const YT_Fill_Pattern& other) {
    materialized = other.materialized;
    pattern = other.pattern;
    option_mask = other.option_mask;
    scale_.value = other.scale_.value;
    return *this;
}

// Out-of-range numbers such as -1 or 11 give "" instead of indexing past kNames.
const char* YT_Fill_Pattern::name_of(int32_t number) {
    return number >= 0 && number <= 10 ? kNames[number] : "";
}

// An unknown name reads as 1, so "Stripes" becomes Solid rather than an error.
int32_t YT_Fill_Pattern::name_to_number(const std::string& name) {
    for (int32_t i = 0; i <= 10; ++i)
        if (name == kNames[i])
            return i;
    return 1;
}

// The comparison covers mask, scale value and pattern, but not materialized; the scale values are
// compared even when kScaleBit is clear.
bool YT_Fill_Pattern::equals(const YT_Object& other) const {
    const auto* same = dynamic_cast<const YT_Fill_Pattern*>(&other);
    return same != nullptr && other.class_code() == YT_Class_Code::Fill_Pattern &&
           same->option_mask == option_mask && same->scale_.value == scale_.value && same->pattern == pattern;
}

YT_Result::Enum YT_Fill_Pattern::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    // The dirty bit is set even when nothing is written.
    current.dirty |= YT_Attribute_State::Fill_Pattern_Bit;
    if (equals(current.get<YT_Fill_Pattern>()))
        return YT_Result::Ok;
    return write(stream);
}

YT_Result::Enum YT_Fill_Pattern::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Fill_Pattern_Bit;
    YT_Fill_Pattern& now = current.get<YT_Fill_Pattern>();
    bool write_scale = false;
    // For example, if the state holds scale 2.5 and this pattern also has 2.5, the scale is not
    // repeated; if this pattern has 3.0, or the state has no scale, it is written.
    if (option_mask & kScaleBit) {
        write_scale = !(now.option_mask & kScaleBit) || now.scale_.value != scale_.value;
        now.option_mask |= kScaleBit;
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(FillPattern "));
    YT_TRY(stream.write_ascii_string(name_of(pattern)));
    if (write_scale) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(scale_.write_option(stream));
    }
    // The state becomes this pattern by value, and the next write_if_changed compares against it.
    now = *this;
    return stream.write_byte(')');
}

// Stages: 0 the name, 1 what follows it, 2 an option keyword, 3 its value, 4 the end.
YT_Result::Enum YT_Fill_Pattern::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Only the ASCII form is handled; any other opcode type is refused.
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    for (;;) {
        switch (stage_) {
        case 0: {
            std::string word;
            YT_STAGE(stream.read_ascii_string(65536, false, word));
            pattern = name_to_number(word);
            // The mask is cleared per record, so the scale counts as present only if the record
            // carries it.
            option_mask = 0;
            stage_ = 1;
            break;
        }
        case 1: {
            YT_STAGE(stream.skip_white_space());
            uint8_t b = 0;
            YT_STAGE(stream.read_byte(b));
            // The byte is only peeked; it is pushed back so that stage 2 or 4 reads it again.
            stream.unread(b);
            stage_ = b == ')' ? 4 : 2;
            break;
        }
        case 2:
            YT_STAGE(option_code_.read_token(stream, true));
            if (option_code_.token_type() == YT_Opcode::Close_Paren) {
                // The ')' that ends the whole record is returned as a token here.
                stage_ = 4;  // the ')' stays for the end
            } else if (option_code_.option_id() == 1) {
                stage_ = 3;
            } else {
                stage_ = 0;
                // stage_ is reset first so the next record starts from its name.
                return YT_Result::Not_For_This_Object;  // no other option belongs here
            }
            break;
        case 3:
            YT_STAGE(scale_.read_option(option_code_, stream));
            option_mask |= kScaleBit;
            stage_ = 2;
            break;
        case 4:
            // This consumes the rest of the record, including its closing parenthesis.
            YT_STAGE(opcode.skip(stream));
            stage_ = 0;
            materialized = true;
            return YT_Result::Ok;
        default:
            stage_ = 0;
            return YT_Result::Not_For_This_Object;
        }
    }
}
