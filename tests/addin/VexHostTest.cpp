/*
 * Runs the vexhost program as a child process through vextest::run and checks its exit code, its
 * error text and the trace lines it prints on standard output. traceNames turns the trace into the
 * list of host functions called, in call order. PublishedLooks unpacks a published package with a
 * short Python script, then walks its y3d stream to collect the untextured diffuse colours and the
 * texture image bytes. One test reads the add-in library's exported symbols with nm. The remaining
 * tests feed vexhost models, options and broken inputs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "rvx/y3dtk/BOpcodeColor.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/TestSupport.h"

namespace {

// Keeps the text between "host: " and the first '(' of each trace line; "host: ProMdlSave(x)"
// gives "ProMdlSave". Lines with no "host: " prefix are skipped.
std::vector<std::string> traceNames(const std::string& output) {
    std::vector<std::string> names;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "host: ") == 0) names.push_back(line.substr(6, line.find('(') - 6));
    return names;
}

// Puts the vexhost executable in front of ARGS; INPUT is fed to the child's standard input.
vextest::CommandResult vexhost(std::vector<std::string> args, const std::string& input = std::string()) {
    args.insert(args.begin(), VEX_VEXHOST);
    return vextest::run(args, input);
}

// What the package at PATH shows of its surfaces: the diffuse colour of
// each colour record that names no texture ("R G B"), and the bytes of each
// texture image (the thumbnail left out).
struct Looks {
    std::multiset<std::string> colours;
    std::multiset<std::string> textures;
};

Looks PublishedLooks(const std::string& path) {
    vextest::ScratchDir out;
    // The script writes the first member ending in .y3d to OUT/stream, and each ImageResource
    // whose role is not thumbnail to OUT/textureK, where K is that resource's index in the
    // descriptor.
    const vextest::CommandResult r = vextest::run(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "import xml.etree.ElementTree as E\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "names = z.namelist()\n"
         "open(sys.argv[2] + '/stream', 'wb').write(z.read([n for n in names if n.endswith('.y3d')][0]))\n"
         "d = E.fromstring(z.read([n for n in names if n.endswith('descriptor.xml')][0]))\n"
         "for k, i in enumerate(d.findall('.//{*}ImageResource')):\n"
         "    if i.get('role') != 'thumbnail': open('%s/texture%d' % (sys.argv[2], k), 'wb').write(z.read(i.get('href')))\n",
         path, out.path()});
    Looks looks;
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // On a failed unpack the empty Looks goes back, so the caller's comparisons fail instead of
    // reading files that were never written.
    if (r.exitCode != 0) return looks;
    // Every extracted file except "stream" is a texture image, so only its bytes are kept and not
    // its name.
    for (const std::string& name : vextest::folderNames(out.path()))
        if (name != "stream") looks.textures.insert(vextest::readText(out.file(name)));
    BStreamFileToolkit toolkit;
    const y3dtest::WalkResult walk =
        y3dtest::WalkBytes(toolkit, vextest::readFile(out.file("stream")), {0}, [&](BBaseOpcodeHandler& h, OpcodeStatus) {
            // Only records with the '"' opcode are treated as colour records and cast to TK_Color.
            if (h.Opcode() != '"') return;
            const auto& c = static_cast<TK_Color&>(h);
            // An empty channel-0 name means the colour names no texture, so only such colours are
            // counted.
            if (!c.channel[0].name.c_str()[0]) {
                std::ostringstream rgb;
                // The three channels are joined with spaces by default stream formatting, so "Kd 0
                // 1 0" comes out as "0 1 0".
                rgb << c.channel[0].rgb[0] << ' ' << c.channel[0].rgb[1] << ' ' << c.channel[0].rgb[2];
                looks.colours.insert(rgb.str());
            }
        });
    EXPECT_TRUE(walk.finished) << walk.message;
    return looks;
}

}  // namespace

TEST(AddinLibrary, ExportsOnlyTheHostEntryPoints) {
    if (!vextest::requireTool("nm")) return;
    const vextest::CommandResult nm = vextest::run({"nm", "-D", "--defined-only", VEX_ADDIN_LIBRARY});
    ASSERT_EQ(nm.exitCode, 0) << nm.errors;
    std::vector<std::string> symbols;
    std::istringstream in(nm.output);
    for (std::string line; std::getline(in, line);) {
        // The symbol name is the last space-separated field of each nm line.
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (name.compare(0, 2, "__") == 0 || name.compare(0, 1, "_") == 0) continue;  // tool-chain symbols
        symbols.push_back(name);
    }
    // Sorting makes the check independent of nm's output order, and the two names must be the only
    // ones left.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"user_initialize", "user_terminate"})) << nm.output;
}

TEST(VexHost, TracesRegistrationAndOffersTheCommandForADrawing) {
    vextest::ScratchDir dir;
    // The drawing is copied to a scratch folder because publishing writes its package beside the
    // model.
    std::filesystem::copy(vextest::dataPath("host/drawing"), dir.path(), std::filesystem::copy_options::recursive);
    const vextest::CommandResult r = vexhost({"--trace", dir.path()});
    const std::vector<std::string> names = traceNames(r.output);
    const std::vector<std::string> registration = {
        "ProWindowCurrentGet", "ProWindowMdlGet", "ProModeCurrentGet", "ProCmdActionAdd",
        "ProMenubarmenuPushbuttonAdd", "ProToolkitApplExecPathGet", "ProCmdIconSet", "ProCmdDesignate",
        "ProCmdAccessFuncAdd", "ProCmdAccessFuncRemove", "ProCmdAccessFuncAdd", "ProNotificationSet",
        "ProNotificationSet", "ProNotificationSet", "ProCmdCmdIdFind", "ProCmdBracketFuncAdd", "ProCmdCmdIdFind",
        "ProCmdBracketFuncAdd"};
    // This guard keeps begin() + 18 inside the trace; the registration list has exactly 18 calls.
    ASSERT_GE(names.size(), registration.size()) << r.output;
    // The registration calls must come first and in exactly this order, repeated calls included.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 18), registration);
    EXPECT_NE(r.errors.find("command PublishRVX available"), std::string::npos) << r.errors;
    EXPECT_NE(std::find(names.begin(), names.end(), "ProMdlSave"), names.end());
    // The unregistering call must be the last one traced.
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
    // Each case gives the exit code and a piece of the error text. Without --force an unavailable
    // command exits 3, and with it the host's message number is shown with exit 1.
    for (const Case& c : cases) {
        const vextest::CommandResult r = vexhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

TEST(VexHost, PasswordIsNeverPrinted) {
    const std::string secret = "Tr0ub4dor&3";
    vextest::ScratchDir dir;
    // "--password-file -" reads the password from standard input, and --trace is on so that a leak
    // into the trace would also be caught.
    const vextest::CommandResult r = vexhost({"--trace", "--password-file", "-", "--quality", "2", "--output",
                                              dir.file("shaft.rvx"), vextest::dataPath("host/part")},
                                             secret + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output.find(secret), std::string::npos);
    EXPECT_EQ(r.errors.find(secret), std::string::npos);
    // A password file that holds only an empty line is a usage error, exit 2.
    const vextest::CommandResult empty = vexhost({"--password-file", "-", vextest::dataPath("host/part")}, "\n");
    EXPECT_EQ(empty.exitCode, 2);
}

TEST(VexHost, MissingResourceLibraryGivesEmptyTexts) {
    vextest::ScratchDir dir;
    // The library is copied alone into a scratch folder, so nothing that normally lies beside it
    // is found there.
    const std::string copy = dir.file("libaddin.so");
    std::filesystem::copy_file(VEX_ADDIN_LIBRARY, copy);
    const vextest::CommandResult r = vexhost({"--addin", copy, "--force"});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    // The title text is missing, so "Publish RVX: " is followed directly by a line end.
    EXPECT_NE(r.errors.find("Publish RVX: \n"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("vexhost: message 301"), std::string::npos);
}

TEST(VexHost, TakesPartsAssembliesMeshesAndDrawingFiles) {
    vextest::ScratchDir dir, tmp;
    // TMPDIR is saved here and restored at the end, because setenv changes this test process and
    // every child it starts afterwards.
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
    // Links judged and named by their own names, to a file that is regular
    // by its status and whose read fails, and to a mesh named otherwise.
    std::filesystem::create_symlink("/proc/self/mem", dir.file("mem.obj"));
    std::filesystem::create_symlink("/proc/self/mem", dir.file("mem.stl"));
    vextest::writeFile(dir.file("star.data"), "v 0 1 0\nv 0.95 -0.31 0\nv -0.59 0.81 0\nv 0.59 0.81 0\n"
                                              "v -0.95 -0.31 0\n# a pentagram\nf 1 2 3 4 5\n");
    std::filesystem::create_symlink(dir.file("star.data"), dir.file("star.obj"));
    // All four corners of the face are the same point, so no face has corners that lie apart.
    vextest::writeFile(dir.file("point.obj"), "v 1 1 1\nv 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3 4\n");
    std::filesystem::create_directories(dir.file("linked"));
    vextest::writeFile(dir.file("linked/vexmodel.txt"), "type = PRT\nmesh = ../mem.obj\n");

    // Parts and assemblies are taken and offered the command (the save
    // dialog is cancelled: nothing is written beside the models).
    for (const std::string& model : {dir.file("wheel.STL"), dir.file("hub.obj"), dir.file("machine"),
                                     vextest::dataPath("host/part")}) {
        // --cancel cancels the save dialog, so the model is only taken and offered the command;
        // exit 2 would mean it was refused.
        const vextest::CommandResult r = vexhost({"--cancel", model});
        EXPECT_NE(r.exitCode, 2) << model << ": " << r.errors;
        EXPECT_NE(r.errors.find("command PublishRVX available"), std::string::npos) << model << ": " << r.errors;
    }
    // A DXF file is a drawing of one sheet, worked on in a private folder
    // that is gone afterwards; the user's folder gets the package only.
    const vextest::CommandResult drawing = vexhost({"--output", dir.file("plan.rvx"), dir.file("plan.dxf")});
    EXPECT_EQ(drawing.exitCode, 0) << drawing.errors;
    // The private working folder is made under TMPDIR, so an empty TMPDIR afterwards shows that it
    // was removed.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("plan.rvx")));
    // The source DXF must be left byte for byte unchanged.
    EXPECT_EQ(vextest::readText(dir.file("plan.dxf")), vextest::readText(vextest::dataPath("host/drawing/sheet1.dxf")));

    struct Refused {
        std::string model;
        std::string says;
    } refused[] = {{dir.file("notes.txt"), "not a model folder, nor an OBJ, STL or DXF file"},
                   {dir.file("broken"), "broken/vexmodel.txt:2: no such file or folder: \"../nothing.obj\""},
                   {dir.file("none.stl"), "none.stl: no such file"},
                   {dir.file("point.obj"), "point.obj: holds no face whose corners lie apart"},
                   {dir.file("mem.obj"), "vexhost: " + dir.file("mem.obj") + ": unreadable: Input/output error\n"},
                   {dir.file("mem.stl"), "vexhost: " + dir.file("mem.stl") + ": unreadable: Input/output error\n"},
                   {dir.file("linked"), "linked/vexmodel.txt:2: " +
                                            std::filesystem::canonical(dir.path()).string() +
                                            "/linked/../mem.obj: unreadable: Input/output error\n"}};
    // Every refused input exits 2 and names its reason; the link cases report the read error of
    // /proc/self/mem.
    for (const Refused& c : refused) {
        const vextest::CommandResult r = vexhost({c.model});
        EXPECT_EQ(r.exitCode, 2) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
    const vextest::CommandResult star = vexhost({"--cancel", dir.file("star.obj")});
    EXPECT_NE(star.errors.find("vexhost: " + dir.file("star.obj") +
                               ": line 7: a face crosses itself or is degenerate and is published as a fan"),
              std::string::npos)
        << star.errors;
    EXPECT_EQ(star.errors.find("star.data"), std::string::npos) << star.errors;
    // Restores TMPDIR as it was, or removes it if it was unset before.
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
}

// Every MTL file an "mtllib" line names gives its materials, in order: a
// name defined in two files takes its first definition, colour and maps
// alike, and each file that cannot be read is told on its own line.
TEST(VexHost, EveryMtlFileOfALineGivesItsMaterials) {
    // The test is skipped when the image tool is absent; it is needed to make the three texture
    // files.
    if (!vextest::requireTool("convert")) return;
    vextest::ScratchDir dir, tmp;
    // The folder is resolved because the "not read" message prints the resolved path.
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    const std::pair<const char*, const char*> images[] = {
        {"a.jpg", "gradient:red-blue"}, {"b.jpg", "gradient:green-white"}, {"c.jpg", "gradient:black-yellow"}};
    for (const auto& image : images)
        ASSERT_EQ(vextest::run({"convert", "-size", "8x8", image.second, dir.file(image.first)}).exitCode, 0);
    // "shared": green without a texture in a.mtl, yellow with c.jpg in b.mtl.
    vextest::writeFile(dir.file("a.mtl"), "newmtl one\nKd 1 0 0\nmap_Kd a.jpg\nnewmtl shared\nKd 0 1 0\n");
    vextest::writeFile(dir.file("b.mtl"), "newmtl two\nKd 0 0 1\nmap_Kd b.jpg\nnewmtl shared\nKd 1 1 0\nmap_Kd c.jpg\n");
    // Three faces are drawn: a quad in "one" (a.jpg), a quad in "two" (b.jpg) and a triangle in
    // "shared".
    const std::string mesh = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                             "usemtl one\nf 1/1 2/2 3/3 4/4\nusemtl two\nf 2/1 5/2 6/3 3/4\nusemtl shared\nf 5/1 7/2 6/3\n";
    const std::string a = vextest::readText(dir.file("a.jpg")), b = vextest::readText(dir.file("b.jpg")),
                      c = vextest::readText(dir.file("c.jpg"));
    struct Row {
        const char* mtllib;
        std::multiset<std::string> colours;
        std::multiset<std::string> textures;
        const char* told;  // the file not read, or none
    } rows[] = {
        {"mtllib a.mtl b.mtl\n", {"0 1 0"}, {a, b}, nullptr},
        {"mtllib a.mtl missing.mtl b.mtl\n", {"0 1 0"}, {a, b}, "missing.mtl"},
        {"mtllib a.mtl\nmtllib b.mtl\n", {"0 1 0"}, {a, b}, nullptr},
        {"mtllib b.mtl a.mtl\n", {}, {a, b, c}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mtllib);
        vextest::writeFile(dir.file("quad.obj"), row.mtllib + mesh);
        // The previous row's package is removed so that a failed run cannot be judged on a stale
        // file.
        std::filesystem::remove(dir.file("quad.rvx"));
        // TMPDIR is passed through env so this test leaves its own environment untouched.
        const vextest::CommandResult r = vextest::run({"env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--output",
                                                       dir.file("quad.rvx"), dir.file("quad.obj")});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        size_t told = 0;
        // Counts each " not read: " report; only the row naming missing.mtl may have one.
        for (size_t at = r.errors.find(" not read: "); at != std::string::npos; at = r.errors.find(" not read: ", at + 1))
            ++told;
        EXPECT_EQ(told, row.told ? 1u : 0u) << r.errors;
        if (row.told) {
            EXPECT_NE(r.errors.find("vexhost: materials " + folder + "/" + row.told + " not read: missing\n"),
                      std::string::npos)
                << r.errors;
        }
        const Looks looks = PublishedLooks(dir.file("quad.rvx"));
        EXPECT_EQ(looks.colours, row.colours);
        // The image multisets are compared with ==, and only their count is printed on failure, so
        // raw image bytes never reach the log.
        EXPECT_TRUE(looks.textures == row.textures) << looks.textures.size() << " textures";
    }
}
