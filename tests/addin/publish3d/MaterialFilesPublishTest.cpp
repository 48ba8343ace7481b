// Texture and MTL files that are no regular files, published through the
// host program: each one left out is told on one line, the rest of the
// model is published and the status stays 0. A FIFO is never opened: a
// writer waiting on it would be let through by any open for reading.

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
};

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
        ASSERT_EQ(vextest::run({"convert", "-size", "8x8", "gradient:red-blue", dir.file("wood.jpg")}).exitCode, 0);
        vextest::writeFile(dir.file("quad.mtl"), std::string("newmtl bad\nKd 0 1 0\nmap_Kd ") + row.map +
                                                     "\nnewmtl good\nKd 1 1 1\nmap_Kd wood.jpg\n");
        vextest::writeFile(dir.file("quad.obj"), std::string("mtllib ") + row.mtllib +
                                                     "\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                                                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                     "usemtl bad\nf 1/1 2/2 3/3 4/4\nusemtl good\nf 2/1 5/2 6/3 3/4\n");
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
        size_t textures = 0;
        for (const p3dtest::Image& image : p3dtest::Images(output, extracted.path()))
            textures += image.role != "thumbnail";
        EXPECT_EQ(textures, materials ? 1u : 0u);
    }
}

}  // namespace
