/*
 * Decodes one compressed shell block into vertices, faces and optional triangle strips.
 * decompress_shell parses the header and reads the auxiliary lists. It then runs the op-codes
 * through decode_rings, which rebuilds the triangles on a ring of boundary nodes, and
 * resolve_dummies_and_aliases drops hole-filler triangles and renumbers duplicate vertices. Before
 * each connected component, compute_split_offsets scans ahead to find its initial loop length and
 * the offset of each S op-code. Version 2 then decodes geometry by a walk over the corner table;
 * versions 0 and 1 predict each vertex from per-vertex triples filled during connectivity
 * decoding.
 */
#include "rvx/y3dtk/ShellDecompress.h"

#include <algorithm>
#include <climits>

namespace shellcodec {

namespace {

// The current boundary: a ring of nodes, each holding a vertex and the
// corner of an already decoded triangle across its boundary edge.
struct Ring {
    explicit Ring(const AllocatorTable& al) : next(al), prev(al), vert(al), inside(al) {}

    // Grows all four arrays together so one capacity holds for each; refusing more than INT_MAX /
    // 2 keeps node indices and the doubled request made by refill within int.
    bool reserve(int64_t n) {
        if (n <= capacity)
            return true;
        if (n > INT_MAX / 2 || !next.grow(n, EMPTY) || !prev.grow(n, EMPTY) || !vert.grow(n, EMPTY) ||
            !inside.grow(n, EMPTY))
            return false;
        capacity = int(n);
        return true;
    }
    // A node for the next op-code: the free stack is refilled with a fresh
    // node whenever it runs empty.
    bool refill(IntList& free_nodes) {
        if (!free_nodes.empty())
            return true;
        // count is the first node never handed out; once it reaches capacity the arrays double,
        // e.g. 100 to 200, before the node is pushed.
        if (count >= capacity && !reserve(2 * int64_t(capacity)))
            return false;
        return free_nodes.push(count++);
    }
    // Cost is linear in steps, which is why the S case walks whichever direction round the loop is
    // shorter.
    int forward(int node, int64_t steps) const {
        while (steps-- > 0)
            node = next[node];
        return node;
    }
    int backward(int node, int64_t steps) const {
        while (steps-- > 0)
            node = prev[node];
        return node;
    }

    WorkArray<int32_t> next, prev, vert, inside;
    int capacity = 0;
    int count = 0;
};

// Vertex v's prediction triple occupies triples[3v] to triples[3v + 2].
void put_triple(int32_t* triples, int v, int32_t a, int32_t b, int32_t c) {
    triples[3 * v] = a;
    triples[3 * v + 1] = b;
    triples[3 * v + 2] = c;
}

// Both versions: op-codes 0-4 by the ring rules; with LEGACY also 5 and 6
// and the prediction triples.
int decode_rings(const AllocatorTable& al, int op_count, const uint8_t* ops, AuxLists& aux, bool legacy,
                 CornerArray& corners, int32_t* triples, int32_t* face_list, int* decoded_count) {
    Ring ring(al);
    IntList free_nodes(al), set_aside(al), lengths(al);
    OffsetVector offsets;
    // Three vertices per op-code bounds the decoded vertex count, matching the header check; in
    // legacy mode it also keeps every put_triple inside the 3 x op count triples the caller
    // allocated.
    const int64_t vertex_limit = 3 * int64_t(op_count);
    // Legacy reserves a node for every possible vertex up front; version 2 starts at 100 nodes and
    // grows through refill.
    if (!ring.reserve(legacy ? std::max<int64_t>(vertex_limit, 1) : 100) || !free_nodes.init(6) ||
        !set_aside.init(6) || !lengths.init(6) || !corners.create(int(std::min<int64_t>(vertex_limit, INT_MAX))))
        return 0;

    auto& next = ring.next;
    auto& prev = ring.prev;
    auto& vert = ring.vert;
    auto& inside = ring.inside;
    // A negative k, meaning no triangle lies across the edge, is stored only on c's side.
    auto link = [&](int c, int k) {
        corners[c].twin = k;
        if (k >= 0)
            corners[k].twin = c;
    };

    int pos = 0;
    int64_t vcount = 0;
    // Each pass decodes one connected component: the lookahead supplies its initial loop and split
    // offsets, then the ring restarts from node 0.
    while (pos < op_count) {
        int loop = 0;
        if (!compute_split_offsets(al, op_count - pos, ops + pos, aux, &loop, offsets) || loop < 1 ||
            loop > vertex_limit - vcount)
            return 0;  // a component needs an initial loop of at least one vertex
        if (loop >= ring.capacity && !ring.reserve(2 * int64_t(loop)))
            return 0;
        // Nodes 0..loop-1 form a cycle with fresh vertices vcount onward; in legacy mode each
        // predicts from its predecessor, e.g. loop 4 at vcount 0 gives first entries EMPTY, 0, 1,
        // 2.
        for (int i = 0; i < loop; ++i) {
            next[i] = i + 1 == loop ? 0 : i + 1;
            prev[i] = i == 0 ? loop - 1 : i - 1;
            vert[i] = int32_t(vcount + i);
            inside[i] = EMPTY;
            if (legacy)
                put_triple(triples, int(vcount + i), i == 0 ? EMPTY : int32_t(vcount + i - 1), EMPTY, EMPTY);
        }
        vcount += loop;
        // Resetting count reuses the nodes of the previous component, which has fully closed.
        ring.count = loop;
        free_nodes.clear();
        set_aside.clear();
        lengths.clear();
        // g is the gate: each op-code builds its triangle on the ring edge from vert[g] to
        // vert[next[g]], and inside[g] is the corner across that edge.
        int g = 0;
        int64_t length = loop;  // nodes on the current loop
        // S op-codes are numbered in order of appearance within the component, the same numbering
        // compute_split_offsets uses for offsets.
        int s_number = 0;

        for (bool open = true; open;) {
            // Refilling before every op-code guarantees one free node for the cases that pop one
            // (C, S, hole, handle).
            if (pos >= op_count || !ring.refill(free_nodes))
                return 0;  // op-codes end inside the component
            const int op = ops[pos++];
            // The triangle's corners are c0 at a, c0 + 1 at b and c0 + 2 at the third vertex; c0 /
            // 3 is the op-code's index across the whole block.
            const int c0 = corners.count();
            if (!corners.append() || !corners.append() || !corners.append())
                return 0;
            const int32_t a = vert[g];
            const int ng = next[g];
            const int32_t b = vert[ng];
            const int32_t in_g = inside[g];
            corners[c0].vertex = a;
            // Corner c0 owns edge a to b, so its twin is the corner recorded across the gate.
            link(c0, in_g);
            corners[c0 + 1].vertex = b;
            int32_t third;
            switch (op) {
            case OP_C: {
                if (vcount >= vertex_limit)
                    return 0;
                third = int32_t(vcount++);
                // A new node n carrying a goes in before g, and g takes the new vertex: the loop
                // becomes p, a, third, b and grows by one.
                const int n = free_nodes.pop(), p = prev[g];
                next[p] = n;
                prev[n] = p;
                next[n] = g;
                prev[g] = n;
                vert[n] = a;
                inside[n] = c0 + 2;
                vert[g] = third;
                inside[g] = c0 + 1;
                ++length;
                if (legacy)
                    put_triple(triples, third, a, b, in_g >= 0 ? corners[prev_corner(in_g)].vertex : EMPTY);
                break;
            }
            case OP_L: {
                if (length < 3)
                    return 0;
                // L closes the angle at a using the previous node's vertex; node p leaves the
                // ring, and c0 + 2 (third to a) twins with what lay across p's edge.
                const int p = prev[g], pp = prev[p];
                third = vert[p];
                link(c0 + 2, inside[p]);
                vert[g] = third;
                prev[g] = pp;
                next[pp] = g;
                inside[g] = c0 + 1;
                --length;
                if (!free_nodes.push(p))
                    return 0;
                break;
            }
            case OP_R: {
                if (length < 3)
                    return 0;
                // R uses the vertex after b; node ng leaves the ring and c0 + 1 (b to third) twins
                // with what lay across ng's edge.
                const int after = next[ng];
                third = vert[after];
                link(c0 + 1, inside[ng]);
                next[g] = after;
                prev[after] = g;
                inside[g] = c0 + 2;
                --length;
                if (!free_nodes.push(ng))
                    return 0;
                break;
            }
            case OP_E: {
                if (length != 3)
                    return 0;  // E closes a loop of three
                // The last three nodes form the final triangle; all three are freed, then work
                // resumes on the most recently set-aside loop, or the component ends.
                const int p = prev[g];
                third = vert[p];
                link(c0 + 1, inside[ng]);
                link(c0 + 2, inside[p]);
                if (!free_nodes.push(g) || !free_nodes.push(p) || !free_nodes.push(ng))
                    return 0;
                if (set_aside.empty()) {
                    open = false;
                } else {
                    g = set_aside.pop();
                    length = lengths.pop();
                }
                break;
            }
            case OP_S: {
                // Offsets come from compute_split_offsets, which fills them when the matching E or
                // handle is seen.
                const int32_t offset = offsets.at(s_number++);
                if (offset == EMPTY || offset < 0 || offset > length - 3)
                    return 0;  // split offset never set, or past the loop
                // w is offset + 1 nodes ahead; walk the shorter way round.
                const int64_t ahead = int64_t(offset) + 1;
                const int w = ahead <= length - ahead ? ring.forward(g, ahead) : ring.backward(g, length - ahead);
                // After the split, g (now third) through w forms the current loop of offset + 2
                // nodes. The new node m (a) through p forms the set-aside loop of length - offset
                // - 1 nodes. E.g. length 8, offset 2 gives loops of 4 and 5.
                const int x = next[w], p = prev[g], m = free_nodes.pop();
                third = vert[x];
                next[p] = m;
                prev[m] = p;
                next[m] = x;
                prev[x] = m;
                vert[m] = a;
                inside[m] = c0 + 2;
                vert[g] = third;
                prev[g] = w;
                next[w] = g;
                inside[g] = c0 + 1;
                // set_aside keeps the gate to resume at and lengths keeps that loop's length; E
                // pops both together.
                if (!set_aside.push(m) || !lengths.push(int32_t(length - offset - 1)))
                    return 0;
                length = int64_t(offset) + 2;
                break;
            }
            case OP_HOLE: {
                if (!legacy || aux.a_cursor >= aux.a.count())
                    return 0;
                // h is the number of new hole vertices taken from list A, bounded by the remaining
                // vertex budget.
                const int32_t h = aux.a[aux.a_cursor++];
                if (h < 1 || h > vertex_limit - vcount)
                    return 0;
                // The triangle's third vertex is the first hole vertex, which ends up on the ring
                // twice: the loop runs a, v0 … v(h-1), v0, b, hence length grows by h + 1.
                third = int32_t(vcount);
                const int p = prev[g];
                int last = free_nodes.pop();
                next[p] = last;
                prev[last] = p;
                vert[last] = a;
                inside[last] = c0 + 2;
                for (int i = 0; i < h; ++i) {
                    // The free stack may run out partway through the hole, so it is refilled for
                    // every inserted vertex.
                    if (!ring.refill(free_nodes))
                        return 0;
                    const int node = free_nodes.pop();
                    next[last] = node;
                    prev[node] = last;
                    vert[node] = int32_t(vcount + i);
                    inside[node] = EMPTY;
                    // Hole vertices carry no prediction.
                    put_triple(triples, int(vcount + i), EMPTY, EMPTY, EMPTY);
                    last = node;
                }
                next[last] = g;
                prev[g] = last;
                vert[g] = third;
                inside[g] = c0 + 1;
                vcount += h;
                length += int64_t(h) + 1;
                break;
            }
            case OP_HANDLE: {
                if (!legacy || aux.bc_cursor >= aux.b.count())
                    return 0;
                const int j = aux.bc_cursor++;
                ++aux.a_cursor;  // list A advances at every hole and handle op-code
                const int32_t depth = aux.b[j];
                if (depth < 0 || depth >= set_aside.count() || aux.c[j] < -1)
                    return 0;
                // The chosen loop leaves both stacks; x is its node (c + 1) mod other steps from
                // its gate, so c = -1 selects the gate itself.
                const int start = set_aside.remove_at(depth);
                const int64_t other = lengths.remove_at(depth);
                const int x = ring.forward(start, (int64_t(aux.c[j]) + 1) % other);
                const int xp = prev[x], p = prev[g], n = free_nodes.pop();
                third = vert[x];
                // Node n (a) splices into the loop just before x, and x's old predecessor links to
                // g. The two loops become one of length + other + 1 nodes, e.g. 5 and 4 give 10.
                next[p] = n;
                prev[n] = p;
                next[n] = x;
                prev[x] = n;
                next[xp] = g;
                prev[g] = xp;
                vert[n] = a;
                inside[n] = c0 + 2;
                vert[g] = third;
                inside[g] = c0 + 1;
                length += other + 1;
                break;
            }
            default:
                return 0;
            }
            corners[c0 + 2].vertex = third;
            // Slot c0 / 3 holds [3, a, b, third] in decoded vertex numbers, before dummies and
            // duplicates are resolved.
            if (face_list) {
                int32_t* face = face_list + 4 * int64_t(c0 / 3);
                face[0] = 3;
                face[1] = a;
                face[2] = b;
                face[3] = third;
            }
        }
    }
    *decoded_count = int(vcount);
    return 1;
}

}  // namespace

// The header is reset first, so a failed parse leaves default fields.
int parse_block_header(int64_t length, const uint8_t* block, BlockHeader* h) {
    *h = BlockHeader();
    if (!block || length < HEADER_SIZE_V0)
        return 0;
    h->version = block[OFF_VERSION];
    if (h->version > 2)
        return 0;
    // The header size depends on the version and is checked against length before any later field
    // is read.
    h->header_size = header_size_for(h->version);
    if (length < h->header_size)
        return 0;
    h->points = block[OFF_POINTS];
    h->normals = block[OFF_NORMALS];
    h->op_count = get_i32(block + OFF_OP_COUNT);
    h->aux_length = get_i32(block + OFF_AUX_LENGTH);
    h->geometry_length = get_i32(block + OFF_GEOMETRY_LENGTH);
    h->vertex_count = get_i32(block + OFF_VERTEX_COUNT);
    // Only versions 1 and 2 carry a normal length.
    h->normal_length = h->version >= 1 ? get_i32(block + OFF_NORMAL_LENGTH) : 0;
    // Each op-code is one byte after the header, so op_count cannot exceed the remaining length;
    // the 3 x op_count bound is computed in 64 bits.
    if (h->op_count < 0 || h->op_count > length - h->header_size || h->vertex_count < 0 ||
        h->vertex_count > 3 * int64_t(h->op_count) || h->aux_length < 0 || h->geometry_length < 0 ||
        h->normal_length < 0)
        return 0;
    // Version 2 repeats the geometry length at offset 20 exactly when the
    // section carries normals: readers size their normal arrays by it.
    if (h->version == 2 && (h->normals != 0) != (h->normal_length != 0))
        return 0;
    return 1;
}

int read_block_header(int64_t length, const uint8_t* block, int* vertex_count, int* normal_count,
                      int* face_list_length) {
    BlockHeader h;
    if (!parse_block_header(length, block, &h))
        return 0;
    if (vertex_count)
        *vertex_count = h.vertex_count;
    if (normal_count)
        *normal_count = h.version >= 1 && h.normal_length != 0 ? h.vertex_count : 0;
    if (face_list_length)
        *face_list_length = 4 * h.op_count;
    return 1;
}

// The scan tracks n, the negated growth of the loop. C and S subtract one, L and R add one, E adds
// three, and a hole subtracts h + 1. An E with no pending S therefore leaves n equal to the
// initial loop length.
int compute_split_offsets(const AllocatorTable& al, int remaining, const uint8_t* ops, const AuxLists& aux,
                          int* initial_loop, OffsetVector& offsets) {
    IntList numbers(al), values(al);
    if (!numbers.init(6) || !values.init(6))
        return 0;
    offsets.fill(EMPTY);
    offsets.clear();
    int64_t n = 0;
    int s_number = 0;
    // Local copies of the list cursors let the scan look ahead without consuming the lists that
    // decode_rings advances itself.
    int ka = aux.a_cursor, j = aux.bc_cursor;
    auto set_offset = [&](int s, int64_t value) {
        int32_t* slot = offsets.element(s);
        if (!slot || value < INT_MIN || value > INT_MAX)
            return false;
        *slot = int32_t(value);
        return true;
    };
    for (int i = 0; i < remaining; ++i) {
        switch (ops[i]) {
        case OP_C:
            n -= 1;
            break;
        case OP_L:
        case OP_R:
            n += 1;
            break;
        case OP_S:
            n -= 1;
            // values keeps n just after this S, so the matching E can measure how much its branch
            // consumed.
            if (!numbers.push(s_number++) || !values.push(int32_t(n)))
                return 0;
            break;
        case OP_E:
            n += 3;
            if (numbers.empty()) {
                *initial_loop = int(n);
                return 1;
            }
            // The branch closed by this E had offset + 2 nodes, so offset = n - value - 2; e.g. S
            // followed at once by E gives 3 - 2 = 1, a loop of three.
            if (!set_offset(numbers.pop(), n - values.pop() - 2))
                return 0;
            break;
        case OP_HOLE:
            if (ka >= aux.a.count())
                return 0;
            n += -1 - int64_t(aux.a[ka++]);
            break;
        case OP_HANDLE: {
            if (j >= aux.b.count() || ka >= aux.a.count())
                return 0;
            const int32_t depth = aux.b[j++];
            if (depth < 0 || depth >= numbers.count())
                return 0;
            const int s = numbers.remove_at(depth);
            const int64_t m = values.remove_at(depth);
            // The S merged by a handle gets its offset from the list A entry, the value stored at
            // the S and the running total.
            if (!set_offset(s, int64_t(aux.a[ka++]) - m + n - 2))
                return 0;
            n -= 1;
            break;
        }
        default:
            return 0;
        }
        // Keeping n within half the int range keeps the differences passed to set_offset from
        // overflowing.
        if (n < INT_MIN / 2 || n > INT_MAX / 2)
            return 0;
    }
    *initial_loop = int(n);  // the op-codes end inside this component
    return 1;
}

int decode_connectivity(const AllocatorTable& al, int op_count, const uint8_t* ops, AuxLists& aux,
                        CornerArray& corners, int32_t* face_list, int* decoded_count) {
    return decode_rings(al, op_count, ops, aux, false, corners, nullptr, face_list, decoded_count);
}

int decode_connectivity_legacy(const AllocatorTable& al, int op_count, const uint8_t* ops, AuxLists& aux,
                               int32_t* triples, int32_t* face_list, int* decoded_count) {
    // Versions 0 and 1 need the corner table only while decoding; the triples carry what geometry
    // decoding needs.
    CornerArray corners(al);
    return decode_rings(al, op_count, ops, aux, true, corners, triples, face_list, decoded_count);
}

int resolve_dummies_and_aliases(const AllocatorTable& al, int decoded_count, const AuxLists& aux,
                                const HashTable& alias, int* face_list_length, int32_t* face_list,
                                int32_t* triples, CornerArray* corners, int* final_count) {
    // map[i]: the final index of decoded vertex i, or DUMMY; kind[i] tells
    // kept (0), hole filler (1) and duplicate (2) apart.
    WorkArray<int32_t> map(al);
    WorkArray<uint8_t> kind(al);
    // map starts at 0 and kind at 0 (kept) for every decoded vertex.
    if (!map.allocate(decoded_count, 0) || !kind.allocate(decoded_count, 0))
        return 0;
    // List D names the hole-filler vertices.
    for (int i = 0; i < aux.d.count(); ++i) {
        const int32_t v = aux.d[i];
        if (v < 0 || v >= decoded_count)
            return 0;
        map[v] = DUMMY;
        kind[v] = 1;
    }
    // List E holds pairs (duplicate, target); only the first of each pair is marked here, and a
    // filler stays a filler.
    for (int i = 0; i + 1 < aux.e.count(); i += 2) {
        const int32_t v = aux.e[i];
        if (v < 0 || v >= decoded_count)
            return 0;
        if (kind[v] == 0)
            kind[v] = 2;
    }
    // shift counts removed vertices up to i, compacting kept ones: with 5 decoded, 1 a filler and
    // 3 a duplicate, 0, 2 and 4 become 0, 1 and 2, so kept is 3.
    int shift = 0;
    for (int i = 0; i < decoded_count; ++i) {
        if (kind[i])
            ++shift;
        else
            map[i] = i - shift;
    }
    const int kept = decoded_count - shift;
    // Duplicates then take their alias target, which is already a final index.
    for (int i = 0; i < decoded_count; ++i) {
        if (kind[i] != 2)
            continue;
        int32_t target;
        if (!alias.lookup(i, &target) || target < 0 || target >= kept)
            return 0;  // a duplicate must name a kept vertex
        map[i] = target;
    }

    // Triangles that use a hole-filler vertex go; the rest close up.
    const int triangles = *face_list_length / 4;
    int out = 0;
    // Compaction runs in place; out never passes t, so no unread face is overwritten.
    for (int t = 0; t < triangles; ++t) {
        const int32_t* face = face_list + 4 * int64_t(t);
        int32_t v[3];
        bool dummy = false;
        for (int k = 0; k < 3; ++k) {
            if (face[k + 1] < 0 || face[k + 1] >= decoded_count)
                return 0;
            v[k] = map[face[k + 1]];
            dummy = dummy || v[k] == DUMMY;
        }
        if (dummy)
            continue;
        int32_t* dst = face_list + 4 * int64_t(out++);
        dst[0] = 3;
        dst[1] = v[0];
        dst[2] = v[1];
        dst[3] = v[2];
    }
    *face_list_length = 4 * out;

    // One prediction triple per kept vertex, its entries renumbered.
    if (triples) {
        int f = 0;
        // Triples compact in place the same way; entries naming a filler or an out-of-range vertex
        // become EMPTY.
        for (int i = 0; i < decoded_count; ++i) {
            if (kind[i])
                continue;
            for (int k = 0; k < 3; ++k) {
                int32_t e = triples[3 * i + k];
                if (e != EMPTY) {
                    if (e < 0 || e >= decoded_count || map[e] == DUMMY)
                        e = EMPTY;
                    else
                        e = map[e];
                }
                triples[3 * f + k] = e;
            }
            ++f;
        }
    }

    if (corners) {
        CornerArray& ct = *corners;
        // A triangle touching a filler loses all three corners, and surviving neighbours see a
        // boundary there instead.
        for (int t0 = 0; t0 + 2 < ct.count(); t0 += 3) {
            bool dummy = false;
            for (int k = 0; k < 3; ++k) {
                const int32_t v = ct[t0 + k].vertex;
                if (v < 0 || v >= decoded_count)
                    return 0;
                dummy = dummy || map[v] == DUMMY;
            }
            for (int k = 0; k < 3; ++k) {
                CornerArray::Entry& e = ct[t0 + k];
                if (!dummy) {
                    e.vertex = map[e.vertex];
                    continue;
                }
                // Cut the hole filler out: no twin may lead back into it.
                if (e.twin >= 0 && e.twin < ct.count() && ct[e.twin].twin == t0 + k)
                    ct[e.twin].twin = EMPTY;
                e.vertex = DUMMY;
                e.twin = EMPTY;
            }
        }
    }
    *final_count = kept;
    return 1;
}

// The strip walk alternates sides. It writes the first triangle's first two corners and then the
// third, crosses c1's edge to write the far corner t's predecessor, then crosses that corner's
// edge to continue. Each step adds one vertex until LENGTH are written.
int rebuild_strip(int first, int length, const CornerArray& corners, const HashTable& alias, int32_t* record) {
    const int count = corners.count();
    if (first < 0 || first >= count || length < 3)
        return 0;
    int written = 0;
    auto put = [&](int corner) {
        int32_t v = corners[corner].vertex;
        // A negative vertex number is looked up in ALIAS and must map to a non-negative one,
        // otherwise the strip fails.
        if (v < 0 && !alias.lookup(v, &v))
            return false;
        if (v < 0)
            return false;
        record[1 + written++] = v;
        return true;
    };
    auto twin = [&](int corner) {
        const int32_t t = corners[corner].twin;
        // An out-of-range or negative twin ends the walk as a failure, since the strip would leave
        // the surface.
        return t >= 0 && t < count ? t : -1;
    };
    record[0] = length;
    if (!put(first) || !put(next_corner(first)))
        return 0;
    int c1 = next_corner(first);
    for (;;) {
        if (!put(next_corner(c1)))
            return 0;
        if (written == length)
            return 1;
        const int t = twin(c1);
        if (t < 0 || !put(prev_corner(t)))
            return 0;
        if (written == length)
            return 1;
        const int t2 = twin(prev_corner(t));
        if (t2 < 0)
            return 0;
        c1 = next_corner(t2);
    }
}

namespace {

// Assigns the walk's values from the absolute and residual triples read.
struct GeometryReader {
    // Up to two attributes, coordinates and normals, share the counters, so both take the same
    // absolute or residual index for a vertex.
    struct Attribute {
        int32_t* out;
        const int32_t* absolute;
        const int32_t* residual;
    };
    Attribute attributes[2];
    int attribute_count = 0;
    int a, p;
    int next_absolute = 0, next_residual = 0;

    // Copies the next absolute triple of each attribute to vertex v, failing once a triples are
    // used.
    bool absolute(int v) {
        if (next_absolute >= a)
            return false;
        for (int i = 0; i < attribute_count; ++i)
            for (int k = 0; k < 3; ++k)
                attributes[i].out[3 * v + k] = attributes[i].absolute[3 * next_absolute + k];
        ++next_absolute;
        return true;
    }
    // Value at w = x + y - before - residual, per component: e.g. 10 + 12 - 8 - 3 = 11.
    bool predicted(int, int w, int x, int y, int before) {
        if (next_residual >= p)
            return false;
        for (int i = 0; i < attribute_count; ++i) {
            const Attribute& at = attributes[i];
            for (int k = 0; k < 3; ++k) {
                const uint32_t prediction = uint32_t(at.out[3 * x + k]) + uint32_t(at.out[3 * y + k]) -
                                            uint32_t(at.out[3 * before + k]);
                // Exact modulo 2^32, and every value lies below 2^32.
                at.out[3 * w + k] = int32_t(prediction - uint32_t(at.residual[3 * next_residual + k]));
            }
        }
        ++next_residual;
        return true;
    }
};

}  // namespace

int decode_geometry(const AllocatorTable& al, const BlockHeader& header, const CornerArray& corners,
                    const HashTable& alias, int64_t section_length, const uint8_t* section, int32_t* coords_q,
                    int32_t* normals_q, int strip_room, int* strip_length, int32_t* strip_list) {
    *strip_length = 0;
    const int vertex_count = header.vertex_count;
    BitReader in(section_length, section);
    int32_t flag, a, p;
    // The section starts with a strip flag, then the absolute count a and predicted count p, each
    // at most the vertex count.
    if (!in.get_signed(RESIDUAL_WIDTHS, &flag) || (flag != 0 && flag != 1) ||
        !in.get_signed(COUNT_WIDTHS, &a) || !in.get_signed(COUNT_WIDTHS, &p) || a < 0 || p < 0 ||
        a > vertex_count || p > vertex_count)
        return 0;

    WorkArray<int32_t> absolute[2] = {WorkArray<int32_t>(al), WorkArray<int32_t>(al)};
    WorkArray<int32_t> residual[2] = {WorkArray<int32_t>(al), WorkArray<int32_t>(al)};
    GeometryReader reader;
    reader.a = a;
    reader.p = p;
    const bool present[2] = {header.points > 0, header.normals > 0};
    int32_t* const outputs[2] = {coords_q, normals_q};
    // Points come before normals, and each present attribute's values are read even when its
    // output is null, so the stream position stays right.
    for (int i = 0; i < 2; ++i) {
        if (!present[i])
            continue;
        if (!absolute[i].allocate(3 * int64_t(a), 0) || !residual[i].allocate(3 * int64_t(p), 0))
            return 0;
        for (int64_t k = 0; k < 3 * int64_t(a); ++k)
            if (!in.get_signed(COUNT_WIDTHS, &absolute[i][k]))
                return 0;
        for (int64_t k = 0; k < 3 * int64_t(p); ++k)
            if (!in.get_signed(RESIDUAL_WIDTHS, &residual[i][k]))
                return 0;
        if (outputs[i]) {
            GeometryReader::Attribute& at = reader.attributes[reader.attribute_count++];
            at.out = outputs[i];
            at.absolute = absolute[i].data();
            at.residual = residual[i].data();
        }
    }

    // Strip records: first corners ascending inside the table, lengths of
    // at least 3, all of them fitting the caller's room.
    WorkArray<int32_t> firsts(al), lengths(al);
    int32_t strips = 0;
    if (flag) {
        // Strip count is bounded by the op count; first corners are delta coded, e.g. deltas 4, 6,
        // 3 give 4, 10, 13, and must rise strictly.
        if (!in.get_signed(COUNT_WIDTHS, &strips) || strips < 0 || strips > header.op_count ||
            !firsts.allocate(strips, 0) || !lengths.allocate(strips, 0))
            return 0;
        int64_t corner = 0;
        for (int s = 0; s < strips; ++s) {
            int32_t delta;
            if (!in.get_signed(COUNT_WIDTHS, &delta))
                return 0;
            corner = s == 0 ? delta : corner + delta;
            if (corner < 0 || corner >= corners.count() || (s > 0 && corner <= firsts[s - 1]))
                return 0;
            firsts[s] = int32_t(corner);
        }
        int64_t room = 0;
        for (int s = 0; s < strips; ++s) {
            int32_t value;
            if (!in.get_signed(RESIDUAL_WIDTHS, &value))
                return 0;
            // Lengths are stored minus 3; each record also needs one slot for its length, and the
            // running total must fit strip_room.
            const int64_t length = int64_t(value) + 3;
            room += length + 1;
            if (length < 3 || room > strip_room)
                return 0;
            lengths[s] = int32_t(length);
        }
    }

    // walk_geometry drives the reader over the corner table to fill the quantised outputs.
    if (reader.attribute_count && !walk_geometry(al, corners, vertex_count, reader))
        return 0;

    int64_t at = 0;
    for (int s = 0; s < strips; ++s) {
        // Records are packed back to back: length, then its vertices.
        if (!rebuild_strip(firsts[s], lengths[s], corners, alias, strip_list + at)) {
            at = 0;  // the triangles are returned instead
            break;
        }
        at += lengths[s] + 1;
    }
    *strip_length = int(at);
    return 1;
}

namespace {

// Versions 0 and 1: one residual per vertex in final order, predicted from
// the vertex's triple over the values decoded before it.
bool decode_predicted_section(int64_t length, const uint8_t* section, bool bit_stream, int vertex_count,
                              const int32_t* triples, const int* bits, int32_t* out) {
    // Without a bit stream, each vertex has three fixed residuals of two bytes, six bytes in all.
    if (!bit_stream && length < 6 * int64_t(vertex_count))
        return false;
    BitReader in(length, section);
    for (int v = 0; v < vertex_count; ++v) {
        const int32_t* t = triples + 3 * int64_t(v);
        for (int k = 0; k < 3; ++k) {
            const uint32_t prediction = triple_prediction(t, out, vertex_count, k);
            int32_t residual;
            if (bit_stream) {
                if (!in.get_signed(LEGACY_WIDTHS, &residual))
                    return false;
            } else {
                const uint8_t* r = section + 6 * int64_t(v) + 2 * k;
                // Low byte first, read as a signed 16-bit value.
                residual = int16_t(uint16_t(r[0] | r[1] << 8));
            }
            // The sum wraps and is masked to the component's bit width from bits[k].
            out[3 * int64_t(v) + k] = int32_t((uint32_t(residual) + prediction) & width_mask(bits[k]));
        }
    }
    return true;
}

}  // namespace

int decompress_shell(int64_t length, const uint8_t* block, int* vertex_count, float* coords, float* normals,
                     bool* strips, int* face_list_length, int32_t* face_list, const DecompressParams* params) {
    const DecompressParams defaults;
    const DecompressParams& pr = params ? *params : defaults;
    // Every allocation below goes through the caller's functions when given.
    InstalledAllocator installed(pr.allocate, pr.release, pr.hook, pr.user_data, pr.user_data);
    if (!installed.ok())
        return 0;
    const AllocatorTable& al = installed.table();
    AuxLists aux(al);
    if (strips)
        *strips = false;

    if (!block || length < 8)
        return 0;
    // A zero op count with a known version is an empty shell: both counts become 0 and nothing
    // else is parsed.
    if (get_i32(block + OFF_OP_COUNT) == 0 && block[OFF_VERSION] <= 2) {
        if (vertex_count)
            *vertex_count = 0;
        if (face_list_length)
            *face_list_length = 0;
        return 1;
    }
    BlockHeader h;
    // The caller's face list must hold one four-int record per op-code before anything is decoded
    // into it.
    if (!parse_block_header(length, block, &h) || !face_list_length || *face_list_length < 4 * int64_t(h.op_count) ||
        !face_list)
        return 0;

    // The aux lists start at the next multiple of 4 after the op-code bytes; geometry follows them
    // with the same padding.
    const int64_t aux_start = pad4(h.header_size + int64_t(h.op_count));
    if (aux_start + h.aux_length > length || !aux.read(h.aux_length, block + aux_start))
        return 0;
    const float* box = aux.has_box ? aux.box : pr.global_box;
    // Version 2 flags points in the header; older versions have points whenever the geometry
    // section is non-empty.
    const bool has_points = h.version == 2 ? h.points > 0 : h.geometry_length > 0;
    if (has_points && !box)
        return 0;  // coordinates without a box to place them in
    const int64_t geometry_start = pad4(aux_start + h.aux_length);
    if (geometry_start + h.geometry_length > length && h.geometry_length > 0)
        return 0;

    // E pairs: decoded index of the duplicate -> final index of its vertex.
    HashTable alias;
    // Maps each duplicate's decoded index to its target, for strips and corners that still hold
    // decoded numbers.
    if (!alias.create(aux.e.count() + 2))
        return 0;
    for (int i = 0; i + 1 < aux.e.count(); i += 2)
        if (!alias.insert(aux.e[i], aux.e[i + 1]))
            return 0;

    const uint8_t* ops = block + h.header_size;
    CornerArray corners(al);
    WorkArray<int32_t> triples(al);
    int decoded = 0;
    if (h.version == 2) {
        if (!decode_connectivity(al, h.op_count, ops, aux, corners, face_list, &decoded))
            return 0;
    } else {
        // Nine ints per op-code give room for three triples per op-code, the most vertices one
        // op-code can add.
        if (!triples.allocate(9 * int64_t(h.op_count), EMPTY) ||
            !decode_connectivity_legacy(al, h.op_count, ops, aux, triples.data(), face_list, &decoded))
            return 0;
    }
    int faces = 4 * h.op_count;
    int kept = 0;
    // The kept count must match the header's vertex count, which sizes every output array.
    if (!resolve_dummies_and_aliases(al, decoded, aux, alias, &faces, face_list,
                                     h.version == 2 ? nullptr : triples.data(), h.version == 2 ? &corners : nullptr,
                                     &kept) ||
        kept != h.vertex_count)
        return 0;

    const int n = h.vertex_count;
    if (h.version == 2) {
        if (h.geometry_length > 0) {
            WorkArray<int32_t> coords_q(al), normals_q(al), strip_list(al);
            // The strip list gets the same four ints per op-code as the face list, so a successful
            // strip copy always fits.
            if ((h.points > 0 && !coords_q.allocate(3 * int64_t(n), 0)) ||
                (h.normals > 0 && !normals_q.allocate(3 * int64_t(n), 0)) ||
                !strip_list.allocate(4 * int64_t(h.op_count), 0))
                return 0;
            int strip_length = 0;
            if (!decode_geometry(al, h, corners, alias, h.geometry_length, block + geometry_start,
                                 h.points > 0 ? coords_q.data() : nullptr, h.normals > 0 ? normals_q.data() : nullptr,
                                 4 * h.op_count, &strip_length, strip_list.data()))
                return 0;
            if (coords && h.points > 0)
                dequantise(n, coords_q.data(), box, aux.coord_bits, coords);
            if (normals && h.normals > 0)
                dequantise(n, normals_q.data(), NORMAL_BOX, aux.normal_bits, normals);
            // When every strip rebuilds, the strips replace the triangles in the face list.
            if (strip_length > 0) {
                std::copy(strip_list.data(), strip_list.data() + strip_length, face_list);
                faces = strip_length;
                if (strips)
                    *strips = true;
            }
        }
    } else {
        const int64_t point_length = h.geometry_length;
        WorkArray<int32_t> values(al);
        if (point_length > 0) {
            // A points byte of 1 selects the bit stream; otherwise residuals are fixed 16-bit
            // values.
            if (!values.allocate(3 * int64_t(n), 0) ||
                !decode_predicted_section(point_length, block + geometry_start, h.points == 1, n, triples.data(),
                                          aux.coord_bits, values.data()))
                return 0;
            if (coords)
                dequantise(n, values.data(), box, aux.coord_bits, coords);
        }
        if (h.version == 1 && h.normal_length > 0) {
            // Normals always use the bit stream and start at the next multiple of 4 after the
            // point section; values is reused for them.
            const int64_t normal_start = pad4(geometry_start + point_length);
            if (normal_start + h.normal_length > length || !values.allocate(3 * int64_t(n), 0) ||
                !decode_predicted_section(h.normal_length, block + normal_start, true, n, triples.data(),
                                          aux.normal_bits, values.data()))
                return 0;
            if (normals)
                dequantise(n, values.data(), NORMAL_BOX, aux.normal_bits, normals);
        }
    }

    if (vertex_count)
        *vertex_count = n;
    *face_list_length = faces;
    return 1;
}

}  // namespace shellcodec
