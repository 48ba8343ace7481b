#pragma once

// The two value handles the library hands its clients, Image and
// ImageContext, and the representation interfaces behind them. A handle
// owns exactly one representation; every image the handle makes is a tiled
// image registered with the imaging session.

#include <cstdint>
#include <string>

#include "imra/DataModel.h"
#include "imra/Geometry.h"
#include "imra/PixelValue.h"

namespace Imra {

class FileReadDescriptor;
class ImageContextRep;
class RowProviderInterface;

// Orientation codes of reads, oriented pastes and the composer and
// decomposer factories: 4 rows as stored, 5 mirrored, 6 bottom-up, 7
// bottom-up mirrored; 0 to 3 image columns as rows (0 left to right, each
// top-down; 1 right to left; 2 left to right, each bottom-up; 3 right to
// left, bottom-up). A frame orientation f stands for code (f + 4) mod 8.
constexpr int32_t kOrientationCount = 8;
constexpr int32_t kTopDown = 4;

inline int32_t orientationOfFrame(int32_t frameOrientation) { return (frameOrientation + 4) % 8; }
inline bool isValidOrientation(int32_t orientation) { return orientation >= 0 && orientation < kOrientationCount; }
// Codes 0 to 3 turn rows into columns: the region is the source turned.
inline bool turnsRows(int32_t orientation) { return orientation >= 0 && orientation < 4; }

// Told of every tile an image writes.
class ImageReactorInterface {
public:
    virtual ~ImageReactorInterface() = default;
    virtual void tileModified(int32_t tileRow, int32_t tileColumn) = 0;
};

// Access modes of contexts: 1 reads and writes, anything else only reads.
constexpr int32_t kReadWriteAccess = 1;
constexpr int32_t kReadOnlyAccess = 0;

// An image's representation, in the slot order every implementation keeps.
// Constructions answer 1 when they built the image and 0 when the form is
// not one this representation builds.
class ImageRep {
public:
    ImageRep() = default;
    ImageRep(const ImageRep&) = delete;
    ImageRep& operator=(const ImageRep&) = delete;
    virtual ~ImageRep() = default;

    virtual int32_t construct(const FileReadDescriptor& file, int32_t tileSizeCode) = 0;
    // Consumes PROVIDER (it is deleted whatever happens).
    virtual int32_t construct(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode) = 0;
    virtual int32_t construct(uint8_t* pixels, const Size& size, const DataModel& model) = 0;
    virtual int32_t construct(const Size& size, const DataModel& model, const PixelValue& clearColor,
                              int32_t tileSizeCode) = 0;
    virtual int32_t construct(ImageRep& other) = 0;
    virtual bool isSameImage(ImageRep& other) = 0;
    virtual const Size* getSize() = 0;
    // Answers the tile count.
    virtual int32_t getTileGrid(int32_t& rows, int32_t& columns) = 0;
    virtual void getTileSize(Size& size) = 0;
    virtual const DataModel& getDataModel() = 0;
    virtual FileReadDescriptor* getFileReadDescriptor() = 0;
    virtual const PixelValue* getClearColor() = 0;
    virtual void setClearColor(const PixelValue& color) = 0;
    virtual bool isConstructed() = 0;
    virtual bool isModified() = 0;
    virtual bool isSingleBuffer() = 0;
    virtual void setDataModel(const DataModel& model) = 0;
    virtual ImageContextRep* createContext(int32_t accessMode, const Size& size, const Offset& origin,
                                           int32_t cacheSize) = 0;
    // A new row provider over the region in ORIENTATION; null for an
    // orientation outside 0 to 7.
    virtual RowProviderInterface* read(const Size& size, const Offset& origin, int32_t orientation) = 0;
    virtual RowProviderInterface* read(const Size& size, const Offset& origin) = 0;
    virtual void clear() = 0;
    // The pastes consume PROVIDER.
    virtual void paste(RowProviderInterface* provider, const Offset& origin, bool transparent) = 0;
    virtual void blend(RowProviderInterface* provider, const Offset& origin, int32_t blendParameter,
                       bool transparent) = 0;
    virtual void addReactor(ImageReactorInterface* reactor) = 0;
    virtual void removeReactor(ImageReactorInterface* reactor) = 0;
    // Answers whether per-tile locking is off afterwards.
    virtual bool setTileLockingDisabled(bool disabled) = 0;
};

// What the images of this library add to the representation.
class ImageImp : public ImageRep {
public:
    virtual int32_t getRegistryKey() = 0;
    virtual void setRegistryKey(int32_t key) = 0;
    virtual void releaseContext(int32_t key) = 0;
    // Each source row becomes an image column; consumes PROVIDER.
    virtual void pasteColumns(RowProviderInterface* provider, const Offset& origin) = 0;
};

// A context's representation, in slot order. Coordinates of the unit
// accessors count units of that width; the others count pixels.
class ImageContextRep {
public:
    ImageContextRep() = default;
    ImageContextRep(const ImageContextRep&) = delete;
    ImageContextRep& operator=(const ImageContextRep&) = delete;
    virtual ~ImageContextRep() = default;

    virtual int32_t getPixelValueType() = 0;
    // Either way the out-of-bounds value goes back to zero.
    virtual void setStrictBounds(bool strict) = 0;
    virtual void setOutOfBoundsValue(const PixelValue& value) = 0;
    virtual uint8_t get1Bit(int32_t x, int32_t y) = 0;
    virtual uint8_t get8Bit(int32_t x, int32_t y) = 0;
    virtual uint16_t get16Bit(int32_t x, int32_t y) = 0;
    virtual uint32_t get32Bit(int32_t x, int32_t y) = 0;
    virtual uint64_t get64Bit(int32_t x, int32_t y) = 0;
    virtual void put1Bit(int32_t x, int32_t y, uint8_t value) = 0;
    virtual void put8Bit(int32_t x, int32_t y, uint8_t value) = 0;
    virtual void put16Bit(int32_t x, int32_t y, uint16_t value) = 0;
    virtual void put32Bit(int32_t x, int32_t y, uint32_t value) = 0;
    virtual void put64Bit(int32_t x, int32_t y, uint64_t value) = 0;
    virtual void flush() = 0;
    virtual void getPixel(PixelValue& value, int32_t x, int32_t y) = 0;
    virtual void putPixel(int32_t x, int32_t y, const PixelValue& value) = 0;
    // BUFFER holds COUNT pixels packed as in an image row.
    virtual void getSpan(int32_t row, int32_t column, int32_t count, uint8_t* buffer) = 0;
    virtual void putSpan(int32_t row, int32_t column, int32_t count, const uint8_t* buffer) = 0;
    virtual void fillSpan(int32_t row, int32_t column, int32_t count, const PixelValue& value) = 0;
    // Gives out one whole tile's bytes until releaseTile or commitTile.
    virtual bool lockTile(int32_t tileRow, int32_t tileColumn, uint8_t*& data) = 0;
    virtual void releaseTile() = 0;
    virtual bool commitTile() = 0;
    virtual bool tileHasContent(int32_t tileRow, int32_t tileColumn) = 0;
};

// What the contexts of this library add.
class ImageContextImp : public ImageContextRep {
public:
    virtual void setRegistryKey(int32_t key) = 0;
    // Ends the context: writes back what it holds and leaves its image.
    // Throws ImageContextException code 3 (by pointer) when the image no
    // longer answers; the context is finished either way. The destructor
    // closes a context that was not closed and swallows the failure.
    virtual void close() = 0;
    // Called by an image that goes away while the context is still open:
    // the context drops what it holds, writes nothing, and from then on
    // only its destruction is allowed.
    virtual void detachFromImage() = 0;
};

// A window onto an image for single pixels, spans and tiles. Delete it
// before its image.
class ImageContext {
public:
    // Takes REPRESENTATION over.
    explicit ImageContext(ImageContextRep* representation);
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;
    // Closes the representation and deletes it; failures are swallowed
    // (call close to see them).
    ~ImageContext();

    // Deletes the representation; throws ImageContextException "Invalid
    // implementation. The image has been deleted." code 3 (by pointer)
    // when that fails. Later calls do nothing.
    void close();

    void getPixel(PixelValue& value, int32_t x, int32_t y);
    void putPixel(int32_t x, int32_t y, const PixelValue& value);
    void setStrictBounds(bool strict);
    void setOutOfBoundsValue(const PixelValue& value);
    ImageContextRep* getRep() const { return _rep; }

private:
    ImageContextRep* _rep;
};

// A raster of any size and data model; the handle owns a tiled image that
// is registered with the imaging session while the handle holds it.
class Image {
public:
    // From the rows of PROVIDER, frame orientation 0; consumes PROVIDER.
    Image(RowProviderInterface* provider, int32_t tileSizeCode);
    Image(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode);
    // From the current frame of FILE: pulled, delay-loaded or reading the
    // file's own tiles, as the session's policies and the file allow.
    Image(const FileReadDescriptor& file, int32_t tileSizeCode);
    // An empty image of SIZE whose blank tiles read as CLEAR_COLOR.
    Image(const Size& size, const DataModel& model, const PixelValue& clearColor, int32_t tileSizeCode);
    // Adopts a constructed representation and registers it; null gives an
    // empty handle.
    explicit Image(ImageImp* representation);
    // Shares the source's tiles; an empty source gives an empty handle.
    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image();

    // Access mode 1 reads and writes; CACHE_SIZE is the tiles a read-only
    // context keeps.
    ImageContext* createContext(int32_t accessMode, const Size& size, const Offset& origin, int32_t cacheSize);
    ImageContext* createContext(int32_t accessMode, int32_t cacheSize);

    const Size* getSize() const;
    const DataModel& getDataModel() const;
    FileReadDescriptor* getFileReadDescriptor() const;
    RowProviderInterface* read(const Size& size, const Offset& origin, int32_t orientation) const;
    RowProviderInterface* read(const Size& size, const Offset& origin) const;

    // The representation, or null for an empty handle.
    ImageImp* getRep() const { return _rep; }

private:
    // Registers REP and stores it; deletes REP when registering fails.
    void adopt(ImageImp* rep);
    void release();

    ImageImp* _rep = nullptr;
};

// Raise the image exceptions by pointer, with IMRAException* as the thrown
// type. The region message is SITE followed by ": Region Out Of Bounds".
[[noreturn]] void raiseImageException(const std::string& message, int32_t code);
[[noreturn]] void raiseConstructionException(const std::string& message, int32_t code);
[[noreturn]] void raiseContextException(const std::string& message, int32_t code);
[[noreturn]] void raiseRegionOutOfBounds(const std::string& site);

}  // namespace Imra
