#include "imra/codecs/PictCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

constexpr int64_t kPreamble = 512;
constexpr int32_t kEndOfPicture = 0x00FF;
// A packed row may run this far past its row size before it is refused.
constexpr int32_t kPackedSlack = 100;
constexpr int32_t kDitherFlag = 0x40;
constexpr int64_t kLargestFile = std::numeric_limits<int32_t>::max();

// What the walk does with an opcode's operands.
enum class Operands : uint8_t {
    kSkip,           // N bytes
    kSizedRegion,    // a 2-byte size that counts itself
    kLength16,       // N bytes, then a 2-byte length and that many bytes
    kLength32,       // a 4-byte length and that many bytes
    kText,           // N bytes, then a 1-byte count and that many bytes
    kHigh,           // (opcode >> 7) & 0xFF bytes
    kPattern,
    kOpColor,
    kPixels,
    kPixelsInRegion,
    kDirectPixels,
};

struct OpcodeRange {
    uint16_t first;
    uint16_t last;
    Operands operands;
    uint8_t n;
};

// The first range holding an opcode decides; opcodes in no range have no
// operands. HeaderOp (0x0C00) skips its 24 bytes by the 0x0100-0x7FFF rule.
constexpr OpcodeRange kOpcodes[] = {
    {0x0001, 0x0001, Operands::kSizedRegion, 0},  // Clip
    {0x0002, 0x0002, Operands::kSkip, 8},         // BkPat
    {0x0003, 0x0003, Operands::kSkip, 2},         // TxFont
    {0x0004, 0x0004, Operands::kSkip, 1},         // TxFace
    {0x0005, 0x0005, Operands::kSkip, 2},         // TxMode
    {0x0006, 0x0007, Operands::kSkip, 4},         // SpExtra, PnSize
    {0x0008, 0x0008, Operands::kSkip, 2},         // PnMode
    {0x0009, 0x000A, Operands::kSkip, 8},         // PnPat, FillPat
    {0x000B, 0x000C, Operands::kSkip, 4},         // OvSize, Origin
    {0x000D, 0x000D, Operands::kSkip, 2},         // TxSize
    {0x000E, 0x000F, Operands::kSkip, 4},         // FgColor, BkColor
    {0x0010, 0x0010, Operands::kSkip, 8},         // TxRatio
    {0x0011, 0x0011, Operands::kSkip, 1},         // VersionOp
    {0x0012, 0x0014, Operands::kPattern, 0},      // BkPixPat, PnPixPat, FillPixPat
    {0x0015, 0x0016, Operands::kSkip, 2},         // PnLocHFrac, ChExtra
    {0x001A, 0x001B, Operands::kSkip, 6},         // RGBFgCol, RGBBkCol
    {0x001D, 0x001D, Operands::kSkip, 6},         // HiliteColor
    {0x001F, 0x001F, Operands::kOpColor, 0},      // OpColor
    {0x0020, 0x0020, Operands::kSkip, 8},         // Line
    {0x0021, 0x0021, Operands::kSkip, 4},         // LineFrom
    {0x0022, 0x0022, Operands::kSkip, 6},         // ShortLine
    {0x0023, 0x0023, Operands::kSkip, 2},         // ShortLineFrom
    {0x0024, 0x0027, Operands::kLength16, 0},     // reserved
    {0x0028, 0x0028, Operands::kText, 4},         // LongText
    {0x0029, 0x002A, Operands::kText, 1},         // DHText, DVText
    {0x002B, 0x002B, Operands::kText, 2},         // DHDVText
    {0x002C, 0x002F, Operands::kLength16, 0},     // fontName, lineJustify, glyphState, reserved
    {0x0030, 0x0037, Operands::kSkip, 8},         // rectangles
    {0x0040, 0x0047, Operands::kSkip, 8},         // rounded rectangles
    {0x0050, 0x0057, Operands::kSkip, 8},         // ovals
    {0x0060, 0x0067, Operands::kSkip, 12},        // arcs
    {0x0068, 0x006F, Operands::kSkip, 4},         // sameArc
    {0x0070, 0x0077, Operands::kSizedRegion, 0},  // polygons
    {0x0080, 0x0087, Operands::kSizedRegion, 0},  // regions
    {0x0090, 0x0090, Operands::kPixels, 0},       // BitsRect
    {0x0091, 0x0091, Operands::kPixelsInRegion, 0},
    {0x0092, 0x0097, Operands::kLength16, 0},
    {0x0098, 0x0098, Operands::kPixels, 0},  // PackBitsRect
    {0x0099, 0x0099, Operands::kPixelsInRegion, 0},
    {0x009A, 0x009A, Operands::kDirectPixels, 0},  // DirectBitsRect
    {0x009B, 0x009F, Operands::kLength16, 0},      // DirectBitsRgn, reserved
    {0x00A0, 0x00A0, Operands::kSkip, 2},          // ShortComment
    {0x00A1, 0x00A1, Operands::kLength16, 2},      // LongComment
    {0x00A2, 0x00AF, Operands::kLength16, 0},
    {0x00D0, 0x00FE, Operands::kLength32, 0},
    {0x0100, 0x7FFF, Operands::kHigh, 0},
    {0x8100, 0xFFFF, Operands::kLength32, 0},
};

const OpcodeRange* findOpcode(int32_t opcode) {
    for (const OpcodeRange& range : kOpcodes) {
        if (opcode >= range.first && opcode <= range.last)
            return &range;
    }
    return nullptr;
}

// Thrown by the walk when the picture is one it does not draw.
struct Unreadable {};
// Thrown by the walk when the file ends inside the picture's data.
struct EndsEarly {};
// Thrown by the walk when the pixels collected so far, BYTES, are beyond
// the limit.
struct BeyondLimit {
    int64_t bytes;
};

}  // namespace

PictRect PictRect::clippedTo(const PictRect& other) const {
    return {std::max(top, other.top), std::max(left, other.left), std::min(bottom, other.bottom),
            std::min(right, other.right)};
}

PictTransferMode::PictTransferMode(int32_t mode, const uint16_t opColor[3]) : _mode(mode & ~kDitherFlag) {
    std::memcpy(_opColor, opColor, sizeof _opColor);
}

void PictTransferMode::apply(const uint16_t s[3], uint16_t d[3]) const {
    const auto all = [](const uint16_t* c, uint16_t v) { return c[0] == v && c[1] == v && c[2] == v; };
    const bool black = all(s, 0), white = all(s, 0xFFFF);
    const auto set = [d](const uint16_t* c) { std::memcpy(d, c, 3 * sizeof(uint16_t)); };
    switch (_mode) {
    case 0:
        set(s);
        return;
    case 1:  // srcOr
        if (black)
            set(_foreground);
        return;
    case 3:  // srcBic
        if (black)
            set(_background);
        return;
    case 4:  // notSrcCopy
        if (white)
            set(_foreground);
        else if (black)
            set(_background);
        return;
    case 5:  // notSrcOr
        if (white)
            set(_foreground);
        return;
    case 7:  // notSrcBic
        if (white)
            set(_background);
        return;
    case 36:  // transparent
        if (!white)
            set(s);
        return;
    default:
        break;
    }
    for (int c = 0; c < 3; ++c) {
        const int64_t sc = s[c], dc = d[c], w = _opColor[c];
        int64_t v;
        switch (_mode) {
        case 2:  // srcXor
            v = dc ^ (~sc & 0xFFFF);
            break;
        case 6:  // notSrcXor
            v = dc ^ sc;
            break;
        case 32:  // blend
            v = w * sc / 65536 + (65536 - w) * dc / 65536;
            break;
        case 33:  // addPin
            v = std::min(w, sc + dc);
            break;
        case 34:  // addOver
            v = sc + dc;
            break;
        case 35:  // subPin
            v = std::max(w, dc - sc);
            break;
        case 37:  // addMax
            v = std::max(dc, sc);
            break;
        case 38:  // subOver
            v = dc - sc;
            break;
        case 39:  // adMin
            v = std::min(dc, sc);
            break;
        default:
            v = black ? 0 : 0xFFFF;
            break;
        }
        d[c] = static_cast<uint16_t>(v & 0xFFFF);
    }
}

PictColorTable PictOperation::colorTable(const uint8_t* bytes) const {
    PictColorTable table;
    if (tableAt == kBitmapTable) {
        // Bitmaps: 0 white, 1 black.
        for (uint16_t& c : table.colors[0])
            c = 0xFFFF;
        table.size = 2;
        return table;
    }
    // The seed, the flags (by position when the high bit is set), the
    // entries less one, then value, red, green, blue for each entry.
    const uint8_t* at = bytes + tableAt + 4;
    const bool byPosition = (be16(at) & 0x8000) != 0;
    const int32_t entries = be16(at + 2) + 1;
    at += 4;
    for (int32_t i = 0; i < entries; ++i, at += 8) {
        const int32_t position = byPosition ? i : be16(at);
        if (position < 256) {
            for (int c = 0; c < 3; ++c)
                table.colors[position][c] = static_cast<uint16_t>(be16(at + 2 + 2 * c));
        }
    }
    table.size = std::min(entries, 256);
    return table;
}

void PictOperation::colorsAt(const uint8_t* line, int32_t column, int32_t count, const PictColorTable& table,
                             uint16_t* out) const {
    switch (pixelType) {
    case 8:
        for (int32_t x = column; x < column + count; ++x, out += 3)
            std::memcpy(out, table.colors[line[x]], 3 * sizeof(uint16_t));
        return;
    case 16:
        for (int32_t x = column; x < column + count; ++x, out += 3) {
            const uint32_t v = be16(line + 2 * x);
            out[0] = static_cast<uint16_t>(((v >> 10) & 31) << 11);
            out[1] = static_cast<uint16_t>(((v >> 5) & 31) << 11);
            out[2] = static_cast<uint16_t>((v & 31) << 11);
        }
        return;
    default: {
        // Component planes, one row each: alpha first when there are four.
        const int32_t width = bounds.width();
        const uint8_t* red = line + (components >= 4 ? width : 0);
        for (int32_t x = column; x < column + count; ++x, out += 3) {
            out[0] = static_cast<uint16_t>(red[x] << 8);
            out[1] = static_cast<uint16_t>(red[width + x] << 8);
            out[2] = static_cast<uint16_t>(red[2 * width + x] << 8);
        }
        return;
    }
    }
}

void PictDecoder::RowUnpacker::start(const PictOperation& operation) {
    _operation = &operation;
    _at = _bytes + std::min<size_t>(operation.dataAt, static_cast<size_t>(_end - _bytes));
    _rowsLeft = std::max(operation.bounds.height(), 0);
    _stored.resize(static_cast<size_t>(operation.storedRowBytes));
    _row.resize(static_cast<size_t>(operation.rowBytes));
}

const uint8_t* PictDecoder::RowUnpacker::next() {
    if (_rowsLeft <= 0)
        return nullptr;
    --_rowsLeft;
    const PictOperation& op = *_operation;
    const size_t held = static_cast<size_t>(_end - _at);
    if (!op.packed) {
        if (held < _stored.size())
            return nullptr;
        if (!_stored.empty())
            std::memcpy(_stored.data(), _at, _stored.size());
        _at += _stored.size();
    } else {
        const size_t countBytes = op.wideCount ? 2 : 1;
        if (held < countBytes)
            return nullptr;
        const size_t packed = op.wideCount ? be16(_at) : *_at;
        if (held - countBytes < packed)
            return nullptr;
        _at += countBytes;
        const uint8_t* in = _at;
        const uint8_t* end = in + packed;
        _at = end;
        // The row in locals: bytes written through it cannot be taken for
        // this object's own fields.
        uint8_t* const stored = _stored.data();
        const size_t size = _stored.size();
        std::fill(stored, stored + size, 0);
        // PackBits in units of UNIT bytes: a flag of 128 or more repeats the
        // next unit 257 - flag times, a smaller one copies flag + 1 units.
        // What would pass the row's end is dropped.
        const size_t unit = op.pixelSize == 16 ? 2 : 1;
        size_t o = 0;
        while (in < end && o < size) {
            const int32_t flag = *in++;
            if (flag >= 128) {
                if (static_cast<size_t>(end - in) < unit)
                    break;
                const size_t repeat = std::min<size_t>(257 - flag, (size - o) / unit);
                if (unit == 1) {
                    // Runs are short: a loop beats a call.
                    for (size_t n = 0; n < repeat; ++n)
                        stored[o++] = *in;
                } else {
                    for (size_t n = 0; n < repeat; ++n, o += unit)
                        std::memcpy(stored + o, in, unit);
                }
                in += unit;
            } else {
                const size_t bytes = std::min<size_t>(static_cast<size_t>(flag + 1) * unit, end - in);
                const size_t kept = std::min(bytes, size - o);
                std::memcpy(stored + o, in, kept);
                o += kept;
                in += bytes;
            }
        }
    }
    if (_row.empty())
        return _row.data();
    if (op.pixelSize < 8) {
        unpackBits();
    } else {
        const size_t kept = std::min(_row.size(), _stored.size());
        std::memcpy(_row.data(), _stored.data(), kept);
        std::memset(_row.data() + kept, 0, _row.size() - kept);
    }
    return _row.data();
}

void PictDecoder::RowUnpacker::unpackBits() {
    // One byte a pixel, most significant bits first.
    const int32_t pixelSize = _operation->pixelSize;
    const int32_t perByte = 8 / pixelSize, mask = (1 << pixelSize) - 1;
    const int32_t width = _operation->rowBytes;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(width, int64_t{_operation->storedRowBytes} * perByte));
    for (int32_t x = 0; x < count; ++x) {
        const int32_t shift = 8 - pixelSize * (x % perByte + 1);
        _row[x] = static_cast<uint8_t>((_stored[x / perByte] >> shift) & mask);
    }
    std::memset(_row.data() + count, 0, static_cast<size_t>(width - count));
}

// A walk over the picture's bytes; every read is bounded by them and throws
// EndsEarly past the end.
class PictDecoder::Walk {
public:
    Walk(PictDecoder& decoder, const uint8_t* bytes, int64_t size) : _decoder(decoder), _bytes(bytes), _size(size) {}

    void run();

private:
    struct PixelMap {
        PictRect bounds;
        int32_t packType = 0;
        int32_t pixelSize = 0;
        int32_t components = 0;
    };

    void need(int64_t n) const {
        if (n < 0)
            throw Unreadable();
        if (_at + n > _size)
            throw EndsEarly();
    }
    int32_t u8() {
        need(1);
        return _bytes[_at++];
    }
    int32_t u16() {
        need(2);
        const int32_t v = be16(_bytes + _at);
        _at += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        const uint32_t v = be32(_bytes + _at);
        _at += 4;
        return v;
    }
    void skip(int64_t n) {
        need(n);
        _at += n;
    }
    PictRect rect() {
        PictRect r;
        r.top = static_cast<int16_t>(u16());
        r.left = static_cast<int16_t>(u16());
        r.bottom = static_cast<int16_t>(u16());
        r.right = static_cast<int16_t>(u16());
        return r;
    }

    void operands(int32_t opcode);
    void pattern();
    void pixels(bool region);
    void directPixels();
    PixelMap pixelMap();
    // Passes over a colour table; notes in OUT, unless it is null, where
    // it lies.
    void colorTable(PictOperation* out);
    // Passes over HEIGHT rows of WIDTH pixels of PIXEL_SIZE bits, stored
    // ROW_SIZE bytes a row (packed unless ROW_SIZE is below 8 or PACK_TYPE
    // is 1), by their counts; notes in OUT, unless it is null, where they
    // lie and how they unpack.
    void passRows(int32_t rowSize, int32_t pixelSize, int32_t packType, int32_t width, int32_t height,
                  PictOperation* out);
    void collect(PictOperation& operation, const PictRect& source, const PictRect& destination);

    PictDecoder& _decoder;
    const uint8_t* _bytes;
    int64_t _size;
    int64_t _at = kPreamble;
    bool _oneByteOpcodes = false;
    bool _aligned = false;
    uint16_t _opColor[3] = {0, 0, 0};
    int64_t _collectedBytes = 0;
};

void PictDecoder::Walk::run() {
    skip(2);
    _decoder._frame = rect();
    while (u8() == 0) {
    }
    --_at;
    if (u8() != 0x11)
        throw Unreadable();
    const int32_t version = u8();
    if (version == 1) {
        _oneByteOpcodes = true;
    } else if (version == 2 && _at < _size && _bytes[_at] == 0xFF) {
        ++_at;
        _aligned = true;
    }
    for (;;) {
        if (_aligned && ((_at - kPreamble) & 1) != 0)
            ++_at;
        const int32_t opcode = _oneByteOpcodes ? u8() : u16();
        if (opcode == kEndOfPicture)
            return;
        operands(opcode);
    }
}

void PictDecoder::Walk::operands(int32_t opcode) {
    const OpcodeRange* range = findOpcode(opcode);
    if (range == nullptr)
        return;
    switch (range->operands) {
    case Operands::kSkip:
        skip(range->n);
        return;
    case Operands::kSizedRegion:
        skip(std::max(u16() - 2, 0));
        return;
    case Operands::kLength16:
        skip(range->n);
        skip(u16());
        return;
    case Operands::kLength32:
        skip(u32());
        return;
    case Operands::kText:
        skip(range->n);
        skip(u8());
        return;
    case Operands::kHigh:
        skip((opcode >> 7) & 0xFF);
        return;
    case Operands::kPattern:
        pattern();
        return;
    case Operands::kOpColor:
        for (uint16_t& c : _opColor)
            c = static_cast<uint16_t>(u16());
        return;
    case Operands::kPixels:
    case Operands::kPixelsInRegion:
        pixels(range->operands == Operands::kPixelsInRegion);
        return;
    case Operands::kDirectPixels:
        directPixels();
        return;
    }
}

void PictDecoder::Walk::pattern() {
    const int64_t typeAt = _at;
    const int32_t type = u16();
    if (type == 1) {
        skip(8);
        const int32_t rowSize = u16();
        const PixelMap map = pixelMap();
        colorTable(nullptr);
        passRows(rowSize, map.pixelSize, map.packType, map.bounds.width(), map.bounds.height(), nullptr);
    } else if (type == 2) {
        // The pattern and its RGB colour; the alignment of two-byte
        // opcodes takes the last byte.
        _at = typeAt + 15;
        need(0);
    }
}

PictDecoder::Walk::PixelMap PictDecoder::Walk::pixelMap() {
    PixelMap map;
    map.bounds = rect();
    skip(2);  // version
    map.packType = u16();
    skip(12);  // pack size, resolutions
    skip(2);   // pixel type
    map.pixelSize = u16();
    map.components = u16();
    skip(2 + 12);  // component size, plane bytes, table handle, reserved
    return map;
}

void PictDecoder::Walk::colorTable(PictOperation* out) {
    if (out != nullptr)
        out->tableAt = static_cast<uint32_t>(_at);
    skip(4 + 2);  // seed, flags
    const int32_t entries = u16() + 1;
    skip(int64_t{entries} * 8);
}

void PictDecoder::Walk::pixels(bool region) {
    PictOperation operation;
    const int32_t rowField = u16();
    int32_t pixelSize = 1, packType = 0;
    if ((rowField & 0x8000) != 0) {
        const PixelMap map = pixelMap();
        operation.bounds = map.bounds;
        pixelSize = map.pixelSize;
        packType = map.packType;
        colorTable(&operation);
    } else {
        operation.bounds = rect();
        operation.tableAt = PictOperation::kBitmapTable;
    }
    if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8)
        throw Unreadable();
    const PictRect source = rect(), destination = rect();
    operation.mode = static_cast<uint16_t>(u16());
    if (region)
        skip(std::max(u16() - 2, 0));
    operation.pixelType = 8;
    operation.components = 1;
    passRows(rowField, pixelSize, packType, operation.bounds.width(), operation.bounds.height(), &operation);
    collect(operation, source, destination);
}

void PictDecoder::Walk::directPixels() {
    PictOperation operation;
    skip(6);  // base address, row size
    const PixelMap map = pixelMap();
    if (map.pixelSize != 16 && map.pixelSize != 32)
        throw Unreadable();
    operation.bounds = map.bounds;
    operation.pixelType = static_cast<uint8_t>(map.pixelSize);
    operation.components = static_cast<uint8_t>(std::clamp(map.components, 0, 255));
    const PictRect source = rect(), destination = rect();
    operation.mode = static_cast<uint16_t>(u16());
    passRows(0, map.pixelSize, map.packType, map.bounds.width(), map.bounds.height(), &operation);
    collect(operation, source, destination);
}

void PictDecoder::Walk::passRows(int32_t rowSize, int32_t pixelSize, int32_t packType, int32_t width,
                                 int32_t height, PictOperation* out) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int32_t unpacked = pixelSize == 16 ? 2 * width : pixelSize == 32 ? 4 * width : width;
    if (pixelSize <= 8)
        rowSize &= 0x7FFF;
    if (rowSize == 0)
        rowSize = unpacked;
    const bool packed = rowSize >= 8 && packType != 1;
    // Counts are two bytes for rows over 250 bytes, whatever the pixel size
    // (direct pixels of narrow pictures carry one-byte counts).
    const bool wideCount = rowSize > 250;
    if (out != nullptr) {
        // Everything collected must fit the size limit together.
        const int64_t bytes = int64_t{unpacked} * height;
        _collectedBytes += bytes;
        if (bytes > 0 && (!fitsPixelLimit(height, unpacked) || _collectedBytes > codecPixelLimit()))
            throw BeyondLimit{_collectedBytes};
        out->pixelSize = static_cast<uint8_t>(pixelSize);
        out->rowBytes = unpacked;
        out->dataAt = static_cast<uint32_t>(_at);
        out->storedRowBytes = rowSize;
        out->packed = packed;
        out->wideCount = wideCount;
    }
    if (!packed) {
        skip(int64_t{rowSize} * height);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t count = wideCount ? u16() : u8();
        if (count > rowSize + kPackedSlack)
            throw Unreadable();
        skip(count);
    }
}

void PictDecoder::Walk::collect(PictOperation& operation, const PictRect& source, const PictRect& destination) {
    operation.source = source.clippedTo(operation.bounds);
    operation.destination = destination.clippedTo(_decoder._frame);
    std::memcpy(operation.opColor, _opColor, sizeof _opColor);
    const bool first = _decoder._operations.empty();
    _decoder._outputDepth = first && operation.indexed() && operation.components == 1 ? 8 : 24;
    _decoder._operations.push_back(std::move(operation));
}

bool PictDecoder::open(CodecFile& file) {
    _collecting = true;
    const bool parsed = parse(file);
    if (parsed)
        decide();
    else
        drop();
    // An 8-bit picture is drawn now: its palette counts the indexes its
    // rows hold. A colour one keeps the file's bytes until it is drawn.
    if (_collecting && _outputBits == 8) {
        render();
        if (!_failure.empty())
            drop();
    }
    if (!_collecting)
        _bytes.reset();
    return hasImage();
}

bool PictDecoder::parse(CodecFile& file) {
    try {
        // The whole file in one buffer of its size, read once.
        _size = file.size();
        if (_size < 0 || _size > kLargestFile)
            return false;
        _bytes.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(_size, 1))]);
        if (!file.tryReadAt(0, _bytes.get(), static_cast<size_t>(_size)))
            return false;
        Walk(*this, _bytes.get(), _size).run();
        return true;
    } catch (const BeyondLimit& beyond) {
        _collectedBeyondLimit = beyond.bytes;
        _operations.clear();
        return true;
    } catch (const EndsEarly&) {
        _failure = endsEarlyText();
        return false;
    } catch (const Unreadable&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string PictDecoder::endsEarlyText() const {
    return "PICT file of " + std::to_string(_size) + " bytes ends inside its picture's data";
}

void PictDecoder::drop() {
    _operations.clear();
    _operations.shrink_to_fit();
    _collecting = false;
    _width = _height = 0;
    _outputBits = 0;
    _palette.clear();
}

void PictDecoder::refuse(const std::string& reason) {
    drop();
    _width = _frame.width();
    _height = _frame.height();
    _outputBits = 24;
    _refusal = reason;
}

void PictDecoder::decide() {
    if (_frame.width() <= 0 || _frame.height() <= 0)
        return drop();
    // A picture beyond a limit keeps its size; its rows are refused.
    if (_collectedBeyondLimit > 0)
        return refuse(bufferLimitText("PICT", _frame.height(), _frame.width(), "its pixel data",
                                      _collectedBeyondLimit));
    // Every row is delivered whole, drawn or not.
    if (!fitsPixelLimit(_frame.height(), _frame.width()))
        return refuse(frameLimitText("PICT", _frame.height(), _frame.width()));
    if (_operations.empty())
        return drop();
    for (const PictOperation& operation : _operations) {
        if (operation.source.left != operation.destination.left ||
            operation.source.right != operation.destination.right)
            return drop();
    }
    _width = _frame.width();
    _height = _frame.height();
    _outputBits = 24;
    decideDepth();
    // Only the part of the frame that the operations draw into is held:
    // three planes of 16-bit channels, or one index a pixel.
    PictRect box{_height, _width, 0, 0};
    for (const PictOperation& operation : _operations) {
        const PictRect& d = operation.destination;
        const int32_t rows = operation.drawnRows();
        if (rows <= 0)
            continue;
        box = {std::min(box.top, d.top - _frame.top), std::min(box.left, d.left - _frame.left),
               std::max(box.bottom, d.top - _frame.top + rows), std::max(box.right, d.right - _frame.left)};
    }
    _box = box.width() > 0 && box.height() > 0 ? box : PictRect();
    const int32_t pixelBytes = _outputBits == 8 ? 1 : 6;
    if (_box.width() > 0 && !fitsPixelLimit(_box.height(), int64_t{pixelBytes} * _box.width()))
        refuse(bufferLimitText("PICT", _height, _width,
                               "its drawn box of " + std::to_string(_box.width()) + " x " +
                                   std::to_string(_box.height()) + " pixels",
                               int64_t{pixelBytes} * _box.width() * _box.height()));
}

void PictDecoder::decideDepth() {
    if (_outputDepth != 8)
        return;
    // One indexed operation copied over the whole frame stays indexed; drawn
    // with another mode, or leaving pixels white, it is composed in colour.
    const PictOperation& only = _operations.front();
    const bool covers = only.destination.left == _frame.left && only.destination.right == _frame.right &&
                        only.destination.top == _frame.top && only.drawnRows() == _frame.height();
    if ((only.mode & ~kDitherFlag) != 0 || !covers)
        return;
    _outputBits = 8;
}

void PictDecoder::render() {
    _collecting = false;
    // Only the box is drawn; every pixel around it is white (index 0 for
    // 8-bit output, where the one operation covers the frame).
    const size_t pixels = static_cast<size_t>(_box.width()) * _box.height();
    if (_outputBits == 8) {
        _indexes.assign(pixels, 0);
    } else {
        for (auto& plane : _planes)
            plane.assign(pixels, 0xFFFF);
    }
    // The largest index of the 8-bit output's rows, all of them.
    int32_t largest = -1;
    std::vector<uint16_t> colors(3 * static_cast<size_t>(_box.width()));
    PictColorTable table;
    RowUnpacker unpacker(_bytes.get(), _bytes.get() + _size);
    for (const PictOperation& operation : _operations) {
        if (!_failure.empty())
            break;
        const PictRect& d = operation.destination;
        const int32_t count = d.width();
        const int32_t rows = operation.drawnRows();
        const int32_t column = d.left - operation.bounds.left;
        // Rows are unpacked front to back up to the last one drawn (all of
        // them for 8-bit output); an operation that draws none unpacks none.
        const int32_t first = operation.firstRow();
        const int32_t last = _outputBits == 8 ? std::max(operation.bounds.height(), 0) : rows > 0 ? first + rows : 0;
        if (last <= 0)
            continue;
        const PictTransferMode mode(operation.mode, operation.opColor);
        if (operation.indexed() && _outputBits != 8)
            table = operation.colorTable(_bytes.get());
        unpacker.start(operation);
        for (int32_t y = 0; y < last; ++y) {
            const uint8_t* line = unpacker.next();
            if (line == nullptr) {
                // The walk found every row in the file; a row that is not
                // there is told as the file's end.
                _failure = endsEarlyText();
                break;
            }
            if (_outputBits == 8) {
                for (int32_t x = 0; x < operation.rowBytes; ++x)
                    largest = std::max<int32_t>(largest, line[x]);
            }
            if (y < first || y >= first + rows)
                continue;
            const int32_t i = y - first;
            const size_t at = static_cast<size_t>(d.top + i - _frame.top - _box.top) * _box.width() +
                              (d.left - _frame.left - _box.left);
            if (_outputBits == 8) {
                std::memcpy(&_indexes[at], line + column, static_cast<size_t>(count));
                continue;
            }
            operation.colorsAt(line, column, count, table, colors.data());
            uint16_t* red = &_planes[0][at];
            uint16_t* green = &_planes[1][at];
            uint16_t* blue = &_planes[2][at];
            const uint16_t* source = colors.data();
            for (int32_t x = 0; x < count; ++x, source += 3) {
                uint16_t destination[3] = {red[x], green[x], blue[x]};
                mode.apply(source, destination);
                red[x] = destination[0];
                green[x] = destination[1];
                blue[x] = destination[2];
            }
        }
    }
    if (_outputBits == 8) {
        // Indexes past the table are black entries of the palette.
        table = _operations.front().colorTable(_bytes.get());
        const int32_t entries = std::max(table.size, largest + 1);
        _palette.resize(3 * static_cast<size_t>(entries));
        for (int32_t i = 0; i < entries; ++i) {
            for (int c = 0; c < 3; ++c)
                _palette[3 * i + c] = static_cast<uint8_t>(table.colors[i][c] >> 8);
        }
    }
    _operations.clear();
    _operations.shrink_to_fit();
    _bytes.reset();
}

void PictDecoder::readRow(int32_t row, uint8_t* out) {
    if (row == 0 && _collecting)
        render();
    if (row < 0 || row >= _height || _collecting)
        return;
    const bool drawn = row >= _box.top && row < _box.bottom;
    const size_t at = drawn ? static_cast<size_t>(row - _box.top) * _box.width() : 0;
    if (_outputBits == 8) {
        if (drawn)
            std::memcpy(out + _box.left, _indexes.data() + at, static_cast<size_t>(_box.width()));
        return;
    }
    // White is 255 in every byte, alpha included.
    std::memset(out, 0xFF, 4 * static_cast<size_t>(_width));
    if (!drawn)
        return;
    out += 4 * static_cast<size_t>(_box.left);
    for (int32_t x = 0; x < _box.width(); ++x, out += 4) {
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>(_planes[c][at + x] >> 8);
    }
}

PictReadFile::PictReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    setFrameCount(openFile(_handle) ? 1 : 0);
}

ReadImageFileFrameInterface* PictReadFile::makeFrame(int32_t) {
    auto decoder = std::make_shared<PictDecoder>();
    decoder->open(_handle);
    return new PictReadFileFrame(std::move(decoder), getCorrelations());
}

PictReadFileFrame::PictReadFileFrame(std::shared_ptr<PictDecoder> decoder,
                                     const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _decoder(std::move(decoder)) {
    FrameLayout layout;
    layout.height = _decoder->height();
    layout.width = _decoder->width();
    const bool indexed = _decoder->outputBits() == 8;
    layout.kind = indexed ? kPaletteKind : kRgbKind;
    layout.pixelType = indexed ? kPixel8Bit : kPixel32Bit;
    layout.bitsPerPixel = indexed ? 8 : 24;
    setLayout(layout);
    if (indexed)
        setPalette(_decoder->palette().data(), static_cast<int32_t>(_decoder->palette().size() / 3));
    addSideFileCorrelations(correlations);
}

RowIteratorInterface* PictReadFileFrame::createRowIterator() {
    return _decoder->hasImage() ? new PictRowIterator(_decoder) : nullptr;
}

FormatCodecPropertyInterface* PictReadFileFrame::getPropertyById(int32_t id) {
    return id == kCorrelationProperty ? CodecReadFrame::getPropertyById(id) : nullptr;
}

void PictRowIterator::readRow(int32_t row, uint8_t* out) {
    _decoder->readRow(row, out);
    // Rows are drawn when the first is asked for: a cut found then ends
    // them there.
    if (!_decoder->failure().empty()) {
        failRead(_decoder->failure());
        endRowsHere();
    }
}

PictRowIterator::PictRowIterator(std::shared_ptr<PictDecoder> decoder)
    : CodecRowIterator(decoder->height(), decoder->width(), decoder->outputBits() == 8 ? 8 : 32),
      _decoder(std::move(decoder)) {
    if (!_decoder->refusal().empty())
        refuseRows(_decoder->refusal());
}

ReadImageFileInterface* PictFormatCodec::createReadFile(const FileSpecifier& file,
                                                        CorrelationPropertySetIterator* correlations,
                                                        CorrelationFileLocatorInterface*) {
    return new PictReadFile(this, file, correlations);
}

}  // namespace Imra
