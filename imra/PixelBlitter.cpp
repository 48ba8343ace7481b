// The factories of the pixel blitter, one table each, and the RGBA blend
// classes.

#include <algorithm>
#include <cmath>
#include <new>

#include "imra/DataModel.h"
#include "imra/OneBitBlitter.h"
#include "imra/PixelBlitterClasses.h"
#include "imra/ProcessorInfo.h"
#include "imra/RowShearer.h"

namespace ImraBlit {

// Both weights come from the clamped opacity, so the tables also accept values outside 0 to 255:
// opacity 300 gives a = 255 and b = clamp(-45) = 0 (the source alone), and opacity -10 gives a = 0
// and b = 255 (the destination alone).
BlendTables::BlendTables(int32_t opacity) {
    const auto clamp = [](int64_t v) { return static_cast<double>(std::clamp<int64_t>(v, 0, 255)); };
    const double a = clamp(opacity);
    const double b = clamp(int64_t{255} - opacity);
    // 1/255 as the weights were always computed: the products are taken in
    // this order and truncated, which is not the exact quotient.
    const double k = 0.00392156862745098;
    for (int i = 0; i < 256; ++i) {
        // Entry i works out to about weight × i / 255, truncated. At opacity 128 and i = 200 the
        // source weight is 100 (128 × 200 / 255 = 100.4) and the destination weight is 99 (127 ×
        // 200 / 255 = 99.6), so blending 200 over 200 gives 199.
        const double level = i * k;
        source[i] = static_cast<uint8_t>(std::clamp(std::trunc(a * k * level * 255), 0.0, 255.0));
        destination[i] = static_cast<uint8_t>(std::clamp(std::trunc(b * k * level * 255), 0.0, 255.0));
    }
}

}  // namespace ImraBlit

using namespace ImraBlit;

// Indices count 4-byte pixels. A skipped source pixel leaves its destination pixel untouched. The
// skip test is a virtual call per pixel: this base class never skips, and RgbaTransparentBlender
// skips pixels whose alpha is 0.
void RgbaBlender::copy(uint8_t* destination, int32_t destinationIndex, const uint8_t* source, int32_t sourceIndex,
                       int32_t count) {
    uint8_t* d = destination + 4 * static_cast<ptrdiff_t>(destinationIndex);
    const uint8_t* s = source + 4 * static_cast<ptrdiff_t>(sourceIndex);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t color = loadPixel<uint32_t>(s, i);
        if (!skips(color))
            _tables.blend(d + 4 * static_cast<ptrdiff_t>(i), color);
    }
}

// Fill never consults skips, so the transparent blender also blends a fill value whose alpha is 0.
// Only the value's low 32 bits are used.
void RgbaBlender::fill(uint8_t* destination, int32_t index, Imra::PixelValue value, int32_t count) {
    uint8_t* d = destination + 4 * static_cast<ptrdiff_t>(index);
    for (int32_t i = 0; i < count; ++i)
        _tables.blend(d + 4 * static_cast<ptrdiff_t>(i), value.low32());
}

// Source pixels are read in order. A backward direction reverses them within the run only: with
// target 10, source s and count 3, pixel s lands at 12, s + 1 at 11 and s + 2 at 10. Every
// direction other than LeftRight counts as backward, and the factory only creates this class for
// the two row directions.
void RgbaBlendRowSplitter::split(uint8_t* tile, int32_t target, int32_t source, int32_t count) {
    const bool forward = _direction == Imra::LeftRight;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t color = loadPixel<uint32_t>(_row, ptrdiff_t{source} + i);
        if (skips(color))
            continue;
        const ptrdiff_t at = forward ? ptrdiff_t{target} + i : ptrdiff_t{target} + count - 1 - i;
        _tables.blend(tile + 4 * at, color);
    }
}

namespace Imra {

namespace {

using ImraBlit::KeySkip;

// Key rules. The stitchers and copiers of 8-bit pixels take byte 0 of a
// key of an 8-bit value type and the byte value 1 for any other; wider
// pixels take the key's low bits.
constexpr bool isByteValueType(int32_t type) {
    return type == kRaw8BitValue || type == kGrayValue || type == kPaletteValue;
}

// A key of any other type becomes the byte value 1. For example, a 16-bit-typed key on 8-bit
// pixels makes pixels equal to 1 transparent, whatever the key's value.
KeySkip<uint8_t> typedByteKey(const PixelValue& key) {
    return {isByteValueType(key.type) ? key.byte0() : uint8_t{1}};
}

// The key is truncated to the pixel width: a key value of 0x12345 compares as 0x2345 for 16-bit
// pixels.
template <typename P>
KeySkip<P> lowBitsKey(const PixelValue& key) {
    return {static_cast<P>(key.value)};
}

bool isRowDirection(int32_t direction) { return direction == LeftRight || direction == RightLeft; }

// Stitchers.

template <typename P>
RowStitcher* plainStitcher(int32_t direction) {
    // The two row directions get their own fixed-direction classes, so that left to right can be a
    // single memcpy. Both column directions share NeighbourColumnStitcher, which checks its
    // direction at run time and also supports a neighbour row.
    if (direction == LeftRight)
        return new DirectedRowStitcher<P, LeftRight>();
    if (direction == RightLeft)
        return new DirectedRowStitcher<P, RightLeft>();
    return new NeighbourColumnStitcher<P>(direction);
}

template <typename P, typename Skip>
RowStitcher* transparentStitcher(int32_t direction, Skip skip) {
    // Transparent stitchers never carry a neighbour row. Only the run layout (row or column)
    // depends on the direction; the step direction is read at run time.
    if (isRowDirection(direction))
        return new TransparentStitcher<P, Skip, RowRun>(direction, skip);
    return new TransparentStitcher<P, Skip, ColumnRun>(direction, skip);
}

template <typename P>
RowStitcher* keyedStitcher(int32_t direction, const PixelValue& key) {
    return transparentStitcher<P>(direction, lowBitsKey<P>(key));
}

RowStitcher* oneBitStitcher(int32_t direction) {
    if (direction == LeftRight)
        return new OneBitLeftRightRowStitcher();
    if (direction == RightLeft)
        return new OneBitRightLeftRowStitcher();
    return new OneBitColumnRowStitcher(direction);
}

// 1-bit transparency uses no key, so the key argument is ignored.
RowStitcher* oneBitTransparentStitcher(int32_t direction, const PixelValue&) {
    if (isRowDirection(direction))
        return new OneBitTransparentRowRowStitcher(direction);
    return new OneBitTransparentColumnRowStitcher(direction);
}

// Each entry is reached as kStitchers[pixelType], so the table order must match the pixel type
// numbers 0 to 4.
struct StitcherFamily {
    RowStitcher* (*plain)(int32_t direction);
    RowStitcher* (*transparent)(int32_t direction, const PixelValue& key);
};

// By pixel type. 32-bit stitchers take the alpha rule for every key type
// but a raw 32-bit value.
constexpr StitcherFamily kStitchers[] = {
    {oneBitStitcher, oneBitTransparentStitcher},
    {plainStitcher<uint8_t>,
     [](int32_t direction, const PixelValue& key) {
         // The lambda adapts the 8-bit rule, which depends on the key's type, to the common
         // transparent signature.
         return transparentStitcher<uint8_t>(direction, typedByteKey(key));
     }},
    {plainStitcher<uint16_t>, keyedStitcher<uint16_t>},
    {plainStitcher<uint32_t>,
     [](int32_t direction, const PixelValue& key) {
         // Only a raw 32-bit key is compared by value. Every other key type, including whatever
         // keyOf gives for an absent key, selects the alpha-0 rule instead.
         return key.type == kRaw32BitValue ? keyedStitcher<uint32_t>(direction, key)
                                           : transparentStitcher<uint32_t>(direction, AlphaSkip());
     }},
    {plainStitcher<uint64_t>, keyedStitcher<uint64_t>},
};

// Splitters.

template <typename P>
RowSplitter* plainSplitter(int32_t direction) {
    // Plain backward splitters mirror the source index across the whole row of length _length, so
    // setSourceRow must give the true row length.
    if (isRowDirection(direction))
        return new Splitter<P, RowTarget, NoSkip, RowSplitter, Reversal::kWholeRow>(direction, NoSkip());
    return new NeighbourColumnSplitter<P>(direction);
}

template <typename P>
RowSplitter* keyedSplitter(int32_t direction, const PixelValue& key) {
    // Keyed splitters reverse within the run instead, so the same backward split reads different
    // source pixels than a plain splitter would.
    if (isRowDirection(direction))
        return new Splitter<P, RowTarget, KeySkip<P>, RowSplitter, Reversal::kWithinRun>(direction,
                                                                                          lowBitsKey<P>(key));
    return new Splitter<P, ColumnTarget, KeySkip<P>, RowSplitter, Reversal::kWithinRun>(direction,
                                                                                         lowBitsKey<P>(key));
}

RowSplitter* oneBitSplitter(int32_t direction) {
    if (isRowDirection(direction))
        return new OneBitRowSplitter(direction);
    return new OneBitColumnRowSplitter(direction);
}

RowSplitter* oneBitTransparentSplitter(int32_t direction, const PixelValue&) {
    if (isRowDirection(direction))
        return new OneBitTransparentRowSplitter(direction);
    return new OneBitTransparentColumnRowSplitter(direction);
}

struct SplitterFamily {
    RowSplitter* (*plain)(int32_t direction);
    RowSplitter* (*transparent)(int32_t direction, const PixelValue& key);
};

// By pixel type. Splitter keys are the key's low bits whatever its type.
constexpr SplitterFamily kSplitters[] = {
    {oneBitSplitter, oneBitTransparentSplitter},
    {plainSplitter<uint8_t>, keyedSplitter<uint8_t>},
    {plainSplitter<uint16_t>, keyedSplitter<uint16_t>},
    {plainSplitter<uint32_t>, keyedSplitter<uint32_t>},
    {plainSplitter<uint64_t>, keyedSplitter<uint64_t>},
};

// Copiers.

template <typename P>
PixelCopier* plainCopier() {
    return new Copier<P, NoSkip>(NoSkip());
}

template <typename P>
PixelCopier* keyedCopier(const PixelValue& key) {
    return new Copier<P, KeySkip<P>>(lowBitsKey<P>(key));
}

// The column entry has no transparent variant; createPixelColumnCopier always uses it.
struct CopierFamily {
    PixelCopier* (*plain)();
    PixelCopier* (*transparent)(const PixelValue& key);
    PixelColumnCopier* (*column)(int32_t direction);
};

// By pixel type. 32-bit copiers take the alpha rule for an RGBA key only.
constexpr CopierFamily kCopiers[] = {
    {[]() -> PixelCopier* { return new OneBitPixelCopier(); },
     [](const PixelValue&) -> PixelCopier* { return new OneBitTransparentPixelCopier(); },
     [](int32_t direction) -> PixelColumnCopier* { return new OneBitColumnPixelCopier(direction); }},
    {plainCopier<uint8_t>,
     [](const PixelValue& key) -> PixelCopier* { return new Copier<uint8_t, KeySkip<uint8_t>>(typedByteKey(key)); },
     [](int32_t direction) -> PixelColumnCopier* { return new ColumnCopier<uint8_t>(direction); }},
    {plainCopier<uint16_t>, keyedCopier<uint16_t>,
     [](int32_t direction) -> PixelColumnCopier* { return new ColumnCopier<uint16_t>(direction); }},
    {plainCopier<uint32_t>,
     [](const PixelValue& key) -> PixelCopier* {
         // For copiers only a key typed RGBA selects the alpha rule; every other type compares the
         // low 32 bits. Stitchers draw this line the other way round, using alpha for all types
         // except raw 32-bit.
         if (key.type == kRgbaValue)
             return new RgbaTransparentPixelCopier(AlphaSkip());
         return keyedCopier<uint32_t>(key);
     },
     [](int32_t direction) -> PixelColumnCopier* { return new ColumnCopier<uint32_t>(direction); }},
    {plainCopier<uint64_t>, keyedCopier<uint64_t>,
     [](int32_t direction) -> PixelColumnCopier* { return new ColumnCopier<uint64_t>(direction); }},
};

// Guards the indexing of the three five-entry tables above.
bool validPixelType(int32_t pixelType) { return pixelType >= 0 && pixelType < 5; }
bool validDirection(int32_t direction) { return direction >= LeftRight && direction <= ColumnBackward; }

// The key a factory reads: none (an untyped zero) when not given.
PixelValue keyOf(const PixelValue* key) { return key != nullptr ? *key : PixelValue(-1); }

// Runs CREATE, answering null when the allocation fails.
template <typename Create>
auto orNull(Create create) -> decltype(create()) {
    // Only std::bad_alloc becomes a null result; any other exception thrown by a constructor still
    // propagates to the caller.
    try {
        return create();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Both checks run before kStitchers is indexed. keyOf, and so the key pointer, is only read on the
// transparent branch.
RowStitcher* createRowStitcher(int32_t pixelType, int32_t direction, bool transparent, const PixelValue* key) {
    if (!validPixelType(pixelType) || !validDirection(direction))
        return nullptr;
    const StitcherFamily& family = kStitchers[pixelType];
    return orNull([&] { return transparent ? family.transparent(direction, keyOf(key)) : family.plain(direction); });
}

RowSplitter* createRowSplitter(int32_t pixelType, int32_t direction, bool transparent, const PixelValue* key) {
    if (!validPixelType(pixelType) || !validDirection(direction))
        return nullptr;
    const SplitterFamily& family = kSplitters[pixelType];
    return orNull([&] { return transparent ? family.transparent(direction, keyOf(key)) : family.plain(direction); });
}

// The pixel type is implicitly 32-bit RGBA, the key is ignored and opacity is not checked here;
// BlendTables clamps it. Column directions give null.
RowSplitter* createRgbaBlendRowSplitter(int32_t direction, int32_t opacity, bool transparent, const PixelValue*) {
    if (!isRowDirection(direction))
        return nullptr;
    return orNull([&]() -> RowSplitter* {
        if (transparent)
            return new RgbaTransparentBlendRowSplitter(direction, opacity);
        return new RgbaBlendRowSplitter(direction, opacity);
    });
}

PixelCopier* createPixelCopier(int32_t pixelType, bool transparent, const PixelValue* key) {
    if (!validPixelType(pixelType))
        return nullptr;
    const CopierFamily& family = kCopiers[pixelType];
    return orNull([&] { return transparent ? family.transparent(keyOf(key)) : family.plain(); });
}

// The opacity is passed through unchecked, because the blend tables clamp it.
PixelCopier* createRgbaBlender(int32_t opacity, bool transparent, const PixelValue*) {
    return orNull([&]() -> PixelCopier* {
        if (transparent)
            return new RgbaTransparentBlender(opacity);
        return new RgbaBlender(opacity);
    });
}

// The direction is not validated here. ColumnCopier treats every direction other than
// ColumnForward as backward.
PixelColumnCopier* createPixelColumnCopier(int32_t pixelType, int32_t direction) {
    if (!validPixelType(pixelType))
        return nullptr;
    return orNull([&] { return kCopiers[pixelType].column(direction); });
}

// Only 8-bit and 32-bit pixels have shearers; the null for other types comes from the lambda, not
// from a validation step.
RowShearer* createRowShearer(int32_t pixelType, int32_t rowBytes, bool alongRows) {
    // Across rows (the vertical shear) the vector paths pay off only for
    // longer rows.
    const bool shortAcross = !alongRows && rowBytes < 512;
    return orNull([&]() -> RowShearer* {
        if (pixelType == kPixel8Bit) {
            // The shearer choice is read where a processor flag of 0 means the instruction set may
            // be used. For 8-bit pixels, SSE2 is chosen above 256 bytes along rows, or from 1280
            // bytes across rows. Across rows, 1000 bytes falls through to MMX and 400 bytes
            // (short) to the plain loop.
            if (noSSE2 == 0 && rowBytes > 256 && (alongRows || rowBytes >= 1280))
                return new EightBitRowSSE2Shearer(rowBytes);
            if (noMMX != 0 || rowBytes <= 256 || shortAcross)
                return new EightBitRowShearer(rowBytes);
            return new EightBitRowMMXShearer(rowBytes);
        }
        if (pixelType == kPixel32Bit) {
            // 32-bit pixels have no SSE2 variant: MMX is chosen above 64 bytes along rows, or from
            // 512 bytes across rows.
            if (noMMX != 0 || rowBytes <= 64 || shortAcross)
                return new ThirtyTwoBitRowShearer(rowBytes);
            return new ThirtyTwoBitRowMMXShearer(rowBytes);
        }
        return nullptr;
    });
}

}  // namespace Imra
