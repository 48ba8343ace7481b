/*
 * Merges the vertices of a shell that agree within tolerances, and rewrites its face list to
 * match. Each vertex gets a WeldRecord keyed by x + y + z. Face entries are counted into the
 * records while each record still sits at its vertex's index, and only then are the records sorted
 * by key. Walking the records in key order, each record that is in use and not yet in a cluster
 * founds one. It takes the later records inside the key window that match every member so far, and
 * the members are chained through link. The founders, in key order, become the new points, and
 * vertex_map (filled while clustering) carries each face entry to its new vertex.
 */
#include "rvx/y3dtk/ShellWeld.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "rvx/y3dtk/ShellCodecSupport.h"

// Stops at the first test that fails. Each test is written as !(x <= limit), so a NaN distance
// fails it and the vertices are not merged.
int vertices_match(const float* points, const float* normals, int parameter_width, const float* parameters, int a,
                   int b, double point_limit, double normal_limit, double parameter_limit) {
    // Squared distances are summed in single precision.
    auto squared = [](const float* p, const float* q) {
        const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        return dx * dx + dy * dy + dz * dz;
    };
    // Offsets are formed in 64 bits, so 3 * a cannot wrap an int for large vertex indices.
    if (!(squared(points + 3 * int64_t(a), points + 3 * int64_t(b)) <= point_limit))
        return 0;
    // A null normal array skips the normal test. The normal limit is a squared chord length, so
    // for unit normals it bounds the angle between them.
    if (normals && !(squared(normals + 3 * int64_t(a), normals + 3 * int64_t(b)) <= normal_limit))
        return 0;
    // Every parameter component must match on its own. Zero parameter_tolerance demands exact
    // equality of each component.
    if (parameters)
        for (int c = 0; c < parameter_width; ++c) {
            const float d = parameters[int64_t(a) * parameter_width + c] - parameters[int64_t(b) * parameter_width + c];
            if (!(d * d <= parameter_limit))
                return 0;
        }
    return 1;
}

void sort_vertex_keys(WeldRecord* first, WeldRecord* last) {
    shellcodec::quicksort_median3(first, last, [](const WeldRecord& a, const WeldRecord& b) { return a.key < b.key; });
}

namespace {

// Calls VISIT(count, entries) for each group of a face list, stopping at a
// group that runs past the list.
template <class Visit>
void for_each_group(int length, const int32_t* list, Visit visit) {
    // A group is a count followed by |count| entries, and a negative count keeps its sign for the
    // visitor. For example, {3, 0, 1, 2, -3, 4, 5, 6} of length 8 gives two visits. A group whose
    // count claims more entries than remain, such as {4, 0, 1, 2}, is not visited.
    for (int64_t i = 0; i < length;) {
        const int32_t count = list[i];
        // The count is negated in 64 bits, so INT32_MIN does not overflow.
        const int64_t n = count < 0 ? -int64_t(count) : count;
        if (n > length - i - 1)
            return;
        visit(count, list + i + 1);
        i += n + 1;
    }
}

}  // namespace

bool weld_shell_vertices(int point_count, const float* points, const float* normals, int parameter_width,
                         const float* parameters, int face_list_length, const int32_t* face_list,
                         VertexCompareFn compare, double point_tolerance, double normal_tolerance,
                         double parameter_tolerance, bool drop_idle, int* new_point_count, float* new_points,
                         int* new_face_list_length, int32_t* new_face_list, int32_t* vertex_map, int32_t* face_map) {
    // A negative point count welds nothing.
    const int n = point_count > 0 ? point_count : 0;
    if (!compare)
        compare = vertices_match;
    // Without a positive width there are no parameter components to compare, so the parameter test
    // is switched off.
    if (parameter_width <= 0)
        parameters = nullptr;
    std::unique_ptr<int32_t[]> own_map;
    // A map allocated here is owned by own_map and released on return. The caller then sees only
    // the counts and arrays it passed.
    if (!vertex_map) {
        // One more element than needed keeps the allocation non-empty when n is 0.
        own_map.reset(new (std::nothrow) int32_t[size_t(n) + 1]);
        if (!own_map)
            return false;
        vertex_map = own_map.get();
    }
    std::unique_ptr<WeldRecord[]> records(new (std::nothrow) WeldRecord[size_t(n) + 1]);
    if (!records)
        return false;
    WeldRecord* rec = records.get();
    for (int i = 0; i < n; ++i) {
        vertex_map[i] = -1;
        const float* p = points + 3 * int64_t(i);
        // Until the sort, rec[i] describes vertex i, which the use count below relies on.
        rec[i] = {-1, p[2] + p[1] + p[0], i, -1, 0};
    }
    if (!face_list)
        face_list_length = 0;
    // Use is counted before sort_vertex_keys, because entries[k] indexes rec by vertex only while
    // the records are still in vertex order.
    if (drop_idle)
        for_each_group(face_list_length, face_list, [&](int32_t count, const int32_t* entries) {
            for (int k = 0; k < std::abs(count); ++k)
                if (entries[k] >= 0 && entries[k] < n)
                    ++rec[entries[k]].use;
        });
    sort_vertex_keys(rec, rec + n);

    // Tolerances: squared distance limit and key window.
    double point_limit, window;
    // Relative tolerance: the limit is a percentage of the squared shortest nonzero edge. For
    // example, a shortest edge of 2 gives s = 4, and a tolerance of -1 gives point_limit 0.04 and
    // a distance of 0.2, so the window is 0.6. With no edge of positive length, shortest stays at
    // 1e30.
    if (point_tolerance < 0) {
        double shortest = 1e30;
        for_each_group(face_list_length, face_list, [&](int32_t count, const int32_t* entries) {
            const int m = std::abs(count);
            for (int k = 0; k < m; ++k) {
                // Each entry is paired with the next one, and the last entry with the first, so
                // every edge of the polygon is measured once. Pairs with an out-of-range entry are
                // skipped.
                const int32_t a = entries[k], b = entries[(k + 1) % m];
                if (a < 0 || a >= n || b < 0 || b >= n)
                    continue;
                double s = 0;
                for (int d = 0; d < 3; ++d) {
                    // Differences are taken in double, so short edges between large coordinates
                    // keep their length.
                    const double delta = double(points[3 * int64_t(a) + d]) - points[3 * int64_t(b) + d];
                    s += delta * delta;
                }
                // Zero-length edges join vertices that already coincide and would make the limit
                // zero, so they are ignored.
                if (s > 0 && s < shortest)
                    shortest = s;
            }
        });
        point_limit = shortest * -point_tolerance * 0.01;
        // |dx + dy + dz| is at most three times the distance, so a pair within the limit always
        // lies inside this key window.
        window = 3 * std::sqrt(point_limit);
    } else {
        point_limit = point_tolerance * point_tolerance;
        window = 3 * point_tolerance;
    }
    // For unit normals, |n1 - n2|^2 = 2 - 2 cos(angle), so an angle of pi/3 gives a limit of 1 and
    // an angle of 0 demands equal normals.
    const double normal_limit = 2 - 2 * std::cos(normal_tolerance);
    const double parameter_limit = parameter_tolerance * parameter_tolerance;

    // Clusters in key order: each founder scans the records after it inside
    // the key window of the cluster's latest member.
    int counter = 0;
    for (int p = 0; p < n; ++p) {
        WeldRecord& founder = rec[p];
        // An unused vertex founds no cluster and keeps -1 in vertex_map from the initial loop.
        if (drop_idle && founder.use == 0) {
            founder.new_index = -1;
            continue;
        }
        if (founder.new_index != -1)
            continue;
        // Ids are given in founder order, so they rise as p rises. The emission loop below depends
        // on this.
        const int id = counter++;
        founder.new_index = id;
        founder.link = -1;
        vertex_map[founder.index] = id;
        // The window is measured from the latest member. For example, with keys 0, 0.5 and 1.0 and
        // a window of 0.6, the third record is still tried, although it must still match the
        // founder.
        int head = p;
        for (int q = p + 1; q < n; ++q) {
            WeldRecord& u = rec[q];
            // Keys ascend, so once one record lies beyond the window, every later record does too.
            if (double(u.key) - double(rec[head].key) > window)
                break;
            if (drop_idle && u.use == 0)
                continue;
            bool all = true;
            // The walk goes from the latest member back through link to the founder, whose link is
            // -1. A candidate joins only if it matches every member, not just the nearest one.
            for (int m = head; m >= 0 && all; m = rec[m].link)
                all = compare(points, normals, parameter_width, parameters, rec[m].index, u.index, point_limit,
                              normal_limit, parameter_limit) != 0;
            if (!all)
                continue;
            u.new_index = id;
            vertex_map[u.index] = id;
            u.link = head;
            head = q;
        }
    }

    // New vertex i is the founder of cluster i: the first record with it.
    int taken = 0;
    // Idle records carry -1 and are never above last, so they emit no point.
    for (int p = 0, last = -1; p < n; ++p) {
        if (rec[p].new_index <= last)
            continue;
        last = rec[p].new_index;
        if (new_points)
            for (int d = 0; d < 3; ++d)
                new_points[3 * taken + d] = points[3 * int64_t(rec[p].index) + d];
        ++taken;
    }
    if (new_point_count)
        *new_point_count = taken;

    // Faces through the map; an index equal to the one before it (the first
    // compared with the last) goes; a group keeps its sign and needs three.
    if (new_face_list_length) {
        // face counts only positive groups, and new_face counts those that survive, for face_map.
        int written = 0, face = 0, new_face = 0;
        std::vector<int32_t> mapped;
        for_each_group(face_list_length, face_list, [&](int32_t count, const int32_t* entries) {
            const int m = std::abs(count);
            mapped.clear();
            // Entries outside the points are dropped before mapping, so they neither count toward
            // the three vertices nor appear in the output.
            for (int k = 0; k < m; ++k)
                if (entries[k] >= 0 && entries[k] < n)
                    mapped.push_back(vertex_map[entries[k]]);
            const int size = int(mapped.size());
            int kept = 0;
            // Each entry is compared with its cyclic predecessor. For example, mapped {5, 5, 7, 8}
            // keeps 5 (against 8), 7 and 8, giving 3. Mapped {5, 5, 5} keeps nothing, and a single
            // entry equals itself and is dropped.
            for (int k = 0; k < size; ++k)
                if (mapped[size_t(k)] != mapped[size_t((k + size - 1) % size)])
                    ++kept;
            if (kept >= 3) {
                // The new count keeps the group's sign, so a hole stays a hole.
                new_face_list[written++] = count < 0 ? -kept : kept;
                for (int k = 0; k < size; ++k)
                    if (mapped[size_t(k)] != mapped[size_t((k + size - 1) % size)])
                        new_face_list[written++] = mapped[size_t(k)];
            }
            if (count > 0) {  // holes are not faces
                if (face_map)
                    face_map[face] = kept >= 3 ? new_face : -1;
                if (kept >= 3)
                    ++new_face;
                ++face;
            }
        });
        *new_face_list_length = written;
    }
    return true;
}
