#pragma once

// The image behind every Image handle: a raster cut into square tiles whose
// pixels live in pages of a paging system. Rows go in through the
// decomposers and out through the composers; single pixels, spans and
// tiles through contexts. Every tile write tells the image's reactors.

#include <atomic>
#include <cstdint>
#include <memory>

#include "imra/IdList.h"
#include "imra/Image.h"
#include "imra/Locks.h"
#include "imra/PixelBlitter.h"
#include "imra/TileTable.h"

namespace Imra {

class DataBuffer;
class IMRASession;

class TiledImage : public ImageImp {
public:
    TiledImage();
    // Frees contexts still open on the image (they are detached, not
    // written back), the tiles, the model and the registries.
    ~TiledImage() override;

    int32_t construct(const FileReadDescriptor& file, int32_t tileSizeCode) override;
    int32_t construct(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode) override;
    int32_t construct(uint8_t* pixels, const Size& size, const DataModel& model) override;
    int32_t construct(const Size& size, const DataModel& model, const PixelValue& clearColor,
                      int32_t tileSizeCode) override;
    int32_t construct(ImageRep& other) override;
    bool isSameImage(ImageRep& other) override;
    const Size* getSize() override { return &_size; }
    int32_t getTileGrid(int32_t& rows, int32_t& columns) override;
    void getTileSize(Size& size) override;
    const DataModel& getDataModel() override { return *_model; }
    FileReadDescriptor* getFileReadDescriptor() override { return _keptDescriptor; }
    const PixelValue* getClearColor() override { return &_clearColor; }
    void setClearColor(const PixelValue& color) override;
    bool isConstructed() override { return _constructed; }
    bool isModified() override { return _modified; }
    bool isSingleBuffer() override { return false; }
    void setDataModel(const DataModel& model) override;
    ImageContextRep* createContext(int32_t accessMode, const Size& size, const Offset& origin,
                                   int32_t cacheSize) override;
    RowProviderInterface* read(const Size& size, const Offset& origin, int32_t orientation) override;
    RowProviderInterface* read(const Size& size, const Offset& origin) override;
    void clear() override;
    void paste(RowProviderInterface* provider, const Offset& origin, bool transparent) override;
    void blend(RowProviderInterface* provider, const Offset& origin, int32_t blendParameter,
               bool transparent) override;
    void addReactor(ImageReactorInterface* reactor) override;
    void removeReactor(ImageReactorInterface* reactor) override;
    bool setTileLockingDisabled(bool disabled) override;
    int32_t getRegistryKey() override { return _registryKey; }
    void setRegistryKey(int32_t key) override { _registryKey = key; }
    void releaseContext(int32_t key) override;
    void pasteColumns(RowProviderInterface* provider, const Offset& origin) override;

    // An empty image for single-threaded internal use: tiles without locks
    // in a volume of its own, tile locking off for good.
    void constructInternal(const Size& size, const DataModel& model, const PixelValue& clearColor,
                           int32_t tileSizeCode);
    // Pastes in any orientation (codes of the decomposer factory), without
    // transparency; consumes PROVIDER.
    void pasteOriented(RowProviderInterface* provider, const Offset& origin, int32_t orientation);

    // Tile helpers.
    void tileOf(int32_t y, int32_t x, int32_t& tileRow, int32_t& tileColumn) const;
    // The clear colour over BYTES bytes.
    void fillWithClearColor(uint8_t* buffer, int32_t bytes);
    void fillBufferWithClearColor(DataBuffer& buffer);
    TileRef acquireTileForRead(int32_t tileRow, int32_t tileColumn);
    TileRef acquireTileForWrite(int32_t tileRow, int32_t tileColumn);
    void releaseTileForRead(TileRecord* record);
    void releaseTileForWrite(TileRecord* record);
    // For a caller holding RECORD write-locked; RECORD may be replaced by
    // the image's own private record, still locked.
    void writeHeldTile(TileRef& record, const uint8_t* data);
    void writeTileAt(int32_t tileRow, int32_t tileColumn, const uint8_t* data);
    void writeTileRun(int32_t tileRow, int32_t firstColumn, int32_t count, const uint8_t* data);
    // COUNT write-locked records of consecutive tiles, written from one
    // buffer; they stay locked.
    void writeHeldTiles(TileRef* records, int32_t count, const uint8_t* data);
    // Reads COUNT tiles into consecutive slots of DESTINATION, bytes per tile
    // apart: blank tiles become the clear colour, runs of tiles on one
    // volume come in one paging request. With HOLD the records are kept
    // write-locked in HELD (the caller writes them back), otherwise they are
    // read-locked only while reading.
    void loadTiles(const int32_t* tileRows, const int32_t* tileColumns, int32_t count, uint8_t* destination,
                   TileRef* held = nullptr);
    // The same for lines FIRST_LINE to FIRST_LINE + LINE_COUNT - 1 of each
    // tile, the tiles' lines LINE_COUNT lines apart; a tile that
    // KNOWN_CLEAR (when given) marks is filled with the clear colour
    // without reading it.
    void loadTileLines(const int32_t* tileRows, const int32_t* tileColumns, int32_t count, int32_t firstLine,
                       int32_t lineCount, uint8_t* destination, TileRef* held = nullptr,
                       const uint8_t* knownClear = nullptr);
    // Writes those lines back into COUNT write-locked records (see
    // TileTable::writeHeldTileLines), the other lines of tiles blank until
    // then in the clear colour; they stay locked.
    void writeHeldTileLines(TileRef* records, int32_t count, int32_t firstLine, int32_t lineCount,
                            const uint8_t* data, uint8_t* fresh);

    int32_t getBytesPerTile() const { return _bytesPerTile; }
    int32_t getBytesPerTileRow() const { return _bytesPerTileRow; }
    int32_t getTileSide() const { return _tileWidth; }
    // The lines of a slice of the image's own volumes (TileTable), or 0.
    int32_t getSliceLines() const { return _tiles.getSliceLines(); }
    TileTable& getTileTable() { return _tiles; }
    ReadManyWriteOneLock& getImageLock() { return *_imageLock; }
    // Closes the kept file of every registered tiled image on this image's
    // source and moves their tiles still read from the file into temporary
    // pages. Called by the session under its lock.
    void releaseSourceFile(IMRASession& session);
    PagingSystemInterface* getSourcePagingSystem() const { return _sourceSystem; }
    const VolumeHandle& getSourceVolume() const { return _sourceVolume; }

private:
    // construct (file) without naming the file's format in its refusals.
    int32_t constructFromFile(const FileReadDescriptor& file, int32_t tileSizeCode);

    // The code to build with: 5 and 6 take the model's default; any other
    // must be allowed by MODEL (else construction code 0).
    static int32_t chooseTileSize(const DataModel& model, int32_t tileSizeCode);
    // Builds the table over a file-backed VOLUME of SYSTEM.
    void constructOver(const Size& size, const DataModel& model, int32_t code, PagingSystemInterface* system,
                       const VolumeHandle& volume);
    // Whether the session's retention policy lets an image keep DESCRIPTOR.
    static bool keepsDescriptor(FileReadDescriptor& descriptor);
    // The tile-size code an empty image of SIZE gets; throws as the empty
    // constructions do (code 2 for a side below 1, 1 for a clear colour of
    // another type).
    static int32_t checkEmptyImage(const Size& size, const DataModel& model, const PixelValue& clearColor,
                                   int32_t tileSizeCode);
    // Stores what every construction sets once the table is built.
    void setUp(const Size& size, const DataModel& model, const PixelValue& clearColor);
    void notifyReactors(int32_t tileRow, int32_t firstColumn, int32_t count);
    // Runs the decomposer of ORIENTATION over PROVIDER at ORIGIN.
    void decompose(RowProviderInterface& provider, const Offset& origin, int32_t orientation, bool transparent,
                   const PixelValue& key, const int32_t* blendParameter);

    int32_t _registryKey;
    TileTable _tiles;
    FileReadDescriptor* _keptDescriptor;
    std::unique_ptr<DataModel> _model;
    PixelValue _clearColor;
    int32_t _bytesPerTileRow;
    int32_t _bytesPerTile;
    IdList _reactors;
    IdList _contexts;
    Size _size;
    int32_t _tileHeight;
    int32_t _tileWidth;
    std::unique_ptr<ReadManyWriteOneLock> _imageLock;
    std::atomic<bool> _modified;
    bool _constructed;
    bool _tileLocking;
    bool _lockingFixedOff;
    PagingSystemInterface* _sourceSystem;
    VolumeHandle _sourceVolume;
    // Fills blank tiles; made with the model.
    std::unique_ptr<PixelCopier> _filler;
};

}  // namespace Imra
