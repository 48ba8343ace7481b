// Streams of polyhedron and poly-polyline records that the toolkit's own
// writer does not produce (line-extend coding, nested records, which
// reading drops) or that a reader must refuse, walked whole, and kept as
// seeds of the stream-walker fuzz target.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rvx/y3dtk/TK_Mesh.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"
#include "tests/rvx/y3dtk/WalkerSeeds.h"
#include "tests/rvx/y3dtk/support/Y3DPolyhedronSamples.h"

namespace {

// Bytes, Le32, LeFloat, Join, ReadLe32 and the buffer helpers.
using namespace y3dtest;


Bytes record_of(BBaseOpcodeHandler& h) {
    BStreamFileToolkit tk;
    tk.write_flags = kWriteFlagNoInstances;
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(StatusOk, sink.write(h)) << tk.LastError();
    return sink.bytes();
}

Bytes line_extend_record() {
    const float box[4] = {0, -1, 10, 1};
    std::vector<float> xy;
    for (int i = 0; i < 11; ++i)
        xy.insert(xy.end(), {float(i), float(i % 3) - 1.0f});
    Bytes data = y3dtest::EncodeLineExtend(xy.data(), 11, 2, box, 10);
    // z one value per primitive: two leftovers, packed.
    return Join({{0x10, 0x03, 0x30}, Le32(11), Le32(2), Le32(5), Le32(6), {6}, LeFloat(box[0]), LeFloat(box[1]),
                 LeFloat(box[2]), LeFloat(box[3]), Le32(10), Le32(int32_t(data.size())), data, {1}, LeFloat(2),
                 LeFloat(4), Le32(4), Le32(0x003FF000)});
}

std::unique_ptr<TK_Mesh> mesh(int32_t rows, int32_t columns) {
    auto m = std::make_unique<TK_Mesh>();
    m->rows = rows;
    m->columns = columns;
    m->AssignPoints(rows * columns, nullptr);
    return m;
}

Bytes mesh_with_nested(std::unique_ptr<BBaseOpcodeHandler> inner) {
    auto outer = mesh(2, 2);
    outer->options = kPolyOptSections;
    outer->face_regions = {4, 4};
    outer->AppendNested(std::move(inner));
    return record_of(*outer);
}

Bytes nested_polyline() {
    auto p = std::make_unique<TK_PolyPolypoint>();
    const float points[6] = {0, 1, 2, 3, 4, 5};
    p->SetPoints(2, points);
    p->lengths = {2};
    p->primitive_count = 1;
    return mesh_with_nested(std::move(p));
}

// A 2 x 2 mesh of raw points (2 faces) with section bytes SECTIONS.
Bytes mesh_sections(const Bytes& sections) { return Join({{'M', 0x08}, Le32(2), Le32(2), Bytes(48, 0), sections}); }

TEST(FuzzCorpus, PolyhedronSeedsWalkAsExpected) {
    CheckWalkerSeeds({
        {"polypolyline-line-extend", line_extend_record(), nullptr},
        {"mesh-nested-polyline", nested_polyline(), nullptr},
        {"bad-mesh-nested-in-mesh", mesh_with_nested(mesh(1, 1)), ""},
        {"bad-mesh-normal-index-past-points", mesh_sections({2, 1, 8, 1, 5}), "invalid vertex normal index (2)"},
        {"bad-mesh-region-width-bits", mesh_sections({51, 0x18, 0}), "unknown region compression"},
        {"bad-mesh-unknown-section", mesh_sections({21}), "unrecognized case in TK_Polyhedron::Read"},
        {"bad-mesh-packed-data-short", mesh_sections(Join({{1, 1, 12}, Le32(4), Le32(0)})),
         "packed data shorter than its sample count"},
        {"bad-mesh-rows-columns-overflow", Join({{'M', 0}, Le32(65536), Le32(65536)}), "bad Mesh Point count"},
        {"bad-polypolyline-lengths-past-points", Join({{0x10, 0, 0}, Le32(3), Le32(2), Le32(2)}),
         "TK_PolyPolypoint: primitive lengths run past the point count"},
    });
}

}  // namespace
