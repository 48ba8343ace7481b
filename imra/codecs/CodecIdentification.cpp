#include "imra/codecs/CodecIdentification.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <xtiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "imra/codecs/BmpCodec.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/TiffRead.h"

namespace Imra {

namespace {

constexpr int32_t kReadable = kIdentifyReadable;
constexpr int32_t kUnsupported = kIdentifyUnsupported;
constexpr int32_t kNotThisFormat = kIdentifyNotThisFormat;

// The decimal number at the start of TEXT (atoi without its overflow):
// white space, a sign, digits; 0 when none.
int64_t leadingNumber(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9' && value < INT32_MAX; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Sequential reads through a block buffer, for tests that walk a whole file.
class BlockReader {
public:
    explicit BlockReader(CodecFile& file) : _file(file) {}

    bool read16BigEndian(uint32_t& value) {
        uint8_t bytes[2];
        if (!take(bytes[0]) || !take(bytes[1]))
            return false;
        value = be16(bytes);
        return true;
    }

private:
    bool take(uint8_t& byte) {
        if (_at == _filled) {
            const int64_t got = _file.tryReadSome(_block, sizeof _block);
            if (got <= 0)
                return false;
            _filled = static_cast<size_t>(got);
            _at = 0;
        }
        byte = _block[_at++];
        return true;
    }

    CodecFile& _file;
    uint8_t _block[65536];
    size_t _at = 0;
    size_t _filled = 0;
};

bool hasIg4Trailer(CodecFile& file, int64_t size, uint16_t type) {
    uint8_t trailer[kIg4TrailerBytes];
    return size > kIg4TrailerBytes && file.tryReadAt(size - kIg4TrailerBytes, trailer, sizeof trailer) &&
           std::memcmp(trailer, kIg4TrailerSignature, sizeof kIg4TrailerSignature) == 0 && le16(trailer + 26) == type;
}

// libpng reports through these: its errors end the test, its warnings are
// not needed to judge a file.
void pngRead(png_structp png, png_bytep data, size_t length) {
    if (!static_cast<CodecFile*>(png_get_io_ptr(png))->tryRead(data, length))
        png_error(png, "end of file");
}

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWarning(png_structp, png_const_charp) {}

// Reads the chunks up to the image data. Nothing with a destructor may live
// in this frame: a libpng error leaves it through longjmp.
int32_t pngHeaderAnswer(CodecFile* file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return kNotThisFormat;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kNotThisFormat;
    }
    volatile int32_t answer = kNotThisFormat;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, file, pngRead);
        png_set_sig_bytes(png, 8);
        // Judge any size a PNG header can state; nothing is allocated for it.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_read_info(png, info);
        answer = png_get_compression_type(png, info) != 0 || png_get_filter_type(png, info) != 0 ? kUnsupported
                                                                                                  : kReadable;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return answer;
}

// "its tEXt chunk" for the chunk type TYPE (four bytes); a type that is no
// four letters is told as damaged.
std::string pngChunkText(const uint8_t* type) {
    const auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!std::all_of(type, type + 4, letter))
        return "a chunk of a damaged type";
    return "its " + std::string(reinterpret_cast<const char*>(type), 4) + " chunk";
}

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Answers 1, with TEXT as the reason when one is asked for.
int32_t refuse(std::string* reason, std::string text) {
    if (reason != nullptr)
        *reason = std::move(text);
    return kUnsupported;
}

// Why a BMP of that compression is not read; a short OS/2 header numbers
// its compressions apart from 2 on.
std::string bmpRefusal(uint32_t compression, int64_t bitCount, bool os2) {
    if (compression == 1 || compression == 2 || (os2 && compression == 4))
        return "BMP run-length compression is not read";
    if (os2 && compression == 3)
        return "BMP Huffman compression is not read";
    if (compression == 3)
        return "BMP bit fields with " + std::to_string(bitCount) + " bits per pixel are not read";
    // Compressions 4 and 5 hold a whole JPEG or PNG image as the pixels.
    if (!os2 && compression == 4)
        return "BMP holding JPEG data (compression 4) is not read";
    if (!os2 && compression == 5)
        return "BMP holding PNG data (compression 5) is not read";
    if (!os2 && compression == 6)
        return "BMP alpha bit fields (compression 6) are not read";
    return "BMP compression " + std::to_string(compression) + " is not read";
}

// Where a BMP file of SIZE bytes ends inside the pixels of its header's
// fields, or empty when it holds them all.
std::string bmpShortPixelsText(int64_t size, int64_t offset, int64_t width, int64_t height, int64_t bitCount) {
    // A negative height marks rows stored top-down; they take the same room.
    // The pixels need rows * rowBytes bytes past their offset; dividing the
    // room by the row size keeps the product of two huge fields from
    // overflowing.
    const int64_t rowBytes = (bitCount * (width < 0 ? -width : width) + 31) / 32 * 4;
    const int64_t rows = height < 0 ? -height : height;
    const int64_t room = size - offset;
    if (room < 0 || (rowBytes > 0 && rows > room / rowBytes))
        return shortPixelsText("BMP", size, offset, rows, rowBytes);
    return std::string();
}

// Why a file that begins as a BMP is not taken when it is shorter than the
// 40 header bytes the test reads after the file header: it ends inside its
// header, or, after a whole shorter header (core or OS/2), inside its
// pixels. Empty for a file that is no BMP, or a whole small one.
std::string bmpShortFileText(CodecFile& file) {
    uint8_t first[54] = {};
    const int64_t got = std::max<int64_t>(file.tryReadSomeAt(0, first, sizeof first), 0);
    const int64_t size = file.size();
    const std::string cut = bmpHeaderCutText(first, got, size);
    if (!cut.empty() || got < 26 || got >= static_cast<int64_t>(sizeof first) || first[0] != 'B' || first[1] != 'M')
        return cut;
    const uint32_t headerSize = le32(first + 14);
    if (headerSize < 12)
        return std::string();
    if (headerSize < 16)
        return bmpShortPixelsText(size, le32(first + 10), le16(first + 18), le16(first + 20), le16(first + 24));
    if (headerSize < 40)
        std::memset(first + 14 + headerSize, 0, 40 - headerSize);
    return bmpShortPixelsText(size, le32(first + 10), le32s(first + 18), le32s(first + 22), le16(first + 28));
}

// The bit counts the BMP reader has rows for.
bool bmpBitsRead(int64_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// "1 plane", "3 planes".
std::string countOf(int64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The name of a TIFF compression scheme, for refusals.
std::string tiffCompressionName(uint16_t compression) {
    static constexpr struct {
        uint16_t code;
        const char* name;
    } kNames[] = {
        {COMPRESSION_CCITTRLE, "CCITT run-length"}, {COMPRESSION_CCITTFAX3, "CCITT Group 3"},
        {COMPRESSION_CCITTFAX4, "CCITT Group 4"},   {COMPRESSION_LZW, "LZW"},
        {COMPRESSION_JPEG, "JPEG"},                 {COMPRESSION_ADOBE_DEFLATE, "Deflate"},
        {COMPRESSION_DEFLATE, "Deflate"},           {COMPRESSION_NEXT, "NeXT"},
        {COMPRESSION_THUNDERSCAN, "ThunderScan"},   {COMPRESSION_PIXARLOG, "PixarLog"},
        {COMPRESSION_SGILOG, "SGI LogLuv"},         {COMPRESSION_LZMA, "LZMA"},
        {COMPRESSION_ZSTD, "Zstandard"},            {COMPRESSION_WEBP, "WebP"},
        {COMPRESSION_JXL, "JPEG XL"},
    };
    for (const auto& known : kNames)
        if (known.code == compression)
            return known.name;
    return "compression " + std::to_string(compression);
}

// Why samples of COMPRESSION are not read for want of a decoder in
// libtiff (the coding named), or empty.
std::string tiffDecoderRefusal(uint16_t compression) {
    if (TIFFIsCODECConfigured(compression) != 0) return std::string();
    const std::string name = tiffCompressionName(compression);
    return "TIFF " + (name.rfind("compression ", 0) == 0 ? name : name + " compression") +
           " is not read: there is no decoder for it";
}

// Why SAMPLES samples of BITS bits a pixel, laid out as PLANAR says, are not
// put together by libtiff's conversion, or empty.
std::string tiffPlanesRefusal(uint16_t samples, uint16_t bits, uint16_t planar) {
    if (planar == PLANARCONFIG_SEPARATE && samples > 1 && bits != 8 && bits != 16)
        return "TIFF samples of " + countOf(bits, "bit") + " in separate planes are not read (" +
               countOf(samples, "sample") + " a pixel)";
    return std::string();
}

}  // namespace

std::string tiffSamplesRefusal(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    std::string refusal = tiffDecoderRefusal(compression);
    return refusal.empty() ? tiffPlanesRefusal(samples, bits, planar) : refusal;
}

namespace {

// Why one TIFF directory is not read, or empty when it is.
std::string tiffRefusal(TIFF* tiff, int32_t lzwMode) {
    uint16_t compression = 1, samples = 1, bits = 1, format = 1, photometric = 0, extras = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t* extraKinds = nullptr;
    uint32_t subfile = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfile);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        photometric = 0;
    const bool lzw = compression == COMPRESSION_LZW;
    // Pixels of 9 to 16 bits (one sample of up to 16 bits, or a few small
    // ones) and single float samples are read uncompressed (16 bits: or
    // PackBits) from strips only. Two 16-bit fields multiply past int32.
    const int64_t pixelBits = int64_t{bits} * std::max<int64_t>(int64_t{samples} - extras, 1);
    const bool wideSamples = pixelBits > 8 && pixelBits <= 16;
    const bool floats = format == SAMPLEFORMAT_IEEEFP && bits == 32;
    if (compression == COMPRESSION_OJPEG)
        return "old-style JPEG TIFF is not read";
    // A coding without a decoder is told before anything its samples are;
    // samples libtiff does not put together after their sizes are judged.
    if (std::string decoder = tiffDecoderRefusal(compression); !decoder.empty())
        return decoder;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR:
        break;
    case PHOTOMETRIC_MASK:
        return "TIFF transparency masks are not read";
    case PHOTOMETRIC_SEPARATED:
        return "TIFF photometric interpretation separated (CMYK) is not read";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return "TIFF photometric interpretation " + std::to_string(photometric) + " (CIE L*a*b*) is not read";
    default:
        return "TIFF photometric interpretation " + std::to_string(photometric) + " is not read";
    }
    if (format == SAMPLEFORMAT_INT)
        return "TIFF signed samples are not read";
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_IEEEFP)
        return "TIFF sample format " + std::to_string(format) + " is not read";
    if (format == SAMPLEFORMAT_IEEEFP && !(samples == 1 && bits == 32))
        return "TIFF floating-point samples are read as single 32-bit samples only";
    if (samples > 1 && bits > 8)
        return "TIFF samples above 8 bits are not read (" + std::to_string(samples) + " samples of " +
               std::to_string(bits) + " bits a pixel)";
    if (bits > 16 && format == SAMPLEFORMAT_UINT)
        return "TIFF samples above 16 bits are not read";
    if (std::string planes = tiffPlanesRefusal(samples, bits, planar); !planes.empty())
        return planes;
    if (lzw && lzwMode == 0)
        return "TIFF LZW compression is not read";
    if (wideSamples || floats) {
        const std::string what = floats ? "TIFF 32-bit floating-point samples"
                                 : samples - extras <= 1 ? "TIFF " + std::to_string(pixelBits) + "-bit samples"
                                                         : "TIFF " + std::to_string(pixelBits) + "-bit pixels";
        if (TIFFIsTiled(tiff) != 0)
            return what + " in tiles are not read";
        const bool plain = compression == COMPRESSION_NONE || (!floats && compression == COMPRESSION_PACKBITS);
        if (!plain)
            return what + " compressed with " + tiffCompressionName(compression) + " are not read";
    }
    if (subfile != 0 && (subfile & FILETYPE_PAGE) == 0)
        return "TIFF reduced-resolution images and masks alone are not read";
    return std::string();
}

// Where a file that begins as a TIFF file ends, when it ends inside its
// header, or before or inside its first directory: "TIFF file of 72 bytes
// ends before its directory at byte 80". Empty for any other file.
//
//   II 2A 00 | MM 00 2A   offset of the first directory (32-bit)
//   II 2B 00 | MM 00 2B   08 00, 00 00, offset of the first directory (64-bit)
//   directory: entry count (16-bit; BigTIFF 64-bit), entries of 12 bytes
//   (BigTIFF 20), offset of the next directory (32-bit; BigTIFF 64-bit)
std::string tiffEndsEarly(CodecFile& file) {
    uint8_t head[16];
    const int64_t got = file.trySeek(0) ? file.tryReadSome(head, sizeof head) : -1;
    if (got < 4)
        return std::string();
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return std::string();
    const auto u16 = [little](const uint8_t* p) { return little ? le16(p) : be16(p); };
    const auto u32 = [little](const uint8_t* p) { return little ? le32(p) : be32(p); };
    const auto u64 = [&](const uint8_t* p) {
        return little ? le64(p) : uint64_t{be32(p)} << 32 | be32(p + 4);
    };
    const uint16_t version = u16(head + 2);
    if (version != 42 && version != 43)
        return std::string();
    const bool big = version == 43;
    const auto size = static_cast<uint64_t>(file.size());
    const std::string ends = "TIFF file of " + std::to_string(size) + " bytes ends ";
    if (got < (big ? 16 : 8))
        return ends + "inside its header";
    const uint64_t directory = big ? u64(head + 8) : u32(head + 4);
    const uint64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, nextBytes = big ? 8 : 4;
    if (directory < 8)
        return std::string();
    const std::string where = "its directory at byte " + std::to_string(directory);
    uint8_t count[8];
    if (directory >= size || size - directory < countBytes ||
        !file.tryReadAt(static_cast<int64_t>(directory), count, countBytes))
        return ends + "before " + where;
    // Counts are judged in 64 bits against the room left, never multiplied
    // past it.
    const uint64_t entries = countBytes == 2 ? u16(count) : u64(count);
    const uint64_t room = size - directory - countBytes;
    if (entries > room / entryBytes || room - entries * entryBytes < nextBytes)
        return ends + "inside " + where + ", which holds " + std::to_string(entries) + " entries";
    return std::string();
}

}  // namespace

int32_t identifyBmpFile(CodecFile& file, int32_t, std::string* reason) {
    uint8_t header[14];
    uint8_t info[40];
    if (!file.tryReadAt(0, header, sizeof header) || header[0] != 'B' || header[1] != 'M' ||
        !file.tryReadAt(14, info, sizeof info)) {
        if (reason != nullptr)
            *reason = bmpShortFileText(file);
        return kNotThisFormat;
    }
    int64_t width;
    int64_t height;
    int64_t bitCount;
    const uint32_t headerSize = le32(info);
    if (headerSize >= 16) {
        // An information header; the shorter OS/2 ones end early, and the
        // fields they lack are 0.
        if (headerSize < sizeof info)
            std::memset(info + headerSize, 0, sizeof info - headerSize);
        const uint32_t compression = le32(info + 16);
        bitCount = le16(info + 14);
        // Run-length data and bit fields other than 16- and 32-bit ones are
        // not read.
        const bool os2 = headerSize < sizeof info;
        if (compression != 0 && (os2 || compression != 3 || (bitCount != 16 && bitCount != 32)))
            return refuse(reason, bmpRefusal(compression, bitCount, os2));
        width = le32s(info + 4);
        height = le32s(info + 8);
    } else {
        // The 12-byte core header: 16-bit width and height.
        width = le16(info + 4);
        height = le16(info + 6);
        bitCount = le16(info + 10);
    }
    if (!bmpBitsRead(bitCount))
        return refuse(reason, "BMP of " + std::to_string(bitCount) + " bits a pixel is not read");
    const std::string cut = bmpShortPixelsText(file.size(), le32(header + 10), width, height, bitCount);
    if (!cut.empty()) {
        if (reason != nullptr)
            *reason = cut;
        return kIdentifyTruncated;
    }
    return kReadable;
}

int32_t identifyCalsFile(CodecFile& file, int32_t, std::string* reason) {
    char record[128];
    if (!file.tryReadAt(0, record, sizeof record))
        return kNotThisFormat;
    if (std::memcmp(record, "srcdocid:", 9) != 0 &&
        (!file.tryReadAt(128, record, sizeof record) || std::memcmp(record, "dstdocid:", 9) != 0))
        return kNotThisFormat;
    if (!file.tryReadAt(768, record, sizeof record) || std::memcmp(record, "rtype:", 6) != 0)
        return kNotThisFormat;
    // Type 1 is an uncompressed-header, Group 4 coded raster.
    const int64_t type = leadingNumber(record + 6, sizeof record - 6);
    return type == 1 ? kReadable : refuse(reason, "CALS raster type " + std::to_string(type) + " is not read");
}

int32_t identifyFlicFile(CodecFile& file, int32_t, std::string*) {
    uint8_t header[6];
    if (!file.tryReadAt(0, header, sizeof header))
        return kNotThisFormat;
    const uint16_t magic = le16(header + 4);
    return magic == 0xAF11 || magic == 0xAF12 ? kReadable : kNotThisFormat;
}

int32_t identifyGifFile(CodecFile& file, int32_t, std::string*) {
    char header[6];
    if (!file.tryReadAt(0, header, sizeof header))
        return kNotThisFormat;
    return std::memcmp(header, "GIF87a", 6) == 0 || std::memcmp(header, "GIF89a", 6) == 0 ? kReadable
                                                                                          : kNotThisFormat;
}

int32_t identifyIg4File(CodecFile& file, int32_t, std::string*) {
    return hasIg4Trailer(file, file.size(), 5) ? kReadable : kNotThisFormat;
}

int32_t identifyJfifFile(CodecFile& file, int32_t, std::string*) {
    uint8_t header[4];
    if (!file.tryReadAt(0, header, sizeof header))
        return kNotThisFormat;
    return header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF ? kReadable : kNotThisFormat;
}

int32_t identifyPcxFile(CodecFile& file, int32_t, std::string* reason) {
    uint8_t header[128];
    if (!file.tryReadAt(0, header, sizeof header) || header[0] != 10 ||
        (header[1] != 0 && header[1] != 2 && header[1] != 3 && header[1] != 5) || header[2] != 1)
        return kNotThisFormat;
    // The planes the reader has rows for: one of 1, 4 or 8 bits, four of
    // 1 bit (packed as one of 4 bits) and three of 8 bits.
    const int bits = header[3], planes = header[65];
    const bool read = (planes == 1 && (bits == 1 || bits == 4 || bits == 8)) || (planes == 4 && bits == 1) ||
                      (planes == 3 && bits == 8);
    if (!read)
        return refuse(reason, "PCX of " + countOf(planes, "plane") + " of " + countOf(bits, "bit") + " is not read");
    // Each line of a plane holds the bytes per line the header gives; rows
    // need at least the bytes of their width.
    const int64_t width = int64_t{le16(header + 8)} - le16(header + 4) + 1;
    const int64_t needed = (int64_t{bits} * width + 7) / 8;
    const int64_t perLine = le16(header + 66);
    if (width >= 1 && perLine < needed)
        return refuse(reason, "PCX header gives " + countOf(perLine, "byte") + " a line, fewer than the " +
                                  std::to_string(needed) + " its width of " + std::to_string(width) +
                                  " pixels needs");
    return kReadable;
}

int32_t identifyPictFile(CodecFile& file, int32_t, std::string*) {
    // After the 512-byte preamble: the picture size, the frame (top, left,
    // bottom, right, big-endian) and, past any zero bytes, the version
    // opcode 0x11 0x01, or 0x11 0x02 0xFF.
    uint8_t picture[512];
    if (!file.trySeek(512))
        return kNotThisFormat;
    const int64_t got = file.tryReadSome(picture, sizeof picture);
    if (got < 10)
        return kNotThisFormat;
    const size_t length = static_cast<size_t>(got);
    if (!(be16(picture + 2) < be16(picture + 6) && be16(picture + 4) < be16(picture + 8)))
        return kNotThisFormat;
    size_t at = 10;
    while (at < length && picture[at] == 0)
        ++at;
    if (at + 1 >= length || picture[at] != 0x11)
        return kNotThisFormat;
    if (picture[at + 1] == 0x01)
        return kReadable;
    return picture[at + 1] == 0x02 && at + 2 < length && picture[at + 2] == 0xFF ? kReadable : kNotThisFormat;
}

int32_t identifyPngFile(CodecFile& file, int32_t, std::string* reason) {
    // The signature, then the IHDR chunk: length, "IHDR", width, height,
    // bit depth, colour type, compression method (26), filter method (27).
    uint8_t header[29];
    if (!file.tryReadAt(0, header, 8) || png_sig_cmp(header, 0, 8) != 0)
        return kNotThisFormat;
    // libpng refuses a header whose methods are not 0 before it can be
    // asked about them; such a PNG is one this codec does not read.
    if (file.tryReadAt(0, header, sizeof header) && std::memcmp(header + 12, "IHDR", 4) == 0 &&
        (header[26] != 0 || header[27] != 0))
        return refuse(reason, header[26] != 0 ? "PNG compression method " + std::to_string(header[26]) + " is not read"
                                              : "PNG filter method " + std::to_string(header[27]) + " is not read");
    // libpng takes a chunk's memory before reading its data, whatever its
    // length field says; a chunk before the image data that runs past the
    // end of the file would fail the read anyway. A file that ends before
    // its image data is told so, naming the chunk it ends in or after.
    std::string cut;
    std::string last;
    for (int64_t at = 8;;) {
        if (!file.tryReadAt(at, header, 8)) {
            cut = last.empty() ? "PNG file ends before its first chunk"
                               : "PNG file ends after " + last + ", before its image data (IDAT)";
            break;
        }
        if (std::memcmp(header + 4, "IDAT", 4) == 0)
            break;
        last = pngChunkText(header + 4);
        at += 12 + int64_t{be32(header)};
        if (at > file.size()) {
            if (reason != nullptr)
                *reason = "PNG file ends inside " + last + ", before its image data (IDAT)";
            return kNotThisFormat;
        }
    }
    if (!file.trySeek(8))
        return kNotThisFormat;
    const int32_t answer = pngHeaderAnswer(&file);
    if (answer == kNotThisFormat && reason != nullptr)
        *reason = cut;
    return answer;
}

int32_t identifyRlcFile(CodecFile& file, int32_t, std::string*) {
    const int64_t size = file.size();
    if (size <= 4)
        return kNotThisFormat;
    if (hasIg4Trailer(file, size, 2))
        return kReadable;
    // A bare raster of big-endian 16-bit values: rows, columns, then per
    // row a run count and that many (start, end) pairs, in order.
    if (!file.trySeek(0))
        return kNotThisFormat;
    BlockReader reader(file);
    uint32_t rows;
    uint32_t columns;
    if (!reader.read16BigEndian(rows) || rows == 0 || rows > size / 2 || !reader.read16BigEndian(columns) ||
        columns == 0)
        return kNotThisFormat;
    int64_t runs = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        uint32_t count;
        if (!reader.read16BigEndian(count))
            return kNotThisFormat;
        uint32_t previousEnd = 0;
        for (uint32_t run = 0; run < count; ++run) {
            uint32_t start;
            uint32_t end;
            if (!reader.read16BigEndian(start) || !reader.read16BigEndian(end) || start < previousEnd ||
                start > end || end > columns)
                return kNotThisFormat;
            previousEnd = end;
        }
        runs += count;
    }
    return runs > 0 ? kReadable : kNotThisFormat;
}

int32_t identifyTargaFile(CodecFile& file, std::string* reason) {
    static constexpr char kSignature[] = "TRUEVISION-XFILE";
    uint8_t header[18];
    const int64_t size = file.size();
    const bool read = file.tryReadAt(0, header, sizeof header);
    uint8_t footer[26];
    // A file too short for a whole footer is judged as one without.
    const bool hasFooter = read && size >= 26 && file.tryReadAt(size - 26, footer, sizeof footer) &&
                           std::memcmp(footer + 8, kSignature, 16) == 0;
    file.trySeek(0);
    if (!read)
        return kNotThisFormat;

    const int depth = header[16] == 15 ? 16 : header[16];
    const int bytesPerPixel = depth / 8;
    const int entryBits = header[7];
    const uint8_t descriptor = header[17];
    int type = header[2];
    if (type > 8)
        type -= 8;
    if (!hasFooter) {
        // Colour maps of 15-bit entries are valid: netpbm writes them.
        const bool plausible = header[1] < 2 && le16(header + 12) != 0 && le16(header + 14) != 0 &&
                               bytesPerPixel >= 1 && bytesPerPixel <= 4 && (entryBits % 8 == 0 || entryBits == 15) &&
                               (((type == 1 || type == 3) && bytesPerPixel == 1) || (type == 2 && bytesPerPixel > 1));
        // Interleaved rows make a Targa file this codec cannot read; any
        // other file whose 18th byte happens to be large is no Targa file.
        if (!plausible)
            return kNotThisFormat;
        if ((descriptor & 0xC0) != 0)
            return refuse(reason, "Targa interleaved rows are not read");
    }
    if (bytesPerPixel < 1 || bytesPerPixel > 4)
        return refuse(reason, "Targa pixels of " + std::to_string(header[16]) + " bits are not read");
    // Colour-mapped and gray rows are read as one byte a pixel.
    if (type == 3 && header[16] == 16)
        return refuse(reason, "Targa gray with alpha is not read");
    if ((type == 1 || type == 3) && header[16] != 8)
        return refuse(reason, std::string(type == 1 ? "Targa colour-mapped" : "Targa gray") + " pixels of " +
                                  std::to_string(header[16]) + " bits are not read");
    if (type == 2 && header[16] != 15 && header[16] != 16 && header[16] != 24 && header[16] != 32)
        return refuse(reason, "Targa true-colour pixels of " + std::to_string(header[16]) + " bits are not read");
    if (type == 1) {
        const int entries = le16(header + 5);
        return entries >= 1 && entries <= 256
                   ? kReadable
                   : refuse(reason, "Targa colour maps of " + std::to_string(entries) + " entries are not read");
    }
    return type == 2 || type == 3 ? kReadable
                                  : refuse(reason, "Targa image type " + std::to_string(header[2]) + " is not read");
}

int32_t identifyTargaFile(CodecFile& file, int32_t, std::string* reason) { return identifyTargaFile(file, reason); }

bool canEncodeTarga(int32_t colorModel, int32_t bits, int32_t width, int32_t height) {
    return colorModel >= 1 && colorModel <= 3 && (bits == 8 || bits == 24 || bits == 32) && width >= 1 &&
           width <= 65534 && height >= 1 && height <= 65534;
}

int32_t identifyTiffFile(CodecFile& file, int32_t lzwMode, std::string* reason) {
    const int fd = ::dup(file.descriptor());
    if (fd < 0)
        return kNotThisFormat;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        ::close(fd);
        return kNotThisFormat;
    }
    // Messages about damaged files are the answer's business, and no
    // single allocation for a directory needs more than this.
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{64} << 20);
    XTIFFInitialize();
    TIFF* tiff = TIFFFdOpenExt(fd, file.path().c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        ::close(fd);
        if (reason != nullptr)
            *reason = tiffEndsEarly(file);
        return kNotThisFormat;
    }
    // A directory is read when none of the refusals applies; the answer
    // tells why the first directory is not.
    std::string first;
    bool readable = false;
    do {
        const std::string why = tiffRefusal(tiff, lzwMode);
        readable = why.empty();
        if (first.empty())
            first = why;
    } while (!readable && TIFFReadDirectory(tiff) == 1);
    XTIFFClose(tiff);
    return readable ? kReadable : refuse(reason, first);
}

}  // namespace Imra
