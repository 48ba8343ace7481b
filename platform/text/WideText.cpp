/*
 * Converts text between UTF-8 and UTF-16 by decoding each sequence to one code point and
 * re-encoding it, writing U+FFFD wherever input is malformed. It also adds helpers that copy a
 * string with its terminating zero into a caller's buffer, or zero a string's storage before
 * clearing it. toUtf16 validates a whole multibyte sequence before appendCodePoint emits it, and
 * toUtf8 pairs surrogates before choosing an output length.
 */
#include "platform/text/WideText.h"

#include <algorithm>

namespace vexplatform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Callers pass only valid scalar values. From U+10000 up the value is split into a surrogate pair:
// U+1F600 leaves 0xF600, which gives high unit 0xD800+0x3D=0xD83D and low unit
// 0xDC00+0x200=0xDE00.
void appendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::u16string toUtf16(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        uint32_t minimum = 0;
        // Continuation bytes and leads from 0xF8 up match no branch and keep length 0; minimum is
        // the smallest value each length may encode.
        if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; minimum = 0x10000; }
        // Only one byte is consumed, so the next byte is tried as a fresh lead; a truncated final
        // sequence therefore becomes one U+FFFD per remaining byte.
        if (length == 0 || i + length > n) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) { valid = false; break; }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong forms such as C0 80 (decodes to 0, below 0x80), values past U+10FFFF
        // such as F4 90 80 80, and encoded surrogates such as ED A0 80 (0xD800).
        if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i += length;
    }
    return out;
}

std::string toUtf8(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = utf16[i];
        // A high surrogate directly followed by a low one combines: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and ++i skips the low unit.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string toUtf8(const char16_t* utf16) { return utf16 ? toUtf8(std::u16string(utf16)) : std::string(); }

namespace {
template <typename Char>
bool copyText(const std::basic_string<Char>& text, Char* buffer, size_t capacity) {
    // CAPACITY counts units including the terminator, so "abc" needs 4; on failure a non-null
    // buffer is left holding an empty string.
    if (!buffer || capacity == 0) return false;
    if (text.size() + 1 > capacity) {
        buffer[0] = 0;
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

template <typename Char>
void wipeText(std::basic_string<Char>& text) {
    // Writing through a volatile pointer keeps the zeroing from being dropped as stores to memory
    // that is about to be cleared.
    volatile Char* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}
}  // namespace

bool copyToBuffer(const std::u16string& text, char16_t* buffer, size_t capacity) { return copyText(text, buffer, capacity); }
bool copyToBuffer(const std::string& text, char* buffer, size_t capacity) { return copyText(text, buffer, capacity); }
void wipe(std::u16string& text) { wipeText(text); }
void wipe(std::string& text) { wipeText(text); }

}  // namespace vexplatform
