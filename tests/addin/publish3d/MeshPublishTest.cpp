// Meshes as the host program publishes them: the shells that OBJ and STL
// files become in the package (decoded back from the stream), what the host
// refuses before anything is written, the files it names as read from
// outside the model's folder, and the sample models against digests of
// what they gave before STL files were welded.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/testlib/MeshFiles.h"
#include "tests/testlib/TestSupport.h"

namespace {

using p3dtest::Shell;
using p3dtest::Shells;

// FNV-1a over bytes, for digests of what a package holds.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void add(const std::vector<T>& values) {
        add(values.data(), values.size() * sizeof(T));
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
};

// The shell's triangles by their corners' positions, each turned to start
// at its smallest corner (its winding kept), sorted: what a viewer draws,
// whatever the vertices' order and normals.
std::string TriangleDigest(const Shell& s) {
    using Corner = std::array<float, 3>;
    std::vector<std::array<Corner, 3>> triangles;
    for (const auto& t : s.triangles) {
        std::array<Corner, 3> c;
        for (int k = 0; k < 3; ++k)
            c[k] = {s.points[3 * t[k]], s.points[3 * t[k] + 1], s.points[3 * t[k] + 2]};
        const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
        std::rotate(c.begin(), c.begin() + first, c.end());
        triangles.push_back(c);
    }
    std::sort(triangles.begin(), triangles.end());
    Digest d;
    d.add(triangles);
    return d.hex();
}

// Everything the shell carries, in its order.
std::string ExactDigest(const Shell& s) {
    Digest d;
    d.add(s.points);
    d.add(s.normals);
    d.add(s.parameters);
    d.add(s.triangles);
    return d.hex();
}

using p3dtest::HostRun;
using p3dtest::Publish;

// The decoded RGB pixels of an image file, by ImageMagick.
std::string PixelDigest(const std::string& file) {
    const vextest::CommandResult r = vextest::run({"convert", file, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    Digest d;
    d.add(r.output.data(), r.output.size());
    return d.hex();
}


// The lines vexhost printed that name files read from outside the model folder.
std::vector<std::string> OutsideFiles(const std::string& errors) {
    const std::string prefix = "vexhost: read from outside the model folder: ";
    std::vector<std::string> files;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) files.push_back(line.substr(prefix.size()));
    return files;
}

size_t Count(const std::vector<pubtest::Record>& records, uint8_t opcode) {
    return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                             [&](const pubtest::Record& r) { return r.opcode == opcode; }));
}

}  // namespace

TEST(MeshPublish, SamplesDecodeAsBefore) {
    if (!vextest::requireTool("convert")) return;
    // Digests of what the samples gave before STL corners were welded. The
    // OBJ shells must come back exactly (every point, normal, texture
    // coordinate and triangle in its order); the STL pin (the assembly's
    // fourth shell) its triangles, whatever its vertices.
    struct Sample {
        const char* name;
        std::vector<std::string> triangles, exact;
        size_t matrices;
        std::string matrixDigest;
        std::vector<std::string> outside;  // below samples/
    } samples[] = {
        {"part",
         {"c094ef8d0be55b43", "d80c262374616053"},
         {"20275590c6d0cd83", "240957f6ae0d79b6"},
         0,
         "14650fb0739d0383",
         {}},
        {"assembly",
         {"c094ef8d0be55b43", "d80c262374616053", "b8181549f15b8653", "141acc371a03f109"},
         {"20275590c6d0cd83", "240957f6ae0d79b6", "9dedd7b37ce28c23", ""},
         5,
         "2f3d9d7e87efb6fb",
         {"part/vexmodel.txt", "part/bracket.obj", "part/bracket.mtl", "part/brushed.jpg", "part/grain.png"}},
    };
    const std::set<std::string> textures = {"8e8ed76a5985588a", "df003b6a353f549e"};
    const std::string root = std::filesystem::canonical(VEX_SAMPLES).string() + "/";
    vextest::ScratchDir dir;
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string output = dir.file(std::string(sample.name) + ".rvx");
        const HostRun run = Publish(root + sample.name, output);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.errors;
        const p3dtest::Package package = p3dtest::ReadPackage(output);
        const std::vector<Shell> shells = Shells(package.stream);
        ASSERT_EQ(shells.size(), sample.triangles.size());
        for (size_t i = 0; i < shells.size(); ++i) {
            EXPECT_EQ(TriangleDigest(shells[i]), sample.triangles[i]) << "shell " << i;
            if (!sample.exact[i].empty()) {
                EXPECT_EQ(ExactDigest(shells[i]), sample.exact[i]) << "shell " << i;
            }
        }
        const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
        Digest matrices;
        matrices.add(stream.matrices);
        EXPECT_EQ(stream.matrices.size(), sample.matrices);
        EXPECT_EQ(matrices.hex(), sample.matrixDigest);
        std::set<std::string> pixels;
        for (const p3dtest::Image& image : p3dtest::Images(output, dir.path()))
            if (image.role != "thumbnail") pixels.insert(PixelDigest(image.file));
        EXPECT_EQ(pixels, textures);
        // The assembly takes its brackets from the part's folder beside it.
        std::vector<std::string> outside;
        for (const std::string& file : sample.outside) outside.push_back(root + file);
        EXPECT_EQ(OutsideFiles(run.result.errors), outside) << run.result.errors;
    }
}

TEST(MeshPublish, MeshFilesPublishWholeOrAreRefusedBeforeAnythingIsWritten) {
    if (!vextest::requireTool("convert")) return;
    vextest::ScratchDir dir;
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // A texture named with Windows separators, by a material named with a blank.
    std::filesystem::create_directories(dir.file("tex"));
    const vextest::CommandResult picture =
        vextest::run({"convert", "-size", "8x8", "xc:#804020", dir.file("tex/wood.png")});
    ASSERT_EQ(picture.exitCode, 0) << picture.errors;
    vextest::writeFile(dir.file("wood.mtl"), "newmtl my wood\nKd 1 1 1\nmap_Kd .\\tex\\wood.png\n");
    auto longFace = [](int n) {
        // N corners, then one triangle, in one group.
        const vextest::ObjPolygon polygon = vextest::objPolygon(n);
        return polygon.vertices + polygon.face + "v 5 5 1\nv 6 5 1\nv 5 6 1\ng plate\n" + "f " + std::to_string(n + 1) + " " +
               std::to_string(n + 2) + " " + std::to_string(n + 3) + "\n";
    };
    struct Case {
        std::string file;
        std::string content;
        int status;
        const char* message;  // in what vexhost prints, for a refusal
        size_t triangles;     // decoded, for a publish
        size_t lines;         // line records (open boundaries and datum curves), for a publish
        size_t textures;
    } cases[] = {
        {"face255.obj", longFace(255), 0, "", 253 + 1, 255 + 3, 0},
        {"face256.obj", longFace(256), 0, "", 254 + 1, 256 + 3, 0},
        {"face300.obj", longFace(300), 0, "", 298 + 1, 300 + 3, 0},
        {"nan.obj", "v nan 0 0\n" + triangle, 2, "nan.obj: line 1: \"v\" has a coordinate that is not a finite number", 0, 0, 0},
        {"inf.obj", triangle + "v inf\n", 2, "inf.obj: line 5: \"v\" has a coordinate that is not a finite number", 0, 0, 0},
        {"word.obj", "v abc 0 0\n" + triangle, 2, "word.obj: line 1: \"v\" has a coordinate that is not a finite number: \"abc\"", 0, 0, 0},
        {"comma.obj", "v 0,5 0 0\n" + triangle, 2, "comma.obj: line 1: \"v\" has a coordinate that is not a finite number: \"0,5\"", 0, 0, 0},
        {"empty.obj", "", 2, "empty.obj: the file is empty", 0, 0, 0},
        {"points.obj", "v 0 0 0\nv 1 0 0\np 1 2\n", 2, "points.obj: holds no faces or lines", 0, 0, 0},
        {"none.stl", vextest::binaryStl({}), 2, "none.stl: holds no facets", 0, 0, 0},
        {"solids.stl", "solid a\nendsolid a\n", 2, "solids.stl: holds no facets", 0, 0, 0},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\ng a\nl 1 2 3\ng b\nl 3 1\n", 0, "", 0, 3, 0},
        {"wood.obj", "mtllib wood.mtl\nvt 0 0\nvt 1 0\nvt 0 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl my wood\nf 1/1 2/2 3/3\n",
         0, "", 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        vextest::writeFile(dir.file(c.file), c.content);
        const std::string output = dir.file(c.file + ".rvx");
        const HostRun run = Publish(dir.file(c.file), output);
        EXPECT_EQ(run.result.exitCode, c.status) << run.result.errors;
        EXPECT_EQ(run.written, c.status == 0);
        if (c.status != 0) {
            EXPECT_NE(run.result.errors.find(c.message), std::string::npos) << run.result.errors;
            continue;
        }
        const p3dtest::Package package = p3dtest::ReadPackage(output);
        size_t triangles = 0;
        for (const Shell& s : Shells(package.stream)) triangles += s.triangles.size();
        EXPECT_EQ(triangles, c.triangles);
        const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
        EXPECT_EQ(Count(stream.read.records, 'l'), c.lines);
        size_t textures = 0;
        for (const p3dtest::Image& image : p3dtest::Images(output, dir.path())) textures += image.role != "thumbnail";
        EXPECT_EQ(textures, c.textures);
    }
}

TEST(MeshPublish, StlCubeIsTwelveTrianglesOnTwentyFourVertices) {
    // Normals left to the winding.
    std::vector<vextest::StlFacet> facets = vextest::cubeFacets();
    for (vextest::StlFacet& f : facets) std::fill(f.normal, f.normal + 3, 0.0f);
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("cube.stl"), vextest::binaryStl(facets));
    const HostRun run = Publish(dir.file("cube.stl"), dir.file("cube.rvx"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.errors;
    const std::vector<Shell> shells = Shells(p3dtest::ReadPackage(dir.file("cube.rvx")).stream);
    ASSERT_EQ(shells.size(), 1u);
    const Shell& s = shells[0];
    EXPECT_EQ(s.triangles.size(), 12u);
    ASSERT_EQ(s.points.size(), 24u * 3);
    ASSERT_EQ(s.normals.size(), 24u * 3);
    std::set<std::array<float, 3>> positions;
    for (size_t v = 0; v < 24; ++v) positions.insert({s.points[3 * v], s.points[3 * v + 1], s.points[3 * v + 2]});
    EXPECT_EQ(positions.size(), 8u);
    // Each vertex's normal is its face's: along the one axis on which the
    // triangle's corners agree, pointing out of the cube (as far as the
    // stream's 8-bit normals tell).
    for (const auto& t : s.triangles) {
        int axis = -1;
        for (int a = 0; a < 3; ++a)
            if (s.points[3 * t[0] + a] == s.points[3 * t[1] + a] && s.points[3 * t[1] + a] == s.points[3 * t[2] + a]) axis = a;
        ASSERT_GE(axis, 0);
        const float out = s.points[3 * t[0] + axis] > 0.5f ? 1.0f : -1.0f;
        for (int32_t v : t)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(s.normals[3 * v + a], a == axis ? out : 0.0f, 0.02f) << "vertex " << v << " axis " << a;
    }
}

TEST(MeshPublish, StlTorusCompressesLikeItsObjTwin) {
    // 250 x 200 quads: 10^5 triangles.
    const vextest::Torus torus = vextest::torus(250, 200);
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("torus.obj"), torus.obj);
    vextest::writeFile(dir.file("torus.stl"), vextest::binaryStl(torus.facets));
    std::map<std::string, size_t> entry;
    for (const char* name : {"torus.obj", "torus.stl"}) {
        SCOPED_TRACE(name);
        const std::string output = dir.file(std::string(name) + ".rvx");
        const HostRun run = Publish(dir.file(name), output);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.errors;
        const p3dtest::Package package = p3dtest::ReadPackage(output);
        entry[name] = package.stream.size();
        const std::vector<pubtest::Record> shells = pubtest::Only(p3dtest::ReadStream(package.stream).read.records, 'S');
        ASSERT_EQ(shells.size(), 1u);
        EXPECT_TRUE(shells[0].options & 0x40) << "not connectivity-compressed";
    }
    EXPECT_LE(entry["torus.stl"], entry["torus.obj"] * 3 / 2) << entry["torus.stl"] << " against " << entry["torus.obj"];
}
