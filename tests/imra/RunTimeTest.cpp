// The run time: files by id, asynchronous reads and writes through
// tickets, memory and volume figures, logging and assertions.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

#include "ImraTestSupport.h"
#include "imra/WinHeap.h"
#include "imra/WindowsRunTime.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using imratest::fileSpec;
using imratest::PathSpec;

namespace {

// Waits for a ticket and gives it back; answers (state, error, bytes).
struct Outcome {
    bool waited;
    int32_t state;
    int32_t error;
    int64_t bytes;
};

// All four figures are read before releaseTicket, because a released ticket belongs to the run
// time again and is not touched afterwards.
Outcome finish(WindowsRunTime& runTime, FileIOTicket* ticket) {
    Outcome outcome{ticket->waitForever(), ticket->getState(), ticket->getError(), ticket->getBytesTransferred()};
    runTime.releaseTicket(ticket);
    return outcome;
}

// Byte i is seed + 7*i + i/256 cut to 8 bits: seed 3 gives 3, 10, 17, and at i = 256 gives (3 +
// 1792 + 1) mod 256 = 4. Each piece gets its own seed, so a piece written at the wrong offset
// shows up as a mismatch.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

TEST(RunTimeTest, ScatteredWritesMakeTheExpectedFile) {
    // The file is compared with the external cmp tool, so the test stops at once when that tool is
    // missing.
    ASSERT_TRUE(vextest::requireTool("cmp"));
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    const int32_t id = runTime.createFile(PathSpec(dir.file("out.bin")));
    ASSERT_GT(id, 0);

    // Pieces written out of order.
    struct Piece {
        uint64_t offset;
        size_t size;
    };
    // The pieces tile 0..75000 with no gap or overlap: 0+4096, 4096+1, 4097+15903 = 20000,
    // 20000+50000 = 70000, 70000+5000 = 75000. So every byte is written once, and a 4096 edge and
    // a one-byte piece are both covered.
    const Piece pieces[] = {{70000, 5000}, {0, 4096}, {4096, 1}, {20000, 50000}, {4097, 15903}};
    std::vector<uint8_t> expected(75000, 0);
    // Each buffer must live until its ticket finishes, since the write is asynchronous and the
    // ticket keeps the pointer. Growing the outer vector moves inner vectors without moving their
    // data, so earlier pointers stay valid.
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<FileIOTicket*> tickets;
    for (size_t i = 0; i < sizeof pieces / sizeof pieces[0]; ++i) {
        buffers.push_back(pattern(pieces[i].size, static_cast<uint8_t>(i * 31)));
        std::copy(buffers[i].begin(), buffers[i].end(), expected.begin() + static_cast<long>(pieces[i].offset));
        // The 64-bit offset goes in as low and high 32-bit halves; every offset here is under 4
        // GiB, so the high half is 0.
        tickets.push_back(runTime.writeAsync(buffers[i].data(), static_cast<uint32_t>(pieces[i].size),
                                             static_cast<uint32_t>(pieces[i].offset),
                                             static_cast<int32_t>(pieces[i].offset >> 32), id));
        // Each write is still pending right after submission, so all five are in flight before any
        // is waited on.
        EXPECT_EQ(tickets.back()->getState(), kTicketPending);
        EXPECT_EQ(tickets.back()->getBuffer(), buffers[i].data());
    }
    for (FileIOTicket* ticket : tickets) {
        const Outcome outcome = finish(runTime, ticket);
        EXPECT_TRUE(outcome.waited);
        EXPECT_EQ(outcome.state, kTicketDone);
        EXPECT_EQ(outcome.error, kTicketNoError);
    }
    EXPECT_EQ(runTime.getClaimedTicketCount(), 0);
    runTime.closeFile(id);
    vextest::writeFile(dir.file("expected.bin"), expected.data(), expected.size());
    const vextest::CommandResult cmp = vextest::run({"cmp", dir.file("out.bin"), dir.file("expected.bin")});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output << cmp.errors;

    // Reopened with openFile and read back in one 75000-byte request, which checks the read path
    // against the image cmp accepted.
    const int32_t readId = runTime.openFile(PathSpec(dir.file("out.bin")));
    ASSERT_GT(readId, 0);
    std::vector<uint8_t> back(75000);
    EXPECT_TRUE(finish(runTime, runTime.readAsync(back.data(), 75000, 0, 0, readId)).waited);
    EXPECT_EQ(back, expected);
    runTime.closeFile(readId);
}

TEST(RunTimeTest, FailedRequestsReportThroughTheTicket) {
    vextest::ScratchDir dir;
    const std::vector<uint8_t> content = pattern(1000, 3);
    vextest::writeFile(dir.file("in.bin"), content.data(), content.size());
    WindowsRunTime runTime;
    const int32_t id = runTime.openFile(PathSpec(dir.file("in.bin")));
    ASSERT_GT(id, 0);
    // Filled with 0xEE so any byte no request wrote stays recognisable; 2000 bytes leave room for
    // every count asked below.
    std::vector<uint8_t> buffer(2000, 0xEE);

    struct Case {
        const char* what;
        uint32_t count;
        uint32_t offset;
        int32_t fileId;
        Outcome expected;
    };
    // The file is 1000 bytes long. A read starting at or after 1000 fails with end of file and
    // moves nothing. 100 bytes from 950 stop at the end and finish with 1000 - 950 = 50 bytes. The
    // id id + 40 names no open file, and a zero count finishes at once.
    const Case cases[] = {
        {"read at the end", 10, 1000, id, {false, kTicketFailed, kTicketEndOfFile, 0}},
        {"read past the end", 10, 5000, id, {false, kTicketFailed, kTicketEndOfFile, 0}},
        {"unknown file id", 10, 0, id + 40, {false, kTicketFailed, kTicketNoFile, 0}},
        {"read straddling the end", 100, 950, id, {true, kTicketDone, kTicketNoError, 50}},
        {"whole file", 1000, 0, id, {true, kTicketDone, kTicketNoError, 1000}},
        {"nothing asked", 0, 0, id, {true, kTicketDone, kTicketNoError, 0}},
    };
    for (const Case& c : cases) {
        FileIOTicket* ticket = runTime.readAsync(buffer.data(), c.count, c.offset, 0, c.fileId);
        // A failed request keeps its ticket until it is released.
        if (c.expected.state == kTicketFailed) {
            // A failure found while submitting is already on the ticket when readAsync returns,
            // and the ticket stays claimed until finish releases it.
            EXPECT_EQ(ticket->getState(), kTicketFailed) << c.what;
            EXPECT_EQ(runTime.getClaimedTicketCount(), 1) << c.what;
        }
        const Outcome outcome = finish(runTime, ticket);
        EXPECT_EQ(outcome.waited, c.expected.waited) << c.what;
        EXPECT_EQ(outcome.state, c.expected.state) << c.what;
        EXPECT_EQ(outcome.error, c.expected.error) << c.what;
        EXPECT_EQ(outcome.bytes, c.expected.bytes) << c.what;
    }
    // The whole-file read filled the first 1000 bytes, and the zero-count read after it changed
    // none of them.
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
    // The failed tickets were reused and started with no error.
    EXPECT_EQ(runTime.getClaimedTicketCount(), 0);

    // Writing to a file opened for reading fails with the other error.
    const Outcome refused = finish(runTime, runTime.writeAsync(buffer.data(), 10, 0, 0, id));
    // A write to an id opened by openFile fails with the other-error code, not with the
    // end-of-file or no-file codes above.
    EXPECT_EQ(refused.state, kTicketFailed);
    EXPECT_EQ(refused.error, kTicketOtherError);
}

// An I/O seam that moves at most 7 bytes a call and is interrupted every
// other call.
ssize_t choppyRead(int fd, void* buffer, size_t count, off_t offset) {
    // The counter is static, so it keeps counting across every call in the process; each
    // even-numbered call fails with EINTR, and the run time has to retry it.
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    // At most 7 bytes per call, so a 333-byte read needs 48 successful calls (47 * 7 = 329, then
    // 4).
    return ::pread(fd, buffer, count < 7 ? count : 7, offset);
}

// At most 5 bytes per call, so 333 bytes take 67 calls (66 * 5 = 330, then 3).
ssize_t choppyWrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count < 5 ? count : 5, offset);
}

TEST(RunTimeTest, InterruptedAndPartialTransfersAreResumed) {
    imratest::ServicesGuard guard;
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    const int32_t id = runTime.createTemporaryFile(PathSpec(dir.file("scratch")));
    ASSERT_GT(id, 0);
    systemServices().pread = choppyRead;
    systemServices().pwrite = choppyWrite;
    const std::vector<uint8_t> data = pattern(333, 9);
    // A count of 333 shows the run time kept calling after each short write until the whole
    // request was out.
    EXPECT_EQ(finish(runTime, runTime.writeAsync(data.data(), 333, 11, 0, id)).bytes, 333);
    std::vector<uint8_t> back(333);
    EXPECT_EQ(finish(runTime, runTime.readAsync(back.data(), 333, 11, 0, id)).bytes, 333);
    EXPECT_EQ(back, data);
}

// Gathered writes through the same seam: at most 5 bytes a call, whatever
// the pieces, and interrupted every third call; or failing past a point.
ssize_t choppyGather(int fd, const struct iovec* pieces, int count, off_t offset) {
    // Every third call across the process fails with EINTR.
    static int calls = 0;
    if (++calls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    // Only the first non-empty piece is used, at most 5 bytes of it. The caller must therefore
    // advance through the pieces and skip empty ones itself after each short return. With nothing
    // left, the function answers 0.
    for (int i = 0; i < count; ++i)
        if (pieces[i].iov_len > 0)
            return ::pwrite(fd, pieces[i].iov_base, pieces[i].iov_len < 5 ? pieces[i].iov_len : 5, offset);
    return 0;
}

// Writes the pieces in turn at offset + done and stops at the first piece cut short. It answers -1
// only when nothing at all went out; otherwise it answers the bytes written.
ssize_t fullDiskGather(int fd, const struct iovec* pieces, int count, off_t offset) {
    ssize_t done = 0;
    for (int i = 0; i < count; ++i) {
        const ssize_t moved = imratest::fullDiskWrite(fd, pieces[i].iov_base, pieces[i].iov_len, offset + done);
        if (moved < 0)
            return done > 0 ? done : -1;
        done += moved;
        if (static_cast<size_t>(moved) < pieces[i].iov_len)
            break;
    }
    return done;
}

TEST(RunTimeTest, PiecesGoOutAsOneWriteResumedAfterPartialAndInterruptedCalls) {
    imratest::ServicesGuard guard;
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    const int32_t id = runTime.createTemporaryFile(PathSpec(dir.file("scratch")));
    ASSERT_GT(id, 0);
    // Pieces of 13, 0, 1 and 40 bytes, the last two from one buffer.
    const std::vector<uint8_t> a = pattern(13, 3);
    const std::vector<uint8_t> b = pattern(41, 4);
    // 13 + 0 + 1 + 40 = 54 bytes. The zero-length piece is the edge case, and b's two pieces are
    // adjacent, so the file should read as a followed by b.
    const struct iovec pieces[] = {{const_cast<uint8_t*>(a.data()), 13},
                                   {const_cast<uint8_t*>(a.data()), 0},
                                   {const_cast<uint8_t*>(b.data()), 1},
                                   {const_cast<uint8_t*>(b.data()) + 1, 40}};
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // The same pieces go to offset 100 twice, first through the real pwritev and then through the
    // choppy seam; each pass is read back.
    for (const bool choppy : {false, true}) {
        systemServices().pwritev = choppy ? choppyGather : ::pwritev;
        const Outcome outcome = finish(runTime, runTime.writePiecesAsync(pieces, 4, 100, id));
        EXPECT_EQ(outcome.state, kTicketDone) << choppy;
        EXPECT_EQ(outcome.bytes, 54) << choppy;
        std::vector<uint8_t> back(54);
        EXPECT_EQ(finish(runTime, runTime.readAsync(back.data(), 54, 100, 0, id)).bytes, 54);
        EXPECT_EQ(back, expected) << choppy;
    }

    // A disk that fills part of the way fails with error three and the
    // bytes that went out.
    systemServices().pwritev = fullDiskGather;
    // The write starts at offset 100, so the expected 30 bytes are 130 minus 100, out of the 54
    // asked.
    imratest::fullAt() = 130;
    const Outcome full = finish(runTime, runTime.writePiecesAsync(pieces, 4, 100, id));
    EXPECT_EQ(full.state, kTicketFailed);
    EXPECT_EQ(full.error, kTicketDiskFull);
    EXPECT_EQ(full.bytes, 30);
    EXPECT_EQ(runTime.getClaimedTicketCount(), 0);
}

TEST(RunTimeTest, FullDiskIsErrorThree) {
    imratest::ServicesGuard guard;
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    const int32_t id = runTime.createTemporaryFile(PathSpec(dir.file("scratch")));
    systemServices().pwrite = imratest::fullDiskWrite;
    // The first write covers 0..1000 and fits. The second starts at 1000, so the expected 500
    // bytes are 1500 minus 1000.
    imratest::fullAt() = 1500;
    const std::vector<uint8_t> data = pattern(1000, 1);
    EXPECT_EQ(finish(runTime, runTime.writeAsync(data.data(), 1000, 0, 0, id)).state, kTicketDone);
    // Part of this one fits before the disk fills.
    const Outcome full = finish(runTime, runTime.writeAsync(data.data(), 1000, 1000, 0, id));
    // The wait reports false even though 500 bytes went out, because the ticket ends failed, not
    // done.
    EXPECT_FALSE(full.waited);
    EXPECT_EQ(full.state, kTicketFailed);
    EXPECT_EQ(full.error, kTicketDiskFull);
    EXPECT_EQ(full.bytes, 500);
}

TEST(RunTimeTest, OpeningCreatingAndSizingFiles) {
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    const FileSpecifier empty;
    // A null specifier and an empty one both give -1, for open, create and temporary create alike.
    EXPECT_EQ(runTime.openFile(nullptr), -1);
    EXPECT_EQ(runTime.openFile(&empty), -1);
    EXPECT_EQ(runTime.createFile(&empty), -1);
    EXPECT_EQ(runTime.createTemporaryFile(&empty), -1);
    EXPECT_EQ(runTime.openFile(PathSpec(dir.file("missing"))), -1);
    // Ids start at 1, and opening the same path again gives a fresh id instead of the first one.
    const int32_t first = runTime.openFile(PathSpec(dir.path()));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(runTime.openFile(PathSpec(dir.path())), 2);
    EXPECT_EQ(runTime.getOpenFileCount(), 2);
    runTime.closeFile(1);
    runTime.closeFile(2);

    const int32_t id = runTime.createFile(PathSpec(dir.file("new")));
    EXPECT_GT(id, 0);
    EXPECT_EQ(runTime.createFile(PathSpec(dir.file("new"))), -1) << "an existing file is not created again";
    // setFileSize answers the new size both when growing and when shrinking; for an unknown id it
    // answers 0.
    EXPECT_EQ(runTime.setFileSize(id, 12345), 12345);
    EXPECT_EQ(runTime.setFileSize(id, 100), 100);
    EXPECT_EQ(runTime.getFileSize(id), 100);
    EXPECT_EQ(runTime.setFileSize(id + 9, 100), 0);
    runTime.closeFile(id);
    runTime.closeFile(id);  // an unknown id is ignored
    EXPECT_EQ(std::filesystem::file_size(dir.file("new")), 100u);
    EXPECT_EQ(runTime.getOpenFileCount(), 0);
}

TEST(RunTimeTest, TemporaryFilesAreExclusiveAndUnlinkedAtOnce) {
    vextest::ScratchDir dir;
    WindowsRunTime runTime;
    int error = 0;
    // This form also reports the system error number through its last argument.
    const int32_t id = runTime.createTemporaryFile(PathSpec(dir.file("temp")), error);
    ASSERT_GT(id, 0);
    // The name is removed as soon as the file exists, so the folder is empty while the id stays
    // usable.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A name that exists, or a symbolic link planted at it, is refused and
    // the link's target is left as it was.
    vextest::writeFile(dir.file("taken"), "keep");
    EXPECT_EQ(runTime.createTemporaryFile(PathSpec(dir.file("taken")), error), -1);
    EXPECT_EQ(error, EEXIST);
    vextest::writeFile(dir.file("target"), "precious");
    std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
    // A symbolic link at the name is refused whether its target exists or not, and a dangling
    // link's target is not created.
    EXPECT_EQ(runTime.createTemporaryFile(PathSpec(dir.file("link")), error), -1);
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    EXPECT_EQ(runTime.createTemporaryFile(PathSpec(dir.file("dangling")), error), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
    EXPECT_EQ(vextest::readText(dir.file("target")), "precious");
    EXPECT_EQ(vextest::readText(dir.file("taken")), "keep");
    EXPECT_EQ(runTime.createTemporaryFile(PathSpec(dir.file("no/such/folder")), error), -1);
    EXPECT_EQ(error, ENOENT);
    runTime.closeFile(id);
}

TEST(RunTimeTest, VolumeFreeSpaceKeepsTheFatLimits) {
    imratest::ServicesGuard guard;
    WindowsRunTime runTime;
    vextest::ScratchDir dir;
    const FileSpecifier file = fileSpec(dir.file("image.tif"));
    EXPECT_GT(runTime.getVolumeFreeSpace(&file), 0);

    systemServices().volumeInfo = imratest::fakeVolumeInfo;
    // Each table case gives the fake volume a file system name and a free amount, and gives the
    // usable figure the run time must report.
    for (const imratest::VolumeCase& c : imratest::kVolumeCases) {
        imratest::fakeVolume() = VolumeInfo{c.fileSystem, c.free};
        EXPECT_EQ(runTime.getVolumeFreeSpace(&file), c.usable) << c.fileSystem << " " << c.free;
    }
    EXPECT_EQ(runTime.getVolumeFreeSpace(nullptr), 0);
}

TEST(RunTimeTest, PhysicalMemoryInKilobytes) {
    imratest::ServicesGuard guard;
    WindowsRunTime runTime;
    uint32_t total = 0, available = 0;
    EXPECT_TRUE(runTime.getPhysicalMemory(total, available));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);

    // The fake memory is 0xFFFFFFFF bytes in all and 1 GiB available, each divided by 1024:
    // 4294967295 / 1024 = 4194303 with the remainder dropped, and 1073741824 / 1024 = 1048576.
    imratest::useFakeMemory(0xFFFFFFFFu, 1u << 30);
    EXPECT_TRUE(runTime.getPhysicalMemory(total, available));
    EXPECT_EQ(total, 4194303u);
    EXPECT_EQ(available, 1048576u);
}

TEST(RunTimeTest, LoggingOnlyForExactlyOne) {
    WindowsRunTime runTime;
    const char* saved = std::getenv("IMRALOGGING");
    // The setenv calls below may overwrite the text getenv pointed to, so the value is copied
    // first and restored at the end.
    const std::string keep = saved != nullptr ? saved : "";
    struct Case {
        const char* value;  // null: unset
        bool enabled;
    };
    // A 1 followed by 256 spaces, which must not count as 1.
    const std::string longOne = "1" + std::string(256, ' ');
    // Only the exact text 1 turns logging on; a leading or trailing character, 0, an empty value
    // or an unset variable all leave it off.
    const Case cases[] = {{"1", true}, {"1x", false}, {"", false}, {nullptr, false}, {"0", false},
                          {" 1", false}, {longOne.c_str(), false}};
    for (const Case& c : cases) {
        if (c.value != nullptr)
            setenv("IMRALOGGING", c.value, 1);
        else
            unsetenv("IMRALOGGING");
        EXPECT_EQ(runTime.isLoggingEnabled(), c.enabled) << (c.value != nullptr ? c.value : "(unset)");
    }
    if (saved != nullptr)
        setenv("IMRALOGGING", keep.c_str(), 1);
    else
        unsetenv("IMRALOGGING");
}

TEST(RunTimeDeathTest, AssertFailedReportsAndEnds) {
    WindowsRunTime runTime;
    // The process must end, and its error output must contain the expression, file and line in
    // this form.
    EXPECT_DEATH(runTime.assertFailed("width > 0", "TiledImage.cpp", 42),
                 "Assertion failed: width > 0, file TiledImage.cpp, line 42");
}

TEST(RunTimeTest, FactoriesAndPlainOperations) {
    WindowsRunTime runTime;
    EXPECT_EQ(runTime.hypot(3, 4), 5.0);
    std::unique_ptr<ReadManyWriteOneLock> lock(runTime.newReadWriteLock());
    EXPECT_TRUE(lock->lockWrite(0));
    lock->unlockWrite();
    std::unique_ptr<MutexLock> mutex(runTime.newMutexLock());
    mutex->lock();
    mutex->unlock();
    std::unique_ptr<Event> event(runTime.newEvent());
    // A new event is not signalled, so a wait of 0 returns false.
    EXPECT_FALSE(event->wait(0));
    std::unique_ptr<Heap> heap(runTime.newHeap(64, 4));
    EXPECT_EQ(heap->getPageCount(), 4);
    runTime.reservedOne(1);
    // The reserved entries accept any arguments, and the two that answer give 0.
    EXPECT_EQ(runTime.reservedTwo(1, 2), 0);
    EXPECT_EQ(runTime.reservedThree(1), 0);
    runTime.reservedFour(1, 2, 3, 4);
    runTime.reservedFive(1);
}

}  // namespace
