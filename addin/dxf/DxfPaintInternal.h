#pragma once

// Shared by the painter's walk, the entity painters and the dimension
// painter: the state of one paint call and the coordinate helpers.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "addin/dxf/DxfBSpline.h"
#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfMesh.h"
#include "addin/dxf/DxfPainter.h"

namespace dxf_detail {

// Pi and half pi as the painters are defined with (not the exact values).
constexpr double kPaintPi = 3.1415926535;
constexpr double kPaintHalfPi = 1.57079632675;
// Degrees to 1/65536 of a turn.
constexpr double kAngleUnits = 182.04444444444445;

// Entities painted from inside blocks in one paint call at most: blocks that
// insert each other many times over would otherwise multiply without end.
constexpr uint64_t kMaxBlockEntityPaints = uint64_t(1) << 20;

// Points drawn along arcs in one paint call (16 to 32 MB of Y2D) before
// each further arc is drawn with a few (kFewArcSegments): blocks that insert
// hatches of arcs many times over would otherwise take without end.
constexpr uint64_t kMaxArcPoints = uint64_t(1) << 22;
constexpr int32_t kFewArcSegments = 16;

constexpr double kTurn = 6.283185307179586;
// The larger side of a sheet in logical units: the publisher scales every
// sheet to it.
constexpr double kSheetSide = 2727300.041911;
// Points drawn along an arc stay this close to it: 2^-17 of a sheet's
// larger side, some 21 units (0.008 mm on a 1 m print).
constexpr double kChordError = kSheetSide / 131072;
// Segments of one arc at most, 512 KB of points: enough to keep every
// chord within kChordError of an arc of up to 6,600 sheets in radius, far
// past the circles that fit the 32-bit logical range (some 790 sheets). A
// sheet's frame holds what is drawn on it, so that its arcs take fewer
// than 600; more only at a scale of the caller's own.
constexpr int32_t kMaxArcSegments = 65536;

// The ends of the 32-bit logical range.
constexpr double kLogicalLow = -2147483648.0, kLogicalHigh = 2147483647.0;

// The box, in logical units, that placed lines are cut to: the 32-bit
// logical range; on the sheet of a frame held to the largest double's width
// (FrameFilter), the frame, half a unit wider on each side.
struct CutBox {
    double x0 = kLogicalLow, y0 = kLogicalLow, x1 = kLogicalHigh, y1 = kLogicalHigh;
    bool frame = false;  // the box is a held frame's
};
extern CutBox lineCut;

// Bounds of points, widened one point at a time.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool holds(const Box& b, double margin) const {
        return b.x0 >= x0 - margin && b.y0 >= y0 - margin && b.x1 <= x1 + margin && b.y1 <= y1 + margin;
    }
};

// What a whole paint leaves out, as it counts it (dxf_left_out).
struct LeftOutCount {
    uint64_t paint = 0;  // the paint's number (dxf_drawing_data::paints)
    uint64_t storedKinds[64] = {};         // by stored kind
    std::vector<uint64_t> passedOver;     // by index in dxf_drawing_data::passedOverKinds
    uint64_t attributes = 0;               // ATTRIBs of INSERTs (dxf_drawing_data::attributes)
    uint64_t hatchSplineEdges = 0;
    uint64_t denseHatchPatterns = 0;
    // The keys of the texts a paint that draws lost something of (TextLoss):
    // each once, however often its block is inserted.
    std::unordered_set<int32_t> textsTooSmall, textsPastWidthScale;
    uint64_t pastPaintLimit = 0;
    uint64_t pastNestingLimit = 0;
    uint64_t pastLargestDouble = 0;
    uint64_t pastTableLimits = 0;
};

// How a placement whose axes are not square to each other maps a circle:
// onto the ellipse R(phi) diag(sx, sy) R(theta) of its singular values
// (degrees), for the placement's XX, XY, YX and YY.
struct EllipseMap {
    double xx = 0, xy = 0, yx = 0, yy = 0;
    double sx = 0, sy = 0, phi = 0, theta = 0;
    bool known = false;
};

class FrameFilter;

struct PaintWalk {
    dxf_drawing_data& d;
    dxf_paint_target& out;
    int32_t value;
    std::vector<int32_t> active;  // keys of the blocks being painted, outermost first
    uint64_t blockPaints = 0;
    uint64_t arcPoints = 0;
    uint64_t patternMarks = 0;  // the marks of pattern hatches drawn
    // What the walk leaves out, when it counts it (null: it does not), and
    // whether the entities it meets now are counted: those of the main list,
    // and those of each block the first time the walk paints it.
    LeftOutCount* leftOut = nullptr;
    bool counting = false;
    // Whether the entities met now lie in a block the drawing generated for
    // a DIMENSION.
    bool inGeneratedBlock = false;
    // Whether the CIRCLE met now is the dot of an arrowhead, which is drawn
    // filled (EntityList::dots).
    bool filledCircle = false;
    // Whether the entity met now lies on a layer DEFPOINTS the drawing does
    // not define, its own or the one it takes on layer 0.
    bool onUndefinedDefpoints = false;
    // The key of layer "0", with or without its record (layerZeroKey), 0
    // when the drawing names none: a block's entities on it take the layer
    // of the INSERT or DIMENSION that paints them.
    const int32_t layerZero = static_cast<int32_t>(layerZeroKey(d));
    MeshScratch mesh{};
    // The colour of the entity being painted: its palette number, its true
    // colour (0x01RRGGBB, 0 when it has none) and its layer's key; and the
    // colour BYBLOCK stands for, that of the INSERT or DIMENSION whose block
    // is being painted (7 outside any).
    int colour = 7;
    uint32_t trueColour = 0;
    uint32_t layerKey = 0;
    int byBlockColour = 7;
    uint32_t byBlockTrueColour = 0;
    // The plane of the extrusion met last, found once for the entities
    // that share it; and the ellipse map of the placement met last.
    double planeExtrusion[3] = {0, 0, 1};
    PlaneAxes plane{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Extrusion planeKind = Extrusion::Up;
    EllipseMap ellipseMap{};
    // On the sheet of a frame held to the largest double's width, what
    // holds back each entity's drawables until it knows whether they lie
    // within the frame (null elsewhere).
    FrameFilter* frame = nullptr;
    // Whether something of the entity being painted could not be placed:
    // placing numbers on the sheet passed the largest double. Its entity is
    // told once (LeftOutCount::pastLargestDouble).
    bool placedPastDouble = false;
};

void paintEntity(PaintWalk& walk, const dxf_entity_header& header, const void* record,
                 const dxf_placement& placement);
// The kind of plane EXTRUSION gives, its axes left in W.plane (kept for the
// entities that share it).
inline Extrusion planeOf(PaintWalk& w, const double (&e)[3]) {
    if (!(e[0] == w.planeExtrusion[0] && e[1] == w.planeExtrusion[1] && e[2] == w.planeExtrusion[2])) {
        w.planeKind = planeAxes(e, w.plane);
        std::copy(e, e + 3, w.planeExtrusion);
    }
    return w.planeKind;
}
// Keeps the painter's process-wide values (drawingScale, arrowSize,
// lineCut) across a paint of its own at another scale.
struct KeepPaintValues {
    double scale = drawingScale;
    double arrow = arrowSize;
    CutBox cut = lineCut;
    ~KeepPaintValues() {
        drawingScale = scale;
        arrowSize = arrow;
        lineCut = cut;
    }
};
// Paints through Q, the placement of a plane seen edge on: PAINT draws in
// the plane's own coordinates, at its origin, on a walk of its own, as
// finely as the sheet shows them along the line they flatten to, and W
// draws that line (DxfPaintFrame.cpp). Where the glyphs PAINT wrote
// flatten to a point on a target that draws, nothing is drawn and the
// answer is kTextTooSmall (TextLoss), else kTextDrawn.
unsigned paintFlattened(PaintWalk& w, const dxf_placement& q, const std::function<void(PaintWalk&)>& paint);
// Divides V by its largest part, so that neither a tiny nor a huge vector
// leaves the range of doubles squared; false (V as it was) for one of no
// length.
bool scaledToLargest(double (&v)[3]);
// A times B.
void cross(const double (&a)[3], const double (&b)[3], double (&out)[3]);
// Sine and cosine of DEGREES, exact at the quarter turns.
void sineCosine(double degrees, double& s, double& c);
// P after the map of a plane of axes A into the drawing (the drawing's
// x, y and z of a point at x, y and z in the plane).
dxf_placement throughAxes(const dxf_placement& p, const PlaneAxes& a);

// Whether D shows what is on the layer of KEY in COLOUR: the layer is
// neither off nor frozen (or there is none) and the colour is not negative.
// In the colour of the layer (256), whether the layer shows what is on it.
bool shows(const dxf_drawing_data& d, uint32_t key, int16_t colour = 256);
// Whether the direction (11) of the MTEXT R gives its baseline in the plane
// of unit normal N: the part of it square to N, where that is longer than a
// billionth of it (one of no length, not finite or along N gives none); X
// takes that part as a unit vector.
bool mtextOwnDirection(const dxf_mtext& r, const double (&n)[3], double (&x)[3]);
// The axes of the MTEXT R in the plane of PLANE, in the coordinates PLANE
// is given in: its x axis its baseline, its direction where that gives one,
// else its plane's x axis turned by its rotation (50, degrees) about its
// normal; its y axis the normal times that; its z axis the normal.
PlaneAxes mtextAxes(const dxf_mtext& r, const PlaneAxes& plane);
// Where the MTEXT R in the plane of PLANE is drawn through P (its block's
// placement, at its elevation): P for R's own coordinates (mtextAxes),
// whose origin is its insertion point (10).
dxf_placement mtextPlacement(const dxf_mtext& r, const PlaneAxes& plane, const dxf_placement& p);
// Q with its origin moved to where P places the point (X, Y): the placement
// of what lies at that point, drawn in coordinates of its own with their
// origin there.
dxf_placement withOrigin(dxf_placement q, const dxf_placement& p, double x, double y);

// dxf_to_logical, inline for the painters' many points.
inline int32_t logicalValue(double value) {
    if (std::isnan(value)) return 0;
    if (value >= kLogicalHigh) return INT32_MAX;
    if (value <= kLogicalLow) return INT32_MIN;
    return static_cast<int32_t>(value);
}
// A point of the drawing through PLACEMENT and drawingScale; with Z, the
// point at that height along the placement's z axis.
dxf_logical_point toLogical(const dxf_placement& placement, double x, double y);
dxf_logical_point toLogical(const dxf_placement& placement, double x, double y, double z);
// The same point, not yet in whole units.
struct PlacedPoint {
    double x, y;
};
inline PlacedPoint placedPoint(const dxf_placement& p, double x, double y, double scale = drawingScale) {
    return {(p.xx * x + p.xy * y + p.x0) * scale, (p.yx * x + p.yy * y + p.y0) * scale};
}
// The indexes of the two of the COUNT POINTS that lie farthest apart (the
// first twice where no two do).
std::pair<size_t, size_t> farthestApart(const PlacedPoint* points, size_t count);
// The power of two that brings axes of parts (ux, uy) and (vx, vy) near
// unit size, where they lie so far from it that their squares or products
// could leave the range of doubles; 0 where they do not (or are not all
// finite, or have no length). Scaling by a power of two is exact: what is
// found from the scaled axes is what the axes give, lengths scaled back.
inline int farAxesExponent(double ux, double uy, double vx, double vy) {
    const double largest = std::max({std::fabs(ux), std::fabs(uy), std::fabs(vx), std::fabs(vy)});
    if (!(largest > 0) || !std::isfinite(largest) || (largest >= 0x1p-256 && largest <= 0x1p256)) return 0;
    return std::ilogb(largest);
}
// Scales the axes (ux, uy) and (vx, vy) by 2^-EXPONENT (farAxesExponent).
inline void scaleAxes(int exponent, double& ux, double& uy, double& vx, double& vy) {
    ux = std::scalbn(ux, -exponent);
    uy = std::scalbn(uy, -exponent);
    vx = std::scalbn(vx, -exponent);
    vy = std::scalbn(vy, -exponent);
}
// Whether the axes (ux, uy) and (vx, vy) flatten what they map onto a line
// (a plane seen edge on): they span no more than a billionth of the area
// their lengths would, at any size.
inline bool flatAxes(double ux, double uy, double vx, double vy) {
    if (const int exponent = farAxesExponent(ux, uy, vx, vy)) scaleAxes(exponent, ux, uy, vx, vy);
    return std::fabs(ux * vy - vx * uy) <= 1e-9 * (ux * ux + uy * uy + vx * vx + vy * vy);
}
// A length along the block's x axis (radii, widths) through PLACEMENT and
// drawingScale.
int32_t lengthToLogical(const dxf_placement& placement, double length);
constexpr double kToRadians = 0.017453292519943295;
constexpr double kToDegrees = 57.29577951308232;
// Whether P neither turns, mirrors nor stretches what it places.
inline bool keepsAngles(const dxf_placement& p) { return p.xy == 0 && p.yx == 0 && p.xx > 0 && p.xx == p.yy; }
// The direction of the block's ANGLE after PLACEMENT, in radians or degrees;
// the angle itself when the placement neither turns, mirrors nor stretches.
double placedAngle(const dxf_placement& placement, double radians);
double placedDegrees(const dxf_placement& placement, double degrees);
// How much PLACEMENT lengthens a length along the block's direction DEGREES.
double lengthFactor(const dxf_placement& placement, double degrees);

// An angle in degrees as 1/65536 of a turn (taken modulo one turn).
uint16_t degreesToUnits(double degrees);

// A two-point polyline; a polygon, dropped below three points.
void line(dxf_paint_target& out, dxf_logical_point a, dxf_logical_point b);
// The line from (x1, y1, z1) to (x2, y2, z2) through PLACEMENT: a part that
// lies beyond the 32-bit logical range (lineCut) is cut off along the
// line's own course (found in the drawing's coordinates, so that a line
// whose ends lie far past the range keeps it), and a line wholly beyond it
// is not drawn. Drawn on W's target; where it is not drawn because placing
// it on the sheet passes the largest double (coordinates that are numbers,
// placed so far out), W's entity is marked (PaintWalk::placedPastDouble).
void placedLine(PaintWalk& w, const dxf_placement& placement, double x1, double y1, double x2, double y2,
                double z1 = 0, double z2 = 0);

// The circle of the arc a bulge gives the edge from (x1, y1) to (x2, y2):
// its centre and radius.
struct BulgeArc {
    double cx, cy, radius;
};
// False for a straight edge (bulge 0, or an edge of no length).
bool bulgeArc(double x1, double y1, double x2, double y2, double bulge, BulgeArc& arc);
// An edge of a polyline or a hatch boundary: the line, or the arc its
// bulge defines (DxfPaintEdges.cpp). With OUTLINE, also adds to it the
// points a filled region takes from the edge: its start, and the points
// along its arc before its end.
void paintEdge(PaintWalk& w, const dxf_placement& placement, double x1, double y1, double x2, double y2,
               double bulge, std::vector<dxf_logical_point>* outline = nullptr);
// The same for a hatch's arc or elliptic arc edge, or an ARC, along CURVE.
void paintCurveEdge(PaintWalk& w, const dxf_placement& placement, double x1, double y1, double x2, double y2,
                    const dxf_hatch_curve& curve, std::vector<dxf_logical_point>* outline);
// Draws the B-spline S through PLACEMENT as points along it (DxfBSpline.cpp; from its end
// to its start when REVERSED), each piece's chord as near the curve as a
// bulged edge's; with OUTLINE, also adds them to it but for the last. False,
// drawing nothing, when S makes no B-spline.
bool paintSplineCurve(PaintWalk& w, const dxf_placement& placement, const BSpline& s, bool reversed,
                      std::vector<dxf_logical_point>* outline);
// std::fmod(X, Y) for a positive Y: X itself, exactly as fmod gives it,
// when it lies within a Y of zero, without the call.
inline double remainderWithin(double x, double y) {
    return std::fabs(x) < y ? x : std::fmod(x, y);
}
// std::cos(A) and std::sin(A); those of the multiples of a quarter turn
// that arcs so often start and end on are found once.
struct CosSin {
    double c, s;
};
inline CosSin cosSin(double a) {
    if (a == 0) return {1, a};
    static const double kQuarters[] = {M_PI_2, M_PI, M_PI + M_PI_2, 2 * M_PI, -M_PI_2, -M_PI};
    static const struct Found {
        CosSin turns[std::size(kQuarters)];
        Found() {
            for (size_t i = 0; i < std::size(kQuarters); ++i) turns[i] = {std::cos(kQuarters[i]), std::sin(kQuarters[i])};
        }
    } found;
    for (size_t i = 0; i < std::size(kQuarters); ++i) {
        if (a == kQuarters[i]) return found.turns[i];
    }
    return {std::cos(a), std::sin(a)};
}

// Calls ADD(x, y) for the points of ARC between its ends where its x or its
// y stops growing or shrinking: with its ends, they bound it.
template <class Add>
void forArcExtremes(const dxf_arc_points& arc, Add&& add) {
    const double sweep = std::fabs(arc.sweep), sense = arc.sweep < 0 ? -1.0 : 1.0;
    // std::atan2, without its call along the axes, where it answers a
    // multiple of a quarter turn (or a signed zero) exactly.
    const auto angle = [](double y, double x) {
        if (y == 0 && x > 0) return y;
        if (x == 0 && y != 0 && !std::isnan(y)) return y > 0 ? M_PI_2 : -M_PI_2;
        if (y == 0 && x < 0) return std::copysign(M_PI, y);
        return std::atan2(y, x);
    };
    for (const double extreme : {angle(arc.vx, arc.ux), angle(arc.vy, arc.uy)}) {
        for (const double a : {extreme, extreme + M_PI}) {
            double along = remainderWithin((a - arc.from) * sense, 2 * M_PI);
            if (along < 0) along += 2 * M_PI;
            if (along < sweep) {
                const CosSin t = cosSin(a);
                add(arc.cx + arc.ux * t.c + arc.vx * t.s, arc.cy + arc.uy * t.c + arc.vy * t.s);
            }
        }
    }
}
// Fills the loops of POINTS (SIZES[i] points each, in order): one loop as a
// polygon, several as contours in which every loop inside another turns
// against it.
void fillLoops(dxf_paint_target& out, const std::vector<dxf_logical_point>& points,
               const std::vector<size_t>& sizes);
void polygon(dxf_paint_target& out, const dxf_logical_point* points, size_t count);

// An ellipse record: centre, radii and angles in 1/65536 of a turn.
struct PlacedEllipse {
    dxf_logical_point centre;
    int32_t major, minor;
    uint16_t start, end, tilt;
};
// The ellipse record that shows ARC (in logical units, of largest radius
// RADIUS) within a unit of its ends and close along it (DxfArcRecord.cpp);
// false when none does.
bool fitArcRecord(const dxf_arc_points& arc, double radius, PlacedEllipse& out);
// Circle or arc of RADIUS at (cx, cy) from START to END degrees (both 0 for
// the full circle) through PLACEMENT: an ellipse when the placement scales
// the axes apart, mirrored angles when it mirrors. MAP, where given, keeps
// the ellipse map of the placement for the next call.
PlacedEllipse placedEllipse(const dxf_placement& placement, double cx, double cy, double radius, double start,
                            double end, bool full, EllipseMap* map = nullptr);
// The same drawn; an ellipse flat to less than a unit as the line it covers.
void paintArc(dxf_paint_target& out, const dxf_placement& placement, bool filled, double cx, double cy,
              double radius, double start, double end, bool full, EllipseMap* map = nullptr);

// The palette colour of C (0..255), white painted black.
void setPaletteColour(dxf_paint_target& out, int c);
// The colour of a part of the entity being painted: TRUE_COLOUR (0xRRGGBB)
// where it is not negative, else palette colour COLOUR, BYBLOCK (0) and
// BYLAYER (256) standing for what they would as the entity's own; -1 and -1
// the entity's own colour. White is painted black.
void setPartColour(PaintWalk& w, int colour, int32_t trueColour);

// Texts, measured and placed (DxfPaintText.cpp).
// A stack's parts are drawn at this share of their run's text height.
constexpr double kStackPart = 0.7;

// The cap height and the descender of FONT in logical units: the font's
// own; where the measurer cannot tell them, the text height the font height
// was made from (its 1/1.3) and the rest of the font height below the
// baseline.
void capAndDescender(const dxf_paint_font& font, double& cap, double& descender);
// dxf_text_width of the LENGTH characters at TEXT, not held to 32 bits.
int64_t textWidth(const dxf_paint_font& font, const char16_t* text, size_t length);
// The box a text VALUE drawn in FONT with its baseline starting at AT
// takes, corner by corner: WIDTH long (where it is not below 0), else as
// wide as the measurer makes it (the font's width scale included), from the
// font's descender below the baseline to the rest of its height above, its
// sides leaning about the baseline by the oblique angle, along the font's
// rotation. The frame counts each text by it.
struct PlacedCorner {
    double x, y;
};
struct DrawnTextBox {
    PlacedCorner corners[4];
};
DrawnTextBox drawnTextBox(const dxf_paint_font& font, dxf_logical_point at, const std::u16string& value,
                          double width = -1);
// The lines of the MTEXT R as they are drawn: read by its codes
// (dxf_mtext_lines), and with a reference width (41) above 0 wrapped at it
// (MtextLayouts::wrap), measured in each run's height, width factor and
// face. Where its lines
// break is kept for D until it changes, and the lines of a text laid out
// more than once in one paint; the lines answered hold until the next call.
// Where the lines are kept so, REACHES (where not null) is set to what is
// kept of how far they reach (else null).
struct MtextReaches;
const std::vector<dxf_mtext_line>& mtextLayout(dxf_drawing_data& d, const dxf_mtext& r,
                                               MtextReaches** reaches = nullptr);

// The entity painters; those of TEXT and MTEXT lie in DxfPaintText.cpp.
void paintLine(PaintWalk& w, const dxf_entity_header& h, const dxf_line& r, const dxf_ltype_record* ltype,
               bool found, const dxf_placement& p);
// FILLED: the circle is also drawn filled (the dot of an arrowhead).
void paintCircle(PaintWalk& w, const dxf_circle& r, const dxf_placement& p, bool filled);
void paintArcEntity(PaintWalk& w, const dxf_arc& r, const dxf_placement& p);
void paintSolid(PaintWalk& w, const dxf_solid& r, const dxf_placement& p);
// False for a mesh whose records make none: nothing is drawn.
bool paintPolyline(PaintWalk& w, const dxf_polyline& r, const dxf_placement& p);
void paintLwpolyline(PaintWalk& w, const dxf_lwpolyline& r, const dxf_placement& p);
// False for a spline whose records make no B-spline: nothing is drawn.
bool paintSpline(PaintWalk& w, const dxf_spline& r, const dxf_placement& p);
// How PLACEMENT maps the axes of a text whose baseline runs at DEGREES in
// the block: the direction of its baseline (degrees), the factor of its
// height (square to the baseline), the factor of its width factor (the
// scale along the baseline over that across it) and the oblique angle
// (degrees) its upright strokes take. A placement that scales the block's
// axes alike and keeps them square keeps the width factor and the oblique
// angle. Where it leans the upright strokes, UP is where they go on the
// sheet for a unit of height across the baseline; SHAPED tells that the
// placement does not keep the text's shape. Upright strokes it leans 89
// degrees or more, past what the font's oblique angle draws, are drawn
// upright at their placed length: SHORTER tells that the text is then
// drawn shorter than the placement runs its baseline.
struct TextAxes {
    double degrees, across, stretch, oblique;
    double upX = 0, upY = 0;
    bool shaped = false;
    bool shorter = false;
};
// The axes of the placements met last are kept (those of texts in one
// plane or block, at one angle, are found once for every paint).
TextAxes textAxes(const dxf_placement& placement, double degrees);
// What the paint of a text lost, bit by bit: the whole text or some of its
// lines or runs, too small for the sheet to show; or its width, past what
// the stream's width scale reaches.
enum TextLoss : unsigned { kTextDrawn = 0, kTextTooSmall = 1, kTextPastWidthScale = 2 };
// Whether TEXT draws a glyph: it holds more than blanks.
bool drawsGlyph(const std::u16string& text);
// The text VALUE at AT in the font OUT holds, its box WIDTH long where that
// is not below 0 (text_width). Written at a font height of 0 a text shows
// nothing: a target that draws is not handed it, and it is kTextTooSmall
// where it holds a glyph. A measure takes it all the same.
unsigned writeText(dxf_paint_target& out, dxf_logical_point at, const std::u16string& value, double width = -1);
// UNITS (1024 to the font's own width) as the font's width scale: held to
// the 16 bits the stream gives it, 1 to 65535. Past where it lies beyond
// them by more than a part in 1024 (a text fitted at 64 times its own width
// is drawn): the widths it is found from are measured in whole units.
inline int32_t heldWidthScale(double units, bool& past) {
    constexpr double kSlack = 1 + 1.0 / 1024;
    if (!(units >= 1 / kSlack && units <= 65536 * kSlack)) past = true;
    return std::clamp(logicalValue(units), 1, 65535);
}
unsigned paintText(PaintWalk& w, const dxf_text& r, const dxf_placement& p);
// EXTRUSION is the MTEXT's (210): its insertion point and direction are
// written in its block's coordinates, its rotation in its plane.
unsigned paintMtext(PaintWalk& w, const dxf_mtext& r, const double (&extrusion)[3], const dxf_placement& p);
// How a hatch is drawn: solid or by its pattern, or filled because its
// pattern cannot be drawn (it has no lines, an offset that does not reach
// across its lines, values that are not numbers, or would draw too many
// marks), or filled because the paint has drawn its share of pattern marks.
enum class HatchDrawn { AsGiven, Dense, PastPaintShare };
HatchDrawn paintHatch(PaintWalk& w, const dxf_hatch& r, const dxf_placement& p);
void paintDimension(PaintWalk& w, const dxf_entity_header& h, const dxf_dimension& r, int colour,
                    const dxf_placement& p);
// An arrowhead the dimension painter draws itself at an arrow INSERT of a
// dimension's block, one whose block the drawing does not define with
// entities: its shape CODE (dxf_arrow_code), the fill KIND of a plain arrow
// (dxf_arrow_fill_kind), its tip (x, y) in the block, the ANGLE (radians)
// its body lies at from the tip, and LENGTH, the dimension's arrow length.
struct PainterArrowhead {
    int kind;
    double x, y;
    double angle;
    int code;
    double length;
};
// Calls EMIT with each arrowhead the painter draws for the dimension R
// from BLOCK, the block it is painted from, in the order it draws them.
void forEachPainterArrowhead(dxf_drawing_data& d, const dxf_dimension& r, BlockSlot& block,
                             const std::function<void(const PainterArrowhead&)>& emit);
// What the painter's arrowhead shapes are drawn on, in the coordinates of
// the dimension's block: lines, filled polygons of 3 or 4 corners, circles
// and the arcs of an integral, each from START to END (1/65536 of a turn)
// on the circle about (cx, cy) turned by ANGLE (radians). FILL tells
// whether the polygons that follow are filled.
class ArrowShapeSink {
public:
    virtual ~ArrowShapeSink() = default;
    virtual void fill(bool on) = 0;
    virtual void line(double x1, double y1, double x2, double y2) = 0;
    virtual void polygon(const double (*corners)[2], int count) = 0;
    virtual void circle(double cx, double cy, double radius, bool filled) = 0;
    virtual void arc(double cx, double cy, double radius, double angle, uint16_t start, uint16_t end) = 0;
};
// Draws the shapes of A on SINK; sets arrowSize.
void drawPainterArrowhead(const PainterArrowhead& a, ArrowShapeSink& sink);
// Walks BLOCK and paints its entities: entities of colour 0 take COLOUR,
// and entities on layer 0 take the layer of LAYER_KEY (that of the INSERT
// or DIMENSION that paints the block) for their colour and whether they are
// shown.
void paintBlock(PaintWalk& w, BlockSlot& block, int colour, uint32_t layerKey, const dxf_placement& p);

// On the sheet of a frame held to the largest double's width: what each
// entity draws is held back until it is painted whole, then drawn where all
// of it lies within the frame (CutBox, a unit wider for the rounding of
// what is drawn at its sides), and otherwise left out. Lines and straight
// polyline segments come cut to the frame; what else reaches past it, an
// ellipse, a polygon, a text or a point held at the 32-bit ends, leaves its
// entity out (DxfPaintFrame.cpp).
class FrameFilter : public dxf_paint_target {
public:
    FrameFilter(dxf_paint_target& out, const CutBox& box);

    void colour(uint8_t r, uint8_t g, uint8_t b) override;
    void fill(bool on) override;
    void line_weight(int32_t weight) override;
    void line_pattern(int32_t pattern) override;
    void polyline(const dxf_logical_point* points, size_t count) override;
    void polygon(const dxf_logical_point* points, size_t count) override;
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override;
    void text(dxf_logical_point at, const std::u16string& value) override;
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override;
    // Its ends and its extremes along x and y bound it.
    void arc_polyline(const dxf_arc_points& arc) override;
    bool measures_only() const override;
    void past_logical_range() override;

    bool holding() const { return holding_; }
    // Holds back what the entity painted next draws.
    void begin();
    // Draws what the entity drew where all of it lies within the frame:
    // true, drawing nothing, where some of it lies past it, or where it
    // drew nothing but what was cut off there or could not be placed
    // (UNPLACED).
    bool end(bool unplaced);
    // What the texts of the entity held back lost (TextLoss), by their
    // keys: counted where it is drawn.
    std::vector<std::pair<int32_t, unsigned>> textLosses;

private:
    void pass(std::function<void(dxf_paint_target&)> call);
    void look(const dxf_logical_point* points, size_t count);
    void lookAt(double x, double y);

    dxf_paint_target& out_;
    double x0_, y0_, x1_, y1_;
    bool holding_ = false, past_ = false, cut_ = false, drawn_ = false;
    std::vector<std::function<void(dxf_paint_target&)>> held_;
};

}  // namespace dxf_detail
