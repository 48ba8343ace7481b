// Attribute records byte for byte: the documented layouts written through
// buffers of one byte and of 4096, read back a byte at a time and written
// again; colour bytes; what writing refuses; how reading decides what
// follows.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeColor.h"
#include "rvx/y3dtk/BOpcodeRendering.h"
#include "rvx/y3dtk/BOpcodeUserData.h"
#include "rvx/y3dtk/BRecordFields.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using B = BBaseOpcodeHandler;

// Little-endian record bytes, built field by field.
class Wire {
public:
    // Starts from the given bytes, each cut to its low 8 bits, so Wire{0x22, 0x01} is already a
    // record prefix.
    Wire(std::initializer_list<int> bytes = {}) { raw(bytes); }
    Wire& raw(std::initializer_list<int> bytes) {
        for (int b : bytes)
            bytes_.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    // Low byte first, so u16(0x8000) gives 00 80.
    Wire& u16(uint32_t v) { return raw({int(v & 0xFF), int(v >> 8 & 0xFF)}); }
    Wire& i32(int32_t v) {
        // Casting to unsigned first yields the two's-complement bytes of negative values, so
        // i32(-1) gives FF FF FF FF.
        uint32_t u = static_cast<uint32_t>(v);
        return raw({int(u & 0xFF), int(u >> 8 & 0xFF), int(u >> 16 & 0xFF), int(u >> 24)});
    }
    // Writes the float's bit pattern as a little-endian word.
    Wire& f32(float v) { return i32(static_cast<int32_t>(y3dwire::float_bits(v))); }
    Wire& floats(std::initializer_list<float> values) {
        for (float v : values)
            f32(v);
        return *this;
    }
    Wire& bytes(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Wire& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // The implicit conversion lets a Wire stand wherever Bytes are expected, as in the case
    // tables.
    operator Bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// An unchecked downcast, so the caller must name the handler class the toolkit keeps for that
// opcode.
template <class H>
H& As(B& handler) {
    return static_cast<H&>(handler);
}

// Writes the toolkit's handler of OPCODE, filled by FILL, through a buffer
// of BUFFER bytes.
Bytes WriteRecord(BStreamFileToolkit& toolkit, uint8_t opcode, const std::function<void(B&)>& fill, size_t buffer,
                  OpcodeStatus* status = nullptr) {
    // The toolkit's own handler is reused, so ClearState runs before FILL to keep values from an
    // earlier record out of this one. When STATUS is given, a failure is handed back instead of
    // failing the test, which the refusal cases rely on.
    B& handler = *toolkit.GetOpcodeHandler(opcode);
    handler.ClearState();
    fill(handler);
    y3dtest::BufferSink sink(toolkit, buffer);
    OpcodeStatus result = sink.write(handler);
    if (status)
        *status = result;
    else
        EXPECT_EQ(StatusOk, result) << toolkit.LastError();
    return sink.bytes();
}

void SetCamera(TK_Camera& c, uint8_t projection) {
    // The eleven values go to position 1,2,3, target 0,0,0, up 0,0,1 and field 4,3, in the same
    // order as kCameraFloats. Projection 0x0C writes both projection values, and projection 1
    // writes neither.
    c.projection = projection;
    float values[11] = {1, 2, 3, 0, 0, 0, 0, 0, 1, 4, 3};
    std::copy(values, values + 3, c.position);
    std::copy(values + 3, values + 6, c.target);
    std::copy(values + 6, values + 9, c.up_vector);
    std::copy(values + 9, values + 11, c.field);
    c.projection_value_4 = 0.5f;
    c.projection_value_8 = 8.0f;
}
const Bytes kCameraFloats = Wire().floats({1, 2, 3, 0, 0, 0, 0, 0, 1, 4, 3});

std::string Letters(size_t n) {
    // Cycles through a to z, so Letters(28) is the alphabet followed by ab.
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A record that FILL must make come out as exactly these bytes, read back to the same values, and
// write again to the same bytes.
struct ByteCase {
    const char* name;
    uint8_t opcode;
    std::function<void(B&)> fill;
    Bytes expected;
    // Checks the values read back, where the bytes alone would not tell.
    std::function<void(B&)> check = nullptr;
};

const std::vector<ByteCase>& ByteCases() {
    // Built once on first use, since some cases hold strings of tens of thousands of bytes.
    static const std::vector<ByteCase> cases = {
        // Colours.
        {"color_geometry_1_channel_1_with_a_texture_name", '"',
         [](B& h) {
             // The bytes are the opcode, geometry 0x01, channel mask 0x01, then the name's length
             // and text. The third argument of AssignChannelName is the bit it sets in the mask: 0
             // gives 0x01 and 1 gives 0x02.
             As<TK_Color>(h).geometry = 0x01;
             As<TK_Color>(h).AssignChannelName(0, "oak texture", 0);
         },
         Wire{0x22, 0x01, 0x01, 11}.text("oak texture")},
        {"color_channel_name_of_200_bytes", '"',
         [](B& h) {
             As<TK_Color>(h).geometry = 0x02;
             // A 200-byte name still fits its single length byte, and the check confirms reading
             // keeps every byte of it.
             As<TK_Color>(h).AssignChannelName(1, Letters(200).c_str(), 1);
         },
         Wire{0x22, 0x02, 0x02, 200}.text(Letters(200)),
         [](B& h) { EXPECT_EQ(Letters(200), As<TK_Color>(h).channel[1].name.c_str()); }},
        {"color_every_channel_in_bit_order", '"',
         [](B& h) {
             // The mask 0x3FF goes out as FF 03, the 0x80 bit of the first byte continuing it.
             // Then, in bit order, come channels 0, 2, 3 and 4 each as name length 0 and three
             // colour bytes (0.5 gives 7F), channel 1 as its name alone, the two scalars as
             // floats, and last the names of channels 5 and 6.
             TK_Color& c = As<TK_Color>(h);
             c.geometry = 0x04;
             c.channels = 0x3FF;
             for (TK_Color::Channel& channel : c.channel)
                 channel.rgb[0] = channel.rgb[1] = channel.rgb[2] = 1.0f;
             c.channel[3].rgb[1] = 0.5f;
             c.AssignChannelName(1, "s");
             c.AssignChannelName(5, "five");
             c.AssignChannelName(6, "six");
             c.scalar_a = 2.0f;
             c.scalar_b = -1.0f;
         },
         Wire{0x22, 0x04, 0xFF, 0x03, 0, 0xFF, 0xFF, 0xFF, 1, 's', 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0x7F, 0xFF, 0, 0xFF,
              0xFF, 0xFF}
             .floats({2.0f, -1.0f})
             .raw({4})
             .text("five")
             .raw({3})
             .text("six")},
        {"color_channel_of_the_second_byte_without_its_continuation_bit_is_not_sent", '"',
         [](B& h) {
             // 0x101 sets a bit of the second mask byte without 0x80 in the first, so only the
             // first byte is written and the name of channel 5 is dropped.
             As<TK_Color>(h).channels = 0x101;
             As<TK_Color>(h).channel[0].name.Assign("a");
             As<TK_Color>(h).channel[5].name.Assign("dropped");
         },
         Wire{0x22, 0x00, 0x01, 1, 'a'}},
        {"geometry_mask_0x18080_in_three_bytes", '~',
         [](B& h) {
             // Each mask byte with its 0x80 bit set is followed by another, so 0x18080 becomes 80
             // 80 01. A mask of 0x10000 has no such bits, so it goes out as the single byte 00 and
             // its high bit is lost.
             As<TK_Color_RGB>(h).geometry = 0x18080;
             As<TK_Color_RGB>(h).rgb[0] = 1.0f;
             As<TK_Color_RGB>(h).rgb[1] = 0.5f;
         },
         Wire{0x7E, 0x80, 0x80, 0x01, 0xFF, 0x7F, 0x00},
         [](B& h) { EXPECT_EQ(0x18080u, As<TK_Color_RGB>(h).geometry); }},
        {"geometry_mask_0x10000_without_continuation_bits_is_one_byte", '~',
         [](B& h) { As<TK_Color_RGB>(h).geometry = 0x10000; }, Wire{0x7E, 0x00, 0, 0, 0}},
        {"color_rgb_outside_0_to_1_clamped", '~',
         [](B& h) {
             // Components are clamped to 0 to 1 before becoming bytes: 1.2 gives FF, -0.3 gives 00
             // and 0.5 gives 7F.
             As<TK_Color_RGB>(h).rgb[0] = 1.2f;
             As<TK_Color_RGB>(h).rgb[1] = -0.3f;
             As<TK_Color_RGB>(h).rgb[2] = 0.5f;
         },
         Wire{0x7E, 0x00, 0xFF, 0x00, 0x7F}},
        {"color_by_value", 0x0B,
         [](B& h) {
             // Geometry 0x80 continues into a second geometry byte 00, followed by the space byte
             // and three floats.
             As<TK_Color_By_Value>(h).geometry = 0x80;
             As<TK_Color_By_Value>(h).space = 3;
             As<TK_Color_By_Value>(h).value[2] = 0.75f;
         },
         Wire{0x0B, 0x80, 0x00, 3}.floats({0, 0, 0.75f})},
        {"color_by_index_7", 0x08, [](B& h) { As<TK_Color_By_Index>(h).index = 7; }, Wire{0x08, 0x00, 0x07}},
        {"color_by_index_16_300", 0x09,
         [](B& h) {
             // Opcode 0x09 writes the index as two bytes, so 300 becomes 2C 01, where opcode 0x08
             // writes one byte.
             As<TK_Color_By_Index>(h).geometry = 0x04;
             As<TK_Color_By_Index>(h).index = 300;
         },
         Wire{0x09, 0x04, 0x2C, 0x01}, [](B& h) { EXPECT_EQ(300, As<TK_Color_By_Index>(h).index); }},
        {"color_by_findex", 0x0A, [](B& h) { As<TK_Color_By_FIndex>(h).index = 2.5f; },
         Wire{0x0A, 0x00}.f32(2.5f)},
        {"color_map_of_every_byte", 0x0C,
         [](B& h) {
             // A format byte, the count as a four-byte integer, then one byte per colour
             // component. Y3DColorFloat of each byte must round-trip exactly.
             TK_Color_Map& m = As<TK_Color_Map>(h);
             m.format = 2;
             m.count = 256;
             for (int i = 0; i < 768; ++i)
                 m.colours[i] = Y3DColorFloat(static_cast<uint8_t>(i / 3));
         },
         [] {
             Bytes b = Wire{0x0C, 2}.i32(256);
             for (int i = 0; i < 768; ++i)
                 b.push_back(static_cast<uint8_t>(i / 3));
             return b;
         }()},

        // Rendering options and the other mask records.
        {"rendering_options_mask_and_value_0", 'R', [](B&) {}, Wire{'R', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rendering_options_bit_31_without_extended_mask_is_cleared", 'R',
         [](B& h) { As<TK_Rendering_Options>(h).mask = 0x80000000; }, Wire{'R', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rendering_options_extended_mask_sets_bit_31", 'R',
         [](B& h) {
             // Setting only the extended mask still sets bit 31 in the written mask, with four
             // words and then ext_byte_2 following. Bit 31 set in mask alone, without an extended
             // mask, is cleared instead.
             TK_Rendering_Options& r = As<TK_Rendering_Options>(h);
             r.extended_mask = r.extended_value = 0x02;
             r.ext_byte_2 = 9;
         },
         Wire{'R'}.i32(int32_t(0x80000000)).i32(2).i32(0).i32(2).raw({9})},
        {"rendering_options_0x3000_value_0_still_writes_its_byte", 'R',
         [](B& h) {
             // Bit 0x3000 writes byte_3000 even though the value is 0, unlike heuristic bit 0x40,
             // which writes nothing when its value is 0.
             As<TK_Rendering_Options>(h).mask = 0x3000;
             As<TK_Rendering_Options>(h).byte_3000 = 7;
         },
         Wire{'R'}.i32(0x3000).i32(0).raw({7})},
        {"rendering_options_fourth_group_high_byte_without_continuation_is_not_sent", 'R',
         [](B& h) {
             TK_Rendering_Options& r = As<TK_Rendering_Options>(h);
             // The fourth group sends only the low bytes of its mask and value, both 00. Bit
             // 0x0100 would need a continuation bit in the low byte, so value_4_100 is never
             // written.
             r.mask = r.value = 0x10000000;
             r.word_4_mask = r.word_4_value = 0x0100;
             r.value_4_100 = 5;
         },
         Wire{'R'}.i32(0x10000000).i32(0x10000000).raw({0, 0})},
        {"heuristics_0x18000", 'H',
         [](B& h) {
             // Mask and value each go as 16-bit halves whose top bit continues them, so 0x18000
             // goes as 8000 then 0001, followed by byte_10000. 0x10000 alone has no such bit, so
             // only the zero low halves are written.
             As<TK_Heuristics>(h).mask = As<TK_Heuristics>(h).value = 0x18000;
             As<TK_Heuristics>(h).byte_10000 = 0x77;
         },
         Wire{'H'}.u16(0x8000).u16(0x0001).u16(0x8000).u16(0x0001).raw({0x77}),
         [](B& h) { EXPECT_EQ(0x18000u, As<TK_Heuristics>(h).mask); }},
        {"heuristics_0x10000_alone_writes_the_low_halves", 'H',
         [](B& h) { As<TK_Heuristics>(h).mask = As<TK_Heuristics>(h).value = 0x10000; }, Wire{'H', 0, 0, 0, 0}},
        {"text_font_second_byte_without_its_continuation_bit_is_not_sent", 'F',
         [](B& h) {
             // 0x0208 goes out as mask byte 08, value byte 08 and byte_8. The 0x0200 bit is lost
             // because 08 has no continuation bit, so value_200 is not written.
             As<TK_Text_Font>(h).mask = As<TK_Text_Font>(h).value = 0x0208;
             As<TK_Text_Font>(h).byte_8 = 8;
             As<TK_Text_Font>(h).value_200 = 1.0f;
         },
         Wire{'F', 0x08, 0x08, 8}},
        {"heuristics_0x40_value_0_writes_no_value", 'H', [](B& h) { As<TK_Heuristics>(h).mask = 0x40; },
         Wire{'H', 0x40, 0, 0, 0}},
        {"visibility_0x180", 'V',
         [](B& h) {
             // Mask byte 80 continues into 16 more bits each of mask and value. After the value's
             // low byte 12, 0x180 >> 8 gives 0001 and 0xABCD12 >> 8 gives ABCD.
             As<TK_Visibility>(h).mask = 0x180;
             As<TK_Visibility>(h).value = 0xABCD12;
         },
         Wire{'V', 0x80, 0x12}.u16(0x0001).u16(0xABCD), [](B& h) {
             EXPECT_EQ(0x180u, As<TK_Visibility>(h).mask);
             EXPECT_EQ(0xABCD12u, As<TK_Visibility>(h).value);
         }},
        {"selectability_0x01_is_six_bytes", '!',
         [](B& h) {
             // With 0x80 clear, the mask and the five values take one byte each, value_5 last.
             // Mask 0x81 widens all six fields to 16 bits.
             As<TK_Selectability>(h).mask = 0x01;
             As<TK_Selectability>(h).value_5 = 5;
         },
         Wire{'!', 0x01, 0, 0, 0, 0, 5}},
        {"selectability_0x81_is_twelve_bytes", '!',
         [](B& h) {
             As<TK_Selectability>(h).mask = 0x81;
             As<TK_Selectability>(h).value_1 = 0x0102;
             As<TK_Selectability>(h).value_5 = 0x0506;
         },
         Wire{'!'}.u16(0x81).u16(0x0102).u16(0).u16(0).u16(0).u16(0x0506)},
        {"text_font_high_mask_byte_name_and_size", 'F',
         [](B& h) {
             // Mask 0x0181 and value 0x0101 take two bytes each. Bit 0x01 then brings the name's
             // length and text, and bit 0x0100 brings the size as a float and a unit byte.
             TK_Text_Font& f = As<TK_Text_Font>(h);
             f.mask = 0x0181;
             f.value = 0x0101;
             f.names.Assign("Arial");
             f.value_100 = 1.5f;
             f.units_100 = 2;
         },
         Wire{'F', 0x81, 0x01, 0x01, 0x01, 5}.text("Arial").f32(1.5f).raw({2})},

        // Simple attributes.
        {"modelling_matrix_is_49_bytes", '%',
         [](B& h) {
             // Only the first three entries of each row of four go out, 12 floats after the
             // opcode. Reading gives back 0 for entries 3 and 11 and 1 for entry 15.
             for (int i = 0; i < 16; ++i)
                 As<TK_Matrix>(h).matrix[i] = static_cast<float>(i);
         },
         Wire{'%'}.floats({0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}), [](B& h) {
             const float* m = As<TK_Matrix>(h).matrix;
             EXPECT_EQ(0.0f, m[3]);
             EXPECT_EQ(0.0f, m[11]);
             EXPECT_EQ(1.0f, m[15]);
         }},
        {"line_weight_2_in_unit_5", '=', [](B& h) { As<TK_Size>(h).value = 2.0f; }, Wire{'='}.f32(2.0f)},
        {"line_weight_2_in_unit_3", '=',
         [](B& h) {
             // In the default unit 5 the size is a plain float. In any other unit it is written
             // negated and followed by the unit byte, so the read-back check recovers the value 2
             // and unit 3.
             As<TK_Size>(h).value = 2.0f;
             As<TK_Size>(h).units = 3;
         },
         Wire{'='}.f32(-2.0f).raw({3}), [](B& h) {
             EXPECT_EQ(2.0f, As<TK_Size>(h).value);
             EXPECT_EQ(3, As<TK_Size>(h).units);
         }},
        {"size_0_in_unit_3_keeps_its_unit", 0x0E, [](B& h) { As<TK_Size>(h).units = 3; },
         Wire{0x0E, 0, 0, 0, 0x80, 3}, [](B& h) {
             // Size 0 in unit 3 goes out as -0.0 (00 00 00 80) so that its unit byte still
             // follows, while -0.0 in unit 5 is written as +0.0.
             EXPECT_EQ(0.0f, As<TK_Size>(h).value);
             EXPECT_EQ(3, As<TK_Size>(h).units);
         }},
        {"size_minus_0_in_unit_5_is_plus_0", ' ', [](B& h) { As<TK_Size>(h).value = -0.0f; }, Wire{' ', 0, 0, 0, 0}},
        {"window_pattern", 'p', [](B& h) { As<TK_Enumerated>(h).value = 0xFE; }, Wire{'p', 0xFE}},
        {"line_pattern", '-', [](B& h) { As<TK_Linear_Pattern>(h).value = 0x1234; }, Wire{'-', 0x34, 0x12}},
        {"clip_rectangle", 'o',
         [](B& h) {
             // An options byte, then the four floats of the rectangle.
             As<TK_Clip_Rectangle>(h).options = 1;
             As<TK_Clip_Rectangle>(h).rectangle[3] = 1.0f;
         },
         Wire{'o', 1}.floats({0, 0, 0, 1.0f})},
        {"clip_region_of_two_points", 'O',
         [](B& h) {
             // An options byte 0, the count as four bytes, then three floats per point.
             As<TK_Clip_Region>(h).count = 2;
             As<TK_Clip_Region>(h).points = {1, 2, 3, 4, 5, 6};
         },
         Wire{'O', 0}.i32(2).floats({1, 2, 3, 4, 5, 6})},
        {"callback", 0x07, [](B& h) { As<TK_Callback>(h).name.Assign("abc"); }, Wire{0x07, 3, 0}.text("abc")},
        {"empty_callback_writes_nothing", 0x07, [](B&) {}, Wire{}},

        // User data and references.
        {"user_options_of_3_bytes", 'U', [](B& h) { As<TK_User_Options>(h).AssignOptionText("abc"); },
         Wire{'U', 3, 0}.text("abc")},
        {"user_options_of_0xFFFE_bytes_keep_the_short_length", 'U',
         [](B& h) { As<TK_User_Options>(h).AssignOptionText(Letters(0xFFFE).c_str()); },
         Wire{'U', 0xFE, 0xFF}.text(Letters(0xFFFE))},
        {"user_options_of_0xFFFF_bytes", 'U',
         [](B& h) { As<TK_User_Options>(h).AssignOptionText(Letters(0xFFFF).c_str()); },
         Wire{'U', 0xFF, 0xFF}.i32(0xFFFF).text(Letters(0xFFFF))},
        {"empty_user_options_writes_nothing", 'U', [](B&) {}, Wire{}},
        {"unicode_options", 0x16, [](B& h) { As<TK_Unicode_Options>(h).text = {u'n', 0x0153}; },
         Wire{0x16, 2, 0, 'n', 0, 0x53, 0x01}},
        {"empty_unicode_options_writes_nothing", 0x16, [](B&) {}, Wire{}},
        {"user_index", 'n',
         [](B& h) {
             // The count, then all indexes, then all values, each a four-byte integer.
             As<TK_User_Index>(h).count = 2;
             As<TK_User_Index>(h).indexes = {3, 4};
             As<TK_User_Index>(h).values = {-1, 9};
         },
         Wire{'n'}.i32(2).i32(3).i32(4).i32(-1).i32(9)},
        {"user_value", 'v', [](B& h) { As<TK_User_Value>(h).value = -2; }, Wire{'v'}.i32(-2)},
        {"start_user_data_of_0_bytes", '[', [](B&) {}, Wire{0x5B, 0, 0, 0, 0, 0x5D}},
        {"start_user_data_of_2_bytes", '[', [](B& h) { As<TK_User_Data>(h).data = {0x5D, 0x00}; },
         Wire{0x5B, 2, 0, 0, 0, 0x5D, 0x00, 0x5D}},
        {"xml", 0x18, [](B& h) { As<TK_XML>(h).text.Assign("<a/>"); }, Wire{0x18}.i32(4).text("<a/>")},
        {"external_reference_of_253_bytes", 0x12,
         [](B& h) { As<TK_External_Reference>(h).text.Assign(Letters(253).c_str()); },
         Wire{0x12, 0xFD}.text(Letters(253))},
        {"external_reference_of_300_bytes", 0x12,
         [](B& h) { As<TK_External_Reference>(h).text.Assign(Letters(300).c_str()); },
         Wire{0x12, 0xFE, 0x2C, 0x01}.text(Letters(300))},
        {"url_of_70000_bytes", 0x15, [](B& h) { As<TK_URL>(h).text.Assign(Letters(70000).c_str()); },
         Wire{0x15, 0xFF}.i32(70000).text(Letters(70000))},

        // Cameras, textures and images.
        {"view_default_with_projection_1", '}',
         [](B& h) {
             // The projection byte, the eleven camera floats, then the view name as a length byte
             // and text. Projection 1 adds no projection values.
             SetCamera(As<TK_Camera>(h), 1);
             As<TK_Camera>(h).AssignViewName("default");
         },
         Wire{0x7D, 0x01}.bytes(kCameraFloats).raw({7}).text("default")},
        {"camera_with_both_projection_values", '>', [](B& h) { SetCamera(As<TK_Camera>(h), 0x0C); },
         Wire{0x3E, 0x0C}.bytes(kCameraFloats).floats({0.5f, 8.0f})},
        {"texture_with_flags_0_ends_after_the_flag_bytes", 't',
         [](B& h) {
             // The name and the image name each go out as a length byte and text, followed by two
             // flag bytes. With flags 0, nothing comes after them.
             As<TK_Texture>(h).AssignName("oak texture");
             As<TK_Texture>(h).AssignImageName("oak.jpg");
         },
         Wire{'t', 11}.text("oak texture").raw({7}).text("oak.jpg").raw({0, 0})},
        {"texture_with_options_pair_and_text", 't',
         [](B& h) {
             TK_Texture& t = As<TK_Texture>(h);
             // Two empty name lengths, then flags 0x0C81 as 81 0C, then option[0] and option[7],
             // pair_800 as two integers, and the option text, each set flag bit bringing its
             // field.
             t.flags = 0x0C81;
             t.option[0] = 0x11;
             t.option[7] = 0x88;
             t.pair_800[0] = 5;
             t.pair_800[1] = -6;
             t.option_text.Assign("wrap");
         },
         Wire{'t', 0, 0, 0x81, 0x0C, 0x11, 0x88}.i32(5).i32(-6).raw({4}).text("wrap")},
        {"image_with_a_12_byte_name_256_by_128_at_24_bits", 0xE0,
         [](B& h) {
             // Name length 12 and the name, then width and height as four-byte integers, then bits
             // per pixel, 24, as one byte.
             As<Y3D_Image>(h).AssignName("oak_256.jpeg");
             As<Y3D_Image>(h).width = 256;
             As<Y3D_Image>(h).height = 128;
             As<Y3D_Image>(h).bits_per_pixel = 24;
         },
         Wire{0xE0, 0x0C}.text("oak_256.jpeg").raw({0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x18})},
        {"image_without_a_name_keeps_its_length_byte", 0xE0,
         [](B& h) {
             // Even with no name, the length byte 00 is still written.
             As<Y3D_Image>(h).width = 2;
             As<Y3D_Image>(h).height = 1;
             As<Y3D_Image>(h).bits_per_pixel = 8;
         },
         Wire{0xE0, 0x00}.i32(2).i32(1).raw({8})},
    };
    return cases;
}

TEST(AttributeRecords, DocumentedBytesWrittenReadAndWrittenAgain) {
    // Each case is written through a 1-byte and a 4096-byte buffer, so splitting a record across
    // buffers must not change its bytes.
    for (const ByteCase& c : ByteCases()) {
        SCOPED_TRACE(c.name);
        const Bytes& expected = c.expected;
        for (size_t buffer : {size_t(1), size_t(4096)}) {
            BStreamFileToolkit toolkit;
            EXPECT_EQ(expected, WriteRecord(toolkit, c.opcode, c.fill, buffer)) << "buffer of " << buffer;
        }
        // A record that writes nothing leaves nothing to read back.
        if (expected.empty())
            continue;
        // The opcode byte is left off because the handler is given only the bytes that follow it.
        const Bytes operands(expected.begin() + 1, expected.end());
        for (size_t piece : {size_t(1), operands.size()}) {
            BStreamFileToolkit reader;
            // The version is set above 908, so fields that depend on the version are read too.
            reader.file_version = 1000;
            B& handler = *reader.GetOpcodeHandler(c.opcode);
            handler.ClearState();
            size_t consumed = 0;
            // Every operand byte must be consumed, whether it is fed one byte at a time or all at
            // once.
            ASSERT_EQ(StatusOk, y3dtest::ReadPieces(handler, reader, operands, piece, &consumed)) << reader.LastError();
            EXPECT_EQ(operands.size(), consumed);
            if (c.check)
                c.check(handler);
            // Rewind lets the handler that just read the record write it again. A 7-byte buffer
            // splits the record at places other than the first writes did.
            handler.Rewind();
            y3dtest::BufferSink sink(reader, 7);
            ASSERT_EQ(StatusOk, sink.write(handler)) << reader.LastError();
            EXPECT_EQ(expected, sink.bytes()) << "read in pieces of " << piece;
        }
    }
}

TEST(AttributeRecords, ColorBytes) {
    const struct {
        float component;
        uint8_t byte;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {1.2f, 255}, {-0.3f, 0}, {0.0f, 0}, {std::nanf(""), 0}, {0.2f, 51}};
    for (const auto& c : cases)
        EXPECT_EQ(c.byte, Y3DColorByte(c.component)) << c.component;
    EXPECT_NEAR(1.0f, Y3DColorFloat(255), 1e-6f);
    // Every byte survives Y3DColorFloat followed by Y3DColorByte, and 255 maps to 1.0.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(b, Y3DColorByte(Y3DColorFloat(static_cast<uint8_t>(b))));
}

// A write that must fail, leaving MESSAGE as the toolkit's last error.
struct Refusal {
    const char* name;
    uint8_t opcode;
    std::function<void(B&)> fill;
    const char* message;
};

TEST(AttributeRecords, WritesThatCannotBeReadBackAreRefused) {
    const std::string long_name(256, 'x');
    // Names, image names and option text go out behind one length byte, so 256 bytes are refused.
    // Negative sizes are refused because a written size's sign marks a following unit byte. Counts
    // are refused outside the ranges their messages give.
    const Refusal refusals[] = {
        {"color_channel_name", '"', [&](B& h) { As<TK_Color>(h).AssignChannelName(0, long_name.c_str(), 0); },
         "Color: channel name of 256 bytes is longer than 255"},
        {"name_only_channel", '"', [&](B& h) { As<TK_Color>(h).AssignChannelName(6, long_name.c_str(), 9); },
         "Color: channel name of 256 bytes is longer than 255"},
        {"view_name", '}', [&](B& h) { As<TK_Camera>(h).AssignViewName(long_name.c_str()); },
         "View: name of 256 bytes is longer than 255"},
        {"texture_name", 't', [&](B& h) { As<TK_Texture>(h).AssignName(long_name.c_str()); },
         "Texture: name of 256 bytes is longer than 255"},
        {"texture_image_name", 't', [&](B& h) { As<TK_Texture>(h).AssignImageName(long_name.c_str()); },
         "Texture: image name of 256 bytes is longer than 255"},
        {"texture_option_text", 't',
         [&](B& h) {
             As<TK_Texture>(h).flags = TK_Texture::kOptionText;
             As<TK_Texture>(h).option_text.Assign(long_name.c_str());
         },
         "Texture: option text of 256 bytes is longer than 255"},
        {"image_name", 0xE0, [&](B& h) { As<Y3D_Image>(h).AssignName(long_name.c_str()); },
         "Y3D_Image: name of 256 bytes is longer than 255"},
        {"text_font_names", 'F',
         [&](B& h) {
             As<TK_Text_Font>(h).mask = As<TK_Text_Font>(h).value = 1;
             As<TK_Text_Font>(h).names.Assign(long_name.c_str());
         },
         "Text_Font: name of 256 bytes is longer than 255"},
        {"negative_size_in_unit_5", '=', [](B& h) { As<TK_Size>(h).value = -2.0f; },
         "Line_Weight: negative size -2 cannot be written"},
        {"negative_size_in_unit_3", '+',
         [](B& h) {
             As<TK_Size>(h).value = -0.5f;
             As<TK_Size>(h).units = 3;
         },
         "Marker_Size: negative size -0.5 cannot be written"},
        {"callback_name_of_32768_bytes", 0x07, [](B& h) { As<TK_Callback>(h).name.Assign(Letters(32768).c_str()); },
         "Callback: name length 32768 cannot be written (0 to 32767)"},
        {"rendering_option_count_of_9", 'R',
         [](B& h) {
             TK_Rendering_Options& r = As<TK_Rendering_Options>(h);
             r.mask = r.value = 0x4000000;
             r.sub_mask_5 = 0x100;
             r.count_5_100 = 9;
         },
         "Rendering_Options: list count 9 cannot be written (0 to 8)"},
        {"rendering_option_count_of_minus_1", 'R',
         [](B& h) {
             TK_Rendering_Options& r = As<TK_Rendering_Options>(h);
             r.extended_mask = r.extended_value = 0x1;
             r.ext_byte_1 = 1;
             r.ext_count_1 = -1;
         },
         "Rendering_Options: list count -1 cannot be written (0 to 8)"},
        {"color_map_of_257", 0x0C, [](B& h) { As<TK_Color_Map>(h).count = 257; },
         "Color_Map: count 257 cannot be written (0 to 256)"},
        {"clip_region_of_minus_1", 'O', [](B& h) { As<TK_Clip_Region>(h).count = -1; },
         "Clip_Region: count -1 cannot be written (0 to 16777216)"},
        {"user_index_lists_shorter_than_the_count", 'n', [](B& h) { As<TK_User_Index>(h).count = 2; },
         "array shorter than its count"},
    };
    for (const Refusal& r : refusals) {
        // A fresh toolkit for each case, so LastError holds only this refusal.
        BStreamFileToolkit toolkit;
        OpcodeStatus status = StatusOk;
        WriteRecord(toolkit, r.opcode, r.fill, 4096, &status);
        EXPECT_EQ(StatusFailed, status) << r.name;
        EXPECT_EQ(r.message, toolkit.LastError()) << r.name;
    }
}

TEST(AttributeRecords, AColorByIndexOfAnotherOpcodeFailsWithoutAMessage) {
    BStreamFileToolkit toolkit;
    // A Color_By_Index handler made for opcode 0x30 fails without a message and writes no byte.
    TK_Color_By_Index other(0x30);
    y3dtest::BufferSink sink(toolkit, 64);
    EXPECT_EQ(StatusFailed, sink.write(other));
    EXPECT_EQ("", toolkit.LastError());
    EXPECT_TRUE(sink.bytes().empty());
}

TEST(AttributeRecords, RenderingOptionsReadTheByteAfterTheSecondListFromVersion908) {
    // M = V = 0x4000000, S5 = 0x200, T5 = 0, an empty list, then the byte.
    const Bytes operands = Wire().i32(0x4000000).i32(0x4000000).i32(0x200).i32(0).raw({0, 0x42});
    // Version 906 leaves the last byte unread and byte_5_200 at 0, while version 908 reads it.
    for (int32_t version : {906, 908}) {
        BStreamFileToolkit reader;
        reader.file_version = version;
        TK_Rendering_Options options;
        size_t consumed = 0;
        ASSERT_EQ(StatusOk, y3dtest::ReadPieces(options, reader, operands, 1, &consumed)) << version;
        EXPECT_EQ(version >= 908 ? operands.size() : operands.size() - 1, consumed) << version;
        EXPECT_EQ(version >= 908 ? 0x42 : 0, options.byte_5_200) << version;
    }
}

TEST(AttributeRecords, ChannelNamesSetAndClearTheirBits) {
    TK_Color color;
    // The third argument of AssignChannelName is the bit set in channels, and 8 sets 0x100
    // together with 0x80. A null name clears bit 0x01 and the name, and -1 sets the name while
    // leaving the bits alone.
    color.AssignChannelName(0, "oak texture", 0);
    color.AssignChannelName(5, "oak bump", 8);
    EXPECT_EQ(0x181, color.channels) << "a bit of the second byte brings its continuation bit";
    EXPECT_STREQ("oak bump", color.channel[5].name.c_str());
    color.AssignChannelName(0, nullptr, 0);
    EXPECT_EQ(0x180, color.channels);
    EXPECT_EQ(0, color.channel[0].name.length());
    color.AssignChannelName(2, "kept bits", -1);
    EXPECT_EQ(0x180, color.channels);
}

TEST(AttributeRecords, UserDataAndXMLAreNotCountedAsObjects) {
    BStreamFileToolkit toolkit;
    // Of start user data, XML and User_Value, only User_Value counts in objects_written.
    for (uint8_t opcode : {uint8_t('['), uint8_t(0x18), uint8_t('v')})
        WriteRecord(toolkit, opcode, [](B&) {}, 4096);
    EXPECT_EQ(1, toolkit.objects_written);
}

TEST(AttributeRecords, ImagesAreTaggedUnderTheTaggingFlag) {
    // With kWriteFlagTagging, the nameless image gets a trailing 'q' after its 11 bytes of opcode,
    // name length, width, height and depth, and its key 41 becomes findable. Without the flag, the
    // key is not found.
    for (uint32_t flags : {0u, kWriteFlagTagging}) {
        BStreamFileToolkit toolkit;
        toolkit.write_flags = flags;
        toolkit.SetLastKey(41);
        Bytes bytes = WriteRecord(toolkit, 0xE0, [](B&) {}, 4096);
        EXPECT_EQ(flags ? 12u : 11u, bytes.size());
        EXPECT_EQ(flags ? 'q' : 0, bytes.back());
        int32_t index = -1;
        EXPECT_EQ(flags ? StatusOk : StatusNotFound, toolkit.FindIndexOfKey(41, index));
    }
}

TEST(AttributeRecords, ReadingExecutesOnlyWhatItsRecordAsks) {
    // A comment header, an external reference, a URL, a User_Value, XML, and an empty user data
    // block closed by ']', ending in a 0x00 record: seven records in all.
    const Bytes stream = Wire{';'}
                             .text("; HSF V10.00 \n")
                             .raw({0x12, 5})
                             .text("a.rvx")
                             .raw({0x15, 3})
                             .text("b/c")
                             .raw({'v'})
                             .i32(1)
                             .raw({0x18})
                             .i32(0)
                             .raw({'['})
                             .i32(0)
                             .raw({']', 0x00});
    BStreamFileToolkit toolkit;
    std::vector<int32_t> last_keys;
    // The callback runs after each record is read and executed. It logs how many last keys the
    // toolkit holds, then sets the record's opcode as the last key for the next record to see.
    y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {1}, [&](B& record, OpcodeStatus) {
        last_keys.push_back(toolkit.LastKeyCount());
        toolkit.SetLastKey(record.opcode);
    });
    ASSERT_EQ(StatusOk, walk.status) << walk.message;
    // Only the external reference is collected, with key -1, and the URL adds none.
    ASSERT_EQ(1u, toolkit.ExternalReferences().size());
    EXPECT_EQ("a.rvx", toolkit.ExternalReferences()[0].name);
    EXPECT_EQ(-1, toolkit.ExternalReferences()[0].key);
    // URL and User_Value clear the last keys; XML and user data leave them.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 0, 1, 1, 1}), last_keys);
}

TEST(AttributeRecords, HugeDeclaredLengthsAllocateOnlyWhatArrived) {
    // Each record declares a length far beyond the few bytes that follow it, so reading fails at
    // the end of the bytes.
    const struct {
        uint8_t opcode;
        Bytes record;
    } cases[] = {
        {'O', Wire{'O', 0}.i32(0x1000000).floats({1, 2, 3})},
        {0x18, Wire{0x18}.i32(0x7FFFFFFF).text("<part/>")},
        {'[', Wire{'['}.i32(0x7FFFFFFF).text("data")},
        {'U', Wire{'U', 0xFF, 0xFF}.i32(0x7FFFFFFF).text("node")},
        {0x16, Wire{0x16, 0xFF, 0xFF}.i32(0x40000000).text("node")},
        {0x12, Wire{0x12, 0xFF}.i32(0x7FFFFFFF).text("ref")},
        {'n', Wire{'n'}.i32(0x1000000).i32(5)},
    };
    for (const auto& c : cases) {
        BStreamFileToolkit toolkit;
        y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, c.record, {3});
        EXPECT_EQ(StatusFailed, walk.status) << int(c.opcode);
        EXPECT_EQ("the stream ends inside a record", walk.message) << int(c.opcode);
        B& h = *toolkit.GetOpcodeHandler(c.opcode);
        // Whatever the handler reserved, counted in bytes for its element size, must stay within
        // two read pieces, so storage grows with the data that arrived and not with the declared
        // length.
        size_t held = 0;
        if (auto* region = dynamic_cast<TK_Clip_Region*>(&h))
            held = region->points.capacity() * sizeof(float);
        else if (auto* xml = dynamic_cast<TK_XML*>(&h))
            held = xml->text.capacity();
        else if (auto* data = dynamic_cast<TK_User_Data*>(&h))
            held = data->data.capacity();
        else if (auto* options = dynamic_cast<TK_User_Options*>(&h))
            held = options->text.capacity();
        else if (auto* unicode = dynamic_cast<TK_Unicode_Options*>(&h))
            held = unicode->text.capacity() * 2;
        else if (auto* reference = dynamic_cast<TK_External_Reference*>(&h))
            held = reference->text.capacity();
        else if (auto* index = dynamic_cast<TK_User_Index*>(&h))
            held = (index->indexes.capacity() + index->values.capacity()) * 4;
        EXPECT_LE(held, size_t(2 * RecordIO::kPieceBytes)) << int(c.opcode);
    }
}

}  // namespace
