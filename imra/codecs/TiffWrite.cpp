/*
 * Writes images as TIFF files through libtiff, one directory per frame. TiffWriteFile opens a
 * duplicated descriptor with its own error and warning handlers, creates TiffWriteFileFrame
 * objects and streams each frame's rows in writeImage. Frames turn their kind and bit depths into
 * a TiffStoredLayout and set the base tags once, before any property query or row. Rows are
 * converted in place by a TiffPrepareRow helper when the stored layout differs from the delivered
 * one, then written as scanlines or gathered by TiffTileBandWriter into one band of tiles at a
 * time. A frame's directory is written only when the next frame is created or the file is flushed.
 */
#include "imra/codecs/TiffWrite.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/GeoTiff.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/TiffProperties.h"

namespace Imra {

namespace {

// Error code carried by every FormatCodecException thrown here.
constexpr int32_t kWriteErrorCode = 8;
constexpr uint16_t kUnassociatedAlpha = EXTRASAMPLE_UNASSALPHA;

// The largest value of BITS unsigned bits that a 16-bit tag can hold.
uint16_t largestSample(int32_t bits) { return bits >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << bits) - 1); }

}  // namespace

// Compacts 4-byte pixels to 3 bytes in place; writing behind the read pointer is sound because out
// never passes in.
void TiffCompress32to24::prepareRow(uint8_t* row) {
    const uint8_t* in = row;
    uint8_t* out = row;
    for (int32_t x = 0; x < _width; ++x, in += 4, out += 3) {
        const uint8_t red = in[0], green = in[1], blue = in[2];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

// Packs one 8-bit sample per byte into BITS-bit fields, most significant first, in place. With
// bits 4, samples 0x03 and 0x0A become 0x3A. A trailing partial byte is padded with zero bits.
// Each output byte index first/perByte is at or before the first input it covers, so no unread
// sample is overwritten. BITS must divide 8.
void packSamples(uint8_t* row, int32_t width, int32_t bits) {
    const int32_t perByte = 8 / bits;
    const uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
    for (int32_t first = 0; first < width; first += perByte) {
        uint8_t packed = 0;
        for (int32_t i = 0; i < perByte; ++i) {
            // Samples are masked so stray high bits cannot spill into a neighbour's field.
            const uint8_t value = first + i < width ? row[first + i] & mask : 0;
            packed = static_cast<uint8_t>(packed | value << (8 - bits * (i + 1)));
        }
        row[first / perByte] = packed;
    }
}

void TiffCompress8to4::prepareRow(uint8_t* row) { packSamples(row, _width, 4); }

void TiffCompress8to2::prepareRow(uint8_t* row) { packSamples(row, _width, 2); }

// Derives the tags that describe stored pixels. With storageBits 8 and bitsPerPixel 4, samples are
// stored as 4 bits and packBits is 4. RGB always stores 8-bit samples: bitsPerPixel 32 gives 4
// samples; bitsPerPixel 24 delivered in 32-bit storage gives 3 samples with dropAlpha set.
TiffStoredLayout tiffStoredLayout(int32_t kind, int32_t storageBits, int32_t bitsPerPixel) {
    TiffStoredLayout layout;
    // 4- and 2-bit values delivered one per byte are stored packed.
    const bool packed = storageBits == 8 && (bitsPerPixel == 4 || bitsPerPixel == 2);
    layout.bitsPerSample = static_cast<uint16_t>(packed ? bitsPerPixel : storageBits);
    layout.packBits = packed ? bitsPerPixel : 0;
    switch (kind) {
    case kRgbKind:
        layout.bitsPerSample = 8;
        layout.packBits = 0;
        layout.photometric = PHOTOMETRIC_RGB;
        layout.samplesPerPixel = bitsPerPixel == 32 ? 4 : 3;
        layout.dropAlpha = bitsPerPixel != 32 && storageBits == 32;
        break;
    case kPaletteKind:
        layout.photometric = PHOTOMETRIC_PALETTE;
        break;
    case kGenericKind:
    case kGrayKind:
        layout.photometric = PHOTOMETRIC_MINISBLACK;
        break;
    default:  // bitonal and unknown kinds
        layout.photometric = PHOTOMETRIC_MINISWHITE;
        break;
    }
    return layout;
}

// Reads tile and image sizes from tags already set on the handle, so the tile tags must be applied
// before construction. The band holds one full row of tiles, each _tileSize bytes, zero-filled.
TiffTileBandWriter::TiffTileBandWriter(const TiffWriteFile& writer, TIFF* tiff, int32_t bytesPerImageRow,
                                       int32_t bytesPerTileRow)
    : _writer(writer),
      _tiff(tiff), _bytesPerImageRow(bytesPerImageRow), _bytesPerTileRow(bytesPerTileRow) {
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint32_t imageWidth = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &imageWidth);
    if (tileWidth == 0 || tileLength == 0 || imageWidth == 0 || bytesPerTileRow <= 0)
        throw new FormatCodecException("TIFF tiles: no tile size set", kWriteErrorCode);
    // Tiles across, rounded up: a 300-pixel width with 128-pixel tiles gives 3.
    const int64_t across = (int64_t{imageWidth} + tileWidth - 1) / tileWidth;
    if (!fitsPixelLimit(tileLength, across * tileWidth))
        throw new FormatCodecException("TIFF tiles: a band of tiles is too large", kWriteErrorCode);
    _tileLength = static_cast<int32_t>(tileLength);
    _tilesAcross = static_cast<int32_t>(across);
    _tileSize = int64_t{bytesPerTileRow} * tileLength;
    _band.assign(static_cast<size_t>(_tileSize * _tilesAcross), 0);
}

// Splits one stored image row among the tiles of the band; the last tile takes only what remains.
// With 8-bit samples, width 300 and tile width 128, tile 2 gets bytes 256 to 299, i.e. 44 bytes. A
// full band is written at once.
void TiffTileBandWriter::takeRow(const uint8_t* row) {
    const size_t rowOffset = static_cast<size_t>(_rowsInBand) * _bytesPerTileRow;
    for (int32_t i = 0; i < _tilesAcross; ++i) {
        const int32_t start = i * _bytesPerTileRow;
        const int32_t bytes = i + 1 < _tilesAcross ? _bytesPerTileRow : _bytesPerImageRow - start;
        // Guards the case where the last tile starts at or beyond the end of the row.
        if (bytes > 0)
            std::memcpy(_band.data() + i * _tileSize + rowOffset, row + start, static_cast<size_t>(bytes));
    }
    if (++_rowsInBand == _tileLength)
        writeBand();
}

// Flushes a partially filled last band; nothing is written when the image height was an exact
// multiple of the tile length.
void TiffTileBandWriter::finish() {
    if (_rowsInBand == 0)
        return;
    // Rows below the image are zero.
    const size_t filled = static_cast<size_t>(_rowsInBand) * _bytesPerTileRow;
    for (int32_t i = 0; i < _tilesAcross; ++i)
        std::memset(_band.data() + i * _tileSize + filled, 0, static_cast<size_t>(_tileSize) - filled);
    writeBand();
}

// Tiles are numbered row by row, so tile i of band b is i + tilesAcross * b. Any encode failure
// throws with libtiff's last error.
void TiffTileBandWriter::writeBand() {
    for (int32_t i = 0; i < _tilesAcross; ++i) {
        const uint32_t tile = static_cast<uint32_t>(i + int64_t{_tilesAcross} * _bandIndex);
        if (TIFFWriteEncodedTile(_tiff, tile, _band.data() + i * _tileSize, _tileSize) < 0)
            _writer.raiseWriteError("TIFF tile could not be written");
    }
    // Every band rewrites the same bytes of each tile; the columns right of
    // the image stay zero from the start, and finish clears the rows below
    // the image.
    _rowsInBand = 0;
    ++_bandIndex;
}

TiffWriteFileFrame::TiffWriteFileFrame(TiffWriteFile* writer, TiffFormatCodec* codec, TIFF* tiff,
                                       CorrelationPropertySetIterator* correlations, bool lzwWritable)
    : CodecWriteFrame(writer, correlations),
      _codec(codec),
      _tiff(tiff),
      _lzwWritable(lzwWritable),
      _own(std::make_unique<TiffFormatCodecPropertySetIterator>()) {}

TiffWriteFileFrame::~TiffWriteFileFrame() = default;

// Negative sizes are clamped to zero before becoming unsigned tag values.
void TiffWriteFileFrame::setSize(int32_t height, int32_t width) {
    CodecWriteFrame::setSize(height, width);
    TIFFSetField(_tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(std::max(width, 0)));
    TIFFSetField(_tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(std::max(height, 0)));
}

// Runs at most once per frame; later calls return at once, so kind and bit depths must be settled
// before the first call from setPalette, a property call or writeImage.
void TiffWriteFileFrame::setBaseTags() {
    if (_baseTagsWritten)
        return;
    _baseTagsWritten = true;
    const TiffStoredLayout stored = layout();
    TIFFSetField(_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(_tiff, TIFFTAG_BITSPERSAMPLE, stored.bitsPerSample);
    TIFFSetField(_tiff, TIFFTAG_PHOTOMETRIC, stored.photometric);
    TIFFSetField(_tiff, TIFFTAG_SAMPLESPERPIXEL, stored.samplesPerPixel);
    // The fourth RGB sample is declared as unassociated alpha.
    if (stored.samplesPerPixel == 4)
        TIFFSetField(_tiff, TIFFTAG_EXTRASAMPLES, 1, &kUnassociatedAlpha);
    // Kinds other than the four named ones, including generic, get the sample-format and range
    // tags below.
    const bool genericLike = _kind != kRgbKind && _kind != kPaletteKind && _kind != kGrayKind && _kind != kBitonalKind;
    if (!genericLike)
        return;
    // The only 32-bit generic model written holds floats.
    if (_kind == kGenericKind && _storageBits == 32)
        TIFFSetField(_tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    // Fewer bits in use than stored: the range says how many.
    if (_bitsPerPixel == _storageBits || stored.packBits != 0 || _bitsPerPixel < 1)
        return;
    // With 12 bits in use of 16 stored, the largest value is 4095; 16 or more bits give 0xFFFF.
    // MinSampleValue and MaxSampleValue are set only for the generic kind, the S-prefixed range
    // for every kind reaching this point.
    const uint16_t largest = largestSample(_bitsPerPixel);
    if (_kind == kGenericKind) {
        TIFFSetField(_tiff, TIFFTAG_MINSAMPLEVALUE, uint16_t{0});
        TIFFSetField(_tiff, TIFFTAG_MAXSAMPLEVALUE, largest);
    }
    TIFFSetField(_tiff, TIFFTAG_SMINSAMPLEVALUE, 0.0);
    TIFFSetField(_tiff, TIFFTAG_SMAXSAMPLEVALUE, static_cast<double>(largest));
}

// Entries are RGB byte triples; the base tags go first because the table size depends on
// BitsPerSample.
void TiffWriteFileFrame::setPalette(const uint8_t* entries) {
    CodecWriteFrame::setPalette(entries);
    setBaseTags();
    if (_kind != kPaletteKind)
        return;
    // libtiff reads 2^BitsPerSample entries; those the palette leaves out
    // are black.
    const size_t count = size_t{1} << layout().bitsPerSample;
    std::vector<uint16_t> red(count, 0), green(count, 0), blue(count, 0);
    const size_t given = std::min(count, static_cast<size_t>(_paletteSize));
    for (size_t i = 0; i < given; ++i) {
        // Scales 8-bit components to libtiff's 16-bit range: 0xFF becomes 0xFF00.
        red[i] = static_cast<uint16_t>(_palette[3 * i] << 8);
        green[i] = static_cast<uint16_t>(_palette[3 * i + 1] << 8);
        blue[i] = static_cast<uint16_t>(_palette[3 * i + 2] << 8);
    }
    TIFFSetField(_tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

// Builds a property set from the handle's current tags, after making sure the base tags exist.
TiffFormatCodecPropertySetIterator* TiffWriteFileFrame::buildSet() {
    setBaseTags();
    return buildTiffPropertySet(_tiff, _lzwWritable, true);
}

// The caller owns the returned set. A valid GeoTIFF correlation read from the handle is added,
// then every correlation entry of the frame's correlation set; other entries of that set are
// skipped.
FormatCodecPropertySetIterator* TiffWriteFileFrame::createPropertySetIterator() {
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildSet());
    StringBuffer folder;
    _codec->getGeoTiffSupportFolder(folder);
    const GeoTiffCorrelation geo(_tiff, folder, true);
    if (geo.isValid())
        set->addEntry(&geo);
    for (int32_t i = 0; i < correlations().getCount(); ++i) {
        const FormatCodecPropertyInterface* entry = correlations().entryAt(i);
        if (dynamic_cast<const FormatCodecCorrelation*>(entry) != nullptr)
            set->addEntry(entry);
    }
    return set.release();
}

// Returns a clone the caller owns, or null; the temporary set is freed on return.
FormatCodecPropertyInterface* TiffWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    const std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildSet());
    const FormatCodecPropertyInterface* found = set->findByName(name);
    return found != nullptr ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* TiffWriteFileFrame::getPropertyById(int32_t id) {
    const std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildSet());
    const FormatCodecPropertyInterface* found = set->findById(id);
    return found != nullptr ? found->clone() : nullptr;
}

// The first branch whose type matches wins, so a property is applied at most once. Base tags are
// set first so later tags are not overridden by them.
bool TiffWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    if (property == nullptr)
        return false;
    setBaseTags();
    if (property->getId() == kCorrelationProperty) {
        const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
        if (correlation == nullptr || !correlation->isValid())
            return false;
        if (const auto* geo = dynamic_cast<const GeoTiffCorrelation*>(correlation)) {
            int32_t units = 0;
            geo->getUnitsCode(units);
            // A GeoTIFF correlation is accepted only with units code 3 or 6 and only if writing it
            // to the handle succeeds.
            return (units == 3 || units == 6) && geo->writeTo(_tiff);
        }
        // Other valid correlations are kept on the frame and written by writeOwnSideFiles after
        // the image.
        _own->addEntry(correlation);
        return true;
    }
    if (const auto* organization = dynamic_cast<const TiffDataOrganization*>(property)) {
        // Tiling chosen here makes writeImage use TiffTileBandWriter; the organization must be set
        // before writing.
        _tiled = organization->getOrganization() == FormatCodecDataOrganization::kTiles;
        organization->applyToTiff(_tiff);
        return true;
    }
    if (const auto* transparency = dynamic_cast<const TiffTransparency*>(property)) {
        // An alpha sample goes with RGB pixels only; fewer bits have no
        // room for it.
        if (transparency->getTransparencyType() == FormatCodecTransparency::kAlphaSample && _bitsPerPixel >= 24) {
            // Raising _bitsPerPixel to 32 makes layout() give 4 RGB samples; the request is still
            // reported as handled when no alpha is added.
            _bitsPerPixel = 32;
            transparency->applyToTiff(_tiff);
        }
        return true;
    }
    if (const auto* tiffProperty = dynamic_cast<const TiffProperty*>(property)) {
        tiffProperty->applyToTiff(_tiff);
        return true;
    }
    if (const auto* sampleFormat = dynamic_cast<const TiffSampleFormatProperty*>(property)) {
        sampleFormat->applyToTiff(_tiff);
        return true;
    }
    return false;
}

void TiffWriteFileFrame::writeOwnSideFiles() { writeSideFiles(*_own, _bitsPerPixel); }

TiffWriteFile::TiffWriteFile(TiffFormatCodec* codec) : CodecWriteFileOf(codec, nullptr), _codec(codec) {}

// Frames written means a directory is kept; otherwise the handle is dropped without writing one.
TiffWriteFile::~TiffWriteFile() { release(framesWritten() > 0); }

void TiffWriteFile::release(bool flush) {
    if (_tiff == nullptr)
        return;
    if (flush) {
        // TIFFClose writes any pending directory and closes libtiff's descriptor.
        TIFFClose(_tiff);
    } else {
        // Nothing to keep: free the handle without writing a directory.
        const int fd = TIFFFileno(_tiff);
        // TIFFCleanup frees the handle but leaves the descriptor open, hence the explicit close.
        TIFFCleanup(_tiff);
        ::close(fd);
    }
    _tiff = nullptr;
}

// Error handler: the message, cut to 1024 bytes and prefixed by the module, is kept as _lastError
// for raiseWriteError. Returning 1 reports it handled.
int TiffWriteFile::onMessage(TIFF*, void* self, const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    auto* writer = static_cast<TiffWriteFile*>(self);
    writer->_lastError = module != nullptr ? std::string(module) + ": " + text : std::string(text);
    codecDiagnostic(writer->_lastError);
    return 1;
}

// Warnings are only passed to codecDiagnostic; they do not change _lastError.
int TiffWriteFile::onWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    codecDiagnostic(module != nullptr ? std::string(module) + ": " + text : std::string(text));
    return 1;
}

// Throws a heap-allocated exception, adding libtiff's last error when one was recorded.
void TiffWriteFile::raiseWriteError(const char* what) const {
    const std::string message = _lastError.empty() ? std::string(what) : std::string(what) + ": " + _lastError;
    throw new FormatCodecException(message.c_str(), kWriteErrorCode);
}

bool TiffWriteFile::open(const FileSpecifier& file) {
    // Specifiers of other kinds are not opened here; the result only says whether a handle already
    // exists.
    if (file.getKind() != 0)
        return _tiff != nullptr;
    if (_tiff != nullptr || !CodecWriteFile::open(file))
        return false;
    registerGeoTiffTags();
    const std::string path = output().path();
    // libtiff gets its own descriptor of the file just created, so no one
    // can put another file in its place.
    const int fd = ::dup(output().descriptor());
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr && fd >= 0) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriteFile::onMessage, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriteFile::onWarning, this);
        // Caps any single libtiff allocation at eight bytes per pixel of the codec pixel limit.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(codecPixelLimit() * 8));
        _tiff = TIFFFdOpenExt(fd, path.c_str(), "w", options);
    }
    if (options != nullptr)
        TIFFOpenOptionsFree(options);
    // On any failure the half-created file is removed and the output closed, so no empty TIFF is
    // left behind.
    if (_tiff == nullptr) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
        output().close();
        return false;
    }
    return true;
}

// Drops the handle without a directory and forgets the pending one, so nothing is written for the
// discarded frame.
void TiffWriteFile::discardOutput() {
    release(false);
    _directoryPending = false;
    CodecWriteFile::discardOutput();
}

bool TiffWriteFile::close() {
    if (_tiff == nullptr)
        return true;
    // A file without frames is deleted instead of being left as a TIFF with no directory.
    if (framesWritten() == 0) {
        release(false);
        ::unlink(output().path().c_str());
        return output().close();
    }
    // Both the flush and the output close must succeed for close to report success.
    const bool flushed = TIFFFlush(_tiff) == 1;
    release(true);
    return output().close() && flushed;
}

WriteImageFileInterface* TiffFormatCodec::createWriteFile() { return new TiffWriteFile(this); }

// Frames are created LZW-writable only when the codec's LZW mode is 2; the correlation set is
// released into the frame.
CodecWriteFrame* TiffWriteFile::makeFrame() {
    auto correlations = std::make_unique<CorrelationPropertySetIterator>(CorrelationPropertySetIterator::kForWriting,
                                                                         getFormatCodec(), getFileSpecifier(), nullptr);
    return new TiffWriteFileFrame(this, _codec, _tiff, correlations.release(), _codec->getLzwMode() == 2);
}

WriteImageFileFrameInterface* TiffWriteFile::createFrame() {
    if (_tiff == nullptr)
        return nullptr;
    // The previous frame's directory is written only now, so its tags stay open to change until
    // another frame starts.
    if (_directoryPending) {
        if (TIFFWriteDirectory(_tiff) != 1)
            raiseWriteError("TIFF directory could not be written");
        _directoryPending = false;
    }
    return makeFrame();
}

// A foreign frame, missing rows or a size mismatch leaves the file untouched and returns the
// unchanged frame count.
int32_t TiffWriteFile::writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) {
    auto* own = dynamic_cast<TiffWriteFileFrame*>(frame);
    if (_tiff == nullptr || own == nullptr || own->writer() != this || rows == nullptr ||
        rows->getNumColumns() != own->width() || rows->getNumRows() != own->height())
        return framesWritten();
    return CodecWriteFile::writeFrame(frame, rows);
}

// Pipeline for one frame: set base tags, pick a converter from the stored layout, then write each
// converted row as a scanline or into a tile band.
int32_t TiffWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<TiffWriteFileFrame&>(base);
    frame.setBaseTags();
    const TiffStoredLayout stored = frame.layout();
    const int32_t width = frame.width();
    std::unique_ptr<TiffPrepareRow> converter;
    if (stored.dropAlpha)
        converter = std::make_unique<TiffCompress32to24>(width);
    else if (stored.packBits == 4)
        converter = std::make_unique<TiffCompress8to4>(width);
    else if (stored.packBits == 2)
        converter = std::make_unique<TiffCompress8to2>(width);

    // Stored and delivered row sizes round up to whole bytes: width 10 packed to 4 bits stores 5
    // bytes, while 8-bit delivery brings 10.
    const int64_t storedRowBytes = (int64_t{stored.pixelBits()} * width + 7) / 8;
    const int64_t deliveredRowBytes = (int64_t{frame.storageBits()} * width + 7) / 8;
    std::unique_ptr<TiffTileBandWriter> band;
    if (frame.isTiled()) {
        uint32_t tileWidth = 0;
        TIFFGetField(_tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        // The tile row size uses the stored pixel bits, matching what the converter produces.
        const int64_t bytesPerTileRow = (int64_t{stored.pixelBits()} * tileWidth + 7) / 8;
        band = std::make_unique<TiffTileBandWriter>(*this, _tiff, static_cast<int32_t>(storedRowBytes),
                                                    static_cast<int32_t>(bytesPerTileRow));
    }
    // The row buffer holds a delivered row, the stored row and whatever
    // libtiff reads of a scanline, zero beyond what the rows fill.
    rows.start();
    int64_t bufferBytes = std::max({int64_t{rows.getRowBytes()}, storedRowBytes, deliveredRowBytes});
    // Only scanline writing lets libtiff read a whole scanline from the buffer; tiles read from
    // the band instead.
    if (!band)
        bufferBytes = std::max<int64_t>(bufferBytes, TIFFScanlineSize64(_tiff));
    if (bufferBytes > INT32_MAX)
        throw new FormatCodecException("TIFF row too large", kWriteErrorCode);
    DataBuffer row(static_cast<int32_t>(bufferBytes));
    std::memset(row.getData(), 0, static_cast<size_t>(bufferBytes));
    const int32_t count = rows.getNumRows();
    for (int32_t y = 0; y < count; ++y) {
        rows.getRow(row);
        if (converter)
            converter->prepareRow(row.getData());
        if (band)
            band->takeRow(row.getData());
        else if (TIFFWriteScanline(_tiff, row.getData(), static_cast<uint32_t>(y), 0) < 0)
            raiseWriteError("TIFF scanline could not be written");
        // When moveOn declines to continue, the frame is ended through stopWriting and no
        // directory is marked pending.
        if (!moveOn(rows, y, count))
            return stopWriting(rows);
    }
    if (band)
        band->finish();
    rows.finish();
    // The directory is written by the next createFrame or by the flush in close.
    _directoryPending = true;
    frame.writeOwnSideFiles();
    return framesWritten() + 1;
}

}  // namespace Imra
