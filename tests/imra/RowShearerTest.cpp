// Row shearers: the plain and carrying loops over rows and columns, their
// vector steps against a byte loop, overlapping rows, and row buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "imra/PixelBlitter.h"
#include "imra/RowShearer.h"

using namespace Imra;

namespace {

using Bytes = std::vector<uint8_t>;

// T[v] is v × f truncated. For example, with f = 0.5, T[100] = 50 and T[0] = 0.
Bytes fractionTable(double f) {
    Bytes t(256, 0);
    for (int i = 1; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i * f);
    return t;
}

// The skew written out: from the right, v - T[v] + carry, per channel.
Bytes reference(const Bytes& source, const Bytes& t, int pixelBytes, bool keepLast) {
    Bytes out(source);
    const size_t end = source.size() / pixelBytes * pixelBytes;
    std::vector<int> carry(pixelBytes, 0);
    // With keepLast, the last pixel is given its own share as carry, so it keeps its full value;
    // otherwise the carry starts at 0 and the pixel fades.
    if (keepLast && end > 0)
        for (int c = 0; c < pixelBytes; ++c)
            carry[c] = t[source[end - pixelBytes + c]];
    // Counts x from end − 1 down to 0; the test comes before the decrement, so an empty row runs
    // no steps.
    for (size_t x = end; x-- > 0;) {
        const int c = static_cast<int>(x % pixelBytes);
        // Traced with {100, 200, 50, 10} and f = 0.5: 10 − 5 + 0 = 5 (10 with keepLast), then 50 −
        // 25 + 5 = 30, 200 − 100 + 25 = 125, 100 − 50 + 100 = 150.
        out[x] = static_cast<uint8_t>(source[x] - t[source[x]] + carry[c]);
        carry[c] = t[source[x]];
    }
    return out;
}

// pixelBytes and keepLast state the behaviour each shearer is expected to match in reference.
struct Variant {
    const char* name;
    int pixelBytes;
    bool keepLast;
    std::function<RowShearer*(int32_t)> make;
};

// The vector-step shearers keep the last pixel; the plain ones let it fade.
const Variant kVariants[] = {
    {"8 plain", 1, false, [](int32_t n) { return new EightBitRowShearer(n); }},
    {"8 mmx", 1, true, [](int32_t n) { return new EightBitRowMMXShearer(n); }},
    {"8 sse2", 1, true, [](int32_t n) { return new EightBitRowSSE2Shearer(n); }},
    {"32 plain", 4, false, [](int32_t n) { return new ThirtyTwoBitRowShearer(n); }},
    {"32 mmx", 4, true, [](int32_t n) { return new ThirtyTwoBitRowMMXShearer(n); }},
};

TEST(RowShearerTest, HalfAPixel) {
    const Bytes t = fractionTable(0.5);
    const Bytes row = {100, 200, 50, 10};
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        std::unique_ptr<RowShearer> shearer(v.make(4));
        Bytes out(4);
        shearer->shearRow(out.data(), row.data(), t.data());
        // Half of itself and half of its right-hand neighbour; the last
        // pixel fades (plain) or keeps its value.
        EXPECT_EQ(out, (Bytes{150, 125, 30, static_cast<uint8_t>(v.keepLast ? 10 : 5)})) << v.name;
    }
}

TEST(RowShearerTest, RowsMatchTheByteLoopAtEveryLength) {
    // A fixed seed makes each table and row the same on every run.
    std::mt19937 random(163);
    for (const Variant& v : kVariants) {
        for (int32_t n = 0; n <= 300; ++n) {
            const Bytes t = fractionTable((random() % 1000) / 1000.0);
            Bytes source(n);
            for (uint8_t& b : source)
                b = static_cast<uint8_t>(random());
            std::unique_ptr<RowShearer> shearer(v.make(n));
            // Eight 0xEE guard bytes on each side show any write outside the row.
            Bytes out(n + 16, 0xEE);
            shearer->shearRow(out.data() + 8, source.data(), t.data());
            Bytes expected(n + 16, 0xEE);
            const Bytes sheared = reference(source, t, v.pixelBytes, v.keepLast);
            // Only whole pixels are written: a 7-byte row under a 4-byte shearer changes just 4
            // bytes.
            const size_t end = n / v.pixelBytes * v.pixelBytes;
            std::copy(sheared.begin(), sheared.begin() + end, expected.begin() + 8);
            ASSERT_EQ(out, expected) << v.name << " length " << n;
        }
    }
}

// The destination may be the source moved right within one buffer.
TEST(RowShearerTest, ShiftedWithinOneBuffer) {
    std::mt19937 random(7);
    const Bytes t = fractionTable(0.37);
    for (const Variant& v : kVariants) {
        for (int32_t shift : {0, 1, 3, 4, 8, 17, 40}) {
            const int32_t n = 200;
            // The 8 extra bytes beyond the shifted row must stay as they were.
            Bytes buffer(n + shift + 8);
            for (uint8_t& b : buffer)
                b = static_cast<uint8_t>(random());
            const Bytes source(buffer.begin(), buffer.begin() + n);
            Bytes expected(buffer);
            const Bytes sheared = reference(source, t, v.pixelBytes, v.keepLast);
            // The expected result is computed from a copy of the source taken before the buffer is
            // overwritten in place.
            std::copy(sheared.begin(), sheared.end(), expected.begin() + shift);
            std::unique_ptr<RowShearer> shearer(v.make(n));
            // The destination is SHIFT bytes right of the source, so writing can overlap bytes not
            // yet read.
            shearer->shearRow(buffer.data() + shift, buffer.data(), t.data());
            EXPECT_EQ(buffer, expected) << v.name << " shift " << shift;
        }
    }
}

TEST(RowShearerTest, Columns) {
    std::mt19937 random(164);
    for (const Variant& v : kVariants) {
        for (int32_t n : {0, 3, 4, 7, 64, 99}) {
            const int pixels = n / v.pixelBytes;
            std::vector<Bytes> window(3, Bytes(n));
            for (Bytes& row : window)
                for (uint8_t& b : row)
                    b = static_cast<uint8_t>(random());
            const uint8_t* rows[3] = {window[0].data(), window[1].data(), window[2].data()};
            std::vector<int32_t> index(pixels);
            Bytes tables;
            for (int i = 0; i < pixels; ++i) {
                // Each pixel takes its value from one of the three window rows, chosen by index,
                // and uses its own 256-byte table.
                index[i] = static_cast<int32_t>(random() % 3);
                const Bytes t = fractionTable(i / static_cast<double>(pixels + 1));
                tables.insert(tables.end(), t.begin(), t.end());
            }
            Bytes carries(n), expectedCarries(n);
            for (size_t i = 0; i < carries.size(); ++i)
                carries[i] = expectedCarries[i] = static_cast<uint8_t>(random() % 8);
            Bytes expected(n, 0xEE);
            for (int i = 0; i < pixels; ++i) {
                for (int c = 0; c < v.pixelBytes; ++c) {
                    const int x = i * v.pixelBytes + c;
                    const uint8_t value = window[index[i]][x];
                    const uint8_t share = tables[256 * i + value];
                    // Each byte keeps value − share plus the carry stored for that byte, then
                    // leaves its share as the next carry; the carries array is updated in place.
                    expected[x] = static_cast<uint8_t>(value - share + expectedCarries[x]);
                    expectedCarries[x] = share;
                }
            }
            Bytes out(n, 0xEE);
            std::unique_ptr<RowShearer> shearer(v.make(n));
            shearer->shearColumns(out.data(), rows, index.data(), tables.data(), carries.data());
            EXPECT_EQ(out, expected) << v.name << " " << n;
            EXPECT_EQ(carries, expectedCarries) << v.name << " " << n;
        }
    }
}

TEST(RowShearerTest, RowBuffers) {
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        std::unique_ptr<RowShearer> shearer(v.make(1024));
        // A request within the size given at construction returns the shearer's own buffer.
        uint8_t* own = shearer->allocateRow(1024);
        uint8_t* second = shearer->allocateRow(16);  // the own buffer is lent
        EXPECT_NE(own, second);
        // The writes at each last byte below check that the buffers really hold the sizes asked
        // for.
        uint8_t* large = shearer->allocateRow(1025);
        own[1023] = second[15] = large[1024] = 1;
        shearer->freeRow(own);
        // Once freed, the own buffer is handed out again, even for a smaller size.
        EXPECT_EQ(shearer->allocateRow(10), own);
        shearer->freeRow(own);
        shearer->freeRow(second);
        shearer->freeRow(large);
        // freeRow is expected to accept nullptr.
        shearer->freeRow(nullptr);
    }
    for (const Variant& v : {kVariants[2], kVariants[3], kVariants[4]}) {
        std::unique_ptr<RowShearer> shearer(v.make(4000));
        for (int32_t bytes : {1, 17, 4000}) {
            uint8_t* row = shearer->allocateRow(bytes);
            row[bytes - 1] = 1;
            if (v.pixelBytes == 1) {
                // Among these variants, only the 8-bit one is checked for rows aligned to 16
                // bytes.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 16, 0u) << bytes;
            }
            shearer->freeRow(row);
        }
    }
}

}  // namespace
