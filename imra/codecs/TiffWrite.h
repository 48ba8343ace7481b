#pragma once

// Writing TIFF files: one directory per frame, the base tags chosen from the
// frame's data model, rows turned into the stored sample layout and written
// as scanlines or as bands of tiles. libtiff does the encoding and the
// layout; the frame's properties set their own tags.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFileBases.h"

typedef struct tiff TIFF;

namespace Imra {

class TiffFormatCodec;
class TiffFormatCodecPropertySetIterator;

// Converts one delivered row, in place, into the stored layout.
class TiffPrepareRow {
public:
    virtual ~TiffPrepareRow() = default;
    virtual void prepareRow(uint8_t* row) = 0;
};

// Red, green, blue, alpha bytes -> red, green, blue.
class TiffCompress32to24 : public TiffPrepareRow {
public:
    explicit TiffCompress32to24(int32_t width) : _width(width) {}
    void prepareRow(uint8_t* row) override;

private:
    int32_t _width;
};

// One 8-bit value per pixel -> BITS (4 or 2) bits per pixel, the first
// pixel in the high bits of each byte; the last byte's unused low bits are 0.
void packSamples(uint8_t* row, int32_t width, int32_t bits);

class TiffCompress8to4 : public TiffPrepareRow {
public:
    explicit TiffCompress8to4(int32_t width) : _width(width) {}
    void prepareRow(uint8_t* row) override;

private:
    int32_t _width;
};

class TiffCompress8to2 : public TiffPrepareRow {
public:
    explicit TiffCompress8to2(int32_t width) : _width(width) {}
    void prepareRow(uint8_t* row) override;

private:
    int32_t _width;
};

// How a frame's samples are stored: the base tags and the converter follow
// from it.
struct TiffStoredLayout {
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 0;
    int32_t packBits = 0;     // 4 or 2: 8-bit values are packed
    bool dropAlpha = false;   // 32-bit pixels stored as 24
    // Bits of one stored pixel.
    int32_t pixelBits() const { return bitsPerSample * samplesPerPixel; }
};

TiffStoredLayout tiffStoredLayout(int32_t kind, int32_t storageBits, int32_t bitsPerPixel);

class TiffWriteFile;

// Writes rows into bands of tiles: each band of TileLength rows is cut into
// its tiles, which are encoded once the band is full (or at the end, the
// rows below the image and the columns right of it zero).
class TiffTileBandWriter {
public:
    // Raises FormatCodecException code 8 when the band cannot be held, and
    // through WRITER when a tile cannot be written.
    TiffTileBandWriter(const TiffWriteFile& writer, TIFF* tiff, int32_t bytesPerImageRow, int32_t bytesPerTileRow);
    // Takes one image row of bytesPerImageRow bytes.
    void takeRow(const uint8_t* row);
    // Writes the last, partial band.
    void finish();

    int32_t tilesAcross() const { return _tilesAcross; }
    int32_t bandIndex() const { return _bandIndex; }

private:
    void writeBand();

    const TiffWriteFile& _writer;
    TIFF* _tiff;
    int32_t _bytesPerImageRow;
    int32_t _bytesPerTileRow;
    int32_t _tileLength = 0;
    int32_t _tilesAcross = 0;
    int64_t _tileSize = 0;
    std::vector<uint8_t> _band;
    int32_t _rowsInBand = 0;
    int32_t _bandIndex = 0;
};

class TiffWriteFileFrame : public CodecWriteFrame {
public:
    TiffWriteFileFrame(TiffWriteFile* writer, TiffFormatCodec* codec, TIFF* tiff,
                       CorrelationPropertySetIterator* correlations, bool lzwWritable);
    ~TiffWriteFileFrame() override;

    void setSize(int32_t height, int32_t width) override;
    void setPalette(const uint8_t* entries) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override {}
    bool requiredPropertiesSet() override { return true; }

    // Sets the base tags unless done already.
    void setBaseTags();
    bool isTiled() const { return _tiled; }
    TiffStoredLayout layout() const { return tiffStoredLayout(_kind, _storageBits, _bitsPerPixel); }
    // Gives each valid external correlation set on the frame the image's
    // size and bits and has it write its side file.
    void writeOwnSideFiles();

private:
    TiffFormatCodecPropertySetIterator* buildSet();

    TiffFormatCodec* _codec;
    TIFF* _tiff;
    bool _tiled = false;
    bool _lzwWritable;
    bool _baseTagsWritten = false;
    std::unique_ptr<FormatCodecPropertySetIterator> _own;
};

// A new TIFF file of one or more frames. open creates the file exclusively
// and hands that descriptor to libtiff; close writes the last directory and
// reports its failure, the destructor only cleans up (a file that got no
// frame is removed). Failed scanline, tile or directory writes raise
// FormatCodecException code 8 with libtiff's message.
class TiffWriteFile : public CodecWriteFileOf<TiffWriteFileFrame> {
public:
    explicit TiffWriteFile(TiffFormatCodec* codec);
    ~TiffWriteFile() override;

    WriteImageFileFrameInterface* createFrame() override;
    bool open(const FileSpecifier& file) override;
    // A frame of another class or size than ROWS writes nothing and answers
    // the unchanged count.
    int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) override;
    // Writes the last directory and closes the file; false (with libtiff's
    // message in lastError) when that failed.
    bool close();

    TIFF* handle() const { return _tiff; }
    const std::string& lastError() const { return _lastError; }
    // Raises FormatCodecException code 8 with libtiff's last message.
    [[noreturn]] void raiseWriteError(const char* what) const;

protected:
    CodecWriteFrame* makeFrame() override;
    void checkFrame(CodecWriteFrame&, RowIteratorInterface&) override {}
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
    // Drops libtiff's handle unwritten, then removes the file.
    void discardOutput() override;

private:
    static int onMessage(TIFF*, void* self, const char* module, const char* format, va_list args);
    static int onWarning(TIFF*, void* self, const char* module, const char* format, va_list args);
    void release(bool flush);

    TiffFormatCodec* _codec;
    TIFF* _tiff = nullptr;
    bool _directoryPending = false;
    std::string _lastError;
};

}  // namespace Imra
