// A small shaded picture of a part or an assembly, as the host's window
// would show it: an axonometric view from (1, 1, 1) with z up, fitted to
// the picture, each triangle lit by a light at the eye, over a pale
// gradient.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/host/Model3D.h"

namespace vexhost {

namespace {

using Point = std::array<double, 3>;

// Surfaces without an appearance of their own or inherited.
constexpr Point kDefaultColor{0.70272, 0.7592, 0.8};
// With 0.08 taken on each side, the model is fitted into 84 percent of the picture's smaller side.
constexpr double kMargin = 0.08;  // of the picture's size, on each side

// A zero-length vector returns (0, 0, 0) instead of dividing by zero. A degenerate triangle then
// gets a zero normal and the minimum light of 0.3.
Point normalized(const Point& p) {
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return length > 0.0 ? Point{p[0] / length, p[1] / length, p[2] / length} : Point{0.0, 0.0, 0.0};
}

struct View {
    Point right, up, eye;  // eye points from the model towards the viewer
    double scale = 1.0, centreX = 0.0, centreY = 0.0;
    int width = 0, height = 0;

    // Picture x, y (y down) and depth (larger is nearer).
    Point project(const Point& p) const {
        const double x = p[0] * right[0] + p[1] * right[1] + p[2] * right[2];
        const double y = p[0] * up[0] + p[1] * up[1] + p[2] * up[2];
        const double z = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2];
        // Screen y is flipped so that larger up values land nearer the top. A point at (centreX,
        // centreY) in view axes lands at (width / 2, height / 2).
        return {(x - centreX) * scale + width / 2.0, height / 2.0 - (y - centreY) * scale, z};
    }
};

View makeView(const HostModel& model, int width, int height) {
    View v;
    v.eye = normalized({1.0, 1.0, 1.0});
    v.right = normalized({-1.0, 1.0, 0.0});
    // up is eye cross right, which works out to (-1, -1, 2) / sqrt(6), so the model's z axis
    // points up the picture.
    v.up = {v.eye[1] * v.right[2] - v.eye[2] * v.right[1], v.eye[2] * v.right[0] - v.eye[0] * v.right[2],
            v.eye[0] * v.right[1] - v.eye[1] * v.right[0]};
    v.width = width;
    v.height = height;
    const auto box = outline(model);
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose which of the two outline points supplies x, y and z in
        // turn, so the eight values visit every box corner.
        const Point p{box[corner & 1][0], box[(corner >> 1) & 1][1], box[(corner >> 2) & 1][2]};
        const double x = p[0] * v.right[0] + p[1] * v.right[1] + p[2] * v.right[2];
        const double y = p[0] * v.up[0] + p[1] * v.up[1] + p[2] * v.up[2];
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    v.centreX = (minX + maxX) / 2.0;
    v.centreY = (minY + maxY) / 2.0;
    // The larger projected span sets one scale for both axes, which keeps proportions. For a 200
    // by 100 picture, room is 100 * 0.84 = 84, so a span of 42 gives scale 2.
    const double span = std::max(maxX - minX, maxY - minY);
    const double room = std::min(width, height) * (1.0 - 2.0 * kMargin);
    // A zero span, as from a single point, or a non-finite one falls back to scale 1.
    v.scale = span > 0.0 && std::isfinite(span) ? room / span : 1.0;
    return v;
}

struct Canvas {
    int width, height;
    std::vector<double> depth;
    std::vector<uint8_t> rgb;

    // Depth starts at minus infinity, so the first triangle to reach a pixel always takes it.
    Canvas(int w, int h)
        : width(w), height(h), depth(static_cast<size_t>(w) * h, -std::numeric_limits<double>::infinity()),
          rgb(static_cast<size_t>(w) * h * 3) {
        for (int y = 0; y < h; ++y) {
            // t runs from 0 on the top row to 1 on the bottom, fading the background from (250,
            // 250, 255) to (210, 220, 240). A one-row picture uses t = 0, which avoids dividing by
            // zero.
            const double t = h > 1 ? static_cast<double>(y) / (h - 1) : 0.0;
            const uint8_t shade[3] = {static_cast<uint8_t>(250 - 40 * t), static_cast<uint8_t>(250 - 30 * t),
                                      static_cast<uint8_t>(255 - 15 * t)};
            for (int x = 0; x < w; ++x)
                std::copy(shade, shade + 3, rgb.begin() + (static_cast<size_t>(y) * w + x) * 3);
        }
    }

    // Fills the pixels whose centres lie in triangle A B C (picture
    // coordinates), keeping the nearest.
    void fill(const Point& a, const Point& b, const Point& c, const uint8_t color[3]) {
        // area is twice the signed triangle area. Dividing each weight by it makes the inside test
        // work for either winding order, and a zero or non-finite area is skipped.
        const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (area == 0.0 || !std::isfinite(area)) return;
        // Clamped as doubles first: far points must not overflow the casts.
        auto low = [](double v, int size) { return static_cast<int>(std::clamp(std::floor(v), 0.0, size - 1.0)); };
        // high may clamp to -1, so a triangle wholly left of or above the picture gives an empty
        // loop.
        auto high = [](double v, int size) { return static_cast<int>(std::clamp(std::ceil(v), -1.0, size - 1.0)); };
        const int x0 = low(std::min({a[0], b[0], c[0]}), width), x1 = high(std::max({a[0], b[0], c[0]}), width);
        const int y0 = low(std::min({a[1], b[1], c[1]}), height), y1 = high(std::max({a[1], b[1], c[1]}), height);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double wa = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
                const double wb = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
                const double wc = 1.0 - wa - wb;
                // A pixel centre exactly on an edge has a zero weight and is still drawn, so both
                // triangles sharing that edge may cover it.
                if (wa < 0.0 || wb < 0.0 || wc < 0.0) continue;
                const double z = wa * a[2] + wb * b[2] + wc * c[2];
                const size_t at = static_cast<size_t>(y) * width + x;
                // On equal depth, the triangle drawn earlier keeps the pixel.
                if (z <= depth[at]) continue;
                depth[at] = z;
                std::copy(color, color + 3, rgb.begin() + at * 3);
            }
        }
    }
};

}  // namespace

// Returns width * height * 3 bytes of RGB, row by row from the top. If either size is not
// positive, it returns an empty vector.
std::vector<uint8_t> renderShaded(const HostModel& model, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const View view = makeView(model, width, height);
    Canvas canvas(width, height);
    forEachPlacedSolid(model, [&](const Solid& solid, const Matrix4& placement, const Appearance* inherited) {
        for (const Surface& s : solid.surfaces) {
            if (s.inactive) continue;
            // A surface's own appearance wins, then the one inherited through the placement, then
            // the solid's, and only then kDefaultColor.
            const Appearance* look = s.hasAppearance ? &s.appearance
                                     : inherited       ? inherited
                                     : solid.hasAppearance ? &solid.appearance
                                                           : nullptr;
            const Point base = look ? look->color : kDefaultColor;
            std::vector<Point> world(s.vertexCount()), picture(s.vertexCount());
            for (size_t i = 0; i < world.size(); ++i) {
                // Points are stored as x, y, z triples. The placement is applied first, so normals
                // and lighting use placed positions.
                world[i] = transformPoint({s.points[3 * i], s.points[3 * i + 1], s.points[3 * i + 2]}, placement);
                picture[i] = view.project(world[i]);
            }
            // A trailing group of fewer than three indices is ignored.
            for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
                const Point& a = world[static_cast<size_t>(s.triangles[t])];
                const Point& b = world[static_cast<size_t>(s.triangles[t + 1])];
                const Point& c = world[static_cast<size_t>(s.triangles[t + 2])];
                const Point n = normalized({(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                                            (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                                            (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])});
                // fabs lights back faces the same as front ones. Light ranges from 0.3 for a face
                // seen edge-on to 1.0 for one facing the eye.
                const double light =
                    0.3 + 0.7 * std::fabs(n[0] * view.eye[0] + n[1] * view.eye[1] + n[2] * view.eye[2]);
                uint8_t color[3];
                for (int k = 0; k < 3; ++k) {
                    const double v = base[k] * light;
                    // Each channel is rounded to the nearest value, and a non-finite value becomes
                    // 0. The default blue of 0.8 at full light gives 0.8 * 255 + 0.5 = 204.5,
                    // stored as 204.
                    color[k] = static_cast<uint8_t>((std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0) * 255.0 + 0.5);
                }
                canvas.fill(picture[static_cast<size_t>(s.triangles[t])],
                            picture[static_cast<size_t>(s.triangles[t + 1])],
                            picture[static_cast<size_t>(s.triangles[t + 2])], color);
            }
        }
    });
    return std::move(canvas.rgb);
}

}  // namespace vexhost
