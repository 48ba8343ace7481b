// Segment keys from the first one a process makes: the published objects of
// a small tree, as the package publisher defines them, and the names keys
// give segments in the stream. One test, so that the keys it sees are the
// process's first.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;
using readtest::Utf8;

// Gathers the node string of each child instance of parent, looking each child up by id in the
// definition. A child id with no instance fails the test, but the remaining children are still
// collected.
std::set<std::string> ChildNodes(pubtest::ListedDefinition& definition, RVXDefinedObjectInstance* parent)
{
    std::set<std::string> nodes;
    for (const RVXString& id : parent->childIds()) {
        RVXDefinedObjectInstance* child = definition.findInstance(id);
        EXPECT_NE(child, nullptr);
        if (child) nodes.insert(Utf8(child->nodes()));
    }
    return nodes;
}

TEST(SegmentKeys, FirstKeysOfAProcessAndTheObjectsTheyDefine)
{
    vextest::ScratchDir dir;
    const std::string path = dir.file("keys.rvx");
    RVXModel model(u"keys", u"provider", u"object");
    model.open(1, 0, nullptr, true, false, true);

    // Key 1 is checked before anything else has drawn a key. The two children then take 2 and 3,
    // so keys count up across the whole model, not within a parent.
    RVXSegment root = model.openSegment();
    ASSERT_EQ(root.getKey(), 1u);
    root.open(RVXString(u"root"), false);
    for (const char16_t* name : {u"left", u"right"}) {
        RVXSegment child = root.openSegment();
        child.open(RVXString(name), false);
        child.close();
    }
    root.close();
    // Keys 4 to 6 are taken by segments never opened.
    while (model.openSegment().getKey() < 6) {
    }
    // The loop stopped right after it was handed key 6, so this segment gets 7.
    RVXSegment seven = model.openSegment();
    ASSERT_EQ(seven.getKey(), 7u);
    seven.open(RVXString(u"seven"), false);
    seven.close();
    // Keys 8 to 11 are drawn the same way and never opened.
    while (model.openSegment().getKey() < 11) {
    }
    // Include segments draw from the same counter as segments, so this one gets 12.
    RVXIncludeSegment twelve = model.openIncludeSegment();
    ASSERT_EQ(twelve.getKey(), 12u);
    twelve.open(RVXString(u"library"));
    twelve.close();
    // An object whose key no record was written with.
    model.makePublishedObject(4000, RVXString(u"loose"));
    model.close();

    // Only records tagged '(' are kept. Opened segments appear by key and the include by its name
    // and key, while keys drawn but never opened leave no record.
    pubtest::ReadStream stream = pubtest::ReadModel(model);
    std::vector<std::string> names;
    for (const pubtest::Record& r : pubtest::Only(stream.records, '(')) names.push_back(r.text);
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "7", "?Include Library/12"}));

    {
        // The publisher lives in its own block, so it is destroyed before the file is read back.
        RVXPackagePublisher publisher(RVXCore::RVXFile(path.c_str()), RVXString(), u"Norvalen Inc.",
                                      u"PTC Pro/Engineer wildfire", u"2.0", u"Norvalen Inc.", u"1.0");
        model.acceptPublisher(publisher);
        publisher.writeOutput();
    }
    std::unique_ptr<pubtest::ReadPackage> read = pubtest::ReadBack(path);
    ASSERT_TRUE(read->definition);
    pubtest::ListedDefinition& definition = *read->definition;

    std::set<std::string> ids;
    for (RVXDefinedObject* object : definition.objects) ids.insert(Utf8(object->id()));
    // Every key that was given content becomes an object, including the include segment and the
    // loose object, but no key drawn without being opened does.
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3", "7", "12", "4000"}));

    std::set<std::string> nodes;
    for (RVXDefinedObjectInstance* instance : definition.instances) nodes.insert(Utf8(instance->nodes()));
    EXPECT_EQ(nodes, (std::set<std::string>{"0", "1", "2", "3", "4294967295"}))
        << "an include object has no instance; an untagged object stands at node 4294967295";
    const struct {
        const char* node;
        const char* object;
    } placed[] = {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "7"}, {"4294967295", "4000"}};
    for (const auto& p : placed) {
        RVXDefinedObjectInstance* instance = definition.atNode(p.node);
        ASSERT_NE(instance, nullptr) << p.node;
        EXPECT_EQ(Utf8(instance->objectId()), p.object) << p.node;
    }
    // Only the root's instance has children: the nodes of left and right. The list of a leaf such
    // as left is empty.
    EXPECT_EQ(ChildNodes(definition, definition.atNode("0")), (std::set<std::string>{"1", "2"}));
    EXPECT_TRUE(definition.atNode("1")->childIds().empty());

    // The defined objects' own children: only the document says them.
    const std::string document = [&] {
        for (const auto& entry : read->package.entries)
            if (entry.second.find("<SpaceObjectDefinition") != std::string::npos) return entry.second;
        return std::string();
    }();
    ASSERT_FALSE(document.empty());
    vextest::ScratchDir xml;
    vextest::writeFile(xml.file("definition.xml"), document);
    // Python's XML parser prints, for objects 1, 2 and 7 only, the id and the sorted ids in its
    // children attribute. An absent attribute gives an empty list.
    const std::string children = pkgtest::Python(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "for o in r.iter():\n"
        "    if o.tag.endswith('Object') and o.get('id') in ('1', '2', '7'):\n"
        "        print(o.get('id'), sorted((o.get('children') or '').split()))\n",
        {xml.file("definition.xml")});
    // Object 1 lists the ids of the objects of its children, 2 and 3, and leaves out their node
    // numbers.
    EXPECT_EQ(children, "1 ['2', '3']\n2 []\n7 []\n");
}

}  // namespace
