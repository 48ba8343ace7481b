// Drawings painted into Y2D files, read back with the Y2D reader to their
// end record: small fixtures and every drawing of Debian's librecad-data.

#include <gtest/gtest.h>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Text.h"

namespace {

// Paints DRAWING into a Y2D file of DIR; the file's path.
std::string paintToFile(const dxftest::Drawing& drawing, const vextest::ScratchDir& dir) {
    const std::string path = dir.file("sheet.y2d");
    const std::u16string name(path.begin(), path.end());
    YT_Stream stream;
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Write);
    EXPECT_EQ(stream.open(), YT_Result::Ok);
    EXPECT_EQ(dxf_drawing_paint(drawing.get(), 0, &stream), 1);
    EXPECT_EQ(stream.close(), YT_Result::Ok);
    return path;
}

std::string pointsText(const YT_Logical_Point* points, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + std::to_string(points[i].m_x) + "," + std::to_string(points[i].m_y);
    return out;
}

// One line per record of the Y2D file at PATH, as the Y2D reader sees it;
// the last line tells how reading ended.
std::vector<std::string> objectList(const std::string& path) {
    const std::u16string name(path.begin(), path.end());
    YT_Stream reader;
    reader.set_filename(name.c_str());
    reader.set_file_mode(YT_Stream::Read);
    std::vector<std::string> out;
    YT_Result::Enum result = reader.open();
    while (result == YT_Result::Ok) {
        result = reader.read_next_object();
        if (result != YT_Result::Ok) break;
        YT_Object& o = *reader.current_object();
        result = o.read_operands(reader.current_opcode(), reader);
        if (result == YT_Result::Ok) result = o.dispatch(reader);
        if (result != YT_Result::Ok && result != YT_Result::End_Of_Stream) break;
        char line[160];
        if (auto* p = dynamic_cast<const YT_Polyline*>(&o)) {
            out.push_back("polyline" + pointsText(p->points(), p->count()));
        } else if (auto* g = dynamic_cast<const YT_Polygon*>(&o)) {
            out.push_back("polygon" + pointsText(g->points(), g->count()));
        } else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o)) {
            std::snprintf(line, sizeof line, "%s %d,%d %d,%d %u,%d %u",
                          dynamic_cast<const YT_Filled_Ellipse*>(&o) ? "filled" : "ellipse", e->centre().m_x,
                          e->centre().m_y, e->major(), e->minor(), e->start(), e->end(), e->rotation());
            out.push_back(line);
        } else if (auto* c = dynamic_cast<const YT_Color*>(&o)) {
            std::snprintf(line, sizeof line, "colour %08x", c->rgba());
            out.push_back(line);
        } else if (auto* w = dynamic_cast<const YT_Line_Weight*>(&o)) {
            out.push_back("weight " + std::to_string(w->value()));
        } else if (auto* f = dynamic_cast<const YT_Fill*>(&o)) {
            out.push_back("fill " + std::to_string(f->value()));
        } else if (auto* l = dynamic_cast<const YT_Line_Pattern*>(&o)) {
            out.push_back("pattern " + std::to_string(l->pattern));
        } else if (dynamic_cast<const YT_Font*>(&o)) {
            // The font read merges into the current font.
            const YT_Font& font = reader.current_state().get<YT_Font>();
            std::snprintf(line, sizeof line, "font %s h%d r%u s%u o%u u%d",
                          painttest::utf8(font.name.value.wide_text()).c_str(), font.height.value,
                          font.rotation.value, font.spacing.value, font.oblique.value, font.style.underlined ? 1 : 0);
            out.push_back(line);
        } else if (auto* t = dynamic_cast<const YT_Text*>(&o)) {
            std::snprintf(line, sizeof line, "text %d,%d '", t->position.m_x, t->position.m_y);
            out.push_back(line + painttest::utf8(t->text.wide_text()) + "'");
        } else if (o.class_code() != YT_Class_Code::Header && o.class_code() != YT_Class_Code::End_Of_Stream &&
                   o.class_code() != YT_Class_Code::Origin) {
            out.push_back("record " + std::to_string(o.class_code()));
        }
    }
    reader.close();
    out.push_back(result == YT_Result::End_Of_Stream ? "end" : "stopped " + std::to_string(result));
    return out;
}

// The object list of DXF entities (and blocks) painted at drawingScale 10.
std::vector<std::string> paintedObjects(const painttest::Groups& blocks, const painttest::Groups& entities) {
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, painttest::drawing(blocks, entities)), 1);
    drawingScale = 10;
    vextest::ScratchDir dir;
    return objectList(paintToFile(d, dir));
}

TEST(DxfPaintY2D, GoldenObjectLists) {
    using List = std::vector<std::string>;
    const painttest::Groups line = {"10", "0", "20", "0", "11", "1", "21", "2"};
    // Colour 256 on layer 0 of colour 7 paints black.
    EXPECT_EQ(paintedObjects({}, painttest::concat({{"0", "LINE", "8", "0", "62", "256"}, line})),
              (List{"colour ff000000", "polyline 0,0 10,20", "end"}));
    // A layer that is off paints nothing.
    EXPECT_EQ(paintedObjects({}, painttest::concat({{"0", "LINE", "8", "Off", "62", "3"}, line})), (List{"end"}));
    // The arc from 350 to 10 degrees.
    EXPECT_EQ(paintedObjects({}, {"0", "ARC", "8", "Red", "10", "1", "20", "2", "40", "3", "50", "350", "51", "10"}),
              (List{"colour ffff0000", "ellipse 10,20 30,30 63715,67356 0", "end"}));
    // A filled triangle: its three sides (the toolkit joins two at their
    // shared end and turns fill off for the polylines), then the polygon.
    EXPECT_EQ(paintedObjects({}, {"0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0",
                                  "22", "1", "13", "0", "23", "1"}),
              (List{"colour ff000000", "fill 255", "polyline 10,0 0,0", "fill 0", "polyline 10,0 0,10 0,0",
                    "fill 255", "polygon 10,0 0,0 0,10", "end"}));
    // Line type "PHANTOM" gives pattern 14.
    EXPECT_EQ(paintedObjects({}, painttest::concat({{"0", "LINE", "8", "0", "6", "PHANTOM"}, line})),
              (List{"colour ff000000", "pattern 14", "polyline 0,0 10,20", "end"}));
    // TEXT "%%c25" becomes a diameter sign and 25; MTEXT splits at "\P".
    EXPECT_EQ(paintedObjects({}, {"0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "2", "1", "%%c25",
                                  "0", "MTEXT", "8", "0", "10", "1", "20", "5", "40", "2", "1", "first\\Psecond"}),
              (List{"colour ff000000", "font Arial h26 r0 s1200 o0 u0", "text 10,20 '\u00D825'",
                    "font Arial h20 r0 s1200 o0 u0", "text 10,50 'first'", "text 10,30 ' second '", "end"}));
    // A linear dimension with a closed filled arrow at its first end and a
    // dot at its second (arrow size 2.5: back points 2.5 long at 10 degrees
    // each side; the dot's radius is trunc(10 x 2.5 x 16/3 x 0.04) = 5).
    const painttest::Groups all = painttest::dimensionDrawing(nullptr, "_DOT", "_ClosedFilled");
    const auto split = std::find(all.begin(), all.end(), "SPLIT");
    EXPECT_EQ(paintedObjects(painttest::Groups(all.begin(), split), painttest::Groups(split + 1, all.end())),
              (List{"colour ff000000", "fill 255", "polyline 0,0 -24,-4", "fill 0", "polyline 0,0 -24,4 -24,-4",
                    "fill 255", "polygon 0,0 -24,-4 -24,4", "filled 100,0 5,5 0,65536 0", "fill 0",
                    "polyline 0,0 100,0", "end"}));
}

void expectReadsToEnd(const dxftest::Drawing& drawing, const std::string& what) {
    vextest::ScratchDir dir;
    const std::vector<std::string> objects = objectList(paintToFile(drawing, dir));
    EXPECT_EQ(objects.back(), "end") << what;
}

TEST(DxfPaintY2D, FixturesReadBackToTheEndRecord) {
    const painttest::Groups fixtures[] = {
        {"0", "LINE", "8", "0", "6", "PHANTOM", "10", "0", "20", "0", "11", "1", "21", "2",
         "0", "ARC", "8", "0", "10", "1", "20", "2", "40", "3", "50", "350", "51", "10",
         "0", "CIRCLE", "8", "Red", "10", "1", "20", "2", "40", "0.5",
         "0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "2", "1", "%%c25",
         "0", "MTEXT", "8", "0", "10", "1", "20", "5", "40", "2", "1", "a\\Pb",
         "0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0", "22", "1", "13", "1", "23", "1"},
        {"0", "LINE", "8", "Off", "10", "0", "20", "0", "11", "1", "21", "2"},
        {"0", "LINE", "8", "0", "10", "nan", "20", "inf", "11", "-1e300", "21", "2"},
    };
    drawingScale = 1000;
    for (const painttest::Groups& entities : fixtures) {
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
        expectReadsToEnd(d, entities[3]);
    }
}

TEST(DxfPaintY2D, NullStreamAndStaleHandle) {
    dxftest::Drawing d;
    EXPECT_EQ(dxf_drawing_paint(d.get(), 0, nullptr), 0);
    YT_Stream stream;
    EXPECT_EQ(dxf_drawing_paint(dxf_drawing{}, 0, &stream), 0);
    painttest::RecordingTarget target;
    EXPECT_EQ(dxf_drawing_paint_target(dxf_drawing{}, 0, target), 0);
}

std::vector<std::string> librecadDrawings() {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", "librecad-data"});
    EXPECT_EQ(list.exitCode, 0) << "librecad-data is not installed (scripts/install-deps installs it)";
    std::vector<std::string> files;
    std::string line;
    for (char c : list.output + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        const std::string ext = line.size() > 4 ? line.substr(line.size() - 4) : "";
        if (ext == ".dxf" || ext == ".DXF") files.push_back(line);
        line.clear();
    }
    return files;
}

TEST(DxfPaintY2D, EveryLibrecadDrawingThatLoadsPaintsAndReadsBack) {
    const std::vector<std::string> files = librecadDrawings();
    ASSERT_FALSE(files.empty());
    int painted = 0;
    for (const std::string& file : files) {
        dxftest::Drawing d;
        if (dxf_drawing_load(d.get(), 0, file.c_str()) != 1) continue;
        const double extent = std::max(dxf_drawing_width(d.get()), dxf_drawing_height(d.get()));
        drawingScale = 2727300.041911 / extent;
        expectReadsToEnd(d, file);
        painted += 1;
    }
    EXPECT_GT(painted, 0);
}

}  // namespace
