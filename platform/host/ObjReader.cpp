// OBJ files through tinyobjloader (double precision, no triangulation: the
// polygons are split here, into fans, in linear time).

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <map>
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

// A texture map statement as the MTL format defines it: options, then the
// file name (the rest of the line). "-o", "-s" and "-t" take one to three
// numbers; tinyobjloader always takes three, which swallows the name of
// "-s 2 2 wood.png", so the maps are read here.
struct TextureMap {
    std::string name;
    double offset[2] = {0.0, 0.0};
    double scale[2] = {1.0, 1.0};
};

bool parseNumber(const std::string& token, double& value) {
    const char* begin = token.c_str() + (!token.empty() && token[0] == '+' ? 1 : 0);
    const char* end = token.c_str() + token.size();
    const auto r = std::from_chars(begin, end, value);
    return !token.empty() && r.ec == std::errc() && r.ptr == end;
}

TextureMap parseTextureMap(const std::string& statement) {
    // Options and how many words they take (-o, -s, -t: numbers only, up to 3).
    static const std::map<std::string, int> kOptions = {
        {"-blendu", 1}, {"-blendv", 1}, {"-cc", 1},    {"-clamp", 1}, {"-mm", 2},   {"-bm", 1},
        {"-boost", 1},  {"-texres", 1}, {"-imfchan", 1}, {"-type", 1}, {"-o", -3}, {"-s", -3}, {"-t", -3}};
    TextureMap map;
    std::istringstream words(statement);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    size_t at = 0;
    while (at < tokens.size()) {
        auto option = kOptions.find(tokens[at]);
        if (option == kOptions.end()) break;
        const std::string name = tokens[at++];
        if (option->second > 0) {
            at += static_cast<size_t>(option->second);
            continue;
        }
        double values[3] = {0.0, 0.0, 0.0};
        int count = 0;
        while (count < 3 && at < tokens.size() && parseNumber(tokens[at], values[count])) {
            ++count;
            ++at;
        }
        if (name == "-o" && count > 0) map.offset[0] = values[0], map.offset[1] = count > 1 ? values[1] : 0.0;
        if (name == "-s" && count > 0) map.scale[0] = values[0], map.scale[1] = count > 1 ? values[1] : 1.0;
    }
    for (size_t i = at; i < tokens.size(); ++i) map.name += (i > at ? " " : "") + tokens[i];
    return map;
}

// The texture, bump and decal maps of each material, by material name.
using MaterialMaps = std::map<std::string, std::array<TextureMap, 3>>;

void scanMaps(const std::string& text, MaterialMaps& maps) {
    static const std::pair<const char*, int> kStatements[] = {
        {"map_Kd", 0}, {"bump", 1}, {"map_bump", 1}, {"map_Bump", 1}, {"decal", 2}};
    std::istringstream lines(text);
    std::string material;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        if (keyword == "newmtl") {
            std::istringstream(rest) >> material;
            continue;
        }
        for (const auto& statement : kStatements)
            if (keyword == statement.first) maps[material][static_cast<size_t>(statement.second)] = parseTextureMap(rest);
    }
}

class SourceReader : public tinyobj::MaterialReader {
public:
    SourceReader(MaterialSource& source, MaterialMaps& maps) : source_(source), maps_(maps) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* err) override {
        std::string text;
        if (!source_.read(name, text)) return false;  // the surfaces lose their appearance
        std::istringstream in(text);
        tinyobj::LoadMtl(names, materials, &in, warn, err);
        scanMaps(text, maps_);
        return true;
    }

private:
    MaterialSource& source_;
    MaterialMaps& maps_;
};

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

Appearance appearanceOf(const tinyobj::material_t& m, const MaterialMaps& maps, MaterialSource& source) {
    Appearance a;
    for (int k = 0; k < 3; ++k) a.color[k] = finiteOr(m.diffuse[k], 0.0);
    a.diffuse = 1.0;
    a.ambient = finiteOr((m.ambient[0] + m.ambient[1] + m.ambient[2]) / 3.0, 0.0);
    a.highlight = finiteOr((m.specular[0] + m.specular[1] + m.specular[2]) / 3.0, 0.0);
    a.shininess = std::clamp(finiteOr(m.shininess / 1000.0, 0.0), 0.0, 1.0);
    a.transparency = finiteOr(1.0 - m.dissolve, 0.0);
    auto found = maps.find(m.name);
    if (found == maps.end()) return a;
    // The texture's options place all three maps; without a texture the
    // bump's, then the decal's.
    std::string* paths[3] = {&a.textureFile, &a.bumpFile, &a.decalFile};
    bool placed = false;
    for (size_t i = 0; i < 3; ++i) {
        const TextureMap& map = found->second[i];
        if (map.name.empty()) continue;
        *paths[i] = source.texturePath(map.name);  // a missing texture is left out
        if (paths[i]->empty() || placed) continue;
        placed = true;
        a.uOffset = static_cast<float>(finiteOr(map.offset[0], 0.0));
        a.vOffset = static_cast<float>(finiteOr(map.offset[1], 0.0));
        a.uScale = static_cast<float>(finiteOr(map.scale[0], 1.0));
        a.vScale = static_cast<float>(finiteOr(map.scale[1], 1.0));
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
               const MaterialMaps& maps, MaterialSource& source)
        : mesh_(mesh), attrib_(attrib), vertices_(attrib.vertices.size() / 3) {
        requireFinite(mesh, attrib.vertices.data(), attrib.vertices.size(), "vertex");
        requireFinite(mesh, attrib.normals.data(), attrib.normals.size(), "normal");
        for (size_t i = 0; i < attrib.texcoords.size(); ++i)
            if (!std::isfinite(attrib.texcoords[i]))
                mesh.fail("texture vertex " + std::to_string(i / 2 + 1) + " is not a finite number");
        if (vertices_ > UINT32_MAX) mesh.fail("more vertices than a 32-bit count holds");
        for (const tinyobj::material_t& m : materials) appearances_.push_back(appearanceOf(m, maps, source));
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
        size_t triangles = 0;
        for (size_t f = face; f < end; ++f)
            if (m.num_face_vertices[f] >= 3) triangles += m.num_face_vertices[f] - 2;
        // Shared corners make about half as many vertices as triangles.
        mesh_.reserve(std::min(triangles / 2 + 3, vertices_ + 3), triangles);
        std::unordered_map<Corner, int32_t, CornerHash> made;
        made.reserve(std::min(triangles / 2 + 3, vertices_ + 3));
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
    MaterialMaps maps;
    SourceReader reader(materials, maps);
    if (!tinyobj::LoadObj(&attrib, &shapes, &found, &warn, &err, &in, &reader, false, false)) {
        std::string reason = err.substr(0, err.find('\n'));
        throw MeshError(file + ": not a readable OBJ file" + (reason.empty() ? std::string() : ": " + reason));
    }
    MeshBuilder mesh(file);
    ObjBuilder builder(mesh, attrib, found, maps, materials);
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
