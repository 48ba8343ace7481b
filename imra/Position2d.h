#pragma once

namespace Imra {

class Matrix3;
class Vector2d;

// A point of the plane, in destination coordinates of a placement.
class Position2d {
public:
    Position2d() : x(0.0), y(0.0) {}
    Position2d(int px, int py) : x(px), y(py) {}
    Position2d(double px, double py) : x(px), y(py) {}

    // Applies M, dividing by the projective term unless M's last row is
    // exactly (0, 0, 1).
    void transform(const Matrix3& m);
    Vector2d operator-(const Position2d& other) const;
    Position2d operator+(const Vector2d& v) const;
    // Equal within 1e-10 in each coordinate.
    bool operator==(const Position2d& other) const;

    double x;
    double y;
};

}  // namespace Imra
