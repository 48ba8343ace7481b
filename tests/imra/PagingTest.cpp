// The temporary-file paging system: paging files and their limits, the
// volume table, block reuse, compaction, runs of pages, providers and
// failures.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ImraTestSupport.h"
#include "imra/ClientInterfaces.h"
#include "imra/IMRAException.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using imratest::fileSpec;

namespace {

// Sizes in the compaction tests are written in kilobytes; multiplying by this gives the byte
// offsets that getEnd and getFileLength report.
constexpr int64_t kKB = 1024;

// The calls of the counting seams.
imratest::SeamCalls& calls = imratest::seamCalls();

// Fills SIZE bytes from a state derived from SEED, so the same size and seed always give the same
// bytes. Tests can then compare what they read back with content they built once and kept.
std::vector<uint8_t> pageBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // The seed is mixed once before the loop, so small neighbouring seeds such as 1 and 2 still
    // start from well-separated states; the added one keeps a zero seed from starting at a zero
    // state.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Each byte takes the top eight bits of the updated 32-bit state rather than the low ones,
        // which vary less from step to step.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Runs F, which must throw an imaging exception of type E; answers it.
template <class E, class F>
std::unique_ptr<E> thrown(F f) {
    // Imaging exceptions are thrown as pointers, so each catch takes a pointer and the caller owns
    // what it gets back. An exception of any other type is not caught here and ends the test.
    try {
        f();
    } catch (E* caught) {
        // Handing the pointer to a unique_ptr frees the exception when the test is done with it.
        return std::unique_ptr<E>(caught);
    } catch (IMRAException* other) {
        // A wrong imaging exception is still freed before the failure is recorded, so the caller
        // gets null and checks it with ASSERT_NE.
        delete other;
        ADD_FAILURE() << "another imaging exception was thrown";
        return nullptr;
    }
    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
}

// The descriptors of this process whose target names a file in FOLDER.
std::vector<std::string> openFilesIn(const std::string& folder) {
    std::vector<std::string> targets;
    // On Linux each entry under /proc/self/fd is a symbolic link from one open descriptor to the
    // path it was opened with.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[4096];
        // readlink writes no terminating zero and reports the length instead, so the text is built
        // from that length; one byte is kept back from the buffer.
        const ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
        // A descriptor closed between listing and reading makes readlink fail with -1; such
        // entries are skipped.
        if (length <= 0)
            continue;
        const std::string text(target, static_cast<size_t>(length));
        // This is a prefix match on the whole target text, so a file that was unlinked while open
        // still counts; Linux shows such a file as its old path followed by " (deleted)".
        if (text.compare(0, folder.size(), folder) == 0)
            targets.push_back(text);
    }
    return targets;
}

class PagingTest : public ::testing::Test {
protected:
    // Each call creates a paging system over a new file in the scratch folder; tests that need
    // several systems at once pass distinct names so the files do not collide.
    std::unique_ptr<WindowsTempPagingSystem> makeSystem(const std::string& name = "paging") {
        return std::unique_ptr<WindowsTempPagingSystem>(new WindowsTempPagingSystem(fileSpec(_dir.file(name)), _runTime));
    }

    imratest::ServicesGuard _guard;
    vextest::ScratchDir _dir;
    WindowsRunTime _runTime;
};

TEST_F(PagingTest, LimitsOfANewPagingFile) {
    // From here on, the volume queries made by new paging files read the faked volume instead of
    // the real one.
    systemServices().volumeInfo = imratest::fakeVolumeInfo;
    int n = 0;
    for (const imratest::VolumeCase& c : imratest::kVolumeCases) {
        imratest::fakeVolume() = VolumeInfo{c.fileSystem, c.free};
        WinTemporaryPagingFile file(fileSpec(_dir.file("paging" + std::to_string(n++))), _runTime);
        // A new file's maximum and cap both come from the faked file system and free space, as
        // each entry of the case table gives them. The file starts empty, with its end at zero.
        EXPECT_EQ(file.getMaximumSize(), c.usable) << c.fileSystem << " " << c.free;
        EXPECT_EQ(file.getCap(), c.usable) << c.fileSystem << " " << c.free;
        EXPECT_EQ(file.getEnd(), 0);
    }

    imratest::fakeVolume() = VolumeInfo{"FAT32", 10 * imratest::kGiB};
    WinTemporaryPagingFile fat(fileSpec(_dir.file("fat")), _runTime);
    // Five gibibytes is refused on a FAT32 volume even though ten are free.
    EXPECT_FALSE(fat.setMaximumSize(5 * static_cast<int64_t>(imratest::kGiB)));
    EXPECT_TRUE(fat.setMaximumSize(100000));
    EXPECT_EQ(fat.getMaximumSize(), 100000);
    // Raising the maximum also sets the file's length on disk to the new maximum.
    EXPECT_EQ(fat.getFileLength(), 100000) << "the file is extended to its new maximum";
    PagingBlock* block = nullptr;
    // Ten units of 1000 bytes move the end to 10000.
    ASSERT_TRUE(fat.allocate(10, 1000, block));
    // A maximum below the bytes already handed out is refused. The next check shows that the
    // refused call still sets the maximum, here to the end at 10000.
    EXPECT_FALSE(fat.setMaximumSize(5000)) << "below the end";
    EXPECT_EQ(fat.getMaximumSize(), 10000);
    // With the end equal to the maximum, even a single byte does not fit.
    EXPECT_FALSE(fat.allocate(1, 1, block)) << "the end has reached the maximum";
}

TEST_F(PagingTest, CreationFailures) {
    struct Case {
        const char* what;
        std::string path;
        int32_t code;
        std::string message;
    };
    // The existing file and the symbolic link's target hold known text, so the test can check
    // afterwards that the failed creations changed neither of them.
    vextest::writeFile(_dir.file("taken"), "keep");
    vextest::writeFile(_dir.file("target"), "precious");
    std::filesystem::create_symlink(_dir.file("target"), _dir.file("link"));
    const std::string missing = _dir.file("no/such/folder/paging");
    // A 300-character name is longer than a file name may be on the usual Linux file systems, so
    // the creation fails on the name itself.
    const std::string longName = _dir.file(std::string(300, 'x'));
    const Case cases[] = {
        {"empty path", "", 0, "Unable to create file."},
        {"missing folder", missing, 0, "Unable to create file: " + missing + "\n"},
        {"existing file", _dir.file("taken"), 1, "Unable to create file: " + _dir.file("taken") + "\n"},
        {"symbolic link", _dir.file("link"), 1, "Unable to create file: " + _dir.file("link") + "\n"},
        {"name too long", longName, 3, "Unable to create file: " + longName + "\n"},
    };
    for (const Case& c : cases) {
        auto failure = thrown<TemporaryFilePagingSystemException>(
            [&] { WinTemporaryPagingFile file(fileSpec(c.path), _runTime); });
        ASSERT_NE(failure, nullptr) << c.what;
        EXPECT_EQ(failure->getCode(), c.code) << c.what;
        // Stored without a terminating zero.
        const StringBuffer& message = failure->getMessage();
        // The expected text for the empty path has no path and no newline, unlike the other cases.
        EXPECT_EQ(std::string(message.getBytes(), static_cast<size_t>(message.getLength())), c.message) << c.what;
    }
    EXPECT_EQ(vextest::readText(_dir.file("target")), "precious");
    EXPECT_EQ(vextest::readText(_dir.file("taken")), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(_dir.file("link")));
    // No case may leave a descriptor open in the run time after its constructor throws.
    EXPECT_EQ(_runTime.getOpenFileCount(), 0);
}

TEST_F(PagingTest, PagingFileIsDeletedAndLeavesNothing) {
    {
        auto system = makeSystem();
        // The file is unlinked as soon as it is created: the folder is already empty, yet the
        // process keeps exactly one descriptor to it.
        EXPECT_TRUE(std::filesystem::is_empty(_dir.path())) << "removed from its folder at once";
        const std::vector<std::string> open = openFilesIn(_dir.path());
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0], _dir.file("paging") + " (deleted)");
        const VolumeHandle volume = system->allocateVolume(2, 2, 4096);
        const std::vector<uint8_t> bytes = pageBytes(4096, 1);
        // Writing page 3 of a two-by-two volume puts real bytes into the unlinked file before it
        // is closed.
        system->writePage(volume, 3, bytes.data());
    }
    // Once the system is destroyed its descriptor is closed, and with no name left the space goes
    // with it.
    EXPECT_TRUE(openFilesIn(_dir.path()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(_dir.path()));
}

TEST_F(PagingTest, PagingFileLeavesNothingWhenTheProcessDies) {
    const std::string folder = _dir.path();
    // The block runs in a child process that must die; the empty pattern accepts any message. The
    // file is unlinked at creation, so nothing of it survives the child.
    EXPECT_DEATH(
        {
            WindowsRunTime runTime;
            WindowsTempPagingSystem system(fileSpec(folder + "/paging"), runTime);
            const VolumeHandle volume = system.allocateVolume(1, 1, 4096);
            std::vector<uint8_t> bytes(4096, 7);
            system.writePage(volume, 0, bytes.data());
            // An exception nobody catches ends the process.
            std::thread([] { throw new FileIOException("escaped", 1); }).join();
        },
        "");
    // Checked in the parent, after the child has died.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(PagingTest, VolumesAndPages) {
    auto system = makeSystem();
    // The null volume is -1 and counts as an invalid handle.
    EXPECT_TRUE(system->isInvalidVolume(system->nullVolume()));
    EXPECT_EQ(system->nullVolume(), -1);
    EXPECT_TRUE(system->isWritable(0));
    // Zero rows or zero bytes per page give no volume, and so does a count of units too large for
    // one block.
    EXPECT_EQ(system->allocateVolume(0, 5, 100), kNullVolume);
    EXPECT_EQ(system->allocateVolume(5, 5, 0), kNullVolume);
    EXPECT_EQ(system->allocateVolume(65536, 65536, 1), kNullVolume) << "more units than a block holds";

    // Handles are table entries, given out from 0 in order of allocation.
    const VolumeHandle a = system->allocateVolume(3, 4, 1000);
    const VolumeHandle b = system->allocateVolume(1, 2, 500);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // A page number is row times columns plus column: row 2, column 1 of a four-column volume
    // gives 2 * 4 + 1 = 9. Row 3 is past the last of three rows, and handle 77 is no volume, so
    // both give -1.
    EXPECT_EQ(system->lookupPage(a, 2, 1), 9);
    EXPECT_EQ(system->lookupPage(a, 0, 3), 3);
    EXPECT_EQ(system->lookupPage(a, 3, 0), -1);
    EXPECT_EQ(system->lookupPage(77, 0, 0), -1);
    system->releasePage(77, 0);  // a volume not in the table is ignored

    std::vector<uint8_t> all = pageBytes(12 * 1000, 5);
    const PageNumber pages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Twelve pages of 1000 bytes: page 7 should read back as bytes 7000 to 7999 of the buffer.
    system->writePages(a, pages, 12, all.data());
    std::vector<uint8_t> one(1000, 0);
    system->readPage(a, 7, one.data());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), all.begin() + 7000));
    // A page outside the volume is not read: the buffer stays as it was.
    std::vector<uint8_t> untouched(1000, 0xCD);
    // Page 12 is one past the last page of the 3 by 4 volume.
    system->readPage(a, 12, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(1000, 0xCD));

    // Released pages: the volume goes with its last one.
    system->releasePage(a, 9);
    EXPECT_EQ(system->getVolumeCount(), 2);
    system->releasePage(a, 3);
    EXPECT_EQ(system->getVolumeCount(), 1);
    // The released volume's block, 12 pages of 1000 bytes, is all the free space in the file.
    EXPECT_EQ(system->getFile(0)->getFreeBytes(), 12000);
}

TEST_F(PagingTest, FreedBlockAndEntryAreReused) {
    auto system = makeSystem();
    // First takes 2 * 2 * 64 = 256 bytes at offset 0, and second takes 64 bytes at 256, so the end
    // is at 320.
    const VolumeHandle first = system->allocateVolume(2, 2, 64);
    const VolumeHandle second = system->allocateVolume(1, 1, 64);
    // Looking up all four pages comes before releasing them, so the block is freed only once every
    // page of the volume has been released.
    for (int32_t page = 0; page < 4; ++page)
        system->lookupPage(first, page / 2, page % 2);
    for (PageNumber page = 0; page < 4; ++page)
        system->releasePage(first, page);
    WinTemporaryPagingFile* file = system->getFile(0);
    EXPECT_EQ(file->getFreeBlockCount(), 1);
    EXPECT_EQ(file->getFreeBytes(), 256);

    // The same size takes the freed block and the freed entry's handle.
    const VolumeHandle again = system->allocateVolume(4, 1, 64);
    EXPECT_EQ(again, first);
    EXPECT_EQ(file->getFreeBlockCount(), 0);
    EXPECT_EQ(file->getFreeBytes(), 0);
    EXPECT_EQ(file->getEnd(), 320);
    (void)second;

    // A freed block 100 bytes longer than a request of 64-byte units is
    // not reused; the request goes to the end. One shorter than a unit is.
    PagingBlock* roomy = nullptr;
    PagingBlock* block = nullptr;
    // Taking 164 bytes at the end, 320, and releasing them leaves a free block of 164 bytes at
    // offset 320 and moves the end to 484.
    ASSERT_TRUE(file->allocate(1, 164, roomy));
    file->release(roomy);
    // One unit of 64 would leave 164 - 64 = 100 bytes over, at least one whole unit, so the free
    // block is passed over and the request goes to the end at 484.
    ASSERT_TRUE(file->allocate(1, 64, block));
    EXPECT_EQ(block->offset, 320 + 164);
    EXPECT_EQ(file->getFreeBlockCount(), 1);
    // Two units of 70 bytes are 140; the 24 bytes left over are less than a unit, so the block is
    // reused and reports the requested 140 as its length.
    ASSERT_TRUE(file->allocate(2, 70, block));
    EXPECT_EQ(block->offset, 320) << "excess 24 bytes, less than one unit";
    EXPECT_EQ(block->length, 140);
    EXPECT_EQ(file->getFreeBlockCount(), 0);
}

TEST_F(PagingTest, CompactionMovesUsedBlocksDownAndShrinksTheFile) {
    auto system = makeSystem();
    // The three volumes sit end to end and fill 400 + 200 + 1448 = 2048 KB.
    const VolumeHandle v1 = system->allocateVolume(1, 10, 40 * 1024);   // 400 KB at 0
    const VolumeHandle v2 = system->allocateVolume(1, 5, 40 * 1024);    // 200 KB at 400 KB
    const VolumeHandle v3 = system->allocateVolume(1, 181, 8 * 1024);   // 1448 KB at 600 KB
    WinTemporaryPagingFile* file = system->getFile(0);
    EXPECT_EQ(file->getEnd(), 2048 * kKB);

    std::vector<PageNumber> pages(181);
    // In a one-row volume the lookups give pages 0 to 180 in order.
    for (int32_t i = 0; i < 181; ++i)
        pages[static_cast<size_t>(i)] = system->lookupPage(v3, 0, i);
    const std::vector<uint8_t> content = pageBytes(181 * 8 * 1024, 9);
    system->writePages(v3, pages.data(), 181, content.data());
    std::vector<uint8_t> filler(400 * 1024, 1);
    // V1 reuses the first ten page numbers, 0 to 9, which are its own ten pages, so its whole 400
    // KB is written as well.
    system->writePages(v1, pages.data(), 10, filler.data());
    // Writing the last page of v3 makes the file as long as the end.
    EXPECT_EQ(file->getFileLength(), 2048 * kKB);

    // Releasing one page frees each of these volumes, whose pages were never looked up, leaving
    // two free blocks that together make 600 KB.
    system->releasePage(v1, 0);
    system->releasePage(v2, 0);
    EXPECT_EQ(file->getFreeBytes(), 600 * kKB);
    EXPECT_EQ(file->getFreeBlockCount(), 2);

    // 600 KB free past 512 KB and 2048 / 600 below 4: the next allocation
    // packs the file first.
    const VolumeHandle v4 = system->allocateVolume(1, 1, 8 * 1024);
    EXPECT_NE(v4, kNullVolume);
    EXPECT_EQ(file->getFreeBytes(), 0);
    EXPECT_EQ(file->getFreeBlockCount(), 0);
    // After packing, v3 lies at offset 0 and ends at 1448 KB, and the new 8 KB block is placed
    // after it.
    EXPECT_EQ(file->getEnd(), (1448 + 8) * kKB);
    // The new volume has not been written, so the file on disk stops where v3 ends.
    EXPECT_EQ(file->getFileLength(), 1448 * kKB) << "truncated where the moved blocks end";

    std::vector<uint8_t> back(content.size());
    // V3's content survives the move unchanged.
    system->readPages(v3, 181, pages.data(), back.data());
    EXPECT_EQ(back, content);
}

TEST_F(PagingTest, CompactionCopiesOnlyWhatWasWritten) {
    auto system = makeSystem();
    // Gap fills 576 KB at offset 0, kept takes 128 KB at 576 KB and tail takes 256 KB at 704 KB,
    // for an end of 960 KB.
    const VolumeHandle gap = system->allocateVolume(1, 9, 64 * 1024);  // 576 KB, never written
    const VolumeHandle kept = system->allocateVolume(1, 2, 64 * 1024);
    const VolumeHandle tail = system->allocateVolume(1, 4, 64 * 1024);  // never written: past the file's end
    const std::vector<uint8_t> content = pageBytes(128 * 1024, 3);
    const PageNumber pages[] = {0, 1};
    // Only kept is written, so the file on disk ends at 704 KB and tail lies wholly beyond it.
    system->writePages(kept, pages, 2, content.data());
    system->releasePage(gap, 0);
    // 576 KB free is more than 512 KB, and 960 / 576 is under 4, so this allocation first packs
    // the file: kept moves to 0 and tail to 128 KB, and the new 1 KB goes at 384 KB, for an end of
    // 385 KB.
    ASSERT_NE(system->allocateVolume(1, 1, 1024), kNullVolume);
    WinTemporaryPagingFile* file = system->getFile(0);
    EXPECT_EQ(file->getEnd(), (128 + 256 + 1) * kKB);
    std::vector<uint8_t> back(content.size());
    system->readPages(kept, 2, pages, back.data());
    EXPECT_EQ(back, content);
    (void)tail;
}

TEST_F(PagingTest, ConsecutivePagesGoAsOneRequest) {
    auto system = makeSystem();
    // Ten pages of 100 bytes, laid out as consecutive units from unit 0.
    const VolumeHandle volume = system->allocateVolume(2, 5, 100);
    const std::vector<uint8_t> content = pageBytes(1000, 4);
    const PageNumber all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    system->writePages(volume, all, 10, content.data());

    // From here on, each positioned read adds one to calls.reads.
    systemServices().pread = imratest::countingRead;
    calls.reads = 0;
    const PageNumber wanted[] = {3, 4, 5, 9};
    std::vector<uint8_t> back(400);
    // Pages 3, 4 and 5 follow one another in the file and come in one read; page 9 takes a second
    // read. The buffer is filled in the order the pages were asked for.
    system->readPages(volume, 4, wanted, back.data());
    EXPECT_EQ(calls.reads, 2) << "three units from unit 3, one from unit 9";
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 300, content.begin() + 300));
    EXPECT_TRUE(std::equal(back.begin() + 300, back.end(), content.begin() + 900));
    calls.reads = 0;
    const PageNumber scattered[] = {9, 8, 1, 2};
    // Only neighbours in rising order join into one read: 9 and 8 each take a read of their own,
    // and 1 and 2 share one, for three.
    system->readPages(volume, 4, scattered, back.data());
    EXPECT_EQ(calls.reads, 3);
}

// A space request that always fails.
int noZeroing(int, int, off_t, off_t) {
    // Failing with EOPNOTSUPP makes the zero fill unavailable; the cases with zeroing false expect
    // the same calls as a fill that is not zero.
    errno = EOPNOTSUPP;
    return -1;
}

TEST_F(PagingTest, PartsWrittenWithAFillAroundThemMakeWholePages) {
    // Pages 1, 2 and 4 of five get bytes 300 to 499 from one buffer and the
    // fill elsewhere; 0 and 3 keep what they held. Neighbouring pages go in
    // one request: two gathered writes; or, for a fill of zeros that the
    // file system drops the old bytes for, two requests for that and one
    // write a part.
    // Sliced in four, every slice of a run is a request of its own, and
    // the part, which cuts a slice, goes page by page.
    struct Case {
        uint8_t fill;
        bool zeroing;
        int32_t sliceBytes;
        int gathers, zeroings, writes;
    };
    // Each case is fill byte, whether zeroing is available, slice size, then the expected gathered
    // writes, zeroings and plain writes.
    const Case cases[] = {{0x77, true, 0, 2, 0, 0},   {0, true, 0, 0, 2, 3},   {0, false, 0, 2, 0, 0},
                          {0x77, true, 250, 8, 0, 0}, {0, true, 250, 0, 8, 3}, {0, false, 250, 8, 0, 0}};
    for (const Case& c : cases) {
        // The name changes with each case so every pass works on a new file.
        auto system = makeSystem("paging" + std::to_string(c.fill) + (c.zeroing ? "z" : "") +
                                 std::to_string(c.sliceBytes));
        const VolumeHandle volume = system->allocateSlicedVolume(1, 5, 1000, c.sliceBytes);
        const std::vector<uint8_t> old = pageBytes(5000, 6);
        const PageNumber all[] = {0, 1, 2, 3, 4};
        // Every page starts with known old bytes, so the check can see that pages 0 and 3 are left
        // as they were.
        system->writePages(volume, all, 5, old.data());
        const std::vector<uint8_t> parts = pageBytes(600, 7);
        const std::vector<uint8_t> fill(1000, c.fill);
        systemServices().pwrite = imratest::countingWrite;
        systemServices().pwritev = imratest::countingGather;
        systemServices().fallocate = c.zeroing ? imratest::countingZeroing : noZeroing;
        calls.writes = calls.gathers = calls.zeroings = 0;
        const PageNumber some[] = {1, 2, 4};
        // Pages 1, 2 and 4 get bytes 300 to 499 from consecutive 200-byte slices of parts, and the
        // fill everywhere else in those pages.
        system->writePagesAround(volume, some, 3, 1000, 300, 200, parts.data(), fill.data());
        EXPECT_EQ(calls.gathers, c.gathers) << int(c.fill) << c.zeroing << c.sliceBytes;
        EXPECT_EQ(calls.zeroings, c.zeroings) << int(c.fill) << c.zeroing << c.sliceBytes;
        EXPECT_EQ(calls.writes, c.writes) << int(c.fill) << c.zeroing << c.sliceBytes;
        // The default services go back before the read-back, so the reads below are not counted.
        systemServices() = defaultSystemServices();

        std::vector<uint8_t> expected = old;
        for (int k = 0; k < 3; ++k) {
            // Page 4 is the third part, so its bytes come from parts[400..599].
            uint8_t* page = expected.data() + some[k] * 1000;
            std::fill(page, page + 1000, c.fill);
            std::copy(parts.begin() + k * 200, parts.begin() + (k + 1) * 200, page + 300);
        }
        std::vector<uint8_t> back(5000);
        system->readPages(volume, 5, all, back.data());
        EXPECT_EQ(back, expected) << int(c.fill) << c.zeroing << c.sliceBytes;

        // Parts that reach past a page or pages outside the volume write
        // nothing.
        system->writePagesAround(volume, some, 3, 1000, 900, 200, parts.data(), fill.data());
        const PageNumber outside[] = {4, 5};
        // Page 5 is outside a five-page volume. The whole call is refused, so page 4 in the same
        // call stays unchanged too.
        system->writePagesAround(volume, outside, 2, 1000, 0, 10, parts.data(), fill.data());
        system->readPages(volume, 5, all, back.data());
        EXPECT_EQ(back, expected) << int(c.fill) << c.zeroing << c.sliceBytes;
    }

    // Pages at the end of a file never written before: zeros to their ends
    // read back whole, sliced or not.
    for (const int32_t sliceBytes : {0, 500}) {
        auto system = makeSystem("fresh" + std::to_string(sliceBytes));
        // Three pages whose file space has never been written; pages 1 and 2 lie at its end.
        const VolumeHandle volume = system->allocateSlicedVolume(1, 3, 1000, sliceBytes);
        const std::vector<uint8_t> parts = pageBytes(400, 8);
        const std::vector<uint8_t> zeros(1000, 0);
        const PageNumber last[] = {1, 2};
        // The fill is zeros, and each page gets its 200 bytes at offset 100; the unwritten rest
        // must read back as zeros.
        system->writePagesAround(volume, last, 2, 1000, 100, 200, parts.data(), zeros.data());
        std::vector<uint8_t> expected(2000, 0);
        std::copy(parts.begin(), parts.begin() + 200, expected.begin() + 100);
        std::copy(parts.begin() + 200, parts.end(), expected.begin() + 1100);
        std::vector<uint8_t> back(2000);
        system->readPages(volume, 2, last, back.data());
        EXPECT_EQ(back, expected) << sliceBytes;
    }
}

TEST_F(PagingTest, SlicedVolumesMoveASliceOfARunOfPagesInOneRequest) {
    // Two rows of five pages of 1000 bytes, in slices of 250: the same
    // slice of pages that follow one another in a row lies together and
    // moves in one request; whole pages take one a slice, and a part that
    // cuts a slice goes page by page. Every part read or written lands
    // where a page-by-page paging system would put it.
    auto system = makeSystem();
    // Ten pages of 1000 bytes, each split into four slices of 250.
    const VolumeHandle volume = system->allocateSlicedVolume(2, 5, 1000, 250);
    ASSERT_NE(volume, kNullVolume);
    std::vector<uint8_t> expected = pageBytes(10000, 9);
    const PageNumber all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Every read, scattered read, write and gathered write is counted, so the number of requests
    // can be checked for each call.
    systemServices().pread = imratest::countingRead;
    systemServices().preadv = imratest::countingScatter;
    systemServices().pwrite = imratest::countingWrite;
    systemServices().pwritev = imratest::countingGather;
    // Gives the requests made since the last call and zeroes the counters, so each call below is
    // measured on its own.
    const auto requests = [] {
        const int n = calls.reads + calls.scatters + calls.writes + calls.gathers;
        calls.reads = calls.scatters = calls.writes = calls.gathers = 0;
        return n;
    };
    requests();
    system->writePages(volume, all, 10, expected.data());
    // Each row is one run of five pages, and each of the four slices of a run moves in one
    // request: 4 * 2 = 8.
    EXPECT_EQ(requests(), 8) << "four slices of two rows";
    std::vector<uint8_t> back(10000);
    system->readPage(volume, 7, back.data());
    // A single whole page needs one request for each of its four slices.
    EXPECT_EQ(requests(), 4);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1000, expected.begin() + 7000));

    struct Case {
        std::vector<PageNumber> pages;
        int32_t offset, bytes;
        int requests;  // each way
    };
    // Offsets and sizes are in bytes within a page: 250 to 499 is exactly slice 1, 300 to 399 lies
    // inside slice 1, and 200 to 299 straddles slices 0 and 1, so three pages take 3 * 2 = 6
    // requests.
    const Case cases[] = {
        {{1, 2, 3}, 250, 250, 1},     // one slice of a run
        {{1, 2, 3}, 250, 500, 2},     // two slices
        {{3, 4, 5, 6}, 0, 250, 2},    // a run that goes on into the next row
        {{1, 2, 3}, 300, 100, 3},     // a piece of a slice
        {{1, 2, 3}, 200, 100, 6},     // pieces of two slices
        {{4}, 0, 1000, 4},            // one page
        {{9, 8}, 500, 250, 2},        // pages backwards
        {{0, 1, 2, 3, 4}, 750, 250, 1},
    };
    uint32_t seed = 20;
    for (const Case& c : cases) {
        const int32_t count = static_cast<int32_t>(c.pages.size());
        const std::vector<uint8_t> parts = pageBytes(size_t(count) * size_t(c.bytes), ++seed);
        // The parts for consecutive pages sit back to back in the buffer, count * bytes in all.
        system->writePageParts(volume, c.pages.data(), count, c.offset, c.bytes, parts.data());
        EXPECT_EQ(requests(), c.requests) << "writing " << c.offset << " " << c.bytes;
        for (int32_t k = 0; k < count; ++k)
            std::copy(parts.begin() + k * c.bytes, parts.begin() + (k + 1) * c.bytes,
                      expected.begin() + c.pages[size_t(k)] * 1000 + c.offset);
        std::vector<uint8_t> read(parts.size());
        system->readPageParts(volume, count, c.pages.data(), c.offset, c.bytes, read.data());
        EXPECT_EQ(requests(), c.requests) << "reading " << c.offset << " " << c.bytes;
        EXPECT_EQ(read, parts) << c.offset << " " << c.bytes;
        system->readPages(volume, 10, all, back.data());
        ASSERT_EQ(back, expected) << c.offset << " " << c.bytes;
        // Clears the counts left by the full read before the next case.
        requests();
    }

    // Parts that reach past a page and pages outside the volume move
    // nothing.
    const std::vector<uint8_t> junk(2000, 0xEE);
    // Page 10 is past the tenth and last page.
    const PageNumber outside[] = {9, 10};
    system->writePageParts(volume, outside, 2, 0, 250, junk.data());
    system->writePageParts(volume, all, 2, 900, 200, junk.data());
    // A negative offset is refused like a part that runs past the page.
    system->writePageParts(volume, all, 2, -1, 250, junk.data());
    EXPECT_EQ(requests(), 0);
    system->readPages(volume, 10, all, back.data());
    EXPECT_EQ(back, expected);
    requests();

    // A slice size that does not cut a page evenly leaves the volume whole.
    const VolumeHandle whole = system->allocateSlicedVolume(1, 3, 1000, 300);
    const PageNumber three[] = {0, 1, 2};
    system->writePages(whole, three, 3, expected.data());
    EXPECT_EQ(requests(), 1);
    // Quarter-page parts of an unsliced volume are not contiguous in the file, so each page takes
    // its own request.
    system->readPageParts(whole, 3, three, 0, 250, back.data());
    EXPECT_EQ(requests(), 3);
}

// Supplies files named by the test, or declines.
class Provider : public TemporaryFileProvider {
public:
    // Records every request, then hands out the first remaining name with the test's maximum. An
    // empty list declines the request.
    bool supplyTemporaryFile(uint32_t bytesNeeded, FileSpecifier& file, int64_t& maximumSize) override {
        asked.push_back(bytesNeeded);
        if (names.empty())
            return false;
        file = fileSpec(names.front());
        names.erase(names.begin());
        maximumSize = maximum;
        return true;
    }
    std::vector<std::string> names;
    std::vector<uint32_t> asked;
    int64_t maximum = 0;
};

TEST_F(PagingTest, FullFilesAskTheProvider) {
    auto system = makeSystem();
    int32_t count = 0;
    // File 0 is capped at 10000 bytes; index 3 names no file, so that call is refused.
    ASSERT_TRUE(system->setMaximumSize(0, 10000, 0));
    EXPECT_FALSE(system->setMaximumSize(3, 10000, 0));
    ASSERT_NE(system->allocateVolume(1, 9, 1000), kNullVolume);
    // At its maximum with no provider: the null volume.
    EXPECT_EQ(system->allocateVolume(1, 2, 1000), kNullVolume);

    Provider provider;
    // Setting a provider returns the one it replaces; there was none.
    EXPECT_EQ(system->setTemporaryFileProvider(&provider), nullptr);
    EXPECT_EQ(system->allocateVolume(1, 2, 1000), kNullVolume) << "the provider declined";
    // The provider is asked for the 2000 bytes of the failed request.
    EXPECT_EQ(provider.asked, std::vector<uint32_t>{2000});

    provider.names = {_dir.file("second")};
    provider.maximum = 2500;
    // The second file holds 2500 bytes, enough for the 2000 requested.
    const VolumeHandle placed = system->allocateVolume(1, 2, 1000);
    EXPECT_NE(placed, kNullVolume);
    EXPECT_EQ(system->getFileCount(), 2);
    EXPECT_EQ(system->getFile(1)->getUsedBlockCount(), 1);

    // A supplied file too small for the request: the provider is asked
    // again until it declines.
    provider.names = {_dir.file("third")};
    provider.maximum = 500;
    provider.asked.clear();
    // 5000 bytes fit neither the 1000 left in the first file, the 500 left in the second, nor the
    // 500 of the third. The provider is asked once to get the third file and once more, when it
    // declines, and the third file stays in the system.
    EXPECT_EQ(system->allocateVolume(1, 5, 1000), kNullVolume);
    EXPECT_EQ(provider.asked.size(), 2u);
    EXPECT_EQ(system->getFileCount(), 3);

    // A supplied name that cannot be created ends the request.
    provider.names = {_dir.file("missing/folder/x"), _dir.file("never")};
    // The first name fails to be created, so the request stops and the second name is never taken.
    EXPECT_EQ(system->allocateVolume(1, 5, 1000), kNullVolume);
    EXPECT_EQ(provider.names.size(), 1u);
    EXPECT_EQ(system->setTemporaryFileProvider(nullptr), &provider);

    // The count is an out parameter; the call that succeeds sets it to the number of files, here
    // four.
    EXPECT_FALSE(system->addTemporaryFile(fileSpec(_dir.file("missing/x")), 0, 0, count));
    EXPECT_TRUE(system->addTemporaryFile(fileSpec(_dir.file("fourth")), 2000, 0, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(system->getFile(3)->getMaximumSize(), 2000);
}

TEST_F(PagingTest, FailedTransfersThrowFileIOException) {
    auto system = makeSystem();
    const VolumeHandle volume = system->allocateVolume(1, 4, 1000);
    const std::vector<uint8_t> content = pageBytes(4000, 2);
    const PageNumber pages[] = {0, 1, 2, 3};
    // Only pages 0 and 1 are written, so the file ends at 2000 bytes.
    system->writePages(volume, pages, 2, content.data());

    // Reading a page that was never written comes out short.
    std::vector<uint8_t> back(1000);
    // Page 3 lies beyond the written end, so the read comes back short.
    auto shortRead = thrown<FileIOException>([&] { system->readPage(volume, 3, back.data()); });
    ASSERT_NE(shortRead, nullptr);
    EXPECT_EQ(textOf(shortRead->getMessage()), "Unable to read temporary file");
    EXPECT_EQ(shortRead->getCode(), kTicketEndOfFile);

    systemServices().pwrite = imratest::fullDiskWrite;
    // The seam fails writes past byte 2500. Pages 2 and 3 occupy 2000 to 3999, so the write fails
    // after crossing that point.
    imratest::fullAt() = 2500;
    auto full = thrown<FileIOException>([&] { system->writePages(volume, pages + 2, 2, content.data()); });
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(textOf(full->getMessage()), "Unable to write temporary file");
    EXPECT_EQ(full->getCode(), kTicketDiskFull);
    // Checked after both failures, so neither the read path nor the write path keeps a ticket when
    // it throws.
    EXPECT_EQ(_runTime.getClaimedTicketCount(), 0) << "tickets go back on every path";
}

TEST_F(PagingTest, RandomSequencesKeepEveryLivePage) {
    auto system = makeSystem();
    // A fixed seed makes every run take the same sequence of steps.
    std::mt19937 random(1234);
    struct Live {
        VolumeHandle handle;
        int32_t pages;
        int32_t bytesPerPage;
        int32_t columns;
        std::vector<std::vector<uint8_t>> content;
    };
    std::vector<Live> live;
    bool compacted = false;
    for (int step = 0; step < 250; ++step) {
        const int64_t freeBefore = system->getFile(0)->getFreeBytes();
        // Out of ten choices, four allocate, two rewrite a page, one writes and reads back part of
        // a run, and three release a volume. An empty list always allocates.
        const int choice = static_cast<int>(random() % 10);
        if (choice < 4 || live.empty()) {
            const int32_t rows = 1 + static_cast<int32_t>(random() % 4);
            const int32_t columns = 1 + static_cast<int32_t>(random() % 4);
            const int32_t bytesPerPage = 1024 * (1 + static_cast<int32_t>(random() % 24));
            // Some volumes sliced in two or four, some asked for slices that
            // do not cut their pages evenly.
            const int32_t sliceBytes = static_cast<int32_t>(random() % 4) * 512;
            Live volume{system->allocateSlicedVolume(rows, columns, bytesPerPage, sliceBytes), rows * columns,
                        bytesPerPage, columns, {}};
            ASSERT_NE(volume.handle, kNullVolume);
            for (int32_t p = 0; p < volume.pages; ++p) {
                // Every page is looked up before it is written, which matches the release of every
                // page at the final branch.
                system->lookupPage(volume.handle, p / columns, p % columns);
                volume.content.push_back(pageBytes(static_cast<size_t>(bytesPerPage), random()));
                system->writePage(volume.handle, p, volume.content.back().data());
            }
            live.push_back(std::move(volume));
            // Free space above 512 KB that drops to zero after one allocation can only mean the
            // file was packed.
            compacted = compacted || (freeBefore > 524288 && system->getFile(0)->getFreeBytes() == 0);
        } else if (choice < 6) {
            Live& volume = live[random() % live.size()];
            const int32_t page = static_cast<int32_t>(random() % static_cast<uint32_t>(volume.pages));
            volume.content[static_cast<size_t>(page)] = pageBytes(static_cast<size_t>(volume.bytesPerPage), random());
            system->writePage(volume.handle, page, volume.content[static_cast<size_t>(page)].data());
        } else if (choice < 7) {
            // The same part of a run of pages, read back at once.
            Live& volume = live[random() % live.size()];
            const int32_t first = static_cast<int32_t>(random() % static_cast<uint32_t>(volume.pages));
            // The run goes from page first up to at most the last page; offset and bytes keep each
            // part inside one page.
            const int32_t count = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(volume.pages - first));
            const int32_t offset = static_cast<int32_t>(random() % static_cast<uint32_t>(volume.bytesPerPage));
            const int32_t bytes =
                1 + static_cast<int32_t>(random() % static_cast<uint32_t>(volume.bytesPerPage - offset));
            std::vector<PageNumber> pages;
            for (int32_t p = first; p < first + count; ++p)
                pages.push_back(p);
            const std::vector<uint8_t> parts = pageBytes(size_t(count) * size_t(bytes), random());
            system->writePageParts(volume.handle, pages.data(), count, offset, bytes, parts.data());
            for (int32_t k = 0; k < count; ++k)
                std::copy(parts.begin() + k * bytes, parts.begin() + (k + 1) * bytes,
                          volume.content[size_t(first + k)].begin() + offset);
            std::vector<uint8_t> read(parts.size());
            system->readPageParts(volume.handle, count, pages.data(), offset, bytes, read.data());
            ASSERT_EQ(read, parts) << "step " << step;
        } else {
            const size_t index = random() % live.size();
            // Releasing every page removes the volume, after which its handle is no longer used.
            for (int32_t p = 0; p < live[index].pages; ++p)
                system->releasePage(live[index].handle, p);
            live.erase(live.begin() + static_cast<long>(index));
        }
        // After every step, one random page of each live volume must still read back as last
        // written, whether its block was packed or moved.
        for (Live& volume : live) {
            std::vector<uint8_t> back(static_cast<size_t>(volume.bytesPerPage));
            const int32_t page = static_cast<int32_t>(random() % static_cast<uint32_t>(volume.pages));
            system->readPage(volume.handle, page, back.data());
            ASSERT_EQ(back, volume.content[static_cast<size_t>(page)]) << "step " << step;
        }
    }
    // The seed and sequence were picked so that compaction happens at least once.
    EXPECT_TRUE(compacted) << "the sequence never packed the file";
    // Reused blocks and compaction keep the file below 16 MiB over the whole sequence.
    EXPECT_LT(system->getFile(0)->getFileLength(), 16 * 1024 * 1024);
}

}  // namespace
