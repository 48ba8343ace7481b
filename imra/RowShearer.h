#pragma once

// The row shearers: the inner loops of the anti-aliased shears. A pixel
// shifted by a fraction f gives the share f of itself to its neighbour:
// from the right end of a row, each byte v becomes v - T[v] plus the carry
// T of its right-hand neighbour's same byte, with one fraction table T of
// 256 bytes (T[i] <= i, so no step leaves 0..255). The plain shearers start
// with a carry of 0, so the rightmost pixel fades; the MMX ones start with
// the rightmost pixel's own share, so it keeps its value, and take 16 bytes
// a step. Columns are always sheared by the plain loop.

#include <cstdint>

#include "imra/PixelBlitter.h"

namespace ImraBlit {

// Where allocateRow finds its rows.
enum class RowStore {
    kOwnOrHeap,  // one 1024-byte buffer of the object's own, else the heap
    kAligned,    // heap blocks aligned to 16 bytes
    kHeap,
};

template <int kPixelBytes, bool kKeepLast, RowStore kStore>
class Shearer final : public Imra::RowShearer {
public:
    static constexpr int32_t kOwnRowBytes = 1024;

    explicit Shearer(int32_t rowBytes) : _rowLength(rowBytes) {}
    Shearer(const Shearer&) = delete;
    Shearer& operator=(const Shearer&) = delete;

    void shearRow(uint8_t* destination, const uint8_t* source, const uint8_t* fraction) override;
    void shearColumns(uint8_t* destination, const uint8_t* const* window, const int32_t* rowIndex,
                      const uint8_t* fractions, uint8_t* carries) override;
    uint8_t* allocateRow(int32_t bytes) override;
    void freeRow(uint8_t* row) override;

    int32_t getRowLength() const { return _rowLength; }

private:
    int32_t _rowLength;
    bool _ownRowLent = false;
    alignas(16) uint8_t _ownRow[kStore == RowStore::kOwnOrHeap ? kOwnRowBytes : 1];
};

// One row of N bytes, pixels of PIXEL_BYTES, sheared from the right end by
// the plain loop, starting with the carry of KEEP_LAST.
void shearRowPlain(uint8_t* destination, const uint8_t* source, const uint8_t* fraction, int32_t n,
                   int pixelBytes, bool keepLast);

}  // namespace ImraBlit

using EightBitRowShearer = ImraBlit::Shearer<1, false, ImraBlit::RowStore::kOwnOrHeap>;
using EightBitRowMMXShearer = ImraBlit::Shearer<1, true, ImraBlit::RowStore::kOwnOrHeap>;
using EightBitRowSSE2Shearer = ImraBlit::Shearer<1, true, ImraBlit::RowStore::kAligned>;
using ThirtyTwoBitRowShearer = ImraBlit::Shearer<4, false, ImraBlit::RowStore::kHeap>;
using ThirtyTwoBitRowMMXShearer = ImraBlit::Shearer<4, true, ImraBlit::RowStore::kHeap>;
