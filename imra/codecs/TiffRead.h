#pragma once

// Reading TIFF files: the reader counts the directories that are frames,
// each frame describes one directory to the imaging core, and its row
// iterators deliver the pixels. libtiff does all decoding; the frame and
// every iterator hold a libtiff handle of their own, so iterators of one
// file never disturb each other.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/TiffProperties.h"

namespace Imra {

class TiffFormatCodec;

struct TiffHandleCloser {
    void operator()(TIFF* tiff) const;
};
using TiffHandle = std::unique_ptr<TIFF, TiffHandleCloser>;

// The most libtiff allocates at once for one handle, unless told less.
constexpr int64_t kTiffLargestAllocation = int64_t{256} << 20;

// PATH opened for reading on directory DIRECTORY, libtiff's messages going
// to the codecs' diagnostic sink and its allocations bounded (by
// MOST_ALLOCATED bytes at once when given); null when the file or the
// directory cannot be opened. The handle reads its file at each place asked
// for and never maps it.
TiffHandle openTiffForReading(const std::string& path, int32_t directory,
                              int64_t mostAllocated = kTiffLargestAllocation);
// A second handle of openTiffForReading on the file TIFF reads (the same
// open file, whatever its path names now), at a position of its own, on
// TIFF's directory and with its bound on allocations; null when it cannot
// be had.
TiffHandle openTiffAgain(TIFF* tiff);

// For a handle of openTiffForReading: the size of its file, and the bytes
// of strip or tile STRILE the file holds (its byte count, cut at the end of
// the file; 0 when the directory gives no place for it), FILE_SIZE being
// the file's size when known.
int64_t tiffFileSize(TIFF* tiff);
int64_t tiffStoredBytes(TIFF* tiff, uint32_t strile, int64_t fileSize = -1);
// Where strip or tile STRILE lies in the file of a handle of
// openTiffForReading, of FILE_SIZE bytes, and how many of its bytes the
// file holds.
struct TiffStrilePlace {
    bool placed = false;  // the directory gives its place
    uint64_t offset = 0;
    uint64_t count = 0;
    uint64_t held = 0;
    // The file holds every one of its bytes, and it has some.
    bool whole() const { return placed && count > 0 && held == count; }
};
TiffStrilePlace tiffStrilePlace(TIFF* tiff, uint32_t strile, int64_t fileSize);
// The planes a frame's strips or tiles are stored in: its samples a pixel
// when they lie in separate planes, else 1.
uint32_t tiffPlanes(TIFF* tiff);
// The colour samples a pixel of PHOTOMETRIC carries: one for gray and
// palette, four inks, else three.
uint32_t tiffColourSamples(uint16_t photometric);
// The planes a frame's rows are made from where its samples lie in separate
// planes: its colours (one for gray and palette, four inks, else three) and
// the alpha its rows carry, the first extra sample that is an unassociated
// alpha or of no stated kind; its other extra samples (an associated alpha
// among them) are dropped, so their planes are neither read nor judged.
// Plane 0 alone otherwise.
struct TiffPlanesUsed {
    std::vector<uint32_t> planes;  // in increasing order
    int32_t alpha = -1;            // the alpha's plane, -1 without
};
TiffPlanesUsed tiffPlanesUsed(TIFF* tiff);
// The last strip, counted within a plane, whose bytes lie whole inside the
// file in some plane the rows are made from, or -1: the rows of every later
// strip lie, in every such plane, at least partly past the end of the file.
int64_t tiffLastStripInFile(TIFF* tiff);
// The same for bands of tiles (rows of tiles, counted within a plane): the
// last band holding a tile whose bytes lie whole inside the file, in a
// plane the rows are made from, or -1.
int64_t tiffLastBandInFile(TIFF* tiff);

// Why libtiff gives no samples of the current directory, whoever reads
// them, or empty: a coding it has no decoder for (named), or samples of
// other than 8 or 16 bits in separate planes, which its conversion of
// separate samples does not take. Identification refuses such directories
// with these words, and a reader opened without it refuses them the same
// way, before any buffer is had for their rows.
std::string tiffSamplesRefusal(TIFF* tiff);

// The most bytes a frame's stored bytes decode to, by its compression
// (uncompressed, PackBits, LZW, Deflate and the CCITT codings have a
// bound). Other codings (JPEG, the range coders) can expand a few bytes to
// any size: their buffers keep the buffer limit alone.
struct TiffDataBound {
    // Decoded bytes a stored byte gives at most; 0: no bound known.
    int64_t ratio = 0;
    int64_t most(int64_t stored) const { return ratio == 0 ? INT64_MAX : mostDecodedBytes(stored, ratio); }
    // A decoded size of BYTES cut to what STORED bytes can give, in whole
    // rows of ROW_BYTES (the CCITT decoders take whole rows only).
    int64_t fill(int64_t bytes, int64_t stored, int64_t rowBytes) const;
};

// Whether libtiff gives the rows of a strip of COMPRESSION one at a time,
// in order, as a whole-strip decode gives them (uncompressed, PackBits,
// LZW, Deflate, the CCITT codings, LZMA, Zstandard, LERC and WebP): such
// strips are read a row at a time. libtiff holds a compressed strip's bytes
// whole while its rows are read; its LERC and WebP decoders also decode
// the whole strip into a buffer of their own at its first row
// (tiffDecodesStripWhole). JPEG has a road of its own, and decoders that
// refuse rows (JBIG), or give others than a whole strip gives (PixarLog in
// separate planes), decode whole strips.
bool tiffDecodesRowByRow(uint16_t compression);
// Whether libtiff's decoder of COMPRESSION, asked for a strip's first row,
// decodes the whole strip and hands out its rows from there (LERC, WebP):
// a read of such strips holds one decoded strip (where samples lie in
// separate planes, one of each plane read, all at once), which the buffer
// limit counts.
bool tiffDecodesStripWhole(uint16_t compression);
// The bytes libtiff's decoder of COMPRESSION, one that decodes a strip
// whole (tiffDecodesStripWhole), allocates at once to decode a strip of
// STRIP bytes, where it holds it until the next strip: LERC's buffer is a
// third larger than the strip and 100 bytes besides (room it keeps for the
// data of its Deflate or Zstandard layer); WebP decodes into a buffer of
// the strip alone (libwebp's own work beside it is not libtiff's, and is
// not counted). STRIP for others.
int64_t tiffDecoderStripBytes(uint16_t compression, int64_t strip);
// Whether a frame's samples in separate planes of strips are read a row at
// a time, each plane through a handle of its own: where libtiff decodes
// their coding a row at a time and a strip put together as RGBA would hold
// more than a sixteenth of what one buffer may (16 MB at the default
// limit). Smaller strips are decoded whole, which libtiff does faster
// (Deflate whole).
bool tiffReadsPlanesByRow(TIFF* tiff);
// Whether COMPRESSION is one of the CCITT codings.
bool tiffFaxCoded(uint16_t compression);
// The compression a frame's data is stored in (COMPRESSION_NONE unless the
// directory names one).
uint16_t tiffCompression(TIFF* tiff);

// The last error libtiff reported for a handle of openTiffForReading (or
// empty), and how many it reported. A read that libtiff answers as done but
// reports an error for (a code word that is none, in Group 4 data) has not
// read the file's pixels.
std::string lastTiffError(TIFF* tiff);
uint64_t tiffErrorCount(TIFF* tiff);
// While QUIET, libtiff's errors and warnings on TIFF are neither reported
// nor counted: for a read made again only to learn how far it goes.
void quietTiffMessages(TIFF* tiff, bool quiet);
// How many times libjpeg, decoding JPEG or old-style JPEG data on a handle
// of openTiffForReading, warned that its data ended before the rows asked
// for (it then gives gray rows, and libtiff answers the read as done),
// quiet reads counted too. Such a warning is also an error of the read.
uint64_t tiffDataEndCount(TIFF* tiff);
// What libtiff reported so far on a handle of openTiffForReading, for a
// read to compare before and after it: REPORTS, which every count below
// adds to; its errors (tiffErrorCount), libjpeg's data ending
// (tiffDataEndCount), and:
// - RUNS_CUT: how many times the PackBits decoder warned that a run reached
//   past the bytes it was asked for and dropped its rest (not an error of
//   the read): decoding a row, a run crossing into the next row, or (the
//   last row of its strip) a run past the strip's end, which harms no row;
//   decoding a whole strip or tile, a run past its end;
// - FAX: what the fax decoders reported (each warning also an error of the
//   read): that their data ended, rows an end of line cut short (and of
//   those, the rows it came before their first pixel), and their errors
//   (codes that are none, among them).
struct TiffFaxReports {
    uint64_t dataEnds = 0;
    uint64_t endsOfLine = 0;
    uint64_t uncodedRows = 0;
    uint64_t errors = 0;
};
struct TiffMessageCounts {
    uint64_t reports = 0;
    uint64_t errors = 0;
    uint64_t dataEnds = 0;
    uint64_t runsCut = 0;
    TiffFaxReports fax;
};
// The counts of TIFF, kept with it for as long as it is open.
const TiffMessageCounts& tiffMessageCounts(TIFF* tiff);
// The rows of one row of JPEG-coded blocks in a frame: 8 times its
// vertical sampling.
uint32_t tiffJpegBlockRows(TIFF* tiff);

// Runs READ, a libtiff read on TIFF answering whether it was done, and
// answers whether it was done with no error reported meanwhile.
template <class Read>
bool readCleanly(TIFF* tiff, Read read) {
    const uint64_t errors = tiffErrorCount(tiff);
    const bool done = read();
    return done && tiffErrorCount(tiff) == errors;
}

// Why stored rows or a tile of a handle could not be read, naming TIFF and
// what of the file is missing: strip STRIP (holding rows that the text
// names) or tile TILE, and its plane where samples lie in separate planes.
// The decoder's message is added when the data is there but does not
// decode.
std::string tiffStripFailure(TIFF* tiff, uint32_t strip);
std::string tiffTileFailure(TIFF* tiff, uint32_t tile);

// For a handle of openTiffForReading: reads of bytes from OFFSET up to END
// that lie past the end of the file deliver zeros, so a strip whose byte
// count runs past the end decodes what is there.
void padTiffReadsWithZeros(TIFF* tiff, uint64_t offset, uint64_t end);
// For uncompressed data: how many bytes of strip or tile STRILE the file
// holds when it ends inside them; -1 when it holds them all, or none (they
// lie past its end).
int64_t tiffCutDataHeld(TIFF* tiff, uint32_t strile, int64_t fileSize);
// For uncompressed data the file ends inside: BYTES stored bytes of strip
// or tile STRILE, from byte FROM of its data, read from the file and
// delivered into OUT as libtiff delivers them (bit and byte order); false
// when they are not all in the file or libtiff reports an error. libtiff
// itself would read the part's whole byte count first, however few rows
// are asked for: these reads hold the bytes asked for alone.
bool readHeldTiffData(TIFF* tiff, uint32_t strile, uint64_t from, int64_t bytes, uint8_t* out);
// The same for rows of ROW_BYTES stored bytes, uncompressed, read into
// STORED (grown as needed) first: delivers the rows among the BYTES asked
// for that the file gives whole, however far it reaches now (a file cut
// while it is read gives fewer), and answers how many bytes it delivered;
// -1 when libtiff reports an error.
int64_t readHeldTiffRows(TIFF* tiff, uint32_t strile, uint64_t from, int64_t bytes, int64_t rowBytes, uint8_t* out,
                         std::vector<uint8_t>& stored);

class TiffReadFile : public CodecReadFile {
public:
    TiffReadFile(TiffFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

    TiffFormatCodec* codec() const { return _codec; }
    const std::string& path() const { return _path; }

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    TiffFormatCodec* _codec;
    std::string _path;
};

// How one frame's samples are stored, which the iterators need besides the
// frame's layout.
struct TiffFrameSamples {
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t extraSamples = 0;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_NONE;
    bool separatePlanes = false;
    int32_t alphaIndex = -1;  // sample of the alpha, -1 without
    bool minIsWhite = false;
    // Contiguous 8-bit gray followed by extra samples: read as colour, the
    // gray in red, green and blue, with its alpha (or opaque), as the same
    // samples in separate planes are.
    bool grayAsColour() const {
        return !separatePlanes && bitsPerSample == 8 && sampleFormat != SAMPLEFORMAT_IEEEFP && extraSamples > 0 &&
               samplesPerPixel == extraSamples + 1 &&
               (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    }
};

class TiffReadFileFrame : public CodecReadFrame,
                          public DirectTileReadInterface,
                          public ReadFailureInterface,
                          public FrameDataBoundInterface {
public:
    // Analyses directory INDEX of the reader's file. A file that cannot be
    // opened again gives a frame of size 0 without rows; so does a
    // directory beyond the reader's limits, and getReadFailure tells which.
    TiffReadFileFrame(TiffReadFile& file, int32_t index);

    // None for a directory refused or not opened again.
    bool supportsAccess(int32_t mode) override;
    RowIteratorInterface* createRowIterator() override;
    bool hasTiles(int32_t, int32_t) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

    int32_t getTileSize(int32_t ignored) override;
    // A tile that does not read answers false and tells why through
    // getReadFailure (after why the frame has no pixels, when it has none).
    bool readTile(int32_t tileRow, int32_t tileColumn, void* buffer) override;
    bool getReadFailure(StringBuffer& reason) override;
    // The file's size when its strips or tiles, each decoding at most the
    // whole file at its coding's largest ratio, give fewer bytes than the
    // frame's rows; never for a coding without a known ratio.
    int64_t fileBytesTooFewForFrame() override;

    const TiffFrameSamples& samples() const { return _samples; }
    bool isTiled() const { return _tileWidth > 0; }

private:
    // The row iterators of the choice table.
    enum class Choice : int;

    void analyse();
    void readPalette();
    void readTiling();
    int32_t readOrientation();
    // Whether a stored tile holds exactly the frame's rows in its data
    // model, so that it can be handed over as it is read.
    bool tilesHoldFrameRows() const;
    Choice chooseIterator() const;
    // Why the iterator of CHOICE would hold more than the buffer limit (a
    // row, a stored row, a strip, a band of tiles), or why the file cannot
    // fill the first row, or empty.
    std::string rowsRefusal(Choice choice) const;
    std::string shortDataRefusal() const;
    // What libtiff's decoder holds for one strip of one plane read, where it
    // decodes strips whole (tiffDecoderStripBytes); 0 for other frames.
    int64_t decoderStripBytes() const;
    TiffDataBound dataBound() const;

    TiffReadFile& _file;
    TiffHandle _tiff;
    TiffFrameSamples _samples;
    bool _lzwAllowed;
    uint32_t _tileWidth = 0;
    uint32_t _tileLength = 0;
    uint32_t _tilesAcross = 0;
    uint32_t _tilesDown = 0;
    uint32_t _lastTileRow = 0;
    int64_t _lastRowTileSize = 0;
    int64_t _tileSize = 0;
    bool _invertDirectTiles = false;
    // Why the frame has no pixels, and why the last tile did not read.
    std::string _frameFailure;
    std::string _tileFailure;
};

// What an iterator needs of its frame.
struct TiffIteratorSetup {
    std::string path;
    int32_t directory = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t kind = 0;
    int32_t bitsPerPixel = 0;
    TiffFrameSamples samples;
    // Not empty: the iterator is refused for this reason and has no rows.
    std::string refusal;
    // What the stored bytes decode to at most: strips, tiles and bands are
    // held only as large as their bytes can fill, and libtiff allocates no
    // more than MOST_ALLOCATED bytes at once.
    TiffDataBound bound;
    int64_t mostAllocated = kTiffLargestAllocation;
};

// Where an iterator takes its stored rows from; defined with the
// iterators.
class TiffRowSource;

// The shared part of every TIFF row iterator: its own handle, a source of
// stored rows and the conversion of one stored row into the delivered one.
// Stored rows that libtiff cannot read are delivered as zeros and reported
// as a read failure naming the part of the file that is missing.
template <class Base>
class TiffRowIteratorOf : public Base {
public:
    ~TiffRowIteratorOf() override;

    // What a delivered row is made of: packed bits, one byte or one 16-bit
    // word per pixel (the first sample), RGBA bytes from RGB samples, or
    // the stored row as it is (RGBA rasters, floats).
    enum class RowKind { kBitonal, kByte, kWord, kRgba, kCopy };
    // Where the stored rows come from.
    enum class SourceKind { kScanlines, kStrips, kRgbaStrips, kTiles, kRgbaTiles };

protected:
    // STORAGE_BITS: 1, 8, 16 or 32 per delivered pixel. Throws bad_alloc
    // when the buffers the rows need cannot be had.
    TiffRowIteratorOf(const TiffIteratorSetup& setup, int32_t storageBits, RowKind rows, SourceKind source);

    void readRow(int32_t row, uint8_t* out) override;

    TiffIteratorSetup _setup;
    TiffHandle _tiff;
    std::unique_ptr<TiffRowSource> _source;
    RowKind _kindOfRow;
    // A stored row lengthened to what the conversion reads.
    std::vector<uint8_t> _padded;
    // Samples of 2 and 4 bits scaled to 8 (identity for palettes).
    uint8_t _levels[16] = {};
};

using TiffRowIterator = TiffRowIteratorOf<CodecRowIterator>;
using TiffRowIteratorUC = TiffRowIteratorOf<CodecSubRegionRowIterator>;

// Uncompressed strips, any region, TIFFReadScanline per row.
class TiffRowIteratorUC1Bit : public TiffRowIteratorUC {
public:
    explicit TiffRowIteratorUC1Bit(const TiffIteratorSetup& setup);
};
class TiffRowIteratorUC8Bit : public TiffRowIteratorUC {
public:
    explicit TiffRowIteratorUC8Bit(const TiffIteratorSetup& setup);
};
class TiffRowIteratorUC16Bit : public TiffRowIteratorUC {
public:
    explicit TiffRowIteratorUC16Bit(const TiffIteratorSetup& setup);
};
class TiffRowIteratorUC32Bit : public TiffRowIteratorUC {
public:
    explicit TiffRowIteratorUC32Bit(const TiffIteratorSetup& setup);
};
class TiffRowIteratorUC32BitFloat : public TiffRowIteratorUC {
public:
    explicit TiffRowIteratorUC32BitFloat(const TiffIteratorSetup& setup);
};

// Compressed strips, rows in order.
class TiffRowIterator_8_8Bit : public TiffRowIterator {
public:
    explicit TiffRowIterator_8_8Bit(const TiffIteratorSetup& setup);
};
class TiffRowIterator_2n4_8Bit : public TiffRowIterator {
public:
    explicit TiffRowIterator_2n4_8Bit(const TiffIteratorSetup& setup);
};
class TiffRowIterator32Bit : public TiffRowIterator {
public:
    explicit TiffRowIterator32Bit(const TiffIteratorSetup& setup);
};
// Compressed strips, a row at a time where libtiff decodes them so, else
// whole strips decoded at once; a single strip running past the end of the
// file is read as far as it goes.
class TiffRowIterator1Bit : public TiffRowIterator {
public:
    explicit TiffRowIterator1Bit(const TiffIteratorSetup& setup);
};
// PackBits strips, a row at a time.
class TiffEncodedRowIterator_8_8Bit : public TiffRowIterator {
public:
    explicit TiffEncodedRowIterator_8_8Bit(const TiffIteratorSetup& setup);
};
// Any photometric interpretation converted to RGBA by libtiff, a strip at
// a time; samples in separate planes of large strips libtiff decodes a row
// at a time (tiffReadsPlanesByRow), a row at a time.
class TiffEncodedRowIterator32Bit : public TiffRowIterator {
public:
    explicit TiffEncodedRowIterator32Bit(const TiffIteratorSetup& setup);
};

// Tiles, one band of a tile row decoded at a time.
class TiffTileRowIterator1Bit : public TiffRowIterator {
public:
    explicit TiffTileRowIterator1Bit(const TiffIteratorSetup& setup);
};
class TiffTileRowIterator_2n4_8Bit : public TiffRowIterator {
public:
    explicit TiffTileRowIterator_2n4_8Bit(const TiffIteratorSetup& setup);
};
class TiffTileRowIterator_8_8Bit : public TiffRowIterator {
public:
    explicit TiffTileRowIterator_8_8Bit(const TiffIteratorSetup& setup);
};
class TiffTileRowIterator32Bit : public TiffRowIterator {
public:
    explicit TiffTileRowIterator32Bit(const TiffIteratorSetup& setup);
};
class TiffEncodedTileRowIterator32Bit : public TiffRowIterator {
public:
    explicit TiffEncodedTileRowIterator32Bit(const TiffIteratorSetup& setup);
};

}  // namespace Imra
