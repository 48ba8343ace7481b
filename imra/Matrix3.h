#pragma once

#include <cstdint>

#include "imra/Geometry.h"
#include "imra/Position2d.h"
#include "imra/Vector2d.h"

namespace Imra {

// A 3 x 3 matrix of doubles, row by row, applied to column vectors (x, y, 1):
// (x, y) maps to (m[0] x + m[1] y + m[2], m[3] x + m[4] y + m[5]).
class Matrix3 {
public:
    Matrix3() { setIdentity(); }

    void setIdentity();
    // out = a x b.
    static void multiply(const Matrix3& a, Matrix3& out, const Matrix3& b);
    // this = a x b; either operand may be this matrix itself.
    void setProduct(const Matrix3& a, const Matrix3& b);
    // out = the inverse, by cofactors over the determinant. A singular
    // matrix gives infinite or undefined entries.
    void inverse(Matrix3& out) const;
    void setTranslation(const Vector2d& v);
    // translation(p) x rotation by ANGLE x translation(-p).
    void setRotationAbout(double angle, const Position2d& p);
    // The mapping of o1 + s a1 + t b1 onto o2 + s a2 + t b2.
    void setFrameMapping(const Position2d& o1, const Vector2d& a1, const Vector2d& b1,
                         const Position2d& o2, const Vector2d& a2, const Vector2d& b2);

    double m[9];
};

void setTranslation(Matrix3& out, const Vector2d& v);

// A rectangle of pixels with both corners inclusive: its size is
// right - left + 1 by bottom - top + 1.
struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
};

// (right - left + 1, bottom - top + 1).
inline Size rectSize(const IntRect& r) { return Size(r.right - r.left + 1, r.bottom - r.top + 1); }

struct IntPoint {
    int32_t x;
    int32_t y;
};

// The smallest inclusive rectangle holding the COUNT (at least 1) points.
void setBoundingBox(IntRect& rect, int count, const IntPoint* points);

// Clips the closed polygon of COUNT points (x, y pairs) to RECT and writes
// the bounds of the visible part to OUT. Answers false, leaving OUT as it
// was, when fewer than three vertices remain.
bool clipPolygon(const IntRect& rect, int count, const double (*points)[2], IntRect& out);

// Splits placement axes into the quarter-turn orientation nearest to them
// (the factory orientation code) and the residual angle of U, within
// [-pi/4, pi/4].
void decomposeAxes(const Vector2d& u, const Vector2d& v, int& orientation, double& angle);

}  // namespace Imra
