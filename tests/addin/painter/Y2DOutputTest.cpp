// Drawings painted into Y2D files, read back with the Y2D reader to their
// end record: small fixtures and every drawing of Debian's librecad-data.

#include <gtest/gtest.h>

#include <cmath>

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

using painttest::readObjects;

// Paints DRAWING into a Y2D file of DIR; the file's path.
std::string paintToFile(const dxftest::Drawing& drawing, const vextest::ScratchDir& dir) {
    const std::string path = dir.file("sheet.y2d");
    painttest::paintY2D(drawing, path);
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
    std::vector<std::string> out;
    const YT_Result::Enum result = readObjects(path, [&](const YT_Object& o, YT_Stream& reader) {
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
            // The width scale and style where they are not the plain font's.
            if (font.width_scale.value != 1024) out.back() += " w" + std::to_string(font.width_scale.value);
            if (font.style.bold) out.back() += " bold";
            if (font.style.italic) out.back() += " italic";
        } else if (auto* t = dynamic_cast<const YT_Text*>(&o)) {
            std::snprintf(line, sizeof line, "text %d,%d '", t->position.m_x, t->position.m_y);
            out.push_back(line + painttest::utf8(t->text.wide_text()) + "'");
        } else if (o.class_code() != YT_Class_Code::Header && o.class_code() != YT_Class_Code::End_Of_Stream &&
                   o.class_code() != YT_Class_Code::Origin) {
            out.push_back("record " + std::to_string(o.class_code()));
        }
    });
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
    EXPECT_EQ(paintedObjects({}, {"0", "ARC", "8", "Red", "10", "1", "20", "2", "40", "30", "50", "350", "51", "10"}),
              (List{"colour ffff0000", "ellipse 11,20 299,299 63710,67362 0", "end"}));
    // A filled triangle: its three sides (the toolkit joins two at their
    // shared end and turns fill off for the polylines), then the polygon.
    EXPECT_EQ(paintedObjects({}, {"0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0",
                                  "22", "1", "13", "0", "23", "1"}),
              (List{"colour ff000000", "fill 255", "polyline 10,0 0,0", "fill 0", "polyline 10,0 0,10 0,0",
                    "fill 255", "polygon 10,0 0,0 0,10", "end"}));
    // Line type "PHANTOM" gives pattern 14.
    EXPECT_EQ(paintedObjects({}, painttest::concat({{"0", "LINE", "8", "0", "6", "PHANTOM"}, line})),
              (List{"colour ff000000", "pattern 14", "polyline 0,0 10,20", "end"}));
    // TEXT "%%c25" becomes a diameter sign and 25; MTEXT splits at "\P",
    // its first line hanging from its point, in the font of the TEXT of
    // its height.
    EXPECT_EQ(paintedObjects({}, {"0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "2", "1", "%%c25",
                                  "0", "MTEXT", "8", "0", "10", "1", "20", "5", "40", "2", "1", "first\\Psecond"}),
              (List{"colour ff000000", "font Arial h26 r0 s1200 o0 u0", "text 10,20 '\u00D825'",
                    "text 10,30 'first'", "text 10,-3 'second'", "end"}));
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

// An MTEXT's runs write their width scale, oblique angle, style and colour
// into the font and colour records, and go back to the plain font after
// them (the stream writes the colour in force at each drawable); an
// entity's true colour is an RGB colour record.
TEST(DxfPaintY2D, RunLooksAndTrueColours) {
    using List = std::vector<std::string>;
    const std::vector<std::string> objects = paintedObjects(
        {}, {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "71", "7", "1",
             "\\W0.5;\\Q15;{\\fArial|b1|i1;\\c255;a}",
             "0", "LINE", "8", "0", "62", "1", "420", "3342591", "10", "0", "20", "0", "11", "1", "21", "0",
             "0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", "t"});
    EXPECT_EQ(objects, (List{"colour ffff0000", "font Arial h13 r0 s1024 o2730 u0 w512 bold italic",
                             "text 0,0 'a'", "colour ff3300ff", "polyline 0,0 10,0", "colour ff000000",
                             "font Arial h13 r0 s1200 o0 u0", "text 0,0 't'", "end"}));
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

// The DXF files of the Debian package PACKAGE.
std::vector<std::string> packageDrawings(const std::string& package) {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", package});
    EXPECT_EQ(list.exitCode, 0) << package << " is not installed (scripts/install-deps installs it)";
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

// Every drawing of Debian's librecad-data and openscad-testing-data that
// loads is painted as a sheet is published: framed, scaled to the sheet and
// shifted by its frame's lower left corner. Each reads back to its end
// record, and the bounds of its drawables lie inside the sheet's view
// (logical 0, 0 to the frame's size; the units' translation of a few
// logical units is allowed for).
TEST(DxfPaintY2D, EveryRealDrawingPaintsInsideItsView) {
    for (const char* package : {"librecad-data", "openscad-testing-data"}) {
        const std::vector<std::string> files = packageDrawings(package);
        ASSERT_FALSE(files.empty()) << package;
        int published = 0, inside = 0;
        std::vector<std::string> outside;
        vextest::ScratchDir dir;
        const std::string path = dir.file("sheet.y2d");
        for (const std::string& file : files) {
            dxftest::Drawing d;
            if (dxf_drawing_load(d.get(), 0, file.c_str()) != 1) continue;
            SCOPED_TRACE(file);
            const painttest::PublishedSheet sheet = painttest::publishSheet(d, path);
            YT_Result::Enum result;
            const painttest::LogicalBounds b = painttest::drawableBounds(path, result);
            EXPECT_EQ(result, YT_Result::End_Of_Stream) << file;
            published += 1;
            if (!b.any || painttest::insideView(b, sheet)) {
                inside += 1;
            } else {
                outside.push_back(file + " (" + std::to_string(b.x0) + "," + std::to_string(b.y0) + " " +
                                  std::to_string(b.x1) + "," + std::to_string(b.y1) + " in 0,0 " +
                                  std::to_string(sheet.right) + "," + std::to_string(sheet.top) + ")");
            }
        }
        std::printf("%s: %zu DXF files, %d publish, %d with their drawables inside the view\n", package,
                    files.size(), published, inside);
        for (const std::string& file : outside) std::printf("  outside: %s\n", file.c_str());
        EXPECT_GT(published, 0) << package;
        EXPECT_EQ(inside, published) << package;
    }
}

}  // namespace
