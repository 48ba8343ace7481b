#pragma once

#include <cstdint>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// PC Paintbrush files: a 128-byte header, run-length coded scan lines (one
// per plane and row), and for 256 colours a palette in the last 769 bytes.
// One frame per file.

// The header's two resolutions, in dots per inch; whole numbers only.
class PcxDensityProperty : public FormatCodecDensity {
public:
    PcxDensityProperty(uint16_t x, uint16_t y);
    FormatCodecPropertyInterface* clone() const override { return new PcxDensityProperty(*this); }
    // Whole numbers from 0 to 65535 only; anything else changes nothing.
    bool setDensity(double x, double y) override;
    bool setUnit(int32_t unit) override { return unit == kPerInch; }
    int32_t getDensityCode() const override { return 1; }

    uint16_t horizontal() const { return _dots[0]; }
    uint16_t vertical() const { return _dots[1]; }

private:
    uint16_t _dots[2];
};

class PcxPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    PcxPropertySetIterator() = default;
    explicit PcxPropertySetIterator(const FormatCodecPropertySetIterator& other)
        : FormatCodecPropertySetIterator(other) {}
};

// The header fields the reader and writer use.
struct PcxHeader {
    static constexpr int64_t kBytes = 128;

    uint8_t bytes[kBytes] = {};

    uint8_t version() const { return bytes[1]; }
    int32_t bitsPerPlane() const { return bytes[3]; }
    int32_t planes() const { return bytes[65]; }
    int32_t totalBits() const { return bitsPerPlane() * planes(); }
    int32_t xmin() const;
    int32_t ymin() const;
    int32_t xmax() const;
    int32_t ymax() const;
    uint16_t horizontalDots() const;
    uint16_t verticalDots() const;
    int32_t bytesPerLine() const;
    int32_t paletteInfo() const;
    // Manufacturer 10, a known version and run-length encoding.
    bool isPcx() const;
};

class PcxReadFile : public CodecReadFile {
public:
    PcxReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    // Null unless the file starts with a whole PCX header.
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;
};

class PcxReadFileFrame : public CodecReadFrame {
public:
    // Reads the header and palette of PATH. A header that cannot be read
    // whole, an unknown layout, xmax below xmin or more pixels than the
    // limit give a frame of size 0 without rows.
    PcxReadFileFrame(const std::string& path, const FormatCodecPropertySetIterator* correlations);

    int32_t getFrameIndex() override { return 1; }
    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    // The density only.
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;

    const PcxHeader& header() const { return _header; }
    int32_t totalBits() const { return _header.totalBits(); }
    bool paletteFromEnd() const { return _paletteFromEnd; }

private:
    void readHeader();
    void readPalette(CodecFile& file);
    // Whether the scan lines hold the bytes a row needs.
    bool linesHoldRows() const;

    std::string _path;
    PcxHeader _header;
    bool _readable = false;
    bool _paletteFromEnd = false;
    std::vector<uint8_t> _palette;
};

// The row iterators' shared part: their own handle on the file, the line
// decoder with the run left over from the previous scan line, and the
// scan lines of one row. Frames beyond the pixel limit are refused, and so
// are frames whose bytes cannot fill their first row (at most 63 bytes for
// every two, as a run); rows the file ends before are a read failure.
class PcxRowIteratorUC : public CodecRowIterator {
public:
    int32_t bytesPerLine() const { return _bytesPerLine; }

protected:
    // BITS is the storage of a delivered pixel; LINES the scan lines of a
    // row (one per plane), each holding PLANE_BITS a pixel.
    PcxRowIteratorUC(const std::string& path, int32_t height, int32_t width, int32_t bits, int32_t bytesPerLine,
                     int32_t lines, int32_t planeBits);

    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;
    // Turns the row's scan lines (LINES x bytes per line) into OUT.
    virtual void convert(const uint8_t* lines, uint8_t* out) = 0;

    // Decodes one scan line of bytes-per-line bytes into LINE; bytes past
    // the end of the file read as zero. Once the file is used up only the
    // bytes a row needs are set, so a long declared line costs nothing
    // more. False when the file ended before the bytes the row needs.
    bool decodeLine(uint8_t* line);

private:
    bool refill();

    CodecFile _file;
    int32_t _bytesPerLine;
    int32_t _lines;
    int32_t _usedBytes;
    bool _exhausted = false;
    int32_t _pendingCount = 0;
    uint8_t _pendingValue = 0;
    std::vector<uint8_t> _scan;
    std::vector<uint8_t> _input;
    size_t _inputAt = 0;
    size_t _inputEnd = 0;
};

// One plane of 1-bit pixels, inverted so that a set bit is black.
class PcxRowIterator_1_1 : public PcxRowIteratorUC {
public:
    PcxRowIterator_1_1(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine);

protected:
    void convert(const uint8_t* lines, uint8_t* out) override;
};

// Sixteen colours, one byte a pixel through a table (the index, or 17 x
// the index for gray): one plane of packed nibbles (PLANES 1, high nibble
// first) or four planes of one bit each (PLANES 4, plane 0 the low bit).
class PcxRowIterator_4_8 : public PcxRowIteratorUC {
public:
    PcxRowIterator_4_8(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine, int32_t planes,
                       bool gray);

protected:
    void convert(const uint8_t* lines, uint8_t* out) override;

private:
    int32_t _planes;
    uint8_t _table[16];
};

// One plane of bytes: palette indexes, or for gray the red component of
// each byte's palette entry.
class PcxRowIterator_8_8 : public PcxRowIteratorUC {
public:
    PcxRowIterator_8_8(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine, bool gray,
                       const std::vector<uint8_t>& palette);

protected:
    void convert(const uint8_t* lines, uint8_t* out) override;

private:
    bool _gray;
    uint8_t _red[256] = {};
};

// Red, green and blue planes into R, G, B, 255.
class PcxRowIterator_24_32 : public PcxRowIteratorUC {
public:
    PcxRowIterator_24_32(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine);

protected:
    void convert(const uint8_t* lines, uint8_t* out) override;
};

class PcxWriteFileFrame : public CodecWriteFrame {
public:
    PcxWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    // 1 .. 65536 each (an 8-bit row of 65536 bytes is refused: the header
    // cannot hold its length); anything else throws code 9.
    void setSize(int32_t height, int32_t width) override;
    void setDataModelKind(int32_t kind) override;
    void setBitsPerPixel(int32_t bits) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool isConsistent() const override;

    // The header as the file will hold it (bytes per line set on writing).
    PcxHeader& header() { return _header; }

private:
    PcxDensityProperty density() const;

    PcxHeader _header;
};

class PcxWriteFile : public CodecWriteFileOf<PcxWriteFileFrame> {
public:
    explicit PcxWriteFile(ImageFormatCodec* codec);

protected:
    CodecWriteFrame* makeFrame() override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
};

// Run-length codes every row of ROWS into OUT, BYTES_PER_LINE bytes a row,
// each byte inverted when INVERT. Runs never cross rows. False, with ROWS
// not finished, when the iterator asked to stop before the last row.
bool writePcxRows(CodecFile& out, RowIteratorInterface& rows, int32_t bytesPerLine, bool invert);

// Appends the run-length code of BYTES to CODE.
void encodePcxLine(const uint8_t* bytes, size_t count, std::vector<uint8_t>& code);

}  // namespace Imra
