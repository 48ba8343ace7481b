/*
 * Provides locale-independent number formatting and small parsers for blank-separated attribute
 * text. Formatting switches the calling thread to a shared "C" locale with uselocale for the
 * length of one snprintf call, then restores the thread's previous locale, so decimal points do
 * not follow the process locale. The parsers treat only the space character as a separator and
 * read a null text as empty.
 */
#include "rvx/package/utility/Text.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace RVXToolkit {

namespace {

// The "C" locale, made once; formatting switches the calling thread to it for
// the duration of one call.
locale_t CLocale()
{
    // As a function-local static, the locale is created once, on first use, and is not freed here.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

std::string VFormat(const char* format, va_list args)
{
    // uselocale returns the thread's previous locale, which is restored before returning.
    locale_t previous = uselocale(CLocale());
    char small[256];
    va_list copy;
    // The first vsnprintf consumes a copy, leaving ARGS unread for the second pass when the text
    // does not fit.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string result;
    // n is the full length without the terminator. For example, 300 characters overflow the
    // 256-byte buffer, so a 301-byte vector is filled and 300 characters are kept. A negative n
    // yields an empty string.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        result.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        result.assign(big.data(), static_cast<size_t>(n));
    }
    uselocale(previous);
    return result;
}

}  // namespace

RVXCore::RVXString FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return RVXCore::RVXString(text.c_str());
}

RVXCore::RVXString FormatDoubles(const double* values, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char number[40];
        // The locale is switched for each number and restored before the text is appended.
        locale_t previous = uselocale(CLocale());
        // %.17g gives enough digits to read a double back exactly; only numbers after the first
        // get a leading blank, so {1, 0.5} gives "1 0.5".
        std::snprintf(number, sizeof number, i ? " %.17g" : "%.17g", values[i]);
        uselocale(previous);
        text += number;
    }
    return RVXCore::RVXString(text.c_str());
}

size_t ParseDoubles(const char* text, double* values, size_t count)
{
    size_t found = 0;
    const char* p = text ? text : "";
    while (found < count) {
        while (*p == ' ') ++p;
        // The loop stops at the end of the text even when fewer than COUNT values were found;
        // slots past found are left untouched.
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        std::string token(p, end);
        // Each token is copied so that StringToDouble sees only that word, not the rest of the
        // line.
        values[found++] = RVXCore::RVXString::StringToDouble(token.c_str());
        p = end;
    }
    return found;
}

void ParseNumberList(const char* text, double* values, size_t count)
{
    size_t found = ParseDoubles(text, values, count);
    // For example, "1 2" with count 3 gives {1, 2, 0}.
    for (size_t i = found; i < count; ++i) values[i] = 0;
}

uint32_t ParseColor(const char* text)
{
    uint32_t color = 0;
    const char* p = text ? text : "";
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ') ++p;
        // Each component is shifted in from the right, so "255 128 0" gives 0xFF8000; values above
        // 255 keep only their low 8 bits, and missing words parse as 0.
        color = color << 8 | (static_cast<uint32_t>(ParseInt(p)) & 0xFF);
        while (*p && *p != ' ') ++p;
    }
    return color;
}

int32_t ParseInt(const char* text)
{
    if (!text) return 0;
    // strtoll stops at the first non-digit, so "12px" gives 12 and text with no leading number
    // gives 0.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool ParseFlag(const char* text)
{
    if (!text) return false;
    // strchr also matches the terminating NUL, hence the separate check for empty text.
    return std::strchr("1TYty", text[0]) != nullptr && text[0] != '\0';
}

bool StringsEqual(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

int CompareText(const RVXCore::RVXString& a, const RVXCore::RVXString& b)
{
    // bytes() counts bytes, so halving it gives UTF-16 code units; null chars are treated as empty
    // text.
    std::u16string_view x(a.chars() ? a.chars() : u"", a.bytes() / 2);
    std::u16string_view y(b.chars() ? b.chars() : u"", b.bytes() / 2);
    return x.compare(y);
}

bool TextEquals(const RVXCore::RVXString& a, const char16_t* b)
{
    std::u16string_view x(a.chars() ? a.chars() : u"", a.bytes() / 2);
    return x == std::u16string_view(b ? b : u"");
}

const char* StripPrefix(const char* name, unsigned set)
{
    static const struct {
        unsigned bit;
        const char* text;
        size_t length;
    } kPrefixes[] = {
        {kPrefixRvx, "rvx:", 4},
        {kPrefixCommon, "eCommon:", 8},
        {kPrefixSheet, "eSheet:", 7},
        {kPrefixBody, "eBody:", 6},
    };
    // At most one prefix is removed: the first prefix in SET that NAME starts with.
    for (const auto& prefix : kPrefixes) {
        if ((set & prefix.bit) && std::strncmp(name, prefix.text, prefix.length) == 0) return name + prefix.length;
    }
    return name;
}

}  // namespace RVXToolkit
