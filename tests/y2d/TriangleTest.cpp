// Polymarkers, polytriangles (with strip merging) and the Gouraud drawables.

#include <gtest/gtest.h>

#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Gouraud.h"
#include "y2d/YT_Polymarker.h"
#include "y2d/YT_Polytriangle.h"

using namespace y2dtest;

namespace {

using Points = std::vector<YT_Logical_Point>;

// Renders points as "(x,y)" pairs run together, so a failure prints whole strips in readable form.
std::string text(const Points& points) {
    std::string out;
    for (const auto& p : points)
        out += "(" + std::to_string(p.m_x) + "," + std::to_string(p.m_y) + ")";
    return out;
}

// Keeps the read-back objects that are of type T, in the order they were read.
template <class T>
std::vector<const T*> all_of(const Read_Back& back) {
    std::vector<const T*> out;
    for (const auto& object : back.objects)
        if (auto* typed = dynamic_cast<const T*>(object.get()))
            out.push_back(typed);
    return out;
}

// Copies count() points out of the set into a vector that can be compared.
Points points_of(const YT_Point_Set& set) { return Points(set.points(), set.points() + set.count()); }

}  // namespace

// yt_join_strips extends a in place when the two strips share an edge and returns true. The
// no-join cases expect a unchanged after a false return.
TEST(Y2DPolytriangle, JoiningStripsTable) {
    struct Case {
        Points a, b;
        bool joined;
        Points strip;
    } cases[] = {
        // B continues A's last edge (case 0).
        {{{0, 0}, {10, 0}, {0, 10}}, {{10, 0}, {0, 10}, {10, 10}}, true, {{0, 0}, {10, 0}, {0, 10}, {10, 10}}},
        // A's last edge reversed at B's end (case 2).
        {{{0, 0}, {10, 0}, {0, 10}}, {{5, 5}, {0, 10}, {10, 0}}, true, {{0, 0}, {10, 0}, {0, 10}, {5, 5}}},
        // B leads into A's first edge (case 1).
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{7, 7}, {1, 1}, {2, 2}}, true, {{7, 7}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // B's first edge is A's first reversed (case 3), strips of four.
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{2, 2}, {1, 1}, {8, 8}, {9, 9}}, true,
         {{9, 9}, {8, 8}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // A single triangle is turned to share the strip's last edge.
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{4, 4}, {3, 3}, {6, 6}}, true, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}}},
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{6, 6}, {3, 3}, {4, 4}}, true, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}}},
        // ... or its first edge.
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{1, 1}, {6, 6}, {2, 2}}, true, {{6, 6}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // Nothing shared.
        {{{0, 0}, {10, 0}, {0, 10}}, {{50, 50}, {60, 50}, {50, 60}}, false, {{0, 0}, {10, 0}, {0, 10}}},
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{1, 1}, {9, 9}, {3, 3}, {8, 8}}, false, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    };
    for (const Case& c : cases) {
        // A copy, because the join rewrites its first argument.
        Points a = c.a;
        EXPECT_EQ(c.joined, yt_join_strips(a, c.b)) << text(c.a) << " + " << text(c.b);
        EXPECT_EQ(text(c.strip), text(a)) << text(c.a) << " + " << text(c.b);
    }
}

// first and second share the edge (10,0)-(0,10) and join. third shares (0,10)-(10,10) with the
// joined strip and adds (5,5). apart shares nothing, so the stream holds two strips.
TEST(Y2DPolytriangle, TrianglesMergeIntoStripsInTheStream) {
    for (bool binary : {true, false}) {
        Writer w(binary);
        Points first = {{0, 0}, {10, 0}, {0, 10}}, second = {{10, 0}, {0, 10}, {10, 10}};
        Points third = {{5, 5}, {0, 10}, {10, 10}}, apart = {{500, 500}, {600, 500}, {500, 600}};
        for (const Points* p : {&first, &second, &third, &apart})
            ASSERT_EQ(YT_Result::Ok, YT_Polytriangle(3, p->data()).write(w.stream));
        // A two-point polytriangle still returns Ok but writes no bytes.
        Points two = {{1, 1}, {2, 2}};
        size_t before = w.size();
        EXPECT_EQ(YT_Result::Ok, YT_Polytriangle(2, two.data()).write(w.stream));
        EXPECT_EQ(before, w.size());
        // The stream is closed before reading, so the reader can reach End_Of_Stream.
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        Read_Back back = read_objects(w.data());
        ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
        auto strips = all_of<YT_Polytriangle>(back);
        ASSERT_EQ(2u, strips.size());
        EXPECT_EQ("(0,0)(10,0)(0,10)(10,10)(5,5)", text(points_of(strips[0]->point_set())));
        EXPECT_EQ(text(apart), text(points_of(strips[1]->point_set())));
    }
}

// Three markers of 1, 2 and 3 points cover consecutive slices of the six points and come back as
// one marker holding all six, in order.
TEST(Y2DPolymarker, ConsecutiveMarkersReachTheStreamAsOne) {
    Writer w;
    Points points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    ASSERT_EQ(YT_Result::Ok, YT_Polymarker(1, points.data()).write(w.stream));
    ASSERT_EQ(YT_Result::Ok, YT_Polymarker(2, points.data() + 1).write(w.stream));
    ASSERT_EQ(YT_Result::Ok, YT_Polymarker(3, points.data() + 3).write(w.stream));
    ASSERT_EQ(YT_Result::Ok, w.stream.close());
    Read_Back back = read_objects(w.data(), true);
    ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
    auto markers = all_of<YT_Polymarker>(back);
    ASSERT_EQ(1u, markers.size());
    EXPECT_EQ(text(points), text(points_of(markers[0]->point_set())));

    Writer separate;
    // With merge_drawables off, the same writes stay as two separate markers.
    separate.stream.merge_drawables = false;
    ASSERT_EQ(YT_Result::Ok, YT_Polymarker(1, points.data()).write(separate.stream));
    ASSERT_EQ(YT_Result::Ok, YT_Polymarker(2, points.data() + 1).write(separate.stream));
    ASSERT_EQ(YT_Result::Ok, separate.stream.close());
    EXPECT_EQ(2u, all_of<YT_Polymarker>(read_objects(separate.data())).size());
}

// Each color appears to be 0xAARRGGBB, written as r,g,b,a: 0xFFFF0000 gives 255,0,0,255 and
// 0x8000FF00 gives 0,255,0,128. After three point-and-color pairs the line breaks and the fourth
// pair is indented.
TEST(Y2DGouraud, AsciiFormPutsThreePointsToALine) {
    Points points = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    uint32_t colors[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};
    Writer w(false);
    size_t mark = w.size();
    ASSERT_EQ(YT_Result::Ok, YT_Gouraud_Polyline(4, points.data(), colors).write(w.stream));
    EXPECT_EQ("\r\n(GourLine 4\r\n    0,0 255,0,0,255 10,0 0,255,0,128 0,10 0,0,255,255\r\n    10,10 255,255,255,0)",
              w.since(mark));
}

TEST(Y2DGouraud, VersionsAndFill) {
    Points points = {{0, 0}, {10, 0}, {0, 10}};
    uint32_t colors[] = {1, 2, 3};
    // At version 550 the Gouraud polytriangle writes nothing while the polyline still writes
    // bytes; both return Ok.
    Writer old(true, 550, YT_Stream::Write);
    size_t mark = old.size();
    EXPECT_EQ(YT_Result::Ok, YT_Gouraud_Polytriangle(3, points.data(), colors).write(old.stream));
    EXPECT_EQ("", old.since(mark));
    EXPECT_EQ(YT_Result::Ok, YT_Gouraud_Polyline(3, points.data(), colors).write(old.stream));
    EXPECT_NE("", old.since(mark));
    // A shaded triangle turns the fill on first; fewer than three points draw nothing.
    Writer w;
    mark = w.size();
    EXPECT_EQ(YT_Result::Ok, YT_Gouraud_Polytriangle(2, points.data(), colors).write(w.stream));
    EXPECT_EQ("", w.since(mark));
    EXPECT_EQ(YT_Result::Ok, YT_Gouraud_Polytriangle(3, points.data(), colors).write(w.stream));
    EXPECT_EQ('F', w.since(mark)[0]);
}

TEST(Y2DGouraud, RoundTripsInEveryForm) {
    Points near = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    // These coordinates need more than 16 bits, unlike near.
    Points far = {{100000, 100000}, {10, 200000}, {0, 10}};
    Points two_far = {{100000, 7}, {100010, 7}};
    Points far_near = {{100000, 5}, {100010, 5}, {100000, 15}};  // an origin record, then 16 bits
    uint32_t colors[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};
    // two_far has only two points, so only a polyline is written for it. written records every
    // point set in writing order, so that read[i] can be matched with written[i].
    for (bool binary : {true, false}) {
        Writer w(binary);
        std::vector<YT_Colored_Point_Set> written;
        for (const Points* p : {&near, &far, &two_far, &far_near}) {
            YT_Gouraud_Polyline line(static_cast<int>(p->size()), p->data(), colors);
            written.push_back(line.point_set());
            ASSERT_EQ(YT_Result::Ok, line.write(w.stream));
            if (p->size() >= 3) {
                YT_Gouraud_Polytriangle triangles(static_cast<int>(p->size()), p->data(), colors);
                written.push_back(triangles.point_set());
                ASSERT_EQ(YT_Result::Ok, triangles.write(w.stream));
            }
        }
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        // Each stream is read once as a whole and once byte by byte, and both readings must give
        // the same points and colors.
        for (bool bytewise : {false, true}) {
            Read_Back back = read_objects(w.data(), bytewise);
            ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
            std::vector<const YT_Colored_Point_Set*> read;
            for (const auto& object : back.objects) {
                if (auto* line = dynamic_cast<const YT_Gouraud_Polyline*>(object.get()))
                    read.push_back(&line->point_set());
                if (auto* triangles = dynamic_cast<const YT_Gouraud_Polytriangle*>(object.get()))
                    read.push_back(&triangles->point_set());
            }
            ASSERT_EQ(written.size(), read.size());
            for (size_t i = 0; i < read.size(); ++i) {
                EXPECT_EQ(text(points_of(written[i])), text(points_of(*read[i]))) << i;
                EXPECT_EQ(written[i].colors(), read[i]->colors()) << i;
            }
        }
    }
}

// Each record follows a version 6.00 header with no EndOfRVX terminator. The truncated binary
// records run out as End_Of_File, while the malformed ASCII ones give Bad_Data.
TEST(Y2DGouraud, BadRecords) {
    struct Case {
        std::string record;
        YT_Result::Enum expected;
    } cases[] = {
        {"(Gouraud 0)", YT_Result::Bad_Data},
        {"(GourLine 2 0,0 1,2,3,4 5,5)", YT_Result::Bad_Data},
        {std::string("q\x02\0\0\0\0\0\0\0\0\x01\x02\x03", 13), YT_Result::End_Of_File},
        {std::string("\x07\0\xFF\xFF", 4), YT_Result::End_Of_File},  // 65791 points announced, none there
    };
    for (const Case& c : cases) {
        Read_Back back = read_objects(bytes_of("(Y2D V06.00)" + c.record));
        EXPECT_EQ(c.expected, back.result) << hex(bytes_of(c.record));
    }
}
