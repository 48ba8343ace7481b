#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"

namespace Imra {

// The first image of a GIF file, as 8-bit palette indexes. Each decoder
// opens the file itself, so a frame and its row iterators read apart.
class GifDecoder {
public:
    static constexpr int32_t kTableSize = 4096;
    static constexpr int32_t kStackSize = 8192;

    // Walks PATH's blocks to the first image descriptor and reads its
    // colour table; false when there is no image to decode (no file, no
    // descriptor before the end, a size of 0, a minimum code size above 11),
    // and failure() tells which.
    bool open(const std::string& path);
    // Why open answered false, naming GIF ("GIF file ends before its first
    // image"); empty after an open that succeeded.
    const std::string& failure() const { return _failure; }

    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    int32_t paletteSize() const { return _paletteSize; }
    const uint8_t* palette() const { return _palette; }
    bool interlaced() const { return _interlaced; }
    // Why the image data cannot fill what is decoded at once (the first
    // row, or the whole of an interlaced image), or empty when it can.
    std::string shortDataRefusal();

    // Back to the first pixel; an interlaced image is decoded whole here.
    void rewind();
    // The next row of the stream (interlaced: row ROW of the image) into
    // OUT, WIDTH bytes. Pixels past the end of the data are 255.
    void readRow(int32_t row, uint8_t* out);
    // Frees the whole-image buffer.
    void releaseImage();
    // The first row (in the order rows are decoded) that the code stream
    // ended or broke off in, or -1 while every row decoded was whole.
    int32_t firstShortRow() const { return _firstShortRow; }

private:
    int32_t readByte();
    bool skipSubBlocks();
    int32_t nextDataByte();
    int32_t getCode();
    void resetCodes();
    void decodeRow(int32_t row, uint8_t* out);
    int32_t nextPixel();
    bool push(uint32_t value);

    CodecFile _file;
    // Read-ahead over the file.
    std::vector<uint8_t> _ahead;
    int32_t _aheadPosition = 0;
    int32_t _aheadCount = 0;

    int64_t _dataStart = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    int32_t _paletteSize = 0;
    uint8_t _palette[768];
    bool _interlaced = false;
    int32_t _minimumCodeSize = 0;
    std::string _failure;

    // The code stream.
    int32_t _blockLeft = 0;
    bool _endOfData = false;
    uint32_t _bits = 0;
    int32_t _bitCount = 0;
    int32_t _codeSize = 0;
    int32_t _codeMask = 0;
    int32_t _clearCode = 0;
    int32_t _endCode = 0;
    int32_t _nextCode = 0;
    int32_t _threshold = 0;
    int32_t _firstCharacter = 0;
    int32_t _previousCode = 0;
    bool _ended = false;
    std::vector<uint32_t> _prefix;
    std::vector<uint32_t> _suffix;
    std::vector<uint32_t> _stack;
    int32_t _stackTop = 0;

    std::vector<uint8_t> _image;
    bool _imageDecoded = false;
    int32_t _firstShortRow = -1;
};

class GifReadFile : public CodecReadFile {
public:
    GifReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    // Null when the file holds no image to decode.
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;
};

class GifReadFileFrame : public CodecReadFrame {
public:
    // DECODER has been opened on FILE.
    GifReadFileFrame(const FileSpecifier& file, std::unique_ptr<GifDecoder> decoder,
                     const FormatCodecPropertySetIterator* correlations);

    int32_t getFrameIndex() override { return 1; }
    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

private:
    FileSpecifier _file;
    std::unique_ptr<GifDecoder> _decoder;
};

// The rows of the first image. An interlaced image is decoded whole, so
// frames beyond the pixel limit are refused (all of them: the work grows
// with a size the data may not hold), and so are frames whose data cannot
// fill what is decoded at once; rows the code stream does not fill are a
// read failure.
class GifRowIterator : public CodecRowIterator {
public:
    // DECODER has been opened on the frame's file.
    explicit GifRowIterator(std::unique_ptr<GifDecoder> decoder);

protected:
    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;
    void endRows() override { _decoder->releaseImage(); }

private:
    void noteShortRow();

    std::unique_ptr<GifDecoder> _decoder;
};

}  // namespace Imra
