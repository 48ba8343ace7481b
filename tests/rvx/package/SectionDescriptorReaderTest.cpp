/*
 * Drives the section descriptor readers with XML strings through readtest::Parse and checks what
 * they deliver. A recording reader logs each item that its flag mask lets through, and a filter
 * rewrites items before a section stores them. Sheet, body and global sections read their own
 * descriptors, where later records and descriptor resources replace earlier ones. Error cases
 * cover a missing reader and a missing descriptor.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rvx/package/Bookmark.h"
#include "rvx/package/GlobalSection.h"
#include "rvx/package/Resource.h"
#include "rvx/package/Section.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/reader/SectionDescriptorReader.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/package/ReadTestSupport.h"

using RVXCore::RVXString;
using namespace RVXToolkit;
using readtest::Utf8;

namespace {

// Records what an eSheet reader delivers and owns the objects.
class RecordingSheetReader : public RVXESheetSectionDescriptorReader {
public:
    // No package is given; the flags select which items the base reader delivers.
    explicit RecordingSheetReader(uint32_t flags) : RVXESheetSectionDescriptorReader(nullptr, flags) {}
    std::vector<std::string> items;
    std::vector<std::unique_ptr<RVXResource>> resources;
    std::vector<std::unique_ptr<RVXProperty>> properties;

    // Each hook logs "what=value" and returns its input unchanged, so the value is kept. Numbers
    // go through std::to_string, which gives "1.200000" for 1.2.
    RVXString receiveName(const RVXString& v) override { return note("name", Utf8(v)), v; }
    RVXString receiveObjectId(const RVXString& v) override { return note("objectId", Utf8(v)), v; }
    double receiveVersion(double v) override { return note("version", std::to_string(v)), v; }
    double receiveOrder(double v) override { return note("plotOrder", std::to_string(v)), v; }
    uint32_t receiveColor(uint32_t v) override { return note("color", std::to_string(v)), v; }
    // The paper is logged by width only, then deleted, and nullptr is returned in its place.
    RVXPaper* receivePaper(RVXPaper* p) override
    {
        note("paper", std::to_string(p->width()));
        delete p;
        return nullptr;
    }
    RVXProperty* receiveProperty(RVXProperty* p) override
    {
        note("property", Utf8(p->name()));
        // Properties and resources are kept in owning vectors, so they are freed with the reader,
        // and are also returned as received.
        properties.emplace_back(p);
        return p;
    }
    RVXResource* receiveResource(RVXResource* r) override { return keep("resource", r); }
    // The comma operator logs through keep and still returns the derived pointer type.
    RVXFontResource* receiveFontResource(RVXFontResource* r) override { return keep("font", r), r; }
    RVXGraphicResource* receiveGraphicResource(RVXGraphicResource* r) override { return keep("graphic", r), r; }
    RVXImageResource* receiveImageResource(RVXImageResource* r) override { return keep("image", r), r; }

private:
    void note(const std::string& what, const std::string& value) { items.push_back(what + "=" + value); }
    RVXResource* keep(const std::string& what, RVXResource* r)
    {
        // Logs the href and the property count, so "g/2" means the graphic arrived with both of
        // its nested properties.
        note(what, Utf8(r->href()) + "/" + std::to_string(r->propertyCount()));
        resources.emplace_back(r);
        return r;
    }
};

// The name appears twice, plain and prefixed, and only the first, "N", is delivered. Color "255 0
// 128" packs to 0xFF0080, logged as 16711808. The Bookmark inside Resources is never delivered.
const char* const kSheet =
    "<eSheet:Page xmlns:eSheet=\"RVX-eSheet:1.2\" objectId=\"O\" version=\"1.2\" name=\"N\" eSheet:name=\"second\" "
    "plotOrder=\"2\" color=\"255 0 128\">"
    "<eSheet:Paper units=\"in\" width=\"11\" height=\"8.5\"/>"
    "<eSheet:Properties id=\"x\"><eSheet:Property name=\"P\" value=\"1\"/></eSheet:Properties>"
    "<eSheet:Resources>"
    "<eSheet:Resource role=\"object definition\" href=\"r\"/>"
    "<eSheet:FontResource href=\"f\"/>"
    "<eSheet:GraphicResource href=\"g\"><eSheet:Properties><eSheet:Property name=\"L\"/><eSheet:Property "
    "name=\"M\"/></eSheet:Properties></eSheet:GraphicResource>"
    "<eSheet:ImageResource href=\"i\"/>"
    "<eCommon:Bookmark/>"
    "</eSheet:Resources></eSheet:Page>";

}  // namespace

TEST(SectionDescriptorReader, SheetDeliversEveryItemItIsAllowed)
{
    struct Case {
        uint32_t flags;
        std::vector<std::string> items;
    } cases[] = {
        {0xFFF,
         {"objectId=O", "version=1.200000", "name=N", "plotOrder=2.000000", "color=16711808", "paper=11.000000",
          "property=P", "resource=r/0", "font=f/0", "graphic=g/2", "image=i/0"}},
        // Without 0x100 plain resources are skipped, graphic ones still read.
        {0xFFF & ~0x100u,
         {"objectId=O", "version=1.200000", "name=N", "plotOrder=2.000000", "color=16711808", "paper=11.000000",
          "property=P", "font=f/0", "graphic=g/2", "image=i/0"}},
        // Without the resource collection and the root bits 1 to 8 (objectId
        // alone does not make the root attributes read).
        {0x010 | 0x020 | 0x040, {"paper=11.000000", "property=P"}},
    };
    // Root attributes arrive in document order, each name at its first
    // occurrence.
    for (const Case& c : cases) {
        // A fresh reader is made for each case, since items accumulate in it.
        RecordingSheetReader reader(c.flags);
        readtest::Parse(reader, kSheet);
        // std::hex prints the failing flag mask in hex.
        EXPECT_EQ(reader.items, c.items) << std::hex << c.flags;
    }
}

// The root attributes are delivered before the name test; nothing else is.
TEST(SectionDescriptorReader, WrongRootDeliversRootAttributesOnly)
{
    RecordingSheetReader reader(0xFFF);
    readtest::Parse(reader, "<eBody:Space name=\"Body\" plotOrder=\"3\"><eSheet:Properties><eSheet:Property name=\"P\"/>"
                            "</eSheet:Properties></eBody:Space>");
    // The eSheet:Properties under the wrong root are not delivered, although every flag is set.
    EXPECT_EQ(reader.items, (std::vector<std::string>{"name=Body", "plotOrder=3.000000"}));
}

// A filter sees each item first; what it returns is what the section keeps.
TEST(SectionDescriptorReader, FilterChangesWhatTheSectionGets)
{
    class Renaming : public RVXESheetSectionDescriptorReader {
    public:
        Renaming() : RVXESheetSectionDescriptorReader(nullptr, 0xFFF) {}
        // Only name and color are replaced; every other item passes through the base reader
        // unchanged.
        RVXString receiveName(const RVXString&) override { return u"Renamed"; }
        uint32_t receiveColor(uint32_t) override { return 0x010203; }
    } filter;
    RVXESheetSection sheet(u"S", u"", nullptr);
    sheet.setFilter(&filter);
    readtest::Parse(sheet, kSheet);
    EXPECT_EQ(Utf8(sheet.title()), "Renamed");
    EXPECT_EQ(sheet.color(), 0x010203u);
    EXPECT_EQ(Utf8(sheet.objectId()), "O");
    EXPECT_EQ(sheet.plotOrder(), 2.0);
    ASSERT_TRUE(sheet.paper());
    EXPECT_EQ(sheet.paper()->units(), 1);
    // Resources r, f, g and i are all kept, four in all; the Bookmark is not counted among them.
    EXPECT_EQ(sheet.resourceCount(), 4u);
}

// A global descriptor's bookmarks A(B(D), C) arrive as one tree; a Bookmark
// outside a tree is ignored; a second Paper replaces the first.
TEST(SectionDescriptorReader, GlobalBookmarksAndRepeatedRecords)
{
    RVXEBodyGlobalSection global(u"G", u"", nullptr);
    readtest::Parse(global,
                    "<eBody:Global eBody:name=\"Shared\" version=\"1.0\">"
                    "<eBody:Properties><eBody:Bookmark name=\"outside\"/></eBody:Properties>"
                    "<eBody:Bookmark><eBody:Bookmark name=\"A\"><eBody:Bookmark name=\"B\"><eBody:Bookmark name=\"D\" "
                    "href=\"#d\"/></eBody:Bookmark><eBody:Bookmark name=\"C\"/></eBody:Bookmark></eBody:Bookmark>"
                    "</eBody:Global>");
    EXPECT_EQ(Utf8(global.title()), "Shared");
    EXPECT_EQ(global.version(), 1.0);
    const RVXBookmark* root = global.bookmarks();
    ASSERT_TRUE(root);
    EXPECT_EQ(Utf8(root->name()), "");
    ASSERT_EQ(root->children().size(), 1u);
    // A has two children: B, which holds D with href #d, and C, which has none. This matches the
    // nesting in the text.
    const RVXBookmark* a = root->children()[0];
    EXPECT_EQ(Utf8(a->name()), "A");
    ASSERT_EQ(a->children().size(), 2u);
    EXPECT_EQ(Utf8(a->children()[0]->name()), "B");
    EXPECT_EQ(Utf8(a->children()[1]->name()), "C");
    ASSERT_EQ(a->children()[0]->children().size(), 1u);
    EXPECT_EQ(Utf8(a->children()[0]->children()[0]->href()), "#d");
    EXPECT_TRUE(a->children()[1]->children().empty());

    RVXESheetSection sheet(u"S", u"", nullptr);
    // Unprefixed element names are read too, and the later Paper, width 2, replaces the first.
    readtest::Parse(sheet, "<Page><Paper width=\"1\"/><Paper width=\"2\"/></Page>");
    ASSERT_TRUE(sheet.paper());
    EXPECT_EQ(sheet.paper()->width(), 2.0);
}

// Resources the descriptor lists replace those of the manifest, under the
// same href, with their richer kind.
TEST(SectionDescriptorReader, DescriptorResourcesReplaceManifestEntries)
{
    RVXEBodySection body(u"B", u"", nullptr);
    body.addResource(new RVXResource(u"", u"3d streaming graphics", u"application/x-y3d", u"B\\m.y3d"), true, true, true);
    readtest::Parse(body,
                    "<eBody:Space name=\"Model\" version=\"1.0\" plotOrder=\"1\"><eBody:Units type=\"mm\"/><eBody:Units "
                    "type=\"in\"/><eBody:Resources><eBody:GraphicResource role=\"3d streaming graphics\" "
                    "href=\"B\\m.y3d\" show=\"false\"/></eBody:Resources></eBody:Space>");
    // The count stays 1 because the descriptor's GraphicResource takes the place of the manifest
    // entry under href B\m.y3d instead of being added beside it.
    EXPECT_EQ(body.resourceCount(), 1u);
    // The dynamic_cast shows that the entry's kind changed, not only its attributes.
    auto* graphic = dynamic_cast<RVXGraphicResource*>(body.findResourceByHREF(u"B\\m.y3d"));
    ASSERT_TRUE(graphic);
    EXPECT_FALSE(graphic->show());
    ASSERT_TRUE(body.units());
    // Of the two Units records, the later one, in, is kept.
    EXPECT_EQ(Utf8(body.units()->type()), "in");
}

TEST(SectionDescriptorReader, ReadingErrors)
{
    RVXSection plain(u"custom", u"C", u"", nullptr);
    try {
        plain.readDescriptor(static_cast<RVXSectionDescriptorReader*>(nullptr));
        ADD_FAILURE();
    } catch (const RVXCore::RVXInvalidArgumentException& e) {
        EXPECT_EQ(readtest::Message(e), "A section descriptor reader interface must be provided");
    }
    RVXESheetSection sheet(u"S", u"", nullptr);
    try {
        // An eSheet section given a null reader reports its missing descriptor, not the null
        // reader.
        sheet.readDescriptor(static_cast<RVXSectionDescriptorReader*>(nullptr));
        ADD_FAILURE();
    } catch (const RVXCore::RVXDoesNotExistException& e) {
        EXPECT_EQ(readtest::Message(e), "This section does not have a descriptor");
    }
    // A descriptor resource whose bytes cannot be had.
    sheet.addResource(new RVXResource(u"", u"descriptor", u"text/xml", u"S\\descriptor.xml"), true, true, true);
    EXPECT_THROW(sheet.readDescriptor(static_cast<RVXSectionDescriptorReader*>(nullptr)), RVXCore::RVXDoesNotExistException);
}

// A reader's filter input stream is read in front of the document, and lets
// go of the document when the parse ends.
TEST(SectionDescriptorReader, FilterInputStream)
{
    RVXESheetSection sheet(u"S", u"", nullptr);
    // The filter buffers a null stream of its own, and the document reaches the parser through it;
    // the parsed title shows it was used.
    auto* filter = new RVXCore::RVXBufferInputStream(static_cast<RVXCore::RVXInputStream*>(nullptr), false);
    sheet.setFilterInputStream(filter, true);
    readtest::Parse(sheet, "<Page name=\"Through the filter\"/>");
    EXPECT_EQ(Utf8(sheet.title()), "Through the filter");
    EXPECT_EQ(filter->available(), 0u);
}
