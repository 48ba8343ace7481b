/*
 * Wraps a caller-owned pixel buffer as a one-tile image and draws into it in place. Of the
 * construct overloads, only the one given a buffer, size and model takes effect and returns 1; the
 * others return 0. setClearColor, setDataModel, clear, paste, blend and pasteColumns dereference
 * the model, so that construct must come first. Paste and blend take ownership of a row provider,
 * convert its rows to the image's model, resolve a transparency key, and hand each row or column
 * run to drawRows. Contexts over regions are kept in an id list under their keys and are detached
 * when the image goes.
 */
#include "imra/StaticImage.h"

#include <algorithm>

#include "imra/ClientInterfaces.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/ImageContexts.h"
#include "imra/ImageFilter.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelType.h"
#include "imra/RowDecomposers.h"

namespace Imra {

// The image counts as unconstructed until a buffer is given, since isConstructed tests the pixel
// pointer.
StaticImage::StaticImage() : _pixels(nullptr), _bytesPerRow(0), _registryKey(0) {
    _contexts.initialise(2147483647);
}

StaticImage::~StaticImage() {
    // Each registered context is detached before the list is destroyed; the pixel buffer itself is
    // left to its owner.
    for (int32_t i = 0; i < _contexts.getCount(); ++i)
        static_cast<ImageContextImp*>(_contexts.getItem(i))->detachFromImage();
    _contexts.destroy();
}

int32_t StaticImage::construct(const FileReadDescriptor&, int32_t) { return 0; }

int32_t StaticImage::construct(RowProviderInterface* provider, int32_t, int32_t) {
    // Consumed as with every image: a static image is not built from rows.
    delete provider;
    return 0;
}

int32_t StaticImage::construct(uint8_t* pixels, const Size& size, const DataModel& model) {
    // Both checks run before any field is set, so a refused buffer leaves the image unconstructed.
    if (pixels == nullptr)
        raiseConstructionException("TiledImage::construct", 7);
    if (size.width < 1 || size.height < 1)
        raiseConstructionException("TiledImage::construct", 2);
    // The caller's buffer is addressed with this stride, derived from the width and pixel type, so
    // its rows must be laid out with exactly that many bytes.
    _bytesPerRow = static_cast<int32_t>(bytesPerRow(size.width, model.getPixelType()));
    _pixels = pixels;
    _size = size;
    // The image keeps its own clone, so later changes to the caller's model do not reach it.
    _model.reset(model.clone());
    _clearColor = PixelValue(model.getPixelValueType());
    return 1;
}

int32_t StaticImage::construct(const Size&, const DataModel&, const PixelValue&, int32_t) { return 0; }

int32_t StaticImage::construct(ImageRep&) { return 0; }

bool StaticImage::isSameImage(ImageRep& other) {
    // Images are the same when the other is an ImageImp with an equal registry key; any other kind
    // of rep never matches.
    auto* imp = dynamic_cast<ImageImp*>(&other);
    return imp != nullptr && imp->getRegistryKey() == _registryKey;
}

int32_t StaticImage::getTileGrid(int32_t& rows, int32_t& columns) {
    rows = 1;
    columns = 1;
    return 1;
}

void StaticImage::setClearColor(const PixelValue& color) {
    if (color.type != _model->getPixelValueType())
        raiseImageException("StaticImage::setClearColor", 4);
    _clearColor = color;
}

void StaticImage::setDataModel(const DataModel& model) {
    // Only a model with the same pixel type is taken, so the stored stride and the buffer layout
    // stay valid.
    if (model.getPixelType() != _model->getPixelType())
        raiseImageException("StaticImage::setDataModel", 1);
    _model.reset(model.clone());
}

ImageContextRep* StaticImage::createContext(int32_t accessMode, const Size& size, const Offset& origin,
                                            int32_t cacheSize) {
    if (!regionInside(_size, origin, size))
        raiseRegionOutOfBounds("Image::createContext");
    auto* context = new ThreadSafeContextImp(*this, size, origin, accessMode, cacheSize);
    int32_t key = 0;
    // If registering throws, the new context is deleted before the exception goes on; its key is
    // set only after it is in the list, and releaseContext removes it by that key.
    try {
        key = _contexts.add(context);
    } catch (...) {
        delete context;
        throw;
    }
    context->setRegistryKey(key);
    return context;
}

void StaticImage::releaseContext(int32_t key) { _contexts.remove(key); }

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin, int32_t orientation) {
    if (!regionInside(_size, origin, size))
        raiseRegionOutOfBounds("Image::read");
    return makeComposer(*this, size, origin, orientation);
}

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin) {
    return read(size, origin, kTopDown);
}

void StaticImage::clear() {
    // One unkeyed copier fills every row from column 0 over the full width with the clear color.
    // The row offset is computed in 64 bits: row 70000 at 40000 bytes per row is 2.8e9 bytes,
    // beyond int32.
    std::unique_ptr<PixelCopier> copier(createPixelCopier(_model->getPixelType(), false, &_clearColor));
    for (int32_t y = 0; y < _size.height; ++y)
        copier->fill(_pixels + static_cast<int64_t>(y) * _bytesPerRow, 0, _clearColor, _size.width);
}

template <typename Draw>
void StaticImage::drawRows(RowProviderInterface& provider, const Offset& origin, bool directRows, bool everyRow,
                           Draw draw) {
    const Size size = provider.getSize();
    // True when the provider gives column runs for each row instead of whole rows.
    const bool runs = provider.queryCapability();
    // Blending reports every row; pasting every hundredth of them.
    const int32_t step = everyRow ? 0 : (size.height > 100 ? std::max(1, size.height / 100) : 1);
    IMRASession* session = IMRASession::getSession();
    ProgressMonitor* monitor = session != nullptr ? session->getProgressMonitor() : nullptr;
    // Rows written straight into the buffer must cover whole image rows:
    // a narrower row's padding would land on the pixels beside it.
    const bool direct = directRows && !runs && origin.x == 0 && size.width == _size.width;
    // In direct mode no scratch is needed; otherwise it holds whichever is larger, the provider's
    // row buffer or a packed row of the region's width.
    DataBuffer scratch(direct ? 0 : std::max(rowBufferBytes(provider),
                                             static_cast<int32_t>(bytesPerRow(size.width, _model->getPixelType()))));
    int32_t counter = 0;
    // The loop also ends when the provider runs out of rows before the region height.
    for (int32_t i = 0; i < size.height && provider.getRemainingRows() > 0; ++i) {
        uint8_t* destination = _pixels + static_cast<int64_t>(origin.y + i) * _bytesPerRow;
        if (direct) {
            // The view lets the provider write straight into the image row; a provider that
            // resized it would write into the view's own bytes instead.
            StaticBuffer row(destination, _bytesPerRow);
            provider.getNextRow(row);
        } else {
            provider.getNextRow(scratch);
            if (!runs) {
                draw(destination, origin.x, scratch.getData(), 0, size.width);
            } else if (provider.isAvailable() > 0) {
                // Runs from left to right, each inside the row.
                int64_t end = -1;
                for (bool more = true; more;) {
                    int32_t first = 0;
                    int32_t count = 0;
                    more = provider.getColumnExtent(first, count);
                    // A run out of order, empty, negative or starting past the region ends the
                    // row's runs; those already drawn stay.
                    if (first <= end || first < 0 || count <= 0 || first >= size.width)
                        break;
                    // Runs are clipped to the region: with width 100, a run at 90 of 20 pixels
                    // draws 10, and end becomes 99.
                    count = std::min(count, size.width - first);
                    draw(destination, origin.x + first, scratch.getData(), first, count);
                    end = int64_t{first} + count - 1;
                }
            }
        }
        if (monitor != nullptr && ++counter > step) {
            counter = 0;
            // A false answer from the monitor stops drawing at once, without the final report;
            // rows already drawn stay.
            if (!monitor->reportProgress(i, size.height))
                return;
        }
    }
    if (monitor != nullptr)
        monitor->reportProgress(size.height, size.height);
}

void StaticImage::paste(RowProviderInterface* provider, const Offset& origin, bool transparent) {
    // Ownership is taken before the null and bounds checks, so the provider is deleted on every
    // path, exceptions included.
    std::unique_ptr<RowProviderInterface> owned(provider);
    if (provider == nullptr)
        return;
    if (!regionInside(_size, origin, provider->getSize()))
        raiseRegionOutOfBounds("StaticImage::paste");
    // The provider may be replaced by one that converts its rows to the image's model.
    convertRowsTo(*_model, owned, "StaticImage::paste");
    PixelValue key = _clearColor;
    // The key starts as the clear color; the mapping tells whether keyed copying is needed and may
    // change the key.
    const bool keyed = mapTransparency(owned, transparent, key);
    std::unique_ptr<PixelCopier> copier(createPixelCopier(_model->getPixelType(), keyed, &key));
    // Direct writes are allowed only when unkeyed, since a keyed copy must skip key pixels and so
    // goes through the scratch row.
    drawRows(*owned, origin, !keyed, false,
             [&](uint8_t* row, int32_t x, const uint8_t* source, int32_t sourceX, int32_t count) {
                 copier->copy(row, x, source, sourceX, count);
             });
}

void StaticImage::blend(RowProviderInterface* provider, const Offset& origin, int32_t blendParameter,
                        bool transparent) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    // The kind check comes before the null check, so a non-RGB image raises even for a null
    // provider.
    if (_model->getKind() != kRgbKind)
        raiseImageException("StaticImage:blend", 3);
    if (provider == nullptr)
        return;
    if (!regionInside(_size, origin, provider->getSize()))
        raiseRegionOutOfBounds("StaticImage::blend");
    convertRowsTo(*_model, owned, "StaticImage::blend");
    PixelValue key = _clearColor;
    const bool keyed = mapTransparency(owned, transparent, key);
    std::unique_ptr<PixelCopier> blender(createRgbaBlender(blendParameter, keyed, &key));
    // Rows always go through the scratch buffer here, and progress is reported for each row.
    drawRows(*owned, origin, false, true,
             [&](uint8_t* row, int32_t x, const uint8_t* source, int32_t sourceX, int32_t count) {
                 blender->copy(row, x, source, sourceX, count);
             });
}

void StaticImage::pasteColumns(RowProviderInterface* provider, const Offset& origin) {
    std::unique_ptr<RowProviderInterface> owned(provider);
    if (provider == nullptr)
        return;
    const Size rows = provider->getSize();
    // Source rows become columns, so the region is checked with width and height swapped: 3 rows
    // of 5 pixels cover 3 columns and 5 image rows.
    if (!regionInside(_size, origin, Size(rows.height, rows.width)))
        raiseRegionOutOfBounds("StaticImage::pasteColumns");
    convertRowsTo(*_model, owned, "StaticImage::paste");
    // As the tiled image places them: source row i goes up column
    // origin.x + i, its last pixel on row origin.y; rows are bytes per row
    // apart.
    std::unique_ptr<PixelColumnCopier> copier(createPixelColumnCopier(_model->getPixelType(), ColumnBackward));
    const int32_t bits = bitsPerPixel(_model->getPixelType());
    // The column copier steps in bytes for 1-bit pixels and in pixels otherwise: 300 bytes per row
    // of 24-bit pixels is a stride of 100.
    const int32_t stride = bits == 1 ? _bytesPerRow : _bytesPerRow / (bits / 8);
    DataBuffer scratch(std::max(rowBufferBytes(*owned), static_cast<int32_t>(bytesPerRow(rows.width, _model->getPixelType()))));
    const bool runs = owned->queryCapability();
    for (int32_t i = 0; i < rows.height && owned->getRemainingRows() > 0; ++i) {
        owned->getNextRow(scratch);
        copier->setTargetColumn(stride, origin.x + i);
        int32_t first = 0;
        int32_t count = rows.width;
        if (runs) {
            // A row without data is skipped, leaving its column untouched; only the first run of a
            // row is used.
            if (owned->isAvailable() <= 0)
                continue;
            owned->getColumnExtent(first, count);
            if (first < 0 || count <= 0 || first >= rows.width)
                continue;
            count = std::min(count, rows.width - first);
        }
        // The start row is that of the run's last pixel, since pixel j belongs on row origin.y +
        // width - 1 - j: with width 5 and origin.y 10, a run at 1 of 2 pixels starts on row 12.
        copier->copyToColumn(_pixels, origin.y + rows.width - first - count, scratch.getData(), first, count);
    }
}

// A static image takes no reactors: adding or removing one always raises code 2.
void StaticImage::addReactor(ImageReactorInterface*) { raiseImageException("StaticImage::addReactor", 2); }

void StaticImage::removeReactor(ImageReactorInterface*) { raiseImageException("StaticImage::removeReactor", 2); }

}  // namespace Imra
