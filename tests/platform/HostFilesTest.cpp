// How the host reads model files as streams: block by block, seeking back
// for a second pass, and telling a read that fails or a file that grows
// past its limit instead of ending quietly as if the file ended there.

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>

#include "platform/host/HostFiles.h"
#include "tests/testlib/TestSupport.h"

using vexhost::FileBuffer;

namespace {

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FileBuffer, ReadsAcrossBlocksAndSeeksBackForASecondPass) {
    vextest::ScratchDir dir;
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "v " + std::to_string(i) + " 0 0\n";  // several blocks
    vextest::writeFile(dir.file("long.obj"), text);
    FileBuffer file;
    std::string why;
    ASSERT_TRUE(file.open(dir.file("long.obj"), text.size(), why)) << why;
    std::istream in(&file);
    EXPECT_EQ(readAll(in), text);
    // Back to the start, and to a place in a block read before.
    for (const size_t at : {size_t(0), size_t(3), size_t(70000), text.size() - 5, text.size()}) {
        in.clear();
        ASSERT_TRUE(in.seekg(static_cast<std::streamoff>(at))) << at;
        EXPECT_EQ(static_cast<size_t>(in.tellg()), at);
        EXPECT_EQ(readAll(in), text.substr(at)) << at;
    }
    in.clear();
    in.seekg(10);
    char word[4];
    in.read(word, 4);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), 14u);  // within the block held
    EXPECT_TRUE(file.failure().empty()) << file.failure();
}

TEST(FileBuffer, TellsAReadThatFailsAndAFileGrownPastItsLimit) {
    struct Case {
        const char* path;
        size_t maxBytes;
        const char* failure;
    } cases[] = {
        // Regular by their status, of size 0: read until they end or fail.
        {"/proc/self/mem", 1 << 20, "unreadable: Input/output error"},
        {"/proc/self/maps", 16, "larger than the limit of 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileBuffer file;
        std::string why;
        ASSERT_TRUE(file.open(c.path, c.maxBytes, why)) << why;
        std::istream in(&file);
        readAll(in);
        EXPECT_EQ(file.failure(), c.failure);
        // The failure holds: going back reads nothing more.
        in.clear();
        in.seekg(0);
        EXPECT_EQ(readAll(in), "");
        EXPECT_EQ(file.failure(), c.failure);
    }
    // What is refused before anything is read.
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("big.obj"), "v 0 0 0\n");
    FileBuffer file;
    std::string why;
    EXPECT_FALSE(file.open(dir.file("big.obj"), 7, why));
    EXPECT_EQ(why, "larger than the limit of 7 bytes");
    EXPECT_FALSE(file.open(dir.path(), 7, why));
    EXPECT_EQ(why, "a folder, not a regular file");
    EXPECT_FALSE(file.open(dir.file("none.obj"), 7, why));
    EXPECT_EQ(why, vexhost::kMissingFile);
}
