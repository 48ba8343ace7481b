#pragma once

// Row composers: the row providers through which images are read, a region
// at a time in one of the eight orientations (see Image.h). One tiled
// composer serves the four tiled classes: output rows run along one image
// axis (x for image rows, y for image columns) and successive output rows
// advance along the other, forwards or backwards.

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/Geometry.h"
#include "imra/Job.h"
#include "imra/PixelBlitter.h"
#include "imra/RowProviderInterface.h"

namespace Imra {

class DataModel;
class StaticImage;
class TiledImage;

// How a band of GRANTED tiles serves a pass of PASS_TILES tiles of SIDE
// lines of BYTES_PER_LINE that it cannot hold whole: LINES lines of each of
// TILES tiles at a time, so that a wide pass still moves each line of a
// tile once rather than its whole tile for every row. TILES is the whole
// pass when the band holds at least one line of every tile; otherwise one
// line of as many tiles as the band holds. Where the image's volume keeps
// slices of SLICE_LINES lines of a row of tiles together, a window is as
// many whole slices as the band holds, each moved in one request.
struct LineWindow {
    int32_t lines;
    int32_t tiles;
};
LineWindow lineWindowOf(int32_t granted, int32_t passTiles, int32_t side, int32_t bytesPerLine,
                        int32_t sliceLines = 0);
// The window of WINDOW_LINES lines of a tile of SIDE lines that serves LINE
// where the window is whole slices of SLICE_LINES: from the slice holding
// LINE on, or for REVERSED rows back from its end, lines outside the rows
// asked for included. False, FIRST and LAST untouched, where it is not.
bool sliceWindowOf(int32_t line, int32_t side, int32_t windowLines, int32_t sliceLines, bool reversed,
                   int32_t& first, int32_t& last);

class RowComposer {
public:
    virtual ~RowComposer() = default;
    // Moves past one output row without producing it.
    virtual void skipRow() = 0;
};

// Reads a static image's buffer straight through a stitcher.
class StaticImageRowComposer : public RowProviderInterface {
public:
    StaticImageRowComposer(StaticImage& image, const Size& size, const Offset& origin, int32_t orientation);

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsToDeliver - _rowsDelivered; }
    Size getSize() override { return Size(_rowLength, _rowCount); }
    const DataModel& getDataModel() override;
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _outputBytesPerRow; }
    bool isReady() override { return _stitcher != nullptr; }

private:
    StaticImage& _image;
    RegionBounds _region;
    int32_t _rowLength;
    int32_t _rowCount;
    int32_t _rowsToDeliver;
    int32_t _rowsDelivered;
    int32_t _position;  // image row or column of the next output row
    int32_t _step;
    int32_t _runStart;  // where each run starts along it
    int32_t _imageBytesPerRow;
    int64_t _outputBytesPerRow;
    std::unique_ptr<RowStitcher> _stitcher;
};

// A tiled image read a pass of tiles at a time, in memory lent by the job
// manager: a whole pass when the band holds it (each tile read once per
// tile row or column). Image rows that the band cannot hold a pass of come
// from a window of lines of every tile (LineWindow), each line read once;
// image columns come in pieces of as many tiles as the band holds, fetched
// again for every row. Column composers whose stitcher can carry a
// neighbour produce two output rows per pass.
class TiledRowComposer : public RowComposer, public RowProviderInterface, public Job {
public:
    ~TiledRowComposer() override;

    void skipRow() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowCount - _rowsDelivered; }
    Size getSize() override { return Size(_rowLength, _rowCount); }
    const DataModel& getDataModel() override;
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _outputBytesPerRow; }
    bool isReady() override { return _stitcher != nullptr; }

    int32_t bytesPerUnit() override { return _bytesPerTile; }
    // The passes over the region and the tiles one pass crosses.
    void bandGeometry(int32_t& bands, int32_t& unitsPerBand) override;
    bool isReversed() override { return _reversed; }
    void position(int32_t& done, int32_t& total) override;
    // A composer is driven by its consumer's getNextRow.
    void run() override {}

protected:
    // COLUMNS: output rows are image columns. REVERSED: they are visited
    // bottom-up or right to left. DIRECTION: the stitcher's.
    TiledRowComposer(TiledImage& image, const Size& size, const Offset& origin, bool columns, bool reversed,
                     int32_t direction);

private:
    int64_t acrossOf(int32_t outputRow) const;
    void advance();
    // Reads COUNT tiles of the pass from tile FIRST on into BUFFER: whole,
    // or LINE_COUNT of their lines from FIRST_LINE on.
    void fetch(int32_t band, int32_t first, int32_t count, uint8_t* buffer, int32_t firstLine = 0,
               int32_t lineCount = -1);
    // Stitches the row from COUNT tiles (or their lines) held SLAB bytes
    // apart.
    void stitchRuns(int32_t first, int32_t count, const uint8_t* buffer, int64_t slab);
    // Serves an image row from windows of lines of the pass's tiles.
    void stitchFromLines(int32_t pass, int32_t line, const BandRecord& band);

    TiledImage& _image;
    bool _columns;
    bool _reversed;
    int64_t _alongStart;
    int64_t _alongEnd;
    int64_t _acrossStart;
    int32_t _rowLength;
    int32_t _rowCount;
    int32_t _rowsDelivered;
    int32_t _side;
    int32_t _bytesPerTile;
    int32_t _bytesPerTileRow;
    int32_t _firstAlongTile;
    int32_t _passTiles;
    int32_t _passes;
    int64_t _outputBytesPerRow;
    std::unique_ptr<RowStitcher> _stitcher;
    ColumnStitcher* _pairStitcher;
    std::unique_ptr<PixelCopier> _copier;
    DataBuffer _neighbour;
    bool _neighbourReady;
    bool _registered;
    bool _bandHeld;
    int32_t _loadedBand;  // the pass whose tiles the band holds, or -1
    int32_t _windowPass;  // the pass whose lines the band holds, or -1
    int32_t _windowFirst;
    int32_t _windowLines;
    std::vector<int32_t> _tileRows;
    std::vector<int32_t> _tileColumns;
};

class TiledRowComposerTopDown : public TiledRowComposer {
public:
    TiledRowComposerTopDown(TiledImage& image, const Size& size, const Offset& origin, bool mirrored);
};

// MODE 0 as stored, 1 mirrored.
class TiledRowComposerBottomUp : public TiledRowComposer {
public:
    TiledRowComposerBottomUp(TiledImage& image, const Size& size, const Offset& origin, int32_t mode);
};

// MODE 2 each column top-down, 3 bottom-up.
class TiledRowComposerLeftRight : public TiledRowComposer {
public:
    TiledRowComposerLeftRight(TiledImage& image, const Size& size, const Offset& origin, int32_t mode);
};

class TiledRowComposerRightLeft : public TiledRowComposer {
public:
    TiledRowComposerRightLeft(TiledImage& image, const Size& size, const Offset& origin, int32_t mode);
};

}  // namespace Imra
