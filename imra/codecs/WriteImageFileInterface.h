#pragma once

#include <cstdint>

#include "imra/FileName.h"
#include "imra/StringBuffer.h"

namespace Imra {

class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class RowIteratorInterface;
class WriteImageFileFrameInterface;

// A codec's output file or stream. Deleting it closes the output.
class WriteImageFileInterface {
public:
    virtual ~WriteImageFileInterface() = default;
    // A new frame for the next image; null when no output is open.
    virtual WriteImageFileFrameInterface* createFrame() = 0;
    virtual ImageFormatCodec* getFormatCodec() = 0;
    // Creates the output file; false for a kind other than 0 or a file that
    // cannot be created.
    virtual bool open(const FileSpecifier& file) = 0;
    virtual FileSpecifier& getFileSpecifier() = 0;
    // Answered 1 by every writer.
    virtual int32_t queryWriterFlag() = 0;
    virtual FileSpecifier& copyFileSpecifier(FileSpecifier& out) = 0;
    // Writes the frame's header and every row pulled from ROWS; the answer
    // is the writer's own.
    virtual int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) = 0;
};

// The description of one image to be written. Sizes are (height, width).
class WriteImageFileFrameInterface {
public:
    virtual ~WriteImageFileFrameInterface() = default;
    virtual void setSize(int32_t height, int32_t width) = 0;
    virtual void setDataModelKind(int32_t kind) = 0;
    // 1, 8, 16, 32 or 64: the storage of the model's pixel type.
    virtual void setStorageBits(int32_t bits) = 0;
    // Bits in use.
    virtual void setBitsPerPixel(int32_t bits) = 0;
    virtual void setPaletteSize(int32_t entries) = 0;
    // That many entries of three bytes (red, green, blue).
    virtual void setPalette(const uint8_t* entries) = 0;
    virtual FormatCodecPropertySetIterator* createPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) = 0;
    virtual FormatCodecPropertyInterface* getPropertyById(int32_t id) = 0;
    // Takes a copy of a property the codec supports; false otherwise.
    virtual bool setProperty(FormatCodecPropertyInterface* property) = 0;
    virtual void clearProperties() = 0;
    virtual bool requiredPropertiesSet() = 0;
};

}  // namespace Imra
