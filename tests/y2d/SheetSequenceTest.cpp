// The sequence a drawing painter writes for one sheet: units, view, the
// clipping viewport, a layer, fonts, texts and line patterns between
// drawables. Written in binary and ASCII, it reads back to the records
// written, and its ASCII twin has balanced parentheses.

#include <sstream>

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Text.h"
#include "y2d/YT_Units.h"
#include "y2d/YT_View.h"
#include "y2d/YT_Viewport.h"

using namespace y2dtest;

namespace {

// What a record holds, in one line.
std::string sheet_record(const YT_Object& o) {
    std::ostringstream out;
    // The class code comes first, then the fields of the first type the record matches. Other
    // records give only their code.
    out << o.class_code();
    if (auto* u = dynamic_cast<const YT_Units*>(&o))
        out << ' ' << u->units_name().ascii_text() << ' ' << u->application_to_logical().m[0];
    else if (auto* v = dynamic_cast<const YT_View*>(&o))
        out << ' ' << v->box[0] << ',' << v->box[1] << ' ' << v->box[2] << ',' << v->box[3];
    else if (auto* p = dynamic_cast<const YT_Viewport*>(&o))
        out << ' ' << p->name.ascii_text() << ' ' << (p->contour() ? p->contour()->total() : -1);
    else if (auto* l = dynamic_cast<const YT_Layer*>(&o))
        out << ' ' << l->number();
    else if (auto* f = dynamic_cast<const YT_Font*>(&o)) {
        // The options the record carries.
        const uint16_t m = f->option_mask;
        out << ' ' << m;
        // Only options whose bit is in option_mask are printed, so the line shows which fields the
        // record carried.
        if (m & YT_Font::Name_Bit)
            out << " name " << f->name.value.ascii_text();
        if (m & YT_Font::Style_Bit)
            out << " style " << int(f->style.byte());
        if (m & YT_Font::Height_Bit)
            out << " height " << f->height.value;
        if (m & YT_Font::Rotation_Bit)
            out << " rotation " << f->rotation.value;
        if (m & YT_Font::Spacing_Bit)
            out << " spacing " << f->spacing.value;
        if (m & YT_Font::Oblique_Bit)
            out << " oblique " << f->oblique.value;
    }
    else if (auto* t = dynamic_cast<const YT_Text*>(&o))
        out << ' ' << t->position.m_x << ',' << t->position.m_y << ' ' << t->text.ascii_text();
    else if (auto* n = dynamic_cast<const YT_Line_Pattern*>(&o))
        out << ' ' << n->pattern;
    else if (auto* line = dynamic_cast<const YT_Polyline*>(&o))
        for (int i = 0; i < line->count(); ++i)
            out << ' ' << line->points()[i].m_x << ',' << line->points()[i].m_y;
    return out.str();
}

YT_Result::Enum paint_sheet(YT_Stream& s) {
    YT_Matrix_4x4 matrix;
    // The units map one millimetre to 1000 logical units, so the view box of 297000 by 210000 is
    // an A4 sheet on its side. Each YT_TRY returns the first result that is not Ok.
    matrix.m[0] = matrix.m[5] = 1000.0;
    YT_TRY(YT_Units(matrix, "mm").write(s));
    YT_TRY(YT_View(0, 0, 297000, 210000).write(s));
    const YT_Logical_Point sheet[4] = {{0, 0}, {297000, 0}, {297000, 210000}, {0, 210000}};
    // Viewport and layer are only marked dirty. They are written when the first text needs them,
    // in the order the expected list shows.
    s.desired_state.get<YT_Viewport>() = YT_Viewport(s, u"Clip", YT_Contour(s, 4, sheet), -1);
    s.desired_state.dirty |= YT_Attribute_State::Viewport_Bit;
    s.desired_state.get<YT_Layer>() = YT_Layer(s, 14, u"Gouraud Polylines");
    s.desired_state.dirty |= YT_Attribute_State::Layer_Bit;

    YT_Font& font = s.desired_state.get<YT_Font>();
    font.name.value = YT_Dual_String(u"Arial");
    font.height.value = 3500;
    font.spacing.value = 1200;
    s.desired_state.dirty |= YT_Attribute_State::Font_Bit;
    YT_TRY(YT_Text(YT_Logical_Point(1000, 2000), u"TITLE").write(s));
    // Changing rotation, oblique and style after the first text brings a second font record before
    // the next text.
    font.rotation.value = 16384;
    font.oblique.value = 15;
    font.style.underlined = 255;  // the painters' underscore
    s.desired_state.dirty |= YT_Attribute_State::Font_Bit;
    YT_Text underlined(YT_Logical_Point(5000, 2000), u"Note 1");
    // There is one underscore position for each of the six characters of Note 1.
    underlined.underscore.positions = {0, 1, 2, 3, 4, 5};
    const YT_Logical_Point box[4] = {{5000, 2000}, {9000, 2000}, {9000, 5500}, {5000, 5500}};
    underlined.bounds.set(box);
    YT_TRY(underlined.write(s));

    int x = 0;
    // Pattern 1 brings no record before the first line; only 2, 3, 13 and 14 do. Each line ends at
    // x + 500, 900 and the next starts at x + 1000, 100, so no two share an end and none merge.
    for (int pattern : {1, 2, 3, 13, 14}) {
        s.desired_state.get<YT_Line_Pattern>().pattern = pattern;
        s.desired_state.dirty |= YT_Attribute_State::Line_Pattern_Bit;
        const YT_Logical_Point line[2] = {{x, 100}, {x + 500, 900}};
        x += 1000;
        YT_TRY(YT_Polyline(2, line).write(s));
    }
    return YT_Result::Ok;
}

std::vector<std::string> read_records(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> seen;
    // The whole stream is read with one more byte delivered each time a read asks for more.
    YT_Result::Enum r = read_in_drips(text_of(bytes), [&](YT_Object& o) { seen.push_back(sheet_record(o)); });
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    return seen;
}

}  // namespace

TEST(Y2DSheetSequence, WritesAndReadsBackInBothForms) {
    std::vector<uint8_t> binary = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, paint_sheet(s)); }, true);
    std::vector<uint8_t> ascii = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, paint_sheet(s)); }, false);
    const std::vector<std::string> expected = {
        "16",  // the header
        "62 mm 1000",
        "65 0,0 297000,210000",
        "28 14",  // the attributes a text needs, lowest bit first: layer, font, viewport
        "69 288 height 3500 spacing 1200",  // the name equals the default: not written
        "66 Clip 4",
        "60 1000,2000 TITLE",
        "69 592 style 4 rotation 16384 oblique 15",
        "60 5000,2000 Note 1",
        "52 0,100 500,900",
        "32 2",
        "52 1000,100 1500,900",
        "32 3",
        "52 2000,100 2500,900",
        "32 13",
        "52 3000,100 3500,900",
        "32 14",
        "52 4000,100 4500,900",
    };
    // Binary and ASCII must give the same records.
    EXPECT_EQ(expected, read_records(binary));
    EXPECT_EQ(expected, read_records(ascii));

    // The ASCII twin: every parenthesis opened is closed, and never more.
    int depth = 0, lowest = 0;
    for (uint8_t b : ascii) {
        depth += b == '(' ? 1 : b == ')' ? -1 : 0;
        // lowest holds the deepest dip, so a ')' before its '(' shows below zero even when the
        // total balances.
        lowest = std::min(lowest, depth);
    }
    EXPECT_EQ(0, depth);
    EXPECT_EQ(0, lowest);
}
