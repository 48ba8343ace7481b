// Fill patterns, pen patterns and the pen-pattern switches.

#include <gtest/gtest.h>

#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Fill_Pattern.h"
#include "y2d/YT_Pen_Pattern.h"

using namespace y2dtest;

TEST(Y2DFillPattern, WrittenFormsAndTheScaleOnlyWhenItChanges) {
    // false selects ASCII opcodes; since(mark) returns what was written after mark, so each check
    // sees only one record.
    Writer w(false);
    size_t mark = w.size();
    YT_Fill_Pattern solid;
    ASSERT_EQ(YT_Result::Ok, solid.write(w.stream));
    // A default fill pattern is Solid.
    EXPECT_EQ("\r\n(FillPattern Solid)", w.since(mark));
    YT_Fill_Pattern bars(5);
    bars.set_scale(2.5);
    mark = w.size();
    ASSERT_EQ(YT_Result::Ok, bars.write(w.stream));
    // Pattern 5 is written by its name, quoted because the name has a blank, and the scale follows
    // as a nested option because it differs from the current scale.
    EXPECT_EQ("\r\n(FillPattern 'Horizontal Bars' \r\n(FillPatternScale 2.5))", w.since(mark));
    YT_Fill_Pattern dots(8);
    dots.set_scale(2.5);  // the same scale as the current one
    mark = w.size();
    ASSERT_EQ(YT_Result::Ok, dots.write(w.stream));
    // Writing bars made 2.5 the current scale, so dots writes only its name.
    EXPECT_EQ("\r\n(FillPattern 'Square Dots')", w.since(mark));
    mark = w.size();
    // dots is now the current pattern with the same scale, so nothing more is written.
    ASSERT_EQ(YT_Result::Ok, dots.write_if_changed(w.stream));
    EXPECT_EQ("", w.since(mark));
}

TEST(Y2DFillPattern, Reading) {
    Read_Back back = read_objects(bytes_of(
        "(Y2D V06.00)(FillPattern Nonesuch)(FillPattern 'Slant Left' (FillPatternScale 0.5) )(FillPattern Solid (Other 1))"));
    // The unknown option (Other 1) in the third record stops the read with Not_For_This_Object,
    // after the first two patterns were read.
    EXPECT_EQ(YT_Result::Not_For_This_Object, back.result);
    ASSERT_GE(back.objects.size(), 3u);
    auto* unknown = dynamic_cast<YT_Fill_Pattern*>(back.objects[1].get());
    auto* slant = dynamic_cast<YT_Fill_Pattern*>(back.objects[2].get());
    ASSERT_TRUE(unknown && slant);
    // Index 0 is the header record; the unknown pattern name reads as 1.
    EXPECT_EQ(1, unknown->pattern);
    EXPECT_EQ(6, slant->pattern);
    EXPECT_EQ(YT_Fill_Pattern::kScaleBit, slant->option_mask);
    EXPECT_EQ(0.5, slant->scale());
}

TEST(Y2DPenPattern, GoldenLengthsAndRefusals) {
    Writer w;
    size_t mark = w.size();
    YT_Pen_Pattern three(3, 50);
    ASSERT_EQ(YT_Result::Ok, three.write(w.stream));
    // The count 12 covers the two id bytes, the two 4-byte numbers, the 0 flag for no colour map
    // and the closing brace.
    EXPECT_EQ("{" + le32(12) + "\x64\x01" + le32(3) + le32(50) + "0}", w.since(mark));
    YT_Pen_Pattern seven(7, 0);
    seven.has_color_map = true;
    seven.color_map = {0xFF102030, 0x00405060};
    mark = w.size();
    ASSERT_EQ(YT_Result::Ok, seven.write(w.stream));
    // With a map the count grows to 17: after the number come the flag 1, the colour count 2 and
    // the bytes of the two colours before the brace.
    EXPECT_EQ("{" + le32(17) + "\x64\x01" + le32(7) + "1\x02" + "\x10\x20\x30\xFF\x40\x50\x60" + std::string("\0}", 2), w.since(mark));
    for (int number : {0, 113}) {
        mark = w.size();
        // Numbers 0 and 113 are refused before anything is written.
        EXPECT_EQ(YT_Result::Not_For_This_Object, YT_Pen_Pattern(number, 0).write(w.stream));
        EXPECT_EQ("", w.since(mark));
    }
    YT_Pen_Pattern empty_map(9, 0);
    empty_map.has_color_map = true;
    // A colour map that is flagged but holds no colours is Bad_Data.
    EXPECT_EQ(YT_Result::Bad_Data, empty_map.write(w.stream));

    Writer ascii(false);
    mark = ascii.size();
    ASSERT_EQ(YT_Result::Ok, three.write(ascii.stream));
    // The ASCII form writes the number, the value and the map flag as words.
    EXPECT_EQ("\r\n(PenPattern 3 50 0 )", ascii.since(mark));
}

TEST(Y2DPenPattern, CurrentPatternFollowsWriteIfChanged) {
    Writer w;
    YT_Pen_Pattern mapped(7, 0);
    mapped.has_color_map = true;
    mapped.color_map = {1, 2};
    ASSERT_EQ(YT_Result::Ok, mapped.write_if_changed(w.stream));
    YT_Pen_Pattern plain(7, 0);
    size_t mark = w.size();
    ASSERT_EQ(YT_Result::Ok, plain.write_if_changed(w.stream));
    // The same number without the map still counts as a change and is written.
    EXPECT_NE("", w.since(mark));
    // After that write, the current pattern has no map.
    EXPECT_FALSE(w.stream.current_state().get<YT_Pen_Pattern>().has_color_map);
    mark = w.size();
    ASSERT_EQ(YT_Result::Ok, plain.write_if_changed(w.stream));
    EXPECT_EQ("", w.since(mark));
}

TEST(Y2DPenPattern, RoundTripsAndTheDefaultSwitches) {
    for (bool binary : {true, false}) {
        Writer w(binary);
        YT_Pen_Pattern mapped(2, 77);
        mapped.has_color_map = true;
        mapped.color_map = {0xFF000000, 0x80FFFFFF, 0x12345678};
        YT_Pen_Pattern plain(100, 0);
        YT_Pen_Pattern_Options options;
        ASSERT_EQ(YT_Result::Ok, mapped.write(w.stream));
        ASSERT_EQ(YT_Result::Ok, plain.write(w.stream));
        size_t mark = w.size();
        ASSERT_EQ(YT_Result::Ok, options.write(w.stream));
        // The options record uses the keyword form in both modes; ASCII mode only adds the leading
        // line break.
        EXPECT_EQ(binary ? "(PenPat_Options 1 1 1 0 )" : "\r\n(PenPat_Options 1 1 1 0 )", w.since(mark));
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        for (bool bytewise : {false, true}) {
            // Each output is read back once whole and once with bytewise set, and both reads must
            // give the same records.
            Read_Back back = read_objects(w.data(), bytewise);
            ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
            // The five objects are the header, the two pen patterns, the options and the end
            // record.
            ASSERT_EQ(5u, back.objects.size());
            EXPECT_TRUE(mapped.equals(*back.objects[1]));
            EXPECT_TRUE(plain.equals(*back.objects[2]));
            EXPECT_TRUE(options.equals(*back.objects[3]));
        }
    }
    Read_Back bad = read_objects(bytes_of("(Y2D V06.00)(PenPattern 113 0)"));
    EXPECT_EQ(YT_Result::Not_For_This_Object, bad.result);
    // The count 8 calls for the closing brace right after the 0 flag, but X stands there, so the
    // read fails with Bad_Data.
    bad = read_objects(bytes_of("(Y2D V06.00){" + le32(8) + "\x64\x01" + le32(7) + "0X"));
    EXPECT_EQ(YT_Result::Bad_Data, bad.result);
}
