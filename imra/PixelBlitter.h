#pragma once

// The pixel blitter: small objects chosen once per job for the pixel type,
// the direction of travel and the transparency rule, that move runs of
// pixels between image rows and tiles, and the copy and fill functions they
// share. Positions and counts are in pixels unless said otherwise; wider
// pixels are little-endian words at any byte address; 1-bit pixels are
// packed eight to a byte, pixel x in bit 0x80 >> (x % 8) of byte x / 8.
// Nothing here checks positions, counts or strides: runs must lie inside
// the buffers the caller gives.

#include <cstdint>

#include "imra/PixelValue.h"

namespace Imra {

// Direction of travel of a run.
enum BlitDirection : int32_t {
    LeftRight = 0,       // along a tile row, destination positions increase
    RightLeft = 1,       // along a tile row, decreasing (mirror)
    ColumnForward = 2,   // down a tile column, increasing
    ColumnBackward = 3,  // down a tile column, decreasing
};

// Composes one destination row out of runs taken from tiles.
class RowStitcher {
public:
    virtual ~RowStitcher() = default;
    // Row stitchers: the run starts INDEX * BYTES_PER_ROW bytes into the
    // tile (INDEX is the tile row). Column stitchers: INDEX is the tile
    // column and BYTES_PER_ROW the distance between tile rows.
    virtual void setSourceLine(int32_t bytesPerRow, int32_t index) = 0;
    // The write position becomes START, or START + COUNT - 1 for the
    // backward directions.
    virtual void beginRow(uint8_t* destination, int32_t start, int32_t count) = 0;
    // Copies COUNT pixels of the run from pixel FIRST on (for a column run,
    // tile row FIRST) and moves the write position by COUNT.
    virtual void stitch(const uint8_t* tile, int32_t first, int32_t count) = 0;
};

// A row stitcher down tile columns that can also bring the tile pixel
// beside each stitched one into a second row.
class ColumnStitcher : public RowStitcher {
public:
    // SIDE <= 0: the left neighbour; otherwise the right. beginRow clears it.
    virtual void setNeighbourRow(uint8_t* buffer, int32_t side) = 0;
};

// Distributes one source row over tiles.
class RowSplitter {
public:
    virtual ~RowSplitter() = default;
    virtual void setSourceRow(const uint8_t* row, int32_t length) = 0;
    // Column splitters: the distance between tile rows and the tile column.
    virtual void setTargetLine(int32_t stride, int32_t column) = 0;
    // Writes COUNT pixels of the source row from pixel SOURCE on into the
    // tile from position TARGET on (for column splitters a tile row).
    virtual void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) = 0;
};

// A row splitter down tile columns that can also write a second source row
// into the neighbouring tile column.
class ColumnSplitter : public RowSplitter {
public:
    // SIDE <= 0: the left column; otherwise the right. setSourceRow clears it.
    virtual void setNeighbourRow(const uint8_t* buffer, int32_t side) = 0;
};

// Copies and fills runs within rows.
class PixelCopier {
public:
    virtual ~PixelCopier() = default;
    virtual void copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source, int32_t sourceIndex,
                      int32_t count) = 0;
    virtual void fill(uint8_t* destination, int32_t index, PixelValue value, int32_t count) = 0;
};

// Copies a row run into a column of a buffer.
class PixelColumnCopier {
public:
    virtual ~PixelColumnCopier() = default;
    virtual void setTargetColumn(int32_t stride, int32_t column) = 0;
    // Forward (ColumnForward): source pixel SOURCE_INDEX + k lands in row
    // FIRST_ROW + k; any other direction: SOURCE_INDEX + COUNT - 1 - k does.
    virtual void copyToColumn(uint8_t* target, int32_t firstRow, const uint8_t* source, int32_t sourceIndex,
                              int32_t count) = 0;
};

// The inner loops of the anti-aliased shears. A fraction table T holds 256
// bytes with T[i] <= i; each output pixel is v - T[v] plus the carry of its
// right-hand (or previous-row) neighbour.
class RowShearer {
public:
    virtual ~RowShearer() = default;
    // Shears one row of the length given at creation, from the right end;
    // DESTINATION may be SOURCE moved right within one buffer.
    virtual void shearRow(uint8_t* destination, const uint8_t* source, const uint8_t* fraction) = 0;
    // Column i takes its pixel from WINDOW[ROW_INDEX[i]], its table from
    // FRACTIONS + 256 * i and its carry (one byte per channel) from CARRIES.
    virtual void shearColumns(uint8_t* destination, const uint8_t* const* window, const int32_t* rowIndex,
                              const uint8_t* fractions, uint8_t* carries) = 0;
    // A row buffer that suits the variant; given back with freeRow.
    virtual uint8_t* allocateRow(int32_t bytes) = 0;
    virtual void freeRow(uint8_t* row) = 0;
};

// Factories: each answers a new object the caller owns, or null for an
// unsupported pixel type or direction. KEY is read only when TRANSPARENT is
// set and may then be null (an untyped zero key).
RowStitcher* createRowStitcher(int32_t pixelType, int32_t direction, bool transparent, const PixelValue* key);
RowSplitter* createRowSplitter(int32_t pixelType, int32_t direction, bool transparent, const PixelValue* key);
RowSplitter* createRgbaBlendRowSplitter(int32_t direction, int32_t opacity, bool transparent, const PixelValue* key);
PixelCopier* createPixelCopier(int32_t pixelType, bool transparent, const PixelValue* key);
PixelCopier* createRgbaBlender(int32_t opacity, bool transparent, const PixelValue* key);
PixelColumnCopier* createPixelColumnCopier(int32_t pixelType, int32_t direction);
// ROW_BYTES is the row length; ALONG_ROWS is true for horizontal shears.
RowShearer* createRowShearer(int32_t pixelType, int32_t rowBytes, bool alongRows);

// Copy and fill functions. A count of 0 or less does nothing. The vector
// paths run only when the processor flag they need is 0 and give the same
// bytes as the plain ones.

// Source and destination must not overlap. Long runs are written with
// non-temporal stores: for rows written once and not read again soon.
void copyRun(void* destination, const void* source, int32_t bytes);
void copyPixels8(void* destination, const void* source, int32_t count);
void fillPixels8(void* destination, uint8_t value, int32_t count);
void copyPixels16(void* destination, const void* source, int32_t count);
void fillPixels16(void* destination, uint16_t value, int32_t count);
void copyPixels32(void* destination, const void* source, int32_t count);
void fillPixels32(void* destination, uint32_t value, int32_t count);
void fillPixels64(void* destination, uint32_t low, uint32_t high, int32_t count);

}  // namespace Imra
