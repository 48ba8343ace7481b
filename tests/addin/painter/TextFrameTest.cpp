// The frame counts each text by the box it is drawn in: as wide as the
// measurer makes it at its width factor, placed by its justification and
// turned by its rotation; header extents are widened by those boxes; and a
// drawing flat along one axis is framed one unit wide there.

#include <gtest/gtest.h>

#include <string>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// The measurer makes each character as wide as the text is high and tells
// no heights: a text of height 1 reaches 0.3 below its baseline (the rest
// of its font height of 1.3) and 1 above it.
struct Box {
    double left, bottom, right, top;
};

void expectBounds(const dxf_bounds& b, const Box& box) {
    EXPECT_NEAR(b.left, box.left, 0.01);
    EXPECT_NEAR(b.bottom, box.bottom, 0.01);
    EXPECT_NEAR(b.right, box.right, 0.01);
    EXPECT_NEAR(b.top, box.top, 0.01);
}

TEST(TextFrame, TextsCountByTheBoxTheyAreDrawnIn) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Case {
        const char* what;
        Groups groups;
        Box box;
    };
    const Case cases[] = {
        {"left on its baseline", {}, {0, -0.3, 10, 1}},
        {"width factor 0.5", {"41", "0.5"}, {0, -0.3, 5, 1}},
        {"right-aligned at (20, 0)", {"72", "2", "11", "20", "21", "0"}, {10, -0.3, 20, 1}},
        {"centred at (20, 0), top there", {"72", "1", "73", "3", "11", "20", "21", "0"}, {15, -1.3, 25, 0}},
        {"turned a quarter", {"50", "90"}, {-1, 0, 0.3, 10}},
        {"height 2", {"40", "2"}, {0, -0.6, 20, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Groups text = {"0", "TEXT", "8", "0", "10", "0", "20", "0"};
        if (c.groups.empty() || c.groups[0] != "40") text = concat({text, {"40", "1"}});
        text = concat({text, c.groups, {"1", "ABCDEFGHIJ"}});
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, text)), 1);
        dxf_bounds b{};
        ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
        expectBounds(b, c.box);
    }
}

// Header extents that a text's box runs past are widened to hold it; a
// text inside them leaves them as they are.
TEST(TextFrame, HeaderExtentsWidenedByTextBoxes) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0", "30", "0",
                           "9", "$EXTMAX", "10", "100", "20", "100", "30", "0", "0", "ENDSEC"};
    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "100", "21", "100"};
    auto frame = [&](const char* x) {
        const Groups text = {"0", "TEXT", "8", "0", "10", x, "20", "50", "40", "1", "1", "ABCDEFGHIJ"};
        dxftest::Drawing d;
        EXPECT_EQ(dxftest::loadText(d, dxftest::dxfText(concat({header, painttest::tables(),
                                                                {"0", "SECTION", "2", "ENTITIES"}, line, text,
                                                                {"0", "ENDSEC", "0", "EOF"}}))),
                  1);
        dxf_bounds b{};
        EXPECT_EQ(dxf_drawing_frame(d.get(), &b), 1);
        return b;
    };
    expectBounds(frame("95"), {0, 0, 105, 100});
    expectBounds(frame("50"), {0, 0, 100, 100});
}

// One vertical line, one horizontal line: a unit across them.
TEST(TextFrame, FlatDrawingsGetOneUnitAcross) {
    struct Case {
        Groups line;
        Box box;
    };
    const Case cases[] = {
        {{"10", "5", "20", "0", "11", "5", "21", "10"}, {4.5, 0, 5.5, 10}},
        {{"10", "0", "20", "-3", "11", "10", "21", "-3"}, {0, -3.5, 10, -2.5}},
    };
    for (const Case& c : cases) {
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({{"0", "LINE", "8", "0"}, c.line}))), 1);
        dxf_bounds b{};
        ASSERT_EQ(dxf_drawing_frame(d.get(), &b), 1);
        expectBounds(b, c.box);
    }
}

}  // namespace
