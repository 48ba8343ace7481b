/*
 * Declares the line-style attribute and its nine option objects. Each option is a template
 * instance that holds one typed value and its keyword, plus, for joins and caps, a table of words.
 * Each option writes itself as a parenthesised ASCII clause and reads back a truth word, a number
 * or a word looked up in its table. YT_Line_Style holds one member per option and a bit mask of
 * the options present. Options are reached by number through option() and bit_of(), compared with
 * same_value, and combined by merge.
 */
#pragma once

// The line style: nine options that refine how lines are stroked (pattern
// adaptation and scale, joins, caps, miter limits). ASCII only:
//
//   "(LineStyle" [" (AdaptPatterns true)"] [" (LinePatternScale 2.5)"]
//                [" (LineJoin round)"] ... [" (MiterLength 3)"] ")"
//
// A line style writes only the options whose values differ from the
// stream's current line style.

#include <cstdint>
#include <string>
#include <type_traits>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

// Pairs a stored join or cap value with the ASCII word used for it in the stream; a table of these
// serves both writing and reading.
struct YT_Style_Word {
    int32_t value;
    const char* word;
};

// Common base of the nine options, so a line style can compare any two of its options through one
// virtual call.
class YT_Line_Style_Option : public YT_Option {
public:
    // Compares only the stored value; the template override casts OTHER to its own class, so both
    // sides must be the same option.
    virtual bool same_value(const YT_Line_Style_Option& other) const = 0;
};

// One option: its value of type T (bool, a join or cap word, a 16-bit
// number or a real) and its keyword.
template <class Derived, class T>
class YT_Line_Style_Value_Option : public YT_Record<Derived, YT_Line_Style_Option, YT_Class_Code::Pattern_Option,
                                                    YT_Category::Option, YT_Handler_Index::None> {
public:
    // Each option starts at its class's kDefault, so an option never read or set still has a
    // defined value to compare and write.
    T value = Derived::kDefault;

    bool same_value(const YT_Line_Style_Option& other) const override {
        return value == static_cast<const Derived&>(other).value;
    }
    // Virtual so the pattern-scale option can switch its keyword by owner; the keyword text
    // already holds the opening parenthesis and trailing space.
    virtual const char* keyword() const { return Derived::kKeyword; }

    // Writes the keyword, the value and a closing parenthesis. For example, a Line_Join holding 2
    // writes "(LineJoin round)" after a new line. Pending output is flushed first so the clause
    // cannot land inside a deferred drawable.
    YT_Result::Enum write_option(YT_Stream& stream) override {
        YT_TRY(stream.flush_pending());
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double>)
            YT_TRY(stream.sync_block_ref());
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text(keyword()));
        if constexpr (std::is_same_v<T, bool>) {
            YT_TRY(stream.write_text(value ? "true" : "false"));
        } else if constexpr (std::is_same_v<T, double>) {
            YT_TRY(stream.write_ascii_double(value));
        } else if constexpr (std::is_same_v<T, uint16_t>) {
            YT_TRY(stream.write_ascii_ushort(value));
        } else {
            // Looks the value up in the class's word table; a value outside the table leaves word
            // null, and nothing after the keyword is written.
            const char* word = nullptr;
            for (const YT_Style_Word& w : Derived::kWords)
                if (w.value == value)
                    word = w.word;
            if (word == nullptr)
                return YT_Result::Not_For_This_Object;  // not a join or cap
            YT_TRY(stream.write_text(word));
        }
        return stream.write_text(")");
    }

    // Reads the value in stage 0 and the rest of the clause in stage 1, so a later call after an
    // early return does not read the value twice.
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override {
        if (stage_ == 0) {
            if constexpr (std::is_same_v<T, double>) {
                YT_TRY(yt_settle(stream.read_ascii_double(value), stage_));
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                YT_TRY(yt_settle(stream.read_ascii_uint16(value), stage_));
            } else {
                std::string word;
                // Reads a word of at most 80 characters, for both truth values and join or cap
                // words.
                YT_TRY(yt_settle(stream.read_ascii_string(80, false, word), stage_));
                if constexpr (std::is_same_v<T, bool>) {
                    // Accepts three spellings for each truth value. An unknown word on an option
                    // already materialized keeps its previous value instead of failing.
                    if (word == "true" || word == "TRUE" || word == "1")
                        value = true;
                    else if (word == "false" || word == "FALSE" || word == "0")
                        value = false;
                    else if (!this->materialized)
                        return YT_Result::Bad_Data;  // never set, and not a truth value
                } else {
                    // Matching is exact and case-sensitive against the class's table; for example
                    // "round" gives 2 for both joins and caps, while "Round" fails with Bad_Data.
                    bool found = false;
                    for (const YT_Style_Word& w : Derived::kWords)
                        if (word == w.word) {
                            value = w.value;
                            found = true;
                        }
                    if (!found)
                        return YT_Result::Bad_Data;
                }
            }
            // Marks the value as taken before skipping to the clause's end, so resuming after the
            // skip does not reread it.
            stage_ = 1;
        }
        // Only an option introduced by a parenthesised token has a closing part to skip; otherwise
        // the value alone completes it.
        if (option.token_text()[0] == '(')
            YT_TRY(yt_settle(option.skip(stream), stage_));
        // Resets the stage so the same object can read another clause later.
        stage_ = 0;
        this->materialized = true;
        return YT_Result::Ok;
    }

private:
    int stage_ = 0;
};

struct YT_Join_Words {
    // Join words in value order, 0 to 3; write_option and read_option both look values up here.
    static constexpr YT_Style_Word kWords[4] = {{0, "miter"}, {1, "bevel"}, {2, "round"}, {3, "diamond"}};
};
struct YT_Cap_Words {
    // Cap words in value order, 0 to 3; "round" and "diamond" share values 2 and 3 with the join
    // table.
    static constexpr YT_Style_Word kWords[4] = {{0, "butt"}, {1, "square"}, {2, "round"}, {3, "diamond"}};
};
// Empty base for options without words; their read and write paths never refer to kWords.
struct YT_No_Words {};

// Generates one option class from its name, value type, word table, keyword and default. The words
// struct is a second base so that Derived::kWords resolves inside the template.
#define YT_DECLARE_STYLE_OPTION(name, type, words, keyword_text, initial)                                    \
    class YT_Line_Style_Option_##name : public YT_Line_Style_Value_Option<YT_Line_Style_Option_##name, type>, \
                                        public words {                                                       \
    public:                                                                                                  \
        static constexpr const char* kKeyword = keyword_text;                                                \
        static constexpr type kDefault = initial;                                                            \
    };
// Eight options come from the macro. Miter_Angle starts at 10; the rest start at 0 or false.
YT_DECLARE_STYLE_OPTION(Adapt_Patterns, bool, YT_No_Words, "(AdaptPatterns ", false)
YT_DECLARE_STYLE_OPTION(Dash_End_Cap, int32_t, YT_Cap_Words, "(DashEndCap ", 0)
YT_DECLARE_STYLE_OPTION(Dash_Start_Cap, int32_t, YT_Cap_Words, "(DashStartCap ", 0)
YT_DECLARE_STYLE_OPTION(Line_End_Cap, int32_t, YT_Cap_Words, "(LineEndCap ", 0)
YT_DECLARE_STYLE_OPTION(Line_Join, int32_t, YT_Join_Words, "(LineJoin ", 0)
YT_DECLARE_STYLE_OPTION(Line_Start_Cap, int32_t, YT_Cap_Words, "(LineStartCap ", 0)
YT_DECLARE_STYLE_OPTION(Miter_Angle, uint16_t, YT_No_Words, "(MiterAngle ", 10)
YT_DECLARE_STYLE_OPTION(Miter_Length, uint16_t, YT_No_Words, "(MiterLength ", 0)
#undef YT_DECLARE_STYLE_OPTION

// The pattern scale; the fill pattern uses it too, as "(FillPatternScale ".
class YT_Line_Style_Option_Pattern_Scale
    : public YT_Line_Style_Value_Option<YT_Line_Style_Option_Pattern_Scale, double> {
public:
    // The line style's own keyword, used unless owner_class_code names the fill pattern.
    static constexpr const char* kKeyword = "(LinePatternScale ";
    static constexpr double kDefault = 0.0;
    // Set by the owner. Only the Fill_Pattern class code changes the keyword that keyword()
    // returns.
    int owner_class_code = YT_Class_Code::Line_Style;
    const char* keyword() const override {
        return owner_class_code == YT_Class_Code::Fill_Pattern ? "(FillPatternScale " : kKeyword;
    }
};

class YT_Line_Style : public YT_Record<YT_Line_Style, YT_Attribute, YT_Class_Code::Line_Style,
                                       YT_Category::Attribute, YT_Handler_Index::Line_Style> {
public:
    // One bit per option in option_mask. The bits follow member order, not the option numbering
    // used by option().
    enum Option_Bit : uint16_t {
        Adapt_Patterns_Bit = 0x1, Dash_End_Cap_Bit = 0x2, Dash_Start_Cap_Bit = 0x4, Line_End_Cap_Bit = 0x8,
        Line_Join_Bit = 0x10, Line_Start_Cap_Bit = 0x20, Miter_Angle_Bit = 0x40, Miter_Length_Bit = 0x80,
        Pattern_Scale_Bit = 0x100
    };
    // Number of options, and of entries in the keyword table given to option_code_.
    static constexpr int kOptionCount = 9;

    YT_Line_Style_Option_Adapt_Patterns adapt_patterns;
    YT_Line_Style_Option_Dash_End_Cap dash_end_cap;
    YT_Line_Style_Option_Dash_Start_Cap dash_start_cap;
    YT_Line_Style_Option_Line_End_Cap line_end_cap;
    YT_Line_Style_Option_Line_Join line_join;
    YT_Line_Style_Option_Line_Start_Cap line_start_cap;
    YT_Line_Style_Option_Miter_Angle miter_angle;
    YT_Line_Style_Option_Miter_Length miter_length;
    YT_Line_Style_Option_Pattern_Scale pattern_scale;
    // Bits of the options this style actually carries; merge copies only OTHER's options whose
    // bits are set here.
    uint16_t option_mask = 0;

    YT_Line_Style() = default;
    YT_Line_Style(const YT_Line_Style& other);
    YT_Line_Style& operator=(const YT_Line_Style& other);

    // By option number (1..9: adapt patterns, pattern scale, join, dash start
    // cap, dash end cap, line start cap, line end cap, miter angle, miter length).
    YT_Line_Style_Option& option(int number);
    // Numbers 1 to 9 map to members in the order listed above, so number 2 is pattern_scale even
    // though it is the ninth member.
    const YT_Line_Style_Option& option(int number) const;
    static uint16_t bit_of(int number);

    bool equals(const YT_Object& other) const override;
    // Adds OTHER's options (those in its mask) to this line style.
    void merge(const YT_Line_Style& other);
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    // Recognises the nine option keywords while reading a line-style record.
    YT_Optioncode option_code_{yt_line_style_option_keywords(), kOptionCount};
    // Reading progress of read_operands; stays set between calls until the record is complete.
    int stage_ = 0;
    // The option currently being read; starts at -1.
    int option_number_ = -1;

    static const char* const* yt_line_style_option_keywords();
};

// Default line-style handler: merges the options read into the current line style.
YT_Result::Enum yt_handle_line_style(YT_Object& object, YT_Stream& stream);
