#pragma once

// The concrete pixel-run classes for pixels of whole bytes. The classes of
// one depth differ from those of another only in the pixel width and in how
// a key is compared, so each kind is one template over the pixel word and
// a skip rule, and the names the factories hand out are aliases of them.
// Only the factories of PixelBlitter.h create these objects.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imra/PixelBlitter.h"

namespace ImraBlit {

using Imra::PixelValue;

template <typename P>
inline P loadPixel(const uint8_t* base, ptrdiff_t index) {
    P v;
    std::memcpy(&v, base + index * static_cast<ptrdiff_t>(sizeof(P)), sizeof(P));
    return v;
}

template <typename P>
inline void storePixel(uint8_t* base, ptrdiff_t index, P v) {
    std::memcpy(base + index * static_cast<ptrdiff_t>(sizeof(P)), &v, sizeof(P));
}

inline bool isForward(int32_t direction) { return direction == Imra::LeftRight || direction == Imra::ColumnForward; }

// Skip rules of the transparent classes.
struct NoSkip {
    template <typename P>
    bool skips(P) const {
        return false;
    }
};

template <typename P>
struct KeySkip {
    P key;
    bool skips(P v) const { return v == key; }
};

// RGBA pixels whose alpha (byte 3) is 0 are transparent.
struct AlphaSkip {
    bool skips(uint32_t v) const { return (v >> 24) == 0; }
};

// Where the pixels of a stitched run lie in the tile.
template <typename P>
struct RowRun {
    ptrdiff_t offset = 0;  // bytes into the tile
    void setLine(int32_t bytesPerRow, int32_t index) { offset = static_cast<ptrdiff_t>(index) * bytesPerRow; }
    P pixel(const uint8_t* tile, int32_t k) const { return loadPixel<P>(tile + offset, k); }
    P beside(const uint8_t*, int32_t, int32_t) const { return P(); }
};

template <typename P>
struct ColumnRun {
    ptrdiff_t stride = 0;  // pixels between tile rows
    ptrdiff_t column = 0;
    void setLine(int32_t bytesPerRow, int32_t index) {
        stride = bytesPerRow / static_cast<int32_t>(sizeof(P));
        column = index;
    }
    P pixel(const uint8_t* tile, int32_t k) const { return loadPixel<P>(tile, k * stride + column); }
    P beside(const uint8_t* tile, int32_t k, int32_t side) const {
        return loadPixel<P>(tile, k * stride + column + (side <= 0 ? -1 : 1));
    }
};

// A stitcher: runs of the tile (Run) into a destination row, forward or
// backward by its direction, skipping what Skip says. Column stitchers
// (Interface ColumnStitcher) also carry the neighbour row.
template <typename P, template <typename> class Run, typename Skip, typename Interface>
class Stitcher : public Interface {
public:
    Stitcher(int32_t direction, Skip skip) : _direction(direction), _skip(skip) {}

    void setSourceLine(int32_t bytesPerRow, int32_t index) override { _run.setLine(bytesPerRow, index); }

    void beginRow(uint8_t* destination, int32_t start, int32_t count) override {
        _row = destination;
        _position = isForward(_direction) ? start : start + count - 1;
        _neighbour = nullptr;
    }

    void stitch(const uint8_t* tile, int32_t first, int32_t count) override {
        const ptrdiff_t step = isForward(_direction) ? 1 : -1;
        for (int32_t k = 0; k < count; ++k) {
            const ptrdiff_t at = _position + step * k;
            const P v = _run.pixel(tile, first + k);
            if (!_skip.skips(v))
                storePixel<P>(_row, at, v);
            if (_neighbour != nullptr)
                storePixel<P>(_neighbour, at, _run.beside(tile, first + k, _side));
        }
        _position += static_cast<int32_t>(step * count);
    }

protected:
    int32_t _direction;
    Skip _skip;
    Run<P> _run;
    uint8_t* _row = nullptr;
    int32_t _position = 0;
    uint8_t* _neighbour = nullptr;
    int32_t _side = 0;
};

// The plain row stitchers of one fixed direction; left to right is one
// block move.
template <typename P, int32_t kDirection>
class DirectedRowStitcher final : public Stitcher<P, RowRun, NoSkip, Imra::RowStitcher> {
    using Base = Stitcher<P, RowRun, NoSkip, Imra::RowStitcher>;

public:
    DirectedRowStitcher() : Base(kDirection, NoSkip()) {}

    void stitch(const uint8_t* tile, int32_t first, int32_t count) override {
        if (kDirection != Imra::LeftRight) {
            Base::stitch(tile, first, count);
        } else if (count > 0) {
            std::memcpy(this->_row + static_cast<ptrdiff_t>(this->_position) * sizeof(P),
                        tile + this->_run.offset + static_cast<ptrdiff_t>(first) * sizeof(P), count * sizeof(P));
            this->_position += count;
        }
    }
};

template <typename P>
class NeighbourColumnStitcher final : public Stitcher<P, ColumnRun, NoSkip, Imra::ColumnStitcher> {
    using Base = Stitcher<P, ColumnRun, NoSkip, Imra::ColumnStitcher>;

public:
    explicit NeighbourColumnStitcher(int32_t direction) : Base(direction, NoSkip()) {}
    void setNeighbourRow(uint8_t* buffer, int32_t side) override {
        this->_neighbour = buffer;
        this->_side = side;
    }
};

template <typename P, typename Skip, template <typename> class Run>
class TransparentStitcher final : public Stitcher<P, Run, Skip, Imra::RowStitcher> {
public:
    TransparentStitcher(int32_t direction, Skip skip) : Stitcher<P, Run, Skip, Imra::RowStitcher>(direction, skip) {}
};

// Where a split run goes in the tile.
template <typename P>
struct RowTarget {
    void setLine(int32_t, int32_t) {}
    ptrdiff_t at(int32_t position) const { return position; }
};

template <typename P>
struct ColumnTarget {
    ptrdiff_t stride = 0;  // pixels between tile rows
    ptrdiff_t column = 0;
    void setLine(int32_t lineStride, int32_t lineColumn) {
        stride = lineStride;
        column = lineColumn;
    }
    ptrdiff_t at(int32_t row) const { return row * stride + column; }
};

// How a backward split reads its run: the plain splitters mirror the source
// index across the whole row, the transparent ones reverse within the run.
enum class Reversal { kWholeRow, kWithinRun };

// A splitter: a run of the source row into the tile (Target), skipping what
// Skip says. Column splitters (Interface ColumnSplitter) also carry the
// neighbour row.
template <typename P, template <typename> class Target, typename Skip, typename Interface, Reversal kReversal>
class Splitter final : public Interface {
public:
    Splitter(int32_t direction, Skip skip) : _direction(direction), _skip(skip) {}

    void setSourceRow(const uint8_t* row, int32_t length) override {
        _row = row;
        _length = length;
        _neighbour = nullptr;
    }

    void setTargetLine(int32_t stride, int32_t column) override { _target.setLine(stride, column); }

    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override {
        constexpr bool kBlock = std::is_same_v<Target<P>, RowTarget<P>> && std::is_same_v<Skip, NoSkip>;
        if (kBlock && _direction == Imra::LeftRight) {
            if (count > 0)
                std::memcpy(tile + static_cast<ptrdiff_t>(target) * sizeof(P),
                            _row + static_cast<ptrdiff_t>(source) * sizeof(P), count * sizeof(P));
            return;
        }
        const bool forward = isForward(_direction);
        for (int32_t i = 0; i < count; ++i) {
            ptrdiff_t from = static_cast<ptrdiff_t>(source) + i;
            if (!forward)
                from = kReversal == Reversal::kWholeRow ? ptrdiff_t{_length} - 1 - source - i
                                                        : ptrdiff_t{source} + count - 1 - i;
            const P v = loadPixel<P>(_row, from);
            if (_skip.skips(v))
                continue;
            const ptrdiff_t at = _target.at(target + i);
            storePixel<P>(tile, at, v);
            if (_neighbour != nullptr)
                storePixel<P>(tile, at + (_side <= 0 ? -1 : 1), loadPixel<P>(_neighbour, from));
        }
    }

    void setNeighbourRow(const uint8_t* buffer, int32_t side) {
        _neighbour = buffer;
        _side = side;
    }

private:
    int32_t _direction;
    Skip _skip;
    Target<P> _target;
    const uint8_t* _row = nullptr;
    int32_t _length = 0;
    const uint8_t* _neighbour = nullptr;
    int32_t _side = 0;
};

// Column splitters without a skip rule take a neighbour row.
template <typename P>
class NeighbourColumnSplitter final : public Imra::ColumnSplitter {
public:
    explicit NeighbourColumnSplitter(int32_t direction) : _splitter(direction, NoSkip()) {}
    void setSourceRow(const uint8_t* row, int32_t length) override { _splitter.setSourceRow(row, length); }
    void setTargetLine(int32_t stride, int32_t column) override { _splitter.setTargetLine(stride, column); }
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override {
        _splitter.split(tile, target, source, count);
    }
    void setNeighbourRow(const uint8_t* buffer, int32_t side) override { _splitter.setNeighbourRow(buffer, side); }

private:
    Splitter<P, ColumnTarget, NoSkip, Imra::RowSplitter, Reversal::kWholeRow> _splitter;
};

// The copy and fill of one pixel width.
template <typename P>
struct PixelRuns;

template <>
struct PixelRuns<uint8_t> {
    static void copy(uint8_t* d, const uint8_t* s, int32_t n) { Imra::copyPixels8(d, s, n); }
    static void fill(uint8_t* d, const PixelValue& v, int32_t n) { Imra::fillPixels8(d, v.byte0(), n); }
};

template <>
struct PixelRuns<uint16_t> {
    static void copy(uint8_t* d, const uint8_t* s, int32_t n) { Imra::copyPixels16(d, s, n); }
    static void fill(uint8_t* d, const PixelValue& v, int32_t n) {
        Imra::fillPixels16(d, static_cast<uint16_t>(v.value), n);
    }
};

template <>
struct PixelRuns<uint32_t> {
    static void copy(uint8_t* d, const uint8_t* s, int32_t n) { Imra::copyPixels32(d, s, n); }
    static void fill(uint8_t* d, const PixelValue& v, int32_t n) { Imra::fillPixels32(d, v.low32(), n); }
};

template <>
struct PixelRuns<uint64_t> {
    static void copy(uint8_t* d, const uint8_t* s, int32_t n) {
        if (n > 0)
            std::memcpy(d, s, static_cast<size_t>(n) * 8);
    }
    static void fill(uint8_t* d, const PixelValue& v, int32_t n) {
        Imra::fillPixels64(d, v.low32(), static_cast<uint32_t>(v.value >> 32), n);
    }
};

// Copies skipping what Skip says; fills every pixel (the key does not apply
// to fills).
template <typename P, typename Skip>
class Copier final : public Imra::PixelCopier {
public:
    explicit Copier(Skip skip) : _skip(skip) {}

    void copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source, int32_t sourceIndex,
              int32_t count) override {
        uint8_t* d = destination + static_cast<ptrdiff_t>(destinationIndex) * sizeof(P);
        const uint8_t* s = source + static_cast<ptrdiff_t>(sourceIndex) * sizeof(P);
        if constexpr (std::is_same_v<Skip, NoSkip>) {
            PixelRuns<P>::copy(d, s, count);
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            const P v = loadPixel<P>(s, i);
            if (!_skip.skips(v))
                storePixel<P>(d, i, v);
        }
    }

    void fill(uint8_t* destination, int32_t index, PixelValue value, int32_t count) override {
        PixelRuns<P>::fill(destination + static_cast<ptrdiff_t>(index) * sizeof(P), value, count);
    }

private:
    Skip _skip;
};

template <typename P>
class ColumnCopier final : public Imra::PixelColumnCopier {
public:
    explicit ColumnCopier(int32_t direction) : _direction(direction) {}

    void setTargetColumn(int32_t stride, int32_t column) override { _target.setLine(stride, column); }

    void copyToColumn(uint8_t* target, int32_t firstRow, const uint8_t* source, int32_t sourceIndex,
                      int32_t count) override {
        const bool forward = _direction == Imra::ColumnForward;
        for (int32_t k = 0; k < count; ++k) {
            const ptrdiff_t from = forward ? ptrdiff_t{sourceIndex} + k : ptrdiff_t{sourceIndex} + count - 1 - k;
            storePixel<P>(target, _target.at(firstRow + k), loadPixel<P>(source, from));
        }
    }

private:
    int32_t _direction;
    ColumnTarget<P> _target;
};

// Blend tables from an opacity: a source and a destination weight per byte
// value, from double arithmetic in a fixed order (so not the exact
// quotients: at opacity 255 the source weight of 33 is 32).
struct BlendTables {
    uint8_t source[256];
    uint8_t destination[256];

    explicit BlendTables(int32_t opacity);

    // Bytes 0 to 2 of the destination take the saturated sum of the two
    // weights; byte 3 (alpha) is left as it was.
    void blend(uint8_t* destination, uint32_t color) const {
        for (int c = 0; c < 3; ++c) {
            const uint32_t sum = uint32_t{source[color >> (8 * c) & 0xFF]} + this->destination[destination[c]];
            destination[c] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
        }
    }
};

}  // namespace ImraBlit

// Blends 32-bit RGBA pixels into the destination at an opacity; the
// transparent one skips source pixels whose alpha is 0.
class RgbaBlender : public Imra::PixelCopier {
public:
    explicit RgbaBlender(int32_t opacity) : _tables(opacity) {}

    void copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source, int32_t sourceIndex,
              int32_t count) override;
    // Blends the value's bytes 0 to 2 into every pixel of the run.
    void fill(uint8_t* destination, int32_t index, Imra::PixelValue value, int32_t count) override;
    const ImraBlit::BlendTables& tables() const { return _tables; }

protected:
    virtual bool skips(uint32_t) const { return false; }

private:
    ImraBlit::BlendTables _tables;
};

class RgbaTransparentBlender final : public RgbaBlender {
public:
    using RgbaBlender::RgbaBlender;

protected:
    bool skips(uint32_t color) const override { return ImraBlit::AlphaSkip().skips(color); }
};

// Blends a run of the source row into a tile row: direction 0 in order,
// direction 1 reversed within the run.
class RgbaBlendRowSplitter : public Imra::RowSplitter {
public:
    RgbaBlendRowSplitter(int32_t direction, int32_t opacity) : _direction(direction), _tables(opacity) {}

    void setSourceRow(const uint8_t* row, int32_t length) override {
        _row = row;
        _length = length;
    }
    void setTargetLine(int32_t, int32_t) override {}
    void split(uint8_t* tile, int32_t target, int32_t source, int32_t count) override;
    const ImraBlit::BlendTables& tables() const { return _tables; }

protected:
    virtual bool skips(uint32_t) const { return false; }

private:
    int32_t _direction;
    ImraBlit::BlendTables _tables;
    const uint8_t* _row = nullptr;
    int32_t _length = 0;
};

class RgbaTransparentBlendRowSplitter final : public RgbaBlendRowSplitter {
public:
    using RgbaBlendRowSplitter::RgbaBlendRowSplitter;

protected:
    bool skips(uint32_t color) const override { return ImraBlit::AlphaSkip().skips(color); }
};

// The names the factories hand out.
#define IMRA_WHOLE_BYTE_DEPTHS(X) \
    X(EightBit, uint8_t)          \
    X(SixteenBit, uint16_t)       \
    X(ThirtyTwoBit, uint32_t)     \
    X(SixtyFourBit, uint64_t)

#define IMRA_WHOLE_BYTE_ALIASES(Depth, P)                                                                        \
    using Depth##LeftRightRowStitcher = ImraBlit::DirectedRowStitcher<P, Imra::LeftRight>;                       \
    using Depth##RightLeftRowStitcher = ImraBlit::DirectedRowStitcher<P, Imra::RightLeft>;                       \
    using Depth##ColumnRowStitcher = ImraBlit::NeighbourColumnStitcher<P>;                                       \
    using Depth##TransparentRowRowStitcher = ImraBlit::TransparentStitcher<P, ImraBlit::KeySkip<P>, ImraBlit::RowRun>; \
    using Depth##TransparentColumnRowStitcher =                                                                  \
        ImraBlit::TransparentStitcher<P, ImraBlit::KeySkip<P>, ImraBlit::ColumnRun>;                             \
    using Depth##RowSplitter = ImraBlit::Splitter<P, ImraBlit::RowTarget, ImraBlit::NoSkip, Imra::RowSplitter,   \
                                                  ImraBlit::Reversal::kWholeRow>;                                \
    using Depth##TransparentRowSplitter = ImraBlit::Splitter<P, ImraBlit::RowTarget, ImraBlit::KeySkip<P>,       \
                                                             Imra::RowSplitter, ImraBlit::Reversal::kWithinRun>; \
    using Depth##ColumnRowSplitter = ImraBlit::NeighbourColumnSplitter<P>;                                       \
    using Depth##TransparentColumnRowSplitter =                                                                  \
        ImraBlit::Splitter<P, ImraBlit::ColumnTarget, ImraBlit::KeySkip<P>, Imra::RowSplitter,                   \
                           ImraBlit::Reversal::kWithinRun>;                                                      \
    using Depth##PixelCopier = ImraBlit::Copier<P, ImraBlit::NoSkip>;                                            \
    using Depth##TransparentPixelCopier = ImraBlit::Copier<P, ImraBlit::KeySkip<P>>;                             \
    using Depth##ColumnPixelCopier = ImraBlit::ColumnCopier<P>;

IMRA_WHOLE_BYTE_DEPTHS(IMRA_WHOLE_BYTE_ALIASES)

#undef IMRA_WHOLE_BYTE_ALIASES

using RgbaTransparentRowRowStitcher = ImraBlit::TransparentStitcher<uint32_t, ImraBlit::AlphaSkip, ImraBlit::RowRun>;
using RgbaTransparentColumnRowStitcher =
    ImraBlit::TransparentStitcher<uint32_t, ImraBlit::AlphaSkip, ImraBlit::ColumnRun>;
using RgbaTransparentPixelCopier = ImraBlit::Copier<uint32_t, ImraBlit::AlphaSkip>;
