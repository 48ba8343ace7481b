#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"

namespace Imra {

// QuickDraw pictures: a 512-byte preamble, the picture size (2 bytes), the
// picture frame (top, left, bottom, right; signed 16-bit, big-endian), the
// version opcode (0x11 0x01: one-byte opcodes; 0x11 0x02 0xFF: two-byte
// opcodes, each at an even offset from the picture size), then opcodes up
// to 0x00FF. Only the raster operations are drawn: BitsRect, BitsRgn,
// PackBitsRect, PackBitsRgn (bitmaps and indexed pixel maps) and
// DirectBitsRect (16- and 32-bit pixels); everything else is walked over.

struct PictRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // The common part of both (right <= left or bottom <= top when empty).
    PictRect clippedTo(const PictRect& other) const;
};

// How a source colour is combined with the destination (16 bits a channel;
// black is all 0, white all 0xFFFF). The dither flag 0x40 is ignored.
class PictTransferMode {
public:
    // OP_COLOR is the blend weight (mode 32) or pin colour (modes 33, 35).
    PictTransferMode(int32_t mode, const uint16_t opColor[3]);

    int32_t mode() const { return _mode; }
    bool isCopy() const { return _mode == 0; }
    void apply(const uint16_t source[3], uint16_t destination[3]) const;

private:
    int32_t _mode;
    uint16_t _foreground[3] = {0, 0, 0};
    uint16_t _background[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t _opColor[3];
};

// The 16-bit colours of an indexed operation by index; entries the table
// does not define are black.
struct PictColorTable {
    uint16_t colors[256][3] = {};
    int32_t size = 0;
};

// One raster operation as collected by the walk: what drawing it needs and
// no more, so that a picture of many operations holds little for each.
// Its rows and its colour table stay in the file's bytes, found by their
// offsets, and are read from them as it is drawn.
struct PictOperation {
    // Where a bitmap's table (0 white, 1 black) would lie: no table is
    // stored in the file for it.
    static constexpr uint32_t kBitmapTable = 0;

    PictRect bounds;
    PictRect source;       // clipped to the bounds
    PictRect destination;  // clipped to the picture frame
    // The rows as stored: from byte dataAt of the file, storedRowBytes a
    // row; packed rows each follow their count (two bytes when wideCount).
    uint32_t dataAt = 0;
    int32_t storedRowBytes = 0;
    int32_t rowBytes = 0;  // of one unpacked row
    // Where the colour table of an indexed operation starts in the file.
    uint32_t tableAt = kBitmapTable;
    uint16_t mode = 0;
    uint16_t opColor[3] = {0, 0, 0};
    uint8_t pixelType = 8;  // 8 (indexes), 16 or 32
    uint8_t components = 1;
    uint8_t pixelSize = 8;  // bits of a stored pixel: 1, 2, 4, 8, 16 or 32
    bool packed = false;
    bool wideCount = false;

    bool indexed() const { return pixelType == 8; }
    // The stored rows it draws: from row firstRow() of its bounds, as many
    // as its clipped source and destination both hold (none when either is
    // empty, wherever its source lies).
    int32_t firstRow() const { return source.top - bounds.top; }
    int32_t drawnRows() const {
        return destination.width() > 0 ? std::max(std::min(source.height(), destination.height()), 0) : 0;
    }
    // The colour table of an indexed operation, from the file's BYTES
    // (whose walk checked that it lies inside them).
    PictColorTable colorTable(const uint8_t* bytes) const;
    // The 16-bit colours of COUNT pixels from COLUMN of the unpacked row
    // LINE, as red, green, blue triples; TABLE is the operation's colour
    // table where it is indexed.
    void colorsAt(const uint8_t* line, int32_t column, int32_t count, const PictColorTable& table,
                  uint16_t* out) const;
};

// Reads a whole picture into memory and walks its opcodes once, collecting
// the raster operations and passing over their rows by their counts, so
// that what they draw and whether the file holds them is known before any
// row is unpacked. The rows are unpacked from the file's bytes as they are
// drawn: into three 16-bit planes when the first row is asked for, or, for
// 8-bit output, at opening. The planes cover only the part of the frame the
// operations draw into; the rest is delivered white. A picture it cannot
// draw has no image (size 0 x 0): one without raster operations, one drawn
// at another horizontal position or width than its source, one that runs
// past the end of its file (it tells so) or holds a packed row longer than
// its row size plus 100. A picture whose pixel data (unpacked rows of all
// operations together) or drawn box (6 bytes a pixel in drawing planes, 1
// for 8-bit output) would not fit the codecs' size limit, or whose frame is
// beyond the pixel limit, keeps its size but is not drawn: its rows are
// refused.
class PictDecoder {
public:
    // Unpacks the stored rows of an operation, one at a time, front to
    // back, from the picture's BYTES up to END and no further. One unpacker
    // serves the operations in turn, keeping its buffers.
    class RowUnpacker {
    public:
        RowUnpacker(const uint8_t* bytes, const uint8_t* end) : _bytes(bytes), _end(end) {}

        // Starts on the rows of OPERATION, which must outlive the rows.
        void start(const PictOperation& operation);
        // The next row, rowBytes long; null past the operation's rows, or
        // for a row (its count or its data) that the bytes end inside.
        const uint8_t* next();

    private:
        void unpackBits();

        const uint8_t* _bytes;
        const uint8_t* _end;
        const uint8_t* _at = nullptr;
        const PictOperation* _operation = nullptr;
        int32_t _rowsLeft = 0;
        std::vector<uint8_t> _stored;
        std::vector<uint8_t> _row;
    };

    bool open(CodecFile& file);

    bool hasImage() const { return _width > 0; }
    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    // 8 (palette indexes) or 24 (red, green, blue, 255).
    int32_t outputBits() const { return _outputBits; }
    const std::vector<uint8_t>& palette() const { return _palette; }
    const PictRect& frame() const { return _frame; }
    // Why the frame is not drawn (beyond the limit), or empty.
    const std::string& refusal() const { return _refusal; }
    // Why the picture has no image when its file ends inside its data, or
    // empty.
    const std::string& failure() const { return _failure; }

    // Row ROW into OUT: WIDTH indexes, or WIDTH pixels of four bytes.
    void readRow(int32_t row, uint8_t* out);

private:
    class Walk;

    bool parse(CodecFile& file);
    void decide();
    // 8-bit output and its palette, for one indexed operation copied over
    // the whole frame.
    void decideDepth();
    // Keeps the frame's size without drawing it, for REASON.
    void refuse(const std::string& reason);
    // Draws the operations; a row the file does not hold stops it, told
    // as the file's end (failure).
    void render();
    void drop();
    std::string endsEarlyText() const;

    // The whole file, until the operations are drawn.
    std::unique_ptr<uint8_t[]> _bytes;
    int64_t _size = 0;
    PictRect _frame;
    // Each kept on its own, so that no one block grows with their number.
    std::deque<PictOperation> _operations;
    bool _collecting = false;
    int32_t _outputDepth = 0;
    int32_t _outputBits = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    // The pixel data collected when it went beyond the limit, or 0.
    int64_t _collectedBeyondLimit = 0;
    std::string _refusal;
    std::string _failure;
    std::vector<uint8_t> _palette;
    // The part of the frame the operations draw into (rows and columns
    // from the frame's top left corner; empty when they draw nothing), and
    // its drawn pixels: three planes of 16-bit channels, or (8-bit output)
    // one index a pixel.
    PictRect _box;
    std::vector<uint16_t> _planes[3];
    std::vector<uint8_t> _indexes;
};

class PictReadFile : public CodecReadFile {
public:
    PictReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    CodecFile _handle;
};

class PictReadFileFrame : public CodecReadFrame, public ReadFailureInterface {
public:
    // DECODER has been opened; a decoder without image gives a frame of
    // size 0 without rows, which tells why when its file ends early.
    PictReadFileFrame(std::shared_ptr<PictDecoder> decoder, const FormatCodecPropertySetIterator* correlations);

    bool getReadFailure(StringBuffer& reason) override { return tellReadFailure(_decoder->failure(), reason); }

    int32_t getFrameIndex() override { return 1; }
    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

private:
    std::shared_ptr<PictDecoder> _decoder;
};

class PictRowIterator : public CodecRowIterator {
public:
    explicit PictRowIterator(std::shared_ptr<PictDecoder> decoder);

protected:
    void readRow(int32_t row, uint8_t* out) override;

private:
    std::shared_ptr<PictDecoder> _decoder;
};

}  // namespace Imra
