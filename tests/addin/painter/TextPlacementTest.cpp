// TEXTs placed as the format places them beyond their justification:
// mirrored by their generation flags (71) about their alignment point, and
// stretched with the block whose INSERT scales its axes apart; constant
// ATTDEFs drawn as the TEXTs of their block; MTEXT codes of sizes the
// sheet cannot hold ignored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;
using y2dtest::Measurer_Scope;

// Measures as ezdxf's font without outlines does: each character as wide
// as the text is high (the font height's 1/1.3), the cap height the text
// height and the descender a third of it.
class EzdxfLikeMeasurer : public y2dtest::Fixed_Measurer {
public:
    EzdxfLikeMeasurer() : Fixed_Measurer(1000, 1300) {}
    bool heights(const YT_Font_Description&, int32_t height, int32_t& cap, int32_t& descender) override {
        cap = static_cast<int32_t>(std::lround(height / 1.3));
        descender = static_cast<int32_t>(std::lround(height / 1.3 / 3));
        return true;
    }
};

struct Box {
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
};

// Takes the box of each text drawn: its measured width along its rotation
// from its start, from its descender to its cap height across it, its
// upright strokes leaning by the font's oblique angle; in drawing units at
// drawingScale kScale.
constexpr double kScale = 1000;
class BoxTarget : public painttest::IgnoringTarget {
public:
    std::vector<Box> boxes;
    void text(dxf_logical_point at, const std::u16string& value) override {
        const double w = dxf_text_width(font, value);
        int32_t cap = 0, descender = 0;
        YT_Font_Description description;
        description.face = font.name;
        yt_measure_heights(yt_text_measurer(), description, font.height, cap, descender);
        const double turn = 2 * M_PI / 65536;
        const double a = font.rotation * turn;
        const double lean = std::tan(static_cast<int16_t>(static_cast<uint16_t>(font.oblique)) * turn);
        Box box;
        for (double x : {0.0, w}) {
            for (double y : {-double(descender), double(cap)}) {
                const double sx = x + y * lean;
                const double px = (at.x + sx * std::cos(a) - y * std::sin(a)) / kScale;
                const double py = (at.y + sx * std::sin(a) + y * std::cos(a)) / kScale;
                box.x0 = std::min(box.x0, px);
                box.x1 = std::max(box.x1, px);
                box.y0 = std::min(box.y0, py);
                box.y1 = std::max(box.y1, py);
            }
        }
        boxes.push_back(box);
    }
};

// A TEXT "ABCD" of height 1 at (1, 2) in block B, inserted at (10, 20) with
// scales SX and SY turned by TURN: its generation flags, justification (72
// and 73; aligned and fit ones span to (5, 5), the others are aligned at
// (1, 2)), rotation and width factor; the extrusion of the INSERT and of
// the TEXT ("x y z"), where given, with the TEXT at the elevation 3.
struct Placed {
    const char* what;
    int flags, horizontal, vertical;
    double rotation, width, sx, sy, turn;
    const char* insertExtrusion = nullptr;
    const char* textExtrusion = nullptr;
};

// The groups 210, 220 and 230 of EXTRUSION ("x y z"), none for null.
Groups extrusionGroups(const char* extrusion) {
    if (!extrusion) return {};
    std::istringstream words(extrusion);
    std::string x, y, z;
    words >> x >> y >> z;
    return {"210", x, "220", y, "230", z};
}

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

Groups placedDrawing(const Placed& c, Groups& blocks) {
    const bool spans = c.horizontal == 3 || c.horizontal == 5;
    blocks = concat({{"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                      "0", "TEXT", "8", "0", "10", "1", "20", "2", "30", c.textExtrusion ? "3" : "0", "40", "1",
                      "50", number(c.rotation), "41", number(c.width), "71", number(c.flags),
                      "72", number(c.horizontal), "73", number(c.vertical), "11", spans ? "5" : "1",
                      "21", spans ? "5" : "2", "31", c.textExtrusion ? "3" : "0", "1", "ABCD"},
                     extrusionGroups(c.textExtrusion), {"0", "ENDBLK"}});
    return concat({{"0", "INSERT", "8", "0", "2", "B", "10", "10", "20", "20", "41", number(c.sx), "42", number(c.sy),
                    "50", number(c.turn)},
                   extrusionGroups(c.insertExtrusion)});
}

const Placed kPlaced[] = {
    {"backward: left of its insertion point", 2, 0, 0, 0, 1, 1, 1, 0},
    {"backward, right-aligned: right of its point", 2, 2, 0, 0, 1, 1, 1, 0},
    {"upside down, top-aligned: above its point", 4, 0, 3, 0, 1, 1, 1, 0},
    {"upside down on its baseline", 4, 0, 0, 0, 1, 1, 1, 0},
    {"both, right-aligned", 6, 2, 0, 0, 1, 1, 1, 0},
    {"both, middle centre, turned", 6, 1, 2, 30, 1, 1, 1, 0},
    {"backward, fit: its span", 2, 5, 0, 0, 1, 1, 1, 0},
    {"upside down, aligned", 4, 3, 0, 0, 1, 1, 1, 0},
    {"stretched along x", 0, 0, 0, 0, 1, 2, 0.5, 0},
    {"stretched along y", 0, 0, 0, 0, 1, 1, 3, 0},
    {"stretched, of width factor 0.5, right and top", 0, 2, 3, 0, 0.5, 2, 0.5, 0},
    {"stretched and turned", 0, 0, 0, 0, 1, 2, 0.5, 30},
    {"stretched across a turned text: it leans", 0, 0, 0, 30, 1, 2, 0.5, 0},
    {"stretched, fit", 0, 5, 0, 0, 1, 2, 0.5, 0},
    {"stretched and mirrored both ways", 6, 1, 0, 0, 1, 3, 1, 0},
    {"in a block mirrored in x: backward", 0, 0, 0, 0, 1, -1, 1, 0},
    {"in a block of y scale -2: upside down", 0, 0, 0, 0, 1, 1, -2, 0},
    {"mirrored in x and turned, right-aligned", 0, 2, 0, 0, 1, -1, 1, 30},
    {"a text turned upright, mirrored in x", 0, 0, 0, 90, 1, -1, 1, 0},
    {"backward by its flag and by its block", 2, 0, 0, 0, 1, -1, 1, 0},
    {"aligned, mirrored in x", 0, 3, 0, 0, 1, -1, 1, 0},
    {"middle centre, stretched and mirrored in y", 0, 1, 2, 0, 1, 2, -0.5, 0},
    {"in a block tilted about y", 0, 0, 0, 0, 1, 1, 1, 0, "0.6 0 0.8"},
    {"in a block tilted both ways, turned, its text turned", 0, 0, 0, 30, 1, 1, 1, 20, "0.3 -0.4 0.866"},
    {"tilted by its own extrusion, turned", 0, 0, 0, 30, 1, 1, 1, 0, nullptr, "0 -0.5 0.8660254"},
    {"tilted facing down, right and top", 0, 2, 3, 0, 1, 1, 1, 0, nullptr, "0.3 0.4 -0.8660254"},
    {"tilted within 1/64 of +z, fit", 0, 5, 0, 0, 1, 1, 1, 0, nullptr, "0.01 0.005 0.99994"},
};

// ezdxf places each text as its bounding box tells, for its own font
// without outlines; the painter, measuring as that font does, draws each in
// the same box. Mirrored texts keep their glyphs as they read, which does
// not change their box.
TEST(DxfTextPlacement, MirroredAndStretchedTextsLieWhereEzdxfPutsThem) {
    if (!vextest::requireTool(vextest::kPython)) return;
    EzdxfLikeMeasurer measurer;
    Measurer_Scope scope(&measurer);
    std::vector<std::string> argv = {
        "-c",
        "import sys, ezdxf\n"
        "from ezdxf import bbox\n"
        "doc = ezdxf.new('R2000')\n"
        "msp = doc.modelspace()\n"
        "def extrusion(text):\n"
        "    return (0, 0, 1) if text == '-' else tuple(float(v) for v in text.split(','))\n"
        "for i, case in enumerate(sys.argv[1:]):\n"
        "    flags, h, v, rot, width, sx, sy, turn, ie, te = case.split()\n"
        "    block = doc.blocks.new('B%d' % i)\n"
        "    spans = int(h) in (3, 5)\n"
        "    z = 0 if te == '-' else 3\n"
        "    block.add_text('ABCD', dxfattribs={'height': 1, 'insert': (1, 2, z), 'rotation': float(rot),\n"
        "        'width': float(width), 'text_generation_flag': int(flags), 'halign': int(h),\n"
        "        'valign': int(v), 'align_point': (5, 5, z) if spans else (1, 2, z),\n"
        "        'extrusion': extrusion(te)})\n"
        "    insert = msp.add_blockref('B%d' % i, (10, 20), dxfattribs={'xscale': float(sx),\n"
        "        'yscale': float(sy), 'rotation': float(turn), 'extrusion': extrusion(ie)})\n"
        "    b = bbox.extents([insert])\n"
        "    print('%.4f %.4f %.4f %.4f' % (b.extmin.x, b.extmax.x, b.extmin.y, b.extmax.y))\n"};
    std::vector<Box> drawn;
    for (const Placed& c : kPlaced) {
        const auto commas = [](const char* extrusion) {
            std::string text = extrusion ? extrusion : "-";
            std::replace(text.begin(), text.end(), ' ', ',');
            return text;
        };
        argv.push_back(number(c.flags) + " " + number(c.horizontal) + " " + number(c.vertical) + " " +
                       number(c.rotation) + " " + number(c.width) + " " + number(c.sx) + " " + number(c.sy) +
                       " " + number(c.turn) + " " + commas(c.insertExtrusion) + " " + commas(c.textExtrusion));
        Groups blocks;
        const Groups insert = placedDrawing(c, blocks);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing(blocks, insert)), 1);
        BoxTarget target;
        drawingScale = kScale;
        dxf_drawing_paint_target(d.get(), 0, target);
        ASSERT_EQ(target.boxes.size(), 1u) << c.what;
        drawn.push_back(target.boxes[0]);
    }
    const vextest::CommandResult run = vextest::runEzdxf(argv);
    ASSERT_EQ(run.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                               << run.errors;
    std::istringstream lines(run.output);
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(kPlaced[i].what);
        Box judged;
        ASSERT_TRUE(lines >> judged.x0 >> judged.x1 >> judged.y0 >> judged.y1);
        // Whole logical units, the font's whole width scale and oblique
        // angle: within 0.01 of a unit of text height.
        EXPECT_NEAR(drawn[i].x0, judged.x0, 0.01);
        EXPECT_NEAR(drawn[i].x1, judged.x1, 0.01);
        EXPECT_NEAR(drawn[i].y0, judged.y0, 0.01);
        EXPECT_NEAR(drawn[i].y1, judged.y1, 0.01);
    }
}

// The texts drawn, as the recorder writes them.
std::vector<std::string> texts(const painttest::RecordingTarget& target) { return target.texts(); }

// What the font says of a mirrored or stretched text, at drawingScale 100
// with characters 0.6 of the font height wide ("ABCD" 312 units): mirrored
// both ways, the glyphs turn half a turn about the alignment point; one
// way, they read as written at their mirrored place; a stretch sets the
// width scale (the scale along the baseline over that across it) and the
// height (across it).
TEST(DxfTextPlacement, TheFontCarriesTurnAndStretch) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups block = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                          "0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", "AB", "0", "ENDBLK"};
    struct Case {
        const char* what;
        Groups blocks, entities;
        const char* drawn;
    };
    const Case cases[] = {
        {"both ways, right-aligned: from the far end, turned", {},
         {"0", "TEXT", "8", "0", "10", "0", "20", "0", "11", "10", "21", "20", "72", "2", "71", "6", "40", "1",
          "1", "ABCD"},
         "text 1312,2000 h130 r32768 s1200 o0 u0 'ABCD'"},
        {"backward: its glyphs as written, left of the point", {},
         {"0", "TEXT", "8", "0", "10", "10", "20", "20", "71", "2", "40", "1", "1", "ABCD"},
         "text 688,2000 h130 r0 s1200 o0 u0 'ABCD'"},
        {"in a block stretched (2, 0.5)", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "2", "42", "0.5"},
         "text 0,0 h65 r0 s1200 o0 u0 w4096 'AB'"},
        {"in a block stretched (1, 3)", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "1", "42", "3"},
         "text 0,0 h390 r0 s1200 o0 u0 w341 'AB'"},
        {"in a block scaled alike", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "2", "42", "2"},
         "text 0,0 h260 r0 s1200 o0 u0 'AB'"},
        {"in a block mirrored in x: backward, reading to the right up to its point", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "-1"},
         "text -156,0 h130 r0 s1200 o0 u0 'AB'"},
        {"in a block of y scale -2: upside down, reading to the right below its baseline", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "42", "-2"},
         "text 0,-140 h260 r0 s1200 o0 u0 w512 'AB'"},
        {"in a block mirrored in x and turned a quarter: backward, reading upwards", block,
         {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "-1", "50", "90"},
         "text 0,-156 h130 r16384 s1200 o0 u0 'AB'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(painttest::paint(c.blocks, c.entities, 100)), std::vector<std::string>{c.drawn});
    }
}

// MTEXT runs in a stretched block take the stretch as a TEXT does: their
// width scale, and their height across the baseline.
TEST(DxfTextPlacement, MtextRunsTakeTheStretch) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups block = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                          "0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "71", "7", "1", "A\\W0.5;B",
                          "0", "ENDBLK"};
    const Groups insert = {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0", "41", "2", "42", "0.5"};
    EXPECT_EQ(texts(painttest::paint(block, insert, 100)),
              (std::vector<std::string>{"text 0,0 h65 r0 s1024 o0 u0 w4096 'A'",
                                        "text 156,0 h65 r0 s1024 o0 u0 w2048 'B'"}));
}

// A constant ATTDEF (70 holding 2, not 1) shows its default value in every
// INSERT of its block, as a TEXT of the block: justified by its 72 and 74
// (its 73 is a field length), mirrored by its 71. Invisible and variable
// ones show nothing; an ATTDEF outside a block is no TEXT.
TEST(DxfTextPlacement, ConstantAttdefsAreTextsOfTheirBlock) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups block = {
        "0", "BLOCK", "8", "0", "2", "B", "70", "2", "10", "0", "20", "0",
        "0", "ATTDEF", "8", "0", "10", "1", "20", "0", "40", "1", "1", "K", "3", "Prompt", "2", "TAG", "70", "2",
        "0", "ATTDEF", "8", "0", "10", "0", "20", "0", "40", "1", "1", "R", "2", "RIGHT", "70", "10",
        "72", "2", "73", "12", "74", "3", "11", "3", "21", "1",
        "0", "ATTDEF", "8", "0", "10", "0", "20", "0", "40", "1", "1", "I", "2", "HIDDEN", "70", "3",
        "0", "ATTDEF", "8", "0", "10", "0", "20", "0", "40", "1", "1", "V", "2", "ASKED", "70", "0",
        "0", "ATTDEF", "8", "0", "10", "5", "20", "0", "40", "1", "1", "M", "2", "MIRROR", "70", "2", "71", "2",
        "0", "ENDBLK"};
    const Groups entities = {"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0",
                             "0", "INSERT", "8", "0", "2", "B", "10", "10", "20", "0",
                             "0", "ATTDEF", "8", "0", "10", "0", "20", "0", "40", "1", "1", "O", "2", "OUT", "70", "2"};
    EXPECT_EQ(texts(painttest::paint(block, entities, 100)),
              (std::vector<std::string>{
                  "text 100,0 h130 r0 s1200 o0 u0 'K'", "text 222,0 h130 r0 s1200 o0 u0 'R'",
                  "text 422,0 h130 r0 s1200 o0 u0 'M'",
                  "text 1100,0 h130 r0 s1200 o0 u0 'K'", "text 1222,0 h130 r0 s1200 o0 u0 'R'",
                  "text 1422,0 h130 r0 s1200 o0 u0 'M'"}));

    // Numbers read as the reader reads integers: flags and justifications
    // by their low byte, text that is no number as 0.
    struct Odd {
        Groups groups;
        std::vector<std::string> drawn;
    };
    const Odd odd[] = {
        {{"70", "abc"}, {}},
        {{"70", "-1"}, {}},
        {{"70", "-2"}, {"text 0,0 h130 r0 s1200 o0 u0 'Q'"}},
        {{"70", "2", "71", "-1"}, {"text 0,0 h130 r32768 s1200 o0 u0 'Q'"}},
        {{"70", "2", "74", "259", "11", "0", "21", "0"}, {"text 0,-100 h130 r0 s1200 o0 u0 'Q'"}},
    };
    for (const Odd& c : odd) {
        const Groups oddBlock = concat({{"0", "BLOCK", "8", "0", "2", "O", "70", "2", "10", "0", "20", "0",
                                         "0", "ATTDEF", "8", "0", "10", "0", "20", "0", "40", "1", "1", "Q", "2", "T"},
                                        c.groups, {"0", "ENDBLK"}});
        EXPECT_EQ(texts(painttest::paint(oddBlock, {"0", "INSERT", "8", "0", "2", "O", "10", "0", "20", "0"}, 100)),
                  c.drawn);
    }

    // The frame holds them: a drawing of one INSERT of a block holding only
    // a constant ATTDEF far off.
    const Groups far = {"0", "BLOCK", "8", "0", "2", "F", "70", "2", "10", "0", "20", "0",
                        "0", "ATTDEF", "8", "0", "10", "100", "20", "50", "40", "1", "1", "K", "2", "T", "70", "2",
                        "0", "ENDBLK"};
    const Groups lines = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1",
                          "0", "INSERT", "8", "0", "2", "F", "10", "0", "20", "0"};
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(far, lines)), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    EXPECT_GE(frame.right, 100);
    EXPECT_GE(frame.top, 50);
}

// An MTEXT height or width code whose drawn size the logical range cannot
// hold is ignored, as one not above 0 is: the run keeps the height and width
// in force, the lines their steps, and the frame the drawing's size.
TEST(DxfTextPlacement, MtextSizesPastTheLogicalRangeAreIgnored) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const auto mtext = [](const std::string& value) {
        return Groups{"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "71", "7", "1", value};
    };
    struct Case {
        const char* value;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"\\H1e308;AB", {"text 0,0 h130 r0 s1024 o0 u0 'AB'"}},
        {"\\H1e308;A\\PB", {"text 0,166 h130 r0 s1024 o0 u0 'A'", "text 0,0 h130 r0 s1024 o0 u0 'B'"}},
        {"\\W1e308;AB", {"text 0,0 h130 r0 s1024 o0 u0 'AB'"}},
        {"\\H3;AB", {"text 0,0 h390 r0 s1024 o0 u0 'AB'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(texts(painttest::paint({}, mtext(c.value), 100)), c.drawn);
    }

    const Groups entities = concat(
        {{"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "10"}, mtext("\\H1e308;AB\\PCD")});
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    EXPECT_LT(frame.right - frame.left, 100);
    EXPECT_LT(frame.top - frame.bottom, 100);
}

}  // namespace
