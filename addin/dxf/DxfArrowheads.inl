// The built-in arrowhead table. The shapes are drawn in unit size with the
// tip at the origin and the body along -x, so an arrowhead rotated by an
// angle points in that direction. 0.1667 is the table's own constant.

#include <cmath>
#include <cstring>

namespace dxf_detail {

struct ArrowheadShape {
    const char* name;
    int index;
    bool solid;  // a SOLID of four points, else a LINE of two
    double x[4];
    double y[4];
};

constexpr ArrowheadShape kArrowheads[] = {
    {"ClosedFilled", 1, true, {0, -1, -1, -1}, {0, -0.1667, 0.1667, 0.1667}},
    {"ClosedFilled", 2, true, {0, -1, -1, -1}, {0, -0.1667, 0.1667, 0.1667}},
    {"Oblique", 1, false, {-0.5, 0.5, 0, 0}, {-0.5, 0.5, 0, 0}},
    {"Oblique", 2, false, {-0.5, 0.5, 0, 0}, {-0.5, 0.5, 0, 0}},
};

template <class Emit>
void forEachArrowPrimitive(const char* name, int index, double x, double y, double angle, double scale,
                           Emit&& emit) {
    if (!name) return;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (const ArrowheadShape& shape : kArrowheads) {
        if (shape.index != index || std::strcmp(shape.name, name) != 0) continue;
        double xs[4];
        double ys[4];
        const int n = shape.solid ? 4 : 2;
        for (int i = 0; i < n; ++i) {
            xs[i] = (c * shape.x[i] - s * shape.y[i]) * scale + x;
            ys[i] = (s * shape.x[i] + c * shape.y[i]) * scale + y;
        }
        emit(shape.solid, xs, ys);
    }
}

}  // namespace dxf_detail
