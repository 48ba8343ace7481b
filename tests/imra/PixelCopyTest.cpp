// Copy and fill functions: the vector paths give the bytes of the plain
// ones for every length and alignment, and touch nothing outside the run.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "imra/PixelBlitter.h"
#include "tests/imra/ProcessorFlags.h"

using namespace Imra;
using imratest::ProcessorFlags;

namespace {

// Total guard bytes around a run. The run starts at dstAlign + kGuard / 2, so with dstAlign below
// 16 it leaves at least 16 guard bytes before the run and 64 - 16 - 15 = 33 after it.
constexpr size_t kGuard = 32;
// Both target and expected start out as this byte, so any write outside the run makes the memcmp
// fail.
constexpr uint8_t kGuardByte = 0xC5;

// A run operation at destination D from source S (unused by fills) over
// COUNT pixels, and the reference bytes it must leave.
struct Operation {
    const char* name;
    // Bytes per pixel. checkRun multiplies the pixel count by this to get the byte length it
    // compares.
    int pixelBytes;
    std::function<void(uint8_t* d, const uint8_t* s, int32_t count)> run;
    // A plain byte loop that writes the bytes the run must produce. It starts from the same
    // guarded buffer state as run.
    std::function<void(uint8_t* d, const uint8_t* s, int32_t count)> reference;
};

// The tests below index this list, [0] for copyRun and [4] for fillPixels8, so the order of
// entries matters.
std::vector<Operation> operations() {
    const auto copyBytes = [](int pixelBytes) {
        return [pixelBytes](uint8_t* d, const uint8_t* s, int32_t count) {
            for (int32_t i = 0; i < count * pixelBytes; ++i)
                d[i] = s[i];
        };
    };
    // Each expected pattern lists a fill value's bytes low byte first. For example, 0xA1B2 becomes
    // B2 A1, and the 64-bit pair (0x04030201, 0x08070605) becomes bytes 1 to 8, so the fills must
    // store values in little-endian order.
    const auto fillPattern = [](std::vector<uint8_t> pattern) {
        return [pattern](uint8_t* d, const uint8_t*, int32_t count) {
            for (size_t i = 0; i < count * pattern.size(); ++i)
                d[i] = pattern[i % pattern.size()];
        };
    };
    return {
        {"copyRun", 1, [](uint8_t* d, const uint8_t* s, int32_t n) { copyRun(d, s, n); }, copyBytes(1)},
        {"copyPixels8", 1, [](uint8_t* d, const uint8_t* s, int32_t n) { copyPixels8(d, s, n); }, copyBytes(1)},
        {"copyPixels16", 2, [](uint8_t* d, const uint8_t* s, int32_t n) { copyPixels16(d, s, n); }, copyBytes(2)},
        {"copyPixels32", 4, [](uint8_t* d, const uint8_t* s, int32_t n) { copyPixels32(d, s, n); }, copyBytes(4)},
        {"fillPixels8", 1, [](uint8_t* d, const uint8_t*, int32_t n) { fillPixels8(d, 0x9D, n); },
         fillPattern({0x9D})},
        {"fillPixels16", 2, [](uint8_t* d, const uint8_t*, int32_t n) { fillPixels16(d, 0xA1B2, n); },
         fillPattern({0xB2, 0xA1})},
        {"fillPixels32", 4, [](uint8_t* d, const uint8_t*, int32_t n) { fillPixels32(d, 0x11223344, n); },
         fillPattern({0x44, 0x33, 0x22, 0x11})},
        {"fillPixels64", 8, [](uint8_t* d, const uint8_t*, int32_t n) { fillPixels64(d, 0x04030201, 0x08070605, n); },
         fillPattern({1, 2, 3, 4, 5, 6, 7, 8})},
    };
}

// Runs OP over COUNT pixels at byte offsets DST_ALIGN and SRC_ALIGN of two
// guarded buffers and checks the run and the guards. The buffers are made
// once and reused.
void checkRun(const Operation& op, int32_t count, size_t dstAlign, size_t srcAlign, std::mt19937& random) {
    // The largest run here is copyRun's 16384 + 3 one-byte pixels, which with the guards needs
    // 16451 bytes. The source start can sit up to 63 + 15 bytes in, which still fits.
    constexpr size_t kLargest = 16384 * 2 + 2 * kGuard;
    // The buffers are static, so they are allocated once. The source bytes come from whichever
    // generator the first call passes, and later calls reuse them.
    static std::vector<uint8_t> source, target(kLargest), expected(kLargest);
    if (source.empty()) {
        source.resize(kLargest);
        for (uint8_t& b : source)
            b = static_cast<uint8_t>(random());
    }
    const size_t bytes = static_cast<size_t>(count) * op.pixelBytes;
    // Example: 300 pixels of fillPixels64 make 2400 bytes, so the span is 2464.
    const size_t span = bytes + 2 * kGuard;
    ASSERT_LE(span, kLargest);
    // A random start of up to 63 bytes, plus srcAlign, varies the source alignment independently
    // of the destination.
    const uint8_t* s = source.data() + random() % 64 + srcAlign;
    // Only the span is reset, and only the span is compared, so bytes left over from an earlier,
    // longer run beyond it do not matter.
    std::memset(target.data(), kGuardByte, span);
    std::memset(expected.data(), kGuardByte, span);
    op.reference(expected.data() + dstAlign + kGuard / 2, s, count);
    op.run(target.data() + dstAlign + kGuard / 2, s, count);
    // The comparison covers the guards as well as the run, so it catches both wrong bytes and
    // stray writes.
    ASSERT_EQ(std::memcmp(target.data(), expected.data(), span), 0)
        << op.name << " count " << count << " at " << dstAlign << " from " << srcAlign;
}

TEST(PixelCopyTest, EveryLengthAndAlignmentWithAndWithoutVectors) {
    std::mt19937 random(27);
    for (const Operation& op : operations()) {
        for (bool vectors : {true, false}) {
            // ProcessorFlags saves the current noMMX, noSSE and noSSE2 values and sets all three
            // to 0. Its destructor puts the saved values back at the end of each pass. vectors()
            // then sets all three to 0 (every vector path allowed) or all to 1 (none allowed).
            ProcessorFlags flags(0, 0, 0);
            ProcessorFlags::vectors(vectors);
            // Count 0 is included and must leave every byte as a guard byte.
            for (int32_t count = 0; count <= 300; ++count) {
                for (size_t dstAlign = 0; dstAlign < 16; ++dstAlign)
                    checkRun(op, count, dstAlign, random() % 16, random);
            }
        }
    }
}

// copyRun's three paths: streamed, cached and plain, around the 76-byte
// threshold and misaligned.
TEST(PixelCopyTest, CopyRunPathsAroundTheThreshold) {
    // These values go straight into noMMX and noSSE. The third constructor argument, 1, sets
    // noSSE2 in every pass.
    struct Flags {
        int mmx, sse;
    };
    std::mt19937 random(76);
    const Operation copy = operations()[0];
    for (Flags f : {Flags{0, 0}, Flags{0, 1}, Flags{1, 1}, Flags{2, 2}}) {
        ProcessorFlags flags(f.mmx, f.sse, 1);
        for (int32_t count : {74, 75, 76, 77, 127, 128, 129, 4096, 16384 + 3})
            for (size_t align : {0, 1, 7, 8, 15})
                checkRun(copy, count, align, (align * 5) % 16, random);
    }
}

TEST(PixelCopyTest, FillsOfSevenEightAndNineBytes) {
    std::mt19937 random(9);
    const Operation fill = operations()[4];
    for (bool vectors : {true, false}) {
        ProcessorFlags flags(0, 0, 0);
        ProcessorFlags::vectors(vectors);
        // Runs of 7, 8 and 9 bytes sit just under, at and just over eight bytes, at every
        // alignment up to 7.
        for (int32_t count : {7, 8, 9})
            for (size_t align = 0; align < 8; ++align)
                checkRun(fill, count, align, 0, random);
    }
}

TEST(PixelCopyTest, CountsOfZeroOrLessDoNothing) {
    uint8_t bytes[16];
    std::memset(bytes, 0x77, sizeof bytes);
    // The source is all zero and the buffer is 0x77, so any copy or fill that ran would change a
    // byte.
    const uint8_t source[16] = {};
    for (int32_t count : {0, -1, -1000}) {
        copyRun(bytes, source, count);
        copyPixels8(bytes, source, count);
        copyPixels16(bytes, source, count);
        copyPixels32(bytes, source, count);
        fillPixels8(bytes, 0, count);
        fillPixels16(bytes, 0, count);
        fillPixels32(bytes, 0, count);
        fillPixels64(bytes, 0, 0, count);
    }
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0x77);
}

}  // namespace
