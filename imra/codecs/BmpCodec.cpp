/*
 * Reads and writes uncompressed and bit-mask BMP images. A BmpReadFile opens the file and offers
 * at most one frame. That BmpReadFileFrame parses the file and information headers once, in its
 * constructor, before it adds its properties, and from them chooses a layout, a palette and masks.
 * createRowIterator then picks a per-depth iterator: BmpRowIteratorUC finds each stored row
 * (bottom up or top down), reads its bytes, zero-fills what the file lacks and reports the cut,
 * and the subclass's convert turns the bytes into delivered pixels. For writing, BmpWriteFileFrame
 * keeps kind, depth, palette and resolution consistent, and BmpWriteFile::writeImage emits a
 * 40-byte information header, the palette, and rows packed per depth.
 */
#include "imra/codecs/BmpCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

// String id loaded by loadCodecString for the density property's name and description, and matched
// against names in getPropertyByName.
constexpr int32_t kResolutionText = 106;
// The file header holds the signature, the file size and, at byte 10, the pixel offset; the
// information header starts right after it, its first four bytes giving its own size.
constexpr int64_t kFileHeaderBytes = 14;
constexpr int64_t kInfoHeaderBytes = 40;
// Core headers hold 16-bit width and height and use 3-byte palette entries.
constexpr int32_t kCoreHeaderBytes = 12;
// OS/2 2.x information headers may stop after their first 16 bytes.
constexpr uint32_t kShortInfoHeaderBytes = 16;
// Headers of 56 bytes and more hold an alpha mask after the three colour
// masks.
constexpr uint32_t kAlphaMaskHeaderBytes = 56;
// Compression values: only these two are read, and the second only for 16- and 32-bit pixels.
constexpr uint32_t kPlain = 0;
constexpr uint32_t kBitfields = 3;

// Rows are padded to a multiple of 4 bytes, e.g. 24 bits and width 5 give (120 + 31) / 32 * 4 = 16
// bytes: 15 of pixels and 1 of padding.
int64_t storedRowBytes(int64_t bits, int64_t width) { return (bits * width + 31) / 32 * 4; }

// Each gray entry i of a palette of 2^BITS entries.
uint8_t grayLevel(int32_t bits, int32_t i) { return static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)); }

}  // namespace

// Returns the text to report when a file that starts with BM stops before the part of its header
// the readers need, else an empty string. When fewer than 18 bytes were read, only a file that is
// itself shorter than 18 bytes counts as cut.
std::string bmpHeaderCutText(const uint8_t* bytes, int64_t got, int64_t fileSize) {
    if (got < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::string();
    const std::string cut = "BMP file of " + std::to_string(fileSize) + " bytes ends inside its header";
    // Where the header's own size lies.
    if (got < kFileHeaderBytes + 4)
        return fileSize < kFileHeaderBytes + 4 ? cut : std::string();
    // Header sizes below 12 are not a header at all, so nothing is reported as cut.
    const uint32_t headerSize = le32(bytes + kFileHeaderBytes);
    if (headerSize < static_cast<uint32_t>(kCoreHeaderBytes))
        return std::string();
    // The header bytes readHeaders needs: 12 for a core header, else the header up to its first 40
    // bytes. E.g. headerSize 40 in a 30-byte file gives "... which ends at byte 54".
    const int64_t read = headerSize < kShortInfoHeaderBytes ? kCoreHeaderBytes
                                                            : std::min<int64_t>(headerSize, kInfoHeaderBytes);
    if (fileSize >= kFileHeaderBytes + read)
        return std::string();
    return cut + ", which ends at byte " + std::to_string(kFileHeaderBytes + int64_t{headerSize});
}

BmpDensityProperty::BmpDensityProperty(double x, double y) : FormatCodecDensity(0, 0, kPerCentimetre) {
    _access = 2;
    _flagA = false;
    // Name and description both come from the same string.
    loadCodecString(kResolutionText, _name);
    loadCodecString(kResolutionText, _description);
    _x = x;
    _y = y;
}

BmpReadFile::BmpReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    // Zero frames when the file cannot be opened.
    setFrameCount(openFile(_handle) ? 1 : 0);
}

ReadImageFileFrameInterface* BmpReadFile::makeFrame(int32_t) {
    // The index is ignored; each call makes a new frame over the shared handle.
    return new BmpReadFileFrame(_handle, getCorrelations());
}

BmpReadFileFrame::BmpReadFileFrame(CodecFile& file, const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _file(file) {
    // Headers first: addProperties uses the densities they set.
    readHeaders();
    addProperties(correlations);
}

void BmpReadFileFrame::readHeaders() {
    // The file header, the information header, and the three colour masks
    // and the alpha mask that follow a 40-byte header (or that version 2
    // and later headers hold at 40..55).
    uint8_t h[kFileHeaderBytes + kAlphaMaskHeaderBytes] = {};
    // got is -1 when the seek fails; a short file leaves the rest of H zero, so absent masks and
    // fields read as 0.
    const int64_t got = _file.trySeek(0) ? _file.tryReadSome(h, sizeof h) : -1;
    // The header size is taken only when the bytes that hold it were read.
    const uint32_t headerSize = got >= kFileHeaderBytes + 4 ? le32(h + 14) : 0;
    int64_t width = 0, height = 0;
    if (headerSize >= kShortInfoHeaderBytes &&
        got >= kFileHeaderBytes + std::min<int64_t>(headerSize, kInfoHeaderBytes)) {
        // The fields a short OS/2 header lacks are 0.
        if (headerSize < kInfoHeaderBytes)
            std::memset(h + kFileHeaderBytes + headerSize, 0, kInfoHeaderBytes - headerSize);
        // Signed 32-bit width and height; a negative height marks rows stored top down.
        width = le32s(h + 18);
        height = le32s(h + 22);
        // The 16-bit field at 26 (planes) is skipped.
        _bitCount = le16(h + 28);
        _compression = le32(h + 30);
        // Compression 3 of a short OS/2 header is Huffman coding, not masks.
        _bitfields = _compression == kBitfields && headerSize >= kInfoHeaderBytes;
        // Pixels per metre; kept only when X is positive, otherwise the densities keep their
        // initial values.
        if (le32s(h + 38) > 0) {
            _densityX = le32s(h + 38);
            _densityY = le32s(h + 42);
        }
    } else if (headerSize >= kCoreHeaderBytes && headerSize < kShortInfoHeaderBytes &&
               got >= kFileHeaderBytes + kCoreHeaderBytes) {
        // Core headers have unsigned 16-bit sizes, so their height is never negative and their
        // rows are bottom up.
        width = le16(h + 18);
        height = le16(h + 20);
        _bitCount = le16(h + 24);
    } else {
        // got is clamped to 0 after a failed seek; the text is empty when the file is no BMP or
        // its header is not cut.
        _failure = bmpHeaderCutText(h, std::max<int64_t>(got, 0), _file.size());
        return;
    }
    // E.g. a height of -100 gives 100 rows, row 0 first in the file.
    if (height < 0) {
        _topDown = true;
        height = -height;
    }
    // Any size is described; the iterators refuse frames beyond the limit.
    if (width < 1 || height < 1 || height > INT32_MAX) {
        // A height of -2^31 has no positive counterpart.
        _failure = width < 1 ? "BMP header gives a width of " + std::to_string(width) + " pixels"
                             : "BMP header gives a height of " + std::to_string(height > INT32_MAX ? -height : height) +
                                   " pixels";
        return;
    }
    // A bit count of 0 leaves the frame without a layout.
    if (_bitCount == 0)
        return;
    _pixelOffset = le32(h + 10);
    _storedRowSize = storedRowBytes(_bitCount, width);

    FrameLayout layout;
    layout.height = static_cast<int32_t>(height);
    layout.width = static_cast<int32_t>(width);
    // 16- and 32-bit pixels are delivered as RGB; only a nonzero alpha mask makes them 32 bits
    // deep.
    layout.bitsPerPixel = _bitCount == 16 || _bitCount == 32 ? 24 : _bitCount;
    // The palette follows the information header, however long that header is.
    const int64_t paletteAt = kFileHeaderBytes + headerSize;
    // Information headers store palette entries as blue, green, red and a spare byte; core headers
    // as three bytes.
    const int32_t entryBytes = headerSize >= kShortInfoHeaderBytes ? 4 : 3;
    // Colours used sits at offset 32 of the information header; a short OS/2 header has it zeroed
    // by the memset above.
    const uint32_t colorsUsed = headerSize >= kShortInfoHeaderBytes ? le32(h + 46) : 0;
    // Zero colours used means the full 2^bits; otherwise the count is capped, e.g. 300 at 8 bits
    // gives 256 and 20 gives 20.
    const auto paletteEntries = [&](uint32_t most) {
        return static_cast<int32_t>(colorsUsed != 0 ? std::min(colorsUsed, most) : most);
    };
    if (_bitCount == 1) {
        // Black and white in either order is bitonal (a set bit delivered
        // black); any other two colours, or one, make a palette image.
        readPalette(paletteAt, entryBytes, paletteEntries(2));
        static constexpr uint8_t kWhiteBlack[6] = {255, 255, 255, 0, 0, 0};
        static constexpr uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
        // Six bytes means two entries; a colours-used of 1 leaves three.
        const bool twoEntries = _palette.size() == 6;
        const bool whiteBlack = twoEntries && std::memcmp(_palette.data(), kWhiteBlack, 6) == 0;
        const bool blackWhite = twoEntries && std::memcmp(_palette.data(), kBlackWhite, 6) == 0;
        if (whiteBlack || blackWhite) {
            layout.kind = kBitonalKind;
            layout.pixelType = kPixel1Bit;
            // With black first, a stored 1 is white, so bits are flipped to deliver a set bit as
            // black.
            _invert = blackWhite;
        } else {
            layout.kind = kPaletteKind;
            layout.pixelType = kPixel8Bit;
        }
    } else if (_bitCount == 4 || _bitCount == 8) {
        layout.pixelType = kPixel8Bit;
        readPalette(paletteAt, entryBytes, paletteEntries(1u << _bitCount));
        // Gray when every entry is its own index, or (4 bits) the ramp 17 x i.
        const auto grayWith = [&](int32_t step) {
            for (size_t i = 0; i < _palette.size(); ++i) {
                if (_palette[i] != static_cast<uint8_t>(i / 3 * step))
                    return false;
            }
            return true;
        };
        layout.kind = grayWith(1) || (_bitCount == 4 && grayWith(17)) ? kGrayKind : kPaletteKind;
    } else {
        layout.kind = kRgbKind;
        layout.pixelType = kPixel32Bit;
        if (_bitCount == 16) {
            // Without masks, 16-bit pixels are 5-5-5 with the top bit unused.
            static constexpr uint32_t kFiveFiveFive[3] = {0x7C00, 0x03E0, 0x001F};
            for (int i = 0; i < 3; ++i)
                _masks[i] = _bitfields ? le32(h + 54 + 4 * i) : kFiveFiveFive[i];
        } else if (_bitCount == 32 && _bitfields) {
            for (int i = 0; i < 3; ++i)
                _masks[i] = le32(h + 54 + 4 * i);
            // Only headers long enough to hold it have an alpha mask.
            _masks[3] = headerSize >= kAlphaMaskHeaderBytes ? le32(h + 66) : 0;
            if (_masks[3] != 0)
                layout.bitsPerPixel = 32;
        }
    }
    // Uncompressed pixels of any depth, or masked 16- and 32-bit ones, can be read; other
    // compressions give no row iterator and no access.
    _readable = _compression == kPlain || (_bitfields && (_bitCount == 16 || _bitCount == 32));
    setLayout(layout);
    // The palette is handed over as entry count, three bytes each.
    if (layout.kind != kRgbKind)
        CodecReadFrame::setPalette(_palette.data(), static_cast<int32_t>(_palette.size() / 3));
}

// Reads ENTRIES stored entries from AT; bytes the file lacks stay zero, so such entries read as
// black. Each stored blue, green, red becomes red, green, blue, e.g. 10 20 30 0 gives 30 20 10.
void BmpReadFileFrame::readPalette(int64_t at, int32_t entryBytes, int32_t entries) {
    std::vector<uint8_t> stored(static_cast<size_t>(entries) * entryBytes, 0);
    if (_file.trySeek(at))
        _file.tryReadSome(stored.data(), stored.size());
    _palette.resize(static_cast<size_t>(entries) * 3);
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* bgr = stored.data() + static_cast<size_t>(i) * entryBytes;
        _palette[3 * i] = bgr[2];
        _palette[3 * i + 1] = bgr[1];
        _palette[3 * i + 2] = bgr[0];
    }
}

void BmpReadFileFrame::addProperties(const FormatCodecPropertySetIterator* correlations) {
    // The header density is per metre; the property takes it divided by 100, per centimetre.
    if (_densityX > 0) {
        const BmpDensityProperty density(_densityX / 100, _densityY / 100);
        properties().addEntry(&density);
    }
    // The pixel size is the reciprocal of the density when one was read.
    const Vector2d pixelSize = _densityX < 0 ? Vector2d(1, 1) : Vector2d(1 / _densityX, 1 / _densityY);
    addSideFileCorrelations(correlations, &pixelSize, _densityX < 0 ? 0 : 3);
}

bool BmpReadFileFrame::supportsAccess(int32_t mode) {
    // A header refused or not read, or pixels of a compression not read,
    // give no rows to read in any way.
    if (!_readable)
        return false;
    // Sequential reading is always offered for a readable frame; regions only within the pixel
    // limit.
    return mode == kAccessSequential ||
           (mode == kAccessRegion && fitsPixelLimit(layout().height, layout().width));
}

RowIteratorInterface* BmpReadFileFrame::createRowIterator() {
    if (!_readable)
        return nullptr;
    const int32_t height = layout().height, width = layout().width;
    // Rows are placed only for a frame the iterators read; beyond the limit
    // the offsets could overflow, and the iterators refuse the frame.
    const int64_t first = !fitsPixelLimit(height, width) || _topDown ? _pixelOffset
                                                                     : _pixelOffset + (height - 1) * _storedRowSize;
    // Pixel bytes exclude padding: 24 bits at width 5 give 15 of a 16-byte row.
    const BmpStoredRows stored{_storedRowSize, (int64_t{_bitCount} * width + 7) / 8, first,
                               _topDown ? _storedRowSize : -_storedRowSize, _pixelOffset, _bitCount};
    switch (_bitCount) {
    case 1:
        // One-bit palette images are delivered as one index byte a pixel; bitonal ones as packed
        // bits.
        if (layout().kind == kPaletteKind)
            return new BmpRowIterator_1_8(_file, height, width, stored);
        return new BmpRowIterator_1_1(_file, height, width, stored, _invert);
    case 4:
        // Gray 4-bit pixels are spread over 0..255 by the iterator's table.
        return new BmpRowIterator_4_8(_file, height, width, stored, layout().kind == kGrayKind);
    case 8:
        return new BmpRowIterator_8_8(_file, height, width, stored);
    case 16:
        return new BmpRowIterator_bf16_32(_file, height, width, stored, _masks);
    case 24:
        return new BmpRowIterator_24_32(_file, height, width, stored);
    case 32:
        if (_bitfields)
            return new BmpRowIterator_bf32_32(_file, height, width, stored, _masks);
        return new BmpRowIterator_32_32(_file, height, width, stored);
    default:
        return nullptr;
    }
}

BmpRowIteratorUC::BmpRowIteratorUC(CodecFile& file, int32_t height, int32_t width, int32_t bits,
                                   const BmpStoredRows& stored)
    : CodecSubRegionRowIterator(height, width, bits), _file(file), _rows(stored), _bits(bits) {
    // A frame refused by the limit gets no further setup.
    if (!limitFrame("BMP"))
        return;
    // The first stored row must be there before a row is allocated: a small
    // file may declare rows of hundreds of megabytes.
    _fileSize = file.size();
    // E.g. pixels at 54, 15 pixel bytes and a 60-byte file leave 6 bytes: refused before any row
    // is allocated.
    if (_fileSize - stored.pixelOffset < stored.pixelBytes) {
        refuseRows(shortPixelsText("BMP", _fileSize, stored.pixelOffset, height, stored.rowSize));
        return;
    }
    // Stored bottom up, the file holds the pixels of the bottom HELD rows.
    if (stored.rowStep < 0) {
        // HELD counts stored rows whose pixels are complete. E.g. height 10, row size 16, pixel
        // bytes 15, pixels at 54, file of 133 bytes: (133 - 54 - 15) / 16 + 1 = 5, so image rows
        // 0..4 are missing and _lastMissing is 4.
        const int64_t held = (_fileSize - stored.pixelOffset - stored.pixelBytes) / stored.rowSize + 1;
        _lastMissing = held < height ? static_cast<int32_t>(height - 1 - held) : -1;
    }
}

void BmpRowIteratorUC::readRow(int32_t row, uint8_t* out) { deliver(row, 0, frameColumns(), out); }

void BmpRowIteratorUC::readColumns(int32_t row, int32_t first, int32_t count, uint8_t* out) {
    deliver(row, first, count, out);
}

void BmpRowIteratorUC::deliver(int32_t row, int32_t first, int32_t count, uint8_t* out) {
    // rowStep is negative bottom up, so later rows lie earlier in the file.
    const int64_t offset = _rows.firstRowOffset + _rows.rowStep * row;
    // A whole row is read with its padding; a region's columns as the bytes
    // that hold them.
    const bool whole = first == 0 && count == frameColumns();
    // A region reads from the byte holding its first column to the byte holding its last, e.g. 4
    // bits, first 3, count 4: bytes 1 up to 4; convert skips the leading nibble.
    const int64_t from = whole ? 0 : int64_t{first} * _rows.bitCount / 8;
    const int64_t to = whole ? _rows.rowSize : ((int64_t{first} + count) * _rows.bitCount + 7) / 8;
    // Reached only for bottom-up files, the only ones that set _lastMissing from the file size.
    if (row <= _lastMissing) {
        // Stored bottom up, the rows the file lacks are the top ones, above
        // those it holds: the failure names the lowest of them delivered,
        // where the file ends.
        if (!_missingTold)
            failRowRead("BMP file ends before the pixels of", std::min(_endRow, _lastMissing));
        _missingTold = true;
        // A row wholly past the end is zeros, not asked of the file; so
        // are the rows below it up to the first the file reaches into,
        // which are delivered as this one without decoding them again.
        if (offset >= _fileSize) {
            if (!whole) {
                const std::vector<uint8_t> zeros(static_cast<size_t>(to - from), 0);
                convert(zeros.data(), first, count, out);
            } else {
                // A whole zero row is converted once and kept for later calls.
                if (_zeroRow.empty()) {
                    const std::vector<uint8_t> zeros(static_cast<size_t>(_rows.rowSize), 0);
                    _zeroRow.assign(static_cast<size_t>((int64_t{_bits} * frameColumns() + 7) / 8), 0);
                    convert(zeros.data(), 0, frameColumns(), _zeroRow.data());
                }
                std::memcpy(out, _zeroRow.data(), _zeroRow.size());
            }
            // The last image row starting at or past the end, e.g. first row at 198, file of 133,
            // row size 16: (198 - 133) / 16 = 4, so rows up to 4 repeat this one.
            const int64_t pastEnd = (_rows.firstRowOffset - _fileSize) / -_rows.rowStep;
            repeatRowThrough(static_cast<int32_t>(std::min<int64_t>(pastEnd, _lastMissing)));
            return;
        }
    }
    // Bytes the file does not hold read as zeros. Stored top down, a row cut
    // short is the last: the rows after it lie past the end too.
    const size_t bytes = static_cast<size_t>(to - from);
    // The read buffer only grows and is shared across rows.
    if (_stored.size() < bytes)
        _stored.resize(bytes);
    int64_t got = 0;
    // Read only when the row's start lies in the file; a failed read counts as 0 bytes.
    if (offset >= 0 && offset + from < _fileSize)
        got = std::max<int64_t>(_file.tryReadSomeAt(offset + from, _stored.data(), bytes), 0);
    std::memset(_stored.data() + got, 0, bytes - static_cast<size_t>(got));
    // The row's pixels are cut whether or not the region reaches the cut.
    const bool cut = got < (whole ? _rows.pixelBytes : to - from) || offset + _rows.pixelBytes > _fileSize;
    // Top down, a cut row is the last the file reaches; bottom up, rows up to _lastMissing were
    // reported already.
    if (cut && _rows.rowStep > 0)
        failShortRow("BMP", row);
    else if (cut && row > _lastMissing)
        failRowRead("BMP file ends before the pixels of", row);
    convert(_stored.data(), first, count, out);
}

BmpRowIterator_1_1::BmpRowIterator_1_1(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored,
                                       bool invert)
    : BmpRowIteratorUC(file, height, width, 1, stored), _invert(invert) {}

namespace {

// Bit I of packed bits, the first in the most significant bit.
uint8_t bitAt(const uint8_t* bits, int32_t i) { return static_cast<uint8_t>((bits[i >> 3] >> (7 - (i & 7))) & 1); }

}  // namespace

// STORED starts at the byte holding column FIRST, so the first wanted bit is FIRST % 8. Aligned
// regions copy bytes (flipped when inverting); others gather bit by bit.
void BmpRowIterator_1_1::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    const int32_t bytes = (count + 7) / 8;
    const uint8_t flip = _invert ? 0xFF : 0x00;
    const int32_t shift = first % 8;
    if (shift == 0) {
        for (int32_t i = 0; i < bytes; ++i)
            out[i] = stored[i] ^ flip;
    } else {
        std::memset(out, 0, static_cast<size_t>(bytes));
        for (int32_t i = 0; i < count; ++i)
            out[i >> 3] |= static_cast<uint8_t>((bitAt(stored, shift + i) ^ (flip & 1)) << (7 - (i & 7)));
    }
    // Bits past COUNT are cleared, e.g. count 5: 0xFF00 >> 5 keeps 0xF8 of the last byte.
    if (count % 8 != 0)
        out[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (count % 8));
}

BmpRowIterator_4_8::BmpRowIterator_4_8(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored,
                                       bool gray)
    : BmpRowIteratorUC(file, height, width, 8, stored) {
    // Gray maps nibble i to 17 * i (0, 17, ..., 255); otherwise the index is delivered unchanged.
    for (int i = 0; i < 16; ++i)
        _table[i] = static_cast<uint8_t>(gray ? 17 * i : i);
}

void BmpRowIterator_4_8::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    // The high nibble is the left pixel; FIRST % 2 skips a left nibble the region does not
    // include.
    for (int32_t i = first % 2, end = first % 2 + count; i < end; ++i)
        *out++ = _table[(i & 1) ? stored[i >> 1] & 0x0F : stored[i >> 1] >> 4];
}

void BmpRowIterator_1_8::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    // One byte a pixel holding its 0 or 1 index.
    for (int32_t i = first % 8, end = first % 8 + count; i < end; ++i)
        *out++ = bitAt(stored, i);
}

void BmpRowIterator_8_8::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    (void)first;
    // Bytes from column FIRST on were read, so they are copied straight.
    std::memcpy(out, stored, static_cast<size_t>(count));
}

void BmpRowIterator_24_32::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    (void)first;
    // Stored blue, green, red become red, green, blue with an opaque alpha.
    for (int32_t i = 0; i < count; ++i, stored += 3, out += 4) {
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        out[3] = 255;
    }
}

void BmpRowIterator_32_32::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    (void)first;
    // The fourth stored byte is dropped; alpha is always 255.
    for (int32_t i = 0; i < count; ++i, stored += 4, out += 4) {
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        out[3] = 255;
    }
}

BmpBitfieldRowIterator::BmpBitfieldRowIterator(CodecFile& file, int32_t height, int32_t width,
                                               const BmpStoredRows& stored, int32_t pixelBytes, const uint32_t* masks,
                                               int32_t maskCount)
    : BmpRowIteratorUC(file, height, width, 32, stored), _pixelBytes(pixelBytes) {
    // Each mask is shifted down to its lowest set bit, e.g. 0x7C00 gives shift 10 and mask 0x1F; a
    // missing fourth mask stays 0.
    for (int c = 0; c < 4; ++c) {
        // Only the bits of a pixel can be set.
        uint32_t mask = c < maskCount ? masks[c] : 0;
        if (pixelBytes == 2)
            mask &= 0xFFFF;
        int32_t shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        _mask[c] = mask;
        _shift[c] = shift;
    }
}

void BmpBitfieldRowIterator::convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) {
    (void)first;
    for (int32_t i = 0; i < count; ++i, stored += _pixelBytes, out += 4) {
        const uint32_t pixel = _pixelBytes == 2 ? le16(stored) : le32(stored);
        for (int c = 0; c < 4; ++c) {
            // 64-bit so value * 255 cannot overflow for 32-bit masks. E.g. a 5-bit value 16 gives
            // 16 * 255 / 31 = 131.
            const uint64_t maximum = _mask[c];
            const uint64_t value = (pixel >> _shift[c]) & maximum;
            out[c] = maximum == 0 ? 0 : static_cast<uint8_t>(value * 255 / maximum);
        }
        // Without an alpha mask every pixel is opaque.
        if (_mask[3] == 0)
            out[3] = 255;
    }
}

BmpRowIterator_bf16_32::BmpRowIterator_bf16_32(CodecFile& file, int32_t height, int32_t width,
                                               const BmpStoredRows& stored, const uint32_t masks[3])
    : BmpBitfieldRowIterator(file, height, width, stored, 2, masks, 3) {}

BmpRowIterator_bf32_32::BmpRowIterator_bf32_32(CodecFile& file, int32_t height, int32_t width,
                                               const BmpStoredRows& stored, const uint32_t masks[4])
    : BmpBitfieldRowIterator(file, height, width, stored, 4, masks, 4) {}

BmpWriteFileFrame::BmpWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations) {}

void BmpWriteFileFrame::setGrayPalette() {
    // 2^bits gray entries spread over 0..255, e.g. 4 bits give 0, 17, ..., 255; all are written as
    // colours used.
    _paletteSize = 1 << _bitsPerPixel;
    for (int32_t i = 0; i < _paletteSize; ++i)
        std::memset(_palette + 3 * i, grayLevel(_bitsPerPixel, i), 3);
    _colorsUsed = _paletteSize;
}

// Sets the kind and fills what it implies: a default depth when none is set, and the palette for
// gray and bitonal.
void BmpWriteFileFrame::setDataModelKind(int32_t kind) {
    _kind = kind;
    const bool paletteBits = _bitsPerPixel == 2 || _bitsPerPixel == 4 || _bitsPerPixel == 8;
    switch (kind) {
    case kRgbKind:
        if (_bitsPerPixel == 0)
            _bitsPerPixel = 24;
        break;
    case kGrayKind:
        if (_bitsPerPixel == 0)
            _bitsPerPixel = 8;
        else if (!paletteBits)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        setGrayPalette();
        break;
    case kBitonalKind: {
        static constexpr uint8_t kWhiteBlack[6] = {255, 255, 255, 0, 0, 0};
        // Bitonal forces 1 bit with white at index 0, so a set bit is black.
        _bitsPerPixel = 1;
        _paletteSize = _colorsUsed = 2;
        std::memcpy(_palette, kWhiteBlack, sizeof kWhiteBlack);
        break;
    }
    // Kind 7 follows the gray depth rules but keeps its palette.
    case 7:
        if (_bitsPerPixel == 0)
            _bitsPerPixel = 8;
        else if (!paletteBits)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    default:
        break;
    }
}

void BmpWriteFileFrame::setBitsPerPixel(int32_t bits) {
    // 16 bits is refused for every kind.
    if (bits == 16)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
    const bool paletteBits = bits == 2 || bits == 4 || bits == 8;
    switch (_kind) {
    case 0:
        // With no kind yet any other depth is stored unchecked; setDataModelKind and isConsistent
        // check it later.
        _bitsPerPixel = bits;
        return;
    case kRgbKind:
        if (bits != 24 && bits != 32)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    case kPaletteKind:
    case kGrayKind:
        if (!paletteBits)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    case kBitonalKind:
        if (bits != 1)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    default:
        // Other kinds ignore the call and keep their depth.
        return;
    }
    _bitsPerPixel = bits;
    // A new gray depth needs a palette of the new size.
    if (_kind == kGrayKind)
        setGrayPalette();
}

void BmpWriteFileFrame::setPalette(const uint8_t* entries) {
    CodecWriteFrame::setPalette(entries);
    // The palette size becomes the colours-used count written to the header.
    _colorsUsed = _paletteSize;
}

// Resolution is kept per metre and reported per centimetre.
BmpDensityProperty BmpWriteFileFrame::density() const { return {_resolution[0] / 100.0, _resolution[1] / 100.0}; }

FormatCodecPropertySetIterator* BmpWriteFileFrame::createPropertySetIterator() {
    // The density comes first, then each correlation.
    auto* set = new BmpPropertySetIterator();
    const BmpDensityProperty own = density();
    set->addEntry(&own);
    for (int32_t i = 0; i < correlations().getCount(); ++i)
        set->addEntry(correlations().entryAt(i));
    return set;
}

FormatCodecPropertyInterface* BmpWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    StringBuffer resolution;
    loadCodecString(kResolutionText, resolution);
    return codecNamesMatch(name, resolution) ? density().clone() : nullptr;
}

FormatCodecPropertyInterface* BmpWriteFileFrame::getPropertyById(int32_t id) {
    if (id == kDensityProperty)
        return density().clone();
    if (id == kCorrelationProperty && correlations().getCount() > 0)
        return correlations().entryAt(0)->clone();
    return nullptr;
}

bool BmpWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    if (const auto* own = dynamic_cast<const BmpDensityProperty*>(property)) {
        double x = 0, y = 0;
        own->getDensity(x, y);
        const auto perMetre = [](double perCentimetre) {
            // Per centimetre to per metre, rounded, e.g. 37.8 gives 3780; negative, too large or
            // NaN values give 0.
            const double value = perCentimetre * 100 + 0.5;
            return value >= 0 && value < 2147483648.0 ? static_cast<int32_t>(value) : 0;
        };
        _resolution[0] = perMetre(x);
        _resolution[1] = perMetre(y);
        return true;
    }
    return CodecWriteFrame::setProperty(property);
}

bool BmpWriteFileFrame::isConsistent() const {
    // Each kind needs a size of at least 1 by 1 and its own depth and palette rules; no kind set,
    // or kind 7, is never consistent.
    const bool sized = _width >= 1 && _height >= 1;
    const bool paletteBits = _bitsPerPixel == 2 || _bitsPerPixel == 4 || _bitsPerPixel == 8;
    switch (_kind) {
    case kRgbKind:
        return (_bitsPerPixel == 24 || _bitsPerPixel == 32) && sized && _paletteSize == 0;
    case kPaletteKind:
        // A palette may be shorter than 2^bits but not longer.
        return paletteBits && sized && (1 << _bitsPerPixel) >= _paletteSize;
    case kGrayKind:
        return paletteBits && sized;
    case kBitonalKind:
        return _bitsPerPixel == 1 && sized && _paletteSize == 2;
    default:
        return false;
    }
}

BmpWriteFile::BmpWriteFile(ImageFormatCodec* codec) : CodecWriteFileOf(codec, &CodecErrors::kBmpSingleFrame) {}

CodecWriteFrame* BmpWriteFile::makeFrame() {
    return new BmpWriteFileFrame(this, newSideFileCorrelations());
}

void writeBmpRows1(const uint8_t* row, int32_t width, uint8_t* out) {
    // Packed bits go out unchanged; with the bitonal palette a set bit stays black.
    std::memcpy(out, row, static_cast<size_t>((width + 7) / 8));
}

void writeBmpRows2(const uint8_t* row, int32_t width, uint8_t* out) {
    // OUT must be zeroed first: pixels are OR-ed in, leftmost in the top bits.
    for (int32_t i = 0; i < width; ++i)
        out[i >> 2] |= static_cast<uint8_t>((row[i] & 3) << (6 - 2 * (i & 3)));
}

void writeBmpRows4(const uint8_t* row, int32_t width, uint8_t* out) {
    for (int32_t i = 0; i < width; ++i)
        out[i >> 1] |= static_cast<uint8_t>((row[i] & 15) << ((i & 1) ? 0 : 4));
}

void writeBmpRows8(const uint8_t* row, int32_t width, uint8_t* out) {
    std::memcpy(out, row, static_cast<size_t>(width));
}

void writeBmpRows24(const uint8_t* row, int32_t width, uint8_t* out) {
    // Delivered red, green, blue and a fourth byte become blue, green, red.
    for (int32_t i = 0; i < width; ++i, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

void writeBmpRows32(const uint8_t* row, int32_t width, uint8_t* out) {
    for (int32_t i = 0; i < width; ++i, row += 4, out += 4) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        // The fourth stored byte is written as 0.
        out[3] = 0;
    }
}

int32_t BmpWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<BmpWriteFileFrame&>(base);
    const int32_t bits = frame.bitsPerPixel(), width = frame.width(), height = frame.height();
    // RGB frames write no palette.
    const int64_t palette = frame.kind() == kRgbKind ? 0 : frame.colorsUsed();
    // E.g. 8-bit gray of width 10: offset 14 + 40 + 1024 = 1078 and rows of (80 + 31) / 32 * 4 =
    // 12 bytes.
    const int64_t offset = kFileHeaderBytes + kInfoHeaderBytes + 4 * palette;
    const int64_t m = storedRowBytes(bits, width);
    const int64_t imageBytes = m * height;
    // The file's sizes are 32-bit fields, and a delivered row is held in
    // one buffer of a 32-bit size.
    const int64_t delivered = bits == 1 ? (width + 7) / 8 : bits <= 8 ? width : int64_t{4} * width;
    if (offset + imageBytes > std::numeric_limits<uint32_t>::max() || delivered > kLargestRowBytes)
        raiseCodecError(CodecErrors::kParametersMismatch);

    std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
    uint8_t* h = head.data();
    // The BM signature as a little-endian 16-bit value.
    putLe16(h, 0x4D42);
    putLe32(h + 2, static_cast<uint32_t>(offset + imageBytes));
    putLe32(h + 10, static_cast<uint32_t>(offset));
    putLe32(h + 14, kInfoHeaderBytes);
    putLe32(h + 18, static_cast<uint32_t>(width));
    // A positive height marks rows stored bottom up; compression at 30 stays 0.
    putLe32(h + 22, static_cast<uint32_t>(height));
    // One plane.
    putLe16(h + 26, 1);
    putLe16(h + 28, static_cast<uint32_t>(bits));
    putLe32(h + 34, static_cast<uint32_t>(imageBytes));
    putLe32(h + 38, static_cast<uint32_t>(frame.resolution()[0]));
    putLe32(h + 42, static_cast<uint32_t>(frame.resolution()[1]));
    putLe32(h + 46, static_cast<uint32_t>(palette));
    // Entries are written blue, green, red with the fourth byte left 0.
    for (int64_t i = 0; i < palette; ++i) {
        uint8_t* entry = h + kFileHeaderBytes + kInfoHeaderBytes + 4 * i;
        entry[0] = frame.palette()[3 * i + 2];
        entry[1] = frame.palette()[3 * i + 1];
        entry[2] = frame.palette()[3 * i];
    }
    output().writeAt(0, head.data(), head.size(), "BMP header");

    using RowWriter = void (*)(const uint8_t*, int32_t, uint8_t*);
    // Any depth but 1, 2, 4, 8 and 24 is packed as 32 bits.
    RowWriter writer = bits == 1 ? writeBmpRows1 : bits == 2 ? writeBmpRows2 : bits == 4 ? writeBmpRows4
                       : bits == 8 ? writeBmpRows8 : bits == 24 ? writeBmpRows24 : writeBmpRows32;
    // At least the delivered bytes, in case the iterator's rows are shorter.
    DataBuffer row(static_cast<int32_t>(std::max<int64_t>(delivered, rows.getRowBytes())));
    std::vector<uint8_t> stored(static_cast<size_t>(m));
    rows.start();
    for (int32_t y = 0; y < height; ++y) {
        // Zeroed so bytes the iterator does not fill read as 0.
        std::memset(row.getData(), 0, static_cast<size_t>(row.getSize()));
        rows.getRow(row);
        // When moveOn refuses, stopWriting's result is returned and the file keeps the rows
        // already written.
        if (!moveOn(rows, y, height))
            return stopWriting(rows);
        // Zeroed each row: the packers OR bits in and padding must be 0.
        std::fill(stored.begin(), stored.end(), 0);
        writer(row.getData(), width, stored.data());
        // Image row y goes to stored row height - 1 - y, so the top row is written last in the
        // file.
        output().writeAt(offset + (height - 1 - y) * m, stored.data(), stored.size(), "BMP row");
    }
    rows.finish();
    // Side files are written only after every row is.
    frame.writeSideFiles(bits);
    return 1;
}

ReadImageFileInterface* BmpFormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface*) {
    return new BmpReadFile(this, file, correlations);
}

WriteImageFileInterface* BmpFormatCodec::createWriteFile() { return new BmpWriteFile(this); }

}  // namespace Imra
