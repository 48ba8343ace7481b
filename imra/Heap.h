#pragma once

#include <cstdint>

namespace Imra {

// Pages of memory handed out from one reserved range of address space.
class Heap {
public:
    virtual ~Heap() = default;
    // N pages, committed; null when the lock is not had within TIMEOUT
    // milliseconds, the block table is full, or no free block is long
    // enough.
    virtual void* allocate(int32_t pageCount, uint32_t timeout) = 0;
    virtual void* allocateWait(int32_t pageCount) = 0;
    // Moves the allocation at ADDRESS down into a free block just before
    // it (contents not kept) and updates ADDRESS; answers the address.
    virtual void* slideDown(void*& address) = 0;
    // Lets the system drop the block's contents; its pages stay usable.
    virtual void reset(void* address) = 0;
    // Frees the block starting at ADDRESS and clears ADDRESS; an address
    // that starts no block is ignored.
    virtual void free(void*& address) = 0;
    virtual int32_t getFreePages() = 0;
    virtual int32_t getPageCount() = 0;
    virtual int32_t getPageSizeBytes() = 0;
};

}  // namespace Imra
