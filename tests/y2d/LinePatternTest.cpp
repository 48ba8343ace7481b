// Line patterns, dash patterns and line styles.

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Line_Style.h"
#include "y2d/YT_Simple_Attributes.h"

using namespace y2dtest;

namespace {

// Eight values, that is four dash-gap pairs; the ASCII writer puts six of them on one line and the
// last two on the next, and the expected strings below depend on that.
const int16_t kEight[8] = {10, 5, 20, 5, 1, 2, 300, -4};

// Builds a line style whose only option bit is the pattern scale, so a write of it can emit at
// most the scale option.
YT_Line_Style style_with_scale(double scale) {
    YT_Line_Style style;
    style.pattern_scale.value = scale;
    style.option_mask = YT_Line_Style::Pattern_Scale_Bit;
    return style;
}

}  // namespace

TEST(Y2DLinePattern, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        std::string expected;
    };
    // Each row writes through a fresh record stream in binary or ASCII mode, and the body is
    // compared as hex so that a mismatch in unprintable bytes shows up plainly.
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Line_Pattern(3).write(s); }, true, "\xCC\x03"},
        {[](YT_Stream& s) { return YT_Line_Pattern(16).write(s); }, false,
         "\r\n(LinePattern Medium_Dash_Dot_Short_Dash_Dot)"},
        {[](YT_Stream& s) {  // pattern 1 leaves the line style alone
             // The style is only staged in the desired state; the dirty bit on the next line is
             // what asks a later write to bring it into the output.
             s.desired_state.get<YT_Line_Style>() = style_with_scale(2.5);
             s.desired_state.dirty |= YT_Attribute_State::Line_Style_Bit;
             return YT_Line_Pattern(1).write(s);
         },
         true, "\xCC\x01"},
        {[](YT_Stream& s) {  // pattern 2 writes the changed line style first
             s.desired_state.get<YT_Line_Style>() = style_with_scale(2.5);
             s.desired_state.dirty |= YT_Attribute_State::Line_Style_Bit;
             return YT_Line_Pattern(2).write(s);
         },
         true, "(LineStyle (LinePatternScale 2.5))\xCC\x02"},
        {[](YT_Stream& s) { return YT_Dash_Pattern(100, 8, kEight).write(s); }, false,
         "\r\n(DashPattern 100 \r\n\t10,5,20,5,1,2,\r\n\t300,-4)"},
        {[](YT_Stream& s) {
             // The first write defines pattern 100 with its values, and YT_TRY returns early on
             // failure, so the second write runs only after a good first one.
             YT_TRY(YT_Dash_Pattern(100, 8, kEight).write(s));
             return YT_Dash_Pattern(100, 8, kEight).write(s);  // defined once: the number alone
         },
         true, "(DashPattern 100 \t10,5,20,5,1,2,\t300,-4)(DashPattern 100)"},
    };
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(hex(bytes_of(c.expected)), hex(bytes_of(w.body))) << w.body;
    }
    const int16_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    // Seven values cannot form dash-gap pairs, so the constructor throws the result code instead
    // of building a pattern.
    EXPECT_THROW(YT_Dash_Pattern(5, 7, seven), YT_Result::Enum);
    // A count of 0 with no values is accepted by the constructor, but writing it reports
    // Improper_Use.
    EXPECT_EQ(YT_Result::Improper_Use, write_records([](YT_Stream& s) { return YT_Dash_Pattern(9, 0, nullptr).write(s); }).result);
}

TEST(Y2DLinePattern, LineStyleWritesOnlyWhatChanged) {
    Written w = write_records([](YT_Stream& s) {
        YT_Line_Style join;
        join.line_join.value = 2;
        join.option_mask = YT_Line_Style::Line_Join_Bit;
        YT_TRY(join.write(s));  // thin lines: joins do not matter
        YT_TRY(style_with_scale(0.0).write(s));  // equal to the current value
        // Setting weight 5 in the desired state is what lets the join through on the next write.
        s.desired_state.get<YT_Line_Weight>() = YT_Line_Weight(5);
        YT_Line_Style both = join;
        both.adapt_patterns.value = true;
        both.option_mask |= YT_Line_Style::Adapt_Patterns_Bit;
        // Writes both options; the output lists AdaptPatterns before LineJoin although the join
        // bit was set first, so the order comes from the writer and not from the mask.
        YT_TRY(both.write(s));
        // The current state already holds this style after the previous write, so this call adds
        // nothing and only one LineStyle record appears below.
        return both.write_if_changed(s);
    }, false);
    EXPECT_EQ(YT_Result::Ok, w.result);
    // The join value 2 comes out as the word round.
    EXPECT_EQ("\r\n(LineStyle \r\n(AdaptPatterns true) \r\n(LineJoin round))", w.body);
}

TEST(Y2DLinePattern, ReadBack) {
    // In order: a binary pattern, three names resolved to numbers, a dash pattern definition and
    // its bare reference, a style that carries an unknown option, and a pattern that clears the
    // dash pattern.
    Reader r(y2d_header() + "\xCC\x0E(LinePattern center)(LinePattern 'no such')(LinePattern '- -')"
                            "(DashPattern 7 \r\n\t1,2,\r\n\t3,4)(DashPattern 7)"
                            "(LineStyle (MiterAngle 12) (Unknown (x)) (LineEndCap square) (AdaptPatterns 1))"
                            "(LinePattern Dotted)(EndOfRVX)");
    EXPECT_EQ(14, r.next_as<YT_Line_Pattern>()->pattern);
    // The name center reads as 16, the unknown quoted name falls back to 1, and the quoted '- -'
    // reads as 2.
    EXPECT_EQ(16, r.next_as<YT_Line_Pattern>()->pattern);
    EXPECT_EQ(1, r.next_as<YT_Line_Pattern>()->pattern);
    EXPECT_EQ(2, r.next_as<YT_Line_Pattern>()->pattern);
    YT_Dash_Pattern* dash = r.next_as<YT_Dash_Pattern>();
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), dash->values);
    // Reading the definition also stores number 7 in the current state.
    EXPECT_EQ(7, r.stream.current_state().get<YT_Dash_Pattern>().number);
    // The bare (DashPattern 7) carries no values of its own.
    EXPECT_TRUE(r.next_as<YT_Dash_Pattern>()->values.empty());
    YT_Line_Style* style = r.next_as<YT_Line_Style>();
    // The Unknown option is skipped without setting a bit, so the mask holds exactly the three
    // recognised options.
    EXPECT_EQ(YT_Line_Style::Miter_Angle_Bit | YT_Line_Style::Line_End_Cap_Bit | YT_Line_Style::Adapt_Patterns_Bit,
              style->option_mask);
    YT_Line_Style& current = r.stream.current_state().get<YT_Line_Style>();
    EXPECT_EQ(12, current.miter_angle.value);
    // square reads as 1, and AdaptPatterns 1 reads as true.
    EXPECT_EQ(1, current.line_end_cap.value);
    EXPECT_TRUE(current.adapt_patterns.value);
    r.next_as<YT_Line_Pattern>();
    // A line pattern read empties the current dash pattern.
    EXPECT_EQ(-1, r.stream.current_state().get<YT_Dash_Pattern>().number);
    EXPECT_EQ(3, r.stream.current_state().get<YT_Line_Pattern>().pattern);
    // The (EndOfRVX) record makes next() report End_Of_Stream instead of Ok.
    EXPECT_EQ(YT_Result::End_Of_Stream, r.next());
}

TEST(Y2DLinePattern, BadInput) {
    // Forty thousand "1," pieces plus a final 1 make 40001 values in a single record.
    std::string many = "(DashPattern 1 ";
    for (int i = 0; i < 40000; ++i)
        many += "1,";
    many += "1)";
    struct Case {
        std::string body;
        YT_Result::Enum result;
    };
    const Case cases[] = {
        {many, YT_Result::Bad_Data},                          // stops before the count wraps
        {"(DashPattern 1 1,2,3)", YT_Result::Bad_Data},       // dashes and gaps come in pairs
        {"(DashPattern 1 1,40000)", YT_Result::Bad_Data},     // beyond 16 bits
        {"\xCC\x40", YT_Result::Bad_Data},                    // no pattern 64
        {"(LineStyle (LineJoin wavy))", YT_Result::Bad_Data},
        {"(LineStyle (MiterLength 70000))", YT_Result::Bad_Data},
        {"(LineStyle (AdaptPatterns maybe))", YT_Result::Bad_Data},
        {std::string("{\x05\0\0\0\x10\x01\0\0}", 10), YT_Result::Ok},  // not a dash pattern: unknown binary id
    };
    for (const Case& c : cases) {
        // Each body follows a valid header, so the one next() call meets the bad record first.
        Reader r(y2d_header() + c.body);
        // Only the first 40 characters go into the failure message, which keeps the 40001-value
        // row readable.
        EXPECT_EQ(c.result, r.next()) << c.body.substr(0, 40);
    }
}
