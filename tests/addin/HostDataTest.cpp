// What the 3D road gathers from the host: file identity, units, and the
// features, components, surfaces, edges and curves its filter rules let
// through. Every rule is a row of a table run against a host model.

#include <algorithm>
#include <memory>

#include "addin/Publishers/DocumentPublisher.h"
#include "addin/Publishers/HostDataExtraction.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/ModelUnits.h"
#include "addin/Publishers/PublishProEData.h"
#include "addin/ResourceIds.h"
#include "platform/host/Model3D.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;
using namespace vexhost;

namespace {

// Fixture for the host-data tests: each test builds a HostModel with these helpers, opens it in
// the inherited scripted session, and may make chosen host calls fail before it runs the
// extraction code.
class HostDataTest : public AddinTest {
protected:
    // A part named "gear" (version 3) in the scratch folder, its solid to fill.
    std::shared_ptr<HostModel> part(const std::string& name = "gear", const std::string& type = "PRT") {
        // The folder keeps its trailing slash, which GetDirectory hands back as given; the last
        // argument is the version that the versioned name ends in, so "gear" of type "PRT" becomes
        // "gear.PRT.3".
        return SolidModel(scratch.path() + "/", name, type, 3);
    }

    // Status and visibility keep their defaults; FeatureFilterRules sets them per row.
    static Feature feature(int id, int type) {
        Feature f;
        f.id = id;
        f.type = type;
        return f;
    }

    // One triangle on three points in the z = 0 plane, enough for the surface to have geometry;
    // the owning feature decides which filter rules apply to it.
    static Surface surface(int id, int feature) {
        Surface s;
        s.id = id;
        s.feature = feature;
        s.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        s.triangles = {0, 1, 2};
        return s;
    }

    // displayStatus is the layer's own state, while each LayerItem carries its own shown or hidden
    // status; LayerRules shows that both of them count.
    static Layer layer(int id, int display, std::vector<LayerItem> items) {
        Layer l;
        l.id = id;
        l.displayStatus = display;
        l.items = std::move(items);
        return l;
    }

    // Copies the ids of the first COUNT items in order, so the tests check both what was gathered
    // and the order it was gathered in.
    static std::vector<int> ids(const ProModelitem* items, int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(items[i].id);
        return out;
    }
    static std::vector<int> ids(const ProLayerItem* items, int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(items[i].id);
        return out;
    }
};

// A publisher whose PublishDoc does nothing, so the progress methods that DocumentPublisher
// supplies can be driven on their own.
class PublisherForTest : public DocumentPublisher {
public:
    using DocumentPublisher::DocumentPublisher;
    int PublishDoc() override { return 0; }
};

}  // namespace

// The second info is built after ProMdlDataGet is made to fail, so it has nothing to read: it is
// invalid, and its derived names come out empty rather than partial.
TEST_F(HostDataTest, FileInfoGivesDirectoryAndNames) {
    const ProMdl model = session.openModel(*part());
    const CModelFileInfo info(model);
    EXPECT_EQ(info.GetDirectory(), u16(scratch.path() + "/"));
    EXPECT_EQ(info.GetBaseName(), u"gear");
    EXPECT_EQ(info.GetVersionedFileName(), u"gear.PRT.3");
    EXPECT_EQ(info.GetBasePath(), u16(scratch.path() + "/gear"));
    EXPECT_EQ(info.GetType(), u"PRT");
    session.failCall("ProMdlDataGet");
    const CModelFileInfo none(model);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetVersionedFileName(), u"");
    EXPECT_EQ(none.GetBasePath(), u"");
}

// Length units map to an index by exact name: mm, cm, m, in and ft give 0 to 4 in that order,
// while "km" and the upper-case "MM" both fall to 5, the index for any name not matched.
TEST_F(HostDataTest, UnitsGiveIndexNamesAndFormattedValues) {
    struct Case {
        const char* length;
        int index;
    } cases[] = {{"mm", 0}, {"cm", 1}, {"m", 2}, {"in", 3}, {"ft", 4}, {"km", 5}, {"MM", 5}};
    for (const Case& c : cases) {
        auto m = part();
        m->solid->lengthUnit = c.length;
        CModelUnits units(session.openModel(*m));
        EXPECT_EQ(units.GetLengthUnitIndex(), c.index) << c.length;
    }
    auto m = part();
    m->solid->massUnit = "kg";
    CModelUnits units(session.openModel(*m));
    // Only the mass unit is set; the volume and density names are built from the length unit, here
    // mm, as its cube and as mass per cube.
    EXPECT_EQ(units.GetVolumeUnitName(), u"mm^3");
    EXPECT_EQ(units.GetDensityUnitName(), u"kg/mm^3");
    // Values print with six decimals and one space before the unit; the three coordinates of a
    // point are joined by two spaces.
    EXPECT_EQ(units.FormatPoint(1, 2, 3), u"1.000000 mm  2.000000 mm  3.000000 mm");
    EXPECT_EQ(units.FormatVolume(-0.5), u"-0.500000 mm^3");
    // 1e7 / 3 is 3333333.333..., cut off at six decimals.
    EXPECT_EQ(units.FormatMass(1e7 / 3), u"3333333.333333 kg");
    // 7.85e-6 rounds to 0.000008 at six decimals, so small densities lose most of their digits.
    EXPECT_EQ(units.FormatDensity(7.85e-6), u"0.000008 kg/mm^3");
    // Without a unit system the names are empty and the index is 5.
    session.failCall("ProMdlPrincipalunitsystemGet");
    // units was built before the failure was set, yet it now reports 5: the unit system is read
    // again at each call rather than kept from construction.
    EXPECT_EQ(units.GetLengthUnitIndex(), 5);
    // With no unit name the value keeps its separating space and nothing follows it.
    EXPECT_EQ(units.FormatLength(2), u"2.000000 ");
}

// Each row is a fresh model holding one feature. Types 917 and 1225 are the only ones kept here,
// and even they are dropped with status 4 or when invisible. A hidden feature item with the
// feature's id drops 1225 but not 917. A failed status query drops the feature, while a failed
// visibility query keeps it even though it is marked invisible.
TEST_F(HostDataTest, FeatureFilterRules) {
    struct Case {
        int type;
        int status;
        bool visible;
        int hiddenAs;      // a hidden layer item with the feature's id, of this type (0: none)
        const char* fail;  // a host call failing for this feature
        bool visited;
    } cases[] = {
        {923, 0, true, 0, nullptr, false},   {926, 0, true, 0, nullptr, false},  {931, 0, true, 0, nullptr, false},
        {979, 0, true, 0, nullptr, false},   {917, 0, true, 0, nullptr, true},   {917, 0, true, kItemFeature, nullptr, true},
        {932, 0, true, kItemFeature, nullptr, false},                             {942, 0, true, kItemQuilt, nullptr, false},
        {949, 0, true, kItemCurve, nullptr, false},                               {1084, 0, true, kItemFeature, nullptr, false},
        {1102, 0, true, kItemFeature, nullptr, false},                            {1109, 0, true, kItemPart, nullptr, false},
        {1225, 0, true, kItemFeature, nullptr, false},                            {1225, 0, true, 0, nullptr, true},
        {917, 4, true, 0, nullptr, false},   {917, 0, false, 0, nullptr, false},
        {917, 0, true, 0, "ProFeatureStatusGet", false},                          {917, 0, false, 0, "ProFeatureVisibilityGet", true},
    };
    // Ids run from 101, one per row, so id - 100 is the row number in failure output and the
    // argument pattern of a failing call can single out this row's feature.
    int id = 100;
    for (const Case& c : cases) {
        ++id;
        auto m = part();
        Feature f = feature(id, c.type);
        f.status = c.status;
        f.visible = c.visible;
        m->solid->features = {f};
        // Puts an item of type hiddenAs carrying the feature's id on a hidden layer, where
        // VisitLayers will list it as hidden.
        if (c.hiddenAs) m->solid->layers = {layer(1, kLayerHidden, {LayerItem{c.hiddenAs, id, kLayerItemShown}})};
        // Failures set for the previous row are cleared so each row fails only its own call.
        session.clearFailures();
        // The argument pattern limits the failure to calls made for this row's feature.
        if (c.fail) session.failCall(c.fail, kHostError, -1, "item(3," + std::to_string(id) + "), out");
        const ProMdl handle = session.openModel(*m);
        FeatureVisitLists lists;
        // VisitLayers has to run first: it fills the hidden-item list that VisitFeatures reads
        // when it decides whether a feature is hidden.
        VisitLayers(handle, lists);
        // Per-feature query failures do not fail the visit; it still returns kHostOk and only
        // leaves the feature in or out.
        EXPECT_EQ(VisitFeatures(handle, lists), kHostOk);
        EXPECT_EQ(lists.FeatureCount(), c.visited ? 1 : 0) << "type " << c.type << " row " << id - 100;
    }
    // No row, failing ones included, shows a message to the user.
    EXPECT_TRUE(messageIds().empty());
}

// Components go to a list of their own: 1 (placed) and 2 (a sub-assembly, also counted in
// subAssemblies) are kept, 3 (unplaced) and 4 (whose unplaced query fails) are dropped, and 5,
// whose model cannot be fetched, is still kept. The plain feature 6 lands in the feature list, not
// among the components.
TEST_F(HostDataTest, ComponentsArePublishedOnlyWhenKnownToBePlaced) {
    auto bolt = part("bolt");
    auto sub = part("sub", "ASM");
    auto top = part("top", "ASM");
    Feature placed = feature(1, kFeatureComponent), subAssembly = feature(2, kFeatureComponent),
            unplaced = feature(3, kFeatureComponent), unknown = feature(4, kFeatureComponent),
            noModel = feature(5, kFeatureComponent);
    placed.model = unplaced.model = unknown.model = noModel.model = bolt;
    subAssembly.model = sub;
    unplaced.unplaced = true;
    top->solid->features = {placed, subAssembly, unplaced, unknown, noModel, feature(6, 917)};
    const ProMdl handle = session.openModel(*top);
    // Both failures are tied by their argument pattern to components 4 and 5 only.
    session.failCall("ProAsmcompIsUnplaced", kHostError, -1, "item(3,4), out");
    session.failCall("ProAsmcompMdlGet", kHostError, -1, "item(3,5), out");
    FeatureVisitLists lists;
    ASSERT_EQ(VisitFeatures(handle, lists), kHostOk);
    EXPECT_EQ(ids(lists.components, lists.ComponentCount()), (std::vector<int>{1, 2, 5}));
    // Only component 2 refers to an ASM model; 5's model could not be fetched, so it is not
    // counted.
    EXPECT_EQ(lists.subAssemblies, 1);
    EXPECT_EQ(ids(lists.features, lists.FeatureCount()), std::vector<int>{6});

    // A host that refuses the visit: message 305 once, and its error.
    session.failCall("ProSolidFeatVisit", kHostNotFound);
    FeatureVisitLists refused;
    EXPECT_EQ(VisitFeatures(handle, refused), kHostNotFound);
    // The refused visit shows exactly one message, under the publish caption.
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_FEATURE_VISIT_FAILED});
    EXPECT_EQ(vexui::events().messages.back().caption, u"Publish RVX");
}

// Layers 1, 3 and 4 are hidden and layer 2 is shown. On the hidden layer every feature, part,
// quilt and curve item counts as hidden, but surface item 15 does not; on the shown layer only
// feature, quilt and curve items whose own status is hidden count, so 24 (a part) and 25 (shown)
// stay out. Item 26's status query, layer 3's display query and layer 4's item list all fail, none
// of them adds anything, and the visit still succeeds.
TEST_F(HostDataTest, LayerRules) {
    auto m = part();
    m->solid->layers = {
        layer(1, kLayerHidden,
              {{kItemFeature, 11, kLayerItemShown}, {kItemPart, 12, kLayerItemShown}, {kItemQuilt, 13, kLayerItemShown},
               {kItemCurve, 14, kLayerItemShown}, {kItemSurface, 15, kLayerItemShown}}),
        layer(2, kLayerShown,
              {{kItemFeature, 21, kLayerItemHidden}, {kItemQuilt, 22, kLayerItemHidden}, {kItemCurve, 23, kLayerItemHidden},
               {kItemPart, 24, kLayerItemHidden}, {kItemFeature, 25, kLayerItemShown}, {kItemCurve, 26, kLayerItemHidden}}),
        layer(3, kLayerHidden, {{kItemFeature, 31, kLayerItemShown}}),
        layer(4, kLayerHidden, {{kItemFeature, 41, kLayerItemShown}}),
    };
    const ProMdl handle = session.openModel(*m);
    // The patterns single out item 26 and layers 3 and 4.
    session.failCall("ProLayeritemStatusGet", kHostError, -1, "item(62,26), null, out");
    session.failCall("ProLayerDisplaystatusGet", kHostError, -1, "item(13,3), out");
    session.failCall("ProLayerItemsGet", kHostError, -1, "item(13,4), out");
    FeatureVisitLists lists;
    EXPECT_EQ(VisitLayers(handle, lists), kHostOk);
    // Hidden ids keep layer order, then item order within each layer.
    EXPECT_EQ(ids(lists.hiddenItems, lists.HiddenCount()), (std::vector<int>{11, 12, 13, 14, 21, 22, 23}));
    // Every item of a shown layer is asked for; the items arrays the host
    // handed out were given back.
    EXPECT_EQ(session.count("ProLayeritemStatusGet"), 6);
    // Layer 3 is passed over before its items are asked for, since its display status failed
    // first; layer 4's request is made and fails, which makes 3 requests in all.
    EXPECT_EQ(session.count("ProLayerItemsGet"), 3);
    // Only the two arrays actually received, those of layers 1 and 2, are freed; layer 4's failed
    // request handed out none.
    EXPECT_EQ(session.count("ProArrayFree"), 2);
}

// Of the five surfaces, 10 and 13 are kept, 12 is kept because quilt 21 is shown, 11 is dropped
// because quilt 20 lies on a hidden layer, and 14 is dropped as inactive.
TEST_F(HostDataTest, SurfacesOfHiddenQuiltsAndInactiveSurfacesAreLeftOut) {
    auto m = part();
    Solid& s = *m->solid;
    s.features = {feature(1, kFeatureMesh), feature(2, 942), feature(3, 942), feature(4, kFeatureMesh)};
    s.surfaces = {surface(10, 1), surface(11, 2), surface(12, 3), surface(13, 4), surface(14, 1)};
    s.surfaces[4].inactive = true;
    s.surfaces[1].quilt = 20;  // a quilt feature's surface, quilt hidden
    s.surfaces[2].quilt = 21;  // a quilt feature's surface, quilt shown
    s.surfaces[3].quilt = 20;  // not a quilt feature: the quilt is not looked at
    s.quilts = {Quilt{20, 2, {11, 13}}, Quilt{21, 3, {12}}};
    s.layers = {layer(90, kLayerHidden, {{kItemQuilt, 20, kLayerItemShown}})};
    const ProMdl handle = session.openModel(*m);
    FeatureVisitLists features;
    VisitLayers(handle, features);
    GeometryItemLists lists;
    // The geometry lists take the hidden items from the layer visit; without them quilt 20 would
    // not be known as hidden.
    lists.hiddenItems = features.hiddenItems;
    EXPECT_EQ(VisitSolidSurfaces(handle, lists), kHostOk);
    EXPECT_EQ(ids(lists.surfaces, lists.surfaceCount), (std::vector<int>{10, 12, 13}));
    // owner records the model the surfaces came from.
    EXPECT_EQ(lists.owner, handle);

    // Quilt items visit their surfaces, leaving out those of hidden quilts.
    for (int quiltFeature : {2, 3}) {
        GeometryItemLists items;
        items.hiddenItems = features.hiddenItems;
        ProFeature f{kItemFeature, quiltFeature, handle};
        EXPECT_EQ(VisitFeatureItems(&f, items), 0);
        // Feature 2's quilt is the hidden 20, so it yields no surface; feature 3's shown quilt 21
        // yields surface 12.
        EXPECT_EQ(items.surfaceCount, quiltFeature == 2 ? 0 : 1) << quiltFeature;
    }

    // An inactivity query that fails fails the visit; an append that fails too.
    session.failCall("ProGeomitemIsInactive", kHostNotFound, 1);
    GeometryItemLists failed;
    EXPECT_EQ(VisitSolidSurfaces(handle, failed), kHostNotFound);
    // Likewise the first failing append ends the visit with kHostNoRoom.
    session.failCall("ProArrayObjectAdd", kHostNoRoom, 1);
    GeometryItemLists full;
    EXPECT_EQ(VisitSolidSurfaces(handle, full), kHostNoRoom);
}

// Each row gives feature 1 one datum curve, id 40. Types 1109, 1225, 932 and 1084 publish it; type
// 949 does so only for the two subtypes matched exactly (a trailing space fails) and not when the
// subtype query fails; 917 never does. A hidden curve item with id 40 drops it, a hidden feature
// item with id 40 drops it for 1109 but not for 949, and a hidden quilt item changes nothing.
TEST_F(HostDataTest, FeatureItemsByTypeAndCurveSelection) {
    struct Case {
        int featureType;
        const char* subtype;
        int hiddenAs;  // a hidden item with the curve's id, of this type (0: none)
        bool subtypeFails;
        bool published;
    } cases[] = {
        {1109, "", 0, false, true},
        {1225, "", 0, false, true},
        {932, "", 0, false, true},
        {1084, "", 0, false, true},
        {949, "Datum Curve: Formed", 0, false, true},
        {949, "Projected, Selected Section", 0, false, true},
        {949, "Datum Curve: Formed ", 0, false, false},
        {949, "Sketched", 0, false, false},
        {949, "Datum Curve: Formed", 0, true, false},
        {917, "", 0, false, false},
        {1109, "", kItemCurve, false, false},
        {1109, "", kItemFeature, false, false},
        {949, "Datum Curve: Formed", kItemFeature, false, true},
        {949, "Datum Curve: Formed", kItemCurve, false, false},
        {1109, "", kItemQuilt, false, true},
    };
    for (const Case& c : cases) {
        auto m = part();
        Feature f = feature(1, c.featureType);
        f.subtype = c.subtype;
        m->solid->features = {f};
        // The curve belongs to feature 1, the only feature whose items are visited.
        m->solid->curves = {DatumCurve{40, 1, kColorCurve, {0, 0, 0, 1, 1, 1}}};
        if (c.hiddenAs) m->solid->layers = {layer(2, kLayerHidden, {{c.hiddenAs, 40, kLayerItemShown}})};
        const ProMdl handle = session.openModel(*m);
        session.clearFailures();
        // ProFeatureSubtypeGet fails for every call in this row.
        if (c.subtypeFails) session.failCall("ProFeatureSubtypeGet");
        FeatureVisitLists features;
        VisitLayers(handle, features);
        GeometryItemLists lists;
        lists.hiddenItems = features.hiddenItems;
        ProFeature item{kItemFeature, 1, handle};
        // VisitFeatureItems returns 0 in every row, whether the curve was taken or not.
        EXPECT_EQ(VisitFeatureItems(&item, lists), 0);
        EXPECT_EQ(lists.curveCount, c.published ? 1 : 0) << c.featureType << " \"" << c.subtype << "\" " << c.hiddenAs;
    }

    // Surfaces among the items count only with gathering on; edges always.
    auto m = part();
    m->solid->features = {feature(1, kFeatureMesh)};
    m->solid->surfaces = {surface(10, 1), surface(11, 1)};
    m->solid->surfaces[1].inactive = true;
    Edge edge;
    edge.id = 30;
    edge.feature = 1;
    m->solid->edges = {edge};
    const ProMdl handle = session.openModel(*m);
    session.clearFailures();
    // 0 turns gathering off and any nonzero value, here 2, turns it on; the inactive surface 11 is
    // never gathered, so at most one surface comes through, while the single edge comes through
    // either way.
    for (int gather : {0, 2}) {
        GeometryItemLists lists;
        lists.gatherSurfaces = gather;
        ProFeature item{kItemFeature, 1, handle};
        VisitFeatureItems(&item, lists);
        EXPECT_EQ(lists.surfaceCount, gather ? 1 : 0);
        EXPECT_EQ(lists.edgeCount, 1);
        EXPECT_EQ(lists.edges[0].id, 30);
        EXPECT_EQ(lists.owner, handle);
    }
}

// SetTessellation takes the triangle count, vertex count, positions, normals, triangles and
// texture parameters; GetSurfaceData hands back float arrays with three values per point and a
// face list of four ints per triangle.
TEST_F(HostDataTest, TessellationBecomesShellArrays) {
    auto m = part();
    m->solid->hasAppearance = true;
    m->solid->appearance.color = {0.25, 0.5, 0.75};
    m->solid->appearance.textureFile = "/t/oak.jpg";
    const ProMdl handle = session.openModel(*m);
    CPublishProEData data(handle);
    const double vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.1, 0.2, 0.3}};
    const double normals[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0.5, 0.25}};
    const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // 0 means the tessellation was taken.
    ASSERT_EQ(data.SetTessellation(2, 4, vertices, normals, triangles, uv), 0);
    int pointCount = 0, faceLength = 0;
    const float *points = nullptr, *normalsOut = nullptr, *textures = nullptr;
    const int* faces = nullptr;
    data.GetSurfaceData(&pointCount, &points, &normalsOut, &faceLength, &faces, &textures);
    EXPECT_EQ(pointCount, 4);
    EXPECT_EQ(faceLength, 8);
    // Each triangle becomes a 3 followed by its corners reversed: (0,1,2) gives 3, 2, 1, 0 and
    // (0,2,3) gives 3, 3, 2, 0, so two triangles make 8 ints.
    EXPECT_EQ(std::vector<int>(faces, faces + 8), (std::vector<int>{3, 2, 1, 0, 3, 3, 2, 0}));
    // Point 3 starts at float 9; its x and z come through as 0.1f and 0.3f.
    EXPECT_EQ(points[9], 0.1f);
    EXPECT_EQ(points[11], 0.3f);
    EXPECT_EQ(normalsOut[2], 1.0f);
    // Texture coordinates take three floats per point, the host's u and v and then 0; point 3
    // gives 0.5, 0.25, 0.
    EXPECT_EQ(std::vector<float>(textures + 9, textures + 12), (std::vector<float>{0.5f, 0.25f, 0.0f}));

    // Without normals and parameters those arrays are none.
    ASSERT_EQ(data.SetTessellation(1, 3, vertices, nullptr, triangles, nullptr), 0);
    data.GetSurfaceData(&pointCount, &points, &normalsOut, &faceLength, &faces, &textures);
    EXPECT_EQ(pointCount, 3);
    EXPECT_EQ(normalsOut, nullptr);
    EXPECT_EQ(textures, nullptr);

    // Counts and indexes that do not fit leave the holder empty.
    const int far[1][3] = {{0, 1, 4}};
    EXPECT_EQ(data.SetTessellation(1, 4, vertices, nullptr, far, nullptr), 1);
    EXPECT_EQ(data.PointCount(), 0);
    // A negative triangle count is refused with 1, and so is one of 600000000.
    EXPECT_EQ(data.SetTessellation(-1, 4, vertices, nullptr, triangles, nullptr), 1);
    EXPECT_EQ(data.SetTessellation(600000000, 4, vertices, nullptr, triangles, nullptr), 1);
    data.Clear();
    // Clear empties the face list.
    EXPECT_EQ(data.FaceListLength(), 0);

    // The model has an appearance, so GetSurfaceColor returns 0 and Appearance holds the model's
    // colour and texture path.
    EXPECT_EQ(data.GetSurfaceColor(), 0);
    EXPECT_EQ(data.Appearance().color_rgb[2], 0.75);
    EXPECT_STREQ(data.Appearance().texture, "/t/oak.jpg");
    // The last host call made is the surface-property query, with exactly these arguments.
    const std::vector<vexhost::ScriptedSession::Call>& calls = session.calls();
    EXPECT_EQ(calls.back().function, "prodb_get_surface_props");
    EXPECT_EQ(calls.back().arguments, "model, 69, -1, out");
    // A model with no appearance gives 1 and HasAppearance false.
    CPublishProEData bare(session.openModel(*part("bare")));
    EXPECT_EQ(bare.GetSurfaceColor(), 1);
    EXPECT_FALSE(bare.HasAppearance());
}

// CloseProgress before ShowProgress has no dialog to close; once the dialog is shown, it reports
// 99 and then closes, so the recorded progress is the 40 set here followed by 99.
TEST_F(HostDataTest, CloseProgressShows99AndClosesTheWindow) {
    const ProMdl model = session.openModel(*part());
    PublishOptions options;
    options.openAfterPublish = 0;
    PublisherForTest publisher(model, u16(path("gear.rvx")), &options);
    publisher.CloseProgress();  // no dialog: nothing happens
    EXPECT_TRUE(vexui::events().progress.empty());
    publisher.ShowProgress();
    publisher.UpdateProgress(40);
    publisher.CloseProgress();
    EXPECT_EQ(vexui::events().progress, (std::vector<int>{40, 99}));
}
