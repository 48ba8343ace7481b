// The bit packer and the float quantisers: exact sample layouts, boxes,
// selections, and decoding within one quantum.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "rvx/y3dtk/BQuantize.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

uint32_t word_at(const PackBuffer& buf, int i) {
    const uint8_t* p = buf.bytes() + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(BitPacker, InitFillsMasksAndHalfRanges) {
    bit_packer bp;
    bit_packer_init(bp);
    EXPECT_EQ(bp.status, 1);
    EXPECT_EQ(bp.growable, 0);
    EXPECT_EQ(bp.masks[0], 0u);
    EXPECT_EQ(bp.masks[5], 31u);
    EXPECT_EQ(bp.masks[32], 0xFFFFFFFFu);
    EXPECT_EQ(bp.half_ranges[0], 0);
    EXPECT_EQ(bp.half_ranges[1], 0);
    EXPECT_EQ(bp.half_ranges[8], 127);
    EXPECT_EQ(bp.half_ranges[32], 0x7FFFFFFF);
}

// Samples cross word boundaries most significant bit first; a full word is
// left as it is and the next sample opens the next word.
TEST(BitPacker, SamplesCrossWordsMostSignificantBitFirst) {
    uint32_t words[4] = {0, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    bit_packer bp;
    bit_packer_init(bp);
    bp.words = words;
    bp.capacity = 4;
    bit_packer_put(bp, 20, 0xABCDE);
    bit_packer_put(bp, 20, 0x12345);   // 12 bits in word 0, 8 in word 1
    bit_packer_put(bp, 24, 0xFFFFFF);  // fills word 1 exactly
    bit_packer_put(bp, 32, 0x89ABCDEF);
    EXPECT_EQ(words[0], 0xABCDE123u);
    EXPECT_EQ(words[1], 0x45FFFFFFu);
    EXPECT_EQ(words[2], 0x89ABCDEFu);
    EXPECT_EQ(bp.current_word, 2);
    EXPECT_EQ(bp.bits_used, 32);
    EXPECT_EQ(bp.status, 1);
}

TEST(BitPacker, GrowableDoublesAndKeepsWords) {
    bit_packer bp;
    bit_packer_init(bp);
    bp.growable = 1;
    bp.capacity = 1;
    bp.words = new uint32_t[1]{0};
    for (int i = 0; i < 40; ++i)
        bit_packer_put(bp, 5, uint32_t(i % 32));
    EXPECT_EQ(bp.status, 1);
    EXPECT_GE(bp.capacity, 7);  // 200 bits
    EXPECT_EQ(bp.words[0] >> 27, 0u);
    EXPECT_EQ((bp.words[0] >> 22) & 31, 1u);
    EXPECT_EQ(bp.current_word, 6);
    bit_packer_release(bp);
    EXPECT_EQ(bp.words, nullptr);
}

TEST(BitPacker, FixedPackerOutOfRoomClearsStatus) {
    uint32_t words[1] = {0};
    bit_packer bp;
    bit_packer_init(bp);
    bp.words = words;
    bp.capacity = 1;
    bit_packer_grow(bp);
    EXPECT_EQ(bp.status, 0);
    EXPECT_EQ(bp.current_word, 0);
}

TEST(Quantize, ThreeValuesAtTwoBits) {
    BStreamFileToolkit tk;
    const float values[] = {0.0f, 0.5f, 1.0f};
    const float box[] = {0.0f, 1.0f};
    PackBuffer buf;
    int32_t length = -1;
    ASSERT_EQ(quantize_and_pack_all_floats(tk, 3, 1, values, box, 2, nullptr, buf, length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(word_at(buf, 0), 0x2C000000u);  // 00 10 11, then zeros
    EXPECT_EQ(buf.bytes()[3], 0x2C);          // little-endian in the stream

    std::vector<float> out;
    ASSERT_EQ(dequantize_packed_floats(tk, 3, 1, 2, box, buf.bytes(), length, out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0.0f);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(out[1], 2.0f * third);
    EXPECT_EQ(out[2], 1.0f);  // the largest sample is the box maximum, exactly
}

TEST(Quantize, FlatBoxGivesZeroSamplesAndDecodesToMinimum) {
    BStreamFileToolkit tk;
    const float values[] = {4.0f, 4.0f, 4.0f, 4.0f};
    for (int bits : {8, 12}) {
        PackBuffer buf;
        int32_t length = 0;
        float box[4] = {};
        ASSERT_EQ(quantize_and_pack_all_floats(tk, 2, 2, values, nullptr, bits, box, buf, length), 0);
        EXPECT_EQ(box[0], 4.0f);
        EXPECT_EQ(box[3], 4.0f);
        EXPECT_EQ(word_at(buf, 0), 0u) << bits;
        std::vector<float> out;
        ASSERT_EQ(dequantize_packed_floats(tk, 2, 2, bits, box, buf.bytes(), length, out), 0);
        for (float v : out)
            EXPECT_EQ(v, 4.0f);
    }
}

TEST(Quantize, TwentyFourBitTriplesTakeFiveWords) {
    BStreamFileToolkit tk;
    const float values[] = {0, 1, 2, 3, 4, 5};
    PackBuffer buf;
    int32_t length = 0;
    ASSERT_EQ(quantize_and_pack_all_floats(tk, 2, 3, values, nullptr, 24, nullptr, buf, length), 0);
    EXPECT_EQ(length, 20);  // 144 bits
}

// Unselected values add no samples and do not widen a computed box; the
// 8-bit path starts its box from value 0 all the same.
TEST(Quantize, SelectionSkipsValuesAndTheirExtent) {
    BStreamFileToolkit tk;
    const float values[] = {-100, -100, -100, 0, 0, 0, 1, 2, 3, 100, 100, 100};
    const int32_t flags[] = {0, 4, 4, 1};
    struct Case {
        int bits;
        float min0, max2;
        int32_t length;
    } cases[] = {
        {12, 0.0f, 3.0f, 12},     // two triples of 12 bits: 72 bits, three words
        {8, -100.0f, 3.0f, 6},    // value 0 opens the box though unselected
    };
    for (const Case& c : cases) {
        PackBuffer buf;
        int32_t length = 0;
        float box[6] = {};
        ASSERT_EQ(quantize_and_pack_floats(tk, 4, 3, values, nullptr, flags, 4, c.bits, box, buf, length), 0);
        EXPECT_EQ(length, c.length) << c.bits;
        EXPECT_EQ(box[0], c.min0) << c.bits;
        EXPECT_EQ(box[5], c.max2) << c.bits;
    }
}

// A caller's box that does not hold every value: samples stay inside their
// bits and decode to the box's edges.
TEST(Quantize, ValuesOutsideTheBoxDecodeToItsEdges) {
    BStreamFileToolkit tk;
    const float values[] = {-5.0f, 0.25f, 7.0f, 0.75f};
    const float box[] = {0.0f, 1.0f};
    for (int bits : {3, 8, 17, 32}) {
        PackBuffer buf;
        int32_t length = 0;
        ASSERT_EQ(quantize_and_pack_all_floats(tk, 4, 1, values, box, bits, nullptr, buf, length), 0);
        std::vector<float> out;
        ASSERT_EQ(dequantize_packed_floats(tk, 4, 1, bits, box, buf.bytes(), length, out), 0);
        EXPECT_EQ(out[0], 0.0f) << bits;
        EXPECT_EQ(out[2], 1.0f) << bits;
        EXPECT_NEAR(out[1], 0.25f, 0.5f / ((1u << std::min(bits, 24)) - 1) + 1e-7f) << bits;
        EXPECT_NEAR(out[3], 0.75f, 0.5f / ((1u << std::min(bits, 24)) - 1) + 1e-7f) << bits;
    }
    // The same through the 8-bit path of three-component values.
    const float triples[] = {-1, 0.5f, 2, 0, 0, 0};
    const float box3[] = {0, 0, 0, 1, 1, 1};
    PackBuffer buf;
    int32_t length = 0;
    ASSERT_EQ(quantize_floats_8bit(tk, 2, triples, box3, nullptr, 0, buf, length, nullptr), 0);
    EXPECT_EQ(buf.bytes()[0], 0);
    EXPECT_EQ(buf.bytes()[2], 255);
}

// Every bit count from 1 to 32, in one to three components: each value comes
// back within one quantum of its box.
TEST(Quantize, RoundTripWithinOneQuantum) {
    BStreamFileToolkit tk;
    std::vector<float> values;
    for (int i = 0; i < 33 * 3; ++i)
        values.push_back(std::sin(float(i) * 0.7f) * 10.0f + float(i % 3));
    for (int dim = 1; dim <= 3; ++dim) {
        for (int bits = 1; bits <= 32; ++bits) {
            int count = int(values.size()) / dim;
            PackBuffer buf;
            int32_t length = 0;
            float box[6];
            ASSERT_EQ(quantize_and_pack_all_floats(tk, count, dim, values.data(), nullptr, bits, box, buf, length), 0);
            EXPECT_EQ(length, bits == 8 && dim == 3 ? count * 3 : packed_block_bytes(count, dim, bits));
            std::vector<float> out;
            ASSERT_EQ(dequantize_packed_floats(tk, count, dim, bits, box, buf.bytes(), length, out), 0);
            for (int i = 0; i < count * dim; ++i) {
                int k = i % dim;
                double quantum = (double(box[dim + k]) - box[k]) / (std::pow(2.0, bits) - 1);
                EXPECT_NEAR(out[i], values[i], quantum + 1e-5) << "dim " << dim << " bits " << bits << " i " << i;
            }
        }
    }
}

TEST(Quantize, EightBitPathDecodesWithItsOwnStep) {
    BStreamFileToolkit tk;
    const float values[] = {0, 0, 0, 1, 2, 3, 0.5f, 1, 1.5f};
    PackBuffer buf;
    int32_t length = 0;
    float box[6];
    ASSERT_EQ(quantize_and_pack_all_floats(tk, 3, 3, values, nullptr, 8, box, buf, length), 0);
    EXPECT_EQ(length, 9);
    const uint8_t expect[] = {0, 0, 0, 255, 255, 255, 128, 128, 128};
    EXPECT_EQ(std::memcmp(buf.bytes(), expect, 9), 0);
    std::vector<float> out{42.0f};
    ASSERT_EQ(dequantize_floats_8bit(tk, 3, buf.bytes(), length, out, box), 0);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[5], 3.0f);
    const float step = 1.0f * 0.003921569f;
    EXPECT_EQ(out[6], 0.0f + step * 128.0f);
}

TEST(Quantize, CountZeroWritesNothing) {
    BStreamFileToolkit tk;
    PackBuffer buf;
    int32_t length = 99;
    EXPECT_EQ(quantize_and_pack_all_floats(tk, 0, 3, nullptr, nullptr, 12, nullptr, buf, length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buf.size(), 0);
}

// Stream data that does not hold its samples, or a bit count no packer
// writes, fails before anything is read or allocated.
TEST(Quantize, DecodersRefuseShortDataAndBadBitCounts) {
    BStreamFileToolkit tk;
    const uint8_t data[8] = {};
    const float box[6] = {0, 0, 0, 1, 1, 1};
    struct Case {
        int32_t count, dim, bits, length;
    } cases[] = {
        {3, 1, 12, 4},           // 36 bits need two words
        {3, 3, 8, 8},            // nine bytes
        {1, 1, 0, 8},            // no bits
        {1, 1, 33, 8},           // wider than a word
        {-1, 1, 12, 8},          // negative count
        {0x7FFFFFFF, 3, 32, 8},  // a huge count that must not be allocated
    };
    for (const Case& c : cases) {
        std::vector<float> out;
        EXPECT_EQ(dequantize_packed_floats(tk, c.count, c.dim, c.bits, box, data, c.length, out), 1)
            << c.count << " " << c.bits;
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
