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
// at their ends left out. Painted at
// drawingScale 100 with a measurer that makes each character as wide as
// the text is high, one drawing unit at height 1.
std::string drawnLines(const Groups& entities) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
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
    // Leading blanks of the first line stay.
    {"  lead word", "4", "  lead|word", false},
    // Each run by its own height and width factor.
    {"a {\\H3;b} c", "6", "a b|c", false},
    {"a b c", "6", "a b c", true},
    {"\\W2;ab cd", "6", "ab|cd", false},
    // A no-break space does not break.
    {"aa\\~bb cc", "3", "aa\xC2\xA0" "bb|cc", false},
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
