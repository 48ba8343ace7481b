/*
 * Keeps an image as a TileTable of tile records and builds, reads and writes it through that
 * table. A construction fills the table one of four ways: all blank (an empty image), rows pulled
 * from a provider and cut into tiles by a decomposer, a volume laid over a file's own tiles or
 * loaded from the file on demand, or records shared with another TiledImage. Reads gather tiles
 * through loadTileLines, and writes go through the table's write methods, each then telling every
 * registered reactor which tiles changed. The image lock is held for reading while a copy shares
 * this image's records and for writing, for good, from the start of the destructor; the context
 * and reactor registries are walked and changed only under their own locks.
 */
#include "imra/TiledImage.h"

#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileBackedPaging.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/ImageContexts.h"
#include "imra/KeyColorMapper.h"
#include "imra/PixelType.h"
#include "imra/RowDecomposers.h"
#include "imra/WinLocks.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"
#include "imra/codecs/ReadImageFileInterface.h"

namespace Imra {

namespace {

// The lock comes from the session's run time when a session with one exists, and is a
// WinReadWriteLock otherwise.
ReadManyWriteOneLock* newImageLock() {
    IMRASession* session = IMRASession::getSession();
    if (session != nullptr && session->getRunTime() != nullptr)
        return session->getRunTime()->newReadWriteLock();
    return new WinReadWriteLock();
}

// Without a session there is no paging system to answer, so a SystemException code 2 is thrown by
// pointer, as the table's build documents.
PagingSystemInterface* temporaryPagingSystem() {
    IMRASession* session = IMRASession::getSession();
    if (session == nullptr)
        throw static_cast<IMRAException*>(new SystemException("Invalid Page Volume", 2));
    return session->getTemporaryPagingSystem();
}

// Walks the items of a registry under its lock.
template <typename T, typename Visit>
void forEachItem(IdList& list, Visit visit) {
    // The count is read again on every pass, under the registry lock, so the walk sees the list as
    // it stands while locked.
    list.lock();
    for (int32_t i = 0; i < list.getCount(); ++i)
        visit(static_cast<T*>(list.getItem(i)));
    list.unlock();
}

// A frame of the file of SIZE in tiles of CODE that a tile table cannot
// hold is refused with a text naming the format and the frame's size.
void requireTiles(FileReadDescriptorImp& file, const Size& size, int32_t code) {
    // The count is compared in 64 bits, so a huge frame cannot wrap to a small count: a tilesFor
    // answer of 1048577, one more than kMostTiles, is refused with code 5, while exactly
    // kMostTiles passes.
    const int64_t tiles = TileTable::tilesFor(size.width, size.height, code);
    if (tiles > TileTable::kMostTiles)
        raiseConstructionException(
            refusalText(file.getFormatCodec(), "its frame of " + std::to_string(size.width) + " x " +
                                                   std::to_string(size.height) + " pixels needs " + std::to_string(tiles) +
                                                   " tiles, more than the " + std::to_string(TileTable::kMostTiles) +
                                                   " an image holds"),
            5);
}

// The cause, in words, of a construction from a file refused with CODE
// (the codes of ImageConstructionException); SIZE is the file's frame, and
// FILE_BYTES the size of a file too small to hold it (or -1).
std::string constructionCause(int32_t code, const Size& size, int64_t fileBytes = -1) {
    const std::string frame = "its frame of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                              " pixels";
    // Codes 0, 2, 3, 5 and 6 have their own text; code 1, 4 and any other fall to the default
    // text.
    switch (code) {
    case 0:
        return "its data model does not allow the tile size asked for";
    case 2:
        return "its image has no rows or no columns";
    case 3:
        return "it is not described by a file read descriptor of the library";
    case 5:
        // A file that cannot hold the frame is told so: no room for its
        // pixels is not its trouble.
        if (fileBytes >= 0)
            return frame + " needs more data than its " + std::to_string(fileBytes) + " bytes hold";
        return "no room in the paging files for " + frame;
    case 6:
        return "its frame orientation is none of the eight an image knows";
    default:
        return "its image cannot be built";
    }
}

// The rows of the file's frame; a frame that gives none is refused with a
// text naming the format.
RowProviderInterface* rowsOfFile(FileReadDescriptorImp& file) {
    // The provider sits in a unique_ptr, so each refusal below deletes it; on success the caller
    // takes ownership through release.
    std::unique_ptr<RowProviderInterface> rows(file.createRowProvider());
    if (!rows)
        raiseConstructionException(refusalText(file.getFormatCodec(), "its codec gives no rows for its image"), 2);
    // Code 2's text does not use the frame, so an empty Size is enough here.
    if (rows->getSize().width < 1 || rows->getSize().height < 1)
        raiseConstructionException(refusalText(file.getFormatCodec(), constructionCause(2, Size())), 2);
    return rows.release();
}

}  // namespace

TiledImage::TiledImage()
    : _registryKey(0),
      _keptDescriptor(nullptr),
      _bytesPerTileRow(0),
      _bytesPerTile(0),
      _tileHeight(0),
      _tileWidth(0),
      _imageLock(newImageLock()),
      _modified(false),
      _constructed(false),
      _tileLocking(true),
      _lockingFixedOff(false),
      _sourceSystem(nullptr),
      _sourceVolume(kNullVolume) {
    _reactors.initialise(2147483647);
    _contexts.initialise(2147483647);
}

// Order matters: contexts are detached before their registry is destroyed, and the table is
// released before the kept descriptor that delay-load or direct-read volumes may read from.
TiledImage::~TiledImage() {
    // Held for writing for good: a copy in progress finishes first, and none
    // starts afterwards.
    _imageLock->lockWrite(kInfinite);
    forEachItem<ImageContextImp>(_contexts, [](ImageContextImp* context) { context->detachFromImage(); });
    _contexts.destroy();
    _model.reset();
    _tiles.destroy();
    delete _keptDescriptor;
    _reactors.destroy();
}

// Codes 5 and 6 both answer the model's default tile size; any other code must be one the model
// allows, else code 0 is raised.
int32_t TiledImage::chooseTileSize(const DataModel& model, int32_t tileSizeCode) {
    if (tileSizeCode == 5 || tileSizeCode == 6)
        return model.getDefaultTileSize();
    if (!model.allowsTileSize(tileSizeCode))
        raiseConstructionException("TiledImage::construct", 0);
    return tileSizeCode;
}

// The tile geometry is taken from the table, so a build, buildOver or copyFrom must come first;
// tiles are square, so the height copies the side.
void TiledImage::setUp(const Size& size, const DataModel& model, const PixelValue& clearColor) {
    _size = size;
    _model.reset(model.clone());
    _clearColor = clearColor;
    _bytesPerTileRow = _tiles.getBytesPerTileRow();
    _bytesPerTile = _tiles.getBytesPerTile();
    _tileWidth = _tiles.getTileSide();
    _tileHeight = _tileWidth;
    _filler.reset(createPixelCopier(model.getPixelType(), false, nullptr));
    _tiles.setTileLocking(_tileLocking);
}

// The volume given becomes the image's source, so releaseSourceFile finds every image laid over
// the same file volume.
void TiledImage::constructOver(const Size& size, const DataModel& model, int32_t code, PagingSystemInterface* system,
                               const VolumeHandle& volume) {
    _tiles.buildOver(size.width, size.height, code, model.getPixelType(), system, volume);
    setUp(size, model, PixelValue(model.getPixelValueType()));
    _sourceSystem = system;
    _sourceVolume = volume;
    _constructed = true;
}

// Policy 1 keeps every descriptor, policy 2 only subsampled ones, and any other policy keeps none.
bool TiledImage::keepsDescriptor(FileReadDescriptor& descriptor) {
    const int32_t policy = IMRASession::getSession()->getDescriptorRetention();
    return policy == 1 || (policy == 2 && descriptor.getReadMode() == kReadModeSubsampled);
}

int32_t TiledImage::construct(const FileReadDescriptor& file, int32_t tileSizeCode) {
    // A refusal of the construction itself names the file's format and the
    // cause in words; its code stays. Pages refused while the rows are
    // pulled in refuse the construction as pages refused at its start do.
    try {
        return constructFromFile(file, tileSizeCode);
    } catch (IMRAException* error) {
        // The thrown exception is owned here so it is deleted when replaced below, or handed back
        // unchanged by release when it is not a construction refusal.
        std::unique_ptr<IMRAException> owned(error);
        const std::string message = textOf(error->getMessage());
        const bool pagesRefused = message == TileTable::kPagesRefused;
        if (message != "TiledImage::construct" && !pagesRefused)
            throw owned.release();
        // A table's page refusal carries its own text, so it is turned into code 5 to read like a
        // refusal at the start of construction.
        const int32_t code = pagesRefused ? 5 : error->getCode();
        Size size;
        int64_t fileBytes = -1;
        auto* imp = dynamic_cast<FileReadDescriptorImp*>(const_cast<FileReadDescriptor&>(file).getRep());
        // The frame size and short-file byte count matter only to code 5's text; other codes keep
        // an empty Size and -1.
        if (imp != nullptr && code == 5) {
            imp->getSize(size);
            if (auto* bound = dynamic_cast<FrameDataBoundInterface*>(imp->getFrame()))
                fileBytes = bound->fileBytesTooFewForFrame();
        }
        raiseConstructionException(refusalText(const_cast<FileReadDescriptor&>(file).getFormatCodec(),
                                               constructionCause(code, size, fileBytes)),
                                   code);
    }
}

int32_t TiledImage::constructFromFile(const FileReadDescriptor& file, int32_t tileSizeCode) {
    // The descriptor is read, not changed in what it names: its frame and
    // open file are used as they stand.
    auto& source = const_cast<FileReadDescriptor&>(file);
    auto* sourceImp = dynamic_cast<FileReadDescriptorImp*>(source.getRep());
    if (sourceImp == nullptr)
        raiseConstructionException("TiledImage::construct", 3);
    // Any descriptor kept from an earlier construction is dropped before this one decides whether
    // to keep its own.
    delete _keptDescriptor;
    _keptDescriptor = nullptr;
    const DataModel& model = source.getDataModel();
    // An unsupported tile size is refused before any rows are opened or tiles built.
    if (tileSizeCode != 5 && tileSizeCode != 6 && !model.allowsTileSize(tileSizeCode))
        raiseConstructionException("TiledImage::construct", 0);
    // A stream is read once as rows, so no descriptor is kept for it.
    if (sourceImp->isStream())
        return construct(rowsOfFile(*sourceImp), 0, tileSizeCode);

    // Volumes built below are created over this kept copy, so it must outlive them; the destructor
    // deletes it only after releasing the tiles.
    _keptDescriptor = new FileReadDescriptor(source);
    auto& kept = *static_cast<FileReadDescriptorImp*>(_keptDescriptor->getRep());
    const int32_t frameOrientation = kept.getOrientation();
    // A frame with any orientation other than 0 is pulled as rows so the decomposer can turn them
    // into place.
    if (frameOrientation != 0)
        return construct(rowsOfFile(kept), frameOrientation, tileSizeCode);
    Size size;
    kept.getSize(size);
    IMRASession* session = IMRASession::getSession();

    // The file's own square tiles, when one of the codes has their side.
    auto* tiles = dynamic_cast<DirectTileReadInterface*>(kept.getFrame());
    // Code 5 tries codes 0 to 4, code 6 only the model's default, any other code only itself; a
    // side of 256 matches code 2, since 64 << 2 is 256.
    if (session->isDirectTileReadEnabled() && kept.supportsCapability(kCapabilityDirectTiles) && tiles != nullptr) {
        const int32_t side = tiles->getTileSize(0);
        const int32_t first = tileSizeCode == 5 ? 0 : tileSizeCode == 6 ? model.getDefaultTileSize() : tileSizeCode;
        const int32_t last = tileSizeCode == 5 ? 4 : first;
        for (int32_t code = first; side > 0 && code <= last; ++code) {
            if ((64 << code) != side || !model.allowsTileSize(code))
                continue;
            requireTiles(kept, size, code);
            DirectReadPagingSystem* direct = session->getDirectReadPagingSystem();
            constructOver(size, model, code, direct, direct->createVolume(*_keptDescriptor, code, size, model.getPixelType()));
            // This return skips the retention check below, so the descriptor under a direct-read
            // volume stays kept.
            return 1;
        }
    }

    // The product is taken in 64 bits so large frames do not overflow; a frame of exactly 1024 x
    // 1024 (1048576 pixels) is still pulled as rows.
    const int64_t pixels = int64_t(size.width) * size.height;
    const int32_t policy = session->getTileLoadingPolicy();
    if (policy == 2 || pixels <= 1048576 || !kept.supportsCapability(kCapabilityAnyRow)) {
        requireTiles(kept, size, chooseTileSize(model, tileSizeCode));
        construct(rowsOfFile(kept), 0, tileSizeCode);
    } else {
        int32_t code = chooseTileSize(model, tileSizeCode);
        const bool reserved = kept.supportsCapability(kCapabilityReserved);
        // A file with the reserved capability gets code 4 tiles whenever the model allows them,
        // whatever code was asked for.
        if (reserved && model.allowsTileSize(4))
            code = 4;
        requireTiles(kept, size, code);
        // Write-through is asked only of files without the reserved capability and under any
        // policy but 1.
        const bool writeThrough = !reserved && policy != 1;
        DelayLoadPageSystem* delayLoad = session->getDelayLoadPagingSystem();
        constructOver(size, model, code, delayLoad,
                      delayLoad->createVolume(*_keptDescriptor, code, size, model.getPixelType(), writeThrough));
    }
    if (!keepsDescriptor(*_keptDescriptor)) {
        delete _keptDescriptor;
        _keptDescriptor = nullptr;
    }
    return 1;
}

// Images copied from this one carry the same source system and volume, so every one of them, this
// image included, closes its kept file and pulls its tiles into the temporary paging system.
void TiledImage::releaseSourceFile(IMRASession& session) {
    for (int32_t i = 0; i < session.getNumImages(); ++i) {
        auto* image = dynamic_cast<TiledImage*>(session.getImage(i));
        if (image == nullptr || image->_sourceSystem != _sourceSystem || image->_sourceVolume != _sourceVolume)
            continue;
        if (image->_keptDescriptor != nullptr)
            image->_keptDescriptor->closeFile();
        image->_tiles.materialise(session.getProgressMonitor());
    }
}

// Construction from raw bytes builds nothing and answers 0.
int32_t TiledImage::construct(uint8_t*, const Size&, const DataModel&) { return 0; }

// Checks run in this order: empty size code 2, tile size code 0, then a clear colour of the wrong
// value type code 1.
int32_t TiledImage::checkEmptyImage(const Size& size, const DataModel& model, const PixelValue& clearColor,
                                    int32_t tileSizeCode) {
    if (size.width < 1 || size.height < 1)
        raiseConstructionException("TiledImage::construct", 2);
    const int32_t code = chooseTileSize(model, tileSizeCode);
    if (clearColor.type != model.getPixelValueType())
        raiseConstructionException("TiledImage::construct", 1);
    return code;
}

// The table's own write target becomes the source, so no other image counts as sharing a file with
// it.
int32_t TiledImage::construct(const Size& size, const DataModel& model, const PixelValue& clearColor,
                              int32_t tileSizeCode) {
    const int32_t code = checkEmptyImage(size, model, clearColor, tileSizeCode);
    _tiles.build(size.width, size.height, code, model.getPixelType());
    setUp(size, model, clearColor);
    _tiles.getWriteTarget(_sourceSystem, _sourceVolume);
    _constructed = true;
    return 1;
}

// Locking is fixed off here, so setTileLockingDisabled can no longer turn it back on for this
// image.
void TiledImage::constructInternal(const Size& size, const DataModel& model, const PixelValue& clearColor,
                                   int32_t tileSizeCode) {
    const int32_t code = checkEmptyImage(size, model, clearColor, tileSizeCode);
    _tileLocking = false;
    _lockingFixedOff = true;
    _tiles.buildPrivate(size.width, size.height, code, model.getPixelType());
    setUp(size, model, clearColor);
    _sourceSystem = temporaryPagingSystem();
    _sourceVolume = _tiles.getInitialVolume();
    _constructed = true;
}

// The provider is owned at once, so each refusal below deletes it, a null one included.
int32_t TiledImage::construct(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    if (provider == nullptr)
        raiseConstructionException("TiledImage::construct", 2);
    const DataModel& model = provider->getDataModel();
    const int32_t code = chooseTileSize(model, tileSizeCode);
    if (!isValidOrientation(frameOrientation))
        raiseConstructionException("TiledImage::construct", 6);
    const int32_t orientation = orientationOfFrame(frameOrientation);
    const Size rows = provider->getSize();
    // Turned rows swap the sides: rows 300 wide and 200 high become an image 200 wide and 300
    // high.
    const Size size = turnsRows(orientation) ? Size(rows.height, rows.width) : rows;
    if (size.width < 1 || size.height < 1)
        raiseConstructionException("TiledImage::construct", 2);
    _tiles.build(size.width, size.height, code, model.getPixelType());
    setUp(size, model, PixelValue(model.getPixelValueType()));
    _tiles.getWriteTarget(_sourceSystem, _sourceVolume);
    // Bits of one byte come from several source rows when rows become
    // columns: they are combined into the blank tiles, not overwritten.
    const bool combine = turnsRows(orientation) && model.getKind() == kBitonalKind;
    decompose(*provider, Offset(0, 0), orientation, combine, _clearColor, nullptr);
    _constructed = true;
    return 1;
}

// The source is held for reading while its records are shared, so its destructor cannot run in
// between.
int32_t TiledImage::construct(ImageRep& other) {
    auto* source = dynamic_cast<TiledImage*>(&other);
    if (source == nullptr)
        raiseConstructionException("TiledImage::construct", 3);
    // A source whose read lock is not granted, such as one being destroyed with its write lock
    // held for good, is refused with code 4.
    if (!source->_imageLock->lockRead(0))
        raiseConstructionException("TiledImage::construct", 4);
    try {
        // The records are shared, not copied, so no page is spent until either image writes a
        // tile.
        _tiles.copyFrom(source->_tiles);
        _tileLocking = source->_tileLocking;
        _lockingFixedOff = source->_lockingFixedOff;
        setUp(source->_size, *source->_model, source->_clearColor);
        _sourceSystem = source->_sourceSystem;
        _sourceVolume = source->_sourceVolume;
        _constructed = source->_constructed;
        // The descriptor is copied only when the retention policy keeps it; otherwise the copy
        // reads from its tiles alone.
        if (source->_keptDescriptor != nullptr && keepsDescriptor(*source->_keptDescriptor))
            _keptDescriptor = new FileReadDescriptor(*source->_keptDescriptor);
    } catch (...) {
        source->_imageLock->unlockRead();
        throw;
    }
    source->_imageLock->unlockRead();
    return 1;
}

// Never answers true, whatever image is given.
bool TiledImage::isSameImage(ImageRep&) { return false; }

int32_t TiledImage::getTileGrid(int32_t& rows, int32_t& columns) { return _tiles.getGrid(rows, columns); }

void TiledImage::getTileSize(Size& size) { size = Size(_tileWidth, _tileHeight); }

// The colour's value type must match the model's, else code 4.
void TiledImage::setClearColor(const PixelValue& color) {
    if (color.type != _model->getPixelValueType())
        raiseImageException("TiledImage::setClearColor", 4);
    _clearColor = color;
}

// A new model must keep the pixel type, since the tiles' bytes are laid out for it; otherwise code
// 1.
void TiledImage::setDataModel(const DataModel& model) {
    if (model.getPixelType() != _model->getPixelType())
        raiseImageException("TiledImage::setDataModel", 1);
    _model.reset(model.clone());
}

ImageContextRep* TiledImage::createContext(int32_t accessMode, const Size& size, const Offset& origin,
                                           int32_t cacheSize) {
    if (!regionInside(_size, origin, size))
        raiseRegionOutOfBounds("Image::createContext");
    // The context is made outside the registry lock and deleted here if adding it throws, so a
    // failed registration leaves no context behind.
    auto* context = new ThreadSafeContextImp(*this, size, origin, accessMode, cacheSize);
    _contexts.lock();
    int32_t key = 0;
    try {
        key = _contexts.add(context);
    } catch (...) {
        _contexts.unlock();
        delete context;
        throw;
    }
    _contexts.unlock();
    // The key is given to the context only after the registry lock is released.
    context->setRegistryKey(key);
    return context;
}

void TiledImage::releaseContext(int32_t key) {
    _contexts.lock();
    _contexts.remove(key);
    _contexts.unlock();
}

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin, int32_t orientation) {
    if (!regionInside(_size, origin, size))
        raiseRegionOutOfBounds("Image::read");
    // An unmodified image whose file gives rows at any position reads the
    // region straight from the file unless its tiles are the file's own. A
    // file closed by releaseSourceFile is not reopened: the tiles hold it
    // all, and the file may be gone.
    if (orientation == kTopDown && !_modified && _keptDescriptor != nullptr) {
        auto* kept = dynamic_cast<FileReadDescriptorImp*>(_keptDescriptor->getRep());
        if (kept != nullptr && kept->isOpen() && kept->supportsCapability(kCapabilityReserved) &&
            (!kept->supportsCapability(kCapabilityDirectTiles) ||
             _sourceSystem != IMRASession::getSession()->getDirectReadPagingSystem()))
            if (RowProviderInterface* rows = kept->createRegionRowProvider(size, origin))
                return rows;
    }
    // Every other case, an oriented read included, is composed from the tiles.
    return makeComposer(*this, size, origin, orientation);
}

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin) {
    return read(size, origin, kTopDown);
}

void TiledImage::clear() {
    // Setting the flag stops later reads from going to the file, whose pixels no longer match the
    // image.
    _modified = true;
    int32_t rows = 0;
    int32_t columns = 0;
    _tiles.getGrid(rows, columns);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            _tiles.clearTile(r, c);
}

void TiledImage::decompose(RowProviderInterface& provider, const Offset& origin, int32_t orientation,
                           bool transparent, const PixelValue& key, const int32_t* blendParameter) {
    std::unique_ptr<TiledImageDecomposer> decomposer;
    // A blend always decomposes top-down and ignores ORIENTATION; other writes leave the choice to
    // makeDecomposer, whose null answer writes nothing.
    if (blendParameter != nullptr)
        decomposer.reset(new TiledImageTopDownRowDecomposer(*this, &provider, origin, 0, *blendParameter,
                                                            transparent, key));
    else
        decomposer.reset(makeDecomposer(*this, &provider, origin, orientation, transparent, key));
    if (decomposer != nullptr)
        decomposer->run();
}

void TiledImage::paste(RowProviderInterface* provider, const Offset& origin, bool transparent) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    // A null provider writes nothing and raises nothing.
    if (provider == nullptr)
        return;
    if (!regionInside(_size, origin, provider->getSize()))
        raiseRegionOutOfBounds("TiledImage::paste");
    convertRowsTo(*_model, owned, "TiledImage::paste");
    PixelValue key(kRaw1BitValue);
    // mapTransparency sets KEY and answers whether keyed pixels are to be skipped.
    const bool keyed = mapTransparency(owned, transparent, key);
    decompose(*owned, origin, kTopDown, keyed, key, nullptr);
}

void TiledImage::blend(RowProviderInterface* provider, const Offset& origin, int32_t blendParameter,
                       bool transparent) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    // The RGB check comes before the null check, so even a null provider on a non-RGB image raises
    // code 3.
    if (_model->getKind() != kRgbKind)
        raiseImageException("TiledImage:blend", 3);
    if (provider == nullptr)
        return;
    if (!regionInside(_size, origin, provider->getSize()))
        raiseRegionOutOfBounds("TiledImage::blend");
    convertRowsTo(*_model, owned, "TiledImage::blend");
    PixelValue key(kRaw1BitValue);
    const bool keyed = mapTransparency(owned, transparent, key);
    decompose(*owned, origin, kTopDown, keyed, key, &blendParameter);
}

void TiledImage::pasteColumns(RowProviderInterface* provider, const Offset& origin) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    if (provider == nullptr)
        return;
    const Size rows = provider->getSize();
    // The region is checked with sides swapped: 3 rows of 10 pixels cover 3 columns and 10 lines
    // of the image.
    if (!regionInside(_size, origin, Size(rows.height, rows.width)))
        raiseRegionOutOfBounds("TiledImage::pasteColumns");
    convertRowsTo(*_model, owned, "TiledImage::paste");
    // Left to right, each source row running up its column.
    decompose(*owned, origin, 2, false, _clearColor, nullptr);
}

void TiledImage::pasteOriented(RowProviderInterface* provider, const Offset& origin, int32_t orientation) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    // An invalid orientation is ignored silently here, unlike construction, which raises code 6
    // for it.
    if (provider == nullptr || !isValidOrientation(orientation))
        return;
    const Size rows = provider->getSize();
    const Size region = turnsRows(orientation) ? Size(rows.height, rows.width) : rows;
    if (!regionInside(_size, origin, region))
        raiseRegionOutOfBounds("TiledImage::pasteOriented");
    convertRowsTo(*_model, owned, "TiledImage::paste");
    decompose(*owned, origin, orientation, false, _clearColor, nullptr);
}

void TiledImage::addReactor(ImageReactorInterface* reactor) {
    _reactors.lock();
    try {
        _reactors.add(reactor);
    } catch (...) {
        _reactors.unlock();
        throw;
    }
    _reactors.unlock();
}

void TiledImage::removeReactor(ImageReactorInterface* reactor) {
    _reactors.lock();
    _reactors.removeItem(reactor);
    _reactors.unlock();
}

bool TiledImage::setTileLockingDisabled(bool disabled) {
    if (!_lockingFixedOff) {
        _tileLocking = !disabled;
        _tiles.setTileLocking(_tileLocking);
    }
    // Answers whether locking is off after the call, which stays true for an image built by
    // constructInternal.
    return !_tileLocking;
}

void TiledImage::tileOf(int32_t y, int32_t x, int32_t& tileRow, int32_t& tileColumn) const {
    // Integer division gives the tile holding the pixel: y 130 with 64-line tiles lies in tile row
    // 2.
    tileRow = y / _tileHeight;
    tileColumn = x / _tileWidth;
}

void TiledImage::fillWithClearColor(uint8_t* buffer, int32_t bytes) {
    const int32_t bits = bitsPerPixel(_model->getPixelType());
    // One-bit pixels fill eight to a byte; wider ones fill bytes over bytes per pixel, so 192
    // bytes of 24-bit pixels are 64 pixels.
    const int32_t pixels = bits == 1 ? bytes * 8 : bytes / (bits / 8);
    _filler->fill(buffer, 0, _clearColor, pixels);
}

void TiledImage::fillBufferWithClearColor(DataBuffer& buffer) { fillWithClearColor(buffer.getData(), buffer.getSize()); }

TileRef TiledImage::acquireTileForRead(int32_t tileRow, int32_t tileColumn) {
    return _tiles.lockRead(tileRow, tileColumn);
}

TileRef TiledImage::acquireTileForWrite(int32_t tileRow, int32_t tileColumn) {
    return _tiles.lockWrite(tileRow, tileColumn);
}

void TiledImage::releaseTileForRead(TileRecord* record) { _tiles.unlockRead(record); }

void TiledImage::releaseTileForWrite(TileRecord* record) { _tiles.unlockWrite(record); }

void TiledImage::notifyReactors(int32_t tileRow, int32_t firstColumn, int32_t count) {
    // Each reactor hears of the columns of the run in order, all while the reactor registry is
    // locked.
    forEachItem<ImageReactorInterface>(_reactors, [&](ImageReactorInterface* reactor) {
        for (int32_t c = firstColumn; c < firstColumn + count; ++c)
            reactor->tileModified(tileRow, c);
    });
}

void TiledImage::writeHeldTile(TileRef& record, const uint8_t* data) {
    _modified = true;
    _tiles.writeHeldTile(record, data);
    // The row and column are read after the write, from the record as it stands then, which keeps
    // the same tile position even when the write replaced it.
    notifyReactors(record->row(), record->column(), 1);
}

void TiledImage::writeTileAt(int32_t tileRow, int32_t tileColumn, const uint8_t* data) {
    _modified = true;
    _tiles.writeTile(tileRow, tileColumn, data);
    notifyReactors(tileRow, tileColumn, 1);
}

void TiledImage::writeTileRun(int32_t tileRow, int32_t firstColumn, int32_t count, const uint8_t* data) {
    _modified = true;
    _tiles.writeTileRun(tileRow, firstColumn, count, data);
    notifyReactors(tileRow, firstColumn, count);
}

void TiledImage::writeHeldTiles(TileRef* records, int32_t count, const uint8_t* data) {
    _modified = true;
    _tiles.writeHeldTiles(records, count, data);
    // Each tile is announced separately, since the records need not lie in one tile row.
    for (int32_t i = 0; i < count; ++i)
        notifyReactors(records[i]->row(), records[i]->column(), 1);
}

void TiledImage::loadTiles(const int32_t* tileRows, const int32_t* tileColumns, int32_t count,
                           uint8_t* destination, TileRef* held) {
    loadTileLines(tileRows, tileColumns, count, 0, _tileHeight, destination, held, nullptr);
}

void TiledImage::writeHeldTileLines(TileRef* records, int32_t count, int32_t firstLine, int32_t lineCount,
                                    const uint8_t* data, uint8_t* fresh) {
    _modified = true;
    // Tiles blank until now get the clear colour in the lines not written.
    std::vector<uint8_t> clear;
    // The clear tile is built only once, and only when some record is blank; otherwise no fill
    // buffer is passed.
    for (int32_t i = 0; i < count && clear.empty(); ++i)
        if (records[i]->isBlank()) {
            clear.resize(static_cast<size_t>(_bytesPerTile));
            fillWithClearColor(clear.data(), _bytesPerTile);
        }
    _tiles.writeHeldTileLines(records, count, firstLine, lineCount, data, fresh, clear.data());
    for (int32_t i = 0; i < count; ++i)
        notifyReactors(records[i]->row(), records[i]->column(), 1);
}

void TiledImage::loadTileLines(const int32_t* tileRows, const int32_t* tileColumns, int32_t count,
                               int32_t firstLine, int32_t lineCount, uint8_t* destination, TileRef* held,
                               const uint8_t* knownClear) {
    // HELD means the caller wants the tiles write-locked and kept; otherwise read locks are taken
    // into this local vector and released before returning.
    std::vector<TileRef> readLocked;
    TileRef* records = held;
    if (records == nullptr) {
        readLocked.resize(static_cast<size_t>(count));
        records = readLocked.data();
    }
    int32_t taken = 0;
    // Only the TAKEN records were locked, so only those are unlocked and reset; after a failure a
    // caller's HELD entries are emptied too.
    auto releaseAll = [&] {
        for (int32_t i = 0; i < taken; ++i) {
            if (held != nullptr)
                releaseTileForWrite(records[i].get());
            else
                releaseTileForRead(records[i].get());
            records[i].reset();
        }
    };
    // Each tile's slot in DESTINATION is its lines times the bytes of a tile row: 16 lines at 192
    // bytes a row give 3072-byte slots.
    const int32_t slab = lineCount * _bytesPerTileRow;
    const bool whole = firstLine == 0 && lineCount == _tileHeight;
    try {
        // Locks are taken in the order the tiles are given, so callers holding several must give
        // them in increasing tile order, as the table requires.
        for (; taken < count; ++taken)
            records[taken] = held != nullptr ? acquireTileForWrite(tileRows[taken], tileColumns[taken])
                                             : acquireTileForRead(tileRows[taken], tileColumns[taken]);
        std::vector<PageNumber> pages;
        int32_t i = 0;
        while (i < count) {
            uint8_t* slot = destination + static_cast<int64_t>(i) * slab;
            const TileRecord& first = *records[i];
            // A blank tile, or one the caller marks known clear, is filled with the clear colour
            // and never read.
            if (first.isBlank() || (knownClear != nullptr && knownClear[i] != 0)) {
                fillWithClearColor(slot, slab);
                ++i;
                continue;
            }
            // Tiles with content that follow on the same volume come in the
            // same request, whole or the lines asked of each, where their
            // pages lie together.
            pages.assign(1, first.page());
            int32_t end = i + 1;
            // A run ends at a blank or known-clear tile or at a change of paging system or volume,
            // so one request never spans two volumes.
            while (end < count && !records[end]->isBlank() && (knownClear == nullptr || knownClear[end] == 0) &&
                   records[end]->pagingSystem() == first.pagingSystem() && records[end]->volume() == first.volume()) {
                pages.push_back(records[end]->page());
                ++end;
            }
            // A partial read takes from each page the bytes starting at the first line's offset,
            // one slab per tile, into consecutive slots.
            if (!whole)
                first.pagingSystem()->readPageParts(first.volume(), end - i, pages.data(),
                                                    firstLine * _bytesPerTileRow, slab, slot);
            else if (end - i == 1)
                first.pagingSystem()->readPage(first.volume(), first.page(), slot);
            else
                first.pagingSystem()->readPages(first.volume(), end - i, pages.data(), slot);
            i = end;
        }
    } catch (...) {
        // On any failure every lock taken so far is released before the exception goes on.
        releaseAll();
        throw;
    }
    // Write locks held for the caller stay taken on success; only read locks taken here are
    // released.
    if (held == nullptr)
        releaseAll();
}

}  // namespace Imra
