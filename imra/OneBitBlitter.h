#pragma once

// One-bit pixel operations. Instead of shifting bit by bit, everything that
// cannot use whole bytes walks the source as runs of equal bits and writes
// each run with one range fill; long white or black stretches cost one word
// test per 32 pixels. Bit positions count from the start of the buffer
// named with them, most significant bit first. For 1-bit pixels
// "transparent" means: 0 bits leave the destination as it was.

#include <cstddef>
#include <cstdint>

#include "imra/PixelBlitter.h"

namespace Imra {

// The length (1 to LIMIT, for a LIMIT of at least 1; 0 otherwise) of the
// run of equal bits at the cursor (CURSOR with bit index BIT, 8 meaning the
// start of the next byte); stores the run's bit in VALUE and moves the
// cursor past the run. Reads no byte beyond the LIMIT bits.
int32_t scanBitRun(const uint8_t*& cursor, int32_t& bit, int32_t& value, int32_t limit);
// Sets (VALUE not 0) or clears COUNT bits from bit FIRST on.
void fillBits(uint8_t* buffer, int32_t value, int64_t first, int32_t count);
// Copies COUNT bits run by run.
void copyBitRuns(const uint8_t* source, int64_t sourceBit, uint8_t* destination, int64_t destinationBit,
                 int32_t count);
// Sets every destination bit whose source bit is 1.
void orBitRuns(const uint8_t* source, int64_t sourceBit, uint8_t* destination, int64_t destinationBit,
               int32_t count);
// Copies COUNT bits: whole bytes when both positions are on byte
// boundaries, then the rest run by run.
void copyBits(uint8_t* destination, int64_t destinationBit, const uint8_t* source, int64_t sourceBit,
              int32_t count);

}  // namespace Imra

namespace ImraBlit {

// A column of a 1-bit buffer: its byte in each row and its bit.
struct BitColumn {
    ptrdiff_t byteOffset = 0;
    uint8_t mask = 0x80;
    ptrdiff_t stride = 0;  // bytes between rows

    void set(ptrdiff_t rowStride, int32_t column) {
        stride = rowStride;
        byteOffset = column / 8;
        mask = static_cast<uint8_t>(0x80 >> (column % 8));
    }
    uint8_t* at(uint8_t* buffer, ptrdiff_t row) const { return buffer + row * stride + byteOffset; }
    void write(uint8_t* buffer, ptrdiff_t row, int32_t bit) const {
        uint8_t* p = at(buffer, row);
        *p = static_cast<uint8_t>(bit != 0 ? *p | mask : *p & ~mask);
    }
};

// Row stitcher of one fixed direction: left to right copies bits, right to
// left lays the source runs from the far end backwards.
template <int32_t kDirection>
class OneBitDirectedRowStitcher final : public Imra::RowStitcher {
public:
    void setSourceLine(int32_t bytesPerRow, int32_t index) override {
        _sourceOffset = static_cast<ptrdiff_t>(index) * bytesPerRow;
    }
    void beginRow(uint8_t* destination, int32_t start, int32_t count) override {
        _row = destination;
        _position = kDirection == Imra::LeftRight ? start : int64_t{start} + count - 1;
    }
    void stitch(const uint8_t* tile, int32_t first, int32_t count) override;

private:
    ptrdiff_t _sourceOffset = 0;
    uint8_t* _row = nullptr;
    int64_t _position = 0;
};

// Ones of a tile row laid into the destination, forward (0) or backward (1).
class OneBitTransparentRowStitcher final : public Imra::RowStitcher {
public:
    explicit OneBitTransparentRowStitcher(int32_t direction) : _direction(direction) {}
    void setSourceLine(int32_t bytesPerRow, int32_t index) override {
        _sourceOffset = static_cast<ptrdiff_t>(index) * bytesPerRow;
    }
    void beginRow(uint8_t* destination, int32_t start, int32_t count) override {
        _row = destination;
        _position = _direction == Imra::RightLeft ? int64_t{start} + count - 1 : start;
    }
    void stitch(const uint8_t* tile, int32_t first, int32_t count) override;

private:
    int32_t _direction;
    ptrdiff_t _sourceOffset = 0;
    uint8_t* _row = nullptr;
    int64_t _position = 0;
};

// Runs down a tile column laid into the destination row; the transparent
// one writes only the runs of ones.
template <bool kOnlyOnes>
class OneBitColumnStitcher final : public Imra::RowStitcher {
public:
    explicit OneBitColumnStitcher(int32_t direction) : _direction(direction) {}
    void setSourceLine(int32_t bytesPerRow, int32_t index) override { _column.set(bytesPerRow, index); }
    void beginRow(uint8_t* destination, int32_t start, int32_t count) override {
        _row = destination;
        _position = _direction == Imra::ColumnForward ? start : int64_t{start} + count - 1;
    }
    void stitch(const uint8_t* tile, int32_t first, int32_t count) override;

private:
    int32_t _direction;
    BitColumn _column;
    uint8_t* _row = nullptr;
    int64_t _position = 0;
};

// What every 1-bit splitter holds: its direction and the source row.
class OneBitSplitterBase : public Imra::RowSplitter {
public:
    explicit OneBitSplitterBase(int32_t direction) : _direction(direction) {}
    void setSourceRow(const uint8_t* row, int32_t length) override {
        _row = row;
        _length = length;
    }

protected:
    int32_t _direction;
    const uint8_t* _row = nullptr;
    int32_t _length = 0;
};

// A source row split into tile rows; backward mirrors across the whole row.
template <bool kOnlyOnes>
class OneBitRowRunSplitter final : public OneBitSplitterBase {
public:
    using OneBitSplitterBase::OneBitSplitterBase;
    void setTargetLine(int32_t, int32_t) override {}
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override;
};

// A source row split down a tile column; the stride is in pixels.
template <bool kOnlyOnes>
class OneBitColumnSplitter final : public OneBitSplitterBase {
public:
    using OneBitSplitterBase::OneBitSplitterBase;
    void setTargetLine(int32_t stride, int32_t column) override { _column.set((stride + 7) / 8, column); }
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override;

private:
    BitColumn _column;
};

// Copies and fills bit runs; the transparent copy only sets bits.
template <bool kOnlyOnes>
class OneBitCopier final : public Imra::PixelCopier {
public:
    void copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source, int32_t sourceIndex,
              int32_t count) override;
    void fill(uint8_t* destination, int32_t index, Imra::PixelValue value, int32_t count) override {
        Imra::fillBits(destination, value.byte0() != 0, index, count);
    }
};

// A row run down a column of a 1-bit buffer; the stride is in bytes.
class OneBitColumnCopier final : public Imra::PixelColumnCopier {
public:
    explicit OneBitColumnCopier(int32_t direction) : _direction(direction) {}
    void setTargetColumn(int32_t stride, int32_t column) override { _column.set(stride, column); }
    void copyToColumn(uint8_t* target, int32_t firstRow, const uint8_t* source, int32_t sourceIndex,
                      int32_t count) override;

private:
    int32_t _direction;
    BitColumn _column;
};

}  // namespace ImraBlit

using OneBitLeftRightRowStitcher = ImraBlit::OneBitDirectedRowStitcher<Imra::LeftRight>;
using OneBitRightLeftRowStitcher = ImraBlit::OneBitDirectedRowStitcher<Imra::RightLeft>;
using OneBitTransparentRowRowStitcher = ImraBlit::OneBitTransparentRowStitcher;
using OneBitColumnRowStitcher = ImraBlit::OneBitColumnStitcher<false>;
using OneBitTransparentColumnRowStitcher = ImraBlit::OneBitColumnStitcher<true>;
using OneBitRowSplitter = ImraBlit::OneBitRowRunSplitter<false>;
using OneBitTransparentRowSplitter = ImraBlit::OneBitRowRunSplitter<true>;
using OneBitColumnRowSplitter = ImraBlit::OneBitColumnSplitter<false>;
using OneBitTransparentColumnRowSplitter = ImraBlit::OneBitColumnSplitter<true>;
using OneBitPixelCopier = ImraBlit::OneBitCopier<false>;
using OneBitTransparentPixelCopier = ImraBlit::OneBitCopier<true>;
using OneBitColumnPixelCopier = ImraBlit::OneBitColumnCopier;
