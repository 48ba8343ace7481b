// Records as an entity list keeps them. The header is 32 bytes, then the
// numbers that differ from their defaults (thickness 0, line type scale 1,
// extrusion 0, 0, 1), as PRESENT says:
//
//   0 u16 kind          8 i32 key                 24 u32 previous-record offset
//   2 u16 entity flag  12 u32 layer key           28 i32 next-record offset
//   4 i16 colour       16 u32 line type key       32 [f64 thickness] [f64 line type scale]
//   6 u8  present      20 u32 true colour            [3 x f64 extrusion]
//
// PRESENT also holds the hidden flag and whether the file marks the entity
// invisible: a header is a multiple of 8 bytes whatever it holds.
//
// Then the kind record, at its used length, with the
// arrays they own in line. A packed record is its bytes with every text
// field cut after its terminating zero, then each array as its entry count
// and its entries; entries that hold text (MTEXT chunks) are cut the same
// way, the others are kept as they are, aligned in the list to their type
// (to the largest power of two, up to 8, that divides an entry's size) so
// that a walk of the list can point at them:
//
//   bytes before the first text field
//   text 1, up to and with its zero (all of the field when it has none)
//   bytes between the text fields ...
//   bytes after the last text field
//   per array: int32 count; then the packed entries, or padding to the
//              entries' alignment and the entries as they are
//   padding to 8 bytes
//
// Alignment is counted from the start of the header, which lies on 8
// bytes: it holds whatever length the header and the fields before an
// array have.
//
// Most of a record's size is text that a drawing leaves empty or short (a
// TEXT holds 2 KB for its value, most records 128 bytes for a handle), so a
// list holds little more than the numbers of its records, and a load
// allocates nothing per entity.

#include "addin/dxf/DxfInternal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace dxf_detail {

namespace {

// Walks the plain ranges and text fields of a record of SIZE bytes.
template <class Plain, class Text>
void eachPart(const TextFields& texts, size_t size, Plain&& plain, Text&& text) {
    size_t at = 0;
    for (size_t i = 0; i < texts.count; ++i) {
        const TextField& field = texts.fields[i];
        plain(at, field.offset - at);
        text(field);
        at = field.offset + field.size;
    }
    plain(at, size - at);
}

// Packed bytes of the text at TEXT of a field of SIZE bytes.
size_t textSize(const unsigned char* text, size_t size) {
    const size_t n = strnlen(reinterpret_cast<const char*>(text), size);
    return n < size ? n + 1 : n;
}

size_t packedEntry(const TextFields& texts, const unsigned char* entry, size_t size) {
    size_t n = 0;
    eachPart(texts, size, [&](size_t, size_t bytes) { n += bytes; },
             [&](const TextField& field) { n += textSize(entry + field.offset, field.size); });
    return n;
}

unsigned char* packEntry(const TextFields& texts, const unsigned char* entry, size_t size, unsigned char* out) {
    eachPart(
        texts, size,
        [&](size_t at, size_t bytes) {
            std::memcpy(out, entry + at, bytes);
            out += bytes;
        },
        [&](const TextField& field) {
            const size_t n = textSize(entry + field.offset, field.size);
            std::memcpy(out, entry + field.offset, n);
            out += n;
        });
    return out;
}

// Unpacks one packed entry into ENTRY, or passes over it when ENTRY is null.
const unsigned char* unpackEntry(const TextFields& texts, const unsigned char* in, unsigned char* entry,
                                 size_t size) {
    eachPart(
        texts, size,
        [&](size_t at, size_t bytes) {
            if (entry) std::memcpy(entry + at, in, bytes);
            in += bytes;
        },
        [&](const TextField& field) {
            const size_t n = textSize(in, field.size);
            if (entry) std::memcpy(entry + field.offset, in, n);
            in += n;
        });
    return in;
}

// Bits of PRESENT: which numbers of the header follow it, and two flags.
constexpr uint8_t kHasThickness = 1, kHasScale = 2, kHasExtrusion = 4, kHidden = 8, kInvisible = 16;
constexpr size_t kHeaderBase = 32;

bool sameBits(const double* a, const double* b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

uint8_t presentOf(const dxf_entity_header& h) {
    static const double kZero = 0, kOne = 1, kUp[3] = {0, 0, 1};
    return static_cast<uint8_t>((sameBits(&h.thickness, &kZero, 1) ? 0 : kHasThickness) |
                                (sameBits(&h.ltype_scale, &kOne, 1) ? 0 : kHasScale) |
                                (sameBits(h.extrusion, kUp, 3) ? 0 : kHasExtrusion) |
                                (h.hidden ? kHidden : 0) | (h.invisible ? kInvisible : 0));
}

template <class T>
unsigned char* put(unsigned char* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}
template <class T>
const unsigned char* get(const unsigned char* in, T& value) {
    std::memcpy(&value, in, sizeof value);
    return in + sizeof value;
}

// The entries of an array of a record, and how many there are.
struct Entries {
    const unsigned char* data;
    size_t count;
};

Entries entriesOf(const OwnedArray& array, const void* record) {
    const void* entries;
    std::memcpy(&entries, static_cast<const unsigned char*>(record) + array.pointerOffset, sizeof entries);
    const int32_t count = entries ? array.count(record) : 0;
    return {static_cast<const unsigned char*>(entries), count > 0 ? static_cast<size_t>(count) : 0};
}

constexpr size_t kRecordAlignment = 8;

size_t alignTo(size_t n, size_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

// The alignment of the entries of an array kept as they are: a type's size
// is a multiple of its alignment, a power of two, so the lowest set bit of
// the size holds it.
size_t entryAlignment(const OwnedArray& array) {
    const size_t size = array.entrySize;
    return size == 0 ? 1 : std::min(size & (~size + 1), kRecordAlignment);
}

}  // namespace

void preferLargePages(void* data, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    if (bytes < 4 * kLargePage || getenv("NOHUGE")) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

size_t storedHeaderSize(const dxf_entity_header& h) {
    const uint8_t present = presentOf(h);
    return kHeaderBase + ((present & kHasThickness) ? 8 : 0) + ((present & kHasScale) ? 8 : 0) +
           ((present & kHasExtrusion) ? 24 : 0);
}

namespace {

// F(field) on each field of a stored header, in its order; PRESENT is read
// or written before the numbers it announces.
template <class Header, class F>
void eachHeaderField(Header& h, uint8_t& present, F&& f) {
    uint8_t unused = 0;
    f(h.kind);
    f(h.flag);
    f(h.colour);
    f(present);
    f(unused);
    f(h.key);
    f(h.layer_key);
    f(h.ltype_key);
    f(h.true_colour);
    f(h.prev_offset);
    f(h.next_offset);
    if (present & kHasThickness) f(h.thickness);
    if (present & kHasScale) f(h.ltype_scale);
    if (present & kHasExtrusion) f(h.extrusion);
}

}  // namespace

void packHeader(const dxf_entity_header& h, unsigned char* out) {
    uint8_t present = presentOf(h);
    eachHeaderField(h, present, [&](const auto& field) { out = put(out, field); });
}

size_t unpackHeader(const unsigned char* in, dxf_entity_header& h) {
    const unsigned char* const begin = in;
    h.thickness = 0;
    h.ltype_scale = 1;
    h.extrusion[0] = h.extrusion[1] = 0;
    h.extrusion[2] = 1;
    uint8_t present = 0;
    eachHeaderField(h, present, [&](auto& field) { in = get(in, field); });
    h.hidden = (present & kHidden) ? 1 : 0;
    h.invisible = (present & kInvisible) ? 1 : 0;
    return static_cast<size_t>(in - begin);
}

size_t packedSize(const KindInfo& info, const void* record, size_t headerSize) {
    size_t n = headerSize + packedEntry(info.texts, static_cast<const unsigned char*>(record), info.storedSize);
    for (size_t i = 0; i < info.arrayCount; ++i) {
        const OwnedArray& array = info.arrays[i];
        const Entries e = entriesOf(array, record);
        n += sizeof(int32_t);
        if (array.entryTexts.count == 0) {
            n = alignTo(n, entryAlignment(array)) + e.count * array.entrySize;
            continue;
        }
        for (size_t k = 0; k < e.count; ++k)
            n += packedEntry(array.entryTexts, e.data + k * array.entrySize, array.entrySize);
    }
    return alignTo(n, kRecordAlignment) - headerSize;
}

void pack(const KindInfo& info, const void* record, size_t headerSize, unsigned char* out) {
    // Where the header starts: alignment is counted from there.
    const unsigned char* const start = out - headerSize;
    auto pad = [&](size_t alignment) {
        const size_t to = alignTo(static_cast<size_t>(out - start), alignment);
        while (static_cast<size_t>(out - start) < to) *out++ = 0;
    };
    out = packEntry(info.texts, static_cast<const unsigned char*>(record), info.storedSize, out);
    for (size_t i = 0; i < info.arrayCount; ++i) {
        const OwnedArray& array = info.arrays[i];
        const Entries e = entriesOf(array, record);
        const int32_t count = static_cast<int32_t>(e.count);
        std::memcpy(out, &count, sizeof count);
        out += sizeof count;
        if (array.entryTexts.count == 0) {
            pad(entryAlignment(array));
            if (e.count) std::memcpy(out, e.data, e.count * array.entrySize);
            out += e.count * array.entrySize;
            continue;
        }
        for (size_t k = 0; k < e.count; ++k)
            out = packEntry(array.entryTexts, e.data + k * array.entrySize, array.entrySize, out);
    }
    pad(kRecordAlignment);
}

void unpack(const KindInfo& info, const unsigned char* in, size_t headerSize, void* record, ArraySink& sink,
            bool pointIntoList) {
    const unsigned char* const start = in - headerSize;
    auto* bytes = static_cast<unsigned char*>(record);
    in = unpackEntry(info.texts, in, bytes, info.storedSize);
    for (size_t i = 0; i < info.arrayCount; ++i) {
        const OwnedArray& array = info.arrays[i];
        int32_t count;
        std::memcpy(&count, in, sizeof count);
        in += sizeof count;
        const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
        const unsigned char* entries = nullptr;
        if (array.entryTexts.count == 0) {
            in = start + alignTo(static_cast<size_t>(in - start), entryAlignment(array));
            if (n && pointIntoList) {
                entries = in;
            } else if (n) {
                void* room = sink.room(i, n, array.entrySize);
                if (room) std::memcpy(room, in, n * array.entrySize);
                entries = static_cast<const unsigned char*>(room);
            }
            in += n * array.entrySize;
        } else if (n) {
            auto* room = static_cast<unsigned char*>(sink.room(i, n, array.entrySize));
            for (size_t k = 0; k < n; ++k)
                in = unpackEntry(array.entryTexts, in, room ? room + k * array.entrySize : nullptr, array.entrySize);
            entries = room;
        }
        std::memcpy(bytes + array.pointerOffset, &entries, sizeof entries);
    }
}

const void* EntityScratch::read(const EntityList& list, uint32_t offset, dxf_entity_header& header) {
    const unsigned char* at = list.storage.data() + offset;
    const size_t headerSize = unpackHeader(at, header);
    const KindInfo* info = kindInfo(header.kind);
    if (!info) return nullptr;
    unpack(*info, at + headerSize, headerSize, &record_, *this, true);
    return &record_;
}

void* EntityScratch::room(size_t index, size_t count, size_t size) {
    if (index >= std::size(arrays_)) return nullptr;
    std::vector<unsigned char>& room = arrays_[index];
    if (room.size() < count * size) room.resize(count * size);
    return room.data();
}

}  // namespace dxf_detail
