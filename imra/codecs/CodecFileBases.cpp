/*
 * Implements the shared behaviour behind every codec's reader, read frame, row iterators, write
 * frame and writer, leaving the format-specific decoding and encoding to derived classes. A reader
 * makes frames through makeFrame and turns any imaging exception into a diagnostic. A read frame
 * answers from a stored layout, palette and property list. The row iterators drive a codec's
 * readRow or readColumns one row at a time, cutting region columns out of whole rows and recording
 * the first failure reason. The writer checks each frame, calls writeImage, and removes its output
 * file when a write is stopped or nothing was written.
 */
#include "imra/codecs/CodecFileBases.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecSupport.h"

namespace Imra {

CodecReadFile::CodecReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                             CorrelationPropertySetIterator* correlations)
    : _codec(codec), _file(file), _correlations(correlations) {}

CodecReadFile::CodecReadFile(ImageFormatCodec* codec, DataStreamInterface* stream) : _codec(codec), _stream(stream) {}

FileSpecifier& CodecReadFile::copyFileSpecifier(FileSpecifier& out) {
    out.assign(_file);
    return out;
}

// Clears the previous failure first, so getReadFailure only ever describes this call; the index is
// checked against the current frame count before the codec is asked.
ReadImageFileFrameInterface* CodecReadFile::openFrame(int32_t index) {
    _frameFailure.clear();
    if (index < 0 || index >= getNumFrames() || isValid() == 0)
        return nullptr;
    try {
        return makeFrame(index);
    } catch (IMRAException* error) {
        // Imaging exceptions are thrown by pointer, so the handler takes ownership and deletes the
        // exception once its message has been sent to the diagnostic sink.
        const std::unique_ptr<IMRAException> owned(error);
        codecDiagnostic(textOf(_file.getPath()) + ": frame " + std::to_string(index) + ": " +
                        textOf(error->getMessage()));
        return nullptr;
    }
}

bool CodecReadFile::getReadFailure(StringBuffer& reason) { return tellReadFailure(_frameFailure, reason); }

bool CodecReadFile::openFile(CodecFile& file) const { return file.openRead(CodecFile::pathOf(_file)); }

void CodecReadFrame::getSize(int32_t& height, int32_t& width) {
    height = _layout.height;
    width = _layout.width;
}

// Each entry is three bytes, so a COUNT of 4 copies 12 bytes and answers 12. A COUNT above
// getPaletteSize() copies nothing.
int32_t CodecReadFrame::getPalette(int32_t count, uint8_t* entries) {
    if (entries == nullptr || count <= 0 || count > getPaletteSize())
        return 0;
    std::memcpy(entries, _palette.data(), static_cast<size_t>(count) * 3);
    return count * 3;
}

FormatCodecPropertySetIterator* CodecReadFrame::createPropertySetIterator() {
    return new FormatCodecPropertySetIterator(_properties);
}

FormatCodecPropertyInterface* CodecReadFrame::getPropertyByName(const StringBuffer& name) {
    const FormatCodecPropertyInterface* found = _properties.findByName(name);
    return found != nullptr ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* CodecReadFrame::getPropertyById(int32_t id) {
    const FormatCodecPropertyInterface* found = _properties.findById(id);
    return found != nullptr ? found->clone() : nullptr;
}

// Storage bits are indexed by pixelType and rounded up to whole bytes. A 1-bit frame 10 pixels
// wide gives (10 + 7) / 8 = 2 bytes; pixelType 2 (16 bits) gives 20.
int64_t CodecReadFrame::rowBytes() const {
    static constexpr int32_t kStorageBits[] = {1, 8, 16, 32, 64};
    if (_layout.pixelType < 0 || _layout.pixelType > 4 || _layout.width < 0)
        return 0;
    return (int64_t{kStorageBits[_layout.pixelType]} * _layout.width + 7) / 8;
}

void CodecReadFrame::setPalette(const uint8_t* rgb, int32_t entries) {
    // A null RGB gives an empty palette. Otherwise ENTRIES is clamped to 0..256, so 300 entries
    // keep 256 triples (768 bytes) and a negative count keeps none.
    const int32_t kept = rgb == nullptr ? 0 : std::clamp(entries, 0, kMaximumPaletteEntries);
    _palette.assign(rgb, rgb + 3 * kept);
}

// Entries that are not external correlations are skipped. Each external one is cloned so the
// caller's set is left unchanged, then given this frame's size before it reads its side file.
void CodecReadFrame::addSideFileCorrelations(const FormatCodecPropertySetIterator* correlations,
                                             const Vector2d* pixelSize, int32_t unitsCode) {
    if (correlations == nullptr)
        return;
    for (int32_t i = 0; i < correlations->getCount(); ++i) {
        const auto* external = dynamic_cast<const FormatCodecExternalCorrelation*>(correlations->entryAt(i));
        if (external == nullptr)
            continue;
        std::unique_ptr<FormatCodecPropertyInterface> copy(external->clone());
        auto* correlation = static_cast<FormatCodecExternalCorrelation*>(copy.get());
        correlation->setImageSize(_layout.height, _layout.width);
        if (pixelSize != nullptr) {
            correlation->setPixelSize(*pixelSize);
            correlation->setUnitsCode(unitsCode);
        }
        correlation->readSideFile();
        // Only correlations whose side file read left them valid reach the frame's own properties.
        if (correlation->isValid())
            _properties.addEntry(correlation);
    }
}

// The region starts as the whole frame. An iterator is refused at construction when even a
// whole-frame row, counted in 64 bits, exceeds kLargestRowBytes.
template <class Interface>
CodecRowIteratorBase<Interface>::CodecRowIteratorBase(int32_t rows, int32_t columns, int32_t bits)
    : _endRow(rows - 1), _endColumn(columns - 1), _rows(rows), _columns(columns), _bits(bits) {
    // Whatever the codec checks, a row whose size a 32-bit count cannot
    // tell is never handed out; limitFrame, or getReadFailure when the
    // codec does not call it, tells why.
    _refused = bytesOf(columns) > kLargestRowBytes;
}

// Only the first reason is kept. An empty reason is replaced by a generic one, so a recorded
// failure is never silent.
template <class Interface>
void CodecRowIteratorBase<Interface>::failRead(const std::string& reason) {
    if (_failure.empty())
        _failure = reason.empty() ? std::string("rows not read") : reason;
}

// Checking for a kept reason first avoids building the message text when it would be dropped
// anyway.
template <class Interface>
void CodecRowIteratorBase<Interface>::failRowRead(const std::string& before, int32_t row, const char* after) {
    if (_failure.empty())
        failRead(before + " row " + std::to_string(row) + " of " + std::to_string(_rows) + after);
}

// The rows end here even when an earlier reason is already kept; only the message depends on the
// check.
template <class Interface>
void CodecRowIteratorBase<Interface>::failShortRow(const char* format, int32_t row) {
    if (_failure.empty())
        failRowRead(std::string(format) + " file ends before the pixels of", row);
    endRowsHere();
}

template <class Interface>
void CodecRowIteratorBase<Interface>::refuseRows(const std::string& reason) {
    _refused = true;
    failRead(reason);
}

// The pixel limit is tested before the row length, so a frame that exceeds both is reported for
// its pixel count.
template <class Interface>
bool CodecRowIteratorBase<Interface>::limitFrame(const char* format) {
    if (!fitsPixelLimit(_rows, _columns)) {
        refuseRows(frameLimitText(format, _rows, _columns));
        return false;
    }
    if (bytesOf(_columns) > kLargestRowBytes) {
        refuseRows(rowLimitText(format, _rows, _columns, bytesOf(_columns)));
        return false;
    }
    return true;
}

// The length passed includes the terminating NUL of the C string.
bool tellReadFailure(const std::string& failure, StringBuffer& reason) {
    if (failure.empty())
        return false;
    reason.setData(static_cast<int32_t>(failure.size() + 1), failure.c_str(), StringBuffer::kAscii);
    return true;
}

// A refusal made by the constructor records no reason, so one is built here from the row-length
// limit with an empty format name.
template <class Interface>
bool CodecRowIteratorBase<Interface>::getReadFailure(StringBuffer& reason) {
    if (_failure.empty() && _refused)
        return tellReadFailure(rowLimitText("", _rows, _columns, bytesOf(_columns)), reason);
    return tellReadFailure(_failure, reason);
}

// A refused iterator stays unstarted, so getRow zero-fills and next answers false. Every other
// call resets the row state, so start may be called again to restart from the region's first row.
template <class Interface>
void CodecRowIteratorBase<Interface>::start() {
    if (_refused)
        return;
    _started = true;
    _endedEarly = false;
    _repeatThrough = -1;
    _current = _startRow;
    const int32_t bytes = getRowBytes();
    _row.resize(bytes);
    _wholeRows = _startColumn == 0 && _endColumn == _columns - 1;
    // A frame-wide scratch row is needed only when the region is narrower than the frame and the
    // codec cannot decode columns itself.
    _frameRow.resize(_wholeRows || readsColumns() ? 0 : static_cast<int32_t>(bytesOf(_columns)));
    beginRows();
    // beginRows runs before the first decode. No row is decoded when the region has no rows or its
    // rows hold no bytes.
    if (_current <= _endRow && bytes > 0)
        decode(_current);
}

// The output row is zeroed before each decode, so bytes the codec leaves unwritten read as zero.
// Whole rows decode directly, column readers decode the region's slice, and everything else
// decodes into the scratch row and copies the slice out.
template <class Interface>
void CodecRowIteratorBase<Interface>::decode(int32_t row) {
    // A region whose end lies before its start has rows of no bytes.
    if (_row.getSize() <= 0)
        return;
    uint8_t* out = _row.getData();
    std::memset(out, 0, static_cast<size_t>(_row.getSize()));
    if (_wholeRows) {
        readRow(row, out);
        return;
    }
    if (_frameRow.getSize() == 0) {
        readColumns(row, _startColumn, columns(), out);
        return;
    }
    uint8_t* whole = _frameRow.getData();
    std::memset(whole, 0, static_cast<size_t>(_frameRow.getSize()));
    readRow(row, whole);
    // For byte-sized pixels the slice is copied directly. With 16 bits, a start column of 3 and 4
    // columns, bytes 6..13 of the whole row are copied.
    if (_bits >= 8) {
        const size_t pixel = static_cast<size_t>(_bits / 8);
        std::memcpy(out, whole + pixel * static_cast<size_t>(_startColumn), pixel * static_cast<size_t>(columns()));
        return;
    }
    // One-bit pixels, the first in the most significant bit.
    for (int32_t i = 0; i < columns(); ++i) {
        const int32_t from = _startColumn + i;
        if (whole[from >> 3] & (0x80 >> (from & 7)))
            out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
}

// The copy is bounded by both the region's row size and the caller's buffer. Zeros are written
// before start, after the last row, or when the held row is smaller than needed.
template <class Interface>
void CodecRowIteratorBase<Interface>::getRow(DataBuffer& row) {
    const int32_t bytes = std::min(getRowBytes(), row.getSize());
    if (bytes <= 0)
        return;
    if (!_started || _current > _endRow || _row.getSize() < bytes) {
        std::memset(row.getData(), 0, static_cast<size_t>(bytes));
        return;
    }
    std::memcpy(row.getData(), _row.getData(), static_cast<size_t>(bytes));
}

// Rows come strictly in increasing order. Rows up to _repeatThrough are not decoded, so they keep
// the bytes of the last decoded row.
template <class Interface>
bool CodecRowIteratorBase<Interface>::next() {
    if (!_started || _current > _endRow)
        return false;
    // Rows of no bytes (a region whose end column lies before its start)
    // hold nothing to read on.
    if (_endedEarly || _row.getSize() <= 0)
        _current = _endRow;
    if (++_current > _endRow)
        return false;
    if (_current > _repeatThrough)
        decode(_current);
    return true;
}

// endRows runs once for each start; a second finish, or one without a start, does nothing.
template <class Interface>
void CodecRowIteratorBase<Interface>::finish() {
    if (!_started)
        return;
    _started = false;
    endRows();
}

// The template's members are defined in this file, so both interface variants are instantiated
// explicitly here.
template class CodecRowIteratorBase<RowIteratorInterface>;
template class CodecRowIteratorBase<SubRegionRowIteratorInterface>;

// The max with 0 keeps the clamp range valid for a frame with no rows or columns, where
// coordinates clamp to 0.
void CodecSubRegionRowIterator::clamp(int32_t& row, int32_t& column) const {
    row = std::clamp(row, 0, std::max(frameRows() - 1, 0));
    column = std::clamp(column, 0, std::max(frameColumns() - 1, 0));
}

void CodecSubRegionRowIterator::resetRegion() {
    _startRow = 0;
    _startColumn = 0;
    _endRow = frameRows() - 1;
    _endColumn = frameColumns() - 1;
}

// Start and end are not reordered. A start after the end leaves getNumRows at zero or below, or
// leaves rows of no bytes.
void CodecSubRegionRowIterator::setRegionStart(int32_t row, int32_t column) {
    clamp(row, column);
    _startRow = row;
    _startColumn = column;
}

void CodecSubRegionRowIterator::getRegionStart(int32_t& row, int32_t& column) {
    row = _startRow;
    column = _startColumn;
}

void CodecSubRegionRowIterator::setRegionEnd(int32_t row, int32_t column) {
    clamp(row, column);
    _endRow = row;
    _endColumn = column;
}

void CodecSubRegionRowIterator::getRegionEnd(int32_t& row, int32_t& column) {
    row = _endRow;
    column = _endColumn;
}

// Without handed-over correlations an empty set is made, so _correlations is never null for the
// accessors below.
CodecWriteFrame::CodecWriteFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : _writer(writer), _correlations(correlations) {
    if (_correlations == nullptr)
        _correlations = std::make_unique<FormatCodecPropertySetIterator>();
}

void CodecWriteFrame::setSize(int32_t height, int32_t width) {
    _height = height;
    _width = width;
}

void CodecWriteFrame::setPaletteSize(int32_t entries) {
    if (entries >= 1 && entries <= 256)
        _paletteSize = entries;
}

// Copies _paletteSize triples, so nothing is copied until setPaletteSize has kept a size.
void CodecWriteFrame::setPalette(const uint8_t* entries) {
    if (entries != nullptr)
        std::memcpy(_palette, entries, static_cast<size_t>(_paletteSize) * 3);
}

FormatCodecPropertySetIterator* CodecWriteFrame::createPropertySetIterator() {
    return new FormatCodecPropertySetIterator(*_correlations);
}

FormatCodecPropertyInterface* CodecWriteFrame::getPropertyByName(const StringBuffer& name) {
    const FormatCodecPropertyInterface* found = _correlations->findByName(name);
    return found != nullptr ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* CodecWriteFrame::getPropertyById(int32_t id) {
    const FormatCodecPropertyInterface* found = _correlations->findById(id);
    return found != nullptr ? found->clone() : nullptr;
}

// Only correlations that are already valid are added; any other property answers false.
bool CodecWriteFrame::setProperty(FormatCodecPropertyInterface* property) {
    const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
    if (correlation == nullptr || !correlation->isValid())
        return false;
    _correlations->addEntry(correlation);
    return true;
}

void CodecWriteFrame::writeSideFiles(int32_t bits) { writeSideFiles(*_correlations, bits); }

// Each valid external correlation receives the size and bits at the time of writing, not the
// values it had when it was set.
void CodecWriteFrame::writeSideFiles(FormatCodecPropertySetIterator& set, int32_t bits) {
    for (int32_t i = 0; i < set.getCount(); ++i) {
        auto* external = dynamic_cast<FormatCodecExternalCorrelation*>(set.entryAt(i));
        if (external == nullptr || !external->isValid())
            continue;
        external->setImageSize(_height, _width);
        external->setBitsPerPixel(bits);
        external->writeSideFile();
    }
}

CodecWriteFile::CodecWriteFile(ImageFormatCodec* codec, const CodecError* singleFrame)
    : _codec(codec), _singleFrame(singleFrame) {}

CodecWriteFile::CodecWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream, const CodecError* singleFrame)
    : _codec(codec), _singleFrame(singleFrame), _stream(stream) {}

// A file that was opened but received no frame is closed and unlinked, so a failed or abandoned
// write leaves no empty file behind.
CodecWriteFile::~CodecWriteFile() {
    if (!_output.isOpen())
        return;
    _output.close();
    if (_framesWritten == 0)
        ::unlink(_output.path().c_str());
}

// Side files are written beside a named file only; a stream writer has no path to place them next
// to.
CorrelationPropertySetIterator* CodecWriteFile::newSideFileCorrelations() {
    if (_stream != nullptr)
        return nullptr;
    return new CorrelationPropertySetIterator(CorrelationPropertySetIterator::kForWriting, _codec, _file, nullptr);
}

WriteImageFileFrameInterface* CodecWriteFile::createFrame() { return hasOutput() ? makeFrame() : nullptr; }

// Refuses when the writer already has an output, including a stream given at construction.
bool CodecWriteFile::open(const FileSpecifier& file) {
    if (hasOutput())
        return false;
    const std::string path = CodecFile::pathOf(file);
    if (path.empty() || !_output.createNew(path))
        return false;
    _file.assign(file);
    return true;
}

FileSpecifier& CodecWriteFile::copyFileSpecifier(FileSpecifier& out) {
    out.assign(_file);
    return out;
}

// Frame and row checks raise before anything is written, so a refused frame leaves the output
// untouched.
int32_t CodecWriteFile::writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) {
    if (frame == nullptr || rows == nullptr)
        raiseCodecError(CodecErrors::kNullParameter);
    auto* own = dynamic_cast<CodecWriteFrame*>(frame);
    if (own == nullptr || !isOwnFrame(*own))
        raiseCodecError(CodecErrors::kInvalidFrameAttributes);
    checkFrame(*own, *rows);
    // A single-image writer raises its stored error for any frame after the first successful one.
    if (_singleFrame != nullptr && _framesWritten > 0)
        raiseCodecError(*_singleFrame);
    // Reset here and set only by stopWriting during writeImage, so each frame is judged on its own
    // write.
    _stopped = false;
    const int32_t answer = writeImage(*own, *rows);
    // A stopped write discards the whole file, including frames written earlier, and the frame
    // count is not incremented.
    if (_stopped) {
        discardOutput();
        return kWriteStopped;
    }
    ++_framesWritten;
    return answer;
}

int32_t CodecWriteFile::stopWriting(RowIteratorInterface& rows) {
    rows.finish();
    _stopped = true;
    return kWriteStopped;
}

// The path is taken before closing, and a stream writer has no open file, so it returns here and
// the stream is left as it is.
void CodecWriteFile::discardOutput() {
    if (!_output.isOpen())
        return;
    const std::string path = _output.path();
    _output.close();
    ::unlink(path.c_str());
}

// The checks run in a fixed order, so the first failing one determines the raised code.
void CodecWriteFile::checkFrame(CodecWriteFrame& frame, RowIteratorInterface& rows) {
    requireProperties(frame);
    requireRowDimensions(rows);
    requireMatchingSize(frame, rows);
    requireConsistent(frame);
}

void CodecWriteFile::requireProperties(CodecWriteFrame& frame) {
    if (!frame.requiredPropertiesSet())
        raiseCodecError(CodecErrors::kRequiredPropertiesNotSet);
}

void CodecWriteFile::requireRowDimensions(RowIteratorInterface& rows) {
    if (rows.getNumRows() <= 0 || rows.getNumColumns() <= 0)
        raiseCodecError(CodecErrors::kInvalidRowIteratorDimensions);
}

void CodecWriteFile::requireMatchingSize(const CodecWriteFrame& frame, RowIteratorInterface& rows) {
    if (rows.getNumRows() != frame.height() || rows.getNumColumns() != frame.width())
        raiseCodecError(CodecErrors::kRowIteratorMismatch);
}

void CodecWriteFile::requireConsistent(const CodecWriteFrame& frame) {
    if (!frame.isConsistent())
        raiseCodecError(CodecErrors::kParametersMismatch);
}

}  // namespace Imra
