/*
 * Keeps an image's grid of tile records, each naming a page in a paging system's volume and
 * optionally holding a read-write lock. Tables share records copy-on-write: copyFrom adds a share
 * to each, and writeTile, writeTileRun and the held-tile writers go through prepareHeldForWrite,
 * which swaps a shared record for a private one in the table's own volume. _tableLock guards the
 * vector and own-volume fields; a tile lock is taken without it and the slot is rechecked under
 * it, retrying when replaced. A build call or copyFrom must set the grid first.
 */
#include "imra/TileTable.h"

#include "imra/ClientInterfaces.h"
#include "imra/DataBuffer.h"
#include "imra/FileBackedPaging.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PixelType.h"
#include "imra/RowComposers.h"
#include "imra/WinLocks.h"
#include "imra/WindowsJobManager.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"

namespace Imra {

namespace {

// Locks come from the session's run time when there is one; otherwise a WinReadWriteLock is made
// directly.
ReadManyWriteOneLock* newTileLock() {
    IMRASession* session = IMRASession::getSession();
    if (session != nullptr && session->getRunTime() != nullptr)
        return session->getRunTime()->newReadWriteLock();
    return new WinReadWriteLock();
}

// Code 5 covers both a grid with too many tiles and a volume the paging system refuses.
[[noreturn]] void refuseVolume() { raiseConstructionException("TiledImage::construct", 5); }

}  // namespace

// Tile record

TileRecord::TileRecord(PagingSystemInterface* system, const VolumeHandle& volume, int32_t row, int32_t column,
                       bool withLock, bool blank)
    : _volume(volume),
      _page(system->lookupPage(volume, row, column)),
      _system(system),
      _lock(withLock ? newTileLock() : nullptr),
      _row(row),
      _column(column),
      _shareCount(1),
      _blank(blank) {}

TileRecord::~TileRecord() = default;

// The compare-exchange loop retries when another thread changed the count meanwhile and never
// takes it below zero. The result is the shares left: 2 gives 1, and 0 stays 0.
int32_t TileRecord::release() {
    int32_t count = _shareCount.load();
    while (count > 0 && !_shareCount.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? count - 1 : 0;
}

// A shared record's blank state is left alone, since other tables see the same record.
void TileRecord::setBlank(bool blank) {
    if (_shareCount <= 1)
        _blank = blank;
}

bool TileRecord::readInto(uint8_t* bytes) {
    // A blank tile has no page content: nothing is read, and the caller must fill the bytes
    // itself.
    if (_blank)
        return false;
    _system->readPage(_volume, _page, bytes);
    return true;
}

bool TileRecord::readInto(DataBuffer& buffer) { return readInto(buffer.getData()); }

// Only the page location changes; shares, lock and blank state stay.
void TileRecord::relocate(PagingSystemInterface* system, const VolumeHandle& volume, const PageNumber& page) {
    _system = system;
    _volume = volume;
    _page = page;
}

// Tile table

TileTable::TileTable()
    : _tileSizeCode(5),
      _side(0),
      _bytesPerTile(0),
      _bytesPerTileRow(0),
      _tileCount(0),
      _rows(0),
      _columns(0),
      _temporary(nullptr),
      _ownVolume(kNullVolume),
      _initialSystem(nullptr),
      _initialVolume(kNullVolume),
      _perTileLocks(true),
      _lockingOn(true),
      _ownAllocations(0),
      _sliceLines(0) {}

TileTable::~TileTable() { destroy(); }

// Without a session, a heap-allocated SystemException is thrown by pointer.
PagingSystemInterface* TileTable::temporarySystem() {
    IMRASession* session = IMRASession::getSession();
    if (session == nullptr)
        throw static_cast<IMRAException*>(new SystemException("Invalid Page Volume", 2));
    return session->getTemporaryPagingSystem();
}

// Counted in 64 bits: width 1000, height 600 and side 256 give 3 rows by 4 columns, 12 tiles; a
// code with no positive side gives 0.
int64_t TileTable::tilesFor(int32_t width, int32_t height, int32_t tileSizeCode) {
    int32_t side = 0;
    tileSideForCode(tileSizeCode, side, side);
    if (side <= 0)
        return 0;
    return ((int64_t{height} + side - 1) / side) * ((int64_t{width} + side - 1) / side);
}

void TileTable::setGeometry(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType) {
    // The check comes before any field changes, so a refused grid leaves the table as it was.
    if (tilesFor(width, height, tileSizeCode) > kMostTiles)
        refuseVolume();
    int32_t side = 0;
    tileSideForCode(tileSizeCode, side, side);
    _tileSizeCode = tileSizeCode;
    _side = side;
    _bytesPerTileRow = static_cast<int32_t>(bytesPerRow(side, pixelType));
    _bytesPerTile = _bytesPerTileRow * side;
    _rows = side > 0 ? static_cast<int32_t>((int64_t{height} + side - 1) / side) : 0;
    _columns = side > 0 ? static_cast<int32_t>((int64_t{width} + side - 1) / side) : 0;
    _tileCount = _rows * _columns;
    // Slicing is reset here, and only decideSlices sets it again.
    _sliceLines = 0;
}

void TileTable::decideSlices() {
    // Where a band lent alone cannot hold a row of tiles, slices of the
    // largest power of two lines within the window of lines that a band
    // moves of every tile.
    IMRASession* session = IMRASession::getSession();
    JobManager* jobs = session != nullptr ? session->getJobManager() : nullptr;
    // No job manager, a single column, or a side of 1 means no slices.
    if (jobs == nullptr || _columns <= 1 || _side <= 1)
        return;
    const int32_t granted = jobs->tilesGrantedAlone(_columns, _bytesPerTile);
    if (granted >= _columns)
        return;
    const LineWindow window = lineWindowOf(granted, _columns, _side, _bytesPerTileRow);
    if (window.tiles < _columns)
        return;
    // With side 256 and a 40-line window, the loop tries 128 and 64 and settles on 32; a window
    // under 1 line leaves no slices.
    for (int32_t lines = _side / 2; lines >= 1; lines /= 2) {
        if (lines <= window.lines) {
            _sliceLines = lines;
            break;
        }
    }
}

VolumeHandle TileTable::allocateOwnVolume(PagingSystemInterface* system) {
    // The slice size is zero when no slices were chosen.
    return system->allocateSlicedVolume(_rows, _columns, _bytesPerTile, _sliceLines * _bytesPerTileRow);
}

// Every record starts blank on one freshly allocated volume of the temporary system; that volume
// is recorded as the initial one, while the own volume starts as the null volume.
void TileTable::build(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType) {
    setGeometry(width, height, tileSizeCode, pixelType);
    decideSlices();
    PagingSystemInterface* temporary = temporarySystem();
    const VolumeHandle volume = allocateOwnVolume(temporary);
    // The volume is checked before the table lock is taken or any field is set.
    if (temporary->isInvalidVolume(volume))
        refuseVolume();
    std::lock_guard<std::mutex> lock(_tableLock);
    _temporary = temporary;
    _ownVolume = temporary->nullVolume();
    _initialSystem = temporary;
    _initialVolume = volume;
    _perTileLocks = true;
    _tiles.resize(static_cast<size_t>(_tileCount));
    for (int32_t r = 0; r < _rows; ++r)
        for (int32_t c = 0; c < _columns; ++c)
            _tiles[static_cast<size_t>(indexOf(r, c))] = std::make_shared<TileRecord>(temporary, volume, r, c, true, true);
}

// Records point at the given volume and are not blank, since that volume holds the pixels; no
// volume is allocated and no slices are decided here.
void TileTable::buildOver(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType,
                          PagingSystemInterface* system, const VolumeHandle& volume) {
    setGeometry(width, height, tileSizeCode, pixelType);
    PagingSystemInterface* temporary = temporarySystem();
    std::lock_guard<std::mutex> lock(_tableLock);
    _temporary = temporary;
    _ownVolume = temporary->nullVolume();
    _initialSystem = system;
    _initialVolume = volume;
    _perTileLocks = true;
    _tiles.resize(static_cast<size_t>(_tileCount));
    for (int32_t r = 0; r < _rows; ++r)
        for (int32_t c = 0; c < _columns; ++c)
            _tiles[static_cast<size_t>(indexOf(r, c))] = std::make_shared<TileRecord>(system, volume, r, c, true, false);
}

// Records carry no lock, and the allocated volume is the table's own; with no initial system,
// materialise returns at once.
void TileTable::buildPrivate(int32_t width, int32_t height, int32_t tileSizeCode, int32_t pixelType) {
    setGeometry(width, height, tileSizeCode, pixelType);
    decideSlices();
    PagingSystemInterface* temporary = temporarySystem();
    const VolumeHandle volume = allocateOwnVolume(temporary);
    if (temporary->isInvalidVolume(volume))
        refuseVolume();
    std::lock_guard<std::mutex> lock(_tableLock);
    _temporary = temporary;
    _ownVolume = volume;
    _initialSystem = nullptr;
    _initialVolume = volume;
    _perTileLocks = false;
    _tiles.resize(static_cast<size_t>(_tileCount));
    for (int32_t r = 0; r < _rows; ++r)
        for (int32_t c = 0; c < _columns; ++c)
            _tiles[static_cast<size_t>(indexOf(r, c))] = std::make_shared<TileRecord>(temporary, volume, r, c, false, true);
}

void TileTable::copyFrom(TileTable& other) {
    PagingSystemInterface* temporary = temporarySystem();
    std::vector<TileRef> shared(static_cast<size_t>(other._tileCount));
    // Each record is shared under its write lock, so no writer of the
    // source is half way through it.
    for (int32_t r = 0; r < other._rows; ++r) {
        for (int32_t c = 0; c < other._columns; ++c) {
            // Tiles are taken one at a time, so each record is held only while its share is added.
            TileRef record = other.lockWrite(r, c);
            record->addShare();
            other.unlockWrite(record.get());
            shared[static_cast<size_t>(other.indexOf(r, c))] = std::move(record);
        }
    }
    std::lock_guard<std::mutex> lock(_tableLock);
    _tileSizeCode = other._tileSizeCode;
    _side = other._side;
    _bytesPerTile = other._bytesPerTile;
    _bytesPerTileRow = other._bytesPerTileRow;
    _sliceLines = other._sliceLines;
    _tileCount = other._tileCount;
    _rows = other._rows;
    _columns = other._columns;
    // The copy starts without an own volume; pages stay with the source until a write makes a tile
    // private.
    _temporary = temporary;
    _ownVolume = temporary->nullVolume();
    _initialSystem = other._initialSystem;
    _initialVolume = other._initialVolume;
    _perTileLocks = other._perTileLocks;
    _tiles = std::move(shared);
}

int32_t TileTable::getGrid(int32_t& rows, int32_t& columns) const {
    rows = _rows;
    columns = _columns;
    return _tileCount;
}

void TileTable::getWriteTarget(PagingSystemInterface*& system, VolumeHandle& ownVolume) {
    std::lock_guard<std::mutex> lock(_tableLock);
    system = _temporary;
    ownVolume = _ownVolume;
}

// The shared pointer is copied under the table lock, so the record stays alive when the slot is
// replaced later.
TileRef TileTable::tileAt(int32_t row, int32_t column) {
    std::lock_guard<std::mutex> lock(_tableLock);
    return _tiles[static_cast<size_t>(indexOf(row, column))];
}

// A record found in the table may be replaced before its lock is granted;
// the lock holder then lets it go and takes the record now in place.
TileRef TileTable::lockCurrent(int32_t row, int32_t column, bool write) {
    const bool locking = isLocking();
    const size_t index = static_cast<size_t>(indexOf(row, column));
    for (;;) {
        TileRef record = tileAt(row, column);
        // With locking off, the current record is returned unlocked.
        if (!locking)
            return record;
        ReadManyWriteOneLock* lock = record->lock();
        if (write)
            lock->lockWrite(kInfinite);
        else
            lock->lockRead(kInfinite);
        {
            std::lock_guard<std::mutex> guard(_tableLock);
            if (_tiles[index] == record)
                return record;
        }
        // The slot changed while waiting: the stale record's lock is released and the loop takes
        // the new record.
        if (write)
            lock->unlockWrite();
        else
            lock->unlockRead();
    }
}

TileRef TileTable::lockRead(int32_t row, int32_t column) { return lockCurrent(row, column, false); }

TileRef TileTable::lockWrite(int32_t row, int32_t column) { return lockCurrent(row, column, true); }

// Null records, and tables without locking, are ignored.
void TileTable::unlockRead(TileRecord* record) {
    if (isLocking() && record != nullptr)
        record->lock()->unlockRead();
}

void TileTable::unlockWrite(TileRecord* record) {
    if (isLocking() && record != nullptr)
        record->lock()->unlockWrite();
}

// Callers hold _tableLock. Each allocation is counted in _ownAllocations, and a refused one raises
// code 5 with kPagesRefused.
const VolumeHandle& TileTable::ownVolumeAvoiding(const VolumeHandle* avoid) {
    // A volume has one page per position: a private copy of a shared tile
    // can never go into the volume that holds the shared page.
    if (_temporary->isInvalidVolume(_ownVolume) || (avoid != nullptr && *avoid == _ownVolume)) {
        const VolumeHandle volume = allocateOwnVolume(_temporary);
        if (_temporary->isInvalidVolume(volume))
            raiseImageException(kPagesRefused, 5);
        _ownVolume = volume;
        ++_ownAllocations;
    }
    return _ownVolume;
}

void TileTable::makePrivate(int32_t index, bool withLock) {
    TileRef& slot = _tiles[static_cast<size_t>(index)];
    // The shared record's volume is avoided only when it belongs to the same temporary system.
    const VolumeHandle* avoid = slot->pagingSystem() == _temporary ? &slot->volume() : nullptr;
    const VolumeHandle volume = ownVolumeAvoiding(avoid);
    // The new record is not blank, but its page holds no copy of the old content; callers write
    // the whole page or carry the old bytes over first.
    auto record = std::make_shared<TileRecord>(_temporary, volume, slot->row(), slot->column(), withLock, false);
    // The other tables go on using the shared record.
    slot->release();
    slot = std::move(record);
}

// Called with _tableLock held and the record write-locked. It returns false when the slot no
// longer holds this record, and true once the slot holds an unshared one.
bool TileTable::ownsCurrent(int32_t index, TileRef& record, bool locking) {
    if (_tiles[static_cast<size_t>(index)] != record)
        return false;
    if (record->getShareCount() > 1) {
        if (locking)
            record->lock()->unlockWrite();
        makePrivate(index, _perTileLocks);
        record = _tiles[static_cast<size_t>(index)];
        // Nobody else can know the new record yet: the lock is free.
        if (locking)
            record->lock()->lockWrite(kInfinite);
    }
    return true;
}

void TileTable::materialise(ProgressMonitor* monitor) {
    auto* delayLoad = dynamic_cast<DelayLoadPageSystem*>(_initialSystem);
    // Only delay-load and direct-read initial systems are materialised; any other system, or none,
    // returns at once.
    if (delayLoad == nullptr && dynamic_cast<DirectReadPagingSystem*>(_initialSystem) == nullptr)
        return;
    std::vector<uint8_t> scratch(static_cast<size_t>(_bytesPerTile));
    const bool locking = isLocking();
    for (int32_t i = 0; i < _tileCount; ++i) {
        // Progress is reported only for delay-load sources.
        if (delayLoad != nullptr && monitor != nullptr)
            monitor->reportProgress(i, _tileCount);
        TileRef record;
        {
            std::lock_guard<std::mutex> lock(_tableLock);
            record = _tiles[static_cast<size_t>(i)];
        }
        if (locking)
            record->lock()->lockWrite(kInfinite);
        try {
            // Tiles that already left the initial system, such as private copies, are skipped.
            if (record->pagingSystem() == _initialSystem) {
                if (delayLoad != nullptr && delayLoad->isWritable(record->volume())) {
                    // The volume keeps a copy of the tile: the table takes its page.
                    VolumeHandle backing;
                    delayLoad->getBackingVolume(record->volume(), backing);
                    PageNumber page = 0;
                    delayLoad->detachPage(record->volume(), record->page(), scratch.data(), page);
                    record->relocate(_temporary, backing, page);
                } else {
                    // Otherwise the page is read, the old page released, and the bytes written to
                    // a page in the own volume; setBlank takes effect only if the record is
                    // unshared.
                    record->pagingSystem()->readPage(record->volume(), record->page(), scratch.data());
                    record->setBlank(false);
                    moveToWritableVolume(*record);
                    record->pagingSystem()->writePage(record->volume(), record->page(), scratch.data());
                }
            }
        } catch (...) {
            // A tile the file does not give stays where it was, unlocked.
            if (locking)
                record->lock()->unlockWrite();
            throw;
        }
        if (locking)
            record->lock()->unlockWrite();
    }
}

void TileTable::moveToWritableVolume(TileRecord& record) {
    VolumeHandle own;
    {
        // The own volume is fetched under the table lock; the rest runs on the held record without
        // it.
        std::lock_guard<std::mutex> lock(_tableLock);
        own = ownVolumeAvoiding(nullptr);
    }
    // The old page is released before the new one is looked up. No bytes move, so callers write or
    // carry the content themselves.
    record.pagingSystem()->releasePage(record.volume(), record.page());
    record.relocate(_temporary, own, _temporary->lookupPage(own, record.row(), record.column()));
}

void TileTable::prepareHeldForWrite(TileRef& record, bool locking) {
    const int32_t row = record->row();
    const int32_t column = record->column();
    const int32_t index = indexOf(row, column);
    // Loops until the held record is the slot's current one and unshared, re-locking whatever
    // record replaced it.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_tableLock);
            if (ownsCurrent(index, record, locking))
                break;
        }
        // Another writer replaced the record meanwhile: write the one now in
        // place.
        if (locking)
            record->lock()->unlockWrite();
        record = lockWrite(row, column);
    }
    // Cleared only after ownership is settled, since the blank rule ignores shared records.
    record->setBlank(false);
    if (!record->pagingSystem()->isWritable(record->volume()))
        moveToWritableVolume(*record);
}

void TileTable::writeHeldTile(TileRef& record, const uint8_t* data) {
    // The caller holds the write lock on RECORD, which may be swapped for a private one here.
    prepareHeldForWrite(record, isLocking());
    record->pagingSystem()->writePage(record->volume(), record->page(), data);
}

void TileTable::writeTile(int32_t row, int32_t column, const uint8_t* data) {
    TileRef record = lockWrite(row, column);
    // The lock is released on both the normal and the exception path.
    try {
        writeHeldTile(record, data);
    } catch (...) {
        unlockWrite(record.get());
        throw;
    }
    unlockWrite(record.get());
}

void TileTable::writeHeldTiles(TileRef* records, int32_t count, const uint8_t* data) {
    const bool locking = isLocking();
    // DATA holds COUNT tiles back to back, _bytesPerTile each, in record order; all records are
    // made writable before any bytes go out.
    for (int32_t i = 0; i < count; ++i)
        prepareHeldForWrite(records[i], locking);
    std::vector<PageNumber> pages;
    int32_t start = 0;
    while (start < count) {
        const TileRecord& first = *records[start];
        pages.assign(1, first.page());
        int32_t end = start + 1;
        // Consecutive records on the same system and volume go in one request: volumes A, A, B
        // give writePages for the first two and writePage for the third, at offset 2 ×
        // _bytesPerTile.
        while (end < count && records[end]->pagingSystem() == first.pagingSystem() &&
               records[end]->volume() == first.volume()) {
            pages.push_back(records[end]->page());
            ++end;
        }
        const uint8_t* bytes = data + static_cast<int64_t>(start) * _bytesPerTile;
        if (end - start == 1)
            first.pagingSystem()->writePage(first.volume(), first.page(), bytes);
        else
            first.pagingSystem()->writePages(first.volume(), pages.data(), end - start, bytes);
        start = end;
    }
}

void TileTable::writeHeldTileLines(TileRef* records, int32_t count, int32_t firstLine, int32_t lineCount,
                                   const uint8_t* data, uint8_t* fresh, const uint8_t* fill) {
    const bool locking = isLocking();
    const int32_t offset = firstLine * _bytesPerTileRow;
    const int32_t slab = lineCount * _bytesPerTileRow;
    std::vector<uint8_t> carried;
    std::vector<uint8_t> blank(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        TileRef& record = records[i];
        // Blank state is recorded before preparing, since preparing clears it.
        blank[size_t(i)] = record->isBlank() ? 1 : 0;
        // FRESH, when given, is set only for tiles blank until now; other entries are not touched.
        if (blank[size_t(i)] != 0 && fresh != nullptr)
            fresh[i] = 1;
        // Only part of the page is written: the rest goes along when the
        // page moves.
        const bool moves = blank[size_t(i)] == 0 &&
                           (record->getShareCount() > 1 || !record->pagingSystem()->isWritable(record->volume()));
        if (moves) {
            carried.resize(static_cast<size_t>(_bytesPerTile));
            // The old page is read before preparing, since the private or moved page starts
            // without its content.
            record->pagingSystem()->readPage(record->volume(), record->page(), carried.data());
        }
        prepareHeldForWrite(record, locking);
        if (moves)
            record->pagingSystem()->writePage(record->volume(), record->page(), carried.data());
    }
    std::vector<PageNumber> pages;
    int32_t i = 0;
    while (i < count) {
        const TileRecord& first = *records[i];
        const uint8_t* part = data + int64_t{i} * slab;
        if (blank[size_t(i)] == 0) {
            // Tiles with content that follow on the same volume go together.
            pages.assign(1, first.page());
            int32_t end = i + 1;
            while (end < count && blank[size_t(end)] == 0 && records[end]->pagingSystem() == first.pagingSystem() &&
                   records[end]->volume() == first.volume()) {
                pages.push_back(records[end]->page());
                ++end;
            }
            // Each page of the group gets only the slab's lines, at OFFSET.
            first.pagingSystem()->writePageParts(first.volume(), pages.data(), end - i, offset, slab, part);
            i = end;
            continue;
        }
        // A tile blank until now: its other lines, which its page may hold
        // anything in, become FILL's in the same request; the blank tiles
        // that follow on the same volume come along.
        pages.assign(1, first.page());
        int32_t end = i + 1;
        while (end < count && blank[size_t(end)] != 0 && records[end]->pagingSystem() == first.pagingSystem() &&
               records[end]->volume() == first.volume()) {
            pages.push_back(records[end]->page());
            ++end;
        }
        first.pagingSystem()->writePagesAround(first.volume(), pages.data(), end - i, _bytesPerTile, offset, slab,
                                               part, fill);
        i = end;
    }
}

void TileTable::writeTileRun(int32_t row, int32_t firstColumn, int32_t count, const uint8_t* data) {
    std::vector<TileRef> records;
    records.reserve(static_cast<size_t>(count));
    auto unlockAll = [&] {
        for (TileRef& record : records)
            unlockWrite(record.get());
    };
    // Tiles are locked left to right; if a lock or the write fails, those locked so far are
    // released.
    try {
        for (int32_t i = 0; i < count; ++i)
            records.push_back(lockWrite(row, firstColumn + i));
        writeHeldTiles(records.data(), count, data);
    } catch (...) {
        unlockAll();
        throw;
    }
    unlockAll();
}

void TileTable::clearTile(int32_t row, int32_t column) {
    const bool locking = isLocking();
    TileRef record = lockWrite(row, column);
    {
        std::lock_guard<std::mutex> lock(_tableLock);
        // The record is made the table's own before blanking, so a shared one becomes a private
        // copy.
        ownsCurrent(indexOf(row, column), record, locking);
    }
    // The record is the table's own now: the blank rule lets it change.
    record->setBlank(true);
    unlockWrite(record.get());
}

void TileTable::destroy() {
    // Records are taken out under the table lock and released outside it, so the table is empty
    // afterwards and a second call does nothing.
    std::vector<TileRef> tiles;
    {
        std::lock_guard<std::mutex> lock(_tableLock);
        tiles.swap(_tiles);
    }
    for (TileRef& record : tiles) {
        // A positive result means other tables still hold the record, and its page stays.
        if (record == nullptr || record->release() > 0)
            continue;
        // The last holder: wait for a reader still on the page, then give the
        // page back.
        ReadManyWriteOneLock* lock = record->lock();
        if (lock != nullptr)
            lock->lockWrite(kInfinite);
        record->pagingSystem()->releasePage(record->volume(), record->page());
        if (lock != nullptr)
            lock->unlockWrite();
    }
}

}  // namespace Imra
