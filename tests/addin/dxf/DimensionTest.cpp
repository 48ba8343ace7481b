// Generated dimension blocks: their entities and coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using dxftest::Entity;

struct StyleSetup {
    const char* arrow1 = "ClosedFilled";
    const char* arrow2 = "ClosedFilled";
    int vertical = 1;
    double textHeight = 0.18;
    double gap = 0.09;
};

int32_t addStyle(const Drawing& d, const StyleSetup& s = StyleSetup()) {
    dxf_dimstyle_record r{};
    std::snprintf(r.name, sizeof r.name, "STANDARD");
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

TEST(DxfDimension, Group50DoesNotTurnTheLine) {
    Drawing d;
    const int32_t style = addStyle(d);
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0, 90).c_str());
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[2].record.line.y1, 3);
    EXPECT_EQ(all[2].record.line.y2, 3);
}

TEST(DxfDimension, VerticalArrowheads) {
    struct Case {
        double p1y, p2y;
        bool arrow1Down;
    };
    for (const Case c : {Case{0, 10, true}, Case{10, 0, false}}) {
        Drawing d;
        const int32_t style = addStyle(d);
        const auto all = dxftest::entities(d, addDimension(d, style, 0, c.p1y, 0, c.p2y, 3, 5, 90).c_str());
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

TEST(DxfDimension, UnknownArrowNamesDrawNoArrowheads) {
    Drawing d;
    StyleSetup s;
    s.arrow1 = "Dot";
    s.arrow2 = "";
    const int32_t style = addStyle(d, s);
    const auto all = dxftest::entities(d, addDimension(d, style, 0, 0, 10, 0, 5, 3, 0).c_str());
    EXPECT_EQ(kinds(all), (std::vector<std::string>{"POINT", "POINT", "LINE", "MTEXT", "LINE", "LINE"}));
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
    EXPECT_EQ(addDimension(d, 0, 0, 0, 1, 0, 0, 1, 0), "");  // no style: no block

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
        const auto all = dxftest::entities(d, addDimension(d, style, 1, 1, 1, 1, 1, 1, angle).c_str());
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

TEST(DxfDimension, Extents) {
    Drawing d;
    const int32_t style = addStyle(d);
    dxf_dimension dim{};
    dim.def = {5, 3, 0};
    dim.def2 = {0, 0, 0};
    dim.def3 = {10, -1, 0};
    double box[4];
    dim.style_key = 0;
    ASSERT_EQ(dxf_dimension_extents(d.data(), nullptr, &dim, box), 1);
    EXPECT_EQ(box[0], 3);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], 10);
    dim.style_key = style;
    dxf_dimension_extents(d.data(), nullptr, &dim, box);
    EXPECT_NEAR(box[0], 3.27, kEps);
    EXPECT_NEAR(box[1], -0.27, kEps);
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

}  // namespace
