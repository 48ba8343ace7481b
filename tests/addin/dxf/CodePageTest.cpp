// Values that are not UTF-8, read in the drawing's code page: the reading
// gives what a converter opened for the one value gives, for every byte
// after every other, on every thread.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <iconv.h>

#include "addin/dxf/DxfLibrary.h"

namespace {

struct Page {
    uint16_t number;
    const char* converterName;
};
const Page kPages[] = {
    {874, "CP874"},   {932, "CP932"},   {936, "CP936"},   {949, "CP949"},   {950, "CP950"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1253, "CP1253"}, {1254, "CP1254"}, {1255, "CP1255"},
    {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"},
};

// VALUE as a converter opened for it alone reads it: a byte that is no text
// of the page is U+FFFD, after the character the converter holds back.
std::u16string freshlyConverted(const char* name, const std::string& value) {
    const iconv_t converter = iconv_open("UTF-16LE", name);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << name;
    if (converter == reinterpret_cast<iconv_t>(-1)) return u"";
    std::string wide(value.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(value.data());
    size_t inLeft = value.size();
    char* to = wide.data();
    size_t toLeft = wide.size();
    while (inLeft > 0 && iconv(converter, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1)) {
        EXPECT_NE(errno, E2BIG);
        iconv(converter, nullptr, nullptr, &to, &toLeft);
        *to++ = '\xFD', *to++ = '\xFF', toLeft -= 2;
        ++in, --inLeft;
    }
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    iconv_close(converter);
    std::u16string out;
    for (const char* at = wide.data(); at < to; at += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8);
    return out;
}

// Values that put every byte (but the line ends and 0) after every other:
// one for each first byte A, "A B" for every B. Each ends in 0xFF, which
// keeps it from being UTF-8.
std::vector<std::string> everyPair() {
    std::vector<std::string> values;
    for (int a = 1; a < 256; ++a) {
        if (a == '\r' || a == '\n') continue;
        std::string value;
        for (int b = 1; b < 256; ++b) {
            if (b == '\r' || b == '\n') continue;
            value += static_cast<char>(a);
            value += static_cast<char>(b);
        }
        values.push_back(value + "\xFF");
    }
    return values;
}

TEST(DxfCodePages, ReadAsAConverterOfTheirOwnReadsThem) {
    std::vector<std::string> values = everyPair();
    // Letters with two marks, one joined after the other; a mark first; a
    // letter held back last; a lead byte last.
    for (const char* value : {"\xF9\xCC\xD1\xF9\xD1\xCC", "\xE5\xC9\xF9\xCC\xC8", "\xD1\xF9", "A\xDE\xEC" "a\xEC\xF2",
                              "\xEC" "e", "\x82\xA0\x82", "\xA4"})
        values.push_back(value);
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.converterName);
        for (const std::string& value : values)
            ASSERT_EQ(dxf_text_to_utf16(value.c_str(), page.number), freshlyConverted(page.converterName, value))
                << testing::PrintToString(value);
    }
}

// Each value starts afresh: what the value before held back (a letter that
// a mark may join, a lead byte) is not carried into it; on several threads
// at once each reads as alone.
TEST(DxfCodePages, EachValueReadOnItsOwnOnEveryThread) {
    const struct {
        uint16_t page;
        const char* value;
        std::u16string read;
    } rows[] = {
        {1255, "\xEC\xF9", u"\u05DC\u05E9"},   // a shin held back last
        {1255, "\xD1\xEC", u"\u05C1\u05DC"},   // its dot first: joins nothing
        {932, "\x82\xA0\x82", u"\u3042\uFFFD"},  // a lead byte last
        {932, "\xA2\x82\xA0", u"\uFF62\u3042"},  // a byte that would trail it first
        {1258, "a\xEC", u"\u00E1"},
        {1258, "\xEC" "a", u"\u0301a"},
        {1251, "\xCB\xE8\xF1\xF2", u"\u041B\u0438\u0441\u0442"},
        {874, "\xCA\xDB\xD5", u"\u0E2A\uFFFD\u0E35"},
    };
    const auto readAll = [&rows](std::vector<std::u16string>& read) {
        for (int round = 0; round < 200; ++round)
            for (const auto& row : rows) read.push_back(dxf_text_to_utf16(row.value, row.page));
    };
    std::vector<std::u16string> here;
    readAll(here);
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(here[i], rows[i].read) << i;
    std::vector<std::vector<std::u16string>> threads(4);
    {
        std::vector<std::thread> running;
        for (auto& read : threads) running.emplace_back(readAll, std::ref(read));
        for (std::thread& t : running) t.join();
    }
    for (const auto& read : threads) EXPECT_EQ(read, here);
}

}  // namespace
