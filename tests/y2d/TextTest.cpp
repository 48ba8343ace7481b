// Text records, their options, the legacy forms and text bounds.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/y2d/FixedMeasurer.h"
#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text.h"
#include "y2d/YT_Text_Measurer.h"

using namespace y2dtest;

namespace {

// Builds the four-byte little-endian form of v, lowest byte first; the cast through uint32_t makes
// a negative value give its two's complement bytes, so le32(10) is 0A 00 00 00 and le32(-20) is EC
// FF FF FF.
std::string le32(int32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// The corners of the box from (10,20) to (30,28), in order around the box; they are the bounds of
// underscored() and are expected back from both reading and update_bounds.
const YT_Logical_Point kCorners[4] = {{10, 20}, {30, 20}, {30, 28}, {10, 28}};

// A text "AB" at (10,20) with one underscore at position 0 and bounds set from kCorners. The
// written-form, read-back and measurer tests all use it, so changing it changes expectations in
// each of them.
YT_Text underscored() {
    YT_Text text(YT_Logical_Point(10, 20), "AB");
    text.underscore.positions = {0};
    text.bounds.set(kCorners);
    return text;
}

using y2dtest::Fixed_Measurer;  // 1000 units per character in an em of 2048
using y2dtest::Measurer_Scope;

}  // namespace

// Each case writes one text record in the given form and version, and compares the whole body with
// the expected bytes.
TEST(Y2DText, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        int version;
        std::string expected;
    };
    const std::string corners = le32(10) + le32(20) + le32(20) + le32(0) + le32(0) + le32(8) + le32(-20) + le32(0);
    // The two binary underscored cases differ only in the final byte, which is written at version
    // 600 and not at 500. In the ASCII form, a string with a non-ASCII character goes out as
    // quoted four-digit hex per UTF-16 unit (00C4, 0020, 0078). Each option is a count followed by
    // comma-separated positions.
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Text(YT_Logical_Point(10, 20), "AB").write(s); }, true, 600,
         "x" + le32(10) + le32(20) + "'AB'"},
        {[](YT_Stream& s) { return YT_Text(YT_Logical_Point(10, 20), "AB").write(s); }, false, 600,
         "\r\n(Text 10,20 AB)"},
        {[](YT_Stream& s) { return underscored().write(s); }, true, 600,
         "\x18" + le32(10) + le32(20) + "'AB'" + "\x01" + "\x02\x01" + le32(0) + le32(0) + le32(20) + le32(0) +
             le32(0) + le32(8) + le32(-20) + le32(0) + "\x01"},
        {[](YT_Stream& s) { return underscored().write(s); }, true, 500,
         "\x18" + le32(10) + le32(20) + "'AB'" + "\x01" + "\x02\x01" + le32(0) + le32(0) + le32(20) + le32(0) +
             le32(0) + le32(8) + le32(-20) + le32(0)},
        {[](YT_Stream& s) {
             YT_Text text(YT_Logical_Point(1, 2), u"\u00C4 x");
             text.overscore.positions = {1, 4, 7};
             text.char_positions.positions = {0, 5};
             return text.write(s);
         },
         false, 600, "\r\n(Text 1,2 \"00C400200078\" (Overscore (3 1,4,7)) (CharPos (2 0,5)))"},
        {[](YT_Stream& s) { return underscored().write(s); }, false, 600,
         "\r\n(Text 10,20 AB (Underscore (1 0)) (Bounds 10,20 30,20 30,28 10,28))"},
    };
    // Both sides are turned to hex so that a mismatch shows the differing bytes, and the raw body
    // is streamed as the failure message.
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary, c.version);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(hex(bytes_of(c.expected)), hex(bytes_of(w.body))) << w.body;
    }
    // The record has an overscore position but no bounds, so the write is refused with
    // Improper_Use instead of giving a body.
    Written refused = write_records([](YT_Stream& s) {
        YT_Text text(YT_Logical_Point(0, 0), "A");
        text.overscore.positions = {0};
        return text.write(s);  // a position list needs corners in binary form
    });
    EXPECT_EQ(YT_Result::Improper_Use, refused.result);
}

// Setting the height alone is not enough: the Font_Bit in dirty marks the desired font as pending.
// The expected body shows it flushed once, ahead of the first Text only.
TEST(Y2DText, TheFontInForceIsWrittenFirst) {
    Written w = write_records([](YT_Stream& s) {
        s.desired_state.get<YT_Font>().height.value = 100;
        s.desired_state.dirty |= YT_Attribute_State::Font_Bit;
        YT_TRY(YT_Text(YT_Logical_Point(0, 0), "a").write(s));
        return YT_Text(YT_Logical_Point(5, 0), "b").write(s);  // same font: not written again
    }, false);
    EXPECT_EQ("\r\n(Font (Height 100))\r\n(Text 0,0 a)\r\n(Text 5,0 b)", w.body);
}

// Round-trips two records in each form: a plain text at a negative x with non-ASCII letters, and a
// record carrying every option plus bounds.
TEST(Y2DText, ReadBackInBothForms) {
    for (bool binary : {true, false}) {
        YT_Text complex = underscored();
        complex.char_positions.positions = {0, 5};
        // The position 300 lies past the two characters and still comes back unchanged.
        complex.overscore.positions = {300};
        Written w = write_records([&](YT_Stream& s) {
            YT_TRY(YT_Text(YT_Logical_Point(-4, 9), u"\u00E9t\u00E9").write(s));
            return complex.write(s);
        }, binary);
        // The header in front and EndOfRVX behind make a complete stream, so the third next()
        // reports End_Of_Stream rather than running out of data.
        Reader r(y2d_header() + w.body + "(EndOfRVX)");
        YT_Text* text = r.next_as<YT_Text>();
        EXPECT_EQ(YT_Logical_Point(-4, 9), text->position);
        EXPECT_TRUE(text->text == YT_Dual_String(u"\u00E9t\u00E9"));
        text = r.next_as<YT_Text>();
        EXPECT_EQ(complex.position, text->position);
        EXPECT_TRUE(text->text == complex.text);
        EXPECT_EQ(complex.overscore.positions, text->overscore.positions);
        EXPECT_EQ(complex.underscore.positions, text->underscore.positions);
        EXPECT_EQ(complex.char_positions.positions, text->char_positions.positions);
        ASSERT_TRUE(text->bounds.present);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(kCorners[i], text->bounds.corners[i]) << binary;
        EXPECT_EQ(YT_Result::End_Of_Stream, r.next());
    }
}

TEST(Y2DText, AsciiOptionsUnknownOnesAreSkipped) {
    // The unknown Shadow option holds a nested list and a quoted ')'. It is skipped as a whole, so
    // the ')' inside the quotes does not close it early, and CharPos and Overscore after it are
    // still read.
    Reader r(y2d_header() + "(Text 1,2 'a b' (Shadow (x y) 'z)') (CharPos (2 0,5)) (Overscore (1 3)))"
                            "(Text 1,2 a (Overscore 3 1,2))");
    YT_Text* text = r.next_as<YT_Text>();
    EXPECT_EQ("a b", std::string(text->text.ascii_text()));
    EXPECT_EQ((std::vector<uint16_t>{0, 5}), text->char_positions.positions);
    EXPECT_EQ((std::vector<uint16_t>{3}), text->overscore.positions);
    EXPECT_EQ(YT_Result::Bad_Data, r.next());  // the list must open with '('
}

TEST(Y2DText, LegacyForms) {
    // Version 0.31: 0x18 carries rotation and height; 'x' the whole font and eight offsets.
    std::string old = "(RVX V00.31)";
    // The two bytes after the 0x18 opcode, read little-endian, are the rotation 0x4000 checked
    // below. The last two le32 values give the position (100,200), and the string is a count of 2
    // followed by the UTF-16 units of "AB".
    old += std::string("\x18\x00\x40", 3) + le32(300) + le32(100) + le32(200) + std::string("\x02\x41\x00\x42\x00", 5);
    // In the 'x' form, the little-endian pairs 00 04 and 00 05 become width_scale 0x400 and
    // spacing 0x500, le32(9) the flags and 07 00 the oblique 7. The 00 00 pair becomes rotation 0,
    // and le32(50) the height. le32(10), le32(0) move the point from (100,200) to (110,200).
    old += std::string("x\x00\x04\x00\x05", 5) + le32(9) + std::string("\x07\x00", 2) + "\x02\x01" + "\x01" +
           std::string("\x00\x00", 2) + le32(50) + le32(10) + le32(0);
    for (int32_t r : {1, 2, 3, 4, 5, 6, 7, 8})
        old += le32(r);
    old += std::string("\x01\x43\x00", 3) + "(EndOfRVX)";
    Reader r(old);
    YT_Text* text = r.next_as<YT_Text>();
    EXPECT_EQ(YT_Logical_Point(100, 200), text->position);
    EXPECT_TRUE(text->text.equals("AB", true));
    // This is a reference into the reader's current state, so the second record's font values are
    // visible through it at the checks further down.
    YT_Font& font = r.stream.current_state().get<YT_Font>();
    EXPECT_EQ(0x4000, font.rotation.value);
    text = r.next_as<YT_Text>();
    EXPECT_EQ(YT_Logical_Point(110, 200), text->position);  // relative to the running point
    EXPECT_EQ((std::vector<uint16_t>{0}), text->overscore.positions);
    ASSERT_TRUE(text->bounds.present);
    // X = 110 + r4 = 115, Y = 200 + r6 = 207.
    EXPECT_EQ(YT_Logical_Point(115, 207), text->bounds.corners[0]);
    EXPECT_EQ(YT_Logical_Point(123, 213), text->bounds.corners[1]);
    EXPECT_EQ(YT_Logical_Point(126, 217), text->bounds.corners[2]);
    EXPECT_EQ(YT_Logical_Point(116, 209), text->bounds.corners[3]);
    EXPECT_EQ(50, font.height.value);
    EXPECT_EQ(0x400, font.width_scale.value);
    EXPECT_EQ(0x500, font.spacing.value);
    EXPECT_EQ(9, font.flags.value);
    EXPECT_EQ(7, font.oblique.value);
    EXPECT_EQ(0, font.rotation.value);  // the second form carried rotation 0
}

// The Fixed_Measurer only takes effect inside the first block, through Measurer_Scope; the second
// block installs no measurer. The font height of 100 scales every measured extent.
TEST(Y2DText, BoundsFromTheMeasurer) {
    Fixed_Measurer measurer;
    YT_Stream stream;
    stream.current_state().get<YT_Font>().height.value = 100;
    {
        Measurer_Scope scope(&measurer);
        YT_Text text(YT_Logical_Point(10, 20), "AB");
        text.update_bounds(stream);
        // w = 2000 * 100 / 2048 = 97 (truncated), h = 100 * 2048 / 2048.
        EXPECT_EQ(YT_Logical_Point(10, 20), text.box_min);
        EXPECT_EQ(YT_Logical_Point(107, 120), text.box_max);
        // No face was set on the font, yet the measurer was asked for "Arial".
        EXPECT_EQ(u"Arial", measurer.last_face);
        // Measuring leaves the Font_Bit set in the current state's dirty mask.
        EXPECT_NE(0u, stream.current_state().dirty & YT_Attribute_State::Font_Bit);

        measurer.em = 0;  // no outlines: an em of 1000
        // Three characters at 1000 units in an em of 1000, at height 100, are 300 wide. 2147483600
        // + 300 would pass INT32_MAX, so box_max.x is clamped, while y is 5 + 100 = 105.
        YT_Text far(YT_Logical_Point(2147483600, 5), "ABC");
        far.update_bounds(stream);
        EXPECT_EQ(YT_Logical_Point(2147483647, 105), far.box_max);  // the sum is held at the top

        // Once bounds are present, the box comes from the corners and not from the measurer: min
        // (10,20), max (30,28).
        YT_Text cornered = underscored();
        cornered.update_bounds(stream);
        EXPECT_EQ(YT_Logical_Point(10, 20), cornered.box_min);
        EXPECT_EQ(YT_Logical_Point(30, 28), cornered.box_max);
    }
    {
        // With no measurer the box collapses to the text position.
        Measurer_Scope scope(nullptr);
        YT_Text text(YT_Logical_Point(10, 20), "AB");
        text.update_bounds(stream);
        EXPECT_EQ(text.box_min, text.box_max);
        EXPECT_EQ(YT_Logical_Point(10, 20), text.box_max);
    }
}

// Needs DejaVu Sans installed and found through fontconfig. A wider glyph string must measure
// wider, and the height at the em size equals the em.
TEST(Y2DText, DefaultMeasurerUsesTheInstalledFonts) {
    YT_Font_Description font;
    font.face = u"DejaVu Sans";
    int32_t em = 0, width = 0, height = 0;
    ASSERT_TRUE(yt_freetype_text_measurer().em_size(font, em)) << "no font found through fontconfig";
    EXPECT_GT(em, 0);
    ASSERT_TRUE(yt_freetype_text_measurer().extent(font, em, u"WWW", 3, width, height));
    int32_t narrow = 0;
    ASSERT_TRUE(yt_freetype_text_measurer().extent(font, em, u"iii", 3, narrow, height));
    EXPECT_GT(width, narrow);
    EXPECT_EQ(em, height);
}

// yt_measure_text through the FreeType measurer answers what its two calls
// answer, whichever faces were asked for before: each style keeps its own
// face, and characters past the first 256 are measured as well as those in
// them.
TEST(Y2DText, FreetypeMeasuresAgreeAcrossFacesAndStyles) {
    YT_Text_Measurer& measurer = yt_freetype_text_measurer();
    YT_Font_Description plain, bold, other;
    plain.face = u"DejaVu Sans";
    bold.face = u"DejaVu Sans";
    bold.bold = true;
    other.face = u"DejaVu Serif";
    // The texts include the empty string and characters past the first 256 code points (U+03A9,
    // U+00D8).
    const std::u16string texts[] = {u"WWW", u"iii", u"\u03A9\u00D8 25", u""};
    struct Asked {
        const YT_Font_Description* font;
        const std::u16string* text;
    };
    std::vector<Asked> asked;
    for (const std::u16string& text : texts)
        for (const YT_Font_Description* font : {&plain, &bold, &other, &plain}) asked.push_back({font, &text});
    std::map<std::pair<const YT_Font_Description*, const std::u16string*>, int64_t> first;
    for (size_t i = 0; i < asked.size(); ++i) {
        const Asked& a = asked[i];
        SCOPED_TRACE(i);
        int32_t em = 0, atEm = 0, high = 0;
        ASSERT_TRUE(measurer.em_size(*a.font, em)) << "no font found through fontconfig";
        ASSERT_TRUE(measurer.extent(*a.font, em, a.text->data(), a.text->size(), atEm, high));
        int64_t width = 0, height = 0;
        ASSERT_TRUE(yt_measure_text(&measurer, *a.font, 1300, a.text->data(), a.text->size(), width, height));
        // yt_measure_text must equal the raw extent scaled in 64 bits with truncation. For
        // example, an extent of 3000 at an em of 2048 gives 3000 * 1300 / 2048 = 1904. The height
        // is the requested size, 1300.
        EXPECT_EQ(width, int64_t(atEm) * 1300 / em);
        EXPECT_EQ(height, 1300);
        const auto key = std::make_pair(a.font, a.text);
        // The map is keyed by the addresses of the font and the text, so the second plain request
        // for each text has to match the first one exactly.
        if (!first.count(key)) first[key] = width;
        EXPECT_EQ(first[key], width);
    }
    int64_t plainWidth = 0, boldWidth = 0, height = 0;
    ASSERT_TRUE(yt_measure_text(&measurer, plain, 1300, u"WWW", 3, plainWidth, height));
    ASSERT_TRUE(yt_measure_text(&measurer, bold, 1300, u"WWW", 3, boldWidth, height));
    // Plain and bold must give different widths, which shows the style changes the face that is
    // measured.
    EXPECT_NE(plainWidth, boldWidth);
}
