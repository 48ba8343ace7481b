// OBJ faces that are not convex as the host program publishes them: the
// triangles decoded from the stream cover each face (their areas add up to
// the face's, and each one's centroid lies inside it), also faces that
// touch themselves, convex faces are published as the fan of their first
// corner was, and faces that cross themselves are fanned with a warning.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/PolygonFaces.h"
#include "tests/testlib/TestSupport.h"

namespace {

using vextest::Point3;
using vextest::PolygonFace;

// The faces, one group each (so one shell each, in order).
std::string ObjOfFaces(const std::vector<PolygonFace>& faces) {
    std::string text;
    size_t first = 1;
    for (size_t i = 0; i < faces.size(); ++i) {
        text += "g face" + std::to_string(i) + "\n" + vextest::objFace(faces[i].corners, first);
        first += faces[i].corners.size();
    }
    return text;
}

// The line of face I's "f" line in ObjOfFaces(FACES).
size_t FaceLine(const std::vector<PolygonFace>& faces, size_t i) {
    size_t line = 0;  // after each face before it, its "g", "v" and "f" lines
    for (size_t k = 0; k < i; ++k) line += faces[k].corners.size() + 2;
    return line + 1 + faces[i].corners.size() + 1;
}

// The corners as the stream stores them, in single precision.
std::vector<Point3> Stored(const std::vector<Point3>& corners) {
    std::vector<Point3> stored;
    for (const Point3& p : corners)
        stored.push_back({double(float(p[0])), double(float(p[1])), double(float(p[2]))});
    return stored;
}

// FACES, one group each, published through the host program from DIR: its
// run and the package's shells, one a face.
struct PublishedFaces {
    p3dtest::HostRun run;
    std::vector<p3dtest::Shell> shells;
};
PublishedFaces PublishFaces(const std::vector<PolygonFace>& faces, const vextest::ScratchDir& dir) {
    vextest::writeFile(dir.file("faces.obj"), ObjOfFaces(faces));
    PublishedFaces out{p3dtest::Publish(dir.file("faces.obj"), dir.file("faces.rvx")), {}};
    EXPECT_EQ(out.run.result.exitCode, 0) << out.run.result.errors;
    if (out.run.result.exitCode == 0) out.shells = p3dtest::Shells(p3dtest::ReadPackage(dir.file("faces.rvx")).stream);
    return out;
}

// Corner V of SHELL.
Point3 Corner(const p3dtest::Shell& shell, int32_t v) {
    return Point3{shell.points[3 * size_t(v)], shell.points[3 * size_t(v) + 1], shell.points[3 * size_t(v) + 2]};
}

}  // namespace

// A simple face's area is the area it encloses and inside is where its
// outline winds once. A face that crosses itself (the pentagram) is
// published as the fan of its first corner: its triangles' areas, signed
// by the way each turns about the face's normal, add up to the area its
// outline winds around, each part counted as often as the outline winds
// around it (the pentagram's middle twice), and inside is where the
// outline winds at all. (No set of triangles between its five corners
// covers only the star: each takes in a notch between two points.)
TEST(FacePublish, FacesThatAreNotConvexAreCoveredByTheirTriangles) {
    std::vector<PolygonFace> faces;
    for (const PolygonFace& face : vextest::concaveFaces()) {
        faces.push_back(face);
        faces.push_back(vextest::reversed(face));
    }
    faces.push_back({"star of 150 points (300 corners)", {}});
    for (int i = 0; i < 300; ++i) {
        const double a = M_PI * i / 150, r = i % 2 ? 6.0 : 10.0;
        faces.back().corners.push_back({r * std::cos(a), 0.5, r * std::sin(a)});
    }
    // Last, a triangle: the way the stream turns the triangles of a face
    // (against its corners, as it does a fan's).
    faces.push_back({"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    vextest::ScratchDir dir;
    const PublishedFaces published = PublishFaces(faces, dir);
    const p3dtest::HostRun& run = published.run;
    const std::vector<p3dtest::Shell>& shells = published.shells;
    ASSERT_EQ(shells.size(), faces.size());
    const p3dtest::Shell& triangle = shells.back();
    ASSERT_EQ(triangle.triangles.size(), 1u);
    const auto& only = triangle.triangles[0];
    const Point3 lone[3] = {Corner(triangle, only[0]), Corner(triangle, only[1]), Corner(triangle, only[2])};
    const double way = vextest::signedArea2(lone[0], lone[1], lone[2], {0, 0, 1}) > 0 ? 1 : -1;
    size_t crossing = 0;
    for (size_t i = 0; i + 1 < faces.size(); ++i) {
        const PolygonFace& face = faces[i];
        SCOPED_TRACE(face.name);
        const std::vector<Point3> corners = Stored(face.corners);
        const Point3 normal = vextest::newellNormal(corners);
        const double area = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) / 2;
        const p3dtest::Shell& s = shells[i];
        size_t distinct = 1;  // corners, each once where it repeats the one before
        for (size_t k = 1; k < corners.size(); ++k) distinct += corners[k] != corners[k - 1];
        EXPECT_EQ(s.triangles.size(), distinct - 2);
        double unsignedSum = 0, signedSum = 0;
        for (const auto& t : s.triangles) {
            const Point3 c[3] = {Corner(s, t[0]), Corner(s, t[1]), Corner(s, t[2])};
            const double twice = way * vextest::signedArea2(c[0], c[1], c[2], normal);
            if (!face.crosses) {
                EXPECT_GT(twice, 0) << "a triangle turns the other way";
            }
            unsignedSum += std::fabs(twice) / 2;
            signedSum += twice / 2;
            const Point3 centroid = vextest::centroid(c[0], c[1], c[2]);
            const int winding = vextest::windingNumber(corners, centroid);
            if (face.crosses) {
                EXPECT_NE(winding, 0);
            } else {
                EXPECT_EQ(winding, 1);
            }
        }
        if (face.crosses) {
            ++crossing;
            EXPECT_NEAR(signedSum, area, 1e-6 * area);
        } else {
            EXPECT_NEAR(unsignedSum, area, 1e-6 * area);
        }
    }
    // The pentagrams (the tenth face, twice) are told in one line.
    EXPECT_EQ(crossing, 2u);
    size_t first = 0;
    while (!faces[first].crosses) ++first;
    EXPECT_NE(run.result.errors.find(dir.file("faces.obj") + ": line " + std::to_string(FaceLine(faces, first)) +
                                     ": a face crosses itself or is degenerate and is published as a fan from its "
                                     "first corner, and 1 more such face\n"),
              std::string::npos)
        << run.result.errors;
}

// Faces that touch themselves (a ring and a square hole joined to their
// outline by a bridge, a keyhole, a slit, a spike, a corner on another
// edge, two squares meeting at a corner, a comb whose teeth meet, bridges
// with corners of their own, holes in a chain), each both ways round,
// tilted out of every axis plane exactly, and turned by angles of no
// exact sines, 10^-9 of its size off its plane and written with 9 digits
// (so that corners miss the edges they lay on): the decoded triangles
// cover the region each bounds, where it winds round once (their unsigned
// areas add up to its area, each turns as the face does and has its
// centroid inside it), and none is told as fanned. Slivers of three
// corners in line but for their rounding, which any cut of such corners
// has, may turn either way and have their centroid on the outline, within
// what single precision holds. A bow tie and a pentagram after them cross
// themselves, as written and turned: each keeps its fan, told in one line.
TEST(FacePublish, FacesThatTouchThemselvesAreCoveredWhereTheyWindRound) {
    std::vector<PolygonFace> faces;
    unsigned seed = 1;
    for (const PolygonFace& shape : vextest::touchingFaces()) {
        PolygonFace turned = shape, rounded = shape;
        turned.corners = vextest::turnedWhole(shape.corners);
        turned.name += ", tilted";
        rounded.corners = vextest::turnedRounded(shape.corners, 1e-9, seed++);
        rounded.name += ", turned and rounded";
        for (const PolygonFace& face :
             {shape, vextest::reversed(shape), turned, vextest::reversed(turned), rounded, vextest::reversed(rounded)})
            faces.push_back(face);
    }
    const size_t touching = faces.size();
    const PolygonFace bowTie = {"bow tie", {{0, 0, 0}, {4, 2, 0}, {4, 0, 0}, {0, 1, 0}}, true};
    for (const PolygonFace& shape : {bowTie, vextest::concaveFaces()[9]}) {
        faces.push_back(shape);
        faces.push_back({shape.name + ", turned and rounded", vextest::turnedRounded(shape.corners, 1e-9), true});
    }
    vextest::ScratchDir dir;
    const PublishedFaces published = PublishFaces(faces, dir);
    const p3dtest::HostRun& run = published.run;
    const std::vector<p3dtest::Shell>& shells = published.shells;
    ASSERT_EQ(shells.size(), faces.size());
    // The stream turns a face's triangles against its corners (as the
    // other test finds of a lone triangle).
    for (size_t i = 0; i < touching; ++i) {
        SCOPED_TRACE(faces[i].name);
        const std::vector<Point3> corners = Stored(faces[i].corners);
        const Point3 normal = vextest::newellNormal(corners);
        const double area = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) / 2;
        const double slack = 1e-6 * vextest::boxSide(corners);
        double sum = 0;
        for (const auto& t : shells[i].triangles) {
            const Point3 c[3] = {Corner(shells[i], t[0]), Corner(shells[i], t[1]), Corner(shells[i], t[2])};
            const double twice = vextest::signedArea2(c[0], c[1], c[2], normal);
            const bool sliver = vextest::sliver(c[0], c[1], c[2], twice, slack);
            if (!sliver) {
                EXPECT_LT(twice, 0) << "a triangle turns the other way";
            }
            sum += std::fabs(twice) / 2;
            const Point3 centroid = vextest::centroid(c[0], c[1], c[2]);
            if (!sliver || vextest::distanceToOutline(corners, centroid) > slack) {
                EXPECT_EQ(vextest::windingNumber(corners, centroid), 1);
            }
        }
        EXPECT_NEAR(sum, area, 1e-6 * area);
    }
    for (size_t i = touching; i < faces.size(); ++i) EXPECT_EQ(shells[i].triangles.size(), i < touching + 2 ? 2u : 3u);
    EXPECT_NE(run.result.errors.find(dir.file("faces.obj") + ": line " + std::to_string(FaceLine(faces, touching)) +
                                     ": a face crosses itself or is degenerate and is published as a fan from its "
                                     "first corner, and 3 more such faces\n"),
              std::string::npos)
        << run.result.errors;
    EXPECT_EQ(run.result.errors.find("such face", run.result.errors.find("such face") + 1), std::string::npos)
        << run.result.errors;
}

// Faces whose corners lie on one line: a triangle whose two corners are two
// "v" lines of equal coordinates (beside a face of one point, left out, and
// a square) is published as its fan was, told in the fan line, and its
// side of no length is no edge (no Line record from a point to itself); a
// triangle of corners apart on one line is told the same way; a model of
// such faces alone shows nothing and is refused.
TEST(FacePublish, FacesOnOneLineAreToldAndAModelOfThemAloneIsRefused) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    const std::string fanned = ": a face crosses itself or is degenerate and is published as a fan from its first corner";
    struct Row {
        const char* file;
        std::string text;
        int status;
        std::string says;      // in what the host prints
        size_t triangles;      // decoded, for a publish
        size_t lines;          // Line records, for a publish
    } rows[] = {
        // The stream's shell welds the triangle's two corners at one point
        // and leaves it out.
        {"two-at-one-point.obj", square + "v 2 0 0\nv 3 0 0\nv 3 0 0\nv 5 5 5\nv 5 5 5\nv 5 5 5\nf 8 9 10\nf 5 6 7\n", 0,
         ": line 12: a face whose corners all lie at one point is left out", 2, 4 + 2},
        {"in-line.obj", square + "v 2 0 0\nv 3 0 0\nv 4 0 0\nf 5 6 7\n", 0, ": line 9" + fanned, 2 + 1, 4 + 3},
        {"only-in-line.obj", "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 2 2 2\nf 1 2 3\nf 1 3 4\nf 1 2 3 4\n", 2,
         ": holds no face whose corners span an area (they lie on one line or at one point), nor a line of two "
         "points: nothing to publish",
         0, 0},
    };
    vextest::ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        vextest::writeFile(dir.file(row.file), row.text);
        const std::string output = dir.file(std::string(row.file) + ".rvx");
        const p3dtest::HostRun run = p3dtest::Publish(dir.file(row.file), output);
        EXPECT_EQ(run.result.exitCode, row.status) << run.result.errors;
        EXPECT_NE(run.result.errors.find(dir.file(row.file) + row.says), std::string::npos) << run.result.errors;
        if (row.status != 0) {
            EXPECT_FALSE(run.written);
            continue;
        }
        if (std::string(row.file) == "two-at-one-point.obj") {
            EXPECT_NE(run.result.errors.find(dir.file(row.file) + ": line 13" + fanned), std::string::npos)
                << run.result.errors;
        }
        const std::string stream = p3dtest::ReadPackage(output).stream;
        size_t triangles = 0;
        for (const p3dtest::Shell& shell : p3dtest::Shells(stream)) triangles += shell.triangles.size();
        EXPECT_EQ(triangles, row.triangles);
        size_t lines = 0;
        BStreamFileToolkit toolkit;
        y3dtest::WalkBytes(toolkit, std::vector<uint8_t>(stream.begin(), stream.end()), {0},
                           [&](BBaseOpcodeHandler& h, OpcodeStatus) {
                               if (h.Opcode() != 'l') return;
                               ++lines;
                               const float* p = static_cast<TK_Line&>(h).points;
                               EXPECT_FALSE(p[0] == p[3] && p[1] == p[4] && p[2] == p[5])
                                   << "a Line from a point to itself at " << p[0] << " " << p[1] << " " << p[2];
                           });
        EXPECT_EQ(lines, row.lines);
    }
}

// A convex face gives the stream the fan of its first corner would give,
// byte for byte: the same faces (with a corner in line, a corner repeated,
// tilted, both ways round) as polygons, and as their fans' triangles, each
// listed (those on one line told as such).
TEST(FacePublish, ConvexFacesPublishAsTheirFans) {
    std::string polygons, fans;
    size_t first = 1, group = 0;
    for (const PolygonFace& shape : vextest::convexFaces())
        for (const PolygonFace& face : {shape, vextest::reversed(shape)}) {
            const std::string text = vextest::objFace(face.corners, first);
            const std::string name = "g face" + std::to_string(group++) + "\n";
            polygons += name + text;
            fans += name + text.substr(0, text.find("f "));
            for (size_t k = 1; k + 1 < face.corners.size(); ++k)
                fans += "f " + std::to_string(first) + " " + std::to_string(first + k) + " " +
                        std::to_string(first + k + 1) + "\n";
            first += face.corners.size();
        }
    vextest::ScratchDir one, other;
    std::string streams[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = i ? other.path() : one.path();
        vextest::writeFile(folder + "/faces.obj", i ? fans : polygons);
        const p3dtest::HostRun run = p3dtest::Publish(folder + "/faces.obj", folder + "/faces.rvx");
        ASSERT_EQ(run.result.exitCode, 0) << run.result.errors;
        // The fans of the faces with a corner in line or repeated hold
        // triangles on one line, which are told.
        EXPECT_EQ(run.result.errors.find("a face crosses itself") == std::string::npos, i == 0) << run.result.errors;
        streams[i] = p3dtest::ReadPackage(folder + "/faces.rvx").stream;
    }
    EXPECT_EQ(p3dtest::Shells(streams[0]).size(), group);
    EXPECT_TRUE(streams[0] == streams[1]) << "the faces' stream differs from their fans'";
}
