/*
 * Reads and writes raster picture records in binary and ASCII form for two record kinds that share
 * one YT_Raster core and differ only by their format table, keyword and sync mask. Writing runs
 * write, then prepare (which may recode the data), then the attribute sync, an optional transform,
 * and finally write_binary or write_ascii. Reading can resume: read_operands hands off to
 * read_binary or read_ascii, which advance stage_ one field at a time and return early on
 * More_Data_Needed. stage_, reading_, map_reader_ and the nested map objects keep their state for
 * the next call. The pixel data is either borrowed from the caller or held in owned_, and data_
 * points at whichever holds it.
 */
#include "y2d/YT_Image.h"

#include <cstring>
#include <utility>

#include "y2d/YT_Color.h"
#include "y2d/YT_Group3X.h"
#include "y2d/YT_Image_Color_Map.h"

namespace {

// Table of the formats an Image record accepts: code, the quoted word of the ASCII form, and how
// the colour map travels. Bitonal, group 3X and mapped carry a map inside the record; the others
// carry none.
const YT_Raster::Format_Row kImageFormats[] = {
    {YT_Raster::Bitonal, "bitonal", YT_Raster::Map},   {YT_Raster::Group3X, "group 3X", YT_Raster::Map},
    {YT_Raster::Indexed, "indexed", YT_Raster::No_Map}, {YT_Raster::Mapped, "mapped", YT_Raster::Map},
    {YT_Raster::RGB, "RGB", YT_Raster::No_Map},         {YT_Raster::RGBA, "RGBA", YT_Raster::No_Map},
    {YT_Raster::JPEG, "JPEG", YT_Raster::No_Map},
};

// Formats of the Group4PNGImage record. Only group 4X carries a map, preceded in ASCII by its byte
// count.
const YT_Raster::Format_Row kGroup4PNGFormats[] = {
    {YT_Raster::Group4X, "group 4X", YT_Raster::Counted_Map},
    {YT_Raster::Group4, "Group4", YT_Raster::No_Map},
    {YT_Raster::PNG, "PNG", YT_Raster::No_Map},
};

// Visibility, URL, layer, viewport, block reference, node; and the colour map.
constexpr uint32_t kImageMask = 0x24210c;
// Added to the image mask for indexed pictures in YT_Image::sync_mask, because the indexed format
// carries no map of its own.
constexpr uint32_t kColorMapBit = 0x200;

// Bytes written per call for the RGBA conversion.
constexpr size_t kPiece = 65536;

// The RGBA format holds one 32-bit value per pixel (little-endian in
// memory) and writes it as red, green, blue, alpha: the same exchange of the
// first and third byte turns either form into the other. Bytes beyond the
// last whole pixel pass unchanged.
void swap_rgba(std::vector<uint8_t>& bytes, const uint8_t* from, size_t count) {
    // The whole range is copied first so that trailing bytes of a partial pixel are kept as they
    // are.
    bytes.assign(from, from + count);
    // i + 4 <= count stops before a partial pixel. With count 10, pixels at 0 and 4 are swapped
    // and bytes 8 and 9 pass unchanged.
    for (size_t i = 0; i + 4 <= count; i += 4)
        std::swap(bytes[i], bytes[i + 2]);
}

}  // namespace

// ---------------------------------------------------------------------------

YT_Raster::YT_Raster(const Format_Row* formats, int format_count, const char* keyword, uint32_t sync_mask)
    : formats_(formats), format_count_(format_count), keyword_(keyword), sync_mask_(sync_mask) {}

// The base part is copied by YT_Drawable's copy constructor; the raster fields then come from the
// assignment.
YT_Raster::YT_Raster(const YT_Raster& other) : YT_Drawable(other) { *this = other; }

YT_Raster& YT_Raster::operator=(const YT_Raster& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    formats_ = other.formats_;
    format_count_ = other.format_count_;
    keyword_ = other.keyword_;
    sync_mask_ = other.sync_mask_;
    rows_ = other.rows_;
    columns_ = other.columns_;
    format_ = other.format_;
    identifier_ = other.identifier_;
    map_ = other.map_;
    has_map_ = other.has_map_;
    data_size_ = other.data_size_;
    owned_ = other.owned_;
    // Data that other owns must point into this object's own copy of owned_, not into other's
    // buffer. Borrowed data keeps the caller's pointer, shared by both objects.
    data_ = other.data_ == other.owned_.data() ? owned_.data() : other.data_;
    min_ = other.min_;
    max_ = other.max_;
    transformed_ = other.transformed_;
    // A copy starts with no read in progress. The read-state members (reading_, map_reader_, the
    // map token and record, body_start_) are not taken from other.
    stage_ = 0;
    return *this;
}

// Without COPY, or with null data, data_ borrows the caller's buffer, which must stay valid for as
// long as the image uses it. With COPY, SIZE bytes are copied into owned_.
void YT_Raster::set_picture(uint16_t rows, uint16_t columns, int format, int32_t identifier,
                            const std::vector<uint32_t>* map, uint32_t size, const uint8_t* data,
                            const YT_Logical_Point& min, const YT_Logical_Point& max, bool copy) {
    rows_ = rows;
    columns_ = columns;
    format_ = format;
    identifier_ = identifier;
    has_map_ = map != nullptr;
    map_ = map != nullptr ? *map : std::vector<uint32_t>();
    data_size_ = size;
    min_ = min;
    max_ = max;
    try {
        if (copy && data != nullptr) {
            owned_.assign(data, data + size);
            data_ = owned_.data();
        } else {
            owned_.clear();
            data_ = data;
        }
    } catch (const std::bad_alloc&) {
        // Allocation failure reaches the caller as a thrown YT_Result value, not as a return code.
        // The fields above are already replaced by then.
        throw YT_Result::No_Memory;
    }
}

// Takes over the vector without copying. data_size_ follows the vector's length.
void YT_Raster::take_data(std::vector<uint8_t>&& bytes) {
    owned_ = std::move(bytes);
    data_ = owned_.data();
    data_size_ = static_cast<uint32_t>(owned_.size());
}

// Searches only this record kind's own table, so an Image never finds group 4 or PNG codes, and a
// Group4PNGImage never finds RGB.
const YT_Raster::Format_Row* YT_Raster::find_format(int code) const {
    for (int i = 0; i < format_count_; ++i)
        if (formats_[i].code == code)
            return &formats_[i];
    return nullptr;
}

// Both corners go through the stream transform. The rotation then decides which transformed corner
// supplies each coordinate of the new min and max; 180 swaps the corners whole. Rotations other
// than 0, 90, 180 and 270 throw Not_For_This_Object.
void YT_Raster::transform(YT_Stream& stream) {
    YT_Logical_Point a = min_.transform(stream), b = max_.transform(stream);
    switch (stream.transform_rotation) {
    case 0: min_ = a, max_ = b; break;
    case 90: min_ = {b.m_x, a.m_y}, max_ = {a.m_x, b.m_y}; break;
    case 180: min_ = b, max_ = a; break;
    case 270: min_ = {a.m_x, b.m_y}, max_ = {b.m_x, a.m_y}; break;
    default: throw YT_Result::Not_For_This_Object;
    }
    transformed_ = true;
}

// ---------------------------------------------------------------------------
// Writing.

YT_Result::Enum YT_Raster::write(YT_Stream& stream) {
    // The pending drawable is written before anything is checked.
    YT_TRY(stream.flush_pending());
    if (rows_ == 0 || columns_ == 0 || data_ == nullptr)
        return YT_Result::Improper_Use;
    // The first check rejects foreign formats before prepare runs. The row is looked up again
    // after prepare, since prepare may change format_ (bitonal becomes group 3X).
    if (find_format(format_) == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_TRY(prepare(stream));
    const Format_Row* row = find_format(format_);
    // A map-carrying format needs 1 to 256 entries. In binary its count is one byte with 0
    // standing for 256, so an empty map cannot be written.
    if (row->map != No_Map) {
        if (!has_map_)
            return YT_Result::Write_Failed;
        if (map_.empty() || map_.size() > 256)
            return YT_Result::Bad_Data;  // its size byte would read back as 256
    }
    // Attributes are synced after prepare succeeds, so a failed conversion leaves the stream state
    // untouched.
    YT_TRY(stream.desired_state.sync(stream, sync_mask()));
    if (stream.apply_transform)
        transform(stream);
    return stream.binary_opcodes ? write_binary(stream, *row) : write_ascii(stream, *row);
}

// The size field counts everything after itself except '{'. That is 31 fixed bytes (format 2,
// columns 2, rows 2, corners 16, identifier 4, data size 4, '}' 1), plus the data, plus 4 per map
// entry and 1 count byte. Example: a mapped picture with 2 entries and 100 data bytes gives 100 +
// 9 + 31 = 140.
YT_Result::Enum YT_Raster::write_binary(YT_Stream& stream, const Format_Row& row) {
    uint64_t map_bytes = row.map != No_Map ? 4 * map_.size() + 1 : 0;
    uint64_t size = static_cast<uint64_t>(data_size_) + map_bytes + 31;
    if (size > 0xFFFFFFFFu)
        return YT_Result::Bad_Data;  // does not fit the size field
    // Both corners are made relative before any byte goes out. The ASCII form writes min_ and max_
    // as they stand.
    YT_Logical_Point corners[2] = {stream.relative_point(min_), stream.relative_point(max_)};
    YT_TRY(stream.write_byte('{'));
    YT_TRY(stream.write_uint32(static_cast<uint32_t>(size)));
    YT_TRY(stream.write_uint16(static_cast<uint16_t>(format_)));
    YT_TRY(stream.write_uint16(columns_));
    YT_TRY(stream.write_uint16(rows_));
    YT_TRY(stream.write_points32(2, corners));
    YT_TRY(stream.write_int32(identifier_));
    if (row.map != No_Map)
        YT_TRY(yt_write_map_entries(stream, map_));
    YT_TRY(stream.write_uint32(data_size_));
    if (format_ == YT_Raster::RGBA) {
        std::vector<uint8_t> piece;
        // RGBA is swapped in pieces so that the temporary buffer stays at most 64 KiB. kPiece is a
        // multiple of 4, so every piece starts on a pixel boundary.
        for (uint32_t at = 0; at < data_size_; at += kPiece) {
            size_t n = data_size_ - at < kPiece ? data_size_ - at : kPiece;
            swap_rgba(piece, data_ + at, n);
            YT_TRY(stream.write_bytes(n, piece.data()));
        }
    } else {
        YT_TRY(stream.write_bytes(data_size_, data_));
    }
    return stream.write_byte('}');
}

// The record is written as keyword, quoted format word, identifier, columns,rows, both corners, an
// optional map, then "(size hex...)" and the record's closing parenthesis.
YT_Result::Enum YT_Raster::write_ascii(YT_Stream& stream, const Format_Row& row) {
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text(keyword_));
    YT_TRY(stream.write_ascii_string(row.word, true));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_int(identifier_));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_point(YT_Logical_Point(columns_, rows_)));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_point(min_));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_point(max_));
    // Group 4X puts the map's binary byte count ahead of the map, 4 per entry plus 1. Two entries
    // give 9.
    if (row.map == Counted_Map) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_uint(static_cast<uint32_t>(4 * map_.size() + 1)));
    }
    if (row.map != No_Map) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(yt_write_image_color_map(stream, map_));
    }
    YT_TRY(stream.write_text(" ("));
    YT_TRY(stream.write_ascii_uint(data_size_));
    YT_TRY(stream.write_byte(' '));
    // Unlike the binary path, RGBA is swapped in one buffer the size of the whole picture.
    if (format_ == YT_Raster::RGBA) {
        std::vector<uint8_t> swapped;
        swap_rgba(swapped, data_, data_size_);
        YT_TRY(stream.write_hex_bytes(swapped.size(), swapped.data()));
    } else {
        YT_TRY(stream.write_hex_bytes(data_size_, data_));
    }
    return stream.write_text("))");
}

// ---------------------------------------------------------------------------
// Reading. Stages of the binary form: 1 columns, 2 rows, 3 min, 4 max,
// 5 identifier, 6 map count, 7 map entries, 8 data size, 9 data, 10 '}'.
// ASCII: 1 format word, 2 identifier, 3 columns,rows, 4 min, 5 max, 6 map
// byte count, 7 map, 8 '(', 9 data size, 10 data, 11 the rest.

YT_Result::Enum YT_Raster::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // body_start_ is recorded once, at the first call for a record, so skip_operands can find the
    // record's end even after a partial read.
    if (stage_ == 0 && body_start_ < 0)
        body_start_ = stream.logical_position;
    YT_Result::Enum r = YT_Result::Unexpected_Opcode;
    // Only the keyword without its trailing space is compared: "(Image " matches the token
    // "(Image".
    if (opcode.token_type() == YT_Opcode::Extended_Binary)
        r = read_binary(opcode, stream);
    else if (opcode.token_type() == YT_Opcode::Extended_Ascii && std::strncmp(opcode.token_text(), keyword_,
                                                                               std::strlen(keyword_) - 1) == 0)
        r = read_ascii(opcode, stream);
    // On More_Data_Needed stage_ and the partial readers stay as they are, so the next call
    // resumes. Any other failure resets them so the next record starts fresh.
    if (r != YT_Result::Ok) {
        if (r != YT_Result::More_Data_Needed) {
            stage_ = 0;
            reading_.reset();
            map_reader_.reset();
        }
        return r;
    }
    stage_ = 0;
    body_start_ = -1;
    transformed_ = false;
    // A rotation the transform rejects is thrown, then turned back into a return value here.
    // stage_ is already 0 and materialized stays unset.
    if (stream.apply_transform) {
        try {
            transform(stream);
        } catch (YT_Result::Enum thrown) {
            return thrown;
        }
    }
    materialized = true;
    return YT_Result::Ok;
}

// The partial read state is dropped before skipping, and body_start_ is cleared for the next
// record.
YT_Result::Enum YT_Raster::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    stage_ = 0;
    reading_.reset();
    YT_Result::Enum r = yt_skip_record(opcode, stream, body_start_);
    body_start_ = -1;
    return r;
}

// reading_ gathers data_size_ bytes across calls. RGBA arrives as red, green, blue, alpha and is
// swapped back to the in-memory order before the bytes are owned.
YT_Result::Enum YT_Raster::read_data(YT_Stream& stream, bool hex) {
    YT_TRY(reading_.read(stream, data_size_, hex ? YT_Byte_Field::Hex : YT_Byte_Field::Raw));
    std::vector<uint8_t>& bytes = reading_.bytes();
    if (format_ == YT_Raster::RGBA) {
        std::vector<uint8_t> pixels;
        swap_rgba(pixels, bytes.data(), bytes.size());
        bytes.swap(pixels);
    }
    take_data(std::move(bytes));
    reading_.reset();
    return YT_Result::Ok;
}

YT_Result::Enum YT_Raster::read_binary(const YT_Opcode& opcode, YT_Stream& stream) {
    if (stage_ == 0) {
        // The binary format comes from the opcode's id, not from the operands, so stage 0 only
        // validates it.
        format_ = opcode.binary_id();
        if (format_ == Bitonal || find_format(format_) == nullptr)
            return YT_Result::Bad_Data;  // bitonal pictures travel coded
        stage_ = 1;
    }
    const Format_Row* row = find_format(format_);
    // Each case either finishes its field and falls through to ++stage_, or leaves through YT_TRY
    // with stage_ unchanged so the same field is retried on the next call.
    for (;;) {
        switch (stage_) {
        case 1: YT_TRY(stream.read_uint16(columns_)); break;
        case 2: YT_TRY(stream.read_uint16(rows_)); break;
        case 3:
        case 4: {
            YT_Logical_Point d;
            YT_TRY(stream.read_points32(1, &d));
            (stage_ == 3 ? min_ : max_) = stream.absolute_point(d);
            break;
        }
        case 5: YT_TRY(stream.read_int32(identifier_)); break;
        case 6:
            // The binary form has no flag for the map: the format table alone decides whether the
            // count and entries follow.
            has_map_ = row->map != No_Map;
            map_.clear();
            break;
        case 7:
            if (has_map_)
                YT_TRY(map_reader_.read(stream, map_));
            break;
        case 8: {
            YT_TRY(stream.read_uint32(data_size_));
            uint64_t map_bytes = row->map != No_Map ? 4 * static_cast<uint64_t>(map_.size()) + 1 : 0;
            // The record's own size must equal the total the writer computed. For example, 100
            // data bytes with a 2-entry map need 140, and anything else is Bad_Data before any
            // data is read.
            if (static_cast<uint64_t>(data_size_) + map_bytes + 31 != opcode.binary_count())
                return YT_Result::Bad_Data;  // the data size disagrees with the record's own size
            reading_.reset();
            break;
        }
        case 9: YT_TRY(read_data(stream, false)); break;
        case 10: {
            uint8_t b;
            YT_TRY(stream.read_byte(b));
            return b == '}' ? YT_Result::Ok : YT_Result::Bad_Data;
        }
        default: return YT_Result::Not_For_This_Object;
        }
        ++stage_;
    }
}

YT_Result::Enum YT_Raster::read_ascii(const YT_Opcode& opcode, YT_Stream& stream) {
    if (stage_ == 0)
        stage_ = 1;
    for (;;) {
        switch (stage_) {
        case 1: {
            std::string word;
            // Reads a word of at most 40 characters. If several table words matched, the last
            // would win; 0 is no format code, so no match is reported as unknown.
            YT_TRY(stream.read_ascii_string(40, false, word));
            format_ = 0;
            for (int i = 0; i < format_count_; ++i)
                if (word == formats_[i].word)
                    format_ = formats_[i].code;
            if (format_ == 0)
                return YT_Result::Unknown_Image_Format;
            break;
        }
        case 2:
            YT_TRY(stream.read_ascii_int(identifier_));
            // The identifier is read first, so the rejection comes only after it.
            if (format_ == Bitonal)
                return YT_Result::Bad_Data;
            break;
        case 3: {
            YT_Logical_Point size;
            YT_TRY(stream.read_ascii_point(size));
            // Columns and rows are 16-bit, so values outside 0 to 65535 are refused rather than
            // truncated.
            if (size.m_x < 0 || size.m_x > 0xFFFF || size.m_y < 0 || size.m_y > 0xFFFF)
                return YT_Result::Bad_Data;
            columns_ = static_cast<uint16_t>(size.m_x);
            rows_ = static_cast<uint16_t>(size.m_y);
            break;
        }
        case 4: YT_TRY(stream.read_ascii_point(min_)); break;
        case 5: YT_TRY(stream.read_ascii_point(max_)); break;
        case 6:
            has_map_ = false;
            map_.clear();
            // map_count_ is 1 when a nested map must follow and 0 otherwise. Group 4X decides by
            // its byte count, where zero means no map, and No_Map formats never read one.
            map_count_ = 1;
            if (find_format(format_)->map == Counted_Map) {
                uint32_t bytes = 0;
                YT_TRY(stream.read_ascii_uint(bytes));
                map_count_ = bytes != 0 ? 1 : 0;
            } else if (find_format(format_)->map == No_Map) {
                map_count_ = 0;
            }
            break;
        case 7:
            if (map_count_ != 0) {
                YT_TRY(read_ascii_map(stream));
                has_map_ = true;
            }
            break;
        case 8: {
            YT_TRY(stream.skip_white_space());
            uint8_t b;
            YT_TRY(stream.read_byte(b));
            if (b != '(')
                return YT_Result::Bad_Data;
            // The opened data parenthesis is counted in the stream's nesting depth before the rest
            // is skipped in stage 11.
            ++stream.depth;
            break;
        }
        case 9: {
            YT_TRY(stream.read_ascii_uint(data_size_));
            reading_.reset();
            break;
        }
        case 10: YT_TRY(read_data(stream, true)); break;
        case 11: return opcode.skip(stream);
        default: return YT_Result::Not_For_This_Object;
        }
        ++stage_;
    }
}

YT_Result::Enum YT_Raster::read_ascii_map(YT_Stream& stream) {
    // The token object is allocated once and kept for later maps. The nested record exists only
    // while one map is being read.
    if (!map_token_) {
        map_token_.reset(new (std::nothrow) YT_Opcode());
        if (!map_token_)
            return YT_Result::No_Memory;
    }
    // The token is read only when no record is in progress, so a resumed call continues the same
    // nested record instead of reading a new token.
    if (!map_record_) {
        YT_TRY(map_token_->read_token(stream, false));
        map_record_.reset(yt_create_image_color_map(*map_token_));
        if (!map_record_)
            return YT_Result::Bad_Data;  // no colour map where one belongs
    }
    YT_Result::Enum r = map_record_->read_operands(*map_token_, stream);
    // The record and token are kept for the resumed call. On any other result the record is
    // dropped, and entries are copied only on Ok.
    if (r == YT_Result::More_Data_Needed)
        return r;
    if (r == YT_Result::Ok)
        yt_image_color_map_entries(*map_record_, map_);
    map_record_.reset();
    return r;
}

// ---------------------------------------------------------------------------

YT_Image::YT_Image(int format) : YT_Record(kImageFormats, 7, "(Image ", kImageMask) { format_ = format; }

YT_Image::YT_Image(uint16_t rows, uint16_t columns, int format, int32_t identifier, const YT_Color_Map* color_map,
                   uint32_t data_size, const uint8_t* data, const YT_Logical_Point& min, const YT_Logical_Point& max,
                   bool copy)
    : YT_Record(kImageFormats, 7, "(Image ", kImageMask) {
    set_picture(rows, columns, format, identifier, color_map != nullptr ? &color_map->entries() : nullptr, data_size,
                data, min, max, copy);
}

// Indexed pictures sync the colour-map attribute as well; every other format uses the base mask.
uint32_t YT_Image::sync_mask() const { return format_ == Indexed ? kImageMask | kColorMapBit : kImageMask; }

YT_Result::Enum YT_Image::prepare(YT_Stream&) { return format_ == Bitonal ? compress_group3() : YT_Result::Ok; }

// Pictures already coded as group 3X pass unchanged.
YT_Result::Enum YT_Image::compress_group3() {
    if (format_ == Group3X)
        return YT_Result::Ok;
    if (format_ != Bitonal || !has_map_ || map_.size() != 2)
        return YT_Result::Improper_Use;
    if (data_ == nullptr)
        return YT_Result::Bad_Data;
    std::vector<uint8_t> coded;
    YT_TRY(yt_group3x_encode(rows_, columns_, data_, data_size_, coded));
    // The coded size must leave room in the 32-bit size field for the 31 fixed bytes and the 9
    // bytes of a 2-entry map.
    if (coded.size() > 0xFFFFFFFFu - 31 - 9)
        return YT_Result::Bad_Data;
    take_data(std::move(coded));
    // Once coded, the image owns the coded bytes and stays group 3X, so later writes skip the
    // conversion.
    format_ = Group3X;
    return YT_Result::Ok;
}

YT_Group4_PNG_Image::YT_Group4_PNG_Image(int format)
    : YT_Record(kGroup4PNGFormats, 3, "(Group4PNGImage ", kImageMask) {
    format_ = format;
}

YT_Group4_PNG_Image::YT_Group4_PNG_Image(uint16_t rows, uint16_t columns, int format, int32_t identifier,
                                         const YT_Color_Map* color_map, uint32_t data_size, const uint8_t* data,
                                         const YT_Logical_Point& min, const YT_Logical_Point& max, bool copy)
    : YT_Record(kGroup4PNGFormats, 3, "(Group4PNGImage ", kImageMask) {
    set_picture(rows, columns, format, identifier, color_map != nullptr ? &color_map->entries() : nullptr, data_size,
                data, min, max, copy);
}

// Group 4 and PNG data need no conversion before writing.
YT_Result::Enum YT_Group4_PNG_Image::prepare(YT_Stream&) { return YT_Result::Ok; }
