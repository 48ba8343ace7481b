// The documented edge cases of the toolkit, one row each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BCompression.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeTags.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

// Copies the characters as bytes, with no terminating zero.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Reads a stream whose first comment is "; HSF V" + VERSION.
y3dtest::WalkResult ReadHeader(BStreamFileToolkit& toolkit, const std::string& version) {
    // The newline closes the comment line, and one-byte pieces feed the header to the toolkit a
    // byte at a time.
    return y3dtest::WalkBytes(toolkit, Text(";; HSF V" + version + "\n"), {1});
}

// Writes through a stream writer whose output keeps each buffer handed on.
class PieceStream : public RVXCore::RVXOutputStream {
public:
    // Copies each buffer into its own vector and reports every byte as taken, so a test can see
    // how many pieces the writer handed on and how large each was.
    size_t write(const void* buffer, size_t bytes) override {
        pieces.emplace_back(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + bytes);
        return bytes;
    }
    // Pieces are already stored when written, so there is nothing to flush.
    void flush() override {}
    std::vector<std::vector<uint8_t>> pieces;
};

// Captureless lambdas in the table below convert to this plain function pointer, and name labels
// the row in failure output.
struct EdgeCase {
    const char* name;
    void (*check)();
};

const EdgeCase kEdgeCases[] = {
    {"keys_5_7_5_tagged_give_two_tags_indexes_0_and_1", [] {
         // Output buffers of 1 and 4096 bytes must give the same two tag bytes.
         for (size_t buffer : {size_t(1), size_t(4096)}) {
             BStreamFileToolkit toolkit;
             y3dtest::BufferSink sink(toolkit, buffer);
             // Key 5 is appended twice. Only its first appearance gets an index, so 5 maps to 0
             // and 7 to 1.
             for (int32_t key : {5, 7, 5})
                 toolkit.append_last_key(key);
             // RecordTag(-1) must write one 'q' for each distinct key, which is two, not one for
             // each of the three appends.
             ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.RecordTag(-1); }));
             EXPECT_EQ(Text("qq"), sink.bytes());
             int32_t index = -1;
             toolkit.FindIndexOfKey(5, index);
             EXPECT_EQ(0, index);
             toolkit.FindIndexOfKey(7, index);
             EXPECT_EQ(1, index);
         }
     }},
    {"thirty_three_keys_in_one_bucket_take_two_blocks", [] {
         KeyTranslator keys;
         for (int32_t k = 0; k < 33; ++k) {
             // This check proves all 33 keys land in key 0's bucket, so they share one chain. One
             // block cannot hold all 33, so the chain needs two blocks, and every key must still
             // be found.
             ASSERT_EQ(KeyTranslator::Hash(0), KeyTranslator::Hash(k * 1024));
             keys.AddKey(k, k * 1024);
         }
         EXPECT_EQ(2, keys.ChainBlocks(0));
         for (int32_t k = 0; k < 33; ++k) {
             int32_t index = -1;
             EXPECT_EQ(StatusOk, keys.FindIndexOfKey(k * 1024, index));
             EXPECT_EQ(k, index);
         }
     }},
    {"add_key_5000_gives_9096_entries_all_but_one_free", [] {
         KeyTranslator keys;
         // Adding at index 5000 grows the table to 9096 entries, 4096 past that index. Every other
         // index must then report StatusNotFound.
         keys.AddKey(5000, 77);
         EXPECT_EQ(9096, keys.capacity());
         int32_t key;
         for (int32_t i = 0; i < keys.capacity(); ++i)
             ASSERT_EQ(i == 5000 ? StatusOk : StatusNotFound, keys.FindKeyOfIndex(i, key)) << i;
     }},
    {"empty_dictionary", [] {
         BStreamFileToolkit toolkit;
         y3dtest::BufferSink sink(toolkit, 4096);
         // Ten 0xEE bytes put ahead of the record place the dictionary at offset 10. The
         // comparison skips them.
         std::vector<uint8_t> lead(10, 0xEE);
         toolkit.accumulator.PutData(lead.data(), 10);
         TK_Dictionary dictionary;
         ASSERT_EQ(StatusOk, sink.write(dictionary));
         std::vector<uint8_t> bytes = sink.bytes();
         // The last four bytes read 10 as a little-endian 32-bit value, the same as the ten lead
         // bytes.
         EXPECT_EQ((std::vector<uint8_t>{'D', 0x02, 0x00, 0x00, 0, 0, 0, 0, 10, 0, 0, 0}),
                   std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
     }},
    {"ten_byte_put_into_three_bytes_of_space", [] {
         DataAccumulator a;
         uint8_t small[3];
         // With only 3 bytes of space, PutData of 10 bytes still returns StatusOk. It fills the
         // space and keeps 7 bytes pending.
         a.PrepareBuffer(small, 3);
         std::vector<uint8_t> ten = y3dtest::Sequence(10);
         EXPECT_EQ(StatusOk, a.PutData(ten.data(), 10));
         EXPECT_EQ(7, a.pending_count());
         // While bytes are pending, any further put returns StatusNeedBuffer.
         EXPECT_EQ(StatusNeedBuffer, a.PutData(ten.data(), 1));
         std::vector<uint8_t> fresh(4096);
         // A fresh buffer first receives the 7 pending bytes. The small buffer holds bytes 0 to 2
         // and the fresh one starts with bytes 3 to 9.
         EXPECT_EQ(StatusOk, a.PrepareBuffer(fresh.data(), 4096));
         EXPECT_EQ(std::vector<uint8_t>(ten.begin(), ten.begin() + 3), std::vector<uint8_t>(small, small + 3));
         EXPECT_EQ(std::vector<uint8_t>(ten.begin() + 3, ten.end()), std::vector<uint8_t>(fresh.begin(), fresh.begin() + 7));
     }},
    {"stop_compression_with_no_space_left", [] {
         // written is indexed by the interrupted flag: 0 for the plain run, 1 for the run whose
         // stop record meets a zero-byte buffer.
         std::vector<uint8_t> data = y3dtest::Sequence(5000), written[2];
         for (bool interrupted : {false, true}) {
             BStreamFileToolkit toolkit;
             y3dtest::BufferSink sink(toolkit, 4096);
             TK_Compression start('Z'), stop('z');
             sink.write(start);
             sink.drive([&] { return toolkit.accumulator.PutData(data.data(), 5000); });
             written[interrupted] = sink.bytes();
             if (interrupted) {
                 uint8_t none[1];
                 toolkit.accumulator.PrepareBuffer(none, 0);
                 // With no space, the stop record must return StatusNeedBuffer. It is then written
                 // again into a fresh sink.
                 EXPECT_EQ(StatusNeedBuffer, stop.Write(toolkit));
             }
             y3dtest::BufferSink rest(toolkit, 4096);
             ASSERT_EQ(StatusOk, rest.write(stop));
             std::vector<uint8_t> tail = rest.bytes();
             written[interrupted].insert(written[interrupted].end(), tail.begin(), tail.end());
         }
         // Equal output shows that an interrupted stop resumes without losing or repeating bytes.
         EXPECT_EQ(written[0], written[1]);
         // Skipping the first byte and inflating the rest must give 5001 bytes: the 5000 data
         // bytes and a final 'z'.
         std::vector<uint8_t> body = y3dtest::Inflate(written[1].data() + 1, written[1].size() - 1);
         ASSERT_EQ(5001u, body.size());
         EXPECT_EQ('z', body[5000]);
     }},
    {"pause_after_1000_uncompressed_bytes_records_1001", [] {
         BStreamFileToolkit toolkit;
         // The 64-byte buffer makes the 1000 filler bytes cross many buffer boundaries. The
         // recorded pause offset, 1001, is the filler count plus one.
         y3dtest::BufferSink sink(toolkit, 64);
         std::vector<uint8_t> filler(1000, 0xAA);
         sink.drive([&] { return toolkit.accumulator.PutData(filler.data(), 1000); });
         ASSERT_EQ(StatusOk, sink.write(*toolkit.GetOpcodeHandler(0x01)));
         EXPECT_EQ((std::vector<int32_t>{1001}), toolkit.PauseOffsets());
     }},
    {"version_9_05_and_blank_gives_905", [] {
         BStreamFileToolkit toolkit;
         // "9.05 " reads as 905: the digits are taken without the dot, and the trailing blank ends
         // the number.
         EXPECT_EQ(StatusOk, ReadHeader(toolkit, "9.05 ").status);
         EXPECT_EQ(905, toolkit.file_version);
     }},
    {"version_10_00_without_blank_fails", [] {
         BStreamFileToolkit toolkit;
         // "10.00" has no blank after it, and the read fails with the version message.
         y3dtest::WalkResult walk = ReadHeader(toolkit, "10.00");
         EXPECT_EQ(StatusFailed, walk.status);
         EXPECT_EQ("error reading version number", walk.message);
     }},
    {"version_104_inverts_0x400", [] {
         BStreamFileToolkit toolkit;
         ASSERT_EQ(StatusOk, ReadHeader(toolkit, "1.04 ").status);
         TK_File_Info info;
         // The bytes 0x06 0x1A read as flags 0x1A06. At version 104 the 0x400 bit is flipped, so
         // 0x1A06 ^ 0x0400 = 0x1E06.
         ASSERT_EQ(StatusOk, y3dtest::ReadPieces(info, toolkit, {0x06, 0x1A, 0, 0}, 1));
         EXPECT_EQ(0x1E06u, info.flags);
     }},
    {"opcode_0x85_fails_with_its_message", [] {
         BStreamFileToolkit toolkit;
         const uint8_t byte = 0x85;
         // The default handler is given the single byte 0x85, and both the failure and its exact
         // LastError text are checked.
         toolkit.accumulator.PrepareInput(&byte, 1);
         EXPECT_EQ(StatusFailed, toolkit.DefaultHandler()->Read(toolkit));
         EXPECT_EQ("unhandled opcode 0x85        -- 0x85 --           read", toolkit.LastError());
     }},
    {"opcode_0x01_counts_a_pause_and_returns_2", [] {
         BStreamFileToolkit toolkit;
         const uint8_t byte = 0x01;
         // A lone 0x01 byte returns StatusPaused and increments pauses_read to 1.
         toolkit.accumulator.PrepareInput(&byte, 1);
         EXPECT_EQ(StatusPaused, toolkit.DefaultHandler()->Read(toolkit));
         EXPECT_EQ(1, toolkit.pauses_read);
     }},
    {"seek_file_minus_5_is_five_bytes_before_the_end", [] {
         vextest::ScratchDir dir;
         const std::string path = dir.file("ten.bin");
         // The file holds digits and the stream holds letters, so the result shows which source
         // was read.
         vextest::writeFile(path, "0123456789", 10);
         const char text[] = "abcdefghij";
         RVXCore::RVXBufferInputStream stream(text, 10);
         for (bool through_stream : {false, true}) {
             BStreamFileToolkit toolkit;
             if (through_stream)
                 toolkit.attachInputStream(&stream);
             else
                 toolkit.OpenStreamFile(path.c_str(), 0);
             // A negative offset counts back from the end. Seeking -5 in ten bytes reads the last
             // five: "56789" from the file and "fghij" from the stream.
             ASSERT_EQ(StatusOk, toolkit.SeekFile(-5));
             char five[5];
             int32_t read = 0;
             toolkit.ReadFromFile(five, 5, read);
             EXPECT_EQ(through_stream ? "fghij" : "56789", std::string(five, read));
         }
     }},
    {"append_last_key_grows_1_2_4_to_128_then_by_16", [] {
         BStreamFileToolkit toolkit;
         // Capacity starts at 1, doubles up to 128, then grows by 16. For 170 keys it stops at
         // 176, the first step that reaches 170.
         std::vector<int32_t> capacities = {toolkit.LastKeyCapacity()};
         for (int32_t key = 0; key < 170; ++key) {
             toolkit.append_last_key(key);
             if (capacities.back() != toolkit.LastKeyCapacity())
                 capacities.push_back(toolkit.LastKeyCapacity());
         }
         EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 8, 16, 32, 64, 128, 144, 160, 176}), capacities);
     }},
    {"record_over_4096_bytes_arrives_whole", [] {
         PieceStream out;
         BStreamFileToolkit toolkit;
         Y3DStreamWriter writer(&out, &toolkit);
         writer.open();
         // The record is ';', then 10000 'c's, then '\n': 10002 bytes. That yields pieces of 4096,
         // 4096 and 1810, and joined they must equal the whole record.
         TK_Comment comment(std::string(10000, 'c').c_str());
         ASSERT_EQ(StatusOk, writer.onHandlerSubmitted(&comment, 0));
         writer.close();
         ASSERT_EQ(3u, out.pieces.size());
         EXPECT_EQ(4096u, out.pieces[0].size());
         EXPECT_EQ(4096u, out.pieces[1].size());
         std::vector<uint8_t> all;
         for (const auto& piece : out.pieces)
             all.insert(all.end(), piece.begin(), piece.end());
         EXPECT_EQ(Text(";" + std::string(10000, 'c') + "\n"), all);
     }},
    {"tag_0_writes_no_tag_and_a_tag_is_written_once", [] {
         RVXCore::RVXBufferOutputStream out(64, 0);
         BStreamFileToolkit toolkit;
         Y3DStreamWriter writer(&out, &toolkit, 1);
         writer.open();
         BBaseOpcodeHandler& close = *toolkit.GetOpcodeHandler(')');
         // Tag 0 writes only ')'. The first tag 11 writes ')' followed by 'q', and the repeated 11
         // writes ')' alone, giving "))q)".
         for (int32_t tag : {0, 11, 11})
             writer.onHandlerSubmitted(&close, tag);
         writer.close();
         const uint8_t* bytes = static_cast<const uint8_t*>(out.data());
         EXPECT_EQ(Text("))q)"), std::vector<uint8_t>(bytes, bytes + out.bytes()));
     }},
    {"submitting_without_an_observer_writes_nothing", [] {
         BStreamFileToolkit toolkit;
         BBaseOpcodeHandler& close = *toolkit.GetOpcodeHandler(')');
         // With no observer, submit still returns StatusOk but puts nothing into the accumulator.
         close.observer = nullptr;
         EXPECT_EQ(StatusOk, close.submit(5));
         EXPECT_EQ(0, toolkit.accumulator.output_count());
     }},
};

// Each row builds its own toolkit, and SCOPED_TRACE attaches the row's name to any failure inside
// it.
TEST(EdgeCases, EachDocumentedCase) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
