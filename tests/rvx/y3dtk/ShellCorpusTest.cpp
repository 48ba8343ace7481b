// Streams of shell records that the sample streams cannot hold (a
// collection, whose nested records reading drops; global quantisation,
// which the reader must be told) or that a reader must refuse, walked whole
// and kept as seeds of the stream-walker fuzz target.

#include <gtest/gtest.h>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/WalkerSeeds.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"
#include "tests/rvx/y3dtk/support/Y3DShellSamples.h"

namespace {

using y3dtest::Bytes;
using y3dtest::Join;
using y3dtest::Le32;

// Turns instance records off so the bytes are the shell record alone, then writes through a
// 4096-byte sink; a failed write is reported but its bytes are still returned.
Bytes record_of(TK_Shell& shell, BStreamFileToolkit& tk) {
    tk.write_flags |= kWriteFlagNoInstances;
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(StatusOk, sink.write(shell)) << tk.LastError();
    return sink.bytes();
}

Bytes collection() {
    BStreamFileToolkit tk;
    TK_Shell shell;
    y3dtest::MakeCollectionShell(shell);
    return record_of(shell, tk);
}

// Writes a compressed shell quantised in the toolkit's global box; a reader never given that box
// cannot decode the block, which is the failure the seed expects.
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

TEST(FuzzCorpus, ShellSeedsWalkAsExpected) {
    // A point count of 3 followed by 36 zero bytes, i.e. three raw points of three floats, shared
    // by the face-list seeds below.
    const Bytes triangle = Join({Le32(3), Bytes(36, 0)});
    // Each seed is a name, the record bytes and the error the walker must report; null marks a
    // seed that must read without error.
    y3dtest::CheckWalkerSeeds({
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
    });
}

}  // namespace
