// Model converters: rows, pixel values and output models of every
// converter, their refusals, and the promoting filter.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeindex>

#include "imra/IMRAException.h"
#include "imra/ModelConverters.h"
#include "imra/PixelType.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;

namespace {

using Bytes = std::vector<uint8_t>;
using Make = std::function<RowProviderInterface*(RowProviderInterface*)>;

// Gray model in which only the given level carries the given alpha; the converters must carry that
// alpha into their output models.
std::shared_ptr<DataModel> grayWithAlpha(int32_t level, uint8_t alpha) {
    auto gray = std::make_shared<RgbGrayModel>();
    gray->setAlpha(level, alpha);
    return gray;
}

// Bitonal model with separate alphas for value 0 and value 1. The RGB cases show 0 as black and 1
// as white, so bitonalWithAlphas(5, 6) gives 0x05000000 and 0x06FFFFFF.
std::shared_ptr<DataModel> bitonalWithAlphas(uint8_t black, uint8_t white) {
    auto bitonal = std::make_shared<BitonalModel>();
    bitonal->setAlpha(0, black);
    bitonal->setAlpha(1, white);
    return bitonal;
}

// Red, green, and blue at half alpha.
std::shared_ptr<DataModel> threeColours() {
    // As gray, these entries convert to 76, 150 and 29. In the palette to gray case, index 3, past
    // the three entries, gives 0.
    const uint32_t entries[3] = {0xFF0000FF, 0xFF00FF00, 0x80FF0000};
    return std::make_shared<RgbPaletteModel>(3, entries);
}

// Two fully opaque entries, so the RGB output can report 24 used bits instead of the 32 that
// threeColours needs for its half alpha.
std::shared_ptr<DataModel> opaquePalette() {
    const uint32_t entries[2] = {0xFF102030, 0xFFFFFFFF};
    return std::make_shared<RgbPaletteModel>(2, entries);
}

// Packs each colour as four bytes, lowest byte first, the order the RGB rows are compared in;
// 0xFF0000FF gives bytes FF 00 00 FF.
Bytes rgba(std::initializer_list<uint32_t> colors) {
    Bytes bytes;
    for (uint32_t c : colors)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(c >> (8 * i)));
    return bytes;
}

// Wraps a converter type, with or without a kind argument, in a factory that takes the input
// provider, so the tables can list every converter the same way.
template <typename Converter>
Make made(int32_t kind) {
    return [kind](RowProviderInterface* in) { return new Converter(in, kind); };
}

template <typename Converter>
Make made() {
    return [](RowProviderInterface* in) { return new Converter(in); };
}

// One conversion: the source model and width, one row of packed input bytes, the factory, and the
// kind, used bits and leading bytes expected of the output.
struct RowCase {
    const char* name;
    std::shared_ptr<DataModel> source;
    int32_t width;
    Bytes in;
    Make make;
    int32_t outKind;
    int32_t outBitsUsed;
    Bytes out;
};

TEST(ModelConverterTest, Rows) {
    // Gray to bitonal puts 1 for levels of 128 and up, so 0,127,128,255,200,10,130,129 give bits
    // 00111011 = 0x3B, and the ninth level 255 gives 0x80. Bitonal bits are read most significant
    // first, so 0xA0 0x40 over width 10 gives 1,0,1, six zeros and a last 1. Gray and palette
    // sources report 24 used bits as RGB only when every alpha is 255.
    const RowCase cases[] = {
        {"rgb to gray", std::make_shared<RgbModel>(), 4,
         rgba({0xFFFFFFFF, 0x00010101, 0x00020000, 0xFF0000FF}), made<RgbToGray>(), 3, 8, {255, 1, 0, 76}},
        {"rgb 24 to gray", std::make_shared<RgbModel>(24), 1, rgba({0x00FF0000}), made<RgbToGray>(), 3, 8, {29}},
        {"rgb to gray, any kind", std::make_shared<RgbModel>(), 2, rgba({0x00FFFFFF, 0x0000FF00}),
         made<ConvertToGray>(kRgbKind), 3, 8, {255, 150}},
        {"gray to bitonal", std::make_shared<RgbGrayModel>(), 9, {0, 127, 128, 255, 200, 10, 130, 129, 255},
         made<GrayToBitonal>(), 4, 1, {0x3B, 0x80}},
        {"gray to bitonal, any kind", std::make_shared<RgbGrayModel>(), 9, {0, 127, 128, 255, 200, 10, 130, 129, 255},
         made<ConvertGrayTo>(kBitonalKind), 4, 1, {0x3B, 0x80}},
        {"bitonal to gray", std::make_shared<BitonalModel>(), 10, {0xA0, 0x40}, made<ConvertBitonalTo>(kGrayKind), 3,
         8, {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}},
        {"bitonal to gray, any kind", std::make_shared<BitonalModel>(), 10, {0xA0, 0x40},
         made<ConvertToGray>(kBitonalKind), 3, 8, {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}},
        {"opaque gray to rgb", std::make_shared<RgbGrayModel>(), 2, {3, 200}, made<ConvertGrayTo>(kRgbKind), 1, 24,
         rgba({0xFF030303, 0xFFC8C8C8})},
        {"gray with an alpha to rgb", grayWithAlpha(3, 254), 2, {3, 200}, made<ConvertGrayTo>(kRgbKind), 1, 32,
         rgba({0xFE030303, 0xFFC8C8C8})},
        {"gray to palette", std::make_shared<RgbGrayModel>(), 3, {9, 0, 255}, made<ConvertGrayTo>(kPaletteKind), 2,
         8, {9, 0, 255}},
        {"gray to rgb, any kind", grayWithAlpha(9, 7), 2, {9, 10}, made<ConvertToRgb>(kGrayKind), 1, 32,
         rgba({0x07090909, 0xFF0A0A0A})},
        {"palette to rgb, any kind", threeColours(), 3, {2, 0, 1}, made<ConvertToRgb>(kPaletteKind), 1, 32,
         rgba({0x80FF0000, 0xFF0000FF, 0xFF00FF00})},
        {"bitonal to rgb, any kind", bitonalWithAlphas(5, 6), 9, {0xF0, 0x80}, made<ConvertToRgb>(kBitonalKind), 1,
         32,
         rgba({0x06FFFFFF, 0x06FFFFFF, 0x06FFFFFF, 0x06FFFFFF, 0x05000000, 0x05000000, 0x05000000, 0x05000000,
               0x06FFFFFF})},
        {"bitonal to rgb", std::make_shared<BitonalModel>(), 17, {0x00, 0xFF, 0x80}, made<ConvertBitonalTo>(kRgbKind),
         1, 32,
         rgba({0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
               0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
               0xFFFFFFFF})},
        {"bitonal to palette", std::make_shared<BitonalModel>(), 4, {0x50}, made<ConvertBitonalTo>(kPaletteKind), 2,
         8, {0, 1, 0, 1}},
        {"bitonal to palette, any kind", std::make_shared<BitonalModel>(), 4, {0x50},
         made<ConvertToPalette>(kBitonalKind), 2, 8, {0, 1, 0, 1}},
        {"gray to palette, any kind", std::make_shared<RgbGrayModel>(), 3, {4, 5, 6},
         made<ConvertToPalette>(kGrayKind), 2, 8, {4, 5, 6}},
        {"palette to rgb", threeColours(), 3, {1, 2, 0}, made<ConvertPaletteTo>(kRgbKind), 1, 32,
         rgba({0xFF00FF00, 0x80FF0000, 0xFF0000FF})},
        {"opaque palette to rgb", opaquePalette(), 2, {1, 0}, made<ConvertPaletteTo>(kRgbKind), 1, 24,
         rgba({0xFFFFFFFF, 0xFF102030})},
        {"palette to gray", threeColours(), 4, {0, 1, 2, 3}, made<ConvertPaletteTo>(kGrayKind), 3, 8,
         {76, 150, 29, 0}},
        {"palette to gray, any kind", threeColours(), 3, {2, 1, 0}, made<ConvertToGray>(kPaletteKind), 3, 8,
         {29, 150, 76}},
        {"rgb to gray through a gray input", std::make_shared<RgbModel>(), 1, rgba({0x00404040}),
         [](RowProviderInterface* in) { return new ConvertGrayTo(new RgbToGray(in), kPaletteKind); }, 2, 8, {64}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows, so that the second shows nothing of the first stays.
        Bytes second(c.in.size(), 0);
        // MemoryRows holds the case row followed by an all-zero row of the same size, and the
        // factory wraps it in the converter under test.
        std::unique_ptr<RowProviderInterface> converter(
            c.make(new MemoryRows(*c.source, c.width, {c.in, second})));
        EXPECT_EQ(converter->getDataModel().getKind(), c.outKind);
        EXPECT_EQ(converter->getDataModel().getBitsUsed(), c.outBitsUsed);
        EXPECT_EQ(converter->getSize().width, c.width);
        EXPECT_EQ(converter->getRemainingRows(), 2);
        EXPECT_TRUE(converter->isReady());

        DataBuffer row(static_cast<int32_t>(converter->getBytesPerRow()));
        // Filling the row with 0xEE first means any byte the converter fails to write shows up in
        // the comparison.
        std::memset(row.getData(), 0xEE, static_cast<size_t>(row.getSize()));
        EXPECT_EQ(converter->getNextRow(row), 1);
        // Only the first out.size() bytes are compared; bytes past them in the row are not
        // checked.
        EXPECT_EQ(Bytes(row.getData(), row.getData() + c.out.size()), c.out);
        // This reads the second and last row; the expected result is 0, unlike the 1 returned for
        // the first.
        EXPECT_EQ(converter->getNextRow(row), 0);
        // After the last row nothing is read or written.
        std::memset(row.getData(), 0xEE, static_cast<size_t>(row.getSize()));
        EXPECT_EQ(converter->getNextRow(row), 0);
        // The first byte still holds the 0xEE fill, so the read past the end wrote nothing.
        EXPECT_EQ(row.getData()[0], 0xEE);
    }
}

TEST(ModelConverterTest, OutputAlphas) {
    // Entries 0 and 2 share a gray level; the later entry's alpha wins.
    const uint32_t entries[3] = {0x0A808080, 0xFF000000, 0x14808080};
    std::unique_ptr<RowProviderInterface> toGray(
        new ConvertPaletteTo(new MemoryRows(RgbPaletteModel(3, entries), 1, 1), kGrayKind));
    // A dynamic_cast to a reference throws std::bad_cast if the output model is not an
    // RgbGrayModel, so the cast also checks the model type.
    const auto& gray = dynamic_cast<const RgbGrayModel&>(toGray->getDataModel());
    // Entries 0 and 2 are both gray 0x80 with alphas 0x0A and 0x14. Level 128 reports 20 (0x14),
    // and level 0, from the opaque black entry, reports 255.
    EXPECT_EQ(gray.getAlpha(128), 20);
    EXPECT_EQ(gray.getAlpha(0), 255);

    std::unique_ptr<RowProviderInterface> anyToGray(
        new ConvertToGray(new MemoryRows(RgbPaletteModel(3, entries), 1, 1), kPaletteKind));
    EXPECT_EQ(dynamic_cast<const RgbGrayModel&>(anyToGray->getDataModel()).getAlpha(128), 20);

    // Bitonal alphas move to gray levels 0 and 255, and back.
    std::unique_ptr<RowProviderInterface> bitonalToGray(
        new ConvertBitonalTo(new MemoryRows(*bitonalWithAlphas(3, 4), 1, 1), kGrayKind));
    const auto& grayOut = dynamic_cast<const RgbGrayModel&>(bitonalToGray->getDataModel());
    EXPECT_EQ(grayOut.getAlpha(0), 3);
    EXPECT_EQ(grayOut.getAlpha(255), 4);
    // Levels other than 0 and 255, such as 1, report 255.
    EXPECT_EQ(grayOut.getAlpha(1), 255);

    auto gray2 = std::make_shared<RgbGrayModel>();
    gray2->setAlpha(0, 9);
    gray2->setAlpha(255, 8);
    // The gray alphas at levels 0 and 255 become the bitonal alphas of values 0 and 1.
    std::unique_ptr<RowProviderInterface> toBitonal(new GrayToBitonal(new MemoryRows(*gray2, 1, 1)));
    const auto& bitonal = dynamic_cast<const BitonalModel&>(toBitonal->getDataModel());
    EXPECT_EQ(bitonal.getAlpha(0), 9);
    EXPECT_EQ(bitonal.getAlpha(1), 8);

    // The gray model's own alphas are not carried into a palette of levels.
    std::unique_ptr<RowProviderInterface> toPalette(
        new ConvertToPalette(new MemoryRows(*gray2, 1, 1), kGrayKind));
    const auto& ramp = dynamic_cast<const RgbPaletteModel&>(toPalette->getDataModel());
    // One entry per level, each an opaque gray: entry 200 is 0xFFC8C8C8 because 200 is 0xC8.
    EXPECT_EQ(ramp.getNumEntries(), 256);
    EXPECT_EQ(ramp.getEntry(0), 0xFF000000u);
    EXPECT_EQ(ramp.getEntry(200), 0xFFC8C8C8u);

    // Through ConvertGrayTo they are.
    std::unique_ptr<RowProviderInterface> grayToPalette(
        new ConvertGrayTo(new MemoryRows(*gray2, 1, 1), kPaletteKind));
    // Here entry 0 takes the alpha 9 set on level 0, giving 0x09000000.
    EXPECT_EQ(dynamic_cast<const RgbPaletteModel&>(grayToPalette->getDataModel()).getEntry(0), 0x09000000u);
}

// One value conversion: the source model, the factory, the value given, and the type and value
// expected back.
struct ValueCase {
    const char* name;
    std::shared_ptr<DataModel> source;
    Make make;
    PixelValue in;
    int32_t outType;
    uint64_t out;
};

TEST(ModelConverterTest, PixelValues) {
    // Value types are given as raw numbers; the case names read 5 as bitonal, 6 as gray, 7 as an
    // index and 8 as RGBA. A value the converter does not take, such as an index given to
    // gray-to-RGB or a gray level given to RgbToGray, comes back unchanged.
    const ValueCase cases[] = {
        {"gray 128 to bitonal", std::make_shared<RgbGrayModel>(), made<GrayToBitonal>(), PixelValue(6, 128), 5, 1},
        {"gray 127 to bitonal", std::make_shared<RgbGrayModel>(), made<ConvertGrayTo>(kBitonalKind),
         PixelValue(6, 127), 5, 0},
        {"bitonal 1 to gray", std::make_shared<BitonalModel>(), made<ConvertBitonalTo>(kGrayKind), PixelValue(5, 1),
         6, 255},
        {"bitonal 1 to gray, any kind", std::make_shared<BitonalModel>(), made<ConvertToGray>(kBitonalKind),
         PixelValue(5, 1), 6, 255},
        {"bitonal 1 to an index", std::make_shared<BitonalModel>(), made<ConvertBitonalTo>(kPaletteKind),
         PixelValue(5, 1), 7, 1},
        {"bitonal 1 to an index, any kind", std::make_shared<BitonalModel>(), made<ConvertToPalette>(kBitonalKind),
         PixelValue(5, 1), 7, 1},
        {"bitonal 0 to rgb", bitonalWithAlphas(7, 255), made<ConvertBitonalTo>(kRgbKind), PixelValue(5, 0), 8,
         0x07000000},
        {"rgb to gray keeps the high bytes", std::make_shared<RgbModel>(), made<RgbToGray>(),
         PixelValue(8, 0xAB00020000ull), 6, 0xAB00020000ull},
        {"gray value passes rgb to gray", std::make_shared<RgbModel>(), made<RgbToGray>(), PixelValue(6, 77), 6, 77},
        {"gray to rgb", grayWithAlpha(7, 254), made<ConvertGrayTo>(kRgbKind), PixelValue(6, 7), 8, 0xFE070707},
        {"gray to an index", std::make_shared<RgbGrayModel>(), made<ConvertGrayTo>(kPaletteKind), PixelValue(6, 9),
         7, 9},
        {"an index passes gray to rgb", std::make_shared<RgbGrayModel>(), made<ConvertGrayTo>(kRgbKind),
         PixelValue(7, 9), 7, 9},
        {"index to rgb, any kind", threeColours(), made<ConvertToRgb>(kPaletteKind), PixelValue(7, 2), 8,
         0x80FF0000},
        {"index to rgb", threeColours(), made<ConvertPaletteTo>(kRgbKind), PixelValue(7, 1), 8, 0xFF00FF00},
        {"index to gray", threeColours(), made<ConvertPaletteTo>(kGrayKind), PixelValue(7, 1), 6, 150},
        {"index to gray, any kind", threeColours(), made<ConvertToGray>(kPaletteKind), PixelValue(7, 0), 6, 76},
        {"gray to an index, any kind", std::make_shared<RgbGrayModel>(), made<ConvertToPalette>(kGrayKind),
         PixelValue(6, 200), 7, 200},
        {"an index passes to palette", std::make_shared<RgbGrayModel>(), made<ConvertToPalette>(kGrayKind),
         PixelValue(7, 3), 7, 3},
        {"gray level 5 to rgb, any kind", std::make_shared<RgbGrayModel>(), made<ConvertToRgb>(kGrayKind),
         PixelValue(6, 5), 8, 0xFF050505},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a one-row source two pixels wide; only the value conversion is exercised,
        // and no rows are read.
        std::unique_ptr<RowProviderInterface> made(c.make(new MemoryRows(*c.source, 2, 1)));
        // convertPixelValue is reached through ModelConverter; the reference cast throws if a
        // converter in the table does not derive from it.
        auto& converter = dynamic_cast<ModelConverter&>(*made);
        PixelValue value = c.in;
        // The call converts in place and returns the address of the value it was given.
        EXPECT_EQ(converter.convertPixelValue(value), &value);
        EXPECT_EQ(value.type, c.outType);
        EXPECT_EQ(value.value, c.out);
    }
}

TEST(ModelConverterTest, RefusedInputsStayTheCallers) {
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> source;
        Make make;
    };
    // Refusals cover a source of the wrong kind, a conversion to the kind already held, a
    // palette-kind model without entries, and targets a converter does not offer, such as bitonal
    // from a palette.
    const Case cases[] = {
        {"generic to gray", std::make_shared<DataModel>(kSampleUnsigned, 1, 8), made<RgbToGray>()},
        {"rgb to rgb", std::make_shared<RgbModel>(), made<ConvertToRgb>(kRgbKind)},
        {"gray claimed as rgb", std::make_shared<RgbGrayModel>(), made<ConvertToGray>(kRgbKind)},
        {"gray to gray", std::make_shared<RgbGrayModel>(), made<ConvertGrayTo>(kGrayKind)},
        {"palette without entries", std::make_shared<DataModel>(kPaletteKind, kSampleUnsigned, 1),
         made<ConvertPaletteTo>(kRgbKind)},
        {"palette to bitonal", threeColours(), made<ConvertPaletteTo>(kBitonalKind)},
        {"rgb to palette", std::make_shared<RgbModel>(), made<ConvertToPalette>(kRgbKind)},
        {"generic to bitonal", std::make_shared<DataModel>(kSampleUnsigned, 1, 8), made<GrayToBitonal>()},
        {"bitonal to bitonal", std::make_shared<BitonalModel>(), made<ConvertBitonalTo>(kBitonalKind)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RowProviderInterface> input(new MemoryRows(*c.source, 3, 1));
        try {
            // The delete runs only if construction succeeds when it should not, so a converter
            // that was built is freed before the failure is reported.
            delete c.make(input.get());
            ADD_FAILURE() << "built";
        } catch (ImageFilterException* e) {
            // The exception is thrown as a pointer, so the handler takes it into a unique_ptr and
            // it is freed when the handler ends.
            std::unique_ptr<IMRAException> owned(e);
            EXPECT_EQ(e->getCode(), 1);
            EXPECT_EQ(textOf(e->getMessage()), "No valid inputs");
        }
        EXPECT_EQ(input->getRemainingRows(), 1);  // still alive and unread
    }
}

// PromoteDataModel picks its row source from the two models. When a conversion is needed, its
// first input is a converter of the listed type. Otherwise it is the given input itself, and rows
// pass through unchanged.
TEST(ModelConverterTest, Promotion) {
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> source;
        std::shared_ptr<DataModel> target;
        const std::type_info* rowSource;  // null: the input itself
        int32_t kind;
        int32_t bitsUsed;
        Bytes in;
        Bytes out;
    };
    // Sources that are already RGB, generic, or of the target's own kind pass through. An RGB
    // source stays 32-bit RGB even when the target is gray.
    const Case cases[] = {
        {"gray to rgb", std::make_shared<RgbGrayModel>(), std::make_shared<RgbModel>(24), &typeid(ConvertGrayTo), 1,
         24, {7}, rgba({0xFF070707})},
        {"bitonal to gray", std::make_shared<BitonalModel>(), std::make_shared<RgbGrayModel>(),
         &typeid(ConvertBitonalTo), 3, 8, {0x80}, {255}},
        {"bitonal to rgb", std::make_shared<BitonalModel>(), std::make_shared<RgbModel>(24),
         &typeid(ConvertBitonalTo), 1, 24, {0x00}, rgba({0xFF000000})},
        {"palette to rgb", threeColours(), std::make_shared<RgbModel>(24), &typeid(ConvertPaletteTo), 1, 24, {1},
         rgba({0xFF00FF00})},
        // A palette target is reported as the ramp the rows index.
        {"gray to palette", std::make_shared<RgbGrayModel>(), threeColours(), &typeid(ConvertGrayTo), 2, 8, {200},
         {200}},
        {"rgb to gray passes", std::make_shared<RgbModel>(), std::make_shared<RgbGrayModel>(), nullptr, 1, 32,
         rgba({0x01020304}), rgba({0x01020304})},
        {"generic to rgb passes", std::make_shared<DataModel>(kSampleUnsigned, 1, 8), std::make_shared<RgbModel>(24),
         nullptr, 0, 8, {42}, {42}},
        {"gray to gray passes", std::make_shared<RgbGrayModel>(), std::make_shared<RgbGrayModel>(), nullptr, 3, 8,
         {42}, {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* input = new MemoryRows(*c.source, 1, {c.in});
        ImraFilters::PromoteDataModel promote(input, *c.target);
        ASSERT_TRUE(promote.isReady());
        if (c.rowSource == nullptr) {
            EXPECT_EQ(promote.getInput(0), input);
        } else {
            // typeid on the dereferenced pointer gives its dynamic type, so the test sees which
            // converter promote placed in front of its input.
            EXPECT_EQ(std::type_index(typeid(*promote.getInput(0))), std::type_index(*c.rowSource));
        }
        EXPECT_EQ(promote.getDataModel().getKind(), c.kind);
        EXPECT_EQ(promote.getDataModel().getBitsUsed(), c.bitsUsed);
        EXPECT_EQ(promote.getRemainingRows(), 1);
        // The single row is compared, and afterwards no rows remain.
        EXPECT_EQ(imratest::pullRows(promote, c.out.size())[0], c.out);
        EXPECT_EQ(promote.getRemainingRows(), 0);
    }

    // Without an input, promote is not ready, getNextRow returns 0, and the 0x5A marker in the
    // buffer stays untouched.
    ImraFilters::PromoteDataModel none(nullptr, RgbModel(24));
    EXPECT_FALSE(none.isReady());
    DataBuffer row(8);
    row.getData()[0] = 0x5A;
    EXPECT_EQ(none.getNextRow(row), 0);
    EXPECT_EQ(row.getData()[0], 0x5A);
    EXPECT_EQ(none.getRemainingRows(), 0);
}

}  // namespace
