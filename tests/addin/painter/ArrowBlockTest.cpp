// Dimensions whose arrow INSERTs name DXF's arrow blocks, as ezdxf writes
// them: where the drawing defines the block with entities, the Y2D holds
// the block's shapes once at each tip; where the block is missing or empty,
// the painter's own shape stands in for it, lying as the arrow block
// would. The same dimensions drawn into a block paint alike, wherever the
// file puts that block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Text.h"

namespace {

using painttest::Groups;
using Calls = std::vector<std::string>;

// Writes a drawing of linear dimensions of 20 at y = 40 i, one for each
// arrow name after the first three arguments, with arrow size 3, then radius
// and diameter dimensions, their text outside the circle and inside it. For
// every arrow INSERT of a dimension's block it prints the tip ("tip",
// dimension, x, y, rotation, block name) and the block's entities placed by
// the INSERT as ezdxf explodes them ("line" x1 y1 x2 y2, "circle" cx cy
// radius, "arc" cx cy radius and its start and end in degrees, "solid" and
// its corners; polylines as their lines and arcs); a copy of the INSERT is
// added to the model space 1000 units to the right. The second argument is
// "keep", "empty" (the arrow blocks are emptied) or "drop" (the arrow
// blocks are cut from the saved file). The third is "none", or where the
// same dimensions are drawn again into a block inserted 2000 units to the
// right: "before" (the block comes before the dimensions' blocks, as ezdxf
// writes it) or "after" (it is moved behind them).
const char* const kMakeArrowDimensions = R"(
import sys, ezdxf
path, mode, holder, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
doc = ezdxf.new("R2000", setup=True)
msp = doc.modelspace()

def draw(layout):
    dims = []
    for i, name in enumerate(names):
        dim = layout.add_linear_dim(base=(0, 40 * i + 5), p1=(0, 40 * i), p2=(20, 40 * i),
                                    override={"dimblk": name, "dimasz": 3})
        dim.render()
        dims.append(dim.dimension)
    radial = [(300, 40 * i, 10, angle, arrow, 0) for i, (angle, arrow) in
              enumerate(((30, None), (135, ""), (250, "DOT")))] + [(500, 0, 30, 60, "OPEN", 1)]
    for add, dx in ((layout.add_radius_dim, 0), (layout.add_diameter_dim, 100)):
        for x, y, radius, angle, arrow, inside in radial:
            override = {"dimasz": 3, "dimtix": inside}
            if arrow is not None:
                override["dimblk"] = arrow
            dim = add(center=(x + dx, y), radius=radius, angle=angle, override=override)
            dim.render()
            dims.append(dim.dimension)
    return dims

dims = draw(msp)
if holder != "none":
    draw(doc.blocks.new("HOLDER"))
    msp.add_blockref("HOLDER", (2000, 0))

def shapes(entity):
    kind = entity.dxftype()
    if kind in ("LWPOLYLINE", "POLYLINE"):
        for part in entity.virtual_entities():
            yield from shapes(part)
    elif kind == "LINE":
        s, e = entity.dxf.start, entity.dxf.end
        yield "line %.9f %.9f %.9f %.9f" % (s.x, s.y, e.x, e.y)
    elif kind == "ARC":
        c = entity.dxf.center
        yield "arc %.9f %.9f %.9f %.9f %.9f" % (c.x, c.y, entity.dxf.radius, entity.dxf.start_angle,
                                                entity.dxf.end_angle)
    elif kind == "CIRCLE":
        c = entity.dxf.center
        yield "circle %.9f %.9f %.9f" % (c.x, c.y, entity.dxf.radius)
    elif kind == "SOLID":
        corners = [entity.dxf.vtx0, entity.dxf.vtx1, entity.dxf.vtx2, entity.dxf.vtx3]
        yield "solid " + " ".join("%.9f %.9f" % (p.x, p.y) for p in corners)
    else:
        yield "other " + kind

for i, dim in enumerate(dims):
    for insert in dim.get_geometry_block().query("INSERT"):
        tip = insert.dxf.insert
        print("tip %d %.9f %.9f %.9f %s" % (i, tip.x, tip.y, insert.dxf.rotation, insert.dxf.name))
        msp.add_blockref(insert.dxf.name, tip + (1000, 0), dxfattribs={
            "xscale": insert.dxf.xscale, "yscale": insert.dxf.yscale, "rotation": insert.dxf.rotation})
        for entity in insert.virtual_entities():
            for line in shapes(entity):
                print(line)
if mode == "empty":
    for block in doc.blocks:
        if block.name.startswith("_"):
            for entity in list(block):
                block.delete_entity(entity)
doc.saveas(path)

def rewrite_blocks(keep, last):
    # Each block of the saved file, BLOCK to ENDBLK, is kept where KEEP says
    # so, and moved to the end of the section where LAST says so.
    with open(path) as f:
        lines = f.read().split("\n")
    pairs, kept, moved, block, ended = [lines[i:i + 2] for i in range(0, len(lines) - 1, 2)], [], [], None, False
    for code, value in pairs:
        if code.strip() == "0" and ended:
            name = next((v.strip() for c, v in block if c.strip() == "2"), "")
            if keep(name):
                (moved if last(name) else kept).extend(block)
            block, ended = None, False
        if code.strip() == "0" and value.strip() == "BLOCK":
            block = []
        if block is None:
            if code.strip() == "0" and value.strip() == "ENDSEC":
                kept.extend(moved)
                moved = []
            kept.append((code, value))
            continue
        block.append((code, value))
        ended = ended or (code.strip() == "0" and value.strip() == "ENDBLK")
    with open(path, "w") as f:
        f.write("\n".join(c + "\n" + v for c, v in kept) + "\n")

# ezdxf writes the arrow blocks its styles name again on saving: "drop" cuts
# them from the file.
rewrite_blocks(lambda name: mode != "drop" or not name.startswith("_"),
               lambda name: holder == "after" and name == "HOLDER")
)";

// One of ezdxf's shapes: a line, arc, circle or solid, in logical units
// (an arc's angles in degrees).
struct Shape {
    std::string kind;
    std::vector<double> values;
};

struct Tip {
    int dimension = 0;
    double x = 0, y = 0;  // logical
    double rotation = 0;  // of the INSERT, degrees: the direction the arrow points in
    std::string block;
    std::vector<Shape> shapes;
};

// The arrow names of DXF, "" for the default closed filled arrow.
const char* const kArrowNames[] = {"DOT",        "DOTSMALL",    "DOTBLANK",    "SMALL",      "ORIGIN",
                                   "ORIGIN2",    "OPEN",        "OPEN30",      "OPEN90",     "CLOSED",
                                   "CLOSEDBLANK", "DATUMFILLED", "DATUMBLANK", "BOXFILLED",  "BOXBLANK",
                                   "INTEGRAL",   "ARCHTICK",    "OBLIQUE",     "NONE",       ""};
constexpr int kRadial = static_cast<int>(std::size(kArrowNames));  // the first radius dimension
constexpr int kRadialCount = 8;                                     // four radius, four diameter
constexpr double kScale = 1000;                                     // logical units per drawing unit
constexpr double kCopy = 1000 * kScale;                             // where the INSERT's copy is
constexpr double kHolder = 2000 * kScale;                           // where the block of dimensions is

// A drawable read back from the Y2D file: 'p' polyline, 'g' polygon, 'e'
// outline ellipse, 'f' filled ellipse.
struct Record {
    char kind;
    std::vector<dxf_logical_point> points;  // an ellipse's centre
    int32_t major = 0, minor = 0;
    int32_t start = 0, end = 0;  // an ellipse's ends, tilt included, in 1/65536 of a turn
};

struct Text {
    dxf_logical_point at;
    std::string value;
};

struct Painted {
    std::vector<Tip> tips;
    std::vector<Record> records;
    std::vector<Text> texts;
};

void paintAndRead(const std::string& path, const vextest::ScratchDir& dir, Painted& out);

// Makes the drawing with ezdxf, its arrow blocks as MODE says and the block
// of the same dimensions as HOLDER says, paints it into a Y2D file at
// kScale and reads the drawables back.
Painted paintArrowDimensions(const char* mode, const char* holder = "none") {
    Painted out;
    if (!vextest::requireTool(vextest::kPython)) return out;
    vextest::ScratchDir dir;
    const std::string path = dir.file("arrows.dxf");
    std::vector<std::string> argv = {"-c", kMakeArrowDimensions, path, mode, holder};
    argv.insert(argv.end(), std::begin(kArrowNames), std::end(kArrowNames));
    const vextest::CommandResult made = vextest::runEzdxf(argv);
    EXPECT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << made.errors;
    std::istringstream lines(made.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "tip") {
            Tip tip;
            words >> tip.dimension >> tip.x >> tip.y >> tip.rotation >> tip.block;
            tip.x *= kScale;
            tip.y *= kScale;
            out.tips.push_back(tip);
            continue;
        }
        EXPECT_FALSE(out.tips.empty()) << line;
        if (out.tips.empty()) continue;
        Shape shape{kind, {}};
        for (double v; words >> v;) {
            const bool angle = shape.kind == "arc" && shape.values.size() >= 3;
            shape.values.push_back(angle ? v : v * kScale);
        }
        out.tips.back().shapes.push_back(shape);
    }

    paintAndRead(path, dir, out);
    return out;
}

// Loads the drawing at PATH, paints it into a Y2D file at kScale and reads
// its drawables back into OUT.
void paintAndRead(const std::string& path, const vextest::ScratchDir& dir, Painted& out) {
    dxftest::Drawing d;
    EXPECT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
    drawingScale = kScale;
    const std::string y2d = dir.file("arrows.y2d");
    painttest::paintY2D(d, y2d);
    const YT_Result::Enum end = painttest::readObjects(y2d, [&](const YT_Object& o, YT_Stream&) {
        auto points = [](const YT_Logical_Point* p, int count) {
            std::vector<dxf_logical_point> out;
            for (int i = 0; i < count; ++i) out.push_back({p[i].m_x, p[i].m_y});
            return out;
        };
        if (auto* p = dynamic_cast<const YT_Polyline*>(&o)) {
            // The stream joins lines that meet into one polyline: each of its
            // segments is a record here.
            const std::vector<dxf_logical_point> all = points(p->points(), p->count());
            for (size_t i = 1; i < all.size(); ++i) out.records.push_back({'p', {all[i - 1], all[i]}});
        } else if (auto* g = dynamic_cast<const YT_Polygon*>(&o)) {
            out.records.push_back({'g', points(g->points(), g->count())});
        } else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o)) {
            const bool filled = dynamic_cast<const YT_Filled_Ellipse*>(&o) != nullptr;
            // The ends as turned by the ellipse's tilt.
            out.records.push_back({filled ? 'f' : 'e', {{e->centre().m_x, e->centre().m_y}}, e->major(), e->minor(),
                                   e->start() + e->rotation(), e->end() + e->rotation()});
        } else if (auto* t = dynamic_cast<const YT_Text*>(&o)) {
            out.texts.push_back({{t->position.m_x, t->position.m_y}, painttest::utf8(t->text.wide_text())});
        }
    });
    EXPECT_EQ(end, YT_Result::End_Of_Stream);
}

double apart(dxf_logical_point a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

// The records lying wholly within RADIUS of (x, y), moved by -x, -y.
std::vector<Record> around(const std::vector<Record>& records, double x, double y, double radius) {
    std::vector<Record> out;
    for (const Record& r : records) {
        const int32_t reach = std::max(r.major, r.minor);
        const bool inside = std::all_of(r.points.begin(), r.points.end(), [&](dxf_logical_point p) {
            return apart(p, x, y) + reach <= radius;
        });
        if (!inside) continue;
        Record moved = r;
        for (dxf_logical_point& p : moved.points) p = {p.x - int32_t(x), p.y - int32_t(y)};
        out.push_back(moved);
    }
    return out;
}

bool same(const Record& a, const Record& b) {
    if (a.kind != b.kind || a.points.size() != b.points.size() || std::abs(a.major - b.major) > 2 ||
        std::abs(a.minor - b.minor) > 2) {
        return false;
    }
    for (size_t i = 0; i < a.points.size(); ++i) {
        if (std::abs(a.points[i].x - b.points[i].x) > 2 || std::abs(a.points[i].y - b.points[i].y) > 2) return false;
    }
    return true;
}

// Whether A and B hold the same records, each once, in any order.
bool sameRecords(const std::vector<Record>& a, std::vector<Record> b) {
    if (a.size() != b.size()) return false;
    for (const Record& r : a) {
        const auto match = std::find_if(b.begin(), b.end(), [&](const Record& s) { return same(r, s); });
        if (match == b.end()) return false;
        b.erase(match);
    }
    return true;
}

std::string describe(const std::vector<Record>& records) {
    std::ostringstream out;
    for (const Record& r : records) {
        out << r.kind;
        for (dxf_logical_point p : r.points) out << " " << p.x << "," << p.y;
        if (r.kind == 'e' || r.kind == 'f') out << " r" << r.major << " " << r.start << "-" << r.end;
        out << "; ";
    }
    return out.str();
}

// Within the units that truncating the point, and the tip it is taken
// from, may move it.
bool near(dxf_logical_point p, double x, double y) {
    return apart(p, x, y) <= 3;
}

// Whether UNITS (1/65536 of a turn) and DEGREES name one direction on a
// circle of RADIUS logical units, within the few units its ends may move
// to land on logical points.
bool sameAngle(int32_t units, double degrees, double radius) {
    const int32_t within = static_cast<int32_t>(3 * 65536 / (2 * M_PI * radius)) + 4;
    const int32_t apart = (units - static_cast<int32_t>(std::lround(degrees * 65536 / 360))) & 0xFFFF;
    return apart <= within || apart >= 65536 - within;
}

// The records that draw SHAPE (given relative to the tip at X, Y): a line as
// a polyline between its ends, an arc or circle as an outline ellipse of its
// centre and radius, a solid as a polygon through its corners.
int drawnAs(const std::vector<Record>& records, const Shape& shape, double x, double y) {
    const std::vector<double>& v = shape.values;
    int count = 0;
    for (const Record& r : records) {
        if (shape.kind == "line" && r.kind == 'p' && r.points.size() == 2) {
            const dxf_logical_point a = r.points[0], b = r.points[1];
            count += (near(a, v[0] - x, v[1] - y) && near(b, v[2] - x, v[3] - y)) ||
                     (near(b, v[0] - x, v[1] - y) && near(a, v[2] - x, v[3] - y));
        } else if ((shape.kind == "arc" || shape.kind == "circle") && r.kind == 'e') {
            const bool full = (r.start - r.end) % 65536 == 0;
            const bool ends = shape.kind == "circle"
                                  ? full
                                  : !full && sameAngle(r.start, v[3], v[2]) && sameAngle(r.end, v[4], v[2]);
            count += near(r.points[0], v[0] - x, v[1] - y) && std::abs(r.major - v[2]) <= 2 &&
                     std::abs(r.minor - v[2]) <= 2 && ends;
        } else if (shape.kind == "solid" && r.kind == 'g') {
            bool corners = true;
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                corners = corners && std::any_of(r.points.begin(), r.points.end(), [&](dxf_logical_point p) {
                              return near(p, v[i] - x, v[i + 1] - y);
                          });
            }
            count += corners;
        }
    }
    return count;
}

// How far the block's shapes reach from TIP.
double reachOf(const Tip& tip) {
    double reach = 0;
    for (const Shape& s : tip.shapes) {
        const std::vector<double>& v = s.values;
        if (s.kind == "arc" || s.kind == "circle") {
            reach = std::max(reach, std::hypot(v[0] - tip.x, v[1] - tip.y) + v[2]);
            continue;
        }
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            reach = std::max(reach, std::hypot(v[i] - tip.x, v[i + 1] - tip.y));
        }
    }
    return reach;
}

std::string arrowName(const Tip& tip) {
    if (tip.dimension < kRadial) return "'" + std::string(kArrowNames[tip.dimension]) + "'";
    const int radial = tip.dimension - kRadial;
    return radial < kRadialCount / 2 ? "radius " + std::to_string(radial)
                                     : "diameter " + std::to_string(radial - kRadialCount / 2);
}

// Every named arrow of DXF at arrow size 3, and radius and diameter
// dimensions: around each tip the Y2D holds exactly what one INSERT of the
// arrow block paints (the copy beside the drawing), every line, arc, circle
// and solid of the block drawn once, and nothing of the painter's own.
TEST(DimensionArrowBlocks, EachTipHoldsTheShapesOfItsBlockOnce) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const Painted painted = paintArrowDimensions("keep");
    ASSERT_EQ(painted.tips.size(), 2 * std::size(kArrowNames) + kRadialCount);
    for (const Tip& tip : painted.tips) {
        SCOPED_TRACE(arrowName(tip) + " " + tip.block + " at " + std::to_string(tip.x) + "," + std::to_string(tip.y));
        const std::vector<Record> here = around(painted.records, tip.x, tip.y, reachOf(tip) + 50);
        const std::vector<Record> copy = around(painted.records, tip.x + kCopy, tip.y, reachOf(tip) + 50);
        EXPECT_TRUE(sameRecords(here, copy)) << "at the tip: " << describe(here) << "\nthe block: " << describe(copy);
        for (const Shape& shape : tip.shapes) {
            EXPECT_EQ(drawnAs(here, shape, tip.x, tip.y), 1)
                << shape.kind << " " << ::testing::PrintToString(shape.values) << " in " << describe(here);
        }
        if (tip.block == "_NONE") {
            // Nothing at all around a tip without an arrow, out to the
            // painter's arrow length.
            EXPECT_TRUE(around(painted.records, tip.x, tip.y, 3.5 * kScale).empty());
        } else {
            EXPECT_FALSE(here.empty());
        }
    }
}

// The painter's shapes by arrow name, as kinds of records: 'p' line, 'g'
// filled polygon, 'e' circle or arc, 'f' filled dot; the radius of the dots
// and arcs (3 x 16/3 x 0.04, a quarter of it for the small dot); and whether
// the shape is an arrow, its point on the tip and its body behind it.
struct PainterShape {
    const char* name;
    const char* kinds;
    int32_t radius;
    bool arrow;
};
constexpr PainterShape kPainterShapes[] = {
    {"DOT", "f", 640, false},          {"DOTSMALL", "f", 160, false},    {"DOTBLANK", "e", 640, false},
    {"SMALL", "e", 640, false},        {"ORIGIN", "e", 640, false},      {"ORIGIN2", "pppg", 0, true},
    {"OPEN", "pp", 0, true},           {"OPEN30", "pp", 0, true},        {"OPEN90", "pp", 0, true},
    {"CLOSED", "ppp", 0, true},        {"CLOSEDBLANK", "ppp", 0, true},  {"DATUMFILLED", "pppg", 0, true},
    {"DATUMBLANK", "ppp", 0, true},    {"BOXFILLED", "ppppg", 0, false}, {"BOXBLANK", "pppp", 0, false},
    {"INTEGRAL", "ee", 640, false},    {"ARCHTICK", "p", 0, false},      {"OBLIQUE", "p", 0, false},
    {"NONE", "", 0, false},            {"", "pppg", 0, true},
};
static_assert(std::size(kPainterShapes) == std::size(kArrowNames));

// The painter's shape of the arrow block at TIP ("_CLOSEDFILLED" is the
// default, unnamed arrow).
const PainterShape* painterShape(const Tip& tip) {
    std::string name = tip.block.rfind("_", 0) == 0 ? tip.block.substr(1) : tip.block;
    if (name == "CLOSEDFILLED") name = "";
    for (const PainterShape& shape : kPainterShapes) {
        if (name == shape.name) return &shape;
    }
    return nullptr;
}

// The same dimensions whose arrow blocks were emptied, or cut from the
// file: the painter's own shape at both ends of each linear dimension and
// at the arrow of each radius and diameter dimension, of the dimension's
// arrow size, pointing where the arrow block would, and nothing of the
// blocks.
TEST(DimensionArrowBlocks, WithoutTheBlocksThePainterDrawsItsShapes) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    for (size_t i = 0; i < std::size(kArrowNames); ++i) ASSERT_STREQ(kPainterShapes[i].name, kArrowNames[i]);
    for (const char* mode : {"empty", "drop"}) {
        SCOPED_TRACE(mode);
        const Painted painted = paintArrowDimensions(mode);
        ASSERT_EQ(painted.tips.size(), 2 * std::size(kArrowNames) + kRadialCount);
        for (const Tip& tip : painted.tips) {
            SCOPED_TRACE(arrowName(tip) + " " + tip.block + " at " + std::to_string(tip.x) + "," +
                         std::to_string(tip.y));
            const PainterShape* c = painterShape(tip);
            ASSERT_NE(c, nullptr);
            const std::vector<Record> here = around(painted.records, tip.x, tip.y, 3 * kScale + 50);
            std::string kinds;
            for (const Record& r : here) kinds += r.kind;
            EXPECT_EQ(kinds, c->kinds) << describe(here);
            // The shape sits on the tip: an arrow's point is one of its
            // points; a dot, tick, box or integral is centred on it.
            int32_t left = INT32_MAX, right = INT32_MIN, bottom = INT32_MAX, top = INT32_MIN;
            bool pointAtTip = false;
            for (const Record& r : here) {
                if (r.kind == 'e' || r.kind == 'f') {
                    EXPECT_EQ(r.major, c->radius);
                    EXPECT_EQ(r.minor, c->radius);
                }
                for (dxf_logical_point p : r.points) {
                    pointAtTip = pointAtTip || near(p, 0, 0);
                    left = std::min(left, p.x);
                    right = std::max(right, p.x);
                    bottom = std::min(bottom, p.y);
                    top = std::max(top, p.y);
                }
            }
            if (!here.empty()) {
                const double midX = (double(left) + right) / 2, midY = (double(bottom) + top) / 2;
                EXPECT_TRUE(pointAtTip || near({int32_t(midX), int32_t(midY)}, 0, 0)) << describe(here);
                if (c->arrow) {
                    // The body, the middle of the points off the tip, lies
                    // opposite the direction the arrow block is turned to.
                    double sumX = 0, sumY = 0;
                    int count = 0;
                    for (const Record& r : here) {
                        for (dxf_logical_point p : r.points) {
                            if (near(p, 0, 0)) continue;
                            sumX += p.x;
                            sumY += p.y;
                            count += 1;
                        }
                    }
                    const double body = std::atan2(sumY / count, sumX / count) * 180 / M_PI;
                    const double off = std::remainder(body - (tip.rotation + 180), 360.0);
                    EXPECT_LT(std::fabs(off), 1.0) << "body at " << body << " degrees; " << describe(here);
                }
            }
            // The arrow block's copy beside the drawing paints nothing.
            EXPECT_TRUE(around(painted.records, tip.x + kCopy, tip.y, 3 * kScale + 50).empty());
        }
    }
}

// The same dimensions drawn into a block inserted beside them, the block
// written before the dimensions' own blocks (as ezdxf writes it) or after
// them: around each tip the block paints what the model space does, with
// the arrow blocks and without them, and every measurement text of the
// model space stands at the same place in the block; no text is the
// placeholder of a dimension block the painter would have made itself.
TEST(DimensionArrowBlocks, DimensionsInABlockPaintAsInModelSpace) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const struct {
        const char* mode;
        const char* holder;
    } cases[] = {{"keep", "before"}, {"keep", "after"}, {"drop", "before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", the block " + c.holder + " the dimension blocks");
        const Painted painted = paintArrowDimensions(c.mode, c.holder);
        ASSERT_EQ(painted.tips.size(), 2 * std::size(kArrowNames) + kRadialCount);
        for (const Tip& tip : painted.tips) {
            SCOPED_TRACE(arrowName(tip) + " " + tip.block + " at " + std::to_string(tip.x) + "," +
                         std::to_string(tip.y));
            const double reach = std::max(reachOf(tip), 3 * kScale) + 50;
            const std::vector<Record> here = around(painted.records, tip.x, tip.y, reach);
            const std::vector<Record> inBlock = around(painted.records, tip.x + kHolder, tip.y, reach);
            EXPECT_TRUE(sameRecords(here, inBlock))
                << "model space: " << describe(here) << "\nthe block: " << describe(inBlock);
            if (tip.block != "_NONE") {
                EXPECT_FALSE(here.empty());
            }
        }
        size_t modelTexts = 0, blockTexts = 0;
        for (const Text& text : painted.texts) {
            EXPECT_EQ(text.value.find("<>"), std::string::npos) << text.value;
            if (text.at.x >= kHolder - kScale) {
                blockTexts += 1;
                continue;
            }
            modelTexts += 1;
            const bool inBlock = std::any_of(painted.texts.begin(), painted.texts.end(), [&](const Text& t) {
                return t.value == text.value && near(t.at, text.at.x + kHolder, text.at.y);
            });
            EXPECT_TRUE(inBlock) << "'" << text.value << "' at " << text.at.x << "," << text.at.y;
        }
        EXPECT_EQ(modelTexts, std::size(kArrowNames) + kRadialCount);
        EXPECT_EQ(blockTexts, modelTexts);
    }
}

// Writes radius, diameter and angle dimensions with closed filled arrows of
// size 3: a radius and a diameter with their arrows outside the circle
// (DIMTOFL 1), a radius and a diameter whose blocks lose their lines,
// two-line and three-point angles, acute and reflex, and a radius whose
// arrow INSERT is turned half a turn and mirrored along its x (it looks the
// same); in model space and in a block inserted rotated 30 degrees,
// mirrored, scaled 2 x 0.5 and all three at once. For each arrow INSERT it
// prints its tip on the sheet, the direction (degrees) in which the body of
// its arrow block lies from the tip on the sheet, and what it is. It saves
// the drawing into the folder it is given twice: as empty.dxf with its
// arrow blocks emptied, and as drop.dxf without them.
const char* const kMakeTurnedArrows = R"(
import sys, math, ezdxf
from ezdxf.math import Matrix44, Vec3
folder = sys.argv[1]
doc = ezdxf.new("R2000", setup=True)
msp = doc.modelspace()
FILLED = {"dimasz": 3, "dimblk": ""}

def draw(layout):
    # Each row: its name, the dimension, and what is cut from its block.
    rows = []
    def add(name, dim, cut_lines=False):
        dim.render()
        rows.append((name, dim.dimension, cut_lines))
    add("radius, arrows outside", layout.add_radius_dim(center=(0, 0), radius=10, angle=30,
        override=dict(FILLED, dimtofl=1, dimtix=0)))
    add("diameter, arrows outside", layout.add_diameter_dim(center=(50, 0), radius=10, angle=30,
        override=dict(FILLED, dimtofl=1, dimtix=0)))
    add("radius without a line", layout.add_radius_dim(center=(0, 50), radius=10, angle=120,
        override=dict(FILLED)), True)
    add("diameter without a line", layout.add_diameter_dim(center=(50, 50), radius=10, angle=60,
        override=dict(FILLED)), True)
    add("two-line angle, acute", layout.add_angular_dim_2l(base=(110, 20), line1=((100, 0), (130, 0)),
        line2=((100, 0), (120, 20)), override=dict(FILLED)))
    add("two-line angle, reflex", layout.add_angular_dim_2l(base=(90, 60), line1=((100, 50), (120, 70)),
        line2=((100, 50), (130, 50)), override=dict(FILLED)))
    add("three-point angle, acute", layout.add_angular_dim_3p(base=(160, 15), center=(150, 0), p1=(180, 0),
        p2=(170, 20), override=dict(FILLED)))
    add("three-point angle, reflex", layout.add_angular_dim_3p(base=(140, 60), center=(150, 50),
        p1=(170, 70), p2=(180, 50), override=dict(FILLED)))
    add("arrow mirrored by its x scale", layout.add_radius_dim(center=(0, 100), radius=10, angle=45,
        override=dict(FILLED)))
    return rows

def block_points(block):
    points = []
    for e in block:
        kind = e.dxftype()
        if kind == "SOLID":
            points += [e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2, e.dxf.vtx3]
        elif kind == "LINE":
            points += [e.dxf.start, e.dxf.end]
    return points

holders = [("model space", None)]
placements = [("rotated 30", (1000, 0), 30, 1, 1), ("mirrored", (2000, 0), 0, -1, 1),
              ("scaled 2 x 0.5", (3000, 0), 0, 2, 0.5), ("all three", (4000, 0), 30, -2, 0.5)]
rows = draw(msp)
inner = draw(doc.blocks.new("HOLDER"))
for name, at, rotation, sx, sy in placements:
    ref = msp.add_blockref("HOLDER", at, dxfattribs={"rotation": rotation, "xscale": sx, "yscale": sy})
    holders.append((name, ref))

# The arrow of the last row is turned half a turn and mirrored along its x:
# it looks the same.
for name, dim, cut_lines in rows[-1:] + inner[-1:]:
    for insert in doc.blocks.get(dim.dxf.geometry).query("INSERT"):
        insert.dxf.xscale = -insert.dxf.xscale
        insert.dxf.rotation = insert.dxf.rotation + 180

def tips(rows, holder_name, ref):
    m = ref.matrix44() if ref is not None else Matrix44()
    for name, dim, cut_lines in rows:
        block = doc.blocks.get(dim.dxf.geometry)
        for insert in block.query("INSERT"):
            arrow = doc.blocks.get(insert.dxf.name)
            points = []
            for p in block_points(arrow):
                if not Vec3(p).isclose((0, 0, 0)) and not any(Vec3(p).isclose(q) for q in points):
                    points.append(Vec3(p))
            body = sum(points, Vec3()) / len(points)
            a = insert.matrix44()
            tip = m.transform(a.transform((0, 0, 0)))
            toward = m.transform(a.transform(body)) - tip
            print("tip %.9f %.9f %.9f %s, %s" % (tip.x, tip.y, math.degrees(math.atan2(toward.y, toward.x)),
                                                 name, holder_name))

for holder_name, ref in holders:
    tips(rows if ref is None else inner, holder_name, ref)
for name, dim, cut_lines in rows + inner:
    if cut_lines:
        block = doc.blocks.get(dim.dxf.geometry)
        for line in list(block.query("LINE")):
            block.delete_entity(line)
arrows = [block for block in doc.blocks if block.name.startswith("_")]
for block in arrows:
    for entity in list(block):
        block.delete_entity(entity)
doc.saveas(folder + "/empty.dxf")
for block in arrows:
    doc.blocks.delete_block(block.name, safe=False)
doc.saveas(folder + "/drop.dxf")
)";

// Where an arrow is drawn on the sheet and where its body lies.
struct ArrowOnSheet {
    double x, y;  // the tip, logical
    double body;  // degrees
    std::string what;
};

// The painter's closed filled arrows of radius, diameter and angle
// dimensions whose arrow blocks are emptied or left out: at each tip one
// filled triangle whose body lies where the arrow block's would, within a
// degree, wherever the dimensions stand (in model space or in a block
// turned, mirrored or scaled apart) and whether their blocks have lines.
TEST(DimensionArrowBlocks, PainterArrowsOfRadiiDiametersAndAnglesLieAsTheirBlocks) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const vextest::CommandResult made = vextest::runEzdxf({"-c", kMakeTurnedArrows, dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    std::vector<ArrowOnSheet> arrows;
    std::istringstream lines(made.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tip;
        ArrowOnSheet a;
        words >> tip >> a.x >> a.y >> a.body;
        std::getline(words, a.what);
        a.x *= kScale;
        a.y *= kScale;
        arrows.push_back(a);
    }
    ASSERT_EQ(arrows.size(), 70u) << made.output;  // 14 arrows, five times
    for (const char* file : {"empty.dxf", "drop.dxf"}) {
        SCOPED_TRACE(file);
        Painted painted;
        paintAndRead(dir.file(file), dir, painted);
        for (const ArrowOnSheet& a : arrows) {
            SCOPED_TRACE(a.what);
            int triangles = 0;
            for (const Record& r : painted.records) {
                if (r.kind != 'g' || r.points.size() != 3) continue;
                const auto tip = std::find_if(r.points.begin(), r.points.end(),
                                              [&](dxf_logical_point p) { return near(p, a.x, a.y); });
                if (tip == r.points.end()) continue;
                triangles += 1;
                // The body: the middle of the two corners off the tip.
                double bx = 0, by = 0;
                for (dxf_logical_point p : r.points) {
                    bx += p.x - tip->x;
                    by += p.y - tip->y;
                }
                const double body = std::atan2(by, bx) * 180 / M_PI;
                EXPECT_LT(std::fabs(std::remainder(body - a.body, 360.0)), 1.0)
                    << "body at " << body << " degrees, the arrow block's at " << a.body;
            }
            EXPECT_EQ(triangles, 1) << a.x << "," << a.y;
        }
    }
}

// Linear, aligned and ordinate dimensions whose arrow blocks are missing
// take their arrows in pairs, each pointing away from the other (turned
// back where the first INSERT's turn is the dimension's angle); a single
// arrow draws nothing. The painter draws these records for them.
TEST(DimensionArrowBlocks, LinearAlignedAndOrdinateArrowsComeInPairs) {
    auto insert = [](const char* x, const char* y, const char* rotation) {
        return Groups{"0", "INSERT", "8", "0", "2", "_CLOSEDFILLED", "10", x, "20", y, "50", rotation};
    };
    auto lineOf = [](const char* x1, const char* y1, const char* x2, const char* y2) {
        return Groups{"0", "LINE", "8", "0", "10", x1, "20", y1, "11", x2, "21", y2};
    };
    auto block = [](const char* name, const Groups& entities) {
        return painttest::concat(
            {{"0", "BLOCK", "8", "0", "2", name, "70", "1", "10", "0", "20", "0"}, entities, {"0", "ENDBLK"}});
    };
    auto dimension = [](const char* name, const char* angle, std::initializer_list<const char*> subclasses) {
        Groups g = {"0", "DIMENSION", "8", "0", "2", name, "3", "STANDARD", "10", "0", "20", "5",
                    "13", "0", "23", "0", "14", "20", "24", "0", "50", angle, "70", "0", "100", "AcDbDimension"};
        for (const char* subclass : subclasses) g = painttest::concat({g, {"100", subclass}});
        return g;
    };
    const struct {
        const char* what;
        Groups blocks;
        Groups dimension;
        Calls drawn;
    } cases[] = {
        {"linear",
         block("*D1", painttest::concat({lineOf("3", "5", "17", "5"), insert("0", "5", "180"),
                                         insert("20", "5", "0")})),
         dimension("*D1", "0", {"AcDbAlignedDimension", "AcDbRotatedDimension"}),
         {"polyline 0,50 24,54", "polyline 0,50 24,45", "polyline 24,54 24,45", "polygon 0,50 24,54 24,45",
          "polyline 200,50 175,45", "polyline 200,50 175,54", "polyline 175,45 175,54", "polygon 200,50 175,45 175,54",
          "polyline 30,50 170,50"}},
        {"linear, its arrows outside",
         block("*D1", painttest::concat({lineOf("-3", "5", "23", "5"), insert("0", "5", "0"),
                                         insert("20", "5", "180")})),
         dimension("*D1", "0", {"AcDbAlignedDimension", "AcDbRotatedDimension"}),
         {"polyline 0,50 -24,45", "polyline 0,50 -24,54", "polyline -24,45 -24,54", "polygon 0,50 -24,45 -24,54",
          "polyline 200,50 224,54", "polyline 200,50 224,45", "polyline 224,54 224,45", "polygon 200,50 224,54 224,45",
          "polyline -30,50 230,50"}},
        {"linear, upright",
         block("*D1", painttest::concat({insert("90", "0", "270"), insert("90", "20", "90"),
                                         lineOf("90", "3", "90", "17")})),
         dimension("*D1", "90", {"AcDbAlignedDimension", "AcDbRotatedDimension"}),
         {"polyline 900,0 895,24", "polyline 900,0 904,24", "polyline 895,24 904,24", "polygon 900,0 895,24 904,24",
          "polyline 900,200 904,175", "polyline 900,200 895,175", "polyline 904,175 895,175",
          "polygon 900,200 904,175 895,175", "polyline 900,30 900,170"}},
        {"aligned",
         block("*D1", painttest::concat({insert("27.76393202250021", "4.47213595499958", "206.56505117707798"),
                                         insert("47.763932022500214", "14.472135954999581", "26.56505117707799"),
                                         lineOf("30.44721359549996", "5.813776741499453", "45.08065044950047",
                                                "13.130495168499708")})),
         dimension("*D1", "0", {"AcDbAlignedDimension"}),
         {"polyline 277,44 297,59", "polyline 277,44 301,51", "polyline 297,59 301,51", "polygon 277,44 297,59 301,51",
          "polyline 477,144 457,129", "polyline 477,144 453,137", "polyline 457,129 453,137",
          "polygon 477,144 457,129 453,137", "polyline 304,58 450,131"}},
        {"ordinate, one arrow",
         block("*D1", painttest::concat({lineOf("70", "10.125", "70", "16"), lineOf("70", "16", "75", "12"),
                                         insert("70", "10", "270")})),
         dimension("*D1", "0", {"AcDbOrdinateDimension"}),
         {"polyline 700,101 700,160", "polyline 700,160 750,120"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Calls drawn = painttest::paint(c.blocks, c.dimension, 10).drawables();
        EXPECT_EQ(drawn, c.drawn);
    }
}

// The sample drawing's dimensions end in ticks of its own _ARCHTICK block:
// each tip is the middle of one segment, the block's tick.
TEST(DimensionArrowBlocks, SampleDrawingTicksAreDrawnOnce) {
    const std::string dxf = std::string(VEX_SAMPLES) + "/drawing/sheet1.dxf";
    dxftest::Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, dxf.c_str()), 1);
    std::vector<dxf_logical_point> tips;
    drawingScale = 100;
    for (const std::string& block : dxftest::names(d, 0)) {
        if (block.rfind("*D", 0) != 0) continue;
        for (const dxftest::Entity& e : dxftest::entities(d, block.c_str())) {
            if (e.header.kind == DXF_ENTITY_INSERT && std::string(e.record.insert.block) == "_ARCHTICK") {
                tips.push_back({dxf_to_logical(e.record.insert.x * drawingScale),
                                dxf_to_logical(e.record.insert.y * drawingScale)});
            }
        }
    }
    ASSERT_EQ(tips.size(), 8u);  // four linear dimensions
    vextest::ScratchDir dir;
    const std::string y2d = dir.file("sheet1.y2d");
    painttest::paintY2D(d, y2d);
    std::vector<std::pair<dxf_logical_point, dxf_logical_point>> segments;
    const YT_Result::Enum end = painttest::readObjects(y2d, [&](const YT_Object& o, YT_Stream&) {
        if (auto* p = dynamic_cast<const YT_Polyline*>(&o)) {
            for (int i = 1; i < p->count(); ++i) {
                segments.push_back({{p->points()[i - 1].m_x, p->points()[i - 1].m_y},
                                    {p->points()[i].m_x, p->points()[i].m_y}});
            }
        }
    });
    ASSERT_EQ(end, YT_Result::End_Of_Stream);
    for (const dxf_logical_point tip : tips) {
        const auto centred = std::count_if(segments.begin(), segments.end(), [&](const auto& s) {
            return near({(s.first.x + s.second.x) / 2, (s.first.y + s.second.y) / 2}, tip.x, tip.y);
        });
        EXPECT_EQ(centred, 1) << tip.x << "," << tip.y;
    }
}

}  // namespace
