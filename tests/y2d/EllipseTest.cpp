// Ellipses and circles.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Ellipse.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

// Builds a two-byte string with the low byte first, so 16384 (0x4000) becomes the bytes 00 40;
// only the low 16 bits of V are used.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Builds four bytes from the low half and then the high half, so -3 becomes FD FF FF FF.
std::string le32(int32_t v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

// The ellipses read from BYTES.
std::vector<YT_Outline_Ellipse> read_ellipses(const std::vector<uint8_t>& bytes, YT_Result::Enum& result,
                                              std::vector<int>* codes = nullptr) {
    // Only objects that are YT_Ellipse are kept. Each is rebuilt as an outline ellipse whatever
    // its fill class, so the class code, when asked for, is the only trace of the class that was
    // read.
    std::vector<YT_Outline_Ellipse> out;
    result = read_each(bytes, [&](YT_Stream&, YT_Object& o) {
        if (auto* e = dynamic_cast<YT_Ellipse*>(&o)) {
            out.emplace_back(e->centre().m_x, e->centre().m_y, e->major(), e->minor(), e->start(),
                             static_cast<uint16_t>(e->end()), e->rotation());
            if (codes)
                codes->push_back(e->class_code());
        }
    });
    return out;
}

}  // namespace

TEST(Y2DEllipse, FullCircleInBothForms) {
    // The binary form of a full circle (equal axes, no rotation) is opcode 0x92, then the centre
    // and one radius as 32-bit values, then start and end as 16-bit angles that are both zero.
    auto binary = write_stream_with([](YT_Stream& s) { YT_Outline_Ellipse(50, 50, 100, 100, 0, 0, 0).write(s); }, true);
    EXPECT_EQ(hex(bytes_of("\x92"s + le32(50) + le32(50) + le32(100) + le16(0) + le16(0))),
              hex(bytes_of(body_of(binary))));
    auto ascii = write_stream_with([](YT_Stream& s) { YT_Outline_Ellipse(50, 50, 100, 100, 0, 0, 0).write(s); }, false);
    // In ASCII the same circle takes the short form "R x,y radius" on a new line.
    EXPECT_EQ("\r\nR 50,50 100", body_of(ascii));
    // Both encodings read back to one ellipse whose end is 65536, a full turn, rather than the 0
    // that was written.
    for (const auto* bytes : {&binary, &ascii}) {
        YT_Result::Enum r;
        auto read = read_ellipses(*bytes, r);
        EXPECT_EQ(YT_Result::End_Of_Stream, r);
        ASSERT_EQ(1u, read.size());
        EXPECT_EQ(YT_Logical_Point(50, 50), read[0].centre());
        EXPECT_EQ(65536, read[0].end());
    }
}

TEST(Y2DEllipse, WrittenForms) {
    struct Case {
        YT_Outline_Ellipse e;
        bool binary;
        std::string body;
    };
    // Angles run 65536 to a turn. A circle has no rotation field, so its rotation of 16384 is
    // added to both angles: 0 becomes 16384 and 16384 becomes 32768. A non-circular ellipse uses
    // opcode 'e', with 32-bit axes and 16-bit start, end and rotation, and end 50 stays below
    // start 100.
    const Case cases[] = {
        {YT_Outline_Ellipse(1, 2, 200, 100, 0, 0, 0), false, "\r\n(Ellipse 1,2 200,100 0,65536 0)"},
        {YT_Outline_Ellipse(1, 2, 10, 10, 0, 16384, 16384), true,
         "\x92"s + le32(1) + le32(2) + le32(10) + le16(16384) + le16(32768)},
        {YT_Outline_Ellipse(1, 2, 10, 10, 0, 16384, 16384), false, "\r\n(Circle 1,2 10 16384,32768)"},
        {YT_Outline_Ellipse(-3, 4, 9, 5, 100, 50, 7), true,
         "e"s + le32(-3) + le32(4) + le32(9) + le32(5) + le16(100) + le16(50) + le16(7)},
    };
    for (const Case& c : cases) {
        YT_Outline_Ellipse e = c.e;
        auto bytes = write_stream_with([&](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, e.write(s)); }, c.binary);
        EXPECT_EQ(hex(bytes_of(c.body)), hex(bytes_of(body_of(bytes))));
        YT_Result::Enum r;
        auto read = read_ellipses(bytes, r);
        EXPECT_EQ(YT_Result::End_Of_Stream, r) << c.body;
        ASSERT_EQ(1u, read.size());
        // Only the axes are compared, because the angles may come back normalised.
        EXPECT_EQ(c.e.major(), read[0].major());
        EXPECT_EQ(c.e.minor(), read[0].minor());
    }
}

TEST(Y2DEllipse, ReadAnglesAreNormalised) {
    // The body holds an 'e' ellipse with start 100 and end 50, then an 'r' circle with centre 1,1
    // and radius 7 and no angle fields, framed by the header and the end token.
    std::string e = "(Y2D V06.00)e"s + le32(0) + le32(0) + le32(9) + le32(5) + le16(100) + le16(50) + le16(0) +
                    "r"s + le32(1) + le32(1) + le32(7) + "(EndOfRVX)";
    YT_Result::Enum r;
    auto read = read_ellipses(bytes_of(e), r);
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    ASSERT_EQ(2u, read.size());
    // An end below the start reads as end plus a turn, 50 + 65536 = 65586. The 'r' circle reads as
    // a full turn.
    EXPECT_EQ(65586, read[0].end());
    EXPECT_EQ(65536, read[1].end());
    // A circle read from 'r' is written again as 0x92.
    auto again = write_stream_with([&](YT_Stream& s) { read[1].write(s); }, true);
    EXPECT_EQ('\x92', body_of(again)[0]);
    // A negative start angle in the ASCII circle form is rejected.
    EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of("(Y2D V06.00)(Circle 1,1 5 -1,5)(EndOfRVX)")).result);
}

TEST(Y2DEllipse, TheFillChoosesTheClass) {
    YT_Result::Enum r;
    std::vector<int> codes;
    // The fill attribute in force chooses the class. The first "R" is an outline (49). After "F",
    // both the "R" and the "E" are filled (22). After "f", the "(Circle" is an outline again (49).
    read_ellipses(bytes_of("(Y2D V06.00)R 1,1 5 F R 1,1 5 E 1,1 5,4 f(Circle 1,1 5 0,10)(EndOfRVX)"), r, &codes);
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ((std::vector<int>{49, 22, 22, 49}), codes);
    auto filled = write_stream_with([](YT_Stream& s) { YT_Filled_Ellipse(1, 1, 5, 5, 0, 0, 0).write(s); }, false);
    // A filled ellipse writes the "F" fill attribute on its own line before the circle.
    EXPECT_EQ("\r\nF\r\nR 1,1 5", body_of(filled));
}

TEST(Y2DEllipse, ApplicationRotationTurnsTheEllipse) {
    // Degrees convert at 65536 units per 360: 90 gives 16384 and 270 gives 49152.
    for (auto [degrees, rotation] : {std::pair<int, int>{90, 16384}, {270, 49152}}) {
        YT_Stream s;
        s.transform_rotation = degrees;
        YT_Outline_Ellipse e(10, 10, 5, 3, 0, 0, 0);
        e.transform(s);
        EXPECT_EQ(rotation, e.rotation());
        e.transform(s);  // once only
        EXPECT_EQ(rotation, e.rotation());
    }
}

TEST(Y2DEllipse, BoundsOfCirclesAndArcs) {
    YT_Stream s;
    YT_Outline_Ellipse full(100, 100, 10, 10, 0, 0, 0);
    // A radius-10 circle at 100,100 spans 90 to 111, so the maximum lies one past centre plus
    // radius.
    full.update_bounds(s);
    ASSERT_TRUE(full.bounds_valid);
    EXPECT_EQ(YT_Logical_Point(90, 90), full.bounds_min);
    EXPECT_EQ(YT_Logical_Point(111, 111), full.bounds_max);
    // The quarter arc runs from start 0 to end 16384, so its bounds cover only the positive
    // quadrant from the centre, 0,0 to 11,11.
    YT_Outline_Ellipse quarter(0, 0, 10, 10, 0, 16384, 0);  // from +x to +y
    quarter.update_bounds(s);
    EXPECT_EQ(YT_Logical_Point(0, 0), quarter.bounds_min);
    EXPECT_EQ(YT_Logical_Point(11, 11), quarter.bounds_max);
    // An angle of 1.0 lies inside the span 0 to 2 and 3.0 does not.
    EXPECT_TRUE(YT_Ellipse::angle_in_arc(1.0, 0.0, 2.0));
    EXPECT_FALSE(YT_Ellipse::angle_in_arc(3.0, 0.0, 2.0));
}
