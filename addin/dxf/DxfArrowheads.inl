// The arrowheads of drawn dimensions. The shapes are drawn in unit size
// with the tip at the origin and the body along -x, so an arrowhead rotated
// by an angle points in that direction.

#include <cmath>
#include <cstring>

namespace dxf_detail {

// ---------------------------------------------------------------- built-in arrowheads

// The pieces of the format's built-in arrow blocks. A LINE joins points 0
// and 1; a SOLID has the four corners in the format's order (the last two
// equal for a triangle); a CIRCLE and an ARC lie about point 0 with RADIUS,
// the arc counter-clockwise from START to END (degrees). A DISC (a dot: a
// ring of the format's polyline width that closes in the middle) is drawn
// as its circle filled by solids; a STROKE (a straight polyline of width
// RADIUS) as the solid of its outline.
enum class ArrowPieceKind : uint8_t { Line, Solid, Circle, Arc, Disc, Stroke };

struct ArrowPiece {
    ArrowPieceKind kind;
    double x[4];
    double y[4];
    double radius;
    double start, end;
};

// One built-in arrowhead: its name (without the leading underscore) and its
// COUNT pieces.
struct BuiltInArrowhead {
    const char* name;
    const ArrowPiece* pieces;
    unsigned count;
};

namespace arrowhead_pieces {

using K = ArrowPieceKind;
// Half the opening of the closed, blank and open arrows at their back
// (1/sqrt(37)), of the 30-degree one (sin 15) and the right angle (sin 45);
// half the back of a datum triangle; the radius of an integral's arcs.
constexpr double kClosed = 0.16439898372402548;
constexpr double kOpen30 = 0.2588190451025208;
constexpr double kOpen90 = 0.7071067811865476;
constexpr double kDatum = 0.577350269;
constexpr double kIntegral = 0.3535534;

constexpr ArrowPiece line(double x1, double y1, double x2, double y2) {
    return {K::Line, {x1, x2, 0, 0}, {y1, y2, 0, 0}, 0, 0, 0};
}
constexpr ArrowPiece solid(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
    return {K::Solid, {x1, x2, x3, x4}, {y1, y2, y3, y4}, 0, 0, 0};
}
constexpr ArrowPiece circle(double r) { return {K::Circle, {0, 0, 0, 0}, {0, 0, 0, 0}, r, 0, 0}; }
constexpr ArrowPiece disc(double r) { return {K::Disc, {0, 0, 0, 0}, {0, 0, 0, 0}, r, 0, 0}; }
constexpr ArrowPiece arc(double cx, double r, double start, double end) {
    return {K::Arc, {cx, 0, 0, 0}, {0, 0, 0, 0}, r, start, end};
}
// The part of the dimension line that runs in the arrow block: from FROM
// behind the tip to the back of the unit size.
constexpr ArrowPiece tail(double from) { return line(-from, 0, -1, 0); }
// The two sides of an open arrow whose back is 2 H wide.
#define DXF_ARROW_SIDES(h) line(-1, h, 0, 0), line(0, 0, -1, -(h))

// The table's own solid and line.
constexpr ArrowPiece kClosedFilled[] = {solid(0, 0, -1, -0.1667, -1, 0.1667, -1, 0.1667)};
constexpr ArrowPiece kOblique[] = {line(-0.5, -0.5, 0.5, 0.5)};
constexpr ArrowPiece kClosedBlank[] = {DXF_ARROW_SIDES(kClosed), line(-1, -kClosed, -1, kClosed)};
constexpr ArrowPiece kClosedArrow[] = {DXF_ARROW_SIDES(kClosed), line(-1, -kClosed, -1, kClosed), tail(0)};
constexpr ArrowPiece kOpen[] = {DXF_ARROW_SIDES(kClosed), tail(0)};
constexpr ArrowPiece kOpenAt30[] = {DXF_ARROW_SIDES(kOpen30), tail(0)};
constexpr ArrowPiece kOpenAt90[] = {DXF_ARROW_SIDES(kOpen90), tail(0)};
constexpr ArrowPiece kDot[] = {tail(0.5), disc(0.5)};
constexpr ArrowPiece kDotSmall[] = {disc(0.125)};
constexpr ArrowPiece kDotBlank[] = {circle(0.5), tail(0.5)};
constexpr ArrowPiece kDotSmallBlank[] = {circle(0.25)};
constexpr ArrowPiece kOrigin[] = {circle(0.5), tail(0)};
constexpr ArrowPiece kOrigin2[] = {circle(0.5), circle(0.25), tail(0.5)};
constexpr ArrowPiece kBoxFilled[] = {solid(-0.5, -0.5, 0.5, -0.5, -0.5, 0.5, 0.5, 0.5), tail(0.5)};
constexpr ArrowPiece kBoxBlank[] = {line(-0.5, -0.5, 0.5, -0.5), line(0.5, -0.5, 0.5, 0.5), line(0.5, 0.5, -0.5, 0.5),
                                    line(-0.5, 0.5, -0.5, -0.5), tail(0.5)};
constexpr ArrowPiece kDatumFilled[] = {solid(0, kDatum, 0, -kDatum, -1, 0, -1, 0)};
constexpr ArrowPiece kDatumBlank[] = {line(0, kDatum, 0, -kDatum), line(0, -kDatum, -1, 0), line(-1, 0, 0, kDatum)};
constexpr ArrowPiece kIntegralArcs[] = {arc(-kIntegral, kIntegral, -90, 0), arc(kIntegral, kIntegral, 90, 180)};
constexpr ArrowPiece kArchTick[] = {{K::Stroke, {-0.5, 0.5, 0, 0}, {-0.5, 0.5, 0, 0}, 0.15, 0, 0}};

#undef DXF_ARROW_SIDES

template <size_t N>
constexpr BuiltInArrowhead shape(const char* name, const ArrowPiece (&pieces)[N]) {
    return {name, pieces, N};
}

}  // namespace arrowhead_pieces

// The twenty arrow blocks the format defines, the closed filled one first.
inline constexpr BuiltInArrowhead kBuiltInArrowheads[] = {
    arrowhead_pieces::shape("CLOSEDFILLED", arrowhead_pieces::kClosedFilled),
    arrowhead_pieces::shape("CLOSEDBLANK", arrowhead_pieces::kClosedBlank),
    arrowhead_pieces::shape("CLOSED", arrowhead_pieces::kClosedArrow),
    arrowhead_pieces::shape("DOT", arrowhead_pieces::kDot),
    arrowhead_pieces::shape("DOTSMALL", arrowhead_pieces::kDotSmall),
    arrowhead_pieces::shape("DOTBLANK", arrowhead_pieces::kDotBlank),
    arrowhead_pieces::shape("SMALL", arrowhead_pieces::kDotSmallBlank),
    arrowhead_pieces::shape("ORIGIN", arrowhead_pieces::kOrigin),
    arrowhead_pieces::shape("ORIGIN2", arrowhead_pieces::kOrigin2),
    arrowhead_pieces::shape("OPEN", arrowhead_pieces::kOpen),
    arrowhead_pieces::shape("OPEN90", arrowhead_pieces::kOpenAt90),
    arrowhead_pieces::shape("OPEN30", arrowhead_pieces::kOpenAt30),
    arrowhead_pieces::shape("BOXFILLED", arrowhead_pieces::kBoxFilled),
    arrowhead_pieces::shape("BOXBLANK", arrowhead_pieces::kBoxBlank),
    arrowhead_pieces::shape("DATUMFILLED", arrowhead_pieces::kDatumFilled),
    arrowhead_pieces::shape("DATUMBLANK", arrowhead_pieces::kDatumBlank),
    arrowhead_pieces::shape("INTEGRAL", arrowhead_pieces::kIntegralArcs),
    arrowhead_pieces::shape("ARCHTICK", arrowhead_pieces::kArchTick),
    arrowhead_pieces::shape("OBLIQUE", arrowhead_pieces::kOblique),
    {"NONE", nullptr, 0},
};

// The built-in arrowhead of the arrow block NAME, compared without regard to
// case and with or without its leading underscore (the format's blocks
// carry it); the empty name is the closed filled one. Null for any other
// name.
inline const BuiltInArrowhead* builtInArrowhead(const char* name) {
    if (!name) return nullptr;
    if (*name == '_') ++name;
    if (!*name) return &kBuiltInArrowheads[0];
    auto folded = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const BuiltInArrowhead& arrow : kBuiltInArrowheads) {
        const char* a = arrow.name;
        const char* b = name;
        while (*a && *a == folded(*b)) ++a, ++b;
        if (!*a && !*b) return &arrow;
    }
    return nullptr;
}

// A piece of an arrowhead where it is drawn: a Line, Solid, Circle or Arc
// as in ArrowPiece (the points it does not use are not set). DOT marks the
// circle of a dot and the solids after it that fill it.
struct PlacedArrowPiece {
    ArrowPieceKind kind;
    double x[4];
    double y[4];
    double radius;
    double start, end;
    bool dot = false;
};

// The solids that fill the circle of a dot, and the corners of the polygon
// they make.
constexpr int kDotSolids = 8;
constexpr int kDotCorners = 2 * kDotSolids;

// The cosine and sine of corner K (0 to kDotCorners, the last the first
// again) of that polygon in the unit circle, found once.
struct DotCorners {
    double c[kDotCorners + 1], s[kDotCorners + 1];
};
inline const DotCorners& dotCorners() {
    static const DotCorners corners = [] {
        DotCorners out;
        for (int k = 0; k <= kDotCorners; ++k) {
            const double a = 2 * M_PI * k / kDotCorners;
            out.c[k] = std::cos(a);
            out.s[k] = std::sin(a);
        }
        return out;
    }();
    return corners;
}

// The pieces of ARROW rotated by ANGLE (radians), scaled and moved to
// (x, y): calls EMIT(placed piece) for each line, solid, circle and arc.
template <class Emit>
void forEachArrowheadPiece(const BuiltInArrowhead& arrow, double x, double y, double angle, double scale,
                           Emit&& emit) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    auto place = [&](double px, double py, double& ox, double& oy) {
        ox = (c * px - s * py) * scale + x;
        oy = (s * px + c * py) * scale + y;
    };
    const double turned = angle * (180 / M_PI);
    for (unsigned i = 0; i < arrow.count; ++i) {
        const ArrowPiece& piece = arrow.pieces[i];
        PlacedArrowPiece out;
        out.kind = piece.kind;
        out.radius = piece.radius * scale;
        out.start = piece.start + turned;
        out.end = piece.end + turned;
        const int points = piece.kind == ArrowPieceKind::Solid ? 4 : piece.kind == ArrowPieceKind::Line ? 2 : 1;
        for (int k = 0; k < points; ++k) place(piece.x[k], piece.y[k], out.x[k], out.y[k]);
        switch (piece.kind) {
        case ArrowPieceKind::Disc: {
            // The circle, and inside it the polygon of 16 corners as a fan
            // of eight solids from the centre.
            out.kind = ArrowPieceKind::Circle;
            out.dot = true;
            emit(static_cast<const PlacedArrowPiece&>(out));
            PlacedArrowPiece solid;
            solid.kind = ArrowPieceKind::Solid;
            solid.dot = true;
            const DotCorners& unit = dotCorners();
            auto corner = [&](int k, int at) {
                place(piece.radius * unit.c[k], piece.radius * unit.s[k], solid.x[at], solid.y[at]);
            };
            for (int k = 0; k < kDotCorners; k += 2) {
                // The quadrilateral centre, k, k + 1, k + 2 in the corner
                // order of a SOLID: its second side runs from the third
                // corner to the fourth.
                solid.x[0] = out.x[0];
                solid.y[0] = out.y[0];
                corner(k, 1);
                corner(k + 2, 2);
                corner(k + 1, 3);
                emit(static_cast<const PlacedArrowPiece&>(solid));
            }
            break;
        }
        case ArrowPieceKind::Stroke: {
            // The rectangle of half the width on each side of the line.
            const double dx = piece.x[1] - piece.x[0], dy = piece.y[1] - piece.y[0];
            const double length = std::hypot(dx, dy);
            const double nx = -dy / length * piece.radius / 2, ny = dx / length * piece.radius / 2;
            PlacedArrowPiece solid;
            solid.kind = ArrowPieceKind::Solid;
            place(piece.x[0] - nx, piece.y[0] - ny, solid.x[0], solid.y[0]);
            place(piece.x[1] - nx, piece.y[1] - ny, solid.x[1], solid.y[1]);
            place(piece.x[0] + nx, piece.y[0] + ny, solid.x[2], solid.y[2]);
            place(piece.x[1] + nx, piece.y[1] + ny, solid.x[3], solid.y[3]);
            emit(static_cast<const PlacedArrowPiece&>(solid));
            break;
        }
        default: emit(static_cast<const PlacedArrowPiece&>(out)); break;
        }
    }
}

// ---------------------------------------------------------------- the writer's table

// The arrowheads the writer draws, by exact name, for arrow index 1 or 2:
// the table's own closed filled solid (its 0.1667) and oblique line.
inline constexpr BuiltInArrowhead kWrittenArrowheads[] = {
    arrowhead_pieces::shape("ClosedFilled", arrowhead_pieces::kClosedFilled),
    arrowhead_pieces::shape("Oblique", arrowhead_pieces::kOblique),
};

template <class Emit>
void forEachArrowPrimitive(const char* name, int index, double x, double y, double angle, double scale,
                           Emit&& emit) {
    if (!name || (index != 1 && index != 2))
        return;
    for (const BuiltInArrowhead& arrow : kWrittenArrowheads) {
        if (std::strcmp(arrow.name, name) != 0)
            continue;
        forEachArrowheadPiece(arrow, x, y, angle, scale, [&](const PlacedArrowPiece& piece) {
            emit(piece.kind == ArrowPieceKind::Solid, piece.x, piece.y);
        });
    }
}

}  // namespace dxf_detail
