// A model written as an eBody package: the archive, its XML entries and the
// Y3D stream judged by outside tools, and the section read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;
using pubtest::Record;

const std::string kThumbnail = "BM thumbnail bytes";
const std::string kTexture = "texture bytes";

RVXCore::RVXInputStream* Bytes(const std::string& text)
{
    return new RVXCore::RVXBufferInputStream(text.data(), text.size());
}

Y3DCamera Camera()
{
    Y3DCamera camera;
    camera.setPosition(1.5f, 2, 3);
    camera.setTarget(0, 0, 0);
    camera.setUpVector(0, 0, 1);
    camera.setField(10, 7.25f);
    camera.setProjection(1);
    return camera;
}

void AddShell(RVXSegment& segment, bool strips, bool normalsAndParameters)
{
    TK_Shell* shell = segment.getShellHandler(strips, false);
    if (strips) {
        static const float kPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        static const int32_t kStrip[] = {4, 0, 1, 2, 3};
        shell->AssignPoints(4, kPoints);
        shell->AssignFaceList(5, kStrip);
    } else {
        pubtest::FillTetrahedron(*shell, normalsAndParameters);
    }
    RVXSubmitHandler(*shell, 0, "test");
}

// The model of a small assembly: a view before the first segment, a
// bounding cube, published edges, a named root with an include segment's
// shell used by three named children, an unnamed child, a texture, a
// thumbnail and properties. VIEWAFTER adds a view after the first segment,
// which becomes the default camera.
void BuildModel(RVXModel& model, bool viewAfter)
{
    model.open(1, 0, nullptr, true, true, true);
    model.createView("default", Camera());
    model.setBoundingCube(-1, -1, -1, 1, 1, 1);
    RVXImage* thumbnail = new RVXImage(u"image/bmp", RVXImage::kThumbnail, 24, 64, 48, nullptr);
    thumbnail->attachInputStream(Bytes(kThumbnail), true);
    model.addResource(thumbnail);

    RVXIncludeSegment part = model.openIncludeSegment();
    part.open(RVXString(u"bolt.prt"));
    AddShell(part, false, true);
    RVXProperty material(u"Material", u"Steel", u"Material", RVXString(), RVXString());
    part.addProperty(&material);
    part.close();
    if (viewAfter) model.createView("later", Camera());

    RVXSegment root = model.openSegment();
    root.open(RVXString(u"assembly.asm"), true);
    for (const char16_t* name : {u"bolt-1", u"bolt-2", u"bolt-3"}) {
        RVXSegment child = root.openSegment();
        child.open(RVXString(name), true);
        child.include(part);
        child.close();
    }
    RVXSegment unnamed = root.openSegment();
    unnamed.open(nullptr, false);
    RVXTexture* texture = new RVXTexture(u"brass texture", u"image/jpeg", 24, 16, 16, nullptr);
    texture->attachInputStream(Bytes(kTexture), true);
    model.addResource(texture);
    AddShell(unnamed, false, false);
    AddShell(unnamed, true, false);
    unnamed.close();
    RVXProperty mass(u"Mass", u"12 g", u"Mass Properties", RVXString(), RVXString());
    root.addProperty(&mass);
    root.close();

    const char16_t* kModelProperties[][3] = {{u"Cutting Plane", u"Hide", u"View Modifier"},
                                             {u"Origin", u"RVXToolkit Sample Applications", u"General"},
                                             {u"Project", u"Varenti", u"General"}};
    for (const auto& p : kModelProperties)
        model.addProperty(new RVXProperty(p[0], p[1], p[2], RVXString(), RVXString()), true);
    model.close();
}

void Publish(RVXModel& model, const std::string& path, const RVXString& password)
{
    RVXPackagePublisher publisher(RVXCore::RVXFile(path.c_str()), password, u"Norvalen Inc.",
                                  u"PTC Pro/Engineer wildfire", u"2.0", u"Norvalen Inc.", u"1.0");
    model.acceptPublisher(publisher);
    publisher.writeOutput();
}

// What each archive entry is, from its name.
std::string EntryKind(const std::string& name)
{
    const auto ends = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends(".TYPEINFO")) return "type";
    if (name == "manifest.xml") return "manifest";
    if (ends("\\descriptor.xml")) return "descriptor";
    if (ends(".y3d")) return "stream";
    if (ends(".jpg")) return "texture";
    if (ends(".xml")) return "definition";
    return "thumbnail";
}

// Runs a python script on the package at PATH with PASSWORD; fails the test
// on a non-zero exit.
std::string PythonOn(const std::string& script, const std::string& path, const std::string& password)
{
    int code = -1;
    std::string errors;
    const std::string output = pkgtest::Python(script, {path, password}, &code, &errors);
    EXPECT_EQ(code, 0) << errors;
    return output;
}

class PublishedPackage : public ::testing::Test {
protected:
    // Writes the model of BuildModel to a package (with PASSWORD when not
    // empty).
    std::string Write(const std::string& name, const char* password, bool viewAfter = false)
    {
        const std::string path = dir.file(name);
        models.emplace_back(new RVXModel(u"assembly", u"PTC", u"assembly.asm"));
        BuildModel(*models.back(), viewAfter);
        Publish(*models.back(), path, password);
        return path;
    }

    vextest::ScratchDir dir;
    std::vector<std::unique_ptr<RVXModel>> models;
};

TEST_F(PublishedPackage, ArchiveAndEntriesPassOutsideTools)
{
    for (const char* password : {"", "secret"}) {
        SCOPED_TRACE(password);
        const std::string path = Write(std::string("archive") + password + ".rvx", password);
        EXPECT_EQ(vextest::readText(path).substr(0, 12), "(RVX V06.01)");

        if (!vextest::requireTool("zipinfo") || !vextest::requireTool("unzip") || !vextest::requireTool("xmllint"))
            return;
        const vextest::CommandResult listing = vextest::run({"zipinfo", "-1", path});
        std::vector<std::string> kinds;
        for (size_t at = 0; at < listing.output.size();) {
            const size_t end = listing.output.find('\n', at);
            kinds.push_back(EntryKind(listing.output.substr(at, end - at)));
            at = end + 1;
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"type", "manifest", "descriptor", "thumbnail", "stream",
                                                   "texture", "definition"}));
        std::vector<std::string> test = {"unzip", "-t"};
        if (*password) test.insert(test.end(), {"-P", password});
        test.push_back(path);
        const vextest::CommandResult tested = vextest::run(test);
        EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output << tested.errors;

        // Every entry passes zipfile's test; the type entry is empty; every
        // XML entry is well formed.
        const std::string checked = PythonOn(
            "import sys, zipfile, subprocess\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "if sys.argv[2]: z.setpassword(sys.argv[2].encode())\n"
            "print(z.testzip())\n"
            "for i in z.infolist():\n"
            "    data = z.read(i)\n"
            "    if i.filename.endswith('.TYPEINFO'): print('type', len(data))\n"
            "    if i.filename.endswith('.xml'):\n"
            "        r = subprocess.run(['xmllint', '--noout', '-'], input=data, capture_output=True)\n"
            "        print('xml', r.returncode, r.stderr.decode().strip())\n",
            path, password);
        EXPECT_EQ(checked, "None\ntype 0\nxml 0 \nxml 0 \nxml 0 \n");
    }
}

TEST_F(PublishedPackage, StreamIsTheFixedHeadThenOneZlibStreamThenTermination)
{
    const std::string path = Write("stream.rvx", "");
    const std::string judged = PythonOn(
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "data = [z.read(n) for n in z.namelist() if n.endswith('.y3d')][0]\n"
        "print(data[:38].hex())\n"
        "d = zlib.decompressobj()\n"
        "body = d.decompress(data[38:])\n"
        "print(d.eof, body[-1:] == b'z', d.unused_data == b'\\x00')\n",
        path, "");
    EXPECT_EQ(judged,
              "3b3b20485346205631302e3030200a49061a00003b59334420563031" "2e30300a49000000005a\n"
              "True True True\n");
}

TEST_F(PublishedPackage, WalkerReadsTheStreamAsTheModelWroteIt)
{
    const std::string path = Write("walk.rvx", "");
    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(path);
    std::string bytes;
    for (const auto& entry : read->package.entries)
        if (EntryKind(entry.first) == "stream") bytes = entry.second;
    const pubtest::ReadStream stream = pubtest::ReadBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(stream.walk.finished) << stream.walk.message;
    EXPECT_EQ(stream.walk.status, StatusOk);
    EXPECT_EQ(stream.depth, 0);

    const std::vector<Record>& records = stream.records;
    std::set<std::string> opened;
    std::vector<uint8_t> shells;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.opcode == '(') {
            const bool style = r.text == "?Style Library/_rvxy3d_PublishedEdges";
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].opcode == 'q', !style) << r.text;
            opened.insert(r.text);
        }
        if (r.opcode == '<') {
            EXPECT_EQ(r.text.rfind("?Include Library/", 0), 0u) << r.text;
            EXPECT_EQ(opened.count(r.text), 1u) << r.text << " was not opened before";
        }
        if (r.opcode == 'S') shells.push_back(r.options);
    }
    EXPECT_EQ(pubtest::Only(records, '<').size(), 3u);
    EXPECT_EQ(pubtest::Only(records, 'q').size(), 6u) << "include, root, three children, the unnamed child";
    EXPECT_EQ(shells, (std::vector<uint8_t>{0x5A, 0x52, 0x56}));

    std::vector<std::string> images;
    for (const Record& r : pubtest::Only(records, 0xE0)) images.push_back(r.text);
    std::vector<std::string> titles;
    std::unique_ptr<RVXResourceContainer::ResourceIterator> textures(
        read->section->findResourcesByRole(u"texture"));
    for (; textures && textures->valid(); textures->next()) titles.push_back(readtest::Utf8(textures->get()->title()));
    EXPECT_EQ(images, titles);
    EXPECT_EQ(images, std::vector<std::string>{"brass texture"});
}

}  // namespace
