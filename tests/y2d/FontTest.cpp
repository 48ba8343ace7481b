// The font attribute and its options.

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Font.h"

using namespace y2dtest;

namespace {

// Builds a default font whose only change is the height, so write_if_changed has exactly one
// option that differs from a fresh stream's current font.
YT_Font font_with_height(int32_t height) {
    YT_Font font;
    font.height.value = height;
    return font;
}

}  // namespace

// Each case runs its writer through write_records in the binary or ASCII form and compares the
// written body as hex, so a mismatch shows the exact bytes. An empty expected body means nothing
// may be written.
TEST(Y2DFont, WritesOnlyTheOptionsThatDiffer) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        std::string expected;
    };
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Font().write_if_changed(s); }, true, ""},  // equal to the current font
        {[](YT_Stream& s) { return font_with_height(250).write_if_changed(s); }, true,
         std::string("\x06\x20\x00\xFA\x00\x00\x00", 7)},
        {[](YT_Stream& s) {
             // The first write makes the current font match, so the second identical write adds
             // nothing and the expected body holds a single record.
             YT_TRY(font_with_height(250).write_if_changed(s));
             return font_with_height(250).write_if_changed(s);
         },
         false, "\r\n(Font (Height 250))"},
        {[](YT_Stream& s) {
             // Options whose values equal the current font's are left out, so the expected record
             // lists only the options this constructor set differently.
             YT_Font font(u"Courier New", true, false, true, 3, 1, 48, -200, 16384, 1024, 1200, 0, 0);
             return font.write_if_changed(s);
         },
         false, "\r\n(Font (Name 'Courier New') (Charset 3) (Pitch fixed) (Family modern) (Style bold underlined)"
                " (Height 200) (Rotation 16384) (Spacing 1200))"},
        {[](YT_Stream& s) {
             // Only the charset and name differ from the default font, so the binary record
             // carries just those two options.
             YT_Font font;
             font.charset.value = 128;
             font.name.value = YT_Dual_String("Arial Narrow");
             return font.write_if_changed(s);
         },
         true, std::string("\x06\x03\x00'Arial Narrow'\x80", 18)},
        {[](YT_Stream& s) {
             // With the stream transform on, the height is scaled by the y scale (300 × 0.5 =
             // 150). The Rotation option is written even though the font's own rotation was never
             // set.
             s.apply_transform = true;
             s.transform_rotation = 90;
             s.transform_y_scale = 0.5;
             return font_with_height(300).write_if_changed(s);  // the rotation joins on the first write
         },
         false, "\r\n(Font (Height 150) (Rotation 16384))"},
    };
    // The body is also streamed after the hex comparison, so a failure prints it as readable text.
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(hex(bytes_of(c.expected)), hex(bytes_of(w.body))) << w.body;
    }
}

// A pitch of 7 makes write_if_changed return Not_For_This_Object instead of writing the record.
TEST(Y2DFont, RefusedValues) {
    Written w = write_records([](YT_Stream& s) {
        YT_Font font;
        font.pitch.value = 7;
        return font.write_if_changed(s);
    }, false);
    EXPECT_EQ(YT_Result::Not_For_This_Object, w.result);
}

// Runs once per form. The second font differs from the first only in name and height, so its
// record carries just those options. Reading it back must merge them into the full current font
// and mark the font dirty.
TEST(Y2DFont, ReadBackMergesIntoTheCurrentFont) {
    for (bool binary : {true, false}) {
        // second is copied from first, so only the two fields changed below differ between them.
        YT_Font first(u"Arial", false, true, false, 0, 2, 32, 500, 100, 900, 1200, 7, 3);
        YT_Font second = first;
        second.height.value = 80;
        second.name.value = YT_Dual_String(u"Gr\u00FCn");
        Written w = write_records([&](YT_Stream& s) {
            YT_TRY(first.write_if_changed(s));
            return second.write_if_changed(s);
        }, binary);
        // The written body is wrapped in a header and an end record so the Reader sees a complete
        // stream.
        Reader r(y2d_header() + w.body + "(EndOfRVX)");
        YT_Font* read = r.next_as<YT_Font>();
        EXPECT_TRUE(read->equals(first));
        read = r.next_as<YT_Font>();
        // The record read holds only the name and height options, but the check on the next line
        // shows the rest came from the current font.
        EXPECT_EQ(YT_Font::Name_Bit | YT_Font::Height_Bit, read->option_mask);
        EXPECT_TRUE(r.stream.current_state().get<YT_Font>().equals(second)) << binary;
        EXPECT_NE(0u, r.stream.current_state().dirty & YT_Attribute_State::Font_Bit);
    }
}

// Words the reader does not know are skipped without error: Nested and wobbly inside Style, and
// the whole Shadow option. None of them sets a bit in option_mask. A charset may be given by name,
// and SHIFTJIS reads as 128.
TEST(Y2DFont, AsciiOptionReading) {
    Reader r(y2d_header() +
             "(Font (Style bold (Nested 1) wobbly underlined) (Charset SHIFTJIS) (Family 80) (Shadow 3 (x))"
             " (Height 12))");
    YT_Font* font = r.next_as<YT_Font>();
    EXPECT_TRUE(font->style.bold && font->style.underlined && !font->style.italic);
    EXPECT_EQ(128, font->charset.value);
    EXPECT_EQ(80, font->family.value);
    EXPECT_EQ(12, font->height.value);
    EXPECT_EQ(YT_Font::Style_Bit | YT_Font::Charset_Bit | YT_Font::Family_Bit | YT_Font::Height_Bit,
              font->option_mask);
    // Each of these malformed options must make next() fail with Bad_Data, not be skipped the way
    // unknown words are.
    for (const char* bad : {"(Font (Pitch 256))", "(Font (Style {123456))", "(Font (Rotation 70000))", "(Font (Charset x1))"}) {
        Reader one(y2d_header() + bad);
        EXPECT_EQ(YT_Result::Bad_Data, one.next()) << bad;
    }
}

TEST(Y2DFont, OldBinaryForm) {
    // Version 0.30: name length and name, style, charset, pitch and family.
    std::string old = "(RVX V00.30)";
    old += std::string("\x06\x05" "Times\x03\xA1\0\0\0\x12\0\0\0", 16);
    // A stream whose header names version 0.30 is read with the older binary font layout described
    // above.
    Reader r(old);
    YT_Font* font = r.next_as<YT_Font>();
    EXPECT_TRUE(font->name.value.equals("Times", true));
    EXPECT_TRUE(font->style.bold && font->style.italic);
    EXPECT_EQ(161, font->charset.value);
    EXPECT_EQ(2, font->pitch.value);
    EXPECT_EQ(16, font->family.value);
    EXPECT_EQ(0x1F, font->option_mask);
    // This record in the same old layout must be refused with Bad_Data.
    Reader bad("(RVX V00.30)" + std::string("\x06\x01" "A\x00\x00\x01\0\0\x12\0\0\0", 12));
    EXPECT_EQ(YT_Result::Bad_Data, bad.next());
}

// Streams of version 41 begin with the current font named undefined_font and the desired font
// named courier, both marked dirty. Streams of version 42 begin with neither name and with neither
// font dirty.
TEST(Y2DFont, StreamsBefore042StartWithUndefinedCurrentAndCourierDesiredFont) {
    for (int version : {41, 42}) {
        bool old = version < 42;
        // The callback writes nothing; it only inspects the state the stream starts with for the
        // given version.
        write_records(
            [&](YT_Stream& s) {
                const YT_Font& current = s.current_state().get<YT_Font>();
                const YT_Font& desired = s.desired_state.get<YT_Font>();
                EXPECT_EQ(current.name.value == YT_Dual_String("undefined_font"), old) << version;
                EXPECT_EQ(desired.name.value == YT_Dual_String("courier"), old) << version;
                EXPECT_EQ((s.current_state().dirty & YT_Attribute_State::Font_Bit) != 0, old) << version;
                EXPECT_EQ((s.desired_state.dirty & YT_Attribute_State::Font_Bit) != 0, old) << version;
                return YT_Result::Ok;
            },
            false, version);
    }
}
