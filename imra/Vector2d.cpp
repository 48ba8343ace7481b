/*
 * Implements a 2-D double vector whose comparisons and snapping use kEpsilon as their tolerance.
 * angle() gives a direction in [0, 2*pi), and relativeAngle builds on it by rotating the other
 * vector back by this one's direction. isCodirectional and isParallel compare unit vectors made by
 * normalize or normalized, and both of those call snapToAxis so that nearly axial results become
 * exact axis vectors.
 */
#include "imra/Vector2d.h"

#include <cmath>

namespace Imra {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void Vector2d::set(double vx, double vy) {
    x = vx;
    y = vy;
}

void Vector2d::assign(const Vector2d& other) {
    x = other.x;
    y = other.y;
}

void Vector2d::transform(const double m[9]) {
    double tx = m[0] * x + m[1] * y;
    double ty = m[3] * x + m[4] * y;
    if (m[6] != 0.0 || m[7] != 0.0 || m[8] != 1.0) {
        const double w = m[6] * x + m[7] * y + m[8];
        tx /= w;
        ty /= w;
    }
    x = tx;
    y = ty;
}

void Vector2d::rotate(double angle) {
    // A zero angle returns early, so the components keep their exact values instead of going
    // through cos and sin rounding.
    if (angle == 0.0)
        return;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double rx = c * x - s * y;
    double ry = s * x + c * y;
    // Clearing tiny leftovers makes a quarter turn of (1, 0) give exactly (0, 1) rather than about
    // (6e-17, 1).
    if (std::fabs(rx) < kEpsilon)
        rx = 0.0;
    if (std::fabs(ry) < kEpsilon)
        ry = 0.0;
    x = rx;
    y = ry;
}

double Vector2d::length() const { return std::sqrt(x * x + y * y); }

double Vector2d::angle() const {
    // A near-zero x would make y / x blow up, so vertical vectors return pi/2 upward and 3*pi/2
    // downward; a zero vector gives pi/2.
    if (std::fabs(x) <= kEpsilon)
        return y >= 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    double a = std::atan(y / x);
    if (std::fabs(a) <= kEpsilon)
        a = 0.0;
    // atan only covers (-pi/2, pi/2). For (-1, -1), atan gives pi/4 and adding pi gives 5*pi/4;
    // for (1, -1), -pi/4 is lifted to 7*pi/4.
    if (x < 0.0)
        a += kPi;
    if (a < 0.0)
        a += 2.0 * kPi;
    return a;
}

double Vector2d::angleTo(const Vector2d& other) const {
    const double c = dot(other) / (length() * other.length());
    // Rounding can push the cosine just past 1 or -1, where acos would give NaN; these cases map
    // to 0 or pi instead.
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return kPi;
    return std::acos(c);
}

double Vector2d::relativeAngle(const Vector2d& other) const {
    Vector2d turned(other);
    // Turning OTHER back by this vector's direction puts this vector on the positive x axis, so
    // OTHER's own angle is the counter-clockwise angle between them.
    turned.rotate(-angle());
    return turned.angle();
}

void Vector2d::snapToAxis() {
    if (std::fabs(x) <= kEpsilon) {
        x = 0.0;
        y = y < 0.0 ? -1.0 : 1.0;
    } else if (std::fabs(y) <= kEpsilon) {
        y = 0.0;
        x = x < 0.0 ? -1.0 : 1.0;
    }
}

void Vector2d::normalize() {
    const double len = length();
    if (len <= kEpsilon)
        return;
    x /= len;
    y /= len;
    snapToAxis();
}

Vector2d Vector2d::normalized() const {
    const double len = length();
    Vector2d result(x / len, y / len);
    result.snapToAxis();
    return result;
}

void Vector2d::negate() {
    x = -x;
    y = -y;
}

Vector2d Vector2d::perpendicular() const { return Vector2d(-y, x); }

double Vector2d::dot(const Vector2d& other) const { return x * other.x + y * other.y; }

bool Vector2d::isCodirectional(const Vector2d& other) const {
    Vector2d a(*this);
    Vector2d b(other);
    a.normalize();
    b.normalize();
    return (a - b).length() <= kEpsilon;
}

bool Vector2d::isParallel(const Vector2d& other) const {
    Vector2d a = normalized();
    Vector2d b = other.normalized();
    // Flipping b when the two are more than 90 degrees apart lets opposite directions count as
    // parallel.
    if (a.dot(b) < 0.0)
        b.negate();
    return (a - b).length() <= kEpsilon;
}

bool Vector2d::isEqualTo(const Vector2d& other) const {
    return std::fabs(x - other.x) <= kEpsilon && std::fabs(y - other.y) <= kEpsilon;
}

Vector2d Vector2d::dominantAxis() const {
    const double len = length();
    // Ties go to the x axis: (3, 3) gives (4.243, 0), which keeps the length sqrt(18).
    if (std::fabs(x) >= std::fabs(y))
        return Vector2d(x >= 0.0 ? len : -len, 0.0);
    return Vector2d(0.0, y >= 0.0 ? len : -len);
}

Position2d Vector2d::operator-(const Position2d& p) const { return Position2d(x - p.x, y - p.y); }

Vector2d Vector2d::operator-(const Vector2d& v) const { return Vector2d(x - v.x, y - v.y); }

Vector2d Vector2d::operator-() const { return Vector2d(-x, -y); }

Vector2d& Vector2d::operator-=(const Vector2d& v) {
    x -= v.x;
    y -= v.y;
    return *this;
}

Vector2d Vector2d::operator+(const Vector2d& v) const { return Vector2d(x + v.x, y + v.y); }

Position2d Vector2d::operator+(const Position2d& p) const { return Position2d(x + p.x, y + p.y); }

Vector2d& Vector2d::operator+=(const Vector2d& v) {
    x += v.x;
    y += v.y;
    return *this;
}

Vector2d Vector2d::operator*(double s) const { return Vector2d(x * s, y * s); }

Vector2d& Vector2d::operator*=(double s) {
    x *= s;
    y *= s;
    return *this;
}

Vector2d Vector2d::operator/(double s) const {
    const double r = 1.0 / s;
    return Vector2d(x * r, y * r);
}

Vector2d& Vector2d::operator/=(double s) {
    const double r = 1.0 / s;
    x *= r;
    y *= r;
    return *this;
}

bool Vector2d::operator==(const Vector2d& v) const {
    // The difference must be strictly below kEpsilon here, whereas isEqualTo also accepts a
    // difference equal to kEpsilon.
    return std::fabs(x - v.x) < kEpsilon && std::fabs(y - v.y) < kEpsilon;
}

bool Vector2d::operator!=(const Vector2d& v) const {
    return std::fabs(x - v.x) >= kEpsilon || std::fabs(y - v.y) >= kEpsilon;
}

}  // namespace Imra
