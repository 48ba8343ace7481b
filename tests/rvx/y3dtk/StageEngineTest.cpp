// The stage engine: one field description drives writing and reading, and
// both resume at the field where the byte channel ran out.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rvx/y3dtk/BRecordSteps.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// A record with one field of every kind the engine offers.
class TK_Sample : public BBaseOpcodeHandler {
public:
    // The opcode 0x30 handed to the base handler is the first byte on the wire, put there by
    // S::opcode() at the head of kSteps.
    TK_Sample() : BBaseOpcodeHandler(0x30) {}
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;

    uint8_t kind = 0;
    int16_t small = 0;
    int32_t number = 0;
    float scale = 0;
    float point[3] = {};
    Y3DText label;
    uint32_t flags = 0;
    // Travels only when bit 0 of flags is set, through the S::when step in kSteps.
    int32_t extra = 0;
    // Holds the number of entries in values; the array step writes that many, and a write fails
    // when the count is below 0, above 16777216 or larger than the array holds.
    int32_t count = 0;
    std::vector<float> values;
    // Read and written through S::count with 1000 as its second argument, then used by Pairs as
    // its element count.
    int32_t pair_count = 0;
    std::vector<int32_t> pair_a;
    // Entry i goes on the wire only when pair_a[i] is odd; on reading, a skipped entry keeps the 0
    // pushed for it.
    std::vector<float> pair_b;
    int prepared = 0;  // times the once-only step ran
};

using S = Steps<TK_Sample>;

// Wrapped in S::on_write, so it runs only while writing; the tests expect a single run per record
// even when the write stops and resumes many times, so a step already passed is not run again.
OpcodeStatus Prepare(TK_Sample& h, RecordIO&) {
    ++h.prepared;
    return StatusOk;
}

// Runs the two element steps below for each index from 0 to pair_count - 1, in both directions.
// With pair_a {1, 2, 3} the wire holds 1, 0.5f, 2, 3, 2.5f: the b of index 1 is skipped because 2
// is even.
OpcodeStatus Pairs(TK_Sample& h, RecordIO& io) {
    static constexpr ElementStep<TK_Sample> kPair[] = {
        {[](TK_Sample& h, int32_t i, RecordIO& io) {
             // A read starts from empty vectors, so entries left from an earlier read do not
             // survive.
             if (io.reading() && i == 0) {
                 h.pair_a.clear();
                 h.pair_b.clear();
             }
             // Both vectors grow together one index at a time, so pair_b[i] exists for the second
             // step even when its predicate skips it, and an element resumed after short input
             // reuses the slot it pushed before.
             if (io.reading() && h.pair_a.size() <= static_cast<size_t>(i)) {
                 h.pair_a.push_back(0);
                 h.pair_b.push_back(0);
             }
             return io.value(h.pair_a[i]);
         }},
        {[](TK_Sample& h, int32_t i, RecordIO& io) { return io.value(h.pair_b[i]); },
         [](const TK_Sample& h, int32_t i, const RecordIO&) { return (h.pair_a[i] & 1) != 0; }},
    };
    return RunEach(h, io, h.pair_count, kPair);
}

// The table order is the wire order; each step's position in this table is what a resumed write or
// read returns to, so both directions pick up at the field where the bytes ran out.
constexpr RecordStep<TK_Sample> kSteps[] = {
    S::opcode(),
    S::field<&TK_Sample::kind>(),
    S::field<&TK_Sample::small>(),
    S::field<&TK_Sample::number>(),
    S::field<&TK_Sample::scale>(),
    S::field<&TK_Sample::point>(),
    S::name<&TK_Sample::label>(),
    S::on_write(S::step(Prepare)),
    S::field<&TK_Sample::flags>(),
    S::when([](const TK_Sample& h, const RecordIO&) { return (h.flags & 1) != 0; }, S::field<&TK_Sample::extra>()),
    S::count<&TK_Sample::count>(),
    S::array<&TK_Sample::values, &TK_Sample::count>(),
    S::count<&TK_Sample::pair_count, 1000>(),
    S::step(Pairs),
};

// Writing and reading run the same table; only the RecordIO direction differs.
OpcodeStatus TK_Sample::Write(BStreamFileToolkit& toolkit) { return RunRecord(*this, toolkit, RecordIO::Writing, kSteps); }
OpcodeStatus TK_Sample::Read(BStreamFileToolkit& toolkit) { return RunRecord(*this, toolkit, RecordIO::Reading, kSteps); }

// Fills every field with values whose bytes the first test spells out; flags = 1 makes extra
// travel, and value i is i * 0.5f.
void Fill(TK_Sample& h, int value_count) {
    h.kind = 0xC3;
    h.small = -2;
    h.number = 0x01020304;
    h.scale = 1.5f;
    h.point[0] = 1, h.point[1] = -2, h.point[2] = 0.25f;
    h.label.Assign("segment");
    h.flags = 1;
    h.extra = -7;
    h.count = value_count;
    for (int i = 0; i < value_count; ++i)
        h.values.push_back(i * 0.5f);
    h.pair_count = 3;
    h.pair_a = {1, 2, 3};
    h.pair_b = {0.5f, 0, 2.5f};
}

// Writes one record through a sink of buffer_size bytes and returns what reached it; small buffers
// force the write to stop and resume many times. With compress the record sits between
// StartCompression and StopCompression(true), each driven until done.
std::vector<uint8_t> Write(TK_Sample& h, size_t buffer_size, bool compress = false) {
    BStreamFileToolkit toolkit;
    y3dtest::BufferSink sink(toolkit, buffer_size);
    if (compress) {
        EXPECT_EQ(StatusOk, sink.drive([&] { return toolkit.accumulator.StartCompression(); }));
    }
    EXPECT_EQ(StatusOk, sink.write(h));
    if (compress) {
        EXPECT_EQ(StatusOk, sink.drive([&] { return toolkit.accumulator.StopCompression(true); }));
    }
    return sink.bytes();
}

TEST(StageEngine, FieldsGoOnTheWireLittleEndianInTableOrder) {
    TK_Sample h;
    Fill(h, 2);
    // For example small = -2 gives FE FF, number 0x01020304 gives 04 03 02 01, scale 1.5f gives 00
    // 00 C0 3F, and the label is the length byte 7 followed by its bytes with no terminator.
    const std::vector<uint8_t> expected = {
        0x30, 0xC3, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F,  // opcode, kind, small, number, scale
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E,  // point
        0x07, 's', 'e', 'g', 'm', 'e', 'n', 't',                                  // label
        0x01, 0x00, 0x00, 0x00, 0xF9, 0xFF, 0xFF, 0xFF,                           // flags, extra
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,  // count, values
        0x03, 0x00, 0x00, 0x00,                                                   // pair count
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,                           // a odd: b follows
        0x02, 0x00, 0x00, 0x00,                                                   // a even: no b
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40,
    };
    EXPECT_EQ(expected, Write(h, 4096));
    EXPECT_EQ(1, h.prepared);
}

TEST(StageEngine, WritesInterruptedAtEveryFieldGiveTheSameBytes) {
    TK_Sample whole;
    Fill(whole, 10000);  // the array spans several pieces
    // The reference comes from a 1 MiB buffer that holds the whole record in one pass; every
    // smaller buffer, down to 1 byte, must reproduce it exactly, and so must the inflated
    // compressed output.
    const std::vector<uint8_t> reference = Write(whole, 1 << 20);
    for (size_t size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64}) {
        TK_Sample h;
        Fill(h, 10000);
        EXPECT_TRUE(reference == Write(h, size)) << "buffer of " << size;
        EXPECT_EQ(1, h.prepared) << "the once-only step repeated with a buffer of " << size;
        TK_Sample z;
        Fill(z, 10000);
        EXPECT_EQ(reference, y3dtest::Inflate(Write(z, size, true))) << "compressed, buffer of " << size;
        EXPECT_EQ(1, z.prepared);
    }
}

TEST(StageEngine, ReadsResumeAtTheFieldWhereInputRanOut) {
    TK_Sample source;
    Fill(source, 5000);
    std::vector<uint8_t> bytes = Write(source, 4096);
    // Reading starts after the opcode byte, so the input drops it; pieces of 1 and 3 bytes stop
    // the read inside nearly every field.
    std::vector<uint8_t> operands(bytes.begin() + 1, bytes.end());
    for (size_t piece : {size_t(1), size_t(3), size_t(4096), operands.size()}) {
        BStreamFileToolkit toolkit;
        TK_Sample h;
        size_t consumed = 0;
        ASSERT_EQ(StatusOk, y3dtest::ReadPieces(h, toolkit, operands, piece, &consumed)) << piece;
        EXPECT_EQ(operands.size(), consumed);
        // A stage of -1 marks the finished record.
        EXPECT_EQ(-1, h.stage);
        EXPECT_EQ(source.kind, h.kind);
        EXPECT_EQ(source.small, h.small);
        EXPECT_EQ(source.number, h.number);
        EXPECT_EQ(0, std::memcmp(source.point, h.point, sizeof h.point));
        EXPECT_STREQ("segment", h.label.c_str());
        EXPECT_EQ(source.extra, h.extra);
        EXPECT_EQ(source.values, h.values);
        EXPECT_EQ(source.pair_a, h.pair_a);
        // The middle 0 is the placeholder pushed for index 1, whose b never travels.
        EXPECT_EQ((std::vector<float>{0.5f, 0, 2.5f}), h.pair_b);
        EXPECT_EQ(0, h.prepared) << "the write-only step ran on reading";
    }
}

TEST(StageEngine, RefusalsAndBadCounts) {
    struct Case {
        const char* name;
        void (*spoil)(TK_Sample&);
        const char* message;
    };
    // Each case spoils one field of a valid record: a 256-byte label, a count of -1, and count 5
    // over an array of 2 values; each write must fail with its own message.
    const Case cases[] = {
        {"name_over_255_bytes", [](TK_Sample& h) { h.label.Assign(std::string(256, 'n').c_str()); },
         "-- 0 --: name of 256 bytes is longer than 255"},
        {"negative_count", [](TK_Sample& h) { h.count = -1; }, "-- 0 --: count -1 cannot be written (0 to 16777216)"},
        {"array_shorter_than_count", [](TK_Sample& h) { h.count = 5; }, "array shorter than its count"},
    };
    for (const Case& c : cases) {
        TK_Sample h;
        Fill(h, 2);
        c.spoil(h);
        BStreamFileToolkit toolkit;
        y3dtest::BufferSink sink(toolkit, 4096);
        EXPECT_EQ(StatusFailed, sink.write(h)) << c.name;
        EXPECT_EQ(c.message, toolkit.LastError()) << c.name;
    }
}

TEST(StageEngine, CountsReadAreCheckedAndArraysGrowOnlyWithArrivingBytes) {
    TK_Sample source;
    Fill(source, 0);
    std::vector<uint8_t> bytes = Write(source, 4096);
    // The offset of the value count: opcode, 1 + 2 + 4 + 4 + 12 bytes, the label, flags and extra.
    const size_t count_at = 1 + 1 + 2 + 4 + 4 + 12 + 8 + 8;
    struct Case {
        const char* name;
        int32_t count;
        OpcodeStatus status;
        const char* message;
    };
    const Case cases[] = {
        {"negative_count", -1, StatusFailed, "-- 0 --: bad count -1"},
        {"count_over_limit", kMaxStreamCount + 1, StatusFailed, "-- 0 --: bad count 16777217"},
        {"huge_count_short_input", kMaxStreamCount, StatusNeedBuffer, ""},
    };
    for (const Case& c : cases) {
        // The copy drops the opcode, as reads start after it, so the count at byte 40 of the
        // record (1 + 1 + 2 + 4 + 4 + 12 + 8 + 8) lands at index 39, and the copy ends right after
        // its four bytes.
        std::vector<uint8_t> spoiled(bytes.begin() + 1, bytes.begin() + count_at + 4);
        y3dwire::put32(&spoiled[count_at - 1], static_cast<uint32_t>(c.count));
        spoiled.resize(spoiled.size() + 100, 0);  // 25 floats of the 16 million announced
        BStreamFileToolkit toolkit;
        TK_Sample h;
        // Pieces of 7 bytes; a count of 16777216 passes the check, but the 100 bytes that follow
        // fall short, so the read asks for more input and leaves no error message.
        EXPECT_EQ(c.status, y3dtest::ReadPieces(h, toolkit, spoiled, 7)) << c.name;
        EXPECT_EQ(c.message, toolkit.LastError()) << c.name;
        // The array may not reserve the announced count up front; its capacity stays within
        // RecordIO::kPieceBytes.
        EXPECT_LE(h.values.capacity(), size_t(RecordIO::kPieceBytes)) << c.name;
    }
}

TEST(StageEngine, AStageOutsideTheTableFailsWithoutAMessage) {
    TK_Sample h;
    Fill(h, 1);
    BStreamFileToolkit toolkit;
    y3dtest::BufferSink sink(toolkit, 4096);
    // 99 lies past the last step of kSteps, so the write fails yet leaves no error message.
    h.stage = 99;
    EXPECT_EQ(StatusFailed, sink.write(h));
    EXPECT_EQ("", toolkit.LastError());
    h.stage = -1;  // finished: writing again needs ClearState or Rewind
    EXPECT_EQ(StatusFailed, sink.write(h));
    // Rewind puts the handler back to its first step so the same record can be written again.
    h.Rewind();
    EXPECT_EQ(StatusOk, sink.write(h));
}

}  // namespace
