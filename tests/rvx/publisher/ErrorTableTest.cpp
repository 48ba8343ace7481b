// Every refusal of the publisher model in one table: the exception class,
// its text and the operation it names.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "rvx/publisher/EmbeddedFont.h"
#include "rvx/publisher/Publishable.h"
#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;

// A section that overrides nothing but what it must.
class BareSection : public RVXPublishableSection {
public:
    // These three overrides are the ones the base needs. The font and resource methods keep the
    // base behaviour that the table checks.
    const RVXString& mimeType() override { return _mime; }
    RVXCore::RVXInputStream* getInputStream() override { return nullptr; }
    void acceptPublisher(RVXPublisher&) override {}

private:
    // This value is only here so that mimeType has something to return a reference to.
    RVXString _mime{u"text/plain"};
};

// Lets the definition step be called directly.
class OpenPublisher : public RVXPackagePublisher {
public:
    using RVXPackagePublisher::RVXPackagePublisher;
    using RVXPackagePublisher::_definePublishedObject;
};

// A model open with one named segment, an unnamed root segment and one
// segment never opened, for the refusals that need them.
struct Scene {
    // Members are built in declaration order, so model exists before the segments. Opened opens it
    // before the first openSegment, which would otherwise be refused with "Model must be open".
    // named gets a name, unnamed is opened with nullptr, and closed is never opened.
    Scene() : named(Opened(model).openSegment()), unnamed(model.openSegment()), closed(model.openSegment())
    {
        named.open(RVXString(u"named"), false);
        unnamed.open(nullptr, false);
    }
    // Returns the model it was given so that opening can happen inside a member initializer.
    static RVXModel& Opened(RVXModel& model)
    {
        pubtest::OpenModel(model);
        return model;
    }
    // This member must stay declared before the segments, because their initializers use it.
    RVXModel model{u"m", u"p", u"o"};
    RVXSegment named, unnamed, closed;
    // shut is never opened and serves every "Model must be open" case.
    RVXModel shut{u"m", u"p", u"o"};
};

// A publisher over a package file that no test writes.
struct Publishing {
    // dir is declared before publisher because the publisher's file path comes from it.
    vextest::ScratchDir dir;
    OpenPublisher publisher{RVXCore::RVXFile(dir.file("never.rvx").c_str()), RVXString(), u"a", u"b", u"c", u"d",
                            u"e"};
};

// Publishes a closed model whose objects are set up by PREPARE.
void PublishWith(const std::function<void(RVXModel&)>& prepare)
{
    // The model is opened and closed before prepare runs, so the objects are added to a finished
    // model. acceptPublisher then reaches them while publishing.
    RVXModel model(u"m", u"p", u"o");
    pubtest::OpenModel(model);
    model.close();
    prepare(model);
    Publishing p;
    model.acceptPublisher(p.publisher);
}

// type is the exception class name that pubtest::ExpectThrow checks. function is the fully
// qualified operation that the exception names.
struct Case {
    const char* what;
    std::function<void(Scene&)> call;
    const char16_t* type;
    const char16_t* message;
    const char* function;
};

// These texts are shared by many rows, so each is written once.
const char16_t* const kUnexpected = u"RVXUnexpectedException";
const char16_t* const kNotImplemented = u"RVXNotImplementedException";
const char16_t* const kNull = u"RVXNullPointerException";
const char16_t* const kMissing = u"RVXDoesNotExistException";
const char16_t* const kModelOpen = u"Model must be open";
const char16_t* const kSegmentOpen = u"Segment must be open";
const char16_t* const kNoImplementation = u"No implementation provided";
const char16_t* const kNoResources = u"Additional resources are not supported by this object";

// Each row gets a fresh Scene. The same text can come from different owners: a getter on shut
// names RVXModel, on closed names RVXSegment, and getViewHandler on an open segment falls through
// to the attribute builder's default. getInputStream refuses on both an open and an unopened
// model. The resource iterator of a model with no resources throws on the first get.
const Case kCases[] = {
    // Publishables and fonts.
    {"unbound image", [](Scene&) { RVXImage(u"image/bmp", 2, 24, 1, 1, nullptr).getInputStream(); }, kNull,
     u"No stream bound to object", "RVXToolkit::RVXImage::getInputStream"},
    {"section font", [](Scene&) { BareSection().embedFont(nullptr); }, kNotImplemented,
     u"Font embedding not supported by this object", "RVXToolkit::RVXPublishableSection::embedFont"},
    {"section resource", [](Scene&) { BareSection().addResource(nullptr); }, kNotImplemented, kNoResources,
     "RVXToolkit::RVXPublishableSection::addResource"},
    {"section resources", [](Scene&) { BareSection().getResources(); }, kNotImplemented, kNoResources,
     "RVXToolkit::RVXPublishableSection::getResources"},
    {"font embed", [](Scene&) { RVXEmbeddedFont(nullptr).embed(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::embed"},
    {"font stream", [](Scene&) { RVXEmbeddedFont(nullptr).getInputStream(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getInputStream"},
    {"font face", [](Scene&) { RVXEmbeddedFont(nullptr).getFaceName(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getFaceName"},
    {"font logfont", [](Scene&) { RVXEmbeddedFont(nullptr).getLogfontName(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getLogfontName"},
    {"font request", [](Scene&) { RVXEmbeddedFont(nullptr).getRequest(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getRequest"},
    {"font privilege", [](Scene&) { RVXEmbeddedFont(nullptr).getPrivilege(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getPrivilege"},
    {"font character code", [](Scene&) { RVXEmbeddedFont(nullptr).getCharacterCode(); }, kNull, kNoImplementation,
     "RVXToolkit::RVXEmbeddedFont::getCharacterCode"},

    // Builders (every getter: HandlerBuilderTest.cpp).
    {"builder default", [](Scene&) { RVXGeometryHandlerBuilder().getShellHandler(false, false); }, kNotImplemented,
     u"Handler not available in this builder", "RVXToolkit::RVXGeometryHandlerBuilder::getShellHandler"},
    {"model getter", [](Scene& s) { s.shut.getColorHandler(); }, kUnexpected, kModelOpen,
     "RVXToolkit::RVXModel::getColorHandler"},
    {"segment getter", [](Scene& s) { s.closed.getColorHandler(); }, kUnexpected, kSegmentOpen,
     "RVXToolkit::RVXSegment::getColorHandler"},
    {"segment view", [](Scene& s) { s.named.getViewHandler(); }, kNotImplemented,
     u"Handler not available in this builder", "RVXToolkit::RVXAttributeHandlerBuilder::getViewHandler"},

    // Segments.
    {"open twice", [](Scene& s) { s.named.open(RVXString(u"again"), false); }, kUnexpected, u"Segment already open",
     "RVXToolkit::RVXSegment::open"},
    {"unnamed open twice", [](Scene& s) { s.unnamed.open(nullptr, true); }, kUnexpected, u"Segment already open",
     "RVXToolkit::RVXSegment::open"},
    {"close unopened", [](Scene& s) { s.closed.close(); }, kUnexpected, kSegmentOpen,
     "RVXToolkit::RVXSegment::close"},
    {"child of unopened", [](Scene& s) { s.closed.openSegment(); }, kUnexpected, kSegmentOpen,
     "RVXToolkit::RVXSegment::openSegment"},
    {"include from unopened", [](Scene& s) { s.closed.include(1u); }, kUnexpected, kSegmentOpen,
     "RVXToolkit::RVXSegment::include"},
    {"include a plain segment", [](Scene& s) { s.unnamed.include(s.named.getKey()); }, kUnexpected,
     u"The key provided doesn't refer to an IncludeSegment", "RVXToolkit::RVXSegment::include"},
    {"include an absent key", [](Scene& s) { s.named.include(0xFFFFFFF0u); }, kMissing, u"Object not found",
     "RVXToolkit::RVXModel::findPublishedObject"},
    {"include an unopened include segment",
     [](Scene& s) {
         // The include segment comes from the open model but is never opened itself. Unlike an
         // absent key, this case is reported by RVXSegment::include.
         RVXIncludeSegment library = s.model.openIncludeSegment();
         s.named.include(library, RVXString(u"x"));
     },
     kMissing, u"Object not found", "RVXToolkit::RVXSegment::include"},
    {"property on unopened",
     [](Scene& s) {
         RVXProperty p(u"n", u"v", u"c", RVXString(), RVXString());
         // closed is refused for not being open, before any other check.
         s.closed.addProperty(&p);
     },
     kUnexpected, kSegmentOpen, "RVXToolkit::RVXSegment::addProperty"},
    {"property on non-rooted",
     [](Scene& s) {
         RVXProperty p(u"n", u"v", u"c", RVXString(), RVXString());
         // unnamed is open but was opened without a name, and it is refused as non-rooted.
         s.unnamed.addProperty(&p, false);
     },
     kUnexpected, u"Cannot add property to non-rooted segment", "RVXToolkit::RVXSegment::addProperty"},
    {"remove on non-rooted",
     [](Scene& s) {
         RVXPropertyContainer::ContainerList list;
         // The list is empty; the refusal comes from the segment, not from the list's content.
         s.unnamed.removeAllPropertyContainers(list);
     },
     kUnexpected, u"Cannot remove property from non-rooted segment",
     "RVXToolkit::RVXSegment::removeAllPropertyContainers"},
    {"copy on non-rooted",
     [](Scene& s) {
         RVXPropertyContainer source(u"");
         // The source has no properties; the target segment alone causes the refusal.
         s.unnamed.copyProperties(source, false, false);
     },
     kUnexpected, u"Cannot copy property to non-rooted segment", "RVXToolkit::RVXSegment::copyProperties"},

    // The model.
    {"open twice", [](Scene& s) { pubtest::OpenModel(s.model); }, kUnexpected, u"Model already open",
     "RVXToolkit::RVXModel::open"},
    {"close unopened", [](Scene& s) { s.shut.close(); }, kUnexpected, kModelOpen, "RVXToolkit::RVXModel::close"},
    {"segment of unopened", [](Scene& s) { s.shut.openSegment(); }, kUnexpected, kModelOpen,
     "RVXToolkit::RVXModel::openSegment"},
    {"include segment of unopened", [](Scene& s) { s.shut.openIncludeSegment(); }, kUnexpected, kModelOpen,
     "RVXToolkit::RVXModel::openIncludeSegment"},
    {"view of unopened", [](Scene& s) { s.shut.createView("v", Y3DCamera()); }, kUnexpected, kModelOpen,
     "RVXToolkit::RVXModel::createView"},
    {"box of unopened", [](Scene& s) { s.shut.setBoundingCube(0, 0, 0, 1, 1, 1); }, kUnexpected, kModelOpen,
     "RVXToolkit::RVXModel::setBoundingCube"},
    {"texture before open",
     [](Scene& s) { s.shut.addResource(new RVXTexture(u"t", u"image/jpeg", 24, 1, 1, nullptr)); }, kUnexpected,
     kModelOpen, "RVXToolkit::RVXModel::addResource"},
    {"unnamed texture", [](Scene& s) { s.model.addResource(new RVXTexture(u"", u"image/jpeg", 24, 1, 1, nullptr)); },
     kUnexpected, u"Texture images must be named", "RVXToolkit::RVXModel::addResource"},
    {"texture name over 255 bytes",
     [](Scene& s) {
         const std::u16string name(128, u'\u00e9');  // 256 bytes in UTF-8
         // 128 two-byte characters are 256 bytes, one over the limit. This is the only addResource
         // case that throws RVXInvalidArgumentException.
         s.model.addResource(new RVXTexture(name.c_str(), u"image/jpeg", 24, 1, 1, nullptr));
     },
     u"RVXInvalidArgumentException", u"Texture name longer than 255 bytes", "RVXToolkit::RVXModel::addResource"},
    {"absent object", [](Scene& s) { s.model.findPublishedObject(-5); }, kMissing, u"Object not found",
     "RVXToolkit::RVXModel::findPublishedObject"},
    {"stream of unopened", [](Scene& s) { s.shut.getInputStream(); }, u"RVXIOException",
     u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream"},
    {"stream of an open model", [](Scene& s) { s.model.getInputStream(); }, u"RVXIOException",
     u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream"},
    {"iterator past the end",
     [](Scene& s) { std::unique_ptr<RVXCore::RVXIterator<RVXPublishableResource*>>(s.model.getResources())->get(); },
     kMissing, u"No more elements", "RVXToolkit::RVXModel::ResourceIterator::get"},

    // The package publisher.
    {"object outside a model",
     [](Scene& s) {
         Publishing p;
         // The publisher has not begun any section, so visiting an object has nowhere to go.
         p.publisher.visitPublishedObject(s.model.makePublishedObject(77, u"x"));
     },
     kUnexpected, u"No current section", "RVXToolkit::RVXPackagePublisher::visitPublishedObject"},
    {"end without begin",
     [](Scene& s) {
         Publishing p;
         // endPublishable with no matching begin is reported from _postprocessModel, the step it
         // reaches.
         p.publisher.endPublishable(&s.shut);
     },
     kUnexpected, u"No current section", "RVXToolkit::RVXPackagePublisher::_postprocessModel"},
    {"no place for the definition",
     [](Scene& s) {
         Publishing p;
         // Both out-parameters are null; only the defined-object pointer is named in the message.
         p.publisher._definePublishedObject(s.named.publishedObject(), nullptr, nullptr);
     },
     u"RVXInvalidArgumentException", u"ppDefinedObject cannot be NULL",
     "RVXToolkit::RVXPackagePublisher::_definePublishedObject"},
    {"null reference",
     [](Scene&) { PublishWith([](RVXModel& m) { m.makePublishedObject(1, u"x")->getReferences().push_back(nullptr); }); },
     kNull, u"Encounted NULL reference", "RVXToolkit::RVXPackagePublisher::visitPublishedObject"},
    {"parent without an instance",
     [](Scene&) {
         PublishWith([](RVXModel& m) {
             // The parent is marked as an include, and the child is attached to it. Publishing
             // finds no instance of the parent to nest the child under.
             RVXPublishedObject* parent = m.makePublishedObject(1, u"parent");
             parent->setInclude(true);
             m.makePublishedObject(2, u"child")->setParent(parent);
         });
     },
     kMissing, u"Inconsistent structure - expected matching parent instance",
     "RVXToolkit::RVXPackagePublisher::_definePublishedObject"},
    {"font without implementation",
     [](Scene&) { PublishWith([](RVXModel& m) { m.embedFont(new RVXEmbeddedFont(nullptr)); }); }, kNull,
     kNoImplementation, "RVXToolkit::RVXEmbeddedFont::embed"},
};

TEST(ErrorTable, EveryRefusalNamesItsOperation)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh Scene per row keeps one row's opens and closes from affecting the next.
        // SCOPED_TRACE adds the row's name to any failure.
        Scene scene;
        pubtest::ExpectThrow([&] { c.call(scene); }, c.type, c.message, c.function);
    }
}

}  // namespace
