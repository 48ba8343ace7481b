// Point sets, polylines, polygons and the origin record.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

// Copies the points into a vector so the constructor gets a count and one contiguous array.
YT_Polyline line(std::initializer_list<YT_Logical_Point> points) {
    std::vector<YT_Logical_Point> v(points);
    return YT_Polyline(static_cast<int>(v.size()), v.data());
}

std::vector<YT_Logical_Point> points_of(const YT_Polyline& p) {
    return std::vector<YT_Logical_Point>(p.points(), p.points() + p.count());
}

// BYTES read back hold the polylines SETS, in order, and end.
void expect_polylines(const std::vector<uint8_t>& bytes, const std::vector<std::vector<YT_Logical_Point>>& sets) {
    // Only Polyline records are counted. The ASSERT stops before SETS is indexed past its end, and
    // the final check catches sets that never came back.
    size_t seen = 0;
    YT_Result::Enum r = read_each(bytes, [&](YT_Stream&, YT_Object& o) {
        if (o.class_code() == YT_Class_Code::Polyline) {
            ASSERT_LT(seen, sets.size());
            EXPECT_EQ(sets[seen], points_of(static_cast<YT_Polyline&>(o))) << seen;
            ++seen;
        }
    });
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ(sets.size(), seen);
}

// Gives the low 16 bits as two little-endian bytes. le32 appends the high half after the low, so
// 40000 gives the bytes 40 9C 00 00.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string le32(int32_t v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

}  // namespace

TEST(Y2DPolyline, BinaryForms) {
    struct Case {
        const char* what;
        std::vector<YT_Logical_Point> points;
        std::string body;
    };
    // Only the first point is absolute; each later one is an offset from the point before, so
    // 20,25 follows 10,10 as 10,15. In the last case the O record carries 100000,0, and the points
    // follow as offsets from it: 0,0, then 1,0 and 0,5.
    const Case cases[] = {
        {"16-bit line", {{10, 10}, {20, 25}}, "\x0C" + le16(10) + le16(10) + le16(10) + le16(15)},
        {"far line", {{40000, 0}, {40001, 1}}, "l" + le32(40000) + le32(0) + le32(1) + le32(1)},
        {"origin first", {{100000, 0}, {100001, 0}, {100001, 5}},
         "O" + le32(100000) + le32(0) + "\x10\x03"s + le16(0) + le16(0) + le16(1) + le16(0) + le16(0) + le16(5)},
    };
    for (const Case& c : cases) {
        auto bytes = write_stream_with([&](YT_Stream& s) {
            YT_Polyline p(static_cast<int>(c.points.size()), c.points.data());
            EXPECT_EQ(YT_Result::Ok, p.write(s));
            // flush_pending forces out the line held back for merging. Only after it are the bytes
            // final and the running point equal to the last point.
            EXPECT_EQ(YT_Result::Ok, s.flush_pending());
            EXPECT_EQ(c.points.back(), s.running_point) << c.what;
        }, true);
        EXPECT_EQ(hex(bytes_of(c.body)), hex(bytes_of(body_of(bytes)))) << c.what;
        ReadResult r = read_all(bytes);
        EXPECT_EQ(YT_Result::End_Of_Stream, r.result) << c.what;
    }
}

TEST(Y2DPolyline, CountsAndLongSets) {
    std::vector<YT_Logical_Point> many(300);
    for (int i = 0; i < 300; ++i)
        many[static_cast<size_t>(i)] = YT_Logical_Point(i, i % 7);
    auto bytes = write_stream_with([&](YT_Stream& s) { YT_Polygon(300, many.data()).write(s); }, true);
    std::string body = body_of(bytes);
    EXPECT_EQ("F\x10\x00\x2C\x00"s, body.substr(0, 5));  // fill on, then count 300

    // 70000 points is more than any 16-bit count can hold, yet the read must still give one
    // polygon with all of them.
    std::vector<YT_Logical_Point> huge(70000, YT_Logical_Point(1, 2));
    auto ascii = write_stream_with([&](YT_Stream& s) { YT_Polygon(70000, huge.data(), false).write(s); }, true);
    std::string text = body_of(ascii);
    EXPECT_EQ("FP 70000 1,2 1,2 1,2 1,2    1,2", text.substr(0, 31));  // no line breaks in a binary stream
    int polygons = 0;
    YT_Result::Enum r = read_each(ascii, [&](YT_Stream&, YT_Object& o) {
        if (o.class_code() == YT_Class_Code::Polygon) {
            ++polygons;
            EXPECT_EQ(70000, static_cast<YT_Polygon&>(o).count());  // every point kept
        }
    });
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ(1, polygons);
}

TEST(Y2DPolyline, MergesAtSharedEndPoints) {
    struct Case {
        std::vector<YT_Logical_Point> added;
        std::vector<YT_Logical_Point> joined;
    };
    // Each added line shares one end with 0,0 to 10,0. A line starting at its end is appended, and
    // a line ending at its start is prepended. In the two other cases the added line is turned
    // round first, so 10,10 to 10,0 is appended as 10,10.
    const Case cases[] = {
        {{{10, 0}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
        {{{20, 0}, {0, 0}}, {{20, 0}, {0, 0}, {10, 0}}},
        {{{10, 10}, {10, 0}}, {{0, 0}, {10, 0}, {10, 10}}},
        {{{0, 0}, {0, 5}}, {{0, 5}, {0, 0}, {10, 0}}},
    };
    for (const Case& c : cases) {
        YT_Polyline pending = line({{0, 0}, {10, 0}});
        YT_Polyline added(static_cast<int>(c.added.size()), c.added.data());
        ASSERT_TRUE(pending.merge(added));
        EXPECT_EQ(c.joined, points_of(pending));
    }
    YT_Polyline pending = line({{0, 0}, {10, 0}});
    // With no shared end, merge refuses and leaves the pending line as it was.
    EXPECT_FALSE(pending.merge(line({{5, 5}, {6, 6}})));
    EXPECT_EQ(2, pending.count());

    // A long chain grown at its front stays cheap and in order.
    YT_Polyline chain = line({{0, 0}, {1, 0}});
    // Each new segment ends at the chain's first point, so it goes to the front. Two points plus
    // 49999 merges give 50001.
    for (int i = 1; i < 50000; ++i)
        ASSERT_TRUE(chain.merge(line({{-i, 0}, {-i + 1, 0}})));
    EXPECT_EQ(50001, chain.count());
    EXPECT_EQ(YT_Logical_Point(-49999, 0), chain.points()[0]);
    EXPECT_EQ(YT_Logical_Point(1, 0), chain.points()[50000]);
}

TEST(Y2DPolyline, StreamMergesOrWritesEachLine) {
    // Merging is on by default. The second line starts at 10,0, where the first ends, so one P
    // record of three points comes out; with merge_drawables off, each line is its own L record.
    auto merged = write_stream_with([](YT_Stream& s) {
        line({{0, 0}, {10, 0}}).write(s);
        line({{10, 0}, {10, 10}}).write(s);
    }, false);
    EXPECT_EQ("\r\nP 3 0,0 10,0 10,10", body_of(merged));
    auto separate = write_stream_with([](YT_Stream& s) {
        s.merge_drawables = false;
        line({{0, 0}, {10, 0}}).write(s);
        line({{10, 0}, {10, 10}}).write(s);
    }, false);
    EXPECT_EQ("\r\nL 0,0 10,0\r\nL 10,0 10,10", body_of(separate));
}

TEST(Y2DPolyline, AColourChangeBetweenTwoLinesFlushesTheFirst) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        line({{0, 0}, {10, 0}}).write(s);
        // Marking the colour dirty between the lines makes the stream write the held-back line
        // before the Color record, so the two lines are not merged.
        s.desired_state.get<YT_Color>() = YT_Color(0xFFFF0000, YT_Color::No_Mapping);
        s.desired_state.dirty |= YT_Attribute_State::Color_Bit;
        line({{10, 0}, {10, 10}}).write(s);
    }, false);
    EXPECT_EQ("\r\nL 0,0 10,0\r\n(Color 255,0,0,255)\r\nL 10,0 10,10", body_of(bytes));
}

TEST(Y2DPolyline, TheFillIsSwitchedForEachKind) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        std::vector<YT_Logical_Point> tri = {{0, 0}, {5, 0}, {0, 5}};
        YT_Polygon(3, tri.data()).write(s);
        line({{0, 0}, {10, 0}}).write(s);
    }, false);
    // The fill-on and fill-off switches are read as records of their own, which puts the polygon
    // at index 2 and the polyline at index 4.
    EXPECT_EQ("\r\nF\r\nP 3 0,0 5,0 0,5\r\nf\r\nL 0,0 10,0", body_of(bytes));
    ReadResult r = read_all(bytes);
    EXPECT_EQ(YT_Result::End_Of_Stream, r.result);
    ASSERT_EQ(6u, r.records.size());
    EXPECT_EQ("51 0,0 5,0 0,5", r.records[2]);  // polygon while the fill is on
    EXPECT_EQ("52 0,0 10,0", r.records[4]);     // polyline after it is off
}

TEST(Y2DPolyline, RoundTripOfMixedSets) {
    std::vector<std::vector<YT_Logical_Point>> sets;
    for (int k = 0; k < 40; ++k) {
        std::vector<YT_Logical_Point> v;
        // Sets hold 2 to 6 points. Every third set steps x by 70000, beyond the 16-bit range, and
        // the others step by 7, so both operand widths occur. Merging is off, so each set returns
        // as its own record.
        for (int i = 0; i < 2 + k % 5; ++i)
            v.emplace_back(k * 1000 + i * (k % 3 == 0 ? 70000 : 7), i * 13 - k);
        sets.push_back(v);
    }
    for (bool binary : {true, false}) {
        auto bytes = write_stream_with([&](YT_Stream& s) {
            s.merge_drawables = false;
            for (auto& v : sets)
                YT_Polyline(static_cast<int>(v.size()), v.data()).write(s);
        }, binary);
        expect_polylines(bytes, sets);
    }
}

// Chains of lines merge while they are held back; each held-back line takes
// the storage of the one written before it, longer or shorter, and the
// chains still come back whole whether they grow at the end or the front.
TEST(Y2DPolyline, HeldBackChainsComeBackWhole) {
    std::vector<std::vector<YT_Logical_Point>> chains;
    for (int k = 0; k < 60; ++k) {
        std::vector<YT_Logical_Point> chain;
        // Chain k has 2 + (7k mod 11) points starting at x = 5000k and is at most 110 wide. No two
        // chains touch, so nothing merges across them.
        for (int i = 0; i <= 1 + k * 7 % 11; ++i)
            chain.emplace_back(k * 5000 + i * 10, (i % 2) * (k + 1));
        chains.push_back(chain);
    }
    for (bool binary : {true, false}) {
        auto bytes = write_stream_with([&](YT_Stream& s) {
            for (size_t k = 0; k < chains.size(); ++k) {
                const auto& c = chains[k];
                const size_t segments = c.size() - 1;
                // Each chain is written one segment at a time. Even chains go from start to end,
                // so each segment starts where the pending line ends. Odd chains go from last to
                // first, so each segment ends where the pending line starts.
                for (size_t j = 0; j < segments; ++j) {
                    size_t i = k % 2 ? segments - 1 - j : j;  // odd chains grow at the front
                    ASSERT_EQ(YT_Result::Ok, line({c[i], c[i + 1]}).write(s));
                }
            }
        }, binary);
        expect_polylines(bytes, chains);
    }
}

TEST(Y2DPolyline, ReadErrors) {
    // A zero count, a point that is not a number and a line of one point each end the read with
    // Bad_Data.
    for (const char* text : {"(Y2D V06.00)P 0 (EndOfRVX)", "(Y2D V06.00)P 2 1,1 x(EndOfRVX)",
                             "(Y2D V06.00)L 1,1(EndOfRVX)"}) {
        EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of(text)).result) << text;
    }
    // An empty polyline's write answers Bad_Data, here on a stream that was never opened.
    EXPECT_EQ(YT_Result::Bad_Data, YT_Polyline().write(*std::make_unique<YT_Stream>()));
}

TEST(Y2DPolyline, BoundsWidenByHalfTheLineWeight) {
    YT_Stream s;
    YT_Polyline p = line({{10, 20}, {-5, 40}});
    // Without a line weight, the bounds are the corner-wise minimum and maximum: -5,20 and 10,40.
    p.update_bounds(s);
    EXPECT_EQ(YT_Logical_Point(-5, 20), p.bounds_min);
    EXPECT_EQ(YT_Logical_Point(10, 40), p.bounds_max);
    // A weight of 5 widens each side by 2, half the weight rounded down, giving -7,18 and 12,42.
    // The state's line weight bit must then be dirty.
    s.current_state().get<YT_Line_Weight>().set_value(5);
    YT_Polyline q = line({{10, 20}, {-5, 40}});
    q.update_bounds(s);
    EXPECT_EQ(YT_Logical_Point(-7, 18), q.bounds_min);
    EXPECT_EQ(YT_Logical_Point(12, 42), q.bounds_max);
    EXPECT_TRUE(s.current_state().dirty & YT_Attribute_State::Line_Weight_Bit);
}
