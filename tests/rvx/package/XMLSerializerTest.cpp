/*
 * Tests RVXXMLSerializer through pkgtest::Serialize, which runs a lambda against a serializer and
 * returns the text it wrote. startElement, addAttribute and endElement must be called in nesting
 * order. An element with no children closes itself, empty attribute values are left out, and
 * special characters are escaped. The element prefix comes from RVXXMLSerializable flags, and with
 * no output stream attached, each call throws.
 */
#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "rvxcore/RVXUUID.h"

using RVXToolkit::RVXXMLSerializable;
using RVXToolkit::RVXXMLSerializer;
using pkgtest::Serialize;

TEST(XMLSerializer, NestsElementsCompactly)
{
    std::string xml = Serialize([](RVXXMLSerializer& s) {
        s.startElement(u"A", u"p:");
        s.addAttribute(u"x", u"1");
        s.startElement(u"B", u"p:");
        s.endElement();
        s.startElement(u"C", u"p:");
        s.addAttribute(u"y", u"2");
        s.startElement(u"D", u"p:");
        s.endElement();
        s.endElement();
        s.endElement();
    });
    // B and D have no children, so they close themselves. A and C get closing tags only after
    // their children.
    EXPECT_EQ(xml, "<p:A x=\"1\"><p:B/><p:C y=\"2\"><p:D/></p:C></p:A>");
}

TEST(XMLSerializer, LeavesOutEmptyAttributesAndEscapesValues)
{
    std::string xml = Serialize([](RVXXMLSerializer& s) {
        s.startElement(u"Source", u"rvx:");
        // An empty value drops the whole attribute, so Source has no attributes and closes itself.
        s.addAttribute(u"provider", u"");
        s.endElement();
        s.startElement(u"E");
        s.addAttribute(u"v", u"a<b&c\"d'e>");
        // The third argument is the attribute's own prefix, so the name is written as xmlns:w.
        s.addAttribute(u"w", u"x", u"xmlns:");
        s.endElement();
    });
    EXPECT_EQ(xml, "<rvx:Source/><E v=\"a&lt;b&amp;c&quot;d&apos;e&gt;\" xmlns:w=\"x\"/>");
}

TEST(XMLSerializer, KeepsWhiteSpaceAndReplacesForbiddenCharacters)
{
    std::string xml = Serialize([](RVXXMLSerializer& s) {
        s.startElement(u"E");
        // Tab, newline and carriage return are kept as numeric character references. The control
        // character 0x07 and the lone surrogate 0xD800 are each replaced by the same three-byte
        // sequence.
        s.addAttribute(u"v", u"a\tb\nc\rd\x07" u"e\xD800" u"f");
        s.endElement();
    });
    EXPECT_EQ(xml, "<E v=\"a&#9;b&#10;c&#13;d\xEF\xBF\xBD" "e\xEF\xBF\xBD" "f\"/>");
}

TEST(XMLSerializer, FailsWithoutStream)
{
    RVXCore::RVXUUID ids;
    // This serializer never gets an output stream, so each call below must throw and name its own
    // method.
    RVXXMLSerializer s(ids);
    struct Case {
        std::function<void()> call;
        const char* function;
    } cases[] = {
        {[&] { s.startElement(u"A"); }, "RVXToolkit::RVXXMLSerializer::startElement"},
        {[&] { s.addAttribute(u"a", u"b"); }, "RVXToolkit::RVXXMLSerializer::addAttribute"},
        {[&] { s.endElement(); }, "RVXToolkit::RVXXMLSerializer::endElement"},
    };
    for (auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.function;
        } catch (const RVXCore::RVXUnexpectedException& e) {
            EXPECT_EQ(std::u16string(e.message), u"No output stream attached");
            EXPECT_STREQ(e.function, c.function);
        }
    }
}

TEST(XMLSerializer, ElementPrefixFollowsFlags)
{
    // Probe adds nothing to RVXXMLSerializable. "plain" uses the default prefix and "own" supplies
    // x:.
    struct Probe : RVXXMLSerializable {
        using RVXXMLSerializable::RVXXMLSerializable;
        void serializeXML(RVXXMLSerializer&, unsigned) override {}
    };
    Probe plain, own(u"x:");
    // With no flags, each object uses its own prefix, rvx: or x:. Either namespace flag overrides
    // the own prefix, and when both are set, eSheet: wins.
    struct {
        unsigned flags;
        const char* plain;
        const char* own;
    } cases[] = {
        {0, "rvx:", "x:"},
        {RVXXMLSerializable::eSheetNamespace, "eSheet:", "eSheet:"},
        {RVXXMLSerializable::eBodyNamespace, "eBody:", "eBody:"},
        {RVXXMLSerializable::eSheetNamespace | RVXXMLSerializable::eBodyNamespace, "eSheet:", "eSheet:"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(pkgtest::Utf8(plain.elementPrefix(c.flags)), c.plain);
        EXPECT_EQ(pkgtest::Utf8(own.elementPrefix(c.flags)), c.own);
    }
}

TEST(XMLSerializer, WritesLongDocumentsThroughTheBuffer)
{
    std::string xml = Serialize([](RVXXMLSerializer& s) {
        s.startElement(u"Root");
        // With 5000 items the output grows far past a short write, and every byte must still come
        // out in order.
        for (int i = 0; i < 5000; ++i) {
            s.startElement(u"Item");
            s.addAttribute(u"value", u"\u00E9\u20AC\U0001F600");
            s.endElement();
        }
        s.endElement();
    });
    std::string item = "<Item value=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>";
    // 6 and 7 are the lengths of <Root> and </Root>. The value is 2+3+4 = 9 UTF-8 bytes, so each
    // item is 13+9+3 = 25 bytes, and the total is 6+125000+7 = 125013.
    EXPECT_EQ(xml.size(), 6 + 5000 * item.size() + 7);
    EXPECT_EQ(xml.substr(6, item.size()), item);
}
