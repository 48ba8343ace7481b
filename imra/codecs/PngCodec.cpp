/*
 * Reads and writes PNG images through libpng. A reading file opens a path or a stream and, in
 * readHeader, creates a read structure with a bounded allocator, then reads the chunks before the
 * image data; its one frame maps the header's colour type and depth to a data model kind and
 * gamma-corrects any palette. createRowIterator may be used once: it checks the codec's limits and
 * whether the remaining bytes can inflate to the rows, sets libpng's transformations, and returns
 * an iterator that reads rows one at a time, or that holds a whole interlaced image. Writing
 * collects a frame's properties, then emits the header, the properties before the palette, the
 * palette, the other properties, the rows and the end.
 */
#include "imra/codecs/PngCodec.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imra/IMRAException.h"
#include "imra/PixelType.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/StdioOutput.h"

namespace Imra {

namespace {

// Data model kinds shared by reading (kindOf) and writing (setDataModelKind); kRgbKind also covers
// every colour type that kindOf does not name, such as RGB with alpha.
constexpr int32_t kRgbKind = 1;
constexpr int32_t kPaletteKind = 2;
constexpr int32_t kGrayKind = 3;
constexpr int32_t kBitonalKind = 4;
// Used as the screen gamma in png_set_gamma and in gammaTable. A palette image without gAMA is
// given a file gamma of 1 / 2.2, which makes the correction exponent 1, so its palette stays as
// stored.
constexpr double kScreenGamma = 2.2;
// One MiB, the cap passed to png_set_chunk_malloc_max for ancillary chunks.
constexpr png_alloc_size_t kChunkBytes = png_alloc_size_t{1} << 20;
// Deflate gives at most 258 bytes for the two bits of its shortest match
// code.
constexpr int64_t kMostInflatedPerByte = 1032;
// The most bytes a pixel takes in libpng's rows: 16-bit RGBA, which its
// transformations never widen further. libpng takes what its rows need;
// with the stored row within the codec's limit, that is at most 4/3 of the
// limit (16-bit RGB widened to RGBA).
constexpr png_alloc_size_t kMostRowBytesPerPixel = 8;
// A row's filter byte and libpng's padding around its rows.
constexpr png_alloc_size_t kRowSlack = 256;

// A block beyond the reader's bound is refused (libpng then fails with its
// out-of-memory error), and the largest such block is kept.
png_voidp pngBoundedMalloc(png_structp png, png_alloc_size_t size) {
    // libpng hands back the bound given as its memory pointer in readHeader. Without one, blocks
    // are capped at kLeast.
    auto* bound = static_cast<PngAllocationBound*>(png_get_mem_ptr(png));
    const png_alloc_size_t most = bound != nullptr ? bound->most : PngAllocationBound::kLeast;
    // Example: after allowRowsOf(1000), blocks up to max(kLeast, 1000 * 8 + 256) = 8256 bytes are
    // allocated.
    if (size <= most)
        return std::malloc(size);
    // Only the largest refused size is kept; createRowIterator reports it when a stream's rows are
    // refused.
    if (bound != nullptr)
        bound->refused = std::max(bound->refused, size);
    return nullptr;
}

// Frees blocks from std::malloc in pngBoundedMalloc, which libpng pairs with this function.
void pngFree(png_structp, png_voidp block) { std::free(block); }

// Reads exactly LENGTH bytes from the stream; anything less is an error.
void pngStreamRead(png_structp png, png_bytep data, size_t length) {
    // Loops because one stream read may return fewer bytes than asked. Each request is capped at
    // INT32_MAX because the stream counts in int32_t. An exception from the stream becomes count
    // -1, so the failure is reported through png_error.
    auto* stream = static_cast<DataStreamInterface*>(png_get_io_ptr(png));
    bool failed = false;
    while (length > 0 && !failed) {
        int32_t count = 0;
        const auto asked = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
        try {
            stream->read(asked, data, count);
        } catch (...) {
            count = -1;
        }
        // Zero is a failure too, or the loop would never end. A count above the request would run
        // past DATA.
        failed = count <= 0 || count > asked;
        if (!failed) {
            data += count;
            length -= static_cast<size_t>(count);
        }
    }
    // png_error does not return: libpng leaves through the installed error handler.
    if (failed)
        png_error(png, "Read past the end of the stream");
}

// How the error of a file that ends early begins; the rest names where.
constexpr char kFileEnds[] = "PNG file ends ";

// Reads exactly LENGTH bytes from the file. A file that ends first is told
// with the chunk it ends in or after ("PNG file ends inside its IDAT
// chunk, before IEND"), as libpng's reading position gives it; a failed
// read is libpng's own "Read Error". Nothing with a destructor may live
// here: png_error leaves through longjmp.
void pngFileRead(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) == length)
        return;
    // Tells a failed read apart from an end of file. Only the end of file gets the chunk-naming
    // text below.
    if (std::ferror(file) != 0)
        png_error(png, "Read Error");
    const png_uint_32 type = png_get_io_chunk_type(png);
    // The chunk type holds four letters in its four bytes, most significant first.
    char name[5] = {char(type >> 24 & 0xFF), char(type >> 16 & 0xFF), char(type >> 8 & 0xFF), char(type & 0xFF), 0};
    // snprintf truncates a message that does not fit 96 bytes.
    char text[96];
    // The location bits of libpng's I/O state tell whether it was reading the signature, a chunk
    // header, or a chunk's data or CRC.
    switch (png_get_io_state(png) & PNG_IO_MASK_LOC) {
    case PNG_IO_SIGNATURE:
        std::snprintf(text, sizeof text, "%sinside its signature", kFileEnds);
        break;
    case PNG_IO_CHUNK_HDR:
        // The chunk named is the one before the header being read.
        std::snprintf(text, sizeof text, "%safter its %s chunk, before IEND", kFileEnds, name);
        break;
    default:
        std::snprintf(text, sizeof text, "%sinside its %s chunk, before IEND", kFileEnds, name);
        break;
    }
    // The text begins with kFileEnds, which refuseDamaged looks for to report it unchanged.
    png_error(png, text);
}

// A length beyond INT32_MAX cannot be handed to the stream's int32_t count, so it fails without
// writing. An exception from the stream also becomes libpng's error.
void pngStreamWrite(png_structp png, png_bytep data, size_t length) {
    auto* stream = static_cast<DataStreamInterface*>(png_get_io_ptr(png));
    bool written = length <= INT32_MAX;
    try {
        written = written && stream->write(static_cast<int32_t>(length), data);
    } catch (...) {
        written = false;
    }
    if (!written)
        png_error(png, "Write to the stream failed");
}

// Bytes go to the stream as libpng writes them, so a flush has nothing to do.
void pngStreamFlush(png_structp) {}

// Turns bitonal rows, whose set bits are black, into PNG one-bit gray, where 0 is black, before
// they are written.
void invertBytes(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// A bitonal row read from the file: black set, the bits past the last
// pixel clear.
void invertBitonalRow(uint8_t* bytes, int32_t width) {
    // One row of (width + 7) / 8 bytes; a width of 10 gives 2 bytes, 6 of whose bits lie past the
    // last pixel.
    invertBitonalRows(bytes, 1, (int64_t{width} + 7) / 8, width);
}

// Gray (with or without alpha) at depth 1 is bitonal, at other depths gray. Palette images are
// palette, and every other colour type is RGB.
int32_t kindOf(int32_t colorType, int32_t bitDepth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return bitDepth == 1 ? kBitonalKind : kGrayKind;
    case PNG_COLOR_TYPE_PALETTE:
        return kPaletteKind;
    default:
        return kRgbKind;
    }
}

// The 8-bit correction of a file of gamma FILE_GAMMA for the screen gamma,
// made as libpng makes the one it applies to true-colour and gray rows:
// gammas in its fixed point (units of 1e-5), the exponent 1 / (file gamma
// x screen gamma), samples 1 to 254 raised to it and rounded, and no
// correction at all within 5 % of none.
void gammaTable(double fileGamma, uint8_t table[256]) {
    // Gammas become libpng's fixed point: 1.0 gives 100000 and the screen's 2.2 gives 220000.
    const double file = std::floor(fileGamma * 1e5 + 0.5);
    const double screen = std::floor(kScreenGamma * 1e5 + 0.5);
    // Example: a file gamma of 1.0 gives floor(1e15 / 100000 / 220000 + 0.5) = 45455, an exponent
    // of 0.45455, so sample 128 becomes floor(255 * (128/255)^0.45455 + 0.5) = 186. A file gamma
    // rounding below 1 unit gives exponent 1.
    const double exponent = file >= 1 ? std::floor(1e15 / file / screen + 0.5) : 1e5;
    const bool significant =
        file >= 1 && std::fabs(file * screen / 1e5 - 1e5) > 5000 && std::fabs(exponent - 1e5) > 5000;
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
        // Samples 0 and 255 are never changed.
        if (significant && i > 0 && i < 255)
            table[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, exponent * 1e-5) + 0.5));
    }
}

// Bits of a delivered pixel, matching setPngRowTransformations. Bitonal rows stay packed at 1 bit.
// RGB rows get a fourth byte (filler or alpha), giving 32. Palette and gray rows are one byte a
// pixel.
int32_t storageBits(int32_t kind) { return kind == kBitonalKind ? 1 : kind == kRgbKind ? 32 : 8; }

// The name ids of the ten text types, by type.
int32_t textNameId(int32_t type) { return pngCustomPropertyName(type == 0 ? 15 : type + 5); }

// Id 0 never matches. Otherwise the codec string of ID is loaded and compared with NAME by
// codecNamesMatch.
bool nameIs(const StringBuffer& name, int32_t id) {
    StringBuffer text;
    return id != 0 && loadCodecString(id, text) && codecNamesMatch(text, name);
}

}  // namespace

// An empty path, or a file that fopen cannot open, leaves _file null and no header read.
PngReadFile::PngReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    const std::string path = CodecFile::pathOf(file);
    _file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (_file != nullptr)
        readHeader();
}

// readHeader reads through the stream, since getStream returns it.
PngReadFile::PngReadFile(ImageFormatCodec* codec, DataStreamInterface* stream) : CodecReadFile(codec, stream) {
    readHeader();
}

// The read structure is destroyed before the stream or file it read from is closed.
PngReadFile::~PngReadFile() {
    if (_png != nullptr)
        png_destroy_read_struct(&_png, _info != nullptr ? &_info : nullptr, nullptr);
    if (getStream() != nullptr)
        getStream()->close();
    if (_file != nullptr)
        std::fclose(_file);
}

// Errors land in _error through pngErrorExit. Every allocation goes through pngBoundedMalloc,
// bounded by _allocation.
void PngReadFile::readHeader() {
    _png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &_error, pngErrorExit, pngWarning, &_allocation,
                                    pngBoundedMalloc, pngFree);
    // A file whose structures cannot be made gets no frame count. The destructor frees what was
    // made.
    if (_png == nullptr)
        return;
    _info = png_create_info_struct(_png);
    if (_info == nullptr)
        return;
    // libpng's own limits (a million pixels a side) are not the codec's:
    // the header may state any size the format allows, and the codec's
    // pixel and row limits decide what is read.
    png_set_user_limits(_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Ancillary chunks (texts, profiles) are held whole, compressed ones
    // inflated: a bounded size keeps a small file from taking much memory.
    png_set_chunk_malloc_max(_png, kChunkBytes);
    DataStreamInterface* stream = getStream();
    // A stream, when given, is read instead of the file. pngFileRead adds the chunk-naming
    // end-of-file texts.
    auto call = [&] {
        if (stream != nullptr)
            png_set_read_fn(_png, stream, pngStreamRead);
        else
            png_set_read_fn(_png, _file, pngFileRead);
        png_read_info(_png, _info);
    };
    // One frame when the chunks before the image data read without error; otherwise only a
    // diagnostic with libpng's message.
    if (pngTry(_png, call))
        setFrameCount(1);
    else
        codecDiagnosticf("PNG: %s", _error.text);
}

// True only on the first call. libpng's read state moves forward through the file, so its rows are
// handed out once, and later row iterators are null.
bool PngReadFile::takeRows() {
    const bool first = !_rowsTaken;
    _rowsTaken = true;
    return first;
}

// -1 for a stream, or when fstat fails.
int64_t PngReadFile::fileSize() const {
    struct stat info {};
    return _file != nullptr && ::fstat(fileno(_file), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Bytes from the current read position to the end: after readHeader, those of the image data and
// the chunks that follow. -1 for a stream.
int64_t PngReadFile::bytesLeft() const {
    const int64_t size = fileSize();
    const long at = _file != nullptr ? std::ftell(_file) : -1;
    return size < 0 || at < 0 ? -1 : std::max<int64_t>(size - at, 0);
}

// Only a file's rows get a bound scaled by the width. A stream keeps its bound, so libpng's row
// buffers for a wide stream are refused, and createRowIterator reports that.
bool PngReadFile::allowRowsOf(png_uint_32 width) {
    if (_file == nullptr)
        return false;
    _allocation.most =
        std::max(PngAllocationBound::kLeast, png_alloc_size_t{width} * kMostRowBytesPerPixel + kRowSlack);
    return true;
}

// A PNG has one frame, so the index is not used.
ReadImageFileFrameInterface* PngReadFile::makeFrame(int32_t) { return new PngReadFileFrame0(*this); }

PngReadFileFrame0::PngReadFileFrame0(PngReadFile& file) : CodecReadFrame(0), _file(file) {
    png_structp png = file.png();
    png_infop info = file.info();
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    _interlace = interlace;
    FrameLayout layout;
    layout.height = static_cast<int32_t>(height);
    layout.width = static_cast<int32_t>(width);
    layout.kind = kindOf(colorType, depth);
    switch (layout.kind) {
    case kRgbKind:
        layout.pixelType = 3;
        // Four channels (RGB with alpha) give 32 bits a pixel, three give 24.
        layout.bitsPerPixel = png_get_channels(png, info) == 4 ? 32 : 24;
        break;
    case kPaletteKind:
        layout.pixelType = 1;
        // Palette depths 1, 2 and 4 stay as the model's bits a pixel; deeper palettes count as 8.
        layout.bitsPerPixel = depth < 8 ? depth : 8;
        break;
    case kGrayKind:
        layout.pixelType = 1;
        layout.bitsPerPixel = 8;
        break;
    default:
        layout.pixelType = 0;
        layout.bitsPerPixel = 1;
        break;
    }
    setLayout(layout);
    png_colorp palette = nullptr;
    int entries = 0;
    // At most kMaximumPaletteEntries entries are taken; a negative count becomes 0.
    if (layout.kind == kPaletteKind && png_get_PLTE(png, info, &palette, &entries) != 0 && palette != nullptr) {
        entries = std::clamp(entries, 0, kMaximumPaletteEntries);
        // The palette holds the samples of a palette image: the file's
        // gamma applies to them as the rows of other images get it.
        uint8_t corrected[256];
        double gamma = 0;
        // A non-positive gAMA, or none, falls back to 1 / 2.2, which leaves the palette unchanged.
        gammaTable(png_get_gAMA(png, info, &gamma) != 0 && gamma > 0 ? gamma : 1.0 / kScreenGamma, corrected);
        std::vector<uint8_t> rgb(static_cast<size_t>(entries) * 3);
        for (int i = 0; i < entries; ++i) {
            rgb[3 * i] = corrected[palette[i].red];
            rgb[3 * i + 1] = corrected[palette[i].green];
            rgb[3 * i + 2] = corrected[palette[i].blue];
        }
        setPalette(rgb.data(), entries);
    }
    collectPngProperties(png, info, properties());
    addSideFileCorrelations(file.getCorrelations());
}

// Steps in order: take the rows once; check the codec's limits; check that the remaining bytes can
// inflate to what must be read first; widen the allocation bound for a file; set libpng's
// transformations. A refusal found on the way travels into the iterator.
RowIteratorInterface* PngReadFileFrame0::createRowIterator() {
    if (!_file.takeRows())
        return nullptr;
    png_structp png = _file.png();
    png_infop info = _file.info();
    const int32_t kind = layout().kind;
    const int32_t height = layout().height;
    const int32_t width = layout().width;
    const int64_t modelRowBytes = rowBytes();
    // Example: 100 pixels of 16-bit RGB take (100 * 3 * 16 + 7) / 8 = 600 bytes a stored row.
    const int64_t storedRowBytes =
        (int64_t{width} * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
    const bool interlaced = _interlace != PNG_INTERLACE_NONE;
    // The codec's limits and the file's bytes decide before libpng holds a
    // row: an interlaced image is held whole, other rows one at a time, and
    // libpng holds rows as they are stored.
    std::string refusal;
    // An interlaced image is held whole, so its frame must fit the pixel limit. Other images need
    // only one model row within the buffer limit.
    if (interlaced ? !fitsPixelLimit(height, width) : !fitsBufferLimit(modelRowBytes))
        refusal = interlaced ? frameLimitText("PNG", height, width)
                             : bufferLimitText("PNG", height, width, "one row", modelRowBytes);
    else if (!fitsBufferLimit(storedRowBytes))
        refusal = bufferLimitText("PNG", height, width, "one stored row", storedRowBytes);
    else if (modelRowBytes > kLargestRowBytes)
        refusal = rowLimitText("PNG", height, width, modelRowBytes);
    // The data check runs only when every size limit passed, so a refusal names the first limit
    // broken.
    if (refusal.empty())
        refusal = shortDataRefusal();
    if (refusal.empty()) {
        // False for a stream, whose allocation bound stays at kLeast.
        const bool sized = _file.allowRowsOf(static_cast<png_uint_32>(width));
        size_t delivered = 0;
        auto call = [&] {
            setPngRowTransformations(png, info, kind);
            if (interlaced)
                png_set_interlace_handling(png);
            png_read_update_info(png, info);
            delivered = png_get_rowbytes(png, info);
        };
        // A failure is corruption unless it came from a stream's refused block; that one is
        // reported as a refusal with the size libpng asked for.
        if (!pngTry(png, call)) {
            if (sized || _file.refusedBlock() == 0)
                pngRaiseCorrupt(png);
            refusal = "PNG frame of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels from a stream: libpng asks " + std::to_string(_file.refusedBlock()) +
                      " bytes for its rows, beyond the limit of " + std::to_string(PngAllocationBound::kLeast) +
                      " bytes a stream's rows may take";
        } else if (delivered > static_cast<size_t>(modelRowBytes)) {
            // The rows libpng will write must fit the rows of the frame's model.
            raiseCodecError(CodecErrors::kCorruptImageFile);
        }
    }
    // Only a file's image is allocated whole before reading, since bytesLeft is -1 for a stream.
    if (interlaced)
        return new PngInterlacedRowIterator(png, info, kind, storageBits(kind), refusal, _file.bytesLeft() >= 0);
    return new PngRowIterator(png, info, kind, storageBits(kind), refusal);
}

// Inflated image-data bytes: each row is a filter byte plus its packed samples. Example: 10 pixels
// of 8-bit RGB give 1 + (10 * 24 + 7) / 8 = 31 bytes a row. WHOLE false counts one row for a plain
// image, but every pass for an interlaced one.
int64_t PngReadFileFrame0::decodedBytes(bool whole) const {
    png_structp png = _file.png();
    png_infop info = _file.info();
    const int64_t bits = int64_t{png_get_channels(png, info)} * png_get_bit_depth(png, info);
    const int64_t width = layout().width, height = layout().height;
    const auto rowOf = [&](int64_t pixels) { return pixels > 0 ? 1 + (pixels * bits + 7) / 8 : 0; };
    // ROWS rows of PIXELS, at most INT64_MAX.
    const auto rows = [&](int64_t count, int64_t pixels) { return mostDecodedBytes(count, rowOf(pixels)); };
    if (_interlace == PNG_INTERLACE_NONE)
        return rows(whole ? height : 1, width);
    int64_t bytes = 0;
    // Each pass adds its rows; a pass without columns adds nothing. The sum stops at INT64_MAX
    // instead of overflowing.
    for (int pass = 0; pass < 7; ++pass)
        bytes = std::min(INT64_MAX - bytes, rows(PNG_PASS_ROWS(static_cast<png_uint_32>(height), pass),
                                                 PNG_PASS_COLS(static_cast<png_uint_32>(width), pass))) +
                bytes;
    return bytes;
}

// Example: a 100-byte file inflates to at most 103200 bytes, fewer than the 1001000 of a 1000 x
// 1000 8-bit gray image, so its size 100 is returned. Otherwise, or for a stream, -1.
int64_t PngReadFileFrame0::fileBytesTooFewForFrame() {
    // The image data is one zlib stream inside the file: however it lies,
    // it decodes to no more than the whole file would at deflate's ratio.
    const int64_t size = _file.fileSize();
    return size >= 0 && mostDecodedBytes(size, kMostInflatedPerByte) < decodedBytes(true) ? size : -1;
}

// Measures only the bytes after the read position, against what the first read needs.
std::string PngReadFileFrame0::shortDataRefusal() const {
    // The first row, or every row of every pass of an interlaced image.
    const int64_t left = _file.bytesLeft();
    if (left < 0)
        return std::string();
    const int64_t width = layout().width, height = layout().height;
    const int64_t needed = decodedBytes(false);
    const int64_t most = mostDecodedBytes(left, kMostInflatedPerByte);
    if (most >= needed)
        return std::string();
    const int64_t size = _file.fileSize();
    return shortDataText("PNG", size, height, width,
                         std::to_string(left) + " bytes of deflate data from byte " + std::to_string(size - left), most,
                         _interlace != PNG_INTERLACE_NONE ? "the interlaced image" : "its first row", needed);
}

// Text properties match by type name and keyword. Only entries whose compression field is below 1
// are taken: libpng's values for tEXt and zTXt, not iTXt.
FormatCodecPropertyInterface* PngReadFileFrame0::getPropertyByName(const StringBuffer& name) {
    for (int32_t type = 0; type < kPngTextTypes; ++type) {
        if (!nameIs(name, textNameId(type)))
            continue;
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(_file.png(), _file.info(), &texts, &count);
        for (int i = 0; i < count; ++i) {
            if (texts[i].compression < 1 && texts[i].key != nullptr &&
                std::strcmp(texts[i].key, pngTextKeyword(type)) == 0)
                return new PngText(type, texts[i].text, texts[i].text != nullptr ? texts[i].text_length : 0);
        }
        // A known text name without a matching chunk gives null and is not passed on.
        return nullptr;
    }
    // The histogram property exists only when the file's hIST chunk is valid.
    if (nameIs(name, pngCustomPropertyName(4)))
        return png_get_valid(_file.png(), _file.info(), PNG_INFO_hIST) != 0
                   ? new PngHistogram(_file.png(), _file.info())
                   : nullptr;
    return CodecReadFrame::getPropertyByName(name);
}

// Only the density, transparency, correlation and colour ids reach the base frame; others are
// null.
FormatCodecPropertyInterface* PngReadFileFrame0::getPropertyById(int32_t id) {
    if (id != kDensityProperty && id != kTransparencyProperty && id != kCorrelationProperty && id != kColorProperty)
        return nullptr;
    return CodecReadFrame::getPropertyById(id);
}

// Sets how libpng delivers rows. Sixteen-bit samples become 8 and gray alpha is dropped. RGB gains
// a fourth byte: alpha from tRNS, or an opaque filler. Palette indexes are unpacked to a byte
// each, and low-depth gray is scaled to 8 bits. Bitonal rows stay packed. Gamma is corrected only
// when gAMA is present.
void setPngRowTransformations(png_structp png, png_infop info, int32_t kind) {
    const int32_t depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_strip_alpha(png);
    switch (kind) {
    case kRgbKind:
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_expand(png);
        else
            png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        break;
    case kPaletteKind:
        if (depth < 8)
            png_set_packing(png);
        break;
    case kGrayKind:
        // Samples scaled to 8 bits; a tRNS chunk does not add alpha.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    default:
        break;
    }
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma) != 0)
        png_set_gamma(png, kScreenGamma, gamma);
}

// Height and width come from libpng's header; BITS is the delivered storage size from storageBits.
PngRowsBase::PngRowsBase(png_structp png, png_infop info, int32_t kind, int32_t bits)
    : CodecRowIterator(static_cast<int32_t>(png_get_image_height(png, info)),
                       static_cast<int32_t>(png_get_image_width(png, info)), bits),
      _png(png),
      _bitonal(kind == kBitonalKind) {}

// Errors that start with kFileEnds come from pngFileRead and already say where the file ends.
void PngRowsBase::refuseDamaged() {
    const std::string why = pngErrorOf(_png);
    // A file that ends early says where itself; other errors are libpng's.
    if (why.compare(0, sizeof kFileEnds - 1, kFileEnds) == 0)
        failRead(why);
    else
        failRead("PNG data is damaged: " + (why.empty() ? std::string("libpng gave no reason") : why));
    // Raised after failRead has recorded the reason.
    raiseCodecError(CodecErrors::kCorruptImageFile);
}

// A refusal is recorded at once, so no row is read.
PngRowIterator::PngRowIterator(png_structp png, png_infop info, int32_t kind, int32_t bits,
                               const std::string& refusal)
    : PngRowsBase(png, info, kind, bits) {
    if (!refusal.empty())
        refuseRows(refusal);
}

// ROW is not used: libpng returns rows in file order, so callers must ask in order.
void PngRowIterator::readRow(int32_t, uint8_t* out) {
    png_structp png = _png;
    auto call = [&] { png_read_row(png, out, nullptr); };
    decode(call);
    if (_bitonal)
        invertBitonalRow(out, frameColumns());
}

PngInterlacedRowIterator::PngInterlacedRowIterator(png_structp png, png_infop info, int32_t kind, int32_t bits,
                                                   const std::string& refusal, bool filled)
    : PngRowsBase(png, info, kind, bits), _filled(filled) {
    // The whole image is held.
    if (limitFrame("PNG") && !refusal.empty())
        refuseRows(refusal);
}

// Rows are held from scratch on each start. A file's image is held whole at once; a stream's image
// grows as passes reach lower rows.
void PngInterlacedRowIterator::beginRows() {
    const int32_t height = frameRows();
    const auto width = static_cast<png_uint_32>(frameColumns());
    _rowBytes = static_cast<size_t>(getRowBytes());
    _image.reset();
    _heldRows = 0;
    if (_filled)
        holdRows(static_cast<size_t>(height));
    png_structp png = _png;
    // Returns the number of passes for an interlaced image: 7 for Adam7.
    const int passes = png_set_interlace_handling(png);
    // libpng is asked for every row in every pass; it reads data only for
    // the rows a pass holds pixels of, and the image is made to hold those
    // first.
    auto call = [&] {
        for (int pass = 0; pass < passes; ++pass) {
            const bool columns = PNG_PASS_COLS(width, pass) > 0;
            for (int32_t r = 0; r < height; ++r) {
                const auto row = static_cast<png_uint_32>(r);
                // Rows are held up to and including a row this pass fills, before libpng writes
                // into it. Held rows stay held, because libpng combines each pass into what
                // earlier passes wrote.
                if (columns && PNG_ROW_IN_INTERLACE_PASS(row, pass))
                    holdRows(size_t{row} + 1);
                // A row not held yet is read into null, which libpng accepts without keeping the
                // pixels.
                png_read_row(png, row < _heldRows ? _image.get() + _rowBytes * row : nullptr, nullptr);
            }
        }
    };
    decode(call);
}

// Example: 4 rows held and 5 needed grows to 8, but never past the frame's rows. The new rows are
// zeroed.
void PngInterlacedRowIterator::holdRows(size_t rows) {
    if (rows <= _heldRows)
        return;
    // Twice the rows held, so that growing costs little more than filling.
    const size_t held = std::min(std::max(rows, 2 * _heldRows), static_cast<size_t>(frameRows()));
    void* grown = std::realloc(_image.get(), held * _rowBytes);
    if (grown == nullptr)
        throw std::bad_alloc();
    (void)_image.release();
    _image.reset(static_cast<uint8_t*>(grown));
    std::memset(_image.get() + _heldRows * _rowBytes, 0, (held - _heldRows) * _rowBytes);
    _heldRows = held;
}

// A row never held leaves OUT as it was.
void PngInterlacedRowIterator::readRow(int32_t row, uint8_t* out) {
    if (static_cast<size_t>(row) >= _heldRows)
        return;
    std::memcpy(out, _image.get() + _rowBytes * static_cast<size_t>(row), _rowBytes);
    if (_bitonal)
        invertBitonalRow(out, frameColumns());
}

// Frees the held image once the rows are done.
void PngInterlacedRowIterator::endRows() {
    _image.reset();
    _heldRows = 0;
}

// The frame's own properties start as an empty set.
PngWriteFileFrame::PngWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
    : CodecWriteFrame(writer, correlations), _own(std::make_unique<PngPropertySetIterator>()) {}

// Kinds other than the four known ones leave the colour type unchanged. Properties set before the
// kind are dropped.
void PngWriteFileFrame::setDataModelKind(int32_t kind) {
    CodecWriteFrame::setDataModelKind(kind);
    if (kind == kRgbKind)
        _colorType = PNG_COLOR_TYPE_RGB;
    else if (kind == kPaletteKind)
        _colorType = PNG_COLOR_TYPE_PALETTE;
    else if (kind == kGrayKind || kind == kBitonalKind)
        _colorType = PNG_COLOR_TYPE_GRAY;
    _own = std::make_unique<PngPropertySetIterator>();
}

// Lists the properties for the colour type, gray while none is set, plus copies of the
// correlations.
FormatCodecPropertySetIterator* PngWriteFileFrame::createPropertySetIterator() {
    auto* set = new PngPropertySetIterator();
    listPngWriteProperties(_colorType < 0 ? PNG_COLOR_TYPE_GRAY : _colorType, *set);
    addCorrelationCopies(correlations(), *set);
    return set;
}

// Makes a new property of the given name. Gray significant bits are offered only for gray frames.
FormatCodecPropertyInterface* PngWriteFileFrame::getPropertyByName(const StringBuffer& name) {
    const int32_t colorType = _colorType < 0 ? PNG_COLOR_TYPE_GRAY : _colorType;
    if (nameIs(name, pngStandardPropertyName(kDensityProperty)))
        return new PngDensity();
    if (nameIs(name, pngStandardPropertyName(kColorProperty)))
        return new PngBackground();
    if (nameIs(name, pngStandardPropertyName(kTransparencyProperty)))
        return new PngTransparency(colorType);
    if (nameIs(name, pngStandardPropertyName(kCompressionProperty)))
        return new PngCompression(6);
    for (int32_t type = 0; type < kPngTextTypes; ++type) {
        if (nameIs(name, textNameId(type)))
            return new PngText(type);
    }
    if (nameIs(name, pngCustomPropertyName(0)))
        return new PngGamma();
    if (nameIs(name, pngCustomPropertyName(1)))
        return new PngScale();
    if (nameIs(name, pngCustomPropertyName(2)))
        return new PngPageOffset();
    if (nameIs(name, pngCustomPropertyName(3)))
        return new PngSRGB();
    if (nameIs(name, pngCustomPropertyName(4)))
        return new PngHistogram();
    if (nameIs(name, pngCustomPropertyName(5)) && _colorType == PNG_COLOR_TYPE_GRAY)
        return new PngGraySignificantBits();
    return nullptr;
}

FormatCodecPropertyInterface* PngWriteFileFrame::getPropertyById(int32_t id) {
    switch (id) {
    case kDensityProperty:
        return new PngDensity();
    case kTransparencyProperty:
        return new PngTransparency(_colorType < 0 ? PNG_COLOR_TYPE_GRAY : _colorType);
    case kColorProperty:
        return new PngBackground();
    case kCorrelationProperty:
        return firstCorrelationCopy(correlations());
    default:
        return nullptr;
    }
}

// Custom property 5 (gray significant bits) needs a gray frame, and custom 4 (histogram) a palette
// frame. Correlations must be valid; other standard ids besides the four listed are refused. Only
// accepted properties join the own set.
bool PngWriteFileFrame::setProperty(FormatCodecPropertyInterface* property) {
    if (property == nullptr)
        return false;
    const int32_t id = property->getId();
    bool accepted = false;
    if (const auto* custom = dynamic_cast<const PngCustomProperty*>(property)) {
        accepted = !(custom->customIndex() == 5 && _colorType != PNG_COLOR_TYPE_GRAY) &&
                   !(custom->customIndex() == 4 && _colorType != PNG_COLOR_TYPE_PALETTE);
    } else if (id == kDensityProperty || id == kCompressionProperty || id == kTransparencyProperty ||
               id == kColorProperty) {
        accepted = true;
    } else if (id == kCorrelationProperty) {
        const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
        accepted = correlation != nullptr && correlation->isValid();
    }
    if (accepted)
        _own->addEntry(property);
    return accepted;
}

// Drops every property set so far.
void PngWriteFileFrame::clearProperties() { _own = std::make_unique<PngPropertySetIterator>(); }

// A colour type, storage bits and a positive size must all be set before writing.
bool PngWriteFileFrame::requiredPropertiesSet() {
    return _colorType >= 0 && storageBits() > 0 && width() > 0 && height() > 0;
}

// Without a stream, writeImage writes to the writer's output file.
PngWriteFile::PngWriteFile(ImageFormatCodec* codec) : QuietCodecWriteFileOf(codec, nullptr) {}

PngWriteFile::PngWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream)
    : QuietCodecWriteFileOf(codec, stream, nullptr) {}

// Each frame gets the writer's side-file correlations.
CodecWriteFrame* PngWriteFile::makeFrame() {
    return new PngWriteFileFrame(this, newSideFileCorrelations());
}

namespace {

// A write structure and its output, released on every path.
struct PngEncoder {
    // The write structure is destroyed whenever the encoder leaves scope, whether by return or by
    // exception.
    png_structp png = nullptr;
    png_infop info = nullptr;
    StdioOutput file;

    PngEncoder() = default;
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    ~PngEncoder() {
        if (png != nullptr)
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Hands the frame's settings to libpng: the standard ones and the chunks
// before the palette when BEFORE_PALETTE, the other chunks otherwise.
void writeProperties(PngEncoder& encoder, const PngWriteFileFrame& frame, bool beforePalette) {
    // Custom properties are written in the pass matching isBeforePalette. Standard properties are
    // written only in the first pass.
    const PngPropertySetIterator& own = frame.ownProperties();
    for (int32_t i = 0; i < own.getCount(); ++i) {
        FormatCodecPropertyInterface* property = own.entryAt(i);
        if (const auto* custom = dynamic_cast<const PngCustomProperty*>(property)) {
            if (custom->isBeforePalette() == beforePalette)
                custom->writeToPng(encoder.png, encoder.info);
            continue;
        }
        if (!beforePalette)
            continue;
        switch (property->getId()) {
        case kCompressionProperty:
            if (const auto* compression = dynamic_cast<const PngCompression*>(property))
                compression->writeToPng(encoder.png, encoder.info);
            break;
        case kDensityProperty:
            if (const auto* density = dynamic_cast<const PngDensity*>(property))
                density->writeToPng(encoder.png, encoder.info);
            break;
        case kTransparencyProperty:
            if (const auto* transparency = dynamic_cast<const PngTransparency*>(property))
                transparency->writeToPng(encoder.png, encoder.info, frame.paletteSize());
            break;
        case kColorProperty:
            if (const auto* background = dynamic_cast<const PngBackground*>(property))
                background->writeToPng(encoder.png, encoder.info);
            break;
        case kCorrelationProperty:
            // Only a valid external correlation writes its side file, given the frame's size and
            // bits a pixel first.
            if (auto* external = dynamic_cast<FormatCodecExternalCorrelation*>(property); external && external->isValid()) {
                external->setImageSize(frame.height(), frame.width());
                external->setBitsPerPixel(frame.bitsPerPixel());
                external->writeSideFile();
            }
            break;
        default:
            break;
        }
    }
}

}  // namespace

// A 32-bit RGB frame is written as RGB with alpha only when its transparency property is an alpha
// sample. Otherwise its fourth byte is dropped.
int32_t PngWriteFile::writeImage(CodecWriteFrame& base, RowIteratorInterface& rows) {
    auto& frame = static_cast<PngWriteFileFrame&>(base);
    int32_t colorType = frame.colorType();
    if (colorType == PNG_COLOR_TYPE_RGB && frame.bitsPerPixel() == 32) {
        const auto* transparency = dynamic_cast<const FormatCodecTransparency*>(
            frame.ownProperties().findById(kTransparencyProperty));
        if (transparency != nullptr && transparency->getTransparencyType() == FormatCodecTransparency::kAlphaSample)
            colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    // Depths 1, 2 and 4 stay; 8-bit and RGB frames are written at 8 bits a sample.
    const int32_t depth = frame.bitsPerPixel() < 8 ? frame.bitsPerPixel() : 8;

    PngEncoder encoder;
    // Writing uses libpng's default allocator and no error record.
    encoder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorExit, pngWarning);
    if (encoder.png == nullptr)
        raiseCodecError(CodecErrors::kCorruptImageFile);
    encoder.info = png_create_info_struct(encoder.png);
    if (encoder.info == nullptr)
        raiseCodecError(CodecErrors::kCorruptImageFile);
    // The stream, when given, is written; otherwise the frame goes to the writer's output file.
    DataStreamInterface* out = stream();
    if (out == nullptr)
        encoder.file.open(output());
    png_structp png = encoder.png;
    png_infop info = encoder.info;
    const auto width = static_cast<png_uint_32>(frame.width());
    const auto height = static_cast<png_uint_32>(frame.height());
    auto header = [&] {
        png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
    };
    pngRun(png, header);
    // Order matters: properties before the palette are set first, then PLTE, then the rest.
    writeProperties(encoder, frame, true);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        // At most 256 entries; a negative size becomes 0.
        const int entries = std::clamp(frame.paletteSize(), 0, 256);
        for (int i = 0; i < entries; ++i) {
            palette[i].red = frame.palette()[3 * i];
            palette[i].green = frame.palette()[3 * i + 1];
            palette[i].blue = frame.palette()[3 * i + 2];
        }
        auto call = [&] { png_set_PLTE(png, info, palette, entries); };
        pngRun(png, call);
    }
    writeProperties(encoder, frame, false);

    FILE* file = encoder.file.get();
    // Gray at one bit is bitonal: packed rows whose set bits are black.
    const bool bitonal = colorType == PNG_COLOR_TYPE_GRAY && depth == 1;
    const bool packed = depth < 8 && !bitonal;
    auto start = [&] {
        if (out != nullptr)
            png_set_write_fn(png, out, pngStreamWrite, pngStreamFlush);
        else
            png_init_io(png, file);
        png_write_info(png, info);
        // With a filler set, libpng drops the fourth byte of each frame pixel when writing RGB.
        if (colorType == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        // Rows of one byte a pixel are packed by libpng into depths 1, 2 or 4.
        if (packed)
            png_set_packing(png);
    };
    pngRun(png, start);

    // Bytes libpng reads from a row: 4 a pixel for RGB, packed bits for bitonal (10 pixels give 2
    // bytes), one a pixel otherwise.
    const int64_t needed = colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA
                               ? int64_t{4} * frame.width()
                           : bitonal ? (int64_t{frame.width()} + 7) / 8
                                     : frame.width();
    // The buffer must hold both the iterator's rows and what libpng reads from it.
    DataBuffer row(static_cast<int32_t>(std::max<int64_t>(rows.getRowBytes(), needed)));
    png_bytep bytes = row.getData();
    rows.start();
    const int32_t count = rows.getNumRows();
    for (int32_t r = 0; r < count; ++r) {
        rows.getRow(row);
        // When moveOn refuses to go on, writing stops through stopWriting without finishing the
        // file.
        if (!moveOn(rows, r, count))
            return stopWriting(rows);
        // Set bits are black in the frame but white in one-bit PNG gray.
        if (bitonal)
            invertBytes(bytes, static_cast<size_t>(needed));
        auto call = [&] { png_write_row(png, bytes); };
        pngRun(png, call);
    }
    rows.finish();
    auto end = [&] {
        // Flushes pending data before the IEND chunk is written.
        png_write_flush(png);
        png_write_end(png, nullptr);
    };
    pngRun(png, end);
    // The stream or the file is closed only after the end has been written.
    if (out != nullptr)
        out->close();
    else
        encoder.file.close();
    return 0;
}

ReadImageFileInterface* PngFormatCodec::createReadFile(const FileSpecifier& file,
                                                       CorrelationPropertySetIterator* correlations,
                                                       CorrelationFileLocatorInterface*) {
    return new PngReadFile(this, file, correlations);
}

WriteImageFileInterface* PngFormatCodec::createWriteFile() { return new PngWriteFile(this); }

ReadImageFileInterface* PngFormatCodec::createReadStream(DataStreamInterface* stream) {
    // A null stream gives no read file.
    return stream != nullptr ? new PngReadFile(this, stream) : nullptr;
}

WriteImageFileInterface* PngFormatCodec::createWriteStream(DataStreamInterface* stream) {
    // A null stream gives no write file.
    return stream != nullptr ? new PngWriteFile(this, stream) : nullptr;
}

}  // namespace Imra
