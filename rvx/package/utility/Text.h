#pragma once

#include <cstddef>
#include <cstdint>

#include "rvxcore/RVXString.h"

namespace RVXToolkit {

// printf-style formatting that never depends on the process locale: numbers
// always carry a decimal point. The result is ASCII, returned as a wide
// string.
RVXCore::RVXString FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%.17g" of each value, separated by one blank.
RVXCore::RVXString FormatDoubles(const double* values, size_t count);

// Reads up to COUNT blank-separated numbers of TEXT into VALUES; values the
// text does not supply are left as they were. Returns how many were read.
size_t ParseDoubles(const char* text, double* values, size_t count);

// Reads COUNT blank-separated numbers of TEXT into VALUES; values the text
// does not supply become 0. Never reads past the end of TEXT.
void ParseNumberList(const char* text, double* values, size_t count);

// Three blank-separated integers r g b (low 8 bits of each, missing ones 0)
// packed as 0xRRGGBB.
uint32_t ParseColor(const char* text);

// The decimal integer at the start of TEXT (atoi), clamped to 32 bits.
int32_t ParseInt(const char* text);

// True when TEXT begins with 1, T, Y, t or y.
bool ParseFlag(const char* text);

// One leading namespace prefix is skipped from attribute names; which ones
// depends on the record that reads them.
enum PrefixSet : unsigned {
    kPrefixRvx = 1,
    kPrefixCommon = 2,
    kPrefixSheet = 4,
    kPrefixBody = 8,
    kAllPrefixes = kPrefixRvx | kPrefixCommon | kPrefixSheet | kPrefixBody,
};

bool StringsEqual(const char* a, const char* b);

// Order of wide text by unsigned 16-bit code unit, the empty text first.
int CompareText(const RVXCore::RVXString& a, const RVXCore::RVXString& b);
bool TextEquals(const RVXCore::RVXString& a, const char16_t* b);

struct TextLess {
    bool operator()(const RVXCore::RVXString& a, const RVXCore::RVXString& b) const { return CompareText(a, b) < 0; }
};

// NAME without one leading prefix of SET (tested in the order rvx:,
// eCommon:, eSheet:, eBody:).
const char* StripPrefix(const char* name, unsigned set);

// Calls WORD(start, length) for each blank-separated word of TEXT, in
// order; empty pieces are skipped.
template <typename Word>
void ForEachWord(const char* text, Word&& word)
{
    for (const char* p = text ? text : ""; *p;) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        if (end != p) word(p, static_cast<size_t>(end - p));
        p = end;
    }
}

// Walks an expat attribute list and calls HANDLER(index, value) for the
// first occurrence of each of the COUNT names (after prefix stripping); later
// duplicates and other names are ignored.
template <typename Handler>
void ForEachAttribute(const char** attributes, const char* const* names, size_t count, unsigned prefixes,
                      Handler&& handler)
{
    uint64_t seen = 0;
    for (const char** a = attributes; a && a[0]; a += 2) {
        const char* name = StripPrefix(a[0], prefixes);
        for (size_t i = 0; i < count && i < 64; ++i) {
            if ((seen & (uint64_t(1) << i)) == 0 && StringsEqual(name, names[i])) {
                seen |= uint64_t(1) << i;
                handler(i, a[1] ? a[1] : "");
                break;
            }
        }
    }
}

}  // namespace RVXToolkit
