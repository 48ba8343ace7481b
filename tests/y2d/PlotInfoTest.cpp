// The plot record and the inked area.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Plot_Info.h"

using namespace y2dtest;

// The default record is written twice, at the current version and at version 38. The older form
// lacks the 0 that follows hide, so that field appears only from some version above 38.
TEST(Y2DPlotInfo, DefaultRecordAndRoundTrip) {
    auto bytes = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, YT_Plot_Info().write(s)); }, true);
    EXPECT_EQ("(PlotInfo hide 0 in 8.5 11 0.25 0.25 8.25 10.75 ((1 0 0)(0 1 0)(0 0 1)))", body_of(bytes));
    auto old = write_stream_with([](YT_Stream& s) { YT_Plot_Info().write(s); }, true, 38);
    EXPECT_EQ("(PlotInfo hide in 8.5 11 0.25 0.25 8.25 10.75 ((1 0 0)(0 1 0)(0 0 1)))", body_of(old));

    YT_Plot_Info plot;
    plot.shown = true;
    plot.units = YT_Plot_Info::Millimetres;
    plot.paper_width = 297;
    plot.matrix.m[0] = 2;
    // Each version, 36 included, must bring back shown, units, width and matrix. The record that
    // was read is found in the stream's current state, not returned as an object.
    for (int version : {600, 38, 36}) {
        auto data = write_stream_with([&](YT_Stream& s) { plot.write(s); }, false, version);
        auto check = [&](YT_Stream& reader) {
            const YT_Plot_Info& read = reader.current_state().get<YT_Plot_Info>();
            EXPECT_TRUE(read.shown);
            EXPECT_EQ(YT_Plot_Info::Millimetres, read.units);
            EXPECT_EQ(297, read.paper_width);
            EXPECT_TRUE(read.matrix == plot.matrix);
        };
        EXPECT_EQ(YT_Result::End_Of_Stream, read_each(data, nullptr, check)) << version;
    }
    // A units value the writer refuses makes write answer Not_For_This_Object, and nothing reaches
    // the body.
    YT_Plot_Info bad;
    bad.units = 7;
    auto refused = write_stream_with([&](YT_Stream& s) { EXPECT_EQ(YT_Result::Not_For_This_Object, bad.write(s)); }, true);
    EXPECT_EQ("", body_of(refused));
}

TEST(Y2DPlotInfo, CreatorCorrection) {
    YT_Plot_Info plot;
    plot.units = YT_Plot_Info::Millimetres;
    plot.paper_width = 10;
    plot.paper_height = 20;
    plot.clip_min_x = plot.clip_min_y = 0;
    plot.clip_max_x = 10;
    plot.clip_max_y = 20;
    // Millimetre values are scaled by 25.4, so 10 becomes 254 and 20 becomes 508. The expected
    // m[0] works out to 4 × 508 / 20 = 101.6, and m[4] must end equal to it.
    plot.matrix.m[0] = 4;
    plot.correct_units();
    EXPECT_DOUBLE_EQ(254, plot.paper_width);
    EXPECT_DOUBLE_EQ(508, plot.paper_height);
    EXPECT_DOUBLE_EQ(254, plot.clip_max_x);
    EXPECT_DOUBLE_EQ(508, plot.clip_max_y);
    EXPECT_DOUBLE_EQ(508 * 1.1 / (20 * 1.1 / 4), plot.matrix.m[0]);
    EXPECT_DOUBLE_EQ(plot.matrix.m[0], plot.matrix.m[4]);
    YT_Plot_Info flat;  // no extent: the matrix is left as it is
    flat.clip_max_x = flat.clip_min_x;
    flat.clip_max_y = flat.clip_min_y;
    flat.correct_units();
    EXPECT_EQ(1.0, flat.matrix.m[0]);
}

// At version 600 the inked area is refused with Improper_Use and leaves no bytes. At 599 it is
// written as one ASCII record of its four corners, and reading it back gives equal corners. A
// default area equals another default area but not one built from corners.
TEST(Y2DInkedArea, WrittenBelowVersion600Only) {
    const YT_Logical_Point corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    auto now = write_stream_with([&](YT_Stream& s) { EXPECT_EQ(YT_Result::Improper_Use, YT_Inked_Area(corners).write(s)); },
                                 false);
    EXPECT_EQ("", body_of(now));
    auto older = write_stream_with([&](YT_Stream& s) { YT_Inked_Area(corners).write(s); }, false, 599);
    EXPECT_EQ("\r\n(InkedArea 1,2 3,4 5,6 7,8)", body_of(older));
    auto check = [&](YT_Stream& reader) {
        EXPECT_TRUE(YT_Inked_Area(corners).equals(reader.current_state().get<YT_Inked_Area>()));
    };
    EXPECT_EQ(YT_Result::End_Of_Stream, read_each(older, nullptr, check));
    EXPECT_FALSE(YT_Inked_Area().equals(YT_Inked_Area(corners)));
    EXPECT_TRUE(YT_Inked_Area().equals(YT_Inked_Area()));
}
