// The TIFF row iterators: where stored rows come from (scanlines, whole
// strips, bands of tiles, libtiff's RGBA conversion) and how a stored row
// becomes a delivered one.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/TiffRead.h"

namespace Imra {

namespace {

bool tiffCompressed(TIFF* tiff) { return tiffCompression(tiff) != COMPRESSION_NONE; }

}  // namespace

// Stored rows, in increasing order. A row that does not decode reads as
// zeros, and the source keeps why (the first failure).
class TiffRowSource {
public:
    explicit TiffRowSource(TIFF* tiff) : _compressed(tiffCompressed(tiff)) {}
    virtual ~TiffRowSource() = default;
    // Row ROW, judged afresh whether the file ends before it (rowPastEnd).
    const uint8_t* give(int32_t row) {
        _pastEnd = false;
        _given = true;
        return this->row(row);
    }
    // Whether the last row handed out is the file's (else zeros).
    bool rowGiven() const { return _given; }
    // The bytes of every row handed out.
    virtual int64_t rowBytes() const = 0;
    const std::string& failure() const { return _failure; }
    // The last row handed out is one the file ends before, and so are all
    // after it: its strip (or band of tiles) gave none of it, and nothing
    // later in the file can give rows. Uncompressed, neither its strip nor
    // any later one lies whole inside the file (a strip the end of the file
    // cuts still gives the rows before the cut). Compressed, its strip or
    // band decoded short, and no later strip, or tile of a later band, lies
    // whole inside the file (libtiff decodes nothing of one the end cuts).
    // Uncompressed tiles never end the rows.
    bool rowPastEnd() const { return _pastEnd; }

protected:
    virtual const uint8_t* row(int32_t row) = 0;
    bool compressed() const { return _compressed; }
    void fail(const std::string& why) {
        if (_failure.empty())
            _failure = why;
    }
    // For a row of strip STRIP (of any plane) that its bytes did not give.
    void notGiven(TIFF* tiff, uint32_t strip) {
        placeEnd(tiff, strip % std::max<uint32_t>(TIFFNumberOfStrips(tiff) / tiffPlanes(tiff), 1), false);
    }
    // For a row of band BAND of tiles (counted within a plane) that none of
    // its tiles gave.
    void bandNotGiven(TIFF* tiff, uint32_t band) { placeEnd(tiff, band, true); }
    // Whether a compressed band of tiles BAND that decoded short would end
    // the rows: only then does it matter how far it decoded.
    bool shortBandEnds(TIFF* tiff, uint32_t band) { return _compressed && int64_t{band} >= lastInFile(tiff, true); }

private:
    void placeEnd(TIFF* tiff, uint32_t at, bool tiles) {
        _given = false;
        if (_compressed)
            _pastEnd = int64_t{at} >= lastInFile(tiff, tiles);
        else
            _pastEnd = !tiles && int64_t{at} > lastInFile(tiff, tiles);
    }
    int64_t lastInFile(TIFF* tiff, bool tiles) {
        // Found once, when first needed.
        if (_lastInFile == kNotFound && tiles)
            _lastInFile = _compressed ? tiffLastBandInFile(tiff) : -1;
        else if (_lastInFile == kNotFound)
            _lastInFile = tiffLastStripInFile(tiff);
        return _lastInFile;
    }

    bool _pastEnd = false;
    bool _given = true;
    static constexpr int64_t kNotFound = -2;
    std::string _failure;
    int64_t _lastInFile = kNotFound;
    bool _compressed;
};

namespace {

// Bytes of VALUE, refusing sizes that cannot be real.
std::vector<uint8_t> filledBuffer(int64_t bytes, uint8_t value) {
    if (bytes < 0 || bytes > (int64_t{1} << 31))
        throw std::bad_alloc();
    return std::vector<uint8_t>(static_cast<size_t>(bytes), value);
}

std::vector<uint8_t> zeroedBuffer(int64_t bytes) { return filledBuffer(bytes, 0); }

// How many of the first bytes of DECODED, a decode of BYTES into zeros that
// did not end cleanly, its decoder wrote (the rest are the zeros): DECODE
// runs again, quietly, into bytes of ones, which keep their value where it
// writes nothing; decoders write from the start. Its rows of ROW_BYTES
// bytes hold ROW_BITS bits of samples; the bits after them are not
// compared, as decoders that write runs of bits (CCITT) leave them as they
// were.
template <class Decode>
int64_t writtenBytes(TIFF* tiff, const uint8_t* decoded, int64_t bytes, int64_t rowBytes, int64_t rowBits,
                     Decode decode) {
    std::vector<uint8_t> again = filledBuffer(bytes, 0xFF);
    quietTiffMessages(tiff, true);
    decode(again.data());
    quietTiffMessages(tiff, false);
    const int64_t padding = rowBytes * 8 - rowBits;
    const auto used = static_cast<uint8_t>(padding > 0 && padding < 8 ? 0xFF << padding : 0xFF);
    for (int64_t at = 0;; ++at) {
        at = std::mismatch(decoded + at, decoded + bytes, again.data() + at).first - decoded;
        // A difference in the padding of a row's last byte alone is passed.
        if (at >= bytes || used == 0xFF || at % rowBytes != rowBytes - 1 || ((decoded[at] ^ again[at]) & used) != 0)
            return at;
    }
}

// The bits of samples in a stored row of a tile.
int64_t storedTileRowBits(TIFF* tiff) {
    uint32_t width = 0;
    uint16_t samples = 1, bits = 1;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    return int64_t{width} * samples * bits;
}

// The first BYTES of DATA up to and with the last that is not zero.
int64_t upToLastNonZero(const uint8_t* data, int64_t bytes) {
    while (bytes > 0 && data[bytes - 1] == 0)
        --bytes;
    return bytes;
}

// The first BYTES of BUFFER zeroed; the buffer grows when it holds fewer,
// and keeps its largest size.
void zeroFirst(std::vector<uint8_t>& buffer, int64_t bytes) {
    if (bytes > static_cast<int64_t>(buffer.size()))
        buffer = zeroedBuffer(bytes);
    else
        std::fill(buffer.begin(), buffer.begin() + bytes, 0);
}

uint32_t rowsPerStrip(TIFF* tiff, int32_t height) {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 || rows > static_cast<uint32_t>(height) ? static_cast<uint32_t>(height) : rows;
}

// Whole strips decoded at once, each only as far as its stored bytes can
// fill it; the buffer grows to the largest strip read. For the codings
// libtiff does not decode a row at a time, and PackBits strips whose runs
// cross rows. The strips of plane PLANE where samples lie in separate
// planes.
class StripSource : public TiffRowSource {
public:
    StripSource(TIFF* tiff, int32_t height, const TiffDataBound& bound, uint16_t plane = 0)
        : TiffRowSource(tiff), _tiff(tiff), _first(TIFFComputeStrip(tiff, 0, plane)),
          _height(static_cast<uint32_t>(height)),
          _rows(rowsPerStrip(tiff, height)), _lineBytes(std::max<int64_t>(TIFFScanlineSize64(tiff), 0)),
          _stripBytes(TIFFVStripSize64(tiff, _rows)), _fileSize(tiffFileSize(tiff)), _bound(bound) {}
    const uint8_t* row(int32_t row) override {
        // Counted within the plane, and among all strips.
        const uint32_t strip = static_cast<uint32_t>(row) / _rows;
        const uint32_t stored = _first + strip;
        if (strip != _current) {
            // The strip's rows, fewer in the last one.
            const uint64_t rows = std::min<uint64_t>(_rows, _height - uint64_t{strip} * _rows);
            const uint64_t wanted = rows * static_cast<uint64_t>(_lineBytes);
            const int64_t bytes = _bound.fill(_stripBytes, tiffStoredBytes(_tiff, stored, _fileSize), _lineBytes);
            zeroFirst(_strip, bytes);
            _given = static_cast<uint64_t>(bytes);
            tmsize_t got = 0;
            const bool clean = readCleanly(_tiff, [&] {
                got = bytes > 0 ? TIFFReadEncodedStrip(_tiff, stored, _strip.data(), static_cast<tmsize_t>(bytes)) : 0;
                return got >= 0;
            });
            if (!clean || static_cast<uint64_t>(got) < wanted) {
                fail(tiffStripFailure(_tiff, stored));
                // A strip that decoded short gives the whole rows its
                // decoder wrote, as far as its last byte that is not zero
                // tells (it is decoded once): the row the decoder could not
                // finish is left out.
                if (!clean && _lineBytes > 0)
                    _given = static_cast<uint64_t>(upToLastNonZero(_strip.data(), bytes) / _lineBytes * _lineBytes);
            }
            _current = strip;
        }
        const uint64_t at = uint64_t{static_cast<uint32_t>(row) % _rows} * static_cast<uint64_t>(_lineBytes);
        if (at + static_cast<uint64_t>(_lineBytes) <= _given)
            return _strip.data() + at;
        notGiven(_tiff, strip);
        _zeros.assign(static_cast<size_t>(_lineBytes), 0);
        return _zeros.data();
    }
    int64_t rowBytes() const override { return _lineBytes; }

private:
    TIFF* _tiff;
    uint32_t _first;  // the plane's first strip
    uint32_t _height;
    uint32_t _rows;
    int64_t _lineBytes;
    int64_t _stripBytes;
    int64_t _fileSize;
    TiffDataBound _bound;
    std::vector<uint8_t> _strip;
    // The bytes of the strip's rows given.
    uint64_t _given = 0;
    std::vector<uint8_t> _zeros;
    uint32_t _current = UINT32_MAX;
};

// Rows read one at a time. A strip libtiff cannot read gives zero rows,
// and libtiff is not asked again for the rest of its rows. An uncompressed
// strip the file ends inside gives the rows it holds whole, each read from
// the file alone. A JPEG-coded strip whose data ends before its rows gives
// those before the row of coded blocks being decoded when libjpeg tells.
// A fax row libtiff answers as read is given as its decoder made it, even
// where the decoder reported damage (a row of the wrong length, a code
// that is none), which is told; a row in which its data ended, or that
// met the end of the coded rows, or that libtiff does not read, ends the
// strip's rows.
// A PackBits run crossing from one row into the next, which libtiff's row
// decoder cuts short, has its strip decoded whole from that row on, as the
// codings decoded a strip at a time are (the strip's size kept within the
// buffer limit): the rows before it are right, as the run harms only the
// row it crosses into. Later strips are read a row at a time again. A run
// cut short in a strip's last row reached past the strip's end, which
// harms no row. The rows of plane PLANE where samples lie in separate
// planes; uncompressed, each read from the file where it lies, as libtiff
// would read a plane's whole strip for its first row (it splits one large
// strip into small ones for contiguous samples alone).
class ScanlineSource : public TiffRowSource {
public:
    ScanlineSource(TIFF* tiff, int32_t height, int32_t width, const TiffDataBound& bound, uint16_t plane = 0)
        : TiffRowSource(tiff), _tiff(tiff), _plane(plane), _fromFile(!compressed() && tiffPlanes(tiff) > 1),
          _line(zeroedBuffer(TIFFScanlineSize64(tiff))),
          _height(static_cast<uint32_t>(height)), _width(width), _rows(rowsPerStrip(tiff, height)),
          _fileSize(tiffFileSize(tiff)), _bound(bound), _counts(tiffMessageCounts(tiff)),
          _compression(tiffCompression(tiff)), _fax(tiffFaxCoded(_compression)) {}
    const uint8_t* row(int32_t row) override {
        const uint32_t strip = TIFFComputeStrip(_tiff, static_cast<uint32_t>(row), _plane);
        if (strip == _wholeStrip)
            return wholeStripRow(strip, row);
        if (!_line.empty() && _failedStrips.count(strip) == 0) {
            if (heldWhole(strip, static_cast<uint32_t>(row))) {
                // A read, done or not, leaves the line written.
                _zero = false;
                const Read read = readRow(strip, static_cast<uint32_t>(row));
                if (read == Read::kGiven)
                    return _line.data();
                if (read == Read::kRunCrossed && decodesWhole(strip))
                    return wholeStripRow(strip, row);
                _failedStrips.insert(strip);
            }
            if (failure().empty())
                fail(tiffStripFailure(_tiff, strip));
        }
        // The line is zeroed once for a run of rows not given.
        if (!_zero) {
            std::fill(_line.begin(), _line.end(), 0);
            _zero = true;
        }
        notGiven(_tiff, strip);
        return _line.data();
    }
    int64_t rowBytes() const override { return static_cast<int64_t>(_line.size()); }

private:
    enum class Read { kGiven, kNotGiven, kRunCrossed };
    static Read given(bool done) { return done ? Read::kGiven : Read::kNotGiven; }

    // Reads ROW of STRIP into the line.
    Read readRow(uint32_t strip, uint32_t row) {
        const auto bytes = static_cast<int64_t>(_line.size());
        if (_cut || _fromFile)
            return given(readHeldTiffData(_tiff, strip, uint64_t{row % _rows} * static_cast<uint64_t>(bytes), bytes,
                                          _line.data()));
        // The counts as the row's read starts: read again only where
        // something was reported since the last row.
        if (_seen.reports != _counts.reports)
            _seen = _counts;
        const bool done = TIFFReadScanline(_tiff, _line.data(), row, _plane) == 1;
        if (_counts.reports == _seen.reports)
            return given(done);
        const TiffMessageCounts before = _seen;
        _seen = _counts;
        if (_counts.runsCut != before.runsCut && !lastOfStrip(row))
            return Read::kRunCrossed;
        if (_fax)
            return given(done && faxRowHeld(strip, before));
        if (done && _counts.dataEnds != before.dataEnds) {
            // libjpeg decodes a row of blocks when its first row is asked
            // for, or (rows it smooths with the next) a row or two before:
            // the strip's rows end before the row of blocks after ROW's
            // first.
            const uint32_t block = tiffJpegBlockRows(_tiff);
            const uint64_t end = (uint64_t{row % _rows} + block - 1) / block * block;
            const uint64_t first = uint64_t{row} / _rows * _rows;
            if (first + end < std::min<uint64_t>(first + _rows, _height)) {
                _ended = strip;
                _endedAt = static_cast<uint32_t>(end);
                fail(tiffStripFailure(_tiff, strip));
            }
            return given(first + end > row);
        }
        return given(done && _counts.errors == before.errors);
    }
    bool lastOfStrip(uint32_t row) const { return row % _rows == _rows - 1 || row + 1 == _height; }
    // Whether a fax row of STRIP just read, libtiff having reported BEFORE
    // before it, holds the file's data. Not where the data ended during it;
    // nor where, without a code that is none, an end of line came in Group 4
    // data (its end of data: libtiff's decoder stops there, and a strip
    // decoded whole ends there), or came before the row's first pixel in
    // run-length data the file ends inside (the zeros read past its end
    // decode as such rows). Elsewhere an end of line cuts a row short as
    // damage libtiff decodes, and the rows after it are coded again. A row
    // that holds the data but whose decoder reported damage is told of.
    bool faxRowHeld(uint32_t strip, const TiffMessageCounts& before) {
        const TiffMessageCounts& now = _counts;
        if (now.fax.dataEnds != before.fax.dataEnds)
            return false;
        if (now.fax.errors == before.fax.errors &&
            ((_compression == COMPRESSION_CCITTFAX4 && now.fax.endsOfLine != before.fax.endsOfLine) ||
             ((_compression == COMPRESSION_CCITTRLE || _compression == COMPRESSION_CCITTRLEW) &&
              now.fax.uncodedRows != before.fax.uncodedRows && !tiffStrilePlace(_tiff, strip, _fileSize).whole())))
            return false;
        if (now.errors != before.errors && failure().empty())
            fail(tiffStripFailure(_tiff, strip));
        return true;
    }
    // Whether STRIP, whose rows crossed by a run are not given a row at a
    // time, is decoded whole from now on: not when it holds more than the
    // buffer limit.
    bool decodesWhole(uint32_t strip) {
        const int64_t bytes = TIFFVStripSize64(_tiff, _rows);
        if (!fitsBufferLimit(bytes)) {
            fail(bufferLimitText("TIFF", _height, _width, "one strip", bytes));
            return false;
        }
        if (_whole == nullptr)
            _whole = std::make_unique<StripSource>(_tiff, static_cast<int32_t>(_height), _bound, _plane);
        _wholeStrip = strip;
        return true;
    }
    // ROW of STRIP, the strip decoded whole.
    const uint8_t* wholeStripRow(uint32_t strip, int32_t row) {
        const uint8_t* stored = _whole->give(row);
        if (!_whole->failure().empty())
            fail(_whole->failure());
        if (!_whole->rowGiven())
            notGiven(_tiff, strip);
        return stored;
    }
    // Whether the file holds the stored bytes of ROW of STRIP whole (a
    // compressed strip's rows count up to where its decoder tells its data
    // ended). The strip an uncompressed file ends inside is told of even
    // where it holds all its rows; rows read from the file where they lie
    // judge it by the file as it is when the strip is first read (libtiff,
    // reading the whole strip, would find it cut).
    bool heldWhole(uint32_t strip, uint32_t row) {
        if (compressed())
            return strip != _ended || row % _rows < _endedAt;
        if (strip != _placed) {
            _placed = strip;
            const int64_t held = tiffCutDataHeld(_tiff, strip, _fromFile ? tiffFileSize(_tiff) : _fileSize);
            _cut = held >= 0;
            if (_cut && failure().empty())
                fail(tiffStripFailure(_tiff, strip));
            _wholeRows = held < 0 ? UINT32_MAX
                                  : static_cast<uint32_t>(std::min<int64_t>(
                                        held / static_cast<int64_t>(_line.size()), UINT32_MAX));
        }
        return row % _rows < _wholeRows;
    }

    TIFF* _tiff;
    uint16_t _plane;
    bool _fromFile;
    std::vector<uint8_t> _line;
    uint32_t _height;
    int32_t _width;
    uint32_t _rows;
    int64_t _fileSize;
    TiffDataBound _bound;
    std::set<uint32_t> _failedStrips;
    bool _zero = true;  // the line holds zeros
    // The strip last placed, whether the file ends inside it, and the rows
    // of it the file holds whole.
    uint32_t _placed = UINT32_MAX;
    bool _cut = false;
    uint32_t _wholeRows = UINT32_MAX;
    // The last JPEG-coded strip whose data ended before its rows, and the
    // first of its rows not given.
    uint32_t _ended = UINT32_MAX;
    uint32_t _endedAt = 0;
    // The strip decoded whole for a run crossing its rows, and its source.
    uint32_t _wholeStrip = UINT32_MAX;
    std::unique_ptr<StripSource> _whole;
    // What libtiff reported on the handle so far, and as last seen.
    const TiffMessageCounts& _counts;
    TiffMessageCounts _seen;
    uint16_t _compression;
    bool _fax;
};

// Whether libjpeg tells that its data ends, decoding ROWS rows of strip
// STRIP of TIFF's frame on a handle of its own, quietly, in the colours the
// RGBA conversion asks of libjpeg: the old-style coding does not start a
// strip again cleanly on a handle that decoded it.
bool dataEndsDecoding(TIFF* tiff, uint32_t strip, uint32_t rows) {
    const TiffHandle own = openTiffForReading(TIFFFileName(tiff), static_cast<int32_t>(TIFFCurrentDirectory(tiff)));
    if (own == nullptr)
        return true;
    TIFF* fresh = own.get();
    quietTiffMessages(fresh, true);
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(fresh, TIFFTAG_PHOTOMETRIC, &photometric);
    if (tiffCompression(fresh) == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(fresh, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const int64_t bytes = TIFFVStripSize64(fresh, rows);
    std::vector<uint8_t> decoded = zeroedBuffer(bytes);
    TIFFReadEncodedStrip(fresh, strip, decoded.data(), static_cast<tmsize_t>(bytes));
    return tiffDataEndCount(fresh) != 0;
}

// The rows of STRIP, of ROWS rows, before the row of JPEG-coded blocks in
// which libjpeg tells its data ends: the fewest rows whose decoding tells
// are found by decoding the strip again, quietly, for more or fewer rows,
// and the row of blocks being decoded for the last of them is the first not
// given (as a strip read row by row ends).
uint32_t rowsBeforeDataEnds(TIFF* tiff, uint32_t strip, uint32_t rows) {
    const auto tells = [&](uint32_t count) { return dataEndsDecoding(tiff, strip, count); };
    uint32_t fewest = rows + 1;
    if (tells(rows)) {
        fewest = rows;
        for (uint32_t low = 1; low < fewest;) {
            const uint32_t middle = low + (fewest - low) / 2;
            if (tells(middle))
                fewest = middle;
            else
                low = middle + 1;
        }
    }
    const uint32_t block = tiffJpegBlockRows(tiff);
    return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{fewest} - 1 + block - 1) / block * block, rows));
}

// A frame's samples in separate planes, read a strip or a tile of each
// plane the rows are made from (tiffPlanesUsed: the others are neither read
// nor judged) at a time: each plane's part is decoded on its own, from the
// file's bytes read at their place, and libtiff's conversion of separate
// samples puts the planes together as RGBA rows, an unassociated alpha
// kept as stored (not multiplied into the colours) and an alpha the frame
// drops made opaque. The rows given are those every such plane gives, as a
// part of all the samples would give them, and a failure names the first
// such plane whose part the file lacks or that does not decode, with that
// part's own byte count:
// - uncompressed, a part gives the rows its byte count and the file hold
//   whole, as far as the file reaches when they are read (a file cut
//   meanwhile gives fewer); a part the file does not hold whole is told of
//   even where it holds all the rows;
// - compressed, a part the file does not hold whole gives none (libtiff
//   decodes nothing of it, and a file cut meanwhile gives the same), one
//   it holds gives the rows its bytes can fill at most, however far each
//   decodes; where libjpeg tells its data ended, a strip gives the rows
//   before the row of coded blocks where it ended and a tile none (libtiff
//   decodes a tile in one call).
class SeparatePlanes {
public:
    SeparatePlanes(TIFF* tiff, bool tiles, const TiffDataBound& bound)
        : _tiff(tiff), _tiles(tiles), _compressed(tiffCompressed(tiff)), _bound(bound), _planes(tiffPlanes(tiff)),
          _used(tiffPlanesUsed(tiff)),
          _rowBytes(std::max<int64_t>(tiles ? TIFFTileRowSize64(tiff) : TIFFScanlineSize64(tiff), 0)),
          _parts(_planes), _samples(_planes) {
        char message[1024] = "";
        _begun = TIFFRGBAImageOK(tiff, message) != 0 && TIFFRGBAImageBegin(&_image, tiff, 0, message) != 0;
        _message = message;
        if (!_begun)
            return;
        // Gray and palette samples are one plane; the alpha (or, for
        // separated inks, the black) follows the colours.
        _colours = tiffColourSamples(_image.photometric) == 1 ? 1 : 3;
        _alpha = _image.alpha != 0;
        // libtiff puts separate gray samples together as stored, where it
        // turns contiguous ones over for min-is-white (0 white).
        _turned = _colours == 1 && _image.photometric == PHOTOMETRIC_MINISWHITE;
        if (_image.isContig != 0 || _image.put.separate == nullptr || _planes < _colours + (_alpha ? 1u : 0u)) {
            TIFFRGBAImageEnd(&_image);
            _begun = false;
            _message = "its " + std::to_string(_planes) + " planes are not samples libtiff converts to RGBA";
            return;
        }
        // libtiff multiplies an unassociated alpha into the colours through
        // this table (alpha x 256 + colour); made the identity, the colours
        // stay as stored.
        if (_image.alpha == EXTRASAMPLE_UNASSALPHA && _image.UaToAa != nullptr)
            for (uint32_t alpha = 0; alpha < 256; ++alpha)
                for (uint32_t colour = 0; colour < 256; ++colour)
                    _image.UaToAa[alpha << 8 | colour] = static_cast<uint8_t>(colour);
    }
    ~SeparatePlanes() {
        if (_begun)
            TIFFRGBAImageEnd(&_image);
    }
    SeparatePlanes(const SeparatePlanes&) = delete;
    SeparatePlanes& operator=(const SeparatePlanes&) = delete;

    // The planes whose parts are read.
    uint32_t planesRead() const { return static_cast<uint32_t>(_used.planes.size()); }
    const std::vector<uint32_t>& planesUsed() const { return _used.planes; }
    // Whether libtiff converts the samples, and why not.
    bool converts() const { return _begun; }
    const std::string& whyNot() const { return _message; }

    // The parts of ROWS rows at X, Y in every plane read, the file being
    // FILE_SIZE bytes: the rows that all can give at most, before any is
    // read, by where the file holds them and what their bytes can decode to.
    uint32_t place(uint32_t x, uint32_t y, uint32_t rows, int64_t fileSize) {
        _x = x;
        _y = y;
        _rows = rows;
        _most = rows;
        for (const uint32_t plane : _used.planes) {
            Part& part = _parts[plane];
            const auto sample = static_cast<uint16_t>(plane);
            part.strile = _tiles ? TIFFComputeTile(_tiff, x, y, 0, sample) : TIFFComputeStrip(_tiff, y, sample);
            const TiffStrilePlace place = tiffStrilePlace(_tiff, part.strile, fileSize);
            const auto held = static_cast<int64_t>(place.held);
            int64_t can = _rowBytes == 0 ? 0 : held / _rowBytes;
            if (_compressed)
                can = place.whole() ? _bound.most(held) / std::max<int64_t>(_rowBytes, 1) : 0;
            part.lacking = can < rows || !place.whole();
            _most = static_cast<uint32_t>(std::min<int64_t>(_most, can));
        }
        return _most;
    }

    // What the parts last placed gave.
    struct Given {
        uint32_t rows = 0;     // the rows given
        uint32_t decoded = 0;  // the rows whose samples put puts together
        std::string failure;   // why some part is told of, naming it
    };
    // Reads the parts last placed, or (not WANTED) only tells why they
    // give nothing.
    Given read(bool wanted = true) {
        Given given;
        given.rows = _most;
        const bool decode = wanted && _begun && _most > 0;
        given.decoded = decode ? _most : 0;
        if (!_begun)
            TIFFErrorExtR(_tiff, TIFFFileName(_tiff), "%s", _message.c_str());
        const int64_t bytes = int64_t{_most} * _rowBytes;
        for (const uint32_t plane : _used.planes) {
            const Part& part = _parts[plane];
            bool told = part.lacking;
            if (decode) {
                std::vector<uint8_t>& samples = _samples[plane];
                zeroFirst(samples, bytes);
                const uint32_t rows = _compressed ? decodePart(part.strile, samples.data(), bytes, told)
                                                  : readPart(part.strile, samples.data(), bytes);
                told = told || rows < _most;
                given.rows = std::min(given.rows, rows);
                given.decoded = std::min(given.decoded, rows);
            }
            // The decoder's words are those of this part while no other
            // part has been read since.
            if (told && given.failure.empty())
                given.failure = failureOf(part.strile);
        }
        if (!decode && given.failure.empty())
            given.failure = failureOf(_parts[0].strile);
        return given;
    }

    // Puts the first ROWS rows of the planes last read together as RGBA
    // into RASTER, of WIDTH pixels a row (a strip's, or a tile's) and
    // RASTER_ROWS rows, bottom-up as libtiff's RGBA rasters are: the part's
    // first row is the raster's last.
    void put(uint8_t* raster, uint32_t width, uint32_t rasterRows, uint32_t rows) {
        if (!_begun || rows == 0 || rasterRows < rows)
            return;
        std::vector<const uint8_t*> samples(_planes, nullptr);
        for (const uint32_t plane : _used.planes)
            samples[plane] = _samples[plane].data();
        putSamples(raster + size_t{rasterRows - 1} * width * 4, _x, _y, width, rows, samples.data());
    }
    // Puts row Y of WIDTH pixels together as RGBA into ROW from SAMPLES,
    // each plane's row of samples by its number (those of the planes read).
    void putRow(uint8_t* row, uint32_t y, uint32_t width, const uint8_t* const* samples) {
        if (_begun)
            putSamples(row, 0, y, width, 1, samples);
    }

private:
    struct Part {
        uint32_t strile = 0;
        // The file lacks some of its bytes, or they cannot give all the rows.
        bool lacking = false;
    };

    // Reads BYTES of uncompressed part STRILE into OUT: the rows read whole.
    uint32_t readPart(uint32_t strile, uint8_t* out, int64_t bytes) {
        const int64_t got = readHeldTiffRows(_tiff, strile, 0, bytes, _rowBytes, out, _stored);
        return got > 0 ? static_cast<uint32_t>(got / _rowBytes) : 0;
    }
    // Decodes BYTES of compressed part STRILE into OUT, TOLD when it does not
    // decode them all: the rows it gives.
    uint32_t decodePart(uint32_t strile, uint8_t* out, int64_t bytes, bool& told) {
        const uint64_t errors = tiffErrorCount(_tiff);
        const uint64_t ends = tiffDataEndCount(_tiff);
        const tmsize_t got = _tiles ? TIFFReadEncodedTile(_tiff, strile, out, static_cast<tmsize_t>(bytes))
                                    : TIFFReadEncodedStrip(_tiff, strile, out, static_cast<tmsize_t>(bytes));
        // libjpeg's warnings that its data ended are counted as errors too.
        const uint64_t ended = tiffDataEndCount(_tiff) - ends;
        const bool failed = got < bytes || tiffErrorCount(_tiff) - errors > ended;
        told = told || failed;
        // The file cut since the part was placed.
        if (failed && !tiffStrilePlace(_tiff, strile, tiffFileSize(_tiff)).whole())
            return 0;
        if (ended == 0)
            return _most;
        // Data told to end past the part's last row costs no row.
        const uint32_t before = _tiles ? 0 : rowsBeforeDataEnds(_tiff, strile, _rows);
        told = told || before < _rows;
        return std::min(before, _most);
    }
    std::string failureOf(uint32_t strile) const {
        return _tiles ? tiffTileFailure(_tiff, strile) : tiffStripFailure(_tiff, strile);
    }
    // ROWS rows of WIDTH pixels at X, Y from SAMPLES (by plane) as RGBA,
    // the first at LAST_ROW and each next one a row before it.
    void putSamples(uint8_t* lastRow, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                    const uint8_t* const* samples) {
        // libtiff reads the samples and writes nothing through them.
        const auto plane = [&](uint32_t index) { return const_cast<uint8_t*>(samples[index]); };
        uint8_t* red = plane(0);
        uint8_t* green = _colours == 1 ? red : plane(1);
        uint8_t* blue = _colours == 1 ? red : plane(2);
        // The alpha libtiff takes: the frame's own, the inks' black, or
        // (an alpha the frame drops, not read) the red samples standing in
        // for it, made opaque below.
        const bool inks = _image.photometric == PHOTOMETRIC_SEPARATED;
        const bool dropped = _alpha && !inks && _used.alpha < 0;
        // An alpha libtiff does not take (an extra sample of no stated kind
        // after gray) is the frame's all the same, put in below.
        const bool own = !_alpha && _used.alpha >= 0;
        uint8_t* alpha = !_alpha ? nullptr : _used.alpha >= 0 ? plane(static_cast<uint32_t>(_used.alpha))
                                         : inks               ? plane(_colours)
                                                              : red;
        _image.put.separate(&_image, reinterpret_cast<uint32_t*>(lastRow), x, y, width, rows, 0,
                            -2 * static_cast<int32_t>(width), red, green, blue, alpha);
        for (uint32_t row = 0; (dropped || own) && row < rows; ++row) {
            uint8_t* pixel = lastRow - size_t{row} * width * 4;
            const uint8_t* stored = own ? samples[_used.alpha] + size_t{row} * static_cast<size_t>(_rowBytes) : nullptr;
            for (uint32_t i = 0; i < width; ++i, pixel += 4)
                pixel[3] = !own ? 255 : _image.bitspersample == 16 ? wideAlpha(stored, i) : stored[i];
        }
        // Min-is-white gray turned over (255 - v), as contiguous gray is; the
        // alpha stays as it is. A pixel's colour bytes flipped at once.
        static constexpr uint8_t kColourBytes[4] = {0xFF, 0xFF, 0xFF, 0};
        uint32_t colours = 0;
        std::memcpy(&colours, kColourBytes, 4);
        for (uint32_t row = 0; _turned && row < rows; ++row) {
            uint8_t* pixel = lastRow - size_t{row} * width * 4;
            for (uint32_t i = 0; i < width; ++i, pixel += 4) {
                uint32_t word = 0;
                std::memcpy(&word, pixel, 4);
                word ^= colours;
                std::memcpy(pixel, &word, 4);
            }
        }
    }
    // Sample I of 16-bit samples, scaled to 8 bits as libtiff scales them.
    static uint8_t wideAlpha(const uint8_t* samples, uint32_t i) {
        uint16_t sample = 0;
        std::memcpy(&sample, samples + 2 * size_t{i}, 2);
        return static_cast<uint8_t>((sample + 128) / 257);
    }

    TIFF* _tiff;
    bool _tiles;
    bool _compressed;
    TiffDataBound _bound;
    uint32_t _planes;
    TiffPlanesUsed _used;
    int64_t _rowBytes;
    TIFFRGBAImage _image{};
    bool _begun = false;
    std::string _message;  // why libtiff cannot convert the samples
    // The planes libtiff takes as colours, and whether it takes an alpha.
    uint32_t _colours = 3;
    bool _alpha = false;
    // Min-is-white gray, whose samples libtiff puts together unturned.
    bool _turned = false;
    // The parts last placed (of the planes read), of ROWS rows at X, Y, and
    // the rows all can give.
    std::vector<Part> _parts;
    uint32_t _x = 0;
    uint32_t _y = 0;
    uint32_t _rows = 0;
    uint32_t _most = 0;
    // Each plane's samples, and the stored bytes of an uncompressed part.
    std::vector<std::vector<uint8_t>> _samples;
    std::vector<uint8_t> _stored;
};

// Strips converted to RGBA by libtiff; its raster is bottom-up. A strip is
// converted only for the rows its stored bytes can give, and the raster
// grows to the most rows converted. Uncompressed, the rows the strip holds
// whole are converted and given (the bytes past the end of the file read
// as zeros). With separate planes a strip of rows is one strip of each
// plane (see SeparatePlanes), and the rows it gives are those every plane
// gives, as a strip of all the samples would.
class RgbaStripSource : public TiffRowSource {
public:
    RgbaStripSource(TIFF* tiff, int32_t height, int32_t width, const TiffDataBound& bound)
        : TiffRowSource(tiff), _tiff(tiff), _height(static_cast<uint32_t>(height)),
          _width(static_cast<uint32_t>(width)), _rows(rowsPerStrip(tiff, height)),
          _lineBytes(std::max<int64_t>(TIFFScanlineSize64(tiff), 1)), _fileSize(tiffFileSize(tiff)), _bound(bound),
          _zeros(zeroedBuffer(int64_t{width} * 4)) {
        if (tiffPlanes(tiff) > 1)
            _planes = std::make_unique<SeparatePlanes>(tiff, false, bound);
    }
    const uint8_t* row(int32_t row) override {
        const uint32_t strip = static_cast<uint32_t>(row) / _rows;
        const uint32_t first = strip * _rows;
        if (strip != _current) {
            const uint32_t rows = std::min(_rows, _height - first);
            if (_planes != nullptr)
                readPlanes(first, rows);
            else
                convertStrip(first, rows);
            _current = strip;
        }
        const uint32_t inStrip = static_cast<uint32_t>(row) - first;
        if (inStrip >= _given) {
            notGiven(_tiff, strip);
            return _zeros.data();
        }
        return _raster.data() + size_t{_converted - 1 - inStrip} * _width * 4;
    }
    int64_t rowBytes() const override { return int64_t{_width} * 4; }

private:
    void convertStrip(uint32_t first, uint32_t rows) {
        const uint32_t strip = TIFFComputeStrip(_tiff, first, 0);
        const TiffStrilePlace place = tiffStrilePlace(_tiff, strip, _fileSize);
        const auto held = static_cast<int64_t>(place.held);
        // A subsampled block of rows may need a few rows' bytes more.
        const int64_t gives = compressed() ? std::min(_bound.most(held) / _lineBytes, int64_t{rows}) + 4
                            : place.whole() ? int64_t{rows}
                                            : held / _lineBytes;
        // A strip the file does not hold whole is told of even where it
        // holds all the rows.
        const bool lacking = gives < rows || !place.whole();
        _converted = static_cast<uint32_t>(std::clamp<int64_t>(gives, 0, rows));
        _given = _converted;
        zeroFirst(_raster, int64_t{_converted} * _width * 4);
        const uint64_t errors = tiffErrorCount(_tiff);
        const uint64_t ends = tiffDataEndCount(_tiff);
        // Uncompressed rows held whole are converted whatever the strip
        // lacks; compressed ones only where it can give all its rows.
        const bool padded = !compressed() && !place.whole() && place.count > 0;
        if (padded)
            padTiffReadsWithZeros(_tiff, place.offset, place.offset + place.count);
        const bool done = (_converted == rows || !compressed()) && convert(first);
        if (padded)
            padTiffReadsWithZeros(_tiff, 0, 0);
        const uint64_t ended = tiffDataEndCount(_tiff) - ends;
        if (ended > 0)
            _given = std::min(_given, rowsBeforeDataEnds(_tiff, strip, rows));
        // Data told to end past the strip's last row costs no row.
        if (!done || lacking || tiffErrorCount(_tiff) - errors > (_given == rows ? ended : 0))
            fail(tiffStripFailure(_tiff, strip));
    }

    void readPlanes(uint32_t first, uint32_t rows) {
        _converted = _planes->place(0, first, rows, _fileSize);
        zeroFirst(_raster, int64_t{_converted} * _width * 4);
        const SeparatePlanes::Given given = _planes->read();
        _planes->put(_raster.data(), _width, _converted, given.decoded);
        _given = given.rows;
        if (!given.failure.empty())
            fail(given.failure);
    }

    // What TIFFReadRGBAStrip does, for the converted rows only.
    bool convert(uint32_t first) {
        if (_converted == 0)
            return false;
        char message[1024] = "";
        TIFFRGBAImage image;
        if (TIFFRGBAImageOK(_tiff, message) == 0 || TIFFRGBAImageBegin(&image, _tiff, 0, message) == 0) {
            TIFFErrorExtR(_tiff, TIFFFileName(_tiff), "%s", message);
            return false;
        }
        image.row_offset = static_cast<int>(first);
        image.col_offset = 0;
        const int done = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(_raster.data()), _width, _converted);
        TIFFRGBAImageEnd(&image);
        return done == 1;
    }

    TIFF* _tiff;
    uint32_t _height;
    uint32_t _width;
    uint32_t _rows;
    int64_t _lineBytes;
    int64_t _fileSize;
    TiffDataBound _bound;
    std::unique_ptr<SeparatePlanes> _planes;
    std::vector<uint8_t> _raster;
    std::vector<uint8_t> _zeros;
    uint32_t _converted = 0;
    // The converted rows given: all, unless the strip's data ended early.
    uint32_t _given = 0;
    uint32_t _current = UINT32_MAX;
};

// Samples in separate planes, in strips libtiff decodes a row at a time:
// each plane the rows are made from is read a row at a time as contiguous
// strips are, through a handle of its own on the file (a handle decodes a
// compressed strip only onwards from its start, and refuses a row of
// another plane's strip once it has begun one), and each row's samples are
// put together as RGBA as SeparatePlanes puts them. A row is given where
// every such plane gives it, and the failure told is the first a plane
// tells, in row order.
class PlaneRowSource : public TiffRowSource {
public:
    PlaneRowSource(TIFF* tiff, int32_t height, int32_t width, const TiffDataBound& bound)
        : TiffRowSource(tiff), _tiff(tiff), _rows(rowsPerStrip(tiff, height)), _convert(tiff, false, bound),
          _row(zeroedBuffer(int64_t{width} * 4)), _samples(tiffPlanes(tiff), nullptr) {
        // The first plane read through the iterator's handle.
        for (const uint32_t plane : _convert.planesUsed()) {
            Plane read;
            read.number = plane;
            if (!_planes.empty()) {
                read.handle = openTiffAgain(tiff);
                if (read.handle == nullptr)
                    return;
            }
            read.rows = std::make_unique<ScanlineSource>(read.handle != nullptr ? read.handle.get() : tiff, height,
                                                         width, bound, static_cast<uint16_t>(plane));
            _planes.push_back(std::move(read));
        }
        _opened = true;
    }
    // Whether every plane's handle could be had.
    bool opened() const { return _opened; }
    const uint8_t* row(int32_t row) override {
        bool given = true;
        for (Plane& plane : _planes) {
            _samples[plane.number] = plane.rows->give(row);
            if (!plane.rows->failure().empty())
                fail(plane.rows->failure());
            given = given && plane.rows->rowGiven();
        }
        const uint32_t strip = static_cast<uint32_t>(row) / _rows;
        if (!_convert.converts() && failure().empty()) {
            TIFFErrorExtR(_tiff, TIFFFileName(_tiff), "%s", _convert.whyNot().c_str());
            fail(tiffStripFailure(_tiff, strip));
        }
        if (given && _convert.converts()) {
            _convert.putRow(_row.data(), static_cast<uint32_t>(row), static_cast<uint32_t>(_row.size() / 4),
                            _samples.data());
            _zero = false;
            return _row.data();
        }
        if (!given)
            notGiven(_tiff, strip);
        if (!_zero)
            std::fill(_row.begin(), _row.end(), 0);
        _zero = true;
        return _row.data();
    }
    int64_t rowBytes() const override { return static_cast<int64_t>(_row.size()); }

private:
    struct Plane {
        uint32_t number = 0;
        TiffHandle handle;  // none for the first
        std::unique_ptr<ScanlineSource> rows;
    };

    TIFF* _tiff;
    uint32_t _rows;
    SeparatePlanes _convert;
    std::vector<Plane> _planes;
    bool _opened = false;
    std::vector<uint8_t> _row;
    bool _zero = true;  // the row holds zeros
    // Each plane's samples of the row, by its number.
    std::vector<const uint8_t*> _samples;
};

// One band of tiles (a tile row of the image), decoded when its first row is
// asked for; rows are assembled from the tiles' rows. Each tile is held
// only as far as its stored bytes can fill it, and the band no further
// than the file's bytes can fill it: tiles sharing their data do not make
// a small file fill a large band. The tiles lie one after another in one
// buffer, which grows to the largest band read.
class TileBandSource : public TiffRowSource {
public:
    // RGBA: the tiles are converted by libtiff (bottom-up tile rasters);
    // tiles in separate planes, a tile of each plane (see SeparatePlanes).
    TileBandSource(TIFF* tiff, int32_t height, int32_t width, bool rgba, const TiffDataBound& bound)
        : TiffRowSource(tiff), _tiff(tiff), _height(static_cast<uint32_t>(height)),
          _width(static_cast<uint32_t>(width)), _rgba(rgba), _fileSize(tiffFileSize(tiff)), _bound(bound) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &_tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &_tileLength);
        if (_tileWidth == 0 || _tileLength == 0)
            throw std::bad_alloc();
        _across = _width / _tileWidth + (_width % _tileWidth != 0 ? 1 : 0);
        _tileBytes = rgba ? int64_t{_tileWidth} * _tileLength * 4 : TIFFTileSize64(tiff);
        _tileRowBytes = rgba ? int64_t{_tileWidth} * 4 : TIFFTileRowSize64(tiff);
        _storedRowBytes = TIFFTileRowSize64(tiff);
        _rowBytes = rgba ? int64_t{_width} * 4 : TIFFScanlineSize64(tiff);
        _tiles.assign(_across, Slot());
        _row = zeroedBuffer(_rowBytes);
        if (rgba && tiffPlanes(tiff) > 1)
            _planes = std::make_unique<SeparatePlanes>(tiff, true, bound);
    }
    const uint8_t* row(int32_t row) override {
        const uint32_t band = static_cast<uint32_t>(row) / _tileLength;
        if (band != _current) {
            if (_planes != nullptr)
                readPlanes(band * _tileLength);
            else
                readBand(band * _tileLength);
            _current = band;
        }
        const uint32_t inBand = static_cast<uint32_t>(row) % _tileLength;
        const uint32_t inTile = _rgba ? _tileLength - 1 - inBand : inBand;
        bool given = false;
        for (uint32_t i = 0; i < _across; ++i) {
            const Slot& tile = _tiles[i];
            given = given || inBand < tile.rows;
            const int64_t at = int64_t{i} * _tileRowBytes;
            const int64_t bytes = std::min(_tileRowBytes, _rowBytes - at);
            if (bytes <= 0)
                continue;
            const int64_t from = int64_t{inTile} * _tileRowBytes;
            // An RGBA tile's rows past those it holds are not given.
            if ((!_rgba || inBand < tile.rows) && from + bytes <= tile.bytes)
                std::memcpy(_row.data() + at, _band.data() + tile.at + from, static_cast<size_t>(bytes));
            else
                std::memset(_row.data() + at, 0, static_cast<size_t>(bytes));
        }
        if (!given)
            bandNotGiven(_tiff, band);
        return _row.data();
    }
    int64_t rowBytes() const override { return static_cast<int64_t>(_row.size()); }

private:
    // Where a tile lies in the band, how much of it is held, and how many
    // of its rows (from the top) its decoder wrote, a row partly.
    struct Slot {
        int64_t at = 0;
        int64_t bytes = 0;
        uint32_t tile = 0;
        uint32_t rows = 0;
        // Converted to RGBA: whether the file holds the tile whole, the
        // rows it holds whole (uncompressed), and the bytes of it the file
        // lacks, read as zeros.
        bool whole = true;
        uint32_t heldRows = 0;
        uint64_t padFrom = 0;
        uint64_t padTo = 0;
    };

    // For an RGBA tile: the bytes the file holds of it, and (uncompressed)
    // the rows it holds whole.
    int64_t placeRgbaTile(Slot& slot) {
        const TiffStrilePlace place = tiffStrilePlace(_tiff, slot.tile, _fileSize);
        slot.whole = place.whole();
        slot.heldRows = _tileLength;
        slot.padFrom = slot.padTo = 0;
        if (!compressed() && !place.whole()) {
            const int64_t rows = _storedRowBytes > 0 ? static_cast<int64_t>(place.held) / _storedRowBytes : 0;
            slot.heldRows = static_cast<uint32_t>(std::min<int64_t>(_tileLength, rows));
            if (place.count > 0) {
                slot.padFrom = place.offset;
                slot.padTo = place.offset + place.count;
            }
        }
        return static_cast<int64_t>(place.held);
    }

    void readBand(uint32_t y) {
        const uint32_t left = _height - y;
        const int64_t size = _tileLength >= left ? TIFFVTileSize64(_tiff, left) : TIFFTileSize64(_tiff);
        const int64_t whole = _rgba ? _tileBytes : std::min(size, _tileBytes);
        // What the band may hold, counted in decoded stored bytes.
        int64_t budget = _bound.most(_fileSize);
        int64_t held = 0;
        for (uint32_t i = 0; i < _across; ++i) {
            Slot& slot = _tiles[i];
            slot.tile = TIFFComputeTile(_tiff, i * _tileWidth, y, 0, 0);
            const int64_t stored = _rgba ? placeRgbaTile(slot) : tiffStoredBytes(_tiff, slot.tile, _fileSize);
            const int64_t decoded = std::min(_bound.fill(size, stored, _storedRowBytes), budget);
            budget -= decoded;
            // An RGBA tile is converted whole or not at all (uncompressed,
            // where it holds a row whole); a stored tile as far as its rows
            // can be filled.
            slot.bytes = decoded >= size || (_rgba && !compressed() && slot.heldRows > 0) ? whole : 0;
            if (!_rgba && slot.bytes == 0 && _storedRowBytes > 0)
                slot.bytes = decoded / _storedRowBytes * _storedRowBytes;
            slot.at = held;
            held += slot.bytes;
        }
        zeroFirst(_band, held);
        for (uint32_t i = 0; i < _across; ++i) {
            Slot& slot = _tiles[i];
            uint8_t* data = _band.data() + slot.at;
            const auto decode = [&](uint8_t* into) {
                return TIFFReadEncodedTile(_tiff, slot.tile, into, static_cast<tmsize_t>(slot.bytes));
            };
            // An uncompressed tile the file ends inside is read from the
            // file for the rows it holds whole (all that the slot holds),
            // and told of.
            const bool cut =
                slot.bytes > 0 && !_rgba && !compressed() && tiffCutDataHeld(_tiff, slot.tile, _fileSize) >= 0;
            const auto readWhole = [&] {
                return _rgba ? TIFFReadRGBATile(_tiff, i * _tileWidth, y, reinterpret_cast<uint32_t*>(data)) == 1
                             : decode(data) >= 0;
            };
            const uint64_t ends = tiffDataEndCount(_tiff);
            const bool padded = _rgba && slot.padTo > 0;
            if (padded)
                padTiffReadsWithZeros(_tiff, slot.padFrom, slot.padTo);
            const bool read = slot.bytes > 0 && (cut ? readHeldTiffData(_tiff, slot.tile, 0, slot.bytes, data)
                                                     : readCleanly(_tiff, readWhole));
            if (padded)
                padTiffReadsWithZeros(_tiff, 0, 0);
            // An RGBA tile converted at all counts whole; a compressed tile
            // that decoded short gives the rows it wrote (counted only where
            // its band could end the rows). A JPEG-coded tile whose data
            // libjpeg tells ended gives none: libtiff decodes a tile in one
            // call, so the row where it ended is not known.
            int64_t written = slot.bytes;
            const bool ended = tiffDataEndCount(_tiff) != ends;
            if (!read || slot.bytes < whole || cut || (_rgba && !slot.whole))
                fail(tiffTileFailure(_tiff, slot.tile));
            if (ended) {
                written = 0;
                std::memset(data, 0, static_cast<size_t>(slot.bytes));
            } else if (!read && !_rgba && slot.bytes > 0 && shortBandEnds(_tiff, y / _tileLength)) {
                written = writtenBytes(_tiff, data, slot.bytes, _storedRowBytes, storedTileRowBits(_tiff), decode);
            }
            const int64_t rowBytes = std::max<int64_t>(_storedRowBytes, 1);
            const int64_t rows = std::min<int64_t>((written + rowBytes - 1) / rowBytes, _tileLength);
            slot.rows = _rgba ? (written > 0 ? slot.heldRows : 0) : static_cast<uint32_t>(rows);
        }
    }

    // A band of tiles in separate planes: each tile of RGBA put together
    // from the planes' tiles, where the band's budget (compressed) lets
    // their bytes be decoded.
    void readPlanes(uint32_t y) {
        const uint32_t rows = std::min(_tileLength, _height - y);
        const int64_t planes = _planes->planesRead();
        int64_t budget = _bound.most(_fileSize);
        int64_t held = 0;
        for (uint32_t i = 0; i < _across; ++i) {
            Slot& slot = _tiles[i];
            const uint32_t most = _planes->place(i * _tileWidth, y, rows, _fileSize);
            const int64_t decoded = int64_t{most} * _storedRowBytes * planes;
            const bool fills = most > 0 && (!compressed() || decoded <= budget);
            if (fills && compressed())
                budget -= decoded;
            slot.bytes = fills ? _tileBytes : 0;
            slot.at = held;
            held += slot.bytes;
        }
        zeroFirst(_band, held);
        for (uint32_t i = 0; i < _across; ++i) {
            Slot& slot = _tiles[i];
            _planes->place(i * _tileWidth, y, rows, _fileSize);
            const SeparatePlanes::Given given = _planes->read(slot.bytes > 0);
            if (slot.bytes > 0)
                _planes->put(_band.data() + slot.at, _tileWidth, _tileLength, given.decoded);
            slot.rows = slot.bytes > 0 ? given.rows : 0;
            if (!given.failure.empty())
                fail(given.failure);
        }
    }

    TIFF* _tiff;
    uint32_t _height;
    uint32_t _width;
    bool _rgba;
    int64_t _fileSize;
    TiffDataBound _bound;
    std::unique_ptr<SeparatePlanes> _planes;
    uint32_t _tileWidth = 0;
    uint32_t _tileLength = 0;
    uint32_t _across = 0;
    int64_t _tileBytes = 0;
    int64_t _tileRowBytes = 0;
    int64_t _storedRowBytes = 0;
    int64_t _rowBytes = 0;
    std::vector<Slot> _tiles;
    std::vector<uint8_t> _band;
    std::vector<uint8_t> _row;
    uint32_t _current = UINT32_MAX;
};

// A sample of BITS bits at bit offset BIT, the first sample in the high bits.
inline uint32_t packedSample(const uint8_t* row, uint64_t bit, int32_t bits) {
    uint32_t value = 0;
    for (int32_t i = 0; i < bits; ++i, ++bit)
        value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return value;
}

}  // namespace

template <class Base>
TiffRowIteratorOf<Base>::TiffRowIteratorOf(const TiffIteratorSetup& setup, int32_t storageBits, RowKind rows,
                                           SourceKind source)
    : Base(setup.height, setup.width, storageBits), _setup(setup),
      // An iterator refused by the buffer limit has no rows: its file is
      // not opened and no stored rows are held for it.
      _tiff(setup.refusal.empty()
                ? openTiffForReading(setup.path, setup.directory, setup.mostAllocated)
                : nullptr),
      _kindOfRow(rows) {
    const int32_t bits = setup.samples.bitsPerSample;
    if (bits == 2 || bits == 4) {
        const bool palette = setup.samples.photometric == PHOTOMETRIC_PALETTE;
        for (int32_t i = 0; i < (1 << bits); ++i)
            _levels[i] = static_cast<uint8_t>(palette ? i : i * (255 / ((1 << bits) - 1)));
    }
    TIFF* tiff = _tiff.get();
    if (!setup.refusal.empty()) {
        this->refuseRows(setup.refusal);
        return;
    }
    if (tiff == nullptr) {
        this->refuseRows("TIFF file cannot be opened again to read its rows");
        return;
    }
    switch (source) {
    case SourceKind::kScanlines:
        _source = std::make_unique<ScanlineSource>(tiff, setup.height, setup.width, setup.bound);
        break;
    case SourceKind::kStrips:
        _source = std::make_unique<StripSource>(tiff, setup.height, setup.bound);
        break;
    case SourceKind::kRgbaStrips:
        if (tiffReadsPlanesByRow(tiff)) {
            auto planes = std::make_unique<PlaneRowSource>(tiff, setup.height, setup.width, setup.bound);
            if (!planes->opened()) {
                this->refuseRows("TIFF file cannot be opened again to read its rows");
                return;
            }
            _source = std::move(planes);
        } else {
            _source = std::make_unique<RgbaStripSource>(tiff, setup.height, setup.width, setup.bound);
        }
        break;
    case SourceKind::kTiles:
    case SourceKind::kRgbaTiles:
        _source = std::make_unique<TileBandSource>(tiff, setup.height, setup.width, source == SourceKind::kRgbaTiles,
                                                   setup.bound);
        break;
    }
}

template <class Base>
TiffRowIteratorOf<Base>::~TiffRowIteratorOf() = default;

template <class Base>
void TiffRowIteratorOf<Base>::readRow(int32_t row, uint8_t* out) {
    if (_source == nullptr)
        return;
    const uint8_t* stored = _source->give(row);
    if (!_source->failure().empty())
        this->failRead(_source->failure());
    if (_source->rowPastEnd())
        this->endRowsHere();
    const TiffFrameSamples& s = _setup.samples;
    const auto width = static_cast<size_t>(_setup.width);
    const size_t spp = s.samplesPerPixel;
    const int32_t bits = s.bitsPerSample;
    // What the conversion reads of a stored row; libtiff's rows can be
    // shorter (subsampled or inconsistent layouts), and read as zeros past
    // their end.
    const uint64_t needed = _kindOfRow == RowKind::kCopy ? uint64_t{width} * 4
                                                         : (uint64_t{width} * spp * static_cast<uint64_t>(bits) + 7) / 8;
    if (needed > static_cast<uint64_t>(_source->rowBytes())) {
        _padded.assign(needed, 0);
        std::memcpy(_padded.data(), stored, static_cast<size_t>(_source->rowBytes()));
        stored = _padded.data();
    }
    switch (_kindOfRow) {
    case RowKind::kBitonal: {
        const size_t bytes = (width + 7) / 8;
        if (spp == 1) {
            std::memcpy(out, stored, bytes);
        } else {
            std::memset(out, 0, bytes);
            for (size_t i = 0; i < width; ++i)
                if (packedSample(stored, uint64_t{i} * spp, 1) != 0)
                    out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
        if (!s.minIsWhite)
            for (size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(~out[i]);
        // Bits past the last pixel stay clear.
        if (width % 8 != 0)
            out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
        break;
    }
    case RowKind::kByte: {
        if (bits == 8 && spp == 1) {
            std::memcpy(out, stored, width);
        } else if (bits == 8) {
            for (size_t i = 0; i < width; ++i)
                out[i] = stored[i * spp];
        } else if (bits == 2 || bits == 4) {
            for (size_t i = 0; i < width; ++i)
                out[i] = _levels[packedSample(stored, uint64_t{i} * spp * bits, bits)];
        } else {
            for (size_t i = 0; i < width; ++i)
                out[i] = static_cast<uint8_t>(packedSample(stored, uint64_t{i} * spp * bits, bits));
        }
        if (s.minIsWhite) {
            const uint8_t top = bits >= 8 || bits == 2 || bits == 4 ? 255 : static_cast<uint8_t>((1 << bits) - 1);
            for (size_t i = 0; i < width; ++i)
                out[i] = static_cast<uint8_t>(top - out[i]);
        }
        break;
    }
    case RowKind::kWord: {
        auto* words = reinterpret_cast<uint16_t*>(out);
        if (bits == 16) {
            for (size_t i = 0; i < width; ++i)
                std::memcpy(&words[i], stored + 2 * i * spp, 2);
        } else {
            for (size_t i = 0; i < width; ++i)
                words[i] = static_cast<uint16_t>(packedSample(stored, uint64_t{i} * spp * bits, bits));
        }
        break;
    }
    case RowKind::kRgba: {
        if (s.grayAsColour()) {
            // Min-is-white gray turned over, as every gray row is.
            const uint8_t turn = s.minIsWhite ? 255 : 0;
            const int32_t alpha = s.alphaIndex;
            for (size_t i = 0; i < width; ++i) {
                const uint8_t* pixel = stored + i * spp;
                const auto gray = static_cast<uint8_t>(pixel[0] ^ turn);
                out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = gray;
                out[4 * i + 3] = alpha >= 0 && static_cast<size_t>(alpha) < spp ? pixel[alpha] : 255;
            }
        } else if (s.extraSamples == 1 && spp == 4) {
            std::memcpy(out, stored, width * 4);
        } else {
            const int32_t alpha = s.alphaIndex;
            for (size_t i = 0; i < width; ++i) {
                const uint8_t* pixel = stored + i * spp;
                out[4 * i] = pixel[0];
                out[4 * i + 1] = pixel[1];
                out[4 * i + 2] = pixel[2];
                out[4 * i + 3] = alpha >= 0 && static_cast<size_t>(alpha) < spp ? pixel[alpha] : 255;
            }
        }
        break;
    }
    case RowKind::kCopy:
        std::memcpy(out, stored, width * 4);
        break;
    }
}

template class TiffRowIteratorOf<CodecRowIterator>;
template class TiffRowIteratorOf<CodecSubRegionRowIterator>;

using Rows = TiffRowIterator::RowKind;
using Source = TiffRowIterator::SourceKind;
using RegionRows = TiffRowIteratorUC::RowKind;
using RegionSource = TiffRowIteratorUC::SourceKind;

TiffRowIteratorUC1Bit::TiffRowIteratorUC1Bit(const TiffIteratorSetup& setup)
    : TiffRowIteratorUC(setup, 1, RegionRows::kBitonal, RegionSource::kScanlines) {}
TiffRowIteratorUC8Bit::TiffRowIteratorUC8Bit(const TiffIteratorSetup& setup)
    : TiffRowIteratorUC(setup, 8, RegionRows::kByte, RegionSource::kScanlines) {}
TiffRowIteratorUC16Bit::TiffRowIteratorUC16Bit(const TiffIteratorSetup& setup)
    : TiffRowIteratorUC(setup, 16, RegionRows::kWord, RegionSource::kScanlines) {}
TiffRowIteratorUC32Bit::TiffRowIteratorUC32Bit(const TiffIteratorSetup& setup)
    : TiffRowIteratorUC(setup, 32, RegionRows::kRgba, RegionSource::kScanlines) {}
TiffRowIteratorUC32BitFloat::TiffRowIteratorUC32BitFloat(const TiffIteratorSetup& setup)
    : TiffRowIteratorUC(setup, 32, RegionRows::kCopy, RegionSource::kScanlines) {}

TiffRowIterator_8_8Bit::TiffRowIterator_8_8Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 8, Rows::kByte, Source::kScanlines) {}
TiffRowIterator_2n4_8Bit::TiffRowIterator_2n4_8Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 8, Rows::kByte, Source::kScanlines) {}
TiffRowIterator32Bit::TiffRowIterator32Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 32, Rows::kRgba, Source::kScanlines) {}

TiffRowIterator1Bit::TiffRowIterator1Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 1, Rows::kBitonal,
                      tiffDecodesRowByRow(setup.samples.compression) ? Source::kScanlines : Source::kStrips) {
    TIFF* tiff = _tiff.get();
    if (tiff == nullptr || setup.samples.compression == COMPRESSION_NONE || TIFFIsTiled(tiff) != 0)
        return;
    // One compressed strip whose byte count runs past the end of the file
    // (a common writer fault): decode the bytes that are there. No more
    // zeros are supplied than the decoded strip holds.
    if (rowsPerStrip(tiff, setup.height) != static_cast<uint32_t>(setup.height) || TIFFNumberOfStrips(tiff) != 1)
        return;
    const uint64_t offset = TIFFGetStrileOffset(tiff, 0);
    const uint64_t count = TIFFGetStrileByteCount(tiff, 0);
    const uint64_t size = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
    const auto decoded = static_cast<uint64_t>(std::max<int64_t>(TIFFStripSize64(tiff), 0));
    if (offset < size && count > size - offset && count - (size - offset) <= decoded)
        padTiffReadsWithZeros(tiff, offset, offset + count);
}

// PackBits, which libtiff decodes a row at a time.
TiffEncodedRowIterator_8_8Bit::TiffEncodedRowIterator_8_8Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 8, Rows::kByte, Source::kScanlines) {}
TiffEncodedRowIterator32Bit::TiffEncodedRowIterator32Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 32, Rows::kCopy, Source::kRgbaStrips) {}

TiffTileRowIterator1Bit::TiffTileRowIterator1Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 1, Rows::kBitonal, Source::kTiles) {}
TiffTileRowIterator_2n4_8Bit::TiffTileRowIterator_2n4_8Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 8, Rows::kByte, Source::kTiles) {}
TiffTileRowIterator_8_8Bit::TiffTileRowIterator_8_8Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 8, Rows::kByte, Source::kTiles) {}
TiffTileRowIterator32Bit::TiffTileRowIterator32Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 32, Rows::kRgba, Source::kTiles) {}
TiffEncodedTileRowIterator32Bit::TiffEncodedTileRowIterator32Bit(const TiffIteratorSetup& setup)
    : TiffRowIterator(setup, 32, Rows::kCopy, Source::kRgbaTiles) {}

}  // namespace Imra
