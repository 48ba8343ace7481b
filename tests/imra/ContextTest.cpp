// Image contexts: the five unit widths over every pixel type, leniency and
// the access codes, the tile cache and its reactor, spans across tile
// borders, whole tiles, contexts on static images, and the direct tile
// context.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/ImageContexts.h"
#include "imra/StaticImage.h"
#include "imra/TiledImage.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::noiseGrid;
using imratest::raised;
using imratest::rawModel;
using imratest::rowsOf;

namespace {

class ContextTest : public imratest::SessionTest {
protected:
    // The row provider is released from its unique_ptr and handed to the Image constructor
    // together with the code.
    std::unique_ptr<Image> build(const Grid& grid, const DataModel& model, int32_t code) {
        return std::make_unique<Image>(rowsOf(grid, model).release(), code);
    }

    // Reads the whole image from the origin and collects it into a Grid to compare against.
    static Grid readBack(const Image& image) {
        std::unique_ptr<RowProviderInterface> rows(image.read(*image.getSize(), Offset(0, 0)));
        return gridOf(*rows);
    }

    // Packs row y of the grid, whose pixels are stored row after row, into the byte layout of the
    // pixel type.
    static std::vector<uint8_t> rowBytes(const Grid& g, int32_t y, int32_t pixelType) {
        return imratest::packRow(&g.pixels[static_cast<size_t>(y) * g.width], g.width, pixelType);
    }
};

// Reads unit X of width W out of a packed row, as the accessors see it.
uint64_t unitOf(const std::vector<uint8_t>& row, int32_t width, int64_t x) {
    // One-bit units are taken most significant bit first: unit 10 is byte 1, shifted right by 5.
    if (width == 0)
        return row[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1;
    const int32_t bytes = kUnitBits[width] / 8;
    uint64_t v = 0;
    // The unit's bytes are copied into the low addresses of a zeroed word, so on a little-endian
    // host the first byte becomes the least significant.
    std::memcpy(&v, &row[static_cast<size_t>(x * bytes)], static_cast<size_t>(bytes));
    return v;
}

TEST_F(ContextTest, EveryUnitWidthOverEveryPixelType) {
    // Images two tiles wide; the context covers whole rows, so that every
    // unit of each width lies inside it.
    struct Case {
        int32_t pixelType;
        int32_t width;
        int32_t code;
    };
    const Case cases[] = {{kPixel1Bit, 1024, 3}, {kPixel8Bit, 256, 1}, {kPixel16Bit, 256, 1},
                          {kPixel32Bit, 128, 0}, {kPixel64Bit, 128, 0}};
    for (const Case& c : cases) {
        const std::unique_ptr<DataModel> model = rawModel(c.pixelType);
        const Grid source = noiseGrid(c.width, 3, c.pixelType, 61);
        const std::unique_ptr<Image> image = build(source, *model, c.code);
        // Judging by these tests, the first argument 0 is read-only access (writes through it
        // raise "ReadOnly") and the second is the number of cached tiles.
        std::unique_ptr<ImageContext> reader(image->createContext(0, 2));
        ImageContextRep& r = *reader->getRep();
        // For example, 1024 one-bit pixels give 1024 bits: 1024 one-bit units, 128 eight-bit units
        // and 16 sixty-four-bit units.
        const int64_t rowBits = int64_t{c.width} * imratest::bitsOf(c.pixelType);
        for (int32_t w = 0; w < kUnitWidthCount; ++w) {
            const std::vector<uint8_t> row = rowBytes(source, 2, c.pixelType);
            // Stepping by 7 samples units from both tiles of row 2 without reading each one.
            for (int64_t x = 0; x < rowBits / kUnitBits[w]; x += 7) {
                const int32_t ux = static_cast<int32_t>(x);
                const uint64_t expected = unitOf(row, w, x);
                const uint64_t got = w == 0   ? r.get1Bit(ux, 2)
                                     : w == 1 ? r.get8Bit(ux, 2)
                                     : w == 2 ? r.get16Bit(ux, 2)
                                     : w == 3 ? r.get32Bit(ux, 2)
                                              : r.get64Bit(ux, 2);
                ASSERT_EQ(got, expected) << "type " << c.pixelType << " width " << kUnitBits[w] << " unit " << x;
            }
        }
        // Writes in one width read back in the pixel's own.
        std::unique_ptr<ImageContext> writer(image->createContext(1, 1));
        ImageContextRep& wr = *writer->getRep();
        // 64-bit unit 1 is bytes 8 to 15 of row 0; 8-bit unit 3 is byte 3 of row 1; 1-bit unit 5
        // is mask 0x80 >> 5 = 0x04 of byte 0, matching the patches below.
        wr.put64Bit(1, 0, 0x0123456789ABCDEFull);
        wr.put8Bit(3, 1, 0x5A);
        wr.put1Bit(5, 1, 1);
        wr.flush();
        // The expected grid is built by patching the packed rows and unpacking them, so one set of
        // patches serves every pixel type.
        Grid expected = source;
        std::vector<uint8_t> row0 = rowBytes(source, 0, c.pixelType);
        std::vector<uint8_t> row1 = rowBytes(source, 1, c.pixelType);
        const uint64_t word = 0x0123456789ABCDEFull;
        std::memcpy(&row0[8], &word, 8);
        row1[3] = 0x5A;
        row1[0] |= 0x04;
        imratest::unpackRow(row0.data(), c.width, c.pixelType, &expected.pixels[0]);
        imratest::unpackRow(row1.data(), c.width, c.pixelType, &expected.pixels[static_cast<size_t>(c.width)]);
        // The writer is destroyed before reading back, which releases any tile it still holds.
        writer.reset();
        EXPECT_EQ(readBack(*image), expected) << "type " << c.pixelType;
    }
}

TEST_F(ContextTest, LeniencyAndAccess) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const std::unique_ptr<Image> image = build(noiseGrid(100, 100, kPixel8Bit, 3), *model, 1);
    // A read-only 10 by 10 context at the origin, with strict bounds to begin with.
    std::unique_ptr<ImageContext> context(image->createContext(0, Size(10, 10), Offset(0, 0), 1));
    ImageContextRep& c = *context->getRep();
    EXPECT_EQ(raised([&] { c.get8Bit(10, 0); }), std::make_pair(2, std::string("Out of bounds request")));
    c.setStrictBounds(false);
    c.setOutOfBoundsValue(PixelValue(kRaw8BitValue, 0x1234));
    // Lenient reads return the out-of-bounds value cut to the unit width: 0x1234 gives 0x34 in 8
    // bits and 0x1234 in 16 or 32.
    EXPECT_EQ(c.get8Bit(10, 0), 0x34) << "the value's low byte";
    // 16-bit unit 5 covers bytes 10 and 11, past the 10-byte row, so it counts as out of bounds.
    EXPECT_EQ(c.get16Bit(5, 0), 0x1234);
    EXPECT_EQ(c.get32Bit(3, 11), 0x1234u);
    EXPECT_EQ(raised([&] { c.put8Bit(10, 0, 1); }).first, 2) << "leniency does not apply to writes";
    EXPECT_EQ(raised([&] { c.put8Bit(5, 5, 1); }),
              std::make_pair(1, std::string("Attempted Write with a ReadOnly Context")));
    // A fill at column 20 on a read-only context is both out of bounds and a write; code 1, the
    // access error, is what comes out.
    EXPECT_EQ(raised([&] { c.fillSpan(20, 0, 5, PixelValue(kRaw8BitValue)); }).first, 1)
        << "access is tested before the bounds";
    // Columns 8 to 10 reach past the row; spans still raise code 2 after leniency is on, before
    // the null buffer is used.
    EXPECT_EQ(raised([&] { c.getSpan(0, 8, 3, nullptr); }).first, 2);
    // setStrictBounds, either way, puts the out-of-bounds value back to 0.
    c.setStrictBounds(false);
    EXPECT_EQ(c.get8Bit(10, 0), 0);
    c.setOutOfBoundsValue(PixelValue(kRaw8BitValue, 7));
    c.setStrictBounds(true);
    c.setStrictBounds(false);
    EXPECT_EQ(c.get8Bit(10, 0), 0);
    // A read-only context asked for no cache keeps one tile.
    std::unique_ptr<ImageContext> uncached(image->createContext(0, 0));
    // Compares the bottom-right pixel of the image against the grid read back from it.
    EXPECT_EQ(uncached->getRep()->get8Bit(99, 99), readBack(*image).at(99, 99));
}

TEST_F(ContextTest, SixteenBitUnitsOnEightBitPixels) {
    const std::unique_ptr<Image> image =
        std::make_unique<Image>(Size(20, 2), *rawModel(kPixel8Bit), PixelValue(kRaw8BitValue), 5);
    std::unique_ptr<ImageContext> context(image->createContext(1, 1));
    // 16-bit unit 3 covers pixels 6 and 7; the low byte 0xAA lands in pixel 6, and pixels 5 and 8
    // keep the clear value 0.
    context->getRep()->put16Bit(3, 1, 0xBBAA);
    context.reset();
    const Grid g = readBack(*image);
    EXPECT_EQ(g.at(6, 1), 0xAAu);
    EXPECT_EQ(g.at(7, 1), 0xBBu);
    EXPECT_EQ(g.at(5, 1), 0u);
    EXPECT_EQ(g.at(8, 1), 0u);
}

TEST_F(ContextTest, CachedTilesFollowOtherWriters) {
    const RgbModel rgb(32);
    // 200 by 200 pixels of 32 bits cleared to 1; the reader below keeps up to 4 tiles.
    const std::unique_ptr<Image> image = std::make_unique<Image>(Size(200, 200), rgb, PixelValue(kRgbaValue, 1), 0);
    std::unique_ptr<ImageContext> reader(image->createContext(0, 4));
    ImageContextRep& r = *reader->getRep();
    EXPECT_EQ(r.get32Bit(70, 70), 1u);
    // Another context commits the tile.
    std::unique_ptr<ImageContext> writer(image->createContext(1, 1));
    uint8_t* tile = nullptr;
    // The fill below covers 64 by 64 pixels, and pixel (70, 70) lies in tile row 1, column 1,
    // which the reader has already cached.
    writer->getRep()->lockTile(1, 1, tile);
    std::fill(reinterpret_cast<uint32_t*>(tile), reinterpret_cast<uint32_t*>(tile) + 64 * 64, 0xCAFEu);
    writer->getRep()->commitTile();
    EXPECT_EQ(r.get32Bit(70, 70), 0xCAFEu) << "the next access reads the new pixels";
    // A write-mode context holds its tile write-locked; its pixels reach
    // the image when it moves on to another tile.
    writer->getRep()->put32Bit(5, 5, 0xD00D);
    writer->getRep()->put32Bit(150, 150, 0xF00D);
    // Writing (150, 150) moved the writer to another tile, so tile (0, 0) with 0xD00D was released
    // and the reader sees it.
    EXPECT_EQ(r.get32Bit(5, 5), 0xD00Du);
    writer.reset();
    // Tile (2, 2) is only released when the writer is destroyed.
    EXPECT_EQ(r.get32Bit(150, 150), 0xF00Du);
    // More tiles than slots: the ring drops the oldest and reads it again.
    const Grid all = readBack(*image);
    // Sample columns 0, 45, 90, 135, 180 and rows 0, 40, 80, 120, 160 touch more tiles than the 4
    // slots; the second pass reads evicted tiles again.
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t y = 0; y < 200; y += 40)
            for (int32_t x = 0; x < 200; x += 45)
                ASSERT_EQ(r.get32Bit(x, y), all.at(x, y)) << x << "," << y;
}

TEST_F(ContextTest, SpansAcrossTileBorders) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel32Bit);
    const Grid source = noiseGrid(200, 100, kPixel32Bit, 71);
    // 200 by 100 pixels of 32 bits; columns 54 to 73 cross the border at 64 between tile columns 0
    // and 1.
    std::unique_ptr<Image> image = build(source, *model, 0);
    TiledImage& tiled = *static_cast<TiledImage*>(image->getRep());
    {
        std::unique_ptr<ImageContext> context(image->createContext(1, 1));
        ImageContextRep& c = *context->getRep();
        // 20 pixels from 10 before the 64-pixel border touch two tiles.
        TiledImage* watched = &tiled;
        // Logs every tile the image reports as modified, in order.
        struct Reads : ImageReactorInterface {
            void tileModified(int32_t row, int32_t column) override { tiles.emplace_back(row, column); }
            std::vector<std::pair<int32_t, int32_t>> tiles;
        } log;
        watched->addReactor(&log);
        std::vector<uint32_t> span(20);
        c.getSpan(3, 54, 20, reinterpret_cast<uint8_t*>(span.data()));
        for (int32_t i = 0; i < 20; ++i)
            EXPECT_EQ(span[static_cast<size_t>(i)], source.at(54 + i, 3));
        std::vector<uint32_t> ones(20, 0x01010101);
        c.putSpan(3, 54, 20, reinterpret_cast<uint8_t*>(ones.data()));
        // Exactly two entries, one per tile, so the getSpan before the putSpan logged nothing.
        EXPECT_EQ(log.tiles, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}}));
        // Row 99 across 200 pixels touches four tile columns (0-63, 64-127, 128-191, 192-199),
        // adding four entries.
        c.fillSpan(99, 0, 200, PixelValue(kRaw32BitValue, 0x77));
        // Removed before the log leaves scope, so the image keeps no pointer to it.
        watched->removeReactor(&log);
        EXPECT_EQ(log.tiles.size(), 2u + 4u);
    }
    Grid expected = source;
    for (int32_t i = 0; i < 20; ++i)
        expected.at(54 + i, 3) = 0x01010101;
    for (int32_t x = 0; x < 200; ++x)
        expected.at(x, 99) = 0x77;
    EXPECT_EQ(readBack(*image), expected);
}

TEST_F(ContextTest, OneBitSpansDefineTheirSpareBits) {
    const BitonalModel model;
    const std::unique_ptr<Image> image = std::make_unique<Image>(Size(600, 2), model, PixelValue(kBitonalValue, 1), 3);
    std::unique_ptr<ImageContext> context(image->createContext(1, 1));
    ImageContextRep& c = *context->getRep();
    // Pixels 509 to 514 of row 0 become 0 on an image cleared to 1.
    c.fillSpan(0, 509, 6, PixelValue(kBitonalValue, 0));
    c.setOutOfBoundsValue(PixelValue(kBitonalValue, 0xFF));
    uint8_t bytes[2] = {0x5A, 0x5A};
    // Ten bits from 507: 11 000000 11, so byte 0 is 1100 0000 = 0xC0 and byte 1 is 11 followed by
    // six bits of 0xFF.
    c.getSpan(0, 507, 10, bytes);
    // Pixels 507, 508 white, 509..514 black, 515, 516 white; the spare six
    // bits of the last byte are the out-of-bounds value's.
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(bytes[1], 0xFF);
}

TEST_F(ContextTest, WholeTiles) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel16Bit);
    // 300 by 200 pixels of 16 bits cleared to 9; tile (1, 2) starts at pixel (256, 128), so tiles
    // here are 128 pixels square and 200 rows give only tile rows 0 and 1.
    const std::unique_ptr<Image> image = std::make_unique<Image>(Size(300, 200), *model, PixelValue(kRaw16BitValue, 9), 1);
    std::unique_ptr<ImageContext> reader(image->createContext(0, 1));
    ImageContextRep& r = *reader->getRep();
    uint8_t* data = nullptr;
    EXPECT_FALSE(r.tileHasContent(1, 2));
    r.setOutOfBoundsValue(PixelValue(kRaw16BitValue, 0x4444));
    r.lockTile(1, 2, data);
    EXPECT_EQ(data[0], 0x44) << "a blank tile is given out in the out-of-bounds value";
    // The tile locked above is still held, so a second lock raises code 0.
    EXPECT_EQ(raised([&] { r.lockTile(0, 0, data); }), std::make_pair(0, std::string("Tile Already Allocated")));
    // A read-only context may not commit, giving code 1.
    EXPECT_EQ(raised([&] { r.commitTile(); }).first, 1);
    r.releaseTile();
    EXPECT_TRUE(r.commitTile()) << "nothing held";
    // Tile row 2 would start at pixel row 256, past the image's 200 rows.
    EXPECT_EQ(raised([&] { r.lockTile(2, 0, data); }).first, 2) << "outside the grid";

    std::unique_ptr<ImageContext> writer(image->createContext(1, 1));
    writer->getRep()->lockTile(1, 2, data);
    // These bytes form pixel (256, 128) as 0x4321, low byte first.
    data[0] = 0x21;
    data[1] = 0x43;
    writer->getRep()->commitTile();
    EXPECT_TRUE(r.tileHasContent(1, 2));
    EXPECT_EQ(r.get16Bit(256, 128), 0x4321);
    EXPECT_EQ(r.get16Bit(257, 128), 9) << "the rest of the blank tile took the image's clear colour";
}

TEST_F(ContextTest, ContextsOnStaticImages) {
    // 13 pixels of 8 bits: rows padded to 16 bytes.
    std::vector<uint8_t> pixels(16 * 5, 0);
    StaticImage still;
    // The image is built over the caller's buffer, which must stay alive while it is used.
    still.construct(pixels.data(), Size(13, 5), *rawModel(kPixel8Bit));
    {
        std::unique_ptr<ImageContextRep> context(still.createContext(0, Size(13, 5), Offset(0, 0), 1));
        context->put8Bit(12, 4, 0x99);
        EXPECT_EQ(pixels[16 * 4 + 12], 0x99) << "static contexts write straight into the buffer, any access mode";
        const uint8_t run[] = {1, 2, 3, 4, 5};
        // Row 2, columns 8 to 12, land at bytes 32 + 8 to 32 + 12 of the buffer.
        context->putSpan(2, 8, 5, run);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 16 * 2 + 8, pixels.begin() + 16 * 2 + 13),
                  std::vector<uint8_t>(run, run + 5));
        uint8_t back[5] = {};
        context->getSpan(2, 8, 5, back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(run, run + 5));
        uint8_t* data = nullptr;
        // The whole static image is one tile, whose data is the buffer itself.
        EXPECT_TRUE(context->lockTile(0, 0, data));
        EXPECT_EQ(data, pixels.data());
        EXPECT_TRUE(context->commitTile());
        EXPECT_TRUE(context->tileHasContent(0, 0));
        // Column 13 is past the 13-pixel width even though its padding byte exists in the buffer.
        EXPECT_EQ(raised([&] { context->get8Bit(13, 0); }).first, 2);
    }
    // A region 14 pixels wide does not fit the 13-pixel image, so creation raises code 0 before
    // anything is deleted.
    EXPECT_EQ(raised([&] { delete still.createContext(0, Size(14, 1), Offset(0, 0), 1); }),
              std::make_pair(0, std::string("Image::createContext: Region Out Of Bounds")));
}

TEST_F(ContextTest, DirectTileContext) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const Grid source = noiseGrid(300, 300, kPixel8Bit, 81);
    const std::unique_ptr<Image> image = build(source, *model, 1);
    TiledImage& tiled = *static_cast<TiledImage*>(image->getRep());
    Grid expected = source;
    {
        // Accesses the tiled image directly through two tile slots.
        DirectTileContextImp direct(tiled, 2);
        // Three tiles through two slots: the first goes back when reused.
        for (int32_t t = 0; t < 3; ++t) {
            // 8-bit tiles here are 128 pixels wide, so column t * 128 + 5 falls in tile column t
            // of tile row 0.
            EXPECT_EQ(direct.get8Bit(t * 128 + 5, 7), source.at(t * 128 + 5, 7));
            direct.put8Bit(t * 128 + 5, 7, static_cast<uint8_t>(200 + t));
            expected.at(t * 128 + 5, 7) = static_cast<uint64_t>(200 + t);
        }
        // Loading tile 2 reused the slot of tile 0, which was written back with 200 at (5, 7).
        EXPECT_EQ(readBack(*image).at(5, 7), 200u) << "written back when its slot was reused";
        // 32-bit unit 1 of row 290 covers pixels 4 to 7, receiving bytes 01, 02, 03, 04 in memory
        // order.
        direct.put32Bit(1, 290, 0x04030201);
        for (int32_t i = 0; i < 4; ++i)
            expected.at(4 + i, 290) = static_cast<uint64_t>(i + 1);
        uint8_t* data = nullptr;
        direct.lockTile(2, 0, data);
        // Pixel (7, 290) is row 290 - 256 = 34, column 7 inside tile (2, 0), so data[34 * 128 + 7]
        // holds the 4 just written.
        EXPECT_EQ(data[34 * 128 + 7], 4) << "slots are written back before a tile is given out";
        direct.releaseTile();
        std::vector<uint8_t> span(40, 3);
        // Columns 110 to 149 of row 10 cross the tile border at 128.
        direct.putSpan(10, 110, 40, span.data());
        for (int32_t i = 0; i < 40; ++i)
            expected.at(110 + i, 10) = 3;
        EXPECT_TRUE(direct.tileHasContent(0, 0));
    }
    EXPECT_EQ(readBack(*image), expected);
}

}  // namespace
