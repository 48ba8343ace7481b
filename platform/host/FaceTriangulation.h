#pragma once

// Cutting one polygon face of a mesh into triangles that cover it once.
//
// The face is seen along the axis its Newell normal is nearest to: that
// coordinate is dropped, so the corners keep their exact values and a flat
// face is cut as in its own plane. Every side-of-line test is exact (an
// error-bounded product first, an exact sum of products when that is too
// close to call), so a face whose corners lie nearly in line is cut by what
// its numbers say.
//
// A convex face (every turn goes the same way, corners in line or repeated
// allowed but no edge turning straight back, and the turns add up to one
// full turn) is left to the caller's fan. Any other simple face is cut in
// O(n log n): one sweep splits it into pieces monotone in y (diagonals from
// split and merge corners) while it checks the edges that come to lie side
// by side for crossings, and each piece is cut in linear time.
//
// A face that touches itself without crossing (it passes a point twice,
// walks an edge there and back, as a hole is joined to its outline by a
// bridge, or has a corner on another of its edges) is cut as the region it
// bounds: the points it winds around. A second sweep, also O(n log n), cuts
// its edges where a corner lies on them and counts each stretch as often as
// the face walks it one way less the other (a stretch walked as often each
// way bounds nothing, though it must cross no other), and so follows the
// winding number from edge to edge; where the outlines meet at a point,
// each wedge of the region there is a corner of its own. Its diagonals and
// pieces are made as for a simple face.
//
// A face the exact sweeps refuse (its edges cross, or it winds twice round
// some part) may touch itself only within rounding: a corner that should
// lie on another edge, or a bridge walked in and back through corners on
// one line, misses by the last bits once the face is seen in its plane. It
// is tried once more on a snapped copy, when its corners lie within the
// tolerance of its plane: the tolerance is 2^-24 of the longest side of
// its box in the plane it is cut in; corners closer than that are one
// corner (the first of them in the face's order), and a corner closer than
// that to an edge it does not end is put into that edge. The sweeps run on
// the copy as they do on any face, with the corners' own coordinates, and
// its triangles name the face's own corners. The corners near a corner are
// found on a grid of cells a few times the tolerance wide, in O(n); those
// near each edge in a tree of boxes, in O(n log n) for faces whose edges
// are short beside the face, and the search stops at a bound of that
// order: a face that needs more (many long edges) is not snapped.
//
// A face whose edges cross or that winds twice round some part (also on
// its snapped copy), or whose corners lie on one line, is reported as such
// and not cut; one whose corners all lie at one point covers nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexhost {

enum class FaceShape {
    kConvex,      // a fan from any corner covers it
    kSimple,      // cut: triangles() covers the region it bounds once
    kCrossing,    // two of its edges cross
    kDegenerate,  // it winds twice round some part, or bounds no region though its corners lie apart
    kLine,        // its corners lie on one line (or at two points): it bounds no area
    kPoint,       // its corners all lie at one point
};

class FaceTriangulator {
public:
    // The face of N corners whose corner k lies at POINT(k), three finite
    // coordinates; POINT may be called more than once for a corner.
    template <typename Point>
    FaceShape cut(size_t n, Point point);

    // After cut() gave kSimple: the triangles, three corner numbers each,
    // wound as the face's corners are. Where a face passes one point more
    // than once, its triangles name the first of its corners there.
    const std::vector<uint32_t>& triangles() const { return triangles_; }

private:
    struct Corner {
        double at[2];     // x, y
        uint32_t corner;  // in the face
    };

    // How the corners turn, walked once.
    struct Turns {
        size_t distinct = 0;  // corners after repeated ones are dropped
        size_t left = 0, right = 0;
        bool reversal = false;  // an edge turns straight back
        int xFlips = 0;         // changes of direction in x, around the face
    };

    // The corners up to END are the face's: those after it repeat the first.
    template <typename Point>
    size_t distinctEnd(size_t n, Point point) const;
    template <typename Point>
    Turns walk(size_t n, Point point) const;
    // Whether the corners all lie on one line: seen along each axis in
    // turn, they lie in line with the first two that differ.
    template <typename Point>
    bool onOneLine(size_t n, Point point) const;
    // Fills corners_ with the face's corners in the plane, each once where
    // it repeats the one before.
    template <typename Point>
    void loadCorners(size_t n, Point point);
    // Whether every corner lies within TOLERANCE of the plane through the
    // corners' mean across NORMAL (both in the scaled coordinates).
    template <typename Point>
    bool flatWithin(size_t n, Point point, const double* normal, double tolerance) const;
    static void turn(Turns& turns, const double* a, const double* b, const double* c);

    // What the first sweep finds of a face's outline.
    enum class Outline { kSimple, kTouches, kCrosses };

    FaceShape cutCorners();
    double snapTolerance(double (&low)[2]) const;
    bool snapCorners(double tolerance, const double (&low)[2]);
    void sortCorners();
    Outline sweep();
    FaceShape cutTouching();
    bool cutPieces();
    bool cutMonotone(const std::vector<uint32_t>& piece);
    bool emit(uint32_t a, uint32_t b, uint32_t c);

    int u_ = 0, v_ = 1;    // the coordinates kept
    double scale_ = 1.0;  // a power of two that brings them to [-2, 2]
    std::vector<Corner> corners_;
    std::vector<uint32_t> order_;        // corners_ indices, in the sweep's order
    std::vector<uint32_t> next_, prev_;  // around the outlines, the region on the left
    std::vector<uint32_t> diagonals_;    // pairs of corners_ indices
    std::vector<uint32_t> triangles_;
    bool turned_ = false;  // the face winds clockwise as its corners are now seen
};

// The sign of the turn from A to B to C in the plane: positive when
// counter-clockwise. Exact for any finite coordinates whose products
// neither overflow nor underflow.
double orient2d(const double* a, const double* b, const double* c);

// Whether points A, B and C of space lie on one line: exactly, as seen
// along each axis in turn (with the same bounds as orient2d).
bool inLine(const double* a, const double* b, const double* c);

template <typename Point>
FaceTriangulator::Turns FaceTriangulator::walk(size_t n, Point point) const {
    Turns turns;
    auto at = [&](size_t k, double* out) {
        const double* p = point(k);
        out[0] = p[u_] * scale_;
        out[1] = p[v_] * scale_;
    };
    auto same = [](const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1]; };
    double first[2], second[2] = {0, 0}, before[2] = {0, 0}, last[2], here[2];
    at(0, first);
    const size_t end = distinctEnd(n, point);
    int firstSign = 0, lastSign = 0;
    auto edge = [&](const double* a, const double* b) {
        const int sign = b[0] > a[0] ? 1 : b[0] < a[0] ? -1 : 0;
        if (sign == 0) return;
        if (firstSign == 0) firstSign = sign;
        else if (sign != lastSign) ++turns.xFlips;
        lastSign = sign;
    };
    last[0] = first[0], last[1] = first[1];
    turns.distinct = 1;
    for (size_t k = 1; k < end; ++k) {
        at(k, here);
        if (same(here, last)) continue;
        if (turns.distinct == 1) second[0] = here[0], second[1] = here[1];
        else turn(turns, before, last, here);
        edge(last, here);
        before[0] = last[0], before[1] = last[1];
        last[0] = here[0], last[1] = here[1];
        ++turns.distinct;
    }
    if (turns.distinct < 3) return turns;
    turn(turns, before, last, first);
    turn(turns, last, first, second);
    edge(last, first);
    if (lastSign != firstSign) ++turns.xFlips;
    return turns;
}

template <typename Point>
size_t FaceTriangulator::distinctEnd(size_t n, Point point) const {
    const double* p = point(0);
    const double first[2] = {p[u_] * scale_, p[v_] * scale_};
    size_t end = n;
    while (end > 1) {
        const double* q = point(end - 1);
        if (q[u_] * scale_ != first[0] || q[v_] * scale_ != first[1]) break;
        --end;
    }
    return end;
}

template <typename Point>
FaceShape FaceTriangulator::cut(size_t n, Point point) {
    triangles_.clear();
    if (n < 3) return FaceShape::kLine;
    // The largest coordinate, then the normal of the face brought near 1
    // by a power of two (exact), so that no product overflows.
    double largest = 0.0;
    bool apart = false;  // two corners lie apart
    const double* first = point(0);
    const double at0[3] = {first[0], first[1], first[2]};
    for (size_t k = 0; k < n; ++k) {
        const double* p = point(k);
        apart = apart || p[0] != at0[0] || p[1] != at0[1] || p[2] != at0[2];
        for (int i = 0; i < 3; ++i) largest = std::max(largest, std::fabs(p[i]));
    }
    if (!apart) return FaceShape::kPoint;
    scale_ = std::ldexp(1.0, std::min(-std::ilogb(largest), 1000));  // no larger than a double holds
    double normal[3] = {0, 0, 0};
    const double* origin = point(0);
    const double o[3] = {origin[0] * scale_, origin[1] * scale_, origin[2] * scale_};
    for (size_t k = 1; k + 1 < n; ++k) {
        const double* p = point(k);
        const double* q = point(k + 1);
        const double a[3] = {p[0] * scale_ - o[0], p[1] * scale_ - o[1], p[2] * scale_ - o[2]};
        const double b[3] = {q[0] * scale_ - o[0], q[1] * scale_ - o[1], q[2] * scale_ - o[2]};
        normal[0] += a[1] * b[2] - a[2] * b[1];
        normal[1] += a[2] * b[0] - a[0] * b[2];
        normal[2] += a[0] * b[1] - a[1] * b[0];
    }
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
    if (normal[axis] == 0.0) return onOneLine(n, point) ? FaceShape::kLine : FaceShape::kDegenerate;
    u_ = (axis + 1) % 3;
    v_ = (axis + 2) % 3;
    if (n == 3) {
        // What the walk below finds of three corners: convex when they turn
        // at all as seen in the plane (so none repeats another there).
        const double* a = point(0);
        const double* b = point(1);
        const double* c = point(2);
        const double pa[2] = {a[u_] * scale_, a[v_] * scale_}, pb[2] = {b[u_] * scale_, b[v_] * scale_},
                     pc[2] = {c[u_] * scale_, c[v_] * scale_};
        return orient2d(pa, pb, pc) != 0.0 ? FaceShape::kConvex : FaceShape::kLine;
    }

    const Turns turns = walk(n, point);
    if (turns.distinct < 3 || turns.left + turns.right == 0) return FaceShape::kLine;
    if ((turns.left == 0 || turns.right == 0) && turns.xFlips == 2 && !turns.reversal) return FaceShape::kConvex;

    loadCorners(n, point);
    const FaceShape shape = cutCorners();
    if (shape != FaceShape::kCrossing && shape != FaceShape::kDegenerate) return shape;
    // Refused: once more on a snapped copy, when the face is flat enough
    // for the tolerance to mean anything.
    loadCorners(n, point);
    double low[2];
    const double tolerance = snapTolerance(low);
    if (!flatWithin(n, point, normal, tolerance) || !snapCorners(tolerance, low)) return shape;
    triangles_.clear();
    if (cutCorners() == FaceShape::kSimple) return FaceShape::kSimple;
    triangles_.clear();
    return shape;
}

template <typename Point>
bool FaceTriangulator::onOneLine(size_t n, Point point) const {
    const double* p = point(0);
    const double a[3] = {p[0] * scale_, p[1] * scale_, p[2] * scale_};
    double b[3] = {0, 0, 0};
    size_t k = 1;
    for (; k < n; ++k) {
        const double* q = point(k);
        for (int i = 0; i < 3; ++i) b[i] = q[i] * scale_;
        if (b[0] != a[0] || b[1] != a[1] || b[2] != a[2]) break;
    }
    for (; k < n; ++k) {
        const double* q = point(k);
        const double c[3] = {q[0] * scale_, q[1] * scale_, q[2] * scale_};
        if (!inLine(a, b, c)) return false;
    }
    return true;
}

template <typename Point>
void FaceTriangulator::loadCorners(size_t n, Point point) {
    corners_.clear();
    const size_t end = distinctEnd(n, point);
    for (size_t k = 0; k < end; ++k) {
        const double* p = point(k);
        const Corner c{{p[u_] * scale_, p[v_] * scale_}, static_cast<uint32_t>(k)};
        if (!corners_.empty() && c.at[0] == corners_.back().at[0] && c.at[1] == corners_.back().at[1]) continue;
        corners_.push_back(c);
    }
}

template <typename Point>
bool FaceTriangulator::flatWithin(size_t n, Point point, const double* normal, double tolerance) const {
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(tolerance > 0.0) || !(length > 0.0)) return false;
    const double unit[3] = {normal[0] / length, normal[1] / length, normal[2] / length};
    double mean[3] = {0, 0, 0};
    for (size_t k = 0; k < n; ++k) {
        const double* p = point(k);
        for (int i = 0; i < 3; ++i) mean[i] += p[i] * scale_;
    }
    for (double& m : mean) m /= static_cast<double>(n);
    for (size_t k = 0; k < n; ++k) {
        const double* p = point(k);
        double off = 0.0;
        for (int i = 0; i < 3; ++i) off += (p[i] * scale_ - mean[i]) * unit[i];
        if (!(std::fabs(off) <= tolerance)) return false;
    }
    return true;
}

}  // namespace vexhost
