// The dimension painter: a DIMENSION is painted from its block, and its
// arrowheads are drawn here from the arrow INSERTs of that block and the
// arrow overrides of the dimension. An arrow INSERT whose block the drawing
// defines with entities in it paints its own arrowhead with the dimension's
// block, and no shape is drawn here at its end.

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// Half the opening of an arrow: 10 degrees.
constexpr double kArrowHalfOpening = 0.17453292519444444;
constexpr double kQuarterTurn = 0.785398163375;
constexpr double kThreeEighths = 2.356194490125;

struct ArrowName {
    const char* name;
    int code;
};

// Arrow block names and the shape each draws; any other name is 0. Names
// compare without regard to case, as DXF block names do. Besides the names
// the drawings of the host use, DXF's standard arrow blocks are drawn as the
// nearest of these shapes; its small dot is the filled dot at a quarter of
// the size, as DXF draws it (code 11).
constexpr int kSmallDot = 11;
constexpr ArrowName kArrowCodes[] = {
    {"_DOUBLE_CLOSED", 1}, {"_DOTBLANK", 2},  {"_DOT", 3},           {"_OBLIQUE", 4},      {"_INTEGRAL", 5},
    {"_BOXBLANK", 6},      {"_BOXFILLED", 7}, {"_DOUBLE_FILLED", 8}, {"_DOUBLE_OPEN", 9}, {"_NONE", 10},
    {"_ARCHTICK", 4},      {"_DOTSMALL", kSmallDot}, {"_SMALL", 2},  {"_ORIGIN", 2},
};
// Fill kinds of the plain arrow by the arrow block's name: 0 filled, 1
// closed, 2 open; any other name (the empty one too) is filled.
constexpr ArrowName kFillKinds[] = {
    {"_FILLED", 0},      {"_CLOSED", 1},       {"_OPEN", 2},   {"_CLOSEDFILLED", 0}, {"_DATUMFILLED", 0},
    {"_CLOSEDBLANK", 1}, {"_DATUMBLANK", 1},   {"_OPEN30", 2}, {"_OPEN90", 2},
};

template <size_t N>
int lookUp(const ArrowName (&table)[N], const char* name) {
    // No name of the tables is empty.
    if (!name || !*name) return 0;
    for (const ArrowName& entry : table) {
        if (dxf_same_name(entry.name, name)) return entry.code;
    }
    return 0;
}

struct Point {
    double x, y;
};

Point along(Point t, double length, double angle) {
    return {t.x + length * std::cos(angle), t.y + length * std::sin(angle)};
}

// The shapes of the arrowheads the painter draws itself, in the
// coordinates of the dimension's block.
struct ArrowShapes {
    ArrowShapeSink& out;

    void line(Point a, Point b) const { out.line(a.x, a.y, b.x, b.y); }

    void arrow(int kind, Point t, double r, double length) const {
        const Point p1 = along(t, length, r + kArrowHalfOpening);
        const Point p2 = along(t, length, r - kArrowHalfOpening);
        out.fill(kind == 0);
        line(t, p1);
        line(t, p2);
        if (kind != 2) line(p1, p2);
        if (kind == 0) {
            const double shape[3][2] = {{t.x, t.y}, {p1.x, p1.y}, {p2.x, p2.y}};
            out.polygon(shape, 3);
        }
    }

    void doubleArrow(int kind, Point t, double r, double length) const {
        arrow(kind, t, r, length);
        arrow(kind, along(t, length, r), r, length);
    }

    void dot(Point t, bool filled, double size = 1) const { out.circle(t.x, t.y, arrowSize * 0.04 * size, filled); }

    void oblique(Point t, double r) const {
        const double q = arrowSize * 0.04;
        const Point d = along({0, 0}, q, r + kQuarterTurn);
        line({t.x + d.x, t.y + d.y}, {t.x - d.x, t.y - d.y});
    }

    void integral(Point t, double r) const {
        const double q = arrowSize * 0.04;
        const Point d = along({0, 0}, q, r);
        out.arc(t.x + d.x, t.y + d.y, q, r, 16384, 32768);
        out.arc(t.x - d.x, t.y - d.y, q, r, 49152, 0);
    }

    void box(Point t, double r, bool filled) const {
        const double q = arrowSize * 0.04;
        out.fill(filled);
        const Point a = along(t, q, r + kQuarterTurn);
        const Point b = along(t, q, r + kThreeEighths);
        const Point c = {2 * t.x - a.x, 2 * t.y - a.y};
        const Point d = {2 * t.x - b.x, 2 * t.y - b.y};
        line(a, b);
        line(b, c);
        line(c, d);
        line(d, a);
        if (filled) {
            const double shape[4][2] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y}};
            out.polygon(shape, 4);
        }
    }
};

// Draws the arrowhead shapes on the target through the dimension's
// placement.
class PaintedArrowShapes : public ArrowShapeSink {
public:
    PaintedArrowShapes(dxf_paint_target& out, const dxf_placement& p) : out_(out), p_(p) {}

    void fill(bool on) override { out_.fill(on); }
    void line(double x1, double y1, double x2, double y2) override {
        dxf_detail::line(out_, at(x1, y1), at(x2, y2));
    }
    void polygon(const double (*corners)[2], int count) override {
        dxf_logical_point shape[4];
        for (int i = 0; i < count; ++i) shape[i] = at(corners[i][0], corners[i][1]);
        dxf_detail::polygon(out_, shape, static_cast<size_t>(count));
    }
    void circle(double cx, double cy, double radius, bool filled) override {
        const int32_t r = lengthToLogical(p_, radius);
        out_.ellipse(filled, at(cx, cy), r, r, 0, 0, 0);
    }
    void arc(double cx, double cy, double radius, double angle, uint16_t start, uint16_t end) override {
        const int32_t r = lengthToLogical(p_, radius);
        const double placed = placedAngle(p_, angle);
        const uint16_t tilt = static_cast<uint16_t>(dxf_to_logical(placed * 0.31830988619288864 * 32768));
        out_.ellipse(false, at(cx, cy), r, r, start, end, tilt);
    }

private:
    dxf_logical_point at(double x, double y) const { return toLogical(p_, x, y); }
    dxf_paint_target& out_;
    const dxf_placement& p_;
};

template <size_t N>
void terminated(char (&into)[N], const char* field, size_t size) {
    copyText(into, N, std::string(field, strnlen(field, size)).c_str());
}

// Whether each arrow INSERT of a dimension of SUBCLASS (up to its end) is
// one end of its own, placed and turned as its arrow block is: radius,
// diameter and angle dimensions. The ends of the others (linear, aligned,
// ordinate) are taken in pairs, each pointing away from the other.
bool arrowsPlaceThemselves(std::string_view subclass) {
    for (const char* own : {"AcDbRadialDimension", "AcDbDiametricDimension", "AcDb2LineAngularDimension",
                            "AcDb3PointAngularDimension"}) {
        if (subclass == own) return true;
    }
    return false;
}

// The shape an arrow override names, 0 where it names none.
template <size_t N>
int overriddenCode(const char (&field)[N]) {
    if (!field[0]) return 0;
    char name[N];
    terminated(name, field, N);
    return dxf_arrow_code(name);
}

// Where the body of the arrow block that INSERT places lies from its tip,
// in radians in the dimension block: an arrow block is drawn with its tip
// at its origin and its body along -x, so the body lies at the INSERT's
// rotation turned half a turn, or at the rotation itself where the INSERT
// mirrors the block's x.
double bodyAngle(const BlockSlot::ArrowEnd& end) {
    const double turned = end.rotation * kToRadians;
    return end.sx < 0 ? turned : turned + M_PI;
}

// Whether the arrow block NAME is defined in the drawing and holds entities:
// the INSERT of it paints the arrowhead itself.
bool paintsItsOwnArrow(dxf_drawing_data& d, const char* name) {
    const BlockSlot* block = arrowBlocks(d, name).named;
    return block && block->list.count > 0;
}

// The shape (dxf_arrow_code) and plain arrow's fill (dxf_arrow_fill_kind)
// of the arrow block NAME. Those of the names asked are kept, in slots by a
// hash of the name: a drawing's dimensions name a few arrows.
struct ArrowLook {
    int code, kind;
};
ArrowLook arrowLookOf(const char* name) {
    struct Kept {
        std::string name;
        ArrowLook look{0, 0};
        bool known = false;
    };
    static Kept kept[64];
    const uint64_t hash = FoldedNameHash{}(nameView(name));
    Kept& slot = kept[(hash ^ (hash >> 32)) % std::size(kept)];
    if (slot.known && slot.name == name) return slot.look;
    slot.known = false;
    slot.name = name;
    slot.look = {dxf_arrow_code(name), dxf_arrow_fill_kind(name)};
    slot.known = true;
    return slot.look;
}

// The arrow INSERTs of BLOCK (BlockSlot::arrowEnds), read again where the
// drawing changed since they were last read: an arrow block added, removed,
// filled or emptied since counts.
const std::vector<BlockSlot::ArrowEnd>& arrowEndsOf(dxf_drawing_data& d, BlockSlot& block) {
    if (block.arrowsRevision == d.revision) return block.arrowEnds;
    block.arrowsRevision = UINT64_MAX;
    block.arrowEnds.clear();
    forEachEntityByDots(block.list, [&](const dxf_entity_header& h, const void* record, const DotRecords*) {
        if (h.kind != DXF_ENTITY_INSERT) return;
        const auto& insert = *static_cast<const dxf_insert*>(record);
        char insertBlock[DXF_NAME_SIZE];
        terminated(insertBlock, insert.block, sizeof insert.block);
        // The arrow block's name gives the shape where no override names
        // one, and the fill of the plain arrow. An arrow block of the
        // drawing that holds entities draws this end; a missing or empty
        // one leaves it to the painter's shape.
        const ArrowLook look = arrowLookOf(insertBlock);
        block.arrowEnds.push_back(
            {insert.x, insert.y, insert.rotation, insert.sx, look.code, look.kind, !paintsItsOwnArrow(d, insertBlock)});
    });
    block.arrowsRevision = d.revision;
    return block.arrowEnds;
}

// Whether the box a generated dimension block draws reaches, through P at
// drawingScale, beyond the 32-bit logical range (or is not finite).
bool leavesLogicalRange(const DrawnBox& box, const dxf_placement& p) {
    if (box.unbounded) return true;
    if (!box.any) return false;
    for (const double x : {box.left, box.right}) {
        for (const double y : {box.bottom, box.top}) {
            const PlacedPoint at = placedPoint(p, x, y);
            if (!(std::fabs(at.x) < kLogicalHigh) || !(std::fabs(at.y) < kLogicalHigh)) return true;
        }
    }
    return false;
}

}  // namespace

void forEachPainterArrowhead(dxf_drawing_data& d, const dxf_dimension& r, BlockSlot& block,
                             const std::function<void(const PainterArrowhead&)>& emit) {
    // The arrow length is the dimension's arrow size as its own value, its
    // style (else STANDARD), the header and the default give it, by its
    // overall scale. The arrows are those of the block the dimension is
    // painted from.
    const double length = dimensionSize(r, dimensionStyleOf(d, r), d.header, DXF_DIMASZ);
    const int code1 = overriddenCode(r.arrow1_override);
    const int code2 = overriddenCode(r.arrow2_override);
    const bool endsOfTheirOwn = arrowsPlaceThemselves({r.subclass, strnlen(r.subclass, sizeof r.subclass)});
    int flip = 0;
    int inserts = 0;
    const BlockSlot::ArrowEnd* first = nullptr;
    for (const BlockSlot::ArrowEnd& end : arrowEndsOf(d, block)) {
        if (endsOfTheirOwn) {
            if (end.drawnHere) emit({end.kind, end.x, end.y, bodyAngle(end), end.code, length});
            continue;
        }
        inserts += 1;
        auto geometry = [&](const BlockSlot::ArrowEnd& from, const BlockSlot::ArrowEnd& toward, int flipped) {
            return dxf_arrow_geometry(from.x, from.y, toward.x, toward.y, length, flipped).angle;
        };
        if (inserts == 1) {
            flip = std::fabs(end.rotation - r.angle50) < 1e-6 ? 1 : 0;
            first = &end;
        } else if (inserts == 2) {
            // The shape at each end is its arrow block's, unless overridden.
            if (first->drawnHere) {
                emit({first->kind, first->x, first->y, geometry(*first, end, flip),
                      code1 != 0 ? code1 : first->code, length});
            }
            if (end.drawnHere) {
                emit({end.kind, end.x, end.y, geometry(end, *first, flip), code2 != 0 ? code2 : end.code, length});
            }
        }
    }
}

void drawPainterArrowhead(const PainterArrowhead& a, ArrowShapeSink& sink) {
    const ArrowShapes shapes{sink};
    const Point t{a.x, a.y};
    const double r = a.angle;
    arrowSize = a.length * 5.333333333333333;
    switch (a.code) {
    case 0: shapes.arrow(a.kind, t, r, a.length); break;
    case 1: shapes.doubleArrow(1, t, r, a.length); break;
    case 2: shapes.dot(t, false); break;
    case 3: shapes.dot(t, true); break;
    case 4: shapes.oblique(t, r); break;
    case 5: shapes.integral(t, r); break;
    case 6: shapes.box(t, r, false); break;
    case 7: shapes.box(t, r, true); break;
    case 8: shapes.doubleArrow(0, t, r, a.length); break;
    case 9: shapes.doubleArrow(2, t, r, a.length); break;
    case kSmallDot: shapes.dot(t, true, 0.25); break;
    default: break;  // _NONE and unknown codes draw nothing
    }
}

void paintDimension(PaintWalk& w, const dxf_entity_header& h, const dxf_dimension& r, int colour,
                    const dxf_placement& p) {
    // A generated block that reaches past the logical range is left out
    // whole (and counted), not drawn pinned to its ends.
    if (const BlockSlot* generated = blockByKey(w.d, r.block_key); generated && generated->generated &&
                                                                    leavesLogicalRange(generated->drawn, p)) {
        if (w.counting) w.leftOut->storedKinds[h.kind] += 1;
        w.out.past_logical_range();
        return;
    }
    BlockSlot* block = blockByKey(w.d, r.block_key);
    if (!block) return;
    PaintedArrowShapes shapes(w.out, p);
    forEachPainterArrowhead(w.d, r, *block, [&](const PainterArrowhead& a) { drawPainterArrowhead(a, shapes); });
    paintBlock(w, *block, colour, h.layer_key, p);
}

}  // namespace dxf_detail

using namespace dxf_detail;

double dxf_vector_angle(double x, double y) {
    double r;
    if (x != 0) {
        r = std::atan(y / x);
        if (r == 0 && x < 0) r = kPaintPi;
    } else {
        r = y > 0 ? kPaintHalfPi : -kPaintHalfPi;
    }
    if (y < 0 && x < 0) {
        r -= kPaintPi;
    } else if (y > 0 && x < 0) {
        r += kPaintPi;
    }
    return r;
}

dxf_arrow dxf_arrow_geometry(double tx, double ty, double qx, double qy, double length, int flip) {
    double r = dxf_vector_angle(qx - tx, qy - ty);
    if (flip) r += kPaintPi;
    return {tx + length * std::cos(r + kArrowHalfOpening), ty + length * std::sin(r + kArrowHalfOpening),
            tx + length * std::cos(r - kArrowHalfOpening), ty + length * std::sin(r - kArrowHalfOpening), r};
}

int dxf_arrow_code(const char* name) { return lookUp(kArrowCodes, name); }
int dxf_arrow_fill_kind(const char* name) { return lookUp(kFillKinds, name); }
