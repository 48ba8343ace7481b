// MTEXT codes and placement and the arrowheads of dimensions, on drawings
// that ezdxf writes in the test and on small inline ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::Groups;
using Calls = std::vector<std::string>;

// Runs the ezdxf script BODY, which adds entities to the model space MSP of
// a new R2000 drawing DOC, and paints the drawing at drawingScale SCALE:
// the drawables, or with ATTRIBUTES every call.
Calls paintEzdxf(const std::string& body, double scale = 1000, bool attributes = false) {
    if (!vextest::requireTool(vextest::kPython)) return {"no python"};
    vextest::ScratchDir dir;
    const std::string path = dir.file("drawing.dxf");
    const std::string script = "import sys, ezdxf\n"
                               "doc = ezdxf.new('R2000', setup=True)\n"
                               "msp = doc.modelspace()\n" +
                               body + "\ndoc.saveas(sys.argv[1])\n";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    EXPECT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    if (made.exitCode != 0) return {"ezdxf failed"};
    dxftest::Drawing d;
    if (dxf_drawing_load(d.get(), 0, path.c_str()) != 1) return {"load failed"};
    painttest::RecordingTarget target;
    drawingScale = scale;
    dxf_drawing_paint_target(d.get(), 0, target);
    return attributes ? target.calls : target.drawables();
}

struct Point {
    double x, y;
};

struct Drawn {
    std::string kind;  // polyline, polygon, text, ...
    std::vector<dxf_logical_point> points;
    std::string text;  // the value of a text
    int32_t height = 0;
};

// The drawables as kinds, points and text values.
std::vector<Drawn> parse(const Calls& calls) {
    std::vector<Drawn> out;
    for (const std::string& c : calls) {
        Drawn d;
        d.kind = c.substr(0, c.find(' '));
        if (d.kind == "text") {
            const size_t quote = c.find('\'');
            d.text = c.substr(quote + 1, c.size() - quote - 2);
            d.height = std::atoi(c.c_str() + c.find(" h") + 2);
        }
        const std::string rest = d.kind == "text" ? c.substr(5, c.find(' ', 5) - 5) : c.substr(d.kind.size());
        const char* p = rest.c_str();
        while (*p) {
            char* end;
            const long x = std::strtol(p, &end, 10);
            if (end == p || *end != ',') break;
            const long y = std::strtol(end + 1, &end, 10);
            d.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            if (d.kind != "polyline" && d.kind != "polygon") break;  // an ellipse's radii follow its centre
            p = end;
        }
        out.push_back(d);
    }
    return out;
}

std::vector<Drawn> ofKind(const std::vector<Drawn>& all, const std::string& kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : all) {
        if (d.kind == kind) out.push_back(d);
    }
    return out;
}

bool near(dxf_logical_point a, dxf_logical_point b, int32_t within = 1) {
    return std::abs(a.x - b.x) <= within && std::abs(a.y - b.y) <= within;
}

using y2dtest::Fixed_Measurer;
using y2dtest::Measurer_Scope;

// ---------------------------------------------------------------- MTEXT codes

TEST(MtextCodes, PercentCodesDecodeAsInText) {
    const std::vector<Drawn> drawn = parse(paintEzdxf(
        "msp.add_mtext('%%c25 %%d %%p', dxfattribs={'char_height': 1, 'insert': (0, 0)})\n"
        "msp.add_text('%%c25 %%d %%p', dxfattribs={'height': 1, 'insert': (0, 5)})\n"
        "msp.add_mtext('{\\\\C1;%%c}8\\\\P%%uUnder %%%', dxfattribs={'char_height': 1, 'insert': (0, 10)})\n"));
    const std::vector<Drawn> texts = ofKind(drawn, "text");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, "\u00D825 \u00B0 \u00B1");
    EXPECT_EQ(texts[1].text, "\u00D825 \u00B0 \u00B1");
    // In text read by its inline codes too, line by line, the red diameter
    // sign a run of its own.
    EXPECT_EQ(texts[2].text, "\u00D8");
    EXPECT_EQ(texts[3].text, "8");
    EXPECT_EQ(texts[4].text, "Under %");

    // %%u underscores its own line only.
    const Calls calls =
        painttest::paint({}, {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", "%%uA\\PB"}).drawables();
    EXPECT_EQ(calls, (Calls{"text 0,-10 h13 r0 s1024 o0 u255 'A'", "text 0,-26 h13 r0 s1024 o0 u0 'B'"}));
}

// ---------------------------------------------------------------- MTEXT placement

// An MTEXT of height 1 at (10, 20) holding TEXT, painted at drawingScale 100.
std::vector<Drawn> attached(int attachment, double rotation = 0, const std::string& text = "12345") {
    const Groups mtext = {"0",  "MTEXT", "8",  "0", "10", "10", "20", "20", "40", "1", "71", std::to_string(attachment),
                          "50", std::to_string(rotation), "1", text};
    return ofKind(parse(painttest::paint({}, mtext, 100).drawables()), "text");
}

TEST(MtextPlacement, EzdxfAttachments) {
    Fixed_Measurer measurer(600, 1000);  // 0.6 of the font height per character: 78 units for the 130 high font
    Measurer_Scope scope(&measurer);
    const std::vector<Drawn> texts = ofKind(
        parse(paintEzdxf("for n, a in enumerate((5, 3, 1)):\n"
                         "    msp.add_mtext('12345' if a != 1 else 'first\\\\Psecond', dxfattribs={'char_height': 1, "
                         "'insert': (10, 20 + 10 * n), 'attachment_point': a})",
                         100)),
        "text");
    ASSERT_EQ(texts.size(), 4u);
    // "12345" is 390 wide. Attachment 5 starts left of its point and ends right of it, half a
    // text height lower; attachment 3 ends at its point.
    EXPECT_TRUE(near(texts[0].points[0], {1000 - 195, 2000 - 50}, 0));
    EXPECT_LT(texts[0].points[0].x, 1000);
    EXPECT_GT(texts[0].points[0].x + 390, 1000);
    EXPECT_TRUE(near(texts[1].points[0], {1000 - 390, 3000 - 100}, 0));
    // Attachment 1: the first paragraph hanging from the point, the second
    // one 5/3 of a text height lower, both starting at the point.
    EXPECT_EQ(texts[2].text, "first");
    EXPECT_EQ(texts[3].text, "second");
    EXPECT_TRUE(near(texts[2].points[0], {1000, 3900}, 0));
    EXPECT_TRUE(near(texts[3].points[0], {1000, 3733}, 0));
}

// The texts the drawing at PATH draws at drawingScale 100, 0.6 of the font
// height a character (78 units, blanks too, in the 130 high font); none
// where it does not load.
std::vector<Drawn> textsDrawnFrom(const std::string& path) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    dxftest::Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    painttest::RecordingTarget target;
    drawingScale = 100;
    dxf_drawing_paint_target(d.get(), 0, target);
    return ofKind(parse(target.drawables()), "text");
}

// ezdxf's drawing add-on with a back end that prints where each text's
// baseline starts and the text, its glyphs 0.6 of the font height wide and
// 1.3 text heights high, ahead of a script's own lines.
const char* const kEzdxfBaselines = R"(
import sys, ezdxf
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext
from ezdxf.addons.drawing.backend import Backend
from ezdxf.tools.fonts import FontMeasurements
class Baselines(Backend):
    def set_background(self, color): pass
    def draw_point(self, pos, properties): pass
    def draw_line(self, start, end, properties): pass
    def draw_filled_polygon(self, points, properties): pass
    def draw_text(self, text, transform, properties, cap_height):
        o = transform.transform((0, 0, 0))
        print("%.6f %.6f %s" % (o.x, o.y, text))
    def get_font_measurements(self, cap_height, font=None):
        return FontMeasurements(baseline=0, cap_height=cap_height, x_height=cap_height / 2,
                                descender_height=cap_height / 5)
    def get_text_line_width(self, text, cap_height, font=None):
        return len(text) * cap_height * 1.3 * 0.6
    def clear(self): pass
    def finalize(self): pass
)";

// One-line MTEXTs of height 5 at the nine attachment points, beside where
// ezdxf's drawing add-on lays out their first baseline with the same
// widths (0.6 of the font height, 1.3 text heights, per character): the top
// row hangs its line's foot one height below the point, as ezdxf does;
// every row starts, centres or ends the line at the point by its width.
// The middle and bottom rows centre the line's height on the point and
// stand it on the point.
TEST(MtextPlacement, TopRowHangsFromThePointAsEzdxfLaysItOut) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("mtext.dxf");
    const std::string script = std::string(kEzdxfBaselines) + R"(
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for a in range(1, 10):
    msp.add_mtext("12345", dxfattribs={"char_height": 5, "insert": (10, 20 * a), "attachment_point": a})
doc.saveas(sys.argv[1])
Frontend(RenderContext(doc), Baselines()).draw_layout(msp)
)";
    const vextest::CommandResult laid = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(laid.exitCode, 0) << laid.errors;
    std::vector<Point> ezdxf;
    std::istringstream lines(laid.output);
    std::string text;
    for (Point p; lines >> p.x >> p.y >> text;) ezdxf.push_back({p.x * 100, p.y * 100});
    ASSERT_EQ(ezdxf.size(), 9u) << laid.output;

    const std::vector<Drawn> texts = textsDrawnFrom(path);
    ASSERT_EQ(texts.size(), 9u);
    const int32_t width = 5 * 390;  // five characters of 0.6 of the font's 650 units
    for (int a = 1; a <= 9; ++a) {
        SCOPED_TRACE(a);
        const Drawn& text = texts[static_cast<size_t>(a - 1)];
        const dxf_logical_point point{1000, 2000 * a};
        const int row = (a - 1) / 3, column = (a - 1) % 3;
        EXPECT_EQ(text.height, 650);
        EXPECT_NEAR(text.points[0].x, point.x - column * width / 2, 1);
        EXPECT_NEAR(text.points[0].x, ezdxf[static_cast<size_t>(a - 1)].x, 1);
        const int32_t foot[] = {point.y - 500, point.y - 250, point.y};
        EXPECT_NEAR(text.points[0].y, foot[row], 1);
        if (row == 0) {
            EXPECT_NEAR(text.points[0].y, ezdxf[static_cast<size_t>(a - 1)].y, 1);
        }
    }
}

// MTEXTs without codes but "\\P" and without a reference width, at the
// nine attachments: three paragraphs, one line, blanks of their own at the
// end of a paragraph and at the start of the first, a leading "\\P" (an
// empty first line) and a trailing one, a value of more than 2,047 bytes,
// and a dimension's block holding one. Each paragraph is drawn as it is
// written, no blank added, and its glyphs start, centre or end on the
// frame's edge where ezdxf's drawing add-on lays them out with the same
// widths (0.6 of the font height, 1.3 text heights, per character); the
// baselines of the top row and of the dimension lie where ezdxf's do.
TEST(MtextPlacement, PlainParagraphsStartOnTheFrameEdgeAsEzdxfLaysThemOut) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    struct Made {
        std::string value;
        int attachment;
    };
    std::vector<Made> made;
    int tag = 0;
    auto word = [&]() { return "W" + std::to_string(++tag); };  // no two alike
    std::string lorem;
    while (lorem.size() < 2100) lorem += " lorem ipsum";
    for (int a = 1; a <= 9; ++a) {
        made.push_back({word() + "\\P" + word() + "\\P" + word(), a});
        made.push_back({word(), a});
        made.push_back({word() + "  \\P" + word() + " ", a});
        // ezdxf counts a first line's leading blanks in its width, where the
        // sheet centres or ends its text without them.
        if ((a - 1) % 3 == 0) made.push_back({"  " + word() + "\\P" + word(), a});
        made.push_back({"\\P" + word() + "\\P" + word(), a});
        made.push_back({word() + "\\P" + word() + "\\P", a});
        made.push_back({word() + lorem + "\\P" + word(), a});
    }
    const std::string dimensionText = word() + "\\P" + word();
    std::string values;
    for (const Made& m : made) values += "    (r'" + m.value + "', " + std::to_string(m.attachment) + "),\n";
    vextest::ScratchDir dir;
    const std::string path = dir.file("mtext.dxf");
    const std::string script = std::string(kEzdxfBaselines) + R"(
doc = ezdxf.new("R2000", setup=True)
msp = doc.modelspace()
made = [
)" + values + R"(]
for i, (value, a) in enumerate(made):
    msp.add_mtext(value, dxfattribs={"char_height": 1, "insert": (10, -8 * i), "attachment_point": a})
msp.add_linear_dim(base=(0, 30), p1=(0, 20), p2=(40, 20), text=r')" +
                               dimensionText + R"(', dimstyle="EZDXF").render()
doc.saveas(sys.argv[1])
Frontend(RenderContext(doc), Baselines()).draw_layout(msp)
)";
    const vextest::CommandResult laid = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(laid.exitCode, 0) << laid.errors;
    // ezdxf's lines by their text without the blanks around it.
    const auto trimmed = [](const std::string& text) {
        const size_t from = text.find_first_not_of(' ');
        return from == std::string::npos ? std::string() : text.substr(from, text.find_last_not_of(' ') + 1 - from);
    };
    struct Laid {
        Point origin;
        size_t leading;  // blanks
    };
    std::map<std::string, Laid> ezdxf;
    std::istringstream output(laid.output);
    for (std::string line; std::getline(output, line);) {
        std::istringstream fields(line);
        Laid l{};
        fields >> l.origin.x >> l.origin.y;
        std::string text;
        std::getline(fields, text);
        text = text.substr(1);  // the blank after the numbers
        l.leading = text.find_first_not_of(' ');
        l.origin = {l.origin.x * 100, l.origin.y * 100};
        ezdxf[trimmed(text)] = l;
    }

    const std::vector<Drawn> texts = textsDrawnFrom(path);
    // The paragraphs each MTEXT is drawn as, in order, with its attachment
    // (0: the dimension's).
    std::vector<std::pair<std::string, int>> paragraphs;
    const auto split = [&](const std::string& value, int attachment) {
        for (size_t from = 0;;) {
            const size_t end = std::min(value.find("\\P", from), value.size());
            if (end > from) paragraphs.emplace_back(value.substr(from, end - from), attachment);
            if (end == value.size()) break;
            from = end + 2;
        }
    };
    for (const Made& m : made) split(m.value, m.attachment);
    split(dimensionText, 0);
    ASSERT_EQ(texts.size(), paragraphs.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto& [paragraph, attachment] = paragraphs[i];
        SCOPED_TRACE(paragraph.substr(0, 20) + " at " + std::to_string(attachment));
        EXPECT_EQ(texts[i].text, paragraph);
        const auto found = ezdxf.find(trimmed(paragraph));
        ASSERT_NE(found, ezdxf.end()) << laid.output;
        // Where the glyphs start, the glyphs after it as wide in both.
        const double start = texts[i].points[0].x + 78.0 * texts[i].text.find_first_not_of(' ');
        const double ezdxfStart = found->second.origin.x + 78.0 * found->second.leading;
        EXPECT_NEAR(start, ezdxfStart, 10);
        if (attachment <= 3) {
            EXPECT_NEAR(texts[i].points[0].y, found->second.origin.y, 10);
        }
    }
}

// A later paragraph keeps the blanks it starts with, drawn from the edge of
// the frame as the first is (ezdxf's layout of a text without codes drops
// them).
TEST(MtextPlacement, PlainParagraphsKeepTheirOwnBlanks) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const std::vector<Drawn> texts = attached(1, 0, "AB\\P  CD \\P\\PEF");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "AB");
    EXPECT_EQ(texts[1].text, "  CD ");
    EXPECT_EQ(texts[2].text, "EF");
    for (const Drawn& t : texts) EXPECT_EQ(t.points[0].x, 1000);
    // The empty paragraph takes a line.
    EXPECT_NEAR(texts[1].points[0].y - texts[2].points[0].y, 2 * (texts[0].points[0].y - texts[1].points[0].y), 2);
}

TEST(MtextPlacement, AttachmentPointPlacesTheLines) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const int32_t width = 5 * 78;  // 0.6 of the font's 130 units a character
    const struct {
        int attachment;
        dxf_logical_point start;
    } cases[] = {
        {1, {1000, 2000 - 100}},             // the first line hanging from the point
        {2, {1000 - width / 2, 2000 - 100}}, // centred
        {3, {1000 - width, 2000 - 100}},     // ending at it
        {4, {1000, 2000 - 50}},              // middle: half a text height lower
        {5, {1000 - width / 2, 2000 - 50}},  // centred on it both ways
        {6, {1000 - width, 2000 - 50}},
        {7, {1000, 2000}},  // one line: its last line at the point
        {8, {1000 - width / 2, 2000}},
        {9, {1000 - width, 2000}},
        {0, {1000, 2000 - 100}},  // out of range: as 1
        {10, {1000, 2000 - 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attachment);
        const std::vector<Drawn> texts = attached(c.attachment);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(near(texts[0].points[0], c.start)) << texts[0].points[0].x << "," << texts[0].points[0].y;
        EXPECT_EQ(texts[0].height, 130);
    }
}

TEST(MtextPlacement, LinesAndRotationFollowTheAttachment) {
    Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    // Three lines, middle right: each line ends at the point's x; the block
    // of lines (one text height and two steps of 5/3 of it, from the top of
    // the first line to the foot of the last) is centred on it. Each line
    // is held in whole units, so the lines may lie a unit higher each.
    const double block = 100 + 2 * 500.0 / 3;
    const std::vector<Drawn> lines = attached(6, 0, "1\\P12\\P123");
    ASSERT_EQ(lines.size(), 3u);
    const char* values[] = {"1", "12", "123"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, values[i]);
        // The text ends at the point.
        const int32_t width = static_cast<int32_t>(78 * lines[i].text.size());
        EXPECT_NEAR(lines[i].points[0].x + width, 1000, 1);
        EXPECT_NEAR(lines[i].points[0].y, 2000 + block / 2 - 100 - 500.0 / 3 * static_cast<double>(i), 2);
    }
    // Bottom left, two lines: the last line at the point.
    const std::vector<Drawn> bottom = attached(7, 0, "A\\PB");
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_TRUE(near(bottom[0].points[0], {1000, 2167}));
    EXPECT_TRUE(near(bottom[1].points[0], {1000, 2000}));
    // Turned a quarter: "ends at it" is along the text's direction, up,
    // hanging from the point to its right.
    const std::vector<Drawn> turned = attached(3, 90);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_TRUE(near(turned[0].points[0], {1000 + 100, 2000 - 390}))
        << turned[0].points[0].x << "," << turned[0].points[0].y;
}

TEST(MtextPlacement, WidthsFromTheMeasurerOrHalfTheHeightPerCharacter) {
    dxf_paint_font font;
    font.height = 100;
    {
        Fixed_Measurer measurer(600, 1000);
        Measurer_Scope scope(&measurer);
        EXPECT_EQ(dxf_text_width(font, u"12345"), 300);
        EXPECT_EQ(dxf_text_width(font, u""), 0);
    }
    {
        // Nothing to measure with: the estimate.
        Measurer_Scope scope(nullptr);
        EXPECT_EQ(dxf_text_width(font, u"12345"), 250);
        const std::vector<Drawn> texts = attached(3);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].points[0].x, 1000 - 325);  // drawn in the font of 130 units
    }
    // The fonts of the machine: a wider text measures wider, and an MTEXT of
    // attachment 3 ends at its point by that width.
    const int32_t narrow = dxf_text_width(font, u"iiii"), wide = dxf_text_width(font, u"WWWW");
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, narrow);
    const std::vector<Drawn> texts = attached(3);
    ASSERT_EQ(texts.size(), 1u);
    font.height = 130;
    EXPECT_NEAR(texts[0].points[0].x + dxf_text_width(font, u"12345"), 1000, 1);
}

// ---------------------------------------------------------------- arrows

TEST(DimensionArrows, NamesMapToShapesWithoutRegardToCase) {
    const struct {
        const char* name;
        int code;
        int fill;
    } cases[] = {
        // The host's names keep their shapes.
        {"_DOUBLE_CLOSED", 1, 0}, {"_DOTBLANK", 2, 0}, {"_DOT", 3, 0},   {"_OBLIQUE", 4, 0}, {"_INTEGRAL", 5, 0},
        {"_BOXBLANK", 6, 0},      {"_BOXFILLED", 7, 0}, {"_DOUBLE_FILLED", 8, 0}, {"_DOUBLE_OPEN", 9, 0},
        {"_NONE", 10, 0},         {"_FILLED", 0, 0},   {"_CLOSED", 0, 1}, {"_OPEN", 0, 2},
        // DXF's standard arrow blocks, in any case.
        {"_ARCHTICK", 4, 0},      {"_archtick", 4, 0}, {"_CLOSEDBLANK", 0, 1}, {"_ClosedBlank", 0, 1},
        {"_DATUMBLANK", 0, 1},    {"_CLOSEDFILLED", 0, 0}, {"_DATUMFILLED", 0, 0}, {"", 0, 0},
        {"_OPEN30", 0, 2},        {"_open90", 0, 2},   {"_DOTSMALL", 11, 0}, {"_SMALL", 2, 0},
        {"_Origin", 2, 0},        {"_dot", 3, 0},      {"_none", 10, 0},
        // Others: the filled arrow.
        {"_ORIGIN2", 0, 0},       {"MyArrow", 0, 0},   {"_DOTX", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dxf_arrow_code(c.name), c.code) << c.name;
        EXPECT_EQ(dxf_arrow_fill_kind(c.name), c.fill) << c.name;
    }
}

// Two-point polylines through P at 45 degrees, centred on it.
int ticksAt(const std::vector<Drawn>& drawn, dxf_logical_point p) {
    int count = 0;
    for (const Drawn& d : ofKind(drawn, "polyline")) {
        if (d.points.size() != 2) continue;
        const dxf_logical_point a = d.points[0], b = d.points[1];
        const dxf_logical_point middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (near(middle, p) && a.x != b.x && std::abs(std::abs(a.x - b.x) - std::abs(a.y - b.y)) <= 2) ++count;
    }
    return count;
}

// Polylines starting at P.
int sidesFrom(const std::vector<Drawn>& drawn, dxf_logical_point p) {
    int count = 0;
    for (const Drawn& d : ofKind(drawn, "polyline")) count += d.points.size() == 2 && near(d.points[0], p, 0);
    return count;
}

// Drawables of KIND with a point within WITHIN of P.
std::vector<Drawn> near(const std::vector<Drawn>& drawn, const std::string& kind, dxf_logical_point p,
                        int32_t within = 500) {
    std::vector<Drawn> out;
    for (const Drawn& d : ofKind(drawn, kind)) {
        if (std::any_of(d.points.begin(), d.points.end(), [&](dxf_logical_point q) { return near(q, p, within); })) {
            out.push_back(d);
        }
    }
    return out;
}

TEST(DimensionArrows, DxfArrowBlocksOfEzdxf) {
    // Linear dimensions of 10 with their lines at y = 3 and y = 23, and
    // two radius dimensions of circles of radius 5 at (50, 0) and (70, 0).
    const std::vector<Drawn> drawn = parse(paintEzdxf(
        "msp.add_linear_dim(base=(5, 3), p1=(0, 0), p2=(10, 0), override={'dimblk': 'ARCHTICK'}).render()\n"
        "msp.add_linear_dim(base=(5, 23), p1=(0, 20), p2=(10, 20), override={'dimblk': 'CLOSEDBLANK'}).render()\n"
        "msp.add_radius_dim(center=(50, 0), radius=5, angle=45, override={'dimblk': ''}).render()\n"
        "msp.add_radius_dim(center=(70, 0), radius=5, angle=45).render()"));
    for (const dxf_logical_point end : {dxf_logical_point{0, 3000}, dxf_logical_point{10000, 3000}}) {
        SCOPED_TRACE("ARCHTICK");
        // The arrow block's tick alone, and no filled triangle.
        EXPECT_EQ(ticksAt(drawn, end), 1);
        EXPECT_TRUE(near(drawn, "polygon", end).empty());
    }
    for (const dxf_logical_point end : {dxf_logical_point{0, 23000}, dxf_logical_point{10000, 23000}}) {
        SCOPED_TRACE("CLOSEDBLANK");
        // The arrow block's outline alone (one of its sides starts at the
        // tip), no polygon.
        EXPECT_EQ(sidesFrom(drawn, end), 1);
        EXPECT_TRUE(near(drawn, "polygon", end).empty());
    }
    // The arrow of a radius dimension drawn with the closed filled block: a
    // filled triangle with its tip on the circle.
    const std::vector<Drawn> filled = near(drawn, "polygon", {53535, 3535});
    ASSERT_EQ(filled.size(), 1u);
    ASSERT_EQ(filled[0].points.size(), 3u);
    EXPECT_TRUE(near(filled[0].points[0], {53535, 3535}));
    // ezdxf's own radius style names the closed blank arrow: an outline.
    EXPECT_TRUE(near(drawn, "polygon", {73535, 3535}).empty());
    EXPECT_EQ(near(drawn, "polyline", {73535, 3535}).size(), 4u);  // three sides and the dimension line
}

Calls paintDimension(const char* override1, const char* override2, const char* arrowBlock) {
    const Groups all = painttest::dimensionDrawing(override1, override2, arrowBlock);
    const auto split = std::find(all.begin(), all.end(), "SPLIT");
    return painttest::paint(Groups(all.begin(), split), Groups(split + 1, all.end()), 100).drawables();
}

// p polyline, g polygon, f filled ellipse, e outline ellipse.
std::string shapes(const Calls& calls) {
    std::string out;
    for (const Drawn& d : parse(calls)) {
        out += d.kind == "polyline" ? "p" : d.kind == "polygon" ? "g" : d.kind.substr(0, 1);
    }
    return out;
}

TEST(DimensionArrows, ArrowBlockGivesTheShapeUnlessOverridden) {
    const struct {
        const char* override1;
        const char* override2;
        const char* block;
        const char* shapes;  // first end, second end, then the block's line
    } cases[] = {
        {nullptr, nullptr, "_ARCHTICK", "p" "p" "p"},
        {nullptr, nullptr, "_archtick", "p" "p" "p"},
        {nullptr, nullptr, "_DotSmall", "f" "f" "p"},
        {nullptr, nullptr, "_ORIGIN", "e" "e" "p"},
        {nullptr, nullptr, "_ClosedBlank", "ppp" "ppp" "p"},
        {nullptr, nullptr, "_OPEN30", "pp" "pp" "p"},
        {nullptr, nullptr, "_DATUMFILLED", "pppg" "pppg" "p"},
        // An override names the shape of its end; the other end keeps the
        // block's.
        {"_BOXFILLED", nullptr, "_ARCHTICK", "ppppg" "p" "p"},
        {nullptr, "_none", "_CLOSEDBLANK", "ppp" "" "p"},
        // An override the painter does not know leaves the block's shape.
        {"_UNKNOWN", "_OPEN90", "_DOTSMALL", "f" "f" "p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shapes(paintDimension(c.override1, c.override2, c.block)), c.shapes)
            << (c.override1 ? c.override1 : "-") << " " << (c.override2 ? c.override2 : "-") << " " << c.block;
    }
}

// A linear dimension whose block holds its line (0,0)-(10,0) and arrow
// INSERTs of FIRST at (0,0) and SECOND at (10,0), with the arrow overrides
// OVERRIDE1 and OVERRIDE2 (none when null). DEFINED names the blocks the
// drawing defines: each holds a circle of radius 0.1, or nothing when its
// name ends in a colon.
Calls paintArrowEnds(const char* first, const char* second, const char* override1, const char* override2,
                     std::initializer_list<std::string> defined) {
    Groups blocks;
    for (std::string name : defined) {
        const bool empty = name.back() == ':';
        if (empty) name.pop_back();
        blocks = painttest::concat({blocks, {"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", "0", "20", "0"}});
        if (!empty) blocks = painttest::concat({blocks, {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.1"}});
        blocks = painttest::concat({blocks, {"0", "ENDBLK"}});
    }
    blocks = painttest::concat({blocks,
                                {"0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                                 "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                                 "0", "INSERT", "8", "0", "2", first, "10", "0", "20", "0", "50", "0",
                                 "0", "INSERT", "8", "0", "2", second, "10", "10", "20", "0", "50", "180",
                                 "0", "ENDBLK"}});
    Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*D1", "3", "STANDARD", "10", "10", "20", "0",
                        "13", "0", "23", "-5", "14", "10", "24", "-5", "50", "0", "70", "0",
                        "100", "AcDbDimension", "100", "AcDbAlignedDimension",
                        "1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    if (override1) dimension = painttest::concat({dimension, {"1070", "6", "1005", override1}});
    if (override2) dimension = painttest::concat({dimension, {"1070", "7", "1005", override2}});
    dimension = painttest::concat({dimension, {"1002", "}"}});
    return painttest::paint(blocks, dimension, 100).drawables();
}

TEST(DimensionArrows, AnEndWhoseArrowBlockHoldsEntitiesIsDrawnByTheBlockAlone) {
    const struct {
        const char* first;
        const char* second;
        const char* override1;
        const char* override2;
        std::initializer_list<std::string> defined;
        const char* shapes;  // the painter's at the first end and the second, the block's line, the INSERTs'
    } cases[] = {
        // Both blocks drawn by their INSERTs: nothing of the painter's.
        {"_CLOSED", "_CLOSED", nullptr, nullptr, {"_CLOSED"}, "" "" "p" "e" "e"},
        // Found by name without regard to case, as the INSERT finds it.
        {"_closed", "_Closed", nullptr, nullptr, {"_CLOSED"}, "" "" "p" "e" "e"},
        // Defined but empty, or missing: the painter's closed arrows.
        {"_CLOSED", "_CLOSED", nullptr, nullptr, {"_CLOSED:"}, "ppp" "ppp" "p"},
        {"_CLOSED", "_CLOSED", nullptr, nullptr, {}, "ppp" "ppp" "p"},
        // Each end by the block of its own INSERT.
        {"_DOT", "_OPEN", nullptr, nullptr, {"_DOT"}, "" "pp" "p" "e"},
        {"_DOT", "_ARCHTICK", nullptr, nullptr, {"_ARCHTICK", "_DOT:"}, "f" "" "p" "e"},
        // An override does not bring the painter's shape back where the
        // arrow block draws the end; where it is missing, the override
        // names the shape.
        {"_CLOSED", "_CLOSED", "_BOXFILLED", "_DOT", {"_CLOSED"}, "" "" "p" "e" "e"},
        {"_CLOSED", "_OPEN", "_BOXFILLED", "_DOT", {"_CLOSED"}, "" "f" "p" "e"},
        {"_CLOSED", "_OPEN", "_BOXFILLED", "_DOT", {}, "ppppg" "f" "p"},
        // _NONE draws nothing, defined empty or not at all.
        {"_NONE", "_NONE", nullptr, nullptr, {"_NONE:"}, "" "" "p"},
        {"_NONE", "_NONE", nullptr, nullptr, {}, "" "" "p"},
    };
    for (const auto& c : cases) {
        std::string defined;
        for (const std::string& name : c.defined) defined += name + " ";
        EXPECT_EQ(shapes(paintArrowEnds(c.first, c.second, c.override1, c.override2, c.defined)), c.shapes)
            << c.first << " " << c.second << " " << (c.override1 ? c.override1 : "-") << " "
            << (c.override2 ? c.override2 : "-") << " defined: " << defined;
    }
}

// How far the filled shapes centred within a unit of AT reach from it: a
// filled ellipse by its radius, an outline one by its radius and half its
// line weight (a ring drawn wide), in logical units.
double discAt(const Calls& calls, dxf_logical_point at) {
    double reach = 0;
    int weight = 0;
    for (const std::string& c : calls) {
        if (c.rfind("weight ", 0) == 0) weight = std::atoi(c.c_str() + 7);
        const bool filled = c.rfind("filled ", 0) == 0;
        if (!filled && c.rfind("ellipse ", 0) != 0) continue;
        int x, y, major, minor;
        if (std::sscanf(c.c_str() + (filled ? 7 : 8), "%d,%d %d,%d", &x, &y, &major, &minor) != 4) continue;
        if (!near({x, y}, at, 1000)) continue;
        reach = std::max(reach, std::max(major, minor) + (filled ? 0 : weight / 2.0));
    }
    return reach;
}

// ezdxf's linear dimensions of 20 whose arrows are its DOT and DOTSMALL
// blocks, with an arrow size of 3 given by the dimension itself: the donut
// of each arrow block shows as a filled disc of the size ezdxf draws (radius
// 1.5 and 0.375). Without the arrow blocks, the painter's own dots take the
// dimension's arrow size.
TEST(DimensionArrows, DotArrowsOfEzdxfAreDiscsOfTheirSize) {
    const struct {
        const char* block;
        double radius;  // of ezdxf's disc
        int32_t own;    // of the painter's own dot, in logical units
    } cases[] = {
        // The painter's dot: 3 x 16/3 x 0.04 (a quarter of it for the small dot).
        {"DOT", 1.5, 640},
        {"DOTSMALL", 0.375, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string dimension = std::string("msp.add_linear_dim(base=(0, 5), p1=(0, 0), p2=(20, 0), ") +
                                      "override={'dimblk': '" + c.block + "', 'dimasz': 3}).render()\n";
        const Calls drawn = paintEzdxf(dimension, 1000, true);
        for (const dxf_logical_point tip : {dxf_logical_point{0, 5000}, dxf_logical_point{20000, 5000}}) {
            EXPECT_NEAR(discAt(drawn, tip), c.radius * 1000, c.radius * 100) << tip.x;
        }
        const Calls own = paintEzdxf(dimension + "doc.blocks.delete_block('_" + c.block + "', safe=False)");
        for (const dxf_logical_point tip : {dxf_logical_point{0, 5000}, dxf_logical_point{20000, 5000}}) {
            const std::vector<Drawn> dots = near(parse(own), "filled", tip, 1);
            ASSERT_EQ(dots.size(), 1u) << tip.x;
            EXPECT_EQ(discAt(own, tip), c.own) << tip.x;
        }
    }
}

// A radial or diametric dimension whose block holds its line (0,0)-(10,0)
// and then INSERTs of BLOCK at (0,0) and (10,0).
// With DEFINED, the drawing defines BLOCK holding CONTENT.
Calls paintPointed(const char* subclass, const char* block, bool defined = false, const Groups& content = {}) {
    Groups blocks = {"0", "BLOCK", "8", "0", "2", "*R", "70", "1", "10", "0", "20", "0",
                     "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                     "0", "INSERT", "8", "0", "2", block, "10", "0", "20", "0",
                     "0", "INSERT", "8", "0", "2", block, "10", "10", "20", "0",
                     "0", "ENDBLK"};
    if (defined) {
        blocks = painttest::concat(
            {{"0", "BLOCK", "8", "0", "2", block, "70", "0", "10", "0", "20", "0"}, content, {"0", "ENDBLK"}, blocks});
    }
    const Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*R", "3", "STANDARD", "10", "5", "20", "5",
                              "15", "6", "25", "6", "70", "0", "100", "AcDbDimension", "100", subclass};
    return painttest::paint(blocks, dimension, 10).drawables();
}

TEST(DimensionArrows, RadialAndDiametricArrowBlocks) {
    // Radial: every INSERT draws at the line's start; the block's name
    // chooses the shape. The block's own line comes last.
    EXPECT_EQ(shapes(paintPointed("AcDbRadialDimension", "_CLOSEDFILLED")), "pppg" "pppg" "p");
    EXPECT_EQ(shapes(paintPointed("AcDbRadialDimension", "_ClosedBlank")), "ppp" "ppp" "p");
    EXPECT_EQ(shapes(paintPointed("AcDbRadialDimension", "_ARCHTICK")), "p" "p" "p");
    // Diametric: the INSERTs on the line's ends.
    EXPECT_EQ(shapes(paintPointed("AcDbDiametricDimension", "_DOTSMALL")), "f" "f" "p");
    EXPECT_EQ(shapes(paintPointed("AcDbDiametricDimension", "_OPEN30")), "pp" "pp" "p");
    // An arrow block that holds entities draws its INSERTs' ends alone; an
    // empty one leaves them to the painter.
    const Groups circle = {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.1"};
    EXPECT_EQ(shapes(paintPointed("AcDbRadialDimension", "_CLOSEDFILLED", true, circle)), "p" "e" "e");
    EXPECT_EQ(shapes(paintPointed("AcDbRadialDimension", "_CLOSEDFILLED", true)), "pppg" "pppg" "p");
    EXPECT_EQ(shapes(paintPointed("AcDbDiametricDimension", "_DOTSMALL", true, circle)), "p" "e" "e");
    EXPECT_EQ(shapes(paintPointed("AcDbDiametricDimension", "_DOTSMALL", true)), "f" "f" "p");
}

// Radial and diametric dimensions whose arrow INSERTs come before the
// block's line, or whose block has no line (definition point (5, 5), point
// 15 at (10, 5) or (15, 5)), at scale 10 with arrow size 2.5: each arrow's
// tip is its INSERT's point, its body where the INSERT turns the arrow
// block's (along -x), whatever the line and the definition points say. An
// arrow block that paints something draws its end alone.
TEST(DimensionArrows, RadialAndDiametricArrowsLieAsTheirInserts) {
    const Groups circle = {"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.1"};
    auto insert = [](const char* block, const char* x, const char* y, const char* rotation) {
        return Groups{"0", "INSERT", "8", "0", "2", block, "10", x, "20", y, "50", rotation};
    };
    auto lineOf = [](const char* x1, const char* y1, const char* x2, const char* y2) {
        return Groups{"0", "LINE", "8", "0", "10", x1, "20", y1, "11", x2, "21", y2};
    };
    const struct {
        const char* what;
        const char* subclass;
        const char* d4x;
        Groups entities;
        bool definesArrow;
        Calls drawn;
    } cases[] = {
        {"radius, text outside", "AcDbRadialDimension", "10",
         painttest::concat({insert("_CLOSEDFILLED", "10", "0", "180"), lineOf("13", "0", "20", "0")}), false,
         {"polyline 100,0 124,4", "polyline 100,0 124,-4", "polyline 124,4 124,-4", "polygon 100,0 124,4 124,-4",
          "polyline 130,0 200,0"}},
        {"radius, text inside", "AcDbRadialDimension", "10",
         painttest::concat({insert("_CLOSEDFILLED", "10", "0", "0"), lineOf("0", "0", "7", "0")}), false,
         {"polyline 100,0 75,-4", "polyline 100,0 75,4", "polyline 75,-4 75,4", "polygon 100,0 75,-4 75,4",
          "polyline 0,0 70,0"}},
        {"radius without a line", "AcDbRadialDimension", "10", insert("_CLOSEDFILLED", "10", "5", "0"), false,
         {"polyline 100,50 75,45", "polyline 100,50 75,54", "polyline 75,45 75,54", "polygon 100,50 75,45 75,54"}},
        {"radius without a line, its arrow turned against the definition points", "AcDbRadialDimension", "10",
         insert("_CLOSEDFILLED", "10", "5", "180"), false,
         {"polyline 100,50 124,54", "polyline 100,50 124,45", "polyline 124,54 124,45",
          "polygon 100,50 124,54 124,45"}},
        {"diameter, both ends", "AcDbDiametricDimension", "15",
         painttest::concat({insert("_OPEN", "5", "5", "180"), insert("_OPEN", "15", "5", "0"),
                            lineOf("5", "5", "15", "5")}),
         false,
         {"polyline 50,50 74,54", "polyline 50,50 74,45", "polyline 150,50 125,45", "polyline 150,50 125,54",
          "polyline 50,50 150,50"}},
        {"diameter without a line", "AcDbDiametricDimension", "15", insert("_OPEN", "15", "5", "0"), false,
         {"polyline 150,50 125,45", "polyline 150,50 125,54"}},
        {"radius, its arrow block defined", "AcDbRadialDimension", "10",
         painttest::concat({insert("_CLOSEDFILLED", "10", "0", "180"), lineOf("13", "0", "20", "0")}), true,
         {"ellipse 100,0 1,1 0,0 32768", "polyline 130,0 200,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Groups blocks = painttest::concat(
            {{"0", "BLOCK", "8", "0", "2", "*R", "70", "1", "10", "0", "20", "0"}, c.entities, {"0", "ENDBLK"}});
        if (c.definesArrow) {
            blocks = painttest::concat(
                {{"0", "BLOCK", "8", "0", "2", "_CLOSEDFILLED", "70", "0", "10", "0", "20", "0"}, circle,
                 {"0", "ENDBLK"}, blocks});
        }
        const Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*R", "3", "STANDARD", "10", "5", "20", "5",
                                  "15", c.d4x, "25", "5", "70", "0", "100", "AcDbDimension", "100", c.subclass};
        EXPECT_EQ(painttest::paint(blocks, dimension, 10).drawables(), c.drawn);
    }
}

// A dimension drawn from its own block, whose arrow blocks the drawing
// does not define, takes the shape of an end from a bare pair 1070 "6" or
// "7" of its extended data, outside a DSTYLE list as inside one: a filled
// dot at its first end, the filled arrow of its arrow blocks at the other.
TEST(DimensionArrows, BarePairsNameTheShapeOfAnEnd) {
    const Groups blocks = {"0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                           "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSEDFILLED", "10", "0", "20", "0", "50", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSEDFILLED", "10", "10", "20", "0", "50", "180",
                           "0", "ENDBLK"};
    const Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*D1", "3", "STANDARD", "10", "10", "20", "0",
                              "13", "0", "23", "-5", "14", "10", "24", "-5", "50", "0", "70", "0",
                              "100", "AcDbDimension", "100", "AcDbAlignedDimension"};
    const struct {
        const char* what;
        Groups data;
    } cases[] = {
        {"bare", {"1001", "ACAD", "1070", "6", "1000", "_DOT"}},
        {"in a list", {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1000", "_DOT", "1002", "}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shapes(painttest::paint(blocks, painttest::concat({dimension, c.data}), 100).drawables()),
                  "f" "pppg" "p");
    }
    // Without the pairs, both ends are filled arrows.
    EXPECT_EQ(shapes(painttest::paint(blocks, dimension, 100).drawables()), "pppg" "pppg" "p");
}

// A dimension without a block whose style names a block of the drawing as
// its arrow draws that block at each tip, scaled by the arrow size (2.5)
// and turned along the line: the block's circle of radius 0.1 about (-1, 0)
// lies 2.5 inside each end of the line at y 3, 0.25 in radius. A name the
// drawing does not define draws the closed filled arrow, as does no name.
TEST(DimensionArrows, ArrowsOfDimensionsWithoutBlocksFromTheDrawing) {
    const Groups arrowBlock = {"0", "BLOCK", "8", "0", "2", "MyArrow", "70", "0", "10", "0", "20", "0",
                               "0", "CIRCLE", "8", "0", "10", "-1", "20", "0", "40", "0.1", "0", "ENDBLK"};
    const Groups dimension = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "10", "5", "20", "3",
                              "13", "0", "23", "0", "14", "10", "24", "0"};
    const Groups style = {"77", "1", "6", "myarrow", "7", "NotABlock"};
    const Calls calls = painttest::paint(arrowBlock, dimension, 100, painttest::layerTables({}, style)).drawables();
    const std::vector<Drawn> drawn = parse(calls);
    ASSERT_EQ(ofKind(drawn, "ellipse").size(), 1u);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("ellipse 250,300 25,25 ", 0) == 0;
    }));
    // The second end: the table's closed filled arrow, its tip at (10, 3).
    const std::vector<Drawn> filled = near(drawn, "polygon", {1000, 300}, 1);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].points.size(), 3u);
}

// A dimension that comes without a block is painted with its measurement,
// read as an MTEXT's text: the diameter sign and the degree sign decoded.
TEST(DimensionText, DimensionsWithoutBlocksShowTheirMeasurement) {
    const Groups dimensions = {
        "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "4", "10", "0", "20", "0", "15", "20", "25", "0",
        "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "3", "10", "0", "20", "50", "15", "30", "25", "50",
        "1", "<> typ",
        "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "5", "15", "0", "25", "100", "13", "10", "23", "100",
        "14", "0", "24", "110", "10", "5", "20", "105",
        "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "1", "13", "10", "23", "5", "14", "30", "24", "5",
        "10", "30", "20", "10", "1", " "};
    std::vector<std::string> texts;
    for (const Drawn& d : ofKind(parse(painttest::paint({}, dimensions, 10).drawables()), "text")) {
        texts.push_back(d.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"R20.0000", "\u00D830.0000 typ", "90\u00B0"}));
}

}  // namespace
