// The DXF writer and the save of a drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "addin/dxf/DxfWriterInternal.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Groups = std::vector<std::string>;

Pairs saved(const Drawing& d) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("out.dxf");
    EXPECT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    return dxftest::groupsOf(vextest::readText(path));
}

// Saves D at PATH and has ezdxf read it back: what SCRIPT, run with the
// file read as `doc`, prints.
std::string readBackByEzdxf(const Drawing& d, const std::string& path, const std::string& script) {
    EXPECT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    const vextest::CommandResult read = vextest::runEzdxf(
        {"-c", "import sys, ezdxf\ndoc = ezdxf.readfile(sys.argv[1])\n" + script, path});
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    return read.output;
}

// The pairs of the ENTITIES section, without its framing.
Pairs entityPairs(const Pairs& all) {
    Pairs out;
    bool inside = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == Pairs::value_type{"0", "ENDSEC"}) inside = false;
        if (inside) out.push_back(all[i]);
        if (all[i] == Pairs::value_type{"2", "ENTITIES"}) inside = true;
    }
    return out;
}

TEST(DxfWriter, EmptyDrawingSavesTheFraming) {
    Drawing d;
    const Pairs expected = {
        {"0", "SECTION"}, {"2", "HEADER"},   {"0", "ENDSEC"},   {"0", "SECTION"}, {"2", "TABLES"},
        {"0", "TABLE"},   {"2", "LTYPE"},    {"0", "ENDTAB"},   {"0", "TABLE"},   {"2", "LAYER"},
        {"0", "ENDTAB"},  {"0", "TABLE"},    {"2", "STYLE"},    {"0", "ENDTAB"},  {"0", "TABLE"},
        {"2", "DIMSTYLE"}, {"0", "ENDTAB"},  {"0", "ENDSEC"},   {"0", "SECTION"}, {"2", "BLOCKS"},
        {"0", "ENDSEC"},  {"0", "SECTION"},  {"2", "ENTITIES"}, {"0", "ENDSEC"},  {"0", "EOF"}};
    vextest::ScratchDir dir;
    const std::string path = dir.file("empty.dxf");
    ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    const std::string text = vextest::readText(path);
    EXPECT_EQ(dxftest::groupsOf(text), expected);
    // Every line ends with CR LF.
    size_t crlf = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
    EXPECT_EQ(crlf, 2 * expected.size());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(crlf));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), std::ptrdiff_t(crlf));
}

int32_t ltypeAndLayer(const Drawing& d) {
    dxf_ltype_record lt{};
    std::snprintf(lt.name, sizeof lt.name, "DASHED");
    lt.dash_count = 2;
    lt.dashes[0] = 0.5;
    lt.dashes[1] = -0.25;
    lt.pattern_length = 0.75;
    const int32_t ltKey = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &lt);
    dxf_layer_record layer{};
    std::snprintf(layer.name, sizeof layer.name, "Walls");
    layer.flags = 4;
    layer.colour = 5;
    layer.ltype_key = ltKey;
    return dxf_table_add(d.get(), DXF_TABLE_LAYER, &layer);
}

int32_t add(const Drawing& d, uint16_t kind, const void* record, int16_t colour = 256, uint32_t layer = 0,
            double thickness = 0, int32_t block = 0) {
    dxf_entity_header h{};
    h.kind = kind;
    h.colour = colour;
    h.layer_key = layer;
    h.thickness = thickness;
    return dxf_entity_add(d.get(), block, &h, record);
}

TEST(DxfWriter, TablesAndEntityGroups) {
    Drawing d;
    const uint32_t layer = static_cast<uint32_t>(ltypeAndLayer(d));
    dxf_line line{};
    line.x2 = 1.5;
    add(d, DXF_ENTITY_LINE, &line, 256);
    add(d, DXF_ENTITY_LINE, &line, 0);
    add(d, DXF_ENTITY_LINE, &line, 7, layer);
    dxf_arc arc{};
    arc.radius = 2;
    add(d, DXF_ENTITY_ARC, &arc, 256, 0, 0);
    dxf_point point{};
    add(d, DXF_ENTITY_POINT, &point, 256, 0, -1);
    const int32_t hidden = add(d, DXF_ENTITY_LINE, &line);
    dxf_entity_hide(d.get(), nullptr, hidden);
    dxf_insert insert{};
    insert.block_key = 12345;
    std::snprintf(insert.block, sizeof insert.block, "GONE");
    add(d, DXF_ENTITY_INSERT, &insert);
    dxf_vertex vertices[3] = {};
    vertices[2].x = 3;
    dxf_polyline polyline{};
    polyline.vertices = vertices;
    polyline.count = 3;
    add(d, DXF_ENTITY_POLYLINE, &polyline, 256, layer);

    const Pairs all = saved(d);
    const Pairs ltypeRecord = {{"0", "LTYPE"}, {"2", "DASHED"},    {"70", "0"},        {"3", ""},
                               {"72", "65"},   {"73", "2"},        {"40", "0.750000"}, {"49", "0.500000"},
                               {"49", "-0.250000"}};
    EXPECT_NE(std::search(all.begin(), all.end(), ltypeRecord.begin(), ltypeRecord.end()), all.end());
    // Its flags (locked) as stored.
    const Pairs layerRecord = {{"0", "LAYER"}, {"2", "Walls"}, {"70", "4"}, {"62", "5"}, {"6", "DASHED"}};
    EXPECT_NE(std::search(all.begin(), all.end(), layerRecord.begin(), layerRecord.end()), all.end());

    const Pairs expected = {
        {"0", "LINE"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.500000"}, {"21", "0.000000"},
        {"0", "LINE"}, {"8", "0"}, {"62", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.500000"},
        {"21", "0.000000"},
        {"0", "LINE"}, {"8", "Walls"}, {"62", "7"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.500000"},
        {"21", "0.000000"},
        {"0", "ARC"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"40", "2.000000"}, {"50", "0.000000"},
        {"51", "0.000000"},
        {"0", "POINT"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"39", "-1.000000"},
        // Its vertices in file order: the last stored first.
        {"0", "POLYLINE"}, {"8", "Walls"}, {"70", "0"}, {"66", " 1"}, {"10", "0.0"}, {"20", "0.0"},
        {"0", "VERTEX"}, {"8", "Walls"}, {"10", "3.000000"}, {"20", "0.000000"},
        {"0", "VERTEX"}, {"8", "Walls"}, {"10", "0.000000"}, {"20", "0.000000"},
        {"0", "VERTEX"}, {"8", "Walls"}, {"10", "0.000000"}, {"20", "0.000000"},
        {"0", "SEQEND"}, {"8", "0"}};
    EXPECT_EQ(entityPairs(all), expected);
}

// An entity the drawing holds as invisible is written with 60 1 after its
// layer, colour and line type groups; the others without group 60, as
// before. ezdxf reads the mark, and so does a load of the file.
TEST(DxfWriter, InvisibleEntitiesAreWrittenWithTheirMark) {
    Drawing d;
    dxf_line line{};
    line.x2 = 1.5;
    add(d, DXF_ENTITY_LINE, &line, 3);
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_LINE;
    h.colour = 3;
    h.invisible = 1;
    ASSERT_NE(dxf_entity_add(d.get(), 0, &h, &line), 0);
    dxf_circle circle{};
    circle.radius = 2;
    add(d, DXF_ENTITY_CIRCLE, &circle);

    const Pairs lines = {
        {"0", "LINE"}, {"8", "0"}, {"62", "3"}, {"10", "0.000000"}, {"20", "0.000000"}, {"11", "1.500000"},
        {"21", "0.000000"},
        {"0", "LINE"}, {"8", "0"}, {"62", "3"}, {"60", "1"}, {"10", "0.000000"}, {"20", "0.000000"},
        {"11", "1.500000"}, {"21", "0.000000"},
        {"0", "CIRCLE"}, {"8", "0"}, {"10", "0.000000"}, {"20", "0.000000"}, {"40", "2.000000"}};
    EXPECT_EQ(entityPairs(saved(d)), lines);

    vextest::ScratchDir dir;
    const std::string path = dir.file("invisible.dxf");
    if (vextest::requireTool(vextest::kPython)) {
        EXPECT_EQ(readBackByEzdxf(d, path, "print(*[e.dxf.invisible for e in doc.modelspace()])"), "0 1 0\n");
    }
    ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
    std::vector<int> marks;
    for (const dxftest::Entity& e : dxftest::entities(again)) marks.push_back(e.header.invisible);
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 0}));
}

TEST(DxfWriter, ValuesCannotInjectGroups) {
    Drawing d;
    dxf_text text{};
    std::snprintf(text.text, sizeof text.text, "first\r\n0\r\nLINE\r\n");
    text.height = 1;
    add(d, DXF_ENTITY_TEXT, &text);
    const Pairs pairs = entityPairs(saved(d));
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.back(), (Pairs::value_type{"1", "first"}));
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), Pairs::value_type{"0", "LINE"}), 0);
}

TEST(DxfWriter, NumbersIgnoreTheLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    Drawing d;
    dxf_circle circle{};
    circle.radius = 2.5;
    add(d, DXF_ENTITY_CIRCLE, &circle);
    const Pairs pairs = entityPairs(saved(d));
    Drawing again;
    const int loaded = dxftest::loadText(again, dxftest::dxfText({"0", "SECTION", "2", "ENTITIES", "0", "CIRCLE",
                                                                  "40", "2.5", "0", "ENDSEC"}));
    std::setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_EQ(pairs.back(), (Pairs::value_type{"40", "2.500000"})) << "locale switched: " << switched;
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(dxftest::entities(again)[0].record.circle.radius, 2.5);
}

TEST(DxfWriter, FailedWritesFailTheSave) {
    Drawing d;
    dxf_line line{};
    for (int i = 0; i < 5000; ++i) add(d, DXF_ENTITY_LINE, &line);
    EXPECT_EQ(dxf_drawing_save(d.get(), "/dev/full"), 0);
    vextest::ScratchDir dir;
    EXPECT_EQ(dxf_drawing_save(d.get(), dir.path().c_str()), 0);  // a folder
    EXPECT_EQ(dxf_drawing_save(d.get(), nullptr), 0);
    EXPECT_EQ(dxf_drawing_save(dxf_drawing{}, dir.file("x.dxf").c_str()), 0);
}

TEST(DxfWriter, RefusedCalls) {
    vextest::ScratchDir dir;
    const dxf_writer w = dxf_writer_open(dir.file("w.dxf").c_str());
    ASSERT_NE(w, dxf_writer{});
    EXPECT_EQ(dxf_write_line(w, 0, 0, 1, 1), 0);  // no section
    EXPECT_EQ(dxf_write_begin_table(w, DXF_TABLE_LAYER), 0);
    EXPECT_EQ(dxf_write_begin_section(w, 2), 0);
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_TABLES), 1);
    EXPECT_EQ(dxf_write_begin_section(w, DXF_SECTION_BLOCKS), 0);  // one at a time
    EXPECT_EQ(dxf_reader_close(w), 0);                             // a section is open
    ASSERT_EQ(dxf_write_begin_table(w, DXF_TABLE_LAYER), 1);
    EXPECT_EQ(dxf_write_layer(w, "0", 7, nullptr), 1);
    EXPECT_EQ(dxf_write_style(w, nullptr), 0);
    EXPECT_EQ(dxf_write_end_table(w), 1);
    EXPECT_EQ(dxf_write_begin_table(w, DXF_TABLE_LAYER), 0);  // at most once
    EXPECT_EQ(dxf_write_end_section(w), 1);
    EXPECT_EQ(dxf_write_begin_section(w, DXF_SECTION_TABLES), 0);
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_BLOCKS), 1);
    EXPECT_EQ(dxf_write_line(w, 0, 0, 1, 1), 0);  // BLOCKS, but no block open
    ASSERT_EQ(dxf_write_begin_block(w, "B", "0", 0, 0, 0), 1);
    EXPECT_EQ(dxf_write_begin_block(w, "C", "0", 0, 0, 0), 0);
    EXPECT_EQ(dxf_write_line(w, 0, 0, 1, 1), 1);
    EXPECT_EQ(dxf_write_dimension(w, 0, 0, 1, 0, 0, 1, 0, "x"), 0);  // no dimension style
    EXPECT_EQ(dxf_write_text(w, nullptr, 0, 0, 0, 0, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(dxf_write_insert(w, nullptr, 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(dxf_write_set_dimstyle(w, "none"), 0);
    EXPECT_EQ(dxf_write_end_block(w), 1);
    EXPECT_EQ(dxf_write_end_section(w), 1);
    EXPECT_EQ(dxf_reader_close(w), 1);
    EXPECT_EQ(dxf_reader_close(w), 0);
    const Pairs pairs = dxftest::groupsOf(vextest::readText(dir.file("w.dxf")));
    EXPECT_EQ(pairs.back(), (Pairs::value_type{"0", "EOF"}));
}

// A dimension is written as the pieces of the block it is drawn from, as
// the painter draws them: those of colour BYBLOCK in the dimension's colour
// (its layer's number where the dimension is by layer and the piece lies
// on another layer), those on layer 0 on the dimension's layer, all of
// them on its layer where that layer is off, and marked invisible where
// the dimension is; a hidden piece is not written.
TEST(DxfWriter, DimensionsAreWrittenAsTheirBlocksPaintThem) {
    Drawing d;
    dxf_ltype_record continuous{};
    std::snprintf(continuous.name, sizeof continuous.name, "CONTINUOUS");
    const int32_t ltype = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &continuous);
    auto layer = [&](const char* name, int colour) {
        dxf_layer_record r{};
        r.ltype_key = ltype;
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.colour = static_cast<int16_t>(colour);
        return static_cast<uint32_t>(dxf_table_add(d.get(), DXF_TABLE_LAYER, &r));
    };
    const uint32_t zero = layer("0", 7), dims = layer("Dims", 5), other = layer("Other", 6), off = layer("Off", -4);
    const int32_t block = dxftest::addBlock(d, "OWN");
    // Line I runs from (I, 0) to (I, 1).
    struct Piece {
        int16_t colour;
        uint32_t layer;
    };
    const Piece pieces[] = {{0, zero}, {256, zero}, {3, other}, {0, other}, {4, zero}};
    for (size_t i = 0; i < std::size(pieces); ++i) {
        dxf_line line{};
        line.x1 = line.x2 = double(i);
        line.y2 = 1;
        add(d, DXF_ENTITY_LINE, &line, pieces[i].colour, pieces[i].layer, 0, block);
    }
    dxf_line hidden{};
    hidden.x1 = hidden.x2 = 9;
    dxf_entity_hide(d.get(), "OWN", add(d, DXF_ENTITY_LINE, &hidden, 1, zero, 0, block));
    dxf_dimension dim{};
    dim.block_key = block;  // has a block: none is generated
    add(d, DXF_ENTITY_DIMENSION, &dim, 2, dims);
    add(d, DXF_ENTITY_DIMENSION, &dim, 256, dims);
    add(d, DXF_ENTITY_DIMENSION, &dim, 2, off);
    dxf_entity_header invisible{};
    invisible.kind = DXF_ENTITY_DIMENSION;
    invisible.colour = 2;
    invisible.layer_key = dims;
    invisible.invisible = 1;
    ASSERT_NE(dxf_entity_add(d.get(), 0, &invisible, &dim), 0);

    // Each written LINE: its layer, its 62 ("" without) and 60 ("" without).
    std::vector<std::string> written;
    std::string line;
    for (const auto& [code, value] : entityPairs(saved(d))) {
        if (code == "0") {
            if (!line.empty()) written.push_back(line);
            line = value;
        } else if (code == "8" || code == "62" || code == "60" || code == "10") {
            line += " " + code + ":" + value.substr(0, value.find('.'));
        }
    }
    written.push_back(line);
    EXPECT_EQ(written, (std::vector<std::string>{
                           "LINE 8:Dims 62:2 10:0", "LINE 8:Dims 10:1", "LINE 8:Other 62:3 10:2",
                           "LINE 8:Other 62:2 10:3", "LINE 8:Dims 62:4 10:4",
                           // By layer: a BYBLOCK piece elsewhere takes the number of Dims.
                           "LINE 8:Dims 10:0", "LINE 8:Dims 10:1", "LINE 8:Other 62:3 10:2",
                           "LINE 8:Other 62:5 10:3", "LINE 8:Dims 62:4 10:4",
                           // On a layer that is off, all on it.
                           "LINE 8:Off 62:2 10:0", "LINE 8:Off 10:1", "LINE 8:Off 62:3 10:2",
                           "LINE 8:Off 62:2 10:3", "LINE 8:Off 62:4 10:4",
                           "LINE 8:Dims 62:2 60:1 10:0", "LINE 8:Dims 60:1 10:1", "LINE 8:Other 62:3 60:1 10:2",
                           "LINE 8:Other 62:2 60:1 10:3", "LINE 8:Dims 62:4 60:1 10:4"}));
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"OWN"}));
}

// A dimension drawn from a block that holds a dimension of that same block
// is written as the painter draws it, the block once: the save ends.
TEST(DxfWriter, ADimensionInsideItsOwnBlockIsDrawnOutOnce) {
    const std::string text = dxftest::dxfText(
        {"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
         "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
         "0", "DIMENSION", "8", "0", "2", "*D1", "70", "0", "10", "5", "20", "3", "13", "0", "23", "0", "14", "10",
         "24", "0", "0", "ENDBLK", "0", "ENDSEC",
         "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "8", "0", "2", "*D1", "70", "0", "10", "5", "20", "3",
         "13", "0", "23", "0", "14", "10", "24", "0", "0", "ENDSEC", "0", "EOF"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    const Pairs pairs = entityPairs(saved(d));
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), Pairs::value_type{"0", "LINE"}), 1);
    EXPECT_EQ(pairs.size(), 6u);
}

// An INSERT in a block of a block the file defines after it is written
// with that block's name: ezdxf reads it back inside its block, and so does
// our load.
TEST(DxfWriter, InsertsOfBlocksDefinedLaterAreWritten) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const std::string text = dxftest::dxfText(
        {"0", "SECTION", "2", "BLOCKS",
         "0", "BLOCK", "8", "0", "2", "OUTER", "70", "0", "10", "0", "20", "0",
         "0", "INSERT", "8", "0", "2", "INNER", "10", "1", "20", "2", "41", "2", "42", "3", "50", "90",
         "0", "ENDBLK",
         "0", "BLOCK", "8", "0", "2", "INNER", "70", "0", "10", "0", "20", "0",
         "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "5", "21", "3",
         "0", "ENDBLK",
         "0", "ENDSEC",
         "0", "SECTION", "2", "ENTITIES", "0", "INSERT", "8", "0", "2", "OUTER", "10", "10", "20", "20",
         "0", "ENDSEC", "0", "EOF"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("out.dxf");
    EXPECT_EQ(readBackByEzdxf(d, path,
                              "for name in ('OUTER', '*Model_Space'):\n"
                              "    layout = doc.modelspace() if name == '*Model_Space' else doc.blocks[name]\n"
                              "    for e in layout.query('INSERT'):\n"
                              "        print(name, e.dxf.name, e.dxf.insert.x, e.dxf.insert.y, e.dxf.xscale, "
                              "e.dxf.yscale, e.dxf.rotation)\n"),
              "OUTER INNER 1.0 2.0 2.0 3.0 90.0\n*Model_Space OUTER 10.0 20.0 1.0 1.0 0.0\n");

    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
    const auto outer = dxftest::entities(again, "OUTER");
    ASSERT_EQ(outer.size(), 1u);
    dxf_block_record inner{};
    std::snprintf(inner.name, sizeof inner.name, "INNER");
    ASSERT_NE(dxf_block_get(again.get(), DXF_BY_NAME, &inner), 0);
    EXPECT_EQ(outer[0].record.insert.block_key, inner.key);
}

// A drawing of 300 blocks, each inserted once, saved and loaded again keeps
// all 300 in order, and every INSERT finds its block; ezdxf reads the 300
// from the saved file.
TEST(DxfWriter, EveryBlockIsSavedAndLoadedAgain) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    std::vector<std::string> groups = {"0", "SECTION", "2", "BLOCKS"};
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("B" + std::to_string(i));
        groups.insert(groups.end(), {"0", "BLOCK", "8", "0", "2", names.back(), "70", "0", "10", "0", "20", "0",
                                     "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1", "0", "ENDBLK"});
    }
    groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"});
    for (int i = 0; i < 300; ++i) {
        groups.insert(groups.end(), {"0", "INSERT", "8", "0", "2", names[i], "10", std::to_string(i), "20", "0"});
    }
    groups.insert(groups.end(), {"0", "ENDSEC", "0", "EOF"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(groups)), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("out.dxf");
    EXPECT_EQ(readBackByEzdxf(d, path,
                              "blocks = [b.name for b in doc.blocks if not b.name.startswith('*')]\n"
                              "inserted = [e.dxf.name for e in doc.modelspace().query('INSERT')]\n"
                              "lines = sum(len(doc.blocks[name].query('LINE')) for name in blocks)\n"
                              "print(len(blocks), len(set(blocks) & set(inserted)), lines)\n"),
              "300 300 300\n");

    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
    EXPECT_EQ(dxftest::names(again, 0), names);
    const auto inserts = dxftest::entities(again);
    ASSERT_EQ(inserts.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        dxf_block_record block{};
        std::snprintf(block.name, sizeof block.name, "%s", names[i].c_str());
        ASSERT_NE(dxf_block_get(again.get(), DXF_BY_NAME, &block), 0);
        EXPECT_EQ(inserts[i].record.insert.block_key, block.key) << names[i];
        EXPECT_EQ(block.entities.count, 1u) << names[i];
    }
}

TEST(DxfWriter, SaveThenLoadKeepsWhatTheWriterWrites) {
    Drawing d;
    dxf_style_record style{};
    std::snprintf(style.name, sizeof style.name, "Narrow");
    style.width_factor = 0.8;
    const int32_t styleKey = dxf_table_add(d.get(), DXF_TABLE_STYLE, &style);
    dxf_block_record block{};
    std::snprintf(block.name, sizeof block.name, "B");
    block.base_x = 2.5;
    const int32_t blockKey = dxf_block_add(d.get(), &block);
    dxf_circle circle{};
    circle.cx = 1.25;
    circle.radius = 3;
    add(d, DXF_ENTITY_CIRCLE, &circle, 2, 0, 0, blockKey);
    dxf_arc arc{};
    arc.cy = -4;
    arc.radius = 2;
    arc.start_angle = 10;
    arc.end_angle = 200;
    add(d, DXF_ENTITY_ARC, &arc, 256, 0, 0.5);
    dxf_solid solid{};
    for (int i = 0; i < 4; ++i) solid.corners[i] = {double(i), double(i * i), 0};
    add(d, DXF_ENTITY_SOLID, &solid);
    dxf_text text{};
    text.x = 1;
    text.ax = 3;
    text.height = 2.5;
    text.rotation = 45;
    text.justification = 0x0201;
    text.width_factor = 0.8;
    text.style_key = styleKey;
    std::snprintf(text.text, sizeof text.text, "caf\xC3\xA9");
    add(d, DXF_ENTITY_TEXT, &text);
    dxf_insert insert{};
    insert.block_key = blockKey;
    insert.x = 7;
    insert.sx = 2;
    insert.sy = 3;
    insert.rotation = 90;
    add(d, DXF_ENTITY_INSERT, &insert);
    // A justified text read without its alignment point, drawn at its
    // insertion point, is saved with that point as its alignment point.
    dxf_text unaligned{};
    unaligned.x = 5;
    unaligned.y = 6;
    unaligned.justification = 2;
    unaligned.no_alignment = 1;
    std::snprintf(unaligned.text, sizeof unaligned.text, "R");
    add(d, DXF_ENTITY_TEXT, &unaligned);

    vextest::ScratchDir dir;
    const std::string path = dir.file("round.dxf");
    ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
    const auto all = dxftest::entities(again);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].record.arc.cy, -4);
    EXPECT_EQ(all[0].record.arc.end_angle, 200);
    EXPECT_EQ(all[0].header.thickness, 0.5);
    EXPECT_EQ(all[1].record.solid.corners[3].y, 9);
    const dxf_text& t = all[2].record.text;
    EXPECT_STREQ(t.text, "caf\\U+00E9");  // its letter as the format's code
    EXPECT_EQ(t.justification, 0x0201);
    EXPECT_EQ(t.ax, 3);
    EXPECT_EQ(t.rotation, 45);
    EXPECT_EQ(t.width_factor, 0.8);
    EXPECT_NE(t.style_key, 0);
    EXPECT_EQ(t.no_alignment, 0);
    const dxf_text& u = all[4].record.text;
    EXPECT_EQ(u.justification, 2);
    EXPECT_EQ(u.ax, 5);
    EXPECT_EQ(u.ay, 6);
    EXPECT_EQ(u.no_alignment, 0);
    const dxf_insert& i = all[3].record.insert;
    EXPECT_STREQ(i.block, "B");
    EXPECT_NE(i.block_key, 0);
    EXPECT_EQ(i.sy, 3);
    EXPECT_EQ(i.rotation, 90);
    const auto inBlock = dxftest::entities(again, "B");
    ASSERT_EQ(inBlock.size(), 1u);
    EXPECT_EQ(inBlock[0].record.circle.cx, 1.25);
    EXPECT_EQ(inBlock[0].header.colour, 2);
    dxf_block_record b{};
    std::snprintf(b.name, sizeof b.name, "B");
    ASSERT_NE(dxf_block_get(again.get(), DXF_BY_NAME, &b), 0);
    EXPECT_EQ(b.base_x, 2.5);
}

}  // namespace

namespace {

// The entities of the saved block NAME: keyword and groups of each.
std::vector<Pairs> blockEntities(const Pairs& all, const std::string& name) {
    std::vector<Pairs> out;
    bool inside = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].first == "0" && all[i].second == "BLOCK") {
            inside = false;
            for (size_t k = i + 1; k < all.size() && all[k].first != "0"; ++k) {
                if (all[k] == Pairs::value_type{"2", name}) inside = true;
            }
            continue;
        }
        if (!inside) continue;
        if (all[i] == Pairs::value_type{"0", "ENDBLK"}) break;
        if (all[i].first == "0") out.emplace_back();
        if (!out.empty()) out.back().push_back(all[i]);
    }
    return out;
}

std::string groupValue(const Pairs& entity, const std::string& code) {
    for (const auto& p : entity) {
        if (p.first == code) return p.second;
    }
    return "(none)";
}

}  // namespace

// A drawing saved after dimensions without blocks were given generated
// blocks holds each block's text as the TEXT the dimension geometry makes:
// the linear one's pieces in their order, its text at the middle of its
// line lifted by half the height and the gap, justification 4 (groups 72 4,
// 73 0); a text of codes or lines as a TEXT a line. Our load and ezdxf read
// them back.
TEST(DxfWriter, GeneratedDimensionBlocksKeepTheirTexts) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const std::string text = dxftest::dxfText(
        {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
         "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "0.18", "140", "0.18", "147", "0.09", "42", "0.0625",
         "44", "0.18", "77", "1", "271", "0", "0", "ENDTAB", "0", "ENDSEC",
         "0", "SECTION", "2", "ENTITIES",
         // *D1: the rotated dimension of 10; *D2: a radius of 4; *D3: a
         // right angle; *D4: a text of two lines, the first coloured; *D5:
         // a text placed by its bottom left corner.
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "0", "14", "10", "24", "0",
         "10", "5", "20", "3",
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "4", "10", "20", "20", "0", "15", "24", "25", "0",
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "5", "15", "30", "25", "0", "13", "40", "23", "0",
         "14", "30", "24", "10", "10", "35", "20", "5",
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "20", "14", "10", "24", "20",
         "10", "5", "20", "23", "1", "{\\C1;up}\\P%%c <>",
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "40", "14", "10", "24", "40",
         "10", "5", "20", "43", "11", "20", "21", "45", "71", "7",
         "0", "ENDSEC", "0", "EOF"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("dimensions.dxf");
    const std::string script =
        "for block in doc.blocks:\n"
        "    if block.name.startswith('*D'):\n"
        "        for e in block.query('TEXT'):\n"
        "            print(block.name, repr(e.plain_text()), e.dxf.halign, e.dxf.valign, '%.4f %.4f %.4f %.4f %.2f' % "
        "(e.dxf.insert.x, e.dxf.insert.y, e.dxf.align_point.x if e.dxf.hasattr('align_point') else -1, "
        "e.dxf.align_point.y if e.dxf.hasattr('align_point') else -1, e.dxf.height))\n";
    // The two lines of *D4: centred on their baselines, the first a third
    // of the height above the text's middle (5, 23 + 0.09 + 0.09), the
    // second 5/3 of the height below it.
    EXPECT_EQ(readBackByEzdxf(d, path, script),
              "*D1 '10' 4 0 5.0000 3.1800 5.0000 3.1800 0.18\n"
              "*D2 'R4' 4 0 22.0000 0.1800 22.0000 0.1800 0.18\n"
              "*D3 '90°' 4 0 35.1273 5.1273 35.1273 5.1273 0.18\n"
              "*D4 'up' 1 0 5.0000 23.2400 5.0000 23.2400 0.18\n"
              "*D4 'Ø 10' 1 0 5.0000 22.9400 5.0000 22.9400 0.18\n"
              "*D5 '10' 0 1 20.0000 45.0000 20.0000 45.0000 0.18\n");

    const Pairs all = dxftest::groupsOf(vextest::readText(path));
    // The pieces of the linear dimension, as its geometry makes them.
    const std::vector<Pairs> linear = blockEntities(all, "*D1");
    std::vector<std::string> kinds;
    for (const Pairs& e : linear) kinds.push_back(e.front().second);
    EXPECT_EQ(kinds, (std::vector<std::string>{"POINT", "POINT", "LINE", "TEXT", "SOLID", "SOLID", "LINE", "LINE"}));
    ASSERT_EQ(kinds.size(), linear.size());
    const Pairs& t = linear[3];
    EXPECT_EQ(groupValue(t, "72"), "4");
    EXPECT_EQ(groupValue(t, "73"), "0");
    EXPECT_EQ(groupValue(t, "41"), "(none)");
    EXPECT_EQ(groupValue(t, "1"), "10");
    // The angle's text as it was made, its degree sign a code.
    const std::vector<Pairs> angle = blockEntities(all, "*D3");
    ASSERT_FALSE(angle.empty());
    bool found = false;
    for (const Pairs& e : angle) found = found || groupValue(e, "1") == "90%%d";
    EXPECT_TRUE(found);

    // Our load reads the same TEXTs.
    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
    std::vector<std::string> read;
    for (const char* name : {"*D1", "*D2", "*D3", "*D4", "*D5"}) {
        for (const auto& e : dxftest::entities(again, name)) {
            if (e.header.kind == DXF_ENTITY_MTEXT) read.push_back("MTEXT");
            if (e.header.kind != DXF_ENTITY_TEXT) continue;
            char line[sizeof e.record.text.text + 200];
            std::snprintf(line, sizeof line, "%s %s %d %.4f %.4f", name, e.record.text.text, e.record.text.justification,
                          e.record.text.ax, e.record.text.ay);
            read.push_back(line);
        }
    }
    EXPECT_EQ(read, (std::vector<std::string>{"*D1 10 4 5.0000 3.1800", "*D2 R4 4 22.0000 0.1800",
                                              "*D3 90%%d 4 35.1273 5.1273", "*D4 up 1 5.0000 23.2400",
                                              "*D4 %%c 10 1 5.0000 22.9400", "*D5 10 256 20.0000 45.0000"}));
}

// A generated text of one line is written by the rule of the lines of
// several: read in the drawing's code page with its codes, its degree,
// plus-minus and diameter signs written as their codes and other
// characters outside ASCII as their "\U+XXXX" codes, whether the file gave
// them as single bytes under a header that names no code page or names
// one, in UTF-8 or as codes. Our load and ezdxf's recovering load read
// them back.
TEST(DxfWriter, OneLineGeneratedTextsWriteTheirSignsAsCodes) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const struct Case {
        const char* name;
        const char* codePage;  // $DWGCODEPAGE, none when empty
        const char* text;      // the DIMENSION's
        const char* written;   // the TEXT's group 1
        std::u16string read;   // by our load, its codes read
    } cases[] = {
        {"plus-minus byte, no code page", "", "<> \xB1 0.1", "10 %%p 0.1", u"10 \u00B1 0.1"},
        {"plus-minus in UTF-8", "", "<> \xC2\xB1 0.1", "10 %%p 0.1", u"10 \u00B1 0.1"},
        {"plus-minus as its code", "", "<> %%p 0.1", "10 %%p 0.1", u"10 \u00B1 0.1"},
        {"degree and diameter bytes", "", "\xD8<>\xB0", "%%c10%%d", u"\u00D810\u00B0"},
        {"plus-minus byte, Western code page", "ANSI_1252", "<>\xB1", "10%%p", u"10\u00B1"},
        {"a letter of the code page named", "ANSI_1251", "\xC0 <>", "\\U+0410 10", u"\u0410 10"},
        {"a letter, no code page", "", "\xC0 <>", "\\U+00C0 10", u"\u00C0 10"},
    };
    vextest::ScratchDir dir;
    const std::string script = "import ezdxf.recover\n"
                               "for name in sys.argv[1:]:\n"
                               "    doc, auditor = ezdxf.recover.readfile(name)\n"
                               "    for e in doc.blocks.get('*D1').query('TEXT'):\n"
                               "        print(ascii(e.plain_text()))\n";
    std::vector<std::string> judged = {"-c", "import sys, ezdxf\n" + script};
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> groups = {"0", "SECTION", "2", "HEADER"};
        if (*c.codePage) groups.insert(groups.end(), {"9", "$DWGCODEPAGE", "3", c.codePage});
        groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
                                     "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "0.18", "140", "0.18",
                                     "147", "0.09", "42", "0.0625", "44", "0.18", "77", "1", "271", "0",
                                     "0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                                     "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0", "23", "0",
                                     "14", "10", "24", "0", "10", "5", "20", "3", "1", c.text,
                                     "0", "ENDSEC", "0", "EOF"});
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(groups)), 1);
        const std::string path = dir.file(std::to_string(&c - cases) + ".dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
        std::vector<std::string> values;
        for (const Pairs& e : blockEntities(dxftest::groupsOf(vextest::readText(path)), "*D1")) {
            if (e.front().second == "TEXT") values.push_back(groupValue(e, "1"));
        }
        EXPECT_EQ(values, std::vector<std::string>{c.written});

        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
        std::vector<std::u16string> read;
        for (const auto& e : dxftest::entities(again, "*D1")) {
            if (e.header.kind != DXF_ENTITY_TEXT) continue;
            bool underscore = false;
            read.push_back(dxf_decode_unicode_escapes(
                dxf_decode_text_codes(dxf_text_to_utf16(e.record.text.text), &underscore)));
        }
        EXPECT_EQ(read, std::vector<std::u16string>{c.read});
        judged.push_back(path);
        std::string line = "'";
        for (char16_t ch : c.read) {
            char escaped[16];
            if (ch < 0x80) {
                line += static_cast<char>(ch);
            } else {
                std::snprintf(escaped, sizeof escaped, ch < 0x100 ? "\\x%02x" : "\\u%04x", unsigned(ch));
                line += escaped;
            }
        }
        expected += line + "'\n";
    }
    const vextest::CommandResult read = vextest::runEzdxf(judged);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, expected);
}

namespace {

// The texts our painter draws of the drawing saved at PATH, loaded again.
std::vector<std::u16string> textsDrawn(const std::string& path) {
    struct Texts : dxftest::CountingTarget {
        std::vector<std::u16string> texts;
        void text(dxf_logical_point, const std::u16string& value) override { texts.push_back(value); }
    } target;
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    drawingScale = 10;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target.texts;
}

// TEXT as Python's ascii() writes a str: what ezdxf is seen to print.
std::string pythonAscii(const std::u16string& text) {
    std::string out = "'";
    for (const char16_t c : text) {
        char escaped[16];
        if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'\'') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escaped, sizeof escaped, c == u'\\' ? "\\\\" : c < 0x100 ? "\\x%02x" : "\\u%04x",
                          unsigned(c));
            out += escaped;
        }
    }
    return out + "'";
}

// What ezdxf's recovering load reads of the TEXTs of the saved files PATHS
// (its plain text, one line each): the files' texts in their order.
std::string ezdxfRecovers(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"-c",
                                     "import sys, ezdxf.recover\n"
                                     "for name in sys.argv[1:]:\n"
                                     "    doc, auditor = ezdxf.recover.readfile(name)\n"
                                     "    blocks = [b for b in doc.blocks if not b.is_any_layout]\n"
                                     "    for layout in [doc.modelspace()] + blocks:\n"
                                     "        for e in layout.query('TEXT'):\n"
                                     "            print(ascii(e.plain_text()))\n"};
    args.insert(args.end(), paths.begin(), paths.end());
    const vextest::CommandResult read = vextest::runEzdxf(args);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    return read.output;
}

// The group 1 values of the TEXTs of the saved file at PATH, in file order.
std::vector<std::string> savedTextValues(const std::string& path) {
    std::vector<std::string> values;
    bool inText = false;
    for (const auto& pair : dxftest::groupsOf(vextest::readText(path))) {
        if (pair.first == "0") inText = pair.second == "TEXT";
        if (inText && pair.first == "1") values.push_back(pair.second);
    }
    return values;
}

}  // namespace

// A saved text reads alike whatever code page a reader takes the file in:
// each character outside ASCII, read in the drawing's code page, is
// written as its "\U+XXXX" code, one past U+FFFF as its two UTF-16 halves,
// and a "%%nnn" of a character of that code page too; ASCII texts, codes
// and backslashes stay as written. Our load draws them as the drawing did
// (a pair of halves as one character), and ezdxf's recovering load reads
// those up to U+FFFF alike (but for "%%%", which ezdxf leaves as written).
TEST(DxfWriter, SavedTextsReadAlikeWhateverTheCodePage) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const struct Case {
        const char* name;
        const char* codePage;  // $DWGCODEPAGE, none when empty
        const char* version;   // $ACADVER, none when empty
        const char* text;      // the TEXT's group 1 as the file writes it
        const char* written;   // as saved
        std::u16string drawn;
        bool ezdxfAlike = true;  // ezdxf reads its codes as our painter does
    } cases[] = {
        {"Cyrillic", "ANSI_1251", "AC1015", "\xC4\xEB\xE8\xED\xE0 5", "\\U+0414\\U+043B\\U+0438\\U+043D\\U+0430 5",
         u"\u0414\u043B\u0438\u043D\u0430 5"},
        {"Western", "ANSI_1252", "AC1015", "caf\xE9 \x80", "caf\\U+00E9 \\U+20AC", u"caf\u00E9 \u20AC"},
        {"Japanese", "ANSI_932", "AC1015", "\x93\xFA\x96\x7B", "\\U+65E5\\U+672C", u"\u65E5\u672C"},
        {"a byte without a code page", "", "", "\xC0", "\\U+00C0", u"\u00C0"},
        {"numbered characters", "ANSI_1251", "AC1015", "%%203 %%d", "\\U+041B %%d", u"\u041B \u00B0"},
        {"a percent sign's code before digits", "ANSI_1251", "AC1015", "\xC0%%%%203", "\\U+0410%%%%203",
         u"\u0410%%203", false},
        {"ASCII, codes and backslashes", "", "", "A\\B %%c10 \\U+0041 ^ B", "A\\B %%c10 \\U+0041 ^ B",
         u"A\\B \u00D810 A ^B"},
        {"past U+FFFF, UTF-8 of a later version", "ANSI_1252", "AC1021", "\xF0\x9F\x98\x80 \xC3\xA9",
         "\\U+D83D\\U+DE00 \\U+00E9", u"\U0001F600 \u00E9"},
    };
    vextest::ScratchDir dir;
    std::vector<std::string> judged;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> groups = {"0", "SECTION", "2", "HEADER"};
        if (*c.version) groups.insert(groups.end(), {"9", "$ACADVER", "1", c.version});
        if (*c.codePage) groups.insert(groups.end(), {"9", "$DWGCODEPAGE", "3", c.codePage});
        groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "TEXT", "8", "0", "10", "0",
                                     "20", "0", "40", "1", "1", c.text, "0", "ENDSEC", "0", "EOF"});
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(groups)), 1);
        const std::string path = dir.file(std::to_string(&c - cases) + ".dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
        EXPECT_EQ(savedTextValues(path), std::vector<std::string>{c.written});
        EXPECT_EQ(textsDrawn(path), std::vector<std::u16string>{c.drawn});
        if (c.ezdxfAlike &&
            std::all_of(c.drawn.begin(), c.drawn.end(), [](char16_t u) { return u < 0xD800 || u >= 0xE000; })) {
            judged.push_back(path);
            expected += pythonAscii(c.drawn) + "\n";
        }
    }
    EXPECT_EQ(judged.size(), 6u);
    EXPECT_EQ(ezdxfRecovers(judged), expected);
}

// A TEXT and a dimension's text name their style as its record spells
// it, whatever case the file named it in, and name none where the table
// has no such style (the current one, none in a save), so that the save
// of a saved drawing is the same bytes.
TEST(DxfWriter, TextStylesAreNamedAsTheirRecordsSpellThem) {
    const auto mtext = [](const char* style, const char* y) {
        return Groups{"0", "MTEXT", "8", "0", "7", style, "10", "5", "20", y, "40", "1", "71", "5", "1", "10"};
    };
    Groups text = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "STYLE", "0", "STYLE", "2", "Standard",
                   "70", "0", "40", "0", "41", "1", "3", "txt", "0", "ENDTAB", "0", "ENDSEC",
                   "0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0"};
    for (const Groups& piece : {mtext("standard", "1"), mtext("NOSUCH", "3")})
        text.insert(text.end(), piece.begin(), piece.end());
    text.insert(text.end(),
                {"0", "ENDBLK", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                 "0", "TEXT", "8", "0", "7", "STANDARD", "10", "0", "20", "10", "40", "1", "1", "other case",
                 "0", "TEXT", "8", "0", "7", "NOSUCH", "10", "0", "20", "12", "40", "1", "1", "no such style",
                 "0", "DIMENSION", "8", "0", "2", "*D1", "70", "32", "13", "0", "23", "0", "14", "10", "24", "0",
                 "10", "10", "20", "2", "0", "ENDSEC", "0", "EOF"});
    vextest::ScratchDir dir;
    const std::string first = dir.file("first.dxf"), second = dir.file("second.dxf");
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(text)), 1);
    ASSERT_EQ(dxf_drawing_save(d.get(), first.c_str()), 1);
    Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, first.c_str()), 1);
    ASSERT_EQ(dxf_drawing_save(again.get(), second.c_str()), 1);
    EXPECT_EQ(vextest::readText(second), vextest::readText(first));

    // Each TEXT of the first save (the two TEXTs, then the texts of the
    // dimension drawn out of its block), its value and its style.
    std::vector<std::string> styles;
    const Pairs all = dxftest::groupsOf(vextest::readText(first));
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] != Pairs::value_type{"0", "TEXT"}) continue;
        Pairs entity;
        for (size_t k = i + 1; k < all.size() && all[k].first != "0"; ++k) entity.push_back(all[k]);
        styles.push_back(groupValue(entity, "1") + ": " + groupValue(entity, "7"));
    }
    EXPECT_EQ(styles, (std::vector<std::string>{"other case: Standard", "no such style: (none)", "10: Standard",
                                                "10: (none)"}));
}

// A saved dimension is drawn out with the text its generated block shows:
// the measurement in place of "<>" or of no text, none for a single space;
// the block's text and the drawn-out one are written alike, characters
// outside ASCII as their codes, and a backslash that would start such a
// code as the code of a backslash, so that a text that shows "\U+0041"
// reads back as it. Our load and ezdxf's recovering load read them back.
TEST(DxfWriter, SavedDimensionsShowTheirMeasurement) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const struct Case {
        const char* text;      // the DIMENSION's
        const char* written;   // its TEXTs' group 1, in the block and drawn out; none when null
        std::u16string drawn;  // by our load
    } cases[] = {
        {"", "10", u"10"},
        {"<>", "10", u"10"},
        {"%%c<>", "%%c10", u"\u00D810"},
        {"\xC4\xEB\xE8\xED\xE0 <>", "\\U+0414\\U+043B\\U+0438\\U+043D\\U+0430 10",
         u"\u0414\u043B\u0438\u043D\u0430 10"},
        {"a\\\\U+0041<>", "a\\U+005CU+004110", u"a\\U+004110"},
        {"\\U+00e9<>", "\\U+00E910", u"\u00E910"},
        {" ", nullptr, u""},
    };
    vextest::ScratchDir dir;
    std::vector<std::string> judged;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = dxftest::dxfText(
            {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3", "ANSI_1251",
             "0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2",
             "STANDARD", "41", "0.18", "140", "0.18", "77", "1", "271", "0", "0", "ENDTAB", "0", "ENDSEC",
             "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "0",
             "23", "0", "14", "10", "24", "0", "10", "5", "20", "3", "1", c.text, "0", "ENDSEC", "0", "EOF"});
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, text), 1);
        const std::string path = dir.file(std::to_string(&c - cases) + ".dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
        const std::vector<std::string> values = savedTextValues(path);
        const std::vector<std::u16string> drawn = textsDrawn(path);  // of the drawn-out dimension
        if (c.written) {
            EXPECT_EQ(values, (std::vector<std::string>{c.written, c.written}));
            EXPECT_EQ(drawn, std::vector<std::u16string>{c.drawn});
        } else {
            EXPECT_TRUE(values.empty());
            EXPECT_TRUE(drawn.empty());
        }
        judged.push_back(path);
        if (c.written) expected += pythonAscii(c.drawn) + "\n" + pythonAscii(c.drawn) + "\n";
    }
    EXPECT_EQ(ezdxfRecovers(judged), expected);
}

namespace {

struct At {
    double x, y;
};

// What a sheet draws, in drawing units: each line and arc by points along
// it, each filled shape by its outline, each fill by its loops (filled
// even-odd, a fill's loops together), and each text where its baseline
// starts, of its height and turn (degrees), its blanks at the ends left
// out.
struct DrawnSheet {
    struct Text {
        At at;
        double height, rotation;
        std::u16string value;
    };
    std::vector<std::vector<At>> strokes, fills;
    std::vector<std::vector<std::vector<At>>> regions;
    std::vector<Text> texts;
};

class SheetTarget : public dxf_paint_target {
public:
    explicit SheetTarget(DrawnSheet& sheet) : sheet_(sheet) {}
    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point* points, size_t count) override {
        for (size_t i = 0; i + 1 < count; ++i) {
            std::vector<At> along;
            for (int k = 0; k <= 16; ++k) {
                along.push_back({(points[i].x + (points[i + 1].x - points[i].x) * k / 16.0) / drawingScale,
                                 (points[i].y + (points[i + 1].y - points[i].y) * k / 16.0) / drawingScale});
            }
            sheet_.strokes.push_back(along);
        }
    }
    void polygon(const dxf_logical_point* points, size_t count) override { contour(points, &count, 1); }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        std::vector<size_t> counts(sizes, sizes + loops);
        contour(points, counts.data(), loops);
    }
    void contour(const dxf_logical_point* points, const size_t* sizes, size_t loops) {
        std::vector<std::vector<At>> region;
        for (size_t l = 0; l < loops; ++l) {
            std::vector<At> outline;
            for (size_t i = 0; i < sizes[l]; ++i) outline.push_back(at(points[i]));
            points += sizes[l];
            sheet_.fills.push_back(outline);
            region.push_back(outline);
        }
        sheet_.regions.push_back(region);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        const double turn = 2 * M_PI / 65536, t = tilt * turn;
        const double from = start * turn;
        double to = end * turn;
        if (to <= from) to += 2 * M_PI;
        std::vector<At> along;
        for (int k = 0; k <= 64; ++k) {
            const double a = from + (to - from) * k / 64, ex = major * std::cos(a), ey = minor * std::sin(a);
            along.push_back({(c.x + ex * std::cos(t) - ey * std::sin(t)) / drawingScale,
                             (c.y + ex * std::sin(t) + ey * std::cos(t)) / drawingScale});
        }
        if (filled) {
            along.pop_back();
            sheet_.regions.push_back({along});
        }
        (filled ? sheet_.fills : sheet_.strokes).push_back(along);
    }
    void arc_polyline(const dxf_arc_points& arc) override {
        std::vector<At> along;
        for (int k = 0; k <= 64; ++k) {
            const double a = arc.from + arc.sweep * k / 64;
            along.push_back({(arc.cx + arc.ux * std::cos(a) + arc.vx * std::sin(a)) / drawingScale,
                             (arc.cy + arc.uy * std::cos(a) + arc.vy * std::sin(a)) / drawingScale});
        }
        sheet_.strokes.push_back(along);
    }
    void text(dxf_logical_point p, const std::u16string& value) override {
        const size_t first = value.find_first_not_of(u' '), last = value.find_last_not_of(u' ');
        if (first == std::u16string::npos) return;
        sheet_.texts.push_back({at(p), font.height / 1.3 / drawingScale, font.rotation * 360.0 / 65536,
                                value.substr(first, last - first + 1)});
    }

private:
    static At at(dxf_logical_point p) { return {p.x / drawingScale, p.y / drawingScale}; }
    DrawnSheet& sheet_;
};

// The sheet of the main list of D, drawn at 100 logical units a unit.
DrawnSheet drawnSheet(const Drawing& d) {
    DrawnSheet sheet;
    SheetTarget target(sheet);
    drawingScale = 100;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    return sheet;
}

double toSegment(At p, At a, At b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
    const double t = l > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0, 1.0) : 0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}
double toPath(At p, const std::vector<At>& path, bool closed) {
    double nearest = path.size() == 1 ? std::hypot(p.x - path[0].x, p.y - path[0].y) : INFINITY;
    for (size_t i = 0; i + 1 < path.size() + (closed ? 1 : 0); ++i)
        nearest = std::min(nearest, toSegment(p, path[i], path[(i + 1) % path.size()]));
    return nearest;
}
// How far P lies from the fill of the loops REGION (even-odd): 0 inside it.
double toFilled(At p, const std::vector<std::vector<At>>& region) {
    bool inside = false;
    double nearest = INFINITY;
    for (const std::vector<At>& outline : region) {
        for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const At a = outline[i], b = outline[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        nearest = std::min(nearest, toPath(p, outline, true));
    }
    return inside ? 0 : nearest;
}

// The spans of the row at height Y that SHEET fills: the union of its
// fills, each even-odd.
std::vector<std::pair<double, double>> filledSpans(const DrawnSheet& sheet, double y) {
    std::vector<std::pair<double, double>> spans, merged;
    for (const auto& region : sheet.regions) {
        std::vector<double> crossings;
        for (const std::vector<At>& outline : region) {
            for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
                const At a = outline[i], b = outline[j];
                if ((a.y > y) != (b.y > y)) crossings.push_back((b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x);
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) spans.emplace_back(crossings[i], crossings[i + 1]);
    }
    std::sort(spans.begin(), spans.end());
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, s.second);
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

// The area SHEET fills within the square of half side R about C: the union
// of its fills, each even-odd, summed along rows a 200th of a unit apart.
double filledArea(const DrawnSheet& sheet, At c, double r) {
    constexpr double kRow = 0.005;
    double area = 0;
    for (double y = c.y - r + kRow / 2; y < c.y + r; y += kRow) {
        for (const auto& [from, to] : filledSpans(sheet, y)) {
            area += std::max(0.0, std::min(to, c.x + r) - std::max(from, c.x - r)) * kRow;
        }
    }
    return area;
}

// How far what A draws lies at worst from what B draws: a point of a line
// or arc from B's lines, arcs and filled shapes (a line inside a filled
// shape shows nothing of its own), a point of a filled shape's outline
// from B's filled shapes; and a text from B's text of the same value,
// turn and height, in heights (infinite without one).
struct Apart {
    double strokes = 0, fills = 0, texts = 0;
};
Apart apart(const DrawnSheet& a, const DrawnSheet& b) {
    Apart worst;
    for (const auto& stroke : a.strokes) {
        for (const At p : stroke) {
            double nearest = INFINITY;
            for (const auto& s : b.strokes) nearest = std::min(nearest, toPath(p, s, false));
            for (const auto& f : b.regions) nearest = std::min(nearest, toFilled(p, f));
            worst.strokes = std::max(worst.strokes, nearest);
        }
    }
    for (const auto& fill : a.fills) {
        for (size_t i = 0; i < fill.size(); ++i) {
            for (int k = 0; k < 4; ++k) {
                const At from = fill[i], to = fill[(i + 1) % fill.size()];
                const At p{from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4};
                double nearest = INFINITY;
                for (const auto& f : b.regions) nearest = std::min(nearest, toFilled(p, f));
                worst.fills = std::max(worst.fills, nearest);
            }
        }
    }
    for (const DrawnSheet::Text& t : a.texts) {
        double nearest = INFINITY;
        for (const DrawnSheet::Text& u : b.texts) {
            const double turned = std::fabs(std::remainder(u.rotation - t.rotation, 360.0));
            if (u.value != t.value || turned > 0.01 || std::fabs(u.height - t.height) > 1e-3 * t.height) continue;
            nearest = std::min(nearest, std::hypot(u.at.x - t.at.x, u.at.y - t.at.y) / t.height);
        }
        worst.texts = std::max(worst.texts, nearest);
    }
    return worst;
}

// That BEFORE and AFTER draw alike both ways: every line, filled shape and
// text of each within half a unit (a text half a height) of the other's.
void expectDrawnAlike(const DrawnSheet& before, const DrawnSheet& after) {
    for (const auto& [a, b, way] : {std::tuple{&before, &after, "kept"}, std::tuple{&after, &before, "added"}}) {
        SCOPED_TRACE(way);
        const Apart off = apart(*a, *b);
        EXPECT_LE(off.strokes, 0.5);
        EXPECT_LE(off.fills, 0.5);
        EXPECT_LE(off.texts, 0.5);
    }
}

// The main list of the drawing at PATH as our load reads it, one line an
// entity as kSavedEntities prints it with ezdxf.
std::string savedEntities(const std::string& path) {
    Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    std::string out;
    for (const dxftest::Entity& e : dxftest::entities(d)) {
        const dxf_entity_record& r = e.record;
        const dxf_layer_record* layer = dxf_detail::layerByKey(*d.data(), static_cast<int32_t>(e.header.layer_key));
        std::string line = dxf_kind_keyword(e.header.kind);
        if (e.header.kind != DXF_ENTITY_POINT) line += std::string(" ") + (layer ? layer->name : "?");
        line += " " + std::to_string(e.header.colour);
        std::vector<double> v;
        switch (e.header.kind) {
        case DXF_ENTITY_LINE: v = {r.line.x1, r.line.y1, r.line.x2, r.line.y2}; break;
        case DXF_ENTITY_POINT: v = {r.point.x, r.point.y}; break;
        case DXF_ENTITY_CIRCLE: v = {r.circle.cx, r.circle.cy, r.circle.radius}; break;
        case DXF_ENTITY_ARC: v = {r.arc.cx, r.arc.cy, r.arc.radius, r.arc.start_angle, r.arc.end_angle}; break;
        case DXF_ENTITY_SOLID:
            for (const dxf_point3& c : r.solid.corners) v.insert(v.end(), {c.x, c.y});
            break;
        case DXF_ENTITY_TEXT:
            line += std::string(" '") + r.text.text + "'";
            v = {r.text.x, r.text.y, r.text.z, r.text.height, r.text.rotation, double(r.text.justification & 0xFF),
                 double(r.text.justification >> 8)};
            v.insert(v.end(), std::begin(e.header.extrusion), std::end(e.header.extrusion));
            break;
        case DXF_ENTITY_INSERT:
            line += std::string(" ") + r.insert.block;
            v = {r.insert.x, r.insert.y, r.insert.sx, r.insert.sy, r.insert.rotation};
            break;
        default: break;
        }
        for (const double x : v) {
            char number[64];
            std::snprintf(number, sizeof number, " %.4f", x == 0 ? 0.0 : x);
            line += number;
        }
        out += line + "\n";
    }
    return out + "--\n";
}

// Prints the model space of each file named, as ezdxf's recovering load
// reads it, as savedEntities prints our load's.
const char* const kSavedEntities = R"(
import sys
from ezdxf import recover
for path in sys.argv[1:]:
    doc, auditor = recover.readfile(path)
    for e in doc.modelspace():
        kind, d = e.dxftype(), e.dxf
        line = kind
        if kind != 'POINT':
            line += ' ' + d.layer
        line += ' %d' % d.color
        if kind == 'LINE':
            v = [d.start.x, d.start.y, d.end.x, d.end.y]
        elif kind == 'POINT':
            v = [d.location.x, d.location.y]
        elif kind == 'CIRCLE':
            v = [d.center.x, d.center.y, d.radius]
        elif kind == 'ARC':
            v = [d.center.x, d.center.y, d.radius, d.start_angle, d.end_angle]
        elif kind == 'SOLID':
            v = [c for p in (d.vtx0, d.vtx1, d.vtx2, d.vtx3) for c in (p.x, p.y)]
        elif kind == 'TEXT':
            line += " '%s'" % d.text
            v = [d.insert.x, d.insert.y, d.insert.z, d.height, d.rotation, d.halign, d.valign, *d.extrusion]
        elif kind == 'INSERT':
            line += ' ' + d.name
            v = [d.insert.x, d.insert.y, d.xscale, d.yscale, d.rotation]
        else:
            v = []
        print(line + ''.join(' %.4f' % (x if x != 0 else 0.0) for x in v))
    print('--')
)";

// A drawing of layers "0" and "Dims", the header groups HEADER, a DIMSTYLE
// table of STYLES (none when empty), blocks BLOCKS and one DIMENSION on
// "Dims" in colour 3 of style STANDARD, its groups DIMENSION.
std::string dimensionSheet(const Groups& header, const Groups& styles, const Groups& blocks,
                           const Groups& dimension) {
    Groups g = {"0", "SECTION", "2", "HEADER"};
    g.insert(g.end(), header.begin(), header.end());
    g.insert(g.end(), {"0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE",
                       "0", "LTYPE", "2", "CONTINUOUS", "70", "0", "3", "Solid", "72", "65", "73", "0", "40", "0.0",
                       "0", "ENDTAB", "0", "TABLE", "2", "LAYER",
                       "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "CONTINUOUS",
                       "0", "LAYER", "2", "Dims", "70", "0", "62", "5", "6", "CONTINUOUS", "0", "ENDTAB"});
    if (!styles.empty()) {
        g.insert(g.end(), {"0", "TABLE", "2", "DIMSTYLE"});
        g.insert(g.end(), styles.begin(), styles.end());
        g.insert(g.end(), {"0", "ENDTAB"});
    }
    g.insert(g.end(), {"0", "ENDSEC"});
    if (!blocks.empty()) {
        g.insert(g.end(), {"0", "SECTION", "2", "BLOCKS"});
        g.insert(g.end(), blocks.begin(), blocks.end());
        g.insert(g.end(), {"0", "ENDSEC"});
    }
    g.insert(g.end(), {"0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "8", "Dims", "62", "3", "3", "STANDARD"});
    g.insert(g.end(), dimension.begin(), dimension.end());
    g.insert(g.end(), {"0", "ENDSEC", "0", "EOF"});
    return dxftest::dxfText(g);
}

}  // namespace

// A dimension of each kind, of a style without sizes or arrow names, with
// named arrows (built-in ones and a block of the drawing's own), a
// tolerance and a stacked text, ones drawn from their own blocks and ones
// of a drawing without a DIMSTYLE table or whose style has no name, saved
// and loaded again: the saved sheet draws what the original does, its
// lines, arcs and filled shapes within 0.5 units, its texts within half a
// height at the same turn, and holds no DIMENSION. ezdxf's recovering load
// reads the saved entities as ours does.
TEST(DxfWriter, SavedDimensionsDrawWhatTheDrawingDraws) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const Groups style = {"0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "5", "140", "2.5", "147", "0.625",
                          "42", "0.625", "44", "1.25", "77", "1", "271", "2"};
    auto styleWith = [&](const Groups& more) {
        Groups all = style;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Groups metric = {"9", "$MEASUREMENT", "70", "1"};
    const Groups rotated = {"70", "0", "13", "0", "23", "0", "14", "40", "24", "0", "10", "20", "20", "15"};
    // MyArrow: a closed triangle and a circle at its tip.
    const Groups myArrow = {"0", "BLOCK", "8", "0", "2", "MyArrow", "70", "0", "10", "0", "20", "0",
                            "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "-1", "21", "0.3",
                            "0", "LINE", "8", "0", "10", "-1", "20", "0.3", "11", "-1", "21", "-0.3",
                            "0", "LINE", "8", "0", "10", "-1", "20", "-0.3", "11", "0", "21", "0",
                            "0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.2", "0", "ENDBLK"};
    // *D7, the dimension's own block: its line by block on layer 0, the
    // extension lines, arrow INSERTs of _CLOSED (not defined) and of an
    // empty _OPEN, a stacked text and a definition point.
    const Groups ownBlock = {
        "0", "BLOCK", "8", "0", "2", "_OPEN", "70", "0", "10", "0", "20", "0", "0", "ENDBLK",
        "0", "BLOCK", "8", "0", "2", "*D7", "70", "1", "10", "0", "20", "0",
        "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "15", "11", "40", "21", "15",
        "0", "LINE", "8", "Dims", "62", "1", "10", "0", "20", "0.625", "11", "0", "21", "16.25",
        "0", "LINE", "8", "Dims", "62", "1", "10", "40", "20", "0.625", "11", "40", "21", "16.25",
        "0", "INSERT", "8", "0", "2", "_CLOSED", "10", "0", "20", "15", "41", "5", "42", "5", "50", "180",
        "0", "INSERT", "8", "0", "2", "_OPEN", "10", "40", "20", "15", "41", "5", "42", "5",
        "0", "MTEXT", "8", "0", "10", "20", "20", "16", "40", "2.5", "71", "8", "1", "40{\\S1/2;}",
        "0", "POINT", "8", "DEFPOINTS", "10", "0", "20", "0",
        "0", "ENDBLK"};
    // *D8, the own block of a radius dimension: a line and arrow INSERTs
    // of blocks the file lacks, each drawn by the painter where it lies,
    // of every kind of piece its shapes draw (arcs, a filled dot, a filled
    // box, filled arrows).
    const Groups ownArrows = {
        "0", "BLOCK", "8", "0", "2", "*D8", "70", "1", "10", "0", "20", "0",
        "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "30", "21", "0",
        "0", "INSERT", "8", "0", "2", "_INTEGRAL", "10", "0", "20", "0", "41", "5", "42", "5", "50", "30",
        "0", "INSERT", "8", "0", "2", "_DOT", "10", "10", "20", "0", "41", "5", "42", "5",
        "0", "INSERT", "8", "0", "2", "_BOXFILLED", "10", "20", "20", "0", "41", "5", "42", "5", "50", "45",
        "0", "INSERT", "8", "0", "2", "_DOUBLE_FILLED", "10", "30", "20", "0", "41", "5", "42", "5", "50", "90",
        "0", "MTEXT", "8", "0", "10", "15", "20", "2", "40", "2.5", "71", "8", "1", "R30",
        "0", "ENDBLK"};
    struct Case {
        const char* name;
        Groups header, styles, blocks, dimension;
    };
    std::vector<std::string> names;  // of the cases made below the table
    const Case cases[] = {
        {"horizontal", {}, style, {}, rotated},
        {"vertical", {}, style, {}, {"70", "0", "13", "0", "23", "0", "14", "0", "24", "30", "10", "-15", "20", "15",
                                     "50", "90"}},
        {"rotated", {}, style, {}, {"70", "0", "13", "0", "23", "0", "14", "40", "24", "10", "10", "0", "20", "20",
                                    "50", "30"}},
        {"aligned", {}, style, {}, {"70", "1", "13", "0", "23", "0", "14", "30", "24", "40", "10", "-16", "20", "12"}},
        {"aligned, text placed", {}, style, {},
         {"70", "1", "13", "0", "23", "0", "14", "30", "24", "40", "10", "-16", "20", "12", "11", "-2", "21", "30"}},
        {"angular", {}, style, {}, {"70", "2", "13", "0", "23", "0", "14", "40", "24", "0", "10", "0", "20", "0",
                                    "15", "30", "25", "30", "16", "25", "26", "10"}},
        {"three-point angular", {}, style, {}, {"70", "5", "15", "0", "25", "0", "13", "40", "23", "0", "14", "0",
                                                "24", "40", "10", "20", "20", "20"}},
        {"diameter", {}, style, {}, {"70", "3", "10", "-20", "20", "0", "15", "20", "25", "0"}},
        {"radius", {}, style, {}, {"70", "4", "10", "0", "20", "0", "15", "14.14", "25", "14.14"}},
        {"ordinate x", {}, style, {}, {"70", "70", "10", "0", "20", "0", "13", "20", "23", "10", "14", "20", "24",
                                       "30"}},
        {"ordinate y", {}, style, {}, {"70", "6", "10", "0", "20", "0", "13", "20", "23", "10", "14", "40", "24",
                                       "10"}},
        {"a kind of no name", {}, style, {}, {"70", "7", "13", "0", "23", "0", "14", "40", "24", "0", "10", "20",
                                              "20", "15"}},
        {"text in the line", {}, style, {},
         {"70", "0", "13", "0", "23", "0", "14", "40", "24", "0", "10", "20", "20", "15", "1001", "ACAD", "1000",
          "DSTYLE", "1002", "{", "1070", "77", "1070", "0", "1002", "}"}},
        {"no sizes or arrow names", metric, {"0", "DIMSTYLE", "2", "STANDARD", "70", "0"}, {}, rotated},
        {"_DOT", {}, styleWith({"5", "_DOT"}), {}, rotated},
        {"_ARCHTICK", {}, styleWith({"5", "_ARCHTICK"}), {}, rotated},
        {"the drawing's own arrow", {}, styleWith({"5", "MyArrow"}), myArrow, rotated},
        {"a tolerance", {}, style, {}, [&] {
             Groups g = rotated;
             g.insert(g.end(), {"1", "<>\\S+0.1^-0.2;"});
             return g;
         }()},
        {"a stacked text", {}, style, {}, [&] {
             Groups g = rotated;
             g.insert(g.end(), {"1", "12 \\S1/2; in"});
             return g;
         }()},
        {"its own block", {}, style, ownBlock,
         {"2", "*D7", "70", "32", "13", "0", "23", "0", "14", "40", "24", "0", "10", "40", "20", "15", "50", "0",
          "100", "AcDbDimension", "100", "AcDbAlignedDimension"}},
        {"its own block, the painter's shapes", {}, style, ownArrows,
         {"2", "*D8", "70", "36", "10", "0", "20", "0", "15", "30", "25", "0", "100", "AcDbDimension", "100",
          "AcDbRadialDimension"}},
        {"no DIMSTYLE table", metric, {}, {}, rotated},
        {"a style of no name", metric, {"0", "DIMSTYLE", "2", "", "70", "0", "41", "1"}, {}, rotated},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Each kind once more from a block of its own whose MTEXT is turned by
    // its direction (11), by its embedded object's, or by 11 against a
    // rotation (50) that disagrees; level, in a tilted plane or in one seen
    // from below, at a height of its own; of one line, several lines or a
    // stack: every one of these ways at least once.
    const struct Kind {
        const char* name;
        Groups groups;  // its flag (70) first
    } kinds[] = {
        {"horizontal", rotated},
        {"vertical", {"70", "0", "13", "0", "23", "0", "14", "0", "24", "30", "10", "-15", "20", "15", "50", "90"}},
        {"rotated", {"70", "0", "13", "0", "23", "0", "14", "40", "24", "10", "10", "0", "20", "20", "50", "30"}},
        {"aligned", {"70", "1", "13", "0", "23", "0", "14", "30", "24", "40", "10", "-16", "20", "12"}},
        {"angular", {"70", "2", "13", "0", "23", "0", "14", "40", "24", "0", "10", "0", "20", "0", "15", "30", "25",
                     "30", "16", "25", "26", "10"}},
        {"three-point angular",
         {"70", "5", "15", "0", "25", "0", "13", "40", "23", "0", "14", "0", "24", "40", "10", "20", "20", "20"}},
        {"diameter", {"70", "3", "10", "-20", "20", "0", "15", "20", "25", "0"}},
        {"radius", {"70", "4", "10", "0", "20", "0", "15", "14.14", "25", "14.14"}},
        {"ordinate x", {"70", "70", "10", "0", "20", "0", "13", "20", "23", "10", "14", "20", "24", "30"}},
        {"ordinate y", {"70", "6", "10", "0", "20", "0", "13", "20", "23", "10", "14", "40", "24", "10"}},
    };
    const struct Turn {
        const char* name;
        Groups groups;
    } turns[] = {
        {"by 11", {"11", "0.2756", "21", "0.9613", "31", "0"}},
        {"by its embedded object", {"101", "Embedded Object", "70", "1", "10", "-0.5", "20", "0.866", "30", "0"}},
        {"by 11 against 50", {"11", "0.9", "21", "-0.3", "31", "0.2", "50", "40"}},
    };
    const struct Plane {
        const char* name;
        Groups groups;
    } planes[] = {
        {"level", {}},
        {"tilted", {"30", "4", "210", "0.3", "220", "-0.45", "230", "0.84"}},
        {"seen from below", {"30", "-2", "210", "0", "220", "0", "230", "-1"}},
    };
    const struct Text {
        const char* name;
        Groups groups;
    } texts[] = {
        {"one line", {"71", "5", "1", "47.5"}},
        {"several lines", {"71", "7", "1", "first\\Psecond line\\Pthird"}},
        {"stacked", {"71", "1", "1", "12 \\S1/2; in"}},
    };
    int made = 0;
    for (const Turn& turn : turns) {
        for (const Plane& plane : planes) {
            for (const Text& text : texts) {
                const Kind& kind = kinds[made % std::size(kinds)];
                const std::string block = "*D" + std::to_string(40 + made++);
                Groups blocks = {"0", "BLOCK", "8", "0", "2", block, "70", "1", "10", "0", "20", "0",
                                 "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "30", "21", "10",
                                 "0", "MTEXT", "8", "0", "10", "12", "20", "6", "40", "2.5"};
                for (const Groups* g : {&plane.groups, &text.groups, &turn.groups}) {
                    blocks.insert(blocks.end(), g->begin(), g->end());
                }
                blocks.insert(blocks.end(), {"0", "ENDBLK"});
                Groups dimension = {"2", block};
                dimension.insert(dimension.end(), kind.groups.begin(), kind.groups.end());
                dimension[3] = std::to_string(std::stoi(dimension[3]) | 32);
                all.push_back({nullptr, {}, style, blocks, dimension});
                names.push_back(std::string(kind.name) + ", its text turned " + turn.name + ", " + plane.name +
                                ", " + text.name);
            }
        }
    }
    vextest::ScratchDir dir;
    std::vector<std::string> judged = {"-c", kSavedEntities};
    std::string ours;
    for (const Case& c : all) {
        const size_t index = static_cast<size_t>(&c - all.data());
        SCOPED_TRACE(c.name ? c.name : names[index - std::size(cases)]);
        Drawing original;
        ASSERT_EQ(dxftest::loadText(original, dimensionSheet(c.header, c.styles, c.blocks, c.dimension)), 1);
        const std::string path = dir.file(std::to_string(index) + ".dxf");
        ASSERT_EQ(dxf_drawing_save(original.get(), path.c_str()), 1);
        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
        EXPECT_EQ(dxftest::kindCounts(again).count("DIMENSION"), 0u);
        const DrawnSheet before = drawnSheet(original), after = drawnSheet(again);
        ASSERT_FALSE(before.strokes.empty());
        ASSERT_FALSE(before.texts.empty());
        expectDrawnAlike(before, after);
        judged.push_back(path);
        ours += savedEntities(path);
    }
    const vextest::CommandResult read = vextest::runEzdxf(judged);
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, ours);
}

namespace {

// The groups of a solid HATCH of the closed polyline loops LOOPS, by block.
Groups solidHatch(const std::vector<std::vector<At>>& loops) {
    Groups g = {"0", "HATCH", "8", "0", "62", "0", "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1",
                "71", "0", "91", std::to_string(loops.size())};
    for (const std::vector<At>& loop : loops) {
        g.insert(g.end(), {"92", &loop == &loops.front() ? "3" : "2", "72", "0", "73", "1", "93",
                           std::to_string(loop.size())});
        for (const At p : loop) g.insert(g.end(), {"10", std::to_string(p.x), "20", std::to_string(p.y)});
        g.insert(g.end(), {"97", "0"});
    }
    g.insert(g.end(), {"75", "0", "76", "1", "98", "0"});
    return g;
}

// An LWPOLYLINE by block through POINTS, of constant width WIDTH (none: 0).
Groups lwpolyline(const std::vector<At>& points, const char* width = nullptr) {
    Groups g = {"0", "LWPOLYLINE", "8", "0", "62", "0", "90", std::to_string(points.size()), "70", "0"};
    if (width) g.insert(g.end(), {"43", width});
    for (const At p : points) g.insert(g.end(), {"10", std::to_string(p.x), "20", std::to_string(p.y)});
    return g;
}

}  // namespace

// An arrow INSERT of a dimension's block whose block holds a piece of a kind
// the save does not write (an LWPOLYLINE with a width or without, a solid
// HATCH, an MTEXT), itself or in a block it inserts, is saved as the painter
// draws it, each stroke a LINE, each fill SOLIDs and each text a TEXT, for
// the standard arrow names and the drawing's own alike: fills with a hole,
// of outlines that cross themselves (an hourglass, a star drawn in one
// stroke, its middle wound twice) and of a concave outline of many corners
// fill what the original fills, and a LINE beside an LWPOLYLINE, ticks in a
// block of their own and texts beside a tick are all kept. The saved sheet
// draws at each arrow what the original draws there (its filled area within
// 5%, its strokes and fills within 0.5 units both ways, its texts within half
// a height), holds no INSERT where the block was drawn out and the INSERT
// where the block holds only written pieces, and saves again alike. A block
// of an invisible piece or of an INSERT of a block the drawing lacks draws
// nothing, nor does its saved sheet. ezdxf's
// recovering load reads the saved entities as ours does.
TEST(DxfWriter, ArrowBlocksOfPiecesTheSaveDoesNotWriteAreDrawnOut) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const Groups style = {"0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "2.5", "140", "2.5"};
    const std::vector<At> tickPoints = {{-0.5, -0.5}, {0.5, 0.5}};
    const Groups wideTick = lwpolyline(tickPoints, "0.15");
    const Groups tick = lwpolyline(tickPoints);
    const Groups filled = solidHatch({{{0, 0}, {-1, 0.3}, {-0.6, 0}, {-1, -0.3}}});
    const Groups holed = solidHatch({{{0, 0}, {-1.2, 0.5}, {-1.2, -0.5}}, {{-0.4, 0}, {-1, 0.3}, {-1, -0.3}}});
    const Groups hourglass = solidHatch({{{0, 0.4}, {-1, -0.4}, {-1, 0.4}, {0, -0.4}}});
    // A star of 40 spikes, 80 corners, about (-0.5, 0).
    std::vector<At> star;
    for (int i = 0; i < 80; ++i) {
        const double a = M_PI * i / 40, r = i % 2 == 0 ? 0.5 : 0.2;
        star.push_back({-0.5 + r * std::cos(a), r * std::sin(a)});
    }
    // A five-pointed star drawn in one stroke, its middle wound twice.
    std::vector<At> pentagram;
    for (int i = 0; i < 5; ++i) {
        const double a = 4 * M_PI * i / 5;
        pentagram.push_back({-0.6 + 0.5 * std::cos(a), 0.5 * std::sin(a)});
    }
    const Groups line = {"0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "11", "-1", "21", "0.3"};
    Groups mixed = line;
    const Groups otherHalf = lwpolyline({{0, 0}, {-1, -0.3}});
    mixed.insert(mixed.end(), otherHalf.begin(), otherHalf.end());
    Groups labelled = tick;
    labelled.insert(labelled.end(), {"0", "TEXT", "8", "0", "62", "0", "10", "-1", "20", "0.5", "40", "0.5",
                                     "1", "A", "0", "MTEXT", "8", "0", "62", "0", "10", "-1", "20", "-0.5",
                                     "40", "0.4", "71", "7", "1", "B"});
    // Blocks the arrow blocks insert: two ticks, and a line.
    Groups inserted = {"0", "BLOCK", "8", "0", "2", "Ticks", "70", "0", "10", "0", "20", "0"};
    for (const Groups& g : {tick, lwpolyline({{-0.5, 0.5}, {0.5, -0.5}})}) {
        inserted.insert(inserted.end(), g.begin(), g.end());
    }
    inserted.insert(inserted.end(), {"0", "ENDBLK", "0", "BLOCK", "8", "0", "2", "Line", "70", "0", "10", "0",
                                     "20", "0"});
    inserted.insert(inserted.end(), line.begin(), line.end());
    inserted.insert(inserted.end(), {"0", "ENDBLK"});
    auto insertOf = [](const char* block) {
        return Groups{"0", "INSERT", "8", "0", "62", "0", "2", block, "10", "0", "20", "0"};
    };
    Groups written = insertOf("Line");
    written.insert(written.end(), {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.2"});
    Groups hiddenTick = tick;
    hiddenTick.insert(hiddenTick.begin() + 6, {"60", "1"});
    const struct Case {
        const char* arrow;
        Groups pieces;
        bool drawnOut;
        bool draws;  // anything at the arrows
    } cases[] = {
        {"_ArchTick", wideTick, true, true},
        {"_Oblique", tick, true, true},
        {"MyTick", tick, true, true},
        {"MyFill", filled, true, true},
        {"MyHoled", holed, true, true},
        {"MyHourglass", hourglass, true, true},
        {"MyStar", solidHatch({star}), true, true},
        {"MyPentagram", solidHatch({pentagram}), true, true},
        {"MyNested", insertOf("Ticks"), true, true},
        {"MyMixed", mixed, true, true},
        {"MyLabelled", labelled, true, true},
        {"MyWritten", written, false, true},
        // Blocks of pieces a save does not write that draw nothing.
        {"MyInvisible", hiddenTick, true, false},
        {"MyMissing", insertOf("Nowhere"), true, false},
    };
    vextest::ScratchDir dir;
    std::vector<std::string> judged = {"-c", kSavedEntities};
    std::string ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        Groups blocks = inserted;
        blocks.insert(blocks.end(), {"0", "BLOCK", "8", "0", "2", c.arrow, "70", "0", "10", "0", "20", "0"});
        blocks.insert(blocks.end(), c.pieces.begin(), c.pieces.end());
        blocks.insert(blocks.end(), {"0", "ENDBLK",
                                     "0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                                     "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "15", "11", "40", "21", "15",
                                     "0", "INSERT", "8", "0", "62", "0", "2", c.arrow, "10", "0", "20", "15",
                                     "41", "2.5", "42", "2.5", "50", "180",
                                     "0", "INSERT", "8", "0", "62", "0", "2", c.arrow, "10", "40", "20", "15",
                                     "41", "2.5", "42", "2.5",
                                     "0", "MTEXT", "8", "0", "10", "20", "20", "16", "40", "2.5", "71", "8", "1", "40",
                                     "0", "ENDBLK"});
        Drawing original;
        ASSERT_EQ(dxftest::loadText(original,
                                    dimensionSheet({}, style, blocks,
                                                   {"2", "*D1", "70", "32", "13", "0", "23", "0", "14", "40", "24",
                                                    "0", "10", "40", "20", "15", "50", "0", "100", "AcDbDimension",
                                                    "100", "AcDbAlignedDimension"})),
                  1);
        const std::string path = dir.file(std::to_string(&c - cases) + ".dxf");
        ASSERT_EQ(dxf_drawing_save(original.get(), path.c_str()), 1);
        Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
        EXPECT_EQ(dxftest::kindCounts(again)["INSERT"], c.drawnOut ? 0 : 2);
        const DrawnSheet before = drawnSheet(original), after = drawnSheet(again);
        for (const At tip : {At{0, 15}, At{40, 15}}) {
            SCOPED_TRACE(tip.x);
            // Each arrow draws about its tip.
            const bool drawn = std::any_of(before.strokes.begin(), before.strokes.end(), [&](const auto& s) {
                return std::any_of(s.begin(), s.end(), [&](At p) { return std::hypot(p.x - tip.x, p.y - tip.y) > 0.5 &&
                                                                            std::hypot(p.x - tip.x, p.y - tip.y) < 3 &&
                                                                            std::fabs(p.y - tip.y) > 0.5; });
            }) || std::any_of(before.fills.begin(), before.fills.end(), [&](const auto& f) {
                return !f.empty() && std::hypot(f[0].x - tip.x, f[0].y - tip.y) < 3;
            });
            EXPECT_EQ(drawn, c.draws);
            const double area = filledArea(before, tip, 3);
            EXPECT_NEAR(filledArea(after, tip, 3), area, std::max(0.05 * area, 1e-3));
        }
        expectDrawnAlike(before, after);
        const std::string twice = dir.file(std::to_string(&c - cases) + "-again.dxf");
        ASSERT_EQ(dxf_drawing_save(again.get(), twice.c_str()), 1);
        EXPECT_EQ(vextest::readText(twice), vextest::readText(path));
        judged.push_back(path);
        ours += savedEntities(path);
    }
    const vextest::CommandResult read = vextest::runEzdxf(judged);
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, ours);
}

namespace {

// The drawing of one dimension whose block holds only an INSERT at the
// origin, of scale SCALE, of the arrow block "MyFill" holding a solid HATCH
// of LOOPS.
std::string arrowFillSheet(const std::vector<std::vector<At>>& loops, double scale) {
    const std::string s = std::to_string(scale);
    Groups blocks = {"0", "BLOCK", "8", "0", "2", "MyFill", "70", "0", "10", "0", "20", "0"};
    const Groups hatch = solidHatch(loops);
    blocks.insert(blocks.end(), hatch.begin(), hatch.end());
    blocks.insert(blocks.end(), {"0", "ENDBLK", "0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                                 "0", "INSERT", "8", "0", "62", "0", "2", "MyFill", "10", "0", "20", "0",
                                 "41", s, "42", s, "0", "ENDBLK"});
    return dimensionSheet({}, {"0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "2.5", "140", "2.5"}, blocks,
                          {"2", "*D1", "70", "32", "13", "0", "23", "0", "14", "40", "24", "0", "10", "40", "20",
                           "15", "50", "0", "100", "AcDbDimension", "100", "AcDbAlignedDimension"});
}

bool within(const std::vector<std::pair<double, double>>& spans, double x) {
    const auto after = std::upper_bound(spans.begin(), spans.end(), std::pair<double, double>{x, INFINITY});
    return after != spans.begin() && std::prev(after)->second > x;
}

}  // namespace

// A drawn-out arrow whose fill crosses itself more often than the larger
// of a few thousand and its corners, a star of 801 corners each 400 on from
// the last, is saved as the LINEs of its outline, one a side, in a file of
// a few hundred kilobytes (its trapezoids would take some 150 MB); a comb
// of 20,000 corners whose closing side runs across half its 5,000 teeth
// stays filled, and its saved SOLIDs fill what the original fills at the
// middle of every tenth tooth and gap, at four heights, but for those next
// to the closing side.
TEST(DxfWriter, ArrowFillsCrossingTooOftenAreStrokedAndCombsStayFilled) {
    vextest::ScratchDir dir;
    std::vector<At> star;
    for (int i = 0; i < 801; ++i) {
        const double a = 2 * M_PI * (400.0 * i / 801);
        star.push_back({-0.5 + 0.5 * std::cos(a), 0.5 * std::sin(a)});
    }
    {
        SCOPED_TRACE("star");
        Drawing original, again;
        ASSERT_EQ(dxftest::loadText(original, arrowFillSheet({star}, 2.5)), 1);
        const std::string path = dir.file("star.dxf");
        ASSERT_EQ(dxf_drawing_save(original.get(), path.c_str()), 1);
        EXPECT_LT(vextest::readText(path).size(), 1000000u);
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
        auto counts = dxftest::kindCounts(again);
        EXPECT_EQ(counts["SOLID"], 0);
        EXPECT_EQ(counts["INSERT"], 0);
        EXPECT_EQ(counts["LINE"], 801);
        // Each LINE a side of the star: from a corner to the next.
        auto corner = [&](double x, double y) {
            for (size_t i = 0; i < star.size(); ++i) {
                if (std::hypot(x - 2.5 * star[i].x, y - 2.5 * star[i].y) < 1e-4) return static_cast<long>(i);
            }
            return -1L;
        };
        for (const dxftest::Entity& e : dxftest::entities(again)) {
            if (e.header.kind != DXF_ENTITY_LINE) continue;
            const dxf_line& l = e.record.line;
            const long from = corner(l.x1, l.y1), to = corner(l.x2, l.y2);
            ASSERT_GE(from, 0);
            ASSERT_GE(to, 0);
            EXPECT_TRUE((to - from + 801) % 801 == 1 || (from - to + 801) % 801 == 1) << from << " " << to;
        }
    }
    {
        SCOPED_TRACE("comb");
        // Teeth 0.1 wide and 1 tall, 0.1 apart, on a base 1 tall, leftwards
        // from the origin; the closing side runs from the top of the last
        // tooth, (-999.9, 2), to the origin.
        std::vector<At> comb = {{0, 0}};
        for (int i = 0; i < 5000; ++i) {
            const double x0 = -0.2 * i, x1 = x0 - 0.1;
            comb.insert(comb.end(), {{x0, 1}, {x0, 2}, {x1, 2}});
            if (i < 4999) comb.push_back({x1, 1});
        }
        ASSERT_EQ(comb.size(), 20000u);
        Drawing original, again;
        ASSERT_EQ(dxftest::loadText(original, arrowFillSheet({comb}, 1)), 1);
        const std::string path = dir.file("comb.dxf");
        ASSERT_EQ(dxf_drawing_save(original.get(), path.c_str()), 1);
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
        auto counts = dxftest::kindCounts(again);
        EXPECT_GT(counts["SOLID"], 5000);
        EXPECT_EQ(counts["INSERT"], 0);
        const DrawnSheet before = drawnSheet(original), after = drawnSheet(again);
        int filled = 0, open = 0;
        for (const double y : {0.5, 1.25, 1.5, 1.75}) {
            SCOPED_TRACE(y);
            const auto was = filledSpans(before, y), is = filledSpans(after, y);
            for (int i = 0; i < 10000; i += 10) {
                const double x = -0.1 * i - 0.05;
                // Points within a fiftieth of the closing side, which the
                // sheet draws to a hundredth, are left out.
                if (std::fabs(y + 2 * x / 999.9) < 0.02) continue;
                const bool inside = within(was, x);
                EXPECT_EQ(within(is, x), inside) << x;
                (inside ? filled : open) += 1;
            }
        }
        // Both what the comb fills and what it leaves open were looked at.
        EXPECT_GT(filled, 1000);
        EXPECT_GT(open, 1000);
    }
}

// What a drawn-out arrow writes of its fills: SOLIDs where they cross
// themselves no more often than the bound allows (a star of 127 corners,
// each 32 on, crosses itself 3,937 times), the LINEs of their outlines
// where they cross more often (one of 129 corners, each 64 on: 8,127) or
// where a corner is not a number, then without the sides that end at it.
TEST(DxfWriter, ArrowFillsOfTanglesAndOfCornersThatAreNoNumbersAreStroked) {
    using Region = std::vector<dxf_detail::ArrowOutline>;
    auto starOf = [](int corners, int step) {
        dxf_detail::ArrowOutline loop;
        for (int i = 0; i < corners; ++i) {
            const double a = 2 * M_PI * (static_cast<double>(step) * i / corners);
            loop.push_back({std::cos(a), std::sin(a)});
        }
        return loop;
    };
    const dxf_detail::ArrowOutline square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const double nan = std::nan(""), inf = INFINITY;
    const struct Case {
        const char* name;
        std::vector<Region> fills;
        bool filled;
        size_t lines;  // where not filled
    } cases[] = {
        {"a square and a star within the bound", {{square}, {starOf(127, 32)}}, true, 0},
        {"a star past the bound", {{square}, {starOf(129, 64)}}, false, 4 + 129},
        {"a corner not a number", {{{{0, 0}, {1, 0}, {nan, 1}, {0, 1}}}}, false, 2},
        {"an infinite corner in a fill with a hole",
         {{{{0, 0}, {4, 0}, {inf, 4}}, square}},
         false,
         1 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dxf_detail::ArrowFills written = dxf_detail::arrowFills(c.fills);
        EXPECT_EQ(!written.solids.empty(), c.filled);
        EXPECT_EQ(written.lines.size(), c.filled ? 0 : c.lines);
        for (const auto& l : written.lines) {
            EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](double v) { return std::isfinite(v); }));
        }
    }
}
