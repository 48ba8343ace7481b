// MTEXT stacks ("\Sa/b;", "\Sa^b;", "\Sa#b;") drawn as stacked parts, in an
// MTEXT and in the text of a dimension drawn without its own block, whose
// generated block holds the text as an MTEXT attached at its middle centre.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using Calls = std::vector<std::string>;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// The runs of LINES: texts quoted, stacks in brackets with their kind
// between the parts, lines apart by '|', a '_' before an underscored line.
std::string describe(const std::vector<dxf_mtext_line>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "|";
        if (lines[i].underscore) out += "_";
        for (const dxf_mtext_run& run : lines[i].runs) {
            if (run.stack == 0) {
                out += "'" + painttest::utf8(run.text) + "'";
            } else {
                out += "[" + painttest::utf8(run.text) + static_cast<char>(run.stack) + painttest::utf8(run.lower) +
                       "]";
            }
        }
    }
    return out;
}

struct SplitRow {
    const char* value;
    const char* runs;
    bool ezdxfSplitsAlike;  // ezdxf's parser gives the same parts and kind
};

const SplitRow kSplitRows[] = {
    {"2\\S1/2;\"", "'2'[1/2]'\"'", true},
    {"36.5\\S+0.1^-0.25; mm", "'36.5'[+0.1^-0.25]' mm'", false},  // ezdxf reads "^-" as a control character
    {"3\\S3#4; in", "'3'[3#4]' in'", true},
    // A caret written "^ " parts a tolerance stack too.
    {"x\\S1\\/2^ 3;y", "'x'[1/2^3]'y'", true},
    // Escaped separators are characters; the first other one parts.
    {"\\S1\\#2#3\\^4;", "[1#2#3^4]", false},  // ezdxf reads "^4" as a control character
    {"\\S1/2/3;", "[1/2/3]", false},
    // Without its ';' a stack runs to the end of the text.
    {"a\\S1/2", "'a'[1/2]", true},
    // Without a separator the characters are text.
    {"a\\Sbc;d", "'abcd'", false},
    // "%%" codes are read in the parts; "%%u" underscores the line.
    {"%%u\\S%%c1/2;\\Pnext", "_''[\u00D81/2]|'next'", false},
    {"{\\H0.7x;\\S1/2;}\\P\\S;", "[1/2]|''", false},
    // Cut short: a stack code at the end, a backslash or a caret ending it.
    {"a\\S", "'a'", false},
    {"\\S1/2\\", "[1/2\\]", false},
    {"\\S1^", "[1^]", false},
    // A caret before '@' to '_' is a control character in a stack too: no
    // divider ("^ " is one).
    {"X\\S1^A;Y", "'X1Y'", false},
};

TEST(MtextStacks, PartsAndKinds) {
    for (const SplitRow& row : kSplitRows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(describe(dxf_mtext_lines(dxf_text_to_utf16(row.value))), row.runs);
    }
}

// ezdxf's MTEXT parser splits the agreeing rows the same way: the stack's
// upper part, kind and lower part.
TEST(MtextStacks, EzdxfSplitsTheAgreeingRowsAlike) {
    if (!vextest::requireTool(vextest::kPython)) return;
    std::vector<std::string> argv = {"-c",
                                     "import sys\n"
                                     "from ezdxf.tools.text import MTextParser, TokenType\n"
                                     "for value in sys.argv[1:]:\n"
                                     "    out = ''\n"
                                     "    for t in MTextParser(value):\n"
                                     "        if t.type == TokenType.STACK:\n"
                                     "            out += '[' + t.data[0] + t.data[2] + t.data[1] + ']'\n"
                                     "        elif t.type == TokenType.WORD:\n"
                                     "            out += \"'\" + t.data + \"'\"\n"
                                     "        elif t.type == TokenType.SPACE:\n"
                                     "            out += \"' '\"\n"
                                     "    print(out.replace(\"''\", ''))\n"};
    std::string expected;
    for (const SplitRow& row : kSplitRows) {
        if (!row.ezdxfSplitsAlike) continue;
        argv.push_back(row.value);
        std::string runs = row.runs;
        for (size_t at; (at = runs.find("''")) != std::string::npos;) runs.erase(at, 2);
        expected += runs + "\n";
    }
    painttest::expectEzdxfPrints(argv, expected);
}

// A line of text before a stack, the stack and text after it, as drawn at
// drawingScale 100 with a text height of 1 (100 units) and a measurer that
// makes every character 1000/1300 of the font height wide: 100 units in the
// line's font of 130, 70 in the parts' font of 91 (0.7 of the height).
struct StackRow {
    std::string value;
    std::string before, upper, lower, after;
    char kind;
};

const StackRow kStackRows[] = {
    {"2\\S1/16;\"", "2", "1", "16", "\"", '/'},
    {"36.5\\S+0.1^-0.25; mm", "36.5", "+0.1", "-0.25", " mm", '^'},
    {"3\\S3#4; in", "3", "3", "4", " in", '#'},
};

// What ROW draws with the foot of its line starting at (X, Y): the text
// before it there; the upper part at the stack's start, 0.6 of the height
// above the foot (0.1 above the line's middle), the lower part below it, its
// top 0.1 below the middle; a bar at the middle as wide as the wider part, a
// slash rising across it, or nothing; the text after it past the wider part.
Calls stackDrawn(const StackRow& row, int32_t x, int32_t y) {
    auto text = [](int32_t at, int32_t foot, int height, const std::string& value) {
        return "text " + std::to_string(at) + "," + std::to_string(foot) + " h" + std::to_string(height) +
               " r0 s1024 o0 u0 '" + value + "'";
    };
    const int32_t stack = x + 100 * static_cast<int32_t>(row.before.size());
    const int32_t wide = 70 * static_cast<int32_t>(std::max(row.upper.size(), row.lower.size()));
    Calls out = {text(x, y, 130, row.before), text(stack, y + 60, 91, row.upper),
                 text(stack, y - 30, 91, row.lower)};
    const std::string from = std::to_string(stack) + ",", to = std::to_string(stack + wide) + ",";
    if (row.kind == '/') out.push_back("polyline " + from + std::to_string(y + 50) + " " + to + std::to_string(y + 50));
    if (row.kind == '#') out.push_back("polyline " + from + std::to_string(y + 40) + " " + to + std::to_string(y + 60));
    out.push_back(text(stack + wide, y, 130, row.after));
    return out;
}

int32_t lineWidth(const StackRow& row) {
    return 100 * static_cast<int32_t>(row.before.size() + row.after.size()) +
           70 * static_cast<int32_t>(std::max(row.upper.size(), row.lower.size()));
}

TEST(MtextStacks, DrawnInAnMtext) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    for (const StackRow& row : kStackRows) {
        SCOPED_TRACE(row.value);
        // Attached at its top left at (10, 20): the line's foot one height
        // below the point.
        const Groups mtext = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", "1", "1", row.value};
        EXPECT_EQ(painttest::paint({}, mtext, 100).drawables(), stackDrawn(row, 1000, 1900));
    }
}

// A dimension of text height 1 whose text lies on its dimension line (77
// 0) at (10, 25), drawn without its own block, with the text OVERRIDE; its
// style names arrowheads that draw nothing.
Groups dimensionWithText(const std::string& override) {
    return {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "10", "20", "25", "13", "0", "23", "20",
            "14", "20", "24", "20", "53", "0", "70", "0", "1", override};
}

const Groups& dimensionTables() {
    static const Groups groups = concat({painttest::lineTypeAndLayers({{"0", 0, 7}}),
                                         {"0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "STANDARD", "70",
                                          "0", "41", "0.5", "6", "None", "7", "None", "140", "1", "77", "0", "147",
                                          "0.5", "0", "ENDTAB",
                                          "0", "ENDSEC"}});
    return groups;
}

// The texts and the stack's bar or slash: the dimension's own lines start
// or end on its extension lines, at x 0 and 2000.
Calls textsAndBars(const Calls& drawn) {
    Calls out;
    for (const std::string& c : drawn) {
        if (c.rfind("text", 0) == 0 ||
            (c.rfind("polyline", 0) == 0 && c.rfind("polyline 0,", 0) != 0 && c.find(" 2000,") == std::string::npos)) {
            out.push_back(c);
        }
    }
    return out;
}

TEST(MtextStacks, DrawnInADimensionText) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    for (const StackRow& row : kStackRows) {
        SCOPED_TRACE(row.value);
        const Calls drawn = painttest::paint({}, dimensionWithText(row.value), 100, dimensionTables()).drawables();
        // Centred on the point (1000, 2500) both ways: the line's foot half a
        // height below it, its middle at it, the line starting half its
        // width before it.
        EXPECT_EQ(textsAndBars(drawn), stackDrawn(row, 1000 - lineWidth(row) / 2, 2450));
    }
}

TEST(MtextStacks, TurnWithTheText) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    // Turned a quarter: the text runs up, the upper part lies to its left.
    const Groups mtext = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "50", "90", "1", "2\\S1/16;\""};
    const Calls drawn = painttest::paint({}, mtext, 100).drawables();
    ASSERT_EQ(drawn.size(), 5u);
    auto at = [&](size_t i) {
        int x = 0, y = 0;
        std::sscanf(drawn[i].c_str() + drawn[i].find(' ') + 1, "%d,%d", &x, &y);
        return std::pair<int, int>(x, y);
    };
    // The foot of the line one height right of the point (below the text).
    EXPECT_NEAR(at(0).first, 1100, 1);
    EXPECT_NEAR(at(0).second, 2000, 1);
    EXPECT_NEAR(at(1).first, 1100 - 60, 1);   // upper part
    EXPECT_NEAR(at(1).second, 2000 + 100, 1);
    EXPECT_NEAR(at(2).first, 1100 + 30, 1);   // lower part
    EXPECT_NEAR(at(2).second, 2000 + 100, 2);
    EXPECT_NE(drawn[1].find(" r1638"), std::string::npos) << drawn[1];  // a quarter turn
    EXPECT_NEAR(at(4).second, 2000 + 100 + 140, 1);  // past the wider part
}

// A dimension's text read by MTEXT's inline codes: "\X" and "^J" part its
// lines, which are centred on the text's point as one block.
TEST(GeneratedDimensionText, InlineCodesAct) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Row {
        const char* value;
        Calls texts;
    };
    const Row rows[] = {
        // One line: its middle at the point.
        {"12.5", {"text 800,2450 h130 r0 s1024 o0 u0 '12.5'"}},
        // Two lines, 5/3 of the height apart, the block of both centred.
        {"Up\\XDown", {"text 900,2533 h130 r0 s1024 o0 u0 'Up'", "text 800,2366 h130 r0 s1024 o0 u0 'Down'"}},
        {"A^JB", {"text 950,2533 h130 r0 s1024 o0 u0 'A'", "text 950,2366 h130 r0 s1024 o0 u0 'B'"}},
        // The diameter sign in its colour, the rest in the dimension's.
        {"{\\C1;%%c}8\\P2",
         {"text 900,2533 h130 r0 s1024 o0 u0 '\u00D8'", "text 1000,2533 h130 r0 s1024 o0 u0 '8'",
          "text 950,2366 h130 r0 s1024 o0 u0 '2'"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(painttest::paint({}, dimensionWithText(row.value), 100, dimensionTables()).texts(), row.texts);
    }
}

}  // namespace
