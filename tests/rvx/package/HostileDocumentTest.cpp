// Hostile documents handed to every reader family: each ends in the
// parser's RVXIOException or in a clean result, never a crash, a hang, a leak
// or an unbounded allocation.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "rvx/package/Bookmark.h"
#include "rvx/package/GlobalSection.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvx/package/writer/Manifest.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/rvx/package/ReadTestSupport.h"
#include "tests/testlib/TestSupport.h"

using RVXCore::RVXString;
using namespace RVXToolkit;
using readtest::Utf8;

namespace {

std::string Fixture(const std::string& name)
{
    return vextest::readText(vextest::dataPath("package/read/" + name));
}

// One reader of each family, as the toolkit uses them.
struct Readers {
    readtest::MemoryPackage package;
    RVXESheetSection sheet{u"S", u"Sheet", &package};
    RVXEBodySection body{u"B", u"Body", &package};
    RVXESheetGlobalSection global{u"G", u"Global", &package};
    RVXManifest manifest{RVXString()};
    RVXObjectDefinition definition{&package};

    RVXXMLCallback& get(const std::string& kind)
    {
        if (kind == "sheet") return sheet;
        if (kind == "body") return body;
        if (kind == "global") return global;
        if (kind == "manifest") return manifest;
        return definition;
    }
};

// The parser's failure message, or "" when the document was read.
std::string ParseOutcome(RVXXMLCallback& reader, const std::string& text)
{
    try {
        readtest::Parse(reader, text);
    } catch (const RVXCore::RVXIOException& e) {
        return readtest::Message(e);
    }
    return "";
}

struct HostileCase {
    const char* fixture;
    const char* error;  // start of the message; "" for a clean result
};

const HostileCase kCases[] = {
    {"empty.xml", "no element found [line: 1]"},
    {"truncated-descriptor.xml", "unclosed token [line: 1]"},
    {"billion-laughs.xml", "Document type declarations are not accepted [line: 2]"},
    {"doctype.xml", "Document type declarations are not accepted [line: 1]"},
    {"external-entity.xml", "Document type declarations are not accepted [line: 1]"},
    {"huge-numbers.xml", ""},
    {"self-href.xml", ""},
    {"wrong-root-space-for-sheet.xml", ""},
    {"wrong-root-manifest.xml", ""},
    {"wrong-root-object-definition.xml", ""},
    {"nul-at-end.xml", ""},
};

}  // namespace

// Every hostile fixture through every reader family.
TEST(HostileDocument, EveryReaderEndsCleanlyOrWithTheParseError)
{
    for (const char* kind : {"sheet", "body", "global", "manifest", "definition"}) {
        for (const HostileCase& c : kCases) {
            SCOPED_TRACE(std::string(kind) + " " + c.fixture);
            Readers readers;
            std::string outcome = ParseOutcome(readers.get(kind), Fixture(c.fixture));
            if (*c.error) {
                EXPECT_EQ(outcome.substr(0, std::string(c.error).size()), c.error) << outcome;
            } else {
                EXPECT_EQ(outcome, "");
            }
        }
    }
}

// A truncated document fails at any cut, and the reader that failed reads
// the next document from a clean state.
TEST(HostileDocument, TruncationAtEveryByteFailsAndTheReaderRecovers)
{
    const std::string document =
        "<eSheet:Page xmlns:eSheet=\"RVX-eSheet:1.2\" name=\"Sheet\" objectId=\"o\"><eSheet:Properties>"
        "<eSheet:Property name=\"a\" value=\"1\"/></eSheet:Properties><eSheet:Resources><eSheet:GraphicResource "
        "role=\"2d streaming graphics\" href=\"g\"><eSheet:Properties><eSheet:Property name=\"p\" value=\"v\"/>"
        "</eSheet:Properties></eSheet:GraphicResource></eSheet:Resources></eSheet:Page>";
    readtest::MemoryPackage package;
    RVXESheetSection sheet(u"S", u"", &package);
    for (size_t cut = 0; cut < document.size(); ++cut) {
        EXPECT_NE(ParseOutcome(sheet, document.substr(0, cut)), "") << cut;
    }
    EXPECT_EQ(ParseOutcome(sheet, document), "");
    EXPECT_EQ(Utf8(sheet.title()), "Sheet");
    EXPECT_EQ(sheet.propertyCount(), 1u);
    ASSERT_TRUE(sheet.findResourceByHREF(u"g"));
    EXPECT_EQ(sheet.findResourceByHREF(u"g")->propertyCount(), 1u);
    EXPECT_EQ(sheet.depth(), 0);
}

// A NUL byte is dropped only when it ends the whole document; one that ends
// an inner 16 KiB piece is an error like any other.
TEST(HostileDocument, NulOnlyDroppedAtTheEndOfTheDocument)
{
    Readers readers;
    EXPECT_EQ(ParseOutcome(readers.sheet, Fixture("nul-at-end.xml")), "");
    EXPECT_EQ(Utf8(readers.sheet.title()), "Ends with NUL");

    std::string document = "<eSheet:Page name=\"" + std::string(16384 - 19, 'x');
    document[16383] = '\0';
    document += "\"/>";
    std::string outcome = ParseOutcome(readers.sheet, document);
    EXPECT_EQ(outcome.substr(0, 24), "not well-formed (invalid") << outcome;
}

TEST(HostileDocument, SizeAndItemLimits)
{
    std::string properties = "<eSheet:Page><eSheet:Properties>";
    for (int i = 0; i < 11; ++i) properties += "<eSheet:Property name=\"p" + std::to_string(i) + "\"/>";
    properties += "</eSheet:Properties></eSheet:Page>";

    readtest::MemoryPackage package;
    RVXESheetSection sheet(u"S", u"", &package);
    sheet.setLimits(RVXXMLCallback::kDefaultSizeLimit, 10);
    EXPECT_EQ(ParseOutcome(sheet, properties).substr(0, 26), "Too many items in document");
    sheet.setLimits(properties.size() - 1, 100);
    EXPECT_EQ(ParseOutcome(sheet, properties).substr(0, 31), "Document exceeds the size limit");
    sheet.setLimits(properties.size(), 11);
    EXPECT_EQ(ParseOutcome(sheet, properties), "");
    EXPECT_EQ(sheet.propertyCount(), 11u);

    // Words of a list attribute count as items before they are made.
    RVXObjectDefinition definition(&package);
    definition.setLimits(RVXXMLCallback::kDefaultSizeLimit, 10);
    EXPECT_EQ(ParseOutcome(definition, "<PageObjectDefinition><Instances><Instance id=\"i\" children=\"" +
                                           std::string(4000, 'c').replace(0, 4000, 2000, ' ').append(std::string(2000, 'c')) +
                                           " a b c d e f g h i j k\"/></Instances></PageObjectDefinition>")
                  .substr(0, 26),
              "Too many items in document");
    EXPECT_EQ(definition.instanceCount(), 0u);
}

// Bookmark trees keep 256 levels and ignore deeper ones; a document nested
// past the parser's bound (a million bookmarks) is refused early. Nothing
// recurses over the depth of a tree.
TEST(HostileDocument, DeeplyNestedBookmarks)
{
    auto nested = [](size_t depth) {
        std::string document = "<Global>";
        for (size_t i = 0; i < depth; ++i) document += "<Bookmark name=\"b\">";
        for (size_t i = 0; i < depth; ++i) document += "</Bookmark>";
        return document + "</Global>";
    };
    Readers readers;
    EXPECT_EQ(ParseOutcome(readers.global, nested(RVXXMLCallback::kMaxNesting - 1)), "");
    size_t levels = 0;
    for (const RVXBookmark* b = readers.global.bookmarks(); b; b = b->children().empty() ? nullptr : b->children()[0]) {
        ++levels;
        EXPECT_LE(b->children().size(), 1u);
    }
    EXPECT_EQ(levels, RVXSectionDescriptorReader::kMaxBookmarkDepth);

    std::string outcome = ParseOutcome(readers.global, nested(1000000));
    EXPECT_EQ(outcome, "Document nests elements too deeply [line: 1]");

    // Deleting and writing a deep tree built in memory walk it iteratively.
    auto chain = [](size_t depth) {
        auto* root = new RVXBookmark();
        RVXBookmark* at = root;
        for (size_t i = 0; i < depth; ++i) {
            auto* child = new RVXBookmark(u"b", u"");
            at->addChildBookmark(child);
            at = child;
        }
        return root;
    };
    readers.global.receiveBookmark(chain(200000));
    readers.global.receiveBookmark(chain(20000));
    std::string written = pkgtest::Serialize(*readers.global.bookmarks(), RVXXMLSerializable::eSheetNamespace);
    EXPECT_EQ(written.substr(0, 34), "<eSheet:Bookmark><eSheet:Bookmark ");
}

// Numbers: exponents saturate, integers clamp, short lists fill with 0.
TEST(HostileDocument, NumbersSaturateClampAndDefault)
{
    Readers readers;
    ASSERT_EQ(ParseOutcome(readers.sheet, Fixture("huge-numbers.xml")), "");
    RVXESheetSection& s = readers.sheet;
    EXPECT_TRUE(std::isinf(s.version()) && s.version() > 0);
    EXPECT_EQ(s.plotOrder(), 0.0);
    EXPECT_EQ(s.color(), 0xFFFF00u);
    ASSERT_TRUE(s.paper());
    EXPECT_TRUE(std::isinf(s.paper()->width()));
    EXPECT_EQ(s.paper()->height(), 0.0);
    EXPECT_EQ(s.paper()->color(), 0x070000u);
    const double paperClip[4] = {1, 2, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.paper()->clip()[i], paperClip[i]);

    auto* graphic = dynamic_cast<RVXGraphicResource*>(s.findResourceByHREF(u"g"));
    ASSERT_TRUE(graphic);
    EXPECT_EQ(graphic->size(), INT32_MAX);
    EXPECT_EQ(graphic->zOrder(), INT32_MIN);
    EXPECT_EQ(graphic->effectiveResolution(), 12);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(graphic->transform()[i], i == 0 ? 5 : i == 1 ? 6 : 0) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(graphic->extents()[i], 0);
    EXPECT_EQ(graphic->clip()[0], HUGE_VAL);
    EXPECT_EQ(graphic->clip()[1], -HUGE_VAL);
    EXPECT_EQ(graphic->clip()[2], 3);
    EXPECT_EQ(graphic->clip()[3], 0);
    auto* image = dynamic_cast<RVXImageResource*>(s.findResourceByHREF(u"i"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->colorDepth(), 24);
    EXPECT_EQ(image->originalExtents()[0], 9);
    EXPECT_EQ(image->originalExtents()[3], 0);
}

// A descriptor that names its own href cannot replace (and so free) the
// descriptor resource while it is read.
TEST(HostileDocument, DescriptorNamingItsOwnHref)
{
    readtest::MemoryPackage package;
    package.entries["S\\descriptor.xml"] = Fixture("self-href.xml");
    RVXESheetSection sheet(u"S", u"", &package);
    auto* descriptor = new RVXResource(&package);
    descriptor->setRole(u"descriptor");
    descriptor->setMime(u"text/xml");
    descriptor->setHref(u"S\\descriptor.xml");
    sheet.addResource(descriptor, true, true, true);

    EXPECT_EQ(sheet.readDescriptor(nullptr), descriptor);
    EXPECT_EQ(sheet.findResourceByHREF(u"S\\descriptor.xml"), descriptor);
    EXPECT_EQ(Utf8(descriptor->role()), "descriptor");
    EXPECT_EQ(sheet.resourceCount(), 2u);
    ASSERT_TRUE(sheet.findResourceByHREF(u"S\\thumb.jpg"));

    // Read again, the descriptor is still the one held.
    EXPECT_EQ(sheet.readDescriptor(nullptr), descriptor);
    EXPECT_EQ(sheet.resourceCount(), 2u);
}

// Wrong roots: a reader delivers the root attributes and nothing else.
TEST(HostileDocument, WrongRootsDeliverNothingBeyondTheRoot)
{
    Readers readers;
    ASSERT_EQ(ParseOutcome(readers.sheet, Fixture("wrong-root-space-for-sheet.xml")), "");
    EXPECT_EQ(Utf8(readers.sheet.title()), "Model");
    EXPECT_EQ(readers.sheet.propertyCount(), 0u);

    ASSERT_EQ(ParseOutcome(readers.manifest, Fixture("wrong-root-manifest.xml")), "");
    EXPECT_EQ(readers.manifest.propertyCount(), 0u);
    EXPECT_TRUE(readers.manifest.sections().empty());
    EXPECT_EQ(readers.manifest.objectId().bytes(), 0u);

    ASSERT_EQ(ParseOutcome(readers.definition, Fixture("wrong-root-object-definition.xml")), "");
    EXPECT_EQ(readers.definition.objectCount(), 0u);
    EXPECT_EQ(readers.definition.instanceCount(), 0u);
    EXPECT_EQ(readers.definition.version(), 0.0);

    // The next document with the right root is read in full.
    ASSERT_EQ(ParseOutcome(readers.sheet, "<eSheet:Page><eSheet:Properties><eSheet:Property name=\"a\"/>"
                                          "</eSheet:Properties></eSheet:Page>"),
              "");
    EXPECT_EQ(readers.sheet.propertyCount(), 1u);
}

// A manifest holding one attribute of 16 MB, handed over in the parser's
// pieces, is read whole. expat before 2.5.0-1+deb12u2 scanned the
// unfinished token again for every piece, which takes minutes for such a
// document: the installed version must be at least that one (its speed is
// measured in bench/, not here).
TEST(HostileDocument, OneHugeAttributeParsesInLinearTime)
{
    const vextest::CommandResult version = vextest::run({"dpkg-query", "-W", "-f=${Version}", "libexpat1"});
    ASSERT_EQ(version.exitCode, 0) << "libexpat1 is not installed";
    const vextest::CommandResult recent =
        vextest::run({"dpkg", "--compare-versions", version.output, "ge", "2.5.0-1+deb12u2"});
    ASSERT_EQ(recent.exitCode, 0) << "libexpat1 " << version.output
                                  << " re-scans long tokens; scripts/install-deps upgrades it";

    std::string document = "<Manifest version=\"1.0\" note=\"";
    document.append(size_t(16) << 20, 'a');
    document += "\"><Properties><Property name=\"n\" value=\"v\"/></Properties></Manifest>";
    RVXManifest manifest{RVXString()};
    readtest::TextStream stream(document);
    RVXSection::_parseDocument(manifest, stream);
    EXPECT_EQ(manifest.propertyCount(), 1u);
}

// A document larger than the 64 MiB limit is refused before any of it is
// parsed, by every reader family, whatever the bytes are.
TEST(HostileDocument, DocumentOverTheLimitIsRefusedAtOnce)
{
    vextest::ScratchDir dir;
    const std::string path = dir.file("huge.xml");
    vextest::writeFile(path, "<Manifest>");
    ASSERT_EQ(truncate(path.c_str(), 70 << 20), 0);  // sparse: nothing to generate
    for (const char* kind : {"sheet", "body", "global", "manifest", "definition"}) {
        SCOPED_TRACE(kind);
        Readers readers;
        RVXCore::RVXFileInputStream stream;
        auto* file = new RVXCore::RVXStreamFileDescriptor(RVXCore::RVXFile(RVXString(path.c_str())), u"rb");
        file->open();
        stream.attach(file, true);
        const auto start = std::chrono::steady_clock::now();
        try {
            RVXSection::_parseDocument(readers.get(kind), stream);
            ADD_FAILURE() << "parsed";
        } catch (const RVXCore::RVXIOException& e) {
            EXPECT_EQ(readtest::Message(e).rfind("Document exceeds the size limit", 0), 0u) << readtest::Message(e);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(stream.available(), size_t(70) << 20);  // not a byte read
    }
}
