// Decompresses the fuzz input as a compressed shell block, with outputs
// sized from its header as the shell reader sizes them, then checks that a
// decoded face list only names decoded vertices.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rvx/y3dtk/ShellDecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int vertices = 0, normals = 0, faces = 0;
    if (!shellcodec::read_block_header(int64_t(size), data, &vertices, &normals, &faces))
        return 0;
    std::vector<float> coords(3 * size_t(vertices) + 1), normal_out(3 * size_t(normals) + 1);
    std::vector<int32_t> face_list(size_t(faces) + 1);
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    shellcodec::DecompressParams params;
    params.global_box = box;
    int vertex_count = 0, length = faces;
    bool strips = false;
    if (shellcodec::decompress_shell(int64_t(size), data, &vertex_count, coords.data(), normal_out.data(), &strips,
                                     &length, face_list.data(), &params) != 1)
        return 0;
    if (length < 0 || length > faces)
        std::abort();
    for (int i = 0; i < length;) {
        const int32_t n = face_list[size_t(i)];
        if (n < 3 || int64_t(i) + n >= length)
            std::abort();
        for (int k = 1; k <= n; ++k)
            if (face_list[size_t(i + k)] < 0 || face_list[size_t(i + k)] >= vertex_count)
                std::abort();
        i += n + 1;
    }
    return 0;
}
