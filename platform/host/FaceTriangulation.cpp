#include "platform/host/FaceTriangulation.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <utility>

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

bool inLine(const double* a, const double* b, const double* c) {
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const double pa[2] = {a[u], a[v]}, pb[2] = {b[u], b[v]}, pc[2] = {c[u], c[v]};
        if (orient2d(pa, pb, pc) != 0.0) return false;
    }
    return true;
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
    order_.clear();
    turned_ = false;
    // Wound counter-clockwise from here on: the lowest corner turns the
    // way the whole face does; a face wound the other way is mirrored in x
    // (exactly), which keeps its triangles wound as its corners. A lowest
    // corner whose edges turn straight back is the tip of a slit.
    size_t lowest = 0;
    for (size_t i = 1; i < m; ++i) {
        if (above(corners_[lowest].at, corners_[i].at)) lowest = i;
    }
    const double winding =
        orient2d(corners_[(lowest + m - 1) % m].at, corners_[lowest].at, corners_[(lowest + 1) % m].at);
    if (winding == 0) return cutTouching();
    if (winding < 0)
        for (Corner& corner : corners_) corner.at[0] = -corner.at[0];
    switch (sweep()) {
    case Outline::kCrosses:
        return FaceShape::kCrossing;
    case Outline::kTouches:
        return cutTouching();
    case Outline::kSimple:
        break;
    }
    next_.resize(m);
    prev_.resize(m);
    for (uint32_t i = 0; i < m; ++i) {
        next_[i] = i + 1 == m ? 0 : i + 1;
        prev_[i] = i == 0 ? static_cast<uint32_t>(m - 1) : i - 1;
    }
    // Whatever went amiss (no simple face cuts another way) is told as a
    // face that crosses itself.
    if (!cutPieces() || triangles_.size() != 3 * (m - 2)) {
        triangles_.clear();
        return FaceShape::kCrossing;
    }
    return FaceShape::kSimple;
}

void FaceTriangulator::sortCorners() {
    order_.resize(corners_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [this](uint32_t p, uint32_t q) { return above(corners_[p].at, corners_[q].at); });
}

// The sweep of "Computational Geometry" (de Berg, Cheong, van Kreveld,
// Overmars), chapter 3, with every edge in the status, not only those with
// the face on their right, so that it also finds crossings as Shamos and
// Hoey's sweep does: edges that come to lie side by side are checked for a
// meeting point, and the first meeting point of any two edges is found
// before the sweep passes it.
//
// It stops at the first point where two edges meet: kCrosses where they
// cross there, kTouches where they touch (or where the face turns out to be
// no simple one before the meeting point is reached), for the second sweep
// to tell.
FaceTriangulator::Outline FaceTriangulator::sweep() {
    const size_t m = corners_.size();
    const uint32_t last = static_cast<uint32_t>(m - 1);
    auto point = [this](uint32_t i) { return corners_[i].at; };
    auto next = [last](uint32_t i) { return i == last ? 0 : i + 1; };
    auto prev = [last](uint32_t i) { return i == 0 ? last : i - 1; };
    // Edge i runs from corner i to the next; its top and bottom ends.
    auto top = [&](uint32_t e) { return above(point(e), point(next(e))) ? e : next(e); };
    auto bottom = [&](uint32_t e) { return above(point(e), point(next(e))) ? next(e) : e; };

    sortCorners();
    const std::vector<uint32_t>& order = order_;
    for (size_t i = 1; i < m; ++i) {
        const double* p = point(order[i - 1]);
        const double* q = point(order[i]);
        if (p[0] == q[0] && p[1] == q[1]) return Outline::kTouches;  // two corners at one point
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
    Outline found = Outline::kSimple;

    // Edges that share a corner meet there and nowhere else, unless one
    // turns straight back over the other (which the status cannot hold
    // beside it): only the others are checked.
    auto check = [&](uint32_t a, uint32_t b) {
        if (found != Outline::kSimple || a == b || next(a) == b || next(b) == a) return;
        bool crossing = false;
        if (meet(point(a), point(next(a)), point(b), point(next(b)), crossing))
            found = crossing ? Outline::kCrosses : Outline::kTouches;
    };
    auto insert = [&](uint32_t e) {
        const auto [it, fresh] = status.insert(e);
        if (!fresh) {
            found = Outline::kTouches;  // it runs over another edge
            return;
        }
        placed[e] = it;
        if (it != status.begin()) check(*std::prev(it), e);
        if (std::next(it) != status.end()) check(e, *std::next(it));
    };
    auto erase = [&](uint32_t e) {
        const Status::iterator it = placed[e];
        if (it == status.end()) {
            found = Outline::kTouches;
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
        if (found != Outline::kSimple) return found;
        uint32_t left = 0;
        switch (kinds[v]) {
        case kSplit:
            if (!leftOf(v, left)) return Outline::kTouches;
            diagonal(v, helper[left]);
            helper[left] = v;
            break;
        case kMerge:
        case kRegularUp:
            if (!leftOf(v, left)) return Outline::kTouches;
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
        if (found != Outline::kSimple) return found;
    }
    return Outline::kSimple;
}

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// A stretch of the face's edges between points where it touches itself.
struct Piece {
    uint32_t top, bottom;  // positions, the top first in the sweep
    int32_t count;         // times the face walks down it less times it walks up
    int32_t east;          // the winding number just east of it (later on the sweep line)
    uint32_t helper;       // with the region east of it: the corner a diagonal from below may reach
    bool helperMerges;     // that corner is a merge corner: the next corner below joins it
    uint32_t topCopy;      // the corner at its top, on the region's side
    uint32_t after;        // the next piece to start at its top
    bool resumes;          // its top lies inside the edge it is part of
};

}  // namespace

// The second sweep, from the top down through the face's points (its
// corners, one point each however often the face passes it). At each point
// the pieces that reach it from above leave the status (one it lies inside
// is cut there, its lower part starting here), and those that start here
// enter it, west to east; pieces that start along one line are one piece
// as far as the nearest end, counted as often as the face walks them, and
// the rest of each starts again from there. Pieces walked as often down as
// up drop out. Around the point, the winding number changes by each piece's
// count; it must stay 0 or one value of one sign (else the face crosses or
// winds twice round some part), and each wedge where it is not 0 is a
// corner of the outlines that bound the region, with the region on their
// left. Diagonals are made as in the first sweep, from the wedge that holds
// the direction just west of the point (down the sweep line) and from the
// wedges east of pieces that end here; the first proper crossing of two
// pieces side by side ends the sweep.
FaceShape FaceTriangulator::cutTouching() {
    const size_t m = corners_.size();
    if (order_.size() != m) sortCorners();
    diagonals_.clear();
    triangles_.clear();

    // The points in the sweep's order; corners at one point share one,
    // whose corner is the first of them.
    std::vector<Corner> points;
    std::vector<uint32_t> pointOf(m);
    for (const uint32_t i : order_) {
        const Corner& c = corners_[i];
        if (points.empty() || c.at[0] != points.back().at[0] || c.at[1] != points.back().at[1]) points.push_back(c);
        else points.back().corner = std::min(points.back().corner, c.corner);
        pointOf[i] = static_cast<uint32_t>(points.size() - 1);
    }
    const uint32_t count = static_cast<uint32_t>(points.size());
    auto at = [&points](uint32_t p) { return points[p].at; };

    // One piece per edge to start with, each listed at its top.
    std::vector<Piece> pieces;
    pieces.reserve(m + m / 4);
    std::vector<uint32_t> firstAt(count, kNone);
    for (size_t i = 0; i < m; ++i) {
        const uint32_t a = pointOf[i], b = pointOf[i + 1 == m ? 0 : i + 1];
        Piece piece{std::min(a, b), std::max(a, b), a < b ? 1 : -1, 0, kNone, false, kNone, kNone, false};
        piece.after = firstAt[piece.top];
        firstAt[piece.top] = static_cast<uint32_t>(pieces.size());
        pieces.push_back(piece);
    }

    // The status, west to east, as in the first sweep; pieces that meet
    // share a point, which no other piece passes when they are compared.
    struct PointKey {
        uint32_t point;
    };
    struct Order {
        using is_transparent = void;
        const std::vector<Piece>* pieces;
        const std::vector<Corner>* points;
        const double* at(uint32_t p) const { return (*points)[p].at; }
        bool operator()(uint32_t a, uint32_t b) const {
            if (a == b) return false;
            const Piece& pa = (*pieces)[a];
            const Piece& pb = (*pieces)[b];
            if (pa.top <= pb.top) {
                double side = pa.top == pb.top ? 0.0 : orient2d(at(pa.top), at(pa.bottom), at(pb.top));
                if (side == 0) side = orient2d(at(pa.top), at(pa.bottom), at(pb.bottom));
                return side > 0;
            }
            double side = orient2d(at(pb.top), at(pb.bottom), at(pa.top));
            if (side == 0) side = orient2d(at(pb.top), at(pb.bottom), at(pa.bottom));
            return side < 0;
        }
        // Piece E lies wholly west of point K.
        bool operator()(uint32_t e, PointKey k) const {
            const Piece& p = (*pieces)[e];
            return orient2d(at(p.top), at(p.bottom), at(k.point)) > 0;
        }
        bool operator()(PointKey k, uint32_t e) const {
            const Piece& p = (*pieces)[e];
            return orient2d(at(p.top), at(p.bottom), at(k.point)) < 0;
        }
    };
    using Status = std::set<uint32_t, Order>;
    // The pieces that bound the region, and apart those walked as often
    // each way, which bound nothing but may still cross another piece.
    Status status(Order{&pieces, &points}), cancelled(Order{&pieces, &points});

    auto cross = [&](uint32_t a, uint32_t b) {
        bool crossing = false;
        meet(at(pieces[a].top), at(pieces[a].bottom), at(pieces[b].top), at(pieces[b].bottom), crossing);
        return crossing;
    };
    // Puts piece X in SET; true when it lies on another there, or crosses
    // a neighbour on the sweep line in either set.
    auto enter = [&](Status& set, const Status& other, Status::iterator hint, uint32_t x) {
        const Status::iterator it = set.insert(hint, x);
        if (*it != x) return true;
        if (it != set.begin() && cross(*std::prev(it), x)) return true;
        if (std::next(it) != set.end() && cross(x, *std::next(it))) return true;
        if (other.empty()) return false;
        const Status::const_iterator east = other.upper_bound(x);
        if (east != other.end() && cross(x, *east)) return true;
        return east != other.begin() && cross(*std::prev(east), x);
    };
    // The region's winding number, once known: the face is cut only where
    // the winding number is 0 or this.
    int32_t region = 0;
    auto fits = [&region](int32_t w) {
        if (w == 0) return true;
        if (region == 0 && (w == 1 || w == -1)) region = w;
        return w == region;
    };

    std::vector<Corner> copies;  // the outlines' corners: one per wedge of the region at a point
    std::vector<uint32_t> next;
    std::vector<uint32_t> up, down, gone, through, wedgeCopy;
    std::vector<int32_t> winding;
    auto diagonal = [&](uint32_t a, uint32_t b) {
        diagonals_.push_back(a);
        diagonals_.push_back(b);
    };

    for (uint32_t p = 0; p < count; ++p) {
        const double* here = at(p);
        // The pieces in the status that reach P: west to east, those that
        // end here and those that pass through it, cut here.
        through.clear();
        auto reach = [&](const Status& set, std::vector<uint32_t>* list) {
            const auto range = set.equal_range(PointKey{p});
            if (list) list->clear();
            for (auto it = range.first; it != range.second; ++it) {
                const uint32_t x = *it;
                if (pieces[x].bottom != p) {
                    through.push_back(pieces[x].bottom);
                    Piece lower = pieces[x];
                    lower.top = p;
                    lower.after = firstAt[p];
                    firstAt[p] = static_cast<uint32_t>(pieces.size());
                    pieces.push_back(lower);
                    pieces[x].bottom = p;  // along the same line: its place in the status holds
                }
                if (list) list->push_back(x);
            }
            return range;
        };
        const auto [from, to] = reach(status, &up);
        const auto [cancelledFrom, cancelledTo] = reach(cancelled, nullptr);
        const Status::iterator left = from == status.begin() ? status.end() : std::prev(from);
        const int32_t west = left == status.end() ? 0 : pieces[*left].east;

        // The pieces that start here, west to east; those along one line
        // are one as far as the nearest end.
        down.clear();
        for (uint32_t y = firstAt[p]; y != kNone; y = pieces[y].after) {
            down.push_back(y);
            if (pieces[y].resumes) through.push_back(pieces[y].bottom);
        }
        // Edges that pass through P along two lines cross here.
        for (const uint32_t far : through)
            if (orient2d(here, at(through[0]), at(far)) != 0) return FaceShape::kCrossing;
        auto bottomOf = [&](uint32_t y) { return at(pieces[y].bottom); };
        std::sort(down.begin(), down.end(),
                  [&](uint32_t a, uint32_t b) { return orient2d(here, bottomOf(a), bottomOf(b)) > 0; });
        size_t kept = 0;
        gone.clear();  // those walked as often each way
        for (size_t i = 0; i < down.size();) {
            size_t j = i + 1;
            while (j < down.size() && orient2d(here, bottomOf(down[i]), bottomOf(down[j])) == 0) ++j;
            uint32_t nearest = down[i];
            for (size_t k = i + 1; k < j; ++k)
                if (pieces[down[k]].bottom < pieces[nearest].bottom) nearest = down[k];
            const uint32_t end = pieces[nearest].bottom;
            int32_t walked = 0;
            for (size_t k = i; k < j; ++k) {
                Piece& y = pieces[down[k]];
                walked += y.count;
                if (y.bottom == end) continue;
                y.top = end;  // the rest of it, from where the nearest ends
                y.resumes = true;
                y.after = firstAt[end];
                firstAt[end] = down[k];
            }
            pieces[nearest].count = walked;
            if (walked != 0) down[kept++] = nearest;
            else gone.push_back(nearest);
            i = j;
        }
        down.resize(kept);

        // The wedges around P, counter-clockwise from the one that holds
        // the direction west down the sweep line: wedge k lies after piece
        // K of AROUND (the pieces starting here west to east, then those
        // ending here east to west).
        const size_t wedges = down.size() + up.size();
        winding.resize(wedges);
        wedgeCopy.assign(wedges, kNone);
        int32_t w = west;
        for (size_t k = 0; k < wedges; ++k) {
            const bool starts = k < down.size();
            const Piece& y = pieces[starts ? down[k] : up[wedges - 1 - k]];
            if (!starts && y.east != w) return FaceShape::kCrossing;
            w += starts ? y.count : -y.count;
            if (!fits(w)) return w == -region ? FaceShape::kCrossing : FaceShape::kDegenerate;
            winding[k] = w;
            if (w != 0) {
                wedgeCopy[k] = static_cast<uint32_t>(copies.size());
                copies.push_back(points[p]);
                next.push_back(kNone);
            }
        }
        if (w != west) return FaceShape::kCrossing;
        auto before = [wedges](size_t k) { return k == 0 ? wedges - 1 : k - 1; };

        // Pieces that end here leave the status; a merge corner that helps
        // one with the region east of it is joined to the wedge here.
        for (size_t k = down.size(); k < wedges; ++k) {
            const Piece& y = pieces[up[wedges - 1 - k]];
            const bool east = y.east != 0;
            const uint32_t copy = wedgeCopy[east ? before(k) : k];
            if (east && y.helperMerges) diagonal(copy, y.helper);
            // The region on the left: down the piece when it lies east.
            if (east) next[y.topCopy] = copy;
            else next[copy] = y.topCopy;
        }
        const Status::iterator right = status.erase(from, to);
        const Status::iterator cancelledLeft =
            cancelledFrom == cancelled.begin() ? cancelled.end() : std::prev(cancelledFrom);
        const Status::iterator cancelledRight = cancelled.erase(cancelledFrom, cancelledTo);
        // The pieces either side, now side by side.
        const uint32_t wests[2] = {left == status.end() ? kNone : *left,
                                   cancelledLeft == cancelled.end() ? kNone : *cancelledLeft};
        const uint32_t easts[2] = {right == status.end() ? kNone : *right,
                                   cancelledRight == cancelled.end() ? kNone : *cancelledRight};
        for (const uint32_t a : wests)
            for (const uint32_t b : easts)
                if (a != kNone && b != kNone && cross(a, b)) return FaceShape::kCrossing;

        // The wedge west of P: a split corner (no piece ends here) is
        // joined to the helper of the piece west of it, as is any corner
        // that piece's merge corner waits for; P helps that piece now.
        if (wedges > 0 && winding[wedges - 1] != 0) {
            Piece& y = pieces[*left];
            const uint32_t copy = wedgeCopy[wedges - 1];
            if (up.empty() || y.helperMerges) diagonal(copy, y.helper);
            y.helper = copy;
            y.helperMerges = down.empty();
        }

        // Pieces that start here enter the status, west to east.
        for (size_t k = 0; k < down.size(); ++k) {
            Piece& y = pieces[down[k]];
            y.resumes = false;
            y.east = winding[k];
            y.helper = wedgeCopy[k];
            y.helperMerges = false;
            y.topCopy = wedgeCopy[y.east != 0 ? k : before(k)];
            if (enter(status, cancelled, right, down[k])) return FaceShape::kCrossing;
        }
        for (const uint32_t y : gone) {
            pieces[y].resumes = false;
            if (enter(cancelled, status, cancelledRight, y)) return FaceShape::kCrossing;
        }
    }
    if (region == 0) return FaceShape::kDegenerate;

    // The outlines, each corner after the one before it.
    const uint32_t corners = static_cast<uint32_t>(copies.size());
    std::vector<uint32_t> prev(corners, kNone);
    for (uint32_t c = 0; c < corners; ++c) {
        if (next[c] == kNone || prev[next[c]] != kNone) return FaceShape::kCrossing;
        prev[next[c]] = c;
    }
    corners_ = std::move(copies);
    next_ = std::move(next);
    prev_ = std::move(prev);
    turned_ = region < 0;
    if (!cutPieces() || triangles_.empty()) {
        triangles_.clear();
        return FaceShape::kCrossing;
    }
    return FaceShape::kSimple;
}

// The pieces the diagonals cut the face into, each cut on its own: the
// corners' neighbours are put in counter-clockwise order, and each piece
// is walked keeping it on the left (at every corner, the next neighbour
// clockwise from the one it came from).
bool FaceTriangulator::cutPieces() {
    const size_t m = corners_.size();
    // Neighbour lists, each corner's after the one before: its two along
    // the face, then those of its diagonals.
    std::vector<uint32_t> first(m + 1, 0);
    for (size_t i = 0; i < m; ++i) first[i + 1] = 2;
    for (const uint32_t d : diagonals_) ++first[d + 1];
    for (size_t i = 0; i < m; ++i) first[i + 1] += first[i];
    std::vector<uint32_t> neighbours(first[m]);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < m; ++i) {
        neighbours[fill[i]++] = prev_[i];
        neighbours[fill[i]++] = next_[i];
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
    for (uint32_t v = 0; v < m; ++v) walked[place(v, prev_[v])] = 1;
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

namespace {

// Points of the plane in a tree of boxes, halved across their longer side
// down to a few points a box: the points near a segment are those of the
// boxes the segment passes close to. A search starts from the smallest
// part of the plane around the last segment's box that holds this one's
// (which each halving of a box cuts in two), so that segments near each
// other in turn cost a few boxes each, not a path from the top.
class BoxTree {
public:
    // The points numbered POINTS, at AT[point].
    BoxTree(const std::vector<std::array<double, 2>>& at, const std::vector<uint32_t>& points) {
        if (points.empty()) return;
        points_.reserve(points.size());
        for (const uint32_t p : points) points_.push_back(Point{{at[p][0], at[p][1]}, p});
        boxes_.reserve(4 * (points_.size() / kLeaf + 1));
        boxes_.emplace_back();
        const double everywhere[2][2] = {{-INFINITY, -INFINITY}, {INFINITY, INFINITY}};
        double bounds[2][2] = {{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
        for (const Point& p : points_)
            for (int i = 0; i < 2; ++i) {
                bounds[0][i] = std::min(bounds[0][i], p.at[i]);
                bounds[1][i] = std::max(bounds[1][i], p.at[i]);
            }
        build(0, 0, 0, static_cast<uint32_t>(points_.size()), everywhere, bounds);
    }

    // Calls FOUND with each point of the boxes that segment AB passes within
    // SLACK of (and perhaps a few more). Each box and each point costs one
    // of BUDGET: false, the search unfinished, when it runs out.
    template <typename Found>
    bool near(const double* a, const double* b, double slack, size_t& budget, Found found) {
        if (boxes_.empty()) return true;
        const double low[2] = {std::min(a[0], b[0]) - slack, std::min(a[1], b[1]) - slack};
        const double high[2] = {std::max(a[0], b[0]) + slack, std::max(a[1], b[1]) + slack};
        auto holds = [&](const Box& box) {
            return box.region[0][0] < low[0] && box.region[0][1] < low[1] && high[0] < box.region[1][0] &&
                   high[1] < box.region[1][1];
        };
        uint32_t from = start_;
        while (from != 0 && !holds(boxes_[from])) from = boxes_[from].parent;
        for (bool deeper = true; deeper && boxes_[from].first != 0;) {
            deeper = false;
            for (uint32_t child = boxes_[from].first; child < boxes_[from].first + 2; ++child)
                if (holds(boxes_[child])) {
                    from = child;
                    deeper = true;
                    break;
                }
        }
        start_ = from;
        uint32_t stack[128];
        size_t depth = 0;
        stack[depth++] = from;
        while (depth > 0) {
            const Box& box = boxes_[stack[--depth]];
            if (budget == 0) return false;
            --budget;
            if (!passes(box, a, b, slack)) continue;
            if (box.first == 0) {
                if (budget < box.end - box.begin) return false;
                budget -= box.end - box.begin;
                for (uint32_t k = box.begin; k < box.end; ++k) found(points_[k].number);
                continue;
            }
            stack[depth++] = box.first;
            stack[depth++] = box.first + 1;
        }
        return true;
    }

private:
    static constexpr uint32_t kLeaf = 8;

    struct Point {
        double at[2];
        uint32_t number;
    };

    struct Box {
        double low[2], high[2];  // of its points
        double region[2][2];     // the part of the plane it stands for: low, high corner
        uint32_t begin, end;     // its points, in points_
        uint32_t first;          // its first half (the second follows it), or 0
        uint32_t parent;
    };

    // Fills box INDEX with points BEGIN to END, which lie in REGION and, as
    // far as is known before they are looked at, in the box ROUGH: its
    // longer side is cut at the middle point. A box's bounds are those of
    // its halves, or of its points for a box of a few.
    void build(uint32_t index, uint32_t parent, uint32_t begin, uint32_t end, const double (&region)[2][2],
               const double (&rough)[2][2]) {
        Box box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}, {{region[0][0], region[0][1]}, {region[1][0], region[1][1]}},
                begin, end, 0, parent};
        if (end - begin <= kLeaf) {
            for (uint32_t k = begin; k < end; ++k)
                for (int i = 0; i < 2; ++i) {
                    box.low[i] = std::min(box.low[i], points_[k].at[i]);
                    box.high[i] = std::max(box.high[i], points_[k].at[i]);
                }
            boxes_[index] = box;
            return;
        }
        const int axis = rough[1][0] - rough[0][0] >= rough[1][1] - rough[0][1] ? 0 : 1;
        const uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(points_.begin() + begin, points_.begin() + middle, points_.begin() + end,
                         [axis](const Point& p, const Point& q) { return p.at[axis] < q.at[axis]; });
        // Points at the cut may lie in either half: each half's part of the
        // plane ends at the cut, which a box it holds must not reach.
        const double cut = points_[middle].at[axis];
        const uint32_t first = static_cast<uint32_t>(boxes_.size());
        box.first = first;
        boxes_.emplace_back();
        boxes_.emplace_back();
        double lower[2][2] = {{region[0][0], region[0][1]}, {region[1][0], region[1][1]}};
        double upper[2][2] = {{region[0][0], region[0][1]}, {region[1][0], region[1][1]}};
        double roughLower[2][2] = {{rough[0][0], rough[0][1]}, {rough[1][0], rough[1][1]}};
        double roughUpper[2][2] = {{rough[0][0], rough[0][1]}, {rough[1][0], rough[1][1]}};
        lower[1][axis] = roughLower[1][axis] = cut;
        upper[0][axis] = roughUpper[0][axis] = cut;
        build(first, index, begin, middle, lower, roughLower);
        build(first + 1, index, middle, end, upper, roughUpper);
        for (int i = 0; i < 2; ++i) {
            box.low[i] = std::min(boxes_[first].low[i], boxes_[first + 1].low[i]);
            box.high[i] = std::max(boxes_[first].high[i], boxes_[first + 1].high[i]);
        }
        boxes_[index] = box;
    }

    // Whether segment AB meets BOX widened by SLACK on every side.
    static bool passes(const Box& box, const double* a, const double* b, double slack) {
        double enter = 0.0, leave = 1.0;
        for (int i = 0; i < 2; ++i) {
            const double low = box.low[i] - slack, high = box.high[i] + slack, d = b[i] - a[i];
            if (d == 0.0) {
                if (a[i] < low || a[i] > high) return false;
                continue;
            }
            double from = (low - a[i]) / d, to = (high - a[i]) / d;
            if (from > to) std::swap(from, to);
            enter = std::max(enter, from);
            leave = std::min(leave, to);
            if (enter > leave) return false;
        }
        return true;
    }

    std::vector<Point> points_;
    std::vector<Box> boxes_;
    uint32_t start_ = 0;
};

}  // namespace

// 2^-24 of the longest side of the corners' box in the plane; LOW: the
// box's low corner.
double FaceTriangulator::snapTolerance(double (&low)[2]) const {
    low[0] = low[1] = INFINITY;
    double high[2] = {-INFINITY, -INFINITY};
    for (const Corner& c : corners_)
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], c.at[i]);
            high[i] = std::max(high[i], c.at[i]);
        }
    return std::ldexp(std::max(high[0] - low[0], high[1] - low[1]), -24);
}

// Replaces corners_ (the face's own, as loaded) with its snapped copy: each
// corner at the first corner in the face's order within TOLERANCE of it
// that is itself kept (so a kept corner has none before it that near),
// corners that come to repeat the one before dropped, and into each edge
// the kept corners within TOLERANCE of its inside, in order along it. The
// copy's corners keep their coordinates and the face's corner numbers.
// LOW: the low corner of the corners' box. False, corners_ left as it
// was, when nothing moves or the search for the corners near the edges
// runs past its bound.
bool FaceTriangulator::snapCorners(double tolerance, const double (&low)[2]) {
    const size_t m = corners_.size();
    if (m < 3 || !(tolerance > 0.0)) return false;
    // Measured from the box's low corner in units that make the tolerance
    // 2^-24 to 2^-23 (a power of two, so the scaling is exact): the cells
    // of the grid below are numbered in 32 bits, and no square underflows.
    const double unit = std::ldexp(1.0, -std::ilogb(tolerance) - 24);
    const double near = tolerance * unit, near2 = near * near;
    // Cells of a grid four times as wide as the tolerance, numbered from 1
    // each way; SIDES: whether the corner lies within the tolerance (and a
    // little) of the cell's low and high side, each way.
    const double perCell = 0.25 / near;
    std::vector<std::array<double, 2>> at(m);
    std::vector<uint64_t> cellOf(m);
    std::vector<uint8_t> sides(m);
    for (size_t i = 0; i < m; ++i) {
        uint64_t cell[2];
        sides[i] = 0;
        for (int k = 0; k < 2; ++k) {
            at[i][k] = (corners_[i].at[k] - low[k]) * unit;
            const double x = at[i][k] * perCell, whole = std::floor(x);
            cell[k] = static_cast<uint64_t>(whole) + 1;
            sides[i] |= (x - whole < 0.3 ? 1 : 0) << 2 * k | (x - whole > 0.7 ? 2 : 0) << 2 * k;
        }
        cellOf[i] = cell[0] << 32 | cell[1];
    }

    // Corners one: the kept corners near a corner lie in its cell, or in
    // those beside it that it lies near, and a cell holds at most a few of
    // them (they lie the tolerance apart). The cells that hold kept corners
    // are found by number in a table of open addressing, twice as large as
    // the corners.
    size_t slots = 16;
    while (slots < 2 * m) slots *= 2;
    struct Slot {
        uint64_t cell = 0;  // 0: an empty slot (cell numbers are larger)
        uint32_t firstKept = kNone;
    };
    std::vector<Slot> table(slots);
    std::vector<uint32_t> nextKept(m, kNone), kept(m);
    auto slotOf = [&](uint64_t cell) -> Slot& {
        size_t at = static_cast<size_t>((cell * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
        while (table[at].cell != 0 && table[at].cell != cell) at = (at + 1) & (slots - 1);
        return table[at];
    };
    std::vector<uint32_t> keptCorners;
    bool moved = false;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t best = kNone;
        const uint64_t cx = cellOf[i] >> 32, cy = cellOf[i] & 0xFFFFFFFFu;
        const uint64_t xs[2] = {cx, sides[i] & 1 ? cx - 1 : sides[i] & 2 ? cx + 1 : cx};
        const uint64_t ys[2] = {cy, sides[i] & 4 ? cy - 1 : sides[i] & 8 ? cy + 1 : cy};
        for (int u = 0; u < 2; ++u)
            for (int v = 0; v < 2; ++v) {
                if ((u == 1 && xs[1] == cx) || (v == 1 && ys[1] == cy)) continue;
                for (uint32_t r = slotOf(xs[u] << 32 | ys[v]).firstKept; r != kNone; r = nextKept[r]) {
                    const double du = at[i][0] - at[r][0], dv = at[i][1] - at[r][1];
                    if (du * du + dv * dv < near2 && r < best) best = r;
                }
            }
        if (best != kNone) {
            kept[i] = best;
            moved = true;
            continue;
        }
        kept[i] = i;
        Slot& slot = slotOf(cellOf[i]);
        slot.cell = cellOf[i];
        nextKept[i] = slot.firstKept;
        slot.firstKept = i;
        keptCorners.push_back(i);
    }
    std::vector<uint32_t> ring;
    ring.reserve(m);
    for (uint32_t i = 0; i < m; ++i)
        if (ring.empty() || ring.back() != kept[i]) ring.push_back(kept[i]);
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() < 3) return false;

    // Corners into edges. The search stops at a bound of O(n log n) boxes
    // and points looked at, far above what faces of short edges need.
    BoxTree tree(at, keptCorners);
    size_t bits = 1;
    while ((size_t(1) << bits) < ring.size()) ++bits;
    size_t budget = 8 * ring.size() * (bits + 1);
    std::vector<Corner> copy;
    copy.reserve(ring.size() + ring.size() / 4 + 4);
    std::vector<std::pair<double, uint32_t>> on;  // (how far along, corner)
    for (size_t k = 0; k < ring.size(); ++k) {
        const uint32_t a = ring[k], b = ring[k + 1 == ring.size() ? 0 : k + 1];
        copy.push_back(corners_[a]);
        const double d[2] = {at[b][0] - at[a][0], at[b][1] - at[a][1]};
        const double length2 = d[0] * d[0] + d[1] * d[1];
        on.clear();
        const bool searched = tree.near(at[a].data(), at[b].data(), 2 * near, budget, [&](uint32_t p) {
            if (p == a || p == b) return;
            const double r[2] = {at[p][0] - at[a][0], at[p][1] - at[a][1]};
            const double along = r[0] * d[0] + r[1] * d[1];
            if (!(along > 0.0 && along < length2)) return;  // nearer an end, which is a kept corner apart from it
            const double across = d[0] * r[1] - d[1] * r[0];
            if (across * across < near2 * length2) on.emplace_back(along, p);
        });
        if (!searched) return false;
        std::sort(on.begin(), on.end());
        for (const auto& p : on) copy.push_back(corners_[p.second]);
        moved = moved || !on.empty();
    }
    if (!moved) return false;
    corners_ = std::move(copy);
    return true;
}

bool FaceTriangulator::emit(uint32_t a, uint32_t b, uint32_t c) {
    const double turn = orient2d(corners_[a].at, corners_[b].at, corners_[c].at);
    if (turn == 0) return false;
    if ((turn < 0) != turned_) std::swap(b, c);
    triangles_.push_back(corners_[a].corner);
    triangles_.push_back(corners_[b].corner);
    triangles_.push_back(corners_[c].corner);
    return true;
}

}  // namespace vexhost
