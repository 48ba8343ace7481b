// Drawings written by ezdxf load with the counts and names ezdxf itself
// reads from them, and drawings we save pass ezdxf's reader and audit.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

const std::string kScript = vextest::dataPath("dxf/ezdxf_fixture.py");

std::string python(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {vextest::kPython, kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    const vextest::CommandResult result = vextest::run(argv);
    EXPECT_EQ(result.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                  << result.errors << result.output;
    return result.output;
}

// The same lines as the script's census, from our drawing.
std::string census(const dxftest::Drawing& drawing) {
    std::ostringstream out;
    for (const auto& [kind, count] : dxftest::kindCounts(drawing)) out << "main " << kind << " " << count << "\n";
    for (std::string name : dxftest::names(drawing, 0)) {
        const std::string stored = name;
        // ezdxf names the R12 layout blocks as R2000 does.
        if (name[0] == '$') name[0] = '*';
        if (name == "*Model_Space") continue;
        out << "block " << name << "\n";
        for (const auto& [kind, count] : dxftest::kindCounts(drawing, stored.c_str())) {
            out << "in " << name << " " << kind << " " << count << "\n";
        }
    }
    for (const std::string& name : dxftest::names(drawing, DXF_TABLE_LAYER)) out << "layer " << name << "\n";
    for (const std::string& name : dxftest::names(drawing, DXF_TABLE_LTYPE)) out << "ltype " << name << "\n";
    return out.str();
}

class EzdxfFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(EzdxfFixture, CountsAndNamesMatchEzdxf) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("fixture.dxf");
    python({"make", GetParam(), path});
    const std::string expected = python({"census", path});
    ASSERT_NE(expected.find("main DIMENSION 2"), std::string::npos);

    dxftest::Drawing drawing;
    ASSERT_EQ(dxf_drawing_load(drawing.get(), 0, path.c_str()), 1);
    EXPECT_EQ(census(drawing), expected);
}

TEST_P(EzdxfFixture, SavedDrawingPassesEzdxfAudit) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("fixture.dxf");
    const std::string saved = dir.file("saved.dxf");
    python({"make", GetParam(), path});
    dxftest::Drawing drawing;
    ASSERT_EQ(dxf_drawing_load(drawing.get(), 0, path.c_str()), 1);
    ASSERT_EQ(dxf_drawing_save(drawing.get(), saved.c_str()), 1);
    python({"audit", saved});

    // What was saved loads again with the kinds the writer writes.
    dxftest::Drawing again;
    ASSERT_EQ(dxf_drawing_load(again.get(), 0, saved.c_str()), 1);
    const auto before = dxftest::kindCounts(drawing);
    const auto after = dxftest::kindCounts(again);
    for (const char* kind : {"ARC", "CIRCLE", "POLYLINE", "INSERT"}) {
        EXPECT_EQ(after.count(kind) ? after.at(kind) : 0, before.at(kind)) << kind;
    }
    // Dimensions are written drawn out: two points each, and their lines.
    EXPECT_EQ(after.count("DIMENSION"), 0u);
    EXPECT_EQ(after.at("POINT"), before.at("POINT") + 2 * before.at("DIMENSION"));
    EXPECT_EQ(dxftest::names(again, DXF_TABLE_LAYER), dxftest::names(drawing, DXF_TABLE_LAYER));
    EXPECT_EQ(dxftest::names(again, DXF_TABLE_LTYPE), dxftest::names(drawing, DXF_TABLE_LTYPE));
}

// Lines reading VALUE in TEXT; a last line without its end counts too.
int countLines(const std::string& text, const std::string& value) {
    int count = 0;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            count += line == value;
            line.clear();
        } else {
            line += c;
        }
    }
    return count + (line == value);
}

TEST_P(EzdxfFixture, EveryTruncationEndsDefined) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string path = dir.file("fixture.dxf");
    python({"make", GetParam(), path});
    const std::string text = vextest::readText(path);
    const std::string cutPath = dir.file("cut.dxf");
    int refused = 0;
    for (size_t cut = 97; cut < text.size(); cut += 97) {
        const std::string part = text.substr(0, cut);
        vextest::writeFile(cutPath, part);
        dxftest::Drawing drawing;
        const int result = dxf_drawing_load(drawing.get(), 0, cutPath.c_str());
        // A file cut inside a section is refused; one cut between sections
        // reads as a shorter drawing.
        if (countLines(part, "SECTION") > countLines(part, "ENDSEC")) {
            EXPECT_EQ(result, 0) << "cut at " << cut;
        } else {
            EXPECT_TRUE(result == 0 || result == 1) << "cut at " << cut;
        }
        refused += result == 0;
        dxftest::entities(drawing);
    }
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, EzdxfFixture, ::testing::Values("R12", "R2000"));

}  // namespace
