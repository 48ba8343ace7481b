/*
 * Handles colours, the colour map that indices refer to, and the background of older streams, each
 * with a binary and an ASCII form. A colour keeps an RGBA value and an index, with -1 meaning no
 * index. Before a colour is written as an index, the desired state's colour map is synchronized
 * onto the stream. When a colour is read as an index, its RGBA comes from the map of the stream's
 * current state. The map's default contents depend on the stream version, and its incarnation
 * number lets two maps compare equal without comparing their entries.
 */
#include "y2d/YT_Color.h"

#include <string>

#include "y2d/YT_Stream.h"

namespace {

// The palette of streams before 0.38, as RRGGBB (all opaque).
const uint32_t kOldPalette[256] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0x000000,
    0x808080, 0xDCDCDC, 0xFF0000, 0xFF7F7F, 0xDD0000, 0xDD6E6E, 0xB80000, 0xB85C5C,
    0x950000, 0x954A4A, 0x720000, 0x723939, 0xFF3F00, 0xFF9F7F, 0xDD3700, 0xDD8A6E,
    0xB82E00, 0xB8735C, 0x952500, 0x955D4A, 0x721C00, 0x724739, 0xFF7F00, 0xFFBF7F,
    0xDD6E00, 0xDDA56E, 0xB85C00, 0xB88A5C, 0x954A00, 0x95704A, 0x723900, 0x725639,
    0xFFBF00, 0xFFDF7F, 0xDDA500, 0xDDC16E, 0xB88A00, 0xB8A15C, 0x957000, 0x95834A,
    0x725600, 0x726439, 0xFFFF00, 0xFFFF7F, 0xDDDD00, 0xDDDD6E, 0xB8B800, 0xB8B85C,
    0x959500, 0x95954A, 0x727200, 0x727239, 0xBFFF00, 0xDFFF7F, 0xA5DD00, 0xC1DD6E,
    0x8AB800, 0xA1B85C, 0x709500, 0x83954A, 0x567200, 0x647239, 0x7FFF00, 0xBFFF7F,
    0x6EDD00, 0xA5DD6E, 0x5CB800, 0x8AB85C, 0x4A9500, 0x70954A, 0x397200, 0x567239,
    0x3FFF00, 0x9FFF7F, 0x37DD00, 0x8ADD6E, 0x2EB800, 0x73B85C, 0x259500, 0x5D954A,
    0x1C7200, 0x477239, 0x00FF00, 0x7FFF7F, 0x00DD00, 0x6EDD6E, 0x00B800, 0x5CB85C,
    0x009500, 0x4A954A, 0x007200, 0x397239, 0x00FF3F, 0x7FFF9F, 0x00DD37, 0x6EDD8A,
    0x00B82E, 0x5CB873, 0x009525, 0x4A955D, 0x00721C, 0x397247, 0x00FF7F, 0x7FFFBF,
    0x00DD6E, 0x6EDDA5, 0x00B85C, 0x5CB88A, 0x00954A, 0x4A9570, 0x007239, 0x397256,
    0x00FFBF, 0x7FFFDF, 0x00DDA5, 0x6EDDC1, 0x00B88A, 0x5CB8A1, 0x009570, 0x4A9583,
    0x007256, 0x397264, 0x00FFFF, 0x7FFFFF, 0x00DDDD, 0x6EDDDD, 0x00B8B8, 0x5CB8B8,
    0x009595, 0x4A9595, 0x007272, 0x397272, 0x00BFFF, 0x7FDFFF, 0x00A5DD, 0x6EC1DD,
    0x008AB8, 0x5CA1B8, 0x007095, 0x4A8395, 0x005672, 0x396472, 0x007FFF, 0x7FBFFF,
    0x006EDD, 0x6EA5DD, 0x005CB8, 0x5C8AB8, 0x004A95, 0x4A7095, 0x003972, 0x395672,
    0x003FFF, 0x7F9FFF, 0x0037DD, 0x6E8ADD, 0x002EB8, 0x5C73B8, 0x002595, 0x4A5D95,
    0x001C72, 0x394772, 0x0000FF, 0x7F7FFF, 0x0000DD, 0x6E6EDD, 0x0000B8, 0x5C5CB8,
    0x000095, 0x4A4A95, 0x000072, 0x393972, 0x3F00FF, 0x9F7FFF, 0x3700DD, 0x8A6EDD,
    0x2E00B8, 0x735CB8, 0x250095, 0x5D4A95, 0x1C0072, 0x473972, 0x7F00FF, 0xBF7FFF,
    0x6E00DD, 0xA56EDD, 0x5C00B8, 0x8A5CB8, 0x4A0095, 0x704A95, 0x390072, 0x563972,
    0xBF00FF, 0xDF7FFF, 0xA500DD, 0xC16EDD, 0x8A00B8, 0xA15CB8, 0x700095, 0x834A95,
    0x560072, 0x643972, 0xFF00FF, 0xFF7FFF, 0xDD00DD, 0xDD6EDD, 0xB800B8, 0xB85CB8,
    0x950095, 0x954A95, 0x720072, 0x723972, 0xFF00BF, 0xFF7FDF, 0xDD00A5, 0xDD6EC1,
    0xB8008A, 0xB85CA1, 0x950070, 0x954A83, 0x720056, 0x723964, 0xFF007F, 0xFF7FBF,
    0xDD006E, 0xDD6EA5, 0xB8005C, 0xB85C8A, 0x95004A, 0x954A70, 0x720039, 0x723956,
    0xFF003F, 0xFF7F9F, 0xDD0037, 0xDD6E8A, 0xB8002E, 0xB85C73, 0x950025, 0x954A5D,
    0x72001C, 0x723947, 0x545454, 0x767676, 0x989898, 0xBABABA, 0xDCDCDC, 0xFFFFFF,
};

// Builds the 256-entry palette in order: ten fixed entries, a 6×6×6 cube of the six levels (216
// entries), 20 greys and ten more fixed entries, 10 + 216 + 20 + 10 = 256, each made opaque with
// the alpha byte 0xFF000000.
std::vector<uint32_t> newer_palette() {
    static const uint32_t kFirst[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                        0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static const uint32_t kLast[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                       0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    static const uint32_t kLevels[6] = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF};
    std::vector<uint32_t> p;
    p.reserve(256);
    for (uint32_t c : kFirst)
        p.push_back(0xFF000000 | c);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back(0xFF000000 | (kLevels[r] << 16) | (kLevels[g] << 8) | kLevels[b]);
    for (uint32_t i = 0; i < 20; ++i) {
        // Spreads the greys evenly from 0 to 255: i = 0 gives 0, i = 10 gives 134 (2550 / 19
        // rounded down), and i = 19 gives 255.
        uint32_t v = i * 255 / 19;
        p.push_back(0xFF000000 | (v << 16) | (v << 8) | v);
    }
    for (uint32_t c : kLast)
        p.push_back(0xFF000000 | c);
    return p;
}

// The map that incoming indices are resolved against, unlike the desired state's map, which
// writing uses.
YT_Color_Map& current_map(YT_Stream& stream) { return stream.current_state().get<YT_Color_Map>(); }

// Marks the colour map dirty and syncs it, so the map that an index refers to is on the stream
// before the index.
YT_Result::Enum sync_color_map(YT_Stream& stream) {
    stream.desired_state.dirty |= YT_Attribute_State::Color_Map_Bit;
    return stream.desired_state.sync(stream, YT_Attribute_State::Color_Map_Bit);
}

int cube_position(uint32_t rgba) {
    // (c * 1536) >> 16 equals c * 6 / 256 rounded down, which folds each 0..255 channel onto 0..5:
    // 0xFF gives 5, 0x80 gives 3, 0x33 gives 1, so pure red 0xFF0000 yields 36 * 5 = 180.
    int r = static_cast<int>((((rgba >> 16) & 0xFF) * 1536) >> 16);
    int g = static_cast<int>((((rgba >> 8) & 0xFF) * 1536) >> 16);
    int b = static_cast<int>(((rgba & 0xFF) * 1536) >> 16);
    return 36 * r + 6 * g + b;
}

}  // namespace

// ---------------------------------------------------------------------------
// YT_Color

void YT_Color::set_index(int index, const YT_Color_Map& map) {
    // An out-of-range index is thrown as Improper_Use, not returned as a result.
    if (index < 0 || index >= map.size())
        throw YT_Result::Improper_Use;
    index_ = index;
    rgba_ = map.entry(index);
}

bool YT_Color::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Color*>(&other);
    // The class code, the RGBA and the index must all match, so the same RGBA given directly and
    // given through an index compare unequal.
    return o != nullptr && o->class_code() == class_code() && o->rgba_ == rgba_ && o->index_ == index_;
}

YT_Result::Enum YT_Color::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    int index = index_;
    // A colour with no index is mapped onto a copy of the desired map only when the stream writes
    // indexed colours; a mode that finds no match leaves the index at -1, so the direct form is
    // written.
    if (mapping_ != No_Mapping && index == -1 && stream.indexed_colors) {
        stream.desired_state.dirty |= YT_Attribute_State::Color_Map_Bit;
        YT_Color_Map map(stream.desired_state.get<YT_Color_Map>());
        index = map.map_color(rgba_, mapping_);
    }
    if (index != -1) {
        YT_TRY(sync_color_map(stream));
        // Only indices 0..255 fit the one-byte 'c' form; larger indices, and every index in ASCII,
        // are written as "C n".
        if (stream.binary_opcodes && index >= 0 && index <= 255) {
            YT_TRY(stream.write_byte('c'));
            return stream.write_byte(static_cast<uint8_t>(index));
        }
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text("C "));
        return stream.write_ascii_int(index);
    }
    // Direct colours are written as opcode byte 0x03 and the RGBA in binary, or as (Color ...) in
    // ASCII.
    if (stream.binary_opcodes) {
        YT_TRY(stream.write_byte(0x03));
        return stream.write_rgba(rgba_);
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Color "));
    YT_TRY(stream.write_ascii_rgba(rgba_));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Color::read_ascii(YT_Stream& stream) {
    int index = -1;
    YT_TRY(stream.read_ascii_color(rgba_, true, index));
    // A non-negative INDEX from read_ascii_color means the value was given as a map index, so the
    // RGBA is looked up and the current state's map is marked dirty.
    if (index >= 0) {
        YT_Color_Map& map = current_map(stream);
        if (index >= map.size())
            return YT_Result::Bad_Data;  // neither a colour nor an index of the map
        rgba_ = map.entry(index);
        stream.current_state().dirty |= YT_Attribute_State::Color_Map_Bit;
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Color::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    YT_Result::Enum r = YT_Result::Ok;
    if (opcode.token_type() == YT_Opcode::Single_Byte) {
        switch (opcode.opcode_byte()) {
        case 0x03:
            YT_TRY(stream.read_rgba(rgba_));
            index_ = -1;
            break;
        case 'C':
        case 'c': {
            int32_t index = 0;
            // 'C' carries a decimal index and 'c' a single byte, so 'c' can only reach indices
            // 0..255.
            if (opcode.opcode_byte() == 'C') {
                YT_TRY(stream.read_ascii_int(index));
                if (index < 0)
                    return YT_Result::Bad_Data;
            } else {
                uint8_t b;
                YT_TRY(stream.read_byte(b));
                index = b;
            }
            index_ = index;
            stream.current_state().dirty |= YT_Attribute_State::Color_Map_Bit;
            YT_Color_Map& map = current_map(stream);
            // An index past the end of the current map is kept, with RGBA 0, instead of being
            // rejected as it is in read_ascii.
            rgba_ = index < map.size() ? map.entry(index) : 0;
            break;
        }
        default:
            return YT_Result::Unexpected_Opcode;
        }
    } else if (opcode.is_keyword("(Color")) {
        // Stage 1 records that the colour has been read, so a call resumed after More_Data_Needed
        // during the skip to the closing parenthesis does not read the colour again.
        if (stage_ == 0) {
            r = read_ascii(stream);
            if (r != YT_Result::Ok)
                return r;
            stage_ = 1;
        }
        r = opcode.skip(stream);
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        stage_ = 0;
        // A colour read from (Color ...) is kept as a direct RGBA with index -1, even when the
        // record gave an index.
        index_ = -1;
    } else {
        return YT_Result::Unexpected_Opcode;
    }
    materialized = true;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// YT_Color_Map

YT_Color_Map::YT_Color_Map(int version) {
    // Streams of version 38 and later get the built palette; older ones get the fixed table, each
    // entry made opaque.
    if (version >= 38) {
        entries_ = newer_palette();
    } else {
        entries_.reserve(256);
        for (uint32_t c : kOldPalette)
            entries_.push_back(0xFF000000 | c);
    }
}

void YT_Color_Map::set(int size, const uint32_t* entries, YT_Stream& stream) {
    // A negative size gives an empty map; each set takes a new incarnation from the stream's
    // counter, which equals uses to match maps without comparing their entries.
    entries_.assign(entries, entries + (size > 0 ? size : 0));
    incarnation_ = stream.incarnation++;
}

void YT_Color_Map::clear() {
    entries_.clear();
    incarnation_ = -2;
}

int YT_Color_Map::closest_index(uint32_t rgba, int index) const {
    if (entries_.empty())
        return -1;
    // The hinted INDEX is returned straight away when its entry matches exactly, and the scan is
    // skipped.
    if (index >= 0 && index < size() && entries_[static_cast<size_t>(index)] == rgba)
        return index;
    int best = 0;
    // The starting distance 0x80000 (524288) is larger than the largest possible sum, 4 * 255² =
    // 260100, so the first entry always becomes the best; on ties the earliest entry is kept.
    int64_t best_distance = 0x80000;
    for (int i = 0; i < size(); ++i) {
        uint32_t e = entries_[static_cast<size_t>(i)];
        int64_t d = 0;
        // All four bytes, alpha included, count toward the squared distance.
        for (int shift = 0; shift < 32; shift += 8) {
            int64_t delta = static_cast<int64_t>((rgba >> shift) & 0xFF) - static_cast<int64_t>((e >> shift) & 0xFF);
            d += delta * delta;
        }
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

int YT_Color_Map::map_color(uint32_t rgba, int mode) const {
    int cube = cube_position(rgba);
    // Exact means the map entry at the cube position equals RGBA, alpha included.
    bool exact = cube < size() && entries_[static_cast<size_t>(cube)] == rgba;
    switch (mode) {
    // Cube_Exact gives the cube position only on an exact match; Cube gives it unconditionally;
    // Exact falls back to a full scan and accepts only a zero-distance entry; Best takes the
    // nearest entry; any other mode gives -1.
    case YT_Color::Cube_Exact_Mapping: return exact ? cube : -1;
    case YT_Color::Cube_Mapping: return cube;
    case YT_Color::Exact_Mapping: {
        if (exact)
            return cube;
        int closest = closest_index(rgba);
        return (closest >= 0 && entries_[static_cast<size_t>(closest)] == rgba) ? closest : -1;
    }
    case YT_Color::Best_Mapping: return exact ? cube : closest_index(rgba);
    default: return -1;
    }
}

bool YT_Color_Map::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Color_Map*>(&other);
    if (o == nullptr || o->size() != size())
        return false;
    // Maps of equal size match when they share an incarnation, are both empty, or hold equal
    // entries.
    return o->incarnation_ == incarnation_ || size() == 0 || o->entries_ == entries_;
}

YT_Result::Enum YT_Color_Map::write_if_changed(YT_Stream& stream) {
    stream.current_state().dirty |= YT_Attribute_State::Color_Map_Bit;
    YT_Color_Map& current = current_map(stream);
    // Nothing is written when the current map already matches; otherwise the current state takes a
    // copy under a new incarnation before the map is written, so later indices resolve against it.
    if (equals(current))
        return YT_Result::Ok;
    current.set(size(), entries_.data(), stream);
    return write(stream);
}

// A map of 1 to 256 entries has a binary form; others are written in ASCII,
// never as a size byte that would read back as another size.
YT_Result::Enum YT_Color_Map::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    int n = size();
    if (stream.binary_opcodes && n >= 1 && n <= 256) {
        YT_TRY(stream.write_byte('{'));
        // The size counts everything after itself: the 2-byte id 1, the count byte, 4 bytes per
        // entry and the closing '}', so 16 entries give 68.
        YT_TRY(stream.write_uint32(static_cast<uint32_t>(4 * n + 4)));
        YT_TRY(stream.write_uint16(1));
        // A map of 256 entries is written with count 0, which the reader turns back into 256.
        YT_TRY(stream.write_byte(static_cast<uint8_t>(n == 256 ? 0 : n)));
        for (uint32_t e : entries_)
            YT_TRY(stream.write_rgba(e));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(ColorMap "));
    YT_TRY(stream.write_ascii_int(n));
    for (int i = 0; i < n; ++i) {
        // Entries are written four to a line, each line opening with a tab.
        if (i % 4 == 0) {
            YT_TRY(stream.new_line());
            YT_TRY(stream.write_byte('\t'));
        } else {
            YT_TRY(stream.write_byte(' '));
        }
        YT_TRY(stream.write_ascii_rgba(entries_[static_cast<size_t>(i)]));
    }
    return stream.write_byte(')');
}

// Stages: 0 size, 1 entries, 2 close, 3 the background of old streams.
YT_Result::Enum YT_Color_Map::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // The binary form is an extended binary record with id 1; the ASCII form is the (ColorMap
    // keyword.
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary && opcode.binary_id() == 1;
    bool ascii = opcode.is_keyword("(ColorMap");
    if (!binary && !ascii)
        return YT_Result::Unexpected_Opcode;
    auto fail = [&](YT_Result::Enum r) { return yt_end_stage(r, stage_); };
    YT_Result::Enum r = YT_Result::Ok;
    if (stage_ == 0) {
        incarnation_ = stream.incarnation++;
        if (binary) {
            uint8_t n;
            r = stream.read_byte(n);
            // A count byte of 0 means 256 entries, matching the writer.
            declared_ = n == 0 ? 256 : n;
        } else {
            int32_t n = 0;
            r = stream.read_ascii_int(n);
            // ASCII counts outside 0..65535 are Bad_Data.
            if (r == YT_Result::Ok && (n < 0 || n > 65535))
                r = YT_Result::Bad_Data;
            declared_ = n;
        }
        if (r != YT_Result::Ok)
            return fail(r);
        incarnation_ = stream.incarnation++;
        // Entries are appended one at a time, so size() tells a resumed call how many are still
        // missing.
        entries_.clear();  // filled as the entries arrive
        stage_ = 1;
    }
    while (stage_ == 1 && size() < declared_) {
        uint32_t rgba = 0;
        r = binary ? stream.read_rgba(rgba) : stream.read_ascii_rgba(rgba);
        if (r != YT_Result::Ok)
            return fail(r);
        entries_.push_back(rgba);
    }
    if (stage_ == 1)
        stage_ = 2;
    if (stage_ == 2) {
        if (binary) {
            uint8_t close = 0;
            r = stream.read_byte(close);
            if (r == YT_Result::Ok && close != '}')
                r = YT_Result::Bad_Data;
        } else {
            // In ASCII, everything up to the closing parenthesis is skipped.
            r = opcode.skip(stream);
        }
        if (r != YT_Result::Ok)
            return fail(r);
        stage_ = 3;
    }
    stage_ = 0;
    materialized = true;
    // For streams before version 25, a background built from entry 0 is dispatched, and its result
    // becomes the result of this read.
    if (stream.read_version() < 25 && size() > 0) {
        // Old streams carry their background as entry 0 of the map.
        YT_Background background(YT_Color(0, *this));
        return background.dispatch(stream);
    }
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// YT_Background

bool YT_Background::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Background*>(&other);
    return o != nullptr && o->color_.rgba_ == color_.rgba_ && o->color_.index_ == color_.index_;
}

YT_Result::Enum YT_Background::write(YT_Stream& stream) {
    // From version 600 on, no background record is written, and the call still returns Ok.
    if (stream.version() >= 600)
        return YT_Result::Ok;
    YT_TRY(stream.begin_record());
    YT_TRY(stream.new_line());
    // An index is written only for streams of indexed colours, and only after the map it refers to
    // is synchronized; otherwise the RGBA is written.
    if (stream.indexed_colors && color_.index_ != -1) {
        YT_TRY(sync_color_map(stream));
        YT_TRY(stream.write_text("(Background "));
        YT_TRY(stream.write_ascii_int(color_.index_));
    } else {
        YT_TRY(stream.write_text("(Background "));
        YT_TRY(stream.write_ascii_rgba(color_.rgba_));
    }
    return stream.write_byte(')');
}

YT_Result::Enum YT_Background::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(Background"))
        return YT_Result::Unexpected_Opcode;
    // Stage 1 keeps the colour already read, so a resumed call only continues the skip to the
    // closing parenthesis.
    if (stage_ == 0) {
        YT_TRY(color_.read_ascii(stream));
        stage_ = 1;
    }
    YT_Result::Enum r = opcode.skip(stream);
    if (r != YT_Result::Ok) {
        if (r != YT_Result::More_Data_Needed)
            stage_ = 0;
        return r;
    }
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}
