// The cap height and descender the text measurer gives, by which texts are
// placed on their alignment points, and how far a text's glyphs reach, by
// which a text drawn upright in an upside-down one's place is placed.

#include <gtest/gtest.h>

#include "tests/y2d/FixedMeasurer.h"
#include "y2d/YT_Text_Measurer.h"

namespace {

using y2dtest::Fixed_Measurer;

TEST(Y2DTextHeights, InstalledFontsTellCapHeightAndDescender) {
    YT_Font_Description font;
    font.face = u"DejaVu Sans";
    int32_t cap = 0, descender = 0;
    ASSERT_TRUE(yt_measure_heights(&yt_freetype_text_measurer(), font, 2000, cap, descender))
        << "no font found through fontconfig";
    // Within a cell of 2000: a capital well above a foot below the baseline,
    // the two less than the cell, which also holds accents and the line gap.
    EXPECT_GT(cap, 1000);
    EXPECT_GT(descender, 100);
    EXPECT_LT(descender, cap / 2);
    EXPECT_LT(cap + descender, 2000);

    // They scale with the height, and the second look-up gives the same.
    int32_t halfCap = 0, halfDescender = 0;
    ASSERT_TRUE(yt_measure_heights(&yt_freetype_text_measurer(), font, 1000, halfCap, halfDescender));
    EXPECT_NEAR(halfCap * 2, cap, 2);
    EXPECT_NEAR(halfDescender * 2, descender, 2);
}

// A text's glyphs reach up to the top of its highest and down to the foot
// of its lowest: capitals from the baseline to the cap height, a p below
// it by the descender, a hyphen neither (its foot above the baseline);
// blanks and control characters draw nothing.
TEST(Y2DTextHeights, InstalledFontsTellHowFarATextsGlyphsReach) {
    YT_Font_Description font;
    font.face = u"DejaVu Sans";
    YT_Text_Measurer& measurer = yt_freetype_text_measurer();
    int32_t cap = 0, descender = 0;
    ASSERT_TRUE(yt_measure_heights(&measurer, font, 2000, cap, descender)) << "no font found through fontconfig";
    const auto reach = [&](const std::u16string& text, int32_t height, int32_t& top, int32_t& foot) {
        return yt_measure_ink(&measurer, font, height, text.data(), text.size(), top, foot);
    };
    int32_t top = 0, foot = 0;
    ASSERT_TRUE(reach(u"HEH", 2000, top, foot));
    EXPECT_EQ(top, cap);
    EXPECT_EQ(foot, 0);
    ASSERT_TRUE(reach(u"H p", 2000, top, foot));
    EXPECT_EQ(top, cap);
    EXPECT_EQ(foot, descender);
    ASSERT_TRUE(reach(u"-", 2000, top, foot));
    EXPECT_LT(top, cap / 2);
    EXPECT_LT(foot, 0);
    // They scale with the height.
    int32_t half = 0, halfFoot = 0;
    ASSERT_TRUE(reach(u"H p", 1000, half, halfFoot));
    EXPECT_NEAR(half * 2, cap, 2);
    EXPECT_NEAR(halfFoot * 2, descender, 2);
    top = foot = 7;
    EXPECT_FALSE(reach(u"", 2000, top, foot));
    EXPECT_FALSE(reach(u" \t\u0001 ", 2000, top, foot));
    EXPECT_EQ(top, 7);
    EXPECT_EQ(foot, 7);
}

TEST(Y2DTextHeights, NoneWithoutAMeasurerThatTellsThem) {
    YT_Font_Description font;
    int32_t cap = 7, descender = 7;
    EXPECT_FALSE(yt_measure_heights(nullptr, font, 1000, cap, descender));
    Fixed_Measurer fixed;  // widths only
    EXPECT_FALSE(yt_measure_heights(&fixed, font, 1000, cap, descender));
    EXPECT_FALSE(yt_measure_ink(nullptr, font, 1000, u"H", 1, cap, descender));
    EXPECT_FALSE(yt_measure_ink(&fixed, font, 1000, u"H", 1, cap, descender));
    EXPECT_EQ(7, cap);
    EXPECT_EQ(7, descender);
}

}  // namespace
