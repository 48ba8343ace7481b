// Pattern hatches (group 70 of 0) drawn as their pattern's lines: each
// pattern line a family of parallel lines through its base point plus
// whole multiples of its offset, dashed from there both ways, cut to the
// loops the hatch's style keeps; without fill or outline. Patterns that
// cannot be drawn are filled, as solid hatches are, and told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::concat;
using painttest::Groups;

constexpr double kScale = 1000;  // logical units per drawing unit

struct Segment {
    double x1, y1, x2, y2;
};

// A target that keeps the lines drawn, in drawing units, and counts what
// else is drawn.
class LinesTarget : public painttest::IgnoringTarget {
public:
    std::vector<Segment> lines;
    int others = 0;     // polylines of more points, polygons, contours, ellipses, texts
    bool filled = false;  // fill was asked for
    std::vector<int32_t> patterns;

    void polyline(const dxf_logical_point* p, size_t count) override {
        if (count != 2) {
            ++others;
        } else {
            lines.push_back({p[0].x / kScale, p[0].y / kScale, p[1].x / kScale, p[1].y / kScale});
        }
    }
    void polygon(const dxf_logical_point*, size_t) override { ++others; }
    void contour(const dxf_logical_point*, const int32_t*, size_t) override { ++others; }
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override { ++others; }
    void text(dxf_logical_point, const std::u16string&) override { ++others; }
    void fill(bool on) override { filled = filled || on; }
    void line_pattern(int32_t p) override { patterns.push_back(p); }
};

// Paints the loaded drawing D at kScale; what it left out is in LEFT.
LinesTarget paintLines(const dxftest::Drawing& d, dxf_left_out* left = nullptr) {
    LinesTarget target;
    drawingScale = kScale;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    if (left) {
        EXPECT_EQ(dxf_drawing_left_out(d.get(), left), 1);
    }
    return target;
}

// How many of OURS lie within TOLERANCE of a line of THEIRS, end for end,
// each matched once; a dot (a line of no length) matches the shortest line
// the stream draws at its place.
// A line runs either way: a dash along its line's direction, a whole piece
// of an undashed line as the boundary gives it.
size_t matched(std::vector<Segment> ours, const std::vector<Segment>& theirs, double tolerance) {
    size_t found = 0;
    std::vector<bool> used(ours.size());
    std::sort(ours.begin(), ours.end(), [](const Segment& a, const Segment& b) { return a.x1 < b.x1; });
    const auto find = [&](const Segment& t) {
        auto from = std::lower_bound(ours.begin(), ours.end(), t.x1 - tolerance,
                                     [](const Segment& s, double x) { return s.x1 < x; });
        for (auto o = from; o != ours.end() && o->x1 <= t.x1 + tolerance; ++o) {
            const size_t i = static_cast<size_t>(o - ours.begin());
            if (used[i] || std::fabs(o->y1 - t.y1) > tolerance || std::fabs(o->x2 - t.x2) > tolerance ||
                std::fabs(o->y2 - t.y2) > tolerance)
                continue;
            used[i] = true;
            return true;
        }
        return false;
    };
    for (const Segment& t : theirs) found += find(t) || find({t.x2, t.y2, t.x1, t.y1}) ? 1 : 0;
    return found;
}

// Points along the marks of A, a quarter unit apart and at least END from
// their ends (marks shorter than twice END give none), that lie farther
// than NEAR from every mark of B.
size_t uncovered(const std::vector<Segment>& a, const std::vector<Segment>& b, double near, double end) {
    constexpr double kStep = 0.25, kCell = 0.5;
    const auto samples = [&](const Segment& s, double from, auto&& take) {
        const double length = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
        for (double t = from; t <= length - from; t += kStep) {
            const double f = length > 0 ? t / length : 0;
            take(s.x1 + f * (s.x2 - s.x1), s.y1 + f * (s.y2 - s.y1));
        }
    };
    // B's marks by the cells their samples lie in.
    std::map<std::pair<long, long>, std::vector<size_t>> cells;
    const auto cellOf = [](double v) { return static_cast<long>(std::floor(v / kCell)); };
    for (size_t i = 0; i < b.size(); ++i) {
        samples(b[i], 0, [&](double x, double y) { cells[{cellOf(x), cellOf(y)}].push_back(i); });
        cells[{cellOf(b[i].x2), cellOf(b[i].y2)}].push_back(i);
    }
    const auto distance = [](const Segment& s, double x, double y) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, squared = dx * dx + dy * dy;
        const double t = squared > 0 ? std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / squared, 0.0, 1.0) : 0;
        return std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy);
    };
    size_t missed = 0;
    for (const Segment& s : a) {
        samples(s, end, [&](double x, double y) {
            for (long i = cellOf(x) - 1; i <= cellOf(x) + 1; ++i) {
                for (long j = cellOf(y) - 1; j <= cellOf(y) + 1; ++j) {
                    const auto found = cells.find({i, j});
                    if (found == cells.end()) continue;
                    for (size_t k : found->second) {
                        if (distance(b[k], x, y) <= near) return;
                    }
                }
            }
            ++missed;
        });
    }
    return missed;
}

// ezdxf makes one hatch in a drawing of its own for each case, saves it as
// PREFIX plus the case's number, reads it again and prints the lines of its
// pattern as its hatching module lays them ("x1 y1 x2 y2"), after a line
// "== NAME" for each case.
const char* const kEzdxfPatterns = R"(
import sys, ezdxf
from ezdxf.render import hatching
from ezdxf.math import Vec2
prefix = sys.argv[1]
body = [(80, 90), (300, 90), (300, 110), (200, 110), (200, 200), (180, 200), (180, 110), (80, 110)]
def square(h, a, b, flags=1):
    h.paths.add_polyline_path([(a, a), (b, a), (b, b), (a, b)], is_closed=True, flags=flags)
def half_disc(h):
    e = h.paths.add_edge_path()
    e.add_line((300, 150), (360, 150))
    e.add_arc((330, 150), 30, 0, 180)
def slot(h):
    e = h.paths.add_edge_path()
    e.add_line((10, 0), (50, 0))
    e.add_arc((50, 10), 10, 270, 90)
    e.add_line((50, 20), (10, 20))
    e.add_ellipse((10, 10), major_axis=(0, 10), ratio=0.5, start_angle=0, end_angle=180)
def turned(h):
    h.paths.add_polyline_path([(0, 0), (40, 10), (30, 50), (-5, 35)], is_closed=True)
def islands(h):
    square(h, 0, 60, 1)
    square(h, 10, 50, 16)
    square(h, 20, 40, 0)
def bulged(h):
    h.paths.add_polyline_path([(0, 0, 0), (40, 0, 1), (40, 20, 0), (0, 20, 0.4)], is_closed=True)
def spline(h):
    e = h.paths.add_edge_path()
    e.add_spline(control_points=[(0, 0), (20, 40), (40, -20), (60, 20)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1],
                 degree=3)
    e.add_line((60, 20), (0, 0))
# Name, pattern, scale, angle, boundary, style, and whether ezdxf's lines
# are exact: its hatching places each line at its distance from the base
# line rounded, which moves the dashes of lines whose offset runs far along
# them, leaves slivers where a line meets a corner, and it cuts curves
# exactly where the painter follows them by chords.
cases = [
    ("ANSI31 of the sample's section A-A", "ANSI31", 2, 0, body, 0, True),
    ("ANSI31 over a square", "ANSI31", 1, 0, lambda h: square(h, 0, 40), 0, True),
    ("ANSI31 turned and scaled over a turned quadrilateral", "ANSI31", 1.5, 30, turned, 0, True),
    ("ANSI37 over islands, style 0", "ANSI37", 2, 0, islands, 0, True),
    ("ANSI37 over islands, style 1", "ANSI37", 2, 0, islands, 1, True),
    ("ANSI37 over islands, style 2", "ANSI37", 2, 0, islands, 2, True),
    ("ANSI33: a solid and a dashed line", "ANSI33", 1, 10, lambda h: square(h, 0, 50), 0, True),
    ("DOTS", "DOTS", 2, 0, lambda h: square(h, 0, 30), 0, True),
    ("BRICK turned", "BRICK", 0.5, 15, lambda h: square(h, 0, 30), 0, True),
    ("ANSI37 of the sample's half disc", "ANSI37", 3, 0, half_disc, 0, False),
    ("BRICK over a slot of arcs and an elliptic arc", "BRICK", 0.5, 15, slot, 0, False),
    ("ESCHER", "ESCHER", 0.3, 0, lambda h: square(h, 0, 60), 0, False),
    ("GRAVEL over bulged edges", "GRAVEL", 0.2, 0, bulged, 0, False),
    ("DASH upright over a spline edge", "DASH", 0.5, 90, spline, 0, False),
]
for number, (name, pattern, scale, angle, boundary, style, exact) in enumerate(cases):
    doc = ezdxf.new("R2000")
    h = doc.modelspace().add_hatch(color=1, dxfattribs={"hatch_style": style})
    h.set_pattern_fill(pattern, scale=scale, angle=angle)
    if callable(boundary):
        boundary(h)
    else:
        h.paths.add_polyline_path(boundary, is_closed=True)
    path = "%s%d.dxf" % (prefix, number)
    doc.saveas(path)
    h = ezdxf.readfile(path).modelspace().query("HATCH")[0]
    print("==", "exact" if exact else "near", name)
    for s, e in hatching.hatch_entity(h):
        print("%.9f %.9f %.9f %.9f" % (s.x, s.y, e.x, e.y))
)";

// Patterns of the predefined sets as ezdxf writes them, over boundaries of
// lines, arcs, an elliptic arc, bulges and a spline, and islands of each
// style: the lines ezdxf's hatching lays are those drawn. Where its lines
// are exact, each is drawn at its place, ends within the units truncation
// moves a point, and nothing else is drawn; elsewhere every point of its
// lines but their ends lies on one drawn, and every point drawn on one of
// its lines.
TEST(HatchPatterns, LinesAreThoseEzdxfLays) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string prefix = dir.file("pattern");
    const vextest::CommandResult laid = vextest::run({vextest::kPython, "-c", kEzdxfPatterns, prefix});
    ASSERT_EQ(laid.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << laid.errors;
    struct Case {
        std::string name;
        bool exact;
        std::vector<Segment> lines;
    };
    std::vector<Case> cases;
    std::istringstream lines(laid.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0) {
            const bool exact = line.rfind("== exact ", 0) == 0;
            cases.push_back({line.substr(exact ? 9 : 8), exact, {}});
            continue;
        }
        ASSERT_FALSE(cases.empty()) << line;
        Segment s;
        std::istringstream values(line);
        ASSERT_TRUE(values >> s.x1 >> s.y1 >> s.x2 >> s.y2) << line;
        cases.back().lines.push_back(s);
    }
    ASSERT_EQ(cases.size(), 14u);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.lines.empty());
        dxftest::Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, (prefix + std::to_string(i) + ".dxf").c_str()), 1);
        dxf_left_out left;
        const LinesTarget drawn = paintLines(d, &left);
        EXPECT_TRUE(left.empty());
        // Lines only: no outline, no fill, no line type over the dashes.
        EXPECT_EQ(drawn.others, 0);
        EXPECT_FALSE(drawn.filled);
        EXPECT_EQ(drawn.patterns.back(), 1);
        if (c.exact) {
            EXPECT_EQ(drawn.lines.size(), c.lines.size());
            EXPECT_EQ(matched(drawn.lines, c.lines, 2.5 / kScale), c.lines.size());
        } else {
            EXPECT_EQ(uncovered(c.lines, drawn.lines, 2.5 / kScale, 0.25), 0u);
            EXPECT_EQ(uncovered(drawn.lines, c.lines, 2.5 / kScale, 0.25), 0u);
            EXPECT_NEAR(double(drawn.lines.size()), double(c.lines.size()), std::max(3.0, c.lines.size() * 0.02));
        }
    }
}

}  // namespace
