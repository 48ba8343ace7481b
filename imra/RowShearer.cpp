/*
 * Carries out the shear loops declared in RowShearer.h. shearBytes walks bytes from the right end,
 * and shearRowPlain gives it a starting carry. Shearer::shearRow takes 16-byte SSE2 blocks where
 * it can and hands the left remainder to shearBytes. shearColumns carries shares through the
 * caller's array from one call to the next. Rows from allocateRow must go back through freeRow of
 * the same object.
 */
#include "imra/RowShearer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
// Set to 1 only when the compiler defines __SSE2__; otherwise shearRow always takes the plain
// loop.
#define IMRA_VECTOR_SHEAR 1
#else
#define IMRA_VECTOR_SHEAR 0
#endif

namespace ImraBlit {

namespace {

// Shears bytes [0, END) from the right, CARRY holding the share of the
// pixel to the right of END for each of the PIXEL_BYTES channels.
void shearBytes(uint8_t* d, const uint8_t* s, const uint8_t* t, int32_t end, int pixelBytes, uint8_t* carry) {
    for (int32_t x = end - 1; x >= 0; --x) {
        const uint8_t v = s[x];
        // Picks the channel: with 4-byte pixels, byte 7 is channel 3 and takes the share left by
        // byte 11.
        const int c = x % pixelBytes;
        d[x] = static_cast<uint8_t>(v - t[v] + carry[c]);
        carry[c] = t[v];
    }
}

}  // namespace

void shearRowPlain(uint8_t* destination, const uint8_t* source, const uint8_t* fraction, int32_t n, int pixelBytes,
                   bool keepLast) {
    // Drops a trailing partial pixel: n 10 with 4-byte pixels gives end 8, leaving bytes 8 and 9
    // unwritten.
    const int32_t end = n / pixelBytes * pixelBytes;
    if (end <= 0)
        return;
    uint8_t carry[4] = {0, 0, 0, 0};
    // Starting with the last pixel's own share makes its byte v come out as v - t[v] + t[v] = v.
    if (keepLast) {
        for (int c = 0; c < pixelBytes; ++c)
            carry[c] = fraction[source[end - pixelBytes + c]];
    }
    shearBytes(destination, source, fraction, end, pixelBytes, carry);
}

template <int kPixelBytes, bool kKeepLast, RowStore kStore>
void Shearer<kPixelBytes, kKeepLast, kStore>::shearRow(uint8_t* destination, const uint8_t* source,
                                                       const uint8_t* fraction) {
    const int32_t end = _rowLength / kPixelBytes * kPixelBytes;
    if (!kKeepLast || !IMRA_VECTOR_SHEAR || end < 16) {
        shearRowPlain(destination, source, fraction, end, kPixelBytes, kKeepLast);
        return;
    }
#if IMRA_VECTOR_SHEAR
    // shares[0..15] are the shares of the block's bytes and shares[16..] the
    // carry of the pixel to its right, so that byte x adds shares[x + pixel].
    alignas(16) uint8_t shares[16 + kPixelBytes];
    for (int c = 0; c < kPixelBytes; ++c)
        shares[16 + c] = fraction[source[end - kPixelBytes + c]];
    // With end 40, blocks start at 24 and 8; x ends at -8, so shearBytes gets end 8 for bytes
    // 0..7.
    int32_t x = end - 16;
    for (; x >= 0; x -= 16) {
        // The whole block is read before any of it is written, so a
        // destination that is the source moved right is safe.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        for (int k = 0; k < 16; ++k)
            shares[k] = fraction[source[x + k]];
        const __m128i own = _mm_load_si128(reinterpret_cast<const __m128i*>(shares));
        // Shifting by one pixel gives each byte its right neighbour's share, and the top pixel's
        // share comes from the carry at shares[16].
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + kPixelBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), _mm_add_epi8(_mm_sub_epi8(v, own), right));
        // This block's leftmost pixel shares become the carry for the block to its left.
        std::memcpy(shares + 16, shares, kPixelBytes);
    }
    uint8_t carry[4] = {0, 0, 0, 0};
    std::memcpy(carry, shares + 16, kPixelBytes);
    shearBytes(destination, source, fraction, x + 16, kPixelBytes, carry);
#endif
}

template <int kPixelBytes, bool kKeepLast, RowStore kStore>
void Shearer<kPixelBytes, kKeepLast, kStore>::shearColumns(uint8_t* destination, const uint8_t* const* window,
                                                           const int32_t* rowIndex, const uint8_t* fractions,
                                                           uint8_t* carries) {
    const int32_t pixels = _rowLength / kPixelBytes;
    for (int32_t i = 0; i < pixels; ++i) {
        // Each pixel has its own 256-byte table and reads the window row rowIndex names;
        // carries[x] passes a share on to the next call.
        const uint8_t* t = fractions + 256 * static_cast<ptrdiff_t>(i);
        const uint8_t* row = window[rowIndex[i]];
        for (int c = 0; c < kPixelBytes; ++c) {
            const int32_t x = i * kPixelBytes + c;
            const uint8_t v = row[x];
            destination[x] = static_cast<uint8_t>(v - t[v] + carries[x]);
            carries[x] = t[v];
        }
    }
}

template <int kPixelBytes, bool kKeepLast, RowStore kStore>
uint8_t* Shearer<kPixelBytes, kKeepLast, kStore>::allocateRow(int32_t bytes) {
    // A request of 0 or fewer bytes still gets one byte.
    const size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 1;
    // Only one row at a time can borrow the object's buffer; the next request goes to the heap.
    if (kStore == RowStore::kOwnOrHeap && size <= kOwnRowBytes && !_ownRowLent) {
        _ownRowLent = true;
        return _ownRow;
    }
    if (kStore == RowStore::kAligned) {
        // The size is rounded up to a multiple of 16, as aligned_alloc requires.
        void* row = std::aligned_alloc(16, (size + 15) / 16 * 16);
        if (row == nullptr)
            throw std::bad_alloc();
        return static_cast<uint8_t*>(row);
    }
    return new uint8_t[size];
}

template <int kPixelBytes, bool kKeepLast, RowStore kStore>
void Shearer<kPixelBytes, kKeepLast, kStore>::freeRow(uint8_t* row) {
    if (row == nullptr)
        return;
    if (kStore == RowStore::kOwnOrHeap && row == _ownRow) {
        _ownRowLent = false;
        return;
    }
    if (kStore == RowStore::kAligned)
        std::free(row);
    else
        delete[] row;
}

template class Shearer<1, false, RowStore::kOwnOrHeap>;
template class Shearer<1, true, RowStore::kOwnOrHeap>;
template class Shearer<1, true, RowStore::kAligned>;
template class Shearer<4, false, RowStore::kHeap>;
template class Shearer<4, true, RowStore::kHeap>;

}  // namespace ImraBlit
