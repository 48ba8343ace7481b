#pragma once

// Geometry of a linear dimension drawn out as points, lines, a text and two
// arrowheads. The drawing database fills a generated block with it and the
// writer writes it as entities; both pass a sink that receives the pieces.

#include <cstdint>

namespace dxf_detail {

// Pi and the degree factor the dimension geometry is defined with (not the
// exact values).
constexpr double kDimensionPi = 3.1415926535;
constexpr double kDegree = 0.017453292519444445;

struct DimensionInput {
    double p1x, p1y;  // first extension line origin
    double p2x, p2y;  // second extension line origin
    double dx, dy;    // definition point, on the dimension line
    double angle;     // angle of the dimension line, degrees
    const char* text;
};

struct DimensionStyle {
    double arrowSize;
    const char* arrow1;
    const char* arrow2;
    int dimlineColour;
    int extlineColour;
    int textColour;
    double extlineExtension;
    double extlineOffset;
    double textGap;
    double textHeight;
    int textVertical;
};

class DimensionSink {
public:
    virtual ~DimensionSink() = default;
    virtual void point(double x, double y) = 0;
    virtual void colour(int colour) = 0;
    virtual void line(double x1, double y1, double x2, double y2) = 0;
    // The dimension's text at (x, y): the writer writes a TEXT with its
    // insertion and alignment point there, justification 4; a generated
    // block holds an MTEXT attached there at its middle centre.
    virtual void text(double x, double y, double height, double rotation) = 0;
    virtual void arrowhead(double x, double y, double angle, double scale, const char* name, int index) = 0;
};

// Points first, then the dimension line and text, the arrowheads and the
// extension lines, each preceded by the colour it is drawn in.
void drawDimension(const DimensionInput& in, const DimensionStyle& style, DimensionSink& sink);

// The primitives of the built-in arrowhead table for NAME and INDEX, rotated
// by ANGLE (radians), scaled and moved to (x, y): calls EMIT(solid, xs, ys)
// with 2 points for a LINE and 4 for a SOLID.
template <class Emit>
void forEachArrowPrimitive(const char* name, int index, double x, double y, double angle, double scale,
                           Emit&& emit);

}  // namespace dxf_detail

#include "addin/dxf/DxfArrowheads.inl"
