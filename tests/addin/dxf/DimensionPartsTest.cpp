// The parts of a dimension its style or its own values leave out: the
// first or second extension line (DIMSE1 75, DIMSE2 76) and the first or
// second half of the dimension line with its arrowhead (DIMSD1 281, DIMSD2
// 282), in the blocks drawn for dimensions without one and in the
// dimensions a saved drawing draws out; a dimension that comes with its
// block is drawn as its block holds it.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "addin/dxf/DxfDimension.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using dxftest::Entity;
using Groups = std::vector<std::string>;

struct Point {
    double x, y;
};

// A LINE (x1 y1 x2 y2) or an ARC (cx cy r start end, degrees) of a block.
struct Piece {
    bool arc;
    std::vector<double> v;
};

// Where a dimension's parts lie: its extension lines on the lines through
// E1 and E2 along E1_DIR and E2_DIR (none where a direction is 0, 0), its
// dimension line from A to B, or about A with radius R from angle FROM to
// TO (degrees) for an arc, its first half at A (FROM); a radius has one
// half only.
struct Layout {
    Point e1, e1Dir, e2, e2Dir;
    Point a, b;
    bool arc = false;
    double r = 0, from = 0, to = 0;
    bool oneHalf = false;
};

// An angle's layout: its legs along x and y from the origin, its arc
// through (7, 7) from angle FROM to TO, the first half at FROM.
Layout angleLayout(double from, double to) {
    Layout l{{0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 0}};
    l.arc = true;
    l.r = std::hypot(7, 7);
    l.from = from;
    l.to = to;
    return l;
}

constexpr double kEps = 1e-6;

bool onLine(Point p, Point through, Point dir) {
    const double length = std::hypot(dir.x, dir.y);
    return std::fabs(dir.x * (p.y - through.y) - dir.y * (p.x - through.x)) / length < kEps;
}

bool lineOn(const Piece& p, Point through, Point dir) {
    return !p.arc && (dir.x != 0 || dir.y != 0) && onLine({p.v[0], p.v[1]}, through, dir) &&
           onLine({p.v[2], p.v[3]}, through, dir);
}

// Whether a piece covers the point of the dimension line AT (0 at its first
// end, 1 at its second).
bool covers(const Piece& p, const Layout& l, double at) {
    if (l.arc) {
        if (!p.arc || std::hypot(p.v[0] - l.a.x, p.v[1] - l.a.y) > kEps || std::fabs(p.v[2] - l.r) > kEps) return false;
        const double angle = l.from + at * (l.to - l.from);
        const double span = std::fmod(p.v[4] - p.v[3] + 720, 360);
        return std::fmod(angle - p.v[3] + 720, 360) <= span;
    }
    const Point dir{l.b.x - l.a.x, l.b.y - l.a.y};
    if (!lineOn(p, l.a, dir)) return false;
    const Point q{l.a.x + at * dir.x, l.a.y + at * dir.y};
    // Q between the piece's ends.
    return (p.v[0] - q.x) * (p.v[2] - q.x) + (p.v[1] - q.y) * (p.v[3] - q.y) <= kEps;
}

// The parts PIECES draw, as "e1 e2 d1 d2" (those present).
std::string parts(const Layout& l, const std::vector<Piece>& pieces) {
    auto any = [&](auto&& test) {
        for (const Piece& p : pieces) {
            if (test(p)) return true;
        }
        return false;
    };
    std::string out;
    if (any([&](const Piece& p) { return lineOn(p, l.e1, l.e1Dir); })) out += "e1 ";
    if (any([&](const Piece& p) { return lineOn(p, l.e2, l.e2Dir); })) out += "e2 ";
    if (any([&](const Piece& p) { return covers(p, l, 0.25); })) out += "d1 ";
    if (!l.oneHalf && any([&](const Piece& p) { return covers(p, l, 0.75); })) out += "d2 ";
    if (!out.empty()) out.pop_back();
    return out;
}

std::vector<Piece> piecesOf(const std::vector<Entity>& all) {
    std::vector<Piece> out;
    for (const Entity& e : all) {
        if (e.header.kind == DXF_ENTITY_LINE) {
            const dxf_line& l = e.record.line;
            out.push_back({false, {l.x1, l.y1, l.x2, l.y2}});
        } else if (e.header.kind == DXF_ENTITY_ARC) {
            const dxf_arc& a = e.record.arc;
            out.push_back({true, {a.cx, a.cy, a.radius, a.start_angle, a.end_angle}});
        }
    }
    return out;
}

int solids(const std::vector<Entity>& all) {
    int n = 0;
    for (const Entity& e : all) n += e.header.kind == DXF_ENTITY_SOLID;
    return n;
}

std::vector<Entity> blockOf(const Drawing& d, const dxf_dimension& dim, std::string* name = nullptr) {
    dxf_block_record block{};
    block.key = dim.block_key;
    if (block.key == 0 || dxf_block_get(d.get(), DXF_BY_KEY, &block) == 0) return {};
    if (name) *name = block.name;
    return dxftest::entities(d, block.name);
}

// What flag GROUP (0 for none) leaves of the parts ALL.
std::string without(std::string all, int group) {
    const char* part = group == 75 ? "e1" : group == 76 ? "e2" : group == 281 ? "d1" : group == 282 ? "d2" : "";
    const size_t at = *part ? all.find(part) : std::string::npos;
    if (at == std::string::npos) return all;
    all.erase(at, 2);
    if (at < all.size() && all[at] == ' ') all.erase(at, 1);
    else if (at > 0) all.erase(at - 1, 1);
    return all;
}

// The arrowheads a dimension of ARROWS arrowheads (closed filled, one SOLID
// each) keeps under flag GROUP.
int arrowsLeft(int arrows, int group) {
    if (group == 281) return arrows - 1;
    if (group == 282 && arrows == 2) return 1;
    return arrows;
}

// ezdxf's dimensions, drawn by ezdxf and by us: a rotated, an aligned (a
// rotated one along its points, as ezdxf writes it), a three-point angular
// and a radius dimension, in this order, each without
// a flag, with each flag from its style and from its own values. Ours leave
// out what ezdxf's leave out, and the arrowhead of a left-out half too
// (ezdxf keeps it); an angle's halves only ours leave out. The same
// dimensions saved with the blocks ezdxf made are drawn from those blocks.
TEST(DxfDimensionParts, LeftOutAsEzdxfLeavesThemOut) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string bare = dir.file("bare.dxf"), blocks = dir.file("blocks.dxf");
    const vextest::CommandResult result =
        vextest::runEzdxf({vextest::dataPath("dxf/ezdxf_dimension_parts.py"), bare, blocks});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const double r30 = 10 * std::cos(M_PI / 6), i30 = 10 * std::sin(M_PI / 6);
    const int kinds[] = {0, 0, 5, 4};
    auto layout = [&](int which) {
        Layout l{};
        switch (which) {
        case 0: l = {{0, 0}, {0, 1}, {10, 0}, {0, 1}, {0, 5}, {10, 5}}; break;
        case 1: l = {{0, 0}, {-0.6, 0.8}, {8, 6}, {-0.6, 0.8}, {-1.8, 2.4}, {6.2, 8.4}}; break;
        case 2: l = angleLayout(0, 90); break;
        default:
            l = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {r30, i30}, {0, 0}};
            l.oneHalf = true;
            break;
        }
        return l;
    };
    auto all = [](int kind) { return kind == 4 ? std::string("d1") : std::string("e1 e2 d1 d2"); };

    Drawing d;
    ASSERT_EQ(dxf_drawing_load(d.get(), 0, bare.c_str()), 1);
    const auto dimensions = dxftest::entities(d);
    Drawing saved;
    ASSERT_EQ(dxf_drawing_load(saved.get(), 0, blocks.c_str()), 1);
    const auto withBlocks = dxftest::entities(saved);
    std::istringstream lines(result.output);
    size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        std::istringstream fields(line);
        std::string flag, drawn;
        int kind = 0;
        size_t count = 0;
        ASSERT_TRUE(std::getline(fields, flag, '\t') && fields >> kind >> count) << line;
        fields.ignore(1);
        std::getline(fields, drawn);
        SCOPED_TRACE(line);
        const int group = std::atoi(flag.c_str() + (flag[0] == 'o' ? 1 : 0));
        std::vector<Piece> theirs;
        std::istringstream pieces(drawn);
        for (std::string piece; std::getline(pieces, piece, ';');) {
            std::istringstream values(piece);
            std::string what;
            values >> what;
            Piece p{what == "A", {}};
            for (double v; values >> v;) p.v.push_back(v);
            theirs.push_back(p);
        }
        const int which = static_cast<int>(i % 4);
        ASSERT_EQ(kind, kinds[which]);
        const Layout l = layout(which);
        const std::string expected = without(all(kind), group);
        EXPECT_EQ(parts(l, theirs), kind == 5 && group > 200 ? all(kind) : expected);

        ASSERT_LT(i, dimensions.size());
        const dxf_dimension& dim = dimensions[i].record.dimension;
        ASSERT_EQ(dim.type & 7, kind);
        const auto ours = blockOf(d, dim);
        EXPECT_EQ(parts(l, piecesOf(ours)), expected);
        EXPECT_EQ(solids(ours), arrowsLeft(kind == 4 ? 1 : 2, group));

        // With the block ezdxf made: that block, as it holds it.
        ASSERT_LT(i, withBlocks.size());
        std::string name;
        const auto asSaved = blockOf(saved, withBlocks[i].record.dimension, &name);
        EXPECT_EQ(name.rfind("*D", 0), 0u);
        EXPECT_EQ(asSaved.size(), count);
        EXPECT_EQ(parts(l, piecesOf(asSaved)), parts(l, theirs));
    }
    EXPECT_EQ(i, dimensions.size());
    EXPECT_EQ(i, 36u);
}

// A drawing of one dimension of style STANDARD holding STYLE_GROUPS, the
// dimension's own groups DIMENSION and its own values OWN (pairs of a 1070
// naming the variable and its value) in its DSTYLE list.
std::string drawing(const Groups& styleGroups, const Groups& dimension, const Groups& own = {}) {
    Groups all = {"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE", "0", "DIMSTYLE", "2", "STANDARD",
                  "41", "0.5", "140", "1", "147", "0.25", "42", "0.25", "44", "0.5", "271", "0"};
    all.insert(all.end(), styleGroups.begin(), styleGroups.end());
    all.insert(all.end(), {"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "DIMENSION", "8", "0",
                           "3", "STANDARD"});
    all.insert(all.end(), dimension.begin(), dimension.end());
    if (!own.empty()) {
        all.insert(all.end(), {"1001", "ACAD", "1000", "DSTYLE", "1002", "{"});
        all.insert(all.end(), own.begin(), own.end());
        all.insert(all.end(), {"1002", "}"});
    }
    all.insert(all.end(), {"0", "ENDSEC", "0", "EOF"});
    return dxftest::dxfText(all);
}

// The block drawn for the one dimension of TEXT.
std::vector<Entity> generatedBlock(const std::string& text) {
    Drawing d;
    EXPECT_EQ(dxftest::loadText(d, text), 1);
    const auto mains = dxftest::entities(d);
    EXPECT_EQ(mains.size(), 1u);
    return mains.empty() ? std::vector<Entity>{} : blockOf(d, mains[0].record.dimension);
}

// Every kind, each flag from the style and from the dimension's own values:
// a linear dimension's halves part at the text that breaks its line, else
// at the middle; an angle's first leg is that of 13 (the line 13-14 of two
// lines), wherever its arc starts; a diameter's first half lies at 15; an
// ordinate dimension has no part to leave out.
TEST(DxfDimensionParts, EveryKindFromTheStyleAndItsOwnValues) {
    const struct Case {
        const char* name;
        Groups style;  // besides the flag
        Groups dimension;
        Layout layout;
        std::string all;
        int arrows;
    } cases[] = {
        {"rotated, text on the line", {"77", "0"},
         {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "5"},
         {{0, 0}, {0, 1}, {10, 0}, {0, 1}, {0, 5}, {10, 5}}, "e1 e2 d1 d2", 2},
        {"rotated, text placed off the line", {"77", "0"},
         {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "5", "11", "2", "21", "9"},
         {{0, 0}, {0, 1}, {10, 0}, {0, 1}, {0, 5}, {10, 5}}, "e1 e2 d1 d2", 2},
        {"aligned, ticks", {"77", "1", "142", "0.25", "46", "0.5"},
         {"70", "1", "13", "0", "23", "0", "14", "8", "24", "6", "10", "6.2", "20", "8.4"},
         {{0, 0}, {-0.6, 0.8}, {8, 6}, {-0.6, 0.8}, {-1.8, 2.4}, {6.2, 8.4}}, "e1 e2 d1 d2", 0},
        {"two lines, the arc from the first", {"77", "0"},
         {"70", "2", "13", "5", "23", "0", "14", "8", "24", "0", "10", "0", "20", "5", "15", "0", "25", "8",
          "16", "7", "26", "7"},
         angleLayout(0, 90), "e1 e2 d1 d2", 2},
        {"two lines, the arc to the first", {"77", "1"},
         {"70", "2", "13", "5", "23", "0", "14", "8", "24", "0", "10", "0", "20", "5", "15", "0", "25", "8",
          "16", "-7", "26", "7"},
         angleLayout(180, 90), "e1 e2 d1 d2", 2},  // the first leg at the arc's end
        {"diameter", {"77", "1"}, {"70", "3", "10", "-10", "20", "0", "15", "10", "25", "0"},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 0}, {-10, 0}}, "d1 d2", 2},
        {"diameter, text on the line", {"77", "0"}, {"70", "3", "10", "-10", "20", "0", "15", "10", "25", "0"},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 0}, {-10, 0}}, "d1 d2", 2},
        {"radius, leader", {"77", "1"}, {"70", "4", "10", "0", "20", "0", "15", "10", "25", "0", "40", "3"},
         [] {
             Layout l{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 0}, {13, 0}};
             l.oneHalf = true;
             return l;
         }(),
         "d1", 1},
        {"ordinate", {"77", "1"}, {"70", "70", "10", "0", "20", "0", "13", "5", "23", "5", "14", "5", "24", "10"},
         {{5, 5}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, "e1", 0},
    };
    for (const Case& c : cases) {
        for (const int group : {0, 75, 76, 281, 282}) {
            for (const bool own : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", flag " + std::to_string(group) + (own ? " (own)" : ""));
                Groups style = c.style;
                Groups values;
                if (group != 0 && own) values = {"1070", std::to_string(group), "1070", "1"};
                if (group != 0 && !own) style.insert(style.end(), {std::to_string(group), "1"});
                const auto block = generatedBlock(drawing(style, c.dimension, values));
                ASSERT_FALSE(block.empty());
                const bool partless = c.all == "e1";  // the ordinate's leader stays
                EXPECT_EQ(parts(c.layout, piecesOf(block)), partless ? c.all : without(c.all, group));
                EXPECT_EQ(solids(block), c.arrows == 0 ? 0 : arrowsLeft(c.arrows, group));
            }
        }
    }
}

// The broken line's halves are the pieces on either side of the text, and
// an arrowhead goes with its half; the box of what is drawn holds only
// what is drawn.
TEST(DxfDimensionParts, HalvesAndTheBoxOfWhatIsDrawn) {
    const Groups rotated = {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "5"};
    const auto block = generatedBlock(drawing({"77", "0", "281", "1"}, rotated));
    std::vector<std::string> lines;
    for (const Piece& p : piecesOf(block)) {
        char line[128];
        std::snprintf(line, sizeof line, "%g %g %g %g", p.v[0], p.v[1], p.v[2], p.v[3]);
        lines.push_back(line);
    }
    // Text "10" of height 1 and gap 0.25 breaks the line 1.1 each side of 5;
    // the extension lines from 0.25 to 5.5.
    EXPECT_EQ(lines, (std::vector<std::string>{"6.1 5 10 5", "0 5.5 0 0.25", "10 5.5 10 0.25"}));
    const auto arrows = [&] {
        std::vector<const dxf_solid*> out;
        for (const Entity& e : block) {
            if (e.header.kind == DXF_ENTITY_SOLID) out.push_back(&e.record.solid);
        }
        return out;
    }();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0]->corners[0].x, 10);  // the tip at the second end

    // Both extension lines and the first half left out: the box spans the
    // second half, its arrowhead and the text, not the origins at y 0.
    Drawing d;
    ASSERT_EQ(dxftest::loadText(d, drawing({"77", "0", "75", "1", "76", "1", "281", "1"}, rotated)), 1);
    const auto mains = dxftest::entities(d);
    ASSERT_EQ(mains.size(), 1u);
    double box[4];
    ASSERT_EQ(dxf_dimension_extents(d.data(), &mains[0].header, &mains[0].record.dimension, box), 1);
    EXPECT_GT(box[1], 3.8);  // left: the text's start
    EXPECT_NEAR(box[3], 10, 1e-9);
    EXPECT_GT(box[2], 4);  // bottom
}

// Flags of any integer value, or none, as read: any value but 0 leaves the
// part out, wherever it comes from; a value that reads as no number is 0;
// a value of the dimension's own, 0 too, stands over its style's; one of
// another type is passed over.
TEST(DxfDimensionParts, FlagsOfAnyValue) {
    const Groups rotated = {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "5"};
    const Layout l{{0, 0}, {0, 1}, {10, 0}, {0, 1}, {0, 5}, {10, 5}};
    const struct Case {
        const char* value;
        bool leftOut;
    } values[] = {
        {"1", true},          {"-1", true},        {"2", true},          {"32768", true},
        {"65536", true},      {"-65536", true},    {"2147483647", true}, {"2147483648", true},
        {"-2147483649", true}, {"99999999999999999999999", true},     {" 7", true},
        {"1.9", true},        {"0", false},        {"-0", false},        {"0.9", false},
        {"abc", false},       {"", false},         {"0x1", false},       {"+0", false},
    };
    for (const Case& c : values) {
        for (const int group : {75, 76, 281, 282}) {
            SCOPED_TRACE(std::to_string(group) + " '" + c.value + "'");
            const std::string expected = c.leftOut ? without("e1 e2 d1 d2", group) : "e1 e2 d1 d2";
            const Groups style = {"77", "1", std::to_string(group), c.value};
            EXPECT_EQ(parts(l, piecesOf(generatedBlock(drawing(style, rotated)))), expected);
            const Groups own = {"1070", std::to_string(group), "1070", c.value};
            EXPECT_EQ(parts(l, piecesOf(generatedBlock(drawing({"77", "1"}, rotated, own)))), expected);
            // Its own value stands over its style's, whichever it is.
            const Groups both = {"77", "1", std::to_string(group), c.leftOut ? "0" : "1"};
            EXPECT_EQ(parts(l, piecesOf(generatedBlock(drawing(both, rotated, own)))), expected);
            // A real or a text in place of an integer is passed over: the
            // style's value stands.
            for (const char* code : {"1040", "1000"}) {
                const Groups wrong = {"1070", std::to_string(group), code, c.leftOut ? "0" : "1"};
                EXPECT_EQ(parts(l, piecesOf(generatedBlock(drawing(style, rotated, wrong)))), expected);
            }
        }
    }
}

// A saved drawing draws each dimension out in its entities, and keeps its
// generated block, both without the parts its style or its own values
// leave out; the writer's own dimension drawing leaves out what the style
// it was given leaves out.
TEST(DxfDimensionParts, SavedDrawingsLeaveThemOut) {
    const Groups rotated = {"70", "0", "13", "0", "23", "0", "14", "10", "24", "0", "10", "5", "20", "5"};
    const Layout l{{0, 0}, {0, 1}, {10, 0}, {0, 1}, {0, 5}, {10, 5}};
    vextest::ScratchDir dir;
    for (const int group : {0, 75, 76, 281, 282}) {
        for (const bool own : {false, true}) {
            SCOPED_TRACE(std::to_string(group) + (own ? " (own)" : ""));
            // The writer draws the arrow blocks the style names.
            Groups style = {"77", "1", "6", "ClosedFilled", "7", "ClosedFilled"};
            Groups values;
            if (group != 0 && own) values = {"1070", std::to_string(group), "1070", "1"};
            if (group != 0 && !own) style.insert(style.end(), {std::to_string(group), "1"});
            Drawing d;
            ASSERT_EQ(dxftest::loadText(d, drawing(style, rotated, values)), 1);
            const std::string path = dir.file("saved.dxf");
            ASSERT_EQ(dxf_drawing_save(d.get(), path.c_str()), 1);
            Drawing again;
            ASSERT_EQ(dxf_drawing_load(again.get(), 0, path.c_str()), 1);
            for (const char* list : {static_cast<const char*>(nullptr), "*D1"}) {
                const auto drawn = dxftest::entities(again, list);
                EXPECT_EQ(parts(l, piecesOf(drawn)), without("e1 e2 d1 d2", group)) << (list ? list : "ENTITIES");
                EXPECT_EQ(solids(drawn), arrowsLeft(2, group)) << (list ? list : "ENTITIES");
            }
        }
    }

    // dxf_write_dimension with a style whose copy leaves out its second
    // half.
    const std::string path = dir.file("written.dxf");
    const dxf_writer w = dxf_writer_open(path.c_str());
    dxf_dimstyle_read style{};
    std::snprintf(style.name, sizeof style.name, "HALF");
    std::snprintf(style.arrow1, sizeof style.arrow1, "ClosedFilled");
    std::snprintf(style.arrow2, sizeof style.arrow2, "ClosedFilled");
    style.arrow_size = 0.5;
    style.extline_offset = 0.25;
    style.extline_extension = 0.5;
    style.text_height = 1;
    style.text_vertical = 1;
    style.suppress_dimline2 = -7;
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_TABLES), 1);
    ASSERT_EQ(dxf_write_begin_table(w, DXF_TABLE_DIMSTYLE), 1);
    ASSERT_EQ(dxf_write_dimstyle(w, &style), 1);
    ASSERT_EQ(dxf_write_end_table(w), 1);
    ASSERT_EQ(dxf_write_end_section(w), 1);
    ASSERT_EQ(dxf_write_begin_section(w, DXF_SECTION_ENTITIES), 1);
    ASSERT_EQ(dxf_write_set_dimstyle(w, "HALF"), 1);
    ASSERT_EQ(dxf_write_dimension(w, 0, 0, 10, 0, 5, 5, 0, "<>"), 1);
    ASSERT_EQ(dxf_write_end_section(w), 1);
    ASSERT_EQ(dxf_reader_close(w), 1);
    Drawing written;
    ASSERT_EQ(dxf_drawing_load(written.get(), 0, path.c_str()), 1);
    const auto drawn = dxftest::entities(written);
    EXPECT_EQ(parts(l, piecesOf(drawn)), "e1 e2 d1");
    EXPECT_EQ(solids(drawn), 1);
}

}  // namespace
