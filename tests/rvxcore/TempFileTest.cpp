#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/RVXTempFile.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/rvxcore/CollectionTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;

namespace {

// Sets an environment variable for the life of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string nameOf(RVXTempFile& temp) {
    return RVXUTF8Text(temp.getOutputStream()->descriptor()->file().name());
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

TEST(RVXTempFile, WrittenReadBackAndRemoved) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    std::string path;
    {
        std::unique_ptr<RVXTempFile> temp(RVXTempFile::Create(u"model_y3d_", true));
        path = nameOf(*temp);
        EXPECT_EQ(path.rfind(dir.path() + "/model_y3d_", 0), 0u) << path;
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        temp->getOutputStream()->write("hello temporary", 15);
        std::unique_ptr<RVXFileInputStream> in(temp->getInputStream());
        EXPECT_EQ(in->available(), 15u);
        char buffer[32];
        EXPECT_EQ(in->read(buffer, sizeof buffer), 15u);
        EXPECT_EQ(std::string(buffer, 15), "hello temporary");
        EXPECT_EQ(thrownMessage([&] { temp->getOutputStream(); }), u"No valid output stream is available");
    }
    EXPECT_FALSE(exists(path));
}

TEST(RVXTempFile, RemovedAlsoWhenNoStreamWasTaken) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    { std::unique_ptr<RVXTempFile> temp(RVXTempFile::Create(u"unused_", true)); }
    vextest::CommandResult r = vextest::run({"find", dir.path(), "-mindepth", "1"});
    EXPECT_EQ(r.output, "");
}

TEST(RVXTempFile, KeptWithoutDeleteOnClose) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    std::string path;
    {
        std::unique_ptr<RVXTempFile> temp(RVXTempFile::Create(u"keep_", false));
        path = nameOf(*temp);
        temp->getOutputStream()->write("abc", 3);
    }
    EXPECT_EQ(vextest::readText(path), "abc");  // flushed by the destructor
}

TEST(RVXTempFile, DirectoryChoice) {
    vextest::ScratchDir first, second;
    const struct {
        const char* tmpdir;
        const char* tmp;
        std::string expected;
    } cases[] = {
        {first.path().c_str(), second.path().c_str(), first.path()},
        {nullptr, second.path().c_str(), second.path()},
        {"", second.path().c_str(), second.path()},
        {nullptr, nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        EnvironmentVariable tmpdir("TMPDIR", c.tmpdir);
        EnvironmentVariable tmp("TMP", c.tmp);
        std::unique_ptr<RVXTempFile> temp(RVXTempFile::Create(u"dir_", true));
        EXPECT_EQ(nameOf(*temp).rfind(c.expected + "/dir_", 0), 0u) << nameOf(*temp);
    }
}

TEST(RVXTempFile, BadPrefixesAndDirectories) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    for (const char16_t* prefix : {u"../escape", u"a/b", u"..", u"/abs"})
        EXPECT_EQ(thrownMessage([&] { delete RVXTempFile::Create(prefix, true); }), u"Invalid temporary file prefix");
    EnvironmentVariable missing("TMPDIR", dir.file("missing").c_str());
    EXPECT_EQ(thrownMessage([&] { delete RVXTempFile::Create(u"x", true); }), u"Failed to create temporary file");
}

TEST(RVXTempFile, DestructorSwallowsAFailedFlush) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    RVXTempFile* temp = RVXTempFile::Create(u"fail_", true);
    std::string path = nameOf(*temp);
    temp->getOutputStream()->descriptor()->close();  // the flush in the destructor now fails
    EXPECT_EQ(thrownMessage([&] { temp->getOutputStream()->flush(); }), u"No file currently open");
    delete temp;
    EXPECT_FALSE(exists(path));
}

}  // namespace
