// Segments: what opening, closing and including write into the stream, the
// published objects they make, and where their properties go.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;
using pubtest::Record;

// The style segment that is included when a segment is opened with edges.
constexpr const char* kStyle = "?Style Library/_rvxy3d_PublishedEdges";

// Segment keys appear in the stream as decimal names, so expected records are built from them.
std::string Key(uint32_t key)
{
    return std::to_string(key);
}

// The records after the stream head (comment, File_Info, comment,
// File_Info, Start_Compression) up to Stop_Compression, as "opcode:text".
std::vector<std::string> Body(RVXModel& model)
{
    pubtest::ReadStream read = pubtest::ReadModel(model);
    EXPECT_TRUE(read.walk.finished) << read.walk.message;
    EXPECT_EQ(read.depth, 0);
    std::vector<std::string> body;
    // Starts at index 5 to skip the five head records, and stops at the first 'z' record. Each
    // entry reads, for example, "(:12" for a segment keyed 12, or "q:" when there is no text.
    for (size_t i = 5; i < read.records.size() && read.records[i].opcode != 'z'; ++i)
        body.push_back(std::string(1, char(read.records[i].opcode)) + ":" + read.records[i].text);
    return body;
}

class SegmentTest : public ::testing::Test {
protected:
    // Every test starts with the model open and must close it before Body reads the stream.
    SegmentTest() { pubtest::OpenModel(model); }
    RVXModel model{u"segments", u"provider", u"id"};
};

TEST_F(SegmentTest, NamedSegmentIsATaggedPublishedObject)
{
    const struct {
        bool edges;
        const char* options;
    } cases[] = {{false, "node"}, {true, "node,edges"}};
    std::vector<std::string> expected;
    std::vector<uint32_t> keys;
    for (const auto& c : cases) {
        RVXSegment segment = model.openSegment();
        segment.open(RVXString(u"bracket"), c.edges);
        segment.close();
        // With edges, the test expects the style include before the segment's open record, and the
        // options to read "node,edges" instead of "node".
        if (c.edges) expected.push_back(std::string("{:") + kStyle);
        for (const char* record : {"(:", "q:"}) expected.push_back(record + (record[0] == '(' ? Key(segment.getKey()) : ""));
        expected.push_back(std::string("U:") + c.options);
        expected.push_back("):");
        keys.push_back(segment.getKey());
        RVXPublishedObject* object = model.findPublishedObject(int32_t(segment.getKey()));
        EXPECT_EQ(object, segment.publishedObject());
        EXPECT_EQ(RVXCore::RVXUTF8Text(object->name()), "bracket");
        // A root segment has no parent object, and an ordinary segment's object is not an include
        // object.
        EXPECT_EQ(object->parent(), nullptr);
        EXPECT_FALSE(object->include());
    }
    model.close();
    EXPECT_EQ(Body(model), expected);
}

TEST_F(SegmentTest, UnnamedSegmentMakesNoObjectAndPassesItsParentOn)
{
    RVXSegment root = model.openSegment();
    root.open(RVXString(u"root"), false);
    RVXSegment unnamed = root.openSegment();
    // An unnamed segment opened with edges writes an empty "(" and "U:edges" without "node", and
    // makes no published object.
    unnamed.open(nullptr, true);
    EXPECT_EQ(unnamed.publishedObject(), nullptr);
    EXPECT_EQ(unnamed.parentObject(), root.publishedObject());
    RVXSegment leaf = unnamed.openSegment();
    // The parent object is known before the leaf is opened; the unnamed segment in between passes
    // the root's object on.
    EXPECT_EQ(leaf.parentObject(), root.publishedObject());
    leaf.open(RVXString(u"leaf"), false);
    EXPECT_EQ(leaf.publishedObject()->parent(), root.publishedObject());
    leaf.close();
    unnamed.close();
    root.close();
    // The unnamed segment's key has no published object, so the model lookup throws.
    pubtest::ExpectThrow([&] { model.findPublishedObject(int32_t(unnamed.getKey())); },
                         u"RVXDoesNotExistException", u"Object not found",
                         "RVXToolkit::RVXModel::findPublishedObject");
    model.close();
    const std::string r = Key(root.getKey()), l = Key(leaf.getKey());
    EXPECT_EQ(Body(model), (std::vector<std::string>{"(:" + r, "q:", "U:node",
                                                     "(:", "q:", std::string("{:") + kStyle, "U:edges",
                                                     "(:" + l, "q:", "U:node", "):", "):", "):"}));
}

TEST_F(SegmentTest, IncludeCases)
{
    RVXIncludeSegment library = model.openIncludeSegment();
    library.open(RVXString(u"bolt"));
    RVXProperty mass(u"mass", u"4 g", u"physical", RVXString(), RVXString());
    library.addProperty(&mass);
    library.close();
    // Include segments are written under the include library path followed by their key.
    const std::string path = "?Include Library/" + Key(library.getKey());
    EXPECT_TRUE(library.publishedObject()->include());

    // a: a named segment takes the include object's properties.
    RVXSegment named = model.openSegment();
    named.open(RVXString(u"assembly"), false);
    named.include(library);
    RVXPublishedObject* assembly = named.publishedObject();
    // Case a adds no reference: the named segment's own object takes the include object's
    // properties instead.
    EXPECT_TRUE(assembly->getReferences().empty());
    ASSERT_NE(assembly->findProperty(u"mass", u"physical"), nullptr);

    // b: an unnamed segment under it adds a reference to the named one's
    // object, under its own key and the instance name.
    RVXSegment unnamed = named.openSegment();
    unnamed.open(nullptr, false);
    unnamed.include(library, RVXString(u"bolt-1"));
    unnamed.close();
    named.close();
    ASSERT_EQ(assembly->getReferences().size(), 1u);
    const RVXPublishedObject::Reference& reference = *assembly->getReferences()[0];
    // The reference is stored on the nearest named ancestor but keyed by the unnamed segment that
    // made it, at index 0.
    EXPECT_EQ(reference.key, int32_t(unnamed.getKey()));
    EXPECT_EQ(reference.index, 0);
    EXPECT_EQ(reference.object, library.publishedObject());
    EXPECT_EQ(RVXCore::RVXUTF8Text(reference.name), "bolt-1");

    // c: an unnamed root segment becomes an object of its own, named after
    // the target, under its own key.
    RVXSegment loose = model.openSegment();
    loose.open(nullptr, false);
    loose.include(library.publishedObject()->key());
    loose.close();
    RVXPublishedObject* made = model.findPublishedObject(int32_t(loose.getKey()));
    EXPECT_EQ(made, loose.publishedObject());
    EXPECT_EQ(RVXCore::RVXUTF8Text(made->name()), "bolt");
    EXPECT_NE(made->findProperty(u"mass", u"physical"), nullptr);
    EXPECT_TRUE(made->getReferences().empty());
    model.close();

    const std::string n = Key(named.getKey()), u = Key(unnamed.getKey()), o = Key(loose.getKey());
    // The stream fixes the record order. A named segment's include record follows its "U:node",
    // while an unnamed segment's include record comes before it.
    EXPECT_EQ(Body(model), (std::vector<std::string>{
                               "(:" + path, "q:", "U:node", "):",                // the library
                               "(:" + n, "q:", "U:node", "<:" + path,            // a
                               "(:", "q:", "<:" + path, "U:node", "):", "):",    // b
                               "(:", "q:", "<:" + path, "U:node", "):"}));       // c
}

TEST_F(SegmentTest, RefusalsWriteNothing)
{
    RVXSegment named = model.openSegment();
    named.open(RVXString(u"part"), false);
    RVXIncludeSegment neverOpened = model.openIncludeSegment();
    const char* kInclude = "RVXToolkit::RVXSegment::include";
    // Three refusals are shown. Including a plain segment's key is unexpected. A never-opened
    // include segment is not found by include itself. An unknown key fails inside the model
    // lookup, whose function name is reported.
    pubtest::ExpectThrow([&] { named.include(named.getKey()); }, u"RVXUnexpectedException",
                         u"The key provided doesn't refer to an IncludeSegment", kInclude);
    pubtest::ExpectThrow([&] { named.include(neverOpened); }, u"RVXDoesNotExistException", u"Object not found",
                         kInclude);
    pubtest::ExpectThrow([&] { named.include(99999u); }, u"RVXDoesNotExistException", u"Object not found",
                         "RVXToolkit::RVXModel::findPublishedObject");
    pubtest::ExpectThrow([&] { named.open(RVXString(u"again"), false); }, u"RVXUnexpectedException",
                         u"Segment already open", "RVXToolkit::RVXSegment::open");
    named.close();
    pubtest::ExpectThrow([&] { named.close(); }, u"RVXUnexpectedException", u"Segment must be open",
                         "RVXToolkit::RVXSegment::close");
    model.close();
    const std::string k = Key(named.getKey());
    // None of the refused calls left a record: the stream holds only the one segment.
    EXPECT_EQ(Body(model), (std::vector<std::string>{"(:" + k, "q:", "U:node", "):"}));
}

TEST_F(SegmentTest, PropertiesGoToTheRootingObject)
{
    RVXSegment named = model.openSegment();
    RVXProperty material(u"material", u"steel", u"host", RVXString(), RVXString());
    // A property cannot be added before the segment is opened.
    pubtest::ExpectThrow([&] { named.addProperty(&material); }, u"RVXUnexpectedException", u"Segment must be open",
                         "RVXToolkit::RVXSegment::addProperty");
    named.open(RVXString(u"part"), false);
    named.addProperty(&material);
    RVXProperty* stored = named.publishedObject()->findProperty(u"material", u"host");
    ASSERT_NE(stored, nullptr);
    // The object stores its own copy, so the stack property going out of scope does no harm.
    EXPECT_NE(stored, &material) << "the object keeps a copy";
    EXPECT_EQ(named.findProperty(u"material", u"host"), stored);

    RVXSegment unnamed = named.openSegment();
    EXPECT_EQ(unnamed.findProperty(u"material", u"host"), stored) << "lookups need no open segment";
    unnamed.open(nullptr, false);
    RVXProperty colour(u"colour", u"red", u"host", RVXString(), RVXString());
    // A property added through an unnamed segment goes to its rooting named object, so group
    // "host" now iterates 2 properties.
    unnamed.addProperty(&colour, false);
    EXPECT_NE(named.publishedObject()->findProperty(u"colour", u"host"), nullptr);
    std::unique_ptr<RVXPropertyContainer::PropertyIterator> it(unnamed.getProperties(u"host"));
    int count = 0;
    for (; it->valid(); it->next()) ++count;
    EXPECT_EQ(count, 2);
    unnamed.close();
    named.close();
    model.close();
}

TEST_F(SegmentTest, NonRootedSegmentRefusesChanges)
{
    RVXSegment root = model.openSegment();
    // Lookup on an unopened segment returns null rather than throwing.
    EXPECT_EQ(root.findProperty(u"x", u"y"), nullptr);
    root.open(nullptr, false);
    RVXProperty property(u"x", u"1", u"y", RVXString(), RVXString());
    RVXPropertyContainer container(u"");
    RVXPropertyContainer::ContainerList list;
    const char16_t* kAdd = u"Cannot add property to non-rooted segment";
    const char16_t* kRemove = u"Cannot remove property from non-rooted segment";
    const struct {
        std::function<void()> call;
        const char16_t* message;
        const char* function;
    } cases[] = {
        {[&] { root.addProperty(&property); }, kAdd, "RVXToolkit::RVXSegment::addProperty"},
        {[&] { root.addProperty(&property, false); }, kAdd, "RVXToolkit::RVXSegment::addProperty"},
        {[&] { root.addPropertyContainer(&container); }, kAdd, "RVXToolkit::RVXSegment::addPropertyContainer"},
        {[&] { root.referencePropertyContainer(&container); }, kAdd,
         "RVXToolkit::RVXSegment::referencePropertyContainer"},
        {[&] { root.removeOwnedPropertyContainers(list, true); }, kRemove,
         "RVXToolkit::RVXSegment::removeOwnedPropertyContainers"},
        {[&] { root.removeReferencedPropertyContainers(list); }, kRemove,
         "RVXToolkit::RVXSegment::removeReferencedPropertyContainers"},
        {[&] { root.removeAllPropertyContainers(list); }, kRemove,
         "RVXToolkit::RVXSegment::removeAllPropertyContainers"},
        {[&] { root.copyProperties(container, false, false); }, u"Cannot copy property to non-rooted segment",
         "RVXToolkit::RVXSegment::copyProperties"},
    };
    // Every change to a segment opened without a name throws, each naming its own method.
    for (const auto& c : cases) pubtest::ExpectThrow(c.call, u"RVXUnexpectedException", c.message, c.function);
    // The segment's own container, which stays empty, answers.
    EXPECT_EQ(std::unique_ptr<RVXPropertyContainer::PropertyIterator>(root.getProperties(u"y")), nullptr);
    // Unopened: the open check comes first.
    RVXSegment closed = model.openSegment();
    // On a segment that was never opened, the open check runs before the rooted check, so the
    // message is "Segment must be open".
    pubtest::ExpectThrow([&] { closed.copyProperties(container, false, false); }, u"RVXUnexpectedException",
                         u"Segment must be open", "RVXToolkit::RVXSegment::copyProperties");
    pubtest::ExpectThrow([&] { closed.removeAllPropertyContainers(list); }, u"RVXUnexpectedException",
                         u"Segment must be open", "RVXToolkit::RVXSegment::removeAllPropertyContainers");
    root.close();
    model.close();
}

TEST_F(SegmentTest, MovedSegmentsKeepTheirNameAndKey)
{
    RVXIncludeSegment first = model.openIncludeSegment();
    const uint32_t key = first.getKey();
    // The moved-to segment keeps the key taken before the move.
    RVXIncludeSegment moved(std::move(first));
    RVXSegment other = model.openSegment();
    // The segment replaced by this assignment is never opened, and the final stream shows it
    // writes nothing.
    other = model.openSegment();
    moved.open(RVXString(u"lib"));
    moved.close();
    model.close();
    // Only the moved include segment appears, under the key it had before the move.
    EXPECT_EQ(Body(model), (std::vector<std::string>{"(:?Include Library/" + Key(key), "q:", "U:node", "):"}));
}

}  // namespace
