// One-bit pixel operations: the bit-run functions and the twelve classes,
// on the edge cases and against a bit-by-bit model of their placements
// for random runs of every length and alignment.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imra/OneBitBlitter.h"
#include "imra/PixelBlitter.h"

using namespace Imra;

namespace {

using Bits = std::vector<uint8_t>;

// Bit i lives in byte i / 8, counted from the most significant bit, so bit 0 is mask 0x80 of byte
// 0 and bit 9 is mask 0x40 of byte 1.
int getBit(const Bits& b, int64_t i) { return b[i / 8] >> (7 - i % 8) & 1; }
// Sets or clears one bit in the same most-significant-first order and leaves the other seven bits
// of its byte.
void setBit(Bits& b, int64_t i, int v) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    b[i / 8] = static_cast<uint8_t>(v ? b[i / 8] | mask : b[i / 8] & ~mask);
}

// "0110..." for N bits from FIRST.
std::string bitText(const Bits& b, int64_t first, int64_t n) {
    std::string text;
    for (int64_t i = first; i < first + n; ++i)
        text += static_cast<char>('0' + getBit(b, i));
    return text;
}

// Turns a string of 0 and 1 into bits, rounding up to whole bytes with the trailing bits clear; 13
// characters give 2 bytes.
Bits fromText(const std::string& text) {
    Bits b((text.size() + 7) / 8, 0);
    for (size_t i = 0; i < text.size(); ++i)
        setBit(b, static_cast<int64_t>(i), text[i] == '1');
    return b;
}

// Picks one filler per buffer: random bytes, mostly 0x00 with some 0xFF, or mostly 0xFF with some
// 0x5A.
Bits randomBits(std::mt19937& random, size_t bytes) {
    Bits b(bytes);
    // Long runs as well as noise.
    const int kind = random() % 3;
    for (uint8_t& byte : b)
        byte = kind == 0 ? static_cast<uint8_t>(random()) : kind == 1 ? (random() % 4 ? 0x00 : 0xFF)
                                                                       : (random() % 8 ? 0xFF : 0x5A);
    return b;
}

TEST(OneBitTest, ScanBitRun) {
    // A large limit promises that many bits: the buffer holds them.
    uint8_t bytes[128] = {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
    const uint8_t* cursor = bytes;
    int32_t bit = 5, value = -1;
    // From bit 5 of 0x07 come 3 ones, then 32 ones in four 0xFF bytes, then the top bit of 0x80:
    // 36 in all, ending at byte 5 bit 1, the first zero.
    EXPECT_EQ(scanBitRun(cursor, bit, value, 1000), 36);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(cursor, bytes + 5);
    EXPECT_EQ(bit, 1);

    // Each case gives the start bit and the limit, and expects the run length, the run's value,
    // and where the cursor ends as a byte offset and a bit.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t startBit, limit;
        int32_t length, value;
        ptrdiff_t endByte;
        int32_t endBit;
    };
    // From bit 4 of {0x0F, 0x00}, bits 4 to 7 are ones, so the run is 4 and ends at byte 1 bit 0.
    // From bit 3 over zeros with limit 40, the end is bit 43, which is byte 5 bit 3.
    const Case cases[] = {
        // The limit holds inside an all-zero word and an all-ones byte.
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 10, 10, 0, 1, 2},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 3, 40, 40, 0, 5, 3},
        {{0xFF, 0xFF}, 0, 5, 5, 1, 0, 5},
        // Bit index 8 is the start of the next byte.
        {{0xFF, 0x0F}, 8, 8, 4, 0, 1, 4},
        // A run that ends on a byte boundary.
        {{0x0F, 0x00}, 4, 12, 4, 1, 1, 0},
        // The run of the first bit only.
        {{0x40}, 0, 8, 1, 0, 0, 1},
        {{0xFF, 0xFF, 0x00}, 2, 14, 14, 1, 2, 0},
        {{0x12}, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets exactly its bytes, and a limit within them, so a
        // read past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        const uint8_t* p = exact.get();
        // v starts at -1, so every case, the zero-limit one included, shows that the run's value
        // is written.
        int32_t b = c.startBit, v = -1;
        EXPECT_EQ(scanBitRun(p, b, v, c.limit), c.length) << c.startBit << " " << c.limit;
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(p - exact.get(), c.endByte);
        EXPECT_EQ(b, c.endBit);
    }
}

TEST(OneBitTest, FillBits) {
    struct Case {
        int32_t value;
        int64_t first;
        int32_t count;
        std::string before, after;
    };
    // Each case fills count bits from first with value and compares the whole buffer. {0, 1, 22}
    // clears bits 1 to 22 of 24 set bits, keeping only the first and last, and a count of 0
    // changes nothing.
    const Case cases[] = {
        {1, 6, 3, "0000000000000000", "0000001110000000"},
        {1, 8, 8, "000000000000000000000000", "000000001111111100000000"},
        {1, 3, 0, "00000000", "00000000"},
        {0, 1, 22, "111111111111111111111111", "100000000000000000000001"},
        {1, 0, 16, "0000000000000000", "1111111111111111"},
        {0, 2, 4, "11111111", "11000011"},
    };
    for (const Case& c : cases) {
        Bits b = fromText(c.before);
        fillBits(b.data(), c.value, c.first, c.count);
        EXPECT_EQ(bitText(b, 0, static_cast<int64_t>(c.before.size())), c.after) << c.first << " " << c.count;
    }
}

TEST(OneBitTest, CopyAndOrBits) {
    // Byte-aligned 13 bits: one byte, then five bits; bits 13 to 15 stay.
    const Bits source = fromText("1011001101011111");
    Bits target = fromText("0000000000000000");
    copyBits(target.data(), 0, source.data(), 0, 13);
    EXPECT_EQ(bitText(target, 0, 16), "1011001101011000");

    Bits ored = fromText("0100000011110000");
    // The transparent copier ORs the source in: 0100000011110000 with 1011001101011111 gives
    // 1111001111111111, and no 1 in the target is cleared.
    std::unique_ptr<PixelCopier> transparent(createPixelCopier(0, true, nullptr));
    transparent->copy(ored.data(), 0, source.data(), 0, 16);
    EXPECT_EQ(bitText(ored, 0, 16), "1111001111111111");

    Bits unaligned = fromText("000000000000");
    // Source bits 1 to 8, 01100110, are ORed into target bits 2 to 9.
    orBitRuns(source.data(), 1, unaligned.data(), 2, 8);
    EXPECT_EQ(bitText(unaligned, 0, 12), "000110011000");
}

TEST(OneBitTest, RowPlacements) {
    // Right to left: the bits 1 1 0 at start 0 for 3 give 0 1 1.
    const Bits source = fromText("110");
    Bits row = fromText("00000000");
    std::unique_ptr<RowStitcher> backward(createRowStitcher(0, RightLeft, false, nullptr));
    backward->setSourceLine(1, 0);
    backward->beginRow(row.data(), 0, 3);
    backward->stitch(source.data(), 0, 3);
    EXPECT_EQ(bitText(row, 0, 8), "01100000");

    // Reversed row splitters, L 16, S 0, n 4, T 8: row bits 15..12 into
    // tile bits 8..11.
    const Bits line = fromText("0000000000001011");
    for (bool transparent : {false, true}) {
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(0, RightLeft, transparent, nullptr));
        splitter->setSourceRow(line.data(), 16);
        Bits clear(3, 0);
        // Row bits 15, 14, 13 and 12 are 1, 1, 0, 1, so tile bits 8 to 11 read 1101 in a cleared
        // tile.
        splitter->split(clear.data(), 8, 0, 4);
        EXPECT_EQ(bitText(clear, 0, 24), "000000001101000000000000");
        Bits set(3, 0xFF);
        splitter->split(set.data(), 8, 0, 4);
        // The transparent splitter writes only ones, so on an all-ones tile the 0 at bit 10
        // appears only with the opaque splitter.
        EXPECT_EQ(bitText(set, 0, 24), transparent ? "111111111111111111111111" : "111111111101111111111111");
    }

    // A forward transparent splitter at T 20 counts from the tile's start.
    const Bits ones = fromText("0111");
    std::unique_ptr<RowSplitter> forward(createRowSplitter(0, LeftRight, true, nullptr));
    forward->setSourceRow(ones.data(), 4);
    Bits tile(4, 0);
    // Bits 0 to 3 of 0111 land in tile bits 20 to 23, and the other bits of the 32 stay clear.
    forward->split(tile.data(), 20, 0, 4);
    EXPECT_EQ(bitText(tile, 0, 32), "00000000000000000000011100000000");
}

TEST(OneBitTest, ColumnPlacementsTouchOnlyTheirRows) {
    // Rows 2 bytes apart, column 9 (byte 1, mask 0x40); rows 3 to 6.
    const Bits line = fromText("10110000");
    for (bool transparent : {false, true}) {
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(0, ColumnBackward, transparent, nullptr));
        splitter->setSourceRow(line.data(), 8);
        splitter->setTargetLine(16, 9);  // stride in pixels
        Bits tile(20, 0xFF);
        splitter->split(tile.data(), 3, 2, 4);
        // Row 3 + i holds row bit 8 - 1 - 2 - i: bits 5, 4, 3, 2 = 0 0 1 1.
        for (int r = 0; r < 10; ++r) {
            // Only rows 3 and 4 receive a 0; the opaque splitter clears them, and the transparent
            // one leaves the 0xFF fill.
            const int expected = r == 3 || r == 4 ? (transparent ? 1 : 0) : 1;
            EXPECT_EQ(getBit(tile, r * 16 + 9), expected) << transparent << " row " << r;
            // Byte 0 of each row lies outside column 9, so it must keep its 0xFF.
            EXPECT_EQ(tile[r * 2] , 0xFF);
        }
    }
    // The column copier writes line bits 0 to 3, 1011, into column 9 of rows 3 to 6: in order for
    // ColumnForward, reversed for ColumnBackward, and clearing where the source is 0.
    for (int direction : {ColumnForward, ColumnBackward}) {
        std::unique_ptr<PixelColumnCopier> copier(createPixelColumnCopier(0, direction));
        copier->setTargetColumn(2, 9);  // stride in bytes
        Bits tile(20, 0);
        copier->copyToColumn(tile.data(), 3, line.data(), 0, 4);
        std::string column;
        for (int r = 0; r < 10; ++r)
            column += static_cast<char>('0' + getBit(tile, r * 16 + 9));
        EXPECT_EQ(column, direction == ColumnForward ? "0001011000" : "0001101000");
    }
}

TEST(OneBitTest, TransparentRowStitcherOfAnotherDirectionWritesNothing) {
    // Stitching all 16 set bits must leave the target row at zero for this stitcher built with 2.
    OneBitTransparentRowRowStitcher stitcher(2);
    const Bits source(2, 0xFF);
    Bits row(2, 0);
    stitcher.setSourceLine(2, 0);
    stitcher.beginRow(row.data(), 0, 16);
    stitcher.stitch(source.data(), 0, 16);
    EXPECT_EQ(row, Bits(2, 0));
}

// Bit-by-bit models of the placements.
struct Placement {
    // Label for failure messages. Names containing column select the column buffer sizes in the
    // random test, and column stitcher is also matched exactly.
    const char* name;
    // Runs the object over buffers; answers false when it does not apply.
    std::function<void(Bits& target, const Bits& source, int first, int n, int position, int length)> run;
    // Writes the expected result one bit at a time with getBit and setBit; run's output is
    // compared against it.
    std::function<void(Bits& target, const Bits& source, int first, int n, int position, int length)> model;
};

// The column cases step 48 bytes, 384 bits, from one row to the next and use bit column 13 within
// each row.
constexpr int kStride = 48;  // bytes between rows of the column cases
constexpr int kColumn = 13;

std::vector<Placement> placements() {
    std::vector<Placement> all;
    for (bool transparent : {false, true}) {
        // Transparent placements write only ones, and opaque ones write every bit.
        const auto put = [transparent](Bits& t, int64_t at, int v) {
            if (!transparent || v)
                setBit(t, at, v);
        };
        for (int direction : {LeftRight, RightLeft}) {
            all.push_back({"row stitcher",
                           [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                               std::unique_ptr<RowStitcher> o(createRowStitcher(0, direction, transparent, nullptr));
                               // The model reads source bit 32 + first + k under this source line,
                               // which is why every non-column source gets four extra bytes in the
                               // random test.
                               o->setSourceLine(4, 1);
                               o->beginRow(t.data(), position, n);
                               // The run is stitched in two calls, a third and then the rest, so
                               // continuing from the previous call is checked; n below 3 makes the
                               // first call empty.
                               const int half = n / 3;
                               o->stitch(s.data(), first, half);
                               o->stitch(s.data(), first + half, n - half);
                           },
                           [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                               for (int k = 0; k < n; ++k)
                                   put(t, direction == LeftRight ? position + k : position + n - 1 - k,
                                       getBit(s, 32 + first + k));
                           }});
            all.push_back({"row splitter",
                           [=](Bits& t, const Bits& s, int first, int n, int position, int length) {
                               std::unique_ptr<RowSplitter> o(createRowSplitter(0, direction, transparent, nullptr));
                               o->setSourceRow(s.data(), length);
                               o->split(t.data(), position, first, n);
                           },
                           [=](Bits& t, const Bits& s, int first, int n, int position, int length) {
                               for (int i = 0; i < n; ++i)
                                   put(t, position + i,
                                       getBit(s, direction == LeftRight ? first + i : length - 1 - first - i));
                           }});
        }
        for (int direction : {ColumnForward, ColumnBackward}) {
            all.push_back({"column stitcher",
                           [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                               std::unique_ptr<RowStitcher> o(createRowStitcher(0, direction, transparent, nullptr));
                               o->setSourceLine(kStride, kColumn);
                               o->beginRow(t.data(), position, n);
                               o->stitch(s.data(), first, n);
                           },
                           [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                               for (int k = 0; k < n; ++k)
                                   put(t, direction == ColumnForward ? position + k : position + n - 1 - k,
                                       getBit(s, int64_t{first + k} * kStride * 8 + kColumn));
                           }});
            all.push_back({"column splitter",
                           [=](Bits& t, const Bits& s, int first, int n, int position, int length) {
                               std::unique_ptr<RowSplitter> o(createRowSplitter(0, direction, transparent, nullptr));
                               o->setSourceRow(s.data(), length);
                               o->setTargetLine(kStride * 8 - 5, kColumn);
                               o->split(t.data(), position, first, n);
                           },
                           [=](Bits& t, const Bits& s, int first, int n, int position, int length) {
                               for (int i = 0; i < n; ++i)
                                   put(t, int64_t{position + i} * kStride * 8 + kColumn,
                                       getBit(s, direction == ColumnForward ? first + i : length - 1 - first - i));
                           }});
        }
        all.push_back({"copier",
                       [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                           std::unique_ptr<PixelCopier> o(createPixelCopier(0, transparent, nullptr));
                           o->copy(t.data(), position, s.data(), first, n);
                       },
                       [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                           for (int i = 0; i < n; ++i)
                               put(t, position + i, getBit(s, first + i));
                       }});
    }
    for (int direction : {ColumnForward, ColumnBackward}) {
        all.push_back({"column copier",
                       [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                           std::unique_ptr<PixelColumnCopier> o(createPixelColumnCopier(0, direction));
                           o->setTargetColumn(kStride, kColumn);
                           o->copyToColumn(t.data(), position, s.data(), first, n);
                       },
                       [=](Bits& t, const Bits& s, int first, int n, int position, int) {
                           for (int k = 0; k < n; ++k)
                               setBit(t, int64_t{direction == ColumnForward ? position + k : position + n - 1 - k} *
                                                 kStride * 8 + kColumn,
                                      getBit(s, first + k));
                       }});
    }
    all.push_back({"fill",
                   [](Bits& t, const Bits& s, int, int n, int position, int) {
                       std::unique_ptr<PixelCopier> o(createPixelCopier(0, false, nullptr));
                       // Fill takes bit 0 of the first source byte as its value and ignores first,
                       // so the random sources exercise both 0 and 1.
                       o->fill(t.data(), position, PixelValue(kBitonalValue, s[0] & 1), n);
                   },
                   [](Bits& t, const Bits& s, int, int n, int position, int) {
                       for (int i = 0; i < n; ++i)
                           setBit(t, position + i, s[0] & 1);
                   }});
    return all;
}

// Every placement, lengths 0 to 300 at every bit alignment of source and
// target, against the model; buffers are exactly as large as the cases
// need, so a byte read or written outside them is caught.
TEST(OneBitTest, RandomRunsMatchTheModel) {
    // A fixed seed gives every run the same alignments, lengths and buffers each time the test
    // runs.
    std::mt19937 random(162);
    for (const Placement& p : placements()) {
        const bool columns = std::string(p.name).find("column") != std::string::npos;
        for (int n = 0; n <= 300; ++n) {
            const int first = static_cast<int>(random() % 16);
            const int position = static_cast<int>(random() % 16);
            // length, the source row size the splitters get, adds 0 to 8 spare bits after the run.
            const int length = first + n + static_cast<int>(random() % 9);
            const size_t sourceBytes =
                std::string(p.name) == "column stitcher" ? size_t(first + n) * kStride : size_t(4 + (length + 7) / 8);
            const size_t targetBytes =
                columns && std::string(p.name) != "column stitcher" ? size_t(position + n) * kStride
                                                                    : size_t((position + n + 7) / 8 + 1);
            const Bits source = randomBits(random, sourceBytes);
            const Bits start = randomBits(random, targetBytes);
            // Both start from the same random target, so the bits a placement must leave alone are
            // compared too.
            Bits got = start, want = start;
            p.run(got, source, first, n, position, length);
            p.model(want, source, first, n, position, length);
            // ASSERT_EQ ends the test at the first mismatch and prints the placement's name, n and
            // both alignments.
            ASSERT_EQ(got, want) << p.name << " n " << n << " first " << first << " at " << position;
        }
    }
}

}  // namespace
