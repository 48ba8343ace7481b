/*
 * Reads RLC images. A reader lists one frame for each attributes entry of the file's trailer
 * directory, or the whole file when there is no trailer, plus one for each image reference whose
 * named file can be found. Each frame keeps the file its rows come from and its directory index,
 * reads the raster size when built, and hands out a row iterator that decodes runs into one-bit
 * rows. Its property sets are built afresh from the container. Rows must be read in order from the
 * first, since each row's run count is read together with the row before.
 */
#include "imra/codecs/RlcCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecIdentification.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

constexpr int32_t kReferenceRecordBytes = 200;
constexpr int32_t kReferenceNameAt = 56;
constexpr int32_t kReferenceColourAt = 48;
constexpr int32_t kRowsAt = 4;

// A name that stays below the folder of the file naming it: relative, and
// no ".." among its parts.
bool staysBelow(const std::string& name) {
    // Example: "maps/a.rlc" and "./a" pass, while "/a", ".." and "a/../b" fail; only a part that
    // is exactly ".." counts, so "a..b" passes.
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('/', start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b/c" gives "a/b", "/c" gives "/", and a name without a slash gives the current folder
    // ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Sets pixels FROM .. TO - 1 of ROW (the first in the high bit).
void setPixels(uint8_t* row, uint32_t from, uint32_t to) {
    // Example FROM 3, TO 20: bits 3 to 7 of byte 0, then all of byte 1, then pixels 16 to 19 in
    // byte 2. Bits are only set, so pixels outside runs keep what the row held.
    for (; from < to && (from & 7) != 0; ++from)
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
    for (; from + 8 <= to; from += 8)
        row[from >> 3] = 0xFF;
    for (; from < to; ++from)
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
}

}  // namespace

bool RlcFrameSource::open(CodecFile& opened) const {
    const std::string path = CodecFile::pathOf(file);
    // Only a file named by another opens without following links; the container and files the
    // locator finds open normally.
    return referenced ? opened.openReadNoFollow(path) : opened.openRead(path);
}

RlcReadFile::RlcReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations, CorrelationFileLocatorInterface* locator)
    : CodecReadFile(codec, file, correlations) {
    CodecFile container;
    if (!openFile(container))
        return;
    TrailerDirectory directory;
    if (!directory.read(container, kTrailerFormatRlc)) {
        // Without a trailer the file is the one image.
        _frames.push_back({file, 0, false});
    } else {
        // Frames stop at kMaximumFrames (20); other entry types are passed over, and each frame
        // keeps its entry's index.
        for (int32_t i = 0; i < directory.count && static_cast<int32_t>(_frames.size()) < kMaximumFrames; ++i) {
            const TrailerEntry& entry = directory.entries[i];
            if (entry.type == kTrailerAttributes)
                _frames.push_back({file, i, false});
            else if (entry.type == kTrailerImageReference)
                addReference(container, entry, i, locator);
        }
    }
    setFrameCount(static_cast<int32_t>(_frames.size()));
}

void RlcReadFile::addReference(CodecFile& container, const TrailerEntry& entry, int32_t index,
                               CorrelationFileLocatorInterface* locator) {
    uint8_t record[kReferenceRecordBytes];
    if (!fitsInFile(entry.offset, 1, sizeof record, container.size()) ||
        !container.tryReadAt(entry.offset, record, sizeof record))
        return;
    const char* name = reinterpret_cast<const char*>(record + kReferenceNameAt);
    // strnlen bounds the name to the record's last 144 bytes, so a name with no terminating zero
    // still ends inside the record.
    const std::string named(name, strnlen(name, sizeof record - kReferenceNameAt));
    // A name below the container's folder is tried there first and kept only if it opens and
    // identifies as readable RLC.
    if (staysBelow(named)) {
        const std::string path = folderOf(container.path()) + "/" + named;
        RlcFrameSource source{FileSpecifier(AsciiStringBuffer(path.c_str()), 0), index, true};
        CodecFile referenced;
        if (source.open(referenced) && identifyRlcFile(referenced, 0) == kIdentifyReadable) {
            _frames.push_back(source);
            return;
        }
    }
    FileSpecifier located;
    // Otherwise the locator is asked with the name as written.
    if (locator != nullptr &&
        locator->findReferencedImage(getFormatCodec(), getFileSpecifier(),
                                     FileSpecifier(AsciiStringBuffer(named.c_str()), 0), located))
        _frames.push_back({located, index, false});
}

ReadImageFileFrameInterface* RlcReadFile::makeFrame(int32_t index) {
    // Only frame 0 carries the container's side file correlations.
    return new RlcReadFileFrame(*this, index, index == 0 ? getCorrelations() : nullptr);
}

RlcPropertySetIterator::RlcPropertySetIterator(const FileSpecifier& container, int32_t directoryIndex,
                                               bool withRasterEdits) {
    CodecFile file;
    int32_t height;
    int32_t width;
    TrailerDirectory directory;
    // A failure to open the file, read its size or read its directory leaves the set empty.
    if (!file.openRead(CodecFile::pathOf(container)) || !readRasterSize(file, height, width) ||
        !directory.read(file, kTrailerFormatRlc))
        return;
    if (directoryIndex >= 0 && directoryIndex < directory.count) {
        const TrailerEntry& entry = directory.entries[directoryIndex];
        if (entry.type == kTrailerAttributes) {
            addAttributeProperties<RlcFamily>(file, entry, *this);
        } else if (entry.type == kTrailerImageReference) {
            uint8_t record[kReferenceRecordBytes];
            if (fitsInFile(entry.offset, 1, sizeof record, file.size()) &&
                file.tryReadAt(entry.offset, record, sizeof record)) {
                // A referenced image's placement, name and foreground colour all come from its
                // 200-byte record in the container.
                addPlacement<RlcFamily>(TrailerAttributes(record), width, height, *this);
                const char* name = reinterpret_cast<const char*>(record + kReferenceNameAt);
                addEntry(std::make_unique<RlcImageReference>(
                             std::string(name, strnlen(name, sizeof record - kReferenceNameAt)))
                             .get());
                addEntry(std::make_unique<RlcForegroundColor>(record[kReferenceColourAt]).get());
            }
        }
    }
    // Raster edits are added only on request, which createPropertySetIterator makes for frame 0
    // alone.
    if (!withRasterEdits)
        return;
    for (int32_t i = 0; i < directory.count; ++i)
        if (directory.entries[i].type == kTrailerRasterEdits)
            addRasterEdits<RlcFamily>(file, directory.entries[i], *this);
}

RlcReadFileFrame::RlcReadFileFrame(RlcReadFile& file, int32_t index,
                                   const FormatCodecPropertySetIterator* correlations)
    : TrailerReadFrame(index), _container(file.getFileSpecifier()),
      _source(file.frameSource(index)) {
    CodecFile raster;
    int32_t height = 0;
    int32_t width = 0;
    // A source that cannot be opened or sized gives a 0 by 0 frame, for which createRowIterator
    // answers null.
    if (!_source.open(raster) || !readRasterSize(raster, height, width))
        height = width = 0;
    setLayout({height, width, 4, 0, 1, 0});
    addSideFileCorrelations(correlations);
}

RowIteratorInterface* RlcReadFileFrame::createRowIterator() {
    if (layout().height <= 0 || layout().width <= 0)
        return nullptr;
    return new RlcRowIteratorUC_1_1(_source, layout().height, layout().width);
}

FormatCodecPropertySetIterator* RlcReadFileFrame::createPropertySetIterator() {
    // The container is read again on each call; the frame's own properties are appended after it.
    auto* set = new RlcPropertySetIterator(_container, _source.directoryIndex, getFrameIndex() == 0);
    for (int32_t i = 0; i < properties().getCount(); ++i)
        set->addEntry(properties().entryAt(i));
    return set;
}

RlcRowIteratorUC_1_1::RlcRowIteratorUC_1_1(const RlcFrameSource& source, int32_t height, int32_t width)
    : CodecRowIterator(height, width, 1), _runs(static_cast<size_t>(width) * 2 + 4) {
    source.open(_file);
}

void RlcRowIteratorUC_1_1::beginRows() {
    _nextCount = -1;
    _ended = !_file.trySeek(kRowsAt);
    if (_ended) {
        failRead("RLC file cannot be read from its first row");
        endRowsHere();
    }
}

void RlcRowIteratorUC_1_1::readRow(int32_t row, uint8_t* out) {
    if (_ended)
        return;
    const auto endAt = [&](const char* what) {
        _ended = true;
        failRowRead(std::string("RLC ") + what, row);
        endRowsHere();
    };
    // Only the first row reads its own count; every later count arrived with the row before.
    if (_nextCount < 0) {
        uint8_t word[2];
        if (!_file.tryRead(word, sizeof word)) {
            endAt("file ends before");
            return;
        }
        _nextCount = be16(word);
    }
    const int64_t runs = _nextCount;
    const bool last = row == frameRows() - 1;
    // The runs and the next row's count must fit the run buffer.
    const int64_t bytes = runs * 4 + (last ? 0 : 2);
    // The room for a following count is demanded even on the last row, so all rows share one
    // limit. Example: width 10 gives a 24-byte buffer, so at most 5 runs (5 * 4 + 2 = 22).
    if (runs * 4 + 2 > static_cast<int64_t>(_runs.size())) {
        endAt("file holds more runs than a row has room for in");
        return;
    }
    if (_file.tryReadSome(_runs.data(), static_cast<size_t>(bytes)) != bytes) {
        endAt("file ends inside");
        return;
    }
    const uint32_t width = static_cast<uint32_t>(frameColumns());
    uint32_t previousEnd = 0;
    for (int64_t i = 0; i < runs; ++i) {
        const uint32_t first = be16(_runs.data() + 4 * i);
        const uint32_t end = be16(_runs.data() + 4 * i + 2);
        // Runs out of order or past the row are passed over.
        if (first < previousEnd || end < first || end > width)
            continue;
        // Columns count from the right edge: with width 10 the run (2, 5) sets image columns 5 to
        // 7.
        setPixels(out, width - end, width - first);
        previousEnd = end;
    }
    // The next count is the two bytes after this row's runs; after the last row none is read.
    _nextCount = last ? -1 : be16(_runs.data() + 4 * runs);
}

ReadImageFileInterface* RlcFormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface* locator) {
    return new RlcReadFile(this, file, correlations, locator);
}

}  // namespace Imra
