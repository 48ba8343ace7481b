#pragma once

// Mesh files as parts: Wavefront OBJ with its MTL materials, and STL in its
// binary and ASCII forms. A reader either returns the whole part or throws
// MeshError naming the file and the fault; it never keeps a part read in
// half.
//
// OBJ: one surface per run of faces that share a group and a material;
// a surface's vertices are its distinct (v, vt, vn) corners; it carries
// normals, or texture coordinates, only when every corner of its faces
// names one. A convex polygon of any number of corners is split into the
// fan of its first corner, any other into triangles that cover the region
// it bounds once (as seen along its normal), also one that touches itself
// (passes a point twice, walks an edge there and back, or has a corner on
// another of its edges), within 2^-24 of its size (see FaceTriangulator);
// one whose edges cross, that winds twice round some part, or whose
// corners lie on one line (a triangle's too), into the fan all the same,
// with a warning for the file that counts them and names the line of the
// first. A face whose corners all lie at one point is left out, with a
// warning of its own of the same kind. Fan triangles whose corners share a
// vertex are dropped. A file of faces on one line or at one point alone,
// without a line of two points, is refused. Every coordinate must be a
// finite number as written, every index a whole number of the int range.
// The MTL files are those of every "mtllib" line, each file it names read
// once, in order; a material defined again keeps its first definition. The
// material (named by the whole rest of its "newmtl" and "usemtl" lines)
// gives the surface's appearance: colour Kd, specular factor the
// mean of Ks, transparency 1 - d, and the texture, bump and decal maps with
// their -o and -s options; a map name that names no file is tried again
// with its backslashes read as slashes. "l" elements are datum curves.
// UTF-16 text (with or without its byte order mark) is read as its
// characters; a UTF-8 byte order mark is passed over.
//
// STL: one surface per solid. Corners at one position are welded into one
// vertex wherever the facets around it meet at no more than the crease
// angle; across a sharper edge each side keeps a vertex of its own. A
// vertex's normal is the mean of the normals of its facets (a facet's
// normal is that of its winding; the file's only when the corners span no
// area). Facets whose corners share a position are dropped. An ASCII facet
// of more than three vertices is read as a fan; a binary file's facet count
// holds when more records follow (both with a warning).
//
// Both: every mesh edge that lies between two surfaces or on an open
// boundary becomes a line edge; a triangle side whose ends lie at one
// position is none. A file that gives neither a face nor a line is
// refused.

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/Model3D.h"

namespace vexhost {

class MeshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Mesh files larger than this are refused before they are read.
constexpr uint64_t kMaxMeshFileBytes = uint64_t(1) << 30;
// MTL files larger than this are left out (their surfaces lose their appearance).
constexpr uint64_t kMaxMaterialFileBytes = uint64_t(64) << 20;
// A surface's face list holds 4 entries per triangle and its length is a
// 32-bit count: no surface holds more triangles than this.
constexpr uint64_t kMaxSurfaceTriangles = (uint64_t(1) << 31) / 4 - 1;

// STL vertices are shared across edges whose facets meet at no more than
// this angle, in degrees.
constexpr double kStlCreaseDegrees = 30.0;

// What a reader tells besides the part: the other files the part is made
// of (MTL files it read, texture files its surfaces name), and what it
// passed over or read in its own way, one line each naming the file: among
// them "materials FILE not read: REASON" for each MTL file named that
// cannot be read, "texture FILE left out: REASON" for each texture,
// bump or decal map of a material a surface uses that names no regular
// file, one line for the OBJ faces published as fans because they cross
// themselves, wind twice or have no area, and one for those left out
// because their corners all lie at one point.
struct MeshReport {
    std::vector<std::string> files;
    std::vector<std::string> warnings;
};

// Where an OBJ file's materials come from: MTL files beside it, or (for
// tests and fuzzing) text in memory.
class MaterialSource {
public:
    virtual ~MaterialSource() = default;
    // The text of the MTL file NAME: true; false with WHY when it cannot be
    // read. PATH receives the file the name stands for either way.
    virtual bool read(const std::string& name, std::string& text, std::string& path, std::string& why) = 0;
    // The texture file NAME: true with its PATH; false with the PATH it
    // stands for and WHY it cannot be used ("missing", "a FIFO, not a
    // regular file"). Nothing is opened.
    virtual bool texture(const std::string& name, std::string& path, std::string& why) = 0;
};

// REPORT, when given, receives what the reader tells besides the part.
std::shared_ptr<Solid> readObjFile(const std::string& path, MeshReport* report = nullptr);
// The same, the file named NAME in what the reader tells (its MTL files
// are still looked for beside PATH).
std::shared_ptr<Solid> readObjFile(const std::string& path, const std::string& name, MeshReport* report);
// FILE names the input in messages. IN must be able to seek back to where
// it stands (the text is read twice).
std::shared_ptr<Solid> readObj(std::istream& in, MaterialSource& materials, const std::string& file,
                               MeshReport* report = nullptr);

std::shared_ptr<Solid> readStlFile(const std::string& path, MeshReport* report = nullptr);
std::shared_ptr<Solid> readStlFile(const std::string& path, const std::string& name, MeshReport* report);
std::shared_ptr<Solid> readStl(const uint8_t* data, size_t size, const std::string& file,
                               MeshReport* report = nullptr, double creaseDegrees = kStlCreaseDegrees);

// Reads PATH as a mesh when its extension (any case) is ".obj" or ".stl";
// null for any other extension.
std::shared_ptr<Solid> readMeshFile(const std::string& path, MeshReport* report = nullptr);
// The same, the kind taken from NAME's extension and the file named NAME in
// what the reader tells: the name a user gave for PATH (a link, whatever
// its target is named).
std::shared_ptr<Solid> readMeshFile(const std::string& path, const std::string& name, MeshReport* report);
bool isMeshFile(const std::string& path);

}  // namespace vexhost
