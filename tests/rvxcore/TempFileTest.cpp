#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/RVXTempFile.h"
#include "rvxcore/RVXUTF8Text.h"
#include "rvxcore/win32/RVXTempName.h"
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

// A private folder made for one job: mode 0700 in the temporary directory,
// removed with the files in it, or left where it is once released.
TEST(RVXTempPath, PrivateFolderRemovedWithItsFilesOrReleased) {
    vextest::ScratchDir dir;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    std::string path;
    {
        RVXTempPath folder = RVXTempPath::CreateFolder("publish-");
        ASSERT_FALSE(folder.empty());
        path = folder.path();
        EXPECT_EQ(path.rfind(dir.path() + "/publish-", 0), 0u) << path;
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        for (const char* name : {"a.dxf", "a.y2d", ".hidden"}) vextest::writeFile(path + "/" + name, "t");
        ASSERT_EQ(mkdir((path + "/inner").c_str(), 0700), 0);
        RVXTempPath moved = std::move(folder);
        EXPECT_TRUE(folder.empty());
        EXPECT_EQ(moved.path(), path);
        struct sigaction held {};
        sigaction(SIGTERM, nullptr, &held);
        EXPECT_NE(held.sa_handler, SIG_DFL);  // removes the folder when the process is interrupted
    }
    EXPECT_FALSE(exists(path));
    // Nothing held: the signals are as they were.
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
    {
        RVXTempPath folder = RVXTempPath::CreateFolder("kept-");
        path = folder.path();
        folder.release();
    }
    EXPECT_TRUE(exists(path));
    EnvironmentVariable missing("TMPDIR", dir.file("missing").c_str());
    EXPECT_TRUE(RVXTempPath::CreateFolder("x").empty());
}

// An interrupting signal removes what is held, then reaches the disposition
// the program had before: the default ends the process by the signal, a
// handler of the program still runs, an ignored signal stays ignored.
TEST(RVXTempPath, InterruptingSignalsRemoveWhatIsHeldAndPassOn) {
    enum Before { Default, Handler, Ignored };
    const struct {
        int signal;
        Before before;
        bool removed;
        int exitCode;  // -1: ended by the signal
    } cases[] = {
        {SIGTERM, Default, true, -1}, {SIGINT, Default, true, -1}, {SIGTERM, Handler, true, 143},
        {SIGINT, Handler, true, 130}, {SIGINT, Ignored, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(c.before));
        vextest::ScratchDir dir;
        const std::string file = dir.file("package.tmp");
        const std::string folder = dir.file("private");
        vextest::writeFile(file, "t");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        vextest::writeFile(folder + "/sheet1.dxf", "t");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.before == Handler) std::signal(c.signal, [](int signal) { _exit(128 + signal); });
            if (c.before == Ignored) std::signal(c.signal, SIG_IGN);
            RVXTempPath heldFile(file, RVXTempPath::File);
            RVXTempPath heldFolder(folder, RVXTempPath::Folder);
            raise(c.signal);
            heldFile.release();
            heldFolder.release();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.exitCode < 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        EXPECT_EQ(exists(file), !c.removed);
        EXPECT_EQ(exists(folder), !c.removed);
    }
}

}  // namespace
