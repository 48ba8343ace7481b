#pragma once

// RLC and IG4 files scripted from their layouts: the run-length raster,
// the 344-byte trailer with its directory, the records it points at, and
// IG4 files of Group 4 strips made by libtiff.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "tests/imra/codecs/BitonalPages.h"
#include "tests/testlib/TestSupport.h"

namespace trailerfile {

using Imra::putLe16;
using Imra::putLe32;
using Imra::putLeDouble;
using bitonal::Page;

using Bytes = std::vector<uint8_t>;
using Runs = std::vector<std::pair<uint16_t, uint16_t>>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void putBe16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The run-length raster: size words, then each row's runs.
inline Bytes rlcRaster(int32_t height, int32_t width, const std::vector<Runs>& rows) {
    Bytes out;
    putBe16(out, static_cast<uint32_t>(height));
    putBe16(out, static_cast<uint32_t>(width));
    for (const Runs& runs : rows) {
        putBe16(out, static_cast<uint32_t>(runs.size()));
        for (const auto& [first, end] : runs) {
            putBe16(out, first);
            putBe16(out, end);
        }
    }
    return out;
}

// A page's black runs, counted from the right edge.
inline std::vector<Runs> runsOf(const Page& page) {
    std::vector<Runs> rows;
    for (int32_t y = 0; y < page.height; ++y) {
        Runs runs;
        for (int32_t x = page.width - 1; x >= 0;) {
            if (!page.pixel(x, y)) {
                --x;
                continue;
            }
            const int32_t last = x;
            while (x >= 0 && page.pixel(x, y))
                --x;
            runs.emplace_back(static_cast<uint16_t>(page.width - 1 - last), static_cast<uint16_t>(page.width - 1 - x));
        }
        rows.push_back(runs);
    }
    return rows;
}

struct Entry {
    int16_t type;
    int16_t records;
    int64_t offset;
    int64_t size;
};

inline Bytes trailer(int32_t format, const std::vector<Entry>& entries, int32_t declaredCount = -1) {
    Bytes out(344, 0);
    const uint8_t magic[] = {0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    std::memcpy(out.data() + 8, magic, sizeof magic);
    putLe16(out.data() + 22, static_cast<uint32_t>(declaredCount >= 0 ? declaredCount : entries.size()));
    for (size_t i = 0; i < entries.size() && i < 20; ++i) {
        uint8_t* at = out.data() + 24 + 16 * i;
        putLe16(at, static_cast<uint32_t>(entries[i].type));
        putLe16(at + 6, static_cast<uint32_t>(entries[i].records));
        putLe32(at + 8, static_cast<uint32_t>(entries[i].offset));
        putLe32(at + 12, static_cast<uint32_t>(entries[i].size));
    }
    putLe16(out.data() + 26, static_cast<uint32_t>(format));
    return out;
}

struct Placement {
    double x = 10;
    double y = 20;
    double scale = 1;
    double resolution = 0;
    double degrees = 0;
    int32_t quarterTurns = 0;
    uint8_t colour = 0;
};

inline void putBlock(uint8_t* block, const Placement& p) {
    putLeDouble(block, p.x);
    putLeDouble(block + 8, p.y);
    putLeDouble(block + 16, p.scale);
    putLeDouble(block + 24, p.resolution);
    putLeDouble(block + 32, p.degrees);
    putLe16(block + 44, static_cast<uint32_t>(p.quarterTurns));
    putLe16(block + 48, p.colour);
}

inline Bytes attributesRecord(int32_t height, int32_t width, const Placement& p) {
    Bytes out(208, 0);
    putLe16(out.data() + 4, static_cast<uint32_t>(height));
    putLe16(out.data() + 6, static_cast<uint32_t>(width));
    putBlock(out.data() + 8, p);
    return out;
}

inline Bytes referenceRecord(const std::string& name, const Placement& p = {}) {
    Bytes out(200, 0);
    putBlock(out.data(), p);
    std::memcpy(out.data() + 56, name.data(), std::min<size_t>(name.size(), 143));
    return out;
}

inline Bytes editRecord(uint8_t shape, uint8_t mode, int32_t points, const std::vector<double>& values) {
    Bytes out(168, 0);
    out[0] = shape;
    out[1] = mode;
    putLe16(out.data() + 2, static_cast<uint32_t>(points));
    for (size_t i = 0; i < values.size() && i < 20; ++i)
        putLeDouble(out.data() + 8 + 8 * i, values[i]);
    return out;
}

// A container: BODY, then each block at its offset, then the trailer whose
// entries point at them (an entry with a block of none keeps its own
// offset and size).
struct Block {
    int16_t type;
    Bytes bytes;
    int16_t records = 0;
};

inline Bytes container(int32_t format, Bytes body, const std::vector<Block>& blocks) {
    std::vector<Entry> entries;
    for (const Block& block : blocks) {
        entries.push_back({block.type, block.records, static_cast<int64_t>(body.size()),
                           static_cast<int64_t>(block.bytes.size())});
        append(body, block.bytes);
    }
    append(body, trailer(format, entries));
    return body;
}

// An IG4 file of PAGE in strips of ROWS_PER_STRIP rows made by libtiff;
// TABLE, when given, changes the strip table before it is written.
inline Bytes ig4File(const vextest::ScratchDir& dir, const Page& page, int32_t rowsPerStrip,
                     const std::function<void(Bytes& table, int64_t& dataEnd)>& change = nullptr,
                     const Placement& placement = {}) {
    const auto strips = bitonal::libtiffStrips(dir, page, {"-c", "g4", "-f", "lsb2msb"}, rowsPerStrip);
    Bytes body;
    putBe16(body, static_cast<uint32_t>(page.height));
    putBe16(body, static_cast<uint32_t>(page.width));
    Bytes table(1032, 0);
    putLe16(table.data(), static_cast<uint32_t>(strips.size()));
    putLe16(table.data() + 2, static_cast<uint32_t>(rowsPerStrip));
    for (size_t s = 0; s < strips.size(); ++s) {
        putLe32(table.data() + 8 + 4 * s, static_cast<uint32_t>(body.size()));
        append(body, strips[s]);
    }
    int64_t dataEnd = static_cast<int64_t>(body.size());
    if (change)
        change(table, dataEnd);
    Bytes file = container(5, body, {{3, table}, {2, attributesRecord(page.height, page.width, placement)}});
    // The image-data entry is put in last: its size is the strips' end.
    const size_t entry = file.size() - 344 + 24 + 16 * 2;
    putLe16(file.data() + file.size() - 344 + 22, 3);
    putLe16(file.data() + entry, 1);
    putLe32(file.data() + entry + 12, static_cast<uint32_t>(dataEnd));
    return file;
}

}  // namespace trailerfile
