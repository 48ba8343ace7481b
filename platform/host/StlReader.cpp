// STL files. Binary: an 80-byte header, a 32-bit facet count and 50 bytes
// per facet (normal, three vertices as 32-bit floats, a 16-bit attribute),
// little-endian. ASCII: "solid" blocks of "facet normal" / "outer loop" /
// "vertex" lines / "endloop" / "endfacet", closed by "endsolid".
// Writers put "solid" at the start of binary headers too: a file is binary
// when its size is what its facet count declares, when it does not start
// with "solid", or when its header holds a NUL byte (text never does).
//
// The facets of a solid become one surface whose corners are welded (see
// weldSolid), so that the shell is a mesh and not a soup of triangles.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/host/FaceTriangulation.h"
#include "platform/host/HostFiles.h"
#include "platform/host/MeshBuilder.h"

namespace vexhost {

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;
constexpr double kPi = 3.14159265358979323846;

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Facets as the binary form holds them: 12 floats each (normal, three
// corners) read from the file's bytes in place.
struct BinaryFacets {
    const uint8_t* first;  // the first facet's record
    float value(size_t facet, int slot) const { return readF32(first + facet * kFacetBytes + 4 * slot); }
};

// Facets read from text: 12 floats each, as above.
struct TextFacets {
    std::vector<float> values;
    float value(size_t facet, int slot) const { return values[facet * 12 + static_cast<size_t>(slot)]; }
};

// One key per distinct position: an open-addressing table over the
// positions the builder keeps. Positions compare as numbers, so -0 and 0
// are one.
class PositionTable {
public:
    PositionTable(MeshBuilder& mesh, size_t expected) : mesh_(mesh) {
        size_t slots = 1024;
        while (slots < 2 * expected) slots *= 2;
        slots_.assign(slots, kEmpty);
        mesh.positions.reserve(3 * expected);
    }

    uint32_t key(const float p[3]) {
        for (size_t at = hash(p) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const uint32_t k = slots_[at];
            if (k == kEmpty) break;
            const double* q = &mesh_.positions[3 * static_cast<size_t>(k)];
            if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) return k;
        }
        if (count_ >= UINT32_MAX - 1) mesh_.fail("more positions than a 32-bit count holds");
        const uint32_t k = count_++;
        mesh_.positions.insert(mesh_.positions.end(), {p[0], p[1], p[2]});
        place(k, p);
        if (2 * static_cast<size_t>(count_) > slots_.size()) grow();
        return k;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    static size_t hash(const float p[3]) {
        uint64_t h = 0;
        for (int i = 0; i < 3; ++i) {
            const float positive = p[i] + 0.0f;  // -0 and 0 are one position
            uint32_t bits;
            std::memcpy(&bits, &positive, sizeof bits);
            h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }

    void place(uint32_t k, const float p[3]) {
        size_t at = hash(p) & (slots_.size() - 1);
        while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = k;
    }

    void grow() {
        slots_.assign(slots_.size() * 2, kEmpty);
        for (uint32_t k = 0; k < count_; ++k) {
            const double* q = &mesh_.positions[3 * static_cast<size_t>(k)];
            const float p[3] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2])};
            place(k, p);
        }
    }

    MeshBuilder& mesh_;
    std::vector<uint32_t> slots_;
    uint32_t count_ = 0;
};

// Union-find over the corners of a solid.
class CornerSets {
public:
    explicit CornerSets(size_t corners) : parent_(corners) { std::iota(parent_.begin(), parent_.end(), 0u); }
    uint32_t find(uint32_t c) {
        while (parent_[c] != c) {
            parent_[c] = parent_[parent_[c]];
            c = parent_[c];
        }
        return c;
    }
    void join(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<uint32_t> parent_;
};

// Whether the three CORNERS of a facet span an area: they lie on no line.
bool spansArea(const float (&corners)[3][3]) {
    double at[3][3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) at[k][i] = corners[k][i];
    return !inLine(at[0], at[1], at[2]);
}

// Adds facets FIRST to END of FACETS as one surface. Corners at one
// position become one vertex where the facets around it are joined through
// edges whose two facets' normals differ by no more than the crease angle
// (cosine COSCREASE); an edge of one facet, or of more than two, joins
// nothing. A vertex's normal is the normalised sum of its corners' facet
// normals. A facet's normal is that of its winding, or the file's when
// the corners span no area (neither: it joins nothing and its corners
// keep a zero normal). Facets whose corners share a position are dropped.
// 1 when a facet kept spans an area, else 0.
template <typename Facets>
size_t weldSolid(MeshBuilder& mesh, PositionTable& table, const Facets& facets, size_t first, size_t end,
                 double cosCrease) {
    const size_t count = end - first;
    mesh.beginSurface(true, false, nullptr);
    if (count == 0) return 0;
    size_t spanning = 0;
    if (count > UINT32_MAX / 3) mesh.fail("more facets in a solid than a 32-bit count of corners holds");
    std::vector<uint32_t> keys(3 * count);
    std::vector<float> normals(3 * count);
    std::vector<uint8_t> kept(count);
    for (size_t f = 0; f < count; ++f) {
        float corners[3][3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) {
                corners[k][i] = facets.value(first + f, 3 + 3 * k + i);
                if (!std::isfinite(corners[k][i]))
                    mesh.fail("facet " + std::to_string(first + f + 1) + ": vertex " + std::to_string(k + 1) +
                              " has a coordinate that is not a finite number");
            }
        for (int k = 0; k < 3; ++k) keys[3 * f + static_cast<size_t>(k)] = table.key(corners[k]);
        const uint32_t* key = &keys[3 * f];
        kept[f] = key[0] != key[1] && key[1] != key[2] && key[0] != key[2];
        // One is enough to know the part shows something.
        if (spanning == 0 && kept[f] && spansArea(corners)) spanning = 1;
        double u[3], v[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = double(corners[1][i]) - corners[0][i];
            v[i] = double(corners[2][i]) - corners[0][i];
        }
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0.0) || !std::isfinite(length)) {
            for (int i = 0; i < 3; ++i) n[i] = facets.value(first + f, i);
            length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
        const bool usable = length > 0.0 && std::isfinite(length);
        for (int i = 0; i < 3; ++i) normals[3 * f + static_cast<size_t>(i)] = usable ? static_cast<float>(n[i] / length) : 0.0f;
    }

    // Each side of each kept facet by its two position keys; sorted, the
    // sides of one edge meet.
    struct Side {
        uint64_t ends;
        uint32_t corner;  // the side runs from this corner to the next of its facet
        bool operator<(const Side& o) const { return ends != o.ends ? ends < o.ends : corner < o.corner; }
    };
    std::vector<Side> sides;
    sides.reserve(3 * count);
    for (size_t f = 0; f < count; ++f) {
        if (!kept[f]) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            uint64_t a = keys[3 * f + k], b = keys[3 * f + (k + 1) % 3];
            if (a > b) std::swap(a, b);
            sides.push_back(Side{a << 32 | b, static_cast<uint32_t>(3 * f + k)});
        }
    }
    std::sort(sides.begin(), sides.end());
    const auto next = [](uint32_t c) { return c - c % 3 + (c % 3 + 1) % 3; };
    const auto smooth = [&](uint32_t a, uint32_t b) {
        const float* na = &normals[a - a % 3];
        const float* nb = &normals[b - b % 3];
        const double dot = double(na[0]) * nb[0] + double(na[1]) * nb[1] + double(na[2]) * nb[2];
        const bool zero = (na[0] == 0 && na[1] == 0 && na[2] == 0) || (nb[0] == 0 && nb[1] == 0 && nb[2] == 0);
        return !zero && dot >= cosCrease;
    };
    CornerSets sets(3 * count);
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].ends == sides[i].ends) ++j;
        if (j - i == 2 && smooth(sides[i].corner, sides[i + 1].corner)) {
            const uint32_t a = sides[i].corner, b = sides[i + 1].corner;
            if (keys[a] == keys[b]) {  // the two facets run the edge the same way
                sets.join(a, b);
                sets.join(next(a), next(b));
            } else {
                sets.join(a, next(b));
                sets.join(next(a), b);
            }
        }
        i = j;
    }
    std::vector<Side>().swap(sides);

    // One vertex per set, numbered in the order of first use.
    std::vector<int32_t> vertexOf(3 * count, -1);
    std::vector<double> sums;
    std::vector<uint32_t> firstCorner;
    for (size_t f = 0; f < count; ++f) {
        if (!kept[f]) continue;
        for (uint32_t c = static_cast<uint32_t>(3 * f); c < 3 * f + 3; ++c) {
            const uint32_t root = sets.find(c);
            if (vertexOf[root] < 0) {
                vertexOf[root] = static_cast<int32_t>(firstCorner.size());
                firstCorner.push_back(c);
                sums.insert(sums.end(), {0.0, 0.0, 0.0});
            }
            double* sum = &sums[3 * static_cast<size_t>(vertexOf[root])];
            for (int i = 0; i < 3; ++i) sum[i] += normals[3 * f + static_cast<size_t>(i)];
        }
    }
    mesh.reserve(firstCorner.size(), count);
    for (size_t v = 0; v < firstCorner.size(); ++v) {
        double* n = &sums[3 * v];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0)
            for (int i = 0; i < 3; ++i) n[i] /= length;
        mesh.vertex(keys[firstCorner[v]], n, nullptr);
    }
    for (size_t f = 0; f < count; ++f)
        if (kept[f])
            mesh.triangle(vertexOf[sets.find(static_cast<uint32_t>(3 * f))],
                          vertexOf[sets.find(static_cast<uint32_t>(3 * f + 1))],
                          vertexOf[sets.find(static_cast<uint32_t>(3 * f + 2))]);
    return spanning;
}

class AsciiReader {
public:
    AsciiReader(MeshBuilder& mesh, const char* data, size_t size, MeshReport* report)
        : mesh_(mesh), at_(data), end_(data + size), report_(report) {}

    // The facets read, and where each solid's begin.
    TextFacets facets;
    std::vector<size_t> solids;

    void read() {
        enum State { kOutside, kSolid, kFacet, kLoop, kLoopDone } state = kOutside;
        std::array<float, 3> normal{};
        std::vector<std::array<float, 3>> corners;
        int extraLine = 0;  // the line of a facet's fourth vertex
        int fanLine = 0;    // of the first facet read as a fan
        size_t fanVertices = 0, fans = 0;
        bool any = false;
        while (nextLine()) {
            const std::string word = keyword();
            if (word.empty()) continue;
            any = true;
            if (state == kOutside && word == "solid") {
                solids.push_back(facets.values.size() / 12);
                state = kSolid;
            } else if (state == kSolid && word == "facet") {
                if (keyword() != "normal") fail("\"facet\" must be followed by \"normal\" and three numbers");
                normal = numbers("facet normal", false);
                state = kFacet;
            } else if (state == kSolid && word == "endsolid") {
                state = kOutside;
            } else if (state == kFacet && word == "outer") {
                if (keyword() != "loop") fail("\"outer\" must be followed by \"loop\"");
                corners.clear();
                extraLine = 0;
                state = kLoop;
            } else if (state == kLoop && word == "vertex") {
                if (corners.size() == 3) extraLine = line_;
                corners.push_back(numbers("vertex", true));
            } else if (state == kLoop && word == "endloop") {
                if (corners.size() < 3) fail("a facet has " + std::to_string(corners.size()) + " vertices, not three");
                state = kLoopDone;
            } else if (state == kLoopDone && word == "endfacet") {
                // A polygon is read as a fan around its first vertex.
                if (corners.size() > 3 && fans++ == 0) {
                    fanLine = extraLine;
                    fanVertices = corners.size();
                }
                for (size_t k = 1; k + 1 < corners.size(); ++k) {
                    facets.values.insert(facets.values.end(), normal.begin(), normal.end());
                    for (const auto* c : {&corners[0], &corners[k], &corners[k + 1]})
                        facets.values.insert(facets.values.end(), c->begin(), c->end());
                }
                state = kSolid;
            } else {
                fail("unexpected " + quotedWord(word));
            }
        }
        line_ = 0;
        if (!any) fail("holds no solid");
        if (state != kOutside) fail("ends inside a solid (no \"endsolid\")");
        if (fans && report_)
            report_->warnings.push_back(mesh_.file() + ": line " + std::to_string(fanLine) + ": a facet of " +
                                        std::to_string(fanVertices) + " vertices is read as a fan of " +
                                        std::to_string(fanVertices - 2) + " triangles" +
                                        (fans > 1 ? (fans == 2 ? "; so is " : "; so are ") +
                                                        counted(fans - 1, "more facet") + " of more than three vertices"
                                                  : std::string()));
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        mesh_.fail((line_ ? "line " + std::to_string(line_) + ": " : std::string()) + what);
    }

    bool nextLine() {
        if (at_ >= end_) return false;
        const char* stop = static_cast<const char*>(std::memchr(at_, '\n', static_cast<size_t>(end_ - at_)));
        lineEnd_ = stop ? stop : end_;
        ++line_;
        cursor_ = at_;
        at_ = stop ? stop + 1 : end_;
        return true;
    }

    // The next word of the line, in place in the file's bytes.
    std::string_view token() {
        while (cursor_ < lineEnd_ && (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '\r')) ++cursor_;
        const char* begin = cursor_;
        while (cursor_ < lineEnd_ && *cursor_ != ' ' && *cursor_ != '\t' && *cursor_ != '\r') ++cursor_;
        return std::string_view(begin, static_cast<size_t>(cursor_ - begin));
    }

    std::string keyword() {
        std::string word(token());
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return word;
    }

    // STL values are single precision, in the ASCII form too. Vertices must
    // be finite; a normal that is not is worked out again.
    std::array<float, 3> numbers(const char* what, bool finite) {
        std::array<float, 3> p{};
        for (float& value : p) {
            const std::string_view text = token();
            const NumberText read = readNumber(text, value);
            if (read == NumberText::kOutOfRange)
                fail(std::string("\"") + what + "\" has a number outside single-precision range: " + quotedWord(text));
            if (read != NumberText::kNumber)
                fail(std::string("\"") + what + "\" needs three numbers, found " + quotedWord(text));
            if (finite && !std::isfinite(value))
                fail(std::string("\"") + what + "\" has a coordinate that is not a finite number: " + quotedWord(text));
            if (!std::isfinite(value)) value = 0.0f;
        }
        return p;
    }

    MeshBuilder& mesh_;
    const char* at_;
    const char* end_;
    MeshReport* report_;
    const char* lineEnd_ = nullptr;
    const char* cursor_ = nullptr;
    int line_ = 0;
};

bool startsWithSolid(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size && std::isspace(data[i])) ++i;
    return size - i >= 5 && std::memcmp(data + i, "solid", 5) == 0;
}

}  // namespace

std::shared_ptr<Solid> readStl(const uint8_t* data, size_t size, const std::string& file, MeshReport* report,
                               double creaseDegrees) {
    MeshBuilder mesh(file);
    if (size == 0) mesh.fail("the file is empty");
    const double cosCrease = std::cos(creaseDegrees * kPi / 180.0);
    const uint64_t count = size >= kHeaderBytes ? readU32(data + 80) : 0;
    const uint64_t declared = kHeaderBytes + count * kFacetBytes;
    const bool text = startsWithSolid(data, size);
    const bool binary = size >= kHeaderBytes && (size == declared || !text || std::memchr(data, 0, kHeaderBytes));
    size_t spanning = 0;  // solids holding a facet whose corners span an area
    if (binary) {
        if (size < declared)
            mesh.fail("truncated: the header declares " + std::to_string(count) + " facets (" +
                      std::to_string(declared) + " bytes), the file holds " + std::to_string(size) + " bytes");
        // The count holds: what follows the facets it declares is passed over.
        std::string passed;
        if (size > declared) {
            const uint64_t rest = size - declared;
            passed = "the file holds " + std::to_string(rest) + " bytes" +
                     (rest % kFacetBytes == 0 ? " (" + counted(rest / kFacetBytes, "more facet") + ")" : "") +
                     " after the " + std::to_string(count) + " facets its header declares; they were passed over";
        }
        if (count == 0) mesh.fail("holds no facets" + (passed.empty() ? std::string() : ": " + passed));
        if (!passed.empty() && report) report->warnings.push_back(file + ": " + passed);
        PositionTable table(mesh, static_cast<size_t>(count / 2 + 3));
        spanning = weldSolid(mesh, table, BinaryFacets{data + kHeaderBytes}, 0, static_cast<size_t>(count), cosCrease);
    } else if (text) {
        AsciiReader reader(mesh, reinterpret_cast<const char*>(data), size, report);
        reader.read();
        const size_t facets = reader.facets.values.size() / 12;
        if (facets == 0) mesh.fail("holds no facets");
        PositionTable table(mesh, facets / 2 + 3);
        for (size_t s = 0; s < reader.solids.size(); ++s)
            spanning += weldSolid(mesh, table, reader.facets, reader.solids[s],
                      s + 1 < reader.solids.size() ? reader.solids[s + 1] : facets, cosCrease);
    } else {
        mesh.fail("too short to be an STL file");
    }
    std::shared_ptr<Solid> solid = mesh.finish();
    // Facets on one line are published beside others, but a part of
    // nothing else (or of no facet kept) would show nothing.
    if (spanning == 0) mesh.fail(showsNothing("facet", solid->surfaces.empty()));
    return solid;
}

std::shared_ptr<Solid> readStlFile(const std::string& path, MeshReport* report) {
    return readStlFile(path, path, report);
}

std::shared_ptr<Solid> readStlFile(const std::string& path, const std::string& name, MeshReport* report) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readRegularFile(path, kMaxMeshFileBytes, bytes, why)) throw MeshError(name + ": " + why);
    return readStl(bytes.data(), bytes.size(), name, report);
}

}  // namespace vexhost
