// Writers of the stream: every one formats into a small buffer and hands it
// to write_bytes, the only writer that reaches the file.

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "y2d/YT_Compression.h"
#include "y2d/YT_Stream.h"

// Sends bytes through a compressor while compression is on, creating and starting one on first
// use: streams above version 38 get the deflate compressor, older ones the LZ compressor. A
// compressor that fails to start is dropped, so the next call tries again. When compression is
// off, an active compressor is finished first, so its pending output goes ahead of the plain
// bytes.
YT_Result::Enum YT_Stream::write_compressed(size_t count, const void* bytes) {
    if (compression) {
        if (version_ < kYT_Min_Compression_Version)
            return YT_Result::Improper_Use;  // readers of such streams take LZ positions as absolute
        if (!compressor_) {
            if (version_ > 38)
                compressor_.reset(new (std::nothrow) YT_Deflate_Compressor(*this));
            else
                compressor_.reset(new (std::nothrow) YT_LZ_Compressor(*this));
            if (!compressor_)
                return YT_Result::No_Memory;
            YT_Result::Enum started = compressor_->start();
            if (started != YT_Result::Ok) {
                compressor_.reset();
                return started;
            }
        }
        // A compressor that exists but is not active lets the bytes pass straight to write_out.
        if (compressor_->is_active())
            return compressor_->write(count, static_cast<const uint8_t*>(bytes));
        return write_out(count, bytes);
    }
    if (compressor_->is_active())
        YT_TRY(compressor_->finish());
    compressor_.reset();
    return write_out(count, bytes);
}

// Empties the write buffer first so that bytes keep their order. A block of write_limit_ bytes or
// more then goes straight to the action; a smaller one is copied into the empty buffer and waits
// for the next flush.
YT_Result::Enum YT_Stream::write_out_through(size_t count, const void* bytes) {
    YT_TRY(flush_output());
    if (count >= write_limit_)
        return actions.write(*this, count, bytes);
    std::memcpy(write_buffer_.get(), bytes, count);
    write_used_ = count;
    return YT_Result::Ok;
}

// write_used_ is cleared before the action runs, so after a failed write those buffered bytes are
// not sent again by a later flush.
YT_Result::Enum YT_Stream::flush_output() {
    if (write_used_ == 0)
        return YT_Result::Ok;
    size_t count = write_used_;
    write_used_ = 0;
    return actions.write(*this, count, write_buffer_.get());
}

// tell, seek and end all flush first, so the action sees the file as it stands after every byte
// written so far.
YT_Result::Enum YT_Stream::tell_action(int64_t& position) {
    YT_TRY(flush_output());
    return actions.tell(*this, position);
}

YT_Result::Enum YT_Stream::seek_action(int64_t relative, int64_t& moved) {
    // moved is zeroed before the flush, so a failed flush still reports no movement.
    moved = 0;
    YT_TRY(flush_output());
    return actions.seek(*this, relative, moved);
}

YT_Result::Enum YT_Stream::end_action() {
    YT_TRY(flush_output());
    return actions.end(*this);
}

YT_Result::Enum YT_Stream::write_text(const char* text) { return write_bytes(std::strlen(text), text); }

YT_Result::Enum YT_Stream::write_raw(size_t count, const void* bytes) { return write_bytes(count, bytes); }

YT_Result::Enum YT_Stream::write_byte(uint8_t value) { return write_bytes(1, &value); }

YT_Result::Enum YT_Stream::write_int16(int16_t value) { return write_uint16(static_cast<uint16_t>(value)); }

// Little-endian: 0x1234 goes out as 34 12.
YT_Result::Enum YT_Stream::write_uint16(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return write_bytes(2, b);
}

YT_Result::Enum YT_Stream::write_int32(int32_t value) { return write_uint32(static_cast<uint32_t>(value)); }

// Little-endian: 0x12345678 goes out as 78 56 34 12.
YT_Result::Enum YT_Stream::write_uint32(uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    return write_bytes(4, b);
}

namespace {

// Same byte order as write_uint32, but appended to a vector so a whole record can be built before
// one write.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Takes a uint32_t but stores only its low 16 bits, low byte first.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

namespace {

// Returns the pointer past the last byte written so that calls chain. With bytes 2 only the low 16
// bits survive: 70000 (0x11170) is written as 0x1170.
uint8_t* put_le(uint8_t* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// Points go out in pieces encoded on the stack: no storage per record.
template <int Bytes>
YT_Result::Enum write_points(YT_Stream& stream, size_t count, const YT_Logical_Point* points) {
    // A piece holds 128 points at two coordinates of Bytes each: 1024 bytes for 32-bit points, 512
    // for 16-bit. With 300 points this makes writes of 128, 128 and 44 points.
    constexpr size_t kPiece = 128;
    uint8_t piece[kPiece * 2 * Bytes];
    for (size_t at = 0; at < count; at += kPiece) {
        size_t n = count - at < kPiece ? count - at : kPiece;
        uint8_t* out = piece;
        for (size_t i = 0; i < n; ++i) {
            out = put_le(out, static_cast<uint32_t>(points[at + i].m_x), Bytes);
            out = put_le(out, static_cast<uint32_t>(points[at + i].m_y), Bytes);
        }
        YT_TRY(stream.write_bytes(static_cast<size_t>(out - piece), piece));
    }
    return YT_Result::Ok;
}

}  // namespace

YT_Result::Enum YT_Stream::write_points32(size_t count, const YT_Logical_Point* points) {
    return write_points<4>(*this, count, points);
}

YT_Result::Enum YT_Stream::write_points16(size_t count, const YT_Logical_Point* points) {
    return write_points<2>(*this, count, points);
}

// The input holds alpha in the top byte, then red, green and blue. The output is R G B A:
// 0x80FF2010 gives FF 20 10 80, or 10 20 FF 80 for streams up to version 32.
YT_Result::Enum YT_Stream::write_rgba(uint32_t rgba) {
    uint8_t r = static_cast<uint8_t>(rgba >> 16), g = static_cast<uint8_t>(rgba >> 8), b = static_cast<uint8_t>(rgba),
            a = static_cast<uint8_t>(rgba >> 24);
    uint8_t bytes[4] = {r, g, b, a};
    if (version_ <= 32) {  // old streams store blue first
        bytes[0] = b;
        bytes[2] = r;
    }
    return write_bytes(4, bytes);
}

// Counts 1 to 255 take one byte. Counts 256 to 65791 take a zero byte and then count-256 as 16
// bits, low byte first: 300 gives 00 2C 00 and 65791 gives 00 FF FF. Zero and negative counts are
// rejected.
YT_Result::Enum YT_Stream::write_count(int count) {
    if (count >= 1 && count <= 255)
        return write_byte(static_cast<uint8_t>(count));
    if (count < 256 || count > 65791)
        return YT_Result::Bad_Data;  // 0 would read back as 256; beyond 65791 does not fit
    uint8_t b[3] = {0, static_cast<uint8_t>(count - 256), static_cast<uint8_t>((count - 256) >> 8)};
    return write_bytes(3, b);
}

// Formats into a 64-byte stack buffer. Output that would need 64 characters or more is refused
// with Bad_Data rather than written cut short. Callers pass decimal true only for a single number,
// because the point and colour formats use commas as separators.
YT_Result::Enum YT_Stream::format_and_write(bool decimal, const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
        return YT_Result::Bad_Data;
    if (decimal)
        for (int i = 0; i < n; ++i)
            if (buffer[i] == ',')
                buffer[i] = '.';  // a locale's decimal comma never reaches the stream
    return write_bytes(static_cast<size_t>(n), buffer);
}

YT_Result::Enum YT_Stream::write_ascii_int(int32_t value) { return format_and_write(false, "%d", static_cast<int>(value)); }

YT_Result::Enum YT_Stream::write_ascii_uint(uint32_t value) { return format_and_write(false, "%u", static_cast<unsigned>(value)); }

// Zero-padded to eleven characters, sign included: -42 gives "-0000000042".
YT_Result::Enum YT_Stream::write_ascii_int11(int32_t value) { return format_and_write(false, "%011d", static_cast<int>(value)); }

YT_Result::Enum YT_Stream::write_ascii_uint11(uint32_t value) {
    return format_and_write(false, "%011u", static_cast<unsigned>(value));
}

// Padded with spaces to six characters: 42 gives "    42".
YT_Result::Enum YT_Stream::write_ascii_short6(int16_t value) { return format_and_write(false, "%6d", static_cast<int>(value)); }

YT_Result::Enum YT_Stream::write_ascii_short(int16_t value) { return format_and_write(false, "%d", static_cast<int>(value)); }

// The value is widened to int, so 65535 prints as 65535 and not as -1.
YT_Result::Enum YT_Stream::write_ascii_ushort(uint16_t value) { return format_and_write(false, "%d", static_cast<int>(value)); }

YT_Result::Enum YT_Stream::write_ascii_double(double value) {
    if (!std::isfinite(value))
        return YT_Result::Bad_Data;  // cannot be read back
    // The test also holds for -0.0, and the assignment replaces it with +0.0.
    if (value == 0)
        value = 0;  // no "-0"
    // At most eleven significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
    return format_and_write(true, "%.11g", value);
}

YT_Result::Enum YT_Stream::write_ascii_double11(double value) {
    if (!std::isfinite(value))
        return YT_Result::Bad_Data;
    if (value == 0)
        value = 0;
    // Padded with leading zeros to eleven characters: 1.5 gives "000000001.5".
    return format_and_write(true, "%011g", value);
}

YT_Result::Enum YT_Stream::write_ascii_point(const YT_Logical_Point& p) {
    return format_and_write(false, "%d,%d", static_cast<int>(p.m_x), static_cast<int>(p.m_y));
}

YT_Result::Enum YT_Stream::write_ascii_point11(const YT_Logical_Point& p) {
    return format_and_write(false, "%011d,%011d", static_cast<int>(p.m_x), static_cast<int>(p.m_y));
}

// Points are separated by single spaces, with none before the first or after the last: "1,2 3,4".
YT_Result::Enum YT_Stream::write_ascii_points(size_t count, const YT_Logical_Point* points) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            YT_TRY(write_byte(' '));
        YT_TRY(write_ascii_point(points[i]));
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::write_ascii_points11(size_t count, const YT_Logical_Point* points) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            YT_TRY(write_byte(' '));
        YT_TRY(write_ascii_point11(points[i]));
    }
    return YT_Result::Ok;
}

// Unpacks the colour the same way as write_rgba, but always writes decimal red, green, blue, alpha
// whatever the version: 0x80FF2010 gives "255,32,16,128".
YT_Result::Enum YT_Stream::write_ascii_rgba(uint32_t rgba) {
    return format_and_write(false, "%d,%d,%d,%d", static_cast<int>((rgba >> 16) & 0xFF), static_cast<int>((rgba >> 8) & 0xFF),
                            static_cast<int>(rgba & 0xFF), static_cast<int>(rgba >> 24));
}

YT_Result::Enum YT_Stream::write_hex_byte(uint8_t value) { return format_and_write(false, "%02X", static_cast<unsigned>(value)); }

// A new line and a tab come before bytes 0, 30, 60 and so on, so even the first byte starts on a
// fresh indented line. Each byte is two upper-case hex digits.
YT_Result::Enum YT_Stream::write_hex_bytes(size_t count, const uint8_t* bytes) {
    for (size_t i = 0; i < count; ++i) {
        if (i % 30 == 0) {
            YT_TRY(new_line());
            YT_TRY(write_byte('\t'));
        }
        YT_TRY(write_hex_byte(bytes[i]));
    }
    return YT_Result::Ok;
}

// Null and empty text are both written as two single quotes. Text is written bare only when quotes
// are not forced, it does not begin with a double quote (the opening of write_wide_string's text
// form), and it holds no blank, bracket, backslash or single quote. Otherwise it is quoted: it's
// becomes 'it\'s'.
YT_Result::Enum YT_Stream::write_ascii_string(const char* text, bool force_quotes) {
    if (text == nullptr || *text == 0)
        return write_text("''");
    bool bare = !force_quotes && text[0] != '"' && std::strpbrk(text, " \t\r\n(){}\\'") == nullptr;
    if (bare)
        return write_text(text);
    // Quoted in one write, as a compressor may take the pieces of a string
    // otherwise than the whole: the text between the characters escaped
    // goes in as it is.
    const size_t length = std::strlen(text);
    std::string quoted;
    quoted.reserve(length + 2);
    quoted.push_back('\'');
    const char* p = text;
    while (*p) {
        // strcspn gives the length of the run before the next backslash or quote, so each run is
        // appended whole and only the special character is preceded by a backslash.
        const size_t plain = std::strcspn(p, "\\'");
        quoted.append(p, plain);
        p += plain;
        if (*p == 0)
            break;
        quoted.push_back('\\');
        quoted.push_back(*p++);
    }
    quoted.push_back('\'');
    return write_bytes(quoted.size(), quoted.data());
}

YT_Result::Enum YT_Stream::write_wide_string(const char16_t* text, size_t length) {
    std::vector<uint8_t> out;
    if (binary_opcodes) {
        // The length has to fit the 32-bit count field.
        if (length > 0xFFFFFFFFu)
            return YT_Result::Bad_Data;
        out.push_back('{');
        put32(out, static_cast<uint32_t>(length));
        for (size_t i = 0; i < length; ++i)
            put16(out, text[i]);
        out.push_back('}');
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        out.push_back('"');
        for (size_t i = 0; i < length; ++i)
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(static_cast<uint8_t>(kHex[(text[i] >> shift) & 0xF]));
        out.push_back('"');
    }
    return write_bytes(out.size(), out.data());
}

YT_Result::Enum YT_Stream::write_dual_string(const YT_Dual_String& text, bool force_quotes) {
    switch (text.form()) {
    case YT_Dual_String::Ascii: return write_ascii_string(text.ascii_text(), force_quotes);
    case YT_Dual_String::Wide: return write_wide_string(text.wide_text(), static_cast<size_t>(text.length()));
    // Any form other than Ascii or Wide is written as an empty quoted string.
    default: return write_text("''");
    }
}

// Binary streams get no line breaks. Text streams get CR LF followed by tab_level spaces, with a
// negative level treated as zero.
YT_Result::Enum YT_Stream::new_line() {
    if (binary_opcodes)
        return YT_Result::Ok;
    std::string line("\r\n");
    line.append(static_cast<size_t>(tab_level > 0 ? tab_level : 0), ' ');
    return write_bytes(line.size(), line.data());
}

// Adds three spaces beyond the indent that new_line writes.
YT_Result::Enum YT_Stream::new_line_indented() {
    if (binary_opcodes)
        return YT_Result::Ok;
    YT_TRY(new_line());
    return write_text("   ");
}
