#pragma once

#include <cstdint>
#include <mutex>

#include "imra/Heap.h"

namespace Imra {

// A page heap over one reserved range of address space, sized from the
// machine's memory. At most 64 blocks, kept in address order; pages are
// committed while their block is in use.
class WinHeap : public Heap {
public:
    static constexpr int kMaxBlocks = 64;

    // Page size in kilobytes and the pages wanted; 0 pages asks for a size
    // derived from the machine's memory.
    WinHeap(int32_t pageSizeKb, int32_t pageCount);
    WinHeap(const WinHeap&) = delete;
    WinHeap& operator=(const WinHeap&) = delete;
    ~WinHeap() override;

    void* allocate(int32_t pageCount, uint32_t timeout) override;
    void* allocateWait(int32_t pageCount) override;
    void* slideDown(void*& address) override;
    void reset(void* address) override;
    void free(void*& address) override;
    int32_t getFreePages() override;
    int32_t getPageCount() override;
    int32_t getPageSizeBytes() override;

    struct Block {
        uint8_t* address;
        int32_t pages;
        bool inUse;
    };
    // The block table as it stands, for tests.
    int32_t getBlockCount();
    Block getBlock(int32_t index);

private:
    // Index of the block starting at ADDRESS, or -1.
    int32_t findBlock(const void* address) const;
    size_t bytesOf(int32_t pages) const;
    void insertBlock(int32_t index, const Block& block);
    void eraseBlock(int32_t index);

    uint8_t* _base;
    std::recursive_timed_mutex _lock;
    int32_t _pageSizeKb;
    int32_t _pageCount;
    int32_t _blockCount;
    Block _blocks[kMaxBlocks];
};

}  // namespace Imra
