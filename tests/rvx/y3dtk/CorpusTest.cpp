// The stream-walker fuzz target's seeds: every sample stream, framed for
// the target. Run with VEX_UPDATE_CORPUS=1 to write missing or changed
// seeds into fuzz/corpus/y3d_stream_fuzz/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/rvx/y3dtk/support/Y3DSamples.h"
#include "tests/testlib/TestSupport.h"

namespace {

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

TEST(FuzzCorpus, EverySampleStreamIsASeed) {
    const bool update = std::getenv("VEX_UPDATE_CORPUS") != nullptr;
    const std::string folder = std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/y3d_stream_fuzz/";
    for (const y3dtest::SampleStream& sample : y3dtest::Y3DSampleStreams()) {
        for (bool compressed : {false, true}) {
            y3dtest::Written written = y3dtest::WriteSample(sample, 4096, compressed);
            if (written.status != StatusOk)
                continue;  // samples that compress on their own are seeds uncompressed only
            // Mode 0, pieces of 1, 7 and 64 bytes.
            std::vector<uint8_t> seed = {0x00, 0x03, 1, 7, 64};
            seed.insert(seed.end(), written.bytes.begin(), written.bytes.end());
            const std::string path = folder + sample.name + (compressed ? "-compressed" : "") + ".y3d";
            if (update && (!Exists(path) || (!compressed && vextest::readFile(path) != seed)))
                vextest::writeFile(path, seed.data(), seed.size());
            ASSERT_TRUE(Exists(path)) << path << " is missing: run this test with VEX_UPDATE_CORPUS=1";
            if (!compressed) {
                EXPECT_EQ(seed, vextest::readFile(path)) << path << " is stale: run with VEX_UPDATE_CORPUS=1";
            }
        }
    }
}

}  // namespace
