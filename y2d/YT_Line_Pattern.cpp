/*
 * Handles the two attributes that shape a line's dashes. A line pattern is one of 32 numbered
 * predefined patterns: it is written as 0xCC and a count in binary streams, or by name in ASCII,
 * and either spelling from the name table reads back. A dash pattern is a user-defined number with
 * an even count of dash and gap lengths, written in ASCII only. The stream's dash_patterns list
 * keeps a copy of the first definition of each number, so later writes can refer to it by number.
 * Both writers first bring the desired line style into the stream, and the line-pattern handler
 * empties the current dash pattern before storing.
 */
#include "y2d/YT_Line_Pattern.h"

#include "y2d/YT_Binary_Record.h"

namespace {

struct Pattern_Name {
    const char* name;
    const char* alternative;
};

// By number: the name a writer uses and a second spelling readers accept.
const Pattern_Name kPatternNames[YT_Line_Pattern::Count] = {
    {"", ""},
    {"Solid", "----"},
    {"Dashed", "- -"},
    {"Dotted", "...."},
    {"Dash_Dot", "-.-."},
    {"Short_Dash", "- - "},
    {"Medium_Dash", "Medium_Dash"},
    {"Long_Dash", "Long_Dash"},
    {"Short_Dash_X2", "..."},
    {"Medium_Dash_X2", "Medium_Dash_X2"},
    {"Long_Dash_X2", "-- --"},
    {"Medium_Long_Dash", "Medium_Long_Dash"},
    {"Medium_Dash_Short_Dash_Short_Dash", "-..."},
    {"Long_Dash_Short_Dash", "Long_Dash_Short_Dash"},
    {"Long_Dash_Dot_Dot", "-..-.."},
    {"Long_Dash_Dot", "-.."},
    {"Medium_Dash_Dot_Short_Dash_Dot", "center"},
    {"Sparse_Dot", "phantom"},
    {"ISO_Dash", "__ __"},
    {"ISO_Dash_Space", "__    __"},
    {"ISO_Long_Dash_Dot", "____ . ____"},
    {"ISO_Long_Dash_Double_Dot", "____ .. ____"},
    {"ISO_Long_Dash_Triple_Dot", "____ ... ____"},
    {"ISO_Dot", ". . . . . . ."},
    {"ISO_Long_Dash_Short_Dash", "____ __ ____"},
    {"ISO_Long_Dash_Double_Short_Dash", "____ __ __ ____"},
    {"ISO_Dash_Dot", "__ . __"},
    {"ISO_Double_Dash_Dot", "__ __ . __ __"},
    {"ISO_Dash_Double_Dot", "__ . . __ . ."},
    {"ISO_Double_Dash_Double_Dot", "__ __ . . __ __"},
    {"ISO_Dash_Triple_Dot", "__ . . . __ . . ."},
    {"ISO_Double_Dash_Triple_Dot", "__ __ . . . __ __"},
};

// Syncs the desired state's line style into the stream under the Line_Style bit, ahead of the
// pattern record.
YT_Result::Enum sync_line_style(YT_Stream& stream) {
    return stream.desired_state.sync(stream, YT_Attribute_State::Line_Style_Bit);
}

}  // namespace

// --- line pattern ----------------------------------------------------------

const char* YT_Line_Pattern::name_of(int32_t number) {
    // Valid numbers run from 0 to Count - 1 (31); anything else gives null.
    return (number >= 0 && number < Count) ? kPatternNames[number].name : nullptr;
}

int32_t YT_Line_Pattern::name_to_number(const std::string& name) {
    // Either spelling matches, so "- -" and "Dashed" both give 2. An unknown name falls back to
    // Solid (1) rather than failing.
    for (int32_t i = 0; i < Count; ++i)
        if (name == kPatternNames[i].name || name == kPatternNames[i].alternative)
            return i;
    return Solid;
}

bool YT_Line_Pattern::equals(const YT_Object& other) const {
    return other.class_code() == YT_Class_Code::Line_Pattern &&
           static_cast<const YT_Line_Pattern&>(other).pattern == pattern;
}

YT_Result::Enum YT_Line_Pattern::write(YT_Stream& stream) {
    const char* name = name_of(pattern);
    if (name == nullptr)
        return YT_Result::Improper_Use;  // not one of the 32 patterns
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    // Patterns 0 and 1 (Solid) skip the line style sync; every other pattern syncs it first.
    if (pattern >= 2)
        YT_TRY(sync_line_style(stream));
    if (stream.binary_opcodes) {
        YT_TRY(stream.write_byte(0xCC));
        return stream.write_count(pattern);
    }
    YT_TRY(stream.write_text("(LinePattern "));
    YT_TRY(stream.write_ascii_string(name));
    return stream.write_text(")");
}

YT_Result::Enum YT_Line_Pattern::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() == YT_Opcode::Single_Byte && opcode.opcode_byte() == 0xCC) {
        int number = 0;
        YT_TRY(stream.read_count(number));
        // Numbers from 32 up name no table entry and give Bad_Data.
        if (number >= Count)
            return YT_Result::Bad_Data;  // no such pattern
        pattern = number;
        materialized = true;
        return YT_Result::Ok;
    }
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        std::string word;
        // The name is read as an ASCII word of at most 65536 bytes and mapped through
        // name_to_number, so an unknown name reads as Solid.
        YT_STAGE(stream.read_ascii_string(65536, false, word));
        pattern = name_to_number(word);
        // stage_ 1 records that the name is already consumed, so a resumed call only skips the
        // rest of the record.
        stage_ = 1;
    }
    YT_STAGE(opcode.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum yt_handle_line_pattern(YT_Object& object, YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    YT_Dash_Pattern& dash = current.get<YT_Dash_Pattern>();
    // Number -1 with no values clears any dash pattern, so the line pattern being stored takes
    // effect; the Dash_Pattern bit marks the change.
    dash.number = -1;
    dash.values.clear();
    current.dirty |= YT_Attribute_State::Dash_Pattern_Bit;
    return current.store(object);
}

// --- dash pattern ----------------------------------------------------------

YT_Dash_Pattern::YT_Dash_Pattern(int32_t pattern_number, int count, const int16_t* segment_values) {
    set(pattern_number, count, segment_values);
}

void YT_Dash_Pattern::set(int32_t pattern_number, int count, const int16_t* segment_values) {
    // COUNT must be even, between 0 and kMaxValues, and come with a buffer when positive. A zero
    // count leaves values empty.
    if (count < 0 || count % 2 != 0 || count > kMaxValues || (count > 0 && segment_values == nullptr))
        throw YT_Result::Improper_Use;
    try {
        values.assign(segment_values, segment_values + count);
    } catch (const std::bad_alloc&) {
        // An allocation failure surfaces as the library's own No_Memory result.
        throw YT_Result::No_Memory;
    }
    // number is replaced only after the values have been copied.
    number = pattern_number;
}

bool YT_Dash_Pattern::equals(const YT_Object& other) const {
    if (other.class_code() != YT_Class_Code::Dash_Pattern)
        return false;
    const auto& dash = static_cast<const YT_Dash_Pattern&>(other);
    return dash.number == number && dash.values == values;
}

YT_Result::Enum YT_Dash_Pattern::write_segments(YT_Stream& stream) const {
    YT_TRY(stream.write_text(" "));
    for (size_t i = 0; i < values.size(); ++i) {
        // Values go six to a line, each line starting with a tab, with commas between values and
        // none after the last. Eight values give a line of six, then a line of two.
        if (i % 6 == 0) {
            YT_TRY(stream.new_line());
            YT_TRY(stream.write_text("\t"));
        }
        YT_TRY(stream.write_ascii_short(values[i]));
        if (i + 1 < values.size())
            YT_TRY(stream.write_text(","));
    }
    return YT_Result::Ok;
}

// The stream keeps the first definition of each number; an equal pattern
// is written by number alone.
YT_Result::Enum YT_Dash_Pattern::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(sync_line_style(stream));
    YT_Dash_Pattern* listed = nullptr;
    // The search stops at the first entry with this number. Only unlisted numbers are ever added,
    // so each number appears in the list at most once.
    for (YT_Item* item = stream.dash_patterns.head; item != nullptr && listed == nullptr; item = item->next) {
        auto* dash = static_cast<YT_Dash_Pattern*>(item);
        if (dash->number == number)
            listed = dash;
    }
    if (listed == nullptr && values.empty())
        return YT_Result::Improper_Use;  // a number must be defined with its values first
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(DashPattern "));
    YT_TRY(stream.write_ascii_int(number));
    // On a first definition, the values are written and a copy goes to the front of the list,
    // which owns it and frees it through release.
    if (listed == nullptr) {
        YT_TRY(write_segments(stream));
        auto* copy = new (std::nothrow) YT_Dash_Pattern(*this);
        if (copy == nullptr)
            return YT_Result::No_Memory;
        stream.dash_patterns.add_front(copy);
    } else if (!listed->equals(*this)) {
        YT_TRY(write_segments(stream));
    }
    return stream.write_text(")");
}

// Stages: 0 number, 1 the byte after it, 2 a value, 3 its separator, 4 the end.
YT_Result::Enum YT_Dash_Pattern::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    for (;;) {
        switch (stage_) {
        case 0:
            // Reading the number starts a new pattern and discards any earlier values.
            YT_STAGE(stream.read_ascii_int(number));
            values.clear();
            stage_ = 1;
            break;
        case 1: {
            YT_STAGE(stream.skip_white_space());
            uint8_t next = 0;
            YT_STAGE(stream.read_byte(next));
            stream.unread(next);
            // A ')' right after the number is a reference by number alone, which leaves values
            // empty.
            stage_ = next == ')' ? 4 : 2;
            break;
        }
        case 2: {
            int32_t value = 0;
            YT_STAGE(stream.read_ascii_int(value));
            if (value < INT16_MIN || value > INT16_MAX || values.size() >= static_cast<size_t>(kMaxValues)) {
                stage_ = 0;
                return YT_Result::Bad_Data;  // out of 16 bits, or a count that would wrap
            }
            values.push_back(static_cast<int16_t>(value));
            stage_ = 3;
            break;
        }
        case 3: {
            uint8_t separator = 0;
            // Any byte other than a comma ends the list and is put back for the closing skip.
            YT_STAGE(stream.read_byte(separator));
            if (separator != ',') {
                stream.unread(separator);
                if (values.size() % 2 != 0) {
                    stage_ = 0;
                    return YT_Result::Bad_Data;  // dashes and gaps come in pairs
                }
                stage_ = 4;
            } else {
                stage_ = 2;
            }
            break;
        }
        default:
            // The default stage (4) consumes the rest of the record and completes the read.
            YT_STAGE(opcode.skip(stream));
            stage_ = 0;
            materialized = true;
            return YT_Result::Ok;
        }
    }
}
