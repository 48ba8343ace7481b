// The shell tool on CAD parts exported by openscad and on real STL files,
// welded and compressed as the publisher does: the decoded shell holds the
// welded triangles, its normals within the 8-bit step, and admesh counts the
// same facets and measures the same volume in the input and in it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/testlib/TestSupport.h"

namespace {

// facets stays -1 when admesh prints no facet count, so a failed parse cannot pass as a real
// count; volume stays 0 likewise.
struct AdmeshReport {
    int facets = -1;
    double volume = 0;
};

// Runs admesh on PATH and reads the facet count and volume from its output; a nonzero exit is
// reported as a failure but the output is still parsed.
AdmeshReport admesh(const std::string& path) {
    AdmeshReport report;
    const auto result = vextest::run({"admesh", path});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The number after the colon that follows LABEL.
    auto number = [&](const std::string& label) -> const char* {
        // Only the first occurrence of the label is used, and the value is read from just after
        // the first colon that follows it, so a colon inside the label itself would be taken
        // instead.
        const size_t at = result.output.find(label);
        if (at == std::string::npos)
            return nullptr;
        const size_t colon = result.output.find(':', at);
        return colon == std::string::npos ? nullptr : result.output.c_str() + colon + 1;
    };
    // atoi and strtod skip the spaces after the colon and stop at the first character that cannot
    // be part of the number.
    if (const char* p = number("Number of facets"))
        report.facets = std::atoi(p);
    if (const char* p = number("Volume"))
        report.volume = std::strtod(p, nullptr);
    return report;
}

class ShellTool : public ::testing::TestWithParam<const char*> {};

TEST_P(ShellTool, DecodedShellHasTheSameFacetsAndVolume) {
    if (!vextest::requireTool("admesh"))
        return;
    // A parameter that starts with '/' is an absolute path used as is; any other is taken relative
    // to the test data directory.
    const std::string input = std::string(GetParam()).find('/') == 0 ? GetParam() : vextest::dataPath(GetParam());
    vextest::ScratchDir dir;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--point-bits", "16"}}) {
        // Both runs write the same output file, so the second run overwrites the first.
        const std::string output = dir.file("decoded.stl");
        std::vector<std::string> argv{SHELL_STL_TOOL, input, output};
        argv.insert(argv.end(), options.begin(), options.end());
        const auto run = vextest::run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;
        EXPECT_NE(run.output.find("compressed yes"), std::string::npos) << run.output;
        const AdmeshReport before = admesh(input), after = admesh(output);
        // A positive count here rules out a missing count (-1) or an empty input before the two
        // counts are compared.
        ASSERT_GT(before.facets, 0);
        EXPECT_EQ(after.facets, before.facets);
        // admesh sums in single precision, in the facets' order.
        if (options.empty()) {
            // The allowance scales with the input's volume: a volume of 1000 allows a difference
            // of 0.01.
            EXPECT_NEAR(after.volume, before.volume, 1e-5 * std::abs(before.volume)) << "raw points";
            EXPECT_NE(run.output.find("triangles same"), std::string::npos) << run.output;
            const size_t at = run.output.find("normal error ");
            ASSERT_NE(at, std::string::npos);
            // 13 is the length of "normal error ", so strtod starts at the number; one 8-bit step
            // is 1/255, about 0.00392.
            EXPECT_LE(std::strtod(run.output.c_str() + at + 13, nullptr), 1.0 / 255 + 1e-6) << "8-bit normals";
        } else {
            // Points rounded to 16 bits move the surface, so the volume may differ by up to a
            // thousandth of the input's.
            EXPECT_NEAR(after.volume, before.volume, 1e-3 * std::abs(before.volume)) << "16-bit points";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, ShellTool,
                         ::testing::Values("shells/bracket.stl", "shells/flange.stl", "shells/housing.stl",
                                           "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
                                           "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl"));

// An ASCII PLY tetrahedron: four vertices and four triangles, each face line giving its corner
// count and then its indices.
TEST(ShellToolInput, PlyFile) {
    vextest::ScratchDir dir;
    const std::string ply = dir.file("tetra.ply");
    vextest::writeFile(ply,
                       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
                       "0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n");
    const auto run = vextest::run({SHELL_STL_TOOL, ply, dir.file("out.stl")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("decoded 4 triangles 4"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("triangles same"), std::string::npos) << run.output;
}

}  // namespace
