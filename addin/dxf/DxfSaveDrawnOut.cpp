// A save's drawing out: what the painter draws of a dimension, its texts and
// arrowheads, turned into the entities a DXF file holds. A dimension's block
// text is written as TEXTs where and at the turn the MTEXT painter draws it;
// a dimension itself, on the painter's layer, colour and space, as the
// pieces of its block, the arrowheads the painter draws itself as SOLIDs,
// CIRCLEs and LINEs, and an arrow block holding a piece the save does not
// write as the LINEs, SOLIDs and TEXTs of what the painter strokes, fills
// and writes of it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPaintInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "addin/dxf/DxfWriterInternal.h"

namespace dxf_detail {
namespace {

// Where the MTEXT painter draws the texts and lines of an MTEXT: at a
// scale of its own, the MTEXT's insertion point at the logical origin.
class PaintedMtext : public dxf_paint_target {
public:
    struct Text {
        dxf_logical_point at;
        dxf_paint_font font;
        std::u16string value;
    };
    std::vector<Text> texts;
    std::vector<std::pair<dxf_logical_point, dxf_logical_point>> lines;

    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point* points, size_t count) override {
        for (size_t i = 0; i + 1 < count; ++i) lines.emplace_back(points[i], points[i + 1]);
    }
    void polygon(const dxf_logical_point*, size_t) override {}
    void contour(const dxf_logical_point*, const int32_t*, size_t) override {}
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {}
    void text(dxf_logical_point at, const std::u16string& value) override { texts.push_back({at, font, value}); }
};

// The text T the painter draws at SCALE logical units a unit, written as
// the TEXT that draws it there: starting at X, Y, of its height, turn and
// width, of the text style STYLE_NAME (null: the current one). False when it
// could not be written.
bool writePaintedText(dxf_writer writer, const PaintedMtext::Text& t, double x, double y, double scale,
                      const char* styleName) {
    const std::string value = textValue(t.value, t.font.underscore != 0);
    if (value.empty()) return true;
    const double widthFactor = t.font.width_scale == 1024 ? 0 : t.font.width_scale / 1024.0;
    return dxf_write_text(writer, value.c_str(), x, y, x, y, t.font.height / 1.3 / scale,
                          t.font.rotation / kAngleUnits, 0, widthFactor, styleName) != 0;
}

// The MTEXT M of D and extrusion EXTRUSION written as the MTEXT painter
// draws it: each text it draws (a line, a run of its own look, a part of a
// stack) a TEXT starting where that text starts, of its height, turn and
// width, in the writer's carried plane; and each line it draws (a stack's
// bar, an overline or a strike through) a LINE, its ends put into the
// drawing by LINE_ENDS. False when one could not be written.
template <class LineEnds>
bool writePaintedMtext(dxf_drawing_data& d, dxf_writer writer, const dxf_mtext& m, const double (&extrusion)[3],
                       const char* styleName, const LineEnds& lineEnds) {
    // Laid out a hundred thousand logical units to the text height, about
    // its insertion point, which keeps every place to a hundred thousandth
    // of the height.
    const double scale = 1e5 / m.height;
    PaintedMtext painted;
    {
        KeepPaintValues kept;
        drawingScale = scale;
        PaintWalk walk{d, painted, 0, {}, 0};
        paintMtext(walk, m, extrusion, {1, 0, 0, 1, -m.x, -m.y});
    }
    auto placed = [&](dxf_logical_point p, double& x, double& y) {
        x = m.x + p.x / scale;
        y = m.y + p.y / scale;
    };
    bool ok = true;
    for (const PaintedMtext::Text& t : painted.texts) {
        double x, y;
        placed(t.at, x, y);
        ok = writePaintedText(writer, t, x, y, scale, styleName) && ok;
    }
    for (const auto& [from, to] : painted.lines) {
        double x1, y1, x2, y2;
        placed(from, x1, y1);
        placed(to, x2, y2);
        ok = lineEnds(x1, y1, x2, y2) && ok;
    }
    return ok;
}

// An MTEXT as the painter lays it out in its plane (the drawing's own where
// it is level): in that plane's coordinates, at its turn there and with no
// direction of its own, and where its plane lies.
struct MtextInPlane {
    dxf_mtext level;  // the MTEXT at its point and turn in its plane, without a direction (11)
    double z;         // the height of its point along the plane's normal
    PlaneAxes axes;   // the plane's axes in the drawing
    Extrusion kind;   // the plane's
};

// The MTEXT M of extrusion EXTRUSION in its plane as the painter draws it:
// level, turned by its direction where that gives one, else by its
// rotation (a rotation that is no number is none); in a plane of its own,
// at its point in that plane's coordinates, turned from the plane's x axis
// to its baseline (mtextAxes).
MtextInPlane mtextInPlane(const dxf_mtext& m, const double (&extrusion)[3]) {
    MtextInPlane in{m, m.z, {}, Extrusion::Up};
    in.kind = planeAxes(extrusion, in.axes);
    if (in.kind != Extrusion::Up) {
        const PlaneAxes own = mtextAxes(m, in.axes);
        const double at[3] = {m.x, m.y, m.z};
        auto dot = [](const double (&a)[3], const double (&b)[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        in.level.x = dot(at, in.axes.x);
        in.level.y = dot(at, in.axes.y);
        in.z = dot(at, in.axes.z);
        in.level.rotation = std::atan2(dot(own.x, in.axes.y), dot(own.x, in.axes.x)) * kToDegrees;
    } else {
        static constexpr double kUpward[3] = {0, 0, 1};
        double x[3];
        in.level.rotation = mtextOwnDirection(m, kUpward, x) ? dxf_vector_angle(m.dx, m.dy) * kToDegrees
                            : std::isfinite(m.rotation)      ? m.rotation
                                                             : 0;
    }
    in.level.dx = in.level.dy = in.level.dz = 0;
    return in;
}

}  // namespace

// The text of a dimension's block, an MTEXT there, written as the TEXT the
// dimension geometry makes: one TEXT where it is one line without MTEXT
// codes (no backslash, brace or "^J"), with the justification of its
// attachment (4 for the middle centre); otherwise a TEXT for each line the
// MTEXT draws (wrapped at its reference width where it has one), on the
// baseline where it lays that line out, starting, centred or ending there
// as it does. Either way the text is read in the drawing's code page, its
// codes with it, and written by textValue, so that its signs are the same
// codes whatever the file's code page. A text with stacks is written as the
// MTEXT painter draws it, each part of a stack a TEXT of its own where it
// lies (writePaintedMtext). Each TEXT lies where and at the turn the
// painter draws the MTEXT (mtextInPlane): in the MTEXT's plane where that
// is tilted (of its extrusion EXTRUSION, written as its 210), at its point
// in that plane's coordinates. Seen from below, the painter draws the
// MTEXT's mirrored box with its glyphs as they read, which no TEXT in that
// plane draws: each text it draws is written level where it draws it.
//
// STYLE_NAME names the text style (null: the current one). False when a
// TEXT could not be written.
bool writeDimensionText(dxf_drawing_data& d, dxf_writer writer, const dxf_mtext& stored,
                        const double (&extrusion)[3], const char* styleName) {
    WriterState* w = resolveWriter(writer);
    if (!w) return false;
    const MtextInPlane in = mtextInPlane(stored, extrusion);
    const dxf_mtext& m = in.level;
    // The TEXTs carry the plane and the height in it; what was carried
    // before is carried again afterwards.
    struct KeptCarried {
        WriterState& w;
        const Carried outer = w.carried;
        ~KeptCarried() { w.carried = outer; }
    } kept{*w};
    // A line of the text is written where it lies in the drawing.
    auto lineInDrawing = [&](double x1, double y1, double x2, double y2) {
        const Carried inPlane = w->carried;
        w->carried = kept.outer;
        const bool ok = dxf_write_line(writer, x1, y1, x2, y2) != 0;
        w->carried = inPlane;
        return ok;
    };
    if (in.kind == Extrusion::Mirrored) {
        w->carried.z[0] = stored.z;
        return !(stored.height > 0 && std::isfinite(1e5 / stored.height)) ||
               writePaintedMtext(d, writer, stored, extrusion, styleName, lineInDrawing);
    }
    if (in.kind == Extrusion::Tilted) std::copy(extrusion, extrusion + 3, w->carried.extrusion);
    w->carried.z[0] = in.z;
    const std::string text = mtextText(m);
    const int attachment = m.attachment >= 1 && m.attachment <= 9 ? m.attachment : 1;
    const int row = (attachment - 1) / 3, column = (attachment - 1) % 3;
    const std::vector<dxf_mtext_line> lines = mtextLayout(d, m);
    if (text.find_first_of("\\{}") == std::string::npos && text.find("^J") == std::string::npos &&
        lines.size() <= 1) {
        const int justification = attachment == 5 ? 4 : column | (3 - row) << 8;
        bool underscore = false;
        const std::string value =
            textValue(dxf_decode_text_codes(dxf_text_to_utf16(text.c_str(), d.codePage), &underscore, d.codePage),
                      underscore);
        return dxf_write_text(writer, value.c_str(), m.x, m.y, m.x, m.y, m.height, m.rotation, justification, 0,
                              styleName) != 0;
    }
    if (lines.empty()) return true;
    const bool stacked = std::any_of(lines.begin(), lines.end(), [](const dxf_mtext_line& line) {
        return std::any_of(line.runs.begin(), line.runs.end(), [](const dxf_mtext_run& run) { return run.stack != 0; });
    });
    if (stacked && m.height > 0 && std::isfinite(1e5 / m.height)) {
        // The lines of the stacks lie in the drawing's coordinates: their
        // ends are put back from the plane's, their height there left out.
        static constexpr double kUpward[3] = {0, 0, 1};
        const PlaneAxes& a = in.axes;
        return writePaintedMtext(d, writer, m, kUpward, styleName, [&](double x1, double y1, double x2, double y2) {
            return lineInDrawing(x1 * a.x[0] + y1 * a.y[0] + in.z * a.z[0], x1 * a.x[1] + y1 * a.y[1] + in.z * a.z[1],
                                 x2 * a.x[0] + y2 * a.y[0] + in.z * a.z[0], x2 * a.x[1] + y2 * a.y[1] + in.z * a.z[1]);
        });
    }
    bool ok = true;
    const MtextLineLayout layout =
        layOutMtextLines(m, lines, m.height, [](const dxf_mtext_line& line) { return line.height; });
    const double angle = m.rotation * kDegree;
    const double downX = std::sin(angle), downY = -std::cos(angle);
    double down = layout.down;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) down += layout.steps[i];
        std::u16string shown;
        for (const dxf_mtext_run& run : lines[i].runs) {
            shown += run.text;
            if (run.stack != 0) shown += (run.stack == u'^' ? u" " : u"/") + run.lower;
        }
        const std::string value = textValue(shown, lines[i].underscore);
        if (value.empty()) continue;
        const double x = m.x + down * downX, y = m.y + down * downY;
        ok = dxf_write_text(writer, value.c_str(), x, y, x, y, layout.heights[i], m.rotation, layout.column, 0,
                            styleName) != 0 &&
             ok;
    }
    return ok;
}

namespace {

// Writes the arrowhead shapes the painter draws itself as entities in the
// writer's current layer, line type and colour (a failed write fails the
// save): a filled polygon as a
// SOLID, a filled circle as a CIRCLE and the solids of the polygon of 16
// corners inscribed in it (as a built-in dot is written), and the lines of
// an arrowhead that do not run along the sides of its SOLIDs as LINEs.
class WrittenArrowShapes : public ArrowShapeSink {
public:
    explicit WrittenArrowShapes(dxf_writer writer) : writer_(writer) {}

    void fill(bool) override {}
    void line(double x1, double y1, double x2, double y2) override { lines_.push_back({x1, y1, x2, y2}); }
    void polygon(const double (*corners)[2], int count) override {
        // A SOLID's third and fourth corners lie across from its first two.
        const int order[4] = {0, 1, count == 4 ? 3 : 2, 2};
        double solid[8];
        for (int i = 0; i < 4; ++i) {
            solid[2 * i] = corners[order[i]][0];
            solid[2 * i + 1] = corners[order[i]][1];
        }
        dxf_write_solid(writer_, solid);
        for (int i = 0; i < count; ++i) solidCorners_.push_back({corners[i][0], corners[i][1]});
    }
    void circle(double cx, double cy, double radius, bool filled) override {
        if (!filled) {
            dxf_write_circle(writer_, cx, cy, radius);
            return;
        }
        const ArrowPiece disc = arrowhead_pieces::disc(radius);
        forEachArrowheadPiece(BuiltInArrowhead{"", &disc, 1}, cx, cy, 0, 1, [&](const PlacedArrowPiece& piece) {
            if (piece.kind == ArrowPieceKind::Circle) {
                dxf_write_circle(writer_, piece.x[0], piece.y[0], piece.radius);
                return;
            }
            const double solid[8] = {piece.x[0], piece.y[0], piece.x[1], piece.y[1],
                                     piece.x[2], piece.y[2], piece.x[3], piece.y[3]};
            dxf_write_solid(writer_, solid);
        });
    }
    void arc(double cx, double cy, double radius, double angle, uint16_t start, uint16_t end) override {
        const double turned = angle * (180 / M_PI);
        const double from = start / kAngleUnits;
        double to = end / kAngleUnits;
        if (to <= from) to += 360;
        dxf_write_arc(writer_, cx, cy, radius, from + turned, to + turned, 0);
    }

    // Writes the lines of the arrowhead drawn last.
    void finish() {
        auto corner = [&](double x, double y) {
            return std::any_of(solidCorners_.begin(), solidCorners_.end(),
                               [&](const std::array<double, 2>& c) { return c[0] == x && c[1] == y; });
        };
        for (const std::array<double, 4>& l : lines_) {
            if (!(corner(l[0], l[1]) && corner(l[2], l[3]))) dxf_write_line(writer_, l[0], l[1], l[2], l[3]);
        }
        lines_.clear();
        solidCorners_.clear();
    }

private:
    dxf_writer writer_;
    std::vector<std::array<double, 4>> lines_;
    std::vector<std::array<double, 2>> solidCorners_;
};

using Point = ArrowPoint;
using Outline = ArrowOutline;

// What the painter draws of an INSERT, in the coordinates the INSERT lies
// in: the lines it strokes, the regions it fills (each the loops of one
// fill, filled together even-odd) and the texts it draws. Painted at a
// scale of its own about the INSERT's point, which keeps every place to a
// hundred thousandth of the INSERT's scale.
class StrokedInsert : public dxf_paint_target {
public:
    std::vector<Outline> lines;
    std::vector<std::vector<Outline>> fills;
    std::vector<PaintedMtext::Text> texts;

    StrokedInsert(double x, double y, double scale) : x_(x), y_(y), scale_(scale) {}

    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool on) override { fill_ = on; }
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    // A polyline of more points than a line's is filled while fill is on.
    void polyline(const dxf_logical_point* points, size_t count) override {
        if (fill_ && count > 2) {
            fills.push_back({placed(points, count, false)});
        } else {
            lines.push_back(placed(points, count, false));
        }
    }
    void polygon(const dxf_logical_point* points, size_t count) override { contour(points, &count, 1); }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        std::vector<size_t> counts(sizes, sizes + loops);
        contour(points, counts.data(), loops);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        // Along the ellipse in steps of at most a 64th of a turn.
        const double turn = kTurn / 65536, t = tilt * turn, from = start * turn;
        double to = end * turn;
        if (to <= from) to += kTurn;
        const int steps = std::max(1, static_cast<int>(std::ceil((to - from) / (kTurn / 64))));
        std::vector<dxf_logical_point> along;
        for (int k = 0; k <= steps; ++k) {
            const double a = from + (to - from) * k / steps, ex = major * std::cos(a), ey = minor * std::sin(a);
            along.push_back({dxf_to_logical(c.x + ex * std::cos(t) - ey * std::sin(t)),
                             dxf_to_logical(c.y + ex * std::sin(t) + ey * std::cos(t))});
        }
        if (!filled) {
            lines.push_back(placed(along.data(), along.size(), false));
            return;
        }
        along.pop_back();
        fills.push_back({placed(along.data(), along.size(), false)});
    }
    void text(dxf_logical_point at, const std::u16string& value) override { texts.push_back({at, font, value}); }

    // Where the logical point P lies in the INSERT's coordinates.
    Point place(dxf_logical_point p) const { return {x_ + p.x / scale_, y_ + p.y / scale_}; }
    double scale() const { return scale_; }

private:
    // LOOPS loops of SIZES[i] points each, one after the other in POINTS: a
    // region filled while fill is on, else each loop's closed outline.
    void contour(const dxf_logical_point* points, const size_t* sizes, size_t loops) {
        std::vector<Outline> region;
        for (size_t l = 0; l < loops; ++l) {
            (fill_ ? region : lines).push_back(placed(points, sizes[l], !fill_));
            points += sizes[l];
        }
        if (!region.empty()) fills.push_back(std::move(region));
    }
    Outline placed(const dxf_logical_point* points, size_t count, bool closed) const {
        Outline out;
        out.reserve(count + 1);
        for (size_t i = 0; i < count; ++i) out.push_back(place(points[i]));
        if (closed && count > 0) out.push_back(out.front());
        return out;
    }
    double x_, y_, scale_;
    bool fill_ = false;
};

// OUTLINE without a corner repeated next to itself, nor its first corner
// again at its end.
Outline withoutRepeats(Outline outline) {
    outline.erase(std::unique(outline.begin(), outline.end()), outline.end());
    while (outline.size() > 1 && outline.front() == outline.back()) outline.pop_back();
    return outline;
}

// Whether OUTLINE (withoutRepeats) bounds a convex region once around: it
// turns one way at every corner (or runs straight on) and its sides go round
// once, their x and their y each changing sign no more than twice.
bool convexOutline(const Outline& outline) {
    const size_t n = outline.size();
    if (n < 3) return false;
    bool left = false, right = false;
    int xFlips = 0, yFlips = 0;
    double lastX = 0, lastY = 0;
    for (size_t i = 0; i < n + 1; ++i) {
        const Point &a = outline[i % n], &b = outline[(i + 1) % n], &c = outline[(i + 2) % n];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double turn = dx * (c[1] - b[1]) - dy * (c[0] - b[0]);
        left = left || turn > 0;
        right = right || turn < 0;
        // Signs counted round the outline, its first side met again at the end.
        if (dx != 0) {
            if (lastX != 0 && (dx > 0) != (lastX > 0)) ++xFlips;
            lastX = dx;
        }
        if (dy != 0) {
            if (lastY != 0 && (dy > 0) != (lastY > 0)) ++yFlips;
            lastY = dy;
        }
    }
    return left != right && xFlips <= 2 && yFlips <= 2;
}

// The triangles that fill the convex outline OUTLINE (withoutRepeats), cut
// off it an ear at a time; an outline of more corners than kEarCorners, as
// a fan.
constexpr size_t kEarCorners = 64;
std::vector<std::array<Point, 3>> filledTriangles(std::vector<Point> outline) {
    auto turn = [](const Point& a, const Point& b, const Point& c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    std::vector<std::array<Point, 3>> triangles;
    if (outline.size() < 3) return triangles;
    if (outline.size() > kEarCorners) {
        for (size_t i = 1; i + 1 < outline.size(); ++i) triangles.push_back({outline[0], outline[i], outline[i + 1]});
        return triangles;
    }
    double area = 0;
    for (size_t i = 0; i < outline.size(); ++i) area += turn({0, 0}, outline[i], outline[(i + 1) % outline.size()]);
    if (area < 0) std::reverse(outline.begin(), outline.end());
    auto inside = [&](const Point& p, const Point& a, const Point& b, const Point& c) {
        return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
    };
    std::vector<Point> left = outline;
    while (left.size() > 3) {
        const size_t n = left.size();
        size_t ear = n;
        for (size_t i = 0; i < n && ear == n; ++i) {
            const Point &a = left[(i + n - 1) % n], &b = left[i], &c = left[(i + 1) % n];
            if (turn(a, b, c) <= 0) continue;
            bool empty = true;
            for (size_t k = 0; k < n && empty; ++k) {
                if (k != i && k != (i + 1) % n && k != (i + n - 1) % n) empty = !inside(left[k], a, b, c);
            }
            if (empty) ear = i;
        }
        // Every corner of a convex outline cuts off a triangle inside it;
        // where each holds another corner on a side, the first goes.
        if (ear == n) ear = 0;
        triangles.push_back({left[(ear + n - 1) % n], left[ear], left[(ear + 1) % n]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

// How many sides one fill may sort in all again where sides meet across
// the middle of a piece (see evenOddSolids).
constexpr size_t kTiedSorts = size_t{1} << 22;

// The SOLIDs (corners in a SOLID's order: the third and fourth across from
// the first two) that fill the loops LOOPS together even-odd, as the
// painter fills the loops of one fill: holes stay open, an outline that
// crosses itself fills where it winds an odd number of times. Swept from
// the bottom up between the heights of the corners and of the crossings of
// the sides: in each band the sides that span it, ordered across it, bound
// the filled spans in pairs; a span kept between the same two sides over
// bands is one trapezoid, a SOLID (a triangle where it narrows to a point).
// Across a band the sides are brought from their order at its foot to that
// at its head by exchanging neighbours where they cross, the lowest
// crossing first; each exchange cuts the band there and changes only the
// spans of the two sides exchanged.
//
// False where a corner is not a number or where the sides cross more than
// CROSSINGS times (SOLIDS then holds part of the fill); else the crossings
// are taken off CROSSINGS and the SOLIDs added to SOLIDS.
bool evenOddSolids(const std::vector<Outline>& loops, size_t& crossings, std::vector<std::array<Point, 4>>& solids) {
    struct Side {
        Point low, high;  // its ends, lower first
        double at(double y) const {
            if (y == low[1]) return low[0];
            if (y == high[1]) return high[0];
            return low[0] + (high[0] - low[0]) * ((y - low[1]) / (high[1] - low[1]));
        }
    };
    std::vector<Side> sides;
    std::vector<double> heights;
    for (const Outline& loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const Point &a = loop[i], &b = loop[(i + 1) % loop.size()];
            if (!std::isfinite(a[0]) || !std::isfinite(a[1])) return false;
            heights.push_back(a[1]);
            if (a[1] < b[1]) sides.push_back({a, b});
            if (b[1] < a[1]) sides.push_back({b, a});
        }
    }
    std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) { return a.low[1] < b.low[1]; });
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

    struct Span {
        size_t left, right;  // in SIDES
        double from;         // the height it starts at
    };
    auto close = [&](const Span& s, double to) {
        const Side &l = sides[s.left], &r = sides[s.right];
        const Point bl{l.at(s.from), s.from}, br{r.at(s.from), s.from}, tl{l.at(to), to}, tr{r.at(to), to};
        const bool bottom = br[0] > bl[0], top = tr[0] > tl[0];
        if (to <= s.from || (!bottom && !top)) return;
        if (!top) {
            solids.push_back({bl, br, tl, tl});
        } else if (!bottom) {
            solids.push_back({tl, tr, bl, bl});
        } else {
            solids.push_back({bl, br, tl, tr});
        }
    };
    constexpr size_t kNone = SIZE_MAX;
    // The open spans by their left side: their right side (kNone: none)
    // and the height they start at.
    std::vector<size_t> rightOf(sides.size(), kNone);
    std::vector<double> fromOf(sides.size());
    // The open spans, the K-th between the sides 2 K and 2 K + 1 across.
    std::vector<Span> open, next;
    // The MADE spans (MADE_AT each, from FROM) in place of the GONE open
    // ones (GONE_AT each), into NEXT: a span between the sides of an open
    // one goes on from where that one started; an open one not gone on is
    // closed at FROM.
    auto renew = [&](size_t made, auto&& madeAt, size_t gone, auto&& goneAt, double from) {
        next.clear();
        for (size_t i = 0; i < made; ++i) {
            Span s = madeAt(i);
            if (rightOf[s.left] == s.right) {
                s.from = fromOf[s.left];
                rightOf[s.left] = kNone;
            }
            next.push_back(s);
        }
        for (size_t i = 0; i < gone; ++i) {
            const Span& o = goneAt(i);
            if (rightOf[o.left] == o.right) close(o, from);
            rightOf[o.left] = kNone;
        }
        for (const Span& s : next) {
            rightOf[s.left] = s.right;
            fromOf[s.left] = s.from;
        }
    };
    // The spans between the sides ACROSS (in their order across the piece
    // of a band that starts at FROM), the K-th between the sides 2 K and
    // 2 K + 1, in place of all the open ones.
    auto spansAcross = [&](const std::vector<size_t>& across, double from) {
        renew(
            across.size() / 2, [&](size_t k) { return Span{across[2 * k], across[2 * k + 1], from}; }, open.size(),
            [&](size_t k) -> const Span& { return open[k]; }, from);
        open.swap(next);
    };
    // The same for the spans PAIRS only (ascending), those of sides
    // exchanged at FROM; the others go on.
    std::vector<size_t> pairs;
    auto spansOfPairs = [&](const std::vector<size_t>& across, double from) {
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        while (!pairs.empty() && pairs.back() >= open.size()) pairs.pop_back();
        renew(
            pairs.size(), [&](size_t i) { return Span{across[2 * pairs[i]], across[2 * pairs[i] + 1], from}; },
            pairs.size(), [&](size_t i) -> const Span& { return open[pairs[i]]; }, from);
        for (size_t i = 0; i < pairs.size(); ++i) open[pairs[i]] = next[i];
    };

    // The sides that span the band, in their order across it: across its
    // foot as it is entered, across its head once its crossings are found.
    std::vector<size_t> order, foot;
    // Where each side stands in ORDER (in FOOT while a band's pieces are
    // found) and across the band's head.
    std::vector<size_t> position(sides.size()), head(sides.size());
    // Two neighbours across that cross within the band: the height Y found
    // for their crossing, WHEN it is taken (not below the crossings taken
    // before it), the sides LEFT and RIGHT in their order below it.
    struct Crossing {
        double when, y;
        size_t left, right;
    };
    auto later = [](const Crossing& a, const Crossing& b) {
        return a.when > b.when || (a.when == b.when && (a.left > b.left || (a.left == b.left && a.right > b.right)));
    };
    std::vector<Crossing> ahead;
    // The band's exchanges as taken: their crossing and the two sides, the
    // left one below it first.
    std::vector<Crossing> exchanges;
    std::vector<size_t> touched, watched;
    std::vector<double> cuts;
    std::vector<std::pair<std::array<double, 2>, size_t>> keyed, fresh;
    size_t resorts = kTiedSorts;
    bool stale = false;  // the open spans are those of the last piece of a band, not of ORDER
    size_t added = 0;
    for (size_t h = 0; h + 1 < heights.size(); ++h) {
        const double y0 = heights[h], y1 = heights[h + 1];
        const size_t spanning = order.size();
        order.erase(std::remove_if(order.begin(), order.end(), [&](size_t i) { return sides[i].high[1] <= y0; }),
                    order.end());
        // Whether the open spans may no longer be those of ORDER.
        bool changed = stale || order.size() != spanning;
        // The sides that start here, each put before the first side across
        // that lies not left of it at the foot (nor at the head where they
        // meet at the foot): where the sides across are in that order, all
        // at once.
        size_t starting = added;
        while (starting < sides.size() && sides[starting].low[1] <= y0) ++starting;
        auto before = [&](const std::array<double, 2>& a, const std::array<double, 2>& b) {
            return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]);
        };
        auto ends = [&](size_t i) { return std::array<double, 2>{sides[i].at(y0), sides[i].at(y1)}; };
        changed = changed || starting > added;
        bool inOrder = starting - added > 1;
        if (inOrder) {
            keyed.clear();
            for (const size_t i : order) keyed.push_back({ends(i), i});
            for (size_t k = 1; k < keyed.size() && inOrder; ++k) inOrder = !before(keyed[k].first, keyed[k - 1].first);
        }
        if (inOrder) {
            // Put in one after the other, a side goes before those put in
            // before it at the same place.
            fresh.clear();
            for (size_t i = starting; i-- > added;) fresh.push_back({ends(i), i});
            std::stable_sort(fresh.begin(), fresh.end(), [&](const auto& a, const auto& b) {
                return before(a.first, b.first);
            });
            order.clear();
            size_t j = 0;
            for (const auto& k : keyed) {
                for (; j < fresh.size() && !before(k.first, fresh[j].first); ++j) order.push_back(fresh[j].second);
                order.push_back(k.second);
            }
            for (; j < fresh.size(); ++j) order.push_back(fresh[j].second);
            added = starting;
        }
        for (; added < starting; ++added) {
            const std::array<double, 2> e = ends(added);
            const auto at = std::lower_bound(order.begin(), order.end(), added, [&](size_t i, size_t) {
                return before(ends(i), e);
            });
            order.insert(at, added);
        }
        // Without two neighbours whose order across the head is the other
        // way round, the order across the foot is that across the band.
        bool crossed = false;
        if (!order.empty()) {
            double last = sides[order[0]].at(y1);
            for (size_t k = 1; k < order.size() && !crossed; ++k) {
                const double x = sides[order[k]].at(y1);
                crossed = x < last;
                last = x;
            }
        }
        if (!crossed) {
            if (changed) spansAcross(order, y0);
            stale = false;
            continue;
        }
        // Else brought from the order across the band's foot into that
        // across its head an exchange at a time, each of two such
        // neighbours, the lowest crossing first: the band is cut at each
        // crossing inside it.
        foot = order;
        for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
        ahead.clear();
        exchanges.clear();
        auto meet = [&](size_t k, double now) {
            const Side &a = sides[order[k]], &b = sides[order[k + 1]];
            const double a1 = a.at(y1), b1 = b.at(y1);
            if (!(b1 < a1)) return;
            const double d0 = a.at(y0) - b.at(y0), d1 = a1 - b1;
            const double y = y0 + (y1 - y0) * (d0 / (d0 - d1));
            ahead.push_back({y > now ? y : now, y, order[k], order[k + 1]});
            std::push_heap(ahead.begin(), ahead.end(), later);
        };
        for (size_t k = 0; k + 1 < order.size(); ++k) meet(k, y0);
        while (!ahead.empty()) {
            std::pop_heap(ahead.begin(), ahead.end(), later);
            const Crossing c = ahead.back();
            ahead.pop_back();
            const size_t k = position[c.left];
            if (position[c.right] != k + 1) continue;  // no longer neighbours, or exchanged
            if (crossings == 0) return false;
            --crossings;
            std::swap(order[k], order[k + 1]);
            position[order[k]] = k;
            position[order[k + 1]] = k + 1;
            exchanges.push_back(c);
            if (k > 0) meet(k - 1, c.when);
            if (k + 2 < order.size()) meet(k + 1, c.when);
        }
        cuts.assign({y0, y1});
        for (const Crossing& e : exchanges) {
            if (e.y > y0 && e.y < y1) cuts.push_back(e.y);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        // Without a crossing inside, the order across the head is that
        // across the whole band.
        if (cuts.size() == 2) {
            spansAcross(order, y0);
            stale = false;
            continue;
        }
        stale = true;
        // Else the band's pieces between its cuts, from the order across
        // its foot: the exchanges taken at its foot come before the first
        // piece, those at each cut inside it before the piece that starts
        // there, those at its head after the last. Each piece's order is
        // that of its sides across its middle: where two sides cross so near
        // a cut that the height found for their crossing and their places
        // across the middle of a piece beside it disagree, the places rule.
        for (size_t k = 0; k < foot.size(); ++k) position[foot[k]] = k;
        double half = 0;
        auto swapAt = [&](size_t at) {
            std::swap(foot[at], foot[at + 1]);
            position[foot[at]] = at;
            position[foot[at + 1]] = at + 1;
            pairs.push_back(at / 2);
            pairs.push_back((at + 1) / 2);
            touched.push_back(at);
        };
        auto exchange = [&](const Crossing& x) {
            while (position[x.left] < position[x.right]) swapAt(position[x.left]);
        };
        // Whether side A lies left of side B across the middle, or where
        // they meet there, across the head.
        for (size_t k = 0; k < order.size(); ++k) head[order[k]] = k;
        bool tied = false;
        auto across = [&](size_t a, size_t b) {
            const double xa = sides[a].at(half), xb = sides[b].at(half);
            tied = tied || xa == xb;
            return xa < xb || (xa == xb && head[a] < head[b]);
        };
        // Neighbours out of order across the middle exchanged, beginning
        // from those of the sides touched and of those exchanged so
        // before in the band (WATCHED).
        auto settle = [&]() {
            if (watched.size() > 16) {
                std::sort(watched.begin(), watched.end());
                watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
            }
            touched.insert(touched.end(), watched.begin(), watched.end());
            while (!touched.empty()) {
                const size_t at = touched.back();
                touched.pop_back();
                for (const size_t k : {at, at + 1, at + 2}) {
                    if (k > 0 && k < foot.size() && across(foot[k], foot[k - 1])) {
                        swapAt(k - 1);
                        watched.push_back(k - 1);
                    }
                }
            }
        };
        size_t e = 0;
        touched.clear();
        watched.clear();
        for (; e < exchanges.size() && !(exchanges[e].when > y0); ++e) exchange(exchanges[e]);
        half = y0 + (cuts[1] - y0) / 2;
        touched.clear();
        for (size_t k = 0; k + 1 < foot.size(); ++k) touched.push_back(k);
        settle();
        // Once sides have met across the middle of a piece, the band's
        // pieces of many sides are put in the order a sort of the order
        // across the head puts them in, for as long as RESORTS lasts.
        auto resort = [&]() {
            if (!tied || foot.size() <= 16 || resorts < foot.size()) return false;
            resorts -= foot.size();
            foot = order;
            std::sort(foot.begin(), foot.end(),
                      [&](size_t a, size_t b) { return sides[a].at(half) < sides[b].at(half); });
            for (size_t k = 0; k < foot.size(); ++k) position[foot[k]] = k;
            return true;
        };
        resort();
        spansAcross(foot, y0);
        size_t lastCut = e;  // the first exchange at the cut before
        const double thin = 1e-9 * (std::fabs(y0) + std::fabs(y1) + (y1 - y0));
        for (size_t c = 1; c + 1 < cuts.size(); ++c) {
            pairs.clear();
            const size_t atCut = e;
            for (; e < exchanges.size() && exchanges[e].when <= cuts[c]; ++e) exchange(exchanges[e]);
            half = cuts[c] + (cuts[c + 1] - cuts[c]) / 2;
            // The sides exchanged at the cut before and at the next two cuts
            // (at or past the head where that is one of them) may meet or
            // have crossed across the middle already; in the last piece so
            // may any two that end together at the head, and in a piece too
            // thin to tell crossings apart (a billionth of the heights), any
            // two.
            const double soon = c + 3 < cuts.size() ? cuts[c + 2] : INFINITY;
            for (size_t f = lastCut; f < exchanges.size() && exchanges[f].when <= soon; ++f) {
                touched.push_back(position[exchanges[f].left]);
            }
            lastCut = atCut;
            if (c + 2 == cuts.size() || cuts[c + 1] - cuts[c] <= thin) {
                for (size_t k = 0; k + 1 < foot.size(); ++k) touched.push_back(k);
            }
            settle();
            if (resort()) {
                spansAcross(foot, cuts[c]);
            } else {
                spansOfPairs(foot, cuts[c]);
            }
        }
        pairs.clear();
    }
    for (const Span& o : open) close(o, heights.back());
    return true;
}

}  // namespace

ArrowFills arrowFills(std::vector<std::vector<Outline>> regions) {
    ArrowFills out;
    size_t corners = 0;
    bool numbers = true;
    for (std::vector<Outline>& region : regions) {
        for (Outline& loop : region) {
            loop = withoutRepeats(std::move(loop));
            corners += loop.size();
            for (const Point& p : loop) numbers = numbers && std::isfinite(p[0]) && std::isfinite(p[1]);
        }
    }
    size_t crossings = std::max(kArrowCrossings, corners);
    std::vector<std::array<Point, 4>> solids;
    bool filled = numbers;
    for (const std::vector<Outline>& region : regions) {
        if (!filled) break;
        if (region.size() == 1 && convexOutline(region[0])) {
            for (const auto& t : filledTriangles(region[0])) solids.push_back({t[0], t[1], t[2], t[2]});
            continue;
        }
        filled = evenOddSolids(region, crossings, solids);
    }
    if (filled) {
        out.solids.reserve(solids.size());
        for (const auto& s : solids) {
            out.solids.push_back({s[0][0], s[0][1], s[1][0], s[1][1], s[2][0], s[2][1], s[3][0], s[3][1]});
        }
        return out;
    }
    // The strokes of the outlines, but for sides with an end that is no
    // number.
    for (const std::vector<Outline>& region : regions) {
        for (const Outline& loop : region) {
            const size_t n = loop.size();
            for (size_t i = 0; n > 1 && i < (n == 2 ? 1 : n); ++i) {
                const Point &a = loop[i], &b = loop[(i + 1) % n];
                if (std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(b[0]) && std::isfinite(b[1])) {
                    out.lines.push_back({a[0], a[1], b[0], b[1]});
                }
            }
        }
    }
    return out;
}

namespace {

// Whether a save writes every piece BLOCK holds, shown or invisible: each
// of a kind it writes (an MTEXT only in a block the drawing generated for a
// dimension, whose texts it writes), and each INSERT of a block that holds
// only such pieces itself, however deep (an INSERT of a block the drawing
// lacks is not written). Found once a save for each block, in W; a block
// met again inside itself is taken as written, as the painter draws it no
// deeper.
bool holdsOnlyWritten(dxf_drawing_data& d, WriterState& w, const BlockSlot& block, int depth = 0) {
    const auto known = w.holdsWritten.find(block.record.key);
    if (known != w.holdsWritten.end()) return known->second;
    if (depth >= kMaxBlockDepth) return true;
    w.holdsWritten[block.record.key] = true;
    bool only = true;
    forEachEntity(block.list, [&](const dxf_entity_header& h, const void* record) {
        if (!only || h.hidden) return;
        switch (h.kind) {
        case DXF_ENTITY_MTEXT: only = block.generated; break;
        case DXF_ENTITY_ELLIPSE: case DXF_ENTITY_SPLINE: case DXF_ENTITY_LWPOLYLINE: case DXF_ENTITY_HATCH:
            only = false;
            break;
        case DXF_ENTITY_INSERT:
            if (const BlockSlot* inner = blockByKey(d, static_cast<const dxf_insert*>(record)->block_key)) {
                only = holdsOnlyWritten(d, w, *inner, depth + 1);
            } else {
                only = false;
            }
            break;
        default: break;
        }
    });
    w.holdsWritten[block.record.key] = only;
    return only;
}

// Writes the arrow INSERT of PIECE and INSERT, one of a dimension's block
// whose block holds a piece a save does not write (holdsOnlyWritten), as
// the painter draws it: each line it strokes a LINE, each region it fills
// SOLIDs (a convex outline those of its triangles, any other region those
// of its even-odd trapezoids), each text it draws a TEXT, with the layer,
// colour and marks of the INSERT; false where it is not such an INSERT.
bool writeStrokedArrow(dxf_drawing_data& d, dxf_writer writer, WriterState& w, const dxf_entity_header& piece,
                       const dxf_insert& insert, bool invisible) {
    const BlockSlot* block = blockByKey(d, insert.block_key);
    if (!block || block->list.count == 0 || holdsOnlyWritten(d, w, *block)) return false;
    const double size = std::max(std::fabs(insert.sx), std::fabs(insert.sy));
    const double scale = size > 0 && std::isfinite(1e5 / size) ? 1e5 / size : 1e5;
    StrokedInsert stroked(insert.x, insert.y, scale);
    {
        KeepPaintValues kept;
        drawingScale = scale;
        PaintWalk walk{d, stroked, 0, {}, 0};
        // Drawn whatever its layer and mark: those go with what is written.
        dxf_entity_header shown = piece;
        shown.layer_key = 0;
        shown.invisible = 0;
        shown.colour = 7;
        paintEntity(walk, shown, &insert, {1, 0, 0, 1, -insert.x, -insert.y});
    }
    const Carried outer = w.carried;
    w.carried = Carried{};
    w.carried.entity = true;
    w.carried.colour = piece.colour;
    w.carried.trueColour = piece.true_colour;
    w.carried.invisible = invisible || piece.invisible != 0;
    w.carried.paperSpace = piece.flag != 0;
    setLayerAndColour(d, writer, piece);
    for (const auto& line : stroked.lines) {
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            dxf_write_line(writer, line[i][0], line[i][1], line[i + 1][0], line[i + 1][1]);
        }
    }
    const ArrowFills fills = arrowFills(std::move(stroked.fills));
    for (const auto& s : fills.solids) dxf_write_solid(writer, s.data());
    // The outlines of fills written as strokes, but for the sides the
    // painter strokes as well (a hatch's outline).
    std::set<std::array<double, 4>> strokedSides;
    auto side = [](double x1, double y1, double x2, double y2) {
        return std::make_pair(x1, y1) < std::make_pair(x2, y2) ? std::array<double, 4>{x1, y1, x2, y2}
                                                               : std::array<double, 4>{x2, y2, x1, y1};
    };
    if (!fills.lines.empty()) {
        for (const auto& line : stroked.lines) {
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                strokedSides.insert(side(line[i][0], line[i][1], line[i + 1][0], line[i + 1][1]));
            }
        }
    }
    for (const auto& l : fills.lines) {
        if (strokedSides.insert(side(l[0], l[1], l[2], l[3])).second) dxf_write_line(writer, l[0], l[1], l[2], l[3]);
    }
    for (const PaintedMtext::Text& t : stroked.texts) {
        const Point at = stroked.place(t.at);
        writePaintedText(writer, t, at[0], at[1], stroked.scale(), nullptr);
    }
    w.carried = outer;
    return true;
}

// The header a piece of the block of the DIMENSION of H is written with,
// as the painter draws it: of colour BYBLOCK, the dimension's colour (its
// layer's where the dimension is by layer and the piece lies on another
// layer); on layer 0 (with or without its record), the dimension's layer;
// on the dimension's layer whatever its own where that layer is off or
// frozen, as the painter then draws none of the dimension; in the space
// (model or paper) of the dimension.
dxf_entity_header pieceHeader(const dxf_drawing_data& d, const dxf_entity_header& h, const dxf_entity_header& stored,
                              int32_t layerZero, bool dimensionHidden) {
    dxf_entity_header piece = stored;
    piece.flag = h.flag;
    if (dimensionHidden || (layerZero != 0 && piece.layer_key == static_cast<uint32_t>(layerZero))) {
        piece.layer_key = h.layer_key;
    }
    if (stored.colour == 0) {
        piece.colour = h.colour;
        piece.true_colour = h.true_colour;
        const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(h.layer_key));
        if (h.colour == 256 && piece.layer_key != h.layer_key && layer) {
            // A layer of colour 0 is drawn in colour 7.
            piece.colour = static_cast<int16_t>(layer->colour == 0 ? 7 : std::abs(layer->colour));
            if (piece.true_colour == 0) piece.true_colour = layer->true_colour;
        }
    }
    return piece;
}

}  // namespace

// A DIMENSION drawn out as the painter draws it: the arrowheads the painter
// draws itself (at the arrow INSERTs of its block whose blocks are missing
// or empty), then the pieces of its block, the file's own or the one the
// drawing generated for it from its points, kind and style, each as
// pieceHeader places and colours it, an arrow INSERT whose block holds a
// piece a save does not write as the painter draws it (writeStrokedArrow); the
// texts of its block as TEXTs. The
// definition points of a generated block lie on the layer DEFPOINTS (as the
// drawing spells it), which no sheet shows. A dimension without a block draws nothing; one drawn inside
// its own drawing out draws no more.
void writeDimensionDrawn(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h,
                         const dxf_dimension& r) {
    WriterState* w = resolveWriter(writer);
    BlockSlot* block = blockByKey(d, r.block_key);
    if (!w || !block) return;
    std::vector<int32_t>& active = w->dimensionBlocks;
    if (active.size() >= static_cast<size_t>(kMaxBlockDepth) ||
        std::find(active.begin(), active.end(), block->record.key) != active.end()) {
        return;
    }
    active.push_back(block->record.key);
    WrittenArrowShapes shapes(writer);
    forEachPainterArrowhead(d, r, *block, [&](const PainterArrowhead& a) {
        drawPainterArrowhead(a, shapes);
        shapes.finish();
    });
    const bool hidden = !shows(d, h.layer_key);
    const int32_t layerZero = static_cast<int32_t>(layerZeroKey(d));
    const bool invisible = h.invisible != 0 || w->carried.invisible;
    forEachEntity(block->list, [&](const dxf_entity_header& stored, const void* record) {
        if (stored.hidden) return;
        const dxf_entity_header piece = pieceHeader(d, h, stored, layerZero, hidden);
        if (block->generated && piece.kind == DXF_ENTITY_POINT) {
            const auto& point = *static_cast<const dxf_point*>(record);
            dxf_write_set_layer(writer, w->definitionPoints.c_str(), nullptr);
            dxf_write_set_colour(writer, piece.colour);
            const bool outer = w->carried.invisible;
            w->carried.invisible = invisible;
            dxf_write_point(writer, point.x, point.y, 0);
            w->carried.invisible = outer;
            return;
        }
        if (piece.kind == DXF_ENTITY_INSERT &&
            writeStrokedArrow(d, writer, *w, piece, *static_cast<const dxf_insert*>(record), invisible)) {
            return;
        }
        writeStored(d, writer, *w, piece, record, true, invisible);
    });
    active.pop_back();
}

}  // namespace dxf_detail
