// Entity readers and the drawing load, on small inline drawings.

#include <gtest/gtest.h>

#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using dxftest::dxfText;
using Groups = std::vector<std::string>;

Groups concat(std::initializer_list<Groups> parts) {
    Groups out;
    for (const Groups& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Groups entitiesSection(const Groups& body) {
    return concat({{"0", "SECTION", "2", "ENTITIES"}, body, {"0", "ENDSEC", "0", "EOF"}});
}

const Groups kTables = {
    "0", "SECTION", "2", "TABLES",
    "0", "TABLE", "2", "VPORT", "0", "VPORT", "2", "*ACTIVE", "0", "ENDTAB",
    "0", "TABLE", "2", "LTYPE", "70", "1",
    "0", "LTYPE", "2", "CONTINUOUS", "70", "0", "3", "Solid", "72", "65", "73", "0", "40", "0.0",
    "0", "LTYPE", "2", "DASHED", "70", "0", "3", "__ __", "72", "65", "73", "2", "40", "0.75",
    "49", "0.5", "49", "-0.25",
    "0", "LTYPE", "2", "LIES", "73", "-1",
    "0", "LTYPE", "2", "MANY", "73", "99", "49", "1", "49", "2", "49", "3", "49", "4", "49", "5", "49", "6",
    "49", "7", "49", "8", "49", "9", "49", "10", "49", "11", "49", "12", "49", "13", "49", "14", "49", "15",
    "49", "16", "49", "17", "49", "18", "49", "19", "49", "20", "49", "21", "49", "22", "49", "23", "49", "24",
    "49", "25", "49", "26", "49", "27", "49", "28", "49", "29", "49", "30", "49", "31", "49", "32",
    "0", "ENDTAB",
    "0", "TABLE", "2", "APPID", "0", "APPID", "2", "ACAD", "0", "ENDTAB",
    "0", "TABLE", "2", "LAYER",
    "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "CONTINUOUS",
    "0", "LAYER", "2", "Walls", "70", "4", "62", "-3", "6", "DASHED",
    "0", "ENDTAB",
    "0", "TABLE", "2", "STYLE", "0", "STYLE", "2", "Narrow", "70", "0", "40", "0", "41", "0.8", "42", "2.5",
    "50", "0", "71", "0", "3", "txt", "0", "ENDTAB",
    "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "0.18", "42", "0.0625",
    "44", "0.18", "140", "0.18", "147", "0.09", "77", "1", "176", "1", "177", "2", "178", "3",
    "6", "ClosedFilled", "7", "AVeryLongArrowBlockName", "0", "ENDTAB",
    "0", "ENDSEC"};

TEST(DxfLoad, HeaderTablesBlocksAndEntities) {
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "9", "$EXTMIN", "10",
                           "-1", "20", "-1.5", "30", "0", "9", "$LTSCALE", "40", "1.0", "9", "$EXTMAX", "10", "8",
                           "20", "8", "30", "0", "9", "$INSUNITS", "70", "4", "0", "ENDSEC"};
    const Groups blocks = {"0", "SECTION", "2", "BLOCKS",
                           "0", "BLOCK", "8", "Walls", "2", "EMPTY", "10", "2.5", "20", "1.25", "70", "2", "3",
                           "EMPTY", "0", "ENDBLK", "8", "0",
                           "0", "BLOCK", "8", "0", "2", "FULL", "70", "0", "10", "0", "20", "0",
                           "0", "LINE", "8", "0", "10", "1", "20", "1", "11", "2", "21", "2",
                           "0", "ATTDEF", "8", "0", "1", "x",
                           "0", "CIRCLE", "8", "Walls", "10", "0", "20", "0", "40", "1",
                           "0", "ENDBLK", "8", "0",
                           "0", "ENDSEC"};
    const Groups body = {"0", "INSERT", "8", "0", "2", "FULL", "10", "5", "20", "5",
                         "0", "INSERT", "8", "0", "2", "NOWHERE",
                         "0", "TEXT", "8", "Walls", "7", "Narrow", "10", "1", "20", "2", "40", "2.5", "1", "Hi",
                         "0", "TEXT", "8", "nolayer", "6", "DASHED", "62", "5", "1", "Plain"};
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({header, kTables, blocks, entitiesSection(body)}))), 1);
    EXPECT_EQ(dxf_drawing_width(d.get()), 9.0);
    EXPECT_EQ(dxf_drawing_height(d.get()), 9.5);
    EXPECT_EQ(dxf_drawing_units(d.get()), 4);
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LTYPE), (std::vector<std::string>{"CONTINUOUS", "DASHED", "LIES", "MANY"}));
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LAYER), (std::vector<std::string>{"0", "Walls"}));
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_STYLE), (std::vector<std::string>{"Narrow"}));
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"EMPTY", "FULL"}));

    dxf_table_record_buffer q{};
    std::snprintf(q.head.name, sizeof q.head.name, "DASHED");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_BY_NAME, &q), 0);
    EXPECT_EQ(q.ltype.dash_count, 2);
    EXPECT_EQ(q.ltype.dashes[1], -0.25);
    EXPECT_EQ(q.ltype.pattern_length, 0.75);
    std::snprintf(q.head.name, sizeof q.head.name, "LIES");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_BY_NAME, &q), 0);
    EXPECT_EQ(q.ltype.dash_count, 0);  // a negative count reads as 0
    std::snprintf(q.head.name, sizeof q.head.name, "MANY");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_BY_NAME, &q), 0);
    EXPECT_EQ(q.ltype.dash_count, 30);  // the record holds thirty
    EXPECT_EQ(q.ltype.dashes[29], 30);
    std::snprintf(q.head.name, sizeof q.head.name, "STANDARD");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_DIMSTYLE, DXF_BY_NAME, &q), 0);
    EXPECT_STREQ(q.dimstyle.arrow1, "ClosedFilled");
    EXPECT_STREQ(q.dimstyle.arrow2, "AVeryLongArrowB");  // cut to its 16-byte field
    EXPECT_EQ(q.dimstyle.text_colour, 3);
    EXPECT_EQ(q.dimstyle.text_vertical, 1);

    dxf_block_record b{};
    std::snprintf(b.name, sizeof b.name, "EMPTY");
    ASSERT_NE(dxf_block_get(d.get(), DXF_BY_NAME, &b), 0);
    EXPECT_EQ(b.flags, 2);
    EXPECT_EQ(b.base_x, 2.5);
    EXPECT_EQ(b.base_y, 1.25);
    EXPECT_EQ(b.entities.count, 0u);
    EXPECT_EQ(dxftest::kindCounts(d, "FULL"), (std::map<std::string, int>{{"CIRCLE", 1}, {"LINE", 1}}));

    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].record.insert.block_key, b.key + 1);
    EXPECT_EQ(all[0].record.insert.sx, 1.0);
    EXPECT_EQ(all[1].record.insert.block_key, 0);  // a block the file does not define
    EXPECT_NE(all[2].record.text.style_key, 0);
    EXPECT_EQ(all[2].record.text.width_factor, 0.0);
    EXPECT_STREQ(all[2].record.text.text, "Hi");
    EXPECT_NE(all[2].header.layer_key, 0u);
    // A layer the table lacks is kept by its name, without a record.
    EXPECT_STREQ(dxf_detail::layerName(*d.data(), all[3].header.layer_key), "nolayer");
    EXPECT_EQ(dxf_detail::layerByKey(*d.data(), static_cast<int32_t>(all[3].header.layer_key)), nullptr);
    EXPECT_NE(all[3].header.ltype_key, 0u);
    EXPECT_EQ(all[3].header.colour, 5);
    EXPECT_EQ(all[3].record.text.style_key, 0);
}

// Table names are the same in any case: a layer's line type, an entity's
// layer and line type and an INSERT's block are found whatever their case,
// and keep the spelling they were stored with. Layers may name the line
// types every drawing has, or none, without an LTYPE record; a line type
// the drawing truly lacks still refuses the load.
TEST(DxfLoad, TableNamesMatchInAnyCase) {
    const Groups tables = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2",
                           "Continuous", "0", "LTYPE", "2", "DASHED", "40", "0.5", "0", "LTYPE", "2", "dashed",
                           "0", "ENDTAB", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "A", "6", "CONTINUOUS",
                           "0", "LAYER", "2", "Walls", "6", "Dashed", "0", "LAYER", "2", "NoType", "0", "LAYER",
                           "2", "Block", "6", "ByBlock", "0", "LAYER", "2", "WALLS", "0", "ENDTAB", "0", "ENDSEC",
                           "0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "Door", "8", "walls", "0", "LINE",
                           "10", "0", "0", "ENDBLK", "0", "ENDSEC"};
    const Groups body = {"0", "LINE", "8", "WALLS", "6", "dashed", "0", "INSERT", "2", "DOOR", "8", "a"};
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({tables, entitiesSection(body)}))), 1);
    // "dashed" and the second "WALLS" repeat a name and are dropped.
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LTYPE),
              (std::vector<std::string>{"Continuous", "DASHED", "BYBLOCK"}));
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LAYER), (std::vector<std::string>{"A", "Walls", "NoType", "Block"}));
    const dxf_drawing_data& data = *d.data();
    auto ltypeOf = [&](const char* layer) {
        const int32_t key = dxf_detail::findKeyByName(*d.data(), DXF_TABLE_LAYER, layer);
        const dxf_layer_record* record = dxf_detail::layerByKey(data, key);
        const dxf_ltype_record* ltype = record ? dxf_detail::ltypeByKey(data, record->ltype_key) : nullptr;
        return ltype ? std::string(ltype->name) : std::string("(none)");
    };
    EXPECT_EQ(ltypeOf("a"), "Continuous");
    EXPECT_EQ(ltypeOf("walls"), "DASHED");
    EXPECT_EQ(ltypeOf("NOTYPE"), "Continuous");  // no group 6: the format's default
    EXPECT_EQ(ltypeOf("block"), "BYBLOCK");

    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].header.layer_key,
              static_cast<uint32_t>(dxf_detail::findKeyByName(*d.data(), DXF_TABLE_LAYER, "Walls")));
    EXPECT_STREQ(dxf_detail::ltypeByKey(data, static_cast<int32_t>(all[0].header.ltype_key))->name, "DASHED");
    EXPECT_NE(all[1].record.insert.block_key, 0);
    EXPECT_NE(dxf_detail::blockByName(*d.data(), "door"), nullptr);

    const Groups missing = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "A", "6",
                            "Continuous", "0", "LAYER", "2", "B", "6", "DASHED2", "0", "ENDTAB", "0", "ENDSEC"};
    Drawing refused;
    EXPECT_EQ(dxftest::loadText(refused, dxfText(concat({missing, entitiesSection({})}))), 0);
    EXPECT_EQ(dxftest::names(refused, DXF_TABLE_LAYER), (std::vector<std::string>{"A"}));  // kept
}

TEST(DxfLoad, KindRecords) {
    const Groups body = {
        "0", "POLYLINE", "8", "0", "66", "1", "70", "1",
        "0", "VERTEX", "8", "0", "10", "1", "20", "1", "42", "0.5",
        "0", "VERTEX", "8", "0", "10", "2", "20", "2",
        "0", "VERTEX", "8", "0", "10", "3", "20", "3",
        "0", "SEQEND", "8", "0",
        "0", "VIEWPORT", "8", "0",
        "0", "MTEXT", "8", "0", "3", "first ", "3", "second ", "1", "last", "7", "Std",
        "0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1", "10", "0", "20", "0", "42", "1", "10", "5", "20", "0",
        "10", "5", "20", "5", "10", "9", "20", "9",
        "0", "HATCH", "8", "0", "91", "1", "92", "1", "93", "2",
        "72", "1", "10", "0", "20", "0", "11", "5", "21", "0",
        "72", "1", "10", "5", "20", "0", "11", "0", "21", "5", "72", "2",
        "92", "2", "72", "0", "73", "1", "93", "3", "10", "0", "20", "0", "10", "1", "20", "0", "10", "0", "20", "1",
        "0", "HATCH", "8", "0", "72", "2", "10", "0", "20", "0", "40", "1",
        "0", "SPLINE", "8", "0", "71", "3", "72", "5", "73", "2", "74", "0", "40", "0", "40", "1",
        "10", "1", "20", "2", "30", "0", "10", "3", "20", "4", "30", "0", "10", "9", "20", "9", "30", "9",
        "0", "DIMENSION", "8", "0", "2", "*D7", "3", "none", "1", "<>", "100", "AcDbDimension", "100",
        "AcDbRadialDimension", "1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1005", "ARROW1", "1070", "7", "1005",
        "ARROW2", "1070", "8", "1070", "4", "1070", "41", "1000", "not a size", "1070", "41", "1040", "3.5", "1002", "}",
        "0", "SOLID", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0", "22", "1", "13", "1", "23", "1",
        "0", "ELLIPSE", "8", "0", "10", "1", "20", "2", "11", "3", "21", "0", "40", "0.5", "41", "0", "42",
        "6.283185307179586",
    };
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(entitiesSection(body))), 1);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[8].record.ellipse.ratio, 0.5);
    const dxf_polyline& p = all[0].record.polyline;
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.flags, 1);
    EXPECT_EQ(p.vertices[0].x, 3);  // last vertex first
    EXPECT_EQ(p.vertices[2].x, 1);
    EXPECT_EQ(p.vertices[2].bulge, 0.5);
    EXPECT_EQ(p.vertices[1].bulge, 0.0);
    const dxf_mtext& m = all[1].record.mtext;
    ASSERT_NE(m.chunks, nullptr);
    EXPECT_EQ(m.chunks[0].count, 3);
    EXPECT_EQ(m.chunks[2].count, 3);
    EXPECT_STREQ(m.chunks[0].text, "first ");
    EXPECT_STREQ(m.chunks[2].text, "last");
    EXPECT_STREQ(m.style, "Std");
    const dxf_lwpolyline& lw = all[2].record.lwpolyline;
    ASSERT_EQ(lw.count, 3);  // the declared count holds
    EXPECT_EQ(lw.points[1].x, 5);
    EXPECT_EQ(lw.points[2].y, 5);
    const dxf_hatch& h = all[3].record.hatch;
    EXPECT_EQ(h.has_line_edges, 1);
    ASSERT_EQ(h.edge_count, 5);  // two of the edge path, three of the closed polyline path
    EXPECT_EQ(h.ends[0].x, 5);
    EXPECT_EQ(h.starts[1].x, 5);
    EXPECT_EQ(h.ends[1].y, 5);
    EXPECT_EQ(h.ends[4].x, 0);
    // Each path's first edge marks where its loop starts.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.starts[i].path_start, i == 0 || i == 2 ? 1 : 0) << i;
    EXPECT_EQ(all[4].record.hatch.has_line_edges, 0);
    EXPECT_EQ(all[4].record.hatch.edge_count, 0);
    const dxf_spline& s = all[5].record.spline;
    ASSERT_EQ(s.knot_count, 2);  // five declared, two supplied: the count is what was read
    EXPECT_EQ(s.knots[1], 1);
    ASSERT_EQ(s.control_count, 2);
    EXPECT_EQ(s.control_points[1].x, 3);  // the third point is beyond the count
    EXPECT_EQ(s.fit_points, nullptr);
    const dxf_dimension& dim = all[6].record.dimension;
    EXPECT_STREQ(dim.subclass, "AcDbRadialDimension");
    EXPECT_STREQ(dim.arrow1_override, "ARROW1");
    EXPECT_STREQ(dim.arrow2_override, "ARROW2");
    // Its own arrow size: the real after 1070 "41".
    EXPECT_EQ(dim.overrides.sizes.given, 1u << DXF_DIMASZ);
    EXPECT_EQ(dim.overrides.sizes.value[DXF_DIMASZ], 3.5);
    // No such block, and no style: drawn by the defaults, after the file's
    // "*D7".
    EXPECT_NE(dim.block_key, 0);
    EXPECT_EQ(d.data()->dimensionBlockCounter, 8u);
    EXPECT_EQ(all[7].record.solid.corners[3].y, 1);
    EXPECT_EQ(all[7].header.colour, 256);
}

// Group 67 marks an entity as paper space and 210/220/230 give its
// extrusion; both reach the header and are kept as read, and the writer
// writes neither. An embedded object (group 101, as an MTEXT of the 2018
// form carries after its own groups) runs to the next group 0 or 1001, and
// none of its groups is the entity's; its extended data is. An MTEXT
// without an 11 takes the object's 10 as its direction (its own insertion
// point and reference width stay); an object after it is passed over.
TEST(DxfLoad, PaperSpaceExtrusionAndEmbeddedObjects) {
    const Groups marked = {
        "0", "ARC", "8", "0", "67", "1", "10", "650.05", "20", "347.59", "40", "2", "50", "10", "51", "80",
        "210", "0", "220", "0", "230", "-1",
        "0", "CIRCLE", "8", "0", "10", "1", "20", "2", "40", "3",
    };
    const Groups mtext = {
        "0", "MTEXT", "8", "0", "10", "100", "20", "50", "40", "2.5", "41", "30", "46", "40", "71", "1",
        "1", "text", "50", "15", "44", "1.5",
        "101", "Embedded Object", "70", "1", "10", "0.6", "20", "0.8", "11", "7", "21", "8", "40", "99", "41", "40",
        "71", "5", "72", "2", "44", "30", "45", "2", "1", "not the text", "101", "Embedded Object", "50", "90",
        "10", "0", "20", "1",
        "1001", "ACAD", "1000", "kept", "1070", "44",
        "0", "DIMENSION", "8", "0", "1", "<>", "10", "5", "20", "3", "101", "Embedded Object", "10", "99",
        "1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1005", "_DOT", "1002", "}",
        "0", "LINE", "8", "0", "10", "7", "20", "8", "11", "9", "21", "10",
    };
    const std::string text = dxfText(entitiesSection(concat({marked, mtext})));
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].header.flag, 1);
    EXPECT_EQ(all[0].header.extrusion[2], -1);
    EXPECT_EQ(all[0].record.arc.cx, 650.05);  // as read, in its own coordinates
    EXPECT_EQ(all[1].header.flag, 0);
    EXPECT_EQ(all[1].header.extrusion[0], 0);
    EXPECT_EQ(all[1].header.extrusion[2], 1);
    const dxf_mtext& m = all[2].record.mtext;
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 50);
    EXPECT_EQ(m.dx, 0.6);
    EXPECT_EQ(m.dy, 0.8);
    EXPECT_EQ(m.height, 2.5);
    EXPECT_EQ(m.ref_width, 30);
    EXPECT_EQ(m.attachment, 1);
    EXPECT_EQ(m.spacing_factor, 1.5);
    EXPECT_EQ(m.rotation, 15);
    ASSERT_NE(m.chunks, nullptr);
    ASSERT_EQ(m.chunks[0].count, 1);
    EXPECT_STREQ(m.chunks[0].text, "text");
    EXPECT_EQ(all[3].record.dimension.def.x, 5);
    EXPECT_STREQ(all[3].record.dimension.arrow1_override, "_DOT");
    EXPECT_EQ(all[4].record.line.x2, 9);

    // Saved, the marks are kept: the drawing loads again with them.
    vextest::ScratchDir dir;
    Drawing drawing;
    ASSERT_EQ(dxftest::loadText(drawing, dxfText(entitiesSection(marked))), 1);
    ASSERT_EQ(dxf_drawing_save(drawing.get(), dir.file("out.dxf").c_str()), 1);
    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, dir.file("out.dxf").c_str()), 1);
    const auto back = dxftest::entities(again);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].header.flag, 1);
    EXPECT_EQ(back[0].header.extrusion[2], -1);
    EXPECT_EQ(back[0].record.arc.cx, 650.05);
    EXPECT_EQ(back[1].header.flag, 0);
    EXPECT_EQ(back[1].header.extrusion[2], 1);

    // Cut anywhere, the MTEXT and its embedded object end the load defined.
    for (size_t cut = text.find("MTEXT"); cut < text.find("DIMENSION"); cut += 7) {
        Drawing part;
        const int result = dxftest::loadText(part, text.substr(0, cut));
        EXPECT_EQ(result, 0) << cut;
        dxftest::entities(part);
    }
}

// A DIMENSION whose extended data holds a pair 1070 "6" followed by a pair
// naming an arrow block takes that name as its first arrow override, and
// "7" its second, whatever the following pair's code, outside any DSTYLE
// list as inside one. A 6 or 7 with no pair after it, or followed by a
// 1001 or 1002 pair, names nothing, and what follows is read as before.
TEST(DxfLoad, BareArrowPairsOutsideADstyleList) {
    const struct {
        const char* name;
        Groups data;
        const char* arrow1;
        const char* arrow2;
    } cases[] = {
        {"the pairs", {"1001", "ACAD", "1070", "6", "1000", "_DOT", "1070", "7", "1000", "_NONE"}, "_DOT", "_NONE"},
        {"before any application", {"1070", "7", "1000", "_DOT"}, "", "_DOT"},
        {"any code after", {"1001", "ACAD", "1070", "6", "1005", "1F", "1070", "7", "1070", "3"}, "1F", "3"},
        {"written wide", {"1001", "ACAD", "1070", "     6", "1000", "_OPEN"}, "_OPEN", ""},
        {"another application's", {"1001", "OTHER", "1070", "6", "1000", "_OPEN"}, "_OPEN", ""},
        {"not 6 or 7", {"1001", "ACAD", "1070", "60", "1000", "_A", "1070", "6.5", "1000", "_B", "1070", "16",
                        "1000", "_C"}, "", ""},
        {"nothing after", {"1001", "ACAD", "1070", "6"}, "", ""},
        {"an application after", {"1001", "ACAD", "1070", "6", "1001", "OTHER", "1000", "_DOT"}, "", ""},
        {"a brace after", {"1001", "ACAD", "1070", "7", "1002", "{", "1000", "_DOT", "1002", "}"}, "", ""},
        {"a list after", {"1001", "ACAD", "1070", "6", "1000", "DSTYLE", "1002", "{", "1070", "7", "1000", "_DOT",
                          "1002", "}"}, "DSTYLE", "_DOT"},
        {"inside a list", {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1000", "_DOT", "1002", "}"},
         "_DOT", ""},
        {"both, the later kept", {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1000", "_DOT",
                                  "1002", "}", "1070", "6", "1000", "_OPEN"}, "_OPEN", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Groups body = concat({{"0", "DIMENSION", "8", "0", "2", "*D1", "10", "1", "20", "2"}, c.data,
                                    {"0", "LINE", "8", "0", "10", "7", "20", "8", "11", "9", "21", "10"}});
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxfText(entitiesSection(body))), 1);
        const auto all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_STREQ(all[0].record.dimension.arrow1_override, c.arrow1);
        EXPECT_STREQ(all[0].record.dimension.arrow2_override, c.arrow2);
        EXPECT_EQ(all[0].record.dimension.def.y, 2);
        EXPECT_EQ(all[1].record.line.x2, 9);
    }
}

// A dimension style's arrows by the groups that come with handles (5, 173,
// 342 to 344; its own handle is 105), and the BLOCK_RECORDs' handles.
TEST(DxfLoad, DimensionStyleArrowsAndBlockRecords) {
    const Groups tables = {
        "0", "SECTION", "2", "TABLES",
        "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "105", "2B", "2", "S", "5", "_DOT", "173", "1",
        "342", "1f", "343", "  2A  ", "344", "G1", "6", "_OPEN", "7", "_SMALL", "0", "ENDTAB",
        "0", "TABLE", "2", "BLOCK_RECORD", "5", "1",
        "0", "BLOCK_RECORD", "5", "1F", "330", "1", "100", "AcDbSymbolTableRecord", "2", "_DOT", "340", "0",
        "310", "0011", "310", "2233", "1001", "ACAD", "1005", "2A",
        "0", "BLOCK_RECORD", "5", "2a", "2", "*Model_Space",
        "0", "BLOCK_RECORD", "5", "1F", "2", "Again",
        "0", "BLOCK_RECORD", "5", "0", "2", "Zero",
        "0", "BLOCK_RECORD", "2", "NoHandle",
        "0", "BLOCK_RECORD", "5", "3C",
        "0", "ENDTAB",
        "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "L", "6", "CONTINUOUS", "0", "ENDTAB",
        "0", "ENDSEC"};
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({tables, entitiesSection({})}))), 1);
    dxf_table_record_buffer q{};
    std::snprintf(q.head.name, sizeof q.head.name, "S");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_DIMSTYLE, DXF_BY_NAME, &q), 0);
    const dxf_dimension_arrows& a = q.dimstyle.arrows;
    EXPECT_EQ(a.given, DXF_DIMARROW_BLOCK | DXF_DIMARROW_SEPARATE | DXF_DIMARROW_BLOCK_HANDLE |
                           DXF_DIMARROW_BLOCK1_HANDLE | DXF_DIMARROW_BLOCK2_HANDLE);
    EXPECT_STREQ(a.block, "_DOT");
    EXPECT_EQ(a.separate, 1);
    EXPECT_EQ(a.handles[0], 0x1Fu);
    EXPECT_EQ(a.handles[1], 0x2Au);
    EXPECT_EQ(a.handles[2], 0u);  // no handle: names nothing
    EXPECT_STREQ(q.dimstyle.arrow1, "_OPEN");
    EXPECT_STREQ(q.dimstyle.arrow2, "_SMALL");
    // The first record of a handle holds it; records without a handle or a
    // name, or of handle 0, are passed over; the next table is read.
    const auto& names = d.data()->blockRecordNames;
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(0x1F), "_DOT");
    EXPECT_EQ(names.at(0x2A), "*Model_Space");
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LAYER), (std::vector<std::string>{"L"}));
}

Groups blocksSection(const Groups& body) {
    return concat({{"0", "SECTION", "2", "BLOCKS"}, body, {"0", "ENDSEC"}});
}

Groups block(const std::string& name, const Groups& entities) {
    return concat({{"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0"}, entities, {"0", "ENDBLK"}});
}

Groups dimension(const char* blockName) {
    Groups groups = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "0", "20", "0", "13", "0", "23", "0",
                     "14", "4", "24", "0", "1", "<>"};
    if (blockName) groups = concat({groups, {"2", blockName}});
    return groups;
}

int32_t blockKey(const Drawing& d, const char* name) {
    const dxf_detail::BlockSlot* slot = dxf_detail::blockByName(*d.data(), name);
    return slot ? slot->record.key : 0;
}

// A block may be defined after the blocks that name it, as a dimension drawn
// into a block comes before its "*D" block: INSERTs and DIMENSIONs find
// their blocks wherever the file defines them, and only a DIMENSION whose
// block the file lacks gets a generated one, numbered past the file's.
TEST(DxfLoad, BlocksAreFoundWhereverTheFileDefinesThem) {
    const Groups blocks = blocksSection(concat({
        block("OUTER", concat({{"0", "INSERT", "8", "0", "2", "INNER", "10", "1", "20", "1"}, dimension("*D1"),
                               dimension("*D5")})),
        block("*D1", {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "4", "21", "0"}),
        block("INNER", {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "5", "21", "3"}),
    }));
    const Groups body = concat({{"0", "INSERT", "8", "0", "2", "OUTER", "10", "10", "20", "20"}, dimension(nullptr)});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({kTables, blocks, entitiesSection(body)}))), 1);
    // "*D5" is named but not defined: its block is made, and so is the
    // block of the DIMENSION that names none.
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"OUTER", "*D1", "INNER", "*D6", "*D7"}));
    const auto outer = dxftest::entities(d, "OUTER");
    ASSERT_EQ(outer.size(), 3u);
    EXPECT_EQ(outer[0].record.insert.block_key, blockKey(d, "INNER"));
    EXPECT_EQ(outer[1].record.dimension.block_key, blockKey(d, "*D1"));
    EXPECT_EQ(outer[2].record.dimension.block_key, blockKey(d, "*D6"));
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].record.insert.block_key, blockKey(d, "OUTER"));
    EXPECT_EQ(all[1].record.dimension.block_key, blockKey(d, "*D7"));
    // The generated blocks hold the drawn dimension; the file's keep theirs.
    EXPECT_EQ(dxftest::kindCounts(d, "*D1"), (std::map<std::string, int>{{"LINE", 1}}));
    EXPECT_GT(dxftest::kindCounts(d, "*D6")["POINT"], 0);
    EXPECT_GT(dxftest::kindCounts(d, "*D7")["POINT"], 0);

    // The extents reach INNER through OUTER: its line from (0, 0) to (5, 3)
    // at (1, 1) in OUTER, at (10, 20) in the drawing; the dimensions' own
    // boxes (what their blocks draw: a line along y = 0 from x = 0, its
    // arrowheads 0.1667 of their size 0.18 to each side) lie inside but
    // below.
    Drawing nested;
    ASSERT_EQ(dxftest::loadText(nested, dxfText(concat({kTables, blocks,
                                                         entitiesSection({"0", "INSERT", "8", "0", "2", "OUTER", "10",
                                                                          "10", "20", "20"})}))),
              1);
    dxf_bounds bounds;
    ASSERT_EQ(dxf_drawing_get_extents(nested.get(), &bounds), 1);
    EXPECT_DOUBLE_EQ(bounds.left, 10);
    EXPECT_DOUBLE_EQ(bounds.bottom, 20 - 0.1667 * 0.18);
    EXPECT_EQ(bounds.right, 16);
    EXPECT_EQ(bounds.top, 24);
}

// Blocks that insert themselves or each other, and dimensions whose block
// holds them: loading, measuring, painting and saving all end, and every
// name finds its block.
TEST(DxfLoad, BlocksNamingThemselvesOrEachOther) {
    Groups radial = dimension("*D2");
    radial = concat({radial, {"100", "AcDbDimension", "100", "AcDbRadialDimension"}});
    const Groups blocks = blocksSection(concat({
        block("A", concat({{"0", "INSERT", "8", "0", "2", "A"}, {"0", "INSERT", "8", "0", "2", "B"}, radial})),
        block("*D2", concat({{"0", "INSERT", "8", "0", "2", "_CLOSED", "10", "4", "20", "0"}, dimension("*D2"),
                             {"0", "INSERT", "8", "0", "2", "A"},
                             {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "4", "21", "0"}})),
        block("B", concat({{"0", "INSERT", "8", "0", "2", "A", "10", "1"}, dimension("A")})),
    }));
    const Groups body = concat({{"0", "INSERT", "8", "0", "2", "A"}, {"0", "INSERT", "8", "0", "2", "B"},
                                dimension("B"), dimension("*D2")});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({kTables, blocks, entitiesSection(body)}))), 1);
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"A", "*D2", "B"}));
    const auto a = dxftest::entities(d, "A");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].record.insert.block_key, blockKey(d, "A"));
    EXPECT_EQ(a[1].record.insert.block_key, blockKey(d, "B"));
    EXPECT_EQ(a[2].record.dimension.block_key, blockKey(d, "*D2"));
    EXPECT_EQ(dxftest::entities(d, "*D2")[1].record.dimension.block_key, blockKey(d, "*D2"));
    EXPECT_EQ(dxftest::entities(d, "B")[1].record.dimension.block_key, blockKey(d, "A"));

    dxf_bounds bounds;
    EXPECT_EQ(dxf_drawing_get_extents(d.get(), &bounds), 1);
    dxftest::CountingTarget target;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    EXPECT_GT(target.drawn, 0u);
    vextest::ScratchDir dir;
    EXPECT_EQ(dxf_drawing_save(d.get(), dir.file("saved.dxf").c_str()), 1);
}

// A file of 300 blocks: the drawing keeps every one in file order, INSERTs
// find them wherever they stand, DIMENSIONs whose block the file lacks get
// generated ones after them, and each block's list holds little more than
// its entities.
TEST(DxfLoad, EveryBlockTheFileDefinesIsKept) {
    Groups first = concat({dimension("*D900"), {"0", "INSERT", "8", "0", "2", "B255"},
                           {"0", "INSERT", "8", "0", "2", "b299"}});
    Groups all = block("B0", first);
    std::vector<std::string> expected = {"B0"};
    for (int i = 1; i < 300; ++i) {
        const std::string name = "B" + std::to_string(i);
        const Groups next = block(name, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"});
        all.insert(all.end(), next.begin(), next.end());
        expected.push_back(name);
    }
    expected.insert(expected.end(), {"*D902", "*D903"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(concat({kTables, blocksSection(all),
                                                   entitiesSection(dimension("*D901"))}))),
              1);
    EXPECT_EQ(dxftest::names(d, 0), expected);
    const auto b0 = dxftest::entities(d, "B0");
    ASSERT_EQ(b0.size(), 3u);
    EXPECT_EQ(b0[0].record.dimension.block_key, blockKey(d, "*D902"));
    EXPECT_EQ(b0[1].record.insert.block_key, blockKey(d, "B255"));
    EXPECT_EQ(b0[2].record.insert.block_key, blockKey(d, "B299"));
    EXPECT_NE(blockKey(d, "B299"), 0);
    EXPECT_EQ(dxftest::entities(d)[0].record.dimension.block_key, blockKey(d, "*D903"));
    EXPECT_GT(dxftest::kindCounts(d, "*D903")["LINE"], 0);
    dxf_block_record record{};
    for (uint32_t f = DXF_FIRST; dxf_block_get(d.get(), f, &record) != 0; f = DXF_NEXT) {
        if (record.name[0] != 'B' || std::strcmp(record.name, "B0") == 0) continue;
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.entities.count, 1u);
        EXPECT_LE(record.entities.capacity, 256u);
    }
    dxf_bounds bounds;
    EXPECT_EQ(dxf_drawing_get_extents(d.get(), &bounds), 1);
}

TEST(DxfLoad, HugeDeclaredCountsAllocateNothingLarge) {
    const Groups body = {"0", "SPLINE", "72", "2000000000", "73", "-5", "40", "1",
                         "0", "LWPOLYLINE", "90", "2147483647", "10", "1", "20", "1"};
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxfText(entitiesSection(body))), 1);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_LT(all[0].record.spline.knot_count, 100);
    EXPECT_EQ(all[0].record.spline.knots[0], 1);
    EXPECT_EQ(all[0].record.spline.control_count, 0);
    EXPECT_LT(all[1].record.lwpolyline.count, 100);
    EXPECT_EQ(all[1].record.lwpolyline.points[0].x, 1);
}

// Resident memory of this process in kB: now, and the peak since the last
// reset of the peak (false when the kernel does not offer that reset).
bool resetPeakMemory() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}
long statusKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) kb = std::strtol(line + std::strlen(field), nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

// A declared count is a cap, never a size to allocate: entities declaring
// 2 000 000 000 points beside a 4 MB value keep the points they hold, and
// loading them takes no memory to speak of (a bound by the bytes of the
// entity alone lets 4 MB make a million points).
TEST(DxfLoad, HugeDeclaredCountsBesideALongValueKeepWhatIsRead) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("long.dxf");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string head = dxfText({"0", "SECTION", "2", "ENTITIES", "0", "LWPOLYLINE", "90", "2000000000",
                                          "10", "1", "20", "2", "1000"});
        std::fputs(head.c_str(), f);
        const std::string piece(1 << 20, 'x');
        for (int i = 0; i < 4; ++i) std::fwrite(piece.data(), 1, piece.size(), f);
        std::fputs(dxfText({"", "10", "3", "20", "4", "0", "SPLINE", "73", "2000000000", "1000"}).c_str(), f);
        for (int i = 0; i < 4; ++i) std::fwrite(piece.data(), 1, piece.size(), f);
        std::fputs(dxfText({"", "10", "5", "20", "6", "30", "0", "0", "ENDSEC", "0", "EOF"}).c_str(), f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    Drawing d;
    ASSERT_TRUE(resetPeakMemory()) << "the kernel offers no reset of the peak resident memory";
    const long before = statusKilobytes("VmRSS:");
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    const long grown = statusKilobytes("VmHWM:") - before;
    EXPECT_LT(grown, 8 * 1024) << "kB";
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 2u);
    const dxf_lwpolyline& lw = all[0].record.lwpolyline;
    ASSERT_EQ(lw.count, 2);
    EXPECT_EQ(lw.points[1].x, 3);
    EXPECT_EQ(lw.points[1].y, 4);
    const dxf_spline& spline = all[1].record.spline;
    ASSERT_EQ(spline.control_count, 1);
    EXPECT_EQ(spline.control_points[0].y, 6);
}

TEST(DxfLoad, LineEndVariantsLoadAlike) {
    const Groups body = {"0", "LINE", "8", "0", "10", "1", "20", "2", "11", "3", "21", "4",
                         "0", "TEXT", "8", "0", "1", " 1 leading blank", "10", "7"};
    std::vector<std::vector<std::pair<std::string, double>>> seen;
    for (const char* end : {"\r\n", "\r", "\n"}) {
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxfText(concat({kTables, entitiesSection(body)}), end)), 1);
        const auto all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].record.line.y2, 4);
        EXPECT_STREQ(all[1].record.text.text, " 1 leading blank");
        EXPECT_EQ(dxftest::names(d, DXF_TABLE_LAYER).size(), 2u);
    }
}

TEST(DxfLoad, EveryTruncationEndsDefined) {
    // A drawing with every section, cut at 97-byte steps: each load ends
    // with 1 or 0, and a file cut inside a section is refused.
    const Groups blocks = {"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "B", "70", "0", "10", "0", "20", "0",
                           "0", "LINE", "10", "0", "20", "0", "11", "1", "21", "1",
                           "0", "ATTDEF", "10", "0", "20", "0", "40", "1", "1", "K", "2", "T", "70", "2", "71", "6",
                           "72", "2", "74", "3", "11", "1", "21", "1", "0", "ENDBLK", "0", "ENDSEC"};
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0", "30", "0", "9",
                           "$EXTMAX", "10", "9", "20", "9", "30", "0", "0", "ENDSEC"};
    const Groups body = {"0", "POLYLINE", "8", "0", "0", "VERTEX", "10", "1", "20", "1", "0", "SEQEND",
                         "0", "DIMENSION", "3", "STANDARD", "10", "5", "20", "3", "13", "0", "23", "0", "14", "10",
                         "24", "0", "0", "MTEXT", "3", "a", "1", "b", "0", "HATCH", "72", "1", "10", "0",
                         "0", "INSERT", "2", "B", "10", "1", "20", "1"};
    const std::string text = dxfText(concat({header, kTables, blocks, entitiesSection(body)}));
    {
        Drawing whole;
        ASSERT_EQ(dxftest::loadText(whole, text), 1);
    }
    for (size_t cut = 0; cut < text.size(); cut += 97) {
        Drawing d;
        const int result = dxftest::loadText(d, text.substr(0, cut));
        EXPECT_TRUE(result == 0 || result == 1) << cut;
        if (cut > 20 && cut + 40 < text.size()) {
            EXPECT_EQ(result, 0) << "cut at " << cut;
        }
        dxftest::entities(d);
    }
}

TEST(DxfLoad, MissingFileAndHandles) {
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, "/nonexistent/x.dxf"), 0);
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, nullptr), 0);
    EXPECT_EQ(dxf_drawing_load(dxf_drawing{}, 0, "/dev/null"), 0);
    EXPECT_EQ(dxftest::loadText(d, ""), 0);  // nothing to read: no DXF file
    EXPECT_EQ(dxf_drawing_width(d.get()), 1.0);
}

TEST(DxfLoad, EntitiesIntoABlock) {
    Drawing d;
    const int32_t key = dxftest::addBlock(d, "TARGET");
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("a.dxf"), dxfText(entitiesSection({"0", "POINT", "10", "1"})));
    EXPECT_EQ(dxf_drawing_load(d.get(), key, dir.file("a.dxf").c_str()), 1);
    EXPECT_EQ(dxftest::entities(d).size(), 0u);
    EXPECT_EQ(dxftest::entities(d, "TARGET").size(), 1u);
}

TEST(DxfLoad, DamagedSectionsAreReadOnce) {
    // Thousands of table and block headers without their records: each
    // search ends at the next header instead of reading on to the end of
    // the file, so the load stays linear in the file's size.
    Groups groups = {"0", "SECTION", "2", "TABLES"};
    for (int i = 0; i < 20000; ++i) {
        for (const char* g : {"0", "TABLE", "2", i % 2 ? "LAYER" : "STYLE", "70", "0"}) groups.push_back(g);
    }
    groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "BLOCKS"});
    for (int i = 0; i < 20000; ++i) {
        for (const char* g : {"0", "BLOCK", "2", "B", "0", "ENDBLK"}) groups.push_back(g);
    }
    groups.insert(groups.end(), {"0", "ENDSEC", "0", "EOF"});
    Drawing d;
    EXPECT_EQ(dxftest::loadText(d, dxfText(groups)), 1);
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"B"}));
}

}  // namespace


// A load that fails says why, with the line of the file where it stopped;
// a load that succeeds leaves no reason behind.
TEST(DxfLoad, FailedLoadTellsWhyAndWhere) {
    const Groups badLayer = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2",
                             "CONTINUOUS", "0", "ENDTAB", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "WALLS",
                             "6", "DASHED2", "0", "ENDTAB", "0", "ENDSEC"};
    // Line 20 holds the keyword of the refused LAYER record.
    ASSERT_EQ(badLayer[19], "LAYER");
    const std::string whole = dxfText(entitiesSection({"0", "LINE", "10", "1"}), "\n");
    struct Case {
        const char* what;
        std::string text;
        int result;
        std::string reason;
    } cases[] = {
        {"layer without its line type", dxfText(concat({badLayer, entitiesSection({})}), "\n"), 0,
         "line 20: layer \"WALLS\" names line type \"DASHED2\", which the LTYPE table does not define"},
        {"same with CR LF", dxfText(concat({badLayer, entitiesSection({})})), 0,
         "line 20: layer \"WALLS\" names line type \"DASHED2\", which the LTYPE table does not define"},
        {"cut inside ENTITIES", whole.substr(0, whole.find("ENDSEC")), 0,
         "line 9: the file ends inside its ENTITIES section"},
        // A section cut before its name is not named after the one before it.
        {"cut after the first SECTION", "  0\nSECTION\n", 0, "line 2: the file ends inside a section, before its name"},
        {"cut before the name's value", "  0\nSECTION\n  2\n", 0,
         "line 3: the file ends inside a section, before its name"},
        {"cut after a whole section", whole.substr(0, whole.find("EOF")) + "SECTION\n", 0,
         "line 12: the file ends inside a section, before its name"},
        {"whole", whole, 1, ""},
        // No DXF file: a first line that is no group code, no section, or
        // binary DXF; comments and a byte-order mark before a drawing are.
        {"empty", "", 0, "line 1: not a DXF file (its first line is no group code)"},
        {"text", "Dear reader,\n0\nSECTION\n", 0, "line 1: not a DXF file (its first line is no group code)"},
        {"code past the last", "1072\nX\n" + whole, 0, "line 1: not a DXF file (its first line is no group code)"},
        {"code without its value", "0", 0, "line 1: not a DXF file (its first line is no group code)"},
        {"pairs without a section", "999\nnotes\n0\nEOF\n", 0, "line 4: not a DXF file (it holds no section)"},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\x00\x00", 0,
         "line 1: a binary DXF file, which is not read (DXF text files are)"},
        {"comments first", "999\nmade by hand\n" + whole, 1, ""},
        {"byte-order mark", "\xEF\xBB\xBF" + whole, 1, ""},
        {"blanks around the code", "  999 \nx\n" + whole, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        EXPECT_EQ(dxftest::loadText(d, c.text), c.result);
        EXPECT_EQ(std::string(dxf_drawing_load_error(d.get())), c.reason);
    }
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, "/nonexistent/x.dxf"), 0);
    EXPECT_EQ(std::string(dxf_drawing_load_error(d.get())), "the file cannot be opened (No such file or directory)");
    EXPECT_EQ(dxf_drawing_load_error(dxf_drawing{}), nullptr);
}

// "0 EOF" ends the file: what follows it is not read, and a file whose
// "0 EOF" stands inside a section is refused as one cut inside it; one
// right after "0 SECTION" opens no section.
TEST(DxfLoad, ReadingEndsAtEof) {
    const std::string whole = dxfText(entitiesSection({"0", "LINE", "8", "0", "10", "1"}), "\n");
    const std::string second = dxfText(entitiesSection({"0", "CIRCLE", "8", "0", "40", "1"}), "\n");
    const std::string open = dxfText({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "0", "10", "1", "0", "EOF"},
                                     "\n");
    const std::string closed = whole.substr(0, whole.rfind("0\nEOF"));
    const struct {
        const char* what;
        std::string text;
        int result;
        std::string reason;
        size_t entities;
    } cases[] = {
        {"words after EOF", whole + "Drawn by hand, checked twice.\n", 1, "", 1},
        {"a line of words without its end", whole + "notes", 1, "", 1},
        {"pairs of a cut drawing after EOF", whole + "0\nSECTION\n2\nENT", 1, "", 1},
        {"a second drawing after EOF", whole + second, 1, "", 1},
        {"CR LF", dxfText(entitiesSection({"0", "LINE", "8", "0", "10", "1"})) + "words\r\n", 1, "", 1},
        {"EOF inside ENTITIES", open, 0, "line 12: the file ends inside its ENTITIES section", 1},
        {"EOF inside ENTITIES, words after", open + "words\n", 0,
         "line 12: the file ends inside its ENTITIES section", 1},
        {"EOF inside ENTITIES, entities and ENDSEC after",
         open + dxfText({"0", "LINE", "8", "0", "10", "2", "0", "ENDSEC", "0", "EOF"}, "\n"), 0,
         "line 12: the file ends inside its ENTITIES section", 1},
        // A pair after SECTION whose code is not 2 is no name: EOF there
        // ends the file, any other pair is read again (in a section without
        // a name, passed over).
        {"an empty section before EOF", closed + dxfText({"0", "SECTION", "0", "EOF"}, "\n"), 1, "", 1},
        {"an empty section before EOF, words after", closed + dxfText({"0", "SECTION", "0", "EOF", "x"}, "\n"), 1,
         "", 1},
        {"a section without a name before the entities",
         dxfText({"0", "SECTION", "0", "ENDSEC", "0", "SECTION", "999", "note", "0", "ENDSEC"}, "\n") + whole, 1, "",
         1},
        {"a section without a name, cut",
         closed + dxfText({"0", "SECTION", "0", "LINE", "8", "0", "10", "2"}, "\n"), 0,
         "line 20: the file ends inside a section, before its name", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        EXPECT_EQ(dxftest::loadText(d, c.text), c.result);
        EXPECT_EQ(std::string(dxf_drawing_load_error(d.get())), c.reason);
        EXPECT_EQ(dxftest::kindCounts(d), (std::map<std::string, int>{{"LINE", static_cast<int>(c.entities)}}));
    }
}
