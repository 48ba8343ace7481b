// The group reader: a forward reader over the text form of DXF that delivers
// group pairs (a code line and a value line), can return to a saved position,
// searches forward for a pair, and keeps the section, table and block state.
//
// Lines end at CR LF, CR or LF. The file is read in 32 KB blocks; a position
// outside the current block refills it from the file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "addin/dxf/DxfHandles.h"
#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

using ReaderTable = HandleTable<ReaderState, 2>;

ReaderState* resolveReader(dxf_reader reader) {
    return ReaderTable::instance().resolve(static_cast<uint64_t>(reader));
}

namespace {

// Makes the byte at the read position available in the buffer; false at the
// end of the file.
bool ensure(ReaderState& r) {
    if (r.position >= r.length) return false;
    if (r.position >= r.base && r.position < r.base + r.count) return true;
    // The stream stands at base + count after every fill, so a sequential
    // step needs no seek.
    if (r.position != r.base + r.count && fseeko(r.file, static_cast<off_t>(r.position), SEEK_SET) != 0) {
        r.length = r.position;
        return false;
    }
    r.base = r.position;
    r.count = static_cast<int64_t>(std::fread(r.buffer.data(), 1, kBufferSize, r.file));
    if (r.count <= 0) {
        // The file is shorter than measured at open.
        r.count = 0;
        r.length = r.position;
        return false;
    }
    return true;
}

// The file ended where a line was still expected.
void hitEnd(ReaderState& r) {
    if (r.section != 0) r.cutOff = true;
    r.section = 0;
    r.table = 0;
    r.inBlock = 0;
}

// The first CR or LF in [P, END), or END. Eight bytes are looked at together
// while eight remain: the lowest byte whose XOR with CR or LF is zero is the
// first match (the borrows of the zero test only run upwards).
const char* lineEnd(const char* p, const char* end) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lowest byte of a word is its first");
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const uint64_t cr = word ^ (kOnes * '\r');
        const uint64_t lf = word ^ (kOnes * '\n');
        const uint64_t found = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
        if (found) return p + (__builtin_ctzll(found) >> 3);
        p += 8;
    }
    while (p != end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// What the reader's block holds of the line at its position: TAKEN bytes
// from BEGIN, and whether the line ends in the block.
struct LinePiece {
    const char* begin;
    size_t taken;
    bool ends;
};
[[gnu::always_inline]] inline LinePiece linePiece(const ReaderState& r) {
    const int64_t index = r.position - r.base;
    const int64_t available = std::min(r.count - index, r.length - r.position);
    const char* begin = r.buffer.data() + index;
    const char* end = begin + available;
    const char* p = lineEnd(begin, end);
    return {begin, static_cast<size_t>(p - begin), p != end};
}

// Passes over PIECE, and where the line ends there its line end (CR, LF or
// both); true where it ended.
[[gnu::always_inline]] inline bool passPiece(ReaderState& r, const LinePiece& piece) {
    r.position += static_cast<int64_t>(piece.taken);
    if (!piece.ends) return false;
    r.position += 1;
    if (piece.begin[piece.taken] == '\r' && ensure(r) && r.buffer[static_cast<size_t>(r.position - r.base)] == '\n')
        r.position += 1;
    return true;
}

// The rest of a line longer than the buffer DEST of SIZE bytes, OUT where
// its ROOM bytes left start: it keeps the whole characters that fit; the
// rest is passed over, but for the bytes right after the cut that may
// complete its last character.
[[gnu::noinline]] void readLongLine(ReaderState& r, char* dest, size_t size, char* out, size_t room) {
    char after[3];
    size_t afterCount = 0;
    while (ensure(r)) {
        const LinePiece piece = linePiece(r);
        const size_t copied = std::min(piece.taken, room);
        std::memcpy(out, piece.begin, copied);
        out += copied;
        room -= copied;
        const size_t more = std::min(piece.taken - copied, sizeof after - afterCount);
        std::memcpy(after + afterCount, piece.begin + copied, more);
        afterCount += more;
        if (passPiece(r, piece)) break;
    }
    if (size > 0) dest[cutLength(dest, size - 1, std::string_view(after, afterCount), r.codePage)] = 0;
}

}  // namespace

void readLine(ReaderState& r, char* dest, size_t size) {
    // Most lines fit, and lie whole in the block with their line end and
    // the byte after it (which completes a CR LF).
    const int64_t index = r.position - r.base;
    if (size > 0 && index >= 0 && index < r.count && r.position < r.length) {
        const int64_t available = std::min(r.count - index, r.length - r.position);
        const char* begin = r.buffer.data() + index;
        const char* end = begin + available;
        const char* p = lineEnd(begin, end);
        const size_t taken = static_cast<size_t>(p - begin);
        if (end - p >= 2 && taken < size) {
            std::memcpy(dest, begin, taken);
            dest[taken] = 0;
            r.position += static_cast<int64_t>(taken) + (p[0] == '\r' && p[1] == '\n' ? 2 : 1);
            return;
        }
    }
    char* out = dest;
    size_t room = size > 0 ? size - 1 : 0;  // what the buffer takes of the rest of the line
    while (ensure(r)) {
        const LinePiece piece = linePiece(r);
        if (piece.taken > room) {
            readLongLine(r, dest, size, out, room);
            return;
        }
        std::memcpy(out, piece.begin, piece.taken);
        out += piece.taken;
        room -= piece.taken;
        if (passPiece(r, piece)) break;
    }
    if (size > 0) *out = 0;
}

bool readGroup(ReaderState& r, int& code, char* value) {
    code = 0;
    value[0] = 0;
    if (r.position >= r.length) {
        hitEnd(r);
        return false;
    }
    char codeText[kCodeSize];
    readLine(r, codeText, sizeof codeText);
    if (r.position >= r.length) {
        // A code line without its value line: the file was cut, unless the
        // line is blank (blank lines after the end are harmless).
        if (codeText[strspn(codeText, " \t")] != 0) r.cutOff = true;
        hitEnd(r);
        return false;
    }
    code = parseInt(codeText);
    readLine(r, value, DXF_VALUE_SIZE);
    if (code == 0) {
        if (std::strcmp(value, "SECTION") == 0) {
            r.sectionOpen = true;
        } else if (std::strcmp(value, "ENDSEC") == 0) {
            r.sectionOpen = false;
        } else if (std::strcmp(value, "EOF") == 0) {
            // The file ends with this pair: what follows it (words, a second
            // drawing) is not read, and a section still open here is cut.
            r.length = r.position;
        }
    }
    return true;
}

void savePosition(ReaderState& r) {
    r.saved = r.position;
}

void restorePosition(ReaderState& r) {
    r.position = r.saved;
    ensure(r);
}

bool findGroup(ReaderState& r, int code, const char* value) {
    savePosition(r);
    const int64_t start = r.saved;
    char found[DXF_VALUE_SIZE];
    int foundCode = 0;
    while (r.position < r.length) {
        readGroup(r, foundCode, found);
        if (foundCode == code && std::strcmp(found, value) == 0) return true;
    }
    r.saved = start;
    restorePosition(r);
    return false;
}

bool findGroupBefore(ReaderState& r, int code, const char* value, std::initializer_list<const char*> stops) {
    const int64_t start = r.position;
    char found[DXF_VALUE_SIZE];
    int foundCode = 0;
    while (r.position < r.length) {
        readGroup(r, foundCode, found);
        if (foundCode == code && std::strcmp(found, value) == 0) {
            r.saved = start;
            return true;
        }
        if (foundCode != 0) continue;
        for (const char* stop : stops) {
            if (std::strcmp(found, stop) == 0) {
                r.saved = start;
                restorePosition(r);
                return false;
            }
        }
    }
    r.saved = start;
    restorePosition(r);
    return false;
}

}  // namespace dxf_detail

using namespace dxf_detail;

dxf_reader dxf_reader_open(const char* path) {
    if (!path) return dxf_reader{};
    try {
        auto state = std::make_unique<ReaderState>();
        state->file = std::fopen(path, "rb");
        if (!state->file) return dxf_reader{};
        if (fseeko(state->file, 0, SEEK_END) == 0) {
            const off_t length = ftello(state->file);
            state->length = length > 0 ? length : 0;
        }
        if (fseeko(state->file, 0, SEEK_SET) != 0) state->length = 0;
        state->count = static_cast<int64_t>(std::fread(state->buffer.data(), 1, kBufferSize, state->file));
        if (std::ferror(state->file)) return dxf_reader{};  // a folder, or unreadable
        if (state->count < state->length && state->count < static_cast<int64_t>(kBufferSize)) {
            state->length = state->count;  // not a regular file, or it shrank
        }
        // A UTF-8 byte-order mark before the first code is not part of it.
        if (state->count >= 3 && std::memcmp(state->buffer.data(), "\xEF\xBB\xBF", 3) == 0) state->position = 3;
        return dxf_reader{ReaderTable::instance().insert(std::move(state))};
    } catch (const std::bad_alloc&) {
        return dxf_reader{};
    }
}

int dxf_reader_close(dxf_reader reader) {
    const uint64_t handle = static_cast<uint64_t>(reader);
    if (ReaderTable::instance().release(handle)) return 1;
    return closeWriter(handle);
}

int dxf_read_line(dxf_reader reader, char* dest, size_t size) {
    ReaderState* r = resolveReader(reader);
    if (!r || !dest) return 0;
    readLine(*r, dest, size);
    return 1;
}

int dxf_read_group(dxf_reader reader, int* code, char* value) {
    ReaderState* r = resolveReader(reader);
    if (!r || !code || !value) return 0;
    readGroup(*r, *code, value);
    return 1;
}

int dxf_save_position(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    if (!r) return 0;
    savePosition(*r);
    return 1;
}

int dxf_restore_position(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    if (!r) return 0;
    restorePosition(*r);
    return 1;
}

int dxf_find_group(dxf_reader reader, int code, const char* value) {
    ReaderState* r = resolveReader(reader);
    if (!r || !value) return 0;
    return findGroup(*r, code, value) ? 1 : 0;
}

uint32_t dxf_next_section(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    if (!r) return 0;
    r->section = 0;
    r->table = 0;
    r->inBlock = 0;
    if (!findGroup(*r, 0, "SECTION")) return 0;
    r->sectionName[0] = 0;  // until this section's name is read
    char name[DXF_VALUE_SIZE];
    int code = 0;
    savePosition(*r);
    if (!readGroup(*r, code, name)) {
        r->cutOff = true;  // a section without a name
        return 0;
    }
    if (code != 2) {
        // No name: 0 EOF ends the file there, as it does anywhere, and
        // opens no section; any other pair is read again, in a section
        // without a name that is passed over.
        if (code == 0 && std::strcmp(name, "EOF") == 0) {
            r->sectionOpen = false;
            return 0;
        }
        restorePosition(*r);
        r->section = DXF_SECTION_OTHER;
        return r->section;
    }
    r->section = valueOf(kSectionNames, name, DXF_SECTION_OTHER);
    copyValue(r->sectionName, name, r->codePage);
    return r->section;
}

uint32_t dxf_section_state(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    return r ? r->section : 0;
}

uint32_t dxf_next_table(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    if (!r || r->section != DXF_SECTION_TABLES) return 0;
    if (!findGroupBefore(*r, 0, "TABLE", {"ENDSEC"})) return 0;
    char name[DXF_VALUE_SIZE];
    int code = 0;
    if (!readGroup(*r, code, name)) return 0;
    r->table = valueOf(kTableNames, name, DXF_TABLE_OTHER);
    return r->table;
}

uint32_t dxf_table_type(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    return r && r->section == DXF_SECTION_TABLES ? r->table : 0;
}

int dxf_reader_cut_off(dxf_reader reader) {
    ReaderState* r = resolveReader(reader);
    return r && (r->cutOff || (r->sectionOpen && r->position >= r->length)) ? 1 : 0;
}
