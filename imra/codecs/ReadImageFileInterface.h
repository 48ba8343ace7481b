#pragma once

#include <cstdint>

#include "imra/FileName.h"
#include "imra/Geometry.h"
#include "imra/StringBuffer.h"

namespace Imra {

class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class ReadImageFileFrameInterface;
class RowIteratorInterface;

// Access modes of ReadImageFileFrameInterface::supportsAccess.
constexpr int32_t kAccessSequential = 0;  // all rows through createRowIterator
constexpr int32_t kAccessDirectTile = 1;  // tiles through DirectTileReadInterface
constexpr int32_t kAccessRegion = 2;      // any rectangle through a sub-region iterator
constexpr int32_t kAccessReserved = 3;    // asked, but supported by no codec

// A codec's open file (or stream). Deleting it closes the file; its frames
// and iterators must be deleted first.
class ReadImageFileInterface {
public:
    virtual ~ReadImageFileInterface() = default;
    virtual ImageFormatCodec* getFormatCodec() = 0;
    virtual FileSpecifier& getFileSpecifier() = 0;
    virtual int32_t isValid() = 0;
    virtual FileSpecifier& copyFileSpecifier(FileSpecifier& out) = 0;
    virtual int32_t getNumFrames() = 0;
    // A new frame, or null for an index out of range or an invalid reader.
    virtual ReadImageFileFrameInterface* openFrame(int32_t index) = 0;
};

// One image of a file. Every object it hands out is new and the caller's.
class ReadImageFileFrameInterface {
public:
    virtual ~ReadImageFileFrameInterface() = default;
    virtual bool supportsAccess(int32_t mode) = 0;
    virtual int32_t getFrameIndex() = 0;
    virtual void getSize(int32_t& height, int32_t& width) = 0;
    // 0 generic, 1 RGB, 2 palette, 3 gray, 4 bitonal.
    virtual int32_t getDataModelKind() = 0;
    // 0..4: 1, 8, 16, 32, 64 bits of storage per pixel.
    virtual int32_t getPixelType() = 0;
    virtual int32_t getBitsPerPixel() = 0;
    // 0..7; 4 to 7 exchange rows and columns.
    virtual int32_t getOrientation() = 0;
    virtual int32_t getPaletteSize() = 0;
    // Copies COUNT entries of three bytes (red, green, blue); answers the
    // bytes copied.
    virtual int32_t getPalette(int32_t count, uint8_t* entries) = 0;
    // Rows in the frame's own data model; null when they cannot be given.
    virtual RowIteratorInterface* createRowIterator() = 0;
    virtual bool hasTiles(int32_t first, int32_t second) = 0;
    virtual FormatCodecPropertySetIterator* createPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) = 0;
    virtual FormatCodecPropertyInterface* getPropertyById(int32_t id) = 0;
};

// Second base of frames whose file stores square tiles (kAccessDirectTile).
class DirectTileReadInterface {
public:
    virtual ~DirectTileReadInterface() = default;
    // The side of the file's square tiles in pixels; 0 when not square.
    virtual int32_t getTileSize(int32_t ignored) = 0;
    // Fills BUFFER with one whole tile in the frame's pixel layout.
    virtual bool readTile(int32_t tileRow, int32_t tileColumn, void* buffer) = 0;
};

// Optional second base of frames that read at reduced resolution.
class SubSamplingInterface {
public:
    virtual ~SubSamplingInterface() = default;
    // For a frame of size FULL wanted at TARGET: fills the size that can be
    // delivered and the size to request, and answers whether sub-sampled
    // reading applies.
    virtual bool chooseSubsampling(const Size& full, const Size& target, Size& achievable, Size& request) = 0;
};

// Optional second base of frames that can tell from the size of their file
// alone that it holds too little for their pixels: no file of that size,
// coded as this one is, decodes to them.
class FrameDataBoundInterface {
public:
    virtual ~FrameDataBoundInterface() = default;
    // The file's size in bytes when no file of that size holds the frame's
    // pixels; -1 when one might, or when the size is not known.
    virtual int64_t fileBytesTooFewForFrame() = 0;
};

}  // namespace Imra
