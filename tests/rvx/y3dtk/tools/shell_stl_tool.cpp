// shell_stl_tool IN.stl|IN.ply OUT.stl [--normals] [--point-bits N]
//
// Reads a mesh, welds its equal points, compresses it as a shell block and
// decompresses the block again, then writes the decoded shell as a binary
// STL. Points stay raw (as the publisher writes them) unless --point-bits
// quantises them inside the block. Prints what the block held.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rvx/y3dtk/ShellCompress.h"
#include "rvx/y3dtk/ShellDecompress.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: shell_stl_tool IN.stl|IN.ply OUT.stl [--normals] [--point-bits N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    bool normals = false;
    int point_bits = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--normals"))
            normals = true;
        else if (!std::strcmp(argv[i], "--point-bits") && i + 1 < argc)
            point_bits = std::atoi(argv[++i]);
        else
            return usage();
    }
    meshkit::Mesh input;
    std::string error;
    if (!meshkit::read_mesh(argv[1], &input, &error)) {
        std::fprintf(stderr, "shell_stl_tool: %s\n", error.c_str());
        return 1;
    }
    meshkit::Mesh mesh = meshkit::weld_equal_points(input);
    if (normals)
        meshkit::add_vertex_normals(mesh);

    shellcodec::CompressParams params;
    params.target_version = 1000;
    for (int k = 0; k < 3; ++k) {
        params.coord_bits[k] = point_bits > 0 ? point_bits : -1;
        params.normal_bits[k] = 8;
    }
    const int n = mesh.point_count();
    int size = 0, bound_vertices = 0;
    if (!shellcodec::compressed_size_bound(n, int(mesh.faces.size()), mesh.faces.data(), &size, &bound_vertices,
                                           &params)) {
        std::fprintf(stderr, "shell_stl_tool: the face list cannot be compressed\n");
        return 1;
    }
    std::vector<uint8_t> block(static_cast<size_t>(size));
    std::vector<int32_t> map(static_cast<size_t>(bound_vertices));
    int vertices = 0;
    if (shellcodec::compress_shell(n, point_bits > 0 ? mesh.points.data() : nullptr,
                                   normals ? mesh.normals.data() : nullptr, int(mesh.faces.size()), mesh.faces.data(),
                                   &size, block.data(), &vertices, map.data(), &params) != 1) {
        std::fprintf(stderr, "shell_stl_tool: compression failed\n");
        return 1;
    }
    block.resize(size_t(size));

    int count = 0, normal_count = 0, faces = 0;
    if (!shellcodec::read_block_header(size, block.data(), &count, &normal_count, &faces)) {
        std::fprintf(stderr, "shell_stl_tool: bad block header\n");
        return 1;
    }
    meshkit::Mesh decoded;
    decoded.points.assign(3 * size_t(count), 0.0f);
    decoded.normals.assign(3 * size_t(normal_count), 0.0f);
    decoded.faces.assign(size_t(faces), 0);
    bool strips = false;
    int length = faces;
    if (shellcodec::decompress_shell(size, block.data(), &count, decoded.points.data(),
                                     normal_count ? decoded.normals.data() : nullptr, &strips, &length,
                                     decoded.faces.data(), nullptr) != 1) {
        std::fprintf(stderr, "shell_stl_tool: decompression failed\n");
        return 1;
    }
    decoded.faces.resize(size_t(length));
    if (point_bits <= 0)  // raw points follow the block in the publisher's records
        for (int v = 0; v < count; ++v)
            for (int k = 0; k < 3; ++k)
                decoded.points[3 * size_t(v) + size_t(k)] = mesh.points[3 * size_t(map[size_t(v)]) + size_t(k)];
    if (!meshkit::write_stl(argv[2], decoded, &error)) {
        std::fprintf(stderr, "shell_stl_tool: %s\n", error.c_str());
        return 1;
    }
    std::printf("points %d welded %d decoded %d triangles %d block %d bytes\n", input.point_count(), n, count,
                length / 4, size);
    return 0;
}
