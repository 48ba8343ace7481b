/*
 * Tests RVXString's static converters and its string object, where possible against outside
 * references. UTF-8 encoding is compared with iconv for valid text, and decoding with Python's
 * 'replace' decoder for invalid and random bytes. Base64 is compared with coreutils base64, both
 * padded and in a compact form. XML escaping is run through xmllint, which checks that the result
 * is well formed and reads the values back. The remaining tests pin down number parsing,
 * decimal-separator repair, construction, assignment, appending, ordering and getUTF8. Tests that
 * need iconv, base64 or xmllint return early when requireTool does not find the tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXString.h"
#include "tests/rvxcore/CollectionTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;

namespace {

// Writes the low byte of each code unit first, the form iconv reads with -f UTF-16LE: u"A" becomes
// 0x41 0x00.
std::string utf16le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Calls EncodeUTF8 twice: first with no buffer to get the byte count, then into a buffer one byte
// larger that is filled with 0x55. This shows that exactly `needed` bytes were written and then a
// zero terminator. The input size is given in bytes, so the UTF-16 length is doubled.
std::string encodeUTF8(const std::u16string& text) {
    size_t needed = RVXString::EncodeUTF8(text.data(), text.size() * 2, nullptr, 0);
    std::string out(needed + 1, '\x55');
    size_t written = RVXString::EncodeUTF8(text.data(), text.size() * 2, out.data(), out.size());
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[written], 0);
    out.resize(written);
    return out;
}

// Uses the same two-pass pattern for DecodeUTF8, whose counts are bytes of UTF-16 output. The
// buffer holds needed / 2 units plus one unit for the terminator, which is checked at out[written
// / 2].
std::u16string decodeUTF8(const std::string& bytes) {
    size_t needed = RVXString::DecodeUTF8(bytes.data(), bytes.size(), nullptr, 0);
    std::u16string out(needed / 2 + 1, u'\x5555');
    size_t written = RVXString::DecodeUTF8(bytes.data(), bytes.size(), out.data(), out.size() * 2);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[written / 2], 0);
    out.resize(written / 2);
    return out;
}

// Python decodes stdin with errors='replace' and writes UTF-16LE. The code units are rebuilt from
// byte pairs, and the i + 1 bound drops an odd trailing byte.
std::u16string pythonDecode(const std::string& bytes) {
    vextest::CommandResult r = vextest::run(
        {vextest::kPython, "-c",
         "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8','replace').encode('utf-16-le'))"},
        bytes);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::u16string out;
    for (size_t i = 0; i + 1 < r.output.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(r.output[i]) | static_cast<unsigned char>(r.output[i + 1]) << 8);
    return out;
}

TEST(RVXStringUTF8, ValidTextMatchesIconvAndRoundTrips) {
    if (!vextest::requireTool("iconv")) return;
    const std::u16string texts[] = {
        u"plain ASCII text",
        u"\u00E9",
        u"\u20AC",
        u"\U0001F600",
        u"\u00FF\u0800\u07FF\uFFFD\uE000\uFFFF",
        u"caf\u00E9 \u20AC5 \U0001F600 \U0010FFFF end",
        std::u16string(u"zero\0inside", 11),
    };
    // The iconv output is the reference for our encoding. Decoding it back must give the original
    // text, including the NUL that the explicit length 11 keeps inside the u16string.
    for (const std::u16string& text : texts) {
        vextest::CommandResult r = vextest::run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8"}, utf16le(text));
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::string ours = encodeUTF8(text);
        EXPECT_EQ(ours, r.output);
        EXPECT_EQ(decodeUTF8(ours), text);
    }
}

TEST(RVXStringUTF8, KnownBytes) {
    EXPECT_EQ(encodeUTF8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(encodeUTF8(u"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(encodeUTF8(u"\u00FF"), "\xC3\xBF");
    // U+0800 is the smallest code point that needs three bytes, and U+07FF in the round-trip test
    // is the largest that fits in two.
    EXPECT_EQ(encodeUTF8(u"\u0800"), "\xE0\xA0\x80");
    EXPECT_EQ(encodeUTF8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decodeUTF8("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(decodeUTF8("\xE2\x82\xAC"), u"\u20AC");
    EXPECT_EQ(decodeUTF8("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(RVXStringUTF8, LoneSurrogatesEncodeAsReplacement) {
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"a\xD800z", "a\xEF\xBF\xBDz"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xD83D", "\xEF\xBF\xBD"},                          // high surrogate cut by the end
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // pair in the wrong order
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    // A surrogate without a valid partner becomes EF BF BD (U+FFFD). In the last case only the
    // first D83D is lone, and the D83D DE00 pair after it still gives F0 9F 98 80.
    for (const auto& c : cases) EXPECT_EQ(encodeUTF8(c.text), c.utf8);
}

TEST(RVXStringUTF8, InvalidSequencesDecodeAsReplacement) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\xC0\x80", u"\uFFFD\uFFFD"},                  // overlong NUL
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},        // overlong slash
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"a\xC3", u"a\uFFFD"},                          // truncated 2-byte
        {"a\xE2\x82", u"a\uFFFD"},                      // truncated 3-byte
        {"\xF0\x9F\x98", u"\uFFFD"},                    // truncated 4-byte
        {"\xE2\x82z", u"\uFFFDz"},                      // cut by an ASCII byte
        {"\x80\xBF", u"\uFFFD\uFFFD"},                  // stray continuations
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    // Each case must match both RVXString and Python, so the number of U+FFFD per bad sequence
    // follows Python. An overlong form, an encoded surrogate or a value above U+10FFFF gives one
    // per byte. A truncated but valid prefix such as E2 82 gives a single one.
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUTF8(c.bytes), c.text);
        EXPECT_EQ(pythonDecode(c.bytes), c.text);
    }
}

TEST(RVXStringUTF8, RandomBytesDecodeLikePython) {
    // Bytes biased towards lead and boundary continuation bytes.
    const unsigned char interesting[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                         0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    std::mt19937 rng(1234);
    std::string bytes;
    // The fixed seed 1234 makes the 20000-byte input the same on every run.
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(interesting[rng() % sizeof interesting]);
    EXPECT_EQ(decodeUTF8(bytes), pythonDecode(bytes));
    // Every prefix ending inside a sequence must be safe to decode.
    for (size_t cut = 0; cut < 64; ++cut) {
        std::string prefix(bytes, 0, cut);
        std::vector<char> exact(prefix.begin(), prefix.end());  // ASan sees reads past the end
        // Each prefix is copied into a vector of its exact size, so a read past the end lands
        // outside the allocation. The size query must report at most two output bytes, one UTF-16
        // unit, per input byte.
        size_t n = RVXString::DecodeUTF8(exact.data(), exact.size(), nullptr, 0);
        EXPECT_LE(n, cut * 2);
    }
}

TEST(RVXStringUTF8, OutputBufferLimits) {
    const char* input = "\xC3\xA9" "ab";  // three characters
    char16_t out[8];
    // "\xC3\xA9ab" is 4 bytes that decode to 3 units, which is 6 bytes plus 2 for the terminator.
    // Capacity 8 works and returns 6, while 7 throws. Even empty input needs room for the 2-byte
    // terminator, so capacity 1 throws.
    EXPECT_EQ(RVXString::DecodeUTF8(input, 4, out, 3 * 2 + 2), 6u);
    EXPECT_EQ(std::u16string(out), u"\u00E9ab");
    EXPECT_EQ(thrownMessage([&] { RVXString::DecodeUTF8(input, 4, out, 3 * 2 + 1); }), u"Buffer too small.");
    EXPECT_EQ(thrownMessage([&] { RVXString::DecodeUTF8("", 0, out, 1); }), u"Buffer too small.");

    char bytes[8];
    EXPECT_EQ(RVXString::EncodeUTF8(u"\u00E9a", 4, bytes, 4), 3u);
    EXPECT_EQ(thrownMessage([&] { RVXString::EncodeUTF8(u"\u00E9a", 4, bytes, 3); }), u"Buffer too small");
    try {
        // The emoji needs all 4 bytes, leaving no room for the terminator, so this throws an
        // RVXOverflowException that names EncodeUTF8 as its function.
        RVXString::EncodeUTF8(u"\U0001F600", 4, bytes, 4);
        FAIL();
    } catch (const RVXOverflowException& e) {
        EXPECT_STREQ(e.function, "RVXCore::RVXString::EncodeUTF8");
    }
}

TEST(RVXStringBase64, BothFormsMatchCoreutils) {
    if (!vextest::requireTool("base64")) return;
    std::mt19937 rng(99);
    std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 6, 16, 100, 257};
    for (size_t size : sizes) {
        std::string data;
        for (size_t i = 0; i < size; ++i) data += static_cast<char>(rng());
        // Three 0xFF bytes are four 6-bit groups of all ones, so they encode as "////" and
        // exercise the '/' to '_' substitution.
        if (size == 16) data.replace(0, 3, "\xFF\xFF\xFF");  // forces the 63rd character
        vextest::CommandResult r = vextest::run({"base64", "-w", "0"}, data);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::string compact = r.output;
        for (char& c : compact)
            if (c == '/') c = '_';
        // The compact reference is the padded output with '/' changed to '_' and the trailing '='
        // removed; '+' is left as it is.
        compact.erase(compact.find_last_not_of('=') + 1);

        for (bool standard : {true, false}) {
            const std::string& expected = standard ? r.output : compact;
            size_t needed = RVXString::EncodeBase64(data.data(), data.size(), nullptr, 0, standard);
            EXPECT_EQ(needed, expected.size()) << size;
            std::string out(needed + 4, '#');
            // The capacity passed is exactly `needed`, with four '#' bytes after it. So unlike the
            // UTF-8 converters, EncodeBase64 must succeed with no room for a terminator and must
            // leave the '#' bytes untouched.
            size_t written = RVXString::EncodeBase64(data.data(), data.size(), out.data(), needed, standard);
            EXPECT_EQ(written, needed);
            EXPECT_EQ(out.substr(0, written), expected) << size << " standard=" << standard;
            EXPECT_EQ(out.substr(written), "####") << "wrote past the count";
            if (needed) {
                EXPECT_EQ(thrownMessage([&] { RVXString::EncodeBase64(data.data(), data.size(), out.data(), needed - 1, standard); }),
                          u"Buffer too small");
            }
        }
    }
}

TEST(RVXStringBase64, SizeQueries) {
    const struct {
        size_t bytes, standard, compact;
    } cases[] = {{1, 4, 2}, {2, 4, 3}, {3, 4, 4}, {16, 24, 22}};
    const unsigned char data[16] = {};
    for (const auto& c : cases) {
        EXPECT_EQ(RVXString::EncodeBase64(data, c.bytes, nullptr, 0, true), c.standard);
        EXPECT_EQ(RVXString::EncodeBase64(data, c.bytes, nullptr, 0, false), c.compact);
    }
}

std::string escapeBytes(const std::string& in) {
    size_t needed = RVXString::EncodeXML(in.data(), in.size(), nullptr, 0);
    // The buffer is never smaller than the input, even when dropped NULs make the output shorter,
    // as with "a\0b" giving "ab".
    std::string out(std::max(needed + 1, in.size()), '\x55');
    size_t written = RVXString::EncodeXML(in.data(), in.size(), out.data(), out.size());
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[written], 0);
    out.resize(written);
    return out;
}

std::u16string escapeWide(const std::u16string& in) {
    size_t needed = RVXString::EncodeXML(in.data(), in.size() * 2, nullptr, 0);
    std::u16string out(std::max(needed / 2 + 1, in.size()), u'\x5555');
    size_t written = RVXString::EncodeXML(in.data(), in.size() * 2, out.data(), out.size() * 2);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[written / 2], 0);
    out.resize(written / 2);
    return out;
}

TEST(RVXStringXML, ByteEscapes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b", "a&lt;b"},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {std::string("a\0b", 3), "ab"},
        {"\x07", "&#xFFFD;"},
        {"\t\n\r", "&#x09;&#x0A;&#x0D;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeBytes(c.in), c.out) << c.in;
}

TEST(RVXStringXML, WideEscapes) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"'", u"&apos;"},
        {u"a&b", u"a&amp;b"},
        {u"\x01x\xFFFE\xFFFF", u"\xFFFDx\xFFFD\xFFFD"},
        {u"\xD800z\xDC00", u"\xFFFDz\xFFFD"},
        {u"\U0001F600\t\n\r", u"\U0001F600&#x09;&#x0A;&#x0D;"},
        {std::u16string(u"ab\0cd", 5), u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeWide(c.in), c.out);
    char16_t out[8];
    // Sizes are in bytes: "&apos;" is 6 units, so 12 bytes.
    EXPECT_EQ(RVXString::EncodeXML(u"'", 2, out, sizeof out), 12u);
}

TEST(RVXStringXML, EscapedTextIsWellFormedForXmllint) {
    if (!vextest::requireTool("xmllint")) return;
    std::u16string wide;
    for (char16_t c = 1; c < 0x100; ++c) wide += c;
    // After every unit from 1 to 0xFF come two valid surrogate pairs, a lone D800 before E000, the
    // noncharacters FFFE and FFFF, FFFD itself and an emoji. The same escaped text goes into an
    // attribute and into element content.
    wide += u"\xD800\xDC00\xDBFF\xDFFF\xD800\xE000\xFFFE\xFFFF\xFFFD\U0001F600";
    std::string bytes;
    for (int c = 0; c < 0x80; ++c) bytes += static_cast<char>(c);
    bytes += "\xC3\xA9\xE2\x82\xAC";

    std::string fromWide = encodeUTF8(escapeWide(wide));
    std::string fromBytes = escapeBytes(bytes);
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<t a=\"" + fromWide + "\" b=\"" + fromBytes + "\">" +
                      fromWide + fromBytes + "</t>\n";
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("t.xml"), doc);
    vextest::CommandResult r = vextest::run({"xmllint", "--noout", dir.file("t.xml")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "");

    // The attribute value read back equals the input, forbidden characters
    // aside.
    r = vextest::run({"xmllint", "--xpath", "string(/t/@b)", dir.file("t.xml")});
    std::string expected;
    for (char c : bytes) {
        if (c == 0) continue;
        // The expected b value skips NULs, and each other control byte reads back as EF BF BD,
        // because &#xFFFD; decodes to U+FFFD. xmllint --xpath adds a final newline.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            expected += "\xEF\xBF\xBD";
        else
            expected += c;
    }
    EXPECT_EQ(r.output, expected + "\n");

    // Likewise for the wide form: line breaks and tabs survive, forbidden
    // characters and lone surrogates read back as U+FFFD.
    r = vextest::run({"xmllint", "--xpath", "string(/t/@a)", dir.file("t.xml")});
    std::u16string wideExpected;
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        // A high surrogate followed by a low one is copied as a pair, and i skips its second unit.
        // D800 DC00 and DBFF DFFF are kept, while the D800 before E000 is lone and becomes U+FFFD.
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        if (pair) {
            wideExpected += wide.substr(i++, 2);
        } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            wideExpected += u'\xFFFD';
        } else {
            wideExpected += c;
        }
    }
    EXPECT_EQ(r.output, encodeUTF8(wideExpected) + "\n");
}

TEST(RVXStringXML, ArgumentsAndSizes) {
    char out[16];
    EXPECT_EQ(RVXString::EncodeXML(static_cast<const char*>(nullptr), 0, nullptr, 0), 0u);
    EXPECT_EQ(RVXString::EncodeXML("", 0, out, sizeof out), 0u);
    // A null input is accepted only with length 0; a non-zero length throws.
    EXPECT_EQ(thrownMessage([&] { RVXString::EncodeXML(static_cast<const char*>(nullptr), 3, out, sizeof out); }), u"Invalid argument");
    EXPECT_EQ(thrownMessage([&] { RVXString::EncodeXML("abcd", 4, out, 3); }), u"XML buffer provided is too small");
    EXPECT_EQ(thrownMessage([&] { RVXString::EncodeXML("a<b", 3, out, 6); }), u"XML buffer provided is too small");
    // "a&lt;b" is 6 bytes and needs a seventh for the terminator, so capacity 6 throws and 7
    // returns 6.
    EXPECT_EQ(RVXString::EncodeXML("a<b", 3, out, 7), 6u);
    char16_t wout[4];
    // "&lt;" is 4 units, which is 8 bytes plus a 2-byte terminator, more than the 8 bytes of wout.
    EXPECT_EQ(thrownMessage([&] { RVXString::EncodeXML(u"<", 2, wout, sizeof wout); }), u"XML buffer provided is too small");
}

TEST(RVXStringNumbers, StringToDouble) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},       {"1,5", 1.5},     {"1;5", 1.5},         {"-2.25e+2", -225.0}, {"2e+3", 2000.0},
        {"1.2.3", 1.2},     {"2E-2", 0.02},   {"2e3", 2000.0},      {"0.1", 0.1},         {"123456789012", 123456789012.0},
        {"", 0.0},          {"-", 0.0},       {"1e+99999999999", HUGE_VAL},                {"1e-99999999999", 0.0},
        {"0.000e+999999", 0.0}, {"-1e+400", -HUGE_VAL}, {"1.7976931348623157e+308", 1.7976931348623157e308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    // Comma and semicolon are accepted as the decimal point, and parsing stops at a second point.
    // Empty text and a lone "-" give 0. Overflow gives plus or minus HUGE_VAL, underflow gives 0,
    // and a zero mantissa with a huge exponent stays 0.
    for (const auto& c : cases) EXPECT_EQ(RVXString::StringToDouble(c.text), c.value) << c.text;
    EXPECT_EQ(RVXString::StringToDouble(nullptr), 0.0);
    std::string longDigits = "0." + std::string(5000, '0') + "1e+5003";
    // The 5000 zeros make the mantissa 1e-5001, and the exponent 5003 scales it to 100. This only
    // comes out right if the leading zeros and the exponent are combined before scaling.
    EXPECT_DOUBLE_EQ(RVXString::StringToDouble(longDigits.c_str()), 100.0);
}

TEST(RVXStringNumbers, RepairDecimalSeparator) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"0,25", u"0.25"}, {u"1e+020", u"1e+020"}, {u"a,b", u"a,b"},   {u"12-34", u"12.34"},
        {u"1 5", u"1 5"},   {u"1,5,6", u"1.5.6"},   {u"1,5 2,5", u"1.5 2.5"}, {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.in;
        // The repair is done in place and returns its argument. A comma or hyphen between digits
        // becomes '.', while "1e+020", "a,b" and "1 5" stay as they are.
        EXPECT_EQ(RVXString::RepairDecimalSeparator(text.data()), text.data());
        EXPECT_EQ(text, c.out);
    }
    EXPECT_EQ(RVXString::RepairDecimalSeparator(nullptr), nullptr);
}

TEST(RVXStringObject, ConstructionFromEveryForm) {
    EXPECT_EQ(RVXString().length(), 0u);
    EXPECT_EQ(RVXString().chars(), nullptr);
    EXPECT_EQ(RVXString(static_cast<const char*>(nullptr)).length(), 0u);
    EXPECT_EQ(RVXString("").chars(), nullptr);
    EXPECT_EQ(RVXString(static_cast<const char16_t*>(nullptr)).length(), 0u);
    EXPECT_EQ(RVXString(u"").bytes(), 0u);

    RVXString fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    // The emoji is a surrogate pair, so "café 😀" is 7 code units, or 14 bytes.
    EXPECT_EQ(fromUtf8.length(), 7u);
    EXPECT_EQ(fromUtf8.bytes(), 14u);
    EXPECT_EQ(std::u16string(fromUtf8.chars()), u"caf\u00E9 \U0001F600");
    EXPECT_TRUE(fromUtf8 == RVXString(u"caf\u00E9 \U0001F600"));

    RVXString copy(fromUtf8);
    EXPECT_TRUE(copy == fromUtf8);
    // The copy has its own buffer rather than sharing the source's.
    EXPECT_NE(copy.chars(), fromUtf8.chars());

    RVXString counted;
    // The count limits how many input bytes are read: 3 of "abcdef" give "abc".
    counted.assign("abcdef", 3);
    EXPECT_FALSE(counted != u"abc");
    counted.assign(static_cast<const char*>(nullptr), 3);
    EXPECT_EQ(counted.length(), 0u);
}

TEST(RVXStringObject, AssignmentAndAppendKeepTextAndTerminator) {
    RVXString s(u"ab");
    // Self-assignment, self-append and assigning from a pointer into the string's own buffer must
    // all keep the right text.
    s = s;
    EXPECT_FALSE(s != u"ab");
    s.append(s);
    EXPECT_FALSE(s != u"abab");
    s.assign(s.chars() + 1);  // source inside the string's own buffer
    EXPECT_FALSE(s != u"bab");
    s.append("\xC3\xA9");
    s.append(u"\u20AC");
    s.append(RVXString("x"));
    EXPECT_FALSE(s != u"bab\u00E9\u20ACx");

    std::u16string expected;
    RVXString grown;
    for (int i = 0; i < 3000; ++i) {
        // The second unit, 0xE000 + i, reaches at most 0xEBB7, so the text never contains a
        // surrogate. The 3000 appends make the buffer grow again and again.
        char16_t piece[3] = {static_cast<char16_t>(u'a' + i % 26), static_cast<char16_t>(0xE000 + i), 0};
        grown.append(piece);
        expected += piece;
    }
    EXPECT_EQ(grown.length(), expected.size());
    EXPECT_EQ(std::u16string(grown.chars()), expected);  // zero-terminated

    // A short buffer is reused: the old text past the new one is cleared,
    // also for appends inside the buffer and an odd count of bytes.
    RVXString reused(u"abcdefghij");
    reused.assign(u"xy");
    EXPECT_EQ(std::u16string(reused.chars()), u"xy");
    reused.append("z");
    EXPECT_EQ(std::u16string(reused.chars()), u"xyz");
    reused.assign("\xC3\xA9");
    EXPECT_EQ(std::u16string(reused.chars()), u"\u00E9");

    RVXString big(expected.c_str());
    big.assign(u"short");
    EXPECT_EQ(std::u16string(big.chars()), u"short");
    big = RVXString();
    EXPECT_EQ(big.length(), 0u);
    big.append("tail");
    EXPECT_FALSE(big != u"tail");
    big.destroy();
    EXPECT_EQ(big.chars(), nullptr);
}

TEST(RVXStringObject, ComparisonIsByUnsignedCodeUnit) {
    RVXString empty, a(u"a"), b(u"b"), ab(u"ab");
    RVXString pair(u"\U00010000");  // D800 DC00
    RVXString privateUse(u"\uE000");
    EXPECT_TRUE(empty < a);
    EXPECT_FALSE(a < empty);
    EXPECT_FALSE(empty < empty);
    EXPECT_TRUE(a < ab);
    EXPECT_TRUE(ab < b);
    // U+10000 is D800 DC00, which sorts below E000 by code unit even though its code point is
    // higher.
    EXPECT_TRUE(pair < privateUse);  // code-unit order, not code-point order
    EXPECT_FALSE(privateUse < pair);
    EXPECT_TRUE(RVXString(u"\x7F") < RVXString(u"\x80"));
    EXPECT_TRUE(empty == RVXString(""));
    EXPECT_FALSE(a == ab);

    RVXString descriptor(u"descriptor");
    EXPECT_FALSE(descriptor != u"descriptor");
    EXPECT_TRUE(RVXString(u"desc") != u"descriptor");
    EXPECT_TRUE(descriptor != u"desc");
    // Comparing with nullptr is true only for a non-empty string, so null counts as equal to
    // empty.
    EXPECT_TRUE(descriptor != nullptr);
    EXPECT_FALSE(empty != nullptr);
    EXPECT_FALSE(empty != u"");
}

TEST(RVXStringObject, GetUTF8) {
    RVXString s(u"\u00E9\U0001F600");
    char buffer[16];
    // The count excludes the terminator: é takes 2 bytes and the emoji 4. A 6-byte buffer
    // therefore throws, because the terminator needs a seventh.
    EXPECT_EQ(s.getUTF8(buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(thrownMessage([&] { s.getUTF8(buffer, 6); }), u"Buffer too small");
    EXPECT_EQ(thrownMessage([&] { s.getUTF8(nullptr, 10); }), u"No output buffer provided");
    EXPECT_EQ(thrownMessage([&] { s.getUTF8(buffer, 0); }), u"No output buffer provided");
    // A null or zero-size buffer throws unless the string is empty, in which case 0 is returned.
    EXPECT_EQ(RVXString().getUTF8(nullptr, 0), 0u);

    char* owned = nullptr;
    // This form allocates the result with new[], so the caller frees it with delete[]; an empty
    // string still gets an allocated, terminated empty result.
    EXPECT_EQ(s.getUTF8(&owned), 6u);
    EXPECT_STREQ(owned, "\xC3\xA9\xF0\x9F\x98\x80");
    delete[] owned;
    EXPECT_EQ(RVXString().getUTF8(&owned), 0u);
    EXPECT_STREQ(owned, "");
    delete[] owned;
    EXPECT_EQ(thrownMessage([&] { s.getUTF8(static_cast<char**>(nullptr)); }), u"No output buffer provided");
}

}  // namespace
