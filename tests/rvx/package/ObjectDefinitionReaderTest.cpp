/*
 * Tests the object definition reader against inline documents: property sets and their forward,
 * missing and self references; object and instance replacement by id; instance sequence numbers
 * across documents; and the flag bits that choose which items reach the receive callbacks.
 * Section-level lookup errors are checked last, including a broken definition document whose parse
 * error must reach the caller.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rvx/package/DefinedObject.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/package/ReadTestSupport.h"

using RVXCore::RVXString;
using namespace RVXToolkit;
using readtest::Utf8;

namespace {

// Tolerates a null set and a set whose properties pointer is null, giving an empty list for both.
std::vector<std::string> Names(RVXObjectDefinition::_tPropertySet* set)
{
    std::vector<std::string> names;
    if (set && set->properties) {
        for (RVXProperty* p : *set->properties) names.push_back(Utf8(p->name()));
    }
    return names;
}

}  // namespace

// Sets referenced before they are defined are filled later; one never
// defined stays empty; a set naming itself refers to itself.
TEST(ObjectDefinitionReader, PropertySetsAndReferences)
{
    RVXObjectDefinition definition(nullptr);
    // The refs lists have stray spaces, which must split into words with no empty entries. S2 is
    // defined twice, so the second replaces the first. The set empty has refs but no properties.
    readtest::Parse(definition,
                    "<SpaceObjectDefinition version=\"2.5\">"
                    "<Properties id=\"S1\" refs=\" S2  never S1 \"><Property name=\"a\"/></Properties>"
                    "<Properties id=\"empty\" refs=\"S1\"/>"
                    "<Properties id=\"S2\"><Property name=\"b\"/><Property name=\"c\"/></Properties>"
                    "<Properties id=\"S2\"><Property name=\"d\"/></Properties>"
                    "<Objects><Object id=\"o\" children=\"x\"><Properties id=\"own\" refs=\"S1 S2 \"><Property "
                    "name=\"p\" value=\"1\"/></Properties></Object></Objects>"
                    "</SpaceObjectDefinition>");
    EXPECT_EQ(definition.version(), 2.5);
    // Three sets: S1, S2, and a placeholder made for the undefined never. The set empty is not
    // counted.
    EXPECT_EQ(definition.propertySetCount(), 3u);
    RVXObjectDefinition::_tPropertySet* s1 = definition.findPropertySet(u"S1");
    ASSERT_TRUE(s1);
    EXPECT_EQ(Names(s1), std::vector<std::string>{"a"});
    ASSERT_EQ(s1->referencedSets.size(), 3u);
    // The forward reference resolves to the same pointer later found under S2. That pointer holds
    // the second definition's properties, so replacement refills the existing set.
    EXPECT_EQ(s1->referencedSets[0], definition.findPropertySet(u"S2"));
    EXPECT_EQ(Names(s1->referencedSets[0]), std::vector<std::string>{"d"});
    EXPECT_EQ(s1->referencedSets[1], definition.findPropertySet(u"never"));
    // A set that is referenced but never defined exists with a null properties pointer.
    EXPECT_FALSE(s1->referencedSets[1]->properties);
    EXPECT_EQ(s1->referencedSets[2], s1);
    EXPECT_FALSE(definition.findPropertySet(u"empty"));

    RVXDefinedObject* object = definition.findObject(u"o");
    ASSERT_TRUE(object);
    EXPECT_EQ(readtest::PropertyList(*object), std::vector<std::string>{"p=1;;;"});
    // The object's own set contributes its refs as two property references; the trailing space
    // adds no third.
    ASSERT_EQ(object->propertyReferences().size(), 2u);
    EXPECT_EQ(Utf8(object->propertyReferences()[1]), "S2");
}

// Instances count on over documents; a later object or instance with an id
// already read replaces the earlier one.
TEST(ObjectDefinitionReader, InstancesAcrossDocumentsAndDuplicates)
{
    RVXObjectDefinition definition(nullptr);
    const std::string first =
        "<PageObjectDefinition><Objects><Object id=\"o\"><Properties><Property name=\"old\"/></Properties></Object>"
        "<Object id=\"o\"><Properties><Property name=\"new\"/></Properties></Object></Objects>"
        "<Instances><Instance id=\"i1\" object=\"o\" nodes=\"1\" children=\"c1 c2 \"/><Instance object=\"o\"/>"
        "</Instances></PageObjectDefinition>";
    // Sequence numbers run across both documents. The first gives i1 → 1 and the anonymous
    // instance → 2; the second gives the new i1 → 3 and i3 → 4. That leaves three instances and a
    // sequence of 4.
    readtest::Parse(definition, first);
    readtest::Parse(definition, "<ObjectDefinition><Instances><Instance id=\"i1\" nodes=\"2\"/><Instance id=\"i3\"/>"
                                "</Instances></ObjectDefinition>");
    EXPECT_EQ(definition.objectCount(), 1u);
    EXPECT_EQ(readtest::PropertyList(*definition.findObject(u"o")), std::vector<std::string>{"new=;;;"});
    EXPECT_EQ(definition.instanceCount(), 3u);
    RVXDefinedObjectInstance* i1 = definition.findInstance(u"i1");
    ASSERT_TRUE(i1);
    EXPECT_EQ(i1->sequence(), 3u);
    EXPECT_EQ(Utf8(i1->nodes()), "2");
    EXPECT_EQ(definition.findInstance(u"i3")->sequence(), 4u);
    EXPECT_EQ(definition.instanceSequence(), 4u);

    RVXObjectDefinition again(nullptr);
    // A fresh definition starts counting at 1. Its i1 still has the children that the replacement
    // in the first definition lost.
    readtest::Parse(again, first);
    ASSERT_TRUE(again.findInstance(u"i1"));
    ASSERT_EQ(again.findInstance(u"i1")->childIds().size(), 2u);
    EXPECT_EQ(Utf8(again.findInstance(u"i1")->childIds()[1]), "c2");
    EXPECT_EQ(again.findInstance(u"i1")->sequence(), 1u);
}

// The plain reader frees what its defaults are given; flags select items.
TEST(ObjectDefinitionReader, FlagsAndDefaults)
{
    class Counting : public RVXObjectDefinitionReader {
    public:
        explicit Counting(uint8_t flags) : RVXObjectDefinitionReader(nullptr, flags) {}
        int objects = 0, instances = 0, sets = 0;
        // Counts each call, then forwards to the base reader, which deals with the item.
        void receiveObject(RVXDefinedObject* o) override { ++objects, RVXObjectDefinitionReader::receiveObject(o); }
        void receiveInstance(RVXDefinedObjectInstance* i) override
        {
            ++instances, RVXObjectDefinitionReader::receiveInstance(i);
        }
        void receiveProperties(const RVXString& id, References* r, Properties* p) override
        {
            ++sets, RVXObjectDefinitionReader::receiveProperties(id, r, p);
        }
    };
    const std::string document =
        "<PageObjectDefinition><Properties id=\"s\" refs=\"t\"><Property name=\"a\"/></Properties>"
        "<Objects><Object id=\"o\"><Properties refs=\"s\"><Property name=\"x\"/></Properties></Object></Objects>"
        "<Instances><Instance id=\"i\"/></Instances></PageObjectDefinition>";
    // Bit 0x02 selects property sets, 0x04 objects and 0x08 instances. Even with 0xFF only the
    // top-level set reaches receiveProperties; the object's own set is not counted.
    for (uint8_t flags : {uint8_t(0xFF), uint8_t(0x04), uint8_t(0x08), uint8_t(0x02)}) {
        Counting reader(flags);
        readtest::Parse(reader, document);
        EXPECT_EQ(reader.sets, (flags & 0x02) ? 1 : 0);
        EXPECT_EQ(reader.objects, (flags & 0x04) ? 1 : 0);
        EXPECT_EQ(reader.instances, (flags & 0x08) ? 1 : 0);
    }
}

TEST(ObjectDefinitionReader, SectionErrors)
{
    RVXESheetSection sheet(u"S", u"", nullptr);
    try {
        // The delete would free a definition if one came back; here the sheet has no definition
        // resource, so the call throws.
        delete sheet.getObjectDefinition();
        ADD_FAILURE();
    } catch (const RVXCore::RVXDoesNotExistException& e) {
        EXPECT_EQ(readtest::Message(e), "This section does not have a object definition");
    }
    RVXResource thumbnail(u"", u"thumbnail", u"image/jpeg", u"t");
    RVXObjectDefinition definition(nullptr);
    try {
        // A resource with the thumbnail role is refused as the source of a definition.
        sheet.getObjectDefinition(&definition, &thumbnail);
        ADD_FAILURE();
    } catch (const RVXCore::RVXTypeMismatchException& e) {
        EXPECT_EQ(readtest::Message(e), "Resource provided is not an object definition");
    }
    // A bad document: the definition is freed and the parse error passed on.
    auto* bad = new RVXResource(u"", u"object definition", u"text/xml", u"d");
    // The document stops inside Objects, so parsing fails.
    bad->attachInputStream(new readtest::TextStream("<PageObjectDefinition><Objects>"), 0);
    sheet.addResource(bad, true, true, true);
    EXPECT_THROW(delete sheet.getObjectDefinition(), RVXCore::RVXIOException);
}
