// TEXTs placed by their justification: the point their justification names
// lies at their alignment point (group 11), however stale their insertion
// point (group 10); aligned and fit texts span their two points; the width
// factor (41) is the font's width scale.

#include <gtest/gtest.h>

#include <string>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text.h"

namespace {

using painttest::concat;
using painttest::Groups;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// A TEXT "ABCD" of height 1 with the groups EXTRA.
Groups text(const Groups& extra, const std::string& value = "ABCD") {
    return concat({{"0", "TEXT", "8", "0", "40", "1", "1", value}, extra});
}

// The texts drawn, as the recorder writes them.
std::vector<std::string> texts(const painttest::RecordingTarget& target) { return target.texts(); }

// At drawingScale 100 the font is 130 high; the measurer makes each
// character 0.6 of it, so "ABCD" is 312 wide. It tells no heights: the cap
// height is the text height, 100, and the descender the rest of the font,
// 30. The insertion point (100, 100) is stale; the alignment point is
// (10, 20), at (1000, 2000).
TEST(DxfTextJustification, TheJustifiedPointLiesAtTheAlignmentPoint) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups stale = {"10", "100", "20", "100"};
    const Groups aligned = {"11", "10", "21", "20"};
    struct Case {
        const char* what;
        Groups groups;
        const char* drawn;
    };
    const Case cases[] = {
        {"left on the baseline: the insertion point", {"72", "0", "73", "0"}, "text 10000,10000 h130 r0 s1200 o0 u0 'ABCD'"},
        {"centre", {"72", "1"}, "text 844,2000 h130 r0 s1200 o0 u0 'ABCD'"},
        {"right", {"72", "2"}, "text 688,2000 h130 r0 s1200 o0 u0 'ABCD'"},
        {"bottom: the descender above the point", {"73", "1"}, "text 1000,2030 h130 r0 s1200 o0 u0 'ABCD'"},
        {"middle: half the cap height below it", {"73", "2"}, "text 1000,1950 h130 r0 s1200 o0 u0 'ABCD'"},
        {"top: the cap height below it", {"73", "3"}, "text 1000,1900 h130 r0 s1200 o0 u0 'ABCD'"},
        {"top centre", {"72", "1", "73", "3"}, "text 844,1900 h130 r0 s1200 o0 u0 'ABCD'"},
        {"bottom right", {"72", "2", "73", "1"}, "text 688,2030 h130 r0 s1200 o0 u0 'ABCD'"},
        {"middle: centred on cap and descender", {"72", "4"}, "text 844,1965 h130 r0 s1200 o0 u0 'ABCD'"},
        {"middle, its 73 not used", {"72", "4", "73", "3"}, "text 844,1965 h130 r0 s1200 o0 u0 'ABCD'"},
        {"right and top turned a quarter", {"72", "2", "73", "3", "50", "90"},
         "text 1100,1688 h130 r16384 s1200 o0 u0 'ABCD'"},
        {"right, twice as wide", {"72", "2", "41", "2"}, "text 376,2000 h130 r0 s1200 o0 u0 w2048 'ABCD'"},
        {"a justification the format does not define", {"72", "7", "73", "9"},
         "text 10000,10000 h130 r0 s1200 o0 u0 'ABCD'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(painttest::paint({}, text(concat({stale, c.groups, aligned})), 100)),
                  std::vector<std::string>{c.drawn});
    }

    // Without an alignment point a justified text stays at its insertion
    // point; an alignment point of (0, 0) is one.
    EXPECT_EQ(texts(painttest::paint({}, text(concat({stale, {"72", "2", "73", "3"}})), 100)),
              std::vector<std::string>{"text 10000,10000 h130 r0 s1200 o0 u0 'ABCD'"});
    EXPECT_EQ(texts(painttest::paint({}, text(concat({stale, {"72", "2", "11", "0", "21", "0"}})), 100)),
              std::vector<std::string>{"text -312,0 h130 r0 s1200 o0 u0 'ABCD'"});

    // In a block inserted at (5, 5) at twice its size the text and its
    // offsets are twice as large: the centre lies at (25, 45).
    const Groups block = concat({{"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0"},
                                 text(concat({stale, {"72", "1"}, aligned})), {"0", "ENDBLK"}});
    const Groups insert = {"0", "INSERT", "8", "0", "2", "B", "10", "5", "20", "5", "41", "2", "42", "2"};
    EXPECT_EQ(texts(painttest::paint(block, insert, 100)),
              std::vector<std::string>{"text 2188,4500 h260 r0 s1200 o0 u0 'ABCD'"});
}

// Aligned (72 = 3) and fit (5) texts run from (0, 0) to (4, 3), 500 units
// at drawingScale 100, in the direction of the two points; their own
// rotation and their 73 are not used.
TEST(DxfTextJustification, AlignedAndFitTextsSpanTheirPoints) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups points = {"10", "0", "20", "0", "11", "4", "21", "3", "50", "30", "73", "2"};
    struct Case {
        const char* what;
        Groups groups;
        const char* drawn;
    };
    // The direction: atan2(3, 4) = 36.87 degrees, 6711 units of the turn.
    const Case cases[] = {
        // 312 wide at height 130: 500 / 312 of it.
        {"aligned: the height scaled", concat({points, {"72", "3"}}), "text 0,0 h208 r6711 s1200 o0 u0 'ABCD'"},
        {"fit: the width scaled", concat({points, {"72", "5"}}), "text 0,0 h130 r6711 s1200 o0 u0 w1641 'ABCD'"},
        // 624 wide at width factor 2: 2048 * 500 / 624.
        {"fit, of width factor 2", concat({points, {"72", "5", "41", "2"}}),
         "text 0,0 h130 r6711 s1200 o0 u0 w1641 'ABCD'"},
        {"aligned, its points the same: as written", {"72", "3", "11", "0", "21", "0", "50", "30"},
         "text 0,0 h130 r5461 s1200 o0 u0 'ABCD'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(painttest::paint({}, text(c.groups), 100)), std::vector<std::string>{c.drawn});
    }
}

// The width factor is the font's width scale, 1024 for 1.0: absent, 0 or
// negative it is 1. A text of width factor 1 writes the same font as one
// without; the next text has its own.
TEST(DxfTextJustification, WidthFactorIsTheFontsWidthScale) {
    const Groups at = {"10", "1", "20", "2"};
    struct Case {
        const char* factor;
        int32_t scale;
    };
    const Case cases[] = {{nullptr, 1024}, {"0", 1024}, {"1", 1024}, {"-2", 1024}, {"0.75", 768}, {"1.5", 1536},
                          {"100", 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor ? c.factor : "absent");
        const Groups factor = c.factor ? Groups{"41", c.factor} : Groups{};
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({text(concat({at, factor})), text(at, "E")}))),
                  1);
        std::vector<std::pair<std::string, int>> drawn;
        painttest::readPainted(d, 10, [&](const YT_Object& o, YT_Stream& reader) {
            if (auto* t = dynamic_cast<const YT_Text*>(&o))
                drawn.emplace_back(painttest::utf8(t->text.wide_text()),
                                   reader.current_state().get<YT_Font>().width_scale.value);
        });
        EXPECT_EQ(drawn, (std::vector<std::pair<std::string, int>>{{"ABCD", c.scale}, {"E", 1024}}));
    }
}

}  // namespace
