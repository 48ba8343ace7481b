// What is drawn for bulged segments, hatches of several boundary paths and
// closed wide polylines: segments that end at their vertices on a sheet of
// the drawing's size, loops that fill as the paths bound them, outlines
// with their width.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Polyline.h"

namespace {

using painttest::Groups;
using painttest::concat;
using Calls = std::vector<std::string>;

// ---------------------------------------------------------------- bulges

// Writes one drawing per spec NAME:BULGE:DEGREES:LENGTH:LINE into a folder:
// an LWPOLYLINE from (400, 300) of LENGTH at DEGREES whose first vertex has
// BULGE, beside the LINE (0, 0)-(1000, 500) when LINE is 1. ezdxf leaves the
// header extents unset.
const char* const kMakeBulgeDrawings = R"(
import math, sys
import ezdxf
folder = sys.argv[1]
for spec in sys.argv[2:]:
    name, bulge, degrees, length, line = spec.split(":")
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    if line == "1":
        msp.add_line((0, 0), (1000, 500))
    a, n = math.radians(float(degrees)), float(length)
    msp.add_lwpolyline([(400, 300, 0, 0, float(bulge)), (400 + n * math.cos(a), 300 + n * math.sin(a))],
                       format="xyseb")
    doc.saveas("%s/%s.dxf" % (folder, name))
)";

struct Point {
    double x, y;
};

// The point of an ellipse record (centre C, axes, tilt) at UNITS, in
// 1/65536 of a turn as the record counts angles.
Point onEllipse(Point c, double major, double minor, double tilt, double units) {
    const double unit = 6.283185307179586 / 65536, t = tilt * unit;
    const double x = major * std::cos(units * unit), y = minor * std::sin(units * unit);
    return {c.x + x * std::cos(t) - y * std::sin(t), c.y + x * std::sin(t) + y * std::cos(t)};
}

// Where a record's arc from START ends: an END not above its start lies one
// turn later.
double arcEnd(double start, double end) { return end <= start ? end + 65536 : end; }

// The points of a Y2D polyline.
std::vector<Point> pointsOf(const YT_Polyline& line) {
    std::vector<Point> points;
    for (int i = 0; i < line.count(); ++i) points.push_back({double(line.points()[i].m_x), double(line.points()[i].m_y)});
    return points;
}

// A sheet as published: its frame, scale, and each drawable read back from
// its Y2D stream as points along it (polylines by their points, ellipse
// arcs by points every 1/1024 of a turn and their ends), and which of those
// are ellipse records.
struct Sheet {
    dxf_bounds frame{};
    double scale = 0;
    std::vector<std::vector<Point>> drawn;
    std::vector<bool> records;
};

Sheet publishSheet(const std::string& dxf, const vextest::ScratchDir& dir) {
    Sheet sheet;
    dxftest::Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, dxf.c_str()), 1) << dxf;
    EXPECT_EQ(dxf_drawing_frame(d.get(), &sheet.frame), 1);
    const double width = sheet.frame.right - sheet.frame.left, height = sheet.frame.top - sheet.frame.bottom;
    sheet.scale = drawingScale = 2727300.041911 / std::max(width, height);
    const std::string path = dir.file("sheet.y2d");
    painttest::paintY2D(d, path, sheet.frame.left, sheet.frame.bottom);
    const YT_Result::Enum end = painttest::readObjects(path, [&](const YT_Object& o, YT_Stream&) {
        std::vector<Point> points;
        if (auto* p = dynamic_cast<const YT_Polyline*>(&o)) {
            points = pointsOf(*p);
        } else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o)) {
            const double from = e->start(), to = arcEnd(from, e->end());
            auto at = [&](double units) {
                points.push_back(onEllipse({double(e->centre().m_x), double(e->centre().m_y)}, e->major(), e->minor(),
                                           e->rotation(), units));
            };
            for (double u = from; u < to; u += 64) at(u);
            at(to);
        }
        if (!points.empty()) {
            sheet.drawn.push_back(points);
            sheet.records.push_back(dynamic_cast<const YT_Ellipse*>(&o) != nullptr);
        }
    });
    EXPECT_EQ(end, YT_Result::End_Of_Stream);
    return sheet;
}

// The logical point of the drawing point (x, y) on SHEET.
Point logical(const Sheet& sheet, double x, double y) {
    return {std::trunc((x - sheet.frame.left) * sheet.scale), std::trunc((y - sheet.frame.bottom) * sheet.scale)};
}

double apart(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Small and large bulges on a 30 mm segment in eight directions beside a
// 1,000 x 500 line: straight, a record or points along the arc, the sheet
// keeps the line's size and every drawn piece ends within a logical unit of
// the segment's vertices. A bulge of 1e-2 on a 30 m segment keeps its
// 150 mm sagitta, and a half circle frames its own size.
TEST(DrawnGeometry, BulgedSegmentsEndAtTheirVerticesOnASheetOfTheDrawingsSize) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const double bulges[] = {1e-6, -1e-6, 1e-5, -1e-5, 1e-4, 1e-2};
    const double directions[] = {0, 10, 33, 45, 60, 100, 150, 200};
    struct Case {
        std::string name;
        double bulge, degrees, length;
        bool line;
    };
    std::vector<Case> cases;
    for (double b : bulges) {
        for (double d : directions) cases.push_back({"c" + std::to_string(cases.size()), b, d, 30, true});
    }
    cases.push_back({"long", 1e-2, 33, 30000, false});
    cases.push_back({"half", 1, 0, 1000, false});
    vextest::ScratchDir dir;
    std::vector<std::string> argv = {"-c", kMakeBulgeDrawings, dir.path()};
    for (const Case& c : cases) {
        char spec[160];
        std::snprintf(spec, sizeof spec, "%s:%.17g:%.17g:%.17g:%d", c.name.c_str(), c.bulge, c.degrees, c.length,
                      c.line ? 1 : 0);
        argv.push_back(spec);
    }
    const vextest::CommandResult made = vextest::runEzdxf(argv);
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " bulge " + std::to_string(c.bulge) + " at " + std::to_string(c.degrees));
        const Sheet sheet = publishSheet(dir.file(c.name + ".dxf"), dir);
        const double a = c.degrees * 0.017453292519943295;
        const Point v1 = logical(sheet, 400, 300);
        const Point v2 = logical(sheet, 400 + c.length * std::cos(a), 300 + c.length * std::sin(a));
        const double width = sheet.frame.right - sheet.frame.left, height = sheet.frame.top - sheet.frame.bottom;
        std::vector<std::vector<Point>> segment;  // what is drawn of the LWPOLYLINE
        if (c.line) {
            EXPECT_NEAR(width, 1000, 10);
            EXPECT_NEAR(height, 500, 5);
            const Point l1 = logical(sheet, 0, 0), l2 = logical(sheet, 1000, 500);
            for (const std::vector<Point>& piece : sheet.drawn) {
                const bool isLine = piece.size() == 2 && apart(piece[0], l1) == 0 && apart(piece[1], l2) == 0;
                if (!isLine) segment.push_back(piece);
            }
            EXPECT_EQ(segment.size() + 1, sheet.drawn.size());
        } else {
            segment = sheet.drawn;
        }
        ASSERT_FALSE(segment.empty());
        bool reached1 = false, reached2 = false;
        for (const std::vector<Point>& piece : segment) {
            for (const Point& end : {piece.front(), piece.back()}) {
                const double d1 = apart(end, v1), d2 = apart(end, v2);
                EXPECT_LE(std::min(d1, d2), 1.0) << end.x << "," << end.y;
                reached1 = reached1 || d1 <= 1;
                reached2 = reached2 || d2 <= 1;
            }
        }
        EXPECT_TRUE(reached1 && reached2);
        if (c.name == "long" || c.name == "half") {
            // The sagitta: the farthest drawn point from the chord, to its
            // right (the bulge is positive), in drawing units.
            double sagitta = 0;
            const double dx = v2.x - v1.x, dy = v2.y - v1.y, chord = std::hypot(dx, dy);
            for (const std::vector<Point>& piece : segment) {
                for (const Point& p : piece) sagitta = std::max(sagitta, ((p.x - v1.x) * dy - (p.y - v1.y) * dx) / chord);
            }
            EXPECT_NEAR(sagitta / sheet.scale, c.bulge * c.length / 2, c.length * 1e-5);
            if (c.name == "half") {
                EXPECT_NEAR(width, 1000, 0.01);
                EXPECT_NEAR(height, 500, 0.01);
            }
        }
    }
}

// Records each bulged edge drawn: an ellipse record by points along it,
// a polyline by its points.
class EdgeTarget : public painttest::IgnoringTarget {
public:
    struct Piece {
        std::vector<Point> points;
        bool record;
    };
    std::vector<Piece> pieces;

    void polyline(const dxf_logical_point* points, size_t count) override {
        Piece piece{{}, false};
        for (size_t i = 0; i < count; ++i) piece.points.push_back({double(points[i].x), double(points[i].y)});
        pieces.push_back(piece);
    }
    void ellipse(bool, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        const double to = arcEnd(start, end);
        Piece piece{{}, true};
        for (int k = 0; k <= 64; ++k) {
            piece.points.push_back(onEllipse({double(c.x), double(c.y)}, major, minor, tilt, start + (to - start) * k / 64));
        }
        pieces.push_back(piece);
    }
};

// The arc of a bulged edge in logical coordinates: centre C, the map M of
// the unit circle onto it, and its vertices.
struct LogicalArc {
    Point c;
    double m[4];  // xx, xy, yx, yy
    double from, sweep;
    Point v1, v2;

    Point at(double a) const {
        return {c.x + m[0] * std::cos(a) + m[1] * std::sin(a), c.y + m[2] * std::cos(a) + m[3] * std::sin(a)};
    }
    // How far P lies from the arc's ellipse (exact for a circle).
    double off(Point p) const {
        const double det = m[0] * m[3] - m[1] * m[2];
        const double dx = p.x - c.x, dy = p.y - c.y;
        const double u = (m[3] * dx - m[1] * dy) / det, v = (m[0] * dy - m[2] * dx) / det;
        const double largest = (std::hypot(m[0] + m[3], m[2] - m[1]) + std::hypot(m[0] - m[3], m[2] + m[1])) / 2;
        return std::fabs(std::hypot(u, v) - 1) * largest;
    }
};

LogicalArc logicalArc(const dxf_placement& p, double x1, double y1, double x2, double y2, double bulge) {
    const double s = drawingScale, dx = x2 - x1, dy = y2 - y1, h = (1 - bulge * bulge) / (4 * bulge);
    const double cx = (x1 + x2) / 2 - dy * h, cy = (y1 + y2) / 2 + dx * h;
    const double radius = std::hypot(dx, dy) * (1 + bulge * bulge) / (4 * std::fabs(bulge));
    auto map = [&](double x, double y) {
        return Point{(p.xx * x + p.xy * y + p.x0) * s, (p.yx * x + p.yy * y + p.y0) * s};
    };
    LogicalArc arc;
    arc.c = map(cx, cy);
    arc.m[0] = p.xx * radius * s;
    arc.m[1] = p.xy * radius * s;
    arc.m[2] = p.yx * radius * s;
    arc.m[3] = p.yy * radius * s;
    arc.from = std::atan2(y1 - cy, x1 - cx);
    arc.sweep = 4 * std::atan(bulge);
    const Point a = map(x1, y1), b = map(x2, y2);
    arc.v1 = {std::trunc(a.x), std::trunc(a.y)};
    arc.v2 = {std::trunc(b.x), std::trunc(b.y)};
    return arc;
}

// On a sheet of 1,000 units, bulged edges of many sizes, directions and
// sweeps under placements that turn, mirror and stretch: each is one ellipse
// record (or, where no record shows it closely enough, points along it)
// that ends within a unit of the edge's vertices and keeps within 2^-15 of
// the sheet (some 83 units) of the arc, or 2^-17 (some 21 units) for
// points; every edge of up to 3/4 of a turn and of a radius no larger than
// the sheet, under a placement that keeps circles round, is a record.
TEST(DrawnGeometry, BulgedEdgesAreRecordsEndingAtTheirVertices) {
    constexpr double kSheet = 2727300.041911, kChordError = kSheet / 131072, kRecordError = kSheet / 32768;
    drawingScale = kSheet / 1000;
    const double c30 = std::cos(0.5235987755982988), s30 = std::sin(0.5235987755982988);
    const struct {
        const char* name;
        dxf_placement p;
        bool round;
    } placements[] = {
        {"identity", kDxfIdentityPlacement, true},
        {"turned", {0.8 * c30, -0.8 * s30, 0.8 * s30, 0.8 * c30, 100, 50}, true},
        {"mirrored", {-1, 0, 0, 1, 900, 0}, true},
        {"stretched", {1.5, 0, 0, 0.6, 0, 0}, false},
    };
    dxftest::Drawing d;
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_LWPOLYLINE;
    h.colour = 7;
    for (const auto& placement : placements) {
        for (const double chord : {0.5, 4.0, 30.0, 250.0}) {
            for (const double degrees : {0.0, 17.0, 90.0, 123.4, 200.0, 301.0}) {
                for (const double bulge : {0.05, 0.2, 0.41421356237309503, 1.0, -1.0, -2.5, 20.0}) {
                    SCOPED_TRACE(std::string(placement.name) + " chord " + std::to_string(chord) + " at " +
                                 std::to_string(degrees) + " bulge " + std::to_string(bulge));
                    const double a = degrees * 0.017453292519943295;
                    const double x1 = 300, y1 = 200, x2 = x1 + chord * std::cos(a), y2 = y1 + chord * std::sin(a);
                    dxf_point3 points[2] = {{x1, y1, 0}, {x2, y2, 0}};
                    double bulges[2] = {bulge, 0};
                    dxf_lwpolyline record{};
                    record.points = points;
                    record.bulges = bulges;
                    record.count = 2;
                    EdgeTarget target;
                    ASSERT_EQ(dxf_paint_entity(d.get(), 0, target, h, &record, placement.p), 1);
                    ASSERT_EQ(target.pieces.size(), 1u);
                    const EdgeTarget::Piece& piece = target.pieces[0];
                    const LogicalArc arc = logicalArc(placement.p, x1, y1, x2, y2, bulge);
                    // Its ends on the vertices, one at each.
                    const Point first = piece.points.front(), last = piece.points.back();
                    const bool forward = apart(first, arc.v1) <= 1 && apart(last, arc.v2) <= 1;
                    const bool backward = apart(first, arc.v2) <= 1 && apart(last, arc.v1) <= 1;
                    EXPECT_TRUE(forward || backward) << first.x << "," << first.y << " " << last.x << "," << last.y;
                    // Along the arc, and on its side of the circle: its middle
                    // nearer the arc's middle than the rest of the circle's.
                    double worst = 0;
                    for (const Point& p : piece.points) worst = std::max(worst, arc.off(p));
                    EXPECT_LE(worst, (piece.record ? kRecordError : kChordError) + 1.5);
                    const Point middle = piece.points[piece.points.size() / 2];
                    const Point inside = arc.at(arc.from + arc.sweep / 2);
                    const Point outside = arc.at(arc.from + arc.sweep / 2 + M_PI);
                    EXPECT_LT(apart(middle, inside), apart(middle, outside));
                    // Nearly whole circles are the exception: their ends lie
                    // too near each other to fix a record by.
                    const dxf_placement& q = placement.p;
                    const double radius = chord * (1 + bulge * bulge) / (4 * std::fabs(bulge)) *
                                          std::sqrt(std::fabs(q.xx * q.yy - q.xy * q.yx));
                    if (placement.round && std::fabs(bulge) <= 2.5 && radius <= 1000) {
                        EXPECT_TRUE(piece.record);
                    }
                }
            }
        }
    }
}

// How far P lies from the arc of a circle (M a turn and a scale): from the
// circle where P lies within the arc's sweep, else from the nearer end.
double offCircleArc(const LogicalArc& arc, Point p) {
    const double radius = std::hypot(arc.m[0], arc.m[2]);
    const double turn = std::atan2(arc.m[2], arc.m[0]);
    const bool mirror = arc.m[0] * arc.m[3] - arc.m[1] * arc.m[2] < 0;
    // P's angle in the circle's own parameter, taken along the sweep.
    double a = std::atan2(p.y - arc.c.y, p.x - arc.c.x) - turn;
    if (mirror) a = -a;
    double along = std::fmod((a - arc.from) * (arc.sweep < 0 ? -1 : 1), 2 * M_PI);
    if (along < 0) along += 2 * M_PI;
    if (along <= std::fabs(arc.sweep)) return std::fabs(apart(p, arc.c) - radius);
    return std::min(apart(p, arc.at(arc.from)), apart(p, arc.at(arc.from + arc.sweep)));
}

// Random bulged edges on a sheet of 1,000 units, radii from 2 % to 120 % of
// it and sweeps from 5 to 355 degrees either way, under placements that
// keep circles round, painted into a Y2D stream and read back: each edge is
// one record or one polyline. At 512 points along it, every ellipse record
// as written keeps within 2^-15 of the sheet (some 83 units) of its arc;
// the points of a polyline lie on the arc and its chords within 2^-17 (some
// 21 units) of it, but for the whole units of its points. The first edges
// are fixed: a record solved for the first (radius 0.21 of the sheet,
// 305 degrees) strayed 93 units from its arc between the points it was
// judged by.
TEST(DrawnGeometry, RandomBulgedEdgesKeepToTheirArcs) {
    constexpr double kSheet = 2727300.041911, kChordError = kSheet / 131072, kRecordError = kSheet / 32768;
    const double c30 = std::cos(0.5235987755982988), s30 = std::sin(0.5235987755982988);
    const dxf_placement placements[] = {
        kDxfIdentityPlacement, {0.8 * c30, -0.8 * s30, 0.8 * s30, 0.8 * c30, 100, 50}, {-1, 0, 0, 1, 900, 0}};
    struct Edge {
        double x1, y1, x2, y2, bulge;
    };
    // Centre, radius, start and sweep in degrees.
    const double fixed[][5] = {{500, 500, 210, 40, 305}, {500, 500, 210, 250, -305}, {300, 600, 600, 10, 200}};
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const dxf_placement& placement = placements[seed % std::size(placements)];
        std::vector<Edge> edges;
        for (int i = 0; i < 200; ++i) {
            double cx = 1000 * unit(random), cy = 1000 * unit(random), radius = 1000 * (0.02 + 1.18 * unit(random));
            double start = 360 * unit(random), sweep = (5 + 350 * unit(random)) * (unit(random) < 0.5 ? -1 : 1);
            if (seed == 1 && i < int(std::size(fixed))) {
                cx = fixed[i][0], cy = fixed[i][1], radius = fixed[i][2], start = fixed[i][3], sweep = fixed[i][4];
            }
            // The radius on the sheet, whatever the placement scales it by.
            radius /= std::sqrt(std::fabs(placement.xx * placement.yy - placement.xy * placement.yx));
            const double a = start * 0.017453292519943295, b = (start + sweep) * 0.017453292519943295;
            edges.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * std::cos(b),
                             cy + radius * std::sin(b), std::tan(sweep * 0.017453292519943295 / 4)});
        }
        // Each edge a polyline of its own, in a block inserted with the
        // placement.
        auto text = [](double v) {
            char s[32];
            std::snprintf(s, sizeof s, "%.17g", v);
            return std::string(s);
        };
        Groups block = {"0", "BLOCK", "8", "0", "2", "EDGES", "70", "0", "10", "0", "20", "0"};
        for (const Edge& e : edges) {
            block = concat({block, {"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "10", text(e.x1), "20",
                                    text(e.y1), "42", text(e.bulge), "10", text(e.x2), "20", text(e.y2)}});
        }
        block = concat({block, {"0", "ENDBLK"}});
        const double turn = std::atan2(placement.yx, placement.xx) * 57.29577951308232;
        const bool mirrored = placement.xx * placement.yy - placement.xy * placement.yx < 0;
        const double sx = std::hypot(placement.xx, placement.yx), sy = mirrored ? -sx : sx;
        const Groups insert = {"0", "INSERT", "8", "0", "2", "EDGES", "10", text(placement.x0), "20",
                               text(placement.y0), "41", text(sx), "42", text(sy), "50", text(turn)};
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing(block, insert)), 1);
        struct Piece {
            std::vector<Point> points;
            bool record;
        };
        std::vector<Piece> pieces;
        const YT_Result::Enum end = painttest::readPainted(d, kSheet / 1000, [&](const YT_Object& o, YT_Stream&) {
            if (auto* l = dynamic_cast<const YT_Polyline*>(&o)) {
                pieces.push_back({pointsOf(*l), false});
            } else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o)) {
                const double from = e->start(), to = arcEnd(from, e->end());
                Piece piece{{}, true};
                for (int k = 0; k < 512; ++k) {
                    piece.points.push_back(onEllipse({double(e->centre().m_x), double(e->centre().m_y)}, e->major(),
                                                     e->minor(), e->rotation(), from + (to - from) * k / 511));
                }
                pieces.push_back(piece);
            }
        });
        ASSERT_EQ(end, YT_Result::End_Of_Stream);
        ASSERT_EQ(pieces.size(), edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            const Edge& e = edges[i];
            SCOPED_TRACE("edge " + std::to_string(i) + " from " + text(e.x1) + "," + text(e.y1) + " to " +
                         text(e.x2) + "," + text(e.y2) + " bulge " + text(e.bulge));
            const LogicalArc arc = logicalArc(placement, e.x1, e.y1, e.x2, e.y2, e.bulge);
            const Piece& piece = pieces[i];
            double worst = 0;
            if (piece.record) {
                for (const Point& p : piece.points) worst = std::max(worst, offCircleArc(arc, p));
                EXPECT_LE(worst, kRecordError);
            } else {
                for (size_t k = 0; k < piece.points.size(); ++k) {
                    const Point p = piece.points[k], q = piece.points[std::min(k + 1, piece.points.size() - 1)];
                    const Point middle = {(p.x + q.x) / 2, (p.y + q.y) / 2};
                    worst = std::max({worst, offCircleArc(arc, p), offCircleArc(arc, middle)});
                }
                EXPECT_LE(worst, kChordError + 1.5);
            }
        }
    }
}

// One half circle whose chord lies along no axis, in a block inserted
// 10,000 times a fiftieth of its width apart, and published: the sheet's
// Y2D stream stays small, a record for each (points along the arcs a unit
// from them took some 30 MB).
TEST(DrawnGeometry, InsertedHalfCirclesStaySmall) {
    Groups entities;
    for (int i = 0; i < 10000; ++i) {
        for (const std::string& g : {std::string("0"), std::string("INSERT"), std::string("8"), std::string("0"),
                                     std::string("2"), std::string("HALF"), std::string("10"),
                                     std::to_string(0.1 * (i % 100)), std::string("20"),
                                     std::to_string(0.1 * (i / 100))})
            entities.push_back(g);
    }
    const Groups block = {"0", "BLOCK", "8", "0", "2", "HALF", "70", "0", "10", "0", "20", "0",
                          "0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "10", "0", "20", "0", "42", "1",
                          "10", "3", "20", "4", "0", "ENDBLK"};
    vextest::ScratchDir dir;
    const std::string dxf = dir.file("halves.dxf");
    vextest::writeFile(dxf, painttest::drawing(block, entities));
    const Sheet sheet = publishSheet(dxf, dir);
    EXPECT_EQ(sheet.drawn.size(), 10000u);
    const auto bytes = std::filesystem::file_size(dir.file("sheet.y2d"));
    EXPECT_LT(bytes, 1000000u);
    EXPECT_GT(bytes, 10000u * 16);
}

// ---------------------------------------------------------------- ARC entities

std::string number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.17g", v);
    return s;
}

// An ARC of RADIUS about (cx, cy) from START to END degrees, then EXTRA.
Groups arcEntity(double cx, double cy, double radius, double start, double end, const Groups& extra = {}) {
    return concat({{"0", "ARC", "8", "0", "10", number(cx), "20", number(cy), "40", number(radius), "50",
                    number(start), "51", number(end)},
                   extra});
}

// ARCs as CNC programs write them, far from the origin, each alone on its
// sheet (its frame measured from what is drawn): radius 1,000 on sheets
// some 70 wide, with the end angles those programs write, mirrored by their
// extrusion or in a block inserted turned, mirrored and scaled, and smaller
// ones that a record shows. Each is drawn as one piece that ends within a
// logical unit of the arc's end points, one at each, and keeps to the arc:
// a record within 2^-15 of the sheet (some 83 units), points within 2^-17
// (some 21 units) but for their whole units. The frame is the arc's own.
TEST(DrawnGeometry, ArcsEndOnTheirEndPoints) {
    constexpr double kSheet = 2727300.041911, kChordError = kSheet / 131072, kRecordError = kSheet / 32768;
    constexpr double kDegree = 0.017453292519943295, kCx = 25000.5, kCy = -13000.25;
    const Groups mirrored = {"210", "0", "220", "0", "230", "-1"};
    struct Row {
        const char* name;
        double radius, start, end;
        Groups extra;           // groups after the ARC's own
        double turn, sx, sy;    // of the INSERT that places it, when SX is not 0
        int record;             // 1: drawn as a record, 0: as points, -1: either
    };
    const Row rows[] = {
        {"radius 1000 to 44.99999999999999", 1000, 41, 44.99999999999999, {}, 0, 0, 0, 0},
        {"radius 1000 to 359.99999", 1000, 356, 359.99999, {}, 0, 0, 0, 0},
        {"radius 1000 across 0", 1000, 358.2, 1.9, {}, 0, 0, 0, 0},
        {"radius 1000 mirrored", 1000, 41, 44.99999999999999, mirrored, 0, 0, 0, 0},
        {"radius 1000 inserted turned", 1000, 41, 44.99999999999999, {}, 30, 0.5, 0.5, 0},
        {"radius 1000 inserted mirrored", 1000, 356, 359.99999, {}, 100, -0.5, 0.5, 0},
        {"radius 30", 30, 10, 100.5, {}, 0, 0, 0, 1},
        {"radius 30 mirrored", 30, 200, 280.25, mirrored, 0, 0, 0, 1},
        {"radius 30 inserted", 30, 10, 100.5, {}, 250, 1.5, -1.5, 1},
        {"radius 30 almost whole", 30, 0, 359.99999, {}, 0, 0, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The arc's placement in the drawing: x -> (xx x + xy y + x0, ...).
        double xx = 1, xy = 0, yx = 0, yy = 1, x0 = 0, y0 = 0;
        Groups blocks, entities;
        if (row.sx != 0) {
            const double c = std::cos(row.turn * kDegree), s = std::sin(row.turn * kDegree);
            xx = c * row.sx, xy = -s * row.sy, yx = s * row.sx, yy = c * row.sy, x0 = kCx, y0 = kCy;
            blocks = concat({{"0", "BLOCK", "8", "0", "2", "A", "70", "0", "10", "0", "20", "0"},
                             arcEntity(0, 0, row.radius, row.start, row.end, row.extra), {"0", "ENDBLK"}});
            entities = {"0", "INSERT", "8", "0", "2", "A", "10", number(kCx), "20", number(kCy), "41",
                        number(row.sx), "42", number(row.sy), "50", number(row.turn)};
        } else if (!row.extra.empty()) {
            // An extrusion of (0, 0, -1) mirrors x.
            xx = -1;
            entities = arcEntity(-kCx, kCy, row.radius, row.start, row.end, row.extra);
        } else {
            entities = arcEntity(kCx, kCy, row.radius, row.start, row.end);
        }
        const double cx = row.sx != 0 ? 0 : row.extra.empty() ? kCx : -kCx, cy = row.sx != 0 ? 0 : kCy;
        vextest::ScratchDir dir;
        const std::string dxf = dir.file("arc.dxf");
        vextest::writeFile(dxf, painttest::drawing(blocks, entities));
        const Sheet sheet = publishSheet(dxf, dir);
        ASSERT_EQ(sheet.drawn.size(), 1u);
        const std::vector<Point>& piece = sheet.drawn[0];
        // The arc on the sheet, and its end points as whole units.
        double sweep = std::fmod(row.end - row.start, 360.0);
        if (sweep < 0) sweep += 360;
        const auto place = [&](double x, double y) {
            return logical(sheet, xx * x + xy * y + x0, yx * x + yy * y + y0);
        };
        LogicalArc arc;
        arc.c = {(xx * cx + xy * cy + x0 - sheet.frame.left) * sheet.scale,
                 (yx * cx + yy * cy + y0 - sheet.frame.bottom) * sheet.scale};
        const double r = row.radius * sheet.scale;
        arc.m[0] = xx * r, arc.m[1] = xy * r, arc.m[2] = yx * r, arc.m[3] = yy * r;
        arc.from = row.start * kDegree;
        arc.sweep = sweep * kDegree;
        const Point v1 = place(cx + row.radius * std::cos(arc.from), cy + row.radius * std::sin(arc.from));
        const Point v2 = place(cx + row.radius * std::cos(arc.from + arc.sweep),
                               cy + row.radius * std::sin(arc.from + arc.sweep));
        const Point first = piece.front(), last = piece.back();
        const bool forward = apart(first, v1) <= 1 && apart(last, v2) <= 1;
        const bool backward = apart(first, v2) <= 1 && apart(last, v1) <= 1;
        EXPECT_TRUE(forward || backward) << first.x << "," << first.y << " " << last.x << "," << last.y << " for "
                                         << v1.x << "," << v1.y << " " << v2.x << "," << v2.y;
        // Read back, a record is points every 1/1024 of a turn; a polyline
        // is its points and the middles of its chords.
        const bool record = sheet.records[0];
        double worst = 0, box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (size_t k = 0; k < piece.size(); ++k) {
            const Point p = piece[k], q = piece[std::min(k + 1, piece.size() - 1)];
            worst = std::max({worst, offCircleArc(arc, p), offCircleArc(arc, {(p.x + q.x) / 2, (p.y + q.y) / 2})});
            box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
        }
        if (row.record >= 0) {
            EXPECT_EQ(record, row.record == 1);
        }
        EXPECT_LE(worst, record ? kRecordError : kChordError + 1.5);
        // The sheet's frame is the arc's: what is drawn fills it but for
        // how far it may stray from the arc.
        EXPECT_NEAR(std::max(box[2] - box[0], box[3] - box[1]), kSheet, record ? kRecordError : kChordError + 2);
    }
}

// An ARC that sweeps 0.003 degrees (less than one 1/65536 of a turn), one
// that crosses angle 0 by as little, and a hatch whose loop holds an arc
// edge of 0.003 degrees, all of radius some 500, beside a line 100 x 50:
// each is the straight line between its end points, and the sheet keeps
// the line's frame. ARCs whose angles are equal modulo a turn stay whole
// circles.
TEST(DrawnGeometry, ArcsOfLessThanAUnitOfTurnAreShortArcs) {
    constexpr double kDegree = 0.017453292519943295;
    const Groups line = {"0", "LINE", "8", "0", "10", "40000", "20", "20000", "11", "40100", "21", "20050"};
    // The hatch: the arc edge about (40070, 19540) from (40070, 20020),
    // then back to its start by way of (40060, 20010).
    const double ex = 40070 + 480 * std::cos(90.003 * kDegree), ey = 19540 + 480 * std::sin(90.003 * kDegree);
    const Groups hatch = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "0", "91", "1", "92", "1",
                          "93", "3",
                          "72", "2", "10", "40070", "20", "19540", "40", "480", "50", "90", "51", "90.003", "73", "1",
                          "72", "1", "10", number(ex), "20", number(ey), "11", "40060", "21", "20010",
                          "72", "1", "10", "40060", "20", "20010", "11", "40070", "21", "20020",
                          "97", "0", "75", "0", "76", "1", "98", "0"};
    const Groups entities = concat({line, arcEntity(40050, 19530, 500, 90, 90.003),
                                    arcEntity(39530, 20025, 500, 359.999, 0.002), hatch,
                                    arcEntity(40050, 20025, 10, 30, 390), arcEntity(40020, 20025, 5, 200, 200)});
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    painttest::expectBoundsNear(frame, 40000, 20000, 40100, 20050, 1e-3);

    const double scale = drawingScale = 2727300.041911 / 100;
    painttest::RecordingTarget target;
    dxf_drawing_paint_target(d.get(), 0, target, {1, 0, 0, 1, -40000, -20000});
    const auto at = [&](double cx, double cy, double radius, double degrees) {
        return std::pair<double, double>{(cx + radius * std::cos(degrees * kDegree) - 40000) * scale,
                                         (cy + radius * std::sin(degrees * kDegree) - 20000) * scale};
    };
    // The ends of each short arc, each in whole units.
    const std::pair<double, double> ends[][2] = {
        {at(40050, 19530, 500, 90), at(40050, 19530, 500, 90.003)},
        {at(39530, 20025, 500, 359.999), at(39530, 20025, 500, 0.002)},
        {at(40070, 19540, 480, 90), at(40070, 19540, 480, 90.003)},
    };
    std::vector<std::string> ellipses;
    std::vector<std::array<int64_t, 4>> lines;
    for (const std::string& call : target.drawables()) {
        if (call.rfind("ellipse", 0) == 0) ellipses.push_back(call);
        long long a, b, c, e;
        const bool twoPoints = std::count(call.begin(), call.end(), ',') == 2;
        if (twoPoints && std::sscanf(call.c_str(), "polyline %lld,%lld %lld,%lld", &a, &b, &c, &e) == 4) {
            lines.push_back({a, b, c, e});
        }
    }
    for (const auto& end : ends) {
        const bool drawn = std::any_of(lines.begin(), lines.end(), [&](const std::array<int64_t, 4>& l) {
            return std::fabs(l[0] - end[0].first) <= 1 && std::fabs(l[1] - end[0].second) <= 1 &&
                   std::fabs(l[2] - end[1].first) <= 1 && std::fabs(l[3] - end[1].second) <= 1;
        });
        EXPECT_TRUE(drawn) << end[0].first << "," << end[0].second << " " << end[1].first << "," << end[1].second;
    }
    // The whole circles: records whose start is their end.
    ASSERT_EQ(ellipses.size(), 2u);
    for (const std::string& e : ellipses) {
        unsigned start = 0, end = 1;
        ASSERT_EQ(std::sscanf(e.c_str(), "ellipse %*d,%*d %*d,%*d %u,%u", &start, &end), 2) << e;
        EXPECT_EQ(start, end) << e;
    }
}

// An arc far past the logical range beside a LINE that reaches its end:
// framed by its own extremes, and drawn inside the view.
TEST(DrawnGeometry, HugeArcsAreFramedByTheirExtremes) {
    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1e10", "21", "5"};
    for (const double radius : {1e300, 1e308}) {
        SCOPED_TRACE(radius);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({line, arcEntity(0, 0, radius, 45, 112.5)}))),
                  1);
        vextest::ScratchDir dir;
        const std::string path = dir.file("sheet.y2d");
        const painttest::PublishedSheet sheet = painttest::publishSheet(d, path);
        painttest::expectBoundsNear(sheet.frame, radius * std::cos(112.5 * M_PI / 180), 0,
                                    radius * std::cos(M_PI / 4), radius, radius * 1e-6);
        YT_Result::Enum end;
        const painttest::LogicalBounds b = painttest::drawableBounds(path, end);
        EXPECT_EQ(end, YT_Result::End_Of_Stream);
        EXPECT_TRUE(b.any && painttest::insideView(b, sheet))
            << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << " in 0,0 " << sheet.right << "," << sheet.top;
    }
}

// Header extents of 12 x 12 beside what reaches 25 and, past them, a LINE
// at x 30 to 33 drawn as it is, through nested INSERTs, or a dimension of
// the drawing's own block there: at the scale the header's extents give the
// frame's first measure, the far LINE lies wholly past the 32-bit range.
// Every drawn point lies on the sheet, the far ones too.
TEST(DrawnGeometry, EveryDrawnPointLiesOnTheSheet) {
    const Groups header = {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0", "30", "0",
                           "9", "$EXTMAX", "10", "12", "20", "12", "30", "0", "0", "ENDSEC"};
    const Groups near = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "25", "21", "20"};
    const Groups far = {"0", "LINE", "8", "0", "10", "30", "20", "5", "11", "33", "21", "5"};
    const Groups nested = concat({{"0", "BLOCK", "8", "0", "2", "INNER", "70", "0", "10", "0", "20", "0"}, far,
                                  {"0", "ENDBLK", "0", "BLOCK", "8", "0", "2", "OUTER", "70", "0", "10", "0", "20",
                                   "0", "0", "INSERT", "8", "0", "2", "INNER", "10", "0", "20", "0", "0", "ENDBLK"}});
    const Groups dimension = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "0", "13", "30", "23", "0",
                              "14", "33", "24", "0", "10", "30", "20", "3", "1", "3"};
    const struct {
        const char* what;
        Groups blocks, entities;
    } cases[] = {
        {"a LINE", {}, far},
        {"a LINE through nested INSERTs", nested, {"0", "INSERT", "8", "0", "2", "OUTER", "10", "0", "20", "0"}},
        {"a dimension's block", {}, dimension},
    };
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Groups all = concat({header, painttest::tables()});
        if (!c.blocks.empty()) all = concat({all, {"0", "SECTION", "2", "BLOCKS"}, c.blocks, {"0", "ENDSEC"}});
        all = concat({all, {"0", "SECTION", "2", "ENTITIES"}, near, c.entities, {"0", "ENDSEC", "0", "EOF"}});
        const std::string dxf = dir.file("far.dxf");
        vextest::writeFile(dxf, dxftest::dxfText(all));
        const Sheet sheet = publishSheet(dxf, dir);
        EXPECT_GE(sheet.frame.right, 33);
        const double width = (sheet.frame.right - sheet.frame.left) * sheet.scale;
        const double height = (sheet.frame.top - sheet.frame.bottom) * sheet.scale;
        size_t farPoints = 0;
        for (const std::vector<Point>& points : sheet.drawn) {
            for (const Point& p : points) {
                EXPECT_TRUE(p.x >= -1 && p.x <= width + 1 && p.y >= -1 && p.y <= height + 1) << p.x << "," << p.y;
                if (p.x >= logical(sheet, 30, 0).x) ++farPoints;
            }
        }
        EXPECT_GE(farPoints, 2u);
    }
}

// ARCs all but whole (0 to 359.99999 degrees) whose ends fall on one logical
// point, beside a line 1,000 long: a record would read as the whole circle
// if it started and ended there, so it stops one 1/65536 of a turn short.
// Where that keeps both its ends within a unit of the arc's (radius 1, some
// 2,700 units) it is such a record, whole centre and radius, its gap where
// the arc's is; a larger one (radius 10) is drawn as points that end there.
TEST(DrawnGeometry, ArcsAllButWholeStopAUnitOfTurnShort) {
    constexpr double kDegree = 0.017453292519943295, kUnit = 6.283185307179586 / 65536;
    const Groups line = {"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1000", "21", "0"};
    const Groups mirrored = {"210", "0", "220", "0", "230", "-1"};
    struct Row {
        const char* name;
        double cx, cy, radius, start, end;
        Groups extra;
        bool record;
    };
    const Row rows[] = {
        {"radius 1 from 0", 500, 20, 1, 0, 359.99999, {}, true},
        {"radius 1 from 123.4", 300, -40, 1, 123.4, 123.39999, {}, true},
        {"radius 1 mirrored", -700, 10, 1, 30, 29.99999, mirrored, true},
        {"radius 10", 500, 20, 10, 0, 359.99999, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({line, arcEntity(row.cx, row.cy, row.radius,
                                                                                        row.start, row.end,
                                                                                        row.extra)}))),
                  1);
        const double scale = drawingScale = 2727300.041911 / 1000;
        painttest::RecordingTarget target;
        dxf_drawing_paint_target(d.get(), 0, target, {1, 0, 0, 1, 0, 0});
        // The arc's end in the drawing: an extrusion of (0, 0, -1) mirrors x.
        const double mirror = row.extra.empty() ? 1 : -1;
        const double ex = mirror * (row.cx + row.radius * std::cos(row.start * kDegree)) * scale,
                     ey = (row.cy + row.radius * std::sin(row.start * kDegree)) * scale;
        const std::vector<std::string> drawn = target.drawables();
        ASSERT_EQ(drawn.size(), 2u);
        const std::string& arc = drawn[1];
        if (row.record) {
            long long x, y, major, minor;
            unsigned start, end, tilt;
            ASSERT_EQ(std::sscanf(arc.c_str(), "ellipse %lld,%lld %lld,%lld %u,%u %u", &x, &y, &major, &minor, &start,
                                  &end, &tilt),
                      7)
                << arc;
            EXPECT_EQ(major, minor);
            EXPECT_EQ(tilt, 0u);
            EXPECT_NEAR(double(major), row.radius * scale, 1.5);
            EXPECT_NEAR(double(x), mirror * row.cx * scale, 1.5);
            EXPECT_NEAR(double(y), row.cy * scale, 1.5);
            EXPECT_EQ((end - start) & 0xFFFF, 65535u) << arc;
            for (const unsigned angle : {start, end}) {
                const double px = x + major * std::cos(angle * kUnit), py = y + major * std::sin(angle * kUnit);
                EXPECT_LE(std::hypot(px - ex, py - ey), 1.0) << arc;
            }
        } else {
            ASSERT_EQ(arc.rfind("polyline", 0), 0u) << arc;
            long long fx, fy, lx, ly;
            ASSERT_EQ(std::sscanf(arc.c_str(), "polyline %lld,%lld", &fx, &fy), 2);
            ASSERT_EQ(std::sscanf(arc.c_str() + arc.rfind(' ') + 1, "%lld,%lld", &lx, &ly), 2);
            EXPECT_LE(std::hypot(fx - ex, fy - ey), 1.5) << arc;
            EXPECT_LE(std::hypot(lx - ex, ly - ey), 1.5) << arc;
            EXPECT_GT(std::count(arc.begin(), arc.end(), ' '), 16) << arc;
        }
    }
}

// ---------------------------------------------------------------- hatches

using Loop = std::vector<dxf_logical_point>;

// Records the loops of the contours and polygons drawn, and the other
// drawables as the recorder does.
class RegionTarget : public painttest::RecordingTarget {
public:
    std::vector<std::vector<Loop>> contours;
    std::vector<Loop> polygons;
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        painttest::RecordingTarget::contour(points, sizes, loops);
        contours.emplace_back();
        for (size_t i = 0; i < loops; ++i) {
            contours.back().emplace_back(points, points + sizes[i]);
            points += sizes[i];
        }
    }
    void polygon(const dxf_logical_point* points, size_t count) override {
        painttest::RecordingTarget::polygon(points, count);
        polygons.emplace_back(points, points + count);
    }
};

// Whether the point (x, y) is filled by LOOPS under the non-zero winding
// rule and under the even-odd rule.
struct Fill {
    bool nonZero, evenOdd;
};
Fill fillAt(const std::vector<Loop>& loops, double x, double y) {
    int winding = 0, crossings = 0;
    for (const Loop& loop : loops) {
        for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const dxf_logical_point a = loop[j], b = loop[i];
            if ((a.y > y) == (b.y > y)) continue;
            const double cross = a.x + (y - a.y) * (b.x - a.x) / double(b.y - a.y);
            if (cross <= x) continue;
            crossings += 1;
            winding += b.y > a.y ? 1 : -1;
        }
    }
    return {winding != 0, crossings % 2 == 1};
}

// A closed polyline path through POINTS (x, y pairs, as text) with BULGES
// (one per point, empty for none).
Groups polylinePath(const std::vector<std::string>& points, const std::vector<std::string>& bulges = {}) {
    Groups g = {"92", "2", "72", bulges.empty() ? "0" : "1", "73", "1", "93", std::to_string(points.size() / 2)};
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        g = concat({g, {"10", points[i], "20", points[i + 1]}});
        if (!bulges.empty()) g = concat({g, {"42", bulges[i / 2]}});
    }
    return g;
}

Groups hatch(const std::vector<Groups>& paths) {
    Groups g = {"0", "HATCH", "8", "0", "2", "SOLID", "70", "1", "71", "0", "91", std::to_string(paths.size())};
    for (const Groups& path : paths) g = concat({g, path});
    return concat({g, {"75", "0", "76", "1", "98", "0"}});
}

RegionTarget paintRegion(const Groups& entities) {
    dxftest::Drawing d;
    RegionTarget target;
    EXPECT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
    drawingScale = 10;
    dxf_drawing_paint_target(d.get(), 0, target);
    return target;
}

TEST(DrawnGeometry, HatchPathsFillAsLoopsAndIslandsAsHoles) {
    // Two separate squares: their edges and one contour of two loops;
    // nothing between them is filled.
    const Groups squares = hatch({polylinePath({"0", "0", "2", "0", "2", "2", "0", "2"}),
                                  polylinePath({"4", "0", "6", "0", "6", "2", "4", "2"})});
    const RegionTarget two = paintRegion(squares);
    const Calls drawn = two.drawables();
    ASSERT_EQ(drawn.size(), 9u);
    EXPECT_EQ(drawn.back(), "contour | 0,0 20,0 20,20 0,20 | 40,0 60,0 60,20 40,20");
    EXPECT_TRUE(two.polygons.empty());
    struct Probe {
        double x, y;
        bool filled;
    };
    auto expectFill = [](const std::vector<Loop>& loops, std::initializer_list<Probe> probes) {
        for (const Probe& p : probes) {
            const Fill f = fillAt(loops, p.x, p.y);
            EXPECT_EQ(f.nonZero, p.filled) << p.x << "," << p.y;
            EXPECT_EQ(f.evenOdd, p.filled) << p.x << "," << p.y;
        }
    };
    ASSERT_EQ(two.contours.size(), 1u);
    expectFill(two.contours[0], {{10, 10, true}, {30, 10, false}, {50, 10, true}, {30, 25, false}});

    // A square with a square island (both written counter-clockwise), an
    // island inside that, and a round island of two half circles: the
    // islands turn against the loop around them, so the holes show under
    // either rule.
    const Groups nested = hatch({polylinePath({"0", "0", "10", "0", "10", "10", "0", "10"}),
                                 polylinePath({"3", "3", "7", "3", "7", "7", "3", "7"}),
                                 polylinePath({"4.5", "4.5", "5.5", "4.5", "5.5", "5.5", "4.5", "5.5"}),
                                 polylinePath({"8", "1", "9", "1"}, {"1", "1"})});
    const RegionTarget holes = paintRegion(nested);
    ASSERT_EQ(holes.contours.size(), 1u);
    const std::vector<Loop>& loops = holes.contours[0];
    ASSERT_EQ(loops.size(), 4u);
    EXPECT_EQ(loops[1], (Loop{{30, 70}, {70, 70}, {70, 30}, {30, 30}}));  // the island, reversed
    expectFill(loops, {{10, 10, true}, {40, 40, false}, {50, 50, true}, {65, 50, false}, {85, 10, false},
                       {95, 50, true}, {110, 50, false}});

    // Through the stream: a contour record of two loops, no polygon.
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, squares)), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("hatch.y2d");
    painttest::paintY2D(d, path);
    std::vector<std::vector<int32_t>> contourLoops;
    int polygons = 0;
    EXPECT_EQ(painttest::readObjects(path,
                                     [&](const YT_Object& o, YT_Stream&) {
                                         if (auto* c = dynamic_cast<const YT_Contour*>(&o))
                                             contourLoops.push_back(c->loop_sizes());
                                         polygons += dynamic_cast<const YT_Polygon*>(&o) != nullptr;
                                     }),
              YT_Result::End_Of_Stream);
    EXPECT_EQ(contourLoops, (std::vector<std::vector<int32_t>>{{4, 4}}));
    EXPECT_EQ(polygons, 0);

    // One boundary path stays one polygon.
    const RegionTarget one = paintRegion(hatch({polylinePath({"0", "0", "2", "0", "2", "2"})}));
    EXPECT_TRUE(one.contours.empty());
    EXPECT_EQ(one.polygons, (std::vector<Loop>{{{0, 0}, {20, 0}, {20, 20}}}));
}

// A round hatch a quarter of a 1,000-unit sheet across: its region follows
// the circle by points whose chords stray from it by 2^-17 of the sheet at
// most (some 21 units), a few hundred of them; its edges are two records.
TEST(DrawnGeometry, RoundHatchFillsByPointsCloseToItsCircle) {
    constexpr double kSheet = 2727300.041911, kChordError = kSheet / 131072;
    drawingScale = kSheet / 1000;
    dxftest::Drawing d;
    RegionTarget target;
    const Groups circle = hatch({polylinePath({"250", "500", "500", "500"}, {"1", "1"})});
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, circle)), 1);
    dxf_drawing_paint_target(d.get(), 0, target);
    ASSERT_EQ(target.polygons.size(), 1u);
    const Loop& loop = target.polygons[0];
    EXPECT_GT(loop.size(), 100u);
    EXPECT_LT(loop.size(), 1000u);
    const double cx = 375 * drawingScale, cy = 500 * drawingScale, r = 125 * drawingScale;
    for (size_t i = 0; i < loop.size(); ++i) {
        const dxf_logical_point a = loop[i], b = loop[(i + 1) % loop.size()];
        EXPECT_NEAR(std::hypot(a.x - cx, a.y - cy), r, 2);
        EXPECT_GT(std::hypot((a.x + b.x) / 2.0 - cx, (a.y + b.y) / 2.0 - cy), r - kChordError - 2);
    }
    size_t records = 0;
    for (const std::string& c : target.drawables()) records += c.rfind("ellipse", 0) == 0;
    EXPECT_EQ(records, 2u);
}

// An arc 700 sheets in radius (its circle fits the 32-bit range) over 350
// degrees takes some 20,600 points. Drawn as an edge and as the region of a
// hatch, every chord between them stays within 2^-17 of the sheet of the
// arc, but for the whole units of the points. A paint takes 2^22 points
// along arcs, 16 to 32 MB of Y2D: each arc after those is drawn with 16
// pieces.
TEST(DrawnGeometry, PointsAlongHugeArcsKeepTheirBoundUntilThePaintHasDrawnItsShare) {
    constexpr double kSheet = 2727300.041911, kChordError = kSheet / 131072;
    const double radius = 700000, a = 5 * 0.017453292519943295;
    auto text = [](double v) {
        char s[32];
        std::snprintf(s, sizeof s, "%.17g", v);
        return std::string(s);
    };
    const std::string x = text(radius * std::cos(a)), y = text(radius * std::sin(a));
    const std::string bulge = text(std::tan((2 * M_PI - 2 * a) / 4));
    const Groups edge = {"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0",
                         "10", x, "20", y, "42", bulge, "10", x, "20", "-" + y};

    class Points : public painttest::IgnoringTarget {
    public:
        std::vector<Loop> lines, regions;
        void polyline(const dxf_logical_point* points, size_t count) override {
            lines.emplace_back(points, points + count);
        }
        void polygon(const dxf_logical_point* points, size_t count) override {
            regions.emplace_back(points, points + count);
        }
    };
    auto paint = [](const Groups& blocks, const Groups& entities, Points& target) {
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing(blocks, entities)), 1);
        drawingScale = kSheet / 1000;
        dxf_drawing_paint_target(d.get(), 0, target);
    };
    Points drawn;
    paint({}, concat({edge, hatch({polylinePath({x, y, x, "-" + y}, {bulge, "0"})})}), drawn);
    // The edge, the hatch's bulged edge and its closing line; its region.
    ASSERT_EQ(drawn.lines.size(), 3u);
    ASSERT_EQ(drawn.regions.size(), 1u);
    const double r = radius * drawingScale;
    for (const Loop* arc : {&drawn.lines[0], &drawn.lines[1], &drawn.regions[0]}) {
        EXPECT_GT(arc->size(), 20000u);
        double worst = 0;
        for (size_t i = 0; i + 1 < arc->size(); ++i) {
            const dxf_logical_point p = (*arc)[i], q = (*arc)[i + 1];
            worst = std::max({worst, std::fabs(std::hypot(double(p.x), double(p.y)) - r),
                              std::fabs(std::hypot((p.x + double(q.x)) / 2, (p.y + double(q.y)) / 2) - r)});
        }
        EXPECT_LE(worst, kChordError + 1.5);
    }

    // The edge in a block inserted 210 times: the arcs drawn before the
    // paint's 2^22 points keep all of theirs.
    const Groups block = concat({{"0", "BLOCK", "8", "0", "2", "ARC", "70", "0", "10", "0", "20", "0"}, edge,
                                 {"0", "ENDBLK"}});
    Groups inserts;
    for (int i = 0; i < 210; ++i) {
        inserts = concat({inserts, {"0", "INSERT", "8", "0", "2", "ARC", "10", "0", "20", "0"}});
    }
    Points repeated;
    paint(block, inserts, repeated);
    ASSERT_EQ(repeated.lines.size(), 210u);
    const size_t whole = drawn.lines[0].size();
    size_t before = 0;
    for (const Loop& line : repeated.lines) {
        EXPECT_EQ(line.size(), before < (size_t(1) << 22) ? whole : 17u) << before;
        before += line.size() - 1;
    }
    EXPECT_EQ(repeated.lines.back().size(), 17u);
}

// The R2000 drawing of the ezdxf fixtures holds a hatch of a square polyline
// path and a triangular edge path: two loops.
TEST(DrawnGeometry, FixtureHatchOfTwoPathsPaintsTwoLoops) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("fixture.dxf");
    const vextest::CommandResult made =
        vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_fixture.py"), "make", "R2000", path});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    int hatches = 0;
    for (const dxftest::Entity& e : dxftest::entities(d)) {
        if (e.header.kind != DXF_ENTITY_HATCH) continue;
        hatches += 1;
        RegionTarget target;
        drawingScale = 10;
        ASSERT_EQ(dxf_paint_entity(d.get(), 0, target, e.header, &e.record, kDxfIdentityPlacement), 1);
        EXPECT_EQ(target.drawables().back(), "contour | 0,0 50,0 50,50 0,50 | 100,0 150,0 100,50");
        EXPECT_TRUE(target.polygons.empty());
    }
    EXPECT_EQ(hatches, 1);
}

// Loops past what one contour record holds go into several contours; a loop
// stays with the islands it holds and is never cut, even when it alone is
// past that size.
TEST(DrawnGeometry, LargeHatchesSplitIntoContoursOfWholeLoops) {
    struct Ring {
        double cx, radius;
        size_t points;
    };
    const Ring rings[] = {{0, 1000, 40000}, {0, 10, 4}, {3000, 1000, 40000}, {6000, 1000, 70000}};
    std::vector<dxf_hatch_point> starts, ends;
    for (const Ring& r : rings) {
        for (size_t i = 0; i < r.points; ++i) {
            const double a = 6.283185307179586 * double(i) / double(r.points);
            const double b = 6.283185307179586 * double(i + 1) / double(r.points);
            starts.push_back({r.cx + r.radius * std::cos(a), r.radius * std::sin(a), 0, i == 0 ? 1 : 0, 0});
            ends.push_back({r.cx + r.radius * std::cos(b), r.radius * std::sin(b), 0, 0, 0});
        }
    }
    dxf_hatch record{};
    record.starts = starts.data();
    record.ends = ends.data();
    record.edge_count = static_cast<int32_t>(starts.size());
    record.has_line_edges = 1;
    dxf_entity_header h{};
    h.kind = DXF_ENTITY_HATCH;
    h.colour = 7;

    class Sizes : public painttest::IgnoringTarget {
    public:
        std::vector<std::vector<int32_t>> contours;
        size_t polygons = 0;
        void polygon(const dxf_logical_point*, size_t) override { ++polygons; }
        void contour(const dxf_logical_point*, const int32_t* sizes, size_t loops) override {
            contours.emplace_back(sizes, sizes + loops);
        }
    } target;
    dxftest::Drawing d;
    drawingScale = 1000;
    ASSERT_EQ(dxf_paint_entity(d.get(), 0, target, h, &record, kDxfIdentityPlacement), 1);
    EXPECT_EQ(target.contours, (std::vector<std::vector<int32_t>>{{40000, 4}, {40000}, {70000}}));
    EXPECT_EQ(target.polygons, 0u);
}

// ---------------------------------------------------------------- wide outlines

// A closed LWPOLYLINE of constant width is drawn as its edges, the closing
// one included, with its width; one of two points is a dot, unless its
// edges bulge: a ring, drawn as its two arcs with its width.
TEST(DrawnGeometry, ClosedWideLwpolylinesDrawTheirEdgesWithTheirWidth) {
    auto weightsAndDrawables = [](const Groups& entity) {
        Calls out;
        for (const std::string& c : painttest::paint({}, entity, 100).calls) {
            if (c.rfind("weight", 0) == 0 || c.rfind("polyline", 0) == 0 || c.rfind("filled", 0) == 0 ||
                c.rfind("ellipse", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    };
    const Groups rectangle = {"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "43", "0.5",
                              "10", "0", "20", "0", "10", "40", "20", "0", "10", "40", "20", "20", "10", "0", "20", "20"};
    EXPECT_EQ(weightsAndDrawables(rectangle),
              (Calls{"weight 50", "polyline 0,0 4000,0", "weight 0", "weight 50", "polyline 4000,0 4000,2000",
                     "weight 0", "weight 50", "polyline 4000,2000 0,2000", "weight 0", "weight 50",
                     "polyline 0,2000 0,0", "weight 0"}));
    const Groups dot = {"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "1", "43", "0.5",
                        "10", "0", "20", "0", "10", "2", "20", "0"};
    EXPECT_EQ(weightsAndDrawables(dot), (Calls{"filled 100,0 4,4 0,0 0"}));
    // Diameter 20 on its centre line, width 1: two half circles around
    // (10, 0), below the chord and back above it, with line weight 1.
    const Groups ring = {"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "1", "43", "1",
                         "10", "0", "20", "0", "42", "1", "10", "20", "20", "0", "42", "1"};
    EXPECT_EQ(weightsAndDrawables(ring), (Calls{"weight 100", "ellipse 1000,0 1000,1000 32768,0 0", "weight 0",
                                                "weight 100", "ellipse 1000,0 1000,1000 0,32768 0", "weight 0"}));
}

}  // namespace
