// The built-in arrowheads with filled pieces, as the painter draws them from
// the blocks dxf_add_arrowhead fills (a dimension's generated block among
// them): the filled pieces of one arrowhead are one filled shape, drawn in
// one fill state, covering what ezdxf's ARROWS cover; the dot is its disc.
// The block keeps its pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfLibrary.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

struct Point {
    double x, y;
};

// A filled shape: a polygon, or an ellipse of centre C, radii MAJOR and
// MINOR whose major axis lies at TILT (radians).
struct Filled {
    bool ellipse = false;
    std::vector<Point> corners;
    Point c{0, 0};
    double major = 0, minor = 0, tilt = 0;

    // Even-odd for a polygon.
    bool holds(Point p) const {
        if (ellipse) {
            const double dx = p.x - c.x, dy = p.y - c.y;
            const double u = dx * std::cos(tilt) + dy * std::sin(tilt);
            const double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
            return (u / major) * (u / major) + (v / minor) * (v / minor) <= 1;
        }
        bool in = false;
        for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const Point a = corners[i], b = corners[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    }
};

// The filled shapes among CALLS (polygons and filled ellipses, in logical
// units), and how many times fill was turned on.
struct FilledCalls {
    std::vector<Filled> shapes;
    int fillsOn = 0;
};
FilledCalls filledOf(const Calls& calls) {
    FilledCalls out;
    for (const std::string& c : calls) {
        std::istringstream in(c);
        std::string kind;
        in >> kind;
        if (c == "fill 1") out.fillsOn += 1;
        if (kind == "polygon") {
            Filled f;
            for (std::string point; in >> point;) {
                int x, y;
                if (std::sscanf(point.c_str(), "%d,%d", &x, &y) == 2) f.corners.push_back({double(x), double(y)});
            }
            out.shapes.push_back(f);
        } else if (kind == "filled") {
            int x, y, major, minor;
            unsigned start, end, tilt;
            if (std::sscanf(c.c_str(), "filled %d,%d %d,%d %u,%u %u", &x, &y, &major, &minor, &start, &end, &tilt) !=
                7)
                continue;
            Filled f;
            f.ellipse = true;
            f.c = {double(x), double(y)};
            f.major = major;
            f.minor = minor;
            f.tilt = tilt * 2 * M_PI / 65536;
            out.shapes.push_back(f);
        }
    }
    return out;
}

// ezdxf's filled pieces of one arrowhead (SOLID, the format's corner order;
// DISC, a filled circle) as filled shapes in the drawing.
std::vector<Filled> ezdxfFilled(const std::vector<std::pair<std::string, std::vector<double>>>& pieces) {
    std::vector<Filled> out;
    for (const auto& [kind, v] : pieces) {
        Filled f;
        if (kind == "SOLID") {
            for (const int i : {0, 1, 3, 2}) f.corners.push_back({v[2 * i], v[2 * i + 1]});
        } else if (kind == "DISC") {
            f.ellipse = true;
            f.c = {v[0], v[1]};
            f.major = f.minor = v[2];
        } else {
            continue;
        }
        out.push_back(f);
    }
    return out;
}

// What the shapes WANT (in drawing units, placed on the sheet by MAP) cover
// and GOT (in logical units at SCALE) do not, and the reverse, as a share
// of what WANT cover: counted on a grid of 400 x 400 points over the box of
// WANT, a tenth wider on each side.
struct Map {
    double xx, xy, yx, yy;  // the sheet point of (x, y) is (xx x + xy y, yx x + yy y)
};
double uncoveredShare(const std::vector<Filled>& want, const std::vector<Filled>& got, const Map& map,
                      double scale) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Filled& f : want) {
        std::vector<Point> corners = f.corners;
        if (f.ellipse) corners = {{f.c.x - f.major, f.c.y - f.major}, {f.c.x + f.major, f.c.y + f.major}};
        for (const Point p : corners) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    }
    const double wx = (x1 - x0) * 0.1, wy = (y1 - y0) * 0.1;
    x0 -= wx, x1 += wx, y0 -= wy, y1 += wy;
    constexpr int kSide = 400;
    long covered = 0, differ = 0;
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const Point p{x0 + (x1 - x0) * (i + 0.5) / kSide, y0 + (y1 - y0) * (j + 0.5) / kSide};
            const Point sheet{(map.xx * p.x + map.xy * p.y) * scale, (map.yx * p.x + map.yy * p.y) * scale};
            const bool in = std::any_of(want.begin(), want.end(), [&](const Filled& f) { return f.holds(p); });
            const bool drawn = std::any_of(got.begin(), got.end(), [&](const Filled& f) { return f.holds(sheet); });
            covered += in ? 1 : 0;
            differ += in != drawn ? 1 : 0;
        }
    }
    return covered == 0 ? 1.0 : double(differ) / double(covered);
}

// ezdxf's pieces of each of the twenty built-in arrowheads with its tip at
// (3, 4), 2.5 long, pointing at 30 degrees, by block name.
std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> ezdxfArrows() {
    std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> out;
    const vextest::CommandResult result = vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_arrowheads.py")});
    EXPECT_EQ(result.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                  << result.errors;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, kind;
        fields >> name >> kind;
        std::vector<double> v;
        for (double x; fields >> x;) v.push_back(x);
        out[name].emplace_back(kind, v);
    }
    return out;
}

// Each built-in arrowhead that has filled pieces, drawn into a block with
// its tip at (3, 4), 2.5 long, pointing at 30 degrees, and painted through
// an INSERT of that block as it lies, stretched and turned: its filled
// pieces are one filled shape, fill turned on at most once for it, that
// covers what ezdxf's arrow covers. The table's closed filled arrow is
// 0.1667 wide on each side at its back, ezdxf's 1/sqrt(37) (0.16440): 1.4 %
// more.
TEST(FilledArrowheads, OneShapeCoveringWhatEzdxfsArrowsCover) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const auto arrows = ezdxfArrows();
    ASSERT_EQ(arrows.size(), 20u);
    std::set<std::string> filledNames;
    for (const auto& [name, pieces] : arrows) {
        if (!ezdxfFilled(pieces).empty()) filledNames.insert(name);
    }
    EXPECT_EQ(filledNames, (std::set<std::string>{"_ARCHTICK", "_BOXFILLED", "_CLOSEDFILLED", "_DATUMFILLED", "_DOT",
                                                  "_DOTSMALL"}));
    const struct {
        const char* what;
        double sx, sy, degrees;
    } placements[] = {{"as drawn", 1, 1, 0}, {"stretched and turned", 2, 0.5, 70}, {"mirrored", -1, 1, 0}};
    constexpr double kScale = 10000;
    for (const std::string& name : filledNames) {
        for (const auto& placement : placements) {
            SCOPED_TRACE(name + ", " + placement.what);
            dxftest::Drawing d;
            const int32_t block = dxftest::addBlock(d, "A");
            dxf_entity_header h{};
            h.colour = 1;
            ASSERT_EQ(dxf_add_arrowhead(d.data(), block, &h, 3, 4, 30 * M_PI / 180, 2.5, name.c_str(), 1), 1);
            dxf_insert insert{};
            std::snprintf(insert.block, sizeof insert.block, "A");
            insert.block_key = block;
            insert.sx = placement.sx;
            insert.sy = placement.sy;
            insert.sz = 1;
            insert.rotation = placement.degrees;
            dxf_entity_header ih{};
            ih.kind = DXF_ENTITY_INSERT;
            ih.colour = 256;
            ASSERT_NE(dxf_entity_add(d.get(), 0, &ih, &insert), 0);
            painttest::RecordingTarget target;
            drawingScale = kScale;
            ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);

            const FilledCalls drawn = filledOf(target.calls);
            EXPECT_EQ(drawn.shapes.size(), 1u);
            EXPECT_LE(drawn.fillsOn, 1);
            const double r = placement.degrees * M_PI / 180;
            const Map map{std::cos(r) * placement.sx, -std::sin(r) * placement.sy, std::sin(r) * placement.sx,
                          std::cos(r) * placement.sy};
            const double share = uncoveredShare(ezdxfFilled(arrows.at(name)), drawn.shapes, map, kScale);
            EXPECT_LT(share, name == "_CLOSEDFILLED" ? 0.02 : 0.002);
        }
    }
}

// A style STANDARD of arrow size 2.5 whose arrow block (DIMBLK) is ARROW,
// and a rotated dimension without a block measuring (0, 0)-(10, 0) from 5
// above: its tips at (0, 5) and (10, 5).
std::string unblockedDimension(const std::string& arrow) {
    return dxftest::dxfText(
        {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
         "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "41", "2.5", "140", "2.5", "77", "1", "5", arrow,
         "0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
         "0", "DIMENSION", "8", "0", "3", "STANDARD", "70", "32", "10", "0", "20", "5", "13", "0", "23", "0",
         "14", "10", "24", "0", "50", "0",
         "0", "ENDSEC", "0", "EOF"});
}

// The dimension's generated block, which keeps the pieces of its arrowheads:
// each dot its circle and eight solids. The painter draws each arrowhead's
// filled pieces as one shape at its tip, turning fill on at most once for
// it; a dot is its circle and the disc inside it, fill left as it is.
TEST(FilledArrowheads, GeneratedDimensionBlocksPaintEachArrowheadAsOneShape) {
    const struct {
        const char* arrow;
        int solids;       // in the block, both ends
        int fillsOn;      // painted
        bool discs;
    } cases[] = {
        {"ClosedFilled", 2, 2, false}, {"_DOT", 16, 0, true},         {"_DotSmall", 16, 0, true},
        {"_BOXFILLED", 2, 2, false},   {"_DATUMFILLED", 2, 2, false}, {"_ARCHTICK", 2, 2, false},
    };
    constexpr double kScale = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrow);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, unblockedDimension(c.arrow)), 1);
        const auto kinds = dxftest::kindCounts(d, "*D1");
        EXPECT_EQ(kinds.count("SOLID") ? kinds.at("SOLID") : 0, c.solids);
        EXPECT_EQ(kinds.count("CIRCLE") ? kinds.at("CIRCLE") : 0, c.discs ? 2 : 0);

        painttest::RecordingTarget target;
        drawingScale = kScale;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        const FilledCalls drawn = filledOf(target.calls);
        EXPECT_EQ(drawn.fillsOn, c.fillsOn);
        ASSERT_EQ(drawn.shapes.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const Filled& f = drawn.shapes[i];
            EXPECT_EQ(f.ellipse, c.discs);
            // Within an arrow size (and a tenth) of its own tip.
            const Point tip{i == 0 ? 0.0 : 10 * kScale, 5 * kScale};
            const std::vector<Point> at = f.ellipse ? std::vector<Point>{f.c} : f.corners;
            for (const Point p : at) EXPECT_LE(std::hypot(p.x - tip.x, p.y - tip.y), 1.1 * 2.5 * kScale) << i;
        }
        if (c.discs) {
            // Each disc inside the outline of its circle, of its radius.
            const auto circles = std::count_if(target.calls.begin(), target.calls.end(), [&](const std::string& call) {
                for (const Filled& f : drawn.shapes) {
                    char expected[64];
                    std::snprintf(expected, sizeof expected, "ellipse %d,%d %d,%d 0,0 0", int(f.c.x), int(f.c.y),
                                  int(f.major), int(f.minor));
                    if (call == expected) return true;
                }
                return false;
            });
            EXPECT_EQ(circles, 2);
        }
    }
}

// A dot whose records are changed in the block after it was drawn there
// (a solid hidden, moved or given another colour) is painted as the records
// are: the block's solids one by one, the circle unfilled.
TEST(FilledArrowheads, ADotChangedInItsBlockIsPaintedAsItsRecords) {
    const struct {
        const char* what;
        size_t polygons;
    } cases[] = {{"hidden", 15}, {"moved", 16}, {"recoloured", 16}, {"unchanged", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, unblockedDimension("_DOT")), 1);
        const auto block = dxftest::entities(d, "*D1");
        const auto solid = std::find_if(block.begin(), block.end(),
                                        [](const dxftest::Entity& e) { return e.header.kind == DXF_ENTITY_SOLID; });
        ASSERT_NE(solid, block.end());
        const std::string what = c.what;
        if (what == "hidden") {
            ASSERT_EQ(dxf_entity_hide(d.get(), "*D1", solid->header.key), 1);
        } else if (what != "unchanged") {
            dxftest::Entity changed = *solid;
            if (what == "moved") changed.record.solid.corners[1].x += 0.5;
            if (what == "recoloured") changed.header.colour = 3;
            ASSERT_EQ(dxf_entity_update(d.get(), "*D1", &changed.header, &changed.record), 1);
        }
        painttest::RecordingTarget target;
        drawingScale = 1000;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        const FilledCalls drawn = filledOf(target.calls);
        const size_t discs = std::count_if(drawn.shapes.begin(), drawn.shapes.end(),
                                           [](const Filled& f) { return f.ellipse; });
        EXPECT_EQ(drawn.shapes.size() - discs, c.polygons);
        EXPECT_EQ(discs, c.polygons == 0 ? 2u : 0u);
    }
}

// Painting leaves the generated block as it was made: saved, ezdxf reads
// each dot of it as its circle and eight solids.
TEST(FilledArrowheads, TheSavedBlockKeepsTheDotsPieces) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, unblockedDimension("_DOT")), 1);
    painttest::RecordingTarget target;
    drawingScale = 1000;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    vextest::ScratchDir dir;
    const std::string path = dir.file("saved.dxf");
    ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
    painttest::expectEzdxfPrints({"-c",
                                  "import sys, ezdxf\n"
                                  "block = ezdxf.readfile(sys.argv[1]).blocks.get('*D1')\n"
                                  "print(len(block.query('SOLID')), len(block.query('CIRCLE')))\n",
                                  path},
                                 "16 2\n");
}

}  // namespace
