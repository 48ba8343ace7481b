// Tiled images: the constructions, reads and pastes in the eight
// orientations (whole bands and one tile per band), regions across tile
// borders, transparency, blending, column pastes, clearing, the settings
// and the reactors.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "ImraTestSupport.h"
#include "imra/ClientInterfaces.h"
#include "imra/ImageContexts.h"
#include "imra/KeyColorMapper.h"
#include "imra/RowDecomposers.h"
#include "imra/PixelBlitterClasses.h"
#include "imra/StaticImage.h"
#include "imra/SystemServices.h"
#include "imra/TiledImage.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::noiseGrid;
using imratest::oriented;
using imratest::raised;
using imratest::rawModel;
using imratest::rowsOf;

namespace {

// Records the tiles an image reports written.
struct TileLog : ImageReactorInterface {
    void tileModified(int32_t row, int32_t column) override { tiles.emplace_back(row, column); }
    std::vector<std::pair<int32_t, int32_t>> tiles;
};

// Records progress reports; answers false from report STOP_AT on.
struct ProgressLog : ProgressMonitor {
    bool reportProgress(int32_t step, int32_t total) override {
        reports.emplace_back(step, total);
        return stopAt < 0 || static_cast<int32_t>(reports.size()) < stopAt;
    }
    std::vector<std::pair<int32_t, int32_t>> reports;
    int32_t stopAt = -1;
};

class TiledImageTest : public imratest::SessionTest {
protected:
    // An image built from GRID's rows in frame orientation FRAME.
    std::unique_ptr<Image> build(const Grid& grid, const DataModel& model, int32_t frame = 0, int32_t code = 5) {
        return std::make_unique<Image>(rowsOf(grid, model).release(), frame, code);
    }

    static Grid readBack(const Image& image, int32_t orientation = kTopDown) {
        std::unique_ptr<RowProviderInterface> rows(image.read(*image.getSize(), Offset(0, 0), orientation));
        return gridOf(*rows);
    }

    // An empty image of WIDTH x HEIGHT whose blank tiles read as CLEAR.
    static std::unique_ptr<Image> blank(int32_t width, int32_t height, const DataModel& model, uint64_t clear,
                                        int32_t code) {
        return std::make_unique<Image>(Size(width, height), model, PixelValue(model.getPixelValueType(), clear), code);
    }

    static TiledImage& tiledOf(const Image& image) { return *static_cast<TiledImage*>(image.getRep()); }

    // Rebuilds IMAGE's tiles over a counting paging system, every tile
    // holding written data, and answers the system with its counts at 0.
    std::unique_ptr<imratest::CountingPagingSystem> countTiles(TiledImage& image, bool readOnly = false) {
        auto counting =
            std::make_unique<imratest::CountingPagingSystem>(*_session->getTemporaryPagingSystem(), readOnly);
        TileTable& table = image.getTileTable();
        int32_t rows = 0;
        int32_t columns = 0;
        table.getGrid(rows, columns);
        const VolumeHandle volume = counting->allocateVolume(rows, columns, image.getBytesPerTile());
        table.destroy();
        table.buildOver(image.getSize()->width, image.getSize()->height, table.getTileSizeCode(),
                        image.getDataModel().getPixelType(), counting.get(), volume);
        std::vector<uint8_t> zeros(static_cast<size_t>(rows) * columns * image.getBytesPerTile());
        std::vector<PageNumber> pages;
        for (int32_t i = 0; i < rows * columns; ++i)
            pages.push_back(i);
        counting->writePages(volume, pages.data(), rows * columns, zeros.data());
        counting->reset();
        return counting;
    }
};

Grid filled(int32_t width, int32_t height, uint64_t value) {
    Grid g(width, height);
    std::fill(g.pixels.begin(), g.pixels.end(), value);
    return g;
}

// GRID with PATCH drawn over it at (X, Y).
Grid overlaid(Grid grid, const Grid& patch, int32_t x, int32_t y) {
    for (int32_t r = 0; r < patch.height; ++r)
        for (int32_t c = 0; c < patch.width; ++c)
            grid.at(x + c, y + r) = patch.at(c, r);
    return grid;
}

// Sizes that are not multiples of the tile side, for each pixel type, with
// the tile-size code that cuts them into several tiles each way.
struct ShapeCase {
    int32_t pixelType;
    int32_t width;
    int32_t height;
    int32_t code;
};

constexpr ShapeCase kShapes[] = {
    {kPixel1Bit, 530, 600, 3}, {kPixel8Bit, 300, 270, 1},  {kPixel16Bit, 200, 150, 1},
    {kPixel32Bit, 150, 140, 0}, {kPixel64Bit, 130, 70, 0},
};

TEST_F(TiledImageTest, ReadsInEveryOrientation) {
    for (const bool chunked : {false, true}) {
        for (const ShapeCase& s : kShapes) {
            const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
            const Grid source = noiseGrid(s.width, s.height, s.pixelType, 7);
            const std::unique_ptr<Image> image = build(source, *model, 0, s.code);
            auto* tiled = static_cast<TiledImage*>(image->getRep());
            if (chunked)
                oneTilePerBand(tiled->getBytesPerTile());
            for (int32_t o = 0; o < 8; ++o)
                ASSERT_EQ(readBack(*image, o), oriented(source, o))
                    << "type " << s.pixelType << " orientation " << o << (chunked ? " chunked" : "");
        }
    }
}

TEST_F(TiledImageTest, BuildsInEveryFrameOrientation) {
    for (const bool chunked : {false, true}) {
        for (const ShapeCase& s : kShapes) {
            const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
            const Grid source = noiseGrid(s.width, s.height, s.pixelType, 11);
            if (chunked) {
                int32_t side = 0;
                tileSideForCode(s.code, side, side);
                oneTilePerBand(static_cast<int32_t>(bytesPerRow(side, s.pixelType)) * side);
            }
            for (int32_t f = 0; f < 8; ++f) {
                const std::unique_ptr<Image> image = build(source, *model, f, s.code);
                // Reading in the frame's own orientation gives the rows back.
                EXPECT_EQ(readBack(*image, orientationOfFrame(f)), source)
                    << "type " << s.pixelType << " frame " << f << (chunked ? " chunked" : "");
            }
        }
    }
}

TEST_F(TiledImageTest, BitonalFramesCombineBitsOfOneByte) {
    // Bitonal rows that become columns are combined into the blank tiles.
    const BitonalModel model;
    const Grid source = noiseGrid(600, 700, kPixel1Bit, 3);
    for (int32_t f = 4; f < 8; ++f) {
        const std::unique_ptr<Image> image = build(source, model, f, 3);
        EXPECT_EQ(readBack(*image, orientationOfFrame(f)), source) << "frame " << f;
    }
}

TEST_F(TiledImageTest, FrameFiveTurnsTheProviderClockwise) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const Grid source = noiseGrid(300, 200, kPixel8Bit, 5);
    const std::unique_ptr<Image> image = build(source, *model, 5, 1);
    ASSERT_EQ(image->getSize()->width, 200);
    ASSERT_EQ(image->getSize()->height, 300);
    const Grid stored = readBack(*image, kTopDown);
    for (int32_t j = 0; j < 300; ++j)
        ASSERT_EQ(stored.at(199, j), source.at(j, 0)) << j;
}

TEST_F(TiledImageTest, RegionsAcrossTileBorders) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel32Bit);
    const Grid source = noiseGrid(150, 140, kPixel32Bit, 9);
    const std::unique_ptr<Image> image = build(source, *model, 0, 0);
    struct Case {
        int32_t x, y, w, h;
    };
    const Case cases[] = {{0, 0, 150, 140}, {63, 63, 2, 2}, {10, 60, 120, 7}, {64, 0, 1, 140},
                          {149, 139, 1, 1}, {5, 70, 140, 70}, {0, 127, 150, 13}};
    for (const Case& c : cases) {
        for (int32_t o = 0; o < 8; ++o) {
            std::unique_ptr<RowProviderInterface> rows(image->read(Size(c.w, c.h), Offset(c.x, c.y), o));
            EXPECT_EQ(gridOf(*rows), oriented(imratest::region(source, c.x, c.y, c.w, c.h), o))
                << c.x << "," << c.y << " " << c.w << "x" << c.h << " orientation " << o;
        }
    }
}

TEST_F(TiledImageTest, BoundsOfReadsAndPastes) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const std::unique_ptr<Image> image = blank(300, 200, *model, 0, 1);
    TiledImage& tiled = tiledOf(*image);
    // The whole image at (0, 0) passes; one pixel more fails.
    std::unique_ptr<RowProviderInterface>(image->read(Size(300, 200), Offset(0, 0)));
    struct Case {
        Offset at;
        Size size;
    };
    const Case outside[] = {{{1, 0}, {300, 200}}, {{0, 1}, {300, 200}}, {{-1, 0}, {2, 2}},
                            {{299, 199}, {2, 1}}, {{0, 0}, {0, 5}},     {{5, 5}, {-1, 3}},
                            {{2147483647, 0}, {2, 1}}};
    for (const Case& c : outside) {
        EXPECT_EQ(raised([&] { image->read(c.size, c.at, 4); }),
                  std::make_pair(0, std::string("Image::read: Region Out Of Bounds")));
        EXPECT_EQ(raised([&] { delete image->createContext(1, c.size, c.at, 1); }),
                  std::make_pair(0, std::string("Image::createContext: Region Out Of Bounds")));
        if (c.size.width < 1 || c.size.height < 1)
            continue;
        const Grid patch = filled(c.size.width, c.size.height, 9);
        EXPECT_EQ(raised([&] { tiled.paste(rowsOf(patch, *model).release(), c.at, false); }),
                  std::make_pair(0, std::string("TiledImage::paste: Region Out Of Bounds")));
        EXPECT_EQ(raised([&] { tiled.pasteColumns(rowsOf(patch, *model).release(), c.at); }).first, 0);
        EXPECT_EQ(raised([&] { tiled.pasteOriented(rowsOf(patch, *model).release(), c.at, 6); }).first, 0);
    }
    // Nothing was written.
    EXPECT_FALSE(tiled.isModified());
    EXPECT_EQ(readBack(*image), filled(300, 200, 0));
    // A corner pixel passes every test.
    delete image->createContext(0, Size(1, 1), Offset(299, 199), 1);
    tiled.paste(rowsOf(filled(1, 1, 5), *model).release(), Offset(299, 199), false);
    EXPECT_EQ(readBack(*image).at(299, 199), 5u);
}

TEST_F(TiledImageTest, PasteAcrossTwoTileColumns) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const std::unique_ptr<Image> image = blank(512, 20, *model, 3, 2);
    TiledImage& tiled = tiledOf(*image);
    TileLog log;
    tiled.addReactor(&log);
    const Grid patch = noiseGrid(10, 10, kPixel8Bit, 4);
    tiled.paste(rowsOf(patch, *model).release(), Offset(250, 0), false);
    tiled.removeReactor(&log);
    EXPECT_EQ(log.tiles, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(readBack(*image), overlaid(filled(512, 20, 3), patch, 250, 0));
    EXPECT_TRUE(tiled.isModified());
}

TEST_F(TiledImageTest, OrientedPastesKeepWhatLiesAround) {
    for (const ShapeCase& s : kShapes) {
        const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
        const Grid ground = noiseGrid(s.width, s.height, s.pixelType, 21);
        const Grid patch = noiseGrid(s.height / 2 + 3, s.width / 3 + 1, s.pixelType, 22);
        for (int32_t o = 0; o < 8; ++o) {
            const std::unique_ptr<Image> image = build(ground, *model, 0, s.code);
                    // Reading the region back in the same orientation gives the rows.
            const Size region = o < 4 ? Size(patch.height, patch.width) : Size(patch.width, patch.height);
            const Offset at(s.width - region.width - 1, 1);
            tiledOf(*image).pasteOriented(rowsOf(patch, *model).release(), at, o);
            std::unique_ptr<RowProviderInterface> rows(image->read(region, at, o));
            EXPECT_EQ(gridOf(*rows), patch) << "type " << s.pixelType << " orientation " << o;
            // Outside the region the ground is untouched.
            Grid expected = readBack(*image);
            const Grid cut = imratest::region(expected, at.x, at.y, region.width, region.height);
            EXPECT_EQ(overlaid(ground, cut, at.x, at.y), expected) << "type " << s.pixelType << " orientation " << o;
        }
    }
}

TEST_F(TiledImageTest, PasteColumnsRunsEachRowUpItsColumn) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel16Bit);
    const Grid ground = noiseGrid(200, 150, kPixel16Bit, 31);
    const Grid patch = noiseGrid(140, 70, kPixel16Bit, 32);
    const std::unique_ptr<Image> image = build(ground, *model, 0, 1);
    tiledOf(*image).pasteColumns(rowsOf(patch, *model).release(), Offset(120, 5));
    Grid expected = ground;
    for (int32_t r = 0; r < patch.height; ++r)
        for (int32_t j = 0; j < patch.width; ++j)
            expected.at(120 + r, 5 + patch.width - 1 - j) = patch.at(j, r);
    EXPECT_EQ(readBack(*image), expected);
}

TEST_F(TiledImageTest, TransparentPastes) {
    // RGBA: alpha 0 keeps the image, any other alpha is drawn opaque, and
    // opaque (0, 1, 0) comes out black.
    const RgbModel rgba(32);
    const std::unique_ptr<Image> image = blank(140, 70, rgba, 0xFF102030, 0);
    const uint32_t pixels[] = {0x00FFFFFF, 0xFF0000FF, 0x80123456, 0xFF000100, 0x00000100, 0x12000100};
    Grid patch(6, 1);
    for (int i = 0; i < 6; ++i)
        patch.at(i, 0) = pixels[i];
    tiledOf(*image).paste(rowsOf(patch, rgba).release(), Offset(60, 65), true);
    const Grid got = imratest::region(readBack(*image), 60, 65, 6, 1);
    EXPECT_EQ(got.pixels, (std::vector<uint64_t>{0xFF102030, 0xFF0000FF, 0xFF123456, 0xFF000000, 0xFF102030,
                                                  0xFF000000}));
    // Without the flag, or from 24-bit RGB, every pixel is drawn as it is.
    tiledOf(*image).paste(rowsOf(patch, rgba).release(), Offset(60, 0), false);
    EXPECT_EQ(imratest::region(readBack(*image), 60, 0, 6, 1).pixels, patch.pixels);
    const RgbModel rgb(24);
    tiledOf(*image).paste(rowsOf(patch, rgb).release(), Offset(60, 1), true);
    EXPECT_EQ(imratest::region(readBack(*image), 60, 1, 6, 1).pixels, patch.pixels);

    // Palette: entries 3 and 7 are transparent.
    uint32_t entries[16];
    for (uint32_t i = 0; i < 16; ++i)
        entries[i] = 0xFF000000u | i * 0x111111u;
    entries[3] &= 0x00FFFFFF;
    entries[7] &= 0x00FFFFFF;
    const RgbPaletteModel palette(8, 16, entries);
    const std::unique_ptr<Image> indexed = blank(300, 10, palette, 9, 1);
    Grid indexes(8, 1);
    for (int i = 0; i < 8; ++i)
        indexes.at(i, 0) = static_cast<uint64_t>(i);
    tiledOf(*indexed).paste(rowsOf(indexes, palette).release(), Offset(125, 2), true);
    EXPECT_EQ(imratest::region(readBack(*indexed), 125, 2, 8, 1).pixels,
              (std::vector<uint64_t>{0, 1, 2, 9, 4, 5, 6, 9}));

    // Gray: levels 10 and 20 are transparent.
    RgbGrayModel gray;
    gray.setAlpha(10, 0);
    gray.setAlpha(20, 0);
    const std::unique_ptr<Image> levels = blank(300, 10, gray, 77, 1);
    Grid row(4, 1);
    row.pixels = {5, 10, 20, 255};
    tiledOf(*levels).paste(rowsOf(row, gray).release(), Offset(126, 0), true);
    EXPECT_EQ(imratest::region(readBack(*levels), 126, 0, 4, 1).pixels, (std::vector<uint64_t>{5, 77, 77, 255}));
    // A gray model without a transparent level pastes every pixel.
    const RgbGrayModel opaque;
    tiledOf(*levels).paste(rowsOf(row, opaque).release(), Offset(126, 1), true);
    EXPECT_EQ(imratest::region(readBack(*levels), 126, 1, 4, 1).pixels, row.pixels);
}

TEST_F(TiledImageTest, PastesConvertBetweenModels) {
    // Gray rows into an RGB image come through the gray-to-RGB converter.
    const RgbModel rgb(24);
    const std::unique_ptr<Image> image = blank(100, 10, rgb, 0, 0);
    Grid row(3, 1);
    row.pixels = {0, 128, 255};
    tiledOf(*image).paste(rowsOf(row, RgbGrayModel()).release(), Offset(70, 3), false);
    EXPECT_EQ(imratest::region(readBack(*image), 70, 3, 3, 1).pixels,
              (std::vector<uint64_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF}));
    // No converter joins RGB rows to a palette image, nor generic rows to
    // anything else.
    const RgbPaletteModel palette(16);
    const std::unique_ptr<Image> indexed = blank(100, 10, palette, 0, 1);
    EXPECT_EQ(raised([&] { tiledOf(*indexed).paste(rowsOf(row, rgb).release(), Offset(0, 0), false); }),
              std::make_pair(1, std::string("TiledImage::paste")));
    EXPECT_EQ(raised([&] { tiledOf(*image).paste(rowsOf(row, *rawModel(kPixel32Bit)).release(), Offset(0, 0), false); }),
              std::make_pair(1, std::string("TiledImage::paste")));
    EXPECT_EQ(raised([&] { tiledOf(*indexed).pasteColumns(rowsOf(row, rgb).release(), Offset(0, 0)); }),
              std::make_pair(1, std::string("TiledImage::paste")));
}

TEST_F(TiledImageTest, Blending) {
    const RgbModel rgb(24);
    const Grid ground = noiseGrid(150, 80, kPixel32Bit, 41);
    const Grid patch = noiseGrid(90, 30, kPixel32Bit, 42);
    for (const int32_t opacity : {0, 77, 128, 255}) {
        for (const bool transparent : {false, true}) {
            const std::unique_ptr<Image> image = build(ground, rgb, 0, 0);
            const RgbModel source(transparent ? 32 : 24);
            tiledOf(*image).blend(rowsOf(patch, source).release(), Offset(40, 30), opacity, transparent);
            const ImraBlit::BlendTables tables(opacity);
            Grid expected = ground;
            for (int32_t y = 0; y < patch.height; ++y) {
                for (int32_t x = 0; x < patch.width; ++x) {
                    const uint32_t s = static_cast<uint32_t>(patch.at(x, y));
                    if (transparent && s >> 24 == 0)
                        continue;
                    uint32_t d = static_cast<uint32_t>(expected.at(40 + x, 30 + y));
                    tables.blend(reinterpret_cast<uint8_t*>(&d), s);
                    expected.at(40 + x, 30 + y) = d;
                }
            }
            EXPECT_EQ(readBack(*image), expected) << "opacity " << opacity << (transparent ? " transparent" : "");
        }
    }
    // Only RGB images blend, and that is told before any conversion.
    const std::unique_ptr<Image> gray = blank(10, 10, RgbGrayModel(), 0, 1);
    EXPECT_EQ(raised([&] { tiledOf(*gray).blend(rowsOf(patch, rgb).release(), Offset(0, 0), 9, false); }),
              std::make_pair(3, std::string("TiledImage:blend")));
    const std::unique_ptr<Image> image = blank(100, 40, rgb, 0, 0);
    EXPECT_EQ(raised([&] { tiledOf(*image).blend(rowsOf(patch, *rawModel(kPixel8Bit)).release(), Offset(0, 0), 9, false); }),
              std::make_pair(1, std::string("TiledImage::blend")));
}

TEST_F(TiledImageTest, ClearAndClearColour) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel16Bit);
    const Grid source = noiseGrid(300, 140, kPixel16Bit, 51);
    const std::unique_ptr<Image> image = build(source, *model, 0, 1);
    TiledImage& tiled = tiledOf(*image);
    EXPECT_EQ(raised([&] { tiled.setClearColor(PixelValue(kRaw8BitValue, 1)); }),
              std::make_pair(4, std::string("TiledImage::setClearColor")));
    EXPECT_EQ(tiled.getClearColor()->value, 0u);
    tiled.setClearColor(PixelValue(kRaw16BitValue, 0xBEEF));
    EXPECT_EQ(readBack(*image), source) << "tiles with content keep it";
    // A copy shares every tile; clearing it leaves the source as it was.
    Image copy(*image);
    tiledOf(copy).clear();
    EXPECT_TRUE(tiledOf(copy).isModified());
    EXPECT_EQ(readBack(copy), filled(300, 140, 0xBEEF)) << "the copy takes the source's clear colour";
    tiledOf(copy).setClearColor(PixelValue(kRaw16BitValue, 0x1234));
    EXPECT_EQ(readBack(copy), filled(300, 140, 0x1234)) << "blank tiles read back in the new colour";
    EXPECT_EQ(readBack(*image), source);
    tiled.clear();
    EXPECT_EQ(readBack(*image), filled(300, 140, 0xBEEF));
}

TEST_F(TiledImageTest, DataModelChanges) {
    const std::unique_ptr<Image> image = blank(64, 64, RgbGrayModel(), 0, 1);
    EXPECT_EQ(raised([&] { tiledOf(*image).setDataModel(RgbModel(32)); }),
              std::make_pair(1, std::string("TiledImage::setDataModel")));
    tiledOf(*image).setDataModel(RgbPaletteModel(256));
    EXPECT_EQ(image->getDataModel().getKind(), kPaletteKind);
}

TEST_F(TiledImageTest, TileLockingSwitch) {
    const std::unique_ptr<Image> image = blank(64, 64, RgbModel(32), PixelValue(kRgbaValue).value, 0);
    TiledImage& tiled = tiledOf(*image);
    EXPECT_TRUE(tiled.setTileLockingDisabled(true));
    EXPECT_FALSE(tiled.getTileTable().isLocking());
    EXPECT_FALSE(tiled.setTileLockingDisabled(false));
    EXPECT_TRUE(tiled.getTileTable().isLocking());
    // An internal image has no tile locks and keeps locking off.
    TiledImage internal;
    internal.constructInternal(Size(100, 100), RgbModel(32), PixelValue(kRgbaValue, 7), 0);
    EXPECT_TRUE(internal.setTileLockingDisabled(false));
    EXPECT_FALSE(internal.getTileTable().hasTileLocks());
    internal.paste(rowsOf(filled(30, 30, 5), RgbModel(32)).release(), Offset(50, 50), false);
    std::unique_ptr<RowProviderInterface> rows(internal.read(Size(100, 100), Offset(0, 0)));
    EXPECT_EQ(gridOf(*rows), overlaid(filled(100, 100, 7), filled(30, 30, 5), 50, 50));
}

TEST_F(TiledImageTest, ProgressOfAPaste) {
    ProgressLog monitor;
    _session->setProgressMonitor(&monitor);
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const std::unique_ptr<Image> image = blank(10, 600, *model, 0, 1);
    tiledOf(*image).paste(rowsOf(filled(10, 600, 1), *model).release(), Offset(0, 0), false);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t done = 6; done < 600; done += 7)
        expected.emplace_back(done, 600);
    expected.emplace_back(600, 600);
    EXPECT_EQ(monitor.reports, expected);

    // Stopping at the first report leaves six rows written.
    ProgressLog stopping;
    stopping.stopAt = 1;
    _session->setProgressMonitor(&stopping);
    const std::unique_ptr<Image> stopped = blank(10, 600, *model, 0, 1);
    tiledOf(*stopped).paste(rowsOf(filled(10, 600, 1), *model).release(), Offset(0, 0), false);
    EXPECT_EQ(stopping.reports, (std::vector<std::pair<int32_t, int32_t>>{{6, 600}}));
    EXPECT_EQ(readBack(*stopped), overlaid(filled(10, 600, 0), filled(10, 6, 1), 0, 0));
    _session->setProgressMonitor(nullptr);
}

TEST_F(TiledImageTest, BandsWiderThanTheirMemoryMoveEachLineOnce) {
    // One tile granted for a band of rows wider than that: the rows go into
    // their tiles' lines, each line read and written once. 384 8-bit pixels
    // in 128-pixel tiles take a window of 42 lines of all three tiles;
    // 4160 32-bit pixels in 64-pixel tiles (65 tiles) one line of 64 tiles
    // and then of the last one.
    struct Case {
        int32_t pixelType;
        int32_t width;
        int32_t code;
        int32_t orientation;
        int requests;  // part reads, and as many part writes
        int64_t bytes;  // of each
    };
    const Case cases[] = {
        {kPixel8Bit, 384, 1, kTopDown, 3, 3 * 4 * 128},
        {kPixel8Bit, 384, 1, 6, 3, 3 * 4 * 128},
        {kPixel32Bit, 4160, 0, kTopDown, 4 * 65, 4 * 65 * 256},
        {kPixel32Bit, 4160, 0, 6, 4 * 65, 4 * 65 * 256},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<DataModel> model = rawModel(c.pixelType);
        std::unique_ptr<Image> image = blank(c.width, 256, *model, 0, c.code);
        TiledImage& tiled = tiledOf(*image);
        const auto counting = countTiles(tiled);
        oneTilePerBand(tiled.getBytesPerTile());
        tiled.pasteOriented(rowsOf(filled(c.width, 4, 1), *model).release(), Offset(0, 0), c.orientation);
        EXPECT_EQ(counting->pagesRead + counting->pagesWritten, 0) << c.width << " " << c.orientation;
        EXPECT_EQ(counting->partReads, c.requests) << c.width << " " << c.orientation;
        EXPECT_EQ(counting->partWrites, c.requests) << c.width << " " << c.orientation;
        EXPECT_EQ(counting->partBytesRead, c.bytes) << c.width << " " << c.orientation;
        EXPECT_EQ(counting->partBytesWritten, c.bytes) << c.width << " " << c.orientation;
        EXPECT_EQ(readBack(*image), overlaid(filled(c.width, 256, 0), filled(c.width, 4, 1), 0, 0));
        image.reset();  // its pages go back through the counting system
    }
}

TEST_F(TiledImageTest, BandsWiderThanTheirMemoryKeepWhatTheRowsDoNotCover) {
    // One tile granted: 1000 8-bit pixels in 128-pixel tiles go in windows
    // of 16 lines of every tile, 4229 32-bit pixels in 64-pixel tiles one
    // line of 64 tiles at a time.
    for (const ShapeCase& s : {ShapeCase{kPixel8Bit, 1000, 300, 1}, ShapeCase{kPixel32Bit, 4229, 150, 0}}) {
        const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
        const uint64_t clear = s.pixelType == kPixel8Bit ? 0x5A : 0x5A6B7C8D;
        int32_t side = 0;
        tileSideForCode(s.code, side, side);
        oneTilePerBand(static_cast<int32_t>(bytesPerRow(side, s.pixelType)) * side);
        const Grid source = noiseGrid(s.width, s.height, s.pixelType, 23);
        for (int32_t f = 0; f < 4; ++f)
            EXPECT_EQ(readBack(*build(source, *model, f, s.code), orientationOfFrame(f)), source)
                << s.width << " frame " << f;

        // A patch pasted across tile borders into blank tiles leaves the
        // clear colour around it, in every row orientation; the same into a
        // copy leaves the source as it was.
        const Grid patch = noiseGrid(s.width - 90, 100, s.pixelType, 29);
        for (const int32_t o : {4, 5, 6, 7}) {
            const std::unique_ptr<Image> image = blank(s.width, s.height, *model, clear, s.code);
            tiledOf(*image).pasteOriented(rowsOf(patch, *model).release(), Offset(37, 50), o);
            const Grid expected = overlaid(filled(s.width, s.height, clear), oriented(patch, o), 37, 50);
            ASSERT_EQ(readBack(*image), expected) << s.width << " orientation " << o;
            if (o != 4)
                continue;
            Image copy(*image);
            tiledOf(copy).paste(rowsOf(patch, *model).release(), Offset(80, 10), false);
            EXPECT_EQ(readBack(copy), overlaid(expected, patch, 80, 10)) << s.width;
            EXPECT_EQ(readBack(*image), expected) << s.width << ": the source";
        }

        // Stopped at its first report (after one row of a hundred), a paste
        // leaves the clear colour below the rows it drew.
        ProgressLog stopping;
        stopping.stopAt = 1;
        _session->setProgressMonitor(&stopping);
        const std::unique_ptr<Image> stopped = blank(s.width, s.height, *model, clear, s.code);
        tiledOf(*stopped).paste(rowsOf(patch, *model).release(), Offset(0, 3), false);
        _session->setProgressMonitor(nullptr);
        EXPECT_EQ(readBack(*stopped),
                  overlaid(filled(s.width, s.height, clear), imratest::region(patch, 0, 0, patch.width, 1), 0, 3))
            << s.width;
    }
}

TEST_F(TiledImageTest, TransparentPastesIntoBandsWiderThanTheirMemory) {
    // 4229 RGBA pixels in 64-pixel tiles with one tile granted: the lines
    // under a transparent paste are read before it is drawn over them.
    const RgbModel rgba(32);
    oneTilePerBand(64 * 64 * 4);
    Grid base = noiseGrid(4229, 150, kPixel32Bit, 31);
    for (uint64_t& pixel : base.pixels)
        pixel |= 0xFF000000u;
    const std::unique_ptr<Image> image = build(base, rgba, 0, 0);
    Grid patch(4200, 20);
    Grid expected = base;
    for (int32_t y = 0; y < patch.height; ++y) {
        for (int32_t x = 0; x < patch.width; ++x) {
            // Every third pixel has alpha 0 and keeps the image; the others
            // are opaque, never (0, 1, 0).
            const uint64_t opaque = 0xFF000080u | ((uint64_t{uint32_t(x * 2654435761u + y)} & 0xFFFF) << 8);
            patch.at(x, y) = x % 3 == 0 ? 0x00ABCDEF : opaque;
            if (x % 3 != 0)
                expected.at(5 + x, 60 + y) = opaque;
        }
    }
    tiledOf(*image).paste(rowsOf(patch, rgba).release(), Offset(5, 60), true);
    EXPECT_EQ(readBack(*image), expected);
}

TEST_F(TiledImageTest, TilesBlankUntilAWriteOfSomeOfTheirLinesReadTheClearColourInTheRest) {
    // The page of a blank tile may hold anything (here bytes of 0xC3): the
    // first write of some of its lines gives the others the clear colour,
    // zeros (which the paging file may give without writing them) or not.
    const std::unique_ptr<DataModel> model = rawModel(kPixel32Bit);
    for (const uint64_t clear : {uint64_t{0}, uint64_t{0x5A6B7C8D}}) {
        const std::unique_ptr<Image> image = blank(200, 70, *model, clear, 0);
        TiledImage& tiled = tiledOf(*image);
        TileRef records[] = {tiled.acquireTileForWrite(0, 1), tiled.acquireTileForWrite(0, 2)};
        const std::vector<uint8_t> junk(static_cast<size_t>(tiled.getBytesPerTile()), 0xC3);
        for (TileRef& record : records)
            record->pagingSystem()->writePage(record->volume(), record->page(), junk.data());
        const std::vector<uint8_t> lines(static_cast<size_t>(2 * 10 * tiled.getBytesPerTileRow()), 0x11);
        tiled.writeHeldTileLines(records, 2, 10, 10, lines.data(), nullptr);
        for (TileRef& record : records)
            tiled.releaseTileForWrite(record.get());
        EXPECT_EQ(readBack(*image), overlaid(filled(200, 70, clear), filled(128, 10, 0x11111111), 64, 10))
            << std::hex << clear;
    }
}

TEST_F(TiledImageTest, APasteReadWhileItRunsShowsTheClearColourWhereItsRowsHaveNotReached) {
    // One tile granted for a band of 67 tiles: each row goes into its
    // tiles a line of 64 tiles at a time, and between two rows the image
    // can be read. The first tile row, read after some rows, holds them
    // and the clear colour below.
    struct Peek : ProgressMonitor {
        bool reportProgress(int32_t step, int32_t) override {
            if (++reports == 6) {
                rowsDrawn = step;
                std::unique_ptr<RowProviderInterface> rows(image->read(Size(4229, 64), Offset(0, 0), kTopDown));
                seen = gridOf(*rows);
            }
            return true;
        }
        const Image* image = nullptr;
        int reports = 0;
        int32_t rowsDrawn = 0;
        Grid seen;
    };
    const std::unique_ptr<DataModel> model = rawModel(kPixel32Bit);
    const uint64_t clear = 0x5A6B7C8D;
    oneTilePerBand(64 * 64 * 4);
    const std::unique_ptr<Image> image = blank(4229, 150, *model, clear, 0);
    Peek peek;
    peek.image = image.get();
    _session->setProgressMonitor(&peek);
    tiledOf(*image).paste(rowsOf(filled(4229, 150, 0x01020304), *model).release(), Offset(0, 0), false);
    _session->setProgressMonitor(nullptr);
    ASSERT_GT(peek.rowsDrawn, 0);
    ASSERT_LT(peek.rowsDrawn, 64);
    EXPECT_EQ(peek.seen, overlaid(filled(4229, 64, clear), filled(4229, peek.rowsDrawn, 0x01020304), 0, 0));
    EXPECT_EQ(readBack(*image), filled(4229, 150, 0x01020304));
}

TEST_F(TiledImageTest, RowProviderConstructionFailures) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel1Bit);
    const auto construct = [&](RowProviderInterface* rows, int32_t frame, int32_t code) {
        TiledImage image;
        image.construct(rows, frame, code);
    };
    bool destroyed = false;
    auto rows = rowsOf(filled(10, 10, 1), *model);
    rows->destroyed = &destroyed;
    // 1-bit images take 512 and 1024-pixel tiles only; the rows go either way.
    EXPECT_EQ(raised([&] { construct(rows.release(), 0, 1); }),
              std::make_pair(0, std::string("TiledImage::construct")));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(raised([&] { construct(rowsOf(Grid(0, 5), *model).release(), 0, 5); }).first, 2);
    EXPECT_EQ(raised([&] { construct(rowsOf(filled(3, 3, 1), *model).release(), 8, 5); }).first, 6);
    EXPECT_EQ(raised([&] { construct(nullptr, 0, 5); }).first, 2);
}

TEST_F(TiledImageTest, ComposersReadWideBandsALineWindowAtATime) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel32Bit);
    const Grid source = noiseGrid(300, 100, kPixel32Bit, 61);
    std::unique_ptr<Image> image = build(source, *model, 0, 0);
    TiledImage& tiled = tiledOf(*image);
    const auto counting = countTiles(tiled);
    // Writing the rows again puts them over the counting pages.
    tiled.paste(rowsOf(source, *model).release(), Offset(0, 0), false);
    counting->reset();
    // A region five tiles across, inside one tile row, read with a band of
    // two tiles: the band holds 25 lines of each tile, so the region's
    // three lines of each tile come in one request.
    const int32_t units = (tiled.getBytesPerTile() + 16383) / 16384;
    _session->setMemoryBudget(16 * (2 * units + 1));
    for (const int32_t o : {kTopDown, 6}) {
        counting->reset();
        {
            std::unique_ptr<RowProviderInterface> rows(image->read(Size(290, 3), Offset(5, 70), o));
            EXPECT_EQ(gridOf(*rows), oriented(imratest::region(source, 5, 70, 290, 3), o)) << o;
        }
        EXPECT_EQ(counting->readRequests, 0) << o;
        EXPECT_EQ(counting->partReads, 5) << o;
        EXPECT_EQ(counting->partBytesRead, 5 * 3 * 64 * 4) << o;
    }
    // With the band holding the pass, a region inside one tile reads that
    // tile once for all its rows.
    _session->setMemoryBudget(16384);
    counting->reset();
    {
        std::unique_ptr<RowProviderInterface> rows(image->read(Size(10, 20), Offset(70, 70), kTopDown));
        EXPECT_EQ(gridOf(*rows), imratest::region(source, 70, 70, 10, 20));
    }
    EXPECT_EQ(counting->readSizes, (std::vector<int>{1}));
    image.reset();
}

TEST_F(TiledImageTest, RowsOfTilesABandCannotHoldKeepTheLinesItHoldsTogether) {
    // A budget of 40 units lends a row of forty 8-bit tiles of 128 lines
    // (a unit each) half its tiles, 64 lines of every tile: the image's
    // volume keeps each 64 lines of a row of tiles together, and a window
    // of them moves in one request for the row where it took one a tile,
    // whichever way the rows go. Lines a window holds past the rows asked
    // for are written back as they were.
    imratest::ServicesGuard guard;
    _session->setMemoryBudget(640);
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const Grid source = noiseGrid(40 * 128 - 50, 300, kPixel8Bit, 71);
    systemServices().pread = imratest::countingRead;
    systemServices().preadv = imratest::countingScatter;
    systemServices().pwrite = imratest::countingWrite;
    systemServices().pwritev = imratest::countingGather;
    imratest::SeamCalls& calls = imratest::seamCalls();
    for (int32_t f = 0; f < 8; ++f) {
        calls = {};
        const std::unique_ptr<Image> image = build(source, *model, f, 1);
        // Frames of columns make an image 300 wide, whose rows of tiles a
        // band holds whole.
        ASSERT_EQ(tiledOf(*image).getSliceLines(), image->getSize()->width == source.width ? 64 : 0) << f;
        // Top-down and bottom-up rows: three tile rows of two windows, the
        // last of one.
        if (f == 0 || f == 2) {
            EXPECT_EQ(calls.reads + calls.scatters, 0) << f;
            EXPECT_LE(calls.writes + calls.gathers, 5) << f;
        }
        calls = {};
        EXPECT_EQ(readBack(*image, orientationOfFrame(f)), source) << "frame " << f;
        if (f == 0 || f == 2) {
            EXPECT_LE(calls.reads + calls.scatters, 5) << f;
        }
    }
    const std::unique_ptr<Image> image = build(source, *model, 0, 1);
    for (int32_t o = 0; o < 8; ++o)
        EXPECT_EQ(readBack(*image, o), oriented(source, o)) << "orientation " << o;
    const Grid patch = noiseGrid(3000, 100, kPixel8Bit, 73);
    for (const int32_t o : {kTopDown, 6}) {
        Image copy(*image);
        tiledOf(copy).pasteOriented(rowsOf(patch, *model).release(), Offset(37, 50), o);
        EXPECT_EQ(readBack(copy), overlaid(source, oriented(patch, o), 37, 50)) << "orientation " << o;
        EXPECT_EQ(readBack(*image), source);
    }
}

TEST_F(TiledImageTest, BlankTilesReadWithoutPaging) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel16Bit);
    std::unique_ptr<Image> image = blank(300, 200, *model, 0x5A5A, 1);
    TiledImage& tiled = tiledOf(*image);
    const auto counting = countTiles(tiled);
    // Clearing leaves the records where they are, blank.
    tiled.clear();
    for (const int32_t o : {0, 4, 7})
        EXPECT_EQ(readBack(*image, o), filled(o < 4 ? 200 : 300, o < 4 ? 300 : 200, 0x5A5A)) << o;
    EXPECT_EQ(counting->readRequests, 0);
    image.reset();
}

}  // namespace
