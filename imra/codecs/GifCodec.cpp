/*
 * Decodes the first image of a GIF file into rows of 8-bit palette indexes. GifDecoder::open walks
 * the header, the colour tables and the extension blocks up to the first image descriptor. It
 * records where the LZW data starts and seeds the code table. rewind seeks back to that point, and
 * each readRow pulls pixels through nextPixel, getCode and nextDataByte, which read sub-blocks
 * through a read-ahead buffer. An interlaced image is decoded whole at rewind, because its rows
 * arrive out of order, and readRow then copies rows from it. The frame and each row iterator open
 * their own decoder, so each keeps its own file position.
 */
#include "imra/codecs/GifCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

constexpr int32_t kExtension = 0x21;
constexpr int32_t kImageDescriptor = 0x2C;
constexpr int32_t kTrailer = 0x3B;
constexpr int32_t kGraphicControl = 0xF9;
constexpr int32_t kLargestMinimumCodeSize = 11;
// readByte reads up to this many bytes from the file at a time.
constexpr int32_t kReadAhead = 4096;
// The most pixels a byte of code stream gives: a code stands for at most
// one pixel more than the table entries before it, so for at most 4096
// pixels, and the codes of so long strings take 12 bits.
constexpr int64_t kMostPixelsPerByte = (int64_t{GifDecoder::kTableSize} * 8 + 11) / 12;

}  // namespace

// Serves bytes from the read-ahead and refills it when it is used up. A negative count from
// tryReadSome counts as no bytes, so the answer is -1 once the file gives nothing more. open
// relies on _aheadCount - _aheadPosition being the number of bytes read but not yet used.
int32_t GifDecoder::readByte() {
    if (_aheadPosition >= _aheadCount) {
        _aheadPosition = 0;
        _aheadCount = static_cast<int32_t>(std::max<int64_t>(_file.tryReadSome(_ahead.data(), _ahead.size()), 0));
        if (_aheadCount == 0)
            return -1;
    }
    return _ahead[_aheadPosition++];
}

// Skips a chain of sub-blocks, each a length byte and that many bytes. It answers true only when
// the zero-length terminator is reached; end of file (-1) answers false.
bool GifDecoder::skipSubBlocks() {
    for (;;) {
        const int32_t length = readByte();
        if (length <= 0)
            return length == 0;
        for (int32_t i = 0; i < length; ++i) {
            if (readByte() < 0)
                return false;
        }
    }
}

bool GifDecoder::open(const std::string& path) {
    _ahead.resize(kReadAhead);
    _failure.clear();
    const auto fail = [this](std::string why) {
        _failure = std::move(why);
        return false;
    };
    if (!_file.openRead(path))
        return fail("GIF file cannot be opened");
    // The 13-byte GIF header: signature, version, screen width and height, a packed flags byte at
    // 10, then the background index and aspect ratio.
    uint8_t head[13];
    for (uint8_t& b : head) {
        const int32_t value = readByte();
        if (value < 0)
            return fail("GIF file ends inside its header");
        b = static_cast<uint8_t>(value);
    }
    // The low three bits of the flags give the table size as a power of two. For example, 7 gives
    // 8 bits, so 256 entries of 3 bytes.
    int32_t bits = (head[10] & 7) + 1;
    std::vector<uint8_t> table;
    const auto readTable = [&](int32_t entries) {
        table.resize(3 * static_cast<size_t>(entries));
        for (uint8_t& b : table) {
            const int32_t value = readByte();
            if (value < 0)
                return false;
            b = static_cast<uint8_t>(value);
        }
        return true;
    };
    // The high bit of the flags marks a global colour table.
    bool hasTable = (head[10] & 0x80) != 0;
    if (hasTable && !readTable(1 << bits))
        return fail("GIF file ends inside its global colour table");

    // The walk ends at the first image descriptor, or at the end of the file.
    uint8_t descriptor[9];
    // Set when a trailer byte is seen, so that a file ending after it is reported as holding no
    // image rather than as cut short. Any other byte is passed over one at a time.
    bool trailer = false;
    for (;;) {
        const int32_t introducer = readByte();
        if (introducer < 0)
            return fail(trailer ? "GIF file holds no image" : "GIF file ends before its first image");
        // An extension: the label byte is read, then its sub-blocks are skipped.
        if (introducer == kExtension) {
            // Graphic control bodies are skipped like any other: the
            // transparent index is not reported.
            if (readByte() < 0 || !skipSubBlocks())
                return fail("GIF file ends inside an extension block, before its first image");
        } else if (introducer == kImageDescriptor) {
            break;
        } else if (introducer == kTrailer) {
            trailer = true;
        }
    }
    // The nine descriptor bytes after the separator: left, top, width and height as little-endian
    // 16-bit values, then the packed flags at byte 8.
    for (uint8_t& b : descriptor) {
        const int32_t value = readByte();
        if (value < 0)
            return fail("GIF file ends inside the descriptor of its first image");
        b = static_cast<uint8_t>(value);
    }
    // A local colour table replaces the global one, along with its size.
    if ((descriptor[8] & 0x80) != 0) {
        bits = (descriptor[8] & 7) + 1;
        hasTable = true;
        if (!readTable(1 << bits))
            return fail("GIF file ends inside the colour table of its first image");
    }
    // The palette size follows the last table size read, or the header's size field when there is
    // no table. Entries past the copied table stay at 255.
    _paletteSize = 1 << bits;
    std::memset(_palette, 255, sizeof _palette);
    if (hasTable) {
        std::memcpy(_palette, table.data(), std::min(table.size(), sizeof _palette));
    } else {
        // No colour table at all: a gray ramp over the palette.
        for (int32_t i = 0; i < _paletteSize; ++i)
            std::memset(_palette + 3 * i, i * 255 / (_paletteSize - 1), 3);
    }
    _width = le16(descriptor + 4);
    _height = le16(descriptor + 6);
    _interlaced = (descriptor[8] & 0x40) != 0;
    // The minimum LZW code size byte follows the descriptor or the local colour table.
    _minimumCodeSize = readByte();
    if (_width == 0 || _height == 0)
        return fail("GIF first image has no pixels: its size is " + std::to_string(_width) + " x " +
                    std::to_string(_height));
    if (_minimumCodeSize < 0)
        return fail("GIF file ends before the data of its first image");
    if (_minimumCodeSize > kLargestMinimumCodeSize)
        return fail("GIF first image gives an LZW code size of " + std::to_string(_minimumCodeSize) +
                    ", more than " + std::to_string(kLargestMinimumCodeSize));
    // _file.position() is past the read-ahead, so subtracting the unread bytes gives the offset of
    // the first data sub-block's length byte, where rewind seeks.
    _dataStart = _file.position() - (_aheadCount - _aheadPosition);
    // With a minimum code size of 8, the clear code is 256, the end code is 257, and the first
    // free code is 258.
    _clearCode = 1 << _minimumCodeSize;
    _endCode = _clearCode + 1;
    _prefix.assign(kTableSize, 0);
    _suffix.assign(kTableSize, 0);
    _stack.assign(kStackSize, 0);
    // Codes below the clear code are roots: each stands for one pixel of its own value.
    for (int32_t i = 0; i < _clearCode; ++i)
        _suffix[i] = static_cast<uint32_t>(i);
    return true;
}

// Compares the most pixels that the bytes from _dataStart to the end of the file could yield, as
// mostDecodedBytes figures it from kMostPixelsPerByte, with what must be decoded at once. That is
// one row, or every pixel of an interlaced image. An empty answer means no refusal.
std::string GifDecoder::shortDataRefusal() {
    const int64_t size = _file.size();
    const int64_t room = std::max<int64_t>(size - _dataStart, 0);
    const int64_t most = mostDecodedBytes(room, kMostPixelsPerByte);
    const int64_t needed = _interlaced ? int64_t{_width} * _height : _width;
    if (most >= needed)
        return std::string();
    return shortDataText("GIF", size, _height, _width,
                         std::to_string(room) + " bytes of LZW data from byte " + std::to_string(_dataStart), most,
                         _interlaced ? "the interlaced image" : "its first row", needed);
}

// Returns the table to its just-cleared state. Codes start one bit wider than the minimum, and the
// first widening happens when _nextCode reaches twice the clear code, for example 512 for a clear
// code of 256. Root suffixes set by open are kept.
void GifDecoder::resetCodes() {
    std::fill(_prefix.begin(), _prefix.end(), 0);
    _nextCode = _clearCode + 2;
    _codeSize = _minimumCodeSize + 1;
    _threshold = 2 * _clearCode;
    _codeMask = (1 << _codeSize) - 1;
    _stackTop = 0;
}

void GifDecoder::rewind() {
    _aheadPosition = _aheadCount = 0;
    // A failed seek marks the stream ended at once, so every row comes out as 255 and the first
    // row is reported short.
    _ended = !_file.trySeek(_dataStart);
    _imageDecoded = false;
    _blockLeft = 0;
    _endOfData = _ended;
    _bits = 0;
    _bitCount = 0;
    _firstCharacter = _previousCode = 0;
    // Cleared so that this pass reports only its own short rows.
    _firstShortRow = -1;
    resetCodes();
    if (!_interlaced)
        return;
    // The passes are decoded in stream order straight into their final rows, so readRow can serve
    // any row afterwards.
    _image.assign(static_cast<size_t>(_width) * _height, 0);
    // Rows 0, 8, 16, ...; then 4, 12, ...; then 2, 6, ...; then 1, 3, ...
    static constexpr int32_t kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : kPasses) {
        for (int32_t row = pass[0]; row < _height; row += pass[1])
            decodeRow(row, _image.data() + static_cast<size_t>(row) * _width);
    }
    _imageDecoded = true;
}

// For a non-interlaced image, rows come straight from the stream in order, whatever ROW is; ROW
// only names the row in the short-row report. For a decoded interlaced image, a ROW out of range
// leaves OUT untouched.
void GifDecoder::readRow(int32_t row, uint8_t* out) {
    if (_imageDecoded) {
        if (row >= 0 && row < _height)
            std::memcpy(out, _image.data() + static_cast<size_t>(row) * _width, static_cast<size_t>(_width));
        return;
    }
    decodeRow(row, out);
}

void GifDecoder::releaseImage() {
    _image.clear();
    // shrink_to_fit gives back the capacity as well as the contents. The next rewind decodes the
    // image again.
    _image.shrink_to_fit();
    _imageDecoded = false;
}

// Reads the code stream across sub-block boundaries. A zero length byte (the data terminator) or
// the end of the file sets _endOfData, and after that every call answers -1 without reading.
int32_t GifDecoder::nextDataByte() {
    if (_blockLeft == 0) {
        if (_endOfData)
            return -1;
        const int32_t length = readByte();
        if (length <= 0) {
            _endOfData = true;
            return -1;
        }
        _blockLeft = length;
    }
    --_blockLeft;
    const int32_t value = readByte();
    if (value < 0)
        _endOfData = true;
    return value;
}

// Codes are packed least significant bit first. Bytes are added above the bits already held until
// a whole code is there, and then the low _codeSize bits are taken. _bitCount never exceeds 11
// before a byte is added, so _bits stays within 32 bits.
int32_t GifDecoder::getCode() {
    while (_bitCount < _codeSize) {
        const int32_t value = nextDataByte();
        if (value < 0)
            return -1;
        _bits |= static_cast<uint32_t>(value) << _bitCount;
        _bitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(_bits & static_cast<uint32_t>(_codeMask));
    _bits >>= _codeSize;
    _bitCount -= _codeSize;
    return code;
}

// The stack holds kStackSize values, twice the table size. push answers false rather than writing
// past it.
bool GifDecoder::push(uint32_t value) {
    if (_stackTop >= kStackSize)
        return false;
    _stack[_stackTop++] = value;
    return true;
}

// The pixels of the last code sit on the stack in reverse order, and one is popped per call before
// another code is read.
int32_t GifDecoder::nextPixel() {
    if (_stackTop > 0)
        return static_cast<int32_t>(_stack[--_stackTop]);
    for (;;) {
        int32_t code = getCode();
        if (code < 0) {
            _ended = true;
            return -1;
        }
        // Clear codes in a row are skipped. The code after them is emitted as a single pixel, its
        // low byte, and becomes both the previous code and the first character.
        if (code == _clearCode) {
            resetCodes();
            do {
                code = getCode();
            } while (code == _clearCode);
            if (code < 0) {
                _ended = true;
                return -1;
            }
            if (code == _endCode) {
                _ended = true;
                return -1;
            }
            _firstCharacter = _previousCode = code;
            return code & 0xFF;
        }
        if (code == _endCode) {
            _ended = true;
            return -1;
        }
        int32_t k = code;
        bool fits = true;
        // A code not yet in the table stands for the previous code's string plus that string's
        // first character. That character is pushed first, so it comes out last, and the chain
        // walked is the previous code's.
        if (code >= _nextCode) {
            fits = push(static_cast<uint32_t>(_firstCharacter));
            k = _previousCode;
        }
        // Walks the prefixes back to a root, pushing each suffix, so the string pops out from its
        // first pixel onward.
        while (fits && k >= _clearCode) {
            fits = push(_suffix[k]);
            k = static_cast<int32_t>(_prefix[k]);
        }
        _firstCharacter = static_cast<int32_t>(_suffix[k]);
        if (!fits || !push(static_cast<uint32_t>(_firstCharacter))) {
            // A chain no well-formed stream makes: the image ends here.
            _stackTop = 0;
            _endOfData = true;
            _ended = true;
            return -1;
        }
        // The new entry is the previous string plus this string's first pixel. Once 4096 entries
        // exist, nothing more is added until a clear code.
        if (_nextCode < kTableSize) {
            _prefix[_nextCode] = static_cast<uint32_t>(_previousCode);
            _suffix[_nextCode] = static_cast<uint32_t>(_firstCharacter);
            ++_nextCode;
            // With a clear code of 256, the code size goes from 9 to 10 at 512, to 11 at 1024, and
            // to 12 at 2048. A threshold of 4096 then stops any further growth.
            if (_nextCode >= _threshold && _threshold < kTableSize) {
                _threshold *= 2;
                ++_codeSize;
                _codeMask = (1 << _codeSize) - 1;
            }
        }
        _previousCode = code;
        return static_cast<int32_t>(_stack[--_stackTop]);
    }
}

void GifDecoder::decodeRow(int32_t row, uint8_t* out) {
    // After an end code, or a stream that ran out or broke, the rest is 255.
    const auto shortAt = [&](int32_t x) {
        std::memset(out + x, 255, static_cast<size_t>(_width - x));
        if (_firstShortRow < 0)
            _firstShortRow = row;
    };
    // Once the stream has ended, every later row is filled with 255 at once.
    for (int32_t x = 0; x < _width; ++x) {
        if (_ended) {
            shortAt(x);
            return;
        }
        // An end code, data that ran out, or a chain that broke.
        const int32_t pixel = nextPixel();
        if (pixel < 0) {
            shortAt(x);
            return;
        }
        out[x] = static_cast<uint8_t>(pixel);
    }
}

GifReadFile::GifReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    // There is always one frame; makeFrame refuses it when the decoder cannot open the file.
    setFrameCount(1);
}

ReadImageFileFrameInterface* GifReadFile::makeFrame(int32_t) {
    auto decoder = std::make_unique<GifDecoder>();
    // This decoder supplies the size and palette for the frame's layout and stays with the frame.
    if (!decoder->open(CodecFile::pathOf(getFileSpecifier()))) {
        refuseFrame(decoder->failure());
        return nullptr;
    }
    return new GifReadFileFrame(getFileSpecifier(), std::move(decoder), getCorrelations());
}

GifReadFileFrame::GifReadFileFrame(const FileSpecifier& file, std::unique_ptr<GifDecoder> decoder,
                                   const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _file(file), _decoder(std::move(decoder)) {
    FrameLayout layout;
    layout.height = _decoder->height();
    layout.width = _decoder->width();
    layout.kind = kPaletteKind;
    layout.pixelType = kPixel8Bit;
    layout.bitsPerPixel = 8;
    setLayout(layout);
    setPalette(_decoder->palette(), _decoder->paletteSize());
    addSideFileCorrelations(correlations);
}

RowIteratorInterface* GifReadFileFrame::createRowIterator() {
    // A fresh decoder per iterator, so iterators never share a stream position. The answer is null
    // when the file cannot be reopened.
    auto decoder = std::make_unique<GifDecoder>();
    if (!decoder->open(CodecFile::pathOf(_file)))
        return nullptr;
    return new GifRowIterator(std::move(decoder));
}

FormatCodecPropertyInterface* GifReadFileFrame::getPropertyById(int32_t id) {
    // The only property offered is the correlation.
    return id == kCorrelationProperty ? CodecReadFrame::getPropertyById(id) : nullptr;
}

GifRowIterator::GifRowIterator(std::unique_ptr<GifDecoder> decoder)
    : CodecRowIterator(decoder->height(), decoder->width(), 8), _decoder(std::move(decoder)) {
    // The pixel-limit check comes first; the short-data check runs only for frames within the
    // limit.
    if (!limitFrame("GIF"))
        return;
    const std::string refusal = _decoder->shortDataRefusal();
    if (!refusal.empty())
        refuseRows(refusal);
}

void GifRowIterator::beginRows() {
    // For an interlaced image, rewind has already decoded everything, so short rows may be known
    // before the first readRow.
    _decoder->rewind();
    noteShortRow();
}

void GifRowIterator::readRow(int32_t row, uint8_t* out) {
    _decoder->readRow(row, out);
    noteShortRow();
}

// firstShortRow keeps the first short row, so the same row is named again on each later call.
void GifRowIterator::noteShortRow() {
    const int32_t row = _decoder->firstShortRow();
    if (row >= 0)
        failRowRead("GIF image data ends before", row, " is complete");
}

ReadImageFileInterface* GifFormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface*) {
    return new GifReadFile(this, file, correlations);
}

}  // namespace Imra
