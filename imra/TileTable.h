#pragma once

// The storage under a tiled image: one record per tile naming the page that
// holds it, and the table of records with the volumes they live in. Tables
// share records after a copy and make a record private on the first write,
// so a copy costs no page until one side writes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imra/Locks.h"
#include "imra/PagingSystemInterface.h"

namespace Imra {

class DataBuffer;
class ProgressMonitor;

// Where one tile's page is and who holds it. The location changes only
// under the write lock; the share count is the number of tables holding
// the record.
class TileRecord {
public:
    TileRecord(PagingSystemInterface* system, const VolumeHandle& volume, int32_t row, int32_t column,
               bool withLock, bool blank);
    TileRecord(const TileRecord&) = delete;
    TileRecord& operator=(const TileRecord&) = delete;
    ~TileRecord();

    void addShare() { ++_shareCount; }
    // Drops one share while any is left; answers the shares remaining.
    int32_t release();
    int32_t getShareCount() const { return _shareCount; }
    // Changes the flag only while the record is not shared.
    void setBlank(bool blank);
    bool isBlank() const { return _blank; }
    // Reads the page into BYTES unless the tile is blank; answers whether it
    // read.
    bool readInto(uint8_t* bytes);
    bool readInto(DataBuffer& buffer);

    void relocate(PagingSystemInterface* system, const VolumeHandle& volume, const PageNumber& page);

    PagingSystemInterface* pagingSystem() const { return _system; }
    const VolumeHandle& volume() const { return _volume; }
    const PageNumber& page() const { return _page; }
    ReadManyWriteOneLock* lock() const { return _lock.get(); }
    int32_t row() const { return _row; }
    int32_t column() const { return _column; }

private:
    VolumeHandle _volume;
    PageNumber _page;
    PagingSystemInterface* _system;
    std::unique_ptr<ReadManyWriteOneLock> _lock;
    int32_t _row;
    int32_t _column;
    std::atomic<int32_t> _shareCount;
    std::atomic<bool> _blank;
};

// A record as a holder sees it: the record stays in memory while anyone
// holds it, even after every table has let it go.
using TileRef = std::shared_ptr<TileRecord>;

// The grid of tile records of one image. Every lookup, share test and
// record replacement happens under the table lock; tile contents are
// guarded by the records' own locks, taken in increasing tile order by
// whoever holds several.
class TileTable {
public:
    // What a tile's write raises (code 5) when the paging system has no
    // room for the table's pages.
    static constexpr const char* kPagesRefused = "TiledImage::writeTile: Unable to allocate pages";

    TileTable();
    TileTable(const TileTable&) = delete;
    TileTable& operator=(const TileTable&) = delete;
    ~TileTable();

    // The most tiles a table holds: each has a record in memory, whatever
    // the pages of the image (which live in the paging files).
    static constexpr int64_t kMostTiles = int64_t{1} << 20;
    // The tiles of an image of WIDTH x HEIGHT pixels in tiles of
    // TILE_SIZE_CODE, counted in 64 bits.
    static int64_t tilesFor(int32_t width, int32_t height, int32_t tileSizeCode);

    // Every tile blank, with locks, in a new volume of the temporary paging
    // system. Throws ImageConstructionException "TiledImage::construct"
    // code 5 (by pointer) when the volume is refused or the image is more
    // than kMostTiles tiles (as every build does), and the session's
    // SystemException "Invalid Page Volume" code 2 without a paging system.
    void build(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType);
    // Every tile holding data, with locks, in VOLUME of SYSTEM (a volume
    // over an image file, or any other).
    void buildOver(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType,
                   PagingSystemInterface* system, const VolumeHandle& volume);
    // Every tile blank, without locks, in a volume of its own; refused
    // volumes throw as build does.
    void buildPrivate(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType);
    // Shares every record of OTHER.
    void copyFrom(TileTable& other);

    int32_t getGrid(int32_t& rows, int32_t& columns) const;
    void getWriteTarget(PagingSystemInterface*& system, VolumeHandle& ownVolume);
    int32_t getTileSizeCode() const { return _tileSizeCode; }
    int32_t getTileSide() const { return _side; }
    int32_t getBytesPerTile() const { return _bytesPerTile; }
    int32_t getBytesPerTileRow() const { return _bytesPerTileRow; }
    // The lines of a slice of the table's own volumes, or 0 where they are
    // not sliced (see allocateOwnVolume).
    int32_t getSliceLines() const { return _sliceLines; }
    bool hasTileLocks() const { return _perTileLocks; }
    PagingSystemInterface* getInitialPagingSystem() const { return _initialSystem; }
    const VolumeHandle& getInitialVolume() const { return _initialVolume; }

    // The current record of a tile.
    TileRef tileAt(int32_t row, int32_t column);
    // Per-tile locking can be switched off for single-threaded use; it is
    // never on in a table built without locks.
    void setTileLocking(bool on) { _lockingOn = on; }
    bool isLocking() const { return _perTileLocks && _lockingOn; }

    // The current record, read- or write-locked when locking is on.
    TileRef lockRead(int32_t row, int32_t column);
    TileRef lockWrite(int32_t row, int32_t column);
    void unlockRead(TileRecord* record);
    void unlockWrite(TileRecord* record);

    // Writes a whole tile, making it private first when it is shared.
    void writeTile(int32_t row, int32_t column, const uint8_t* data);
    // The same for a caller holding RECORD write-locked. When the tile had
    // to be made private (or another writer replaced the record meanwhile)
    // RECORD becomes the new record, locked in its place.
    void writeHeldTile(TileRef& record, const uint8_t* data);
    // Writes COUNT write-locked records of consecutive tiles from one
    // buffer, tile after tile; records on one volume go out as one
    // multi-page write. The records stay locked.
    void writeHeldTiles(TileRef* records, int32_t count, const uint8_t* data);
    // Writes lines FIRST_LINE to FIRST_LINE + LINE_COUNT - 1 of COUNT
    // write-locked records from one buffer, each tile's lines LINE_COUNT
    // lines apart from the next tile's. A tile whose page has to move
    // (shared, or in a volume that cannot be written) takes its whole
    // content along first. A tile that was blank is written whole, its
    // other lines out of FILL (a tile's worth of bytes), and FRESH[i], when
    // FRESH is given, is set for it: its page holds FILL beyond the lines
    // written. The records stay locked.
    void writeHeldTileLines(TileRef* records, int32_t count, int32_t firstLine, int32_t lineCount,
                            const uint8_t* data, uint8_t* fresh, const uint8_t* fill);
    // Locks, writes and unlocks COUNT consecutive tiles of one tile row.
    void writeTileRun(int32_t row, int32_t firstColumn, int32_t count, const uint8_t* data);
    // Marks a tile blank; a shared tile first gets a private record.
    void clearTile(int32_t row, int32_t column);

    // Moves every tile still read from an image file (a delay-load or
    // direct-read volume) into the temporary paging system. Delay-loaded
    // tables tell MONITOR (if any) of each tile index in turn.
    void materialise(ProgressMonitor* monitor);

    // Releases every record; pages whose last holder this was are released.
    void destroy();

    // Volumes allocated for private tiles so far, for tests.
    int32_t getOwnVolumeAllocations() const { return _ownAllocations; }
    const VolumeHandle& getOwnVolume() const { return _ownVolume; }

private:
    void setGeometry(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType);
    PagingSystemInterface* temporarySystem();
    // A volume of SYSTEM for the table's tiles. A row of tiles that the
    // session's job manager could not lend a band whole is read and written
    // a window of the same lines of every tile at a time: its volume keeps
    // such lines of a row together, slices of the lines a band would hold
    // of every tile.
    VolumeHandle allocateOwnVolume(PagingSystemInterface* system);
    // Sets the slice lines for a table whose tiles start in its own volumes
    // (build, buildPrivate); a table over another's volume keeps none.
    void decideSlices();    int32_t indexOf(int32_t row, int32_t column) const { return row * _columns + column; }
    // The current record of a tile, read- or write-locked when locking is on.
    TileRef lockCurrent(int32_t row, int32_t column, bool write);
    // Under the table lock: the own volume, allocated when invalid or when
    // it is AVOID (a volume holding a shared page of the same position).
    const VolumeHandle& ownVolumeAvoiding(const VolumeHandle* avoid);
    // Under the table lock: replaces the shared record at INDEX with a new
    // unshared one in the own volume (contents not copied).
    void makePrivate(int32_t index, bool withLock);
    // Under the table lock: RECORD is the table's record at INDEX and no
    // other table holds it. Makes it so when only the share is in the way.
    bool ownsCurrent(int32_t index, TileRef& record, bool locking);
    // Makes RECORD (held write-locked) the table's own current record for
    // writing: private, not blank, in a writable volume.
    void prepareHeldForWrite(TileRef& record, bool locking);
    // Moves a record whose volume cannot be written into the own volume.
    void moveToWritableVolume(TileRecord& record);

    mutable std::mutex _tableLock;
    std::vector<TileRef> _tiles;
    int32_t _tileSizeCode;
    int32_t _side;
    int32_t _bytesPerTile;
    int32_t _bytesPerTileRow;
    int32_t _tileCount;
    int32_t _rows;
    int32_t _columns;
    PagingSystemInterface* _temporary;
    VolumeHandle _ownVolume;
    PagingSystemInterface* _initialSystem;
    VolumeHandle _initialVolume;
    bool _perTileLocks;
    std::atomic<bool> _lockingOn;
    int32_t _ownAllocations;
    int32_t _sliceLines;
};

}  // namespace Imra
