#include "imra/codecs/TiffRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xtiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/GeoTiff.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA rasters are taken as bytes R, G, B, A");

namespace Imra {

namespace {

// The least bound on libtiff's allocations for one iterator's handle:
// room for its own tables and a directory of a million strips, whatever
// the file's data can fill.
constexpr int64_t kLeastAllocationBound = int64_t{16} << 20;
// Directories visited when frames are counted.
constexpr int32_t kMaxDirectories = 65535;

// The file under a handle: a descriptor read at a position of our own, and
// an optional range that reads as zeros past the end of the file.
struct ClientFile {
    int fd = -1;
    // The most libtiff allocates at once for the handle.
    int64_t mostAllocated = kTiffLargestAllocation;
    uint64_t position = 0;
    uint64_t padFrom = 0;
    uint64_t padTo = 0;
    // libtiff's errors on the handle and the warnings counted (the JPEG
    // decoders' that their data ended, quiet ones too), and the last
    // error's text.
    TiffMessageCounts counts;
    std::string lastError;
    // Messages neither reported nor kept.
    bool quiet = false;
};

uint64_t clientSize(thandle_t handle) {
    struct stat info {};
    return fstat(static_cast<ClientFile*>(handle)->fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

tmsize_t clientRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<ClientFile*>(handle);
    if (size <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    tmsize_t got = 0;
    while (got < size) {
        const ssize_t n = pread(file->fd, out + got, static_cast<size_t>(size - got),
                                static_cast<off_t>(file->position + static_cast<uint64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    const uint64_t end = file->position + static_cast<uint64_t>(size);
    if (got < size && file->padTo > 0 && file->position >= file->padFrom && end <= file->padTo) {
        std::memset(out + got, 0, static_cast<size_t>(size - got));
        got = size;
    }
    file->position += static_cast<uint64_t>(got);
    return got;
}

tmsize_t clientWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t clientSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<ClientFile*>(handle);
    switch (whence) {
    case SEEK_SET:
        file->position = offset;
        break;
    case SEEK_CUR:
        file->position += offset;
        break;
    case SEEK_END:
        file->position = clientSize(handle) + offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    return file->position;
}

int clientClose(thandle_t handle) {
    auto* file = static_cast<ClientFile*>(handle);
    const int answer = ::close(file->fd);
    delete file;
    return answer;
}

toff_t clientSizeProc(thandle_t handle) { return clientSize(handle); }

// The file is never mapped: every byte is read at its place, so a file cut
// while it is read gives a short read, never a fault.
int clientMap(thandle_t, void**, toff_t*) { return 0; }

void clientUnmap(thandle_t, void*, toff_t) {}

std::string tiffText(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

// Errors are kept with the handle's file as well, for the read failure
// that names them.
void keepTiffError(void* file, std::string text) {
    auto* client = static_cast<ClientFile*>(file);
    client->lastError = std::move(text);
    ++client->counts.errors;
    ++client->counts.reports;
}

// Whether MODULE is one of the fax decoders'.
bool isFaxModule(const char* module) { return module != nullptr && std::strncmp(module, "Fax", 3) == 0; }

int reportTiffError(TIFF*, void* file, const char* module, const char* format, va_list arguments) {
    auto* client = static_cast<ClientFile*>(file);
    if (client->quiet)
        return 1;
    if (isFaxModule(module))
        ++client->counts.fax.errors;
    std::string text = tiffText(format, arguments);
    codecDiagnosticf("TIFF: %s: %s", module != nullptr ? module : "", text.c_str());
    keepTiffError(file, std::move(text));
    return 1;
}

// Whether MODULE is libjpeg's, as the JPEG and old-style JPEG codings name
// it.
bool isJpegModule(const char* module) {
    return module != nullptr && (std::strcmp(module, "JPEGLib") == 0 || std::strcmp(module, "LibJpeg") == 0);
}

// Whether TEXT, a warning of libjpeg's, tells that its coded data ended
// before the rows it was asked for: the data ran out, or met a marker
// (the old-style coding ends the data it hands on with one).
bool tellsJpegDataEnded(const std::string& text) {
    return text.find("Premature end of JPEG") != std::string::npos ||
           text.find("premature end of data segment") != std::string::npos;
}

// The fax decoders warn where their data is damaged (a premature end of a
// row or of the data, a row of the wrong length) and go on with white;
// libjpeg warns where its data ends and goes on with gray: those warnings
// are errors of the read. The PackBits decoder warns where a run reaches
// past the bytes asked for, and drops its rest: read a row at a time, a
// run crossing into the next row (which the format forbids but writers
// do) or, in a block's last row, past the block's end; read a block at
// once, past its end. Only the reader knows which, so that warning is
// counted, not kept as an error; its warning that its data ended inside a
// run comes with an error of its own.
int reportTiffWarning(TIFF*, void* file, const char* module, const char* format, va_list arguments) {
    auto* client = static_cast<ClientFile*>(file);
    const bool jpeg = isJpegModule(module);
    if (client->quiet && !jpeg)
        return 1;
    std::string text = tiffText(format, arguments);
    const bool ended = jpeg && tellsJpegDataEnded(text);
    if (ended) {
        ++client->counts.dataEnds;
        ++client->counts.reports;
    }
    if (client->quiet)
        return 1;
    codecDiagnosticf("TIFF: %s: %s", module != nullptr ? module : "", text.c_str());
    const bool packBits = module != nullptr && std::strcmp(module, "PackBitsDecode") == 0;
    const bool runCut = packBits && text.compare(0, 11, "Discarding ") == 0;
    if (runCut) {
        ++client->counts.runsCut;
        ++client->counts.reports;
    }
    const bool fax = isFaxModule(module);
    if (fax && text.compare(0, 13, "Premature EOF") == 0)
        ++client->counts.fax.dataEnds;
    // A row an end of line cut short, told with the pixels it "got": none,
    // the end of line met before the row's first pixel.
    if (fax && text.compare(0, 13, "Premature EOL") == 0) {
        ++client->counts.fax.endsOfLine;
        if (text.find("(got 0,") != std::string::npos)
            ++client->counts.fax.uncodedRows;
    }
    if (ended || fax || (packBits && !runCut))
        keepTiffError(file, std::move(text));
    return 1;
}

}  // namespace

void TiffHandleCloser::operator()(TIFF* tiff) const { XTIFFClose(tiff); }

namespace {

// A handle reading the open file FD (which it owns from now on), named NAME
// in libtiff's messages, on directory DIRECTORY.
TiffHandle openTiffDescriptor(int fd, const char* name, int32_t directory, int64_t mostAllocated) {
    auto* file = new ClientFile;
    file->fd = fd;
    file->mostAllocated = mostAllocated;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, reportTiffError, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, reportTiffWarning, file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(mostAllocated));
    XTIFFInitialize();
    TiffHandle tiff(TIFFClientOpenExt(name, "rm", file, clientRead, clientWrite, clientSeek, clientClose,
                                      clientSizeProc, clientMap, clientUnmap, options));
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        // A failed open leaves the client file to us.
        clientClose(file);
        return nullptr;
    }
    if (directory != 0 && TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(directory)) != 1)
        return nullptr;
    return tiff;
}

}  // namespace

TiffHandle openTiffForReading(const std::string& path, int32_t directory, int64_t mostAllocated) {
    if (path.empty() || directory < 0)
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return openTiffDescriptor(fd, path.c_str(), directory, mostAllocated);
}

TiffHandle openTiffAgain(TIFF* tiff) {
    const auto* file = static_cast<const ClientFile*>(TIFFClientdata(tiff));
    const int fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return openTiffDescriptor(fd, TIFFFileName(tiff), static_cast<int32_t>(TIFFCurrentDirectory(tiff)),
                              file->mostAllocated);
}

int64_t tiffFileSize(TIFF* tiff) { return static_cast<int64_t>(clientSize(TIFFClientdata(tiff))); }

namespace {

// Where strip or tile STRILE lies: its offset and byte count as the
// directory gives them; false when the directory gives none.
bool strilePlace(TIFF* tiff, uint32_t strile, uint64_t& offset, uint64_t& count) {
    int error = 0;
    offset = TIFFGetStrileOffsetWithErr(tiff, strile, &error);
    count = error == 0 ? TIFFGetStrileByteCountWithErr(tiff, strile, &error) : 0;
    return error == 0;
}

}  // namespace

int64_t tiffStoredBytes(TIFF* tiff, uint32_t strile, int64_t fileSize) {
    return static_cast<int64_t>(tiffStrilePlace(tiff, strile, fileSize >= 0 ? fileSize : tiffFileSize(tiff)).held);
}

TiffStrilePlace tiffStrilePlace(TIFF* tiff, uint32_t strile, int64_t fileSize) {
    TiffStrilePlace place;
    const auto size = static_cast<uint64_t>(std::max<int64_t>(fileSize, 0));
    place.placed = strilePlace(tiff, strile, place.offset, place.count);
    if (place.placed && place.offset < size)
        place.held = std::min(place.count, size - place.offset);
    return place;
}

uint32_t tiffPlanes(TIFF* tiff) {
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return planar == PLANARCONFIG_SEPARATE ? std::max<uint32_t>(samples, 1) : 1;
}

namespace {

// The first of COUNT extra samples of KINDS that is an alpha a pixel
// carries: an unassociated alpha, or one of no stated kind. -1 for none.
int32_t alphaExtraSample(uint16_t count, const uint16_t* kinds) {
    for (uint16_t i = 0; kinds != nullptr && i < count; ++i)
        if (kinds[i] == EXTRASAMPLE_UNSPECIFIED || kinds[i] == EXTRASAMPLE_UNASSALPHA)
            return i;
    return -1;
}

}  // namespace

uint32_t tiffColourSamples(uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: return 1;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 3;
    }
}

TiffPlanesUsed tiffPlanesUsed(TIFF* tiff) {
    TiffPlanesUsed used;
    const uint32_t planes = tiffPlanes(tiff);
    if (planes == 1) {
        used.planes = {0};
        return used;
    }
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, extras = 0;
    const uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    const uint32_t colours = tiffColourSamples(photometric);
    for (uint32_t plane = 0; plane < std::min(colours, planes); ++plane)
        used.planes.push_back(plane);
    const int32_t extra = alphaExtraSample(extras, kinds);
    if (extra >= 0 && extras <= planes) {
        // The extra samples follow the colours.
        used.alpha = static_cast<int32_t>(planes - extras) + extra;
        if (static_cast<uint32_t>(used.alpha) >= used.planes.size())
            used.planes.push_back(static_cast<uint32_t>(used.alpha));
    }
    return used;
}

namespace {

// The rows of the image, the rows a strip holds and the strips of one plane
// (several planes: the strips of each plane in turn).
struct StripLayout {
    uint32_t height = 0;
    uint32_t rows = 0;
    uint64_t perPlane = 1;
};

StripLayout stripLayout(TIFF* tiff) {
    StripLayout layout;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rows);
    if (layout.rows == 0 || layout.rows > layout.height)
        layout.rows = std::max<uint32_t>(layout.height, 1);
    layout.perPlane = std::max<uint64_t>((uint64_t{layout.height} + layout.rows - 1) / layout.rows, 1);
    return layout;
}

}  // namespace

namespace {

// The last group of STRILES strips or tiles, counted within a plane, that
// holds one whose bytes lie whole inside the file, or -1: PER_PLANE of them
// to a plane, GROUP to a group.
int64_t lastGroupInFile(TIFF* tiff, uint32_t striles, uint64_t perPlane, uint64_t group) {
    const auto size = static_cast<uint64_t>(tiffFileSize(tiff));
    const uint64_t groups = (perPlane + group - 1) / group;
    // Only the planes the rows are made from count.
    std::vector<bool> used(tiffPlanes(tiff), false);
    for (const uint32_t plane : tiffPlanesUsed(tiff).planes)
        used[plane] = true;
    const auto counts = [&](uint32_t strile) {
        const uint64_t plane = strile / perPlane;
        return plane < used.size() && used[plane];
    };
    // From the last back: with one plane the first found is the last in
    // the file.
    int64_t last = -1;
    for (uint32_t strile = striles; strile-- > 0;) {
        uint64_t offset = 0, count = 0;
        const auto inPlane = static_cast<int64_t>(strile % perPlane / group);
        if (inPlane <= last || !counts(strile) || !strilePlace(tiff, strile, offset, count) || offset >= size ||
            count > size - offset)
            continue;
        last = inPlane;
        if (striles <= perPlane || static_cast<uint64_t>(last) + 1 == groups)
            break;
    }
    return last;
}

}  // namespace

int64_t tiffLastStripInFile(TIFF* tiff) {
    return lastGroupInFile(tiff, TIFFNumberOfStrips(tiff), stripLayout(tiff).perPlane, 1);
}

int64_t tiffLastBandInFile(TIFF* tiff) {
    uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    if (tileWidth == 0 || tileLength == 0 || width == 0 || height == 0)
        return -1;
    const uint64_t across = (uint64_t{width} + tileWidth - 1) / tileWidth;
    const uint64_t down = (uint64_t{height} + tileLength - 1) / tileLength;
    return lastGroupInFile(tiff, TIFFNumberOfTiles(tiff), across * down, across);
}

int64_t TiffDataBound::fill(int64_t bytes, int64_t stored, int64_t rowBytes) const {
    const int64_t most = this->most(stored);
    if (most >= bytes || rowBytes <= 0)
        return bytes;
    return most / rowBytes * rowBytes;
}

bool tiffDecodesRowByRow(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LERC:
    case COMPRESSION_WEBP:
        return true;
    default:
        return false;
    }
}

bool tiffDecodesStripWhole(uint16_t compression) {
    return compression == COMPRESSION_LERC || compression == COMPRESSION_WEBP;
}

int64_t tiffDecoderStripBytes(uint16_t compression, int64_t strip) {
    if (compression != COMPRESSION_LERC || strip < 0)
        return strip;
    constexpr int64_t kMargin = 100;
    return strip > (INT64_MAX - kMargin) / 4 * 3 ? INT64_MAX : strip + strip / 3 + kMargin;
}

uint16_t tiffCompression(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return compression;
}

bool tiffReadsPlanesByRow(TIFF* tiff) {
    uint32_t width = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    return tiffPlanes(tiff) > 1 && TIFFIsTiled(tiff) == 0 && tiffDecodesRowByRow(tiffCompression(tiff)) &&
           !fitsBufferLimit(int64_t{stripLayout(tiff).rows} * width * 4 * 16);
}

std::string lastTiffError(TIFF* tiff) { return static_cast<ClientFile*>(TIFFClientdata(tiff))->lastError; }

const TiffMessageCounts& tiffMessageCounts(TIFF* tiff) {
    return static_cast<ClientFile*>(TIFFClientdata(tiff))->counts;
}

uint64_t tiffErrorCount(TIFF* tiff) { return tiffMessageCounts(tiff).errors; }

uint64_t tiffDataEndCount(TIFF* tiff) { return tiffMessageCounts(tiff).dataEnds; }

uint32_t tiffJpegBlockRows(TIFF* tiff) {
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t across = 1, down = 1;
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    return 8 * std::clamp<uint32_t>(down, 1, 4);
}

void quietTiffMessages(TIFF* tiff, bool quiet) { static_cast<ClientFile*>(TIFFClientdata(tiff))->quiet = quiet; }

namespace {

// Whether MESSAGE, the error of a decoder that had room left for rows,
// tells that its data ended: PackBits' and LZW's "Not enough data", LZW's
// code stream ending before its end code, fax data ending inside a line,
// libjpeg's data ending before its rows, and zlib's error without words
// (it could make no progress, so its input ended).
bool tellsDataEnded(const std::string& message) {
    for (const char* words : {"Not enough data", "not terminated with EOI code", "Premature EOF"})
        if (message.find(words) != std::string::npos)
            return true;
    return tellsJpegDataEnded(message) || message == "ZLib error: ";
}

const char* codingName(uint16_t compression);
TiffDataBound codingBound(TIFF* tiff, uint16_t compression, bool tiled);

// Words naming PLANE where the frame's samples lie in separate planes.
std::string inPlane(TIFF* tiff, uint64_t plane) {
    return tiffPlanes(tiff) > 1 ? " of plane " + std::to_string(plane) : std::string();
}

// Why the stored bytes of one strip or tile, WHAT, were not read; NEEDED ()
// is the bytes its rows take uncompressed.
template <class Needed>
std::string storedFailure(TIFF* tiff, uint32_t strile, const std::string& what, Needed needed) {
    // The decoder's words, before anything asked here can add others.
    const std::string message = lastTiffError(tiff);
    const uint64_t size = clientSize(TIFFClientdata(tiff));
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, strile, &error);
    const uint64_t count = error == 0 ? TIFFGetStrileByteCountWithErr(tiff, strile, &error) : 0;
    if (error != 0)
        return "TIFF directory gives no place for " + what;
    if (count == 0)
        return "TIFF file holds no data for " + what;
    if (offset >= size)
        return "TIFF data for " + what + " lies past the end of the file";
    if (count > size - offset)
        return "TIFF file ends inside the data for " + what;
    // The file holds every byte the directory gives: too few for the rows
    // at the most their coding gives, or too few as their decoder found.
    const uint16_t compression = tiffCompression(tiff);
    const TiffDataBound bound = codingBound(tiff, compression, TIFFIsTiled(tiff) != 0);
    const bool few = bound.ratio > 0 && static_cast<uint64_t>(bound.most(static_cast<int64_t>(count))) < needed();
    if (few && compression == COMPRESSION_NONE)
        return "TIFF data for " + what + " holds " + std::to_string(count) + " bytes, fewer than the " +
               std::to_string(needed()) + " its rows need";
    if (few || (compression != COMPRESSION_NONE && tellsDataEnded(message)))
        return "TIFF data for " + what + " ends before its rows: its " + std::to_string(count) + " bytes of " +
               codingName(compression) + " data decode to fewer than the " + std::to_string(needed()) +
               " bytes its rows need";
    return "TIFF data for " + what + " does not decode" + (message.empty() ? std::string() : ": " + message);
}

}  // namespace

std::string tiffStripFailure(TIFF* tiff, uint32_t strip) {
    const StripLayout layout = stripLayout(tiff);
    const uint32_t height = layout.height, rows = layout.rows;
    const uint64_t perPlane = layout.perPlane;
    const uint64_t first = strip % perPlane * rows;
    const uint64_t last = std::min<uint64_t>(first + rows, height) - (first < height ? 1 : 0);
    const std::string what = (first >= last ? "row " + std::to_string(first)
                                            : "rows " + std::to_string(first) + " to " + std::to_string(last)) +
                             inPlane(tiff, strip / perPlane);
    return storedFailure(tiff, strip, what, [&] {
        return first < height ? TIFFVStripSize64(tiff, static_cast<uint32_t>(last - first + 1)) : uint64_t{0};
    });
}

std::string tiffTileFailure(TIFF* tiff, uint32_t tile) {
    uint32_t width = 0;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    uint64_t x = 0;
    uint64_t y = 0;
    uint64_t plane = 0;
    uint32_t height = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (tileWidth > 0 && tileLength > 0 && width > 0 && height > 0) {
        const uint64_t across = (uint64_t{width} + tileWidth - 1) / tileWidth;
        const uint64_t down = (uint64_t{height} + tileLength - 1) / tileLength;
        // Several planes: the tiles of each plane in turn.
        const uint64_t inPlane = tile % (across * down);
        x = inPlane % across * tileWidth;
        y = inPlane / across * tileLength;
        plane = tile / (across * down);
    }
    return storedFailure(tiff, tile,
                         "the tile at column " + std::to_string(x) + ", row " + std::to_string(y) + inPlane(tiff, plane),
                         [&] { return TIFFTileSize64(tiff); });
}

void padTiffReadsWithZeros(TIFF* tiff, uint64_t offset, uint64_t end) {
    auto* file = static_cast<ClientFile*>(TIFFClientdata(tiff));
    file->padFrom = offset;
    file->padTo = end;
}

int64_t tiffCutDataHeld(TIFF* tiff, uint32_t strile, int64_t fileSize) {
    uint64_t offset = 0, count = 0;
    const auto size = static_cast<uint64_t>(std::max<int64_t>(fileSize, 0));
    if (!strilePlace(tiff, strile, offset, count) || offset >= size || count <= size - offset)
        return -1;
    return static_cast<int64_t>(size - offset);
}

namespace {

// Whether libtiff delivers a handle's uncompressed bytes as they are
// stored: bits in their own order, and samples of one byte or in the
// host's byte order.
bool deliveredAsStored(TIFF* tiff) {
    uint16_t fillOrder = FILLORDER_MSB2LSB, bits = 8;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    return fillOrder == FILLORDER_MSB2LSB && (bits <= 8 || TIFFIsByteSwapped(tiff) == 0);
}

}  // namespace

int64_t readHeldTiffRows(TIFF* tiff, uint32_t strile, uint64_t from, int64_t bytes, int64_t rowBytes, uint8_t* out,
                         std::vector<uint8_t>& stored) {
    uint64_t offset = 0, count = 0;
    if (bytes <= 0 || rowBytes <= 0 || !strilePlace(tiff, strile, offset, count) || from > count ||
        static_cast<uint64_t>(bytes) > count - from)
        return -1;
    // Bytes libtiff would deliver unchanged are read where they go.
    const bool direct = deliveredAsStored(tiff);
    if (!direct && stored.size() < static_cast<uint64_t>(bytes))
        stored.resize(static_cast<size_t>(bytes));
    uint8_t* into = direct ? out : stored.data();
    const int fd = static_cast<ClientFile*>(TIFFClientdata(tiff))->fd;
    int64_t got = 0;
    while (got < bytes) {
        const ssize_t n = pread(fd, into + got, static_cast<size_t>(bytes - got),
                                static_cast<off_t>(offset + from + static_cast<uint64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    const int64_t whole = got / rowBytes * rowBytes;
    if (direct) {
        // A row the file ends inside is not delivered.
        std::memset(out + whole, 0, static_cast<size_t>(got - whole));
        return whole;
    }
    if (whole == 0)
        return 0;
    // libtiff decodes the bytes handed to it as if they were the part's
    // own (uncompressed: a copy, its bits and bytes put in the order the
    // file asks for).
    const bool delivered = readCleanly(tiff, [&] {
        return TIFFReadFromUserBuffer(tiff, strile, stored.data(), static_cast<tmsize_t>(whole), out,
                                      static_cast<tmsize_t>(whole)) == 1;
    });
    return delivered ? whole : -1;
}

bool readHeldTiffData(TIFF* tiff, uint32_t strile, uint64_t from, int64_t bytes, uint8_t* out) {
    std::vector<uint8_t> stored;
    return readHeldTiffRows(tiff, strile, from, bytes, bytes, out, stored) == bytes;
}

namespace {

bool countsAsFrame(TIFF* tiff, bool lzwAllowed) {
    uint16_t compression = COMPRESSION_NONE;
    uint32_t subfile = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfile);
    if (!lzwAllowed && compression == COMPRESSION_LZW)
        return false;
    return subfile == 0 || (subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_PAGE)) != 0;
}

}  // namespace

TiffReadFile::TiffReadFile(TiffFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations), _codec(codec), _path(CodecFile::pathOf(file)) {
    TiffHandle tiff = openTiffForReading(_path, 0);
    if (tiff == nullptr)
        return;
    const bool lzwAllowed = codec->getLzwMode() != 0;
    int32_t frames = 0;
    for (int32_t n = 0; n < kMaxDirectories && TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(n)) == 1; ++n)
        if (countsAsFrame(tiff.get(), lzwAllowed))
            ++frames;
    setFrameCount(frames);
}

ReadImageFileFrameInterface* TiffReadFile::makeFrame(int32_t index) { return new TiffReadFileFrame(*this, index); }

TiffReadFileFrame::TiffReadFileFrame(TiffReadFile& file, int32_t index)
    : CodecReadFrame(index), _file(file), _lzwAllowed(file.codec()->getLzwMode() >= 1) {
    _tiff = openTiffForReading(file.path(), index);
    if (_tiff == nullptr)
        return;
    analyse();
}

namespace {

int32_t pixelTypeBySize(int32_t bits) { return bits <= 16 ? 2 : bits <= 32 ? 3 : 4; }

bool isColorPhotometric(uint16_t photometric) {
    return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGL ||
           photometric == PHOTOMETRIC_LOGLUV;
}

}  // namespace

void TiffReadFileFrame::analyse() {
    TIFF* tiff = _tiff.get();
    uint32_t height = 0;
    uint32_t width = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    const uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &_samples.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &_samples.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &_samples.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &_samples.extraSamples, &extraKinds);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &_samples.compression);
    // The widest pixel of a data model holds 64 bits: no model has room for
    // more samples, even of one bit each (the samples past the colours and
    // alpha are dropped as a row is read, but each is read).
    constexpr uint16_t kMostSamplesPerPixel = 64;
    // A row's bits are counted in a signed 32-bit value, at up to 32 bits a
    // pixel.
    constexpr uint32_t kWidestRow = INT32_MAX / 32;
    const std::string image = "TIFF image " + std::to_string(getFrameIndex() + 1);
    if (width > kWidestRow) {
        _frameFailure = image + " is " + std::to_string(width) + " pixels wide, beyond the limit of " +
                        std::to_string(kWidestRow);
        return;
    }
    if (height > INT32_MAX) {
        _frameFailure = image + " is " + std::to_string(height) + " pixels high, beyond the limit of " +
                        std::to_string(INT32_MAX);
        return;
    }
    if (_samples.samplesPerPixel > kMostSamplesPerPixel) {
        _frameFailure = image + " has " + std::to_string(_samples.samplesPerPixel) +
                        " samples a pixel; no data model reads a pixel of more than " +
                        std::to_string(kMostSamplesPerPixel) + " samples";
        return;
    }
    if (_samples.extraSamples > _samples.samplesPerPixel) {
        _frameFailure = image + " gives more extra samples (" + std::to_string(_samples.extraSamples) +
                        ") than samples a pixel (" + std::to_string(_samples.samplesPerPixel) + ")";
        return;
    }
    // What identification refuses for want of a decoder or a conversion.
    if (std::string refusal = tiffSamplesRefusal(tiff); !refusal.empty()) {
        _frameFailure = std::move(refusal);
        return;
    }

    FrameLayout layout;
    layout.height = static_cast<int32_t>(height);
    layout.width = static_cast<int32_t>(width);
    // Two 16-bit fields multiply past int32; no pixel that wide is read.
    layout.bitsPerPixel = static_cast<int32_t>(std::min<int64_t>(
        int64_t{_samples.bitsPerSample} * (int64_t{_samples.samplesPerPixel} - _samples.extraSamples), INT32_MAX));
    const int32_t alphaExtra = alphaExtraSample(_samples.extraSamples, extraKinds);
    if (layout.bitsPerPixel == 24 && alphaExtra >= 0) {
        layout.bitsPerPixel = 32;
        _samples.alphaIndex = 3 + alphaExtra;
    }

    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &_samples.photometric);
    const uint16_t photometric = _samples.photometric;
    const int32_t bits = layout.bitsPerPixel;
    layout.kind = -1;
    layout.pixelType = -1;
    _samples.separatePlanes = planar == PLANARCONFIG_SEPARATE && _samples.samplesPerPixel > 1;
    if (_samples.separatePlanes) {
        // Read through libtiff's conversion of separate samples only.
        layout.kind = 1;
        layout.pixelType = 3;
        _samples.alphaIndex = tiffPlanesUsed(tiff).alpha;
        layout.bitsPerPixel = _samples.alphaIndex >= 0 ? 32 : 24;
    } else if (_samples.grayAsColour()) {
        _samples.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        layout.kind = 1;
        layout.pixelType = 3;
        _samples.alphaIndex = alphaExtra >= 0 ? 1 + alphaExtra : -1;
        layout.bitsPerPixel = alphaExtra >= 0 ? 32 : 24;
    } else if (isColorPhotometric(photometric)) {
        layout.kind = bits == 24 || bits == 32 ? 1 : 0;
        layout.pixelType = bits == 24 || bits == 32 ? 3 : bits == 1 ? 0 : bits <= 8 ? 1 : pixelTypeBySize(bits);
    } else if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
        _samples.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        layout.kind = bits == 1 ? 4 : bits == 2 || bits == 4 || bits == 8 ? 3 : 0;
        layout.pixelType = bits == 1 ? 0 : bits <= 8 ? 1 : pixelTypeBySize(bits);
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        if (bits > 8) {
            layout.kind = 0;
            layout.pixelType = pixelTypeBySize(bits);
        } else {
            setLayout(layout);
            readPalette();
            layout = this->layout();
        }
    }
    if (layout.bitsPerPixel < 1)
        layout.kind = layout.pixelType = -1;

    // Significant bits of wide single samples.
    uint16_t maxSample = 0;
    if (layout.kind == 0 && layout.bitsPerPixel > 8 && _samples.samplesPerPixel == 1 && _samples.extraSamples == 0 &&
        TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &maxSample) == 1) {
        int32_t significant = 8;
        while (significant < 31 && maxSample > (uint32_t{1} << significant))
            ++significant;
        layout.bitsPerPixel = std::min(significant, layout.bitsPerPixel);
    }
    setLayout(layout);
    readTiling();
    layout.orientation = readOrientation();
    setLayout(layout);
    addSideFileCorrelations(_file.getCorrelations());
}

void TiffReadFileFrame::readPalette() {
    FrameLayout layout = this->layout();
    const uint16_t* red = nullptr;
    const uint16_t* green = nullptr;
    const uint16_t* blue = nullptr;
    if (TIFFGetField(_tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr)
        return;  // no colour map: neither kind nor rows
    const int32_t entries = 1 << layout.bitsPerPixel;
    bool lowBytes = true;
    for (int32_t i = 0; i < entries && lowBytes; ++i)
        lowBytes = red[i] <= 255 && green[i] <= 255 && blue[i] <= 255;
    std::vector<uint8_t> rgb(static_cast<size_t>(entries) * 3);
    const int shift = lowBytes ? 0 : 8;
    for (int32_t i = 0; i < entries; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(red[i] >> shift);
        rgb[3 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
        rgb[3 * i + 2] = static_cast<uint8_t>(blue[i] >> shift);
    }
    setPalette(rgb.data(), entries);
    layout.kind = 2;
    layout.pixelType = 1;
    // A 256-entry ramp of grays is a gray image.
    if (layout.bitsPerPixel == 8) {
        bool gray = true;
        for (int32_t i = 0; i < 256 && gray; ++i)
            gray = red[i] == green[i] && green[i] == blue[i] && (red[i] == i || red[i] >> 8 == i);
        if (gray) {
            layout.kind = 3;
            setPalette(nullptr, 0);
        }
    }
    setLayout(layout);
}

void TiffReadFileFrame::readTiling() {
    TIFF* tiff = _tiff.get();
    const FrameLayout& layout = this->layout();
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &_tileWidth) != 1 || _tileWidth == 0) {
        _tileWidth = 0;
        return;
    }
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &_tileLength);
    if (_tileLength == 0) {
        _tileWidth = 0;
        return;
    }
    const auto height = static_cast<uint32_t>(layout.height);
    const auto width = static_cast<uint32_t>(layout.width);
    _tilesAcross = width / _tileWidth + (width % _tileWidth != 0 ? 1 : 0);
    _tilesDown = height / _tileLength + (height % _tileLength != 0 ? 1 : 0);
    _lastTileRow = _tilesDown > 0 ? (_tilesDown - 1) * _tileLength : 0;
    _lastRowTileSize = TIFFVTileSize64(tiff, height - _lastTileRow);
    _tileSize = TIFFTileSize64(tiff);
    _invertDirectTiles = (layout.kind == 3 && _samples.minIsWhite) || (layout.kind == 4 && !_samples.minIsWhite);
}

int32_t TiffReadFileFrame::readOrientation() {
    {
        StringBuffer folder;
        _file.codec()->getGeoTiffSupportFolder(folder);
        GeoTIFFUtils geo(_tiff.get(), folder, false);
        if (geo.hasGeoreference()) {
            const bool x = geo.isXMirrored();
            const bool y = geo.isYFlipped();
            return x && !y ? 1 : !x && y ? 2 : 0;
        }
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(_tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    static constexpr int32_t kCodes[] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    return orientation < std::size(kCodes) ? kCodes[orientation] : 0;
}

bool TiffReadFileFrame::tilesHoldFrameRows() const {
    const FrameLayout& layout = this->layout();
    const TiffFrameSamples& s = _samples;
    if (!isTiled() || s.separatePlanes || s.photometric == PHOTOMETRIC_YCBCR || !fitsBufferLimit(_tileSize))
        return false;
    const bool single = s.samplesPerPixel == 1 && s.extraSamples == 0;
    switch (layout.pixelType) {
    case 0:
        return single && s.bitsPerSample == 1;
    case 1:
        return single && s.bitsPerSample == 8;
    case 2:
        return single && s.bitsPerSample == 16;
    case 3:
        // Red, green, blue and one more sample, or one float.
        if (s.sampleFormat == SAMPLEFORMAT_IEEEFP)
            return single && s.bitsPerSample == 32;
        return s.photometric == PHOTOMETRIC_RGB && s.bitsPerSample == 8 && s.samplesPerPixel == 4 &&
               s.extraSamples == 1;
    default:
        return false;
    }
}

bool TiffReadFileFrame::supportsAccess(int32_t mode) {
    // A directory refused, or not opened again, has no pixels to read in
    // any way; getReadFailure tells why.
    if (_tiff == nullptr || !_frameFailure.empty())
        return false;
    const FrameLayout& layout = this->layout();
    const bool tiled = isTiled();
    const bool none = _samples.compression == COMPRESSION_NONE;
    switch (mode) {
    case kAccessSequential:
        return true;
    case kAccessDirectTile:
        // Tiles whose samples need converting (YCbCr, widening, several
        // planes) are read through the row iterators instead.
        return tilesHoldFrameRows();
    case kAccessRegion:
        // Only where the region iterator reads the frame.
        if (_samples.separatePlanes || !rowsRefusal(chooseIterator()).empty())
            return false;
        switch (layout.pixelType) {
        case 0:
            return !tiled && none;
        case 1:
            return layout.bitsPerPixel >= 8 && !tiled && none;
        case 2:
            return !tiled && (none || _samples.compression == COMPRESSION_PACKBITS);
        case 3:
            if (_samples.sampleFormat == SAMPLEFORMAT_IEEEFP)
                return none && !tiled;
            return !tiled && _samples.photometric == PHOTOMETRIC_RGB && none && _samples.bitsPerSample == 8;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool TiffReadFileFrame::hasTiles(int32_t, int32_t) { return _tiff != nullptr && TIFFIsTiled(_tiff.get()) != 0; }

enum class TiffReadFileFrame::Choice : int {
    kNone,
    kTile1,
    kUC1,
    kStrip1,
    kTile2n4,
    kScan2n4,
    kTile8,
    kUC8,
    kPackBits8,
    kScan8,
    kUC16,
    kUCFloat,
    kTile32,
    kRgbaTile32,
    kRgbaStrip32,
    kUC32,
    kScan32,
};

TiffReadFileFrame::Choice TiffReadFileFrame::chooseIterator() const {
    const FrameLayout& layout = this->layout();
    const bool tiled = isTiled();
    const uint16_t compression = _samples.compression;
    const bool none = compression == COMPRESSION_NONE;
    const int32_t bits = layout.bitsPerPixel;
    const uint16_t storedBits = _samples.bitsPerSample;
    if (_samples.separatePlanes)
        return tiled ? Choice::kRgbaTile32 : Choice::kRgbaStrip32;
    switch (layout.pixelType) {
    case 0:
        return tiled ? Choice::kTile1 : none ? Choice::kUC1 : Choice::kStrip1;
    case 1:
        if ((bits == 2 || bits == 4) && storedBits == bits)
            return tiled ? Choice::kTile2n4 : Choice::kScan2n4;
        if (tiled)
            return Choice::kTile8;
        return none ? Choice::kUC8 : compression == COMPRESSION_PACKBITS ? Choice::kPackBits8 : Choice::kScan8;
    case 2:
        if (!tiled && (none || compression == COMPRESSION_PACKBITS) && storedBits <= 16)
            return Choice::kUC16;
        return Choice::kNone;
    case 3: {
        if (_samples.sampleFormat == SAMPLEFORMAT_IEEEFP) {
            // Float samples are read uncompressed from strips only.
            if (none && !tiled && storedBits == 32 && _samples.samplesPerPixel == 1)
                return Choice::kUCFloat;
            return Choice::kNone;
        }
        // RGB tiles with an alpha, and gray with extra samples, are read as
        // stored, as strips are: libtiff's RGBA conversion would multiply an
        // unassociated alpha into the colours.
        const bool stored = (_samples.photometric == PHOTOMETRIC_RGB && storedBits == 8) || _samples.grayAsColour();
        if (tiled)
            return stored && (none || _samples.alphaIndex >= 0 || _samples.grayAsColour()) ? Choice::kTile32
                                                                                           : Choice::kRgbaTile32;
        if (!stored)
            return Choice::kRgbaStrip32;
        return none ? Choice::kUC32 : Choice::kScan32;
    }
    default:
        return Choice::kNone;
    }
}

std::string TiffReadFileFrame::rowsRefusal(Choice choice) const {
    TIFF* tiff = _tiff.get();
    const FrameLayout& layout = this->layout();
    const int64_t width = layout.width;
    const auto over = [&](const std::string& what, int64_t bytes) {
        return fitsBufferLimit(bytes) ? std::string() : bufferLimitText("TIFF", layout.height, width, what, bytes);
    };
    // The delivered row, the stored row, and a strip or band of tiles.
    int32_t storage = 8;
    switch (choice) {
    case Choice::kTile1:
    case Choice::kUC1:
    case Choice::kStrip1:
        storage = 1;
        break;
    case Choice::kUC16:
        storage = 16;
        break;
    case Choice::kUCFloat:
    case Choice::kTile32:
    case Choice::kRgbaTile32:
    case Choice::kRgbaStrip32:
    case Choice::kUC32:
    case Choice::kScan32:
        storage = 32;
        break;
    default:
        break;
    }
    std::string refusal = over("one row", (width * storage + 7) / 8);
    if (refusal.empty())
        refusal = over("one stored row", TIFFScanlineSize64(tiff));
    if (!refusal.empty())
        return refusal;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(layout.height))
        rowsPerStrip = static_cast<uint32_t>(layout.height);
    const int64_t across = _tileWidth > 0 ? _tilesAcross : 0;
    switch (choice) {
    case Choice::kStrip1:
        // Strips libtiff decodes a row at a time are not held whole.
        if (!tiffDecodesRowByRow(_samples.compression))
            refusal = over("one strip", TIFFVStripSize64(tiff, rowsPerStrip));
        break;
    case Choice::kRgbaStrip32:
        // Large strips of separate planes are read a row at a time.
        if (!tiffReadsPlanesByRow(tiff))
            refusal = over("one strip", int64_t{rowsPerStrip} * width * 4);
        break;
    case Choice::kTile1:
    case Choice::kTile2n4:
    case Choice::kTile8:
    case Choice::kTile32:
        refusal = over("one band of tiles", across * _tileSize);
        break;
    case Choice::kRgbaTile32:
        refusal = over("one band of tiles", across * _tileWidth * _tileLength * 4);
        break;
    default:
        break;
    }
    // Strips whose decoder decodes them whole, however their rows are read,
    // counted as the decoder holds them: in separate planes, one of each
    // plane the rows are made from is held at once (each plane's decoder
    // holds its own).
    if (const int64_t strip = decoderStripBytes(); refusal.empty() && strip > 0) {
        const auto planes = static_cast<int64_t>(_samples.separatePlanes ? tiffPlanesUsed(tiff).planes.size() : 1);
        refusal = planes == 1 ? over("one strip", strip)
                              : over("one strip of each of its " + std::to_string(planes) + " planes read",
                                     mostDecodedBytes(planes, strip));
    }
    return refusal.empty() ? shortDataRefusal() : refusal;
}

int64_t TiffReadFileFrame::decoderStripBytes() const {
    if (isTiled() || !tiffDecodesStripWhole(_samples.compression))
        return 0;
    TIFF* tiff = _tiff.get();
    // A strip of one plane where the samples lie in planes.
    return tiffDecoderStripBytes(_samples.compression,
                                 static_cast<int64_t>(TIFFVStripSize64(tiff, stripLayout(tiff).rows)));
}

namespace {

// The codings whose expansion is bounded: decoded bytes a stored byte gives
// at most, or (CCITT) a row for every bit.
struct BoundedCoding {
    uint16_t compression;
    const char* name;
    int64_t ratio;
    bool rowPerBit;
};
constexpr BoundedCoding kBoundedCodings[] = {
    {COMPRESSION_NONE, "uncompressed", 1, false},
    // A run of 128 bytes from 2.
    {COMPRESSION_PACKBITS, "PackBits", 64, false},
    // A string of at most 4096 bytes for a code of 12 bits.
    {COMPRESSION_LZW, "LZW", (int64_t{4096} * 8 + 11) / 12, false},
    // 258 bytes for a match code of 2 bits.
    {COMPRESSION_ADOBE_DEFLATE, "Deflate", 1032, false},
    {COMPRESSION_DEFLATE, "Deflate", 1032, false},
    {COMPRESSION_CCITTRLE, "CCITT run-length", 0, true},
    {COMPRESSION_CCITTRLEW, "CCITT run-length", 0, true},
    {COMPRESSION_CCITTFAX3, "CCITT Group 3", 0, true},
    {COMPRESSION_CCITTFAX4, "CCITT Group 4", 0, true},
};

const BoundedCoding* boundedCoding(uint16_t compression) {
    for (const BoundedCoding& coding : kBoundedCodings)
        if (coding.compression == compression)
            return &coding;
    return nullptr;
}

const char* codingName(uint16_t compression) {
    const BoundedCoding* known = boundedCoding(compression);
    return known != nullptr ? known->name : "coded";
}

// The most a stored byte of COMPRESSION gives; no bound for other codings.
TiffDataBound codingBound(TIFF* tiff, uint16_t compression, bool tiled) {
    TiffDataBound bound;
    if (const BoundedCoding* coding = boundedCoding(compression)) {
        const int64_t rowBytes = tiled ? TIFFTileRowSize64(tiff) : TIFFScanlineSize64(tiff);
        bound.ratio = coding->rowPerBit ? 8 * std::max<int64_t>(rowBytes, 1) : coding->ratio;
    }
    return bound;
}

}  // namespace

// The CCITT codings are those whose rows a single bit may code.
bool tiffFaxCoded(uint16_t compression) {
    const BoundedCoding* coding = boundedCoding(compression);
    return coding != nullptr && coding->rowPerBit;
}

TiffDataBound TiffReadFileFrame::dataBound() const {
    return codingBound(_tiff.get(), _samples.compression, isTiled());
}

std::string TiffReadFileFrame::shortDataRefusal() const {
    // The first row's stored bytes: those of the first strip, or of the
    // first band of tiles (whose data the file holds once, however many
    // tiles point at it), in every plane alike. A first strip, or tile of
    // the first band, whose bytes lie past the end of the file, or that the
    // file ends inside, reads as zeros, as a later one does, while the file
    // holds a later strip, or any tile, whole; where it holds none, or the
    // directory gives the part no bytes, the frame is refused naming the
    // part.
    TIFF* tiff = _tiff.get();
    const FrameLayout& layout = this->layout();
    const TiffDataBound bound = dataBound();
    const int64_t needed = TIFFScanlineSize64(tiff);
    const int64_t size = tiffFileSize(tiff);
    // A strip or tile whose bytes the file does not hold whole, and one
    // that has bytes, the file ending before them or inside them.
    const auto cut = [&](uint32_t strile) {
        uint64_t offset = 0, count = 0;
        return !strilePlace(tiff, strile, offset, count) || offset >= static_cast<uint64_t>(size) ||
               count > static_cast<uint64_t>(size) - offset;
    };
    const auto pastEnd = [&](uint32_t strile) {
        uint64_t offset = 0, count = 0;
        return strilePlace(tiff, strile, offset, count) && count > 0 && cut(strile);
    };
    const std::string coding = codingName(_samples.compression);
    // Why the first strip or band of tiles of PLANE cannot fill the first
    // row, or empty.
    const auto planeRefusal = [&](uint32_t plane) {
        if (!isTiled()) {
            const auto strip = static_cast<uint32_t>(plane * stripLayout(tiff).perPlane);
            const int64_t stored = tiffStoredBytes(tiff, strip, size);
            const int64_t most = bound.most(stored);
            if (most >= needed)
                return std::string();
            if (stored == 0 || cut(strip))
                return pastEnd(strip) && tiffLastStripInFile(tiff) > 0 ? std::string()
                                                                       : tiffStripFailure(tiff, strip);
            uint32_t rows = 0;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
            const int64_t last = std::min<int64_t>(rows == 0 ? layout.height : rows, layout.height) - 1;
            return shortDataText("TIFF", size, layout.height, layout.width,
                                 std::to_string(stored) + " bytes of " + coding + " data for " +
                                     (last == 0 ? std::string("row 0") : "rows 0 to " + std::to_string(last)) +
                                     inPlane(tiff, plane),
                                 most, "its first row", needed);
        }
        const int64_t tileRow = TIFFTileRowSize64(tiff);
        int64_t stored = 0;
        int64_t most = 0;
        for (uint32_t i = 0; i < _tilesAcross && most < needed; ++i) {
            const uint32_t tile = TIFFComputeTile(tiff, i * _tileWidth, 0, 0, static_cast<uint16_t>(plane));
            const int64_t bytes = tiffStoredBytes(tiff, tile, size);
            if (bytes == 0 || (bound.most(bytes) < tileRow && cut(tile)))
                return pastEnd(tile) && tiffLastBandInFile(tiff) >= 0 ? std::string() : tiffTileFailure(tiff, tile);
            stored += bytes;
            most += std::min(tileRow, bound.most(bytes));
        }
        most = std::min(most, bound.most(size));
        if (most >= needed)
            return std::string();
        return shortDataText("TIFF", size, layout.height, layout.width,
                             std::to_string(std::min(stored, size)) + " bytes of " + coding +
                                 " data in its first band of tiles" + inPlane(tiff, plane),
                             most, "its first row", needed);
    };
    for (const uint32_t plane : tiffPlanesUsed(tiff).planes) {
        std::string refusal = planeRefusal(plane);
        if (!refusal.empty())
            return refusal;
    }
    return std::string();
}

RowIteratorInterface* TiffReadFileFrame::createRowIterator() {
    const FrameLayout& layout = this->layout();
    if (_tiff == nullptr || layout.height < 1 || layout.width < 1)
        return nullptr;
    const Choice choice = chooseIterator();
    if (choice == Choice::kNone)
        return nullptr;
    TiffIteratorSetup setup;
    setup.path = _file.path();
    setup.directory = getFrameIndex();
    setup.height = layout.height;
    setup.width = layout.width;
    setup.kind = layout.kind;
    setup.bitsPerPixel = layout.bitsPerPixel;
    setup.samples = _samples;
    setup.refusal = rowsRefusal(choice);
    setup.bound = dataBound();
    // libtiff's own buffers (a strip it converts, a coder's state) are
    // bounded as well by what the file's bytes can fill.
    if (setup.bound.ratio > 0)
        setup.mostAllocated = std::clamp(setup.bound.most(tiffFileSize(_tiff.get())), kLeastAllocationBound,
                                         kTiffLargestAllocation);
    // A decoder that decodes a strip whole allocates it at once, as large
    // as the limit lets it be (the limit raised past libtiff's bound too).
    setup.mostAllocated = std::max(setup.mostAllocated, decoderStripBytes());
    try {
        switch (choice) {
        case Choice::kTile1:
            return new TiffTileRowIterator1Bit(setup);
        case Choice::kUC1:
            return new TiffRowIteratorUC1Bit(setup);
        case Choice::kStrip1:
            return new TiffRowIterator1Bit(setup);
        case Choice::kTile2n4:
            return new TiffTileRowIterator_2n4_8Bit(setup);
        case Choice::kScan2n4:
            return new TiffRowIterator_2n4_8Bit(setup);
        case Choice::kTile8:
            return new TiffTileRowIterator_8_8Bit(setup);
        case Choice::kUC8:
            return new TiffRowIteratorUC8Bit(setup);
        case Choice::kPackBits8:
            return new TiffEncodedRowIterator_8_8Bit(setup);
        case Choice::kScan8:
            return new TiffRowIterator_8_8Bit(setup);
        case Choice::kUC16:
            return new TiffRowIteratorUC16Bit(setup);
        case Choice::kUCFloat:
            return new TiffRowIteratorUC32BitFloat(setup);
        case Choice::kTile32:
            return new TiffTileRowIterator32Bit(setup);
        case Choice::kRgbaTile32:
            return new TiffEncodedTileRowIterator32Bit(setup);
        case Choice::kRgbaStrip32:
            return new TiffEncodedRowIterator32Bit(setup);
        case Choice::kUC32:
            return new TiffRowIteratorUC32Bit(setup);
        case Choice::kScan32:
            return new TiffRowIterator32Bit(setup);
        case Choice::kNone:
            break;
        }
    } catch (const std::bad_alloc&) {
        codecDiagnostic(setup.path + ": no memory for the rows of frame " + std::to_string(setup.directory));
    }
    return nullptr;
}

FormatCodecPropertySetIterator* TiffReadFileFrame::createPropertySetIterator() {
    if (_tiff == nullptr)
        return new TiffFormatCodecPropertySetIterator();
    TIFF* tiff = _tiff.get();
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildTiffPropertySet(tiff, _lzwAllowed, false));
    TiffText byteOrder(kTiffByteOrder);
    if (TIFFIsByteSwapped(tiff) != 0) {
        StringBuffer swapped;
        loadCodecString(14173, swapped);
        byteOrder.setValue(swapped);
    }
    set->addEntry(&byteOrder);
    StringBuffer folder;
    _file.codec()->getGeoTiffSupportFolder(folder);
    const GeoTiffCorrelation geo(tiff, folder, false);
    if (geo.isValid())
        set->addEntry(&geo);
    const std::unique_ptr<TiffQvoCorrelation> qvo(readTiffQvoCorrelation(tiff));
    if (qvo != nullptr)
        set->addEntry(qvo.get());
    for (int32_t i = 0; i < properties().getCount(); ++i)
        set->addEntry(properties().entryAt(i));
    return set.release();
}

FormatCodecPropertyInterface* TiffReadFileFrame::getPropertyByName(const StringBuffer& name) {
    const uint32_t tag = privateTagOfName(name);
    if (tag != 0)
        return _tiff != nullptr ? readTiffPrivateTag(_tiff.get(), tag) : nullptr;
    const std::unique_ptr<FormatCodecPropertySetIterator> set(createPropertySetIterator());
    const FormatCodecPropertyInterface* found = set->findByName(name);
    return found != nullptr ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* TiffReadFileFrame::getPropertyById(int32_t id) {
    const std::unique_ptr<FormatCodecPropertySetIterator> set(createPropertySetIterator());
    const FormatCodecPropertyInterface* found = set->findById(id);
    return found != nullptr ? found->clone() : nullptr;
}

int32_t TiffReadFileFrame::getTileSize(int32_t) {
    return _tileWidth > 0 && _tileWidth == _tileLength && _tileWidth <= INT32_MAX ? static_cast<int32_t>(_tileWidth)
                                                                                 : 0;
}

bool TiffReadFileFrame::readTile(int32_t tileRow, int32_t tileColumn, void* buffer) {
    if (_tiff == nullptr || !isTiled() || _samples.separatePlanes || buffer == nullptr || tileRow < 0 ||
        tileColumn < 0 || static_cast<uint32_t>(tileRow) >= _tilesDown || static_cast<uint32_t>(tileColumn) >= _tilesAcross)
        return false;
    TIFF* tiff = _tiff.get();
    const uint32_t y = static_cast<uint32_t>(tileRow) * _tileLength;
    const uint32_t x = static_cast<uint32_t>(tileColumn) * _tileWidth;
    const int64_t size = y >= _lastTileRow ? _lastRowTileSize : _tileSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t tile = TIFFComputeTile(tiff, x, y, 0, 0);
    if (!readCleanly(tiff, [&] { return TIFFReadEncodedTile(tiff, tile, bytes, size) >= 1; })) {
        _tileFailure = tiffTileFailure(tiff, tile);
        return false;
    }
    if (layout().bitsPerPixel == 24 && _samples.extraSamples == 0 && _samples.samplesPerPixel == 3) {
        const size_t pixels = size_t{_tileWidth} * _tileLength;
        for (size_t i = pixels; i-- > 0;) {
            bytes[4 * i + 3] = 255;
            bytes[4 * i + 2] = bytes[3 * i + 2];
            bytes[4 * i + 1] = bytes[3 * i + 1];
            bytes[4 * i] = bytes[3 * i];
        }
    }
    if (_invertDirectTiles)
        for (int64_t i = 0; i < _tileSize; ++i)
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
    return true;
}

bool TiffReadFileFrame::getReadFailure(StringBuffer& reason) {
    return tellReadFailure(_frameFailure.empty() ? _tileFailure : _frameFailure, reason);
}

int64_t TiffReadFileFrame::fileBytesTooFewForFrame() {
    TIFF* tiff = _tiff.get();
    const TiffDataBound bound = dataBound();
    if (tiff == nullptr || bound.ratio == 0)
        return -1;
    // Strips and tiles decode one by one, and two may point at the same
    // bytes: each gives at most what the whole file would.
    const int64_t size = tiffFileSize(tiff);
    const int64_t striles = isTiled() ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const int64_t most = mostDecodedBytes(striles, bound.most(size));
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const int64_t planes = planar == PLANARCONFIG_SEPARATE ? _samples.samplesPerPixel : 1;
    const int64_t needed =
        mostDecodedBytes(planes, static_cast<int64_t>(TIFFVStripSize64(tiff, static_cast<uint32_t>(layout().height))));
    return most < needed ? size : -1;
}

}  // namespace Imra

namespace Imra {

ReadImageFileInterface* TiffFormatCodec::createReadFile(const FileSpecifier& file,
                                                        CorrelationPropertySetIterator* correlations,
                                                        CorrelationFileLocatorInterface*) {
    return new TiffReadFile(this, file, correlations);
}

}  // namespace Imra
