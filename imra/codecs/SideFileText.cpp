/*
 * Reads and writes the numbers of side-file text with std::from_chars and std::to_chars, which
 * ignore the program's locale. scanReal and scanInteger both use numberStart to skip leading white
 * space and one '+', and they move the caller's pointer only when a number was read.
 */
#include "imra/codecs/SideFileText.h"

#include <charconv>
#include <cmath>

namespace Imra {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Past white space and a '+' (from_chars takes '-' only).
const char* numberStart(const char* p, const char* end) {
    while (p < end && isSpace(*p))
        ++p;
    // The '+' is kept when a '-' follows it, so "+-5" fails instead of reading as -5.
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-')
        ++p;
    return p;
}

}  // namespace

bool scanReal(const char*& p, const char* end, double& value) {
    const char* start = numberStart(p, end);
    double parsed = 0.0;
    const auto result = std::from_chars(start, end, parsed, std::chars_format::general);
    // from_chars with the general format also reads "inf" and "nan". Such values fail here like no
    // number, and P stays where it was.
    if (result.ec != std::errc() || !std::isfinite(parsed))
        return false;
    value = parsed;
    p = result.ptr;
    return true;
}

bool scanInteger(const char*& p, const char* end, int32_t& value) {
    const char* start = numberStart(p, end);
    int32_t parsed = 0;
    const auto result = std::from_chars(start, end, parsed, 10);
    if (result.ec != std::errc())
        return false;
    value = parsed;
    p = result.ptr;
    return true;
}

std::string fixedReal(double value, int decimals, int width) {
    char digits[512];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    // If the conversion fails, the text is empty and comes out as WIDTH spaces. For example,
    // fixedReal(3.14159, 2, 7) gives "   3.14". Text longer than WIDTH is kept whole.
    std::string text(digits, result.ec == std::errc() ? result.ptr : digits);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

}  // namespace Imra
