/*
 * Wraps the shell codec's pointer-and-length calls so the tests can use vectors. compress asks for
 * a size bound first, sizes its buffers from that bound, runs the compressor and, only on result
 * 1, trims the block and vertex map to what was written. decompress reads the block header to size
 * the coordinate, normal and face buffers, then decodes, and keeps the faces only on success.
 * BlockBuilder lays out a header, the op bytes, padding to four, the auxiliary words and the
 * geometry, so tests can hand-make blocks the compressor would not produce.
 */
#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"

namespace shelltest {

Coded compress(const meshkit::Mesh& mesh, shellcodec::CompressParams params, bool with_points) {
    Coded out;
    int size = 0, vertices = 0;
    const int n = mesh.point_count();
    // A false bound means the mesh is refused, and out keeps result 0 with empty buffers.
    if (!shellcodec::compressed_size_bound(n, int(mesh.faces.size()), mesh.faces.data(), &size, &vertices, &params))
        return out;
    // Bytes the compressor leaves untouched keep the 0xCD fill until the trim below.
    out.block.assign(size_t(size), 0xCD);
    // At least one slot, so data() has storage even when the bound reports zero vertices.
    out.map.assign(size_t(vertices > 0 ? vertices : 1), -1);
    int count = 0;
    // Null points give a block without point geometry, and normals go in only when the mesh has
    // them; size and count come back as bytes written and vertices mapped.
    out.result = shellcodec::compress_shell(n, with_points ? mesh.points.data() : nullptr,
                                            mesh.normals.empty() ? nullptr : mesh.normals.data(),
                                            int(mesh.faces.size()), mesh.faces.data(), &size, out.block.data(),
                                            &count, out.map.data(), &params);
    // Only result 1 counts as success; any other result leaves the full-size buffers untouched.
    if (out.result == 1) {
        out.block.resize(size_t(size));
        out.map.resize(size_t(count));
    }
    return out;
}

Decoded decompress(const std::vector<uint8_t>& block, const float* global_box) {
    Decoded out;
    int vertices = 0, normals = 0, faces = 0;
    if (!shellcodec::read_block_header(int64_t(block.size()), block.data(), &vertices, &normals, &faces))
        return out;
    out.coords.assign(3 * size_t(vertices), 0.0f);
    out.normals.assign(3 * size_t(normals), 0.0f);
    // Same one-slot minimum as in compress, so an empty block still gets a face buffer with
    // storage.
    out.faces.assign(size_t(faces > 0 ? faces : 1), 0);
    // Goes in as the capacity taken from the header and comes back as the face-list length
    // actually decoded.
    int length = faces;
    shellcodec::DecompressParams params;
    params.global_box = global_box;
    out.result = shellcodec::decompress_shell(int64_t(block.size()), block.data(), &out.vertex_count,
                                              out.coords.data(), normals ? out.normals.data() : nullptr, &out.strips,
                                              &length, out.faces.data(), &params);
    // On failure the faces are emptied, so callers check result before reading them.
    out.faces.resize(out.result == 1 ? size_t(length) : 0);
    return out;
}

std::vector<uint8_t> BlockBuilder::build() const {
    // Version 0 headers are 20 bytes; later versions add normal_length at offset 20.
    const size_t header = version == 0 ? 20 : 24;
    std::vector<uint8_t> b(header, 0);
    b[0] = uint8_t(version);
    b[2] = points;
    b[3] = normals;
    shellcodec::put_i32(&b[4], int32_t(ops.size()));
    // The auxiliary length is stored in bytes, four per word.
    shellcodec::put_i32(&b[8], int32_t(4 * aux.size()));
    shellcodec::put_i32(&b[12], int32_t(geometry.size()));
    shellcodec::put_i32(&b[16], vertex_count);
    if (version > 0)
        shellcodec::put_i32(&b[20], normal_length);
    b.insert(b.end(), ops.begin(), ops.end());
    // Rounds up to a multiple of four so the auxiliary words start aligned, e.g. a 24-byte header
    // plus 1 op byte is 25, padded to 28.
    b.resize((b.size() + 3) & ~size_t(3), 0);
    for (int32_t w : aux) {
        b.resize(b.size() + 4);
        shellcodec::put_i32(&b[b.size() - 4], w);
    }
    b.insert(b.end(), geometry.begin(), geometry.end());
    return b;
}

}  // namespace shelltest
