// Colours, colour maps and the background.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Color.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

// Sets the desired colour and syncs it, as a drawable would.
void desire(YT_Stream& s, const YT_Color& color) {
    // Only the colour slot is changed and only Color_Bit is passed to sync, so a call writes
    // nothing but a colour record, and only when the colour differs from the one already written.
    s.desired_state.get<YT_Color>() = color;
    s.desired_state.dirty |= YT_Attribute_State::Color_Bit;
    EXPECT_EQ(YT_Result::Ok, s.desired_state.sync(s, YT_Attribute_State::Color_Bit));
}

}  // namespace

TEST(Y2DColor, WrittenOnceWhenItChanges) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        desire(s, YT_Color(0xFF102030, YT_Color::No_Mapping));
        desire(s, YT_Color(0xFF102030, YT_Color::No_Mapping));
        desire(s, YT_Color(0xFF405060, YT_Color::No_Mapping));
    }, true);
    // The repeated colour in the second call adds no record. Each binary record is opcode 0x03
    // then red, green, blue and alpha, so 0xFF102030 becomes 10 20 30 FF: alpha is held in the top
    // byte of the packed value.
    EXPECT_EQ(hex(bytes_of("\x03\x10\x20\x30\xFF\x03\x40\x50\x60\xFF")), hex(bytes_of(body_of(bytes))));
    auto ascii = write_stream_with([](YT_Stream& s) { desire(s, YT_Color(0xFF102030, YT_Color::No_Mapping)); }, false);
    // The ASCII form gives the same channels in decimal, with alpha last: 0x10, 0x20, 0x30, 0xFF
    // become 16,32,48,255.
    EXPECT_EQ("\r\n(Color 16,32,48,255)", body_of(ascii));
    ReadResult r = read_all(bytes);
    EXPECT_EQ(YT_Result::End_Of_Stream, r.result);
    // The four records are the header, the two colour records and the end record.
    EXPECT_EQ(4u, r.records.size());
}

TEST(Y2DColor, MappingModesChooseIndexOrRgba) {
    const uint32_t kOdd = 0xFF010203;  // in no palette
    // Best_Mapping settles for the nearest palette entry and writes the short indexed record 'c'
    // with one index byte. Cube_Exact_Mapping below finds no exact match, so it writes the full
    // RGBA record instead.
    auto best = write_stream_with([&](YT_Stream& s) { desire(s, YT_Color(kOdd, YT_Color::Best_Mapping)); }, true);
    EXPECT_EQ(hex(bytes_of("c\x00"s)), hex(bytes_of(body_of(best))));  // the closest entry is black
    auto exact = write_stream_with([&](YT_Stream& s) { desire(s, YT_Color(kOdd, YT_Color::Cube_Exact_Mapping)); }, true);
    EXPECT_EQ(hex(bytes_of("\x03\x01\x02\x03\xFF")), hex(bytes_of(body_of(exact))));
    YT_Color_Map map;
    // A default-constructed map holds the built-in palette. Cube_Mapping returns a cube index even
    // when that entry is not exactly the colour, while -1 means no index qualifies.
    EXPECT_EQ(215, map.map_color(0xFFFFFFFF, YT_Color::Cube_Mapping));
    EXPECT_EQ(-1, map.map_color(0xFFFFFFFF, YT_Color::Cube_Exact_Mapping));  // entry 215 is another colour
    EXPECT_EQ(225, map.map_color(0xFFFFFFFF, YT_Color::Exact_Mapping));  // the first exact entry
    EXPECT_EQ(10 + 36 * 5, map.closest_index(0xFFFF0000, 10 + 36 * 5));
    // An index outside the map is reported by throwing the result code, not by returning it.
    EXPECT_THROW(YT_Color(256, map), YT_Result::Enum);
    EXPECT_EQ(0xFF800000u, YT_Color(1, map).rgba());
}

TEST(Y2DColor, IndexedColourWritesAChangedMapFirst) {
    auto bytes = write_stream_with([](YT_Stream& s) {
        uint32_t entries[2] = {0xFF000000, 0xFFABCDEF};
        s.desired_state.get<YT_Color_Map>().set(2, entries, s);
        // The map was changed just before, so syncing the indexed colour writes the ColorMap
        // record first. A reader then resolves "C 1" against the two new entries.
        desire(s, YT_Color(1, s.desired_state.get<YT_Color_Map>()));
    }, false);
    // 0xFFABCDEF is listed as 171,205,239,255, with alpha last as for single colours.
    EXPECT_EQ("\r\n(ColorMap 2\r\n\t0,0,0,255 171,205,239,255)\r\nC 1", body_of(bytes));
    ReadResult r = read_all(bytes);
    EXPECT_EQ(YT_Result::End_Of_Stream, r.result);
}

TEST(Y2DColorMap, SizesAndForms) {
    // The maps have 6, 256, 0 and 300 entries. Only the 256-entry map is expected to get a binary
    // record.
    std::vector<uint32_t> six(6, 0xFF010203), full(256, 0xFF000000), none, big(300, 0xFF000000);
    auto ascii6 = write_stream_with([&](YT_Stream& s) {
        YT_Color_Map m;
        m.set(6, six.data(), s);
        m.write(s);
    }, false);
    // The ASCII form puts the count on the first line, then at most four entries to a tab-indented
    // line, so six entries take lines of four and two.
    EXPECT_EQ("\r\n(ColorMap 6\r\n\t1,2,3,255 1,2,3,255 1,2,3,255 1,2,3,255\r\n\t1,2,3,255 1,2,3,255)", body_of(ascii6));
    for (auto* entries : {&full, &none, &big}) {
        auto bytes = write_stream_with([&](YT_Stream& s) {
            YT_Color_Map m;
            m.set(static_cast<int>(entries->size()), entries->data(), s);
            m.write(s);
        }, true);
        std::string body = body_of(bytes);
        if (entries == &full) {
            EXPECT_EQ(std::string("{\x04\x04\0\0\x01\0\0", 8), body.substr(0, 8));  // size byte 0 for 256
        } else {
            EXPECT_EQ("(ColorMap ", body.substr(0, 10)) << entries->size();  // no binary form
        }
        // Whichever form was chosen, including the empty and oversized maps, the reader must end
        // up with exactly the written entries.
        EXPECT_EQ(YT_Result::End_Of_Stream, read_each(bytes, nullptr, [&](YT_Stream& reader) {
                      EXPECT_EQ(*entries, reader.current_state().get<YT_Color_Map>().entries());
                  }));
    }
}

TEST(Y2DColor, IndexesBeyondTheMapReadAsZero) {
    std::vector<uint32_t> colours;
    YT_Result::Enum r = read_each(bytes_of("(Y2D V06.00)(ColorMap 1 1,2,3,4)C 5 c\x00(Color 0)(Color 3)"s),
                                  [&](YT_Stream& reader, YT_Object& o) {
                                      if (o.class_code() == YT_Class_Code::Color)
                                          colours.push_back(reader.current_state().get<YT_Color>().rgba());
                                  });
    EXPECT_EQ(YT_Result::Bad_Data, r);  // "(Color 3)": no entry 3
    // The one-entry map reads 1,2,3,4 as 0x04010203, so the fourth number is alpha. "C 5" lies
    // beyond the map and yields 0. "c" with index 0 and "(Color 0)", a single number read as an
    // index, both give entry 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 0x04010203, 0x04010203}), colours);
}

TEST(Y2DBackground, WrittenOnlyBelowVersion600) {
    auto now = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, YT_Background().write(s)); }, false);
    // At the default version, write still returns Ok but emits nothing.
    EXPECT_EQ("", body_of(now));
    auto older = write_stream_with([](YT_Stream& s) { EXPECT_EQ(YT_Result::Ok, YT_Background().write(s)); }, false, 599);
    EXPECT_EQ("\r\n(Background 0,0,0,255)", body_of(older));
}

TEST(Y2DColorMap, OldStreamsDeliverTheirBackground) {
    // The variable is static so the captureless handler lambda can reach it.
    static uint32_t background = 0;
    auto prepare = [](YT_Stream& reader) {
        reader.handlers[YT_Handler_Index::Background] = [](YT_Object& o, YT_Stream&) {
            background = static_cast<YT_Background&>(o).color().rgba();
            return YT_Result::Ok;
        };
    };
    // In this old stream the first entry of the colour map, 9,8,7,255, is delivered to the
    // Background handler as 0xFF090807.
    EXPECT_EQ(YT_Result::End_Of_Stream,
              read_each(bytes_of("(RVX V00.24)(ColorMap 2 9,8,7,255 1,1,1,255)(EndOfRVX)"), nullptr, nullptr, prepare));
    EXPECT_EQ(0xFF090807u, background);
}

TEST(Y2DColorMap, OldHeaderInstallsTheOldPalette) {
    MemoryFile file;
    YT_Stream reader;
    ASSERT_EQ(YT_Result::Ok, open_reader(reader, file, bytes_of("(RVX V00.30)C 1 (EndOfRVX)")));
    // The loop handles the header first, then "C 1". Each object needs read_operands and dispatch
    // before current_state reflects it, and the header has to be dispatched before the index is
    // resolved.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(YT_Result::Ok, reader.read_next_object());
        ASSERT_EQ(YT_Result::Ok, reader.current_object()->read_operands(reader.current_opcode(), reader));
        ASSERT_EQ(YT_Result::Ok, reader.current_object()->dispatch(reader));
    }
    EXPECT_EQ(0xFFFF0000u, reader.current_state().get<YT_Color>().rgba());  // old entry 1 is red
}
