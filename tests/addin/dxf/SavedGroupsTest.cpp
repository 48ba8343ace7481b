// A saved drawing keeps the groups that change what its entities draw: the
// plane an entity lies in and its elevation, bulges, mirrored texts, colour
// by block, true colours, paper space and the layers' flags. Each drawing
// is judged by what it draws, saved and loaded again, against what it drew:
// by our painter and by ezdxf's drawing add-on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tests/addin/dxf/DxfTestUtil.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using dxftest::Drawing;
using dxftest::ezdxfDrawn;
using Groups = std::vector<std::string>;

struct Layer {
    const char* name;
    const char* flags;  // 70
    const char* colour;
    const char* trueColour;  // 420, none when empty
};

// A drawing of LAYERS (beside layer 0), the blocks of BLOCKS (their groups,
// framing and all) and the entities of ENTITIES.
std::string drawingText(const std::vector<Layer>& layers, const Groups& blocks, const Groups& entities) {
    Groups all = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2", "CONTINUOUS",
                  "70", "0", "3", "Solid", "72", "65", "73", "0", "40", "0.0", "0", "ENDTAB",
                  "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "CONTINUOUS"};
    for (const Layer& l : layers) {
        all.insert(all.end(), {"0", "LAYER", "2", l.name, "70", l.flags, "62", l.colour});
        if (*l.trueColour) all.insert(all.end(), {"420", l.trueColour});
        all.insert(all.end(), {"6", "CONTINUOUS"});
    }
    all.insert(all.end(), {"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "BLOCKS"});
    all.insert(all.end(), blocks.begin(), blocks.end());
    all.insert(all.end(), {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"});
    all.insert(all.end(), entities.begin(), entities.end());
    all.insert(all.end(), {"0", "ENDSEC", "0", "EOF"});
    return dxftest::dxfText(all);
}

Groups block(const std::string& name, const Groups& entities) {
    Groups all = {"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0"};
    all.insert(all.end(), entities.begin(), entities.end());
    all.insert(all.end(), {"0", "ENDBLK"});
    return all;
}

// What our painter draws of the drawing at PATH.
painttest::RecordingTarget painted(const std::string& path) {
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1) << path;
    painttest::RecordingTarget target;
    drawingScale = 1000;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target;
}

// Name, flags, colour and true colour of each layer of D.
std::vector<std::string> layerRows(const Drawing& d) {
    std::vector<std::string> rows;
    dxf_table_record_buffer record{};
    for (uint32_t f = DXF_FIRST; dxf_table_find(d.get(), DXF_TABLE_LAYER, f, &record) != 0; f = DXF_NEXT) {
        const dxf_layer_record& l = record.layer;
        rows.push_back(std::string(l.name) + " " + std::to_string(l.flags) + " " + std::to_string(l.colour) + " " +
                       std::to_string(l.true_colour));
    }
    return rows;
}

struct Case {
    const char* name;
    std::vector<Layer> layers;
    Groups blocks;
    Groups entities;
};

const Groups kBlockB = block("B", {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "2", "21", "1",
                                   "0", "CIRCLE", "8", "0", "10", "1", "20", "1", "30", "1", "40", "0.5"});

// A CIRCLE, an ARC, a justified TEXT, an INSERT of B, a 2-D POLYLINE and a
// SOLID at each elevation that reads back as 0 or as a millionth.
Groups nearZeroElevations() {
    Groups g;
    int k = 0;
    for (const char* z : {"1e-9", "-1e-9", "4e-7", "-4e-7", "6e-7", "-6e-7", "-0"}) {
        const std::string x = std::to_string(10 * k++), x1 = x + ".5";
        g.insert(g.end(), {"0", "CIRCLE", "8", "0", "10", x, "20", "0", "30", z, "40", "1",
                           "0", "ARC", "8", "0", "10", x, "20", "5", "30", z, "40", "1", "50", "0", "51", "90",
                           "0", "TEXT", "8", "0", "10", x, "20", "10", "30", z, "40", "1", "1", "Z", "72", "1",
                           "11", x1, "21", "10", "31", z,
                           "0", "INSERT", "8", "0", "2", "B", "10", x, "20", "15", "30", z,
                           "0", "POLYLINE", "8", "0", "66", "1", "70", "0", "10", "0", "20", "0", "30", z,
                           "0", "VERTEX", "8", "0", "10", x, "20", "20", "0", "VERTEX", "8", "0", "10", x1, "20", "21",
                           "0", "SEQEND", "8", "0",
                           "0", "SOLID", "8", "0", "10", x, "20", "25", "30", z, "11", x1, "21", "25", "31", z,
                           "12", x, "22", "26", "32", z, "13", x1, "23", "26", "33", z});
    }
    return g;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"arcs facing down and in a tilted plane at an elevation", {}, {},
         {"0", "ARC", "8", "0", "10", "5", "20", "3", "40", "2", "50", "10", "51", "80", "210", "0", "220", "0", "230",
          "-1",
          "0", "ARC", "8", "0", "10", "5", "20", "3", "30", "-2", "40", "2", "50", "10", "51", "200", "210", "0",
          "220", "0.6", "230", "0.8"}},
        {"a circle in a tilted plane at an elevation", {}, {},
         {"0", "CIRCLE", "8", "0", "10", "1", "20", "2", "30", "5", "40", "1.5", "210", "0.6", "220", "0", "230",
          "0.8"}},
        {"texts facing down and in a tilted plane, justified", {}, {},
         {"0", "TEXT", "8", "0", "10", "2", "20", "1", "40", "1", "1", "DOWN", "72", "2", "11", "4", "21", "1",
          "210", "0", "220", "0", "230", "-1",
          "0", "TEXT", "8", "0", "10", "1", "20", "1", "30", "2", "40", "0.5", "50", "30", "1", "TILT", "72", "1",
          "11", "3", "21", "1", "31", "2", "210", "0", "220", "-0.6", "230", "0.8"}},
        {"inserts facing down and in a tilted plane, raised and scaled in z", {}, kBlockB,
         {"0", "INSERT", "8", "0", "2", "B", "10", "3", "20", "4", "42", "2", "50", "30", "210", "0", "220", "0",
          "230", "-1",
          "0", "INSERT", "8", "0", "2", "B", "10", "1", "20", "1", "30", "3", "43", "3", "210", "0.6", "220", "0",
          "230", "0.8"}},
        {"a solid in a tilted plane at an elevation", {}, {},
         {"0", "SOLID", "8", "0", "10", "0", "20", "0", "30", "2", "11", "2", "21", "0", "31", "2", "12", "0", "22",
          "2", "32", "2", "13", "2", "23", "2", "33", "2", "210", "0.6", "220", "0", "230", "0.8"}},
        {"a bulged 2-D polyline in a tilted plane at an elevation", {}, {},
         {"0", "POLYLINE", "8", "0", "66", "1", "70", "0", "10", "0", "20", "0", "30", "4", "210", "0", "220",
          "-0.6", "230", "0.8",
          "0", "VERTEX", "8", "0", "10", "0", "20", "0", "42", "0.5",
          "0", "VERTEX", "8", "0", "10", "4", "20", "0",
          "0", "VERTEX", "8", "0", "10", "4", "20", "3",
          "0", "SEQEND", "8", "0"}},
        {"a closed polyline of bulges either way", {}, {},
         {"0", "POLYLINE", "8", "0", "66", "1", "70", "1", "10", "0", "20", "0",
          "0", "VERTEX", "8", "0", "10", "0", "20", "0", "42", "1",
          "0", "VERTEX", "8", "0", "10", "2", "20", "0",
          "0", "VERTEX", "8", "0", "10", "2", "20", "2", "42", "-0.25",
          "0", "VERTEX", "8", "0", "10", "0", "20", "2",
          "0", "SEQEND", "8", "0"}},
        {"mirrored texts", {}, {},
         {"0", "TEXT", "8", "0", "10", "1", "20", "1", "40", "1", "1", "BACK", "71", "2",
          "0", "TEXT", "8", "0", "10", "1", "20", "5", "40", "1", "1", "UPSIDE", "71", "4", "72", "2", "11", "6",
          "21", "5"}},
        {"colour by block", {{"L", "0", "5", ""}},
         block("BB", {"0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "11", "1", "21", "0",
                      "0", "CIRCLE", "8", "0", "62", "0", "10", "0", "20", "0", "40", "1"}),
         {"0", "INSERT", "8", "L", "62", "3", "2", "BB", "10", "5", "20", "5",
          "0", "LINE", "8", "L", "62", "0", "10", "0", "20", "0", "11", "3", "21", "3"}},
        {"true colours of entities and layers", {{"TC", "0", "2", "1193046"}},
         block("TB", {"0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "11", "1", "21", "1"}),
         {"0", "LINE", "8", "0", "62", "1", "420", "16744448", "10", "0", "20", "0", "11", "1", "21", "0",
          "0", "LINE", "8", "TC", "10", "0", "20", "1", "11", "1", "21", "1",
          "0", "INSERT", "8", "0", "62", "0", "420", "65280", "2", "TB", "10", "4", "20", "4"}},
        {"paper space", {}, {},
         {"0", "LINE", "8", "0", "67", "1", "10", "0", "20", "0", "11", "1", "21", "1",
          "0", "LINE", "8", "0", "10", "2", "20", "2", "11", "3", "21", "3"}},
        {"frozen and locked layers", {{"F", "1", "1", ""}, {"K", "4", "2", ""}, {"FT", "5", "3", "255"}}, {},
         {"0", "LINE", "8", "F", "10", "0", "20", "0", "11", "1", "21", "1",
          "0", "LINE", "8", "K", "10", "0", "20", "2", "11", "1", "21", "3",
          "0", "CIRCLE", "8", "FT", "10", "5", "20", "5", "40", "1"}},
        {"elevations near 0", {}, kBlockB, nearZeroElevations()},
    };
    return all;
}

// Each drawing, saved and loaded again, draws what it drew, by our painter
// and by ezdxf; its second save is its first byte for byte.
TEST(SavedGroups, SavedDrawingsDrawWhatTheyDrew) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    std::vector<std::string> originals, saves;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string index = std::to_string(&c - cases().data());
        const std::string original = dir.file(index + ".dxf"), first = dir.file(index + ".saved.dxf"),
                          second = dir.file(index + ".again.dxf");
        vextest::writeFile(original, drawingText(c.layers, c.blocks, c.entities));
        Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, original.c_str()), 1);
        ASSERT_EQ(dxf_drawing_save(d.get(), first.c_str()), 1);

        // Every call, colours too.
        const painttest::RecordingTarget drew = painted(original);
        EXPECT_FALSE(drew.drawables().empty());
        EXPECT_EQ(painted(first).calls, drew.calls);

        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, first.c_str()), 1);
        ASSERT_EQ(dxf_drawing_save(again.get(), second.c_str()), 1);
        EXPECT_EQ(vextest::readText(second), vextest::readText(first));
        // A value that rounds to 0 is written without a sign.
        EXPECT_EQ(vextest::readText(first).find("-0.000000"), std::string::npos);
        // The layers' flags and true colours, drawn or not (locked, frozen).
        EXPECT_EQ(layerRows(again), layerRows(d));
        originals.push_back(original);
        saves.push_back(first);
    }
    std::vector<std::string> all = originals;
    all.insert(all.end(), saves.begin(), saves.end());
    const std::map<std::string, std::string> drawn = ezdxfDrawn(all);
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(cases()[i].name);
        const auto original = drawn.find(originals[i]);
        ASSERT_NE(original, drawn.end());
        EXPECT_NE(original->second, "");
        const auto saved = drawn.find(saves[i]);
        ASSERT_NE(saved, drawn.end());
        EXPECT_EQ(saved->second, original->second);
    }
}

// The elevations near 0 are written only where they read back as other
// than 0: those of a millionth, each with its sign, and a SOLID's corners'
// z (always written) as 0 otherwise; a LINE's start a billionth left of
// the origin as 0, without a sign.
TEST(SavedGroups, ElevationsAreWrittenWhereTheyReadBackAsOtherThanZero) {
    vextest::ScratchDir dir;
    Drawing d;
    Groups entities = {"0", "LINE", "8", "0", "10", "-1e-9", "20", "-0.0", "11", "1", "21", "-1"};
    const Groups raised = nearZeroElevations();
    entities.insert(entities.end(), raised.begin(), raised.end());
    ASSERT_EQ(dxftest::loadText(d, drawingText({}, kBlockB, entities)), 1);
    ASSERT_EQ(dxf_drawing_save(d.get(), dir.file("z.dxf").c_str()), 1);
    std::map<std::string, int> zs;  // by value, of the entities' 30 to 33
    const auto all = dxftest::groupsOf(vextest::readText(dir.file("z.dxf")));
    for (auto p = std::find(all.begin(), all.end(), std::pair<std::string, std::string>{"2", "ENTITIES"});
         p != all.end(); ++p) {
        if (p->first >= "30" && p->first <= "33" && p->first.size() == 2) zs[p->second] += 1;
    }
    // Per sign: the CIRCLE's, the ARC's, the TEXT's two, the INSERT's, the
    // POLYLINE's and the SOLID's four; the SOLIDs' other corners as 0.
    const std::map<std::string, int> expected = {{"0.000001", 10}, {"-0.000001", 10}, {"0", 5 * 4}};
    EXPECT_EQ(zs, expected);
    const std::vector<std::pair<std::string, std::string>> line = {
        {"0", "LINE"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.000000"}, {"21", "-1.000000"}};
    EXPECT_NE(std::search(all.begin(), all.end(), line.begin(), line.end()), all.end());
}

// An INSERT's z scale (43) near 1, a vertex's bulge (42) near 0 and a plane
// (210) all but level, each written only where it is not its default, are
// left out where their 6 decimals read back as the default; those that do
// not are written. A save of the saved file is the same bytes.
TEST(SavedGroups, ValuesThatReadBackAsTheirDefaultAreLeftOut) {
    const struct {
        const char* name;
        Groups entity;
        const char* code;  // the group left out, or written
        bool written;
    } cases[] = {
        {"z scale just above 1", {"0", "INSERT", "8", "0", "2", "B", "10", "1", "20", "2", "43", "1.0000001"}, "43",
         false},
        {"z scale just below 1", {"0", "INSERT", "8", "0", "2", "B", "10", "1", "20", "2", "43", "0.9999996"}, "43",
         false},
        {"z scale of 1.000001", {"0", "INSERT", "8", "0", "2", "B", "10", "1", "20", "2", "43", "1.000001"}, "43",
         true},
        {"bulge of 1e-9", {"0", "POLYLINE", "8", "0", "66", "1", "70", "0", "0", "VERTEX", "8", "0", "10", "0", "20",
                           "0", "42", "1e-9", "0", "VERTEX", "8", "0", "10", "1", "20", "0", "0", "SEQEND"},
         "42", false},
        {"bulge of -4e-7", {"0", "POLYLINE", "8", "0", "66", "1", "70", "0", "0", "VERTEX", "8", "0", "10", "0", "20",
                            "0", "42", "-4e-7", "0", "VERTEX", "8", "0", "10", "1", "20", "0", "0", "SEQEND"},
         "42", false},
        {"bulge of 6e-7", {"0", "POLYLINE", "8", "0", "66", "1", "70", "0", "0", "VERTEX", "8", "0", "10", "0", "20",
                           "0", "42", "6e-7", "0", "VERTEX", "8", "0", "10", "1", "20", "0", "0", "SEQEND"},
         "42", true},
        {"a plane 1e-9 off level", {"0", "CIRCLE", "8", "0", "10", "1", "20", "2", "40", "1", "210", "1e-9", "220",
                                    "-1e-9", "230", "1"},
         "210", false},
        {"a plane 1e-5 off level", {"0", "CIRCLE", "8", "0", "10", "1", "20", "2", "40", "1", "210", "1e-5", "220",
                                    "0", "230", "1"},
         "210", true},
    };
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, drawingText({}, kBlockB, c.entity)), 1);
        const std::string first = dir.file("first.dxf"), second = dir.file("second.dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), first.c_str()), 1);
        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, first.c_str()), 1);
        ASSERT_EQ(dxf_drawing_save(again.get(), second.c_str()), 1);
        const std::string saved = vextest::readText(first);
        EXPECT_EQ(saved, vextest::readText(second));
        const auto all = dxftest::groupsOf(saved);
        const auto entities =
            std::find(all.begin(), all.end(), std::pair<std::string, std::string>{"2", "ENTITIES"});
        ASSERT_NE(entities, all.end());
        const bool found = std::any_of(entities, all.end(), [&](const auto& g) { return g.first == c.code; });
        EXPECT_EQ(found, c.written);
    }
}

// Definition points a save writes lie on a layer the saved file defines:
// the drawing's own DEFPOINTS as the drawing spells it (a record, or a name
// its entities give without one), else a DEFPOINTS of colour 7 the save
// adds, of line type CONTINUOUS as the drawing spells it, else CONTINUOUS
// with a record of its own; so every layer an entity of the saved file
// names is in its LAYER table, and a save of it is the same bytes.
TEST(SavedGroups, DefinitionPointsLieOnALayerTheSavedFileDefines) {
    const Groups generated = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "0",
                              "14", "40", "24", "0", "10", "20", "20", "15"};
    // A dimension of a block of its own, whose point lies on a DEFPOINTS
    // the drawing lacks.
    const Groups ownBlock = block("*D1", {"0", "LINE", "8", "0", "10", "0", "20", "15", "11", "40", "21", "15",
                                          "0", "POINT", "8", "Defpoints", "10", "0", "20", "0"});
    const Groups own = {"0", "DIMENSION", "8", "0", "2", "*D1", "70", "32", "13", "0", "23", "0", "14", "40",
                        "24", "0", "10", "40", "20", "15", "100", "AcDbDimension", "100", "AcDbAlignedDimension"};
    const struct {
        const char* name;
        std::vector<Layer> layers;
        Groups blocks, entities;
        const char* ltype;  // the drawing's name of the line type CONTINUOUS
        const char* layer;  // the layer the points lie on
        const char* added;  // the line type of the layer the save adds; none where null
    } cases[] = {
        {"no such layer", {}, {}, generated, "CONTINUOUS", "DEFPOINTS", "CONTINUOUS"},
        {"no such layer, CONTINUOUS spelled otherwise", {}, {}, generated, "Continuous", "DEFPOINTS", "Continuous"},
        {"no such layer nor CONTINUOUS", {}, {}, generated, "SOLIDLINE", "DEFPOINTS", "CONTINUOUS"},
        {"DEFPOINTS", {{"DEFPOINTS", "0", "7", ""}}, {}, generated, "CONTINUOUS", "DEFPOINTS", nullptr},
        {"Defpoints", {{"Defpoints", "0", "3", ""}}, {}, generated, "CONTINUOUS", "Defpoints", nullptr},
        {"a block's point on a DEFPOINTS the drawing lacks", {}, ownBlock, own, "CONTINUOUS", "Defpoints",
         "CONTINUOUS"},
    };
    using Pair = std::pair<std::string, std::string>;
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = drawingText(c.layers, c.blocks, c.entities);
        for (size_t at = 0; (at = text.find("CONTINUOUS", at)) != std::string::npos; at += std::strlen(c.ltype)) {
            text.replace(at, 10, c.ltype);
        }
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, text), 1);
        const std::string first = dir.file("first.dxf"), second = dir.file("second.dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), first.c_str()), 1);
        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, first.c_str()), 1);
        ASSERT_EQ(dxf_drawing_save(again.get(), second.c_str()), 1);
        EXPECT_EQ(vextest::readText(second), vextest::readText(first));

        const std::vector<Pair> all = dxftest::groupsOf(vextest::readText(first));
        std::vector<std::string> defined;  // the LAYER table's records
        std::map<std::string, std::string> ltypes;
        std::set<std::string> named;       // the layers the entities name
        int points = 0;  // of the drawn-out dimension
        bool inTable = false, inEntities = false, inMain = false;
        for (size_t i = 0; i + 1 < all.size(); ++i) {
            if (all[i] == Pair{"2", "LAYER"}) inTable = true;
            if (all[i] == Pair{"0", "ENDTAB"}) inTable = false;
            if (all[i] == Pair{"2", "BLOCKS"}) inEntities = true;
            if (all[i] == Pair{"2", "ENTITIES"}) inMain = true;
            if (inTable && all[i] == Pair{"0", "LAYER"} && all[i + 1].first == "2") {
                defined.push_back(all[i + 1].second);
                for (size_t k = i + 2; k < all.size() && all[k].first != "0"; ++k) {
                    if (all[k].first == "6") ltypes[all[i + 1].second] = all[k].second;
                }
            }
            if (inEntities && all[i].first == "8") named.insert(all[i].second);
            if (inMain && all[i] == Pair{"0", "POINT"}) {
                EXPECT_EQ(all[i + 1], (Pair{"8", c.layer}));
                points += 1;
            }
        }
        EXPECT_GT(points, 0);
        for (const std::string& layer : named) {
            EXPECT_NE(std::find(defined.begin(), defined.end(), layer), defined.end()) << layer;
        }
        // One record of the layer, the drawing's or the one added last.
        EXPECT_EQ(std::count_if(defined.begin(), defined.end(),
                                [](const std::string& n) { return dxf_same_name(n.c_str(), "DEFPOINTS"); }),
                  1);
        if (c.added) {
            EXPECT_EQ(defined.back(), c.layer);
            EXPECT_EQ(ltypes[c.layer], c.added);
            const std::vector<Pair> record = {{"0", "LAYER"}, {"2", c.layer}, {"70", "0"}, {"62", "7"}};
            EXPECT_NE(std::search(all.begin(), all.end(), record.begin(), record.end()), all.end());
        }
    }
}

// A drawing without dimensions, POLYLINEs and those groups saves the bytes
// it saved before the save wrote them (plain-saved.dxf).
TEST(SavedGroups, ADrawingWithoutThemKeepsItsSavedBytes) {
    Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, vextest::dataPath("dxf/drawings/plain.dxf").c_str()), 1);
    vextest::ScratchDir dir;
    ASSERT_EQ(dxf_drawing_save(d.get(), dir.file("out.dxf").c_str()), 1);
    EXPECT_EQ(vextest::readText(dir.file("out.dxf")),
              vextest::readText(vextest::dataPath("dxf/drawings/plain-saved.dxf")));
}

// The writer used on its own writes what its calls give: a layer of flags
// 0, no group 62 for colour 0 (a dimension style's colours of 0 too), a
// polyline's vertices in the order given and without bulges, no plane,
// elevation, mirror flags or z scale.
TEST(SavedGroups, TheWritersCallsWriteWhatTheyAreGiven) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("w.dxf");
    const dxf_writer w = dxf_writer_open(path.c_str());
    ASSERT_NE(w, dxf_writer{});
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_TABLES), 1);
    ASSERT_EQ(dxf_write_begin_table(w, DXF_TABLE_LAYER), 1);
    EXPECT_EQ(dxf_write_layer(w, "L", 3, "CONTINUOUS"), 1);
    ASSERT_EQ(dxf_write_end_table(w), 1);
    ASSERT_EQ(dxf_write_begin_table(w, DXF_TABLE_DIMSTYLE), 1);
    dxf_dimstyle_read style{};
    std::snprintf(style.name, sizeof style.name, "S");
    std::snprintf(style.arrow1, sizeof style.arrow1, "Oblique");
    std::snprintf(style.arrow2, sizeof style.arrow2, "Oblique");
    style.arrow_size = 1;
    EXPECT_EQ(dxf_write_dimstyle(w, &style), 1);
    ASSERT_EQ(dxf_write_end_table(w), 1);
    ASSERT_EQ(dxf_write_end_section(w), 1);
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_ENTITIES), 1);
    EXPECT_EQ(dxf_write_set_colour(w, 0), 1);
    EXPECT_EQ(dxf_write_line(w, 0, 0, 1, 0), 1);
    dxf_vertex vertices[2] = {};
    vertices[0].bulge = 0.5;
    vertices[1].x = 2;
    EXPECT_EQ(dxf_write_polyline(w, vertices, 2, 0), 1);
    EXPECT_EQ(dxf_write_text(w, "T", 1, 2, 1, 2, 1, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(dxf_write_insert(w, "B", 1, 2, 1, 1, 0), 1);
    ASSERT_EQ(dxf_write_set_dimstyle(w, "S"), 1);
    EXPECT_EQ(dxf_write_dimension(w, 0, 0, 10, 0, 5, 3, 0, "10"), 1);
    ASSERT_EQ(dxf_write_end_section(w), 1);
    ASSERT_EQ(dxf_reader_close(w), 1);

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs all = dxftest::groupsOf(vextest::readText(path));
    const Pairs layer = {{"0", "LAYER"}, {"2", "L"}, {"70", "0"}, {"62", "3"}, {"6", "CONTINUOUS"}, {"0", "ENDTAB"}};
    EXPECT_NE(std::search(all.begin(), all.end(), layer.begin(), layer.end()), all.end());
    const Pairs entities = {
        {"0", "LINE"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.000000"}, {"21", "0.000000"},
        {"0", "POLYLINE"}, {"8", "0"}, {"70", "0"}, {"66", " 1"}, {"10", "0.0"}, {"20", "0.0"},
        {"0", "VERTEX"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"},
        {"0", "VERTEX"}, {"8", "0"}, {"10", "2.000000"}, {"20", "0.000000"},
        {"0", "SEQEND"}, {"8", "0"},
        {"0", "TEXT"}, {"8", "0"}, {"10", "1.000000"}, {"20", "2.000000"}, {"40", "1.000000"}, {"50", "0.000000"},
        {"1", "T"},
        {"0", "INSERT"}, {"8", "0"}, {"2", "B"}, {"10", "1.000000"}, {"20", "2.000000"}, {"41", "1.000000"},
        {"42", "1.000000"}, {"50", "0.000000"}};
    EXPECT_NE(std::search(all.begin(), all.end(), entities.begin(), entities.end()), all.end());
    const auto section = std::find(all.begin(), all.end(), Pairs::value_type{"2", "ENTITIES"});
    EXPECT_EQ(std::count_if(section, all.end(), [](const auto& p) { return p.first == "62"; }), 0);
    EXPECT_GT(std::count(section, all.end(), Pairs::value_type{"0", "LINE"}), 1);  // the dimension's too
}

}  // namespace
