// A model stream framed as the publisher frames it: the exact head, one
// complete zlib stream for the body, and the Termination byte after it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using y3dtest::SampleStream;

// Casts without a check, so it may only be given the handler of a record that names a segment; the
// samples below pass it the handlers of '{' and '(' records.
void Named(BBaseOpcodeHandler& h, const char* name) { static_cast<TK_Named_Segment&>(h).AssignSegmentName(name); }

const SampleStream& Model() {
    // Built once on first use and shared by both tests. The 6000-character comment is longer than
    // the 4096-byte buffer the tests write through, so even the reference write has to split that
    // record. The final lambda sets the same flags that the first File_Info of kHead carries.
    static const SampleStream model = {
        "model",
        {{'{', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Named(h, "?Style Library/_rvxy3d_PublishedEdges"); }},
         {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Named(h, "?Style Library/_rvxy3d_PublishedEdges"); }},
         {')'},
         {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Named(h, "bracket.prt"); }, 1001},
         {';', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { static_cast<TK_Comment&>(h).text.Assign(std::string(6000, 'g').c_str()); }},
         {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Named(h, "bolt.prt"); }, 1002},
         {')'},
         {')'}},
        [](BStreamFileToolkit& toolkit) { toolkit.write_flags = 0x1A06; },
    };
    return model;
}

// Thirty-eight bytes in all, so the zlib stream starts at offset 38, the offset that the byte
// checks and the Python script below use.
const std::vector<uint8_t> kHead = {
    0x3B, 0x3B, 0x20, 0x48, 0x53, 0x46, 0x20, 0x56, 0x31, 0x30, 0x2E, 0x30, 0x30, 0x20, 0x0A,  // ";; HSF V10.00 \n"
    0x49, 0x06, 0x1A, 0x00, 0x00,                                                              // File_Info 0x1A06
    0x3B, 0x59, 0x33, 0x44, 0x20, 0x56, 0x30, 0x31, 0x2E, 0x30, 0x30, 0x0A,                    // ";Y3D V01.00\n"
    0x49, 0x00, 0x00, 0x00, 0x00,                                                              // File_Info 0
    0x5A,                                                                                      // Start_Compression
};

// Skips the head and inflates everything after it. The stream must be at least as long as kHead,
// because the remaining size is computed unsigned.
std::vector<uint8_t> InflateBody(const std::vector<uint8_t>& stream) {
    return y3dtest::Inflate(stream.data() + kHead.size(), stream.size() - kHead.size());
}

TEST(PublisherStream, HeadBytesThenOneZlibStreamThenTermination) {
    y3dtest::Written written = y3dtest::WriteSample(Model(), 4096, true);
    ASSERT_EQ(StatusOk, written.status) << written.message;
    const std::vector<uint8_t>& stream = written.bytes;
    // The stream must be at least two bytes longer than the head so that stream[38] and stream[39]
    // below are in range.
    ASSERT_GT(stream.size(), kHead.size() + 2);
    EXPECT_EQ(kHead, std::vector<uint8_t>(stream.begin(), stream.begin() + 38));
    // 0x78 is the first zlib header byte, so the body opens a zlib stream directly after the head,
    // with nothing in between.
    EXPECT_EQ(0x78, stream[38]);
    EXPECT_EQ(0xDA, stream[39]) << "deflate at level 9";

    // The cross-check with Python's zlib runs only where Python is present; otherwise the test
    // ends after the byte checks.
    if (!vextest::requireTool(vextest::kPython))
        return;
    vextest::ScratchDir dir;
    const std::string path = dir.file("model.y3d");
    vextest::writeFile(path, stream.data(), stream.size());
    // decompressobj stops at the end of the first zlib stream. eof is True only if that stream is
    // complete, and unused_data holds what follows it, which must be exactly one 00 byte.
    vextest::CommandResult check = vextest::run(
        {vextest::kPython, "-c",
         "import sys, zlib\n"
         "data = open(sys.argv[1], 'rb').read()\n"
         "d = zlib.decompressobj()\n"
         "body = d.decompress(data[38:])\n"
         "print(d.eof, body[-1:].hex(), d.unused_data.hex(), len(body))\n",
         path});
    ASSERT_EQ(0, check.exitCode) << check.errors;
    // The length Python prints must equal the length from the test's own inflater, so the two
    // decoders agree on where the stream ends.
    const std::string expected = "True 7a 00 " + std::to_string(InflateBody(stream).size()) + "\n";
    EXPECT_EQ(expected, check.output) << "one complete zlib stream ending in 'z', then exactly the Termination byte";
}

TEST(PublisherStream, AnyBufferSizeInflatesToTheSameBytesAndReadsToTheSameRecords) {
    y3dtest::Written reference = y3dtest::WriteSample(Model(), 4096, true);
    const std::vector<uint8_t> body = InflateBody(reference.bytes);
    // Only inflated bodies are compared: every output buffer from 1 to 64 bytes must inflate to
    // the same body as the 4096-byte reference.
    for (size_t buffer = 1; buffer <= 64; ++buffer) {
        y3dtest::Written written = y3dtest::WriteSample(Model(), buffer, true);
        ASSERT_EQ(StatusOk, written.status) << written.message;
        EXPECT_EQ(body, InflateBody(written.bytes)) << "buffer of " << buffer;
    }
    // One opcode list for each piece value, indexed by that value (0 or 1), so the two reads can
    // be compared at the end.
    std::vector<uint8_t> opcodes[2];
    for (size_t piece : {size_t(0), size_t(1)}) {
        BStreamFileToolkit reader;
        y3dtest::WalkResult walk = y3dtest::WalkBytes(reader, reference.bytes, {piece}, [&](BBaseOpcodeHandler& record, OpcodeStatus) {
            opcodes[piece].push_back(record.Opcode());
        });
        ASSERT_EQ(StatusOk, walk.status) << walk.message;
        EXPECT_TRUE(walk.finished);
        // Both reads must leave the reader in the same end state, whatever piece value is used.
        EXPECT_EQ(1000, reader.file_version);
        EXPECT_EQ(0u, reader.write_flags) << "the second File_Info replaces the flags";
        EXPECT_EQ(0, reader.segment_depth);
        EXPECT_EQ(2, reader.next_tag_index);
    }
    EXPECT_EQ(opcodes[0], opcodes[1]);
    // The head's records ';' 'I' ';' 'I' 'Z' come first, then the sample's records with a 'q'
    // after each '(' that was given a number, then 'z' and the 00 Termination byte.
    EXPECT_EQ((std::vector<uint8_t>{';', 'I', ';', 'I', 'Z', '{', '(', ')', '(', 'q', ';', '(', 'q', ')', ')', 'z', 0x00}),
              opcodes[1]);
}

}  // namespace
