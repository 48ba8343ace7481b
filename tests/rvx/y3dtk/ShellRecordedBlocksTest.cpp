// Blocks whose bytes are fixed: a vertex shared by a thousand triangles (one
// face of a thousand corners, fanned from its first corner, and a closed
// fan of a thousand triangles, whose strips are kept) and an edge that three
// triangles share (in plain and strip form, the third triangle running either
// way along it: its strips are given up).
// Each block and its vertex map must stay exactly as recorded in
// tests/data/shells/*.block (the block, then the map as int32 LE).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

struct Case {
    const char* name;
    meshkit::Mesh (*make)();
    bool points;   // coordinates in the block
    bool normals;  // normals at 8 bits a component, as the publisher writes them
    bool strips;   // the face list read as strips
};

meshkit::Mesh face1000() { return meshkit::disc_face(1000); }
meshkit::Mesh fan1000() { return meshkit::disc_fan(1000); }

const Case kCases[] = {
    {"face1000-points", face1000, true, false, false}, {"face1000-normals", face1000, false, true, false},
    {"fan1000-points", fan1000, true, false, false},   {"fan1000-normals", fan1000, false, true, false},
    {"fan1000-strips", fan1000, true, false, true},
    {"fin-points", meshkit::fin, true, false, false},           {"fin-strips", meshkit::fin, true, false, true},
    {"fin-reversed-points", meshkit::fin_reversed, true, false, false},
    {"fin-reversed-strips", meshkit::fin_reversed, true, false, true},
};

// The block of CASE followed by its vertex map, as the fixture holds them.
std::vector<uint8_t> coded(const Case& c) {
    meshkit::Mesh mesh = c.make();
    shellcodec::CompressParams params;
    if (c.normals) {
        meshkit::add_vertex_normals(mesh);
        for (int& bits : params.normal_bits)
            bits = 8;
    }
    if (c.strips)
        params.options = shellcodec::OPTION_STRIPS;
    const shelltest::Coded out = shelltest::compress(mesh, params, c.points);
    EXPECT_EQ(out.result, 1) << c.name;
    std::vector<uint8_t> bytes = out.block;
    for (int32_t v : out.map) {
        bytes.resize(bytes.size() + 4);
        shellcodec::put_i32(&bytes[bytes.size() - 4], v);
    }
    return bytes;
}

TEST(ShellRecordedBlocks, EqualTheRecordedBytes) {
    for (const Case& c : kCases) {
        const std::vector<uint8_t> expected = vextest::readFile(vextest::dataPath(std::string("shells/") + c.name + ".block"));
        ASSERT_FALSE(expected.empty()) << c.name;
        EXPECT_TRUE(coded(c) == expected) << c.name << ": the block or its vertex map changed";
    }
}

// The fixtures code what they claim: the face list comes back.
TEST(ShellRecordedBlocks, DecodeToTheirTriangles) {
    for (const Case& c : kCases) {
        const meshkit::Mesh mesh = c.make();
        const shelltest::Coded out = shelltest::compress(mesh, {}, true);
        ASSERT_EQ(out.result, 1) << c.name;
        const shelltest::Decoded back = shelltest::decompress(out.block);
        ASSERT_EQ(back.result, 1) << c.name;
        EXPECT_EQ(meshkit::oriented_triangles(back.faces, back.strips, &out.map),
                  meshkit::oriented_triangles(mesh.faces))
            << c.name;
    }
}

}  // namespace
