#pragma once

// Mesh files as parts: Wavefront OBJ with its MTL materials, and STL in its
// binary and ASCII forms. A reader either returns the whole part or throws
// MeshError naming the file and the fault; it never keeps a part read in
// half.
//
// OBJ: one surface per run of faces that share a group and a material;
// a surface's vertices are its distinct (v, vt, vn) corners; it carries
// normals, or texture coordinates, only when every corner of its faces
// names one. Polygons are split into fans; faces whose corners share a
// position are dropped. The material gives the surface's appearance:
// colour Kd, specular factor the mean of Ks, transparency 1 - d, and the
// texture, bump and decal maps with their -o and -s options. "l"
// elements are datum curves.
//
// STL: one surface per solid; each facet keeps its three vertices and its
// normal (worked out from the corners when the file gives none).
//
// Both: every mesh edge that lies between two surfaces or on an open
// boundary becomes a line edge.

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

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

// Where an OBJ file's materials come from: MTL files beside it, or (for
// tests and fuzzing) text in memory.
class MaterialSource {
public:
    virtual ~MaterialSource() = default;
    // The text of the MTL file NAME, or false when there is none.
    virtual bool read(const std::string& name, std::string& text) = 0;
    // The path a texture named NAME has, or empty when there is no such file.
    virtual std::string texturePath(const std::string& name) = 0;
};

std::shared_ptr<Solid> readObjFile(const std::string& path);
// FILE names the input in messages.
std::shared_ptr<Solid> readObj(std::istream& in, MaterialSource& materials, const std::string& file);

std::shared_ptr<Solid> readStlFile(const std::string& path);
std::shared_ptr<Solid> readStl(const uint8_t* data, size_t size, const std::string& file);

// Reads PATH as a mesh when its extension (any case) is ".obj" or ".stl";
// null for any other extension.
std::shared_ptr<Solid> readMeshFile(const std::string& path);
bool isMeshFile(const std::string& path);

}  // namespace vexhost
