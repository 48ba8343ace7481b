// OBJ files through tinyobjloader (double precision, no triangulation: the
// polygons are split here, into fans, in linear time).

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <tiny_obj_loader.h>

#include "platform/host/MeshBuilder.h"

namespace vexhost {

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// MTL files and textures beside the OBJ file (or beside the MTL file that
// was read, for textures).
class FileMaterials : public MaterialSource {
public:
    explicit FileMaterials(std::string directory) : directories_{std::move(directory)} {}

    bool read(const std::string& name, std::string& text) override {
        const std::string path = resolve(directories_.front(), name);
        std::string problem;
        if (!readBoundedFile(path, kMaxMaterialFileBytes, text, problem)) return false;
        directories_.push_back(directoryOf(path));
        return true;
    }

    std::string texturePath(const std::string& name) override {
        for (const std::string& directory : directories_) {
            const std::string path = resolve(directory, name);
            if (isRegularFile(path)) return path;
        }
        return std::string();
    }

private:
    static std::string resolve(const std::string& directory, const std::string& name) {
        return !name.empty() && name[0] == '/' ? name : directory + name;
    }

    std::vector<std::string> directories_;
};

class SourceReader : public tinyobj::MaterialReader {
public:
    explicit SourceReader(MaterialSource& source) : source_(source) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* err) override {
        std::string text;
        if (!source_.read(name, text)) return false;  // the surfaces lose their appearance
        std::istringstream in(text);
        tinyobj::LoadMtl(names, materials, &in, warn, err);
        return true;
    }

private:
    MaterialSource& source_;
};

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

Appearance appearanceOf(const tinyobj::material_t& m, MaterialSource& source) {
    Appearance a;
    for (int k = 0; k < 3; ++k) a.color[k] = finiteOr(m.diffuse[k], 0.0);
    a.diffuse = 1.0;
    a.ambient = finiteOr((m.ambient[0] + m.ambient[1] + m.ambient[2]) / 3.0, 0.0);
    a.highlight = finiteOr((m.specular[0] + m.specular[1] + m.specular[2]) / 3.0, 0.0);
    a.shininess = std::clamp(finiteOr(m.shininess / 1000.0, 0.0), 0.0, 1.0);
    a.transparency = finiteOr(1.0 - m.dissolve, 0.0);

    std::string decalName;
    tinyobj::texture_option_t decalOptions{};
    auto decal = m.unknown_parameter.find("decal");
    if (decal != m.unknown_parameter.end())
        tinyobj::ParseTextureNameAndOption(&decalName, &decalOptions, decal->second.c_str());

    // The texture's options place all three maps; without a texture the
    // bump's, then the decal's.
    const struct {
        const std::string& name;
        const tinyobj::texture_option_t& options;
        std::string* path;
    } maps[] = {{m.diffuse_texname, m.diffuse_texopt, &a.textureFile},
                {m.bump_texname, m.bump_texopt, &a.bumpFile},
                {decalName, decalOptions, &a.decalFile}};
    bool placed = false;
    for (const auto& map : maps) {
        if (map.name.empty()) continue;
        *map.path = source.texturePath(map.name);  // a missing texture is left out
        if (map.path->empty() || placed) continue;
        placed = true;
        a.uOffset = static_cast<float>(finiteOr(map.options.origin_offset[0], 0.0));
        a.vOffset = static_cast<float>(finiteOr(map.options.origin_offset[1], 0.0));
        a.uScale = static_cast<float>(finiteOr(map.options.scale[0], 1.0));
        a.vScale = static_cast<float>(finiteOr(map.options.scale[1], 1.0));
    }
    return a;
}

struct Corner {
    int v, vt, vn;
    bool operator==(const Corner& o) const { return v == o.v && vt == o.vt && vn == o.vn; }
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint64_t h = static_cast<uint32_t>(c.v);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(c.vt);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(c.vn);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

class ObjBuilder {
public:
    ObjBuilder(MeshBuilder& mesh, const tinyobj::attrib_t& attrib, const std::vector<tinyobj::material_t>& materials,
               MaterialSource& source)
        : mesh_(mesh), attrib_(attrib), vertices_(attrib.vertices.size() / 3) {
        requireFinite(mesh, attrib.vertices.data(), attrib.vertices.size(), "vertex");
        requireFinite(mesh, attrib.normals.data(), attrib.normals.size(), "normal");
        for (size_t i = 0; i < attrib.texcoords.size(); ++i)
            if (!std::isfinite(attrib.texcoords[i]))
                mesh.fail("texture vertex " + std::to_string(i / 2 + 1) + " is not a finite number");
        if (vertices_ > UINT32_MAX) mesh.fail("more vertices than a 32-bit count holds");
        for (const tinyobj::material_t& m : materials) appearances_.push_back(appearanceOf(m, source));
    }

    void shape(const tinyobj::shape_t& shape) {
        const tinyobj::mesh_t& m = shape.mesh;
        if (m.material_ids.size() != m.num_face_vertices.size()) mesh_.fail("group \"" + shape.name + "\" is malformed");
        size_t corner = 0;
        for (size_t face = 0; face < m.num_face_vertices.size();) {
            // One run: the faces up to the next change of material.
            size_t end = face, endCorner = corner;
            while (end < m.num_face_vertices.size() && m.material_ids[end] == m.material_ids[face])
                endCorner += m.num_face_vertices[end++];
            if (endCorner > m.indices.size()) mesh_.fail("group \"" + shape.name + "\" is malformed");
            run(shape.name, m, face, end, corner, m.material_ids[face]);
            face = end;
            corner = endCorner;
        }
        for (size_t line = 0, at = 0; line < shape.lines.num_line_vertices.size(); ++line) {
            const size_t count = static_cast<size_t>(shape.lines.num_line_vertices[line]);
            if (count > shape.lines.indices.size() - at) mesh_.fail("group \"" + shape.name + "\" is malformed");
            std::vector<double> points;
            for (size_t i = at; i < at + count; ++i) {
                const int v = shape.lines.indices[i].vertex_index;
                checkIndex(shape.name, "vertex", v, vertices_);
                points.insert(points.end(), mesh_.positions.begin() + 3 * v, mesh_.positions.begin() + 3 * v + 3);
            }
            mesh_.curve(std::move(points));
            at += count;
        }
    }

private:
    void checkIndex(const std::string& group, const char* kind, int index, size_t count) const {
        if (index < 0 || static_cast<size_t>(index) >= count)
            mesh_.fail("group \"" + group + "\" names " + kind + " " + std::to_string(index + 1) + " of " +
                       std::to_string(count));
    }

    void run(const std::string& group, const tinyobj::mesh_t& m, size_t face, size_t end, size_t corner,
             int material) {
        bool normals = true, uvs = true;
        for (size_t i = corner, f = face; f < end; ++f) {
            for (unsigned k = 0; k < m.num_face_vertices[f]; ++k, ++i) {
                const tinyobj::index_t& c = m.indices[i];
                checkIndex(group, "vertex", c.vertex_index, vertices_);
                if (c.normal_index == -1) normals = false;
                else checkIndex(group, "normal", c.normal_index, attrib_.normals.size() / 3);
                if (c.texcoord_index == -1) uvs = false;
                else checkIndex(group, "texture vertex", c.texcoord_index, attrib_.texcoords.size() / 2);
            }
        }
        const bool known = material >= 0 && static_cast<size_t>(material) < appearances_.size();
        mesh_.beginSurface(normals, uvs, known ? &appearances_[static_cast<size_t>(material)] : nullptr);
        std::unordered_map<Corner, int32_t, CornerHash> made;
        auto vertex = [&](const tinyobj::index_t& c) {
            const Corner key{c.vertex_index, uvs ? c.texcoord_index : -1, normals ? c.normal_index : -1};
            auto found = made.find(key);
            if (found != made.end()) return found->second;
            const int32_t index = mesh_.vertex(static_cast<uint32_t>(key.v),
                                               normals ? &attrib_.normals[3 * static_cast<size_t>(key.vn)] : nullptr,
                                               uvs ? &attrib_.texcoords[2 * static_cast<size_t>(key.vt)] : nullptr);
            made.emplace(key, index);
            return index;
        };
        for (size_t f = face; f < end; ++f) {
            const unsigned n = m.num_face_vertices[f];
            for (unsigned k = 1; k + 1 < n; ++k) {
                const tinyobj::index_t& a = m.indices[corner];
                const tinyobj::index_t& b = m.indices[corner + k];
                const tinyobj::index_t& c = m.indices[corner + k + 1];
                if (a.vertex_index == b.vertex_index || b.vertex_index == c.vertex_index ||
                    a.vertex_index == c.vertex_index)
                    continue;  // degenerate
                const int32_t va = vertex(a), vb = vertex(b), vc = vertex(c);
                mesh_.triangle(va, vb, vc);
            }
            corner += n;
        }
    }

    MeshBuilder& mesh_;
    const tinyobj::attrib_t& attrib_;
    size_t vertices_;
    std::vector<Appearance> appearances_;
};

}  // namespace

std::shared_ptr<Solid> readObj(std::istream& in, MaterialSource& materials, const std::string& file) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> found;
    std::string warn, err;
    SourceReader reader(materials);
    if (!tinyobj::LoadObj(&attrib, &shapes, &found, &warn, &err, &in, &reader, false, false)) {
        std::string reason = err.substr(0, err.find('\n'));
        throw MeshError(file + ": not a readable OBJ file" + (reason.empty() ? std::string() : ": " + reason));
    }
    MeshBuilder mesh(file);
    ObjBuilder builder(mesh, attrib, found, materials);
    mesh.positions = std::move(attrib.vertices);  // the builder reads them from here on
    for (const tinyobj::shape_t& shape : shapes) builder.shape(shape);
    return mesh.finish();
}

std::shared_ptr<Solid> readObjFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw MeshError(path + ": cannot read the file");
    if (!S_ISREG(st.st_mode)) throw MeshError(path + ": not a regular file");
    if (static_cast<uint64_t>(st.st_size) > kMaxMeshFileBytes)
        throw MeshError(path + ": larger than " + std::to_string(kMaxMeshFileBytes >> 20) + " MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MeshError(path + ": cannot read the file");
    FileMaterials materials(directoryOf(path));
    return readObj(in, materials, path);
}

}  // namespace vexhost
