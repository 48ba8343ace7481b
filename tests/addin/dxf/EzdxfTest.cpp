// Drawings written by ezdxf load with the counts and names ezdxf itself
// reads from them, and drawings we save pass ezdxf's reader and audit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

const std::string kScript = vextest::dataPath("dxf/ezdxf_fixture.py");

std::string python(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    const vextest::CommandResult result = vextest::runEzdxf(argv);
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
    // Dimensions are written drawn out, each as the pieces of its block
    // (ezdxf's: lines, arrow INSERTs, definition points).
    std::map<std::string, int> drawnOut = before;
    drawnOut.erase("DIMENSION");
    for (const dxftest::Entity& e : dxftest::entities(drawing)) {
        if (e.header.kind != DXF_ENTITY_DIMENSION) continue;
        dxf_block_record block{};
        block.key = e.record.dimension.block_key;
        ASSERT_NE(dxf_block_get(drawing.get(), DXF_BY_KEY, &block), 0);
        for (const auto& [kind, count] : dxftest::kindCounts(drawing, block.name)) drawnOut[kind] += count;
    }
    EXPECT_EQ(after.count("DIMENSION"), 0u);
    for (const char* kind : {"ARC", "CIRCLE", "POLYLINE", "INSERT", "POINT", "LINE", "SOLID"}) {
        EXPECT_EQ(after.count(kind) ? after.at(kind) : 0, drawnOut.count(kind) ? drawnOut.at(kind) : 0) << kind;
    }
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

// Sets environment variables and the working folder for a scope, and puts
// back what was there.
class Surroundings {
public:
    ~Surroundings() {
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            if (it->second.first) {
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
        if (!folder_.empty()) {
            EXPECT_EQ(chdir(folder_.c_str()), 0);
        }
    }
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        kept_.push_back({name, {old != nullptr, old ? old : ""}});
        setenv(name.c_str(), value.c_str(), 1);
    }
    void enter(const std::string& folder) {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        if (folder_.empty()) folder_ = here;
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> kept_;
    std::string folder_;
};

// What ezdxf answers about its set-up, one value a line.
const char* const kSetUp =
    "import sys, ezdxf\n"
    "o = ezdxf.options\n"
    "print(o.use_matplotlib, o.loaded_config_files, o.default_dimension_text_style, repr(o.test_files),\n"
    "      o.load_proxy_graphics, o.font_cache_directory == '', sys.flags.optimize, sys.flags.hash_randomization)\n"
    "try:\n"
    "    import matplotlib\n"
    "    print('matplotlib importable')\n"
    "except ImportError:\n"
    "    print('no matplotlib')\n"
    "print(sys.argv[1:])\n"
    "sys.exit(3)\n";

// A machine that holds Matplotlib (here a stand-in that tells when it is
// imported), configuration files in the user's folder, the working folder
// and one named by $EZDXF_CONFIG_FILE, ezdxf's variables and Python's -O:
// the judges answer as on a bare machine, and the program's arguments and
// exit status come through.
TEST(EzdxfRunner, AnswersAlikeWhateverTheMachineHolds) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    for (const char* folder : {"packages/matplotlib", "config/ezdxf", "work"}) {
        std::filesystem::create_directories(dir.file(folder));
    }
    vextest::writeFile(dir.file("packages/matplotlib/__init__.py"), "print('stand-in matplotlib imported')\n");
    vextest::writeFile(dir.file("config/ezdxf/ezdxf.ini"), "[core]\nTEST_FILES = /from/home\n");
    vextest::writeFile(dir.file("work/ezdxf.ini"), "[core]\nDEFAULT_DIMENSION_TEXT_STYLE = FromWorkingFolder\n");
    vextest::writeFile(dir.file("named.ini"), "[core]\nLOAD_PROXY_GRAPHICS = false\nFONT_CACHE_DIRECTORY = " +
                                                  dir.path() + "\n");
    Surroundings around;
    around.set("PYTHONPATH", dir.file("packages"));
    around.set("XDG_CONFIG_HOME", dir.file("config"));
    around.set("EZDXF_CONFIG_FILE", dir.file("named.ini"));
    around.set("EZDXF_TEST_FILES", "/from/variable");
    around.set("PYTHONOPTIMIZE", "2");
    around.set("PYTHONHASHSEED", "random");
    around.enter(dir.file("work"));

    // Without the runner the machine changes what ezdxf answers.
    const vextest::CommandResult bare = vextest::run({vextest::kPython, "-c", kSetUp});
    EXPECT_NE(bare.output.find("stand-in matplotlib imported\nTrue"), std::string::npos) << bare.output;
    EXPECT_NE(bare.output.find("FromWorkingFolder"), std::string::npos) << bare.output;

    const vextest::CommandResult judged = vextest::runEzdxf({"-c", kSetUp, "a", "b c"});
    EXPECT_EQ(judged.exitCode, 3) << judged.errors;
    EXPECT_EQ(judged.output,
              "False () OpenSansCondensed-Light '' True True 0 0\n"
              "no matplotlib\n"
              "['a', 'b c']\n");
}

// Another ezdxf found first on the path is refused in words, not used.
TEST(EzdxfRunner, JudgesWithDebiansEzdxfOnly) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    std::filesystem::create_directories(dir.file("packages/ezdxf"));
    vextest::writeFile(dir.file("packages/ezdxf/__init__.py"), "class options:\n    use_matplotlib = False\n");
    Surroundings around;
    around.set("PYTHONPATH", dir.file("packages"));
    const vextest::CommandResult judged = vextest::runEzdxf({"-c", "print('judged')"});
    EXPECT_NE(judged.exitCode, 0);
    EXPECT_EQ(judged.output, "");
    EXPECT_NE(judged.errors.find("Debian's python3-ezdxf"), std::string::npos) << judged.errors;
}

}  // namespace
