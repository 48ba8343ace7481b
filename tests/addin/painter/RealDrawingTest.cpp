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

// A value of every code page the loader knows, drawn whole as a TEXT, an
// MTEXT and a dimension's text: its last character, where a converter holds
// one back for a combining mark that may follow, is drawn too, and a byte
// that is no text of the page (one it lacks, a lead byte without its trail
// byte) is drawn U+FFFD while the characters around it stay. Texts are
// compared in canonical form (NFC): the C library may join a letter and its
// combining mark, or give a presentation form of them.
TEST(RealDrawings, CodePageValuesDrawnWhole) {
    if (!vextest::requireTool(vextest::kPython)) return;
    const struct {
        const char* codePage;
        std::string bytes;
        std::string drawn;  // UTF-8, the page's characters as its bytes give them
    } rows[] = {
        {"ANSI_874", "\xCA\xC7\xD1\xCA\xB4\xD5", "สวัสดี"},
        {"ANSI_874", "\xCA\xDB\xD5", "ส\uFFFDี"},
        {"ANSI_932", "\x82\xA0\x82\xA2", "あい"},
        {"ANSI_932", "\x82\xA0\x82\xA2\x82", "あい\uFFFD"},  // a lead byte last
        {"ANSI_932", "\x82\xA0\xFD\x82\xA2", "あ\uFFFDい"},
        {"ANSI_932", "\x82 x", "\uFFFD x"},  // a lead byte before a byte that trails none
        {"ANSI_936", "\xD6\xD0\xCE\xC4", "中文"},
        {"ANSI_936", "\xD6\xD0\xFF\xCE\xC4", "中\uFFFD文"},
        {"ANSI_949", "\xC7\xD1\xB1\xB9", "한국"},
        {"ANSI_949", "\xC7\xD1\xFF\xB1\xB9", "한\uFFFD국"},
        {"ANSI_950", "\xA4\xA4\xA4\xE5", "中文"},
        {"ANSI_950", "\xA4\xA4\xFF\xA4\xE5", "中\uFFFD文"},
        {"ANSI_1250", "\xA3\xF3" "d\x9F", "Łódź"},
        {"ANSI_1250", "\xA3\x81\x9F", "Ł\uFFFDź"},
        {"ANSI_1251", "\xCB\xE8\xF1\xF2", "Лист"},
        {"ANSI_1251", "\xCB\x98\xF2", "Л\uFFFDт"},
        {"ANSI_1252", "caf\xE9", "café"},
        {"ANSI_1253", "\xE1\xE2\xE3", "αβγ"},
        {"ANSI_1253", "\xE1\xAA\xE3", "α\uFFFDγ"},
        {"ANSI_1254", "Da\xF0", "Dağ"},
        {"ANSI_1254", "D\x81\xF0", "D\uFFFDğ"},
        {"ANSI_1255", "\xF9\xEC\xE5\xED", "שלום"},
        {"ANSI_1255", "\xF9\xD1", "ש\u05C1"},  // a letter and its point last
        {"ANSI_1255", "\xF9\xEC\xE5\xED\xFF", "שלום\uFFFD"},
        {"ANSI_1255", "\xF9\xFF\xEC", "ש\uFFFDל"},
        {"ANSI_1256", "\xD3\xE1\xC7\xE3", "سلام"},
        {"ANSI_1257", "\xC0\xFE", "Ąž"},
        {"ANSI_1257", "\xC0\xA1\xFE", "Ą\uFFFDž"},
        {"ANSI_1258", "AB\xE9", "ABé"},
        {"ANSI_1258", "\xF0" "a", "đa"},
        {"ANSI_1258", "\xF0", "đ"},
        {"ANSI_1258", "e\xEC", "e\u0301"},  // a letter and its combining mark last
        {"ANSI_1258", "\xE9\x81\xF0", "é\uFFFDđ"},
    };
    // Each row's expected text, then its texts drawn, a line each; Python
    // gives each line back in canonical form.
    std::string lines;
    std::vector<size_t> drawnCounts;
    for (const auto& row : rows) {
        const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE",
                               "3", row.codePage, "0", "ENDSEC"};
        const Published p = publish(concat(
            {header, painttest::tables(),
             entities({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", row.bytes,
                       "0", "MTEXT", "8", "0", "10", "0", "20", "10", "40", "1", "1", row.bytes,
                       "0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "0", "20", "25", "13", "0", "23", "20",
                       "14", "10", "24", "20", "70", "0", "1", row.bytes})}));
        EXPECT_EQ(p.loaded, 1) << row.codePage;
        lines += row.drawn + "\n";
        for (const std::string& text : p.texts) lines += text.substr(1, text.size() - 2) + "\n";
        drawnCounts.push_back(p.texts.size());
    }
    const vextest::CommandResult nfc =
        vextest::run({vextest::kPython, "-c",
                      "import sys, unicodedata\n"
                      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
                      "    print(ascii(unicodedata.normalize('NFC', line)))\n"},
                     lines);
    ASSERT_EQ(nfc.exitCode, 0) << nfc.errors;
    std::vector<std::string> canonical;
    for (size_t at = 0, end; (end = nfc.output.find('\n', at)) != std::string::npos; at = end + 1)
        canonical.push_back(nfc.output.substr(at, end - at));
    size_t line = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string(rows[i].codePage) + " " + rows[i].drawn);
        EXPECT_EQ(drawnCounts[i], 3u);  // the TEXT, the MTEXT and the dimension's text
        ASSERT_LT(line + drawnCounts[i], canonical.size());
        const std::string expected = canonical[line++];
        for (size_t k = 0; k < drawnCounts[i]; ++k) EXPECT_EQ(canonical[line++], expected);
    }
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
