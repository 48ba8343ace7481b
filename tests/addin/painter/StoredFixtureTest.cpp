// Small drawings stored under tests/data/dxf/drawings (made by make.py
// there), each painted as a sheet is and set against the drawing it stands
// for: ezdxf's drawing, where ezdxf draws it as the format defines it, and
// the format's where ezdxf does not (it draws the invisible edges of
// polyface meshes and leaves meshes open in M). Each mesh also loads, saves
// and loads again to the same drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::Groups;
using painttest::concat;

// A straight line of the drawing, in drawing units.
struct Edge {
    double x1, y1, x2, y2;
};

// A line as "x1,y1 x2,y2" in logical units at drawingScale 10, the smaller
// end first, so that a line keys alike whichever way it is drawn.
std::string lineKey(long x1, long y1, long x2, long y2) {
    if (std::make_pair(x2, y2) < std::make_pair(x1, y1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    return std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," + std::to_string(y2);
}
std::string lineKey(const Edge& e) {
    return lineKey(std::lround(e.x1 * 10), std::lround(e.y1 * 10), std::lround(e.x2 * 10), std::lround(e.y2 * 10));
}

std::vector<std::string> keys(const std::vector<Edge>& edges) {
    std::vector<std::string> out;
    for (const Edge& e : edges) out.push_back(lineKey(e));
    std::sort(out.begin(), out.end());
    return out;
}

// What a sheet shows: its lines (sorted, each as often as it is drawn;
// drawables of other kinds as they are recorded), what it tells as not
// drawn, and the drawing's extents.
struct Sheet {
    int loaded = 0;
    std::vector<std::string> lines;
    std::string notDrawn;
    dxf_bounds extents{};
};

Sheet paint(const dxftest::Drawing& d) {
    Sheet sheet;
    painttest::RecordingTarget target;
    drawingScale = 10;
    EXPECT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    for (const std::string& call : target.drawables()) {
        long x1, y1, x2, y2;
        char rest;
        if (std::sscanf(call.c_str(), "polyline %ld,%ld %ld,%ld%c", &x1, &y1, &x2, &y2, &rest) == 4) {
            sheet.lines.push_back(lineKey(x1, y1, x2, y2));
        } else {
            sheet.lines.push_back(call);
        }
    }
    std::sort(sheet.lines.begin(), sheet.lines.end());
    dxf_left_out left;
    EXPECT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    for (const auto& [kind, count] : left.kinds) {
        sheet.notDrawn += (sheet.notDrawn.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    EXPECT_EQ(dxf_drawing_get_extents(d.get(), &sheet.extents), 1);
    return sheet;
}

Sheet paintFile(const std::string& path) {
    dxftest::Drawing d;
    Sheet sheet;
    sheet.loaded = dxf_drawing_load(d.get(), 0, path.c_str());
    if (sheet.loaded != 1) return sheet;
    const int loaded = sheet.loaded;
    sheet = paint(d);
    sheet.loaded = loaded;
    return sheet;
}

// The lines ezdxf's drawing add-on draws for each of PATHS, by path, each
// line once.
std::map<std::string, std::set<std::string>> ezdxfLines(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {vextest::dataPath("dxf/ezdxf_lines.py")};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const vextest::CommandResult result = vextest::runEzdxf(argv);
    EXPECT_EQ(result.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                  << result.errors;
    std::map<std::string, std::set<std::string>> out;
    std::istringstream lines(result.output);
    std::string line, path;
    while (std::getline(lines, line)) {
        double x1, y1, x2, y2;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x1, &y1, &x2, &y2) == 4) {
            out[path].insert(lineKey(Edge{x1, y1, x2, y2}));
        } else {
            path = line;
            out[path];
        }
    }
    return out;
}

// Quads side by side sharing the edge 2-5 (make.py's QUADS):
//   6 --- 5 --- 4
//   |  A  |  B  |
//   1 --- 2 --- 3
const Edge k12{100, 50, 102, 50}, k23{102, 50, 104, 50}, k34{104, 50, 104, 52}, k45{104, 52, 102, 52},
    k56{102, 52, 100, 52}, k61{100, 52, 100, 50}, k25{102, 50, 102, 52}, k15{100, 50, 102, 52},
    k24{102, 50, 104, 52}, k46{104, 52, 100, 52};

// A 3 x 4 polygon mesh: each column a triangle across the three rows, at
// (100, 50), (101, 52) and (99, 52.5) and 3 units apart.
const std::vector<Edge> kOpenGrid = {
    {100, 50, 103, 50},     {103, 50, 106, 50},     {106, 50, 109, 50},      // row 1
    {101, 52, 104, 52},     {104, 52, 107, 52},     {107, 52, 110, 52},      // row 2
    {99, 52.5, 102, 52.5},  {102, 52.5, 105, 52.5}, {105, 52.5, 108, 52.5},  // row 3
    {100, 50, 101, 52},     {101, 52, 99, 52.5},                             // column 1
    {103, 50, 104, 52},     {104, 52, 102, 52.5},                            // column 2
    {106, 50, 107, 52},     {107, 52, 105, 52.5},                            // column 3
    {109, 50, 110, 52},     {110, 52, 108, 52.5},                            // column 4
};
// Closed in M: each column from its last row back to its first.
const std::vector<Edge> kClosingM = {
    {99, 52.5, 100, 50}, {102, 52.5, 103, 50}, {105, 52.5, 106, 50}, {108, 52.5, 109, 50}};

std::vector<Edge> join(std::vector<Edge> a, const std::vector<Edge>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DrawnFixtures, EachDrawsWhatItsFormatDefines) {
    const struct {
        const char* file;
        std::vector<Edge> drawn;
        const char* notDrawn;
        bool mesh;   // loads, saves and loads again the same; its extents are its vertices'
        bool ezdxf;  // ezdxf draws it alike
    } cases[] = {
        // The invisible edge from vertex 2 of A is shown by B.
        {"polyface-shared-edge-shown", {k12, k25, k56, k61, k23, k34, k45}, "", true, true},
        // Hidden by both faces (ezdxf draws it).
        {"polyface-shared-edge-hidden", {k12, k56, k61, k23, k34, k45}, "", true, false},
        // Triangles written with three and with four numbers, a face ended
        // by a number past the vertices, a line of two, a face of one.
        {"polyface-short-faces", {k12, k25, k15, k23, k34, k24, k45, k56, k46, k61}, "", true, false},
        {"polyface-without-faces", {}, "1 POLYLINE", true, true},
        {"polymesh-3x4-open", kOpenGrid, "", true, true},
        // ezdxf leaves it open.
        {"polymesh-3x4-closed-m", join(kOpenGrid, kClosingM), "", true, false},
        // Its control net; its surface vertices (at the origin) are not drawn.
        {"polymesh-smoothed", kOpenGrid, "", true, true},
        // 12 vertices of a 4 x 4 mesh.
        {"polymesh-short", {}, "1 POLYLINE", true, false},
        // A block named "*D2" by its 2 and "*D" by its 3 is the
        // dimension's "*D2".
        {"dimension-block-named-twice",
         {{100, 55, 110, 55}, {100, 50.5, 100, 55.5}, {110, 50.5, 110, 55.5}},
         "",
         false,
         true},
    };
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    std::vector<std::string> judged;
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = vextest::dataPath(std::string("dxf/drawings/") + c.file + ".dxf");
        const Sheet sheet = paintFile(path);
        ASSERT_EQ(sheet.loaded, 1);
        // Each edge once, nothing else: nothing at the origin either.
        EXPECT_EQ(sheet.lines, keys(c.drawn));
        EXPECT_EQ(sheet.notDrawn, c.notDrawn);
        for (const std::string& line : sheet.lines) {
            EXPECT_NE(line.substr(0, line.find(' ')), "0,0");
            EXPECT_NE(line.substr(line.find(' ') + 1), "0,0");
        }
        if (!c.mesh) {
            if (c.ezdxf) {
                judged.push_back(path);
                expected[path] = sheet.lines;
            }
            continue;
        }
        // The extents are those of the mesh's vertices; a mesh drawn as
        // nothing has none.
        dxf_bounds box{-1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308,
                       -1.7976931348623157e308};
        for (const Edge& e : c.drawn) {
            box = {std::max({box.top, e.y1, e.y2}), std::min({box.left, e.x1, e.x2}),
                   std::min({box.bottom, e.y1, e.y2}), std::max({box.right, e.x1, e.x2})};
        }
        EXPECT_EQ(sheet.extents.top, box.top);
        EXPECT_EQ(sheet.extents.left, box.left);
        EXPECT_EQ(sheet.extents.bottom, box.bottom);
        EXPECT_EQ(sheet.extents.right, box.right);

        // Saved and loaded again: the same drawing, and the same for ezdxf.
        const std::string saved = dir.file(std::string(c.file) + ".dxf");
        {
            dxftest::Drawing d;
            ASSERT_EQ(dxf_drawing_load(d.get(), 0, path.c_str()), 1);
            ASSERT_EQ(dxf_drawing_save(d.get(), saved.c_str()), 1);
        }
        const Sheet again = paintFile(saved);
        ASSERT_EQ(again.loaded, 1);
        EXPECT_EQ(again.lines, sheet.lines);
        EXPECT_EQ(again.notDrawn, sheet.notDrawn);
        if (c.ezdxf) {
            for (const std::string& each : {path, saved}) {
                judged.push_back(each);
                expected[each] = sheet.lines;
            }
        }
    }
    const auto drawnByEzdxf = ezdxfLines(judged);
    for (const std::string& path : judged) {
        SCOPED_TRACE(path);
        ASSERT_EQ(drawnByEzdxf.count(path), 1u);
        const std::set<std::string>& theirs = drawnByEzdxf.at(path);
        EXPECT_EQ(std::vector<std::string>(theirs.begin(), theirs.end()), expected[path]);
    }
}

// Mesh records that name what is not there: a mesh of M x N vertices past
// any file, or of no size, and a polyface without vertices make no mesh and
// are told; face numbers past the 32-bit range end their face.
TEST(DrawnFixtures, MeshRecordsBeyondTheirVertices) {
    const auto vertex = [](const char* x, const char* flags) {
        return Groups{"0", "VERTEX", "8", "0", "10", x, "20", "50", "70", flags};
    };
    const Groups fourVertices =
        concat({vertex("100", "64"), vertex("101", "64"), vertex("102", "64"), vertex("103", "64")});
    const auto polyline = [](const char* flags, const char* m, const char* n, const Groups& vertices) {
        return concat({{"0", "POLYLINE", "8", "0", "66", "1", "70", flags, "71", m, "72", n}, vertices,
                       {"0", "SEQEND", "8", "0"}});
    };
    const struct {
        const char* what;
        Groups entities;
        std::vector<Edge> drawn;
        const char* notDrawn;
    } cases[] = {
        {"M and N past the file", polyline("16", "2147483647", "2147483647", fourVertices), {}, "1 POLYLINE"},
        {"negative M and N", polyline("16", "-2", "-2", fourVertices), {}, "1 POLYLINE"},
        {"a 2 x 2 mesh closed both ways", polyline("49", "2", "2", fourVertices),
         {{100, 50, 101, 50}, {102, 50, 103, 50}, {100, 50, 102, 50}, {101, 50, 103, 50}}, ""},
        {"a polyface without vertices", polyline("64", "0", "0", {}), {}, "1 POLYLINE"},
        {"a polyface whose faces name no vertex it has",
         polyline("64", "4", "2",
                  concat({fourVertices, {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "70", "128", "71", "0", "72",
                                         "1", "73", "2"},
                          {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "70", "128", "71", "-5", "72", "1", "73",
                           "2"}})),
         {},
         "1 POLYLINE"},
        {"one face naming its vertices makes the mesh",
         polyline("64", "4", "2",
                  concat({fourVertices, {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "70", "128", "71", "5", "72",
                                         "1"},
                          {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "70", "128", "71", "-3", "72", "4"}})),
         {{102, 50, 103, 50}},
         ""},
        {"face numbers past the 32-bit range",
         polyline("64", "4", "1",
                  concat({fourVertices, {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "70", "128", "71", "1", "72",
                                         "-2", "73", "-99999999999", "74", "99999999999"}})),
         {{100, 50, 101, 50}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, c.entities)), 1);
        const Sheet sheet = paint(d);
        EXPECT_EQ(sheet.lines, keys(c.drawn));
        EXPECT_EQ(sheet.notDrawn, c.notDrawn);
    }
}

}  // namespace
