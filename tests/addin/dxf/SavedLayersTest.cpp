// The layers and line types a saved drawing names are the ones it drew
// with: an entity or block on a layer the drawing's LAYER table lacks is
// saved on that layer, which the save then defines with the format's
// defaults (colour 7, CONTINUOUS), as it does layer 0 where it names it and
// the drawing has no record of it; every line type a LAYER record names is
// in the LTYPE table; a second save is the first byte for byte. Each
// drawing is judged by what our painter and ezdxf's drawing add-on (after
// its recovering load) draw of it and of its save.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "addin/dxf/DxfInternal.h"
#include "tests/addin/dxf/DxfTestUtil.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using dxftest::Drawing;
using dxftest::ezdxfDrawn;
using Groups = std::vector<std::string>;
using Pair = std::pair<std::string, std::string>;

Groups concat(std::initializer_list<Groups> parts) {
    Groups all;
    for (const Groups& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Groups section(const char* name, const Groups& body) {
    return concat({{"0", "SECTION", "2", name}, body, {"0", "ENDSEC"}});
}

Groups table(const char* name, const Groups& records) {
    return concat({{"0", "TABLE", "2", name}, records, {"0", "ENDTAB"}});
}

const Groups kContinuous = {"0", "LTYPE", "2", "CONTINUOUS", "70", "0", "3", "Solid", "72", "65", "73", "0",
                            "40", "0.0"};

Groups layer(const char* name, const char* colour) {
    return {"0", "LAYER", "2", name, "70", "0", "62", colour, "6", "CONTINUOUS"};
}

// What our painter draws of the drawing at PATH, every call.
std::vector<std::string> painted(const std::string& path) {
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1) << path;
    painttest::RecordingTarget target;
    drawingScale = 1000;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target.calls;
}

// The colour each drawable of CALLS is drawn in, by kind: "r g b kind".
std::multiset<std::string> colouredKinds(const std::vector<std::string>& calls) {
    std::multiset<std::string> out;
    std::string colour = "colour 0 0 0";
    for (const std::string& c : calls) {
        if (c.rfind("colour ", 0) == 0) {
            colour = c;
        } else if (c.rfind("polyline", 0) == 0 || c.rfind("polygon", 0) == 0 || c.rfind("ellipse", 0) == 0 ||
                   c.rfind("filled", 0) == 0 || c.rfind("contour", 0) == 0 || c.rfind("text", 0) == 0) {
            out.insert(colour + " " + c.substr(0, c.find(' ')));
        }
    }
    return out;
}

// The LAYER records of a saved file as "name colour line type", the line
// types its LTYPE table defines and the layers its blocks and entities
// name (group 8 outside the TABLES section).
struct SavedNames {
    std::vector<std::string> layers;
    std::set<std::string> layerNames, ltypes, layerLtypes, named;
    bool emptyName = false;  // a group 2, 6 or 8 with an empty value
};

SavedNames savedNames(const std::string& path) {
    const std::vector<Pair> all = dxftest::groupsOf(vextest::readText(path));
    SavedNames out;
    bool tables = false;
    for (size_t i = 0; i < all.size(); ++i) {
        const Pair& g = all[i];
        if (g == Pair{"2", "TABLES"}) tables = true;
        if (g == Pair{"0", "ENDSEC"}) tables = false;
        if ((g.first == "2" || g.first == "6" || g.first == "8") && g.second.empty()) out.emptyName = true;
        if (!tables) {
            if (g.first == "8") out.named.insert(g.second);
            continue;
        }
        if (i + 1 >= all.size() || all[i + 1].first != "2") continue;
        if (g == Pair{"0", "LTYPE"}) out.ltypes.insert(all[i + 1].second);
        if (g != Pair{"0", "LAYER"}) continue;
        std::string colour, ltype;
        for (size_t k = i + 2; k < all.size() && all[k].first != "0"; ++k) {
            if (all[k].first == "62") colour = all[k].second;
            if (all[k].first == "6") ltype = all[k].second;
        }
        out.layers.push_back(all[i + 1].second + " " + colour + " " + ltype);
        out.layerNames.insert(all[i + 1].second);
        out.layerLtypes.insert(ltype);
    }
    return out;
}

// Saves the drawing of TEXT as FIRST, loads that and saves it as SECOND:
// the two are equal, every layer the first names is in its LAYER table but
// those of UNRECORDED, which it names without a record, every line type a
// LAYER record names in its LTYPE table, and no name is empty. Answers the
// names of the first.
SavedNames savedTwice(const Drawing& d, const std::string& first, const std::string& second,
                      const std::set<std::string>& unrecorded = {}) {
    EXPECT_EQ(dxf_drawing_save(d.get(), first.c_str()), 1);
    Drawing again;
    EXPECT_EQ(dxf_drawing_load(again.get(), 0, first.c_str()), 1) << dxf_drawing_load_error(again.get());
    EXPECT_EQ(dxf_drawing_save(again.get(), second.c_str()), 1);
    EXPECT_EQ(vextest::readText(second), vextest::readText(first));
    const SavedNames names = savedNames(first);
    for (const std::string& named : names.named) {
        EXPECT_EQ(names.layerNames.count(named), unrecorded.count(named) ? 0u : 1u) << "layer " << named;
    }
    for (const std::string& name : unrecorded) EXPECT_EQ(names.named.count(name), 1u) << "layer " << name;
    for (const std::string& ltype : names.layerLtypes) {
        EXPECT_EQ(names.ltypes.count(ltype), 1u) << "line type '" << ltype << "' has no record";
    }
    EXPECT_FALSE(names.emptyName);
    return names;
}

// The same for the drawing of TEXT, written to ORIGINAL.
SavedNames savedTwice(const std::string& text, const std::string& original, const std::string& first,
                      const std::string& second, const std::set<std::string>& unrecorded = {}) {
    vextest::writeFile(original, text);
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, original.c_str()), 1);
    return savedTwice(d, first, second, unrecorded);
}

// What a paint of the drawing at PATH tells it left out.
dxf_left_out toldOf(const std::string& path) {
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1) << path;
    painttest::RecordingTarget target;
    dxf_drawing_paint_target(d.get(), 0, target);
    dxf_left_out told{};
    EXPECT_EQ(dxf_drawing_left_out(d.get(), &told), 1) << path;
    return told;
}

struct Case {
    const char* name;
    Groups drawing;
    // The saved LAYER table, "name colour line type" each.
    std::vector<std::string> layers;
    // What the painter draws: each drawable's colour, and where EXACT,
    // every call (a dimension is saved drawn out, its text as TEXTs that
    // the painter spaces otherwise).
    bool exact;
    // The colour of the first drawable, as the painter gives it.
    const char* firstColour;
};

// A block of LINEs and a CIRCLE: one on layer 0 by layer, one by block, one
// on a layer the drawing lacks.
const Groups kBlock = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "2", "21", "1",
                       "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "1", "11", "2", "21", "2",
                       "0", "CIRCLE", "8", "Inner", "10", "1", "20", "1", "40", "0.5", "0", "ENDBLK"};

// Each written kind on the layer GEOMETRY-CUTTING, which the drawing does
// not define, beside its red layer 0.
Groups everyWrittenKind() {
    const char* l = "GEOMETRY-CUTTING";
    return {"0", "LINE", "8", l, "10", "0", "20", "0", "11", "5", "21", "0",
            "0", "POINT", "8", l, "10", "1", "20", "1",
            "0", "CIRCLE", "8", l, "10", "3", "20", "3", "40", "1",
            "0", "ARC", "8", l, "10", "6", "20", "3", "40", "1", "50", "0", "51", "90",
            "0", "SOLID", "8", l, "10", "0", "20", "5", "11", "1", "21", "5", "12", "0", "22", "6", "13", "1", "23",
            "6",
            "0", "TEXT", "8", l, "10", "0", "20", "8", "40", "1", "1", "CUT",
            "0", "INSERT", "8", l, "2", "B", "10", "10", "20", "10",
            "0", "POLYLINE", "8", l, "66", "1", "70", "0", "10", "0", "20", "0",
            "0", "VERTEX", "8", l, "10", "0", "20", "12", "0", "VERTEX", "8", l, "10", "4", "20", "12",
            "0", "SEQEND", "8", l,
            // One layer spelled two ways, kept as first spelled.
            "0", "LINE", "8", "Spelled", "62", "3", "10", "0", "20", "14", "11", "5", "21", "14",
            "0", "LINE", "8", "SPELLED", "10", "0", "20", "15", "11", "5", "21", "15",
            "0", "LINE", "8", "0", "10", "0", "20", "16", "11", "5", "21", "16"};
}

const Groups kDimension = {"0", "DIMENSION", "8", "DIMS", "3", "STANDARD", "70", "0", "13", "0", "23", "0",
                           "14", "40", "24", "0", "10", "20", "20", "15"};

// A LAYER record without its colour (group 62), and one of colour 0.
const Groups kPlainAndZero = concat({{"0", "LAYER", "2", "PLAIN", "70", "0", "6", "CONTINUOUS"}, layer("ZERO", "0")});

const std::vector<Case>& cases() {
    const Groups redZero = section("TABLES", concat({table("LTYPE", kContinuous), table("LAYER", layer("0", "1"))}));
    const Groups blockOn = concat({{"0", "BLOCK", "8", "BLOCK-LAYER", "2", "B", "70", "0", "10", "0", "20", "0"},
                                   kBlock});
    const Groups redZeroAndPlain = section(
        "TABLES", concat({table("LTYPE", kContinuous), table("LAYER", concat({layer("0", "1"), kPlainAndZero}))}));
    // A dimension by layer on ZERO in a block inserted on the red layer 0;
    // its own block's LINE, by block on a layer of its own, takes the
    // dimension's colour, ZERO's, drawn as 7.
    const Groups dimensionInBlock = concat(
        {{"0", "BLOCK", "2", "*D1", "70", "1", "10", "0", "20", "0",
          "0", "LINE", "8", "OTHER", "62", "0", "10", "0", "20", "0", "11", "4", "21", "0", "0", "ENDBLK",
          "0", "BLOCK", "2", "OUTER", "70", "0", "10", "0", "20", "0"},
         {"0", "DIMENSION", "8", "ZERO", "2", "*D1", "70", "0", "13", "0", "23", "0", "14", "4", "24", "0", "10", "2",
          "20", "1"},
         {"0", "ENDBLK"}});
    static const std::vector<Case> all = {
        {"every written kind and a block on layers the drawing lacks, beside a red layer 0",
         concat({redZero, section("BLOCKS", blockOn), section("ENTITIES", everyWrittenKind()), {"0", "EOF"}}),
         {"0 1 CONTINUOUS", "BLOCK-LAYER 7 CONTINUOUS", "Inner 7 CONTINUOUS", "GEOMETRY-CUTTING 7 CONTINUOUS",
          "Spelled 7 CONTINUOUS"},
         true, "colour 0 0 0"},
        {"a block's entity on layer 0 inserted on a red layer, without a record of layer 0",
         concat({section("TABLES", concat({table("LTYPE", kContinuous), table("LAYER", layer("RED", "1"))})),
                 section("BLOCKS", concat({{"0", "BLOCK", "2", "B", "70", "0", "10", "0", "20", "0"}, kBlock})),
                 section("ENTITIES", {"0", "INSERT", "8", "RED", "2", "B", "10", "10", "20", "10"}), {"0", "EOF"}}),
         {"RED 1 CONTINUOUS", "0 7 CONTINUOUS", "Inner 7 CONTINUOUS"}, true, "colour 255 0 0"},
        {"a dimension on a layer the drawing lacks, beside a red layer 0",
         concat({redZero, section("ENTITIES", kDimension), {"0", "EOF"}}),
         {"0 1 CONTINUOUS", "DIMS 7 CONTINUOUS", "DEFPOINTS 7 CONTINUOUS"}, false, "colour 0 0 0"},
        {"a layer without its colour, which is 7, with a LINE and an INSERT by layer on it, beside one of colour 0",
         concat({redZeroAndPlain, section("BLOCKS", concat({{"0", "BLOCK", "2", "B", "70", "0", "10", "0", "20", "0"},
                                                            kBlock})),
                 section("ENTITIES", {"0", "LINE", "8", "PLAIN", "10", "0", "20", "0", "11", "5", "21", "0",
                                      "0", "INSERT", "8", "PLAIN", "2", "B", "10", "10", "20", "10",
                                      "0", "LINE", "8", "ZERO", "10", "0", "20", "2", "11", "5", "21", "2"}),
                 {"0", "EOF"}}),
         {"0 1 CONTINUOUS", "PLAIN 7 CONTINUOUS", "ZERO 0 CONTINUOUS", "Inner 7 CONTINUOUS"}, true, "colour 0 0 0"},
        {"a dimension in a block on a layer of colour 0, its piece by block on another layer",
         concat({redZeroAndPlain, section("BLOCKS", dimensionInBlock),
                 section("ENTITIES", {"0", "INSERT", "8", "0", "2", "OUTER", "10", "10", "20", "10"}), {"0", "EOF"}}),
         {"0 1 CONTINUOUS", "PLAIN 7 CONTINUOUS", "ZERO 0 CONTINUOUS", "OTHER 7 CONTINUOUS"}, false,
         "colour 255 0 0"},
        {"a POLYLINE's VERTEXes on layers of their own, one the drawing lacks, are saved on its layer",
         concat({section("TABLES", concat({table("LTYPE", kContinuous),
                                           table("LAYER", concat({layer("0", "1"), layer("P", "3"),
                                                                  layer("W", "5")}))})),
                 section("ENTITIES", {"0", "POLYLINE", "8", "P", "66", "1", "70", "0", "10", "0", "20", "0",
                                      "0", "VERTEX", "8", "VOWN", "10", "0", "20", "0",
                                      "0", "VERTEX", "8", "W", "10", "4", "20", "0",
                                      "0", "VERTEX", "8", "VOWN", "62", "1", "10", "4", "20", "3",
                                      "0", "SEQEND", "8", "VOWN"}),
                 {"0", "EOF"}}),
         {"0 1 CONTINUOUS", "P 3 CONTINUOUS", "W 5 CONTINUOUS"}, true, "colour 0 255 0"},
    };
    return all;
}

TEST(SavedLayers, EntitiesAndBlocksKeepTheLayersTheyName) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    std::vector<std::string> originals, saves;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string index = std::to_string(&c - cases().data());
        const std::string original = dir.file(index + ".dxf"), first = dir.file(index + ".saved.dxf");
        const SavedNames names = savedTwice(dxftest::dxfText(c.drawing), original, first, dir.file(index + ".again"));
        EXPECT_EQ(names.layers, c.layers);

        const std::vector<std::string> drew = painted(original);
        const auto firstColour = std::find_if(drew.begin(), drew.end(),
                                              [](const std::string& s) { return s.rfind("colour", 0) == 0; });
        ASSERT_NE(firstColour, drew.end());
        EXPECT_EQ(*firstColour, c.firstColour);
        EXPECT_EQ(colouredKinds(painted(first)), colouredKinds(drew));
        if (c.exact) {
            EXPECT_EQ(painted(first), drew);
        }
        originals.push_back(original);
        saves.push_back(first);
    }
    std::vector<std::string> all = originals;
    all.insert(all.end(), saves.begin(), saves.end());
    const std::map<std::string, std::string> drawn = ezdxfDrawn(all);
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(cases()[i].name);
        if (!cases()[i].exact) continue;
        ASSERT_EQ(drawn.count(originals[i]), 1u);
        EXPECT_NE(drawn.at(originals[i]), "");
        EXPECT_EQ(drawn.at(saves[i]), drawn.at(originals[i]));
    }
}

// Drawings of dimensions without blocks that name no table the save must
// write: TABLES without an LTYPE or LAYER table, no TABLES section, a lone
// DIMENSION. The save adds layer 0, DEFPOINTS and the line type CONTINUOUS
// they name, and saves alike twice; its sheet draws in the colours the
// original drew in, and ezdxf reads it.
TEST(SavedLayers, DrawingsWithoutTheirTablesSaveAlike) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const Groups dimensions = concat({kDimension, {"0", "DIMENSION", "8", "0", "62", "5", "70", "1", "13", "0", "23",
                                                   "0", "14", "30", "24", "40", "10", "-16", "20", "12"}});
    const Groups styleOnly = section(
        "TABLES", table("STYLE", {"0", "STYLE", "2", "Standard", "70", "0", "40", "0", "41", "1", "3", "arial.ttf"}));
    const struct {
        const char* name;
        Groups drawing;
        std::vector<std::string> layers;
    } cases[] = {
        {"TABLES without LTYPE and LAYER tables", concat({styleOnly, section("ENTITIES", dimensions), {"0", "EOF"}}),
         {"DIMS 7 CONTINUOUS", "0 7 CONTINUOUS", "DEFPOINTS 7 CONTINUOUS"}},
        {"no TABLES section",
         concat({section("HEADER", {"9", "$INSUNITS", "70", "4"}),
                 section("ENTITIES", concat({dimensions, {"0", "LINE", "8", "WALLS", "10", "0", "20", "0", "11", "9",
                                                          "21", "9"}})),
                 {"0", "EOF"}}),
         {"DIMS 7 CONTINUOUS", "0 7 CONTINUOUS", "WALLS 7 CONTINUOUS", "DEFPOINTS 7 CONTINUOUS"}},
        {"a lone DIMENSION",
         concat({section("ENTITIES", {"0", "DIMENSION", "70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10",
                                      "5", "20", "3"}),
                 {"0", "EOF"}}),
         {"0 7 CONTINUOUS", "DEFPOINTS 7 CONTINUOUS"}},
    };
    vextest::ScratchDir dir;
    std::vector<std::string> saves;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string index = std::to_string(&c - cases);
        const std::string original = dir.file(index + ".dxf"), first = dir.file(index + ".saved.dxf");
        const SavedNames names = savedTwice(dxftest::dxfText(c.drawing), original, first, dir.file(index + ".again"));
        EXPECT_EQ(names.layers, c.layers);
        EXPECT_EQ(names.ltypes, std::set<std::string>{"CONTINUOUS"});
        EXPECT_EQ(colouredKinds(painted(first)), colouredKinds(painted(original)));
        saves.push_back(first);
    }
    const std::map<std::string, std::string> drawn = ezdxfDrawn(saves);
    for (const std::string& saved : saves) EXPECT_NE(drawn.count(saved) ? drawn.at(saved) : "", "") << saved;
}

// A LAYER table past its 128 records keeps the first 128; the layers it
// refuses are saved as layers of the format's defaults, as the drawing
// draws them, and their entities on them; what the sheet tells of them
// holds for the saved drawing too.
TEST(SavedLayers, LayersPastAFullTableAreSavedWithTheDefaults) {
    Groups layers;
    for (int i = 0; i < 130; ++i) {
        const std::string name = i == 0 ? "0" : "L" + std::to_string(i);
        layers.insert(layers.end(), {"0", "LAYER", "2", name, "70", "0", "62", "3", "6", "CONTINUOUS"});
    }
    Groups entities;
    for (const char* l : {"L5", "L128", "L129", "l129"}) {
        entities.insert(entities.end(), {"0", "LINE", "8", l, "10", "0", "20", "0", "11", "9", "21", "9"});
    }
    const Groups drawing = concat({section("TABLES", concat({table("LTYPE", kContinuous), table("LAYER", layers)})),
                                   section("ENTITIES", entities), {"0", "EOF"}});
    vextest::ScratchDir dir;
    const std::string original = dir.file("full.dxf"), first = dir.file("full.saved.dxf");
    const SavedNames names = savedTwice(dxftest::dxfText(drawing), original, first, dir.file("full.again.dxf"));
    ASSERT_EQ(names.layers.size(), 130u);
    EXPECT_EQ(names.layers[127], "L127 3 CONTINUOUS");
    EXPECT_EQ(names.layers[128], "L128 7 CONTINUOUS");
    EXPECT_EQ(names.layers[129], "L129 7 CONTINUOUS");
    EXPECT_EQ(names.named, (std::set<std::string>{"L5", "L128", "L129"}));
    EXPECT_EQ(painted(first), painted(original));
    for (const std::string& path : {original, first}) {
        Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
        painttest::RecordingTarget target;
        dxf_drawing_paint_target(d.get(), 0, target);
        dxf_left_out told{};
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &told), 1);
        EXPECT_EQ(told.past_table_limits, 3u) << path;
    }
}

// LAYER records "L<first>" .. "L<last>" of colour 3, "0" in place of "L0".
Groups numberedLayers(int first, int last) {
    Groups out;
    for (int i = first; i <= last; ++i) {
        const std::string name = i == 0 ? "0" : "L" + std::to_string(i);
        out.insert(out.end(), {"0", "LAYER", "2", name, "70", "0", "62", "3", "6", "CONTINUOUS"});
    }
    return out;
}

// Their saved rows, "name colour line type" each.
std::vector<std::string> numberedRows(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back((i == 0 ? "0" : "L" + std::to_string(i)) + " 3 CONTINUOUS");
    return out;
}

Groups lineOn(const char* layer) {
    return {"0", "LINE", "8", layer, "10", "0", "20", "0", "11", "9", "21", "9"};
}

// A save adds records for the layers a drawing names without one only
// while its LAYER table holds fewer than the 128 a load keeps: one past
// them would be refused when the save is loaded, and the entities on it
// told as past the table limits, which the drawing's were not. A layer
// whose record the drawing's own load refused keeps its record past the
// 128, so that it is told alike. The names without a record are drawn in
// the defaults as before; the save's sheet, and what it tells, are the
// drawing's, and ezdxf reads the save.
TEST(SavedLayers, AFullLayerTableGetsNoRecordsPastItsLimit) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const Groups polyline = {"0", "POLYLINE", "8", "U1", "66", "1", "70", "0", "10", "0", "20", "0",
                             "0", "VERTEX", "8", "U1", "10", "0", "20", "3", "0", "VERTEX", "8", "U1", "10", "4",
                             "20", "3", "0", "SEQEND", "8", "U1"};
    const struct {
        const char* name;
        Groups layers, entities;
        std::vector<std::string> rows;
        std::set<std::string> unrecorded;
        uint64_t pastLimits;
    } cases[] = {
        {"128 records beside three entities on two layers the table lacks", numberedLayers(0, 127),
         concat({lineOn("U1"), lineOn("L5"), lineOn("U2"), polyline}), numberedRows(0, 127), {"U1", "U2"}, 0},
        {"130 records, two refused, beside entities on a refused layer and one the table lacks",
         numberedLayers(0, 129), concat({lineOn("U1"), lineOn("L128"), lineOn("l128")}),
         concat({numberedRows(0, 127), {"L128 7 CONTINUOUS", "L129 7 CONTINUOUS"}}), {"U1"}, 2},
        {"126 records without layer 0 beside a POLYLINE and three layers the table lacks", numberedLayers(1, 126),
         concat({polyline, lineOn("U2"), lineOn("U3")}),
         concat({numberedRows(1, 126), {"0 7 CONTINUOUS", "U1 7 CONTINUOUS"}}), {"U2", "U3"}, 0},
        {"127 records beside a dimension on a layer the table lacks", numberedLayers(0, 126),
         {"0", "DIMENSION", "8", "U1", "70", "0", "13", "0", "23", "0", "14", "40", "24", "0", "10", "20", "20",
          "15"},
         concat({numberedRows(0, 126), {"U1 7 CONTINUOUS"}}), {"DEFPOINTS"}, 0},
    };
    vextest::ScratchDir dir;
    std::vector<std::string> saves;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string index = std::to_string(&c - cases);
        const std::string original = dir.file(index + ".dxf"), first = dir.file(index + ".saved.dxf");
        const Groups drawing = concat({section("TABLES", concat({table("LTYPE", kContinuous),
                                                                 table("LAYER", c.layers)})),
                                       section("ENTITIES", c.entities), {"0", "EOF"}});
        const SavedNames names =
            savedTwice(dxftest::dxfText(drawing), original, first, dir.file(index + ".again.dxf"), c.unrecorded);
        EXPECT_EQ(names.layers, c.rows);

        const dxf_left_out told = toldOf(original), toldAgain = toldOf(first);
        EXPECT_EQ(told.past_table_limits, c.pastLimits);
        EXPECT_EQ(toldAgain.past_table_limits, told.past_table_limits);
        EXPECT_EQ(toldAgain.kinds, told.kinds);
        EXPECT_EQ(colouredKinds(painted(first)), colouredKinds(painted(original)));
        saves.push_back(first);
    }
    const std::map<std::string, std::string> drawn = ezdxfDrawn(saves);
    for (const std::string& saved : saves) EXPECT_NE(drawn.count(saved) ? drawn.at(saved) : "", "") << saved;
}

// A drawing made through the library: a layer whose line type record was
// removed is saved with CONTINUOUS, which the save adds to the LTYPE
// table; a block and an entity of no layer key are saved on layer 0, which
// the save defines.
TEST(SavedLayers, LayersAndBlocksOfAMadeDrawingNameWhatTheSaveDefines) {
    Drawing d;
    dxf_ltype_record dashed{};
    std::snprintf(dashed.name, sizeof dashed.name, "DASHED");
    const int32_t ltype = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &dashed);
    ASSERT_NE(ltype, 0);
    dxf_layer_record walls{};
    std::snprintf(walls.name, sizeof walls.name, "WALLS");
    walls.colour = 5;
    walls.ltype_key = ltype;
    const int32_t layer = dxf_table_add(d.get(), DXF_TABLE_LAYER, &walls);
    ASSERT_NE(layer, 0);
    ASSERT_EQ(dxf_table_remove(d.get(), DXF_TABLE_LTYPE, ltype), 1);
    const int32_t block = dxftest::addBlock(d, "B");
    ASSERT_NE(block, 0);
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_LINE;
    h.colour = 256;
    dxf_line line{};
    line.x2 = line.y2 = 1;
    ASSERT_NE(dxf_entity_add(d.get(), block, &h, &line), 0);
    h.layer_key = static_cast<uint32_t>(layer);
    ASSERT_NE(dxf_entity_add(d.get(), 0, &h, &line), 0);

    vextest::ScratchDir dir;
    const std::string first = dir.file("made.dxf");
    const SavedNames names = savedTwice(d, first, dir.file("made.again.dxf"));
    EXPECT_EQ(names.layers, (std::vector<std::string>{"WALLS 5 CONTINUOUS", "0 7 CONTINUOUS"}));
    EXPECT_EQ(names.ltypes, std::set<std::string>{"CONTINUOUS"});
    EXPECT_EQ(names.named, (std::set<std::string>{"0", "WALLS"}));
}

}  // namespace
