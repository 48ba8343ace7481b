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
// The same block, its line marked as paper space.
const Groups kBlockKPaper = {"0", "BLOCK", "8", "0", "2", "K", "70", "0", "10", "0", "20", "0",
                             "0", "LINE", "8", "0", "67", "1", "10", "0", "20", "0", "11", "5", "21", "0",
                             "0", "ARC", "8", "0", "10", "0", "20", "0", "40", "3", "50", "0", "51", "90",
                             "0", "TEXT", "8", "0", "10", "1", "20", "1", "40", "1", "50", "10", "1", "K",
                             "0", "ENDBLK"};

// An MTEXT of the 2018 form: its own groups, then an embedded object of
// two columns (which repeats 10, 11, 40, 41, 44, 71 and more for its own
// use), then extended data.
const Groups kMtextOwn = {"0", "MTEXT", "8", "0", "10", "10", "20", "5", "30", "0", "40", "2.5", "41", "30",
                          "46", "40", "71", "1", "1", "first\\Psecond", "50", "15", "44", "1"};
const Groups kEmbedded = {"101", "Embedded Object", "70", "1", "10", "1", "20", "0", "30", "0",
                          "11", "10", "21", "5", "31", "0", "40", "30", "41", "40", "42", "62", "43", "40",
                          "71", "5", "72", "2", "44", "30", "45", "2", "73", "0", "74", "0", "46", "20",
                          "1001", "ACAD", "1000", "MTEXT_BEGIN", "1070", "46", "1040", "40", "1000", "MTEXT_END"};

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
        {"2018 MTEXT: position, height and rotation from its own groups",
         {}, concat({kAnchor, kMtextOwn, kEmbedded, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"}}),
         {}, concat({kAnchor, kMtextOwn, {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1"}})},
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
        {"mirrored TEXT: its point and direction, not its glyphs",
         {}, concat({kAnchor, {"0", "TEXT", "8", "0", "10", "40", "20", "5", "40", "2.5", "50", "30", "1", "AB"}, kDown}),
         {}, concat({kAnchor, {"0", "TEXT", "8", "0", "10", "-40", "20", "5", "40", "2.5", "50", "150", "1", "AB"}})},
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
        {"world coordinates stay: LINE, MTEXT and 3-D POLYLINE",
         {},
         concat({kAnchor, {"0", "LINE", "8", "0", "10", "5", "20", "5", "11", "9", "21", "7"}, kDown,
                 {"0", "MTEXT", "8", "0", "10", "10", "20", "30", "40", "2", "1", "stays"}, kDown,
                 {"0", "POLYLINE", "8", "0", "66", "1", "70", "8"}, kDown,
                 {"0", "VERTEX", "8", "0", "70", "32", "10", "5", "20", "-5", "0", "VERTEX", "8", "0", "70", "32", "10",
                  "15", "20", "-5", "0", "SEQEND", "8", "0"}}),
         {},
         concat({kAnchor, {"0", "LINE", "8", "0", "10", "5", "20", "5", "11", "9", "21", "7",
                           "0", "MTEXT", "8", "0", "10", "10", "20", "30", "40", "2", "1", "stays",
                           "0", "POLYLINE", "8", "0", "66", "1", "70", "8",
                           "0", "VERTEX", "8", "0", "70", "32", "10", "5", "20", "-5", "0", "VERTEX", "8", "0", "70",
                           "32", "10", "15", "20", "-5", "0", "SEQEND", "8", "0"}})},
        {"a DIMENSION's points stay, and so does the block drawn for it",
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "13", "0", "23", "0",
                               "14", "10", "24", "0", "70", "0", "1", "12"}, kDown}),
         {}, concat({kAnchor, {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "5", "20", "8", "13", "0", "23", "0",
                               "14", "10", "24", "0", "70", "0", "1", "12"}})},
        {"(0.01, 0, 0.99995) faces up within 1/64: not mirrored",
         kBlockK,
         concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                           "210", "0.01", "220", "0", "230", "0.99995",
                           "0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10", "50", "30",
                           "210", "0.01", "220", "0", "230", "0.99995"}}),
         kBlockK,
         concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                           "0", "INSERT", "8", "0", "2", "K", "10", "20", "20", "10", "50", "30"}})},
        {"(0.01, 0, -0.99995) faces down within 1/64: mirrored",
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "30", "20", "10", "40", "5",
                               "210", "0.01", "220", "0", "230", "-0.99995"}}),
         {}, concat({kAnchor, {"0", "CIRCLE", "8", "0", "10", "-30", "20", "10", "40", "5"}})},
        {"a tilted extrusion is drawn as though upright",
         {}, concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60",
                               "210", "0.6", "220", "0", "230", "-0.8"}}),
         {}, concat({kAnchor, {"0", "ARC", "8", "0", "10", "30", "20", "10", "40", "5", "50", "0", "51", "60"}})},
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
    std::vector<std::vector<Point>> paths;
    double box[4] = {0, 0, 0, 0};
    std::istringstream lines(made.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (line.rfind("box ", 0) == 0) {
            std::string word;
            words >> word >> box[0] >> box[1] >> box[2] >> box[3];
            continue;
        }
        paths.emplace_back();
        for (std::string pair; words >> pair;) {
            const size_t comma = pair.find(',');
            paths.back().push_back({std::stod(pair.substr(0, comma)) * 100, std::stod(pair.substr(comma + 1)) * 100});
        }
    }
    ASSERT_EQ(paths.size(), 7u) << made.output;

    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    dxf_bounds frame{};
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    ShapeTarget target;
    drawingScale = 100;
    dxf_drawing_paint_target(d.get(), 0, target);
    // Each drawn point lies on one of ezdxf's paths, each point of theirs
    // on what is drawn.
    auto nearest = [](Point p, const std::vector<std::vector<Point>>& all) {
        double best = std::numeric_limits<double>::max();
        for (const std::vector<Point>& one : all) best = std::min(best, farthest({p}, one));
        return best;
    };
    std::vector<std::vector<Point>> drawn;
    for (const Shape& shape : target.shapes) drawn.push_back(shape.points);
    ASSERT_EQ(drawn.size(), 8u);  // the polyline by its two edges; nothing of the paper space or the frozen layer
    for (const std::vector<Point>& one : drawn)
        for (const Point& p : one) EXPECT_LE(nearest(p, paths), 2.0) << p.x << "," << p.y;
    for (const std::vector<Point>& one : paths)
        for (const Point& p : one) EXPECT_LE(nearest(p, drawn), 2.0) << p.x << "," << p.y;
    // The frame holds the bounds (an arc drawn turned half a turn is
    // measured by its whole circle, up to its radius of 20 beyond them).
    EXPECT_LE(frame.left, box[0]);
    EXPECT_LE(frame.bottom, box[1]);
    EXPECT_GE(frame.right, box[2]);
    EXPECT_GE(frame.top, box[3]);
    EXPECT_GT(frame.left, box[0] - 20);
    EXPECT_LT(frame.top, box[3] + 20);
}

// The 2018 MTEXT at its own place: the first line one text height below
// (10, 5) across its rotation of 15 degrees, in the font of a 2.5 high TEXT.
TEST(DrawnAsWritten, MtextOf2018FormKeepsItsOwnPlace) {
    const Painted drawn = paintDrawing(layerTables(), {}, concat({kMtextOwn, kEmbedded}));
    ASSERT_EQ(drawn.shapes.size(), 2u);
    const Shape& first = drawn.shapes[0];
    EXPECT_EQ(first.text, "first");
    const double a = 15 * M_PI / 180, t = 250;
    EXPECT_NEAR(first.points[0].x, 1000 + t * std::sin(a), 1);
    EXPECT_NEAR(first.points[0].y, 500 - t * std::cos(a), 1);
    EXPECT_EQ(first.height, 325);
    EXPECT_NEAR(first.rotation, 15 * 65536 / 360.0, 1);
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
