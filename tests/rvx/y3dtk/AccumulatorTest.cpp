// The data accumulator: all-or-nothing puts and gets over lent buffers,
// with zlib between the start and stop of compression.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rvx/y3dtk/DataAccumulator.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using y3dtest::Inflate;
using y3dtest::Sequence;

// Compresses at level 9 into a buffer of compressBound's worst-case size, then shrinks the buffer
// to the size compress2 wrote back through its second argument.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(data.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, data.data(), data.size(), 9));
    out.resize(size);
    return out;
}

TEST(DataAccumulator, PendingBytesLongerThanTheNextBufferNeedSeveral) {
    DataAccumulator a;
    uint8_t one[1];
    // The one-byte buffer takes the first of the ten bytes put, and PutData keeps the other nine
    // pending for later buffers.
    a.PrepareBuffer(one, 1);
    std::vector<uint8_t> data = Sequence(10);
    a.PutData(data.data(), 10);
    std::vector<uint8_t> out(one, one + 1);
    uint8_t four[4];
    // Each four-byte buffer that is filled while bytes remain returns StatusNeedBuffer. With 9
    // pending one buffer fills, with 5 pending another fills, and the single byte left makes the
    // last call end with buffer_used of 1.
    while (a.PrepareBuffer(four, 4) == StatusNeedBuffer)
        out.insert(out.end(), four, four + 4);
    out.insert(out.end(), four, four + a.buffer_used());
    EXPECT_EQ(data, out);
}

TEST(DataAccumulator, OutputCountCountsCompressedBytes) {
    BStreamFileToolkit toolkit;
    // The sink drives each call through 64-byte buffers until the call stops asking for one, so
    // both the large put and the final flush cross many buffers.
    y3dtest::BufferSink sink(toolkit, 64);
    std::vector<uint8_t> data(100000, 'a');
    ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.accumulator.StartCompression(); }));
    ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.accumulator.PutData(data.data(), 100000); }));
    ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.accumulator.StopCompression(true); }));
    std::vector<uint8_t> written = sink.bytes();
    // output_count counts the compressed bytes that reached buffers, not the 100000 put. A long
    // run of one letter compresses to under 1000 bytes.
    EXPECT_EQ(static_cast<int64_t>(written.size()), toolkit.accumulator.output_count());
    EXPECT_LT(written.size(), 1000u);
    EXPECT_EQ(data, Inflate(written));
}

// One decompression scenario: GetData is asked for each size in gets in turn, and the concatenated
// results must equal expected.
struct GetCase {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<int32_t> gets;  // sizes asked in turn
    std::vector<uint8_t> expected;
    int decompressing_after;  // -1: either
};

TEST(DataAccumulator, GetsAcrossTheEndOfTheZlibDataAndThroughSmallPieces) {
    std::vector<uint8_t> text = Sequence(3000);
    std::vector<uint8_t> zipped = Deflate(text);
    // Two plain bytes follow the zlib stream, and GetData must return them unchanged once the
    // stream has ended.
    std::vector<uint8_t> with_tail = zipped;
    with_tail.insert(with_tail.end(), {0x00, 0x42});
    std::vector<uint8_t> text_and_tail = text;
    text_and_tail.insert(text_and_tail.end(), {0x00, 0x42});
    // The first case reads exactly the text, then the tail one byte at a time. The second asks for
    // 2 bytes when 1 text byte remains, so a single get returns the last text byte and the first
    // tail byte. The third makes 1500 gets of 2, exactly the text, so whether inflate has seen the
    // end is not checked.
    const GetCase cases[] = {
        {"byte_after_the_zlib_data_is_plain", with_tail, {3000, 1, 1}, text_and_tail, 0},
        {"one_get_spans_the_end_of_the_zlib_data", with_tail, {2999, 2}, std::vector<uint8_t>(text_and_tail.begin(), text_and_tail.end() - 1), 0},
        {"many_small_gets", with_tail, std::vector<int32_t>(1500, 2), text, -1},
    };
    for (const GetCase& c : cases) {
        // Input is lent in pieces of 1 byte, 5 bytes and all at once, so gets also meet the
        // boundaries of the lent input.
        for (size_t piece : {size_t(1), size_t(5), c.input.size()}) {
            DataAccumulator a;
            ASSERT_EQ(StatusOk, a.StartDecompression());
            std::vector<uint8_t> out;
            size_t lent = 0, start = 0;
            for (int32_t n : c.gets) {
                std::vector<uint8_t> got(n);
                OpcodeStatus status;
                // On StatusNeedBuffer, the unconsumed tail of the last lending is lent again along
                // with the next piece. For example, with 5 lent and buffer_space 2, start is 3 and
                // bytes 3 to 9 are lent next. The assertion stops the loop once the whole input
                // has been lent and more is still asked for.
                while ((status = a.GetData(got.data(), n)) == StatusNeedBuffer) {
                    ASSERT_LT(lent, c.input.size()) << c.name << ": input ran out";
                    start = lent - a.buffer_space();
                    lent = std::min(lent + piece, c.input.size());
                    a.PrepareInput(c.input.data() + start, static_cast<int32_t>(lent - start));
                }
                ASSERT_EQ(StatusOk, status) << c.name;
                out.insert(out.end(), got.begin(), got.end());
            }
            EXPECT_EQ(c.expected, out) << c.name << ", pieces of " << piece;
            if (c.decompressing_after >= 0) {
                EXPECT_EQ(c.decompressing_after == 1, a.decompressing()) << c.name;
            }
        }
    }
}

TEST(DataAccumulator, PlainGetsTakeAllOrNothing) {
    DataAccumulator a;
    std::vector<uint8_t> input = Sequence(6);
    // Only 3 bytes are lent, fewer than the 4 asked, so the get takes none, and the lending must
    // restart from the same first byte.
    a.PrepareInput(input.data(), 3);
    uint8_t out[6];
    EXPECT_EQ(StatusNeedBuffer, a.GetData(out, 4));
    EXPECT_EQ(3, a.buffer_space()) << "nothing was taken";
    a.PrepareInput(input.data(), 6);
    EXPECT_EQ(StatusOk, a.GetData(out, 4));
    // The first four of the six lent bytes were taken, in order, leaving 2.
    EXPECT_EQ(2, a.buffer_space());
    EXPECT_EQ(0, std::memcmp(out, input.data(), 4));
}

TEST(DataAccumulator, MisuseAndBadZlibDataFailWithAReason) {
    DataAccumulator a;
    // Stopping when nothing is open fails, and the reason is kept in error().
    EXPECT_EQ(StatusFailed, a.StopCompression(true));
    EXPECT_EQ("no compressed section is open", a.error());
    ASSERT_EQ(StatusOk, a.StartCompression());
    // While compressing, a second start of either kind fails.
    EXPECT_EQ(StatusFailed, a.StartCompression());
    EXPECT_EQ(StatusFailed, a.StartDecompression());
    EXPECT_EQ(StatusOk, a.StopCompression(false)) << "abandoning the deflate stream";
    EXPECT_FALSE(a.active());

    ASSERT_EQ(StatusOk, a.StartDecompression());
    EXPECT_EQ(StatusOk, a.StopDecompression(false));
    EXPECT_TRUE(a.decompressing()) << "without the flag the inflate stream goes on";
    EXPECT_EQ(StatusOk, a.StopDecompression(true));
    EXPECT_FALSE(a.active());

    ASSERT_EQ(StatusOk, a.StartDecompression());
    // These bytes fail to inflate, so the get fails and error() names inflate.
    const uint8_t garbage[] = {0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF};
    a.PrepareInput(garbage, sizeof garbage);
    uint8_t out[16];
    EXPECT_EQ(StatusFailed, a.GetData(out, 16));
    EXPECT_NE(std::string::npos, a.error().find("inflate")) << a.error();
}

TEST(DataAccumulator, ResetEndsTheStreamAndForgetsEverything) {
    DataAccumulator a;
    uint8_t buffer[2];
    // The reset comes while the two-byte buffer is full and input is still pending, so it must
    // drop the pending bytes, the lent buffer, the output count and the zlib stream.
    a.PrepareBuffer(buffer, 2);
    a.StartCompression();
    std::vector<uint8_t> data = Sequence(100);
    a.PutData(data.data(), 100);
    a.Reset();
    EXPECT_FALSE(a.active());
    EXPECT_EQ(0, a.pending_count());
    EXPECT_EQ(0, a.buffer_space());
    EXPECT_EQ(0, a.output_count());
    EXPECT_EQ(StatusOk, a.StartCompression()) << "a new stream starts after a reset";
}

}  // namespace
