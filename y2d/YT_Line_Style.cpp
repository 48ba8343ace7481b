/*
 * Keeps a line style as nine optional settings, each with a keyword and a bit in option_mask,
 * numbered 1 to 9 in the order of the tables below. Writing compares each set option with the
 * style in the stream's current attribute state, puts out only the options that differ, and
 * updates that state as it goes. Joins, caps and miters (options 3 to 9) go out only when the
 * desired line weight is above zero. Reading fills options through yt_read_ascii_options and sets
 * their bits, and the handler merges a read style into the current one.
 */
#include "y2d/YT_Line_Style.h"

#include "y2d/YT_Option_List.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"

namespace {

const char* const kKeywords[YT_Line_Style::kOptionCount] = {
    "(AdaptPatterns", "(LinePatternScale", "(LineJoin", "(DashStartCap", "(DashEndCap",
    "(LineStartCap",  "(LineEndCap",       "(MiterAngle", "(MiterLength",
};

// Mask bits by option number.
const uint16_t kBits[YT_Line_Style::kOptionCount] = {
    YT_Line_Style::Adapt_Patterns_Bit, YT_Line_Style::Pattern_Scale_Bit,  YT_Line_Style::Line_Join_Bit,
    YT_Line_Style::Dash_Start_Cap_Bit, YT_Line_Style::Dash_End_Cap_Bit,   YT_Line_Style::Line_Start_Cap_Bit,
    YT_Line_Style::Line_End_Cap_Bit,   YT_Line_Style::Miter_Angle_Bit,    YT_Line_Style::Miter_Length_Bit,
};

// Joins, caps and miters only matter for lines wider than the thinnest.
bool desired_line_weight_wide(YT_Stream& stream) {
    return stream.desired_state.get<YT_Line_Weight>().value() > 0;
}

}  // namespace

const char* const* YT_Line_Style::yt_line_style_option_keywords() { return kKeywords; }

// Option numbers are 1-based: bit_of(1) is Adapt_Patterns_Bit and bit_of(9) is Miter_Length_Bit.
uint16_t YT_Line_Style::bit_of(int number) { return kBits[number - 1]; }

YT_Line_Style::YT_Line_Style(const YT_Line_Style& other) : YT_Record(other) { *this = other; }

YT_Line_Style& YT_Line_Style::operator=(const YT_Line_Style& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    for (int n = 1; n <= kOptionCount; ++n)
        option(n).assign(other.option(n));
    option_mask = other.option_mask;
    // A copy never inherits a partly read record, so its reading position starts fresh.
    stage_ = 0;
    option_number_ = -1;
    return *this;
}

YT_Line_Style_Option& YT_Line_Style::option(int number) {
    // Reuses the const lookup, so both overloads follow the same 1-based order.
    return const_cast<YT_Line_Style_Option&>(static_cast<const YT_Line_Style&>(*this).option(number));
}

const YT_Line_Style_Option& YT_Line_Style::option(int number) const {
    const YT_Line_Style_Option* all[kOptionCount] = {&adapt_patterns, &pattern_scale,  &line_join,
                                                     &dash_start_cap, &dash_end_cap,   &line_start_cap,
                                                     &line_end_cap,   &miter_angle,    &miter_length};
    return *all[number - 1];
}

bool YT_Line_Style::equals(const YT_Object& other) const {
    if (other.class_code() != YT_Class_Code::Line_Style)
        return false;
    const auto& style = static_cast<const YT_Line_Style&>(other);
    if (style.option_mask != option_mask)
        return false;
    // All nine values are compared, including options whose bit is clear.
    for (int n = 1; n <= kOptionCount; ++n)
        if (!option(n).same_value(style.option(n)))
            return false;
    return true;
}

void YT_Line_Style::merge(const YT_Line_Style& other) {
    for (int n = 1; n <= kOptionCount; ++n)
        if (other.option_mask & kBits[n - 1])
            option(n).assign(other.option(n));
    option_mask = static_cast<uint16_t>(option_mask | other.option_mask);
}

YT_Result::Enum YT_Line_Style::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    // The current state's Line_Style bit is marked whether or not anything is written.
    current.dirty |= YT_Attribute_State::Line_Style_Bit;
    if (equals(current.get<YT_Line_Style>()))
        return YT_Result::Ok;
    return write(stream);
}

YT_Result::Enum YT_Line_Style::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_Attribute_State& state = stream.current_state();
    state.dirty |= YT_Attribute_State::Line_Style_Bit;
    YT_Line_Style& current = state.get<YT_Line_Style>();
    bool to_write[kOptionCount] = {};
    bool any = false;
    for (int n = 1; n <= kOptionCount; ++n) {
        uint16_t bit = kBits[n - 1];
        if ((option_mask & bit) == 0)
            continue;
        // Options 3 to 9 depend on the desired line weight, so its bit is marked dirty. At weight
        // 0 these options are skipped and not added to the current mask.
        if (n > 2) {
            stream.desired_state.dirty |= YT_Attribute_State::Line_Weight_Bit;
            if (!desired_line_weight_wide(stream))
                continue;
        }
        // The current mask gains the bit even when the value already matches and nothing is
        // written.
        current.option_mask = static_cast<uint16_t>(current.option_mask | bit);
        to_write[n - 1] = !option(n).same_value(current.option(n));
        any = any || to_write[n - 1];
    }
    // When every set option already matches, no record is written.
    if (!any)
        return YT_Result::Ok;
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(LineStyle"));
    for (int n = 1; n <= kOptionCount; ++n) {
        if (!to_write[n - 1])
            continue;
        YT_TRY(stream.write_text(" "));
        YT_TRY(option(n).write_option(stream));
        // Each written option is copied into the current state, so the next write compares against
        // it.
        current.option(n).assign(option(n));
    }
    return stream.write_text(")");
}

// Stages: 0 start, 1 option keyword, 2 an option's operands, 3 the end.
YT_Result::Enum YT_Line_Style::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        // A fresh record starts with no options set; each option read adds its bit through the
        // callback.
        option_mask = 0;
        stage_ = 1;
    }
    YT_TRY(yt_read_ascii_options(opcode, stream, option_code_, stage_, option_number_, [&](int number) {
        YT_TRY(option(number).read_option(option_code_, stream));
        option_mask = static_cast<uint16_t>(option_mask | kBits[number - 1]);
        return YT_Result::Ok;
    }));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum yt_handle_line_style(YT_Object& object, YT_Stream& stream) {
    auto* style = dynamic_cast<YT_Line_Style*>(&object);
    if (style == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Line_Style_Bit;
    // The style is merged, not replaced, so options absent from the read record keep their current
    // values.
    current.get<YT_Line_Style>().merge(*style);
    return YT_Result::Ok;
}
