/*
 * Reads IG4 files: a 1-bit image stored in strips of Group 4 coded data, located through a trailer
 * directory. The read file has one frame when the file opens. The frame reads the raster size and
 * the directory's strip table, and takes each strip's length from the next strip's offset, or, for
 * the last strip, from the image data entry. Row iterators decode one strip at a time into a
 * buffer and copy rows out of it. Ig4PropertySetIterator turns attribute and raster-edit entries
 * into properties.
 */
#include "imra/codecs/Ig4Codec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

// The strip table holds a strip count at byte 0, rows per strip at byte 2, and four-byte offsets
// from byte 8, so 8 + 4 * 256 = 1032 bytes.
constexpr int32_t kStripTableBytes = 1032;
constexpr int32_t kMaximumStrips = 256;

}  // namespace

Ig4ReadFile::Ig4ReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    // A file that cannot be opened has no frames.
    setFrameCount(openFile(_file) ? 1 : 0);
}

ReadImageFileFrameInterface* Ig4ReadFile::makeFrame(int32_t) {
    return new Ig4ReadFileFrame(getFileSpecifier(), getCorrelations());
}

Ig4PropertySetIterator::Ig4PropertySetIterator(const FileSpecifier& file) {
    CodecFile opened;
    TrailerDirectory directory;
    // A file that cannot be opened, or that has no directory, gives an empty set.
    if (!opened.openRead(CodecFile::pathOf(file)) || !directory.read(opened, kTrailerFormatIg4))
        return;
    for (int32_t i = 0; i < directory.count; ++i) {
        const TrailerEntry& entry = directory.entries[i];
        if (entry.type == kTrailerAttributes)
            addAttributeProperties<Ig4Family>(opened, entry, *this);
        else if (entry.type == kTrailerRasterEdits)
            addRasterEdits<Ig4Family>(opened, entry, *this);
    }
}

Ig4ReadFileFrame::Ig4ReadFileFrame(const FileSpecifier& file, const FormatCodecPropertySetIterator* correlations)
    : TrailerReadFrame(0), _path(file) {
    int32_t height = 0;
    int32_t width = 0;
    // Any failure leaves a 0 x 0 frame with no strips, so createRowIterator answers null.
    if (!_file.openRead(CodecFile::pathOf(file)) || !readRasterSize(_file, height, width) ||
        !readStrips(height, width)) {
        height = width = 0;
        _offsets.clear();
        _lengths.clear();
    }
    setLayout({height, width, 4, 0, 1, 0});
    addSideFileCorrelations(correlations);
}

bool Ig4ReadFileFrame::readStrips(int32_t height, int32_t width) {
    TrailerDirectory directory;
    if (height <= 0 || width <= 0 || !directory.read(_file, kTrailerFormatIg4))
        return false;
    const int64_t fileSize = _file.size();
    int64_t dataEnd = -1;
    bool haveTable = false;
    for (int32_t i = 0; i < directory.count; ++i) {
        const TrailerEntry& entry = directory.entries[i];
        if (entry.type == kTrailerImageData) {
            // The image data entry's size serves as the end of the last strip. Without that entry
            // it stays -1, and the length check below fails.
            dataEnd = entry.size;
        } else if (entry.type == kTrailerStripTable) {
            uint8_t table[kStripTableBytes];
            // A table that does not fit in the file, or cannot be read, ends the walk over the
            // directory, keeping whatever was found before it.
            if (!fitsInFile(entry.offset, 1, sizeof table, fileSize) ||
                !_file.tryReadAt(entry.offset, table, sizeof table))
                break;
            const int32_t count = le16s(table);
            if (count < 1)
                break;
            // More than 256 strips fails outright, since the table holds no more offsets.
            if (count > kMaximumStrips)
                return false;
            _rowsPerStrip = le16s(table + 2);
            _offsets.resize(static_cast<size_t>(count));
            for (int32_t s = 0; s < count; ++s)
                _offsets[static_cast<size_t>(s)] = le32s(table + 8 + 4 * s);
            haveTable = true;
        }
    }
    if (!haveTable || _rowsPerStrip <= 0)
        return false;
    // Strips in file order, each inside the file.
    const size_t count = _offsets.size();
    _lengths.resize(count);
    for (size_t s = 0; s < count; ++s) {
        // For example, offsets 100 and 400 with a data end of 700 give lengths of 300 and 300.
        // Offsets out of order, or an end past the file's size, fail.
        const int64_t end = s + 1 < count ? _offsets[s + 1] : dataEnd;
        if (_offsets[s] < 0 || end < _offsets[s] || end > fileSize)
            return false;
        _lengths[s] = end - _offsets[s];
    }
    // One strip is held at a time, coded and decoded.
    const int64_t decoded = int64_t{std::min(_rowsPerStrip, height)} * ((int64_t{width} + 7) / 8);
    const int64_t coded = *std::max_element(_lengths.begin(), _lengths.end());
    if (!fitsBufferLimit(decoded))
        _refusal = bufferLimitText("IG4", height, width, "one strip", decoded);
    else if (!fitsBufferLimit(coded))
        _refusal = bufferLimitText("IG4", height, width, "one coded strip", coded);
    return true;
}

RowIteratorInterface* Ig4ReadFileFrame::createRowIterator() {
    if (_offsets.empty())
        return nullptr;
    return new Ig4RowIteratorUC_1_1(*this);
}

FormatCodecPropertySetIterator* Ig4ReadFileFrame::createPropertySetIterator() {
    // The trailer's properties come first, followed by the frame's own entries.
    auto* set = new Ig4PropertySetIterator(_path);
    for (int32_t i = 0; i < properties().getCount(); ++i)
        set->addEntry(properties().entryAt(i));
    return set;
}

Ig4RowIteratorUC_1_1::Ig4RowIteratorUC_1_1(Ig4ReadFileFrame& frame)
    : CodecRowIterator(frame.layout().height, frame.layout().width, 1),
      _frame(frame),
      _rowBytes((frame.layout().width + 7) / 8),
      _stripRows(std::min(frame.rowsPerStrip(), frame.layout().height)),
      _decoder(createCCITTDecoder()) {
    // The frame's buffer-limit refusal makes the iterator refuse every row.
    if (!frame.refusal().empty()) {
        refuseRows(frame.refusal());
        return;
    }
    const auto& lengths = frame.stripLengths();
    // An empty first strip cannot give a single row.
    if (lengths.front() == 0) {
        // Not one bit for the first row.
        refuseRows(shortDataText("IG4", frame.file().size(), frameRows(), frameColumns(),
                                 "0 bytes of Group 4 data in strip 0", 0, "its first row", _rowBytes));
        return;
    }
    // Sized for the longest strip, so any strip's coded bytes fit.
    _coded.resize(static_cast<size_t>(*std::max_element(lengths.begin(), lengths.end())));
    _decoder->setup(kCCITTGroup4, 0, frame.layout().width);
}

void Ig4RowIteratorUC_1_1::decodeStrip(int32_t strip) {
    // Set before any failure, so a failing strip is not read again for each of its rows.
    // _decodedRows of 0 makes readRow leave OUT untouched.
    _decodedStrip = strip;
    _decodedRows = 0;
    const int64_t first = int64_t{strip} * _frame.rowsPerStrip();
    // The last strip may hold fewer rows. With a height of 1000 and 64 rows per strip, strip 15
    // starts at row 960 and has 40 rows.
    const int64_t rows = std::min<int64_t>(_stripRows, frameRows() - first);
    const std::string which = "IG4 strip " + std::to_string(strip) + " (rows " + std::to_string(first) + " to " +
                              std::to_string(first + rows - 1) + ")";
    // Rows that no strip covers are white.
    if (strip >= static_cast<int32_t>(_frame.stripOffsets().size())) {
        failRead("IG4 file has no strip for rows " + std::to_string(first) + " to " + std::to_string(frameRows() - 1));
        return;
    }
    const size_t length = static_cast<size_t>(_frame.stripLengths()[static_cast<size_t>(strip)]);
    if (!_frame.file().tryReadAt(_frame.stripOffsets()[static_cast<size_t>(strip)], _coded.data(), length)) {
        failRead(which + " cannot be read from the file");
        return;
    }
    // Only the rows of the image: the last strip may code fewer than a
    // whole strip holds, and a strip of few bytes fewer still.
    const int64_t fit = std::min<int64_t>(rows, int64_t{8} * static_cast<int64_t>(length));
    const size_t bytes = static_cast<size_t>(fit) * static_cast<size_t>(_rowBytes);
    if (bytes > _strip.size())
        _strip.resize(bytes);
    // Cleared so that rows the decoder does not reach are 0.
    std::fill(_strip.begin(), _strip.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
    _decodedRows = static_cast<int32_t>(fit);
    const bool whole =
        _decoder->decodeBlock(_coded.data(), static_cast<int32_t>(length), _strip.data(), static_cast<int32_t>(bytes));
    // A decode that stopped early, or a strip too short for its rows, is reported as ending early.
    // Otherwise, any problems counted by the decoder are reported.
    if (!whole || fit < rows)
        failRead(which + " ends before its rows are decoded");
    else if (_decoder->problems() > 0)
        failRead(which + " does not decode");
}

void Ig4RowIteratorUC_1_1::readRow(int32_t row, uint8_t* out) {
    // With 64 rows per strip, row 130 is in strip 2 at row 2 within it. A new strip is decoded
    // only when the strip changes.
    const int32_t strip = row / _frame.rowsPerStrip();
    if (strip != _decodedStrip)
        decodeStrip(strip);
    const int32_t within = row % _frame.rowsPerStrip();
    if (within < _decodedRows)
        std::memcpy(out, _strip.data() + static_cast<size_t>(within) * _rowBytes, static_cast<size_t>(_rowBytes));
}

ReadImageFileInterface* Ig4FormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface*) {
    return new Ig4ReadFile(this, file, correlations);
}

}  // namespace Imra
