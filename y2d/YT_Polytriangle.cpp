#include "y2d/YT_Polytriangle.h"

#include <algorithm>

YT_Result::Enum YT_Polytriangle::write(YT_Stream& stream) {
    if (count() < 3)
        return YT_Result::Ok;  // not a triangle: nothing to draw
    // Colour, visibility, URL, layer, viewport, fill pattern, lines
    // overwrite, block reference, pen pattern, node.
    YT_TRY(stream.desired_state.sync(stream, 0x2f210d));
    return stream.write_drawable(*this);
}

bool YT_Polytriangle::merge(const YT_Drawable& other) {
    const auto* more = dynamic_cast<const YT_Polytriangle*>(&other);
    if (more == nullptr || count() < 3 || more->count() < 3)
        return false;
    try {
        std::vector<YT_Logical_Point> a(points(), points() + count());
        if (!yt_join_strips(a, std::vector<YT_Logical_Point>(more->points(), more->points() + more->count())))
            return false;
        set_.set_points(static_cast<int>(a.size()), a.data());
    } catch (const std::bad_alloc&) {
        throw YT_Result::No_Memory;
    }
    return true;
}

// A shared edge is two consecutive points. The cases, by where B's edge
// meets A: 0 B continues A's end; 1 B leads into A's start; 2 B's end meets
// A's end reversed; 3 B's start meets A's start reversed.
bool yt_join_strips(std::vector<YT_Logical_Point>& a, std::vector<YT_Logical_Point> b) {
    size_t na = a.size(), nb = b.size();
    if (na < 3 || nb < 3)
        return false;
    auto in_b = [&](const YT_Logical_Point& p) { return std::find(b.begin(), b.end(), p) != b.end(); };
    if (na == 3 && nb == 3 && in_b(a[0]) && in_b(a[2]))
        a = {a[1], a[2], a[0]};
    int join = -1;
    if (a[0] == b[nb - 2] && a[1] == b[nb - 1])
        join = 1;
    else if (a[na - 2] == b[0] && a[na - 1] == b[1])
        join = 0;
    else if (a[na - 2] == b[nb - 1] && a[na - 1] == b[nb - 2])
        join = 2;
    else if (a[0] == b[1] && a[1] == b[0])
        join = 3;
    if (join < 0) {
        if (nb != 3)
            return false;
        // A single triangle is turned so that it shares an edge.
        const YT_Logical_Point b0 = b[0], b1 = b[1], b2 = b[2];
        const YT_Logical_Point &last = a[na - 1], &before = a[na - 2];
        if (last == b0) {
            if (before == b1)
                b = {b1, b0, b2}, join = 0;
            else if (before == b2)
                b = {b2, b0, b1}, join = 0;
        } else if (last == b2) {
            if (before == b0)
                b = {b0, b2, b1}, join = 0;
            else if (before == b1)
                b = {b1, b2, b0}, join = 0;
        }
        if (join < 0) {
            if (a[0] == b0) {
                if (a[1] == b1)
                    b = {b2, b0, b1}, join = 1;
                else if (a[1] == b2)
                    b = {b1, b0, b2}, join = 1;
            } else if (a[0] == b2) {
                if (a[1] == b0)
                    b = {b1, b2, b0}, join = 1;
                else if (a[1] == b1)
                    b = {b0, b2, b1}, join = 1;
            }
        }
        if (join < 0)
            return false;
    }
    std::vector<YT_Logical_Point> joined;
    joined.reserve(na + nb - 2);
    switch (join) {
    case 0:
        joined = a;
        joined.insert(joined.end(), b.begin() + 2, b.end());
        break;
    case 1:
        joined.assign(b.begin(), b.end() - 2);
        joined.insert(joined.end(), a.begin(), a.end());
        break;
    case 2:
        joined = a;
        joined.insert(joined.end(), b.rbegin() + 2, b.rend());
        break;
    default:
        joined.assign(b.rbegin(), b.rend() - 2);
        joined.insert(joined.end(), a.begin(), a.end());
        break;
    }
    a.swap(joined);
    return true;
}
