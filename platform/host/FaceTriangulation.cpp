#include "platform/host/FaceTriangulation.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace vexhost {

namespace {

// The side-of-line test after J. R. Shewchuk, "Adaptive Precision
// Floating-Point Arithmetic and Fast Robust Geometric Predicates" (1997):
// the determinant in doubles when its error bound allows, else exactly as
// a sum of exact products (without the paper's intermediate stages: the
// exact sum is rarely needed here).
constexpr double kEpsilon = 1.1102230246251565e-16;  // 2^-53
constexpr double kOrientBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

void twoSum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double bPart = sum - a;
    const double aPart = sum - bPart;
    error = (a - aPart) + (b - bPart);
}

void split(double a, double& high, double& low) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double big = c - a;
    high = c - big;
    low = a - high;
}

void twoProduct(double a, double b, double& product, double& error) {
    product = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double e1 = product - ah * bh;
    const double e2 = e1 - al * bh;
    const double e3 = e2 - ah * bl;
    error = al * bl - e3;
}

double exactOrient(const double* a, const double* b, const double* c) {
    // (b - a) x (c - a) as six products of the coordinates themselves.
    const double factors[6][2] = {{b[0], c[1]},  {-b[0], a[1]}, {-a[0], c[1]},
                                  {-b[1], c[0]}, {b[1], a[0]},  {a[1], c[0]}};
    double expansion[12];
    size_t length = 0;
    for (const auto& f : factors) {
        double product, error;
        twoProduct(f[0], f[1], product, error);
        for (const double term : {error, product}) {
            // Grows the expansion (non-overlapping, smallest first) by TERM.
            double carry = term;
            for (size_t i = 0; i < length; ++i) {
                double sum, low;
                twoSum(carry, expansion[i], sum, low);
                expansion[i] = low;
                carry = sum;
            }
            expansion[length++] = carry;
        }
    }
    // The sign of an expansion is that of its largest part.
    for (size_t i = length; i-- > 0;)
        if (expansion[i] != 0.0) return expansion[i];
    return 0.0;
}

}  // namespace

double orient2d(const double* a, const double* b, const double* c) {
    const double left = (a[0] - c[0]) * (b[1] - c[1]);
    const double right = (a[1] - c[1]) * (b[0] - c[0]);
    const double det = left - right;
    double sum;
    if (left > 0.0) {
        if (right <= 0.0) return det;
        sum = left + right;
    } else if (left < 0.0) {
        if (right >= 0.0) return det;
        sum = -left - right;
    } else {
        return det;
    }
    const double bound = kOrientBound * sum;
    if (det >= bound || -det >= bound) return det;
    return exactOrient(a, b, c);
}

void FaceTriangulator::turn(Turns& turns, const double* a, const double* b, const double* c) {
    const double o = orient2d(a, b, c);
    if (o > 0) {
        ++turns.left;
    } else if (o < 0) {
        ++turns.right;
    } else {
        // In line: straight on, or back along the edge it came by.
        auto sign = [](double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
        if (sign(a[0] - b[0]) == sign(c[0] - b[0]) && sign(a[1] - b[1]) == sign(c[1] - b[1])) turns.reversal = true;
    }
}

namespace {

using Point = const double*;

// The sweep runs from the top down: P comes before Q when it lies higher,
// or as high and further left (so that edges level in y are swept too).
bool above(const double* p, const double* q) { return p[1] > q[1] || (p[1] == q[1] && p[0] < q[0]); }

// Whether closed segments AB and CD meet; CROSSING when they cross at a
// point inside both.
bool meet(Point a, Point b, Point c, Point d, bool& crossing) {
    const double o1 = orient2d(a, b, c), o2 = orient2d(a, b, d);
    const double o3 = orient2d(c, d, a), o4 = orient2d(c, d, b);
    crossing = ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
    if (crossing) return true;
    // A point in line with the other segment and within its box lies on it.
    auto within = [](Point p, Point q, Point r) {
        return std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) && std::min(p[1], q[1]) <= r[1] &&
               r[1] <= std::max(p[1], q[1]);
    };
    return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a)) ||
           (o4 == 0 && within(c, d, b));
}

enum CornerKind : uint8_t { kStart, kSplit, kEnd, kMerge, kRegularDown, kRegularUp };

}  // namespace

FaceShape FaceTriangulator::cutCorners() {
    const size_t m = corners_.size();
    if (m < 3) return FaceShape::kDegenerate;
    // Wound counter-clockwise from here on: the lowest corner turns the
    // way the whole face does; a face wound the other way is mirrored in x
    // (exactly), which keeps its triangles wound as its corners.
    size_t lowest = 0;
    for (size_t i = 1; i < m; ++i) {
        if (above(corners_[lowest].at, corners_[i].at)) lowest = i;
    }
    const double winding =
        orient2d(corners_[(lowest + m - 1) % m].at, corners_[lowest].at, corners_[(lowest + 1) % m].at);
    if (winding == 0) return FaceShape::kDegenerate;
    if (winding < 0)
        for (Corner& corner : corners_) corner.at[0] = -corner.at[0];
    const FaceShape shape = sweep();
    if (shape != FaceShape::kSimple) return shape;
    // Whatever went amiss (no simple face cuts another way) is told as a
    // face that crosses itself.
    if (!cutPieces() || triangles_.size() != 3 * (m - 2)) {
        triangles_.clear();
        return FaceShape::kCrossing;
    }
    return FaceShape::kSimple;
}

// The sweep of "Computational Geometry" (de Berg, Cheong, van Kreveld,
// Overmars), chapter 3, with every edge in the status, not only those with
// the face on their right, so that it also finds crossings as Shamos and
// Hoey's sweep does: edges that come to lie side by side are checked for a
// meeting point, and the first meeting point of any two edges is found
// before the sweep passes it.
FaceShape FaceTriangulator::sweep() {
    const size_t m = corners_.size();
    const uint32_t last = static_cast<uint32_t>(m - 1);
    auto point = [this](uint32_t i) { return corners_[i].at; };
    auto next = [last](uint32_t i) { return i == last ? 0 : i + 1; };
    auto prev = [last](uint32_t i) { return i == 0 ? last : i - 1; };
    // Edge i runs from corner i to the next; its top and bottom ends.
    auto top = [&](uint32_t e) { return above(point(e), point(next(e))) ? e : next(e); };
    auto bottom = [&](uint32_t e) { return above(point(e), point(next(e))) ? next(e) : e; };

    std::vector<uint32_t> order(m);
    for (uint32_t i = 0; i < m; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t p, uint32_t q) { return above(point(p), point(q)); });
    for (size_t i = 1; i < m; ++i) {
        const double* p = point(order[i - 1]);
        const double* q = point(order[i]);
        if (p[0] == q[0] && p[1] == q[1]) return FaceShape::kDegenerate;  // two corners at one point
    }

    std::vector<uint8_t> kinds(m);
    for (uint32_t i = 0; i < m; ++i) {
        const bool prevBelow = above(point(i), point(prev(i))), nextBelow = above(point(i), point(next(i)));
        const double turn = orient2d(point(prev(i)), point(i), point(next(i)));
        if (prevBelow && nextBelow) kinds[i] = turn > 0 ? kStart : kSplit;
        else if (!prevBelow && !nextBelow) kinds[i] = turn > 0 ? kEnd : kMerge;
        else kinds[i] = nextBelow ? kRegularDown : kRegularUp;
    }

    // The status: the edges the sweep line crosses, left to right. Of two
    // edges, the one whose top comes later in the sweep is placed by the
    // side of the other that its top (or, from a shared top, its bottom)
    // lies on.
    struct VertexKey {
        uint32_t corner;
    };
    struct Order {
        using is_transparent = void;
        const FaceTriangulator* self;
        const double* at(uint32_t i) const { return self->corners_[i].at; }
        bool operator()(uint32_t a, uint32_t b) const {
            const uint32_t m = static_cast<uint32_t>(self->corners_.size());
            auto ends = [&](uint32_t e, uint32_t& t, uint32_t& d) {
                const uint32_t n = e + 1 == m ? 0 : e + 1;
                if (above(at(e), at(n))) t = e, d = n;
                else t = n, d = e;
            };
            if (a == b) return false;
            uint32_t at_, ad, bt, bd;
            ends(a, at_, ad);
            ends(b, bt, bd);
            if (at_ == bt || above(at(at_), at(bt))) {
                double side = at_ == bt ? 0.0 : orient2d(at(at_), at(ad), at(bt));
                if (side == 0) side = orient2d(at(at_), at(ad), at(bd));
                return side > 0;
            }
            double side = orient2d(at(bt), at(bd), at(at_));
            if (side == 0) side = orient2d(at(bt), at(bd), at(ad));
            return side < 0;
        }
        // Edge E lies wholly to the left of corner K.
        bool operator()(uint32_t e, VertexKey k) const {
            const uint32_t m = static_cast<uint32_t>(self->corners_.size());
            const uint32_t n = e + 1 == m ? 0 : e + 1;
            const bool down = above(at(e), at(n));
            return orient2d(at(down ? e : n), at(down ? n : e), at(k.corner)) > 0;
        }
        bool operator()(VertexKey k, uint32_t e) const {
            const uint32_t m = static_cast<uint32_t>(self->corners_.size());
            const uint32_t n = e + 1 == m ? 0 : e + 1;
            const bool down = above(at(e), at(n));
            return orient2d(at(down ? e : n), at(down ? n : e), at(k.corner)) < 0;
        }
    };
    using Status = std::set<uint32_t, Order>;
    Status status(Order{this});
    std::vector<Status::iterator> placed(m, status.end());
    std::vector<uint32_t> helper(m, 0);
    diagonals_.clear();
    FaceShape found = FaceShape::kSimple;

    // Edges that share a corner meet there and nowhere else (no edge turns
    // back): only the others are checked.
    auto check = [&](uint32_t a, uint32_t b) {
        if (found != FaceShape::kSimple || a == b || next(a) == b || next(b) == a) return;
        bool crossing = false;
        if (meet(point(a), point(next(a)), point(b), point(next(b)), crossing))
            found = crossing ? FaceShape::kCrossing : FaceShape::kDegenerate;
    };
    auto insert = [&](uint32_t e) {
        const auto [it, fresh] = status.insert(e);
        if (!fresh) {
            found = FaceShape::kDegenerate;  // it runs over another edge
            return;
        }
        placed[e] = it;
        if (it != status.begin()) check(*std::prev(it), e);
        if (std::next(it) != status.end()) check(e, *std::next(it));
    };
    auto erase = [&](uint32_t e) {
        const Status::iterator it = placed[e];
        if (it == status.end()) {
            found = FaceShape::kCrossing;
            return;
        }
        const Status::iterator after = status.erase(it);
        placed[e] = status.end();
        if (after != status.begin() && after != status.end()) check(*std::prev(after), *after);
    };
    // The edge just left of corner V, which has the face on its right:
    // false when there is none (the face is not what it seemed).
    auto leftOf = [&](uint32_t v, uint32_t& e) {
        const Status::iterator it = status.lower_bound(VertexKey{v});
        if (it == status.begin()) return false;
        e = *std::prev(it);
        return top(e) == e;  // runs down: the face lies on its right
    };
    auto diagonal = [&](uint32_t a, uint32_t b) {
        diagonals_.push_back(a);
        diagonals_.push_back(b);
    };
    auto helpedByMerge = [&](uint32_t e, uint32_t v) {
        if (kinds[helper[e]] == kMerge) diagonal(v, helper[e]);
    };

    for (const uint32_t v : order) {
        const uint32_t before = prev(v), after = v;  // the edges into and out of V
        // Edges that end here leave the status first.
        for (const uint32_t e : {before, after})
            if (bottom(e) == v) {
                if (e == before) helpedByMerge(e, v);  // it runs down to V: V is an end, a merge or on a left chain
                erase(e);
            }
        if (found != FaceShape::kSimple) return found;
        uint32_t left = 0;
        switch (kinds[v]) {
        case kSplit:
            if (!leftOf(v, left)) return FaceShape::kCrossing;
            diagonal(v, helper[left]);
            helper[left] = v;
            break;
        case kMerge:
        case kRegularUp:
            if (!leftOf(v, left)) return FaceShape::kCrossing;
            helpedByMerge(left, v);
            helper[left] = v;
            break;
        default:
            break;
        }
        // Edges that start here enter it; one that runs down is helped by V.
        for (const uint32_t e : {before, after})
            if (top(e) == v) {
                helper[e] = v;
                insert(e);
            }
        if (found != FaceShape::kSimple) return found;
    }
    return FaceShape::kSimple;
}

// The pieces the diagonals cut the face into, each cut on its own: the
// corners' neighbours are put in counter-clockwise order, and each piece
// is walked keeping it on the left (at every corner, the next neighbour
// clockwise from the one it came from).
bool FaceTriangulator::cutPieces() {
    const size_t m = corners_.size();
    const uint32_t last = static_cast<uint32_t>(m - 1);
    // Neighbour lists, each corner's after the one before: its two along
    // the face, then those of its diagonals.
    std::vector<uint32_t> first(m + 1, 0);
    for (size_t i = 0; i < m; ++i) first[i + 1] = 2;
    for (const uint32_t d : diagonals_) ++first[d + 1];
    for (size_t i = 0; i < m; ++i) first[i + 1] += first[i];
    std::vector<uint32_t> neighbours(first[m]);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < m; ++i) {
        neighbours[fill[i]++] = i == 0 ? last : i - 1;
        neighbours[fill[i]++] = i == last ? 0 : i + 1;
    }
    for (size_t k = 0; k < diagonals_.size(); k += 2) {
        neighbours[fill[diagonals_[k]]++] = diagonals_[k + 1];
        neighbours[fill[diagonals_[k + 1]]++] = diagonals_[k];
    }
    auto point = [this](uint32_t i) { return corners_[i].at; };
    for (uint32_t v = 0; v < m; ++v) {
        if (first[v + 1] - first[v] == 2) continue;
        const double* o = point(v);
        // By angle from the direction +x, counter-clockwise.
        auto half = [&](uint32_t w) {
            const double* p = point(w);
            return p[1] > o[1] || (p[1] == o[1] && p[0] > o[0]) ? 0 : 1;
        };
        std::sort(neighbours.begin() + first[v], neighbours.begin() + first[v + 1], [&](uint32_t a, uint32_t b) {
            const int ha = half(a), hb = half(b);
            if (ha != hb) return ha < hb;
            return orient2d(o, point(a), point(b)) > 0;
        });
    }
    // A half-edge is a place in a neighbour list: from the list's corner to
    // the neighbour. Those that run back along the face see the outside on
    // their left, and are not walked.
    std::vector<uint8_t> walked(neighbours.size(), 0);
    auto place = [&](uint32_t v, uint32_t w) {
        for (uint32_t k = first[v]; k < first[v + 1]; ++k)
            if (neighbours[k] == w) return k;
        return first[v + 1];
    };
    for (uint32_t v = 0; v < m; ++v) walked[place(v, v == 0 ? last : v - 1)] = 1;
    std::vector<uint32_t> piece;
    for (uint32_t v = 0; v < m; ++v) {
        for (uint32_t k = first[v]; k < first[v + 1]; ++k) {
            if (walked[k]) continue;
            piece.clear();
            uint32_t from = v, h = k;
            while (!walked[h]) {
                walked[h] = 1;
                piece.push_back(from);
                if (piece.size() > m) return false;
                const uint32_t to = neighbours[h];
                const uint32_t back = place(to, from);
                if (back == first[to + 1]) return false;
                // The next neighbour clockwise from FROM around TO.
                h = back == first[to] ? first[to + 1] - 1 : back - 1;
                from = to;
            }
            if (from != v || h != k) return false;  // the walk must close where it began
            if (!cutMonotone(piece)) return false;
        }
    }
    return true;
}

// A piece monotone in the sweep's order, counter-clockwise: the chains from
// its top down its left side and up its right side are merged from the top
// down, and each corner is joined to those before it that it can see (the
// stack of a chain that bends away from the piece).
bool FaceTriangulator::cutMonotone(const std::vector<uint32_t>& piece) {
    const size_t s = piece.size();
    if (s < 3) return false;
    auto point = [this](uint32_t i) { return corners_[i].at; };
    if (s == 3) return emit(piece[0], piece[1], piece[2]);
    size_t topAt = 0, bottomAt = 0;
    for (size_t i = 1; i < s; ++i) {
        if (above(point(piece[i]), point(piece[topAt]))) topAt = i;
        if (above(point(piece[bottomAt]), point(piece[i]))) bottomAt = i;
    }
    // From the top: forward is the left chain, backward the right; the
    // merged order must fall all the way (else the piece is not monotone).
    auto forward = [&](size_t i) { return i + 1 == s ? 0 : i + 1; };
    auto backward = [&](size_t i) { return i == 0 ? s - 1 : i - 1; };
    std::vector<std::pair<uint32_t, bool>> sorted;  // corner, on the left chain
    sorted.reserve(s);
    sorted.emplace_back(piece[topAt], true);
    for (size_t l = forward(topAt), r = backward(topAt); l != bottomAt || r != bottomAt;) {
        const bool left = r == bottomAt || (l != bottomAt && above(point(piece[l]), point(piece[r])));
        if (left) {
            sorted.emplace_back(piece[l], true);
            l = forward(l);
        } else {
            sorted.emplace_back(piece[r], false);
            r = backward(r);
        }
        if (sorted.size() >= s) return false;
    }
    sorted.emplace_back(piece[bottomAt], false);
    for (size_t j = 1; j < s; ++j)
        if (!above(point(sorted[j - 1].first), point(sorted[j].first))) return false;
    std::vector<std::pair<uint32_t, bool>> stack = {sorted[0], sorted[1]};
    for (size_t j = 2; j + 1 < s; ++j) {
        const auto corner = sorted[j];
        if (corner.second != stack.back().second) {
            // Across from the stack: it sees every corner on it.
            for (size_t k = stack.size() - 1; k > 0; --k)
                if (!emit(corner.first, stack[k].first, stack[k - 1].first)) return false;
            stack = {sorted[j - 1], corner};
        } else {
            // On the stack's side: it sees back as far as the chain bends
            // towards it.
            auto lastPopped = stack.back();
            stack.pop_back();
            while (!stack.empty()) {
                const double* from = point(corner.first);
                const double* mid = point(lastPopped.first);
                const double* to = point(stack.back().first);
                const double side = corner.second ? orient2d(to, mid, from) : orient2d(from, mid, to);
                if (side <= 0) break;
                if (!emit(corner.first, lastPopped.first, stack.back().first)) return false;
                lastPopped = stack.back();
                stack.pop_back();
            }
            stack.push_back(lastPopped);
            stack.push_back(corner);
        }
    }
    const uint32_t bottom = sorted[s - 1].first;
    for (size_t k = stack.size() - 1; k > 0; --k)
        if (!emit(bottom, stack[k].first, stack[k - 1].first)) return false;
    return true;
}

bool FaceTriangulator::emit(uint32_t a, uint32_t b, uint32_t c) {
    const double turn = orient2d(corners_[a].at, corners_[b].at, corners_[c].at);
    if (turn == 0) return false;
    if (turn < 0) std::swap(b, c);
    triangles_.push_back(corners_[a].corner);
    triangles_.push_back(corners_[b].corner);
    triangles_.push_back(corners_[c].corner);
    return true;
}

}  // namespace vexhost
