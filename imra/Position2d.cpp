/*
 * Point arithmetic for placements: applying a 3x3 matrix to a point, taking the vector between two
 * points, moving a point by a vector, and comparing points within a fixed tolerance.
 */
#include "imra/Position2d.h"

#include <cmath>

#include "imra/Matrix3.h"
#include "imra/Vector2d.h"

namespace Imra {

void Position2d::transform(const Matrix3& m) {
    const double* a = m.m;
    double nx = a[0] * x + a[1] * y + a[2];
    double ny = a[3] * x + a[4] * y + a[5];
    // An affine matrix skips the division by w, which would be 1 there.
    if (!(a[6] == 0 && a[7] == 0 && a[8] == 1)) {
        const double w = a[6] * x + a[7] * y + a[8];
        nx /= w;
        ny /= w;
    }
    x = nx;
    y = ny;
}

Vector2d Position2d::operator-(const Position2d& other) const { return Vector2d(x - other.x, y - other.y); }

Position2d Position2d::operator+(const Vector2d& v) const { return Position2d(x + v.x, y + v.y); }

bool Position2d::operator==(const Position2d& other) const {
    return std::fabs(x - other.x) < 1e-10 && std::fabs(y - other.y) < 1e-10;
}

}  // namespace Imra
