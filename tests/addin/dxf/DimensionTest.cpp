// Generated dimension blocks: their entities and coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using dxftest::Entity;

// A style that holds every size group (at scale 0, which reads as 1).
constexpr uint32_t kAllSizes = (1u << DXF_DIMSIZE_COUNT) - 1;

struct StyleSetup {
    const char* arrow1 = "ClosedFilled";
    const char* arrow2 = "ClosedFilled";
    int vertical = 1;
    double textHeight = 0.18;
    double gap = 0.09;
};

// The record of a style NAME as S sets it up, every size group present.
dxf_dimstyle_record styleRecord(const char* name, const StyleSetup& s = StyleSetup()) {
    dxf_dimstyle_record r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.arrow_size = 0.18;
    std::snprintf(r.arrow1, sizeof r.arrow1, "%s", s.arrow1);
    std::snprintf(r.arrow2, sizeof r.arrow2, "%s", s.arrow2);
    r.dimline_colour = 1;
    r.extline_colour = 2;
    r.text_colour = 3;
    r.extline_extension = 0.18;
    r.extline_offset = 0.0625;
    r.text_height = s.textHeight;
    r.text_gap = s.gap;
    r.text_vertical = static_cast<uint8_t>(s.vertical);
    r.sizes_given = kAllSizes;
    return r;
}

int32_t addStyle(const Drawing& d, const StyleSetup& s = StyleSetup()) {
    dxf_dimstyle_record r = styleRecord("STANDARD", s);
    return dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &r);
}

// Adds a DIMENSION without a block; the name of the block it received.
std::string addDimension(const Drawing& d, int32_t style, double p1x, double p1y, double p2x, double p2y, double dx,
                         double dy, double angle53, double angle50 = 0, const char* text = "10") {
    dxf_dimension dim{};
    dim.def2 = {p1x, p1y, 0};
    dim.def3 = {p2x, p2y, 0};
    dim.def = {dx, dy, 0};
    dim.angle53 = angle53;
    dim.angle50 = angle50;
    dim.style_key = style;
    std::snprintf(dim.text, sizeof dim.text, "%s", text);
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_DIMENSION;
    h.colour = 7;
    const int32_t key = dxf_entity_add(d.get(), 0, &h, &dim);
    EXPECT_NE(key, 0);
    dxf_entity_header got{};
    dxf_entity_record record;
    got.key = key;
    dxf_entity_get(d.get(), nullptr, &got, &record, DXF_BY_KEY);
    dxf_block_record block{};
    block.key = record.dimension.block_key;
    if (block.key == 0 || dxf_block_get(d.get(), DXF_BY_KEY, &block) == 0) return "";
    EXPECT_EQ(block.flags, 1);
    EXPECT_GT(key, block.key);  // the block's records come first
    return block.name;
}

std::vector<std::string> kinds(const std::vector<Entity>& all) {
    std::vector<std::string> out;
    for (const Entity& e : all) out.push_back(dxf_kind_keyword(e.header.kind));
    return out;
}

constexpr double kEps = 1e-9;

TEST(DxfDimension, HorizontalExample) {
    Drawing d;
    const int32_t style = addStyle(d);
    const std::string name = addDimension(d, style, 0, 0, 10, 0, 5, 3, 0);
    EXPECT_EQ(name, "*D1");
    const auto all = dxftest::entities(d, name.c_str());
    ASSERT_EQ(kinds(all), (std::vector<std::string>{"POINT", "POINT", "LINE", "MTEXT", "SOLID", "SOLID",
                                                   "LINE", "LINE"}));
    EXPECT_EQ(all[0].record.point.x, 0);
    EXPECT_EQ(all[1].record.point.x, 10);
    EXPECT_EQ(all[0].header.colour, 7);
    const dxf_line& dimLine = all[2].record.line;
    EXPECT_EQ(dimLine.x1, 0);
    EXPECT_EQ(dimLine.y1, 3);
    EXPECT_EQ(dimLine.x2, 10);
    EXPECT_EQ(dimLine.y2, 3);
    EXPECT_EQ(all[2].header.colour, 1);
    // The text is an MTEXT attached at its middle centre.
    const dxf_mtext& text = all[3].record.mtext;
    EXPECT_NEAR(text.x, 5, kEps);
    EXPECT_NEAR(text.y, 3 + 0.09 + 0.09, kEps);
    EXPECT_EQ(text.attachment, 5);
    EXPECT_EQ(text.height, 0.18);
    EXPECT_EQ(text.rotation, 0);
    ASSERT_NE(text.chunks, nullptr);
    EXPECT_EQ(text.chunks[0].count, 1);
    EXPECT_STREQ(text.chunks[0].text, "10");
    EXPECT_EQ(all[3].header.colour, 3);
    // Arrowhead 1 at (0, 3) points towards -x: its body lies at +x.
    const dxf_solid& a1 = all[4].record.solid;
    EXPECT_NEAR(a1.corners[0].x, 0, kEps);
    EXPECT_NEAR(a1.corners[0].y, 3, kEps);
    EXPECT_NEAR(a1.corners[1].x, 0.18, 1e-6);
    EXPECT_NEAR(a1.corners[1].y, 3 + 0.1667 * 0.18, 1e-6);
    EXPECT_EQ(all[4].header.colour, 1);
    const dxf_solid& a2 = all[5].record.solid;
    EXPECT_NEAR(a2.corners[0].x, 10, kEps);
    EXPECT_NEAR(a2.corners[1].x, 10 - 0.18, 1e-6);
    EXPECT_NEAR(a2.corners[1].y, 3 - 0.1667 * 0.18, 1e-6);
    // Extension lines, far end first.
    const dxf_line& e1 = all[6].record.line;
    EXPECT_EQ(e1.x1, 0);
    EXPECT_NEAR(e1.y1, 3.18, kEps);
    EXPECT_EQ(e1.x2, 0);
    EXPECT_NEAR(e1.y2, 0.0625, kEps);
    EXPECT_EQ(all[6].header.colour, 2);
    EXPECT_EQ(all[7].record.line.x1, 10);
}

// A text longer than an MTEXT chunk holds goes on in the next chunk.
TEST(DxfDimension, LongTextFillsChunks) {
    Drawing d;
    const int32_t style = addStyle(d);
    const std::string text(1023, 'x');
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0, 0, text.c_str()).c_str());
    ASSERT_EQ(all.size(), 8u);
    const dxf_mtext& m = all[3].record.mtext;
    ASSERT_NE(m.chunks, nullptr);
    ASSERT_EQ(m.chunks[0].count, 2);
    EXPECT_EQ(std::string(m.chunks[0].text) + m.chunks[1].text, text);
}

// The dimension line of a rotated dimension takes group 50; group 53 turns
// only the text.
TEST(DxfDimension, Group50TurnsTheLineAnd53TheText) {
    Drawing d;
    const int32_t style = addStyle(d);
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0, 90).c_str());
    ASSERT_EQ(kinds(all), (std::vector<std::string>{"POINT", "POINT", "LINE", "MTEXT", "SOLID", "SOLID",
                                                   "LINE", "LINE"}));
    // Vertical through (5, 3): the feet of (0, 0) and (10, 0) meet at (5, 0).
    EXPECT_NEAR(all[2].record.line.x1, 5, 1e-6);
    EXPECT_NEAR(all[2].record.line.x2, 5, 1e-6);
    // The text was written as "10": shown as written, turned along the line.
    EXPECT_STREQ(all[3].record.mtext.chunks[0].text, "10");
    EXPECT_EQ(all[3].record.mtext.rotation, 90);

    dxf_dimension dim{};
    dim.def3 = {10, 0, 0};
    dim.def = {5, 3, 0};
    dim.angle53 = 30;
    dim.given = DXF_DIMENSION_TEXT_ROTATION;
    dim.style_key = style;
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_DIMENSION;
    const int32_t key = dxf_entity_add(d.get(), 0, &h, &dim);
    dxf_entity_record record;
    h.key = key;
    ASSERT_NE(dxf_entity_get(d.get(), nullptr, &h, &record, DXF_BY_KEY), 0);
    dxf_block_record block{};
    block.key = record.dimension.block_key;
    ASSERT_NE(dxf_block_get(d.get(), DXF_BY_KEY, &block), 0);
    const auto turned = dxftest::entities(d, block.name);
    EXPECT_EQ(turned[2].record.line.y1, 3);  // the line stays horizontal
    EXPECT_EQ(turned[3].record.mtext.rotation, 30);
    EXPECT_STREQ(turned[3].record.mtext.chunks[0].text, "10.0000");
}

TEST(DxfDimension, VerticalArrowheads) {
    struct Case {
        double p1y, p2y;
        bool arrow1Down;
    };
    for (const Case c : {Case{0, 10, true}, Case{10, 0, false}}) {
        Drawing d;
        const int32_t style = addStyle(d);
        const auto all = dxftest::entities(d, addDimension(d, style, 0, c.p1y, 0, c.p2y, 3, 5, 0, 90).c_str());
        ASSERT_EQ(all.size(), 8u);
        const dxf_solid& a1 = all[4].record.solid;
        const dxf_solid& a2 = all[5].record.solid;
        // Pointing down puts the body above the tip.
        EXPECT_EQ(a1.corners[1].y > a1.corners[0].y, c.arrow1Down) << c.p1y;
        EXPECT_EQ(a2.corners[1].y > a2.corners[0].y, !c.arrow1Down) << c.p1y;
        // The degree factor is not exact, so 90 is not quite vertical.
        EXPECT_NEAR(a1.corners[0].x, 3, 1e-4);
        EXPECT_NEAR(a1.corners[0].y, c.p1y, 1e-4);
    }
}

// An arrow name is found without regard to case and with or without its
// leading underscore; an unknown name, and a style that names none, draw
// the format's default, the closed filled one (the table's solid).
TEST(DxfDimension, ArrowNamesFindTheirShapesAndUnknownOnesTheClosedFilled) {
    const struct {
        const char* arrow1;
        const char* arrow2;
        std::vector<std::string> pieces;  // of both arrowheads
    } cases[] = {
        {"Dot", "", {"LINE", "CIRCLE", "SOLID", "SOLID", "SOLID", "SOLID", "SOLID", "SOLID", "SOLID", "SOLID",
                     "SOLID"}},
        {"_oblique", "Oblique", {"LINE", "LINE"}},
        {"NoSuchArrow", "_CLOSEDFILLED", {"SOLID", "SOLID"}},
        {"_NONE", "integral", {"ARC", "ARC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arrow1) + " " + c.arrow2);
        Drawing d;
        StyleSetup s;
        s.arrow1 = c.arrow1;
        s.arrow2 = c.arrow2;
        const int32_t style = addStyle(d, s);
        const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0).c_str());
        ASSERT_GE(all.size(), 6u);
        // Between the text and the two extension lines.
        const std::vector<std::string> pieces = kinds({all.begin() + 4, all.end() - 2});
        EXPECT_EQ(pieces, c.pieces);
        // The closed filled arrow of the second end has its tip at the
        // second foot.
        if (c.arrow2 == std::string("_CLOSEDFILLED")) {
            EXPECT_NEAR(all[5].record.solid.corners[0].x, 10, kEps);
            EXPECT_NEAR(all[5].record.solid.corners[1].y, 3 - 0.1667 * 0.18, 1e-9);
        }
    }
}

TEST(DxfDimension, TextInsideTheLine) {
    Drawing d;
    StyleSetup s;
    s.vertical = 0;
    s.textHeight = 2.5;
    s.gap = 0.625;
    const int32_t style = addStyle(d, s);
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0, 0, "abc").c_str());
    ASSERT_EQ(kinds(all)[2], "LINE");
    ASSERT_EQ(kinds(all)[3], "LINE");
    EXPECT_NEAR(all[2].record.line.x1, 0, kEps);
    EXPECT_NEAR(all[2].record.line.x2, 5 - 3.5, kEps);
    EXPECT_NEAR(all[3].record.line.x1, 5 + 3.5, kEps);
    EXPECT_NEAR(all[3].record.line.x2, 10, kEps);
    EXPECT_NEAR(all[4].record.mtext.x, 5, kEps);
    EXPECT_NEAR(all[4].record.mtext.y, 3, kEps);
}

TEST(DxfDimension, OtherVerticalPositionsDrawNoLineAndNoText) {
    Drawing d;
    StyleSetup s;
    s.vertical = 2;
    const int32_t style = addStyle(d, s);
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0).c_str());
    EXPECT_EQ(kinds(all), (std::vector<std::string>{"POINT", "POINT", "SOLID", "SOLID", "LINE", "LINE"}));
}

TEST(DxfDimension, NamesCountUpAndSkipThoseOfTheFile) {
    Drawing d;
    const int32_t style = addStyle(d);
    addDimension(d, style, 0, 0, 1, 0, 0, 1, 0);
    addDimension(d, style, 0, 0, 1, 0, 0, 1, 0);
    EXPECT_EQ(addDimension(d, style, 0, 0, 1, 0, 0, 1, 0), "*D3");
    EXPECT_EQ(addDimension(d, 0, 0, 0, 1, 0, 0, 1, 0), "*D4");  // no style of its own: STANDARD

    Drawing loaded;
    const std::string text = dxftest::dxfText(
        {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "STANDARD", "0",
         "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "2", "*D7", "3", "STANDARD",
         "0", "ENDSEC", "0", "EOF"});
    ASSERT_EQ(dxftest::loadText(loaded, text), 1);
    EXPECT_EQ(dxftest::names(loaded, 0), (std::vector<std::string>{"*D8"}));
    dxf_table_record_buffer q{};
    EXPECT_EQ(addDimension(loaded, dxf_table_find(loaded.get(), DXF_TABLE_DIMSTYLE, DXF_FIRST, &q), 0, 0, 1, 0, 0,
                           1, 0),
              "*D9");
}

TEST(DxfDimension, ZeroLengthAndDegenerateInputsStayDefined) {
    Drawing d;
    const int32_t style = addStyle(d);
    for (double angle : {0.0, 30.0, 90.0}) {
        const auto all = dxftest::entities(d, addDimension(d, style, 1, 1, 1, 1, 1, 1, 0, angle).c_str());
        ASSERT_EQ(all.size(), 8u);
        for (const Entity& e : all) {
            const double* values = reinterpret_cast<const double*>(&e.record);
            if (e.header.kind == DXF_ENTITY_SOLID) {
                for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isfinite(values[i])) << angle;
            }
            if (e.header.kind == DXF_ENTITY_LINE) {
                EXPECT_TRUE(std::isfinite(e.record.line.x1) && std::isfinite(e.record.line.y2)) << angle;
            }
        }
    }
}

// The extents are the box of what the generated block draws; without a
// style (no block is generated) the box of the definition points.
TEST(DxfDimension, Extents) {
    Drawing d;
    const int32_t style = addStyle(d);
    dxf_dimension dim{};
    dim.def = {5, 3, 0};
    dim.def2 = {0, 0, 0};
    dim.def3 = {10, -1, 0};
    double box[4];
    // The extension lines reach from 0.0625 off the origins to 0.18 past the
    // line; the text "10.0000" (0.18 high) stands 0.18 above it.
    dim.style_key = style;
    ASSERT_EQ(dxf_dimension_extents(d.data(), nullptr, &dim, box), 1);
    EXPECT_NEAR(box[0], 3 + 0.18 + 0.09, kEps);
    EXPECT_NEAR(box[1], 0, kEps);
    EXPECT_NEAR(box[2], -1 + 0.0625, kEps);
    EXPECT_NEAR(box[3], 10, kEps);
    // Without a style of its own, the box of what STANDARD draws.
    double standard[4];
    dim.style_key = 0;
    dxf_dimension_extents(d.data(), nullptr, &dim, standard);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(standard[i], box[i]) << i;

    // A radius dimension stays about its circle, whatever its 13 and 14.
    dim.type = 4;
    dim.def = {50, 50, 0};
    dim.def4 = {60, 50, 0};
    dxf_dimension_extents(d.data(), nullptr, &dim, box);
    EXPECT_GT(box[1], 50);
    EXPECT_GT(box[2], 49);
    EXPECT_NEAR(box[3], 60, 1e-9);
    EXPECT_LT(box[0], 51);
}

// ---------------------------------------------------------------- measurements

using dxf_detail::DimensionNumbers;
using dxf_detail::Measure;

TEST(DxfDimensionText, MeasurementIsWrittenByTheStyle) {
    struct Case {
        const char* name;
        std::function<void(DimensionNumbers&)> set;
        Measure measure;
        double value;
        const char* expected;
    };
    auto none = [](DimensionNumbers&) {};
    const Case cases[] = {
        {"default four decimals", none, Measure::Length, 20, "20.0000"},
        {"no decimals", [](DimensionNumbers& n) { n.decimals = 0; }, Measure::Length, 20.4, "20"},
        {"two decimals", [](DimensionNumbers& n) { n.decimals = 2; }, Measure::Length, 20, "20.00"},
        {"trailing zeros dropped", [](DimensionNumbers& n) { n.decimals = 2, n.zeros = 8; }, Measure::Length, 20,
         "20"},
        {"trailing zeros of a fraction", [](DimensionNumbers& n) { n.zeros = 8; }, Measure::Length, 0.125, "0.125"},
        {"leading zero dropped", [](DimensionNumbers& n) { n.decimals = 2, n.zeros = 4; }, Measure::Length, 0.5,
         ".50"},
        {"both dropped", [](DimensionNumbers& n) { n.zeros = 12; }, Measure::Length, 0.5, ".5"},
        {"zero keeps a digit", [](DimensionNumbers& n) { n.zeros = 12; }, Measure::Length, 0, "0"},
        {"comma", [](DimensionNumbers& n) { n.decimals = 2, n.separator = ','; }, Measure::Length, 2.5, "2,50"},
        {"post around", [](DimensionNumbers& n) { n.decimals = 0, n.post = "<> mm"; }, Measure::Length, 20,
         "20 mm"},
        {"post after", [](DimensionNumbers& n) { n.decimals = 0, n.post = "mm"; }, Measure::Length, 20, "20mm"},
        {"factor", [](DimensionNumbers& n) { n.decimals = 0, n.lengthFactors[0] = 2; }, Measure::Length, 10, "20"},
        // A factor whose product is not finite is passed over for the next.
        {"factor past doubles", [](DimensionNumbers& n) { n.decimals = 0, n.lengthFactors[0] = 1e308; },
         Measure::Length, 60, "60"},
        {"next factor", [](DimensionNumbers& n) { n.decimals = 0, n.lengthFactors[0] = 1e308, n.lengthFactors[1] = 2; },
         Measure::Length, 60, "120"},
        {"factor not a number",
         [](DimensionNumbers& n) { n.decimals = 0, n.lengthFactors[0] = NAN, n.lengthFactors[1] = -INFINITY; },
         Measure::Length, 60, "60"},
        {"large factor of a small value", [](DimensionNumbers& n) { n.decimals = 0, n.lengthFactors[0] = 1e300; },
         Measure::Length, 1e-299, "10"},
        {"rounded", [](DimensionNumbers& n) { n.decimals = 2, n.rounding = 0.5; }, Measure::Length, 10.3, "10.50"},
        {"minus zero", [](DimensionNumbers& n) { n.decimals = 2; }, Measure::Length, -0.001, "0.00"},
        {"radius", [](DimensionNumbers& n) { n.decimals = 0; }, Measure::Radius, 20, "R20"},
        {"radius with post", [](DimensionNumbers& n) { n.decimals = 0, n.post = "<> mm"; }, Measure::Radius, 20,
         "R20 mm"},
        {"prefix of post", [](DimensionNumbers& n) { n.decimals = 0, n.post = "Rad <>"; }, Measure::Radius, 20,
         "Rad 20"},
        {"diameter", [](DimensionNumbers& n) { n.decimals = 1; }, Measure::Diameter, 20, "%%c20.0"},
        {"diameter prefix", [](DimensionNumbers& n) { n.decimals = 0, n.post = "D=<>"; }, Measure::Diameter, 20,
         "D=20"},
        {"angle", none, Measure::Angle, 30, "30%%d"},
        {"angle as lengths", [](DimensionNumbers& n) { n.decimals = 2, n.angleDecimals = -1; }, Measure::Angle, 30,
         "30.00%%d"},
        {"angle trailing", [](DimensionNumbers& n) { n.angleDecimals = 2, n.angleZeros = 2; }, Measure::Angle, 30,
         "30%%d"},
        {"angle leading", [](DimensionNumbers& n) { n.angleDecimals = 1, n.angleZeros = 1; }, Measure::Angle, 0.5,
         ".5%%d"},
        {"angle without factor or post",
         [](DimensionNumbers& n) { n.lengthFactors[0] = 2, n.post = "<> mm", n.rounding = 7; }, Measure::Angle, 30,
         "30%%d"},
    };
    for (const Case& c : cases) {
        DimensionNumbers n;
        c.set(n);
        EXPECT_EQ(dxf_detail::formatMeasurement(n, c.measure, c.value), c.expected) << c.name;
    }
}

TEST(DxfDimensionText, NumbersComeFromTheDimensionThenTheStyleThenTheHeader) {
    dxf_dimension_numbers own{}, style{}, header{};
    DimensionNumbers n = dxf_detail::dimensionNumbers(own, style, header);
    EXPECT_EQ(n.decimals, 4);
    EXPECT_EQ(n.angleDecimals, 0);
    EXPECT_EQ(n.separator, '.');
    EXPECT_EQ(n.lengthFactors[0], 1);
    EXPECT_EQ(n.post, "");
    header.dec = 3;
    header.dsep = 44;
    header.given = DXF_DIMNUM_DEC | DXF_DIMNUM_DSEP;
    style.dec = 1;
    style.dsep = 0;  // the point
    style.given = DXF_DIMNUM_DSEP;
    n = dxf_detail::dimensionNumbers(own, style, header);
    EXPECT_EQ(n.decimals, 3);
    EXPECT_EQ(n.separator, '.');
    style.given |= DXF_DIMNUM_DEC;
    EXPECT_EQ(dxf_detail::dimensionNumbers(own, style, header).decimals, 1);
    // The dimension's own value comes first.
    own.dec = 0;
    own.given = DXF_DIMNUM_DEC;
    EXPECT_EQ(dxf_detail::dimensionNumbers(own, style, header).decimals, 0);
    // The length factors given, in that order, then 1.
    own.lfac = 5;
    header.lfac = 3;
    own.given |= DXF_DIMNUM_LFAC;
    header.given |= DXF_DIMNUM_LFAC;
    n = dxf_detail::dimensionNumbers(own, style, header);
    EXPECT_EQ(std::vector<double>(std::begin(n.lengthFactors), std::end(n.lengthFactors)),
              (std::vector<double>{5, 3, 1}));
}

TEST(DxfDimensionText, WrittenTextHoldsTheMeasurement) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "R20"}, {"<>", "R20"}, {"R<> mm", "R20 mm"}, {"r <>", "r R20"}, {" ", ""}, {"abc", "abc"}, {"<> and <>", "R20 and <>"},
    };
    for (const auto& [written, shown] : cases) EXPECT_EQ(dxf_detail::shownText(written, "R20"), shown) << written;
    EXPECT_EQ(dxf_detail::shownText("%%c<>", "%%c30"), "%%c30");
    EXPECT_EQ(dxf_detail::shownText("<>%%c", "%%c30"), "%%c30%%c");
}

// ---------------------------------------------------------------- the kinds

// A style of two decimals whose trailing zeros are dropped.
int32_t addNumberStyle(const Drawing& d) {
    dxf_dimstyle_record r = styleRecord("NUMBERS");
    r.numbers.dec = 2;
    r.numbers.zin = 8;
    r.numbers.given = DXF_DIMNUM_DEC | DXF_DIMNUM_ZIN;
    return dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &r);
}

// The entities of the block a dimension is drawn from; none without one.
std::vector<Entity> blockOf(const Drawing& d, const dxf_dimension& dim) {
    dxf_block_record block{};
    block.key = dim.block_key;
    if (block.key == 0 || dxf_block_get(d.get(), DXF_BY_KEY, &block) == 0) return {};
    return dxftest::entities(d, block.name);
}

std::vector<Entity> generated(const Drawing& d, const dxf_dimension& dim) {
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_DIMENSION;
    const int32_t key = dxf_entity_add(d.get(), 0, &h, &dim);
    dxf_entity_record record;
    h.key = key;
    if (key == 0 || dxf_entity_get(d.get(), nullptr, &h, &record, DXF_BY_KEY) == 0) return {};
    return blockOf(d, record.dimension);
}

std::vector<const Entity*> ofKind(const std::vector<Entity>& all, uint16_t kind) {
    std::vector<const Entity*> out;
    for (const Entity& e : all) {
        if (e.header.kind == kind) out.push_back(&e);
    }
    return out;
}

// Where arrowhead SOLID points: from its body to its tip, in degrees.
double pointing(const dxf_solid& s) {
    const double bx = (s.corners[1].x + s.corners[2].x) / 2, by = (s.corners[1].y + s.corners[2].y) / 2;
    return std::atan2(s.corners[0].y - by, s.corners[0].x - bx) * 180 / M_PI;
}

TEST(DxfDimension, EachKindIsDrawnAsTheFormatDefinesIt) {
    struct Case {
        const char* name;
        std::function<void(dxf_dimension&)> set;
        const char* text;
        std::function<void(const std::vector<Entity>&)> check;
    };
    auto p = [](double x, double y) { return dxf_point3{x, y, 0}; };
    auto line = [](const Entity* e, double x1, double y1, double x2, double y2) {
        const dxf_line& l = e->record.line;
        EXPECT_NEAR(l.x1, x1, 1e-6);
        EXPECT_NEAR(l.y1, y1, 1e-6);
        EXPECT_NEAR(l.x2, x2, 1e-6);
        EXPECT_NEAR(l.y2, y2, 1e-6);
    };
    auto tip = [](const Entity* e, double x, double y, double direction) {
        const dxf_solid& s = e->record.solid;
        EXPECT_NEAR(s.corners[0].x, x, 1e-6);
        EXPECT_NEAR(s.corners[0].y, y, 1e-6);
        EXPECT_NEAR(std::remainder(pointing(s) - direction, 360), 0, 1e-6);
    };
    const Case cases[] = {
        {"aligned",
         [&](dxf_dimension& d) { d.type = 1, d.def2 = p(10, 5), d.def3 = p(30, 5), d.def = p(30, 10); }, "20",
         [&](const std::vector<Entity>& all) {
             line(ofKind(all, DXF_ENTITY_LINE)[0], 10, 10, 30, 10);
             tip(ofKind(all, DXF_ENTITY_SOLID)[0], 10, 10, 180);
             tip(ofKind(all, DXF_ENTITY_SOLID)[1], 30, 10, 0);
         }},
        {"aligned askew",
         [&](dxf_dimension& d) { d.type = 1, d.def2 = p(0, 0), d.def3 = p(3, 4), d.def = p(-4, 3); }, "5",
         [&](const std::vector<Entity>& all) {
             line(ofKind(all, DXF_ENTITY_LINE)[0], -4, 3, -1, 7);
             EXPECT_NEAR(ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext.rotation, 53.130102354, 1e-6);
         }},
        // Group 50 turns the line: a vertical dimension measures along y.
        {"vertical",
         [&](dxf_dimension& d) { d.angle50 = 90, d.def2 = p(0, 0), d.def3 = p(10, 12.5), d.def = p(-5, 0); }, "12.5",
         [&](const std::vector<Entity>& all) {
             const dxf_line& l = ofKind(all, DXF_ENTITY_LINE)[0]->record.line;
             EXPECT_NEAR(l.x1, -5, 1e-6);
             EXPECT_NEAR(l.x2, -5, 1e-6);
             EXPECT_NEAR(l.y2 - l.y1, 12.5, 1e-6);
             EXPECT_EQ(ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext.rotation, 90);
         }},
        // Radius: centre 10, point 15; the line from 15 towards the text in
        // the middle, the arrowhead at 15 pointing out.
        {"radius", [&](dxf_dimension& d) { d.type = 4, d.def = p(50, 50), d.def4 = p(60, 50); }, "R10",
         [&](const std::vector<Entity>& all) {
             ASSERT_EQ(ofKind(all, DXF_ENTITY_LINE).size(), 1u);
             const dxf_line& l = ofKind(all, DXF_ENTITY_LINE)[0]->record.line;
             EXPECT_EQ(l.x1, 60);
             EXPECT_GT(l.x2, 50);
             EXPECT_LT(l.x2, 55);
             tip(ofKind(all, DXF_ENTITY_SOLID)[0], 60, 50, 0);
             const dxf_mtext& m = ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext;
             EXPECT_NEAR(m.x, 55, 1e-9);
             EXPECT_NEAR(m.y, 50.18, 1e-9);
         }},
        // Outside along the leader: its length beyond 15, the text after it,
        // the arrowhead pointing in.
        {"radius with leader",
         [&](dxf_dimension& d) { d.type = 4, d.def = p(50, 50), d.def4 = p(50, 40), d.leader_length = 5; }, "R10",
         [&](const std::vector<Entity>& all) {
             line(ofKind(all, DXF_ENTITY_LINE)[0], 50, 40, 50, 35);
             tip(ofKind(all, DXF_ENTITY_SOLID)[0], 50, 40, 90);
             const dxf_mtext& m = ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext;
             EXPECT_NEAR(m.x, 50, 1e-9);
             EXPECT_NEAR(m.y, 35 - 0.09, 1e-9);
             EXPECT_EQ(m.rotation, 90);
             EXPECT_EQ(m.attachment, 6);  // read upwards, it ends at the leader
         }},
        {"diameter", [&](dxf_dimension& d) { d.type = 3, d.def = p(40, 50), d.def4 = p(60, 50); }, "%%c20",
         [&](const std::vector<Entity>& all) {
             line(ofKind(all, DXF_ENTITY_LINE)[0], 40, 50, 60, 50);
             tip(ofKind(all, DXF_ENTITY_SOLID)[0], 40, 50, 180);
             tip(ofKind(all, DXF_ENTITY_SOLID)[1], 60, 50, 0);
         }},
        // Three points: vertex 15, legs through 13 and 14, the arc through 10.
        {"angular three points",
         [&](dxf_dimension& d) { d.type = 5, d.def4 = p(0, 0), d.def2 = p(10, 0), d.def3 = p(0, 10), d.def = p(5, 5); },
         "90%%d",
         [&](const std::vector<Entity>& all) {
             ASSERT_EQ(ofKind(all, DXF_ENTITY_ARC).size(), 1u);
             const dxf_arc& a = ofKind(all, DXF_ENTITY_ARC)[0]->record.arc;
             EXPECT_NEAR(a.radius, std::sqrt(50.0), 1e-9);
             EXPECT_NEAR(a.start_angle, 0, 1e-9);
             EXPECT_NEAR(a.end_angle, 90, 1e-9);
             tip(ofKind(all, DXF_ENTITY_SOLID)[0], std::sqrt(50.0), 0, -90);
             tip(ofKind(all, DXF_ENTITY_SOLID)[1], 0, std::sqrt(50.0), 180);
             EXPECT_TRUE(ofKind(all, DXF_ENTITY_LINE).empty());  // the legs reach the arc
         }},
        // The other side of the legs: the arc's point picks the angle.
        {"angular three points, reflex",
         [&](dxf_dimension& d) {
             d.type = 5, d.def4 = p(0, 0), d.def2 = p(10, 0), d.def3 = p(0, 10), d.def = p(-5, -5);
         },
         "270%%d",
         [&](const std::vector<Entity>& all) {
             const dxf_arc& a = ofKind(all, DXF_ENTITY_ARC)[0]->record.arc;
             EXPECT_NEAR(a.start_angle, 90, 1e-9);
             EXPECT_NEAR(a.end_angle, 360, 1e-9);
         }},
        // Two lines: 13-14 and 10-15 meet at (0, 0); the arc through 16
        // spans the angle between the rays at 225 and 360 degrees; the
        // second line stops short of the arc on its ray and gets an
        // extension line.
        {"angular two lines",
         [&](dxf_dimension& d) {
             d.type = 2, d.def2 = p(1, 0), d.def3 = p(10, 0), d.def = p(10, 10), d.def4 = p(1, 1), d.def5 = p(0, -5);
         },
         "135%%d",
         [&](const std::vector<Entity>& all) {
             const dxf_arc& a = ofKind(all, DXF_ENTITY_ARC)[0]->record.arc;
             EXPECT_NEAR(a.cx, 0, 1e-9);
             EXPECT_NEAR(a.cy, 0, 1e-9);
             EXPECT_NEAR(a.radius, 5, 1e-9);
             EXPECT_NEAR(a.start_angle, 225, 1e-9);
             EXPECT_NEAR(a.end_angle, 360, 1e-9);
             ASSERT_EQ(ofKind(all, DXF_ENTITY_LINE).size(), 1u);
             const double s = -std::sqrt(0.5);
             line(ofKind(all, DXF_ENTITY_LINE)[0], 0.0625 * s, 0.0625 * s, 5.18 * s, 5.18 * s);
             EXPECT_EQ(ofKind(all, DXF_ENTITY_LINE)[0]->header.colour, 2);
         }},
        // Ordinate: along x by flag 64, else along y; the leader from the
        // feature to its end, the text beyond it.
        {"ordinate x",
         [&](dxf_dimension& d) { d.type = 6 | 64, d.def = p(0, 0), d.def2 = p(30, 40), d.def3 = p(30, 60); }, "30",
         [&](const std::vector<Entity>& all) {
             line(ofKind(all, DXF_ENTITY_LINE)[0], 30, 40.0625, 30, 60);
             const dxf_mtext& m = ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext;
             EXPECT_NEAR(m.y, 60.09, 1e-9);
             EXPECT_EQ(m.rotation, 90);
             EXPECT_EQ(m.attachment, 4);
             EXPECT_TRUE(ofKind(all, DXF_ENTITY_SOLID).empty());
         }},
        {"ordinate y",
         [&](dxf_dimension& d) { d.type = 6, d.def = p(0, 0.25), d.def2 = p(30, 40.75), d.def3 = p(50, 40.75); },
         "40.5", [&](const std::vector<Entity>&) {}},
        // Group 11 places the text, attached by group 71.
        {"text placed",
         [&](dxf_dimension& d) {
             d.type = 1, d.def2 = p(10, 5), d.def3 = p(30, 5), d.def = p(30, 10), d.text_mid = p(20, 12);
             d.attachment = 8, d.given = DXF_DIMENSION_TEXT_POINT;
         },
         "20",
         [&](const std::vector<Entity>& all) {
             const dxf_mtext& m = ofKind(all, DXF_ENTITY_MTEXT)[0]->record.mtext;
             EXPECT_EQ(m.x, 20);
             EXPECT_EQ(m.y, 12);
             EXPECT_EQ(m.attachment, 8);
         }},
        // The text as written, around the measurement, or none.
        {"written around", [&](dxf_dimension& d) { d.type = 4, d.def4 = p(2.5, 0); std::strcpy(d.text, "<> typ"); },
         "R2.5 typ", [&](const std::vector<Entity>&) {}},
        {"no text", [&](dxf_dimension& d) { d.type = 4, d.def4 = p(2.5, 0); std::strcpy(d.text, " "); }, "",
         [&](const std::vector<Entity>& all) { EXPECT_TRUE(ofKind(all, DXF_ENTITY_MTEXT).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        dxf_dimension dim{};
        dim.style_key = addNumberStyle(d);
        c.set(dim);
        const std::vector<Entity> all = generated(d, dim);
        ASSERT_FALSE(all.empty());
        const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
        if (c.text[0]) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_STREQ(texts[0]->record.mtext.chunks[0].text, c.text);
        }
        for (const Entity& e : all) {
            const double* v = reinterpret_cast<const double*>(&e.record);
            if (e.header.kind == DXF_ENTITY_SOLID) {
                for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isfinite(v[i]));
            }
        }
        c.check(all);
    }
}

// Degenerate points (parallel legs, a zero radius, a point on the vertex)
// still give a block whose numbers are all defined.
TEST(DxfDimension, DegenerateKindsStayDefined) {
    for (int type : {1, 2, 3, 4, 5, 6}) {
        Drawing d;
        dxf_dimension dim{};
        dim.style_key = addNumberStyle(d);
        dim.type = type;
        dim.def2 = {1, 0, 0};
        dim.def3 = {2, 0, 0};  // 13-14 parallel to 10-15
        dim.def4 = {1, 1, 0};
        dim.def = {2, 1, 0};
        dim.def5 = {1, 1, 0};
        for (const Entity& e : generated(d, dim)) {
            if (e.header.kind == DXF_ENTITY_MTEXT) continue;
            const double* v = reinterpret_cast<const double*>(e.header.kind == DXF_ENTITY_LINE ||
                                                                      e.header.kind == DXF_ENTITY_ARC
                                                                  ? &e.record.line.x1
                                                                  : reinterpret_cast<const double*>(&e.record));
            for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(v[i])) << type;
        }
    }
}

// Groups of the file: DIMSTYLE's numbers and the header's $DIM variables;
// 11, 53, 71 and 40 of a DIMENSION; 42 (a copy of the measurement) is not
// read. A file block "*D1" that no DIMENSION names is kept, and the
// generated block takes the next name.
TEST(DxfDimension, FileGroupsAndAnUnreferencedBlock) {
    const std::string text = dxftest::dxfText({
        "0", "SECTION", "2", "HEADER", "9", "$DIMDEC", "70", "1", "9", "$DIMPOST", "1", "<> m", "9", "$DIMZIN",
        "70", "8", "0", "ENDSEC",
        "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
        "0", "DIMSTYLE", "2", "PLAIN", "41", "0.18", "140", "0.18", "147", "0.09", "77", "1",
        "0", "DIMSTYLE", "2", "SET", "41", "0.18", "140", "0.18", "147", "0.09", "77", "1", "271", "3", "78", "0",
        "278", "44", "144", "0.5", "45", "0", "3", "", "179", "2", "79", "0",
        "0", "ENDTAB", "0", "ENDSEC",
        "0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "*D1", "70", "1", "10", "0", "20", "0",
        "0", "LINE", "10", "0", "20", "0", "11", "1", "21", "1", "0", "ENDBLK", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "DIMENSION", "3", "PLAIN", "70", "33", "1", "", "10", "30", "20", "10", "13", "10", "23", "5", "14",
        "30", "24", "5", "42", "999",
        "0", "DIMENSION", "3", "SET", "70", "33", "1", "<>", "10", "30", "20", "10", "13", "10", "23", "5", "14",
        "30", "24", "5", "11", "20", "21", "12", "71", "7", "53", "15",
        "0", "DIMENSION", "3", "SET", "70", "4", "10", "0", "20", "0", "15", "0", "25", "-3", "40", "2",
        "0", "DIMENSION", "3", "SET", "70", "5", "15", "0", "20", "0", "13", "1", "23", "0", "14", "0", "24", "1",
        "10", "1", "20", "1",
        "0", "ENDSEC", "0", "EOF"});
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    EXPECT_EQ(dxftest::names(d, 0), (std::vector<std::string>{"*D1", "*D2", "*D3", "*D4", "*D5"}));
    EXPECT_EQ(dxftest::kindCounts(d, "*D1").at("LINE"), 1);
    const auto mains = dxftest::entities(d);
    ASSERT_EQ(mains.size(), 4u);
    std::vector<std::string> shown;
    std::vector<Entity> texts;
    for (const Entity& e : mains) {
        ASSERT_NE(e.record.dimension.block_key, 0);
        dxf_block_record block{};
        block.key = e.record.dimension.block_key;
        ASSERT_NE(dxf_block_get(d.get(), DXF_BY_KEY, &block), 0);
        for (const Entity& in : dxftest::entities(d, block.name)) {
            if (in.header.kind == DXF_ENTITY_MTEXT) {
                shown.push_back(in.record.mtext.chunks[0].text);
                texts.push_back(in);
            }
        }
    }
    // The header's one decimal, its zeros and post text where the style
    // sets none; the style's three decimals, comma and factor where it does.
    EXPECT_EQ(shown, (std::vector<std::string>{"20 m", "10,000", "R1,500", "90,00%%d"}));
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].record.mtext.x, 20);
    EXPECT_EQ(texts[1].record.mtext.y, 12);
    EXPECT_EQ(texts[1].record.mtext.attachment, 7);
    EXPECT_EQ(texts[1].record.mtext.rotation, 15);
    // The radius's leader: 2 beyond (0, -3), the text after it.
    EXPECT_NEAR(texts[2].record.mtext.y, -5 - 0.09, 1e-9);
}

// ezdxf draws dimensions without blocks from the same numbers: the texts,
// their rotations, and where ezdxf sets the text as the dimension line
// does, its place.
TEST(DxfDimension, TextsAgreeWithEzdxf) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("dimensions.dxf");
    const vextest::CommandResult result =
        vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_dimensions.py"), path});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // One line a dimension: its text, x, y and rotation, tab-separated.
    struct Drawn {
        std::string text;
        double x, y, rotation;
    };
    std::vector<Drawn> expected;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        Drawn drawn{line.substr(0, tab), 0, 0, 0};
        std::istringstream numbers(line.substr(tab + 1));
        ASSERT_TRUE(static_cast<bool>(numbers >> drawn.x >> drawn.y >> drawn.rotation)) << line;
        expected.push_back(drawn);
    }
    Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    const auto dimensions = dxftest::entities(d);
    ASSERT_EQ(dimensions.size(), expected.size());
    // The smallest of them: one aligned dimension from (10, 5) to (30, 5)
    // in a style of two decimals whose trailing zeros go.
    EXPECT_EQ(expected[0].text, "20");
    for (size_t i = 0; i < dimensions.size(); ++i) {
        const Entity& e = dimensions[i];
        const Drawn& want = expected[i];
        ASSERT_EQ(e.header.kind, DXF_ENTITY_DIMENSION);
        dxf_block_record block{};
        block.key = e.record.dimension.block_key;
        ASSERT_NE(dxf_block_get(d.get(), DXF_BY_KEY, &block), 0);
        const auto all = dxftest::entities(d, block.name);
        const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
        ASSERT_EQ(texts.size(), 1u) << want.text;
        const dxf_mtext& m = texts[0]->record.mtext;
        EXPECT_EQ(std::string(m.chunks[0].text), want.text);
        EXPECT_NEAR(std::remainder(m.rotation - want.rotation, 360), 0, 1e-6) << want.text;
        // Linear dimensions whose text fits between the extension lines,
        // and angles: the same place (but for the first, whose style's
        // text above the line ezdxf sets on it).
        const int kind = e.record.dimension.type & 7;
        if (i > 0 && ((kind <= 1 && want.text.size() <= 2) || kind == 5)) {
            EXPECT_NEAR(m.x, want.x, 1e-5) << want.text;
            EXPECT_NEAR(m.y, want.y, 1e-5) << want.text;
        }
    }
}

// ---------------------------------------------------------------- sizes and overrides

using dxf_detail::dimensionSize;

// Each size is the dimension's own, else its style's where the style holds
// the group (and the value is a size), else the header's, else the default
// of the measurement system; all of them by the overall scale.
TEST(DxfDimensionSizes, OwnThenStyleThenHeaderThenTheDefault) {
    struct Variable {
        const char* name;
        dxf_dimension_size which;
        double dxf_dimstyle_record::*field;
        double imperial, metric;
    };
    const Variable variables[] = {
        {"DIMASZ", DXF_DIMASZ, &dxf_dimstyle_record::arrow_size, 0.18, 2.5},
        {"DIMEXO", DXF_DIMEXO, &dxf_dimstyle_record::extline_offset, 0.0625, 0.625},
        {"DIMEXE", DXF_DIMEXE, &dxf_dimstyle_record::extline_extension, 0.18, 1.25},
        {"DIMGAP", DXF_DIMGAP, &dxf_dimstyle_record::text_gap, 0.09, 0.625},
        {"DIMTXT", DXF_DIMTXT, &dxf_dimstyle_record::text_height, 0.18, 2.5},
        {"DIMDLE", DXF_DIMDLE, &dxf_dimstyle_record::dimline_extension, 0, 0},
        {"DIMTSZ", DXF_DIMTSZ, &dxf_dimstyle_record::tick_size, 0, 0},
    };
    for (const Variable& v : variables) {
        SCOPED_TRACE(v.name);
        const uint32_t bit = 1u << v.which;
        dxf_dimension dim{};
        dxf_dimstyle_record style{};
        dxf_header_values header{};
        auto size = [&](const dxf_dimstyle_record* s) { return dimensionSize(dim, s, header, v.which); };
        style.*v.field = 7;  // a value of a group the style does not hold
        EXPECT_EQ(size(nullptr), v.imperial);
        EXPECT_EQ(size(&style), v.imperial);
        header.measurement = 1;
        EXPECT_EQ(size(&style), v.metric);
        header.dimension_sizes.value[v.which] = 3;
        header.dimension_sizes.given = bit;
        EXPECT_EQ(size(&style), 3);
        EXPECT_EQ(size(nullptr), 3);
        style.sizes_given = bit;
        EXPECT_EQ(size(&style), 7);
        for (const double bad : {-1.0, double(NAN), double(INFINITY)}) {
            style.*v.field = bad;
            EXPECT_EQ(size(&style), 3) << bad;
            header.dimension_sizes.value[v.which] = bad;
            EXPECT_EQ(size(&style), v.metric) << bad;
            header.dimension_sizes.value[v.which] = 3;
        }
        style.*v.field = 7;
        dim.overrides.sizes.value[v.which] = 5;
        dim.overrides.sizes.given = bit;
        EXPECT_EQ(size(&style), 5);
        header.dimension_sizes.value[DXF_DIMSCALE] = 2;
        header.dimension_sizes.given |= 1u << DXF_DIMSCALE;
        EXPECT_EQ(size(&style), 10);
    }
}

// The overall scale: the dimension's, the style's, the header's, else 1;
// 0 (a viewport's, which a sheet has not), a negative or a non-finite one
// is 1.
TEST(DxfDimensionSizes, TheOverallScale) {
    const struct {
        double value;
        double scale;
    } cases[] = {{2, 2}, {0.5, 0.5}, {0, 1}, {-2, 1}, {NAN, 1}, {INFINITY, 1}};
    constexpr uint32_t kScale = 1u << DXF_DIMSCALE;
    for (const auto& c : cases) {
        for (int level = 0; level < 3; ++level) {
            dxf_dimension dim{};
            dxf_dimstyle_record style{};
            dxf_header_values header{};
            header.dimension_sizes.value[DXF_DIMSCALE] = 4;  // under the others
            header.dimension_sizes.given = level < 2 ? kScale : 0;
            if (level == 0) {
                dim.overrides.sizes.value[DXF_DIMSCALE] = c.value;
                dim.overrides.sizes.given = kScale;
            }
            style.scale = level == 1 ? c.value : 4;
            style.sizes_given = level <= 1 ? kScale : 0;
            if (level == 2) {
                header.dimension_sizes.value[DXF_DIMSCALE] = c.value;
                header.dimension_sizes.given = kScale;
            }
            EXPECT_EQ(dimensionSize(dim, &style, header, DXF_DIMSCALE), c.scale) << c.value << " " << level;
            EXPECT_EQ(dimensionSize(dim, &style, header, DXF_DIMTXT), 0.18 * c.scale) << c.value << " " << level;
        }
    }
    EXPECT_EQ(dimensionSize(dxf_dimension{}, nullptr, dxf_header_values{}, DXF_DIMSCALE), 1);
}

// A dimension of every kind, without a block.
std::vector<std::pair<const char*, dxf_dimension>> everyKind() {
    auto dimension = [](int type, std::initializer_list<std::pair<dxf_point3 dxf_dimension::*, dxf_point3>> points) {
        dxf_dimension dim{};
        dim.type = type;
        for (const auto& [field, p] : points) dim.*field = p;
        return dim;
    };
    using D = dxf_dimension;
    return {
        {"rotated", dimension(0, {{&D::def, {5, 3, 0}}, {&D::def2, {0, 0, 0}}, {&D::def3, {10, 0, 0}}})},
        {"aligned", dimension(1, {{&D::def, {10, 5, 0}}, {&D::def2, {0, 0, 0}}, {&D::def3, {10, 0, 0}}})},
        {"angle of two lines", dimension(2, {{&D::def2, {0, 0, 0}}, {&D::def3, {10, 0, 0}}, {&D::def, {0, 0, 0}},
                                             {&D::def4, {10, 10, 0}}, {&D::def5, {8, 3, 0}}})},
        {"diameter", dimension(3, {{&D::def, {0, 0, 0}}, {&D::def4, {20, 0, 0}}})},
        {"radius", dimension(4, {{&D::def, {0, 0, 0}}, {&D::def4, {20, 0, 0}}})},
        {"angle of three points", dimension(5, {{&D::def4, {0, 0, 0}}, {&D::def2, {10, 0, 0}},
                                                {&D::def3, {0, 10, 0}}, {&D::def, {7, 7, 0}}})},
        {"ordinate", dimension(6 | 64, {{&D::def, {0, 0, 0}}, {&D::def2, {5, 5, 0}}, {&D::def3, {5, 15, 0}}})},
    };
}

// The length of an arrowhead SOLID, from its tip to the middle of its back.
double solidLength(const dxf_solid& s) {
    return std::hypot((s.corners[1].x + s.corners[2].x) / 2 - s.corners[0].x,
                      (s.corners[1].y + s.corners[2].y) / 2 - s.corners[0].y);
}

// Every kind draws its text and arrowheads at the style's sizes by its
// overall scale, 0 read as 1.
TEST(DxfDimensionSizes, TheScaleSizesEveryKind) {
    for (const double scale : {0.0, 0.5, 2.0}) {
        Drawing d;
        dxf_dimstyle_record r{};
        std::snprintf(r.name, sizeof r.name, "SCALED");
        r.arrow_size = 0.25;
        std::snprintf(r.arrow1, sizeof r.arrow1, "ClosedFilled");
        std::snprintf(r.arrow2, sizeof r.arrow2, "ClosedFilled");
        r.text_height = 0.5;
        r.text_gap = 0.1;
        r.text_vertical = 1;
        r.scale = scale;
        r.sizes_given = kAllSizes;
        const int32_t style = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &r);
        const double s = scale == 0 ? 1 : scale;
        for (auto [name, dim] : everyKind()) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
            dim.style_key = style;
            const auto all = generated(d, dim);
            const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NEAR(texts[0]->record.mtext.height, 0.5 * s, 1e-12);
            const auto solids = ofKind(all, DXF_ENTITY_SOLID);
            EXPECT_EQ(solids.size(), std::string(name) == "ordinate" ? 0u : std::string(name) == "radius" ? 1u : 2u);
            for (const Entity* solid : solids) EXPECT_NEAR(solidLength(solid->record.solid), 0.25 * s, 1e-12);
        }
    }
}

// A tick size above 0: an oblique tick (the table's "Oblique", twice the
// tick size by the scale) in place of every arrowhead; a linear dimension's
// line then runs the dimension line extension beyond its extension lines.
TEST(DxfDimensionSizes, TicksInPlaceOfArrowheads) {
    Drawing d;
    dxf_dimstyle_record r{};
    std::snprintf(r.name, sizeof r.name, "TICKS");
    r.arrow_size = 0.18;
    r.text_height = 0.18;
    r.text_vertical = 1;
    r.tick_size = 0.1;
    r.dimline_extension = 0.2;
    r.scale = 2;
    r.sizes_given = kAllSizes;
    const int32_t style = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &r);
    for (auto [name, dim] : everyKind()) {
        SCOPED_TRACE(name);
        dim.style_key = style;
        const auto all = generated(d, dim);
        EXPECT_TRUE(ofKind(all, DXF_ENTITY_SOLID).empty());
        // Ticks: lines of 0.4 along each diagonal, 45 degrees off the line.
        int ticks = 0;
        for (const Entity* line : ofKind(all, DXF_ENTITY_LINE)) {
            const dxf_line& l = line->record.line;
            if (std::fabs(std::hypot(l.x2 - l.x1, l.y2 - l.y1) - 0.4 * std::sqrt(2.0)) < 1e-9) ++ticks;
        }
        const std::string kind = name;
        EXPECT_EQ(ticks, kind == "ordinate" ? 0 : kind == "radius" ? 1 : 2);
    }
    auto [name, rotated] = everyKind()[0];
    rotated.style_key = style;
    const auto all = generated(d, rotated);
    const dxf_line& dimensionLine = ofKind(all, DXF_ENTITY_LINE)[0]->record.line;
    EXPECT_NEAR(dimensionLine.x1, -0.4, 1e-12);
    EXPECT_NEAR(dimensionLine.x2, 10.4, 1e-12);
    EXPECT_EQ(dimensionLine.y1, 3);
    const dxf_line& tick = ofKind(all, DXF_ENTITY_LINE)[1]->record.line;
    EXPECT_NEAR(tick.x1, 0.2, 1e-12);  // turned half a turn: (-0.5, -0.5) x 0.4 becomes (0.2, 0.2)
    EXPECT_NEAR(tick.y1, 3.2, 1e-12);
    EXPECT_NEAR(tick.x2, -0.2, 1e-12);
    EXPECT_NEAR(tick.y2, 2.8, 1e-12);
}

// Loads GROUPS, whose main list holds one DIMENSION: that dimension.
dxf_dimension onlyDimension(const Drawing& d, const std::vector<std::string>& groups) {
    EXPECT_EQ(dxftest::loadText(d, dxftest::dxfText(groups)), 1);
    const auto mains = dxftest::entities(d);
    EXPECT_EQ(mains.size(), 1u);
    return mains.empty() ? dxf_dimension{} : mains[0].record.dimension;
}

// The text of the block a dimension is drawn from: its one MTEXT.
const dxf_mtext* textOf(const std::vector<Entity>& all) {
    const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
    EXPECT_EQ(texts.size(), 1u);
    return texts.size() == 1 ? &texts[0]->record.mtext : nullptr;
}

// A file whose styles leave groups out: the header's values, else the
// defaults of its measurement system; a style that names no DIMSCALE takes
// the header's.
TEST(DxfDimensionSizes, StylesWithoutTheGroupsFromAFile) {
    struct Case {
        const char* name;
        std::vector<std::string> header;
        std::vector<std::string> style;
        double textHeight;
        double arrowLength;
    };
    const Case cases[] = {
        {"imperial defaults", {}, {}, 0.18, 0.18},
        {"metric defaults", {"9", "$MEASUREMENT", "70", "1"}, {}, 2.5, 2.5},
        {"the header's", {"9", "$DIMTXT", "40", "3", "9", "$DIMASZ", "40", "1.5", "9", "$MEASUREMENT", "70", "1"},
         {}, 3, 1.5},
        {"the style's over the header's", {"9", "$DIMTXT", "40", "3", "9", "$DIMASZ", "40", "1.5"},
         {"140", "4", "41", "2"}, 4, 2},
        {"the header's scale", {"9", "$DIMSCALE", "40", "0.03937"}, {"140", "2.5", "41", "2.5"}, 2.5 * 0.03937,
         2.5 * 0.03937},
        {"the style's scale over the header's", {"9", "$DIMSCALE", "40", "0.5"}, {"140", "2.5", "40", "2"}, 5, 0.36},
        {"a scale of 0", {"9", "$DIMSCALE", "40", "0"}, {"140", "2.5"}, 2.5, 0.18},
        {"a negative size", {"9", "$DIMTXT", "40", "3"}, {"140", "-2.5"}, 3, 0.18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> groups = {"0", "SECTION", "2", "HEADER"};
        groups.insert(groups.end(), c.header.begin(), c.header.end());
        groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
                                     "0", "DIMSTYLE", "2", "STANDARD", "77", "1"});
        groups.insert(groups.end(), c.style.begin(), c.style.end());
        groups.insert(groups.end(), {"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0",
                                     "DIMENSION", "3", "STANDARD", "70", "1", "10", "10", "20", "5", "13", "0", "23",
                                     "0", "14", "10", "24", "0", "0", "ENDSEC", "0", "EOF"});
        Drawing d;
        const dxf_dimension dim = onlyDimension(d, groups);
        const auto all = blockOf(d, dim);
        const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0]->record.mtext.height, c.textHeight, 1e-12);
        const auto solids = ofKind(all, DXF_ENTITY_SOLID);
        ASSERT_EQ(solids.size(), 2u);
        EXPECT_NEAR(solidLength(solids[0]->record.solid), c.arrowLength, 1e-12);
        // The drawing is framed by what the block draws.
        double box[4];
        dxf_dimension_extents(d.data(), nullptr, &dim, box);
        EXPECT_NEAR(box[0], texts[0]->record.mtext.y + c.textHeight / 2, 1e-9);
    }
}

// The dimension style record keeps the file's values and whether each size
// group was there.
TEST(DxfDimensionSizes, TheStyleRecordKeepsTheFile) {
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
                                                     "0", "DIMSTYLE", "2", "S", "140", "-1", "142", "0.5", "40",
                                                     "0", "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"})),
              1);
    dxf_table_record_buffer q{};
    std::snprintf(q.head.name, sizeof q.head.name, "S");
    ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_DIMSTYLE, DXF_BY_NAME, &q), 0);
    EXPECT_EQ(q.dimstyle.text_height, -1);
    EXPECT_EQ(q.dimstyle.tick_size, 0.5);
    EXPECT_EQ(q.dimstyle.scale, 0);
    EXPECT_EQ(q.dimstyle.sizes_given, (1u << DXF_DIMTXT) | (1u << DXF_DIMTSZ) | (1u << DXF_DIMSCALE));
}

// A DIMENSION whose ACAD extended data holds "DSTYLE" and a list in braces
// of 1070 variable codes and values.
std::vector<std::string> withOverrides(const std::vector<std::string>& data) {
    std::vector<std::string> groups = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0",
                                       "DIMSTYLE", "2", "STANDARD", "41", "0.18", "140", "0.18", "77", "1",
                                       "271", "0", "0", "ENDTAB", "0", "ENDSEC",
                                       "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "3", "STANDARD",
                                       "70", "0", "10", "90", "20", "20", "13", "0", "23", "0", "14", "180",
                                       "24", "0"};
    groups.insert(groups.end(), data.begin(), data.end());
    groups.insert(groups.end(), {"0", "ENDSEC", "0", "EOF"});
    return groups;
}

dxf_dimension loadedDimension(const Drawing& d, const std::vector<std::string>& data) {
    return onlyDimension(d, withOverrides(data));
}

std::string shownOf(const Drawing& d, const dxf_dimension& dim) {
    const auto all = blockOf(d, dim);
    const dxf_mtext* text = textOf(all);
    return text ? text->chunks[0].text : "no text";
}

const std::vector<std::string> kEveryOverride = {
    "1070", "144", "1040", "1.234", "1070", "271", "1070", "2", "1070", "78", "1070", "8", "1070", "278",
    "1070", "44", "1070", "3", "1000", "<> mm", "1070", "45", "1040", "0.5", "1070", "179", "1070", "1",
    "1070", "79", "1070", "2", "1070", "140", "1040", "1", "1070", "41", "1040", "2", "1070", "42", "1040", "3",
    "1070", "44", "1040", "4", "1070", "46", "1040", "5", "1070", "147", "1040", "6", "1070", "142", "1040", "7",
    "1070", "40", "1040", "8", "1070", "176", "1070", "1", "1070", "177", "1071", "2", "1070", "178", "1070", "3",
    "1070", "77", "1070", "0", "1070", "6", "1005", "_DOT", "1070", "7", "1000", "_NONE",
    "1070", "5", "1000", "_OPEN", "1070", "173", "1070", "1", "1070", "342", "1005", "1F", "1070", "343",
    "1005", "2a", "1070", "344", "1005", "FFFFFFFFFFFFFFFF"};

void expectEveryOverride(const dxf_dimension& dim) {
    const dxf_dimension_overrides& o = dim.overrides;
    EXPECT_EQ(o.numbers.given, 255u);
    EXPECT_EQ(o.numbers.lfac, 1.234);
    EXPECT_EQ(o.numbers.dec, 2);
    EXPECT_EQ(o.numbers.zin, 8);
    EXPECT_EQ(o.numbers.dsep, 44);
    EXPECT_STREQ(o.numbers.post, "<> mm");
    EXPECT_EQ(o.numbers.rnd, 0.5);
    EXPECT_EQ(o.numbers.adec, 1);
    EXPECT_EQ(o.numbers.azin, 2);
    EXPECT_EQ(o.sizes.given, kAllSizes);
    const dxf_dimension_size order[] = {DXF_DIMTXT, DXF_DIMASZ, DXF_DIMEXO, DXF_DIMEXE,
                                        DXF_DIMDLE, DXF_DIMGAP, DXF_DIMTSZ, DXF_DIMSCALE};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o.sizes.value[order[i]], i + 1) << i;
    EXPECT_EQ(o.given, DXF_DIMOVR_CLRD | DXF_DIMOVR_CLRE | DXF_DIMOVR_CLRT | DXF_DIMOVR_TAD);
    EXPECT_EQ(o.dimline_colour, 1);
    EXPECT_EQ(o.extline_colour, 2);
    EXPECT_EQ(o.text_colour, 3);
    EXPECT_EQ(o.text_vertical, 0);
    EXPECT_STREQ(dim.arrow1_override, "_DOT");
    EXPECT_STREQ(dim.arrow2_override, "_NONE");
    const dxf_dimension_arrows& a = o.arrows;
    EXPECT_EQ(a.given, DXF_DIMARROW_BLOCK | DXF_DIMARROW_SEPARATE | DXF_DIMARROW_BLOCK_HANDLE |
                           DXF_DIMARROW_BLOCK1_HANDLE | DXF_DIMARROW_BLOCK2_HANDLE);
    EXPECT_STREQ(a.block, "_OPEN");
    EXPECT_EQ(a.separate, 1);
    EXPECT_EQ(a.handles[0], 0x1Fu);
    EXPECT_EQ(a.handles[1], 0x2Au);
    EXPECT_EQ(a.handles[2], UINT64_MAX);
}

TEST(DxfDimensionOverrides, EveryVariableInAnyOrder) {
    std::vector<std::string> list = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    list.insert(list.end(), kEveryOverride.begin(), kEveryOverride.end());
    list.insert(list.end(), {"1002", "}"});
    Drawing d;
    expectEveryOverride(loadedDimension(d, list));
    // The pairs of the list reversed, each variable still before its value.
    std::vector<std::string> reversed = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    for (size_t i = kEveryOverride.size(); i >= 4; i -= 4) {
        reversed.insert(reversed.end(), kEveryOverride.begin() + i - 4, kEveryOverride.begin() + i);
    }
    reversed.insert(reversed.end(), {"1002", "}", "1001", "OTHER", "1000", "x"});
    Drawing again;
    expectEveryOverride(loadedDimension(again, reversed));
}

// The other CAD program's override test: DIMLFAC 1.234 on a dimension 180
// long shows 222.12 (two decimals of its own over its style's none).
TEST(DxfDimensionOverrides, TheyChangeWhatIsDrawn) {
    Drawing plain;
    EXPECT_EQ(shownOf(plain, loadedDimension(plain, {})), "180");
    Drawing d;
    const dxf_dimension dim = loadedDimension(d, {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "144",
                                                  "1040", "1.234", "1070", "271", "1070", "2", "1070", "140",
                                                  "1040", "1", "1070", "178", "1070", "5", "1002", "}"});
    EXPECT_EQ(shownOf(d, dim), "222.12");
    const auto all = blockOf(d, dim);
    const auto texts = ofKind(all, DXF_ENTITY_MTEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->record.mtext.height, 1);
    EXPECT_EQ(texts[0]->header.colour, 5);
}

// A length factor whose product with the measurement leaves the range of
// doubles (1e308 times 180) counts as absent, wherever it is given: the
// next in the chain (the style's, then the header's) is taken, else 1.
TEST(DxfDimensionOverrides, AFactorPastDoublesGivesWayToTheNext) {
    const struct Case {
        const char* name;
        const char* own;     // the dimension's DIMLFAC, none when empty
        const char* style;   // its style's
        const char* header;  // $DIMLFAC
        const char* shown;
    } cases[] = {
        {"own, nothing after it", "1e308", "", "", "180"},
        {"own, then the style's", "1e308", "2", "3", "360"},
        {"own, then the header's", "1e308", "", "3", "540"},
        {"the style's, then the header's", "", "1e308", "3", "540"},
        {"the header's alone", "", "", "1e308", "180"},
        {"every one", "1e308", "-1e308", "1e307", "180"},
        {"a usable own one", "2", "1e308", "", "360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> groups = {"0", "SECTION", "2", "HEADER"};
        if (*c.header) groups.insert(groups.end(), {"9", "$DIMLFAC", "40", c.header});
        groups.insert(groups.end(), {"0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
                                     "0", "DIMSTYLE", "2", "STANDARD", "41", "0.18", "140", "0.18", "77", "1",
                                     "271", "0"});
        if (*c.style) groups.insert(groups.end(), {"144", c.style});
        groups.insert(groups.end(), {"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0",
                                     "DIMENSION", "3", "STANDARD", "70", "0", "10", "90", "20", "20", "13", "0",
                                     "23", "0", "14", "180", "24", "0"});
        if (*c.own) {
            groups.insert(groups.end(), {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "144", "1040",
                                         c.own, "1002", "}"});
        }
        groups.insert(groups.end(), {"0", "ENDSEC", "0", "EOF"});
        Drawing d;
        EXPECT_EQ(shownOf(d, onlyDimension(d, groups)), c.shown);
    }
}

// What is malformed is passed over, and nothing else is harmed: a list
// without its closing brace is not read at all.
TEST(DxfDimensionOverrides, MalformedOnesArePassedOver) {
    const std::vector<std::string> open = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    auto list = [&](std::initializer_list<std::string> pairs, bool closed = true) {
        std::vector<std::string> all = open;
        all.insert(all.end(), pairs);
        if (closed) all.insert(all.end(), {"1002", "}"});
        return all;
    };
    const std::vector<std::string> good = {"1070", "271", "1070", "1"};
    const struct Case {
        const char* name;
        std::vector<std::string> data;
        const char* shown;
    } cases[] = {
        {"wrong types", list({"1070", "271", "1040", "3", "1070", "144", "1070", "2", "1070", "140", "1000", "9",
                              "1070", "3", "1040", "1", "1070", "342", "1000", "_DOT", "1070", "5", "1005", "1F",
                              "1070", "173", "1040", "1", "1070", "271", "1070", "1"}),
         "180.0"},
        {"not finite", list({"1070", "144", "1040", "nan", "1070", "144", "1040", "inf", "1070", "45", "1040",
                             "1e999", "1070", "140", "1040", "-inf", "1070", "271", "1070", "1"}),
         "180.0"},
        {"negative sizes and rounding", list({"1070", "140", "1040", "-1", "1070", "45", "1040", "-5",
                                              "1070", "271", "1070", "1"}),
         "180.0"},
        {"unknown codes", list({"1070", "999", "1070", "3", "1070", "70", "1070", "5", "1000", "stray",
                                "1070", "271", "1070", "1"}),
         "180.0"},
        {"no closing brace", list({"1070", "271", "1070", "1"}, false), "180"},
        {"another application's", {"1001", "OTHER", "1000", "DSTYLE", "1002", "{", "1070", "271", "1070", "1",
                                    "1002", "}"},
         "180"},
        {"outside the list", {"1001", "ACAD", "1070", "271", "1070", "1", "1070", "41", "1040", "9", "1000",
                              "DSTYLE", "1002", "{", "1002", "}"},
         "180"},
        {"no brace after DSTYLE", {"1001", "ACAD", "1000", "DSTYLE", "1070", "271", "1070", "1"}, "180"},
        {"cut off before the value", list({"1070", "271"}, false), "180"},
        {"a second list opened", {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "271", "1070", "1",
                                  "1002", "{", "1070", "271", "1070", "2", "1002", "}"},
         "180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        const dxf_dimension dim = loadedDimension(d, c.data);
        EXPECT_EQ(shownOf(d, dim), c.shown);
        EXPECT_EQ(dim.overrides.sizes.given, 0u);
        EXPECT_EQ(dim.overrides.numbers.given & ~DXF_DIMNUM_DEC, 0u);
        EXPECT_EQ(dim.overrides.given, 0u);
        EXPECT_EQ(dim.overrides.arrows.given, 0u);
        EXPECT_EQ(dim.def3.x, 180);  // the entity's own groups stay as read
    }
    // A file that ends inside the list: the load tells it, and ends.
    std::string text = dxftest::dxfText(withOverrides(list({"1070", "271", "1070", "1"}, false)));
    text.resize(text.find("271") + 5);
    Drawing cut;
    EXPECT_EQ(dxftest::loadText(cut, text), 0);
}

// A dimension naming a style the file does not define is drawn with
// STANDARD where the file holds one, else by the header and the defaults.
TEST(DxfDimension, MissingStyleDrawsWithStandardElseTheHeader) {
    const struct {
        const char* name;
        std::vector<std::string> groups;
        double textHeight;
    } cases[] = {
        {"STANDARD", {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "OTHER",
                      "140", "9", "0", "DIMSTYLE", "2", "Standard", "140", "5", "0", "ENDTAB", "0", "ENDSEC"},
         5},
        {"the header", {"0", "SECTION", "2", "HEADER", "9", "$DIMTXT", "40", "3", "0", "ENDSEC", "0", "SECTION",
                        "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "OTHER", "140", "9",
                        "0", "ENDTAB", "0", "ENDSEC"},
         3},
        {"the defaults", {}, 0.18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> groups = c.groups;
        groups.insert(groups.end(), {"0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "3", "DIMSTYLE1", "70",
                                     "1", "10", "10", "20", "5", "13", "0", "23", "0", "14", "10", "24", "0",
                                     "0", "ENDSEC", "0", "EOF"});
        Drawing d;
        const auto all = blockOf(d, onlyDimension(d, groups));
        const dxf_mtext* text = textOf(all);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->height, c.textHeight);
        EXPECT_STREQ(text->chunks[0].text, "10.0000");
    }
}

// ezdxf draws the same dimensions from the same styles and overrides: the
// same texts (a length factor, decimals and post text of their own), at the
// same heights (scaled, and of their own), linear ones in the same places
// (their gaps scaled).
TEST(DxfDimensionSizes, AgreeWithEzdxf) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("sizes.dxf");
    const vextest::CommandResult result =
        vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_dimension_sizes.py"), path});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    const auto dimensions = dxftest::entities(d);
    std::istringstream lines(result.output);
    size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        std::istringstream fields(line);
        std::string text;
        double x, y, rotation, height;
        ASSERT_TRUE(std::getline(fields, text, '\t')) << line;
        ASSERT_TRUE(static_cast<bool>(fields >> x >> y >> rotation >> height)) << line;
        ASSERT_LT(i, dimensions.size());
        const auto all = blockOf(d, dimensions[i].record.dimension);
        const dxf_mtext* shown = textOf(all);
        ASSERT_NE(shown, nullptr) << text;
        const dxf_mtext& m = *shown;
        EXPECT_EQ(std::string(m.chunks[0].text), text);
        EXPECT_NEAR(m.height, height, 1e-9) << text;
        EXPECT_NEAR(std::remainder(m.rotation - rotation, 360), 0, 1e-6) << text;
        // Linear ones in the same place (ezdxf sets a radius's text outside).
        if ((dimensions[i].record.dimension.type & 7) <= 1) {
            EXPECT_NEAR(m.x, x, 1e-5) << text;
            EXPECT_NEAR(m.y, y, 1e-5) << text;
        }
    }
    EXPECT_EQ(i, dimensions.size());
    EXPECT_EQ(i, 6u);
}


TEST(DxfDimension, ArrowheadTable) {
    Drawing d;
    const int32_t key = dxftest::addBlock(d, "A");
    dxf_entity_header h{};
    EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, 1, 1, 0, 2, "Oblique", 2), 1);
    EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, 1, 1, 0, 2, "Oblique", 3), 1);
    EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, 1, 1, 0, 2, nullptr, 1), 1);
    const auto all = dxftest::entities(d, "A");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].record.line.x1, 0);
    EXPECT_EQ(all[0].record.line.y2, 2);
}

// ---------------------------------------------------------------- arrowheads

// A piece of an arrowhead as the ezdxf script prints it: LINE x1 y1 x2 y2,
// SOLID and its four corners, CIRCLE cx cy r, ARC cx cy r start end, DISC
// cx cy r (a filled circle).
struct Piece {
    std::string kind;
    std::vector<double> v;
};

std::vector<Piece> piecesOf(const std::vector<Entity>& all) {
    std::vector<Piece> out;
    for (const Entity& e : all) {
        const dxf_entity_record& r = e.record;
        switch (e.header.kind) {
        case DXF_ENTITY_LINE: out.push_back({"LINE", {r.line.x1, r.line.y1, r.line.x2, r.line.y2}}); break;
        case DXF_ENTITY_SOLID: {
            Piece p{"SOLID", {}};
            for (const dxf_point3& c : r.solid.corners) p.v.insert(p.v.end(), {c.x, c.y});
            out.push_back(p);
            break;
        }
        case DXF_ENTITY_CIRCLE: out.push_back({"CIRCLE", {r.circle.cx, r.circle.cy, r.circle.radius}}); break;
        case DXF_ENTITY_ARC:
            out.push_back({"ARC", {r.arc.cx, r.arc.cy, r.arc.radius, r.arc.start_angle, r.arc.end_angle}});
            break;
        default: out.push_back({dxf_kind_keyword(e.header.kind), {}}); break;
        }
    }
    return out;
}

struct Corner {
    double x, y;
};

// The outline a SOLID fills: corners 1, 2, 4, 3, a triangle's repeated
// corner once.
std::vector<Corner> outline(const Piece& solid) {
    std::vector<Corner> out;
    for (const int i : {0, 1, 3, 2}) {
        const Corner c{solid.v[2 * i], solid.v[2 * i + 1]};
        if (out.empty() || out.back().x != c.x || out.back().y != c.y) out.push_back(c);
    }
    if (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
    return out;
}

double area(const std::vector<Corner>& polygon) {
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Corner a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

// Whether A and B draw the same within EPS: a line either way round, a
// solid by its outline from any corner either way round, an arc's angles
// modulo a turn.
bool samePiece(const Piece& a, const Piece& b, double eps) {
    if (a.kind != b.kind || a.v.size() != b.v.size()) return false;
    auto close = [&](double x, double y) { return std::fabs(x - y) <= eps; };
    auto at = [&](Corner p, Corner q) { return close(p.x, q.x) && close(p.y, q.y); };
    if (a.kind == "LINE") {
        const Corner a1{a.v[0], a.v[1]}, a2{a.v[2], a.v[3]}, b1{b.v[0], b.v[1]}, b2{b.v[2], b.v[3]};
        return (at(a1, b1) && at(a2, b2)) || (at(a1, b2) && at(a2, b1));
    }
    if (a.kind == "SOLID") {
        const std::vector<Corner> p = outline(a), q = outline(b);
        if (p.size() != q.size()) return false;
        const size_t n = p.size();
        for (size_t from = 0; from < n; ++from) {
            bool forwards = true, backwards = true;
            for (size_t i = 0; i < n; ++i) {
                forwards = forwards && at(p[i], q[(from + i) % n]);
                backwards = backwards && at(p[i], q[(from + n - i) % n]);
            }
            if (forwards || backwards) return true;
        }
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!close(a.v[i], b.v[i])) return false;
    }
    for (size_t i = 3; i < a.v.size(); ++i) {
        if (!close(std::remainder(a.v[i] - b.v[i], 360.0), 0)) return false;
    }
    return true;
}

// Expects GOT to be the pieces WANT, in any order, within EPS; a DISC is a
// circle and the solids of the polygon of 16 corners inscribed in it.
void expectPieces(const std::vector<Piece>& want, std::vector<Piece> got, double eps) {
    for (const Piece& w : want) {
        if (w.kind == "NONE") continue;
        const Piece circle{w.kind == "DISC" ? "CIRCLE" : w.kind, w.v};
        const auto found =
            std::find_if(got.begin(), got.end(), [&](const Piece& g) { return samePiece(circle, g, eps); });
        if (found == got.end()) {
            ADD_FAILURE() << "not drawn: " << w.kind << " " << ::testing::PrintToString(w.v);
            continue;
        }
        got.erase(found);
        if (w.kind != "DISC") continue;
        // Solids with corners at the centre or on the circle that cover the
        // polygon: eight quadrilaterals.
        double covered = 0;
        int solids = 0;
        for (auto g = got.begin(); g != got.end();) {
            const std::vector<Corner> o = g->kind == "SOLID" ? outline(*g) : std::vector<Corner>{};
            const bool inside = !o.empty() && std::all_of(o.begin(), o.end(), [&](Corner c) {
                const double r = std::hypot(c.x - w.v[0], c.y - w.v[1]);
                return r <= eps || std::fabs(r - w.v[2]) <= eps;
            });
            if (!inside) {
                ++g;
                continue;
            }
            covered += area(o);
            solids += 1;
            g = got.erase(g);
        }
        EXPECT_EQ(solids, 8);
        EXPECT_NEAR(covered, 8 * w.v[2] * w.v[2] * std::sin(M_PI / 8), 1e-9);
    }
    for (const Piece& g : got) ADD_FAILURE() << "drawn besides: " << g.kind << " " << ::testing::PrintToString(g.v);
}

// The pieces dxf_add_arrowhead adds for NAME with its tip at (X, Y),
// pointing at ANGLE (radians), of SIZE.
std::vector<Piece> arrowPieces(const char* name, double x, double y, double angle, double size) {
    Drawing d;
    const int32_t key = dxftest::addBlock(d, "A");
    dxf_entity_header h{};
    EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, x, y, angle, size, name, 1), 1);
    return piecesOf(dxftest::entities(d, "A"));
}

// Each of the twenty built-in arrowheads as ezdxf draws it with its tip at
// (3, 4), 2.5 long, pointing at 30 degrees, piece for piece.
TEST(DxfArrowheads, TwentyShapesAsEzdxfDrawsThem) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const vextest::CommandResult result =
        vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_arrowheads.py")});
    ASSERT_EQ(result.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                  << result.errors;
    std::map<std::string, std::vector<Piece>> expected;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        Piece p;
        fields >> name >> p.kind;
        for (double v; fields >> v;) p.v.push_back(v);
        expected[name].push_back(p);
    }
    ASSERT_EQ(expected.size(), 20u);
    constexpr double kSize = 2.5;
    for (auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        // The table's closed filled arrow is 2 x 0.1667 wide at its back,
        // ezdxf's 2 / sqrt(37) (2 x 0.16440).
        const double eps = name == "_CLOSEDFILLED" ? 0.003 * kSize : 1e-6;
        // ezdxf's open arrows hold the part of the dimension line behind
        // their tip 1 long whatever their size; ours is the arrow's length.
        if (name.rfind("_OPEN", 0) == 0) {
            for (Piece& p : want) {
                const bool tail = std::fabs(std::hypot(p.v[2] - p.v[0], p.v[3] - p.v[1]) - 1) < 1e-9;
                if (p.kind == "LINE" && tail && std::fabs(p.v[0] - 3) < 1e-9 && std::fabs(p.v[1] - 4) < 1e-9) {
                    p.v[2] = 3 + (p.v[2] - 3) * kSize;
                    p.v[3] = 4 + (p.v[3] - 4) * kSize;
                }
            }
        }
        expectPieces(want, arrowPieces(name.c_str(), 3, 4, 30 * M_PI / 180, kSize), eps);
    }
}

// Names are found without regard to case, with or without their leading
// underscore; an unknown name draws the closed filled arrow, a block of the
// drawing's own that no built-in name names is drawn at the tip, scaled by
// the size and turned along the line.
TEST(DxfArrowheads, NamesAndBlocksOfTheDrawing) {
    const struct {
        const char* name;
        const char* as;
    } cases[] = {
        {"dot", "_DOT"},          {"_Dot", "_DOT"},        {"Open30", "_OPEN30"},  {"_archTick", "_ARCHTICK"},
        {"ClosedFilled", "_CLOSEDFILLED"}, {"", "_CLOSEDFILLED"}, {"_", "_CLOSEDFILLED"},
        {"NoSuchArrow", "_CLOSEDFILLED"}, {"_DOUBLE_CLOSED", "_CLOSEDFILLED"}, {"__DOT", "_CLOSEDFILLED"},
        {"Oblique", "_OBLIQUE"},  {"_none", "_NONE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Piece> got = arrowPieces(c.name, 1, 2, 0.5, 3), want = arrowPieces(c.as, 1, 2, 0.5, 3);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(samePiece(got[i], want[i], 0)) << i;
    }
    EXPECT_EQ(arrowPieces("_NONE", 1, 2, 0.5, 3).size(), 0u);
    EXPECT_EQ(arrowPieces("_CLOSEDFILLED", 1, 2, 0.5, 3).size(), 1u);

    Drawing d;
    const int32_t mine = dxftest::addBlock(d, "MyArrow");
    const int32_t dot = dxftest::addBlock(d, "_DOT");
    const int32_t key = dxftest::addBlock(d, "A");
    dxf_entity_header h{};
    h.colour = 5;
    for (const char* name : {"myarrow", "_DOT", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, 1, 2, M_PI / 2, 3, name, 2), 1);
    }
    EXPECT_EQ(dxf_add_arrowhead(d.data(), key, &h, 1, 2, 0, 3, "MyArrow", 3), 1);  // no such index
    const auto all = dxftest::entities(d, "A");
    ASSERT_EQ(all.size(), 1u + 10u);  // the INSERT, then the built-in dot
    const dxf_insert& insert = all[0].record.insert;
    EXPECT_EQ(all[0].header.kind, DXF_ENTITY_INSERT);
    EXPECT_EQ(all[0].header.colour, 5);
    EXPECT_EQ(insert.block_key, mine);
    EXPECT_STREQ(insert.block, "MyArrow");
    EXPECT_EQ(insert.x, 1);
    EXPECT_EQ(insert.y, 2);
    EXPECT_EQ(insert.sx, 3);
    EXPECT_EQ(insert.sy, 3);
    EXPECT_NEAR(insert.rotation, 90, 1e-12);
    EXPECT_NE(dot, 0);
    EXPECT_EQ(all[1].header.kind, DXF_ENTITY_LINE);
}

// A file whose BLOCK_RECORD table (after its styles, as files order them)
// gives the handles A1 "_DOT", A2 "_OPEN", A3 "_INTEGRAL" and A4 "MyArrow",
// a block of its own; layer "0" has the handle B1. Its style S (arrow
// size 2.5, the text above the line) holds STYLE, and its one dimension,
// without a block, DATA after its groups.
std::vector<std::string> arrowDrawing(const std::vector<std::string>& style, const std::vector<std::string>& data) {
    std::vector<std::string> g = {"0", "SECTION", "2", "TABLES",
                                  "0", "TABLE", "2", "LAYER", "0", "LAYER", "5", "B1", "2", "0", "70", "0",
                                  "62", "7", "6", "CONTINUOUS", "0", "ENDTAB",
                                  "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "105", "C1", "2", "S",
                                  "41", "2.5", "77", "1"};
    g.insert(g.end(), style.begin(), style.end());
    g.insert(g.end(), {"0", "ENDTAB", "0", "TABLE", "2", "BLOCK_RECORD", "5", "1"});
    const char* records[][2] = {{"A1", "_DOT"}, {"A2", "_OPEN"}, {"A3", "_INTEGRAL"}, {"A4", "MyArrow"}};
    for (const auto& r : records) {
        g.insert(g.end(), {"0", "BLOCK_RECORD", "5", r[0], "330", "1", "100", "AcDbSymbolTableRecord", "100",
                           "AcDbBlockTableRecord", "2", r[1], "340", "0"});
    }
    g.insert(g.end(), {"0", "ENDTAB", "0", "ENDSEC",
                       "0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "MyArrow", "70", "0",
                       "10", "0", "20", "0", "0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "0.1",
                       "0", "ENDBLK", "0", "ENDSEC",
                       "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "8", "0", "3", "S", "70", "0",
                       "10", "5", "20", "3", "13", "0", "23", "0", "14", "10", "24", "0"});
    g.insert(g.end(), data.begin(), data.end());
    g.insert(g.end(), {"0", "ENDSEC", "0", "EOF"});
    return g;
}

// The arrow of each end: DIMBLK (5 by name, 342 by handle) for both unless
// DIMSAH (173) is 1, then DIMBLK1 and DIMBLK2 (6 and 7, 343 and 344); each
// the dimension's own (in its DSTYLE list, or a bare pair 1070 6 or 7),
// else its style's. A style without 173 and DIMBLK draws 6 and 7. A handle
// of 0, of another kind of record or of none draws the closed filled arrow.
TEST(DxfArrowheads, ByNameOrHandleFromTheStyleOrTheDimension) {
    using Groups = std::vector<std::string>;
    const Groups acad = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    auto overrides = [&](Groups pairs) {
        Groups all = acad;
        all.insert(all.end(), pairs.begin(), pairs.end());
        all.insert(all.end(), {"1002", "}"});
        return all;
    };
    const struct {
        const char* name;
        Groups style, data;
        const char* arrow1;
        const char* arrow2;
    } cases[] = {
        {"6 and 7", {"6", "_DOT", "7", "_OPEN"}, {}, "_DOT", "_OPEN"},
        {"5 without 173", {"5", "_INTEGRAL", "6", "_DOT", "7", "_OPEN"}, {}, "_INTEGRAL", "_INTEGRAL"},
        {"173 of 1", {"173", "1", "5", "_INTEGRAL", "6", "_DOT", "7", "_OPEN"}, {}, "_DOT", "_OPEN"},
        {"342", {"173", "0", "342", "A1"}, {}, "_DOT", "_DOT"},
        {"342 without 173", {"342", "A1", "343", "A2", "344", "A3"}, {}, "_DOT", "_DOT"},
        {"343 and 344", {"173", "1", "343", "a2", "344", "A3"}, {}, "_OPEN", "_INTEGRAL"},
        {"a handle over a name", {"5", "_OPEN", "342", "A1"}, {}, "_DOT", "_DOT"},
        {"handle 0", {"342", "0", "6", "_DOT", "7", "_DOT"}, {}, "ClosedFilled", "ClosedFilled"},
        {"a layer's handle", {"342", "B1"}, {}, "ClosedFilled", "ClosedFilled"},
        {"the style's own handle", {"342", "C1"}, {}, "ClosedFilled", "ClosedFilled"},
        {"no such handle", {"342", "FFFF"}, {}, "ClosedFilled", "ClosedFilled"},
        {"no handle", {"342", "A1 A2"}, {}, "ClosedFilled", "ClosedFilled"},
        {"more than 16 digits", {"342", "0000000000000000A1"}, {}, "ClosedFilled", "ClosedFilled"},
        {"a block of the file", {"342", "A4"}, {}, "MyArrow", "MyArrow"},
        {"its own handle", {"173", "0", "342", "A1"}, overrides({"1070", "342", "1005", "A2"}), "_OPEN", "_OPEN"},
        {"its own 173 and 344", {"173", "0", "342", "A1"},
         overrides({"1070", "173", "1070", "1", "1070", "344", "1005", "A3"}), "ClosedFilled", "_INTEGRAL"},
        {"its own 5", {"6", "_DOT", "7", "_OPEN"}, overrides({"1070", "5", "1000", "_ARCHTICK"}), "_ARCHTICK",
         "_ARCHTICK"},
        {"its own 6", {"6", "_DOT", "7", "_OPEN"}, overrides({"1070", "6", "1000", "_SMALL"}), "_SMALL", "_OPEN"},
        {"a bare 7", {"6", "_DOT", "7", "_OPEN"}, {"1001", "ACAD", "1070", "7", "1000", "_ORIGIN"}, "_DOT",
         "_ORIGIN"},
        {"nothing", {}, {}, "ClosedFilled", "ClosedFilled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        const dxf_dimension dim = onlyDimension(d, arrowDrawing(c.style, c.data));
        const dxf_detail::ResolvedStyle resolved(dim, dxf_detail::dimensionStyleOf(*d.data(), dim),
                                                 d.data()->header, d.data());
        EXPECT_STREQ(resolved.arrow1, c.arrow1);
        EXPECT_STREQ(resolved.arrow2, c.arrow2);
        // The generated block draws them.
        const auto all = blockOf(d, dim);
        const std::vector<Piece> drawn = piecesOf({all.begin() + 4, all.end() - 2});
        // Its line runs at y 3 from x 0 to 10.
        std::vector<Piece> want = arrowPieces(c.arrow1, 0, 3, M_PI, 2.5);
        const std::vector<Piece> second = arrowPieces(c.arrow2, 10, 3, 0, 2.5);
        want.insert(want.end(), second.begin(), second.end());
        if (std::string(c.arrow1) == "MyArrow") {
            ASSERT_EQ(drawn.size(), 2u);
            EXPECT_EQ(drawn[0].kind, "INSERT");
            EXPECT_EQ(drawn[1].kind, "INSERT");
            continue;
        }
        ASSERT_EQ(drawn.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(samePiece(drawn[i], want[i], 1e-9)) << i;
    }
}

// The arrow INSERTs of the block a dimension is drawn from, one line each:
// the block's name in capitals, the tip, the rotation (degrees, within a
// turn) and the scale.
std::vector<std::string> arrowInserts(const Drawing& d, const dxf_dimension& dim) {
    std::vector<std::string> out;
    for (const Entity& e : blockOf(d, dim)) {
        if (e.header.kind != DXF_ENTITY_INSERT) continue;
        const dxf_insert& i = e.record.insert;
        std::string name = i.block;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        char line[200];
        std::snprintf(line, sizeof line, "%s %.4f %.4f %.4f %.4f", name.c_str(), i.x, i.y,
                      std::fmod(i.rotation + 360, 360.0), i.sx);
        out.push_back(line);
    }
    return out;
}

// Dimension styles and overrides as ezdxf writes them (arrows by the
// handles of block records, ezdxf's arrow blocks defined in the file): each
// generated block inserts the blocks of the arrows ezdxf names at its tips,
// turned along the line and scaled by the arrow size; ezdxf's _NONE, which
// holds nothing, draws nothing.
TEST(DxfArrowheads, ArrowsOfEzdxfStylesAndOverrides) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("arrows.dxf");
    const std::string script =
        "import sys, ezdxf\n"
        "from ezdxf.render.arrows import ARROWS\n"
        "doc = ezdxf.new('R2000')\n"
        "msp = doc.modelspace()\n"
        "names = sorted(n for n in ARROWS.__all_arrows__ if not n.startswith('EZ_'))\n"
        "made = []\n"
        "for i, name in enumerate(names):\n"
        "    style = doc.dimstyles.new('S%d' % i)\n"
        "    style.dxf.dimasz = 2.5\n"
        "    style.dxf.dimscale = 1\n"
        "    style.set_arrows(blk=name)\n"
        "    y = 20 * i\n"
        "    made.append(msp.add_linear_dim(base=(0, y), p1=(0, y - 5), p2=(10, y - 5), dimstyle='S%d' % i))\n"
        "    other = names[-1 - i]\n"
        "    made.append(msp.add_linear_dim(base=(0, y + 10), p1=(0, y + 5), p2=(10, y + 5), dimstyle='S%d' % i,\n"
        "                                   override={'dimsah': 1, 'dimblk1': other, 'dimblk2': name}))\n"
        "    print(ARROWS.block_name(name), ARROWS.block_name(name))\n"
        "    print(ARROWS.block_name(other), ARROWS.block_name(name))\n"
        "for dim in made:\n"
        "    dim.commit()\n"
        "doc.saveas(sys.argv[1])\n";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1) << dxf_drawing_load_error(d.get());
    const auto dimensions = dxftest::entities(d);
    std::istringstream lines(made.output);
    size_t i = 0;
    for (std::string first, second; lines >> first >> second; ++i) {
        SCOPED_TRACE(first + " " + second);
        ASSERT_LT(i, dimensions.size());
        const dxf_dimension& dim = dimensions[i].record.dimension;
        const double y = dim.def.y;
        std::vector<std::string> want;
        for (const auto& [name, x, rotation] : {std::tuple{first, 0.0, 180.0}, std::tuple{second, 10.0, 0.0}}) {
            if (name == "_NONE") continue;
            char line[200];
            std::snprintf(line, sizeof line, "%s %.4f %.4f %.4f 2.5000", name.c_str(), x, y, rotation);
            want.push_back(line);
        }
        EXPECT_EQ(arrowInserts(d, dim), want);
    }
    EXPECT_EQ(i, 40u);
    EXPECT_EQ(i, dimensions.size());
}

// Edited arrow blocks of the drawing (_DOT a diagonal line, _ArchTick a
// circle, _OPEN one line), named by DIMBLK, by DIMBLK1 and DIMBLK2, by
// the handles of their block records and by a dimension's own overrides,
// with and without the underscore and in any case: each dimension drawn
// from its points inserts them where ezdxf renders it, not the built-in
// shapes of the names. A built-in name whose block of the drawing is empty
// draws the built-in shape.
TEST(DxfArrowheads, TheDrawingsOwnArrowBlocksComeFirst) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const std::string script = R"(
import sys, ezdxf
path, version = sys.argv[1], sys.argv[2]
doc = ezdxf.new(version)
msp = doc.modelspace()
doc.blocks.new('_DOT').add_line((-1, -1), (1, 1))
doc.blocks.new('_ArchTick').add_circle((-0.5, 0), 0.5)
doc.blocks.new('_OPEN').add_line((0, 0), (-1, 0.5))
def style(name, **groups):
    s = doc.dimstyles.new(name)
    s.dxf.dimasz = 2
    for k, v in groups.items():
        s.dxf.set(k, v)
# Names as given (R12 writes them); R2000 writes the handles of the blocks.
r12 = version == 'R12'
style('BYNAME', dimblk='_DOT')
style('NOUNDER', dimblk='dot' if r12 else 'DOT')
style('ENDS', dimsah=1, dimblk1='ARCHTICK', dimblk2='_open' if r12 else '_OPEN')
style('PLAIN')
cases = [('BYNAME', None), ('NOUNDER', None), ('ENDS', None), ('PLAIN', {'dimblk': 'OPEN'}),
         ('PLAIN', {'dimblk': '_Dot' if r12 else '_DOT'}),
         ('PLAIN', {'dimsah': 1, 'dimblk1': 'archtick' if r12 else 'ARCHTICK', 'dimblk2': 'DOT'})]
for i, (name, override) in enumerate(cases):
    msp.add_linear_dim(base=(5, 40 * i + 3), p1=(0, 40 * i), p2=(10, 40 * i), dimstyle=name,
                       override=override).commit()
doc.saveas(path)
own = {b.name.upper() for b in doc.blocks}
doc = ezdxf.readfile(path)
for dim in doc.modelspace().query('DIMENSION'):
    dim.override().render()
    for e in dim.get_geometry_block().query('INSERT'):
        if e.dxf.name.upper() in own:
            print('%s %.4f %.4f %.4f %.4f' % (e.dxf.name.upper(), e.dxf.insert.x, e.dxf.insert.y,
                                              e.dxf.rotation % 360, e.dxf.xscale))
    print('--')
)";
    vextest::ScratchDir dir;
    for (const char* version : {"R12", "R2000"}) {
        SCOPED_TRACE(version);
        const std::string path = dir.file(std::string(version) + ".dxf");
        const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path, version});
        ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                    << made.errors;
        Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1) << dxf_drawing_load_error(d.get());
        std::string drawn;
        for (const Entity& e : dxftest::entities(d)) {
            for (const std::string& line : arrowInserts(d, e.record.dimension)) drawn += line + "\n";
            drawn += "--\n";
        }
        EXPECT_EQ(drawn, made.output);
        // Every end inserts a block of the drawing: no built-in piece.
        for (const Entity& e : dxftest::entities(d)) {
            for (const Piece& p : piecesOf(blockOf(d, e.record.dimension))) EXPECT_NE(p.kind, "SOLID");
        }
    }

    // An empty _DOT leaves the end to the built-in dot.
    Drawing d;
    dxftest::addBlock(d, "_DOT");
    dxf_dimstyle_record style = styleRecord("STANDARD");
    std::snprintf(style.arrow1, sizeof style.arrow1, "DOT");
    std::snprintf(style.arrow2, sizeof style.arrow2, "_dot");
    const int32_t key = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &style);
    const auto all = dxftest::entities(d, addDimension(d, key, 0, 0, 10, 0, 5, 3, 0).c_str());
    EXPECT_EQ(ofKind(all, DXF_ENTITY_INSERT).size(), 0u);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_CIRCLE).size(), 2u);
}

// What a paint draws: ellipses (the painter's dots) and polylines apart.
class ShapeCounts : public dxftest::CountingTarget {
public:
    size_t ellipses = 0, polylines = 0;
    void polyline(const dxf_logical_point*, size_t) override { ++polylines; }
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override { ++ellipses; }
};

// An arrow name's block is found once and kept, yet blocks added or filled
// later count: a block a later dimension generates under a name asked
// before (in another case), an empty built-in arrow block filled after
// dimensions were drawn with the built-in shape, and the same for the
// arrow INSERTs a dimension's own block paints from, painted before and
// after the block is filled.
TEST(DxfArrowheads, ArrowBlocksAddedOrFilledLaterCount) {
    Drawing d;
    dxf_dimstyle_record style = styleRecord("NAMED");
    std::snprintf(style.arrow1, sizeof style.arrow1, "*d2");
    std::snprintf(style.arrow2, sizeof style.arrow2, "*d2");
    const int32_t named = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &style);
    style = styleRecord("DOTS");
    std::snprintf(style.arrow1, sizeof style.arrow1, "DOT");
    std::snprintf(style.arrow2, sizeof style.arrow2, "_dot");
    const int32_t dots = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &style);
    auto drawn = [&](int32_t styleKey) {
        return dxftest::entities(d, addDimension(d, styleKey, 0, 0, 10, 0, 5, 3, 0).c_str());
    };
    auto insertsOf = [](const std::vector<Entity>& all, const char* name) {
        size_t n = 0;
        for (const Entity* e : ofKind(all, DXF_ENTITY_INSERT)) n += std::string(e->record.insert.block) == name;
        return n;
    };
    // *D1: no block *D2 yet, the closed filled shape; *D2 is generated
    // next, and the dimension after it inserts it at both ends.
    auto all = drawn(named);
    EXPECT_EQ(insertsOf(all, "*D2"), 0u);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_SOLID).size(), 2u);
    drawn(named);
    all = drawn(named);
    EXPECT_EQ(insertsOf(all, "*D2"), 2u);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_SOLID).size(), 0u);

    // No _DOT, then an empty one: the built-in dots; once filled, _DOT.
    all = drawn(dots);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_CIRCLE).size(), 2u);
    const int32_t dot = dxftest::addBlock(d, "_DOT");
    all = drawn(dots);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_CIRCLE).size(), 2u);
    EXPECT_EQ(insertsOf(all, "_DOT"), 0u);
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_LINE;
    h.colour = 7;
    dxf_line diagonal{};
    diagonal.x1 = diagonal.y1 = -1;
    diagonal.x2 = diagonal.y2 = 1;
    ASSERT_NE(dxf_entity_add(d.get(), dot, &h, &diagonal), 0);
    all = drawn(dots);
    EXPECT_EQ(ofKind(all, DXF_ENTITY_CIRCLE).size(), 0u);
    EXPECT_EQ(insertsOf(all, "_DOT"), 2u);

    // A dimension of its own block whose arrow INSERTs name _ORIGIN (in
    // two cases), painted before and after _ORIGIN is made and filled.
    Drawing own;
    dxf_block_record record{};
    std::snprintf(record.name, sizeof record.name, "*D7");
    const int32_t block = dxf_block_add(own.get(), &record);
    ASSERT_NE(block, 0);
    for (const double x : {0.0, 10.0}) {
        dxf_insert arrow{};
        std::snprintf(arrow.block, sizeof arrow.block, "%s", x == 0 ? "_ORIGIN" : "_origin");
        arrow.x = x;
        arrow.sx = arrow.sy = arrow.sz = 1;
        arrow.rotation = x == 0 ? 180 : 0;
        h.kind = DXF_ENTITY_INSERT;
        ASSERT_NE(dxf_entity_add(own.get(), block, &h, &arrow), 0);
    }
    dxf_dimension dim{};
    dim.def = {10, 0, 0};
    dim.def2 = {0, 0, 0};
    dim.def3 = {10, 0, 0};
    dim.type = 0;
    dim.block_key = block;
    std::snprintf(dim.block, sizeof dim.block, "*D7");
    h.kind = DXF_ENTITY_DIMENSION;
    ASSERT_NE(dxf_entity_add(own.get(), 0, &h, &dim), 0);
    auto paint = [&] {
        ShapeCounts target;
        drawingScale = 100;
        EXPECT_EQ(dxf_drawing_paint_target(own.get(), 0, target), 1);
        return target;
    };
    // Without a block of its own, the painter draws _ORIGIN's blank dot at
    // each end; once the block holds a line, the INSERTs draw that.
    const ShapeCounts before = paint();
    EXPECT_EQ(before.ellipses, 2u);
    const int32_t origin = dxftest::addBlock(own, "_ORIGIN");
    const ShapeCounts empty = paint();
    EXPECT_EQ(empty.ellipses, 2u);
    EXPECT_EQ(empty.polylines, before.polylines);
    h.kind = DXF_ENTITY_LINE;
    ASSERT_NE(dxf_entity_add(own.get(), origin, &h, &diagonal), 0);
    const ShapeCounts filled = paint();
    EXPECT_EQ(filled.ellipses, 0u);
    EXPECT_EQ(filled.polylines, before.polylines + 2);
}

// The arrows decided from a dimension's block are the block's: two
// dimensions painted from one block, whose arrow INSERTs name _ORIGIN (a
// blank dot the painter draws), each take their own overrides in every
// paint: the second's first end names _NONE (nothing drawn), its second
// the filled dot.
TEST(DxfArrowheads, DimensionsOfOneBlockKeepTheirOwnOverrides) {
    Drawing own;
    dxf_block_record record{};
    std::snprintf(record.name, sizeof record.name, "*D7");
    const int32_t block = dxf_block_add(own.get(), &record);
    ASSERT_NE(block, 0);
    dxf_entity_header h{};
    h.colour = 7;
    h.kind = DXF_ENTITY_INSERT;
    for (const double x : {0.0, 10.0}) {
        dxf_insert arrow{};
        std::snprintf(arrow.block, sizeof arrow.block, "_ORIGIN");
        arrow.x = x;
        arrow.sx = arrow.sy = arrow.sz = 1;
        arrow.rotation = x == 0 ? 180 : 0;
        ASSERT_NE(dxf_entity_add(own.get(), block, &h, &arrow), 0);
    }
    auto addDimension = [&](const char* arrow1, const char* arrow2) {
        dxf_dimension dim{};
        dim.def = {10, 0, 0};
        dim.def3 = {10, 0, 0};
        dim.block_key = block;
        std::snprintf(dim.block, sizeof dim.block, "*D7");
        std::snprintf(dim.arrow1_override, sizeof dim.arrow1_override, "%s", arrow1);
        std::snprintf(dim.arrow2_override, sizeof dim.arrow2_override, "%s", arrow2);
        h.kind = DXF_ENTITY_DIMENSION;
        ASSERT_NE(dxf_entity_add(own.get(), 0, &h, &dim), 0);
    };
    // Blank dots are drawn as outlines, filled ones filled.
    struct Dots : dxftest::CountingTarget {
        size_t blank = 0, filled = 0;
        void ellipse(bool fill, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {
            ++(fill ? filled : blank);
        }
    };
    auto paint = [&] {
        Dots target;
        drawingScale = 100;
        EXPECT_EQ(dxf_drawing_paint_target(own.get(), 0, target), 1);
        return std::pair(target.blank, target.filled);
    };
    addDimension("", "");
    EXPECT_EQ(paint(), std::pair(size_t{2}, size_t{0}));
    addDimension("_NONE", "_DOT");
    for (int round = 0; round < 2; ++round) EXPECT_EQ(paint(), std::pair(size_t{2}, size_t{1})) << round;
}

// Arrows of absurd sizes, handles past any length and an arrow block that
// draws a dimension drawing the same block: load, extents, paint and save
// all end.
TEST(DxfArrowheads, HostileArrowsEndDefined) {
    using Groups = std::vector<std::string>;
    const struct {
        const char* name;
        Groups style;
    } cases[] = {
        {"huge size", {"41", "1e300", "342", "A1"}},
        {"size past the doubles", {"41", "1e300", "40", "1e300", "342", "A2"}},
        {"size not finite", {"41", "nan", "343", "A3", "173", "1"}},
        {"negative size", {"41", "-5", "342", "A4"}},
        {"huge block size", {"41", "1e300", "342", "A4"}},
        {"a long handle", {"342", std::string(2040, 'F')}},
        {"a block that draws itself", {"5", "MyArrow"}},
    };
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Groups groups = arrowDrawing(c.style, {});
        if (std::string(c.name) == "a block that draws itself") {
            // MyArrow holds a dimension without a block, in style S.
            const auto circle = std::find(groups.begin(), groups.end(), "CIRCLE");
            groups.insert(circle - 1, {"0", "DIMENSION", "8", "0", "3", "S", "70", "0", "10", "5", "20", "3", "13",
                                       "0", "23", "0", "14", "10", "24", "0"});
        }
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(groups)), 1);
        dxf_bounds bounds;
        dxf_drawing_get_extents(d.get(), &bounds);
        dxftest::CountingTarget target;
        drawingScale = 1;
        EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        EXPECT_EQ(dxf_drawing_save(d.get(), dir.file("saved.dxf").c_str()), 1);
    }
}

}  // namespace
