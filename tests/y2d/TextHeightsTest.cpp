// The cap height and descender the text measurer gives, by which texts are
// placed on their alignment points.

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

TEST(Y2DTextHeights, NoneWithoutAMeasurerThatTellsThem) {
    YT_Font_Description font;
    int32_t cap = 7, descender = 7;
    EXPECT_FALSE(yt_measure_heights(nullptr, font, 1000, cap, descender));
    Fixed_Measurer fixed;  // widths only
    EXPECT_FALSE(yt_measure_heights(&fixed, font, 1000, cap, descender));
    EXPECT_EQ(7, cap);
    EXPECT_EQ(7, descender);
}

}  // namespace
