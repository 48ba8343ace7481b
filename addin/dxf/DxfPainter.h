#pragma once

// The painter: turns a loaded drawing into Y2D opcodes. The walk resolves
// each entity's colour, fill and line pattern, dispatches by kind to the
// entity and dimension painters and recurses through INSERTs into blocks.
// The painters draw on a dxf_paint_target; dxf_drawing_paint hands them one
// that writes to an open YT_Stream.
//
// Drawing coordinates become Y2D logical coordinates by the placement of the
// entity (identity at the top level, the INSERTs' position, scale and
// rotation inside blocks, and the axes and elevation of the plane an entity
// lies in, projected onto the sheet), then times drawingScale, truncated
// toward zero and saturated to 32 bits (NaN gives 0).

#include <cstdint>
#include <string>
#include <vector>

#include "addin/dxf/DxfLibrary.h"

class YT_Stream;

// Logical units per drawing unit; set by the drawing publisher for each sheet.
extern double drawingScale;
// Length of the last arrowhead drawn times 16/3; the dot, oblique, integral
// and box arrowheads measure from it.
extern double arrowSize;

// Where an entity is drawn: the affine map (x, y, z) -> (xx x + xy y +
// zx z + x0, yx x + yy y + zy z + y0) from the coordinates of its block (or
// of the plane it lies in) to those of the drawing seen from above. The top
// level is the identity, which leaves z out; a plane off the sheet's gives
// z a direction on it.
struct dxf_placement {
    double xx, xy, yx, yy;
    double x0, y0;
    double zx = 0, zy = 0;
};
constexpr dxf_placement kDxfIdentityPlacement = {1, 0, 0, 1, 0, 0};

struct dxf_logical_point {
    int32_t x, y;
    bool operator==(const dxf_logical_point& o) const { return x == o.x && y == o.y; }
};

// The font attribute as the painters set it.
struct dxf_paint_font {
    std::u16string name = u"Arial";
    int32_t height = 0;
    int32_t rotation = 0;  // 1/65536 of a turn
    int32_t spacing = 1024;
    int32_t oblique = 0;       // 1/65536 of a turn
    int32_t width_scale = 1024;  // 1024 the font's own width
    bool bold = false;
    bool italic = false;
    uint8_t underscore = 0;  // 255 underscored
};

// Points along an arc in logical coordinates: the point at angle a
// (radians) is (cx + ux cos a + vx sin a, cy + uy cos a + vy sin a), taken
// from FROM to FROM + SWEEP (either sign) in SEGMENTS equal steps and
// truncated; the first and the last point are FIRST and LAST exactly.
struct dxf_arc_points {
    double cx, cy;
    double ux, uy, vx, vy;
    double from, sweep;
    int32_t segments;
    dxf_logical_point first, last;
    // Point I, 0 to SEGMENTS.
    dxf_logical_point at(int32_t i) const;
};

// What the painters draw on: the attributes are set (and marked changed)
// before the drawables that use them.
class dxf_paint_target {
public:
    virtual ~dxf_paint_target() = default;
    // Opaque colour without a colour-map index.
    virtual void colour(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void fill(bool on) = 0;
    virtual void line_weight(int32_t weight) = 0;
    virtual void line_pattern(int32_t pattern) = 0;
    virtual void polyline(const dxf_logical_point* points, size_t count) = 0;
    // Never called with fewer than three points.
    virtual void polygon(const dxf_logical_point* points, size_t count) = 0;
    // Angles in 1/65536 of a turn; start 0 and end 0 is the full ellipse.
    virtual void ellipse(bool filled, dxf_logical_point centre, int32_t major, int32_t minor, uint16_t start,
                         uint16_t end, uint16_t tilt) = 0;
    // A text in the current font: its box runs TEXT_WIDTH (below) along its
    // baseline where that is not below 0.
    virtual void text(dxf_logical_point at, const std::u16string& value) = 0;
    // A filled region of LOOPS closed loops, SIZES[i] points each, one after
    // the other in POINTS; the painters orient holes against the loop
    // around them. Never called with a loop of fewer than three points.
    virtual void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) = 0;
    // One polyline through the points of ARC.
    virtual void arc_polyline(const dxf_arc_points& arc);
    // Whether the target only looks at where things go: the painters then
    // hand it each bulged edge as its exact arc (arc_polyline), which bounds
    // whatever they draw for the edge.
    virtual bool measures_only() const { return false; }
    // Told when something the painters would draw lies past the 32-bit
    // logical range, and is cut off there or left out: a measure then knows
    // that it reaches the range's ends.
    virtual void past_logical_range() {}

    dxf_paint_font font;
    // The length in logical units along its baseline of the next text,
    // where the painter knows it (else -1): the span an aligned or fit text
    // is drawn over, or a width the painter measured. A target that
    // measures takes it as it is.
    double text_width = -1;
};

// Double to a 32-bit logical value: truncated toward zero, saturated at the
// int32 limits; NaN gives 0.
int32_t dxf_to_logical(double value);

// The 256-entry colour table, 0xRRGGBB by DXF colour number.
extern const uint32_t dxf_palette[256];
// The line pattern of a line type name (1 for names not in the table).
int32_t dxf_line_pattern(const char* name);

// ---------------------------------------------------------------- entry points

// Paints the main list of DRAWING on STREAM; 0 when the handle cannot be
// resolved or the stream is null. VALUE is passed down unchanged.
int dxf_drawing_paint(dxf_drawing drawing, int32_t value, YT_Stream* stream);
// The same with the drawing coordinate (X, Y) at the logical origin.
int dxf_drawing_paint_from(dxf_drawing drawing, int32_t value, YT_Stream* stream, double x, double y);
// The same on any target.
int dxf_drawing_paint_target(dxf_drawing drawing, int32_t value, dxf_paint_target& target,
                             const dxf_placement& placement = kDxfIdentityPlacement);
int dxf_paint_entity(dxf_drawing drawing, int32_t value, dxf_paint_target& target, const dxf_entity_header& header,
                     const void* record, const dxf_placement& placement);

int dxf_view_set_area(dxf_drawing drawing, int32_t x, int32_t y, int32_t width, int32_t height);
int dxf_view_get(dxf_drawing drawing, dxf_view* view);
int dxf_view_set(dxf_drawing drawing, const dxf_view* view);
int dxf_view_fit(dxf_drawing drawing);

// ---------------------------------------------------------------- text

// Replaces the %% codes of a TEXT value: %%c diameter, %%d degree, %%p
// plus-minus, %%% percent; %%o and %%u are dropped and set UNDERSCORE;
// %%nnn (three digits) is the character of that number: 127 degree, 128
// plus-minus, 129 diameter, 32 to 126 ASCII, 130 to 255 that byte in
// CODE_PAGE (read as dxf_text_to_utf16 reads it), any other stays as
// written. Caret codes: "^I" is a tab, drawn as a space, "^ " a caret, the
// other control characters "^@" to "^_" are dropped; a caret before
// anything else stays.
std::u16string dxf_decode_text_codes(const std::u16string& text, bool* underscore, uint16_t code_page = 0);
// The width of TEXT drawn in FONT, in logical units: measured with the Y2D
// toolkit's text measurer (in the font's face, bold and italic), or, where
// it cannot measure, half the font's height for each character; times the
// font's width scale.
int32_t dxf_text_width(const dxf_paint_font& font, const std::u16string& text);

// ---------------------------------------------------------------- dimensions

struct dxf_arrow {
    double x1, y1;  // back point 1
    double x2, y2;  // back point 2
    double angle;   // radians
};
// The arrow with its tip at (tx, ty) pointing away from (qx, qy), of LENGTH,
// opening 10 degrees to each side; turned half a turn when FLIP is set.
dxf_arrow dxf_arrow_geometry(double tx, double ty, double qx, double qy, double length, int flip);
double dxf_vector_angle(double x, double y);
int dxf_arrow_code(const char* name);
int dxf_arrow_fill_kind(const char* name);
