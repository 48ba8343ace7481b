#pragma once

// Whole images go into tiles in rows: a decomposer drains a row provider
// into the tiles of a tiled image, a band of tiles at a time, in one of
// eight placements; the factories pick the decomposer or composer for an
// orientation code (see Image.h).
//
// One decomposer serves the four placements. Source rows run along one
// image axis (x for the row decomposers, y for the column ones) and
// successive rows advance along the other, forwards or backwards. A band is
// the tiles one source row crosses: a tile row or a tile column.

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/Geometry.h"
#include "imra/Job.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelValue.h"
#include "imra/TileTable.h"

namespace Imra {

class ColumnSplitter;
class DataModel;
class ImageImp;
class ProgressMonitor;
class RowProviderInterface;
class TiledImage;

// Splitter modes of the decomposers: 0 rows in order, 1 rows mirrored,
// 2 rows down columns, 3 rows up columns (the blitter directions).
class TiledImageDecomposer : public Job {
public:
    // Unregisters the job and deletes the splitter; the provider stays the
    // caller's.
    ~TiledImageDecomposer() override;

    int32_t bytesPerUnit() override;
    void bandGeometry(int32_t& bands, int32_t& unitsPerBand) override;
    bool isReversed() override { return _reversed; }
    void position(int32_t& done, int32_t& total) override;
    // Drains the provider into the image.
    void run() override;

    // Source rows drawn so far.
    int32_t getRowsDone() const { return _rowsDone; }
    bool isClipping() const { return _clipping; }

protected:
    // COLUMNS: rows become columns. REVERSED: successive rows go up (or
    // left). BLEND is null for a plain paste.
    TiledImageDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin, int32_t mode,
                         bool columns, bool reversed, bool transparent, const PixelValue& key,
                         const int32_t* blendOpacity);

private:
    // The image coordinate along the across axis of source row R.
    int64_t acrossOf(int32_t sourceRow) const;
    int32_t bandOf(int32_t sourceRow) const;
    bool rowsLeft() const;
    // Counts one more row and tells the monitor now and then; false once
    // the monitor asked to stop.
    bool progressStep();
    // Pulls the next source row into ROW; false when none is left.
    bool pullRow(DataBuffer& row);
    void tileOfBand(int32_t band, int32_t k, int32_t& tileRow, int32_t& tileColumn) const;
    void wholeBand(int32_t band, uint8_t* buffer);
    void chunkedBand(int32_t band, uint8_t* buffer, int32_t tilesHeld);
    // A band of rows wider than the TILES_HELD tiles granted: windows of
    // lines of its tiles (LineWindow), each line read and written once.
    void lineBand(int32_t band, uint8_t* buffer, int32_t tilesHeld);
    // Loads tiles FIRST .. FIRST + COUNT - 1 of BAND write-locked into
    // BUFFER: whole, or LINE_COUNT lines from FIRST_LINE on, those KNOWN_CLEAR
    // marks filled with the clear colour; writes them back and unlocks.
    void loadBandTiles(int32_t band, int32_t first, int32_t count, uint8_t* buffer, int32_t firstLine = 0,
                       int32_t lineCount = -1, const uint8_t* knownClear = nullptr);
    void storeBandTiles(int32_t count, uint8_t* buffer);
    void storeBandLines(int32_t count, int32_t firstLine, int32_t lineCount, uint8_t* buffer, uint8_t* fresh);
    void releaseHeld();
    // Cuts the current source row into the band tiles FIRST .. FIRST +
    // COUNT - 1 held SLAB bytes apart at BUFFER, on line LINE of each.
    void drawRow(const DataBuffer& row, int32_t line, int32_t first, int32_t count, uint8_t* buffer,
                 const DataBuffer* neighbour, int64_t slab);

    TiledImage& _image;
    RowProviderInterface* _provider;
    std::unique_ptr<RowSplitter> _splitter;
    RowSplitter* _draw;  // the splitter, or the clipping wrapper around it
    ColumnSplitter* _pairSplitter;  // set when column rows can be drawn two at a time
    std::unique_ptr<RowSplitter> _wrapper;
    bool _columns;
    bool _reversed;
    int32_t _sourceWidth;
    int32_t _sourceRows;
    int32_t _rowsDone;
    int32_t _rowsPulled;
    int64_t _alongStart;   // image coordinate of source pixel 0's axis
    int64_t _acrossStart;
    int32_t _side;
    int32_t _bytesPerTile;
    int32_t _bytesPerTileRow;
    int32_t _firstAlongTile;
    int32_t _bandWidth;
    int32_t _firstBand;
    int32_t _lastBand;
    int32_t _progressStep;
    int32_t _progressCounter;
    ProgressMonitor* _monitor;
    bool _clipping;
    bool _running;
    std::vector<TileRef> _held;  // band tiles write-locked while drawn
    DataBuffer _rows[2];         // the source row and the one paired with it
};

class TiledImageTopDownRowDecomposer : public TiledImageDecomposer {
public:
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                   int32_t mode, bool transparent, const PixelValue& key);
    // The blending form: source rows blended into the image at OPACITY.
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                   int32_t mode, int32_t opacity, bool transparent, const PixelValue& key);

protected:
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                   int32_t mode, bool reversed, bool transparent, const PixelValue& key,
                                   const int32_t* blendOpacity);
};

class TiledImageBottomUpRowDecomposer : public TiledImageTopDownRowDecomposer {
public:
    TiledImageBottomUpRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                    int32_t mode, bool transparent, const PixelValue& key);
};

class TiledImageLeftRightColumnDecomposer : public TiledImageDecomposer {
public:
    TiledImageLeftRightColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                        int32_t mode, bool transparent, const PixelValue& key);

protected:
    TiledImageLeftRightColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                        int32_t mode, bool reversed, bool transparent, const PixelValue& key);
};

class TiledImageRightLeftColumnDecomposer : public TiledImageLeftRightColumnDecomposer {
public:
    TiledImageRightLeftColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& origin,
                                        int32_t mode, bool transparent, const PixelValue& key);
};

// Draws only the column runs a provider says carry data. Pieces arrive in
// increasing source column order; runs are taken from the provider from
// left to right, and a run that does not start after the previous one ends
// the row.
class ClippedDraw : public RowSplitter {
public:
    // PROVIDER and SPLITTER stay the caller's.
    ClippedDraw(RowProviderInterface* provider, RowSplitter* splitter);
    void setSourceRow(const uint8_t* row, int32_t length) override;
    void setTargetLine(int32_t stride, int32_t column) override;
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override;

private:
    void nextRun();

    RowProviderInterface* _provider;
    RowSplitter* _splitter;
    int64_t _runFirst;
    int64_t _runLength;
    bool _haveRun;
    bool _moreRuns;
    int64_t _fetchedEnd;  // last column of the last run fetched
};

// The same for the column decomposers.
class ClippedColumnDraw : public ClippedDraw {
public:
    using ClippedDraw::ClippedDraw;
};

// A row provider over the region of IMAGE (tiled or static) in ORIENTATION;
// null for any other code.
RowProviderInterface* makeComposer(ImageImp& image, const Size& size, const Offset& origin, int32_t orientation);
// The decomposer that draws PROVIDER at ORIGIN in ORIENTATION (only into a
// tiled image); null for any other code or image.
TiledImageDecomposer* makeDecomposer(ImageImp& image, RowProviderInterface* provider, const Offset& origin,
                                     int32_t orientation, bool transparent, const PixelValue& key);
// A gray model with a level of alpha 0, or a palette model with an entry
// (of all 256) of alpha 0.
bool hasTransparentEntries(const DataModel& model);

// What the pastes of both image kinds do first. Puts the converter the two
// models agree on in front of PROVIDER when its model differs from TARGET;
// raises ImageException SITE code 1 when there is none, or when the rows
// still do not have TARGET's pixel type.
void convertRowsTo(const DataModel& target, std::unique_ptr<RowProviderInterface>& provider, const char* site);
// With TRANSPARENT, keeps transparency on only for rows that carry it (32
// bits of RGB, a transparent gray level or palette entry): PROVIDER is then
// wrapped in a key colour mapper and KEY becomes its key. Answers whether
// transparency stays on.
bool mapTransparency(std::unique_ptr<RowProviderInterface>& provider, bool transparent, PixelValue& key);

}  // namespace Imra
