// TEXTs placed as the format places them beyond their justification:
// mirrored by their generation flags (71) about their alignment point, and
// stretched with the block whose INSERT scales its axes apart; constant
// ATTDEFs drawn as the TEXTs of their block; MTEXT codes of sizes the
// sheet cannot hold ignored.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The same font, telling how far its glyphs reach as one whose capitals
// stand on the baseline would: every glyph up to the cap height, the
// letters g, j, p, q and y down to the descender, blanks nowhere.
class EzdxfLikeInkMeasurer : public EzdxfLikeMeasurer {
public:
    bool ink(const YT_Font_Description& font, int32_t height, const char16_t* text, size_t length, int32_t& top,
             int32_t& foot) override {
        const std::u16string value(text, length);
        if (value.find_first_not_of(u" \t\u00A0") == std::u16string::npos) return false;
        int32_t cap = 0, descender = 0;
        heights(font, height, cap, descender);
        top = cap;
        foot = value.find_first_of(u"gjpqy") == std::u16string::npos ? 0 : descender;
        return true;
    }
};

struct Corner {
    double x, y;
};

struct Box {
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    void add(Corner c) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
};

// The corners of each text drawn: its measured width along its rotation
// from its start (up to its last glyph), from its descender to its cap
// height across it (with FONT_TOP, to the rest of the font height above
// the descender, as the frame measures texts; with INK, from where its
// glyphs reach down to where they reach up, from its first glyph on), its
// upright strokes leaning
// by the font's oblique angle; in drawing units at drawingScale kScale.
constexpr double kScale = 1000;
class CornerTarget : public painttest::IgnoringTarget {
public:
    std::vector<std::array<Corner, 4>> corners;
    bool fontTop = false;
    bool ink = false;
    void text(dxf_logical_point at, const std::u16string& value) override {
        const double w = dxf_text_width(font, value.substr(0, value.find_last_not_of(u' ') + 1));
        int32_t cap = 0, descender = 0;
        YT_Font_Description description;
        description.face = font.name;
        yt_measure_heights(yt_text_measurer(), description, font.height, cap, descender);
        // Its glyphs start after its leading blanks.
        double from = 0;
        if (ink) {
            yt_measure_ink(yt_text_measurer(), description, font.height, value.data(), value.size(), cap, descender);
            from = dxf_text_width(font, value.substr(0, std::min(value.find_first_not_of(u' '), value.size())));
        }
        const double turn = 2 * M_PI / 65536;
        const double a = font.rotation * turn;
        const double lean = std::tan(static_cast<int16_t>(static_cast<uint16_t>(font.oblique)) * turn);
        std::array<Corner, 4> four{};
        size_t i = 0;
        const double top = fontTop ? std::abs(font.height) - descender : cap;
        for (double x : {from, w}) {
            for (double y : {-double(descender), top}) {
                const double sx = x + y * lean;
                four[i++] = {(at.x + sx * std::cos(a) - y * std::sin(a)) / kScale,
                             (at.y + sx * std::sin(a) + y * std::cos(a)) / kScale};
            }
        }
        corners.push_back(four);
    }
};

// The box of each text drawn, as CornerTarget finds its corners.
class BoxTarget : public CornerTarget {
public:
    std::vector<Box> boxes;
    void text(dxf_logical_point at, const std::u16string& value) override {
        CornerTarget::text(at, value);
        Box box;
        for (const Corner& c : corners.back()) box.add(c);
        boxes.push_back(box);
    }
};

// The corners CornerTarget finds of each text of the drawing D, with INK
// or FONT_TOP as it takes them.
std::vector<std::array<Corner, 4>> cornersOf(const dxftest::Drawing& d, bool ink, bool fontTop = false) {
    CornerTarget target;
    target.ink = ink;
    target.fontTop = fontTop;
    drawingScale = kScale;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target.corners;
}

// That FOUND are the four corners EXPECTED, in whatever order the drawn
// text takes them, to the whole logical units, font height and width scale
// it is drawn in.
void expectSameCorners(const std::array<Corner, 4>& expected, const std::array<Corner, 4>& found) {
    using Four = const std::array<Corner, 4>*;
    for (const auto& [from, to] : {std::pair<Four, Four>{&expected, &found}, {&found, &expected}}) {
        for (const Corner& c : *from) {
            double nearest = INFINITY;
            for (const Corner& o : *to) nearest = std::min(nearest, std::hypot(c.x - o.x, c.y - o.y));
            EXPECT_LT(nearest, 0.02) << c.x << " " << c.y;
        }
    }
}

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

// The coordinate system ezdxf gives an MTEXT: its attachment, the height
// it scales the text to, its origin and its axes, as the ezdxf programs
// below print them, one MTEXT a line.
struct MtextSystem {
    int attachment;
    double height, origin[3], x[3], y[3];
};
std::vector<MtextSystem> mtextSystems(const std::string& output) {
    std::vector<MtextSystem> systems;
    std::istringstream lines(output);
    for (MtextSystem s{}; lines >> s.attachment >> s.height >> s.origin[0] >> s.origin[1] >> s.origin[2] >>
                          s.x[0] >> s.x[1] >> s.x[2] >> s.y[0] >> s.y[1] >> s.y[2];) {
        systems.push_back(s);
    }
    return systems;
}
// How ezdxf prints the system of each MTEXT E.
constexpr const char* kPrintMtextSystem =
    "    u = e.ucs()\n"
    "    print(e.dxf.attachment_point, e.dxf.char_height, *u.origin, *u.ux, *u.uy)\n";

// Each line of the MTEXTs of three lines (VALUE) of the drawing at PATH,
// drawn where the box of the same MTEXT laid out level at the origin lies
// through the system ezdxf gives it (SYSTEMS, in the order they are drawn),
// seen from above (a mirrored box drawn with its glyphs as they read; with
// INK, the boxes of its glyphs); and the frame holding them.
void expectMtextsIn(const std::string& path, const std::vector<MtextSystem>& systems, const std::string& value,
                    bool ink) {
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    const std::vector<std::array<Corner, 4>> drawn = cornersOf(d, ink);
    ASSERT_EQ(drawn.size(), 3 * systems.size());
    // The bounds of the boxes where they should lie, as the frame measures
    // texts.
    Box all;
    for (size_t i = 0; i < systems.size(); ++i) {
        const MtextSystem& s = systems[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // The same MTEXT level at the origin: its boxes in its own
        // coordinates.
        const Groups level = {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "71",
                              std::to_string(s.attachment), "1", value};
        dxftest::Drawing ownDrawing;
        ASSERT_EQ(dxftest::loadText(ownDrawing, painttest::drawing({}, level)), 1);
        const std::vector<std::array<Corner, 4>> own = cornersOf(ownDrawing, ink);
        const std::vector<std::array<Corner, 4>> ownFramed = cornersOf(ownDrawing, false, true);
        ASSERT_EQ(own.size(), 3u);
        // A point of its own coordinates seen from above.
        const auto placed = [&](Corner c) {
            return Corner{s.origin[0] + s.height * (c.x * s.x[0] + c.y * s.y[0]),
                          s.origin[1] + s.height * (c.x * s.x[1] + c.y * s.y[1])};
        };
        for (size_t line = 0; line < 3; ++line) {
            SCOPED_TRACE("line " + std::to_string(line));
            std::array<Corner, 4> expected{};
            for (size_t k = 0; k < 4; ++k) {
                expected[k] = placed(own[line][k]);
                all.add(placed(ownFramed[line][k]));
            }
            expectSameCorners(expected, drawn[3 * i + line]);
        }
    }
    if (ink) {
        // Placed by their glyphs, the lines' cells are not the mirrored
        // ones: the frame holds them as they are drawn.
        all = Box{};
        for (const std::array<Corner, 4>& four : cornersOf(d, false, true)) {
            for (const Corner& c : four) all.add(c);
        }
    }
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    EXPECT_NEAR(frame.left, all.x0, 0.02);
    EXPECT_NEAR(frame.right, all.x1, 0.02);
    EXPECT_NEAR(frame.bottom, all.y0, 0.02);
    EXPECT_NEAR(frame.top, all.y1, 0.02);
}

// The same, with the systems the ezdxf program SCRIPT prints of COUNT
// MTEXTs, run with the drawing's PATH (which it may write) and ARGS.
void expectMtextsWhereEzdxfPlacesThem(const std::string& script, const std::string& path, size_t count,
                                      const std::vector<std::string>& args = {},
                                      const std::string& value = "AB\\PCDE\\PF", bool ink = false) {
    std::vector<std::string> argv = {"-c", script, path};
    argv.insert(argv.end(), args.begin(), args.end());
    const vextest::CommandResult made = vextest::runEzdxf(argv);
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): " << made.errors;
    const std::vector<MtextSystem> systems = mtextSystems(made.output);
    ASSERT_EQ(systems.size(), count) << made.output;
    expectMtextsIn(path, systems, value, ink);
}

// MTEXTs of three lines ("AB", "CDE", "F") in planes of their own and in
// blocks mirrored, turned, scaled and tilted by their INSERTs, nested. The
// format places an MTEXT in its own coordinates: its origin the insertion
// point (10), its x axis its direction (11), else its plane's x axis turned
// by its rotation (50), its y axis the normal (210) times that; an INSERT
// maps the three as ezdxf's virtual entities of it do. ezdxf gives that
// system (its origin, axes and the height it scales the text to); each
// line is drawn where the box of the same MTEXT laid out level at the
// origin lies through it, seen from above (a mirrored box drawn with its
// glyphs as they read), and the frame holds them.
TEST(DxfTextPlacement, MtextInPlanesAndMirrorsLiesWhereEzdxfPlacesIt) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    EzdxfLikeMeasurer measurer;
    Measurer_Scope scope(&measurer);
    vextest::ScratchDir dir;
    const std::string path = dir.file("mtext.dxf");
    const std::string script = R"(
import sys, ezdxf
from ezdxf import disassemble
from ezdxf.math import OCS, Vec3
doc = ezdxf.new("R2000")
msp = doc.modelspace()
# normal, direction at this angle in the plane (None: the rotation gives it),
# rotation, attachment, INSERTs outermost first (x scale, y scale, rotation,
# extrusion)
cases = [
    ((0.6, 0, 0.8), 30, None, 1, []),
    ((0, -0.5, 0.8660254037844386), None, 25, 5, []),
    ((0.3, 0.4, -0.8660254037844386), None, 0, 9, []),
    ((0.01, 0.005, 0.99993749), 200, None, 3, []),
    ((0.39316, 0.77162, 0.5), None, 0, 7, []),
    ((0, 0, -1), None, 40, 1, []),
    ((0, 0, -1), 180, None, 4, []),
    ((0, 0, 1), 0, None, 1, [(-1, 1, 0, None)]),
    ((0, 0, 1), None, 0, 5, [(1, -1, 0, None)]),
    ((0, 0, 1), None, 30, 1, [(-1, -1, 0, None)]),
    ((0, 0, 1), 0, None, 9, [(-1, 1, 30, None)]),
    ((0.6, 0, 0.8), None, 20, 2, [(-1, 1, 0, None)]),
    ((0, 0, 1), 0, None, 1, [(2, 2, 20, None), (-1, 1, 0, None)]),
    ((0, 0, 1), None, 10, 3, [(1, -1, 15, None), (-0.5, -0.5, 0, None), (1, 1, 0, (0.3, -0.4, 0.8660254037844386))]),
    ((0, 0, 1), 0, None, 6, [(1, 1, 30, (0, 0.6, 0.8))]),
]
for i, (n, angle, rotation, attachment, inserts) in enumerate(cases):
    attribs = {"char_height": 1, "attachment_point": attachment, "extrusion": n}
    if angle is not None:
        attribs["text_direction"] = OCS(n).to_wcs(Vec3.from_deg_angle(angle))
    else:
        attribs["rotation"] = rotation
    if not inserts:
        attribs["insert"] = (20 * i, 3, 1.5)
        msp.add_mtext("AB\\PCDE\\PF", dxfattribs=attribs)
        continue
    attribs["insert"] = (1, 2, 0.5)
    name = "M%d" % i
    doc.blocks.new(name).add_mtext("AB\\PCDE\\PF", dxfattribs=attribs)
    for depth, (sx, sy, turn, extrusion) in enumerate(reversed(inserts)):
        outer = "M%d_%d" % (i, depth)
        a = {"xscale": sx, "yscale": sy, "zscale": abs(sx), "rotation": turn, "extrusion": extrusion or (0, 0, 1)}
        if depth + 1 < len(inserts):
            doc.blocks.new(outer).add_blockref(name, (3, -1, 0.5), dxfattribs=a)
            name = outer
        else:
            msp.add_blockref(name, (20 * i, 10, 0), dxfattribs=a)
doc.saveas(sys.argv[1])
for e in disassemble.recursive_decompose(msp):
  if e.dxftype() == "MTEXT":
)" + std::string(kPrintMtextSystem);
    expectMtextsWhereEzdxfPlacesThem(script, path, 15);
}

// MTEXTs written as files from 2018 on write them, their direction given
// only by their embedded object's 10 (one also its insertion point, by the
// object's 11), their rotation (50) of 40 degrees passed over, in the
// planes of (0, 0, 1), (0, 0, -1) and a tilted one, at attachments 1, 3, 7
// and 9: each line lies where ezdxf places it, and the frame holds them.
TEST(DxfTextPlacement, MtextDirectionsOfEmbeddedObjectsLieWhereEzdxfPlacesThem) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    EzdxfLikeMeasurer measurer;
    Measurer_Scope scope(&measurer);
    // Each plane's normal and two axes square to each other in it.
    const struct {
        double n[3], a[3], b[3];
    } planes[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{0.6, 0, 0.8}, {0.8, 0, -0.6}, {0, 1, 0}},
    };
    Groups entities;
    int made = 0;
    for (const auto& plane : planes) {
        for (const int attachment : {1, 3, 7, 9}) {
            const double turn = 75.0 * made * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
            Groups direction, at;
            for (int k = 0; k < 3; ++k) {
                direction.push_back(std::to_string(10 * (k + 1)));
                direction.push_back(number(c * plane.a[k] + s * plane.b[k]));
                at.push_back(std::to_string(10 * (k + 1)));
                at.push_back(number(k == 0 ? 12.0 * made : k == 1 ? 3 : -1));
            }
            // The insertion point in the object's 11, 21 and 31.
            Groups objectAt = at;
            for (size_t k = 0; k < objectAt.size(); k += 2) objectAt[k] = std::to_string(std::stoi(objectAt[k]) + 1);
            const bool ownPoint = made % 4 != 2;
            entities = concat({entities,
                               {"0", "MTEXT", "5", std::to_string(100 + made), "100", "AcDbEntity", "8", "0", "100",
                                "AcDbMText"},
                               ownPoint ? at : Groups{},
                               {"40", "1", "46", "0", "71", std::to_string(attachment), "72", "5", "1", "AB\\PCDE\\PF",
                                "210", number(plane.n[0]), "220", number(plane.n[1]), "230", number(plane.n[2]),
                                "73", "1", "44", "1", "50", "40", "101", "Embedded Object", "70", "1"},
                               direction, objectAt,
                               {"40", "0", "41", "3", "42", "2.5", "43", "3", "71", "0", "72", "0", "44", "0", "45",
                                "0", "73", "0", "74", "0", "46", "0"}});
            ++made;
        }
    }
    vextest::ScratchDir dir;
    const std::string path = dir.file("mtext.dxf");
    vextest::writeFile(path, dxftest::dxfText(concat({{"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1032",
                                                        "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"},
                                                       entities, {"0", "ENDSEC", "0", "EOF"}})));
    expectMtextsWhereEzdxfPlacesThem(std::string("import sys, ezdxf\n"
                                                 "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n") +
                                         kPrintMtextSystem,
                                     path, 12);
}

// TEXTs and MTEXTs mirrored by their INSERTs (y scale -1, scales (2, -3),
// x scale -1, both, and a plane facing down) and TEXTs upside down by
// their own flag (4), of capitals alone and of letters that reach below
// the baseline, in a font that tells how far its glyphs reach: each lies
// where ezdxf places it, its glyphs drawn as they read from where the
// mirrored ones reach to where they reach (an upside-down text of
// capitals hangs from its baseline by its cap height, not by its
// descender too).
TEST(DxfTextPlacement, MirroredTextsLieWhereTheirMirroredGlyphsDo) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    EzdxfLikeInkMeasurer measurer;
    Measurer_Scope scope(&measurer);
    vextest::ScratchDir dir;
    // The placements: the INSERT's x and y scales, its extrusion's z, and
    // the TEXT's own flags.
    const char* const placements = "[(1, -1, 1, 0), (2, -3, 1, 0), (-1, 1, 1, 0), (-1, -1, 1, 0), (1, 1, -1, 0),"
                                   " (1, 1, 1, 4)]";
    // TEXTs "ABCD" and "Apgy", baseline left, top centre and bottom right,
    // each so placed.
    const std::string texts = dir.file("texts.dxf");
    const std::string textScript = std::string(R"(
import sys, ezdxf
from ezdxf.math import Vec3
doc = ezdxf.new("R2000")
msp = doc.modelspace()
n = 0
for value in ("ABCD", "Apgy"):
    for h, v in ((0, 0), (1, 3), (2, 1)):
        for sx, sy, z, flags in )") + placements + R"(:
            block = doc.blocks.new("T%d" % n)
            block.add_text(value, dxfattribs={"height": 1, "insert": (1, 2), "align_point": (1, 2), "halign": h,
                                              "valign": v, "text_generation_flag": flags})
            msp.add_blockref("T%d" % n, (10 * n, 0), dxfattribs={"xscale": sx, "yscale": sy, "extrusion": (0, 0, z)})
            n += 1
doc.saveas(sys.argv[1])
for insert in msp.query("INSERT"):
    for e in insert.virtual_entities():
        ocs, d = e.ocs(), e.dxf
        o = ocs.to_wcs(d.align_point if d.halign or d.valign else d.insert)
        ux, uy = ocs.to_wcs(Vec3.from_deg_angle(d.rotation)), ocs.to_wcs(Vec3.from_deg_angle(d.rotation + 90))
        print(d.text, d.halign, d.valign, d.text_generation_flag, d.height, d.width, *o, *ux, *uy)
)";
    const vextest::CommandResult madeTexts = vextest::runEzdxf({"-c", textScript, texts});
    ASSERT_EQ(madeTexts.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                     << madeTexts.errors;
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, texts.c_str()), 1);
    const std::vector<std::array<Corner, 4>> drawn = cornersOf(d, true);
    std::istringstream lines(madeTexts.output);
    size_t i = 0;
    std::string value;
    int horizontal = 0, vertical = 0, flags = 0;
    double height = 0, width = 0, o[3], x[3], y[3];
    while (lines >> value >> horizontal >> vertical >> flags >> height >> width >> o[0] >> o[1] >> o[2] >> x[0] >>
           x[1] >> x[2] >> y[0] >> y[1] >> y[2]) {
        SCOPED_TRACE(value + " " + std::to_string(horizontal) + " " + std::to_string(vertical) + ", text " +
                     std::to_string(i));
        ASSERT_LT(i, drawn.size());
        // The same TEXT level at the origin: its glyphs' box in its own
        // coordinates, mirrored by its flags.
        const Groups level = {"0", "TEXT", "8", "0", "10", "0", "20", "0", "11", "0", "21", "0", "40", "1",
                              "72", std::to_string(horizontal), "73", std::to_string(vertical), "1", value};
        dxftest::Drawing ownDrawing;
        ASSERT_EQ(dxftest::loadText(ownDrawing, painttest::drawing({}, level)), 1);
        const std::vector<std::array<Corner, 4>> own = cornersOf(ownDrawing, true);
        ASSERT_EQ(own.size(), 1u);
        std::array<Corner, 4> expected{};
        for (size_t k = 0; k < 4; ++k) {
            const double cx = (flags & 2 ? -1 : 1) * own[0][k].x * width;
            const double cy = (flags & 4 ? -1 : 1) * own[0][k].y;
            expected[k] = {o[0] + height * (cx * x[0] + cy * y[0]), o[1] + height * (cx * x[1] + cy * y[1])};
        }
        expectSameCorners(expected, drawn[i]);
        ++i;
    }
    EXPECT_EQ(i, drawn.size());
    EXPECT_EQ(i, 36u);

    // MTEXTs of capitals and of lines reaching below the baseline, at top
    // left, middle centre and bottom right, upside down or turned by an
    // INSERT, placed as the INSERT maps its block. (Their lines after the
    // first start with a blank, which a line mirrored along its baseline
    // leaves out as ezdxf's lines have none: those are judged above.)
    for (const char* mtext : {"AB\\PCDE\\PF", "Ag\\PCDE\\PFy"}) {
        SCOPED_TRACE(mtext);
        const std::string path = dir.file("mtext.dxf");
        const std::string script = R"(
import sys, ezdxf
doc = ezdxf.new("R2000")
msp = doc.modelspace()
made = []
for attachment in (1, 5, 9):
    for sx, sy in ((1, -1), (2, -3), (-1, -1)):
        name = "M%d" % len(made)
        doc.blocks.new(name).add_mtext(sys.argv[2], dxfattribs={"char_height": 1, "insert": (1, 2),
                                                               "attachment_point": attachment})
        insert = msp.add_blockref(name, (10 * len(made), 0), dxfattribs={"xscale": sx, "yscale": sy})
        made.append((attachment, insert.matrix44()))
doc.saveas(sys.argv[1])
# The map of each MTEXT's own coordinates, which may stretch them.
for attachment, m in made:
    print(attachment, 1, *m.transform((1, 2, 0)), *m.transform_direction((1, 0, 0)),
          *m.transform_direction((0, 1, 0)))
)";
        expectMtextsWhereEzdxfPlacesThem(script, path, 9, {mtext}, mtext, true);
    }
}

// What a placement makes of a text's axes is kept for the placements met
// last: the same TEXT and MTEXT of a block, inserted by a hundred INSERTs
// of their own scales, turns and tilts (in fours alike in their x scale,
// turned either way or not, mirrored in y or not), each several times over
// and between the others, is drawn in each as it is by that INSERT alone.
TEST(DxfTextPlacement, TextsKeepTheirAxesUnderEachPlacement) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    Measurer_Scope scope(&measurer);
    const Groups block = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                          "0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "1", "50", "30", "1", "AB",
                          "0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "50", "20", "1", "C\\PD",
                          "0", "ENDBLK"};
    const auto insert = [](int i) {
        Groups g = {"0", "INSERT", "8", "0", "2", "B", "10", std::to_string(10 * i), "20", "0",
                    "41", number(1 + i / 4 / 10.0), "42", number(i % 4 < 2 ? 0.5 : -2),
                    "50", number((i % 2 == 0 ? 7 : -7) * (i / 4 % 5))};
        if (i % 3 == 0) g = concat({g, {"210", number(0.1 * (i % 7)), "220", "0.3", "230", "0.9"}});
        return g;
    };
    std::vector<std::vector<std::string>> alone;
    for (int i = 0; i < 100; ++i) alone.push_back(texts(painttest::paint(block, insert(i), 100)));
    Groups all;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) all = concat({all, insert((i * 37 + round * 11) % 100)});
    }
    const std::vector<std::string> drawn = texts(painttest::paint(block, all, 100));
    ASSERT_EQ(drawn.size(), 300 * alone[0].size());
    size_t k = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            const std::vector<std::string>& expected = alone[(i * 37 + round * 11) % 100];
            for (const std::string& line : expected) EXPECT_EQ(drawn[k++], line);
        }
    }
}

}  // namespace
