/*
 * Reads and writes Targa images. TargaFile parses the header, the footer, the extension area and
 * the palette, and then delivers rows one at a time. Plain rows are read straight into the output
 * row and widened there; run-length rows are decoded through a TargaReadBuffer. TargaRowIterator,
 * created by the frame, refuses frames whose data cannot hold a first row, then reads the rows in
 * order after restart. TargaFileWriter builds the header from the frame's settings; begin writes
 * the header, the colour map and the footer, and writeRow then places each row into its slot,
 * starting from the last one.
 */
#include "imra/codecs/TargaCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

// Compared against footer bytes 8 to 23, without the terminating zero.
constexpr char kSignature[] = "TRUEVISION-XFILE";
constexpr int32_t kHeaderBytes = 18;
constexpr int32_t kFooterBytes = 26;
constexpr int32_t kExtensionBytes = 495;
// Sides are stored in 16-bit header fields, and setSize ignores any value outside 1 to this limit.
constexpr int32_t kLargestSide = 65534;
// Attributes types of the extension area: 3 alpha, 4 pre-multiplied alpha;
// 0 to 2 say the fourth byte is no alpha.
constexpr uint8_t kAlphaAttributes = 3;
constexpr uint8_t kPremultipliedAlphaAttributes = 4;
// Writing failed part way; the partial file goes with the writer.
constexpr CodecError kTargaWriteFailed{10, "Targa file could not be written"};

bool inSide(int32_t value) { return value >= 1 && value <= kLargestSide; }

// Whether the fourth byte of a 32-bit pixel is alpha: an extension area
// says so by its attributes type; without one, the descriptor's count of
// alpha bits (its low four bits) does.
bool declaresAlpha(uint8_t descriptor, const std::vector<uint8_t>& extension) {
    // Without an extension area, the low four bits of the descriptor count alpha bits. For
    // example, descriptor 0x28 gives 8, so the fourth byte is alpha.
    if (extension.empty())
        return (descriptor & 0x0F) != 0;
    // The attributes type is the last byte of the extension area, at index 494.
    const uint8_t attributes = extension[kExtensionBytes - 1];
    return attributes == kAlphaAttributes || attributes == kPremultipliedAlphaAttributes;
}

void expandOne555(const uint8_t* stored, uint8_t* out) {
    // The three 5-bit fields are taken highest first into out[0] to out[2]. For example, the value
    // 0x7C1F gives the fields 31, 0 and 31.
    const uint32_t pixel = le16(stored);
    out[0] = kFiveToEightBit[(pixel >> 10) & 31];
    out[1] = kFiveToEightBit[(pixel >> 5) & 31];
    out[2] = kFiveToEightBit[pixel & 31];
    out[3] = 255;
}

}  // namespace

// Has one entry for each 5-bit field value; expandOne555 uses it to index the fields.
const uint8_t kFiveToEightBit[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                                     90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                                     180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

void expandRgb555(uint8_t* row, int32_t count) {
    // Runs from the last pixel down because 2-byte inputs and 4-byte outputs share ROW. Output i,
    // at 4i, never reaches unread input j < i, at 2j. ROW must hold 4 * count bytes.
    for (int32_t i = count - 1; i >= 0; --i)
        expandOne555(row + 2 * i, row + 4 * i);
}

void bgrToRgbOpaque(uint8_t* row, int32_t count, bool keepAlpha) {
    for (int32_t i = 0; i < count; ++i, row += 4) {
        std::swap(row[0], row[2]);
        // Without keepAlpha, a fourth byte from the file is replaced by opaque 255.
        if (!keepAlpha)
            row[3] = 255;
    }
}

void TargaReadBuffer::fill(int64_t offset) {
    // The counters are reset before the seek, so a failed seek leaves nothing buffered.
    _position = _delivered = 0;
    if (_file.trySeek(offset))
        refill();
}

bool TargaReadBuffer::refill() {
    _position = 0;
    // A negative result from tryReadSome counts as 0 bytes, so both end of file and an error make
    // refill return false.
    _delivered = static_cast<int32_t>(std::max<int64_t>(_file.tryReadSome(_block, kCapacity), 0));
    return _delivered > 0;
}

bool TargaReadBuffer::readByte(uint8_t& byte) {
    if (_position >= _delivered && !refill())
        return false;
    byte = _block[_position++];
    return true;
}

// Copies across block boundaries, refilling as it goes. A false return can leave part of OUT
// already written.
bool TargaReadBuffer::read(uint8_t* out, int32_t count) {
    while (count > 0) {
        if (_position >= _delivered && !refill())
            return false;
        const int32_t n = std::min(count, _delivered - _position);
        std::memcpy(out, _block + _position, static_cast<size_t>(n));
        _position += n;
        out += n;
        count -= n;
    }
    return true;
}

void TargaFile::open(CodecFile& file) {
    _file = &file;
    // On a short header, all header bytes are zero, so hasRows later sees depth 0 and reports no
    // rows.
    if (!file.tryReadAt(0, _header, sizeof _header)) {
        std::memset(_header, 0, sizeof _header);
        return;
    }
    uint8_t footer[kFooterBytes];
    const int64_t size = file.size();
    // A footer counts only in a file of at least 44 bytes whose signature matches.
    const bool hasFooter = size >= kHeaderBytes + kFooterBytes && file.tryReadAt(size - kFooterBytes, footer, kFooterBytes) &&
                           std::memcmp(footer + 8, kSignature, 16) == 0;
    const int32_t entryBits = _header[7];
    const int32_t entryBytes = (entryBits + 7) / 8;
    // The colour map length counts only when the map type byte is non-zero. Pixels follow the
    // header, the ID field (header byte 0 bytes long) and the map. For example, ID 0 with 256
    // 24-bit entries gives 18 + 768 = 786.
    const uint32_t mapLength = _header[1] != 0 ? le16(_header + 5) : 0;
    _imageOffset = kHeaderBytes + _header[0] + int64_t{mapLength} * entryBytes;
    // The footer's first four bytes give the extension offset, and 0 means there is none. If the
    // read fails, the extension is dropped and declaresAlpha falls back to the descriptor.
    if (hasFooter && le32(footer) > 0) {
        _extension.resize(kExtensionBytes);
        if (!file.tryReadAt(le32(footer), _extension.data(), kExtensionBytes))
            _extension.clear();
    }
    const int32_t type = _header[2];
    // Types 9 to 11 are run-length forms of types 1 to 3. kModels maps 1 to palette, 2 to RGB and
    // 3 to gray; any other type gives model 0.
    _runLength = type >= 9 && type <= 11;
    static constexpr int32_t kModels[] = {0, kPaletteKind, kRgbKind, kGrayKind};
    const int32_t plainType = _runLength ? type - 8 : type;
    _colorModel = plainType >= 1 && plainType <= 3 ? kModels[plainType] : 0;
    if (_colorModel == kPaletteKind) {
        _paletteEntries = std::min<uint32_t>(mapLength, 256);
        std::vector<uint8_t> map(static_cast<size_t>(_paletteEntries) * entryBytes, 0);
        file.tryReadAt(kHeaderBytes + _header[0], map.data(), map.size());
        for (uint32_t i = 0; i < _paletteEntries; ++i) {
            const uint8_t* entry = map.data() + static_cast<size_t>(i) * entryBytes;
            uint8_t* rgb = _palette + 3 * i;
            // 15- and 16-bit entries keep the first three bytes of expandOne555. 24- and 32-bit
            // entries are stored B, G, R and are reversed. Entries of any other size leave the
            // zeroed slot.
            if (entryBits == 15 || entryBits == 16) {
                uint8_t wide[4];
                expandOne555(entry, wide);
                std::memcpy(rgb, wide, 3);
            } else if (entryBits == 24 || entryBits == 32) {
                rgb[0] = entry[2];
                rgb[1] = entry[1];
                rgb[2] = entry[0];
            }
        }
    }
    // 15-bit pixels take 2 bytes like 16-bit ones. For example, 15 becomes 16, so 2 bytes per
    // pixel; 24 gives 3 bytes, and a row of width 100 is 300 bytes.
    const int32_t depth = _header[16] == 15 ? 16 : _header[16];
    _hasAlpha = _colorModel == kRgbKind && depth > 24 && declaresAlpha(_header[17], _extension);
    _bytesPerPixel = depth / 8;
    int32_t height = 0, width = 0;
    getSize(height, width);
    _bytesPerRow = depth * width / 8;
    // Unpacked 8- and 32-bit rows already have their output size. Only the 32-bit rows need the
    // R/B swap afterwards.
    _directRead = !_runLength && (depth == 8 || depth == 32);
}

void TargaFile::getSize(int32_t& height, int32_t& width) const {
    height = le16(_header + 14);
    width = le16(_header + 12);
}

// RGB is delivered as 4 bytes per pixel, palette and gray as 1.
int32_t TargaFile::getPixelType() const { return _colorModel == kRgbKind ? kPixel32Bit : kPixel8Bit; }

int32_t TargaFile::getBitsPerPixel() const {
    // 15- and 16-bit files report 24 bits per pixel.
    return _header[16] == 15 || _header[16] == 16 ? 24 : _header[16];
}

int32_t TargaFile::getOrientation() const {
    static constexpr int32_t kOrientation[4] = {2, 3, 0, 1};
    // Descriptor bits 4 and 5 choose one of four orientation codes from this table.
    return kOrientation[(_header[17] >> 4) & 3];
}

int32_t TargaFile::getPalette(int32_t count, uint8_t* out) const {
    // A count above the entries read returns 0. Otherwise COUNT RGB triples are copied and the
    // byte count (count * 3) is returned.
    if (out == nullptr || count <= 0 || static_cast<uint32_t>(count) > _paletteEntries)
        return 0;
    std::memcpy(out, _palette, static_cast<size_t>(count) * 3);
    return count * 3;
}

bool TargaFile::hasRows() const {
    int32_t height = 0, width = 0;
    getSize(height, width);
    const int32_t depth = _header[16];
    // RGB accepts 15, 16, 24 or 32 bits, while palette and gray accept only 8. Model 0 never fits.
    const bool depthFits = _colorModel == kRgbKind ? depth == 15 || depth == 16 || depth == 24 || depth == 32
                                                   : _colorModel != 0 && depth == 8;
    return _file != nullptr && depthFits && height > 0 && width > 0;
}

// Returns an empty string when the data after the image offset could fill the first row, and a
// refusal text otherwise.
std::string TargaFile::shortDataRefusal() const {
    int32_t height = 0, width = 0;
    getSize(height, width);
    const int64_t size = _file->size();
    const int64_t room = size - _imageOffset;
    // Plain data, or run-length data whose offset lies past the end of the file, needs one whole
    // stored row. For example, a 100-pixel 24-bit row needs 300 bytes.
    if (!_runLength || room < 0)
        return room >= _bytesPerRow ? std::string()
                                    : shortPixelsText("Targa", size, _imageOffset, height, _bytesPerRow);
    // At most a run packet (a header byte and one stored pixel) of 128
    // pixels for every 1 + depth / 8 bytes.
    const int64_t outBytes = _colorModel == kRgbKind ? 4 : 1;
    // Rounding up counts a trailing partial packet. For example, 24-bit RGB with room 9 gives (9 +
    // 3) / 4 = 3 packets, at most 3 * 128 * 4 = 1536 output bytes. A width of 500 needs 2000 bytes
    // and is refused.
    const int64_t packets = (room + _bytesPerPixel) / (1 + _bytesPerPixel);
    const int64_t most = packets * 128 * outBytes, needed = int64_t{width} * outBytes;
    if (most >= needed)
        return std::string();
    return shortDataText("Targa", size, height, width,
                         std::to_string(room) + " bytes of run-length data from byte " + std::to_string(_imageOffset),
                         most, "its first row", needed);
}

void TargaFile::restart() {
    // Puts reading back at the first row. A failed seek on plain data marks it ended, so every row
    // then comes out zero-filled and not whole.
    _row = 0;
    _packetLeft = 0;
    if (_runLength) {
        _buffer = std::make_unique<TargaReadBuffer>(*_file);
        _buffer->fill(_imageOffset);
    } else {
        _ended = !_file->trySeek(_imageOffset);
    }
}

void TargaFile::storePixel(const uint8_t* stored, uint8_t* out) const {
    // 1 byte is copied as it is, and 2 bytes are expanded from 5-5-5. 3 or 4 bytes are reversed
    // from B, G, R; alpha comes from the fourth byte only with _hasAlpha and is 255 otherwise.
    switch (_bytesPerPixel) {
    case 1:
        out[0] = stored[0];
        break;
    case 2:
        expandOne555(stored, out);
        break;
    default:
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        out[3] = _bytesPerPixel == 4 && _hasAlpha ? stored[3] : 255;
    }
}

bool TargaFile::readRow(uint8_t* out) {
    if (_runLength)
        return readPacked(out);
    int32_t height = 0, width = 0;
    getSize(height, width);
    // Plain rows land in OUT and are widened in place from their end.
    const int64_t got = _ended ? 0 : std::max<int64_t>(_file->tryReadSome(out, static_cast<size_t>(_bytesPerRow)), 0);
    if (got < _bytesPerRow)
        std::memset(out + got, 0, static_cast<size_t>(_bytesPerRow - got));
    const bool whole = got >= _bytesPerRow;
    if (_directRead) {
        if (_bytesPerPixel == 4)
            bgrToRgbOpaque(out, width, _hasAlpha);
    } else if (_bytesPerPixel == 2) {
        expandRgb555(out, width);
    } else {
        // 24-bit rows are widened from the last pixel down so that 4-byte outputs never cover
        // unread 3-byte inputs. The three bytes are copied out first because pixel i's output
        // overlaps its own input for small i. OUT must hold 4 * width bytes.
        for (int32_t i = width - 1; i >= 0; --i) {
            const uint8_t* bgr = out + 3 * i;
            const uint8_t b = bgr[0], g = bgr[1], r = bgr[2];
            uint8_t* rgba = out + 4 * i;
            rgba[0] = r;
            rgba[1] = g;
            rgba[2] = b;
            rgba[3] = 255;
        }
    }
    return whole;
}

bool TargaFile::readPacked(uint8_t* out) {
    int32_t height = 0, width = 0;
    getSize(height, width);
    const int32_t outBytes = _colorModel == kRgbKind ? 4 : 1;
    // A packet may run on from the previous row; data that ends early
    // leaves the rest of the row as it was.
    for (int32_t i = 0; i < width;) {
        if (_packetLeft == 0) {
            uint8_t head;
            if (!_buffer->readByte(head))
                return false;
            // The low 7 bits plus 1 give the count, and the high bit marks a repeat. For example,
            // head 0x83 gives 4 copies of one stored pixel, and head 0x02 gives 3 raw pixels.
            _packetLeft = (head & 0x7F) + 1;
            _packetRepeats = (head & 0x80) != 0;
            // A failed read clears the packet so that no later row continues from it.
            if (_packetRepeats && !_buffer->read(_runPixel, _bytesPerPixel)) {
                _packetLeft = 0;
                return false;
            }
        }
        // A packet that crosses the end of the row leaves its remainder in _packetLeft, and its
        // pixel in _runPixel, for the next row.
        const int32_t n = std::min(_packetLeft, width - i);
        for (int32_t k = 0; k < n; ++k, ++i) {
            uint8_t pixel[4];
            if (!_packetRepeats && !_buffer->read(pixel, _bytesPerPixel)) {
                _packetLeft = 0;
                return false;
            }
            storePixel(_packetRepeats ? _runPixel : pixel, out + static_cast<size_t>(outBytes) * i);
        }
        _packetLeft -= n;
    }
    return true;
}

bool TargaFile::nextRow() {
    int32_t height = 0, width = 0;
    getSize(height, width);
    // Returns false once the row just passed was the last one.
    return ++_row < height;
}

void TargaFile::finish() { _buffer.reset(); }

void TargaFileWriter::setSize(int32_t height, int32_t width) {
    // A side outside 1 to 65534 keeps the header's previous value.
    if (inSide(height))
        putLe16(_header + 14, static_cast<uint32_t>(height));
    if (inSide(width))
        putLe16(_header + 12, static_cast<uint32_t>(width));
}

int32_t TargaFileWriter::width() const { return le16(_header + 12); }
int32_t TargaFileWriter::height() const { return le16(_header + 14); }

void TargaFileWriter::setColorModel(int32_t model) {
    struct Values {
        uint8_t mapType, imageType;
        uint16_t mapLength;
        uint8_t entrySize, depth;
    };
    // The fields are map type, image type, map length, entry bits and depth. The rows are RGB
    // (type 2, 24-bit), palette (type 1, 256 24-bit entries, 8-bit) and gray (type 3, 8-bit),
    // chosen by model - 1.
    static constexpr Values kValues[] = {{0, 2, 0, 0, 24}, {1, 1, 256, 24, 8}, {0, 3, 0, 0, 8}};
    if (model < kRgbKind || model > kGrayKind)
        return;
    const Values& v = kValues[model - 1];
    _header[1] = v.mapType;
    _header[2] = v.imageType;
    putLe16(_header + 3, 0);
    putLe16(_header + 5, v.mapLength);
    _header[7] = v.entrySize;
    _header[16] = v.depth;
}

void TargaFileWriter::setPalette(int32_t byteCount, const uint8_t* rgb) {
    // A null or empty palette leaves no map, and begin then writes a zeroed one.
    _colorMap.clear();
    if (rgb == nullptr || byteCount <= 0)
        return;
    _colorMap.assign(768, 0);
    // For example, byteCount 6 gives 2 entries, stored B, G, R; the rest of the 768 bytes stays
    // zero.
    const int32_t entries = std::min(byteCount, 768) / 3;
    for (int32_t i = 0; i < entries; ++i) {
        _colorMap[3 * i] = rgb[3 * i + 2];
        _colorMap[3 * i + 1] = rgb[3 * i + 1];
        _colorMap[3 * i + 2] = rgb[3 * i];
    }
    // Switches the header to a palette image unless its type is already 1.
    if (_header[2] != 1)
        setColorModel(kPaletteKind);
}

bool TargaFileWriter::isComplete() const { return _header[2] != 0 && inSide(width()) && inSide(height()); }

// Writes the header and the map at 0, then the footer after the space of all rows, so the file has
// its full length before any row is placed. For example, 100 by 50 pixels at depth 24 with no map
// gives offset 18, rows of 300 bytes, and the footer at 18 + 15000.
bool TargaFileWriter::begin(CodecFile& file) {
    _file = &file;
    if (!file.isOpen() || !isComplete())
        return false;
    std::vector<uint8_t> head(_header, _header + kHeaderBytes);
    if (_header[1] == 1) {
        // With 24-bit entries and 256 of them, this is exactly the 768 bytes of _colorMap.
        const size_t mapBytes = static_cast<size_t>(_header[7] / 8) * le16(_header + 5);
        std::vector<uint8_t> map = _colorMap;
        map.resize(mapBytes, 0);
        head.insert(head.end(), map.begin(), map.end());
    }
    _imageOffset = static_cast<int64_t>(head.size());
    _bytesPerRow = _header[16] / 8 * width();
    uint8_t footer[kFooterBytes] = {};
    std::memcpy(footer + 8, kSignature, 16);
    // The extension and developer offsets stay zero, and the signature is followed by '.' and a
    // zero byte.
    footer[24] = '.';
    _rowsWritten = 0;
    return file.trySeek(0) && file.tryWrite(head.data(), head.size()) &&
           file.trySeek(_imageOffset + int64_t{_bytesPerRow} * height()) && file.tryWrite(footer, sizeof footer);
}

bool TargaFileWriter::writeRow(uint8_t* row) {
    // A refused call also counts, so calls beyond the height keep failing.
    if (_file == nullptr || _rowsWritten >= height()) {
        ++_rowsWritten;
        return false;
    }
    // RGBA input is packed in place to B, G, R from the front. Output 3i never reaches unread
    // input 4j with j > i.
    if (_header[16] == 24) {
        for (int32_t i = 0; i < width(); ++i) {
            const uint8_t r = row[4 * i], g = row[4 * i + 1], b = row[4 * i + 2];
            row[3 * i] = b;
            row[3 * i + 1] = g;
            row[3 * i + 2] = r;
        }
    }
    // The first row given goes into the last slot. For example, with height 50, row 0 is written
    // at offset + 49 * bytes per row.
    const int64_t slot = _imageOffset + int64_t{height() - 1 - _rowsWritten} * _bytesPerRow;
    ++_rowsWritten;
    return _file->trySeek(slot) && _file->tryWrite(row, static_cast<size_t>(_bytesPerRow));
}

TargaReadFile::TargaReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                             CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    // The frame count is set only when the file opened.
    if (openFile(_handle)) {
        _targa.open(_handle);
        setFrameCount(1);
    }
}

ReadImageFileFrameInterface* TargaReadFile::makeFrame(int32_t) {
    return new TargaReadFileFrame(_targa, getCorrelations());
}

TargaReadFileFrame::TargaReadFileFrame(TargaFile& targa, const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _targa(targa) {
    FrameLayout layout;
    targa.getSize(layout.height, layout.width);
    layout.kind = targa.getColorModel();
    layout.pixelType = targa.getPixelType();
    layout.bitsPerPixel = targa.getBitsPerPixel();
    layout.orientation = targa.getOrientation();
    setLayout(layout);
    std::vector<uint8_t> palette(3 * static_cast<size_t>(targa.getPaletteSize()));
    if (!palette.empty()) {
        targa.getPalette(targa.getPaletteSize(), palette.data());
        setPalette(palette.data(), targa.getPaletteSize());
    }
    const Vector2d unitPixels(1.0, 1.0);
    addSideFileCorrelations(correlations, &unitPixels, 3);
}

RowIteratorInterface* TargaReadFileFrame::createRowIterator() {
    // A file with no usable rows yields no iterator.
    if (!_targa.hasRows())
        return nullptr;
    return new TargaRowIterator(_targa, layout().height, layout().width, layout().kind == kRgbKind ? 32 : 8);
}

FormatCodecPropertyInterface* TargaReadFileFrame::getPropertyById(int32_t id) {
    return id == kCorrelationProperty ? CodecReadFrame::getPropertyById(id) : nullptr;
}

TargaRowIterator::TargaRowIterator(TargaFile& targa, int32_t height, int32_t width, int32_t bits)
    : CodecRowIterator(height, width, bits), _targa(targa) {
    // When limitFrame fails, the short-data check is skipped.
    if (!limitFrame("Targa"))
        return;
    const std::string refusal = targa.shortDataRefusal();
    if (!refusal.empty())
        refuseRows(refusal);
}

void TargaRowIterator::readRow(int32_t row, uint8_t* out) {
    // Rows come in order from the first, which start has put the file at.
    if (!_targa.readRow(out))
        failShortRow("Targa", row);
    _targa.nextRow();
}

TargaWriteFileFrame::TargaWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations) {}

void TargaWriteFileFrame::setSize(int32_t height, int32_t width) {
    CodecWriteFrame::setSize(height, width);
    _targa.setSize(height, width);
}

void TargaWriteFileFrame::setDataModelKind(int32_t kind) {
    if (kind < kRgbKind || kind > kGrayKind)
        raiseCodecError(CodecErrors::kInvalidColorModel);
    _kind = kind;
    _targa.setColorModel(kind);
}

void TargaWriteFileFrame::setStorageBits(int32_t bits) {
    // Before a kind is set, 8 or 32 bits are accepted; RGB then takes only 32 and the other kinds
    // only 8.
    const bool allowed = _kind == 0 ? bits == 8 || bits == 32 : _kind == kRgbKind ? bits == 32 : bits == 8;
    if (!allowed)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
    _storageBits = bits;
    _targa.setBytesPerPixel(bits);
}

void TargaWriteFileFrame::setBitsPerPixel(int32_t bits) {
    // Only checks the value; nothing is stored.
    const bool allowed = _kind == 0           ? bits == 8 || bits == 24 || bits == 32
                         : _kind == kRgbKind ? bits == 24 || bits == 32
                                             : bits == 8;
    if (!allowed)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
}

void TargaWriteFileFrame::setPalette(const uint8_t* entries) {
    // _paletteSize entries go into a zeroed buffer so that the writer always receives 768 bytes. A
    // null ENTRIES still sets an all-zero palette.
    uint8_t staged[1024] = {};
    if (entries != nullptr)
        std::memcpy(staged, entries, static_cast<size_t>(_paletteSize) * 3);
    CodecWriteFrame::setPalette(entries);
    _targa.setPalette(768, staged);
}

TargaWriteFile::TargaWriteFile(ImageFormatCodec* codec) : CodecWriteFileOf(codec, &CodecErrors::kTargaSingleFrame) {}

CodecWriteFrame* TargaWriteFile::makeFrame() {
    return new TargaWriteFileFrame(this, newSideFileCorrelations());
}

void TargaWriteFile::checkFrame(CodecWriteFrame& frame, RowIteratorInterface& rows) {
    requireRowDimensions(rows);
    requireConsistent(frame);
}

int32_t TargaWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<TargaWriteFileFrame&>(base);
    TargaFileWriter& targa = frame.targa();
    if (!targa.begin(output()))
        raiseCodecError(kTargaWriteFailed);
    // Writes no more rows than the frame's height, even if the iterator has more.
    const int32_t count = std::min(rows.getNumRows(), frame.height());
    // The buffer holds at least 4 bytes per pixel because writeRow reads RGBA input at depth 24.
    DataBuffer row(std::max(rows.getRowBytes(), 4 * frame.width()));
    rows.start();
    for (int32_t y = 0; y < count; ++y) {
        rows.getRow(row);
        if (!targa.writeRow(row.getData()))
            raiseCodecError(kTargaWriteFailed);
        // When moveOn says stop, stopWriting decides the result instead of finishing the rows.
        if (!moveOn(rows, y, count))
            return stopWriting(rows);
    }
    rows.finish();
    frame.writeSideFiles(8);
    return 1;
}

ReadImageFileInterface* TargaFormatCodec::createReadFile(const FileSpecifier& file,
                                                         CorrelationPropertySetIterator* correlations,
                                                         CorrelationFileLocatorInterface*) {
    return new TargaReadFile(this, file, correlations);
}

WriteImageFileInterface* TargaFormatCodec::createWriteFile() { return new TargaWriteFile(this); }

}  // namespace Imra
