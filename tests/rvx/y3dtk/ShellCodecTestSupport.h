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

// A block made field by field, for blocks the compressor does not write.
struct BlockBuilder {
    int version = 2;
    uint8_t points = 0, normals = 0;
    int32_t vertex_count = 0;
    std::vector<uint8_t> ops;
    std::vector<int32_t> aux{0};
    std::vector<uint8_t> geometry;
    int32_t normal_length = 0;  // offset 20

    std::vector<uint8_t> build() const;
};

}  // namespace shelltest
