// STL files. Binary: an 80-byte header, a 32-bit facet count and 50 bytes
// per facet (normal, three vertices as 32-bit floats, a 16-bit attribute),
// little-endian. ASCII: "solid" blocks of "facet normal" / "outer loop" /
// three "vertex" lines / "endloop" / "endfacet", closed by "endsolid".
// Writers put "solid" at the start of binary headers too: a file is binary
// when its size is exactly what its facet count declares.

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/host/MeshBuilder.h"

namespace vexhost {

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;

using Point = std::array<double, 3>;

struct PointHash {
    size_t operator()(const Point& p) const {
        uint64_t h = 0;
        for (double v : p) {
            uint64_t bits;
            const double positive = v + 0.0;  // -0 and 0 are one position
            std::memcpy(&bits, &positive, sizeof bits);
            h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// Welds equal positions into one key, so that edges can be found.
class Welder {
public:
    // EXPECTED: about how many positions there will be.
    explicit Welder(MeshBuilder& mesh, size_t expected = 0) : mesh_(mesh) {
        keys_.reserve(expected);
        mesh.positions.reserve(3 * expected);
    }
    uint32_t key(const Point& p) {
        auto found = keys_.find(p);
        if (found != keys_.end()) return found->second;
        if (keys_.size() >= UINT32_MAX) mesh_.fail("more positions than a 32-bit count holds");
        const uint32_t key = static_cast<uint32_t>(keys_.size());
        keys_.emplace(p, key);
        mesh_.positions.insert(mesh_.positions.end(), p.begin(), p.end());
        return key;
    }

private:
    MeshBuilder& mesh_;
    std::unordered_map<Point, uint32_t, PointHash> keys_;
};

// Adds one facet: its three corners with the facet's normal, or the normal
// of their winding when the file gives a zero one or one that is not a
// number (readers of the format work normals out again; only the corners
// must be numbers).
void addFacet(MeshBuilder& mesh, Welder& welder, Point normal, const Point corners[3], size_t facet) {
    for (int k = 0; k < 3; ++k)
        for (double v : corners[k])
            if (!std::isfinite(v))
                mesh.fail("facet " + std::to_string(facet) + ": vertex " + std::to_string(k + 1) +
                          " has a coordinate that is not a finite number");
    const bool unusable = !std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]);
    if (unusable) normal = {0.0, 0.0, 0.0};
    if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) {
        const Point u{corners[1][0] - corners[0][0], corners[1][1] - corners[0][1], corners[1][2] - corners[0][2]};
        const Point v{corners[2][0] - corners[0][0], corners[2][1] - corners[0][1], corners[2][2] - corners[0][2]};
        const Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0 && std::isfinite(length)) normal = {n[0] / length, n[1] / length, n[2] / length};
    }
    int32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = mesh.vertex(welder.key(corners[k]), corners[k].data(), normal.data(), nullptr);
    mesh.triangle(v[0], v[1], v[2]);
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void readBinary(MeshBuilder& mesh, const uint8_t* data, size_t count) {
    Welder welder(mesh, count / 2);
    mesh.beginSurface(true, false, nullptr);
    mesh.reserve(3 * count, count);
    for (size_t f = 0; f < count; ++f) {
        const uint8_t* p = data + kHeaderBytes + f * kFacetBytes;
        const Point normal{readF32(p), readF32(p + 4), readF32(p + 8)};
        Point corners[3];
        for (int k = 0; k < 3; ++k)
            corners[k] = {readF32(p + 12 + 12 * k), readF32(p + 16 + 12 * k), readF32(p + 20 + 12 * k)};
        addFacet(mesh, welder, normal, corners, f + 1);
    }
}

class AsciiReader {
public:
    AsciiReader(MeshBuilder& mesh, const char* data, size_t size) : mesh_(mesh), at_(data), end_(data + size) {}

    void read() {
        Welder welder(mesh_);
        enum State { kOutside, kSolid, kFacet, kLoop, kLoopDone } state = kOutside;
        Point normal{}, corners[3];
        int vertices = 0;
        size_t facets = 0;
        bool any = false;
        while (nextLine()) {
            const std::string word = keyword();
            if (word.empty()) continue;
            any = true;
            if (state == kOutside && word == "solid") {
                mesh_.beginSurface(true, false, nullptr);
                state = kSolid;
            } else if (state == kSolid && word == "facet") {
                if (keyword() != "normal") fail("\"facet\" must be followed by \"normal\" and three numbers");
                normal = numbers("facet normal", false);
                state = kFacet;
            } else if (state == kSolid && word == "endsolid") {
                state = kOutside;
            } else if (state == kFacet && word == "outer") {
                if (keyword() != "loop") fail("\"outer\" must be followed by \"loop\"");
                vertices = 0;
                state = kLoop;
            } else if (state == kLoop && word == "vertex") {
                if (vertices == 3) fail("a facet has more than three vertices");
                corners[vertices++] = numbers("vertex", true);
            } else if (state == kLoop && word == "endloop") {
                if (vertices != 3) fail("a facet has " + std::to_string(vertices) + " vertices, not three");
                state = kLoopDone;
            } else if (state == kLoopDone && word == "endfacet") {
                addFacet(mesh_, welder, normal, corners, ++facets);
                state = kSolid;
            } else {
                fail("unexpected \"" + word + "\"");
            }
        }
        line_ = 0;
        if (!any) fail("holds no solid");
        if (state != kOutside) fail("ends inside a solid (no \"endsolid\")");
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

    std::string token() {
        while (cursor_ < lineEnd_ && (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '\r')) ++cursor_;
        const char* begin = cursor_;
        while (cursor_ < lineEnd_ && *cursor_ != ' ' && *cursor_ != '\t' && *cursor_ != '\r') ++cursor_;
        return std::string(begin, cursor_);
    }

    std::string keyword() {
        std::string word = token();
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return word;
    }

    // STL values are single precision, in the ASCII form too. Vertices must
    // be finite; a normal that is not is worked out again.
    Point numbers(const char* what, bool finite) {
        Point p{};
        for (double& value : p) {
            const std::string text = token();
            const char* begin = text.c_str() + (!text.empty() && text[0] == '+' ? 1 : 0);
            const char* end = text.c_str() + text.size();
            float single = 0.0f;
            const auto parsed = std::from_chars(begin, end, single);
            value = single;
            if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
                fail(std::string("\"") + what + "\" needs three numbers, found \"" + text + "\"");
            if (finite && !std::isfinite(value))
                fail(std::string("\"") + what + "\" has a coordinate that is not a finite number: \"" + text + "\"");
        }
        return p;
    }

    MeshBuilder& mesh_;
    const char* at_;
    const char* end_;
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

std::shared_ptr<Solid> readStl(const uint8_t* data, size_t size, const std::string& file) {
    MeshBuilder mesh(file);
    if (size == 0) mesh.fail("the file is empty");
    const uint64_t count = size >= kHeaderBytes ? readU32(data + 80) : 0;
    const bool sizeMatches = size >= kHeaderBytes && size == kHeaderBytes + count * kFacetBytes;
    if (sizeMatches || (!startsWithSolid(data, size) && size >= kHeaderBytes)) {
        if (size < kHeaderBytes + count * kFacetBytes)
            mesh.fail("truncated: the header declares " + std::to_string(count) + " facets (" +
                      std::to_string(kHeaderBytes + count * kFacetBytes) + " bytes), the file holds " +
                      std::to_string(size) + " bytes");
        readBinary(mesh, data, static_cast<size_t>(count));
    } else if (startsWithSolid(data, size)) {
        AsciiReader(mesh, reinterpret_cast<const char*>(data), size).read();
    } else {
        mesh.fail("too short to be an STL file");
    }
    return mesh.finish();
}

std::shared_ptr<Solid> readStlFile(const std::string& path) {
    std::string bytes, problem;
    if (!readBoundedFile(path, kMaxMeshFileBytes, bytes, problem)) throw MeshError(path + ": " + problem);
    return readStl(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

}  // namespace vexhost
