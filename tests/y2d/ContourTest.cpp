// Contours.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Contour.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

const std::vector<YT_Logical_Point> kSquare = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};

// The value is written low byte first in two's complement, so -1000 becomes 0x18 0xFC.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// This returns a copy of the last Contour read, or a default one if none was read.
YT_Contour read_contour(const std::vector<uint8_t>& bytes, YT_Result::Enum& result) {
    YT_Contour found;
    result = read_each(bytes, [&](YT_Stream&, YT_Object& o) {
        if (o.class_code() == YT_Class_Code::Contour)
            found = static_cast<YT_Contour&>(o);
    });
    return found;
}

}  // namespace

TEST(Y2DContour, OneLoopInBothForms) {
    auto binary = write_stream_with([](YT_Stream& s) { YT_Contour(s, 4, kSquare.data()).write(s); }, true);
    // After opcode 0x0B, loop count 1 and point count 4, each point after the first is stored as
    // its difference from the one before. (1000,1000) follows (1000,0) as 0,1000, and (0,1000)
    // follows as -1000,0.
    EXPECT_EQ(hex(bytes_of("\x0B\x01\x04"s + le16(0) + le16(0) + le16(1000) + le16(0) + le16(0) + le16(1000) +
                           le16(-1000) + le16(0))),
              hex(bytes_of(body_of(binary))));
    auto ascii = write_stream_with([](YT_Stream& s) { YT_Contour(s, 4, kSquare.data()).write(s); }, false);
    // The ASCII form keeps absolute coordinates after the loop count and point count.
    EXPECT_EQ("\r\n   (Contour 1 4 0,0 1000,0 1000,1000 0,1000)", body_of(ascii));
    for (const auto* bytes : {&binary, &ascii}) {
        YT_Result::Enum r;
        YT_Contour read = read_contour(*bytes, r);
        EXPECT_EQ(YT_Result::End_Of_Stream, r);
        EXPECT_EQ(std::vector<int32_t>{4}, read.loop_sizes());
        EXPECT_EQ(kSquare, std::vector<YT_Logical_Point>(read.points(), read.points() + read.total()));
    }
}

TEST(Y2DContour, SeveralLoopsAndFarFirstPoint) {
    std::vector<YT_Logical_Point> pts = {{100000, 5}, {100010, 5}, {100010, 15}, {7, 7}, {8, 8}, {9, 7}};
    int32_t sizes[2] = {3, 3};
    auto bytes = write_stream_with([&](YT_Stream& s) {
        YT_Contour c;
        // Each contour takes the stream's next incarnation number as its identity.
        c.set(s.incarnation++, 2, sizes, 6, pts.data());
        EXPECT_EQ(YT_Result::Ok, c.write(s));
    }, true);
    std::string body = body_of(bytes);
    EXPECT_EQ('k', body[0]);  // the jump between the loops needs 32-bit differences
    YT_Result::Enum r;
    YT_Contour read = read_contour(bytes, r);
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ((std::vector<int32_t>{3, 3}), read.loop_sizes());
    EXPECT_EQ(pts, std::vector<YT_Logical_Point>(read.points(), read.points() + read.total()));
}

TEST(Y2DContour, EqualityByIncarnationOrPoints) {
    YT_Stream s;
    // Each construction from the stream takes a new incarnation, yet equal point lists compare
    // equal. The 3-point contour differs from the 4-point one.
    YT_Contour a(s, 4, kSquare.data()), b(s, 4, kSquare.data());
    EXPECT_NE(a.incarnation(), b.incarnation());
    EXPECT_TRUE(a == b);
    YT_Contour c(s, 3, kSquare.data());
    EXPECT_FALSE(a == c);
}

TEST(Y2DContour, LongContoursKeepEveryPoint) {
    // The 70000 points are more than 16 bits can count, and every one must come back.
    std::vector<YT_Logical_Point> many(70000, YT_Logical_Point(3, 4));
    auto bytes = write_stream_with([&](YT_Stream& s) { YT_Contour(s, 70000, many.data()).write(s); }, true);
    YT_Result::Enum r;
    YT_Contour read = read_contour(bytes, r);
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ(70000, read.total());
}

TEST(Y2DContour, BadRecords) {
    // The cases are a contour with no loops, a negative loop size, and two sizes whose sum
    // overflows 32 bits.
    for (const char* text : {"(Y2D V06.00)(Contour 0)(EndOfRVX)", "(Y2D V06.00)(Contour 1 -2)(EndOfRVX)",
                             "(Y2D V06.00)(Contour 2 2147483647 2147483647)(EndOfRVX)"}) {
        EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of(text)).result) << text;
    }
    int32_t wrong[1] = {5};
    YT_Contour c;
    // The loop sizes add up to 5 while only 4 points are given, so write refuses the contour.
    c.set(1, 1, wrong, 4, kSquare.data());
    YT_Stream s;
    EXPECT_EQ(YT_Result::Bad_Data, c.write(s));
}
