/*
 * Carves one reserved address range into page blocks, kept in an address-ordered table of at most
 * kMaxBlocks entries. allocate splits the lowest free block that is large enough and commits its
 * pages. free decommits a block and merges it with free neighbours. slideDown swaps an in-use
 * block with a free block just below it. Each method that reads or changes the table takes the
 * recursive timed mutex. The heap's size is fixed at construction by heapSizeKb.
 */
#include "imra/WinHeap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "imra/Locks.h"
#include "imra/SystemServices.h"
#include "imra/VirtualMemory.h"

namespace Imra {

namespace {

// The heap's size in kilobytes for PAGE_SIZE_KB x PAGE_COUNT wanted.
int64_t heapSizeKb(int32_t pageSizeKb, int32_t pageCount) {
    MemoryStatus status;
    systemServices().memoryStatus(status);
    const double availableVirtual = static_cast<double>(status.availableVirtual >> 10);
    const double totalPhysical = static_cast<double>(status.totalPhysical >> 10);
    const int64_t requested = int64_t{pageSizeKb} * pageCount;
    // Example with no pages requested, 8388608 KB of free virtual space and 4194304 KB of physical
    // memory: min(4194304, 1258291) gives 1258291 KB.
    if (requested == 0)
        return std::min(static_cast<int64_t>(std::floor(0.5 * availableVirtual)),
                        static_cast<int64_t>(0.3 * totalPhysical));
    // A request is granted whole when it fits in three quarters of the free virtual space.
    // Otherwise it is cut to the smaller of that and 80 percent of physical memory.
    if (static_cast<double>(requested) <= 0.75 * availableVirtual)
        return requested;
    return std::min(static_cast<int64_t>(std::floor(0.75 * availableVirtual)),
                    static_cast<int64_t>(0.8 * totalPhysical));
}

}  // namespace

WinHeap::WinHeap(int32_t pageSizeKb, int32_t pageCount)
    : _base(nullptr), _pageSizeKb(pageSizeKb), _pageCount(0), _blockCount(0), _blocks{} {
    if (pageSizeKb <= 0 || pageCount < 0)
        return;
    // Only whole pages count: 1000 KB with 64 KB pages gives 15 pages. Any failure leaves a heap
    // with no blocks, so every allocate then returns null.
    const int64_t pages = heapSizeKb(pageSizeKb, pageCount) / pageSizeKb;
    if (pages <= 0 || pages > INT32_MAX)
        return;
    _base = static_cast<uint8_t*>(reserveAddressSpace(static_cast<size_t>(pages) * pageSizeKb * 1024));
    if (_base == nullptr)
        return;
    _pageCount = static_cast<int32_t>(pages);
    _blocks[0] = Block{_base, _pageCount, false};
    _blockCount = 1;
}

WinHeap::~WinHeap() { releaseAddressSpace(_base, bytesOf(_pageCount)); }

size_t WinHeap::bytesOf(int32_t pages) const { return static_cast<size_t>(pages) * _pageSizeKb * 1024; }

int32_t WinHeap::findBlock(const void* address) const {
    for (int32_t i = 0; i < _blockCount; ++i) {
        if (_blocks[i].address == address)
            return i;
    }
    return -1;
}

void WinHeap::insertBlock(int32_t index, const Block& block) {
    // Shifts the tail up one slot; the caller must keep _blockCount below kMaxBlocks.
    std::copy_backward(_blocks + index, _blocks + _blockCount, _blocks + _blockCount + 1);
    _blocks[index] = block;
    ++_blockCount;
}

void WinHeap::eraseBlock(int32_t index) {
    std::copy(_blocks + index + 1, _blocks + _blockCount, _blocks + index);
    --_blockCount;
}

void* WinHeap::allocate(int32_t pageCount, uint32_t timeout) {
    std::unique_lock<std::recursive_timed_mutex> lock(_lock, std::defer_lock);
    if (timeout == kInfinite)
        lock.lock();
    else if (!lock.try_lock_for(std::chrono::milliseconds(timeout)))
        return nullptr;
    // A request for no pages would make a block of no length at the
    // address of the next one.
    if (_blockCount == kMaxBlocks || pageCount <= 0)
        return nullptr;
    // First fit: the scan stops at the lowest-addressed free block with enough pages.
    int32_t i = 0;
    while (i < _blockCount && (_blocks[i].inUse || _blocks[i].pages < pageCount))
        ++i;
    if (i == _blockCount)
        return nullptr;
    Block& block = _blocks[i];
    // Example: asking for 3 pages of a free 10-page block leaves a 3-page block in use and a free
    // 7-page block after it. The earlier kMaxBlocks check keeps room for the new entry.
    if (block.pages > pageCount) {
        const Block rest{block.address + bytesOf(pageCount), block.pages - pageCount, false};
        block.pages = pageCount;
        insertBlock(i + 1, rest);
    }
    _blocks[i].inUse = true;
    commitPages(_blocks[i].address, bytesOf(pageCount));
    return _blocks[i].address;
}

void* WinHeap::allocateWait(int32_t pageCount) { return allocate(pageCount, kInfinite); }

void* WinHeap::slideDown(void*& address) {
    // The lowest block has nothing below it; this check runs before the lock is taken.
    if (address == _base)
        return address;
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    const int32_t i = findBlock(address);
    if (i <= 0 || _blocks[i - 1].inUse)
        return address;
    Block& before = _blocks[i - 1];
    Block& moved = _blocks[i];
    // placed keeps the moved block's size but takes the lower address. freed takes before.pages
    // just above it, so the two entries still cover the same span in order.
    const Block freed{before.address + bytesOf(moved.pages), before.pages, false};
    const Block placed{before.address, moved.pages, true};
    decommitPages(freed.address, bytesOf(freed.pages));
    commitPages(placed.address, bytesOf(placed.pages));
    before = placed;
    moved = freed;
    address = placed.address;
    return address;
}

void WinHeap::reset(void* address) {
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    const int32_t i = findBlock(address);
    // Only blocks in use are reset; their pages stay committed and accessible but may lose their
    // contents.
    if (i >= 0 && _blocks[i].inUse)
        resetPages(_blocks[i].address, bytesOf(_blocks[i].pages));
}

void WinHeap::free(void*& address) {
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    int32_t i = findBlock(address);
    if (i < 0 || !_blocks[i].inUse)
        return;
    decommitPages(_blocks[i].address, bytesOf(_blocks[i].pages));
    _blocks[i].inUse = false;
    // Merging first with the block below and then with the one above joins the freed block with
    // free neighbours on both sides. Example: free 2, freed 3 and free 4 become one free entry of
    // 9 pages.
    if (i > 0 && !_blocks[i - 1].inUse) {
        _blocks[i - 1].pages += _blocks[i].pages;
        eraseBlock(i);
        --i;
    }
    if (i + 1 < _blockCount && !_blocks[i + 1].inUse) {
        _blocks[i].pages += _blocks[i + 1].pages;
        eraseBlock(i + 1);
    }
    // The caller's pointer is cleared only on success; an unknown or already free address leaves
    // it as it is.
    address = nullptr;
}

int32_t WinHeap::getFreePages() {
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    int32_t pages = 0;
    for (int32_t i = 0; i < _blockCount; ++i)
        pages += _blocks[i].inUse ? 0 : _blocks[i].pages;
    return pages;
}

int32_t WinHeap::getPageCount() { return _pageCount; }

int32_t WinHeap::getPageSizeBytes() { return _pageSizeKb * 1024; }

int32_t WinHeap::getBlockCount() {
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    return _blockCount;
}

WinHeap::Block WinHeap::getBlock(int32_t index) {
    std::lock_guard<std::recursive_timed_mutex> lock(_lock);
    return index >= 0 && index < _blockCount ? _blocks[index] : Block{nullptr, 0, false};
}

}  // namespace Imra
