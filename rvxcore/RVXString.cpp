/*
 * Implements a UTF-16 string held in one heap buffer, with a length and a capacity in code units.
 * Static converters handle UTF-8, UTF-16, Base64 and XML-escaped text, and a locale-free number
 * reader is included. UTF-8 input is first decoded into a temporary UTF-16 buffer; then _store
 * replaces the text or _append adds to it. The buffer past the text is kept zero, which lets
 * _append extend in place without writing a terminator. The converters share one rule: a null
 * output only counts the result, and a real output must also hold a terminator, except in
 * EncodeBase64.
 */
#include "rvxcore/RVXString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "rvxcore/RVXException.h"

namespace RVXCore {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// A null pointer counts as the empty string, so every wide entry point treats null and an empty
// literal alike.
size_t wideLength(const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; }

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }

// Characters that XML 1.0 does not allow in a document, surrogates aside.
bool isForbiddenInXML(char16_t c) {
    if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
    return c == 0xFFFE || c == 0xFFFF;
}

std::u16string_view view(const char16_t* text, uint32_t length) {
    // An empty length gives an empty view without reading text, which is null for an empty string.
    return length ? std::u16string_view(text, length) : std::u16string_view();
}

// Decoded UTF-8 in a temporary buffer. Every input byte yields at most one
// UTF-16 code unit (a 4-byte sequence yields two), so bytes + 1 units hold
// the text and its terminator.
struct Decoded {
    // Holds inBytes + 1 code units. bytes is the decoded size in bytes, without the terminator.
    std::unique_ptr<char16_t[]> units;
    size_t bytes = 0;
};

Decoded decodeToTemporary(const char* in, size_t inBytes, const char* function) {
    Decoded d;
    // Keeps the (inBytes + 1) * 2 byte size below from overflowing. Such an input is reported as
    // an allocation failure.
    if (inBytes >= SIZE_MAX / 2 - 1) throw RVXMemoryException(u"Failed to allocate decoding buffer", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    d.units.reset(new (std::nothrow) char16_t[inBytes + 1]);
    if (!d.units) throw RVXMemoryException(u"Failed to allocate decoding buffer", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    // The output size is given in bytes. Example: 5 input bytes give 6 units, room for at most 5
    // decoded units and the terminator.
    d.bytes = RVXString::DecodeUTF8(in, inBytes, d.units.get(), (inBytes + 1) * 2);
    return d;
}

}  // namespace

RVXString::RVXString() = default;

RVXString::RVXString(const RVXString& other) { assign(other); }

RVXString::RVXString(const char* utf8) { assign(utf8); }

RVXString::RVXString(const char16_t* text) { assign(text); }

RVXString::~RVXString() { delete[] _text; }

RVXString& RVXString::operator=(const RVXString& other) {
    assign(other);
    return *this;
}

void RVXString::assign(const RVXString& other) {
    if (this == &other) return;
    // An empty source frees this buffer rather than keeping its capacity.
    if (other._length == 0) {
        destroy();
        return;
    }
    _store(other._text, other.bytes(), false);
}

void RVXString::assign(const char* utf8, size_t bytes) {
    // A null pointer or a zero count both give the empty string. Only the first bytes are decoded,
    // so the text need not be terminated.
    if (!utf8 || bytes == 0) {
        destroy();
        return;
    }
    _store(utf8, bytes, true);
}

void RVXString::assign(const char* utf8) { assign(utf8, utf8 ? std::strlen(utf8) : 0); }

void RVXString::assign(const char16_t* text) {
    size_t n = wideLength(text);
    if (n == 0) {
        destroy();
        return;
    }
    // _store takes a byte count, two per code unit.
    _store(text, n * 2, false);
}

void RVXString::append(const RVXString& other) {
    if (other._length) _append(other._text, other.bytes(), false);
}

void RVXString::append(const char* utf8) {
    if (utf8 && *utf8) _append(utf8, std::strlen(utf8), true);
}

void RVXString::append(const char16_t* text) {
    size_t n = wideLength(text);
    if (n) _append(text, n * 2, false);
}

void RVXString::destroy() {
    delete[] _text;
    _text = nullptr;
    _capacity = 0;
    _length = 0;
}

void RVXString::_store(const void* data, size_t bytes, bool utf8) {
    static const char* const kFunction = "RVXCore::RVXString::_store";
    Decoded decoded;
    if (utf8) {
        try {
            decoded = decodeToTemporary(static_cast<const char*>(data), bytes, kFunction);
        } catch (...) {
            // Every failure in _store leaves the string empty, not holding its old text.
            destroy();
            throw;
        }
        data = decoded.units.get();
        bytes = decoded.bytes;
    }
    // Rounds an odd byte count up to a whole code unit. Example: 5 bytes become 3 units, the last
    // half filled by the zeroing below.
    size_t units = (bytes + 1) / 2;
    if (units == 0) {
        destroy();
        return;
    }
    // _length is 32 bits and the buffer needs one more unit for the terminator.
    if (units >= UINT32_MAX) {
        destroy();
        RVX_THROW(RVXMemoryException, u"Failed to allocate new heap buffer", kFunction);
    }
    // Reuse the buffer when it fits and is not far larger than the text.
    bool reuse = _text && units < _capacity && (_capacity <= 64 || _capacity / 2 <= units);
    // Only what the text does not overwrite is zeroed: past the old length
    // the buffer is zero already.
    if (reuse) {
        // Example of the reuse rule: capacity 100 is kept for 60 units but replaced for 40, since
        // 100 / 2 > 40. Capacity 64 is kept for any text of up to 63 units.
        size_t oldBytes = static_cast<size_t>(_length) * 2;
        // memmove allows data that lies inside this buffer.
        std::memmove(_text, data, bytes);
        if (oldBytes > bytes) std::memset(reinterpret_cast<char*>(_text) + bytes, 0, oldBytes - bytes);
    } else {
        char16_t* fresh = new (std::nothrow) char16_t[units + 1];
        if (!fresh) {
            destroy();
            RVX_THROW(RVXMemoryException, u"Failed to allocate new heap buffer", kFunction);
        }
        std::memcpy(fresh, data, bytes);
        // Zeroes the terminator, everything after the text, and any half unit left by an odd byte
        // count.
        std::memset(reinterpret_cast<char*>(fresh) + bytes, 0, (units + 1) * 2 - bytes);
        delete[] _text;
        _text = fresh;
        // _capacity counts units including the terminator.
        _capacity = static_cast<uint32_t>(units + 1);
    }
    _length = static_cast<uint32_t>(units);
}

void RVXString::_append(const void* data, size_t bytes, bool utf8) {
    static const char* const kFunction = "RVXCore::RVXString::_append";
    if (_length == 0) {
        // Appending to an empty string is a plain store.
        _store(data, bytes, utf8);
        return;
    }
    Decoded decoded;
    if (utf8) {
        // Unlike in _store, a failure from here on leaves the current text untouched.
        decoded = decodeToTemporary(static_cast<const char*>(data), bytes, kFunction);
        data = decoded.units.get();
        bytes = decoded.bytes;
    }
    size_t added = (bytes + 1) / 2;
    if (added == 0) return;
    size_t total = static_cast<size_t>(_length) + added;
    // Keeps total + 1 within 32 bits for the terminator.
    if (total >= UINT32_MAX - 1) RVX_THROW(RVXMemoryException, u"Failed to allocate new buffer", kFunction);
    if (total < _capacity) {
        // The tail of the buffer is zero, so the text stays terminated.
        std::memmove(_text + _length, data, bytes);
    } else {
        // Grows to at least double. Example: length 10 in capacity 11 plus 5 units gives total 15,
        // so the new capacity is max(16, 22) = 22.
        size_t capacity = std::max<size_t>(total + 1, static_cast<size_t>(_capacity) * 2);
        capacity = std::min<size_t>(capacity, UINT32_MAX);
        char16_t* fresh = new (std::nothrow) char16_t[capacity];
        if (!fresh) RVX_THROW(RVXMemoryException, u"Failed to allocate new buffer", kFunction);
        // used counts the bytes of the old and the new text. Everything after it is zeroed to keep
        // the tail invariant.
        const size_t used = static_cast<size_t>(_length) * 2 + bytes;
        std::memcpy(fresh, _text, static_cast<size_t>(_length) * 2);
        std::memcpy(fresh + _length, data, bytes);
        std::memset(reinterpret_cast<char*>(fresh) + used, 0, capacity * 2 - used);
        // The old buffer is freed only after both copies, so data may point into it, as when a
        // string is appended to itself.
        delete[] _text;
        _text = fresh;
        _capacity = static_cast<uint32_t>(capacity);
    }
    _length = static_cast<uint32_t>(total);
}

bool RVXString::operator==(const RVXString& other) const {
    // Compares code units and lengths. Two empty strings are equal whatever their buffers.
    return view(_text, _length) == view(other._text, other._length);
}

bool RVXString::operator!=(const char16_t* text) const {
    // A null pointer equals only the empty string.
    if (!text) return _length != 0;
    return view(_text, _length) != std::u16string_view(text);
}

bool RVXString::operator<(const RVXString& other) const {
    // char16_t is unsigned, so this is the unsigned 16-bit code-unit order.
    return view(_text, _length) < view(other._text, other._length);
}

size_t RVXString::getUTF8(char* buffer, size_t size) const {
    // An empty string writes nothing, not even a terminator, and accepts a null buffer.
    if (_length == 0) return 0;
    if (!buffer || size == 0) RVX_THROW(RVXInvalidArgumentException, u"No output buffer provided", "RVXCore::RVXString::getUTF8");
    // EncodeUTF8 throws RVXOverflowException when size cannot hold the text and its terminator.
    return EncodeUTF8(_text, bytes(), buffer, size);
}

size_t RVXString::getUTF8(char** out) const {
    if (!out) RVX_THROW(RVXInvalidArgumentException, u"No output buffer provided", "RVXCore::RVXString::getUTF8");
    // This first pass, with a null output, only measures the encoded length.
    size_t needed = _length ? EncodeUTF8(_text, bytes(), nullptr, 0) : 0;
    // The result is made with new[], so the caller frees it with delete[]. An empty string still
    // gets a one-byte buffer holding the terminator.
    char* buffer = new (std::nothrow) char[needed + 1];
    if (!buffer) RVX_THROW(RVXMemoryException, u"Failed to allocate buffer", "RVXCore::RVXString::getUTF8");
    buffer[0] = 0;
    size_t written = 0;
    if (_length) {
        try {
            written = EncodeUTF8(_text, bytes(), buffer, needed + 1);
        } catch (...) {
            // The buffer is freed if encoding fails, so nothing is left allocated before *out is
            // set.
            delete[] buffer;
            throw;
        }
    }
    *out = buffer;
    return written;
}

// Strict UTF-8 decoding. A byte that cannot start a sequence, a sequence cut
// short by a byte that cannot continue it or by the end of the input, an
// overlong form, an encoded surrogate or a value above U+10FFFF each yield
// one U+FFFD for the bytes consumed so far; decoding resumes at the byte that
// broke the sequence.
size_t RVXString::DecodeUTF8(const char* in, size_t inBytes, char16_t* out, size_t outBytes) {
    size_t written = 0;
    auto put = [&](char16_t c) {
        if (out) {
            // Each unit is checked with room for the terminator: 2 bytes for the unit and 2 more.
            if (written + 4 > outBytes) RVX_THROW(RVXOverflowException, u"Buffer too small.", "RVXCore::RVXString::DecodeUTF8");
            out[written / 2] = c;
        }
        written += 2;
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    // A null input decodes as empty.
    size_t n = in ? inBytes : 0;
    size_t i = 0;
    while (i < n) {
        unsigned b = p[i++];
        if (b < 0x80) {
            put(static_cast<char16_t>(b));
            continue;
        }
        int need;
        uint32_t cp;
        // lo and hi narrow only the first continuation byte; they return to 80 … BF after it.
        unsigned lo = 0x80, hi = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall to the last branch, with F5 to
        // FF and stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // overlong
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;  // overlong
            if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            put(kReplacement);
            continue;
        }
        bool complete = true;
        for (int k = 0; k < need; ++k) {
            // Example: E0 80 fails here, since 80 is below A0. One U+FFFD stands for E0; i was not
            // advanced, so 80 is read again as a start byte and gives a second U+FFFD.
            if (i >= n || p[i] < lo || p[i] > hi) {
                complete = false;
                break;
            }
            cp = cp << 6 | (p[i++] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!complete) {
            put(kReplacement);
        } else if (cp >= 0x10000) {
            // Example: F0 9F 98 80 builds 0x1F600. Minus 0x10000 leaves 0xF600, which splits into
            // D83D and DE00.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    if (out) {
        if (written + 2 > outBytes) RVX_THROW(RVXOverflowException, u"Buffer too small.", "RVXCore::RVXString::DecodeUTF8");
        out[written / 2] = 0;
    }
    // The byte count of the decoded text, without the terminator.
    return written;
}

// A surrogate pair becomes one 4-byte sequence; a lone surrogate becomes
// U+FFFD, since UTF-8 cannot carry it.
size_t RVXString::EncodeUTF8(const char16_t* in, size_t inBytes, char* out, size_t outBytes) {
    size_t count = 0;
    auto put = [&](const unsigned char* bytes, size_t k) {
        if (out) {
            // Room for the terminator is required with every sequence.
            if (count + k + 1 > outBytes) RVX_THROW(RVXOverflowException, u"Buffer too small", "RVXCore::RVXString::EncodeUTF8");
            std::memcpy(out + count, bytes, k);
        }
        count += k;
    };
    // An odd trailing byte is ignored; a null input encodes as empty.
    size_t n = in ? inBytes / 2 : 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = in[i];
        if (isHighSurrogate(in[i]) && i + 1 < n && isLowSurrogate(in[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes.
            u = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            ++i;
        } else if (isSurrogate(in[i])) {
            // An unpaired high surrogate, or any low one, becomes U+FFFD, the three bytes EF BF
            // BD.
            u = kReplacement;
        }
        unsigned char b[4];
        if (u < 0x80) {
            b[0] = static_cast<unsigned char>(u);
            put(b, 1);
        } else if (u < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | u >> 6);
            b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            put(b, 2);
        } else if (u < 0x10000) {
            b[0] = static_cast<unsigned char>(0xE0 | u >> 12);
            b[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            put(b, 3);
        } else {
            b[0] = static_cast<unsigned char>(0xF0 | u >> 18);
            b[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            b[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            put(b, 4);
        }
    }
    if (out) {
        if (count + 1 > outBytes) RVX_THROW(RVXOverflowException, u"Buffer too small", "RVXCore::RVXString::EncodeUTF8");
        out[count] = 0;
    }
    // Counts bytes without the terminator.
    return count;
}

// Standard output pads each group to four characters with =. The other alphabet differs only in
// its last character and writes just the needed digits, without padding. Nothing is terminated;
// the result is the character count. Example: 4 input bytes give 8 characters standard and 6
// otherwise.
size_t RVXString::EncodeBase64(const void* in, size_t inBytes, char* out, size_t outChars, bool standard) {
    static const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char kCompact[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_";
    const char* alphabet = standard ? kStandard : kCompact;
    const unsigned char* p = static_cast<const unsigned char*>(in);
    size_t n = in ? inBytes : 0;
    size_t count = 0;
    for (size_t i = 0; i < n; i += 3) {
        size_t left = std::min<size_t>(3, n - i);
        uint32_t group = uint32_t(p[i]) << 16;
        if (left > 1) group |= uint32_t(p[i + 1]) << 8;
        if (left > 2) group |= p[i + 2];
        // A group of left bytes carries 8 * left bits, which left + 1 six-bit digits cover.
        size_t digits = left + 1;
        size_t chars = standard ? 4 : digits;
        if (out) {
            // Checked per group before any of its characters are written, with no room kept for a
            // terminator.
            if (count + chars > outChars) RVX_THROW(RVXOverflowException, u"Buffer too small", "RVXCore::RVXString::EncodeBase64");
            for (size_t k = 0; k < 4; ++k) {
                if (k < digits)
                    out[count + k] = alphabet[group >> (18 - 6 * k) & 0x3F];
                else if (standard)
                    out[count + k] = '=';
            }
        }
        count += chars;
    }
    return count;
}

namespace {

// One loop serves both XML escapings; Unit is char (UTF-8 bytes) or char16_t.
template <typename Unit>
size_t escapeXML(const Unit* in, size_t inBytes, Unit* out, size_t outBytes) {
    static const char* const kFunction = "RVXCore::RVXString::EncodeXML";
    // Empty input returns 0 at once and leaves out untouched, not even terminated.
    if (inBytes == 0) return 0;
    if (!in) RVX_THROW(RVXInvalidArgumentException, u"Invalid argument", kFunction);
    // An output smaller than the input is refused before any work.
    if (out && outBytes < inBytes) RVX_THROW(RVXOverflowException, u"XML buffer provided is too small", kFunction);
    constexpr size_t kUnit = sizeof(Unit);
    // Counted in bytes for both unit sizes, like inBytes and outBytes.
    size_t count = 0;  // bytes
    auto put = [&](const Unit* units, size_t k) {
        if (out) {
            // Every piece is checked with room for one terminating unit.
            if (count + (k + 1) * kUnit > outBytes) RVX_THROW(RVXOverflowException, u"XML buffer provided is too small", kFunction);
            std::memcpy(out + count / kUnit, units, k * kUnit);
        }
        count += k * kUnit;
    };
    auto putText = [&](const char* text) {
        Unit units[8];
        size_t k = 0;
        // The escapes are ASCII and at most eight characters long, so they widen unit by unit into
        // units.
        for (; text[k]; ++k) units[k] = static_cast<Unit>(text[k]);
        put(units, k);
    };
    auto putReplacement = [&]() {
        if constexpr (kUnit == 1) {
            // A byte output cannot hold U+FFFD as one unit, so it gets a character reference
            // instead.
            putText("&#xFFFD;");
        } else {
            Unit r = kReplacement;
            put(&r, 1);
        }
    };
    size_t n = inBytes / kUnit;
    for (size_t i = 0; i < n; ++i) {
        Unit u = in[i];
        // Unsigned, so bytes at or above 0x80 keep their value and pass through as parts of UTF-8
        // sequences.
        auto c = static_cast<std::make_unsigned_t<Unit>>(u);
        switch (c) {
            case '"': putText("&quot;"); continue;
            case '&': putText("&amp;"); continue;
            case '\'': putText("&apos;"); continue;
            case '<': putText("&lt;"); continue;
            case '>': putText("&gt;"); continue;
            default: break;
        }
        if (c == 0) {
            if constexpr (kUnit == 1) continue;  // bytes: dropped
            else break;                         // wide: end of the text
        }
        // In the byte form c is at most 0xFF, so only control characters can be forbidden there.
        if (isForbiddenInXML(static_cast<char16_t>(c))) {
            putReplacement();
        } else if (c < 0x20) {
            // Tab, line feed and carriage return survive attribute values
            // only as character references.
            char ref[8];
            static const char kHex[] = "0123456789ABCDEF";
            ref[0] = '&'; ref[1] = '#'; ref[2] = 'x';
            // Example: a line feed, 0x0A, becomes &#x0A;.
            ref[3] = kHex[c >> 4]; ref[4] = kHex[c & 0xF]; ref[5] = ';'; ref[6] = 0;
            putText(ref);
        } else if (kUnit == 2 && isSurrogate(static_cast<char16_t>(c))) {
            if (isHighSurrogate(static_cast<char16_t>(c)) && i + 1 < n && isLowSurrogate(static_cast<char16_t>(in[i + 1]))) {
                // A valid pair is copied as its two units.
                put(in + i, 2);
                ++i;
            } else {
                putReplacement();
            }
        } else {
            put(&u, 1);
        }
    }
    if (out) {
        if (count + kUnit > outBytes) RVX_THROW(RVXOverflowException, u"XML buffer provided is too small", kFunction);
        out[count / kUnit] = 0;
    }
    // Bytes written without the terminator. Example: a<b gives a&lt;b, 6 units.
    return count;
}

}  // namespace

size_t RVXString::EncodeXML(const char* in, size_t inBytes, char* out, size_t outBytes) {
    return escapeXML(in, inBytes, out, outBytes);
}

size_t RVXString::EncodeXML(const char16_t* in, size_t inBytes, char16_t* out, size_t outBytes) {
    return escapeXML(in, inBytes, out, outBytes);
}

// Reads [-]digits[<any one separator>digits][(e|E)[sign]digits] without
// looking at the locale: any first character other than a digit or an
// exponent mark is taken as the decimal separator. The exponent saturates, so
// huge exponents give infinity or zero.
double RVXString::StringToDouble(const char* text) {
    // A null text reads as 0.
    if (!text) return 0.0;
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    std::string integer, fraction;
    bool afterSeparator = false;
    long exponent = 0;
    bool exponentNegative = false;
    // Caps the exponent so that the multiplication below cannot overflow. It also caps the digit
    // counts used for the magnitude.
    constexpr long kExponentLimit = 100000;
    for (; *p; ++p) {
        char c = *p;
        if (isDigit(static_cast<unsigned char>(c))) {
            (afterSeparator ? fraction : integer) += c;
        } else if (c == 'e' || c == 'E') {
            ++p;
            if (*p == '-') {
                exponentNegative = true;
                ++p;
            } else if (*p && !isDigit(static_cast<unsigned char>(*p))) {
                // Example: 1e+3 skips the plus sign and reads 1000.
                ++p;  // '+' or any other sign character
            }
            for (; isDigit(static_cast<unsigned char>(*p)); ++p)
                exponent = std::min(kExponentLimit, exponent * 10 + (*p - '0'));
            // Nothing after the exponent digits is read.
            break;
        } else if (!afterSeparator) {
            // Example: 3,14 takes the comma as the separator and reads 3.14.
            afterSeparator = true;
        } else {
            // A second non-digit ends the number: 1.2.3 reads 1.2.
            break;
        }
    }
    // Leading zeros do not change the value; dropping them bounds the
    // decimal exponent of the first significant digit.
    size_t firstInteger = integer.find_first_not_of('0');
    size_t firstFraction = fraction.find_first_not_of('0');
    // Input with no nonzero digit gives a signed zero, so -0 reads -0.0.
    if (firstInteger == std::string::npos && firstFraction == std::string::npos) return negative ? -0.0 : 0.0;
    long signedExponent = exponentNegative ? -exponent : exponent;
    // Decimal exponent of the first significant digit, for saturation.
    long magnitude;
    if (firstInteger != std::string::npos) {
        integer.erase(0, firstInteger);
        // Example: 00123e2 drops two zeros, so magnitude is 3 - 1 + 2 = 4.
        magnitude = static_cast<long>(std::min<size_t>(integer.size(), kExponentLimit)) - 1 + signedExponent;
    } else {
        integer.clear();
        // Example: 0.005 has firstFraction 2, so magnitude is -2 - 1 = -3.
        magnitude = -static_cast<long>(std::min<size_t>(firstFraction, kExponentLimit)) - 1 + signedExponent;
    }
    double value;
    // Beyond ±400 the value lies outside the range of double, so from_chars is not called.
    if (magnitude > 400) {
        value = HUGE_VAL;
    } else if (magnitude < -400) {
        value = 0.0;
    } else {
        // Rebuilds the number in a form from_chars reads without a locale: digits, a full stop,
        // digits, e and the exponent.
        std::string normalized = (integer.empty() ? std::string("0") : integer) + "." + fraction + "e" + std::to_string(signedExponent);
        value = 0.0;
        auto result = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
        // from_chars leaves value unchanged when out of range, so the sign of magnitude picks
        // infinity or zero.
        if (result.ec == std::errc::result_out_of_range) value = magnitude > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// Replaces, in place, a single character between two digits with a full stop, when it is not a
// digit, not a space or control character below 0x21, and not DEL. Example: 12,5 becomes 12.5,
// while 1 000 is left alone. Returns text itself.
char16_t* RVXString::RepairDecimalSeparator(char16_t* text) {
    if (!text) return text;
    for (char16_t* p = text; p[0]; ++p) {
        char16_t middle = p[1];
        // A nonzero middle guarantees that p[2] is still within the string.
        if (isDigit(p[0]) && middle && !isDigit(middle) && middle > 0x20 && middle != 0x7F && isDigit(p[2])) {
            p[1] = u'.';
            // Stepping past the new full stop moves the next check to the digit after it, so in
            // 1,2,3 both commas are replaced.
            ++p;  // continue after the replaced character
        }
    }
    return text;
}

}  // namespace RVXCore
