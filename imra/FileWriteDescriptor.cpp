/*
 * Writes one image through a codec. FileWriteDescriptorImp binds the codec and takes its write
 * file, points that file at a named file or, through the codec's streaming interface, at a client
 * stream, then builds a frame from a data model and size and sets properties on it. writeImage
 * wraps the caller's row provider in a RowProviderToRowIterator and hands frame and iterator to
 * the write file, which pulls rows through start and next. The iterator owns and deletes the
 * provider, converts bitonal rows, and reports progress to the session's monitor, whose false
 * answer next passes back to the codec.
 */
#include "imra/FileWriteDescriptor.h"

#include <algorithm>
#include <cstring>

#include "imra/ClientInterfaces.h"
#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/PixelType.h"
#include "imra/RowProviderInterface.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace Imra {

// ---------------------------------------------------------------------------
// FileWriteDescriptorImp

FileWriteDescriptorImp::FileWriteDescriptorImp()
    : _codec(nullptr), _file(StringBuffer(1, "", StringBuffer::kAnsi), 1), _stream(nullptr), _streamFlag(false) {}

// The frame comes from the write file's createFrame, so it is released first and never outlives
// the object it came from.
FileWriteDescriptorImp::~FileWriteDescriptorImp() {
    _frame.reset();
    _writeFile.reset();
}

int32_t FileWriteDescriptorImp::bindCodec(ImageFormatCodec* codec) {
    _codec = codec;
    // A null codec answers 0 and opens nothing.
    if (codec == nullptr)
        return 0;
    _writeFile.reset(codec->openWriteFile());
    return codec->getCapabilities();
}

bool FileWriteDescriptorImp::setFile(const FileSpecifier& file) {
    // An empty path, no write file, or a refused open answers false and leaves _file unchanged.
    if (file.getPath().isEmpty() || !_writeFile || !_writeFile->open(file))
        return false;
    _file.assign(file);
    return true;
}

bool FileWriteDescriptorImp::setStream(DataStreamInterface* stream) {
    // The stream and flag are recorded even when the codec cannot stream; then the existing write
    // file and frame stay as they were.
    _stream = stream;
    _streamFlag = true;
    ImageFormatCodecStreamingInterface* streaming = streamingOf(_codec);
    if (streaming == nullptr)
        return false;
    _frame.reset();
    _writeFile.reset(streaming->openWriteStream(stream));
    return _writeFile != nullptr;
}

void FileWriteDescriptorImp::createImageFrame(const DataModel& model, int32_t width, int32_t height) {
    _frame.reset();
    // Without a codec, or with a model and size the codec cannot encode, no frame remains and
    // nothing is thrown.
    if (_codec == nullptr || !_codec->canEncode(model, width, height))
        return;
    if (_writeFile)
        _frame.reset(_writeFile->createFrame());
    if (!_frame)
        throw new FileDescriptorException("FileWriteDescriptorImp::createImageFrame Output file or stream not valid", 8);
    _frame->setSize(height, width);
    _frame->setStorageBits(bitsPerPixel(model.getPixelType()));
    _frame->setBitsPerPixel(model.getBitsUsed());
    _frame->setDataModelKind(model.getKind());
    const auto* palette = dynamic_cast<const RgbPaletteModel*>(&model);
    if (model.getKind() == kPaletteKind && palette != nullptr && palette->getNumEntries() > 0) {
        const int32_t count = palette->getNumEntries();
        uint32_t colours[RgbPaletteModel::kMaxEntries];
        palette->getEntries(0, count, colours);
        uint8_t table[RgbPaletteModel::kMaxEntries * 3];
        // Each entry is split low byte first, so 0x123456 becomes the three table bytes 0x56,
        // 0x34, 0x12.
        for (int32_t i = 0; i < count; ++i)
            for (int32_t b = 0; b < 3; ++b)
                table[3 * i + b] = uint8_t(colours[i] >> (8 * b));
        _frame->setPaletteSize(count);
        _frame->setPalette(table);
    }
}

bool FileWriteDescriptorImp::isReadyToWrite() { return _frame && _frame->requiredPropertiesSet(); }

FormatCodecPropertySetIterator* FileWriteDescriptorImp::getFormatCodecPropertySetIterator() {
    return _frame ? _frame->createPropertySetIterator() : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::getFormatCodecPropertyByName(StringBuffer name) {
    return _frame ? _frame->getPropertyByName(name) : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::getFormatCodecProperty(int32_t id) {
    return _frame ? _frame->getPropertyById(id) : nullptr;
}

bool FileWriteDescriptorImp::setFormatCodecProperty(FormatCodecPropertyInterface* property) {
    return _frame && property != nullptr && _frame->setProperty(property);
}

bool FileWriteDescriptorImp::copyFormatCodecProperties(FileReadDescriptor& source) {
    std::unique_ptr<FormatCodecPropertySetIterator> properties(source.getFormatCodecPropertySetIterator());
    if (!properties || !_frame)
        return false;
    for (properties->start(); !properties->atEnd(); properties->next()) {
        // On the first property the frame refuses, every property already set is cleared, so the
        // frame is never left with only part of the source's set. An empty source answers true.
        if (!_frame->setProperty(properties->getCurrent())) {
            properties->releaseCurrent();
            _frame->clearProperties();
            return false;
        }
    }
    return true;
}

int32_t FileWriteDescriptorImp::writeImage(RowProviderInterface* provider) {
    // The iterator is built before the readiness check so that its destructor deletes the provider
    // on every path, kWriteNotReady included.
    std::unique_ptr<RowProviderToRowIterator> rows(new RowProviderToRowIterator(provider));
    if (!_writeFile || !isReadyToWrite())
        return kWriteNotReady;
    return _writeFile->writeFrame(_frame.get(), rows.get());
}

// ---------------------------------------------------------------------------
// FileWriteDescriptor

FileWriteDescriptor::FileWriteDescriptor(ImageFormatCodec* codec) : _rep(new FileWriteDescriptorImp()) {
    // The capability word bindCodec answers is not kept.
    _rep->bindCodec(codec);
}

FileWriteDescriptor::~FileWriteDescriptor() { delete _rep; }

// ---------------------------------------------------------------------------
// RowProviderToRowIterator

RowProviderToRowIterator::RowProviderToRowIterator(RowProviderInterface* provider)
    : _provider(provider), _bytesPerRow(0), _rowCount(0), _columnCount(0), _delivered(0), _monitor(nullptr),
      _interval(1), _sinceReport(0), _continue(true), _bitonal(false) {
    const Size size = provider->getSize();
    // Negative sizes count as 0 rows or columns.
    _rowCount = std::max(0, size.height);
    _columnCount = std::max(0, size.width);
    _row.resize(rowBufferBytes(*provider));
    const int64_t bits = int64_t(bitsPerPixel(provider->getDataModel().getPixelType())) * _columnCount;
    // Bits are rounded up to whole bytes and capped at the buffer: 10 one-bit columns give (10 +
    // 7) / 8 = 2 bytes.
    _bytesPerRow = int32_t(std::min<int64_t>((bits + 7) / 8, _row.getSize()));
    _bitonal = provider->getDataModel().getKind() == kBitonalKind;
    if (IMRASession* session = IMRASession::getSession())
        _monitor = session->getProgressMonitor();
    // Progress comes about every hundredth of the rows: 250 rows give an interval of 2, fewer than
    // 100 give 1.
    _interval = _rowCount >= 100 ? _rowCount / 100 : 1;
}

RowProviderToRowIterator::~RowProviderToRowIterator() { finish(); }

void RowProviderToRowIterator::pull() {
    // Once the provider has no rows left, the buffer keeps the last row it got.
    if (_provider == nullptr || _provider->getRemainingRows() <= 0)
        return;
    _provider->getNextRow(_row);
    if (_bitonal)
        invertBitonalRows(_row.getData(), 1, _bytesPerRow, _columnCount);
}

void RowProviderToRowIterator::getRow(DataBuffer& row) {
    // Only up to _bytesPerRow bytes are copied; a longer target keeps its remaining bytes.
    std::memcpy(row.getData(), _row.getData(), size_t(std::min(_bytesPerRow, row.getSize())));
}

bool RowProviderToRowIterator::next() {
    pull();
    ++_delivered;
    // _sinceReport must exceed the interval, so with an interval of 2 the monitor is told on every
    // third row.
    if (_monitor != nullptr && ++_sinceReport > _interval) {
        _continue = _monitor->reportProgress(_delivered, _rowCount);
        _sinceReport = 0;
    }
    return _continue;
}

void RowProviderToRowIterator::start() {
    // Pulls row 0, so getRow after start gives the first row, and each next moves on by one.
    _delivered = 0;
    pull();
}

void RowProviderToRowIterator::finish() {
    delete _provider;
    // Nulling the pointer makes the destructor's second call to finish delete nothing.
    _provider = nullptr;
}

}  // namespace Imra
