// MTEXT's inline codes that change how its runs are drawn: heights ("\H"),
// colours ("\C", "\c"), width factors ("\W"), oblique angles ("\Q"), bold
// and italic ("\f"), underline, overline and strike-through ("\L", "\O",
// "\K"), kept and brought back by braces; and where the painter draws the
// runs they make. Also an entity's own true colour (group 420).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::Groups;
using Calls = std::vector<std::string>;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The look of RUN: its height, then what differs from the plain look.
std::string look(const dxf_mtext_run& run) {
    std::string out = "{h" + number(run.height);
    if (run.colour >= 0) out += " c" + std::to_string(run.colour);
    if (run.true_colour >= 0) {
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, " #%06x", static_cast<unsigned>(run.true_colour));
        out += rgb;
    }
    if (run.width != 1) out += " w" + number(run.width);
    if (run.oblique != 0) out += " q" + number(run.oblique);
    if (run.bold) out += " b";
    if (run.italic) out += " i";
    if (run.underline) out += " L";
    if (run.overline) out += " O";
    if (run.strike) out += " K";
    return out + "}";
}

// The runs of LINES, each its text (a stack in brackets) and its look;
// lines apart by " | ", each after its height in parentheses when HEIGHTS.
std::string describe(const std::vector<dxf_mtext_line>& lines, bool heights = true) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += " | ";
        if (heights) out += "(" + number(lines[i].height) + ")";
        for (const dxf_mtext_run& run : lines[i].runs) {
            if (run.stack == 0) {
                out += "'" + painttest::utf8(run.text) + "'";
            } else {
                out += "[" + painttest::utf8(run.text) + static_cast<char>(run.stack) + painttest::utf8(run.lower) +
                       "]";
            }
            out += look(run);
        }
    }
    return out;
}

struct LookRow {
    const char* value;
    double height;  // group 40
    const char* runs;
    bool ezdxfReadsAlike;  // ezdxf's MTEXT parser gives the same looks
};

const LookRow kLookRows[] = {
    // Heights: absolute, a factor of the height in force, ignored when not
    // above 0; kept inside braces.
    {"A\\H5;B\\H2x;C", 1, "(10)'A'{h1}'B'{h5}'C'{h10}", true},
    {"\\H1.8;Auftraggeber:", 3, "(1.8)'Auftraggeber:'{h1.8}", true},
    {"\\H2;Pregledal", 1, "(2)'Pregledal'{h2}", true},
    {"{\\H0.5x;small}big", 2, "(2)'small'{h1}'big'{h2}", true},
    {"\\H0;A\\H-2;B\\H0x;C", 1, "(1)'ABC'{h1}", false},
    // A stack takes the height in force at "\S".
    {"3{\\H0.75x;\\S1/2;}", 1, "(1)'3'{h1}[1/2]{h0.75}", true},
    // A line's height is its tallest run's; an empty line's the height in
    // force where it ends.
    {"\\H5;A\\P\\H2;B\\P", 1, "(5)'A'{h5} | (2)'B'{h2} | (2)", false},
    {"{\\H3;}x", 1, "(1)'x'{h1}", true},
    // Palette colours; BYBLOCK and BYLAYER stay as they are, for the
    // painter to resolve; true colours are written 0xBBGGRR.
    {"\\C1;red{\\C3;green}back", 1, "(1)'red'{h1 c1}'green'{h1 c3}'back'{h1 c1}", true},
    {"\\C256;L\\C0;B", 1, "(1)'L'{h1 c256}'B'{h1 c0}", false},
    {"\\c255;R\\c16711680;B\\C2;Y", 1, "(1)'R'{h1 #ff0000}'B'{h1 #0000ff}'Y'{h1 c2}", false},
    {"\\C300;x\\c16777216;y\\C;z", 1, "(1)'xyz'{h1}", false},
    // Width factor, oblique angle, bold and italic.
    {"\\W0.8;n\\W2x;w", 1, "(1)'n'{h1 w0.8}'w'{h1 w1.6}", true},
    {"\\Q15;s\\Q-10;t", 1, "(1)'s'{h1 q15}'t'{h1 q-10}", true},
    {"{\\fArial|b1|i1|c0|p34;BI}plain", 1, "(1)'BI'{h1 b i}'plain'{h1}", true},
    {"\\fArial|b1|i0;B\\Ftxt.shx;P", 1, "(1)'B'{h1 b}'P'{h1}", false},
    // Lines over, under and through.
    {"\\Lu\\l\\Oo\\o\\Kk", 1, "(1)'u'{h1 L}'o'{h1 O}'k'{h1 K}", true},
    {"{\\L\\Kboth}none", 1, "(1)'both'{h1 L K}'none'{h1}", true},
    // Tracking, alignment and paragraph codes are read past.
    {"\\T1.2;\\A1;\\pxqc;X", 1, "(1)'X'{h1}", false},
    // Unbalanced braces and codes cut short.
    {"}a{b", 1, "(1)'ab'{h1}", false},
    {"a\\H", 1, "(1)'a'{h1}", false},
    {"a\\H3", 1, "(1)'a'{h1}", false},
    {"a\\C", 1, "(1)'a'{h1}", false},
    // A numeric code that no ';' closes ends with its number (its 'x'
    // included); one without a number is its letter alone, and the text
    // after it is drawn.
    {"{\\C1invidunt ut labore}", 1, "(1)'invidunt ut labore'{h1 c1}", true},
    {"\\H2xab\\H1.5e1c", 1, "(15)'ab'{h2}'c'{h15}", true},
    {"\\W0.5x;a\\Q-12.5b\\C12;c", 1, "(1)'a'{h1 w0.5}'b'{h1 w0.5 q-12.5}'c'{h1 c12 w0.5 q-12.5}", true},
    {"\\c255x\\T2xy\\A1z", 1, "(1)'xyz'{h1 #ff0000}", true},
    {"\\Hx;C\\C;D\\H.5E", 1, "(1)'x;CD'{h1}'E'{h0.5}", false},
    {"\\C1.5;d", 1, "(1)'.5;d'{h1 c1}", true},
};

TEST(MtextCodes, RunsAndTheirLooks) {
    for (const LookRow& row : kLookRows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(describe(dxf_mtext_lines(dxf_text_to_utf16(row.value), 0, row.height)), row.runs);
    }
}

// ezdxf's MTEXT parser gives the agreeing rows the same looks: each word,
// space and stack with its context, neighbours of one look joined.
TEST(MtextCodes, EzdxfReadsTheAgreeingRowsAlike) {
    if (!vextest::requireTool(vextest::kPython)) return;
    std::vector<std::string> argv = {
        "-c",
        "import sys\n"
        "from ezdxf.tools.text import MTextParser, MTextContext, TokenType\n"
        "def g(v):\n"
        "    return '%g' % v\n"
        "def look(c):\n"
        "    out = '{h' + g(c.cap_height)\n"
        "    if c.rgb is not None:\n"
        "        out += ' #%02x%02x%02x' % tuple(c.rgb)\n"
        "    elif c.aci != 7:\n"
        "        out += ' c%d' % c.aci\n"
        "    if c.width_factor != 1: out += ' w' + g(c.width_factor)\n"
        "    if c.oblique != 0: out += ' q' + g(c.oblique)\n"
        "    if c.font_face.weight == 'bold': out += ' b'\n"
        "    if c.font_face.style == 'italic': out += ' i'\n"
        "    if c.underline: out += ' L'\n"
        "    if c.overline: out += ' O'\n"
        "    if c.strike_through: out += ' K'\n"
        "    return out + '}'\n"
        "for value, height in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    ctx = MTextContext()\n"
        "    ctx.cap_height = float(height)\n"
        "    runs = []\n"
        "    for t in MTextParser(value, ctx):\n"
        "        if t.type == TokenType.STACK:\n"
        "            runs.append(['[' + t.data[0] + t.data[2] + t.data[1] + ']', look(t.ctx), True])\n"
        "        elif t.type in (TokenType.WORD, TokenType.SPACE):\n"
        "            text = t.data if t.type == TokenType.WORD else ' '\n"
        "            if runs and not runs[-1][2] and runs[-1][1] == look(t.ctx):\n"
        "                runs[-1][0] += text\n"
        "            else:\n"
        "                runs.append([text, look(t.ctx), False])\n"
        "    print(''.join((r[0] if r[2] else \"'\" + r[0] + \"'\") + r[1] for r in runs))\n"};
    std::string expected;
    for (const LookRow& row : kLookRows) {
        if (!row.ezdxfReadsAlike) continue;
        argv.push_back(row.value);
        argv.push_back(number(row.height));
        expected += describe(dxf_mtext_lines(dxf_text_to_utf16(row.value), 0, row.height), false) + "\n";
    }
    painttest::expectEzdxfPrints(argv, expected);
}

// Texts and lines of an MTEXT of height 1 at (10, 20), attached at its top
// left, painted at drawingScale 100 with a measurer that makes every
// character 1000/1300 of the font height wide (100 units in the font of
// height 1, 130): the foot of a first line of height 1 lies at y 1900.
Calls drawnMtext(const std::string& value, const Groups& extra = {}) {
    Groups mtext = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", "1"};
    mtext.insert(mtext.end(), extra.begin(), extra.end());
    mtext.insert(mtext.end(), {"1", value});
    return painttest::paint({}, mtext, 100).drawables();
}

TEST(MtextCodes, RunsPlacedByTheirHeightsAndWidths) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Row {
        const char* value;
        Groups extra;
        Calls drawn;
    };
    const Row rows[] = {
        // The line hangs from the point by its tallest run; the runs follow
        // each other by their widths (100 for a character of height 1).
        {"A\\H2;B",
         {},
         {"text 1000,1800 h130 r0 s1024 o0 u0 'A'", "text 1100,1800 h260 r0 s1024 o0 u0 'B'"}},
        // "\H2x" is twice the height in force, kept inside the braces.
        {"{\\H0.5;ab}\\H2x;c",
         {},
         {"text 1000,1800 h65 r0 s1024 o0 u0 'ab'", "text 1100,1800 h260 r0 s1024 o0 u0 'c'"}},
        // The second line lies 5/3 of its own height below the first: at
        // least (73 absent or 1) by the tallest run of each line.
        {"\\H2;Big\\P\\H1;small",
         {},
         {"text 1000,1800 h260 r0 s1024 o0 u0 'Big'", "text 1000,1633 h130 r0 s1024 o0 u0 'small'"}},
        {"\\H2;Big\\P\\H1;small",
         {"73", "1"},
         {"text 1000,1800 h260 r0 s1024 o0 u0 'Big'", "text 1000,1633 h130 r0 s1024 o0 u0 'small'"}},
        {"Small\\P\\H3;BIG",
         {},
         {"text 1000,1900 h130 r0 s1024 o0 u0 'Small'", "text 1000,1400 h390 r0 s1024 o0 u0 'BIG'"}},
        // Exactly (73 2): 5/3 of the MTEXT's own height apart, the first
        // line one own height below the point.
        {"\\H2;Big\\P\\H1;small",
         {"73", "2"},
         {"text 1000,1900 h260 r0 s1024 o0 u0 'Big'", "text 1000,1733 h130 r0 s1024 o0 u0 'small'"}},
        // A stack's parts are 0.7 of the height in force at "\S": 0.525 of
        // the MTEXT's here, around the middle of a run 0.75 high.
        {"3{\\H0.75x;\\S1/2;}x",
         {},
         {"text 1000,1900 h130 r0 s1024 o0 u0 '3'", "text 1100,1945 h68 r0 s1024 o0 u0 '1'",
          "text 1100,1877 h68 r0 s1024 o0 u0 '2'", "polyline 1100,1937 1152,1937",
          "text 1152,1900 h130 r0 s1024 o0 u0 'x'"}},
        // The width factor scales the font and the width it takes; the
        // oblique angle is in 1/65536 of a turn; bold and italic are the
        // font's style.
        {"\\W0.5;ab\\Q15;c{\\fArial|b1|i1;d}e",
         {},
         {"text 1000,1900 h130 r0 s1024 o0 u0 w512 'ab'", "text 1100,1900 h130 r0 s1024 o2730 u0 w512 'c'",
          "text 1150,1900 h130 r0 s1024 o2730 u0 w512 b i 'd'", "text 1200,1900 h130 r0 s1024 o2730 u0 w512 'e'"}},
        {"\\Q-15;x", {}, {"text 1000,1900 h130 r0 s1024 o62805 u0 'x'"}},
        // Underlined by the font; overlined at the run's height and struck
        // through at half of it, as wide as the run.
        {"\\Lu\\l\\Oov\\o\\Kk\\k",
         {},
         {"text 1000,1900 h130 r0 s1024 o0 u255 'u'", "text 1100,1900 h130 r0 s1024 o0 u0 'ov'",
          "polyline 1100,2000 1300,2000", "text 1300,1900 h130 r0 s1024 o0 u0 'k'", "polyline 1300,1950 1400,1950"}},
        {"\\H2;\\Kbig",
         {},
         {"text 1000,1800 h260 r0 s1024 o0 u0 'big'", "polyline 1000,1900 1600,1900"}},
        // Centred (attachment 2): the runs' widths, each in its own look,
        // centre the line.
        {"\\W2;ab\\W1;cd",
         {"71", "2"},
         {"text 700,1900 h130 r0 s1024 o0 u0 w2048 'ab'", "text 1100,1900 h130 r0 s1024 o0 u0 'cd'"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(drawnMtext(row.value, row.extra), row.drawn);
    }
}

// Values past what a font record holds are held to it; heights and widths
// whose drawn size the logical range does not hold are ignored, and a deep
// nest of braces and codes cut short draw what they can, without undefined
// arithmetic.
TEST(MtextCodes, ValuesPastTheirRange) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Row {
        std::string value;
        size_t texts;
        std::string first;  // the start of the first text drawn
    };
    const Row rows[] = {
        {"\\H1e300;A\\P\\W1e300;B\\Q1e300;C", 3, "text 1000,1900 h130 r0 s1024 o0 u0 'A'"},
        {"\\H1e200;\\H1e200x;\\H1e200x;A", 1, "text 1000,1900 h130 r0 s1024 o0 u0 'A'"},
        {"\\W1e-9;ab", 1, "text 1000,1900 h130 r0 s1024 o0 u0 w1 'ab'"},
        {"\\W100;a", 1, "text 1000,1900 h130 r0 s1024 o0 u0 w65535 'a'"},
        {"\\Hnan;\\Winf;\\Q-nan;\\C1e9;\\c-1;z", 2, "text 1000,1900 h130 r0 s1024 o0 u0 'nan;inf;-nan;'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.substr(0, 40));
        Calls texts;
        for (const std::string& c : drawnMtext(row.value))
            if (c.rfind("text", 0) == 0) texts.push_back(c);
        ASSERT_EQ(texts.size(), row.texts);
        EXPECT_EQ(texts[0].substr(0, row.first.size()), row.first);
    }
    const std::string deep = std::string(100000, '{') + "\\H2;x" + std::string(100000, '}') + "y";
    EXPECT_EQ(describe(dxf_mtext_lines(dxf_text_to_utf16(deep.c_str()), 0, 1)), "(2)'x'{h2}'y'{h1}");
}

// The colour calls and texts of CALLS, in order.
Calls coloursAndTexts(const Calls& calls) {
    Calls out;
    for (const std::string& c : calls)
        if (c.rfind("colour", 0) == 0 || c.rfind("text", 0) == 0 || c.rfind("polyline", 0) == 0) out.push_back(c);
    return out;
}

TEST(MtextCodes, RunsInTheirColours) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    // On layer "Red" (colour 1) in colour 5 (blue) at the top level.
    const Groups mtext = {"0", "MTEXT", "8", "Red", "62", "5", "10", "0", "20", "0", "40", "1", "71", "7",
                          "1", "a\\C3;b{\\C256;c}\\C0;d\\c65280;e\\C1;\\Kf"};
    EXPECT_EQ(coloursAndTexts(painttest::paint({}, mtext, 100).calls),
              (Calls{"colour 0 0 255", "text 0,0 h130 r0 s1024 o0 u0 'a'",
                     // \C3 green; \C256 the layer's red; \C0 outside any
                     // block is colour 7, painted black.
                     "colour 0 255 0", "text 100,0 h130 r0 s1024 o0 u0 'b'", "colour 255 0 0",
                     "text 200,0 h130 r0 s1024 o0 u0 'c'", "colour 0 0 0", "text 300,0 h130 r0 s1024 o0 u0 'd'",
                     // 0x00FF00 written blue-green-red is green.
                     "colour 0 255 0", "text 400,0 h130 r0 s1024 o0 u0 'e'",
                     // The strike-through line in its run's colour.
                     "colour 255 0 0", "text 500,0 h130 r0 s1024 o0 u0 'f'", "polyline 500,50 600,50"}));

    // In a block: "\C0" is the colour of the INSERT, its true colour too.
    const Groups block = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                          "0", "MTEXT", "8", "0", "62", "0", "10", "0", "20", "0", "40", "1", "71", "7",
                          "1", "\\C1;r\\C0;b",
                          "0", "ENDBLK"};
    const Groups insert = {"0", "INSERT", "8", "0", "62", "5", "420", "16744448", "2", "B", "10", "0", "20", "0"};
    EXPECT_EQ(coloursAndTexts(painttest::paint(block, insert, 100).calls),
              (Calls{"colour 255 128 0", "colour 255 128 0", "colour 255 0 0",
                     "text 0,0 h130 r0 s1024 o0 u0 'r'", "colour 255 128 0", "text 100,0 h130 r0 s1024 o0 u0 'b'"}));
}

// An entity's own true colour is drawn as itself, white painted black as
// palette white is; a block's BYBLOCK entities take the INSERT's.
TEST(TrueColour, DrawnAsItself) {
    const Groups line = {"10", "0", "20", "0", "11", "1", "21", "2"};
    struct Row {
        Groups entity;
        const char* colour;
    };
    const Row rows[] = {
        {{"0", "LINE", "8", "0", "62", "1", "420", "16744448"}, "colour 255 128 0"},
        {{"0", "LINE", "8", "Red", "420", "255"}, "colour 0 0 255"},
        {{"0", "LINE", "8", "0", "420", "0"}, "colour 0 0 0"},
        {{"0", "LINE", "8", "0", "62", "3", "420", "16777215"}, "colour 0 0 0"},
        // Without group 420 the palette colour holds.
        {{"0", "LINE", "8", "0", "62", "3"}, "colour 0 255 0"},
        // A layer that is off hides it still.
        {{"0", "LINE", "8", "Off", "420", "255"}, nullptr},
    };
    for (const Row& row : rows) {
        const Calls calls = painttest::paint({}, painttest::concat({row.entity, line})).calls;
        if (!row.colour) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[2], row.colour);
    }

    const Groups block = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                          "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "11", "1", "21", "0",
                          "0", "LINE", "8", "0", "62", "2", "10", "0", "20", "0", "11", "1", "21", "0",
                          "0", "ENDBLK"};
    const Groups insert = {"0", "INSERT", "8", "0", "62", "5", "420", "8421376", "2", "B", "10", "0", "20", "0"};
    Calls colours;
    for (const std::string& c : painttest::paint(block, insert).calls)
        if (c.rfind("colour", 0) == 0) colours.push_back(c);
    EXPECT_EQ(colours, (Calls{"colour 128 128 0", "colour 128 128 0", "colour 255 255 0"}));
}

}  // namespace
