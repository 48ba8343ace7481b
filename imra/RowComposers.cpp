/*
 * Turns a region of a static or tiled image into a stream of output rows, each of which is an
 * image row or column read forwards or backwards. The static composer points its stitcher at one
 * image line per call and moves a position by one step. The tiled composer splits the region into
 * passes, one per row or column of tiles it crosses. For each pass it borrows a band of memory
 * from the job manager and keeps it until advance() moves past the pass's last line. How much of
 * the pass that band holds decides whether rows come from whole tiles, from windows of tile lines,
 * or from tiles fetched again for every row.
 */
#include "imra/RowComposers.h"

#include <algorithm>

#include "imra/DataModel.h"
#include "imra/IMRASession.h"
#include "imra/PixelType.h"
#include "imra/StaticImage.h"
#include "imra/TiledImage.h"
#include "imra/WindowsJobManager.h"

namespace Imra {

namespace {

// The static composer's orientations: whether output rows are image
// columns, whether they are visited backwards, and the stitcher direction.
struct StaticPlacement {
    bool columns;
    bool backwards;
    int32_t direction;
};

// Indexed by the orientation masked to three bits: entries 0 to 3 read image columns, 4 to 7 read
// image rows.
constexpr StaticPlacement kStaticPlacements[] = {
    {true, false, ColumnForward}, {true, true, ColumnForward}, {true, false, ColumnBackward},
    {true, true, ColumnBackward}, {false, false, LeftRight},   {false, false, RightLeft},
    {false, true, LeftRight},     {false, true, RightLeft},
};

}  // namespace

// Example: 4 tiles granted for a pass of 16 tiles of 256 lines of 1024 bytes give held = 4 * 256 /
// 16 = 64 lines per tile and wanted = max(8, 64) = 64, so a window is 64 lines of all 16 tiles;
// with 24-line slices it is rounded down to 48.
LineWindow lineWindowOf(int32_t granted, int32_t passTiles, int32_t side, int32_t bytesPerLine,
                        int32_t sliceLines) {
    // Each request moves 8 KB of a tile at least, and a window stays near a
    // megabyte, where the lines written into it are still in the processor's
    // cache when they go out: larger windows are slower, smaller ones spend
    // their time in requests.
    constexpr int64_t kWindowBytes = int64_t{1} << 20;
    constexpr int64_t kRequestBytes = 8192;
    // held is how many lines of every tile of the pass the granted tiles' memory fits, or the
    // whole side when there are no pass tiles.
    const int64_t held = passTiles > 0 ? int64_t{granted} * side / passTiles : side;
    // With less than one line per tile, the memory fits granted * side single lines, so that many
    // tiles get one line each; for example, 2 tiles of 256 lines against a pass of 1024 tiles give
    // 512.
    if (held < 1)
        return {1, std::max(1, granted * side)};
    const int64_t line = std::max(1, bytesPerLine);
    // The larger of two counts: the lines one 8 KB request needs, and the lines that keep a window
    // of every tile near a megabyte.
    const int64_t wanted = std::max(kRequestBytes / line, kWindowBytes / (line * std::max(1, passTiles)));
    // Never more than the band holds or a tile has, and never fewer than one.
    const int64_t lines = std::max<int64_t>(1, std::min({wanted, held, int64_t{side}}));
    // Whole slices where the window holds one.
    if (sliceLines > 0 && lines >= sliceLines)
        return {static_cast<int32_t>(lines / sliceLines * sliceLines), passTiles};
    return {static_cast<int32_t>(lines), passTiles};
}

bool sliceWindowOf(int32_t line, int32_t side, int32_t windowLines, int32_t sliceLines, bool reversed,
                   int32_t& first, int32_t& last) {
    // Only windows made of whole slices are realigned; otherwise the caller's first and last
    // stand.
    if (sliceLines <= 0 || windowLines < sliceLines || windowLines % sliceLines != 0)
        return false;
    const int32_t sliceStart = line - line % sliceLines;
    first = reversed ? std::max(0, sliceStart + sliceLines - windowLines) : sliceStart;
    // The end is clamped to the tile's last line, just as the start of a reversed window was
    // clamped to zero.
    last = std::min(side - 1, first + windowLines - 1);
    return true;
}

// Static composer

StaticImageRowComposer::StaticImageRowComposer(StaticImage& image, const Size& size, const Offset& origin,
                                               int32_t orientation)
    : _image(image),
      _region(origin, size),
      _rowLength(0),
      _rowCount(0),
      _rowsToDeliver(0),
      _rowsDelivered(0),
      _position(0),
      _step(1),
      _runStart(0),
      _imageBytesPerRow(image.getBytesPerRow()),
      _outputBytesPerRow(0) {
    // Image columns become output rows as long as the region is high, one for each column of its
    // width.
    const StaticPlacement& p = kStaticPlacements[orientation & 7];
    _rowLength = p.columns ? size.height : size.width;
    _rowCount = p.columns ? size.width : size.height;
    _rowsToDeliver = _rowCount;
    _step = p.backwards ? -1 : 1;
    // A backwards walk starts from the region's last column or row and steps by -1.
    if (p.columns)
        _position = p.backwards ? _region.lastX : _region.firstX;
    else
        _position = p.backwards ? _region.lastY : _region.firstY;
    // Every run starts at the region's origin on the axis that the output row runs along.
    _runStart = p.columns ? origin.y : origin.x;
    const int32_t pixelType = image.getDataModel().getPixelType();
    _outputBytesPerRow = bytesPerRow(_rowLength, pixelType);
    _stitcher.reset(createRowStitcher(pixelType, p.direction, false, nullptr));
}

const DataModel& StaticImageRowComposer::getDataModel() { return _image.getDataModel(); }

bool StaticImageRowComposer::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _rowLength;
    return true;
}

// Each call copies one image row or column through the stitcher and returns the number of rows
// delivered. Once all rows are out, or when there is no stitcher, it returns that number
// unchanged.
int32_t StaticImageRowComposer::getNextRow(DataBuffer& row) {
    if (_rowsDelivered >= _rowsToDeliver || _stitcher == nullptr)
        return _rowsDelivered;
    // The stitcher reads line _position of the image's buffer, which has _imageBytesPerRow bytes
    // per line.
    _stitcher->setSourceLine(_imageBytesPerRow, _position);
    _stitcher->beginRow(row.getData(), 0, _rowLength);
    _stitcher->stitch(_image.getPixels(), _runStart, _rowLength);
    _position += _step;
    return ++_rowsDelivered;
}

// Tiled composers

TiledRowComposer::TiledRowComposer(TiledImage& image, const Size& size, const Offset& origin, bool columns,
                                   bool reversed, int32_t direction)
    : _image(image),
      _columns(columns),
      _reversed(reversed),
      _alongStart(columns ? origin.y : origin.x),
      _alongEnd(0),
      _acrossStart(columns ? origin.x : origin.y),
      _rowLength(columns ? size.height : size.width),
      _rowCount(columns ? size.width : size.height),
      _rowsDelivered(0),
      _side(image.getTileSide()),
      _bytesPerTile(image.getBytesPerTile()),
      _bytesPerTileRow(image.getBytesPerTileRow()),
      _firstAlongTile(0),
      _passTiles(0),
      _passes(0),
      _outputBytesPerRow(0),
      _pairStitcher(nullptr),
      _neighbourReady(false),
      _registered(false),
      _bandHeld(false),
      _loadedBand(-1),
      _windowPass(-1),
      _windowFirst(0),
      _windowLines(0) {
    // along is the axis an output row runs along, and across is the axis that successive rows
    // advance on; both ends are inclusive.
    _alongEnd = _alongStart + _rowLength - 1;
    // An empty region or tile side leaves _passTiles at zero, which makes getNextRow deliver
    // nothing.
    if (_rowLength > 0 && _rowCount > 0 && _side > 0) {
        // Example: along from 100 over 300 pixels with 256-pixel tiles ends at 399, so a pass
        // spans tiles 0 and 1 (_passTiles 2); across from 250 over 10 rows spans tile rows 0 and
        // 1, so _passes is 2.
        _firstAlongTile = static_cast<int32_t>(_alongStart / _side);
        _passTiles = static_cast<int32_t>(_alongEnd / _side) - _firstAlongTile + 1;
        _passes = static_cast<int32_t>((_acrossStart + _rowCount - 1) / _side - _acrossStart / _side) + 1;
    }
    const int32_t pixelType = image.getDataModel().getPixelType();
    _outputBytesPerRow = bytesPerRow(_rowLength, pixelType);
    _stitcher.reset(createRowStitcher(pixelType, direction, false, nullptr));
    // Only a column composer whose stitcher is a ColumnStitcher stitches two columns per pass. It
    // then needs a buffer for the second column and a copier to hand that column out on the next
    // call.
    if (columns)
        _pairStitcher = dynamic_cast<ColumnStitcher*>(_stitcher.get());
    if (_pairStitcher != nullptr) {
        _neighbour.resize(static_cast<int32_t>(_outputBytesPerRow));
        _copier.reset(createPixelCopier(pixelType, false, nullptr));
    }
    // One tile coordinate per tile of the pass, reused by every fetch.
    _tileRows.resize(static_cast<size_t>(_passTiles));
    _tileColumns.resize(static_cast<size_t>(_passTiles));
}

// Registration happens on the first row that is stitched, so only a composer that got that far
// unregisters.
TiledRowComposer::~TiledRowComposer() {
    if (_registered && getJobManager() != nullptr)
        getJobManager()->unregisterJob(this);
}

const DataModel& TiledRowComposer::getDataModel() { return _image.getDataModel(); }

bool TiledRowComposer::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _rowLength;
    return true;
}

void TiledRowComposer::bandGeometry(int32_t& bands, int32_t& unitsPerBand) {
    bands = _passes;
    unitsPerBand = _passTiles;
}

void TiledRowComposer::position(int32_t& done, int32_t& total) {
    done = _rowsDelivered;
    total = _rowCount;
}

// Maps an output row to its line on the across axis. Reversed rows start at the region's far end;
// for example, start 250 with 10 rows puts row 0 at 259.
int64_t TiledRowComposer::acrossOf(int32_t outputRow) const {
    return _reversed ? _acrossStart + _rowCount - 1 - outputRow : _acrossStart + outputRow;
}

// The pass is read before the count moves, so leaving it is noticed right after its last line.
void TiledRowComposer::advance() {
    const int64_t band = acrossOf(_rowsDelivered) / _side;
    ++_rowsDelivered;
    // The band is given back after the last line of a tile and after the
    // last row.
    if (_rowsDelivered == _rowCount || acrossOf(_rowsDelivered) / _side != band) {
        if (_bandHeld)
            releaseBand();
        // Clearing both flags makes the next row acquire a band again and fetch its tiles afresh,
        // because the old buffer is gone.
        _bandHeld = false;
        _loadedBand = -1;
    }
}

void TiledRowComposer::skipRow() {
    if (_rowsDelivered >= _rowCount)
        return;
    // A column already stitched ahead as a neighbour is the row being skipped, so it is dropped.
    _neighbourReady = false;
    advance();
}

// For image columns the along tiles are tile rows and the pass is a tile column; for image rows it
// is the other way round. COUNT must not exceed _passTiles, the size of the coordinate vectors.
void TiledRowComposer::fetch(int32_t band, int32_t first, int32_t count, uint8_t* buffer, int32_t firstLine,
                             int32_t lineCount) {
    for (int32_t k = 0; k < count; ++k) {
        const int32_t along = _firstAlongTile + first + k;
        _tileRows[static_cast<size_t>(k)] = _columns ? along : band;
        _tileColumns[static_cast<size_t>(k)] = _columns ? band : along;
    }
    // A negative line count loads whole tiles.
    _image.loadTileLines(_tileRows.data(), _tileColumns.data(), count, firstLine, lineCount < 0 ? _side : lineCount,
                         buffer);
}

// Each tile gives the part of the along range it covers. With along 100 to 399 and 256-pixel
// tiles, tile 0 gives 156 pixels from offset 100 and tile 1 gives 144 pixels from offset 0.
void TiledRowComposer::stitchRuns(int32_t first, int32_t count, const uint8_t* buffer, int64_t slab) {
    for (int32_t k = first; k < first + count; ++k) {
        const int64_t tileStart = int64_t{_firstAlongTile + k} * _side;
        const int64_t start = std::max(_alongStart, tileStart);
        const int64_t end = std::min(_alongEnd, tileStart + _side - 1);
        _stitcher->stitch(buffer + static_cast<int64_t>(k - first) * slab, static_cast<int32_t>(start - tileStart),
                          static_cast<int32_t>(end - start + 1));
    }
}

// The window is kept across calls: a row whose line lies among the lines already fetched for this
// pass is stitched without any read.
void TiledRowComposer::stitchFromLines(int32_t pass, int32_t line, const BandRecord& band) {
    const LineWindow window =
        lineWindowOf(band.unitCount, _passTiles, _side, _bytesPerTileRow, _image.getSliceLines());
    if (window.tiles < _passTiles) {
        // One line of as many tiles as the band holds at a time.
        _stitcher->setSourceLine(_bytesPerTileRow, 0);
        for (int32_t k = 0; k < _passTiles; k += window.tiles) {
            const int32_t count = std::min(window.tiles, _passTiles - k);
            fetch(pass, k, count, band.buffer, line, 1);
            stitchRuns(k, count, band.buffer, _bytesPerTileRow);
        }
        // The buffer now holds single lines, so no window stays valid.
        _windowPass = -1;
        return;
    }
    if (_windowPass != pass || line < _windowFirst || line >= _windowFirst + _windowLines) {
        // The lines from this one on in the reading direction, as far as the
        // window and the region's lines in this pass reach.
        const int64_t passTop = int64_t{pass} * _side;
        const int64_t regionFirst = std::max<int64_t>(0, _acrossStart - passTop);
        const int64_t regionLast = std::min<int64_t>(_side - 1, _acrossStart + _rowCount - 1 - passTop);
        // Forward windows start at this line and reversed ones end at it, since rows arrive in
        // that order.
        int32_t first =
            static_cast<int32_t>(_reversed ? std::max<int64_t>(regionFirst, line - window.lines + 1) : line);
        int32_t last =
            static_cast<int32_t>(_reversed ? line : std::min<int64_t>(regionLast, line + window.lines - 1));
        // Whole slices each come in one request for the pass.
        sliceWindowOf(line, _side, window.lines, _image.getSliceLines(), _reversed, first, last);
        _windowFirst = first;
        _windowLines = last - first + 1;
        fetch(pass, 0, _passTiles, band.buffer, _windowFirst, _windowLines);
        _windowPass = pass;
    }
    // The row's line counted from the window's first line; tiles lie a whole window of lines apart
    // in the buffer.
    _stitcher->setSourceLine(_bytesPerTileRow, line - _windowFirst);
    stitchRuns(0, _passTiles, band.buffer, int64_t{_windowLines} * _bytesPerTileRow);
}

// Each call delivers one output row and returns the number delivered so far. A row stitched
// earlier as a neighbour is handed out by a copy, without touching the band.
int32_t TiledRowComposer::getNextRow(DataBuffer& row) {
    if (_rowsDelivered >= _rowCount || _stitcher == nullptr || _passTiles <= 0)
        return _rowsDelivered;
    uint8_t* destination = row.getData();
    if (_neighbourReady) {
        _copier->copy(destination, 0, _neighbour.getData(), 0, _rowLength);
        _neighbourReady = false;
        advance();
        return _rowsDelivered;
    }
    // Registration is put off until the first row is stitched; without a session the flag is still
    // set, so it is not tried again.
    if (!_registered) {
        if (IMRASession* session = IMRASession::getSession())
            session->getJobManager()->registerJob(this);
        _registered = true;
    }
    // A band is lent for the pass and kept until advance leaves the pass; a band with no buffer or
    // no tiles is treated as out of memory.
    const BandRecord& band = acquireBand();
    if (band.buffer == nullptr || band.unitCount <= 0)
        throw std::bad_alloc();
    _bandHeld = true;
    const int64_t across = acrossOf(_rowsDelivered);
    const int32_t pass = static_cast<int32_t>(across / _side);
    // The source line is the row's offset within its tile.
    _stitcher->setSourceLine(_bytesPerTileRow, static_cast<int32_t>(across % _side));
    _stitcher->beginRow(destination, 0, _rowLength);
    // The next column, when it lies in the same tiles, comes along.
    if (_pairStitcher != nullptr && _rowsDelivered + 1 < _rowCount && acrossOf(_rowsDelivered + 1) / _side == pass) {
        // The stitcher writes the next column into _neighbour in this same pass; the flag given to
        // it follows the visiting direction.
        _pairStitcher->setNeighbourRow(_neighbour.getData(), _reversed ? 0 : 1);
        _neighbourReady = true;
    }
    // The band holds the whole pass, so its tiles are read once per pass and reused for every row
    // in it.
    if (band.unitCount >= _passTiles) {
        if (_loadedBand != pass) {
            fetch(pass, 0, _passTiles, band.buffer);
            _loadedBand = pass;
        }
        stitchRuns(0, _passTiles, band.buffer, _bytesPerTile);
    } else if (!_columns) {
        // Image rows too wide for the band come from windows of lines.
        stitchFromLines(pass, static_cast<int32_t>(across % _side), band);
    } else {
        // Image columns are stitched from chunks of as many tiles as the band holds, and each
        // chunk is fetched again for every row.
        for (int32_t k = 0; k < _passTiles; k += band.unitCount) {
            const int32_t count = std::min(band.unitCount, _passTiles - k);
            fetch(pass, k, count, band.buffer);
            stitchRuns(k, count, band.buffer, _bytesPerTile);
        }
        // The buffer holds only the last chunk, so no pass counts as loaded.
        _loadedBand = -1;
    }
    advance();
    return _rowsDelivered;
}

// Top-down image rows; mirrored ones run right to left.
TiledRowComposerTopDown::TiledRowComposerTopDown(TiledImage& image, const Size& size, const Offset& origin,
                                                 bool mirrored)
    : TiledRowComposer(image, size, origin, false, false, mirrored ? RightLeft : LeftRight) {}

// The mode goes straight to the stitcher as its direction.
TiledRowComposerBottomUp::TiledRowComposerBottomUp(TiledImage& image, const Size& size, const Offset& origin,
                                                   int32_t mode)
    : TiledRowComposer(image, size, origin, false, true, mode) {}

TiledRowComposerLeftRight::TiledRowComposerLeftRight(TiledImage& image, const Size& size, const Offset& origin,
                                                     int32_t mode)
    : TiledRowComposer(image, size, origin, true, false, mode) {}

TiledRowComposerRightLeft::TiledRowComposerRightLeft(TiledImage& image, const Size& size, const Offset& origin,
                                                     int32_t mode)
    : TiledRowComposer(image, size, origin, true, true, mode) {}

}  // namespace Imra
