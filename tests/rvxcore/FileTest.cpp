/*
 * Exercises RVXFile naming and RVXStreamFileDescriptor against real files in a scratch directory
 * and against /dev/full. A descriptor must be opened before size, read, seek, write or flush. Its
 * size is taken at open, and seek returns the position held before the move. Failures surface as
 * exceptions, whose messages thrownMessage captures. RVXFileOutputStream is layered on a
 * descriptor to see how write and close errors travel upward, and a minimal RVXFileDescriptor
 * subclass shows which operations throw RVXNotImplementedException by default.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXFileOutputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "tests/rvxcore/CollectionTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;

namespace {

// The narrow constructor decodes UTF-8, so the bytes C3 A9 become the single unit U+00E9; a null
// char pointer gives an empty name instead of throwing.
TEST(RVXFile, NamesFromUTF8AndWideTextAndCopies) {
    RVXFile narrow("dir/caf\xC3\xA9.txt");
    EXPECT_FALSE(narrow.name() != u"dir/caf\u00E9.txt");
    RVXFile wide(RVXString(u"x\U0001F600"));
    RVXFile copy(wide);
    EXPECT_TRUE(copy.name() == wide.name());
    copy = narrow;
    EXPECT_TRUE(copy.name() == narrow.name());
    EXPECT_EQ(RVXFile(static_cast<const char*>(nullptr)).name().length(), 0u);
}

// size() stays 0 after 100 bytes are written because it reports the length seen when open() ran; a
// reader opened afterwards sees 100.
TEST(RVXStreamFileDescriptor, SizeIsRecordedAtOpen) {
    vextest::ScratchDir dir;
    RVXFile file(dir.file("a.bin").c_str());
    RVXStreamFileDescriptor writer(file, u"wb");
    writer.open();
    EXPECT_EQ(writer.size(), 0u);
    std::vector<char> data(100, 'x');
    EXPECT_EQ(writer.write(data.data(), data.size()), 100u);
    EXPECT_EQ(writer.size(), 0u);
    writer.close();
    writer.close();  // closing a closed descriptor does nothing

    RVXStreamFileDescriptor reader(file, u"rb");
    reader.open();
    EXPECT_EQ(reader.size(), 100u);
}

// Origins 0, 1 and 2 count from the start, the current position and the end, and seek returns the
// position before the move. seek(0,10) at the end returns 20; seek(1,0) returns 10; seek(2,-5)
// returns 10 and leaves 15, which seek(0,0) then reports. A negative absolute position and origin
// 7 both throw.
TEST(RVXStreamFileDescriptor, ShortReadAtEndAndSeekReturnsPreviousPosition) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("20.bin"), std::string(20, 'a'));
    RVXStreamFileDescriptor d(RVXFile(dir.file("20.bin").c_str()), u"rb");
    d.open();
    char buffer[50];
    EXPECT_EQ(d.read(buffer, 50), 20u);
    EXPECT_EQ(d.read(buffer, 50), 0u);
    EXPECT_EQ(d.seek(0, 10), 20);
    EXPECT_EQ(d.seek(1, 0), 10);
    EXPECT_EQ(d.seek(2, -5), 10);
    EXPECT_EQ(d.seek(0, 0), 15);
    EXPECT_EQ(thrownMessage([&] { d.seek(0, -1); }), u"Failed to seek");
    EXPECT_EQ(thrownMessage([&] { d.seek(7, 0); }), u"Failed to seek");
}

// Every operation on a descriptor that was never opened throws the same message. Open failures
// cover a missing directory, an empty name, a name with a zero unit inside and an unknown mode. A
// failed open leaves isOpen() false.
TEST(RVXStreamFileDescriptor, ClosedAndFailedDescriptors) {
    vextest::ScratchDir dir;
    RVXStreamFileDescriptor d(RVXFile(dir.file("f").c_str()), u"wb");
    char byte = 0;
    const std::function<void()> operations[] = {
        [&] { d.size(); }, [&] { d.read(&byte, 1); }, [&] { d.seek(0, 0); }, [&] { d.write(&byte, 1); }, [&] { d.flush(); },
    };
    for (const auto& op : operations) EXPECT_EQ(thrownMessage(op), u"No file currently open");
    d.open();
    EXPECT_EQ(thrownMessage([&] { d.open(); }), u"File already open");

    RVXStreamFileDescriptor missing(RVXFile(dir.file("missing/x").c_str()), u"rb");
    EXPECT_EQ(thrownMessage([&] { missing.open(); }), u"Failed to open file");
    EXPECT_FALSE(missing.isOpen());
    RVXStreamFileDescriptor unnamed(RVXFile(RVXString()), u"rb");
    EXPECT_EQ(thrownMessage([&] { unnamed.open(); }), u"Failed to open file");
    RVXString zeroInside;
    // The length is the path plus two units, so the string holds the path, a zero unit and an x.
    // The path without the zero exists, because d created it above, so the expected failure shows
    // the name is not cut at the zero.
    zeroInside.assign((dir.file("f") + std::string(1, '\0') + "x").c_str(), dir.file("f").size() + 2);
    RVXStreamFileDescriptor truncated{RVXFile(zeroInside), u"rb"};
    EXPECT_EQ(thrownMessage([&] { truncated.open(); }), u"Failed to open file");
    RVXStreamFileDescriptor badMode(RVXFile(dir.file("f").c_str()), u"q");
    EXPECT_EQ(thrownMessage([&] { badMode.open(); }), u"Failed to open file");
}

// The name is built in UTF-16, including a surrogate pair, and is read back by its UTF-8 byte
// name, so the descriptor must encode the path as UTF-8 before it opens the file.
TEST(RVXStreamFileDescriptor, NonASCIINamesReachTheDiskAsUTF8) {
    vextest::ScratchDir dir;
    RVXString name(dir.file("").c_str());
    name.append(u"caf\u00E9 \U0001F600.bin");
    RVXStreamFileDescriptor d{RVXFile(name), u"wb"};
    d.open();
    d.write("ok", 2);
    d.close();
    EXPECT_EQ(vextest::readText(dir.file("caf\xC3\xA9 \xF0\x9F\x98\x80.bin")), "ok");
}

// /dev/full opens normally but fails writes that reach it, which makes the error path of each
// layer reachable; the test requires the device to exist.
TEST(RVXStreamFileDescriptor, WritingToAFullDeviceFails) {
    struct stat status;
    ASSERT_EQ(stat("/dev/full", &status), 0) << "/dev/full is needed";
    {
        // Small writes stay in the C library's buffer; flush reports.
        RVXStreamFileDescriptor d(RVXFile("/dev/full"), u"wb");
        d.open();
        EXPECT_EQ(d.write("abc", 3), 3u);
        EXPECT_EQ(thrownMessage([&] { d.flush(); }), u"File flush error");
    }
    {
        // A large write reaches the device at once.
        RVXFileOutputStream out;
        out.attach(new RVXStreamFileDescriptor(RVXFile("/dev/full"), u"wb"), true);
        out.descriptor()->open();
        // The 1 MiB write is expected to fail inside RVXStreamFileDescriptor::write and to reach
        // the caller through RVXFileOutputStream with its message and function unchanged.
        std::vector<char> data(1 << 20, 'z');
        try {
            out.write(data.data(), data.size());
            FAIL() << "no exception";
        } catch (const RVXIOException& e) {
            EXPECT_EQ(std::u16string(e.message), u"File write error");
            EXPECT_STREQ(e.function, "RVXCore::RVXStreamFileDescriptor::write");
        }
    }
    {
        // Data still buffered at close is reported by close().
        RVXFileOutputStream out;
        out.attach(new RVXStreamFileDescriptor(RVXFile("/dev/full"), u"wb"), true);
        out.descriptor()->open();
        out.write("abc", 3);
        // Although close throws, the stream has already let go of its descriptor, as the null
        // descriptor() check below shows.
        EXPECT_EQ(thrownMessage([&] { out.close(); }), u"Failed to close file");
        EXPECT_EQ(out.descriptor(), nullptr);
    }
}

// The subclass defines only open, close and size. Read, seek, write and flush therefore fall to
// the base versions, and each is expected to throw RVXNotImplementedException naming its own
// qualified function.
TEST(RVXFileDescriptor, DefaultOperationsAreNotImplemented) {
    struct OpenCloseOnly : RVXFileDescriptor {
        OpenCloseOnly() : RVXFileDescriptor(RVXFile("x")) {}
        void open() override {}
        void close() override {}
        size_t size() override { return 0; }
    } d;
    char byte = 0;
    const struct {
        std::function<void()> op;
        const char16_t* message;
        const char* function;
    } cases[] = {
        {[&] { d.read(&byte, 1); }, u"Read operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::read"},
        {[&] { d.seek(0, 0); }, u"Seek operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::seek"},
        {[&] { d.write(&byte, 1); }, u"Write operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::write"},
        {[&] { d.flush(); }, u"Flush operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::flush"},
    };
    for (const auto& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.function;
        } catch (const RVXNotImplementedException& e) {
            EXPECT_EQ(std::u16string(e.message), c.message);
            EXPECT_STREQ(e.function, c.function);
        }
    }
}

}  // namespace
