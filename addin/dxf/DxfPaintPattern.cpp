// Pattern hatches drawn as their lines.
//
// A pattern line (53, 43/44, 45/46, 79 and 49) stands for a family of
// parallel lines: at its angle, line k passing through its base point plus
// k times its offset, for every whole k. Along each line its dashes run
// from that point both ways, repeating: a positive length a dash, a
// negative one a gap, 0 a dot. The lines are cut to the region the hatch
// fills, its kept loops taken even-odd, as its fill takes them.
//
// The work is done in the hatch's own plane. Each family is seen in a
// frame of its own at a point of the loops: u along its lines, v across
// them, its lines numbered from the one nearest that point, so that the
// numbers stay as small as the loops are, however far the base point lies.
// An edge of a loop crosses the lines whose v lies in [its lower v, its
// upper v), so that two edges meeting at a point count a line through it
// once, or twice where the loop only touches it. Sorted along each line,
// the crossings pair up into the pieces inside the region, and each piece
// takes the marks of the dash periods it overlaps.

#include "addin/dxf/DxfPaintPattern.h"

#include <algorithm>
#include <cmath>

namespace dxf_detail {

namespace {

// Points along one curve of a boundary at most: enough to follow a circle
// that fills a sheet within a few logical units.
constexpr int32_t kMaxPatternArcSegments = 1024;
// Pieces of one knot span of a spline boundary at most.
constexpr int32_t kMaxPatternSplinePieces = 256;
// Whole numbers a double holds exactly, and with them the index of a line.
constexpr double kExactWhole = 4503599627370496.0;  // 2^52

// Segments for an arc of SWEEP radians whose largest radius is RADIUS, each
// chord within TOLERANCE of it (a chord of angle a lies r (1 - cos(a / 2))
// = 2 r sin^2(a / 4) from its arc); a few where the tolerance is no number
// or the walk has taken its share.
int32_t arcSegments(double radius, double sweep, double tolerance, uint64_t& arcPoints) {
    int32_t segments = kFewArcSegments;
    const double ratio = tolerance / (2 * radius);
    if (ratio >= 1) {
        segments = 1;
    } else if (ratio > 0) {
        const double n = std::ceil(std::fabs(sweep) / (4 * std::asin(std::sqrt(ratio))));
        segments = n >= 1 ? (n < kMaxPatternArcSegments ? static_cast<int32_t>(n) : kMaxPatternArcSegments) : 1;
    }
    if (arcPoints >= kMaxArcPoints) segments = std::min(segments, kFewArcSegments);
    arcPoints += static_cast<uint64_t>(segments);
    return segments;
}

// Adds the points of the arc c + u cos t + v sin t from FROM along SWEEP,
// of largest radius RADIUS, but its last: its first is (x1, y1).
void addArc(PlaneLoops& out, double x1, double y1, double cx, double cy, double ux, double uy, double vx, double vy,
            double from, double sweep, double radius, double tolerance, uint64_t& arcPoints) {
    const int32_t segments = arcSegments(radius, sweep, tolerance, arcPoints);
    out.points.push_back({x1, y1});
    for (int32_t i = 1; i < segments; ++i) {
        const double t = from + sweep * i / segments;
        const double c = std::cos(t), s = std::sin(t);
        out.points.push_back({cx + ux * c + vx * s, cy + uy * c + vy * s});
    }
}

// Adds the points of the spline S, but its last, from its end when
// REVERSED: each knot span in pieces whose chords stay within TOLERANCE of
// a curve that bends about as much as a circle through the span's control
// points would.
void addSpline(PlaneLoops& out, const BSpline& s, bool reversed, double tolerance, uint64_t& arcPoints) {
    const size_t d = static_cast<size_t>(s.degree), n = s.pointCount;
    std::vector<PlanePoint> points;
    const auto add = [&](double t, size_t k) {
        double x, y;
        s.at(t, k, x, y);
        if (std::isfinite(x) && std::isfinite(y)) points.push_back({x, y});
    };
    size_t last = d;
    for (size_t k = d; k < n; ++k) {
        const double t0 = s.knots[k], t1 = s.knots[k + 1];
        if (!(t0 < t1)) continue;
        last = k;
        int32_t pieces = 1;
        if (d > 1) {
            Box hull;
            for (size_t i = k - d; i <= k; ++i) hull.add(s.points[i * s.stride], s.points[i * s.stride + 1]);
            const double size = std::hypot(hull.x1 - hull.x0, hull.y1 - hull.y0);
            // A circle's arc of chord c in n pieces strays some c / (4 n^2)
            // from them; twice that, for the bends of higher degrees.
            const double wanted = std::ceil(std::sqrt(size / (2 * tolerance)));
            pieces = wanted >= 2 ? (wanted < kMaxPatternSplinePieces ? static_cast<int32_t>(wanted)
                                                                      : kMaxPatternSplinePieces)
                                 : 2;
            if (!(tolerance > 0) || arcPoints >= kMaxArcPoints) pieces = kFewArcSegments;
        }
        arcPoints += static_cast<uint64_t>(pieces);
        for (int32_t i = 0; i < pieces; ++i) add(t0 + (t1 - t0) * i / pieces, k);
    }
    add(s.knots[n], last);
    if (points.empty()) return;
    if (reversed) std::reverse(points.begin(), points.end());
    out.points.insert(out.points.end(), points.begin(), points.end() - 1);
}

// How a family of lines lies: its direction, the direction across it, and
// its offset, turned so that it reaches across the lines the positive way.
struct Family {
    double dx, dy;        // along the lines
    double nx, ny;        // across them, a quarter turn counter-clockwise
    double ox, oy;        // the offset
    double along, across; // the offset's parts along and across the lines
};

Family familyOf(const dxf_hatch_pattern_line& line) {
    const double a = line.angle * kToRadians;
    Family f{std::cos(a), std::sin(a), 0, 0, line.dx, line.dy, 0, 0};
    f.nx = -f.dy;
    f.ny = f.dx;
    f.along = f.ox * f.dx + f.oy * f.dy;
    f.across = f.ox * f.nx + f.oy * f.ny;
    if (f.across < 0) {
        f.ox = -f.ox;
        f.oy = -f.oy;
        f.along = -f.along;
        f.across = -f.across;
    }
    return f;
}

// The marks of one period of a dash list, from its start: a dash from
// START to END, a dot where they are equal. Both never decrease from one
// mark to the next.
struct PeriodMark {
    double start, end;
};

// Where a line crosses the boundary: the line's number and how far along it.
struct Crossing {
    double j, u;
    bool operator<(const Crossing& o) const { return j < o.j || (j == o.j && u < o.u); }
};

// Lays the marks of one family over the pieces of its lines, in a frame
// at a point of the loops' own: u along the lines, v across them. Line j
// lies at v = first + j across, and its dashes start a period at u =
// phase + j along.
class FamilyMarks {
public:
    FamilyMarks(const Family& family, std::vector<PatternMark>& out, size_t budget)
        : f_(family), out_(out), budget_(budget) {}

    // The period of the dashes DASHES (COUNT of them); false when they
    // hold a mark but make no period (of no length, or no number).
    bool setDashes(const double* dashes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const double dash = dashes[i];
            if (dash > 0) period_.push_back({length_, length_ + dash});
            if (dash == 0) period_.push_back({length_, length_});
            length_ += std::fabs(dash);
        }
        dashed_ = count > 0;
        return period_.empty() || (length_ > 0 && std::isfinite(length_));
    }

    // The frame at (X, Y), the pattern line's base point lying at U and V
    // in it: line 0 is the family's line nearest the frame's point. False
    // where the numbers cannot tell where its lines lie or their dashes
    // start.
    bool setFrame(double x, double y, double u, double v) {
        ox_ = x;
        oy_ = y;
        // Line 0 of the frame is the base point's line k.
        first_ = std::remainder(v, f_.across);
        const double k = -std::nearbyint((v - first_) / f_.across);
        if (!dashed_ || period_.empty()) return std::isfinite(first_);
        if (f_.along != 0 && !(std::fabs(k) < kExactWhole)) return false;
        phase_ = std::remainder(u + (f_.along == 0 ? 0 : k * f_.along), length_);
        return std::isfinite(first_) && std::isfinite(phase_);
    }
    // Where line J lies across the lines.
    double across(double j) const { return first_ + j * f_.across; }

    // Lays the marks of line J between U0 and U1 along it; false once they
    // pass the budget.
    bool piece(double j, double u0, double u1) {
        const double start = phase_ + j * f_.along;  // of a period of its dashes
        const double s0 = u0 - start, s1 = u1 - start;
        if (!dashed_) return mark(j, u0, u1);
        if (period_.empty()) return true;  // gaps only: nothing drawn
        const double first = std::floor(s0 / length_), last = std::floor(s1 / length_);
        // Every whole period between them draws all its marks.
        if (!((last - first - 1) * static_cast<double>(period_.size()) <= static_cast<double>(budget_ - out_.size())) ||
            !(std::fabs(first) < kExactWhole && std::fabs(last) < kExactWhole))
            return false;
        for (double i = first; i <= last; ++i) {
            const double at = i * length_;
            const double lo = s0 - at, hi = s1 - at;
            auto m = std::lower_bound(period_.begin(), period_.end(), lo,
                                      [](const PeriodMark& p, double v) { return p.end < v; });
            for (; m != period_.end() && m->start <= hi; ++m) {
                if (m->start == m->end) {
                    if (!mark(j, start + at + m->start, start + at + m->start)) return false;
                    continue;
                }
                const double a = std::max(m->start, lo), b = std::min(m->end, hi);
                if (b > a && !mark(j, start + at + a, start + at + b)) return false;
            }
        }
        return true;
    }

private:
    // The mark of line J from U0 to U1 along it.
    bool mark(double j, double u0, double u1) {
        if (out_.size() >= budget_) return false;
        const double v = across(j);
        const double x = ox_ + v * f_.nx, y = oy_ + v * f_.ny;
        const PlanePoint a{x + u0 * f_.dx, y + u0 * f_.dy};
        out_.push_back({a, u0 == u1 ? a : PlanePoint{x + u1 * f_.dx, y + u1 * f_.dy}});
        return true;
    }

    const Family& f_;
    std::vector<PatternMark>& out_;
    size_t budget_;
    double ox_ = 0, oy_ = 0, first_ = 0, phase_ = 0;
    std::vector<PeriodMark> period_;
    double length_ = 0;
    bool dashed_ = false;
};

// Whether V is a number and not infinite.
bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

int32_t keptLoops(const dxf_hatch& r) {
    if (r.style != DXF_HATCH_OUTERMOST && r.style != DXF_HATCH_IGNORE) return 0;
    const size_t n = r.loop_flags && r.loop_count > 0 ? static_cast<size_t>(r.loop_count) : 0;
    if (std::none_of(r.loop_flags, r.loop_flags + n, [](int32_t f) { return (f & DXF_HATCH_LOOP_EXTERNAL) != 0; }))
        return 0;
    return r.style == DXF_HATCH_IGNORE ? DXF_HATCH_LOOP_EXTERNAL : DXF_HATCH_LOOP_EXTERNAL | DXF_HATCH_LOOP_OUTERMOST;
}

void flattenLoops(const dxf_hatch& r, double tolerance, uint64_t& arcPoints, PlaneLoops& out) {
    out.points.clear();
    out.sizes.clear();
    const size_t curves = r.curves && r.curve_count > 0 ? static_cast<size_t>(r.curve_count) : 0;
    const size_t splines = r.splines && r.spline_count > 0 ? static_cast<size_t>(r.spline_count) : 0;
    forKeptEdges(r, [&](int32_t i, bool starts) {
        if (starts) out.sizes.push_back(0);
        const size_t before = out.points.size();
        const dxf_hatch_point& a = r.starts[i];
        const dxf_hatch_point& b = r.ends[i];
        BSpline spline;
        BulgeArc arc;
        if (a.curve > 0 && static_cast<size_t>(a.curve) <= curves) {
            const dxf_hatch_curve& c = r.curves[a.curve - 1];
            const double vx = -c.ratio * c.my, vy = c.ratio * c.mx;
            const double radius = std::max(std::hypot(c.mx, c.my), std::hypot(vx, vy));
            addArc(out, a.x, a.y, c.cx, c.cy, c.mx, c.my, vx, vy, c.from, c.sweep, radius, tolerance, arcPoints);
        } else if (a.curve < 0 && static_cast<size_t>(-1 - int64_t(a.curve)) < splines &&
                   splineOf(r, r.splines[-1 - int64_t(a.curve)], spline)) {
            addSpline(out, spline, r.splines[-1 - int64_t(a.curve)].reversed != 0, tolerance, arcPoints);
        } else if (bulgeArc(a.x, a.y, b.x, b.y, a.bulge, arc) && finite(arc.cx) && finite(arc.cy) &&
                   finite(arc.radius)) {
            addArc(out, a.x, a.y, arc.cx, arc.cy, arc.radius, 0, 0, arc.radius, std::atan2(a.y - arc.cy, a.x - arc.cx),
                   4 * std::atan(a.bulge), arc.radius, tolerance, arcPoints);
        } else {
            out.points.push_back({a.x, a.y});
        }
        out.sizes.back() += out.points.size() - before;
    });
}

bool patternUsable(const dxf_hatch& r) {
    if (!r.pattern || r.pattern_count <= 0) return false;
    const int64_t dashes = r.dashes && r.dash_count > 0 ? r.dash_count : 0;
    for (int32_t i = 0; i < r.pattern_count; ++i) {
        const dxf_hatch_pattern_line& line = r.pattern[i];
        const double values[] = {line.angle, line.x, line.y, line.dx, line.dy};
        if (!std::all_of(std::begin(values), std::end(values), finite)) return false;
        const Family f = familyOf(line);
        if (!(f.across > 0) || !finite(f.across) || !finite(f.along)) return false;
        if (line.dash_count < 0 || line.first_dash < 0 || int64_t(line.first_dash) + line.dash_count > dashes)
            return false;
        double length = 0;
        for (int32_t k = 0; k < line.dash_count; ++k) length += std::fabs(r.dashes[line.first_dash + k]);
        if (!finite(length)) return false;
    }
    return true;
}

bool patternMarks(const dxf_hatch& r, const PlaneLoops& loops, size_t budget, std::vector<PatternMark>& out) {
    out.clear();
    // The frame's point: the first of a loop, so that the loops reach it
    // across every family's lines.
    size_t begin = 0;
    for (size_t size : loops.sizes) {
        if (size >= 3) break;
        begin += size;
    }
    if (begin >= loops.points.size()) return true;  // no loop to cut
    const double ox = loops.points[begin].x, oy = loops.points[begin].y;
    if (!finite(ox) || !finite(oy)) return false;

    std::vector<Crossing> crossings;
    std::vector<double> v, u;
    double pieces = 0;  // of all the families so far
    for (int32_t line = 0; line < r.pattern_count; ++line) {
        const dxf_hatch_pattern_line& p = r.pattern[line];
        const Family f = familyOf(p);
        FamilyMarks marks(f, out, budget);
        if (!marks.setDashes(r.dashes ? r.dashes + p.first_dash : nullptr, static_cast<size_t>(p.dash_count)) ||
            !marks.setFrame(ox, oy, (p.x - ox) * f.dx + (p.y - oy) * f.dy, (p.x - ox) * f.nx + (p.y - oy) * f.ny))
            return false;
        // The loops in the frame.
        v.clear();
        u.clear();
        double low = INFINITY, high = -INFINITY;
        begin = 0;
        for (size_t size : loops.sizes) {
            for (size_t i = begin; i < begin + size; ++i) {
                const PlanePoint& q = loops.points[i];
                u.push_back((q.x - ox) * f.dx + (q.y - oy) * f.dy);
                v.push_back((q.x - ox) * f.nx + (q.y - oy) * f.ny);
                if (!finite(u.back()) || !finite(v.back())) return false;
                if (size >= 3) {
                    low = std::min(low, v.back());
                    high = std::max(high, v.back());
                }
            }
            begin += size;
        }
        // The lines that reach the loops, which a loop of any area cuts
        // into one piece at least.
        const double lines =
            std::floor((high - marks.across(0)) / f.across) - std::ceil((low - marks.across(0)) / f.across) + 1;
        if (!(pieces + lines <= static_cast<double>(budget))) return false;
        // The first line j with across(j) >= AT; the lines that reach the
        // loops are few, and so their indices stay small.
        const auto firstAbove = [&](double at) {
            double j = std::ceil((at - marks.across(0)) / f.across);
            if (!(std::fabs(j) < kExactWhole)) return 0.0;
            while (marks.across(j) < at) j += 1;
            while (marks.across(j - 1) >= at) j -= 1;
            return j;
        };
        // The crossings of the edges with the lines, counted before they
        // are kept.
        crossings.clear();
        for (int pass = 0; pass < 2; ++pass) {
            double count = 0;
            begin = 0;
            for (size_t size : loops.sizes) {
                for (size_t i = 0; size >= 3 && i < size; ++i) {
                    const size_t a = begin + i, b = begin + (i + 1) % size;
                    if (v[a] == v[b]) continue;
                    const double j1 = firstAbove(std::min(v[a], v[b])), j2 = firstAbove(std::max(v[a], v[b]));
                    if (pass == 0) {
                        count += j2 - j1;
                        continue;
                    }
                    for (double j = j1; j < j2; ++j) {
                        const double t = (marks.across(j) - v[a]) / (v[b] - v[a]);
                        crossings.push_back({j, u[a] + t * (u[b] - u[a])});
                    }
                }
                begin += size;
            }
            // Each piece takes two crossings.
            if (pass == 0) {
                pieces += count / 2;
                if (!(pieces <= static_cast<double>(budget))) return false;
                crossings.reserve(static_cast<size_t>(count));
            }
        }
        if (!std::all_of(crossings.begin(), crossings.end(), [](const Crossing& c) { return finite(c.u); }))
            return false;
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size();) {
            const Crossing& a = crossings[i];
            const Crossing& b = crossings[i + 1];
            if (a.j != b.j) {  // a line crossed an odd number of times: its last crossing is left
                ++i;
                continue;
            }
            if (b.u > a.u && !marks.piece(a.j, a.u, b.u)) return false;
            i += 2;
        }
    }
    return true;
}

HatchDrawn paintHatchPattern(PaintWalk& w, const dxf_hatch& r, const dxf_placement& p) {
    if (!patternUsable(r)) return HatchDrawn::Dense;
    // The plane's units per logical unit, along the placement's most
    // stretched direction: curves are followed within kChordError there.
    const double stretch = (std::hypot(p.xx + p.yy, p.yx - p.xy) + std::hypot(p.xx - p.yy, p.yx + p.xy)) / 2;
    const double tolerance = kChordError / (stretch * drawingScale);
    PlaneLoops loops;
    flattenLoops(r, tolerance, w.arcPoints, loops);
    std::vector<PatternMark> marks;
    const uint64_t left = kMaxPaintPatternMarks - std::min(w.patternMarks, kMaxPaintPatternMarks);
    if (!patternMarks(r, loops, static_cast<size_t>(std::min<uint64_t>(kMaxPatternMarks, left)), marks))
        return left < kMaxPatternMarks ? HatchDrawn::PastPaintShare : HatchDrawn::Dense;
    w.patternMarks += marks.size();
    // The dashes are drawn as the pattern lays them: no line type over them.
    w.out.line_pattern(1);
    for (const PatternMark& m : marks) {
        if (m.a.x != m.b.x || m.a.y != m.b.y) {
            placedLine(w, p, m.a.x, m.a.y, m.b.x, m.b.y);
            continue;
        }
        const dxf_logical_point at = toLogical(p, m.a.x, m.a.y);
        line(w.out, at, {at.x == INT32_MAX ? at.x - 1 : at.x + 1, at.y});
    }
    return HatchDrawn::AsGiven;
}

}  // namespace dxf_detail
