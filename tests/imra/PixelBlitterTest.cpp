// The pixel blitter's factories and the placements of the stitchers,
// splitters, copiers and blenders of whole-byte pixels.

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>
#include <vector>

#include "imra/OneBitBlitter.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelBlitterClasses.h"
#include "imra/RowShearer.h"
#include "tests/imra/ProcessorFlags.h"

using namespace Imra;
using imratest::ProcessorFlags;

namespace {

using Type = std::type_index;
// A keyType equal to kNoKey makes each loop below pass a null key pointer instead of the address
// of a PixelValue, so the factories are also tested with no key at all.
constexpr int kNoKey = -1;  // the factory is given no key

template <typename T>
Type typeOf(T* object) {
    // The unique_ptr is destroyed only after the return expression has been evaluated, so typeid
    // still reads a live object.
    std::unique_ptr<T> owned(object);
    return object != nullptr ? Type(typeid(*object)) : Type(typeid(void));
}

// Expected value for rows where a factory must return a null pointer.
const Type kNull = typeid(void);

// One table row: the four inputs given to both run factories and the dynamic class expected from
// each.
struct FactoryCase {
    int pixelType;
    int direction;
    bool transparent;
    int keyType;
    Type stitcher;
    Type splitter;
};

// Pixel type × direction × transparency × key type to the class each of
// the two run factories answers.
TEST(PixelBlitterTest, StitcherAndSplitterFactories) {
// The rows of one depth; the class names differ only in their prefix.
#define DEPTH_CASES(type, Depth, key)                                                                          \
    {type, 0, false, 1, typeid(Depth##LeftRightRowStitcher), typeid(Depth##RowSplitter)},                      \
        {type, 1, false, 1, typeid(Depth##RightLeftRowStitcher), typeid(Depth##RowSplitter)},                  \
        {type, 2, false, 1, typeid(Depth##ColumnRowStitcher), typeid(Depth##ColumnRowSplitter)},               \
        {type, 3, false, 1, typeid(Depth##ColumnRowStitcher), typeid(Depth##ColumnRowSplitter)},               \
        {type, 0, true, key, typeid(Depth##TransparentRowRowStitcher), typeid(Depth##TransparentRowSplitter)}, \
        {type, 1, true, key, typeid(Depth##TransparentRowRowStitcher), typeid(Depth##TransparentRowSplitter)}, \
        {type, 2, true, key, typeid(Depth##TransparentColumnRowStitcher),                                      \
         typeid(Depth##TransparentColumnRowSplitter)},                                                         \
        {type, 3, true, key, typeid(Depth##TransparentColumnRowStitcher),                                      \
         typeid(Depth##TransparentColumnRowSplitter)},                                                         \
        {type, 4, false, 1, kNull, kNull}, {                                                                   \
        type, -1, true, 1, kNull, kNull                                                                        \
    }

    // Each DEPTH_CASES expansion adds ten rows for one pixel type. Directions 0 and 1 get separate
    // stitchers but share one splitter. Directions 2 and 3 share the column classes. The same four
    // directions repeat with the transparent classes and the given key. Direction 4 and direction
    // -1 must give null. Type 0 passes kNoKey, so the 1-bit transparent classes must be chosen
    // without any key.
    const FactoryCase cases[] = {
        DEPTH_CASES(0, OneBit, kNoKey),
        DEPTH_CASES(1, EightBit, 7),
        DEPTH_CASES(2, SixteenBit, 2),
        DEPTH_CASES(3, ThirtyTwoBit, 3),
        DEPTH_CASES(4, SixtyFourBit, 4),
        // 32-bit stitchers take the alpha rule for every key type but 3;
        // 32-bit splitters never do.
        {3, 0, true, 8, typeid(RgbaTransparentRowRowStitcher), typeid(ThirtyTwoBitTransparentRowSplitter)},
        {3, 1, true, 6, typeid(RgbaTransparentRowRowStitcher), typeid(ThirtyTwoBitTransparentRowSplitter)},
        {3, 2, true, kNoKey, typeid(RgbaTransparentColumnRowStitcher),
         typeid(ThirtyTwoBitTransparentColumnRowSplitter)},
        {3, 3, true, 8, typeid(RgbaTransparentColumnRowStitcher), typeid(ThirtyTwoBitTransparentColumnRowSplitter)},
        {1, 0, true, 8, typeid(EightBitTransparentRowRowStitcher), typeid(EightBitTransparentRowSplitter)},
        {0, 2, true, 8, typeid(OneBitTransparentColumnRowStitcher), typeid(OneBitTransparentColumnRowSplitter)},
        {5, 0, false, 1, kNull, kNull},
        {5, 0, true, 1, kNull, kNull},
        {-1, 0, false, 1, kNull, kNull},
    };
#undef DEPTH_CASES
    // Both factories get the same inputs, and the trace tags any failure with them.
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.pixelType << " direction " << c.direction << " transparent "
                                        << c.transparent << " key " << c.keyType);
        PixelValue key(c.keyType);
        // key stays alive for the whole iteration, so the pointer is valid for both factory calls.
        const PixelValue* keyPointer = c.keyType == kNoKey ? nullptr : &key;
        EXPECT_EQ(typeOf(createRowStitcher(c.pixelType, c.direction, c.transparent, keyPointer)), c.stitcher);
        EXPECT_EQ(typeOf(createRowSplitter(c.pixelType, c.direction, c.transparent, keyPointer)), c.splitter);
    }
}

// The column copier depends only on the pixel type. Transparent rows still expect the plain column
// copier, and every direction in {2, 3, 0} must give the same class, even the row direction 0.
TEST(PixelBlitterTest, CopierFactories) {
    struct Case {
        int pixelType;
        bool transparent;
        int keyType;
        Type copier;
        Type columnCopier;
    };
    const Case cases[] = {
        {0, false, 1, typeid(OneBitPixelCopier), typeid(OneBitColumnPixelCopier)},
        {0, true, 1, typeid(OneBitTransparentPixelCopier), typeid(OneBitColumnPixelCopier)},
        {1, false, 1, typeid(EightBitPixelCopier), typeid(EightBitColumnPixelCopier)},
        {1, true, 8, typeid(EightBitTransparentPixelCopier), typeid(EightBitColumnPixelCopier)},
        {2, false, 1, typeid(SixteenBitPixelCopier), typeid(SixteenBitColumnPixelCopier)},
        {2, true, 2, typeid(SixteenBitTransparentPixelCopier), typeid(SixteenBitColumnPixelCopier)},
        {3, false, 8, typeid(ThirtyTwoBitPixelCopier), typeid(ThirtyTwoBitColumnPixelCopier)},
        {3, true, 8, typeid(RgbaTransparentPixelCopier), typeid(ThirtyTwoBitColumnPixelCopier)},
        {3, true, 6, typeid(ThirtyTwoBitTransparentPixelCopier), typeid(ThirtyTwoBitColumnPixelCopier)},
        {3, true, kNoKey, typeid(ThirtyTwoBitTransparentPixelCopier), typeid(ThirtyTwoBitColumnPixelCopier)},
        {4, false, 4, typeid(SixtyFourBitPixelCopier), typeid(SixtyFourBitColumnPixelCopier)},
        {4, true, 4, typeid(SixtyFourBitTransparentPixelCopier), typeid(SixtyFourBitColumnPixelCopier)},
        {5, false, 1, kNull, kNull},
        {-1, true, 1, kNull, kNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.pixelType << " transparent " << c.transparent);
        PixelValue key(c.keyType);
        // For 32-bit transparent copiers the key type decides the class. Key type 8 gives the Rgba
        // copier, while key type 6 or no key at all gives the 32-bit keyed copier.
        EXPECT_EQ(typeOf(createPixelCopier(c.pixelType, c.transparent, c.keyType == kNoKey ? nullptr : &key)),
                  c.copier);
        for (int direction : {2, 3, 0})
            EXPECT_EQ(typeOf(createPixelColumnCopier(c.pixelType, direction)), c.columnCopier);
    }

    // Only the transparency flag changes the blender class here. In the blend splitter factory the
    // first argument is the direction, and direction 2 must give null.
    EXPECT_EQ(typeOf(createRgbaBlender(9, false, nullptr)), Type(typeid(RgbaBlender)));
    EXPECT_EQ(typeOf(createRgbaBlender(9, true, nullptr)), Type(typeid(RgbaTransparentBlender)));
    EXPECT_EQ(typeOf(createRgbaBlendRowSplitter(0, 9, false, nullptr)), Type(typeid(RgbaBlendRowSplitter)));
    EXPECT_EQ(typeOf(createRgbaBlendRowSplitter(1, 9, true, nullptr)), Type(typeid(RgbaTransparentBlendRowSplitter)));
    EXPECT_EQ(typeOf(createRgbaBlendRowSplitter(2, 9, true, nullptr)), kNull);
}

// The expected class changes with the mmx and sse2 values held by the ProcessorFlags object, with
// the row byte count and with whether the shear runs along rows. Only pixel types 1 and 3 have
// shearers; types 0, 2 and 4 give null.
TEST(PixelBlitterTest, ShearerFactoryThresholds) {
    struct Case {
        int mmx, sse2;
        int pixelType;
        int32_t rowBytes;
        bool alongRows;
        Type shearer;
    };
    const Type plain8 = typeid(EightBitRowShearer), mmx8 = typeid(EightBitRowMMXShearer),
               sse8 = typeid(EightBitRowSSE2Shearer), plain32 = typeid(ThirtyTwoBitRowShearer),
               mmx32 = typeid(ThirtyTwoBitRowMMXShearer);
    // With both flags 0, an 8-bit shear along rows stays plain at 256 bytes and takes SSE2 at 257.
    // Across rows it is plain at 511, MMX from 512 to 1279 and SSE2 at 1280. A 32-bit shear
    // switches to MMX between 64 and 68 bytes along rows and between 500 and 512 across rows. Flag
    // pairs (1,1) and (2,2) give plain classes even at 5000 bytes.
    const Case cases[] = {
        {0, 0, 1, 256, true, plain8},    {0, 0, 1, 257, true, sse8},     {0, 0, 1, 1000, false, mmx8},
        {0, 0, 1, 1279, false, mmx8},    {0, 0, 1, 1280, false, sse8},   {0, 0, 1, 511, false, plain8},
        {0, 0, 1, 512, false, mmx8},     {0, 1, 1, 300, true, mmx8},     {0, 1, 1, 300, false, plain8},
        {1, 0, 1, 300, true, sse8},      {1, 1, 1, 5000, true, plain8},  {2, 2, 1, 5000, true, plain8},
        {2, 2, 1, 5000, false, plain8},  {0, 2, 1, 5000, true, mmx8},    {0, 0, 3, 64, true, plain32},
        {0, 0, 3, 68, true, mmx32},      {0, 0, 3, 500, false, plain32}, {0, 0, 3, 512, false, mmx32},
        {1, 0, 3, 5000, true, plain32},  {2, 2, 3, 5000, true, plain32}, {0, 0, 0, 5000, true, kNull},
        {0, 0, 2, 5000, true, kNull},    {0, 0, 4, 5000, true, kNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.mmx << c.sse2 << " type " << c.pixelType << " bytes "
                                        << c.rowBytes << " along " << c.alongRows);
        // Built inside the loop body, so it lives through this iteration's factory call and is
        // destroyed before the next case.
        ProcessorFlags flags(c.mmx, 0, c.sse2);
        EXPECT_EQ(typeOf(createRowShearer(c.pixelType, c.rowBytes, c.alongRows)), c.shearer);
    }
}

// Pixels of P numbered from FIRST, never 0.
template <typename P>
std::vector<uint8_t> numbered(int count, int first) {
    // Pixel i holds first + i cast to P, so uint8_t values wrap past 255. The largest call here,
    // numbered<uint8_t>(64, 1), gives bytes 1 to 64.
    std::vector<uint8_t> bytes(count * sizeof(P));
    for (int i = 0; i < count; ++i)
        ImraBlit::storePixel<P>(bytes.data(), i, static_cast<P>(first + i));
    return bytes;
}

template <typename P>
std::vector<P> pixels(const std::vector<uint8_t>& bytes) {
    // Integer division drops any trailing bytes too few to make a whole P.
    std::vector<P> out(bytes.size() / sizeof(P));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ImraBlit::loadPixel<P>(bytes.data(), static_cast<ptrdiff_t>(i));
    return out;
}

// Right to left from start 10 for 5: a stitch of three writes 14, 13, 12,
// the next two 11 and 10. Row runs come from tile row 1; column runs from
// tile column 1 of a tile 3 pixels wide.
template <typename P>
void checkBackwardStitch(int direction, bool transparent) {
    const bool column = direction == ColumnBackward;
    const int width = column ? 3 : 8;
    std::vector<uint8_t> tile = numbered<P>(width * 8, 1);
    // The key's value is 0, and the tile is numbered from 1 with at most 24 pixels, so no tile
    // pixel matches the key. The transparent and opaque stitchers must therefore write identical
    // rows.
    PixelValue key(sizeof(P) == 4 ? kRaw32BitValue : kRaw8BitValue + (sizeof(P) == 2 ? 1 : sizeof(P) == 8 ? 3 : 0),
                   0);
    std::unique_ptr<RowStitcher> stitcher(
        createRowStitcher(sizeof(P) == 1 ? 1 : sizeof(P) == 2 ? 2 : sizeof(P) == 4 ? 3 : 4, direction, transparent,
                          &key));
    ASSERT_NE(stitcher, nullptr);
    // The stride is one tile line in bytes, and 1 is the tile row, or the tile column for a column
    // run, that the runs read.
    stitcher->setSourceLine(static_cast<int32_t>(width * sizeof(P)), 1);
    // Sixteen zeroed pixels; the checks cover every pixel, so any write outside positions 10 to 14
    // also fails.
    std::vector<uint8_t> row(16 * sizeof(P), 0);
    stitcher->beginRow(row.data(), 10, 5);
    stitcher->stitch(tile.data(), 0, 3);
    // The second stitch goes on from where the first stopped. With three pixels already written
    // down to 12, it writes 11 and 10, so the stitcher must keep its position between calls.
    stitcher->stitch(tile.data(), 3, 2);
    // src(k) of a row run is tile pixel width + k; of a column run k * 3 + 1.
    const auto src = [&](int k) { return static_cast<P>(column ? 1 + 3 * k + 1 : 1 + width + k); };
    std::vector<P> expected(16, 0);
    for (int k = 0; k < 5; ++k)
        expected[14 - k] = src(k);
    EXPECT_EQ(pixels<P>(row), expected) << sizeof(P) << " bytes, direction " << direction;
}

TEST(PixelBlitterTest, BackwardStitchPositions) {
    // Covers both backward directions in all four whole-byte depths, with and without
    // transparency.
    for (bool transparent : {false, true}) {
        for (int direction : {RightLeft, ColumnBackward}) {
            checkBackwardStitch<uint8_t>(direction, transparent);
            checkBackwardStitch<uint16_t>(direction, transparent);
            checkBackwardStitch<uint32_t>(direction, transparent);
            checkBackwardStitch<uint64_t>(direction, transparent);
        }
    }
}

TEST(PixelBlitterTest, TransparentStitchesAndCopiesSkipTheKey) {
    // The palette key 5 sits at indices 0, 2 and 4.
    const uint8_t tile[6] = {5, 9, 5, 7, 5, 1};
    for (int direction : {LeftRight, RightLeft}) {
        PixelValue key(kPaletteValue, 5);
        std::unique_ptr<RowStitcher> stitcher(createRowStitcher(1, direction, true, &key));
        uint8_t row[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        stitcher->setSourceLine(6, 0);
        stitcher->beginRow(row, 0, 6);
        stitcher->stitch(tile, 0, 6);
        // Right to left, source pixel i lands at 5 - i: 1 goes to 0, 7 to 2 and 9 to 4. The key
        // pixels would land at 5, 3 and 1, which keep their old bytes.
        const std::vector<uint8_t> expected = direction == LeftRight
                                                  ? std::vector<uint8_t>{0xA0, 9, 0xA2, 7, 0xA4, 1}
                                                  : std::vector<uint8_t>{1, 0xA1, 7, 0xA3, 9, 0xA5};
        EXPECT_EQ(std::vector<uint8_t>(row, row + 6), expected) << direction;
    }

    // An 8-bit key of another type is the byte value 1.
    PixelValue rgbKey(kRgbaValue, 5);
    std::unique_ptr<PixelCopier> copier(createPixelCopier(1, true, &rgbKey));
    uint8_t out[6] = {};
    // With the key read as byte 1, the three 5s are copied, and the final 1 is skipped, leaving
    // out[5] at its starting zero.
    copier->copy(out, 0, tile, 0, 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{5, 9, 5, 7, 5, 0}));
    // Fills write every pixel, the key's value too.
    copier->fill(out, 1, PixelValue(kRaw8BitValue, 1), 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 1);

    // A 32-bit copier with a gray key compares whole pixels.
    PixelValue grayKey(kGrayValue, 0x00000000);
    std::unique_ptr<PixelCopier> whole(createPixelCopier(3, true, &grayKey));
    const uint32_t colors[3] = {0x00000000, 0x00FFFFFF, 0x01000000};
    uint32_t target[3] = {7, 7, 7};
    // 0x00FFFFFF matches the key in its top byte and 0x01000000 matches it in its low three bytes;
    // both are still copied. Only the exact match at index 0 keeps its 7.
    whole->copy(reinterpret_cast<uint8_t*>(target), 0, reinterpret_cast<const uint8_t*>(colors), 0, 3);
    EXPECT_EQ(target[0], 7u);
    EXPECT_EQ(target[1], 0x00FFFFFFu);
    EXPECT_EQ(target[2], 0x01000000u);
}

// Alpha 1 is written and alpha 0 skipped whatever the colour.
TEST(PixelBlitterTest, AlphaRule) {
    // The top byte acts as alpha: the first pixel has colour 0 with alpha 1, and the middle pixel
    // has alpha 0.
    const uint32_t colors[3] = {0x01000000, 0x00FFFFFF, 0x01123456};
    const auto* bytes = reinterpret_cast<const uint8_t*>(colors);
    const std::vector<uint32_t> expected = {0x01000000, 9, 0x01123456};

    PixelValue rgbKey(kRgbaValue, 0);
    // The factory test expects an Rgba key with 32-bit pixels to give the alpha-rule copier. The
    // key value 0 matches no pixel here, so only alpha decides what is skipped.
    std::unique_ptr<PixelCopier> copier(createPixelCopier(3, true, &rgbKey));
    uint32_t copied[3] = {9, 9, 9};
    copier->copy(reinterpret_cast<uint8_t*>(copied), 0, bytes, 0, 3);
    EXPECT_EQ(std::vector<uint32_t>(copied, copied + 3), expected);

    // The stitcher must give the alpha result with either key type. The key value 0x00FFFFFF
    // equals the middle pixel, so the check is that the alpha-1 pixels on both sides are written.
    for (int keyType : {kRgbaValue, kGrayValue}) {
        PixelValue key(keyType, 0x00FFFFFF);
        std::unique_ptr<RowStitcher> stitcher(createRowStitcher(3, LeftRight, true, &key));
        uint32_t row[3] = {9, 9, 9};
        // 12 bytes is one line of three 32-bit pixels, read at row 0.
        stitcher->setSourceLine(12, 0);
        stitcher->beginRow(reinterpret_cast<uint8_t*>(row), 0, 3);
        stitcher->stitch(bytes, 0, 3);
        EXPECT_EQ(std::vector<uint32_t>(row, row + 3), expected) << keyType;
    }
}

TEST(PixelBlitterTest, ReversedRowSplitters) {
    // Ten 16-bit pixels with values 0 to 9.
    const std::vector<uint8_t> source = numbered<uint16_t>(10, 0);
    for (bool transparent : {false, true}) {
        // 0xFFFF matches no source pixel, so the transparent splitter skips nothing.
        PixelValue key(kRaw16BitValue, 0xFFFF);
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(2, RightLeft, transparent, &key));
        splitter->setSourceRow(source.data(), 10);
        // 0xEE filler makes every untouched pixel read back as 0xEEEE.
        std::vector<uint8_t> tile(8 * 2, 0xEE);
        splitter->split(tile.data(), 2, 2, 3);
        const std::vector<uint16_t> got = pixels<uint16_t>(tile);
        // The call writes tile pixels 2 to 4 from source start 2. The transparent splitter
        // reverses the run itself and gives 4, 3, 2. The opaque one starts at 10 - 1 - 2 = 7 and
        // gives 7, 6, 5.
        const std::vector<uint16_t> expected =
            transparent ? std::vector<uint16_t>{0xEEEE, 0xEEEE, 4, 3, 2, 0xEEEE, 0xEEEE, 0xEEEE}
                        : std::vector<uint16_t>{0xEEEE, 0xEEEE, 7, 6, 5, 0xEEEE, 0xEEEE, 0xEEEE};
        EXPECT_EQ(got, expected) << transparent;
    }
    // Forward: a block move; the transparent one skips the key.
    const uint8_t row[5] = {1, 2, 3, 2, 5};
    PixelValue key(kGrayValue, 2);
    std::unique_ptr<RowSplitter> forward(createRowSplitter(1, LeftRight, true, &key));
    forward->setSourceRow(row, 5);
    uint8_t tile[4] = {9, 9, 9, 9};
    // Writes tile pixels 0 to 3 from row pixels 1 to 4. The keyed 2s at row 1 and row 3 are
    // skipped, so tile pixels 0 and 2 keep their 9s.
    forward->split(tile, 0, 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(tile, tile + 4), (std::vector<uint8_t>{9, 3, 9, 5}));
}

// Tile column 1 of a tile 4 pixels wide, rows 0 to 3.
TEST(PixelBlitterTest, ColumnSplittersAndNeighbours) {
    const std::vector<uint8_t> source = numbered<uint16_t>(4, 1);
    const std::vector<uint8_t> neighbour = numbered<uint16_t>(4, 101);
    // Side -1 sets no neighbour. Sides 0 and -1 place neighbour pixels in column 0, while sides 1
    // and 2 place them in column 2.
    for (int side : {-1, 0, 1, 2}) {
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(2, ColumnBackward, false, nullptr));
        auto* column = dynamic_cast<ColumnSplitter*>(splitter.get());
        ASSERT_NE(column, nullptr);
        splitter->setSourceRow(source.data(), 4);
        const bool withNeighbour = side != -1;
        if (withNeighbour)
            column->setNeighbourRow(neighbour.data(), side);
        // Tile lines are 4 pixels wide, and the run goes down column 1.
        splitter->setTargetLine(4, 1);
        std::vector<uint8_t> tile(16 * 2, 0);
        splitter->split(tile.data(), 0, 0, 4);
        std::vector<uint16_t> expected(16, 0);
        for (int i = 0; i < 4; ++i) {
            // The backward run reverses the order: tile row i gets source pixel 3 - i, so the
            // first source pixel lands in row 3. The neighbour column follows the same order with
            // values 104 down to 101.
            expected[4 * i + 1] = static_cast<uint16_t>(4 - i);
            if (withNeighbour)
                expected[4 * i + (side <= 0 ? 0 : 2)] = static_cast<uint16_t>(104 - i);
        }
        EXPECT_EQ(pixels<uint16_t>(tile), expected) << side;
        // A new source row forgets the neighbour.
        splitter->setSourceRow(source.data(), 4);
        std::vector<uint8_t> again(16 * 2, 0);
        splitter->split(again.data(), 0, 0, 1);
        // Index 12 is row 3, column 0 and index 14 is row 3, column 2 of the 4-wide tile; the
        // check expects it to stay zero.
        EXPECT_EQ(pixels<uint16_t>(again)[side <= 0 ? 12 : 14], 0);
    }

    // Transparent reversed: all n pixels, the run's first at the last row.
    for (int pixelType : {1, 2, 3, 4}) {
        // The key is 0, and no pixel of the numbered row is all zero bytes, so no pixel is
        // skipped.
        PixelValue key(kRaw64BitValue, 0);
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(pixelType, ColumnBackward, true, &key));
        const int bytes = 1 << (pixelType - 1);
        const std::vector<uint8_t> row = numbered<uint8_t>(8 * bytes, 1);  // 8 pixels, no zero byte
        splitter->setSourceRow(row.data(), 8);
        // Two-pixel-wide tile, column 0.
        splitter->setTargetLine(2, 0);
        std::vector<uint8_t> tile(8 * bytes, 0);
        // Target row 1, source start 2, three pixels. The source pixels 2 to 4 land reversed in
        // tile rows 3 down to 1.
        splitter->split(tile.data(), 1, 2, 3);
        for (int i = 0; i < 3; ++i) {
            // Tile row 1 + i gets row pixel 4 - i.
            const std::vector<uint8_t> want(row.begin() + (4 - i) * bytes, row.begin() + (5 - i) * bytes);
            const std::vector<uint8_t> got(tile.begin() + (1 + i) * 2 * bytes, tile.begin() + (3 + 2 * i) * bytes);
            EXPECT_EQ(got, want) << pixelType << " row " << i;
        }
        // Tile row 0 is before the run's target row and must stay zero.
        EXPECT_EQ(std::vector<uint8_t>(tile.begin(), tile.begin() + 2 * bytes), std::vector<uint8_t>(2 * bytes, 0));
    }
}

TEST(PixelBlitterTest, ColumnStitcherNeighbours) {
    // A tile 3 pixels wide; column 1, rows 0 to 2.
    const std::vector<uint8_t> tile = numbered<uint32_t>(9, 1);
    for (int side : {0, 1}) {
        std::unique_ptr<RowStitcher> stitcher(createRowStitcher(3, ColumnForward, false, nullptr));
        auto* column = dynamic_cast<ColumnStitcher*>(stitcher.get());
        ASSERT_NE(column, nullptr);
        stitcher->setSourceLine(12, 1);
        std::vector<uint8_t> row(4 * 4, 0), beside(4 * 4, 0);
        // Writes row pixels 1 to 3, leaving pixel 0 at zero.
        stitcher->beginRow(row.data(), 1, 3);
        // Set after beginRow, because a later beginRow drops the neighbour row.
        column->setNeighbourRow(beside.data(), side);
        stitcher->stitch(tile.data(), 0, 3);
        EXPECT_EQ(pixels<uint32_t>(row), (std::vector<uint32_t>{0, 2, 5, 8}));
        const uint32_t offset = side <= 0 ? 0 : 2;
        // Side 0 copies column 0 (1, 4, 7) and side 1 copies column 2 (3, 6, 9) beside the main
        // run.
        EXPECT_EQ(pixels<uint32_t>(beside), (std::vector<uint32_t>{0, 1 + offset, 4 + offset, 7 + offset}));
        // beginRow clears the neighbour row.
        const std::vector<uint8_t> before = beside;
        stitcher->beginRow(row.data(), 0, 1);
        stitcher->stitch(tile.data(), 0, 1);
        EXPECT_EQ(beside, before);
    }
}

TEST(PixelBlitterTest, CopiesFillsAndColumnCopies) {
    for (int pixelType : {1, 2, 3, 4}) {
        // 1, 2, 4 or 8 bytes per pixel for types 1 to 4.
        const int bytes = 1 << (pixelType - 1);
        std::unique_ptr<PixelCopier> copier(createPixelCopier(pixelType, false, nullptr));
        const std::vector<uint8_t> source = numbered<uint8_t>(8 * bytes, 1);
        std::vector<uint8_t> target(8 * bytes, 0);
        // Copies source pixels 1 to 3 into target pixels 2 to 4, so each target byte i in the run
        // equals source byte i - bytes.
        copier->copy(target.data(), 2, source.data(), 1, 3);
        for (int i = 0; i < 8 * bytes; ++i) {
            const bool inRun = i >= 2 * bytes && i < 5 * bytes;
            EXPECT_EQ(target[i], inRun ? source[i - bytes] : 0) << pixelType << " byte " << i;
        }
        // The test expects byte j of each filled pixel to be 0x11 * (j + 1): the value's low-order
        // bytes, lowest first. For 2-byte pixels that gives 0x11, 0x22.
        copier->fill(target.data(), 5, PixelValue(kRaw64BitValue, 0x8877665544332211ull), 2);
        for (int i = 5 * bytes; i < 7 * bytes; ++i)
            EXPECT_EQ(target[i], 0x11 * (1 + i % bytes)) << pixelType << " byte " << i;

        for (int direction : {ColumnForward, ColumnBackward}) {
            std::unique_ptr<PixelColumnCopier> column(createPixelColumnCopier(pixelType, direction));
            // Two-pixel-wide grid, column 1.
            column->setTargetColumn(2, 1);
            std::vector<uint8_t> grid(8 * bytes, 0);
            // Target row 1, source start 2, three pixels. Forward, source 2, 3, 4 go to rows 1, 2,
            // 3; backward, source 4, 3, 2 go to rows 1, 2, 3.
            column->copyToColumn(grid.data(), 1, source.data(), 2, 3);
            for (int k = 0; k < 3; ++k) {
                const int from = direction == ColumnForward ? 2 + k : 4 - k;
                const std::vector<uint8_t> got(grid.begin() + (2 * (1 + k) + 1) * bytes,
                                               grid.begin() + (2 * (1 + k) + 2) * bytes);
                const std::vector<uint8_t> want(source.begin() + from * bytes, source.begin() + (from + 1) * bytes);
                EXPECT_EQ(got, want);
            }
            // Row 0 and row 1, column 0 lie outside the written column and must stay zero.
            EXPECT_EQ(std::vector<uint8_t>(grid.begin(), grid.begin() + 3 * bytes),
                      std::vector<uint8_t>(3 * bytes, 0));
        }
    }
}

TEST(PixelBlitterTest, BlendTables) {
    struct Case {
        int32_t opacity;
        int belowSource, exactSource, belowDestination, exactDestination;
        int source33, destination33;
    };
    // Exact entries and entries one below their index, of 256.
    const Case cases[] = {
        {255, 24, 232, 0, 1, 32, 0},
        {1000, 24, 232, 0, 1, 32, 0},
        {0, 0, 1, 24, 232, 0, 32},
        {-5, 0, 1, 24, 232, 0, 32},
    };
    for (const Case& c : cases) {
        const ImraBlit::BlendTables tables(c.opacity);
        int below[2] = {}, exact[2] = {};
        for (int i = 0; i < 256; ++i) {
            const int weights[2] = {tables.source[i], tables.destination[i]};
            for (int t = 0; t < 2; ++t) {
                // i > 1 keeps a weight of 0 at index 1 out of the one-below count.
                below[t] += i > 1 && weights[t] == i - 1;
                exact[t] += weights[t] == i;
            }
        }
        EXPECT_EQ(below[0], c.belowSource) << c.opacity;
        EXPECT_EQ(exact[0], c.exactSource) << c.opacity;
        EXPECT_EQ(below[1], c.belowDestination) << c.opacity;
        EXPECT_EQ(exact[1], c.exactDestination) << c.opacity;
        EXPECT_EQ(tables.source[33], c.source33);
        EXPECT_EQ(tables.destination[33], c.destination33);
    }
}

// Blending never writes the alpha byte; the transparent blenders skip
// sources of alpha 0; fills blend without an alpha test.
TEST(PixelBlitterTest, Blending) {
    const ImraBlit::BlendTables half(128);
    // The top byte is alpha; the low three bytes hold 150, 100 and 50 from low to high.
    const uint32_t source[2] = {0x00326496, 0x80326496};  // (150, 100, 50), alphas 0 and 128
    for (bool transparent : {false, true}) {
        std::unique_ptr<PixelCopier> blender(createRgbaBlender(128, transparent, nullptr));
        uint32_t target[2] = {0x07000000, 0x07000000};
        blender->copy(reinterpret_cast<uint8_t*>(target), 0, reinterpret_cast<const uint8_t*>(source), 0, 2);
        // The target colour is 0, so the expected result adds only half.source of each channel and
        // keeps the target's alpha 0x07.
        const uint32_t blended = 0x07000000u | uint32_t{half.source[50]} << 16 | uint32_t{half.source[100]} << 8 |
                                 half.source[150];
        // The transparent blender skips the alpha-0 pixel, while the opaque one blends it like the
        // alpha-128 pixel.
        EXPECT_EQ(target[0], transparent ? 0x07000000u : blended);
        EXPECT_EQ(target[1], blended);

        uint32_t filled[2] = {0x09FFFFFF, 0x09000000};
        // The fill value has alpha 0, yet both pixels are blended even by the transparent blender.
        blender->fill(reinterpret_cast<uint8_t*>(filled), 0, PixelValue(kRgbaValue, source[0]), 2);
        EXPECT_EQ(filled[1], 0x09000000u | (blended & 0xFFFFFF));
        // Sums above 255 saturate.
        EXPECT_EQ(filled[0] >> 24, 9u);
        // 0xFF under the target's 255 adds half.source[150] and half.destination[255], capped at
        // 255.
        EXPECT_EQ(filled[0] & 0xFF, std::min(255u, uint32_t{half.source[150]} + half.destination[255]));

        for (int direction : {LeftRight, RightLeft}) {
            std::unique_ptr<RowSplitter> splitter(createRgbaBlendRowSplitter(direction, 128, transparent, nullptr));
            splitter->setSourceRow(reinterpret_cast<const uint8_t*>(source), 2);
            splitter->setTargetLine(99, 99);
            uint32_t tile[3] = {0x07000000, 0x07000000, 0x07000000};
            // Tile pixels 1 and 2 from source pixels 0 and 1; tile pixel 0 must stay untouched.
            splitter->split(reinterpret_cast<uint8_t*>(tile), 1, 0, 2);
            const uint32_t first = transparent ? 0x07000000u : blended;
            EXPECT_EQ(tile[0], 0x07000000u);
            // Right to left reverses the run: tile pixel 1 gets source pixel 1, the always-blended
            // one, and tile pixel 2 gets source pixel 0.
            EXPECT_EQ(tile[1], direction == LeftRight ? first : blended);
            EXPECT_EQ(tile[2], direction == LeftRight ? blended : first);
        }
    }
}

}  // namespace
