/*
 * Tests how a manifest document becomes objects, and how section types map to factories. The
 * shared text kManifest is parsed three ways. A full RVXManifest keeps the results.
 * RecordingManifestReader logs each receive callback in order under different flag bytes, which
 * shows what the flags let through. RVXSectionBuilder is then checked for building by type, for
 * swapping a factory, for refusing a null factory, and for the package reader handing out one
 * builder.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "rvx/package/GlobalSection.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ManifestReader.h"
#include "rvx/package/reader/PackageReader.h"
#include "rvx/package/reader/SectionBuilder.h"
#include "rvx/package/writer/Manifest.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/package/ReadTestSupport.h"

using RVXCore::RVXString;
using namespace RVXToolkit;
using readtest::Utf8;

namespace {

// Built to hold duplicates and conflicts. Attributes appear twice (objectId and rvx:objectId, name
// and rvx:name), and the tests expect the first one to win. Two interfaces share objectId I, and
// two properties share name A. There is one global section type, one body type, one unregistered
// type and one section with no type. A stray rvx:Source sits after the sections.
const char* const kManifest =
    "<rvx:Manifest xmlns:rvx=\"RVX-Manifest:6.0\" version=\"6.0\" objectId=\"M\" rvx:objectId=\"ignored\">"
    "<rvx:Dependencies><rvx:Dependency href=\"x\"/></rvx:Dependencies>"
    "<rvx:Interfaces><rvx:Interface objectId=\"I\" name=\"eBody\" href=\"h\"/><rvx:Interface objectId=\"I\" "
    "name=\"again\"/></rvx:Interfaces>"
    "<rvx:Properties><rvx:Property name=\"A\" value=\"1\"/><rvx:Property name=\"A\" value=\"2\"/></rvx:Properties>"
    "<rvx:Sections>"
    "<rvx:Section type=\"com.norvalen.rvx.eBodyGlobal\" name=\"G\" title=\"Global\"/>"
    "<rvx:Section type=\"com.norvalen.rvx.eBody\" name=\"B\" rvx:name=\"second\" title=\"Body\">"
    "<rvx:Source provider=\"Pro/ENGINEER\" href=\"a.asm\"/>"
    "<rvx:Toc><rvx:Resource role=\"descriptor\" mime=\"text/xml\" href=\"B\\descriptor.xml\"/>"
    "<rvx:Resource role=\"thumbnail\" mime=\"image/jpeg\" href=\"B\\t.jpg\"/></rvx:Toc></rvx:Section>"
    "<rvx:Section type=\"com.example.custom\" name=\"C\"/>"
    "<rvx:Section name=\"untyped\"/>"
    "</rvx:Sections><rvx:Source/></rvx:Manifest>";

// Records what a manifest reader delivers and owns the objects.
class RecordingManifestReader : public RVXManifestReader {
public:
    // No package reader is given; the flag byte goes to the base reader, which decides which
    // receive callbacks are called.
    explicit RecordingManifestReader(uint8_t flags) : RVXManifestReader(nullptr, flags) {}
    // One label per callback, in call order, compared whole against each case's expected list.
    std::vector<std::string> items;
    // Takes ownership of every delivered object, so all are freed with the reader; the callbacks
    // still return the pointer they got.
    std::vector<std::unique_ptr<RVXXMLBuildable>> kept;

    // The comma operator records the label and then returns the value unchanged.
    double receiveVersion(double v) override { return items.push_back("version"), v; }
    RVXString receiveObjectId(const RVXString& v) override { return items.push_back("objectId=" + Utf8(v)), v; }
    RVXDependency* receiveDependency(RVXDependency* d) override { return keep("dependency", d); }
    RVXInterface* receiveInterface(RVXInterface* i) override { return keep("interface", i); }
    RVXProperty* receiveProperty(RVXProperty* p) override { return keep("property", p); }
    RVXSection* receiveSection(RVXSection* s) override { return keep("section=" + Utf8(s->name()), s); }

private:
    template <typename T>
    T* keep(const std::string& what, T* item)
    {
        items.push_back(what);
        // Emplacing the raw pointer into a unique_ptr is where ownership passes to the reader.
        kept.emplace_back(item);
        return item;
    }
};

}  // namespace

TEST(ManifestReader, ManifestKeepsWhatItReads)
{
    readtest::MemoryPackage package;
    RVXManifest manifest(RVXString{});
    // Must be set before parsing: the sections and resources built during the parse carry this
    // reader as their packageSource.
    manifest.setPackageReader(&package);
    readtest::Parse(manifest, kManifest);
    EXPECT_EQ(manifest.version(), 6.0);
    EXPECT_EQ(Utf8(manifest.objectId()), "M");
    EXPECT_EQ(manifest.interfaceCount(), 1u);
    ASSERT_TRUE(manifest.findInterface(u"I"));
    EXPECT_EQ(Utf8(manifest.findInterface(u"I")->name()), "eBody");
    // The second A replaces the first, leaving one property with value 2.
    EXPECT_EQ(readtest::PropertyList(manifest), std::vector<std::string>{"A=2;;;"});

    // The global-type section goes to globalSections; the other three stay in sections in document
    // order.
    ASSERT_EQ(manifest.globalSections().size(), 1u);
    EXPECT_TRUE(dynamic_cast<RVXEBodyGlobalSection*>(manifest.globalSections()[0]));
    ASSERT_EQ(manifest.sections().size(), 3u);
    auto* body = dynamic_cast<RVXEBodySection*>(manifest.sections()[0]);
    ASSERT_TRUE(body);
    EXPECT_EQ(Utf8(body->name()), "B");
    EXPECT_EQ(Utf8(body->title()), "Body");
    EXPECT_EQ(body->packageSource(), &package);
    EXPECT_EQ(Utf8(body->source().provider()), "Pro/ENGINEER");
    EXPECT_EQ(body->resourceCount(), 2u);
    ASSERT_TRUE(body->findResourceByHREF(u"B\\t.jpg"));
    EXPECT_EQ(body->findResourceByHREF(u"B\\t.jpg")->packageSource(), &package);

    // Unregistered and missing types give plain sections of that type.
    RVXSection* custom = manifest.sections()[1];
    // typeid, not dynamic_cast, so that a subclass would fail here.
    EXPECT_EQ(typeid(*custom), typeid(RVXSection));
    EXPECT_EQ(Utf8(custom->type()), "com.example.custom");
    EXPECT_EQ(typeid(*manifest.sections()[2]), typeid(RVXSection));
    EXPECT_EQ(Utf8(manifest.sections()[2]->type()), "");
}

TEST(ManifestReader, ProviderFlagsSelectWhatIsDelivered)
{
    struct Case {
        uint8_t flags;
        std::vector<std::string> items;
    } cases[] = {
        {0xFF,
         {"version", "objectId=M", "dependency", "interface", "interface", "property", "property", "section=G",
          "section=B", "section=C", "section=untyped"}},
        // Sections, their sources and resources skipped; properties still read.
        {0xFF & ~0x20, {"version", "objectId=M", "dependency", "interface", "interface", "property", "property"}},
        {0x02 | 0x10, {"objectId=M", "property", "property"}},
    };
    // The recorder shows two interfaces and two properties even though the manifest keeps one
    // interface and one A. Duplicates are therefore settled by the manifest's own callbacks, not
    // by the reader.
    for (const Case& c : cases) {
        RecordingManifestReader reader(c.flags);
        readtest::Parse(reader, kManifest);
        EXPECT_EQ(reader.items, c.items) << int(c.flags);
    }
    RecordingManifestReader reader(0xFF);
    // A root other than Manifest delivers nothing, not even its version attribute.
    readtest::Parse(reader, "<rvx:Package version=\"6\"><rvx:Properties><rvx:Property name=\"A\"/></rvx:Properties></rvx:Package>");
    EXPECT_TRUE(reader.items.empty());
}

TEST(SectionBuilder, FactoriesByType)
{
    RVXSectionBuilder builder;
    builder.addToolkitFactories();
    // Name/value pairs, ended by nullptr. The prefixed rvx:type is accepted, and the first of two
    // name attributes wins.
    const char* sheet[] = {"rvx:type", "com.norvalen.rvx.eSheet", "name", "first", "name", "second", "title", "T", nullptr};
    std::unique_ptr<RVXSection> made(builder.build(sheet, nullptr));
    ASSERT_TRUE(dynamic_cast<RVXESheetSection*>(made.get()));
    EXPECT_EQ(Utf8(made->name()), "first");
    EXPECT_EQ(Utf8(made->title()), "T");

    // A second factory for a type replaces the first, which is handed back.
    class Custom : public RVXSection::Factory {
    public:
        // Registered under the eSheet type but builds body sections, so a later build shows which
        // factory is in force.
        Custom() : RVXSection::Factory(RVXSectionType::ESheet) {}
        using RVXSection::Factory::build;
        RVXSection* build(const RVXString& name, const RVXString& title, RVXPackageReader* reader) override
        {
            return new RVXEBodySection(name, title, reader);
        }
    };
    // The replaced factory is handed back and the caller now owns it.
    std::unique_ptr<RVXSection::Factory> previous(builder.addFactory(new Custom()));
    ASSERT_TRUE(previous);
    EXPECT_EQ(Utf8(previous->type()), "com.norvalen.rvx.eSheet");
    made.reset(builder.build(sheet, nullptr));
    EXPECT_TRUE(dynamic_cast<RVXEBodySection*>(made.get()));

    try {
        // A null factory throws, and the exception records the throwing function's name.
        builder.addFactory(nullptr);
        ADD_FAILURE();
    } catch (const RVXCore::RVXInvalidArgumentException& e) {
        EXPECT_EQ(readtest::Message(e), "No factory provided");
        EXPECT_STREQ(e.function, "RVXToolkit::RVXSectionBuilder::addFactory");
    }

    // The package reader makes its builder once, with the toolkit's factories.
    RVXPackageReader reader;
    RVXSectionBuilder& first = reader.getSectionBuilder();
    // getSectionBuilder returns the same builder on every call.
    EXPECT_EQ(&first, &reader.getSectionBuilder());
    const char* global[] = {"type", "com.norvalen.rvx.eSheetGlobal", nullptr};
    made.reset(first.build(global, &reader));
    EXPECT_TRUE(dynamic_cast<RVXESheetGlobalSection*>(made.get()));
    EXPECT_EQ(made->packageSource(), &reader);
    // A fresh reader has no entries, so extraction yields null rather than throwing.
    EXPECT_EQ(reader.extractResource(u"anything", false), nullptr);
}
