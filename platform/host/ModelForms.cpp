// Parts and assemblies from model folders and mesh files, and the forms a
// model may take on the host's command line.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/MeshBuilder.h"
#include "platform/host/MeshReaders.h"
#include "platform/host/Model3D.h"
#include "platform/host/ModelFiles.h"
#include "platform/text/WideText.h"

namespace vexhost {

namespace fs = std::filesystem;

namespace {

// The path a component line gives for the host's empty part. component() answers it with one
// shared model and never looks for it on disk.
constexpr const char* kNullPart = "NULLPRT";

// An all-blank text gives the empty string, since find_first_not_of returns npos. For example, "
// a b \t" gives "a b".
std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// When no separator follows the last word, end is npos and substr takes the rest. The next search
// from npos then ends the loop. For example, "  1 2\t3" gives {"1", "2", "3"}.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t", at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The trailing '/' lets file names be appended directly. It also means noteRead's prefix test on
// root_ matches whole folder names only.
std::string folderOf(const fs::path& path) {
    std::string folder = path.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// One "component" line: where its model is, how it is placed, whether at all.
struct ComponentLine {
    // At least 1, and unique within one model file.
    int id = 0;
    // Everything after the key: the path, then optionally 16 numbers and "unplaced".
    std::string value;
    int line = 0;
};

struct ComponentSpec {
    std::string path;
    Matrix4 placement = identityMatrix();
    bool unplaced = false;
};

// A box as minimum and maximum corner.
using Box = std::array<std::array<double, 3>, 2>;

// The stream carries placements and coordinates as single-precision floats.
bool fitsFloat(double value) { return std::isfinite(static_cast<float>(value)); }

// The determinant of M's 3 x 3 part as the stream carries it (floats).
double linearDeterminant(const Matrix4& m) {
    // Each entry is rounded to float before the cofactor expansion along the first row. A matrix
    // whose entries underflow in float can therefore have determinant 0 here even when its double
    // determinant is not 0.
    double f[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) f[r][c] = static_cast<float>(m[r][c]);
    return f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
           f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

// The box of a solid's own points (surfaces and datum curves); none when
// it has none.
bool solidBox(const Solid& solid, Box& box) {
    // The box starts inverted so that the first point sets both corners. A solid with no points,
    // or only inactive surfaces, leaves the minimum above the maximum and returns false.
    const double inf = std::numeric_limits<double>::infinity();
    box = {{{inf, inf, inf}, {-inf, -inf, -inf}}};
    extendOutline(box, solid, identityMatrix());
    return box[0][0] <= box[1][0];
}

// Whether the eight corners of BOX, moved by M, stay within float range
// (the moved points lie between the moved corners).
bool placedBoxFits(const Box& box, const Matrix4& m) {
    // Bit 0 of CORNER picks x from the minimum or maximum, bit 1 picks y and bit 2 picks z. Corner
    // 5 (binary 101) is (max x, min y, max z). Under an affine map each coordinate's extremes over
    // the box lie at corners.
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<double, 3> p = transformPoint(
            {box[corner & 1][0], box[(corner >> 1) & 1][1], box[(corner >> 2) & 1][2]}, m);
        for (double v : p)
            if (!fitsFloat(v)) return false;
    }
    return true;
}

// What a placement must leave the stream: no value out of float range, no
// component flattened to a plane, a line or a point, no coordinate out of
// float range. PLACEMENT is checked as it applies to MODEL and to every
// solid placed below it; BOXES keeps the boxes of the solids seen.
// Returns the fault, or "" when there is none.
std::string placementFault(const Matrix4& placement, const HostModel& model,
                           std::unordered_map<const Solid*, std::pair<bool, Box>>& boxes) {
    // The placement's own 3 x 3 part is checked first, then the total matrix of every solid placed
    // below. BELOW moves a solid into the component and PLACEMENT then moves it into this
    // assembly, hence multiply(below, placement).
    if (linearDeterminant(placement) == 0.0) return "has a 3 x 3 part of determinant 0, which flattens the component";
    std::string fault;
    forEachPlacedSolid(model, [&](const Solid& solid, const Matrix4& below, const Appearance*) {
        // forEachPlacedSolid cannot be stopped early, so later visits return at once once a fault
        // is set.
        if (!fault.empty()) return;
        const Matrix4 total = multiply(below, placement);
        for (const auto& row : total)
            for (double v : row)
                if (!fitsFloat(v)) fault = "gives a part of the component a matrix out of single-precision range";
        if (fault.empty() && linearDeterminant(total) == 0.0)
            fault = "flattens a part of the component (its matrix has determinant 0 in single precision)";
        // BOXES is keyed by solid address and shared by all components of one assembly. A solid
        // reached through several components therefore has its box computed once.
        auto known = boxes.find(&solid);
        if (known == boxes.end()) {
            Box box;
            const bool any = solidBox(solid, box);
            // Geometry already beyond float range is its reader's to refuse.
            bool fits = any;
            // A solid without points, or with points already beyond float range, is stored with
            // fits false and skipped by the check below.
            for (int k = 0; fits && k < 3; ++k) fits = fitsFloat(box[0][k]) && fitsFloat(box[1][k]);
            known = boxes.emplace(&solid, std::make_pair(fits, box)).first;
        }
        // Only the eight corners of the unmoved box are moved, not every point.
        if (fault.empty() && known->second.first && !placedBoxFits(known->second.second, total))
            fault = "moves the component's geometry out of single-precision range";
    });
    return fault;
}

// The keys of a part's or an assembly's model file.
struct SolidKeys {
    // Each single key keeps its last value and line. A line of 0 means the key was absent.
    std::string mesh, units, material, density;
    int meshLine = 0, unitsLine = 0, materialLine = 0, densityLine = 0;
    std::vector<ComponentLine> components;

    int firstLine() const {
        int line = 0;
        for (int l : {meshLine, unitsLine, materialLine, densityLine})
            if (l && (!line || l < line)) line = l;
        if (!components.empty() && (!line || components.front().line < line)) line = components.front().line;
        return line;
    }
};

}  // namespace

void ModelLoader::fail(const Place& place, const std::string& what) {
    throw std::runtime_error(place.file + (place.line ? ":" + std::to_string(place.line) : std::string()) + ": " +
                             what);
}

// Only the loader's first model sets root_. Files of any later load are judged as inside or
// outside that first folder.
HostModel ModelLoader::folder(const std::string& folder, std::map<std::string, std::string>* options, int* mode) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(canonical, ec)) throw std::runtime_error(folder + ": not a model folder");
    if (root_.empty()) root_ = canonical.string() + "/";
    return readFolder(canonical.string(), options, mode);
}

HostModel ModelLoader::meshFile(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) throw std::runtime_error(path + ": no such file");
    HostModel model;
    // The name comes from the resolved path, so a symbolic link gives its target's name.
    model.name = canonical.stem().string();
    model.typeText = "PRT";
    model.directory = folderOf(canonical);
    // A link is judged, and named in what the reader tells, by the name
    // given, whatever its target is named.
    if (!isMeshFile(path)) throw std::runtime_error(path + ": not an OBJ or STL file");
    // A mesh file's own folder is its model folder.
    if (root_.empty()) root_ = model.directory;
    model.solid = readMesh(canonical.string(), path, Place{path, 0});
    // Claimed after the read, so a failed read claims no name.
    claimName(model, canonical.string(), Place{path, 0});
    return model;
}

std::shared_ptr<Solid> ModelLoader::readMesh(const std::string& path, const std::string& name, const Place& place) {
    MeshReport report;
    std::shared_ptr<Solid> solid;
    try {
        solid = readMeshFile(path, name, &report);
    } catch (const MeshError& e) {
        // The reader names the file itself; a line that names it is put in front.
        if (place.line) fail(place, e.what());
        throw std::runtime_error(e.what());
    }
    // Files are noted only after a successful read: the mesh itself and every file the reader
    // reports it opened (report.files).
    noteRead(path);
    for (const std::string& file : report.files) noteRead(file);
    notes_.insert(notes_.end(), report.warnings.begin(), report.warnings.end());
    return solid;
}

// A path that cannot be resolved is compared as given. Because root_ ends in '/', "/a/bc" does not
// count as inside "/a/b/". outside_ makes each outside file produce one note per loader, and
// nothing is noted while root_ is empty.
void ModelLoader::noteRead(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    const std::string file = ec ? path : canonical.string();
    if (root_.empty() || file.compare(0, root_.size(), root_) == 0) return;
    if (outside_.insert(file).second) notes_.push_back("read from outside the model folder: " + file);
}

void ModelLoader::checkNameLength(const std::string& name, const Place& place) {
    // Counts UTF-16 units, not bytes. A name of PRO_NAME_SIZE units or more is refused.
    if (vexplatform::toUtf16(name).size() >= PRO_NAME_SIZE)
        fail(place, "the model name \"" + name + "\" is longer than the host's " + std::to_string(PRO_NAME_SIZE - 1) +
                        " characters");
}

void ModelLoader::claimName(const HostModel& model, const std::string& canonical, const Place& place) {
    checkNameLength(model.name, place);
    // The host finds a solid by its name and type: two files may not share one.
    const auto claim = names_.emplace(model.name + "." + model.typeText, canonical);
    // The key joins name and type, so a part and an assembly may share a name. The same canonical
    // file claiming again passes, but a different file under the same key fails and names the
    // first holder.
    if (!claim.second && claim.first->second != canonical)
        fail(place, "the model name \"" + model.name + "\" (" + model.typeText + ") is also that of " +
                        claim.first->second);
}

HostModel ModelLoader::readFolder(const std::string& canonical, std::map<std::string, std::string>* options,
                                  int* mode) {
    // reading_ holds this folder while its components load, so component() can refuse cycles and
    // count depth. It is popped again on each return path.
    reading_.push_back(canonical);
    SolidKeys keys;
    const std::string file = canonical + "/" + kModelFileName;
    noteRead(file);
    // Receives the keys readModelFile does not know. Capturing KEYS and FILE by reference works
    // because readModelFile calls it before readFolder returns.
    const ModelKeyReader more = [&keys, &file](const std::string& key, const std::string& value, int line) {
        struct {
            const char* key;
            std::string* value;
            int* line;
        } singles[] = {{"mesh", &keys.mesh, &keys.meshLine},
                       {"units", &keys.units, &keys.unitsLine},
                       {"material", &keys.material, &keys.materialLine},
                       {"density", &keys.density, &keys.densityLine}};
        for (const auto& single : singles)
            if (key == single.key) {
                *single.value = value;
                *single.line = line;
                return true;
            }
        // A component key is "component " followed by the ID, which is trimmed.
        if (key.compare(0, 10, "component ") != 0) return false;
        const std::string id = trim(key.substr(10));
        int number = 0;
        // from_chars must consume the whole ID and reports overflow as an error. A leading '+' is
        // refused, "-3" fails the number < 1 test, and "07" is read as 7.
        const auto r = std::from_chars(id.data(), id.data() + id.size(), number);
        if (id.empty() || r.ec != std::errc() || r.ptr != id.data() + id.size() || number < 1)
            fail(Place{file, line}, "a component's identifier must be a whole number from 1 to 2147483647, found \"" +
                                        id + "\"");
        keys.components.push_back(ComponentLine{number, value, line});
        return true;
    };
    HostModel model = readModelFile(canonical, options, mode, &more);
    const bool part = model.typeText == "PRT", assembly = model.typeText == "ASM";
    // For other types, such as drawings, any part or assembly key is refused at its first line.
    // Otherwise the model is returned as readModelFile built it, with no solid.
    if (!part && !assembly) {
        if (keys.firstLine()) fail(Place{file, keys.firstLine()}, "only parts and assemblies take this key");
        reading_.pop_back();
        return model;
    }
    auto solid = std::make_shared<Solid>();
    if (!keys.units.empty()) {
        const std::vector<std::string> names = words(keys.units);
        // The defaults are "mm kg". "units = in lbm" sets both units, while "units = cm" keeps
        // "kg".
        if (names.size() > 2) fail(Place{file, keys.unitsLine}, "\"units\" takes a length unit and a mass unit");
        solid->lengthUnit = names[0];
        if (names.size() == 2) solid->massUnit = names[1];
    }
    solid->material = keys.material;
    // The test is on the line, not the text, so a present key is checked whatever its value.
    if (keys.densityLine) {
        double density = 0.0;
        if (!parseNumber(keys.density, density) || !std::isfinite(density) || density <= 0.0)
            fail(Place{file, keys.densityLine},
                 "\"density\" must be a positive number, found " + quotedWord(keys.density));
        solid->density = density;
    }
    if (part) {
        if (!keys.components.empty()) fail(Place{file, keys.components.front().line}, "only assemblies have components");
        if (keys.meshLine) {
            const Place place{file, keys.meshLine};
            // A relative mesh path is resolved from the model folder.
            const std::string path = keys.mesh[0] == '/' ? keys.mesh : canonical + "/" + keys.mesh;
            if (!isMeshFile(path)) fail(place, "\"mesh\" must name an OBJ or STL file, found \"" + keys.mesh + "\"");
            // The mesh's solid replaces the empty one and takes over the units, material and
            // density from the model file. A part without a mesh keeps the empty solid with those
            // values.
            std::shared_ptr<Solid> mesh = readMesh(path, path, place);
            mesh->lengthUnit = solid->lengthUnit;
            mesh->massUnit = solid->massUnit;
            mesh->material = solid->material;
            mesh->density = solid->density;
            solid = mesh;
        }
    } else {
        if (keys.meshLine) fail(Place{file, keys.meshLine}, "an assembly is made of components, not a mesh");
        // One set of boxes and IDs spans all components of this assembly. IDS refuses a repeated
        // component number.
        std::unordered_map<const Solid*, std::pair<bool, Box>> boxes;
        std::unordered_set<int> ids;
        for (const ComponentLine& c : keys.components) {
            const Place place{file, c.line};
            if (!ids.insert(c.id).second) fail(place, "a second component " + std::to_string(c.id));
            Feature feature;
            feature.id = c.id;
            feature.type = kFeatureComponent;
            std::string rest = trim(c.value);
            // PATH, in double quotes when it holds blanks.
            std::string path;
            // A quoted path runs to the next quote, with no escapes. From `"my part" unplaced`,
            // path is "my part" and rest is " unplaced".
            if (!rest.empty() && rest[0] == '"') {
                const size_t close = rest.find('"', 1);
                if (close == std::string::npos) fail(place, "the component's path has no closing quote");
                path = rest.substr(1, close - 1);
                rest = rest.substr(close + 1);
            } else {
                const size_t blank = rest.find_first_of(" \t");
                path = rest.substr(0, blank);
                rest = blank == std::string::npos ? std::string() : rest.substr(blank);
            }
            if (path.empty()) fail(place, "the component names no model");
            std::vector<std::string> tail = words(rest);
            // "unplaced" counts only as the last word, so the numbers, if any, come before it.
            if (!tail.empty() && tail.back() == "unplaced") {
                feature.unplaced = true;
                tail.pop_back();
            }
            if (!tail.empty()) {
                if (tail.size() != 16)
                    fail(place, "a placement takes 16 numbers, found " + std::to_string(tail.size()) + " words");
                for (size_t i = 0; i < 16; ++i) {
                    double value = 0.0;
                    if (!parseNumber(tail[i], value) || !std::isfinite(value))
                        fail(place, "placement value " + std::to_string(i + 1) + " is not a finite number: " +
                                        quotedWord(tail[i]));
                    // A finite double such as 1e39 still becomes infinity as a float, so this is
                    // checked separately.
                    if (!fitsFloat(value))
                        fail(place, "placement value " + std::to_string(i + 1) +
                                        " is out of single-precision range (beyond 3.4e38): " + quotedWord(tail[i]));
                    // Value i goes to row i / 4, column i % 4. Value 13 (i = 12) is row 3, column
                    // 0: the x translation.
                    feature.placement[i / 4][i % 4] = value;
                }
                // transformPoint never reads the fourth column. Requiring exactly 0 0 0 1 keeps
                // the applied matrix equal to the one written.
                for (int r = 0; r < 4; ++r)
                    if (feature.placement[r][3] != (r == 3 ? 1.0 : 0.0))
                        fail(place, "a placement's last column must be 0 0 0 1");
            }
            // The component is loaded even when unplaced, so a bad path still fails.
            feature.model = component(path, canonical + "/", place);
            // Unplaced components and models without a solid, such as NULLPRT, skip the placement
            // check.
            if (!feature.unplaced && feature.model && feature.model->solid) {
                const std::string fault = placementFault(feature.placement, *feature.model, boxes);
                if (!fault.empty())
                    fail(place, "the placement of component " + std::to_string(c.id) + " " + fault);
            }
            solid->features.push_back(feature);
        }
    }
    // Components have claimed their names before this model claims its own.
    model.solid = solid;
    reading_.pop_back();
    claimName(model, canonical, Place{file, 0});
    return model;
}

std::shared_ptr<HostModel> ModelLoader::component(const std::string& path, const std::string& base,
                                                  const Place& place) {
    if (path == kNullPart) {
        // One empty part is shared by every NULLPRT line. Its directory is the folder of the first
        // assembly that names it.
        if (!nullPart_) {
            nullPart_ = std::make_shared<HostModel>();
            nullPart_->name = kNullPart;
            nullPart_->typeText = "PRT";
            nullPart_->directory = base;
        }
        return nullPart_;
    }
    std::error_code ec;
    const fs::path canonical = fs::canonical(path[0] == '/' ? path : base + path, ec);
    if (ec) fail(place, "no such file or folder: \"" + path + "\"");
    const std::string key = canonical.string();
    // The canonical path is the cache key, so a file reached through different paths or links
    // gives one model.
    auto known = loaded_.find(key);
    if (known != loaded_.end()) return known->second;
    auto model = std::make_shared<HostModel>();
    if (fs::is_directory(canonical, ec)) {
        // Any folder still open in reading_ would make a cycle.
        if (std::find(reading_.begin(), reading_.end(), key) != reading_.end())
            fail(place, "the folder \"" + path + "\" contains this assembly: components may not form a cycle");
        // reading_.size() counts the open folders, the top one included. With the top assembly and
        // one nested folder open, the size is 2, and the load is refused once the size reaches
        // PRO_MAX_ASSEM_LEVEL.
        if (reading_.size() >= PRO_MAX_ASSEM_LEVEL)
            fail(place, "components nest deeper than " + std::to_string(PRO_MAX_ASSEM_LEVEL) + " levels");
        *model = readFolder(key, nullptr, nullptr);
        if (model->typeText != "PRT" && model->typeText != "ASM")
            fail(place, "\"" + path + "\" is neither a part nor an assembly");
    } else if (isMeshFile(key)) {
        model->name = canonical.stem().string();
        model->typeText = "PRT";
        model->directory = folderOf(canonical);
        model->solid = readMesh(key, key, place);
        claimName(*model, key, place);
    } else {
        fail(place, "\"" + path + "\" is neither a mesh file (.obj, .stl) nor a model folder");
    }
    // A model is cached only after it has loaded without failing.
    loaded_.emplace(key, model);
    return model;
}

// ---- the host's command line ----

ProMdl FolderSession::openPath(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder opens as a folder.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return openFolder(path);
    const std::string ext = lowerExtension(path);
    if (ext == ".obj" || ext == ".stl") {
        ModelLoader loader;
        const HostModel model = loader.meshFile(path);
        // A fresh loader per mesh file; its notes are shown as warnings.
        for (const std::string& note : loader.notes()) warn(note);
        return openModel(model);
    }
    if (ext != ".dxf") throw std::runtime_error(path + ": not a model folder, nor an OBJ, STL or DXF file");

    // A DXF file is a drawing of one sheet in the file's folder, which the
    // drawing road never writes to (its files go to a private folder).
    std::error_code ec;
    const fs::path source = fs::canonical(path, ec);
    // The canonical path is tested first, which also covers a failed stat. A folder was already
    // handled above.
    if (ec || !S_ISREG(st.st_mode)) throw std::runtime_error(path + ": not a readable DXF file");
    // The name is checked before the model is built, since it is taken from the resolved file's
    // stem.
    ModelLoader::checkNameLength(source.stem().string(), {path, 0});
    HostModel model;
    model.name = source.stem().string();
    model.typeText = "DRW";
    model.directory = folderOf(source);
    SheetData sheet;
    // The sheet refers to the file by its absolute path.
    sheet.dxfFile = source.string();
    model.sheets.push_back(sheet);
    return openModel(model);
}

}  // namespace vexhost
