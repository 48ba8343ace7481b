/*
 * Builds named sample streams of attribute records for the toolkit tests. Each SampleRecord pairs
 * an opcode byte with an optional fill function that casts the base handler with As and sets its
 * fields. A record given only an opcode carries no fill function. Records are grouped into family
 * tables. AttributeSampleStreams wraps each table as a stream, sometimes with a function that sets
 * toolkit options before writing, and adds one stream that joins every family through All.
 */
#include "tests/rvx/y3dtk/support/Y3DAttributeSamples.h"

#include <initializer_list>
#include <string>

#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeColor.h"
#include "rvx/y3dtk/BOpcodeRendering.h"
#include "rvx/y3dtk/BOpcodeUserData.h"

namespace y3dtest {

namespace {

using B = BBaseOpcodeHandler;
using T = BStreamFileToolkit;

// Unchecked downcast: the handler passed in must really be an H, so a record's opcode has to
// select a handler of the class its fill function casts to.
template <class H>
H& As(B& handler) {
    return static_cast<H&>(handler);
}

// Copies the listed values into the first entries of TO in order. The list must hold at most N
// values; a shorter list leaves the later entries as they were.
template <size_t N>
void Set(float (&to)[N], std::initializer_list<float> values) {
    size_t i = 0;
    for (float v : values)
        to[i++] = v;
}

// Colours ----------------------------------------------------------------

void TextureColor(B& h, T&) {
    // Only geometry bit 0x01 and channel 0 are set, so this is the smallest colour record that
    // carries a channel name.
    TK_Color& c = As<TK_Color>(h);
    c.geometry = 0x01;
    c.AssignChannelName(0, "oak texture", 0);
}

// Every channel and scalar, on geometry reaching the third mask byte.
void EveryChannel(B& h, T&) {
    TK_Color& c = As<TK_Color>(h);
    c.geometry = 0x18081;
    // 0x3FF sets the ten low channel bits together.
    c.channels = 0x3FF;
    // Only the first five channels get an rgb triple; for example, i = 2 gives {0.2, 0.5, 0.6}.
    for (int i = 0; i < 5; ++i)
        Set(c.channel[i].rgb, {0.1f * float(i), 0.5f, 1.0f - 0.2f * float(i)});
    c.AssignChannelName(2, "mirror map");
    c.AssignChannelName(5, "oak bump");
    c.AssignChannelName(6, "sky decal");
    c.scalar_a = 0.25f;
    c.scalar_b = 12.5f;
}

// A name whose length byte has its top bit set.
void LongChannelName(B& h, T&) {
    TK_Color& c = As<TK_Color>(h);
    c.geometry = 0x02;
    // 200 is above 127, so a single length byte holding it has its top bit set.
    c.AssignChannelName(1, std::string(200, 'n').c_str(), 1);
}

// COLOURS must hold at least COUNT * 3 floats.
void ColorMap(B& h, T&, int32_t count) {
    TK_Color_Map& m = As<TK_Color_Map>(h);
    m.format = 1;
    m.count = count;
    // Values repeat every 256 entries; for example, i = 257 gives 1/255. The 256-entry map has 768
    // floats, so the cycle runs three times.
    for (int32_t i = 0; i < count * 3; ++i)
        m.colours[i] = float(i % 256) / 255.0f;
}

// Several opcodes appear more than once so that different field combinations of the same handler
// are written.
const std::vector<SampleRecord> kColors = {
    {'"', TextureColor},
    {'"', EveryChannel},
    {'"', LongChannelName},
    {'~', [](B& h, T&) {
         As<TK_Color_RGB>(h).geometry = 0x03;
         Set(As<TK_Color_RGB>(h).rgb, {1.0f, 0.5f, 0.0f});
     }},
    {0x0B, [](B& h, T&) {
         TK_Color_By_Value& c = As<TK_Color_By_Value>(h);
         c.geometry = 0x180;
         c.space = 2;
         Set(c.value, {120.0f, 0.5f, 0.75f});
     }},
    {0x08, [](B& h, T&) { As<TK_Color_By_Index>(h).index = 7; }},
    {0x09, [](B& h, T&) {
         As<TK_Color_By_Index>(h).geometry = 0x04;
         As<TK_Color_By_Index>(h).index = 300;
     }},
    {0x0A, [](B& h, T&) { As<TK_Color_By_FIndex>(h).index = 2.5f; }},
    {0x0C, [](B& h, T& t) { ColorMap(h, t, 3); }},
    {0x0C, [](B& h, T& t) { ColorMap(h, t, 256); }},
};

// Rendering options and the other mask records ---------------------------

// Every row of the rendering options present.
void EveryRenderingOption(B& h, T&) {
    TK_Rendering_Options& r = As<TK_Rendering_Options>(h);
    // Every mask and value bit is set. Each field below gets its own value, so two fields swapped
    // on a round trip come back different.
    r.mask = r.value = 0xFFFFFFFF;
    r.extended_mask = r.extended_value = 0x1F;
    r.byte_3000 = 0x30;
    r.byte_C0000 = 0xC0;
    r.value_200000 = 200000;
    r.sub_mask_1 = r.sub_value_1 = 0x8000004;
    r.value_1a = 1;
    r.value_1b = 2;
    r.value_1c = 3;
    // Negative values here and in value_40000000 and ext_pair_10 exercise signed fields.
    r.value_1d = -4;
    r.pair_400000[0] = 40;
    r.pair_400000[1] = 400;
    r.value_20000 = 20000;
    r.value_40000000 = -40;
    r.sub_mask_2 = r.sub_value_2 = 0x01;
    r.value_2a = 22;
    r.word_3 = 0x019C;
    r.value_3a = 31;
    r.value_3b = 32;
    r.value_3c = 33;
    r.word_4_mask = r.word_4_value = 0x07F3;
    r.value_4_1 = 41;
    r.value_4_2 = 42;
    r.value_4_10 = 410;
    r.value_4_20 = 420;
    r.value_4_400 = 4400;
    r.value_4_100 = 4100;
    r.value_4_200 = 4200;
    r.value_4_40 = 440;
    r.sub_mask_5 = r.sub_value_5 = 0xBBF80;
    r.byte_5_80000 = 0x58;
    for (int i = 0; i < 6; ++i)
        r.six_5_80[i] = 500 + i;
    // The counts are 3, 8 and 0. The loop below fills eight entries of each list, enough for the
    // largest count, and the zero count leaves its list empty.
    r.count_5_10000 = 3;
    r.count_5_100 = 8;
    r.count_5_200 = 0;
    for (int i = 0; i < 8; ++i) {
        r.list_5_10000[i] = 10000 + i;
        r.list_5_100[i] = 100 + i;
        r.ext_bytes_1[i] = static_cast<uint8_t>(0xA0 + i);
    }
    r.byte_5_800 = 0x08;
    r.byte_5_20000 = 0x20;
    r.value_5_2000 = 52000;
    r.value_5_400 = 5400;
    r.byte_5_1000 = 0x10;
    r.byte_5_200 = 0x02;
    r.byte_5_8000 = 0x80;
    r.ext_byte_1 = 0x01;
    r.ext_count_1 = 5;
    r.ext_byte_2 = 0xE2;
    r.ext_flags_8 = 0x03;
    r.ext_byte_8_1 = 0xE8;
    r.ext_value_8_2 = 82;
    r.ext_pair_10[0] = -10;
    r.ext_pair_10[1] = 10;
}

// The first record has no fill function. The next sets only the top mask bit, and the third sets
// mask 0x3000 together with the byte it goes with.
const std::vector<SampleRecord> kRenderingOptions = {
    {'R'},
    {'R', [](B& h, T&) { As<TK_Rendering_Options>(h).mask = 0x80000000; }},
    {'R', [](B& h, T&) {
         As<TK_Rendering_Options>(h).mask = 0x3000;
         As<TK_Rendering_Options>(h).byte_3000 = 7;
     }},
    {'R', EveryRenderingOption},
};

void EveryFontPart(B& h, T&) {
    TK_Text_Font& f = As<TK_Text_Font>(h);
    // All ten low bits are set in both mask and value, and each part gets a distinct value.
    f.mask = f.value = 0x03FF;
    f.names.Assign("Helvetica,sans-serif");
    f.value_2 = 12.0f;
    f.units_2 = 3;
    f.value_4 = 0.5f;
    f.units_4 = 1;
    f.byte_8 = 8;
    f.value_10 = 1.5f;
    f.value_20 = 20.0f;
    f.value_40 = -0.25f;
    f.value_100 = 2.0f;
    f.units_100 = 2;
    f.value_200 = 0.125f;
}

const std::vector<SampleRecord> kMaskRecords = {
    {'H', [](B& h, T&) {
         As<TK_Heuristics>(h).mask = As<TK_Heuristics>(h).value = 0x18000;
         As<TK_Heuristics>(h).byte_10000 = 0x77;
     }},
    {'H', [](B& h, T&) { As<TK_Heuristics>(h).mask = 0x40; }},
    {'H', [](B& h, T&) {
         TK_Heuristics& x = As<TK_Heuristics>(h);
         // Mask and value differ by 0x8008: those bits are present in the mask but cleared in the
         // value.
         x.mask = 0x180CC;
         x.value = 0x100C4;
         x.value_40 = 64;
         x.byte_0C = 12;
         x.byte_10000 = 1;
     }},
    {'V', [](B& h, T&) {
         // The value has bits outside the mask 0x180.
         As<TK_Visibility>(h).mask = 0x180;
         As<TK_Visibility>(h).value = 0xABCD12;
     }},
    {'V', [](B& h, T&) { As<TK_Visibility>(h).mask = As<TK_Visibility>(h).value = 0x01; }},
    {'!', [](B& h, T&) {
         TK_Selectability& s = As<TK_Selectability>(h);
         s.mask = 0x01;
         s.value_1 = 1;
         s.value_5 = 5;
     }},
    {'!', [](B& h, T&) {
         TK_Selectability& s = As<TK_Selectability>(h);
         // Mask 0x81 together with all five values, each a distinct two-byte number.
         s.mask = 0x81;
         s.value_1 = 0x101;
         s.value_2 = 0x202;
         s.value_3 = 0x303;
         s.value_4 = 0x404;
         s.value_5 = 0x505;
     }},
    {'F', EveryFontPart},
    {'F', [](B& h, T&) {
         As<TK_Text_Font>(h).mask = 0x0101;
         As<TK_Text_Font>(h).value = 0x0001;
     }},
};

// Simple attributes ------------------------------------------------------

void Matrix(B& h, T&) {
    TK_Matrix& m = As<TK_Matrix>(h);
    // Entries 3, 7 and 11 are 0 and entry 15 is 1. Every other entry is 0.25 * i - 1; for example,
    // i = 0 gives -1 and i = 5 gives 0.25.
    for (int i = 0; i < 16; ++i)
        m.matrix[i] = i % 4 == 3 ? (i == 15 ? 1.0f : 0.0f) : 0.25f * float(i) - 1.0f;
}

// VALUE is TENTHS / 10; for example, Size<5, 25> gives 2.5 with units 5.
template <int Units, int Tenths>
void Size(B& h, T&) {
    As<TK_Size>(h).value = float(Tenths) / 10.0f;
    As<TK_Size>(h).units = Units;
}

template <int Value>
void Enumerated(B& h, T&) {
    As<TK_Enumerated>(h).value = Value;
}

void ClipRegion(B& h, T&) {
    TK_Clip_Region& r = As<TK_Clip_Region>(h);
    r.options = 1;
    // COUNT 3 matches the nine floats below, three per point.
    r.count = 3;
    r.points = {0, 0, 0, 1, 0, 0, 0, 1, 0.5f};
}

// '=' is written twice with the same value and different units.
const std::vector<SampleRecord> kSimpleAttributes = {
    {'$', Matrix},
    {'%', Matrix},
    {0x0E, Size<3, 0>},
    {' ', Size<5, 25>},
    {'+', Size<2, 15>},
    {'=', Size<3, 20>},
    {'=', Size<5, 20>},
    {'#', Enumerated<1>},
    {'*', Enumerated<0x22>},
    {'@', Enumerated<4>},
    {'P', Enumerated<7>},
    {'h', Enumerated<1>},
    {'p', Enumerated<0xFF>},
    {0x0D, [](B& h, T&) { As<TK_Linear_Pattern>(h).value = 0xF0F0; }},
    {'-', [](B& h, T&) { As<TK_Linear_Pattern>(h).value = 0x00FF; }},
    {'W', [](B& h, T&) { Set(As<TK_Window>(h).window, {-1.0f, 1.0f, -0.75f, 0.75f}); }},
    {'o', [](B& h, T&) {
         As<TK_Clip_Rectangle>(h).options = 2;
         Set(As<TK_Clip_Rectangle>(h).rectangle, {0.0f, 0.5f, 0.25f, 1.0f});
     }},
    {'O', ClipRegion},
    {'O'},
    {0x07, [](B& h, T&) { As<TK_Callback>(h).name.Assign("draw_outline"); }},
    {0x07},
};

// User data and references -----------------------------------------------

const std::vector<SampleRecord> kUserData = {
    {'U', [](B& h, T&) { As<TK_User_Options>(h).AssignOptionText("node"); }},
    {'U', [](B& h, T&) { As<TK_User_Options>(h).AssignOptionText("node,edges"); }},
    {'U'},
    {0x16, [](B& h, T&) { As<TK_Unicode_Options>(h).text = {u'n', u'\u0153', u'u', u'd', 0xD83D, 0xDE00}; }},
    {0x16},
    {'n', [](B& h, T&) {
         TK_User_Index& u = As<TK_User_Index>(h);
         u.count = 3;
         // 100000 does not fit in 16 bits. COUNT matches the three entries in each list.
         u.indexes = {1, 2, 100000};
         u.values = {-1, 0, 7};
     }},
    {'n'},
    {'v', [](B& h, T&) { As<TK_User_Value>(h).value = -42; }},
    {'['},
    {'[', [](B& h, T&) { As<TK_User_Data>(h).data = {0x00, ']', 0xFF, '['}; }},
    {0x18, [](B& h, T&) { As<TK_XML>(h).text.Assign("<part name=\"bracket\"/>"); }},
    {0x12, [](B& h, T&) { As<TK_External_Reference>(h).text.Assign("parts/bracket.rvx"); }},
    {0x12, [](B& h, T&) { As<TK_External_Reference>(h).text.Assign(std::string(300, 'r').c_str()); }},
    {0x15, [](B& h, T&) { As<TK_URL>(h).text.Assign("https://example.com/bracket"); }},
};

// Cameras, textures and images -------------------------------------------

void Camera(TK_Camera& c, uint8_t projection) {
    // Fills every camera field. Only the projection varies between callers.
    c.projection = projection;
    Set(c.position, {0.0f, -10.0f, 5.0f});
    Set(c.target, {0.0f, 0.0f, 0.0f});
    Set(c.up_vector, {0.0f, 0.0f, 1.0f});
    Set(c.field, {4.0f, 3.0f});
    c.projection_value_4 = 0.5f;
    c.projection_value_8 = 2.0f;
}

void EveryTexturePart(B& h, T&) {
    TK_Texture& t = As<TK_Texture>(h);
    t.AssignName("oak texture");
    t.AssignImageName("oak.jpg");
    t.flags = 0x0FFF;
    // Option bytes run 1, 2, … up to kOptionBytes.
    for (int i = 0; i < TK_Texture::kOptionBytes; ++i)
        t.option[i] = static_cast<uint8_t>(i + 1);
    t.pair_800[0] = -1;
    // 65536 does not fit in 16 bits, and -1 is negative.
    t.pair_800[1] = 65536;
    t.option_text.Assign("clamp");
}

void Image(B& h, T&, const char* name) {
    Y3D_Image& i = As<Y3D_Image>(h);
    // NAME may be nullptr, as the second 0xE0 record passes.
    i.AssignName(name);
    i.width = 256;
    i.height = 128;
    i.bits_per_pixel = 24;
}

const std::vector<SampleRecord> kViews = {
    {'>', [](B& h, T&) { Camera(As<TK_Camera>(h), 0x0C); }},
    {'>', [](B& h, T&) { Camera(As<TK_Camera>(h), 0x04); }},
    {'}', [](B& h, T&) {
         Camera(As<TK_Camera>(h), 1);
         As<TK_Camera>(h).AssignViewName("default");
     }},
    {'t', [](B& h, T&) {
         As<TK_Texture>(h).AssignName("oak texture");
         As<TK_Texture>(h).AssignImageName("oak.jpg");
     }},
    {'t', EveryTexturePart},
    {0xE0, [](B& h, T& t) { Image(h, t, "oak_256.jpeg"); }},
    {0xE0, [](B& h, T& t) { Image(h, t, nullptr); }},
};

// Joins the families in table order into one vector of copies.
std::vector<SampleRecord> All() {
    std::vector<SampleRecord> all;
    for (const auto* family : {&kColors, &kRenderingOptions, &kMaskRecords, &kSimpleAttributes, &kUserData, &kViews})
        all.insert(all.end(), family->begin(), family->end());
    return all;
}

}  // namespace

// The two rendering option streams hold the same records; the second sets target_version to 906
// first. In tagged_images the third field of each record is its tag, and a.png appears twice with
// tag 7.
std::vector<SampleStream> AttributeSampleStreams() {
    return {
        {"colors", kColors},
        {"rendering_options", kRenderingOptions},
        {"rendering_options_906", kRenderingOptions, [](T& t) { t.target_version = 906; }},
        {"mask_records", kMaskRecords},
        {"simple_attributes", kSimpleAttributes},
        {"user_data", kUserData},
        {"views_textures_images", kViews},
        {"tagged_images",
         {{0xE0, [](B& h, T& t) { Image(h, t, "a.png"); }, 7},
          {0xE0, [](B& h, T& t) { Image(h, t, "b.png"); }, 8},
          {0xE0, [](B& h, T& t) { Image(h, t, "a.png"); }, 7}},
         [](T& t) { t.write_flags = kWriteFlagTagging; }},
        {"attributes_every_record", All()},
    };
}

}  // namespace y3dtest
