#pragma once

// An image over a pixel buffer its caller owns: rows of bytesPerRow bytes,
// top row first; one tile, the whole image; no reactors, no copies, no
// locks (a static image and its contexts belong to one thread).

#include <cstdint>
#include <memory>

#include "imra/DataBuffer.h"
#include "imra/IdList.h"
#include "imra/Image.h"

namespace Imra {

// A buffer view over memory someone else owns: it never frees it. Resizing
// leaves the view for bytes of its own.
class StaticBuffer : public DataBuffer {
public:
    StaticBuffer(uint8_t* bytes, int32_t length) : _bytes(bytes), _length(length) {}

    int32_t getSize() const override { return _bytes != nullptr ? _length : DataBuffer::getSize(); }
    const uint8_t* getData() const override { return _bytes != nullptr ? _bytes : DataBuffer::getData(); }
    uint8_t* getData() override { return _bytes != nullptr ? _bytes : DataBuffer::getData(); }
    void resize(int32_t n) override {
        _bytes = nullptr;
        _length = 0;
        DataBuffer::resize(n);
    }

private:
    uint8_t* _bytes;
    int32_t _length;
};

class StaticImage : public ImageImp {
public:
    StaticImage();
    // The pixel buffer stays with its owner.
    ~StaticImage() override;

    int32_t construct(const FileReadDescriptor& file, int32_t tileSizeCode) override;
    int32_t construct(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode) override;
    // Wraps PIXELS; throws ImageConstructionException "TiledImage::construct"
    // code 7 for a null buffer and code 2 for a side below 1.
    int32_t construct(uint8_t* pixels, const Size& size, const DataModel& model) override;
    int32_t construct(const Size& size, const DataModel& model, const PixelValue& clearColor,
                      int32_t tileSizeCode) override;
    int32_t construct(ImageRep& other) override;
    bool isSameImage(ImageRep& other) override;
    const Size* getSize() override { return &_size; }
    int32_t getTileGrid(int32_t& rows, int32_t& columns) override;
    void getTileSize(Size& size) override { size = _size; }
    const DataModel& getDataModel() override { return *_model; }
    FileReadDescriptor* getFileReadDescriptor() override { return nullptr; }
    const PixelValue* getClearColor() override { return &_clearColor; }
    void setClearColor(const PixelValue& color) override;
    bool isConstructed() override { return _pixels != nullptr; }
    bool isModified() override { return false; }
    bool isSingleBuffer() override { return true; }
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
    bool setTileLockingDisabled(bool) override { return false; }
    int32_t getRegistryKey() override { return _registryKey; }
    void setRegistryKey(int32_t key) override { _registryKey = key; }
    void releaseContext(int32_t key) override;
    void pasteColumns(RowProviderInterface* provider, const Offset& origin) override;

    uint8_t* getPixels() const { return _pixels; }
    int32_t getBytesPerRow() const { return _bytesPerRow; }

private:
    // Draws each row of PROVIDER (or each of its column runs) with DRAW
    // (destination row, destination column, source row, source column,
    // count). DIRECT_ROWS lets whole rows be written straight into the
    // buffer; progress goes out every row with EVERY_ROW, else every
    // hundredth.
    template <typename Draw>
    void drawRows(RowProviderInterface& provider, const Offset& origin, bool directRows, bool everyRow, Draw draw);

    uint8_t* _pixels;
    Size _size;
    PixelValue _clearColor;
    std::unique_ptr<DataModel> _model;
    int32_t _bytesPerRow;
    int32_t _registryKey;
    IdList _contexts;
};

}  // namespace Imra
