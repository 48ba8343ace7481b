// The encoding primitives: writers and readers of binary and ASCII values,
// resumable reads, the put-back ring, skips.

#include <functional>

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"

using namespace y2dtest;

namespace {

// A stream positioned after a header, reading BODY from memory.
struct Reader {
    // The memory file holds the bytes, and the stream reads them through use_memory.
    MemoryFile file;
    YT_Stream stream;

    // The opcode mode is set before the stream is put in read mode and opened, and open must
    // report Ok.
    explicit Reader(const std::string& body, bool binary = true) {
        file.data = bytes_of(body);
        use_memory(stream, file);
        stream.binary_opcodes = binary;
        stream.set_file_mode(YT_Stream::Read);
        EXPECT_EQ(YT_Result::Ok, stream.open());
        // Setting header_seen lets the primitives read BODY directly, without the stream first
        // looking for a header.
        stream.header_seen = true;
    }
};

// The file is marked open by hand, not through open(). The expected results below show that only
// WRITE's own bytes land in the file; for example, a binary new line gives an empty result.
std::string written(const std::function<YT_Result::Enum(YT_Stream&)>& write, bool binary = true, int version = 600) {
    MemoryFile file;
    YT_Stream stream;
    use_memory(stream, file);
    stream.binary_opcodes = binary;
    stream.set_version(version);
    file.is_open = true;
    EXPECT_EQ(YT_Result::Ok, write(stream));
    return text_of(file.data);
}

}  // namespace

TEST(Y2DEncoding, WritersTable) {
    // The one-character UTF-16 array is passed with length 1, so the terminator is not written.
    const char16_t kA[] = u"A";
    struct Case {
        const char* what;
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        std::string bytes;
    };
    // A count of 1 to 255 is one byte. Larger counts are a zero byte followed by count minus 256
    // as 16 bits: 256 gives 00 00 00 and 65791 gives 00 FF FF, the largest value that fits.
    // Colours put the low three bytes first, high to low, and the top byte last: 0x80112233 gives
    // 11 22 33 80, and in ASCII 0xFF102030 gives "16,32,48,255".
    const Case cases[] = {
        {"count 255", [](YT_Stream& s) { return s.write_count(255); }, true, "\xFF"},
        {"count 256", [](YT_Stream& s) { return s.write_count(256); }, true, std::string("\0\0\0", 3)},
        {"count 65791", [](YT_Stream& s) { return s.write_count(65791); }, true, std::string("\0\xFF\xFF", 3)},
        {"int16", [](YT_Stream& s) { return s.write_int16(-2); }, true, "\xFE\xFF"},
        {"int32", [](YT_Stream& s) { return s.write_int32(0x01020304); }, true, "\x04\x03\x02\x01"},
        {"rgba", [](YT_Stream& s) { return s.write_rgba(0x80112233); }, true, "\x11\x22\x33\x80"},
        {"points32", [](YT_Stream& s) { YT_Logical_Point p(1, -1); return s.write_points32(1, &p); }, true,
         std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8)},
        {"points16", [](YT_Stream& s) { YT_Logical_Point p(10, -1); return s.write_points16(1, &p); }, true,
         std::string("\x0A\0\xFF\xFF", 4)},
        {"ascii int", [](YT_Stream& s) { return s.write_ascii_int(-12); }, false, "-12"},
        {"ascii int11", [](YT_Stream& s) { return s.write_ascii_int11(42); }, false, "00000000042"},
        {"ascii short6", [](YT_Stream& s) { return s.write_ascii_short6(42); }, false, "    42"},
        {"ascii double", [](YT_Stream& s) { return s.write_ascii_double(0.5); }, false, "0.5"},
        {"ascii double third", [](YT_Stream& s) { return s.write_ascii_double(1.0 / 3); }, false, "0.33333333333"},
        {"ascii point", [](YT_Stream& s) { return s.write_ascii_point(YT_Logical_Point(3, -4)); }, false, "3,-4"},
        {"ascii points",
         [](YT_Stream& s) {
             // In ASCII, points are "x,y" pairs separated by single spaces.
             YT_Logical_Point p[2] = {{1, 2}, {3, 4}};
             return s.write_ascii_points(2, p);
         },
         false, "1,2 3,4"},
        {"ascii rgba", [](YT_Stream& s) { return s.write_ascii_rgba(0xFF102030); }, false, "16,32,48,255"},
        {"hex bytes", [](YT_Stream& s) { uint8_t b[2] = {0xAB, 0x01}; return s.write_hex_bytes(2, b); }, false,
         "\r\n\tAB01"},
        {"bare text", [](YT_Stream& s) { return s.write_ascii_string("abc"); }, false, "abc"},
        {"text with space", [](YT_Stream& s) { return s.write_ascii_string("ab c"); }, false, "'ab c'"},
        {"text with apostrophe", [](YT_Stream& s) { return s.write_ascii_string("it's"); }, false, "'it\\'s'"},
        {"text with tab", [](YT_Stream& s) { return s.write_ascii_string("a\tb"); }, false, "'a\tb'"},
        {"empty text", [](YT_Stream& s) { return s.write_ascii_string(""); }, false, "''"},
        {"forced quotes", [](YT_Stream& s) { return s.write_ascii_string("abc", true); }, false, "'abc'"},
        {"wide A ascii", [&](YT_Stream& s) { return s.write_wide_string(kA, 1); }, false, "\"0041\""},
        {"wide A binary", [&](YT_Stream& s) { return s.write_wide_string(kA, 1); }, true,
         std::string("{\x01\0\0\0\x41\0}", 8)},
        {"new line", [](YT_Stream& s) { s.tab_level = 2; return s.new_line(); }, false, "\r\n  "},
        {"new line binary", [](YT_Stream& s) { return s.new_line_indented(); }, true, ""},
    };
    // Text is bare unless it holds a space or tab, is empty, or quoting is forced. Quoted text
    // uses apostrophes and escapes an inner apostrophe with a backslash. Wide text is quoted hex,
    // four digits per character, in ASCII. In binary it is '{', a 32-bit length, UTF-16
    // little-endian characters and '}'.
    for (const Case& c : cases)
        EXPECT_EQ(hex(bytes_of(c.bytes)), hex(bytes_of(written(c.write, c.binary)))) << c.what;
}

// Counts outside 1..65791 and a non-finite double are refused, and the empty file shows that a
// refused write emits no partial bytes.
TEST(Y2DEncoding, WritersRefuseWhatCannotBeReadBack) {
    MemoryFile file;
    YT_Stream stream;
    use_memory(stream, file);
    file.is_open = true;
    EXPECT_EQ(YT_Result::Bad_Data, stream.write_count(0));
    EXPECT_EQ(YT_Result::Bad_Data, stream.write_count(65792));
    EXPECT_EQ(YT_Result::Bad_Data, stream.write_ascii_double(1.0 / 0.0));
    EXPECT_TRUE(file.data.empty());
}

TEST(Y2DEncoding, OldStreamsWriteAndReadColoursBlueFirst) {
    // Passing 32 as the version reverses the low three colour bytes (33 22 11 80). A reader with
    // minor_version 32 reverses them back, so the value round-trips.
    EXPECT_EQ("\x33\x22\x11\x80", written([](YT_Stream& s) { return s.write_rgba(0x80112233); }, true, 32));
    Reader r("\x33\x22\x11\x80");
    r.stream.current_state().minor_version = 32;
    uint32_t rgba = 0;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_rgba(rgba));
    EXPECT_EQ(0x80112233u, rgba);
}

TEST(Y2DEncoding, AsciiIntegersTable) {
    struct Case {
        const char* text;
        YT_Result::Enum result;
        int32_t value;
    };
    // A sign may be separated from its digits by spaces, and leading spaces, CR, LF and tab are
    // skipped. A terminator such as ')' or ',' ends the number. The int32 limits are accepted and
    // one beyond is rejected. A bare "12" at the end of the data gives End_Of_File, since more
    // digits could follow.
    const Case cases[] = {
        {"-  12 ", YT_Result::Ok, -12},
        {"+7)", YT_Result::Ok, 7},
        {" \r\n\t 42,", YT_Result::Ok, 42},
        {"x1", YT_Result::Bad_Data, 0},
        {"- x", YT_Result::Bad_Data, 0},
        {"2147483647 ", YT_Result::Ok, 2147483647},
        {"-2147483648 ", YT_Result::Ok, INT32_MIN},
        {"2147483648 ", YT_Result::Bad_Data, 0},
        {"99999999999999999999999999 ", YT_Result::Bad_Data, 0},
        {"12", YT_Result::End_Of_File, 0},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        int32_t value = 0;
        EXPECT_EQ(c.result, r.stream.read_ascii_int(value)) << c.text;
        if (c.result == YT_Result::Ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
    // 4294967295 fits in a uint32 but 4294967296 does not.
    Reader u("4294967295 4294967296 -1 65536 32768 -32767 ");
    uint32_t big = 0;
    uint16_t u16 = 0;
    int16_t s16 = 0;
    EXPECT_EQ(YT_Result::Ok, u.stream.read_ascii_uint(big));
    EXPECT_EQ(4294967295u, big);
    EXPECT_EQ(YT_Result::Bad_Data, u.stream.read_ascii_uint(big));
    Reader minus("-1");
    EXPECT_EQ(YT_Result::Bad_Data, minus.stream.read_ascii_uint(big));
    // After 65536 is refused, the next read returns 65535, so a rejected number has been consumed.
    // The same holds for 32768 followed by -32767 in int16.
    Reader ranges("65536 65535 32768 -32767 ");
    EXPECT_EQ(YT_Result::Bad_Data, ranges.stream.read_ascii_uint16(u16));
    EXPECT_EQ(YT_Result::Ok, ranges.stream.read_ascii_uint16(u16));
    EXPECT_EQ(65535, u16);
    EXPECT_EQ(YT_Result::Bad_Data, ranges.stream.read_ascii_int16(s16));
    EXPECT_EQ(YT_Result::Ok, ranges.stream.read_ascii_int16(s16));
    EXPECT_EQ(-32767, s16);
}

TEST(Y2DEncoding, AsciiDoublesTable) {
    struct Case {
        const char* text;
        YT_Result::Enum result;
        double value;
    };
    // The cases accept a leading point, a comma as the decimal mark, an exponent and a sign set
    // apart by a space. They reject 1e400 as out of range and an exponent with no mantissa or no
    // digits, while 0e999 reads as zero.
    const Case cases[] = {
        {".5 ", YT_Result::Ok, 0.5},      {"0,5 ", YT_Result::Ok, 0.5},   {"5e-1 ", YT_Result::Ok, 0.5},
        {"-2.25)", YT_Result::Ok, -2.25}, {"+ 3E2 ", YT_Result::Ok, 300}, {"1e400 ", YT_Result::Bad_Data, 0},
        {"0e999 ", YT_Result::Ok, 0},     {"e5 ", YT_Result::Bad_Data, 0}, {"1e x", YT_Result::Bad_Data, 0},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        double value = -1;
        EXPECT_EQ(c.result, r.stream.read_ascii_double(value)) << c.text;
        if (c.result == YT_Result::Ok) {
            EXPECT_DOUBLE_EQ(c.value, value) << c.text;
        }
    }
}

TEST(Y2DEncoding, AsciiPointsBoxesAndColours) {
    // The values are consumed in order: a point, a box of two points, four colour parts, three
    // parts (refused), a lone colour index, the ')' after it, and a point written with ';'.
    Reader r("10,-20 1,2 3,4 255,0,16,255 1,2,3 7) 1;2 ");
    YT_Logical_Point p, a, b;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_ascii_point(p));
    EXPECT_EQ(YT_Logical_Point(10, -20), p);
    ASSERT_EQ(YT_Result::Ok, r.stream.read_ascii_box(a, b));
    EXPECT_EQ(YT_Logical_Point(1, 2), a);
    EXPECT_EQ(YT_Logical_Point(3, 4), b);
    uint32_t rgba = 0;
    int index = 0;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_ascii_rgba(rgba));
    // The fourth part, 255, becomes the top byte and 255,0,16 follow in order, giving FF FF 00 10.
    EXPECT_EQ(0xFFFF0010u, rgba);
    EXPECT_EQ(YT_Result::Bad_Data, r.stream.read_ascii_rgba(rgba));  // three parts only
    // With the flag set, a lone number is taken as an index, here 7.
    ASSERT_EQ(YT_Result::Ok, r.stream.read_ascii_color(rgba, true, index));
    EXPECT_EQ(7, index);
    uint8_t paren = 0;
    // The ')' that ended the index is still unread and comes back as the next byte.
    ASSERT_EQ(YT_Result::Ok, r.stream.read_byte(paren));
    EXPECT_EQ(')', paren);
    EXPECT_EQ(YT_Result::Bad_Data, r.stream.read_ascii_point(p));
    Reader range("256,0,0,0 ");
    EXPECT_EQ(YT_Result::Bad_Data, range.stream.read_ascii_rgba(rgba));
}

TEST(Y2DEncoding, AsciiStrings) {
    struct Case {
        const char* text;
        YT_Result::Enum result;
        const char* value;
    };
    // With a limit of 10 characters, a bare word ends at ')'. Single or double quotes may enclose
    // spaces or ')'. An apostrophe, '(' or '{' inside a bare word is refused, and eleven
    // characters exceed the limit.
    const Case cases[] = {
        {"  abc)", YT_Result::Ok, "abc"},
        {"'ab c' ", YT_Result::Ok, "ab c"},
        {"'it\\'s' ", YT_Result::Ok, "it's"},
        {"\"q)\" ", YT_Result::Ok, "q)"},
        {"'' ", YT_Result::Ok, ""},
        {"ab'c ", YT_Result::Bad_Data, ""},
        {"a(b ", YT_Result::Bad_Data, ""},
        {"a{b ", YT_Result::Bad_Data, ""},
        {"abcdefghijk ", YT_Result::Bad_Data, ""},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        std::string value;
        EXPECT_EQ(c.result, r.stream.read_ascii_string(10, false, value)) << c.text;
        if (c.result == YT_Result::Ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
    Reader paren("(abc ");
    std::string value;
    // With the second argument true, a leading '(' is kept as part of the bare word.
    EXPECT_EQ(YT_Result::Ok, paren.stream.read_ascii_string(10, true, value));
    EXPECT_EQ("(abc", value);
}

TEST(Y2DEncoding, DualStringsInTheirThreeForms) {
    struct Case {
        std::string text;
        YT_Result::Enum result;
        std::u16string value;
        bool ascii;
    };
    // The binary form is '{', a 32-bit count, UTF-16 characters and '}'. 0x41 reads as ASCII and
    // 0xE9 does not. The double-quoted hex form needs four hex digits per character, and a
    // single-quoted string is plain text. A ')' where '}' belongs is refused, even with a huge
    // count.
    const Case cases[] = {
        {std::string("{\x01\0\0\0\x41\0}", 8), YT_Result::Ok, u"A", true},
        {std::string("{\x01\0\0\0\xE9\0}", 8), YT_Result::Ok, u"\u00e9", false},
        {"\"00e9\"", YT_Result::Ok, u"\u00e9", false},
        {"\"00410042\"", YT_Result::Ok, u"AB", true},
        {"\"0041zz\"", YT_Result::Bad_Data, u"", false},
        {"'x y' ", YT_Result::Ok, u"x y", true},
        {std::string("{\x01\0\0\0\x41\0)", 8), YT_Result::Bad_Data, u"", false},
        {std::string("{\xFF\xFF\xFF\x7F\x41\0)", 8), YT_Result::Bad_Data, u"", false},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        YT_Dual_String value;
        EXPECT_EQ(c.result, r.stream.read_dual_string(value)) << c.text;
        if (c.result == YT_Result::Ok) {
            EXPECT_EQ(c.value, std::u16string(value.wide_text())) << c.text;
            EXPECT_EQ(c.ascii, value.is_ascii()) << c.text;
        }
    }
    // A huge binary count allocates only as the characters arrive.
    Reader huge(std::string("{\xFF\xFF\xFF\x00\x41\0", 7));
    YT_Dual_String value;
    // The count 0x00FFFFFF is within the limit of 0xFFFFFFFF, so with one character present the
    // read waits for more bytes instead of failing.
    EXPECT_EQ(YT_Result::More_Data_Needed, huge.stream.read_dual_string(value, 0xFFFFFFFF));
}

TEST(Y2DEncoding, HexBytes) {
    // The leading space is skipped and the hex digits may be either case, so "AB0f" gives AB 0F.
    // The 'G' in "1G" is not a hex digit.
    Reader r(" AB0f 1G");
    uint8_t b[2] = {};
    ASSERT_EQ(YT_Result::Ok, r.stream.read_hex_bytes(2, b));
    EXPECT_EQ(0xAB, b[0]);
    EXPECT_EQ(0x0F, b[1]);
    EXPECT_EQ(YT_Result::Bad_Data, r.stream.read_hex_byte(b[0]));
}

TEST(Y2DEncoding, CountsInBothForms) {
    // The three counts are FF, 00 00 00 and 00 FF FF, read as 255, 256 + 0 and 256 + 65535.
    Reader r(std::string("\xFF\0\0\0\0\xFF\xFF", 7));
    int count = 0;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_count(count));
    EXPECT_EQ(255, count);
    ASSERT_EQ(YT_Result::Ok, r.stream.read_count(count));
    EXPECT_EQ(256, count);
    ASSERT_EQ(YT_Result::Ok, r.stream.read_count(count));
    EXPECT_EQ(65791, count);
}

TEST(Y2DEncoding, ShortReadsResume) {
    Reader r("abcdefg");
    // The file delivers only 3 of the 4 bytes asked for. The retry with 7 available returns "abcd"
    // at position 4, so the bytes from the first attempt are kept and not counted twice.
    r.file.available = 3;
    uint8_t b[4] = {};
    EXPECT_EQ(YT_Result::More_Data_Needed, r.stream.read_bytes(4, b));
    r.file.available = 7;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_bytes(4, b));
    EXPECT_EQ("abcd", std::string(b, b + 4));
    EXPECT_EQ(4, r.stream.logical_position);

    // An ASCII number split across deliveries.
    Reader n(" -12345 ");
    // Only " -12" arrives at first. The retry yields -12345, so the part already read is kept
    // across the short read.
    n.file.available = 4;
    int32_t value = 0;
    EXPECT_EQ(YT_Result::More_Data_Needed, n.stream.read_ascii_int(value));
    n.file.available = 100;
    ASSERT_EQ(YT_Result::Ok, n.stream.read_ascii_int(value));
    EXPECT_EQ(-12345, value);
}

TEST(Y2DEncoding, PutBackAndPendingSkip) {
    Reader r("0123456789");
    uint8_t b[3] = {};
    ASSERT_EQ(YT_Result::Ok, r.stream.read_bytes(3, b));
    // The put-back bytes are read before the file, and advance skips from them first. After one is
    // skipped, "2" comes from the ring and "3" from the file. A skip past the end stays pending,
    // and the next read waits for more data.
    r.stream.unread(2, b + 1);  // "12" back
    r.stream.advance(1);        // skip "1"
    ASSERT_EQ(YT_Result::Ok, r.stream.read_bytes(2, b));
    EXPECT_EQ("23", std::string(b, b + 2));
    r.stream.advance(3);  // skip "456"
    ASSERT_EQ(YT_Result::Ok, r.stream.read_bytes(2, b));
    EXPECT_EQ("78", std::string(b, b + 2));
    r.stream.advance(10);  // beyond the end
    EXPECT_EQ(YT_Result::More_Data_Needed, r.stream.read_bytes(1, b));
}

TEST(Y2DEncoding, SkipToDepthStopsAfterTheRecordsOwnParenthesis) {
    // Inside the record, nested parentheses, a quoted ')', an escaped ')' and the three ')' inside
    // a 3-byte binary block are not counted. Only the final ')' closes "(Rec".
    std::string body = std::string("(Rec a (nested (deeper)) 'quoted )' \\) {") + std::string("\x03\0\0\0", 4) +
                       ")))" + ") next ";
    Reader r(body);
    YT_Opcode token;
    ASSERT_EQ(YT_Result::Ok, token.read_token(r.stream, false));
    EXPECT_STREQ("(Rec", token.token_text());
    ASSERT_EQ(YT_Result::Ok, token.skip(r.stream));
    EXPECT_EQ(0, r.stream.depth);
    std::string rest;
    ASSERT_EQ(YT_Result::Ok, r.stream.read_ascii_string(20, false, rest));
    EXPECT_EQ("next", rest);

    // A binary block with a length of zero is refused while skipping. The body is 11 bytes because
    // of the four zero bytes.
    Reader zero(std::string("(Rec {\0\0\0\0)", 11));
    ASSERT_EQ(YT_Result::Ok, token.read_token(zero.stream, false));
    EXPECT_EQ(YT_Result::Bad_Data, token.skip(zero.stream));
}

TEST(Y2DEncoding, RunningPoint) {
    YT_Stream s;
    // relative_point returns the offset from the running point and then moves it to the given
    // point: 10,10 from the origin, then 5,12 minus 10,10 is -5,2. absolute_point adds to the
    // running point, so 5,12 plus 1,-1 is 6,11.
    EXPECT_EQ(YT_Logical_Point(10, 10), s.relative_point(YT_Logical_Point(10, 10)));
    EXPECT_EQ(YT_Logical_Point(-5, 2), s.relative_point(YT_Logical_Point(5, 12)));
    EXPECT_EQ(YT_Logical_Point(6, 11), s.absolute_point(YT_Logical_Point(1, -1)));
    s.running_point = YT_Logical_Point(INT32_MAX, INT32_MIN);
    EXPECT_EQ(YT_Logical_Point(INT32_MIN, INT32_MAX), s.absolute_point(YT_Logical_Point(1, -1)));  // wraps, no overflow
}
