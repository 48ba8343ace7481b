// A model written as an eBody package: the archive, its XML entries and the
// Y3D stream judged by outside tools, and the section read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rvx/package/Resource.h"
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

// These exact bytes are compared with the package entries read back, so the thumbnail and texture
// entries can be checked by content.
const std::string kThumbnail = "BM thumbnail bytes";
const std::string kTexture = "texture bytes";

// Returns a new stream over the string's bytes; callers pass only this file's static strings,
// which outlive every stream.
RVXCore::RVXInputStream* Bytes(const std::string& text)
{
    return new RVXCore::RVXBufferInputStream(text.data(), text.size());
}

// When this view becomes the default camera, these values reappear verbatim as hidden _Camera
// properties in the descriptor.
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
        // A strip face list starts with the strip length, so {4, 0, 1, 2, 3} is one strip over all
        // four points and takes 5 entries.
        static const int32_t kStrip[] = {4, 0, 1, 2, 3};
        shell->AssignPoints(4, kPoints);
        shell->AssignFaceList(5, kStrip);
    } else {
        // The flag decides whether the tetrahedron carries normals and parameters, which changes
        // its shell options byte in the stream.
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
    // With these arguments, the descriptor read back reports units mm, handedness right, and both
    // the default lighting and silhouette edge flags as 1.
    model.open(1, 0, nullptr, true, true, true);
    // Created before any segment, so this view goes into the stream but does not become the
    // default camera and adds no camera properties to the descriptor.
    model.createView("default", Camera());
    model.setBoundingCube(-1, -1, -1, 1, 1, 1);
    RVXImage* thumbnail = new RVXImage(u"image/bmp", RVXImage::kThumbnail, 24, 64, 48, nullptr);
    thumbnail->attachInputStream(Bytes(kThumbnail), true);
    model.addResource(thumbnail);

    RVXIncludeSegment part = model.openIncludeSegment();
    part.open(RVXString(u"bolt.prt"));
    AddShell(part, false, true);
    // The include segment's property is what each of the three bolt children carries when the
    // package is read back.
    RVXProperty material(u"Material", u"Steel", u"Material", RVXString(), RVXString());
    part.addProperty(&material);
    part.close();
    // The include segment counts as the first segment, so a view made here becomes the default
    // camera.
    if (viewAfter) model.createView("later", Camera());

    RVXSegment root = model.openSegment();
    root.open(RVXString(u"assembly.asm"), true);
    // Three named children include the same part, giving three '<' include records and three
    // instances of one definition.
    for (const char16_t* name : {u"bolt-1", u"bolt-2", u"bolt-3"}) {
        RVXSegment child = root.openSegment();
        child.open(RVXString(name), true);
        child.include(part);
        child.close();
    }
    // The unnamed child gets no object in the definition; it holds the texture's announcement and
    // two shells.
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
    // The descriptor lists these properties in a different order from the one used here; the
    // expectations pin the order that is written.
    for (const auto& p : kModelProperties)
        model.addProperty(new RVXProperty(p[0], p[1], p[2], RVXString(), RVXString()), true);
    model.close();
}

// acceptPublisher adds the model as a section, and writeOutput then writes the package file.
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
    // The checks run in this order because only the first match counts, and descriptor.xml must be
    // caught before the general .xml case.
    if (ends(".TYPEINFO")) return "type";
    if (name == "manifest.xml") return "manifest";
    // Entry names use a backslash as the path separator.
    if (ends("\\descriptor.xml")) return "descriptor";
    if (ends(".y3d")) return "stream";
    if (ends(".jpg")) return "texture";
    if (ends(".xml")) return "definition";
    // Anything unmatched counts as the thumbnail, the one entry with none of these endings.
    return "thumbnail";
}

// Runs a python script on the package at PATH with PASSWORD; fails the test
// on a non-zero exit.
std::string PythonOn(const std::string& script, const std::string& path, const std::string& password)
{
    // Starts at -1, so a helper that never sets the exit code still fails the check.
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
        // The fixture owns every model, so each one stays alive until the test ends, after its
        // package is written.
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
    // Runs once without a password and once with one; SCOPED_TRACE tags failures with the password
    // in use.
    for (const char* password : {"", "secret"}) {
        SCOPED_TRACE(password);
        const std::string path = Write(std::string("archive") + password + ".rvx", password);
        // The package file starts with a fixed 12-character marker.
        EXPECT_EQ(vextest::readText(path).substr(0, 12), "(RVX V06.01)");

        // When a tool is missing, the test ends for both passes without failing.
        if (!vextest::requireTool("zipinfo") || !vextest::requireTool("unzip") || !vextest::requireTool("xmllint"))
            return;
        const vextest::CommandResult listing = vextest::run({"zipinfo", "-1", path});
        std::vector<std::string> kinds;
        // Splits zipinfo's one-name-per-line listing into entry kinds, in archive order.
        for (size_t at = 0; at < listing.output.size();) {
            const size_t end = listing.output.find('\n', at);
            kinds.push_back(EntryKind(listing.output.substr(at, end - at)));
            at = end + 1;
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"type", "manifest", "descriptor", "thumbnail", "stream",
                                                   "texture", "definition"}));
        std::vector<std::string> test = {"unzip", "-t"};
        // unzip gets -P only when the password is non-empty.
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
        // testzip prints None when every entry passes, the type entry has 0 bytes, and each of the
        // three XML entries (manifest, descriptor, definition) gives xmllint exit 0 with empty
        // stderr.
        EXPECT_EQ(checked, "None\ntype 0\nxml 0 \nxml 0 \nxml 0 \n");
    }
}

TEST_F(PublishedPackage, StreamIsTheFixedHeadThenOneZlibStreamThenTermination)
{
    const std::string path = Write("stream.rvx", "");
    // Checks three things: the first 38 bytes as hex; that the rest holds one complete zlib stream
    // (eof is True); and that the last decompressed byte is 'z', with a single zero byte after the
    // compressed data.
    const std::string judged = PythonOn(
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "data = [z.read(n) for n in z.namelist() if n.endswith('.y3d')][0]\n"
        "print(data[:38].hex())\n"
        "d = zlib.decompressobj()\n"
        "body = d.decompress(data[38:])\n"
        "print(d.eof, body[-1:] == b'z', d.unused_data == b'\\x00')\n",
        path, "");
    // The hex is split across two literals that concatenate into one output line.
    EXPECT_EQ(judged,
              "3b3b20485346205631302e3030200a49061a00003b59334420563031" "2e30300a49000000005a\n"
              "True True True\n");
}

TEST_F(PublishedPackage, WalkerReadsTheStreamAsTheModelWroteIt)
{
    const std::string path = Write("walk.rvx", "");
    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(path);
    std::string bytes;
    // Takes the bytes of the package's .y3d entry.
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
        // Every opened segment except the published-edges style segment is followed directly by a
        // 'q' record.
        if (r.opcode == '(') {
            const bool style = r.text == "?Style Library/_rvxy3d_PublishedEdges";
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].opcode == 'q', !style) << r.text;
            opened.insert(r.text);
        }
        // An include must name an Include Library segment that was opened earlier in the stream.
        if (r.opcode == '<') {
            EXPECT_EQ(r.text.rfind("?Include Library/", 0), 0u) << r.text;
            EXPECT_EQ(opened.count(r.text), 1u) << r.text << " was not opened before";
        }
        // One options byte per shell in stream order: the part's tetrahedron with normals and
        // parameters, then the unnamed child's tetrahedron and its strip.
        if (r.opcode == 'S') shells.push_back(r.options);
    }
    EXPECT_EQ(pubtest::Only(records, '<').size(), 3u);
    EXPECT_EQ(pubtest::Only(records, 'q').size(), 6u) << "include, root, three children, the unnamed child";
    EXPECT_EQ(shells, (std::vector<uint8_t>{0x5A, 0x52, 0x56}));

    std::vector<std::string> images;
    for (const Record& r : pubtest::Only(records, 0xE0)) images.push_back(r.text);
    std::vector<std::string> titles;
    // The textures the reader lists must match, in order, the textures announced in the stream.
    std::unique_ptr<RVXResourceContainer::ResourceIterator> textures(
        read->section->findResourcesByRole(u"texture"));
    for (; textures && textures->valid(); textures->next()) titles.push_back(readtest::Utf8(textures->get()->title()));
    EXPECT_EQ(images, titles);
    EXPECT_EQ(images, std::vector<std::string>{"brass texture"});
}

// The descriptor through ElementTree's XPath: units, the section's properties, the
// graphic resource's extents and hidden properties.
std::string Descriptor(const std::string& path)
{
    // Prints one line per fact, so each expectation below compares the whole output as one string.
    return PythonOn(
        "import sys, zipfile\n"
        "import xml.etree.ElementTree as E\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = E.fromstring([z.read(n) for n in z.namelist() if n.endswith('descriptor.xml')][0])\n"
        "print('units', d.find('{*}Units').get('type'))\n"
        "for p in d.findall('{*}Properties/{*}Property'):\n"
        "    print('section', p.get('name'), '=', p.get('value'), ';', p.get('category'))\n"
        "g = d.find('.//{*}GraphicResource')\n"
        "print('extents', g.get('extents'), g.get('title'), g.get('role'))\n"
        "for p in g.findall(\"{*}Properties/{*}Property[@category='hidden']\"):\n"
        "    print('graphic', p.get('name'), '=', p.get('value'))\n",
        path, "");
}

TEST_F(PublishedPackage, DescriptorCarriesUnitsPropertiesAndTheCameraOnlyWhenMadeAfterTheFirstSegment)
{
    // The graphic resource has no extents attribute, so ElementTree's get returns None and Python
    // prints that.
    const std::string kCommon =
        "units mm\n"
        "section Origin = RVXToolkit Sample Applications ; General\n"
        "section Project = Varenti ; General\n"
        "section Cutting Plane = Hide ; View Modifier\n"
        "extents None assembly 3d streaming graphics\n";
    // Without a later view, only the three flags set by open appear as hidden properties.
    EXPECT_EQ(Descriptor(Write("plain.rvx", "")), kCommon +
                                                      "graphic _PolygonHandedness = right\n"
                                                      "graphic _UseDefaultLighting = 1\n"
                                                      "graphic _UseSilhouetteEdges = 1\n");
    // The view made after the include segment becomes the default camera and adds five camera
    // properties, listed before the handedness and flags.
    EXPECT_EQ(Descriptor(Write("camera.rvx", "", true)), kCommon +
                                                             "graphic _CameraField = 10 7.25\n"
                                                             "graphic _CameraPosition = 1.5 2 3\n"
                                                             "graphic _CameraProjection = 1\n"
                                                             "graphic _CameraTarget = 0 0 0\n"
                                                             "graphic _CameraUpVector = 0 0 1\n"
                                                             "graphic _PolygonHandedness = right\n"
                                                             "graphic _UseDefaultLighting = 1\n"
                                                             "graphic _UseSilhouetteEdges = 1\n");
}

TEST_F(PublishedPackage, ReaderReadsTheSectionBack)
{
    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(Write("read.rvx", ""));
    ASSERT_NE(dynamic_cast<RVXEBodySection*>(read->section), nullptr);
    std::unique_ptr<RVXResourceContainer::ResourceIterator> graphics(
        read->section->findResourcesByRole(u"3d streaming graphics"));
    ASSERT_TRUE(graphics && graphics->valid());
    const RVXGraphicResource* graphic = dynamic_cast<RVXGraphicResource*>(graphics->get());
    ASSERT_NE(graphic, nullptr);
    // The first four extents are zeros even though a bounding cube was set.
    EXPECT_EQ(std::vector<double>(graphic->extents(), graphic->extents() + 4), (std::vector<double>{0, 0, 0, 0}))
        << "the bounding cube does not reach the resource's extents";
    std::unique_ptr<RVXResourceContainer::ResourceIterator> thumbnails(read->section->findResourcesByRole(u"thumbnail"));
    ASSERT_TRUE(thumbnails && thumbnails->valid());
    // The thumbnail has an empty title, and its href names the entry holding exactly the thumbnail
    // bytes.
    EXPECT_EQ(readtest::Utf8(thumbnails->get()->title()), "");
    EXPECT_EQ(read->package.entries[readtest::Utf8(thumbnails->get()->href())], kThumbnail);

    // The include object is defined without an instance; the root and its
    // three children stand at the nodes of their tags; the children carry
    // the include object's properties.
    pubtest::ListedDefinition& definition = *read->definition;
    // Five objects (the include part, the root and the three bolts) but four instances, because
    // the include object has none and the unnamed child adds neither.
    EXPECT_EQ(definition.objects.size(), 5u);
    ASSERT_EQ(definition.instances.size(), 4u);
    // The root stands at node "1" and the bolts at "2" to "4".
    RVXDefinedObjectInstance* root = definition.atNode("1");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->childIds().size(), 3u);
    for (const char* node : {"2", "3", "4"}) {
        RVXDefinedObjectInstance* child = definition.atNode(node);
        ASSERT_NE(child, nullptr) << node;
        EXPECT_NE(child->findProperty(u"Material", u"Material"), nullptr) << node;
    }
    EXPECT_NE(root->findProperty(u"Mass", u"Mass Properties"), nullptr);
}

// A reference made by an unnamed segment under a named one: an instance of
// the include object's definition at the unnamed segment's node, named.
TEST_F(PublishedPackage, ReferenceBecomesANamedInstanceOfTheIncludedObject)
{
    const std::string path = dir.file("reference.rvx");
    RVXModel model(u"ref", u"PTC", u"ref.asm");
    model.open(1, 0, nullptr, true, false, true);
    RVXIncludeSegment part = model.openIncludeSegment();
    part.open(RVXString(u"nut.prt"));
    part.close();
    RVXSegment root = model.openSegment();
    root.open(RVXString(u"ref.asm"), false);
    RVXSegment unnamed = root.openSegment();
    unnamed.open(nullptr, false);
    // The name given to the include becomes the instance's hidden _name property.
    unnamed.include(part, RVXString(u"nut-7"));
    unnamed.close();
    root.close();
    model.close();
    Publish(model, path, RVXString());

    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(path);
    pubtest::ListedDefinition& definition = *read->definition;
    // The unnamed segment's node holds an instance whose object id is the include part's key as
    // decimal text.
    RVXDefinedObjectInstance* nut = definition.atNode("2");
    ASSERT_NE(nut, nullptr);
    EXPECT_EQ(readtest::Utf8(nut->objectId()), std::to_string(part.getKey()));
    RVXProperty* name = nut->findProperty(u"_name", u"hidden");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(readtest::Utf8(name->value()), "nut-7");
    RVXDefinedObjectInstance* parent = definition.atNode("1");
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->childIds().size(), 1u);
    // The root's only child is that same instance.
    EXPECT_EQ(definition.findInstance(parent->childIds()[0]), nut);
}

// Font data from memory.
class MemoryFont : public RVXEmbeddedFontImpl {
public:
    // Records that the publisher asked for embedding; the flag is static, so the test can read it
    // after Publish.
    void embed() override { embedded = true; }
    // Returns a new stream over the static font bytes on every call.
    RVXCore::RVXInputStream* getInputStream() override { return Bytes(kFontBytes); }
    RVXString getFaceName() override { return RVXString(u"Face Name"); }
    RVXString getLogfontName() override { return RVXString(u"Logfont Name"); }
    int32_t getRequest() override { return 3; }
    int32_t getPrivilege() override { return 2; }
    int32_t getCharacterCode() override { return 1; }
    static bool embedded;
    static const std::string kFontBytes;
};
bool MemoryFont::embedded = false;
const std::string MemoryFont::kFontBytes = "font bytes";

TEST_F(PublishedPackage, EmbeddedFontsBecomeFontResources)
{
    const std::string path = dir.file("font.rvx");
    RVXModel model(u"font", u"PTC", u"font.prt");
    model.open(1, 0, nullptr, true, false, true);
    model.embedFont(new RVXEmbeddedFont(new MemoryFont));
    model.close();
    // Reset just before publishing, so the check below sees only this publish.
    MemoryFont::embedded = false;
    Publish(model, path, RVXString());
    EXPECT_TRUE(MemoryFont::embedded);
    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(path);
    // With no thumbnail or texture, the section holds exactly these four resources.
    EXPECT_EQ(read->section->resourceCount(), 4u) << "graphic, font, object definition, descriptor";
    std::unique_ptr<RVXResourceContainer::ResourceKVIterator> all(read->section->getResourcesByRole());
    bool found = false;
    for (; all->valid(); all->next()) {
        // The role iterator walks every resource, and only the font passes the dynamic_cast.
        RVXFontResource* font = dynamic_cast<RVXFontResource*>(all->value());
        if (!font) continue;
        found = true;
        EXPECT_EQ(readtest::Utf8(font->canonicalName()), "Face Name");
        EXPECT_EQ(readtest::Utf8(font->logfontName()), "Logfont Name");
        EXPECT_EQ(font->request(), 3);
        EXPECT_EQ(font->privilege(), 2);
        EXPECT_EQ(font->characterCode(), 1);
        // The font's href names the entry holding exactly the bytes that the font stream returned.
        EXPECT_EQ(read->package.entries[readtest::Utf8(font->href())], MemoryFont::kFontBytes);
    }
    EXPECT_TRUE(found);
}

TEST_F(PublishedPackage, ModelsPublishedInTurnBecomeSectionsInOrder)
{
    const std::string path = dir.file("two.rvx");
    RVXModel first(u"first", u"p", u"1"), second(u"second", u"p", u"2");
    for (RVXModel* model : {&first, &second}) {
        // Empty models need only open and close to be publishable.
        model->open(1, 0, nullptr, true, false, true);
        model->close();
    }
    {
        RVXPackagePublisher publisher(RVXCore::RVXFile(path.c_str()), RVXString(), u"a", u"b", u"c", u"d", u"e");
        first.acceptPublisher(publisher);
        second.acceptPublisher(publisher);
        // Each acceptPublisher call adds one section before writeOutput runs.
        ASSERT_EQ(publisher.packageWriter().sections().size(), 2u);
        publisher.writeOutput();
    }
    const std::string titles = PythonOn(
        "import sys, zipfile\n"
        "import xml.etree.ElementTree as E\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n in z.namelist():\n"
        "    if n.endswith('descriptor.xml'):\n"
        "        d = E.fromstring(z.read(n))\n"
        "        print(d.get('name'), d.get('plotOrder'))\n",
        path, "");
    // Sections keep the order in which the models were accepted: plot order 1, then 2.
    EXPECT_EQ(titles, "first 1\nsecond 2\n");
}

}  // namespace
