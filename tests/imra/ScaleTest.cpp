// Nearest-neighbour scaling: column maps, runs, row choice, bitonal OR
// reduction.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imra/Scale.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;
using Rows = std::vector<std::vector<uint8_t>>;

namespace {

// Counts the rows read from it.
struct Counting : MemoryRows {
    using MemoryRows::MemoryRows;
    int32_t getNextRow(DataBuffer& row) override {
        ++reads;
        return MemoryRows::getNextRow(row);
    }
    int reads = 0;
};

TEST(RowPixelTest, GatherMapsAndRuns) {
    RowPixelEight gather;
    gather.initialise(10, 4);
    EXPECT_FALSE(gather.inRunMode());
    EXPECT_EQ(gather.columnMap(), (std::vector<int32_t>{0, 3, 5, 8}));
    RowPixelEight runs;
    runs.initialise(3, 8);
    EXPECT_TRUE(runs.inRunMode());
    EXPECT_EQ(runs.columnMap(), (std::vector<int32_t>{3, 2, 3}));
    const uint8_t source[3] = {1, 2, 3};
    uint8_t out[8];
    runs.setRows(source, out);
    runs.scaleRow();
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 1, 1, 2, 2, 3, 3, 3}));
    // Long runs go through the block fills, for every word width.
    RowPixelThirtyTwo wide;
    wide.initialise(2, 20);
    const uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
    uint32_t wideOut[20];
    wide.setRows(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<uint8_t*>(wideOut));
    wide.scaleRow();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(wideOut[i], words[i / 10]);
    EXPECT_EQ(createRowPixel(5), nullptr);
    for (int32_t type = 0; type <= 4; ++type)
        EXPECT_NE(std::unique_ptr<RowPixel>(createRowPixel(type)), nullptr);
}

TEST(RowPixelTest, OneBitRowsSetOnlyTheirBits) {
    // Widening: spans of set pixels become single fills.
    RowPixelOne widen;
    widen.initialise(8, 16);
    EXPECT_TRUE(widen.inRunMode());
    const uint8_t source[1] = {0xB1};  // 1011 0001
    uint8_t out[2] = {0xFF, 0xFF};
    widen.setRows(source, out);  // clears first
    widen.scaleRow();
    EXPECT_EQ(out[0], 0xCF);  // 11 00 11 11
    EXPECT_EQ(out[1], 0x03);  // 00 00 00 11
    // The same width switches to runs of one; gather when narrowing.
    RowPixelOne same;
    same.initialise(12, 12);
    EXPECT_TRUE(same.inRunMode());
    const uint8_t zeros[2] = {0x00, 0x90};
    uint8_t sameOut[2];
    same.setRows(zeros, sameOut);
    same.scaleRow();
    EXPECT_EQ(sameOut[0], 0x00);
    EXPECT_EQ(sameOut[1], 0x90);
    RowPixelOne narrow;
    narrow.initialise(16, 4);
    const uint8_t bits[2] = {0x08, 0x80};  // pixels 4 and 8
    uint8_t narrowOut[1];
    narrow.setRows(bits, narrowOut);
    narrow.scaleRow();
    EXPECT_EQ(narrowOut[0], 0x60);  // map 0, 4, 8, 12
}

TEST(ScaleTest, RowsAreChosenByTheirCentres) {
    Rows rows;
    for (int y = 0; y < 100; ++y)
        rows.push_back({uint8_t(y)});
    Scale down(new MemoryRows(RgbGrayModel(), 1, rows), Size(1, 30));
    const Rows out = imratest::pullRows(down, 1);
    EXPECT_EQ(out[0][0], 1);
    EXPECT_EQ(out[29][0], 98);
    EXPECT_EQ(down.getRemainingRows(), 0);

    // Taller: rows repeat, each input row read once.
    auto* source = new Counting(RgbGrayModel(), 1, Rows{{10}, {20}, {30}});
    Scale up(source, Size(2, 7));
    const Rows tall = imratest::pullRows(up, 2);
    EXPECT_EQ(source->reads, 3);
    EXPECT_EQ(tall, (Rows{{10, 10}, {10, 10}, {20, 20}, {20, 20}, {20, 20}, {30, 30}, {30, 30}}));
}

TEST(ScaleTest, BitonalReductionsOrOddRowsIn) {
    struct Case {
        int32_t from, to, limit;
    } const cases[] = {{1000, 100, 8}, {3000, 10, 20}, {500, 100, 0}, {1000, 900, 0}};
    for (const Case& c : cases) {
        Scale s(new MemoryRows(BitonalModel(), 8, c.from), Size(8, c.to));
        EXPECT_EQ(s.getOrLimit(), c.limit) << c.from << " -> " << c.to;
    }
    // 1000 rows to 100: output row 0 takes row 5 and ORs rows 1 and 3 in;
    // a line on row 2 (even) is lost, one on row 3 is kept.
    Rows rows(1000, Rows::value_type{0x00});
    rows[2][0] = 0x80;
    rows[3][0] = 0x01;
    rows[5][0] = 0x10;
    rows[16][0] = 0x20;  // row 1 of the output takes row 15 and ORs 7..13
    rows[13][0] = 0x04;
    auto* source = new Counting(BitonalModel(), 8, rows);
    Scale s(source, Size(8, 100));
    const Rows out = imratest::pullRows(s, 1);
    EXPECT_EQ(out[0][0], 0x11);
    EXPECT_EQ(out[1][0], 0x04);
    EXPECT_EQ(source->reads, 996);  // every row up to 995 (the last row taken) read once
}

TEST(ScaleTest, EmptyDestinationsAreNotReady) {
    auto* input = new MemoryRows(RgbGrayModel(), 4, 4);
    {
        Scale none(input, Size(0, 10));
        EXPECT_FALSE(none.isReady());
    }
    delete input;  // still the caller's
    std::unique_ptr<Scale> made(makeScale(new MemoryRows(RgbGrayModel(), 4, 4), Size(2, 2)));
    EXPECT_TRUE(made->isReady());
    EXPECT_EQ(made->getSize().width, 2);
}

}  // namespace
