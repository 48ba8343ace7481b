// Pattern hatches (group 70 of 0) drawn as their pattern's lines: each
// pattern line a family of parallel lines through its base point plus
// whole multiples of its offset, dashed from there both ways, cut to the
// loops the hatch's style keeps; without fill or outline. Patterns that
// cannot be drawn are filled, as solid hatches are, and told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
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

// How many of THEIRS have a line of OURS within TOLERANCE, end for end,
// each matched once; a dot (a line of no length) matches the shortest line
// the stream draws at its place. A line may run either way: a dash runs
// along its line's direction, a whole piece of an undashed line as the
// boundary gives it.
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
// "== exact NAME" or "== near NAME" for each case.
const char* const kEzdxfPatterns = R"(
import sys, ezdxf
from ezdxf.render import hatching
prefix = sys.argv[1]
def square(h, a, b, flags=1):
    h.paths.add_polyline_path([(a, a), (b, a), (b, b), (a, b)], is_closed=True, flags=flags)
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
    ("ANSI31 over a square", "ANSI31", 1, 0, lambda h: square(h, 0, 40), 0, True),
    ("ANSI31 turned and scaled over a turned quadrilateral", "ANSI31", 1.5, 30, turned, 0, True),
    ("ANSI37 over islands, style 0", "ANSI37", 2, 0, islands, 0, True),
    ("ANSI37 over islands, style 1", "ANSI37", 2, 0, islands, 1, True),
    ("ANSI37 over islands, style 2", "ANSI37", 2, 0, islands, 2, True),
    ("ANSI33: a solid and a dashed line", "ANSI33", 1, 10, lambda h: square(h, 0, 50), 0, True),
    ("DOTS", "DOTS", 2, 0, lambda h: square(h, 0, 30), 0, True),
    ("BRICK turned", "BRICK", 0.5, 15, lambda h: square(h, 0, 30), 0, True),
    ("BRICK over a slot of arcs and an elliptic arc", "BRICK", 0.5, 15, slot, 0, False),
    ("ESCHER", "ESCHER", 0.3, 0, lambda h: square(h, 0, 60), 0, False),
    ("GRAVEL over bulged edges", "GRAVEL", 0.2, 0, bulged, 0, False),
    ("DASH upright over a spline edge", "DASH", 0.5, 90, spline, 0, False),
]
for number, (name, pattern, scale, angle, boundary, style, exact) in enumerate(cases):
    doc = ezdxf.new("R2000")
    h = doc.modelspace().add_hatch(color=1, dxfattribs={"hatch_style": style})
    h.set_pattern_fill(pattern, scale=scale, angle=angle)
    boundary(h)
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
    const vextest::CommandResult laid = vextest::runEzdxf({"-c", kEzdxfPatterns, prefix});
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
    ASSERT_EQ(cases.size(), 12u);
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
        ASSERT_FALSE(drawn.patterns.empty());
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

// The pattern hatches of real files, drawn as the lines ezdxf's hatching
// lays in them (read as ezdxf recovers them): the sample drawing's sheets 2
// (section A-A, one ANSI31 hatch over a polyline path) and 3 (an ANSI37 half
// disc of a line and an arc), which fill only their solid hatch (sheet 2's
// insert), and a sheet of librecad-data whose eight ANSI31 hatches hold
// their lines at 45 degrees unturned, its pattern angle (52) written in
// radians. None is told as left out.
TEST(HatchPatterns, RealFilesShowTheirPatterns) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const std::string folder = std::string(VEX_SAMPLES) + "/drawing/";
    const struct {
        std::string path;
        int hatches;  // pattern hatches of the main list
        bool exact;   // straight edges only
        int fills;    // polygons and contours of the whole sheet; -1 not counted
    } files[] = {
        {folder + "sheet2.dxf", 1, true, 1},
        {folder + "sheet3.dxf", 1, false, 0},
        {"/usr/share/librecad/library/misc/a3.dxf", 8, false, -1},
    };
    const char* const script = R"(
import sys, ezdxf
from ezdxf import recover
from ezdxf.render import hatching
for path in sys.argv[1:]:
    print("==", path)
    doc, auditor = recover.readfile(path)
    for h in doc.modelspace().query("HATCH"):
        for s, e in hatching.hatch_entity(h):
            print("%.9f %.9f %.9f %.9f" % (s.x, s.y, e.x, e.y))
)";
    std::vector<std::string> argv = {"-c", script};
    for (const auto& f : files) {
        ASSERT_TRUE(std::ifstream(f.path).good()) << f.path << " is missing (librecad-data is installed by "
                                                  << "scripts/install-deps)";
        argv.push_back(f.path);
    }
    const vextest::CommandResult laid = vextest::runEzdxf(argv);
    ASSERT_EQ(laid.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << laid.errors;
    std::vector<std::vector<Segment>> theirs;
    std::istringstream lines(laid.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0) {
            theirs.emplace_back();
            continue;
        }
        ASSERT_FALSE(theirs.empty()) << line;
        Segment s;
        std::istringstream values(line);
        ASSERT_TRUE(values >> s.x1 >> s.y1 >> s.x2 >> s.y2) << line;
        theirs.back().push_back(s);
    }
    ASSERT_EQ(theirs.size(), std::size(files));
    for (size_t i = 0; i < std::size(files); ++i) {
        const auto& f = files[i];
        SCOPED_TRACE(f.path);
        dxftest::Drawing d;
        ASSERT_EQ(dxf_drawing_load(d.get(), 0, f.path.c_str()), 1);
        LinesTarget pattern;
        drawingScale = kScale;
        int patternHatches = 0;
        for (const dxftest::Entity& e : dxftest::entities(d)) {
            if (e.header.kind != DXF_ENTITY_HATCH || e.record.hatch.solid != 0) continue;
            ++patternHatches;
            ASSERT_EQ(dxf_paint_entity(d.get(), 0, pattern, e.header, &e.record, kDxfIdentityPlacement), 1);
        }
        EXPECT_EQ(patternHatches, f.hatches);
        EXPECT_EQ(pattern.others, 0);
        EXPECT_FALSE(pattern.filled);
        ASSERT_FALSE(theirs[i].empty());
        EXPECT_EQ(uncovered(theirs[i], pattern.lines, 2.5 / kScale, 0.25), 0u);
        EXPECT_EQ(uncovered(pattern.lines, theirs[i], 2.5 / kScale, 0.25), 0u);
        if (f.exact) {
            EXPECT_EQ(pattern.lines.size(), theirs[i].size());
            EXPECT_EQ(matched(pattern.lines, theirs[i], 2.5 / kScale), theirs[i].size());
        } else {
            EXPECT_NEAR(double(pattern.lines.size()), double(theirs[i].size()), std::max(3.0, theirs[i].size() * 0.02));
        }
        class Fills : public painttest::IgnoringTarget {
        public:
            int count = 0;
            void polygon(const dxf_logical_point*, size_t) override { ++count; }
            void contour(const dxf_logical_point*, const int32_t*, size_t) override { ++count; }
        } fills;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, fills), 1);
        dxf_left_out left;
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(left.dense_hatch_patterns, 0u);
        if (f.fills >= 0) {
            EXPECT_EQ(fills.count, f.fills);
        }
    }
}

// A hatch of the square (0, 0)-(10, 10), one polyline path, on LAYER; a
// pattern one (70 of 0) with the pattern groups PATTERN (78 and what
// follows) when SOLID is "0".
Groups squareHatch(const Groups& pattern, const std::string& solid = "0", const std::string& layer = "0") {
    return concat({{"0", "HATCH", "8", layer, "10", "0", "20", "0", "30", "0", "2", "USER", "70", solid, "71", "0",
                    "91", "1", "92", "3", "72", "0", "73", "1", "93", "4", "10", "0", "20", "0", "10", "10", "20", "0",
                    "10", "10", "20", "10", "10", "0", "20", "10", "97", "0", "75", "0", "76", "0", "52", "0", "41",
                    "1", "77", "0"},
                   pattern, {"98", "0"}});
}

// A pattern line: angle, base point, offset and dashes.
Groups patternLine(const std::string& angle, const std::string& x, const std::string& y, const std::string& dx,
                   const std::string& dy, const std::vector<std::string>& dashes = {}) {
    Groups g = {"53", angle, "43", x, "44", y, "45", dx, "46", dy, "79", std::to_string(dashes.size())};
    for (const std::string& dash : dashes) {
        g.push_back("49");
        g.push_back(dash);
    }
    return g;
}

// The pattern groups of COUNT pattern lines, each made by LINE(i).
template <class Line>
Groups patternOf(size_t count, Line&& line) {
    Groups g = {"78", std::to_string(count)};
    for (size_t i = 0; i < count; ++i) {
        const Groups one = line(i);
        g.insert(g.end(), one.begin(), one.end());
    }
    return g;
}

// The dashes PERIOD repeated until there are COUNT of them.
std::vector<std::string> repeated(const std::vector<std::string>& period, size_t count) {
    std::vector<std::string> dashes;
    for (size_t i = 0; i < count; ++i) dashes.push_back(period[i % period.size()]);
    return dashes;
}

// The record keeps the solid-fill flag (70; a hatch without it is solid)
// and the pattern lines: their angle, base point, offset and dashes, as
// many lines as 78 declares and as many dashes of each as its 79 does; a
// dash before any line belongs to none. Counts of two billion keep what
// the file holds.
TEST(HatchPatterns, TheRecordKeepsItsSolidFlagAndItsPattern) {
    const Groups pattern = {"49", "99",
                            "78", "2",
                            "53", "45", "43", "1", "44", "2", "45", "-3", "46", "3", "79", "2",
                            "49", "5", "49", "-2", "49", "7",
                            "53", "135", "43", "0.5", "44", "0", "45", "-3", "46", "-3", "79", "0",
                            "53", "90", "43", "0", "44", "0", "45", "1", "46", "0", "79", "1", "49", "4"};
    dxftest::Drawing d;
    const Groups huge = {"78", "2000000000", "53", "0", "45", "0", "46", "1", "79", "2000000000", "49", "1",
                         "49", "-1"};
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({squareHatch(pattern),
                                                                  squareHatch({}, "1"),
                                                                  {"0", "HATCH", "8", "0", "91", "0"},
                                                                  squareHatch(huge)}))),
              1);
    const std::vector<dxftest::Entity> all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 4u);
    const dxf_hatch& h = all[0].record.hatch;
    EXPECT_EQ(h.solid, 0);
    ASSERT_EQ(h.pattern_count, 2);
    const dxf_hatch_pattern_line& first = h.pattern[0];
    EXPECT_EQ(first.angle, 45);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 2);
    EXPECT_EQ(first.dx, -3);
    EXPECT_EQ(first.dy, 3);
    ASSERT_EQ(first.dash_count, 2);
    ASSERT_GE(h.dash_count, first.first_dash + 2);
    EXPECT_EQ(h.dashes[first.first_dash], 5);
    EXPECT_EQ(h.dashes[first.first_dash + 1], -2);
    EXPECT_EQ(h.pattern[1].angle, 135);
    EXPECT_EQ(h.pattern[1].x, 0.5);
    EXPECT_EQ(h.pattern[1].dy, -3);
    EXPECT_EQ(h.pattern[1].dash_count, 0);
    EXPECT_EQ(all[1].record.hatch.solid, 1);
    EXPECT_EQ(all[1].record.hatch.pattern_count, 0);
    EXPECT_EQ(all[2].record.hatch.solid, 1);
    const dxf_hatch& declared = all[3].record.hatch;
    ASSERT_EQ(declared.pattern_count, 1);
    EXPECT_EQ(declared.pattern[0].dash_count, 2);
    EXPECT_EQ(declared.dash_count, 2);
}

// Patterns that cannot be drawn are filled as solid hatches are, and told;
// hostile sizes are drawn or told without hanging or holding more than
// their marks. Each case paints the square hatch (0, 0)-(10, 10) at
// kScale.
TEST(HatchPatterns, PatternsThatCannotBeDrawnAreFilledAndTold) {
    const struct {
        const char* what;
        Groups pattern;
        bool dense;
        size_t lines;  // drawn: the pattern's marks; dense: the square's four edges
    } cases[] = {
        {"no pattern lines", {"78", "0"}, true, 4},
        {"78 declares a line the hatch does not hold", {"78", "1"}, true, 4},
        {"offset 0", concat({{"78", "1"}, patternLine("45", "0", "0", "0", "0")}), true, 4},
        {"offset along its lines only", concat({{"78", "1"}, patternLine("0", "0", "0", "5", "0")}), true, 4},
        {"offset 1e-300 across its lines", concat({{"78", "1"}, patternLine("0", "0", "0", "0", "1e-300")}), true, 4},
        {"offset not a number", concat({{"78", "1"}, patternLine("0", "0", "0", "0", "nan")}), true, 4},
        {"offset infinite", concat({{"78", "1"}, patternLine("0", "0", "0", "0", "1e400")}), true, 4},
        {"angle not a number", concat({{"78", "1"}, patternLine("nan", "0", "0", "0", "1")}), true, 4},
        {"a dash not a number", concat({{"78", "1"}, patternLine("0", "0", "0.5", "0", "1", {"1", "nan"})}), true, 4},
        {"dots only, of no period", concat({{"78", "1"}, patternLine("0", "0", "0.5", "0", "1", {"0", "0"})}), true, 4},
        {"offset 1e308: the line through the base point", concat({{"78", "1"}, patternLine("0", "0", "5", "0", "1e308")}),
         false, 1},
        {"offset 1e308 both ways", concat({{"78", "1"}, patternLine("0", "0", "5", "1e308", "1e308")}), false, 1},
        {"base point 1e300 away along its lines", concat({{"78", "1"}, patternLine("0", "1e300", "5", "0", "100",
                                                                                    {"1", "-1"})}),
         false, 5},
        {"gaps only: nothing drawn", concat({{"78", "1"}, patternLine("0", "0", "0.5", "0", "1", {"-1"})}), false, 0},
        // Where each line's dashes start depends on its number when the
        // offset runs partly along the lines: past 2^52 lines away no
        // double tells it.
        {"dashed, its base 1e18 across its lines, its offset partly along them",
         concat({{"78", "1"}, patternLine("0", "0", "1e18", "1", "3.175", {"1", "-1"})}), true, 4},
        // Lines at y 0.448 (1e18 less the nearest whole multiple of the
        // double nearest 3.175), 3.623, 6.798 and 9.973.
        {"dashed, its base 1e18 across its lines, its offset straight across them: 4 lines of 5 dashes",
         concat({{"78", "1"}, patternLine("0", "0", "1e18", "0", "3.175", {"1", "-1"})}), false, 20},
        {"undashed, its base 1e18 across its lines, its offset partly along them: 4 lines",
         concat({{"78", "1"}, patternLine("0", "0", "1e18", "1", "3.175")}), false, 4},
        {"ten thousand pattern lines of one line each",
         patternOf(10000, [](size_t i) { return patternLine("0", "0", std::to_string(0.0005 + i * 0.001), "0", "100"); }),
         false, 10000},
        {"ten thousand pattern lines of 20 lines each",
         patternOf(10000, [](size_t i) { return patternLine("0", "0", std::to_string(0.0001 * i), "0", "0.5"); }),
         true, 4},
        {"a hundred thousand dashes, one of them a dash a line",
         concat({{"78", "1"}, patternLine("0", "0", "0.5", "0", "1", concat({{"1"}, repeated({"-0.001"}, 99999)}))}),
         false, 10},
        {"a hundred thousand dashes, half a million marks",
         concat({{"78", "1"}, patternLine("0", "0", "0.5", "0", "1", repeated({"0.0001", "-0.0001"}, 100000))}),
         true, 4},
        {"a hundred thousand marks", concat({{"78", "1"}, patternLine("0", "0.025", "0.005", "0", "0.01", {"0.05", "-0.05"})}),
         false, 100000},
        {"two hundred thousand marks", concat({{"78", "1"}, patternLine("0", "0.025", "0.0025", "0", "0.005",
                                                                          {"0.05", "-0.05"})}),
         true, 4},
        {"two hundred thousand lines", concat({{"78", "1"}, patternLine("0", "0", "0.00001", "0", "0.00005")}), true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, concat({squareHatch(c.pattern)}))), 1);
        dxf_left_out left;
        const LinesTarget drawn = paintLines(d, &left);
        EXPECT_EQ(left.dense_hatch_patterns, c.dense ? 1u : 0u);
        EXPECT_EQ(drawn.filled, c.dense);
        EXPECT_EQ(drawn.others, c.dense ? 1 : 0);  // the filled square
        EXPECT_EQ(drawn.lines.size(), c.lines);
    }
}

// A measure takes a pattern hatch as a solid one: it frames the hatch by
// the loops that hold its lines, as the hatch's solid twin is framed, and
// draws no pattern mark (the square's four edges and its region only). It
// tells the patterns that cannot be drawn at all; those of too many marks
// only the paint that draws them finds.
TEST(HatchPatterns, AMeasureFramesAPatternHatchByItsLoops) {
    class Measuring : public LinesTarget {
    public:
        bool measures_only() const override { return true; }
    };
    const struct {
        const char* what;
        Groups pattern;
        uint64_t measureDense, paintDense;
    } cases[] = {
        {"one line across the middle", concat({{"78", "1"}, patternLine("0", "0", "5", "0", "100")}), 0, 0},
        {"a hundred thousand marks",
         concat({{"78", "1"}, patternLine("0", "0.025", "0.005", "0", "0.01", {"0.05", "-0.05"})}), 0, 0},
        {"two hundred thousand marks",
         concat({{"78", "1"}, patternLine("0", "0.025", "0.0025", "0", "0.005", {"0.05", "-0.05"})}), 0, 1},
        {"no pattern lines", {"78", "0"}, 1, 1},
    };
    dxftest::Drawing solid;
    ASSERT_EQ(dxftest::loadText(solid, painttest::drawing({}, squareHatch({}, "1"))), 1);
    dxf_bounds solidFrame;
    ASSERT_EQ(dxf_drawing_frame(solid.get(), &solidFrame), 1);
    painttest::expectBoundsNear(solidFrame, 0, 0, 10, 10, 1e-6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, squareHatch(c.pattern))), 1);
        dxf_bounds frame;
        ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
        painttest::expectBoundsNear(frame, solidFrame.left, solidFrame.bottom, solidFrame.right, solidFrame.top, 0);
        dxf_left_out left;
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(left.dense_hatch_patterns, c.measureDense);

        Measuring measured;
        drawingScale = kScale;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, measured), 1);
        EXPECT_EQ(measured.lines.size(), 4u);
        EXPECT_EQ(measured.others, 1);
        paintLines(d, &left);
        EXPECT_EQ(left.dense_hatch_patterns, c.paintDense);
    }
}

// A paint draws 2^22 pattern marks at most: a block of a hatch of 100,000
// marks inserted 45 times is drawn by its pattern 41 times, then filled,
// and each fill is told.
TEST(HatchPatterns, APaintDrawsItsShareOfPatternMarks) {
    const Groups pattern = concat({{"78", "1"}, patternLine("0", "0.025", "0.005", "0", "0.01", {"0.05", "-0.05"})});
    Groups inserts;
    for (int i = 0; i < 45; ++i) {
        const Groups insert = {"0", "INSERT", "8", "0", "2", "H", "10", std::to_string(i * 20), "20", "0"};
        inserts.insert(inserts.end(), insert.begin(), insert.end());
    }
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(concat({{"0", "BLOCK", "8", "0", "2", "H", "70", "0", "10", "0",
                                                               "20", "0"},
                                                              squareHatch(pattern), {"0", "ENDBLK"}}),
                                                      inserts)),
              1);
    // Counts what is drawn.
    class Counter : public painttest::IgnoringTarget {
    public:
        size_t lines = 0, polygons = 0;
        void polyline(const dxf_logical_point*, size_t) override { ++lines; }
        void polygon(const dxf_logical_point*, size_t) override { ++polygons; }
    } counter;
    drawingScale = kScale;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, counter), 1);
    dxf_left_out left;
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    EXPECT_EQ(counter.polygons, 4u);
    EXPECT_EQ(counter.lines, 41u * 100000 + 4 * 4);
    EXPECT_EQ(left.dense_hatch_patterns, 4u);
}

}  // namespace
