/*
 * Serves the tiles of an image straight from its file through two kinds of paging volume. A
 * DelayLoadVolume reads each tile through a region row provider the first time it is read. When
 * built write-through, it stores the tile in a volume of the backing paging system, and later
 * reads and writes of that tile go to the backing page. A DirectReadVolume asks the codec's frame
 * for each tile on every read. The two paging systems turn a VolumeHandle back into the volume's
 * address, forward each call, and delete the volume when a release or detach leaves no tile in
 * use; each volume's operations run under its own mutex.
 */
#include "imra/FileBackedPaging.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PixelType.h"
#include "imra/WindowsJobManager.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace Imra {

namespace {

// What a tile that cannot be filled raises: a text naming the file's
// format and NOTE.
[[noreturn]] void raiseNotRead(FileReadDescriptor& file, const std::string& note) {
    raiseRowsNotRead(refusalText(file.getFormatCodec(), note));
}

// The most bytes of tiles loaded together for one tile asked.
constexpr int32_t kLargestRunBytes = 1 << 20;

// Tile layout of an image: tile side in pixels, tile rows and columns rounded up to cover the
// image, and bytes per tile row and per whole tile.
struct Grid {
    int32_t side, rows, columns, bytesPerTileRow, bytesPerTile;
};

// Tile-size code N gives a side of 64 << N; e.g. code 2 on a 1000 × 600 image gives side 256, 3
// tile rows and 4 tile columns, and every tile, edge ones included, takes the full bytesPerTile.
Grid gridOf(int32_t tileSizeCode, const Size& size, int32_t pixelType) {
    Grid g;
    g.side = 64 << tileSizeCode;
    g.rows = (size.height + g.side - 1) / g.side;
    g.columns = (size.width + g.side - 1) / g.side;
    g.bytesPerTileRow = int32_t(bytesPerRow(g.side, pixelType));
    g.bytesPerTile = g.bytesPerTileRow * g.side;
    return g;
}

// Whether BYTES bytes from OFFSET lie inside a page of PAGE_BYTES.
bool partOfPage(int32_t pageBytes, int32_t offset, int32_t bytes) {
    // The sum is taken in 64 bits so a large offset cannot overflow; e.g. a 4096-byte page refuses
    // offset 4000 with 100 bytes (4100), and a zero or negative byte count is refused.
    return offset >= 0 && bytes > 0 && int64_t{offset} + bytes <= pageBytes;
}

template <typename Record>
Record* addressOf(const VolumeHandle& volume) {
    // A VolumeHandle is the address of the record handleOf made for it; it stays good only until
    // the paging system deletes that record, and must be read back as the same record type.
    return reinterpret_cast<Record*>(static_cast<uintptr_t>(volume));
}

template <typename Record>
VolumeHandle handleOf(Record* record) {
    return static_cast<VolumeHandle>(reinterpret_cast<uintptr_t>(record));
}

}  // namespace

// ---------------------------------------------------------------------------
// DelayLoadVolume

DelayLoadVolume::DelayLoadVolume(const FileReadDescriptor& file, PagingSystemInterface* backing,
                                 int32_t tileSizeCode, const Size& size, int32_t pixelType, bool writeThrough)
    : _file(new FileReadDescriptor(file)), _backing(backing), _backingVolume(backing->nullVolume()), _size(size),
      _writeThrough(writeThrough), _tilesLoaded(0) {
    const Grid g = gridOf(tileSizeCode, size, pixelType);
    _side = g.side;
    _rows = g.rows;
    _columns = g.columns;
    _bytesPerTileRow = g.bytesPerTileRow;
    _bytesPerTile = g.bytesPerTile;
    _tileCount = _rows * _columns;
    // One state per tile, indexed row * _columns + column, which is also the page number
    // lookupPage hands out.
    _states.resize(size_t(_tileCount));
    // Only a write-through volume gets a backing volume of the same grid; otherwise _backingVolume
    // stays the backing system's null volume and tiles are never kept.
    if (_writeThrough) {
        _backingVolume = _backing->allocateVolume(_rows, _columns, _bytesPerTile);
        if (_backing->isInvalidVolume(_backingVolume))
            raiseConstructionException("TiledImage::construct", 5);
        // A tile loaded alone brings the tiles after it in its tile row, as
        // many as the job manager lends a band of that row alone and at most
        // kLargestRunBytes of them: the file is asked for a region of many
        // tiles' columns, not one tile's, and the run is still in the
        // processor's cache when it is written through.
        IMRASession* session = IMRASession::getSession();
        JobManager* jobs = session != nullptr ? session->getJobManager() : nullptr;
        // Without a session, a job manager or a second tile column, _runTiles keeps its initial
        // value. Example: 64 KiB tiles, 10 columns, 40 granted alone give min(40, 1 MiB / 64 KiB =
        // 16) = 16, clamped to 10; the max keeps the division from a zero tile size.
        if (jobs != nullptr && _columns > 1)
            _runTiles = std::clamp(std::min(jobs->tilesGrantedAlone(_columns, _bytesPerTile),
                                            kLargestRunBytes / std::max(_bytesPerTile, 1)),
                                   1, _columns);
    }
}

DelayLoadVolume::~DelayLoadVolume() = default;

PageNumber DelayLoadVolume::lookupPage(int32_t row, int32_t column) {
    std::lock_guard<std::mutex> hold(_lock);
    // Row and column must lie inside the grid; they are not checked here.
    const PageNumber index = PageNumber(row) * _columns + column;
    TileState& state = _states[size_t(index)];
    // With write-through, the tile's backing page number is fetched and stored in its state, where
    // keep, keepRun and the loaded reads find it.
    if (_writeThrough)
        state.backingPage = _backing->lookupPage(_backingVolume, row, column);
    state.inUse = true;
    return index;
}

void DelayLoadVolume::releasePage(const PageNumber& page) {
    std::lock_guard<std::mutex> hold(_lock);
    if (!valid(page))
        return;
    TileState& state = _states[size_t(page)];
    if (state.loaded)
        _backing->releasePage(_backingVolume, state.backingPage);
    state.inUse = false;
}

// Reads COUNT neighbouring tiles of one tile row from the file into DESTINATION, one whole tile
// after another; every caller already holds _lock.
void DelayLoadVolume::loadTiles(int32_t row, int32_t column, int32_t count, uint8_t* destination) {
    _tilesLoaded += count;
    const int32_t x = column * _side;
    const int32_t y = row * _side;
    // The region is clipped to the image: side 256, width 1000, column 3 and count 1 give x 768
    // and width min(256, 232) = 232.
    const int32_t width = std::min(count * _side, _size.width - x);
    const int32_t height = std::min(_side, _size.height - y);
    // Zeroing first leaves the parts of edge tiles outside the image, and any rows the provider
    // does not give, as zero.
    std::memset(destination, 0, size_t(_bytesPerTile) * size_t(count));
    // Only a rep that is a FileReadDescriptorImp can give a region provider; any other ends in the
    // raise below.
    auto* imp = dynamic_cast<FileReadDescriptorImp*>(_file->getRep());
    std::unique_ptr<RowProviderInterface> rows(
        imp != nullptr ? imp->createRegionRowProvider(Size(width, height), Offset(x, y)) : nullptr);
    // The frame said it reads any region; tiles it does not fill are never
    // handed out as blank ones.
    if (!rows)
        raiseNotRead(*_file, "no rows of the region at column " + std::to_string(x) + ", row " + std::to_string(y));
    // The scratch row fits both a full row from the provider and the COUNT tile rows copied out of
    // it.
    DataBuffer scratch(std::max(rowBufferBytes(*rows), _bytesPerTileRow * count));
    // Stops after the tile height or when the provider has no rows left; later tile rows stay
    // zero.
    for (int32_t r = 0; r < height && rows->getRemainingRows() > 0; ++r) {
        // Cleared for each row, so a short row leaves zeros after its end rather than the bytes of
        // the row before.
        std::memset(scratch.getData(), 0, size_t(scratch.getSize()));
        rows->getNextRow(scratch);
        // Splits the image row at tile boundaries: with 256-byte tile rows, scratch bytes 256 to
        // 511 become row R of the second tile.
        for (int32_t t = 0; t < count; ++t)
            std::memcpy(destination + size_t(t) * _bytesPerTile + size_t(r) * _bytesPerTileRow,
                        scratch.getData() + size_t(t) * _bytesPerTileRow, size_t(_bytesPerTileRow));
    }
}

// Without write-through nothing is stored and the tile stays unloaded, so every read of it goes
// back to the file.
void DelayLoadVolume::keep(const PageNumber& page, const uint8_t* data) {
    TileState& state = _states[size_t(page)];
    if (!_writeThrough)
        return;
    _backing->writePage(_backingVolume, state.backingPage, data);
    state.loaded = true;
}

// The caller holds _lock and has checked PAGE.
void DelayLoadVolume::readOne(const PageNumber& page, uint8_t* buffer) {
    TileState& state = _states[size_t(page)];
    if (state.loaded) {
        _backing->readPage(_backingVolume, state.backingPage, buffer);
        return;
    }
    const int32_t column = int32_t(page % _columns);
    int32_t run = 1;
    // The run grows over the following tiles of the same tile row that are looked up but not
    // loaded, up to _runTiles; e.g. _runTiles 4 at column 5 of 8, with columns 6 and 7 in use and
    // unloaded, gives a run of 3.
    while (run < _runTiles && column + run < _columns && _states[size_t(page + run)].inUse &&
           !_states[size_t(page + run)].loaded)
        ++run;
    // A lone tile is read straight into the caller's buffer and kept from there.
    if (run == 1) {
        loadTiles(int32_t(page / _columns), column, 1, buffer);
        keep(page, buffer);
        return;
    }
    // loadTiles fills every byte.
    const std::unique_ptr<uint8_t[]> tiles(new uint8_t[size_t(run) * size_t(_bytesPerTile)]);
    loadTiles(int32_t(page / _columns), column, run, tiles.get());
    // Every tile of the run is kept, but only the first one, the page asked for, is copied out.
    keepRun(page, run, tiles.get());
    std::memcpy(buffer, tiles.get(), size_t(_bytesPerTile));
}

// Stores COUNT consecutive tiles with one backing call, DATA holding them in page order, and marks
// each loaded; their backing pages are the ones lookupPage stored.
void DelayLoadVolume::keepRun(const PageNumber& first, int32_t count, const uint8_t* data) {
    std::vector<PageNumber> backing(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        backing[size_t(k)] = _states[size_t(first + k)].backingPage;
        _states[size_t(first + k)].loaded = true;
    }
    _backing->writePages(_backingVolume, backing.data(), count, data);
}

void DelayLoadVolume::readPage(const PageNumber& page, void* buffer) {
    std::lock_guard<std::mutex> hold(_lock);
    if (valid(page))
        readOne(page, static_cast<uint8_t*>(buffer));
}

// BUFFER holds COUNT tiles in the order of PAGES; a page valid refuses skips its slot, leaving
// those bytes as they were.
void DelayLoadVolume::readPages(int32_t count, const PageNumber* pages, void* buffer) {
    std::lock_guard<std::mutex> hold(_lock);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t i = 0;
    while (i < count) {
        if (!valid(pages[i])) {
            out += _bytesPerTile;
            ++i;
            continue;
        }
        const bool loaded = _states[size_t(pages[i])].loaded;
        int32_t n = 1;
        // A run of loaded tiles, or of unloaded tiles of one tile row with
        // consecutive indices.
        while (i + n < count && valid(pages[i + n]) && _states[size_t(pages[i + n])].loaded == loaded &&
               (loaded || (pages[i + n] == pages[i] + n && pages[i + n] / _columns == pages[i] / _columns)))
            ++n;
        if (loaded) {
            std::vector<PageNumber> backing(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
                backing[size_t(k)] = _states[size_t(pages[i + k])].backingPage;
            _backing->readPages(_backingVolume, n, backing.data(), out);
        } else {
            // The run is read straight into its slots in OUT and, with write-through, kept from
            // those same bytes; without it, the tiles are read from the file again next time.
            loadTiles(int32_t(pages[i] / _columns), int32_t(pages[i] % _columns), n, out);
            if (_writeThrough)
                keepRun(pages[i], n, out);
        }
        out += size_t(n) * _bytesPerTile;
        i += n;
    }
}

void DelayLoadVolume::writePage(const PageNumber& page, const void* data) { writePages(&page, 1, data); }

void DelayLoadVolume::writePages(const PageNumber* pages, int32_t count, const void* data) {
    std::lock_guard<std::mutex> hold(_lock);
    // Without write-through, writes are dropped: such a volume only reads the file.
    if (!_writeThrough)
        return;
    const auto* in = static_cast<const uint8_t*>(data);
    // DATA holds one whole tile per page; keep marks each tile loaded, so later reads return the
    // written bytes from the backing.
    for (int32_t i = 0; i < count; ++i, in += _bytesPerTile)
        if (valid(pages[i]))
            keep(pages[i], in);
}

// A loaded tile gives just the part from the backing; otherwise the whole tile is read through
// readOne, which also keeps it under write-through, and the part is copied out.
void DelayLoadVolume::readPart(const PageNumber& page, int32_t offset, int32_t bytes, void* buffer) {
    std::lock_guard<std::mutex> hold(_lock);
    // An invalid page, or a part outside the tile, leaves BUFFER untouched.
    if (!valid(page) || !partOfPage(_bytesPerTile, offset, bytes))
        return;
    TileState& state = _states[size_t(page)];
    if (state.loaded) {
        _backing->readPagePart(_backingVolume, state.backingPage, offset, bytes, buffer);
        return;
    }
    std::vector<uint8_t> tile(static_cast<size_t>(_bytesPerTile));
    readOne(page, tile.data());
    std::memcpy(buffer, tile.data() + offset, size_t(bytes));
}

void DelayLoadVolume::writePart(const PageNumber& page, int32_t offset, int32_t bytes, const void* data) {
    std::lock_guard<std::mutex> hold(_lock);
    if (!_writeThrough || !valid(page) || !partOfPage(_bytesPerTile, offset, bytes))
        return;
    TileState& state = _states[size_t(page)];
    // The rest of the page keeps the file's pixels.
    if (!state.loaded) {
        std::vector<uint8_t> tile(static_cast<size_t>(_bytesPerTile));
        // readOne reads the tile from the file and keeps it, marking it loaded, before the part
        // overwrites its bytes in the backing page; the local copy is then dropped.
        readOne(page, tile.data());
    }
    _backing->writePagePart(_backingVolume, state.backingPage, offset, bytes, data);
}

// The paging system deletes the volume once this turns false.
bool DelayLoadVolume::anyInUse() {
    std::lock_guard<std::mutex> hold(_lock);
    return std::any_of(_states.begin(), _states.end(), [](const TileState& s) { return s.inUse; });
}

// Hands the tile's backing page to the caller in BACKINGPAGE. An unloaded tile is first read into
// BUFFER and kept under write-through, so the page holds its pixels; a loaded tile leaves BUFFER
// untouched.
void DelayLoadVolume::detachPage(const PageNumber& page, void* buffer, PageNumber& backingPage) {
    std::lock_guard<std::mutex> hold(_lock);
    if (!valid(page))
        return;
    TileState& state = _states[size_t(page)];
    if (!state.loaded) {
        loadTiles(int32_t(page / _columns), int32_t(page % _columns), 1, static_cast<uint8_t*>(buffer));
        keep(page, static_cast<uint8_t*>(buffer));
    }
    backingPage = state.backingPage;
    // The tile is then neither in use nor loaded, so a later read of it goes to the file again.
    state.inUse = false;
    state.loaded = false;  // the page is the table's now
}

// ---------------------------------------------------------------------------
// DirectReadVolume

DirectReadVolume::DirectReadVolume(const FileReadDescriptor& file, int32_t tileSizeCode, const Size& size,
                                   int32_t pixelType)
    : _file(new FileReadDescriptor(file)), _tiles(nullptr), _tileSizeCode(tileSizeCode), _size(size),
      _bitonal(false) {
    const Grid g = gridOf(tileSizeCode, size, pixelType);
    _rows = g.rows;
    _columns = g.columns;
    _side = g.side;
    _bytesPerTileRow = g.bytesPerTileRow;
    _bytesPerTile = g.bytesPerTile;
    _tileCount = _rows * _columns;
    // One in-use flag per tile, indexed as in lookupPage.
    _inUse.assign(size_t(_tileCount), 0);
    // Tiles come only from a FileReadDescriptorImp rep whose frame implements
    // DirectTileReadInterface; otherwise _tiles stays null and every read of a page in range
    // raises.
    if (auto* imp = dynamic_cast<FileReadDescriptorImp*>(_file->getRep())) {
        _tiles = dynamic_cast<DirectTileReadInterface*>(imp->getFrame());
        _bitonal = imp->getDataModel().getKind() == kBitonalKind;
    }
}

PageNumber DirectReadVolume::lookupPage(int32_t row, int32_t column) {
    std::lock_guard<std::mutex> hold(_lock);
    // Row and column are not checked; the page number is the row-major tile index.
    const PageNumber index = PageNumber(row) * _columns + column;
    _inUse[size_t(index)] = 1;
    return index;
}

void DirectReadVolume::releasePage(const PageNumber& page) {
    std::lock_guard<std::mutex> hold(_lock);
    if (page >= 0 && page < _tileCount)
        _inUse[size_t(page)] = 0;
}

void DirectReadVolume::readPage(const PageNumber& page, void* buffer) {
    std::lock_guard<std::mutex> hold(_lock);
    readLocked(page, buffer);
}

void DirectReadVolume::readPart(const PageNumber& page, int32_t offset, int32_t bytes, void* buffer) {
    std::lock_guard<std::mutex> hold(_lock);
    // A part outside the tile leaves BUFFER untouched; otherwise the whole tile is read and the
    // part copied out, so each part read costs a full tile read.
    if (!partOfPage(_bytesPerTile, offset, bytes))
        return;
    std::vector<uint8_t> tile(static_cast<size_t>(_bytesPerTile));
    readLocked(page, tile.data());
    std::memcpy(buffer, tile.data() + offset, size_t(bytes));
}

void DirectReadVolume::readLocked(const PageNumber& page, void* buffer) {
    // Zeroed first, so an out-of-range page reads as an all-zero tile.
    std::memset(buffer, 0, size_t(_bytesPerTile));
    if (page < 0 || page >= _tileCount)
        return;
    const int32_t row = int32_t(page / _columns);
    const int32_t column = int32_t(page % _columns);
    // A tile the codec does not read is never handed out blank.
    if (_tiles == nullptr || !_tiles->readTile(row, column, buffer)) {
        std::string reason;
        // A reason the codec gives is raised as it stands; only without one is the text naming the
        // tile used.
        if (tellsReadFailure(_tiles, reason))
            raiseRowsNotRead(reason);
        raiseNotRead(*_file, "tile " + std::to_string(row) + ", " + std::to_string(column) + " not read");
    }
    if (!_bitonal)
        return;
    // The part of the tile inside the image, in the core's bits.
    const int32_t rows = std::min(_side, _size.height - row * _side);
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Only rows and pixels inside the image are passed: side 256, height 600 and tile row 2 give
    // 88 rows, and the rows below them are then zeroed.
    invertBitonalRows(bytes, rows, _bytesPerTileRow, std::min(_side, _size.width - column * _side));
    std::memset(bytes + size_t(rows) * _bytesPerTileRow, 0, size_t(_side - rows) * _bytesPerTileRow);
}

void DirectReadVolume::readPages(int32_t count, const PageNumber* pages, void* buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    // Each tile takes the lock on its own through readPage; no tiles are grouped.
    for (int32_t i = 0; i < count; ++i, out += _bytesPerTile)
        readPage(pages[i], out);
}

bool DirectReadVolume::anyInUse() {
    std::lock_guard<std::mutex> hold(_lock);
    return std::find(_inUse.begin(), _inUse.end(), 1) != _inUse.end();
}

// ---------------------------------------------------------------------------
// DelayLoadPageSystem

DelayLoadVolume* DelayLoadPageSystem::recordOf(const VolumeHandle& volume) {
    return addressOf<DelayLoadVolume>(volume);
}

bool DelayLoadPageSystem::isWritable(const VolumeHandle& volume) { return recordOf(volume)->isWritable(); }

PageNumber DelayLoadPageSystem::lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) {
    return recordOf(volume)->lookupPage(row, column);
}

void DelayLoadPageSystem::releasePage(const VolumeHandle& volume, const PageNumber& page) {
    // After the last tile in use is released the volume is deleted, and VOLUME must not be used
    // again.
    DelayLoadVolume* record = recordOf(volume);
    record->releasePage(page);
    if (!record->anyInUse())
        delete record;
}

void DelayLoadPageSystem::readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) {
    recordOf(volume)->readPage(page, buffer);
}

void DelayLoadPageSystem::readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                    void* buffer) {
    recordOf(volume)->readPages(count, pages, buffer);
}

void DelayLoadPageSystem::writePage(const VolumeHandle& volume, const PageNumber& page, const void* buffer) {
    recordOf(volume)->writePage(page, buffer);
}

void DelayLoadPageSystem::writePages(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                     const void* buffer) {
    recordOf(volume)->writePages(pages, count, buffer);
}

void DelayLoadPageSystem::readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                       int32_t bytes, void* buffer) {
    recordOf(volume)->readPart(page, offset, bytes, buffer);
}

void DelayLoadPageSystem::writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                        int32_t bytes, const void* buffer) {
    recordOf(volume)->writePart(page, offset, bytes, buffer);
}

VolumeHandle DelayLoadPageSystem::createVolume(const FileReadDescriptor& file, int32_t tileSizeCode,
                                               const Size& size, int32_t pixelType, bool writeThrough) {
    // Every volume is backed by _temporary; the handle is the new volume's address.
    return handleOf(new DelayLoadVolume(file, _temporary, tileSizeCode, size, pixelType, writeThrough));
}

void DelayLoadPageSystem::getBackingVolume(const VolumeHandle& volume, VolumeHandle& backing) {
    backing = recordOf(volume)->getBackingVolume();
}

void DelayLoadPageSystem::detachPage(const VolumeHandle& volume, const PageNumber& page, void* buffer,
                                     PageNumber& backingPage) {
    DelayLoadVolume* record = recordOf(volume);
    record->detachPage(page, buffer, backingPage);
    // As in releasePage, detaching the last tile in use deletes the volume.
    if (!record->anyInUse())
        delete record;
}

// ---------------------------------------------------------------------------
// DirectReadPagingSystem

PageNumber DirectReadPagingSystem::lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) {
    return addressOf<DirectReadVolume>(volume)->lookupPage(row, column);
}

void DirectReadPagingSystem::releasePage(const VolumeHandle& volume, const PageNumber& page) {
    DirectReadVolume* record = addressOf<DirectReadVolume>(volume);
    record->releasePage(page);
    // The last release deletes the volume and ends the handle.
    if (!record->anyInUse())
        delete record;
}

void DirectReadPagingSystem::readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) {
    addressOf<DirectReadVolume>(volume)->readPage(page, buffer);
}

void DirectReadPagingSystem::readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                       void* buffer) {
    addressOf<DirectReadVolume>(volume)->readPages(count, pages, buffer);
}

void DirectReadPagingSystem::readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                          int32_t bytes, void* buffer) {
    addressOf<DirectReadVolume>(volume)->readPart(page, offset, bytes, buffer);
}

VolumeHandle DirectReadPagingSystem::createVolume(const FileReadDescriptor& file, int32_t tileSizeCode,
                                                  const Size& size, int32_t pixelType) {
    return handleOf(new DirectReadVolume(file, tileSizeCode, size, pixelType));
}

}  // namespace Imra
