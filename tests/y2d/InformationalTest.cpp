// Informational string records, time records and the creator test.

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Informational.h"

using namespace y2dtest;

// Each writer runs in the binary or ASCII form, and its body is compared as text.
TEST(Y2DInformational, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        std::string expected;
    };
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Author("Jo Smith").write(s); }, true, "(Author 'Jo Smith')"},
        {[](YT_Stream& s) { return YT_Title("Plan").write(s); }, false, "\r\n(Title Plan)"},
        {[](YT_Stream& s) { return YT_Source_Filename(u"pl\u00E4n").write(s); }, false,
         "\r\n(SourceFilename \"0070006C00E4006E\")"},
        {[](YT_Stream& s) { return YT_Subject("").write(s); }, true, ""},  // an empty text writes nothing
        {[](YT_Stream& s) { return YT_Created(1234, "Mon", "2026").write(s); }, true, "(Created 1234 Mon 2026)"},
        {[](YT_Stream& s) { return YT_Modified().write(s); }, true, "(Modified 0 '' '')"},  // always written
    };
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(c.expected, w.body);
    }
}

TEST(Y2DInformational, ReadBackIntoTheCurrentState) {
    Written w = write_records([](YT_Stream& s) {
        YT_TRY(YT_Title("Sheet 1").write(s));
        YT_TRY(YT_Comments("two words").write(s));
        // The second text is empty, yet the record is still written and read back.
        return YT_Source_Modified(-7, "a b", "").write(s);
    });
    Reader r(y2d_header() + w.body + "(EndOfRVX)");
    EXPECT_EQ("Sheet 1", std::string(r.next_as<YT_Title>()->text.ascii_text()));
    EXPECT_EQ("two words", std::string(r.next_as<YT_Comments>()->text.ascii_text()));
    YT_Source_Modified* time = r.next_as<YT_Source_Modified>();
    EXPECT_EQ(-7, time->number);
    EXPECT_EQ("a b", std::string(time->first.ascii_text()));
    YT_Attribute_State& state = r.stream.current_state();
    // Exactly the three kinds of record read are marked in informational_dirty, and their values
    // are kept in the current state.
    EXPECT_EQ(YT_Attribute_State::Title_Bit | YT_Attribute_State::Comments_Bit |
                  YT_Attribute_State::Source_Modified_Bit,
              state.informational_dirty);
    EXPECT_EQ("Sheet 1", std::string(state.get<YT_Title>().text.ascii_text()));
    EXPECT_EQ(-7, state.get<YT_Source_Modified>().number);
}

TEST(Y2DInformational, CommentKeywordsOfAnyLengthAndBadForms) {
    // A keyword that starts with Comments is read as a Comments record. The following Author
    // record is malformed and must fail.
    Reader r(y2d_header() + "(CommentsOfTheAuthor 'x y')(Author\x01)");
    EXPECT_EQ("x y", std::string(r.next_as<YT_Comments>()->text.ascii_text()));
    EXPECT_NE(YT_Result::Ok, r.next());
    YT_Author author;
    YT_Opcode single;
    single.set_token(YT_Opcode::Single_Byte, "A", 1);
    // Given a single-byte opcode, read_operands returns Unexpected_Opcode.
    EXPECT_EQ(YT_Result::Unexpected_Opcode, author.read_operands(single, r.stream));
}

TEST(Y2DInformational, CreatorTestIsASettingEmptyByDefault) {
    // Reads every record until next() stops returning Ok, then reports whether the stream was
    // marked as written by a listed creator.
    auto flag_after = [](const std::string& records) {
        Reader r(y2d_header() + records + "(EndOfRVX)");
        while (r.next() == YT_Result::Ok) {
        }
        return r.stream.written_by_creator;
    };
    EXPECT_TRUE(yt_creator_release_texts().empty());
    EXPECT_FALSE(flag_after("(Creator 'Genuine Draftmere R1 (1.2')"));
    // Once release texts are set, a Creator record matches if its text contains any of them
    // anywhere.
    yt_set_creator_release_texts({"Genuine Draftmere R1 (1.", "Genuine Draftmere R2 (2."});
    EXPECT_TRUE(flag_after("(Creator 'made by Genuine Draftmere R1 (1.2 beta')"));  // anywhere in the text
    EXPECT_FALSE(flag_after("(Creator 'Genuine Draftmere R3 (1.2')"));
    EXPECT_FALSE(flag_after("(Author 'Genuine Draftmere R1 (1.2')"));  // only the creator counts
    // Clears the list again, so the empty default holds for any test that runs afterwards.
    yt_set_creator_release_texts({});
}

TEST(Y2DInformational, RecordsArrivingByteByByteResume) {
    std::vector<std::string> seen;
    // The records arrive a few bytes at a time. Each object handed to the callback must still be
    // complete: the Created record keeps its quoted and unquoted texts, and the hex title reads as
    // AB.
    YT_Result::Enum r = read_in_drips(y2d_header() + "(Created 42 'first text' second)(Title \"00410042\")(EndOfRVX)",
                                      [&](YT_Object& object) {
                                          if (auto* time = dynamic_cast<YT_Created*>(&object))
                                              seen.push_back(std::to_string(time->number) + "|" +
                                                             time->first.ascii_text() + "|" + time->second.ascii_text());
                                          if (auto* title = dynamic_cast<YT_Title*>(&object))
                                              seen.push_back(title->text.ascii_text());
                                      });
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    EXPECT_EQ((std::vector<std::string>{"42|first text|second", "AB"}), seen);
}
