// Hatches whose boundaries hold arcs and elliptic arcs: read back from the
// Y2D stream, the region filled covers the boundary's own area within 1 %,
// and none of its points lies outside the boundary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Polyline.h"

namespace {

using painttest::Groups;
using painttest::concat;

constexpr double kScale = 1000;  // logical units per drawing unit

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The edges of an edge path as their groups.
Groups lineEdge(double x1, double y1, double x2, double y2) {
    return {"72", "1", "10", number(x1), "20", number(y1), "11", number(x2), "21", number(y2)};
}
Groups arcEdge(double cx, double cy, double radius, double start, double end, bool counterClockwise) {
    return {"72", "2",          "10", number(cx),    "20", number(cy),  "40",
            number(radius),     "50", number(start), "51", number(end), "73",
            counterClockwise ? "1" : "0"};
}
Groups ellipseEdge(double cx, double cy, double mx, double my, double ratio, double start, double end,
                   bool counterClockwise) {
    return {"72", "3",         "10", number(cx),    "20", number(cy),    "11", number(mx),
            "21", number(my),  "40", number(ratio), "50", number(start), "51", number(end),
            "73", counterClockwise ? "1" : "0"};
}

// A solid HATCH of one edge path of EDGES.
Groups hatch(const std::vector<Groups>& edges) {
    Groups g = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "0", "91", "1", "92", "1", "93",
                std::to_string(edges.size())};
    for (const Groups& edge : edges) g = concat({g, edge});
    return concat({g, {"97", "0", "75", "0", "76", "1", "98", "0"}});
}

// A piece of the true boundary in drawing units: a line from (x1, y1) to
// (x2, y2), or the curve c + u cos t + v sin t from T0 to T1.
struct Piece {
    bool curve;
    double x1, y1, x2, y2;
    double cx, cy, ux, uy, vx, vy, t0, t1;
};
Piece line(double x1, double y1, double x2, double y2) {
    return {false, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, 0, 0};
}
Piece curve(double cx, double cy, double ux, double uy, double vx, double vy, double t0, double t1) {
    return {true, 0, 0, 0, 0, cx, cy, ux, uy, vx, vy, t0, t1};
}
Piece circular(double cx, double cy, double r, double t0, double t1) {
    return curve(cx, cy, r, 0, 0, r, t0, t1);
}

// The area the pieces bound, by Green's theorem: half the integral of
// x dy - y dx along them, in closed form.
double areaOf(const std::vector<Piece>& pieces) {
    double twice = 0;
    for (const Piece& p : pieces) {
        if (!p.curve) {
            twice += p.x1 * p.y2 - p.x2 * p.y1;
            continue;
        }
        const double cu = p.cx * p.uy - p.cy * p.ux, cv = p.cx * p.vy - p.cy * p.vx, uv = p.ux * p.vy - p.uy * p.vx;
        twice += cu * (std::cos(p.t1) - std::cos(p.t0)) + cv * (std::sin(p.t1) - std::sin(p.t0)) + uv * (p.t1 - p.t0);
    }
    return std::fabs(twice) / 2;
}

struct Point {
    double x, y;
};

// The boundary as a fine polygon in logical units.
std::vector<Point> traced(const std::vector<Piece>& pieces) {
    std::vector<Point> out;
    for (const Piece& p : pieces) {
        if (!p.curve) {
            out.push_back({p.x1 * kScale, p.y1 * kScale});
            continue;
        }
        constexpr int kSteps = 4000;
        for (int i = 0; i < kSteps; ++i) {
            const double t = p.t0 + (p.t1 - p.t0) * i / kSteps;
            out.push_back({(p.cx + p.ux * std::cos(t) + p.vx * std::sin(t)) * kScale,
                           (p.cy + p.uy * std::cos(t) + p.vy * std::sin(t)) * kScale});
        }
    }
    return out;
}

// Whether Q lies inside the polygon P.
bool within(const std::vector<Point>& p, Point q) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < p[j].x + (q.y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y)) {
            in = !in;
        }
    }
    return in;
}

// How far Q lies outside the polygon P: 0 inside, else its distance from it.
double outside(const std::vector<Point>& p, Point q) {
    if (within(p, q)) return 0;
    double nearest = INFINITY;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y;
        const double len = dx * dx + dy * dy;
        const double t = len > 0 ? std::clamp(((q.x - p[j].x) * dx + (q.y - p[j].y) * dy) / len, 0.0, 1.0) : 0;
        nearest = std::min(nearest, std::hypot(q.x - p[j].x - t * dx, q.y - p[j].y - t * dy));
    }
    return nearest;
}

// The loops filled in the Y2D stream of drawing D painted at kScale.
std::vector<std::vector<Point>> filledLoops(const dxftest::Drawing& d) {
    std::vector<std::vector<Point>> loops;
    const YT_Result::Enum end = painttest::readPainted(d, kScale, [&](const YT_Object& o, YT_Stream&) {
        if (auto* g = dynamic_cast<const YT_Polygon*>(&o)) {
            loops.emplace_back();
            for (int i = 0; i < g->count(); ++i) loops.back().push_back({double(g->points()[i].m_x), double(g->points()[i].m_y)});
        } else if (auto* c = dynamic_cast<const YT_Contour*>(&o)) {
            const YT_Logical_Point* p = c->points();
            for (int32_t size : c->loop_sizes()) {
                loops.emplace_back();
                for (int32_t i = 0; i < size; ++i, ++p) loops.back().push_back({double(p->m_x), double(p->m_y)});
            }
        }
    });
    EXPECT_EQ(end, YT_Result::End_Of_Stream);
    return loops;
}

// The loops filled when the drawing of ENTITIES is painted at kScale.
std::vector<std::vector<Point>> filledLoops(const Groups& entities) {
    dxftest::Drawing d;
    EXPECT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
    return filledLoops(d);
}

double loopArea(const std::vector<Point>& loop) {
    double twice = 0;
    for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) twice += loop[j].x * loop[i].y - loop[i].x * loop[j].y;
    return std::fabs(twice) / 2;
}

// Whether ENTITY, one hatch, fills one loop covering the area that
// BOUNDARY bounds within 1 %, no point of it outside the boundary.
void expectFills(const Groups& entity, const std::vector<Piece>& pieces) {
    const std::vector<std::vector<Point>> loops = filledLoops(entity);
    ASSERT_EQ(loops.size(), 1u);
    const double exact = areaOf(pieces) * kScale * kScale;
    EXPECT_NEAR(loopArea(loops[0]), exact, exact * 0.01);
    const std::vector<Point> boundary = traced(pieces);
    double worst = 0;
    for (const Point& p : loops[0]) worst = std::max(worst, outside(boundary, p));
    // Within the units that truncating a point toward zero may move it.
    EXPECT_LE(worst, 1.5);
}

constexpr double kPi = M_PI;

// An elliptic arc's angle for its parameter T: the direction of its point
// seen from the centre, the major axis at 0 (degrees), as DXF writes it.
double angleOf(double t, double ratio) {
    double a = std::atan2(ratio * std::sin(t), std::cos(t)) * 180 / kPi;
    return a < 0 ? a + 360 : a;
}

// Boundaries of arcs and elliptic arcs, counter-clockwise or clockwise,
// written end to end or with edges that the loop meets by their ends, and
// what they bound.
TEST(HatchEdges, RegionsFillWhatTheirArcsAndEllipsesBound) {
    // The elliptic arcs: centre (10, 20), major axis (40, 30) from it, ratio 0.5.
    const double cx = 10, cy = 20, mx = 40, my = 30, ratio = 0.5;
    const double nx = -ratio * my, ny = ratio * mx;
    const auto onEllipse = [&](double t) { return Point{cx + mx * std::cos(t) + nx * std::sin(t), cy + my * std::cos(t) + ny * std::sin(t)}; };
    const double h0 = 0.4, h1 = h0 + kPi;      // half an ellipse
    const double s0 = 0.3, s1 = 1.9;           // a sector of it
    const Point a = onEllipse(h0), b = onEllipse(h1), c = onEllipse(s0), e = onEllipse(s1);
    const struct {
        const char* what;
        std::vector<Groups> edges;
        std::vector<Piece> boundary;
    } cases[] = {
        {"half disc: a line and an arc",
         {arcEdge(0, 0, 50, 0, 180, true), lineEdge(-50, 0, 50, 0)},
         {circular(0, 0, 50, 0, kPi), line(-50, 0, 50, 0)}},
        {"slot",
         {lineEdge(-30, -10, 30, -10), arcEdge(30, 0, 10, 270, 90, true), lineEdge(30, 10, -30, 10),
          arcEdge(-30, 0, 10, 90, 270, true)},
         {line(-30, -10, 30, -10), circular(30, 0, 10, -kPi / 2, kPi / 2), line(30, 10, -30, 10),
          circular(-30, 0, 10, kPi / 2, 3 * kPi / 2)}},
        {"rectangle with a quarter circle cut from its corner, the arc clockwise",
         {lineEdge(0, 0, 100, 0), lineEdge(100, 0, 100, 30), arcEdge(100, 60, 30, 360 - 270, 360 - 180, false),
          lineEdge(70, 60, 0, 60), lineEdge(0, 60, 0, 0)},
         {line(0, 0, 100, 0), line(100, 0, 100, 30), circular(100, 60, 30, 3 * kPi / 2, kPi), line(70, 60, 0, 60),
          line(0, 60, 0, 0)}},
        {"half disc below its line, the arc clockwise (73 0: 360 - 0 to 360 - 180)",
         {lineEdge(-50, 0, 50, 0), arcEdge(0, 0, 50, 360, 180, false)},
         {line(-50, 0, 50, 0), circular(0, 0, 50, 0, -kPi)}},
        {"slot whose edges the loop meets by their ends, the first one too",
         {lineEdge(30, -10, -30, -10), arcEdge(30, 0, 10, 270, 90, true), lineEdge(-30, 10, 30, 10),
          arcEdge(-30, 0, 10, 360 - 270, 360 - 90, false)},
         {line(-30, -10, 30, -10), circular(30, 0, 10, -kPi / 2, kPi / 2), line(30, 10, -30, 10),
          circular(-30, 0, 10, kPi / 2, 3 * kPi / 2)}},
        {"half an ellipse turned off the axes",
         {ellipseEdge(cx, cy, mx, my, ratio, angleOf(h0, ratio), angleOf(h1, ratio), true),
          lineEdge(b.x, b.y, a.x, a.y)},
         {curve(cx, cy, mx, my, nx, ny, h0, h1), line(b.x, b.y, a.x, a.y)}},
        {"sector of an ellipse, its arc met by its end",
         {lineEdge(cx, cy, e.x, e.y), ellipseEdge(cx, cy, mx, my, ratio, angleOf(s0, ratio), angleOf(s1, ratio), true),
          lineEdge(c.x, c.y, cx, cy)},
         {line(cx, cy, e.x, e.y), curve(cx, cy, mx, my, nx, ny, s1, s0), line(c.x, c.y, cx, cy)}},
        {"sector of an ellipse, its arc clockwise",
         {lineEdge(cx, cy, e.x, e.y),
          ellipseEdge(cx, cy, mx, my, ratio, 360 - angleOf(s1, ratio), 360 - angleOf(s0, ratio), false),
          lineEdge(c.x, c.y, cx, cy)},
         {line(cx, cy, e.x, e.y), curve(cx, cy, mx, my, nx, ny, s1, s0), line(c.x, c.y, cx, cy)}},
        {"whole circle", {arcEdge(5, 5, 40, 0, 360, true)}, {circular(5, 5, 40, 0, 2 * kPi)}},
        {"whole ellipse", {ellipseEdge(cx, cy, mx, my, ratio, 0, 360, true)},
         {curve(cx, cy, mx, my, nx, ny, 0, 2 * kPi)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        expectFills(hatch(k.edges), k.boundary);
    }
}

// A hatch whose extrusion is (0, 0, -1) fills its mirrored place: its arcs
// turn the other way with it.
TEST(HatchEdges, AMirroredHatchFillsItsArcsMirrored) {
    Groups entity = hatch({arcEdge(20, 0, 10, 0, 180, true), lineEdge(10, 0, 30, 0)});
    entity.insert(entity.begin() + 4, {"210", "0", "220", "0", "230", "-1"});
    expectFills(entity, {curve(-20, 0, -10, 0, 0, 10, 0, kPi), line(-10, 0, -30, 0)});
}

// An edge meets the loop where its end lies a thousand times nearer the
// edge before it than its start does; after a gap in the loop it keeps its
// way, however near its end lies.
TEST(HatchEdges, AnEdgeAfterAGapKeepsItsWay) {
    const struct {
        const char* what;
        Groups third;
        double x1, y1;  // where the third edge starts as stored
    } cases[] = {
        {"met by its end", lineEdge(0, 10, 10, 10.000001), 10, 10.000001},
        {"after a gap", lineEdge(20, 10.5, 10, 10.4), 20, 10.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, hatch({lineEdge(0, 0, 10, 0), lineEdge(10, 0, 10, 10),
                                                                      c.third}))),
                  1);
        const std::vector<dxftest::Entity> all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 1u);
        const dxf_hatch& h = all[0].record.hatch;
        ASSERT_EQ(h.edge_count, 3);
        EXPECT_EQ(h.starts[2].x, c.x1);
        EXPECT_EQ(h.starts[2].y, c.y1);
    }
}

// Edges whose values make no curve are left out of their loop; curves of
// huge but finite size are drawn within the sheet's logical range; a path
// that declares more edges than it holds keeps those it holds. Each drawing
// paints to a whole Y2D stream.
TEST(HatchEdges, CurvesOfBadValuesAreLeftOutOfTheirLoops) {
    const Groups chord = lineEdge(-50, 0, 50, 0);
    const struct {
        const char* what;
        Groups edges;
        int32_t edges_kept, curves_kept;
    } cases[] = {
        {"arc of no radius", arcEdge(0, 0, 0, 0, 180, true), 1, 0},
        {"arc whose radius is no number", {"72", "2", "10", "0", "20", "0", "40", "wide", "50", "0", "51", "180"}, 1, 0},
        {"arc without its groups", {"72", "2"}, 1, 0},
        {"arc of an infinite radius", {"72", "2", "10", "0", "20", "0", "40", "1e400", "50", "0", "51", "180"}, 1, 0},
        {"arc whose angle is not a number", {"72", "2", "10", "0", "20", "0", "40", "5", "50", "nan", "51", "180"}, 1, 0},
        {"arc of huge angles", arcEdge(0, 0, 50, 1e300, 1e300, true), 2, 1},
        {"ellipse of ratio 0", ellipseEdge(0, 0, 50, 0, 0, 0, 180, true), 1, 0},
        {"ellipse of a negative ratio", ellipseEdge(0, 0, 50, 0, -0.5, 0, 180, true), 1, 0},
        {"ellipse without a major axis", ellipseEdge(0, 0, 0, 0, 0.5, 0, 180, true), 1, 0},
        {"ellipse of a huge axis", ellipseEdge(0, 0, 1e300, 1e300, 0.5, 0, 360, true), 3, 2},
        {"spline, passed over", {"72", "4", "94", "3", "73", "0", "74", "0", "95", "4", "96", "2", "40", "0",
                                 "40", "0", "40", "1", "40", "1", "10", "50", "20", "0", "10", "-50", "20", "0"},
         1, 0},
        {"spline declaring two billion knots and points",
         {"72", "4", "94", "1", "95", "2000000000", "96", "2000000000", "40", "0", "40", "0", "40", "1", "40", "1",
          "10", "50", "20", "0", "10", "-50", "20", "0"},
         2, 0},
        {"spline of degree two billion", {"72", "4", "94", "2000000000", "95", "4", "96", "2", "40", "0", "40", "0",
                                          "40", "1", "40", "1", "10", "50", "20", "0", "10", "-50", "20", "0"},
         1, 0},
        {"spline of a weight that is no number", {"72", "4", "94", "1", "95", "4", "96", "2", "40", "0", "40", "0",
                                                  "40", "1", "40", "1", "10", "50", "20", "0", "42", "nan", "10",
                                                  "-50", "20", "0"},
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Groups entity = hatch({chord, c.edges});
        // The path declares a million edges.
        const auto count = std::find(entity.begin(), entity.end(), "93");
        ASSERT_NE(count, entity.end());
        *(count + 1) = "1000000";
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entity)), 1);
        const std::vector<dxftest::Entity> all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 1u);
        const dxf_hatch& h = all[0].record.hatch;
        EXPECT_EQ(h.edge_count, c.edges_kept);
        EXPECT_EQ(h.curve_count, c.curves_kept);
        EXPECT_EQ(painttest::readPainted(d, kScale, [](const YT_Object&, YT_Stream&) {}), YT_Result::End_Of_Stream);
    }
}

// ---------------------------------------------------------------- islands

// Nested squares about (5, 5): the I-th from the outside runs from 2 I to
// 10 - 2 I.
constexpr int kSquareSamples = 400;  // samples of islandSamples in a square unit

// Which of 200 x 200 samples of the square (0, 0)-(10, 10), at the middles
// of their cells, lie inside an odd number of LOOPS (in drawing units times
// SCALE): what an even-odd fill of them covers.
std::vector<bool> islandSamples(const std::vector<std::vector<Point>>& loops, double scale) {
    constexpr int kSide = 200;
    std::vector<bool> covered(kSide * kSide);
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const Point q{(column + 0.5) * 10 / kSide * scale, (row + 0.5) * 10 / kSide * scale};
            bool in = false;
            for (const std::vector<Point>& loop : loops) in ^= loop.size() >= 3 && within(loop, q);
            covered[size_t(row) * kSide + size_t(column)] = in;
        }
    }
    return covered;
}

// ezdxf makes a solid hatch of style STYLE for each case, one loop of the
// nested squares for each of its FLAGS (92), saves it as PREFIX plus the
// case's number, reads it again and draws it with its drawing add-on: the
// loops it fills, exterior and holes together (one line of x,y points
// each), after a line "==" for each case.
const char* const kEzdxfIslands = R"(
import sys, ezdxf
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext
from ezdxf.addons.drawing.backend import Backend
class Fills(Backend):
    def loop(self, points): print(" ".join("%.6f,%.6f" % (p.x, p.y) for p in points))
    def draw_filled_paths(self, paths, holes, properties):
        for path in list(paths) + list(holes): self.loop(path.flattening(0.001))
    def draw_filled_polygon(self, points, properties): self.loop(points)
    def set_background(self, color): pass
    def draw_point(self, pos, properties): pass
    def draw_line(self, start, end, properties): pass
    def draw_text(self, text, transform, properties, cap_height): pass
    def get_font_measurements(self, cap_height, font=None): pass
    def get_text_line_width(self, text, cap_height, font=None): return 0
    def clear(self): pass
    def finalize(self): pass
prefix = sys.argv[1]
for number, case in enumerate(sys.argv[2:]):
    style, flags = case.split(":")
    doc = ezdxf.new("R2000")
    hatch = doc.modelspace().add_hatch(color=1, dxfattribs={"hatch_style": int(style)})
    for i, f in enumerate(flags.split(",")):
        a, b = 2 * i, 10 - 2 * i
        hatch.paths.add_polyline_path([(a, a), (b, a), (b, b), (a, b)], is_closed=True, flags=int(f))
    path = "%s%d.dxf" % (prefix, number)
    doc.saveas(path)
    doc = ezdxf.readfile(path)
    print("==")
    Frontend(RenderContext(doc), Fills()).draw_layout(doc.modelspace())
)";

// Hatches of nested islands by their style (75) and the flags of their
// loops (92: 1 external, 16 outermost), made by ezdxf: style 0 fills every
// loop even-odd, style 1 the external and outermost loops, style 2 the
// external ones, and the area each covers is the one ezdxf's drawing fills,
// sample for sample. A hatch of style 1 or 2 without an external loop fills
// every loop, as style 0 does, where ezdxf fills otherwise.
TEST(HatchIslands, StylesFillTheLoopsEzdxfFills) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const struct {
        const char* what;
        const char* hatch;  // style:flags of each loop, from the outside
        int area;           // square units filled
        bool ezdxfAgrees;
    } cases[] = {
        {"style 0: every loop", "0:1,16,0", 100 - 36 + 4, true},
        {"style 1: the loops external or outermost", "1:1,16,0", 100 - 36, true},
        {"style 1: an outermost loop inside one left out", "1:1,0,16", 100 - 4, true},
        {"style 2: the external loop", "2:1,16,0", 100, true},
        {"style 2 without an external loop", "2:16,16,0", 100 - 36 + 4, false},
        {"style 1 without an external loop", "1:16,0,0", 100 - 36 + 4, false},
    };
    vextest::ScratchDir dir;
    const std::string prefix = dir.file("islands");
    std::vector<std::string> argv = {"-c", kEzdxfIslands, prefix};
    for (const auto& c : cases) argv.push_back(c.hatch);
    const vextest::CommandResult drawn = vextest::runEzdxf(argv);
    ASSERT_EQ(drawn.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                 << drawn.errors;
    std::vector<std::vector<std::vector<Point>>> ezdxfLoops;
    std::istringstream lines(drawn.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "==") {
            ezdxfLoops.emplace_back();
            continue;
        }
        ASSERT_FALSE(ezdxfLoops.empty()) << line;
        ezdxfLoops.back().emplace_back();
        std::istringstream points(line);
        Point p;
        char comma;
        while (points >> p.x >> comma >> p.y) ezdxfLoops.back().back().push_back(p);
    }
    ASSERT_EQ(ezdxfLoops.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        dxftest::Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, (prefix + std::to_string(i) + ".dxf").c_str()), 1);
        const std::vector<bool> ours = islandSamples(filledLoops(d), kScale);
        EXPECT_EQ(std::count(ours.begin(), ours.end(), true), cases[i].area * kSquareSamples);
        const std::vector<bool> theirs = islandSamples(ezdxfLoops[i], 1);
        size_t differ = 0;
        for (size_t k = 0; k < ours.size(); ++k) differ += ours[k] != theirs[k];
        if (cases[i].ezdxfAgrees) {
            EXPECT_EQ(differ, 0u);
        } else {
            EXPECT_GT(differ, 0u);
        }
    }
}

// A hatch of the nested squares whose loops are line-edge paths, one for
// each of FLAGS (92) from the outside, with the style (75) STYLE; a flag
// of -1 is a path of no edges, which takes no place among the squares.
Groups islandHatch(const char* style, const std::vector<int>& flags) {
    Groups g = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "0", "91", std::to_string(flags.size())};
    int square = 0;
    for (int f : flags) {
        if (f < 0) {
            g = concat({g, {"92", "1", "93", "0"}});
            continue;
        }
        const double a = 2 * square, b = 10 - 2 * square;
        ++square;
        g = concat({g, {"92", std::to_string(f), "93", "4"}, lineEdge(a, a, b, a), lineEdge(b, a, b, b),
                    lineEdge(b, b, a, b), lineEdge(a, b, a, a)});
    }
    return concat({g, {"97", "0", "75", style, "76", "1", "98", "0"}});
}

// Styles the format does not define fill every loop, as style 0 does; a
// path of no edges makes no loop, and the flags of the paths after it stay
// with their loops.
TEST(HatchIslands, OddStylesAndEmptyPaths) {
    const struct {
        const char* what;
        Groups hatch;
        int area;
    } cases[] = {
        {"style 7", islandHatch("7", {1, 16, 0}), 100 - 36 + 4},
        {"style -1", islandHatch("-1", {1, 16, 0}), 100 - 36 + 4},
        {"style no number", islandHatch("outer", {1, 16, 0}), 100 - 36 + 4},
        {"an empty path", islandHatch("1", {1, -1, 16, 0}), 100 - 36},
        {"an empty external path only", islandHatch("2", {-1, 16, 0, 0}), 100 - 36 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<bool> covered = islandSamples(filledLoops(c.hatch), kScale);
        EXPECT_EQ(std::count(covered.begin(), covered.end(), true), c.area * kSquareSamples);
    }
}

}  // namespace
