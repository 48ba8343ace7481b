// Readers of the stream. The core reader is read_bytes; the ASCII readers
// keep their stage and partial value in the stream, so a call that answered
// More_Data_Needed continues where it stopped when called again.

#include <cmath>
#include <cstring>

#include "y2d/YT_Compression.h"
#include "y2d/YT_Stream.h"

namespace {

// A byte counts as white space when it is NUL, tab, line feed, carriage return or space; every
// ASCII reader skips these before a token.
bool is_white(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 13 || b == 32; }

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// Gives the value 0 to 15 of one hexadecimal digit in either case, or -1 for any other byte so
// callers can reject it.
int hex_value(uint8_t b) {
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return -1;
}

// Largest piece moved at once by skip_source, read_dual_string and skip_to_depth, which bounds
// their scratch buffers.
constexpr size_t kChunk = 4096;

}  // namespace

// ---------------------------------------------------------------------------
// Look-ahead actions: the bytes an inflater read beyond its section are
// delivered before the file's next bytes.

YT_Result::Enum look_ahead_read(YT_Stream& s, size_t count, size_t& got, void* buffer) {
    // Delivers as many held bytes as are wanted; the rest of the request goes to the file.
    size_t take = count < s.look_ahead_.size() ? count : s.look_ahead_.size();
    s.look_ahead_.pop_front(static_cast<uint8_t*>(buffer), take);
    got = take;
    // While the held bytes cover the whole request, the look-ahead actions stay installed.
    if (take == count)
        return YT_Result::Ok;
    // The held bytes are used up, so the saved file actions are restored before the rest is read
    // from the file.
    s.actions.read = s.saved_actions.read;
    s.actions.seek = s.saved_actions.seek;
    s.actions.end = s.saved_actions.end;
    s.look_ahead_installed_ = false;
    size_t more = 0;
    // The file's bytes go directly after the held ones in the same buffer.
    YT_Result::Enum r = s.actions.read(s, count - take, more, static_cast<uint8_t*>(buffer) + take);
    got += more;
    // Held bytes already handed out must not be lost to a failure, so a short or failed file read
    // still reports Ok when something was delivered.
    if (r == YT_Result::More_Data_Needed || (r != YT_Result::Ok && got > 0))
        return YT_Result::Ok;  // the bytes delivered count; the next read meets the failure
    return r;
}

YT_Result::Enum look_ahead_seek(YT_Stream& s, int64_t relative, int64_t& moved) {
    // The file position is ahead of the stream by the number of bytes still held.
    int64_t held = static_cast<int64_t>(s.look_ahead_.size());
    // A forward move within the held bytes only drops them and leaves the file untouched.
    if (relative >= 0 && relative <= held) {
        s.look_ahead_.pop_front(nullptr, static_cast<size_t>(relative));
        moved = relative;
        return YT_Result::Ok;
    }
    // Any other move drops the look-ahead and seeks the file from its own position: with 10 bytes
    // held, a move of 25 seeks the file 15 and reports 25 moved, and a move of -5 seeks it -15.
    s.look_ahead_.clear();
    s.actions.read = s.saved_actions.read;
    s.actions.seek = s.saved_actions.seek;
    s.actions.end = s.saved_actions.end;
    s.look_ahead_installed_ = false;
    int64_t file_moved = 0;
    YT_Result::Enum r = s.actions.seek(s, relative - held, file_moved);
    // On failure no movement is reported, even though the held bytes were already dropped.
    moved = r == YT_Result::Ok ? file_moved + held : 0;
    return r;
}

YT_Result::Enum look_ahead_end(YT_Stream& s) {
    s.look_ahead_.clear();
    s.actions.read = s.saved_actions.read;
    s.actions.seek = s.saved_actions.seek;
    s.actions.end = s.saved_actions.end;
    s.look_ahead_installed_ = false;
    // The end is passed on to the file's own end action once the look-ahead is gone.
    return s.actions.end(s);
}

YT_Result::Enum YT_Stream::install_look_ahead(size_t count, const void* bytes) {
    // Bytes are appended behind any already held, so repeated calls deliver them in the order they
    // were installed.
    look_ahead_.push_back(static_cast<const uint8_t*>(bytes), count);
    // Only the first install with bytes saves the file actions; saving again would overwrite them
    // with the look-ahead actions themselves.
    if (!look_ahead_installed_ && !look_ahead_.empty()) {
        saved_actions = actions;
        actions.read = look_ahead_read;
        actions.seek = look_ahead_seek;
        actions.end = look_ahead_end;
        look_ahead_installed_ = true;
    }
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// Source reads: through the decompressor while a compressed section is read.

YT_Result::Enum YT_Stream::read_closing_brace(size_t delivered) {
    // Reads the '}' that closes a compressed section from the file, after the decompressor has
    // reported its end.
    uint8_t brace = 0;
    size_t got = 0;
    YT_Result::Enum r = actions.read(*this, 1, got, &brace);
    if (r != YT_Result::Ok || got == 0) {
        // Bytes already delivered in this call are reported as Ok, and the brace is read on a
        // later call.
        if (delivered > 0)
            return YT_Result::Ok;  // the brace is read on the next call
        return r == YT_Result::Ok ? YT_Result::More_Data_Needed : r;
    }
    if (brace != '}')
        return YT_Result::Bad_Data;  // a compressed section must end with '}'
    // Dropping the decompressor marks the brace as read; while it exists with compression_kind at
    // 0, a brace is still pending.
    decompressor_.reset();
    return YT_Result::Compression_Ended;
}

// Fills the buffer from the decompressor while a section is compressed, then reads the closing
// brace, then continues from the file actions.
YT_Result::Enum YT_Stream::read_source(size_t count, size_t& got, uint8_t* buffer) {
    got = 0;
    if (compression_kind != 0) {
        // The decompressor is made on the first read of a section: the deflate id selects the
        // inflater, and any other nonzero kind selects the LZ decompressor.
        if (!decompressor_) {
            if (compression_kind == kYT_Deflate_Compression_Id)
                decompressor_.reset(new (std::nothrow) YT_Inflater(*this));
            else
                decompressor_.reset(new (std::nothrow) YT_LZ_Decompressor(*this));
            if (!decompressor_)
                return YT_Result::No_Memory;
            // If start fails, the section is abandoned, so the next call reads the file directly.
            YT_Result::Enum started = decompressor_->start();
            if (started != YT_Result::Ok) {
                decompressor_.reset();
                compression_kind = 0;
                return started;
            }
        }
        // Any result other than the section's end is returned as it is, together with the bytes
        // got.
        YT_Result::Enum r = decompressor_->read(count, got, buffer);
        if (r != YT_Result::Compression_Ended)
            return r;
        // The section is over, but decompressor_ is kept so that the closing brace is still
        // expected.
        compression_kind = 0;
        if (got == count)
            return YT_Result::Ok;  // the closing brace is read on the next call
    }
    if (decompressor_) {
        YT_Result::Enum brace = read_closing_brace(got);
        if (brace != YT_Result::Compression_Ended)
            return brace;
    }
    // When the decompressed bytes filled the request, the file is not read at all.
    if (got == count)
        return YT_Result::Ok;
    size_t more = 0;
    // The rest of the request comes from the file, directly after the decompressed bytes.
    YT_Result::Enum r = actions.read(*this, count - got, more, buffer + got);
    got += more;
    // A file failure after some bytes were delivered in this call is reported as Ok; the next read
    // meets it again.
    if (r != YT_Result::Ok && got > 0 && more == 0)
        return YT_Result::Ok;
    return r;
}

// Skips count source bytes and reports in skipped how many were actually passed over.
YT_Result::Enum YT_Stream::skip_source(int64_t count, int64_t& skipped) {
    skipped = 0;
    // Compressed bytes and a pending closing brace cannot be seeked over, so they are read into
    // scratch in pieces of up to 4096 bytes.
    if (compression_kind != 0 || decompressor_) {
        if (skip_scratch_.size() < kChunk)
            skip_scratch_.resize(kChunk);
        while (skipped < count) {
            size_t want = static_cast<size_t>(count - skipped < static_cast<int64_t>(kChunk) ? count - skipped : kChunk);
            size_t got = 0;
            YT_Result::Enum r = read_source(want, got, skip_scratch_.data());
            skipped += static_cast<int64_t>(got);
            if (r != YT_Result::Ok)
                return r;
            // An Ok read that yields nothing means the source has no more bytes yet.
            if (got == 0)
                return YT_Result::More_Data_Needed;
        }
        return YT_Result::Ok;
    }
    // Outside compression the skip is left to the seek action.
    return seek_action(count, skipped);
}

// ---------------------------------------------------------------------------
// The core reader.

YT_Result::Enum YT_Stream::read_bytes(size_t count, void* buffer) {
    // logical_position is where the parser stands, and physical_position is how far the source has
    // been read; the put-back ring holds the bytes between them.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // A pending skip: the parser is ahead of the bytes taken.
    int64_t parser_at = physical_position - static_cast<int64_t>(put_back_.size());
    // The parser is ahead of the bytes taken, for example after advance: with 3 bytes in the ring,
    // physical 100 and logical 102, the skip is 5, which is 3 from the ring and 2 from the source.
    while (logical_position > parser_at) {
        int64_t skip = logical_position - parser_at;
        size_t from_ring = put_back_.size() < static_cast<uint64_t>(skip) ? put_back_.size() : static_cast<size_t>(skip);
        put_back_.pop_front(nullptr, from_ring);
        skip -= static_cast<int64_t>(from_ring);
        // Skipped bytes count as taken even on failure, so a later call resumes the skip rather
        // than repeating it.
        if (skip > 0) {
            int64_t skipped = 0;
            YT_Result::Enum r = skip_source(skip, skipped);
            physical_position += skipped;
            if (r != YT_Result::Ok)
                return r;
            if (skipped < skip)
                return YT_Result::More_Data_Needed;
        }
        // The loop repeats until the parser and the bytes taken agree.
        parser_at = physical_position - static_cast<int64_t>(put_back_.size());
    }
    // The ring alone can serve the request, so the source is not read.
    if (put_back_.size() >= count) {
        put_back_.pop_front(out, count);
    } else {
        size_t held = put_back_.size();
        size_t got = 0;
        // The missing bytes are read into the buffer after room for the held ones, which are
        // copied in only once the read succeeds.
        YT_Result::Enum r = read_source(count - held, got, out + held);
        physical_position += static_cast<int64_t>(got);
        // A short read takes nothing: the held bytes stay in the ring with the new ones behind
        // them, so a retry after More_Data_Needed sees the same bytes again.
        if (got < count - held) {
            put_back_.push_back(out + held, got);  // read again, in order, by a later call
            if (r != YT_Result::Ok)
                return r;
            return YT_Result::More_Data_Needed;
        }
        // The held bytes are the oldest, so they go in front of those just read.
        put_back_.pop_front(out, held);
    }
    // Position and capture change only after a complete read, which makes each call all or
    // nothing.
    logical_position += static_cast<int64_t>(count);
    if (capture != nullptr)
        capture->insert(capture->end(), out, out + count);
    return YT_Result::Ok;
}

// Returns bytes to the stream so the next reads deliver them again, and takes them back out of the
// capture.
void YT_Stream::unread(size_t count, const void* bytes) {
    // The put-back ring is read first in, first out: bytes put back go in
    // front of what it already holds.
    YT_Byte_Ring ring;
    // The returned bytes come first, followed by whatever the ring already held.
    ring.push_back(static_cast<const uint8_t*>(bytes), count);
    while (!put_back_.empty()) {
        uint8_t b;
        put_back_.pop_front(&b, 1);
        ring.push_back(b);
    }
    put_back_ = ring;
    // Moving back the logical position keeps parser_at consistent in read_bytes, since the ring
    // grew by count.
    logical_position -= static_cast<int64_t>(count);
    if (capture != nullptr && capture->size() >= count)
        capture->resize(capture->size() - count);
}

YT_Result::Enum YT_Stream::read_byte(uint8_t& value) { return read_bytes(1, &value); }

// Reads two bytes, low byte first: 0x34 then 0x12 give 0x1234.
YT_Result::Enum YT_Stream::read_uint16(uint16_t& value) {
    uint8_t b[2];
    YT_TRY(read_bytes(2, b));
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return YT_Result::Ok;
}

// The same bytes are reinterpreted as signed: 0xFFFF gives -1.
YT_Result::Enum YT_Stream::read_int16(int16_t& value) {
    uint16_t u;
    YT_TRY(read_uint16(u));
    value = static_cast<int16_t>(u);
    return YT_Result::Ok;
}

// Reads four bytes, least significant first.
YT_Result::Enum YT_Stream::read_uint32(uint32_t& value) {
    uint8_t b[4];
    YT_TRY(read_bytes(4, b));
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
            (static_cast<uint32_t>(b[3]) << 24);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_int32(int32_t& value) {
    uint32_t u;
    YT_TRY(read_uint32(u));
    value = static_cast<int32_t>(u);
    return YT_Result::Ok;
}

namespace {

// Packs four file bytes as alpha, red, green, blue from high to low. Bytes 0x10 0x20 0x30 0x40
// give 0x40102030, or 0x40302010 when blue comes first.
uint32_t rgba_from(const uint8_t* b, bool blue_first) {
    uint32_t r = b[0], g = b[1], bl = b[2], a = b[3];
    if (blue_first)
        std::swap(r, bl);
    return (a << 24) | (r << 16) | (g << 8) | bl;
}

}  // namespace

YT_Result::Enum YT_Stream::read_rgba(uint32_t& rgba) {
    uint8_t b[4];
    YT_TRY(read_bytes(4, b));
    // read_version() of 32 or below selects the order with blue as the first byte.
    rgba = rgba_from(b, read_version() <= 32);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_rgba_array(size_t count, uint32_t* rgba) {
    // All count colours are read as one block, so a short read delivers none of them.
    std::vector<uint8_t> bytes(count * 4);
    YT_TRY(read_bytes(bytes.size(), bytes.data()));
    for (size_t i = 0; i < count; ++i)
        rgba[i] = rgba_from(&bytes[i * 4], read_version() <= 32);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_points32(size_t count, YT_Logical_Point* points) {
    std::vector<uint8_t> bytes(count * 8);
    YT_TRY(read_bytes(bytes.size(), bytes.data()));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = &bytes[i * 8];
        // Each coordinate is four little-endian bytes, x before y.
        points[i].m_x = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
        points[i].m_y = static_cast<int32_t>(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24));
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_points16(size_t count, YT_Logical_Point* points) {
    std::vector<uint8_t> bytes(count * 4);
    YT_TRY(read_bytes(bytes.size(), bytes.data()));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = &bytes[i * 4];
        // Each coordinate is two little-endian bytes sign-extended through int16_t: FF FF gives
        // -1.
        points[i].m_x = static_cast<int16_t>(b[0] | (b[1] << 8));
        points[i].m_y = static_cast<int16_t>(b[2] | (b[3] << 8));
    }
    return YT_Result::Ok;
}

// Reads count UTF-16 code units, low byte first.
YT_Result::Enum YT_Stream::read_wide_chars(size_t count, char16_t* chars) {
    std::vector<uint8_t> bytes(count * 2);
    YT_TRY(read_bytes(bytes.size(), bytes.data()));
    for (size_t i = 0; i < count; ++i)
        chars[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return YT_Result::Ok;
}

// A count is one byte from 1 to 255, or a zero byte followed by a 16-bit value plus 256: the bytes
// 0, 0x2C, 0x01 give 256 + 300 = 556.
YT_Result::Enum YT_Stream::read_count(int& count) {
    if (count_stage_ == 0) {
        uint8_t first;
        YT_TRY(read_byte(first));
        if (first != 0) {
            count = first;
            return YT_Result::Ok;
        }
        // Remembers that the zero byte was consumed, so a call repeated after More_Data_Needed
        // reads only the 16-bit part.
        count_stage_ = 1;
    }
    uint16_t rest;
    YT_TRY(read_uint16(rest));
    count_stage_ = 0;
    count = 256 + rest;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// ASCII readers.

YT_Result::Enum YT_Stream::skip_white_space() {
    // Each white byte is consumed at once, so a call that stops for more data leaves nothing to
    // repeat.
    for (;;) {
        uint8_t b;
        YT_TRY(read_byte(b));
        // The first non-white byte is put back for the next reader.
        if (!is_white(b)) {
            unread(b);
            return YT_Result::Ok;
        }
    }
}

namespace {

// Ends a resumable reader: a failure other than More_Data_Needed starts
// the next call afresh.
template <class Stage>
YT_Result::Enum settle(YT_Result::Enum r, Stage& stage) {
    // The stage is reset to its value-initialised state, which is 0 for the integer stages used
    // here.
    if (r != YT_Result::Ok && r != YT_Result::More_Data_Needed)
        stage = Stage();
    return r;
}

}  // namespace

// Sign (when SIGNED), white space, digits. The magnitude accumulates in 64
// bits and stops at 32 bits: beyond that the number is Bad_Data.
static YT_Result::Enum read_integer_steps(YT_Stream& s, int& stage, int& sign, uint64_t& value, bool signed_form) {
    // Stages: 0 skips white space and clears the value, 1 reads an optional sign, 2 skips white
    // space after it, 3 needs a first digit, 4 reads further digits. Each stage is stored before
    // the next read, so More_Data_Needed resumes at the same stage.
    for (;;) {
        uint8_t b;
        switch (stage) {
        case 0:
            YT_TRY(s.skip_white_space());
            sign = 1;
            value = 0;
            // The unsigned form skips the sign stages.
            stage = signed_form ? 1 : 3;
            break;
        case 1:
            YT_TRY(s.read_byte(b));
            if (b == '-')
                sign = -1;
            else if (b != '+')
                s.unread(b);
            stage = 2;
            break;
        case 2:
            YT_TRY(s.skip_white_space());
            stage = 3;
            break;
        // A number needs at least one digit; a missing one is put back and reported as Bad_Data.
        case 3:
            YT_TRY(s.read_byte(b));
            if (!is_digit(b)) {
                s.unread(b);
                return YT_Result::Bad_Data;
            }
            value = static_cast<uint64_t>(b - '0');
            stage = 4;
            break;
        // The first non-digit ends the number and is put back; stage 0 prepares the next call. For
        // example, "-12," gives sign -1 and value 12, and the ',' is left in the stream.
        default:
            YT_TRY(s.read_byte(b));
            if (!is_digit(b)) {
                s.unread(b);
                stage = 0;
                return YT_Result::Ok;
            }
            value = value * 10 + static_cast<uint64_t>(b - '0');
            // Checking after each digit keeps the value far below 64-bit overflow.
            if (value > 0xFFFFFFFFull)
                return YT_Result::Bad_Data;
            break;
        }
    }
}

// Shares int_stage_ with read_ascii_uint and the exponent of read_ascii_double, so only one of
// them can be part way through at a time.
YT_Result::Enum YT_Stream::read_ascii_int(int32_t& value) {
    YT_Result::Enum r = settle(read_integer_steps(*this, int_stage_.stage, int_stage_.sign, int_stage_.value, true), int_stage_);
    if (r != YT_Result::Ok)
        return r;
    // The negative side allows one more: "-2147483648" is accepted, while "2147483648" is
    // Bad_Data.
    uint64_t limit = int_stage_.sign < 0 ? 0x80000000ull : 0x7FFFFFFFull;
    if (int_stage_.value > limit)
        return YT_Result::Bad_Data;
    // The product is taken in 64 bits, so -2147483648 does not overflow before the cast.
    value = static_cast<int32_t>(static_cast<int64_t>(int_stage_.value) * int_stage_.sign);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_ascii_uint(uint32_t& value) {
    YT_Result::Enum r = settle(read_integer_steps(*this, int_stage_.stage, int_stage_.sign, int_stage_.value, false), int_stage_);
    if (r != YT_Result::Ok)
        return r;
    value = static_cast<uint32_t>(int_stage_.value);
    return YT_Result::Ok;
}

// Any value from 0 to 65535 is accepted; anything larger is Bad_Data.
YT_Result::Enum YT_Stream::read_ascii_uint16(uint16_t& value) {
    uint32_t v;
    YT_TRY(read_ascii_uint(v));
    if (v > 65535)
        return YT_Result::Bad_Data;
    value = static_cast<uint16_t>(v);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_ascii_int16(int16_t& value) {
    int32_t v;
    YT_TRY(read_ascii_int(v));
    if (v < -32767 || v > 32767)
        return YT_Result::Bad_Data;
    value = static_cast<int16_t>(v);
    return YT_Result::Ok;
}

// Stages: 0 skip white space, 1 sign, 2 white space, 3 first digit or decimal mark, 4 integer
// digits, 5 fraction digits, 6 exponent, 7 build the result. Both '.' and ',' serve as the decimal
// mark.
YT_Result::Enum YT_Stream::read_ascii_double(double& value) {
    Double_Stage& d = double_stage_;
    for (;;) {
        uint8_t b;
        YT_Result::Enum r = YT_Result::Ok;
        switch (d.stage) {
        case 0:
            r = skip_white_space();
            // The partial value is cleared only after the white space, so a resumed call keeps
            // nothing from a previous number.
            d = Double_Stage();
            d.stage = 1;
            break;
        case 1:
            r = read_byte(b);
            if (r == YT_Result::Ok) {
                if (b == '-')
                    d.sign = -1;
                else if (b != '+')
                    unread(b);
                d.stage = 2;
            }
            break;
        case 2:
            r = skip_white_space();
            if (r == YT_Result::Ok)
                d.stage = 3;
            break;
        case 3:
            r = read_byte(b);
            if (r != YT_Result::Ok)
                break;
            if (is_digit(b)) {
                d.value = b - '0';
            } else if (b == '.' || b == ',') {
                // The decimal mark is put back so stage 4 reads it and moves to the fraction: ".5"
                // reads as 0 then .5.
                unread(b);  // read as the digit 0, then the fraction
                d.value = 0;
            } else {
                unread(b);
                r = YT_Result::Bad_Data;
                break;
            }
            d.stage = 4;
            break;
        case 4:
        case 5:
            r = read_byte(b);
            if (r != YT_Result::Ok)
                break;
            if (is_digit(b)) {
                if (d.stage == 4) {
                    d.value = d.value * 10 + (b - '0');
                } else {
                    // Each fraction digit is weighted by scale, which falls tenfold per digit.
                    d.value += (b - '0') * d.scale;
                    d.scale /= 10;
                }
            } else if ((b == '.' || b == ',') && d.stage == 4) {
                d.stage = 5;
            } else if (b == 'e' || b == 'E') {
                d.stage = 6;
            } else {
                // Any other byte, including a second decimal mark, ends the number and is put
                // back.
                unread(b);
                d.stage = 7;
            }
            break;
        // The exponent is read with read_ascii_int, so it may carry a sign and leading white
        // space.
        case 6:
            r = read_ascii_int(d.exponent);
            if (r == YT_Result::Ok) {
                double power = 1, base = 10;
                uint32_t e = d.exponent < 0 ? 0u - static_cast<uint32_t>(d.exponent) : static_cast<uint32_t>(d.exponent);
                // Raises 10 to the exponent's size by squaring: for 5 (binary 101), power becomes
                // 10, then base 100, then 10^4, and power becomes 10 times 10^4 = 10^5.
                for (; e != 0 && std::isfinite(base); e >>= 1, base *= base)
                    if (e & 1)
                        power *= base;
                // If the base overflowed before all bits were used, the power is infinite;
                // dividing by it gives 0, and multiplying gives infinity, which is then rejected.
                if (e != 0)
                    power = HUGE_VAL;
                // A zero value skips the scaling, so 0 times an infinite power does not produce
                // NaN.
                if (d.value != 0)
                    d.value = d.exponent < 0 ? d.value / power : d.value * power;
                d.stage = 7;
            }
            break;
        default: {
            // The stage is cleared before the finiteness check, so a rejected number does not
            // block the next call.
            double result = d.sign * d.value;
            d = Double_Stage();
            if (!std::isfinite(result))
                return YT_Result::Bad_Data;
            value = result;
            return YT_Result::Ok;
        }
        }
        if (r != YT_Result::Ok)
            return settle(r, d);
    }
}

// Reads "x,y" as two ASCII integers with point_stage_ and point_partial_ keeping the progress, so
// x is not read again when y needs more data.
YT_Result::Enum YT_Stream::read_ascii_point(YT_Logical_Point& point) {
    YT_Result::Enum r = YT_Result::Ok;
    if (point_stage_ == 0) {
        r = read_ascii_int(point_partial_.m_x);
        if (r != YT_Result::Ok)
            return r;
        point_stage_ = 1;
    }
    if (point_stage_ == 1) {
        uint8_t comma;
        // The comma must directly follow x; white space is allowed only after it, because
        // read_ascii_int skips it before y.
        r = read_byte(comma);
        if (r != YT_Result::Ok)
            return settle(r, point_stage_);
        if (comma != ',') {
            unread(comma);
            point_stage_ = 0;
            return YT_Result::Bad_Data;
        }
        point_stage_ = 2;
    }
    r = read_ascii_int(point_partial_.m_y);
    if (r != YT_Result::Ok)
        return settle(r, point_stage_);
    point_stage_ = 0;
    point = point_partial_;
    return YT_Result::Ok;
}

// Reads two points; the first is kept in box_partial_ while the second is read, and min is written
// only when both are complete.
YT_Result::Enum YT_Stream::read_ascii_box(YT_Logical_Point& min, YT_Logical_Point& max) {
    if (box_stage_ == 0) {
        YT_TRY(read_ascii_point(box_partial_));
        box_stage_ = 1;
    }
    YT_Result::Enum r = read_ascii_point(max);
    if (r != YT_Result::Ok)
        return settle(r, box_stage_);
    box_stage_ = 0;
    min = box_partial_;
    return YT_Result::Ok;
}

// Reads "r,g,b,a" as four ASCII integers from 0 to 255. When index_accepted is set, a single
// non-negative number with no comma after it is returned in index instead; otherwise index stays
// -1.
YT_Result::Enum YT_Stream::read_ascii_color(uint32_t& rgba, bool index_accepted, int& index) {
    index = -1;
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        // An even stage reads part stage/2, and an odd stage reads the comma after it; the parts
        // are kept in rgba_parts_ across calls.
        int part = rgba_stage_ / 2;
        if (rgba_stage_ % 2 == 0) {
            r = read_ascii_int(rgba_parts_[part]);
            if (r == YT_Result::Ok) {
                if (part == 3) {
                    rgba_stage_ = 0;
                    for (int32_t v : rgba_parts_)
                        if (v < 0 || v > 255)
                            return YT_Result::Bad_Data;
                    // Packs alpha high, then red, green and blue: "255,0,0,255" gives 0xFFFF0000.
                    rgba = (static_cast<uint32_t>(rgba_parts_[3]) << 24) | (static_cast<uint32_t>(rgba_parts_[0]) << 16) |
                           (static_cast<uint32_t>(rgba_parts_[1]) << 8) | static_cast<uint32_t>(rgba_parts_[2]);
                    return YT_Result::Ok;
                }
                ++rgba_stage_;
            }
        } else {
            uint8_t comma;
            r = read_byte(comma);
            if (r == YT_Result::Ok) {
                if (comma != ',') {
                    unread(comma);
                    rgba_stage_ = 0;
                    // A missing comma after the first number makes it a palette index, and the
                    // byte read is put back.
                    if (part == 0 && index_accepted && rgba_parts_[0] >= 0) {
                        index = rgba_parts_[0];
                        return YT_Result::Ok;
                    }
                    return YT_Result::Bad_Data;
                }
                ++rgba_stage_;
            }
        }
        if (r != YT_Result::Ok)
            return settle(r, rgba_stage_);
    }
}

YT_Result::Enum YT_Stream::read_ascii_rgba(uint32_t& rgba) {
    int index;
    return read_ascii_color(rgba, false, index);
}

// array_index_ is also read_hex_bytes' position, so neither may run while the other is unfinished;
// a failure other than More_Data_Needed restarts from element 0.
YT_Result::Enum YT_Stream::read_ascii_rgba_array(size_t count, uint32_t* rgba) {
    while (array_index_ < count) {
        YT_Result::Enum r = read_ascii_rgba(rgba[array_index_]);
        if (r != YT_Result::Ok)
            return settle(r, array_index_);
        ++array_index_;
    }
    array_index_ = 0;
    return YT_Result::Ok;
}

// Reads two hex digits after optional white space: "1f" gives 31.
YT_Result::Enum YT_Stream::read_hex_byte(uint8_t& value) {
    if (hex_stage_ == 0) {
        YT_TRY(skip_white_space());
        hex_stage_ = 1;
    }
    uint8_t b[2];
    // Both digits are read in one call, so a pair cut off by missing data is read again in full.
    YT_Result::Enum r = read_bytes(2, b);
    if (r != YT_Result::Ok)
        return settle(r, hex_stage_);
    hex_stage_ = 0;
    int high = hex_value(b[0]), low = hex_value(b[1]);
    if (high < 0 || low < 0)
        return YT_Result::Bad_Data;
    value = static_cast<uint8_t>(high * 16 + low);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::read_hex_bytes(size_t count, uint8_t* bytes) {
    while (array_index_ < count) {
        YT_Result::Enum r = read_hex_byte(bytes[array_index_]);
        if (r != YT_Result::Ok)
            return settle(r, array_index_);
        ++array_index_;
    }
    array_index_ = 0;
    return YT_Result::Ok;
}

// Reads one token, ending at white space or ')' outside quotes, into text. The bytes gathered so
// far stay in token_ring_ across calls, along with the quote and escape state that skip_to_depth
// shares.
YT_Result::Enum YT_Stream::read_ascii_string(size_t maximum, bool accept_paren, std::string& text) {
    // Copies the token out, leaving out the ending byte when drop_last is set, and readies the
    // ring for the next token.
    auto finish = [&](bool drop_last) {
        size_t n = token_ring_.size() - (drop_last ? 1 : 0);
        text.resize(n);
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(token_ring_.at(i));
        token_ring_.clear();
        string_stage_ = 0;
    };
    // Only More_Data_Needed keeps the partial token; any other result discards it and all quote
    // state.
    auto fail = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            token_ring_.clear();
            string_stage_ = 0;
            in_quotes = escape = false;
            quote_char = 0;
        }
        return r;
    };
    if (string_stage_ == 0) {
        // White space is skipped only before the first byte of a token, never inside a quoted one
        // being resumed.
        if (token_ring_.empty() && !in_quotes) {
            YT_Result::Enum r = skip_white_space();
            if (r != YT_Result::Ok)
                return fail(r);
        }
        string_stage_ = 1;
    }
    for (;;) {
        uint8_t b;
        YT_Result::Enum r = read_byte(b);
        if (r != YT_Result::Ok)
            return fail(r);
        token_ring_.push_back(b);
        // The count includes the byte just read, even one that is about to end the token.
        if (token_ring_.size() > maximum)
            return fail(YT_Result::Bad_Data);
        // The byte after a backslash is kept as it is, whatever it is.
        if (escape) {
            escape = false;
            continue;
        }
        switch (b) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        // The ending byte is removed from the token and put back for the caller.
        case ')':
            if (in_quotes)
                continue;
            finish(true);
            unread(b);
            return YT_Result::Ok;
        case '"':
        case '\'':
            // The matching quote ends a quoted token and is dropped; the other kind of quote is
            // kept as text.
            if (in_quotes && b == quote_char) {
                finish(true);
                in_quotes = false;
                quote_char = 0;
                return YT_Result::Ok;
            }
            // A quote as the first byte opens a quoted token and is not kept, so 'a b' gives "a
            // b".
            if (token_ring_.size() == 1 && !in_quotes) {
                quote_char = b;
                token_ring_.clear();
                in_quotes = true;
            } else if (b == '\'' && !in_quotes) {
                return fail(YT_Result::Bad_Data);
            }
            continue;
        // '(' is allowed inside quotes, or as the first byte when accept_paren is set.
        case '(':
            if (!in_quotes && !(accept_paren && token_ring_.size() == 1))
                return fail(YT_Result::Bad_Data);
            continue;
        // The backslash itself is removed from the token.
        case '\\':
            token_ring_.pop_back();
            escape = true;
            continue;
        case '{':
            if (!in_quotes)
                return fail(YT_Result::Bad_Data);
            continue;
        default:
            continue;
        }
    }
}

// Three forms: '{' count:u32 chars:u16[count] '}' (binary UTF-16), '"' four
// hex digits per character '"', or 8-bit text.
YT_Result::Enum YT_Stream::read_dual_string(YT_Dual_String& text, size_t maximum) {
    // Only More_Data_Needed keeps the partial count and characters; other results start the next
    // call from the first byte.
    auto fail = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            dual_stage_ = 0;
            dual_wide_.clear();
            dual_hex_.clear();
        }
        return r;
    };
    YT_Result::Enum r = YT_Result::Ok;
    for (;;) {
        switch (dual_stage_) {
        case 0: {
            r = skip_white_space();
            uint8_t first = 0;
            if (r == YT_Result::Ok)
                r = read_byte(first);
            if (r != YT_Result::Ok)
                return fail(r);
            dual_wide_.clear();
            dual_hex_.clear();
            // The first non-white byte chooses the form; in the 8-bit form it is put back and
            // becomes part of the text.
            if (first == '{') {
                dual_stage_ = 1;
            } else if (first == '"') {
                dual_stage_ = 3;
            } else {
                unread(first);
                dual_stage_ = 5;
            }
            break;
        }
        case 1:
            r = read_uint32(dual_count_);
            if (r != YT_Result::Ok)
                return fail(r);
            // The count is checked against maximum before any characters are stored.
            if (dual_count_ > maximum)
                return fail(YT_Result::Bad_Data);
            dual_stage_ = 2;
            break;
        case 2: {
            // Characters arrive in pieces, so a huge count allocates no more
            // than the bytes actually present.
            while (dual_wide_.size() < dual_count_) {
                // Reads at most 4096 code units per pass into a stack buffer and appends them, so
                // a resumed call continues after the last complete piece.
                size_t n = dual_count_ - dual_wide_.size();
                if (n > kChunk)
                    n = kChunk;
                char16_t piece[kChunk];
                r = read_wide_chars(n, piece);
                if (r != YT_Result::Ok)
                    return fail(r);
                dual_wide_.append(piece, n);
            }
            uint8_t close = 0;
            r = read_byte(close);
            if (r != YT_Result::Ok)
                return fail(r);
            if (close != '}')
                return fail(YT_Result::Bad_Data);
            // The text is built only after the closing '}' has been read.
            text = YT_Dual_String();
            text.set_wide(std::move(dual_wide_));
            dual_wide_.clear();
            dual_stage_ = 0;
            return YT_Result::Ok;
        }
        case 3: {
            for (;;) {
                uint8_t b;
                r = read_byte(b);
                if (r != YT_Result::Ok)
                    return fail(r);
                if (b == '"')
                    break;
                dual_hex_.push_back(static_cast<char>(b));
                // Each character uses four hex digits, so the limit is four times maximum.
                if (dual_hex_.size() > maximum * 4)
                    return fail(YT_Result::Bad_Data);
            }
            // A digit count that is not a multiple of four cannot form whole characters and is
            // Bad_Data.
            if (dual_hex_.size() % 4 != 0)
                return fail(YT_Result::Bad_Data);
            // Every four digits make one code unit, most significant first: "0041" gives 0x0041.
            std::u16string wide(dual_hex_.size() / 4, u'\0');
            for (size_t i = 0; i < wide.size(); ++i) {
                unsigned c = 0;
                for (int k = 0; k < 4; ++k) {
                    int v = hex_value(static_cast<uint8_t>(dual_hex_[i * 4 + k]));
                    c = c * 16 + static_cast<unsigned>(v < 0 ? 0 : v);
                }
                wide[i] = static_cast<char16_t>(c);
            }
            text = YT_Dual_String();
            text.set_wide(std::move(wide));
            dual_hex_.clear();
            dual_stage_ = 0;
            return YT_Result::Ok;
        }
        // In the 8-bit form read_ascii_string keeps its own progress; only its result is turned
        // into the text.
        default: {
            std::string narrow;
            r = read_ascii_string(maximum, false, narrow);
            if (r != YT_Result::Ok)
                return fail(r);
            dual_stage_ = 0;
            text = YT_Dual_String();
            text.set_ascii(std::move(narrow));
            return YT_Result::Ok;
        }
        }
    }
}

// ---------------------------------------------------------------------------
// Skipping a record to its closing parenthesis.

YT_Result::Enum YT_Stream::skip_to_depth(int target) {
    // A fresh skip clears the byte count and stage; a resumed one keeps both.
    if (!skip_active_) {
        skip_count = 0;
        skip_stage_ = 0;
        skip_active_ = true;
    }
    // Only More_Data_Needed leaves the skip active for a later call.
    auto fail = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            skip_active_ = false;
            skip_stage_ = 0;
        }
        return r;
    };
    for (;;) {
        // Stage 1 reads the length of an embedded binary record after its '{'.
        if (skip_stage_ == 1) {
            // An embedded binary record: '{' count:u32 and count bytes.
            uint32_t count = 0;
            YT_Result::Enum r = read_uint32(count);
            if (r != YT_Result::Ok)
                return fail(r);
            // The four length bytes count toward skip_count, which is 16 bits wide and wraps.
            skip_count = static_cast<uint16_t>(skip_count + 4);
            // An embedded record with length 0 is Bad_Data.
            if (count == 0)
                return fail(YT_Result::Bad_Data);
            // Without capture the bytes are left to advance; with capture they must pass through
            // read_bytes to be recorded.
            if (capture == nullptr) {
                advance(count);
                skip_stage_ = 0;
            } else {
                skip_remaining_ = count;
                skip_stage_ = 2;
            }
            continue;
        }
        // Stage 2 reads the captured bytes in pieces; skip_remaining_ lets a resumed call
        // continue.
        if (skip_stage_ == 2) {
            // While capturing, the embedded bytes are read rather than skipped.
            while (skip_remaining_ > 0) {
                uint8_t piece[kChunk];
                size_t n = skip_remaining_ < kChunk ? skip_remaining_ : kChunk;
                YT_Result::Enum r = read_bytes(n, piece);
                if (r != YT_Result::Ok)
                    return fail(r);
                skip_remaining_ -= static_cast<uint32_t>(n);
            }
            skip_stage_ = 0;
            continue;
        }
        uint8_t b;
        YT_Result::Enum r = read_byte(b);
        if (r != YT_Result::Ok)
            return fail(r);
        // Every byte read in text form counts toward skip_count, including quotes and parentheses.
        ++skip_count;
        // An escaped byte cannot open quotes or change the depth.
        if (escape) {
            escape = false;
            continue;
        }
        // Only single quotes toggle quoting here; parentheses and braces inside quotes are
        // ignored.
        if (b == '\'') {
            in_quotes = !in_quotes;
        } else if (b == '\\') {
            escape = true;
        } else if (!in_quotes) {
            if (b == '(') {
                ++depth;
            } else if (b == ')') {
                --depth;
                // depth is stream state, so the skip ends once it falls to target or below: with
                // depth 3 and target 2, a single ')' ends it.
                if (target >= depth) {
                    skip_active_ = false;
                    return YT_Result::Ok;
                }
            } else if (b == '{') {
                skip_stage_ = 1;
            }
        }
    }
}

YT_Logical_Point YT_Stream::relative_point(const YT_Logical_Point& point) {
    // Gives the change from the running point and makes point the new running point; the unsigned
    // arithmetic wraps instead of overflowing, so every difference can be added back. From
    // (10,20), the point (13,15) gives (3,-5).
    YT_Logical_Point d(static_cast<int32_t>(static_cast<uint32_t>(point.m_x) - static_cast<uint32_t>(running_point.m_x)),
                       static_cast<int32_t>(static_cast<uint32_t>(point.m_y) - static_cast<uint32_t>(running_point.m_y)));
    running_point = point;
    return d;
}

YT_Logical_Point YT_Stream::absolute_point(const YT_Logical_Point& d) {
    // Adds a change to the running point and stores the result, undoing relative_point: (3,-5)
    // from (10,20) gives (13,15) again.
    running_point = YT_Logical_Point(
        static_cast<int32_t>(static_cast<uint32_t>(running_point.m_x) + static_cast<uint32_t>(d.m_x)),
        static_cast<int32_t>(static_cast<uint32_t>(running_point.m_y) + static_cast<uint32_t>(d.m_y)));
    return running_point;
}
