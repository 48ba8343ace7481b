// Data models: kinds, tile rules, equality, the gray, bitonal and palette
// tables, which converter each colour model hands out, and pixel values.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/ModelConverters.h"
#include "imra/PixelValue.h"
#include "tests/imra/FakeCodec.h"
#include "tests/imra/RowSource.h"

using namespace Imra;

namespace {

// Expects an RgbPaletteModelException with code 0 and MESSAGE from CALL.
void expectPaletteError(const std::function<void()>& call, const char* message) {
    // CALL runs inside the try so that only an RgbPaletteModelException pointer is caught here;
    // any other exception type passes through to gtest, and a call that returns normally records a
    // failure instead of stopping the test.
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (RgbPaletteModelException* e) {
        // Exceptions are thrown as heap pointers, so the catcher owns the object and the
        // unique_ptr deletes it when the handler ends.
        std::unique_ptr<IMRAException> owned(e);
        EXPECT_EQ(e->getCode(), 0);
        EXPECT_EQ(textOf(e->getMessage()), message);
    }
}

// Each pixel type gets one row: its default tile code and a seven-character mask of the codes 0 to
// 6 it accepts, read left to right. For example, pixel type 1 with "0111100" accepts codes 1 to 4
// and defaults to 2.
TEST(DataModelTest, TileRulesByPixelType) {
    struct Case {
        int32_t pixelType;
        int32_t defaultCode;
        const char* allowed;  // codes 0 to 6
    };
    const Case cases[] = {
        {0, 3, "0001100"}, {1, 2, "0111100"}, {2, 1, "0111000"}, {3, 1, "1111100"}, {4, 0, "1110000"},
    };
    for (const Case& c : cases) {
        const DataModel model(kSampleUnsigned, c.pixelType, 1);
        EXPECT_EQ(model.getDefaultTileSize(), c.defaultCode) << c.pixelType;
        std::string allowed;
        // The mask is built one character per code, so a mismatch prints both masks side by side;
        // -1 lies below the mask and is checked on its own.
        for (int32_t code = 0; code <= 6; ++code)
            allowed += model.allowsTileSize(code) ? '1' : '0';
        EXPECT_EQ(allowed, c.allowed) << c.pixelType;
        EXPECT_FALSE(model.allowsTileSize(-1));
        EXPECT_TRUE(model.hasPixelType(c.pixelType));
        // A model answers hasPixelType only for its own type; the type one above is the neighbour
        // tried.
        EXPECT_FALSE(model.hasPixelType(c.pixelType + 1));
    }
}

// Every row is checked on the model and on its clone, so a clone that loses a field fails the same
// row; the copy must also keep the dynamic type and compare equal.
TEST(DataModelTest, WhatEachModelReports) {
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> model;
        int32_t kind, pixelType, bitsUsed, valueType, sampleFormat, storageBits;
    };
    // Bits used and storage bits can differ: RGB with 24 bits used still stores 32, and a signed
    // generic model using 12 stores 16. A plain DataModel given the gray kind reports exactly what
    // RgbGrayModel reports.
    const Case cases[] = {
        {"generic 16", std::make_shared<DataModel>(kSampleSigned, 2, 12), 0, 2, 12, 2, 2, 16},
        {"generic kind", std::make_shared<DataModel>(kGrayKind, kSampleUnsigned, 1), 3, 1, 8, 6, 1, 8},
        {"generic 64", std::make_shared<DataModel>(kGenericKind, kSampleFloat, 4, 64), 0, 4, 64, 4, 3, 64},
        {"rgb", std::make_shared<RgbModel>(), 1, 3, 32, 8, 1, 32},
        {"rgb 24", std::make_shared<RgbModel>(24), 1, 3, 24, 8, 1, 32},
        {"gray", std::make_shared<RgbGrayModel>(), 3, 1, 8, 6, 1, 8},
        {"bitonal", std::make_shared<BitonalModel>(), 4, 0, 1, 5, 1, 1},
        {"palette", std::make_shared<RgbPaletteModel>(16), 2, 1, 8, 7, 1, 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataModel> copy(c.model->clone());
        const DataModel* both[] = {c.model.get(), copy.get()};
        for (const DataModel* m : both) {
            EXPECT_EQ(m->getKind(), c.kind) << c.name;
            EXPECT_EQ(m->getPixelType(), c.pixelType) << c.name;
            EXPECT_EQ(m->getBitsUsed(), c.bitsUsed) << c.name;
            EXPECT_EQ(m->getPixelValueType(), c.valueType) << c.name;
            EXPECT_EQ(m->getSampleFormat(), c.sampleFormat) << c.name;
            EXPECT_EQ(m->getStorageBits(), c.storageBits) << c.name;
        }
        EXPECT_EQ(typeid(*copy), typeid(*c.model)) << c.name;
        EXPECT_TRUE(copy->equals(*c.model)) << c.name;
    }
}

TEST(DataModelTest, Equality) {
    const uint32_t entries[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    // otherAlpha differs from entries only in the top byte of its first entry, and otherColour
    // only in the lowest byte, so the rows separate alpha from colour.
    uint32_t otherAlpha[3] = {0x100000FF, 0xFF00FF00, 0xFFFF0000};
    uint32_t otherColour[3] = {0xFF0000FE, 0xFF00FF00, 0xFFFF0000};
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> a, b;
        bool equal;
    };
    // Sample format is not compared, so the unsigned and signed 16-bit models are equal, while
    // kind, RGB depth, palette count, palette bits used and any colour byte are compared. A plain
    // model with the palette kind still differs from an RgbPaletteModel, whereas one with the gray
    // kind equals RgbGrayModel.
    const Case cases[] = {
        {"rgb 24 and 32", std::make_shared<RgbModel>(24), std::make_shared<RgbModel>(32), false},
        {"unsigned and signed", std::make_shared<DataModel>(kSampleUnsigned, 2, 16),
         std::make_shared<DataModel>(kSampleSigned, 2, 16), true},
        {"generic and gray", std::make_shared<DataModel>(kSampleUnsigned, 1, 8), std::make_shared<RgbGrayModel>(),
         false},
        {"gray kind and gray", std::make_shared<DataModel>(kGrayKind, kSampleUnsigned, 1),
         std::make_shared<RgbGrayModel>(), true},
        {"alpha only", std::make_shared<RgbPaletteModel>(3, entries), std::make_shared<RgbPaletteModel>(3, otherAlpha),
         true},
        {"one colour", std::make_shared<RgbPaletteModel>(3, entries),
         std::make_shared<RgbPaletteModel>(3, otherColour), false},
        {"count", std::make_shared<RgbPaletteModel>(3, entries), std::make_shared<RgbPaletteModel>(2, entries),
         false},
        {"bits used", std::make_shared<RgbPaletteModel>(8, 3, entries),
         std::make_shared<RgbPaletteModel>(4, 3, entries), false},
        {"palette and its kind as a plain model", std::make_shared<RgbPaletteModel>(3, entries),
         std::make_shared<DataModel>(kPaletteKind, kSampleUnsigned, 1), false},
    };
    for (const Case& c : cases) {
        // Both equals and differs are checked so the two answers cannot drift apart.
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.name;
        EXPECT_EQ(c.a->differs(*c.b), !c.equal) << c.name;
    }
}

TEST(DataModelTest, GrayAndBitonalAlphas) {
    RgbGrayModel gray;
    EXPECT_EQ(gray.getAlpha(7), 255);
    gray.setAlpha(44, 12);
    EXPECT_EQ(gray.getAlpha(300), 12);  // the level is taken modulo 256
    // Gray levels default to alpha 255. Here 556 - 512 = 44 overwrites the 12 at level 44 with 13,
    // just as 300 - 256 = 44 read it back above.
    gray.setAlpha(300 + 256, 13);
    EXPECT_EQ(gray.getAlpha(44), 13);
    // The clone must carry the changed table, not a fresh one of 255s.
    std::unique_ptr<DataModel> grayCopy(gray.clone());
    EXPECT_EQ(static_cast<RgbGrayModel&>(*grayCopy).getAlpha(44), 13);

    BitonalModel bitonal;
    bitonal.setAlpha(0, 10);
    bitonal.setAlpha(1, 20);
    // After setting level 5, the copy still reads 255 there; only levels 0 and 1 keep the values
    // set.
    bitonal.setAlpha(5, 30);
    std::unique_ptr<DataModel> copy(bitonal.clone());
    const auto& bitonalCopy = dynamic_cast<const BitonalModel&>(*copy);
    EXPECT_EQ(bitonalCopy.getAlpha(0), 10);
    EXPECT_EQ(bitonalCopy.getAlpha(1), 20);
    EXPECT_EQ(bitonalCopy.getAlpha(5), 255);
    // Each level's alpha sits in the top byte over black 0x000000 or white 0xFFFFFF: 10 is 0x0A
    // and 20 is 0x14.
    EXPECT_EQ(bitonalCopy.blackColor(), 0x0A000000u);
    EXPECT_EQ(bitonalCopy.whiteColor(), 0x14FFFFFFu);
}

TEST(DataModelTest, PaletteCounts) {
    const uint32_t red = 0xFF0000FF;
    std::vector<uint32_t> many(300);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint32_t>(i) | 0xFF000000;
    struct Case {
        const char* name;
        std::shared_ptr<RgbPaletteModel> palette;
        int32_t count, bitsUsed;
        uint32_t entry0, entry1;
    };
    // The counts follow these rows. Fewer than two entries are padded to two with 2 bits used, and
    // the padded second entry is 0xFF808080 when a table was given. More than 256 entries are cut
    // to 256. An explicit bits used caps the count at two to that power, so 4 bits keeps 16 of 20,
    // yet 16 bits still stops at 256.
    const Case cases[] = {
        {"one entry", std::make_shared<RgbPaletteModel>(1, &red), 2, 2, red, 0xFF808080},
        {"no entry", std::make_shared<RgbPaletteModel>(0, &red), 2, 2, 0, 0xFF808080},
        {"300 entries", std::make_shared<RgbPaletteModel>(300, many.data()), 256, 8, 0xFF000000, 0xFF000001},
        {"count only", std::make_shared<RgbPaletteModel>(40), 40, 8, 0, 0},
        {"count 1 only", std::make_shared<RgbPaletteModel>(1), 2, 2, 0, 0},
        {"count 300 only", std::make_shared<RgbPaletteModel>(300), 256, 8, 0, 0},
        {"4 bits", std::make_shared<RgbPaletteModel>(4, 20, many.data()), 16, 4, 0xFF000000, 0xFF000001},
        // A frame reporting 16 bits still gets no more than 256 entries.
        {"16 bits", std::make_shared<RgbPaletteModel>(16, 300, many.data()), 256, 16, 0xFF000000, 0xFF000001},
        {"6 bits, one entry", std::make_shared<RgbPaletteModel>(6, 1, &red), 2, 6, red, 0xFF808080},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.palette->getNumEntries(), c.count) << c.name;
        EXPECT_EQ(c.palette->getBitsUsed(), c.bitsUsed) << c.name;
        EXPECT_EQ(c.palette->getEntry(0), c.entry0) << c.name;
        EXPECT_EQ(c.palette->getEntry(1), c.entry1) << c.name;
        std::unique_ptr<DataModel> copy(c.palette->clone());
        const auto& paletteCopy = dynamic_cast<const RgbPaletteModel&>(*copy);
        EXPECT_TRUE(paletteCopy.equals(*c.palette)) << c.name;
        EXPECT_EQ(paletteCopy.getBitsUsed(), c.bitsUsed) << c.name;
    }
}

// Set and get runs have different bounds. setEntries may fill up to two to the power of bits used
// slots (4 here), past the entry count. getEntries stops at the entry count (2). Both refuse a
// negative start or count.
TEST(DataModelTest, PaletteEntryRuns) {
    const uint32_t red = 0xFF0000FF;
    RgbPaletteModel small(1, &red);  // 2 entries, 2 bits used: room for 4
    const uint32_t four[4] = {1, 2, 3, 0x7F000004};
    // Slots 2 and 3 lie beyond the two counted entries: the count stays 2, yet getEntry(3) reads
    // the new value and getEntryAlpha its top byte.
    small.setEntries(0, 4, four);
    EXPECT_EQ(small.getNumEntries(), 2);
    EXPECT_EQ(small.getEntry(3), 0x7F000004u);
    EXPECT_EQ(small.getEntryAlpha(3), 0x7F);
    // Start 1 plus 4 ends at slot 5, past the room for 4.
    expectPaletteError([&] { small.setEntries(1, 4, four); }, "Attempt to set invalid palette entries");
    expectPaletteError([&] { small.setEntries(-1, 1, four); }, "Attempt to set invalid palette entries");
    expectPaletteError([&] { small.setEntries(0, -1, four); }, "Attempt to set invalid palette entries");
    uint32_t out[4] = {};
    small.getEntries(0, 2, out);
    EXPECT_EQ(out[1], 2u);
    // 0 plus 3 runs past the two counted entries.
    expectPaletteError([&] { small.getEntries(0, 3, out); }, "Attempt to get invalid palette entries");
    expectPaletteError([&] { small.getEntries(-1, 1, out); }, "Attempt to get invalid palette entries");

    std::vector<uint32_t> many(300, 0xFF123456);
    // 300 entries are cut to 256, so start plus count may reach 256 at most. 10 + 250 = 260 is
    // refused, while 10 + 246 = 256 is accepted and got[245] is entry 255.
    RgbPaletteModel large(300, many.data());
    std::vector<uint32_t> got(300);
    expectPaletteError([&] { large.getEntries(10, 250, got.data()); }, "Attempt to get invalid palette entries");
    large.getEntries(10, 246, got.data());
    EXPECT_EQ(got[245], 0xFF123456u);
    // 200 + 57 = 257 runs one past the 256 slots.
    expectPaletteError([&] { large.setEntries(200, 57, many.data()); }, "Attempt to set invalid palette entries");
    // A failed run leaves the palette as it was.
    EXPECT_EQ(large.getEntry(255), 0xFF123456u);
}

// The converter each colour model hands out for each other kind: the
// table of conversions, tried on a real input of the model's own rows.
TEST(DataModelTest, ConvertersByKind) {
    // Ordered so that others[k] has kind k: generic 0, RGB 1, palette 2, gray 3, bitonal 4, as the
    // kinds reported in WhatEachModelReports.
    const std::shared_ptr<DataModel> others[] = {
        std::make_shared<DataModel>(kSampleUnsigned, 1, 8), std::make_shared<RgbModel>(),
        std::make_shared<RgbPaletteModel>(4), std::make_shared<RgbGrayModel>(), std::make_shared<BitonalModel>()};
    using Type = const std::type_info*;
    const Type none = nullptr;
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> model;
        Type to[5];    // converter towards each kind, none when not convertible
        Type from[5];  // converter from each kind
        const char* sameTo;  // kinds answered with the input unchanged
    };
    // A none entry means the model refuses that kind and the converter call hands back the input
    // itself. typeid(RgbModel) marks a kind that is accepted yet still answered with the input
    // unchanged, as RGB to RGB is.
    const Case cases[] = {
        {"rgb", std::make_shared<RgbModel>(),
         {none, &typeid(RgbModel), none, &typeid(RgbToGray), none},
         {none, &typeid(RgbModel), &typeid(ConvertToRgb), &typeid(ConvertToRgb), &typeid(ConvertToRgb)}, "01000"},
        {"gray", std::make_shared<RgbGrayModel>(),
         {none, &typeid(ConvertGrayTo), &typeid(ConvertGrayTo), none, &typeid(ConvertGrayTo)},
         {none, &typeid(ConvertToGray), &typeid(ConvertToGray), none, &typeid(ConvertToGray)}, ""},
        {"bitonal", std::make_shared<BitonalModel>(),
         {none, &typeid(ConvertBitonalTo), &typeid(ConvertBitonalTo), &typeid(ConvertBitonalTo), none},
         {none, none, none, &typeid(GrayToBitonal), none}, ""},
        {"palette", std::make_shared<RgbPaletteModel>(4),
         {none, &typeid(ConvertPaletteTo), none, &typeid(ConvertPaletteTo), none},
         {none, none, none, &typeid(ConvertToPalette), &typeid(ConvertToPalette)}, ""},
    };
    for (const Case& c : cases) {
        const auto& side = dynamic_cast<const ColorModelInterface&>(*c.model);
        for (int kind = 0; kind < 5; ++kind) {
            const DataModel& other = *others[kind];
            SCOPED_TRACE(std::string(c.name) + " and kind " + std::to_string(kind));
            EXPECT_EQ(side.canConvertTo(other), c.to[kind] != none);
            EXPECT_EQ(side.canConvertFrom(other), c.from[kind] != none);

            // Towards: the input has this model; from: the input has the other.
            RowProviderInterface* input = new imratest::MemoryRows(*c.model, 4, 2);
            std::unique_ptr<RowProviderInterface> made(side.makeConverterTo(other, input));
            // Pointer identity tells whether a converter was built; when one was, its dynamic type
            // is compared with the table.
            const bool unchanged = made.get() == input;
            EXPECT_EQ(unchanged, c.to[kind] == none || c.to[kind] == &typeid(RgbModel));
            if (!unchanged) {
                EXPECT_EQ(std::type_index(typeid(*made)), std::type_index(*c.to[kind]));
            }

            input = new imratest::MemoryRows(other, 4, 2);
            made.reset(side.makeConverterFrom(other, input));
            const bool fromUnchanged = made.get() == input;
            EXPECT_EQ(fromUnchanged, c.from[kind] == none || c.from[kind] == &typeid(RgbModel));
            if (!fromUnchanged) {
                EXPECT_EQ(std::type_index(typeid(*made)), std::type_index(*c.from[kind]));
            }
        }
    }
}

// Records the kind and size that canEncodeDataModel forwards, and accepts only widths below 100,
// so the calls with 99 and 100 fall on either side.
class EncodeProbe : public imratest::FakeCodec {
public:
    EncodeProbe() : FakeCodec("probe", 2) {}
    bool canEncode(const DataModel& model, int32_t width, int32_t height) override {
        kind = model.getKind();
        asked = Size(width, height);
        return width < 100;
    }
    int32_t kind = -1;
    Size asked;
};

TEST(DataModelTest, CanEncodeAsksTheCodec) {
    EncodeProbe codec;
    EXPECT_TRUE(canEncodeDataModel(&codec, RgbGrayModel(), Size(99, 7)));
    EXPECT_EQ(codec.kind, kGrayKind);
    EXPECT_EQ(codec.asked.width, 99);
    EXPECT_EQ(codec.asked.height, 7);
    EXPECT_FALSE(canEncodeDataModel(&codec, RgbModel(), Size(100, 1)));
    // With a null codec the answer is false.
    EXPECT_FALSE(canEncodeDataModel(nullptr, RgbModel(), Size(1, 1)));
}

// RgbaColor puts its first argument in the lowest byte and its fourth in the highest, so (1, 2, 3,
// 4) packs to 0x04030201 and blue is the third byte, 3.
TEST(DataModelTest, ColoursAndPixelValues) {
    const RgbaColor color(1, 2, 3, 4);
    EXPECT_EQ(color.getValue(), 0x04030201u);
    EXPECT_EQ(RgbaColor(0x04030201u).blue(), 3);

    struct Case {
        int32_t type;
        uint64_t cleared;
    };
    const uint64_t full = 0x8877665544332211ull;
    // clear zeroes low bytes by value type: one byte for types 0, 1, 5, 6 and 7, two for type 2,
    // four for 3 and 8, all eight for 4, and none for 9 or -1.
    const Case cases[] = {
        {0, 0x8877665544332200ull}, {1, 0x8877665544332200ull}, {2, 0x8877665544330000ull},
        {3, 0x8877665500000000ull}, {4, 0},                     {5, 0x8877665544332200ull},
        {6, 0x8877665544332200ull}, {7, 0x8877665544332200ull}, {8, 0x8877665500000000ull},
        {9, full},                  {-1, full},
    };
    for (const Case& c : cases) {
        PixelValue value(c.type, full);
        value.clear();
        EXPECT_EQ(value.value, c.cleared) << c.type;
        // A value built from the type alone starts at zero for every type in the table.
        EXPECT_EQ(PixelValue(c.type).value, 0u);
    }
}

}  // namespace
