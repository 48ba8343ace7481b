// JPEG textures published end to end by the host program as the texture of
// a one-quad part. A whole file, however it is laid out (progressive, with
// restart markers, with an EXIF thumbnail, with bytes after its end), goes
// into the package byte for byte. A file cut short, one whose segment runs
// past its end, and one that cannot be opened are left out with a line
// naming JPEG and the cause, an empty one with a line saying so; no image
// of them goes into the package and the status stays 0.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/addin/JpegFixtures.h"
#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using jpegtest::Bytes;

// Writes a one-quad part whose material's texture is TEXTURE into FOLDER;
// the OBJ file's path.
std::string QuadPart(const std::string& folder, const std::string& texture) {
    vextest::writeFile(folder + "/quad.obj",
                       "mtllib quad.mtl\nv 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n");
    vextest::writeFile(folder + "/quad.mtl", "newmtl skin\nKd 0.8 0.8 0.8\nmap_Kd " + texture + "\n");
    return folder + "/quad.obj";
}

// The host program's arguments to publish MODEL into OUTPUT with TMP as its
// temporary folder.
std::vector<std::string> PublishArguments(const std::string& model, const std::string& output, const std::string& tmp) {
    return {"env", "TMPDIR=" + tmp, VEX_VEXHOST, "--overwrite", "--output", output, model};
}

// The reason on the line that leaves FILE out, or "" without one.
std::string LeftOutReason(const std::string& errors, const std::string& file) {
    const std::string line = "vexhost: texture " + file + " left out: ";
    const size_t told = errors.find(line);
    if (told == std::string::npos) return std::string();
    const size_t from = told + line.size();
    return errors.substr(from, errors.find('\n', from) - from);
}

struct Row {
    const char* file;
    const char* reason;  // of a file left out; null for one published
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

const Row kRows[] = {
    {"baseline.jpg", nullptr},
    {"progressive.jpg", nullptr},
    {"restart.jpg", nullptr},
    {"exif.jpg", nullptr},
    {"trailing.jpg", nullptr},
    {"cut60.jpg", "JPEG file ends inside scan 1, before its end-of-image marker"},
    {"firstscan.jpg", "JPEG file ends inside scan 1, before its end-of-image marker"},
    {"exifcut.jpg", "JPEG file ends inside scan 1, before its end-of-image marker"},
    {"past.jpg", "JPEG segment at byte 2 runs past the end of the file"},
    {"empty.jpg", "it is empty"},
};

class JpegTexturePublish : public ::testing::TestWithParam<Row> {
protected:
    // The row's file, from a picture with detail enough that its scans hold
    // most of its bytes.
    Bytes make(const std::string& name) {
        const auto cjpeg = [this](const std::vector<std::string>& options) {
            return jpegtest::Cjpeg(options, 256, 192, dir.path());
        };
        const Bytes thumbnail = jpegtest::Cjpeg({"-quality", "50"}, 16, 12, dir.path());
        if (name == "baseline.jpg") return cjpeg({});
        if (name == "progressive.jpg") return cjpeg({"-progressive"});
        if (name == "restart.jpg") return cjpeg({"-restart", "2", "-progressive"});
        if (name == "exif.jpg") return jpegtest::WithExif(cjpeg({}), thumbnail);
        if (name == "trailing.jpg") return cjpeg({}) + Bytes("\0\xFF\xD8\xFF\xDA\xFF", 6) + thumbnail;
        if (name == "cut60.jpg") {
            const Bytes whole = cjpeg({});
            return whole.substr(0, whole.size() * 6 / 10);
        }
        if (name == "firstscan.jpg") {
            const Bytes whole = cjpeg({"-progressive"});
            return whole.substr(0, jpegtest::FirstScan(whole) + 40);
        }
        // Cut after its thumbnail's end-of-image marker, inside its own scan.
        if (name == "exifcut.jpg") {
            const Bytes whole = jpegtest::WithExif(cjpeg({}), thumbnail);
            return whole.substr(0, whole.size() - 100);
        }
        if (name == "past.jpg") {
            Bytes whole = cjpeg({});
            whole[4] = '\x7F';  // the JFIF segment's length: 32,000 bytes and more
            return whole.substr(0, std::min<size_t>(whole.size(), 0x7F00));
        }
        if (name == "empty.jpg") return Bytes();
        ADD_FAILURE() << "no file " << name;
        return Bytes();
    }

    vextest::ScratchDir dir;
};

TEST_P(JpegTexturePublish, WholeFilesArePackedAsTheyAreOthersLeftOutAndTold) {
    if (!vextest::requireTool("cjpeg")) return;
    const Row& row = GetParam();
    const Bytes bytes = make(row.file);
    ASSERT_EQ(bytes.empty(), row.file == std::string("empty.jpg"));
    const std::string texture = dir.file(row.file);
    vextest::writeFile(texture, bytes);
    const std::string output = dir.file("quad.rvx");
    vextest::ScratchDir tmp;
    const vextest::CommandResult run =
        vextest::run(PublishArguments(QuadPart(dir.path(), row.file), output, tmp.path()));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("vexhost: published " + output), std::string::npos) << run.errors;

    vextest::ScratchDir extracted;
    const std::vector<p3dtest::Image> textures = p3dtest::Textures(output, extracted.path());
    if (row.reason != nullptr) {
        EXPECT_EQ(LeftOutReason(run.errors, texture), row.reason) << run.errors;
        EXPECT_TRUE(textures.empty());
        return;
    }
    EXPECT_EQ(run.errors.find(" left out: "), std::string::npos) << run.errors;
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].extents, "0 0 256 192");
    EXPECT_TRUE(vextest::readText(textures[0].file) == bytes) << "the packed texture differs from " << row.file;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.file; *c && *c != '.'; ++c) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, JpegTexturePublish, ::testing::ValuesIn(kRows), RowName);

// A JPEG texture that exists but cannot be opened says so, with the cause.
TEST(JpegTexturePublishAccess, UnreadableJpegIsLeftOutWithTheCause) {
    if (!vextest::requireTool("cjpeg")) return;
    std::vector<std::string> argv;
    if (!p3dtest::WithoutReadOverride(argv)) return;
    vextest::ScratchDir dir, tmp;
    const std::string texture = dir.file("wood.jpg");
    vextest::writeFile(texture, jpegtest::Cjpeg({}, 32, 24, tmp.path()));
    ASSERT_EQ(chmod(texture.c_str(), 0), 0);
    if (argv.empty() && access(texture.c_str(), R_OK) == 0)
        GTEST_SKIP() << "a file of mode 000 stays readable to user " << geteuid();
    const std::string output = dir.file("quad.rvx");
    for (const std::string& word : PublishArguments(QuadPart(dir.path(), "wood.jpg"), output, tmp.path()))
        argv.push_back(word);
    const vextest::CommandResult run = vextest::run(argv);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("vexhost: published " + output), std::string::npos) << run.errors;
    EXPECT_EQ(LeftOutReason(run.errors, texture), "JPEG file cannot be opened: Permission denied") << run.errors;
    vextest::ScratchDir extracted;
    EXPECT_TRUE(p3dtest::Textures(output, extracted.path()).empty());
}

}  // namespace
