#pragma once

// Shared inside the DXF library: number conversion, the reader state, group
// field descriptions, the entity kind table and the drawing state.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "addin/dxf/DxfLibrary.h"

namespace dxf_detail {

// ---------------------------------------------------------------- numbers

// Decimal integer as the C run time reads it (leading blanks, sign, digits,
// stop at the first other character, none gives 0), saturated to int32.
int32_t parseInt(const char* text);
// Real number as the C run time reads it, with a decimal point whatever the
// locale.
double parseDouble(const char* text);
// "%f": six digits after the decimal point, point as separator. A value that
// is not finite is written as 0, and one that rounds to 0 without its sign.
std::string formatReal(double value);

// The chunks of an MTEXT joined as written.
std::string mtextText(const dxf_mtext& mtext);
// TEXT in the chunks of an MTEXT record, each as full as it holds (one
// empty chunk for no text), each carrying their count.
std::vector<dxf_mtext_chunk> mtextChunks(std::string_view text);
// The character "\U+XXXX" (four hexadecimal digits, "u" and lower case
// read too) names where TEXT holds that code at AT; -1 where it does not.
int32_t unicodeCodeAt(const std::u16string& text, size_t at);
// The MTEXT lines a paint draws, kept for the drawing (DxfPaintText.cpp).
struct MtextLayouts;

// Where the lines of an MTEXT lie, in the units of OWN, its own height:
// each line's height and the step from the line before it to it, how far
// the first line's foot lies below the insertion point, and the column of
// its attachment (0 starting there, 1 centred on it, 2 ending there).
struct MtextLineLayout {
    std::vector<double> heights, steps;
    double down = 0;
    int column = 0;
};
// The layout of the LINES of R. Lines follow each other by the line spacing
// factor (44; absent, 0 or outside 0.25 to 4 it is 1) times 5/3 of the text
// height, the format's own spacing: of the line's tallest run, HEIGHT_OF
// (line) (spacing style 73 of 1, at least), or exactly of the MTEXT's own
// height (2). The attachment point (71) sets where the lines lie around the
// insertion point: 1 to 3 with the top of the first line at it, 4 to 6
// centred on it, 7 to 9 with the foot of the last line at it; 1, 4 and 7
// start there, 2, 5 and 8 are centred on it, 3, 6 and 9 end there. Other
// values count as 1.
template <class HeightOf>
MtextLineLayout layOutMtextLines(const dxf_mtext& r, const std::vector<dxf_mtext_line>& lines, double own,
                                 HeightOf heightOf) {
    const double spacing = r.spacing_factor >= 0.25 && r.spacing_factor <= 4 ? r.spacing_factor : 1.0;
    const bool exact = r.spacing_style == 2;
    const double step = own * spacing * 5 / 3;
    MtextLineLayout layout;
    layout.heights.assign(lines.size(), own);
    layout.steps.assign(lines.size(), step);
    bool even = true;
    for (size_t i = 0; i < lines.size() && !exact; ++i) {
        layout.heights[i] = heightOf(lines[i]);
        layout.steps[i] = layout.heights[i] * spacing * 5 / 3;
        even = even && layout.heights[i] == own;
    }
    const int attachment = r.attachment >= 1 && r.attachment <= 9 ? r.attachment : 1;
    const int row = (attachment - 1) / 3;
    layout.column = (attachment - 1) % 3;
    // The first line's foot lies its height below the point for the top
    // row, whose first line hangs from it, less half or all of the block
    // of lines (that height and the steps between them) for the others.
    const double first = lines.empty() ? own : layout.heights[0];
    double block = own + step * static_cast<double>(lines.empty() ? 0 : lines.size() - 1);
    if (!even) {
        block = first;
        for (size_t i = 1; i < lines.size(); ++i) block += layout.steps[i];
    }
    layout.down = first - row * block / 2;
    return layout;
}

// How many of the first LIMIT bytes of TEXT, a text longer than that, a
// field of LIMIT bytes keeps: all but a character the cut would split, as
// the text is read in the drawing's code page CODE_PAGE (dxf_code_page).
// AFTER holds the bytes that follow the LIMIT (at most 3 are looked at).
// Where the bytes up to the cut are UTF-8 but for a last sequence the cut
// splits, and the bytes after it complete that sequence, it is dropped;
// where they are all UTF-8, nothing is. Otherwise, in a double-byte code
// page, the characters are its lead bytes walked from the start, a last
// lead byte dropped; in any other code page every byte is a character.
// Nor does the text end inside a code that stands for a character
// ("\U+XXXX", "%%d", "%%nnn"), or in a backslash, percent sign or caret
// that may start one.
size_t cutLength(const char* text, size_t limit, std::string_view after, uint16_t codePage);

// Copies the text at TEXT, of which at most READABLE bytes are looked at,
// into a field of SIZE bytes: a text that does not fit is cut to whole
// characters (cutLength, the bytes after the cut from the rest of TEXT;
// CODE_PAGE is the drawing's).
inline void copyCut(char* field, size_t size, const char* text, size_t readable, uint16_t codePage) {
    if (size == 0) return;
    size_t n = strnlen(text, readable);
    if (n >= size) n = cutLength(text, size - 1, std::string_view(text + size - 1, n - (size - 1)), codePage);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// Copies TEXT into a field of SIZE bytes (copyCut). At most SIZE bytes of
// TEXT are looked at, so a field of the same size that lacks its
// terminating zero is read no further.
inline void copyText(char* field, size_t size, const char* text, uint16_t codePage = 0) {
    copyCut(field, size, text, size, codePage);
}
template <size_t N>
inline void copyText(char (&field)[N], const char* text, uint16_t codePage = 0) {
    copyText(field, N, text, codePage);
}
// The same for VALUE, a value read from the drawing, which ends in its
// zero byte: up to 3 bytes past the SIZE - 1 the field takes are looked
// at, where they may complete its last character.
inline void copyValue(char* field, size_t size, const char* value, uint16_t codePage) {
    copyCut(field, size, value, size + 2, codePage);
}
template <size_t N>
inline void copyValue(char (&field)[N], const char* value, uint16_t codePage) {
    copyValue(field, N, value, codePage);
}

inline int16_t clampInt16(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// Section and table keywords with their numbers, for reader and writer.
struct NamedValue {
    uint32_t value;
    const char* name;
};
inline constexpr NamedValue kSectionNames[] = {
    {DXF_SECTION_HEADER, "HEADER"},
    {DXF_SECTION_TABLES, "TABLES"},
    {DXF_SECTION_BLOCKS, "BLOCKS"},
    {DXF_SECTION_ENTITIES, "ENTITIES"},
};
inline constexpr NamedValue kTableNames[] = {
    {DXF_TABLE_LAYER, "LAYER"},
    {DXF_TABLE_LTYPE, "LTYPE"},
    {DXF_TABLE_STYLE, "STYLE"},
    {DXF_TABLE_DIMSTYLE, "DIMSTYLE"},
    {DXF_TABLE_BLOCK_RECORD, "BLOCK_RECORD"},
};
// The number of KEYWORD in TABLE; OTHER when it is not there.
template <size_t N>
uint32_t valueOf(const NamedValue (&table)[N], const char* keyword, uint32_t other) {
    for (const NamedValue& entry : table) {
        if (std::strcmp(entry.name, keyword) == 0) return entry.value;
    }
    return other;
}
// The keyword of VALUE in TABLE; null when it is not there.
template <size_t N>
const char* keywordOf(const NamedValue (&table)[N], uint32_t value) {
    for (const NamedValue& entry : table) {
        if (entry.value == value) return entry.name;
    }
    return nullptr;
}

// Copies one field between a table record as stored and as read, either way:
// names are cut to the field (read in CODE_PAGE), colours narrowed to 16
// bits are clamped, other numbers converted.
template <class To, class From>
void copyField(To& to, const From& from, uint16_t codePage = 0) {
    if constexpr (std::is_array_v<To> && std::is_same_v<std::remove_extent_t<To>, char>) {
        copyText(to, from, codePage);
    } else if constexpr (std::is_array_v<To>) {
        std::copy(std::begin(from), std::end(from), std::begin(to));
    } else if constexpr (std::is_same_v<To, int16_t> && std::is_same_v<From, int32_t>) {
        to = clampInt16(from);
    } else {
        to = static_cast<To>(from);
    }
}

// The fields a table record shares with its record as read, named once for
// loading and saving: PAIR(stored field, read field) for each.
template <class Stored, class Read, class Pair>
void ltypeFieldPairs(Stored& s, Read& r, Pair pair) {
    pair(s.name, r.name);
    pair(s.flags, r.flags);
    pair(s.description, r.description);
    pair(s.dashes, r.dashes);
    pair(s.pattern_length, r.pattern_length);
}
template <class Stored, class Read, class Pair>
void styleFieldPairs(Stored& s, Read& r, Pair pair) {
    pair(s.name, r.name);
    pair(s.font_file, r.font_file);
    pair(s.flags, r.flags);
    pair(s.generation_flags, r.generation_flags);
    pair(s.fixed_height, r.fixed_height);
    pair(s.width_factor, r.width_factor);
    pair(s.last_height, r.last_height);
    pair(s.oblique_angle, r.oblique_angle);
}
template <class Stored, class Read, class Pair>
void dimstyleFieldPairs(Stored& s, Read& r, Pair pair) {
    pair(s.name, r.name);
    pair(s.flags, r.flags);
    pair(s.arrow_size, r.arrow_size);
    pair(s.arrow1, r.arrow1);
    pair(s.arrow2, r.arrow2);
    pair(s.dimline_colour, r.dimline_colour);
    pair(s.extline_colour, r.extline_colour);
    pair(s.text_colour, r.text_colour);
    pair(s.dimline_extension, r.dimline_extension);
    pair(s.extline_extension, r.extline_extension);
    pair(s.extline_offset, r.extline_offset);
    pair(s.text_gap, r.text_gap);
    pair(s.text_height, r.text_height);
    pair(s.text_vertical, r.text_vertical);
    pair(s.numbers, r.numbers);
    pair(s.tick_size, r.tick_size);
    pair(s.scale, r.scale);
    pair(s.sizes_given, r.sizes_given);
    pair(s.arrows, r.arrows);
    pair(s.suppress_extline1, r.suppress_extline1);
    pair(s.suppress_extline2, r.suppress_extline2);
    pair(s.suppress_dimline1, r.suppress_dimline1);
    pair(s.suppress_dimline2, r.suppress_dimline2);
}
// The PAIR for loading (read into stored, names read in CODE_PAGE) and for
// saving (stored into read).
inline auto loadField(uint16_t codePage) {
    return [codePage](auto& stored, const auto& read) { copyField(stored, read, codePage); };
}
inline constexpr auto kSaveField = [](const auto& stored, auto& read) { copyField(read, stored); };

// ---------------------------------------------------------------- reader

constexpr size_t kBufferSize = 32768;
constexpr size_t kCodeSize = 32;

struct ReaderState {
    std::FILE* file = nullptr;
    int64_t length = 0;
    int64_t saved = 0;
    uint32_t section = 0;
    uint32_t table = 0;
    uint32_t inBlock = 0;
    int32_t lastHeaderVariable = 0;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
    int64_t count = 0;
    int64_t base = 0;
    int64_t position = 0;
    bool cutOff = false;       // the file ended inside a section or a pair
    bool sectionOpen = false;  // a "0 SECTION" was read and no "0 ENDSEC" since
    char sectionName[kCodeSize] = {};  // of the section dxf_next_section found last
    int64_t recordStart = 0;  // just after the keyword of the table record read last
    char codepage[kCodeSize] = {};  // $DWGCODEPAGE ("ANSI_1251"), empty when absent
    char version[kCodeSize] = {};   // $ACADVER ("AC1015"), empty when absent
    uint16_t codePage = 0;          // dxf_code_page of the two: values are cut to its characters

    // What an entity's reader gathers before it makes the entity's arrays,
    // kept from one entity to the next: reading allocates only the arrays
    // it hands out.
    struct Gathered {
        std::vector<dxf_vertex> vertices;
        std::vector<double> knots;
        std::vector<dxf_point3> control;
        std::vector<dxf_point3> fit;
        std::vector<dxf_mtext_chunk> chunks;
        std::vector<dxf_point3> points;
        std::vector<double> bulges;
        std::vector<dxf_hatch_point> starts;
        std::vector<dxf_hatch_point> ends;
        std::vector<dxf_hatch_curve> curves;
        // A SPLINE's weights. The knots, control points and weights of a
        // hatch's spline edge gather in KNOTS, CONTROL and WEIGHTS, edge by
        // edge; each valid edge is kept in SPLINES and SPLINE_VALUES.
        std::vector<double> weights;
        std::vector<dxf_hatch_spline> splines;
        std::vector<double> splineValues;
        std::vector<int32_t> loopFlags;  // of a hatch's loops
        std::vector<dxf_hatch_pattern_line> patternLines;  // of a hatch's pattern
        std::vector<double> dashes;                        // of its pattern lines, line after line
    } gathered;

    ~ReaderState() {
        if (file) std::fclose(file);
    }

    bool atEnd() const { return position >= length; }
};

ReaderState* resolveReader(dxf_reader reader);
// Closes a writer handle (the writer branch of dxf_reader_close).
int closeWriter(uint64_t handle);

// The group primitives on a resolved reader.
void readLine(ReaderState& r, char* dest, size_t size);
// Reads a pair into CODE and VALUE (DXF_VALUE_SIZE bytes). At the end of the
// file: code 0, empty value, navigation state cleared, and false.
bool readGroup(ReaderState& r, int& code, char* value);
void savePosition(ReaderState& r);
void restorePosition(ReaderState& r);
bool findGroup(ReaderState& r, int code, const char* value);
// As findGroup, but the search also ends, unsuccessful, at a pair of code 0
// holding one of STOPS: what is searched for cannot lie beyond it in a sound
// file, and a damaged file is not read to its end again for every object.
bool findGroupBefore(ReaderState& r, int code, const char* value, std::initializer_list<const char*> stops);

// Told of each object of a kind the reader does not read as it passes over
// it: its keyword (cut to kCodeSize - 1 bytes), its layer, colour and
// paper-space mark in COMMON, and its first group 70 in FLAGS (0 without
// one: an ATTRIB's or ATTDEF's flags).
class PassedOverSink {
public:
    virtual void passedOver(const char* keyword, const dxf_entity_common& common, int32_t flags) = 0;

protected:
    ~PassedOverSink() = default;
};

// dxf_read_entity on a resolved reader. With LEND the record's arrays point
// into the reader's own memory, valid until the next read, and are not the
// caller's to release. Objects of other kinds are passed over, and told to
// PASSED when it is given.
int readEntity(ReaderState& r, dxf_entity_common& common, dxf_entity_read_buffer& record, bool lend,
               PassedOverSink* passed = nullptr);

// ---------------------------------------------------------------- fields

enum class FieldType : uint8_t {
    Real,      // double
    Int32,     // int32_t
    Int16,     // int16_t, saturated
    UInt16,    // uint16_t, low 16 bits of the integer
    Byte,      // uint8_t, low byte of the integer
    LowByte,   // low byte of a uint16_t
    HighByte,  // high byte of a uint16_t
    Text,      // char[size]
};

// One group of a record: where its value goes.
struct GroupField {
    int code;
    FieldType type;
    uint32_t offset;
    uint32_t size;  // text fields only
};

#define DXF_FIELD(code, type, Record, member) \
    dxf_detail::GroupField { code, dxf_detail::FieldType::type, offsetof(Record, member), sizeof(Record::member) }

struct FieldList {
    const GroupField* fields;
    size_t count;
    // Stores VALUE by the first field of CODE, a text cut to whole
    // characters of CODE_PAGE; false when no field takes it.
    bool store(void* record, int code, const char* value, uint16_t codePage) const;
};

template <size_t N>
constexpr FieldList fieldList(const GroupField (&fields)[N]) {
    return FieldList{fields, N};
}

// The groups of a STYLE record, in the order they are written.
inline constexpr GroupField kStyleFields[] = {
    DXF_FIELD(2, Text, dxf_style_read, name),
    DXF_FIELD(3, Text, dxf_style_read, font_file),
    DXF_FIELD(70, Int32, dxf_style_read, flags),
    DXF_FIELD(71, Int32, dxf_style_read, generation_flags),
    DXF_FIELD(40, Real, dxf_style_read, fixed_height),
    DXF_FIELD(41, Real, dxf_style_read, width_factor),
    DXF_FIELD(42, Real, dxf_style_read, last_height),
    DXF_FIELD(50, Real, dxf_style_read, oblique_angle),
};

// Reads groups into RECORD by FIELDS until a pair with code 0, whose value
// is copied into END (DXF_VALUE_SIZE bytes). The position is then just after
// that pair and the saved position just before it. EXTRA(code, value) sees
// every other pair after the fields; it may read further pairs itself and
// returns true when one of them had code 0 (its value then in END).
template <class Extra>
void readFields(ReaderState& r, const FieldList& fields, void* record, char* end, Extra&& extra) {
    int code = 0;
    for (;;) {
        savePosition(r);
        readGroup(r, code, end);
        if (code == 0) return;
        fields.store(record, code, end, r.codePage);
        if (extra(code, static_cast<const char*>(end))) return;
    }
}
inline void readFields(ReaderState& r, const FieldList& fields, void* record, char* end) {
    readFields(r, fields, record, end, [](int, const char*) { return false; });
}

// ---------------------------------------------------------------- kinds

// A text field of a record: stored up to its terminating zero.
struct TextField {
    uint32_t offset;
    uint32_t size;
};

#define DXF_TEXT(Record, member) \
    dxf_detail::TextField { offsetof(Record, member), sizeof(Record::member) }

// The text fields of a record, in the order they lie in it.
struct TextFields {
    const TextField* fields;
    size_t count;
};

template <size_t N>
constexpr TextFields textFields(const TextField (&fields)[N]) {
    return TextFields{fields, N};
}

// An array owned by a kind record: the pointer member, how many entries the
// record says it has, and the size of one entry; the text fields of an entry
// (MTEXT chunks), which a list stores up to their ends.
struct OwnedArray {
    uint32_t pointerOffset;
    int32_t (*count)(const void* record);
    uint32_t entrySize;
    TextFields entryTexts;
};

struct KindReader;

struct KindInfo {
    uint16_t kind;
    const char* keyword;
    uint32_t storedSize;
    const OwnedArray* arrays;
    size_t arrayCount;
    const KindReader* reader;
    TextFields texts;  // of the stored record
};

// The fourteen kinds; null for any other value.
const KindInfo* kindInfo(uint16_t kind);

// Releases the arrays of a record as read and clears their pointers.
void freeArrays(const KindInfo& info, void* record);

// ---------------------------------------------------------------- packing

// A kind record in an entity list (layout in DxfPacking.cpp): its bytes with
// every text field cut after its terminating zero, then its arrays in line,
// after a header of HEADER_SIZE bytes that starts on 8 bytes. The arrays are
// aligned to their entries from the header's start, and the header and the
// record make a multiple of 8 bytes, so that the next header starts on 8
// bytes too.
size_t packedSize(const KindInfo& info, const void* record, size_t headerSize);
// Packs RECORD into OUT (packedSize bytes), which follows the header.
void pack(const KindInfo& info, const void* record, size_t headerSize, unsigned char* out);

// The header of a record in an entity list (layout in DxfPacking.cpp): 32
// bytes, and the numbers that differ from their defaults. The key and the
// record offsets sit where these constants say.
constexpr size_t kStoredKey = 8;
constexpr size_t kStoredPrevious = 24;
constexpr size_t kStoredNext = 28;
size_t storedHeaderSize(const dxf_entity_header& header);
void packHeader(const dxf_entity_header& header, unsigned char* out);
// Unpacks a stored header; answers its size.
size_t unpackHeader(const unsigned char* in, dxf_entity_header& header);

// Receives the entries of an array while a record is unpacked: room for
// COUNT entries of SIZE bytes for array INDEX of the kind, or null when there
// is none.
class ArraySink {
public:
    virtual void* room(size_t index, size_t count, size_t size) = 0;

protected:
    ~ArraySink() = default;
};

// Unpacks a packed record into RECORD. Bytes of a text field past its
// terminating zero are left as they are (clear RECORD first for a record
// equal to the one packed). Arrays get their entries from SINK; with
// POINT_INTO_LIST, arrays of entries without text point into IN instead
// (valid while the list is not changed).
// IN follows a header of HEADER_SIZE bytes, as in pack.
void unpack(const KindInfo& info, const unsigned char* in, size_t headerSize, void* record, ArraySink& sink,
            bool pointIntoList);

// ---------------------------------------------------------------- drawing

// Asks that a large block be backed by large pages where the system offers
// them: a list filled with tens of megabytes otherwise spends a good part of
// its load taking the faults of its first writes page by page.
void preferLargePages(void* data, size_t bytes);

// Growable bytes on malloc/realloc: a large block grows by remapping rather
// than copying, and nothing is filled twice.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        ByteBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~ByteBuffer() { std::free(data_); }

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

    bool reserve(size_t capacity) {
        if (capacity <= capacity_) return true;
        void* grown = std::realloc(data_, capacity);
        if (!grown) return false;
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        preferLargePages(data_, capacity_);
        return true;
    }
    // N more bytes at the end, to be filled by the caller; null when the
    // memory cannot be had. The bytes grow by half from a small start, so a
    // buffer holds little more than what was put in it.
    unsigned char* extend(size_t n) {
        constexpr size_t kSmallest = 256;
        const size_t needed = size_ + n;
        if (needed > capacity_ && !reserve(std::max({needed, capacity_ + capacity_ / 2, kSmallest}))) return nullptr;
        unsigned char* at = data_ + size_;
        size_ = needed;
        return at;
    }
    // Makes the OLD_SIZE bytes at AT NEW_SIZE bytes long, moving what
    // follows them; false when the memory cannot be had.
    bool resizeRange(size_t at, size_t oldSize, size_t newSize) {
        if (newSize > oldSize && !extend(newSize - oldSize)) return false;
        const size_t tail = size_ - (newSize > oldSize ? newSize - oldSize : 0) - at - oldSize;
        std::memmove(data_ + at + newSize, data_ + at + oldSize, tail);
        if (newSize < oldSize) size_ -= oldSize - newSize;
        return true;
    }

private:
    void swap(ByteBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Objects a load read into a list that the list does not hold as the
// painter would draw them: objects of a kind the reader passes over (WHAT
// is the index of their keyword in dxf_drawing_data::passedOverKinds), or
// entities naming a table record the drawing refused because its table was
// full (WHAT is kRefusedRecord). Each run of objects of the same WHAT,
// layer and colour is one entry: the layer and colour decide at paint time
// whether they would be shown at all.
struct UnkeptObjects {
    uint32_t what;
    uint32_t layerKey;
    int16_t colour;
    uint32_t count;
};
constexpr uint32_t kRefusedRecord = UINT32_MAX;

// ATTRIBs a load read after an INSERT (up to its SEQEND), which the reader
// passes over: they are the INSERT's, shown or hidden with it. Each run of
// the same INSERT, layer and colour is one entry.
struct InsertAttributes {
    int32_t insertKey;
    uint32_t layerKey;
    int16_t colour;
    uint32_t count;
};

// The records that draw the dot of one arrowhead (dxf_add_arrowhead): the
// CIRCLE at offset CIRCLE, then SOLIDS solids that fill it, up to offset
// END.
struct DotRecords {
    uint32_t circle, end, solids;
};

struct EntityList {
    ByteBuffer storage;
    uint32_t used = 0;
    uint32_t last = 0;
    uint32_t cursor = 0;
    uint32_t count = 0;
    std::vector<UnkeptObjects> unkept;
    // The dots of the arrowheads drawn into a block, in the list's order;
    // forgotten once a record of the list is written over.
    std::vector<DotRecords> dots;

    // Adds one object to UNKEPT.
    void noteUnkept(uint32_t what, uint32_t layerKey, int16_t colour) {
        if (!unkept.empty()) {
            UnkeptObjects& run = unkept.back();
            if (run.what == what && run.layerKey == layerKey && run.colour == colour && run.count < UINT32_MAX) {
                run.count += 1;
                return;
            }
        }
        unkept.push_back(UnkeptObjects{what, layerKey, colour, 1});
    }

    // A 32-bit field of the stored header of the record at OFFSET.
    int32_t field(uint32_t offset, size_t at) const {
        int32_t value;
        std::memcpy(&value, storage.data() + offset + at, sizeof value);
        return value;
    }
    void setField(uint32_t offset, size_t at, int32_t value) {
        std::memcpy(storage.data() + offset + at, &value, sizeof value);
    }
};

// A kind record unpacked for a walk of a list; valid until the next record
// is read. Its arrays point into the list, MTEXT chunks into the scratch.
class EntityScratch : public ArraySink {
public:
    // Reads the record at OFFSET: its header into HEADER, the kind record
    // into the scratch, whose address is returned (null for an unknown kind).
    const void* read(const EntityList& list, uint32_t offset, dxf_entity_header& header);
    void* room(size_t index, size_t count, size_t size) override;

private:
    dxf_entity_record record_;
    std::vector<unsigned char> arrays_[3];
};

// The box of the lines, arcs, texts and arrowheads a generated dimension
// block draws; UNBOUNDED where a coordinate of them is not finite.
struct DrawnBox {
    bool any = false;
    bool unbounded = false;
    double left = 0, bottom = 0, right = 0, top = 0;
};

struct BlockSlot {
    dxf_block_record record;
    EntityList list;
    size_t index = 0;  // its place in the file's order of blocks
    // The paints of the drawing (dxf_drawing_data::paints) that last counted
    // what this block leaves out: a paint counts each block once, its
    // entities on layer 0 the first time they take a layer that shows them.
    uint64_t leftOutPaint = 0;
    uint64_t leftOutZeroPaint = 0;
    // Drawn by the drawing for a DIMENSION that came without a block.
    bool generated = false;
    // Of a generated block, the box of what it draws, in its coordinates.
    DrawnBox drawn;
    // Its arrow INSERTs as a dimension painted from it draws its arrows,
    // in the order the block holds them: where each lies, how it turns and
    // mirrors, the shape and fill its block's name gives, and whether the
    // painter draws that end (the drawing holds no block of the name with
    // entities in it). Read once for the drawing's revision arrowsRevision.
    struct ArrowEnd {
        double x, y, rotation, sx;
        int code, kind;
        bool drawnHere;
    };
    std::vector<ArrowEnd> arrowEnds;
    uint64_t arrowsRevision = UINT64_MAX;
};

// A byte of a name as names compare (dxf_same_name): ASCII letters in
// upper case.
inline unsigned char foldedLetter(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
// Hash and equality of names that compare so.
struct FoldedNameHash {
    size_t operator()(std::string_view name) const;
};
struct FoldedNameEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};
// A name up to its end, at most DXF_NAME_SIZE bytes.
inline std::string_view nameView(const char* name) { return {name, strnlen(name, DXF_NAME_SIZE)}; }

// The blocks of a drawing, in the order they were added. A block stays where
// it is in memory while others are added or removed, so a walk may hold one
// while a generated block joins them. Blocks are found by key and by name
// (the same name in any case of its ASCII letters) through indexes.
class BlockStore {
public:
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    BlockSlot& at(size_t index) const { return *order_[index]; }
    // Every block, in order.
    const std::vector<std::unique_ptr<BlockSlot>>& all() const { return order_; }

    BlockSlot* byKey(int32_t key) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? nullptr : found->second;
    }
    BlockSlot* byName(const char* name) const;

    // Adds SLOT at the end, its key and name already set and unique; throws
    // std::bad_alloc when the memory cannot be had, leaving the store as it
    // was.
    BlockSlot& add(std::unique_ptr<BlockSlot> slot);
    // Takes SLOT out; the blocks after it keep their order.
    std::unique_ptr<BlockSlot> remove(BlockSlot& slot);
    // Raised by each removal: a block found before may be gone, and the
    // blocks after it have moved in the order.
    uint64_t removals() const { return removals_; }

private:
    std::vector<std::unique_ptr<BlockSlot>> order_;
    uint64_t removals_ = 0;
    std::unordered_map<int32_t, BlockSlot*> keys_;
    // The views look at the names held in the blocks themselves.
    std::unordered_map<std::string_view, BlockSlot*, FoldedNameHash, FoldedNameEqual> names_;
};

// The blocks the arrow names asked last name (arrowBlocks), each found
// once: for a name exactly as asked, the block of that name (names compare
// as dxf_same_name) and, where the name does not start with an underscore,
// the block of the name with one first; null where the drawing has none.
// What is kept holds while no block is removed; a block added later is
// matched against the names kept.
struct ArrowNameBlocks {
    struct Named {
        // The names, up to their ends (an empty underscored one: none).
        char name[DXF_NAME_SIZE + 1] = {};
        char underscoredName[DXF_NAME_SIZE + 1] = {};
        BlockSlot* named = nullptr;
        BlockSlot* underscored = nullptr;
    };
    // A drawing's dimensions name a few arrows; past these, the name asked
    // longest ago is found again when next asked.
    static constexpr size_t kNames = 8;
    Named names[kNames];
    size_t used = 0, next = 0, last = 0;
    // The blocks matched so far: the store's size and removals then.
    size_t blocksSeen = 0;
    uint64_t removals = 0;
};

template <class Record>
struct Table {
    std::vector<Record> records;
    uint32_t cursor = 0;
};

// The layers a drawing's entities and blocks name that its LAYER table holds
// no record of (a name the table lacks, or one it refused because it was
// full), each kept once as first spelled; names compare as dxf_same_name.
// Their keys lie apart from the keys of records: kFirstKey and on, in the
// order the names were kept. They are drawn with a layer's defaults and
// saved as LAYER records of those.
class NamedLayers {
public:
    static constexpr uint32_t kFirstKey = 0x80000000u;

    static bool isKey(uint32_t key) { return key >= kFirstKey; }
    // The name of KEY, null where it is none of these.
    const char* name(uint32_t key) const {
        return isKey(key) && key - kFirstKey < names_.size() ? names_[key - kFirstKey].c_str() : nullptr;
    }
    // The key of NAME, 0 where it is not kept.
    uint32_t key(std::string_view name) const {
        const auto found = keys_.find(name);
        return found == keys_.end() ? 0 : found->second;
    }
    // The key of NAME, kept now where it was not; 0 where it is empty or
    // cannot be kept.
    uint32_t keep(std::string_view name);
    // Every name kept, in order.
    const std::deque<std::string>& all() const { return names_; }

private:
    std::deque<std::string> names_;
    // The views look at the names held above.
    std::unordered_map<std::string_view, uint32_t, FoldedNameHash, FoldedNameEqual> keys_;
};

}  // namespace dxf_detail

struct dxf_drawing_data {
    dxf_detail::Table<dxf_layer_record> layers;
    dxf_detail::Table<dxf_ltype_record> ltypes;
    dxf_detail::Table<dxf_style_record> styles;
    dxf_detail::Table<dxf_dimstyle_record> dimstyles;
    dxf_detail::EntityList main;
    dxf_detail::BlockStore blocks;
    uint32_t blockCursor = 0;
    dxf_header_values header{};
    int32_t keyCounter = 15;
    uint32_t dimensionBlockCounter = 0;
    dxf_view view{};
    std::string loadError;  // why the last load failed; empty after one that succeeded
    uint16_t codePage = 0;  // of text that is not UTF-8 (dxf_code_page)
    // Raised by every change of what the drawing holds; measures of the
    // drawing are kept for the revision they were taken at.
    uint64_t revision = 0;
    // The entries of the arrays of records copied out, by entity key and
    // array index: a record's pointers stay valid while the drawing holds the
    // entity unchanged.
    std::map<std::pair<int32_t, size_t>, std::vector<unsigned char>> entriesOut;
    // The last measure of the entities' bounds (dxf_drawing_get_extents).
    uint64_t extentsRevision = UINT64_MAX;
    dxf_bounds extents{};
    // The last frame and painted bounds, with the arrow size of the painters
    // they were measured at (a dimension passes its arrow size on to the
    // next).
    struct PaintedMeasure {
        uint64_t revision = UINT64_MAX;
        double arrowSize = 0;
        dxf_bounds bounds{};
    };
    PaintedMeasure frame, painted;
    // Whether the last frame measured was held to the largest double's
    // width about what is drawn, its extent passing it: its sheet draws
    // only what lies within it.
    bool frameHeld = false;
    // The lines of its MTEXTs as drawn, read once a revision.
    std::shared_ptr<dxf_detail::MtextLayouts> mtextLayouts;
    // The blocks of the arrow names its dimensions draw.
    dxf_detail::ArrowNameBlocks arrowNames;
    // The keywords of the kinds a load passed over, as their UnkeptObjects
    // name them; at most kMaxPassedOverKinds, the last standing for any
    // further one.
    std::vector<std::string> passedOverKinds;
    std::unordered_map<std::string, uint32_t> passedOverIndex;  // by keyword
    // The names of the table records refused because their table was full,
    // by table: layers, line types, styles and dimension styles.
    std::unordered_set<std::string, dxf_detail::FoldedNameHash, dxf_detail::FoldedNameEqual> refusedNames[4];
    // The ATTRIBs of the INSERTs loaded, in the order of their INSERTs' keys.
    std::vector<dxf_detail::InsertAttributes> attributes;
    // The layers its entities and blocks name without a record.
    dxf_detail::NamedLayers namedLayers;
    // The names of the blocks the BLOCK_RECORDs of the file stand for, by
    // their handles (which dimension styles name their arrows by).
    std::unordered_map<uint64_t, std::string> blockRecordNames;
    // Whole paints so far, and what the last one left out.
    uint64_t paints = 0;
    bool leftOutKnown = false;
    dxf_left_out leftOut;

    ~dxf_drawing_data();
};

namespace dxf_detail {

constexpr size_t kMaxLayers = 128;
constexpr size_t kMaxLtypes = 128;
constexpr size_t kMaxStyles = 128;
constexpr size_t kMaxDimstyles = 64;
constexpr int kMaxBlockDepth = 64;
constexpr size_t kMaxPassedOverKinds = 256;

// Notes that a load refused the record NAME of table TYPE because the
// table was full.
void noteRefusedRecord(dxf_drawing_data& d, uint32_t type, const char* name);
// Whether NAME is the name of a record of table TYPE that was refused so.
bool namesRefusedRecord(const dxf_drawing_data& d, uint32_t type, const char* name);

// Notes a change of what D holds: measures taken before are stale.
inline void changed(dxf_drawing_data& d) { d.revision += 1; }

// Adds an entity to the main list (LIST_KEY 0) or a block's: the record and
// the entries of its arrays are copied into the list. A DIMENSION without a
// block key gets its generated block first, unless MAKE_DIMENSION_BLOCK is
// false (a load does that once the whole file is read). Its key, or 0.
int32_t addEntity(dxf_drawing_data& d, int32_t listKey, const dxf_entity_header& header, const void* record,
                  bool makeDimensionBlock = true);

// An INSERT or DIMENSION of a load whose block was not among the blocks read
// before it: the list it is stored in (the key of its block, 0 for the main
// list) and its offset there.
struct BlockReference {
    int32_t listKey;
    uint32_t offset;
};

// Gives each record of REFERENCES, in order, the key of the block its name
// names; a DIMENSION whose block the drawing does not hold gets its
// generated block instead.
void resolveBlockReferences(dxf_drawing_data& d, const std::vector<BlockReference>& references);

// Exact by-name lookup in one table; the key or 0.
int32_t findKeyByName(dxf_drawing_data& d, uint32_t type, const char* name);
// A table record by key, null when absent.
const dxf_layer_record* layerByKey(const dxf_drawing_data& d, int32_t key);
const dxf_ltype_record* ltypeByKey(const dxf_drawing_data& d, int32_t key);
const dxf_style_record* styleByKey(const dxf_drawing_data& d, int32_t key);
const dxf_dimstyle_record* dimstyleByKey(const dxf_drawing_data& d, int32_t key);
BlockSlot* blockByKey(dxf_drawing_data& d, int32_t key);
BlockSlot* blockByName(dxf_drawing_data& d, const char* name);
// The blocks of D the arrow name NAME (not null) names, found once for
// each name while D's blocks keep theirs (ArrowNameBlocks).
const ArrowNameBlocks::Named& arrowBlocks(dxf_drawing_data& d, const char* name);

// Whether an entity of the main list lies in paper space (group 67): the
// ENTITIES section holds a layout's paper-space entities beside the model
// space, and a sheet shows the model space, so they are neither painted
// nor measured. Inside a block the mark does not count: its INSERT places
// the block's entities whatever they say.
inline bool inPaperSpace(const dxf_entity_header& h) { return h.flag != 0; }

// Whether LAYER is frozen: its entities are neither painted nor measured,
// and an INSERT on it is not painted with its whole block.
inline bool frozenLayer(const dxf_layer_record& layer) { return (layer.flags & DXF_LAYER_FROZEN) != 0; }

// How an entity's own coordinates lie in the drawing, by its extrusion
// direction. CIRCLE, ARC, SOLID, TEXT, INSERT, LWPOLYLINE, a POLYLINE of 2-D
// vertices (70 without 8, 16 or 64) and HATCH are written in the
// coordinates of the plane the extrusion is normal to (their object
// coordinate system), raised by their elevation along it; every other kind
// is written in the drawing's own coordinates (Up). The plane's axes follow
// from the extrusion N, taken as a unit vector, by the format's
// arbitrary-axis rule: its x axis is Wy x N where N's x and y both lie
// within 1/64 of 0, else Wz x N, made a unit vector; its y axis is N x its
// x axis; its z axis is N. An extrusion along +z (or one of no length or
// not finite, which the format takes as +z) keeps the drawing's axes (Up);
// one along -z runs x and z against them (Mirrored: x -> -x, z -> -z); any
// other gives axes of its own (Tilted).
enum class Extrusion { Up, Mirrored, Tilted };
struct PlaneAxes {
    double x[3], y[3], z[3];
};
// The axes the extrusion EXTRUSION gives; AXES is filled for every answer
// (the drawing's own for Up).
Extrusion planeAxes(const double extrusion[3], PlaneAxes& axes);
// The same for the entity of H and RECORD (Up for the kinds written in the
// drawing's coordinates).
Extrusion extrusionOf(const dxf_entity_header& h, const void* record, PlaneAxes* axes = nullptr);
// The point P of a plane of AXES in the drawing's coordinates.
inline dxf_point3 inDrawing(const PlaneAxes& a, const dxf_point3& p) {
    return {a.x[0] * p.x + a.y[0] * p.y + a.z[0] * p.z, a.x[1] * p.x + a.y[1] * p.y + a.z[1] * p.z,
            a.x[2] * p.x + a.y[2] * p.y + a.z[2] * p.z};
}
// The elevation of the entity of KIND and RECORD in its plane: the z of its
// centre, insertion point or elevation group (0 for the other kinds, and
// for a SOLID, whose corners each carry their own).
double elevationOf(uint16_t kind, const void* record);
// Whether H lies on a layer DEFPOINTS (in any case) that D does not define.
bool onUndefinedDefpoints(const dxf_drawing_data& d, const dxf_entity_header& h);
// The name of the layer of KEY: its record's, or the name D keeps for a
// layer without one (NamedLayers); null for neither.
const char* layerName(const dxf_drawing_data& d, uint32_t key);
// The key of layer 0: its record's, else that of the name "0" D keeps; 0
// where D has neither. A block's entities on it take the layer of the
// INSERT or DIMENSION that draws them.
uint32_t layerZeroKey(dxf_drawing_data& d);

// Walks a list without touching its cursor: calls VISIT(header, record) for
// each stored record in order. The record is unpacked into scratch memory of
// the walk (only the bytes the record uses are copied) and stays valid until
// VISIT returns.
template <class Visit>
void forEachEntity(const EntityList& list, Visit&& visit) {
    dxf_entity_header header;
    EntityScratch scratch;
    uint32_t offset = 0;
    while (offset < list.used) {
        const void* record = scratch.read(list, offset, header);
        if (record) visit(header, record);
        offset = static_cast<uint32_t>(header.next_offset);
    }
}

// The same, but a dot of the list (EntityList::dots) is met as its CIRCLE
// alone: VISIT(header, record, dot) is given the dot's records at the
// CIRCLE (null at every other record), and the SOLIDs that fill it are
// passed over unread.
template <class Visit>
void forEachEntityByDots(const EntityList& list, Visit&& visit) {
    if (list.dots.empty()) {
        forEachEntity(list, [&](const dxf_entity_header& h, const void* record) { visit(h, record, nullptr); });
        return;
    }
    dxf_entity_header header;
    EntityScratch scratch;
    auto dot = list.dots.begin();
    uint32_t offset = 0;
    while (offset < list.used) {
        const void* record = scratch.read(list, offset, header);
        while (dot != list.dots.end() && dot->circle < offset) ++dot;
        const DotRecords* here = dot != list.dots.end() && dot->circle == offset ? &*dot : nullptr;
        if (record) visit(header, record, here);
        offset = here ? here->end : static_cast<uint32_t>(header.next_offset);
    }
}

}  // namespace dxf_detail
