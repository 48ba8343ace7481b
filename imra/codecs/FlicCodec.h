#pragma once

#include <cstdint>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// FLI and FLC animations: the first frame as an 8-bit palette image. The
// 128-byte header gives the frame count and size; chunks follow it, each a
// 32-bit size (its own six header bytes included) and a 16-bit type.

// A FLIC frame has no properties.
class FlicPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

class FlicReadFile : public CodecReadFile {
public:
    // Reads the header's frame count (0 without a whole header).
    FlicReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    // Frame 0 only; none for a width or height of 0, or more pixels than
    // the limit.
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;
};

class FlicReadFileFrame : public CodecReadFrame {
public:
    // Decodes the first frame of FILE, which the frame keeps open, when it
    // is within the pixel limit.
    FlicReadFileFrame(CodecFile&& file, int32_t height, int32_t width, int32_t frames);

    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override { return new FlicPropertySetIterator(); }
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t) override { return nullptr; }

    // One palette index per pixel, rows top to bottom.
    const std::vector<uint8_t>& pixels() const { return _pixels; }

private:
    void decode(int32_t frames);
    // Applies one chunk whose data (past its six-byte header) is DATA.
    void apply(uint16_t type, const std::vector<uint8_t>& data);
    void setColors(const std::vector<uint8_t>& data, int shift);
    void byteRun(const std::vector<uint8_t>& data);
    void byteDelta(const std::vector<uint8_t>& data);
    void wordDelta(const std::vector<uint8_t>& data);

    CodecFile _file;
    int32_t _height;
    int32_t _width;
    uint8_t _palette[3 * 256] = {};
    std::vector<uint8_t> _pixels;
    // A chunk of the first frame ran past the end of the file.
    bool _cut = false;
};

// Rows of a decoded frame, which must outlive the iterator: none for a
// frame beyond the pixel limit; a frame whose chunks the file cut is a
// read failure.
class FlicRowIterator : public CodecRowIterator {
public:
    FlicRowIterator(const uint8_t* pixels, int32_t height, int32_t width, bool cut);

protected:
    void readRow(int32_t row, uint8_t* out) override;

private:
    const uint8_t* _pixels;
    int32_t _stride;
};

}  // namespace Imra
