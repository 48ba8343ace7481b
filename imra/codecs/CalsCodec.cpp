/*
 * Reads and writes CALS raster files: a header of fixed-length, space-padded text records followed
 * by Group 4 coded pixels. CalsHeader keeps the header bytes, writing each record with
 * formatRecord and reading size, orientation and density back with numbers and the text fields
 * with getText. On reading, the frame reads the header once to set its layout and properties, and
 * each pass of CalsRowIterator rewinds, skips the header and decodes one row per readRow call with
 * a CCITT decoder. On writing, header fields reach CalsWriteFileFrame through setSize and
 * setProperty, and writeImage stores the header, then the coded rows, emptying its code buffer
 * whenever more than half a row's width of bytes has built up.
 */
#include "imra/codecs/CalsCodec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

// Header records by index; record N occupies kRecordBytes at N * kRecordBytes, and kTextRecords
// names the other records.
constexpr int32_t kRasterTypeRecord = 6;
constexpr int32_t kOrientationRecord = 7;
constexpr int32_t kSizeRecord = 8;
constexpr int32_t kDensityRecord = 9;
constexpr int32_t kDefaultDensity = 300;
// byId builds its property with this density and then sets the header's.
constexpr int32_t kDensityByIdStart = 200;
constexpr const char* kNewText = "NONE";

constexpr int32_t kCompatibilityNameId = 1106;
constexpr int32_t kCompatibilityDescriptionId = 1107;
constexpr int32_t kDensityDescriptionId = 1114;
constexpr int32_t kDensityNameId = 1119;

constexpr CodecError kWriteFailed{5, "Cannot write the CALS file"};

// Orientation codes by primary rotation (0, 90, 180, 270): with a
// secondary direction of 90, and with any other.
constexpr int32_t kOrientationCodes[4][2] = {{2, 0}, {4, 6}, {1, 3}, {7, 5}};

StringBuffer codecText(int32_t id) {
    StringBuffer text;
    loadCodecString(id, text);
    return text;
}

// C conversion to int of the digits at TEXT, bounded to the int range.
int32_t leadingInt(const char* text) {
    errno = 0;
    // strtol skips the spaces before the digits and gives 0 when none follow; clamping keeps a
    // long value in int range, e.g. " 001728" gives 1728.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// A text property value of at most the record's length: "NONE" and spaces
// for a new one.
std::string paddedNew() {
    std::string value(kNewText);
    // Space-filled to kMaximumLength - 1, the most the property constructor keeps.
    value.resize(CalsStringProperty::kMaximumLength - 1, ' ');
    return value;
}

// The header property called NAME: a text record's or the density.
FormatCodecPropertyInterface* headerPropertyByName(const CalsHeader& header, const StringBuffer& name) {
    // A wide name matches nothing. Each match returns a new property holding the header's current
    // value.
    if (name.getEncoding() == StringBuffer::kWide)
        return nullptr;
    const std::string text = textOf(name);
    const int32_t index = CalsHeader::textRecordIndex(text);
    if (index >= 0)
        return new CalsStringProperty(index, header.getText(CalsHeader::kTextRecords[index].record));
    if (text == CalsHeader::kDensityKeyword)
        return new CalsDensityProperty(header.getDensity());
    return nullptr;
}

// Reads up to COUNT bytes into BUFFER, as many reads as it takes.
void readUpTo(DataStreamInterface* input, uint8_t* buffer, int32_t count) {
    // A read giving 0 or less ends it, leaving the rest of BUFFER as it was.
    int32_t done = 0;
    while (done < count) {
        int32_t got = 0;
        input->read(count - done, buffer + done, got);
        if (got <= 0)
            break;
        done += got;
    }
}

}  // namespace

// Keyword with its colon, header record and description string id of each text field; records 6 to
// 9 hold the numeric fields instead.
const CalsHeader::TextRecord CalsHeader::kTextRecords[kTextRecordCount] = {
    {"srcdocid:", 0, 1108}, {"dstdocid:", 1, 1109}, {"txtfilid:", 2, 1110}, {"figid:", 3, 1111},
    {"srcgph:", 4, 1112},   {"doccls:", 5, 1113},   {"notes:", 10, 1115},
};

CalsHeader::CalsHeader() {
    // Spaces first, since formatRecord writes only the records it is given.
    std::memset(_bytes, ' ', sizeof _bytes);
    clearTexts();
    setRasterType(1);
    setOrientation(0, 270);
    setSize(1, 1);
}

void CalsHeader::formatRecord(int32_t record, const char* format, ...) {
    // Twice a record's length, so a longer result is cut rather than failing; vsnprintf returns
    // the full length, or a negative on error, clamped to 0 to kRecordBytes. E.g. setDensity(300)
    // writes "rdensty: 0300" and spaces to the record's end, with no terminating zero.
    char text[kRecordBytes * 2];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    uint8_t* at = _bytes + record * kRecordBytes;
    std::memset(at, ' ', kRecordBytes);
    std::memcpy(at, text, static_cast<size_t>(std::clamp(written, 0, kRecordBytes)));
}

int32_t CalsHeader::textRecordIndex(const std::string& keyword) {
    // Exact match of the keyword, colon included; -1 for any other text.
    for (int32_t i = 0; i < kTextRecordCount; ++i)
        if (keyword == kTextRecords[i].keyword)
            return i;
    return -1;
}

std::string CalsHeader::getText(int32_t record) const {
    // The text after the record's first colon, spaces trimmed at both ends, e.g. "notes: NONE" and
    // spaces give "NONE"; no colon gives an empty string.
    const char* at = reinterpret_cast<const char*>(_bytes + record * kRecordBytes);
    const char* end = at + kRecordBytes;
    const char* colon = std::find(at, end, ':');
    if (colon == end)
        return {};
    const char* first = colon + 1;
    while (first < end && *first == ' ')
        ++first;
    const char* last = end;
    while (last > first && last[-1] == ' ')
        --last;
    return std::string(first, last);
}

void CalsHeader::setText(int32_t index, const std::string& value) {
    const TextRecord& text = kTextRecords[index];
    // The value past the record's end is not written.
    const std::string kept = value.substr(0, kRecordBytes);
    formatRecord(text.record, "%s %s", text.keyword, kept.c_str());
}

void CalsHeader::numbers(int32_t record, int32_t& first, int32_t& second) const {
    // Copies the record with a closing zero so that strchr stays inside it. FIRST follows the
    // first colon, SECOND the first comma, each 0 when missing: "rpelcnt: 001728, 002200" gives
    // 1728 and 2200.
    char text[kRecordBytes + 1];
    std::memcpy(text, _bytes + record * kRecordBytes, kRecordBytes);
    text[kRecordBytes] = 0;
    const char* colon = std::strchr(text, ':');
    const char* comma = std::strchr(text, ',');
    first = colon != nullptr ? leadingInt(colon + 1) : 0;
    second = comma != nullptr ? leadingInt(comma + 1) : 0;
}

void CalsHeader::setOrientation(int32_t primary, int32_t secondary) {
    formatRecord(kOrientationRecord, "rorient: %03d, %03d", primary, secondary);
}

void CalsHeader::getOrientation(int32_t& primary, int32_t& secondary) const {
    numbers(kOrientationRecord, primary, secondary);
}

void CalsHeader::setSize(int32_t width, int32_t height) {
    // Width first, as rpelcnt stores it; CalsWriteFileFrame::setSize takes height first.
    formatRecord(kSizeRecord, "rpelcnt: %06d, %06d", width, height);
}

void CalsHeader::getSize(int32_t& width, int32_t& height) const { numbers(kSizeRecord, width, height); }

void CalsHeader::setDensity(int32_t density) { formatRecord(kDensityRecord, "rdensty: %04d", density); }

int32_t CalsHeader::getDensity() const {
    int32_t density;
    int32_t unused;
    numbers(kDensityRecord, density, unused);
    return density;
}

void CalsHeader::setRasterType(int32_t type) { formatRecord(kRasterTypeRecord, "rtype: %d", type); }

int32_t CalsHeader::orientationCode() const {
    int32_t primary;
    int32_t secondary;
    getOrientation(primary, secondary);
    // Only primary 0, 90, 180 or 270 picks a code, else 0; e.g. the default (0, 270) gives
    // kOrientationCodes[0][1], which is 0, and (90, 90) gives 4.
    if (primary < 0 || primary > 270 || primary % 90 != 0)
        return 0;
    return kOrientationCodes[primary / 90][secondary == 90 ? 0 : 1];
}

void CalsHeader::clearTexts() {
    // Every text record to NONE and the density to the default; raster type, orientation and size
    // stay.
    for (int32_t i = 0; i < kTextRecordCount; ++i)
        setText(i, kNewText);
    setDensity(kDefaultDensity);
}

CalsStringProperty::CalsStringProperty(int32_t index) : CalsStringProperty(index, paddedNew()) {}

CalsStringProperty::CalsStringProperty(int32_t index, const std::string& value)
    : FormatCodecStringProperty(AsciiStringBuffer(value.substr(0, kMaximumLength - 1).c_str()), kMaximumLength),
      _index(index) {
    _name.assign(AsciiStringBuffer(CalsHeader::kTextRecords[index].keyword));
    _description.assign(codecText(CalsHeader::kTextRecords[index].descriptionId));
    _access = 2;
    _flagA = false;
}

FormatCodecPropertyInterface* CalsStringProperty::clone() const { return new CalsStringProperty(*this); }

CalsDensityProperty::CalsDensityProperty(int32_t density, int32_t nameId)
    : FormatCodecDensity(density, density, kPerInch), _density(density) {
    // NAMEID 0 names the property by the header keyword; any other loads the name by id.
    if (nameId != 0)
        _name.assign(codecText(nameId));
    else
        _name.assign(AsciiStringBuffer(CalsHeader::kDensityKeyword));
    _description.assign(codecText(kDensityDescriptionId));
    _access = 2;
    _flagA = false;
}

CalsDensityProperty::CalsDensityProperty(int32_t density) : CalsDensityProperty(density, 0) {}

CalsDensityProperty* CalsDensityProperty::byId(int32_t density) {
    // setDensity accepts any int, so the result has the name of kDensityNameId and the value
    // DENSITY.
    auto* property = new CalsDensityProperty(kDensityByIdStart, kDensityNameId);
    property->setDensity(density, density);
    return property;
}

FormatCodecPropertyInterface* CalsDensityProperty::clone() const { return new CalsDensityProperty(*this); }

bool CalsDensityProperty::setDensity(double x, double y) {
    // Refuses unequal x and y, NaN (which fails x == y), fractions and values outside int range:
    // (300, 300) passes, (300.5, 300.5) and (200, 300) do not.
    if (!(x == y) || std::floor(x) != x || x < INT32_MIN || x > INT32_MAX)
        return false;
    FormatCodecDensity::setDensity(x, y);
    _density = static_cast<int32_t>(x);
    return true;
}

// Accepts per inch only, and changes nothing either way.
bool CalsDensityProperty::setUnit(int32_t unit) { return unit == kPerInch; }

CalsCompatabilityProperty::CalsCompatabilityProperty(bool value) : FormatCodecBooleanProperty(value) {
    _name.assign(codecText(kCompatibilityNameId));
    _description.assign(codecText(kCompatibilityDescriptionId));
    _access = 2;
    _flagA = false;
}

FormatCodecPropertyInterface* CalsCompatabilityProperty::clone() const { return new CalsCompatabilityProperty(*this); }

CalsPropertySetIterator::CalsPropertySetIterator(const CalsHeader& header,
                                                 const CalsCompatabilityProperty* compatibility) {
    // One property per text record in kTextRecords order, then the density with setFlagA(true),
    // then compatibility when given.
    for (int32_t i = 0; i < CalsHeader::kTextRecordCount; ++i)
        addEntry(std::make_unique<CalsStringProperty>(i, header.getText(CalsHeader::kTextRecords[i].record)).get());
    CalsDensityProperty density(header.getDensity());
    density.setFlagA(true);
    addEntry(&density);
    if (compatibility != nullptr)
        addEntry(compatibility);
}

void CalsPropertySetIterator::addAll(const FormatCodecPropertySetIterator& properties) {
    for (int32_t i = 0; i < properties.getCount(); ++i)
        addEntry(properties.entryAt(i));
}

CalsStreamIo::CalsStreamIo(const FileSpecifier& file) {
    // A file that does not open leaves the stream not opened for reading, and CalsReadFile then
    // reports no frame.
    if (_file.openRead(CodecFile::pathOf(file)))
        open(kRead);
}

bool CalsStreamIo::openFile(const FileSpecifier& file, bool forWriting) {
    // Only one open per stream until close; an empty path fails.
    if (_mode != 0 || _file.isOpen())
        return false;
    const std::string path = CodecFile::pathOf(file);
    if (path.empty() || !(forWriting ? _file.createNew(path) : _file.openRead(path)))
        return false;
    return open(forWriting ? kWrite : kRead);
}

void CalsStreamIo::read(int32_t length, void* buffer, int32_t& count) {
    // -1 for a wrong mode, a negative length or a failed file read; otherwise the bytes read,
    // fewer than LENGTH at the end of the file.
    count = -1;
    if (_mode != kRead || length < 0)
        return;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < length) {
        if (_at == _filled) {
            // Large reads skip the buffer.
            if (length - done >= kBufferBytes) {
                const int64_t got = _file.tryReadSome(out + done, static_cast<size_t>(length - done));
                if (got < 0)
                    return;
                done += static_cast<int32_t>(got);
                break;
            }
            const int64_t got = _file.tryReadSome(_buffer, kBufferBytes);
            if (got < 0)
                return;
            _at = 0;
            _filled = static_cast<int32_t>(got);
            if (got == 0)
                break;
        }
        const int32_t take = std::min(length - done, _filled - _at);
        std::memcpy(out + done, _buffer + _at, static_cast<size_t>(take));
        _at += take;
        done += take;
    }
    count = done;
}

bool CalsStreamIo::write(int32_t length, const void* bytes) {
    return _mode == kWrite && length >= 0 && _file.tryWrite(bytes, static_cast<size_t>(length));
}

bool CalsStreamIo::open(int32_t mode) {
    // Succeeds once, on an open file, for read or write only.
    if (_mode != 0 || !_file.isOpen() || (mode != kRead && mode != kWrite))
        return false;
    _mode = mode;
    return true;
}

bool CalsStreamIo::rewind() {
    if (_mode != kRead || !_file.trySeek(0))
        return false;
    // Buffered bytes belong to the old position and are dropped.
    _at = _filled = 0;
    return true;
}

// Back to no mode, so openFile can open another file.
void CalsStreamIo::close() {
    _file.close();
    _mode = 0;
    _at = _filled = 0;
}

CalsReadFile::CalsReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations), _file(std::make_unique<CalsStreamIo>(file)), _input(_file.get()) {
    // One frame only when the file opened for reading.
    setFrameCount(_file->mode() == DataStreamInterface::kRead ? 1 : 0);
}

CalsReadFile::CalsReadFile(ImageFormatCodec* codec, DataStreamInterface* stream)
    : CodecReadFile(codec, stream), _input(stream) {
    getFileSpecifier().set(StringBuffer(), 1);
    setFrameCount(stream != nullptr ? 1 : 0);
}

ReadImageFileFrameInterface* CalsReadFile::makeFrame(int32_t) {
    // Every frame reads through the same input, whatever the index.
    return new CalsReadFileFrame(_input, getCorrelations());
}

CalsReadFileFrame::CalsReadFileFrame(DataStreamInterface* input, const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0), _input(input) {
    // What is missing of a short header keeps a new frame's records.
    _input->rewind();
    readUpTo(_input, _header.bytes(), CalsHeader::kBytes);
    int32_t width;
    int32_t height;
    _header.getSize(width, height);
    // Either size below 1 makes both 0, and createRowIterator then gives no rows.
    if (width < 1 || height < 1)
        width = height = 0;
    setLayout({height, width, 4, 0, 1, _header.orientationCode()});
    CalsPropertySetIterator own(_header, nullptr);
    for (int32_t i = 0; i < own.getCount(); ++i)
        properties().addEntry(own.entryAt(i));
    addSideFileCorrelations(correlations);
}

RowIteratorInterface* CalsReadFileFrame::createRowIterator() {
    if (layout().width <= 0)
        return nullptr;
    return new CalsRowIterator(_input, layout().height, layout().width);
}

FormatCodecPropertySetIterator* CalsReadFileFrame::createPropertySetIterator() {
    return new CalsPropertySetIterator(properties());
}

FormatCodecPropertyInterface* CalsReadFileFrame::getPropertyByName(const StringBuffer& name) {
    return headerPropertyByName(_header, name);
}

FormatCodecPropertyInterface* CalsReadFileFrame::getPropertyById(int32_t id) {
    if (id == kDensityProperty)
        return CalsDensityProperty::byId(_header.getDensity());
    // Only density and correlation properties are served by id; others give null.
    if (id == kCorrelationProperty)
        return CodecReadFrame::getPropertyById(id);
    return nullptr;
}

CalsRowIterator::CalsRowIterator(DataStreamInterface* input, int32_t height, int32_t width)
    : CodecRowIterator(height, width, 1), _input(input) {
    // CALS keeps the frame limit; rows wider than the decoder takes are
    // refused as well.
    if (limitFrame("CALS") && width > kCCITTMaximumWidth)
        refuseRows("CALS frame of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is wider than the " + std::to_string(kCCITTMaximumWidth) + " pixels a row is decoded to");
}

void CalsRowIterator::beginRows() {
    // Back to the body when the stream can rewind; otherwise on from where
    // it stands.
    if (_input->rewind()) {
        uint8_t header[CalsHeader::kBytes];
        readUpTo(_input, header, CalsHeader::kBytes);
    }
    _decoder.reset(createCCITTDecoder());
    // Bit order 1 has the decoder map each byte through kReversedBytes, so the first coded bit is
    // each byte's high bit, as the encoder with bit order 1 stores it.
    _decoder->setup(kCCITTGroup4, 1, frameColumns());
    // start sets the decoder's problem count back to 0, so each pass counts afresh.
    _decoder->start(_input);
    _ended = false;
}

void CalsRowIterator::readRow(int32_t row, uint8_t* out) {
    if (_ended || _decoder == nullptr)
        return;
    // One row of (columns + 7) / 8 bytes; false when the input ends, or an EOL marks the data's
    // end, within this row, and rows after it are then left as they are.
    if (!_decoder->decodeRows(out, (frameColumns() + 7) / 8)) {
        _ended = true;
        failRowRead("CALS image data ends before", row, " is decoded");
        endRowsHere();
    } else if (_decoder->problems() > 0) {
        failRowRead("CALS image data does not decode at", row);
    }
}

void CalsRowIterator::endRows() { _decoder.reset(); }

CalsWriteFileFrame::CalsWriteFileFrame(const CalsWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations) {}

void CalsWriteFileFrame::setSize(int32_t height, int32_t width) {
    CodecWriteFrame::setSize(height, width);
    _header.setSize(width, height);
}

void CalsWriteFileFrame::setDataModelKind(int32_t kind) {
    // CALS data is written only as data model kind 4 with 1 bit per pixel.
    if (kind != 4)
        raiseCodecError(CodecErrors::kInvalidColorModel);
    CodecWriteFrame::setDataModelKind(kind);
}

void CalsWriteFileFrame::setStorageBits(int32_t bits) {
    if (bits != 1)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
    CodecWriteFrame::setStorageBits(bits);
}

void CalsWriteFileFrame::setBitsPerPixel(int32_t bits) {
    if (bits != 1)
        raiseCodecError(CodecErrors::kInvalidBitsPerPixel);
    CodecWriteFrame::setBitsPerPixel(bits);
}

FormatCodecPropertySetIterator* CalsWriteFileFrame::createPropertySetIterator() {
    // The compatibility flag as a property, the header's fields and the frame's correlations.
    const CalsCompatabilityProperty compatibility(_compatibility);
    auto* set = new CalsPropertySetIterator(_header, &compatibility);
    set->addAll(correlations());
    return set;
}

FormatCodecPropertyInterface* CalsWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    // The compatibility name is tried before the header keywords.
    if (codecNamesMatch(name, codecText(kCompatibilityNameId)))
        return new CalsCompatabilityProperty(_compatibility);
    return headerPropertyByName(_header, name);
}

FormatCodecPropertyInterface* CalsWriteFileFrame::getPropertyById(int32_t id) {
    return id == kDensityProperty ? CalsDensityProperty::byId(_header.getDensity()) : nullptr;
}

bool CalsWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    // A text property whose name is no header keyword is refused; a known one's value replaces its
    // record, cut to fit.
    if (auto* text = dynamic_cast<CalsStringProperty*>(property)) {
        const int32_t index = CalsHeader::textRecordIndex(textOf(text->getName()));
        if (index < 0)
            return false;
        _header.setText(index, text->valueText());
        return true;
    }
    if (auto* density = dynamic_cast<CalsDensityProperty*>(property)) {
        _header.setDensity(density->density());
        return true;
    }
    if (auto* compatibility = dynamic_cast<CalsCompatabilityProperty*>(property)) {
        _compatibility = compatibility->value();
        return true;
    }
    return CodecWriteFrame::setProperty(property);
}

CalsWriteFile::CalsWriteFile(ImageFormatCodec* codec) : CodecWriteFileOf(codec, &CodecErrors::kCalsSingleFrame) {}

CalsWriteFile::CalsWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream)
    : CodecWriteFileOf(codec, stream, &CodecErrors::kCalsSingleFrame) {}

CodecWriteFrame* CalsWriteFile::makeFrame() {
    CorrelationPropertySetIterator* correlations = nullptr;
    // Correlations are kept only when writing a file, not a stream.
    if (stream() == nullptr)
        correlations = new CorrelationPropertySetIterator(CorrelationPropertySetIterator::kForWriting,
                                                          getFormatCodec(), getFileSpecifier(), nullptr);
    return new CalsWriteFileFrame(this, correlations);
}

bool CalsWriteFile::put(const uint8_t* bytes, int32_t count) {
    // Nothing to write counts as written.
    if (count <= 0)
        return true;
    if (stream() != nullptr)
        return stream()->write(count, bytes);
    return output().tryWrite(bytes, static_cast<size_t>(count));
}

void CalsWriteFile::writeFailed() {
    // The output is discarded before the error is raised.
    discardOutput();
    raiseCodecError(kWriteFailed);
}

int32_t CalsWriteFile::writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) {
    auto& cals = static_cast<CalsWriteFileFrame&>(frame);
    // The header goes first, its kBytes as they stand.
    if (!put(cals.header().bytes(), CalsHeader::kBytes))
        writeFailed();
    const int32_t width = frame.width();
    std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
    // Group 4, bit order 1 and no options: no EOLs or alignment, and bytes stored with the oldest
    // bit highest.
    encoder->setup(kCCITTGroup4, 1, 0, width);
    // A row never codes to more than a byte a pixel; at most half a row's
    // width is pending before it.
    std::vector<uint8_t> coded(static_cast<size_t>(width) * 2 + 16);
    // E.g. width 1728: a 3472-byte buffer, written out once more than 864 bytes are pending.
    encoder->setOutput(coded.data(), static_cast<int32_t>(coded.size()));
    // Rows are fetched at the wider of the frame and the iterator, but only the frame's width is
    // coded.
    const int32_t rowBytes = (std::max(width, rows.getNumColumns()) + 7) / 8;
    DataBuffer row(rowBytes);
    std::memset(row.getData(), 0, static_cast<size_t>(rowBytes));
    int32_t pending = 0;
    rows.start();
    for (int32_t r = 0; r < rows.getNumRows(); ++r) {
        rows.getRow(row);
        if (!moveOn(rows, r, rows.getNumRows()))
            return stopWriting(rows);
        int32_t produced = 0;
        // False when the encoder has no width or its buffer overflowed.
        if (!encoder->encodeRows(row.getData(), (width + 7) / 8, produced)) {
            rows.finish();
            writeFailed();
        }
        pending += produced;
        if (pending > width / 2) {
            if (!put(coded.data(), pending)) {
                rows.finish();
                writeFailed();
            }
            // Written bytes leave the buffer; up to 7 coded bits stay pending in the encoder and
            // lead the next bytes.
            encoder->restartOutput();
            pending = 0;
        }
    }
    rows.finish();
    int32_t produced = 0;
    // Adds the end-of-data EOLs and the last partial byte after the bytes still pending.
    encoder->finish(produced);
    if (!put(coded.data(), pending + produced))
        writeFailed();
    // A stream target is closed here once the image is written.
    if (stream() != nullptr)
        stream()->close();
    frame.writeSideFiles(1);
    return 1;
}

ReadImageFileInterface* CalsFormatCodec::createReadFile(const FileSpecifier& file,
                                                        CorrelationPropertySetIterator* correlations,
                                                        CorrelationFileLocatorInterface*) {
    return new CalsReadFile(this, file, correlations);
}

WriteImageFileInterface* CalsFormatCodec::createWriteFile() { return new CalsWriteFile(this); }

ReadImageFileInterface* CalsFormatCodec::createReadStream(DataStreamInterface* stream) {
    // The stream versions refuse a null stream.
    return stream != nullptr ? new CalsReadFile(this, stream) : nullptr;
}

WriteImageFileInterface* CalsFormatCodec::createWriteStream(DataStreamInterface* stream) {
    return stream != nullptr ? new CalsWriteFile(this, stream) : nullptr;
}

}  // namespace Imra
