// OBJ files through tinyobjloader (double precision, no triangulation: the
// polygons are split here, a convex one into a fan, any other into
// triangles that stay inside it; see FaceTriangulator). A first pass over
// the text takes what tinyobjloader does not keep (see ObjScan) and refuses
// numbers that its parsing would read as something else.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include <tiny_obj_loader.h>

#include "platform/host/FaceTriangulation.h"
#include "platform/host/HostFiles.h"
#include "platform/host/MeshBuilder.h"
#include "platform/text/WideText.h"

namespace vexhost {

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && (isBlank(text[end - 1]) || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

// MTL files and textures beside the OBJ file (or beside the MTL file that
// was read, for textures).
class FileMaterials : public MaterialSource {
public:
    explicit FileMaterials(std::string directory) : directories_{std::move(directory)} {}

    bool read(const std::string& name, std::string& text, std::string& path, std::string& why) override {
        path = resolve(directories_.front(), name);
        std::vector<uint8_t> bytes;
        if (!readRegularFile(path, kMaxMaterialFileBytes, bytes, why)) return false;
        // A file that reads as empty holds no material the OBJ file could use.
        if (bytes.empty()) {
            why = "empty";
            return false;
        }
        text.assign(bytes.begin(), bytes.end());
        directories_.push_back(directoryOf(path));
        read_.push_back(path);
        return true;
    }

    // The first regular file of that name; else the first thing of that name
    // that is no regular file, or else the name beside the OBJ file, missing.
    bool texture(const std::string& name, std::string& path, std::string& why) override {
        std::string firstPath, firstWhy;
        for (const std::string& directory : directories_) {
            path = resolve(directory, name);
            if (isRegularFile(path, why)) return true;
            if (firstPath.empty() || (firstWhy == kMissingFile && why != kMissingFile)) {
                firstPath = path;
                firstWhy = why;
            }
        }
        path = firstPath;
        why = firstWhy;
        return false;
    }

    // The MTL files read, in order.
    const std::vector<std::string>& filesRead() const { return read_; }

private:
    static std::string resolve(const std::string& directory, const std::string& name) {
        return !name.empty() && name[0] == '/' ? name : directory + name;
    }

    std::vector<std::string> directories_;
    std::vector<std::string> read_;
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

// Adds the maps of the materials TEXT defines to MAPS. The materials are
// told apart as tinyobjloader tells them: lines end at LF, CR LF or a lone
// CR, and a line's text at a NUL byte; "newmtl" starts a material, and
// what comes before the first one is a material of no name, kept only when
// the file holds no "newmtl". A name defined again, in this file or in one
// read before, keeps its first definition, maps and colours alike.
void scanMaps(const std::string& text, MaterialMaps& maps) {
    static const std::pair<const char*, int> kStatements[] = {
        {"map_Kd", 0}, {"bump", 1}, {"map_bump", 1}, {"map_Bump", 1}, {"decal", 2}};
    std::string material;
    std::array<TextureMap, 3> found;
    auto keep = [&] { maps.emplace(trimmed(material), found); };
    for (size_t at = 0; at <= text.size();) {
        const size_t stop = std::min(text.find_first_of("\r\n", at), text.size());
        std::string line = text.substr(at, stop - at);
        at = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
        while (!line.empty() && isBlank(line.back())) line.pop_back();
        line.resize(std::min(line.find('\0'), line.size()));
        size_t begin = 0;
        while (begin < line.size() && isBlank(line[begin])) ++begin;
        const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
        if (end == line.size()) continue;  // a keyword alone says nothing
        const std::string keyword = line.substr(begin, end - begin);
        const std::string rest = line.substr(end + 1);
        if (keyword == "newmtl") {
            if (!material.empty()) keep();
            material = rest;  // the whole name, blanks and all
            found = {};
            continue;
        }
        for (const auto& statement : kStatements)
            if (keyword == statement.first) found[static_cast<size_t>(statement.second)] = parseTextureMap(rest);
    }
    keep();
}

// Reads every MTL file of an "mtllib" line, in order. tinyobjloader offers
// the names of a line one by one until the reader accepts one: this reader
// accepts none, so that it is offered them all, and keeps the materials of
// each file it reads all the same. A name offered again is passed over; MTL
// files that cannot be read are told in WARNINGS (when given), once each.
class SourceReader : public tinyobj::MaterialReader {
public:
    SourceReader(MaterialSource& source, MaterialMaps& maps, std::vector<std::string>* warnings)
        : source_(source), maps_(maps), warnings_(warnings) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* err) override {
        // An empty name is what a blank at the end of the line leaves.
        if (name.empty() || !offered_.insert(name).second) return false;
        std::string text, path, why;
        if (!source_.read(name, text, path, why)) {
            // The surfaces lose their appearance.
            if (warnings_ && told_.insert(path).second)
                warnings_->push_back("materials " + path + " not read: " + why);
            return false;
        }
        std::istringstream in(text);
        tinyobj::LoadMtl(names, materials, &in, warn, err);
        scanMaps(text, maps_);
        return false;
    }

private:
    MaterialSource& source_;
    MaterialMaps& maps_;
    std::vector<std::string>* warnings_;
    std::set<std::string> offered_;
    std::set<std::string> told_;
};

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// A texture file a material names that cannot be used, and why.
struct LeftOutMap {
    std::string path;
    std::string why;
};

// The file a map names: as written, or else with its backslashes read as
// slashes (files written on Windows name ".\tex\wood.png"; when neither
// is usable, the slashed name is the one told).
bool mapFile(const std::string& name, MaterialSource& source, std::string& path, std::string& why) {
    if (source.texture(name, path, why)) return true;
    if (name.find('\\') == std::string::npos) return false;
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return source.texture(slashed, path, why);
}

// The appearance of material M; the maps it names that cannot be used go
// to LEFTOUT.
Appearance appearanceOf(const tinyobj::material_t& m, const MaterialMaps& maps, MaterialSource& source,
                        std::vector<LeftOutMap>& leftOut) {
    Appearance a;
    for (int k = 0; k < 3; ++k) a.color[k] = finiteOr(m.diffuse[k], 0.0);
    a.diffuse = 1.0;
    a.ambient = finiteOr((m.ambient[0] + m.ambient[1] + m.ambient[2]) / 3.0, 0.0);
    a.highlight = finiteOr((m.specular[0] + m.specular[1] + m.specular[2]) / 3.0, 0.0);
    a.shininess = std::clamp(finiteOr(m.shininess / 1000.0, 0.0), 0.0, 1.0);
    a.transparency = finiteOr(1.0 - m.dissolve, 0.0);
    auto found = maps.find(trimmed(m.name));
    if (found == maps.end()) return a;
    // The texture's options place all three maps; without a texture the
    // bump's, then the decal's.
    std::string* paths[3] = {&a.textureFile, &a.bumpFile, &a.decalFile};
    bool placed = false;
    for (size_t i = 0; i < 3; ++i) {
        const TextureMap& map = found->second[i];
        if (map.name.empty()) continue;
        std::string path, why;
        if (!mapFile(map.name, source, path, why)) {
            leftOut.push_back(LeftOutMap{path, why});  // the surface keeps its colour
            continue;
        }
        *paths[i] = path;
        if (placed) continue;
        placed = true;
        a.uOffset = static_cast<float>(finiteOr(map.offset[0], 0.0));
        a.vOffset = static_cast<float>(finiteOr(map.offset[1], 0.0));
        a.uScale = static_cast<float>(finiteOr(map.scale[0], 1.0));
        a.vScale = static_cast<float>(finiteOr(map.scale[1], 1.0));
    }
    return a;
}

// What the first pass over the text finds that tinyobjloader does not keep:
// the corner count of faces of more than 255 corners (it keeps counts in 8
// bits), the whole names of "usemtl" lines (it keeps their first word), and
// the "l" elements (it drops those of a group without faces and repeats
// those before a change of material). Faces are numbered in file order,
// counting the "f" elements of three corners or more, as tinyobjloader
// keeps them.
struct ObjScan {
    size_t faces = 0;
    std::vector<std::pair<size_t, uint32_t>> longFaces;  // (face, corners) past 255 corners
    std::vector<std::pair<size_t, uint32_t>> materials;  // (first face, name) at each change
    std::vector<std::string> materialNames;
    struct Polyline {
        int line;
        std::vector<int64_t> vertices;  // zero-based
    };
    std::vector<Polyline> polylines;
};

// The first pass. Lines end as tinyobjloader ends them (LF, CR LF or a lone
// CR) and are numbered as it numbers them; a line ends at a NUL byte. Every
// coordinate of "v", "vn" and "vt" must be a finite number as written (it
// reads "nan", "0,5" or a word as 0), and every index a number of the int
// range (it wraps larger ones).
class ObjScanner {
public:
    ObjScanner(const MeshBuilder& mesh, ObjScan& scan) : mesh_(mesh), scan_(scan) {}

    // The lines of faces FIRST and SECOND (numbered as ObjScan numbers
    // them; SIZE_MAX: none), once run: 0 for a face not found.
    void find(size_t first, size_t second) {
        wanted_[0] = first;
        wanted_[1] = second;
    }
    int found(int which) const { return found_[which]; }

    void run(std::istream& in) {
        std::vector<char> block(size_t(1) << 16);
        std::string line;
        bool afterCarriageReturn = false;
        for (;;) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const size_t got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            const char* at = block.data();
            const char* end = at + got;
            if (afterCarriageReturn && *at == '\n') ++at;  // the LF of a CR LF split between blocks
            afterCarriageReturn = false;
            while (at < end) {
                const char* stop = at;
                while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
                line.append(at, stop);
                if (stop == end) break;
                handle(line);
                if (foundAll()) return;  // the faces looked for: nothing more to read
                line.clear();
                at = stop + 1;
                if (*stop == '\r') {
                    if (at == end) afterCarriageReturn = true;
                    else if (*at == '\n') ++at;
                }
            }
        }
        if (!line.empty()) handle(line);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        mesh_.fail("line " + std::to_string(number_) + ": " + what);
    }

    bool foundAll() const {
        if (wanted_[0] == SIZE_MAX && wanted_[1] == SIZE_MAX) return false;
        for (int i = 0; i < 2; ++i)
            if (wanted_[i] != SIZE_MAX && found_[i] == 0) return false;
        return true;
    }

    void handle(const std::string& text) {
        ++number_;
        const char* p = text.c_str();  // stops at a NUL, as tinyobjloader's parsing does
        while (isBlank(*p)) ++p;
        if (p[0] == 'v' && isBlank(p[1])) {
            coordinates("v", p + 2, 3);
            ++read_[0];
        } else if (p[0] == 'v' && p[1] == 'n' && isBlank(p[2])) {
            coordinates("vn", p + 3, 3);
            ++read_[2];
        } else if (p[0] == 'v' && p[1] == 't' && isBlank(p[2])) {
            coordinates("vt", p + 3, 1);
            ++read_[1];
        } else if (p[0] == 'f' && isBlank(p[1])) {
            face(p + 2);
        } else if (p[0] == 'l' && isBlank(p[1])) {
            polyline(p + 2);
        } else if (std::strncmp(p, "usemtl", 6) == 0) {
            material(p + 6);
        }
    }

    // Calls SEE with each word of P, up to the end of the line (or a
    // comment, when COMMENTS); the number of words.
    template <typename See>
    static size_t forEachWord(const char* p, bool comments, See see) {
        size_t count = 0;
        for (;;) {
            while (isBlank(*p)) ++p;
            if (!*p || (comments && *p == '#')) break;
            const char* begin = p;
            while (*p && !isBlank(*p)) ++p;
            see(std::string_view(begin, static_cast<size_t>(p - begin)));
            ++count;
        }
        return count;
    }

    void coordinates(const char* keyword, const char* p, size_t least) {
        const size_t count = forEachWord(p, true, [&](std::string_view text) {
            double value = 0.0;
            if (!parseNumber(text, value) || !std::isfinite(value))
                fail(std::string("\"") + keyword +
                     "\" has a coordinate that is not a finite number: " + quotedWord(text));
        });
        if (count < least)
            fail(std::string("\"") + keyword + "\" needs " + std::to_string(least) + " coordinates, found " +
                 std::to_string(count));
    }

    // The indices of one corner ("v", "v/t", "v//n", "v/t/n"): each is read
    // as tinyobjloader reads it (a sign and digits), but must lie in the int
    // range, and one that counts back must not count past the first element
    // read so far. Returns the vertex index as written (0 when it is none).
    int64_t corner(std::string_view text) {
        static const char* const kKinds[] = {"vertex", "texture vertex", "normal"};
        static const char* const kPlurals[] = {"vertices", "texture vertices", "normals"};
        int64_t vertex = 0;
        size_t at = 0;
        for (int part = 0; part < 3 && at <= text.size(); ++part) {
            const size_t slash = std::min(text.find('/', at), text.size());
            const std::string_view field = text.substr(at, slash - at);
            size_t digits = field.size() > 0 && (field[0] == '-' || field[0] == '+') ? 1 : 0;
            const size_t first = digits;
            while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
            if (digits > first) {
                int64_t value = 0;
                bool over = false;
                for (size_t i = first; i < digits && !over; ++i) {
                    value = value * 10 + (field[i] - '0');
                    over = value > int64_t(INT_MAX) + 1;
                }
                if (field[0] == '-') value = -value;
                if (over || value > INT_MAX || value < INT_MIN)
                    fail(std::string("the ") + kKinds[part] + " index " + shortened(field.substr(0, digits)) +
                         " is out of range");
                if (value < 0 && value + static_cast<int64_t>(read_[part]) < 0)
                    fail(std::string("the ") + kKinds[part] + " index " + shortened(field.substr(0, digits)) +
                         " counts back past the first of the " + std::to_string(read_[part]) + " " + kPlurals[part] +
                         " read so far");
                if (part == 0) vertex = value;
            }
            at = slash + 1;
        }
        return vertex;
    }

    void face(const char* p) {
        const size_t corners = forEachWord(p, false, [&](std::string_view c) { corner(c); });
        if (corners < 3) return;  // tinyobjloader passes such a face over
        for (int i = 0; i < 2; ++i)
            if (scan_.faces == wanted_[i]) found_[i] = number_;
        if (corners > 255) {
            if (corners > INT_MAX) fail("a face has more corners than a 32-bit count holds");
            scan_.longFaces.emplace_back(scan_.faces, static_cast<uint32_t>(corners));
        }
        ++scan_.faces;
    }

    void polyline(const char* p) {
        ObjScan::Polyline l;
        l.line = number_;
        forEachWord(p, false, [&](std::string_view c) {
            const int64_t v = corner(c);
            // Negative indices count back from the vertices read so far; 0
            // is refused by tinyobjloader.
            l.vertices.push_back(v > 0 ? v - 1 : static_cast<int64_t>(read_[0]) + v);
        });
        scan_.polylines.push_back(std::move(l));
    }

    void material(const char* p) {
        const std::string name = trimmed(p);
        auto known = names_.emplace(name, static_cast<uint32_t>(scan_.materialNames.size()));
        if (known.second) scan_.materialNames.push_back(name);
        const uint32_t id = known.first->second;
        // Only the last of several names before a face counts.
        if (!scan_.materials.empty() && scan_.materials.back().first == scan_.faces) scan_.materials.pop_back();
        if (scan_.materials.empty() || scan_.materials.back().second != id) scan_.materials.emplace_back(scan_.faces, id);
    }

    const MeshBuilder& mesh_;
    ObjScan& scan_;
    std::map<std::string, uint32_t> names_;
    int number_ = 0;
    size_t read_[3] = {0, 0, 0};  // "v", "vt" and "vn" lines so far
    size_t wanted_[2] = {SIZE_MAX, SIZE_MAX};
    int found_[2] = {0, 0};
};

// Walks the faces of the file in order: each face's corner count and
// material from the scan, where tinyobjloader's own do not hold them.
class FaceWalk {
public:
    FaceWalk(const ObjScan& scan, const std::vector<int>& materialIds) : scan_(scan), materialIds_(materialIds) {}

    size_t face() const { return face_; }
    // The corners of the current face, of which tinyobjloader kept the low 8 bits as KEPT.
    uint32_t corners(unsigned char kept) const {
        if (long_ < scan_.longFaces.size() && scan_.longFaces[long_].first == face_)
            return scan_.longFaces[long_].second;
        return kept;
    }
    int material() const { return material_; }
    void next() {
        if (long_ < scan_.longFaces.size() && scan_.longFaces[long_].first == face_) ++long_;
        ++face_;
        settle();
    }
    void start() { settle(); }

private:
    void settle() {
        while (run_ < scan_.materials.size() && scan_.materials[run_].first <= face_) {
            material_ = materialIds_[scan_.materials[run_].second];
            ++run_;
        }
    }

    const ObjScan& scan_;
    const std::vector<int>& materialIds_;  // by scanned name: the material's index, or -1
    size_t face_ = 0, long_ = 0, run_ = 0;
    int material_ = -1;
};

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
               const MaterialMaps& maps, MaterialSource& source, const ObjScan& scan, MeshReport* report)
        : mesh_(mesh), attrib_(attrib), vertices_(attrib.vertices.size() / 3), scan_(scan), report_(report) {
        requireFinite(mesh, attrib.vertices.data(), attrib.vertices.size(), "vertex");
        requireFinite(mesh, attrib.normals.data(), attrib.normals.size(), "normal");
        for (size_t i = 0; i < attrib.texcoords.size(); ++i)
            if (!std::isfinite(attrib.texcoords[i]))
                mesh.fail("texture vertex " + std::to_string(i / 2 + 1) + " is not a finite number");
        if (vertices_ > UINT32_MAX) mesh.fail("more vertices than a 32-bit count holds");
        // Materials by their whole name; of two with one name the first holds.
        std::map<std::string, int> byName;
        leftOut_.resize(materials.size());
        for (size_t i = 0; i < materials.size(); ++i) {
            appearances_.push_back(appearanceOf(materials[i], maps, source, leftOut_[i]));
            byName.emplace(trimmed(materials[i].name), static_cast<int>(i));
        }
        for (const std::string& name : scan.materialNames) {
            auto found = byName.find(name);
            materialIds_.push_back(found == byName.end() ? -1 : found->second);
        }
        reported_.assign(appearances_.size(), false);
        walk_.start();
    }

    void shape(const tinyobj::shape_t& shape) {
        const tinyobj::mesh_t& m = shape.mesh;
        const size_t faces = m.num_face_vertices.size();
        // The group's corner counts must add up to its indices: a group is
        // published whole or not at all.
        if (walk_.face() + faces > scan_.faces) malformed(shape.name);
        FaceWalk check = walk_;
        size_t corners = 0;
        for (size_t f = 0; f < faces; ++f, check.next()) {
            const uint32_t n = check.corners(m.num_face_vertices[f]);
            if ((n & 0xFFu) != m.num_face_vertices[f]) malformed(shape.name);
            corners += n;
        }
        if (corners != m.indices.size()) malformed(shape.name);

        size_t corner = 0;
        for (size_t face = 0; face < faces;) {
            // One run: the faces up to the next change of material.
            const FaceWalk first = walk_;
            const int material = walk_.material();
            size_t end = face, endCorner = corner;
            while (end < faces && walk_.material() == material) {
                endCorner += walk_.corners(m.num_face_vertices[end++]);
                walk_.next();
            }
            run(shape.name, m, first, face, end, corner, material);
            face = end;
            corner = endCorner;
        }
    }

    // The faces published as fans for want of a better cut (they cross
    // themselves or are degenerate), and the first of them.
    size_t fannedFaces() const { return fanned_; }
    size_t firstFannedFace() const { return firstFanned_; }
    // The faces left out because their corners all lie at one point, and
    // the first of them.
    size_t pointFaces() const { return points_; }
    size_t firstPointFace() const { return firstPoint_; }
    // The faces whose corners lie neither at one point nor on one line.
    size_t areaFaces() const { return areaFaces_; }

    // The "l" elements, as datum curves.
    void polylines() {
        for (const ObjScan::Polyline& l : scan_.polylines) {
            std::vector<double> points;
            for (int64_t v : l.vertices) {
                if (v < 0 || static_cast<uint64_t>(v) >= vertices_)
                    mesh_.fail("line " + std::to_string(l.line) + ": names vertex " + std::to_string(v + 1) + " of " +
                               std::to_string(vertices_));
                points.insert(points.end(), mesh_.positions.begin() + 3 * v, mesh_.positions.begin() + 3 * v + 3);
            }
            mesh_.curve(std::move(points));
        }
    }

private:
    [[noreturn]] void malformed(const std::string& group) const {
        mesh_.fail("group \"" + group + "\": its faces' corner counts do not add up to its corners");
    }

    void checkIndex(const std::string& group, const char* kind, int index, size_t count) const {
        if (index < 0 || static_cast<size_t>(index) >= count)
            mesh_.fail("group \"" + group + "\" names " + kind + " " + std::to_string(index + 1) + " of " +
                       std::to_string(count));
    }

    void run(const std::string& group, const tinyobj::mesh_t& m, FaceWalk walk, size_t face, size_t end,
             size_t corner, int material) {
        bool normals = true, uvs = true;
        size_t triangles = 0;
        FaceWalk counts = walk;
        for (size_t i = corner, f = face; f < end; ++f, counts.next()) {
            const uint32_t n = counts.corners(m.num_face_vertices[f]);
            triangles += n > 2 ? n - 2 : 0;
            for (uint32_t k = 0; k < n; ++k, ++i) {
                const tinyobj::index_t& c = m.indices[i];
                checkIndex(group, "vertex", c.vertex_index, vertices_);
                if (c.normal_index == -1) normals = false;
                else checkIndex(group, "normal", c.normal_index, attrib_.normals.size() / 3);
                if (c.texcoord_index == -1) uvs = false;
                else checkIndex(group, "texture vertex", c.texcoord_index, attrib_.texcoords.size() / 2);
            }
        }
        const bool known = material >= 0 && static_cast<size_t>(material) < appearances_.size();
        if (known) report(static_cast<size_t>(material));
        mesh_.beginSurface(normals, uvs, known ? &appearances_[static_cast<size_t>(material)] : nullptr);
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
        auto position = [&](size_t k) {
            return &mesh_.positions[3 * static_cast<size_t>(m.indices[corner + k].vertex_index)];
        };
        for (size_t f = face; f < end; ++f, walk.next()) {
            const uint32_t n = walk.corners(m.num_face_vertices[f]);
            const FaceShape shape = n >= 3 ? cutter_.cut(n, position) : FaceShape::kConvex;
            if (shape != FaceShape::kPoint && shape != FaceShape::kLine) ++areaFaces_;
            if (shape == FaceShape::kSimple) {
                const std::vector<uint32_t>& t = cutter_.triangles();
                for (size_t k = 0; k < t.size(); k += 3) {
                    const int32_t va = vertex(m.indices[corner + t[k]]), vb = vertex(m.indices[corner + t[k + 1]]),
                                  vc = vertex(m.indices[corner + t[k + 2]]);
                    mesh_.triangle(va, vb, vc);
                }
                corner += n;
                continue;
            }
            if (shape == FaceShape::kPoint) {
                if (points_++ == 0) firstPoint_ = walk.face();
                corner += n;
                continue;
            }
            if (shape != FaceShape::kConvex && fanned_++ == 0) firstFanned_ = walk.face();
            for (uint32_t k = 1; k + 1 < n; ++k) {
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

    // The texture files of a material that a surface uses, and those it
    // names that are left out, once.
    void report(size_t material) {
        if (!report_ || reported_[material]) return;
        reported_[material] = true;
        const Appearance& a = appearances_[material];
        for (const std::string* file : {&a.textureFile, &a.bumpFile, &a.decalFile})
            if (!file->empty()) report_->files.push_back(*file);
        for (const LeftOutMap& map : leftOut_[material])
            if (leftOutTold_.insert(map.path).second)
                report_->warnings.push_back("texture " + map.path + " left out: " + map.why);
    }

    MeshBuilder& mesh_;
    const tinyobj::attrib_t& attrib_;
    size_t vertices_;
    const ObjScan& scan_;
    MeshReport* report_;
    std::vector<Appearance> appearances_;
    std::vector<std::vector<LeftOutMap>> leftOut_;  // by material
    std::set<std::string> leftOutTold_;
    std::vector<int> materialIds_;
    std::vector<bool> reported_;
    FaceWalk walk_{scan_, materialIds_};
    FaceTriangulator cutter_;
    size_t fanned_ = 0, firstFanned_ = 0;
    size_t points_ = 0, firstPoint_ = 0;
    size_t areaFaces_ = 0;
};

// Text held in memory as a stream that can seek, for text decoded first.
class MemoryText : public std::streambuf {
public:
    explicit MemoryText(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
        return seekpos(pos_type(base + offset), std::ios_base::in);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        const off_type at = position;
        if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + at, egptr());
        return position;
    }

private:
    std::string text_;
};

// The UTF-16 text of IN (BIG: big-endian) as UTF-8, read in blocks.
std::string decodeUtf16(std::istream& in, bool big, const MeshBuilder& mesh) {
    std::string utf8;
    std::vector<char> block(size_t(1) << 16);
    std::u16string units;
    int odd = -1;  // a byte left over from the last block
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        size_t i = 0;
        if (odd >= 0) {
            const uint8_t a = static_cast<uint8_t>(odd), b = static_cast<uint8_t>(block[0]);
            units.push_back(static_cast<char16_t>(big ? a << 8 | b : b << 8 | a));
            odd = -1;
            i = 1;
        }
        for (; i + 1 < got; i += 2) {
            const uint8_t a = static_cast<uint8_t>(block[i]), b = static_cast<uint8_t>(block[i + 1]);
            units.push_back(static_cast<char16_t>(big ? a << 8 | b : b << 8 | a));
        }
        if (i < got) odd = static_cast<uint8_t>(block[i]);
        // A high surrogate waits for its partner in the next block.
        const bool high = !units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00;
        const char16_t kept = high ? units.back() : 0;
        if (high) units.pop_back();
        utf8 += vexplatform::toUtf8(units);
        units.clear();
        if (high) units.push_back(kept);
    }
    if (odd >= 0) mesh.fail("UTF-16 text of an odd number of bytes");
    utf8 += vexplatform::toUtf8(units);
    return utf8;
}

}  // namespace

std::shared_ptr<Solid> readObj(std::istream& in, MaterialSource& materials, const std::string& file,
                               MeshReport* report) {
    MeshBuilder mesh(file);
    // The text's encoding, by its byte order mark or, without one, by the
    // NUL bytes of UTF-16 text of ASCII characters.
    const std::istream::pos_type origin = in.tellg();
    unsigned char head[3] = {0, 0, 0};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const size_t headBytes = static_cast<size_t>(in.gcount());
    in.clear();
    if (origin == std::istream::pos_type(-1) || !in.seekg(origin)) mesh.fail("cannot read the file");
    if (headBytes == 0) mesh.fail("the file is empty");
    std::istream* text = &in;
    std::unique_ptr<MemoryText> decoded;
    std::unique_ptr<std::istream> decodedStream;
    std::istream::pos_type start = origin;
    const bool little = headBytes >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] != 0 && head[1] == 0));
    const bool big = headBytes >= 2 && ((head[0] == 0xFE && head[1] == 0xFF) || (head[0] == 0 && head[1] != 0));
    if (little || big) {
        if ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)) in.ignore(2);
        decoded = std::make_unique<MemoryText>(decodeUtf16(in, big, mesh));
        decodedStream = std::make_unique<std::istream>(decoded.get());
        text = decodedStream.get();
        start = 0;
    } else if (headBytes == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        start = origin + std::streamoff(3);
    }

    ObjScan scan;
    text->seekg(start);
    ObjScanner(mesh, scan).run(*text);
    text->clear();
    if (!text->seekg(start)) mesh.fail("cannot read the file");

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> found;
    std::string warn, err;
    MaterialMaps maps;
    SourceReader reader(materials, maps, report ? &report->warnings : nullptr);
    if (!tinyobj::LoadObj(&attrib, &shapes, &found, &warn, &err, text, &reader, false, false)) {
        std::string reason = err.substr(0, err.find('\n'));
        throw MeshError(file + ": not a readable OBJ file" + (reason.empty() ? std::string() : ": " + reason));
    }
    ObjBuilder builder(mesh, attrib, found, maps, materials, scan, report);
    mesh.positions = std::move(attrib.vertices);  // the builder reads them from here on
    for (const tinyobj::shape_t& shape : shapes) builder.shape(shape);
    builder.polylines();
    std::shared_ptr<Solid> solid = mesh.finish();
    // Faces on one line are published (as fans) beside others, but a part
    // of nothing else would show nothing.
    if (builder.areaFaces() == 0 && solid->curves.empty()) {
        if (scan.faces == 0 && scan.polylines.empty()) mesh.fail("holds no faces or lines: nothing to publish");
        mesh.fail(showsNothing("face", builder.pointFaces() == scan.faces, "a line of two points"));
    }
    if (report && (builder.fannedFaces() > 0 || builder.pointFaces() > 0)) {
        // The first pass keeps no line numbers of faces: the text is read
        // again to find those to name.
        ObjScan again;
        ObjScanner finder(mesh, again);
        finder.find(builder.fannedFaces() > 0 ? builder.firstFannedFace() : SIZE_MAX,
                    builder.pointFaces() > 0 ? builder.firstPointFace() : SIZE_MAX);
        text->clear();
        if (text->seekg(start)) finder.run(*text);
        auto tell = [&](int which, size_t faces, const char* what) {
            if (faces == 0) return;
            const size_t more = faces - 1;
            const int number = finder.found(which);
            const std::string line = number > 0 ? "line " + std::to_string(number) + ": " : "";
            report->warnings.push_back(file + ": " + line + what +
                                       (more > 0 ? ", and " + counted(more, "more such face") : std::string()));
        };
        tell(0, builder.fannedFaces(),
             "a face crosses itself or is degenerate and is published as a fan from its first corner");
        tell(1, builder.pointFaces(), "a face whose corners all lie at one point is left out");
    }
    return solid;
}

std::shared_ptr<Solid> readObjFile(const std::string& path, MeshReport* report) {
    return readObjFile(path, path, report);
}

std::shared_ptr<Solid> readObjFile(const std::string& path, const std::string& name, MeshReport* report) {
    FileBuffer file;
    std::string why;
    if (!file.open(path, kMaxMeshFileBytes, why)) throw MeshError(name + ": " + why);
    std::istream in(&file);
    FileMaterials materials(directoryOf(path));
    MeshReport found;
    std::shared_ptr<Solid> solid;
    try {
        solid = readObj(in, materials, name, report ? &found : nullptr);
    } catch (const MeshError&) {
        // What was read before a read failed is no whole file: the failure is
        // what went wrong.
        if (!file.failure().empty()) throw MeshError(name + ": " + file.failure());
        throw;
    }
    if (!file.failure().empty()) throw MeshError(name + ": " + file.failure());
    if (report) {
        report->files.insert(report->files.end(), materials.filesRead().begin(), materials.filesRead().end());
        report->files.insert(report->files.end(), found.files.begin(), found.files.end());
        report->warnings.insert(report->warnings.end(), found.warnings.begin(), found.warnings.end());
    }
    return solid;
}

}  // namespace vexhost
