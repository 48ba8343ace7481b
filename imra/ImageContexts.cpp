/*
 * Gives clients typed access to an image's pixels, spans and whole tiles through cached copies of
 * its tiles. TileContextBase turns each unit read or write into locate(width, x, y, write), which
 * each context resolves to a byte pointer, and cuts spans into one lockTile, copy, then
 * commit-or-release cycle per tile. ThreadSafeContextImp checks a region per unit width; it writes
 * straight into a static image's buffer or goes through a ContextTileCache, whose read-mode copies
 * are read again when a TileModifiedReactor flags a write. DirectTileContextImp keeps a fixed
 * block of tile slots and writes changed slots back with writeTileAt when they are evicted or
 * flushed. Both contexts hold at most one locked tile at a time, and close writes back what they
 * hold and leaves the image's registry.
 */
#include "imra/ImageContexts.h"

#include <algorithm>
#include <cstring>

#include "imra/IMRAException.h"
#include "imra/PixelType.h"
#include "imra/TiledImage.h"

namespace Imra {

namespace {

// Each message always goes out with the same code: 0 for locking a second tile, 1 for a write
// through a read-only context, 2 for a position outside the region or tile grid, 3 once the image
// is gone.
constexpr const char* kTileAlreadyAllocated = "Tile Already Allocated";
constexpr const char* kReadOnlyWrite = "Attempted Write with a ReadOnly Context";
constexpr const char* kOutOfBounds = "Out of bounds request";
constexpr const char* kImageDeleted = "Invalid implementation. The image has been deleted.";

// Byte offset in its row of unit X of width index WIDTH.
int64_t unitByteOffset(int32_t width, int64_t x) { return width == 0 ? x / 8 : x * (kUnitBits[width] / 8); }

// memcpy lets P be unaligned for T; the bytes are taken in host byte order.
template <typename T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Modification reactor

TileModifiedReactor::TileModifiedReactor(ImageImp& image) : _image(image), _length(0), _columns(0) {
    int32_t rows = 0;
    _length = image.getTileGrid(rows, _columns);
    // At least one flag is allocated, so a grid of zero tiles still gets an array; only the first
    // _length flags are zeroed.
    _flags.reset(new std::atomic<uint8_t>[static_cast<size_t>(std::max(_length, 1))]);
    for (int32_t i = 0; i < _length; ++i)
        _flags[i].store(0);
    // The flags are zeroed before registering, so a tileModified that arrives right after
    // addReactor finds them ready.
    image.addReactor(this);
}

// Unregisters, so the image stops calling a reactor that is gone.
TileModifiedReactor::~TileModifiedReactor() { _image.removeReactor(this); }

void TileModifiedReactor::tileModified(int32_t tileRow, int32_t tileColumn) {
    // Tiles are numbered row by row: with 5 tile columns, tile (2, 3) is flag 13. An index outside
    // the grid is ignored. The release store pairs with the acquire load in isFlagged.
    const int64_t index = int64_t{tileRow} * _columns + tileColumn;
    if (index >= 0 && index < _length)
        _flags[index].store(1, std::memory_order_release);
}

// Unlike tileModified, this does no range check: the tile must lie in the grid.
bool TileModifiedReactor::isFlagged(int32_t tileRow, int32_t tileColumn) const {
    return _flags[int64_t{tileRow} * _columns + tileColumn].load(std::memory_order_acquire) != 0;
}

void TileModifiedReactor::clearFlag(int32_t tileRow, int32_t tileColumn) {
    _flags[int64_t{tileRow} * _columns + tileColumn].store(0, std::memory_order_release);
}

// The tile cache of a thread-safe context on a tiled image: per tile row a
// list of cached tiles, most recently found first; in write mode one slot
// whose tile stays write-locked, in read mode a ring of slots whose tiles
// hold no lock and are dropped when the reactor flags them.
class ContextTileCache {
public:
    ContextTileCache(TiledImage& image, bool writeMode, int32_t slotCount);
    ContextTileCache(const ContextTileCache&) = delete;
    ContextTileCache& operator=(const ContextTileCache&) = delete;
    ~ContextTileCache();

    // The 32-bit word WORD_COLUMN of image row ROW.
    uint8_t* word(int64_t wordColumn, int32_t row, bool write);
    // Writes back what changed (write mode), unlocks, frees every tile.
    void flush();
    // Frees every tile and unlocks without writing anything back.
    void drop();

private:
    // A node of one tile row's doubly linked list that also owns a copy of one tile; firstRow and
    // firstWordColumn are the image coordinates of the copy's top-left word.
    struct CachedTile {
        CachedTile* next = nullptr;
        CachedTile* previous = nullptr;
        int64_t firstWordColumn = 0;
        int32_t firstRow = 0;
        // -1 marks a node that has no tile yet.
        int32_t tileRow = -1;
        int32_t tileColumn = -1;
        bool dirty = false;
        TileRef record;  // held write-locked in write mode
        DataBuffer bytes;
    };

    CachedTile* find(int32_t tileRow, int32_t tileColumn);
    CachedTile* load(int32_t tileRow, int32_t tileColumn);
    // Reads the tile into CACHED (the clear colour when blank).
    void fill(CachedTile& cached, TileRecord& record);
    void unlink(CachedTile* cached);
    void pushFront(CachedTile* cached);
    // Unlinks and frees the tile of SLOT, writing it back first when WRITE.
    void evict(int32_t slot, bool write);

    TiledImage& _image;
    // One list head per tile row, so a lookup only walks the tiles cached from that row.
    std::vector<CachedTile*> _rowLists;
    int32_t _tileHeight;
    int32_t _wordsPerTileRow;
    int32_t _bytesPerTileRow;
    bool _writeMode;
    // Each cached tile is owned through exactly one slot and is linked into exactly one row list.
    std::vector<CachedTile*> _slots;
    int32_t _nextSlot;
    int32_t _nextVictim;
    std::unique_ptr<TileModifiedReactor> _reactor;
};

// A write-mode cache has one slot, so it never holds more than one write lock; a read-mode cache
// has at least one slot.
ContextTileCache::ContextTileCache(TiledImage& image, bool writeMode, int32_t slotCount)
    : _image(image),
      _tileHeight(image.getTileSide()),
      _wordsPerTileRow(image.getBytesPerTileRow() / 4),
      _bytesPerTileRow(image.getBytesPerTileRow()),
      _writeMode(writeMode),
      _slots(static_cast<size_t>(writeMode ? 1 : std::max(1, slotCount)), nullptr),
      _nextSlot(0),
      _nextVictim(0) {
    int32_t rows = 0;
    int32_t columns = 0;
    image.getTileGrid(rows, columns);
    _rowLists.assign(static_cast<size_t>(rows), nullptr);
    _reactor.reset(new TileModifiedReactor(image));
}

// If write-back fails, drop still releases the remaining tiles and locks; exceptions thrown by
// pointer are deleted here.
ContextTileCache::~ContextTileCache() {
    try {
        flush();
    } catch (IMRAException* failure) {
        delete failure;
        drop();
    } catch (...) {
        drop();
    }
}

// The node's tileRow must be set, since a node without a previous one is the row's head.
void ContextTileCache::unlink(CachedTile* cached) {
    if (cached->previous != nullptr)
        cached->previous->next = cached->next;
    else
        _rowLists[static_cast<size_t>(cached->tileRow)] = cached->next;
    if (cached->next != nullptr)
        cached->next->previous = cached->previous;
    cached->next = cached->previous = nullptr;
}

void ContextTileCache::pushFront(CachedTile* cached) {
    CachedTile*& head = _rowLists[static_cast<size_t>(cached->tileRow)];
    cached->previous = nullptr;
    cached->next = head;
    if (head != nullptr)
        head->previous = cached;
    head = cached;
}

void ContextTileCache::fill(CachedTile& cached, TileRecord& record) {
    // The flag goes down before the page is read: a write during the read
    // raises it again.
    _reactor->clearFlag(cached.tileRow, cached.tileColumn);
    if (!record.readInto(cached.bytes))
        _image.fillBufferWithClearColor(cached.bytes);
    cached.dirty = false;
}

// Walks only the list of TILE_ROW; answers null when the tile is not cached.
ContextTileCache::CachedTile* ContextTileCache::find(int32_t tileRow, int32_t tileColumn) {
    CachedTile* cached = _rowLists[static_cast<size_t>(tileRow)];
    while (cached != nullptr && cached->tileColumn != tileColumn)
        cached = cached->next;
    if (cached == nullptr)
        return nullptr;
    // Only read-mode copies are checked: a write-mode copy holds its tile's write lock for as long
    // as it is cached.
    if (!_writeMode && _reactor->isFlagged(tileRow, tileColumn)) {
        // Another writer changed the tile: read it again in place.
        TileRef record = _image.acquireTileForRead(tileRow, tileColumn);
        try {
            fill(*cached, *record);
        } catch (...) {
            _image.releaseTileForRead(record.get());
            throw;
        }
        _image.releaseTileForRead(record.get());
    }
    // Moving the node to the front makes the next lookup of the same tile end at once.
    unlink(cached);
    pushFront(cached);
    return cached;
}

// The slot is emptied, the node unlinked and owned by a unique_ptr before any write, so the node
// is freed and the write lock released even when writeHeldTile throws.
void ContextTileCache::evict(int32_t slot, bool write) {
    CachedTile* cached = _slots[static_cast<size_t>(slot)];
    if (cached == nullptr)
        return;
    _slots[static_cast<size_t>(slot)] = nullptr;
    unlink(cached);
    std::unique_ptr<CachedTile> owned(cached);
    // A read-mode copy keeps no record, so nothing is written back or released.
    if (!_writeMode || cached->record == nullptr)
        return;
    try {
        if (write && cached->dirty)
            _image.writeHeldTile(cached->record, cached->bytes.getData());
    } catch (...) {
        _image.releaseTileForWrite(cached->record.get());
        throw;
    }
    _image.releaseTileForWrite(cached->record.get());
}

// Write mode always empties slot 0 first, writing back and unlocking its tile before the next one
// is locked. Read mode fills the ring in turn: with 3 slots, tiles A, B and C take slots 0, 1 and
// 2, _nextSlot wraps to 0, and loading D evicts A.
ContextTileCache::CachedTile* ContextTileCache::load(int32_t tileRow, int32_t tileColumn) {
    const int32_t slot = _writeMode ? 0 : _nextSlot;
    if (_writeMode || _slots[static_cast<size_t>(slot)] != nullptr) {
        // The ring is full: the oldest tile, which is in the next slot, goes.
        evict(slot, true);
        if (!_writeMode)
            _nextVictim = (_nextVictim + 1) % static_cast<int32_t>(_slots.size());
    }
    auto cached = std::make_unique<CachedTile>();
    cached->tileRow = tileRow;
    cached->tileColumn = tileColumn;
    cached->firstRow = tileRow * _tileHeight;
    cached->firstWordColumn = int64_t{tileColumn} * _wordsPerTileRow;
    cached->bytes.resize(_image.getBytesPerTile());
    TileRef record = _writeMode ? _image.acquireTileForWrite(tileRow, tileColumn)
                                : _image.acquireTileForRead(tileRow, tileColumn);
    // When the read fails the lock is released here and the unique_ptr frees the node; the slot
    // and lists are left as they were.
    try {
        fill(*cached, *record);
    } catch (...) {
        if (_writeMode)
            _image.releaseTileForWrite(record.get());
        else
            _image.releaseTileForRead(record.get());
        throw;
    }
    // Write mode keeps the lock until eviction; read mode drops it at once, and the copy stays in
    // use until the reactor flags the tile.
    if (_writeMode)
        cached->record = std::move(record);
    else
        _image.releaseTileForRead(record.get());
    CachedTile* placed = cached.release();
    _slots[static_cast<size_t>(slot)] = placed;
    if (!_writeMode)
        _nextSlot = (_nextSlot + 1) % static_cast<int32_t>(_slots.size());
    pushFront(placed);
    return placed;
}

// Example: with tiles 256 rows high and 256 bytes per tile row (64 words), word column 70 of row
// 300 lies in tile (1, 1), at byte (300 - 256) * 256 + (70 - 64) * 4 = 11288 of the copy.
uint8_t* ContextTileCache::word(int64_t wordColumn, int32_t row, bool write) {
    const int32_t tileRow = row / _tileHeight;
    const int32_t tileColumn = static_cast<int32_t>(wordColumn / _wordsPerTileRow);
    CachedTile* cached = find(tileRow, tileColumn);
    if (cached == nullptr)
        cached = load(tileRow, tileColumn);
    // Any write request marks the copy dirty, even one that stores an unchanged value; evict then
    // writes the whole tile back.
    if (write)
        cached->dirty = true;
    return cached->bytes.getData() + static_cast<int64_t>(row - cached->firstRow) * _bytesPerTileRow +
           (wordColumn - cached->firstWordColumn) * 4;
}

void ContextTileCache::flush() {
    for (int32_t slot = 0; slot < static_cast<int32_t>(_slots.size()); ++slot)
        evict(slot, true);
    _nextSlot = 0;
    _nextVictim = 0;
}

void ContextTileCache::drop() {
    for (int32_t slot = 0; slot < static_cast<int32_t>(_slots.size()); ++slot)
        evict(slot, false);
    _nextSlot = 0;
    _nextVictim = 0;
}

// Shared context behaviour

TileContextBase::TileContextBase(int32_t pixelValueType, int32_t pixelType)
    : _pixelValueType(pixelValueType), _pixelType(pixelType) {}

// Made on first use and kept for the context's life; only the span calls and holdTile need it.
PixelCopier& TileContextBase::copier() {
    if (_copier == nullptr)
        _copier.reset(createPixelCopier(_pixelType, false, nullptr));
    return *_copier;
}

// Bit 0 of a byte is its most significant bit: x = 10 reads byte 1, shifted right by 5. A null
// from locate (a lenient read outside the region) answers the low byte of the out-of-bounds value.
uint8_t TileContextBase::get1Bit(int32_t x, int32_t y) {
    const uint8_t* p = locate(0, x, y, false);
    return p == nullptr ? outOfBoundsValue().byte0() : static_cast<uint8_t>(*p >> (7 - (x & 7)) & 1);
}

uint8_t TileContextBase::get8Bit(int32_t x, int32_t y) {
    const uint8_t* p = locate(1, x, y, false);
    return p == nullptr ? outOfBoundsValue().byte0() : *p;
}

uint16_t TileContextBase::get16Bit(int32_t x, int32_t y) {
    const uint8_t* p = locate(2, x, y, false);
    // Outside the region only the low 16 bits of the out-of-bounds value are answered.
    return p == nullptr ? static_cast<uint16_t>(outOfBoundsValue().value) : load<uint16_t>(p);
}

uint32_t TileContextBase::get32Bit(int32_t x, int32_t y) {
    const uint8_t* p = locate(3, x, y, false);
    return p == nullptr ? outOfBoundsValue().low32() : load<uint32_t>(p);
}

uint64_t TileContextBase::get64Bit(int32_t x, int32_t y) {
    const uint8_t* p = locate(4, x, y, false);
    return p == nullptr ? outOfBoundsValue().value : load<uint64_t>(p);
}

// locate with WRITE either answers a pointer or throws, so the puts need no null check. Any
// nonzero VALUE sets the bit; x = 10 uses mask 0x20.
void TileContextBase::put1Bit(int32_t x, int32_t y, uint8_t value) {
    uint8_t* p = locate(0, x, y, true);
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    *p = static_cast<uint8_t>(value != 0 ? *p | mask : *p & ~mask);
}

void TileContextBase::put8Bit(int32_t x, int32_t y, uint8_t value) { *locate(1, x, y, true) = value; }

void TileContextBase::put16Bit(int32_t x, int32_t y, uint16_t value) { store(locate(2, x, y, true), value); }

void TileContextBase::put32Bit(int32_t x, int32_t y, uint32_t value) { store(locate(3, x, y, true), value); }

void TileContextBase::put64Bit(int32_t x, int32_t y, uint64_t value) { store(locate(4, x, y, true), value); }

// The pixel value type selects the unit width; every type not listed is read as one byte.
void TileContextBase::getPixel(PixelValue& value, int32_t x, int32_t y) {
    value = PixelValue(_pixelValueType);
    switch (_pixelValueType) {
    case kRaw1BitValue:
    case kBitonalValue:
        value.value = get1Bit(x, y);
        break;
    case kRaw16BitValue:
        value.value = get16Bit(x, y);
        break;
    case kRaw32BitValue:
    case kRgbaValue:
        value.value = get32Bit(x, y);
        break;
    case kRaw64BitValue:
        value.value = get64Bit(x, y);
        break;
    default:
        value.value = get8Bit(x, y);
        break;
    }
}

// VALUE is cut to the unit width of the context's type: a 64-bit value put as 16 bits keeps its
// low 16 bits.
void TileContextBase::putPixel(int32_t x, int32_t y, const PixelValue& value) {
    switch (_pixelValueType) {
    case kRaw1BitValue:
    case kBitonalValue:
        put1Bit(x, y, value.byte0());
        break;
    case kRaw16BitValue:
        put16Bit(x, y, static_cast<uint16_t>(value.value));
        break;
    case kRaw32BitValue:
    case kRgbaValue:
        put32Bit(x, y, value.low32());
        break;
    case kRaw64BitValue:
        put64Bit(x, y, value.value);
        break;
    default:
        put8Bit(x, y, value.byte0());
        break;
    }
}

// Cuts the span at tile edges and visits each piece with the pixel index inside the tile's copy,
// the index in the caller's buffer and the count. With tiles 256 wide, column 250 and count 20
// give a piece of 6 at tile index 250 and then 14 at index 0 of the next tile. Each piece's tile
// is committed or released before the next is locked, since a context holds only one tile.
template <typename Visit>
void TileContextBase::spanTiles(int32_t row, int32_t column, int32_t count, bool commit, Visit visit) {
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t pitch = 0;
    spanGeometry(tileWidth, tileHeight, pitch);
    const int64_t lineStart = static_cast<int64_t>(pitch) * (row % tileHeight);
    int32_t done = 0;
    while (done < count) {
        const int32_t x = column + done;
        const int32_t inTile = x % tileWidth;
        const int32_t n = std::min(tileWidth - inTile, count - done);
        uint8_t* tile = nullptr;
        lockTile(row / tileHeight, x / tileWidth, tile);
        visit(tile, static_cast<int32_t>(lineStart + inTile), done, n);
        if (commit)
            commitTile();
        else
            releaseTile();
        done += n;
    }
}

// checkSpan throws for a span outside the region or a gone image, and says whether to prefill.
void TileContextBase::getSpan(int32_t row, int32_t column, int32_t count, uint8_t* buffer) {
    bool prefill = false;
    checkSpan(row, column, count, false, prefill);
    PixelCopier& c = copier();
    // The spare bits of the last byte are defined.
    if (prefill && _pixelType == kPixel1Bit)
        c.fill(buffer, 0, outOfBoundsValue(), (count + 7) / 8 * 8);
    // For 1-bit pixels, count 10 prefills 16 pixels (two whole bytes) before the ten real ones are
    // copied over them.
    spanTiles(row, column, count, false,
              [&](uint8_t* tile, int32_t index, int32_t done, int32_t n) { c.copy(buffer, done, tile, index, n); });
}

// Each piece is committed, so every tile the span touches is written back as soon as it is copied
// into.
void TileContextBase::putSpan(int32_t row, int32_t column, int32_t count, const uint8_t* buffer) {
    bool prefill = false;
    checkSpan(row, column, count, true, prefill);
    PixelCopier& c = copier();
    spanTiles(row, column, count, true,
              [&](uint8_t* tile, int32_t index, int32_t done, int32_t n) { c.copy(tile, index, buffer, done, n); });
}

void TileContextBase::fillSpan(int32_t row, int32_t column, int32_t count, const PixelValue& value) {
    bool prefill = false;
    checkSpan(row, column, count, true, prefill);
    PixelCopier& c = copier();
    spanTiles(row, column, count, true,
              [&](uint8_t* tile, int32_t index, int32_t, int32_t n) { c.fill(tile, index, value, n); });
}

// Copies the whole tile under its read or write lock and keeps that lock in _heldRecord until
// dropHeldTile or commitHeldTile. A blank tile is filled with BLANK_FILL over side * side pixels,
// or zeroed when BLANK_FILL is null. A failed read releases the lock and rethrows; the unique_ptr
// frees the buffer. Always answers true.
bool TileContextBase::holdTile(TiledImage& image, int32_t tileRow, int32_t tileColumn, bool forWrite,
                               const PixelValue* blankFill, uint8_t*& data) {
    auto buffer = std::make_unique<DataBuffer>(image.getBytesPerTile());
    TileRef record = forWrite ? image.acquireTileForWrite(tileRow, tileColumn)
                              : image.acquireTileForRead(tileRow, tileColumn);
    try {
        if (!record->readInto(*buffer)) {
            if (blankFill != nullptr) {
                const int64_t side = image.getTileSide();
                copier().fill(buffer->getData(), 0, *blankFill, static_cast<int32_t>(side * side));
            } else {
                std::memset(buffer->getData(), 0, static_cast<size_t>(buffer->getSize()));
            }
        }
    } catch (...) {
        if (forWrite)
            image.releaseTileForWrite(record.get());
        else
            image.releaseTileForRead(record.get());
        throw;
    }
    // Stored only after the read succeeded, so a failure leaves nothing held.
    _heldBuffer = std::move(buffer);
    _heldRecord = std::move(record);
    _heldForWrite = forWrite;
    data = _heldBuffer->getData();
    return true;
}

// Releases the lock of the kind it was taken with and discards the copy, so uncommitted changes
// are lost.
void TileContextBase::dropHeldTile(TiledImage& image) {
    if (_heldBuffer == nullptr)
        return;
    if (_heldForWrite)
        image.releaseTileForWrite(_heldRecord.get());
    else
        image.releaseTileForRead(_heldRecord.get());
    _heldRecord.reset();
    _heldBuffer.reset();
}

// The held state is moved out first, so the context holds nothing afterwards even when the write
// throws.
void TileContextBase::commitHeldTile(TiledImage& image) {
    if (_heldBuffer == nullptr)
        return;
    std::unique_ptr<DataBuffer> buffer = std::move(_heldBuffer);
    TileRef record = std::move(_heldRecord);
    if (_heldForWrite) {
        // Written under the lock it was read under.
        try {
            image.writeHeldTile(record, buffer->getData());
        } catch (...) {
            image.releaseTileForWrite(record.get());
            throw;
        }
        image.releaseTileForWrite(record.get());
        return;
    }
    // A read-locked tile, as the direct context holds them, is unlocked first and then written
    // back with writeTileAt.
    image.releaseTileForRead(record.get());
    image.writeTileAt(record->row(), record->column(), buffer->getData());
}

// Thread-safe context

ThreadSafeContextImp::ThreadSafeContextImp(ImageImp& image, const Size& size, const Offset& origin,
                                           int32_t accessMode, int32_t cacheSize)
    : TileContextBase(image.getDataModel().getPixelValueType(), image.getDataModel().getPixelType()),
      _registryKey(0),
      _image(&image),
      _region(origin, size),
      _units(),
      _static(false),
      _staticBuffer(nullptr),
      _staticBytesPerRow(0),
      _tiled(nullptr),
      _outOfBounds(image.getDataModel().getPixelValueType()),
      _lenient(false),
      _writable(accessMode == kReadWriteAccess),
      _closed(false) {
    // A rectangle per unit width, in units. When a unit is no wider than a pixel, each pixel
    // covers bits / u units: with 24-bit pixels and 8-bit units, origin 10 and width 4 give units
    // 30 to 41. When it is wider, each unit holds u / bits pixels: with 1-bit pixels and 8-bit
    // units, origin 16 and width 20 give units 2 to 4.
    const int64_t bits = bitsPerPixel(_pixelType);
    for (int32_t w = 0; w < kUnitWidthCount; ++w) {
        const int64_t u = kUnitBits[w];
        int64_t left = 0;
        int64_t width = 0;
        if (bits == 0) {
            width = 0;  // no unit of an unknown pixel type lies inside
        } else if (u <= bits) {
            left = origin.x * (bits / u);
            width = size.width * (bits / u);
        } else {
            const int64_t ratio = u / bits;
            left = origin.x / ratio;
            width = (size.width + ratio - 1) / ratio;
        }
        // Right and bottom are inclusive; rows stay pixel rows for every unit width.
        _units[w] = UnitRectangle{left, origin.y, left + width - 1, int64_t{origin.y} + size.height - 1};
    }
    // A static image gets no tile cache, and its context is writable whatever the access mode
    // asked.
    if (auto* buffer = dynamic_cast<StaticImage*>(&image)) {
        // A static image's pixels are its buffer: writes go straight in.
        _static = true;
        _staticBuffer = buffer->getPixels();
        _staticBytesPerRow = buffer->getBytesPerRow();
        _writable = true;
        return;
    }
    _tiled = dynamic_cast<TiledImage*>(&image);
    // An image that is neither static nor tiled makes the constructor throw code 3.
    if (_tiled == nullptr)
        raiseContextException(kImageDeleted, 3);
    _cache.reset(new ContextTileCache(*_tiled, _writable, cacheSize));
}

ThreadSafeContextImp::~ThreadSafeContextImp() {
    try {
        close();
    } catch (IMRAException* failure) {
        delete failure;
    } catch (...) {
    }
}

// _closed is set first, so the destructor's later call does nothing even when this one throws.
void ThreadSafeContextImp::close() {
    if (_closed)
        return;
    _closed = true;
    deleteCopier();
    if (_image == nullptr)
        raiseContextException(kImageDeleted, 3);
    // A held tile's uncommitted changes are discarded, not committed.
    if (_tiled != nullptr)
        dropHeldTile(*_tiled);
    _image->releaseContext(_registryKey);
    // Dirty tiles of a write-mode cache go back as the cache goes.
    std::unique_ptr<ContextTileCache> cache = std::move(_cache);
    if (cache != nullptr)
        cache->flush();
}

// Nothing is written back; with _image null, later accesses that reach the image check throw code
// 3.
void ThreadSafeContextImp::detachFromImage() {
    if (_tiled != nullptr)
        dropHeldTile(*_tiled);
    if (_cache != nullptr)
        _cache->drop();
    _cache.reset();
    _image = nullptr;
    _tiled = nullptr;
    _staticBuffer = nullptr;
}

void ThreadSafeContextImp::setStrictBounds(bool strict) {
    _lenient = !strict;
    _outOfBounds = PixelValue(_pixelValueType);
}

// The checks run in a fixed order: region (code 2), then read-only (code 1), then gone image (code
// 3). A read outside the region answers null when bounds are lenient; a write outside always
// throws.
uint8_t* ThreadSafeContextImp::locate(int32_t width, int32_t x, int32_t y, bool write) {
    const UnitRectangle& r = _units[width];
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) {
        if (write || !_lenient)
            raiseContextException(kOutOfBounds, 2);
        return nullptr;
    }
    if (write && !_writable)
        raiseContextException(kReadOnlyWrite, 1);
    if (_image == nullptr)
        raiseContextException(kImageDeleted, 3);
    const int64_t offset = unitByteOffset(width, x);
    if (_static)
        return _staticBuffer + static_cast<int64_t>(y) * _staticBytesPerRow + offset;
    // Example: the 16-bit unit x = 5 is byte 10 of its row, which is byte 2 of word 5.
    return _cache->word(offset / 4, y, write) + offset % 4;
}

void ThreadSafeContextImp::flush() {
    if (_cache != nullptr)
        _cache->flush();
}

// The whole span, in pixels, must lie on a region row and within the region's columns; count below
// 1 is rejected, and the last column is computed in 64 bits so that column + count cannot
// overflow.
void ThreadSafeContextImp::checkSpan(int32_t row, int32_t column, int32_t count, bool write, bool& prefill) {
    if (write && !_writable)
        raiseContextException(kReadOnlyWrite, 1);
    const int64_t last = int64_t{column} + count - 1;
    if (count < 1 || row < _region.firstY || row > _region.lastY || column < _region.firstX || last > _region.lastX)
        raiseContextException(kOutOfBounds, 2);
    if (_image == nullptr)
        raiseContextException(kImageDeleted, 3);
    prefill = true;
}

// spanTiles then sees a single tile, (0, 0), for any span; pitch is the row length in pixels, e.g.
// 1024 for 1-bit pixels with 128 bytes per row.
void ThreadSafeContextImp::spanGeometry(int32_t& tileWidth, int32_t& tileHeight, int32_t& pitch) {
    if (_static) {
        // One tile, the whole buffer, rows bytes per row apart.
        const Size* size = _image->getSize();
        tileWidth = size->width;
        tileHeight = size->height;
        pitch = static_cast<int32_t>(int64_t{_staticBytesPerRow} * 8 / bitsPerPixel(_pixelType));
        return;
    }
    tileWidth = tileHeight = pitch = _tiled->getTileSide();
}

void ThreadSafeContextImp::checkTile(int32_t tileRow, int32_t tileColumn) {
    if (_image == nullptr)
        raiseContextException(kImageDeleted, 3);
    int32_t rows = 0;
    int32_t columns = 0;
    _image->getTileGrid(rows, columns);
    if (tileRow < 0 || tileRow >= rows || tileColumn < 0 || tileColumn >= columns)
        raiseContextException(kOutOfBounds, 2);
}

// The static case hands out the buffer itself without a lock, so commitTile and releaseTile then
// have nothing to do.
bool ThreadSafeContextImp::lockTile(int32_t tileRow, int32_t tileColumn, uint8_t*& data) {
    checkTile(tileRow, tileColumn);
    if (_static) {
        data = _staticBuffer;
        return true;
    }
    if (holdsTile())
        raiseContextException(kTileAlreadyAllocated, 0);
    if (!_writable)
        return holdTile(*_tiled, tileRow, tileColumn, false, &_outOfBounds, data);
    // A blank tile given out for writing reads as the image's clear colour,
    // so that committing it changes only the pixels the caller wrote.
    _cache->flush();
    return holdTile(*_tiled, tileRow, tileColumn, true, _tiled->getClearColor(), data);
}

void ThreadSafeContextImp::releaseTile() {
    if (_tiled != nullptr)
        dropHeldTile(*_tiled);
}

// A failed read-only check leaves the tile held, so releaseTile must still follow.
bool ThreadSafeContextImp::commitTile() {
    if (!holdsTile())
        return true;
    if (!_writable)
        raiseContextException(kReadOnlyWrite, 1);
    commitHeldTile(*_tiled);
    return true;
}

// A static image has no blank tiles; for a tiled image the answer is taken under the tile's read
// lock.
bool ThreadSafeContextImp::tileHasContent(int32_t tileRow, int32_t tileColumn) {
    checkTile(tileRow, tileColumn);
    if (_static)
        return true;
    TileRef record = _tiled->acquireTileForRead(tileRow, tileColumn);
    const bool content = !record->isBlank();
    _tiled->releaseTileForRead(record.get());
    return content;
}

// Direct tile context

DirectTileContextImp::DirectTileContextImp(TiledImage& image, int32_t slotCount)
    : TileContextBase(image.getDataModel().getPixelValueType(), image.getDataModel().getPixelType()),
      _registryKey(-1),
      _image(&image),
      _slotCount(std::max(1, slotCount)),
      _tileHeight(image.getTileSide()),
      _bytesPerTileRow(image.getBytesPerTileRow()),
      _bytesPerTile(image.getBytesPerTile()),
      _slots(static_cast<size_t>(_slotCount)),
      _block(static_cast<size_t>(_slotCount) * static_cast<size_t>(_bytesPerTile)),
      _slotsInUse(0),
      _nextVictim(0),
      _closed(false) {
    // All slots share one block: with 4096-byte tiles, slot 1 starts at byte 4096, and each slot's
    // row pointers step through its part by _bytesPerTileRow.
    for (int32_t s = 0; s < _slotCount; ++s) {
        Slot& slot = _slots[static_cast<size_t>(s)];
        slot.rows.resize(static_cast<size_t>(_tileHeight));
        uint8_t* bytes = _block.data() + static_cast<size_t>(s) * static_cast<size_t>(_bytesPerTile);
        for (int32_t r = 0; r < _tileHeight; ++r)
            slot.rows[static_cast<size_t>(r)] = bytes + static_cast<size_t>(r) * static_cast<size_t>(_bytesPerTileRow);
    }
}

DirectTileContextImp::~DirectTileContextImp() {
    try {
        close();
    } catch (IMRAException* failure) {
        delete failure;
    } catch (...) {
    }
}

// Unlike the thread-safe context, the held tile is dropped and dirty slots are written back before
// the registry entry is released; the key -1 means the context was never registered.
void DirectTileContextImp::close() {
    if (_closed)
        return;
    _closed = true;
    if (_image == nullptr)
        raiseContextException(kImageDeleted, 3);
    dropHeldTile(*_image);
    flush();
    if (_registryKey != -1)
        _image->releaseContext(_registryKey);
    deleteCopier();
}

// Slots are forgotten without write-back; with _image null, flush does nothing afterwards.
void DirectTileContextImp::detachFromImage() {
    if (_image != nullptr)
        dropHeldTile(*_image);
    _slotsInUse = 0;
    _image = nullptr;
}

// The whole tile goes back from rows[0], since each slot's rows are contiguous.
void DirectTileContextImp::writeBack(Slot& slot) {
    if (!slot.dirty)
        return;
    slot.dirty = false;
    _image->writeTileAt(slot.tileRow, slot.tileColumn, slot.rows[0]);
}

// Slots in use are searched in turn; when all are in use, victims are taken round-robin and
// written back first. With 2 slots holding A and B, C replaces A, then D replaces B. A failed read
// marks the slot -1 so that it matches no tile.
DirectTileContextImp::Slot& DirectTileContextImp::slotFor(int32_t tileRow, int32_t tileColumn) {
    for (int32_t s = 0; s < _slotsInUse; ++s) {
        Slot& slot = _slots[static_cast<size_t>(s)];
        if (slot.tileRow == tileRow && slot.tileColumn == tileColumn)
            return slot;
    }
    int32_t index = _slotsInUse;
    if (_slotsInUse == _slotCount) {
        index = _nextVictim;
        _nextVictim = (_nextVictim + 1) % _slotCount;
        writeBack(_slots[static_cast<size_t>(index)]);
    } else {
        ++_slotsInUse;
    }
    Slot& slot = _slots[static_cast<size_t>(index)];
    slot.tileRow = tileRow;
    slot.tileColumn = tileColumn;
    slot.firstRow = tileRow * _tileHeight;
    slot.firstByteColumn = tileColumn * _bytesPerTileRow;
    slot.dirty = false;
    TileRef record = _image->acquireTileForRead(tileRow, tileColumn);
    ContextBuffer bytes(slot.rows[0], _bytesPerTile);
    try {
        if (!record->readInto(bytes))
            _image->fillBufferWithClearColor(bytes);
    } catch (...) {
        _image->releaseTileForRead(record.get());
        slot.tileRow = slot.tileColumn = -1;
        throw;
    }
    _image->releaseTileForRead(record.get());
    return slot;
}

// No region check: X and Y must lie in the image. Example: with 512 bytes per tile row, the 32-bit
// unit x = 200 is byte 800, in tile column 1, at byte 288 of its row.
uint8_t* DirectTileContextImp::locate(int32_t width, int32_t x, int32_t y, bool write) {
    const int64_t offset = unitByteOffset(width, x);
    Slot& slot = slotFor(y / _tileHeight, static_cast<int32_t>(offset / _bytesPerTileRow));
    if (write)
        slot.dirty = true;
    return slot.rows[static_cast<size_t>(y - slot.firstRow)] + (offset - slot.firstByteColumn);
}

void DirectTileContextImp::flush() {
    if (_image == nullptr)
        return;
    for (int32_t s = 0; s < _slotsInUse; ++s)
        writeBack(_slots[static_cast<size_t>(s)]);
    _slotsInUse = 0;
    _nextVictim = 0;
}

void DirectTileContextImp::spanGeometry(int32_t& tileWidth, int32_t& tileHeight, int32_t& pitch) {
    tileWidth = tileHeight = pitch = _image->getTileSide();
}

bool DirectTileContextImp::lockTile(int32_t tileRow, int32_t tileColumn, uint8_t*& data) {
    if (holdsTile())
        raiseContextException(kTileAlreadyAllocated, 0);
    // Slots still holding changes of the tile go back first, so the tile
    // given out is current.
    flush();
    // Always read-locked; a blank tile is handed out zeroed.
    return holdTile(*_image, tileRow, tileColumn, false, nullptr, data);
}

void DirectTileContextImp::releaseTile() { dropHeldTile(*_image); }

// commitHeldTile releases the read lock and then writes the copy with writeTileAt.
bool DirectTileContextImp::commitTile() {
    commitHeldTile(*_image);
    return true;
}

// Unlike the thread-safe context, the tile coordinates are not checked against the grid.
bool DirectTileContextImp::tileHasContent(int32_t tileRow, int32_t tileColumn) {
    TileRef record = _image->acquireTileForRead(tileRow, tileColumn);
    const bool content = !record->isBlank();
    _image->releaseTileForRead(record.get());
    return content;
}

}  // namespace Imra
