// Write -> read -> write over the sample streams of the opcode registry:
// every record written through buffers of any size, read back through
// pieces of any size and written again gives the same bytes.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rvx/y3dtk/BOpcodeTable.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"

namespace {

using y3dtest::SampleRecord;
using y3dtest::SampleStream;

// Samples that compress on their own, or record output offsets (inside
// compressed data those count the bytes deflate has let out so far, which
// depends on the buffer), are written uncompressed only.
bool UncompressedOnly(const SampleStream& sample) {
    for (const SampleRecord& record : sample.records)
        if (record.opcode == 'Z' || record.opcode == 'D' || record.opcode == 0x01)
            return true;
    return false;
}

TEST(RoundTrip, EveryRegisteredRecordHasASample) {
    std::set<int> covered = {';', 'I', 0x00, 'Z', 'z'};  // the frame's own records
    for (const SampleStream& sample : y3dtest::Y3DSampleStreams())
        for (const SampleRecord& record : sample.records)
            covered.insert(record.opcode);
    for (const Y3DOpcodeRow& row : Y3DRegisteredOpcodes()) {
        if (row.create) {
            EXPECT_TRUE(covered.count(row.opcode)) << row.name << " has no sample stream";
        }
    }
}

TEST(RoundTrip, WriteReadWriteGivesIdenticalBytes) {
    for (const SampleStream& sample : y3dtest::Y3DSampleStreams()) {
        for (bool compressed : {false, true}) {
            if (compressed && UncompressedOnly(sample))
                continue;
            const std::string name = std::string(sample.name) + (compressed ? ", compressed" : "");
            y3dtest::Written reference = y3dtest::WriteSample(sample, 4096, compressed);
            ASSERT_EQ(StatusOk, reference.status) << name << ": " << reference.message;
            // Small buffers end inside every field of these records; 13, 31
            // and 64 stand for the sizes in between.
            for (size_t buffer : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64}) {
                y3dtest::Written small = y3dtest::WriteSample(sample, buffer, compressed);
                ASSERT_EQ(reference.bytes, small.bytes) << name << ", buffer of " << buffer;
            }
            for (const std::vector<size_t>& pieces : {std::vector<size_t>{1}, std::vector<size_t>{0},
                                                      std::vector<size_t>{3, 1, 7}}) {
                y3dtest::WalkResult walk;
                y3dtest::Written again = y3dtest::RewriteStream(reference.bytes, sample, pieces, &walk);
                ASSERT_EQ(StatusOk, walk.status) << name << ": " << walk.message;
                EXPECT_TRUE(walk.finished) << name;
                EXPECT_EQ(reference.bytes.size(), walk.consumed) << name;
                EXPECT_EQ(StatusOk, again.status) << name << ": " << again.message;
                EXPECT_EQ(reference.bytes, again.bytes) << name << ", read in pieces of " << pieces[0];
            }
        }
    }
}

}  // namespace
