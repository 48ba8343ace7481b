// Images built from files through the PAM codec: pulled into temporary
// pages up to 1024 x 1024 pixels, delay-loaded beyond, reading the file's
// own square tiles when a tile-size code has their side; every one reads
// back equal to the file, also after its source file is released and
// deleted.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileBackedPaging.h"
#include "imra/FileReadDescriptor.h"
#include "imra/Image.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/TiledImage.h"
#include "imra/WindowsTempPagingSystem.h"
#include "tests/imra/ImageTestSupport.h"
#include "tests/imra/pamcodec/PamCodec.h"
#include "tests/testlib/TestSupport.h"

namespace {

using imratest::fileSpec;

// A gray picture whose every pixel tells its position.
uint8_t level(int32_t x, int32_t y) { return uint8_t(x * 7 + y * 13 + (x >> 8) * 5); }

class FileImages : public imratest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        _session->addCodec(&codec);
    }

    std::string grayFile(const std::string& name, int32_t width, int32_t height) {
        std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        const size_t header = bytes.size();
        bytes.resize(header + size_t(width) * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                bytes[header + size_t(y) * width + x] = char(level(x, y));
        const std::string path = _dir.file(name);
        vextest::writeFile(path, bytes);
        return path;
    }

    static Imra::TiledImage& tiled(const Imra::Image& image) { return *static_cast<Imra::TiledImage*>(image.getRep()); }

    // Every pixel of the image equals the picture's.
    static void expectPicture(const Imra::Image& image) {
        const Imra::Size size = *image.getSize();
        std::unique_ptr<Imra::RowProviderInterface> rows(image.read(size, Imra::Offset()));
        Imra::DataBuffer row(Imra::rowBufferBytes(*rows));
        int32_t wrong = 0;
        for (int32_t y = 0; y < size.height; ++y) {
            rows->getNextRow(row);
            for (int32_t x = 0; x < size.width; ++x)
                wrong += row.getData()[x] != level(x, y);
        }
        EXPECT_EQ(wrong, 0);
    }

    pamcodec::PamCodec codec;
};

// 1024 x 1024 pixels are pulled at construction; one pixel more (61681 x
// 17) is left in the file until read.
TEST_F(FileImages, PulledUpToAMegapixelDelayLoadedBeyond) {
    {
        Imra::FileReadDescriptor square(fileSpec(grayFile("square.pgm", 1024, 1024)));
        Imra::Image pulled(square, 5);
        EXPECT_EQ(codec.counters.rowsCopied, 1024);
        EXPECT_EQ(tiled(pulled).getSourcePagingSystem(), _session->getTemporaryPagingSystem());
        expectPicture(pulled);

        codec.counters.rowsCopied = 0;
        Imra::FileReadDescriptor wide(fileSpec(grayFile("wide.pgm", 61681, 17)));
        Imra::Image delayed(wide, 5);
        EXPECT_EQ(codec.counters.rowsCopied, 0);
        EXPECT_EQ(tiled(delayed).getSourcePagingSystem(), _session->getDelayLoadPagingSystem());
        expectPicture(delayed);
        EXPECT_GT(codec.counters.rowsCopied, 0);
    }

    // Policy 2 pulls whatever the size.
    Imra::IMRASession::destroySession();
    _session = Imra::IMRASession::createSession(fileSpec(_dir.file("paging2")), 0, 0);
    _session->addCodec(&codec);
    _session->setTileLoadingPolicy(2);
    Imra::FileReadDescriptor again(fileSpec(_dir.file("wide.pgm")));
    Imra::Image pulledAnyway(again, 5);
    EXPECT_EQ(tiled(pulledAnyway).getSourcePagingSystem(), _session->getTemporaryPagingSystem());
}

// Tile (2, 2) of a 1500 x 1200 file in 512-pixel tiles comes from columns
// 1024 to 1499 and rows 1024 to 1199; below the image it is zero.
TEST_F(FileImages, DelayLoadedTileReadsItsRectangle) {
    Imra::FileReadDescriptor file(fileSpec(grayFile("big.pgm", 1500, 1200)));
    Imra::Image image(file, 3);
    Imra::TiledImage& rep = tiled(image);
    ASSERT_EQ(rep.getTileSide(), 512);
    std::vector<uint8_t> tile(size_t(rep.getBytesPerTile()));
    const int32_t row = 2, column = 2;
    rep.loadTiles(&row, &column, 1, tile.data());
    EXPECT_EQ(codec.counters.regionFirst.x, 1024);
    EXPECT_EQ(codec.counters.regionFirst.y, 1024);
    EXPECT_EQ(codec.counters.regionLast.x, 1499);
    EXPECT_EQ(codec.counters.regionLast.y, 1199);
    const int32_t pitch = rep.getBytesPerTileRow();
    int32_t wrong = 0, nonZeroBelow = 0;
    for (int32_t r = 0; r < 512; ++r)
        for (int32_t c = 0; c < 476; ++c) {
            const uint8_t got = tile[size_t(r) * pitch + c];
            if (r < 176)
                wrong += got != level(1024 + c, 1024 + r);
            else
                nonZeroBelow += got != 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(nonZeroBelow, 0);
    expectPicture(image);

    // Writing a tile moves it to temporary pages; the file is not touched.
    std::vector<uint8_t> ones(size_t(rep.getBytesPerTile()), 1);
    rep.writeTileAt(0, 0, ones.data());
    std::vector<uint8_t> back(ones.size());
    const int32_t zero = 0;
    rep.loadTiles(&zero, &zero, 1, back.data());
    EXPECT_EQ(back, ones);
}

// A tile of a wide delay-loaded file asked alone comes with the tiles in
// use after it in its tile row, up to 1 MB of them: the file is asked for
// the region of the run's columns once, and the run's other tiles are
// read from temporary pages. A tile written before its run is loaded stays
// as written, and the run stops before it.
TEST_F(FileImages, DelayLoadedTilesComeInRunsAlongTheirTileRow) {
    Imra::FileReadDescriptor file(fileSpec(grayFile("wide.pgm", 61681, 17)));
    Imra::Image image(file, 5);
    Imra::TiledImage& rep = tiled(image);
    const int32_t side = rep.getTileSide();
    const int32_t run = std::min((61681 + side - 1) / side, (1 << 20) / rep.getBytesPerTile());
    ASSERT_GT(run, 8);
    std::vector<uint8_t> ones(size_t(rep.getBytesPerTile()), 1);
    rep.writeTileAt(0, 5, ones.data());

    std::vector<uint8_t> tile(size_t(rep.getBytesPerTile()));
    const auto load = [&](int32_t column) {
        const int32_t row = 0;
        rep.loadTiles(&row, &column, 1, tile.data());
    };
    const auto expectTile = [&](int32_t column) {
        int32_t wrong = 0;
        for (int32_t r = 0; r < 17; ++r)
            for (int32_t c = 0; c < side; ++c)
                wrong += tile[size_t(r) * size_t(rep.getBytesPerTileRow()) + size_t(c)] != level(column * side + c, r);
        EXPECT_EQ(wrong, 0) << "tile " << column;
    };
    codec.counters = {};
    load(0);
    expectTile(0);
    EXPECT_EQ(codec.counters.iteratorsStarted, 1);
    EXPECT_EQ(codec.counters.regionFirst.x, 0);
    EXPECT_EQ(codec.counters.regionLast.x, 5 * side - 1);
    load(6);
    expectTile(6);
    EXPECT_EQ(codec.counters.iteratorsStarted, 2);
    EXPECT_EQ(codec.counters.regionFirst.x, 6 * side);
    EXPECT_EQ(codec.counters.regionLast.x, (6 + run) * side - 1);
    EXPECT_EQ(codec.counters.rowsCopied, 2 * 17);
    for (const int32_t column : {1, 4, 7, 5 + run}) {
        load(column);
        expectTile(column);
    }
    EXPECT_EQ(codec.counters.iteratorsStarted, 2);
    load(5);
    EXPECT_EQ(tile, ones);
    load(6 + run);
    expectTile(6 + run);
    EXPECT_EQ(codec.counters.iteratorsStarted, 3);
}

// A file of 256-pixel square tiles read with code 5 uses code 2 and reads
// tiles straight from the file; one whose tiles are not square never does.
TEST_F(FileImages, DirectTileReads) {
    const std::string path = grayFile("tiled.pgm", 700, 500);
    codec.options.tileSide = 256;
    {
        Imra::FileReadDescriptor file(fileSpec(path));
        Imra::Image image(file, 5);
        EXPECT_EQ(tiled(image).getTileTable().getTileSizeCode(), 2);
        EXPECT_EQ(tiled(image).getSourcePagingSystem(), _session->getDirectReadPagingSystem());
        EXPECT_EQ(codec.counters.rowsCopied, 0);
        expectPicture(image);
        EXPECT_EQ(codec.counters.tilesRead, 6);
        EXPECT_EQ(codec.counters.rowsCopied, 0);
    }
    codec.counters = {};
    codec.options.squareTiles = false;
    Imra::FileReadDescriptor file(fileSpec(path));
    Imra::Image image(file, 5);
    EXPECT_NE(tiled(image).getSourcePagingSystem(), _session->getDirectReadPagingSystem());
    expectPicture(image);
    EXPECT_EQ(codec.counters.tilesRead, 0);
}

// After releaseSourceFile the images on one file, copies included, read
// back equal with the file gone.
TEST_F(FileImages, ReleasedSourcesOutliveTheirFiles) {
    struct Case {
        const char* what;
        int32_t width, height, tileSide, policy;
    };
    const Case cases[] = {
        {"delay-loaded, written through", 1100, 1000, 0, 0},
        {"delay-loaded, not written through", 1100, 1000, 0, 1},
        {"direct tiles", 600, 300, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Imra::IMRASession::destroySession();
        _session = Imra::IMRASession::createSession(fileSpec(_dir.file(std::string("paging.") + c.what)), 0, 0);
        _session->addCodec(&codec);
        _session->setTileLoadingPolicy(c.policy);
        codec.options.tileSide = c.tileSide;
        const std::string path = grayFile("released.pgm", c.width, c.height);
        auto file = std::make_unique<Imra::FileReadDescriptor>(fileSpec(path));
        auto image = std::make_unique<Imra::Image>(*file, 5);
        file.reset();
        ASSERT_NE(tiled(*image).getSourcePagingSystem(), _session->getTemporaryPagingSystem());
        auto copy = std::make_unique<Imra::Image>(*image);
        _session->releaseSourceFile(*image);
        EXPECT_EQ(tiled(*image).getTileTable().tileAt(0, 0)->pagingSystem(), _session->getTemporaryPagingSystem());
        ASSERT_EQ(std::remove(path.c_str()), 0);
        expectPicture(*image);
        expectPicture(*copy);
        copy.reset();
        image.reset();
    }
}

}  // namespace

namespace {

// A placement that reduces an image kept in its file reads the visible
// region from the file at the codec's reduced resolution.
TEST_F(FileImages, PlacementsReadReducedFilesAtTheirReducedSize) {
    codec.options.subsampling = 4;
    Imra::FileReadDescriptor file(fileSpec(grayFile("big.pgm", 1200, 1000)));
    Imra::Image image(file, 5);
    ASSERT_NE(image.getFileReadDescriptor(), nullptr);
    codec.counters.rowsCopied = 0;
    Imra::PlacedImageRenderer renderer(&image, Imra::Size(150, 125));
    renderer.setPlacement(Imra::Position2d(-0.5, -0.5), Imra::Vector2d(150, 0), Imra::Vector2d(0, 125));
    std::unique_ptr<Imra::RowProviderInterface> rows(renderer.createRowProvider(6, true, false));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize().width, 150);
    Imra::DataBuffer row(Imra::rowBufferBytes(*rows));
    for (int32_t y = 0; y < 125; ++y)
        rows->getNextRow(row);
    // The visible region, rows 4 to 996, came as 249 rows of every fourth
    // pixel, not as its 993 rows.
    EXPECT_EQ(codec.counters.rowsCopied, 249);
    EXPECT_EQ(codec.counters.regionFirst.y, 4);
    EXPECT_EQ(codec.counters.regionLast.y, 996);

    // Without the capability the region is read whole.
    codec.options.subsampling = 0;
    Imra::FileReadDescriptor plain(fileSpec(grayFile("big2.pgm", 1200, 1000)));
    Imra::Image whole(plain, 5);
    codec.counters.rowsCopied = 0;
    Imra::PlacedImageRenderer again(&whole, Imra::Size(150, 125));
    again.setPlacement(Imra::Position2d(-0.5, -0.5), Imra::Vector2d(150, 0), Imra::Vector2d(0, 125));
    std::unique_ptr<Imra::RowProviderInterface> full(again.createRowProvider(6, true, false));
    ASSERT_NE(full, nullptr);
    for (int32_t y = 0; y < 125; ++y)
        full->getNextRow(row);
    EXPECT_GT(codec.counters.rowsCopied, 249);
}

}  // namespace
