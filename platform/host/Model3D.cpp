/*
 * Answers geometry queries over a part or an assembly: 4 x 4 row-vector matrices, a depth-first
 * walk over placed solids, and the mass properties and bounding box built on that walk. The walk
 * visits the model's own solid first and then each placed component's solid, each with its
 * accumulated placement. Placements compose child first, so a point is moved into its parent and
 * then outward. massProperties and outline keep running totals across every visit and derive their
 * results only after the walk ends.
 */
#include "platform/host/Model3D.h"

#include <cmath>
#include <limits>

#include "platform/host/HostSession.h"

namespace vexhost {

namespace {

using Point = std::array<double, 3>;

Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// INDEX counts vertices, not doubles, so vertex 2 is read from points[6], points[7] and points[8].
Point vertex(const Surface& surface, int32_t index) {
    const double* p = &surface.points[static_cast<size_t>(index) * 3];
    return {p[0], p[1], p[2]};
}

// Components nest at most this deep (the host's component paths hold no more).
constexpr int kMaxDepth = PRO_MAX_ASSEM_LEVEL;

// Depth-first, with each parent visited before its children. Recursion stops at models without a
// solid and more than kMaxDepth levels below the top. Components that are unplaced or have no
// model are skipped together with everything below them.
void walk(const HostModel& model, const Matrix4& placement, const Appearance* inherited, int depth,
          const PlacedSolidVisit& visit) {
    if (!model.solid || depth > kMaxDepth) return;
    visit(*model.solid, placement, inherited);
    for (const Feature& f : model.solid->features) {
        if (f.type != kFeatureComponent || !f.model || f.unplaced) continue;
        // The outermost assembly's appearance wins: once one is inherited, appearances set deeper
        // down are ignored.
        const Appearance* appearance = inherited ? inherited : f.hasAppearance ? &f.appearance : nullptr;
        walk(*f.model, multiply(f.placement, placement), appearance, depth + 1, visit);
    }
}

}  // namespace

Matrix4 identityMatrix() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
    return m;
}

// A plain product FIRST x THEN. With row vectors, p·FIRST·THEN moves p by FIRST and then by THEN.
Matrix4 multiply(const Matrix4& first, const Matrix4& then) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r][c] += first[r][k] * then[k][c];
    return m;
}

std::array<double, 3> transformPoint(const std::array<double, 3>& p, const Matrix4& m) {
    std::array<double, 3> out{};
    // The fourth column is never read, so every matrix is applied as an affine map.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    return out;
}

void forEachPlacedSolid(const HostModel& model, const PlacedSolidVisit& visit) {
    walk(model, identityMatrix(), nullptr, 0, visit);
}

MassProperties massProperties(const HostModel& model) {
    // Volume and centre from the signed tetrahedra each triangle spans with
    // the origin; area and its centroid from the triangles themselves (the
    // centre of a shell that encloses no volume).
    double volume = 0.0, area = 0.0, mass = 0.0;
    Point moment{}, areaMoment{};
    forEachPlacedSolid(model, [&](const Solid& solid, const Matrix4& placement, const Appearance*) {
        double solidVolume = 0.0;
        for (const Surface& s : solid.surfaces) {
            if (s.inactive) continue;
            for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
                const Point a = transformPoint(vertex(s, s.triangles[t]), placement);
                const Point b = transformPoint(vertex(s, s.triangles[t + 1]), placement);
                const Point c = transformPoint(vertex(s, s.triangles[t + 2]), placement);
                // The signed volume of the tetrahedron (origin, a, b, c). For a=(1,0,0),
                // b=(0,1,0), c=(0,0,1): b×c=(1,0,0), so v=1/6. The area is |(1,1,1)|/2 =
                // sqrt(3)/2.
                const double v = dot(a, cross(b, c)) / 6.0;
                const double triangleArea = std::sqrt(dot(cross(sub(b, a), sub(c, a)), cross(sub(b, a), sub(c, a)))) / 2.0;
                solidVolume += v;
                area += triangleArea;
                for (int k = 0; k < 3; ++k) {
                    // A tetrahedron's centroid is (origin+a+b+c)/4, weighted here by its signed
                    // volume, so the moments of opposite signs cancel just as the volumes do.
                    moment[k] += v * (a[k] + b[k] + c[k]) / 4.0;
                    areaMoment[k] += triangleArea * (a[k] + b[k] + c[k]) / 3.0;
                }
            }
        }
        volume += solidVolume;
        // Mass uses each solid's own density, so components of different materials add up
        // correctly.
        mass += solidVolume * solid.density;
    });
    MassProperties p;
    p.volume = volume;
    p.area = area;
    p.mass = mass;
    // The mean density of the whole model. With zero volume it falls back to the top solid's
    // density, or to 1 when there is no solid.
    p.density = volume != 0.0 ? mass / volume : (model.solid ? model.solid->density : 1.0);
    for (int k = 0; k < 3; ++k) {
        // The threshold is the smallest normalized double. Below it the area centroid is used, and
        // with no area either the centre stays (0, 0, 0).
        if (std::fabs(volume) > std::numeric_limits<double>::min()) p.centre[k] = moment[k] / volume;
        else if (area > 0.0) p.centre[k] = areaMoment[k] / area;
    }
    return p;
}

// Takes every point in the arrays, including vertices no triangle uses.
void extendOutline(std::array<std::array<double, 3>, 2>& box, const Solid& solid, const Matrix4& placement) {
    auto extend = [&](const std::vector<double>& points) {
        for (size_t i = 0; i + 2 < points.size(); i += 3) {
            const Point p = transformPoint({points[i], points[i + 1], points[i + 2]}, placement);
            for (int k = 0; k < 3; ++k) {
                box[0][k] = std::min(box[0][k], p[k]);
                box[1][k] = std::max(box[1][k], p[k]);
            }
        }
    };
    for (const Surface& s : solid.surfaces)
        if (!s.inactive) extend(s.points);
    for (const DatumCurve& c : solid.curves) extend(c.points);
}

std::array<std::array<double, 3>, 2> outline(const HostModel& model) {
    const double inf = std::numeric_limits<double>::infinity();
    std::array<std::array<double, 3>, 2> box{{{inf, inf, inf}, {-inf, -inf, -inf}}};
    forEachPlacedSolid(model, [&](const Solid& solid, const Matrix4& placement, const Appearance*) {
        extendOutline(box, solid, placement);
    });
    // With no point, the minimum (+inf) stays above the maximum (-inf). Checking x alone is
    // enough, because every point updates all three axes.
    if (box[0][0] > box[1][0]) box = {};
    return box;
}

}  // namespace vexhost
