#pragma once

// IG4 files: the height and width as big-endian words, the image coded in
// Group 4 strips (first coded bit in the least significant bit of each
// byte), and the trailer of RasterTrailer.h with format code 5. The strip
// table (1032 bytes) holds the strip count (1..256, 16 bits), the rows per
// strip (16 bits), 4 unused bytes, then the strips' file offsets (32 bits
// each). A strip runs to the next one's offset; the last to the image-data
// entry's size value.

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/codecs/CCITTCoder.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/RasterTrailer.h"

namespace Imra {

class Ig4ReadFile : public CodecReadFile {
public:
    // Takes over CORRELATIONS (may be null). A file that cannot be opened
    // has no frame.
    Ig4ReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

    int32_t isValid() override { return getNumFrames(); }

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    CodecFile _file;
};

// The properties of the file: each attributes record's placement, density
// and colour, and each block of raster edits.
class Ig4PropertySetIterator : public FormatCodecPropertySetIterator {
public:
    explicit Ig4PropertySetIterator(const FileSpecifier& file);
};

// The frame keeps the file open and the strip table for its row iterators,
// which must go before it. A file whose strips cannot all be found (no
// strip table, counts outside 1..256, no rows per strip, offsets that go
// back or strips past the end of the file) has size 0 x 0 and no rows. A
// strip of more bytes than the buffer limit (coded or decoded) keeps the
// frame's size; its iterator is refused.
class Ig4ReadFileFrame : public TrailerReadFrame {
public:
    Ig4ReadFileFrame(const FileSpecifier& file, const FormatCodecPropertySetIterator* correlations);

    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;

    CodecFile& file() { return _file; }
    int32_t rowsPerStrip() const { return _rowsPerStrip; }
    const std::vector<int64_t>& stripOffsets() const { return _offsets; }
    const std::vector<int64_t>& stripLengths() const { return _lengths; }
    // Why the strips are not read (the buffer limit), or empty.
    const std::string& refusal() const { return _refusal; }

private:
    // Reads the strip table; false when the strips cannot be taken.
    bool readStrips(int32_t height, int32_t width);

    FileSpecifier _path;
    CodecFile _file;
    std::string _refusal;
    int32_t _rowsPerStrip = 0;
    std::vector<int64_t> _offsets;
    std::vector<int64_t> _lengths;
};

// Rows of the strip that holds them, each strip decoded whole from a fresh
// state when its first row is asked for. A strip that cannot be read or
// does not decode into all its rows, and rows no strip holds, are a read
// failure (their rows are delivered as the decoder left them, or white); a
// frame whose first strip holds no byte has no rows.
class Ig4RowIteratorUC_1_1 : public CodecRowIterator {
public:
    explicit Ig4RowIteratorUC_1_1(Ig4ReadFileFrame& frame);

protected:
    void beginRows() override { _decodedStrip = -1; }
    void readRow(int32_t row, uint8_t* out) override;

private:
    void decodeStrip(int32_t strip);

    Ig4ReadFileFrame& _frame;
    int32_t _rowBytes;
    int32_t _stripRows;
    std::vector<uint8_t> _coded;
    // The decoded rows of one strip: no more than its coded bytes can give
    // (a Group 4 row takes at least one bit), so the buffer grows to the
    // most a strip filled.
    std::vector<uint8_t> _strip;
    int32_t _decodedRows = 0;
    std::unique_ptr<CCITTDecoder> _decoder;
    int32_t _decodedStrip = -1;
};

}  // namespace Imra
