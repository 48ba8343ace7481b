// The walk through blocks: placement of inserted entities, nesting limits,
// and the view record.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using painttest::paint;
using Calls = std::vector<std::string>;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// Block "B" with base point (1, 1): a line (1,1)-(2,1), an arc of radius 1
// at (1,1) from 0 to 90 degrees, a solid, and a text.
const Groups kBlock = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "1", "20", "1",
                       "0", "LINE", "8", "0", "10", "1", "20", "1", "11", "2", "21", "1",
                       "0", "ARC", "8", "0", "10", "1", "20", "1", "40", "1", "50", "0", "51", "90",
                       "0", "SOLID", "8", "0", "10", "1", "20", "1", "11", "2", "21", "1", "12", "1", "22", "2",
                       "13", "1", "23", "2",
                       "0", "TEXT", "8", "0", "10", "1", "20", "1", "40", "1", "1", "t",
                       "0", "ENDBLK"};

Calls insertB(const Groups& insert) {
    return paint(kBlock, concat({{"0", "INSERT", "8", "0", "2", "B"}, insert}), 10).drawables();
}

TEST(DxfPaintWalk, InsertPlacementMovesScalesTurnsAndMirrors) {
    // At (5, 5): the base point lands on the insertion point.
    EXPECT_EQ(insertB({"10", "5", "20", "5"}),
              (Calls{"polyline 50,50 60,50", "ellipse 50,50 10,10 0,16384 0",
                     "polyline 60,50 50,50", "polyline 60,50 50,60", "polyline 50,50 50,60", "polygon 60,50 50,50 50,60",
                     "text 50,50 h13 r0 s1200 o0 u0 't'"}));
    // Turned a quarter: the line points up, the arc runs from a quarter to
    // half a turn, the text is turned.
    EXPECT_EQ(insertB({"10", "5", "20", "5", "50", "90"}),
              (Calls{"polyline 50,50 50,60", "ellipse 50,50 10,10 16384,32768 0",
                     "polyline 50,60 50,50", "polyline 50,60 40,50", "polyline 50,50 40,50", "polygon 50,60 50,50 40,50",
                     "text 50,50 h13 r16384 s1200 o0 u0 't'"}));
    // Scaled 2 by 3: the circle becomes an ellipse (its major axis along y,
    // so from 3/4 of a turn to a whole one in its own frame), the text
    // grows with y and is stretched along x by 2/3 of that.
    EXPECT_EQ(insertB({"10", "0", "20", "0", "41", "2", "42", "3"}),
              (Calls{"polyline 0,0 20,0", "ellipse 0,0 30,20 49152,0 16384",
                     "polyline 20,0 0,0", "polyline 20,0 0,30", "polyline 0,0 0,30", "polygon 20,0 0,0 0,30",
                     "text 0,0 h39 r0 s1200 o0 u0 w682 't'"}));
    // Mirrored in x: the arc runs from 90 to 180 degrees; the text is a
    // backward one, reading to the right and ending at its point (its one
    // glyph measured 10 wide).
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    EXPECT_EQ(insertB({"10", "0", "20", "0", "41", "-1"}),
              (Calls{"polyline 0,0 -10,0", "ellipse 0,0 10,10 16384,32768 0",
                     "polyline -10,0 0,0", "polyline -10,0 0,10", "polyline 0,0 0,10", "polygon -10,0 0,0 0,10",
                     "text -10,0 h13 r0 s1200 o0 u0 't'"}));
}

TEST(DxfPaintWalk, NestedInsertsComposeTheirPlacements) {
    const Groups blocks = concat({kBlock, {"0", "BLOCK", "8", "0", "2", "OUTER", "70", "0", "10", "0", "20", "0",
                                           "0", "INSERT", "8", "0", "2", "B", "10", "1", "20", "1", "50", "90",
                                           "0", "ENDBLK"}});
    const Calls drawn =
        paint(blocks, {"0", "INSERT", "8", "0", "2", "OUTER", "10", "10", "20", "0", "41", "2", "42", "2"}, 10)
            .drawables();
    ASSERT_FALSE(drawn.empty());
    // (1,1)-(2,1) in B: base removed, turned a quarter, moved to (1,1),
    // scaled by 2 and moved to (10,0): (12,2)-(12,4).
    EXPECT_EQ(drawn[0], "polyline 120,20 120,40");
}

TEST(DxfPaintWalk, DeepChainsStopAtTheDepthLimitAndFanOutIsBounded) {
    // B0 inserts B1 ... B99; each holds a line: 64 levels are painted.
    Groups chain;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "B" + std::to_string(i);
        chain = concat({chain, {"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0",
                                "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0"}});
        if (i < 99) chain = concat({chain, {"0", "INSERT", "8", "0", "2", "B" + std::to_string(i + 1), "10", "0", "20", "0"}});
        chain = concat({chain, {"0", "ENDBLK"}});
    }
    EXPECT_EQ(paint(chain, {"0", "INSERT", "8", "0", "2", "B0", "10", "0", "20", "0"}).drawables().size(), 64u);

    // F0 inserts F1 four times, F1 inserts F2 four times, ... 4^20 lines in
    // all: the walk stops at its budget of block entities.
    Groups fan;
    for (int i = 0; i < 20; ++i) {
        fan = concat({fan, {"0", "BLOCK", "8", "0", "2", "F" + std::to_string(i), "70", "0", "10", "0", "20", "0"}});
        for (int k = 0; k < 4 && i < 19; ++k) {
            fan = concat({fan, {"0", "INSERT", "8", "0", "2", "F" + std::to_string(i + 1), "10", "0", "20", "0"}});
        }
        fan = concat({fan, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "0", "ENDBLK"}});
    }
    class Counter : public painttest::IgnoringTarget {
    public:
        size_t lines = 0;
        void polyline(const dxf_logical_point*, size_t) override { ++lines; }
    };
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(fan, {"0", "INSERT", "8", "0", "2", "F0", "10", "0", "20", "0"})),
              1);
    Counter counter;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, counter), 1);
    EXPECT_GT(counter.lines, 500000u);
    EXPECT_LE(counter.lines, size_t(1) << 20);
}

// Drawings of many blocks, each a row of N things 20 units apart: thing i
// draws the line (20 i, 0)-(20 i + 10, 0) and a text of its own.
struct ManyBlocks {
    Groups blocks, entities;
};

// N aligned dimensions in model space, dimension i drawn from its block
// "*D<i>" as CAD programs save them: its dimension line, two extension
// lines, its text "D<i>" as MTEXT, two arrow INSERTs and its definition
// points.
ManyBlocks dimensions(int n) {
    ManyBlocks d;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "*D" + std::to_string(i);
        const std::string x = std::to_string(20 * i), x10 = std::to_string(20 * i + 10),
                          x5 = std::to_string(20 * i + 5);
        d.blocks.insert(d.blocks.end(),
                        {"0", "BLOCK", "8", "0", "2", name, "70", "1", "10", "0", "20", "0",
                         "0", "LINE", "8", "0", "10", x, "20", "0", "11", x10, "21", "0",
                         "0", "LINE", "8", "0", "10", x, "20", "-4", "11", x, "21", "1",
                         "0", "LINE", "8", "0", "10", x10, "20", "-4", "11", x10, "21", "1",
                         "0", "MTEXT", "8", "0", "10", x5, "20", "1", "40", "2.5", "71", "8",
                         "1", "D" + std::to_string(i),
                         "0", "INSERT", "8", "0", "2", "_CLOSED", "10", x, "20", "0", "50", "180",
                         "0", "INSERT", "8", "0", "2", "_CLOSED", "10", x10, "20", "0", "50", "0",
                         "0", "POINT", "8", "0", "10", x, "20", "-5",
                         "0", "ENDBLK"});
        d.entities.insert(d.entities.end(),
                          {"0", "DIMENSION", "8", "0", "100", "AcDbEntity", "100", "AcDbDimension", "2", name,
                           "10", x10, "20", "0", "11", x5, "21", "1", "70", "33", "3", "STANDARD",
                           "100", "AcDbAlignedDimension", "13", x, "23", "-5", "14", x10, "24", "-5"});
    }
    return d;
}

// N blocks "B<i>", each holding the line (0, 0)-(10, 0) and the text
// "B<i>", each inserted once at (20 i, 0).
ManyBlocks insertedBlocks(int n) {
    ManyBlocks d;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "B" + std::to_string(i);
        d.blocks.insert(d.blocks.end(), {"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0",
                                         "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                                         "0", "TEXT", "8", "0", "10", "5", "20", "1", "40", "2.5", "1", name,
                                         "0", "ENDBLK"});
        d.entities.insert(d.entities.end(),
                          {"0", "INSERT", "8", "0", "2", name, "10", std::to_string(20 * i), "20", "0"});
    }
    return d;
}

// The texts painted, by their words, and the lines along the x axis, by
// their ends' x.
class TextsAndLines : public painttest::IgnoringTarget {
public:
    std::map<std::string, int> texts;
    std::set<std::pair<int32_t, int32_t>> lines;

    void polyline(const dxf_logical_point* points, size_t count) override {
        if (count == 2 && points[0].y == 0 && points[1].y == 0) lines.insert({points[0].x, points[1].x});
    }
    void text(dxf_logical_point, const std::u16string& value) override {
        std::string words = painttest::utf8(value);
        words.erase(words.find_last_not_of(' ') + 1);
        words.erase(0, words.find_first_not_of(' '));
        texts[words] += 1;
    }
};

// However many blocks a drawing defines, every one is painted: each
// dimension's text and lines, each inserted block.
TEST(DxfPaintWalk, DrawingsOfManyBlocksPaintEveryBlock) {
    const struct {
        const char* what;
        ManyBlocks drawing;
        const char* prefix;
        int count;
    } cases[] = {
        {"300 dimensions", dimensions(300), "D", 300},
        {"2,000 dimensions", dimensions(2000), "D", 2000},
        {"300 blocks inserted once", insertedBlocks(300), "B", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing(c.drawing.blocks, c.drawing.entities)), 1);
        drawingScale = 1;
        TextsAndLines target;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        std::map<std::string, int> expected;
        int missing = 0, firstMissing = 0;
        for (int i = 1; i <= c.count; ++i) {
            expected[c.prefix + std::to_string(i)] = 1;
            if (!target.lines.count({20 * i, 20 * i + 10}) && missing++ == 0) firstMissing = i;
        }
        EXPECT_EQ(target.texts, expected);
        EXPECT_EQ(missing, 0) << "the line of " << c.prefix << firstMissing << " and " << missing - 1 << " more";
    }
}

TEST(DxfPaintWalk, HiddenEntitiesAndDestroyedDrawingsPaintNothing) {
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1",
                                                           "21", "0"})),
              1);
    const std::vector<dxftest::Entity> all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(dxf_entity_hide(d.get(), nullptr, all[0].header.key), 1);
    painttest::RecordingTarget target;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    EXPECT_TRUE(target.drawables().empty());
}

TEST(DxfPaintWalk, ViewRecord) {
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, {"0", "LINE", "8", "0", "10", "-10", "20", "-20", "11",
                                                           "-5", "21", "-10"})),
              1);
    ASSERT_EQ(dxf_view_set_area(d.get(), 10, 20, 300, 200), 1);
    dxf_view v{};
    ASSERT_EQ(dxf_view_get(d.get(), &v), 1);
    EXPECT_EQ(v.state, 1);
    EXPECT_EQ(v.x0, 10);
    EXPECT_EQ(v.y1, 220);
    EXPECT_EQ(v.unit_factor, 20.0);
    EXPECT_EQ(v.zoom, 1.0);

    v.origin_x = 1;
    v.origin_y = 2;
    v.zoom = 2;
    ASSERT_EQ(dxf_view_set(d.get(), &v), 1);
    ASSERT_EQ(dxf_view_get(d.get(), &v), 1);
    EXPECT_DOUBLE_EQ(v.max_x, 1 + 300.0 / 20 / 2);
    EXPECT_DOUBLE_EQ(v.max_y, 2 + 200.0 / 20 / 2);

    // Extents 5 wide and 10 high (all negative) into 300 x 200 with margins.
    dxf_bounds e{};
    ASSERT_EQ(dxf_drawing_get_extents(d.get(), &e), 1);
    EXPECT_EQ(e.top, -10.0);
    EXPECT_EQ(e.right, -5.0);
    ASSERT_EQ(dxf_view_fit(d.get()), 1);
    ASSERT_EQ(dxf_view_get(d.get(), &v), 1);
    const double zoom = std::min((200.0 - 20) / (10 * 20.0), (300.0 - 20) / (20.0 * 5));
    EXPECT_DOUBLE_EQ(v.zoom, zoom);
    EXPECT_DOUBLE_EQ(v.origin_y, -20 - (200 / (20 * zoom) - 10) * 0.5);
    EXPECT_DOUBLE_EQ(v.max_x, v.origin_x + 300 / zoom / 20);

    // Nothing to fit in an empty drawing: the view stays.
    dxftest::Drawing empty;
    ASSERT_EQ(dxf_view_set_area(empty.get(), 0, 0, 100, 100), 1);
    EXPECT_EQ(dxf_view_fit(empty.get()), 0);
    ASSERT_EQ(dxf_view_get(empty.get(), &v), 1);
    EXPECT_EQ(v.zoom, 1.0);

    EXPECT_EQ(dxf_view_set_area(dxf_drawing{}, 0, 0, 1, 1), 0);
    EXPECT_EQ(dxf_view_get(dxf_drawing{}, &v), 0);
    EXPECT_EQ(dxf_view_fit(dxf_drawing{}), 0);
}

}  // namespace
