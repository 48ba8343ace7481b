// Parts and assemblies from model folders and single files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
#include "platform/host/ModelFiles.h"
#include "platform/text/WideText.h"
#include "tests/testlib/TestSupport.h"

using namespace vexhost;

namespace {

// The smallest OBJ mesh: three vertices and one face. The tests read it as a part of exactly one
// surface.
const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// An ASCII STL holding the same triangle as kTriangle, as a single facet. The assembly and session
// tests use it as a second mesh format.
const char kFacet[] =
    "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n";

// FOLDER/vexmodel.txt with TEXT, the folder made first.
void writeModel(const std::string& folder, const std::string& text) {
    // Creating the folders first lets callers name folders that do not exist yet. It is also
    // harmless when the folder is the scratch directory itself or is written a second time.
    std::filesystem::create_directories(folder);
    vextest::writeFile(folder + "/" + kModelFileName, text);
}

// Runs a read and returns the message of any std::runtime_error it throws, or the word "accepted"
// if it returns. Other exception types pass through, so they fail the test instead of passing as a
// message.
std::string failure(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

// Searches the model's features by identifier. It dereferences model.solid without a check, so the
// model must have a solid. Throwing on a missing identifier makes the failure name that
// identifier.
const Feature& componentOf(const HostModel& model, int id) {
    for (const Feature& f : model.solid->features)
        if (f.id == id) return f;
    throw std::runtime_error("no component " + std::to_string(id));
}

}  // namespace

TEST(ModelFiles, PartFolderReadsItsMeshUnitsAndMaterial) {
    vextest::ScratchDir dir;
    // The mesh lies outside the part folder. The model file reaches it with a "../" path, which is
    // resolved against the part folder.
    vextest::writeFile(dir.file("bolt.obj"), kTriangle);
    // "units" takes a length unit, then a mass unit. The exact comparison of density with 0.283
    // checks that the text is parsed to the same double as the literal.
    writeModel(dir.file("part"), "type = PRT\nname = bolt\nmesh = ../bolt.obj\nunits = in lbm\nmaterial = STEEL\n"
                                 "density = 0.283\n");
    const HostModel part = readModelFolder(dir.file("part"), nullptr, nullptr);
    EXPECT_EQ(part.name, "bolt");
    EXPECT_EQ(part.typeText, "PRT");
    ASSERT_TRUE(part.solid);
    // The one face of kTriangle gives one surface.
    EXPECT_EQ(part.solid->surfaces.size(), 1u);
    EXPECT_EQ(part.solid->lengthUnit, "in");
    EXPECT_EQ(part.solid->massUnit, "lbm");
    EXPECT_EQ(part.solid->material, "STEEL");
    EXPECT_EQ(part.solid->density, 0.283);

    // Without a mesh the part is empty; the drawing keys still work.
    const HostModel empty = readModelFolder(vextest::dataPath("host/part"), nullptr, nullptr);
    EXPECT_EQ(empty.name, "shaft");
    ASSERT_TRUE(empty.solid);
    EXPECT_TRUE(empty.solid->surfaces.empty());
    EXPECT_EQ(empty.solid->lengthUnit, "mm");
}

TEST(ModelFiles, AssemblyFolderPlacesItsComponents) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("bolt.obj"), kTriangle);
    // The blanks in this file name force the quoted form used for component 14.
    vextest::writeFile(dir.file("plate with blanks.stl"), kFacet);
    writeModel(dir.file("sub"), "type = ASM\ncomponent 1 = ../bolt.obj\ncomponent 2 = NULLPRT\n");
    // A placement is 16 numbers read row by row into a 4 x 4 matrix, with the translation in the
    // last row. Here that row is "5 6 7 1", so placement[3][0] is 5 and placement[3][2] is 7. Runs
    // of blanks between the numbers are accepted. A component with no numbers gets the identity
    // matrix.
    writeModel(dir.file("top"),
               "type = ASM\nname = machine\nversion = 3\n"
               "component 10 = ../bolt.obj 1 0 0 0  0 1 0 0  0 0 1 0  5 6 7 1\n"
               "component 11 = ../bolt.obj\n"
               "component 12 = ../sub 0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1\n"
               "component 13 = NULLPRT unplaced\n"
               "component 14 = \"../plate with blanks.stl\" unplaced\n");
    const HostModel top = readModelFolder(dir.file("top"), nullptr, nullptr);
    EXPECT_EQ(top.name, "machine");
    EXPECT_EQ(top.version, 3);
    // Five component lines give five features. The word "unplaced" does not drop a component; it
    // only sets its flag.
    ASSERT_EQ(top.solid->features.size(), 5u);
    const Feature& placed = componentOf(top, 10);
    EXPECT_EQ(placed.type, kFeatureComponent);
    EXPECT_EQ(placed.model->name, "bolt");
    EXPECT_EQ(placed.model->typeText, "PRT");
    // A mesh file's model takes the folder that holds the file as its directory, with a trailing
    // slash.
    EXPECT_EQ(placed.model->directory, dir.path() + "/");
    EXPECT_EQ(placed.placement[3][0], 5.0);
    EXPECT_EQ(placed.placement[3][2], 7.0);
    EXPECT_FALSE(placed.unplaced);
    EXPECT_EQ(componentOf(top, 11).placement, identityMatrix());
    // Naming the same file twice reads it once. Both components point at one shared model object.
    EXPECT_EQ(componentOf(top, 11).model, placed.model);  // one file, one model
    const Feature& sub = componentOf(top, 12);
    EXPECT_EQ(sub.model->typeText, "ASM");
    EXPECT_EQ(sub.placement[1][0], -1.0);
    // The sharing reaches into the nested folder: sub's component 1 names the same bolt.obj and
    // gets the same model as the top's component 10.
    EXPECT_EQ(componentOf(*sub.model, 1).model, placed.model);  // shared below too
    EXPECT_EQ(componentOf(*sub.model, 2).model->name, "NULLPRT");
    EXPECT_EQ(componentOf(*sub.model, 2).model, componentOf(top, 13).model);
    EXPECT_TRUE(componentOf(top, 13).unplaced);
    // A mesh model is named after its file name without the extension. The surrounding quotes are
    // not part of that name.
    EXPECT_EQ(componentOf(top, 14).model->name, "plate with blanks");

    // The host sees one handle per model and the placements through the component paths.
    ScriptedSession session;
    // The session becomes the current host so the free Pro* calls below answer from it. It is
    // cleared at the end so later tests do not see it.
    HostSession::setCurrent(&session);
    const ProMdl handle = session.openModel(top);
    ProAsmcomppath path{};
    // The path runs from the top assembly through component 12, then component 1 inside sub.
    const int ids[] = {12, 1};
    ASSERT_EQ(ProAsmcomppathInit(handle, ids, 2, &path), kHostOk);
    ProMatrix m;
    // Component 12's first row is (0 1 0 0) and sub's component 1 has the identity placement.
    // Composing them keeps that row, so m[0][1] is 1.
    ASSERT_EQ(ProAsmcomppathTrfGet(&path, 1, m), kHostOk);
    EXPECT_EQ(m[0][1], 1.0);
    // Components 10 and 11 both name bolt.obj. With one model, the host gives one handle, so a and
    // b must be equal.
    ProAsmcomp first{kItemFeature, 10, handle}, second{kItemFeature, 11, handle};
    ProMdl a = nullptr, b = nullptr;
    ASSERT_EQ(ProAsmcompMdlGet(&first, &a), kHostOk);
    ASSERT_EQ(ProAsmcompMdlGet(&second, &b), kHostOk);
    EXPECT_EQ(a, b);
    HostSession::setCurrent(nullptr);
}

// Each case gives a model file's text, the 1-based line the error must name, and a piece of the
// message. The 1e999 case overflows a double to infinity. The 1e-50 case has a determinant of
// 1e-150, and 1e-50 itself is below the smallest float, so it becomes 0 as a float. The 1e38 case
// moves the unit triangle's x up to 4e38, past 3.4e38. The sub case multiplies sub's inner 1e20
// scale by another 1e20, giving 1e40. The "b" case comes from two different files with the same
// stem.
TEST(ModelFiles, BrokenModelFilesNameFileAndLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"type = ASM\ncomponent 1 = b.obj\ncomponent 1 = b.obj\n", 3, "a second component 1"},
        {"type = ASM\ncomponent x = b.obj\n", 2, "identifier must be a whole number"},
        {"type = ASM\ncomponent 0 = b.obj\n", 2, "identifier must be a whole number"},
        {"type = ASM\ncomponent 1 = b.obj 1 0 0\n", 2, "a placement takes 16 numbers, found 3 words"},
        {"type = ASM\ncomponent 1 = b.obj 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 nan\n", 2, "placement value 16"},
        {"type = ASM\ncomponent 1 = b.obj 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1e999\n", 2, "placement value 16"},
        {"type = ASM\ncomponent 1 = b.obj 1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1\n", 2, "last column must be 0 0 0 1"},
        // What the stream would carry as floats: no infinity, no flattened component.
        {"type = ASM\ncomponent 1 = b.obj 1 0 0 0 0 1 0 0 0 0 1 0 1e300 0 0 1\n", 2,
         "placement value 13 is out of single-precision range (beyond 3.4e38): \"1e300\""},
        {"type = ASM\ncomponent 1 = b.obj\ncomponent 4 = b.obj 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n", 3,
         "the placement of component 4 has a 3 x 3 part of determinant 0"},
        {"type = ASM\ncomponent 2 = b.obj 1 2 3 0 2 4 6 0 0 0 1 0 5 5 5 1\n", 2,
         "the placement of component 2 has a 3 x 3 part of determinant 0"},
        {"type = ASM\ncomponent 3 = b.obj 1e-50 0 0 0 0 1e-50 0 0 0 0 1e-50 0 0 0 0 1\n", 2,
         "the placement of component 3 has a 3 x 3 part of determinant 0"},
        {"type = ASM\ncomponent 1 = b.obj 1e38 0 0 0 0 1 0 0 0 0 1 0 3e38 0 0 1\n", 2,
         "the placement of component 1 moves the component's geometry out of single-precision range"},
        {"type = ASM\ncomponent 1 = sub 1e20 0 0 0 0 1e20 0 0 0 0 1e20 0 0 0 0 1\n", 2,
         "the placement of component 1 gives a part of the component a matrix out of single-precision range"},
        {"type = ASM\ncomponent 1 = \"b.obj\n", 2, "no closing quote"},
        {"type = ASM\ncomponent 1 = missing.obj\n", 2, "no such file or folder"},
        {"type = ASM\ncomponent 1 = notes.txt\n", 2, "neither a mesh file"},
        {"type = ASM\ncomponent 1 = bad.stl\n", 2, "bad.stl: too short to be an STL file"},
        {"type = ASM\ncomponent 1 = .\n", 2, "components may not form a cycle"},
        {"type = ASM\ncomponent 1 = drawing\n", 2, "neither a part nor an assembly"},
        {"type = ASM\ncomponent 1 = b.obj\ncomponent 2 = other/b.obj\n", 3, "the model name \"b\" (PRT) is also that of"},
        {"type = ASM\nmesh = b.obj\n", 2, "an assembly is made of components, not a mesh"},
        {"type = PRT\ncomponent 1 = b.obj\n", 2, "only assemblies have components"},
        {"type = PRT\nmesh = notes.txt\n", 2, "must name an OBJ or STL file"},
        {"type = PRT\nmesh = bad.stl\n", 2, "too short to be an STL file"},
        {"type = PRT\nunits = mm kg s\n", 2, "\"units\" takes a length unit and a mass unit"},
        {"type = PRT\ndensity = -1\n", 2, "\"density\" must be a positive number"},
        {"type = DRW\nmesh = b.obj\n", 2, "only parts and assemblies take this key"},
        {"type = ASM\ncolour = red\n", 2, "unknown key \"colour\""},
    };
    // Every case gets a fresh folder with the same neighbours. There is a good mesh, a second
    // b.obj in "other", a 4-byte STL, a text file, a DRW folder, and an assembly "sub" scaled by
    // 1e20. The case's own model file is then written into the scratch folder itself.
    for (const Case& c : cases) {
        vextest::ScratchDir dir;
        vextest::writeFile(dir.file("b.obj"), kTriangle);
        std::filesystem::create_directories(dir.file("other"));
        vextest::writeFile(dir.file("other/b.obj"), kTriangle);
        vextest::writeFile(dir.file("bad.stl"), "junk");
        vextest::writeFile(dir.file("notes.txt"), "notes");
        writeModel(dir.file("drawing"), "type = DRW\n");
        writeModel(dir.file("sub"), "type = ASM\ncomponent 1 = ../b.obj 1e20 0 0 0 0 1e20 0 0 0 0 1e20 0 0 0 0 1\n");
        writeModel(dir.path(), c.text);
        const std::string message = failure([&] { readModelFolder(dir.path(), nullptr, nullptr); });
        // The reader reports the resolved path of the model file. The expected prefix is therefore
        // built from the canonical scratch path, not from dir.path() as given.
        const std::string place = std::filesystem::canonical(dir.path()).string() + "/vexmodel.txt:" + std::to_string(c.line) + ": ";
        // compare returning 0 over place.size() characters checks that the message starts with
        // "file:line: ", not merely that it contains it.
        EXPECT_EQ(message.compare(0, place.size(), place), 0) << c.text << " -> " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }
}

// Placements at the edges of what the stream's floats carry are kept: a
// mirror, tiny and huge scales, far translations of a small part, nested
// scales whose product still fits, and a flat placement that is not used.
TEST(ModelFiles, PlacementsTheStreamCanCarryAreKept) {
    // Each placement sits just inside what floats carry. The mirror has determinant -1, and a
    // nonzero determinant is accepted. The 1e-12 scale has determinant 1e-36, above the smallest
    // normal float, about 1.2e-38. Translations of ±3e38 plus the unit triangle stay below 3.4e38.
    // A 1e18 scale times sub's own 1e18 gives 1e36. The all-zero matrix is marked unplaced.
    const char* const placements[] = {
        "-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "1e-12 0 0 0 0 1e-12 0 0 0 0 1e-12 0 0 0 0 1",
        "1 0 0 0 0 1 0 0 0 0 1 0 3e38 -3e38 0 1",
        "1e18 0 0 0 0 1e18 0 0 0 0 1e18 0 0 0 0 1",
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 unplaced",
    };
    for (const char* placement : placements) {
        vextest::ScratchDir dir;
        vextest::writeFile(dir.file("b.obj"), kTriangle);
        writeModel(dir.file("sub"), "type = ASM\ncomponent 1 = ../b.obj 1e18 0 0 0 0 1e18 0 0 0 0 1e18 0 0 0 0 1\n");
        // Each placement is applied twice: once to the mesh directly and once to the nested
        // assembly, so the product of the two scales is checked as well.
        writeModel(dir.path(), "type = ASM\ncomponent 1 = b.obj " + std::string(placement) +
                                   "\ncomponent 2 = sub " + std::string(placement) + "\n");
        EXPECT_EQ(failure([&] { readModelFolder(dir.path(), nullptr, nullptr); }), "accepted") << placement;
    }
}

// An assembly of 20,000 components placed to 17 digits (4 MB) is read whole;
// a line past its limit, or a placement word of 40 KB, is refused shortly.
TEST(ModelFiles, LargeAssemblyFilesAreReadLineByLine) {
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("b.obj"), kTriangle);
    // Component i is turned by 0.001 * i radians about z, in rows (c s 0 0) and (-s c 0 0). It is
    // moved by (12.345678901234567 * i, -0.1 * i, 1 / i).
    constexpr int kComponents = 20000;
    std::string text = "type = ASM\nname = big\n";
    char line[400];
    for (int i = 1; i <= kComponents; ++i) {
        const double a = 0.001 * i, c = std::cos(a), s = std::sin(a);
        // %.16e prints 17 significant digits, which is enough for any double to be read back
        // exactly. The exact comparisons below rely on this.
        std::snprintf(line, sizeof line,
                      "component %d = b.obj %.16e %.16e 0 0 %.16e %.16e 0 0 0 0 1 0 %.16e %.16e %.16e 1\n", i, c, s,
                      -s, c, 12.345678901234567 * i, -0.1 * i, 1.0 / i);
        text += line;
    }
    // 20,000 lines of roughly 200 bytes each push the text past 4,000,000 bytes.
    ASSERT_GT(text.size(), 4000000u);
    writeModel(dir.path(), text);
    const HostModel model = readModelFolder(dir.path(), nullptr, nullptr);
    ASSERT_EQ(model.solid->features.size(), size_t(kComponents));
    const Feature& last = componentOf(model, kComponents);
    EXPECT_EQ(last.placement[0][1], std::sin(0.001 * kComponents));  // 17 digits give the double back
    EXPECT_EQ(last.placement[3][0], 12.345678901234567 * kComponents);
    EXPECT_EQ(last.placement[3][2], 1.0 / kComponents);

    const std::string canonical = std::filesystem::canonical(dir.path()).string() + "/vexmodel.txt:";
    writeModel(dir.path(), "type = ASM\n# " + std::string(64 << 10, 'x') + "\ncomponent 1 = b.obj\n");
    EXPECT_EQ(failure([&] { readModelFolder(dir.path(), nullptr, nullptr); }),
              canonical + "2: cannot read the model file: a line longer than the limit of 65536 bytes");
    const std::string word(40000, '5');
    // The 13th value is a 40,000-digit mantissa times 1e9. That is far past any double, so it is
    // refused as not finite. The message quotes only its first 40 characters, followed by U+2026.
    writeModel(dir.path(), "type = ASM\ncomponent 1 = b.obj 1 0 0 0 0 1 0 0 0 0 1 0 " + word + "e9 0 0 1\n");
    const std::string message = failure([&] { readModelFolder(dir.path(), nullptr, nullptr); });
    EXPECT_EQ(message, canonical + "2: placement value 13 is not a finite number: \"" + word.substr(0, 40) + "\u2026\"");
}

TEST(ModelFiles, CyclesThroughSeveralFoldersAreRefused) {
    vextest::ScratchDir dir;
    writeModel(dir.file("a"), "type = ASM\ncomponent 1 = ../b\n");
    writeModel(dir.file("b"), "type = ASM\n\ncomponent 7 = ../a\n");
    const std::string message = failure([&] { readModelFolder(dir.file("a"), nullptr, nullptr); });
    EXPECT_NE(message.find("/b/vexmodel.txt:3: the folder \"../a\" contains this assembly"), std::string::npos)
        << message;
}

TEST(FolderSession, OpensFoldersMeshesAndDrawingFiles) {
    vextest::ScratchDir dir;
    // The upper-case extensions here and on plan.DXF check that the extension is matched without
    // regard to case.
    vextest::writeFile(dir.file("wheel.STL"), kFacet);
    vextest::writeFile(dir.file("hub.obj"), kTriangle);
    // A minimal DXF with an empty ENTITIES section. It still yields one sheet.
    vextest::writeFile(dir.file("plan.DXF"), "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    vextest::writeFile(dir.file("notes.txt"), "x");
    {
        // The block scope destroys the session after it is no longer current.
        FolderSession session;
        HostSession::setCurrent(&session);
        // A mesh file opened alone becomes a part named after its file stem.
        session.openPath(dir.file("wheel.STL"));
        EXPECT_EQ(session.shownModel()->name, "wheel");
        EXPECT_EQ(session.shownModel()->typeText, "PRT");
        session.openPath(dir.file("hub.obj"));
        EXPECT_EQ(session.shownModel()->solid->surfaces.size(), 1u);

        // The returned handle is needed later as the source of the export.
        const ProMdl drawing = session.openPath(dir.file("plan.DXF"));
        const HostModel* shown = session.shownModel();
        EXPECT_EQ(shown->name, "plan");
        EXPECT_EQ(shown->typeText, "DRW");
        ASSERT_EQ(shown->sheets.size(), 1u);
        // The drawing lies in the file's folder (the proposed package goes
        // beside it); the export hands out the user's file, never written to.
        EXPECT_EQ(shown->directory, std::filesystem::canonical(dir.path()).string() + "/");
        vextest::ScratchDir out;
        const std::u16string target = vexplatform::toUtf16(out.file("plan_sheet_index_1.dxf"));
        // The export writes the user's file unchanged: the output's text must equal plan.DXF's
        // text.
        EXPECT_EQ(ProOutputFileWrite(drawing, target.c_str(), kOutputDxf, 0, 0, 0, 0), kHostOk);
        EXPECT_EQ(vextest::readText(out.file("plan_sheet_index_1.dxf")), vextest::readText(dir.file("plan.DXF")));

        // Names the host's buffers cannot hold are refused, not cut.
        const std::string longName(PRO_NAME_SIZE, 'n');
        vextest::writeFile(dir.file(longName + ".obj"), kTriangle);
        vextest::writeFile(dir.file(longName + ".dxf"), "  0\nEOF\n");
        vextest::writeFile(dir.file(longName.substr(1) + ".obj"), kTriangle);
        for (const char* ext : {".obj", ".dxf"}) {
            const std::string message = failure([&] { session.openPath(dir.file(longName + ext)); });
            EXPECT_NE(message.find("is longer than the host's 79 characters"), std::string::npos) << message;
        }
        session.openPath(dir.file(longName.substr(1) + ".obj"));
        EXPECT_EQ(session.shownModel()->name.size(), 79u);
        // A file that is neither a mesh nor a drawing, and missing files of either kind, are
        // refused with std::runtime_error.
        EXPECT_THROW(session.openPath(dir.file("notes.txt")), std::runtime_error);
        EXPECT_THROW(session.openPath(dir.file("none.dxf")), std::runtime_error);
        EXPECT_THROW(session.openPath(dir.file("none.obj")), std::runtime_error);
        HostSession::setCurrent(nullptr);
    }
}

TEST(ModelFiles, FilesFromOutsideTheModelFolderAreNamedOnce) {
    vextest::ScratchDir scratch;
    // The expected notes hold canonical paths, so the scratch folder is resolved first to match
    // them.
    const std::string dir = std::filesystem::canonical(scratch.path()).string();
    // Outside the model: a material library, textures, a mesh and a part folder.
    std::filesystem::create_directories(dir + "/textures");
    vextest::writeFile(dir + "/textures/wood.png", "a picture");
    vextest::writeFile(dir + "/textures/grain.png", "a picture");
    std::filesystem::create_directories(dir + "/lib");
    // wood's texture path leads out of lib. link.png and inside.png exist only beside plate.obj
    // and are found there. Only link.png's symlink target lies outside the model, so only it is
    // noted.
    vextest::writeFile(dir + "/lib/shared.mtl", "newmtl wood\nmap_Kd ../textures/wood.png\n"
                                                "newmtl linked\nmap_Kd link.png\n"
                                                "newmtl inner\nmap_Kd inside.png\n");
    vextest::writeFile(dir + "/lib/bolt.stl", kFacet);
    writeModel(dir + "/lib/nut", "type = PRT\nmesh = nut.obj\n");
    vextest::writeFile(dir + "/lib/nut/nut.obj", kTriangle);
    // The model: an assembly whose part names the library by absolute path
    // and a texture through a symbolic link.
    writeModel(dir + "/top/part", "type = PRT\nname = plate\nmesh = plate.obj\n");
    // The mesh names the library by absolute path. It also uses the material wood twice, yet
    // wood.png is noted once.
    vextest::writeFile(dir + "/top/part/plate.obj", "mtllib " + dir + "/lib/shared.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                    "usemtl wood\nf 1 2 3\nusemtl linked\nf 1 3 2\n"
                                                    "usemtl inner\nf 2 1 3\nusemtl wood\nf 2 3 1\n");
    vextest::writeFile(dir + "/top/part/inside.png", "a picture");
    // The link sits inside the model folder, but its target textures/grain.png is outside.
    // Resolving the link is what puts grain.png in the notes.
    std::filesystem::create_symlink("../../textures/grain.png", dir + "/top/part/link.png");
    // bolt.stl is named twice and noted once. The nut path passes through "top" but resolves to
    // lib/nut, so both its model file and its mesh are noted.
    writeModel(dir + "/top", "type = ASM\ncomponent 1 = part\ncomponent 2 = ../lib/bolt.stl\n"
                             "component 3 = ../lib/bolt.stl\ncomponent 4 = ../top/../lib/nut\n");
    // The notes come in reading order: the part's material library and its textures, then
    // bolt.stl, then the nut folder's model file and mesh.
    const std::vector<std::string> expected = {
        "read from outside the model folder: " + dir + "/lib/shared.mtl",
        "read from outside the model folder: " + dir + "/textures/wood.png",
        "read from outside the model folder: " + dir + "/textures/grain.png",
        "read from outside the model folder: " + dir + "/lib/bolt.stl",
        "read from outside the model folder: " + dir + "/lib/nut/vexmodel.txt",
        "read from outside the model folder: " + dir + "/lib/nut/nut.obj",
    };
    // The loader is used without a session; notes() holds what one folder() call collected.
    ModelLoader loader;
    loader.folder(dir + "/top", nullptr, nullptr);
    EXPECT_EQ(loader.notes(), expected);

    // The host prints them, with the readers' warnings, when it opens the model.
    std::string extra = kFacet;
    extra.replace(extra.find("endsolid"), 0, "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                             "vertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\n");
    vextest::writeFile(dir + "/lib/bolt.stl", extra);
    std::ostringstream printed;
    FolderSession session;
    HostSession::setCurrent(&session);
    // Each warning is printed to the stream with this prefix and a newline.
    session.setWarnings(&printed, "host: ");
    session.openPath(dir + "/top");
    std::vector<std::string> withWarning = expected;
    // The reader's warning follows the note for bolt.stl and comes before the nut's notes, in the
    // order the files were read.
    withWarning.insert(withWarning.begin() + 4, dir + "/lib/bolt.stl: line 14: a facet of 4 vertices is read as a fan of 2 triangles");
    EXPECT_EQ(session.warnings(), withWarning);
    // Position 0 means the first printed line is the first note, prefix included.
    EXPECT_EQ(printed.str().find("host: read from outside the model folder: " + dir + "/lib/shared.mtl\n"), 0u)
        << printed.str();
    // A mesh file opened by itself is read from its own folder.
    FolderSession single;
    HostSession::setCurrent(&single);
    // Opened alone, plate.obj takes top/part as its model folder. It yields only the three notes
    // about its material library and textures.
    single.openPath(dir + "/top/part/plate.obj");
    EXPECT_EQ(single.warnings(), (std::vector<std::string>(expected.begin(), expected.begin() + 3)));
    single.openPath(dir + "/lib/nut/nut.obj");
    // nut.obj lies in its own folder and names nothing else, so it adds no warning. The count
    // stays at the three already held, which shows that warnings accumulate across opens in one
    // session.
    EXPECT_EQ(single.warnings().size(), 3u);
    HostSession::setCurrent(nullptr);
}
