/*
 * Implements the one-bit primitives and the stitchers, splitters and copiers built on them.
 * scanBitRun measures a run of equal bits at a cursor. walkBitRuns and walkColumnRuns turn a bit
 * range into (value, offset, length) callbacks. fillBits writes each run as a masked head byte, a
 * memset middle and a masked tail. The stitchers gather tile bits into a destination row, the
 * splitters scatter a source row into tile rows or columns, and the copiers move row runs; the
 * kOnlyOnes variants write only runs of ones. Backward directions move _position downward and
 * place each run at its low end.
 */
#include "imra/OneBitBlitter.h"

#include <cstring>

namespace Imra {

namespace {

// Bit 0 is the most significant bit of the byte.
inline uint32_t bitAt(const uint8_t* p, int32_t bit) { return *p >> (7 - bit) & 1; }

// The four bytes are only ever compared with all ones or all zeros, so byte order does not matter.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

int32_t scanBitRun(const uint8_t*& cursor, int32_t& bit, int32_t& value, int32_t limit) {
    if (bit >= 8) {
        ++cursor;
        bit = 0;
    }
    if (limit <= 0) {
        value = 0;
        return 0;
    }
    const uint32_t v = bitAt(cursor, bit);
    value = static_cast<int32_t>(v);
    int32_t n = 0;
    if (bit > 0) {
        // The rest of a byte begun in its middle.
        while (bit < 8 && n < limit && bitAt(cursor, bit) == v) {
            ++bit;
            ++n;
        }
        // The run ended inside this byte.
        if (bit < 8)
            return n;
        ++cursor;
        bit = 0;
    }
    // On a byte boundary: whole words, then whole bytes, of the run's value;
    // only bytes that lie within the limit are read.
    const uint32_t word = v != 0 ? 0xFFFFFFFFu : 0;
    // n + 32 <= limit keeps the four-byte read inside the requested bits.
    while (n + 32 <= limit && load32(cursor) == word) {
        n += 32;
        cursor += 4;
    }
    while (n + 8 <= limit && *cursor == static_cast<uint8_t>(word)) {
        n += 8;
        ++cursor;
    }
    // Finishes the run inside a partial byte. If bit reaches 8, the next call steps to the
    // following byte.
    while (n < limit && bit < 8 && bitAt(cursor, bit) == v) {
        ++bit;
        ++n;
    }
    return n;
}

void fillBits(uint8_t* buffer, int32_t value, int64_t first, int32_t count) {
    if (count <= 0)
        return;
    uint8_t* p = buffer + first / 8;
    const int32_t offset = static_cast<int32_t>(first % 8);
    auto apply = [value](uint8_t* byte, uint32_t mask) {
        *byte = static_cast<uint8_t>(value != 0 ? *byte | mask : *byte & ~mask);
    };
    // The bits all fit in the first byte. For offset 2 and count 3: (0xFF >> 5) << 3 = 0x38, which
    // is bits 2 to 4.
    if (count <= 8 - offset) {
        apply(p, (0xFFu >> (8 - count)) << (8 - offset - count));
        return;
    }
    // Head, middle, tail. For first = 5 and count = 12: 3 head bits (mask 0x07), 1 whole byte, and
    // (12 + 5) % 8 = 1 tail bit (mask 0x80).
    apply(p, 0xFFu >> offset);
    const int32_t whole = (count - (8 - offset)) / 8;
    std::memset(p + 1, value != 0 ? 0xFF : 0x00, static_cast<size_t>(whole));
    const int32_t high = (count + offset) % 8;
    if (high != 0)
        apply(p + 1 + whole, (0xFFu << (8 - high)) & 0xFF);
}

}  // namespace Imra

namespace ImraBlit {

using Imra::fillBits;

namespace {

// Calls RUN(value, offset, length) for each run of equal bits of the COUNT
// bits from SOURCE_BIT on; OFFSET counts from the first of them.
template <typename Run>
void walkBitRuns(const uint8_t* source, int64_t sourceBit, int32_t count, Run run) {
    const uint8_t* cursor = source + sourceBit / 8;
    int32_t bit = static_cast<int32_t>(sourceBit % 8);
    // Makes progress on each pass because scanBitRun returns at least 1 while the limit is
    // positive.
    for (int32_t done = 0; done < count;) {
        int32_t value = 0;
        const int32_t n = Imra::scanBitRun(cursor, bit, value, count - done);
        run(value, done, n);
        done += n;
    }
}

// The same for a column of a 1-bit buffer, rows FIRST to FIRST + COUNT - 1.
template <typename Run>
void walkColumnRuns(const uint8_t* tile, const BitColumn& column, int32_t first, int32_t count, Run run) {
    int32_t done = 0;
    while (done < count) {
        const auto bitOf = [&](int32_t k) {
            // The bit of row FIRST + k is at the column's byte offset in that row, tested with the
            // column mask.
            return (tile[(ptrdiff_t{first} + k) * column.stride + column.byteOffset] & column.mask) != 0;
        };
        const bool value = bitOf(done);
        int32_t n = 1;
        while (done + n < count && bitOf(done + n) == value)
            ++n;
        run(value ? 1 : 0, done, n);
        done += n;
    }
}

}  // namespace

template <int32_t kDirection>
void OneBitDirectedRowStitcher<kDirection>::stitch(const uint8_t* tile, int32_t first, int32_t count) {
    const uint8_t* run = tile + _sourceOffset;
    if (kDirection == Imra::LeftRight) {
        Imra::copyBits(_row, _position, run, first, count);
        _position += count > 0 ? count : 0;
        return;
    }
    // Right to left: each run moves _position down by n and fills the n bits above it. Starting
    // from position 7, a run of 3 fills bits 5 to 7. Reversing the runs reverses the whole line,
    // because each run holds one value.
    walkBitRuns(run, first, count, [&](int32_t value, int32_t, int32_t n) {
        _position -= n;
        fillBits(_row, value, _position + 1, n);
    });
}

void OneBitTransparentRowStitcher::stitch(const uint8_t* tile, int32_t first, int32_t count) {
    // This stitcher only handles the two row directions; any other direction writes nothing.
    if (_direction != Imra::LeftRight && _direction != Imra::RightLeft)
        return;
    const bool forward = _direction == Imra::LeftRight;
    walkBitRuns(tile + _sourceOffset, first, count, [&](int32_t value, int32_t, int32_t n) {
        if (!forward)
            _position -= n;
        // Zero runs move the position but leave the destination bits untouched.
        if (value != 0)
            fillBits(_row, 1, forward ? _position : _position + 1, n);
        if (forward)
            _position += n;
    });
}

template <bool kOnlyOnes>
void OneBitColumnStitcher<kOnlyOnes>::stitch(const uint8_t* tile, int32_t first, int32_t count) {
    const bool forward = _direction == Imra::ColumnForward;
    walkColumnRuns(tile, _column, first, count, [&](int32_t value, int32_t, int32_t n) {
        if (!kOnlyOnes || value != 0)
            fillBits(_row, value, forward ? _position : _position - n + 1, n);
        _position += forward ? n : -n;
    });
}

template <bool kOnlyOnes>
void OneBitRowRunSplitter<kOnlyOnes>::split(uint8_t* tile, int32_t target, int32_t source, int32_t count) {
    if (_direction == Imra::LeftRight) {
        if (kOnlyOnes)
            Imra::orBitRuns(_row, source, tile, target, count);
        else
            Imra::copyBits(tile, target, _row, source, count);
        return;
    }
    // Source bit L - S - n + j lands on tile bit T + n - 1 - j.
    const int64_t from = int64_t{_length} - source - count;
    walkBitRuns(_row, from, count, [&](int32_t value, int32_t j, int32_t n) {
        if (!kOnlyOnes || value != 0)
            fillBits(tile, value, int64_t{target} + count - j - n, n);
    });
}

template <bool kOnlyOnes>
void OneBitColumnSplitter<kOnlyOnes>::split(uint8_t* tile, int32_t target, int32_t source, int32_t count) {
    const bool forward = _direction == Imra::ColumnForward;
    const int64_t from = forward ? source : int64_t{_length} - source - count;
    walkBitRuns(_row, from, count, [&](int32_t value, int32_t j, int32_t n) {
        if (kOnlyOnes && value == 0)
            return;
        // Column targets are written bit by bit through BitColumn, one row per pixel.
        for (int32_t k = j; k < j + n; ++k)
            _column.write(tile, forward ? int64_t{target} + k : int64_t{target} + count - 1 - k, value);
    });
}

template <bool kOnlyOnes>
void OneBitCopier<kOnlyOnes>::copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source,
                                   int32_t sourceIndex, int32_t count) {
    if (!kOnlyOnes) {
        Imra::copyBits(destination, destinationIndex, source, sourceIndex, count);
        return;
    }
    // The aligned fast path ORs whole bytes, then ORs the remaining count % 8 bits run by run. A
    // count of 20 takes 2 bytes and then 4 bits.
    if (destinationIndex % 8 == 0 && sourceIndex % 8 == 0 && count > 0) {
        uint8_t* d = destination + destinationIndex / 8;
        const uint8_t* s = source + sourceIndex / 8;
        for (int32_t i = 0; i < count / 8; ++i)
            d[i] |= s[i];
        Imra::orBitRuns(source, int64_t{sourceIndex} + count / 8 * 8, destination,
                        int64_t{destinationIndex} + count / 8 * 8, count % 8);
        return;
    }
    Imra::orBitRuns(source, sourceIndex, destination, destinationIndex, count);
}

void OneBitColumnCopier::copyToColumn(uint8_t* target, int32_t firstRow, const uint8_t* source,
                                      int32_t sourceIndex, int32_t count) {
    const bool forward = _direction == Imra::ColumnForward;
    walkBitRuns(source, sourceIndex, count, [&](int32_t value, int32_t j, int32_t n) {
        for (int32_t k = j; k < j + n; ++k)
            _column.write(target, forward ? int64_t{firstRow} + k : int64_t{firstRow} + count - 1 - k, value);
    });
}

// The member templates are defined in this file, so explicit instantiations let other files link
// against these variants.
template class OneBitDirectedRowStitcher<Imra::LeftRight>;
template class OneBitDirectedRowStitcher<Imra::RightLeft>;
template class OneBitColumnStitcher<false>;
template class OneBitColumnStitcher<true>;
template class OneBitRowRunSplitter<false>;
template class OneBitRowRunSplitter<true>;
template class OneBitColumnSplitter<false>;
template class OneBitColumnSplitter<true>;
template class OneBitCopier<false>;
template class OneBitCopier<true>;

}  // namespace ImraBlit

namespace Imra {

void copyBitRuns(const uint8_t* source, int64_t sourceBit, uint8_t* destination, int64_t destinationBit,
                 int32_t count) {
    // Each run becomes one fill at the same offset from the destination start.
    ImraBlit::walkBitRuns(source, sourceBit, count, [&](int32_t value, int32_t offset, int32_t n) {
        fillBits(destination, value, destinationBit + offset, n);
    });
}

void orBitRuns(const uint8_t* source, int64_t sourceBit, uint8_t* destination, int64_t destinationBit,
               int32_t count) {
    ImraBlit::walkBitRuns(source, sourceBit, count, [&](int32_t value, int32_t offset, int32_t n) {
        if (value != 0)
            fillBits(destination, 1, destinationBit + offset, n);
    });
}

void copyBits(uint8_t* destination, int64_t destinationBit, const uint8_t* source, int64_t sourceBit,
              int32_t count) {
    if (count <= 0)
        return;
    // Both positions are byte aligned: memmove copies the whole bytes, even when the ranges
    // overlap. The remaining count % 8 bits go run by run, so a count of 13 copies 1 byte and then
    // 5 bits.
    if (destinationBit % 8 == 0 && sourceBit % 8 == 0) {
        const int32_t bytes = count / 8;
        std::memmove(destination + destinationBit / 8, source + sourceBit / 8, static_cast<size_t>(bytes));
        copyBitRuns(source, sourceBit + 8 * bytes, destination, destinationBit + 8 * bytes, count % 8);
        return;
    }
    copyBitRuns(source, sourceBit, destination, destinationBit, count);
}

}  // namespace Imra
