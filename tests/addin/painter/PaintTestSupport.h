#pragma once

// Helpers of the painter tests: a target that ignores what the painters
// draw and one that records it as one line per call, inline DXF drawings, and writing and reading
// Y2D files, a sheet's among them, and the bounds of what they draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/dxf/DxfTestUtil.h"
#include "tests/testlib/TestSupport.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Text.h"

namespace painttest {

using Groups = std::vector<std::string>;

inline std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A target that takes every call and keeps nothing: tests override the
// calls they look at.
class IgnoringTarget : public dxf_paint_target {
public:
    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point*, size_t) override {}
    void polygon(const dxf_logical_point*, size_t) override {}
    void contour(const dxf_logical_point*, const int32_t*, size_t) override {}
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {}
    void text(dxf_logical_point, const std::u16string&) override {}
};

class RecordingTarget : public dxf_paint_target {
public:
    std::vector<std::string> calls;

    void colour(uint8_t r, uint8_t g, uint8_t b) override { add("colour %d %d %d", r, g, b); }
    void fill(bool on) override { add("fill %d", on ? 1 : 0); }
    void line_weight(int32_t w) override { add("weight %d", w); }
    void line_pattern(int32_t p) override { add("pattern %d", p); }
    void polyline(const dxf_logical_point* points, size_t count) override { addPoints("polyline", points, count); }
    void polygon(const dxf_logical_point* points, size_t count) override { addPoints("polygon", points, count); }
    // "contour" and each loop after a bar.
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        std::string line = "contour";
        for (size_t i = 0; i < loops; ++i) {
            line += " |";
            for (int32_t k = 0; k < sizes[i]; ++k, ++points)
                line += " " + std::to_string(points->x) + "," + std::to_string(points->y);
        }
        calls.push_back(line);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        add("%s %d,%d %d,%d %u,%u %u", filled ? "filled" : "ellipse", c.x, c.y, major, minor, start, end, tilt);
    }
    // The width scale, bold and italic follow the underscore where they
    // are not the plain font's: " w512 b i".
    void text(dxf_logical_point at, const std::u16string& value) override {
        add("text %d,%d h%d r%d s%d o%d u%d", at.x, at.y, font.height, font.rotation, font.spacing, font.oblique,
            font.underscore);
        if (font.width_scale != 1024) calls.back() += " w" + std::to_string(font.width_scale);
        if (font.bold) calls.back() += " b";
        if (font.italic) calls.back() += " i";
        calls.back() += " '" + utf8(value) + "'";
    }

    // The drawables only (polyline, polygon, contour, ellipse, filled, text).
    std::vector<std::string> drawables() const {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.rfind("polyline", 0) == 0 || c.rfind("polygon", 0) == 0 || c.rfind("ellipse", 0) == 0 ||
                c.rfind("filled", 0) == 0 || c.rfind("text", 0) == 0 || c.rfind("contour", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }

    // The texts drawn.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.rfind("text", 0) == 0) out.push_back(c);
        }
        return out;
    }

private:
    template <class... A>
    void add(const char* format, A... args) {
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        calls.push_back(line);
    }
    void addPoints(const char* what, const dxf_logical_point* points, size_t count) {
        std::string line = what;
        for (size_t i = 0; i < count; ++i) {
            line += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        }
        calls.push_back(line);
    }
};

// Paints DRAWING into a Y2D file at PATH with the drawing coordinate (X, Y)
// at the logical origin.
inline void paintY2D(const dxftest::Drawing& drawing, const std::string& path, double x = 0, double y = 0) {
    const std::u16string name(path.begin(), path.end());
    YT_Stream stream;
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Write);
    EXPECT_EQ(stream.open(), YT_Result::Ok);
    EXPECT_EQ(dxf_drawing_paint_from(drawing.get(), 0, &stream, x, y), 1);
    EXPECT_EQ(stream.close(), YT_Result::Ok);
}

// Reads the Y2D file at PATH with the Y2D reader, calling VISIT(object,
// reader) for each record read; how reading ended.
template <class Visit>
YT_Result::Enum readObjects(const std::string& path, Visit&& visit) {
    const std::u16string name(path.begin(), path.end());
    YT_Stream reader;
    reader.set_filename(name.c_str());
    reader.set_file_mode(YT_Stream::Read);
    YT_Result::Enum result = reader.open();
    while (result == YT_Result::Ok) {
        result = reader.read_next_object();
        if (result != YT_Result::Ok) break;
        YT_Object& o = *reader.current_object();
        result = o.read_operands(reader.current_opcode(), reader);
        if (result == YT_Result::Ok) result = o.dispatch(reader);
        if (result != YT_Result::Ok && result != YT_Result::End_Of_Stream) break;
        visit(static_cast<const YT_Object&>(o), reader);
    }
    reader.close();
    return result;
}

// The logical bounds of the drawables of a Y2D file: points of lines and
// polygons, ellipses by centre and larger radius, texts by position.
struct LogicalBounds {
    bool any = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(int64_t x, int64_t y) {
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

inline LogicalBounds drawableBounds(const std::string& path, YT_Result::Enum& result) {
    LogicalBounds b;
    result = readObjects(path, [&](const YT_Object& o, YT_Stream&) {
        auto addPoints = [&](const YT_Logical_Point* points, int count) {
            for (int i = 0; i < count; ++i) b.add(points[i].m_x, points[i].m_y);
        };
        if (auto* p = dynamic_cast<const YT_Polyline*>(&o)) {
            addPoints(p->points(), p->count());
        } else if (auto* g = dynamic_cast<const YT_Polygon*>(&o)) {
            addPoints(g->points(), g->count());
        } else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o)) {
            // The arc from start to end (1/65536 of a turn, counter-clockwise;
            // an end not past the start is a turn later) of a tilted ellipse,
            // by points every 1/256 of a turn and its ends.
            const double turn = 6.283185307179586 / 65536;
            const double a = e->major(), c = e->minor(), tilt = e->rotation() * turn;
            double from = e->start(), to = e->end();
            if (to <= from) to += 65536;
            auto at = [&](double units) {
                const double x = a * std::cos(units * turn), y = c * std::sin(units * turn);
                b.add(e->centre().m_x + std::llround(x * std::cos(tilt) - y * std::sin(tilt)),
                      e->centre().m_y + std::llround(x * std::sin(tilt) + y * std::cos(tilt)));
            };
            for (double u = from; u < to; u += 256) at(u);
            at(to);
        } else if (auto* t = dynamic_cast<const YT_Text*>(&o)) {
            b.add(t->position.m_x, t->position.m_y);
        }
    });
    return b;
}

// A drawing's sheet painted into a Y2D file as the drawing road publishes
// it: framed, scaled so that the frame's larger side spans the sheet's
// logical span, and shifted by the frame's lower left corner. Its view runs
// from logical 0, 0 to RIGHT, TOP (the units' translation adds a few
// logical units).
struct PublishedSheet {
    dxf_bounds frame{};
    double scale = 0;
    int64_t right = 0, top = 0;
};

inline PublishedSheet publishSheet(const dxftest::Drawing& drawing, const std::string& path) {
    PublishedSheet sheet;
    EXPECT_EQ(dxf_drawing_frame(drawing.get(), &sheet.frame), 1);
    const double width = sheet.frame.right - sheet.frame.left, height = sheet.frame.top - sheet.frame.bottom;
    sheet.scale = drawingScale = 2727300.041911 / std::max(width, height);
    sheet.right = static_cast<int64_t>(width * drawingScale);
    sheet.top = static_cast<int64_t>(height * drawingScale);
    paintY2D(drawing, path, sheet.frame.left, sheet.frame.bottom);
    return sheet;
}

// Whether the drawables' bounds B lie inside SHEET's view, allowing for the
// units' translation.
inline bool insideView(const LogicalBounds& b, const PublishedSheet& sheet) {
    constexpr int64_t kSlack = 8;
    return b.x0 >= -kSlack && b.y0 >= -kSlack && b.x1 <= sheet.right + kSlack && b.y1 <= sheet.top + kSlack;
}

// Runs ARGS, a Python program reading with ezdxf as vextest::runEzdxf
// takes it, and expects it to print EXPECTED.
inline void expectEzdxfPrints(const std::vector<std::string>& args, const std::string& expected) {
    const vextest::CommandResult read = vextest::runEzdxf(args);
    ASSERT_EQ(read.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << read.errors;
    EXPECT_EQ(read.output, expected);
}

// Paints DRAWING with drawingScale SCALE into a Y2D file of its own and
// reads it back through readObjects; how reading ended.
template <class Visit>
YT_Result::Enum readPainted(const dxftest::Drawing& drawing, double scale, Visit&& visit) {
    drawingScale = scale;
    vextest::ScratchDir dir;
    const std::string path = dir.file("painted.y2d");
    paintY2D(drawing, path);
    return readObjects(path, std::forward<Visit>(visit));
}

inline Groups concat(std::initializer_list<Groups> parts) {
    Groups out;
    for (const Groups& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct LayerRow {
    std::string name;
    int flags;
    int colour;
};

// The start of a TABLES section: line type CONTINUOUS and the layers
// LAYERS, each drawn CONTINUOUS, up to the end of the layer table.
inline Groups lineTypeAndLayers(const std::vector<LayerRow>& layers) {
    Groups all = {"0", "SECTION", "2", "TABLES",
                  "0", "TABLE", "2", "LTYPE",
                  "0", "LTYPE", "2", "CONTINUOUS", "70", "0", "3", "Solid", "72", "65", "73", "0", "40", "0.0",
                  "0", "ENDTAB",
                  "0", "TABLE", "2", "LAYER"};
    for (const LayerRow& layer : layers) {
        all = concat({all, {"0", "LAYER", "2", layer.name, "70", std::to_string(layer.flags), "62",
                            std::to_string(layer.colour), "6", "CONTINUOUS"}});
    }
    return concat({all, {"0", "ENDTAB"}});
}

// Tables of line type CONTINUOUS, layer "0" and LAYERS (each drawn
// CONTINUOUS) and dimension style STANDARD of arrow size 2.5 with the
// groups DIMSTYLE_EXTRA.
inline Groups layerTables(std::initializer_list<LayerRow> layers, const Groups& dimstyleExtra = {}) {
    std::vector<LayerRow> all = {{"0", 0, 7}};
    all.insert(all.end(), layers.begin(), layers.end());
    return concat({lineTypeAndLayers(all),
                   {"0", "TABLE", "2", "DIMSTYLE",
                    "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "2.5", "140", "2.5"},
                   dimstyleExtra, {"0", "ENDTAB", "0", "ENDSEC"}});
}

// Tables: line types CONTINUOUS, DASHED (pattern length 0.5), PHANTOM
// (2.5); layers "0" (colour 7), "Off" (colour -5), "Red" (colour 1),
// "Wide" (colour 300); dimension style STANDARD with arrow size 2.5.
inline const Groups& tables() {
    static const Groups groups = {
        "0", "SECTION", "2", "TABLES",
        "0", "TABLE", "2", "LTYPE",
        "0", "LTYPE", "2", "CONTINUOUS", "70", "0", "3", "Solid", "72", "65", "73", "0", "40", "0.0",
        "0", "LTYPE", "2", "DASHED", "70", "0", "3", "__ __", "72", "65", "73", "2", "40", "0.5",
        "49", "0.25", "49", "-0.25",
        "0", "LTYPE", "2", "PHANTOM", "70", "0", "3", "__ . __", "72", "65", "73", "2", "40", "2.5",
        "49", "2", "49", "-0.5",
        "0", "ENDTAB",
        "0", "TABLE", "2", "LAYER",
        "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "CONTINUOUS",
        "0", "LAYER", "2", "Off", "70", "0", "62", "-5", "6", "CONTINUOUS",
        "0", "LAYER", "2", "Red", "70", "0", "62", "1", "6", "CONTINUOUS",
        "0", "LAYER", "2", "Wide", "70", "0", "62", "300", "6", "CONTINUOUS",
        "0", "ENDTAB",
        "0", "TABLE", "2", "DIMSTYLE",
        "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "2.5", "140", "2.5",
        "0", "ENDTAB",
        "0", "ENDSEC"};
    return groups;
}

inline std::string drawing(const Groups& blocks, const Groups& entities, const Groups& tableGroups = tables()) {
    Groups all = tableGroups;
    if (!blocks.empty()) all = concat({all, {"0", "SECTION", "2", "BLOCKS"}, blocks, {"0", "ENDSEC"}});
    all = concat({all, {"0", "SECTION", "2", "ENTITIES"}, entities, {"0", "ENDSEC", "0", "EOF"}});
    return dxftest::dxfText(all);
}

// Expects bounds B to lie within TOLERANCE of LEFT, BOTTOM, RIGHT and TOP.
inline void expectBoundsNear(const dxf_bounds& b, double left, double bottom, double right, double top,
                             double tolerance) {
    EXPECT_NEAR(b.left, left, tolerance);
    EXPECT_NEAR(b.bottom, bottom, tolerance);
    EXPECT_NEAR(b.right, right, tolerance);
    EXPECT_NEAR(b.top, top, tolerance);
}

// Loads the drawing and paints it with drawingScale SCALE on a recorder.
inline RecordingTarget paint(const Groups& blocks, const Groups& entities, double scale = 10.0,
                             const Groups& tableGroups = tables()) {
    dxftest::Drawing d;
    RecordingTarget target;
    if (dxftest::loadText(d, drawing(blocks, entities, tableGroups)) != 1) {
        target.calls.push_back("load failed");
        return target;
    }
    drawingScale = scale;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target;
}

// A linear dimension whose block *D1 holds its dimension line (0,0)-(10,0)
// and three arrow INSERTs of ARROW_BLOCK, at (0,0), (10,0) and (20,0); the
// dimension style gives arrow size 2.5. The blocks come before "SPLIT", the
// entities after it.
inline Groups dimensionDrawing(const char* override1, const char* override2, const char* arrowBlock) {
    Groups blocks = {"0", "BLOCK", "8", "0", "2", "*D1", "70", "1", "10", "0", "20", "0",
                     "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "0",
                     "0", "INSERT", "8", "0", "2", arrowBlock, "10", "0", "20", "0", "50", "0",
                     "0", "INSERT", "8", "0", "2", arrowBlock, "10", "10", "20", "0", "50", "180",
                     "0", "INSERT", "8", "0", "2", arrowBlock, "10", "20", "20", "0",
                     "0", "ENDBLK"};
    Groups dimension = {"0", "DIMENSION", "8", "0", "2", "*D1", "3", "STANDARD", "10", "10", "20", "0",
                        "13", "0", "23", "-5", "14", "10", "24", "-5", "50", "0", "70", "0",
                        "100", "AcDbDimension", "100", "AcDbAlignedDimension",
                        "1001", "ACAD", "1000", "DSTYLE", "1002", "{"};
    if (override1) dimension = concat({dimension, {"1070", "6", "1005", override1}});
    if (override2) dimension = concat({dimension, {"1070", "7", "1005", override2}});
    return concat({blocks, {"SPLIT"}, dimension, {"1002", "}"}});
}

}  // namespace painttest
