#pragma once

namespace Imra {

// A point of the plane, in destination coordinates of a placement.
class Position2d {
public:
    Position2d() : x(0.0), y(0.0) {}
    Position2d(int px, int py) : x(px), y(py) {}
    Position2d(double px, double py) : x(px), y(py) {}

    double x;
    double y;
};

}  // namespace Imra
