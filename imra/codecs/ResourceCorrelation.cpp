// The ".res" side file.
//
// Header of both layouts (little-endian):
//   0  20  "QVO RESOURCE FILE" 13 26 13
//  20   6  zero
//  26   2  byte-order mark 0x4949 ("II")
//  28   2  layout (1 or 2)
//  30   2  layout 1: number of directory entries (signed); layout 2: 0
//  32   4  offset of the directory (layout 2: 44)
//  36   4  layout 1: size of a directory entry (16); layout 2: zero
//
// Layout 1 directory entry (16 bytes): type (258 = placement record), 0,
// byte-order mark of the data, 1, offset of the data, size of the data.
// Placement record (208 bytes, stored scrambled):
//   0 mark 0x4949 | 2 zero | 4 height | 6 width | 8 origin x (double)
//  16 origin y | 24 scale | 32 pixels per map unit | 40 rotation in degrees
//  48 -1 | 50 0 | 52 quarter turns (signed) | 54 1 | 56 background (low byte)
//  58 0 | 60 0 (32-bit) | 64..207 zero
//
// Layout 2 (174 bytes): at 44 a tag count (8), then eight 12-byte entries
// (tag, type, count, value or offset): 286 origin x, 287 origin y, 326
// scale x, 327 scale y (doubles at 142, 150, 158, 166), 328 background flag,
// 329..331 background channels in the value's first byte.

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/CodecStringIds.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/SideFileText.h"

namespace Imra {

namespace {

// The twenty bytes every side file begins with; readSideFile compares them before it looks at the
// layout number.
constexpr uint8_t kMagic[20] = {'Q', 'V', 'O', ' ', 'R', 'E', 'S', 'O', 'U', 'R',
                                'C', 'E', ' ', 'F', 'I', 'L', 'E', 13, 26, 13};
constexpr size_t kHeaderBytes = 40;
constexpr uint16_t kLittleEndianMark = 0x4949;
constexpr size_t kEntryBytes = 16;
constexpr uint16_t kPlacementRecord = 258;
constexpr size_t kRecordBytes = FormatCodecResourceCorrelation::kRecordBytes;
// A written layout 1 file has its 40-byte header and one 16-byte entry before the record, ending
// at 56, so it is 56 + 208 = 264 bytes.
constexpr int64_t kRecordOffset = 56;

constexpr uint32_t kTagDirectory = 44;
constexpr int kTagCount = 8;
constexpr size_t kTagEntryBytes = 12;
constexpr uint32_t kDoublesOffset = 142;
// Written layout 2: header to 44, count at 44, eight 12-byte entries from 46 to 141, four doubles
// from 142; 142 + 32 = 174 bytes.
constexpr size_t kLayout2Bytes = kDoublesOffset + 4 * 8;
constexpr uint16_t kLayout2Tags[kTagCount][2] = {{286, 12}, {287, 12}, {326, 12}, {327, 12},
                                                 {328, 4},  {329, 1},  {330, 1},  {331, 1}};

// The record is moved forward by kScrambleShift positions, then every byte
// is rotated right by kScrambleBits.
constexpr size_t kScrambleShift = 37;
constexpr unsigned kScrambleBits = 3;

// Byte-order layouts by number: a count before a code letter repeats it;
// s swaps 16-bit values, l 32-bit values, d doubles, c skips bytes, and a
// parenthesised group repeats as a whole.
constexpr int kLayoutCount = 20;
constexpr int kPlacementLayout = 2;
// Only layout 2 is filled. Traced over a record: ssss swaps 16-bit values at 0, 2, 4 and 6; the
// group, walked once, swaps doubles at 8, 16, 24, 32 and 40, 16-bit values from 48 to 58 and the
// 32-bit value at 60, then skips 144 bytes to 208.
constexpr const char* kRecordLayouts[kLayoutCount] = {nullptr, nullptr, "ssss(2d2ddssssssl144c)"};
constexpr int kLayoutNesting = 8;

uint8_t rotateRight(uint8_t byte, unsigned bits) {
    return static_cast<uint8_t>((byte >> bits) | (byte << (8 - bits)));
}

// For the same count this undoes rotateRight.
uint8_t rotateLeft(uint8_t byte, unsigned bits) {
    return static_cast<uint8_t>((byte << bits) | (byte >> (8 - bits)));
}

}  // namespace

// Plain byte i is rotated right by 3 and stored at (i + 37) mod 208: plain byte 0 lands at 37,
// plain byte 200 at 29.
void FormatCodecResourceCorrelation::scrambleRecord(const uint8_t* plain, uint8_t* stored) {
    for (size_t i = 0; i < kRecordBytes; ++i)
        stored[(i + kScrambleShift) % kRecordBytes] = rotateRight(plain[i], kScrambleBits);
}

// Undoes scrambleRecord: each stored byte is rotated left by 3, then plain byte i is taken from
// position (i + 37) mod 208, where scrambleRecord put it.
void FormatCodecResourceCorrelation::unscrambleRecord(const uint8_t* stored, uint8_t* plain) {
    uint8_t rotated[kRecordBytes];
    for (size_t i = 0; i < kRecordBytes; ++i)
        rotated[i] = rotateLeft(stored[i], kScrambleBits);
    for (size_t i = 0; i < kRecordBytes; ++i)
        plain[i] = rotated[(i + kScrambleShift) % kRecordBytes];
}

namespace {

// Walks LAYOUT[begin, end) over BYTES from CURSOR, reversing each value's
// bytes; never touches a byte past SIZE.
void swapByLayout(const char* layout, size_t begin, size_t end, uint8_t* bytes, size_t size, size_t& cursor,
                  int depth) {
    size_t at = begin;
    while (at < end && cursor < size) {
        size_t count = 0;
        bool counted = false;
        // Digits are gathered only while the count is below SIZE, so a long digit run cannot
        // overflow; a digit left over is then taken as the code and ends the walk.
        while (at < end && layout[at] >= '0' && layout[at] <= '9' && count < size) {
            count = count * 10 + static_cast<size_t>(layout[at++] - '0');
            counted = true;
        }
        if (!counted)
            count = 1;
        if (at >= end)
            return;
        const char code = layout[at++];
        size_t width = 0;
        switch (code) {
        case 's': width = 2; break;
        case 'l': width = 4; break;
        case 'd': width = 8; break;
        case 'c':
            // Skipping only moves the cursor; a cursor past SIZE ends the outer loop.
            cursor += count;
            continue;
        case '(': {
            size_t close = at;
            // Nested opens are counted, so in "(a(b)c)" the group closes at the last character.
            for (int open = 1; close < end; ++close) {
                open += layout[close] == '(' ? 1 : layout[close] == ')' ? -1 : 0;
                if (open == 0)
                    break;
            }
            // An unmatched group, or nesting deeper than kLayoutNesting, ends the walk.
            if (close >= end || depth >= kLayoutNesting)
                return;
            // Each repeat of the body continues from the shared cursor where the last one stopped.
            for (size_t repeat = 0; repeat < count && cursor < size; ++repeat)
                swapByLayout(layout, at, close, bytes, size, cursor, depth + 1);
            at = close + 1;
            continue;
        }
        default:
            return;
        }
        // A value that would cross SIZE is not swapped.
        for (size_t i = 0; i < count && cursor + width <= size; ++i, cursor += width) {
            for (size_t a = cursor, b = cursor + width - 1; a < b; ++a, --b)
                std::swap(bytes[a], bytes[b]);
        }
    }
}

}  // namespace

// Reverses every field of a record whose data mark is not II, so the fixed little-endian offsets
// takeRecord reads apply.
void FormatCodecResourceCorrelation::swapRecordByteOrder(uint8_t* record) {
    const char* layout = kRecordLayouts[kPlacementLayout];
    size_t cursor = 0;
    swapByLayout(layout, 0, std::strlen(layout), record, kRecordBytes, cursor, 0);
}

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                               CorrelationFileLocatorInterface* locator)
    : FormatCodecExternalCorrelation(CodecStrings::kResourceCorrelationName, true, codec, image, locator) {
    // Mode 4 makes takeRecord add the record's quarter turns; the constructor for writing leaves
    // _mode as the base set it.
    _mode = 4;
    loadTexts();
    // Without a locator, only an image whose kind is 0 is searched for a ".res" beside it. _valid
    // here only means a side file was found; readSideFile decides whether it holds a placement.
    if (locator != nullptr)
        _valid = findSideFile(".res", true);
    else
        _valid = image.getKind() == 0 && findSideFile(".res", false);
}

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(const FileSpecifier& image)
    : FormatCodecExternalCorrelation(CodecStrings::kResourceCorrelationName, true, nullptr, image, nullptr) {
    // For writing: the side file is the image's folder and name plus ".res", written into that
    // folder; _valid stays false, so readSideFile reads nothing.
    _imagePath = image.getPath();
    loadTexts();
    const SidePath parts = splitSidePath(CodecFile::pathOf(image));
    useSideFile(parts.folder + parts.name + ".res");
    _outputFolder.set(AsciiStringBuffer(parts.folder.c_str()), 0);
    _valid = false;
}

FormatCodecPropertyInterface* FormatCodecResourceCorrelation::clone() const {
    return new FormatCodecResourceCorrelation(*this);
}

// The background is copied even when the correlation is not valid; the result reports only _valid.
bool FormatCodecResourceCorrelation::getBackgroundValue(PixelValue& value) const {
    value = _background;
    return _valid;
}

bool FormatCodecResourceCorrelation::setBackgroundValue(const PixelValue& value) {
    // Bitonal images accept any value; 8 or more bits accept only RGBA; 0 and 2 to 7 bits refuse
    // every value and keep the old one.
    if (_bitsPerPixel != 1 && !(_bitsPerPixel >= 8 && value.type == kRgbaValue))
        return false;
    _background = value;
    return true;
}

void FormatCodecResourceCorrelation::takeRecord(const uint8_t* record) {
    double origin[2] = {leDouble(record + 8), leDouble(record + 16)};
    const double scale = leDouble(record + 24);
    const double perUnit = leDouble(record + 32);
    const double degrees = leDouble(record + 40);
    const int quarters = _mode == 4 ? le16s(record + 52) : 0;

    _background = PixelValue(kPaletteValue, record[56]);
    // Pixels per map unit become map units per pixel: 2 gives 0.5 on both axes; 0 is taken as 1.
    _pixelSize = perUnit == 0.0 ? Vector2d(1.0, 1.0) : Vector2d(1.0 / perUnit, 1.0 / perUnit);
    _unitsCode = 0;
    _scale = Vector2d(scale, scale);
    // One quarter turn and 0 degrees give pi/2 and the first branch below; a rotation that is not
    // exactly a quarter, half or three-quarter turn leaves the origin as read.
    _rotation = quarters * (M_PI / 2) + degrees * (M_PI / 180);
    // The record's origin is the corner the rotation carried to the lower
    // left; bring it back to the image's own lower-left corner.
    if (_rotation == M_PI / 2) {
        // Example: height 100, scale 2, pixel size 0.5 moves the x origin by 100.
        origin[0] += _height * scale * _pixelSize.y;
    } else if (_rotation == M_PI) {
        origin[0] += _width * _pixelSize.x * scale;
        origin[1] += _height * scale * _pixelSize.y;
    } else if (_rotation == 3 * M_PI / 2) {
        origin[1] += _width * _pixelSize.x * scale;
    }
    _originX = origin[0];
    _originY = origin[1];
    _originZ = 0.0;
}

bool FormatCodecResourceCorrelation::readLayout1(CodecFile& file, const uint8_t* header) {
    const int16_t entries = le16s(header + 30);
    const int64_t directory = le32(header + 32);
    // The count is signed, so zero or below rejects the file; the whole directory must lie within
    // the file.
    if (entries <= 0 || !fitsInFile(directory, entries, kEntryBytes, file.size()))
        return false;
    bool taken = false;
    for (int16_t i = 0; i < entries; ++i) {
        uint8_t entry[kEntryBytes];
        // A failed read rejects the layout even when an earlier record was already taken.
        if (!file.tryReadAt(directory + int64_t{i} * kEntryBytes, entry, sizeof entry))
            return false;
        if (le16(entry) != kPlacementRecord)
            continue;
        uint8_t stored[kRecordBytes];
        uint8_t record[kRecordBytes];
        if (!file.tryReadAt(le32(entry + 8), stored, sizeof stored))
            return false;
        unscrambleRecord(stored, record);
        if (le16(entry + 4) != kLittleEndianMark)
            swapRecordByteOrder(record);
        const double values[] = {leDouble(record + 8), leDouble(record + 16), leDouble(record + 24),
                                 leDouble(record + 32), leDouble(record + 40)};
        bool finite = true;
        for (const double value : values)
            finite = finite && std::isfinite(value);
        // A record whose origin, scale, density or rotation is not finite is skipped; a later one
        // may still be taken.
        if (!finite)
            continue;
        // Each taken record overwrites the placement, so the last finite placement record wins.
        takeRecord(record);
        taken = true;
    }
    return taken;
}

bool FormatCodecResourceCorrelation::readLayout2(CodecFile& file, const uint8_t* header) {
    uint8_t count[2];
    uint8_t tags[kTagCount * kTagEntryBytes];
    // The entries are read straight after the count, so they must follow it directly; a count
    // other than 8 rejects the file.
    if (!file.tryReadAt(le32(header + 32), count, sizeof count) || le16(count) != kTagCount ||
        !file.tryRead(tags, sizeof tags))
        return false;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        uint8_t bytes[8];
        // The first four entries' values are offsets of the doubles; one that cannot be read or is
        // not finite rejects the file.
        if (!file.tryReadAt(le32(tags + i * kTagEntryBytes + 8), bytes, sizeof bytes))
            return false;
        values[i] = leDouble(bytes);
        if (!std::isfinite(values[i]))
            return false;
    }
    _rotation = 0.0;
    _originX = values[0];
    _originY = values[1];
    _scale = Vector2d(values[2], values[3]);
    _unitsCode = 0;
    const uint32_t alpha = le32(tags + 4 * kTagEntryBytes + 8) != 0 ? 255 : 0;
    // Red, green and blue are the first value byte of the last three entries, packed low byte
    // first, with alpha 255 or 0 from the flag on top.
    _background = PixelValue(kRgbaValue, uint32_t{tags[5 * kTagEntryBytes + 8]} |
                                             uint32_t{tags[6 * kTagEntryBytes + 8]} << 8 |
                                             uint32_t{tags[7 * kTagEntryBytes + 8]} << 16 | alpha << 24);
    return true;
}

void FormatCodecResourceCorrelation::readSideFile() {
    // Only a side file found at construction is read; every failure below leaves _valid false, as
    // do layouts other than 1 and 2.
    if (!_valid)
        return;
    _valid = false;
    CodecFile file;
    uint8_t header[kHeaderBytes];
    if (!file.openRead(CodecFile::pathOf(_sideFile)) || !file.tryRead(header, sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return;
    switch (le16(header + 28)) {
    case 1: _valid = readLayout1(file, header); break;
    case 2: _valid = readLayout2(file, header); break;
    default: break;
    }
}

void FormatCodecResourceCorrelation::writeSideFile() {
    const std::string path = outputPath(splitSidePath(textOf(_imagePath)).name + ".res");
    // Refused before anything is created, so an existing side file stays.
    if (_bitsPerPixel < 1)
        raise("Write file error");
    CodecFile file;
    if (!file.createOrTruncate(path))
        raise("File Create Error");

    // Bitonal images get layout 1 with one scrambled placement record; other depths get layout 2.
    // The zero fill covers every field not set below.
    std::vector<uint8_t> bytes(_bitsPerPixel == 1 ? kRecordOffset + kRecordBytes : kLayout2Bytes, 0);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    putLe16(&bytes[26], kLittleEndianMark);
    if (_bitsPerPixel == 1) {
        putLe16(&bytes[28], 1);
        putLe16(&bytes[30], 1);
        putLe32(&bytes[32], kHeaderBytes);
        putLe32(&bytes[36], kEntryBytes);
        uint8_t* entry = &bytes[kHeaderBytes];
        putLe16(entry, kPlacementRecord);
        putLe16(entry + 4, kLittleEndianMark);
        putLe16(entry + 6, 1);
        putLe32(entry + 8, kRecordOffset);
        putLe32(entry + 12, kRecordBytes);

        // A zero pixel size becomes 1, so the density written as its inverse stays finite.
        if (_pixelSize.x == 0.0)
            _pixelSize.x = 1.0;
        uint8_t record[kRecordBytes] = {};
        putLe16(record, kLittleEndianMark);
        putLe16(record + 4, static_cast<uint32_t>(_height));
        putLe16(record + 6, static_cast<uint32_t>(_width));
        putLeDouble(record + 8, _originX);
        putLeDouble(record + 16, _originY);
        putLeDouble(record + 24, _scale.x);
        putLeDouble(record + 32, 1.0 / _pixelSize.x);
        // Zero degrees and zero quarter turns, so a written file places the image unrotated.
        putLeDouble(record + 40, 0.0);
        putLe16(record + 48, 0xFFFF);
        putLe16(record + 54, 1);
        // Only the background's low byte is kept; reading it back gives a palette value.
        putLe16(record + 56, _background.byte0());
        scrambleRecord(record, &bytes[kRecordOffset]);
    } else {
        putLe16(&bytes[28], 2);
        putLe32(&bytes[32], kTagDirectory);
        putLe16(&bytes[kTagDirectory], kTagCount);
        const uint32_t colour = _background.low32();
        // The flag is 1 when the colour's top byte is nonzero; the channels are its low three
        // bytes in order.
        const uint32_t values[kTagCount] = {kDoublesOffset, kDoublesOffset + 8, kDoublesOffset + 16,
                                            kDoublesOffset + 24, (colour >> 24) != 0 ? 1u : 0u,
                                            colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
        for (int i = 0; i < kTagCount; ++i) {
            uint8_t* entry = &bytes[kTagDirectory + 2 + i * kTagEntryBytes];
            putLe16(entry, kLayout2Tags[i][0]);
            putLe16(entry + 2, kLayout2Tags[i][1]);
            putLe32(entry + 4, 1);
            putLe32(entry + 8, values[i]);
        }
        putLeDouble(&bytes[kDoublesOffset], _originX);
        putLeDouble(&bytes[kDoublesOffset + 8], _originY);
        putLeDouble(&bytes[kDoublesOffset + 16], _scale.x);
        putLeDouble(&bytes[kDoublesOffset + 24], _scale.y);
    }
    const bool written = file.tryWrite(bytes.data(), bytes.size());
    // Close is attempted even after a failed write; either failure removes the partial file before
    // raising.
    if (!file.close() || !written) {
        ::unlink(path.c_str());
        raise("Write file error");
    }
}

}  // namespace Imra
