// Numbers and text of DXF values, independent of the process locale, and
// the codes of TEXT and MTEXT values: "%%" codes, caret codes and MTEXT's
// inline codes.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include <iconv.h>
#include <locale.h>

#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"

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
    // from_chars reads a decimal number, correctly rounded as strtod in the C
    // locale rounds it, several times faster; what it leaves to strtod (a
    // value out of range, a hexadecimal one) gets the C run time's answer.
    const char* p = text;
    while (isBlank(*p)) ++p;
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    double value = 0;
    const std::from_chars_result parsed = std::from_chars(p, p + strnlen(p, DXF_VALUE_SIZE), value);
    if (parsed.ec == std::errc() && *parsed.ptr != 'x' && *parsed.ptr != 'X') return value;
    locale_t locale = cLocale();
    if (locale) return strtod_l(text, nullptr, locale);
    return parsed.ec == std::errc() ? value : 0.0;
}

std::string formatReal(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    // A negative value that rounds to 0 (-0 too) is written as 0, the same
    // value, and what a reader reads back from it writes the same again.
    const char* start = buffer;
    if (buffer[0] == '-' && std::all_of(buffer + 1, result.ptr, [](char c) { return c == '0' || c == '.'; })) {
        start = buffer + 1;
    }
    return std::string(start, static_cast<const char*>(result.ptr));
}

}  // namespace dxf_detail

namespace {

// Windows-1252 positions 0x80..0x9F; the five undefined ones keep their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The length of the UTF-8 sequence lead byte C starts (1 for ASCII); 0 for
// a byte that starts none.
size_t utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 0;
}

// The UTF-8 sequence at S[I] of the N bytes of S: its length, with its
// character in CP; 0 where it is invalid, cut by the end, overlong, a
// surrogate or beyond U+10FFFF.
size_t utf8Sequence(const unsigned char* s, size_t n, size_t i, uint32_t& cp) {
    const size_t len = utf8Length(s[i]);
    if (len == 0 || n - i < len) return 0;
    static constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    cp = s[i] & kLeadBits[len];
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Decodes valid UTF-8 into OUT; false at the first invalid or overlong
// sequence, surrogate or value beyond U+10FFFF.
bool decodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        // A run of ASCII is copied as it is; it is found eight bytes at a
        // time.
        size_t ascii = i;
        for (uint64_t eight = 0; ascii + 8 <= n; ascii += 8) {
            std::memcpy(&eight, s + ascii, 8);
            if ((eight & 0x8080808080808080u) != 0) break;
        }
        while (ascii < n && s[ascii] < 0x80) ++ascii;
        if (ascii > i) {
            const size_t at = out.size();
            out.resize(at + (ascii - i));
            for (size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char16_t>(s[k]);
            i = ascii;
            if (i == n) break;
        }
        uint32_t cp = 0;
        const size_t len = utf8Sequence(s, n, i, cp);
        if (len == 0) return false;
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

// Whether the N bytes at S are valid UTF-8.
bool validUtf8(const unsigned char* s, size_t n) {
    uint32_t cp = 0;
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = utf8Sequence(s, n, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace

namespace {

// The code pages $DWGCODEPAGE names, as iconv knows them, with the ranges
// of the lead bytes of the double-byte ones (a lead byte and the byte after
// it make one character; none in the single-byte ones).
struct CodePage {
    uint16_t number;
    const char* drawingName;
    const char* iconvName;
    unsigned char leads[2][2];

    bool isLead(unsigned char c) const {
        for (const auto& range : leads)
            if (range[0] != 0 && c >= range[0] && c <= range[1]) return true;
        return false;
    }
};
constexpr CodePage kCodePages[] = {
    {874, "ANSI_874", "CP874", {}},
    {932, "ANSI_932", "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {936, "ANSI_936", "CP936", {{0x81, 0xFE}}},
    {949, "ANSI_949", "CP949", {{0x81, 0xFE}}},
    {950, "ANSI_950", "CP950", {{0x81, 0xFE}}},
    {1250, "ANSI_1250", "CP1250", {}},
    {1251, "ANSI_1251", "CP1251", {}},
    {1252, "ANSI_1252", "CP1252", {}},
    {1253, "ANSI_1253", "CP1253", {}},
    {1254, "ANSI_1254", "CP1254", {}},
    {1255, "ANSI_1255", "CP1255", {}},
    {1256, "ANSI_1256", "CP1256", {}},
    {1257, "ANSI_1257", "CP1257", {}},
    {1258, "ANSI_1258", "CP1258", {}},
};

const CodePage* codePageOf(uint16_t number) {
    for (const CodePage& page : kCodePages)
        if (page.number == number) return &page;
    return nullptr;
}

constexpr size_t kPageCount = sizeof kCodePages / sizeof *kCodePages;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
static_assert(sizeof(wchar_t) == sizeof(char32_t), "iconv's WCHAR_T is read as UCS-4");

// This thread's converters from the code pages to wide characters (UCS-4
// in the machine's order, one step in iconv), each opened at
// its first use and closed when the thread ends: opening one costs more
// than reading a value through it.
class KeptConverters {
public:
    KeptConverters() { std::fill(std::begin(open_), std::end(open_), kNoConverter); }
    ~KeptConverters() {
        for (iconv_t converter : open_)
            if (converter != kNoConverter) iconv_close(converter);
    }
    KeptConverters(const KeptConverters&) = delete;
    KeptConverters& operator=(const KeptConverters&) = delete;

    // PAGE's converter; kNoConverter where iconv has none (asked again on
    // the next use).
    iconv_t of(const CodePage& page) {
        iconv_t& converter = open_[&page - kCodePages];
        if (converter == kNoConverter) converter = iconv_open("WCHAR_T", page.iconvName);
        return converter;
    }

private:
    iconv_t open_[kPageCount];
};

iconv_t keptConverter(const CodePage& page) {
    thread_local KeptConverters kept;
    return kept.of(page);
}

// BYTES through CONVERTER, which starts afresh. A byte that is no text of
// its code page (one the page lacks, a lead byte without its trail byte) is
// read as U+FFFD and the bytes after it go on being read. Some converters
// hold a character back until they see whether a combining mark follows:
// each is flushed before a U+FFFD and at the end.
void convert(iconv_t converter, const char* bytes, size_t n, std::u16string& out) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A byte gives at most one character, a held character and a flush a
    // few more.
    std::u32string wide(n + 4, U'\0');
    char* in = const_cast<char*>(bytes);
    size_t inLeft = n;
    char* to = reinterpret_cast<char*>(&wide[0]);
    size_t toLeft = wide.size() * sizeof(char32_t);
    const auto grow = [&] {
        const size_t used = wide.size() * sizeof(char32_t) - toLeft;
        wide.resize(wide.size() * 2);
        to = reinterpret_cast<char*>(&wide[0]) + used;
        toLeft = wide.size() * sizeof(char32_t) - used;
    };
    const auto flush = [&] {
        while (iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1) && errno == E2BIG) grow();
    };
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // EILSEQ or EINVAL: the byte at IN starts no character.
        flush();
        if (toLeft < sizeof(char32_t)) grow();
        const char32_t replacement = 0xFFFD;
        std::memcpy(to, &replacement, sizeof replacement);
        to += sizeof replacement;
        toLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    flush();
    const size_t characters = wide.size() - toLeft / sizeof(char32_t);
    out.clear();
    out.reserve(characters);
    for (size_t i = 0; i < characters; ++i) {
        const char32_t c = wide[i];
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF) ? static_cast<char16_t>(c) : u'\uFFFD');
        }
    }
}

// A single-byte code page as its converter reads it, byte by byte: each
// byte's character (U+FFFD where the page has none). A byte the converter
// may join with the character before it (a combining mark after a letter
// it holds back, given as one character with it), or that gives other than
// one UTF-16 unit, is marked: a value that holds one is read by the
// converter. Every other value reads the same through the table.
struct ByteTable {
    char16_t unit[256];
    bool joins[256];
};

// TABLE for the single-byte page CONVERTER reads: each byte on its own, then
// each after every character the converter holds back.
void readByteTable(iconv_t converter, ByteTable& table) {
    bool held[256] = {};
    std::u16string units;
    for (int b = 0; b < 256; ++b) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char* in = &byte;
        size_t inLeft = 1;
        char wide[4 * sizeof(char32_t)];
        char* to = wide;
        size_t toLeft = sizeof wide;
        table.joins[b] = false;
        if (iconv(converter, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1)) {
            table.unit[b] = 0xFFFD;
            continue;
        }
        held[b] = toLeft == sizeof wide;
        convert(converter, &byte, 1, units);
        table.unit[b] = units.size() == 1 ? units[0] : 0xFFFD;
        table.joins[b] = units.size() != 1;
    }
    std::string pairs;
    std::u16string apart;
    for (int b = 0; b < 256; ++b) {
        if (table.joins[b]) continue;
        pairs.clear();
        apart.clear();
        for (int a = 0; a < 256; ++a) {
            if (!held[a] || table.joins[a]) continue;
            pairs += static_cast<char>(a);
            pairs += static_cast<char>(b);
            apart += table.unit[a];
            apart += table.unit[b];
        }
        convert(converter, pairs.data(), pairs.size(), units);
        table.joins[b] = units != apart;
    }
}

// PAGE's byte table, read once for the process; null for a double-byte
// page or where iconv has no converter for it.
const ByteTable* byteTableOf(const CodePage& page) {
    if (page.leads[0][0] != 0) return nullptr;
    static std::once_flag read[kPageCount];
    static std::unique_ptr<ByteTable> tables[kPageCount];
    const size_t at = &page - kCodePages;
    std::call_once(read[at], [&] {
        const iconv_t converter = keptConverter(page);
        if (converter == kNoConverter) return;
        auto table = std::make_unique<ByteTable>();
        readByteTable(converter, *table);
        tables[at] = std::move(table);
    });
    return tables[at].get();
}

// The N bytes at S through TABLE; false, with OUT unspecified, where one
// is marked to be read by the converter.
bool readThroughTable(const ByteTable& table, const unsigned char* s, size_t n, std::u16string& out) {
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (table.joins[s[i]]) return false;
        out[i] = table.unit[s[i]];
    }
    return true;
}

// BYTES in code page NUMBER as its converter reads them (convert); false
// when the code page is not known or iconv has no converter for it.
bool decodeCodePage(uint16_t number, const char* bytes, size_t n, std::u16string& out) {
    const CodePage* page = codePageOf(number);
    if (!page) return false;
    const ByteTable* table = byteTableOf(*page);
    if (table && readThroughTable(*table, reinterpret_cast<const unsigned char*>(bytes), n, out)) return true;
    const iconv_t converter = keptConverter(*page);
    if (converter == kNoConverter) return false;
    convert(converter, bytes, n, out);
    return true;
}

}  // namespace

uint16_t dxf_code_page(const char* drawingName, const char* version) {
    // Drawings from R2007 (AC1021) on hold UTF-8 whatever their code page.
    if (version && std::strncmp(version, "AC", 2) == 0 && dxf_detail::parseInt(version + 2) >= 1021) return 0;
    if (!drawingName) return 0;
    for (const CodePage& page : kCodePages)
        if (dxf_same_name(page.drawingName, drawingName)) return page.number;
    return 0;
}

std::u16string dxf_text_to_utf16(const char* value, uint16_t codePage) {
    std::u16string out;
    if (!value) return out;
    try {
        const size_t n = std::strlen(value);
        const auto* bytes = reinterpret_cast<const unsigned char*>(value);
        if (decodeUtf8(bytes, n, out)) return out;
        if (codePage != 0 && codePage != 1252 && decodeCodePage(codePage, value, n, out)) return out;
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

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Where the N bytes at S, the start of a longer text cut after them, stop
// short of a code that the cut would split, STEP(I) giving the length of
// the character at I. Codes are read from the start, as the painters read
// them: "%%" and the character after it or a number of three digits, and
// "\U+XXXX", which ends the text only with its second half where it names
// the first half of a character beyond U+FFFF; a backslash, percent sign
// or caret last may start one. N where the cut splits none.
template <class Step>
size_t beforeSplitCode(const unsigned char* s, size_t n, Step step) {
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    constexpr size_t kNone = SIZE_MAX;
    size_t firstHalf = kNone;  // the start of the code read last, where it names a first half
    const auto cutAt = [&](size_t at) { return firstHalf != kNone ? firstHalf : at; };
    size_t i = 0;
    while (i < n) {
        if ((s[i] == '%' || s[i] == '\\' || s[i] == '^') && i + 1 == n) return cutAt(i);
        size_t code = 0;
        bool half = false;
        if (s[i] == '%' && s[i + 1] == '%') {
            if (i + 2 == n) return cutAt(i);
            if (digit(s[i + 2])) {
                // Fewer than three digits up to the cut may be the start
                // of a number.
                size_t digits = 1;
                while (digits < 3 && i + 2 + digits < n && digit(s[i + 2 + digits])) ++digits;
                if (digits < 3 && i + 2 + digits == n) return cutAt(i);
                code = digits == 3 ? 5 : 3;
            } else {
                code = 2 + step(i + 2);
            }
        } else if (s[i] == '\\' && (s[i + 1] == 'U' || s[i + 1] == 'u')) {
            if (i + 2 == n) return cutAt(i);
            if (s[i + 2] == '+') {
                size_t digits = 0;
                uint32_t unit = 0;
                while (digits < 4 && i + 3 + digits < n && hexDigit(s[i + 3 + digits]) >= 0) {
                    unit = unit << 4 | static_cast<uint32_t>(hexDigit(s[i + 3 + digits]));
                    ++digits;
                }
                if (digits < 4 && i + 3 + digits == n) return cutAt(i);
                if (digits == 4) {
                    code = 7;
                    half = unit >= 0xD800 && unit <= 0xDBFF;
                }
            }
        }
        firstHalf = half ? i : kNone;
        i += code != 0 ? code : step(i);
    }
    return cutAt(n);
}

}  // namespace

size_t dxf_detail::cutLength(const char* text, size_t limit, std::string_view after, uint16_t codePage) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // As UTF-8 where the bytes up to the cut are UTF-8 but for a last
    // sequence the cut splits, and the bytes after it complete that one:
    // the sequence is dropped.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && (s[start - 1] & 0xC0) == 0x80) --start;
    size_t end = limit;
    bool utf8 = false;
    if (start > 0 && utf8Length(s[start - 1]) > limit - start + 1) {
        end = start - 1;
        const size_t length = utf8Length(s[end]), held = limit - end;
        if (after.size() >= length - held && validUtf8(s, end)) {
            unsigned char whole[4];
            std::memcpy(whole, s + end, held);
            std::memcpy(whole + held, after.data(), length - held);
            uint32_t cp = 0;
            utf8 = utf8Sequence(whole, length, 0, cp) == length;
        }
    } else {
        utf8 = validUtf8(s, end);
    }
    if (utf8) return beforeSplitCode(s, end, [s](size_t i) { return std::max<size_t>(1, utf8Length(s[i])); });
    // Otherwise in the drawing's code page. In a double-byte one a lead
    // byte and the byte after it are one character; a trail byte may look
    // like anything, so the characters are walked from the start.
    const CodePage* page = codePageOf(codePage);
    if (page && page->leads[0][0] != 0) {
        const auto length = [s, page](size_t i) -> size_t { return page->isLead(s[i]) ? 2 : 1; };
        end = 0;
        while (end < limit && end + length(end) <= limit) end += length(end);
        return beforeSplitCode(s, end, length);
    }
    return beforeSplitCode(s, limit, [](size_t) -> size_t { return 1; });
}

int32_t dxf_detail::unicodeCodeAt(const std::u16string& text, size_t at) {
    if (at + 7 > text.size() || text[at] != u'\\' || (text[at + 1] != u'U' && text[at + 1] != u'u') ||
        text[at + 2] != u'+')
        return -1;
    int32_t cp = 0;
    for (size_t k = 3; k < 7; ++k) {
        const int d = hexDigit(text[at + k]);
        if (d < 0) return -1;
        cp = cp << 4 | d;
    }
    return cp;
}

namespace {

// When TEXT holds "\U+XXXX" at AT (four hex digits), appends the character
// to OUT and answers true.
bool unicodeEscape(const std::u16string& text, size_t at, std::u16string& out) {
    const int32_t cp = dxf_detail::unicodeCodeAt(text, at);
    if (cp < 0) return false;
    out.push_back(static_cast<char16_t>(cp));
    return true;
}

}  // namespace

std::u16string dxf_decode_unicode_escapes(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (unicodeEscape(text, i, out)) {
            i += 6;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace {

// True when a caret followed by C is a caret code of TEXT and MTEXT values:
// "^@" to "^_" the control characters 0 to 31, "^ " the caret itself.
bool caretCode(char16_t c) { return c == u' ' || (c >= u'@' && c <= u'_'); }

// Appends what the caret code of C draws: a tab as a space, "^ " a caret;
// the other control characters (an MTEXT's new line "^J" is taken before)
// draw nothing.
void appendCaretCode(char16_t c, std::u16string& out) {
    if (c == u' ') out += u'^';
    else if (c == u'I') out += u' ';
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "%%nnn": the character of that number where the format defines one (the
// symbols CAD fonts keep at 127 to 129, ASCII, and the drawing's code page
// from 130 on, read as a lone byte of the value is read); false for the
// numbers that stand for nothing, which stay as written.
bool numberedCharacter(int number, uint16_t codePage, std::u16string& out) {
    switch (number) {
    case 127: out += u'\u00B0'; return true;
    case 128: out += u'\u00B1'; return true;
    case 129: out += u'\u00D8'; return true;
    default: break;
    }
    if (number >= 32 && number <= 126) {
        out += static_cast<char16_t>(number);
        return true;
    }
    if (number < 130 || number > 255) return false;
    const char byte[2] = {static_cast<char>(number), 0};
    out += dxf_text_to_utf16(byte, codePage);
    return true;
}

// The "%%" codes of TEXT decoded, and with CARETS its caret codes too (an
// MTEXT's are read before, on its text as written).
std::u16string decodeCodes(const std::u16string& text, bool* underscore, uint16_t codePage, bool carets) {
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // The text up to the next code is copied as one run.
        size_t code = i;
        while (code < n && text[code] != u'%' && (!carets || text[code] != u'^')) ++code;
        out.append(text, i, code - i);
        if (code == n) break;
        i = code;
        if (text[i] == u'%' && i + 4 < n && text[i + 1] == u'%' && isDigit(text[i + 2]) && isDigit(text[i + 3]) &&
            isDigit(text[i + 4])) {
            const int number = (text[i + 2] - u'0') * 100 + (text[i + 3] - u'0') * 10 + (text[i + 4] - u'0');
            if (!numberedCharacter(number, codePage, out)) out.append(text, i, 5);
            i += 5;
        } else if (text[i] == u'%' && i + 2 < n && text[i + 1] == u'%') {
            switch (text[i + 2]) {
            case u'c': case u'C': out += u'\u00D8'; break;
            case u'd': case u'D': out += u'\u00B0'; break;
            case u'p': case u'P': out += u'\u00B1'; break;
            case u'o': case u'O': case u'u': case u'U':
                if (underscore) *underscore = true;
                break;
            default: out += text[i + 2]; break;  // %%% and unknown codes keep the character
            }
            i += 3;
        } else if (text[i] == u'^' && i + 1 < n && caretCode(text[i + 1])) {
            appendCaretCode(text[i + 1], out);
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The stack whose text starts at I (just after "\S"), up to its ';' or the
// end of TEXT; I is left on the ';'. Its parts meet at the first '/', '^'
// or '#' (a caret written "^ " too); a backslash makes the character after
// it (or the character "\U+XXXX" names) part of the text. Without any of
// the three it is plain text (stack 0).
dxf_mtext_run readStack(const std::u16string& text, size_t& i) {
    dxf_mtext_run run;
    std::u16string* part = &run.text;
    const size_t n = text.size();
    for (; i < n && text[i] != u';'; ++i) {
        const char16_t c = text[i];
        if (c == u'\\' && i + 1 < n) {
            if (unicodeEscape(text, i, *part)) {
                i += 6;
            } else {
                part->push_back(text[++i]);
            }
            continue;
        }
        // "^ " is a caret, and so may part the stack.
        if (c == u'^' && i + 1 < n && caretCode(text[i + 1]) && text[++i] != u' ') {
            appendCaretCode(text[i], *part);
            continue;
        }
        if (run.stack == 0 && (c == u'/' || c == u'^' || c == u'#')) {
            run.stack = c;
            part = &run.lower;
            continue;
        }
        part->push_back(c);
    }
    return run;
}

// The look of the runs an MTEXT's codes set.
struct RunLook {
    double height;
    int16_t colour = -1;
    int32_t trueColour = -1;
    double width = 1;
    double oblique = 0;
    bool bold = false, italic = false, underline = false, overline = false, strike = false;

    void applyTo(dxf_mtext_run& run) const {
        run.height = height;
        run.colour = colour;
        run.true_colour = trueColour;
        run.width = width;
        run.oblique = oblique;
        run.bold = bold;
        run.italic = italic;
        run.underline = underline;
        run.overline = overline;
        run.strike = strike;
    }
    // Whether RUN has this look.
    bool of(const dxf_mtext_run& run) const {
        return height == run.height && colour == run.colour && trueColour == run.true_colour &&
               width == run.width && oblique == run.oblique && bold == run.bold && italic == run.italic &&
               underline == run.underline && overline == run.overline && strike == run.strike;
    }
};

// A code's argument as a number: VALUE, with RELATIVE set where it ends in
// 'x' (a factor of the value in force); false when it is no finite number.
bool numberArgument(const std::u16string& argument, double& value, bool* relative = nullptr) {
    std::string narrow;
    for (char16_t c : argument) {
        if (c > 0x7F) return false;
        narrow += static_cast<char>(c);
    }
    if (relative) {
        *relative = !narrow.empty() && (narrow.back() == 'x' || narrow.back() == 'X');
        if (*relative) narrow.pop_back();
    }
    bool digit = false;
    for (char c : narrow) digit = digit || (c >= '0' && c <= '9');
    if (!digit) return false;
    value = dxf_detail::parseDouble(narrow.c_str());
    return std::isfinite(value);
}

// A size set by "\H" or "\W": ARGUMENT, or with 'x' that factor of
// CURRENT; a value not above 0 leaves CURRENT.
void setSize(const std::u16string& argument, double& current) {
    double value = 0;
    bool relative = false;
    if (!numberArgument(argument, value, &relative) || !(value > 0)) return;
    const double size = relative ? current * value : value;
    if (std::isfinite(size)) current = size;
}

// Whether the font code's ARGUMENT ("Arial|b1|i0|c0|p34") holds FLAG ("|b1").
bool fontFlag(const std::u16string& argument, const char16_t* flag) {
    return argument.find(flag) != std::u16string::npos;
}

// Whether C may start an inline code, a caret code or a "%%" code, or is a
// brace.
bool startsCode(char16_t c) {
    static constexpr struct Table {
        bool starts[128] = {};
        constexpr Table() { starts['\\'] = starts['{'] = starts['}'] = starts['^'] = starts['%'] = true; }
    } kTable;
    return c < 128 && kTable.starts[c];
}

// The lines of an MTEXT text by its inline codes and caret codes, its runs
// of HEIGHT at the start; the "%%" codes are still to be read. PERCENT is
// set where a run holds a '%'.
std::vector<dxf_mtext_line> inlineLines(const std::u16string& text, double height, bool& percent) {
    percent = false;
    std::vector<dxf_mtext_line> lines(1);
    RunLook look{height};
    // The looks "{" keeps, for the "}" that closes it.
    std::vector<RunLook> kept;
    // Whether the line's runs drew anything; its height so far.
    bool drawn = false;
    double tallest = 0;
    auto endLine = [&]() {
        lines.back().height = drawn ? tallest : look.height;
        drawn = false;
        tallest = 0;
    };
    auto noteDrawn = [&](const dxf_mtext_run& run) {
        if (!drawn || run.height > tallest) tallest = run.height;
        drawn = true;
    };
    // Whether a code or brace may have changed the look since the last run
    // was made or looked at.
    bool restyled = false;
    // The text run the next characters join: a stack or a change of look
    // ends the one before it; an empty run takes the look in force.
    auto textRun = [&]() -> dxf_mtext_run& {
        std::vector<dxf_mtext_run>& runs = lines.back().runs;
        if (!runs.empty() && runs.back().stack == 0 && !restyled) return runs.back();
        restyled = false;
        if (runs.empty()) runs.reserve(4);
        if (!runs.empty() && runs.back().stack == 0 && runs.back().text.empty()) {
            look.applyTo(runs.back());
        } else if (runs.empty() || runs.back().stack != 0 || !look.of(runs.back())) {
            look.applyTo(runs.emplace_back());
        }
        return runs.back();
    };
    auto addText = [&](const std::u16string& added) {
        if (added.find(u'%') != std::u16string::npos) percent = true;
        if (added.empty()) {
            textRun();
            return;
        }
        dxf_mtext_run& run = textRun();
        run.text += added;
        noteDrawn(run);
    };
    auto addCharacter = [&](char16_t c) {
        if (c == u'%') percent = true;
        dxf_mtext_run& run = textRun();
        run.text.push_back(c);
        noteDrawn(run);
    };
    const size_t n = text.size();
    // A formatting code's argument, up to its ';' (or the end of the text),
    // where I is left.
    auto argument = [&](size_t& i) {
        const size_t from = ++i;
        while (i < n && text[i] != u';') ++i;
        return text.substr(from, i - from);
    };
    // The number of a numeric code whose letter is at I: digits alone
    // (WHOLE), or a decimal number with its sign, point and exponent, and
    // with FACTOR an 'x' after it. It ends where the number does; a ';'
    // right after it belongs to the code. I is left on the code's last
    // character; without a number the code is its letter (and a ';' right
    // after it) alone, and the text after it is drawn.
    auto number = [&](size_t& i, bool whole, bool factor) {
        auto digits = [&](size_t at) {
            size_t end = at;
            while (end < n && isDigit(text[end])) ++end;
            return end;
        };
        const size_t from = i + 1;
        size_t at = from;
        if (!whole && at < n && (text[at] == u'+' || text[at] == u'-')) ++at;
        size_t end = digits(at);
        bool found = end > at;
        if (!whole && end < n && text[end] == u'.') {
            const size_t fraction = digits(end + 1);
            found = found || fraction > end + 1;
            end = fraction;
        }
        if (!found) {
            if (from < n && text[from] == u';') i = from;
            return std::u16string();
        }
        if (!whole && end < n && (text[end] == u'e' || text[end] == u'E')) {
            size_t exponent = end + 1;
            if (exponent < n && (text[exponent] == u'+' || text[exponent] == u'-')) ++exponent;
            if (digits(exponent) > exponent) end = digits(exponent);
        }
        // 'X' is taken for 'x' where the code's ';' follows it.
        if (factor && end < n && (text[end] == u'x' || (text[end] == u'X' && end + 1 < n && text[end + 1] == u';')))
            ++end;
        i = end < n && text[end] == u';' ? end : end - 1;
        return text.substr(from, end - from);
    };
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'{') {
            kept.push_back(look);
            continue;
        }
        if (c == u'}') {
            if (!kept.empty()) {
                look = kept.back();
                kept.pop_back();
                restyled = true;
            }
            continue;
        }
        if (c == u'^' && i + 1 < n && caretCode(text[i + 1])) {
            // A backslash after the caret is a control character and starts
            // no inline code.
            if (text[++i] == u'J') {
                endLine();
                lines.emplace_back();
            } else if (text[i] == u' ' || text[i] == u'I') {
                std::u16string drawnCode;
                appendCaretCode(text[i], drawnCode);
                addText(drawnCode);
            }
            continue;
        }
        if (c != u'\\' || i + 1 >= n) {
            // The characters up to the next code or brace join the run as one.
            if (c == u'%') percent = true;
            size_t end = i + 1;
            while (end < n && !startsCode(text[end])) ++end;
            dxf_mtext_run& run = textRun();
            run.text.append(text, i, end - i);
            noteDrawn(run);
            i = end - 1;
            continue;
        }
        std::u16string named;
        if (unicodeEscape(text, i, named)) {
            addText(named);
            i += 6;
            continue;
        }
        const char16_t code = text[++i];
        restyled = true;
        switch (code) {
        case u'P': case u'N': case u'X':  // columns are not laid out
            endLine();
            lines.emplace_back();
            break;
        case u'~': addCharacter(u'\u00A0'); break;
        case u'\\': case u'{': case u'}': addCharacter(code); break;
        case u'L': look.underline = true; break;
        case u'l': look.underline = false; break;
        case u'O': look.overline = true; break;
        case u'o': look.overline = false; break;
        case u'K': look.strike = true; break;
        case u'k': look.strike = false; break;
        case u'H': setSize(number(i, false, true), look.height); break;
        case u'W': setSize(number(i, false, true), look.width); break;
        case u'Q': {
            double angle = 0;
            if (numberArgument(number(i, false, false), angle)) look.oblique = angle;
            break;
        }
        case u'C': {
            double value = 0;
            if (numberArgument(number(i, true, false), value) && value <= 256) {
                look.colour = static_cast<int16_t>(value);
                look.trueColour = -1;
            }
            break;
        }
        case u'c': {
            // Written 0xBBGGRR: red in the low byte.
            double value = 0;
            if (numberArgument(number(i, true, false), value) && value <= 0xFFFFFF) {
                const auto bgr = static_cast<uint32_t>(value);
                look.trueColour = static_cast<int32_t>((bgr & 0xFF) << 16 | (bgr & 0xFF00) | bgr >> 16);
                look.colour = -1;
            }
            break;
        }
        case u'f': case u'F': {
            // A shape font ("\F") is neither bold nor italic.
            const std::u16string font = argument(i);
            look.bold = code == u'f' && fontFlag(font, u"|b1");
            look.italic = code == u'f' && fontFlag(font, u"|i1");
            break;
        }
        case u'T': number(i, false, true); break;
        case u'A': number(i, true, false); break;
        case u'p': argument(i); break;
        case u'S': {
            dxf_mtext_run stack = readStack(text, ++i);
            if (stack.text.find(u'%') != std::u16string::npos || stack.lower.find(u'%') != std::u16string::npos)
                percent = true;
            if (stack.stack != 0) {
                look.applyTo(stack);
                lines.back().runs.push_back(std::move(stack));
                noteDrawn(lines.back().runs.back());
            } else {
                addText(stack.text);
            }
            break;
        }
        default: addCharacter(code); break;
        }
    }
    endLine();
    return lines;
}

}  // namespace

std::vector<dxf_mtext_line> dxf_mtext_lines(const std::u16string& text, uint16_t codePage, double height) {
    bool percent = false;
    std::vector<dxf_mtext_line> lines = inlineLines(text, height, percent);
    if (!percent) return lines;
    for (dxf_mtext_line& line : lines) {
        // A part without a "%%" code is as it reads.
        for (dxf_mtext_run& run : line.runs) {
            if (run.text.find(u'%') != std::u16string::npos)
                run.text = decodeCodes(run.text, &line.underscore, codePage, false);
            if (run.lower.find(u'%') != std::u16string::npos)
                run.lower = decodeCodes(run.lower, &line.underscore, codePage, false);
        }
    }
    return lines;
}

std::u16string dxf_decode_text_codes(const std::u16string& text, bool* underscore, uint16_t codePage) {
    return decodeCodes(text, underscore, codePage, true);
}

namespace dxf_detail {

// The format cuts its text anywhere, so nothing goes between the chunks.
std::string mtextText(const dxf_mtext& r) {
    std::string text;
    const size_t chunks = r.chunks && r.chunks[0].count > 0 ? static_cast<size_t>(r.chunks[0].count) : 0;
    for (size_t i = 0; i < chunks; ++i) text.append(r.chunks[i].text, strnlen(r.chunks[i].text, sizeof r.chunks[i].text));
    return text;
}

std::vector<dxf_mtext_chunk> mtextChunks(std::string_view text) {
    constexpr size_t kChunk = sizeof(dxf_mtext_chunk::text) - 1;
    std::vector<dxf_mtext_chunk> chunks(std::max<size_t>(1, (text.size() + kChunk - 1) / kChunk));
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string_view part = text.substr(std::min(text.size(), i * kChunk), kChunk);
        std::memcpy(chunks[i].text, part.data(), part.size());
        chunks[i].text[part.size()] = 0;
        chunks[i].count = static_cast<int32_t>(chunks.size());
    }
    return chunks;
}

}  // namespace dxf_detail
