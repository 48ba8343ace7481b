// The four builder interfaces: their refusals, the model's handlers of the
// toolkit, the segment's forwarding, lights and the prepared shell.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rvx/publisher/model/Model.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"

namespace {

using namespace RVXToolkit;

// One object can fill all four slots, as a model does. A segment fills three slots and leaves
// segment null.
struct Builders {
    RVXSegmentHandlerBuilder* segment;
    RVXGeometryHandlerBuilder* geometry;
    RVXFeatureHandlerBuilder* feature;
    RVXAttributeHandlerBuilder* attribute;
};

struct Getter {
    const char* name;
    uint8_t opcode;
    // When only the interface's default runs, the exception is qualified with this name.
    const char* builder;  // the interface that declares it
    // Set for the four light getters, which the lighting test checks separately.
    bool light;
    std::function<BBaseOpcodeHandler*(const Builders&)> call;
};

// Stringizes Name for the row and calls get<Name>Handler with no arguments on the chosen slot.
#define ROW(Kind, Interface, Name, Opcode, Light) \
    {#Name, Opcode, Interface, Light, [](const Builders& b) -> BBaseOpcodeHandler* { return b.Kind->get##Name##Handler(); }}
// Only GEO rows can be lights; the other three wrappers always pass false.
#define SEG(Name, Opcode) ROW(segment, "RVXSegmentHandlerBuilder", Name, Opcode, false)
#define GEO(Name, Opcode, Light) ROW(geometry, "RVXGeometryHandlerBuilder", Name, Opcode, Light)
#define FEA(Name, Opcode) ROW(feature, "RVXFeatureHandlerBuilder", Name, Opcode, false)
#define ATT(Name, Opcode) ROW(attribute, "RVXAttributeHandlerBuilder", Name, Opcode, false)

// The table is built once and shared. Shell is written out by hand because getShellHandler takes
// two flags.
const std::vector<Getter>& Getters()
{
    static const std::vector<Getter> getters = {
        SEG(CloseSegment, ')'), SEG(OpenSegment, '('), SEG(IncludeSegment, '<'), SEG(StyleSegment, '{'),
        GEO(AreaLight, 'a', true), GEO(Circle, 'C', false), GEO(CircularArc, 'c', false),
        GEO(CircularChord, 0x5C, false), GEO(CircularWedge, 'w', false), GEO(CuttingPlane, '/', false),
        GEO(DistantLight, 'd', true), GEO(Ellipse, 'E', false), GEO(EllipticalArc, 'e', false),
        GEO(Image, 'i', false), GEO(Line, 'l', false), GEO(LocalLight, '.', true), GEO(NURBSCurve, 'N', false),
        GEO(NURBSSurface, 'A', false), GEO(PolyCylinder, 'Q', false), GEO(Polygon, 'G', false),
        GEO(Polyline, 'L', false),
        {"Shell", 'S', "RVXGeometryHandlerBuilder", false,
         [](const Builders& b) -> BBaseOpcodeHandler* { return b.geometry->getShellHandler(false, false); }},
        GEO(SpotLight, '^', true), GEO(Text, 'T', false), GEO(TextWithEncoding, 'x', false),
        FEA(Texture, 't'), FEA(TextureMatrix, '$'),
        ATT(Color, '"'), ATT(ColorMap, 0x0C), ATT(ColorRGB, '~'), ATT(EdgePattern, 0x0D), ATT(EdgeWeight, 0x0E),
        ATT(FacePattern, 'P'), ATT(Handedness, 'h'), ATT(Heuristics, 'H'), ATT(LinePattern, '-'),
        ATT(LineWeight, '='), ATT(MarkerSize, '+'), ATT(MarkerSymbol, 0x40), ATT(ModellingMatrix, '%'),
        ATT(RenderingOptions, 'R'), ATT(Selectability, '!'), ATT(TextAlignment, '*'), ATT(TextFont, 'F'),
        ATT(TextPath, 0x7C), ATT(TextSpacing, 0x20), ATT(UserOptions, 'U'), ATT(UnicodeOptions, 0x16),
        ATT(Visibility, 'V'), ATT(Camera, '>'), ATT(View, '}'),
    };
    return getters;
}

// A segment forwards geometry, feature and attribute getters, except Camera and View.
// Segment-builder getters are skipped by callers before this is asked.
bool SegmentsOffer(const Getter& g)
{
    const std::string name = g.name;
    return std::string(g.builder) != "RVXSegmentHandlerBuilder" && name != "Camera" && name != "View";
}

// For example, owner "RVXModel" with name "Color" gives "RVXToolkit::RVXModel::getColorHandler".
std::string Qualified(const std::string& owner, const Getter& g)
{
    return "RVXToolkit::" + owner + "::get" + g.name + "Handler";
}

TEST(HandlerBuilders, InterfacesRefuseEveryGetter)
{
    RVXSegmentHandlerBuilder segment;
    RVXGeometryHandlerBuilder geometry;
    RVXFeatureHandlerBuilder feature;
    RVXAttributeHandlerBuilder attribute;
    const Builders bare{&segment, &geometry, &feature, &attribute};
    // 4 segment, 21 geometry, 2 feature and 24 attribute getters make 51. A dropped or added row
    // fails here instead of going unnoticed.
    ASSERT_EQ(Getters().size(), 51u);
    for (const Getter& g : Getters())
        pubtest::ExpectThrow([&] { g.call(bare); }, u"RVXNotImplementedException",
                             u"Handler not available in this builder", Qualified(g.builder, g).c_str());
}

TEST(HandlerBuilders, ModelHandsOutTheToolkitsHandlerOfEachOpcode)
{
    RVXModel model(u"t", u"p", u"o");
    const Builders builders{&model, &model, &model, &model};
    // Before the model is opened, every getter of all four interfaces refuses and names RVXModel.
    for (const Getter& g : Getters())
        pubtest::ExpectThrow([&] { g.call(builders); }, u"RVXUnexpectedException", u"Model must be open",
                             Qualified("RVXModel", g).c_str());
    pubtest::OpenModel(model);
    for (const Getter& g : Getters()) {
        BBaseOpcodeHandler* handler = g.call(builders);
        ASSERT_NE(handler, nullptr) << g.name;
        EXPECT_EQ(handler->Opcode(), g.opcode) << g.name;
        // A second call must return the same pointer, so the model keeps one handler for each
        // opcode.
        EXPECT_EQ(g.call(builders), handler) << g.name << ": one handler per opcode";
    }
    // Getters of related shapes still get separate handlers.
    EXPECT_NE(static_cast<BBaseOpcodeHandler*>(model.getCircleHandler()), model.getCircularArcHandler());
    model.close();
}

TEST(HandlerBuilders, LightGettersTurnDefaultLightingOffUnlessOpenedWithIt)
{
    for (const Getter& g : Getters()) {
        for (bool defaultLighting : {false, true}) {
            RVXModel model(u"t", u"p", u"o");
            // Only the fourth argument varies. Default lighting reads as on right after opening in
            // both cases.
            model.open(1, 0, nullptr, defaultLighting, false, true);
            EXPECT_TRUE(model.usesDefaultLighting());
            g.call(Builders{&model, &model, &model, &model});
            // A light getter turns default lighting off unless the model was opened with it. Any
            // other getter leaves it on.
            EXPECT_EQ(model.usesDefaultLighting(), defaultLighting || !g.light) << g.name;
        }
    }
}

TEST(HandlerBuilders, SegmentForwardsWhileOpenAndOffersNoCameraOrView)
{
    RVXModel model(u"t", u"p", u"o");
    pubtest::OpenModel(model);
    RVXSegment segment = model.openSegment();
    // The segment slot is null, which is safe only because segment-builder rows are skipped below.
    const Builders viaSegment{nullptr, &segment, &segment, &segment};
    const Builders viaModel{&model, &model, &model, &model};
    for (const Getter& g : Getters()) {
        if (std::string(g.builder) == "RVXSegmentHandlerBuilder") continue;
        // Before the segment is open, forwarded getters refuse for the segment. Camera and View
        // refuse from the interface's default instead.
        if (SegmentsOffer(g))
            pubtest::ExpectThrow([&] { g.call(viaSegment); }, u"RVXUnexpectedException", u"Segment must be open",
                                 Qualified("RVXSegment", g).c_str());
        else
            pubtest::ExpectThrow([&] { g.call(viaSegment); }, u"RVXNotImplementedException",
                                 u"Handler not available in this builder", Qualified(g.builder, g).c_str());
    }
    segment.open(RVXCore::RVXString(u"part"), false);
    for (const Getter& g : Getters()) {
        if (std::string(g.builder) == "RVXSegmentHandlerBuilder") continue;
        if (SegmentsOffer(g))
            EXPECT_EQ(g.call(viaSegment), g.call(viaModel)) << g.name;
        else
            pubtest::ExpectThrow([&] { g.call(viaSegment); }, u"RVXNotImplementedException",
                                 u"Handler not available in this builder", Qualified(g.builder, g).c_str());
    }
    segment.close();
    model.close();
}

TEST(HandlerBuilders, ShellIsPreparedFromTheWriteFlags)
{
    const struct {
        bool strips, skip;
        uint8_t options;
    } cases[] = {{false, false, 0x42}, {true, true, 0x46}, {true, false, 0x46}, {false, true, 0x42}};
    RVXModel model(u"t", u"p", u"o");
    pubtest::OpenModel(model);
    for (const auto& c : cases) {
        // The cases alternate both flags on one model, so each call must overwrite what the
        // previous call set, including resetting the tolerances to zero.
        TK_Shell* shell = model.getShellHandler(c.strips, c.skip);
        EXPECT_EQ(shell->options, c.options) << c.strips << c.skip;
        EXPECT_EQ(shell->optimise, !c.skip);
        EXPECT_EQ(shell->point_tolerance, 0.0);
        EXPECT_EQ(shell->normal_tolerance, 0.0);
        EXPECT_EQ(shell->parameter_tolerance, 0.0);
    }
    model.close();
}

}  // namespace
