// Text values longer than the reader's line or a record's field keep whole
// characters: a UTF-8 value stays UTF-8, a value of a double-byte code page
// keeps its pairs whole, and no code that stands for a character is split.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "addin/dxf/DxfInternal.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxftest::Drawing;
using Groups = std::vector<std::string>;

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DxfTextCut, KeepsWholeCharactersAndCodes) {
    const struct {
        const char* why;
        std::string text;  // longer than LIMIT
        size_t limit;
        uint16_t codePage;
        size_t kept;
    } cases[] = {
        {"UTF-8, two bytes split", "a\xC3\x84" "b", 2, 0, 1},
        {"UTF-8, two bytes whole", "a\xC3\x84" "b", 3, 0, 3},
        {"UTF-8, three bytes after one", "\xE2\x82\xAC" "x", 1, 0, 0},
        {"UTF-8, three bytes after two", "\xE2\x82\xAC" "x", 2, 0, 0},
        {"UTF-8, four bytes after three", "a\xF0\x9F\x98\x80" "b", 4, 0, 1},
        {"UTF-8, four bytes whole", "a\xF0\x9F\x98\x80" "b", 5, 0, 5},
        {"UTF-8 in a code page 932 drawing", "\xC3\x84\xC3\x84", 3, 932, 2},
        {"a lead byte last that the byte after does not complete: every byte a character", "ab\xC3" "c", 3, 0, 3},
        {"the value ends before the sequence does", "ab\xE2\x82", 3, 0, 3},
        {"completed into an overlong sequence", "ab\xE0\x80\x80", 4, 0, 4},
        {"completed into a surrogate", "ab\xED\xA0\x80", 4, 0, 4},
        {"1252: a last letter that could lead three bytes", "ab\xE9" "cd", 3, 1252, 3},
        {"1252: the same completed by the bytes after it is UTF-8", "ab\xE9\x80\x80", 3, 1252, 2},
        {"1251: a last letter that could lead two bytes", "ab\xD0\xE0", 3, 1251, 3},
        {"1251: a last letter that could lead four bytes", "ab\xF0" "x", 3, 1251, 3},
        {"932: a pair that could start three bytes", "ab\xE3\x81" "A", 4, 932, 4},
        {"932: a pair and a lead byte last", "ab\xE3\x81\xE3\x81", 5, 932, 4},
        {"932: UTF-8 completed by the byte after", "ab\xE3\x81\x82", 4, 932, 2},
        {"936: a pair that could start three bytes", "ab\xE4\xBD" "x", 4, 936, 4},
        {"936: a lead byte that could start two bytes", "ab\xC4\xE3", 3, 936, 2},
        {"949: a pair that could start three bytes", "ab\xEC\x84" "x", 4, 949, 4},
        {"950: a pair that could start three bytes", "ab\xE5\xA1" "x", 4, 950, 4},
        {"not UTF-8 before: every byte a character", "\xFF\xC3\x84", 2, 0, 2},
        {"not UTF-8, single-byte code page", "\xC0\xC1\xC2", 2, 1251, 2},
        {"932: a pair split", "\x82\xA0\x82\xA0", 3, 932, 2},
        {"932: a trail byte that is a lead byte too", "\x81\x81\x81\x81", 3, 932, 2},
        {"932: the same after one byte", "x\x81\x81\x81\x81", 4, 932, 3},
        {"932: a single-byte katakana before a pair", "\xB1\x82\xA0", 2, 932, 1},
        {"932: a trail byte 0x5C starts no code", "\x95\x5CU+0041x", 8, 932, 8},
        {"936: a pair split", "\xB0\xA1\xB0\xA1", 3, 936, 2},
        {"949: a pair split", "\xB0\xA1\xB0\xA1", 3, 949, 2},
        {"950: a pair split", "\xA4\x40\xA4\x40", 3, 950, 2},
        {"a percent sign last", "ab%%d", 3, 0, 2},
        {"%% without its character", "ab%%d", 4, 0, 2},
        {"%%d whole", "ab%%dx", 5, 0, 5},
        {"%% and a digit may be a number", "x%%123", 4, 0, 1},
        {"%% and two digits may be a number", "x%%123", 5, 0, 1},
        {"%% and a number whole", "x%%123y", 6, 0, 6},
        {"%% and a digit before another character", "x%%1 y", 5, 0, 5},
        {"%%% whole", "a%%%%d", 4, 0, 4},
        {"a backslash last", "ab\\Ux", 3, 0, 2},
        {"\\U without its code", "a\\U+00C4b", 3, 0, 1},
        {"\\U+ and three digits", "a\\U+00Cb", 7, 0, 1},
        {"\\u+ in lower case", "a\\u+00c4b", 6, 0, 1},
        {"\\U+XXXX whole", "a\\U+00C4b", 8, 0, 8},
        {"a first half without its second", "\\U+D83D\\U+DE00", 7, 0, 0},
        {"a first half before a split second", "\\U+D83D\\U+DE00", 13, 0, 0},
        {"both halves", "\\U+D83D\\U+DE00x", 14, 0, 14},
        {"a first half and a character", "\\U+D83Dxy", 8, 0, 8},
        {"\\U and no code", "\\Ux" "abc", 4, 0, 4},
        {"two backslashes, the second last", "\\\\x", 2, 0, 1},
        {"a caret last", "a^J", 2, 0, 1},
        {"a caret code whole", "a^Jb", 3, 0, 3},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.text.size(), c.limit) << c.why;
        EXPECT_EQ(dxf_detail::cutLength(c.text.c_str(), c.limit, std::string_view(c.text).substr(c.limit), c.codePage),
                  c.kept)
            << c.why;
    }
}

// A line of 100,000 bytes keeps the whole characters its 2,047 bytes hold
// and the pair after it is read as it stands, whether the line spans the
// reader's 32 KB blocks from its start or fills the 2,047 bytes exactly at
// the end of a block and goes on in the next: a sequence of UTF-8 that the
// byte after the cut completes is dropped; a last byte that could lead one,
// which the bytes after it do not complete, is a character of its own.
TEST(DxfTextCut, LongLinesAcrossBlocks) {
    const struct {
        std::string value, kept;
    } lines[] = {
        {repeat("\xC3\x84", 50000), repeat("\xC3\x84", 1023)},
        {std::string(2046, 'a') + "\xE9" + std::string(100000, 'b'), std::string(2046, 'a') + "\xE9"},
    };
    for (const auto& line : lines) {
        for (const size_t filler : {size_t{10}, size_t{32768 - 2047 - 7}}) {
            SCOPED_TRACE(filler);
            vextest::ScratchDir dir;
            const std::string path = dir.file("long.dxf");
            // "999\n", the filler and its "\n", "1\n": the long value starts
            // at byte filler + 7.
            vextest::writeFile(path, dxftest::dxfText({"999", std::string(filler, 'f'), "1", line.value, "2", "next"},
                                                      "\n"));
            const dxf_reader reader = dxf_reader_open(path.c_str());
            ASSERT_NE(reader, dxf_reader{});
            int code = -1;
            char value[DXF_VALUE_SIZE];
            ASSERT_EQ(dxf_read_group(reader, &code, value), 1);
            ASSERT_EQ(dxf_read_group(reader, &code, value), 1);
            EXPECT_EQ(code, 1);
            EXPECT_EQ(std::string(value), line.kept);
            ASSERT_EQ(dxf_read_group(reader, &code, value), 1);
            EXPECT_EQ(code, 2);
            EXPECT_STREQ(value, "next");
            dxf_reader_close(reader);
        }
    }
}

// A drawing holding, in each field that cuts a value, a value of COUNT
// times CHARACTER: a TEXT (the reader's line), a DIMENSION's text, an
// MTEXT's chunk, a dimension style's arrow block and DIMPOST, and $DIMPOST;
// its header as HEADER gives.
std::string fieldsDrawing(const Groups& header, const std::string& character) {
    const auto times = [&](size_t count) { return repeat(character, count); };
    Groups g = {"0", "SECTION", "2", "HEADER"};
    g.insert(g.end(), header.begin(), header.end());
    const Groups rest = {
        "9", "$DIMPOST", "1", times(128), "0", "ENDSEC",
        "0", "SECTION", "2", "TABLES",
        "0", "TABLE", "2", "DIMSTYLE",
        "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "6", times(8), "3", times(128),
        "0", "ENDTAB", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", times(1024),
        "0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", times(500),
        "0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "0", "20", "5", "13", "0", "23", "0", "14", "10",
        "24", "0", "70", "0", "1", times(512),
        "1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "6", "1000", times(10), "1002", "}",
        "0", "ENDSEC", "0", "EOF"};
    g.insert(g.end(), rest.begin(), rest.end());
    return dxftest::dxfText(g);
}

// Each field keeps as many whole characters as fit before its last byte.
TEST(DxfTextCut, RecordFieldsKeepWholeCharacters) {
    const struct {
        const char* why;
        Groups header;
        std::string character;  // of two bytes
    } drawings[] = {
        {"UTF-8", {"9", "$ACADVER", "1", "AC1021", "9", "$DWGCODEPAGE", "3", "ANSI_1252"}, "\xC3\x84"},
        {"code page 932", {"9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3", "ANSI_932"}, "\x82\xA0"},
        {"code page 932, a trail byte that is a lead byte too",
         {"9", "$ACADVER", "1", "AC1015", "9", "$DWGCODEPAGE", "3", "ANSI_932"}, "\x81\x81"},
    };
    for (const auto& c : drawings) {
        SCOPED_TRACE(c.why);
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, fieldsDrawing(c.header, c.character)), 1);
        const auto whole = [&](size_t field) { return repeat(c.character, (field - 1) / 2); };
        dxf_drawing_data& data = *d.data();
        EXPECT_EQ(std::string(data.header.dimension_numbers.post), whole(256));
        dxf_table_record_buffer style{};
        ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_DIMSTYLE, DXF_FIRST, &style), 0);
        EXPECT_EQ(std::string(style.dimstyle.arrow1), whole(16));
        EXPECT_EQ(std::string(style.dimstyle.numbers.post), whole(256));

        const std::vector<dxftest::Entity> all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(std::string(all[0].record.text.text), whole(2048));
        ASSERT_NE(all[1].record.mtext.chunks, nullptr);
        EXPECT_EQ(std::string(all[1].record.mtext.chunks[0].text), whole(1000));
        EXPECT_EQ(std::string(all[2].record.dimension.text), whole(1024));
        EXPECT_EQ(std::string(all[2].record.dimension.arrow1_override), whole(20));
    }
}

// Drawings of code pages and of UTF-8 whose values hold, where a field or
// the reader's line cuts them, bytes that could start a UTF-8 sequence:
// a value that does not read as UTF-8 there keeps each byte a single-byte
// code page holds and each pair a double-byte one holds; a UTF-8 sequence
// that the bytes after the cut complete is dropped whole. Each value is
// "A"s, then AT ending at the last byte the field takes, then AFTER.
TEST(DxfTextCut, CodePageDrawingsKeepTheCharactersThatFit) {
    const auto header = [](const char* version, const char* codePage) {
        return Groups{"9", "$ACADVER", "1", version, "9", "$DWGCODEPAGE", "3", codePage};
    };
    const struct {
        const char* why;
        Groups header;
        std::string at, after;
        size_t dropped;  // of the bytes of AT
    } cases[] = {
        {"1252: a letter that could lead three bytes", header("AC1015", "ANSI_1252"), "\xE9", "xy", 0},
        {"1251: a letter that could lead two bytes", header("AC1015", "ANSI_1251"), "\xD0", "\xE0x", 0},
        {"932: a pair that could start three bytes", header("AC1015", "ANSI_932"), "\xE3\x81", "Ax", 0},
        {"932: a lead byte whose trail byte does not fit", header("AC1015", "ANSI_932"), "\x82", "\xA0x", 1},
        {"936: a pair that could start three bytes", header("AC1015", "ANSI_936"), "\xE4\xBD", "xy", 0},
        {"936: a lead byte that could start two bytes", header("AC1015", "ANSI_936"), "\xC4", "\xE3x", 1},
        {"949: a pair that could start three bytes", header("AC1015", "ANSI_949"), "\xEC\x84", "xy", 0},
        {"950: a pair that could start three bytes", header("AC1015", "ANSI_950"), "\xE5\xA1", "xy", 0},
        {"932 holding UTF-8: a sequence cut after two bytes", header("AC1015", "ANSI_932"), "\xE3\x81", "\x82x", 2},
        {"UTF-8: a sequence cut after two bytes", header("AC1021", "ANSI_1252"), "\xE2\x82", "\xACx", 2},
        {"UTF-8: a sequence cut after three bytes", header("AC1021", "ANSI_1252"), "\xF0\x9F\x98", "\x80x", 3},
        {"UTF-8: a sequence the bytes after do not complete", header("AC1021", "ANSI_1252"), "\xE2\x82", "xy", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The value a field of SIZE bytes cuts, and what it keeps.
        const auto value = [&](size_t size) { return std::string(size - 1 - c.at.size(), 'A') + c.at + c.after; };
        const auto kept = [&](size_t size) { return value(size).substr(0, size - 1 - c.dropped); };
        Groups g = {"0", "SECTION", "2", "HEADER"};
        g.insert(g.end(), c.header.begin(), c.header.end());
        dxf_table_record_buffer style{};
        const size_t arrowSize = sizeof style.dimstyle.arrow1;
        const Groups rest = {
            "0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "DIMSTYLE",
            "0", "DIMSTYLE", "2", "STANDARD", "70", "0", "6", value(arrowSize),
            "0", "ENDTAB", "0", "ENDSEC",
            "0", "SECTION", "2", "ENTITIES",
            "0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", value(DXF_VALUE_SIZE),
            "0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", value(1000),
            "0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "0", "20", "5", "13", "0", "23", "0", "14", "10",
            "24", "0", "70", "0", "1", value(1024),
            "0", "ENDSEC", "0", "EOF"};
        g.insert(g.end(), rest.begin(), rest.end());
        Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(g)), 1);
        ASSERT_NE(dxf_table_find(d.get(), DXF_TABLE_DIMSTYLE, DXF_FIRST, &style), 0);
        EXPECT_EQ(std::string(style.dimstyle.arrow1), kept(arrowSize));
        const std::vector<dxftest::Entity> all = dxftest::entities(d);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(std::string(all[0].record.text.text), kept(DXF_VALUE_SIZE));
        ASSERT_NE(all[1].record.mtext.chunks, nullptr);
        EXPECT_EQ(std::string(all[1].record.mtext.chunks[0].text), kept(1000));
        EXPECT_EQ(std::string(all[2].record.dimension.text), kept(1024));
    }
}

}  // namespace
