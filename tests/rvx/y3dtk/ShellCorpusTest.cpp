// Streams of shell records that the sample streams cannot hold (a
// collection, whose nested records reading drops; global quantisation,
// which the reader must be told) or that a reader must refuse, walked whole
// and kept as seeds of the stream-walker fuzz target. Run with
// VEX_UPDATE_CORPUS=1 to write missing or changed seeds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using y3dtest::Bytes;
using y3dtest::Join;
using y3dtest::Le32;

Bytes record_of(TK_Shell& shell, BStreamFileToolkit& tk) {
    tk.write_flags |= kWriteFlagNoInstances;
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(StatusOk, sink.write(shell)) << tk.LastError();
    return sink.bytes();
}

Bytes collection() {
    BStreamFileToolkit tk;
    TK_Shell shell;
    shell.options = kPolyOptAlways | kPolyOptOptionWord;
    shell.options2 = kPolyOpt2Collection;
    auto polyline = std::make_unique<TK_PolyPolypoint>();
    const float points[6] = {0, 1, 2, 3, 4, 5};
    polyline->SetPoints(2, points);
    polyline->lengths = {2};
    polyline->primitive_count = 1;
    shell.AppendNested(std::move(polyline));
    return record_of(shell, tk);
}

Bytes global_box() {
    BStreamFileToolkit tk;
    tk.write_flags = kWriteFlagConnectivityCompression | kWriteFlagPlainFaceLists | kWriteFlagGlobalQuantization;
    const float box[6] = {-2, -2, -2, 3, 3, 3};
    tk.SetGlobalBounds(box);
    TK_Shell shell;
    shell.ChooseWriteSuboptions(tk, false, true);
    const meshkit::Mesh m = meshkit::uv_sphere(4, 5);
    shell.AssignPoints(m.point_count(), m.points.data());
    shell.AssignFaceList(int32_t(m.faces.size()), m.faces.data());
    return record_of(shell, tk);
}

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

TEST(FuzzCorpus, ShellSeedsWalkAsExpected) {
    const Bytes triangle = Join({Le32(3), Bytes(36, 0)});
    struct Seed {
        const char* name;
        Bytes records;
        const char* failure;  // null: the walk finishes
    } seeds[] = {
        {"shell-collection", collection(), nullptr},
        {"bad-shell-global-box-unknown-to-the-reader", global_box(),
         "edgebreaker read failed, called from TK_Shell::read_advanced"},
        {"bad-shell-point-count-over-limit", Join({{'S', 0x12, 0}, Le32(16777217)}), "bad Shell Point count"},
        {"bad-shell-face-width", Join({{'S', 0x12, 0}, triangle, {1}, Le32(4), {24, 3, 0, 1}}),
         "bad Shell face list width"},
        {"bad-shell-face-index-past-points", Join({{'S', 0x12, 0}, triangle, {1}, Le32(5), {8, 3, 0, 1, 3}}),
         "bad Shell face list"},
        {"bad-shell-block", Join({{'S', 0x52, 0, 5}, Le32(28), {2, 0, 0, 0}, Le32(2), Le32(4), Le32(0), Le32(4),
                                   Le32(0), {1, 2, 0, 0}, Le32(0)}),
         "edgebreaker read failed, called from TK_Shell::read_advanced"},
    };
    const bool update = std::getenv("VEX_UPDATE_CORPUS") != nullptr;
    const std::string folder = std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/y3d_stream_fuzz/";
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.name);
        static const char kHeader[] = ";; HSF V10.00 \nI\x06\x1A\x00\x00";
        Bytes stream(kHeader, kHeader + sizeof kHeader - 1);
        stream.insert(stream.end(), s.records.begin(), s.records.end());
        stream.push_back(0x00);
        for (size_t piece : {size_t(1), size_t(0)}) {
            BStreamFileToolkit tk;
            y3dtest::WalkResult walk = y3dtest::WalkBytes(tk, stream, {piece});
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
        if (update && (!Exists(path) || vextest::readFile(path) != seed))
            vextest::writeFile(path, seed.data(), seed.size());
        EXPECT_EQ(seed, vextest::readFile(path)) << path << ": run this test with VEX_UPDATE_CORPUS=1";
    }
}

}  // namespace
