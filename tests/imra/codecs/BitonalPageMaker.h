#pragma once

// Bitonal pages made up for the fax, CALS and IG4 tests and benchmarks:
// checkerboards, noise and text-like lines of glyph blobs.

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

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

}  // namespace bitonal
