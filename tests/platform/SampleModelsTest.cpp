// The sample models: what they hold, their names, and that their script
// makes them byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/host/HostSession.h"
#include "platform/host/MeshBuilder.h"
#include "platform/host/Model3D.h"
#include "tests/testlib/TestSupport.h"

using namespace vexhost;

namespace {
// Root folder of the sample models, taken from the VEX_SAMPLES macro; every test here reads the
// samples below it.
const std::string kSamples = VEX_SAMPLES;
}

TEST(SampleModels, ScriptMakesTheCommittedFiles) {
    // Without cjpeg the test ends here and passes without checking anything.
    if (!vextest::requireTool("cjpeg")) return;
    vextest::ScratchDir dir;
    const vextest::CommandResult r =
        vextest::run({vextest::kPython, kSamples + "/make_sample_models.py", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    int files = 0;
    // Each regular file the script wrote must match the committed file at the same relative path;
    // the count of 9 then catches a script that writes more or fewer files than expected.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), dir.path()).string();
        EXPECT_EQ(vextest::readFile(entry.path()), vextest::readFile(kSamples + "/" + relative)) << relative;
        ++files;
    }
    EXPECT_EQ(files, 9);
}

TEST(SampleModels, PartAndAssemblyHoldWhatTheyShow) {
    const HostModel part = readModelFolder(kSamples + "/part", nullptr, nullptr);
    ASSERT_EQ(part.solid->surfaces.size(), 2u);
    for (const Surface& s : part.solid->surfaces) {
        EXPECT_TRUE(s.hasAppearance);
        EXPECT_FALSE(s.normals.empty());
        EXPECT_FALSE(s.uvs.empty());
    }
    // The two surfaces are textured from images of two different formats, told apart by extension.
    EXPECT_EQ(lowerExtension(part.solid->surfaces[0].appearance.textureFile), ".jpg");
    EXPECT_EQ(lowerExtension(part.solid->surfaces[1].appearance.textureFile), ".png");
    EXPECT_EQ(part.solid->curves.size(), 1u);
    EXPECT_EQ(part.solid->material, "STEEL");

    const HostModel assembly = readModelFolder(kSamples + "/assembly", nullptr, nullptr);
    ASSERT_EQ(assembly.solid->features.size(), 5u);
    const auto& f = assembly.solid->features;
    // Pointer equality: the first three features share one bracket model object rather than each
    // holding a copy.
    EXPECT_EQ(f[0].model, f[1].model);
    EXPECT_EQ(f[0].model, f[2].model);
    EXPECT_EQ(f[0].model->name, "bracket");
    // Compared with ==, so these placement entries must come out of the file exactly, with no
    // rounding.
    EXPECT_EQ(f[2].placement[1][0], -1.0);
    EXPECT_EQ(f[2].placement[3][1], 80.5);
    // The fourth feature is a subassembly with two features of its own.
    EXPECT_EQ(f[3].model->typeText, "ASM");
    EXPECT_EQ(f[3].model->solid->features.size(), 2u);
    EXPECT_EQ(f[4].model->name, "NULLPRT");
}

// Each sample publishes by default to its name with ".rvx": no two share one,
// so publishing one never replaces another's package.
TEST(SampleModels, NamesOfTheirOwn) {
    std::set<std::string> names;
    for (const char* sample : {"drawing", "part", "assembly"}) {
        const HostModel model = readModelFolder(kSamples + "/" + sample, nullptr, nullptr);
        // insert's second is false when the name is already taken; the message names the sample
        // and the clashing name.
        EXPECT_TRUE(names.insert(model.name).second) << sample << ": " << model.name;
    }
}
