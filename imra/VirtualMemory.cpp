/*
 * Wraps mmap, mprotect and madvise to reserve address space with no access and then commit,
 * decommit or reset it. pageRange turns a byte range into whole system pages. It rounds outward
 * when committing and inward when dropping contents, so a partial page shared with a neighbour is
 * never discarded.
 */
#include "imra/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Imra {

namespace {

uintptr_t systemPageSize() {
    // The page size is queried once and cached in the function-local static.
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The system pages touched by [ADDRESS, ADDRESS + BYTES): OUTWARD takes every
// page the range touches, otherwise only the pages it covers whole (so that
// no neighbour's bytes are dropped).
bool pageRange(void* address, size_t bytes, bool outward, void*& start, size_t& length) {
    const uintptr_t page = systemPageSize();
    uintptr_t first = reinterpret_cast<uintptr_t>(address);
    uintptr_t last = first + bytes;
    if (outward) {
        // Example with 4096-byte pages: address 5000 with 100 bytes rounds outward to [4096,
        // 8192), but inward it gives nothing, since no page is covered whole.
        first &= ~(page - 1);
        last = (last + page - 1) & ~(page - 1);
    } else {
        first = (first + page - 1) & ~(page - 1);
        last &= ~(page - 1);
    }
    if (bytes == 0 || last <= first)
        return false;
    start = reinterpret_cast<void*>(first);
    length = last - first;
    return true;
}

}  // namespace

void* reserveAddressSpace(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

void releaseAddressSpace(void* base, size_t bytes) {
    if (base != nullptr && bytes != 0)
        munmap(base, bytes);
}

bool commitPages(void* address, size_t bytes) {
    void* start = nullptr;
    size_t length = 0;
    // A range that covers no pages counts as success.
    if (!pageRange(address, bytes, true, start, length))
        return true;
    return mprotect(start, length, PROT_READ | PROT_WRITE) == 0;
}

void decommitPages(void* address, size_t bytes) {
    void* start = nullptr;
    size_t length = 0;
    if (!pageRange(address, bytes, false, start, length))
        return;
    madvise(start, length, MADV_DONTNEED);
    mprotect(start, length, PROT_NONE);
}

void resetPages(void* address, size_t bytes) {
    void* start = nullptr;
    size_t length = 0;
    if (pageRange(address, bytes, false, start, length))
        madvise(start, length, MADV_FREE);
}

}  // namespace Imra
