#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// The rows of a drawn FLIC frame. A row is made (all 0) when it is first
// written, from blocks of about 1 MB, so that a row no chunk reaches costs
// nothing and many rows cost few allocations.
class FlicRows {
public:
    // HEIGHT rows of WIDTH pixels, none made.
    void reset(int32_t height, int32_t width);
    // Every row back to unmade (all 0).
    void clear();
    size_t size() const { return _rows.size(); }
    // Row Y, or null while it is unmade.
    const uint8_t* row(size_t y) const { return _rows[y]; }
    // Row Y, made at the first call.
    uint8_t* make(size_t y);

private:
    size_t _width = 0;
    std::vector<uint8_t*> _rows;
    std::vector<std::unique_ptr<uint8_t[]>> _blocks;
    uint8_t* _next = nullptr;
    size_t _rowsLeft = 0;  // in the last block
};

// The first frame of a FLIC file. Its palette, and whether the file cuts
// the frame's chunks, are read when it is opened; its pixels are drawn when
// they are first asked for, so a frame only described (as a reader opens it
// to learn its size and colours) holds no pixels. A row is held only once a
// chunk writes into it: the rows no chunk reaches are black (index 0) and
// cost nothing, so a header that declares a large frame and little data
// holds and draws no more than its data. The file stays open while the
// picture lives.
class FlicPicture {
public:
    FlicPicture(CodecFile&& file, int32_t height, int32_t width, int32_t frames);

    const uint8_t* palette() const { return _palette; }
    // Why the file's first frame is not whole, or empty: the file ends
    // before the frame's header or its first chunk (it holds no frame),
    // before or inside a chunk the frame counts, or a chunk before or
    // inside the frame declares less than its header.
    const std::string& failure() const { return _failure; }
    // The palette indexes of row ROW, drawn at the first call; null for a
    // row no chunk wrote into (all 0), and for every row of a frame beyond
    // the pixel limit.
    const uint8_t* row(int32_t row);
    // One palette index per pixel, rows top to bottom; none for a frame
    // beyond the pixel limit.
    std::vector<uint8_t> pixels();

private:
    // Follows the chunks of the first frame, applying the colour chunks
    // and, when DRAW, the pixel chunks.
    void walk(bool draw);
    // Applies one chunk whose data (past its six-byte header) is DATA.
    void apply(uint16_t type, const std::vector<uint8_t>& data);
    void setColors(const std::vector<uint8_t>& data, int shift);
    void byteRun(const std::vector<uint8_t>& data);
    void byteDelta(const std::vector<uint8_t>& data);
    void wordDelta(const std::vector<uint8_t>& data);
    // Draws the frame once, within the pixel limit.
    void draw();

    CodecFile _file;
    int32_t _height;
    int32_t _width;
    int32_t _frames;
    uint8_t _palette[3 * 256] = {};
    FlicRows _rows;
    bool _drawn = false;
    std::string _failure;
};

class FlicReadFileFrame : public CodecReadFrame {
public:
    // Describes the first frame of FILE, which the frame keeps open.
    FlicReadFileFrame(CodecFile&& file, int32_t height, int32_t width, int32_t frames);

    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override { return new FlicPropertySetIterator(); }
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t) override { return nullptr; }

    // The drawn frame (see FlicPicture::pixels).
    std::vector<uint8_t> pixels() { return _picture->pixels(); }

private:
    std::shared_ptr<FlicPicture> _picture;
};

// Rows of the frame's picture, which the iterator shares: none for a frame
// beyond the pixel limit; a frame whose chunks the file cut, or a file
// that holds no frame, is a read failure. The picture is drawn when the
// first row is read.
class FlicRowIterator : public CodecRowIterator {
public:
    FlicRowIterator(std::shared_ptr<FlicPicture> picture, int32_t height, int32_t width);

protected:
    void readRow(int32_t row, uint8_t* out) override;

private:
    std::shared_ptr<FlicPicture> _picture;
};

}  // namespace Imra
