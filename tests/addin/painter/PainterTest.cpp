// The painter's walk, entity painters and dimension painter on small inline
// drawings, recorded as golden call lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::Groups;
using painttest::concat;
using painttest::paint;
using Calls = std::vector<std::string>;

TEST(DxfPaint, LogicalConversionTruncatesSaturatesAndMapsNanToZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {1.9, 1}, {-1.9, -1}, {0.0, 0}, {2147483646.7, 2147483646}, {2147483647.0, INT32_MAX},
        {3e9, INT32_MAX}, {-2147483648.0, INT32_MIN}, {-2147483649.5, INT32_MIN}, {-3e9, INT32_MIN},
        {inf, INT32_MAX}, {-inf, INT32_MIN}, {std::nan(""), 0}, {-std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dxf_to_logical(c.in), c.out) << c.in;
}

TEST(DxfPaint, ColourByLayerAndLayersThatAreOff) {
    const struct {
        const char* layer;
        const char* colour;
        Calls expected;
    } cases[] = {
        // By layer on layer 0 of colour 7 (white): painted black.
        {"0", "256", {"fill 0", "pattern 1", "colour 0 0 0", "weight 0", "pattern 1", "polyline 0,0 10,20"}},
        {"Red", "256", {"fill 0", "pattern 1", "colour 255 0 0", "weight 0", "pattern 1", "polyline 0,0 10,20"}},
        {"0", "5", {"fill 0", "pattern 1", "colour 0 0 255", "weight 0", "pattern 1", "polyline 0,0 10,20"}},
        // A layer that is off paints neither its own colours nor by layer.
        {"Off", "3", {}},
        {"Off", "256", {}},
        // No such layer: a colour past 255 is colour 0, painted black.
        {"Nowhere", "300", {"fill 0", "pattern 1", "colour 0 0 0", "weight 0", "pattern 1", "polyline 0,0 10,20"}},
        // A layer colour past the palette is colour 0 too.
        {"Wide", "256", {"fill 0", "pattern 1", "colour 0 0 0", "weight 0", "pattern 1", "polyline 0,0 10,20"}},
    };
    for (const auto& c : cases) {
        const Groups line = {"0", "LINE", "8", c.layer, "62", c.colour, "10", "0", "20", "0", "11", "1", "21", "2"};
        EXPECT_EQ(paint({}, line).calls, c.expected) << c.layer << " " << c.colour;
    }
}

TEST(DxfPaint, LineTypesChooseThePattern) {
    // A drawing whose line type is spelled "phantom": the pattern table
    // knows only "PHANTOM".
    const Groups lowerCase = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2",
                              "phantom", "70", "0", "3", "__ . __", "72", "65", "73", "0", "40", "0.0",
                              "0", "ENDTAB", "0", "ENDSEC"};
    const struct {
        const char* ltype;
        const Groups& tables;
        Calls expected;
    } cases[] = {
        {"PHANTOM", painttest::tables(), {"fill 0", "pattern 1", "colour 0 0 0", "pattern 14", "polyline 0,0 10,0"}},
        {"phantom", lowerCase,
         {"fill 0", "pattern 1", "colour 0 0 0", "pattern 1", "weight 0", "pattern 1", "polyline 0,0 10,0"}},
        // Names match in any case: the record's own spelling picks the pattern.
        {"phantom", painttest::tables(), {"fill 0", "pattern 1", "colour 0 0 0", "pattern 14", "polyline 0,0 10,0"}},
        // A line type with a pattern length keeps the walk's pattern.
        {"DASHED", painttest::tables(), {"fill 0", "pattern 1", "colour 0 0 0", "pattern 2", "polyline 0,0 10,0"}},
    };
    for (const auto& c : cases) {
        const Groups line = {"0", "LINE", "8", "0", "6", c.ltype, "10", "0", "20", "0", "11", "1", "21", "0"};
        EXPECT_EQ(paint({}, line, 10.0, c.tables).calls, c.expected) << c.ltype;
    }
    EXPECT_EQ(dxf_line_pattern("CENTER"), 13);
    EXPECT_EQ(dxf_line_pattern("DOT"), 3);
    EXPECT_EQ(dxf_line_pattern("HIDDEN"), 1);
    EXPECT_EQ(dxf_line_pattern(nullptr), 1);
}

TEST(DxfPaint, ArcsCirclesSolidsAndPolylines) {
    const Groups entities = {
        "0", "ARC", "8", "0", "10", "1", "20", "2", "40", "30", "50", "350", "51", "10",
        "0", "CIRCLE", "8", "0", "10", "1", "20", "2", "40", "0.5",
        "0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0", "22", "1", "13", "0", "23", "1",
        "0", "POINT", "8", "0", "10", "1", "20", "1",
        "0", "ELLIPSE", "8", "0", "10", "1", "20", "2", "11", "3", "21", "0", "40", "0.5",
        "0", "POLYLINE", "8", "0", "66", "1", "0", "VERTEX", "10", "0", "20", "0", "0", "VERTEX", "10", "1", "20", "0",
        "0", "VERTEX", "10", "1", "20", "1", "0", "SEQEND",
        "0", "LWPOLYLINE", "8", "0", "90", "2", "70", "1", "43", "0.5", "10", "0", "20", "0", "10", "2", "20", "0",
        "0", "LWPOLYLINE", "8", "0", "90", "3", "70", "0", "40", "0.1", "10", "0", "20", "0", "10", "2", "20", "0",
        "10", "2", "20", "2",
    };
    const Calls drawn = paint({}, entities).drawables();
    // The stored polyline vertices come last to first.
    const Calls expected = {
        // The arc from 350 to 10 degrees: a record across angle 0 whose
        // ends fall on the arc's end points, (305, -32) and (305, 72).
        "ellipse 11,20 299,299 63710,1826 0",
        "ellipse 10,20 5,5 0,0 0",
        "polyline 10,0 0,0", "polyline 10,0 0,10", "polyline 0,0 0,10", "polygon 10,0 0,0 0,10",
        "polyline 10,10 10,0", "polyline 10,0 0,0",
        "filled 10,0 0,0 0,0 0",
        "polyline 0,0 20,0", "polyline 20,0 20,20",
    };
    EXPECT_EQ(drawn, expected);
}

TEST(DxfPaint, TextCodesAndMultiLineText) {
    const struct {
        std::u16string in;
        std::u16string out;
        bool underscore;
    } codes[] = {
        {u"%%c25", u"\u00D825", false}, {u"%%d %%p1", u"\u00B0 \u00B11", false}, {u"%%%", u"%", false},
        {u"%%uword", u"word", true},    {u"100%", u"100%", false},               {u"%%", u"%%", false},
        {u"a%b", u"a%b", false},        {u"%%x", u"x", false},
    };
    for (const auto& c : codes) {
        bool underscore = false;
        EXPECT_EQ(dxf_decode_text_codes(c.in, &underscore), c.out);
        EXPECT_EQ(underscore, c.underscore);
    }

    const Groups entities = {
        "0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "2", "50", "90", "1", "%%uU%%c25",
        "0", "TEXT", "8", "Red", "10", "1", "20", "2", "40", "2", "1", "plain",
        "0", "MTEXT", "8", "0", "10", "1", "20", "5", "40", "2", "1", "first\\Psecond",
        "0", "TEXT", "8", "Off", "10", "1", "20", "2", "40", "2", "1", "hidden",
        "0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "11", "0", "21", "1", "1", "up\\Pnext",
    };
    const Calls drawn = paint({}, entities).drawables();
    const Calls expected = {
        "text 10,20 h26 r16384 s1200 o0 u255 'U\u00D825'",
        "text 10,20 h26 r0 s1200 o0 u0 'plain'",
        // In the font height of a TEXT of its height. The first line hangs
        // one height from the point; the next one lies 5/3 of a height lower.
        "text 10,30 h26 r0 s1200 o0 u0 'first'",
        "text 10,-3 h26 r0 s1200 o0 u0 'second'",
        // Along the direction vector (0, 1): the lines lie below it, at +x.
        "text 10,0 h13 r16384 s1200 o0 u0 'up'",
        "text 26,0 h13 r16384 s1200 o0 u0 'next'",
    };
    EXPECT_EQ(drawn, expected);
}

TEST(DxfPaint, HatchLineEdgesMakeOutlineAndPolygon) {
    const Groups hatch = {"0", "HATCH", "8", "0", "91", "1", "92", "1", "93", "3",
                          "72", "1", "10", "0", "20", "0", "11", "1", "21", "0",
                          "72", "1", "10", "1", "20", "0", "11", "1", "21", "1",
                          "72", "1", "10", "1", "20", "1", "11", "0", "21", "0"};
    EXPECT_EQ(paint({}, hatch).drawables(),
              (Calls{"polyline 0,0 10,0", "polyline 10,0 10,10", "polyline 10,10 0,0", "polygon 0,0 10,0 10,10"}));
    // Two edges make no polygon: fewer than three points are not handed on.
    const Groups two = {"0", "HATCH", "8", "0", "91", "1", "92", "1", "93", "2",
                        "72", "1", "10", "0", "20", "0", "11", "1", "21", "0",
                        "72", "1", "10", "1", "20", "0", "11", "0", "21", "0"};
    EXPECT_EQ(paint({}, two).drawables(), (Calls{"polyline 0,0 10,0", "polyline 10,0 0,0"}));
}

const Groups kSquareBlock = {"0", "BLOCK", "8", "0", "2", "SQ", "70", "0", "10", "0", "20", "0",
                             "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "11", "1", "21", "0",
                             "0", "ENDBLK"};

TEST(DxfPaint, InsertsPlaceTheBlockAndPassTheirColour) {
    const Groups inserts = {
        "0", "INSERT", "8", "0", "62", "1", "2", "SQ", "10", "5", "20", "6",
        "0", "INSERT", "8", "0", "2", "SQ", "10", "0", "20", "0", "41", "2", "42", "3", "50", "90",
        "0", "INSERT", "8", "0", "2", "NONE", "10", "0", "20", "0",
    };
    const painttest::RecordingTarget t = paint(kSquareBlock, inserts);
    EXPECT_EQ(t.drawables(), (Calls{"polyline 50,60 60,60", "polyline 0,0 0,20"}));
    // The block's line of colour 0 takes the INSERT's red.
    EXPECT_NE(std::find(t.calls.begin(), t.calls.end(), "colour 255 0 0"), t.calls.end());
}

TEST(DxfPaint, SelfInsertingBlocksAndNanCoordinatesFinish) {
    const Groups blocks = {"0", "BLOCK", "8", "0", "2", "SELF", "70", "0", "10", "0", "20", "0",
                           "0", "INSERT", "8", "0", "2", "SELF", "10", "1", "20", "0",
                           "0", "INSERT", "8", "0", "2", "SELF", "10", "0", "20", "1",
                           "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0",
                           "0", "ENDBLK"};
    const Groups entities = {"0", "INSERT", "8", "0", "2", "SELF", "10", "0", "20", "0",
                             "0", "LINE", "8", "0", "10", "nan", "20", "inf", "11", "-inf", "21", "1e300",
                             "0", "CIRCLE", "8", "0", "10", "nan", "20", "0", "40", "1e308",
                             "0", "ARC", "8", "0", "10", "0", "20", "0", "40", "1", "50", "nan", "51", "inf",
                             "0", "INSERT", "8", "0", "2", "SQ", "10", "nan", "20", "0", "41", "inf",
                             "0", "INSERT", "8", "0", "2", "SQ", "10", "5", "20", "nan"};
    const Calls drawn = paint(concat({blocks, kSquareBlock}), entities, 1e6).drawables();
    const Calls expected = {
        "polyline 0,0 1000000,0",
        "polyline 0,2147483647 -2147483648,2147483647",
        "ellipse 0,0 2147483647,2147483647 0,0 0",
        "ellipse 0,0 1000000,1000000 0,0 0",
        "polyline 0,0 0,0",
        // A NaN on one axis leaves the other as it is.
        "polyline 5000000,0 6000000,0",
    };
    EXPECT_EQ(drawn, expected);
}

Calls paintDimension(const char* override1, const char* override2, const char* arrowBlock = "_ClosedFilled") {
    const Groups all = painttest::dimensionDrawing(override1, override2, arrowBlock);
    const auto split = std::find(all.begin(), all.end(), "SPLIT");
    return paint(Groups(all.begin(), split), Groups(split + 1, all.end()), 100).drawables();
}

TEST(DxfPaint, LinearDimensionArrowheads) {
    // tip (0,0) toward (10,0): the angle is 0, flipped (the first INSERT's
    // rotation equals the dimension's angle) to pi: the arrow body lies
    // toward -x, 2.5 long, opening 10 degrees to each side.
    const dxf_arrow a = dxf_arrow_geometry(0, 0, 10, 0, 2.5, 1);
    EXPECT_NEAR(a.angle, 3.1415926535, 1e-12);
    EXPECT_NEAR(a.x1, -2.5 * std::cos(0.17453292519444444), 1e-9);
    EXPECT_NEAR(a.y1, -2.5 * std::sin(0.17453292519444444), 1e-9);

    const int32_t bx = dxf_to_logical(100 * (0 + 2.5 * std::cos(3.1415926535 + 0.17453292519444444)));
    const int32_t by = dxf_to_logical(100 * (0 + 2.5 * std::sin(3.1415926535 + 0.17453292519444444)));
    const int32_t cy = dxf_to_logical(100 * (0 + 2.5 * std::sin(3.1415926535 - 0.17453292519444444)));
    const std::string p1 = std::to_string(bx) + "," + std::to_string(by);
    const std::string p2 = std::to_string(bx) + "," + std::to_string(cy);
    const Calls drawn = paintDimension(nullptr, "_DOT");
    ASSERT_GE(drawn.size(), 6u);
    // First end: a filled arrow (three sides and the polygon).
    EXPECT_EQ(drawn[0], "polyline 0,0 " + p1);
    EXPECT_EQ(drawn[1], "polyline 0,0 " + p2);
    EXPECT_EQ(drawn[2], "polyline " + p1 + " " + p2);
    EXPECT_EQ(drawn[3], "polygon 0,0 " + p1 + " " + p2);
    // Second end: a filled dot of radius trunc(scale x 2.5 x 16/3 x 0.04).
    const int32_t r = dxf_to_logical(100 * (2.5 * 5.333333333333333 * 0.04));
    EXPECT_EQ(drawn[4], "filled 1000,0 " + std::to_string(r) + "," + std::to_string(r) + " 0,0 0");
    // Then the block itself: the dimension line (the arrow blocks do not exist).
    EXPECT_EQ(drawn[5], "polyline 0,0 1000,0");
    EXPECT_EQ(drawn.size(), 6u);
    EXPECT_NEAR(arrowSize, 2.5 * 16 / 3, 1e-12);
}

TEST(DxfPaint, ArrowCodesAndOverrides) {
    EXPECT_EQ(dxf_arrow_code("_NONE"), 10);
    EXPECT_EQ(dxf_arrow_code("_DOT"), 3);
    EXPECT_EQ(dxf_arrow_code("_dot"), 3);  // block names compare without regard to case
    EXPECT_EQ(dxf_arrow_code(""), 0);
    EXPECT_EQ(dxf_arrow_fill_kind("_CLOSED"), 1);
    EXPECT_EQ(dxf_arrow_fill_kind("_OPEN"), 2);
    EXPECT_EQ(dxf_arrow_fill_kind("Other"), 0);

    // "_CLOSED" arrows: three sides, no polygon, at both ends.
    const Calls closed = paintDimension(nullptr, nullptr, "_CLOSED");
    EXPECT_EQ(closed.size(), 7u);
    EXPECT_EQ(std::count_if(closed.begin(), closed.end(), [](const std::string& c) { return c.rfind("polygon", 0) == 0; }),
              0);
    // "_NONE" at the first end: only the second arrow and the line.
    EXPECT_EQ(paintDimension("_NONE", nullptr, "_OPEN").size(), 3u);
}

// The kinds of the drawables in order: p polyline, g polygon, e outline
// ellipse (with its angles), f filled ellipse.
std::string shapes(const Calls& drawn) {
    std::string out;
    for (const std::string& c : drawn) {
        if (c.rfind("polyline", 0) == 0) out += "p";
        if (c.rfind("polygon", 0) == 0) out += "g";
        if (c.rfind("filled", 0) == 0) out += "f";
        if (c.rfind("ellipse", 0) == 0) {
            // "ellipse x,y major,minor start,end tilt": the angles.
            size_t at = 0;
            for (int i = 0; i < 3; ++i) at = c.find(' ', at) + 1;
            out += "e" + c.substr(at, c.find(' ', at) - at);
        }
    }
    return out;
}

TEST(DxfPaint, EveryArrowShape) {
    const struct {
        const char* override1;
        const char* first;
    } cases[] = {
        {"_DOUBLE_CLOSED", "pppppp"}, {"_DOTBLANK", "e0,0"},        {"_DOT", "f"},
        {"_OBLIQUE", "p"},            {"_INTEGRAL", "e16384,32768e49152,0"},
        {"_BOXBLANK", "pppp"},        {"_BOXFILLED", "ppppg"},      {"_DOUBLE_FILLED", "pppgpppg"},
        {"_DOUBLE_OPEN", "pppp"},     {"_NONE", ""},                {"_UNKNOWN", "pp"},
    };
    for (const auto& c : cases) {
        // The second end: an open arrow (two sides), then the block's line.
        EXPECT_EQ(shapes(paintDimension(c.override1, nullptr, "_OPEN")), std::string(c.first) + "pp" + "p")
            << c.override1;
    }
}

// A radial, diametric or styleless dimension: block *R holds INSERTs of
// "_CLOSED" at (0,0), turned half a turn, and at (10,0) and, after the first
// INSERT, the line (0,0)-(10,0).
Calls paintPointedDimension(const char* subclass, const char* style) {
    const Groups blocks = {"0", "BLOCK", "8", "0", "2", "*R", "70", "1", "10", "0", "20", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSED", "10", "0", "20", "0", "50", "180",
                           "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSED", "10", "10", "20", "0",
                           "0", "ENDBLK"};
    const Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*R", "3", style, "10", "5", "20", "5", "15", "6",
                              "25", "6", "70", "0", "100", "AcDbDimension", "100", subclass};
    return paint(blocks, dimension, 10).drawables();
}

TEST(DxfPaint, RadialDiametricAndStylelessDimensions) {
    // Radial and diametric alike: each INSERT draws a closed arrow with its
    // tip at its own point and its body where its turn puts the arrow
    // block's: behind (0,0) toward +x, behind (10,0) toward -x.
    const Calls radial = paintPointedDimension("AcDbRadialDimension", "STANDARD");
    EXPECT_EQ(shapes(radial), "ppp" "ppp" "p");
    const int32_t bx = dxf_to_logical(10 * (2.5 * std::cos(0.17453292519444444)));
    const int32_t by = dxf_to_logical(10 * (2.5 * std::sin(0.17453292519444444)));
    EXPECT_EQ(radial[0], "polyline 0,0 " + std::to_string(bx) + "," + std::to_string(by));
    const int32_t dx = dxf_to_logical(10 * (10 + 2.5 * std::cos(M_PI + 0.17453292519444444)));
    EXPECT_EQ(radial[3].rfind("polyline 100,0 " + std::to_string(dx) + ",", 0), 0u) << radial[3];
    const Calls diametric = paintPointedDimension("AcDbDiametricDimension", "STANDARD");
    EXPECT_EQ(diametric, radial);
    // No dimension style of that name: drawn with STANDARD's arrow size.
    const Calls styleless = paintPointedDimension("AcDbAlignedDimension", "MISSING");
    EXPECT_EQ(shapes(styleless), "ppp" "ppp" "p");
    EXPECT_EQ(styleless, paintPointedDimension("AcDbAlignedDimension", "STANDARD"));
}

// The arrow length of a dimension drawn from its own block: its own arrow
// size, else its style's (STANDARD's where its style is missing), else the
// header's, else the default of the measurement system; by the overall
// scale, taken the same way.
TEST(DxfPaint, DimensionArrowLengthAsItsStyleResolvesIt) {
    const Groups blocks = {"0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                           "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSED", "10", "0", "20", "0",
                           "0", "INSERT", "8", "0", "2", "_CLOSED", "10", "10", "20", "0", "50", "180",
                           "0", "ENDBLK"};
    const Groups standard = {"0", "DIMSTYLE", "2", "STANDARD", "41", "2.5"};
    const Groups ownSizes = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "41", "1040", "4",
                             "1070", "40", "1040", "0.5", "1002", "}"};
    const struct {
        const char* what;
        Groups header, dimstyles;
        const char* style;
        Groups data;
        double length;
    } cases[] = {
        {"the style's", {}, standard, "STANDARD", {}, 2.5},
        {"by the style's scale", {}, concat({standard, {"40", "2"}}), "STANDARD", {}, 5},
        {"a scale of 0 is 1", {"9", "$DIMSCALE", "40", "0"}, standard, "STANDARD", {}, 2.5},
        {"a missing style: STANDARD's", {}, standard, "MISSING", {}, 2.5},
        {"no style: the header's by its scale", {"9", "$DIMASZ", "40", "1", "9", "$DIMSCALE", "40", "3"}, {},
         "MISSING", {}, 3},
        {"no style and no header: the default", {}, {}, "MISSING", {}, 0.18},
        {"the metric default", {"9", "$MEASUREMENT", "70", "1"}, {}, "MISSING", {}, 2.5},
        {"its own size and scale", {}, standard, "STANDARD", ownSizes, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Groups tableGroups = concat({{"0", "SECTION", "2", "HEADER"}, c.header,
                                           {"0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2",
                                            "DIMSTYLE"},
                                           c.dimstyles, {"0", "ENDTAB", "0", "ENDSEC"}});
        const Groups dimension = concat({{"0", "DIMENSION", "8", "0", "2", "*D1", "3", c.style, "10", "10", "20",
                                          "0", "13", "0", "23", "-5", "14", "10", "24", "-5", "70", "0", "100",
                                          "AcDbDimension", "100", "AcDbAlignedDimension"},
                                         c.data});
        arrowSize = 0;
        const Calls drawn = paint(blocks, dimension, 10, tableGroups).drawables();
        EXPECT_EQ(shapes(drawn), "ppp" "ppp" "p");
        EXPECT_NEAR(arrowSize, c.length * 16 / 3, 1e-12);
    }
}

}  // namespace
