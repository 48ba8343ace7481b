#pragma once

// Machinery shared by the shell compressor and decompressor: the allocator
// table every work array goes through, growable int arrays and stacks, the
// corner array, the bit stream of the geometry section, an open-addressing
// hash table and per-axis quantisation.
//
// The allocator table belongs to one call: each compression or
// decompression installs its own, so calls may run on several threads.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rvx/y3dtk/ShellBlockFormat.h"

namespace shellcodec {

using AllocateFn = void* (*)(size_t size, void* user_data);
using ReleaseFn = void (*)(void* pointer, void* user_data);
using HookFn = void (*)(void* user_data);  // kept with the table, never called

void* default_allocate(size_t size, void* user_data);
void default_release(void* pointer, void* user_data);
void default_hook(void* user_data);

struct AllocatorTable {
    AllocateFn allocate = default_allocate;
    ReleaseFn release = default_release;
    HookFn hook = default_hook;
    void* user_data = nullptr;

    void* get(size_t size) const { return allocate(size, user_data); }
    void put(void* pointer) const {
        if (pointer)
            release(pointer, user_data);
    }
};

// The table of one call. The record itself is allocated with the chosen
// allocate function (passing RECORD_USER_DATA) and released with the chosen
// release function when the call ends. Absent functions take the defaults.
class InstalledAllocator {
public:
    InstalledAllocator(AllocateFn allocate, ReleaseFn release, HookFn hook, void* user_data,
                       void* record_user_data);
    ~InstalledAllocator();
    InstalledAllocator(const InstalledAllocator&) = delete;
    InstalledAllocator& operator=(const InstalledAllocator&) = delete;

    bool ok() const { return record_ != nullptr; }
    const AllocatorTable& table() const { return *record_; }

private:
    AllocatorTable* record_ = nullptr;
};

// A growable int32 array: the stacks and lists of both sides. Growth when
// full: capacity x 2, or 2 when the capacity is below 2. Stacks start with
// capacity 6; per-slot corner lists with 8; other lists empty.
class IntList {
public:
    explicit IntList(const AllocatorTable& allocator) : al_(&allocator) {}
    ~IntList() { release(); }
    IntList(const IntList&) = delete;
    IntList& operator=(const IntList&) = delete;

    bool init(int capacity);       // allocates; count 0
    // False when the growth cannot be allocated.
    bool push(int32_t value) {
        if (count_ < capacity_) {
            data_[count_++] = value;
            return true;
        }
        return grow_and_push(value);
    }
    int32_t pop() { return data_[--count_]; }
    int32_t top() const { return data_[count_ - 1]; }
    // The element DEPTH places below the top (0 = the top), removed.
    int32_t remove_at(int depth);
    bool push_unique(int32_t value);
    void clear() { count_ = 0; }
    void release();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    int32_t* data() { return data_; }
    const int32_t* data() const { return data_; }
    int32_t operator[](int i) const { return data_[i]; }
    int32_t& operator[](int i) { return data_[i]; }

private:
    bool grow_and_push(int32_t value);

    const AllocatorTable* al_;
    int32_t* data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// A work array allocated through the table.
template <class T>
class WorkArray {
public:
    explicit WorkArray(const AllocatorTable& allocator) : al_(&allocator) {}
    ~WorkArray() { al_->put(data_); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;

    // SIZE elements filled with FILL, in the storage already held when it
    // is large enough; false on failure.
    bool allocate(int64_t size, const T& fill) {
        if (!reserve(size))
            return false;
        size_ = size;
        for (int64_t i = 0; i < size; ++i)
            data_[i] = fill;
        return true;
    }
    // Room for CAPACITY elements, without touching them; size 0.
    bool reserve(int64_t capacity) {
        if (capacity < 0 || uint64_t(capacity) > SIZE_MAX / sizeof(T) / 2)
            return false;
        size_ = 0;
        if (capacity <= capacity_ && data_)
            return true;
        al_->put(data_);
        capacity_ = 0;
        data_ = static_cast<T*>(al_->get(size_t(capacity > 0 ? capacity : 1) * sizeof(T)));
        if (!data_)
            return false;
        capacity_ = capacity;
        return true;
    }
    // Grows to SIZE elements, keeping the contents and filling the rest.
    bool grow(int64_t size, const T& fill) {
        if (size <= size_)
            return true;
        if (uint64_t(size) > SIZE_MAX / sizeof(T) / 2)
            return false;
        if (size > capacity_) {
            T* data = static_cast<T*>(al_->get(size_t(size) * sizeof(T)));
            if (!data)
                return false;
            for (int64_t i = 0; i < size_; ++i)
                data[i] = data_[i];
            al_->put(data_);
            data_ = data;
            capacity_ = size;
        }
        for (int64_t i = size_; i < size; ++i)
            data_[i] = fill;
        size_ = size;
        return true;
    }
    void release() {
        al_->put(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    int64_t size() const { return size_; }
    T& operator[](int64_t i) { return data_[i]; }
    const T& operator[](int64_t i) const { return data_[i]; }

private:
    const AllocatorTable* al_;
    T* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
};

// Corners {vertex, twin}, with an optional int32 per corner. Entries are
// EMPTY when they are appended. Growth when full: capacity + 5 below 6, else
// capacity + capacity / 5.
class CornerArray {
public:
    struct Entry {
        int32_t vertex;
        int32_t twin;
    };

    explicit CornerArray(const AllocatorTable& allocator) : al_(&allocator) {}
    ~CornerArray() { release(); }
    CornerArray(const CornerArray&) = delete;
    CornerArray& operator=(const CornerArray&) = delete;

    bool create(int capacity, bool with_extra = false);
    // A new entry set to EMPTY, or nullptr when growing fails.
    Entry* append() {
        if (count_ >= capacity_ && !grow())
            return nullptr;
        Entry* entry = &entries_[count_];
        *entry = {EMPTY, EMPTY};
        if (extra_)
            extra_[count_] = EMPTY;
        ++count_;
        return entry;
    }
    void release();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    Entry& operator[](int i) { return entries_[i]; }
    const Entry& operator[](int i) const { return entries_[i]; }
    int32_t& extra(int i) { return extra_[i]; }
    bool has_extra() const { return extra_ != nullptr; }

private:
    bool grow();
    bool grow_to(int capacity);

    const AllocatorTable* al_;
    Entry* entries_ = nullptr;
    int32_t* extra_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// A growable int32 vector on the ordinary heap (not through the table).
// ensure(n): when the capacity is below n it becomes trunc(1.5 n).
class OffsetVector {
public:
    OffsetVector() = default;
    ~OffsetVector() { delete[] data_; }
    OffsetVector(const OffsetVector&) = delete;
    OffsetVector& operator=(const OffsetVector&) = delete;

    bool ensure(int n);
    // Element I, growing the vector to hold it; nullptr when that fails.
    int32_t* element(int i);
    void clear() { size_ = 0; }
    void fill(int32_t value) {
        for (int i = 0; i < capacity_; ++i)
            data_[i] = value;
    }

    int size() const { return size_; }
    int capacity() const { return capacity_; }
    int32_t at(int i) const { return i < capacity_ ? data_[i] : EMPTY; }

private:
    int size_ = 0;
    int capacity_ = 0;
    int32_t* data_ = nullptr;
};

// In-place ascending quicksort with the median of the first, middle and last
// elements as pivot (not stable).
template <class T, class Less>
void quicksort_median3(T* first, T* last, Less less) {
    if (last - first < 2)
        return;  // nothing to order (FIRST may be null)
    while (last - first > 16) {
        T* mid = first + (last - first) / 2;
        T* back = last - 1;
        if (less(*mid, *first))
            std::swap(*mid, *first);
        if (less(*back, *mid)) {
            std::swap(*back, *mid);
            if (less(*mid, *first))
                std::swap(*mid, *first);
        }
        const T pivot = *mid;
        T* i = first - 1;
        T* j = last;
        for (;;) {
            do
                ++i;
            while (less(*i, pivot));
            do
                --j;
            while (less(pivot, *j));
            if (i >= j)
                break;
            std::swap(*i, *j);
        }
        // Recurse into the smaller side, loop on the larger.
        T* split = j + 1;
        if (split - first < last - split) {
            quicksort_median3(first, split, less);
            first = split;
        } else {
            quicksort_median3(split, last, less);
            last = split;
        }
    }
    for (T* i = first + 1; i < last; ++i)
        for (T* j = i; j > first && less(*j, *(j - 1)); --j)
            std::swap(*j, *(j - 1));
}

void sort_ints(int32_t* first, int32_t* last);

// Bit stream writer over a caller's buffer of whole 32-bit words, each
// stored little-endian and filled from its most significant bit down.
class BitWriter {
public:
    BitWriter(int buffer_size, uint8_t* buffer);

    void put(uint32_t value, int width);
    // Codes VALUE with the width ladder; false when no width of the table
    // holds it.
    bool put_signed(int32_t value, const WidthTable& table);
    // Stores the word in progress; returns the section length in bytes.
    int finish();

    bool ok() const { return ok_; }
    int word_index() const { return index_; }
    int bits_used() const { return used_; }

private:
    void store();
    void next_word();

    uint8_t* words_;
    int capacity_;
    int index_ = 0;
    int used_ = 0;
    uint32_t current_ = 0;
    bool growable_ = false;
    bool ok_ = true;
};

// Bit stream reader over a section; reading past its last word fails.
class BitReader {
public:
    BitReader(int64_t section_length, const uint8_t* section);

    bool get(int width, uint32_t* value);
    bool get_signed(const WidthTable& table, int32_t* value);

private:
    const uint8_t* words_;
    int64_t count_;
    int64_t index_ = 0;
    int used_ = 0;
    uint32_t current_ = 0;
};

inline uint32_t width_mask(int w) { return w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1; }
inline uint32_t width_bias(int w) { return (uint32_t(1) << (w - 1)) - 1; }

// Open-addressing int32 -> int32 table; the probe starts at the key (taken
// as unsigned) modulo the capacity and moves on, wrapping at the end.
class HashTable {
public:
    struct Entry {
        int32_t key;
        int32_t value;
        uint8_t state;  // 0 empty, 2 in use
    };
    HashTable() = default;
    ~HashTable() { release(); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    bool create(int capacity, AllocateFn allocate = default_allocate,
                ReleaseFn release = default_release);
    // Doubles the table first when more than half of it is in use; an equal
    // key already present is not looked for.
    bool insert(int32_t key, int32_t value);
    bool lookup(int32_t key, int32_t* value) const;
    bool rebuild(int capacity);
    void release();

    int used() const { return used_; }
    int capacity() const { return capacity_; }

private:
    Entry* entries_ = nullptr;
    int used_ = 0;
    int capacity_ = 0;
    AllocateFn allocate_ = default_allocate;
    ReleaseFn release_ = default_release;
};

// Per-axis quantisation in BOX (min x, y, z, max x, y, z) with BITS[3]
// bits: q = (v - min) * ((2^b - 1) / (max - min)) + 0.5, truncated, in
// single precision, held to 0 .. 2^b - 1. With GATHER, value i is taken
// from triple GATHER[i] of VALUES.
void quantise(int count, const float* values, const int32_t* gather, const float* box, const int* bits,
              int32_t* out);
// value = q * ((max - min) / (2^b - 1)) + min; q = 2^b - 1 gives max exactly.
void dequantise(int count, const int32_t* values, const float* box, const int* bits, float* out);

// The box of normals.
extern const float NORMAL_BOX[6];

// The auxiliary table of a block (layout in ShellBlockFormat.h). Lists A, B
// and C serve the old hole and handle op-codes, D lists hole-filler vertices
// by decoded index, E holds (duplicate's decoded index, final index) pairs.
struct AuxLists {
    explicit AuxLists(const AllocatorTable& allocator)
        : a(allocator), b(allocator), c(allocator), d(allocator), e(allocator) {}

    void clear();
    // Size in bytes of the table that write() produces.
    int64_t size() const;
    // Writes the table at OUT, which holds at least size() bytes.
    void write(uint8_t* out) const;
    // Reads a table of LENGTH bytes; false when a count or list runs past it
    // or a bit count lies outside 1..32.
    bool read(int64_t length, const uint8_t* in);

    int32_t flags = 0;
    IntList a, b, c, d, e;
    bool has_box = false;
    float box[6] = {};
    int coord_bits[3] = {DEFAULT_BITS, DEFAULT_BITS, DEFAULT_BITS};
    int normal_bits[3] = {DEFAULT_BITS, DEFAULT_BITS, DEFAULT_BITS};

    // Reading positions in A and in B/C of the old hole and handle op-codes.
    int a_cursor = 0;
    int bc_cursor = 0;
};

// The walk that orders the vertices of the geometry section over a decoded
// corner table (vertices are final indices below VERTEX_COUNT, negative for
// removed hole-filler triangles). For each corner in ascending order whose
// vertex is unvisited, in a triangle without hole-filler vertices, the
// triangle starts a region: its unvisited vertices take absolute values
// (VISIT.absolute(v)) and its corners with twins go on a stack; the stack is
// then drained: across each popped corner u with twin t, the vertex w before
// t is predicted by the parallelogram value(t) + value(next t) - value(before
// u) (VISIT.predicted(u, w, vt, vnext, vbefore)). Returns false when the table
// names a vertex outside the count or a visitor fails.
template <class Visit>
bool walk_geometry(const AllocatorTable& al, const CornerArray& corners, int vertex_count,
                   Visit& visit) {
    WorkArray<uint8_t> visited(al);
    IntList stack(al);
    if (!visited.allocate(vertex_count, 0) || !stack.init(6))
        return false;
    const int count = corners.count();
    auto vertex = [&](int c) { return corners[c].vertex; };
    auto has_twin = [&](int c) { return corners[c].twin >= 0 && corners[c].twin < count; };
    for (int c = 0; c < count; ++c) {
        const int v = vertex(c);
        if (v < 0 || v >= vertex_count || visited[v])
            continue;
        const int t0 = c - c % 3;
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            int vk = vertex(t0 + k);
            if (vk >= vertex_count)
                return false;
            usable = usable && vk >= 0;
        }
        if (!usable)
            continue;
        const int ring[3] = {c, next_corner(c), next_corner(next_corner(c))};
        for (int k : ring)
            if (!visited[vertex(k)]) {
                if (!visit.absolute(vertex(k)))
                    return false;
                visited[vertex(k)] = 1;
            }
        for (int k : ring)
            if (has_twin(k) && !stack.push(k))
                return false;
        while (!stack.empty()) {
            const int u = stack.pop();
            const int t = corners[u].twin;
            const int w = vertex(prev_corner(t));
            if (w < 0 || w >= vertex_count || visited[w])
                continue;
            const int a = vertex(t), b = vertex(next_corner(t)), before = vertex(prev_corner(u));
            if (a < 0 || b < 0 || before < 0 || a >= vertex_count || b >= vertex_count ||
                before >= vertex_count)
                return false;
            if (!visit.predicted(u, w, a, b, before))
                return false;
            if (has_twin(next_corner(t)) && !stack.push(next_corner(t)))
                return false;
            if (has_twin(prev_corner(t)) && !stack.push(prev_corner(t)))
                return false;
            visited[w] = 1;
        }
    }
    return true;
}

// Versions 0 and 1: the prediction of component K of a vertex from its
// triple (a, b, c) of earlier vertices (EMPTY: none) over VALUES (triples of
// VERTEX_COUNT vertices): b + a - c when all three exist, else a, else b,
// else c, else 0; modulo 2^32.
inline uint32_t triple_prediction(const int32_t* triple, const int32_t* values, int vertex_count, int k) {
    auto known = [&](int32_t e) { return e != EMPTY && e >= 0 && e < vertex_count; };
    auto value = [&](int32_t e) { return uint32_t(values[3 * int64_t(e) + k]); };
    if (known(triple[0]) && known(triple[1]) && known(triple[2]))
        return value(triple[1]) + value(triple[0]) - value(triple[2]);
    for (int i = 0; i < 3; ++i)
        if (known(triple[i]))
            return value(triple[i]);
    return 0;
}

// Little-endian field access.
inline int32_t get_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void put_i32(uint8_t* p, int32_t value) {
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
float get_f32(const uint8_t* p);
void put_f32(uint8_t* p, float value);

}  // namespace shellcodec
