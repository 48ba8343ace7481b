/*
 * Keeps each host array in one malloc'd block: a Header with count, capacity and element size,
 * then the elements, with the handle pointing just past the header, so header() steps back by one
 * Header. fits() caps the count at INT_MAX and the bytes at 2^34, so the size products never
 * overflow size_t. New arrays are zero-filled; arrayAdd grows by doubling.
 */
#include "platform/host/HostArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vexhost {

namespace {

// alignas(16) pads the header to 32 bytes when size_t has 8, so the elements keep the 16-byte
// offset from the start of the block.
struct alignas(16) Header {
    size_t count;
    size_t capacity;
    size_t elementSize;
};

// No array holds more bytes than this.
constexpr size_t kMaxBytes = size_t(1) << 34;

Header* header(ProArray array) { return static_cast<Header*>(array) - 1; }
ProArray elements(Header* h) { return h + 1; }

bool fits(size_t count, size_t elementSize) {
    // Division avoids overflowing the product: with COUNT 2^20, an element size of 2^14 passes and
    // 2^14 + 1 fails.
    return count <= static_cast<size_t>(INT_MAX) && (count == 0 || elementSize <= kMaxBytes / count);
}

Header* allocate(size_t capacity, size_t elementSize) {
    if (!fits(capacity, elementSize)) return nullptr;
    return static_cast<Header*>(std::malloc(sizeof(Header) + capacity * elementSize));
}

}  // namespace

int arrayAlloc(int count, int elementSize, ProArray* array) {
    if (!array || count < 0 || elementSize <= 0) return kHostBadInputs;
    // Capacity is at least one element even for an empty array.
    const size_t capacity = count > 0 ? static_cast<size_t>(count) : 1;
    Header* h = allocate(capacity, static_cast<size_t>(elementSize));
    if (!h) return kHostNoRoom;
    h->count = static_cast<size_t>(count);
    h->capacity = capacity;
    h->elementSize = static_cast<size_t>(elementSize);
    std::memset(elements(h), 0, capacity * h->elementSize);
    *array = elements(h);
    return kHostOk;
}

int arrayAdd(ProArray* array, int position, int count, const void* objects) {
    if (!array || !*array || count < 0 || (count > 0 && !objects)) return kHostBadInputs;
    Header* h = header(*array);
    const size_t at = position == -1 ? h->count : static_cast<size_t>(position);
    // Negative positions other than -1 are refused here, before AT is used.
    if (position < -1 || at > h->count) return kHostBadInputs;
    if (count == 0) return kHostOk;
    const size_t needed = h->count + static_cast<size_t>(count);
    if (!fits(needed, h->elementSize)) return kHostNoRoom;
    if (needed > h->capacity) {
        size_t capacity = h->capacity * 2;
        // Capacity 4 holding 4, given 10 more: needed 14 exceeds the doubled 8, so the capacity
        // becomes 14.
        if (capacity < needed || !fits(capacity, h->elementSize)) capacity = needed;
        Header* grown = static_cast<Header*>(std::realloc(h, sizeof(Header) + capacity * h->elementSize));
        // On failure the old block and the handle stay valid and unchanged.
        if (!grown) return kHostNoRoom;
        h = grown;
        h->capacity = capacity;
        *array = elements(h);
    }
    char* base = static_cast<char*>(*array);
    const size_t size = h->elementSize;
    // memmove because the tail moves up by COUNT within the same block, and its old and new places
    // overlap.
    std::memmove(base + (at + count) * size, base + at * size, (h->count - at) * size);
    std::memcpy(base + at * size, objects, static_cast<size_t>(count) * size);
    h->count = needed;
    return kHostOk;
}

int arraySize(ProArray array, int* count) {
    if (!array || !count) return kHostBadInputs;
    *count = static_cast<int>(header(array)->count);
    return kHostOk;
}

int arrayFree(ProArray* array) {
    if (!array || !*array) return kHostBadInputs;
    std::free(header(*array));
    *array = nullptr;
    return kHostOk;
}

ProArray arrayOf(const void* objects, int count, int size) {
    ProArray array = nullptr;
    // An empty array with capacity one; the add then returns kHostOk at once when COUNT is 0.
    if (arrayAlloc(0, size, &array) != kHostOk) return nullptr;
    if (arrayAdd(&array, -1, count, objects) != kHostOk) {
        arrayFree(&array);
        return nullptr;
    }
    return array;
}

}  // namespace vexhost
