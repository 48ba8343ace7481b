// The viewport: name, contour region and units option.

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Viewport.h"

using namespace y2dtest;

namespace {

// The four corners of a 1000 by 700 rectangle, in order.
const YT_Logical_Point kSheet[4] = {{0, 0}, {1000, 0}, {1000, 700}, {0, 700}};

}  // namespace

TEST(Y2DViewport, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        int version;
        std::string expected;
    };
    // The contour is written as a loop count of 1 and then 4 points. Both a default viewport and
    // one named "A" with an empty contour come out as a bare "(Viewport)". The Units option is
    // only written when Units_Field is set in field_flags, and it is nested and indented inside
    // the record.
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Viewport(s, "Clip", YT_Contour(s, 4, kSheet)).write(s); }, true, 600,
         "(Viewport Clip \r\n   (Contour 1 4 0,0 1000,0 1000,700 0,700) )"},
        {[](YT_Stream& s) { return YT_Viewport().write(s); }, true, 600, "(Viewport)"},
        {[](YT_Stream& s) {
             YT_Contour empty;
             return YT_Viewport(s, "A", empty).write(s);
         },
         false, 600, "\r\n(Viewport)"},
        {[](YT_Stream& s) { return YT_Viewport(s, "Clip", YT_Contour(s, 4, kSheet)).write(s); }, false, 41,
         "\r\n(Viewport Clip\r\n  4 0,0 1000,0 1000,700 0,700)"},  // the first loop as a point set
        {[](YT_Stream& s) {
             YT_Viewport viewport(s, "Clip", YT_Contour(s, 4, kSheet));
             YT_Matrix_4x4 scale;
             scale.m[0] = scale.m[5] = 2.0;
             viewport.units_option.units = YT_Units(scale, "mm");
             viewport.field_flags |= YT_Viewport::Units_Field;
             return viewport.write(s);
         },
         true, 600,
         "(Viewport Clip \r\n   (Contour 1 4 0,0 1000,0 1000,700 0,700) \r\n     (Units mm \r\n     \t\t((2 0 0 0)\r\n"
         "     \t\t(0 2 0 0)\r\n     \t\t(0 0 1 0)\r\n     \t\t(0 0 0 1))))"},
    };
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary, c.version);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(c.expected, w.body);
    }
}

TEST(Y2DViewport, DesiredViewportGoesOutOnceWithTheNextRecordThatNeedsIt) {
    Written w = write_records([](YT_Stream& s) {
        // The viewport is made the desired one and synced twice with the dirty bit set each time.
        // Only the first sync writes, because the second finds the viewport equal to the current
        // one.
        YT_Viewport clip(s, "Clip", YT_Contour(s, 4, kSheet), -1);
        s.desired_state.get<YT_Viewport>() = clip;
        s.desired_state.dirty |= YT_Attribute_State::Viewport_Bit;
        YT_TRY(s.desired_state.sync(s, YT_Attribute_State::Viewport_Bit));
        s.desired_state.dirty |= YT_Attribute_State::Viewport_Bit;
        YT_TRY(s.desired_state.sync(s, YT_Attribute_State::Viewport_Bit));  // equal: nothing
        EXPECT_TRUE(s.binary_opcodes);  // restored after the record
        return YT_Result::Ok;
    });
    EXPECT_EQ("(Viewport Clip \r\n   (Contour 1 4 0,0 1000,0 1000,700 0,700) )", w.body);
}

TEST(Y2DViewport, ReadBack) {
    YT_Matrix_4x4 scale;
    scale.m[0] = 0.5;
    Written w = write_records([&](YT_Stream& s) {
        YT_Viewport viewport(s, "Clip", YT_Contour(s, 4, kSheet));
        viewport.units_option.units = YT_Units(scale, "inch");
        return viewport.write(s);
    });
    // Past the written record, the stream adds an empty viewport, a named-only 'A', and a B whose
    // unknown (Other 1) option is skipped before its Units are read.
    Reader r(y2d_header() + w.body + "(Viewport)(Viewport 'A')(Viewport B (Contour 1 3 0,0 1,0 1,1) (Other 1) (Units x ((1 0 0 0)(0 1 0 0)(0 0 1 0)(0 0 0 1))))(EndOfRVX)");
    YT_Viewport* viewport = r.next_as<YT_Viewport>();
    EXPECT_TRUE(viewport->name.equals("Clip", true));
    ASSERT_NE(nullptr, viewport->contour());
    EXPECT_EQ(4, viewport->contour()->total());
    EXPECT_EQ(kSheet[2], viewport->contour()->points()[2]);
    EXPECT_TRUE(viewport->units_option.units.equals(YT_Units(scale, "inch")));
    // Reading makes the current state's viewport equal to the record just read.
    YT_Viewport& current = r.stream.current_state().get<YT_Viewport>();
    EXPECT_TRUE(current.equals(*viewport));
    viewport = r.next_as<YT_Viewport>();
    EXPECT_EQ(nullptr, viewport->contour());
    viewport = r.next_as<YT_Viewport>();
    EXPECT_TRUE(viewport->name.equals("A", true));
    EXPECT_EQ(nullptr, viewport->contour());
    viewport = r.next_as<YT_Viewport>();
    EXPECT_TRUE(viewport->name.equals("B", true));
    ASSERT_NE(nullptr, viewport->contour());
    EXPECT_EQ(3, viewport->contour()->total());
    EXPECT_TRUE(viewport->units_option.units.units_name().equals("x", true));
    EXPECT_EQ(YT_Result::End_Of_Stream, r.next());
}

TEST(Y2DViewport, BadInput) {
    // The three inputs are an unrecognised Title option, a contour announcing 9 points with only
    // one given, and Units cut off. None may read as Ok.
    for (const char* bad : {"(Viewport A (Title x))", "(Viewport A (Contour 1 9 0,0))", "(Viewport A (Contour 1 2 0,0 1,1) (Units (("}) {
        Reader r(y2d_header() + bad);
        YT_Result::Enum result = r.next();
        EXPECT_NE(YT_Result::Ok, result) << bad;
    }
    // A single-byte opcode is rejected by the viewport's read_operands as Unexpected_Opcode.
    Reader single(y2d_header() + "F");
    YT_Viewport viewport;
    YT_Opcode byte;
    byte.set_token(YT_Opcode::Single_Byte, "F", 1);
    EXPECT_EQ(YT_Result::Unexpected_Opcode, viewport.read_operands(byte, single.stream));
}

TEST(Y2DViewport, OldStreamsCarryThePointsOfOneLoop) {
    // At version 41 the contour is written as the plain point set of its first loop, and it reads
    // back as a contour with one loop and the same points.
    Written w = write_records([](YT_Stream& s) { return YT_Viewport(s, "Clip", YT_Contour(s, 4, kSheet)).write(s); },
                              false, 41);
    Reader r("(RVX V00.41)" + w.body + "(EndOfRVX)");
    YT_Viewport* viewport = r.next_as<YT_Viewport>();
    ASSERT_NE(nullptr, viewport->contour());
    EXPECT_EQ(1, viewport->contour()->loop_count());
    EXPECT_EQ(kSheet[3], viewport->contour()->points()[3]);
}
