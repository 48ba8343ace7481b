// Readers-writer lock, mutex lock and event across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "imra/WinLocks.h"

using namespace Imra;

namespace {

// A free lock reports -1; after two lockRead calls on one thread it reports 1, and only once both
// unlockRead calls have brought it back to -1 does lockWrite with a zero timeout succeed without
// waiting.
TEST(WinReadWriteLockTest, ReadersLeaveTheTokenForAWriter) {
    WinReadWriteLock lock;
    EXPECT_EQ(lock.getReaderCount(), -1);
    EXPECT_TRUE(lock.lockRead(kInfinite));
    EXPECT_TRUE(lock.lockRead(kInfinite));  // the same thread reads again
    EXPECT_EQ(lock.getReaderCount(), 1);
    lock.unlockRead();
    lock.unlockRead();
    EXPECT_EQ(lock.getReaderCount(), -1);
    EXPECT_TRUE(lock.lockWrite(0));
    lock.unlockWrite();
    // An extra unlock changes nothing.
    lock.unlockRead();
    EXPECT_EQ(lock.getReaderCount(), -1);
}

TEST(WinReadWriteLockTest, TimeoutsAnswerFalseAndLeaveTheLockAsItWas) {
    WinReadWriteLock lock;
    ASSERT_TRUE(lock.lockRead(kInfinite));
    // The writer runs on its own thread so that it meets the main thread's read lock as another
    // thread's, and gives up after 30 ms with false.
    std::thread writer([&] { EXPECT_FALSE(lock.lockWrite(30)); });
    writer.join();
    // The failed writer took nothing: readers still pass, and a writer gets
    // the lock once the reader has gone.
    std::thread reader([&] {
        EXPECT_TRUE(lock.lockRead(0));
        lock.unlockRead();
    });
    reader.join();
    // Dropping the main thread's read lock leaves no holder, so the writer on the next thread can
    // succeed with a zero timeout.
    lock.unlockRead();
    std::thread writerAgain([&] {
        EXPECT_TRUE(lock.lockWrite(0));
        lock.unlockWrite();
    });
    writerAgain.join();

    // While the main thread holds the write lock, another thread's reader and writer both time
    // out; after unlockWrite the count is back to -1 and a read passes at once.
    ASSERT_TRUE(lock.lockWrite(kInfinite));
    std::thread blockedReader([&] { EXPECT_FALSE(lock.lockRead(30)); });
    blockedReader.join();
    std::thread blockedWriter([&] { EXPECT_FALSE(lock.lockWrite(30)); });
    blockedWriter.join();
    lock.unlockWrite();
    EXPECT_EQ(lock.getReaderCount(), -1);
    EXPECT_TRUE(lock.lockRead(0));
    lock.unlockRead();
}

// The phase flag is a handshake: 1 means the second thread holds its read lock, 2 lets it release
// that lock, which is what frees the waiting writer.
TEST(WinReadWriteLockTest, WriterWaitsForTheLastReader) {
    WinReadWriteLock lock;
    std::atomic<int> phase{0};
    ASSERT_TRUE(lock.lockRead(kInfinite));
    std::thread second([&] {
        EXPECT_TRUE(lock.lockRead(kInfinite));
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        lock.unlockRead();
    });
    while (phase != 1)
        std::this_thread::yield();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(lock.lockWrite(kInfinite));
        written = true;
        lock.unlockWrite();
    });
    lock.unlockRead();
    // The 20 ms pause gives the writer time to get in if one remaining reader failed to keep it
    // out.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written.load());  // one reader still holds the lock
    phase = 2;
    second.join();
    writer.join();
    EXPECT_TRUE(written.load());
}

// With (i + t) % 3 == 0, about one iteration in three on each thread writes; writers bump both
// counters under the write lock, so a reader seeing them differ under its read lock has met a
// half-done write.
TEST(WinReadWriteLockTest, WritersExcludeEachOtherAndReaders) {
    WinReadWriteLock lock;
    int64_t shared[2] = {0, 0};  // a writer keeps both equal
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 3 == 0) {
                    lock.lockWrite(kInfinite);
                    ++shared[0];
                    ++shared[1];
                    lock.unlockWrite();
                } else {
                    lock.lockRead(kInfinite);
                    if (shared[0] != shared[1])
                        torn = true;
                    lock.unlockRead();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(shared[0], shared[1]);
    EXPECT_EQ(lock.getReaderCount(), -1);
}

// Each thread locks twice before unlocking twice, so a second lock by the owning thread must not
// block; 4 threads of 1000 increments reach 4000 only if no two threads were inside at once.
TEST(WinMutexLockTest, OwnerReentersOthersWait) {
    WinMutexLock mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                mutex.lock();
                mutex.lock();
                ++counter;
                mutex.unlock();
                mutex.unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4000);
}

// set(1) signals the event, while set with 2 or 0 leaves it unsignalled, even straight after
// set(1).
TEST(WinEventTest, SetOnlyByOneResetOtherwise) {
    WinEvent event;
    EXPECT_FALSE(event.wait(0));
    event.set(1);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));  // manual reset: stays signalled
    event.set(2);
    EXPECT_FALSE(event.wait(0));
    event.set(1);
    event.set(0);
    EXPECT_FALSE(event.wait(10));

    // The setter sleeps 10 ms so that waitForever is most likely already blocked when set(1)
    // arrives, and must then return true.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.set(1);
    });
    EXPECT_TRUE(event.waitForever());
    setter.join();
}

}  // namespace
