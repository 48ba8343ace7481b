// The OBJ and STL readers: what they make of small files written here, what
// they refuse, and how they agree with admesh and assimp on meshes no one
// here wrote.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/host/HostSession.h"
#include "platform/host/MeshBuilder.h"
#include "platform/host/MeshReaders.h"
#include "platform/text/WideText.h"
#include "tests/testlib/MeshFiles.h"
#include "tests/testlib/TestSupport.h"

using namespace vexhost;
using vextest::binaryStl;
using vextest::cubeFacets;
using vextest::StlFacet;

namespace {

// MTL text and textures from memory, for OBJ text written in a test.
class MemoryMaterials : public MaterialSource {
public:
    // MTL text by file name, as read returns it.
    std::map<std::string, std::string> files;
    // Texture names that count as present; any other name is reported missing.
    std::set<std::string> textures;
    // Lets a test check that each MTL name is asked for once and in the order the OBJ lists them.
    std::vector<std::string> asked;  // the MTL names asked for, in order
    // Sets the path to the name even when the name is missing, so a warning about a missing file
    // can name it.
    bool read(const std::string& name, std::string& text, std::string& path, std::string& why) override {
        asked.push_back(name);
        path = name;
        auto it = files.find(name);
        if (it == files.end()) {
            why = "missing";
            return false;
        }
        text = it->second;
        return true;
    }
    // The path and the reason are always set; only the return value tells whether the texture is
    // there, so a missing map gets the "missing" reason.
    bool texture(const std::string& name, std::string& path, std::string& why) override {
        path = "/textures/" + name;
        why = "missing";
        return textures.count(name) != 0;
    }
};

// Reads OBJ text from memory under the name test.obj, which every refusal message starts with. The
// materials are taken by value, so by default no MTL is found.
std::shared_ptr<Solid> obj(const std::string& text, MemoryMaterials materials = {}) {
    std::istringstream in(text);
    return readObj(in, materials, "test.obj");
}

// Adds the triangles of every surface, since a file's faces can end up spread over several
// surfaces.
size_t triangles(const Solid& solid) {
    size_t n = 0;
    for (const Surface& s : solid.surfaces) n += s.triangleCount();
    return n;
}

// Returns the MeshError message, or "accepted" when the read goes through. Other exception types
// are not caught and fail the test on their own.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const MeshError& e) {
        return e.what();
    }
    return "accepted";
}

// Hands the string's bytes to the STL reader under the name test.stl, as a file's contents would
// arrive.
std::shared_ptr<Solid> stl(const std::string& bytes) {
    return readStl(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.stl");
}

// Options take one to three numbers.
const char kMaterials[] =
    "newmtl red\nKd 1 0 0\nKs 0.3 0.6 0.9\nd 0.75\nmap_Kd -blendu on -o 0.25 0.5 -s 2 3 wood.png\n"
    "bump -s 4 4 1 -bm 0.5 bumps.jpg\ndecal -o 0.1 sticker.png\n"
    "newmtl blue\nKd 0 0 1\nmap_Kd missing.png\nbump -s 5 wood.png\n";

// The number after the first LABEL in TEXT, or -1.
long NumberAfter(const std::string& text, const std::string& label) {
    // strtol skips the blanks after the label and reads the digits that follow; with no label
    // found the result is -1, and with no digits after it, 0.
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// What admesh reports of an STL file.
struct AdmeshReport {
    // -1 until a "Number of facets" line is read, so a report admesh did not print can be told
    // apart.
    long facets = -1, finalFacets = -1;
    bool changed = false;        // facets removed, added or reversed
    // Kept as printed text so that a value printed with "%f" can be compared exactly.
    std::string bounds[3][2];    // "Min X = ..., Max X = ..." as printed
    double volume = 0.0;
};

// Reads admesh's report one line at a time, splitting each line into blank-separated words. Lines
// that match none of the patterns are passed over.
AdmeshReport ParseAdmesh(const std::string& output) {
    AdmeshReport report;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // The fifth and sixth words of the facet line are taken as the count before and after
        // admesh's changes.
        if (line.find("Number of facets") != std::string::npos && w.size() >= 6) {
            report.facets = std::stol(w[4]);
            report.finalFacets = std::stol(w[5]);
        } else if (line.rfind("Facets ", 0) == 0 && w.size() >= 4 &&
                   (w[1] == "removed" || w[1] == "added" || w[1] == "reversed")) {
            report.changed = report.changed || w[3] != "0";
        } else if (w.size() >= 8 && w[0] == "Min" && w[4] == "Max") {
            // X, Y and Z give 0, 1 and 2. Any letter before X wraps to a huge size_t and is
            // dropped by the next check.
            const size_t axis = static_cast<size_t>(w[1][0] - 'X');
            if (axis < 3) {
                report.bounds[axis][0] = w[3].substr(0, w[3].size() - 1);  // without its comma
                report.bounds[axis][1] = w[7];
            }
        }
        const size_t volume = line.find("Volume   :");
        // The label "Volume   :" is 10 characters long, so the number starts right after it.
        if (volume != std::string::npos) report.volume = std::strtod(line.c_str() + volume + 10, nullptr);
    }
    return report;
}

}  // namespace

TEST(ObjReader, SurfacesFollowRunsOfGroupAndMaterial) {
    MemoryMaterials materials;
    materials.files["parts.mtl"] = kMaterials;
    materials.textures = {"wood.png", "bumps.jpg", "sticker.png"};
    const std::string text =
        "mtllib parts.mtl\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n"
        "g top\nusemtl red\n"
        "f 1/1/1 2/2/1 3/3/1\n"
        "f 1/1/1 3/3/1 4/1/1\n"        // 1/1/1 and 3/3/1 are shared corners
        "f 1/1/2 3/3/1 4/1/1\n"        // the same positions with another normal
        "usemtl blue\nf 1 2 5\n"       // no texture vertices, no normals
        "usemtl red\nf 2 6 5 1\n"      // a quad: two triangles of a fan
        "f 1 1 2\n"                    // degenerate: dropped
        "g side\nf 5/1 6/2 2/3\n"      // texture vertices on every corner, no normals
        "l 1 2 3\nl 4\n";              // a datum curve; a single point is none
    // A new surface starts at each change of group or material: top in red, blue, red again, then
    // side.
    const std::shared_ptr<Solid> s = obj(text, materials);
    ASSERT_EQ(s->surfaces.size(), 4u);
    const Surface& red = s->surfaces[0];
    EXPECT_EQ(red.triangleCount(), 3u);
    // A vertex is one distinct combination of position, texture vertex and normal. The third face
    // reuses positions with normal 2, which adds one vertex, so 5 vertices serve 3 triangles.
    EXPECT_EQ(red.vertexCount(), 5u);  // (1,1,1) (2,2,1) (3,3,1) (4,1,1) (1,1,2)
    // 5 vertices with 3 normal values each, and 2 texture values each: 15 and 10.
    EXPECT_EQ(red.normals.size(), 15u);
    EXPECT_EQ(red.uvs.size(), 10u);
    // Texture values are stored two per vertex, so index 5 is the v value of the third vertex.
    EXPECT_EQ(red.uvs[5], 1.0);  // (3, 3): vt 3 is (1, 1)
    ASSERT_TRUE(red.hasAppearance);
    const Appearance& a = red.appearance;
    EXPECT_EQ(a.color, (std::array<double, 3>{1, 0, 0}));
    // Ks 0.3 0.6 0.9 is expected to give a highlight of 0.6.
    EXPECT_NEAR(a.highlight, 0.6, 1e-12);
    // d 0.75 gives a transparency of 0.25, that is 1 − d.
    EXPECT_NEAR(a.transparency, 0.25, 1e-12);
    EXPECT_EQ(a.textureFile, "/textures/wood.png");
    EXPECT_EQ(a.bumpFile, "/textures/bumps.jpg");
    EXPECT_EQ(a.decalFile, "/textures/sticker.png");
    // -blendu on is passed over, while -o and -s set the offsets and scales that place all the
    // maps.
    EXPECT_EQ(a.uOffset, 0.25f);  // the texture's options place the maps
    EXPECT_EQ(a.vOffset, 0.5f);
    EXPECT_EQ(a.uScale, 2.0f);
    EXPECT_EQ(a.vScale, 3.0f);

    const Surface& blue = s->surfaces[1];
    EXPECT_EQ(blue.triangleCount(), 1u);
    EXPECT_TRUE(blue.normals.empty());
    EXPECT_TRUE(blue.uvs.empty());
    // missing.png is not among the textures, so the map is left out but the surface keeps its
    // appearance and colour.
    EXPECT_EQ(blue.appearance.textureFile, "");  // missing: left out, the colour stays
    EXPECT_EQ(blue.appearance.color[2], 1.0);
    // With no texture map, the bump's options place the maps. A single -s value sets the u scale
    // only, and v stays at 1.
    EXPECT_EQ(blue.appearance.bumpFile, "/textures/wood.png");  // the bump places the maps
    EXPECT_EQ(blue.appearance.uScale, 5.0f);
    EXPECT_EQ(blue.appearance.vScale, 1.0f);

    EXPECT_EQ(s->surfaces[2].triangleCount(), 2u);  // the quad, red again
    EXPECT_EQ(s->surfaces[2].vertexCount(), 4u);
    // The side face has texture vertices on its three corners, so 3 × 2 = 6 texture values and no
    // normals.
    EXPECT_EQ(s->surfaces[3].uvs.size(), 6u);
    EXPECT_TRUE(s->surfaces[3].normals.empty());

    // "l 1 2 3" gives one curve of three points; "l 4" has one point and makes no curve.
    ASSERT_EQ(s->curves.size(), 1u);
    EXPECT_EQ(s->curves[0].points, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    // The mesh and the curves are kept as separate features, and the curve records the id of the
    // curves feature.
    ASSERT_EQ(s->features.size(), 2u);
    EXPECT_EQ(s->features[0].type, kFeatureMesh);
    EXPECT_EQ(s->features[1].type, kFeatureCurves);
    EXPECT_EQ(s->curves[0].feature, 2);

    // Identifiers are unique across items.
    std::set<int> ids;
    // Ids from every kind of item go into one set, so a clash between a feature and a surface
    // shows as a smaller set.
    for (const Feature& f : s->features) ids.insert(f.id);
    for (const Surface& x : s->surfaces) ids.insert(x.id);
    for (const Edge& e : s->edges) ids.insert(e.id);
    for (const DatumCurve& c : s->curves) ids.insert(c.id);
    EXPECT_EQ(ids.size(), s->features.size() + s->surfaces.size() + s->edges.size() + s->curves.size());
}

TEST(ObjReader, EdgesLieBetweenSurfacesAndOnOpenBoundaries) {
    // Two squares side by side in one group: the outline is open (6 edges),
    // the diagonals inside are not edges. The same squares as two groups
    // add their shared side.
    const std::string points = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n";
    // In one group the squares share their middle side, so only the outline of 6 sides forms
    // edges.
    const std::shared_ptr<Solid> one = obj(points + "f 1 2 5 4\nf 2 3 6 5\n");
    EXPECT_EQ(one->edges.size(), 6u);
    // Split into two groups, the shared side lies between two surfaces and becomes an edge too: 7.
    const std::shared_ptr<Solid> two = obj(points + "g a\nf 1 2 5 4\ng b\nf 2 3 6 5\n");
    ASSERT_EQ(two->edges.size(), 7u);
    for (const Edge& e : two->edges) EXPECT_EQ(e.type, kCurveLine);
    // A closed box of one surface has no edge at all.
    const std::shared_ptr<Solid> box = stl(binaryStl(cubeFacets()));
    EXPECT_TRUE(box->edges.empty());
}

TEST(ObjReader, MissingMaterialsOnlyLoseTheAppearance) {
    // The MTL file cannot be found: the face is still read, only without an appearance.
    const std::shared_ptr<Solid> s = obj("mtllib nowhere.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    ASSERT_EQ(s->surfaces.size(), 1u);
    EXPECT_FALSE(s->surfaces[0].hasAppearance);

    // From files: the MTL and its texture beside the OBJ, in any case of extension.
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("m.mtl"), "newmtl wood\nKd 0.5 0.4 0.3\nmap_Kd grain.PNG\n");
    vextest::writeFile(dir.file("grain.PNG"), "not really a picture");
    vextest::writeFile(dir.file("part.OBJ"), "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl wood\nf 1 2 3\n");
    // The upper-case extension still counts as a mesh file.
    ASSERT_TRUE(isMeshFile(dir.file("part.OBJ")));
    const std::shared_ptr<Solid> fromFiles = readMeshFile(dir.file("part.OBJ"));
    ASSERT_EQ(fromFiles->surfaces.size(), 1u);
    // Map paths from a file-based MTL resolve against the OBJ's folder, keeping the upper-case
    // extension.
    EXPECT_EQ(fromFiles->surfaces[0].appearance.textureFile, dir.file("grain.PNG"));
    // An MTL that is not a regular file is not read.
    ASSERT_EQ(mkfifo(dir.file("fifo.mtl").c_str(), 0600), 0);
    vextest::writeFile(dir.file("fifo.obj"), "mtllib fifo.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl wood\nf 1 2 3\n");
    EXPECT_FALSE(readMeshFile(dir.file("fifo.obj"))->surfaces[0].hasAppearance);
}

TEST(ObjReader, RefusesBadInputByName) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {tri + "f 1 2 4\n", "names vertex 4 of 3"},
        {tri + "f -4 1 2\n", "line 4: the vertex index -4 counts back past the first of the 3 vertices read so far"},
        {tri + "f 0 1 2\n", "not a readable OBJ file"},
        {tri + "vt 0 0\nf 1/2 2/1 3/1\n", "names texture vertex 2 of 1"},
        {tri + "vn 0 0 1\nf 1//1 2//1 3//7\n", "names normal 7 of 1"},
        {tri + "l 1 9\n", "names vertex 9 of 3"},
        {"v 0 0 1e999\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "line 1: \"v\" has a coordinate that is not a finite number: \"1e999\""},
        {tri + "vn 0 0 1e400\nf 1//1 2//1 3//1\n", "line 4: \"vn\" has a coordinate that is not a finite number: \"1e400\""},
    };
    for (const Case& c : cases) {
        // Each refusal must name the file and say what is wrong.
        const std::string message = refusal([&] { obj(c.text); });
        EXPECT_NE(message.find("test.obj: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }

    vextest::ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.obj").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.obj"));
    {
        std::ofstream huge(dir.file("huge.obj"));
    }
    // One byte past kMaxMeshFileBytes, which the message shows as 1073741824 bytes. The file is
    // sparse, so nothing is written to disk.
    ASSERT_EQ(truncate(dir.file("huge.obj").c_str(), static_cast<off_t>(kMaxMeshFileBytes + 1)), 0);  // sparse
    {
        std::ofstream huge(dir.file("huge.stl"));
    }
    ASSERT_EQ(truncate(dir.file("huge.stl").c_str(), static_cast<off_t>(kMaxMeshFileBytes + 1)), 0);
    vextest::writeFile(dir.file("empty.obj"), "");
    vextest::writeFile(dir.file("empty.stl"), "");
    // Regular by their status, of size 0, and their reads fail.
    std::filesystem::create_symlink("/proc/self/mem", dir.file("mem.obj"));
    std::filesystem::create_symlink("/proc/self/mem", dir.file("mem.stl"));
    struct File {
        std::string name;
        const char* message;
    } files[] = {{"pipe.obj", "a FIFO, not a regular file"},
                 {"folder.obj", "a folder, not a regular file"},
                 {"missing.obj", "missing"},
                 {"huge.obj", "larger than the limit of 1073741824 bytes"},
                 {"huge.stl", "larger than the limit of 1073741824 bytes"},
                 {"pipe.stl", "missing"},
                 {"empty.obj", "the file is empty"},
                 {"empty.stl", "the file is empty"},
                 {"mem.obj", "unreadable: Input/output error"},
                 {"mem.stl", "unreadable: Input/output error"}};
    ASSERT_EQ(rename(dir.file("pipe.obj").c_str(), dir.file("pipe.obj").c_str()), 0);
    for (const File& f : files) {
        const std::string message = refusal([&] { readMeshFile(dir.file(f.name)); });
        // The whole message is compared: the full path, ": ", then the reason.
        EXPECT_EQ(message, dir.file(f.name) + ": " + f.message);
    }
}

TEST(ObjReader, FacesOfManyCornersKeepEveryCorner) {
    // tinyobjloader keeps a face's corner count in 8 bits: the count comes
    // from the face's own line.
    for (int n : {255, 256, 257, 258, 300, 1000}) {
        SCOPED_TRACE(n);
        // A polygon of n corners on n vertices, plus one three-corner face on three more vertices.
        const vextest::ObjPolygon p = vextest::objPolygon(n, 1);
        const std::string text = p.vertices + "v 5 5 1\nv 6 5 1\nv 5 6 1\ng big\n" + p.face + "f " +
                                 std::to_string(n + 1) + " " + std::to_string(n + 2) + " " + std::to_string(n + 3) + "\n";
        const std::shared_ptr<Solid> s = obj(text);
        ASSERT_EQ(s->surfaces.size(), 1u);
        const Surface& surface = s->surfaces[0];
        // A face of n corners becomes a fan of n − 2 triangles, plus the extra triangle: n = 256
        // gives 254 + 1 = 255.
        EXPECT_EQ(surface.triangleCount(), static_cast<size_t>(n - 2 + 1));
        EXPECT_EQ(surface.vertexCount(), static_cast<size_t>(n + 3));
        // The last triangle is the one the last line gives.
        const size_t last = static_cast<size_t>(surface.triangles[3 * (surface.triangleCount() - 1)]);
        EXPECT_EQ((std::vector<double>(surface.points.begin() + 3 * last, surface.points.begin() + 3 * last + 3)),
                  (std::vector<double>{5, 5, 1}));
    }
    // Long faces in two groups and two materials, and a face of fewer than
    // three corners (passed over) between them.
    MemoryMaterials materials;
    materials.files["m.mtl"] = "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 0 1\n";
    const vextest::ObjPolygon p = vextest::objPolygon(400, 1);
    // The two-corner face is passed over without ending the run, "usemtl b" starts a new surface,
    // and group two keeps material b.
    const std::string text = "mtllib m.mtl\n" + p.vertices + "g one\nusemtl a\n" + p.face + "f 1 2\nusemtl b\n" +
                             p.face + "g two\n" + p.face;
    const std::shared_ptr<Solid> s = obj(text, materials);
    ASSERT_EQ(s->surfaces.size(), 3u);
    // Each 400-corner face gives 398 triangles.
    for (const Surface& surface : s->surfaces) EXPECT_EQ(surface.triangleCount(), 398u);
    EXPECT_EQ(s->surfaces[0].appearance.color[0], 1.0);
    EXPECT_EQ(s->surfaces[1].appearance.color[2], 1.0);
    EXPECT_EQ(s->surfaces[2].appearance.color[2], 1.0);  // the material holds across groups
}

// Values must be finite decimal numbers: NaN, inf, words, a decimal comma, hex and values past
// double range are refused. Indices are checked against 32-bit range before they are resolved, so
// 4294967299 and -2147483649 are out of range while 2147483647 fits and is named as a missing
// vertex. Line numbers count CR, CRLF and LF endings alike.
TEST(ObjReader, CoordinatesAndIndicesMustBeWhatTheySay) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        std::string text;
        const char* message;  // null: read
    } cases[] = {
        {"v nan 0 0\n" + tri + "f 2 3 4\n", "line 1: \"v\" has a coordinate that is not a finite number: \"nan\""},
        {tri + "v inf\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"inf\""},
        {tri + "v abc 0 0\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"abc\""},
        {tri + "v 0,5 0 0\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"0,5\""},
        {tri + "v 1e400 0 0\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"1e400\""},
        {tri + "v -0x1p3 0 0\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"-0x1p3\""},
        {tri + "v 1 2\nf 1 2 3\n", "line 4: \"v\" needs 3 coordinates, found 2"},
        {tri + "vn 0 0 -nan\nf 1//1 2//1 3//1\n", "line 4: \"vn\" has a coordinate that is not a finite number"},
        {tri + "vn 0 1\nf 1//1 2//1 3//1\n", "line 4: \"vn\" needs 3 coordinates, found 2"},
        {tri + "vt 0.5 x\nf 1/1 2/1 3/1\n", "line 4: \"vt\" has a coordinate that is not a finite number: \"x\""},
        {tri + "vt \nf 1 2 3\n", "line 4: \"vt\" needs 1 coordinates, found 0"},
        {"\r\n" + tri + "v 1 NaN 0\r\nf 1 2 3\r\n", "line 5: \"v\" has a coordinate"},
        {"v 0 0 0\rv 1 0 0\rv 0 1 0\rv 0 0 q\rf 1 2 3\r", "line 4: \"v\" has a coordinate"},
        {tri + "f 1 2 4294967299\n", "line 4: the vertex index 4294967299 is out of range"},
        {tri + "f 1 2 -2147483649\n", "line 4: the vertex index -2147483649 is out of range"},
        {tri + "vt 0 0\nf 1/99999999999 2/1 3/1\n", "line 5: the texture vertex index 99999999999 is out of range"},
        {tri + "vn 0 0 1\nf 1//1 2//1 3//3000000000\n", "line 5: the normal index 3000000000 is out of range"},
        {tri + "l 1 3000000000\n", "line 4: the vertex index 3000000000 is out of range"},
        {tri + "f 1 2 2147483647\n", "names vertex 2147483647 of 3"},
        {tri + "l 1 2 9\n", "line 4: names vertex 9 of 3"},
        {tri + "l 1 -4\n", "line 4: the vertex index -4 counts back past the first of the 3 vertices"},
        // Indices that count back are told as written.
        {tri + "v 1 1 0\nf -3 -2 -100\n", "line 5: the vertex index -100 counts back past the first of the 4 vertices read so far"},
        {tri + "vt 0 0\nf 1/-2 2/1 3/1\n", "line 5: the texture vertex index -2 counts back past the first of the 1 texture vertices"},
        {tri + "vn 0 0 1\nf 1//1 2//-2 3//1\n", "line 5: the normal index -2 counts back past the first of the 1 normals"},
        {tri + "vt 0 0\nvn 0 0 1\nf -3/-1/-1 -2/-1/-1 -1/-1/-1\n", nullptr},
        // Numbers as the format writes them, and what may follow them.
        {"v +1 .5 -2.\nv 1e2 0 0 1\nv 0 1E-2 0 # corner\nvt 0.5\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = refusal([&] { obj(c.text); });
        // A case with no message must be read without a refusal.
        if (!c.message) {
            EXPECT_EQ(message, "accepted");
            continue;
        }
        // Every refusal starts with the file name, not only contains it.
        EXPECT_EQ(message.compare(0, 10, "test.obj: "), 0) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ObjReader, FilesWithoutFacesOrLinesAreRefused) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const char* const kOnALine =
        "test.obj: holds no face whose corners span an area (they lie on one line or at one point), nor a line of "
        "two points: nothing to publish";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "test.obj: the file is empty"},
        {"this is not an OBJ file\n", "test.obj: holds no faces or lines: nothing to publish"},
        {tri + "p 1 2 3\n", "test.obj: holds no faces or lines: nothing to publish"},
        // Faces whose corners all lie at one point are left out.
        {"v 1 1 1\nv 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3 4\nf 1 2 3\n",
         "test.obj: holds no face whose corners lie apart, nor a line of two points"},
        // Faces on one line (of three corners or more, at two points or
        // more) are published as fans, but show nothing on their own.
        {tri + "f 1 1 2\nf 1 2\nl 3\n", kOnALine},
        {tri + "v 2 0 0\nv 3 0 0\nf 1 2 4\nf 1 2 4 5\nf 2 2 2\nl 1\n", kOnALine},
        {"v 0 0 0\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", kOnALine},
    };
    // Each message is matched as a prefix, so text added after it does not fail the case.
    for (const Case& c : cases) EXPECT_EQ(refusal([&] { obj(c.text); }).rfind(c.message, 0), 0u) << c.text;

    // Lines alone are datum curves, in every group, each once.
    MemoryMaterials materials;
    materials.files["m.mtl"] = "newmtl a\nnewmtl b\n";
    // Lines make datum curves whatever the group or material around them, and each "l" line gives
    // exactly one curve.
    const std::shared_ptr<Solid> lines =
        obj("mtllib m.mtl\n" + tri + "g a\nl 1 2\ng b\nl 2 3\nusemtl a\nl 3 1\nusemtl b\nf 1 2 3\n", materials);
    ASSERT_EQ(lines->curves.size(), 3u);
    EXPECT_EQ(lines->curves[0].points, (std::vector<double>{0, 0, 0, 1, 0, 0}));
    // "l 3 1" runs from (0, 1, 0) back to (0, 0, 0), in the order the line gives.
    EXPECT_EQ(lines->curves[2].points, (std::vector<double>{0, 1, 0, 0, 0, 0}));
    const std::shared_ptr<Solid> onlyLines = obj(tri + "g a\nl 1 2\ng b\nl 2 3\n");
    // A file of lines only is published as curves with no surface.
    EXPECT_TRUE(onlyLines->surfaces.empty());
    EXPECT_EQ(onlyLines->curves.size(), 2u);
    // Faces on one line beside a line of two points: both are published.
    const std::shared_ptr<Solid> lineAndFace = obj(tri + "v 2 0 0\nf 1 2 4\nl 1 3\n");
    ASSERT_EQ(lineAndFace->surfaces.size(), 1u);
    EXPECT_EQ(lineAndFace->surfaces[0].triangleCount(), 1u);
    EXPECT_EQ(lineAndFace->curves.size(), 1u);
}

TEST(ObjReader, TextInUtf16AndAfterAByteOrderMarkIsRead) {
    const std::string text = "# é\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::u16string wide = vexplatform::toUtf16(text);
    // Builds the same text as UTF-16 in either byte order, with or without a byte order mark.
    auto utf16 = [&](bool big, bool mark) {
        std::string bytes;
        if (mark) bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : wide) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            bytes += big ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    // UTF-16 in both byte orders, with and without a mark, and UTF-8 after a mark must all give
    // the same triangle.
    for (const std::string& bytes : {utf16(false, true), utf16(true, true), utf16(false, false), utf16(true, false),
                                     "\xEF\xBB\xBF" + text}) {
        const std::shared_ptr<Solid> s = obj(bytes);
        ASSERT_EQ(s->surfaces.size(), 1u);
        EXPECT_EQ(s->surfaces[0].points, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    }
    // A UTF-16 mark followed by an odd number of bytes cannot be decoded and is refused.
    EXPECT_EQ(refusal([&] { obj(utf16(false, true) + "v"); }), "test.obj: UTF-16 text of an odd number of bytes");
    // Decoded text is still checked by its lines.
    const std::u16string bad = vexplatform::toUtf16("v 0 0 0\nv 1 0 x\n");
    std::string bytes = "\xFF\xFE";
    for (char16_t c : bad) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    EXPECT_NE(refusal([&] { obj(bytes); }).find("line 2: \"v\" has a coordinate"), std::string::npos);
}

TEST(ObjReader, MaterialsByTheirWholeNameAndMapsWithBackslashes) {
    MemoryMaterials materials;
    // A material name is the whole rest of its line, spaces inside included, and the blanks around
    // it are trimmed, so "  spaced " matches "usemtl spaced". Backslashes in map paths are read as
    // slashes.
    materials.files["m.mtl"] =
        "newmtl my wood\nKd 0.5 0.3 0.1\nmap_Kd -s 2 2 .\\tex\\wood.png\n"
        "newmtl my\nKd 0 1 0\nmap_Kd C:\\abs\\grain.png\n"
        "newmtl  spaced \nKd 0 0 1\n";
    // The names are given with slashes, so the lookup succeeds only if the backslashes were turned
    // into slashes first.
    materials.textures = {"./tex/wood.png", "C:/abs/grain.png"};
    const std::string text = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                             "usemtl my wood\nf 1 2 3\nusemtl my\nf 1 3 2\nusemtl spaced\nf 2 1 3\n";
    const std::shared_ptr<Solid> s = obj(text, materials);
    ASSERT_EQ(s->surfaces.size(), 3u);
    EXPECT_EQ(s->surfaces[0].appearance.color[0], 0.5);
    EXPECT_EQ(s->surfaces[0].appearance.textureFile, "/textures/./tex/wood.png");
    EXPECT_EQ(s->surfaces[0].appearance.uScale, 2.0f);
    EXPECT_EQ(s->surfaces[1].appearance.color[1], 1.0);
    EXPECT_EQ(s->surfaces[1].appearance.textureFile, "/textures/C:/abs/grain.png");
    EXPECT_EQ(s->surfaces[2].appearance.color[2], 1.0);

    // From files: the map's folder is found with its backslashes read as slashes.
    vextest::ScratchDir dir;
    std::filesystem::create_directories(dir.file("tex"));
    vextest::writeFile(dir.file("tex/wood.png"), "a picture");
    vextest::writeFile(dir.file("m.mtl"), "newmtl my wood\nmap_Kd .\\tex\\wood.png\n");
    vextest::writeFile(dir.file("part.obj"), "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl my wood\nf 1 2 3\n");
    MeshReport report;
    const std::shared_ptr<Solid> fromFiles = readMeshFile(dir.file("part.obj"), &report);
    // The texture path keeps its "./" part, joined to the OBJ's folder.
    EXPECT_EQ(fromFiles->surfaces.at(0).appearance.textureFile, dir.file("./tex/wood.png"));
    // The report lists the MTL file before the texture it uses.
    EXPECT_EQ(report.files, (std::vector<std::string>{dir.file("m.mtl"), dir.file("./tex/wood.png")}));
}

TEST(ObjReader, EveryMtlFileOfALineIsReadAndAFirstDefinitionHolds) {
    // "shared" is defined twice in a.mtl (the second time with a texture)
    // and again in b.mtl; c.mtl ends its lines with a lone CR.
    MemoryMaterials materials;
    materials.files["a.mtl"] = "newmtl one\nKd 1 0 0\nmap_Kd a.png\nnewmtl shared\nKd 0 1 0\nbump bumps.png\n"
                               "newmtl shared\nKd 0.5 0.5 0.5\nmap_Kd inner.png\n";
    materials.files["b.mtl"] = "newmtl two\nKd 0 0 1\nmap_Kd b.png\nnewmtl shared\nKd 1 1 0\nmap_Kd c.png\ndecal d.png\n";
    // c.mtl ends each line with a lone CR, which still separates its lines.
    materials.files["c.mtl"] = "newmtl three\rKd 1 0 1\rdecal -o 0.5 c3.png\r";
    materials.textures = {"a.png", "bumps.png", "inner.png", "b.png", "c.png", "d.png", "c3.png"};
    // The first mtllib line names three files and ends in a blank; the second repeats a.mtl and
    // adds c.mtl. "shared" takes its first definition in a.mtl: green with a bump, without
    // inner.png or the b.mtl version.
    const std::string text = "mtllib a.mtl missing.mtl b.mtl \nmtllib a.mtl c.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                             "usemtl one\nf 1 2 3\nusemtl two\nf 1 3 2\nusemtl shared\nf 2 1 3\nusemtl three\nf 2 3 1\n";
    MeshReport report;
    std::istringstream in(text);
    const std::shared_ptr<Solid> s = readObj(in, materials, "test.obj", &report);
    // Each name once, in order; the blank that ends the first line names none.
    EXPECT_EQ(materials.asked, (std::vector<std::string>{"a.mtl", "missing.mtl", "b.mtl", "c.mtl"}));
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"materials missing.mtl not read: missing"}));
    struct Look {
        std::array<double, 3> color;
        const char *texture, *bump, *decal;
    } looks[] = {{{1, 0, 0}, "a.png", "", ""},
                 {{0, 0, 1}, "b.png", "", ""},
                 {{0, 1, 0}, "", "bumps.png", ""},
                 {{1, 0, 1}, "", "", "c3.png"}};
    ASSERT_EQ(s->surfaces.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Appearance& a = s->surfaces[i].appearance;
        ASSERT_TRUE(s->surfaces[i].hasAppearance);
        EXPECT_EQ((std::array<double, 3>{a.color[0], a.color[1], a.color[2]}), looks[i].color);
        // Compares each of the three map fields with the expected name under /textures/, or with
        // an empty path where none is expected.
        for (const auto& [file, name] : {std::pair{&a.textureFile, looks[i].texture},
                                         std::pair{&a.bumpFile, looks[i].bump}, std::pair{&a.decalFile, looks[i].decal}})
            EXPECT_EQ(*file, *name ? "/textures/" + std::string(name) : std::string());
    }
    // The decal's -o 0.5 places the maps of the material read from the CR-ended file.
    EXPECT_EQ(s->surfaces[3].appearance.uOffset, 0.5f);

    // From files: the MTL files read and the textures used, and the one missing.
    vextest::ScratchDir dir;
    for (const auto& [name, text] : materials.files) vextest::writeFile(dir.file(name), text);
    for (const std::string& name : materials.textures) vextest::writeFile(dir.file(name), "a picture");
    vextest::writeFile(dir.file("part.obj"), text);
    MeshReport fromFiles;
    const std::shared_ptr<Solid> read = readMeshFile(dir.file("part.obj"), &fromFiles);
    ASSERT_EQ(read->surfaces.size(), 4u);
    EXPECT_EQ(read->surfaces[2].appearance.bumpFile, dir.file("bumps.png"));
    // The report lists the MTL files that were read, then the textures that surfaces use.
    // inner.png, c.png and d.png belong to definitions that did not hold, so they are not listed.
    EXPECT_EQ(fromFiles.files,
              (std::vector<std::string>{dir.file("a.mtl"), dir.file("b.mtl"), dir.file("c.mtl"), dir.file("a.png"),
                                        dir.file("b.png"), dir.file("bumps.png"), dir.file("c3.png")}));
    EXPECT_EQ(fromFiles.warnings, (std::vector<std::string>{"materials " + dir.file("missing.mtl") + " not read: missing"}));
}

TEST(StlReader, CubeCornersWeldWithinEachFace) {
    const std::vector<StlFacet> cube = cubeFacets();
    // Writers start binary headers with "solid" too: the size decides.
    for (const char* header : {"binary", "solid cube"}) {
        SCOPED_TRACE(header);
        const std::shared_ptr<Solid> s = stl(binaryStl(cube, header));
        ASSERT_EQ(s->surfaces.size(), 1u);
        const Surface& surface = s->surfaces[0];
        EXPECT_EQ(surface.triangleCount(), 12u);
        // Each corner is welded only within its face of the cube, so each of the 6 faces keeps 4
        // vertices: 24, where 8 positions are shared across faces.
        EXPECT_EQ(surface.vertexCount(), 24u);  // each of the 8 corners once per face
        std::set<std::array<double, 3>> positions;
        for (size_t v = 0; v < surface.vertexCount(); ++v)
            positions.insert({surface.points[3 * v], surface.points[3 * v + 1], surface.points[3 * v + 2]});
        EXPECT_EQ(positions.size(), 8u);
        // Every vertex of a facet carries exactly that facet's normal.
        for (size_t t = 0; t < 12; ++t)
            for (int k = 0; k < 3; ++k) {
                const size_t v = static_cast<size_t>(surface.triangles[3 * t + static_cast<size_t>(k)]);
                EXPECT_EQ((std::array<double, 3>{surface.normals[3 * v], surface.normals[3 * v + 1], surface.normals[3 * v + 2]}),
                          (std::array<double, 3>{cube[t].normal[0], cube[t].normal[1], cube[t].normal[2]}))
                    << "facet " << t;
            }
        EXPECT_TRUE(s->edges.empty());  // closed: no boundary, one surface
    }
    // Two ASCII solids, keywords in either case, numbers such as +1.0e0 and -0, and a word after
    // ENDLOOP. The first facet's normal of zeros is unusable.
    const std::string ascii =
        "solid one\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
        "  endloop\n endfacet\nendsolid one\n"
        "SOLID two\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1 0 0\nVERTEX +1.0e0 1 0\nVERTEX -0 1 0\nENDLOOP extra\n"
        "ENDFACET\nENDSOLID\n";
    const std::shared_ptr<Solid> s = stl(ascii);
    ASSERT_EQ(s->surfaces.size(), 2u);
    // The corners (0,0,0), (1,0,0), (0,1,0) turn counter-clockwise about +z, so the normal is (0,
    // 0, 1).
    EXPECT_EQ(s->surfaces[0].normals, (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1}));  // from the winding
    std::string unusable = ascii;
    // A NaN normal is handled like a zero one: replaced by the normal from the winding.
    unusable.replace(unusable.find("normal 0 0 0"), 12, "normal nan nan nan");
    EXPECT_EQ(stl(unusable)->surfaces[0].normals, s->surfaces[0].normals);
    EXPECT_EQ(s->surfaces[1].points[3], 1.0);
    // -0 and 0 weld to one position, so the two solids share their diagonal. The four outer sides
    // and that diagonal make 5 edges.
    EXPECT_EQ(s->edges.size(), 5u);  // four outline edges and the shared diagonal (-0 is 0)
}

// Two triangles sharing the edge from (0, 0, 0) to (0, 1, 0), the second
// turned about it by DEGREES; FLIP reverses the second's winding.
std::vector<StlFacet> hinge(double degrees, bool flip = false) {
    // The second facet's third corner is (cos a, 0, sin a). At 0 degrees both facets lie flat in z
    // = 0, and at 90 degrees the corner rises to (0, 0, 1).
    const double a = degrees * M_PI / 180.0;
    StlFacet first{}, second{};
    const float one[3][3] = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    const float c = static_cast<float>(std::cos(a)), z = static_cast<float>(std::sin(a));
    const float two[3][3] = {{0, 1, 0}, {0, 0, 0}, {c, 0, z}};
    std::memcpy(first.corners, one, sizeof one);
    std::memcpy(second.corners, two, sizeof two);
    // Swapping two corners reverses the second facet's winding, so its normal points the other
    // way.
    if (flip) std::swap(second.corners[0], second.corners[1]);
    return {first, second};
}

TEST(StlReader, EdgesSharperThanTheCreaseAngleSplitTheirVertices) {
    // 29 degrees welds and 31 splits, so the default crease angle lies between them; 40 degrees
    // welds under a 45-degree crease. A flipped flat hinge splits because its normals are 180
    // degrees apart.
    struct Case {
        double fold;    // degrees between the two facets' normals
        bool flip;
        double crease;  // degrees
        size_t vertices;
    } cases[] = {
        {0, false, kStlCreaseDegrees, 4},  {29, false, kStlCreaseDegrees, 4}, {31, false, kStlCreaseDegrees, 6},
        {90, false, kStlCreaseDegrees, 6}, {40, false, 45, 4},                {0, true, kStlCreaseDegrees, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fold << " degrees, flipped " << c.flip << ", crease " << c.crease);
        const std::string bytes = binaryStl(hinge(c.fold, c.flip));
        const std::shared_ptr<Solid> s =
            readStl(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "hinge.stl", nullptr, c.crease);
        const Surface& surface = s->surfaces.at(0);
        EXPECT_EQ(surface.vertexCount(), c.vertices);
        // With 4 vertices the shared edge was welded: the 2 vertices on it take a mean normal and
        // the other 2 keep their facet's.
        if (c.vertices == 4) {
            // The hinge's vertices take the mean of both normals, the others
            // their facet's: (0, 0, 1) for the first, turned by the fold for the second.
            const double fold = c.fold * M_PI / 180.0;
            for (size_t v = 0; v < 4; ++v) {
                const double x = surface.points[3 * v];
                // The hinge vertices lie at x = 0 and take half the fold; x < 0 is the first
                // facet, at no turn; x > 0 is the second, turned by the full fold.
                const double turn = x == 0.0 ? fold / 2 : x < 0.0 ? 0.0 : fold;
                // The first facet's normal is (0, 0, 1). Turned by t it becomes (−sin t, 0, cos
                // t).
                EXPECT_NEAR(surface.normals[3 * v], -std::sin(turn), 1e-6) << v;
                EXPECT_NEAR(surface.normals[3 * v + 2], std::cos(turn), 1e-6) << v;
            }
        }
    }
}

TEST(StlReader, SmoothTorusHasAsManyVerticesAsItsObjTwin) {
    // 48 x 24 quads: 15 degrees apart across the tube.
    const vextest::Torus torus = vextest::torus(48, 24);
    // The OBJ twin shares its vertices by index, so its vertex count is what welding the STL must
    // reach.
    const std::shared_ptr<Solid> fromObj = obj(torus.obj);
    const std::shared_ptr<Solid> fromStl = stl(binaryStl(torus.facets));
    ASSERT_EQ(fromStl->surfaces.size(), 1u);
    EXPECT_EQ(fromStl->surfaces[0].vertexCount(), fromObj->surfaces.at(0).vertexCount());
    // Neighbouring quads are 15 degrees apart (360 / 24), under the crease angle, so every
    // position welds to one vertex: 48 × 24 = 1152.
    EXPECT_EQ(fromStl->surfaces[0].vertexCount(), size_t(48 * 24));
    EXPECT_EQ(fromStl->surfaces[0].triangleCount(), fromObj->surfaces[0].triangleCount());
}

TEST(StlReader, FacetsWithASharedPositionAreDropped) {
    std::vector<StlFacet> facets = cubeFacets();
    StlFacet sliver = facets[0];
    // Copying corner 0 onto corner 1 gives a facet with two equal positions. It is dropped and
    // adds no vertex.
    std::copy(sliver.corners[0], sliver.corners[0] + 3, sliver.corners[1]);
    facets.push_back(sliver);
    const std::shared_ptr<Solid> s = stl(binaryStl(facets));
    EXPECT_EQ(s->surfaces.at(0).triangleCount(), 12u);
    EXPECT_EQ(s->surfaces[0].vertexCount(), 24u);
}

TEST(StlReader, ExtraRecordsAndPolygonFacetsAreReadWithAWarning) {
    // The binary count holds; what follows is passed over, also behind a
    // header that starts with "solid".
    for (const char* header : {"binary", "solid cube"}) {
        SCOPED_TRACE(header);
        // The header declares 10 facets while 12 are written: 2 × 50 = 100 bytes follow, and only
        // 10 triangles are read.
        const std::string bytes = binaryStl(cubeFacets(), header, 10);
        MeshReport report;
        const std::shared_ptr<Solid> s =
            readStl(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "more.stl", &report);
        EXPECT_EQ(s->surfaces.at(0).triangleCount(), 10u);
        EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                       "more.stl: the file holds 100 bytes (2 more facets) after the 10 facets its header "
                                       "declares; they were passed over"}));
    }
    // 11 declared facets leave one facet of 50 bytes, and the warning uses the singular form.
    const std::string one = binaryStl(cubeFacets(), "binary", 11);
    MeshReport oneReport;
    readStl(reinterpret_cast<const uint8_t*>(one.data()), one.size(), "one.stl", &oneReport);
    EXPECT_EQ(oneReport.warnings.at(0), "one.stl: the file holds 50 bytes (1 more facet) after the 11 facets its header "
                                        "declares; they were passed over");
    // 3 stray bytes make no whole facet, so the warning gives only the byte count.
    const std::string odd = binaryStl(cubeFacets()) + "xyz";
    MeshReport oddReport;
    readStl(reinterpret_cast<const uint8_t*>(odd.data()), odd.size(), "odd.stl", &oddReport);
    EXPECT_EQ(oddReport.warnings.at(0),
              "odd.stl: the file holds 3 bytes after the 12 facets its header declares; they were passed over");

    // A facet of four vertices is a fan of two triangles; the warning names
    // the line of the fourth vertex and counts the others.
    const std::string quad = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
                             "vertex 0 1 0\nendloop\nendfacet\n";
    const std::string pentagon = "facet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 1 0 1\nvertex 2 1 1\n"
                                 "vertex 1 2 1\nvertex 0 1 1\nendloop\nendfacet\n";
    const std::string text = "solid polygons\n" + quad + pentagon + "endsolid\n";
    MeshReport report;
    const std::shared_ptr<Solid> s =
        readStl(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "fan.stl", &report);
    // The quad fans into 2 triangles and the pentagon into 3: 5 triangles on 4 + 5 = 9 vertices.
    EXPECT_EQ(s->surfaces.at(0).triangleCount(), 5u);
    EXPECT_EQ(s->surfaces[0].vertexCount(), 9u);
    EXPECT_EQ(s->surfaces[0].triangles[3], 0);  // (v0, v2, v3): the fan turns about the first vertex
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"fan.stl: line 7: a facet of 4 vertices is read as a fan of 2 "
                                                         "triangles; so is 1 more facet of more than three vertices"}));
    const std::string three = "solid polygons\n" + quad + pentagon + quad + "endsolid\n";
    MeshReport threeReport;
    readStl(reinterpret_cast<const uint8_t*>(three.data()), three.size(), "fan.stl", &threeReport);
    // Two further facets switch the warning to the plural form.
    EXPECT_EQ(threeReport.warnings, (std::vector<std::string>{"fan.stl: line 7: a facet of 4 vertices is read as a fan "
                                                              "of 2 triangles; so are 2 more facets of more than three "
                                                              "vertices"}));
}

// A facet on one line beside one that spans an area is published with it.
TEST(StlReader, PublishesFacetsOnOneLineBesideOthers) {
    // The first facet's corners lie on one line. Beside a facet that spans an area, both are kept.
    const std::shared_ptr<Solid> s = stl(binaryStl({StlFacet{{0, 0, 1}, {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}},
                                                    StlFacet{{0, 0, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}));
    EXPECT_EQ(s->surfaces.at(0).triangleCount(), 2u);
}

TEST(StlReader, RefusesBadInputByName) {
    const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    std::vector<StlFacet> nan = cubeFacets();
    // The fourth facet's second corner; the message counts facets and vertices from 1.
    nan[3].corners[1][2] = NAN;
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "the file is empty"},
        {"not an stl", "too short to be an STL file"},
        {binaryStl(cubeFacets()).substr(0, 84 + 50 * 11), "truncated: the header declares 12 facets (684 bytes), the file holds 634"},
        {binaryStl({}, "binary", 0xFFFFFFFFu) + std::string(200, '\0'), "truncated: the header declares 4294967295 facets"},
        {binaryStl(nan), "facet 4: vertex 2 has a coordinate that is not a finite number"},
        {"solid x\n" + facet, "ends inside a solid"},
        {"solid empty\nendsolid empty\n", "holds no facets"},
        {"solid one\nendsolid\nsolid two\nendsolid\n", "holds no facets"},
        {binaryStl({}), "holds no facets"},
        {binaryStl(cubeFacets(), "binary", 0), "holds no facets: the file holds 600 bytes (12 more facets) after the 0"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         "endsolid\n",
         "holds no facet whose corners lie apart"},
        // Facets whose corners lie on one line would publish a part that
        // shows nothing.
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 2 0 0\nendloop\nendfacet\n"
         "endsolid\n",
         "holds no facet whose corners span an area (they lie on one line or at one point): nothing to publish"},
        {binaryStl({StlFacet{{0, 0, 1}, {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}},
                    StlFacet{{0, 0, 1}, {{0, 0, 0}, {-2, -2, -2}, {0, 0, 0}}}}),
         "holds no facet whose corners span an area"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 blah\n", "line 4: \"vertex\" needs three numbers, found \"blah\""},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n", "line 4: \"vertex\" needs three numbers, found \"\""},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 nan\n", "line 4: \"vertex\" has a coordinate that is not a finite number: \"nan\""},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 0 1 0\nendloop\n", "line 6: a facet has 2 vertices"},
        {"solid x\nfacet 0 0 1\n", "line 2: \"facet\" must be followed by \"normal\""},
        {"solid x\nendsolid\n" + facet, "line 3: unexpected \"facet\""},
        {"solid x\nfacet normal 0 0 1\nvertex 0 0 0\n", "line 3: unexpected \"vertex\""},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 2.0e+0 \x10 2\n", "found \"\x10\""},
        // Numbers that a float cannot hold are numbers all the same.
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1e39\n",
         "line 4: \"vertex\" has a number outside single-precision range: \"1e39\""},
        {"solid x\nfacet normal -1e39 0 1\n", "line 2: \"facet normal\" has a number outside single-precision range: \"-1e39\""},
    };
    // Each case is refused with the file name and the expected text. 84 + 50 × 11 = 634 bytes
    // against the declared 684. A count of 0 with 12 facets behind it reports both facts. 1e39 is
    // past the largest single-precision value, about 3.4e38, so it is refused as out of range, not
    // as a word.
    for (const Case& c : cases) {
        const std::string message = refusal([&] { stl(c.bytes); });
        EXPECT_NE(message.find("test.stl: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " -> " << message;
    }
}

// A word of a megabyte is refused at once, with a short message that
// quotes its first 40 characters.
TEST(MeshReaders, RefusalsQuoteALongWordShort) {
    // A word of 1 MiB, far longer than any number, which must not appear whole in a message.
    const std::string word(size_t(1) << 20, '7'), tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string start = "solid x\nfacet normal 0 0 1\nouter loop\n";
    // The first 40 characters and an ellipsis are what a message shows of a long word.
    const std::string shown = std::string(40, '7') + "\u2026";
    struct Case {
        bool isObj;
        std::string text;
        std::string message;
    } cases[] = {
        {true, tri + "v 0 " + word + " 0\nf 1 2 3\n", "line 4: \"v\" has a coordinate that is not a finite number: \"" + shown + "\""},
        {true, tri + "vt " + word + "\n", "line 4: \"vt\" has a coordinate that is not a finite number: \"" + shown + "\""},
        {true, tri + "f 1 2 " + word + "\n", "line 4: the vertex index " + shown + " is out of range"},
        {false, start + "vertex 0 0 " + word + "\n", "line 4: \"vertex\" needs three numbers, found \"" + shown + "\""},
        {false, start + "vertex 0 0 0\n" + word + "\n", "line 5: unexpected \"" + shown + "\""},
    };
    for (const Case& c : cases) {
        const std::string message = refusal([&] { c.isObj ? obj(c.text) : stl(c.text); });
        // The message stays under 200 bytes, so the megabyte word has not been copied into it.
        EXPECT_LT(message.size(), 200u) << message.substr(0, 300);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " -> " << message.substr(0, 300);
    }
    // Multibyte characters are cut whole; a short word is quoted as it is.
    EXPECT_EQ(quotedWord(std::string(41, 'x')), "\"" + std::string(40, 'x') + "\u2026\"");
    std::string wide;
    for (int i = 0; i < 45; ++i) wide += "\u00e9";
    // 45 two-byte letters take 90 bytes. The cut keeps the first 80 bytes, 40 whole letters, and
    // never splits a letter.
    EXPECT_EQ(shortened(wide), wide.substr(0, 80) + "\u2026");
    EXPECT_EQ(quotedWord(std::string(40, 'x')), "\"" + std::string(40, 'x') + "\"");
    // The fixed notation of a large double is long, and a number still.
    char large[400];
    // "%f" writes 1e300 as every digit before the point plus ".000000", a long text that
    // parseNumber must still read as the same value.
    std::snprintf(large, sizeof large, "%f", 1e300);
    double value = 0;
    EXPECT_TRUE(parseNumber(std::string_view(large), value));
    EXPECT_EQ(value, 1e300);
    // A run of digits one longer than kMaxNumberChars is refused on its length alone.
    EXPECT_FALSE(parseNumber(std::string(kMaxNumberChars + 1, '1'), value));
}

TEST(MeshBuilder, RefusesASurfaceWhoseFaceListPassesItsLimit) {
    // A builder that takes at most 2 triangles per surface, so the limit is reached with three
    // calls.
    MeshBuilder mesh("big.obj", 2);
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.beginSurface(false, false, nullptr);
    const int32_t a = mesh.vertex(0, nullptr, nullptr), b = mesh.vertex(1, nullptr, nullptr),
                  c = mesh.vertex(2, nullptr, nullptr);
    mesh.triangle(a, b, c);
    mesh.triangle(a, c, b);
    try {
        // The third triangle passes the limit and must throw before it is added.
        mesh.triangle(a, b, c);
        ADD_FAILURE() << "a third triangle was taken";
    } catch (const MeshError& e) {
        EXPECT_STREQ(e.what(), "big.obj: a surface has more than 2 triangles: its face list would not fit a 32-bit length");
    }
    // 4 × kMaxSurfaceTriangles = 2^31 − 4 = 2147483644, which makes the limit 536870911 triangles.
    EXPECT_EQ(kMaxSurfaceTriangles * 4, (uint64_t(1) << 31) - 4);
}

TEST(RealMeshes, StlFilesAgreeWithAdmesh) {
    if (!vextest::requireTool("admesh")) return;
    const std::string root = "/usr/share/openscad/";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && lowerExtension(entry.path().string()) == ".stl") files.push_back(entry.path());
    // Fewer files means the test data is missing, not that the reader is at fault.
    ASSERT_GE(files.size(), 15u) << "openscad-testing-data is not installed";
    int compared = 0;
    for (const std::string& file : files) {
        const vextest::CommandResult r = vextest::run({"admesh", file});
        const AdmeshReport report = ParseAdmesh(r.output);
        // Skips files admesh refuses, or whose report it could not give.
        if (r.exitCode != 0 || report.facets < 0) continue;  // admesh refuses it too
        // Skips files admesh repaired, since its counts and bounds then describe a changed mesh.
        if (report.facets != report.finalFacets || report.changed) continue;
        SCOPED_TRACE(file);
        const std::shared_ptr<Solid> s = readMeshFile(file);
        EXPECT_EQ(static_cast<long>(triangles(*s)), report.facets);
        HostModel model;
        model.typeText = "PRT";
        model.solid = s;
        const auto box = outline(model);
        for (size_t axis = 0; axis < 3; ++axis) {
            for (int corner = 0; corner < 2; ++corner) {
                char ours[64];
                // The bounds are printed with "%f", as admesh prints them, so the text must match
                // exactly.
                std::snprintf(ours, sizeof ours, "%f", box[static_cast<size_t>(corner)][axis]);
                EXPECT_EQ(ours, report.bounds[axis][corner]) << "axis " << axis;
            }
        }
        // Volumes are compared to a relative tolerance of 1e-5.
        EXPECT_NEAR(massProperties(model).volume, report.volume, std::fabs(report.volume) * 1e-5);
        ++compared;
    }
    // At least 14 files must get through the skips above, so the comparison cannot pass by
    // skipping everything.
    EXPECT_GE(compared, 14);
    const std::string stlData = root + "testdata/stl/";
    const std::shared_ptr<Solid> binary = readMeshFile(root + "testdata/scad/3D/features/import_bin_solid.stl");
    EXPECT_EQ(triangles(*binary), 46u);
    for (const char* bad : {"empty.stl", "unparseable.stl", "invalidvertex.stl"}) {
        const std::string message = refusal([&] { readMeshFile(stlData + bad); });
        // Each bad file is refused with a message that starts with its full path.
        EXPECT_EQ(message.compare(0, stlData.size() + std::strlen(bad), stlData + bad), 0) << message;
        EXPECT_NE(message, "accepted");
    }
    // Its last facet has a fourth vertex, on its third: a fan of a triangle
    // and a sliver, which is dropped.
    MeshReport report;
    const std::shared_ptr<Solid> polygon = readMeshFile(stlData + "toomanyvertices.stl", &report);
    // The fan of the four-vertex facet gives a sliver that is dropped, so 13 triangles remain.
    EXPECT_EQ(triangles(*polygon), 13u);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("toomanyvertices.stl: line 91: a facet of 4 vertices is read as a fan"),
              std::string::npos)
        << report.warnings[0];
}

TEST(RealMeshes, ObjFilesAgreeWithAssimp) {
    if (!vextest::requireTool("assimp")) return;
    vextest::ScratchDir dir;
    const std::string models = "/usr/share/glmark2/models/";
    std::vector<std::string> files = {models + "bunny.obj"};
    for (const char* name : {"cat", "horse", "asteroid-low"}) {
        // assimp converts each .3ds model to OBJ, giving files the reader has not seen elsewhere.
        const vextest::CommandResult r =
            vextest::run({"assimp", "export", models + name + ".3ds", dir.file(std::string(name) + ".obj")});
        ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
        files.push_back(dir.file(std::string(name) + ".obj"));
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const vextest::CommandResult info = vextest::run({"assimp", "info", file});
        // assimp reports the mesh and face counts as "Meshes:" and "Faces:" at the start of a
        // line.
        const long meshes = NumberAfter(info.output, "\nMeshes:"), faces = NumberAfter(info.output, "\nFaces:");
        ASSERT_GE(meshes, 1) << info.output;
        // The faces whose fan triangles repeat a position are not surfaces' triangles.
        std::ifstream in(file);
        long degenerate = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, 2, "f ") != 0) continue;
            std::istringstream corners(line.substr(2));
            std::vector<long> v;
            // stol reads only the leading vertex index of "v/vt/vn", so the texture and normal
            // parts are ignored.
            for (std::string c; corners >> c;) v.push_back(std::stol(c));
            // Counts the fan triangles of each face that repeat a vertex index; the reader drops
            // those, so they are taken off assimp's face count.
            for (size_t k = 1; k + 1 < v.size(); ++k)
                if (v[0] == v[k] || v[k] == v[k + 1] || v[0] == v[k + 1]) ++degenerate;
        }
        const std::shared_ptr<Solid> s = readMeshFile(file);
        // Each mesh assimp reports must be one surface, with the same number of triangles as
        // assimp's faces less the dropped ones.
        EXPECT_EQ(static_cast<long>(s->surfaces.size()), meshes);
        EXPECT_EQ(static_cast<long>(triangles(*s)), faces - degenerate);
    }
}
