#pragma once

// Paging systems whose volumes are the pages of an image's own file. A
// volume handle is the address of its volume record; each record keeps its
// own copy of the file's descriptor and is deleted when its last page in
// use is released.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imra/FileReadDescriptor.h"
#include "imra/Geometry.h"
#include "imra/PagingSystemInterface.h"

namespace Imra {

class DirectTileReadInterface;

// Tiles loaded from the file on first use, a run of one tile row at a time;
// with write-through each loaded tile is also kept in a page of the backing
// paging system, which then serves it and takes writes.
class DelayLoadVolume {
public:
    // Throws ImageConstructionException "TiledImage::construct" code 5 (by
    // pointer) when the write-through volume is refused.
    DelayLoadVolume(const FileReadDescriptor& file, PagingSystemInterface* backing, int32_t tileSizeCode,
                    const Size& size, int32_t pixelType, bool writeThrough);
    ~DelayLoadVolume();

    PageNumber lookupPage(int32_t row, int32_t column);
    void releasePage(const PageNumber& page);
    void readPage(const PageNumber& page, void* buffer);
    void readPages(int32_t count, const PageNumber* pages, void* buffer);
    void writePage(const PageNumber& page, const void* data);
    void writePages(const PageNumber* pages, int32_t count, const void* data);
    // Part of a page: a tile not loaded yet is loaded whole (and with
    // write-through kept) first.
    void readPart(const PageNumber& page, int32_t offset, int32_t bytes, void* buffer);
    void writePart(const PageNumber& page, int32_t offset, int32_t bytes, const void* data);
    bool anyInUse();
    bool isWritable() const { return _writeThrough; }
    VolumeHandle getBackingVolume() const { return _backingVolume; }
    // Loads the tile if needed, writes it through, marks it not in use and
    // answers its backing page.
    void detachPage(const PageNumber& page, void* buffer, PageNumber& backingPage);

    // Tiles loaded from the file so far, for tests.
    int64_t getTilesLoaded() const { return _tilesLoaded; }

private:
    struct TileState {
        PageNumber backingPage = 0;
        bool inUse = false;
        bool loaded = false;
    };

    bool valid(const PageNumber& page) const { return page >= 0 && page < _tileCount; }
    // Fills COUNT consecutive tiles of tile row ROW from COLUMN with the
    // file's pixels; what lies below the image is zero.
    void loadTiles(int32_t row, int32_t column, int32_t count, uint8_t* destination);
    // Loads the tile when needed and reads it; under the record lock. With
    // write-through, the tiles in use after it in its tile row that are
    // not loaded yet come with it, up to _runTiles in all, and are kept.
    void readOne(const PageNumber& page, uint8_t* buffer);
    void keep(const PageNumber& page, const uint8_t* data);
    // Keeps COUNT consecutive tiles from FIRST, loaded into DATA, in one
    // request.
    void keepRun(const PageNumber& first, int32_t count, const uint8_t* data);

    std::mutex _lock;
    std::unique_ptr<FileReadDescriptor> _file;
    PagingSystemInterface* _backing;
    VolumeHandle _backingVolume;
    Size _size;
    int32_t _rows;
    int32_t _columns;
    int32_t _side;
    int32_t _bytesPerTile;
    int32_t _bytesPerTileRow;
    int32_t _tileCount;
    std::vector<TileState> _states;
    bool _writeThrough;
    int64_t _tilesLoaded;
    int32_t _runTiles = 1;
};

// The file's own square tiles, read straight from the file.
class DirectReadVolume {
public:
    DirectReadVolume(const FileReadDescriptor& file, int32_t tileSizeCode, const Size& size, int32_t pixelType);

    PageNumber lookupPage(int32_t row, int32_t column);
    void releasePage(const PageNumber& page);
    void readPage(const PageNumber& page, void* buffer);
    void readPages(int32_t count, const PageNumber* pages, void* buffer);
    // Part of a tile, read whole from the file.
    void readPart(const PageNumber& page, int32_t offset, int32_t bytes, void* buffer);
    bool anyInUse();

private:
    void readLocked(const PageNumber& page, void* buffer);

    std::mutex _lock;
    std::unique_ptr<FileReadDescriptor> _file;
    DirectTileReadInterface* _tiles;
    int32_t _tileSizeCode;
    Size _size;
    int32_t _rows;
    int32_t _columns;
    int32_t _side;
    int32_t _bytesPerTileRow;
    int32_t _bytesPerTile;
    std::vector<uint8_t> _inUse;
    int32_t _tileCount;
    bool _bitonal;
};

class DelayLoadPageSystem : public PagingSystemInterface {
public:
    explicit DelayLoadPageSystem(PagingSystemInterface* temporary) : _temporary(temporary) {}

    bool isWritable(const VolumeHandle& volume) override;
    VolumeHandle nullVolume() override { return _temporary->nullVolume(); }
    bool isInvalidVolume(const VolumeHandle& volume) override { return _temporary->isInvalidVolume(volume); }
    VolumeHandle allocateVolume(int32_t, int32_t, int32_t) override { return nullVolume(); }
    PageNumber lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) override;
    void releasePage(const VolumeHandle& volume, const PageNumber& page) override;
    void readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) override;
    void readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages, void* buffer) override;
    void writePage(const VolumeHandle& volume, const PageNumber& page, const void* buffer) override;
    void writePages(const VolumeHandle& volume, const PageNumber* pages, int32_t count, const void* buffer) override;
    void readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                      void* buffer) override;
    void writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                       const void* buffer) override;

    VolumeHandle createVolume(const FileReadDescriptor& file, int32_t tileSizeCode, const Size& size,
                              int32_t pixelType, bool writeThrough);
    void getBackingVolume(const VolumeHandle& volume, VolumeHandle& backing);
    void detachPage(const VolumeHandle& volume, const PageNumber& page, void* buffer, PageNumber& backingPage);
    static DelayLoadVolume* recordOf(const VolumeHandle& volume);

private:
    PagingSystemInterface* _temporary;
};

class DirectReadPagingSystem : public PagingSystemInterface {
public:
    bool isWritable(const VolumeHandle&) override { return false; }
    VolumeHandle nullVolume() override { return kNullVolume; }
    bool isInvalidVolume(const VolumeHandle& volume) override { return volume == kNullVolume; }
    VolumeHandle allocateVolume(int32_t, int32_t, int32_t) override { return kNullVolume; }
    PageNumber lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) override;
    void releasePage(const VolumeHandle& volume, const PageNumber& page) override;
    void readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) override;
    void readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages, void* buffer) override;
    void writePage(const VolumeHandle&, const PageNumber&, const void*) override {}
    void writePages(const VolumeHandle&, const PageNumber*, int32_t, const void*) override {}
    void readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                      void* buffer) override;
    void writePagePart(const VolumeHandle&, const PageNumber&, int32_t, int32_t, const void*) override {}

    VolumeHandle createVolume(const FileReadDescriptor& file, int32_t tileSizeCode, const Size& size,
                              int32_t pixelType);
};

}  // namespace Imra
