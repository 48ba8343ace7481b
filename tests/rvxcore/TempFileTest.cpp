#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <iostream>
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

// A folder scope puts the files in its folder while it lives, the innermost
// scope first; after the last one, the temporary directory again.
TEST(RVXTempFile, FolderScopeChoosesTheFolderWhileItLives) {
    vextest::ScratchDir tmp, outer, inner;
    EnvironmentVariable tmpdir("TMPDIR", tmp.path().c_str());
    auto folderOfNew = [] {
        std::unique_ptr<RVXTempFile> temp(RVXTempFile::Create(u"scoped_", true));
        const std::string name = nameOf(*temp);
        return name.substr(0, name.rfind('/'));
    };
    {
        RVXTempFolderScope first(outer.path());
        EXPECT_EQ(folderOfNew(), outer.path());
        {
            RVXTempFolderScope second(inner.path() + "/");
            EXPECT_EQ(folderOfNew() + "/", inner.path() + "/");
        }
        EXPECT_EQ(folderOfNew(), outer.path());
    }
    EXPECT_EQ(folderOfNew(), tmp.path());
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

// Whether anything, a link included, stands at PATH.
bool present(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// A child process that makes a private folder PREFIX... with a file in it
// and holds it until it is killed, at the latest when the object goes (or
// this process ends).
struct Holder {
    pid_t pid = -1;
    std::string folder;

    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { kill(); }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};
void holdInChild(const std::string& prefix, Holder& holder) {
    int channel[2];
    if (pipe(channel) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(channel[0]);
        RVXTempPath folder = RVXTempPath::CreateFolder(prefix);
        std::string path = folder.path();
        const int file = open((path + "/sheet1.dxf").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file >= 0) close(file);
        path += '\n';
        if (write(channel[1], path.data(), path.size()) < 0) _exit(1);
        for (;;) pause();
    }
    close(channel[1]);
    holder.pid = child;
    char c;
    while (child > 0 && read(channel[0], &c, 1) == 1 && c != '\n') holder.folder += c;
    close(channel[0]);
}

// A folder that looks like one a holder left behind: a lock file that no
// one holds, and a file.
void makeLeftFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    vextest::writeFile(path + "/" + RVXTempPath::kFolderLock, "");
    vextest::writeFile(path + "/sheet1.dxf", "t");
}

// A private folder is locked while it is held, and the kernel drops the lock
// when the holder ends. Making a new folder removes the folders of its
// prefix whose lock can be taken: those of holders that are gone, killed
// outright so that they removed nothing themselves. Nothing else goes: not
// a folder still held, by this process or another, nor one released, nor
// one without a lock file or whose lock file is a link, nor what a link of
// that name points to, nor a file, a folder of another prefix or one of
// another user.
TEST(RVXTempPath, FoldersOfEndedHoldersGoWithTheNextFolder) {
    vextest::ScratchDir dir, elsewhere;
    EnvironmentVariable tmpdir("TMPDIR", dir.path().c_str());
    Holder killed, living;
    holdInChild("publish-", killed);
    holdInChild("publish-", living);
    ASSERT_GT(killed.pid, 0);
    ASSERT_GT(living.pid, 0);
    ASSERT_TRUE(present(killed.folder + "/sheet1.dxf")) << killed.folder;
    ASSERT_TRUE(present(living.folder + "/sheet1.dxf")) << living.folder;
    killed.kill();
    ASSERT_TRUE(present(killed.folder));  // nothing of its own removed it

    RVXTempPath heldHere = RVXTempPath::CreateFolder("publish-");
    ASSERT_FALSE(heldHere.empty());
    EXPECT_FALSE(present(killed.folder)) << "made after the kill: the killed holder's folder is gone";
    std::string released;
    {
        RVXTempPath folder = RVXTempPath::CreateFolder("publish-");
        released = folder.path();
        folder.release();
    }
    EXPECT_FALSE(present(released + "/" + RVXTempPath::kFolderLock));

    const std::string noLock = dir.file("publish-nolock"), linkedLock = dir.file("publish-linkedlock"),
                      link = dir.file("publish-link"), file = dir.file("publish-file"),
                      otherPrefix = dir.file("other-left"), foreign = dir.file("publish-foreign"),
                      target = elsewhere.file("target");
    ASSERT_EQ(mkdir(noLock.c_str(), 0700), 0);
    vextest::writeFile(noLock + "/sheet1.dxf", "t");
    ASSERT_EQ(mkdir(linkedLock.c_str(), 0700), 0);
    vextest::writeFile(elsewhere.file("lock"), "");
    ASSERT_EQ(symlink(elsewhere.file("lock").c_str(), (linkedLock + "/" + RVXTempPath::kFolderLock).c_str()), 0);
    makeLeftFolder(target);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    vextest::writeFile(file, "t");
    makeLeftFolder(otherPrefix);
    makeLeftFolder(foreign);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        std::cout << "not run as root: the folder of another user is this user's own and goes" << std::endl;
    }

    RVXTempPath next = RVXTempPath::CreateFolder("publish-");
    ASSERT_FALSE(next.empty());
    for (const std::string& kept : {heldHere.path() + "/" + RVXTempPath::kFolderLock, living.folder + "/sheet1.dxf",
                                    released, noLock + "/sheet1.dxf", linkedLock, elsewhere.file("lock"), link,
                                    target + "/sheet1.dxf", target + "/" + RVXTempPath::kFolderLock, file,
                                    otherPrefix + "/sheet1.dxf"})
        EXPECT_TRUE(present(kept)) << kept;
    EXPECT_EQ(present(foreign + "/sheet1.dxf"), root);

    // Once its holder is killed, the living one's folder goes too.
    living.kill();
    RVXTempPath last = RVXTempPath::CreateFolder("publish-");
    EXPECT_FALSE(present(living.folder));
    EXPECT_TRUE(present(heldHere.path()));
    EXPECT_TRUE(present(next.path()));
}

// An interrupting signal removes what is held (a temporary file that goes on
// close among it), then reaches the disposition the program had before: the default ends the process by the signal, a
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
            setenv("TMPDIR", dir.path().c_str(), 1);
            RVXTempFile* stream = RVXTempFile::Create(u"stream_", true);  // kept to the end: no destructor runs
            raise(c.signal);
            heldFile.release();
            heldFolder.release();
            _exit(stream ? 0 : 1);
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
        size_t streams = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            streams += entry.path().filename().string().rfind("stream_", 0) == 0;
        EXPECT_EQ(streams, c.removed ? 0u : 1u);
    }
}

}  // namespace
