/*
 * Drives the Unzip reader directly on archives held in memory and opened through openBytes. The
 * sorted name index from unzIndexCount and unzIndexItem is checked against the walk in central
 * directory order from unzGoToFirstEntry and unzGoToNextEntry. Archives come from the test writer,
 * the zip tool, Python and a golden package. Cases cover bytes before the zip data, long names,
 * empty archives, damaged end records and directories, and how far back the end record is searched
 * for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/zip/Unzip.h"
#include "tests/rvxcore/ZipTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;
using namespace ziptest;

namespace {

// Returns nullptr when no end record is found and throws RVXInvalidTypeException for a bad one. A
// non-null result must be closed with unzCloseArchive.
UnzArchive* openBytes(std::vector<uint8_t> bytes) {
    return unzLocal_OpenStream(new MemoryInput(std::move(bytes)), true, "unzLocal_OpenStream");
}

std::vector<std::string> indexNames(const UnzArchive* archive) {
    std::vector<std::string> names;
    for (size_t i = 0; i < unzIndexCount(archive); ++i) names.push_back(unzIndexItem(archive, i)->name);
    return names;
}

// Names in central directory order, read by walking the entries.
std::vector<std::string> walkNames(UnzArchive* archive) {
    std::vector<std::string> names;
    for (int r = unzGoToFirstEntry(archive); r == UNZ_OK; r = unzGoToNextEntry(archive)) {
        // Names are read into 300 bytes. The walk stops at the first entry whose info cannot be
        // read.
        char name[300];
        if (unzGetCurrentEntryInfo(archive, nullptr, name, sizeof name) != UNZ_OK) break;
        names.push_back(name);
    }
    return names;
}

// The intact golden package has four entries and no archive comment, so its end record is its last
// 22 bytes.
std::vector<uint8_t> golden() { return vextest::readFile(vextest::dataPath("zip/golden-plain.rvx")); }

// bytesBefore is the number of bytes in front of the zip data that the stored offsets do not
// count.
int64_t prefixOf(UnzArchive* archive) {
    UnzArchiveInfo info;
    EXPECT_EQ(unzGetArchiveInfo(archive, &info), UNZ_OK);
    return info.bytesBefore;
}

}  // namespace

TEST(ZipReader, IndexesOurPackagesWithoutPrefix) {
    std::vector<uint8_t> zip = writeArchive(
        {{"manifest.xml", "m"}, {"sec/a.xml", "a"}, {"MANIFEST.XML", "M"}, {"a/b.txt", "b"}, {"", "-"}}, "pw");
    UnzArchive* archive = openBytes(zip);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(prefixOf(archive), 0);
    // The index sorts with case ignored; here manifest.xml and MANIFEST.XML keep their directory
    // order.
    EXPECT_EQ(indexNames(archive),
              (std::vector<std::string>{"-", "a\\b.txt", "manifest.xml", "MANIFEST.XML", "sec\\a.xml"}));
    EXPECT_EQ(walkNames(archive),
              (std::vector<std::string>{"manifest.xml", "sec/a.xml", "MANIFEST.XML", "a/b.txt", "-"}));
    // Each index item leads to its own central header.
    for (size_t i = 0; i < unzIndexCount(archive); ++i) {
        const UnzIndexItem* item = unzIndexItem(archive, i);
        size_t at = static_cast<size_t>(item->position);
        EXPECT_EQ(le32(zip, at), 0x02014B50u);
        // Offset 42 of a central header holds the local header's offset, so both signatures must
        // match.
        EXPECT_EQ(le32(zip, le32(zip, at + 42)), 0x04034B50u);
    }
    UnzEntryInfo info;
    ASSERT_EQ(unzGoToFirstEntry(archive), UNZ_OK);
    ASSERT_EQ(unzGetCurrentEntryInfo(archive, &info, nullptr, 0), UNZ_OK);
    // Flags 0x000B are, per the ZIP format, bit 0 (encrypted), bit 1 (deflate at maximum
    // compression) and bit 3 (data descriptor follows).
    EXPECT_EQ(info.flags, 0x000B);
    EXPECT_EQ(info.method, 8);
    EXPECT_EQ(info.uncompressedSize, 1u);
    // The first local header sits right after the 12-byte package header, since the offsets count
    // the header.
    EXPECT_EQ(info.localHeaderOffset, 12u);
    // No entry was opened for reading, so closing one is a parameter error.
    EXPECT_EQ(unzCloseEntry(archive), UNZ_PARAMERROR);
    EXPECT_EQ(unzCloseArchive(archive), UNZ_OK);
}

TEST(ZipReader, FixedTimeReadsBack) {
    // FixedSeams fixes the write time. The values come back field by field; the even second
    // survives DOS time's two-second steps.
    FixedSeams seams;
    UnzArchive* archive = openBytes(writeArchive({{"a", "a"}}, ""));
    ASSERT_NE(archive, nullptr);
    UnzEntryInfo info;
    ASSERT_EQ(unzGetCurrentEntryInfo(archive, &info, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.year, 2026);
    EXPECT_EQ(info.month, 11);
    EXPECT_EQ(info.day, 14);
    EXPECT_EQ(info.hour, 6);
    EXPECT_EQ(info.minute, 30);
    EXPECT_EQ(info.second, 44);
    unzCloseArchive(archive);
}

TEST(ZipReader, IndexesArchivesOfZipAndPython) {
    if (!vextest::requireTool("zip")) return;
    vextest::ScratchDir dir;
    // The zip tool also stores the folder entries "a/" and "Zeta/", which appear in the index as
    // "a\\" and "Zeta\\".
    for (const char* name : {"MANIFEST.XML", "a/b.txt", "Zeta/x", "alpha"}) {
        std::string path = dir.file(std::string("tree/") + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        vextest::writeFile(path, std::string("content of ") + name);
    }
    std::string infoZip = dir.file("info.zip");
    auto made = vextest::run({"sh", "-c", "cd '" + dir.file("tree") + "' && zip -q -r '" + infoZip + "' ."});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    std::string pyZip = dir.file("py.zip");
    auto py = vextest::run({vextest::kPython, "-c",
                            "import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    z.writestr('/abs/x.txt', 'x')\n"
                            "    z.writestr('B.txt', 'b' * 1000)\n"
                            "    z.writestr('a.txt', '')\n"
                            "    z.comment = b'made by python'\n",
                            pyZip});
    ASSERT_EQ(py.exitCode, 0) << py.errors;

    const struct {
        std::string path;
        std::vector<std::string> index;
    } cases[] = {
        {infoZip, {"a\\", "a\\b.txt", "alpha", "MANIFEST.XML", "Zeta\\", "Zeta\\x"}},
        {pyZip, {"a.txt", "abs\\x.txt", "B.txt"}},
    };
    for (const auto& c : cases) {
        UnzArchive* archive = openBytes(vextest::readFile(c.path));
        ASSERT_NE(archive, nullptr) << c.path;
        EXPECT_EQ(prefixOf(archive), 0);
        EXPECT_EQ(indexNames(archive), c.index) << c.path;
        unzCloseArchive(archive);
    }
}

TEST(ZipReader, ReportsAPrefixTheOffsetsDoNotCount) {
    // A third argument of -1 writes no package header, so the archive starts at offset 0.
    std::vector<uint8_t> plain = writeArchive({{"one", "1"}, {"two", "22"}}, "", -1);
    for (size_t prefix : {0u, 1u, 12u, 5000u}) {
        std::vector<uint8_t> bytes(prefix, 'P');
        bytes.insert(bytes.end(), plain.begin(), plain.end());
        UnzArchive* archive = openBytes(bytes);
        ASSERT_NE(archive, nullptr) << prefix;
        EXPECT_EQ(prefixOf(archive), static_cast<int64_t>(prefix));
        EXPECT_EQ(walkNames(archive), (std::vector<std::string>{"one", "two"}));
        const UnzIndexItem* item = unzIndexItem(archive, 0);
        // The position excludes the prefix, so adding the prefix reaches the central header in the
        // prefixed bytes.
        EXPECT_EQ(le32(bytes, static_cast<size_t>(item->position) + prefix), 0x02014B50u);
        unzCloseArchive(archive);
    }
}

TEST(ZipReader, LongNamesAreCutWhileTheWalkGoesOn) {
    const std::string longName = "/" + std::string(299, 'L');
    UnzArchive* archive = openBytes(writeArchive({{longName, "x"}, {"after", "y"}}, ""));
    ASSERT_NE(archive, nullptr);
    // The 300-character name loses its '/' and is cut to 254 characters. The walk still reaches
    // "after", which sorts first.
    EXPECT_EQ(indexNames(archive), (std::vector<std::string>{"after", std::string(254, 'L')}));
    unzCloseArchive(archive);
}

TEST(ZipReader, EmptyArchivesOpenWithAnEmptyIndex) {
    for (int major : {-1, 6}) {  // end record at offset 0, and behind the package header
        UnzArchive* archive = openBytes(writeArchive({}, "", major));
        ASSERT_NE(archive, nullptr) << major;
        EXPECT_EQ(unzIndexCount(archive), 0u);
        // An empty archive opens, but stepping to the first entry reports the end of the list.
        EXPECT_EQ(unzGoToFirstEntry(archive), UNZ_END_OF_LIST_OF_FILE);
        unzCloseArchive(archive);
    }
}

// Damaged archives: each case patches or cuts the golden package and states
// what opening gives: an archive with so many index items, no archive
// (end record missing or unreadable), or "Bad zip file".
TEST(ZipReader, DamagedArchivesGiveTheirErrors) {
    const std::vector<uint8_t> base = golden();
    // The directory's offset is read from offset 16 of the end record.
    const size_t end = base.size() - 22;
    const size_t cd = le32(base, end + 16);
    enum Outcome { Opens, NotFound, BadZip };
    const struct {
        const char* name;
        size_t cutTo;     // 0 keeps the whole file
        size_t at;        // patched field, or 0
        int width;
        uint32_t value;
        Outcome outcome;
        size_t items;
    } cases[] = {
        {"intact", 0, 0, 0, 0, Opens, 4},
        {"truncated-central-directory", cd + 60, 0, 0, 0, NotFound, 0},
        {"truncated-end-record", end + 10, 0, 0, 0, NotFound, 0},
        {"truncated-to-signature", end + 4, 0, 0, 0, NotFound, 0},
        {"tiny", 3, 0, 0, 0, NotFound, 0},
        {"disk-counts-differ", 0, end + 8, 2, 3, BadZip, 0},
        {"this-disk-not-zero", 0, end + 4, 2, 1, BadZip, 0},
        {"directory-disk-not-zero", 0, end + 6, 2, 1, BadZip, 0},
        {"directory-beyond-end-record", 0, end + 16, 4, static_cast<uint32_t>(cd + 1), BadZip, 0},
        {"directory-size-huge", 0, end + 12, 4, 0xFFFFFFF0u, BadZip, 0},
        {"directory-offset-huge", 0, end + 16, 4, 0xFFFFFFF0u, BadZip, 0},
        {"bad-central-signature", 0, cd, 4, 0x12345678, Opens, 0},
        {"huge-name-length", 0, cd + 28, 2, 0xFFFF, Opens, 0},
        {"huge-extra-length", 0, cd + 30, 2, 0xFFFF, Opens, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = base;
        // Offsets in the end record, per the ZIP format: +4 this disk, +6 directory disk, +8
        // entries on this disk, +10 total, +12 directory size, +16 directory offset.
        if (c.cutTo) bytes.resize(c.cutTo);
        if (c.width == 2) put16(bytes, c.at, c.value);
        if (c.width == 4) put32(bytes, c.at, c.value);
        try {
            UnzArchive* archive = openBytes(bytes);
            EXPECT_EQ(archive != nullptr, c.outcome == Opens);
            if (archive) {
                EXPECT_EQ(unzIndexCount(archive), c.items);
                // Walking a damaged directory must not crash; the names it gives are not checked.
                walkNames(archive);
                unzCloseArchive(archive);
            }
        } catch (const RVXInvalidTypeException& e) {
            EXPECT_EQ(c.outcome, BadZip);
            EXPECT_EQ(std::u16string(e.message), u"Bad zip file");
            EXPECT_STREQ(e.function, "unzLocal_OpenStream");
        }
    }
}

TEST(ZipReader, HugeEntryCountIsBoundedByTheDirectory) {
    std::vector<uint8_t> bytes = golden();
    const size_t end = bytes.size() - 22;
    // Both entry counts are set to 0xFFFF, yet the index only holds the four headers actually
    // present.
    put16(bytes, end + 8, 0xFFFF);
    put16(bytes, end + 10, 0xFFFF);
    UnzArchive* archive = openBytes(bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(unzIndexCount(archive), 4u);  // the walk stops where the headers stop
    unzCloseArchive(archive);
}

TEST(ZipReader, EndRecordIsSearchedInTheLast64KiB) {
    std::vector<uint8_t> plain = writeArchive({{"a", "a"}}, "", -1);
    const struct {
        size_t trailing;
        bool found;
    } cases[] = {{0, true}, {1000, true}, {65535 - 22, true}, {65535 - 21, false}, {70000, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = plain;
        bytes.resize(bytes.size() + c.trailing, 'c');
        UnzArchive* archive = openBytes(bytes);
        EXPECT_EQ(archive != nullptr, c.found) << c.trailing;
        unzCloseArchive(archive);
    }
}

TEST(ZipReader, NamesCompareLikeStricmp) {
    // 'a' sorts before 'm' once case is ignored.
    EXPECT_LT(unzCompareNames("a\\b.txt", "MANIFEST.XML"), 0);
    EXPECT_EQ(unzCompareNames("Manifest.Xml", "manifest.xml"), 0);
    EXPECT_LT(unzCompareNames("abc", "abcd"), 0);
    EXPECT_LT(unzCompareNames("_", "A"), 0);  // letters compare as lower case, after '_'
    // Bytes compare unsigned, so 0xE9 sorts above 'z' (0x7A).
    EXPECT_GT(unzCompareNames("\xE9", "z"), 0);
}
