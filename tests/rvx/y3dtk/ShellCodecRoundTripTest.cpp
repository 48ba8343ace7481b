// Compress then decompress: the decoded shell holds the input's oriented
// triangles after the vertex map, its points within the quantisation step
// and its normals within the normal step.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"

using meshkit::Mesh;
using shelltest::compress;
using shelltest::decompress;

namespace {

struct MeshCase {
    const char* name;
    std::function<Mesh()> make;
};

const MeshCase kMeshes[] = {
    {"two_triangles", meshkit::two_triangles},
    {"tetrahedron", meshkit::tetrahedron},
    {"sphere", [] { return meshkit::uv_sphere(12, 16); }},
    {"torus", [] { return meshkit::torus(16, 10, false); }},
    {"torus_mixed", [] { return meshkit::torus(13, 9, true); }},
    {"annulus", [] { return meshkit::annulus(12); }},
    {"two_components", meshkit::two_components},
    {"edge_of_three", meshkit::fin},
    {"bowtie_vertex", meshkit::bowtie},
    {"quads", [] { return meshkit::quad_grid(6, 4); }},
    {"grid_with_holes", [] { return meshkit::grid_with_holes(12, 9, 3); }},
};

class ShellRoundTrip : public ::testing::TestWithParam<MeshCase> {};

TEST_P(ShellRoundTrip, TrianglesPointsAndNormalsComeBack) {
    Mesh mesh = GetParam().make();
    meshkit::add_vertex_normals(mesh);

    // Points within half a step of 11 bits in the box of the points.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < mesh.point_count(); ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh.points[3 * i + k]);
            hi[k] = std::max(hi[k], mesh.points[3 * i + k]);
        }
    // Normals at the default 11 bits and at the publisher's 8 bits per axis:
    // within half a step of [-1, 1], the step taken in single precision.
    for (const int normal_bits : {11, 8}) {
        SCOPED_TRACE(normal_bits);
        shellcodec::CompressParams params;
        params.target_version = 1000;
        for (int k = 0; k < 3; ++k)
            params.normal_bits[k] = normal_bits;
        const auto coded = compress(mesh, params);
        ASSERT_EQ(coded.result, 1);
        const auto decoded = decompress(coded.block);
        ASSERT_EQ(decoded.result, 1);
        EXPECT_EQ(decoded.vertex_count, int(coded.map.size()));
        EXPECT_EQ(meshkit::oriented_triangles(decoded.faces, false, &coded.map),
                  meshkit::oriented_triangles(mesh.faces));
        const float normal_limit = 1.0f / float((1 << normal_bits) - 1) + 1e-6f;
        for (int v = 0; v < decoded.vertex_count; ++v)
            for (int k = 0; k < 3; ++k) {
                const float step = (hi[k] - lo[k]) / 2047.0f;
                EXPECT_NEAR(decoded.coords[3 * v + k], mesh.points[3 * coded.map[v] + k], step / 2 + 1e-6f);
                EXPECT_NEAR(decoded.normals[3 * v + k], mesh.normals[3 * coded.map[v] + k], normal_limit);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, ShellRoundTrip, ::testing::ValuesIn(kMeshes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
