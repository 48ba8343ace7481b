// Group brackets, user data, trusted font lists, signature data, embedded
// fonts and embeds: golden forms, refusals and round trips.

#include <gtest/gtest.h>

#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Block_Ref.h"
#include "y2d/YT_Embed.h"
#include "y2d/YT_Embedded_Font.h"
#include "y2d/YT_Group.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Sign_Data.h"
#include "y2d/YT_Trusted_Font_List.h"
#include "y2d/YT_User_Data.h"

using namespace y2dtest;

namespace {

// The mark is taken after the Writer is made, so the header it writes is left out and only the
// record's own bytes are returned; versions below 600 use Write_Versioned.
std::string written(YT_Object& record, bool binary, int version = 500) {
    Writer w(binary, version, version < 600 ? YT_Stream::Write_Versioned : YT_Stream::Write);
    size_t mark = w.size();
    EXPECT_EQ(YT_Result::Ok, record.write(w.stream));
    return w.since(mark);
}

}  // namespace

TEST(Y2DStructural, GoldenForms) {
    YT_User_Data user("abc", {1, 2, 3});
    // The size field counts everything after it, including the closing brace: 2 opcode bytes + 5
    // for 'abc' + 4 for the count + 3 data bytes + 1 = 15.
    EXPECT_EQ("{" + le32(15) + "\x62\x01'abc'" + le32(3) + "\x01\x02\x03}", written(user, true));
    EXPECT_EQ("\r\n(UserData 'abc' 3 \r\n\t010203 )", written(user, false));

    YT_Trusted_Font_List fonts;
    fonts.add("Arial");
    fonts.add("Symbol");
    EXPECT_EQ("\r\n(TrustedFontList 'Arial'  'Symbol' )", written(fonts, false));
    YT_Trusted_Font_List no_fonts;
    // Binary mode writes the font list in its text form, but without the leading CRLF that ASCII
    // mode adds.
    EXPECT_EQ("(TrustedFontList )", written(no_fonts, true));

    YT_Sign_Data sign;
    sign.data = {9, 8};
    // Size 10 = 2 opcode bytes + 1 for "0" + 4 for the count + 2 data bytes + 1 for the brace.
    EXPECT_EQ("{" + le32(10) + "\x66\x01" + "0" + le32(2) + "\x09\x08}", written(sign, true));
    EXPECT_EQ("\r\n(SignData 0 2 \r\n\t0908 )", written(sign, false));

    YT_Embedded_Font font;
    font.privilege = 2;
    font.character_code = 1;
    font.arrays[0] = {'a', 'b'};
    font.arrays[2] = {0xFF};
    // Size 24 = 2 + 4 + 2 + (4 + 2 for "ab") + 4 for the empty array + (4 + 1 for 0xFF) + 1 for
    // the brace. Privilege is written before the character code.
    EXPECT_EQ("{" + le32(24) + std::string("\x3E\x01", 2) + le32(1) + "\x02\x01" + le32(2) + "ab" + le32(0) + le32(1) +
                  "\xFF}",
              written(font, true));
    // In ASCII the first array is written raw, the empty one as 0, and the third as hex inside
    // parentheses.
    EXPECT_EQ("\r\n   (Embedded_Font 1 2 1 2 ab 0  (1 \r\n\tFF))", written(font, false));

    YT_Embed empty;
    // An empty MIME type is still written with its '/' and ';' separators.
    EXPECT_EQ("\r\n(Embed '/;' '' '' '')", written(empty, false));
    YT_Embed link;
    YT_Stream counter;
    ASSERT_EQ(YT_Result::Ok, link.set_mime_type("image/png;q=1", counter));
    EXPECT_EQ(3, link.incarnation);  // three numbers taken, the last kept
    link.description = "a b";
    link.url = "http://x/it's\\here";
    // The quote and backslash in the URL are written as they are, without escaping.
    EXPECT_EQ("(Embed 'image/png;q=1' 'a b' '' 'http://x/it's\\here' )", written(link, true));

    YT_Group_Begin begin("Walls");
    YT_Group_End end;
    EXPECT_EQ("\r\n(GroupBegin Walls)", written(begin, false));
    EXPECT_EQ("\r\n(GroupEnd)", written(end, false));
}

// The split looks for the first '/' and the first ';'. In "text;charset=a/b" the ';' comes before
// the '/', so the subtype is empty and the slash stays in the options.
TEST(Y2DStructural, MimeTypesSplitAtTheFirstSlashAndSemicolon) {
    struct Case {
        const char* text;
        const char* type;
        const char* subtype;
        const char* options;
    } cases[] = {
        {"text/plain", "text", "plain", ""},
        {"text;charset=a/b", "text", "", "charset=a/b"},
        {"a/b/c;d;e", "a", "b/c", "d;e"},
        {"", "", "", ""},
    };
    YT_Stream stream;
    for (const Case& c : cases) {
        YT_Embed embed;
        ASSERT_EQ(YT_Result::Ok, embed.set_mime_type(c.text, stream));
        EXPECT_TRUE(embed.mime_type.equals(c.type, true)) << c.text;
        EXPECT_TRUE(embed.mime_subtype.equals(c.subtype, true)) << c.text;
        EXPECT_TRUE(embed.mime_options.equals(c.options, true)) << c.text;
    }
}

TEST(Y2DStructural, RefusalsWriteNothingOfTheirOwn) {
    YT_Group_Begin begin("x");
    YT_Group_End end;
    YT_Sign_Data sign;
    // At version 600 these records refuse with Improper_Use and write no bytes.
    for (YT_Object* record : std::vector<YT_Object*>{&begin, &end, &sign}) {
        Writer w(true, 600);
        size_t mark = w.size();
        EXPECT_EQ(YT_Result::Improper_Use, record->write(w.stream));
        EXPECT_EQ("", w.since(mark));
    }
    // An invalid embedded font is refused after the block reference it
    // follows has been written.
    Writer w(false, 500, YT_Stream::Write_Versioned);
    YT_Block_Ref& desired = w.stream.desired_state.get<YT_Block_Ref>();
    desired.set_flag(8, true);
    w.stream.desired_state.dirty |= YT_Attribute_State::Block_Ref_Bit;
    size_t mark = w.size();
    YT_Embedded_Font font;  // privilege 0
    EXPECT_EQ(YT_Result::Not_For_This_Object, font.write(w.stream));
    // The output is the pending BlockRef alone; the refused font adds nothing after it.
    EXPECT_EQ("\r\n(BlockRef 'Null' 00000000000 0 1 )", w.since(mark));
}

TEST(Y2DStructural, ReadingTrustedFontLists) {
    Read_Back back = read_objects(bytes_of("(Y2D V06.00)(TrustedFontList )(TrustedFontList 'a b'  c )(EndOfRVX)"));
    ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
    auto* empty = dynamic_cast<YT_Trusted_Font_List*>(back.objects.at(1).get());
    auto* two = dynamic_cast<YT_Trusted_Font_List*>(back.objects.at(2).get());
    ASSERT_TRUE(empty && two);
    // An empty list reads back as one empty name, not as no names; quoted names keep their spaces
    // and an unquoted name is read too.
    EXPECT_EQ(std::vector<std::string>{""}, empty->names);
    EXPECT_EQ((std::vector<std::string>{"a b", "c"}), two->names);
}

TEST(Y2DStructural, BadRecordsAreRefused) {
    struct Case {
        std::string record;
        YT_Result::Enum expected;
    } cases[] = {
        {"{" + le32(12) + "\x62\x01'a'" + le32(3) + "abcX", YT_Result::Bad_Data},            // no closing brace
        {"{" + le32(12) + "\x62\x01'a'" + le32(0x7FFFFFFF) + "abc}", YT_Result::Bad_Data},  // more than the record
        {"{" + le32(12) + "\x62\x01'a'" + le32(0xFFFFFFFF) + "abc}", YT_Result::Bad_Data},  // negative
        {"{" + le32(0x7FFFFFF0) + "\x62\x01'a'" + le32(0x7FFFFF00), YT_Result::End_Of_File},
        {"(UserData 'a' 2 0G)", YT_Result::Bad_Data},
        {"{" + le32(30) + std::string("\x3E\x01", 2) + le32(1) + "\x01\x01" + le32(0x70000000), YT_Result::Bad_Data},
        {"(Embedded_Font 1 1 1 0  0  0 )", YT_Result::Bad_Data},  // no '(' before the third array
        {"(Embedded_Font 1 1 1 5 ab)", YT_Result::End_Of_File},
        {"{" + le32(10) + "\x66\x01" + "0" + le32(2) + "ab!", YT_Result::Bad_Data},
        {"{" + le32(10) + "\x66\x01" + "1" + "{" + le32(5) + std::string("\x0A\0", 2), YT_Result::Bad_Data},
    };
    for (const Case& c : cases) {
        // Each bad record follows a valid header. A size past the end of the input ends in
        // End_Of_File, while sizes or contents that don't fit the record give Bad_Data.
        Read_Back back = read_objects(bytes_of("(Y2D V06.00)" + c.record));
        EXPECT_EQ(c.expected, back.result) << hex(bytes_of(c.record));
    }
}

TEST(Y2DStructural, SkippedRecordsConsumeExactlyTheirBytes) {
    // Every record read only up to its token and then skipped: the reader
    // lands on the next record each time.
    std::vector<std::unique_ptr<YT_Object>> records;
    auto* user = new YT_User_Data("d", {1, 2, 3, 4});
    records.emplace_back(user);
    auto* font = new YT_Embedded_Font();
    font->privilege = 1;
    font->character_code = 1;
    font->arrays[1] = {'x', 'y'};
    records.emplace_back(font);
    auto* sign = new YT_Sign_Data();
    sign->data = {'(', '('};
    records.emplace_back(sign);
    records.emplace_back(new YT_Embed());
    records.emplace_back(new YT_Trusted_Font_List());
    records.emplace_back(new YT_Group_Begin("g"));
    records.emplace_back(new YT_Group_End());
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // Raw font bytes can hold parentheses only where the size field says where they end.
        font->arrays[1] = binary ? std::vector<uint8_t>{'(', ')', '{'} : std::vector<uint8_t>{'x', 'y'};
        Writer w(binary, 500, YT_Stream::Write_Versioned);
        for (auto& record : records)
            ASSERT_EQ(YT_Result::Ok, record->write(w.stream));
        // With version 500, closing writes a Directory after the records, and the reader must land
        // on it.
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        MemoryFile file;
        file.data = w.data();
        YT_Stream reader;
        use_memory(reader, file);
        // The reader's version is set before open, like the writer's.
        reader.set_version(500);
        reader.set_file_mode(YT_Stream::Read);
        ASSERT_EQ(YT_Result::Ok, reader.open());
        // Only the header's operands are read; every later record is identified and then skipped.
        ASSERT_EQ(YT_Result::Ok, reader.read_next_object());  // header
        ASSERT_EQ(YT_Result::Ok, reader.current_object()->read_operands(reader.current_opcode(), reader));
        for (auto& record : records) {
            ASSERT_EQ(YT_Result::Ok, reader.read_next_object());
            EXPECT_EQ(record->class_code(), reader.current_object()->class_code());
        }
        ASSERT_EQ(YT_Result::Ok, reader.read_next_object());
        EXPECT_EQ(YT_Class_Code::Directory, reader.current_object()->class_code());
    }
}

TEST(Y2DStructural, GroupsSelectAndCreateNodes) {
    MemoryFile file;
    file.data = bytes_of("(RVX V05.00)(GroupBegin Walls)(GroupBegin Walls)(GroupEnd)(EndOfRVX)");
    YT_Stream stream;
    use_memory(stream, file);
    stream.set_version(500);
    stream.set_file_mode(YT_Stream::Read);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    // Nodes 5 and 6 exist before any group is read.
    stream.node_list().add(5, "five", 1, 0);
    stream.node_list().add(6, "six", 2, 0);
    auto next = [&]() {
        EXPECT_EQ(YT_Result::Ok, stream.read_next_object());
        return stream.current_object()->read_operands(stream.current_opcode(), stream);
    };
    ASSERT_EQ(YT_Result::Ok, next());  // header
    ASSERT_EQ(YT_Result::Ok, next());
    // A new name makes a new node, here numbered 7, after 5 and 6.
    EXPECT_EQ(7, stream.current_state().get<YT_Node>().number());
    EXPECT_TRUE(stream.current_state().get<YT_Node>().name().equals("Walls", true));
    int nodes = stream.node_list().count();
    ASSERT_EQ(YT_Result::Ok, next());  // selects the same node
    EXPECT_EQ(7, stream.current_state().get<YT_Node>().number());
    // A second GroupBegin with the same name selects the existing node instead of adding one.
    EXPECT_EQ(nodes, stream.node_list().count());
    ASSERT_EQ(YT_Result::Ok, next());  // no node 0 yet: made, empty name
    EXPECT_EQ(0, stream.current_state().get<YT_Node>().number());
    EXPECT_TRUE(stream.current_state().get<YT_Node>().name().empty());
    // GroupEnd selects node 0, and since none exists yet it is made with an empty name.
    EXPECT_NE(nullptr, stream.node_list().find(0));
}
