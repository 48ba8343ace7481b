// Numbers and text of DXF values, independent of the process locale.

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

int32_t parseInt(const char* text) {
    while (isBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*text - '0');
        ++text;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double parseDouble(const char* text) {
    locale_t locale = cLocale();
    if (locale) return strtod_l(text, nullptr, locale);
    // Without a C locale object, the characters that differ between locales
    // (only the decimal separator) are handled by from_chars.
    while (isBlank(*text)) ++text;
    if (*text == '+') ++text;
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

std::string formatReal(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(buffer, result.ptr);
}

}  // namespace dxf_detail

namespace {

// Windows-1252 positions 0x80..0x9F; the five undefined ones keep their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes valid UTF-8 into OUT; false at the first invalid or overlong
// sequence, surrogate or value beyond U+10FFFF.
bool decodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

}  // namespace

std::u16string dxf_text_to_utf16(const char* value) {
    std::u16string out;
    if (!value) return out;
    try {
        const size_t n = std::strlen(value);
        const auto* bytes = reinterpret_cast<const unsigned char*>(value);
        if (decodeUtf8(bytes, n, out)) return out;
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[i];
            out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
        }
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}
