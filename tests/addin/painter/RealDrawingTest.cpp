// Drawings as other programs write them, one small fixture for each way
// they used to go wrong: each is loaded, framed and painted as a sheet is
// published (shifted by its frame's lower left corner) at drawingScale 10.

#include <gtest/gtest.h>

#include <cmath>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::Groups;
using painttest::concat;
using Calls = std::vector<std::string>;

Groups entities(const Groups& body) { return concat({{"0", "SECTION", "2", "ENTITIES"}, body, {"0", "ENDSEC"}}); }

struct Published {
    int loaded = 0;
    dxf_bounds frame{};
    Calls calls;
    Calls drawables;
    Calls texts;  // the values of the texts
};

Published publish(const Groups& groups) {
    Published out;
    dxftest::Drawing d;
    out.loaded = dxftest::loadText(d, dxftest::dxfText(concat({groups, {"0", "EOF"}})));
    if (out.loaded != 1) return out;
    EXPECT_EQ(dxf_drawing_frame(d.get(), &out.frame), 1);
    painttest::RecordingTarget target;
    dxf_placement shift = kDxfIdentityPlacement;
    shift.x0 = -out.frame.left;
    shift.y0 = -out.frame.bottom;
    drawingScale = 10;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target, shift), 1);
    out.calls = target.calls;
    out.drawables = target.drawables();
    for (const std::string& c : out.drawables) {
        if (c.rfind("text", 0) == 0) out.texts.push_back(c.substr(c.find('\'')));
    }
    return out;
}

const Groups kHatchHead = {"0", "HATCH", "8", "0", "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1",
                           "71", "0", "91", "1"};

TEST(RealDrawings, EachFixtureShowsItsMend) {
    // Each character as wide as the text is high; a descender of 0.3 of it.
    y2dtest::Fixed_Measurer measurer(1000, 1300);
    y2dtest::Measurer_Scope scope(&measurer);
    const struct {
        const char* what;
        Groups groups;
        Calls drawables;
    } cases[] = {
        // Table names in another case: the layer's line type and the
        // entity's layer are found, so the line loads and is painted red.
        {"names in any case",
         concat({{"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2", "Continuous", "0",
                  "ENDTAB", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "WALLS", "62", "1", "6", "CONTINUOUS",
                  "0", "ENDTAB", "0", "ENDSEC"},
                 entities({"0", "LINE", "8", "walls", "10", "0", "20", "0", "11", "1", "21", "2"})}),
         {"polyline 0,0 10,20"}},
        // 2-D header extents: the sheet is 100 x 50 from (10, 20).
        {"2-D extents",
         concat({{"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "10", "20", "20", "9", "$EXTMAX", "10", "110",
                  "20", "70", "0", "ENDSEC"},
                 entities({"0", "LINE", "8", "0", "10", "10", "20", "20", "11", "110", "21", "70"})}),
         {"polyline 0,0 1000,500"}},
        // Edge types written with leading blanks: every edge is read.
        {"padded 72",
         entities(concat({kHatchHead,
                          {"92", "        1", "93", "3", "72", "     1", "10", "0", "20", "0", "11", "2", "21", "0",
                           "72", "     1", "10", "2", "20", "0", "11", "0", "21", "2", "72", "     1", "10", "0",
                           "20", "2", "11", "0", "21", "0", "97", "0", "75", "0", "76", "1", "98", "0"}})),
         {"polyline 0,0 20,0", "polyline 20,0 0,20", "polyline 0,20 0,0", "polygon 0,0 20,0 0,20"}},
        // A polyline path (its 72 is "has bulges", not an edge type) and a
        // seed point: the four sides and nothing stray.
        {"polyline path",
         entities(concat({kHatchHead,
                          {"92", "2", "72", "0", "73", "1", "93", "4", "10", "0", "20", "0", "10", "2", "20", "0",
                           "10", "2", "20", "2", "10", "0", "20", "2", "97", "0", "75", "0", "76", "1", "98", "1",
                           "10", "1", "20", "1"}})),
         {"polyline 0,0 20,0", "polyline 20,0 20,20", "polyline 20,20 0,20", "polyline 0,20 0,0",
          "polygon 0,0 20,0 20,20 0,20"}},
        // A drawing of one text far from the origin, without extents: the
        // sheet starts at its insertion point, its descender above the
        // sheet's foot.
        {"text alone",
         entities({"0", "TEXT", "8", "0", "10", "1000", "20", "500", "40", "10", "1", "AB"}),
         {"text 0,30 h130 r0 s1200 o0 u0 'AB'"}},
        // A closed LWPOLYLINE and a closed POLYLINE: four sides each.
        {"closed rectangles",
         entities({"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "10", "0", "20", "0", "10", "2", "20", "0",
                   "10", "2", "20", "1", "10", "0", "20", "1",
                   "0", "POLYLINE", "8", "0", "66", "1", "70", "1", "0", "VERTEX", "10", "0", "20", "0", "0",
                   "VERTEX", "10", "2", "20", "0", "0", "VERTEX", "10", "2", "20", "1", "0", "VERTEX", "10", "0",
                   "20", "1", "0", "SEQEND"}),
         {"polyline 0,0 20,0", "polyline 20,0 20,10", "polyline 20,10 0,10", "polyline 0,10 0,0",
          "polyline 0,10 20,10", "polyline 20,10 20,0", "polyline 20,0 0,0", "polyline 0,10 0,0"}},
        // A bulge of 1 is a half circle: from (0, 0) to (2, 0) counter-
        // clockwise, below the chord, around (1, 0).
        {"bulge",
         entities({"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "10", "0", "20", "0", "42", "1", "10", "2",
                   "20", "0"}),
         {"ellipse 10,10 10,10 32768,0 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Published p = publish(c.groups);
        ASSERT_EQ(p.loaded, 1);
        EXPECT_EQ(p.drawables, c.drawables);
    }
    // The first case is red; the second's sheet is 100 x 50.
    EXPECT_NE(std::find(publish(cases[0].groups).calls.begin(), publish(cases[0].groups).calls.end(),
                        "colour 255 0 0"),
              publish(cases[0].groups).calls.end());
    const dxf_bounds frame = publish(cases[1].groups).frame;
    EXPECT_EQ(frame.right - frame.left, 100.0);
    EXPECT_EQ(frame.top - frame.bottom, 50.0);
}

// Text that is not UTF-8 is read in the drawing's code page; "\U+XXXX"
// names a character in TEXT and MTEXT; MTEXT codes are read as the format
// defines them, and its chunks join without a space.
TEST(RealDrawings, TextInCodePagesEscapesAndMtextCodes) {
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3",
                           "ANSI_1251", "0", "ENDSEC"};
    const std::string list = "\xCB\xE8\xF1\xF2";  // "Лист" in Windows-1251
    const Published p = publish(concat(
        {header,
         entities({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", list,
                   "0", "TEXT", "8", "0", "10", "0", "20", "5", "40", "1", "1", "\\U+041B\\U+0438\\U+0441\\U+0442",
                   "0", "MTEXT", "8", "0", "10", "0", "20", "10", "40", "1", "3", "{\\fArial|b0;\\U+041B\\U+0438",
                   "1", "\\U+0441\\U+0442}\\P\\S1^2;\\~a\\\\b\\{", "0", "MTEXT", "8", "0", "10", "0", "20", "20",
                   "40", "1", "3", "Lis", "1", "t\\Pnext"})}));
    ASSERT_EQ(p.loaded, 1);
    // The stack "\S1^2;" draws its two parts.
    EXPECT_EQ(p.texts,
              (Calls{"'Лист'", "'Лист'", "'Лист'", "'1'", "'2'", "'\u00A0a\\b{'", "'List'", "'next'"}));

    // Without a code page (or from R2007 on) such bytes stay Windows-1252.
    const Published plain = publish(entities({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", list}));
    EXPECT_EQ(plain.texts, Calls{"'\u00CB\u00E8\u00F1\u00F2'"});
    EXPECT_EQ(dxf_code_page("ANSI_1251", "AC1021"), 0);
    EXPECT_EQ(dxf_code_page("ansi_932", "AC1009"), 932);
    EXPECT_EQ(dxf_code_page("ANSI_9999", nullptr), 0);
}

// A line reaching past the 32-bit logical range is cut along its own
// direction, not clamped axis by axis.
TEST(RealDrawings, FarLineKeepsItsDirection) {
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, {})), 1);
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_LINE;
    h.colour = 7;
    dxf_line line{};
    line.x2 = 1e9;
    line.y2 = 1e6;  // 0.06 degrees
    painttest::RecordingTarget target;
    drawingScale = 10;
    ASSERT_EQ(dxf_paint_entity(d.get(), 0, target, h, &line, kDxfIdentityPlacement), 1);
    ASSERT_EQ(target.drawables(), Calls{"polyline 0,0 2147483647,2147483"});
    // Wholly beyond the range: nothing is drawn.
    line.x1 = 1e9;
    line.y1 = 1e9;
    line.x2 = 2e9;
    target.calls.clear();
    ASSERT_EQ(dxf_paint_entity(d.get(), 0, target, h, &line, kDxfIdentityPlacement), 1);
    EXPECT_TRUE(target.drawables().empty());
}

}  // namespace
