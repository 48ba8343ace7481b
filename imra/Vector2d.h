#pragma once

#include "imra/Position2d.h"

namespace Imra {

// A 2-D vector of doubles. Comparisons and snapping use the tolerance
// kEpsilon; division and normalisation do not test for zero.
class Vector2d {
public:
    static constexpr double kEpsilon = 1e-10;

    Vector2d() : x(0.0), y(0.0) {}
    Vector2d(double vx, double vy) : x(vx), y(vy) {}
    Vector2d(const Vector2d& other) = default;
    Vector2d& operator=(const Vector2d& other) = default;
    virtual ~Vector2d() = default;

    virtual void set(double vx, double vy);
    virtual void assign(const Vector2d& other);
    // Applies a row-major 3x3 matrix without its translation, dividing by
    // the projective term unless the last row is exactly (0, 0, 1).
    virtual void transform(const double m[9]);
    // Rotates by ANGLE radians; components below kEpsilon become 0.
    virtual void rotate(double angle);
    virtual double length() const;
    // Direction in [0, 2*pi).
    virtual double angle() const;
    // Unsigned angle to OTHER, in [0, pi].
    virtual double angleTo(const Vector2d& other) const;
    // Counter-clockwise angle from this vector to OTHER, in [0, 2*pi).
    virtual double relativeAngle(const Vector2d& other) const;
    virtual void normalize();
    virtual Vector2d normalized() const;
    virtual void negate();
    virtual Vector2d perpendicular() const;
    virtual double dot(const Vector2d& other) const;
    virtual bool isCodirectional(const Vector2d& other) const;
    virtual bool isParallel(const Vector2d& other) const;
    virtual bool isEqualTo(const Vector2d& other) const;
    // The axis vector nearest in direction, scaled by the length.
    virtual Vector2d dominantAxis() const;
    virtual Position2d operator-(const Position2d& p) const;
    virtual Vector2d operator-(const Vector2d& v) const;
    virtual Vector2d operator-() const;
    virtual Vector2d& operator-=(const Vector2d& v);
    virtual Vector2d operator+(const Vector2d& v) const;
    virtual Position2d operator+(const Position2d& p) const;
    virtual Vector2d& operator+=(const Vector2d& v);
    virtual Vector2d operator*(double s) const;
    virtual Vector2d& operator*=(double s);
    virtual Vector2d operator/(double s) const;
    virtual Vector2d& operator/=(double s);
    virtual bool operator==(const Vector2d& v) const;
    virtual bool operator!=(const Vector2d& v) const;

    double x;
    double y;

private:
    // After dividing by the length: a component at most kEpsilon in
    // magnitude becomes 0 and the other exactly +1 or -1.
    void snapToAxis();
};

}  // namespace Imra
