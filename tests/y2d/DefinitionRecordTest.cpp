// Enumeration records, password, GUIDs, GUID lists, file times and named views.

#include <cstring>

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Enumeration.h"
#include "y2d/YT_File_Time.h"
#include "y2d/YT_Guid.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_Password.h"

using namespace y2dtest;

namespace {

const uint8_t kData4[8] = {1, 2, 3, 4, 0xAB, 0xCD, 0xEF, 0x10};

// The head is '{', then the record size as 4 little-endian bytes, then the class id as 2. The size
// counts the id, the data and the closing brace: 5 for Orientation is 2 + 2 + 1, and 35 for the
// password is 2 + 32 + 1.
std::string binary_head(uint32_t size, uint16_t id) {
    std::string out = "{";
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(size >> (8 * i)));
    out.push_back(static_cast<char>(id));
    out.push_back(static_cast<char>(id >> 8));
    return out;
}

}  // namespace

TEST(Y2DDefinition, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        YT_Result::Enum result;
        std::string expected;
    };
    // The cases show several rules. Enumeration words are written padded, or empty when a value
    // has no word. A failed write leaves its partial text in the body. A password always fills 32
    // bytes, padded with NULs. A GUID writes its three numbers little-endian and its 8 data bytes
    // raw, or as 16 hex digits in ASCII. A file time writes two 32-bit values, or two 11-digit
    // decimal numbers in ASCII.
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_Encryption(2).write(s); }, false, YT_Result::Ok,
         "\r\n   (Encryption 'Reserved1')"},
        {[](YT_Stream& s) { return YT_Alignment().write(s); }, false, YT_Result::Ok,
         "\r\n   (Alignment 'Align_None        ')"},
        {[](YT_Stream& s) { return YT_Block_Meaning(3).write(s); }, false, YT_Result::Ok, "\r\n   (BlockMeaning )"},
        {[](YT_Stream& s) { return YT_Alignment(3).write(s); }, false, YT_Result::Not_For_This_Object,
         "\r\n   (Alignment "},
        {[](YT_Stream& s) { return YT_Orientation(4).write(s); }, true, YT_Result::Ok,
         binary_head(5, 325) + std::string("\x04\x00}", 3)},
        {[](YT_Stream& s) { return YT_Password("abc").write(s); }, true, YT_Result::Ok,
         binary_head(35, 331) + "abc" + std::string(29, '\0') + "}"},
        {[](YT_Stream& s) { return YT_Password("pw").write(s); }, false, YT_Result::Ok,
         "\r\n   (Psswd 'pw" + std::string(30, '\0') + "')"},
        {[](YT_Stream& s) { return YT_Guid_List().write(s); }, true, YT_Result::Ok,
         binary_head(7, 360) + std::string(4, '\0') + "}"},
        {[](YT_Stream& s) { return YT_Guid(0x01020304, 5, 6, kData4).write(s); }, true, YT_Result::Ok,
         binary_head(19, 330) + std::string("\x04\x03\x02\x01\x05\x00\x06\x00", 8) +
             std::string(reinterpret_cast<const char*>(kData4), 8) + "}"},
        {[](YT_Stream& s) { return YT_Guid(7, 65535, 0, kData4).write(s); }, false, YT_Result::Ok,
         "\r\n   (Guid 7 65535 0 \r\n\t01020304ABCDEF10 )"},
        {[](YT_Stream& s) { return YT_File_Time(1, 4000000000u).write(s); }, false, YT_Result::Ok,
         "\r\n   (Time 00000000001 04000000000)"},
        {[](YT_Stream& s) { return YT_File_Time(1, 2).write(s); }, true, YT_Result::Ok,
         binary_head(11, 333) + std::string("\x01\0\0\0\x02\0\0\0}", 9)},
    };
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary);
        EXPECT_EQ(c.result, w.result) << c.expected;
        EXPECT_EQ(hex(bytes_of(c.expected)), hex(bytes_of(w.body)));
    }
    // binary_size counts the whole record: brace, 4 size bytes, 2 id bytes, 4 count bytes and
    // closing brace, which is 12 for an empty list.
    EXPECT_EQ(12u, YT_Guid_List().binary_size());
}

TEST(Y2DDefinition, RoundTripsInBothForms) {
    for (bool binary : {true, false}) {
        YT_Guid_List list;
        list.add(YT_Guid(1, 2, 3, kData4));
        list.add(YT_Guid(0xFFFFFFFF, 0, 65535, kData4));
        Written w = write_records(
            [&](YT_Stream& s) {
                YT_TRY(YT_Orientation(4).write(s));
                YT_TRY(YT_Block_Meaning(16).write(s));
                YT_TRY(YT_Password("se)c're\\t").write(s));  // bytes as they are, not escaped
                YT_TRY(list.write(s));
                return YT_File_Time(9, 10).write(s);
            },
            binary);
        Reader r(y2d_header() + w.body + "(EndOfRVX)");
        EXPECT_EQ(4, r.next_as<YT_Orientation>()->value);
        EXPECT_EQ(16, r.next_as<YT_Block_Meaning>()->value);
        // Because the password data is NUL-padded, it reads back as a C string.
        EXPECT_STREQ("se)c're\\t", reinterpret_cast<const char*>(r.next_as<YT_Password>()->data));
        YT_Guid_List* read = r.next_as<YT_Guid_List>();
        ASSERT_EQ(2u, read->guids().size());
        EXPECT_TRUE(read->guids()[0] == list.guids()[0]);
        EXPECT_TRUE(read->guids()[1] == list.guids()[1]);
        YT_File_Time* time = r.next_as<YT_File_Time>();
        EXPECT_TRUE(time->equals(YT_File_Time(9, 10)));
        EXPECT_EQ(YT_Result::End_Of_Stream, r.next());
    }
}

TEST(Y2DDefinition, EnumerationWordsKeepTheirPadding) {
    // The padded word matches Orientation value 4. The same word without its padding is not
    // recognised, and Orientation refuses it.
    Reader r(y2d_header() + "(Orientation 'Decoupled       ')(Orientation 'Decoupled')");
    EXPECT_EQ(4, r.next_as<YT_Orientation>()->value);
    EXPECT_EQ(YT_Result::Not_For_This_Object, r.next());
    Reader lenient(y2d_header() + "(BlockMeaning 'Unheard  ')(EndOfRVX)");
    EXPECT_EQ(1, lenient.next_as<YT_Block_Meaning>()->value);  // keeps the old value
    EXPECT_EQ(YT_Result::End_Of_Stream, lenient.next());
}

TEST(Y2DDefinition, BadInput) {
    struct Case {
        std::string body;
        YT_Result::Enum result;
    };
    // For the cases without a note: "ZZ" is not hex, a count of 0xFFFFFFFF is refused as
    // Not_For_This_Object rather than Bad_Data, a list item that is not a Guid is bad data, a file
    // time closed by ')' instead of '}' is bad data, and a named view with only one corner is bad
    // data.
    const Case cases[] = {
        {binary_head(5, 327) + std::string("\x03\x00}", 3), YT_Result::Not_For_This_Object},  // not a value
        {binary_head(5, 322) + std::string("\x01\x00)", 3), YT_Result::Bad_Data},             // no closing brace
        {"(Psswd abc)", YT_Result::Bad_Data},                                                  // no quote
        {"(Psswd 'abc')", YT_Result::More_Data_Needed},  // short data
        {"(Guid 1 70000 2 0102030405060708)", YT_Result::Bad_Data},                            // 16 bits exceeded
        {"(Guid 1 2 3 01020304050607ZZ)", YT_Result::Bad_Data},
        {binary_head(7, 360) + std::string("\xFF\xFF\xFF\x7F}", 5), YT_Result::Bad_Data},     // count beyond size
        {binary_head(7, 360) + std::string("\xFF\xFF\xFF\xFF}", 5), YT_Result::Not_For_This_Object},
        {"(GuidList 2 (Guid 1 2 3 0102030405060708 ) (Title x))", YT_Result::Bad_Data},
        {"(GuidList 1000000000 ", YT_Result::End_Of_File},                                     // huge count, no data
        {binary_head(11, 333) + std::string("\x01\0\0\0\x02\0\0\0)", 9), YT_Result::Bad_Data},
        {"(NamedView 0,0 10)", YT_Result::Bad_Data},
    };
    for (const Case& c : cases) {
        Reader r(y2d_header() + c.body);
        EXPECT_EQ(c.result, r.next()) << hex(bytes_of(c.body));
    }
}

TEST(Y2DDefinition, SkippingAnUnreadRecordFindsTheNextOne) {
    MemoryFile file;
    // The 16 data bytes are all '{', so skipping the unread binary GUID has to rely on its size
    // field rather than on scanning for braces.
    file.data = bytes_of(y2d_header() + binary_head(19, 330) + std::string(16, '\x7B') + "}" +
                         "(Guid 1 2 3 0102030405060708)(Title t)");
    YT_Stream stream;
    use_memory(stream, file);
    stream.set_file_mode(YT_Stream::Read);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(YT_Result::Ok, stream.read_next_object());  // header, binary GUID, ASCII GUID: none read
    ASSERT_EQ(YT_Result::Ok, stream.read_next_object());
    EXPECT_EQ(YT_Class_Code::Title, stream.current_object()->class_code());
}

TEST(Y2DDefinition, NamedViewsAreWrittenOnceAndCollected) {
    // The box is given as 100,50 and 0,0 but written as "0,0 100,50", smaller corner first.
    const int32_t box[4] = {100, 50, 0, 0};
    YT_Named_View view(box, "Plan A");
    Written w = write_records([&](YT_Stream& s) {
        YT_TRY(view.write(s));
        // The second write emits nothing because the view is marked written. A copy starts
        // unwritten again.
        return view.write(s);
    }, false);
    EXPECT_EQ("\r\n(NamedView 0,0 100,50 'Plan A')", w.body);
    YT_Named_View copy(view);
    EXPECT_FALSE(copy.written);
    EXPECT_TRUE(copy.equals(view));

    Reader r(y2d_header() + w.body + "(NamedView 1,2 3,4 B)(EndOfRVX)");
    EXPECT_TRUE(r.next_as<YT_Named_View>()->equals(YT_Named_View(std::vector<int32_t>{0, 0, 100, 50}.data(), "Plan A")));
    // Each NamedView read is added to the state's view list, which holds both views afterwards and
    // sets Named_Views_Bit. The unquoted name B is accepted.
    r.next_as<YT_Named_View>();
    auto& list = r.stream.current_state().get<YT_Named_View_List>();
    ASSERT_EQ(2u, list.views.size());
    EXPECT_EQ("B", std::string(list.views[1].name.ascii_text()));
    EXPECT_NE(nullptr, list.find(YT_Dual_String("Plan A")));
    EXPECT_NE(0u, r.stream.current_state().informational_dirty & YT_Attribute_State::Named_Views_Bit);
}
