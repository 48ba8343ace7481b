/*
 * Tests RVXPropertyContainer and RVXProperty. The checks cover ordering by category then name,
 * replacement of properties with the same category and name, and what happens to other containers
 * when a shared property is deleted. They also cover copying properties and containers with and
 * without ownership, XML output, attribute parsing, and a round trip of awkward values through
 * python's minidom.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvxcore/RVXException.h"
#include "tests/testlib/TestSupport.h"

using RVXCore::RVXString;
using RVXToolkit::RVXProperty;
using RVXToolkit::RVXPropertyContainer;
using RVXToolkit::RVXXMLSerializable;
using pkgtest::Utf8;

namespace {

RVXProperty* Make(const char* name, const char* value, const char* category)
{
    // The type and units are left empty.
    return new RVXProperty(name, value, category, RVXString(), RVXString());
}

// Returns "category/name" for each property in the iterator's order. getProperties returns null
// when nothing matches, and the loop then yields an empty list. An empty category lists every
// category.
std::vector<std::string> Walk(const RVXPropertyContainer& c, const char* category)
{
    std::vector<std::string> names;
    std::unique_ptr<RVXPropertyContainer::PropertyIterator> it(c.getProperties(category));
    for (; it && it->valid(); it->next()) names.push_back(Utf8(it->value()->category()) + "/" + Utf8(it->value()->name()));
    return names;
}

}  // namespace

TEST(PropertyContainer, OrdersByCategoryThenNameAndReplaces)
{
    RVXPropertyContainer c(u"");
    c.addProperty(Make("b", "1", "Sheet"), true);
    c.addProperty(Make("a", "2", "Sheet"), true);
    c.addProperty(Make("z", "3", ""), true);
    c.addProperty(Make("m", "4", "Model"), true);
    RVXProperty later("b", "5", "Sheet", RVXString(), RVXString());
    c.addProperty(&later, false);

    // The empty category sorts first, then categories and names alphabetically.
    EXPECT_EQ(Walk(c, ""), (std::vector<std::string>{"/z", "Model/m", "Sheet/a", "Sheet/b"}));
    EXPECT_EQ(Walk(c, "Sheet"), (std::vector<std::string>{"Sheet/a", "Sheet/b"}));
    EXPECT_EQ(c.getProperties(u"Nothing"), nullptr);
    ASSERT_NE(c.findProperty(u"b", u"Sheet"), nullptr);
    EXPECT_EQ(Utf8(c.findProperty(u"b", u"Sheet")->value()), "5");
    EXPECT_NE(c.findProperty(u"b", u"Sheet"), &later);  // a copy is stored
    EXPECT_EQ(c.findProperty(u"b", u"Model"), nullptr);
}

TEST(PropertyContainer, NullArgumentsThrow)
{
    RVXPropertyContainer c(u"");
    try {
        c.addProperty(nullptr, true);
        ADD_FAILURE();
    } catch (const RVXCore::RVXNullPointerException& e) {
        EXPECT_EQ(std::u16string(e.message), u"Property was null");
    }
    EXPECT_THROW(c.addPropertyContainer(nullptr), RVXCore::RVXNullPointerException);
    EXPECT_THROW(c.referencePropertyContainer(nullptr), RVXCore::RVXNullPointerException);
}

TEST(PropertyContainer, DeletedPropertyLeavesOtherContainers)
{
    RVXPropertyContainer first(u""), second(u"");
    RVXProperty* shared = Make("n", "v", "c");
    first.addProperty(shared, true);
    second.addProperty(shared, true);  // second is the owner now, first still lists it
    second.addProperty(Make("n", "replacement", "c"), true);  // deletes the shared one
    EXPECT_EQ(first.findProperty(u"n", u"c"), nullptr);
    EXPECT_EQ(Utf8(second.findProperty(u"n", u"c")->value()), "replacement");
}

// A container told that a property it no longer shows is deleted keeps the
// property that replaced it under the same category and name.
TEST(PropertyContainer, DeletionOfAReplacedPropertyKeepsItsSuccessor)
{
    RVXPropertyContainer owner(u""), viewer(u"");
    RVXProperty* old = Make("n", "old", "c");
    viewer.addProperty(old, true);
    owner.addProperty(old, true);  // owner deletes it; viewer still lists it
    viewer.addProperty(Make("n", "new", "c"), true);
    owner.addProperty(Make("n", "other", "c"), true);  // deletes old, tells viewer
    ASSERT_NE(viewer.findProperty(u"n", u"c"), nullptr);
    EXPECT_EQ(Utf8(viewer.findProperty(u"n", u"c")->value()), "new");
}

TEST(PropertyContainer, CopiesPropertiesAndContainers)
{
    RVXPropertyContainer source(u"src"), target(u"dst");
    source.addProperty(Make("a", "1", ""), true);
    auto* owned = new RVXPropertyContainer(u"owned");
    auto* referenced = new RVXPropertyContainer(u"ref");
    source.addPropertyContainer(owned);
    source.referencePropertyContainer(referenced);

    // Without ownership, the target refers to both the owned and the referenced container, and
    // gets its own copy of each property.
    target.copyProperties(source, false, false);
    RVXPropertyContainer::ContainerList list;
    target.getReferencedPropertyContainers(list);
    EXPECT_EQ(list, (RVXPropertyContainer::ContainerList{owned, referenced}));
    list.clear();
    source.getOwnedPropertyContainers(list);
    EXPECT_EQ(list, (RVXPropertyContainer::ContainerList{owned}));
    EXPECT_NE(target.findProperty(u"a", u""), source.findProperty(u"a", u""));

    RVXPropertyContainer taker(u"");
    // With both flags set, the taker takes over the owned container. The source still lists it,
    // after the referenced one.
    taker.copyProperties(source, true, true);
    list.clear();
    taker.getOwnedPropertyContainers(list);
    EXPECT_EQ(list, (RVXPropertyContainer::ContainerList{owned}));
    list.clear();
    source.getAllPropertyContainers(list);
    EXPECT_EQ(list, (RVXPropertyContainer::ContainerList{referenced, owned}));
    list.clear();
    // Detaches the containers from the source. The referenced container was never owned, so the
    // test deletes it.
    source.removeAllPropertyContainers(list);
    delete referenced;
}

TEST(PropertyContainer, WritesPropertiesElements)
{
    RVXPropertyContainer c(u"C1");
    c.addProperty(Make("Title", "Sheet 1", "Sheet"), true);
    c.addProperty(new RVXProperty(u"Scale", u"1:2", u"", u"ratio", u"none"), true);
    auto* owned = new RVXPropertyContainer(u"O1");
    owned->addProperty(Make("k", "v", ""), true);
    c.addPropertyContainer(owned);
    RVXPropertyContainer refOnly(u"R1"), referenced(u"");
    c.referencePropertyContainer(&referenced);
    refOnly.referencePropertyContainer(&referenced);

    // The owned container is written before the one holding it. Its refs list each referenced id
    // followed by a space. Empty category, type and units attributes are left out.
    std::string plain = pkgtest::Serialize(c.propertySerializer(), 0);
    std::vector<std::string> ids;
    std::string normal = pkgtest::NormaliseIds(plain, &ids);
    EXPECT_EQ(normal,
              "<Properties id=\"O1\"><Property name=\"k\" value=\"v\"/></Properties>"
              "<Properties id=\"C1\" refs=\"#1 \"><Property name=\"Scale\" value=\"1:2\" type=\"ratio\" units=\"none\"/>"
              "<Property name=\"Title\" value=\"Sheet 1\" category=\"Sheet\"/></Properties>");
    // The referenced container had an empty id. The id it now reports is the one written in refs.
    EXPECT_EQ(Utf8(referenced.id()), ids.at(0));

    // Descriptor mode with the eSheet namespace prefixes the element. A container with no
    // properties becomes a self-closing element.
    std::string descriptor = pkgtest::Serialize(refOnly.propertySerializer(),
                                                RVXXMLSerializable::DescriptorMode | RVXXMLSerializable::eSheetNamespace);
    EXPECT_EQ(descriptor, "<eSheet:Properties id=\"R1\" refs=\"" + ids.at(0) + " \"/>");

    RVXPropertyContainer empty(u"E");
    EXPECT_EQ(pkgtest::Serialize(empty.propertySerializer(), 0), "");
    RVXProperty single("n", "v", "", "", "");
    // A single property written on its own gets the rvx: prefix.
    EXPECT_EQ(pkgtest::Serialize(single, 0), "<rvx:Property name=\"n\" value=\"v\"/>");
}

TEST(Property, ReadsAttributesOnce)
{
    // Name/value pairs ending in nullptr. For each attribute the first value wins, namespace
    // prefixes are dropped, an unknown name is ignored, and an absent attribute stays empty.
    const char* attributes[] = {"rvx:value", "first", "value", "second", "eBody:name", "n", "category", "c",
                                "other", "x", "eSheet:units", "mm", nullptr};
    RVXProperty p;
    p.parseAttributeList(attributes);
    EXPECT_EQ(Utf8(p.value()), "first");
    EXPECT_EQ(Utf8(p.name()), "n");
    EXPECT_EQ(Utf8(p.category()), "c");
    EXPECT_EQ(Utf8(p.units()), "mm");
    EXPECT_EQ(Utf8(p.type()), "");
    const char* none[] = {nullptr};
    // An empty list leaves what was read before unchanged.
    p.parseAttributeList(none);
    EXPECT_EQ(Utf8(p.value()), "first");
}

// Values with markup characters, white space, non-ASCII text and a control
// character come back unchanged through a standard XML reader (the control
// character, which XML cannot carry, as U+FFFD).
TEST(PropertyContainer, ValuesRoundTripThroughPython)
{
    struct {
        const char16_t* value;
        const char* expected;  // UTF-8
    } cases[] = {
        {u"<&\"'>", "<&\"'>"},
        {u"a\tb", "a\tb"},
        {u"line\nnext", "line\nnext"},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {u"\u20AC 5", "\xE2\x82\xAC 5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"bell\x07", "bell\xEF\xBF\xBD"},
    };
    RVXPropertyContainer c(u"P");
    int i = 0;
    for (auto& k : cases) {
        char name[16];
        // The names p0–p6 sort in case order, so the serialised values come out in the order the
        // expected string is built.
        std::snprintf(name, sizeof name, "p%d", i++);
        c.addProperty(new RVXProperty(name, k.value, u"", u"", u""), true);
    }
    std::string xml = pkgtest::Serialize(c.propertySerializer(), 0);
    pkgtest::ExpectWellFormed(xml, "properties");
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("p.xml"), xml);
    std::string out = pkgtest::Python(
        "import sys, xml.dom.minidom as m\n"
        "d = m.parse(sys.argv[1])\n"
        "for p in d.getElementsByTagName('Property'):\n"
        "    sys.stdout.buffer.write(p.getAttribute('value').encode('utf-8') + b'\\x00')\n",
        {dir.file("p.xml")});
    std::string expected;
    for (auto& k : cases) expected += std::string(k.expected) + '\0';
    EXPECT_EQ(out, expected);
}
