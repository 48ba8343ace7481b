/*
 * Builds plane transforms as 3 x 3 matrices and does integer geometry around them: bounding boxes,
 * clipping a polygon to a pixel rectangle, and splitting placement axes into a quarter-turn code
 * and a residual angle. Compound transforms come from setProduct, whose temporary lets a matrix be
 * its own operand, as setRotationAbout and setFrameMapping need. clipPolygon passes each edge to
 * clipEdge, which appends to one shared vertex list, and then takes that list's bounds.
 */
#include "imra/Matrix3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Imra {

void Matrix3::setIdentity() {
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void Matrix3::multiply(const Matrix3& a, Matrix3& out, const Matrix3& b) {
    // Results go to a temporary first, so OUT may be A or B without half-updated entries feeding
    // later sums.
    double r[9];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r[row * 3 + col] = a.m[row * 3] * b.m[col] + a.m[row * 3 + 1] * b.m[3 + col] +
                               a.m[row * 3 + 2] * b.m[6 + col];
    std::copy(r, r + 9, out.m);
}

void Matrix3::setProduct(const Matrix3& a, const Matrix3& b) { multiply(a, *this, b); }

void Matrix3::inverse(Matrix3& out) const {
    // A, B and C are the minors of the first row. The determinant is expanded along that row, and
    // R is the adjugate, the transposed cofactors.
    const double a = m[4] * m[8] - m[7] * m[5];
    const double b = m[3] * m[8] - m[6] * m[5];
    const double c = m[3] * m[7] - m[6] * m[4];
    const double inv = 1.0 / (m[0] * a - m[1] * b + m[2] * c);
    const double r[9] = {a,
                         -(m[1] * m[8] - m[7] * m[2]),
                         m[1] * m[5] - m[4] * m[2],
                         -b,
                         m[0] * m[8] - m[6] * m[2],
                         -(m[0] * m[5] - m[3] * m[2]),
                         c,
                         -(m[0] * m[7] - m[6] * m[1]),
                         m[0] * m[4] - m[3] * m[1]};
    for (int i = 0; i < 9; ++i)
        out.m[i] = r[i] * inv;
}

void Matrix3::setTranslation(const Vector2d& v) {
    setIdentity();
    m[2] = v.x;
    m[5] = v.y;
}

void setTranslation(Matrix3& out, const Vector2d& v) { out.setTranslation(v); }

void Matrix3::setRotationAbout(double angle, const Position2d& p) {
    Matrix3 there;
    Matrix3 back;
    Matrix3 rotation;
    there.setTranslation(Vector2d(p.x, p.y));
    back.setTranslation(Vector2d(-p.x, -p.y));
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    rotation.m[0] = c;
    rotation.m[1] = -s;
    rotation.m[3] = s;
    rotation.m[4] = c;
    setProduct(there, rotation);
    // Multiplying on the right by BACK gives T(p) R T(-p). At angle pi/2 about (1, 0), the point
    // (2, 0) goes to (1, 0), turns to (0, 1) and ends at (1, 1).
    setProduct(*this, back);
}

namespace {

// The frame matrix with columns A, B, O and last row (0, 0, 1).
Matrix3 frameMatrix(const Position2d& o, const Vector2d& a, const Vector2d& b) {
    Matrix3 f;
    f.m[0] = a.x;
    f.m[1] = b.x;
    f.m[2] = o.x;
    f.m[3] = a.y;
    f.m[4] = b.y;
    f.m[5] = o.y;
    return f;
}

}  // namespace

void Matrix3::setFrameMapping(const Position2d& o1, const Vector2d& a1, const Vector2d& b1,
                              const Position2d& o2, const Vector2d& a2, const Vector2d& b2) {
    Matrix3 inverse1;
    frameMatrix(o1, a1, b1).inverse(inverse1);
    // The inverse takes a point to its (s, t) in the first frame, and the second matrix places it.
    // With o1 (1, 1), a1 (1, 0), b1 (0, 1) and o2 (0, 0), a2 (2, 0), b2 (0, 2), the point (2, 1)
    // has s 1, t 0 and maps to (2, 0).
    setProduct(frameMatrix(o2, a2, b2), inverse1);
}

void setBoundingBox(IntRect& rect, int count, const IntPoint* points) {
    rect.left = rect.right = points[0].x;
    rect.top = rect.bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        rect.left = std::min(rect.left, points[i].x);
        rect.right = std::max(rect.right, points[i].x);
        rect.top = std::min(rect.top, points[i].y);
        rect.bottom = std::max(rect.bottom, points[i].y);
    }
}

namespace {

struct Point {
    double x;
    double y;
};

// One edge of the Liang-Barsky polygon clip: appends the vertices the edge
// from P to Q contributes.
void clipEdge(const double box[4], Point p, Point q, std::vector<Point>& out) {
    const double left = box[0], top = box[1], right = box[2], bottom = box[3];
    // Edge points are P + t (dx, dy), with t 0 at P and 1 at Q. In and Out are the sides met first
    // and last, and a zero component picks them by where P lies.
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const bool xForward = dx > 0 || (dx == 0 && p.x > right);
    const bool yForward = dy > 0 || (dy == 0 && p.y > bottom);
    const double xIn = xForward ? left : right;
    const double xOut = xForward ? right : left;
    const double yIn = yForward ? top : bottom;
    const double yOut = yForward ? bottom : top;
    const double tInX = dx != 0 ? (xIn - p.x) / dx : -DBL_MAX;
    const double tInY = dy != 0 ? (yIn - p.y) / dy : -DBL_MAX;
    const double tIn1 = std::min(tInX, tInY);
    const double tIn2 = std::max(tInX, tInY);
    // Written as negations so that a NaN parameter also ends the edge; when even the first
    // crossing lies past Q, the edge adds nothing.
    if (!(tIn1 <= 1))
        return;
    // A first crossing after P adds the corner (xIn, yIn) as a turning vertex.
    if (tIn1 > 0)
        out.push_back({xIn, yIn});
    if (!(tIn2 <= 1))
        return;
    // A parallel edge inside the slab never leaves it (DBL_MAX); one outside it counts as already
    // gone (-DBL_MAX).
    const double tOutX = dx != 0 ? (xOut - p.x) / dx : ((left <= p.x && p.x <= right) ? DBL_MAX : -DBL_MAX);
    const double tOutY = dy != 0 ? (yOut - p.y) / dy : ((top <= p.y && p.y <= bottom) ? DBL_MAX : -DBL_MAX);
    const double tOut1 = std::min(tOutX, tOutY);
    if (!(tIn2 > 0 || tOut1 > 0))
        return;
    // The edge passes through the box: its entry point is added when after P, then its exit point
    // when before Q, else Q itself. P is not added, because the previous edge added it as its Q.
    if (tIn2 <= tOut1) {
        if (tIn2 > 0) {
            if (tInX > tInY)
                out.push_back({xIn, p.y + dy * tInX});
            else
                out.push_back({p.x + dx * tInY, yIn});
        }
        if (tOut1 < 1) {
            if (tOutX < tOutY)
                out.push_back({xOut, p.y + dy * tOutX});
            else
                out.push_back({p.x + dx * tOutY, yOut});
        } else {
            out.push_back(q);
        }
    } else if (tInX > tInY) {
        out.push_back({xIn, yOut});
    } else {
        out.push_back({xOut, yIn});
    }
}

}  // namespace

bool clipPolygon(const IntRect& rect, int count, const double (*points)[2], IntRect& out) {
    if (count < 1)
        return false;
    const double box[4] = {double(rect.left), double(rect.top), double(rect.right), double(rect.bottom)};
    std::vector<Point> vertices;
    vertices.reserve(3 * size_t(count) + 3);
    // When the list does not end on its first point, the closing edge is clipped first. A single
    // point is clipped as a zero-length edge.
    const bool closed = count > 1 && points[count - 1][0] == points[0][0] && points[count - 1][1] == points[0][1];
    if (!closed)
        clipEdge(box, {points[count - 1][0], points[count - 1][1]}, {points[0][0], points[0][1]}, vertices);
    for (int i = 1; i < count; ++i)
        clipEdge(box, {points[i - 1][0], points[i - 1][1]}, {points[i][0], points[i][1]}, vertices);
    if (vertices.size() <= 2)
        return false;
    double minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
    for (const Point& v : vertices) {
        // A coordinate that is not a number leaves the bounds undefined.
        if (std::isnan(v.x) || std::isnan(v.y))
            return false;
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // Left and top go toward zero, right and bottom round half up; all are
    // held to the int range.
    out.left = limitToInt(std::trunc(minX));
    out.top = limitToInt(std::trunc(minY));
    // Example: minX -2.7 gives left -2, and maxX 10.5 gives right 11.
    out.right = limitToInt(std::floor(maxX + 0.5));
    out.bottom = limitToInt(std::floor(maxY + 0.5));
    return true;
}

void decomposeAxes(const Vector2d& u, const Vector2d& v, int& orientation, double& angle) {
    // A is the dominant axis of U. B is A's perpendicular at V's length, turned to V's side when
    // its dot product with V is negative.
    const Vector2d a = u.dominantAxis();
    angle = a.angleTo(u);
    Vector2d b = a.perpendicular().normalized() * v.length();
    if (v.dot(b) < 0)
        b.negate();
    Vector2d turned(a);
    turned.rotate(angle);
    // Rotating A by the angle must land on U; if it does not, the turn runs the other way and the
    // sign flips.
    if (!turned.isCodirectional(u))
        angle = -angle;
    // Indexed by [A horizontal][A positive][B positive].
    static constexpr int kCodes[2][2][2] = {{{3, 1}, {2, 0}}, {{7, 5}, {6, 4}}};
    const bool horizontal = std::fabs(a.y) < std::fabs(a.x);
    const bool aPositive = horizontal ? a.x > 0 : a.y > 0;
    const bool bPositive = horizontal ? b.y > 0 : b.x > 0;
    // Example: A (1, 0) with B (0, 1) gives kCodes[1][1][1], code 4, and A (0, -1) with B (1, 0)
    // gives kCodes[0][0][1], code 1.
    orientation = kCodes[horizontal][aPositive][bPositive];
}

}  // namespace Imra
