// The job manager: budgets from the machine's memory, grants of all, half
// or what fits below the low mark of a pass, waits served first in, first out, and the grants
// beyond the budget that keep a thread from waiting on itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "imra/Job.h"
#include "imra/WindowsJobManager.h"
#include "tests/imra/ImraTestSupport.h"

using namespace Imra;

namespace {

constexpr int32_t kUnit = WindowsJobManager::kUnitBytes;

// A job asking for TILES tiles of BYTES bytes a pass, registered for its
// lifetime.
class TestJob : public Job {
public:
    TestJob(JobManager& manager, int32_t tiles, int32_t bytes) : _manager(manager), _tiles(tiles), _bytes(bytes) {
        manager.registerJob(this);
    }
    ~TestJob() override { _manager.unregisterJob(this); }

    int32_t bytesPerUnit() override { return _bytes; }
    void bandGeometry(int32_t& bands, int32_t& unitsPerBand) override {
        bands = 3;
        unitsPerBand = _tiles;
    }
    bool isReversed() override { return false; }
    void position(int32_t& done, int32_t& total) override {
        done = 0;
        total = 3;
    }
    void run() override {}

    // Acquires the band and writes its first and last byte.
    int32_t take() {
        const BandRecord& band = acquireBand();
        const size_t bytes = static_cast<size_t>(band.unitCount) * static_cast<size_t>(band.bytesPerUnit);
        if (bytes != 0) {
            band.buffer[0] = 0x5A;
            band.buffer[bytes - 1] = 0x5A;
        }
        return band.unitCount;
    }

private:
    JobManager& _manager;
    int32_t _tiles;
    int32_t _bytes;
};

template <class T>
bool readyWithin(std::future<T>& future, int seconds) {
    return future.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        imratest::useFakeMemory(2u << 30, 1u << 30);
    }

    imratest::ServicesGuard _guard;
};

TEST_F(JobManagerTest, BudgetsFromTheMachinesMemory) {
    struct Case {
        uint32_t totalPhysical, availablePhysical;
        int32_t kilobytes;
        int32_t units, low, high;
    };
    const Case cases[] = {
        // 1 GiB available / 4048 = 265,252 KB, capped to 10,240 KB.
        {2u << 30, 1u << 30, 0, 640, 480, 800},
        {2u << 30, 1u << 30, -5, 640, 480, 800},
        // Little memory: the default follows it.
        {2u << 30, 4048u * 1000, 0, 63, 47, 78},
        {2u << 30, 1u << 30, 10, 2, 1, 2},
        {2u << 30, 1u << 30, 23, 2, 1, 2},
        {2u << 30, 1u << 30, 24, 2, 1, 2},
        {2u << 30, 1u << 30, 25, 2, 1, 2},
        {2u << 30, 1u << 30, 100, 7, 5, 8},
        // More than the machine has: the available memory instead.
        {512u << 20, 300u << 20, 100000000, 19200, 14400, 24000},
    };
    for (const Case& c : cases) {
        imratest::fakeMemory().totalPhysical = c.totalPhysical;
        imratest::fakeMemory().availablePhysical = c.availablePhysical;
        WindowsJobManager manager;
        EXPECT_EQ(manager.setMemoryBudget(c.kilobytes), c.high) << c.kilobytes;
        EXPECT_EQ(manager.getBudgetUnits(), c.units) << c.kilobytes;
        EXPECT_EQ(manager.getLowMark(), c.low) << c.kilobytes;
        EXPECT_EQ(manager.getMemoryBudget(), c.units * 16) << c.kilobytes;
        EXPECT_GE(manager.getArenaUnits(), c.units) << c.kilobytes;
        EXPECT_EQ(manager.getCommittedChunks(), 0);
    }
}

TEST_F(JobManagerTest, AllHalfOrWhatFitsOfAPass) {
    struct Case {
        int32_t alreadyInUse;  // units held by another job first
        int32_t tiles;         // asked for, of 4 units each
        int32_t granted;
    };
    // 640 units, low mark 480. A pass of 512 tiles, whose half does not fit
    // the budget, gets the tiles that fit below the low mark (at least one).
    const Case cases[] = {{0, 8, 8},     {400, 8, 8},   {447, 8, 8},   {448, 8, 4},   {460, 8, 4},
                          {623, 8, 4},   {624, 8, 1},   {635, 8, 1},   {636, 8, 0},   {0, 512, 120},
                          {400, 512, 20}, {476, 512, 1}, {600, 512, 1}};
    for (const Case& c : cases) {
        WindowsJobManager manager;
        manager.setMemoryBudget(0);
        std::unique_ptr<TestJob> holder;
        if (c.alreadyInUse > 0) {
            holder.reset(new TestJob(manager, 1, c.alreadyInUse * kUnit));
            // One tile of that size: granted whole below the budget.
            ASSERT_EQ(holder->take(), c.alreadyInUse < 640 ? 1 : 0);
        }
        EXPECT_EQ(manager.getUnitsInUse(), c.alreadyInUse);
        // What the pass would be lent with nothing else lent, whatever is.
        EXPECT_EQ(manager.tilesGrantedAlone(c.tiles, 4 * kUnit), c.tiles == 8 ? 8 : 120) << c.alreadyInUse;
        EXPECT_EQ(manager.tilesGrantedAlone(c.tiles, 4 * kUnit - 1), c.tiles == 8 ? 8 : 120) << c.alreadyInUse;
        if (c.granted == 0)
            continue;  // that job would wait: see the waiting tests
        TestJob job(manager, c.tiles, 4 * kUnit);
        EXPECT_EQ(job.take(), c.granted) << c.tiles << " asked with " << c.alreadyInUse << " in use";
        EXPECT_EQ(job.getBand().bytesPerUnit, 4 * kUnit);
        EXPECT_EQ(manager.getUnitsInUse(), c.alreadyInUse + 4 * c.granted);
        // A second request answers the grant it holds.
        EXPECT_EQ(manager.acquireBand(&job), c.granted);
        job.releaseBand();
        EXPECT_EQ(manager.getUnitsInUse(), c.alreadyInUse + 4 * c.granted);
    }
}

TEST_F(JobManagerTest, UnitsAreCommittedWhileInUse) {
    WindowsJobManager manager;
    manager.setMemoryBudget(0);
    {
        TestJob a(manager, 3, kUnit);       // 3 units: chunk 0
        TestJob b(manager, 2, kUnit + 1);   // 2 tiles of 2 units: units 3-6, chunks 0 and 1
        EXPECT_EQ(a.take(), 3);
        EXPECT_EQ(b.take(), 2);
        EXPECT_EQ(manager.getUnitsInUse(), 7);
        EXPECT_EQ(manager.getCommittedChunks(), 2);
        EXPECT_EQ(b.getBand().buffer, a.getBand().buffer + 3 * kUnit);
    }
    EXPECT_EQ(manager.getUnitsInUse(), 0);
    EXPECT_EQ(manager.getCommittedChunks(), 0);
}

TEST_F(JobManagerTest, OneThreadNeverWaitsOnItself) {
    WindowsJobManager manager;
    manager.setMemoryBudget(10);  // 2 units
    auto work = std::async(std::launch::async, [&] {
        TestJob first(manager, 1, kUnit);
        TestJob second(manager, 1, kUnit);
        TestJob third(manager, 4, kUnit);
        const int32_t a = first.take();
        const int32_t b = second.take();  // nothing else can free memory
        const int32_t c = third.take();
        return a * 100 + b * 10 + c;
    });
    ASSERT_TRUE(readyWithin(work, 10)) << "a thread waited for memory only it could free";
    EXPECT_EQ(work.get(), 111);
    EXPECT_EQ(manager.getUnitsInUse(), 0);
}

TEST_F(JobManagerTest, TileLargerThanTheBudgetIsGrantedBeyondIt) {
    WindowsJobManager manager;
    manager.setMemoryBudget(10);  // 2 units
    std::promise<void> held;
    std::promise<void> done;
    // Another thread holds units it could free, yet waiting could never
    // help a tile of 4 units.
    std::thread other([&] {
        TestJob job(manager, 1, kUnit);
        job.take();
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    auto big = std::async(std::launch::async, [&] {
        TestJob job(manager, 2, 4 * kUnit);
        return job.take();
    });
    const bool ready = readyWithin(big, 10);
    done.set_value();
    other.join();
    ASSERT_TRUE(ready);
    EXPECT_EQ(big.get(), 1);
    EXPECT_EQ(manager.getUnitsInUse(), 0);
}

TEST_F(JobManagerTest, WaitersAreWokenFirstInFirstOut) {
    WindowsJobManager manager;
    manager.setMemoryBudget(10);  // 2 units: one 1-unit tile at a time
    auto holder = std::make_unique<TestJob>(manager, 1, kUnit);
    ASSERT_EQ(holder->take(), 1);

    std::atomic<int> order{0};
    std::promise<void> releaseFirst;
    std::shared_future<void> releaseFirstSignal = releaseFirst.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        TestJob job(manager, 1, kUnit);
        job.take();
        const int position = ++order;
        releaseFirstSignal.wait();
        return position;
    });
    while (manager.getWaitingCount() < 1)
        std::this_thread::yield();
    auto second = std::async(std::launch::async, [&] {
        TestJob job(manager, 1, kUnit);
        job.take();
        return ++order;
    });
    while (manager.getWaitingCount() < 2)
        std::this_thread::yield();

    holder.reset();  // wakes the first waiter only
    while (order.load() < 1)
        std::this_thread::yield();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(manager.getWaitingCount(), 1);
    releaseFirst.set_value();  // its unregistration wakes the second
    ASSERT_TRUE(readyWithin(first, 10) && readyWithin(second, 10));
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 2);
    EXPECT_EQ(manager.getUnitsInUse(), 0);
}

TEST_F(JobManagerTest, ThreadsWaitingOnEachOtherDoNotDeadlock) {
    WindowsJobManager manager;
    manager.setMemoryBudget(64);  // 4 units, low mark 3
    std::promise<void> aHolds, bHolds;
    std::shared_future<void> aHeld = aHolds.get_future().share(), bHeld = bHolds.get_future().share();
    auto a = std::async(std::launch::async, [&] {
        TestJob small(manager, 1, kUnit);
        small.take();
        aHolds.set_value();
        bHeld.wait();
        TestJob large(manager, 1, 2 * kUnit);
        return large.take();
    });
    auto b = std::async(std::launch::async, [&] {
        aHeld.wait();
        TestJob small(manager, 1, kUnit);
        small.take();
        bHolds.set_value();
        TestJob large(manager, 1, 2 * kUnit);
        return large.take();
    });
    ASSERT_TRUE(readyWithin(a, 10) && readyWithin(b, 10)) << "the two threads waited on each other";
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(b.get(), 1);
    EXPECT_EQ(manager.getUnitsInUse(), 0);
}

TEST_F(JobManagerTest, UnregisteringAnUnknownJobChangesNothing) {
    WindowsJobManager manager;
    manager.setMemoryBudget(0);
    TestJob job(manager, 1, kUnit);
    class Stray : public Job {
        int32_t bytesPerUnit() override { return kUnit; }
        void bandGeometry(int32_t& b, int32_t& u) override { b = u = 1; }
        bool isReversed() override { return false; }
        void position(int32_t& d, int32_t& t) override { d = t = 0; }
        void run() override {}
    } stray;
    EXPECT_EQ(manager.acquireBand(&stray), 0);
    manager.unregisterJob(&stray);
    EXPECT_EQ(job.take(), 1);
}

}  // namespace
