// Matrices, bounding boxes, polygon clipping and axis decomposition of
// image placement.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "imra/Matrix3.h"

using namespace Imra;

namespace {

Matrix3 sample() {
    Matrix3 m;
    // The determinant is 2 * 4 - 1 * (-3.5) + 3 * (-2) = 5.5. The matrix is invertible, and its
    // last row is not (0, 0, 1).
    const double v[9] = {2, 1, 3, -1, 4, 5, 0.5, 0, 1};
    std::copy(v, v + 9, m.m);
    return m;
}

void expectMatrixNear(const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-12) << "entry " << i;
}

Position2d apply(const Matrix3& m, double x, double y) {
    // Reads only the first two rows, as an affine map in row-major order. Projective entries are
    // ignored.
    return Position2d(m.m[0] * x + m.m[1] * y + m.m[2], m.m[3] * x + m.m[4] * y + m.m[5]);
}

TEST(Matrix3Test, ProductsWithAnOperandAsTheResultMatchASeparateResult) {
    const Matrix3 a = sample();
    Matrix3 b;
    b.setRotationAbout(0.3, Position2d(2.0, -1.0));
    Matrix3 separate;
    separate.setProduct(a, b);
    // Row 0 of a times column 0 of b: entries are row-major, and a is the left factor.
    EXPECT_DOUBLE_EQ(separate.m[0], 2 * b.m[0] + 1 * b.m[3] + 3 * b.m[6]);

    Matrix3 left = a;
    // The result is also an operand, in left and right position. Both must match the product
    // written to a separate matrix.
    left.setProduct(left, b);
    Matrix3 right = b;
    right.setProduct(a, right);
    expectMatrixNear(left, separate);
    expectMatrixNear(right, separate);

    Matrix3 viaMultiply;
    // multiply takes the result as its middle argument.
    Matrix3::multiply(a, viaMultiply, b);
    expectMatrixNear(viaMultiply, separate);
}

TEST(Matrix3Test, InverseTimesMatrixIsTheIdentity) {
    const Matrix3 a = sample();
    Matrix3 inv;
    a.inverse(inv);
    Matrix3 product;
    product.setProduct(a, inv);
    expectMatrixNear(product, Matrix3());
    // A singular matrix is not detected: its entries are not finite.
    Matrix3 zero;
    std::fill(zero.m, zero.m + 9, 0.0);
    zero.inverse(inv);
    EXPECT_FALSE(std::isfinite(inv.m[0]));
}

TEST(Matrix3Test, TranslationsRotationsAndFrameMappings) {
    Matrix3 t;
    setTranslation(t, Vector2d(3.0, -2.0));
    const Position2d moved = apply(t, 1.0, 1.0);
    EXPECT_EQ(moved.x, 4.0);
    EXPECT_EQ(moved.y, -1.0);

    Matrix3 r;
    r.setRotationAbout(M_PI / 2, Position2d(5.0, 5.0));
    const Position2d centre = apply(r, 5.0, 5.0);
    const Position2d turned = apply(r, 6.0, 5.0);
    EXPECT_NEAR(centre.x, 5.0, 1e-12);
    EXPECT_NEAR(centre.y, 5.0, 1e-12);
    EXPECT_NEAR(turned.x, 5.0, 1e-12);  // (cos, -sin; sin, cos): +x goes to +y
    EXPECT_NEAR(turned.y, 6.0, 1e-12);

    Matrix3 same;
    const Position2d o(0.0, 0.0);
    // Mapping a frame onto itself gives the identity.
    same.setFrameMapping(o, Vector2d(4, 0), Vector2d(0, 3), o, Vector2d(4, 0), Vector2d(0, 3));
    expectMatrixNear(same, Matrix3());

    Matrix3 map;
    // A point at frame coordinates (s, t) maps to (10 - 5t, 20 + 5s). For example, s = 1, t = -3
    // takes the source point (3, -4) to (25, 25).
    map.setFrameMapping(Position2d(1.0, 2.0), Vector2d(2, 0), Vector2d(0, 2), Position2d(10.0, 20.0),
                        Vector2d(0, 5), Vector2d(-5, 0));
    for (const double s : {0.0, 1.0, 0.25})
        for (const double tt : {0.0, 1.0, -3.0}) {
            const Position2d got = apply(map, 1.0 + 2 * s, 2.0 + 2 * tt);
            EXPECT_NEAR(got.x, 10.0 - 5 * tt, 1e-12);
            EXPECT_NEAR(got.y, 20.0 + 5 * s, 1e-12);
        }
}

TEST(PlacementGeometryTest, BoundingBoxOfIntegerPoints) {
    IntRect r;
    const IntPoint one[] = {{7, -3}};
    // With one point, left equals right and top equals bottom.
    setBoundingBox(r, 1, one);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.top, -3);
    EXPECT_EQ(r.bottom, -3);
    const IntPoint four[] = {{5, 1}, {-2, 9}, {3, -4}, {8, 0}};
    setBoundingBox(r, 4, four);
    EXPECT_EQ(r.left, -2);
    EXPECT_EQ(r.top, -4);
    EXPECT_EQ(r.right, 8);
    EXPECT_EQ(r.bottom, 9);
}

struct ClipCase {
    const char* name;
    std::vector<std::array<double, 2>> points;
    bool visible;
    IntRect bounds;  // when visible
};

TEST(PlacementGeometryTest, ClipPolygonCases) {
    // Fields run left, top, right, bottom: the bounds {10, 5, 41, 20} come from 10.7, 5.2, 40.5
    // and 20.4.
    const IntRect box{0, 0, 100, 50};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The triangle's right bound is 57 because its edge from (50, -20) to (60, 80) crosses y = 50
    // at x = 50 + 10 * 70 / 100 = 57.
    const ClipCase cases[] = {
        {"square inside: left/top toward zero, right/bottom half up",
         {{10.7, 5.2}, {40.5, 5.2}, {40.5, 20.4}, {10.7, 20.4}}, true, {10, 5, 41, 20}},
        {"square outside", {{200, 60}, {210, 60}, {210, 70}, {200, 70}}, false, {}},
        {"triangle", {{-10, 10}, {50, -20}, {60, 80}}, true, {0, 0, 57, 50}},
        {"triangle closed by its first point", {{-10, 10}, {50, -20}, {60, 80}, {-10, 10}}, true, {0, 0, 57, 50}},
        {"cover", {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}}, true, {0, 0, 100, 50}},
        {"huge cover", {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, true, {0, 0, 100, 50}},
        {"degenerate segment", {{10, 10}, {20, 20}}, false, {}},
        {"a point not a number", {{10, 10}, {nan, 20}, {30, 40}}, false, {}},
        {"infinite points", {{-inf, -inf}, {inf, -inf}, {inf, inf}}, false, {}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel -7 shows whether clipPolygon writes the output when it reports nothing
        // visible.
        IntRect out{-7, -7, -7, -7};
        const bool visible =
            clipPolygon(box, int(c.points.size()), reinterpret_cast<const double(*)[2]>(c.points.data()), out);
        ASSERT_EQ(visible, c.visible);
        if (visible) {
            EXPECT_EQ(out.left, c.bounds.left);
            EXPECT_EQ(out.top, c.bounds.top);
            EXPECT_EQ(out.right, c.bounds.right);
            EXPECT_EQ(out.bottom, c.bounds.bottom);
        } else {
            EXPECT_EQ(out.left, -7);  // left as it was
            EXPECT_EQ(out.bottom, -7);
        }
    }
}

TEST(PlacementGeometryTest, DecomposeAxesGivesOrientationAndResidualAngle) {
    const double small = std::acos(10.0 / std::sqrt(101.0));
    struct Case {
        Vector2d u, v;
        int code;
        double angle;
    } const cases[] = {
        {{10, 1}, {-1, 10}, 4, small},   {{10, -1}, {1, 10}, 4, -small}, {{0, -5}, {-5, 0}, 3, 0.0},
        {{10, 0}, {0, -2}, 6, 0.0},      {{-10, 0}, {0, 10}, 5, 0.0},    {{-10, 0}, {0, -1}, 7, 0.0},
        {{0, 3}, {4, 0}, 0, 0.0},        {{0, 3}, {-4, 0}, 2, 0.0},      {{0, -3}, {4, 0}, 1, 0.0},
        {{1, 1}, {-1, 1}, 4, M_PI / 4},  // a tie goes to the x axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u (" << c.u.x << ", " << c.u.y << ") v (" << c.v.x << ", " << c.v.y << ")");
        int code = -1;
        double angle = 99;
        decomposeAxes(c.u, c.v, code, angle);
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
    // small is atan(1 / 10), about 0.0997 radians.
    EXPECT_NEAR(small, 0.0997, 1e-4);
}

}  // namespace
