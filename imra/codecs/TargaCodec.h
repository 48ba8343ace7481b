#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// Targa images: an 18-byte header, an optional image id and colour map,
// rows plain or run-length packed, and an optional footer that names an
// extension area. The fourth byte of 32-bit pixels is alpha when the
// extension area's attributes type says alpha (3) or pre-multiplied alpha
// (4), or, in a file without extension area, when the descriptor counts
// alpha bits. Rows are delivered in stored order; the orientation tells
// where the first stored row belongs.

// floor(i x 255 / 31): a 5-bit channel widened to 8 bits.
extern const uint8_t kFiveToEightBit[32];

// Widens COUNT 16-bit pixels (x, 5 red, 5 green, 5 blue, low byte first) at
// the start of ROW into R, G, B, 255, working from the last pixel back.
void expandRgb555(uint8_t* row, int32_t count);
// Rewrites COUNT pixels B, G, R, x in place as R, G, B, 255 (R, G, B, x
// when KEEP_ALPHA).
void bgrToRgbOpaque(uint8_t* row, int32_t count, bool keepAlpha = false);

// Read-ahead over the file for run-length rows.
class TargaReadBuffer {
public:
    static constexpr int32_t kCapacity = 4096;

    explicit TargaReadBuffer(CodecFile& file) : _file(file) {}
    // Reads from OFFSET on.
    void fill(int64_t offset);
    // The next byte; false at the end of the file.
    bool readByte(uint8_t& byte);
    // COUNT bytes (at most 512); false when the file ends first.
    bool read(uint8_t* out, int32_t count);

private:
    bool refill();

    CodecFile& _file;
    uint8_t _block[kCapacity];
    int32_t _position = 0;
    int32_t _delivered = 0;
};

// The reading state of one Targa file.
class TargaFile {
public:
    // Reads the header, footer, extension area and colour map of FILE,
    // which stays the caller's.
    void open(CodecFile& file);

    void getSize(int32_t& height, int32_t& width) const;
    int32_t getColorModel() const { return _colorModel; }
    int32_t getPixelType() const;
    int32_t getBitsPerPixel() const;
    int32_t getOrientation() const;
    int32_t getPaletteSize() const { return static_cast<int32_t>(_paletteEntries); }
    int32_t getPalette(int32_t count, uint8_t* out) const;
    // Whether rows can be delivered: a known model and a depth that fits it.
    bool hasRows() const;
    // Why the file cannot fill the first row (plain rows: the file ends
    // before them; run-length rows: its bytes give fewer pixels, even as
    // runs), or empty when it can.
    std::string shortDataRefusal() const;

    void restart();
    // Decodes the current row into OUT (one byte a pixel, or R, G, B, A);
    // what the file does not hold stays as OUT held it (zero for plain
    // rows), and the answer is false.
    bool readRow(uint8_t* out);
    bool nextRow();
    void finish();

private:
    bool readPacked(uint8_t* out);
    void storePixel(const uint8_t* stored, uint8_t* out) const;

    CodecFile* _file = nullptr;
    uint8_t _header[18] = {};
    std::vector<uint8_t> _extension;
    std::unique_ptr<TargaReadBuffer> _buffer;
    int64_t _imageOffset = 0;
    int32_t _colorModel = 0;
    int32_t _bytesPerRow = 0;
    int32_t _bytesPerPixel = 0;
    int32_t _row = 0;
    uint32_t _paletteEntries = 0;
    uint8_t _palette[768] = {};
    bool _hasAlpha = false;
    bool _runLength = false;
    bool _directRead = false;
    bool _ended = false;
    // A packet that reached past the end of the previous row.
    int32_t _packetLeft = 0;
    bool _packetRepeats = false;
    uint8_t _runPixel[4] = {};
};

// The writing state: the header as written, the colour map, the rows.
class TargaFileWriter {
public:
    void setSize(int32_t height, int32_t width);
    void setColorModel(int32_t model);
    void setBytesPerPixel(int32_t bits) { _bytesPerPixel = bits / 8; }
    void setPalette(int32_t byteCount, const uint8_t* rgb);
    bool isComplete() const;
    // Writes the header, colour map and footer to FILE (which stays the
    // caller's); false when nothing can be written.
    bool begin(CodecFile& file);
    // Writes the next row (R, G, B, A pixels for true colour, one byte
    // each otherwise), bottom slot first; false after the last row.
    bool writeRow(uint8_t* row);

    int32_t bytesPerRow() const { return _bytesPerRow; }

private:
    int32_t width() const;
    int32_t height() const;

    uint8_t _header[18] = {};
    CodecFile* _file = nullptr;
    std::vector<uint8_t> _colorMap;
    int32_t _rowsWritten = 0;
    int32_t _bytesPerRow = 0;
    int32_t _bytesPerPixel = 0;
    int64_t _imageOffset = 0;
};

class TargaPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    TargaPropertySetIterator() = default;
};

class TargaReadFile : public CodecReadFile {
public:
    TargaReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    CodecFile _handle;
    TargaFile _targa;
};

class TargaReadFileFrame : public CodecReadFrame {
public:
    TargaReadFileFrame(TargaFile& targa, const FormatCodecPropertySetIterator* correlations);

    int32_t getFrameIndex() override { return 0; }
    RowIteratorInterface* createRowIterator() override;
    // Only correlations are known by name or id.
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

private:
    TargaFile& _targa;
};

// Rows in file order. Frames beyond the pixel limit are refused (the work
// grows with a declared size the data is not checked against), and so are
// frames whose file cannot fill their first row; rows the file ends before
// are a read failure.
class TargaRowIterator : public CodecRowIterator {
public:
    TargaRowIterator(TargaFile& targa, int32_t height, int32_t width, int32_t bits);

protected:
    void beginRows() override { _targa.restart(); }
    void readRow(int32_t row, uint8_t* out) override;
    void endRows() override { _targa.finish(); }

private:
    TargaFile& _targa;
};

class TargaWriteFileFrame : public CodecWriteFrame {
public:
    TargaWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    void setSize(int32_t height, int32_t width) override;
    void setDataModelKind(int32_t kind) override;
    void setStorageBits(int32_t bits) override;
    void setBitsPerPixel(int32_t bits) override;
    void setPalette(const uint8_t* entries) override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t) override { return nullptr; }
    bool isConsistent() const override { return _targa.isComplete(); }

    TargaFileWriter& targa() { return _targa; }

private:
    TargaFileWriter _targa;
};

class TargaWriteFile : public CodecWriteFileOf<TargaWriteFileFrame> {
public:
    explicit TargaWriteFile(ImageFormatCodec* codec);

protected:
    CodecWriteFrame* makeFrame() override;
    void checkFrame(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
};

}  // namespace Imra
