// Texture and MTL files that are no regular files, or that cannot be read,
// published through the host program: each one left out is told on one
// line with the cause, the rest of the model is published and the status
// stays 0. A FIFO is never opened: a writer waiting on it would be let
// through by any open for reading.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

// A writer waiting on the FIFO at PATH: it gets through only when someone
// opens the FIFO for reading. release() lets it through at the end.
class WaitingWriter {
public:
    explicit WaitingWriter(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (!released_) opened_ = true;
            if (fd >= 0) ::close(fd);
        });
    }
    ~WaitingWriter() { release(); }

    bool opened() const { return opened_; }
    void release() {
        if (!thread_.joinable()) return;
        released_ = true;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }

private:
    std::string path_;
    std::atomic<bool> opened_{false}, released_{false};
    std::thread thread_;
};

struct Row {
    const char* mtllib;  // the MTL file the OBJ file names
    const char* map;     // the texture map of material "bad"
    const char* kind;    // what is put at PLACE in the model's folder (vextest::placeNonFile)
    const char* place;
    const char* told;    // the line, after "vexhost: " and the model's folder
};

const Row kRows[] = {
    {"quad.mtl", "missing.png", "", "", "/missing.png left out: missing"},
    {"quad.mtl", "folder.png", "folder", "folder.png", "/folder.png left out: a folder, not a regular file"},
    {"quad.mtl", "fifo.png", "FIFO", "fifo.png", "/fifo.png left out: a FIFO, not a regular file"},
    {"quad.mtl", "/dev/null", "", "", "texture /dev/null left out: a device, not a regular file"},
    {"fifo.mtl", "wood.jpg", "FIFO", "fifo.mtl", "/fifo.mtl not read: a FIFO, not a regular file"},
    {"empty.mtl", "wood.jpg", "empty", "empty.mtl", "/empty.mtl not read: empty"},
    // Regular by its status, of size 0, and its read fails.
    {"/proc/self/mem", "wood.jpg", "", "", "materials /proc/self/mem not read: unreadable: Input/output error"},
};

// Writes into DIR the JPEG wood.jpg, quad.mtl of two materials ("bad" with
// the texture MAP, "good" with wood.jpg) and quad.obj naming MTLLIB, with a
// quad of each material.
void WriteModel(const vextest::ScratchDir& dir, const std::string& mtllib, const std::string& map) {
    ASSERT_EQ(vextest::run({"convert", "-size", "8x8", "gradient:red-blue", dir.file("wood.jpg")}).exitCode, 0);
    vextest::writeFile(dir.file("quad.mtl"),
                       "newmtl bad\nKd 0 1 0\nmap_Kd " + map + "\nnewmtl good\nKd 1 1 1\nmap_Kd wood.jpg\n");
    vextest::writeFile(dir.file("quad.obj"), "mtllib " + mtllib +
                                                 "\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                 "usemtl bad\nf 1/1 2/2 3/3 4/4\nusemtl good\nf 2/1 5/2 6/3 3/4\n");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(MaterialFilesPublish, FilesThatAreNoRegularFilesAreToldAndTheRestPublished) {
    if (!vextest::requireTool("convert")) return;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.told);
        vextest::ScratchDir dir;
        const std::string folder = std::filesystem::canonical(dir.path()).string();
        const bool materials = std::string(row.mtllib) == "quad.mtl";
        const std::string told = row.told[0] != '/' ? row.told
                                 : materials      ? "texture " + folder + row.told
                                                  : "materials " + folder + row.told;
        // Two quads: "bad" with the texture in question, "good" with a real one.
        WriteModel(dir, row.mtllib, row.map);
        if (*row.kind) vextest::placeNonFile(row.kind, dir.file(row.place));
        std::unique_ptr<WaitingWriter> writer;
        if (std::string(row.kind) == "FIFO") writer = std::make_unique<WaitingWriter>(dir.file(row.place));

        vextest::ScratchDir tmp;
        const std::string output = dir.file("quad.rvx");
        const vextest::CommandResult run = vextest::run(
            {"timeout", "120", "env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--output", output, dir.file("quad.obj")});
        if (writer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a writer let through has run by now
            EXPECT_FALSE(writer->opened()) << "the FIFO was opened";
            writer->release();
        }
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(Count(run.errors, "vexhost: " + told + "\n"), 1u) << run.errors;
        EXPECT_EQ(Count(run.errors, " left out: ") + Count(run.errors, " not read: "), 1u) << run.errors;
        EXPECT_NE(run.errors.find("vexhost: published " + output), std::string::npos) << run.errors;

        // Both quads (one surface each, or one for both when the materials
        // were lost), and the good texture unless the materials were lost.
        const p3dtest::Package package = p3dtest::ReadPackage(output);
        const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
        EXPECT_TRUE(stream.read.walk.finished) << stream.read.walk.message;
        EXPECT_EQ(pubtest::Only(stream.read.records, 'S').size(), materials ? 2u : 1u);
        vextest::ScratchDir extracted;
        EXPECT_EQ(p3dtest::Textures(output, extracted.path()).size(), materials ? 1u : 0u);
    }
}

// A texture that exists but cannot be opened (no read permission) is left
// out with the cause the system gives, whatever its format. Root reads any
// file whatever its permission bits: run as root, the host runs without the
// two capabilities that let it.
TEST(MaterialFilesPublish, TexturesThatCannotBeOpenedAreToldWithTheCause) {
    if (!vextest::requireTool("convert")) return;
    std::vector<std::string> asUser;
    if (!p3dtest::WithoutReadOverride(asUser)) return;
    for (const char* name : {"locked.png", "locked.bmp"}) {
        SCOPED_TRACE(name);
        vextest::ScratchDir dir;
        const std::string folder = std::filesystem::canonical(dir.path()).string();
        WriteModel(dir, "quad.mtl", name);
        ASSERT_EQ(vextest::run({"convert", "-size", "8x8", "gradient:red-blue", dir.file(name)}).exitCode, 0);
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0), 0);
        if (asUser.empty() && ::access(dir.file(name).c_str(), R_OK) == 0)
            GTEST_SKIP() << "this user reads files whose permission bits refuse it, and is not root";

        vextest::ScratchDir tmp;
        const std::string output = dir.file("quad.rvx");
        std::vector<std::string> argv = asUser;
        for (const std::string& word : {std::string("timeout"), std::string("120"), std::string("env"),
                                        "TMPDIR=" + tmp.path(), std::string(VEX_VEXHOST), std::string("--output"),
                                        output, dir.file("quad.obj")})
            argv.push_back(word);
        const vextest::CommandResult run = vextest::run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(Count(run.errors, "vexhost: texture " + folder + "/" + name +
                                        " left out: it cannot be opened: Permission denied\n"),
                  1u)
            << run.errors;
        EXPECT_EQ(Count(run.errors, " left out: "), 1u) << run.errors;
        vextest::ScratchDir extracted;
        EXPECT_EQ(p3dtest::Textures(output, extracted.path()).size(), 1u);
    }
}

}  // namespace
