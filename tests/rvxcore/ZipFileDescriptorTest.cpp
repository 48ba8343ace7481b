/*
 * Tests RVXZipFileDescriptor as writer and reader. PackageDescriptor opens archives behind the
 * package header, writeEntries streams each entry in 16 KiB pieces, and the external unzip tool
 * and Python's zipfile then verify the file. Other tests pin how an archive and its entry streams
 * share state. Opening a new entry closes the previous one, and destroying the archive leaves
 * outstanding streams inert. Further tests cover the exact exception messages for misuse and I/O
 * failure, and reading from files with a prefix or from a chained input stream.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/zip/RVXZipFileDescriptor.h"
#include "rvxcore/zip/Unzip.h"
#include "rvxcore/zip/Zip.h"
#include "tests/rvxcore/ZipTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;
using namespace ziptest;

namespace {

// Opens its archive behind the package header, as a package file does.
class PackageDescriptor : public RVXZipFileDescriptor {
public:
    // The version numbers are kept for open(), which writes them into the package header.
    PackageDescriptor(const RVXFile& file, int major, int minor)
        : RVXZipFileDescriptor(file, 9), major_(major), minor_(minor) {}
    // Hands the handle from zipCreatePackageArchive to _adoptArchive. A null handle makes open
    // throw RVXIOException with this message (test at 271).
    void open() override {
        _adoptArchive(zipCreatePackageArchive(file().name(), major_, minor_), u"Failed to open RVX package for writing",
                      "PackageDescriptor::open");
    }

private:
    int major_, minor_;
};

// Passes only if op throws E with exactly this message. No exception records a failure, and an
// exception of another type escapes and fails the test.
template <typename E>
void expectThrows(const std::function<void()>& op, const char16_t* message) {
    try {
        op();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(std::u16string(e.message), message);
    }
}

// Each entry gets its own stream, which is closed before the next zip() call.
void writeEntries(RVXZipFileDescriptor& archive, const std::vector<EntrySpec>& entries, const std::string& password) {
    for (const EntrySpec& e : entries) {
        std::unique_ptr<RVXZippingOutputStream> stream(archive.zip(e.name.c_str(), password.c_str()));
        // Several writes, as the package writer copies resources in pieces.
        for (size_t at = 0; at < e.data.size(); at += 16384) {
            // The last piece is shorter: 70000 bytes is four pieces of 16384 plus one of 4464.
            // Empty data skips the loop, giving an empty entry.
            size_t n = std::min<size_t>(16384, e.data.size() - at);
            EXPECT_EQ(stream->write(e.data.data() + at, n), n);
        }
        stream->close();
    }
}

}  // namespace

// The archive as common tools see it: unzip tests it without complaint
// (no "extra bytes": the offsets count the header), the password is needed
// and checked, and python's zipfile reads every entry with matching CRC-32.
TEST(ZipFileDescriptor, UnzipAndPythonReadWhatWeWrite) {
    if (!vextest::requireTool("unzip")) return;
    vextest::ScratchDir dir;
    // The names include a backslash and UTF-8 bytes. The script re-encodes each name as it was
    // decoded, so names are compared as raw stored bytes.
    const std::vector<EntrySpec> entries = {{"manifest.xml", sampleText(70000)},
                                            {"sec\\image.jpg", sampleNoise(50000)},
                                            {"empty.bin", ""},
                                            {"d\xC3\xA9j\xC3\xA0.txt", "accents"}};
    // An empty password writes plain entries; the other pass encrypts every entry.
    for (const std::string password : {"", "s3cret pw"}) {
        SCOPED_TRACE(password);
        const std::string path = dir.file(password.empty() ? "plain.rvx" : "locked.rvx");
        PackageDescriptor archive(RVXFile(path.c_str()), 6, 1);
        archive.open();
        writeEntries(archive, entries, password);
        archive.close();

        auto head = vextest::run({"head", "-c", "12", path});
        // Major 6 and minor 1 are written with two digits each, which is why versions above 99 are
        // refused (test at 271).
        EXPECT_EQ(head.output, "(RVX V06.01)");

        std::vector<std::string> unzip = {"unzip", "-t"};
        if (!password.empty()) unzip = {"unzip", "-P", password, "-t"};
        unzip.push_back(path);
        auto tested = vextest::run(unzip);
        EXPECT_EQ(tested.exitCode, 0) << tested.output << tested.errors;
        // unzip reports "extra bytes" when bytes before the zip data are not counted in the
        // offsets; their absence shows that the offsets include the header.
        EXPECT_EQ((tested.output + tested.errors).find("extra bytes"), std::string::npos) << tested.output;
        if (!password.empty()) {
            // A wrong password must make the test fail, proving the entries are really encrypted.
            auto wrong = vextest::run({"unzip", "-P", "wrong", "-t", path});
            EXPECT_NE(wrong.exitCode, 0) << wrong.output;
        }

        const char* script = R"(
import sys, zipfile, zlib
path, pwd = sys.argv[1], sys.argv[2].encode() or None
z = zipfile.ZipFile(path)
if pwd: z.setpassword(pwd)
assert z.testzip() is None
for info in z.infolist():
    data = z.read(info)
    name = info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
    sys.stdout.buffer.write(name + b' %d %08x\n' % (len(data), zlib.crc32(data) & 0xffffffff))
)";
        // An empty password argument becomes None through "or None", so the plain pass sets no
        // password.
        auto py = vextest::run({vextest::kPython, "-c", script, path, password});
        ASSERT_EQ(py.exitCode, 0) << py.errors;
        std::string expected;
        for (const auto& e : entries) {
            char crc[16];
            // Mirrors Python's " %08x\n" line format. The expected lines follow the written order,
            // so zipfile must list entries in that order.
            snprintf(crc, sizeof crc, " %08x\n",
                     static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                 static_cast<uInt>(e.data.size()))));
            expected += e.name + " " + std::to_string(e.data.size()) + crc;
        }
        EXPECT_EQ(py.output, expected);
    }
}

TEST(ZipFileDescriptor, PackageVersionsAbove99AreRefusedBeforeAnyFileIsMade) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("v.rvx");
    // A major above 99 and a negative minor both give nullptr, and the stat below shows that no
    // file was created.
    EXPECT_EQ(zipCreatePackageArchive(path.c_str(), 100, 0), nullptr);
    EXPECT_EQ(zipCreatePackageArchive(path.c_str(), 6, -1), nullptr);
    struct stat status;
    EXPECT_NE(stat(path.c_str(), &status), 0);
    // A minor of 100 reaches open(), which throws the descriptor's own message.
    PackageDescriptor package(RVXFile(path.c_str()), 6, 100);
    expectThrows<RVXIOException>([&] { package.open(); }, u"Failed to open RVX package for writing");
}

TEST(ZipFileDescriptor, OneStreamClosesOnlyItsOwnEntry) {
    std::vector<uint8_t> bytes;
    vextest::ScratchDir dir;
    const std::string path = dir.file("serial.zip");
    {
        RVXZipFileDescriptor archive(RVXFile(path.c_str()), 9);
        archive.open();
        std::unique_ptr<RVXZippingOutputStream> first(archive.zip("first", ""));
        first->write("1111", 4);
        std::unique_ptr<RVXZippingOutputStream> second(archive.zip("second", ""));  // closes "first"
        expectThrows<RVXIOException>([&] { first->write("x", 1); }, u"No file open for zipping");
        first.reset();  // must not close "second"
        EXPECT_EQ(second->write("22", 2), 2u);
        second->close();
        archive.close();
    }
    // The current entry is already the first one after opening, so one step lands on "second". A
    // size of 2 shows that resetting "first" did not cut "second" short.
    UnzArchive* unz = unzOpenArchiveFile(path.c_str());
    ASSERT_NE(unz, nullptr);
    ASSERT_EQ(unzIndexCount(unz), 2u);
    UnzEntryInfo info;
    ASSERT_EQ(unzGoToNextEntry(unz), UNZ_OK);
    ASSERT_EQ(unzGetCurrentEntryInfo(unz, &info, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.uncompressedSize, 2u);
    unzCloseArchive(unz);
}

TEST(ZipFileDescriptor, StreamThatOutlivesItsArchiveWritesNothing) {
    vextest::ScratchDir dir;
    // The archive is held by unique_ptr so it can be destroyed while its stream still lives.
    auto archive = std::make_unique<RVXZipFileDescriptor>(RVXFile(dir.file("gone.zip").c_str()), 9);
    archive->open();
    std::unique_ptr<RVXZippingOutputStream> stream(archive->zip("a", ""));
    archive.reset();  // closes the archive and its open entry
    expectThrows<RVXIOException>([&] { stream->write("x", 1); }, u"No file open for zipping");
    // Closing and destroying the orphaned stream must not touch the destroyed archive.
    stream->close();
    stream.reset();
    // The unique_ptr's deleter unzCloseArchive closes the reader when the full expression ends.
    // One item shows that entry "a" was finished when the archive closed.
    EXPECT_EQ(unzIndexCount(std::unique_ptr<UnzArchive, int (*)(UnzArchive*)>(
                  unzOpenArchiveFile(dir.file("gone.zip").c_str()), unzCloseArchive)
                                .get()),
              1u);
}

TEST(ZipFileDescriptor, MisuseGivesItsMessages) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("m.zip");
    RVXZipFileDescriptor writer(RVXFile(path.c_str()), 9);
    expectThrows<RVXIOException>([&] { writer.zip("a", ""); }, u"No archive open for zipping");
    writer.open();
    expectThrows<RVXIOException>([&] { writer.open(); }, u"Zip archive already open for zipping");
    // A descriptor opened for zipping refuses read and seek. size and plain write throw
    // not-implemented whatever the mode.
    expectThrows<RVXIOException>([&] { writer.read(nullptr, 0); }, u"No archive open for unzipping");
    expectThrows<RVXIOException>([&] { writer.seek(0, 0); }, u"No archive open for unzipping");
    expectThrows<RVXNotImplementedException>([&] { writer.size(); }, u"Not implemented yet");
    expectThrows<RVXNotImplementedException>([&] { writer.write("x", 1); },
                                             u"Write operation not implemented for this descriptor");
    const std::string longName(4096, 'n');
    // A 4096-character entry name gives an overflow exception instead of being cut.
    expectThrows<RVXOverflowException>([&] { writer.zip(longName.c_str(), ""); }, u"Buffer too small");
    writer.close();
    writer.close();  // closing twice does nothing

    // The writer closed without entries, so this opens an empty archive; opening it succeeds.
    RVXZipFileDescriptor reader(RVXFile(path.c_str()), RVXZipFileDescriptor::kUnzipMode);
    reader.open();
    expectThrows<RVXIOException>([&] { reader.open(); }, u"Zip archive already open for unzipping");
    expectThrows<RVXIOException>([&] { reader.zip("a", ""); }, u"No archive open for zipping");
}

// A full disk: the failure surfaces as an exception from the stream or from
// closing, never as a quiet success.
TEST(ZipFileDescriptor, FailuresOfTheFileAreReported) {
    struct stat full;
    // Unlike the tool checks, this is an ASSERT: without /dev/full the test fails instead of
    // returning.
    ASSERT_TRUE(stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode)) << "this test needs the device /dev/full";
    for (size_t size : {10u, 200000u}) {
        SCOPED_TRACE(size);
        // Counts exceptions from the stream and from closing the archive; at least one is needed
        // for each size.
        int reported = 0;
        RVXZipFileDescriptor archive(RVXFile("/dev/full"), 9);
        archive.open();
        const std::string data = sampleNoise(size);
        try {
            std::unique_ptr<RVXZippingOutputStream> stream(archive.zip("a", "pw"));
            stream->write(data.data(), data.size());
            stream->close();
        } catch (const RVXIOException&) {
            ++reported;
        }
        try {
            archive.close();
        } catch (const RVXIOException&) {
            ++reported;
        }
        EXPECT_GT(reported, 0);
    }
    expectThrows<RVXIOException>(
        [] {
            // A path in a missing folder fails at open with the generic file message.
            RVXZipFileDescriptor archive(RVXFile("/nonexistent-folder/a.zip"), 9);
            archive.open();
        },
        u"Failed to open file");
}

TEST(ZipFileDescriptor, ReadsArchivesFromFilesAndStreams) {
    vextest::ScratchDir dir;
    std::vector<uint8_t> zip = writeArchive({{"b/x", "x"}, {"A", "a"}}, "");
    // 100 'p' bytes go before the archive, which the zip offsets do not count.
    std::vector<uint8_t> prefixed(100, 'p');
    prefixed.insert(prefixed.end(), zip.begin(), zip.end());
    vextest::writeFile(dir.file("p.zip"), prefixed.data(), prefixed.size());

    RVXZipFileDescriptor fromFile(RVXFile(dir.file("p.zip").c_str()), RVXZipFileDescriptor::kUnzipMode);
    fromFile.open();
    EXPECT_EQ(fromFile.bytesBeforeZipData(), 100);
    // The index is sorted with case ignored, and '/' in names shows as '\\'.
    EXPECT_EQ(unzIndexItem(fromFile.unzipArchive(), 0)->name, "A");
    EXPECT_EQ(unzIndexItem(fromFile.unzipArchive(), 1)->name, "b\\x");
    // seek with these arguments returns UNZ_PARAMERROR instead of throwing.
    EXPECT_EQ(fromFile.seek(0, 100), UNZ_PARAMERROR);
    char header[13] = {};
    // Reading starts at the zip data, past the 100-byte prefix, where the package header is.
    EXPECT_EQ(fromFile.read(header, 12), 12u);
    EXPECT_STREQ(header, "(RVX V06.01)");
    fromFile.close();
    expectThrows<RVXIOException>([&] { fromFile.read(header, 1); }, u"No archive open for unzipping");

    RVXBufferInputStream stream(zip.data(), zip.size());
    // The file name is empty: the chained stream supplies the bytes and must be chained before
    // open().
    RVXZipFileDescriptor fromStream(RVXFile(""), RVXZipFileDescriptor::kUnzipMode);
    fromStream.chainInputStream(&stream);
    fromStream.open();
    EXPECT_EQ(fromStream.bytesBeforeZipData(), 0);
    EXPECT_EQ(unzIndexCount(fromStream.unzipArchive()), 2u);
}

TEST(ZipFileDescriptor, OpenFailuresForReading) {
    vextest::ScratchDir dir;
    std::vector<uint8_t> zip = writeArchive({{"a", "a"}}, "");
    std::vector<uint8_t> bad = zip;
    put16(bad, bad.size() - 22 + 8, 3);  // entries on this disk differ from the total
    const std::string noEnd = dir.file("no-end.zip"), badZip = dir.file("bad.zip");
    // Dropping the last 22 bytes removes the end record, so opening fails with the generic message
    // instead of "Bad zip file".
    vextest::writeFile(noEnd, zip.data(), zip.size() - 22);
    vextest::writeFile(badZip, bad.data(), bad.size());

    auto openPath = [](const std::string& path) {
        RVXZipFileDescriptor reader(RVXFile(path.c_str()), RVXZipFileDescriptor::kUnzipMode);
        reader.open();
    };
    expectThrows<RVXIOException>([&] { openPath(noEnd); }, u"Failed to open zip archive for unzipping");
    expectThrows<RVXIOException>([&] { openPath(dir.file("missing.zip")); }, u"Failed to open file");
    try {
        openPath(badZip);
        ADD_FAILURE() << "no exception";
    } catch (const RVXInvalidTypeException& e) {
        EXPECT_EQ(std::u16string(e.message), u"Bad zip file");
        // Opening by path reports unzLocal_OpenFile, while the reader tests that open bytes see
        // unzLocal_OpenStream.
        EXPECT_STREQ(e.function, "unzLocal_OpenFile");
    }
}
