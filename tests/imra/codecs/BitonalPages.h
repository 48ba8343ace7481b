#pragma once

// Bitonal pages for the fax, CALS and IG4 tests: PBM files in and out,
// made-up pages, the raw strips of a TIFF file, and the outside tools that
// make and judge them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/testlib/TestSupport.h"

namespace bitonal {

// Rows of (width + 7) / 8 bytes, the leftmost pixel in the high bit, 1
// black: the layout of raw PBM and of the coder.
struct Page {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;

    int32_t rowBytes() const { return (width + 7) / 8; }
    const uint8_t* row(int32_t r) const { return bits.data() + static_cast<size_t>(r) * rowBytes(); }
    uint8_t* row(int32_t r) { return bits.data() + static_cast<size_t>(r) * rowBytes(); }
    bool pixel(int32_t x, int32_t y) const { return (row(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }
    void set(int32_t x, int32_t y) { row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
    bool operator==(const Page& other) const {
        return width == other.width && height == other.height && bits == other.bits;
    }
};

// For test messages: the size and the first row that differs from an
// all-white one.
inline void PrintTo(const Page& page, std::ostream* out) {
    *out << page.width << "x" << page.height;
    for (int32_t r = 0; r < page.height; ++r) {
        for (int32_t b = 0; b < page.rowBytes(); ++b) {
            if (page.row(r)[b] != 0) {
                *out << ", row " << r << " byte " << b << ": " << int{page.row(r)[b]};
                return;
            }
        }
    }
}

inline Page blankPage(int32_t width, int32_t height) {
    Page page;
    page.width = width;
    page.height = height;
    page.bits.assign(static_cast<size_t>(page.rowBytes()) * height, 0);
    return page;
}

// A raw (P4) PBM file's page; an empty page when the file is not one.
inline Page parsePbm(const std::vector<uint8_t>& file) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n')
                    ++at;
            } else if (file[at] == ' ' || file[at] == '\t' || file[at] == '\n' || file[at] == '\r') {
                ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&] {
        skipSpace();
        int32_t value = 0;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9')
            value = value * 10 + (file[at++] - '0');
        return value;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '4')
        return Page();
    at = 2;
    const int32_t width = number();
    const int32_t height = number();
    ++at;
    Page page = blankPage(width, height);
    if (width <= 0 || height <= 0 || file.size() - at < page.bits.size())
        return Page();
    std::memcpy(page.bits.data(), file.data() + at, page.bits.size());
    return page;
}

inline Page readPbm(const std::string& path) { return parsePbm(vextest::readFile(path)); }

inline std::string pbmBytes(const Page& page) {
    std::string file = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    file.append(reinterpret_cast<const char*>(page.bits.data()), page.bits.size());
    return file;
}

inline void writePbm(const std::string& path, const Page& page) { vextest::writeFile(path, pbmBytes(page)); }

// Squares of SIDE pixels, the top-left one black.
inline Page checkerboard(int32_t width, int32_t height, int32_t side) {
    Page page = blankPage(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if ((x / side + y / side) % 2 == 0)
                page.set(x, y);
    return page;
}

// Random pixels, about one in DENSITY black.
inline Page noise(int32_t width, int32_t height, uint32_t seed, int density = 2) {
    Page page = blankPage(width, height);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (random() % density == 0)
                page.set(x, y);
    return page;
}

// Lines of small random glyph-like blobs with white margins: the runs of a
// typed page.
inline Page textLike(int32_t width, int32_t height, uint32_t seed) {
    Page page = blankPage(width, height);
    std::mt19937 random(seed);
    const int32_t glyph = width / 100 + 4;
    for (int32_t top = glyph * 2; top + glyph < height - glyph * 2; top += glyph * 2) {
        for (int32_t left = glyph * 3; left + glyph < width - glyph * 3; left += glyph + glyph / 3) {
            if (random() % 7 == 0)
                continue;
            const uint32_t shape = static_cast<uint32_t>(random());
            for (int32_t y = 0; y < glyph; ++y)
                for (int32_t x = 0; x < glyph * 3 / 4; ++x)
                    if ((shape >> ((y * 5 + x * 3) % 31)) & 1)
                        page.set(left + x, top + y);
        }
    }
    return page;
}

// The raw strips of the first directory of a TIFF file (none when it is
// not one).
inline std::vector<std::vector<uint8_t>> tiffStrips(const std::string& path) {
    const std::vector<uint8_t> file = vextest::readFile(path);
    std::vector<std::vector<uint8_t>> strips;
    if (file.size() < 8)
        return strips;
    const bool little = file[0] == 'I';
    auto value = [&](size_t at, int bytes) -> uint32_t {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = at + i < file.size() ? file[at + i] : 0;
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    };
    const size_t ifd = value(4, 4);
    const uint32_t entries = value(ifd, 2);
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        const uint32_t tag = value(entry, 2);
        if (tag != 273 && tag != 279)
            continue;
        const int size = value(entry + 2, 2) == 3 ? 2 : 4;
        const uint32_t count = value(entry + 4, 4);
        const size_t data = count * size <= 4 ? entry + 8 : value(entry + 8, 4);
        std::vector<uint32_t>& list = tag == 273 ? offsets : counts;
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(value(data + i * size, size));
    }
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        if (offsets[i] + static_cast<size_t>(counts[i]) <= file.size())
            strips.emplace_back(file.begin() + offsets[i], file.begin() + offsets[i] + counts[i]);
    }
    return strips;
}

// Runs a tool that must succeed; fails the test with its errors otherwise.
inline bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr) {
    if (!vextest::requireTool(argv[0]))
        return false;
    const vextest::CommandResult result = vextest::run(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

// Runs a tool whose standard output is a file.
inline bool runToolInto(const std::vector<std::string>& argv, const std::string& path) {
    std::string output;
    if (!runTool(argv, &output))
        return false;
    vextest::writeFile(path, output);
    return true;
}

}  // namespace bitonal
