// What scripts/publish runs, without its build: the host program publishing
// the sample drawing, its current sheet alone, and a drawing made of real
// DXF files of Debian's librecad-data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/addin/publish/PublishTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace publishtest;

namespace {

vextest::CommandResult Publish(const std::string& model, const std::string& output,
                               std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {VEX_VEXHOST, "--overwrite", "--output", output};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(model);
    return vextest::run(argv);
}

// A copy of the sample model in FOLDER/drawing.
std::string CopySample(const vextest::ScratchDir& folder) {
    const std::string model = folder.file("drawing");
    std::filesystem::copy(std::string(VEX_SAMPLES) + "/drawing", model, std::filesystem::copy_options::recursive);
    return model;
}

std::vector<std::string> TraceLines(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

// The sections of PACKAGE as "title plot-order", after judging it whole
// when JUDGE is set.
std::vector<std::string> JudgedSections(const std::string& package, bool judge = true) {
    vextest::ScratchDir extracted;
    const Census census = TakeCensus(package, extracted.path());
    if (judge) JudgePackage(package, census);
    std::vector<std::string> sections;
    for (const Section& section : census.sections) sections.push_back(section.title + " " + section.plotOrder);
    return sections;
}

}  // namespace

TEST(VexHostPublish, SamplePublishesThreeJudgedSheets) {
    vextest::ScratchDir dir;
    const std::string model = CopySample(dir);
    const std::vector<std::string> before = vextest::folderNames(model);
    const vextest::CommandResult r = Publish(model, dir.file("bracket.rvx"), {"--trace"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    EXPECT_NE(r.errors.find("vexhost: published " + dir.file("bracket.rvx")), std::string::npos) << r.errors;

    vextest::ScratchDir extracted;
    const Census census = TakeCensus(dir.file("bracket.rvx"), extracted.path());
    ASSERT_EQ(census.sections.size(), 3u);
    for (size_t i = 0; i < census.sections.size(); ++i) {
        EXPECT_EQ(census.sections[i].title, "Sheet:" + std::to_string(i + 1));
        EXPECT_EQ(census.sections[i].paper, "420x297");
        EXPECT_EQ(census.sections[i].mimes, "application/x-y2d,image/jpeg,text/xml");
    }
    JudgePackage(dir.file("bracket.rvx"), census);
    EXPECT_EQ(vextest::folderNames(model), before);

    // Per sheet the export runs with the two options set; the first comes back.
    const std::vector<std::string> options = TraceLines(r.output, "host: ProConfigoptSet(");
    ASSERT_EQ(options.size(), 9u) << r.output;
    for (size_t i = 0; i < options.size(); i += 3) {
        EXPECT_EQ(options[i], "host: ProConfigoptSet(u\"intf2d_out_enhanced_ents\", u\"NONE\") = 0");
        EXPECT_EQ(options[i + 1], "host: ProConfigoptSet(u\"dxf_out_stroke_text\", u\"Yes\") = 0");
        EXPECT_EQ(options[i + 2], "host: ProConfigoptSet(u\"intf2d_out_enhanced_ents\", u\"BOTH\") = 0");
    }
}

TEST(VexHostPublish, CurrentSheetAloneIsTheFirstSection) {
    vextest::ScratchDir dir;
    const std::string model = CopySample(dir);
    std::string text = vextest::readText(model + "/vexmodel.txt");
    text.replace(text.find("current sheet = 1"), 17, "current sheet = 2");
    vextest::writeFile(model + "/vexmodel.txt", text);
    const std::vector<std::string> before = vextest::folderNames(model);

    const vextest::CommandResult r = Publish(model, dir.file("current.rvx"), {"--sheets", "current"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    EXPECT_EQ(JudgedSections(dir.file("current.rvx")), std::vector<std::string>{"Sheet:2 1"});
    EXPECT_EQ(vextest::folderNames(model), before);
}

TEST(VexHostPublish, DrawingOfRealLibrecadFilesPublishes) {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", "librecad-data"});
    ASSERT_EQ(list.exitCode, 0) << "librecad-data is not installed (scripts/install-deps installs it)";
    const char* const wanted[] = {"/sheets/A3_1_draw.dxf", "/elektro/resistor/r12.dxf"};
    std::vector<std::string> files;
    for (const char* name : wanted) {
        std::istringstream in(list.output);
        for (std::string line; std::getline(in, line);)
            if (line.size() > std::strlen(name) && line.compare(line.size() - std::strlen(name), std::string::npos, name) == 0)
                files.push_back(line);
    }
    ASSERT_EQ(files.size(), 2u) << "librecad-data lacks the drawings this test publishes";

    vextest::ScratchDir dir;
    const std::string model = dir.file("real");
    std::filesystem::create_directories(model);
    for (size_t i = 0; i < files.size(); ++i)
        std::filesystem::copy_file(files[i], model + "/sheet" + std::to_string(i + 1) + ".dxf");
    vextest::writeFile(model + "/vexmodel.txt", "type = DRW\nname = real\nsheets = 2\n");

    const vextest::CommandResult r = Publish(model, dir.file("real.rvx"));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    vextest::ScratchDir extracted;
    const Census census = TakeCensus(dir.file("real.rvx"), extracted.path());
    ASSERT_EQ(census.sections.size(), 2u);
    // The sheet has no usable header extents: it frames what is painted,
    // the A3 border and the texts that reach past its right edge; the texts
    // turned up its left edge reach, as the frame measures texts (a font
    // height a character), a little past its top.
    const std::string& paper = census.sections[0].paper;
    const size_t x = paper.find('x');
    ASSERT_NE(x, std::string::npos) << paper;
    EXPECT_GE(std::stod(paper.substr(0, x)), 420.0) << paper;
    EXPECT_GE(std::stod(paper.substr(x + 1)), 297.0) << paper;
    EXPECT_LT(std::stod(paper.substr(x + 1)), 297.0 * 1.01) << paper;
    JudgePackage(dir.file("real.rvx"), census);
}

// A sheet that cannot be read is left out: the host names it with its file
// and reason, publishes the others and exits with 6.
TEST(VexHostPublish, RefusedMiddleSheetIsLeftOutAndNamed) {
    vextest::ScratchDir dir;
    const std::string model = CopySample(dir);
    vextest::writeFile(model + "/sheet2.dxf",
                       "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nWALLS\n6\nDASHED2\n0\nENDTAB\n"
                       "0\nENDSEC\n0\nEOF\n");
    const vextest::CommandResult r = Publish(model, dir.file("left-out.rvx"));
    ASSERT_EQ(r.exitCode, 6) << r.output << r.errors;
    EXPECT_NE(r.errors.find("vexhost: sheet 2 (sheet2.dxf): line 10: layer \"WALLS\" names line type \"DASHED2\", "
                            "which the LTYPE table does not define\n"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("with sheets left out"), std::string::npos) << r.errors;

    EXPECT_EQ(JudgedSections(dir.file("left-out.rvx")), (std::vector<std::string>{"Sheet:1 1", "Sheet:3 2"}));

    // No sheet readable: nothing written, message 306 with its reason.
    vextest::writeFile(model + "/sheet1.dxf", vextest::readText(model + "/sheet2.dxf"));
    vextest::writeFile(model + "/sheet3.dxf", vextest::readText(model + "/sheet2.dxf"));
    const vextest::CommandResult none = Publish(model, dir.file("none.rvx"));
    EXPECT_EQ(none.exitCode, 1) << none.errors;
    EXPECT_NE(none.errors.find("vexhost: message 306: No sheet of the drawing could be read"), std::string::npos)
        << none.errors;
    EXPECT_NE(none.errors.find("vexhost: sheet 3 (sheet3.dxf): line 10:"), std::string::npos) << none.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.rvx")));
}

// Files that are no DXF file, as a sheet beside a good one: each is left out
// as "not a DXF file" with the line where reading stopped (status 6); alone,
// nothing is written (status 1). Minimal drawings, drawings that begin with
// comments or a byte-order mark or end in words after their "0 EOF"
// publish; a drawing whose "0 EOF" falls inside a section is left out.
TEST(VexHostPublish, FilesThatAreNoDxfAreLeftOut) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string png = dir.file("image.png");
    const vextest::CommandResult made = vextest::run(
        {vextest::kPython, "-c",
         "import sys, struct, zlib\n"
         "def chunk(kind, data):\n"
         "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
         "rows = b''.join(b'\\0' + b'\\xff\\0\\0' * 8 for _ in range(8))\n"
         "header = chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0))\n"
         "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + header"
         " + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n",
         png});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    auto random = [](unsigned seed) {
        std::mt19937 bytes(seed);
        std::string text(5000, '\0');
        for (char& c : text) c = static_cast<char>(bytes() & 0xFF);
        return text;
    };
    const std::string minimal = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;  // empty: the sheet publishes
    } cases[] = {
        {"random bytes 1", random(1), "line 1: not a DXF file (its first line is no group code)"},
        {"random bytes 2", random(2), "line 1: not a DXF file (its first line is no group code)"},
        {"random bytes 3", random(3), "line 1: not a DXF file (its first line is no group code)"},
        {"text", "Shopping list\napples\npears\n", "line 1: not a DXF file (its first line is no group code)"},
        {"blanks", std::string(300, ' ') + "\n\n   \n", "line 1: not a DXF file (its first line is no group code)"},
        {"PNG", vextest::readText(png), "line 1: not a DXF file (its first line is no group code)"},
        {"pairs without a section", "0\nEOF\n", "line 2: not a DXF file (it holds no section)"},
        {"minimal", minimal, ""},
        {"comments first", "999\nmade by hand\n999\nsecond comment\n" + minimal, ""},
        {"byte-order mark", "\xEF\xBB\xBF" + minimal, ""},
        {"words after EOF", minimal + "Checked by R.\n", ""},
        {"EOF inside ENTITIES", "0\nSECTION\n2\nENTITIES\n0\nEOF\nnotes\n",
         "line 6: the file ends inside its ENTITIES section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = dir.file(std::string("model-") + c.what);
        std::filesystem::create_directories(model);
        vextest::writeFile(model + "/sheet1.dxf",
                           "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n0\nENDSEC\n0\nEOF\n");
        vextest::writeFile(model + "/sheet2.dxf", c.bytes);
        vextest::writeFile(model + "/vexmodel.txt", "type = DRW\nname = x\nsheets = 2\n");
        const std::string beside = dir.file(std::string("beside-") + c.what + ".rvx");
        const vextest::CommandResult r = Publish(model, beside);
        if (!*c.reason) {
            EXPECT_EQ(r.exitCode, 0) << r.errors;
            EXPECT_EQ(JudgedSections(beside, false), (std::vector<std::string>{"Sheet:1 1", "Sheet:2 2"}));
        } else {
            EXPECT_EQ(r.exitCode, 6) << r.errors;
            EXPECT_NE(r.errors.find(std::string("vexhost: sheet 2 (sheet2.dxf): ") + c.reason + "\n"),
                      std::string::npos)
                << r.errors;
            EXPECT_EQ(JudgedSections(beside, false), std::vector<std::string>{"Sheet:1 1"});
        }
        // The file alone.
        std::filesystem::rename(model + "/sheet2.dxf", model + "/sheet1.dxf");
        vextest::writeFile(model + "/vexmodel.txt", "type = DRW\nname = x\nsheets = 1\n");
        const std::string alone = dir.file(std::string("alone-") + c.what + ".rvx");
        const vextest::CommandResult one = Publish(model, alone);
        EXPECT_EQ(one.exitCode, *c.reason ? 1 : 0) << one.errors;
        EXPECT_EQ(std::filesystem::exists(alone), !*c.reason);
    }
}

// A published sheet that does not draw everything it holds gets a line of
// counts by kind, each block once, in sheet order with the sheets left out;
// a sheet that draws everything gets none, and the status is as without.
// Texts lost are counted too: on a sheet some 10.7 million units across (a
// text in a tilted plane lies that far off) six texts of height 1 are a
// quarter of a logical unit high, and a fit text of height 1,000 stretched
// over five million units is drawn at 64 times its width, short.
TEST(VexHostPublish, SheetsThatDoNotDrawEverythingAreCounted) {
    const std::string drawn = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n"
                              "0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n2\n0\nENDSEC\n0\nEOF\n";
    // Block TAG holds a line and an INSERT of PIN with its ATTRIB, and is
    // inserted twice beside an ELLIPSE and a POINT.
    const std::string notDrawn =
        "0\nSECTION\n2\nBLOCKS\n"
        "0\nBLOCK\n8\n0\n2\nPIN\n70\n0\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n"
        "0\nBLOCK\n8\n0\n2\nTAG\n70\n0\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n2\n21\n0\n"
        "0\nINSERT\n8\n0\n66\n1\n2\nPIN\n10\n0\n20\n1\n0\nATTRIB\n8\n0\n10\n0\n20\n1\n40\n1\n1\nP-1\n2\nNO\n"
        "0\nSEQEND\n8\n0\n0\nENDBLK\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n"
        "0\nELLIPSE\n8\n0\n10\n5\n20\n5\n11\n3\n21\n0\n40\n0.5\n0\nPOINT\n8\n0\n10\n1\n20\n1\n"
        "0\nINSERT\n8\n0\n2\nTAG\n10\n0\n20\n0\n0\nINSERT\n8\n0\n2\nTAG\n10\n8\n20\n8\n"
        "0\nENDSEC\n0\nEOF\n";
    std::string texts = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 6; ++i)
        texts += "0\nTEXT\n8\n0\n10\n" + std::to_string(i * 10) + "\n20\n0\n40\n1\n1\nlabel\n";
    texts += "0\nTEXT\n8\n0\n10\n10700000\n20\n0\n40\n100000\n1\nfar\n210\n0.6\n220\n0\n230\n0.8\n"
             "0\nTEXT\n8\n0\n10\n0\n20\n-1000000\n40\n1000\n72\n5\n11\n5000000\n21\n-1000000\n1\nfit\n"
             "0\nENDSEC\n0\nEOF\n";
    const struct {
        const char* what;
        std::vector<std::string> sheets;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {"a sheet that draws everything", {drawn}, 0, {}},
        {"an ELLIPSE, a POINT and a block's ATTRIB", {notDrawn, drawn}, 0,
         {"vexhost: sheet 1 (sheet1.dxf): not drawn: 1 ATTRIB, 1 ELLIPSE, 1 POINT"}},
        {"beside a sheet left out", {notDrawn, "Shopping list\n", drawn}, 6,
         {"vexhost: sheet 1 (sheet1.dxf): not drawn: 1 ATTRIB, 1 ELLIPSE, 1 POINT",
          "vexhost: sheet 2 (sheet2.dxf): line 1: not a DXF file (its first line is no group code)"}},
        {"texts too small for the sheet and past the width scale", {drawn, texts}, 0,
         {"vexhost: sheet 2 (sheet2.dxf): not drawn: 6 texts too small for the sheet, 1 text past the width scale"}},
    };
    vextest::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = dir.file(c.what);
        std::filesystem::create_directories(model);
        for (size_t i = 0; i < c.sheets.size(); ++i)
            vextest::writeFile(model + "/sheet" + std::to_string(i + 1) + ".dxf", c.sheets[i]);
        vextest::writeFile(model + "/vexmodel.txt",
                           "type = DRW\nname = x\nsheets = " + std::to_string(c.sheets.size()) + "\n");
        const vextest::CommandResult r = Publish(model, dir.file(std::string(c.what) + ".rvx"));
        EXPECT_EQ(r.exitCode, c.status) << r.errors;
        EXPECT_EQ(TraceLines(r.errors, "vexhost: sheet "), c.lines) << r.errors;
    }
}

// Dimensions' definition points and attributes that would not show are
// no losses: a sheet of dimensions alone gets no line, and an INSERT's
// ATTRIBs count only where their layer shows them. Model-space ATTDEFs are
// counted.
TEST(VexHostPublish, DefinitionPointsAndHiddenAttributesAreNotCounted) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    vextest::ScratchDir dir;
    const std::string model = dir.file("drawing");
    std::filesystem::create_directories(model);
    // Sheet 1: ezdxf's linear, aligned, radius and angular dimensions, each
    // drawn into its block with its definition points on layer Defpoints.
    const char* const script = R"(
import sys, ezdxf
doc = ezdxf.new("R2000", setup=True)
msp = doc.modelspace()
msp.add_linear_dim(base=(5, 3), p1=(0, 0), p2=(10, 0)).render()
msp.add_aligned_dim(p1=(0, 5), p2=(8, 11), distance=2).render()
msp.add_radius_dim(center=(20, 0), radius=4, angle=45).render()
msp.add_angular_dim_2l(base=(35, 5), line1=((30, 0), (40, 0)), line2=((30, 0), (38, 6))).render()
doc.saveas(sys.argv[1])
)";
    const vextest::CommandResult made = vextest::runEzdxf({"-c", script, model + "/sheet1.dxf"});
    ASSERT_EQ(made.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): " << made.errors;
    const std::string tables =
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nCONTINUOUS\n70\n0\n72\n65\n73\n0\n40\n0\n"
        "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
        "0\nLAYER\n2\nOff\n70\n0\n62\n-1\n6\nCONTINUOUS\n0\nENDTAB\n"
        "0\nTABLE\n2\nDIMSTYLE\n0\nDIMSTYLE\n2\nSTANDARD\n70\n0\n41\n0.18\n140\n0.18\n0\nENDTAB\n0\nENDSEC\n";
    const std::string block = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nTAG\n70\n2\n10\n0\n20\n0\n"
                              "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n2\n21\n0\n"
                              "0\nATTDEF\n8\n0\n10\n0\n20\n1\n40\n1\n1\n\n2\nNO\n3\nNumber\n70\n0\n"
                              "0\nENDBLK\n0\nENDSEC\n";
    // An INSERT of TAG on LAYER with two layer-0 ATTRIBs.
    auto tagged = [&](const std::string& layer) {
        return tables + block + "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n" + layer +
               "\n66\n1\n2\nTAG\n10\n0\n20\n0\n"
               "0\nATTRIB\n8\n0\n10\n0\n20\n1\n40\n1\n1\nP-1\n2\nNO\n70\n0\n"
               "0\nATTRIB\n8\n0\n10\n0\n20\n2\n40\n1\n1\nright\n2\nSIDE\n70\n0\n"
               "0\nSEQEND\n8\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";
    };
    const std::string sheets[] = {
        // Sheet 2: a DIMENSION without a block, drawn into one the drawing
        // generates with its definition points.
        tables + "0\nSECTION\n2\nENTITIES\n0\nDIMENSION\n8\n0\n3\nSTANDARD\n10\n5\n20\n3\n13\n0\n23\n0\n"
                 "14\n10\n24\n0\n70\n0\n1\n10\n0\nENDSEC\n0\nEOF\n",
        tagged("Off"),  // sheet 3
        tagged("0"),    // sheet 4
        // Sheet 5: an ATTDEF of the model space beside a LINE.
        tables + "0\nSECTION\n2\nENTITIES\n0\nATTDEF\n8\n0\n10\n0\n20\n1\n40\n1\n1\nx\n2\nTAG\n3\nTag\n70\n0\n"
                 "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n",
    };
    for (size_t i = 0; i < std::size(sheets); ++i)
        vextest::writeFile(model + "/sheet" + std::to_string(i + 2) + ".dxf", sheets[i]);
    vextest::writeFile(model + "/vexmodel.txt", "type = DRW\nname = x\nsheets = 5\n");
    const vextest::CommandResult r = Publish(model, dir.file("drawing.rvx"));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(TraceLines(r.errors, "vexhost: sheet "),
              (std::vector<std::string>{"vexhost: sheet 4 (sheet4.dxf): not drawn: 2 ATTRIB",
                                        "vexhost: sheet 5 (sheet5.dxf): not drawn: 1 ATTDEF"}))
        << r.errors;
}

// A dimension whose generated geometry reaches past the sheet's logical
// range (a two-line angular one whose arc point lies at the far end of the
// doubles) is left out and told; the rest of its sheet publishes, and so
// does a sheet with a huge ARC beside a LINE that reaches its end.
TEST(VexHostPublish, DimensionsPastTheLogicalRangeAreToldAndTheSheetPublishes) {
    const std::string tables = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nDIMSTYLE\n0\nDIMSTYLE\n2\nSTANDARD\n70\n0\n"
                               "41\n0.18\n140\n0.18\n0\nENDTAB\n0\nENDSEC\n";
    auto angular = [&](const std::string& far) {
        return tables + "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n"
                        "0\nDIMENSION\n8\n0\n3\nSTANDARD\n70\n2\n13\n0\n23\n0\n14\n10\n24\n0\n10\n0\n20\n0\n"
                        "15\n10\n25\n10\n16\n" + far + "\n26\n" + far + "\n0\nENDSEC\n0\nEOF\n";
    };
    const std::string sheets[] = {
        angular("1e308"),
        angular("-1e308"),
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1e10\n21\n5\n"
        "0\nARC\n8\n0\n10\n0\n20\n0\n40\n1e308\n50\n45\n51\n112.5\n0\nENDSEC\n0\nEOF\n",
        angular("20"),
    };
    vextest::ScratchDir dir;
    const std::string model = dir.file("drawing");
    std::filesystem::create_directories(model);
    for (size_t i = 0; i < std::size(sheets); ++i)
        vextest::writeFile(model + "/sheet" + std::to_string(i + 1) + ".dxf", sheets[i]);
    vextest::writeFile(model + "/vexmodel.txt", "type = DRW\nname = x\nsheets = 4\n");
    const std::string output = dir.file("drawing.rvx");
    const vextest::CommandResult r = Publish(model, output);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(TraceLines(r.errors, "vexhost: sheet "),
              (std::vector<std::string>{"vexhost: sheet 1 (sheet1.dxf): not drawn: 1 DIMENSION",
                                        "vexhost: sheet 2 (sheet2.dxf): not drawn: 1 DIMENSION"}))
        << r.errors;
    EXPECT_EQ(JudgedSections(output),
              (std::vector<std::string>{"Sheet:1 1", "Sheet:2 2", "Sheet:3 3", "Sheet:4 4"}));
}

TEST(VexHostPublish, HelpDocumentsTheExitStatuses) {
    const vextest::CommandResult r = vextest::run({VEX_VEXHOST, "--help"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("6 published with sheets left out"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sheet N (FILE): REASON"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sheet N (FILE): not drawn: 12 ELLIPSE, 3 POINT'"), std::string::npos)
        << r.output;
}
