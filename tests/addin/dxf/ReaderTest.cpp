// The group reader: line ends, values as they stand, navigation, positions.

#include <gtest/gtest.h>

#include <locale.h>

#include <cmath>
#include <cstring>

#include "addin/dxf/DxfInternal.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

// A reader over TEXT in a scratch file, closed with the object.
class Reader {
public:
    // The text is written to a file in the scratch folder before it is opened. The destructor body
    // closes the handle before the members are destroyed, so the file is closed before its folder
    // goes.
    explicit Reader(const std::string& text) {
        path_ = dir_.file("in.dxf");
        vextest::writeFile(path_, text);
        handle_ = dxf_reader_open(path_.c_str());
    }
    ~Reader() { dxf_reader_close(handle_); }
    dxf_reader get() const { return handle_; }

    // Every read must return 1, even past the file's end, where the pair is code 0 with an empty
    // value. A 0 marks a failure at the test that called it.
    std::pair<int, std::string> group() {
        int code = -1;
        char value[DXF_VALUE_SIZE];
        EXPECT_EQ(dxf_read_group(handle_, &code, value), 1);
        return {code, value};
    }

private:
    vextest::ScratchDir dir_;
    std::string path_;
    dxf_reader handle_{};
};

using Pair = std::pair<int, std::string>;

TEST(DxfReader, LineEndsReadAlike) {
    for (const char* end : {"\r\n", "\r", "\n"}) {
        Reader r(dxftest::dxfText({"  0", "SECTION", "2", " 1", "62", ""}, end));
        // The trace shows the first byte of the line end, 13 or 10, to tell CR LF and CR from LF.
        EXPECT_EQ(r.group(), Pair(0, "SECTION")) << "line end " << int(end[0]);
        EXPECT_EQ(r.group(), Pair(2, " 1"));  // a value keeps its leading blank
        EXPECT_EQ(r.group(), Pair(62, ""));
    }
}

// Short lines whose ends fall just before, on and after the edge of the
// reader's blocks, a CR LF split by it too, read as anywhere else; so do a
// last line without its end and one cut by the file's end right after CR.
TEST(DxfReader, LineEndsAtTheBlockEdge) {
    // The same layout is rebuilt for each of the three line ends and each of 13 shifts, so the
    // short lines after the filler fall across every offset around the block edge.
    for (const std::string end : {"\r\n", "\r", "\n"}) {
        for (size_t shift = 0; shift <= 12; ++shift) {
            SCOPED_TRACE("line end " + std::to_string(int(end[0])) + ", shift " + std::to_string(shift));
            std::vector<std::string> groups;
            size_t at = 0;
            // Each filler pair of code 999 takes 3 + 1000 + 2 line ends bytes. The loop stops once
            // fewer than 2000 bytes are left before kBufferSize, which leaves room for the sized
            // filler below.
            while (at + 2000 < dxf_detail::kBufferSize) {
                groups.insert(groups.end(), {"999", std::string(1000, 'f')});
                at += 3 + 1000 + 2 * end.size();
            }
            // The next value's line end lands at the edge less 8, plus SHIFT.
            const size_t fill = dxf_detail::kBufferSize - 8 + shift - (at + 3 + end.size());
            groups.insert(groups.end(), {"999", std::string(fill, 'g'), "1", "a", "2", "bc", "3", "", "0", "EOF"});
            Reader r(dxftest::dxfText(groups, end));
            // The last ten entries are the five pairs checked below, so this reads exactly the
            // fixed 1000-byte filler pairs.
            for (size_t i = 0; i + 10 < groups.size(); i += 2) r.group();
            EXPECT_EQ(r.group(), Pair(999, std::string(fill, 'g')));
            EXPECT_EQ(r.group(), Pair(1, "a"));
            EXPECT_EQ(r.group(), Pair(2, "bc"));
            EXPECT_EQ(r.group(), Pair(3, ""));
            EXPECT_EQ(r.group(), Pair(0, "EOF"));
        }
        // The first form ends the file with no line end. The second ends it with just the first
        // byte of the line end: CR for CR LF and for CR, and LF for LF.
        for (const std::string& last : {std::string("last"), "last" + end.substr(0, 1)}) {
            Reader r("1" + end + last);
            EXPECT_EQ(r.group(), Pair(1, "last"));
            EXPECT_EQ(r.group(), Pair(0, ""));
        }
    }
}

TEST(DxfReader, CodeLines) {
    // These pairs cover a code with leading blanks, an empty code, codes past either end of int32
    // and a code followed by letters, which is read as its leading number.
    Reader r(dxftest::dxfText({"  62", "a", "", "b", "99999999999", "c", "-99999999999", "d", "7x", "e"}));
    EXPECT_EQ(r.group(), Pair(62, "a"));
    EXPECT_EQ(r.group(), Pair(0, "b"));  // an empty code line is 0
    EXPECT_EQ(r.group(), Pair(INT32_MAX, "c"));  // out of range: clamped
    EXPECT_EQ(r.group(), Pair(INT32_MIN, "d"));
    EXPECT_EQ(r.group(), Pair(7, "e"));
}

TEST(DxfReader, EndOfFileGivesCodeZeroAndEmptyValue) {
    Reader r("1\nlast line without end");
    EXPECT_EQ(r.group(), Pair(1, "last line without end"));
    EXPECT_EQ(r.group(), Pair(0, ""));
    // Later reads keep returning code 0 with an empty value, and group() checks that they still
    // return 1.
    EXPECT_EQ(r.group(), Pair(0, ""));
}

TEST(DxfReader, LongLinesAreCutWithinTheirBuffers) {
    const std::string longValue(5000, 'v');
    // The 100 blanks and the junk run past the code line's buffer. The code still reads as 1, and
    // the rest of that line is dropped rather than taken as the value line.
    const std::string longCode = "1" + std::string(100, ' ') + "junk";
    Reader r(dxftest::dxfText({longCode, longValue, "2", "next"}));
    const Pair first = r.group();
    EXPECT_EQ(first.first, 1);
    // The value is cut to DXF_VALUE_SIZE - 1 bytes plus its terminator. The rest of the 5000 bytes
    // is skipped, so the pair after it still reads whole.
    EXPECT_EQ(first.second, std::string(DXF_VALUE_SIZE - 1, 'v'));
    EXPECT_EQ(r.group(), Pair(2, "next"));
}

TEST(DxfReader, SectionNamesAreExact) {
    Reader r(dxftest::dxfText({"0", "SECTION", "2", "ENTITIES2", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                               "0", "ENDSEC", "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "VPORT", "0",
                               "ENDTAB", "0", "TABLE", "2", "LTYPE"}));
    // ENTITIES2 matches no known name, so the section counts as OTHER and is passed over.
    EXPECT_EQ(dxf_next_section(r.get()), DXF_SECTION_OTHER);
    EXPECT_EQ(dxf_next_section(r.get()), DXF_SECTION_ENTITIES);
    EXPECT_EQ(dxf_section_state(r.get()), DXF_SECTION_ENTITIES);
    EXPECT_EQ(dxf_next_table(r.get()), 0u);  // not in TABLES
    EXPECT_EQ(dxf_next_section(r.get()), DXF_SECTION_TABLES);
    EXPECT_EQ(dxf_next_table(r.get()), DXF_TABLE_OTHER);
    EXPECT_EQ(dxf_next_table(r.get()), DXF_TABLE_LTYPE);
    EXPECT_EQ(dxf_table_type(r.get()), DXF_TABLE_LTYPE);
    // The LTYPE table has no ENDTAB, so reaching the file's end gives 0 here, and again for the
    // next section.
    EXPECT_EQ(dxf_next_table(r.get()), 0u);
    EXPECT_EQ(dxf_next_section(r.get()), 0u);
}

TEST(DxfReader, FailedSearchLeavesThePosition) {
    Reader r(dxftest::dxfText({"0", "LINE", "8", "0", "0", "line", "0", "EOF"}));
    // The search is case sensitive and matches on code and value together. The 8 pair whose value
    // is "0" does not match code 0, and "line2" is never found, so the reader goes back to the
    // LINE pair.
    EXPECT_EQ(dxf_find_group(r.get(), 0, "line2"), 0);
    EXPECT_EQ(r.group(), Pair(0, "LINE"));
    // A successful search leaves the reader just after the found pair.
    EXPECT_EQ(dxf_find_group(r.get(), 0, "line"), 1);
    EXPECT_EQ(r.group(), Pair(0, "EOF"));
}

// The pair 0 EOF ends the file: nothing after it is read or found.
TEST(DxfReader, NothingAfterEofIsRead) {
    Reader r(dxftest::dxfText({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", "EOF", "0", "SECTION", "2",
                               "ENTITIES", "0", "LINE", "0", "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(dxf_next_section(r.get()), DXF_SECTION_ENTITIES);
    // The search stops at 0 EOF and is counted as failed, so the position stays at ENDSEC even
    // though a LINE follows the EOF pair.
    EXPECT_EQ(dxf_find_group(r.get(), 0, "LINE"), 0);
    EXPECT_EQ(r.group(), Pair(0, "ENDSEC"));
    // Finding no further section leaves the reader on the 0 EOF pair itself, which the next read
    // returns.
    EXPECT_EQ(dxf_next_section(r.get()), 0u);
    EXPECT_EQ(r.group(), Pair(0, "EOF"));
    EXPECT_EQ(r.group(), Pair(0, ""));
    EXPECT_EQ(dxf_reader_cut_off(r.get()), 0);
}

TEST(DxfReader, RestoreAcrossBufferBlocks) {
    // Pairs over several 32 KB blocks; a restore to the first block re-reads
    // it, a restore inside the current block stays there.
    std::vector<std::string> groups;
    // Each pair takes about a dozen bytes, so 20000 of them fill several blocks.
    for (int i = 0; i < 20000; ++i) {
        groups.push_back("1");
        groups.push_back("value " + std::to_string(i));
    }
    Reader r(dxftest::dxfText(groups));
    r.group();
    ASSERT_EQ(dxf_save_position(r.get()), 1);
    // Reading on to value 14999 moves several blocks past the saved spot before the restore goes
    // back.
    for (int i = 1; i < 15000; ++i) r.group();
    ASSERT_EQ(dxf_restore_position(r.get()), 1);
    EXPECT_EQ(r.group(), Pair(1, "value 1"));
    dxf_save_position(r.get());
    r.group();
    dxf_restore_position(r.get());
    EXPECT_EQ(r.group(), Pair(1, "value 2"));
    // The search runs forward from the restored spot over all later blocks to the last pair. Only
    // the end-of-file pair follows it.
    EXPECT_EQ(dxf_find_group(r.get(), 1, "value 19999"), 1);
    EXPECT_EQ(r.group(), Pair(0, ""));
}

TEST(DxfReader, HandlesResolveOnlyWhileOpen) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("a.dxf");
    vextest::writeFile(path, "0\nEOF\n");
    // A missing file, a null path and a folder each give the empty handle.
    EXPECT_EQ(dxf_reader_open(dir.file("missing.dxf").c_str()), dxf_reader{});
    EXPECT_EQ(dxf_reader_open(nullptr), dxf_reader{});
    EXPECT_EQ(dxf_reader_open(dir.path().c_str()), dxf_reader{});  // a folder
    const dxf_reader reader = dxf_reader_open(path.c_str());
    ASSERT_NE(reader, dxf_reader{});
    EXPECT_EQ(dxf_reader_close(reader), 1);
    // Stale, null and foreign handles resolve to nothing.
    int code;
    char value[DXF_VALUE_SIZE];
    EXPECT_EQ(dxf_read_group(reader, &code, value), 0);
    EXPECT_EQ(dxf_reader_close(reader), 0);
    EXPECT_EQ(dxf_read_group(dxf_reader{}, &code, value), 0);
    dxftest::Drawing drawing;
    // A drawing's handle value reused as a reader handle must not resolve to any reader.
    const dxf_reader foreign{static_cast<uint64_t>(drawing.get())};
    EXPECT_EQ(dxf_read_group(foreign, &code, value), 0);
    EXPECT_EQ(dxf_reader_close(foreign), 0);
    EXPECT_EQ(dxf_drawing_width(drawing.get()), 1.0);  // the drawing is untouched
}

// Real values read as the C run time reads them in the C locale, bit for
// bit: rounding at the edges of the double range, out-of-range values,
// hexadecimal, signs, and text that is not a number.
TEST(DxfText, RealValuesReadAsTheCRunTimeReadsThem) {
    // A separate C locale makes strtod_l the reference whatever locale the process has set.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(c, static_cast<locale_t>(0));
    const char* cases[] = {"1.5", "  -2.25e3", "+7", ".5", "5.", "-.25", "1e", "1e+", "0x1A", "-0x1p4",
                           "1e999", "-1e999", "1e-400", "4.9406564584124654e-324", "2.2250738585072011e-308",
                           "0.1000000000000000055511151231257827", "123456789012345678901234567890",
                           "9007199254740993", "1.7976931348623157e308", "1.7976931348623159e308", "-0", "+-3",
                           "abc", "", "3,5", "12.5 trailing", "\t42", "inf", "-Infinity", "nan", "1000.000000"};
    for (const char* text : cases) {
        const double expected = strtod_l(text, nullptr, c);
        const double read = dxf_detail::parseDouble(text);
        // Only NaN-ness is checked for NaN. Other results must match bit for bit, so -0 against 0
        // and the last bit of rounding both count.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(read)) << text;
        } else {
            EXPECT_EQ(std::memcmp(&expected, &read, sizeof read), 0) << text << ": " << read << " != " << expected;
        }
    }
    freelocale(c);
}

TEST(DxfText, Utf8ElseWindows1252) {
    // The string literal is split so that the hex escape stops at \xC3\x98 and does not take in
    // the digits.
    EXPECT_EQ(dxf_text_to_utf16("\xC3\x98" "25"), u"\u00D8" "25");
    EXPECT_EQ(dxf_text_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // One byte that is not valid UTF-8 makes the whole string read as Windows-1252, where 0x80 is
    // the euro sign.
    EXPECT_EQ(dxf_text_to_utf16("\xD8" "25 \x80"), u"\u00D8" "25 \u20AC");  // not UTF-8
    EXPECT_EQ(dxf_text_to_utf16("\xC0\xAF"), u"\u00C0\u00AF");  // overlong: code page
    EXPECT_EQ(dxf_text_to_utf16(nullptr), u"");
}

// The file has a block with a line and a SEQEND, an empty block that ends the BLOCKS section, and
// one point in ENTITIES.
TEST(DxfReader, EntitiesOfBlocksAndSections) {
    Reader r(dxftest::dxfText({"0", "SECTION", "2", "BLOCKS",
                               "0", "BLOCK", "2", "B", "70", "1", "10", "2.5", "20", "1.25",
                               "0", "LINE", "10", "1", "0", "SEQEND", "0", "ENDBLK", "8", "0",
                               "0", "BLOCK", "2", "E", "0", "ENDBLK",
                               "0", "ENDSEC",
                               "0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "4", "0", "ENDSEC",
                               "0", "EOF"}));
    dxf_entity_common common;
    dxf_entity_read_buffer record;
    dxf_block_read block;
    // Entities are read only inside a section, and in BLOCKS only after dxf_read_block has opened
    // a block.
    EXPECT_EQ(dxf_read_entity(r.get(), &common, &record), 0);  // no section yet
    ASSERT_EQ(dxf_next_section(r.get()), DXF_SECTION_BLOCKS);
    EXPECT_EQ(dxf_read_entity(r.get(), &common, &record), 0);  // no block open
    ASSERT_EQ(dxf_read_block(r.get(), &block), 1);
    EXPECT_STREQ(block.name, "B");
    EXPECT_EQ(block.flags, 1);
    EXPECT_EQ(block.base_y, 1.25);
    ASSERT_EQ(dxf_read_entity(r.get(), &common, &record), 1);
    EXPECT_EQ(common.kind, DXF_ENTITY_LINE);
    // The line sets neither colour nor linetype scale, so these are the defaults the reader fills
    // in.
    EXPECT_EQ(common.colour, 256);
    EXPECT_EQ(common.ltype_scale, 1.0);
    EXPECT_EQ(record.line.x1, 1);
    // The SEQEND after the line is not returned as an entity, and the 8 group after ENDBLK is
    // taken as part of ENDBLK.
    EXPECT_EQ(dxf_read_entity(r.get(), &common, &record), 0);  // ENDBLK
    ASSERT_EQ(dxf_read_block(r.get(), &block), 1);             // an empty block ...
    EXPECT_STREQ(block.name, "E");
    EXPECT_EQ(dxf_section_state(r.get()), 0u);                 // ... that ends the section
    EXPECT_EQ(dxf_read_block(r.get(), &block), 0);
    ASSERT_EQ(dxf_next_section(r.get()), DXF_SECTION_ENTITIES);
    ASSERT_EQ(dxf_read_entity(r.get(), &common, &record), 1);
    EXPECT_EQ(record.point.x, 4);
    // Reading the point also takes in the ENDSEC that follows it, so the section is already
    // closed.
    EXPECT_EQ(dxf_section_state(r.get()), 0u);
    EXPECT_EQ(dxf_read_entity(r.get(), &common, &record), 0);
}

// A block's name is its group 2; its group 3 names it only without a 2.
TEST(DxfReader, BlockNameIsGroupTwo) {
    const struct {
        std::vector<std::string> header;
        const char* name;
    } cases[] = {
        {{"2", "*D2", "70", "1", "3", "*D"}, "*D2"},
        {{"3", "*D", "2", "*D2"}, "*D2"},
        {{"3", "DOOR", "70", "0"}, "DOOR"},
        {{"2", "", "3", "DOOR"}, ""},
    };
    // Each case wraps its header in a single BLOCK inside a BLOCKS section. The 2 group wins
    // whichever comes first, and an empty 2 still wins over a 3.
    for (const auto& c : cases) {
        std::vector<std::string> groups = {"0", "SECTION", "2", "BLOCKS", "0", "BLOCK"};
        groups.insert(groups.end(), c.header.begin(), c.header.end());
        groups.insert(groups.end(), {"0", "ENDBLK", "0", "ENDSEC"});
        Reader r(dxftest::dxfText(groups));
        ASSERT_EQ(dxf_next_section(r.get()), DXF_SECTION_BLOCKS);
        dxf_block_read block;
        ASSERT_EQ(dxf_read_block(r.get(), &block), 1);
        EXPECT_STREQ(block.name, c.name);
    }
}

TEST(DxfReader, TableRecordsAndHeaderValues) {
    Reader r(dxftest::dxfText({"0", "SECTION", "2", "HEADER", "9", "$EXTMAX", "10", "3", "20", "4", "30", "5",
                               "9", "$INSUNITS", "70", "6", "0", "ENDSEC",
                               "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER",
                               "0", "LAYER", "2", "A", "62", "-3", "6", "CONT", "0", "ENDTAB", "0", "ENDSEC"}));
    ASSERT_EQ(dxf_next_section(r.get()), DXF_SECTION_HEADER);
    // The values start zeroed, so fields the section never sets read as 0.
    dxf_header_values values{};
    while (dxf_section_state(r.get()) == DXF_SECTION_HEADER) dxf_read_header_value(r.get(), &values);
    EXPECT_EQ(values.extmax_x, 3);
    EXPECT_EQ(values.extmax_z, 5);
    EXPECT_EQ(values.insunits, 6);
    ASSERT_EQ(dxf_next_section(r.get()), DXF_SECTION_TABLES);
    dxf_table_read_buffer record;
    // The first record is read straight after the section opens: the call passes over TABLE and
    // its 2 LAYER by itself and returns the table kind of the record it filled.
    ASSERT_EQ(dxf_read_table_record(r.get(), &record), DXF_TABLE_LAYER);
    EXPECT_STREQ(record.layer.name, "A");
    // The negative colour is kept as written, sign included.
    EXPECT_EQ(record.layer.colour, -3);
    EXPECT_STREQ(record.layer.ltype, "CONT");
    EXPECT_EQ(dxf_table_type(r.get()), 0u);     // ENDTAB read
    EXPECT_EQ(dxf_section_state(r.get()), 0u);  // and ENDSEC
}

}  // namespace

