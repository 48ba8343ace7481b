#pragma once

#include <cstdint>

namespace Imra {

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

}  // namespace Imra
