/*
 * Builds object definition resources in memory and checks the XML they write. An assembly tree is
 * compared with a stored fixture. Generated ids are checked by their order. Tests also cover empty
 * documents, refused arguments, and the resource's bare form inside a descriptor. The file ends
 * with instance attribute parsing, and with RVXPublishedObject paths, references and
 * AtomicIncrement.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/PublishedObject.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXInputStream.h"

using RVXCore::RVXString;
using RVXToolkit::RVXDefinedObject;
using RVXToolkit::RVXDefinedObjectInstance;
using RVXToolkit::RVXObjectDefinitionResource;
using RVXToolkit::RVXProperty;
using RVXToolkit::RVXPropertyContainer;
using RVXToolkit::RVXPublishedObject;
using RVXToolkit::RVXXMLSerializable;
using pkgtest::Utf8;

namespace {

// Reads the whole written document, sizing the buffer from available(); the stream is owned and
// freed here.
std::string Document(RVXObjectDefinitionResource& resource)
{
    std::unique_ptr<RVXCore::RVXInputStream> stream(resource.getInputStream());
    std::string text(stream->available(), '\0');
    stream->read(&text[0], text.size());
    return text;
}

// Only name and value are set; the other three fields are empty.
RVXProperty* Make(const char* name, const char* value)
{
    return new RVXProperty(name, value, u"", u"", u"");
}

}  // namespace

// An assembly holding a subassembly holding a part, with a property set
// shared by the two lower levels.
TEST(ObjectDefinition, ThreeLevelAssembly)
{
    RVXObjectDefinitionResource resource(u"SpaceObjectDefinition", u"object definition");
    auto* top = new RVXDefinedObject(u"1");
    auto* sub = new RVXDefinedObject(u"2");
    auto* part = new RVXDefinedObject(u"3");
    top->addChild(sub, 2);
    sub->addChild(part, 3);
    top->addProperty(Make("Name", "ASM"), true);
    part->addProperty(Make("Material", "Steel"), true);

    // The container is registered with the resource and then referenced by two objects, so it is
    // written once and referred to twice.
    auto* shared = new RVXPropertyContainer(u"S1");
    shared->addProperty(Make("Mass", "1.5"), true);
    resource.getSharedPropertyContainer().addPropertyContainer(shared);
    sub->referencePropertyContainer(shared);
    part->referencePropertyContainer(shared);

    // Objects and instances are added in an order that differs from the tree; the fixture fixes
    // what is written.
    resource.addObject(part, 3);
    resource.addObject(top, 1);
    resource.addObject(sub, 2);
    EXPECT_EQ(resource.findObject(u"2"), sub);
    EXPECT_EQ(resource.findObject(u"9"), nullptr);

    // instance() makes an instance keyed by its node path; getInstance looks it up by that path,
    // and an unknown path gives null.
    RVXDefinedObjectInstance* topAt = top->instance(u"1");
    RVXDefinedObjectInstance* subAt = sub->instance(u"1/2");
    RVXDefinedObjectInstance* partAt = part->instance(u"1/2/3");
    topAt->addChild(subAt, 2);
    subAt->addChild(partAt, 3);
    partAt->addProperty(Make("Visible", "true"), true);
    resource.addInstance(partAt, 3);
    resource.addInstance(topAt, 1);
    resource.addInstance(subAt, 2);
    EXPECT_EQ(sub->getInstance(u"1/2"), subAt);
    EXPECT_EQ(sub->getInstance(u"1/9"), nullptr);

    pkgtest::ExpectFixture(Document(resource), "object-definition.xml");
}

TEST(ObjectDefinition, IdentifiersDrawnInWritingOrder)
{
    RVXObjectDefinitionResource resource(u"PageObjectDefinition", u"object definition");
    // An object with an empty id is given a generated one when written, and cannot be found by the
    // empty id.
    auto* object = new RVXDefinedObject(RVXString());
    RVXDefinedObjectInstance* at = object->instance(u"1");
    at->addProperty(Make("Sheet", "1"), true);
    resource.addObject(object, 0);
    resource.addInstance(at, 0);
    EXPECT_EQ(resource.findObject(RVXString()), nullptr);

    std::vector<std::string> ids;
    // NormaliseIds replaces each id with #n in order of first appearance and collects the
    // originals. Their first fields being consecutive shows one counter drawn in writing order:
    // object, instance, property set.
    std::string text = pkgtest::NormaliseIds(Document(resource), &ids);
    EXPECT_EQ(text, "<PageObjectDefinition><Objects><Object id=\"#1\"/></Objects><Instances>"
                    "<Instance id=\"#2\" object=\"#1\" nodes=\"1\"><Properties id=\"#3\">"
                    "<Property name=\"Sheet\" value=\"1\"/></Properties></Instance></Instances></PageObjectDefinition>");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(pkgtest::FirstField(ids[1]), pkgtest::FirstField(ids[0]) + 1);
    EXPECT_EQ(pkgtest::FirstField(ids[2]), pkgtest::FirstField(ids[0]) + 2);
}

TEST(ObjectDefinition, EmptyDocumentsAndRefusals)
{
    RVXObjectDefinitionResource empty(u"PageObjectDefinition", u"object definition");
    EXPECT_EQ(Document(empty), "<PageObjectDefinition/>");
    // An empty root element name is refused.
    EXPECT_THROW(RVXObjectDefinitionResource(u"", u"object definition"), RVXCore::RVXInvalidArgumentException);

    RVXObjectDefinitionResource objectsOnly(u"PageObjectDefinition", u"object definition");
    // Two objects with the same second argument are both written, in insertion order; a null
    // object writes nothing.
    objectsOnly.addObject(new RVXDefinedObject(u"b"), 1);
    objectsOnly.addObject(new RVXDefinedObject(u"a"), 1);
    objectsOnly.addObject(nullptr, 2);
    EXPECT_EQ(Document(objectsOnly),
              "<PageObjectDefinition><Objects><Object id=\"b\"/><Object id=\"a\"/></Objects></PageObjectDefinition>");

    RVXDefinedObject object(u"o");
    try {
        // An empty node is refused by both instance() and getInstance().
        object.instance(RVXString());
        ADD_FAILURE();
    } catch (const RVXCore::RVXInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(e.message), u"Instance node must be specified");
    }
    EXPECT_THROW(object.getInstance(RVXString()), RVXCore::RVXInvalidArgumentException);
    // Both instances are freed by the test. A second instance() for node n becomes the one
    // getInstance returns.
    std::unique_ptr<RVXDefinedObjectInstance> first(object.instance(u"n"));
    std::unique_ptr<RVXDefinedObjectInstance> second(object.instance(u"n"));
    EXPECT_EQ(object.getInstance(u"n"), second.get());

    // In the manifest and the descriptor the resource is an ordinary entry
    // without properties.
    empty.addProperty(Make("k", "v"), true);
    // In descriptor mode the entry carries only role and mime; the property added above is left
    // out.
    std::string entry = pkgtest::Serialize(empty, RVXXMLSerializable::DescriptorMode | RVXXMLSerializable::eSheetNamespace);
    EXPECT_EQ(entry, "<eSheet:Resource role=\"object definition\" mime=\"text/xml\"/>");
}

TEST(ObjectDefinition, ReadsInstanceAttributes)
{
    // The prefixed eBody:id is read as id and the later plain id is ignored. children splits on
    // spaces and skips the trailing one.
    const char* attributes[] = {"eBody:id", "I1", "object", "O", "nodes", "1/2", "children", "c1 c2 ", "id", "x", nullptr};
    RVXDefinedObjectInstance instance;
    instance.parseAttributeList(attributes);
    EXPECT_EQ(Utf8(instance.id()), "I1");
    EXPECT_EQ(Utf8(instance.objectId()), "O");
    EXPECT_EQ(Utf8(instance.nodes()), "1/2");
    ASSERT_EQ(instance.childIds().size(), 2u);
    EXPECT_EQ(Utf8(instance.childIds()[1]), "c2");

    const char* anonymous[] = {"nodes", "1", nullptr};
    RVXDefinedObjectInstance a, b;
    a.parseAttributeList(anonymous);
    b.parseAttributeList(anonymous);
    // Instances with no id get non-empty generated ids that differ between instances.
    EXPECT_FALSE(a.id().bytes() == 0);
    EXPECT_FALSE(a.id() == b.id());
    EXPECT_THROW(a.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}

TEST(PublishedObject, PathsReferencesAndKeys)
{
    // The id -1 is written in its unsigned 32-bit form, 4294967295.
    RVXPublishedObject top(12, u"top"), middle(40, u"middle"), leaf(41, u"leaf"), negative(-1, u"n");
    middle.setParent(&top);
    leaf.setParent(&middle);
    struct {
        const RVXPublishedObject* object;
        const char* path;
    } cases[] = {{&top, "12"}, {&middle, "12/40"}, {&leaf, "12/40/41"}, {&negative, "4294967295"}};
    for (auto& c : cases) {
        RVXString text(u"?Include Library/");
        // appendPath adds the ancestor ids from the top down, joined by '/'.
        c.object->appendPath(text);
        EXPECT_EQ(Utf8(text), std::string("?Include Library/") + c.path);
    }

    top.addProperty(Make("Color", "red"), true);
    // With the last argument true no reference is recorded; the target's properties are found on
    // leaf instead.
    leaf.addReference(&top, 7, nullptr, true);
    EXPECT_TRUE(leaf.getReferences().empty());
    ASSERT_NE(leaf.findProperty(u"Color", u""), nullptr);
    RVXString name(u"use");
    leaf.addReference(&top, 7, nullptr, false);
    leaf.addReference(&middle, 8, &name, false);
    ASSERT_EQ(leaf.getReferences().size(), 2u);
    // A reference given no name has an empty name.
    EXPECT_EQ(leaf.getReferences()[0]->name.bytes(), 0u);
    EXPECT_EQ(Utf8(leaf.getReferences()[1]->name), "use");
    EXPECT_EQ(leaf.getReferences()[1]->object, &middle);

    int32_t counter = 0;
    // AtomicIncrement returns the value after incrementing.
    EXPECT_EQ(RVXToolkit::AtomicIncrement(&counter), 1);
    EXPECT_EQ(RVXToolkit::AtomicIncrement(&counter), 2);
}
