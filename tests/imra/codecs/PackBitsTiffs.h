#pragma once

// PackBits TIFFs written by hand, for the readers' tests: runs that cross
// from one row into the next, and a last run that reaches past the end of
// its strip or tile, as writers that pack a whole strip at once write them.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/imra/codecs/PackBits.h"
#include "tests/imra/codecs/TiffTestSupport.h"

namespace packbitstest {

// A PackBits image of WIDTH x HEIGHT pixels of SAMPLES samples of BITS
// (PLANAR 2: each sample in a plane of its own), in strips of
// ROWS_PER_STRIP rows, or in tiles of TILE x TILE pixels where TILE is set.
// Its stored bytes, none zero, alternate runs of 11 equal bytes and
// literals of 11, wherever rows end. Parts (strips or tiles) CROSSING,
// counted within a plane, are packed as one sequence from their row
// CROSS_FROM on, so that runs cross rows; the other rows are packed one at
// a time. The last run of parts OVERSHOOTING, in every plane, codes their
// last byte and OVERSHOOT bytes more: a run of that byte, or (LITERAL) a
// literal of it and OVERSHOOT bytes that are not the part's.
struct PackBitsImage {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    uint32_t rowsPerStrip;
    std::vector<uint32_t> crossing;
    uint32_t crossFrom = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t tile = 0;
    std::vector<uint32_t> overshooting = {};
    uint32_t overshoot = 0;
    bool literal = false;

    uint32_t planes() const { return planar == PLANARCONFIG_SEPARATE ? samples : 1; }
    uint32_t columns() const { return tile > 0 ? tile : width; }
    // The bytes of a stored row of a part.
    uint32_t rowBytes() const { return (columns() * bits * (samples / planes()) + 7) / 8; }
    uint32_t across() const { return tile > 0 ? (width + tile - 1) / tile : 1; }
    uint32_t partRows() const { return tile > 0 ? tile : rowsPerStrip; }
    uint32_t partsPerPlane() const { return across() * ((height + partRows() - 1) / partRows()); }
    // The stored bytes of part PART of plane PLANE: a tile holds its whole
    // side, past the image too; a strip its rows.
    std::vector<uint8_t> stored(uint32_t plane, uint32_t part) const {
        std::vector<uint8_t> bytes;
        const uint32_t top = part / across() * partRows();
        const uint32_t rows = tile > 0 ? tile : std::min(top + partRows(), height) - top;
        const uint32_t first = part * partRows() * rowBytes();
        for (uint32_t i = first; i < first + rows * rowBytes(); ++i) {
            const uint32_t at = i + plane * 7919;
            bytes.push_back(static_cast<uint8_t>((at / 11 % 2 == 0 ? at / 11 * 37 : at * 13) % 255 + 1));
        }
        return bytes;
    }
    // BYTES, stored as part PART, packed.
    std::vector<uint8_t> pack(uint32_t part, std::vector<uint8_t> bytes) const {
        const bool crosses = std::find(crossing.begin(), crossing.end(), part) != crossing.end();
        const bool overshoots = std::find(overshooting.begin(), overshooting.end(), part) != overshooting.end();
        const uint8_t last = bytes.back();
        if (overshoots)
            bytes.pop_back();
        const size_t whole = crosses ? std::min<size_t>(size_t{crossFrom} * rowBytes(), bytes.size()) : bytes.size();
        std::vector<uint8_t> packed;
        for (size_t at = 0; at < bytes.size(); at += rowBytes()) {
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            const auto to = at < whole ? from + std::min<std::ptrdiff_t>(rowBytes(), bytes.end() - from) : bytes.end();
            const std::vector<uint8_t> rest(from, to);
            const std::vector<uint8_t> runs = codectest::packBitsOf(rest);
            packed.insert(packed.end(), runs.begin(), runs.end());
            if (at >= whole)
                break;
        }
        if (overshoots && literal) {
            packed.push_back(static_cast<uint8_t>(overshoot));
            packed.push_back(last);
            packed.insert(packed.end(), overshoot, 0x5A);
        } else if (overshoots) {
            packed.push_back(static_cast<uint8_t>(256 - overshoot));
            packed.push_back(last);
        }
        return packed;
    }
    std::vector<uint8_t> packed(uint32_t plane, uint32_t part) const { return pack(part, stored(plane, part)); }
    // The file of the parts PART (PLANE, PART) gives, in COMPRESSION.
    std::vector<uint8_t> file(uint16_t compression,
                              const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& part) const {
        std::vector<std::vector<uint8_t>> parts;
        for (uint32_t p = 0; p < planes(); ++p)
            for (uint32_t s = 0; s < partsPerPlane(); ++s)
                parts.push_back(part(p, s));
        std::vector<tifftest::Field> fields = {{256, 4, {width}},
                                               {257, 4, {height}},
                                               {258, 3, std::vector<uint32_t>(samples, bits)},
                                               {259, 3, {compression}},
                                               {262, 3, {photometric}},
                                               {277, 3, {samples}},
                                               {284, 3, {planar}}};
        if (tile > 0) {
            fields.push_back({322, 4, {tile}});
            fields.push_back({323, 4, {tile}});
        } else {
            fields.push_back({278, 4, {rowsPerStrip}});
        }
        return tifftest::partsAfterDirectoryTiff(fields, parts, tile > 0);
    }
    std::vector<uint8_t> packedFile() const {
        return file(COMPRESSION_PACKBITS, [&](uint32_t p, uint32_t s) { return packed(p, s); });
    }
    std::vector<uint8_t> storedFile() const {
        return file(COMPRESSION_NONE, [&](uint32_t p, uint32_t s) { return stored(p, s); });
    }
};

// PackBits files whose last run in a strip or tile reaches 1, 6 or 127
// bytes past its end, in every layout: gray and bitonal, strips and one
// strip, planes, tiles, and runs crossing rows in the same strip.
inline std::vector<PackBitsImage> overshootingImages() {
    const uint16_t gray = PHOTOMETRIC_MINISBLACK, white = PHOTOMETRIC_MINISWHITE, rgb = PHOTOMETRIC_RGB;
    const uint16_t contiguous = PLANARCONFIG_CONTIG, planes = PLANARCONFIG_SEPARATE;
    return {
        {"gray strips of 16 rows, the second 1 byte over", 30, 40, 8, 1, gray, 16, {}, 0, contiguous, 0, {1}, 1},
        {"gray strips of 16 rows, the last 127 bytes over", 30, 40, 8, 1, gray, 16, {}, 0, contiguous, 0, {2}, 127},
        {"gray, one strip of 53 rows 6 bytes over", 30, 53, 8, 1, gray, 53, {}, 0, contiguous, 0, {0}, 6, true},
        {"bitonal strips, each 6 bytes over", 61, 40, 1, 1, white, 16, {}, 0, contiguous, 0, {0, 1, 2}, 6},
        {"bitonal, one strip 127 bytes over", 61, 40, 1, 1, gray, 40, {}, 0, contiguous, 0, {0}, 127, true},
        {"gray of 16 bits, one strip 1 byte over", 15, 12, 16, 1, gray, 12, {}, 0, contiguous, 0, {0}, 1, true},
        {"RGB strips, the second 127 bytes over", 10, 12, 8, 3, rgb, 6, {}, 0, contiguous, 0, {1}, 127, true},
        {"RGB planes of one strip, each 6 bytes over", 30, 8, 8, 3, rgb, 8, {}, 0, planes, 0, {0}, 6},
        {"RGB planes of strips, the second 1 byte over", 30, 8, 8, 3, rgb, 4, {}, 0, planes, 0, {1}, 1, true},
        {"gray tiles of 16, the second 6 bytes over", 40, 40, 8, 1, gray, 0, {}, 0, contiguous, 16, {1}, 6, true},
        {"gray tiles of 16, the last 127 bytes over", 40, 40, 8, 1, gray, 0, {}, 0, contiguous, 16, {8}, 127},
        {"gray strips, runs crossing rows in the second and it 127 bytes over", 30, 40, 8, 1, gray, 16, {1}, 2,
         contiguous, 0, {1}, 127},
        {"bitonal, one strip whose runs cross rows 1 byte over", 61, 16, 1, 1, white, 16, {0}, 0, contiguous, 0, {0},
         1, true},
    };
}

}  // namespace packbitstest
