/*
 * Reads and writes PCX images. A read file checks the header signature and makes one frame, which
 * reads the header again by path, chooses a model from the bit depth, loads the palette and adds
 * density and side-file correlations. createRowIterator picks a row iterator from bits per plane
 * and plane count. PcxRowIteratorUC decodes the run-length scan lines of one row into a buffer,
 * and each subclass's convert turns them into output pixels. A write frame keeps a header that its
 * setters fill. writeImage then writes the header, the encoded rows, a 769-byte palette trailer
 * and side files, in that order.
 */
#include "imra/codecs/PcxCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

constexpr int32_t kResolutionName = 8103;
constexpr int32_t kResolutionDescription = 8104;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kRunLength = 1;
constexpr uint8_t kPaletteMarker = 12;
constexpr int64_t kEndPaletteBytes = 769;
constexpr int32_t kGrayPaletteInfo = 2;
constexpr int32_t kUnitsInches = 5;
constexpr int32_t kLargestSide = 65536;
constexpr size_t kInputChunk = 64 * 1024;
constexpr size_t kOutputChunk = 64 * 1024;

// What a frame of TOTAL bits delivers: its model, pixel type and palette.
struct PcxModel {
    int32_t totalBits;
    // totalBits is bits per plane times planes.
    int32_t kind;  // palette kinds become gray when the palette is a ramp
    int32_t pixelType;
    int32_t paletteEntries;
};

// 2-, 4- and 8-bit images are read as palette indices with 8 bits per pixel; 24- and 32-bit images
// become 32-bit RGB.
constexpr PcxModel kModels[] = {
    {1, kBitonalKind, kPixel1Bit, 2},  {2, kPaletteKind, kPixel8Bit, 4},  {4, kPaletteKind, kPixel8Bit, 16},
    {8, kPaletteKind, kPixel8Bit, 256}, {24, kRgbKind, kPixel32Bit, 0}, {32, kRgbKind, kPixel32Bit, 0},
};

const PcxModel* modelOf(int32_t totalBits) {
    for (const PcxModel& model : kModels)
        if (model.totalBits == totalBits)
            return &model;
    return nullptr;
}

// Gray when the header says so, when no colour was given at all, or when
// every entry i is (i, i, i).
bool isGrayPalette(const std::vector<uint8_t>& palette, int32_t paletteInfo) {
    if (paletteInfo == kGrayPaletteInfo)
        return true;
    if (std::all_of(palette.begin(), palette.end(), [](uint8_t v) { return v == 0; }))
        return true;
    // The ramp here runs over index values, not over 0 to 255. A 4-entry palette
    // 0,0,0,1,1,1,2,2,2,3,3,3 is gray.
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] != static_cast<uint8_t>(i / 3))
            return false;
    return true;
}

}  // namespace

// Header fields are little-endian 16-bit values at fixed byte offsets.
int32_t PcxHeader::xmin() const { return le16(bytes + 4); }
int32_t PcxHeader::ymin() const { return le16(bytes + 6); }
int32_t PcxHeader::xmax() const { return le16(bytes + 8); }
int32_t PcxHeader::ymax() const { return le16(bytes + 10); }
uint16_t PcxHeader::horizontalDots() const { return le16(bytes + 12); }
uint16_t PcxHeader::verticalDots() const { return le16(bytes + 14); }
int32_t PcxHeader::bytesPerLine() const { return le16(bytes + 66); }
int32_t PcxHeader::paletteInfo() const { return le16(bytes + 68); }

bool PcxHeader::isPcx() const {
    const uint8_t v = version();
    // Byte 0 is the manufacturer, byte 1 the version, which must be 0, 2, 3 or 5, and byte 2 the
    // run-length encoding flag.
    return bytes[0] == kManufacturer && (v == 0 || v == 2 || v == 3 || v == 5) && bytes[2] == kRunLength;
}

PcxDensityProperty::PcxDensityProperty(uint16_t x, uint16_t y)
    : FormatCodecDensity(0, 0, kPerCentimetre), _dots{x, y} {
    _access = 2;
    _flagA = false;
    _unit = kPerInch;
    loadCodecString(kResolutionName, _name);
    loadCodecString(kResolutionDescription, _description);
    _x = x;
    _y = y;
}

bool PcxDensityProperty::setDensity(double x, double y) {
    // Only whole numbers in 0..65535 fit the header's 16-bit fields. For example, 72 is taken,
    // while 72.5 or -1 returns false and leaves the values as they were.
    const auto dots = [](double value) { return value >= 0 && value <= 65535 && value == std::floor(value); };
    if (!dots(x) || !dots(y))
        return false;
    _x = x;
    _y = y;
    _dots[0] = static_cast<uint16_t>(x);
    _dots[1] = static_cast<uint16_t>(y);
    return true;
}

PcxReadFile::PcxReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    setFrameCount(1);
}

ReadImageFileFrameInterface* PcxReadFile::makeFrame(int32_t) {
    CodecFile file;
    PcxHeader header;
    // Null when the file cannot be opened, is too short for a header or lacks the signature. The
    // file is closed and the frame reopens it by path.
    if (!openFile(file) || !file.tryRead(header.bytes, PcxHeader::kBytes) || !header.isPcx())
        return nullptr;
    const std::string path = file.path();
    file.close();
    return new PcxReadFileFrame(path, getCorrelations());
}

PcxReadFileFrame::PcxReadFileFrame(const std::string& path, const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _path(path) {
    readHeader();
    if (!_readable)
        return;
    const uint16_t h = _header.horizontalDots(), v = _header.verticalDots();
    // Density is offered only when both dots are nonzero. The same test picks the pixel size, for
    // example 1/300 inch at 300 dots.
    if (h != 0 && v != 0) {
        const PcxDensityProperty density(h, v);
        properties().addEntry(&density);
    }
    const Vector2d pixelSize = h != 0 && v != 0 ? Vector2d(1.0 / h, 1.0 / v) : Vector2d(1, 1);
    addSideFileCorrelations(correlations, &pixelSize, kUnitsInches);
}

void PcxReadFileFrame::readHeader() {
    CodecFile file;
    if (!file.openRead(_path) || !file.tryRead(_header.bytes, PcxHeader::kBytes)) {
        // A zeroed header and _readable left false make createRowIterator return null.
        std::memset(_header.bytes, 0, sizeof _header.bytes);
        return;
    }
    const PcxModel* model = modelOf(_header.totalBits());
    // Computed in 64 bits, so an xmax below xmin gives a width under one and is refused. For
    // example, xmin 10 and xmax 5 gives -4.
    const int64_t width = int64_t{_header.xmax()} - _header.xmin() + 1;
    const int64_t height = int64_t{_header.ymax()} - _header.ymin() + 1;
    // Any size is described; the iterators refuse frames beyond the limit.
    if (model == nullptr || width < 1 || height < 1)
        return;
    FrameLayout layout;
    layout.height = static_cast<int32_t>(height);
    layout.width = static_cast<int32_t>(width);
    layout.kind = model->kind;
    layout.pixelType = model->pixelType;
    // Palette images report their bit depth; RGB images report 24 bits per pixel.
    layout.bitsPerPixel = model->totalBits == 16 || model->totalBits == 32 ? 24 : model->totalBits;
    if (model->paletteEntries > 0) {
        _palette.assign(static_cast<size_t>(model->paletteEntries) * 3, 0);
        readPalette(file);
        if (model->kind == kPaletteKind && isGrayPalette(_palette, _header.paletteInfo()))
            layout.kind = kGrayKind;
        setPalette(_palette.data(), model->paletteEntries);
    }
    setLayout(layout);
    _readable = true;
}

void PcxReadFileFrame::readPalette(CodecFile& file) {
    const int64_t size = file.size();
    // Only version 5 with 8 bits keeps its 256 colours at the end of the file. The 768 bytes after
    // the marker position are read, and a file too short for them gives an all-zero palette.
    if (_header.totalBits() == 8 && _header.version() == 5) {
        // The byte 12, then 256 triples, at the very end of the file.
        if (size >= kEndPaletteBytes && file.tryReadAt(size - kEndPaletteBytes + 1, _palette.data(), 768))
            _paletteFromEnd = true;
        else
            std::fill(_palette.begin(), _palette.end(), 0);
        return;
    }
    // Other palettes come from the header's 48-byte table at offset 16. A 256-entry palette gets
    // only its first 16 colours there; the rest stay zero.
    const size_t fromHeader = std::min<size_t>(_palette.size(), 48);
    std::memcpy(_palette.data(), _header.bytes + 16, fromHeader);
    if (_header.totalBits() == 1 && std::memcmp(&_palette[0], &_palette[3], 3) == 0) {
        // Two equal entries would make a blank image: the second is set
        // apart from the first.
        for (int i = 0; i < 3; ++i)
            _palette[3 + i] = static_cast<uint8_t>(_palette[i] - 1);
    }
}

bool PcxReadFileFrame::linesHoldRows() const {
    // Each plane's line needs one bit group per pixel, rounded up to bytes. For example, width 100
    // at 1 bit needs 13 bytes.
    const int64_t needed = (int64_t{_header.bitsPerPlane()} * layout().width + 7) / 8;
    return _header.bytesPerLine() >= needed;
}

RowIteratorInterface* PcxReadFileFrame::createRowIterator() {
    if (!_readable || !linesHoldRows())
        return nullptr;
    const int32_t height = layout().height, width = layout().width, bpl = _header.bytesPerLine();
    const int32_t bits = _header.bitsPerPlane(), planes = _header.planes();
    const bool gray = layout().kind == kGrayKind;
    // One 1-bit plane is bitonal; one 4-bit plane or four 1-bit planes give 16-colour indices; one
    // 8-bit plane gives 256-colour indices; three 8-bit planes give RGB. Any other mix returns
    // null.
    if (bits == 1 && planes == 1)
        return new PcxRowIterator_1_1(_path, height, width, bpl);
    if ((bits == 4 && planes == 1) || (bits == 1 && planes == 4))
        return new PcxRowIterator_4_8(_path, height, width, bpl, planes, gray);
    if (bits == 8 && planes == 1)
        return new PcxRowIterator_8_8(_path, height, width, bpl, gray, _palette);
    if (bits == 8 && planes == 3)
        return new PcxRowIterator_24_32(_path, height, width, bpl);
    return nullptr;
}

FormatCodecPropertySetIterator* PcxReadFileFrame::createPropertySetIterator() {
    return new PcxPropertySetIterator(properties());
}

FormatCodecPropertyInterface* PcxReadFileFrame::getPropertyByName(const StringBuffer& name) {
    StringBuffer resolution;
    loadCodecString(kResolutionName, resolution);
    if (!codecNamesMatch(name, resolution))
        return nullptr;
    // The resolution name is the only name this frame answers.
    return CodecReadFrame::getPropertyById(kDensityProperty);
}

PcxRowIteratorUC::PcxRowIteratorUC(const std::string& path, int32_t height, int32_t width, int32_t bits,
                                   int32_t bytesPerLine, int32_t lines, int32_t planeBits)
    : CodecRowIterator(height, width, bits),
      _bytesPerLine(bytesPerLine),
      _lines(lines),
      _usedBytes(static_cast<int32_t>(std::min<int64_t>((int64_t{planeBits} * width + 7) / 8, bytesPerLine))),
      _input(kInputChunk) {
    // The work grows with a declared size the data is not checked against.
    if (!limitFrame("PCX"))
        return;
    if (!_file.openRead(path)) {
        refuseRows("PCX file cannot be opened again to read its rows");
        return;
    }
    // The first row's scan lines must come out of the bytes after the
    // header: at most 63 bytes for every two, as a run.
    const int64_t size = _file.size();
    // Each run pair of two bytes yields at most 63 bytes, and an odd last byte one literal. For
    // example, 100 bytes of room give 3150.
    const int64_t room = std::max<int64_t>(size - PcxHeader::kBytes, 0);
    const int64_t most = room / 2 * 63 + room % 2;
    // Needed: every plane line but the last in full, plus the pixel bytes of the last.
    const int64_t needed = int64_t{lines - 1} * bytesPerLine + _usedBytes;
    if (most < needed) {
        refuseRows(shortDataText("PCX", size, height, width,
                                 std::to_string(room) + " bytes of run-length data from byte " +
                                     std::to_string(PcxHeader::kBytes),
                                 most, "its first row", needed));
        return;
    }
    // _scan holds all plane lines of one row, back to back.
    _scan.resize(static_cast<size_t>(bytesPerLine) * lines);
}

void PcxRowIteratorUC::beginRows() {
    _file.trySeek(PcxHeader::kBytes);
    // Rows restart right after the header, with no run carried over and the file not marked as
    // ended.
    _inputAt = _inputEnd = 0;
    _pendingCount = 0;
    _exhausted = false;
}

bool PcxRowIteratorUC::refill() {
    // Once a read returns nothing, the file is not read again.
    const int64_t got = _exhausted ? 0 : _file.tryReadSome(_input.data(), _input.size());
    _inputAt = 0;
    _inputEnd = got > 0 ? static_cast<size_t>(got) : 0;
    _exhausted = _inputEnd == 0;
    return !_exhausted;
}

bool PcxRowIteratorUC::decodeLine(uint8_t* line) {
    const int32_t length = _bytesPerLine;
    // A run left over from the previous scan line fills the start of this one first.
    int32_t at = std::min(_pendingCount, length);
    std::memset(line, _pendingValue, static_cast<size_t>(at));
    _pendingCount -= at;
    while (at < length) {
        if (_inputAt == _inputEnd && !refill())
            break;
        const uint8_t code = _input[_inputAt++];
        if (code < 192) {
            line[at++] = code;
            continue;
        }
        if (_inputAt == _inputEnd && !refill())
            break;
        const uint8_t value = _input[_inputAt++];
        // The low six bits give the count. For example, code 0xC5 then 7 gives five bytes of 7;
        // code 192 stores nothing.
        const int32_t count = code & 63;
        const int32_t stored = std::min(count, length - at);
        std::memset(line + at, value, static_cast<size_t>(stored));
        at += stored;
        // What does not fit opens the next scan line.
        _pendingCount = count - stored;
        _pendingValue = value;
    }
    // When the file has ended, the missing pixel bytes are zeroed. Padding bytes stay as they
    // were.
    if (at < length && _exhausted)
        std::memset(line + at, 0, static_cast<size_t>(std::max(_usedBytes - at, 0)));
    // Missing padding alone does not count as a short line.
    return at >= _usedBytes;
}

void PcxRowIteratorUC::readRow(int32_t row, uint8_t* out) {
    bool whole = true;
    // Every line is decoded even after a short one, so the decoder stays aligned to its input.
    for (int32_t i = 0; i < _lines; ++i)
        whole = decodeLine(_scan.data() + static_cast<size_t>(i) * _bytesPerLine) && whole;
    // Lines end short only where the file does.
    if (!whole)
        failShortRow("PCX", row);
    convert(_scan.data(), out);
}

PcxRowIterator_1_1::PcxRowIterator_1_1(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine)
    : PcxRowIteratorUC(path, height, width, 1, bytesPerLine, 1, 1) {}

void PcxRowIterator_1_1::convert(const uint8_t* lines, uint8_t* out) {
    // Bits are inverted and stored as read, one bit per pixel.
    const int32_t bytes = (frameColumns() + 7) / 8;
    for (int32_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(~lines[i]);
    if (frameColumns() % 8 != 0)
        out[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (frameColumns() % 8));
}

PcxRowIterator_4_8::PcxRowIterator_4_8(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine,
                                       int32_t planes, bool gray)
    : PcxRowIteratorUC(path, height, width, 8, bytesPerLine, planes, planes == 1 ? 4 : 1), _planes(planes) {
    // For gray, 17 times i spreads indices 0..15 over 0..255.
    for (int i = 0; i < 16; ++i)
        _table[i] = static_cast<uint8_t>(gray ? 17 * i : i);
}

void PcxRowIterator_4_8::convert(const uint8_t* lines, uint8_t* out) {
    const int32_t width = frameColumns();
    if (_planes == 1) {
        for (int32_t x = 0; x < width; ++x)
            out[x] = _table[(x & 1) ? lines[x >> 1] & 0x0F : lines[x >> 1] >> 4];
        return;
    }
    const size_t stride = static_cast<size_t>(bytesPerLine());
    for (int32_t x = 0; x < width; ++x) {
        const int shift = 7 - (x & 7);
        int index = 0;
        for (int32_t p = 0; p < _planes; ++p)
            index |= ((lines[p * stride + (x >> 3)] >> shift) & 1) << p;
        out[x] = _table[index];
    }
}

PcxRowIterator_8_8::PcxRowIterator_8_8(const std::string& path, int32_t height, int32_t width, int32_t bytesPerLine,
                                       bool gray, const std::vector<uint8_t>& palette)
    : PcxRowIteratorUC(path, height, width, 8, bytesPerLine, 1, 8), _gray(gray) {
    // Gray palettes map each index through the red channel of its entry.
    for (size_t i = 0; i < 256 && 3 * i < palette.size(); ++i)
        _red[i] = palette[3 * i];
}

void PcxRowIterator_8_8::convert(const uint8_t* lines, uint8_t* out) {
    const int32_t width = frameColumns();
    if (!_gray) {
        // Colour images pass indices through for the frame's palette.
        std::memcpy(out, lines, static_cast<size_t>(width));
        return;
    }
    for (int32_t x = 0; x < width; ++x)
        out[x] = _red[lines[x]];
}

PcxRowIterator_24_32::PcxRowIterator_24_32(const std::string& path, int32_t height, int32_t width,
                                           int32_t bytesPerLine)
    : PcxRowIteratorUC(path, height, width, 32, bytesPerLine, 3, 8) {}

void PcxRowIterator_24_32::convert(const uint8_t* lines, uint8_t* out) {
    // The three planes are consecutive scan lines of bytesPerLine bytes each. Alpha is set to 255.
    const uint8_t* red = lines;
    const uint8_t* green = red + bytesPerLine();
    const uint8_t* blue = green + bytesPerLine();
    for (int32_t x = 0; x < frameColumns(); ++x, out += 4) {
        out[0] = red[x];
        out[1] = green[x];
        out[2] = blue[x];
        out[3] = 255;
    }
}

PcxWriteFileFrame::PcxWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations) {
    // The default palette is a 256-entry gray ramp, with entry i set to (i, i, i). The header
    // starts as a version 5 run-length file.
    _paletteSize = 256;
    for (int32_t i = 0; i < 256; ++i)
        std::memset(_palette + 3 * i, i, 3);
    _header.bytes[0] = kManufacturer;
    _header.bytes[1] = 5;
    _header.bytes[2] = kRunLength;
}

void PcxWriteFileFrame::setSize(int32_t height, int32_t width) {
    const auto fits = [](int32_t side) { return side >= 1 && side <= kLargestSide; };
    // An 8-bit line is width bytes long and its length goes in a 16-bit field, so a width of 65536
    // is refused at 8 bits.
    if (!fits(height) || !fits(width) || (_bitsPerPixel == 8 && width == kLargestSide))
        raiseCodecError(CodecErrors::kInvalidSize);
    CodecWriteFrame::setSize(height, width);
    // The header stores maxima, so a side of 10 is stored as 9.
    putLe16(_header.bytes + 8, static_cast<uint32_t>(width - 1));
    putLe16(_header.bytes + 10, static_cast<uint32_t>(height - 1));
}

void PcxWriteFileFrame::setDataModelKind(int32_t kind) {
    _kind = kind;
    switch (kind) {
    case kPaletteKind:
    case kGrayKind:
        // Palette and gray images take only 8 bits. Bitonal images force 1 bit and a two-entry
        // palette; any other kind is raised.
        if (_bitsPerPixel == 0)
            _bitsPerPixel = 8;
        else if (_bitsPerPixel != 8)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    case kBitonalKind:
        _bitsPerPixel = 1;
        _paletteSize = 2;
        break;
    default:
        raiseCodecError(CodecErrors::kInvalidBitsPerPixelSetting);
    }
    // Byte 65 is the plane count; every written image has one plane.
    _header.bytes[65] = 1;
}

void PcxWriteFileFrame::setBitsPerPixel(int32_t bits) {
    if (bits != 1 && bits != 8)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
    switch (_kind) {
    // With no kind yet set, either depth is taken. For any other kind the bits are not stored.
    case 0:
        break;
    case kPaletteKind:
    case kGrayKind:
        if (bits != 8)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    case kBitonalKind:
        if (bits != 1)
            raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
        break;
    default:
        return;
    }
    _bitsPerPixel = bits;
}

PcxDensityProperty PcxWriteFileFrame::density() const {
    return {_header.horizontalDots(), _header.verticalDots()};
}

FormatCodecPropertySetIterator* PcxWriteFileFrame::createPropertySetIterator() {
    auto* set = new PcxPropertySetIterator();
    const PcxDensityProperty own = density();
    set->addEntry(&own);
    for (int32_t i = 0; i < correlations().getCount(); ++i) {
        // Only correlations that are valid are offered alongside the density.
        const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(correlations().entryAt(i));
        if (correlation != nullptr && correlation->isValid())
            set->addEntry(correlation);
    }
    return set;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    StringBuffer resolution;
    loadCodecString(kResolutionName, resolution);
    return codecNamesMatch(name, resolution) ? density().clone() : nullptr;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::getPropertyById(int32_t id) {
    return id == kDensityProperty ? density().clone() : nullptr;
}

bool PcxWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    // Density goes straight into the header's dot fields; any other property is left to the base
    // frame.
    if (const auto* own = dynamic_cast<const PcxDensityProperty*>(property)) {
        putLe16(_header.bytes + 12, own->horizontal());
        putLe16(_header.bytes + 14, own->vertical());
        return true;
    }
    return CodecWriteFrame::setProperty(property);
}

void PcxWriteFileFrame::clearProperties() {
    // Zero dots make a reader add no density property.
    putLe16(_header.bytes + 12, 0);
    putLe16(_header.bytes + 14, 0);
}

bool PcxWriteFileFrame::isConsistent() const {
    // A single row or column is refused, as is an 8-bit row whose length
    // the header cannot hold.
    const bool sized = _header.xmax() != 0 && _header.ymax() != 0 && _width >= 1 && _height >= 1;
    switch (_kind) {
    case kPaletteKind:
    case kGrayKind:
        return _bitsPerPixel == 8 && sized && _width < kLargestSide;
    case kBitonalKind:
        return _bitsPerPixel == 1 && sized && _paletteSize == 2;
    default:
        return false;
    }
}

// The error passed here is used for a request for more than one frame.
PcxWriteFile::PcxWriteFile(ImageFormatCodec* codec) : CodecWriteFileOf(codec, &CodecErrors::kPcxSingleFrame) {}

CodecWriteFrame* PcxWriteFile::makeFrame() {
    return new PcxWriteFileFrame(this, newSideFileCorrelations());
}

void encodePcxLine(const uint8_t* bytes, size_t count, std::vector<uint8_t>& code) {
    for (size_t i = 0; i < count;) {
        const uint8_t value = bytes[i];
        size_t run = 1;
        // Runs stop at 63 and at the end of the line, so no run crosses into the next line.
        while (run < 63 && i + run < count && bytes[i + run] == value)
            ++run;
        // Bytes of 192 or more are always written as a run, even alone. For example, 5,5,5,200
        // becomes C3 05 C1 C8.
        if (run > 1 || value >= 192)
            code.push_back(static_cast<uint8_t>(192 + run));
        code.push_back(value);
        i += run;
    }
}

bool writePcxRows(CodecFile& out, RowIteratorInterface& rows, int32_t bytesPerLine, bool invert) {
    DataBuffer row(std::max(rows.getRowBytes(), bytesPerLine));
    std::vector<uint8_t> code;
    code.reserve(kOutputChunk + 2 * static_cast<size_t>(bytesPerLine));
    rows.start();
    for (int32_t y = 0; y < rows.getNumRows(); ++y) {
        uint8_t* bytes = row.getData();
        // The buffer is zeroed first, so padding past the row's data is written as zero.
        std::memset(bytes, 0, static_cast<size_t>(row.getSize()));
        rows.getRow(row);
        if (invert)
            for (int32_t i = 0; i < bytesPerLine; ++i)
                bytes[i] = static_cast<uint8_t>(~bytes[i]);
        encodePcxLine(bytes, static_cast<size_t>(bytesPerLine), code);
        // Coded bytes are flushed in chunks of about 64 KiB.
        if (code.size() >= kOutputChunk) {
            out.write(code.data(), code.size(), "PCX scan lines");
            code.clear();
        }
        // When moveOn returns false, writing stops without finish or a final flush.
        if (!CodecWriteFile::moveOn(rows, y, rows.getNumRows()))
            return false;
    }
    rows.finish();
    out.write(code.data(), code.size(), "PCX scan lines");
    return true;
}

int32_t PcxWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<PcxWriteFileFrame&>(base);
    const int32_t bits = frame.bitsPerPixel();
    PcxHeader& header = frame.header();
    const int32_t xmax = header.xmax();
    // A 1-bit line is the width rounded up to bytes, and an 8-bit line is the width. For example,
    // width 10 gives 2 or 10.
    const int32_t bytesPerLine = bits == 1 ? (xmax + 8) / 8 : xmax + 1;
    header.bytes[3] = static_cast<uint8_t>(bits);
    header.bytes[65] = 1;
    putLe16(header.bytes + 66, static_cast<uint32_t>(bytesPerLine));
    // The header goes at byte 0 before any row.
    output().writeAt(0, header.bytes, sizeof header.bytes, "PCX header");
    if (!writePcxRows(output(), rows, bytesPerLine, bits == 1))
        return stopWriting(rows);
    // The marker and 768 palette bytes are written for every depth, including 1-bit images.
    uint8_t palette[1 + 768];
    palette[0] = kPaletteMarker;
    std::memcpy(palette + 1, frame.palette(), 768);
    output().write(palette, sizeof palette, "PCX palette");
    frame.writeSideFiles(bits);
    return 1;
}

ReadImageFileInterface* PcxFormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface*) {
    // The correlation file locator is not used.
    return new PcxReadFile(this, file, correlations);
}

WriteImageFileInterface* PcxFormatCodec::createWriteFile() { return new PcxWriteFile(this); }

}  // namespace Imra
