// The page heap: sizing from the machine's memory, first-fit blocks that
// split and merge, the 64-block table, sliding down.

#include <gtest/gtest.h>

#include <cstring>

#include "ImraTestSupport.h"
#include "imra/WinHeap.h"

using namespace Imra;

namespace {

class WinHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 1 GiB of physical memory, 2 GiB of address space.
        imratest::useFakeMemory(1u << 30, 1u << 29);
    }

    imratest::ServicesGuard _guard;
};

TEST_F(WinHeapTest, SizedFromTheMachinesMemory) {
    struct Case {
        int32_t pageSizeKb;
        int32_t pageCount;
        int32_t pages;
    };
    const Case cases[] = {
        // min(1 GiB, 0.3 x 1 GiB) = 314,572 KB.
        {64, 0, 4915},
        // Within 0.75 of the address space: exactly what was asked.
        {64, 100, 100},
        {4, 393216, 393216},
        // Beyond it: min(0.75 x 2 GiB, 0.8 x 1 GiB) = 838,860 KB.
        {64, 30000, 13107},
        {0, 10, 0},
    };
    for (const Case& c : cases) {
        WinHeap heap(c.pageSizeKb, c.pageCount);
        EXPECT_EQ(heap.getPageCount(), c.pages) << c.pageSizeKb << " x " << c.pageCount;
        EXPECT_EQ(heap.getFreePages(), c.pages);
        EXPECT_EQ(heap.getPageSizeBytes(), c.pageSizeKb * 1024);
    }
}

TEST_F(WinHeapTest, BlocksSplitAndMergeBack) {
    WinHeap heap(64, 16);
    void* a = heap.allocate(3, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(heap.getBlockCount(), 2);
    EXPECT_EQ(heap.getBlock(0).pages, 3);
    EXPECT_TRUE(heap.getBlock(0).inUse);
    EXPECT_EQ(heap.getBlock(1).pages, 13);
    EXPECT_FALSE(heap.getBlock(1).inUse);
    std::memset(a, 0xAB, 3 * 65536);  // committed: usable

    void* b = heap.allocateWait(5);
    void* c = heap.allocate(8, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 3 * 65536);
    EXPECT_EQ(heap.getFreePages(), 0);
    EXPECT_EQ(heap.allocate(1, 0), nullptr);

    // Freeing the middle, then the first, merges them; the last joins all.
    void* middle = b;
    heap.free(middle);
    EXPECT_EQ(middle, nullptr);
    EXPECT_EQ(heap.getBlockCount(), 3);
    heap.free(a);
    EXPECT_EQ(heap.getBlockCount(), 2);
    EXPECT_EQ(heap.getBlock(0).pages, 8);
    void* notAStart = static_cast<uint8_t*>(c) + 1;
    heap.free(notAStart);
    EXPECT_NE(notAStart, nullptr);
    EXPECT_EQ(heap.getFreePages(), 8);
    heap.free(c);
    EXPECT_EQ(heap.getBlockCount(), 1);
    EXPECT_EQ(heap.getFreePages(), 16);
    // A fresh allocation sees zeroed pages again.
    auto* again = static_cast<uint8_t*>(heap.allocate(3, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(heap.allocate(0, 0), nullptr);
}

TEST_F(WinHeapTest, SixtyFourBlocksFillTheTable) {
    WinHeap heap(4, 100);
    for (int i = 0; i < WinHeap::kMaxBlocks - 1; ++i)
        ASSERT_NE(heap.allocate(1, 0), nullptr) << i;
    EXPECT_EQ(heap.getBlockCount(), WinHeap::kMaxBlocks);
    EXPECT_EQ(heap.getFreePages(), 37);
    EXPECT_EQ(heap.allocate(1, 0), nullptr) << "a free block exists but the table is full";
}

TEST_F(WinHeapTest, SlideDownMovesIntoTheFreeBlockBefore) {
    WinHeap heap(4, 10);
    void* first = heap.allocate(2, 0);
    void* second = heap.allocate(3, 0);
    void* firstCopy = first;
    // The first block answers at once.
    EXPECT_EQ(heap.slideDown(firstCopy), first);
    heap.free(first);
    void* moved = second;
    EXPECT_EQ(heap.slideDown(moved), heap.getBlock(0).address);
    EXPECT_EQ(moved, heap.getBlock(0).address);
    EXPECT_EQ(heap.getBlock(0).pages, 3);
    EXPECT_TRUE(heap.getBlock(0).inUse);
    EXPECT_EQ(heap.getBlock(1).pages, 2);
    EXPECT_FALSE(heap.getBlock(1).inUse);
    std::memset(moved, 1, 3 * 4096);
    // With an in-use block before it nothing moves.
    void* third = heap.allocate(1, 0);
    void* stay = heap.allocate(1, 0);
    void* stayCopy = stay;
    EXPECT_EQ(heap.slideDown(stayCopy), stay);
    heap.reset(moved);  // contents may go, pages stay usable
    static_cast<uint8_t*>(moved)[0] = 2;
    heap.free(third);
    heap.free(stay);
    heap.free(moved);
    EXPECT_EQ(heap.getFreePages(), 10);
}

}  // namespace
