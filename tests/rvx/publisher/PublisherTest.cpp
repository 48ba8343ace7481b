// The publisher and its visitors: forwarding defaults, and what the package
// publisher makes of a model's display values and images before anything is
// written.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/Resource.h"
#include "rvx/publisher/Publisher.h"
#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;
using readtest::Utf8;

// Counts what reaches it.
class Counter : public RVXPublishedObject::Visitor, public RVXPropertyVisitor, public RVXEmbeddedFontVisitor {
public:
    // Derives from all three visitor kinds, so one object can serve as every next visitor. Each
    // override only increments its counter.
    void visitPublishedObject(RVXPublishedObject*) override { ++objects; }
    void visitPropertyContainer(RVXPropertyContainer*) override { ++containers; }
    void visitProperties(RVXPropertyContainer*) override { ++properties; }
    void visitEmbeddedFont(RVXEmbeddedFont*) override { ++fonts; }
    int objects = 0, containers = 0, properties = 0, fonts = 0;
};

TEST(Visitors, DefaultsForwardToTheNextVisitorWhenThereIsOne)
{
    Counter next;
    RVXPublishedObject object(1, u"o");
    // The font has a null implementation; it is only passed to visitors, and none of its methods
    // is called.
    RVXEmbeddedFont font(nullptr);
    RVXPublishedObject::Visitor objects(&next);
    RVXPropertyVisitor properties(&next);
    RVXEmbeddedFontVisitor fonts(&next);
    objects.visitPublishedObject(&object);
    properties.visitPropertyContainer(&object);
    properties.visitProperties(&object);
    fonts.visitEmbeddedFont(&font);
    // Each of the four default visits forwarded once to next. Only the total is checked.
    EXPECT_EQ(next.objects + next.containers + next.properties + next.fonts, 4);
    // Without a next visitor nothing happens.
    RVXPublishedObject::Visitor().visitPublishedObject(&object);
    RVXPropertyVisitor().visitProperties(&object);
    RVXEmbeddedFontVisitor().visitEmbeddedFont(&font);

    // A bare publisher hands out no visitors, and writeOutput must return without error.
    RVXPublisher publisher;
    EXPECT_EQ(publisher.visitorForObjects(), nullptr);
    EXPECT_EQ(publisher.visitorForProperties(), nullptr);
    EXPECT_EQ(publisher.visitorForFonts(), nullptr);
    publisher.writeOutput();
}

// Member order matters: dir is declared first, so the scratch directory exists before the
// publisher's file path is taken from it.
struct Publishing {
    vextest::ScratchDir dir;
    RVXPackagePublisher publisher{RVXCore::RVXFile(dir.file("p.rvx").c_str()), RVXString(), u"a", u"b", u"c",
                                  u"d", u"e"};
    // The first section of the package being written; the tests assume the publisher has made one.
    RVXSection& section() { return *publisher.packageWriter().sections().at(0); }
    RVXResource* resource(const char16_t* role)
    {
        std::unique_ptr<RVXResourceContainer::ResourceIterator> it(section().findResourcesByRole(role));
        // Null when there is no iterator or no match; otherwise only the first resource with the
        // role is returned.
        return it && it->valid() ? it->get() : nullptr;
    }
};

TEST(PackagePublisher, ForwardsEveryVisitToThePublishersNextVisitors)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    RVXSegment segment = model.openSegment();
    segment.open(RVXString(u"s"), false);
    segment.close();
    model.close();
    Counter next;
    RVXEmbeddedFont font(nullptr);
    Publishing p;
    // One counter receives the forwards for objects, properties and fonts alike.
    p.publisher.setNextVisitors(&next, &next, &next);
    // Publishing the one-segment model forwards one object visit and one properties visit. The
    // container and font counts come from the two direct calls that follow.
    model.acceptPublisher(p.publisher);
    p.publisher.visitPropertyContainer(&model);
    p.publisher.visitEmbeddedFont(&font);
    EXPECT_EQ(next.objects, 1);
    EXPECT_EQ(next.properties, 1);
    EXPECT_EQ(next.containers, 1);
    EXPECT_EQ(next.fonts, 1);
}

TEST(PackagePublisher, GraphicPropertiesFollowTheModel)
{
    // Handedness 0 maps to "left", 1 to "right" and anything else to "none". Edges follow the
    // silhouette flag. Lighting is "0" only when default lighting is off and a spot light handler
    // was requested (the third row); every other row gives "1".
    const struct {
        int32_t handedness;
        bool defaultLighting, spotLight, silhouette;
        const char *lighting, *hand, *edges;
    } cases[] = {
        {0, true, true, true, "1", "left", "1"},
        {1, false, false, false, "1", "right", "0"},
        {1, false, true, true, "0", "right", "1"},
        {7, true, false, true, "1", "none", "1"},
    };
    for (const auto& c : cases) {
        RVXModel model(u"m", u"p", u"o");
        model.open(c.handedness, 0, nullptr, c.defaultLighting, false, c.silhouette);
        // The handler itself is unused; calling it is what the lighting column depends on.
        if (c.spotLight) model.getSpotLightHandler();
        model.close();
        Publishing p;
        model.acceptPublisher(p.publisher);
        RVXResource* graphic = p.resource(u"3d streaming graphics");
        ASSERT_NE(graphic, nullptr);
        const auto value = [&](const char16_t* name) {
            RVXProperty* property = graphic->findProperty(name, u"hidden");
            // "(none)" marks a missing property, so the last two checks assert that edge colour
            // and camera position are not written.
            return property ? Utf8(property->value()) : std::string("(none)");
        };
        EXPECT_EQ(value(u"_UseDefaultLighting"), c.lighting) << c.handedness;
        EXPECT_EQ(value(u"_PolygonHandedness"), c.hand);
        EXPECT_EQ(value(u"_UseSilhouetteEdges"), c.edges);
        EXPECT_EQ(value(u"_EdgeColor"), "(none)");
        EXPECT_EQ(value(u"_CameraPosition"), "(none)");
    }
}

TEST(PackagePublisher, ImagesBecomeImageResourcesByKind)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    const double clip[4] = {1, 2, 3, 4};
    const struct {
        int32_t kind;
        const char* role;
    } kinds[] = {{2, "thumbnail"}, {7, "preview"}, {0, "preview"}};
    for (const auto& k : kinds) {
        // Only the kind 7 image gets a clip; the others pass null.
        RVXImage* image = new RVXImage(u"image/png", k.kind, 0x120, 30, 20, k.kind == 7 ? clip : nullptr);
        image->attachInputStream(new RVXCore::RVXBufferInputStream("png", 3), true);
        model.addResource(image);
    }
    model.close();
    Publishing p;
    model.acceptPublisher(p.publisher);
    std::unique_ptr<RVXResourceContainer::ResourceKVIterator> all(p.section().getResourcesByRole());
    std::vector<std::string> roles;
    for (; all->valid(); all->next()) {
        RVXImageResource* image = dynamic_cast<RVXImageResource*>(all->value());
        // Skips the resources that are not images, such as the stream and the object definition.
        if (!image) continue;
        roles.push_back(Utf8(image->role()));
        EXPECT_EQ(Utf8(image->title()), "");
        EXPECT_EQ(image->colorDepth(), 0x20);
        EXPECT_EQ(std::vector<double>(image->extents(), image->extents() + 4), (std::vector<double>{0, 0, 30, 20}));
        // Every image resource is parented to the 3d streaming graphics resource.
        EXPECT_EQ(Utf8(image->parentObjectId()), Utf8(p.resource(u"3d streaming graphics")->objectId()));
        // A non-zero third clip value picks out the image that was given a clip; the other preview
        // is assumed to report zeros there.
        if (image->role() == RVXString(u"preview") && image->clip()[2] != 0) {
            EXPECT_EQ(std::vector<double>(image->clip(), image->clip() + 4), (std::vector<double>{1, 2, 3, 4}));
        }
    }
    // Sorted so the check does not depend on the order in which the section iterates its roles.
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (std::vector<std::string>{"preview", "preview", "thumbnail"}));

    // A model without images or fonts: the stream and the object definition.
    RVXModel bare(u"m", u"p", u"o");
    pubtest::OpenModel(bare);
    bare.close();
    Publishing q;
    bare.acceptPublisher(q.publisher);
    EXPECT_EQ(q.section().resourceCount(), 3u) << "with the descriptor the writer made";
    EXPECT_NE(q.resource(u"object definition"), nullptr);
}

// Property containers an object owns move into the object definition's
// shared sets; the object keeps references to them.
TEST(PackagePublisher, OwnedPropertyContainersBecomeSharedSets)
{
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    RVXSegment segment = model.openSegment();
    segment.open(RVXString(u"s"), false);
    // The segment takes the container. After publishing it belongs to the object definition's
    // shared set, so the test never deletes it.
    RVXPropertyContainer* shared = new RVXPropertyContainer(u"material-set");
    shared->addProperty(new RVXProperty(u"density", u"7.8", u"Material", RVXString(), RVXString()), true);
    segment.addPropertyContainer(shared);
    segment.close();
    model.close();
    Publishing p;
    model.acceptPublisher(p.publisher);
    RVXObjectDefinitionResource* definition =
        dynamic_cast<RVXObjectDefinitionResource*>(p.resource(u"object definition"));
    ASSERT_NE(definition, nullptr);
    RVXPropertyContainer::ContainerList owned, referenced;
    definition->getSharedPropertyContainer().getOwnedPropertyContainers(owned);
    EXPECT_EQ(owned, RVXPropertyContainer::ContainerList{shared});
    segment.publishedObject()->getReferencedPropertyContainers(referenced);
    EXPECT_EQ(referenced, RVXPropertyContainer::ContainerList{shared});
    owned.clear();
    segment.publishedObject()->getOwnedPropertyContainers(owned);
    // Moving the container into the shared set leaves the object owning none of it, only the
    // reference checked above.
    EXPECT_TRUE(owned.empty());
}

}  // namespace
