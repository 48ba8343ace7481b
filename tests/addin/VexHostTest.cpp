#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/testlib/TestSupport.h"

namespace {

std::vector<std::string> traceNames(const std::string& output) {
    std::vector<std::string> names;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "host: ") == 0) names.push_back(line.substr(6, line.find('(') - 6));
    return names;
}

vextest::CommandResult vexhost(std::vector<std::string> args, const std::string& input = std::string()) {
    args.insert(args.begin(), VEX_VEXHOST);
    return vextest::run(args, input);
}

}  // namespace

TEST(AddinLibrary, ExportsOnlyTheHostEntryPoints) {
    if (!vextest::requireTool("nm")) return;
    const vextest::CommandResult nm = vextest::run({"nm", "-D", "--defined-only", VEX_ADDIN_LIBRARY});
    ASSERT_EQ(nm.exitCode, 0) << nm.errors;
    std::vector<std::string> symbols;
    std::istringstream in(nm.output);
    for (std::string line; std::getline(in, line);) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (name.compare(0, 2, "__") == 0 || name.compare(0, 1, "_") == 0) continue;  // tool-chain symbols
        symbols.push_back(name);
    }
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"user_initialize", "user_terminate"})) << nm.output;
}

TEST(VexHost, TracesRegistrationAndOffersTheCommandForADrawing) {
    vextest::ScratchDir dir;
    std::filesystem::copy(vextest::dataPath("host/drawing"), dir.path(), std::filesystem::copy_options::recursive);
    const vextest::CommandResult r = vexhost({"--trace", dir.path()});
    const std::vector<std::string> names = traceNames(r.output);
    const std::vector<std::string> registration = {
        "ProWindowCurrentGet", "ProWindowMdlGet", "ProModeCurrentGet", "ProCmdActionAdd",
        "ProMenubarmenuPushbuttonAdd", "ProToolkitApplExecPathGet", "ProCmdIconSet", "ProCmdDesignate",
        "ProCmdAccessFuncAdd", "ProCmdAccessFuncRemove", "ProCmdAccessFuncAdd", "ProNotificationSet",
        "ProNotificationSet", "ProNotificationSet", "ProCmdCmdIdFind", "ProCmdBracketFuncAdd", "ProCmdCmdIdFind",
        "ProCmdBracketFuncAdd"};
    ASSERT_GE(names.size(), registration.size()) << r.output;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 18), registration);
    EXPECT_NE(r.errors.find("command PublishRVX available"), std::string::npos) << r.errors;
    EXPECT_NE(std::find(names.begin(), names.end(), "ProMdlSave"), names.end());
    EXPECT_EQ(names.back(), "ProNotificationUnset");
    // The drawing is published under the proposed name beside the model.
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find("vexhost: published"), std::string::npos) << r.errors;
}

TEST(VexHost, RefusesWithoutModelOrForOtherModels) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{}, 3, "command PublishRVX not available"},
        {{vextest::dataPath("host/sketch")}, 3, "command PublishRVX not available"},
        {{"--force"}, 1, "vexhost: message 301"},
        {{"--force", vextest::dataPath("host/sketch")}, 1, "vexhost: message 303"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--sheets", "some"}, 2, "--sheets takes all or current"},
        {{vextest::dataPath("host")}, 2, "vexmodel.txt: cannot read the model file"},
        {{"--addin", "/nonexistent/libaddin.so"}, 5, "cannot load the add-in"},
    };
    for (const Case& c : cases) {
        const vextest::CommandResult r = vexhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

TEST(VexHost, PasswordIsNeverPrinted) {
    const std::string secret = "Tr0ub4dor&3";
    vextest::ScratchDir dir;
    const vextest::CommandResult r = vexhost({"--trace", "--password-file", "-", "--quality", "2", "--output",
                                              dir.file("shaft.rvx"), vextest::dataPath("host/part")},
                                             secret + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output.find(secret), std::string::npos);
    EXPECT_EQ(r.errors.find(secret), std::string::npos);
    const vextest::CommandResult empty = vexhost({"--password-file", "-", vextest::dataPath("host/part")}, "\n");
    EXPECT_EQ(empty.exitCode, 2);
}

TEST(VexHost, MissingResourceLibraryGivesEmptyTexts) {
    vextest::ScratchDir dir;
    const std::string copy = dir.file("libaddin.so");
    std::filesystem::copy_file(VEX_ADDIN_LIBRARY, copy);
    const vextest::CommandResult r = vexhost({"--addin", copy, "--force"});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_NE(r.errors.find("Publish RVX: \n"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("vexhost: message 301"), std::string::npos);
}

TEST(VexHost, TakesPartsAssembliesMeshesAndDrawingFiles) {
    vextest::ScratchDir dir, tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    vextest::writeFile(dir.file("wheel.STL"), "solid w\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                              "vertex 0 1 0\nendloop\nendfacet\nendsolid w\n");
    vextest::writeFile(dir.file("hub.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::filesystem::create_directories(dir.file("machine"));
    vextest::writeFile(dir.file("machine/vexmodel.txt"),
                       "type = ASM\ncomponent 1 = ../hub.obj\ncomponent 2 = ../wheel.STL 1 0 0 0 0 1 0 0 0 0 1 0 0 0 9 1\n");
    std::filesystem::create_directories(dir.file("broken"));
    vextest::writeFile(dir.file("broken/vexmodel.txt"), "type = ASM\ncomponent 1 = ../nothing.obj\n");
    std::filesystem::copy_file(vextest::dataPath("host/drawing/sheet1.dxf"), dir.file("plan.dxf"));

    // Parts and assemblies are taken and offered the command (the save
    // dialog is cancelled: nothing is written beside the models).
    for (const std::string& model : {dir.file("wheel.STL"), dir.file("hub.obj"), dir.file("machine"),
                                     vextest::dataPath("host/part")}) {
        const vextest::CommandResult r = vexhost({"--cancel", model});
        EXPECT_NE(r.exitCode, 2) << model << ": " << r.errors;
        EXPECT_NE(r.errors.find("command PublishRVX available"), std::string::npos) << model << ": " << r.errors;
    }
    // A DXF file is a drawing of one sheet, worked on in a private folder
    // that is gone afterwards; the user's folder gets the package only.
    const vextest::CommandResult drawing = vexhost({"--output", dir.file("plan.rvx"), dir.file("plan.dxf")});
    EXPECT_EQ(drawing.exitCode, 0) << drawing.errors;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("plan.rvx")));
    EXPECT_EQ(vextest::readText(dir.file("plan.dxf")), vextest::readText(vextest::dataPath("host/drawing/sheet1.dxf")));

    struct Refused {
        std::string model;
        const char* says;
    } refused[] = {{dir.file("notes.txt"), "not a model folder, nor an OBJ, STL or DXF file"},
                   {dir.file("broken"), "broken/vexmodel.txt:2: no such file or folder: \"../nothing.obj\""},
                   {dir.file("none.stl"), "none.stl: no such file"}};
    for (const Refused& c : refused) {
        const vextest::CommandResult r = vexhost({c.model});
        EXPECT_EQ(r.exitCode, 2) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
}
