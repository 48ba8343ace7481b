// The codes of TEXT and MTEXT values drawn as the format defines them:
// "%%nnn" numbered characters, caret codes and MTEXT's line breaks "\N" and
// "\X". Where ezdxf reads a value's text the same way, it judges the row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::concat;
using painttest::Groups;
using Calls = std::vector<std::string>;

// A TEXT of height 1 at the origin painted at drawingScale 10, as drawn.
std::string textDrawn(const std::string& value) { return "text 0,0 h13 r0 s1200 o0 u0 '" + value + "'"; }

// The lines of an MTEXT of height 1 at the origin, as drawn: the first
// hangs one height below it, each next one 5/3 of a height lower.
Calls mtextDrawn(const std::vector<std::string>& lines) {
    Calls out;
    for (size_t i = 0; i < lines.size(); ++i)
        out.push_back("text 0," + std::to_string(-10 - static_cast<int>(i * 50 / 3)) + " h13 r0 s1024 o0 u0 '" +
                      lines[i] + "'");
    return out;
}

// A drawing's header naming its code page.
Groups codePage(const std::string& name) {
    return {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3", name,
            "0", "ENDSEC"};
}

struct Row {
    const char* kind;  // TEXT or MTEXT
    std::string value;
    std::vector<std::string> lines;  // the text drawn, line by line
    bool ezdxfReadsAlike;            // ezdxf's text of the value is the same (a tab for "^I")
    std::string codePage;            // $DWGCODEPAGE, or none
};

const Row kRows[] = {
    // Numbered characters: the symbols, ASCII, the drawing's code page from
    // 130 on; numbers that stand for nothing stay as written. ezdxf leaves
    // them all undecoded.
    {"TEXT", "90%%127", {"90\u00B0"}, false, ""},
    {"TEXT", "%%128 0.5", {"\u00B1 0.5"}, false, ""},
    {"TEXT", "%%1292.00", {"\u00D82.00"}, false, ""},
    {"TEXT", "%%065BC", {"ABC"}, false, ""},
    {"TEXT", "%%300", {"%%300"}, false, ""},
    {"TEXT", "%%000%%031%%999", {"%%000%%031%%999"}, false, ""},
    {"TEXT", "%%12 %%d", {"12 \u00B0"}, false, ""},  // two digits: "%%1" as before
    {"TEXT", "%%203", {"\u00CB"}, false, ""},
    {"TEXT", "%%203%%176", {"\u041B\u00B0"}, false, "ANSI_1251"},
    {"MTEXT", "%%203", {"\u041B"}, false, "ANSI_1251"},
    // Caret codes: a tab is drawn as a space, "^ " is a caret, the other
    // control characters draw nothing; a caret before anything else stays.
    {"TEXT", "A^IB", {"A B"}, true, ""},
    {"TEXT", "A^ B", {"A^B"}, true, ""},
    {"TEXT", "A^JB^M^", {"AB^"}, false, ""},
    {"TEXT", "x^2", {"x^2"}, false, ""},  // ezdxf reads any character after a caret as a code
    // MTEXT: "\N" (a column break; columns are not laid out), "\X" and "^J"
    // start a new line as "\P" does.
    {"MTEXT", "Alpha\\NBeta", {"Alpha", "Beta"}, true, ""},
    {"MTEXT", "Up\\XDown", {"Up", "Down"}, false, ""},
    {"MTEXT", "A^JB", {"A", "B"}, true, ""},
    {"MTEXT", "A^ B^IC", {"A^B C"}, false, ""},
    // "^^" is one control character, so the J after it is a letter; a
    // backslash after a caret is one too and starts no code.
    {"MTEXT", "{\\C1;90%%127}\\P^^J", {"90\u00B0", "J"}, false, ""},
    {"MTEXT", "A^\\PB", {"APB"}, false, ""},
    // Caret codes are read once, on the text as written: a caret before a
    // brace stays, and the brace, removed, makes no code of the caret and
    // the letter after it.
    {"MTEXT", "Q^{Z", {"Q^Z"}, false, ""},
    {"MTEXT", "x^{2}", {"x^2"}, false, ""},
};

TEST(TextCodes, DrawnAsTheFormatDefinesThem) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.value);
        const Groups entity = {"0", row.kind, "8", "0", "10", "0", "20", "0", "40", "1", "1", row.value};
        const Groups tables =
            row.codePage.empty() ? painttest::tables() : concat({codePage(row.codePage), painttest::tables()});
        const Calls expected =
            std::string(row.kind) == "TEXT" ? Calls{textDrawn(row.lines.at(0))} : mtextDrawn(row.lines);
        EXPECT_EQ(painttest::paint({}, {entity}, 10, tables).drawables(), expected);
    }
}

// The rows where ezdxf reads the text alike: its plain text of each, lines
// apart by '|', equals the lines the row draws.
TEST(TextCodes, EzdxfReadsTheAgreeingRowsAlike) {
    if (!vextest::requireTool(vextest::kPython)) return;
    std::vector<std::string> argv = {"-c",
                                     "import sys\n"
                                     "from ezdxf.tools.text import plain_text, plain_mtext\n"
                                     "for kind, value in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                     "    lines = [plain_text(value)] if kind == 'TEXT' else "
                                     "plain_mtext(value, split=True)\n"
                                     "    print('|'.join(lines).replace('\\t', ' '))\n"};
    std::string expected;
    for (const Row& row : kRows) {
        if (!row.ezdxfReadsAlike) continue;
        argv.push_back(row.kind);
        argv.push_back(row.value);
        for (size_t i = 0; i < row.lines.size(); ++i) expected += (i ? "|" : "") + row.lines[i];
        expected += "\n";
    }
    painttest::expectEzdxfPrints(argv, expected);
}

}  // namespace
