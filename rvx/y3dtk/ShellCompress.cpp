#include "rvx/y3dtk/ShellCompress.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "rvx/y3dtk/ShellDecompress.h"

namespace shellcodec {

namespace {

struct Settings {
    int target = DEFAULT_TARGET_VERSION;
    int version = 2;
    int header_size = HEADER_SIZE;
    int coord_bits[3] = {DEFAULT_BITS, DEFAULT_BITS, DEFAULT_BITS};
    int normal_bits[3] = {DEFAULT_BITS, DEFAULT_BITS, DEFAULT_BITS};
    float slot_factor = 1.5f;
    bool strips = false;
    const float* global_box = nullptr;
};

// The limits are judged on the target version passed in, before -1 takes
// the default.
bool read_settings(const CompressParams* params, Settings* s) {
    const CompressParams defaults;
    const CompressParams& p = params ? *params : defaults;
    const int max_bits = p.target_version < FIRST_TARGET_WIDE_BITS ? MAX_BITS_OLD : MAX_BITS;
    for (int k = 0; k < 3; ++k) {
        int bits = p.coord_bits[k] == -1 ? DEFAULT_BITS : p.coord_bits[k];
        if (bits < 1 || bits > max_bits)
            return false;
        s->coord_bits[k] = bits;
        if (p.target_version > LAST_TARGET_V0) {
            bits = p.normal_bits[k] == -1 ? DEFAULT_BITS : p.normal_bits[k];
            if (bits < 1 || bits > max_bits)
                return false;
            s->normal_bits[k] = bits;
        }
    }
    s->slot_factor = p.slot_factor == -1.0f ? 1.5f : p.slot_factor;
    if (!(s->slot_factor >= 1.0f) || s->slot_factor > 64.0f)
        return false;  // every point needs a slot
    s->strips = p.options != -1 && (p.options & OPTION_STRIPS);
    s->target = p.target_version == -1 ? DEFAULT_TARGET_VERSION : p.target_version;
    s->version = block_version_for(s->target);
    s->header_size = header_size_for(s->version);
    s->global_box = p.global_box;
    return true;
}

// Triangles of a face list: Σ (n - 2) over its groups, or -1 when a count is
// negative or a group runs past the list.
int64_t count_triangles(int length, const int32_t* list) {
    int64_t triangles = 0;
    for (int64_t i = 0; i < length;) {
        const int32_t n = list[i];
        if (n < 0 || n > length - i - 1)
            return -1;
        triangles += n > 2 ? n - 2 : 0;
        i += int64_t(n) + 1;
    }
    return triangles;
}

enum PassResult { PASS_DONE, PASS_AGAIN, PASS_FAILED };

class Encoder {
public:
    Encoder(const AllocatorTable& al, const Settings& st, int points)
        : al_(al),
          st_(st),
          n_(points),
          tri_(al),
          root_(al),
          strip_lengths_(al),
          strip_starts_(al),
          pending_cut_(al),
          csr_start_(al),
          csr_(al),
          comp_(al),
          comp_start_(al),
          closed_start_(al),
          comp_size_(al),
          comp_done_(al),
          visited_(al),
          processed_(al),
          node_of_(al),
          next_(al),
          prev_(al),
          vert_(al),
          out_(al),
          ring_(al),
          ring_size_(al),
          free_nodes_(al),
          set_aside_(al),
          order_(al),
          emitted_(al) {}

    bool triangulate(int length, const int32_t* list);
    bool shared_enough() const;
    PassResult run_pass();
    void apply_cuts();
    // Frees what only the passes need, before the block is checked and its
    // geometry written.
    void release_pass_arrays();

    bool strips_usable() const { return strips_usable_; }
    void drop_strips() { strips_usable_ = false; }

    // Results of the last pass.
    int op_count() const { return emitted_.count(); }
    const IntList& order() const { return order_; }
    const IntList& emitted() const { return emitted_; }
    int32_t root_of(int slot) const { return slot < n_ ? slot : root_[slot - n_]; }
    const CornerArray& corners() const { return tri_; }
    int original_triangles() const { return original_triangles_; }
    const HashTable& strip_table() const { return strip_table_; }
    const IntList& strip_lengths() const { return strip_lengths_; }
    const IntList& strip_starts() const { return strip_starts_; }

    uint8_t* ops = nullptr;  // op-codes go straight into the block
    int op_room = 0;

private:
    int corner_count() const { return tri_.count(); }
    int vertex(int c) const { return tri_[c].vertex; }
    int twin(int c) const { return tri_[c].twin; }
    // Corners around a vertex: across the corner's outgoing and incoming edge.
    int forward(int c) const { return twin(c) < 0 ? -1 : next_corner(twin(c)); }
    int backward(int c) const { return twin(prev_corner(c)); }
    int new_slot(int32_t root);
    bool add_triangle(int a, int b, int c);
    void link(int c, int d) {
        tri_[c].twin = d;
        tri_[d].twin = c;
    }

    bool build_csr();
    bool match_twins();
    bool split_fans();
    bool find_components();
    bool fill_holes();
    int next_boundary(int c) const;
    bool close_loop(int start);
    bool choose_closed_starts();
    bool cut_open(int c);
    bool prepare_traversal();
    PassResult traverse_component(int start);
    int node_for_third(int c2) const;
    int new_node();
    bool relabel_smaller(int first, int second, int total);
    bool visit(int slot);
    bool emit(Op op);

    const AllocatorTable& al_;
    Settings st_;
    int n_;
    int slot_limit_ = 0;
    int slot_count_ = 0;
    CornerArray tri_;
    WorkArray<int32_t> root_;  // extra slot -> input vertex or DUMMY
    int original_triangles_ = 0;
    bool strips_usable_ = false;
    bool twins_matched_ = false;
    HashTable strip_table_;  // first corner of a strip -> strip number
    IntList strip_lengths_;
    IntList strip_starts_;  // position of each strip in the face list
    WorkArray<uint8_t> pending_cut_;

    // Per pass.
    WorkArray<int32_t> csr_start_, csr_;  // corners by slot
    bool csr_valid_ = false;  // built for the current slots and corners
    IntList comp_;                    // component of each triangle
    WorkArray<int32_t> comp_start_;   // the component's open loop start, or EMPTY
    WorkArray<int32_t> closed_start_; // where a closed component is cut open
    WorkArray<int32_t> comp_size_, comp_done_;
    int comp_count_ = 0;
    WorkArray<uint8_t> visited_, processed_;
    WorkArray<int32_t> node_of_;  // boundary corner -> its node
    WorkArray<int32_t> next_, prev_, vert_, out_, ring_;
    int node_count_ = 0;
    IntList ring_size_;
    IntList free_nodes_, set_aside_;
    IntList order_;    // vertex slots in decoded order
    IntList emitted_;  // first corner of each coded triangle
    int current_ring_ = 0;
    bool again_ = false;
};

int Encoder::new_slot(int32_t root) {
    if (slot_count_ >= slot_limit_)
        return -1;
    root_[slot_count_ - n_] = root;
    return slot_count_++;
}

bool Encoder::add_triangle(int a, int b, int c) {
    for (int v : {a, b, c}) {
        CornerArray::Entry* e = tri_.append();
        if (!e)
            return false;
        e->vertex = v;
    }
    return true;
}

bool Encoder::triangulate(int length, const int32_t* list) {
    slot_limit_ = int(std::min<double>(double(n_) * st_.slot_factor, INT_MAX / 4));
    slot_count_ = n_;
    if (!root_.allocate(int64_t(slot_limit_) - n_ + 1, EMPTY))
        return false;
    if (!tri_.create(int(std::min<int64_t>(8 * int64_t(n_), INT_MAX / 4))) &&
        !tri_.create(int(std::min<int64_t>(6 * int64_t(n_), INT_MAX / 4))))
        return false;
    strips_usable_ = st_.strips;
    if (st_.strips && (!strip_table_.create(100) || !strip_lengths_.init(6) || !strip_starts_.init(6)))
        return false;
    for (int64_t i = 0; i < length;) {
        const int32_t count = list[i];
        if (count < 0 || count > length - i - 1)
            return false;
        const int32_t* p = list + i + 1;
        for (int k = 0; k < count; ++k)
            if (p[k] < 0 || p[k] >= n_)
                return false;  // an index outside the points is never used
        if (st_.strips) {
            if (count >= 3) {
                if (!strip_table_.insert(tri_.count(), strip_lengths_.count()) || !strip_lengths_.push(count) ||
                    !strip_starts_.push(int32_t(i)))
                    return false;
            }
            for (int k = 0; k + 2 < count; ++k) {
                int a = p[k], b = p[k + 1], c = p[k + 2];
                if (k % 2)
                    std::swap(a, b);
                if (a == b || b == c || a == c) {
                    strips_usable_ = false;
                    continue;
                }
                if (!add_triangle(a, b, c))
                    return false;
            }
        } else {
            for (int k = 2; k < count; ++k) {
                const int a = p[0], b = p[k - 1], c = p[k];
                if (a == b || b == c || a == c)
                    continue;  // a triangle with a repeated vertex is skipped
                if (!add_triangle(a, b, c))
                    return false;
            }
        }
        i += int64_t(count) + 1;
    }
    original_triangles_ = tri_.count() / 3;
    return true;
}

bool Encoder::shared_enough() const {
    // More than a fifth of the slots must be shared by two corners or more.
    WorkArray<uint8_t> uses(al_);
    if (!uses.allocate(n_, 0))
        return false;
    int64_t shared = 0;
    for (int c = 0; c < tri_.count(); ++c) {
        uint8_t& u = uses[vertex(c)];
        if (u < 2 && ++u == 2)
            ++shared;
    }
    return double(shared) > 0.2 * double(slot_limit_);
}

bool Encoder::build_csr() {
    if (!csr_start_.allocate(int64_t(slot_count_) + 1, 0) || !csr_.allocate(corner_count(), 0))
        return false;
    for (int c = 0; c < corner_count(); ++c)
        ++csr_start_[vertex(c) + 1];
    for (int s = 0; s < slot_count_; ++s)
        csr_start_[s + 1] += csr_start_[s];
    WorkArray<int32_t> fill(al_);
    if (!fill.allocate(slot_count_, 0))
        return false;
    for (int c = 0; c < corner_count(); ++c) {
        const int s = vertex(c);
        csr_[csr_start_[s] + fill[s]++] = c;
    }
    csr_valid_ = true;
    return true;
}

// An edge is linked only when exactly one corner runs along it each way;
// every corner on an edge used more often stays without a twin (cut).
// The corners of a slot A give both the edges that leave it (corner c runs
// from A to the vertex of next(c)) and the edges that reach it (the corner
// before c runs from its own vertex to A): counted by their other end, they
// give every edge of A its corners each way in time linear in A's corners,
// whatever the valence of the slots at their other ends.
bool Encoder::match_twins() {
    if (!build_csr())
        return false;
    WorkArray<int32_t> leaving(al_), reaching(al_), reached_by(al_);  // by the other end
    if (!leaving.allocate(slot_count_, 0) || !reaching.allocate(slot_count_, 0) ||
        !reached_by.allocate(slot_count_, EMPTY))
        return false;
    for (int a = 0; a < slot_count_; ++a) {
        const int first = csr_start_[a], end = csr_start_[a + 1];
        for (int i = first; i < end; ++i) {
            const int c = csr_[i], before = prev_corner(c);
            ++leaving[vertex(next_corner(c))];
            ++reaching[vertex(before)];
            reached_by[vertex(before)] = before;
        }
        for (int i = first; i < end; ++i) {
            const int c = csr_[i];
            if (twin(c) >= 0)
                continue;
            const int b = vertex(next_corner(c));
            const int same = leaving[b], opposite = reaching[b];
            if (same == 1 && opposite == 1)
                link(c, reached_by[b]);
            else if (same + opposite > 1)
                strips_usable_ = false;  // an edge shared by more than two triangles
        }
        for (int i = first; i < end; ++i) {
            const int c = csr_[i];
            leaving[vertex(next_corner(c))] = 0;
            reaching[vertex(prev_corner(c))] = 0;
        }
    }
    twins_matched_ = true;
    return true;
}

// Each fan of corners around a slot that is open at both ends is a separate
// piece of boundary: every fan after the first takes a new slot. A closed
// fan beside another one cannot be coded.
bool Encoder::split_fans() {
    if (!csr_valid_ && !build_csr())
        return false;
    csr_valid_ = false;
    WorkArray<uint8_t> seen(al_);
    if (!seen.allocate(corner_count(), 0))
        return false;
    const int slots = slot_count_;
    for (int s = 0; s < slots; ++s) {
        const int degree = csr_start_[s + 1] - csr_start_[s];
        int fans = 0;
        bool any_closed = false;
        for (int i = csr_start_[s]; i < csr_start_[s + 1]; ++i) {
            const int k = csr_[i];
            if (seen[k])
                continue;
            // Forward from k: back at k closes the fan; an open end means the
            // fan also reaches back from k.
            int steps = 0, j = k;
            do {
                if (++steps > degree || vertex(j) != s)
                    return false;
                seen[j] = 1;
                j = forward(j);
            } while (j >= 0 && j != k);
            const bool closed = j == k;
            int start = k;
            for (int b = closed ? -1 : backward(k); b >= 0; b = backward(b)) {
                if (++steps > degree || vertex(b) != s)
                    return false;
                seen[b] = 1;
                start = b;
            }
            ++fans;
            any_closed = any_closed || closed;
            if (fans == 1)
                continue;
            if (any_closed)
                return false;  // the vertex's triangles do not form one fan
            const int slot = new_slot(root_of(s));
            if (slot < 0)
                return false;  // out of vertex slots
            for (j = start; j >= 0; j = forward(j))
                tri_[j].vertex = slot;
        }
    }
    return true;
}

bool Encoder::find_components() {
    const int triangles = corner_count() / 3;
    if (!comp_.init(triangles + triangles / 4 + 8))
        return false;
    for (int t = 0; t < triangles; ++t)
        if (!comp_.push(-1))
            return false;
    IntList stack(al_);
    if (!stack.init(6))
        return false;
    comp_count_ = 0;
    for (int t = 0; t < triangles; ++t) {
        if (comp_[t] >= 0)
            continue;
        const int id = comp_count_++;
        comp_[t] = id;
        if (!stack.push(t))
            return false;
        while (!stack.empty()) {
            const int u = stack.pop();
            for (int k = 0; k < 3; ++k) {
                const int tw = twin(3 * u + k);
                if (tw >= 0 && comp_[tw / 3] < 0) {
                    comp_[tw / 3] = id;
                    if (!stack.push(tw / 3))
                        return false;
                }
            }
        }
    }
    return true;
}

int Encoder::next_boundary(int c) const {
    int j = next_corner(c);
    for (int guard = 0; twin(j) >= 0; ++guard) {
        if (guard > corner_count())
            return -1;
        j = next_corner(twin(j));
    }
    return j;
}

// Closes the loop through START with one hole-filler triangle per edge
// around a new dummy vertex.
bool Encoder::close_loop(int start) {
    IntList loop(al_);
    if (!loop.init(8))
        return false;
    int k = start;
    do {
        if (!loop.push(k) || loop.count() > corner_count())
            return false;
        k = next_boundary(k);
        if (k < 0)
            return false;
    } while (k != start);
    const int dummy = new_slot(DUMMY);
    if (dummy < 0)
        return false;
    const int first = corner_count();
    const int m = loop.count();
    for (int i = 0; i < m; ++i) {
        const int c = loop[i];
        if (!add_triangle(vertex(next_corner(c)), vertex(c), dummy) || !comp_.push(comp_[c / 3]))
            return false;
    }
    for (int i = 0; i < m; ++i) {
        const int f = first + 3 * i;
        link(f, loop[i]);
        link(f + 2, first + 3 * ((i + 1) % m) + 1);
    }
    return true;
}

bool Encoder::fill_holes() {
    // Room for the hole fillers too: the traversal reuses the array.
    if (!find_components() || !node_of_.reserve(tri_.capacity()) || !node_of_.allocate(corner_count(), EMPTY) ||
        !comp_start_.allocate(comp_count_, EMPTY) || !comp_size_.allocate(comp_count_, 0))
        return false;
    // Loops in ascending order of their first corner, and per component.
    IntList starts(al_);
    if (!starts.init(8))
        return false;
    const int corners = corner_count();
    for (int c = 0; c < corners; ++c) {
        if (twin(c) >= 0 || node_of_[c] != EMPTY)
            continue;
        int k = c, length = 0;
        do {
            node_of_[k] = starts.count();  // the loop's number, until the traversal
            k = next_boundary(k);
            if (k < 0 || ++length > corners)
                return false;
        } while (k != c);
        if (!starts.push(c))
            return false;
        ++comp_size_[comp_[c / 3]];  // open loops per component, for now
    }
    int64_t needed = 0;
    for (int i = 0; i < comp_count_; ++i)
        needed += comp_size_[i] > 1 ? comp_size_[i] - 1 : 0;
    if (needed > slot_limit_ - slot_count_)
        return false;  // no slots for the dummy vertices
    for (int i = 0; i < starts.count(); ++i) {
        const int c = starts[i];
        const int comp = comp_[c / 3];
        if (comp_size_[comp] > 1) {
            if (!close_loop(c))
                return false;
            --comp_size_[comp];
        } else {
            comp_start_[comp] = c;  // the last open loop stays open
        }
    }
    return true;
}

// A closed component is cut open at its lowest corner whose triangle and
// the two neighbours across its first two edges hold no dummy vertex.
bool Encoder::choose_closed_starts() {
    if (!closed_start_.allocate(comp_count_, EMPTY))
        return false;
    auto plain = [&](int t0) {
        for (int k = 0; k < 3; ++k)
            if (root_of(vertex(t0 + k)) == DUMMY)
                return false;
        return true;
    };
    for (int c = 0; c < corner_count(); ++c) {
        const int comp = comp_[c / 3];
        if (comp_start_[comp] != EMPTY || closed_start_[comp] != EMPTY)
            continue;
        const int t1 = twin(c), t2 = twin(next_corner(c));
        if (t1 < 0 || t2 < 0 || !plain(c - c % 3) || !plain(t1 - t1 % 3) || !plain(t2 - t2 % 3))
            continue;
        closed_start_[comp] = c;
    }
    return true;
}

// Cuts the edges of C and of the corner after it: the vertex between them
// gets a new slot on C's side, opening a loop of four corners.
bool Encoder::cut_open(int c) {
    const int c1 = next_corner(c);
    const int t1 = twin(c), t2 = twin(c1);
    const int slot = new_slot(root_of(vertex(c1)));
    if (t1 < 0 || t2 < 0 || slot < 0)
        return false;
    tri_[c].twin = tri_[t1].twin = EMPTY;
    tri_[c1].twin = tri_[t2].twin = EMPTY;
    tri_[c1].vertex = slot;
    return true;
}

bool Encoder::prepare_traversal() {
    const int corners = corner_count();
    if (!visited_.allocate(slot_limit_, 0) || !processed_.allocate(corners / 3 + 1, 0) ||
        !node_of_.allocate(corners, EMPTY) || !comp_done_.allocate(comp_count_, 0))
        return false;
    for (int i = 0; i < comp_count_; ++i)
        comp_size_[i] = 0;
    for (int t = 0; t < corners / 3; ++t)
        ++comp_size_[comp_[t]];
    node_count_ = 0;
    return free_nodes_.init(6) && set_aside_.init(6) && ring_size_.init(6) && order_.init(slot_count_ + 1) &&
           emitted_.init(corners / 3 + 1) && choose_closed_starts();
}

int Encoder::new_node() {
    if (!free_nodes_.empty())
        return free_nodes_.pop();
    if (node_count_ >= next_.size()) {
        const int64_t size = std::max<int64_t>(100, 2 * next_.size());
        if (!next_.grow(size, EMPTY) || !prev_.grow(size, EMPTY) || !vert_.grow(size, EMPTY) ||
            !out_.grow(size, EMPTY) || !ring_.grow(size, EMPTY))
            return -1;
    }
    return node_count_++;
}

bool Encoder::visit(int slot) {
    if (visited_[slot])
        return false;
    visited_[slot] = 1;
    return order_.push(slot);
}

bool Encoder::emit(Op op) {
    if (emitted_.count() >= op_room)
        return false;
    ops[emitted_.count()] = op;
    return true;
}

// The node of the loop that a triangle's third vertex lies on, found by
// turning around that vertex from the triangle's corner C2 through
// unprocessed triangles to the boundary edge that leaves it.
int Encoder::node_for_third(int c2) const {
    int k = c2;
    for (int guard = 0; guard <= corner_count(); ++guard) {
        if (node_of_[k] != EMPTY)
            return node_of_[k];
        const int tw = twin(k);
        if (tw < 0 || processed_[tw / 3])
            return -1;  // a boundary that no loop of this traversal holds
        k = next_corner(tw);
    }
    return -1;
}

// Gives the smaller of the two rings through FIRST and SECOND (TOTAL nodes
// together) a new ring number; the ring of FIRST is the current one after.
bool Encoder::relabel_smaller(int first, int second, int total) {
    int a = first, b = second, steps = 0;
    for (;;) {
        ++steps;
        a = next_[a];
        if (a == first)
            break;
        b = next_[b];
        if (b == second) {
            std::swap(first, second);
            break;
        }
    }
    // FIRST is the smaller ring now, of STEPS nodes.
    const int id = ring_size_.count();
    if (!ring_size_.push(steps))
        return false;
    int k = first;
    do {
        ring_[k] = id;
        k = next_[k];
    } while (k != first);
    ring_size_[ring_[second]] = total - steps;
    return true;
}

PassResult Encoder::traverse_component(int start) {
    // The initial loop: the boundary from START, in order.
    const int id = ring_size_.count();
    int length = 0, first = -1, last = -1;
    int k = start;
    do {
        const int node = new_node();
        if (node < 0 || !visit(vertex(k)))
            return PASS_FAILED;
        vert_[node] = vertex(k);
        out_[node] = k;
        ring_[node] = id;
        node_of_[k] = node;
        if (first < 0)
            first = node;
        else {
            next_[last] = node;
            prev_[node] = last;
        }
        last = node;
        k = next_boundary(k);
        if (k < 0 || ++length > corner_count())
            return PASS_FAILED;
    } while (k != start);
    next_[last] = first;
    prev_[first] = last;
    if (!ring_size_.push(length))
        return PASS_FAILED;
    current_ring_ = id;
    int g = first;

    for (;;) {
        const int c0 = out_[g];
        if (c0 < 0 || processed_[c0 / 3] || vertex(c0) != vert_[g])
            return PASS_FAILED;
        const int c1 = next_corner(c0), c2 = prev_corner(c0);
        const int ng = next_[g];
        const int a = vert_[g], third = vertex(c2);
        if (vertex(c1) != vert_[ng])
            return PASS_FAILED;
        processed_[c0 / 3] = 1;
        ++comp_done_[comp_[c0 / 3]];
        node_of_[c0] = EMPTY;
        const bool on1 = node_of_[c1] != EMPTY, on2 = node_of_[c2] != EMPTY;
        // The unprocessed corner across an edge of the triangle that is not
        // on the boundary becomes the outside of a node.
        auto outside = [&](int node, int corner) {
            const int tw = twin(corner);
            if (tw < 0 || processed_[tw / 3])
                return false;
            out_[node] = tw;
            node_of_[tw] = node;
            return true;
        };
        int& size = ring_size_[current_ring_];
        Op op;
        if (on1 && on2) {
            op = OP_E;
            const int p = prev_[g];
            if (node_of_[c1] != ng || node_of_[c2] != p || size != 3)
                return PASS_FAILED;
            node_of_[c1] = node_of_[c2] = EMPTY;
            if (!free_nodes_.push(g) || !free_nodes_.push(p) || !free_nodes_.push(ng) || !emit(op) ||
                !emitted_.push(c0))
                return PASS_FAILED;
            if (set_aside_.empty())
                return PASS_DONE;
            g = set_aside_.pop();
            current_ring_ = ring_[g];
            continue;
        }
        if (on2) {
            op = OP_L;
            const int p = prev_[g];
            if (node_of_[c2] != p || vert_[p] != third || size < 3)
                return PASS_FAILED;
            node_of_[c2] = EMPTY;
            vert_[g] = third;
            prev_[g] = prev_[p];
            next_[prev_[p]] = g;
            --size;
            if (!outside(g, c1) || !free_nodes_.push(p))
                return PASS_FAILED;
        } else if (on1) {
            op = OP_R;
            if (node_of_[c1] != ng || size < 3)
                return PASS_FAILED;
            node_of_[c1] = EMPTY;
            next_[g] = next_[ng];
            prev_[next_[ng]] = g;
            --size;
            if (!outside(g, c2) || !free_nodes_.push(ng))
                return PASS_FAILED;
        } else if (!visited_[third]) {
            op = OP_C;
            const int n = new_node();
            if (n < 0)
                return PASS_FAILED;
            const int p = prev_[g];
            next_[p] = n;
            prev_[n] = p;
            next_[n] = g;
            prev_[g] = n;
            vert_[n] = a;
            ring_[n] = current_ring_;
            vert_[g] = third;
            ++ring_size_[current_ring_];
            if (!outside(n, c2) || !outside(g, c1) || !visit(third))
                return PASS_FAILED;
        } else {
            const int x = node_for_third(c2);
            if (x < 0 || vert_[x] != third)
                return PASS_FAILED;  // the third vertex lies on another open loop
            const int m = new_node();
            if (m < 0)
                return PASS_FAILED;
            const int p = prev_[g];
            if (ring_[x] == current_ring_) {
                // Split: g .. w continues, m, x .. p is set aside.
                op = OP_S;
                const int w = prev_[x];
                const int total = size + 1;
                next_[p] = m;
                prev_[m] = p;
                next_[m] = x;
                prev_[x] = m;
                vert_[m] = a;
                ring_[m] = current_ring_;
                vert_[g] = third;
                prev_[g] = w;
                next_[w] = g;
                if (!outside(m, c2) || !outside(g, c1) || !relabel_smaller(g, m, total) ||
                    !set_aside_.push(m))
                    return PASS_FAILED;
                current_ring_ = ring_[g];
            } else {
                // A handle: the third vertex lies on a loop set aside earlier.
                // The current loop is marked for cutting, and the traversal
                // goes on with the two loops joined.
                op = OP_S;  // this pass is not kept
                again_ = true;
                int k2 = g;
                do {
                    pending_cut_[out_[k2]] = 1;
                    k2 = next_[k2];
                } while (k2 != g);
                pending_cut_[c0] = 1;
                int depth = -1;
                for (int i = set_aside_.count() - 1; i >= 0; --i)
                    if (ring_[set_aside_[i]] == ring_[x]) {
                        depth = set_aside_.count() - 1 - i;
                        break;
                    }
                if (depth < 0)
                    return PASS_FAILED;
                set_aside_.remove_at(depth);
                const int other = ring_[x];
                const int total = size + ring_size_[other] + 1;
                const int xp = prev_[x];
                next_[p] = m;
                prev_[m] = p;
                next_[m] = x;
                prev_[x] = m;
                next_[xp] = g;
                prev_[g] = xp;
                vert_[m] = a;
                vert_[g] = third;
                if (!outside(m, c2) || !outside(g, c1))
                    return PASS_FAILED;
                // One ring number for the joined loop.
                int k3 = x;
                do {
                    ring_[k3] = current_ring_;
                    k3 = next_[k3];
                } while (k3 != x);
                ring_size_[current_ring_] = total;
            }
        }
        if (!emit(op) || !emitted_.push(c0))
            return PASS_FAILED;
    }
}

PassResult Encoder::run_pass() {
    again_ = false;
    if (!twins_matched_ && !match_twins())
        return PASS_FAILED;
    if (!split_fans() || !fill_holes() || !pending_cut_.grow(corner_count(), 0) || !prepare_traversal())
        return PASS_FAILED;
    const int triangles = corner_count() / 3;
    for (int t = 0; t < triangles; ++t) {
        if (processed_[t])
            continue;
        const int comp = comp_[t];
        int start = comp_start_[comp];
        if (start == EMPTY) {
            start = closed_start_[comp];
            if (start == EMPTY || !cut_open(start))
                return PASS_FAILED;
        }
        const PassResult r = traverse_component(start);
        if (r != PASS_DONE)
            return r;
        if (comp_done_[comp] != comp_size_[comp])
            return PASS_FAILED;  // the traversal left triangles behind
    }
    return again_ ? PASS_AGAIN : PASS_DONE;
}

void Encoder::release_pass_arrays() {
    for (WorkArray<int32_t>* a : {&csr_start_, &csr_, &comp_start_, &closed_start_, &comp_size_,
                                  &comp_done_, &node_of_, &next_, &prev_, &vert_, &out_, &ring_})
        a->release();
    visited_.release();
    processed_.release();
    pending_cut_.release();
    comp_.release();
    free_nodes_.release();
    set_aside_.release();
    ring_size_.release();
}

void Encoder::apply_cuts() {
    for (int c = 0; c < corner_count(); ++c) {
        if (c >= pending_cut_.size() || !pending_cut_[c])
            continue;
        pending_cut_[c] = 0;
        const int tw = twin(c);
        tri_[c].twin = EMPTY;
        if (tw >= 0)
            tri_[tw].twin = EMPTY;
    }
    strips_usable_ = false;
}

// The written sections of a block.
struct Layout {
    int64_t aux_start = 0;
    int64_t aux_length = 0;
    int64_t geometry_start = 0;
};

// The geometry walk in the order the decoder assigns values: a vertex that
// takes an absolute value is recorded as itself, a predicted one as -1 - u
// for the corner u it is predicted across.
struct WalkRecorder {
    IntList* events;
    int absolutes = 0, predicted_count = 0;
    bool absolute(int v) {
        ++absolutes;
        return events->push(v);
    }
    bool predicted(int u, int, int, int, int) {
        ++predicted_count;
        return events->push(-1 - u);
    }
};

bool write_v2_geometry(const AllocatorTable& al, const CornerArray& corners, int vertex_count, const int32_t* qc,
                       const int32_t* qn, const IntList& strip_firsts, const IntList& strip_lengths, bool strips,
                       BitWriter& out) {
    IntList events(al);
    if (!events.init(vertex_count + 1))
        return false;
    WalkRecorder recorder{&events};
    if (!walk_geometry(al, corners, vertex_count, recorder))
        return false;
    bool ok = out.put_signed(strips ? 1 : 0, RESIDUAL_WIDTHS) && out.put_signed(recorder.absolutes, COUNT_WIDTHS) &&
              out.put_signed(recorder.predicted_count, COUNT_WIDTHS);
    auto vertex = [&](int c) { return corners[c].vertex; };
    for (const int32_t* q : {qc, qn}) {
        if (!q)
            continue;
        // All absolute triples first, then all residual triples.
        for (int i = 0; ok && i < events.count(); ++i) {
            const int v = events[i];
            for (int k = 0; ok && v >= 0 && k < 3; ++k)
                ok = out.put_signed(q[3 * v + k], COUNT_WIDTHS);
        }
        for (int i = 0; ok && i < events.count(); ++i) {
            if (events[i] >= 0)
                continue;
            const int u = -1 - events[i], t = corners[u].twin;
            const int w = vertex(prev_corner(t)), a = vertex(t), b = vertex(next_corner(t)),
                      before = vertex(prev_corner(u));
            for (int k = 0; ok && k < 3; ++k) {
                const uint32_t prediction =
                    uint32_t(q[3 * a + k]) + uint32_t(q[3 * b + k]) - uint32_t(q[3 * before + k]);
                ok = out.put_signed(int32_t(prediction - uint32_t(q[3 * w + k])), RESIDUAL_WIDTHS);
            }
        }
    }
    if (ok && strips) {
        const int s = strip_firsts.count();
        ok = out.put_signed(s, COUNT_WIDTHS);
        for (int i = 0; ok && i < s; ++i)
            ok = out.put_signed(i == 0 ? strip_firsts[0] : strip_firsts[i] - strip_firsts[i - 1], COUNT_WIDTHS);
        for (int i = 0; ok && i < s; ++i)
            ok = out.put_signed(strip_lengths[i] - 3, RESIDUAL_WIDTHS);
    }
    return ok && out.ok();
}

// Versions 0 and 1: a residual per vertex against its prediction triple.
bool write_predicted_section(int vertex_count, const int32_t* triples, const int32_t* q, bool bit_stream,
                             int64_t room, uint8_t* section, int* length) {
    if (!bit_stream && 6 * int64_t(vertex_count) > room)
        return false;
    BitWriter out(int(std::min<int64_t>(room, INT_MAX)), section);
    for (int v = 0; v < vertex_count; ++v) {
        const int32_t* t = triples + 3 * int64_t(v);
        for (int k = 0; k < 3; ++k) {
            const uint32_t prediction = triple_prediction(t, q, vertex_count, k);
            const int32_t residual = int32_t(uint32_t(q[3 * int64_t(v) + k]) - prediction);
            if (bit_stream) {
                if (!out.put_signed(residual, LEGACY_WIDTHS))
                    return false;
            } else {
                uint8_t* r = section + 6 * int64_t(v) + 2 * k;
                r[0] = uint8_t(residual);
                r[1] = uint8_t(residual >> 8);
            }
        }
    }
    if (!bit_stream) {
        *length = 6 * vertex_count;
        return true;
    }
    *length = out.finish();
    return out.ok();
}

}  // namespace

int compressed_size_bound(int point_count, int face_list_length, const int32_t* face_list, int* size,
                          int* vertex_count, const CompressParams* params) {
    if (point_count < 0 || face_list_length < 0 || (face_list_length > 0 && !face_list))
        return 0;
    if (point_count > 0 && face_list_length / point_count > 8)
        return 0;
    const int64_t triangles = count_triangles(face_list_length, face_list);
    if (triangles < 0)
        return 0;
    const double factor = params && params->slot_factor != -1.0f ? params->slot_factor : 1.5;
    const int64_t bound = 18 * triangles - 2 * int64_t(std::trunc(-12.0 * point_count * factor)) + 82;
    if (bound > INT_MAX)
        return 0;
    if (size)
        *size = int(bound);
    if (vertex_count)
        *vertex_count = point_count;
    return 1;
}

int compress_shell(int point_count, const float* coords, const float* normals, int face_list_length,
                   const int32_t* face_list, int* block_size, uint8_t* block, int* vertex_count,
                   int32_t* vertex_map, const CompressParams* params) {
    Settings st;
    if (!read_settings(params, &st))
        return 0;
    const CompressParams defaults;
    const CompressParams& pr = params ? *params : defaults;
    InstalledAllocator installed(pr.allocate, pr.release, pr.hook, pr.user_data, nullptr);
    if (!installed.ok())
        return -1;
    const AllocatorTable& al = installed.table();
    if (!block_size || !block || *block_size < st.header_size || !vertex_map || point_count <= 0 ||
        face_list_length < 0 || (face_list_length > 0 && !face_list))
        return 0;
    const int room = *block_size;
    std::fill(block, block + HEADER_SIZE, uint8_t(0));

    Encoder enc(al, st, point_count);
    if (!enc.triangulate(face_list_length, face_list) || !enc.shared_enough())
        return 0;
    enc.ops = block + st.header_size;
    enc.op_room = room - st.header_size;
    PassResult pass = PASS_FAILED;
    for (int attempt = 0; attempt < 3; ++attempt) {
        pass = enc.run_pass();
        if (pass != PASS_AGAIN)
            break;
        enc.apply_cuts();
    }
    if (pass != PASS_DONE)
        return 0;
    enc.release_pass_arrays();

    // Vertex order -> dummies (D), duplicates (E) and the vertex map.
    AuxLists aux(al);
    WorkArray<int32_t> final_of(al);
    if (!aux.d.init(0) || !aux.e.init(0) || !final_of.allocate(point_count, EMPTY))
        return 0;
    int finals = 0;
    const IntList& order = enc.order();
    for (int pos = 0; pos < order.count(); ++pos) {
        const int32_t r = enc.root_of(order[pos]);
        if (r == DUMMY) {
            if (!aux.d.push(pos))
                return 0;
        } else if (final_of[r] != EMPTY) {
            if (!aux.e.push(pos) || !aux.e.push(final_of[r]))
                return 0;
        } else {
            final_of[r] = finals;
            vertex_map[finals++] = r;
        }
    }
    sort_ints(aux.d.data(), aux.d.data() + aux.d.count());

    const bool with_points = coords != nullptr;
    const bool with_normals = normals != nullptr && (st.version == 2 || st.version == 1);
    float box[6];
    const float* point_box = st.global_box;
    if (with_points && !point_box) {
        for (int k = 0; k < 3; ++k) {
            box[k] = box[k + 3] = coords[3 * vertex_map[0] + k];
        }
        for (int f = 1; f < finals; ++f)
            for (int k = 0; k < 3; ++k) {
                const float v = coords[3 * vertex_map[f] + k];
                box[k] = std::min(box[k], v);
                box[k + 3] = std::max(box[k + 3], v);
            }
        aux.has_box = true;
        std::copy(box, box + 6, aux.box);
        point_box = box;
    }
    if (with_points)
        std::copy(st.coord_bits, st.coord_bits + 3, aux.coord_bits);
    if (with_normals)
        std::copy(st.normal_bits, st.normal_bits + 3, aux.normal_bits);

    const int op_count = enc.op_count();
    Layout lay;
    lay.aux_start = pad4(st.header_size + int64_t(op_count));
    lay.aux_length = aux.size();
    lay.geometry_start = pad4(lay.aux_start + lay.aux_length);
    if (lay.geometry_start > room)
        return 0;
    std::fill(block + st.header_size + op_count, block + lay.aux_start, uint8_t(0));
    aux.write(block + lay.aux_start);

    // Decode the op-codes as the reader will: the triangles must come back,
    // and the rebuilt corner table (or prediction triples) orders the
    // geometry exactly as the reader walks it.
    WorkArray<int32_t> faces(al), triples(al);
    CornerArray decoded(al);
    HashTable alias;
    int decoded_count = 0, face_length = 0, kept = 0;
    if (!alias.create(aux.e.count() + 2))
        return 0;
    for (int i = 0; i + 1 < aux.e.count(); i += 2)
        if (!alias.insert(aux.e[i], aux.e[i + 1]))
            return 0;
    aux.a_cursor = aux.bc_cursor = 0;
    if (st.version == 2) {
        if (!decode_connectivity(al, op_count, enc.ops, aux, decoded, nullptr, &decoded_count))
            return 0;
    } else {
        face_length = 4 * op_count;
        if (!faces.allocate(face_length, 0) || !triples.allocate(9 * int64_t(op_count), EMPTY) ||
            !decode_connectivity_legacy(al, op_count, enc.ops, aux, triples.data(), faces.data(), &decoded_count))
            return 0;
    }
    if (!resolve_dummies_and_aliases(al, decoded_count, aux, alias, &face_length, faces.data(),
                                     st.version == 2 ? nullptr : triples.data(), st.version == 2 ? &decoded : nullptr,
                                     &kept) ||
        kept != finals)
        return 0;
    {
        const CornerArray& tri = enc.corners();
        const IntList& emitted = enc.emitted();
        int f = 0;
        for (int i = 0; i < emitted.count(); ++i) {
            const int c0 = emitted[i];
            const int32_t r[3] = {enc.root_of(tri[c0].vertex), enc.root_of(tri[next_corner(c0)].vertex),
                                  enc.root_of(tri[prev_corner(c0)].vertex)};
            const bool filler = r[0] == DUMMY || r[1] == DUMMY || r[2] == DUMMY;
            if (st.version == 2) {
                // Hole fillers are cut out of the table, the rest renumbered.
                for (int k = 0; k < 3; ++k) {
                    const int32_t v = decoded[3 * i + k].vertex;
                    if (filler ? v != DUMMY : v < 0 || v >= finals || vertex_map[v] != r[k])
                        return 0;  // the block would not give these triangles back
                }
                continue;
            }
            if (filler)
                continue;
            if (4 * (f + 1) > face_length)
                return 0;
            const int32_t* face = faces.data() + 4 * f++;
            for (int k = 0; k < 3; ++k)
                if (vertex_map[face[k + 1]] != r[k])
                    return 0;
        }
        if (st.version != 2 && 4 * f != face_length)
            return 0;
    }

    // Quantised geometry in final vertex order.
    WorkArray<int32_t> qc(al), qn(al);
    if (with_points) {
        if (!qc.allocate(3 * int64_t(finals), 0))
            return 0;
        quantise(finals, coords, vertex_map, point_box, st.coord_bits, qc.data());
    }
    if (with_normals) {
        if (!qn.allocate(3 * int64_t(finals), 0))
            return 0;
        quantise(finals, normals, vertex_map, NORMAL_BOX, st.normal_bits, qn.data());
    }

    int64_t end = lay.geometry_start;
    if (st.version == 2) {
        // Strip records: each strip's first corner in the decoded table,
        // kept only when the reader rebuilds every strip exactly.
        IntList firsts(al), lengths(al);
        bool with_strips = enc.strips_usable();
        if (with_strips) {
            if (!firsts.init(8) || !lengths.init(8))
                return 0;
            const IntList& emitted = enc.emitted();
            WorkArray<int32_t> record(al);
            int longest = 0;
            for (int i = 0; i < enc.strip_lengths().count(); ++i)
                longest = std::max(longest, int(enc.strip_lengths()[i]));
            if (!record.allocate(int64_t(longest) + 1, 0))
                return 0;
            for (int i = 0; with_strips && i < emitted.count(); ++i) {
                const int c0 = emitted[i];
                int32_t strip;
                if (!enc.strip_table().lookup(c0 - c0 % 3, &strip))
                    continue;
                // Triangle c0 / 3 was coded as op i from corner c0: its
                // corner 0, which holds the strip's first vertex, is
                // decoded corner 3i + (3 - c0 % 3) % 3.
                const int first = 3 * i + (3 - c0 % 3) % 3;
                const int length = enc.strip_lengths()[strip];
                const int32_t* expected = face_list + enc.strip_starts()[strip] + 1;
                if (!rebuild_strip(first, length, decoded, alias, record.data())) {
                    with_strips = false;
                    break;
                }
                for (int k = 0; k < length; ++k)
                    if (vertex_map[record[1 + k]] != expected[k])
                        with_strips = false;
                if (!firsts.push(first) || !lengths.push(length))
                    return 0;
            }
            if (firsts.count() != enc.strip_lengths().count())
                with_strips = false;
        }
        if (with_points || with_normals || with_strips) {
            BitWriter out(int(std::min<int64_t>(room - lay.geometry_start, INT_MAX)), block + lay.geometry_start);
            if (!write_v2_geometry(al, decoded, kept, with_points ? qc.data() : nullptr,
                                   with_normals ? qn.data() : nullptr, firsts, lengths, with_strips, out))
                return 0;
            const int length = out.finish();
            put_i32(block + OFF_GEOMETRY_LENGTH, length);
            if (with_normals)
                put_i32(block + OFF_NORMAL_LENGTH, length);
            end += length;
        }
        block[OFF_POINTS] = with_points ? V2_PRESENT : 0;
        block[OFF_NORMALS] = with_normals ? V2_PRESENT : 0;
    } else {
        int length = 0;
        const bool bit_stream = st.target > LAST_TARGET_16BIT_POINTS;
        if (with_points) {
            if (!write_predicted_section(kept, triples.data(), qc.data(), bit_stream, room - end, block + end,
                                         &length))
                return 0;
            put_i32(block + OFF_GEOMETRY_LENGTH, length);
            block[OFF_POINTS] = bit_stream ? 1 : 0;
            end += length;
        }
        if (with_normals) {
            const int64_t start = pad4(end);
            if (start > room)
                return 0;
            std::fill(block + end, block + start, uint8_t(0));
            if (!write_predicted_section(kept, triples.data(), qn.data(), true, room - start, block + start, &length))
                return 0;
            put_i32(block + OFF_NORMAL_LENGTH, length);
            end = start + length;
        }
    }
    const int64_t size = pad4(end);
    if (size > room)
        return 0;
    std::fill(block + end, block + size, uint8_t(0));
    block[OFF_VERSION] = uint8_t(st.version);
    put_i32(block + OFF_OP_COUNT, op_count);
    put_i32(block + OFF_AUX_LENGTH, int32_t(lay.aux_length));
    put_i32(block + OFF_VERTEX_COUNT, finals);
    *block_size = int(size);
    if (vertex_count)
        *vertex_count = finals;
    return 1;
}

}  // namespace shellcodec
