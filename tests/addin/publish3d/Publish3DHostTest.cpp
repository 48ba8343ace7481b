// What scripts/publish runs, without its build: the host program publishing
// the sample part and assembly, single OBJ, STL and DXF files, and an
// assembly with nothing to publish. Model folders are read-only copies:
// nothing may be written beside the user's files, nor left in the
// temporary folder.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using p3dtest::HostRun;
using p3dtest::Publish;

// Makes PATH and everything below it read-only. Folders get 0555, so they can still be listed and
// entered. Files get 0444. The top folder is changed on its own line because
// recursive_directory_iterator yields only the entries below the starting path, not the path
// itself.
void MakeReadOnly(const std::string& path) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    chmod(path.c_str(), 0555);
}

// The package at PATH judged whole: zipfile's test and ElementTree pass, the
// stream reads to its end with its segments balanced, and the archive passes
// unzip -t.
p3dtest::Package Judged(const std::string& path) {
    const p3dtest::Package package = p3dtest::ReadPackage(path);
    const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
    // A walk that stopped early carries in message the reason it stopped, and that is printed
    // beside the failure.
    EXPECT_TRUE(stream.read.walk.finished) << stream.read.walk.message;
    // A depth of zero means every segment the stream opened was closed again.
    EXPECT_EQ(stream.read.depth, 0);
    EXPECT_EQ(stream.views, std::vector<std::string>{"default"});
    EXPECT_EQ(package.thumbnails, 1);
    // The archive check runs only when requireTool accepts unzip. The other checks above run
    // regardless.
    if (vextest::requireTool("unzip")) {
        const vextest::CommandResult tested = vextest::run({"unzip", "-t", path});
        // The result is judged by the summary text in unzip's output, not by its exit code.
        EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output << tested.errors;
    }
    return package;
}

// Lists the files the data package installed and returns the first one whose path ends with the
// wanted suffix. Because the line must be longer than the suffix, the bare suffix never matches.
// The result is an empty string when nothing matches, and the caller asserts against that.
std::string LibrecadDrawing() {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", "librecad-data"});
    // A failed listing is recorded, but the search still runs over whatever output came back, so
    // the lookup then fails as well.
    EXPECT_EQ(list.exitCode, 0) << "librecad-data is not installed (scripts/install-deps installs it)";
    const std::string wanted = "/elektro/resistor/r12.dxf";
    std::istringstream in(list.output);
    for (std::string line; std::getline(in, line);)
        if (line.size() > wanted.size() && line.compare(line.size() - wanted.size(), std::string::npos, wanted) == 0)
            return line;
    ADD_FAILURE() << "librecad-data lacks " << wanted;
    return std::string();
}

// Runs ARGV and returns its standard output. If requireTool refuses the tool, it returns an empty
// string without running anything, so a caller's comparison against that result then fails.
std::string Tool(const std::vector<std::string>& argv) {
    if (!vextest::requireTool(argv[0])) return std::string();
    const vextest::CommandResult r = vextest::run(argv);
    // A non-zero exit is recorded as a failure, but the output is still returned.
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output << r.errors;
    return r.output;
}

// The sample part's images: its JPEG texture embedded as it is, its PNG
// texture converted to a JPEG of the PNG's size and close to it, and a
// 100 x 100 thumbnail that shows something.
void JudgeSampleImages(const std::string& package) {
    vextest::ScratchDir folder;
    const std::vector<p3dtest::Image> images = p3dtest::Images(package, folder.path());
    const std::string samples = std::string(VEX_SAMPLES) + "/part/";
    int textures = 0;
    for (const p3dtest::Image& image : images) {
        SCOPED_TRACE(image.role + " " + image.title);
        // The thumbnail must be a 100 by 100 TrueColor image. identify's %k prints the number of
        // distinct colours, so a count above one means the image is not a single flat colour.
        if (image.role == "thumbnail") {
            EXPECT_EQ(image.extents, "0 0 100 100");
            EXPECT_EQ(Tool({"identify", "-format", "%w %h %[type]", image.file}), "100 100 TrueColor");
            const std::string colours = Tool({"identify", "-format", "%k", image.file});
            EXPECT_GT(std::atoi(colours.c_str()), 1) << "one flat colour";
            continue;
        }
        // Every image that is not the thumbnail counts as a texture, and the sample part must
        // yield exactly two.
        ++textures;
        // jpeginfo -c checks the JPEG data and prints " OK" for a sound file.
        EXPECT_NE(Tool({"jpeginfo", "-c", image.file}).find(" OK"), std::string::npos);
        const std::string size = Tool({"identify", "-format", "%w %h", image.file});
        // Extents are written as "0 0 width height". A 256 by 128 texture must therefore carry "0
        // 0 256 128".
        EXPECT_EQ("0 0 " + size, image.extents);
        // A title ending in "brushedjpg" marks the texture that must match the sample's JPEG byte
        // for byte. Every other texture is compared with grain.png by PSNR instead.
        if (image.title.size() >= 10 && image.title.compare(image.title.size() - 10, 10, "brushedjpg") == 0) {
            EXPECT_EQ(vextest::readText(image.file), vextest::readText(samples + "brushed.jpg"));
        } else {
            // compare prints the PSNR on stderr and exits 1 when the images differ.
            const vextest::CommandResult psnr =
                vextest::run({"compare", "-metric", "PSNR", samples + "grain.png", image.file, "null:"});
            // atof reads the leading number of the stderr text. A floor of 30 lets a lossy
            // conversion pass while rejecting a wrong or garbled image.
            EXPECT_GE(std::atof(psnr.errors.c_str()), 30.0) << psnr.errors;
        }
    }
    EXPECT_EQ(textures, 2);
}

}  // namespace

TEST(VexHostPublish3D, SamplesAndSingleFilesPublishLeavingNothingBehind) {
    vextest::ScratchDir dir;
    // The part is copied twice: once alone under part, and once more into models beside the
    // assembly.
    std::filesystem::copy(std::string(VEX_SAMPLES) + "/part", dir.file("part"), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("models"));
    std::filesystem::copy(std::string(VEX_SAMPLES) + "/assembly", dir.file("models/assembly"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(std::string(VEX_SAMPLES) + "/part", dir.file("models/part"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("single"));
    // The wedge has four vertices and four triangular faces, with legs of 4, 3 and 2 along the
    // axes.
    vextest::writeFile(dir.file("single/wedge.obj"),
                       "o wedge\nv 0 0 0\nv 4 0 0\nv 0 3 0\nv 0 0 2\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    // This is an ASCII STL of two facets that together cover the unit square at z = 0.
    vextest::writeFile(dir.file("single/tile.stl"),
                       "solid tile\n"
                       "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
                       "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\n"
                       "endsolid tile\n");
    const std::string dxf = LibrecadDrawing();
    ASSERT_FALSE(dxf.empty());
    std::filesystem::copy_file(dxf, dir.file("single/r12.dxf"));
    // Only the model folders are made read-only, after every file has been placed. out, created
    // next, stays writable.
    for (const char* folder : {"part", "models", "single"}) MakeReadOnly(dir.file(folder));
    std::filesystem::create_directories(dir.file("out"));

    struct Case {
        std::string model;
        std::string name;
    } cases[] = {
        {dir.file("part"), "part"},          {dir.file("models/assembly"), "assembly"},
        {dir.file("single/wedge.obj"), "obj"}, {dir.file("single/tile.stl"), "stl"},
        {dir.file("single/r12.dxf"), "dxf"},
    };
    // The snapshot is taken after the folders are made read-only, so the comparison after the loop
    // catches any file written or changed beside the models.
    const std::vector<std::string> before = p3dtest::Listing(dir.path() + "/models");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.file("out/" + c.name + ".rvx");
        const HostRun run = Publish(c.model, output);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output << run.result.errors;
        // gtest streams the message only when the expectation fails, so front() is reached only
        // when tmpLeft is non-empty.
        EXPECT_TRUE(run.tmpLeft.empty()) << run.tmpLeft.front();
        if (c.name == "dxf") continue;  // the drawing road's package is judged by its own tests
        const p3dtest::Package package = Judged(output);
        if (c.name == "part") JudgeSampleImages(output);
        if (c.name == "assembly") {
            // Root, three bracket placements, the clamp with its jaw and pin,
            // and the bracket's include object.
            EXPECT_EQ(package.objects, 8) << package.objects;
            const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
            EXPECT_EQ(stream.includes, 3);
            // This assertion guards the indexing below.
            ASSERT_GE(stream.matrices.size(), 3u);
            // The file's second and third placements, as floats.
            EXPECT_EQ(stream.matrices[1],
                      (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1}));
            EXPECT_EQ(stream.matrices[2],
                      (std::array<float, 16>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 40, 80.5f, 0, 1}));
            // No object may be named after the empty part, and the sub-assembly must appear under
            // its own name.
            bool clamp = false;
            for (const std::string& name : package.objectNames) {
                EXPECT_EQ(name.find("NULLPRT"), std::string::npos);
                clamp = clamp || name == "clamp.ASM.1";
            }
            EXPECT_TRUE(clamp);
        }
    }
    EXPECT_EQ(p3dtest::Listing(dir.path() + "/models"), before);
    // out must hold five entries, one package for each case, including the drawing.
    EXPECT_EQ(p3dtest::Listing(dir.file("out")).size(), 5u);
}

TEST(VexHostPublish3D, AssemblyOfOnlyAnEmptyPartShows304AndWritesNothing) {
    vextest::ScratchDir dir;
    std::filesystem::create_directories(dir.file("empty"));
    // The assembly's only component is the empty part, so there is nothing to publish.
    vextest::writeFile(dir.file("empty/vexmodel.txt"), "type = ASM\nname = empty\ncomponent 1 = NULLPRT\n");
    const HostRun run = Publish(dir.file("empty"), dir.file("empty.rvx"));
    // Exit status 1 marks a publish that found nothing to write, as distinct from status 2 for a
    // refused model file.
    EXPECT_EQ(run.result.exitCode, 1) << run.result.output << run.result.errors;
    EXPECT_NE(run.result.errors.find("vexhost: message 304"), std::string::npos) << run.result.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.rvx")));
    EXPECT_TRUE(run.tmpLeft.empty());
}

// A placement the stream cannot carry is refused as one that is no number:
// status 2, the model file's line naming the component, nothing written.
TEST(VexHostPublish3D, PlacementsTheStreamCannotCarryAreRefusedNamingTheComponent) {
    // Values are counted from 1 in row order: the 16th is nan, and the 13th is 1e300, which lies
    // beyond float range. Both remaining cases have a singular 3 by 3 part: one is all zeros, and
    // in the other the first two rows are both (1, 1, 0).
    struct Case {
        const char* placement;
        const char* message;
    } cases[] = {
        {"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 nan", "placement value 16 is not a finite number: \"nan\""},
        {"1 0 0 0 0 1 0 0 0 0 1 0 1e300 0 0 1", "placement value 13 is out of single-precision range"},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1", "the placement of component 7 has a 3 x 3 part of determinant 0"},
        {"1 1 0 0 1 1 0 0 0 0 1 0 0 0 0 1", "the placement of component 7 has a 3 x 3 part of determinant 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        // Each case gets a fresh folder, so no earlier case's output or files can satisfy the
        // checks.
        vextest::ScratchDir dir;
        std::filesystem::create_directories(dir.file("row"));
        vextest::writeFile(dir.file("row/wedge.obj"), "v 0 0 0\nv 4 0 0\nv 0 3 0\nv 0 0 2\nf 1 3 2\nf 1 2 4\n");
        // The component sits on the model file's second line, which is why the expected message
        // carries ":2:".
        vextest::writeFile(dir.file("row/vexmodel.txt"),
                           "type = ASM\ncomponent 7 = wedge.obj " + std::string(c.placement) + "\n");
        const HostRun run = Publish(dir.file("row"), dir.file("row.rvx"));
        EXPECT_EQ(run.result.exitCode, 2) << run.result.output << run.result.errors;
        // The folder is resolved with canonical, because the expected prefix is the absolute model
        // file path followed by the line number.
        const std::string where = std::filesystem::canonical(dir.file("row")).string() + "/vexmodel.txt:2: ";
        EXPECT_NE(run.result.errors.find(where + c.message), std::string::npos) << run.result.errors;
        EXPECT_FALSE(std::filesystem::exists(dir.file("row.rvx")));
        EXPECT_TRUE(run.tmpLeft.empty());
    }
}
