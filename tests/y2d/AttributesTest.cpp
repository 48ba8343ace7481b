// Layers, nodes and the attributes that carry one small value.

#include <memory>

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_URL.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

// Reads every record of BYTES and keeps copies of them.
std::vector<std::unique_ptr<YT_Object>> read_records(const std::vector<uint8_t>& bytes, YT_Result::Enum& result) {
    // Each object is cloned, so the returned list owns its records independently of the reader.
    std::vector<std::unique_ptr<YT_Object>> out;
    result = read_each(bytes, [&](YT_Stream&, YT_Object& o) { out.emplace_back(o.clone()); });
    return out;
}

}  // namespace

TEST(Y2DAttributes, EachRoundTripsInBothForms) {
    // The values include 0, 255, a negative size and a font name with a space, so edge values meet
    // both forms.
    std::vector<std::shared_ptr<YT_Attribute>> records = {
        std::make_shared<YT_Line_Weight>(17),        std::make_shared<YT_Fill>(255),
        std::make_shared<YT_Fill>(0),                std::make_shared<YT_Visibility>(0),
        std::make_shared<YT_Marker_Size>(-40),       std::make_shared<YT_Marker_Symbol>(3),
        std::make_shared<YT_Projection>(2),          std::make_shared<YT_Code_Page>(850),
        std::make_shared<YT_Lines_Overwrite>(311),   std::make_shared<YT_Plot_Optimized>(1),
        std::make_shared<YT_Font_Extension>("Arial Narrow", "x"),
    };
    for (bool binary : {true, false}) {
        for (auto& record : records) {
            auto bytes = write_stream_with([&](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, record->write(s)); }, binary);
            YT_Result::Enum result;
            auto read = read_records(bytes, result);
            EXPECT_EQ(YT_Result::End_Of_Stream, result) << text_of(bytes);
            // Exactly two objects come back, with the written record at index 1.
            ASSERT_EQ(2u, read.size()) << text_of(bytes);
            EXPECT_TRUE(record->equals(*read[1])) << text_of(bytes);
        }
    }
}

TEST(Y2DAttributes, WrittenForms) {
    struct Case {
        std::shared_ptr<YT_Attribute> record;
        bool binary;
        int version;
        std::string body;
    };
    // Each case pairs one record with a stream form and version, and gives the exact body
    // expected. The s suffix keeps embedded NULs in the literal. Some binary cases still expect
    // text, for example LineWeight at version 36, and Projection and LinesOverwrite at 600.
    const Case cases[] = {
        {std::make_shared<YT_Line_Weight>(5), true, 600, "\x17\x05\0\0\0"s},
        {std::make_shared<YT_Line_Weight>(5), true, 36, "(LineWeight 5)"},
        {std::make_shared<YT_Line_Weight>(5), false, 600, "\r\n(LineWeight 5)"},
        {std::make_shared<YT_Fill>(255), true, 600, "F"},
        {std::make_shared<YT_Visibility>(0), false, 600, "\r\nv"},
        {std::make_shared<YT_Marker_Size>(2), true, 600, "s\x02\0\0\0"s},
        {std::make_shared<YT_Marker_Symbol>(2), false, 600, "\r\n   G 2"},
        {std::make_shared<YT_Projection>(1), true, 600, "(Projection stretch)"},
        {std::make_shared<YT_Lines_Overwrite>(309), true, 600, "(LinesOverwrite 'opaque')"},
        {std::make_shared<YT_Lines_Overwrite>(312), true, 600, "(LinesOverwrite )"},
        {std::make_shared<YT_Code_Page>(1252), true, 600, "(CodePage 1252)"},
    };
    for (const Case& c : cases) {
        auto bytes = write_stream_with([&](YT_Stream& s) { c.record->write(s); }, c.binary, c.version);
        // Compared as hex so that a failure shows unprintable bytes readably.
        EXPECT_EQ(hex(bytes_of(c.body)), hex(bytes_of(body_of(bytes)))) << c.body;
    }
    // Projection 7 is refused with Not_For_This_Object, and the test expects it to leave nothing
    // in the body.
    auto bad = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Not_For_This_Object, YT_Projection(7).write(s)); },
                                 true);
    EXPECT_EQ("", body_of(bad));  // a refused record leaves the stream balanced
}

TEST(Y2DLayer, DefinedOnceThenReferredTo) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        YT_Layer layer(s, 5, u"Walls");
        EXPECT_EQ(YT_Result::Ok, layer.write(s));
        EXPECT_EQ(YT_Result::Ok, layer.write(s));
        YT_Layer zero(s, 0, u"Zero");
        EXPECT_EQ(YT_Result::Ok, zero.write(s));
        EXPECT_EQ(YT_Result::Ok, zero.write(s));  // no binary count for 0
    }, true);
    // Layer 5's second write is expected as a short binary form. Layer 0 is text both times, with
    // the repeat leaving out its name.
    EXPECT_EQ("(Layer 5 Walls)\xAC\x05(Layer 0 Zero)(Layer 0 )", body_of(bytes));
    YT_Result::Enum result;
    auto read = read_records(bytes, result);
    EXPECT_EQ(YT_Result::End_Of_Stream, result);
    // One object comes before the four layers, so read[2] is the short reference and read[4] the
    // nameless repeat. Both still carry their numbers.
    ASSERT_EQ(5u, read.size());
    EXPECT_EQ(5, static_cast<YT_Layer&>(*read[2]).number());
    EXPECT_EQ(0, static_cast<YT_Layer&>(*read[4]).number());
}

TEST(Y2DLayer, TheDesiredLayerIsWrittenOnce) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        s.desired_state.get<YT_Layer>().assign(YT_Layer(s, 14, u"Gouraud Polylines"));
        for (int i = 0; i < 2; ++i) {
            // The dirty bit is set again before each sync, yet the expected body holds one
            // definition. The quotes come from the name's space.
            s.desired_state.dirty |= YT_Attribute_State::Layer_Bit;
            EXPECT_EQ(YT_Result::Ok, s.desired_state.sync(s, YT_Attribute_State::Layer_Bit));
        }
    }, false);
    EXPECT_EQ("\r\n(Layer 14 'Gouraud Polylines')", body_of(bytes));
}

TEST(Y2DLayer, ReadLayersEnterTheStreamsList) {
    auto check = [](YT_Stream& reader) {
        ASSERT_NE(nullptr, reader.layer_list().find_by_name(YT_Dual_String("A b")));
        EXPECT_EQ(3, reader.layer_list().find_by_name(YT_Dual_String("A b"))->number);
        EXPECT_EQ(2, reader.layer_list().count());
        EXPECT_EQ(3, reader.current_state().get<YT_Layer>().number());
    };
    // The third argument to read_each runs check on the reader once reading is done, so the layer
    // list and current state are seen as the whole stream left them.
    EXPECT_EQ(YT_Result::End_Of_Stream, read_each(bytes_of("(Y2D V06.00)(Layer 3 'A b')\xAC\x03(EndOfRVX)"), nullptr, check));
}

TEST(Y2DNode, BinaryFormsFollowThePreviousNumber) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        YT_Node first(s, 9, u"");
        first.write(s);  // previous -1: 32-bit form
        YT_Node next(s, 8, u"");
        next.set_previous(7);
        next.write(s);
        YT_Node back(s, 5, u"");
        back.set_previous(8);
        back.write(s);
        YT_Node named(s, 4, u"Door");
        named.write(s);
    }, true);
    // Each write carries its own previous number: first has none, next follows 7 and back follows
    // 8. The named node is written in text.
    EXPECT_EQ(hex(bytes_of("N\x09\0\0\0\x0En\xFD\xFF(Node 4 Door)"s)), hex(bytes_of(body_of(bytes))));
    YT_Result::Enum result;
    auto read = read_records(bytes, result);
    EXPECT_EQ(YT_Result::End_Of_Stream, result);
    ASSERT_EQ(5u, read.size());
    EXPECT_EQ(9, static_cast<YT_Node&>(*read[1]).number());
    EXPECT_EQ(10, static_cast<YT_Node&>(*read[2]).number());  // 0x0E: the current node + 1
    EXPECT_EQ(7, static_cast<YT_Node&>(*read[3]).number());   // 'n': -3 from 10
    // At version 599 the node writes no body at all.
    auto old = write_stream_with([](YT_Stream& s) { YT_Node(s, 1, u"x").write(s); }, true, 599);
    EXPECT_EQ("", body_of(old));
}

TEST(Y2DURL, DefinedOnceThenReferredToByIndex) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        s.desired_state.get<YT_URL_List>().add(3, "http://a", "Name");
        YT_URL url;
        url.items().add(3, "http://a", "Name");
        url.items().add(4, "http://b", "");
        EXPECT_EQ(YT_Result::Ok, url.write(s));
        EXPECT_EQ(YT_Result::Ok, url.write(s));
    }, true);
    // The first write spells out both items. The second names item 3 by its index and still spells
    // out item 4. An empty name is written as ''.
    EXPECT_EQ("(URL (3 http://a Name) (4 http://b ''))(URL 3 (4 http://b ''))", body_of(bytes));
    std::vector<int> counts;
    YT_Result::Enum r = read_each(bytes, [&](YT_Stream& reader, YT_Object& o) {
        if (o.class_code() == YT_Class_Code::URL)
            counts.push_back(reader.current_state().get<YT_URL>().items().count());
    });
    EXPECT_EQ(YT_Result::End_Of_Stream, r);
    // Both URL records leave two items in the reader's current state.
    EXPECT_EQ((std::vector<int>{2, 2}), counts);  // the reference finds the definition read before
    auto old = write_stream_with([](YT_Stream& s) {
        YT_URL url;
        url.items().add(1, "http://c", "x");
        url.write(s);
    }, true, 36);
    // At version 36 only the address of the single item is written.
    EXPECT_EQ("(URL http://c)", body_of(old));
    // An item with four fields is refused as Bad_Data.
    EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of("(Y2D V06.00)(URL (1 a b c))(EndOfRVX)")).result);
}
