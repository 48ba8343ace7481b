// Copy and fill functions of the pixel blitter. Each has a plain path of
// 32-bit words and bytes and a vector path of 16-byte moves; the processor
// flags choose between them and both give the same bytes. Words are read
// and written through memcpy or unaligned loads, at any byte address.

#include <cstddef>
#include <cstring>

#include "imra/PixelBlitter.h"
#include "imra/ProcessorInfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define IMRA_VECTOR_PATHS 1
#else
#define IMRA_VECTOR_PATHS 0
#endif

namespace Imra {

namespace {

using Bytes = uint8_t*;
using ConstBytes = const uint8_t*;

// copyRun's runs below this many bytes take the word path.
constexpr int32_t kShortRun = 76;

inline uint32_t load32(ConstBytes p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(Bytes p, uint32_t v) { std::memcpy(p, &v, 4); }

// 32-bit words, then the 0 to 3 bytes left.
void copyWords(Bytes d, ConstBytes s, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        store32(d + i, load32(s + i));
    for (; i < n; ++i)
        d[i] = s[i];
}

// WORD (four bytes of the pattern) over N bytes, then its first bytes.
void fillWords(Bytes d, uint32_t word, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        store32(d + i, word);
    for (; i < n; ++i)
        d[i] = static_cast<uint8_t>(word >> (8 * (i & 3)));
}

#if IMRA_VECTOR_PATHS

inline __m128i loadu(ConstBytes p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeu(Bytes p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void storea(Bytes p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline void stream(Bytes p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// Bytes from P to the next multiple of ALIGN, 0 when P is on one.
inline size_t toBoundary(ConstBytes p, size_t align) {
    return (align - (reinterpret_cast<uintptr_t>(p) & (align - 1))) & (align - 1);
}

enum class StoreKind { kCached, kStreamed };

// Copies N >= 16 bytes: unaligned 16-byte moves up to the first aligned
// address of the destination (16 bytes, or a whole cache line of 64 for
// streamed stores, which then fill complete lines), aligned 64-byte blocks
// and 16-byte moves, and a last unaligned move that ends at the run's end.
// Head and tail moves may cover bytes the aligned moves also write, with
// the same source bytes: no byte outside the run is touched and the result
// equals a byte copy. Streamed runs need N >= 64.
template <StoreKind kind>
void vectorCopy(Bytes d, ConstBytes s, size_t n) {
    size_t i = toBoundary(d, kind == StoreKind::kStreamed ? 64 : 16);
    for (size_t k = 0; k < i; k += 16)
        storeu(d + k, loadu(s + k));
    for (; i + 64 <= n; i += 64) {
        const __m128i a = loadu(s + i), b = loadu(s + i + 16), c = loadu(s + i + 32), e = loadu(s + i + 48);
        if (kind == StoreKind::kStreamed) {
            stream(d + i, a);
            stream(d + i + 16, b);
            stream(d + i + 32, c);
            stream(d + i + 48, e);
        } else {
            storea(d + i, a);
            storea(d + i + 16, b);
            storea(d + i + 32, c);
            storea(d + i + 48, e);
        }
    }
    if (kind == StoreKind::kStreamed)
        _mm_sfence();
    for (; i + 16 <= n; i += 16)
        storea(d + i, loadu(s + i));
    if (i < n)
        storeu(d + n - 16, loadu(s + n - 16));
}

// WORD (a pattern of period 1, 2 or 4 bytes from byte 0) turned so that
// its byte 0 is the pattern's byte at OFFSET.
inline __m128i patternAt(uint32_t word, size_t offset) {
    const int shift = static_cast<int>(8 * (offset & 3));
    return _mm_set1_epi32(static_cast<int32_t>(shift == 0 ? word : (word >> shift | word << (32 - shift))));
}

// Fills N >= 16 bytes with the pattern WORD, the same way. A pattern of
// one repeated byte (UNIFORM) needs no turning.
template <bool kUniform>
void vectorFill(Bytes d, uint32_t word, size_t n) {
    const __m128i atStart = _mm_set1_epi32(static_cast<int32_t>(word));
    storeu(d, atStart);
    size_t i = toBoundary(d, 16);
    const __m128i aligned = kUniform ? atStart : patternAt(word, i);
    for (; i + 64 <= n; i += 64) {
        storea(d + i, aligned);
        storea(d + i + 16, aligned);
        storea(d + i + 32, aligned);
        storea(d + i + 48, aligned);
    }
    for (; i + 16 <= n; i += 16)
        storea(d + i, aligned);
    if (i < n)
        storeu(d + n - 16, kUniform ? atStart : patternAt(word, n - 16));
}

#endif

inline bool allowed(int flag) { return IMRA_VECTOR_PATHS && flag == 0; }

// The copy of copyPixels8 and copyPixels32 over N bytes: the word path
// unless the MMX flag allows the vector one; runs of 8 to 15 bytes then take
// two overlapping 8-byte moves.
void copyPixelBytes(void* destination, const void* source, size_t n) {
    auto* d = static_cast<Bytes>(destination);
    auto* s = static_cast<ConstBytes>(source);
    if (!allowed(noMMX) || n < 8) {
        copyWords(d, s, n);
        return;
    }
#if IMRA_VECTOR_PATHS
    if (n >= 16) {
        vectorCopy<StoreKind::kCached>(d, s, n);
        return;
    }
#endif
    uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
}

// The fill of fillPixels8 and fillPixels32 with the pattern WORD over N
// bytes, likewise.
template <bool kUniform>
void fillPixelBytes(void* destination, uint32_t word, size_t n) {
    auto* d = static_cast<Bytes>(destination);
#if IMRA_VECTOR_PATHS
    if (allowed(noMMX) && n >= 16) {
        vectorFill<kUniform>(d, word, n);
        return;
    }
#endif
    fillWords(d, word, n);
}

}  // namespace

void copyRun(void* destination, const void* source, int32_t bytes) {
    if (bytes <= 0)
        return;
    auto* d = static_cast<Bytes>(destination);
    auto* s = static_cast<ConstBytes>(source);
    const auto n = static_cast<size_t>(bytes);
#if IMRA_VECTOR_PATHS
    if (bytes >= kShortRun && allowed(noSSE)) {
        vectorCopy<StoreKind::kStreamed>(d, s, n);
        return;
    }
    if (bytes >= kShortRun && allowed(noMMX)) {
        vectorCopy<StoreKind::kCached>(d, s, n);
        return;
    }
#endif
    copyWords(d, s, n);
}

void copyPixels8(void* destination, const void* source, int32_t count) {
    if (count > 0)
        copyPixelBytes(destination, source, static_cast<size_t>(count));
}

void fillPixels8(void* destination, uint8_t value, int32_t count) {
    if (count > 0)
        fillPixelBytes<true>(destination, value * 0x01010101u, static_cast<size_t>(count));
}

void copyPixels16(void* destination, const void* source, int32_t count) {
    if (count > 0)
        copyWords(static_cast<Bytes>(destination), static_cast<ConstBytes>(source), 2 * static_cast<size_t>(count));
}

void fillPixels16(void* destination, uint16_t value, int32_t count) {
    if (count > 0)
        fillWords(static_cast<Bytes>(destination), value * 0x00010001u, 2 * static_cast<size_t>(count));
}

void copyPixels32(void* destination, const void* source, int32_t count) {
    if (count > 0)
        copyPixelBytes(destination, source, 4 * static_cast<size_t>(count));
}

void fillPixels32(void* destination, uint32_t value, int32_t count) {
    if (count > 0)
        fillPixelBytes<false>(destination, value, 4 * static_cast<size_t>(count));
}

void fillPixels64(void* destination, uint32_t low, uint32_t high, int32_t count) {
    if (count <= 0)
        return;
    // The first pixel, then repeated forward from two words behind.
    auto* d = static_cast<Bytes>(destination);
    store32(d, low);
    store32(d + 4, high);
    const size_t words = 2 * static_cast<size_t>(count);
    for (size_t i = 2; i < words; ++i)
        store32(d + 4 * i, load32(d + 4 * (i - 2)));
}

}  // namespace Imra
