// The frame counts each text by the box it is drawn in: as wide as the
// measurer makes it at its width factor, placed by its justification and
// turned by its rotation; header extents are widened by those boxes; and a
// drawing flat along one axis is framed one unit wide there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// The measurer makes each character as wide as the text is high and tells
// no heights: a text of height 1 reaches 0.3 below its baseline (the rest
// of its font height of 1.3) and 1 above it.
struct Box {
    double left, bottom, right, top;
};

void expectBounds(const dxf_bounds& b, const Box& box) {
    EXPECT_NEAR(b.left, box.left, 0.01);
    EXPECT_NEAR(b.bottom, box.bottom, 0.01);
    EXPECT_NEAR(b.right, box.right, 0.01);
    EXPECT_NEAR(b.top, box.top, 0.01);
}

// The painted bounds of a drawing of one TEXT at (0, 0) with GROUPS
// (height 1 where they set none) are BOX.
void expectTextBounds(const Groups& groups, const Box& box) {
    Groups text = {"0", "TEXT", "8", "0", "10", "0", "20", "0"};
    bool height = false;
    for (size_t i = 0; i < groups.size(); i += 2) height = height || groups[i] == "40";
    if (!height) text = concat({text, {"40", "1"}});
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({text, groups}))), 1);
    dxf_bounds b{};
    ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
    expectBounds(b, box);
}

TEST(TextFrame, TextsCountByTheBoxTheyAreDrawnIn) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Case {
        const char* what;
        Groups groups;
        Box box;
    };
    const Case cases[] = {
        {"left on its baseline", {}, {0, -0.3, 10, 1}},
        {"width factor 0.5", {"41", "0.5"}, {0, -0.3, 5, 1}},
        {"right-aligned at (20, 0)", {"72", "2", "11", "20", "21", "0"}, {10, -0.3, 20, 1}},
        {"centred at (20, 0), top there", {"72", "1", "73", "3", "11", "20", "21", "0"}, {15, -1.3, 25, 0}},
        {"turned a quarter", {"50", "90"}, {-1, 0, 0.3, 10}},
        {"height 2", {"40", "2"}, {0, -0.6, 20, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectTextBounds(concat({c.groups, {"1", "ABCDEFGHIJ"}}), c.box);
    }
}

// Header extents that a text's box runs past are widened to hold it; a
// text inside them leaves them as they are.
TEST(TextFrame, HeaderExtentsWidenedByTextBoxes) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0", "30", "0",
                           "9", "$EXTMAX", "10", "100", "20", "100", "30", "0", "0", "ENDSEC"};
    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "100", "21", "100"};
    auto frame = [&](const char* x) {
        const Groups text = {"0", "TEXT", "8", "0", "10", x, "20", "50", "40", "1", "1", "ABCDEFGHIJ"};
        dxftest::Drawing d;
        EXPECT_EQ(dxftest::loadText(d, dxftest::dxfText(concat({header, painttest::tables(),
                                                                {"0", "SECTION", "2", "ENTITIES"}, line, text,
                                                                {"0", "ENDSEC", "0", "EOF"}}))),
                  1);
        dxf_bounds b{};
        EXPECT_EQ(dxf_drawing_frame(d.get(), &b), 1);
        return b;
    };
    expectBounds(frame("95"), {0, 0, 105, 100});
    expectBounds(frame("50"), {0, 0, 100, 100});
}

// Aligned (72 = 3) and fit (5) texts are framed by the box they are drawn
// in: between their two points, at their drawn height. The measurer makes
// each character as wide as the text is high: "ABCD" of height 1 is 4 wide,
// so aligned over 100 it is drawn 25 high, 0.3 of that below its baseline.
// The long text of height 10 and width factor 3, 810 wide, is some 8e9
// logical units wide at the frame's own measuring scale, past the 32-bit
// range; over 135 its width scale is exactly 1/6 of its own.
TEST(TextFrame, AlignedAndFitTextsFramedBetweenTheirPoints) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Case {
        const char* what;
        Groups groups;
        Box box;
    };
    const char* const kLong = "Aligned text of some length";
    const Case cases[] = {
        {"aligned", {"72", "3", "11", "100", "21", "0", "1", "ABCD"}, {0, -7.5, 100, 25}},
        {"aligned, width factor 3", {"72", "3", "41", "3", "11", "100", "21", "0", "1", "ABCD"},
         {0, -2.5, 100, 100.0 / 12}},
        {"fit", {"72", "5", "11", "100", "21", "0", "1", "ABCD"}, {0, -0.3, 100, 1}},
        {"fit, long and tall", {"72", "5", "40", "10", "41", "3", "11", "135", "21", "0", "1", kLong},
         {0, -3, 135, 10}},
        {"aligned, long and tall", {"72", "3", "40", "10", "41", "3", "11", "135", "21", "0", "1", kLong},
         {0, -0.5, 135, 10.0 / 6}},
        {"aligned upwards", {"72", "3", "11", "0", "21", "100", "1", "ABCD"}, {-25, 0, 7.5, 100}},
        {"aligned, backward", {"72", "3", "71", "2", "11", "100", "21", "0", "1", "ABCD"}, {0, -7.5, 100, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectTextBounds(c.groups, c.box);
    }
}

// Aligned and fit texts whose points lie far apart, past the doubles or
// nowhere are framed without fault: a span of no length or none that is
// finite leaves the text at its insertion point; a span past the logical
// range is framed as far as it is drawn.
TEST(TextFrame, AlignedAndFitTextsOfHostilePoints) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    const char* const points[][2] = {{"1e300", "0"}, {"1e308", "1e308"}, {"nan", "0"}, {"inf", "0"},
                                     {"0", "0"},     {"1e-300", "0"},    {"-1e300", "1e300"}};
    for (const char* justification : {"3", "5"}) {
        for (const auto& point : points) {
            SCOPED_TRACE(std::string(justification) + " to " + point[0] + ", " + point[1]);
            const Groups text = {"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "72", justification,
                                 "11", point[0], "21", point[1], "1", "ABCD"};
            dxftest::Drawing d;
            ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, text)), 1);
            dxf_bounds b{};
            ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
            EXPECT_TRUE(std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.bottom) &&
                        std::isfinite(b.top));
            EXPECT_LE(b.left, 0);
            EXPECT_GE(b.right, 0);
        }
    }
}

// The box of the texts a paint draws, in drawing coordinates, as the
// measurer draws them: each character as wide as the text is high (its
// width scale applied), from 0.3 of the text height below the baseline to
// the text height above it, along the font's rotation. The paint draws at
// drawingScale SCALE with the drawing's (X, Y) at the logical origin.
class DrawnTextBoxes : public painttest::IgnoringTarget {
public:
    DrawnTextBoxes(double scale, double x, double y) : scale(scale), x(x), y(y) {}
    void text(dxf_logical_point at, const std::u16string& value) override {
        const double h = font.height / 1.3, width = static_cast<double>(value.size()) * h * font.width_scale / 1024;
        const double a = font.rotation * (2 * M_PI / 65536), c = std::cos(a), s = std::sin(a);
        for (const double along : {0.0, width}) {
            for (const double up : {-0.3 * h, h}) {
                const double px = (at.x + along * c - up * s) / scale + x, py = (at.y + along * s + up * c) / scale + y;
                box = {std::min(box.left, px), std::min(box.bottom, py), std::max(box.right, px),
                       std::max(box.top, py)};
            }
        }
    }
    Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};

private:
    double scale, x, y;
};

// Aligned and fit texts at extreme aspect ratios are framed by the box the
// sheet's paint draws them in, with header extents or without (and with
// some far smaller, which the frame widens to hold them): an aligned
// text takes its height from its points at every scale, however small its
// own height is on the sheet (measured at the frame's first, unit scale,
// or its finest, past the logical range), and a fit text past the width
// scale is drawn short, framed so and counted.
TEST(TextFrame, AlignedAndFitTextsFramedAsTheSheetDrawsThem) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    const struct {
        const char* what;
        const char *justification, *height, *value, *x, *y;
        uint64_t pastWidthScale;
    } cases[] = {
        {"aligned, height 0.1, up to (1e5, 1e5)", "3", "0.1", "ABC", "100000", "100000", 0},
        {"aligned, one letter as tall as long", "3", "0.1", "X", "100000", "100000", 0},
        {"aligned, long and flat", "3", "0.1", "an aligned text of forty characters, flat", "100000", "0", 0},
        {"aligned, tall, over a thousandth", "3", "1000", "AB", "0", "0.001", 0},
        {"fit at 64 times its width", "5", "10", "AB", "1280", "0", 0},
        {"fit at 64 times, small", "5", "0.001", "AB", "0.128", "0", 0},
        {"fit past 64 times: drawn short", "5", "0.1", "ABC", "100000", "100000", 1},
    };
    for (const auto& c : cases) {
        // No header extents, those between its points, and those of a unit
        // square at the origin.
        for (const int header : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (header == 1 ? ", header extents between its points"
                                                : header == 2 ? ", header extents of a unit square" : ""));
            const Groups text = {"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", c.height, "72", c.justification,
                                 "11", c.x, "21", c.y, "1", c.value};
            const Groups extents = {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0", "30", "0",
                                    "9", "$EXTMAX", "10", header == 1 ? c.x : "1", "20", header == 1 ? c.y : "1",
                                    "30", "0", "0", "ENDSEC"};
            dxftest::Drawing d;
            ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(concat(
                                               {header != 0 ? extents : Groups{}, painttest::tables(),
                                                {"0", "SECTION", "2", "ENTITIES"}, text, {"0", "ENDSEC", "0", "EOF"}}))),
                      1);
            dxf_bounds frame{};
            ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
            const double extent = std::max(frame.right - frame.left, frame.top - frame.bottom);
            const double kept = drawingScale;
            drawingScale = 2727300.041911 / extent;
            DrawnTextBoxes drawn(drawingScale, frame.left, frame.bottom);
            dxf_placement from = kDxfIdentityPlacement;
            from.x0 = -frame.left;
            from.y0 = -frame.bottom;
            const int painted = dxf_drawing_paint_target(d.get(), 0, drawn, from);
            drawingScale = kept;
            ASSERT_EQ(painted, 1);
            const double tolerance = extent * 1e-3;
            EXPECT_NEAR(frame.left, drawn.box.left, tolerance);
            EXPECT_NEAR(frame.bottom, drawn.box.bottom, tolerance);
            EXPECT_NEAR(frame.right, drawn.box.right, tolerance);
            EXPECT_NEAR(frame.top, drawn.box.top, tolerance);
            dxf_left_out left;
            ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
            EXPECT_EQ(left.texts_past_width_scale, c.pastWidthScale);
            EXPECT_EQ(left.texts_too_small, 0u);
        }
    }
}

// An MTEXT line's box ends at its last glyph: the blanks after it (spaces,
// tabs, no-break spaces) draw nothing and frame nothing; a line of blanks
// alone frames nothing either.
TEST(TextFrame, MtextLinesFramedToTheirLastGlyph) {
    Fixed_Measurer measurer(1000, 1300);
    Measurer_Scope scope(&measurer);
    struct Case {
        const char* value;
        double right;
    };
    const Case cases[] = {
        {"A             ", 11},
        {"A \\~\\~ ", 11},
        {"A^I^I", 11},
        {"AB{\\C1;   }", 12},
        // Its second line "BCD   ", from the frame's edge.
        {"A      \\PBCD   ", 13},
        {"A\\P                     ", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Groups mtext = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", "1", "1", c.value};
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, mtext)), 1);
        dxf_bounds b{};
        ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
        EXPECT_NEAR(b.left, 10, 0.01);
        EXPECT_NEAR(b.right, c.right, 0.01);
        EXPECT_NEAR(b.top, 20, 0.01);
    }
}

// A TEXT and an MTEXT line in Arial are framed by the face fontconfig gives
// for Arial, Liberation Sans: as wide as its advances (Pillow's, of the same
// file), from the foot of its "p" up the font height, 1.3 times the text
// height.
TEST(TextFrame, ArialTextsFramedByLiberationAdvances) {
    if (!vextest::requireTool("fc-match") || !vextest::requireTool(vextest::kPython)) return;
    const vextest::CommandResult face = vextest::run({"fc-match", "-f", "%{family[0]}\n%{file}", "Arial"});
    ASSERT_EQ(face.output.substr(0, face.output.find('\n')), "Liberation Sans")
        << "fontconfig gives another face for Arial: scripts/install-deps installs fonts-liberation2";
    const vextest::CommandResult judged = vextest::run(
        {vextest::kPython, "-c",
         "import sys\n"
         "from PIL import ImageFont\n"
         "font = ImageFont.truetype(sys.argv[1], 2048)\n"
         "ascent, descent = font.getmetrics()\n"
         "unit = 13 / (ascent + descent)\n"
         "print(repr(sum(font.getlength(c) for c in 'ABC DEF') * unit))\n"
         "print(repr((font.getbbox('p')[3] - ascent) * unit))\n",
         face.output.substr(face.output.find('\n') + 1)});
    ASSERT_EQ(judged.exitCode, 0) << "Pillow failed (python3-pil is installed by scripts/install-deps): "
                                  << judged.errors;
    double width = 0, descender = 0;
    ASSERT_EQ(std::sscanf(judged.output.c_str(), "%lf %lf", &width, &descender), 2) << judged.output;
    Measurer_Scope scope(&yt_freetype_text_measurer());
    const Groups entities[] = {
        {"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "10", "1", "ABC DEF"},
        // Hanging from its top, 10 below which lies its foot.
        {"0", "MTEXT", "8", "0", "10", "0", "20", "10", "40", "10", "71", "1", "1", "ABC DEF    "},
    };
    for (const Groups& entity : entities) {
        SCOPED_TRACE(entity[1]);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entity)), 1);
        dxf_bounds b{};
        ASSERT_EQ(dxf_drawing_painted_bounds(d.get(), &b), 1);
        expectBounds(b, {0, -descender, width, 13 - descender});
    }
}

// One vertical line, one horizontal line: a unit across them.
TEST(TextFrame, FlatDrawingsGetOneUnitAcross) {
    struct Case {
        Groups line;
        Box box;
    };
    const Case cases[] = {
        {{"10", "5", "20", "0", "11", "5", "21", "10"}, {4.5, 0, 5.5, 10}},
        {{"10", "0", "20", "-3", "11", "10", "21", "-3"}, {0, -3.5, 10, -2.5}},
    };
    for (const Case& c : cases) {
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({{"0", "LINE", "8", "0"}, c.line}))), 1);
        dxf_bounds b{};
        ASSERT_EQ(dxf_drawing_frame(d.get(), &b), 1);
        expectBounds(b, c.box);
    }
}

}  // namespace
