#pragma once

// Compressing and decompressing meshes in the shell codec tests.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/ShellCompress.h"
#include "rvx/y3dtk/ShellDecompress.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"

namespace shelltest {

struct Coded {
    std::vector<uint8_t> block;
    std::vector<int32_t> map;  // decoded vertex -> input vertex
    int result = 0;
};

struct Decoded {
    int result = 0;
    int vertex_count = 0;
    std::vector<float> coords, normals;
    std::vector<int32_t> faces;
    bool strips = false;
};

// Compresses MESH (its points when WITH_POINTS, its normals when present).
Coded compress(const meshkit::Mesh& mesh, shellcodec::CompressParams params = {}, bool with_points = true);

// Decompresses a block, sizing the outputs from its header.
Decoded decompress(const std::vector<uint8_t>& block, const float* global_box = nullptr);

}  // namespace shelltest
