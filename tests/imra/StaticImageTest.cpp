// Static images over a caller's buffer: construction, geometry, reads in
// each orientation, pastes straight into the buffer and through the
// copier, transparent pastes, blends, column pastes, clearing, and the
// refusals.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/PixelBlitterClasses.h"
#include "imra/StaticImage.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::noiseGrid;
using imratest::oriented;
using imratest::raised;
using imratest::rawModel;
using imratest::rowsOf;

namespace {

// Members are destroyed in reverse order, so _image goes before the _pixels buffer it was built
// over.
class StaticImageTest : public imratest::SessionTest {
protected:
    // A static image of GRID over a buffer whose rows are padded to 8 bytes.
    void wrap(const Grid& grid, const DataModel& model) {
        // bytesPerRow gives the padded row length, e.g. 16 bytes for 13 8-bit pixels.
        const auto pitch = static_cast<size_t>(bytesPerRow(grid.width, model.getPixelType()));
        _pixels.assign(pitch * static_cast<size_t>(grid.height), 0);
        for (int32_t y = 0; y < grid.height; ++y) {
            // packRow lays out one row's pixels in the bytes of the pixel type, so 1-bit rows are
            // packed.
            const std::vector<uint8_t> row =
                imratest::packRow(grid.pixels.data() + static_cast<size_t>(y) * grid.width, grid.width,
                                  model.getPixelType());
            std::copy(row.begin(), row.end(), _pixels.begin() + static_cast<ptrdiff_t>(pitch * y));
        }
        _image = std::make_unique<StaticImage>();
        // The image works over _pixels directly, which is how pastes into it can be seen in the
        // buffer.
        _image->construct(_pixels.data(), Size(grid.width, grid.height), model);
    }

    Grid readBack(int32_t orientation = kTopDown) {
        std::unique_ptr<RowProviderInterface> rows(_image->read(*_image->getSize(), Offset(0, 0), orientation));
        return gridOf(*rows);
    }

    std::vector<uint8_t> _pixels;
    std::unique_ptr<StaticImage> _image;
};

// The grid expected after an opaque paste of PATCH at (x, y).
Grid overlaid(Grid grid, const Grid& patch, int32_t x, int32_t y) {
    for (int32_t r = 0; r < patch.height; ++r)
        for (int32_t c = 0; c < patch.width; ++c)
            grid.at(x + c, y + r) = patch.at(c, r);
    return grid;
}

TEST_F(StaticImageTest, ConstructionAndGeometry) {
    StaticImage image;
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    // A null buffer gives code 7 with the tiled image's construct name.
    EXPECT_EQ(raised([&] { image.construct(nullptr, Size(4, 4), *model); }),
              std::make_pair(7, std::string("TiledImage::construct")));
    std::vector<uint8_t> bytes(64);
    // A zero width gives code 2.
    EXPECT_EQ(raised([&] { image.construct(bytes.data(), Size(0, 4), *model); }).first, 2);
    image.construct(bytes.data(), Size(13, 4), *model);
    int32_t rows = 0;
    int32_t columns = 0;
    image.getTileGrid(rows, columns);
    // A static image is one tile the size of the whole image.
    EXPECT_EQ(std::make_pair(rows, columns), std::make_pair(1, 1));
    Size tile;
    image.getTileSize(tile);
    EXPECT_EQ(std::make_pair(tile.width, tile.height), std::make_pair(13, 4));
    // 13 pixels padded up to 16 bytes.
    EXPECT_EQ(image.getBytesPerRow(), 16);
    EXPECT_EQ(raised([&] { image.addReactor(nullptr); }), std::make_pair(2, std::string("StaticImage::addReactor")));
}

TEST_F(StaticImageTest, ReadsInEveryOrientation) {
    for (const int32_t type : {kPixel1Bit, kPixel8Bit, kPixel32Bit}) {
        const std::unique_ptr<DataModel> model = rawModel(type);
        // 37 x 11 is odd in both directions, so packed 1-bit rows end partway through a byte.
        const Grid source = noiseGrid(37, 11, type, 3);
        wrap(source, *model);
        for (int32_t o = 0; o < 8; ++o)
            EXPECT_EQ(readBack(o), oriented(source, o)) << "type " << type << " orientation " << o;
        // A 3 x 2 region read in orientation 0: three rows of two pixels.
        std::unique_ptr<RowProviderInterface> rows(_image->read(Size(3, 2), Offset(30, 8), 0));
        EXPECT_EQ(gridOf(*rows), oriented(imratest::region(source, 30, 8, 3, 2), 0));
        // Columns 35 to 37 run past the last column, 36, and the refusal has code 0.
        EXPECT_EQ(raised([&] { _image->read(Size(3, 2), Offset(35, 8), 0); }),
                  std::make_pair(0, std::string("Image::read: Region Out Of Bounds")));
    }
}

TEST_F(StaticImageTest, PastesStraightAndThroughTheCopier) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const Grid ground = noiseGrid(13, 12, kPixel8Bit, 5);
    struct Case {
        int32_t x, y, w, h;
    };
    // Whole rows go straight into the buffer; anything narrower or moved
    // goes through the copier and leaves the pixels beside it.
    for (const Case c : {Case{0, 5, 13, 7}, Case{1, 5, 12, 4}, Case{0, 0, 3, 12}, Case{12, 11, 1, 1}}) {
        wrap(ground, *model);
        const Grid patch = noiseGrid(c.w, c.h, kPixel8Bit, 6);
        _image->paste(rowsOf(patch, *model).release(), Offset(c.x, c.y), false);
        EXPECT_EQ(readBack(), overlaid(ground, patch, c.x, c.y)) << c.x << "," << c.y;
    }
    // Two columns from column 12 need column 13, one past the last.
    EXPECT_EQ(raised([&] { _image->paste(rowsOf(Grid(2, 2), *model).release(), Offset(12, 0), false); }),
              std::make_pair(0, std::string("StaticImage::paste: Region Out Of Bounds")));
    // Rows 13 long would run down 13 of its 12 rows.
    EXPECT_EQ(raised([&] { _image->pasteColumns(rowsOf(Grid(13, 2), *model).release(), Offset(0, 0)); }),
              std::make_pair(0, std::string("StaticImage::pasteColumns: Region Out Of Bounds")));
}

TEST_F(StaticImageTest, ColumnsTransparencyBlendsAndClearing) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel16Bit);
    const Grid ground = noiseGrid(13, 12, kPixel16Bit, 7);
    wrap(ground, *model);
    // Each source row runs up its column, its last pixel on the origin's row.
    const Grid patch = noiseGrid(9, 4, kPixel16Bit, 8);
    // Patch row r goes to column 3 + r and pixel j to row 2 + 8 - j, so row 0 fills column 3 from
    // row 10 up to row 2.
    _image->pasteColumns(rowsOf(patch, *model).release(), Offset(3, 2));
    Grid expected = ground;
    for (int32_t r = 0; r < patch.height; ++r)
        for (int32_t j = 0; j < patch.width; ++j)
            expected.at(3 + r, 2 + patch.width - 1 - j) = patch.at(j, r);
    EXPECT_EQ(readBack(), expected);

    // RGBA rows: alpha 0 leaves the buffer, opaque (0, 1, 0) comes out black.
    const RgbModel rgba(32);
    const Grid under = noiseGrid(5, 2, kPixel32Bit, 9);
    wrap(under, rgba);
    Grid keyed(4, 1);
    keyed.pixels = {0x00FFFFFF, 0xFF000100, 0x7F102030, 0xFF0000FF};
    _image->paste(rowsOf(keyed, rgba).release(), Offset(1, 1), true);
    Grid pasted = under;
    pasted.at(2, 1) = 0xFF000000;
    // A pixel with alpha 0x7F is written with its colour and alpha 0xFF.
    pasted.at(3, 1) = 0xFF102030;
    pasted.at(4, 1) = 0xFF0000FF;
    EXPECT_EQ(readBack(), pasted);

    // Blends mix by the blitter's tables; opacity 0 leaves the buffer.
    const RgbModel rgb(24);
    Grid over(2, 1);
    over.pixels = {0xFF123456, 0xFF654321};
    // Opacity 0 must leave the buffer as the transparent paste left it.
    _image->blend(rowsOf(over, rgb).release(), Offset(0, 0), 0, false);
    EXPECT_EQ(readBack(), pasted);
    _image->blend(rowsOf(over, rgb).release(), Offset(0, 0), 200, false);
    // The expected pixels come from applying the same opacity-200 tables to each destination pixel
    // in place.
    const ImraBlit::BlendTables tables(200);
    for (int32_t x = 0; x < 2; ++x) {
        auto d = static_cast<uint32_t>(pasted.at(x, 0));
        tables.blend(reinterpret_cast<uint8_t*>(&d), static_cast<uint32_t>(over.at(x, 0)));
        pasted.at(x, 0) = d;
    }
    EXPECT_EQ(readBack(), pasted);

    _image->setClearColor(PixelValue(kRgbaValue, 0xFFABCDEF));
    _image->clear();
    // Clearing fills all 5 x 2 pixels with the clear colour.
    EXPECT_EQ(readBack().pixels, std::vector<uint64_t>(10, 0xFFABCDEF));

    // Only RGB images blend.
    wrap(ground, *model);
    // Over the 16-bit model blend is refused with code 3.
    EXPECT_EQ(raised([&] { _image->blend(rowsOf(over, rgb).release(), Offset(0, 0), 9, false); }),
              std::make_pair(3, std::string("StaticImage:blend")));
}

}  // namespace
