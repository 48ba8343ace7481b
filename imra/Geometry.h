#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Imra {

// V cut toward zero and held to the int range; 0 for a value that is not a
// number.
inline int32_t limitToInt(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::min(2147483647.0, std::max(-2147483648.0, v)));
}

// A region's extent in pixels.
struct Size {
    int32_t width = 0;
    int32_t height = 0;

    Size() = default;
    Size(int32_t w, int32_t h) : width(w), height(h) {}
};

// A pixel position from the top-left corner (0, 0) of an image.
struct Offset {
    int32_t x = 0;
    int32_t y = 0;

    Offset() = default;
    Offset(int32_t px, int32_t py) : x(px), y(py) {}
};

inline bool operator!=(const Size& a, const Size& b) { return a.width != b.width || a.height != b.height; }
inline bool operator!=(const Offset& a, const Offset& b) { return a.x != b.x || a.y != b.y; }

// The first and the last pixel of a region, both inclusive: the last pixel
// of a region at origin o of size s is (o.x + s.width - 1, o.y + s.height - 1).
struct RegionBounds {
    int32_t firstX;
    int32_t firstY;
    int32_t lastX;
    int32_t lastY;

    RegionBounds(const Offset& origin, const Size& size)
        : firstX(origin.x),
          firstY(origin.y),
          lastX(static_cast<int32_t>(int64_t{origin.x} + size.width - 1)),
          lastY(static_cast<int32_t>(int64_t{origin.y} + size.height - 1)) {}
};

// The containment rule: A contains B when every corner test holds. It
// answers and never throws; it does not look at empty or negative extents.
inline bool contains(const RegionBounds& a, const RegionBounds& b) {
    return a.firstX <= b.firstX && a.firstY <= b.firstY && a.lastX >= b.firstX && a.lastY >= b.firstY &&
           b.lastX >= a.firstX && b.lastY >= a.firstY && a.lastX >= b.lastX && a.lastY >= b.lastY;
}

// True when the region at ORIGIN of SIZE is at least one pixel each way and
// lies inside an image of IMAGE size. Corners are computed in 64 bits, so
// regions reaching past the 32-bit range fail instead of wrapping.
inline bool regionInside(const Size& image, const Offset& origin, const Size& size) {
    if (size.width < 1 || size.height < 1)
        return false;
    const int64_t lastX = int64_t{origin.x} + size.width - 1;
    const int64_t lastY = int64_t{origin.y} + size.height - 1;
    return origin.x >= 0 && origin.y >= 0 && lastX < image.width && lastY < image.height;
}

}  // namespace Imra
