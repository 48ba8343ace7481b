// Drawings whose coordinates reach far past the 32-bit logical range, with
// header extents that hold them, none, or stale ones: published as a
// sheet, every point drawn lies inside the view, and the drawing fills it,
// its frame the box of what it draws (the line's own, the curves' as ezdxf
// evaluates them).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::Groups;
using painttest::concat;

enum class Extents { None, Fitting, Stale };

const char* extentsName(Extents e) { return e == Extents::None ? "none" : e == Extents::Fitting ? "fitting" : "stale"; }

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Header groups of the extents (X0, Y0)-(X1, Y1).
Groups extentsGroups(double x0, double y0, double x1, double y1) {
    return {"9", "$EXTMIN", "10", number(x0), "20", number(y0), "30", "0",
            "9", "$EXTMAX", "10", number(x1), "20", number(y1), "30", "0"};
}

// A box in drawing units.
struct Box {
    double left, bottom, right, top;
};

// Publishes the drawing TEXT as a sheet: every drawable lies inside the
// view, at least half as wide as it; and its frame is BOX, where given,
// within 1e-5 of its larger side (what lies between ezdxf's points at 4,000
// steps along a curve). The view against the drawn box is printed.
void expectDrawnInsideItsView(const std::string& what, const std::string& text, const Box* box = nullptr) {
    SCOPED_TRACE(what);
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, text), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("sheet.y2d");
    const painttest::PublishedSheet sheet = painttest::publishSheet(d, path);
    YT_Result::Enum end;
    const painttest::LogicalBounds b = painttest::drawableBounds(path, end);
    EXPECT_EQ(end, YT_Result::End_Of_Stream);
    ASSERT_TRUE(b.any);
    std::printf("%s: view 0,0 %lld,%lld; drawn %lld,%lld %lld,%lld\n", what.c_str(),
                static_cast<long long>(sheet.right), static_cast<long long>(sheet.top), static_cast<long long>(b.x0),
                static_cast<long long>(b.y0), static_cast<long long>(b.x1), static_cast<long long>(b.y1));
    EXPECT_TRUE(painttest::insideView(b, sheet))
        << "drawn " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << " in 0,0 " << sheet.right << ","
        << sheet.top;
    EXPECT_GE(2 * (b.x1 - b.x0), sheet.right);
    if (!box) return;
    const double side = std::max(box->right - box->left, box->top - box->bottom);
    painttest::expectBoundsNear(sheet.frame, box->left, box->bottom, box->right, box->top, side * 1e-5);
}

// An R12 drawing of one LINE from (X0, Y0) to (X1, Y1), with header
// extents that fit it, none, or stale ones half as large again.
std::string oneLine(double x0, double y0, double x1, double y1, Extents extents) {
    Groups header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009"};
    const double w = x1 - x0, h = y1 - y0;
    if (extents == Extents::Fitting) header = concat({header, extentsGroups(x0, y0, x1, y1)});
    if (extents == Extents::Stale) header = concat({header, extentsGroups(x0, y0, x0 + 1.5 * w, y0 + 1.5 * h)});
    return dxftest::dxfText(concat({header, {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"},
                                    {"0", "LINE", "8", "0", "10", number(x0), "20", number(y0), "30", "0",
                                     "11", number(x1), "21", number(y1), "31", "0"},
                                    {"0", "ENDSEC", "0", "EOF"}}));
}

// One line from (0, 0) to (X, X / 2), X from just past 2^32 (where the
// sheet's scale found at half the unit scale cut it off) to 1e15, one at
// negative coordinates, and one that lies wholly past the range at unit
// scale: drawn inside its view with no, fitting and stale header extents.
TEST(FarDrawing, OneLinePastTheLogicalRangeIsDrawnInsideItsView) {
    struct Line {
        double x0, y0, x1, y1;
    };
    const Line lines[] = {{0, 0, 4.3e9, 2.15e9}, {0, 0, 1e10, 5e9},    {0, 0, 1e12, 5e11},
                          {0, 0, 1e15, 5e14},    {-1e12, -5e11, 0, 0}, {5e9, 0, 6e9, 1e9}};
    for (const Line& l : lines) {
        for (Extents e : {Extents::None, Extents::Fitting, Extents::Stale}) {
            const Box box{l.x0, l.y0, l.x1, l.y1};
            expectDrawnInsideItsView("line " + number(l.x0) + "," + number(l.y0) + " " + number(l.x1) + "," +
                                         number(l.y1) + ", extents " + extentsName(e),
                                     oneLine(l.x0, l.y0, l.x1, l.y1, e), &box);
        }
    }
}

// Lines near -1e308 and near 1e308, whose extent passes the largest double
// and so no sheet's width: framed at some 1.8e308 about their middle (never
// the unit square), with and without header extents that give that extent;
// both lie past that frame, and the sheet leaves them out and tells them.
TEST(FarDrawing, AnExtentPastTheLargestDoubleIsHeldToItsWidth) {
    for (const bool extents : {false, true}) {
        SCOPED_TRACE(extents ? "extents" : "no extents");
        Groups header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009"};
        if (extents) header = concat({header, extentsGroups(-1e308, 0, 1e308, 1)});
        const std::string text = dxftest::dxfText(
            concat({header, {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"},
                    {"0", "LINE", "8", "0", "10", "-1e308", "20", "0", "11", "-1e308", "21", "1"},
                    {"0", "LINE", "8", "0", "10", "1e308", "20", "0", "11", "1e308", "21", "1"},
                    {"0", "ENDSEC", "0", "EOF"}}));
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, text), 1);
        dxf_bounds frame;
        ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
        EXPECT_TRUE(std::isfinite(frame.right - frame.left));
        EXPECT_GT(frame.right - frame.left, 1.79e308);
        EXPECT_LT(std::fabs(frame.left + frame.right), 1e300);
        // Their height, measured at the scale of their width, is less than
        // a logical unit: the frame gives it a unit about their bottom.
        EXPECT_LE(frame.bottom, 0);
        EXPECT_LT(frame.top - frame.bottom, 2);
        // Both lines lie past it: left out, and told; nothing is drawn.
        vextest::ScratchDir dir;
        const std::string path = dir.file("sheet.y2d");
        painttest::publishSheet(d, path);
        YT_Result::Enum end;
        EXPECT_FALSE(painttest::drawableBounds(path, end).any);
        EXPECT_EQ(end, YT_Result::End_Of_Stream);
        dxf_left_out left;
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        EXPECT_EQ(left.past_largest_double, 2u);
        left.past_largest_double = 0;
        EXPECT_TRUE(left.empty());
    }
}

// The box of the curves of each drawing on standard input (a path a line)
// as ezdxf evaluates them: "left bottom right top" of the points of each
// SPLINE at 4,000 steps, scaled by the INSERT of their block. ezdxf takes
// only files with subclass markers whole: the groups are read with its
// tag loader.
const char* const kCurveBoxes = R"(
import sys
from ezdxf.lldxf.tagger import ascii_tags_loader
from ezdxf.math import BSpline
for path in sys.stdin.read().split():
    with open(path, encoding="ascii") as f:
        tags = list(ascii_tags_loader(f))
    splines, scale, entity = [], [1.0, 1.0], None
    for code, value in tags:
        if code == 0:
            entity = value
            if value == "SPLINE":
                splines.append({"knots": [], "weights": [], "x": [], "y": []})
        elif entity == "SPLINE":
            s = splines[-1]
            if code == 71:
                s["degree"] = int(value)
            elif code in (40, 41, 10, 20):
                s[{40: "knots", 41: "weights", 10: "x", 20: "y"}[code]].append(float(value))
        elif entity == "INSERT" and code in (41, 42):
            scale[code - 41] = float(value)
    xs, ys = [], []
    for s in splines:
        c = BSpline(list(zip(s["x"], s["y"])), order=s["degree"] + 1, knots=s["knots"], weights=s["weights"])
        t0, t1 = c.knots()[c.degree], c.knots()[c.count]
        for p in c.points([t0 + (t1 - t0) * i / 4000 for i in range(4001)]):
            xs.append(p.x * scale[0])
            ys.append(p.y * scale[1])
    print(repr(min(xs)), repr(min(ys)), repr(max(xs)), repr(max(ys)))
)";

// The tests' two weighted SPLINEs of degree 5 in a block inserted at scale
// 1e300, and at 1e10, each without header extents and with extents
// (0, 0)-(100, 100) that hold none of them: drawn inside the view, framed
// by the curves' box as ezdxf evaluates them.
TEST(FarDrawing, SplinesInBlocksFarPastTheLogicalRangeAreDrawnInsideTheirView) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const std::vector<uint8_t> bytes = vextest::readFile(vextest::dataPath("dxf/drawings/far-splines.dxf"));
    const std::string fixture(bytes.begin(), bytes.end());
    struct Case {
        const char* scale;
        bool extents;
        std::string text;
    };
    std::vector<Case> cases;
    for (const char* scale : {"1e300", "1e10"}) {
        for (bool extents : {false, true}) {
            std::string text = fixture;
            // The INSERT's x and y scale.
            for (size_t at = text.find("1e300"); at != std::string::npos; at = text.find("1e300", at + 1))
                text.replace(at, 5, scale);
            if (extents) {
                const std::string version = "AC1015\r\n";
                const size_t at = text.find(version);
                ASSERT_NE(at, std::string::npos);
                text.insert(at + version.size(), dxftest::dxfText(extentsGroups(0, 0, 100, 100)));
            }
            cases.push_back({scale, extents, text});
        }
    }
    vextest::ScratchDir dir;
    std::string paths;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir.file("case" + std::to_string(i) + ".dxf");
        vextest::writeFile(path, cases[i].text);
        paths += path + "\n";
    }
    const vextest::CommandResult read = vextest::runEzdxf({"-c", kCurveBoxes}, paths);
    ASSERT_EQ(read.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << read.errors;
    std::istringstream boxes(read.output);
    for (const Case& c : cases) {
        Box box{};
        ASSERT_TRUE(boxes >> box.left >> box.bottom >> box.right >> box.top);
        expectDrawnInsideItsView(std::string("splines at ") + c.scale + (c.extents ? ", extents" : ", no extents"),
                                 c.text, &box);
    }
}

// A block of every kind the painters draw (LINE, CIRCLE, ARC, bulged and
// wide LWPOLYLINE, bulged POLYLINE, SOLID, aligned TEXT, wrapped MTEXT,
// solid and ANSI31 HATCH, SPLINE, ELLIPSE, a CIRCLE seen edge on, an INSERT
// of rows and columns, a rendered linear DIMENSION), written by ezdxf and
// inserted at scales 1e300 and 1e12: each look down to the smallest scales
// paints them all, and the sheet draws them inside its view.
TEST(FarDrawing, EveryKindFarPastTheLogicalRangeIsDrawnInsideItsView) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const char* const script = R"(
import sys, ezdxf
from ezdxf.enums import TextEntityAlignment
doc = ezdxf.new("R2000")
inner = doc.blocks.new("IN")
inner.add_line((0, 0), (1, 1))
k = doc.blocks.new("K")
k.add_line((0, 0), (10, 0))
k.add_circle((5, 5), 2)
k.add_arc((0, 5), 3, 30, 200)
k.add_lwpolyline([(0, 10, 0.2, 0.2, 0.5), (8, 10, 0, 0, 0), (8, 14, 0, 0, -0.3)], format="xyseb")
k.add_polyline2d([(12, 0, 0, 0, 0.4), (16, 2, 0, 0, 0), (14, 6, 0, 0, 0)], format="xyseb", close=True)
k.add_solid([(20, 0), (24, 0), (20, 3), (24, 4)])
k.add_text("AB", dxfattribs={"height": 1}).set_placement((20, 6), (26, 7), align=TextEntityAlignment.ALIGNED)
k.add_mtext("A\\PB long line of text", dxfattribs={"char_height": 1, "insert": (20, 10), "width": 4})
solid = k.add_hatch(color=2)
solid.paths.add_polyline_path([(30, 0, 0.3), (36, 0, 0), (36, 6, 0), (30, 6, 0)], is_closed=True)
pattern = k.add_hatch()
pattern.set_pattern_fill("ANSI31", scale=0.5)
pattern.paths.add_polyline_path([(40, 0), (46, 0), (46, 6), (40, 6)], is_closed=True)
k.add_open_spline([(50, 0), (51, 3), (53, 3), (54, 0)])
k.add_ellipse((60, 3), major_axis=(3, 0), ratio=0.5)
k.add_circle((65, 3), 2, dxfattribs={"extrusion": (1, 0, 0)})
k.add_blockref("IN", (70, 0)).grid(size=(2, 3), spacing=(2, 2))
k.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0)).render()
for path in sys.argv[1:]:
    scale = float(path.rsplit("-", 1)[1][:-4])
    doc.modelspace().delete_all_entities()
    doc.modelspace().add_blockref("K", (0, 0), dxfattribs={"xscale": scale, "yscale": scale})
    doc.saveas(path)
)";
    vextest::ScratchDir dir;
    const std::string far = dir.file("every-1e300.dxf"), near = dir.file("every-1e12.dxf");
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, far, near});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    for (const std::string& path : {far, near}) {
        const std::vector<uint8_t> bytes = vextest::readFile(path);
        const size_t scale = path.rfind('-') + 1;
        expectDrawnInsideItsView("every kind at " + path.substr(scale, path.size() - 4 - scale),
                                 std::string(bytes.begin(), bytes.end()));
    }
}

// Far lines, from far past the logical range on one side to far past it
// on the other (and one from inside it), at the top level, in a block of
// another scale and position, and in a block whose plane the sheet sees
// edge on (its z along the sheet's y), painted at drawingScale 1e4 from the
// drawing coordinate (30, 10): each is drawn along its own course, as
// ezdxf places it (its INSERT's matrix, applied to the block's ends in
// exact fractions), cut to the logical range in exact fractions: within 2
// logical units of that, where placing first and cutting then draws a
// point or a line off its course.
TEST(FarDrawing, FarLinesKeepTheirCourse) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const char* const script = R"(
import sys, ezdxf
from fractions import Fraction as F
doc = ezdxf.new("R2000")
msp = doc.modelspace()
half = doc.blocks.new("HALF")
half.add_line((-1e28, -5e27), (1e28, 5e27))
half.add_line((-1e28, 25), (1e28, 25))
msp.add_line((-1e28, 50), (1e28, 50))
msp.add_line((50, -1e28), (50, 1e28))
msp.add_line((-1e28, -1e28), (1e28, 1e28))
msp.add_line((10, 20), (1e28, 3e27))
msp.add_line((-3e300, 2e300), (3e300, -2e300))
msp.add_blockref("HALF", (100, 40), dxfattribs={"xscale": 2, "yscale": 3})
msp.add_blockref("HALF", (-70, 5), dxfattribs={"xscale": -0.5, "yscale": 0.25})
edge = doc.blocks.new("EDGE")
edge.add_line((-1e28, 3, 40), (1e28, 3, 40))
edge.add_line((-1e28, 0, -1e28), (1e28, 0, 1e28))
msp.add_blockref("EDGE", (20, 30, 5), dxfattribs={"extrusion": (0, 1, 0)})
doc.saveas(sys.argv[1])
scale, low, high = F(10000), F(-2**31), F(2**31 - 1)
def placed(m, p):
    x, y, z = F(p.x), F(p.y), F(p.z)
    return (x * F(m[0, 0]) + y * F(m[1, 0]) + z * F(m[2, 0]) + F(m[3, 0]),
            x * F(m[0, 1]) + y * F(m[1, 1]) + z * F(m[2, 1]) + F(m[3, 1]))
def cut(a, b):
    a = ((a[0] - 30) * scale, (a[1] - 10) * scale)
    b = ((b[0] - 30) * scale, (b[1] - 10) * scale)
    t0, t1 = F(0), F(1)
    d = (b[0] - a[0], b[1] - a[1])
    for along, room in ((-d[0], a[0] - low), (d[0], high - a[0]), (-d[1], a[1] - low), (d[1], high - a[1])):
        if along == 0:
            continue
        t = room / along
        if along < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
    ends = [(a[0] + t * d[0], a[1] + t * d[1]) for t in (t0, t1)]
    print(" ".join("%d %d" % (int(p[0]), int(p[1])) for p in ends))
for e in msp:
    if e.dxftype() == "LINE":
        cut((F(e.dxf.start.x), F(e.dxf.start.y)), (F(e.dxf.end.x), F(e.dxf.end.y)))
    else:
        m = e.matrix44()
        for line in doc.blocks[e.dxf.name]:
            cut(placed(m, line.dxf.start), placed(m, line.dxf.end))
)";
    vextest::ScratchDir dir;
    const std::string path = dir.file("far-lines.dxf");
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, path});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    dxftest::Drawing d;
    const std::vector<uint8_t> bytes = vextest::readFile(path);
    ASSERT_EQ(dxftest::loadText(d, std::string(bytes.begin(), bytes.end())), 1);
    painttest::RecordingTarget target;
    drawingScale = 1e4;
    dxf_placement from = kDxfIdentityPlacement;
    from.x0 = -30;
    from.y0 = -10;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target, from), 1);
    const std::vector<std::string> drawn = target.drawables();
    std::istringstream expected(made.output);
    size_t i = 0;
    for (long long x0, y0, x1, y1; expected >> x0 >> y0 >> x1 >> y1; ++i) {
        ASSERT_LT(i, drawn.size()) << made.output;
        SCOPED_TRACE(drawn[i]);
        long long ax, ay, bx, by;
        ASSERT_EQ(std::sscanf(drawn[i].c_str(), "polyline %lld,%lld %lld,%lld", &ax, &ay, &bx, &by), 4);
        EXPECT_LE(std::llabs(ax - x0), 2);
        EXPECT_LE(std::llabs(ay - y0), 2);
        EXPECT_LE(std::llabs(bx - x1), 2);
        EXPECT_LE(std::llabs(by - y1), 2);
    }
    EXPECT_EQ(i, 11u);
    EXPECT_EQ(i, drawn.size());
}

// Runs the ezdxf program SCRIPT, which writes the drawings named on its
// command line, one for each case of NAMES, and prints for each the box
// ("left bottom right top") of its entities that are not on layer FAR, as
// ezdxf's bounding boxes find them; the drawings and their boxes.
struct MadeDrawing {
    std::string name, text;
    Box box;
};
std::vector<MadeDrawing> madeDrawings(const vextest::ScratchDir& dir, const std::string& script,
                                      const std::vector<std::string>& names) {
    const std::string boxes = R"(
from ezdxf import bbox
def box(doc):
    b = bbox.extents(e for e in doc.modelspace() if e.dxf.layer != "FAR")
    print(repr(b.extmin.x), repr(b.extmin.y), repr(b.extmax.x), repr(b.extmax.y))
)";
    std::vector<std::string> args = {"-c", boxes + script};
    for (const std::string& name : names) args.push_back(dir.file(name + ".dxf"));
    const vextest::CommandResult made = vextest::runEzdxf(args);
    EXPECT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    std::vector<MadeDrawing> out;
    std::istringstream printed(made.output);
    for (size_t i = 0; i < names.size(); ++i) {
        MadeDrawing m{names[i], "", {}};
        if (!(printed >> m.box.left >> m.box.bottom >> m.box.right >> m.box.top)) break;
        const std::vector<uint8_t> bytes = vextest::readFile(args[2 + i]);
        m.text.assign(bytes.begin(), bytes.end());
        out.push_back(m);
    }
    EXPECT_EQ(out.size(), names.size()) << made.output;
    return out;
}

// What a sheet of the made drawing M, published in DIR, leaves out.
dxf_left_out leftOutOfItsSheet(const vextest::ScratchDir& dir, const MadeDrawing& m) {
    dxftest::Drawing d;
    dxf_left_out left{};
    EXPECT_EQ(dxftest::loadText(d, m.text), 1) << m.name;
    painttest::publishSheet(d, dir.file("sheet.y2d"));
    EXPECT_EQ(dxf_drawing_left_out(d.get(), &left), 1) << m.name;
    return left;
}

// A 100-unit square with a far line beside it (along x, and slanted to
// 1e28 and to 1e300):
// framed on the whole line as ezdxf bounds it, the line drawn across the
// sheet, without and with header extents of the square.
TEST(FarDrawing, AFarLineBesideADrawingIsFramedAndDrawnWhole) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const char* const script = R"(
import sys, ezdxf
lines = [((-1e28, 50), (1e28, 50)), ((-1e28, -1e28), (1e28, 1e28)), ((-1e300, -1e300), (1e300, 1e300))]
for path in sys.argv[1:]:
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 100), (0, 100)], close=True)
    msp.add_line(*lines[int(path[-5])])
    if "extents" in path:
        doc.header["$EXTMIN"] = (0, 0, 0)
        doc.header["$EXTMAX"] = (100, 100, 0)
    doc.saveas(path)
    box(doc)
)";
    vextest::ScratchDir dir;
    for (const MadeDrawing& m :
         madeDrawings(dir, script, {"line-0", "line-1", "line-2", "extents-0", "extents-1", "extents-2"}))
        expectDrawnInsideItsView(m.name, m.text, &m.box);
}

// A drawing of a square, a circle and a TEXT within 1e-9 of the origin,
// and the same scaled down to 1e-291, without and with header extents
// that hold it: framed at its own size (as ezdxf bounds it), drawn
// filling its sheet, its text drawn (told as too small by none). Where a
// look takes a scale, at 2^970, a drawing of 1e-300 still fills its sheet
// roughly; one of 1e-306 is drawn at one point, its frame a unit square.
TEST(FarDrawing, TinyDrawingsAreFramedAtTheirOwnSize) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const char* const script = R"(
import sys, ezdxf
for path in sys.argv[1:]:
    size = float(path.rsplit("_", 1)[1][:-4])
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (size, 0), (size, size / 2), (0, size / 2)], close=True)
    msp.add_circle((size / 4, size / 4), size / 8)
    msp.add_text("AB", dxfattribs={"height": size / 20, "insert": (size / 2, size / 4)})
    if "extents" in path:
        doc.header["$EXTMIN"] = (0, 0, 0)
        doc.header["$EXTMAX"] = (size, size / 2, 0)
    doc.saveas(path)
    box(doc)
)";
    vextest::ScratchDir dir;
    std::vector<std::string> names;
    for (const char* size : {"1e-9", "4e-12", "1e-20", "1e-150", "1e-291"}) {
        names.push_back(std::string("tiny_") + size);
        names.push_back(std::string("extents_") + size);
    }
    for (const MadeDrawing& m : madeDrawings(dir, script, names)) {
        expectDrawnInsideItsView(m.name, m.text, &m.box);
        dxf_left_out left = leftOutOfItsSheet(dir, m);
        EXPECT_TRUE(left.empty()) << m.name << ": " << left.texts_too_small << " texts too small";
    }
    for (const MadeDrawing& m : madeDrawings(dir, script, {"rough_1e-300", "point_1e-306"})) {
        SCOPED_TRACE(m.name);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, m.text), 1);
        const std::string path = dir.file("sheet.y2d");
        const painttest::PublishedSheet sheet = painttest::publishSheet(d, path);
        YT_Result::Enum end;
        const painttest::LogicalBounds b = painttest::drawableBounds(path, end);
        EXPECT_EQ(end, YT_Result::End_Of_Stream);
        ASSERT_TRUE(b.any);
        EXPECT_TRUE(painttest::insideView(b, sheet));
        if (m.name[0] == 'r') {
            EXPECT_GE(4 * (b.x1 - b.x0), sheet.right);
        } else {
            painttest::expectBoundsNear(sheet.frame, -0.5, -0.5, 0.5, 0.5, 0);
        }
    }
}

// Entities placed past the largest double beside a 100-unit square: LINEs
// near -1.7e308 and 1.7e308, and a LINE and a TEXT in a block inserted at
// scale 1e200 in a block inserted at scale 1e200. The sheet frames the
// square as ezdxf bounds it, draws inside its view, and tells the two
// left out as past the largest double (the text not as too small).
TEST(FarDrawing, PlacementsPastTheLargestDoubleAreLeftOutAndTold) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const char* const script = R"(
import sys, ezdxf
for path in sys.argv[1:]:
    doc = ezdxf.new("R2000")
    doc.layers.add("FAR")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 100), (0, 100)], close=True)
    if "lines" in path:
        msp.add_line((1.7e308, 0), (1.7e308, 1), dxfattribs={"layer": "FAR"})
        msp.add_line((-1.7e308, 0), (-1.7e308, 1), dxfattribs={"layer": "FAR"})
    else:
        inner = doc.blocks.new("INNER")
        inner.add_line((0, 0), (1, 1))
        inner.add_text("AB", dxfattribs={"height": 1})
        outer = doc.blocks.new("OUTER")
        outer.add_blockref("INNER", (0, 0), dxfattribs={"xscale": 1e200, "yscale": 1e200})
        msp.add_blockref("OUTER", (0, 0), dxfattribs={"xscale": 1e200, "yscale": 1e200, "layer": "FAR"})
    doc.saveas(path)
    box(doc)
)";
    vextest::ScratchDir dir;
    for (const MadeDrawing& m : madeDrawings(dir, script, {"lines", "blocks"})) {
        expectDrawnInsideItsView(m.name, m.text, &m.box);
        dxf_left_out left = leftOutOfItsSheet(dir, m);
        EXPECT_EQ(left.past_largest_double, 2u) << m.name;
        left.past_largest_double = 0;
        EXPECT_TRUE(left.empty()) << m.name << ": " << left.texts_too_small << " texts too small";
    }
}

// A 100-unit square beside entities of each kind that reach past the
// largest double's width, at -X and X for X 1e308 and 1.7e308, each case
// without and with header extents of the square. Framed at most the largest
// double's width about what is drawn, holding the square (along x, the
// square's height at that scale less than a logical unit); every point drawn
// lies within the view; a line, and a polyline's straight segments, are cut
// to the frame and drawn across it; every other far entity is left out and
// told (an ELLIPSE as not drawn, like any other).
TEST(FarDrawing, EveryKindPastTheLargestDoubleIsDrawnInViewOrTold) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    struct Kind {
        const char* name;
        const char* add;  // ezdxf statements adding the far entities at -x and x to msp on layer FAR
        uint64_t told;    // the entities the sheet leaves out and tells
    };
    const Kind kinds[] = {
        {"line", "msp.add_line((-x, 50), (x, 50), dxfattribs=far)", 0},
        {"lwpolyline", "msp.add_lwpolyline([(-x, 20), (x, 20), (x, 80)], dxfattribs=far)", 0},
        {"polyline", "msp.add_polyline2d([(-x, 20), (x, 20), (x, 80)], dxfattribs=far)", 0},
        {"arc", "for c in (-x, x): msp.add_arc((c, 50), 10, 30, 200, dxfattribs=far)", 2},
        {"circle", "for c in (-x, x): msp.add_circle((c, 50), 10, dxfattribs=far)", 2},
        {"ellipse", "for c in (-x, x): msp.add_ellipse((c, 50), major_axis=(10, 0), ratio=0.5, dxfattribs=far)", 2},
        {"text", "for c in (-x, x): msp.add_text('AB', dxfattribs=dict(far, height=5, insert=(c, 50)))", 2},
        {"mtext", "for c in (-x, x): msp.add_mtext('A\\PB', dxfattribs=dict(far, char_height=5, insert=(c, 50)))",
         2},
        {"hatch",
         "for c in (-x, x):\n"
         "    h = msp.add_hatch(color=2, dxfattribs=far)\n"
         "    h.paths.add_polyline_path([(c, 0), (c + 10, 0), (c + 10, 10), (c, 10)], is_closed=True)",
         2},
        {"spline", "for c in (-x, x): msp.add_open_spline([(c, 0), (c + 1, 3), (c + 3, 3), (c + 4, 0)], dxfattribs=far)",
         2},
        {"insert",
         "b = doc.blocks.new('B')\n"
         "b.add_lwpolyline([(0, 0), (10, 0), (10, 10), (0, 10)], close=True)\n"
         "for c in (-x, x): msp.add_blockref('B', (c, 50), dxfattribs=far)",
         2},
        {"dimension",
         "for c in (-x, x): msp.add_linear_dim(base=(c, 60), p1=(c, 50), p2=(c + 10, 50), dxfattribs=far).render()",
         2},
    };
    std::string script = "import sys, ezdxf\nfor path in sys.argv[1:]:\n"
                         "    name, x = path.rsplit('/', 1)[1][:-4].split('_')[1:3]\n"
                         "    x = float(x)\n"
                         "    doc = ezdxf.new('R2000')\n"
                         "    doc.layers.add('FAR')\n"
                         "    far = {'layer': 'FAR'}\n"
                         "    msp = doc.modelspace()\n"
                         "    msp.add_lwpolyline([(0, 0), (100, 0), (100, 100), (0, 100)], close=True)\n"
                         "    if 'extents' in path:\n"
                         "        doc.header['$EXTMIN'] = (0, 0, 0)\n"
                         "        doc.header['$EXTMAX'] = (100, 100, 0)\n";
    std::vector<std::string> names;
    for (const Kind& kind : kinds) {
        script += std::string("    ") + (&kind == kinds ? "if" : "elif") + " name == '" + kind.name + "':\n";
        std::istringstream lines(kind.add);
        for (std::string line; std::getline(lines, line);) script += "        " + line + "\n";
        for (const char* x : {"1e308", "1.7e308"}) {
            for (const char* extents : {"plain", "extents"})
                names.push_back(std::string(extents) + "_" + kind.name + "_" + x);
        }
    }
    script += "    doc.saveas(path)\n    box(doc)\n";
    vextest::ScratchDir dir;
    const std::vector<MadeDrawing> made = madeDrawings(dir, script, names);
    ASSERT_EQ(made.size(), names.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const MadeDrawing& m = made[i];
        const Kind& kind = kinds[i / 4];
        SCOPED_TRACE(m.name);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, m.text), 1);
        const std::string path = dir.file("sheet.y2d");
        const painttest::PublishedSheet sheet = painttest::publishSheet(d, path);
        const dxf_bounds& f = sheet.frame;
        EXPECT_TRUE(std::isfinite(f.right - f.left) && std::isfinite(f.top - f.bottom));
        // The square's height, less than a logical unit at the scale of
        // the frame's width, is measured no closer.
        EXPECT_TRUE(f.left <= m.box.left && f.right >= m.box.right) << f.left << " " << f.right;
        YT_Result::Enum end;
        const painttest::LogicalBounds b = painttest::drawableBounds(path, end);
        EXPECT_EQ(end, YT_Result::End_Of_Stream);
        ASSERT_TRUE(b.any);
        EXPECT_TRUE(painttest::insideView(b, sheet))
            << "drawn " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << " in 0,0 " << sheet.right << ","
            << sheet.top;
        // The lines drawn across the sheet.
        if (kind.told == 0) EXPECT_GE(b.x1 - b.x0, sheet.right - 2);
        // Told past the largest double, as a kind not drawn (ELLIPSE, and
        // a DIMENSION whose block reaches past the logical range), or, a
        // text, as too small for a sheet of the largest double's width.
        dxf_left_out left;
        ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
        uint64_t told = left.past_largest_double + left.texts_too_small;
        for (const auto& k : left.kinds) told += k.second;
        EXPECT_EQ(told, kind.told) << left.past_largest_double << " past the largest double, "
                                   << left.texts_too_small << " texts too small";
        EXPECT_EQ(left.texts_past_width_scale + left.dense_hatch_patterns, 0u);
    }
}

}  // namespace
