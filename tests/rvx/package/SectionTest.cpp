/*
 * Builds sheet, body, plain, custom and global sections and registers them in a manifest the way
 * the package writer does. It then compares the manifest and descriptor XML with fixture files or
 * literal strings. It also checks manifest validation and section order, and that sections of one
 * type share an interface. Further checks cover bookmark trees written without deep recursion and
 * manifest attribute parsing, where prefixes are stripped and the first occurrence wins.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/Bookmark.h"
#include "rvx/package/GlobalSection.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/Section.h"
#include "rvx/package/writer/Manifest.h"
#include "rvxcore/RVXException.h"

using RVXCore::RVXString;
using RVXToolkit::RVXBookmark;
using RVXToolkit::RVXESheetSection;
using RVXToolkit::RVXEBodySection;
using RVXToolkit::RVXGraphicResource;
using RVXToolkit::RVXImageResource;
using RVXToolkit::RVXManifest;
using RVXToolkit::RVXObjectDefinitionResource;
using RVXToolkit::RVXPaper;
using RVXToolkit::RVXProperty;
using RVXToolkit::RVXResource;
using RVXToolkit::RVXSection;
using RVXToolkit::RVXSource;
using RVXToolkit::RVXXMLSerializable;
using pkgtest::Serialize;

namespace {

const unsigned kDescriptor = RVXXMLSerializable::DescriptorMode;
const unsigned kManifest = RVXXMLSerializable::ManifestMode;

// What the package writer does when a section is added.
void Register(RVXManifest& manifest, RVXSection* section, const char16_t* id, double plotOrder)
{
    // The name must be composed first, because the descriptor href is built from it. For id S2 on
    // an eBody section the name becomes the section type followed by "_S2".
    section->composeName(id);
    section->setPlotOrder(plotOrder);
    RVXString href(section->name());
    href.append(u"\\descriptor.xml");
    // Each section gets a descriptor resource at its name plus \descriptor.xml before its
    // interface and the section itself reach the manifest.
    section->addResource(new RVXResource(u"", u"descriptor", u"text/xml", href), true, true, true);
    // buildInterface returns nullptr for plain and custom sections, and sections of one type share
    // one interface in the manifest.
    manifest.addInterface(section->buildInterface());
    manifest.addSection(section);
}

RVXESheetSection* MakeSheet()
{
    const double clip[4] = {10, 10, 400, 287};
    RVXPaper paper(420, 297, 0, 0x102030, clip, true);
    RVXSource source(u"drawing.drw", u"Pro/ENGINEER", u"7");
    auto* sheet = new RVXESheetSection(u"Sheet 1", u"sheet-1", 5.0, &source, 0xFF00FF, &paper);
    sheet->addProperty(new RVXProperty(u"Scale", u"1:2", u"Sheet", u"", u""), true);
    sheet->addProperty(new RVXProperty(u"Format", u"A3", u"Sheet", u"", u""), true);
    // The accented value checks that non-ASCII text reaches the fixture as UTF-8.
    sheet->addProperty(new RVXProperty(u"Author", u"J\u00E9r\u00F4me", u"", u"", u""), true);
    sheet->addProperty(new RVXProperty(u"Mass", u"2.5", u"Model", u"double", u"kg"), true);
    auto* graphic = new RVXGraphicResource(u"Sheet 1", u"2d streaming graphics", u"application/x-y2d", u"", u"", u"", u"");
    const double extents[4] = {0, 0, 420, 297};
    graphic->setGraphicAttributes(nullptr, extents, nullptr, true, 0, 0, 0);
    auto* thumbnail = new RVXImageResource(u"", u"thumbnail", u"image/jpeg", u"", u"", u"", u"");
    thumbnail->setImageAttributes(24, false, false, 0, nullptr);
    auto* definition = new RVXObjectDefinitionResource(u"PageObjectDefinition", u"object definition");
    sheet->addResource(graphic, true, true, true);
    sheet->addResource(thumbnail, true, true, true);
    // The definition is added with the graphic as its parent, which links it to the graphic's
    // object id.
    sheet->addResource(definition, true, true, true, graphic);
    return sheet;
}

}  // namespace

TEST(Section, SheetManifestAndDescriptor)
{
    RVXManifest manifest(u"MANIFEST");
    RVXESheetSection* sheet = MakeSheet();
    Register(manifest, sheet, u"S1", 1.0);
    manifest.addProperty(new RVXProperty(u"RVXToolkitVersion", u"7.0.1.155", u"", u"", u""));
    std::string manifestXml = Serialize(manifest, kManifest);
    pkgtest::ExpectFixture(manifestXml, "manifest.xml");
    std::string descriptor = Serialize(*sheet, kDescriptor);
    pkgtest::ExpectFixture(descriptor, "sheet-descriptor.xml");
    // The section's own descriptor resource is not listed in its descriptor.
    EXPECT_EQ(descriptor.find("descriptor.xml"), std::string::npos);
}

TEST(Section, DescriptorRoots)
{
    RVXManifest manifest(u"M");
    auto* sheet = new RVXESheetSection(u"Title", u"OBJ", 1.0, nullptr, 0xFF00FF, nullptr);
    Register(manifest, sheet, u"S1", 1.0);
    // An empty source and a null paper write nothing, and the sheet namespace writes version 1.2.
    EXPECT_EQ(Serialize(*sheet, kDescriptor),
              "<eSheet:Page xmlns:eSheet=\"RVX-eSheet:1.2\" version=\"1.2\" objectId=\"OBJ\" name=\"Title\" "
              "plotOrder=\"1\" color=\"255 0 255\"><eSheet:Resources/></eSheet:Page>");
    // The version is kept as a float. Because 1.2 as a double differs from 1.2f widened to double,
    // the comparison uses the widened value.
    EXPECT_EQ(sheet->version(), static_cast<double>(1.2f));

    RVXToolkit::RVXUnits units(0);
    auto* body = new RVXEBodySection(u"Part", u"OBJ", 0, nullptr, &units);
    Register(manifest, body, u"S2", 2.0);
    // The eSheetNamespace flag does not change the prefix: an eBody section writes eBody: and its
    // own namespace declaration. Units 0 are written as mm.
    std::string space = Serialize(*body, kDescriptor | RVXXMLSerializable::eSheetNamespace);
    EXPECT_EQ(space, "<eBody:Space xmlns:eBody=\"RVX-eBody:1.0\" version=\"1.0\" name=\"Part\" plotOrder=\"2\">"
                     "<eBody:Units type=\"mm\"/><eBody:Resources/></eBody:Space>");
    pkgtest::ExpectWellFormed(space, "eBody descriptor");
    EXPECT_EQ(pkgtest::Utf8(body->name()), "com.norvalen.rvx.eBody_S2");

    // Two eSheet sections registered one interface; eBody the other.
    EXPECT_EQ(manifest.interfaceCount(), 2u);
}

TEST(Section, PlainAndCustomSectionsRefuseDescriptors)
{
    struct Custom : RVXToolkit::RVXCustomSection {
        using RVXCustomSection::RVXCustomSection;
        Behavior getBehavior() const override { return Behavior(); }
    };
    RVXSection plain(u"com.example.plain", u"t", u"o", 1.0, 1.0, nullptr);
    Custom custom(u"com.example.custom", u"t", u"o", 1.0, 1.0, nullptr);
    for (RVXSection* section : {static_cast<RVXSection*>(&plain), static_cast<RVXSection*>(&custom)}) {
        EXPECT_THROW(Serialize(*section, kDescriptor), RVXCore::RVXUnexpectedException);
        EXPECT_EQ(section->buildInterface(), nullptr);
    }
    std::string entry = Serialize(plain, kManifest);
    // A plain section's manifest entry writes only type and title as attributes, with empty Source
    // and Toc elements.
    EXPECT_EQ(entry, "<rvx:Section type=\"com.example.plain\" title=\"t\"><rvx:Source/><rvx:Toc/></rvx:Section>");
}

TEST(Manifest, InterfacesPropertiesAndOrder)
{
    RVXManifest empty(u"M");
    try {
        Serialize(empty, kManifest);
        ADD_FAILURE();
    } catch (const RVXCore::RVXDoesNotExistException& e) {
        EXPECT_EQ(std::u16string(e.message), u"There must be at least one document interface");
    }

    // Declared first, so that it outlives the manifest that lists it.
    RVXToolkit::RVXPropertyContainer holder(u"");
    RVXESheetSection outside(u"C", u"", 3, nullptr, 0xFFFFFF, nullptr);
    RVXManifest manifest(u"M");
    Register(manifest, new RVXESheetSection(u"A", u"", 1, nullptr, 0xFFFFFF, nullptr), u"S1", 1);
    Register(manifest, new RVXESheetSection(u"B", u"", 2, nullptr, 0xFFFFFF, nullptr), u"S2", 2);
    auto* global = new RVXToolkit::RVXESheetGlobalSection(u"G", u"Global");
    manifest.addSection(global);
    outside.composeName(u"S3");
    outside.own(holder);
    manifest.addSection(&outside);  // has an owner: the manifest leaves it alone

    std::string xml = pkgtest::NormaliseIds(Serialize(manifest, kManifest));
    // "</rvx:Interfaces>" is 17 characters long, so the Properties element must start right after
    // it.
    EXPECT_EQ(xml.find("<rvx:Properties/>"), xml.find("</rvx:Interfaces>") + 17);
    size_t interfaces = 0;
    for (size_t at = xml.find("<rvx:Interface "); at != std::string::npos; at = xml.find("<rvx:Interface ", at + 1)) ++interfaces;
    // The two eSheet sections register one shared interface, so one Interface element is written.
    EXPECT_EQ(interfaces, 1u);
    size_t g = xml.find("type=\"com.norvalen.rvx.eSheetGlobal\"");
    size_t a = xml.find("title=\"A\"");
    size_t c = xml.find("title=\"C\"");
    // The global section comes first although it was added after A. A, with plot order 1, comes
    // before C, with plot order 3.
    EXPECT_TRUE(g < a && a < c) << xml;
    EXPECT_EQ(manifest.findSection(u"com.norvalen.rvx.eSheet_S2")->title() == RVXString(u"B"), true);
    // findSectionByType returns A rather than B, which has the same type.
    EXPECT_EQ(manifest.findSectionByType(u"com.norvalen.rvx.eSheet")->title() == RVXString(u"A"), true);
}

TEST(GlobalSection, DescriptorWithBookmarks)
{
    RVXToolkit::RVXEBodyGlobalSection global(u"G", u"Shared");
    global.setVersion(1);
    global.addProperty(new RVXProperty(u"k", u"v", u"", u"", u""), true);
    auto* root = new RVXBookmark(u"ignored", u"ignored");
    auto* a = new RVXBookmark(u"A", u"#a");
    a->addChildBookmark(new RVXBookmark(u"B", u""));
    a->addChildBookmark(new RVXBookmark(u"C", u"#c"));
    root->addChildBookmark(a);
    // When written, the null child is skipped and the root's own name and href are left out, so
    // the root is written as a bare Bookmark element.
    root->addChildBookmark(nullptr);
    global.receiveBookmark(root);
    std::string xml = pkgtest::NormaliseIds(Serialize(global, kDescriptor));
    // setVersion(1) is written as "1.0".
    EXPECT_EQ(xml, "<eBody:Global xmlns:eBody=\"RVX-eBody:1.0\" version=\"1.0\" name=\"G\">"
                   "<eBody:Properties id=\"#1\"><eBody:Property name=\"k\" value=\"v\"/></eBody:Properties>"
                   "<eBody:Resources/><eBody:Bookmark><eBody:Bookmark name=\"A\" href=\"#a\"><eBody:Bookmark name=\"B\"/>"
                   "<eBody:Bookmark name=\"C\" href=\"#c\"/></eBody:Bookmark></eBody:Bookmark></eBody:Global>");
    pkgtest::ExpectWellFormed(xml, "global descriptor");

    RVXToolkit::RVXESheetGlobalSection sheetGlobal(u"H", u"t");
    std::string zero = Serialize(sheetGlobal, kDescriptor);
    // A new eSheet global section writes version 0.0 in both the namespace URI and the attribute;
    // 68 is the length of the expected prefix.
    EXPECT_EQ(zero.substr(0, 68), "<eSheet:Global xmlns:eSheet=\"RVX-eSheet:0.0\" version=\"0.0\" name=\"H\">");
    RVXSection plainGlobalType(u"com.norvalen.rvx.eSheetGlobal", u"H", u"t", nullptr);
    // In manifest mode a global section writes the same entry as a plain section of its type.
    EXPECT_EQ(Serialize(sheetGlobal, kManifest), Serialize(plainGlobalType, kManifest));
}

TEST(Bookmark, DeepTreesNeedNoDeepStack)
{
    const int depth = 100000;
    auto* root = new RVXBookmark();
    RVXBookmark* at = root;
    for (int i = 0; i < depth; ++i) {
        auto* child = new RVXBookmark(u"n", u"");
        at->addChildBookmark(child);
        at = child;
    }
    std::string xml = Serialize(*root, RVXXMLSerializable::eSheetNamespace);
    // Root tags, then each level's start and end tags; the deepest closes at once.
    EXPECT_EQ(xml.size(), size_t(17 + 18) + size_t(depth - 1) * 44 + 27);
    EXPECT_EQ(xml.substr(xml.size() - 36), "</eSheet:Bookmark></eSheet:Bookmark>");
    delete root;

    RVXBookmark lonely(u"x", u"y");
    // With no flags, a lone bookmark writes nothing.
    EXPECT_EQ(Serialize(lonely, 0), "");
    const char* attributes[] = {"eSheet:name", "N", "href", "H", "name", "M", nullptr};
    RVXBookmark read;
    // The eSheet: prefix is stripped here, and of the two names the first one wins.
    read.parseAttributeList(attributes);
    EXPECT_EQ(pkgtest::Utf8(read.name()), "N");
    EXPECT_EQ(pkgtest::Utf8(read.href()), "H");
    EXPECT_THROW(read.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}

TEST(Section, ReadsManifestAttributes)
{
    const char* attributes[] = {"rvx:name", "N", "eSheet:type", "T", "title", "X", "name", "M", nullptr};
    RVXSection section(u"kind", u"", u"", nullptr);
    // Of the two names, the prefixed first one wins.
    section.parseAttributeList(attributes);
    EXPECT_EQ(pkgtest::Utf8(section.name()), "N");
    EXPECT_EQ(pkgtest::Utf8(section.type()), "kind");  // only rvx: is a prefix here
    EXPECT_EQ(pkgtest::Utf8(section.title()), "X");
    EXPECT_THROW(section.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);

    const char* interface[] = {"rvx:objectId", "ID", "name", "eSheet", "href", "http://h/", nullptr};
    RVXToolkit::RVXInterface read;
    read.parseAttributeList(interface);
    // The rvx: prefix is stripped on reading and written back even with no flags given.
    EXPECT_EQ(Serialize(read, 0), "<rvx:Interface objectId=\"ID\" name=\"eSheet\" href=\"http://h/\"/>");
    EXPECT_THROW(read.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}
