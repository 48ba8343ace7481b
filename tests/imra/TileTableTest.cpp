// Tile records and the tile table: the share and blank rules, building and
// its refusals, copy-on-write with its own volumes, multi-page writes,
// tiles moved out of volumes that cannot be written, and page release.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/DataBuffer.h"
#include "imra/TileTable.h"
#include "imra/TiledImage.h"

using namespace Imra;
using imratest::raised;

namespace {

class TileTableTest : public imratest::SessionTest {
protected:
    PagingSystemInterface& temporary() { return *_session->getTemporaryPagingSystem(); }

    // A table of 3 x 2 tiles of 64 x 64 32-bit pixels over a counting
    // system, every page written once.
    void buildCounted(TileTable& table, imratest::CountingPagingSystem& counting) {
        const VolumeHandle volume = counting.allocateVolume(2, 3, 64 * 64 * 4);
        table.buildOver(150, 100, 0, kPixel32Bit, &counting, volume);
        const std::vector<uint8_t> zeros(6 * 64 * 64 * 4);
        const PageNumber pages[] = {0, 1, 2, 3, 4, 5};
        counting.writePages(volume, pages, 6, zeros.data());
        counting.reset();
    }

    static std::vector<uint8_t> tileOf(uint8_t value) { return std::vector<uint8_t>(64 * 64 * 4, value); }

    static uint8_t firstByte(TileTable& table, int32_t row, int32_t column) {
        std::vector<uint8_t> bytes(static_cast<size_t>(table.getBytesPerTile()));
        TileRef record = table.tileAt(row, column);
        return record->readInto(bytes.data()) ? bytes[0] : 0xEE;
    }
};

TEST_F(TileTableTest, RecordRules) {
    TileRecord record(&temporary(), temporary().allocateVolume(1, 1, 64), 0, 0, true, true);
    EXPECT_EQ(record.getShareCount(), 1);
    EXPECT_TRUE(record.isBlank());
    uint8_t bytes[64];
    EXPECT_FALSE(record.readInto(bytes)) << "a blank tile is not read";
    record.addShare();
    record.setBlank(false);
    EXPECT_TRUE(record.isBlank()) << "a shared record keeps its blank flag";
    EXPECT_EQ(record.release(), 1);
    record.setBlank(false);
    EXPECT_FALSE(record.isBlank());
    EXPECT_EQ(record.release(), 0);
    EXPECT_EQ(record.release(), 0) << "never below 0";
    EXPECT_NE(record.lock(), nullptr);
    temporary().releasePage(record.volume(), record.page());
}

TEST_F(TileTableTest, Geometry) {
    TileTable table;
    table.build(300, 129, 1, kPixel1Bit);
    int32_t rows = 0;
    int32_t columns = 0;
    EXPECT_EQ(table.getGrid(rows, columns), 6);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(table.getTileSide(), 128);
    EXPECT_EQ(table.getBytesPerTileRow(), 16);
    EXPECT_EQ(table.getBytesPerTile(), 16 * 128);
    EXPECT_TRUE(table.tileAt(1, 2)->isBlank());
    EXPECT_EQ(table.tileAt(1, 2)->page(), 5);
    EXPECT_TRUE(table.hasTileLocks());
    PagingSystemInterface* system = nullptr;
    VolumeHandle own = 0;
    table.getWriteTarget(system, own);
    EXPECT_EQ(system, &temporary());
    EXPECT_TRUE(temporary().isInvalidVolume(own)) << "no own volume until a shared tile is written";

    TileTable internal;
    internal.buildPrivate(64, 64, 0, kPixel8Bit);
    EXPECT_FALSE(internal.hasTileLocks());
    EXPECT_EQ(internal.tileAt(0, 0)->lock(), nullptr);
    EXPECT_EQ(internal.getOwnVolume(), internal.getInitialVolume());
    EXPECT_EQ(internal.getInitialPagingSystem(), nullptr);
}

TEST_F(TileTableTest, RefusedVolumes) {
    // A paging file that may not grow past 4 KB refuses the image's pages.
    ASSERT_TRUE(_session->getTemporaryPagingSystem()->setMaximumSize(0, 4096, 0));
    for (const bool internal : {false, true}) {
        TileTable table;
        EXPECT_EQ(raised([&] {
                      if (internal)
                          table.buildPrivate(1000, 1000, 0, kPixel32Bit);
                      else
                          table.build(1000, 1000, 0, kPixel32Bit);
                  }),
                  std::make_pair(5, std::string("TiledImage::construct")));
    }
    EXPECT_EQ(raised([&] { Image(Size(1000, 1000), RgbModel(32), PixelValue(kRgbaValue), 0); }).first, 5);
    EXPECT_EQ(_session->getNumImages(), 0) << "nothing registered";
}

// A table holds at most 2^20 tiles (each a record in memory): a larger image
// is refused as a refused volume is, before any record is made; the count
// never wraps.
TEST_F(TileTableTest, TablesOfMoreTilesThanTheyHoldAreRefused) {
    EXPECT_EQ(TileTable::tilesFor(1024 * 64, 1024 * 64, 0), TileTable::kMostTiles);
    EXPECT_EQ(TileTable::tilesFor(1024 * 64 + 1, 1024 * 64, 0), TileTable::kMostTiles + 1024);
    EXPECT_EQ(TileTable::tilesFor(2147483647, 2147483647, 0), int64_t{33554432} * 33554432);
    for (const auto& [width, height] : {std::make_pair(1024 * 64 + 1, 1024 * 64), std::make_pair(2147483647, 2147483647)}) {
        TileTable table;
        EXPECT_EQ(raised([&] { table.buildOver(width, height, 0, kPixel32Bit, nullptr, 0); }),
                  std::make_pair(5, std::string("TiledImage::construct")));
    }
}

TEST_F(TileTableTest, CopiesShareTilesUntilOneSideWrites) {
    TileTable source;
    source.build(150, 100, 0, kPixel32Bit);
    for (int32_t c = 0; c < 3; ++c)
        source.writeTile(0, c, tileOf(static_cast<uint8_t>(10 + c)).data());
    TileTable copy;
    copy.copyFrom(source);
    EXPECT_EQ(source.tileAt(0, 1), copy.tileAt(0, 1));
    EXPECT_EQ(source.tileAt(0, 1)->getShareCount(), 2);

    // The copy's write goes to a volume of its own; the source keeps its page.
    copy.writeTile(0, 1, tileOf(99).data());
    EXPECT_EQ(copy.getOwnVolumeAllocations(), 1);
    EXPECT_NE(copy.tileAt(0, 1)->volume(), source.tileAt(0, 1)->volume());
    EXPECT_EQ(firstByte(copy, 0, 1), 99);
    EXPECT_EQ(firstByte(source, 0, 1), 11);
    EXPECT_EQ(source.tileAt(0, 1)->getShareCount(), 1);

    // The source's tile is its own again and is written in place.
    source.writeTile(0, 1, tileOf(12).data());
    EXPECT_EQ(source.getOwnVolumeAllocations(), 0);
    EXPECT_EQ(firstByte(copy, 0, 1), 99);
    // A tile still shared makes the source allocate its own volume: its
    // first volume holds the shared page's position.
    source.writeTile(0, 2, tileOf(13).data());
    EXPECT_EQ(source.getOwnVolumeAllocations(), 1);
    EXPECT_NE(source.getOwnVolume(), source.getInitialVolume());
    EXPECT_EQ(firstByte(copy, 0, 2), 12);
    EXPECT_EQ(firstByte(source, 0, 2), 13);

    // Clearing a shared tile gives it a private blank record.
    copy.clearTile(0, 0);
    EXPECT_TRUE(copy.tileAt(0, 0)->isBlank());
    EXPECT_FALSE(source.tileAt(0, 0)->isBlank());
    EXPECT_EQ(firstByte(source, 0, 0), 10);
}

TEST_F(TileTableTest, TilesOfOneVolumeGoOutInOneWrite) {
    imratest::CountingPagingSystem counting(temporary());
    {
        TileTable table;
        buildCounted(table, counting);
        std::vector<uint8_t> three(3 * 64 * 64 * 4, 7);
        table.writeTileRun(0, 0, 3, three.data());
        EXPECT_EQ(counting.writeRequests, 1);
        EXPECT_EQ(counting.pagesWritten, 3);

        // The middle tile in another volume of the same system: three writes.
        const VolumeHandle other = counting.allocateVolume(2, 3, 64 * 64 * 4);
        table.tileAt(0, 1)->relocate(&counting, other, counting.lookupPage(other, 0, 1));
        counting.reset();
        table.writeTileRun(0, 0, 3, three.data());
        EXPECT_EQ(counting.writeRequests, 3);
        EXPECT_EQ(counting.pagesWritten, 3);
        EXPECT_EQ(firstByte(table, 0, 1), 7);
    }
    EXPECT_EQ(counting.releases, 6) << "every page goes back with the table";
}

TEST_F(TileTableTest, WritesMoveTilesOutOfReadOnlyVolumes) {
    imratest::CountingPagingSystem readOnly(temporary(), true);
    TileTable table;
    buildCounted(table, readOnly);
    EXPECT_FALSE(table.tileAt(1, 1)->isBlank()) << "a table over a file's volume holds data";
    table.writeTile(1, 1, tileOf(42).data());
    EXPECT_EQ(readOnly.pagesWritten, 0);
    EXPECT_EQ(readOnly.releases, 1);
    EXPECT_EQ(table.tileAt(1, 1)->pagingSystem(), &temporary());
    EXPECT_EQ(table.tileAt(1, 1)->volume(), table.getOwnVolume());
    EXPECT_EQ(firstByte(table, 1, 1), 42);
    EXPECT_EQ(table.tileAt(0, 0)->pagingSystem(), &readOnly);
    table.destroy();
}

TEST_F(TileTableTest, PagesGoBackWithTheirLastHolder) {
    imratest::CountingPagingSystem counting(temporary());
    TileTable first;
    buildCounted(first, counting);
    auto second = std::make_unique<TileTable>();
    second->copyFrom(first);
    first.destroy();
    EXPECT_EQ(counting.releases, 0);
    EXPECT_EQ(firstByte(*second, 1, 2), 0) << "the copy still reads its pages";
    second.reset();
    EXPECT_EQ(counting.releases, 6);
}

}  // namespace
