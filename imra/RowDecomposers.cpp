/*
 * Writes the rows of a provider into a region of a tiled image, the reverse of the composers'
 * path, and also holds the factories and data-model helpers that set such transfers up. run()
 * takes a band of memory from the job manager for each row or column of tiles the rows cross.
 * wholeBand, lineBand or chunkedBand then load tiles held for write, drawRow splits each source
 * row into them, and the tiles or their lines are written back and released. The splitter may be
 * wrapped so that reversed runs mirror across the whole row, and in ClippedDraw so that only the
 * column runs the provider reports are drawn. A progress monitor can stop the paste by clearing
 * _running, which ends every loop.
 */
#include "imra/RowDecomposers.h"

#include <algorithm>

#include "imra/ClientInterfaces.h"
#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/ImageFilter.h"
#include "imra/KeyColorMapper.h"
#include "imra/PixelType.h"
#include "imra/RowComposers.h"
#include "imra/StaticImage.h"
#include "imra/TiledImage.h"
#include "imra/WindowsJobManager.h"

namespace Imra {

namespace {

// The eight placements of the orientation codes: rows become columns or
// stay rows, successive rows go forwards or backwards, and the blitter
// direction along each row.
struct Placement {
    bool columns;
    bool reversed;
    int32_t direction;
};

// kOrientationCount entries, indexed directly by the orientation code once isValidOrientation has
// accepted it.
constexpr Placement kPlacements[kOrientationCount] = {
    {true, false, ColumnForward},  {true, true, ColumnForward}, {true, false, ColumnBackward},
    {true, true, ColumnBackward},  {false, false, LeftRight},   {false, false, RightLeft},
    {false, true, LeftRight},      {false, true, RightLeft},
};

// True for the two directions that walk a row or column backwards.
bool isBackward(int32_t direction) { return direction == RightLeft || direction == ColumnBackward; }

// The splitters that reverse within each run, made to mirror across the
// whole row as every other reversed splitter does: source index S of a run
// of COUNT is asked for as LENGTH - S - COUNT.
class WholeRowMirror : public RowSplitter {
public:
    // Takes ownership of the splitter it wraps.
    explicit WholeRowMirror(RowSplitter* inner) : _inner(inner) {}
    void setSourceRow(const uint8_t* row, int32_t length) override {
        _length = length;
        _inner->setSourceRow(row, length);
    }
    void setTargetLine(int32_t stride, int32_t column) override { _inner->setTargetLine(stride, column); }
    // Example: a run of 20 from source 10 in a row of 100 is asked for as source 70, the mirror
    // image of that run across the whole row.
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override {
        _inner->split(tile, target, _length - source - count, count);
    }

private:
    std::unique_ptr<RowSplitter> _inner;
    int32_t _length = 0;
};

// The session's job manager, or null when there is no session.
JobManager* jobManager() {
    IMRASession* session = IMRASession::getSession();
    return session != nullptr ? session->getJobManager() : nullptr;
}

}  // namespace

// Decomposers

TiledImageDecomposer::TiledImageDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                           int32_t mode, bool columns, bool reversed, bool transparent,
                                           const PixelValue& key, const int32_t* blendOpacity)
    : _image(image),
      _provider(provider),
      _draw(nullptr),
      _pairSplitter(nullptr),
      _columns(columns),
      _reversed(reversed),
      _sourceWidth(0),
      _sourceRows(0),
      _rowsDone(0),
      _rowsPulled(0),
      _alongStart(columns ? origin.y : origin.x),
      _acrossStart(columns ? origin.x : origin.y),
      _side(image.getTileSide()),
      _bytesPerTile(image.getBytesPerTile()),
      _bytesPerTileRow(image.getBytesPerTileRow()),
      _firstAlongTile(0),
      _bandWidth(0),
      _firstBand(0),
      _lastBand(-1),
      _progressStep(1),
      _progressCounter(0),
      _monitor(nullptr),
      _clipping(false),
      _running(true) {
    // The provider's size fixes the source: its width is the run along each output line and its
    // height is the number of rows to paste.
    const Size size = provider->getSize();
    _sourceWidth = size.width;
    _sourceRows = size.height;
    if (_sourceWidth > 0 && _sourceRows > 0 && _side > 0) {
        // Example: along from 100 over 300 pixels with 256-pixel tiles crosses tiles 0 and 1, so
        // _bandWidth is 2; across from 250 over 10 rows gives bands 0 and 1. An empty source
        // leaves _bandWidth at 0, so run returns at once.
        _firstAlongTile = static_cast<int32_t>(_alongStart / _side);
        _bandWidth = static_cast<int32_t>((_alongStart + _sourceWidth - 1) / _side) - _firstAlongTile + 1;
        _firstBand = static_cast<int32_t>(_acrossStart / _side);
        _lastBand = static_cast<int32_t>((_acrossStart + _sourceRows - 1) / _side);
    }
    // About one percent of the rows, for example 10 for 1000 rows; sources of 100 rows or fewer
    // step by one.
    _progressStep = _sourceRows > 100 ? std::max(1, _sourceRows / 100) : 1;
    if (IMRASession* session = IMRASession::getSession())
        _monitor = session->getProgressMonitor();

    const int32_t pixelType = image.getDataModel().getPixelType();
    // A blend opacity selects the RGBA blend splitter whatever the pixel type; otherwise the
    // splitter matches the image's pixel type.
    RowSplitter* splitter = blendOpacity != nullptr
                                ? createRgbaBlendRowSplitter(mode, *blendOpacity, transparent, &key)
                                : createRowSplitter(pixelType, mode, transparent, &key);
    // Backward splitters that are transparent or blending, except those for 1-bit pixels, are
    // wrapped so their runs mirror across the whole row.
    if (splitter != nullptr && isBackward(mode) && pixelType != kPixel1Bit && (transparent || blendOpacity != nullptr))
        splitter = new WholeRowMirror(splitter);
    // _splitter owns the splitter chain, while _draw is what rows are actually drawn through.
    _splitter.reset(splitter);
    _draw = splitter;
    // A provider that reports column extents is drawn only where its runs lie. The clipping
    // wrapper then stands between the rows and the splitter, and columns are not paired.
    if (splitter != nullptr && provider->queryCapability()) {
        _wrapper.reset(columns ? new ClippedColumnDraw(provider, splitter) : new ClippedDraw(provider, splitter));
        _draw = _wrapper.get();
        _clipping = true;
    } else if (columns) {
        // Without clipping, a column splitter that can take a neighbour lets wholeBand draw two
        // columns per pass; any other splitter leaves this null.
        _pairSplitter = dynamic_cast<ColumnSplitter*>(splitter);
    }
    // The decomposer registers as soon as it is built, unlike the composers, which wait for their
    // first row.
    if (JobManager* manager = jobManager())
        manager->registerJob(this);
}

TiledImageDecomposer::~TiledImageDecomposer() {
    // Tiles still held for write are released before the job leaves the manager.
    releaseHeld();
    if (getJobManager() != nullptr)
        getJobManager()->unregisterJob(this);
}

int32_t TiledImageDecomposer::bytesPerUnit() { return _bytesPerTile; }

// Each band is one row or column of tiles that the source rows cross.
void TiledImageDecomposer::bandGeometry(int32_t& bands, int32_t& unitsPerBand) {
    bands = _lastBand - _firstBand + 1;
    unitsPerBand = _bandWidth;
}

void TiledImageDecomposer::position(int32_t& done, int32_t& total) {
    done = _rowsDone;
    total = _sourceRows;
}

int64_t TiledImageDecomposer::acrossOf(int32_t sourceRow) const {
    return _reversed ? _acrossStart + _sourceRows - 1 - sourceRow : _acrossStart + sourceRow;
}

int32_t TiledImageDecomposer::bandOf(int32_t sourceRow) const { return static_cast<int32_t>(acrossOf(sourceRow) / _side); }

bool TiledImageDecomposer::rowsLeft() const {
    // A provider that runs dry before its announced height ends the paste.
    return _rowsPulled < _sourceRows && _provider->getRemainingRows() > 0;
}

// Counts every row pulled and asks the monitor every _progressStep + 1 calls, for example every
// 11th call for a step of 10, passing the rows taken from the provider so far. A refusal sets
// _running to false, which ends every loop and skips the final report.
bool TiledImageDecomposer::progressStep() {
    if (_monitor == nullptr)
        return true;
    ++_progressCounter;
    if (_progressCounter > _progressStep) {
        _progressCounter = 0;
        if (!_monitor->reportProgress(_sourceRows - _provider->getRemainingRows(), _sourceRows)) {
            _running = false;
            return false;
        }
    }
    return true;
}

// Returns false and leaves ROW untouched once the source is exhausted.
bool TiledImageDecomposer::pullRow(DataBuffer& row) {
    if (!rowsLeft())
        return false;
    _provider->getNextRow(row);
    ++_rowsPulled;
    return true;
}

// For columns the along tiles are tile rows and the band is a tile column; for rows it is the
// reverse.
void TiledImageDecomposer::tileOfBand(int32_t band, int32_t k, int32_t& tileRow, int32_t& tileColumn) const {
    tileRow = _columns ? _firstAlongTile + k : band;
    tileColumn = _columns ? band : _firstAlongTile + k;
}

// Loads COUNT tiles of the band from tile FIRST into BUFFER, either whole or LINE_COUNT lines from
// FIRST_LINE on, and keeps them held for write in _held, which is first reset to COUNT empty
// records. KNOWN_CLEAR carries lineBand's per-tile fresh flags to the image.
void TiledImageDecomposer::loadBandTiles(int32_t band, int32_t first, int32_t count, uint8_t* buffer,
                                         int32_t firstLine, int32_t lineCount, const uint8_t* knownClear) {
    std::vector<int32_t> rows(static_cast<size_t>(count));
    std::vector<int32_t> columns(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        tileOfBand(band, first + k, rows[static_cast<size_t>(k)], columns[static_cast<size_t>(k)]);
    _held.assign(static_cast<size_t>(count), nullptr);
    _image.loadTileLines(rows.data(), columns.data(), count, firstLine, lineCount < 0 ? _side : lineCount, buffer,
                         _held.data(), knownClear);
}

// Writes the held tiles back from BUFFER; the caller releases them afterwards.
void TiledImageDecomposer::storeBandTiles(int32_t count, uint8_t* buffer) {
    _image.writeHeldTiles(_held.data(), count, buffer);
}

// Writes the given lines of the held tiles back and releases the tiles at once; FRESH goes to the
// image along with them.
void TiledImageDecomposer::storeBandLines(int32_t count, int32_t firstLine, int32_t lineCount, uint8_t* buffer,
                                          uint8_t* fresh) {
    _image.writeHeldTileLines(_held.data(), count, firstLine, lineCount, buffer, fresh);
    releaseHeld();
}

// Empty records are skipped, so a _held that was only partly filled can still be released.
void TiledImageDecomposer::releaseHeld() {
    for (TileRef& record : _held)
        if (record != nullptr)
            _image.releaseTileForWrite(record.get());
    _held.clear();
}

// LINE is the line within the tiles, which for columns is the column within each tile, and SLAB is
// the distance between consecutive tiles in BUFFER. Example: along 100 over 300 pixels with
// 256-pixel tiles gives tile 0 target 100, source 0, count 156, and tile 1 target 0, source 156,
// count 144.
void TiledImageDecomposer::drawRow(const DataBuffer& row, int32_t line, int32_t first, int32_t count,
                                   uint8_t* buffer, const DataBuffer* neighbour, int64_t slab) {
    _draw->setSourceRow(row.getData(), _sourceWidth);
    // The pair splitter takes the second row as its neighbour, with the flag following the
    // visiting direction.
    if (neighbour != nullptr)
        _pairSplitter->setNeighbourRow(neighbour->getData(), _reversed ? 0 : 1);
    if (_columns)
        _draw->setTargetLine(_side, line);
    const int64_t alongEnd = _alongStart + _sourceWidth - 1;
    for (int32_t k = first; k < first + count; ++k) {
        const int64_t tileStart = int64_t{_firstAlongTile + k} * _side;
        const int64_t start = std::max(_alongStart, tileStart);
        const int64_t end = std::min(alongEnd, tileStart + _side - 1);
        uint8_t* tile = buffer + static_cast<int64_t>(k - first) * slab;
        // Rows land on line LINE of each tile; columns are placed by setTargetLine instead.
        if (!_columns)
            tile += static_cast<int64_t>(line) * _bytesPerTileRow;
        _draw->split(tile, static_cast<int32_t>(start - tileStart), static_cast<int32_t>(start - _alongStart),
                     static_cast<int32_t>(end - start + 1));
    }
}

// The band holds every tile of the band, so the tiles are loaded once, every source row in the
// band is drawn into them, and they are written back once.
void TiledImageDecomposer::wholeBand(int32_t band, uint8_t* buffer) {
    DataBuffer& row = _rows[0];
    DataBuffer& second = _rows[1];
    loadBandTiles(band, 0, _bandWidth, buffer);
    try {
        while (_running && rowsLeft() && bandOf(_rowsPulled) == band) {
            if (!progressStep())
                break;
            const int32_t line = static_cast<int32_t>(acrossOf(_rowsPulled) % _side);
            pullRow(row);
            // Two columns of one tile in one pass.
            const bool paired = _pairSplitter != nullptr && rowsLeft() && bandOf(_rowsPulled) == band &&
                                progressStep() && pullRow(second);
            // When the monitor refuses at the second row, that row is not pulled, and the loop
            // ends after drawing the first row.
            drawRow(row, line, 0, _bandWidth, buffer, paired ? &second : nullptr, _bytesPerTile);
            _rowsDone += paired ? 2 : 1;
        }
        // The tiles are stored even when a cancellation stopped the loop early, so the rows
        // already drawn are kept.
        storeBandTiles(_bandWidth, buffer);
    } catch (...) {
        // Held tiles are released on any exception before it passes on.
        releaseHeld();
        throw;
    }
    releaseHeld();
}

// run uses this for image columns when the band cannot hold every tile of the band. For each row,
// every chunk of TILES_HELD tiles is loaded, drawn, written back and released, so each tile is
// read and written once per row.
void TiledImageDecomposer::chunkedBand(int32_t band, uint8_t* buffer, int32_t tilesHeld) {
    DataBuffer& row = _rows[0];
    DataBuffer& second = _rows[1];
    while (_running && rowsLeft() && bandOf(_rowsPulled) == band) {
        if (!progressStep())
            break;
        const int32_t line = static_cast<int32_t>(acrossOf(_rowsPulled) % _side);
        pullRow(row);
        // The top-down row decomposer takes the next row into the same
        // chunks when it falls in the same band.
        const bool paired = !_columns && !_reversed && rowsLeft() && bandOf(_rowsPulled) == band && progressStep() &&
                            pullRow(second);
        for (int32_t k = 0; k < _bandWidth; k += tilesHeld) {
            const int32_t count = std::min(tilesHeld, _bandWidth - k);
            loadBandTiles(band, k, count, buffer);
            try {
                drawRow(row, line, k, count, buffer, nullptr, _bytesPerTile);
                if (paired)
                    drawRow(second, line + 1, k, count, buffer, nullptr, _bytesPerTile);
                storeBandTiles(count, buffer);
            } catch (...) {
                releaseHeld();
                throw;
            }
            releaseHeld();
        }
        _rowsDone += paired ? 2 : 1;
    }
}

// run uses this for image rows when the band cannot hold every tile of the band. Rows go through
// windows of lines of every tile, or through single lines of chunks of tiles when the band cannot
// hold one line of every tile.
void TiledImageDecomposer::lineBand(int32_t band, uint8_t* buffer, int32_t tilesHeld) {
    DataBuffer& row = _rows[0];
    const LineWindow window = lineWindowOf(tilesHeld, _bandWidth, _side, _bytesPerTileRow, _image.getSliceLines());
    // Tiles that were blank when first written in this band: their first
    // write gave their other lines the clear colour, so later windows take
    // it without reading them.
    std::vector<uint8_t> fresh(static_cast<size_t>(_bandWidth), 0);
    try {
        while (_running && rowsLeft() && bandOf(_rowsPulled) == band) {
            const int32_t line = static_cast<int32_t>(acrossOf(_rowsPulled) % _side);
            if (window.tiles < _bandWidth) {
                // One line of as many tiles as the band holds at a time.
                if (!progressStep())
                    break;
                pullRow(row);
                for (int32_t k = 0; k < _bandWidth; k += window.tiles) {
                    const int32_t count = std::min(window.tiles, _bandWidth - k);
                    loadBandTiles(band, k, count, buffer, line, 1, fresh.data() + k);
                    drawRow(row, 0, k, count, buffer, nullptr, _bytesPerTileRow);
                    storeBandLines(count, line, 1, buffer, fresh.data() + k);
                }
                ++_rowsDone;
                continue;
            }
            // The lines the rows still to come reach from this one on, as
            // many as the window holds.
            const int64_t ahead = int64_t{_sourceRows} - _rowsPulled;
            int32_t first = _reversed ? static_cast<int32_t>(std::max<int64_t>(
                                            {0, line - window.lines + 1, line - ahead + 1}))
                                      : line;
            int32_t last = _reversed ? line
                                     : static_cast<int32_t>(std::min<int64_t>(
                                           {_side - 1, line + window.lines - 1, line + ahead - 1}));
            // Whole slices each go in one request for the band: their lines
            // that no row reaches are written back as they were read.
            sliceWindowOf(line, _side, window.lines, _image.getSliceLines(), _reversed, first, last);
            const int32_t lines = last - first + 1;
            // Every tile of the band is loaded for the window's lines.
            loadBandTiles(band, 0, _bandWidth, buffer, first, lines, fresh.data());
            // Draws rows until one falls outside the window, leaves the band, or the paste is
            // cancelled; in every case the window is written back afterwards.
            while (_running && rowsLeft() && bandOf(_rowsPulled) == band) {
                const int32_t at = static_cast<int32_t>(acrossOf(_rowsPulled) % _side);
                if (at < first || at > last || !progressStep())
                    break;
                pullRow(row);
                // Each tile's lines lie LINES lines apart in the buffer, and the row goes to its
                // offset from the window's first line.
                drawRow(row, at - first, 0, _bandWidth, buffer, nullptr, int64_t{lines} * _bytesPerTileRow);
                ++_rowsDone;
            }
            storeBandLines(_bandWidth, first, lines, buffer, fresh.data());
        }
    } catch (...) {
        // Released here only on failure, since storeBandLines releases on the normal path.
        releaseHeld();
        throw;
    }
}

// Drives the whole paste. It acquires one band for each band of tiles the rows cross, handles it
// by whole tiles, windows of lines or chunks depending on how many tiles the band lends, and then
// returns it.
void TiledImageDecomposer::run() {
    if (_draw == nullptr || _bandWidth <= 0)
        return;
    // Row buffers are made large enough for both the provider's rows and a source-width row in the
    // image's pixel type.
    const int32_t rowBytes = std::max(rowBufferBytes(*_provider),
                                      static_cast<int32_t>(bytesPerRow(_sourceWidth, _image.getDataModel().getPixelType())));
    _rows[0].resize(rowBytes);
    _rows[1].resize(rowBytes);
    while (_running && rowsLeft()) {
        const int32_t band = bandOf(_rowsPulled);
        const BandRecord& record = acquireBand();
        // A band without memory or tiles is treated as out of memory.
        if (record.buffer == nullptr || record.unitCount <= 0)
            throw std::bad_alloc();
        if (record.unitCount >= _bandWidth)
            wholeBand(band, record.buffer);
        else if (!_columns)
            lineBand(band, record.buffer, record.unitCount);
        else
            chunkedBand(band, record.buffer, record.unitCount);
        releaseBand();
    }
    // The final full report is made only when the paste was not cancelled.
    if (_running && _monitor != nullptr)
        _monitor->reportProgress(_sourceRows, _sourceRows);
}

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& origin, int32_t mode, bool transparent,
                                                               const PixelValue& key)
    : TiledImageTopDownRowDecomposer(image, provider, origin, mode, false, transparent, key, nullptr) {}

// Passing the opacity by address selects the blend splitter; the plain constructor passes null.
TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& origin, int32_t mode, int32_t opacity,
                                                               bool transparent, const PixelValue& key)
    : TiledImageTopDownRowDecomposer(image, provider, origin, mode, false, transparent, key, &opacity) {}

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& origin, int32_t mode, bool reversed,
                                                               bool transparent, const PixelValue& key,
                                                               const int32_t* blendOpacity)
    : TiledImageDecomposer(image, provider, origin, mode, false, reversed, transparent, key, blendOpacity) {}

// Bottom-up rows are top-down rows visited in reverse.
TiledImageBottomUpRowDecomposer::TiledImageBottomUpRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                                 const Offset& origin, int32_t mode, bool transparent,
                                                                 const PixelValue& key)
    : TiledImageTopDownRowDecomposer(image, provider, origin, mode, true, transparent, key, nullptr) {}

TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& origin, int32_t mode,
                                                                         bool transparent, const PixelValue& key)
    : TiledImageLeftRightColumnDecomposer(image, provider, origin, mode, false, transparent, key) {}

TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& origin, int32_t mode,
                                                                         bool reversed, bool transparent,
                                                                         const PixelValue& key)
    : TiledImageDecomposer(image, provider, origin, mode, true, reversed, transparent, key, nullptr) {}

// Right-to-left columns are left-to-right columns visited in reverse.
TiledImageRightLeftColumnDecomposer::TiledImageRightLeftColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& origin, int32_t mode,
                                                                         bool transparent, const PixelValue& key)
    : TiledImageLeftRightColumnDecomposer(image, provider, origin, mode, true, transparent, key) {}

// Clipped drawing

ClippedDraw::ClippedDraw(RowProviderInterface* provider, RowSplitter* splitter)
    : _provider(provider), _splitter(splitter), _runFirst(0), _runLength(0), _haveRun(false), _moreRuns(false),
      _fetchedEnd(-1) {}

// Each row starts with no run. It asks the provider for its first run only when the provider
// reports rows available; otherwise nothing of this row is drawn.
void ClippedDraw::setSourceRow(const uint8_t* row, int32_t length) {
    _splitter->setSourceRow(row, length);
    _haveRun = false;
    _moreRuns = true;
    _fetchedEnd = -1;
    if (_provider->isAvailable() > 0)
        nextRun();
}

void ClippedDraw::setTargetLine(int32_t stride, int32_t column) { _splitter->setTargetLine(stride, column); }

// Fetches the provider's next column run; the call's result says whether more runs follow this
// one.
void ClippedDraw::nextRun() {
    _haveRun = false;
    if (!_moreRuns)
        return;
    int32_t first = 0;
    int32_t count = 0;
    _moreRuns = _provider->getColumnExtent(first, count);
    // Runs come from left to right; one that does not ends the row.
    if (count <= 0 || first < 0 || first <= _fetchedEnd) {
        _moreRuns = false;
        return;
    }
    _runFirst = first;
    _runLength = count;
    _fetchedEnd = int64_t{first} + count - 1;
    _haveRun = true;
}

// Pieces arrive in increasing source order, one per tile, and the current run is carried from one
// piece to the next. Example: with a run from 150 to 199, the piece 0 to 155 draws 150 to 155 and
// keeps 156 to 199; the piece from 156 on draws the rest and fetches the next run.
void ClippedDraw::split(uint8_t* tile, int32_t target, int32_t source, int32_t count) {
    const int64_t pieceEnd = int64_t{source} + count - 1;
    auto draw = [&](int64_t first, int64_t last) {
        // The target moves with the source, so a run starting N pixels into the piece is drawn N
        // pixels into the tile's part.
        _splitter->split(tile, static_cast<int32_t>(target + (first - source)), static_cast<int32_t>(first),
                         static_cast<int32_t>(last - first + 1));
    };
    while (_haveRun) {
        const int64_t runEnd = _runFirst + _runLength - 1;
        // Runs that lie wholly before this piece are passed over.
        if (runEnd < source) {
            nextRun();
            continue;
        }
        // A run that starts before the piece loses the part before it.
        if (_runFirst < source) {
            _runLength -= source - _runFirst;
            _runFirst = source;
        }
        if (_runFirst > pieceEnd)
            return;  // for a later piece
        if (runEnd <= pieceEnd) {
            draw(_runFirst, runEnd);
            nextRun();
            continue;
        }
        draw(_runFirst, pieceEnd);
        // The rest of the run waits for the next piece.
        _runLength = runEnd - pieceEnd;
        _runFirst = pieceEnd + 1;
        return;
    }
}

// Factories

RowProviderInterface* makeComposer(ImageImp& image, const Size& size, const Offset& origin, int32_t orientation) {
    // Invalid orientations, and images that are neither static nor tiled, give no composer.
    if (!isValidOrientation(orientation))
        return nullptr;
    // Static images take the orientation code as it is.
    if (auto* buffer = dynamic_cast<StaticImage*>(&image))
        return new StaticImageRowComposer(*buffer, size, origin, orientation);
    auto* tiled = dynamic_cast<TiledImage*>(&image);
    if (tiled == nullptr)
        return nullptr;
    const Placement& p = kPlacements[orientation];
    if (p.columns && !p.reversed)
        return new TiledRowComposerLeftRight(*tiled, size, origin, p.direction);
    if (p.columns)
        return new TiledRowComposerRightLeft(*tiled, size, origin, p.direction);
    // Top-down composers take only whether the rows are mirrored; the others take the direction
    // itself.
    if (!p.reversed)
        return new TiledRowComposerTopDown(*tiled, size, origin, p.direction == RightLeft);
    return new TiledRowComposerBottomUp(*tiled, size, origin, p.direction);
}

// Returns null for non-tiled images, a null provider or an invalid orientation; otherwise the
// class follows the orientation's placement.
TiledImageDecomposer* makeDecomposer(ImageImp& image, RowProviderInterface* provider, const Offset& origin,
                                     int32_t orientation, bool transparent, const PixelValue& key) {
    auto* tiled = dynamic_cast<TiledImage*>(&image);
    if (tiled == nullptr || provider == nullptr || !isValidOrientation(orientation))
        return nullptr;
    const Placement& p = kPlacements[orientation];
    if (p.columns && !p.reversed)
        return new TiledImageLeftRightColumnDecomposer(*tiled, provider, origin, p.direction, transparent, key);
    if (p.columns)
        return new TiledImageRightLeftColumnDecomposer(*tiled, provider, origin, p.direction, transparent, key);
    if (!p.reversed)
        return new TiledImageTopDownRowDecomposer(*tiled, provider, origin, p.direction, transparent, key);
    return new TiledImageBottomUpRowDecomposer(*tiled, provider, origin, p.direction, transparent, key);
}

// True when a gray or palette model has any of its 256 entries fully transparent. Other kinds, or
// models of another class, give false.
bool hasTransparentEntries(const DataModel& model) {
    if (model.getKind() == kGrayKind) {
        if (const auto* gray = dynamic_cast<const RgbGrayModel*>(&model))
            for (int32_t i = 0; i < 256; ++i)
                if (gray->getAlpha(i) == 0)
                    return true;
    } else if (model.getKind() == kPaletteKind) {
        if (const auto* palette = dynamic_cast<const RgbPaletteModel*>(&model))
            for (int32_t i = 0; i < 256; ++i)
                if (palette->getEntryAlpha(i) == 0)
                    return true;
    }
    return false;
}

// Replaces PROVIDER with a converter to TARGET when the models differ, trying the source's
// converter before the target's. SITE is passed to raiseImageException when neither side can
// convert, or when the pixel types still differ afterwards.
void convertRowsTo(const DataModel& target, std::unique_ptr<RowProviderInterface>& provider, const char* site) {
    const DataModel& source = provider->getDataModel();
    if (source.differs(target)) {
        const auto* from = dynamic_cast<const ColorModelInterface*>(&source);
        const auto* to = dynamic_cast<const ColorModelInterface*>(&target);
        RowProviderInterface* converted = nullptr;
        if (from != nullptr && to != nullptr && from->canConvertTo(target))
            converted = from->makeConverterTo(target, provider.get());
        else if (from != nullptr && to != nullptr && to->canConvertFrom(source))
            converted = to->makeConverterFrom(source, provider.get());
        else
            raiseImageException(site, 1);
        // The converter owns the provider now.
        if (converted != provider.get()) {
            // Releasing first keeps the old provider from being deleted underneath the converter
            // that now holds it.
            provider.release();
            provider.reset(converted);
        }
    }
    if (provider->getDataModel().getPixelType() != target.getPixelType())
        raiseImageException(site, 1);
}

// Applies only to transparent pastes whose rows can carry transparency: 32-bit RGB, or gray and
// palette models with a transparent entry. The provider is then wrapped in a KeyColorMapper, KEY
// is set to its key value and true is returned; otherwise nothing changes and false is returned.
bool mapTransparency(std::unique_ptr<RowProviderInterface>& provider, bool transparent, PixelValue& key) {
    if (!transparent)
        return false;
    const DataModel& model = provider->getDataModel();
    const bool carries = model.getKind() == kRgbKind ? model.getBitsUsed() == 32 : hasTransparentEntries(model);
    if (!carries)
        return false;
    // The mapper owns its input from its first step on.
    auto* mapper = new KeyColorMapper(provider.release());
    provider.reset(mapper);
    mapper->getKeyValue(key);
    return true;
}

}  // namespace Imra
