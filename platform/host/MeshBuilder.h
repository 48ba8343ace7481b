#pragma once

// What the mesh readers share: a part's surfaces built vertex by vertex,
// the limits every reader keeps, and the edges found between surfaces and
// on open boundaries once the mesh is complete.

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/host/MeshReaders.h"

namespace vexhost {

class MeshBuilder {
public:
    explicit MeshBuilder(std::string file, uint64_t maxTriangles = kMaxSurfaceTriangles);

    [[noreturn]] void fail(const std::string& what) const;
    const std::string& file() const { return file_; }

    // The mesh's positions, 3 per position key; edges join positions.
    std::vector<double> positions;

    // Starts a surface that carries normals and texture coordinates as asked.
    void beginSurface(bool normals, bool uvs, const Appearance* appearance);
    // Adds a vertex at position KEY to the current surface; NORMAL and UV
    // are read when the surface carries them.
    int32_t vertex(uint32_t key, const double* normal, const double* uv);
    // The same with the position's POINT at hand (positions[key]).
    int32_t vertex(uint32_t key, const double* point, const double* normal, const double* uv);
    // Makes room in the current surface for what is about to be added.
    void reserve(size_t vertices, size_t triangles);
    void triangle(int32_t a, int32_t b, int32_t c);
    size_t vertexCount() const { return keys_.empty() ? 0 : keys_.back().size(); }
    void curve(std::vector<double> points);

    // The part: feature 1 holds the surfaces and edges, feature 2 the
    // datum curves; identifiers follow in that order.
    std::shared_ptr<Solid> finish();

private:
    void addEdges(Solid& solid, int& nextId) const;

    std::string file_;
    uint64_t maxTriangles_;
    bool wantNormals_ = false;
    bool wantUvs_ = false;
    std::vector<Surface> surfaces_;
    std::vector<std::vector<uint32_t>> keys_;  // per surface, the position key of each vertex
    std::vector<std::vector<double>> curves_;
};

// The extension of PATH's last name, with its dot, in lower case; empty for none.
std::string lowerExtension(const std::string& path);

// The longest word read as a number (the fixed notation of the largest
// double, or its exact decimal value, is shorter): a longer word is not a
// number, and is not parsed.
constexpr size_t kMaxNumberChars = 1024;

// How a word reads as a number.
enum class NumberText { kNumber, kOutOfRange, kNotANumber };

// Reads the whole of TEXT as one number in decimal or exponent form, a
// leading '+' allowed ("inf" and "nan" are read as such: callers that want
// finite values check). kOutOfRange: a number that the type cannot hold
// (too large, or too small to tell from 0); kNotANumber: empty text, text
// longer than kMaxNumberChars, or anything left over. VALUE is to be used
// only with kNumber.
template <typename Number>
NumberText readNumber(std::string_view text, Number& value) {
    if (text.empty() || text.size() > kMaxNumberChars) return NumberText::kNotANumber;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(begin, end, value);
    if (parsed.ptr != end) return NumberText::kNotANumber;
    if (parsed.ec == std::errc::result_out_of_range) return NumberText::kOutOfRange;
    return parsed.ec == std::errc() ? NumberText::kNumber : NumberText::kNotANumber;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    return readNumber(text, value) == NumberText::kNumber;
}

// WORD as a message shows it: cut after its first kQuotedChars characters
// with "…" when it is longer; quotedWord() puts it in double quotes.
constexpr size_t kQuotedChars = 40;
std::string shortened(std::string_view word);
std::string quotedWord(std::string_view word);
// "N NOUN" as a message counts: NOUN with an "s" unless N is 1.
std::string counted(uint64_t n, const char* noun);
// The refusal of a part that would show nothing: it holds no NOUN whose
// corners lie apart (NONE_APART) or else span an area, nor (when given)
// BESIDES.
std::string showsNothing(const char* noun, bool noneApart, const char* besides = nullptr);

// Checks that every value of VALUES is finite; fails naming WHAT otherwise.
void requireFinite(const MeshBuilder& builder, const double* values, size_t count, const char* what);

}  // namespace vexhost
