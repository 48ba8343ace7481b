// MTEXT wrapped at its reference width (group 41): each line ends at the
// last blank before its width passes the reference width, measured in each
// run's own height, width factor and face; ezdxf's text_wrap judges the
// plain texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// An MTEXT of VALUE, height 1, at (10, 20), attached at its top left, with
// the groups EXTRA.
Groups mtext(const std::string& value, const Groups& extra) {
    return concat({{"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", "1"}, extra, {"1", value}});
}

std::string trimmed(std::string out);

// The lines drawn, apart by '|': the texts at one height joined, the blanks
// at their ends left out. Painted at drawingScale 100 with a measurer that
// makes each character as wide as the text is high, one drawing unit at
// height 1; with MEASURER, with that one.
std::string drawnLines(const Groups& entities, YT_Text_Measurer* measurer = nullptr) {
    Fixed_Measurer fixed(1000, 1300);
    Measurer_Scope scope(measurer ? measurer : &fixed);
    std::string out;
    int lastY = 0;
    bool first = true;
    for (const std::string& call : painttest::paint({}, entities, 100).drawables()) {
        int x = 0, y = 0;
        if (std::sscanf(call.c_str(), "text %d,%d", &x, &y) != 2) continue;
        const std::string value = call.substr(call.find('\'') + 1, call.rfind('\'') - call.find('\'') - 1);
        if (!first && y != lastY) out = trimmed(out) + "|";
        out += value;
        lastY = y;
        first = false;
    }
    return trimmed(out);
}

// OUT without the blanks at its end.
std::string trimmed(std::string out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct WrapRow {
    const char* value;
    const char* width;  // group 41
    const char* lines;
    bool ezdxfWrapsAlike;  // text_wrap of the plain text gives the same lines
};

const WrapRow kWrapRows[] = {
    // A line takes words while they fit, up to the width itself.
    {"aaa bbb ccc", "7", "aaa bbb|ccc", true},
    {"aaa bbb ccc", "6.9", "aaa|bbb|ccc", true},
    {"one two three four five six", "9", "one two|three|four five|six", true},
    // A word wider than the width stays whole on its line.
    {"abcdefghij k", "5", "abcdefghij|k", true},
    {"k abcdefghij", "5", "k|abcdefghij", true},
    // The blanks before a break are dropped.
    {"aa   bb", "4", "aa|bb", true},
    // A paragraph break right after an automatic one adds no empty line;
    // each paragraph is wrapped on its own.
    {"aaa bbb\\Pccc", "5", "aaa|bbb|ccc", true},
    {"aa bb\\Pcc dd ee", "5", "aa bb|cc dd|ee", true},
    // Leading blanks of the first line stay, and count as what it holds:
    // where the word after them passes the width, they end a line of their
    // own (the empty one before "lead", which draws nothing; the test below
    // places the lines).
    {"  lead word", "7", "  lead|word", true},
    {"  lead word", "4", "lead|word", false},
    // Each run by its own height and width factor.
    {"a {\\H3;b} c", "6", "a b|c", false},
    {"a b c", "6", "a b c", true},
    {"\\W2;ab cd", "6", "ab|cd", false},
    // A no-break space does not break.
    {"aa\\~bb cc", "3", "aa\xC2\xA0" "bb|cc", false},
    // A width all but 0 puts each word on a line of its own; one past any
    // text wraps nothing.
    {"aaa bbb ccc", "1e-300", "aaa|bbb|ccc", true},
    {"aaa bbb ccc", "1e308", "aaa bbb ccc", true},
    // No reference width, or one not above 0 or not a number: no wrap.
    {"aaa bbb ccc", "0", "aaa bbb ccc", false},
    {"aaa bbb ccc", "-5", "aaa bbb ccc", false},
    {"aaa bbb ccc", "nan", "aaa bbb ccc", false},
    {"aaa bbb ccc", nullptr, "aaa bbb ccc", false},
};

TEST(MtextWrap, LinesBreakAtTheLastBlankBeforeTheWidth) {
    for (const WrapRow& row : kWrapRows) {
        SCOPED_TRACE(std::string(row.value) + " at " + (row.width ? row.width : "none"));
        const Groups width = row.width ? Groups{"41", row.width} : Groups{};
        EXPECT_EQ(drawnLines(mtext(row.value, width)), row.lines);
    }
}

// ezdxf's text_wrap, each character one unit wide, wraps the plain rows
// alike ("\P" its new line).
TEST(MtextWrap, EzdxfWrapsThePlainRowsAlike) {
    if (!vextest::requireTool(vextest::kPython)) return;
    std::vector<std::string> argv = {"-c",
                                     "import sys\n"
                                     "from ezdxf.tools.text import text_wrap\n"
                                     "for value, width in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                     "    text = value.replace('\\\\P', '\\n')\n"
                                     "    print('|'.join(text_wrap(text, float(width), len)))\n"};
    std::string expected;
    for (const WrapRow& row : kWrapRows) {
        if (!row.ezdxfWrapsAlike) continue;
        argv.push_back(row.value);
        argv.push_back(row.width);
        expected += std::string(row.lines) + "\n";
    }
    painttest::expectEzdxfPrints(argv, expected);
}

// Texts in Arial wrap by the advances of the face fontconfig gives for
// Arial, Liberation Sans (Arial's own): "ABC DEF" at height 10 is 50.4
// wide, past a width of 50, where DejaVu Sans's advances make it 48.7.
// ezdxf's text_wrap judges, each text as wide as Pillow's advances of the
// same font file make it.
TEST(MtextWrap, ArialTextsWrapByLiberationAdvances) {
    if (!vextest::requireTool("fc-match") || !vextest::requireTool(vextest::kPython)) return;
    const vextest::CommandResult face = vextest::run({"fc-match", "-f", "%{family[0]}\n%{file}", "Arial"});
    ASSERT_EQ(face.output.substr(0, face.output.find('\n')), "Liberation Sans")
        << "fontconfig gives another face for Arial: scripts/install-deps installs fonts-liberation2";
    const std::string file = face.output.substr(face.output.find('\n') + 1);
    const struct {
        const char* value;
        const char* width;
    } rows[] = {
        {"ABC DEF", "50"},
        {"ABC DEF", "51"},
        {"Drawn by J. Smith, checked by A. Jones", "100"},
        {"WIDE WAVES of iiii", "55"},
        {"Tolerances to ISO 2768-mK unless stated otherwise", "120"},
    };
    std::vector<std::string> argv = {"-c",
                                     "import sys\n"
                                     "from PIL import ImageFont\n"
                                     "from ezdxf.tools.text import text_wrap\n"
                                     "font = ImageFont.truetype(sys.argv[1], 2048)\n"
                                     "ascent, descent = font.getmetrics()\n"
                                     "def width(text):\n"
                                     "    return sum(font.getlength(c) for c in text) * 13 / (ascent + descent)\n"
                                     "for value, at in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                     "    print('|'.join(text_wrap(value, float(at), width)))\n",
                                     file};
    std::string drawn;
    for (const auto& row : rows) {
        argv.push_back(row.value);
        argv.push_back(row.width);
        const Groups entity = {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "10", "71", "1",
                               "41", row.width, "1", row.value};
        drawn += drawnLines(entity, &yt_freetype_text_measurer()) + "\n";
    }
    painttest::expectEzdxfPrints(argv, drawn);
    EXPECT_EQ(drawn.substr(0, drawn.find('\n')), "ABC|DEF");
}

// Blanks that start a paragraph and pass the width with the word after
// them make a first line of their own, empty, as ezdxf's text_wrap makes
// it; every line lies at its line step: attached at its top (1) the drawn
// lines are the second and third, 5/3 of the height apart, and attached at
// its middle (4) the three lines are centred on the point. Each character
// is 10 wide at height 10.
TEST(MtextWrap, LeadingBlanksPastTheWidthMakeAnEmptyFirstLine) {
    const char* const kValue = "           A            B";
    if (!vextest::requireTool(vextest::kPython)) return;
    painttest::expectEzdxfPrints({"-c",
                                  "import sys\n"
                                  "from ezdxf.tools.text import text_wrap\n"
                                  "print(text_wrap(sys.argv[1], 50, lambda s: 10 * len(s)))\n",
                                  kValue},
                                 "['', 'A', 'B']\n");
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    auto texts = [&](const char* attachment) {
        const Groups entity = {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "10", "71", attachment,
                               "41", "50", "1", kValue};
        return painttest::paint({}, entity, 10).texts();
    };
    // Feet at -100 (the empty line), -266 and -432.
    EXPECT_EQ(texts("1"), (std::vector<std::string>{"text 0,-266 h130 r0 s1024 o0 u0 'A'",
                                                    "text 0,-432 h130 r0 s1024 o0 u0 'B'"}));
    // The block of three lines, 100 + 2 x 166.7 high, centred on the point.
    EXPECT_EQ(texts("4"), (std::vector<std::string>{"text 0,-50 h130 r0 s1024 o0 u0 'A'",
                                                    "text 0,-216 h130 r0 s1024 o0 u0 'B'"}));
}

// Each wrapped line is aligned by its own width, its trailing blanks left
// out: centred (attachment 2) and right-aligned (3) on the point (1000, 2000).
TEST(MtextWrap, EachLineAlignedByItsOwnWidth) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    auto texts = [](const char* attachment, const char* value) {
        const Groups entity = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", attachment,
                               "41", "4", "1", value};
        return painttest::paint({}, entity, 100).texts();
    };
    EXPECT_EQ(texts("2", "aaa bb"), (std::vector<std::string>{"text 850,1900 h130 r0 s1024 o0 u0 'aaa'",
                                                              "text 900,1733 h130 r0 s1024 o0 u0 'bb'"}));
    EXPECT_EQ(texts("3", "aaa   bb"), (std::vector<std::string>{"text 700,1900 h130 r0 s1024 o0 u0 'aaa'",
                                                                "text 800,1733 h130 r0 s1024 o0 u0 'bb'"}));
}

// The frame holds the wrapped text, not its paragraph as one line.
TEST(MtextWrap, FramedAsWrapped) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, mtext("aaaa bbbb cccc dddd", {"41", "5"}))), 1);
    dxf_bounds b{};
    ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
    EXPECT_NEAR(b.left, 10, 0.01);
    EXPECT_NEAR(b.right, 14, 0.01);
    // Four lines hanging from y 20: the last one's foot 3 x 5/3 below the
    // first's (19), its descender 0.3 below that.
    EXPECT_NEAR(b.top, 20, 0.01);
    EXPECT_NEAR(b.bottom, 19 - 5 - 0.3, 0.01);
}

}  // namespace
