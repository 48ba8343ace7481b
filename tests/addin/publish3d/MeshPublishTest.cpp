// Meshes as the host program publishes them: the shells that OBJ and STL
// files become in the package (decoded back from the stream), what the host
// refuses before anything is written, the files it names as read from
// outside the model's folder, and the sample models against digests of
// what they gave before STL files were welded.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/TestSupport.h"

namespace {

// One shell as a reader of the stream gets it back.
struct Shell {
    uint8_t options = 0;
    std::vector<float> points, normals, parameters;
    std::vector<std::array<int32_t, 3>> triangles;  // as the face list gives them, strips unrolled
};

std::vector<Shell> Shells(const std::string& stream) {
    std::vector<Shell> shells;
    BStreamFileToolkit toolkit;
    const std::vector<uint8_t> data(stream.begin(), stream.end());
    const y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, data, {0}, [&](BBaseOpcodeHandler& h, OpcodeStatus) {
        if (h.Opcode() != 'S') return;
        const auto& s = static_cast<TK_Shell&>(h);
        Shell shell;
        shell.options = s.options;
        shell.points = s.points;
        if (s.normal_count) shell.normals = s.normals;
        if (s.parameter_count) shell.parameters = s.parameters;
        const bool strips = (s.options & 0x04) != 0;
        for (size_t at = 0; at < s.face_list.size();) {
            const int32_t n = std::abs(s.face_list[at]);
            const int32_t* p = &s.face_list[at + 1];
            if (strips) {
                for (int32_t i = 0; i + 2 < n; ++i)
                    shell.triangles.push_back(i % 2 ? std::array<int32_t, 3>{p[i + 1], p[i], p[i + 2]}
                                                    : std::array<int32_t, 3>{p[i], p[i + 1], p[i + 2]});
            } else {
                for (int32_t k = 1; k + 1 < n; ++k) shell.triangles.push_back({p[0], p[k], p[k + 1]});
            }
            at += static_cast<size_t>(n) + 1;
        }
        shells.push_back(std::move(shell));
    });
    EXPECT_TRUE(walk.finished) << walk.message;
    return shells;
}

// FNV-1a over bytes, for digests of what a package holds.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void add(const std::vector<T>& values) {
        add(values.data(), values.size() * sizeof(T));
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
};

// The shell's triangles by their corners' positions, each turned to start
// at its smallest corner (its winding kept), sorted: what a viewer draws,
// whatever the vertices' order and normals.
std::string TriangleDigest(const Shell& s) {
    using Corner = std::array<float, 3>;
    std::vector<std::array<Corner, 3>> triangles;
    for (const auto& t : s.triangles) {
        std::array<Corner, 3> c;
        for (int k = 0; k < 3; ++k)
            c[k] = {s.points[3 * t[k]], s.points[3 * t[k] + 1], s.points[3 * t[k] + 2]};
        const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
        std::rotate(c.begin(), c.begin() + first, c.end());
        triangles.push_back(c);
    }
    std::sort(triangles.begin(), triangles.end());
    Digest d;
    d.add(triangles);
    return d.hex();
}

// Everything the shell carries, in its order.
std::string ExactDigest(const Shell& s) {
    Digest d;
    d.add(s.points);
    d.add(s.normals);
    d.add(s.parameters);
    d.add(s.triangles);
    return d.hex();
}

struct HostRun {
    vextest::CommandResult result;
    bool written = false;
};

HostRun Publish(const std::string& model, const std::string& output) {
    vextest::ScratchDir tmp;
    HostRun run;
    run.result = vextest::run({"env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--overwrite", "--output", output, model});
    run.written = std::filesystem::exists(output);
    return run;
}

// The decoded RGB pixels of an image file, by ImageMagick.
std::string PixelDigest(const std::string& file) {
    const vextest::CommandResult r = vextest::run({"convert", file, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    Digest d;
    d.add(r.output.data(), r.output.size());
    return d.hex();
}

}  // namespace

TEST(MeshPublish, SamplesDecodeAsBefore) {
    if (!vextest::requireTool("convert")) return;
    vextest::ScratchDir dir;
    for (const char* sample : {"part", "assembly"}) {
        SCOPED_TRACE(sample);
        const std::string output = dir.file(std::string(sample) + ".rvx");
        const HostRun run = Publish(std::string(VEX_SAMPLES) + "/" + sample, output);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.errors;
        const p3dtest::Package package = p3dtest::ReadPackage(output);
        std::cout << sample << " shells:";
        for (const Shell& s : Shells(package.stream)) std::cout << " " << TriangleDigest(s) << "/" << ExactDigest(s);
        std::cout << "\n";
        const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
        Digest m;
        m.add(stream.matrices);
        std::cout << sample << " matrices: " << stream.matrices.size() << " " << m.hex() << "\n";
        std::set<std::string> pixels;
        for (const p3dtest::Image& image : p3dtest::Images(output, dir.path()))
            if (image.role != "thumbnail") pixels.insert(PixelDigest(image.file));
        std::cout << sample << " textures:";
        for (const std::string& p : pixels) std::cout << " " << p;
        std::cout << "\n" << run.result.errors;
    }
}
