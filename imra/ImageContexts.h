#pragma once

// Contexts: random access to an image's pixels in five unit widths (1, 8,
// 16, 32 and 64 bits, whatever the pixel type), to spans of a row and to
// whole tiles. Seen through the accessors, a row is a run of little-endian
// 32-bit words: an 8-bit unit x is byte x mod 4 of word x / 4, a 16-bit
// unit half x mod 2 of word x / 2, a 64-bit unit words 2x and 2x + 1, and a
// 1-bit unit bit 7 - (x mod 8) of byte x / 8 (most significant first).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/Image.h"
#include "imra/PixelBlitter.h"
#include "imra/StaticImage.h"
#include "imra/TileTable.h"

namespace Imra {

class ContextTileCache;
class TiledImage;

// Unit widths of the accessors, in bits, by width index.
constexpr int32_t kUnitBits[] = {1, 8, 16, 32, 64};
constexpr int32_t kUnitWidthCount = 5;

// Flags the tiles an image writes, one byte per tile, so that a context
// drops its cached copy at the next look.
class TileModifiedReactor : public ImageReactorInterface {
public:
    // Registers with IMAGE.
    explicit TileModifiedReactor(ImageImp& image);
    TileModifiedReactor(const TileModifiedReactor&) = delete;
    TileModifiedReactor& operator=(const TileModifiedReactor&) = delete;
    // Unregisters.
    ~TileModifiedReactor() override;

    void tileModified(int32_t tileRow, int32_t tileColumn) override;
    bool isFlagged(int32_t tileRow, int32_t tileColumn) const;
    void clearFlag(int32_t tileRow, int32_t tileColumn);

private:
    ImageImp& _image;
    std::unique_ptr<std::atomic<uint8_t>[]> _flags;
    int32_t _length;
    int32_t _columns;
};

// What both contexts share: the unit accessors over one byte-locating
// step, the pixel accessors, spans cut at tile borders and the tile held
// by lockTile.
class TileContextBase : public ImageContextImp {
public:
    int32_t getPixelValueType() override { return _pixelValueType; }
    uint8_t get1Bit(int32_t x, int32_t y) override;
    uint8_t get8Bit(int32_t x, int32_t y) override;
    uint16_t get16Bit(int32_t x, int32_t y) override;
    uint32_t get32Bit(int32_t x, int32_t y) override;
    uint64_t get64Bit(int32_t x, int32_t y) override;
    void put1Bit(int32_t x, int32_t y, uint8_t value) override;
    void put8Bit(int32_t x, int32_t y, uint8_t value) override;
    void put16Bit(int32_t x, int32_t y, uint16_t value) override;
    void put32Bit(int32_t x, int32_t y, uint32_t value) override;
    void put64Bit(int32_t x, int32_t y, uint64_t value) override;
    // By the context's value type: 0 and 5 as 1 bit, 2 as 16, 3 and 8 as
    // 32, 4 as 64, the others as 8.
    void getPixel(PixelValue& value, int32_t x, int32_t y) override;
    void putPixel(int32_t x, int32_t y, const PixelValue& value) override;
    void getSpan(int32_t row, int32_t column, int32_t count, uint8_t* buffer) override;
    void putSpan(int32_t row, int32_t column, int32_t count, const uint8_t* buffer) override;
    void fillSpan(int32_t row, int32_t column, int32_t count, const PixelValue& value) override;

protected:
    TileContextBase(int32_t pixelValueType, int32_t pixelType);

    // The first byte of unit X (width index WIDTH) of row Y, marked dirty
    // for WRITE; null when a read answers the out-of-bounds value.
    virtual uint8_t* locate(int32_t width, int32_t x, int32_t y, bool write) = 0;
    virtual PixelValue outOfBoundsValue() const = 0;
    // Raises what the context raises for a span; PREFILL tells whether a
    // 1-bit read first fills the spare bits of its last byte.
    virtual void checkSpan(int32_t row, int32_t column, int32_t count, bool write, bool& prefill) = 0;
    // Pixels per tile across and down, and pixels from one tile row to the
    // next.
    virtual void spanGeometry(int32_t& tileWidth, int32_t& tileHeight, int32_t& pitch) = 0;

    PixelCopier& copier();
    void deleteCopier() { _copier.reset(); }

    // The tile held by lockTile of a tiled image: its bytes, and its record
    // read-locked (or write-locked when FOR_WRITE).
    bool holdTile(TiledImage& image, int32_t tileRow, int32_t tileColumn, bool forWrite, const PixelValue* blankFill,
                  uint8_t*& data);
    void dropHeldTile(TiledImage& image);
    void commitHeldTile(TiledImage& image);
    bool holdsTile() const { return _heldBuffer != nullptr; }

    int32_t _pixelValueType;
    int32_t _pixelType;

private:
    template <typename Visit>
    void spanTiles(int32_t row, int32_t column, int32_t count, bool commit, Visit visit);

    std::unique_ptr<PixelCopier> _copier;
    std::unique_ptr<DataBuffer> _heldBuffer;
    TileRef _heldRecord;
    bool _heldForWrite = false;
};

// The context images hand out: checks every access against its region,
// honours read-only access, caches a few tiles, and drops cached tiles that
// another writer changed. One thread per context; any number of contexts on
// one image. A read-only context keeps CACHE_SIZE tiles (at least one) and
// holds no lock between accesses; a read-write one keeps one tile,
// write-locked until it moves on, flushes or closes.
class ThreadSafeContextImp : public TileContextBase {
public:
    ThreadSafeContextImp(ImageImp& image, const Size& size, const Offset& origin, int32_t accessMode,
                         int32_t cacheSize);
    ~ThreadSafeContextImp() override;

    void setStrictBounds(bool strict) override;
    void setOutOfBoundsValue(const PixelValue& value) override { _outOfBounds = value; }
    void flush() override;
    // Throws "Tile Already Allocated" code 0 while a tile is held. A
    // read-write context holds the tile write-locked, so that its commit
    // loses no other writer's pixels.
    bool lockTile(int32_t tileRow, int32_t tileColumn, uint8_t*& data) override;
    void releaseTile() override;
    bool commitTile() override;
    bool tileHasContent(int32_t tileRow, int32_t tileColumn) override;
    void setRegistryKey(int32_t key) override { _registryKey = key; }
    void close() override;
    void detachFromImage() override;

    bool isWritable() const { return _writable; }

protected:
    uint8_t* locate(int32_t width, int32_t x, int32_t y, bool write) override;
    PixelValue outOfBoundsValue() const override { return _outOfBounds; }
    void checkSpan(int32_t row, int32_t column, int32_t count, bool write, bool& prefill) override;
    void spanGeometry(int32_t& tileWidth, int32_t& tileHeight, int32_t& pitch) override;

private:
    // The region in units of each width, inclusive.
    struct UnitRectangle {
        int64_t left;
        int64_t top;
        int64_t right;
        int64_t bottom;
    };

    void checkTile(int32_t tileRow, int32_t tileColumn);

    int32_t _registryKey;
    ImageImp* _image;  // null once the image went away
    RegionBounds _region;
    UnitRectangle _units[kUnitWidthCount];
    std::unique_ptr<ContextTileCache> _cache;
    bool _static;
    uint8_t* _staticBuffer;
    int32_t _staticBytesPerRow;
    TiledImage* _tiled;
    PixelValue _outOfBounds;
    bool _lenient;
    bool _writable;
    bool _closed;
};

// A lean context for single-threaded internal use: no region, no access
// mode, no leniency; a fixed number of tile slots, written back when
// reused. Its caller keeps every coordinate inside the image.
class DirectTileContextImp : public TileContextBase {
public:
    // A buffer view over a slot's bytes.
    class ContextBuffer : public StaticBuffer {
    public:
        using StaticBuffer::StaticBuffer;
    };

    DirectTileContextImp(TiledImage& image, int32_t slotCount);
    ~DirectTileContextImp() override;

    void setStrictBounds(bool) override {}
    void setOutOfBoundsValue(const PixelValue&) override {}
    // Writes back every changed slot and frees them all.
    void flush() override;
    bool lockTile(int32_t tileRow, int32_t tileColumn, uint8_t*& data) override;
    void releaseTile() override;
    bool commitTile() override;
    bool tileHasContent(int32_t tileRow, int32_t tileColumn) override;
    void setRegistryKey(int32_t key) override { _registryKey = key; }
    void close() override;
    void detachFromImage() override;

protected:
    uint8_t* locate(int32_t width, int32_t x, int32_t y, bool write) override;
    PixelValue outOfBoundsValue() const override { return PixelValue(_pixelValueType); }
    void checkSpan(int32_t, int32_t, int32_t, bool, bool& prefill) override { prefill = false; }
    void spanGeometry(int32_t& tileWidth, int32_t& tileHeight, int32_t& pitch) override;

private:
    struct Slot {
        int32_t tileRow = -1;
        int32_t tileColumn = -1;
        int32_t firstRow = 0;
        int32_t firstByteColumn = 0;
        std::vector<uint8_t*> rows;
        bool dirty = false;
    };

    Slot& slotFor(int32_t tileRow, int32_t tileColumn);
    void writeBack(Slot& slot);

    int32_t _registryKey;
    TiledImage* _image;
    int32_t _slotCount;
    int32_t _tileHeight;
    int32_t _bytesPerTileRow;
    int32_t _bytesPerTile;
    std::vector<Slot> _slots;
    std::vector<uint8_t> _block;
    int32_t _slotsInUse;
    int32_t _nextVictim;
    bool _closed;
};

}  // namespace Imra
