#pragma once

// Seeds of the stream-walker fuzz target made of records that the sample
// streams cannot hold: each is walked whole behind a stream header (in
// pieces of 1 byte, then at once) and must finish or fail with its message;
// its seed file holds the records in body mode, pieces of 1, 7 and 64 bytes.
// Run with VEX_UPDATE_CORPUS=1 to write missing or changed seeds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace y3dtest {

struct WalkerSeed {
    const char* name;
    Bytes records;        // after the stream's header, before its end
    const char* failure;  // null: the walk finishes
};

inline bool FileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

inline void CheckWalkerSeeds(const std::vector<WalkerSeed>& seeds) {
    const bool update = std::getenv("VEX_UPDATE_CORPUS") != nullptr;
    const std::string folder = std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/y3d_stream_fuzz/";
    for (const WalkerSeed& s : seeds) {
        SCOPED_TRACE(s.name);
        static const char kHeader[] = ";; HSF V10.00 \nI\x06\x1A\x00\x00";
        Bytes stream(kHeader, kHeader + sizeof kHeader - 1);
        stream.insert(stream.end(), s.records.begin(), s.records.end());
        stream.push_back(0x00);
        for (size_t piece : {size_t(1), size_t(0)}) {
            BStreamFileToolkit tk;
            WalkResult walk = WalkBytes(tk, stream, {piece});
            if (s.failure) {
                EXPECT_EQ(StatusFailed, walk.status);
                EXPECT_EQ(s.failure, walk.message);
            } else {
                EXPECT_EQ(StatusOk, walk.status) << walk.message;
                EXPECT_TRUE(walk.finished);
            }
        }
        Bytes seed = Join({{0x01, 0x03, 1, 7, 64}, s.records, {0x00}});
        const std::string path = folder + s.name + ".y3d";
        if (update && (!FileExists(path) || vextest::readFile(path) != seed))
            vextest::writeFile(path, seed.data(), seed.size());
        EXPECT_EQ(seed, vextest::readFile(path)) << path << ": run this test with VEX_UPDATE_CORPUS=1";
    }
}

}  // namespace y3dtest
