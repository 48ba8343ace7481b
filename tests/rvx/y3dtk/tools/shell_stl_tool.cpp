// shell_stl_tool IN.stl|IN.ply OUT.stl [--point-bits N]
//
// Reads a mesh, gives each vertex the average normal of the faces around its
// position (STL files are facet soups: each corner is a vertex of its own),
// and publishes it as the 3D
// publisher does: a shell welded by its optimisation, written as a Shell
// record with connectivity compression (raw points after the block, normals
// at 8 bits inside it; --point-bits quantises the points in the block
// instead). The record is read back and the decoded shell written as a
// binary STL. Prints what the record held, whether the decoded triangles are
// the welded shell's (by their corners' positions) and the largest normal
// error.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: shell_stl_tool IN.stl|IN.ply OUT.stl [--point-bits N]\n");
    return 2;
}

using Corner = std::array<float, 3>;
using Placed = std::array<Corner, 3>;

// The shell's triangles as corner positions, each rotated to its smallest.
std::vector<Placed> placed(const std::vector<float>& points, const std::vector<int32_t>& faces, bool strips) {
    std::vector<Placed> out;
    for (const meshkit::Triangle& t : meshkit::oriented_triangles(faces, strips)) {
        Placed p;
        for (int k = 0; k < 3; ++k)
            p[size_t(k)] = {points[3 * size_t(t[size_t(k)])], points[3 * size_t(t[size_t(k)]) + 1],
                            points[3 * size_t(t[size_t(k)]) + 2]};
        std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
        out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    int point_bits = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--point-bits") && i + 1 < argc)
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
    meshkit::add_normals_by_position(input);

    BStreamFileToolkit toolkit;
    toolkit.write_flags = point_bits > 0 ? 0x1A02 : 0x1A06;
    toolkit.normal_bits = 24;
    if (point_bits > 0)
        toolkit.point_bits = 3 * point_bits;
    TK_Shell shell;
    shell.ChooseWriteSuboptions(toolkit, false, true);
    shell.AssignPoints(input.point_count(), input.points.data());
    shell.AssignFaceList(int32_t(input.faces.size()), input.faces.data());
    shell.AssignVertexNormals(input.normals.data());
    shell.optimise = true;
    shell.submit(0);  // welds; no observer: nothing written yet
    const std::vector<Placed> welded = placed(shell.points, shell.face_list, false);
    std::map<Corner, Corner> normal_of;
    for (int32_t v = 0; v < shell.point_count; ++v)
        normal_of[{shell.points[3 * size_t(v)], shell.points[3 * size_t(v) + 1], shell.points[3 * size_t(v) + 2]}] = {
            shell.normals[3 * size_t(v)], shell.normals[3 * size_t(v) + 1], shell.normals[3 * size_t(v) + 2]};
    const int32_t welded_points = shell.point_count;

    y3dtest::BufferSink sink(toolkit, 4096);
    if (sink.write(shell) != StatusOk) {
        std::fprintf(stderr, "shell_stl_tool: writing failed: %s\n", toolkit.LastError().c_str());
        return 1;
    }
    const std::vector<uint8_t> record = sink.bytes();
    TK_Shell back;
    toolkit.file_version = toolkit.target_version;
    if (y3dtest::ReadPieces(back, toolkit, std::vector<uint8_t>(record.begin() + 1, record.end()), 4096) != StatusOk) {
        std::fprintf(stderr, "shell_stl_tool: reading failed: %s\n", toolkit.LastError().c_str());
        return 1;
    }

    meshkit::Mesh decoded;
    decoded.points = back.points;
    decoded.faces = back.face_list;
    if (!meshkit::write_stl(argv[2], decoded, &error)) {
        std::fprintf(stderr, "shell_stl_tool: %s\n", error.c_str());
        return 1;
    }
    float normal_error = 0;
    for (int32_t v = 0; v < back.point_count && point_bits == 0; ++v) {
        auto it = normal_of.find({back.points[3 * size_t(v)], back.points[3 * size_t(v) + 1],
                                  back.points[3 * size_t(v) + 2]});
        for (int k = 0; k < 3 && it != normal_of.end() && !back.normals.empty(); ++k)
            normal_error = std::max(normal_error, std::fabs(back.normals[3 * size_t(v) + size_t(k)] - it->second[size_t(k)]));
    }
    const bool same = point_bits > 0 || placed(back.points, back.face_list, back.options & kPolyOptStrips) == welded;
    std::printf("points %d welded %d decoded %d triangles %zu record %zu bytes compressed %s\n", input.point_count(),
                welded_points, back.point_count, meshkit::oriented_triangles(back.face_list).size(), record.size(),
                record[1] & kPolyOptCompressed ? "yes" : "no");
    std::printf("triangles %s\nnormal error %.9f\n", same ? "same" : "differ", double(normal_error));
    return same ? 0 : 3;
}
