/*
 * Exercises single resources and the resource container. For single resources it checks package
 * paths, generated object ids, and the descriptor and manifest XML of plain, graphic, image and
 * font resources. It also checks that an attached stream is handed out only once. For the
 * container it checks lookup by href and by role, replacement under a shared href, and removal
 * with or without deletion. It also checks the manifest table of contents, including parent links
 * made before the parent is added.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/Resource.h"
#include "rvx/package/ResourceContainer.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"

using RVXCore::RVXString;
using RVXToolkit::RVXFontResource;
using RVXToolkit::RVXGraphicResource;
using RVXToolkit::RVXImageResource;
using RVXToolkit::RVXResource;
using RVXToolkit::RVXResourceContainer;
using RVXToolkit::RVXXMLSerializable;
using pkgtest::Serialize;
using pkgtest::Utf8;

namespace {

// Descriptor mode with the eSheet namespace; the resources below write eSheet: prefixes under it.
const unsigned kSheetDescriptor = RVXXMLSerializable::DescriptorMode | RVXXMLSerializable::eSheetNamespace;

std::vector<std::string> Roles(RVXResourceContainer& c)
{
    std::vector<std::string> roles;
    // The iterator is keyed by role, and the expected lists come out sorted by role rather than in
    // insertion order.
    std::unique_ptr<RVXResourceContainer::ResourceKVIterator> it(c.getResourcesByRole());
    for (; it->valid(); it->next()) roles.push_back(Utf8(it->key()));
    return roles;
}

}  // namespace

TEST(Resource, PackagePathTakesTheMimeExtension)
{
    RVXResource png(u"", u"thumbnail", u"image/png", u"t");
    // The MIME type picks the extension, so image/png turns "X" into S\X.png. Since no object id
    // was set, the id becomes "X".
    png.setPackagePath(u"S", u"X");
    EXPECT_EQ(Utf8(png.packagePath()), "S\\X.png");
    EXPECT_EQ(Utf8(png.objectId()), "X");
    RVXResource odd(u"", u"other", u"application/unknown", u"u");
    odd.setObjectId(u"mine");
    odd.setPackagePath(u"S", u"Y");
    // An unknown MIME type adds no extension, and an object id set beforehand is kept.
    EXPECT_EQ(Utf8(odd.packagePath()), "S\\Y");
    EXPECT_EQ(Utf8(odd.objectId()), "mine");
}

TEST(Resource, GraphicDescriptorEntry)
{
    RVXGraphicResource graphic(u"Sheet", u"2d streaming graphics", u"application/x-y2d", u"me", u"", u"", u"");
    graphic.setObjectId(u"G");
    // Empty fields are left out, and the transform defaults to the sixteen values of the 4x4
    // identity.
    EXPECT_EQ(Serialize(graphic, kSheetDescriptor),
              "<eSheet:GraphicResource role=\"2d streaming graphics\" mime=\"application/x-y2d\" title=\"Sheet\" "
              "objectId=\"G\" author=\"me\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"/>");

    const double extents[4] = {0, 0, 0.5, 2};
    graphic.setGraphicAttributes(nullptr, extents, nullptr, false, 3, 96, 2);
    std::string xml = Serialize(graphic, kSheetDescriptor);
    // Only the tail is pinned. The call above shows up as show="false", zOrder 3, the extents,
    // resolution 96 and orientation written as the name alwaysDifferent.
    EXPECT_NE(xml.find(" orientation=\"alwaysDifferent\" show=\"false\" zOrder=\"3\" extents=\"0 0 0.5 2\" "
                       "transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" effectiveResolution=\"96\"/>"),
              std::string::npos)
        << xml;

    const char* attributes[] = {"eSheet:show", "false", "orientation", "decoupled", "extents", "1 2 3 4",
                                "zOrder", "5", "role", "thumbnail", nullptr};
    RVXGraphicResource read;
    // The eSheet: prefix is stripped, and orientation "decoupled" reads back as 3.
    read.parseAttributeList(attributes);
    EXPECT_FALSE(read.show());
    EXPECT_EQ(read.orientation(), 3);
    EXPECT_EQ(read.extents()[2], 3);
    EXPECT_EQ(read.zOrder(), 5);
    EXPECT_EQ(Utf8(read.role()), "thumbnail");
    EXPECT_THROW(read.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}

TEST(Resource, ImageAndFontEntries)
{
    RVXImageResource image(u"", u"thumbnail", u"image/jpeg", u"", u"", u"", u"");
    image.setImageAttributes(24, true, false, 0, nullptr);
    image.setObjectId(u"I");
    image.addProperty(new RVXToolkit::RVXProperty(u"k", u"v", u"", u"", u""), true);
    // The properties element carries an id. The comparison is made after NormaliseIds, where that
    // id reads "#1".
    std::string xml = pkgtest::NormaliseIds(Serialize(image, kSheetDescriptor));
    EXPECT_EQ(xml, "<eSheet:ImageResource role=\"thumbnail\" mime=\"image/jpeg\" objectId=\"I\" "
                   "transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" invertColors=\"true\" colorDepth=\"24\">"
                   "<eSheet:Properties id=\"#1\"><eSheet:Property name=\"k\" value=\"v\"/></eSheet:Properties>"
                   "</eSheet:ImageResource>");

    RVXFontResource font(0, 0, 0, u"Arial", u"Arial Bold");
    // A font resource writes the fixed role "font" and MIME application/x-font. Codes 0, 0, 0 give
    // request 0, noEmbedding and glyphIdx; the codes 1, 3, 2 below give request 1, installable and
    // symbol.
    EXPECT_EQ(Serialize(font, kSheetDescriptor),
              "<eSheet:FontResource role=\"font\" mime=\"application/x-font\" request=\"0\" privilege=\"noEmbedding\" "
              "characterCode=\"glyphIdx\" logfontName=\"Arial Bold\" canonicalName=\"Arial\"/>");
    RVXFontResource other(1, 3, 2, u"", u"");
    std::string text = Serialize(other, kSheetDescriptor);
    EXPECT_NE(text.find("request=\"1\" privilege=\"installable\" characterCode=\"symbol\""), std::string::npos) << text;
}

TEST(Resource, DescriptorRoleAndModes)
{
    RVXResource descriptor(u"", u"descriptor", u"text/xml", u"N\\descriptor.xml");
    // A descriptor resource writes nothing into a descriptor, because a descriptor does not list
    // itself. In manifest mode it is written as a normal entry with its href.
    EXPECT_EQ(Serialize(descriptor, kSheetDescriptor), "");
    EXPECT_EQ(Serialize(descriptor, RVXXMLSerializable::ManifestMode),
              "<rvx:Resource role=\"descriptor\" mime=\"text/xml\" href=\"N\\descriptor.xml\"/>");
}

TEST(Resource, HandsItsStreamOutOnce)
{
    static const char kBytes[] = "0123456789";
    RVXResource r(u"", u"texture", u"image/png", u"h");
    r.attachInputStream(new RVXCore::RVXBufferInputStream(kBytes, 10), 0);
    // With a size of 0 the size is taken from the stream, 10 bytes here. The explicit 4 below wins
    // over the stream's 10.
    EXPECT_EQ(r.size(), 10);
    std::unique_ptr<RVXCore::RVXInputStream> first(r.getInputStream());
    EXPECT_NE(first, nullptr);
    // The stream is handed out once and the caller owns it from then on, so the second call
    // returns nullptr.
    EXPECT_EQ(r.getInputStream(), nullptr);
    // A stream never handed out goes with the resource.
    RVXResource unused(u"", u"texture", u"image/png", u"h");
    unused.attachInputStream(new RVXCore::RVXBufferInputStream(kBytes, 10), 4);
    EXPECT_EQ(unused.size(), 4);
}

TEST(ResourceContainer, IndexesAndReplaces)
{
    RVXResourceContainer c;
    auto* a = new RVXResource(u"", u"thumbnail", u"image/png", u"");
    auto* b = new RVXResource(u"", u"thumbnail", u"image/png", u"");
    c.addResource(a, true, true, true);
    c.addResource(b, true, true, true);
    // An empty href is replaced by a generated one, 44 long by bytes() and different for each
    // resource added.
    EXPECT_EQ(a->href().bytes(), 44u);
    EXPECT_FALSE(a->href() == b->href());
    EXPECT_EQ(c.findResourceByHREF(a->href()), a);

    std::unique_ptr<RVXResourceContainer::ResourceIterator> none(c.findResourcesByRole(u"font"));
    // A role with no resources still yields an iterator, but that iterator is not valid and its
    // get throws.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->valid());
    EXPECT_THROW(none->get(), RVXCore::RVXDoesNotExistException);

    auto* replacement = new RVXResource(u"", u"preview", u"image/png", a->href());
    // With the last flag false, a resource under an existing href replaces the old one. The old
    // one comes back detached, with no owner, and the caller must delete it.
    EXPECT_EQ(c.addResource(replacement, true, true, false), a);  // handed back, not deleted
    EXPECT_EQ(a->owner(), nullptr);
    delete a;
    EXPECT_EQ(c.findResourceByHREF(replacement->href()), replacement);
    EXPECT_EQ(Roles(c), (std::vector<std::string>{"preview", "thumbnail"}));

    RVXResource stranger(u"", u"x", u"", replacement->href());
    // Removal goes by identity, not by href, so an object with the same href that was never added
    // throws.
    EXPECT_THROW(c.removeResource(&stranger, true), RVXCore::RVXTypeMismatchException);
    RVXString hrefOfB = b->href();
    EXPECT_EQ(c.removeResourcesByRole(u"thumbnail", true), nullptr);  // deletes b
    EXPECT_EQ(c.findResourceByHREF(hrefOfB), nullptr);
    // With false, the removed resources come back in an iterator and stay alive, and the caller
    // deletes them.
    std::unique_ptr<RVXCore::RVXIterator<RVXResource*>> kept(c.removeResourcesByRole(u"preview", false));
    ASSERT_TRUE(kept && kept->valid());
    EXPECT_EQ(kept->get(), replacement);
    EXPECT_EQ(Roles(c), std::vector<std::string>{});
    delete replacement;
}

TEST(ResourceContainer, ManifestTableOfContentsAndParents)
{
    RVXResourceContainer c;
    c.setContainerName(u"com.norvalen.rvx.eSheet_N");
    auto* descriptor = new RVXResource(u"", u"descriptor", u"text/xml", u"com.norvalen.rvx.eSheet_N\\descriptor.xml");
    auto* graphic = new RVXGraphicResource(u"", u"2d streaming graphics", u"application/x-y2d", u"", u"", u"", u"");
    auto* thumbnail = new RVXImageResource(u"", u"thumbnail", u"image/jpeg", u"", u"", u"", u"");
    auto* definition = new RVXResource(u"", u"object definition", u"text/xml", u"");
    c.addResource(thumbnail, true, true, true);
    // The parent may be added after its child; the child's parent link still resolves to the
    // object id the parent gets when it is added.
    c.addResource(definition, true, true, true, graphic);  // the parent is added later
    c.addResource(graphic, true, true, true);
    c.addResource(descriptor, true, true, true);

    // Entries are listed by role, not in insertion order. A generated href is the container name,
    // a backslash, an id and the extension from the MIME type, such as .y2d, .xml or .jpg.
    std::string toc = Serialize(c.resourceSerializer(), RVXXMLSerializable::ManifestMode);
    EXPECT_EQ(pkgtest::NormaliseIds(toc),
              "<rvx:Toc><rvx:Resource role=\"2d streaming graphics\" mime=\"application/x-y2d\" "
              "href=\"com.norvalen.rvx.eSheet_N\\#1.y2d\"/><rvx:Resource role=\"descriptor\" mime=\"text/xml\" "
              "href=\"com.norvalen.rvx.eSheet_N\\descriptor.xml\"/><rvx:Resource role=\"object definition\" "
              "mime=\"text/xml\" href=\"com.norvalen.rvx.eSheet_N\\#2.xml\"/><rvx:Resource role=\"thumbnail\" "
              "mime=\"image/jpeg\" href=\"com.norvalen.rvx.eSheet_N\\#3.jpg\"/></rvx:Toc>");
    EXPECT_EQ(Roles(c), (std::vector<std::string>{"2d streaming graphics", "descriptor", "object definition", "thumbnail"}));
    EXPECT_FALSE(graphic->objectId().bytes() == 0);
    EXPECT_TRUE(definition->parentObjectId() == graphic->objectId());

    std::string resources = Serialize(c.resourceSerializer(), kSheetDescriptor);
    // Descriptor mode leaves out the descriptor resource and writes the child's parentObjectId.
    // With no mode flags nothing is written at all.
    EXPECT_EQ(resources.find("descriptor"), std::string::npos);
    EXPECT_NE(resources.find("parentObjectId=\"" + Utf8(graphic->objectId()) + "\""), std::string::npos);
    EXPECT_EQ(Serialize(c.resourceSerializer(), 0), "");
}
