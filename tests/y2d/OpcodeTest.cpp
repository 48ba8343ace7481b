// Opcode tokens and the opcode factory.

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Factory.h"

using namespace y2dtest;

namespace {

struct Tokens {
    MemoryFile file;
    YT_Stream stream;
    // Loads the body as the file, opens it for reading and marks the header as seen, so tokens can
    // be read without a header in front.
    explicit Tokens(const std::string& body) {
        file.data = bytes_of(body);
        use_memory(stream, file);
        stream.set_file_mode(YT_Stream::Read);
        EXPECT_EQ(YT_Result::Ok, stream.open());
        stream.header_seen = true;
    }
};

}  // namespace

TEST(Y2DOpcode, TokenForms) {
    Tokens t(std::string("  (Layer(x) L {\x09\0\0\0\x10\x01", 22));
    YT_Opcode token;
    // Leading blanks are skipped; the open paren raises the stream depth to 1, while start_depth
    // keeps the depth before it, 0.
    ASSERT_EQ(YT_Result::Ok, token.read_token(t.stream, false));
    EXPECT_EQ(YT_Opcode::Extended_Ascii, token.token_type());
    EXPECT_STREQ("(Layer", token.token_text());
    EXPECT_EQ(0, token.start_depth());
    EXPECT_EQ(1, t.stream.depth);
    uint8_t next = 0;
    ASSERT_EQ(YT_Result::Ok, t.stream.read_byte(next));
    EXPECT_EQ('(', next);  // the delimiter stays in the input
    uint8_t rest[2];
    // Consumes the rest of (x) by hand, then the depth is reset so the next token starts at level
    // 0.
    ASSERT_EQ(YT_Result::Ok, t.stream.read_bytes(2, rest));
    t.stream.depth = 0;
    ASSERT_EQ(YT_Result::Ok, token.read_token(t.stream, false));
    EXPECT_EQ(YT_Opcode::Single_Byte, token.token_type());
    EXPECT_EQ('L', token.opcode_byte());
    // After the L, the blank is skipped and the brace starts a binary token.
    ASSERT_EQ(YT_Result::Ok, token.read_token(t.stream, false));
    EXPECT_EQ(YT_Opcode::Extended_Binary, token.token_type());
    // The four count bytes give 9, and the two id bytes, low byte first, give 0x0110, which is
    // 272.
    EXPECT_EQ(9u, token.binary_count());
    EXPECT_EQ(272, token.binary_id());
}

TEST(Y2DOpcode, KeywordLengthAndCharacters) {
    // One paren and 39 letters make a 40-character keyword, the longest accepted; the second row
    // adds one letter and is refused.
    std::string forty = "(" + std::string(39, 'K');
    struct Case {
        std::string text;
        YT_Result::Enum result;
    };
    // 0x7F is not a keyword character, a lone close paren cannot start a token, and input that
    // ends inside a keyword gives End_Of_File.
    const Case cases[] = {
        {forty + " ", YT_Result::Ok},
        {forty + "K ", YT_Result::Bad_Data},
        {"(Ab\x7F ", YT_Result::Bad_Data},
        {")", YT_Result::Bad_Data},
        {"(Abc", YT_Result::End_Of_File},
    };
    for (const Case& c : cases) {
        Tokens t(c.text);
        YT_Opcode token;
        EXPECT_EQ(c.result, token.read_token(t.stream, false)) << c.text;
    }
}

TEST(Y2DOpcode, OptionMode) {
    static const char* const kWords[] = {"(Name", "(Height"};
    Tokens t("(Height 5) Name )");
    // Option ids count from 1 in the order of kWords, so (Height is 2; 0 means no word matched.
    YT_Optioncode option(kWords, 2);
    ASSERT_EQ(YT_Result::Ok, option.read_token(t.stream, true));
    EXPECT_EQ(2, option.option_id());
    // skip consumes the rest of the option through its close paren, here " 5)".
    ASSERT_EQ(YT_Result::Ok, option.skip(t.stream));
    ASSERT_EQ(YT_Result::Ok, option.read_token(t.stream, true));
    // A word without a paren is a bare keyword, so it does not match (Name.
    EXPECT_EQ(YT_Opcode::Bare_Keyword, option.token_type());
    EXPECT_STREQ("Name", option.token_text());
    EXPECT_EQ(0, option.option_id());  // the whole keyword must match
    ASSERT_EQ(YT_Result::Ok, option.read_token(t.stream, true));
    // Reaching the owner's close paren ends the option list without consuming the paren.
    EXPECT_EQ(YT_Opcode::Close_Paren, option.token_type());
    uint8_t paren = 0;
    ASSERT_EQ(YT_Result::Ok, t.stream.read_byte(paren));
    EXPECT_EQ(')', paren);  // put back for the owner
}

TEST(Y2DFactory, EveryKeyHasOneRowAndNamesFollowTheIndices) {
    size_t count = 0;
    // The rows cover single bytes, keywords and ranges of binary ids; the loop checks that no key
    // turns up in two rows.
    const YT_Factory_Row* rows = yt_factory_rows(count);
    std::set<int> bytes, ids;
    std::set<std::string> keywords;
    for (size_t i = 0; i < count; ++i) {
        const YT_Factory_Row& row = rows[i];
        ASSERT_GE(row.index, 0);
        ASSERT_LT(row.index, YT_Opcode_Statistics::kIndexCount);
        switch (row.form) {
        case YT_Factory_Row::Single_Byte:
            EXPECT_TRUE(bytes.insert(row.key).second) << "byte " << row.key;
            // A single-byte opcode's index is the byte value itself.
            EXPECT_EQ(row.key, row.index);
            break;
        case YT_Factory_Row::Keyword:
            EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword;
            EXPECT_EQ('(', row.keyword[0]);
            break;
        case YT_Factory_Row::Binary:
            // A binary row covers every id from key through last_key inclusive, and each of them
            // must be new.
            for (int id = row.key; id <= row.last_key; ++id)
                EXPECT_TRUE(ids.insert(id).second) << "id " << id;
            break;
        }
        // Each row's name must equal the statistics name at name_at, which ties the factory table
        // to the name list.
        EXPECT_STREQ(row.name, YT_Opcode_Statistics::name(row.name_at));
    }
    EXPECT_EQ(47u, bytes.size());
    EXPECT_EQ(66u, keywords.size());
    EXPECT_STREQ("EXAO_UNKNOWN", YT_Opcode_Statistics::name(292));
    EXPECT_STREQ("EXBO_THUMBNAIL", YT_Opcode_Statistics::name(338));
    // Indices that have no opcode have empty names.
    EXPECT_STREQ("", YT_Opcode_Statistics::name(1));
    EXPECT_STREQ("", YT_Opcode_Statistics::name(369));
}

TEST(Y2DFactory, CreatesTheClassOfEachOpcode) {
    struct Case {
        std::string record;
        int class_code;     // -1: no object
        YT_Result::Enum create;
        YT_Result::Enum read;
    };
    // An unknown keyword and unknown binary ids still create a YT_Unknown; the binary count of 9
    // covers two id bytes, six data bytes and the brace, a count of 0 fails the read with
    // Unknown_Image_Format, and Z and 0xFE create nothing.
    const Case cases[] = {
        {"(CommentsAreLong x)", YT_Class_Code::Comments, YT_Result::Ok, YT_Result::Ok},
        {"(Colour 1)", YT_Class_Code::Unknown, YT_Result::Ok, YT_Result::Ok},
        {"(EndOfRVX)", YT_Class_Code::End_Of_Stream, YT_Result::Ok, YT_Result::Ok},
        {std::string("{\0\0\0\0\x23\x01", 7), YT_Class_Code::Compression, YT_Result::Ok, YT_Result::Ok},
        {std::string("{\0\0\0\0\x11\0", 7), YT_Class_Code::Compression, YT_Result::Ok, YT_Result::Ok},
        {std::string("{\x09\0\0\0\x0A\0abcdef}", 14), YT_Class_Code::Unknown, YT_Result::Ok, YT_Result::Ok},
        {std::string("{\0\0\0\0\x0A\0", 7), YT_Class_Code::Unknown, YT_Result::Ok, YT_Result::Unknown_Image_Format},
        {std::string("\x02", 1), YT_Class_Code::Unknown, YT_Result::Ok, YT_Result::Unexpected_Opcode},
        {"B", YT_Class_Code::Unknown, YT_Result::Ok, YT_Result::Unexpected_Opcode},
        {"Z", -1, YT_Result::Unknown_Opcode, YT_Result::Ok},
        {std::string("\xFE", 1), -1, YT_Result::Unknown_Opcode, YT_Result::Ok},
    };
    for (const Case& c : cases) {
        Tokens t(c.record);
        ASSERT_EQ(c.create, t.stream.read_next_object()) << c.record;
        YT_Object* object = t.stream.current_object();
        if (c.class_code < 0) {
            // When no object is created, reading operands is skipped.
            EXPECT_EQ(nullptr, object) << c.record;
            continue;
        }
        ASSERT_NE(nullptr, object) << c.record;
        EXPECT_EQ(c.class_code, object->class_code()) << c.record;
        EXPECT_EQ(c.read, object->read_operands(t.stream.current_opcode(), t.stream)) << c.record;
    }
}

TEST(Y2DFactory, StatisticsCountEveryOpcode) {
    Tokens t("(Foo)(EndOfRVX)Z");
    ASSERT_EQ(YT_Result::Ok, t.stream.read_next_object());
    // The unread (Foo) is skipped before the next token is read, and it is still counted.
    ASSERT_EQ(YT_Result::Ok, t.stream.read_next_object());  // skips the unread (Foo)
    ASSERT_EQ(YT_Result::Ok, t.stream.current_object()->read_operands(t.stream.current_opcode(), t.stream));
    // Z has no row in the factory, yet it is counted at its byte index.
    EXPECT_EQ(YT_Result::Unknown_Opcode, t.stream.read_next_object());
    const YT_Opcode_Statistics& s = *t.stream.statistics;
    EXPECT_EQ(1, s.counts[292]);
    EXPECT_EQ(1, s.counts[272]);
    EXPECT_EQ(1, s.counts['Z']);
    // bytes counts whole records: "(Foo)" is 5 bytes and "(EndOfRVX)" is 10.
    EXPECT_EQ(5, s.bytes[292]);
    EXPECT_EQ(10, s.bytes[272]);
}

TEST(Y2DFactory, UnknownRecordsAreKeptAndWrittenBackUnchanged) {
    std::string binary("{\x09\0\0\0\x0A\0abcdef}", 14);
    // The quoted paren and the two close parens inside the nested binary block, whose count is 2,
    // must not end the record; only the last two parens close it.
    std::string ascii = "(Whatever 'a )' (nested {" + std::string("\x02\0\0\0", 4) + "))" + " x))";
    for (const std::string& record : {binary, ascii}) {
        // The trailing Q shows whether the read stopped at the end of the record.
        Tokens t(record + "Q");
        ASSERT_EQ(YT_Result::Ok, t.stream.read_next_object());
        auto* unknown = dynamic_cast<YT_Unknown*>(t.stream.current_object());
        ASSERT_NE(nullptr, unknown);
        ASSERT_EQ(YT_Result::Ok, unknown->read_operands(t.stream.current_opcode(), t.stream));
        // The kept bytes are the whole record, its opening token included.
        EXPECT_EQ(record.size(), unknown->bytes().size());
        MemoryFile out;
        YT_Stream writer;
        use_memory(writer, out);
        // Opened by marking the file, so the output holds only the record.
        out.is_open = true;
        writer.compression = true;
        ASSERT_EQ(YT_Result::Ok, unknown->write(writer));
        // Compared as hex so that every binary byte must match exactly.
        EXPECT_EQ(hex(bytes_of(record)), hex(out.data));
    }
}
