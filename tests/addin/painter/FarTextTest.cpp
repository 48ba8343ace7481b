// Texts in blocks scaled far up or down, and texts in planes seen nearly
// edge on: drawn where the sheet places them as at a modest scale, told
// where the sheet cannot show them, never drawn as a point or shorter than
// their run without a word.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::concat;
using painttest::Groups;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// What a paint told of its texts: "N small, M past width", or "".
std::string toldTexts(const dxf_left_out& left) {
    std::string told;
    if (left.texts_too_small != 0) told = std::to_string(left.texts_too_small) + " small";
    if (left.texts_past_width_scale != 0)
        told += (told.empty() ? "" : ", ") + std::to_string(left.texts_past_width_scale) + " past width";
    return told;
}

// A sheet as the publisher paints it: framed, at the scale that spans the
// frame's larger side, recorded; and what it told of its texts and kinds.
struct Sheet {
    dxf_bounds frame{};
    std::vector<std::string> drawables;
    std::string told;
    size_t kindsLeftOut = 0;
};

Sheet publish(const std::string& text) {
    Sheet sheet;
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, text), 1);
    EXPECT_EQ(dxf_drawing_frame(d.get(), &sheet.frame), 1);
    const double kept = drawingScale;
    drawingScale = 2727300.041911 / std::max(sheet.frame.right - sheet.frame.left, sheet.frame.top - sheet.frame.bottom);
    painttest::RecordingTarget target;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    drawingScale = kept;
    sheet.drawables = target.drawables();
    dxf_left_out left;
    EXPECT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    sheet.told = toldTexts(left);
    sheet.kindsLeftOut = left.kinds.size();
    return sheet;
}

// Whether the recorded calls A and B are alike: the same words, and numbers
// within TOLERANCE of each other.
bool alike(const std::string& a, const std::string& b, long tolerance) {
    std::istringstream wa(a), wb(b);
    std::string x, y;
    while (wa >> x) {
        if (!(wb >> y)) return false;
        if (x == y) continue;
        // "12,-5", "h130", "r0": the numbers of the word, in order.
        size_t i = 0, j = 0;
        while (i < x.size() || j < y.size()) {
            const bool digitX = i < x.size() && (std::isdigit(static_cast<unsigned char>(x[i])) || x[i] == '-');
            const bool digitY = j < y.size() && (std::isdigit(static_cast<unsigned char>(y[j])) || y[j] == '-');
            if (digitX != digitY) return false;
            if (digitX) {
                char* endX;
                char* endY;
                const long nx = std::strtol(x.c_str() + i, &endX, 10), ny = std::strtol(y.c_str() + j, &endY, 10);
                if (std::labs(nx - ny) > tolerance) return false;
                i = endX - x.c_str();
                j = endY - y.c_str();
            } else {
                if (i >= x.size() || j >= y.size() || x[i] != y[j]) return false;
                ++i, ++j;
            }
        }
    }
    return !(wb >> y);
}

// A block T of a LINE that spans it, a TEXT, an MTEXT, a DIMENSION the
// painter draws with its text, a TEXT and an MTEXT in a plane seen edge on
// (the line their box flattens to), and a solid HATCH of arc edges: its
// bulged polyline path and an arc edge, level and seen edge on. Inserted
// once at SCALE, with header extents that hold it where EXTENTS is set.
std::string scaledBlock(double scale, bool extents) {
    const Groups edgeOn = {"210", "0", "220", "1", "230", "0"};
    const Groups hatchEnd = {"97", "0", "75", "0", "76", "1", "98", "0"};
    const Groups block = concat({
        {"0", "BLOCK", "8", "0", "2", "T", "70", "0", "10", "0", "20", "0"},
        {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "100", "21", "50"},
        {"0", "TEXT", "8", "0", "10", "10", "20", "10", "40", "5", "1", "Text"},
        {"0", "MTEXT", "8", "0", "10", "10", "20", "30", "40", "5", "1", "Mtext\\Psecond"},
        {"0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "10", "23", "40", "14", "60", "24", "40",
         "10", "60", "20", "45"},
        concat({{"0", "TEXT", "8", "0", "10", "40", "20", "10", "40", "5", "1", "Edge"}, edgeOn}),
        concat({{"0", "MTEXT", "8", "0", "10", "40", "20", "30", "40", "5", "1", "Edge on"}, edgeOn}),
        concat({{"0", "HATCH", "8", "0", "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1", "71", "0", "91",
                 "2", "92", "2", "72", "1", "73", "1", "93", "3", "10", "70", "20", "10", "42", "0.5", "10", "90",
                 "20", "10", "42", "0", "10", "80", "20", "30", "42", "0", "92", "1", "93", "2", "72", "2", "10",
                 "80", "20", "40", "40", "5", "50", "0", "51", "180", "73", "1", "72", "1", "10", "75", "20", "40",
                 "11", "85", "21", "40"},
                hatchEnd}),
        concat({{"0", "HATCH", "8", "0", "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1", "71", "0", "91",
                 "1", "92", "1", "93", "2", "72", "2", "10", "20", "20", "20", "40", "5", "50", "0", "51", "180",
                 "73", "1", "72", "1", "10", "15", "20", "20", "11", "25", "21", "20"},
                hatchEnd, edgeOn}),
        {"0", "ENDBLK"},
    });
    const Groups entities = {"0", "INSERT", "8", "0", "2", "T", "10", "0", "20", "0", "41", number(scale), "42",
                             number(scale)};
    std::string text = painttest::drawing(block, entities);
    if (extents) {
        const double x0 = std::min(0.0, 100 * scale), x1 = std::max(0.0, 100 * scale);
        const double y0 = std::min(0.0, 50 * scale), y1 = std::max(0.0, 50 * scale);
        text = dxftest::dxfText({"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", number(x0), "20", number(y0),
                                 "30", "0", "9", "$EXTMAX", "10", number(x1), "20", number(y1), "30", "0", "0",
                                 "ENDSEC"}) +
               text;
    }
    return text;
}

// Scaled by 1e154 (where the squares of the block's axes leave the
// doubles), 1e200, 1e300 and -1e300, with and without header extents: the
// sheet draws the block as it does at 1e100 (-1e100), its texts, dimension
// text, edge-on lines and hatch arcs within a unit or two, and tells
// nothing. At 1e100 itself every text is drawn, none as a point.
TEST(FarText, TextsInBlocksScaledFarUpAreDrawnAsAtAModestScale) {
    for (const bool extents : {false, true}) {
        for (const double sign : {1.0, -1.0}) {
            const Sheet modest = publish(scaledBlock(sign * 1e100, extents));
            EXPECT_EQ(modest.told, "");
            size_t texts = 0;
            for (const std::string& call : modest.drawables) {
                if (call.rfind("text", 0) == 0) ++texts;
                // A line of two ends at one point: nothing of the block is
                // that small.
                if (call.rfind("polyline", 0) == 0) {
                    std::istringstream words(call.substr(8));
                    std::string a, b;
                    words >> a >> b;
                    EXPECT_NE(a, b) << call;
                }
            }
            // TEXT, the MTEXT's two lines, the dimension's text.
            EXPECT_EQ(texts, 4u);
            for (const double far : {1e154, 1e200, 1e300}) {
                if (sign < 0 && far != 1e300) continue;
                SCOPED_TRACE("scale " + number(sign * far) + (extents ? ", extents" : ", no extents"));
                const Sheet sheet = publish(scaledBlock(sign * far, extents));
                EXPECT_EQ(sheet.told, "");
                EXPECT_EQ(sheet.kindsLeftOut, 0u);
                ASSERT_EQ(sheet.drawables.size(), modest.drawables.size());
                for (size_t i = 0; i < sheet.drawables.size(); ++i)
                    EXPECT_TRUE(alike(sheet.drawables[i], modest.drawables[i], 2))
                        << sheet.drawables[i] << " against " << modest.drawables[i];
            }
        }
    }
}

// Scaled by 1e-100 and 1e-200 (where the squares of the block's axes
// underflow to 0), with and without header extents, the block is framed
// at its own size: the sheet draws it as at scale 1, within a unit or two,
// and tells nothing. At 1e-300, which a sheet frames only roughly, its
// texts are still drawn (TEXT, the MTEXT's two lines, the dimension's
// text), and nothing told.
TEST(FarText, TextsInBlocksScaledFarDownAreDrawnAsAtAModestScale) {
    for (const bool extents : {false, true}) {
        const Sheet modest = publish(scaledBlock(1, extents));
        EXPECT_EQ(modest.told, "");
        for (const double scale : {1e-100, 1e-200, 1e-300}) {
            SCOPED_TRACE("scale " + number(scale) + (extents ? ", extents" : ", no extents"));
            const Sheet sheet = publish(scaledBlock(scale, extents));
            EXPECT_EQ(sheet.told, "");
            EXPECT_EQ(sheet.kindsLeftOut, 0u);
            size_t texts = 0;
            for (const std::string& call : sheet.drawables) texts += call.rfind("text", 0) == 0;
            EXPECT_EQ(texts, 4u);
            if (scale < 1e-250) continue;
            ASSERT_EQ(sheet.drawables.size(), modest.drawables.size());
            for (size_t i = 0; i < sheet.drawables.size(); ++i)
                EXPECT_TRUE(alike(sheet.drawables[i], modest.drawables[i], 2))
                    << sheet.drawables[i] << " against " << modest.drawables[i];
        }
    }
}

// A plane seen edge on whose texts flatten to less than a logical unit on a
// sheet 1,000 units across: told too small, not drawn as a point; a line
// of the same length beside them is drawn.
TEST(FarText, EdgeOnTextsShorterThanAUnitAreTold) {
    const Groups edgeOn = {"210", "0", "220", "1", "230", "0"};
    const Groups entities = concat({
        {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1000", "21", "1000"},
        concat({{"0", "TEXT", "8", "0", "10", "10", "20", "10", "40", "1e-5", "1", "A"}, edgeOn}),
        concat({{"0", "MTEXT", "8", "0", "10", "10", "20", "30", "40", "1e-5", "1", "B"}, edgeOn}),
        concat({{"0", "TEXT", "8", "0", "10", "10", "20", "10", "40", "10", "1", "drawn"}, edgeOn}),
    });
    const Sheet sheet = publish(painttest::drawing({}, entities));
    EXPECT_EQ(sheet.told, "2 small");
    // The LINE, and the line "drawn" flattens to: some 2% of the sheet.
    ASSERT_EQ(sheet.drawables.size(), 2u);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(std::sscanf(sheet.drawables[1].c_str(), "polyline %d,%d %d,%d", &x1, &y1, &x2, &y2), 4)
        << sheet.drawables[1];
    EXPECT_GT(std::hypot(x2 - x1, y2 - y1), 50000) << sheet.drawables[1];
}

// An MTEXT (and a TEXT) of height 2.5 in a plane tilted about x by 89,
// 89.9 and 90 degrees, its baseline given by a direction (11) at 30 degrees
// either way from x, or by a rotation (50) of 30 degrees either way with a
// direction of no length. Drawn at 20,000 units a drawing unit: at 89
// degrees along its run (its font height times width scale is the
// unplaced height times how long the plane makes a unit of its baseline,
// within 1%); at 89.9 degrees, where its upright strokes lean past what the
// font draws (rotation) or its width needs more than 64 times the font's
// (direction), drawn shorter and told past the width scale; at 90 degrees
// the line it flattens to, nothing told.
TEST(FarText, TextsSeenNearlyEdgeOnAreDrawnAlongTheirRunOrTold) {
    struct Case {
        double tilt;
        const char* told;
    };
    const Case cases[] = {{89, ""}, {89.9, "1 past width"}, {90, ""}};
    for (const Case& c : cases) {
        const double t = c.tilt * M_PI / 180;
        const double n[3] = {0, -std::sin(t), std::cos(t)};
        for (const bool direction : {true, false}) {
            for (const double degrees : {30.0, -30.0}) {
                for (const char* kind : {"MTEXT", "TEXT"}) {
                    if (std::string(kind) == "TEXT" && direction) continue;  // a TEXT has no direction
                    SCOPED_TRACE(std::string(kind) + " tilted " + number(c.tilt) +
                                 (direction ? ", direction " : ", rotation ") + number(degrees));
                    const double a = degrees * M_PI / 180;
                    Groups text = {"0", kind, "8", "0", "10", "0", "20", "0", "40", "2.5", "1", "ABCDEFGHIJ",
                                   "50", direction ? "0" : number(degrees), "210", number(n[0]), "220",
                                   number(n[1]), "230", number(n[2])};
                    // The baseline in the drawing: the direction less its
                    // part along the normal, else the plane's x axis (1,
                    // 0, 0) turned toward its y axis n x (1, 0, 0).
                    double b[3] = {std::cos(a), std::sin(a), 0};
                    if (direction) {
                        text = concat({text, {"11", number(b[0]), "21", number(b[1]), "31", "0"}});
                        const double along = b[0] * n[0] + b[1] * n[1] + b[2] * n[2];
                        for (int i = 0; i < 3; ++i) b[i] -= along * n[i];
                        const double length = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
                        for (double& v : b) v /= length;
                    } else {
                        if (std::string(kind) == "MTEXT") text = concat({text, {"11", "0", "21", "0", "31", "0"}});
                        b[0] = std::cos(a);
                        b[1] = std::sin(a) * n[2];
                        b[2] = -std::sin(a) * n[1];
                    }
                    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "40", "21", "40"};
                    dxftest::Drawing d;
                    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({text, line}))), 1);
                    const double kept = drawingScale;
                    drawingScale = 20000;
                    painttest::RecordingTarget target;
                    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
                    drawingScale = kept;
                    dxf_left_out left;
                    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
                    EXPECT_EQ(toldTexts(left), c.told);
                    const std::vector<std::string> texts = target.texts();
                    if (c.tilt == 90) {
                        EXPECT_TRUE(texts.empty());
                        continue;
                    }
                    ASSERT_EQ(texts.size(), 1u);
                    int height = 0, scale = 1024;
                    ASSERT_EQ(std::sscanf(texts[0].c_str() + texts[0].find(" h"), " h%d", &height), 1);
                    const size_t w = texts[0].find(" w");
                    if (w != std::string::npos) ASSERT_EQ(std::sscanf(texts[0].c_str() + w, " w%d", &scale), 1);
                    const double drawn = height * (scale / 1024.0);
                    const double run = 2.5 * 20000 * 1.3 * std::hypot(b[0], b[1]);
                    if (*c.told) {
                        EXPECT_LT(drawn, 0.99 * run) << texts[0];
                    } else {
                        EXPECT_NEAR(drawn, run, run / 100) << texts[0];
                    }
                }
            }
        }
    }
}

}  // namespace
