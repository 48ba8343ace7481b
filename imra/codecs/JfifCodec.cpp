/*
 * Reads and writes JPEG (JFIF) images through libjpeg, from a file path or from a caller's byte
 * stream. On reading, the file has one frame. The frame opens the source and reads the header into
 * a decoder, then describes its size, colours, density, comments and side-file correlations. Its
 * first row iterator takes that decoder over; it decodes rows in groups and turns CMYK into RGB.
 * On writing, the frame gathers settings in its own property set, and writeImage applies them in
 * the order given, then writes the comments and rows. Every libjpeg call passes through jfifRun
 * with a plain function and the struct as its argument.
 */
#include "imra/codecs/JfifCodec.h"


#include <algorithm>
#include <cstring>
#include <string>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/JfifStreams.h"
#include "imra/codecs/StdioOutput.h"

namespace Imra {

namespace {

// These kind codes are shared: describe reports them and setDataModelKind maps them back to a
// colour space.
constexpr int32_t kGrayKind = 3;
constexpr int32_t kRgbKind = 1;
// Coefficient memory a progressive file may take, per pixel of the limit:
// four components of 16-bit coefficients.
constexpr long kCoefficientBytesPerPixel = 8;

// A property's description string always has the id just after its name string.
template <class Property>
void nameProperty(Property& property, int32_t nameId) {
    loadCodecString(nameId, property.getName());
    loadCodecString(nameId + 1, property.getDescription());
}

}  // namespace

// A decompressor with its error manager and the file or stream it reads.
struct JfifDecoder {
    jpeg_decompress_struct info;
    JfifErrorManager errors;
    bool created = false;

    // Zeroing the struct before creation, together with the created flag, lets the destructor skip
    // jpeg_destroy_decompress when creation never happened.
    JfifDecoder() { std::memset(&info, 0, sizeof info); }
    ~JfifDecoder() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&info); }

    // The source of the next step.
    FILE* file = nullptr;
    DataStreamInterface* stream = nullptr;
    // What the last scanline read delivered, and where.
    JSAMPROW rows[JfifRowIterator::kGroupRows] = {};
    JDIMENSION rowCount = 0;
    JDIMENSION delivered = 0;
};

namespace {

// Creates the decompressor, installs the source, saves every comment whole
// and reads the header; raises "Corrupt image file" on any failure.
std::unique_ptr<JfifDecoder> openDecoder(FILE* file, DataStreamInterface* stream) {
    auto decoder = std::make_unique<JfifDecoder>();
    decoder->info.err = jfifStdError(decoder->errors);
    decoder->file = file;
    decoder->stream = stream;
    jfifRun(decoder->common(), [](void* arg) {
        auto* d = static_cast<JfifDecoder*>(arg);
        jpeg_create_decompress(&d->info);
        d->created = true;
        // The memory cap is the pixel limit times 8 bytes. A limit of 100,000,000 pixels gives
        // 800,000,000 bytes, and the 2^40 cap keeps the product at most 2^43.
        d->info.mem->max_memory_to_use = static_cast<long>(
            std::min<int64_t>(codecPixelLimit(), int64_t{1} << 40) * kCoefficientBytesPerPixel);
        if (d->stream != nullptr)
            jpeg_stream_src(&d->info, d->stream);
        else
            jpeg_stdio_src(&d->info, d->file);
        // A length limit of 0xFFFF keeps each COM marker whole, because a marker segment cannot be
        // longer than that.
        jpeg_save_markers(&d->info, JPEG_COM, 0xFFFF);
        // Passing TRUE makes a stream that holds only tables an error instead of a normal return.
        jpeg_read_header(&d->info, TRUE);
    }, decoder.get());
    return decoder;
}

}  // namespace

// The default 1 x 1 with no unit is JFIF's plain aspect ratio, which describe leaves out when
// reading.
JfifDensity::JfifDensity() : FormatCodecDensity(1.0, 1.0, kNoUnit) { nameProperty(*this, JfifTexts::kDensityName); _access = 2; }

bool JfifDensity::setDensity(double x, double y) {
    // Keeps the low 16 bits of the truncated integer: 72.9 gives 72, 70000 gives 4464 and -1 gives
    // 65535. NaN and values outside the int32 range give 0.
    const auto low16 = [](double value) {
        if (!(value > -2147483648.0 && value < 2147483648.0))
            return 0.0;
        return static_cast<double>(static_cast<uint16_t>(static_cast<int32_t>(value)));
    };
    _x = low16(x);
    _y = low16(y);
    return true;
}

JfifCompression::JfifCompression() : FormatCodecIntProperty(0, 100, 100) {
    _id = kCompressionProperty;
    _access = 3;
    nameProperty(*this, JfifTexts::kQualityName);
}

JfifComment::JfifComment(int32_t maximumLength)
    : FormatCodecStringProperty(AsciiStringBuffer(""), maximumLength) {
    _access = 2;
    nameProperty(*this, JfifTexts::kCommentName);
}

JfifProgressiveOutput::JfifProgressiveOutput(bool value) : FormatCodecBooleanProperty(value) {
    _access = 3;
    nameProperty(*this, JfifTexts::kProgressiveName);
}

JfifReadFile::JfifReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    // A JPEG file always has exactly one frame.
    setFrameCount(1);
}

JfifReadFile::JfifReadFile(ImageFormatCodec* codec, DataStreamInterface* stream) : CodecReadFile(codec, stream) {
    setFrameCount(1);
}

ReadImageFileFrameInterface* JfifReadFile::makeFrame(int32_t) {
    // When a stream is present it is read instead of the file specifier.
    if (getStream() != nullptr)
        return new JfifReadFileFrame(getStream());
    return new JfifReadFileFrame(CodecFile::pathOf(getFileSpecifier()), getCorrelations());
}

JfifReadFileFrame::JfifReadFileFrame(const std::string& path, const FormatCodecPropertySetIterator* correlations)
    : CodecReadFrame(0) {
    // The -1 x -1 layout stays in place when the file cannot be opened. _described then stays
    // false and createRowIterator answers null.
    FrameLayout undescribed;
    undescribed.height = -1;
    undescribed.width = -1;
    setLayout(undescribed);
    _file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (_file == nullptr)
        return;
    // The constructor's own throw means no destructor runs, so the file is closed here before the
    // exception goes on.
    try {
        _decoder = newDecoder();
    } catch (...) {
        std::fclose(_file);
        _file = nullptr;
        throw;
    }
    describe(correlations);
}

// The stream stays the caller's, so a failure here has nothing to close.
JfifReadFileFrame::JfifReadFileFrame(DataStreamInterface* stream) : CodecReadFrame(0), _stream(stream) {
    _decoder = newDecoder();
    describe(nullptr);
}

JfifReadFileFrame::~JfifReadFileFrame() {
    // The decoder goes first because its source still refers to _file.
    _decoder.reset();
    if (_file != nullptr)
        std::fclose(_file);
}

std::unique_ptr<JfifDecoder> JfifReadFileFrame::newDecoder() { return openDecoder(_file, _stream); }

void JfifReadFileFrame::describe(const FormatCodecPropertySetIterator* correlations) {
    const jpeg_decompress_struct& info = _decoder->info;
    FrameLayout layout;
    layout.height = static_cast<int32_t>(info.image_height);
    layout.width = static_cast<int32_t>(info.image_width);
    // After the header, libjpeg's output space is RGB for YCbCr data and CMYK for YCCK data. All
    // four colour cases report 24-bit RGB because the row iterator converts CMYK.
    switch (info.out_color_space) {
    case JCS_GRAYSCALE:
        layout.kind = kGrayKind;
        layout.pixelType = 1;
        layout.bitsPerPixel = 8;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
    case JCS_CMYK:
    case JCS_YCCK:
        layout.kind = kRgbKind;
        layout.pixelType = 3;
        layout.bitsPerPixel = 24;
        break;
    default:
        break;
    }
    setLayout(layout);
    _described = true;

    // JFIF units: 1 dots per inch, 2 dots per centimetre.
    const int32_t unit = info.density_unit == 1   ? FormatCodecDensity::kPerInch
                         : info.density_unit == 2 ? FormatCodecDensity::kPerCentimetre
                                                  : FormatCodecDensity::kNoUnit;
    // A 1:1 ratio with no unit, or a zero density, carries no real density, so no property is
    // added.
    const bool plainAspect = unit == FormatCodecDensity::kNoUnit && info.X_density == 1 && info.Y_density == 1;
    if (!plainAspect && info.X_density != 0 && info.Y_density != 0) {
        JfifDensity density;
        density.setUnit(unit);
        density.setDensity(info.X_density, info.Y_density);
        properties().addEntry(&density);
    }
    // Each COM marker becomes a comment property of its own, in file order.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_COM)
            continue;
        JfifComment comment(JfifComment::kReadMaximum);
        comment.setValue(StringBuffer(static_cast<int32_t>(marker->data_length), marker->data, StringBuffer::kAnsi));
        properties().addEntry(&comment);
    }
    if (correlations == nullptr)
        return;
    // Side files learn the pixel size and its unit from the density.
    const int32_t correlationUnit = info.density_unit == 1 ? 5 : info.density_unit == 2 ? 2 : 0;
    for (int32_t i = 0; i < correlations->getCount(); ++i) {
        const auto* external = dynamic_cast<const FormatCodecExternalCorrelation*>(correlations->entryAt(i));
        if (external == nullptr)
            continue;
        // The iterator's entry is cloned, so the correlations passed in stay unchanged while the
        // copy gets this image's size and density.
        std::unique_ptr<FormatCodecPropertyInterface> copy(external->clone());
        auto* correlation = static_cast<FormatCodecExternalCorrelation*>(copy.get());
        correlation->setImageSize(layout.height, layout.width);
        correlation->setPixelSize(Vector2d(info.X_density, info.Y_density));
        correlation->setUnitsCode(correlationUnit);
        correlation->readSideFile();
        if (correlation->isValid())
            properties().addEntry(correlation);
    }
}

RowIteratorInterface* JfifReadFileFrame::createRowIterator() {
    if (!_described)
        return nullptr;
    // A null decoder means an earlier iterator took it. The source is rewound and the header read
    // again, so each further iterator starts from byte 0.
    if (_decoder == nullptr) {
        if (_stream != nullptr) {
            if (!_stream->rewind())
                raiseCodecError(CodecErrors::kCorruptImageFile);
        } else if (std::fseek(_file, 0, SEEK_SET) != 0) {
            raiseCodecError(CodecErrors::kCorruptImageFile);
        }
        _decoder = newDecoder();
    }
    // The decoder moves into the iterator; the frame keeps none until the next call.
    return new JfifRowIterator(std::move(_decoder));
}

// Only density and correlation are answered by id on reading; comments are reached through the
// property set.
FormatCodecPropertyInterface* JfifReadFileFrame::getPropertyById(int32_t id) {
    if (id != kDensityProperty && id != kCorrelationProperty)
        return nullptr;
    return CodecReadFrame::getPropertyById(id);
}

// Storage is 8 bits per pixel for gray or unknown colours and 32 for every other space, since RGB
// becomes RGBX and CMYK is converted to four bytes.
JfifRowIterator::JfifRowIterator(std::unique_ptr<JfifDecoder> decoder)
    : CodecRowIterator(static_cast<int32_t>(decoder->info.image_height),
                       static_cast<int32_t>(decoder->info.image_width),
                       decoder->info.out_color_space == JCS_GRAYSCALE || decoder->info.out_color_space == JCS_UNKNOWN
                           ? 8
                           : 32),
      _decoder(std::move(decoder)) {
    // Progressive and multi-scan images are held whole by libjpeg.
    if (!limitFrame("JPEG"))
        return;
    jpeg_decompress_struct& info = _decoder->info;
    const int32_t width = static_cast<int32_t>(info.image_width);
    switch (info.out_color_space) {
    case JCS_YCbCr:
    case JCS_RGB:
        // libjpeg fills the fourth byte with 255 itself.
        info.out_color_space = JCS_EXT_RGBX;
        _outputRowBytes = 4 * width;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg itself converts YCCK to CMYK, and decodeGroup then turns CMYK into RGB.
        info.out_color_space = JCS_CMYK;
        _outputRowBytes = 4 * width;
        break;
    default:
        // Gray output; a file of unknown colours gives its first component.
        _outputRowBytes = width;
        if (info.out_color_space == JCS_UNKNOWN)
            info.out_color_space = JCS_GRAYSCALE;
        break;
    }
    _sampleStride = _outputRowBytes;
    // The float DCT is used here and also by the writer.
    info.dct_method = JDCT_FLOAT;
    // Holds kGroupRows rows of _outputRowBytes each; decodeGroup converts CMYK in this buffer in
    // place.
    _group.resize(kGroupRows * _outputRowBytes);
}

JfifRowIterator::~JfifRowIterator() = default;

void JfifRowIterator::beginRows() {
    // An empty group makes the first readRow decode.
    _groupIndex = 0;
    _groupSize = 0;
    jfifRun(_decoder->common(), [](void* arg) { jpeg_start_decompress(&static_cast<JfifDecoder*>(arg)->info); },
            _decoder.get());
}

void JfifRowIterator::decodeGroup() {
    JfifDecoder& decoder = *_decoder;
    for (int32_t i = 0; i < kGroupRows; ++i)
        decoder.rows[i] = _group.getData() + static_cast<size_t>(i) * static_cast<size_t>(_sampleStride);
    decoder.rowCount = kGroupRows;
    decoder.delivered = 0;
    jfifRun(decoder.common(), [](void* arg) {
        auto* d = static_cast<JfifDecoder*>(arg);
        d->delivered = jpeg_read_scanlines(&d->info, d->rows, d->rowCount);
    }, &decoder);
    // At the image's end, or when data runs out, fewer than kGroupRows rows may come back,
    // possibly none.
    _groupSize = static_cast<int32_t>(decoder.delivered);
    _groupIndex = 0;
    if (decoder.info.out_color_space != JCS_CMYK)
        return;
    // Adobe files store YCCK and CMYK inverted; the four samples become R,
    // G, B, 255 in place.
    const bool inverted = decoder.info.jpeg_color_space == JCS_YCCK;
    // Example without inversion: C=255, M=0, Y=0, K=0 gives samples 1, 0, 0, 0, so R=0, G=255,
    // B=255. Inverted Adobe data first maps each byte x to 255-x.
    uint8_t* pixel = _group.getData();
    const size_t pixels = static_cast<size_t>(_groupSize) * decoder.info.image_width;
    for (size_t i = 0; i < pixels; ++i, pixel += 4) {
        double sample[4];
        for (int32_t s = 0; s < 4; ++s)
            sample[s] = (inverted ? 255 - pixel[s] : pixel[s]) * (1.0 / 255.0);
        const double k = sample[3];
        const double w = 1.0 - k;
        for (int32_t s = 0; s < 3; ++s)
            pixel[s] = static_cast<uint8_t>((1.0 - std::min(1.0, sample[s] * w + k)) * 255.0 + 0.5);
        pixel[3] = 255;
    }
}

void JfifRowIterator::readRow(int32_t row, uint8_t* out) {
    // A new group is decoded only once the one in hand is used up.
    if (_groupIndex >= _groupSize)
        decodeGroup();
    // The error manager's flags are checked after each row request. The row is still copied when
    // the group delivered it.
    if (_decoder->errors.dataEnded)
        failRowRead("JPEG data ends before", row);
    else if (_decoder->errors.damage != nullptr)
        failRowRead(std::string("JPEG data is damaged (") + _decoder->errors.damage + ") before", row);
    // When nothing was delivered, OUT is left as the caller gave it.
    if (_groupIndex >= _groupSize)
        return;
    std::memcpy(out, _group.getData() + static_cast<size_t>(_groupIndex) * static_cast<size_t>(_outputRowBytes),
                static_cast<size_t>(_outputRowBytes));
    ++_groupIndex;
}

void JfifRowIterator::endRows() {
    jpeg_decompress_struct& info = _decoder->info;
    // jpeg_finish_decompress fails while scanlines remain, so a pass that stops early aborts
    // instead.
    if (info.output_scanline < info.output_height) {
        // Rows left unread are not decoded.
        jpeg_abort_decompress(&info);
        return;
    }
    jfifRun(_decoder->common(), [](void* arg) { jpeg_finish_decompress(&static_cast<JfifDecoder*>(arg)->info); },
            _decoder.get());
}

JfifWriteFileFrame::JfifWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations), _own(std::make_unique<JfifPropertySetIterator>()) {}

void JfifWriteFileFrame::setDataModelKind(int32_t kind) {
    CodecWriteFrame::setDataModelKind(kind);
    if (kind == kRgbKind)
        _colorSpace = kRgb;
    else if (kind == kGrayKind)
        _colorSpace = kGray;
    // Choosing a kind drops all settings given so far.
    _own = std::make_unique<JfifPropertySetIterator>();
}

void JfifWriteFileFrame::setStorageBits(int32_t bits) {
    // Gray needs 8-bit storage and RGB needs 32-bit storage; before a kind is chosen, either is
    // taken.
    const bool fits = _colorSpace == kGray ? bits == 8 : _colorSpace == kRgb ? bits == 32 : bits == 8 || bits == 32;
    if (!fits)
        raiseCodecError(CodecErrors::kInvalidBitsUsed);
    CodecWriteFrame::setStorageBits(bits);
}

void JfifWriteFileFrame::setBitsPerPixel(int32_t bits) {
    const bool fits = _colorSpace == kGray  ? bits == 8
                      : _colorSpace == kRgb ? bits == 24 || bits == 32
                                            : bits == 8 || bits == 24 || bits == 32;
    if (!fits)
        raiseCodecError(CodecErrors::kInvalidBitsUsed);
    CodecWriteFrame::setBitsPerPixel(bits);
}

// JPEG has no palette, so palette calls always raise an invalid parameter error.
void JfifWriteFileFrame::setPaletteSize(int32_t) { raiseCodecError(CodecErrors::kInvalidParameter); }

void JfifWriteFileFrame::setPalette(const uint8_t*) { raiseCodecError(CodecErrors::kInvalidParameter); }

// The returned set is the caller's. It lists one default of each writable setting, then copies of
// the side-file correlations.
FormatCodecPropertySetIterator* JfifWriteFileFrame::createPropertySetIterator() {
    auto* set = new JfifPropertySetIterator();
    const JfifDensity density;
    const JfifCompression quality;
    const JfifComment comment(JfifComment::kWriteMaximum);
    const JfifProgressiveOutput progressive;
    for (const FormatCodecPropertyInterface* property :
         {static_cast<const FormatCodecPropertyInterface*>(&density), static_cast<const FormatCodecPropertyInterface*>(&quality),
          static_cast<const FormatCodecPropertyInterface*>(&comment),
          static_cast<const FormatCodecPropertyInterface*>(&progressive)})
        set->addEntry(property);
    addCorrelationCopies(correlations(), *set);
    return set;
}

// Each match returns a new default property owned by the caller; null means the name is not one of
// this codec's.
FormatCodecPropertyInterface* JfifWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    const auto named = [&name](int32_t id) {
        StringBuffer text;
        return loadCodecString(id, text) && codecNamesMatch(text, name);
    };
    if (named(JfifTexts::kDensityName))
        return new JfifDensity();
    if (named(JfifTexts::kCommentName))
        return new JfifComment(JfifComment::kWriteMaximum);
    if (named(JfifTexts::kProgressiveName))
        return new JfifProgressiveOutput();
    if (named(JfifTexts::kQualityName))
        return new JfifCompression();
    return nullptr;
}

FormatCodecPropertyInterface* JfifWriteFileFrame::getPropertyById(int32_t id) {
    if (id == kCompressionProperty)
        return new JfifCompression();
    if (id == kDensityProperty)
        return new JfifDensity();
    return id == kCorrelationProperty ? firstCorrelationCopy(correlations()) : nullptr;
}

// Density and compression ids are taken, and so is any other JfifProperty (comment, progressive).
// A correlation is taken only when valid. Repeats are kept in order: applyProperties lets the last
// density or quality win, and each comment becomes its own marker.
bool JfifWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    if (property == nullptr)
        return false;
    const int32_t id = property->getId();
    bool accepted = id == kDensityProperty || id == kCompressionProperty;
    if (id != kCorrelationProperty)
        accepted = accepted || dynamic_cast<const JfifProperty*>(property) != nullptr;
    else if (const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property))
        accepted = correlation->isValid();
    if (accepted)
        _own->addEntry(property);
    return accepted;
}

void JfifWriteFileFrame::clearProperties() { _own = std::make_unique<JfifPropertySetIterator>(); }

// A frame can be written only after a colour space is chosen and both dimensions are positive.
bool JfifWriteFileFrame::requiredPropertiesSet() { return _colorSpace != kUnset && width() > 0 && height() > 0; }

JfifWriteFile::JfifWriteFile(ImageFormatCodec* codec) : QuietCodecWriteFileOf(codec, nullptr) {}

JfifWriteFile::JfifWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream)
    : QuietCodecWriteFileOf(codec, stream, nullptr) {}

CodecWriteFrame* JfifWriteFile::makeFrame() {
    return new JfifWriteFileFrame(this, newSideFileCorrelations());
}

void JfifWriteFile::checkFrame(CodecWriteFrame& frame, RowIteratorInterface&) { requireProperties(frame); }

namespace {

// A compressor with its error manager, its output and the row in hand.
struct JfifEncoder {
    jpeg_compress_struct info;
    JfifErrorManager errors;
    bool created = false;
    StdioOutput file;
    DataStreamInterface* stream = nullptr;
    // The step's arguments.
    JSAMPROW row = nullptr;
    const JOCTET* bytes = nullptr;
    unsigned int length = 0;
    // 75 is libjpeg's own default; it is only read after a compression property sets it.
    int quality = 75;

    JfifEncoder() { std::memset(&info, 0, sizeof info); }
    ~JfifEncoder() {
        if (created)
            jpeg_destroy_compress(&info);
    }
    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&info); }
    void run(void (*step)(void*)) { jfifRun(common(), step, this); }
};

// The frame's own settings, in the order they were given.
void applyProperties(JfifEncoder& encoder, const JfifWriteFileFrame& frame) {
    const JfifPropertySetIterator& own = frame.ownProperties();
    for (int32_t i = 0; i < own.getCount(); ++i) {
        FormatCodecPropertyInterface* property = own.entryAt(i);
        // The progressive setting is recognised by its type rather than its id.
        if (const auto* progressive = dynamic_cast<const JfifProgressiveOutput*>(property)) {
            bool value = false;
            progressive->getValue(value);
            if (value)
                encoder.run([](void* arg) { jpeg_simple_progression(&static_cast<JfifEncoder*>(arg)->info); });
            continue;
        }
        const int32_t id = property->getId();
        if (id == kDensityProperty) {
            const auto* density = dynamic_cast<const JfifDensity*>(property);
            double x = 0;
            double y = 0;
            int32_t unit = 0;
            if (density == nullptr)
                continue;
            density->getDensity(x, y);
            density->getUnit(unit);
            // Only densities strictly between 0 and 65536 are written, truncated to whole numbers:
            // 300.7 becomes 300.
            if (!(x > 0 && x < 65536 && y > 0 && y < 65536))
                continue;
            encoder.info.density_unit = unit == FormatCodecDensity::kPerCentimetre ? 2
                                        : unit == FormatCodecDensity::kPerInch     ? 1
                                                                                   : 0;
            encoder.info.X_density = static_cast<UINT16>(x);
            encoder.info.Y_density = static_cast<UINT16>(y);
        } else if (id == kCompressionProperty) {
            const auto* quality = dynamic_cast<const JfifCompression*>(property);
            // jpeg_set_quality is called with TRUE, which keeps quantization values within the
            // 8-bit baseline range.
            if (quality == nullptr || quality->getValue() < 0 || quality->getValue() > 100)
                continue;
            encoder.quality = quality->getValue();
            encoder.run([](void* arg) {
                auto* e = static_cast<JfifEncoder*>(arg);
                jpeg_set_quality(&e->info, e->quality, TRUE);
            });
        } else if (id == kCorrelationProperty) {
            auto* external = dynamic_cast<FormatCodecExternalCorrelation*>(property);
            if (external == nullptr || !external->isValid())
                continue;
            external->setImageSize(frame.height(), frame.width());
            // The side file is always told 8 bits per pixel.
            external->setBitsPerPixel(8);
            external->writeSideFile();
        }
    }
}

}  // namespace

int32_t JfifWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<JfifWriteFileFrame&>(base);
    JfifEncoder encoder;
    encoder.info.err = jfifStdError(encoder.errors);
    encoder.stream = stream();
    if (encoder.stream == nullptr)
        encoder.file.open(output());
    encoder.run([](void* arg) {
        auto* e = static_cast<JfifEncoder*>(arg);
        jpeg_create_compress(&e->info);
        e->created = true;
        if (e->stream != nullptr)
            jpeg_stream_dest(&e->info, e->stream);
        else
            jpeg_stdio_dest(&e->info, e->file.get());
    });
    const bool gray = frame.colorSpace() == JfifWriteFileFrame::kGray;
    encoder.info.image_width = static_cast<JDIMENSION>(frame.width());
    encoder.info.image_height = static_cast<JDIMENSION>(frame.height());
    encoder.info.input_components = gray ? 1 : 3;
    encoder.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults needs the colour space set above, and it resets the density, quality and
    // scan script. For that reason applyProperties runs after it.
    encoder.run([](void* arg) {
        auto* e = static_cast<JfifEncoder*>(arg);
        jpeg_set_defaults(&e->info);
        e->info.dct_method = JDCT_FLOAT;
    });
    applyProperties(encoder, frame);
    // libjpeg writes markers only after jpeg_start_compress and before the first scanline, so the
    // comments come here.
    encoder.run([](void* arg) { jpeg_start_compress(&static_cast<JfifEncoder*>(arg)->info, TRUE); });
    const JfifPropertySetIterator& own = frame.ownProperties();
    for (int32_t i = 0; i < own.getCount(); ++i) {
        const auto* comment = dynamic_cast<const JfifComment*>(own.entryAt(i));
        if (comment == nullptr)
            continue;
        StringBuffer text;
        comment->getValue(text);
        encoder.bytes = reinterpret_cast<const JOCTET*>(text.getBytes());
        // A negative text length is written as an empty comment.
        encoder.length = static_cast<unsigned int>(std::max(text.getLength(), 0));
        encoder.run([](void* arg) {
            auto* e = static_cast<JfifEncoder*>(arg);
            jpeg_write_marker(&e->info, JPEG_COM, e->bytes, e->length);
        });
    }

    // The buffer holds at least four bytes per pixel for RGB, so 32-bit rows fit whatever
    // getRowBytes says.
    DataBuffer row(std::max(rows.getRowBytes(), gray ? frame.width() : 4 * frame.width()));
    rows.start();
    const int32_t count = rows.getNumRows();
    const int32_t columns = std::min(rows.getNumColumns(), frame.width());
    for (int32_t r = 0; r < count; ++r) {
        rows.getRow(row);
        if (!moveOn(rows, r, count))
            return stopWriting(rows);
        uint8_t* bytes = row.getData();
        if (!gray) {
            for (int32_t c = 0; c < columns; ++c) {
                // Packs RGBX into RGB in place. Going left to right works because each write lands
                // at or before the bytes it reads.
                bytes[3 * c] = bytes[4 * c];
                bytes[3 * c + 1] = bytes[4 * c + 1];
                bytes[3 * c + 2] = bytes[4 * c + 2];
            }
        }
        // Rows beyond the image height are still fetched from the source, but they are not passed
        // to libjpeg.
        if (encoder.info.next_scanline >= encoder.info.image_height)
            continue;
        encoder.row = bytes;
        encoder.run([](void* arg) {
            auto* e = static_cast<JfifEncoder*>(arg);
            jpeg_write_scanlines(&e->info, &e->row, 1);
        });
    }
    rows.finish();
    encoder.run([](void* arg) { jpeg_finish_compress(&static_cast<JfifEncoder*>(arg)->info); });
    // Each output is closed here after compression finishes, the stream by its own close and the
    // file by StdioOutput.
    if (encoder.stream != nullptr)
        encoder.stream->close();
    else
        encoder.file.close();
    return 0;
}

ReadImageFileInterface* JfifFormatCodec::createReadFile(const FileSpecifier& file,
                                                        CorrelationPropertySetIterator* correlations,
                                                        CorrelationFileLocatorInterface*) {
    return new JfifReadFile(this, file, correlations);
}

WriteImageFileInterface* JfifFormatCodec::createWriteFile() { return new JfifWriteFile(this); }

ReadImageFileInterface* JfifFormatCodec::createReadStream(DataStreamInterface* stream) {
    // A null stream yields no reader; the writer below follows the same rule.
    return stream != nullptr ? new JfifReadFile(this, stream) : nullptr;
}

WriteImageFileInterface* JfifFormatCodec::createWriteStream(DataStreamInterface* stream) {
    return stream != nullptr ? new JfifWriteFile(this, stream) : nullptr;
}

}  // namespace Imra
