// The layer a block's entities are drawn on: an entity of a block on layer
// 0 takes the layer of the INSERT or DIMENSION that draws it (the nearest
// one on a layer other than 0), for its colour by layer and for whether it
// is shown, and its bounds follow the same rule; an INSERT on a layer that
// is off hides only what takes its layer, one on a frozen layer its whole
// block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::concat;
using painttest::Groups;
using Lines = std::vector<std::string>;

// Line type CONTINUOUS; layers "0" (of ZERO_FLAGS and ZERO_COLOUR), "Red"
// (1), "Green" (3), "Off" (colour -5: blue, off) and "Frozen" (flags 1,
// colour 6).
Groups tables(int zeroFlags = 0, int zeroColour = 7) {
    return concat({painttest::lineTypeAndLayers(
                       {{"0", zeroFlags, zeroColour}, {"Red", 0, 1}, {"Green", 0, 3}, {"Off", 0, -5}, {"Frozen", 1, 6}}),
                   {"0", "ENDSEC"}});
}

Groups block(const std::string& name, const Groups& entities) {
    return concat({{"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0"}, entities, {"0", "ENDBLK"}});
}
Groups line(const std::string& layer, int x1, int y1, int x2, int y2) {
    return {"0", "LINE", "8", layer, "10", std::to_string(x1), "20", std::to_string(y1), "11", std::to_string(x2),
            "21", std::to_string(y2)};
}
Groups insert(const std::string& name, const std::string& layer, int x, int y) {
    return {"0", "INSERT", "8", layer, "2", name, "10", std::to_string(x), "20", std::to_string(y)};
}

// Block "B": a LINE of layer 0 from (1, 1) to (5, 1).
const Groups kBlockB = block("B", line("0", 1, 1, 5, 1));

// What a drawing draws at drawingScale 100, each drawable after its colour
// as "rrggbb" and its points ("ff0000 1100,100 1500,100"), in sorted order.
Lines drawnLines(const dxftest::Drawing& d) {
    painttest::RecordingTarget target;
    drawingScale = 100;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    Lines lines;
    char colour[8] = "?";
    for (const std::string& call : target.calls) {
        int r, g, b;
        if (std::sscanf(call.c_str(), "colour %d %d %d", &r, &g, &b) == 3) {
            std::snprintf(colour, sizeof colour, "%02x%02x%02x", r, g, b);
        } else if (call.rfind("polyline ", 0) == 0) {
            lines.push_back(colour + call.substr(8));
        } else if (call.rfind("pattern", 0) != 0 && call.rfind("fill", 0) != 0 && call.rfind("weight", 0) != 0) {
            lines.push_back(colour + (" " + call));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The extents as "left bottom right top", or "none".
std::string extentsOf(const dxftest::Drawing& d) {
    dxf_bounds e{};
    if (dxf_drawing_get_extents(d.get(), &e) != 1) return "failed";
    if (e.left > e.right) return "none";
    std::ostringstream out;
    out << e.left << " " << e.bottom << " " << e.right << " " << e.top;
    return out.str();
}

// ezdxf's drawing add-on draws each file of PATHS: its lines as drawnLines
// gives ours (white as black, as the painter draws it), one list a file.
std::vector<Lines> ezdxfLines(const std::vector<std::string>& paths) {
    const char* const script = R"(
import sys, ezdxf
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext
from ezdxf.addons.drawing.backend import Backend
class Lines(Backend):
    def set_background(self, color): pass
    def draw_point(self, pos, properties): print("point")
    def draw_line(self, start, end, properties):
        colour = properties.color[1:7].lower()
        if colour == "ffffff": colour = "000000"
        print("%s %d,%d %d,%d" % (colour, round(start.x * 100), round(start.y * 100), round(end.x * 100),
                                 round(end.y * 100)))
    def draw_filled_polygon(self, points, properties): print("polygon")
    def draw_text(self, text, transform, properties, cap_height): print("text")
    def get_font_measurements(self, cap_height, font=None): pass
    def get_text_line_width(self, text, cap_height, font=None): return 0
    def clear(self): pass
    def finalize(self): pass
for path in sys.argv[1:]:
    doc = ezdxf.readfile(path)
    print("==")
    Frontend(RenderContext(doc), Lines()).draw_layout(doc.modelspace())
)";
    std::vector<std::string> argv = {"-c", script};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const vextest::CommandResult drawn = vextest::runEzdxf(argv);
    EXPECT_EQ(drawn.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                 << drawn.errors;
    std::vector<Lines> out;
    std::istringstream lines(drawn.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "==") {
            out.emplace_back();
        } else if (!out.empty()) {
            out.back().push_back(line);
        }
    }
    for (Lines& one : out) std::sort(one.begin(), one.end());
    return out;
}

// A drawing of TABLES, BLOCKS and ENTITIES, what the format draws of it
// and its extents (left bottom right top), and whether ezdxf's drawing
// add-on draws the same.
struct Row {
    const char* what;
    Groups tables, blocks, entities;
    Lines drawn;
    std::string extents;
    bool ezdxfAgrees;
};

// Each row drawn by the painter, and by ezdxf where it agrees (and where
// it does not, not the same).
void expectDrawn(const std::vector<Row>& rows) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    std::vector<std::string> paths;
    for (const Row& row : rows) {
        paths.push_back(dir.file("row" + std::to_string(paths.size()) + ".dxf"));
        vextest::writeFile(paths.back(), painttest::drawing(row.blocks, row.entities, row.tables));
    }
    const std::vector<Lines> ezdxf = ezdxfLines(paths);
    ASSERT_EQ(ezdxf.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, paths[i].c_str()), 1);
        Lines expected = row.drawn;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawnLines(d), expected);
        EXPECT_EQ(extentsOf(d), row.extents);
        if (row.ezdxfAgrees) {
            EXPECT_EQ(ezdxf[i], expected);
        } else {
            EXPECT_NE(ezdxf[i], expected);
        }
    }
}

TEST(BlockLayer, LayerZeroEntitiesTakeTheLayerOfTheirInsert) {
    expectDrawn({
        {"a block of a layer-0 LINE inserted on layer Red: red",
         tables(), kBlockB, insert("B", "Red", 10, 0), {"ff0000 1100,100 1500,100"}, "11 1 15 1", true},
        {"the same with layer 0 frozen: drawn and measured",
         tables(1, 7), kBlockB, insert("B", "Red", 10, 0), {"ff0000 1100,100 1500,100"}, "11 1 15 1", true},
        {"the same with layer 0 off: drawn",
         tables(0, -7), kBlockB, insert("B", "Red", 10, 0), {"ff0000 1100,100 1500,100"}, "11 1 15 1", true},
        {"nested two deep: the nearest INSERT on a layer other than 0 gives the layer",
         tables(),
         concat({kBlockB, block("M", concat({insert("B", "0", 0, 10), insert("B", "Green", 0, 20)}))}),
         concat({insert("M", "Red", 10, 0), insert("M", "0", 30, 0)}),
         {"000000 3100,1100 3500,1100", "00ff00 1100,2100 1500,2100", "00ff00 3100,2100 3500,2100",
          "ff0000 1100,1100 1500,1100"},
         "11 11 35 21", true},
        // ezdxf 0.18's drawing add-on draws a dimension block's layer-0
        // entities in layer 0's colour.
        {"a DIMENSION on layer Red whose block holds layer-0 LINEs: red",
         tables(), block("*D1", concat({line("0", 0, 0, 10, 0), line("0", 0, -1, 0, 1)})),
         {"0", "DIMENSION", "8", "Red", "2", "*D1", "10", "10", "20", "0", "13", "0", "23", "0", "14", "10", "24",
          "0", "70", "0", "100", "AcDbAlignedDimension"},
         {"ff0000 0,-100 0,100", "ff0000 0,0 1000,0"}, "0 -0.09 10 0.18", false},
        {"an INSERT on a layer that is off: its block's LINE of layer Green is drawn, its layer-0 LINE not",
         tables(), block("B", concat({line("Green", 1, 1, 5, 1), line("0", 1, 2, 5, 2)})), insert("B", "Off", 10, 0),
         {"00ff00 1100,100 1500,100"}, "11 1 15 2", true},
        {"a LINE of colour BYBLOCK in an INSERT on a layer that is off takes the colour the layer would give",
         tables(), block("B", concat({line("Green", 1, 1, 5, 1), {"62", "0"}})), insert("B", "Off", 10, 0),
         {"0000ff 1100,100 1500,100"}, "11 1 15 1", true},
        // ezdxf 0.18 draws the entities of the block's other layers.
        {"an INSERT on a frozen layer: nothing of its block is drawn or measured",
         tables(), block("B", concat({line("Green", 1, 1, 5, 1), line("0", 1, 2, 5, 2)})),
         insert("B", "Frozen", 10, 0), {}, "none", false},
    });
}

// Colour BYBLOCK takes the colour of the INSERT that draws the entity;
// outside any block it is colour 7, drawn black on the sheet, and so is
// what a BYBLOCK INSERT there passes on.
TEST(BlockLayer, ByBlockOutsideAnyBlockIsColourSeven) {
    const Groups byBlock = {"62", "0"};
    // Block "C": a BYBLOCK LINE from (1, 1) to (5, 1) and a layer-0 LINE by
    // layer from (1, 2) to (5, 2).
    const Groups blockC = block("C", concat({line("0", 1, 1, 5, 1), byBlock, line("0", 1, 2, 5, 2)}));
    expectDrawn({
        {"a BYBLOCK LINE in model space on layer Red: colour 7",
         tables(), {}, concat({line("Red", 1, 1, 5, 1), byBlock}), {"000000 100,100 500,100"}, "1 1 5 1", true},
        {"a BYBLOCK LINE on a layer that is off: not drawn",
         tables(), {}, concat({line("Off", 1, 1, 5, 1), byBlock}), {}, "1 1 5 1", true},
        {"a BYBLOCK INSERT on layer Red: its BYBLOCK LINE colour 7, its layer-0 LINE red",
         tables(), blockC, concat({insert("C", "Red", 10, 0), byBlock}),
         {"000000 1100,100 1500,100", "ff0000 1100,200 1500,200"}, "11 1 15 2", true},
        {"an INSERT of colour 5: its BYBLOCK LINE blue",
         tables(), blockC, concat({insert("C", "Red", 10, 0), {"62", "5"}}),
         {"0000ff 1100,100 1500,100", "ff0000 1100,200 1500,200"}, "11 1 15 2", true},
        {"nested: a BYBLOCK INSERT passes on its INSERT's colour, 7 from a BYBLOCK one in model space",
         tables(), concat({blockC, block("M", concat({insert("C", "0", 0, 10), byBlock, insert("C", "0", 0, 20),
                                                      byBlock, {"0", "LINE", "8", "0", "62", "3", "10", "0", "20",
                                                                "0", "11", "1", "21", "0"}}))}),
         concat({insert("M", "Red", 10, 0), byBlock, insert("M", "Green", 30, 0), {"62", "2"}}),
         {"000000 1100,1100 1500,1100", "000000 1100,2100 1500,2100", "ff0000 1100,1200 1500,1200",
          "ff0000 1100,2200 1500,2200", "00ff00 1000,0 1100,0", "ffff00 3100,1100 3500,1100",
          "ffff00 3100,2100 3500,2100", "00ff00 3100,1200 3500,1200", "00ff00 3100,2200 3500,2200",
          "00ff00 3000,0 3100,0"},
         "10 0 35 22", true},
    });
}

// Tables() and the layers "Title" (colour 5, true colour 0x000080) and
// "Dark" (colour 178, true colour black).
Groups trueColourTables() {
    Groups layers = painttest::lineTypeAndLayers({{"0", 0, 7}, {"Red", 0, 1}});
    layers.resize(layers.size() - 2);  // up to the end of the layer table
    return concat({layers,
                   {"0", "LAYER", "2", "Title", "70", "0", "62", "5", "420", "128", "6", "CONTINUOUS",
                    "0", "LAYER", "2", "Dark", "70", "0", "62", "178", "420", "0", "6", "CONTINUOUS",
                    "0", "ENDTAB", "0", "ENDSEC"}});
}

// An entity by layer takes its layer's true colour (group 420) where the
// layer has one, and so does what is by block in a block an INSERT by
// layer draws; an entity's own colour or true colour holds over it.
TEST(BlockLayer, ByLayerTakesTheLayersTrueColour) {
    const Groups byBlock = {"62", "0"};
    // Block "C": a BYBLOCK LINE, a layer-0 LINE by layer and a LINE of
    // layer Red, at y 1, 2 and 3.
    const Groups blockC =
        block("C", concat({line("0", 1, 1, 5, 1), byBlock, line("0", 1, 2, 5, 2), line("Red", 1, 3, 5, 3)}));
    const Lines inTitle = {"000080 1100,100 1500,100", "000080 1100,200 1500,200", "ff0000 1100,300 1500,300"};
    expectDrawn({
        {"a LINE by layer on layer Title: the layer's true colour",
         trueColourTables(), {}, line("Title", 1, 1, 5, 1), {"000080 100,100 500,100"}, "1 1 5 1", true},
        {"a LINE by layer on a layer of colour 178 and true colour black: black",
         trueColourTables(), {}, line("Dark", 1, 1, 5, 1), {"000000 100,100 500,100"}, "1 1 5 1", true},
        {"a LINE of colour 3 on layer Title: green",
         trueColourTables(), {}, concat({line("Title", 1, 1, 5, 1), {"62", "3"}}), {"00ff00 100,100 500,100"},
         "1 1 5 1", true},
        {"a LINE of its own true colour on layer Title: its own",
         trueColourTables(), {}, concat({line("Title", 1, 1, 5, 1), {"420", "16744448"}}),
         {"ff8000 100,100 500,100"}, "1 1 5 1", true},
        {"an INSERT by layer on Title: its BYBLOCK and layer-0 LINEs in the layer's true colour",
         trueColourTables(), blockC, insert("C", "Title", 10, 0), inTitle, "11 1 15 3", true},
        {"an INSERT of colour 2 on Title: its BYBLOCK LINE yellow, its layer-0 LINE the layer's true colour",
         trueColourTables(), blockC, concat({insert("C", "Title", 10, 0), {"62", "2"}}),
         {"ffff00 1100,100 1500,100", "000080 1100,200 1500,200", "ff0000 1100,300 1500,300"}, "11 1 15 3", true},
        {"a BYBLOCK INSERT in a block an INSERT by layer on Title draws: the layer's true colour passed on",
         trueColourTables(), concat({blockC, block("M", concat({insert("C", "0", 0, 10), byBlock}))}),
         insert("M", "Title", 10, 0),
         {"000080 1100,1100 1500,1100", "000080 1100,1200 1500,1200", "ff0000 1100,1300 1500,1300"},
         "11 11 15 13", true},
    });

    // An MTEXT's run by layer takes it too.
    const Groups mtext = {"0", "MTEXT", "8", "Title", "62", "1", "10", "0", "20", "0", "40", "1", "71", "7",
                          "1", "a\\C256;b"};
    Lines colours;
    for (const std::string& c : painttest::paint({}, mtext, 100, trueColourTables()).calls)
        if (c.rfind("colour", 0) == 0) colours.push_back(c);
    EXPECT_EQ(colours, (Lines{"colour 255 0 0", "colour 0 0 128"}));

    // A saved drawing keeps its layers' true colours.
    vextest::ScratchDir dir;
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, line("Title", 1, 1, 5, 1), trueColourTables())), 1);
    const std::string saved = dir.file("saved.dxf");
    ASSERT_EQ(dxf_drawing_save(d.get(), saved.c_str()), 1);
    dxftest::Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, saved.c_str()), 1);
    auto trueColours = [](const dxftest::Drawing& drawing) {
        std::vector<uint32_t> out;
        dxf_table_record_buffer record{};
        for (uint32_t f = DXF_FIRST; dxf_table_find(drawing.get(), DXF_TABLE_LAYER, f, &record) != 0; f = DXF_NEXT)
            out.push_back(record.layer.true_colour);
        return out;
    };
    const std::vector<uint32_t> drawn = trueColours(d);
    EXPECT_NE(std::count(drawn.begin(), drawn.end(), 0x01000080u), 0);  // Title's navy
    EXPECT_EQ(trueColours(again), drawn);
}

}  // namespace
