// Publishing as users run it: the host program on models on disk, run from a
// current folder of its own with a temporary directory of its own, every
// case checked on disk before and after: the model folder, the current
// folder, the temporary directory and the output folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "tests/addin/publish/PublishTestSupport.h"
#include "tests/testlib/MeshFiles.h"
#include "tests/testlib/TestSupport.h"

using namespace publishtest;
namespace fs = std::filesystem;

namespace {

// Every entry below FOLDER by its relative name: a file's bytes, or what
// else it is.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status)) entries[name] = vextest::readText(entry.path().string());
        else if (fs::is_directory(status)) entries[name] = "folder";
        else entries[name] = "special";
    }
    return entries;
}

// The sample drawing (a bracket on three sheets) copied into FOLDER, named
// NAME when one is given.
void CopySample(const std::string& folder, const std::string& name = std::string()) {
    fs::copy(std::string(VEX_SAMPLES) + "/drawing", folder, fs::copy_options::recursive);
    if (name.empty()) return;
    std::string text = vextest::readText(folder + "/vexmodel.txt");
    const size_t at = text.find("name = ");
    text.replace(at, text.find('\n', at) - at, "name = " + name);
    vextest::writeFile(folder + "/vexmodel.txt", text);
}

// Where a publish runs: the model, the current folder, the temporary
// directory and the output folder, each a folder of its own.
struct Place {
    vextest::ScratchDir root;
    const std::string model = root.file("model"), cwd = root.file("cwd"), tmp = root.file("tmp"),
                      out = root.file("out");

    Place() {
        for (const std::string* folder : {&cwd, &tmp, &out}) fs::create_directories(*folder);
    }

    // The host program in the current folder with the temporary directory;
    // PREFIX runs it (a resource limit, say).
    std::vector<std::string> Command(const std::vector<std::string>& args,
                                     const std::vector<std::string>& prefix = {}) const {
        std::vector<std::string> argv = {"env", "-C", cwd, "--ignore-signal=XFSZ", "TMPDIR=" + tmp};
        argv.insert(argv.end(), prefix.begin(), prefix.end());
        argv.push_back(VEX_VEXHOST);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    vextest::CommandResult Publish(const std::vector<std::string>& args,
                                   const std::vector<std::string>& prefix = {}) const {
        return vextest::run(Command(args, prefix));
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tmpfs of SIZE at FOLDER, seen by this test program and what it starts
// only (a mount name space of its own); false with WHY where the machine
// does not allow it.
bool MountSmallDisk(const std::string& folder, const std::string& size, std::string& why) {
    static bool own = false;
    if (!own) {
        if (unshare(CLONE_NEWNS) != 0) {
            why = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("mount --make-rprivate /: ") + std::strerror(errno);
            return false;
        }
        own = true;
    }
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0) {
        why = std::string("mount tmpfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// A disk that fills: a small tmpfs at FOLDER where it can be mounted, else a
// limit on the size of every file the host program writes (which fails as a
// full disk does, with "File too large").
struct FillingDisk {
    const std::string folder;
    bool mounted = false;
    std::vector<std::string> prefix;  // runs the host program under the limit

    FillingDisk(const std::string& at, const std::string& size, size_t fileLimit) : folder(at) {
        std::string why;
        mounted = MountSmallDisk(folder, size, why);
        if (!mounted) {
            std::cout << "cannot mount a " << size << " tmpfs (" << why
                      << "): every file the host program writes is limited to " << fileLimit << " bytes instead"
                      << std::endl;
            prefix = {"prlimit", "--fsize=" + std::to_string(fileLimit)};
        }
    }
    ~FillingDisk() {
        if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
    // The words a full disk is reported with.
    std::string reason() const { return mounted ? "No space left on device" : "File too large"; }
};

// Three sheets of many short lines: a publish that takes a while.
void MakeLargeModel(const std::string& folder) {
    fs::create_directories(folder);
    std::ostringstream dxf;
    dxf << "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 20000; ++i) {
        const double x = (i * 37 % 4000) / 10.0, y = (i * 91 % 2800) / 10.0;
        dxf << "  0\nLINE\n  8\n0\n 10\n" << x << "\n 20\n" << y << "\n 11\n" << x + 5 << "\n 21\n" << y + 3 << "\n";
    }
    dxf << "  0\nENDSEC\n  0\nEOF\n";
    for (int sheet = 1; sheet <= 3; ++sheet) vextest::writeFile(folder + "/sheet" + std::to_string(sheet) + ".dxf", dxf.str());
    vextest::writeFile(folder + "/vexmodel.txt", "type = DRW\nname = large\nsheets = 3\n");
}

// The lines of package_sheets.py for PACKAGES: path, checksums, streams, thumbnails.
std::vector<std::string> CheckPackages(const std::vector<std::string>& packages) {
    std::vector<std::string> argv = {vextest::kPython, vextest::dataPath("publish/package_sheets.py")};
    argv.insert(argv.end(), packages.begin(), packages.end());
    const vextest::CommandResult r = vextest::run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// True when FOLDER's file system gives unnamed files (O_TMPFILE).
bool UnnamedFilesIn(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

// A publish killed outright leaves its private folder in the temporary
// directory; the next publish removes it, and keeps the folder of a publish
// running beside it (stopped meanwhile, so that it is surely still at work),
// which then finishes whole. Nothing of any of them stays.
TEST(VexHostUse, KilledPublishsFolderGoesWithTheNextPublish) {
    Place place;
    MakeLargeModel(place.model);
    CopySample(place.root.file("sample"));
    // Started on the large model; stopped once it shows PROGRESS.
    auto startUntil = [&](const std::string& name, const char* progress) -> pid_t {
        const std::string errors = place.root.file(name + ".errors");
        const pid_t pid =
            vextest::start(place.Command({"--output", place.out + "/" + name + ".rvx", place.model}), errors);
        const std::string mark = std::string("Publish RVX File...: ") + progress + "\n";
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0 && !Contains(vextest::readText(errors), mark))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(pid > 0 && kill(pid, SIGSTOP) == 0 && Contains(vextest::readText(errors), mark))
            << vextest::readText(errors);
        return pid;
    };
    const pid_t killed = startUntil("killed", "23%");
    ASSERT_GT(killed, 0);
    const std::vector<std::string> killedFolder = vextest::folderNames(place.tmp);
    ASSERT_EQ(killedFolder.size(), 1u);
    const pid_t beside = startUntil("beside", "23%");
    ASSERT_GT(beside, 0);
    std::vector<std::string> besideFolder = vextest::folderNames(place.tmp);
    besideFolder.erase(std::find(besideFolder.begin(), besideFolder.end(), killedFolder[0]));
    ASSERT_EQ(besideFolder.size(), 1u);

    ASSERT_EQ(kill(killed, SIGKILL), 0);
    const int killedStatus = vextest::waitFor(killed);
    EXPECT_TRUE(WIFSIGNALED(killedStatus) && WTERMSIG(killedStatus) == SIGKILL) << killedStatus;
    EXPECT_EQ(vextest::folderNames(place.tmp).size(), 2u);

    const vextest::CommandResult next =
        place.Publish({"--output", place.out + "/next.rvx", place.root.file("sample")});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(vextest::folderNames(place.tmp), besideFolder);

    ASSERT_EQ(kill(beside, SIGCONT), 0);
    const int besideStatus = vextest::waitFor(beside);
    EXPECT_TRUE(WIFEXITED(besideStatus) && WEXITSTATUS(besideStatus) == 0)
        << besideStatus << ": " << vextest::readText(place.root.file("beside.errors"));
    EXPECT_EQ(CheckPackages({place.out + "/beside.rvx", place.out + "/next.rvx"}),
              (std::vector<std::string>{place.out + "/beside.rvx\tok\t3\t3", place.out + "/next.rvx\tok\t3\t3"}));
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}

// The stream file of a part's model lives in the private folder too: a part
// publish killed outright while it writes its stream leaves nothing that the
// next publish does not remove.
TEST(VexHostUse, KilledPartPublishLeavesNothingAfterTheNextPublish) {
    Place place;
    fs::create_directories(place.model);
    vextest::writeFile(place.model + "/ring.obj", vextest::torus(400, 200).obj);
    const std::string errors = place.root.file("killed.errors");
    const pid_t killed =
        vextest::start(place.Command({"--output", place.out + "/ring.rvx", place.model + "/ring.obj"}), errors);
    ASSERT_GT(killed, 0);
    // Stopped as soon as its stream file is there.
    auto streamFile = [&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(place.tmp, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("model_y3d_", 0) == 0) return it->path().string();
        return std::string();
    };
    int status = 0;
    std::string stream;
    while (waitpid(killed, &status, WNOHANG) == 0 && (stream = streamFile()).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(stream.empty()) << vextest::readText(errors);
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    vextest::waitFor(killed);
    EXPECT_EQ(fs::path(stream).parent_path().filename().string().rfind("rvxpublish-", 0), 0u) << stream;

    const vextest::CommandResult next =
        place.Publish({"--output", place.out + "/next.rvx", std::string(VEX_SAMPLES) + "/part"});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(Snapshot(place.tmp), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(fs::exists(place.out + "/ring.rvx"));
}

// SIGTERM just before the package is moved into place interrupts the
// publish: status 143, the earlier package byte for byte as it was. Just
// after, the publish has succeeded: status 0, "published", the new package
// whole. Drawings and parts alike; the temporary directory is empty after
// each. The signal comes from a library preloaded into the host program
// that delivers it as the package's file is renamed.
TEST(VexHostUse, SignalJustBeforeOrAfterThePackageIsPlaced) {
    const struct {
        const char* model;  // sample folder
        const char* when;
        int exitCode;
    } cases[] = {{"drawing", "before", 143}, {"drawing", "after", 0}, {"part", "before", 143}, {"part", "after", 0}};
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer's runtime.
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.when);
        Place place;
        fs::copy(std::string(VEX_SAMPLES) + "/" + c.model, place.model, fs::copy_options::recursive);
        const std::string package = place.out + "/p.rvx", earlier = "the earlier package";
        vextest::writeFile(package, earlier);
        const vextest::CommandResult r = place.Publish(
            {"--overwrite", "--output", package, place.model},
            {std::string("LD_PRELOAD=") + VEX_SIGNAL_AT_RENAME, asanOptions,
             std::string("VEXTEST_SIGNAL_AT_RENAME=") + c.when});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
        if (c.exitCode != 0) {
            EXPECT_EQ(vextest::readText(package), earlier);
            if (UnnamedFilesIn(place.out)) {
                EXPECT_EQ(vextest::folderNames(place.out), std::vector<std::string>{"p.rvx"});
            }
            continue;
        }
        EXPECT_TRUE(Contains(r.errors, "vexhost: published " + package + "\n")) << r.errors;
        EXPECT_EQ(vextest::folderNames(place.out), std::vector<std::string>{"p.rvx"});
        if (std::string(c.model) == "drawing") {
            EXPECT_EQ(CheckPackages({package}), std::vector<std::string>{package + "\tok\t3\t3"});
        } else if (vextest::requireTool("unzip")) {
            const vextest::CommandResult tested = vextest::run({"unzip", "-t", package});
            EXPECT_TRUE(Contains(tested.output, "No errors detected")) << tested.output << tested.errors;
        }
    }
}

// A publish that fails, or a sheet left out, is told on one line that gives
// the cause: the system's reason for a missing output folder, the section
// a cut sheet ends in (or that it ends before a section's name).
TEST(VexHostUse, EachFailureIsOneLineWithItsCause) {
    const std::vector<std::string> sheet = [] {
        std::vector<std::string> lines;
        std::istringstream in(vextest::readText(std::string(VEX_SAMPLES) + "/drawing/sheet2.dxf"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }();
    // The lines of sheet 2 up to the second "SECTION" (the first after the header).
    size_t secondSection = 0;
    for (size_t i = 0, seen = 0; i < sheet.size() && !secondSection; ++i)
        if (sheet[i] == "SECTION" && ++seen == 2) secondSection = i + 1;
    ASSERT_GT(secondSection, 20u);
    const struct {
        const char* what;
        size_t keptLines;  // of sheet 2; 0: all
        const char* output;
        int exitCode;
        std::string line;
    } cases[] = {
        {"missing output folder", 0, "missing/b.rvx", 1,
         "vexhost: message 306: Failed to create a temporary file beside the package: No such file or directory"},
        {"sheet cut in its header", 20, "b.rvx", 6,
         "vexhost: sheet 2 (sheet2.dxf): line 20: the file ends inside its HEADER section"},
        {"sheet cut before a section's name", secondSection, "b.rvx", 6,
         "vexhost: sheet 2 (sheet2.dxf): line " + std::to_string(secondSection) +
             ": the file ends inside a section, before its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        CopySample(place.model);
        if (c.keptLines) {
            std::string cut;
            for (size_t i = 0; i < c.keptLines; ++i) cut += sheet[i] + "\n";
            vextest::writeFile(place.model + "/sheet2.dxf", cut);
        }
        const vextest::CommandResult r = place.Publish({"--output", place.out + "/" + c.output, place.model});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        std::vector<std::string> told;
        std::istringstream in(r.errors);
        for (std::string line; std::getline(in, line);)
            if (Contains(line, c.exitCode == 1 ? "306" : "sheet 2")) told.push_back(line);
        EXPECT_EQ(told, std::vector<std::string>{c.line}) << r.errors;
        EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
    }
}

// Eight publishes of one model at once, five times over: every one gives a
// whole package, and none meets another's temporary files.
TEST(VexHostUse, EightPublishesOfOneModelAtOnce) {
    Place place;
    CopySample(place.model);
    const auto model = Snapshot(place.model);
    std::vector<std::string> packages;
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> running;
        for (int i = 0; i < 8; ++i) {
            const std::string package = place.out + "/r" + std::to_string(round) + "-" + std::to_string(i) + ".rvx";
            packages.push_back(package);
            running.push_back(vextest::start(place.Command({"--output", package, place.model}),
                                             place.root.file("errors-" + std::to_string(i))));
        }
        for (size_t i = 0; i < running.size(); ++i) {
            ASSERT_GT(running[i], 0);
            const int status = vextest::waitFor(running[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << " publish " << i << ": status " << status << "\n"
                << vextest::readText(place.root.file("errors-" + std::to_string(i)));
        }
    }
    const std::vector<std::string> checked = CheckPackages(packages);
    ASSERT_EQ(checked.size(), 40u);
    for (size_t i = 0; i < checked.size(); ++i) EXPECT_EQ(checked[i], packages[i] + "\tok\t3\t3");
    EXPECT_EQ(Snapshot(place.model), model);
    EXPECT_EQ(vextest::folderNames(place.out).size(), 40u);
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
    EXPECT_EQ(vextest::folderNames(place.cwd), std::vector<std::string>{});
}

// A model named "sheet" holds the user's own sheet1.jpg and sheet2.jpg, and
// files that carry the road's temporary names; published from its own
// folder, they are all as they were.
TEST(VexHostUse, UserFilesWithTheRoadsNamesStayAsTheyAre) {
    Place place;
    CopySample(place.model, "sheet");
    const std::vector<uint8_t> jpeg = vextest::readFile(vextest::dataPath("package/thumbnail.jpg"));
    vextest::writeFile(place.model + "/sheet1.jpg", jpeg.data(), jpeg.size());
    vextest::writeFile(place.model + "/sheet2.jpg", jpeg.data(), jpeg.size() - 1);
    for (const char* name : {"sheet_sheet_index_1.dxf", "sheet_sheet_index_2.y2d", "sheet3.jpg"})
        vextest::writeFile(place.model + "/" + name, std::string("the user's ") + name);
    const auto before = Snapshot(place.model);
    const vextest::CommandResult r = vextest::run(
        {"env", "-C", place.model, "TMPDIR=" + place.tmp, VEX_VEXHOST, "--output", place.out + "/sheet.rvx", "."});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Snapshot(place.model), before);
    EXPECT_EQ(CheckPackages({place.out + "/sheet.rvx"}), std::vector<std::string>{place.out + "/sheet.rvx\tok\t3\t3"});
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}

// Refusals before anything is published: each exits 2 naming why, and
// nothing is written anywhere.
TEST(VexHostUse, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"name of 200 bytes", {}, "is longer than the host's 79 characters"},
        {"name \"..\"", {}, "bad model name \"..\""},
        {"password for a drawing", {"--password-file", "PASSWORD"}, "--password-file: drawings are published without a password"},
        {"model file linked to /dev/zero", {}, "cannot read the model file: a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        const std::string what = c.what;
        CopySample(place.model, what == "name of 200 bytes" ? std::string(200, 'n') : what == "name \"..\"" ? ".." : "");
        if (what == "model file linked to /dev/zero") {
            fs::remove(place.model + "/vexmodel.txt");
            vextest::placeNonFile("/dev/zero", place.model + "/vexmodel.txt");
        }
        vextest::writeFile(place.root.file("PASSWORD"), "secret\n");
        std::vector<std::string> args;
        for (const std::string& option : c.options) args.push_back(option == "PASSWORD" ? place.root.file("PASSWORD") : option);
        args.push_back(place.model);  // no --output: the proposed name beside the model
        const auto model = Snapshot(place.model);
        const vextest::CommandResult r = place.Publish(args);
        EXPECT_EQ(r.exitCode, 2) << r.errors;
        EXPECT_TRUE(Contains(r.errors, c.says)) << r.errors;
        EXPECT_EQ(Snapshot(place.model), model);
        for (const std::string* folder : {&place.cwd, &place.tmp, &place.out})
            EXPECT_EQ(vextest::folderNames(*folder), std::vector<std::string>{}) << *folder;
    }
}

// A thumbnail of the user's that is no JPEG image gives way to a plain one
// that a JPEG checker accepts; the user's file stays as it was.
TEST(VexHostUse, GarbageThumbnailGivesWayToAPlainJpeg) {
    if (!vextest::requireTool("jpeginfo")) return;
    Place place;
    CopySample(place.model);
    vextest::writeFile(place.model + "/sheet1.jpg", std::string(4000, '\x5a'));
    const auto model = Snapshot(place.model);
    const vextest::CommandResult r = place.Publish({"--output", place.out + "/b.rvx", place.model});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "vexhost: sheet1.jpg: not a JPEG image; a plain picture is printed in its place"))
        << r.errors;
    vextest::ScratchDir extracted;
    const Census census = TakeCensus(place.out + "/b.rvx", extracted.path());
    int thumbnails = 0;
    for (const Entry& e : census.entries) {
        if (e.kind != "jpg") continue;
        ++thumbnails;
        const vextest::CommandResult check = vextest::run({"jpeginfo", "-c", e.path});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    EXPECT_EQ(thumbnails, 3);
    EXPECT_EQ(Snapshot(place.model), model);
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}

// A sheet the host cannot export is left out and named with its reason, on
// one line; the exit is not 0 and no blank sheet stands in the package.
TEST(VexHostUse, SheetsTheHostCannotExportAreLeftOutAndNamed) {
    struct Case {
        const char* what;
        const char* reason;
    } cases[] = {
        {"missing", "missing"},
        {"folder", "a folder, not a regular file"},
        {"FIFO", "a FIFO, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {"empty", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        CopySample(place.model);
        const std::string sheet = place.model + "/sheet2.dxf", what = c.what;
        fs::remove(sheet);
        vextest::placeNonFile(what, sheet);
        const auto model = Snapshot(place.model);
        const vextest::CommandResult r = place.Publish({"--output", place.out + "/b.rvx", place.model});
        EXPECT_EQ(r.exitCode, 6) << r.errors;
        // One line, with the host's reason.
        std::vector<std::string> told;
        std::istringstream lines(r.errors);
        for (std::string line; std::getline(lines, line);)
            if (Contains(line, "sheet 2")) told.push_back(line);
        EXPECT_EQ(told, std::vector<std::string>{std::string("vexhost: sheet 2 (sheet2.dxf): the host could not export "
                                                             "the sheet as DXF (error -1): ") +
                                                 c.reason});
        vextest::ScratchDir extracted;
        const Census census = TakeCensus(place.out + "/b.rvx", extracted.path());
        ASSERT_EQ(census.sections.size(), 2u);
        EXPECT_EQ(census.sections[0].title, "Sheet:1");
        EXPECT_EQ(census.sections[1].title, "Sheet:3");
        JudgePackage(place.out + "/b.rvx", census);
        EXPECT_EQ(Snapshot(place.model), model);
        EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
    }
}

// The temporary directory fills up while the host exports the sheets: the
// sheets that no longer fit are left out and named with the full disk, and
// the private folder is gone afterwards all the same.
TEST(VexHostUse, TemporaryDirectoryThatFillsDuringTheExport) {
    Place place;
    CopySample(place.model);
    // Sheet 1's files take 56 KiB of a 64 KiB disk; a limit of 44000 bytes a
    // file stops the copy of sheet 1 (46139 bytes) instead.
    const FillingDisk disk(place.tmp, "64k", 44000);
    const vextest::CommandResult r = place.Publish({"--output", place.out + "/b.rvx", place.model}, disk.prefix);
    EXPECT_EQ(r.exitCode, 6) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "copy not written: " + disk.reason())) << r.errors;
    int leftOut = 0;
    for (const char* sheet : {"1", "2", "3"})
        if (Contains(r.errors, std::string("vexhost: sheet ") + sheet + " (sheet" + sheet +
                                   ".dxf): the host could not export the sheet as DXF"))
            ++leftOut;
    EXPECT_GE(leftOut, 1) << r.errors;
    vextest::ScratchDir extracted;
    const Census census = TakeCensus(place.out + "/b.rvx", extracted.path());
    EXPECT_EQ(census.sections.size(), 3u - static_cast<size_t>(leftOut));
    JudgePackage(place.out + "/b.rvx", census);
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}

// The output folder is full: the publish fails and says so, and the package
// published there before is as it was, with nothing beside it.
TEST(VexHostUse, FullOutputFolderKeepsTheEarlierPackage) {
    if (!vextest::requireTool("convert")) return;
    Place place;
    CopySample(place.model);
    // Thumbnails of noise make a package of three pictures from files of
    // one picture each: a disk with room for one and a half pictures, or a
    // limit of one and a half pictures a file, takes the files but not the
    // package.
    const std::string noise = place.root.file("noise.jpg");
    const vextest::CommandResult made = vextest::run(
        {"convert", "-size", "600x600", "xc:gray", "+noise", "Random", "-quality", "95", noise});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const auto picture = vextest::readFile(noise);
    ASSERT_GT(picture.size(), 100000u);
    for (const char* name : {"sheet1.jpg", "sheet2.jpg", "sheet3.jpg"})
        vextest::writeFile(place.model + "/" + name, picture.data(), picture.size());

    const size_t room = picture.size() * 3 / 2;
    const FillingDisk disk(place.out, "4m", room);
    CopySample(place.root.file("sample"));
    const vextest::CommandResult first =
        place.Publish({"--output", place.out + "/b.rvx", place.root.file("sample")}, disk.prefix);
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    if (disk.mounted) {
        struct statvfs space {};
        ASSERT_EQ(statvfs(place.out.c_str(), &space), 0);
        const size_t free = space.f_bavail * space.f_frsize;
        ASSERT_GT(free, room);
        vextest::writeFile(place.out + "/filler", std::string(free - room, 'f'));
    }
    const auto before = Snapshot(place.out);

    const vextest::CommandResult r =
        place.Publish({"--overwrite", "--output", place.out + "/b.rvx", place.model}, disk.prefix);
    EXPECT_NE(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "vexhost: message 306: ")) << r.errors;
    EXPECT_EQ(Snapshot(place.out), before);
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}

// SIGTERM, SIGINT and kill -9 at several moments of a large publish (told
// by its progress: painting the first sheet, the second, writing the
// package): the earlier package stays as it was, nothing is left beside it
// (for kill -9, where the file system gives unnamed files) nor in the model
// folder, and the next publish succeeds.
TEST(VexHostUse, InterruptedPublishLeavesNothingBehind) {
    Place place;
    MakeLargeModel(place.model);
    const std::string package = place.out + "/large.rvx", errors = place.root.file("errors");
    const auto model = Snapshot(place.model);
    const vextest::CommandResult whole = place.Publish({"--output", package, place.model});
    ASSERT_EQ(whole.exitCode, 0) << whole.errors;
    const std::string earlier = vextest::readText(package);
    const bool unnamed = UnnamedFilesIn(place.out);

    const struct {
        int signal;
        const char* progress;  // signalled once this is shown
    } cases[] = {{SIGTERM, "23%"}, {SIGTERM, "63%"}, {SIGINT, "90%"},
                 {SIGKILL, "23%"}, {SIGKILL, "50%"}, {SIGKILL, "90%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " at " + c.progress);
        const pid_t pid = vextest::start(place.Command({"--overwrite", "--output", package, place.model}), errors);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        const std::string mark = std::string("Publish RVX File...: ") + c.progress + "\n";
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && !Contains(vextest::readText(errors), mark))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(ended) << "the publish ended before the signal: " << vextest::readText(errors);
        ASSERT_EQ(kill(pid, c.signal), 0);
        status = vextest::waitFor(pid);
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            // Only the private folder in the temporary directory may stay,
            // until the next publish removes it.
            const std::vector<std::string> left = vextest::folderNames(place.tmp);
            EXPECT_LE(left.size(), 1u);
            for (const std::string& name : left) EXPECT_EQ(name.rfind("rvxpublish-", 0), 0u) << name;
            if (!unnamed) {
                std::cout << "the output folder gives no unnamed files: a hidden package may stay" << std::endl;
                for (const std::string& name : vextest::folderNames(place.out))
                    if (name != "large.rvx") fs::remove(place.out + "/" + name);
            }
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal)
                << status << ": " << vextest::readText(errors);
            EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
        }
        EXPECT_EQ(vextest::folderNames(place.out), std::vector<std::string>{"large.rvx"});
        EXPECT_TRUE(vextest::readText(package) == earlier) << "the earlier package changed";
        EXPECT_EQ(Snapshot(place.model), model);
        EXPECT_EQ(vextest::folderNames(place.cwd), std::vector<std::string>{});
    }
    const vextest::CommandResult next = place.Publish({"--overwrite", "--output", package, place.model});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(CheckPackages({package}), std::vector<std::string>{package + "\tok\t3\t3"});
    EXPECT_EQ(vextest::folderNames(place.tmp), std::vector<std::string>{});
}
