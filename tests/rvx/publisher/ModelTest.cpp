// The model: its stream's head and ending, views, bounding cube, textures,
// resources, published objects, the temporary file and acceptPublisher.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rvx/publisher/Publisher.h"
#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;
using pubtest::Record;
using namespace std::string_literals;

// The 38 bytes (15 + 5 + 12 + 5 + 1) that every model stream starts with, stored uncompressed;
// what follows the last byte here is compressed, which is why later tests inflate from offset 38.
const std::vector<uint8_t> kHead = {
    0x3B, 0x3B, 0x20, 0x48, 0x53, 0x46, 0x20, 0x56, 0x31, 0x30, 0x2E, 0x30, 0x30, 0x20, 0x0A,  // ";; HSF V10.00 \n"
    0x49, 0x06, 0x1A, 0x00, 0x00,                                                              // File_Info 0x1A06
    0x3B, 0x59, 0x33, 0x44, 0x20, 0x56, 0x30, 0x31, 0x2E, 0x30, 0x30, 0x0A,                    // ";Y3D V01.00\n"
    0x49, 0x00, 0x00, 0x00, 0x00,                                                              // File_Info 0
    0x5A,                                                                                      // Start_Compression
};

// Turns a record list into one character per opcode, so a whole stream can be compared against a
// short string; opcode 0 becomes an embedded NUL, which is why the expectations are std::string
// literals with the s suffix.
std::string Opcodes(const std::vector<Record>& records)
{
    std::string text;
    for (const Record& r : records) text += char(r.opcode);
    return text;
}

// Calls differ only in the x of the position, so a test can tell which view became the default
// camera by reading position[0]; the field is always 4 by 5.
Y3DCamera Camera(float x)
{
    Y3DCamera camera;
    camera.setPosition(x, 2, 3);
    camera.setTarget(0, 0, 0);
    camera.setUpVector(0, 1, 0);
    camera.setField(4, 5);
    camera.setProjection(0);
    return camera;
}

TEST(Model, StreamHeadAndEnding)
{
    // Runs once without and once with published edges; the head must be the same either way, and
    // only the compressed body differs.
    for (bool edges : {false, true}) {
        RVXModel model(u"m", u"p", u"o");
        pubtest::OpenModel(model, edges);
        model.close();
        pubtest::ReadStream read = pubtest::ReadModel(model);
        // At least the head plus two more bytes, so the 38-byte slice and back() below stay in
        // range.
        ASSERT_GE(read.bytes.size(), kHead.size() + 2);
        EXPECT_EQ(std::vector<uint8_t>(read.bytes.begin(), read.bytes.begin() + 38), kHead);
        EXPECT_EQ(read.bytes.back(), 0x00);
        EXPECT_TRUE(read.walk.finished) << read.walk.message;
        EXPECT_EQ(read.depth, 0);
        // Two ';' comment lines and two 'I' File_Info records form the head, 'Z' starts and 'z'
        // ends compression, and the trailing NUL terminates; with edges, one segment '(' ... ')'
        // lies between them. The s suffix keeps the \0 that a plain literal would drop.
        EXPECT_EQ(Opcodes(read.records), edges ? ";I;IZ()z\0"s : ";I;IZz\0"s);
        if (edges) {
            // Index 5 is the '(' record, because ';', 'I', ';', 'I' and 'Z' take indexes 0 to 4.
            EXPECT_EQ(read.records[5].text, "?Style Library/_rvxy3d_PublishedEdges") << "untagged";
        }
    }
}

TEST(Model, OpenRecordsItsValues)
{
    RVXModel model(u"title", u"provider", u"object");
    // Before open the handedness reads 2; open's first argument replaces it, and the check below
    // expects 0.
    EXPECT_EQ(model.getPolygonHandedness(), 2);
    double transform[16];
    // A null transform makes open record the identity matrix.
    model.open(0, 3, nullptr, false, false, false);
    model.getTransform(transform);
    // In a 4x4 matrix stored as 16 doubles, the indexes with i % 5 == 0 are 0, 5, 10 and 15, the
    // diagonal; this checks for the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    // Without a buffer there is nothing to fill: the call leaves the model's transform as it was.
    model.getTransform(nullptr);
    double again[16];
    // Filling with -7 first proves that the next getTransform overwrote every element.
    std::fill(again, again + 16, -7.0);
    model.getTransform(again);
    EXPECT_TRUE(std::equal(again, again + 16, transform));
    // Open's second argument is the units value.
    EXPECT_EQ(model.getUnits(), 3);
    EXPECT_EQ(model.getPolygonHandedness(), 0);
    EXPECT_FALSE(model.usesSilhouetteEdges());
    EXPECT_TRUE(model.usesDefaultLighting()) << "no light handed out";
    EXPECT_EQ(model.getEdgeColor(), nullptr);
    EXPECT_EQ(RVXCore::RVXUTF8Text(model.getTitle()), "title");
    EXPECT_EQ(RVXCore::RVXUTF8Text(model.getSourceProvider()), "provider");
    EXPECT_EQ(RVXCore::RVXUTF8Text(model.getSourceObjectId()), "object");
    EXPECT_EQ(RVXCore::RVXUTF8Text(model.mimeType()), "application/x-y3d");
    model.close();

    // A second model opened with a caller's matrix of 0, 0.5, 1, ... 7.5 gets exactly those values
    // back.
    RVXModel moved(u"t", u"p", u"o");
    double given[16];
    for (int i = 0; i < 16; ++i) given[i] = i * 0.5;
    moved.open(1, 0, given, true, false, true);
    moved.getTransform(transform);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], i * 0.5);
    moved.close();
}

TEST(Model, OpensOnce)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    const char* kOpen = "RVXToolkit::RVXModel::open";
    // A second open fails, and the same check after close shows that closing does not make the
    // model openable again.
    pubtest::ExpectThrow([&] { pubtest::OpenModel(model, true); }, u"RVXUnexpectedException",
                         u"Model already open", kOpen);
    model.close();
    pubtest::ExpectThrow([&] { pubtest::OpenModel(model, true); }, u"RVXUnexpectedException",
                         u"Model already open", kOpen);
    // The refused open asked for edges, yet the stream has no '(' or ')' records, so the refused
    // call wrote nothing into it.
    EXPECT_EQ(Opcodes(pubtest::ReadModel(model).records), ";I;IZz\0"s) << "the first stream is untouched";
}

TEST(Model, ViewsAndBoundingCubeBeforeAndAfterTheFirstSegment)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    model.createView("default", Camera(1));
    model.setBoundingCube(-1, -2, -3, 1, 2, 3);
    // A view created before any segment is written to the stream but does not become the default
    // camera.
    EXPECT_EQ(model.getDefaultCamera(), nullptr);
    RVXSegment segment = model.openSegment();
    // Views created after the first segment are not written; the last one created, Camera(8), is
    // what getDefaultCamera returns.
    model.createView("later", Camera(7));
    model.createView("latest", Camera(8));
    model.setBoundingCube(10, 20, 30, 40, 50, 60);
    ASSERT_NE(model.getDefaultCamera(), nullptr);
    EXPECT_EQ(model.getDefaultCamera()->getPosition()[0], 8);
    EXPECT_EQ(model.getDefaultCamera()->getField()[1], 5);
    // Starting from a one-element vector shows that getExtents replaces the contents: the result
    // is four zeros followed by both cubes, in the order they were set.
    std::vector<double> extents{99};
    model.getExtents(extents);
    EXPECT_EQ(extents, (std::vector<double>{0, 0, 0, 0, -1, -2, -3, 1, 2, 3, 10, 20, 30, 40, 50, 60}));
    model.close();
    pubtest::ReadStream read = pubtest::ReadModel(model);
    // No '(' appears because the segment handle was obtained but never opened; '}' and 'B' sit
    // between the start and end of compression.
    EXPECT_EQ(Opcodes(read.records), ";I;IZ}Bz\0"s) << "only the first view and box are written";
}

TEST(Model, TexturesAreAnnouncedWhereTheyAreAdded)
{
    RVXModel model(u"m", u"p", u"o");
    // Refused because the model is not open yet, but still kept among the model's resources, as
    // the kind list below shows.
    RVXImage* early = new RVXTexture(u"early", u"image/jpeg", 24, 8, 8, nullptr);
    pubtest::ExpectThrow([&] { model.addResource(early); }, u"RVXUnexpectedException", u"Model must be open",
                         "RVXToolkit::RVXModel::addResource");
    pubtest::OpenModel(model);
    RVXSegment segment = model.openSegment();
    segment.open(RVXString(u"part"), false);
    // The fractional size and the depth above one byte show how the stream record stores them: the
    // tail check below expects width 64, height 32 and a depth byte of 0x18, the low byte of
    // 0x118.
    model.addResource(new RVXTexture(u"brass texture", u"image/jpeg", 0x118, 64.9, 32.2, nullptr));
    // A thumbnail joins the resources but gets no 0xE0 record in the stream.
    model.addResource(new RVXImage(u"image/bmp", RVXImage::kThumbnail, 24, 16, 16, nullptr));
    const char* kAdd = "RVXToolkit::RVXModel::addResource";
    pubtest::ExpectThrow([&] { model.addResource(new RVXTexture(u"", u"image/jpeg", 24, 8, 8, nullptr)); },
                         u"RVXUnexpectedException", u"Texture images must be named", kAdd);
    // 256 ASCII characters are 256 UTF-8 bytes, one over the 255-byte limit, so this name fails
    // with an invalid-argument error instead of the unexpected-state error above.
    const std::u16string longName(256, u'n');
    pubtest::ExpectThrow(
        [&] { model.addResource(new RVXTexture(longName.c_str(), u"image/jpeg", 24, 8, 8, nullptr)); },
        u"RVXInvalidArgumentException", u"Texture name longer than 255 bytes", kAdd);
    segment.close();
    model.close();

    std::unique_ptr<RVXCore::RVXIterator<RVXPublishableResource*>> it(model.getResources());
    std::vector<int32_t> kinds;
    for (; it->valid(); it->next()) kinds.push_back(dynamic_cast<RVXImage*>(it->get())->kind());
    // Five kinds in the order added: the early texture (1), brass (1), the thumbnail (2), the
    // unnamed texture (1) and the long-named texture (1).
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 1, 2, 1, 1})) << "refused resources still belong to the model";

    pubtest::ReadStream read = pubtest::ReadModel(model);
    // Only the accepted texture is announced; the thumbnail and the three refused textures produce
    // no 0xE0 record.
    std::vector<Record> images = pubtest::Only(read.records, 0xE0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].text, "brass texture");
    EXPECT_EQ(images[0].depth, 1) << "inside the open segment";
    // 0xE0, name length and name, then width 64, height 32, depth 0x18.
    const std::vector<uint8_t> tail = {64, 0, 0, 0, 32, 0, 0, 0, 0x18};
    const std::vector<uint8_t> body = y3dtest::Inflate(read.bytes.data() + 38, read.bytes.size() - 38);
    // 0x0D is 13, the length of "brass texture"; the literal is split because the 'b' that follows
    // is a hex digit and would otherwise be taken into the \x escape.
    const std::string name = "\xE0\x0D" "brass texture";
    const std::string text(body.begin(), body.end());
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos);
    // The 9 bytes after the name are width and height as 32-bit little-endian integers, then a
    // single depth byte.
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + at + name.size(), body.begin() + at + name.size() + 9), tail);
}

TEST(Model, ResourceIteratorWalksInOrderAndRefusesPastTheEnd)
{
    RVXModel model(u"m", u"p", u"o");
    // A model that never got a resource yields an iterator that is invalid from the start.
    std::unique_ptr<RVXCore::RVXIterator<RVXPublishableResource*>> empty(model.getResources());
    EXPECT_FALSE(empty->valid());
    // next on an exhausted iterator returns false instead of throwing; only get throws.
    EXPECT_FALSE(empty->next());
    const char* kGet = "RVXToolkit::RVXModel::ResourceIterator::get";
    pubtest::ExpectThrow([&] { empty->get(); }, u"RVXDoesNotExistException", u"No more elements", kGet);

    // Plain images, unlike the texture above, are accepted by a model that was never opened.
    RVXImage* first = new RVXImage(u"image/bmp", 2, 24, 1, 1, nullptr);
    RVXImage* second = new RVXImage(u"image/png", 5, 24, 1, 1, nullptr);
    model.addResource(first);
    model.addResource(second);
    std::unique_ptr<RVXCore::RVXIterator<RVXPublishableResource*>> it(model.getResources());
    ASSERT_TRUE(it->valid());
    EXPECT_EQ(it->get(), first);
    EXPECT_TRUE(it->next());
    EXPECT_EQ(it->get(), second);
    EXPECT_FALSE(it->next());
    pubtest::ExpectThrow([&] { it->get(); }, u"RVXDoesNotExistException", u"No more elements", kGet);
    // reset rewinds the iterator to the first resource.
    it->reset();
    EXPECT_EQ(it->get(), first);
}

TEST(Model, PublishedObjectsByKey)
{
    RVXModel model(u"m", u"p", u"o");
    // Published objects are looked up by integer key, and the model need not be open.
    RVXPublishedObject* first = model.makePublishedObject(5, u"first");
    EXPECT_EQ(model.findPublishedObject(5), first);
    // A second object with the same key replaces the first in the lookup.
    RVXPublishedObject* second = model.makePublishedObject(5, u"second");
    EXPECT_EQ(model.findPublishedObject(5), second);
    EXPECT_EQ(RVXCore::RVXUTF8Text(first->name()), "first") << "the replaced object lives on";
    EXPECT_EQ(second->key(), 5);
    // A freshly made object has index 0 and no parent until a publisher visit sets stream indexes.
    EXPECT_EQ(second->index(), 0);
    EXPECT_EQ(second->parent(), nullptr);
    pubtest::ExpectThrow([&] { model.findPublishedObject(6); }, u"RVXDoesNotExistException", u"Object not found",
                         "RVXToolkit::RVXModel::findPublishedObject");
}

// Lists the visits of acceptPublisher.
class RecordingPublisher : public RVXPublisher,
                           public RVXPublishedObject::Visitor,
                           public RVXPropertyVisitor,
                           public RVXEmbeddedFontVisitor {
public:
    // Each visitor accessor returns the publisher itself, so acceptPublisher sends every object,
    // property and font visit into the same log.
    RVXPublishedObject::Visitor* visitorForObjects() override { return this; }
    RVXPropertyVisitor* visitorForProperties() override { return this; }
    RVXEmbeddedFontVisitor* visitorForFonts() override { return this; }
    void beginPublishable(RVXPublishable*) override { log.push_back("begin"); }
    void endPublishable(RVXPublishable*) override { log.push_back("end"); }
    void visitPublishedObject(RVXPublishedObject* object) override
    {
        // Entries read "object KEY@INDEX" followed by " ref@INDEX" for each reference, so a single
        // string comparison checks both kinds of index.
        std::string entry = "object " + std::to_string(object->key()) + "@" + std::to_string(object->index());
        for (RVXPublishedObject::Reference* r : object->getReferences()) entry += " ref@" + std::to_string(r->index);
        log.push_back(entry);
    }
    void visitProperties(RVXPropertyContainer*) override { log.push_back("properties"); }
    void visitEmbeddedFont(RVXEmbeddedFont*) override { log.push_back("font"); }
    std::vector<std::string> log;
};

TEST(Model, AcceptPublisherVisitsObjectsByKeyWithTheirStreamIndexes)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    // The include segment is opened first; its object is visited first and receives stream index
    // 0.
    RVXIncludeSegment library = model.openIncludeSegment();
    library.open(RVXString(u"lib"));
    library.close();
    RVXSegment root = model.openSegment();
    root.open(RVXString(u"root"), false);
    // The unnamed segment gets no published object of its own; its include appears as a reference
    // on the root's object.
    RVXSegment unnamed = root.openSegment();
    unnamed.open(nullptr, false);
    unnamed.include(library);
    unnamed.close();
    root.close();
    // An object made directly on the model, keyed 1000 above the root, which puts it after the
    // root in the visit; it has no segment in the stream, so it and its reference get index -1.
    model.makePublishedObject(int32_t(root.getKey() + 1000), u"untagged")
        ->addReference(library.publishedObject(), int32_t(root.getKey() + 2000), nullptr, false);
    // Two fonts without an implementation still produce two "font" visits.
    model.embedFont(new RVXEmbeddedFont(nullptr));
    model.embedFont(new RVXEmbeddedFont(nullptr));
    model.close();

    RecordingPublisher publisher;
    model.acceptPublisher(publisher);
    const std::string l = std::to_string(library.getKey()), r = std::to_string(root.getKey()),
                      u = std::to_string(root.getKey() + 1000);
    // Begin, then each object followed by its properties, then the fonts, then end; the root sits
    // at index 1 and its reference from the unnamed child at index 2.
    EXPECT_EQ(publisher.log, (std::vector<std::string>{"begin", "object " + l + "@0", "properties",
                                                       "object " + r + "@1 ref@2", "properties",
                                                       "object " + u + "@-1 ref@-1", "properties", "font", "font",
                                                       "end"}));
    // A publisher that hands out no visitor only sees the brackets, and the
    // objects keep the indexes the first visit gave them.
    struct BracketsOnly : RVXPublisher {
        // The null variants would show a call without a publishable; the expectation below
        // requires a non-null one.
        void beginPublishable(RVXPublishable* p) override { log.push_back(p ? "begin" : "begin null"); }
        void endPublishable(RVXPublishable* p) override { log.push_back(p ? "end" : "end null"); }
        std::vector<std::string> log;
    } quiet;
    model.acceptPublisher(quiet);
    EXPECT_EQ(quiet.log, (std::vector<std::string>{"begin", "end"}));
    // A second visit keeps the indexes that the first visit set.
    EXPECT_EQ(library.publishedObject()->index(), 0);
    EXPECT_EQ(model.findPublishedObject(root.getKey())->index(), 1);
    EXPECT_EQ(model.findPublishedObject(int32_t(root.getKey() + 1000))->index(), -1);
}

TEST(Model, TemporaryStreamFileLivesWithTheModel)
{
    vextest::ScratchDir dir;
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    // Pointing TMPDIR at an empty scratch directory lets the test count exactly the model's
    // temporary files.
    setenv("TMPDIR", dir.path().c_str(), 1);
    const auto files = [&] {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.path().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("model_y3d_", 0) == 0) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    };
    {
        RVXModel model(u"m", u"p", u"o");
        // Before open there is no stream, so getInputStream throws rather than returning null.
        pubtest::ExpectThrow([&] { model.getInputStream(); }, u"RVXIOException",
                             u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream");
        EXPECT_TRUE(files().empty()) << "no file before open";
        pubtest::OpenModel(model);
        // Opening creates exactly one temporary file for the stream.
        EXPECT_EQ(files().size(), 1u);
        // Destroyed while open: the model closes itself.
    }
    // Destroying the model removes its temporary file.
    EXPECT_TRUE(files().empty());
    // Restores TMPDIR exactly, unsetting it when it was absent rather than leaving it empty.
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A stream file that cannot take the stream's last bytes: close reports it
// and the model has no stream to publish.
TEST(Model, FailedCloseLeavesNoStream)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    RVXSegment segment = model.openSegment();
    segment.open(RVXString(u"s"), false);
    segment.close();
    // Room for less than the head: every byte written afterwards fails.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the test process.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered; the hard limit stays, so the saved limit can be restored
    // below.
    tight.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tight);
    bool threw = false;
    try {
        model.close();
    } catch (const RVXCore::RVXException&) {
        threw = true;
    }
    // The limit and the signal disposition are restored before any assertion, so the test
    // framework and the scratch directory below can write files again.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_TRUE(threw);
    // A failed close leaves the model without a stream, the same state as before open.
    pubtest::ExpectThrow([&] { model.getInputStream(); }, u"RVXIOException",
                         u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream");
    // Nor does it publish.
    vextest::ScratchDir dir;
    const std::string path = dir.file("failed.rvx");
    {
        // The publisher has its own scope, so it is destroyed before the file check below.
        RVXPackagePublisher publisher(RVXCore::RVXFile(path.c_str()), RVXString(), u"a", u"b", u"c", u"d", u"e");
        pubtest::ExpectThrow([&] { model.acceptPublisher(publisher); }, u"RVXIOException",
                             u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream");
    }
    // acceptPublisher threw before writeOutput could run, so no package file exists at the path.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no package";
}

}  // namespace
