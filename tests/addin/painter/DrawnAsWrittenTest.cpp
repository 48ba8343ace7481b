// Small drawings drawn where their groups place them: entities marked as
// paper space, entities on frozen layers, entities whose extrusion faces
// down (mirrored), MTEXT written with an embedded object, and the font and
// line spacing of MTEXT.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using painttest::concat;
using painttest::Groups;

struct Point {
    double x, y;
};

// One drawable as geometry: a curve (polyline or ellipse arc), an area
// (polygon, contour or filled ellipse) or a text; ellipse arcs as points
// every 1/4096 of a turn.
struct Shape {
    std::string kind;
    std::vector<Point> points;
    std::string text;
    int32_t height = 0, rotation = 0;
};

class ShapeTarget : public painttest::IgnoringTarget {
public:
    std::vector<Shape> shapes;

    void polyline(const dxf_logical_point* points, size_t count) override { add("curve", points, count); }
    void polygon(const dxf_logical_point* points, size_t count) override { add("area", points, count); }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        size_t total = 0;
        for (size_t i = 0; i < loops; ++i) total += static_cast<size_t>(sizes[i]);
        add("area", points, total);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        constexpr double kUnit = 6.283185307179586 / 65536;
        const double from = start, to = start == 0 && end == 0 ? 65536 : end <= start ? end + 65536.0 : end;
        Shape s{filled ? "area" : "curve", {}, {}, 0, 0};
        const double ct = std::cos(tilt * kUnit), st = std::sin(tilt * kUnit);
        for (double u = from;; u = std::min(u + 16, to)) {
            const double x = major * std::cos(u * kUnit), y = minor * std::sin(u * kUnit);
            s.points.push_back({c.x + x * ct - y * st, c.y + x * st + y * ct});
            if (u >= to) break;
        }
        shapes.push_back(s);
    }
    void text(dxf_logical_point at, const std::u16string& value) override {
        shapes.push_back({"text", {{double(at.x), double(at.y)}}, painttest::utf8(value), font.height, font.rotation});
    }

private:
    void add(const char* kind, const dxf_logical_point* points, size_t count) {
        Shape s{kind, {}, {}, 0, 0};
        for (size_t i = 0; i < count; ++i) s.points.push_back({double(points[i].x), double(points[i].y)});
        shapes.push_back(s);
    }
};

double segmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t = length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// How far the farthest point of A lies from the line through B's points.
double farthest(const std::vector<Point>& a, const std::vector<Point>& b) {
    double worst = 0;
    for (const Point& p : a) {
        double nearest = b.size() == 1 ? std::hypot(p.x - b[0].x, p.y - b[0].y) : std::numeric_limits<double>::max();
        for (size_t i = 1; i < b.size(); ++i) nearest = std::min(nearest, segmentDistance(p, b[i - 1], b[i]));
        worst = std::max(worst, nearest);
    }
    return worst;
}

// What a drawing paints at drawingScale 100, its frame and its extents.
struct Painted {
    std::vector<Shape> shapes;
    dxf_bounds frame{}, extents{};
};

Painted paintDrawing(const Groups& tables, const Groups& blocks, const Groups& entities) {
    Painted out;
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, painttest::drawing(blocks, entities, tables)), 1);
    EXPECT_EQ(dxf_drawing_frame(d.get(), &out.frame), 1);
    EXPECT_EQ(dxf_drawing_get_extents(d.get(), &out.extents), 1);
    ShapeTarget target;
    drawingScale = 100;
    dxf_drawing_paint_target(d.get(), 0, target);
    out.shapes = target.shapes;
    return out;
}

// Whether A draws what B draws: the same drawables in order, each curve and
// area within 2 logical units of the other's (both ways), texts of the same
// value, place, height and direction, give or take the rounding of a
// turned or mirrored placement; the same extents, and a frame that holds
// B's and passes it by no more than SLACK.
void expectSameDrawing(const Painted& a, const Painted& b, double slack) {
    ASSERT_EQ(a.shapes.size(), b.shapes.size());
    for (size_t i = 0; i < a.shapes.size(); ++i) {
        SCOPED_TRACE(i);
        const Shape& s = a.shapes[i];
        const Shape& r = b.shapes[i];
        ASSERT_EQ(s.kind, r.kind);
        if (s.kind == "text") {
            EXPECT_EQ(s.text, r.text);
            EXPECT_NEAR(s.points[0].x, r.points[0].x, 2);
            EXPECT_NEAR(s.points[0].y, r.points[0].y, 2);
            EXPECT_NEAR(s.height, r.height, 1);
            EXPECT_LE(std::abs((s.rotation - r.rotation + 32768 + 65536 * 4) % 65536 - 32768), 2)
                << s.rotation << " " << r.rotation;
            continue;
        }
        EXPECT_LE(farthest(s.points, r.points), 2.0);
        EXPECT_LE(farthest(r.points, s.points), 2.0);
    }
    const double size = std::max(a.frame.right - a.frame.left, a.frame.top - a.frame.bottom);
    const double rounding = size * 1e-6;
    for (const auto& [outward, reference] :
         {std::pair{a.frame.top, b.frame.top}, {-a.frame.left, -b.frame.left}, {-a.frame.bottom, -b.frame.bottom},
          {a.frame.right, b.frame.right}}) {
        EXPECT_GE(outward, reference - rounding);
        EXPECT_LE(outward, reference + rounding + slack);
    }
    EXPECT_DOUBLE_EQ(a.extents.top, b.extents.top);
    EXPECT_DOUBLE_EQ(a.extents.left, b.extents.left);
    EXPECT_DOUBLE_EQ(a.extents.bottom, b.extents.bottom);
    EXPECT_DOUBLE_EQ(a.extents.right, b.extents.right);
}

// Layer "0" and layers of each flag: frozen (1), frozen in new viewports
// (2), locked (4), all of colour 7; a dimension style of filled arrows with
// the text above the line.
const Groups& layerTables() {
    static const Groups groups =
        painttest::layerTables({{"Frozen", 1, 7}, {"NewViewports", 2, 7}, {"Locked", 4, 7}},
                               {"77", "1", "6", "ClosedFilled", "7", "ClosedFilled"});
    return groups;
}

// Every drawing holds this line, so that its frame has a size of its own.
const Groups kAnchor = {"0", "LINE", "8", "0", "10", "-60", "20", "-20", "11", "60", "21", "40"};
const Groups kDown = {"210", "0", "220", "0", "230", "-1"};

// Block "K": a line along x, a quarter arc and a text.
const Groups kBlockK = {"0", "BLOCK", "8", "0", "2", "K", "70", "0", "10", "0", "20", "0",
                        "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "5", "21", "0",
                        "0", "ARC", "8", "0", "10", "0", "20", "0", "40", "3", "50", "0", "51", "90",
                        "0", "TEXT", "8", "0", "10", "1", "20", "1", "40", "1", "50", "10", "1", "K",
                        "0", "ENDBLK"};
// Block "E": an ARC about its origin.
const Groups kBlockArc = {"0", "BLOCK", "8", "0", "2", "E", "70", "0", "10", "0", "20", "0",
                          "0", "ARC", "8", "0", "10", "0", "20", "0", "40", "5", "50", "0", "51", "60",
                          "0", "ENDBLK"};
// The same block, its line marked as paper space.
const Groups kBlockKPaper = {"0", "BLOCK", "8", "0", "2", "K", "70", "0", "10", "0", "20", "0",
                             "0", "LINE", "8", "0", "67", "1", "10", "0", "20", "0", "11", "5", "21", "0",
                             "0", "ARC", "8", "0", "10", "0", "20", "0", "40", "3", "50", "0", "51", "90",
                             "0", "TEXT", "8", "0", "10", "1", "20", "1", "40", "1", "50", "10", "1", "K",
                             "0", "ENDBLK"};

// An MTEXT of the 2018 form: its own groups, then an embedded object of
// two columns (which repeats 10, 11, 40, 41, 44, 71 and more for its own
// use; its 10 is the direction the MTEXT gives no 11 for), then extended
// data.
const Groups kMtextOwn = {"0", "MTEXT", "8", "0", "10", "10", "20", "5", "30", "0", "40", "2.5", "41", "30",
                          "46", "40", "71", "1", "1", "first\\Psecond", "50", "15", "44", "1"};
const Groups kEmbedded = {"101", "Embedded Object", "70", "1", "10", "1", "20", "0", "30", "0",
                          "11", "10", "21", "5", "31", "0", "40", "30", "41", "40", "42", "62", "43", "40",
                          "71", "5", "72", "2", "44", "30", "45", "2", "73", "0", "74", "0", "46", "20",
                          "1001", "ACAD", "1000", "MTEXT_BEGIN", "1070", "46", "1040", "40", "1000", "MTEXT_END"};

// An MTEXT of two lines at (X, 5, 2) in the plane of (0.6, 0, 0.8), whose
// x axis is (0, 1, 0) and y axis (-0.8, 0, 0.6), turned 30 degrees in it,
// and then the groups MORE (a later group 50 replaces the rotation).
Groups tiltedMtext(const std::string& x, const Groups& more) {
    return concat({{"0", "MTEXT", "8", "0", "10", x, "20", "5", "30", "2", "40", "2", "71", "5", "50", "30",
                    "1", "AB\\PC"},
                   more, {"210", "0.6", "220", "0", "230", "0.8"}});
}

TEST(DrawnAsWritten, SmallDrawingsDrawAsTheirGroupsSay) {
    const struct Row {
        const char* what;
        Groups blocks, entities;
        Groups sameBlocks, sameEntities;  // the same drawing as it is drawn, in plain groups
        // How far the frame may pass the plain drawing's: an arc drawn as
        // part of an ellipse turned half a turn is measured by its whole
        // ellipse.
        double slack = 0;
    } rows[] = {
        {"2018 MTEXT: position and height from its own groups, its direction from its embedded object",
         {}, concat({kAnchor, kMtextOwn, kEmbedded, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"}}),
         {}, concat({kAnchor, kMtextOwn, {"11", "1", "21", "0", "31", "0"},
                     {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"}})},
        {"paper-space LINE and TEXT are not drawn, a LINE marked 0 is",
         {},
         concat({kAnchor,
                 {"0", "LINE", "8", "0", "67", "1", "10", "1000", "20", "1000", "11", "2000", "21", "1500",
                  "0", "TEXT", "8", "0", "67", "1", "10", "-500", "20", "-500", "40", "20", "1", "title",
                  "0", "LINE", "8", "0", "67", "0", "10", "0", "20", "0", "11", "10", "21", "10"}}),
         {}, concat({kAnchor, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "10"}})},
        {"a block's paper-space mark does not count",
         kBlockKPaper, concat({kAnchor, {"0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10"}}),
         kBlockK, concat({kAnchor, {"0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10"}})},
        {"mirrored ARC: at (-650.05, 347.59), bent the other way",
         {}, concat({kAnchor, {"0", "ARC", "8", "0", "10", "650.05", "20", "347.59", "40", "20", "50", "10", "51", "80"},
                     kDown}),
         {}, concat({kAnchor, {"0", "ARC", "8", "0", "10", "-650.05", "20", "347.59", "40", "20", "50", "100",
                               "51", "170"}}), 20 * (1 - std::sin(100 * M_PI / 180)) + 1e-9},
        {"mirrored CIRCLE",
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "30", "20", "10", "40", "5"}, kDown}),
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "-30", "20", "10", "40", "5"}})},
        {"mirrored LWPOLYLINE with a bulge",
         {}, concat({kAnchor, {"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "0", "10", "10", "20", "0", "42", "0.5",
                               "10", "30", "20", "0", "10", "30", "20", "20"}, kDown}),
         {}, concat({kAnchor, {"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "0", "10", "-10", "20", "0", "42",
                               "-0.5", "10", "-30", "20", "0", "10", "-30", "20", "20"}})},
        {"mirrored TEXT: a backward text at its mirrored point, reading to the right",
         {}, concat({kAnchor, {"0", "TEXT", "8", "0", "10", "40", "20", "5", "40", "2.5", "50", "30", "1", "AB"}, kDown}),
         {}, concat({kAnchor, {"0", "TEXT", "8", "0", "10", "-40", "20", "5", "40", "2.5", "50", "-30", "71", "2",
                               "1", "AB"}})},
        {"mirrored INSERT: its block mirrored with it",
         kBlockK,
         concat({kAnchor, {"0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10", "41", "2", "42", "1", "50", "30"},
                 kDown}),
         kBlockK,
         concat({kAnchor, {"0", "INSERT", "8", "0", "2", "K", "10", "-20", "20", "10", "41", "-2", "42", "1", "50",
                           "-30"}})},
        {"mirrored SOLID, 2-D POLYLINE and HATCH",
         {},
         concat({kAnchor, {"0", "SOLID", "8", "0", "10", "1", "20", "1", "11", "4", "21", "1", "12", "1", "22", "3",
                           "13", "4", "23", "3"}, kDown,
                 {"0", "POLYLINE", "8", "0", "66", "1", "70", "0"}, kDown,
                 {"0", "VERTEX", "8", "0", "10", "5", "20", "5", "42", "0.4", "0", "VERTEX", "8", "0", "10", "15",
                  "20", "5", "0", "VERTEX", "8", "0", "10", "15", "20", "15", "0", "SEQEND", "8", "0",
                  "0", "HATCH", "8", "0"}, kDown,
                 {"91", "1", "92", "2", "72", "1", "73", "1", "93", "3", "10", "20", "20", "0", "42", "0.3",
                  "10", "30", "20", "0", "10", "30", "20", "10"}}),
         {},
         concat({kAnchor, {"0", "SOLID", "8", "0", "10", "-1", "20", "1", "11", "-4", "21", "1", "12", "-1", "22", "3",
                           "13", "-4", "23", "3",
                           "0", "POLYLINE", "8", "0", "66", "1", "70", "0",
                           "0", "VERTEX", "8", "0", "10", "-5", "20", "5", "42", "-0.4", "0", "VERTEX", "8", "0", "10",
                           "-15", "20", "5", "0", "VERTEX", "8", "0", "10", "-15", "20", "15", "0", "SEQEND", "8", "0",
                           "0", "HATCH", "8", "0", "91", "1", "92", "2", "72", "1", "73", "1", "93", "3",
                           "10", "-20", "20", "0", "42", "-0.3", "10", "-30", "20", "0", "10", "-30", "20", "10"}})},
        {"world coordinates stay: LINE and 3-D POLYLINE",
         {},
         concat({kAnchor, {"0", "LINE", "8", "0", "10", "5", "20", "5", "11", "9", "21", "7"}, kDown,
                 {"0", "POLYLINE", "8", "0", "66", "1", "70", "8"}, kDown,
                 {"0", "VERTEX", "8", "0", "70", "32", "10", "5", "20", "-5", "0", "VERTEX", "8", "0", "70", "32", "10",
                  "15", "20", "-5", "0", "SEQEND", "8", "0"}}),
         {},
         concat({kAnchor, {"0", "LINE", "8", "0", "10", "5", "20", "5", "11", "9", "21", "7",
                           "0", "POLYLINE", "8", "0", "66", "1", "70", "8",
                           "0", "VERTEX", "8", "0", "70", "32", "10", "5", "20", "-5", "0", "VERTEX", "8", "0", "70",
                           "32", "10", "15", "20", "-5", "0", "SEQEND", "8", "0"}})},
        {"a DIMENSION's points stay, and so does the block drawn for it",
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "13", "0", "23", "0",
                               "14", "10", "24", "0", "70", "0", "1", "12"}, kDown}),
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "13", "0", "23", "0",
                               "14", "10", "24", "0", "70", "0", "1", "12"}})},
        {"a DIMENSION's text point lies in its plane, (0.6, 0, 0.8): (10, 5) is (-4, 10) of the drawing",
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "11", "10", "21", "5",
                               "13", "0", "23", "0", "14", "10", "24", "0", "70", "0", "1", "12",
                               "210", "0.6", "220", "0", "230", "0.8"}}),
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "11", "-4", "21",
                               "10", "13", "0", "23", "0", "14", "10", "24", "0", "70", "0", "1", "12"}})},
        {"(0.01, 0, 0.99995) lies within 1/64 of +z: its x axis is built from y's, all but level",
         kBlockK,
         concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                           "210", "0.01", "220", "0", "230", "0.99995",
                           "0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10", "50", "30",
                           "210", "0.01", "220", "0", "230", "0.99995"}}),
         kBlockK,
         concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                           "0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10", "50", "30"}})},
        {"(0.01, 0, -0.99995) lies within 1/64 of -z: all but mirrored",
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "30", "20", "10", "40", "5",
                               "210", "0.01", "220", "0", "230", "-0.99995"}}),
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "-30", "20", "10", "40", "5"}})},
        {"(0.6, 0, -0.8): axes (0, 1, 0) and (0.8, 0, 0.6), the arc seen from above an elliptic one",
         {}, concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                               "210", "0.6", "220", "0", "230", "-0.8"}}),
         kBlockArc, concat({kAnchor, {"0", "INSERT", "8", "0", "2", "E", "10", "8", "20", "30", "41", "1", "42", "-0.8",
                                      "50", "90"}})},
        {"MTEXT in a tilted plane: a direction (11) of no length, not a number, infinite or along the normal "
         "gives none, its plane's x axis turned by its rotation does",
         {},
         concat({kAnchor, tiltedMtext("10", {"11", "0", "21", "0", "31", "0"}),
                 tiltedMtext("20", {"11", "nan", "21", "0", "31", "0"}),
                 tiltedMtext("30", {"11", "1", "21", "inf", "31", "0"}),
                 tiltedMtext("40", {"11", "-3", "21", "0", "31", "-4"})}),
         {},
         concat({kAnchor, tiltedMtext("10", {}), tiltedMtext("20", {}), tiltedMtext("30", {}),
                 tiltedMtext("40", {})})},
        {"MTEXT in a tilted plane: a direction is the part of it in the plane, whatever its size, before the "
         "rotation",
         {},
         concat({kAnchor, tiltedMtext("10", {"11", "2", "21", "0", "31", "1", "50", "0"}),
                 tiltedMtext("20", {"11", "8e299", "21", "0", "31", "-6e299", "50", "0"}),
                 tiltedMtext("30", {"11", "8e-301", "21", "0", "31", "-6e-301", "50", "0"}),
                 tiltedMtext("40", {"11", "0", "21", "1", "31", "0", "50", "nan"})}),
         {},
         concat({kAnchor, tiltedMtext("10", {"50", "-90"}), tiltedMtext("20", {"50", "-90"}),
                 tiltedMtext("30", {"50", "-90"}), tiltedMtext("40", {"50", "0"})})},
        {"level MTEXT: a direction along the normal or of no length gives none, a rotation that is no number is "
         "none, and an extrusion of no length is level",
         {},
         concat({kAnchor, {"0", "MTEXT", "8", "0", "10", "10", "20", "5", "40", "2", "50", "30", "11", "0", "21", "0",
                           "31", "3", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "20", "20", "5", "40", "2", "50", "30", "11", "0", "21", "0",
                           "31", "0", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "30", "20", "5", "40", "2", "50", "nan", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "40", "20", "5", "40", "2", "50", "30", "1", "A\\PB",
                           "210", "0", "220", "0", "230", "0"}}),
         {},
         concat({kAnchor, {"0", "MTEXT", "8", "0", "10", "10", "20", "5", "40", "2", "50", "30", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "20", "20", "5", "40", "2", "50", "30", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "30", "20", "5", "40", "2", "1", "A\\PB",
                           "0", "MTEXT", "8", "0", "10", "40", "20", "5", "40", "2", "50", "30", "1", "A\\PB"}})},
        {"frozen layer: a LINE and an INSERT with its block are not drawn",
         kBlockK,
         concat({kAnchor, {"0", "LINE", "8", "Frozen", "10", "500", "20", "500", "11", "600", "21", "600",
                           "0", "INSERT", "8", "Frozen", "2", "K", "10", "-300", "20", "-300"}}),
         kBlockK, kAnchor},
        {"layers frozen in new viewports or locked are drawn",
         {},
         concat({kAnchor, {"0", "LINE", "8", "NewViewports", "10", "5", "20", "5", "11", "90", "21", "7",
                           "0", "LINE", "8", "Locked", "10", "-5", "20", "5", "11", "-90", "21", "7"}}),
         {},
         concat({kAnchor, {"0", "LINE", "8", "0", "10", "5", "20", "5", "11", "90", "21", "7",
                           "0", "LINE", "8", "0", "10", "-5", "20", "5", "11", "-90", "21", "7"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Painted drawn = paintDrawing(layerTables(), row.blocks, row.entities);
        const Painted same = paintDrawing(layerTables(), row.sameBlocks, row.sameEntities);
        ASSERT_FALSE(drawn.shapes.empty());
        expectSameDrawing(drawn, same, row.slack);
    }
}

// What a script printed of ezdxf's paths: each path a line of "x,y" pairs
// (drawing units, here times SCALE), and a line "box x0 y0 x1 y1" of their
// bounds (drawing units).
struct EzdxfPaths {
    std::vector<std::vector<Point>> paths;
    double box[4] = {0, 0, 0, 0};
};
EzdxfPaths readEzdxfPaths(const std::string& output, double scale = 100) {
    EzdxfPaths out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (line.rfind("box ", 0) == 0) {
            std::string word;
            words >> word >> out.box[0] >> out.box[1] >> out.box[2] >> out.box[3];
            continue;
        }
        out.paths.emplace_back();
        for (std::string pair; words >> pair;) {
            const size_t comma = pair.find(',');
            out.paths.back().push_back(
                {std::stod(pair.substr(0, comma)) * scale, std::stod(pair.substr(comma + 1)) * scale});
        }
    }
    return out;
}

// Lines through points, each with its bounds, so that those plainly
// farther than the nearest found so far are passed over.
class Paths {
public:
    explicit Paths(const std::vector<std::vector<Point>>& all) : all_(all) {
        for (const std::vector<Point>& one : all) {
            Bounds b;
            for (const Point& p : one) {
                b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
                b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
            }
            bounds_.push_back(b);
        }
    }
    // How far P lies from the nearest of them.
    double nearest(Point p) const {
        double best = std::numeric_limits<double>::max();
        for (size_t i = 0; i < all_.size(); ++i) {
            const Bounds& b = bounds_[i];
            const double dx = std::max({b.x0 - p.x, p.x - b.x1, 0.0}), dy = std::max({b.y0 - p.y, p.y - b.y1, 0.0});
            if (dx >= best || dy >= best) continue;
            best = std::min(best, farthest({p}, all_[i]));
        }
        return best;
    }

private:
    struct Bounds {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    };
    const std::vector<std::vector<Point>>& all_;
    std::vector<Bounds> bounds_;
};

// Each point TARGET draws lies within NEAR of one of the paths JUDGED,
// and each point of theirs within NEAR of what is drawn.
void expectDrawnOnPaths(const ShapeTarget& target, const std::vector<std::vector<Point>>& judged, double near) {
    std::vector<std::vector<Point>> drawn;
    for (const Shape& shape : target.shapes) drawn.push_back(shape.points);
    const Paths judgedPaths(judged), drawnPaths(drawn);
    for (const std::vector<Point>& one : drawn)
        for (const Point& p : one) EXPECT_LE(judgedPaths.nearest(p), near) << p.x << "," << p.y;
    for (const std::vector<Point>& one : judged)
        for (const Point& p : one) EXPECT_LE(drawnPaths.nearest(p), near) << p.x << "," << p.y;
}

// A drawing of ezdxf's with arcs, a circle, a bulged polyline and an
// insert whose extrusion faces down, a paper-space line of the active
// layout and a line on a frozen layer: what is drawn lies on the paths ezdxf
// gives the model space's visible entities, and covers them; the frame
// holds their bounds.
TEST(DrawnAsWritten, MirroredEntitiesLieWhereEzdxfPlacesThem) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("mirrored.dxf");
    const char* const script = R"(
import sys, ezdxf
from ezdxf import bbox, disassemble, path
doc = ezdxf.new("R2000")
msp = doc.modelspace()
down = {"extrusion": (0, 0, -1)}
doc.layers.add("Frozen").freeze()
block = doc.blocks.new("K")
block.add_line((0, 0), (5, 0))
block.add_arc((0, 0), 3, 0, 90)
msp.add_line((-60, -20), (60, 40))
msp.add_arc((650.05, 347.59), 20, 10, 80, dxfattribs=down)
msp.add_arc((30, -10), 4, 200, 30, dxfattribs=down)
msp.add_circle((30, 10), 5, dxfattribs=down)
msp.add_lwpolyline([(10, 0, 0, 0, 0.5), (30, 0, 0, 0, -1), (30, 20)], format="xyseb", dxfattribs=down)
msp.add_blockref("K", (20, 10), dxfattribs={"xscale": 2, "rotation": 30, "extrusion": (0, 0, -1)})
msp.add_line((500, 500), (600, 600), dxfattribs={"layer": "Frozen"})
doc.layout("Layout1").add_line((1000, 1000), (2000, 1500))
doc.saveas(sys.argv[1])
visible = [e for e in msp if e.dxf.layer != "Frozen"]
for e in disassemble.recursive_decompose(visible):
    print(" ".join("%.9f,%.9f" % (v.x, v.y) for v in path.make_path(e).flattening(0.0005)))
box = bbox.extents(visible)
print("box %.9f %.9f %.9f %.9f" % (box.extmin.x, box.extmin.y, box.extmax.x, box.extmax.y))
)";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): " << made.errors;
    const EzdxfPaths judged = readEzdxfPaths(made.output);
    const std::vector<std::vector<Point>>& paths = judged.paths;
    const double* box = judged.box;
    ASSERT_EQ(paths.size(), 7u) << made.output;

    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    ShapeTarget target;
    drawingScale = 100;
    dxf_drawing_paint_target(d.get(), 0, target);
    ASSERT_EQ(target.shapes.size(), 8u);  // the polyline by its two edges; nothing of the paper space or the frozen layer
    expectDrawnOnPaths(target, paths, 2.0);
    // The frame holds the bounds (an arc drawn turned half a turn is
    // measured by its whole circle, up to its radius of 20 beyond them).
    EXPECT_LE(frame.left, box[0]);
    EXPECT_LE(frame.bottom, box[1]);
    EXPECT_GE(frame.right, box[2]);
    EXPECT_GE(frame.top, box[3]);
    EXPECT_GT(frame.left, box[0] - 20);
    EXPECT_LT(frame.top, box[3] + 20);
}

// A sheet of ezdxf's with each kind the format writes in a plane of its
// own: an LWPOLYLINE and a 2-D POLYLINE with bulges and elevations, a
// CIRCLE and an ARC off their plane's origin, a SOLID whose corners stand at
// heights of their own, a HATCH of a bulged boundary, and an INSERT (moved,
// turned, scaled) of a block whose LINE, CIRCLE, ARC, 3-D POLYLINE and SPLINE
// stand at heights of their own; in five planes: tilted about y, about x,
// both ways and facing down, within 1/64 of +z, and seen edge on. Painted
// as the sheet is, what is drawn lies on ezdxf's paths of them seen from
// above and covers them, within what the painter keeps to along an arc
// (the ellipse record of an arc whose ends fall on whole units strays up to
// 2^-15 of the sheet's side), and the frame holds them and no more.
TEST(DrawnAsWritten, EntitiesInPlanesOfTheirOwnLieWhereEzdxfPlacesThem) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("planes.dxf");
    const char* const script = R"(
import sys, ezdxf
from ezdxf import bbox, disassemble, path
doc = ezdxf.new("R2000")
msp = doc.modelspace()
block = doc.blocks.new("K", base_point=(1, 1, 0.5))
block.add_line((0, 0, 0), (5, 0, 2))
block.add_circle((2, 2, 1), 1.5)
block.add_arc((0, 0, -1), 3, 0, 90)
block.add_polyline3d([(0, 0, 0), (2, 1, 3), (4, 0, -2)])
block.add_open_spline([(0, 0, 0), (1, 2, 1), (3, 2, 2), (4, 0, 0)])
planes = [(0.6, 0, 0.8), (0, -0.5, 0.8660254037844386), (0.3, 0.4, -0.8660254037844386),
          (0.01, 0.005, 0.99993749), (1, 0, 0)]
for i, n in enumerate(planes):
    a = {"extrusion": n}
    x = 100 * i
    msp.add_lwpolyline([(x, 0, 0, 0, 0.5), (x + 10, 0, 0, 0, 0), (x + 10, 6, 0, 0, -0.3)], format="xyseb",
                       dxfattribs=dict(a, elevation=2))
    msp.add_polyline2d([(x, 10, 0, 0, 0.4), (x + 6, 12, 0, 0, 0), (x + 3, 16, 0, 0, 0)], format="xyseb",
                       close=True, dxfattribs=dict(a, elevation=(0, 0, 3)))
    msp.add_circle((x + 20, 5, 1), 3, dxfattribs=a)
    msp.add_arc((x + 20, 15, -1), 4, 30, 200, dxfattribs=a)
    msp.add_solid([(x + 30, 0, 0), (x + 36, 0, 1), (x + 30, 5, 2), (x + 36, 6, 3)], dxfattribs=a)
    hatch = msp.add_hatch(dxfattribs=a)
    hatch.dxf.elevation = (0, 0, 1.5)
    hatch.paths.add_polyline_path([(x + 40, 0, 0.3), (x + 46, 0, 0), (x + 46, 6, 0), (x + 40, 6, 0)],
                                  is_closed=True)
    msp.add_blockref("K", (x + 55, 5, 2), dxfattribs=dict(a, rotation=30, xscale=1.5, yscale=1.5, zscale=0.5))
doc.saveas(sys.argv[1])
entities = list(disassemble.recursive_decompose(msp))
for e in entities:
    print(" ".join("%.9f,%.9f" % (v.x, v.y) for v in path.make_path(e).flattening(0.0005)))
box = bbox.extents(entities)
print("box %.9f %.9f %.9f %.9f" % (box.extmin.x, box.extmin.y, box.extmax.x, box.extmax.y))
)";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): " << made.errors;
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    constexpr double kSheetSide = 2727300.041911;
    const double scale = kSheetSide / std::max(frame.right - frame.left, frame.top - frame.bottom);
    const double near = kSheetSide / 32768 + 2;
    const EzdxfPaths judged = readEzdxfPaths(made.output, scale);
    ASSERT_EQ(judged.paths.size(), 5u * 11) << made.output;
    ShapeTarget target;
    drawingScale = scale;
    dxf_drawing_paint_target(d.get(), 0, target);
    dxf_left_out left;
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    EXPECT_TRUE(left.empty());
    ASSERT_GE(target.shapes.size(), judged.paths.size());
    expectDrawnOnPaths(target, judged.paths, near);
    // The frame holds them, to what the painter keeps to.
    const double* box = judged.box;
    EXPECT_NEAR(frame.left, box[0], near / scale);
    EXPECT_NEAR(frame.bottom, box[1], near / scale);
    EXPECT_NEAR(frame.right, box[2], near / scale);
    EXPECT_NEAR(frame.top, box[3], near / scale);
}

// As a GIS library's files hold them: a 12.5 km grid of 3-D polylines,
// its corners at heights of their own, and five closed LWPOLYLINEs tilted
// 0.8 to 3.6 degrees each way (one within 1/64 of +z), each through
// corners of the grid, as the format places their points by their planes'
// axes and elevation (ezdxf's OCS writes them). Painted as the sheet is,
// every point drawn lies on a corner, and the sheet shows the grid, not
// millions of units around it.
TEST(DrawnAsWritten, SlightlyTiltedOutlinesFallOnTheirGrid) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("grid.dxf");
    const char* const script = R"(
import sys, math, ezdxf
from ezdxf.math import OCS, Vec3
doc = ezdxf.new("R2000")
msp = doc.modelspace()
x0, y0, step = 2500000.0, 5600000.0, 12500.0
def corner(i, j):
    return (x0 + i * step, y0 + j * step)
for j in range(5):
    msp.add_polyline3d([corner(i, j) + (100 + 7 * i + 3 * j,) for i in range(5)])
for i in range(5):
    msp.add_polyline3d([corner(i, j) + (100 + 7 * i + 3 * j,) for j in range(5)])
cells = [[(0, 0), (1, 0), (1, 1)], [(2, 0), (4, 1), (3, 3), (2, 2)], [(0, 2), (1, 4), (0, 4)],
         [(3, 4), (4, 4), (4, 2)], [(1, 1), (3, 1), (2, 3)]]
for k, tilt in enumerate([0.8, 0.9, 1.8, 2.7, 3.6]):
    a, turn = math.radians(tilt), math.radians(40 + 70 * k)
    n = Vec3(math.sin(a) * math.cos(turn), math.sin(a) * math.sin(turn), math.cos(a))
    ocs = OCS(n)
    d = 50 + 10 * k
    points = []
    for i, j in cells[k]:
        x, y = corner(i, j)
        points.append(ocs.from_wcs(Vec3(x, y, (d - n.x * x - n.y * y) / n.z)))
    msp.add_lwpolyline([(p.x, p.y) for p in points], close=True,
                       dxfattribs={"extrusion": n, "elevation": points[0].z})
doc.saveas(sys.argv[1])
)";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): " << made.errors;
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    EXPECT_NEAR(frame.left, 2500000, 1);
    EXPECT_NEAR(frame.bottom, 5600000, 1);
    EXPECT_NEAR(frame.right, 2550000, 1);
    EXPECT_NEAR(frame.top, 5650000, 1);
    const double scale = 2727300.041911 / 50000;
    ShapeTarget target;
    drawingScale = scale;
    dxf_drawing_paint_target(d.get(), 0, target);
    ASSERT_EQ(target.shapes.size(), 10u * 4 + 3 + 4 + 3 + 3 + 3);
    for (const Shape& shape : target.shapes) {
        ASSERT_EQ(shape.kind, "curve");
        for (const Point& p : shape.points) {
            const double i = (p.x / scale - 2500000) / 12500, j = (p.y / scale - 5600000) / 12500;
            EXPECT_NEAR(p.x, (2500000 + 12500 * std::round(i)) * scale, 1.0) << i << " " << j;
            EXPECT_NEAR(p.y, (5600000 + 12500 * std::round(j)) * scale, 1.0) << i << " " << j;
        }
    }
}

// Seen edge on, a plane draws the line it projects to: a CIRCLE, an ARC,
// an LWPOLYLINE with a bulge and a TEXT in the plane of (1, 0, 0), whose x
// axis is the drawing's y and whose y axis its z, at elevation 5 (x 5 in
// the drawing), and an MTEXT in it at x 5. A text's line runs along its
// baseline from its start to its width's end (an MTEXT's, its longest
// line's), its glyphs' height seen end on.
TEST(DrawnAsWritten, APlaneSeenEdgeOnDrawsALine) {
    y2dtest::Fixed_Measurer measurer(600, 1000);
    y2dtest::Measurer_Scope scope(&measurer);
    const Groups edgeOn = {"210", "1", "220", "0", "230", "0"};
    const struct {
        const char* what;
        Groups entity;
        double y0, y1;  // where the drawn line runs along x 5, drawing units
    } cases[] = {
        {"CIRCLE", concat({{"0", "CIRCLE", "8", "0", "10", "3", "20", "4", "30", "5", "40", "2"}, edgeOn}), 1, 5},
        {"ARC from 60 to 240 degrees",
         concat({{"0", "ARC", "8", "0", "10", "3", "20", "4", "30", "5", "40", "2", "50", "60", "51", "240"}, edgeOn}),
         1, 4},
        {"LWPOLYLINE with a half-circle bulge",
         concat({{"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "38", "5", "10", "1", "20", "0", "42", "1",
                  "10", "3", "20", "0"},
                 edgeOn}),
         1, 3},
        {"TEXT of two characters 0.6 of its height wide each",
         concat({{"0", "TEXT", "8", "0", "10", "2", "20", "1", "30", "5", "40", "1", "1", "AB"}, edgeOn}), 2, 3.56},
        {"MTEXT of two lines at (5, 2, 1), its lines stepping down along z",
         concat({{"0", "MTEXT", "8", "0", "10", "5", "20", "2", "30", "1", "40", "1", "1", "AB\\PC"}, edgeOn}), 2,
         3.56},
        {"the same MTEXT turned half a turn in its plane: from its point back along y",
         concat({{"0", "MTEXT", "8", "0", "10", "5", "20", "2", "30", "1", "40", "1", "50", "180", "1", "AB\\PC"},
                 edgeOn}),
         0.44, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Painted drawn = paintDrawing(layerTables(), {}, c.entity);
        double low = INFINITY, high = -INFINITY;
        for (const Shape& shape : drawn.shapes) {
            ASSERT_NE(shape.kind, "text");
            for (const Point& p : shape.points) {
                EXPECT_NEAR(p.x, 500, 1);
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
        }
        EXPECT_NEAR(low, c.y0 * 100, 1);
        EXPECT_NEAR(high, c.y1 * 100, 1);
    }
}

// Extrusions that give no direction (of no length, not numbers, infinite)
// are the default, +z; one of the smallest length is a direction all the
// same (+z a hair off, or +x, seen edge on), and so is one of the largest:
// each drawn as that says. A plane raised past the range of the sheet
// draws nothing on it (nor at its origin); an elevation that is no number
// is 0. None hangs.
TEST(DrawnAsWritten, ExtrusionsOfNoDirectionOrOfExtremeSizes) {
    const Groups circle = {"0", "CIRCLE", "8", "0", "10", "3", "20", "4", "40", "2"};
    const Painted level = paintDrawing(layerTables(), {}, circle);
    ASSERT_EQ(level.shapes.size(), 1u);
    const struct {
        const char* x;
        const char* y;
        const char* z;
        bool edgeOn;  // seen edge on along x = 0, else level
    } cases[] = {
        {"0", "0", "0", false},       {"nan", "0", "1", false}, {"inf", "0", "1", false}, {"0", "0", "-inf", false},
        {"1e-300", "0", "1", false},  {"0", "1e-300", "1e300", false},
        {"1e-300", "0", "0", true},   {"1e308", "0", "0", true}, {"1e308", "0", "1e-308", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.z);
        const Painted drawn = paintDrawing(layerTables(), {}, concat({circle, {"210", c.x, "220", c.y, "230", c.z}}));
        ASSERT_EQ(drawn.shapes.size(), 1u);
        if (!c.edgeOn) {
            // Every 64th point of each, against the other.
            const auto some = [](const std::vector<Point>& all) {
                std::vector<Point> out;
                for (size_t i = 0; i < all.size(); i += 64) out.push_back(all[i]);
                return out;
            };
            EXPECT_LE(farthest(some(drawn.shapes[0].points), level.shapes[0].points), 1.0);
            EXPECT_LE(farthest(some(level.shapes[0].points), drawn.shapes[0].points), 1.0);
            continue;
        }
        for (const Point& p : drawn.shapes[0].points) {
            EXPECT_NEAR(p.x, 0, 1);
            EXPECT_GE(p.y, 100 - 1);
            EXPECT_LE(p.y, 500 + 1);
        }
    }
    // Every kind written in its plane, and MTEXT in its plane, in each such
    // plane: drawn, none hanging or reaching past what the sanitizer allows.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("every kind in ") + c.x + " " + c.y + " " + c.z);
        const Groups plane = {"210", c.x, "220", c.y, "230", c.z};
        const Groups kinds = concat(
            {{"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1", "38", "2", "10", "0", "20", "0", "42", "0.5", "10",
              "4", "20", "0", "10", "4", "20", "3"},
             plane,
             {"0", "ARC", "8", "0", "10", "1", "20", "1", "30", "1", "40", "2", "50", "30", "51", "200"}, plane,
             {"0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "2", "21", "0", "12", "0", "22", "2", "32", "1",
              "13", "2", "23", "2"},
             plane,
             {"0", "TEXT", "8", "0", "10", "1", "20", "1", "30", "1", "40", "1", "72", "3", "11", "4", "21", "2",
              "1", "AB"},
             plane,
             {"0", "HATCH", "8", "0", "10", "0", "20", "0", "30", "1"}, plane,
             {"2", "SOLID", "70", "1", "71", "0", "91", "1", "92", "2", "72", "1", "73", "1", "93", "3",
              "10", "0", "20", "0", "42", "0.4", "10", "3", "20", "0", "10", "3", "20", "3",
              "97", "0", "75", "0", "76", "1", "98", "0"},
             {"0", "INSERT", "8", "0", "2", "K", "10", "1", "20", "1", "30", "2", "50", "30"}, plane,
             {"0", "MTEXT", "8", "0", "10", "1", "20", "1", "30", "1", "40", "1", "50", "30", "1", "A\\PB"}, plane,
             {"0", "MTEXT", "8", "0", "10", "1", "20", "1", "30", "1", "40", "1", "11", "1", "21", "1", "31", "1",
              "1", "A\\PB"},
             plane});
        EXPECT_GE(paintDrawing(layerTables(), kBlockK, kinds).shapes.size(), 8u);
    }
    const auto raised = [](const char* elevation) {
        return Groups{"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "38", elevation, "10", "1", "20", "0",
                      "42", "1", "10", "3", "20", "0", "210", "0.6", "220", "0", "230", "0.8"};
    };
    for (const char* elevation : {"1e300", "-1e308"}) {
        SCOPED_TRACE(elevation);
        for (const Shape& shape : paintDrawing(layerTables(), {}, raised(elevation)).shapes)
            for (const Point& p : shape.points) EXPECT_GT(std::hypot(p.x, p.y), 1e6) << p.x << "," << p.y;
    }
    expectSameDrawing(paintDrawing(layerTables(), {}, raised("inf")), paintDrawing(layerTables(), {}, raised("0")),
                      0);
    // MTEXT of extreme points, heights and directions in a tilted plane, and
    // in a block inserted at extreme scales into one, mirrored: drawn
    // without a report, its frame finite.
    const Groups tilted = {"210", "0.6", "220", "0", "230", "0.8"};
    const Groups block = {"0", "BLOCK", "8", "0", "2", "M", "70", "0", "10", "0", "20", "0",
                          "0", "MTEXT", "8", "0", "10", "1", "20", "2", "30", "3", "40", "1", "11", "1e308", "21",
                          "-1e308", "31", "1", "1", "A\\PB",
                          "0", "ENDBLK"};
    const Groups extreme = concat(
        {{"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"},
         {"0", "MTEXT", "8", "0", "10", "1e308", "20", "-1e308", "30", "1e300", "40", "1e300", "1", "A\\PB"}, tilted,
         {"0", "MTEXT", "8", "0", "10", "1", "20", "2", "40", "1e-300", "11", "1e-310", "21", "0", "1", "A\\PB"},
         tilted,
         {"0", "INSERT", "8", "0", "2", "M", "10", "1", "20", "1", "41", "-1e300", "42", "1e-300", "50", "30"}, tilted,
         {"0", "INSERT", "8", "0", "2", "M", "10", "1", "20", "1", "41", "1e300", "42", "-1e300", "43", "1e300"},
         tilted});
    const Painted far = paintDrawing(layerTables(), block, extreme);
    for (const double side : {far.frame.left, far.frame.right, far.frame.bottom, far.frame.top})
        EXPECT_TRUE(std::isfinite(side));
}

// The 2018 MTEXT at its own place, along the direction its embedded object
// gives, (1, 0, 0), its rotation of 15 degrees passed over: the first line
// one text height below (10, 5), in the font of a 2.5 high TEXT; without
// the embedded object, across its rotation.
TEST(DrawnAsWritten, MtextOf2018FormKeepsItsOwnPlace) {
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "with its embedded object" : "without it");
        const Painted drawn = paintDrawing(layerTables(), {}, embedded ? concat({kMtextOwn, kEmbedded}) : kMtextOwn);
        ASSERT_EQ(drawn.shapes.size(), 2u);
        const Shape& first = drawn.shapes[0];
        EXPECT_EQ(first.text, "first");
        const double a = (embedded ? 0 : 15) * M_PI / 180, t = 250;
        EXPECT_NEAR(first.points[0].x, 1000 + t * std::sin(a), 1);
        EXPECT_NEAR(first.points[0].y, 500 - t * std::cos(a), 1);
        EXPECT_EQ(first.height, 325);
        EXPECT_NEAR(first.rotation, (embedded ? 0 : 15) * 65536 / 360.0, 1);
    }
}

// An MTEXT of the 2018 form takes from its embedded object what it does
// not give itself: its direction (the object's 10, before its rotation),
// its insertion point (11) and its reference width (40), the last of each
// group counting, with or without the object's 70. A direction of no
// length, not finite or along the normal gives none (the rotation holds);
// an object cut short by the next entity gives what it holds, and that
// entity is drawn; a second object gives nothing. Each is drawn as the
// same MTEXT giving those groups itself.
TEST(DrawnAsWritten, MtextTakesWhatItsEmbeddedObjectGives) {
    const Groups own = {"0", "MTEXT", "8", "0", "40", "2.5", "71", "1", "1", "first second third\\Pfourth",
                        "50", "15"};
    const Groups at = {"10", "10", "20", "5", "30", "0"};
    const Groups width = {"41", "6"};
    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"};
    const auto object = [](const Groups& groups) { return concat({{"101", "Embedded Object"}, groups}); };
    const Groups upward = {"11", "0", "21", "1", "31", "0"};
    const struct {
        const char* what;
        Groups entities, same;
    } cases[] = {
        {"its direction, the rotation passed over; its own point and width kept",
         concat({own, at, width,
                 object({"70", "1", "10", "0", "20", "1", "30", "0", "11", "99", "21", "99", "31", "0", "40", "1"})}),
         concat({own, at, width, upward})},
        {"no 70, repeated groups: the last of each",
         concat({own, at, width, object({"10", "1", "20", "0", "10", "0.6", "20", "0.8"})}),
         concat({own, at, width, {"11", "0.6", "21", "0.8"}})},
        {"its insertion point and reference width",
         concat({own, object({"70", "1", "10", "1", "20", "0", "30", "0", "11", "10", "21", "5", "31", "0",
                              "40", "6"})}),
         concat({own, at, width, {"11", "1", "21", "0", "31", "0"}})},
        {"a direction of no length", concat({own, at, width, object({"70", "1", "10", "0", "20", "0", "30", "0"})}),
         concat({own, at, width})},
        {"a direction not finite", concat({own, at, width, object({"70", "1", "10", "1e999", "20", "0", "30", "0"})}),
         concat({own, at, width})},
        {"a direction along the normal", concat({own, at, width, object({"70", "1", "10", "0", "20", "0", "30", "2"})}),
         concat({own, at, width})},
        {"cut short by the next entity", concat({own, at, width, object({"70", "1", "10", "0", "20", "1"}), line}),
         concat({own, at, width, upward, line})},
        {"a second object", concat({own, at, width, object({"10", "0", "20", "1"}), object({"10", "1", "20", "0"})}),
         concat({own, at, width, upward})},
        {"its own direction holds", concat({own, at, width, upward, object({"10", "1", "20", "0"})}),
         concat({own, at, width, upward})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Painted drawn = paintDrawing(layerTables(), {}, concat({kAnchor, c.entities}));
        const Painted same = paintDrawing(layerTables(), {}, concat({kAnchor, c.same}));
        ASSERT_GT(drawn.shapes.size(), 3u);
        expectSameDrawing(drawn, same, 0);
    }
}

// MTEXT is drawn in the font height of a TEXT of its height (1.3 times it),
// its lines 5/3 of the height apart times the spacing factor (44; absent, 0
// or outside 0.25 to 4 it is 1). The block of lines (one height and the
// steps between them) hangs one height from the point for attachments 1 to
// 3, is centred on it for 4 to 6 and ends at it for 7 to 9.
TEST(DrawnAsWritten, MtextTakesTheFontAndLineSpacingOfItsHeight) {
    {
        const Painted drawn = paintDrawing(layerTables(), {},
                                           {"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "2", "1", "T",
                                            "0", "MTEXT", "8", "0", "10", "0", "20", "10", "40", "2", "1", "M"});
        ASSERT_EQ(drawn.shapes.size(), 2u);
        EXPECT_EQ(drawn.shapes[0].height, 260);
        EXPECT_EQ(drawn.shapes[1].height, drawn.shapes[0].height);
    }
    y2dtest::Fixed_Measurer measurer(600, 1000);  // 78 units a character of the 130 high font
    y2dtest::Measurer_Scope scope(&measurer);
    const struct {
        int attachment;
        const char* factor;  // null: absent
        double spacing;      // what it gives
    } cases[] = {
        {1, nullptr, 1}, {5, nullptr, 1}, {9, nullptr, 1}, {1, "1", 1},   {5, "1", 1},   {9, "1", 1},
        {1, "2", 2},     {5, "2", 2},     {9, "2", 2},     {5, "0", 1},   {5, "5", 1},   {5, "0.25", 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attachment) + " " + (c.factor ? c.factor : "absent"));
        Groups mtext = {"0", "MTEXT", "8", "0", "10", "10", "20", "20", "40", "1", "71", std::to_string(c.attachment),
                        "1", "A\\PB\\PC"};
        if (c.factor) mtext = concat({mtext, {"44", c.factor}});
        const Painted drawn = paintDrawing(layerTables(), {}, mtext);
        ASSERT_EQ(drawn.shapes.size(), 3u);
        const double t = 100, step = t * c.spacing * 5 / 3, block = t + 2 * step;
        const int row = (c.attachment - 1) / 3, column = (c.attachment - 1) % 3;
        const double firstFoot = 2000 - t + row * block / 2;
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Shape& line = drawn.shapes[i];
            EXPECT_EQ(line.height, 130);
            // Each line is held in whole units: within a unit a line.
            EXPECT_NEAR(line.points[0].y, firstFoot - step * static_cast<double>(i), 1.0 + static_cast<double>(i));
            // The line starts at the point's x; or its letter is centred on it
            // or ends at it (the blanks its piece carries are left out).
            const double letter = line.points[0].x + 78 * static_cast<double>(line.text.find_first_not_of(' '));
            EXPECT_NEAR(column == 0 ? line.points[0].x : letter + 78 * column / 2.0, 1000, 1);
        }
    }
}

}  // namespace
