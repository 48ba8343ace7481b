// The key colour mapper's rows and keys for RGB, gray and palette sources,
// its value conversion, and the dead-man row provider that owns the image
// it reads.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/DeadmanImageRowProvider.h"
#include "imra/KeyColorMapper.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::rowsOf;

namespace {

// Builds a one-row grid whose width is the pixel count, so each case's input list becomes exactly
// one image row.
Grid rowOf(const std::vector<uint64_t>& pixels) {
    Grid g(static_cast<int32_t>(pixels.size()), 1);
    g.pixels = pixels;
    return g;
}

TEST(KeyColorMapperTest, RowsAndKeys) {
    RgbGrayModel gray;
    // Gray levels 10 and 20 are made fully transparent; the gray case expects the lower one, 10,
    // as the key, and level 20 is rewritten to it.
    gray.setAlpha(10, 0);
    gray.setAlpha(20, 0);
    uint32_t firstClear[256];
    uint32_t opaque[256];
    for (uint32_t i = 0; i < 256; ++i)
        firstClear[i] = opaque[i] = 0xFF000000u | i;
    // Entries 0 and 9 get alpha 0 and entry 4 a partial alpha. The palette case expects index 0 as
    // key, 9 folded onto 0, and 4 left alone, while the all-opaque table leaves every index as it
    // was.
    firstClear[0] = 0;
    firstClear[9] = 0x00123456;
    firstClear[4] = 0x80000004;  // partly transparent keeps its index
    struct Case {
        const char* what;
        std::shared_ptr<DataModel> model;
        std::vector<uint64_t> in;
        std::vector<uint64_t> out;
        uint64_t key;
        int32_t keyType;
    };
    // With 32-bit RGBA the key is 0x100. The fully clear pixel becomes 0x00000100, an opaque or
    // partly clear pixel of the key colour 0x000100 moves to 0xFF000000, and every other pixel
    // comes out with alpha 0xFF. The 24-bit case passes its row through unchanged.
    const Case cases[] = {
        {"RGBA", std::make_shared<RgbModel>(32),
         {0x00ABCDEF, 0xFF000100, 0x80000100, 0x12345678, 0xFF0000FF},
         {0x00000100, 0xFF000000, 0xFF000000, 0xFF345678, 0xFF0000FF}, 0x100, kRgbaValue},
        {"RGB", std::make_shared<RgbModel>(24), {0x00ABCDEF, 0xFF000100}, {0x00ABCDEF, 0xFF000100}, 0x100, kRgbaValue},
        {"gray", std::shared_ptr<DataModel>(gray.clone()), {5, 10, 20, 255}, {5, 10, 10, 255}, 10, kGrayValue},
        {"palette", std::make_shared<RgbPaletteModel>(256, firstClear), {0, 9, 4, 200}, {0, 0, 4, 200}, 0,
         kPaletteValue},
        {"opaque palette", std::make_shared<RgbPaletteModel>(256, opaque), {0, 9, 4}, {0, 9, 4}, 0,
         kPaletteValue},
    };
    for (const Case& c : cases) {
        const Grid in = rowOf(c.in);
        // The input row is written twice, so one read can be seen to drop the remaining count from
        // 2 to 1.
        Grid twice(in.width, 2);
        std::copy(in.pixels.begin(), in.pixels.end(), twice.pixels.begin());
        std::copy(in.pixels.begin(), in.pixels.end(), twice.pixels.begin() + in.width);
        KeyColorMapper mapper(rowsOf(twice, *c.model).release());
        PixelValue key;
        // The key is read before any row, so it comes from the source model alone.
        mapper.getKeyValue(key);
        EXPECT_EQ(key.value, c.key) << c.what;
        EXPECT_EQ(key.type, c.keyType) << c.what;
        EXPECT_EQ(mapper.getRemainingRows(), 2) << c.what;
        DataBuffer row(static_cast<int32_t>(mapper.getBytesPerRow()));
        EXPECT_EQ(mapper.getNextRow(row), 1);
        EXPECT_EQ(mapper.getRemainingRows(), 1) << c.what;
        std::vector<uint64_t> got(c.in.size());
        // Unpacking by the model's pixel type turns the packed row bytes back into one value per
        // pixel, for comparison with the case's list.
        imratest::unpackRow(row.getData(), in.width, c.model->getPixelType(), got.data());
        EXPECT_EQ(got, c.out) << c.what;
    }
}

TEST(KeyColorMapperTest, ValueConversion) {
    KeyColorMapper rgba(rowsOf(Grid(1, 1), RgbModel(32)).release());
    struct Case {
        uint64_t in, out;
    };
    // Unlike rows, values keep a partial alpha.
    for (const Case c : {Case{0x7F000100, 0x7F000100}, Case{0xFF000100, 0xFF000000}, Case{0x00ABCDEF, 0x00000100},
                         Case{0x80123456, 0x80123456}}) {
        // The fully clear 0x00ABCDEF becomes the key 0x00000100, and the opaque key colour
        // 0xFF000100 moves to 0xFF000000, as in rows.
        PixelValue v(kRgbaValue, c.in);
        rgba.convertPixelValue(v);
        EXPECT_EQ(v.value, c.out) << std::hex << c.in;
    }
    RgbGrayModel gray;
    gray.setAlpha(30, 0);
    gray.setAlpha(40, 0);
    // With levels 30 and 40 transparent, level 40 converts to 30, the lower of the two, as the row
    // test found with 10 and 20.
    KeyColorMapper levels(rowsOf(Grid(1, 1), gray).release());
    PixelValue v(kGrayValue, 40);
    levels.convertPixelValue(v);
    EXPECT_EQ(v.value, 30u);
    // No input: the filter's own error.
    EXPECT_EQ(imratest::raised([] { KeyColorMapper none(nullptr); }).first, 1);
}

class DeadmanTest : public imratest::SessionTest {};

TEST_F(DeadmanTest, ServesTheImageItOwns) {
    const std::unique_ptr<DataModel> model = imratest::rawModel(kPixel8Bit);
    const Grid source = imratest::noiseGrid(70, 30, kPixel8Bit, 5);
    {
        DeadmanImageRowProvider rows(new Image(rowsOf(source, *model).release(), 1));
        EXPECT_EQ(rows.isAvailable(), 1);
        EXPECT_TRUE(rows.isReady());
        // 72 bytes per row for 70 one-byte pixels, so the row is longer than its pixels, while the
        // column extent still reports all 70 columns from 0.
        EXPECT_EQ(rows.getBytesPerRow(), 72);
        int32_t first = -1, count = -1;
        EXPECT_TRUE(rows.getColumnExtent(first, count));
        EXPECT_EQ(std::make_pair(first, count), std::make_pair(0, 70));
        // gridOf reads every row, so afterwards none remain.
        EXPECT_EQ(gridOf(rows), source);
        EXPECT_EQ(rows.getRemainingRows(), 0);
    }  // the image goes with the provider; the session's leak check would see it
    // A provider built on no image reports itself unavailable and empty everywhere, and getNextRow
    // returns 0.
    DeadmanImageRowProvider empty(nullptr);
    EXPECT_EQ(empty.isAvailable(), 0);
    EXPECT_FALSE(empty.isReady());
    EXPECT_EQ(empty.getSize().width, 0);
    EXPECT_EQ(empty.getBytesPerRow(), 0);
    DataBuffer row(8);
    EXPECT_EQ(empty.getNextRow(row), 0);
    EXPECT_EQ(empty.getRemainingRows(), 0);
    int32_t first = -1, count = -1;
    EXPECT_FALSE(empty.getColumnExtent(first, count));
}

}  // namespace
