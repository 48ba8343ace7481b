// What a paint leaves out: kinds passed over at read and kinds the painter
// does not draw, counted over the model space and each block it reaches
// once, without what is hidden; hatch patterns filled; what the paint limit
// cut and entities naming table records past the tables' limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text.h"

namespace {

using painttest::concat;
using painttest::Groups;

// Layers "0", "Off" (colour -5) and "Frozen" (flags 1), line type
// CONTINUOUS, dimension style STANDARD.
const Groups kTables = painttest::layerTables({{"Off", 0, -5}, {"Frozen", 1, 7}});

Groups block(const std::string& name, const Groups& entities) {
    return concat({{"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0"}, entities, {"0", "ENDBLK"}});
}
Groups point(const std::string& layer = "0") { return {"0", "POINT", "8", layer, "10", "1", "20", "1"}; }
Groups line() { return {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0"}; }
Groups ellipse() { return {"0", "ELLIPSE", "8", "0", "10", "0", "20", "0", "11", "2", "21", "0", "40", "0.5"}; }
Groups insert(const std::string& name, const std::string& layer = "0") {
    return {"0", "INSERT", "8", layer, "2", name, "10", "0", "20", "0"};
}
Groups object(const std::string& keyword, const std::string& layer = "0") { return {"0", keyword, "8", layer}; }
// An ATTRIB (or ATTDEF) as CAD programs write one, its flags in group 70.
Groups attribute(const std::string& layer, const std::string& flags, const std::string& keyword = "ATTRIB") {
    return {"0", keyword, "8", layer, "100", "AcDbText", "10", "0", "20", "0", "40", "1", "1", "value",
            "100", "AcDbAttribute", "280", "0", "2", "TAG", "70", flags, "73", "0"};
}
// A HATCH whose one edge path holds a line edge and two spline edges.
Groups hatchWithSplines(const std::string& layer = "0") {
    const Groups spline = {"72", "4", "94", "3", "73", "0", "74", "0", "95", "4", "96", "2", "40", "0", "40", "0",
                           "40", "1", "40", "1", "10", "10", "20", "0", "10", "0", "20", "5"};
    return concat({{"0", "HATCH", "8", layer, "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1", "71", "0",
                    "91", "1", "92", "0", "93", "3", "72", "1", "10", "0", "20", "5", "11", "0", "21", "0"},
                   spline, spline, {"97", "0", "75", "0", "76", "1", "98", "0"}});
}

// A pattern HATCH of a triangle whose one pattern line's offset runs along
// its lines: it is filled.
Groups denseHatch(const std::string& layer = "0") {
    return {"0", "HATCH", "8", layer, "2", "USER", "70", "0", "91", "1", "92", "3", "72", "0", "73", "1", "93", "3",
            "10", "0", "20", "0", "10", "4", "20", "0", "10", "0", "20", "4", "97", "0", "75", "0", "76", "0",
            "78", "1", "53", "0", "43", "0", "44", "0", "45", "2", "46", "0", "79", "0", "98", "0"};
}

// What LEFT tells, as "2 ATTRIB, 1 POINT, 1 small, 3 cut, 2 nested, 1 past
// double, 4 refused" (kinds in their order, the rest when not 0).
std::string told(const dxf_left_out& left) {
    std::string text;
    auto add = [&](uint64_t n, const std::string& what) {
        if (n == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    for (const auto& kind : left.kinds) add(kind.second, kind.first);
    add(left.hatch_spline_edges, "spline edges");
    add(left.dense_hatch_patterns, "dense");
    add(left.texts_too_small, "small");
    add(left.texts_past_width_scale, "past width");
    add(left.past_paint_limit, "cut");
    add(left.past_nesting_limit, "nested");
    add(left.past_largest_double, "past double");
    add(left.past_table_limits, "refused");
    return text;
}

// Loads and paints a drawing at drawingScale 10, where its texts (and a
// dimension's text of the default height) show; what the paint left out,
// or why there is nothing to tell.
std::string leftOut(const Groups& blocks, const Groups& entities, const Groups& tables = kTables) {
    dxftest::Drawing d;
    if (dxftest::loadText(d, painttest::drawing(blocks, entities, tables)) != 1) return "load failed";
    painttest::IgnoringTarget target;
    drawingScale = 10;
    if (dxf_drawing_paint_target(d.get(), 0, target) != 1) return "paint failed";
    dxf_left_out left;
    if (dxf_drawing_left_out(d.get(), &left) != 1) return "not known";
    return told(left);
}

TEST(DxfLeftOut, CountsWhatTheSheetDoesNotDraw) {
    const struct {
        const char* what;
        Groups blocks, entities;
        const char* told;
    } cases[] = {
        {"everything drawn",
         {},
         concat({line(), {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "1"},
                 {"0", "SPLINE", "8", "0", "71", "1", "72", "4", "73", "2", "74", "1", "40", "0", "40", "0",
                  "40", "1", "40", "1", "10", "0", "20", "0", "30", "0", "10", "1", "20", "1", "30", "0", "11", "0",
                  "21", "0", "31", "0"},
                 {"0", "ARC", "8", "0", "10", "0", "20", "0", "40", "1", "50", "0", "51", "90", "210", "0",
                  "220", "0", "230", "-1"}}),
         ""},
        {"kinds the painter does not draw, most first",
         {},
         concat({point(), ellipse(), ellipse(),
                 {"0", "SPLINE", "8", "0", "71", "3", "74", "2", "11", "0", "21", "0", "31", "0", "11", "1",
                  "21", "1", "31", "0"}}),
         "2 ELLIPSE, 1 POINT, 1 SPLINE"},
        {"kinds passed over at read; the parts of other entities, a block's ATTDEF and viewports are not counted",
         block("B", object("ATTDEF")),
         concat({{"0", "INSERT", "8", "0", "66", "1", "2", "B", "10", "0", "20", "0"}, object("ATTRIB"),
                 object("ATTRIB"), object("SEQEND"),
                 {"0", "POLYLINE", "8", "0", "70", "0", "0", "VERTEX", "8", "0", "10", "0", "20", "0", "0", "VERTEX",
                  "8", "0", "10", "1", "20", "0"},
                 object("SEQEND"), object("VERTEX"), object("ATTDEF"), object("VIEWPORT"), object("3DFACE"),
                 object("IMAGE"), object("IMAGE"), object("ATTRIB")}),
         "3 ATTRIB, 2 IMAGE, 1 3DFACE, 1 ATTDEF"},
        {"paper space, off and frozen layers and what only they reach are not counted",
         concat({block("P", concat({ellipse(), object("3DFACE")})), block("F", {point()})}),
         concat({point(), concat({point(), {"67", "1"}}), concat({object("ATTRIB"), {"67", "1"}}), point("Off"),
                 point("Frozen"), object("ATTRIB", "Off"), object("ATTRIB", "Frozen"),
                 {"0", "POINT", "8", "0", "62", "-3", "10", "0", "20", "0"},
                 concat({insert("P"), {"67", "1"}}), insert("F", "Frozen"), insert("F", "Off")}),
         "1 POINT"},
        {"each block a model-space INSERT or DIMENSION reaches, once",
         concat({block("A", concat({point(), insert("B")})), block("B", concat({ellipse(), object("3DFACE")})),
                 block("UNUSED", {point()}), block("*D1", concat({line(), point()}))}),
         concat({insert("A"), insert("A"), insert("B"), insert("A"),
                 {"0", "DIMENSION", "8", "0", "2", "*D1", "3", "STANDARD", "10", "1", "20", "0", "13", "0", "23",
                  "0", "14", "1", "24", "0", "70", "0", "100", "AcDbAlignedDimension"}}),
         "2 POINT, 1 3DFACE, 1 ELLIPSE"},
        {"hatch spline edges",
         block("H", hatchWithSplines()),
         concat({insert("H"), insert("H"), hatchWithSplines("Off")}),
         "2 spline edges"},
        {"dense hatch patterns: those of a block once, past a layer that hides them",
         block("D", denseHatch()),
         concat({insert("D"), insert("D"), denseHatch("Off"), denseHatch()}),
         "2 dense"},
        {"entities in planes of their own, tilted or mirrored, are drawn: only the block's POINT is told",
         block("T", {point()}),
         concat({{"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "1", "210", "1", "220", "0", "230", "0"},
                 concat({insert("T"), {"210", "0", "220", "0.7", "230", "0.7"}}),
                 {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "1", "210", "0.01", "220", "0", "230",
                  "-0.99995"},
                 {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "210", "1", "220", "0", "230",
                  "0"}}),
         "1 POINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leftOut(c.blocks, c.entities), c.told);
    }
}

// Losses that are none are not told: the definition points of dimensions
// (POINTs on the layer DEFPOINTS, in any case, or on the layer they take
// from their INSERT, and those of the blocks the drawing generates), and
// the ATTRIBs of an INSERT that is not drawn or that take a layer that
// hides them (on layer 0, they take their INSERT's). Model-space ATTDEFs
// are told.
TEST(DxfLeftOut, DefinitionPointsAndHiddenAttributesAreNotTold) {
    const Groups tables = painttest::layerTables({{"Off", 0, -5}, {"Frozen", 1, 7}, {"Defpoints", 0, 7},
                                                  {"Shown", 0, 3}});
    auto withAttributes = [](const Groups& insert, std::initializer_list<const char*> layers) {
        Groups all = concat({insert, {"66", "1"}});
        for (const char* layer : layers) all = concat({all, object("ATTRIB", layer)});
        return concat({all, object("SEQEND")});
    };
    const Groups dimensionWithoutBlock = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "3",
                                          "13", "0", "23", "0", "14", "10", "24", "0", "70", "0", "1", "10"};
    const struct {
        const char* what;
        Groups blocks, entities;
        const char* told;
    } cases[] = {
        {"POINTs on DEFPOINTS in any case, and on a layer 0 that takes it, are not told",
         block("P", {point()}),
         concat({point("Defpoints"), point("DEFPOINTS"), point("defpoints"), insert("P", "Defpoints"), point()}),
         "1 POINT"},
        {"the definition points of a generated dimension block are not told",
         {}, concat({dimensionWithoutBlock, dimensionWithoutBlock}), ""},
        {"the ATTRIBs of an INSERT: those its layers would show",
         block("B", {line()}),
         concat({withAttributes(insert("B"), {"0", "Shown", "Off"}),
                 withAttributes(insert("B", "Off"), {"0", "0", "Shown"}),
                 withAttributes(insert("B", "Frozen"), {"0", "Shown"}),
                 withAttributes(concat({insert("B"), {"67", "1"}}), {"0"}),
                 withAttributes(insert("NOWHERE"), {"0"})}),
         "4 ATTRIB"},
        {"an INSERT on layer 0 in a block inserted on a layer that is off: its layer-0 ATTRIBs take that layer",
         concat({block("B", {line()}), block("A", withAttributes(insert("B"), {"0", "0"}))}),
         concat({insert("A", "Off")}), ""},
        {"a hidden INSERT's ATTRIBs", block("B", {line()}), withAttributes(insert("B"), {"0"}), "hidden"},
        {"an ATTRIB after another entity is the object it is", {},
         concat({withAttributes(insert("B"), {"Off"}), line(), object("ATTRIB"), object("ATTRIB", "Off")}),
         "1 ATTRIB"},
        {"ATTDEFs of the model space are told, those of blocks not",
         block("B", concat({object("ATTDEF"), object("ATTDEF")})),
         concat({insert("B"), object("ATTDEF"), object("ATTDEF", "Off")}), "1 ATTDEF"},
        {"invisible ATTRIBs and model-space ATTDEFs (group 70 flag 1) are not told, and an ATTRIB after an "
         "invisible one is its INSERT's all the same",
         block("B", {line()}),
         concat({insert("B"), {"66", "1"}, attribute("0", "0"), attribute("0", "1"), attribute("0", "3"),
                 attribute("0", "8"), object("SEQEND"), insert("B", "Off"), {"66", "1"}, attribute("0", "1"),
                 attribute("0", "0"), object("SEQEND"), line(), attribute("0", "1"), attribute("0", "9"),
                 attribute("0", "0", "ATTDEF"), attribute("0", "1", "ATTDEF"), attribute("0", "2", "ATTDEF")}),
         "2 ATTDEF, 2 ATTRIB"},
        {"a block's layer-0 entities are told once, when they take a layer that shows them",
         block("E", {ellipse()}),
         concat({insert("E", "Off"), insert("E", "Off"), insert("E", "Shown"), insert("E")}), "1 ELLIPSE"},
        {"and not when every INSERT hides them",
         block("E", concat({ellipse(), object("3DFACE"), object("3DFACE", "Shown")})),
         concat({insert("E", "Off"), insert("E", "Off")}), "1 3DFACE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.told) == "hidden") {
            // The INSERT hidden through the library: its ATTRIB goes with it.
            dxftest::Drawing d;
            ASSERT_EQ(dxftest::loadText(d, painttest::drawing(c.blocks, c.entities, tables)), 1);
            const std::vector<dxftest::Entity> all = dxftest::entities(d);
            ASSERT_EQ(all.size(), 1u);
            painttest::IgnoringTarget target;
            ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
            dxf_left_out left;
            ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
            EXPECT_EQ(told(left), "1 ATTRIB");
            ASSERT_EQ(dxf_entity_hide(d.get(), nullptr, all[0].header.key), 1);
            ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
            ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
            EXPECT_EQ(told(left), "");
            continue;
        }
        EXPECT_EQ(leftOut(c.blocks, c.entities, tables), c.told);
    }
}

// A POINT on a layer DEFPOINTS that the LAYER table does not define is a
// definition point all the same, in any case, and so is one of a block on
// layer 0 that takes it; other entities there are drawn.
TEST(DxfLeftOut, DefinitionPointsOnAnUndefinedLayerAreNotTold) {
    EXPECT_EQ(leftOut(concat({block("P", {point()}), block("R", concat({point(), ellipse()})),
                              block("Q", insert("R"))}),
                      concat({point("DEFPOINTS"), point("defPoints"), insert("P", "Defpoints"),
                              insert("Q", "DEFPOINTS"), point("NOWHERE"), point()})),
              "2 POINT, 1 ELLIPSE");
}

// A block nested past 64 levels, or inside itself, is not painted: its
// entities are counted each time the walk meets it.
TEST(DxfLeftOut, BlocksPastTheNestingLimitAreCounted) {
    // B0 inserts B1 ... B99, each holding a LINE: B64 is the first not
    // painted.
    Groups chain;
    for (int i = 0; i < 100; ++i) {
        Groups entities = line();
        if (i < 99) entities = concat({entities, insert("B" + std::to_string(i + 1))});
        chain = concat({chain, block("B" + std::to_string(i), entities)});
    }
    const struct {
        const char* what;
        Groups blocks, entities;
        const char* told;
    } cases[] = {
        {"a chain of 100 nested INSERTs", chain, insert("B0"), "2 nested"},
        {"a chain of 64 is painted whole", chain, insert("B36"), ""},
        {"a block that inserts itself, inserted twice", block("S", concat({line(), point(), insert("S")})),
         concat({insert("S"), insert("S")}), "1 POINT, 6 nested"},
        {"two blocks that insert each other",
         concat({block("X", insert("Y")), block("Y", concat({line(), insert("X")}))}), insert("X"), "1 nested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leftOut(c.blocks, c.entities), c.told);
    }
}

// Every paint counts afresh: a second paint, or the paints that measure
// the frame, tell the same; nothing is known before the first.
TEST(DxfLeftOut, EachPaintCountsAfresh) {
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(block("A", concat({point(), object("ATTRIB")})),
                                                      concat({insert("A"), insert("A"), ellipse()}), kTables)),
              1);
    dxf_left_out left;
    EXPECT_EQ(dxf_drawing_left_out(d.get(), &left), 0);
    EXPECT_EQ(dxf_drawing_left_out(dxf_drawing{}, &left), 0);
    EXPECT_EQ(dxf_drawing_left_out(d.get(), nullptr), 0);
    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    EXPECT_EQ(told(left), "1 ATTRIB, 1 ELLIPSE, 1 POINT");
    for (int paint = 0; paint < 2; ++paint) {
        painttest::IgnoringTarget target;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(told(left), "1 ATTRIB, 1 ELLIPSE, 1 POINT");
    }
}

// Block C inserts block B 1,024 times and B holds 1,024 points: the 1,024th
// INSERT is the last block entity the paint takes, and the points of B it
// would paint are cut. B's points are counted once all the same.
TEST(DxfLeftOut, WhatThePaintLimitCutIsCounted) {
    Groups points, inserts;
    for (int i = 0; i < 1024; ++i) {
        const Groups p = point(), b = insert("B");
        points.insert(points.end(), p.begin(), p.end());
        inserts.insert(inserts.end(), b.begin(), b.end());
    }
    EXPECT_EQ(leftOut(concat({block("B", points), block("C", inserts)}), insert("C")), "1024 POINT, 1024 cut");
}

// Tables hold 128 layers, line types and styles and 64 dimension styles:
// entities naming a record refused past them are counted, once each, unless
// they lie in paper space or their own layer hides them.
TEST(DxfLeftOut, EntitiesNamingRecordsPastTheTableLimitsAreCounted) {
    Groups tables;
    auto add = [&](const Groups& groups) { tables.insert(tables.end(), groups.begin(), groups.end()); };
    add({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE"});
    for (int i = 1; i <= 130; ++i)
        add({"0", "LTYPE", "2", "T" + std::to_string(i), "70", "0", "72", "65", "73", "0", "40", "0.0"});
    add({"0", "ENDTAB", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "Off", "70", "0", "62", "-1", "6", "T1"});
    for (int i = 1; i <= 130; ++i) add({"0", "LAYER", "2", "L" + std::to_string(i), "70", "0", "62", "7", "6", "T1"});
    add({"0", "ENDTAB", "0", "TABLE", "2", "STYLE"});
    for (int i = 1; i <= 130; ++i) add({"0", "STYLE", "2", "S" + std::to_string(i), "70", "0", "40", "0", "3", "a.ttf"});
    add({"0", "ENDTAB", "0", "TABLE", "2", "DIMSTYLE"});
    for (int i = 1; i <= 65; ++i) add({"0", "DIMSTYLE", "2", "D" + std::to_string(i), "70", "0", "41", "1"});
    add({"0", "ENDTAB", "0", "ENDSEC"});

    // Layers past "Off" and L1 to L127, line types past T128, styles past
    // S128 and the dimension style D65 are refused.
    const Groups entities = {
        // Counted: a layer, a line type (named in another case) and a
        // dimension style past the limits; a block's entity on such a
        // layer.
        "0", "LINE", "8", "L129", "10", "0", "20", "0", "11", "1", "21", "0",
        "0", "LINE", "8", "L1", "6", "t130", "10", "0", "20", "0", "11", "1", "21", "0",
        "0", "DIMENSION", "8", "L1", "3", "D65", "10", "1", "20", "0", "13", "0", "23", "0", "14", "1", "24", "0",
        "70", "0", "100", "AcDbAlignedDimension",
        "0", "INSERT", "8", "L1", "2", "B", "10", "0", "20", "0",
        // Not counted: records within the limits, names no table defines, an
        // entity in paper space, one on a layer that is off, and text
        // styles past the limit (texts are drawn by their own groups).
        "0", "TEXT", "8", "L1", "7", "S129", "10", "0", "20", "0", "40", "1", "1", "t",
        "0", "MTEXT", "8", "L1", "7", "S130", "10", "0", "20", "0", "40", "1", "1", "m",
        "0", "LINE", "8", "L127", "6", "T128", "10", "0", "20", "0", "11", "1", "21", "0",
        "0", "TEXT", "8", "L1", "7", "S128", "10", "0", "20", "0", "40", "1", "1", "t",
        "0", "LINE", "8", "NOWHERE", "6", "NONE", "10", "0", "20", "0", "11", "1", "21", "0",
        "0", "LINE", "8", "L130", "67", "1", "10", "0", "20", "0", "11", "1", "21", "0",
        "0", "LINE", "8", "Off", "6", "T129", "10", "0", "20", "0", "11", "1", "21", "0"};
    const Groups blocks = block("B", {"0", "LINE", "8", "L129", "10", "0", "20", "0", "11", "1", "21", "0"});
    EXPECT_EQ(leftOut(blocks, entities, tables), "4 refused");
}

// A text style refused past the limit is told nowhere: texts are drawn by
// their own groups, whatever their style holds (a fixed height, a width
// factor, an oblique angle, a font file, a bold or italic font).
TEST(DxfLeftOut, RefusedTextStylesAreNotTold) {
    Groups tables = painttest::lineTypeAndLayers({{"0", 0, 7}});
    auto add = [&](const Groups& groups) { tables.insert(tables.end(), groups.begin(), groups.end()); };
    add({"0", "TABLE", "2", "STYLE"});
    for (int i = 1; i <= 128; ++i) add({"0", "STYLE", "2", "S" + std::to_string(i), "70", "0"});
    struct Style {
        const char* name;
        Groups groups;
    };
    const Style styles[] = {
        {"Plain", {"70", "0", "40", "0", "41", "1", "50", "0", "42", "2.5", "3", ""}},
        {"NoWidth", {"41", "0"}},
        {"RegularFont", {"1001", "ACAD", "1000", "Arial", "1071", "34"}},
        {"OtherApp", {"1001", "OTHER", "1071", "50331682"}},
        {"Height", {"40", "2.5"}},
        {"Wide", {"41", "0.8"}},
        {"Slanted", {"50", "15"}},
        {"Font", {"3", "romans.shx"}},
        {"Bold", {"1001", "ACAD", "1000", "Arial", "1071", "33554466"}},
        {"Italic", {"1001", "ACAD", "1000", "Arial", "1071", "16777250"}},
    };
    for (const Style& style : styles) add(concat({{"0", "STYLE", "2", style.name}, style.groups}));
    add({"0", "ENDTAB", "0", "ENDSEC"});

    for (const Style& style : styles) {
        SCOPED_TRACE(style.name);
        const Groups entities = {"0", "TEXT", "8", "0", "7", style.name, "10", "0", "20", "0", "40", "1", "1", "t",
                                 "0", "MTEXT", "8", "0", "7", style.name, "10", "0", "20", "0", "40", "1", "1", "m"};
        EXPECT_EQ(leftOut({}, entities, tables), "");
    }
}

// Keywords of kinds passed over are kept short and printable, and a file of
// many made-up kinds names at most 256 of them, the last for all the rest.
TEST(DxfLeftOut, KindsPassedOverAreBoundedInLengthAndNumber) {
    EXPECT_EQ(leftOut({}, concat({object(std::string(40, 'X')), object("BAD\x01\x7f" "KIND")})),
              "1 BAD??KIND, 1 " + std::string(31, 'X'));
    Groups many;
    for (int i = 0; i < 300; ++i) {
        const Groups kind = object("K" + std::to_string(i));
        many.insert(many.end(), kind.begin(), kind.end());
    }
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, many, kTables)), 1);
    painttest::IgnoringTarget target;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    dxf_left_out left;
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    ASSERT_EQ(left.kinds.size(), 256u);
    EXPECT_EQ(left.kinds[0], (std::pair<std::string, uint64_t>("other", 45)));
    uint64_t all = 0;
    for (const auto& kind : left.kinds) all += kind.second;
    EXPECT_EQ(all, 300u);
}

// A text shows nothing where its font height on the sheet is less than a
// logical unit: the paint does not write it, and counts it, as it counts a
// text drawn shorter or longer than it is because the width scale (1/1024
// to 64 times the font's own) does not reach its width. Each text once,
// however often its block is inserted and whichever insertion loses it; an
// MTEXT once, however many of its lines or runs it loses. The measures of
// the frame count neither. Painted at drawingScale 1, where the measurer
// makes each character as wide as the text is high: "AB" of height 10 is
// 20 wide, and spans 1,280 at 64 times its width.
TEST(DxfLeftOut, TextsTooSmallOrPastTheWidthScaleAreCounted) {
    y2dtest::Fixed_Measurer measurer(1000, 1300);
    y2dtest::Measurer_Scope scope(&measurer);
    auto text = [](const std::string& height, const std::string& value, const Groups& more = {}) {
        return concat({{"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", height, "1", value}, more});
    };
    auto mtext = [](const std::string& height, const std::string& value) {
        return Groups{"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", height, "1", value};
    };
    auto fit = [&](const std::string& x, const Groups& more = {}) {
        return text("10", "AB", concat({{"72", "5", "11", x, "21", "0"}, more}));
    };
    auto scaled = [](const std::string& name, const std::string& scale) {
        return Groups{"0", "INSERT", "8", "0", "2", name, "10", "0", "20", "0", "41", scale, "42", scale};
    };
    const struct {
        const char* what;
        Groups blocks, entities;
        const char* told;
    } cases[] = {
        {"font heights of a unit and more are drawn", {},
         concat({text("0.77", "A"), text("1", "A"), mtext("0.77", "A\\PB")}), ""},
        {"font heights below a unit, and a height of 0, each text counted", {},
         concat({text("0.76", "A"), text("0.76", "A"), text("0", "B"), mtext("0.5", "C")}), "4 small"},
        {"blanks show nothing at any height: no loss", {}, concat({text("0.5", " \t"), mtext("0.5", " ")}), ""},
        {"an MTEXT once, however many of its lines or runs it loses", {},
         concat({mtext("0.5", "one\\Ptwo\\Pthree"), mtext("1", "big\\P{\\H0.1x;small} and {\\H0.1x;smaller}")}),
         "2 small"},
        {"a block's text once, however often inserted, where any insertion loses it", block("T", text("1", "A")),
         concat({insert("T"), scaled("T", "0.1"), scaled("T", "0.1"), insert("T")}), "1 small"},
        {"a block's text that every insertion draws", block("T", text("1", "A")),
         concat({insert("T"), scaled("T", "2")}), ""},
        {"a fit text spans 64 times its width, and 1/1024 of it; past that by more than a part in 1024 it is counted", {},
         concat({fit("1280"), fit("1282"), fit("0.02"), fit("0.01953"), fit("0.019")}), "2 past width"},
        {"a fit text's width factor gives way to the fit", {}, fit("640", {"41", "100"}), ""},
        {"a width factor or an MTEXT width code past 64 times", {},
         concat({text("10", "AB", {"41", "64"}), text("10", "AB", {"41", "64.1"}), mtext("10", "\\W64;A"),
                 mtext("10", "\\W64.1;A")}),
         "2 past width"},
        {"a text too small is not counted past the width scale as well", {}, text("0.5", "AB", {"41", "100"}),
         "1 small"},
        {"heights that are not numbers show nothing, aligned too; an aligned text of a tiny height spans its points",
         {},
         concat({text("nan", "A"), mtext("nan", "B"), text("nan", "AB", {"72", "3", "11", "100", "21", "0"}),
                 text("1e-300", "AB", {"72", "3", "11", "100", "21", "0"})}),
         "3 small"},
        {"heights past the logical range are drawn at its end", {},
         concat({text("inf", "A"), text("1e300", "B"), mtext("1e300", "C")}), ""},
    };
    const double kept = drawingScale;
    drawingScale = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing(c.blocks, c.entities, kTables)), 1);
        // The measures of the frame count no text.
        dxf_bounds frame;
        ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
        drawingScale = 1;
        dxf_left_out left;
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(left.texts_too_small + left.texts_past_width_scale, 0u);
        painttest::RecordingTarget target;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(told(left), c.told);
        for (const std::string& drawn : target.texts()) EXPECT_EQ(drawn.find(" h0 "), std::string::npos) << drawn;
    }
    drawingScale = kept;
}

// A sheet some 10.7 million units across (a text in a tilted plane lies that
// far off) draws six texts of height 1 a quarter of a logical unit high: as
// the publisher paints it, at the scale of its frame, they are told, and
// the Y2D stream holds no text of font height 0, only the far one.
TEST(DxfLeftOut, TinyTextsOnAHugeSheetAreToldNotWritten) {
    Groups entities;
    for (int i = 0; i < 6; ++i) {
        const std::string x = std::to_string(i * 10);
        entities = concat({entities, {"0", "TEXT", "8", "0", "10", x, "20", "0", "40", "1", "1", "label " + x}});
    }
    // Its plane's x axis is the drawing's y axis.
    entities = concat({entities, {"0", "TEXT", "8", "0", "10", "10700000", "20", "0", "40", "100000", "1", "far",
                                  "210", "0.6", "220", "0", "230", "0.8"}});
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entities, kTables)), 1);
    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    const double kept = drawingScale;
    drawingScale = 2727300.041911 / std::max(frame.right - frame.left, frame.top - frame.bottom);
    EXPECT_NEAR(drawingScale, 0.25, 0.01);
    vextest::ScratchDir dir;
    const std::string path = dir.file("huge.y2d");
    painttest::paintY2D(d, path, frame.left, frame.bottom);
    drawingScale = kept;
    dxf_left_out left;
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    EXPECT_EQ(told(left), "6 small");
    std::vector<std::pair<std::string, int32_t>> texts;
    EXPECT_EQ(painttest::readObjects(path,
                                     [&](const YT_Object& o, YT_Stream& reader) {
                                         if (auto* t = dynamic_cast<const YT_Text*>(&o))
                                             texts.emplace_back(painttest::utf8(t->text.wide_text()),
                                                                reader.current_state().get<YT_Font>().height.value);
                                     }),
              YT_Result::End_Of_Stream);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].first, "far");
    EXPECT_GT(texts[0].second, 1000);
}

}  // namespace

// A dimension whose generated block reaches past the 32-bit logical range
// at the paint's scale is left out and told as a DIMENSION; the frame is
// that of the rest of the sheet. Each kind with a point at the far end of
// the doubles (its geometry past the range, or past the doubles), at 1e300
// (past the range only), and near (drawn, told nothing).
TEST(DxfLeftOut, DimensionsPastTheLogicalRangeAreLeftOut) {
    // Kinds by group 70 and their points; FAR stands for the far coordinate.
    const struct {
        const char* what;
        Groups groups;
    } kinds[] = {
        {"rotated", {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "FAR"}},
        {"aligned", {"70", "1", "13", "0", "23", "0", "14", "FAR", "24", "FAR", "10", "0", "20", "0"}},
        {"two-line angular, arc point", {"70", "2", "13", "0", "23", "0", "14", "10", "24", "0", "10", "0", "20",
                                         "0", "15", "10", "25", "10", "16", "FAR", "26", "FAR"}},
        {"two-line angular, arc point on the other side",
         {"70", "2", "13", "0", "23", "0", "14", "10", "24", "0", "10", "0", "20", "0", "15", "10", "25", "10", "16",
          "-FAR", "26", "-FAR"}},
        {"diameter", {"70", "3", "10", "0", "20", "0", "15", "FAR", "25", "0"}},
        {"radius", {"70", "4", "10", "0", "20", "0", "15", "FAR", "25", "FAR"}},
        {"three-point angular", {"70", "5", "15", "0", "25", "0", "13", "10", "23", "0", "14", "0", "24", "10",
                                 "10", "FAR", "20", "FAR"}},
        {"ordinate", {"70", "6", "10", "0", "20", "0", "13", "5", "23", "5", "14", "FAR", "24", "5"}},
    };
    const struct {
        const char* far;
        const char* told;
    } distances[] = {{"1e308", "1 DIMENSION"}, {"1e300", "1 DIMENSION"}, {"20", ""}};
    const Groups beside = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "5"};
    for (const auto& kind : kinds) {
        for (const auto& distance : distances) {
            SCOPED_TRACE(std::string(kind.what) + " at " + distance.far);
            Groups dimension = {"0", "DIMENSION", "8", "0", "3", "STANDARD"};
            for (const std::string& g : kind.groups) {
                dimension.push_back(g == "FAR" ? distance.far : g == "-FAR" ? "-" + std::string(distance.far) : g);
            }
            dxftest::Drawing d;
            ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({beside, dimension}), kTables)), 1);
            dxf_bounds frame;
            ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
            const double width = frame.right - frame.left, height = frame.top - frame.bottom;
            if (*distance.told) {
                // The frame is the LINE's, as measured.
                EXPECT_NEAR(frame.left, 0, 1e-3);
                EXPECT_NEAR(frame.bottom, 0, 1e-3);
                EXPECT_NEAR(width, 10, 1e-3);
                EXPECT_NEAR(height, 5, 1e-3);
            } else {
                EXPECT_TRUE(std::isfinite(width) && std::isfinite(height) && width < 100 && height < 100);
            }
            // Painted at the sheet's scale, as the publisher paints it.
            drawingScale = 2727300.041911 / std::max(width, height);
            painttest::RecordingTarget target;
            ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
            dxf_left_out left;
            ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
            EXPECT_EQ(told(left), distance.told);
            // What is drawn stays clear of the ends of the logical range.
            for (const std::string& call : target.calls) {
                EXPECT_EQ(call.find("2147483647"), std::string::npos) << call;
                EXPECT_EQ(call.find("-2147483648"), std::string::npos) << call;
            }
        }
    }
}

// A dimension drawn through an INSERT is judged where the INSERT puts it:
// the same block inserted at scale 1 is drawn, at scale 1e300 left out.
TEST(DxfLeftOut, DimensionsAreJudgedWhereTheirInsertPutsThem) {
    const Groups dimension = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "0",
                              "14", "10", "24", "0", "10", "5", "20", "3"};
    const Groups scaled = concat({insert("B"), {"41", "1e300", "42", "1e300"}});
    drawingScale = 10;
    EXPECT_EQ(leftOut(block("B", dimension), insert("B")), "");
    EXPECT_EQ(leftOut(block("B", dimension), scaled), "1 DIMENSION");
}
