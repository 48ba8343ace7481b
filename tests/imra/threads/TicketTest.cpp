// The run time's pool of 200 I/O tickets across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "imra/WindowsRunTime.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using imratest::PathSpec;

namespace {

// Fails the test instead of hanging when FUTURE is not ready in time.
template <class T>
bool readyWithin(std::future<T>& future, int seconds) {
    return future.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

// The file's byte i holds i cut to a byte, so a one-byte read at offset k below 256 returns k,
// which is how the reads below check their results.
class TicketPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> content(4096);
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<uint8_t>(i);
        vextest::writeFile(_dir.file("data"), content.data(), content.size());
        _id = _runTime.openFile(PathSpec(_dir.file("data")));
        ASSERT_GT(_id, 0);
    }

    // Issues COUNT one-byte reads at offsets 0 to COUNT - 1, all into BUFFER; every returned
    // ticket stays claimed until the caller releases it.
    std::vector<FileIOTicket*> claim(int count, uint8_t* buffer) {
        std::vector<FileIOTicket*> tickets;
        for (int i = 0; i < count; ++i)
            tickets.push_back(_runTime.readAsync(buffer, 1, static_cast<uint32_t>(i), 0, _id));
        return tickets;
    }

    vextest::ScratchDir _dir;
    WindowsRunTime _runTime;
    int32_t _id = -1;
};

TEST_F(TicketPoolTest, ThreadHoldingEveryTicketFailsAtOnce) {
    uint8_t byte = 0;
    std::vector<FileIOTicket*> held = claim(WindowsRunTime::kTicketCount, &byte);
    EXPECT_EQ(_runTime.getClaimedTicketCount(), WindowsRunTime::kTicketCount);
    for (FileIOTicket* ticket : held)
        EXPECT_TRUE(ticket->wait(0));

    // When the only thread holding every ticket asks for one more, the request fails at once with
    // kTicketOtherError instead of waiting for itself, and the failed ticket must still be
    // released.
    FileIOTicket* extra = _runTime.readAsync(&byte, 1, 0, 0, _id);
    EXPECT_EQ(extra->getState(), kTicketFailed);
    EXPECT_EQ(extra->getError(), kTicketOtherError);
    EXPECT_FALSE(extra->waitForever());
    _runTime.releaseTicket(extra);

    // One ticket back in the pool serves the next request.
    _runTime.releaseTicket(held.back());
    held.pop_back();
    // Offset 5 of the fixture's file holds the byte 5.
    FileIOTicket* next = _runTime.readAsync(&byte, 1, 5, 0, _id);
    EXPECT_TRUE(next->waitForever());
    EXPECT_EQ(byte, 5);
    held.push_back(next);
    for (FileIOTicket* ticket : held)
        _runTime.releaseTicket(ticket);
    // A count of 0 shows every ticket, the failed one among them, went back to the pool.
    EXPECT_EQ(_runTime.getClaimedTicketCount(), 0);
}

TEST_F(TicketPoolTest, FullPoolWaitsForAnotherThreadsRelease) {
    uint8_t byte = 0;
    std::vector<FileIOTicket*> held;
    std::promise<void> claimed;
    std::promise<void> release;
    std::thread holder([&] {
        uint8_t own = 0;
        held = claim(WindowsRunTime::kTicketCount, &own);
        claimed.set_value();
        release.get_future().wait();
        _runTime.releaseTicket(held[17]);
    });
    claimed.get_future().wait();

    // The request runs on a third thread, because the test thread must stay free to let the holder
    // release a ticket.
    auto request = std::async(std::launch::async, [&] {
        FileIOTicket* ticket = _runTime.readAsync(&byte, 1, 77, 0, _id);
        const bool ok = ticket->waitForever();
        _runTime.releaseTicket(ticket);
        return ok;
    });
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the request must wait while another thread holds every ticket";
    release.set_value();
    // Releasing held[17] frees one ticket, which the waiting request takes for its read at offset
    // 77, giving the byte 77.
    ASSERT_TRUE(readyWithin(request, 10)) << "the request was never served";
    EXPECT_TRUE(request.get());
    EXPECT_EQ(byte, 77);
    holder.join();
    // Index 17 is skipped because the holder thread already released that ticket.
    for (size_t i = 0; i < held.size(); ++i) {
        if (i != 17)
            _runTime.releaseTicket(held[i]);
    }
    EXPECT_EQ(_runTime.getClaimedTicketCount(), 0);
}

TEST_F(TicketPoolTest, TwoThreadsSharingAFullPoolDoNotDeadlock) {
    // Each thread holds half the pool and asks for one more: the first to
    // ask waits for the other, the other can only fail (every holder is
    // waiting or itself), gives its tickets back, and so serves the first.
    std::promise<void> firstHalf;
    std::promise<void> secondHalf;
    std::atomic<int> failures{0};
    auto run = [&](std::promise<void>& mine, std::promise<void>& theirs) {
        uint8_t own = 0;
        std::vector<FileIOTicket*> held = claim(WindowsRunTime::kTicketCount / 2, &own);
        mine.set_value();
        theirs.get_future().wait();
        // The extra ticket is released whether it failed or was served.
        FileIOTicket* extra = _runTime.readAsync(&own, 1, 0, 0, _id);
        if (extra->getError() == kTicketOtherError)
            ++failures;
        _runTime.releaseTicket(extra);
        for (FileIOTicket* ticket : held)
            _runTime.releaseTicket(ticket);
    };
    auto a = std::async(std::launch::async, [&] { run(firstHalf, secondHalf); });
    auto b = std::async(std::launch::async, [&] { run(secondHalf, firstHalf); });
    ASSERT_TRUE(readyWithin(a, 10) && readyWithin(b, 10)) << "the threads deadlocked";
    // At most one of the two extra requests may fail; the other must be served from the tickets
    // the failing thread gives back.
    EXPECT_LE(failures.load(), 1);
    EXPECT_EQ(_runTime.getClaimedTicketCount(), 0);
}

// Each thread writes its own 512-byte block per round at offset (t * 150 + round) * 512, so no two
// blocks overlap; for thread 1, round 2 that is 152 * 512 = 77,824.
TEST_F(TicketPoolTest, ManyThreadsReadAndWriteTheirOwnRegions) {
    const int32_t scratch = _runTime.createTemporaryFile(PathSpec(_dir.file("scratch")));
    ASSERT_GT(scratch, 0);
    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    constexpr uint32_t kBlock = 512;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> out(kBlock), in(kBlock);
            for (int round = 0; round < kRounds; ++round) {
                for (uint32_t i = 0; i < kBlock; ++i)
                    out[i] = static_cast<uint8_t>(t * 40 + round + i);
                const uint32_t offset = static_cast<uint32_t>((t * kRounds + round) * kBlock);
                FileIOTicket* write = _runTime.writeAsync(out.data(), kBlock, offset, 0, scratch);
                if (!write->waitForever())
                    ++mismatches;
                _runTime.releaseTicket(write);
                FileIOTicket* read = _runTime.readAsync(in.data(), kBlock, offset, 0, scratch);
                // A failed wait or a read differing from what was just written counts as a
                // mismatch.
                if (!read->waitForever() || in != out)
                    ++mismatches;
                _runTime.releaseTicket(read);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The blocks tile the file from offset 0 without gaps, so its size is 6 * 150 * 512 = 460,800
    // bytes.
    EXPECT_EQ(_runTime.getFileSize(scratch), int64_t{kThreads} * kRounds * kBlock);
    EXPECT_EQ(_runTime.getClaimedTicketCount(), 0);
}

}  // namespace
