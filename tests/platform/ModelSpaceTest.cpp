// The stand-in host's answers on parts and assemblies, from models built
// here record by record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
#include "platform/host/ModelSpace.h"
#include "platform/text/WideText.h"
#include "tests/testlib/TestSupport.h"

using namespace vexhost;

namespace {

// A unit cube as one surface of 8 vertices and 12 outward triangles.
Surface cubeSurface(int id, int feature, double size = 1.0) {
    // Vertex i takes bit 0 as x, bit 1 as y and bit 2 as z, scaled by size. For example, i = 5
    // gives (size, 0, size) and i = 7 the far corner.
    Surface s;
    s.id = id;
    s.feature = feature;
    // Points are stored flat, three coordinates per vertex, so the cube has 24 values.
    for (int i = 0; i < 8; ++i) s.points.insert(s.points.end(), {(i & 1) * size, (i >> 1 & 1) * size, (i >> 2 & 1) * size});
    s.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return s;
}

Feature feature(int id, int type) {
    Feature f;
    f.id = id;
    f.type = type;
    return f;
}

// Components default to the identity placement.
Feature component(int id, std::shared_ptr<HostModel> model, const Matrix4& placement = identityMatrix()) {
    Feature f = feature(id, kFeatureComponent);
    f.model = std::move(model);
    f.placement = placement;
    return f;
}

// In this row-vector convention, the translation is the fourth row, with 1 in its last column.
Matrix4 translation(double x, double y, double z) {
    Matrix4 m = identityMatrix();
    m[3] = {x, y, z, 1.0};
    return m;
}

std::shared_ptr<HostModel> model(const std::string& name, const std::string& type) {
    auto m = std::make_shared<HostModel>();
    m->name = name;
    m->typeText = type;
    m->directory = "/models/";
    m->solid = std::make_shared<Solid>();
    return m;
}

// A part with every kind of item: a cube surface, a quilt of one more
// surface, edges of each type, a datum curve and two layers.
std::shared_ptr<HostModel> richPart() {
    auto part = model("block", "PRT");
    Solid& s = *part->solid;
    s.material = "STEEL";
    s.density = 7.85e-6;
    // Feature 1 owns the cube and every edge, feature 2 owns the quilt surface, and feature 3 owns
    // the datum curve.
    s.features = {feature(1, kFeatureMesh), feature(2, 942), feature(3, kFeatureCurves)};
    s.surfaces.push_back(cubeSurface(10, 1));
    Surface quiltSurface = cubeSurface(11, 2);
    quiltSurface.quilt = 20;
    quiltSurface.inactive = true;
    quiltSurface.normals.assign(quiltSurface.points.size(), 0.0);
    quiltSurface.uvs.assign(quiltSurface.vertexCount() * 2, 0.5);
    quiltSurface.hasAppearance = true;
    quiltSurface.appearance.color = {1.0, 0.0, 0.0};
    quiltSurface.appearance.textureFile = "/tex/wood.png";
    s.surfaces.push_back(quiltSurface);
    // Judging by the visits below, quilt 20 belongs to feature 2 and holds surface 11.
    s.quilts.push_back(Quilt{20, 2, {11}});
    Edge line;
    line.id = 30;
    line.feature = 1;
    line.vectors[0] = {0, 0, 0};
    line.vectors[1] = {1, 0, 0};
    // The other edges are copied from the line so that they keep its owning feature, 1.
    Edge arc = line;
    arc.id = 31;
    arc.type = kCurveArc;
    arc.vectors = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
    // Read back, the second value is the arc's end angle, π, and the third is its radius, 2. The
    // arc's second vector is (0, 1, 0).
    arc.values = {0.0, M_PI, 2.0, 0.0};
    Edge ellipse = line;
    ellipse.id = 32;
    ellipse.type = kCurveEllipse;
    ellipse.vectors = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    // The first value is read back as the x radius, 3, and the fourth as the end angle, 2π. The
    // third vector is the plane normal.
    ellipse.values = {3.0, 2.0, 0.0, 2 * M_PI};
    Edge spline = line;
    spline.id = 33;
    spline.type = kCurveBspline;
    spline.degree = 2;
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 0.5, 1};
    // Three control points with six knots and degree 2 make a clamped quadratic. Its middle weight
    // of 0.5 makes the spline rational.
    spline.controlPoints = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    s.edges = {line, arc, ellipse, spline};
    // Curve 40 belongs to feature 3. Its three points reach x = 2, which widens the part's
    // outline, and its colour maps to full red.
    s.curves.push_back(DatumCurve{40, 3, kColorCurve, {0, 0, 0, 1, 1, 1, 2, 0, 1}});
    Layer hidden;
    hidden.id = 50;
    hidden.name = "HIDDEN";
    hidden.displayStatus = kLayerHidden;
    // The hidden layer holds quilt 20 marked shown and curve 40 marked hidden. Layer 51 hides
    // feature 3.
    hidden.items = {LayerItem{kItemQuilt, 20, kLayerItemShown}, LayerItem{kItemCurve, 40, kLayerItemHidden}};
    Layer shown;
    shown.id = 51;
    shown.items = {LayerItem{kItemFeature, 3, kLayerItemHidden}};
    s.layers = {hidden, shown};
    return part;
}

class ModelSpaceTest : public ::testing::Test {
protected:
    // Every test's Pro* calls go to this fixture's session, and TearDown clears it so no later
    // test sees it.
    void SetUp() override { HostSession::setCurrent(&session); }
    void TearDown() override { HostSession::setCurrent(nullptr); }

    // Opening checks the model's records. A broken model throws std::invalid_argument here, as the
    // last test shows.
    ProMdl open(const std::shared_ptr<HostModel>& m) { return session.openModel(*m); }

    ScriptedSession session;
};

// Collects what a visit hands to its action.
struct Seen {
    std::vector<int> ids;
    int skip = -1;      // the filter skips this identifier
    int stopAt = -1;    // the action stops with an error at this identifier
    int failAt = -1;    // the filter fails at this identifier
};

// Failing comes before skipping. When failAt and skip name the same feature, the filter returns
// the error.
ProError filterFeature(ProFeature* f, void* data) {
    auto* seen = static_cast<Seen*>(data);
    if (f->id == seen->failAt) return kHostError;
    return f->id == seen->skip ? kVisitSkip : kHostOk;
}
// Any result other than kHostOk ends the visit. The visit then returns that result, as the
// kHostNotFound case shows.
ProError actFeature(ProFeature* f, ProError, void* data) {
    auto* seen = static_cast<Seen*>(data);
    seen->ids.push_back(f->id);
    return f->id == seen->stopAt ? kHostNotFound : kHostOk;
}
ProError actItem(ProGeomitem* item, ProError, void* data) {
    // Item type times 1000 plus item id keeps the type visible. For example, 5010 is type 5 with
    // id 10, and 57020 is type 57 with id 20.
    static_cast<Seen*>(data)->ids.push_back(item->type * 1000 + item->id);
    return kHostOk;
}
ProError actSurface(ProSurface surface, ProError, void* data) {
    int id = 0;
    // The result is not checked; on failure the recorded id stays 0.
    ProSurfaceIdGet(surface, &id);
    static_cast<Seen*>(data)->ids.push_back(id);
    return kHostOk;
}
ProError actLayer(ProLayer* layer, ProError, void* data) {
    static_cast<Seen*>(data)->ids.push_back(layer->id);
    return kHostOk;
}

}  // namespace

TEST_F(ModelSpaceTest, SolidsAnswerMassOutlineUnitsAndMaterial) {
    auto part = richPart();
    // Making surface 11 active and raising it by 1 in z stacks the second cube on the first.
    part->solid->surfaces[1].inactive = false;  // two unit cubes, one on the other
    // Every third value, starting at index 2, is a z coordinate.
    for (size_t i = 2; i < part->solid->surfaces[1].points.size(); i += 3) part->solid->surfaces[1].points[i] += 1.0;
    part->solid->lengthUnit = "in";
    part->solid->massUnit = "lbm";
    const ProMdl handle = open(part);

    ProMassProperty mass{};
    ASSERT_EQ(ProSolidMassPropertyGet(handle, nullptr, &mass), kHostOk);
    // Two unit cubes give volume 2. The area of 12 counts all six faces of each cube, including
    // the two faces that touch. The centre of gravity is (0.5, 0.5, 1).
    EXPECT_NEAR(mass.volume, 2.0, 1e-12);
    EXPECT_NEAR(mass.surface_area, 12.0, 1e-12);
    EXPECT_NEAR(mass.density, 7.85e-6, 1e-18);
    EXPECT_NEAR(mass.mass, 2.0 * 7.85e-6, 1e-18);
    EXPECT_NEAR(mass.center_of_gravity[0], 0.5, 1e-12);
    EXPECT_NEAR(mass.center_of_gravity[2], 1.0, 1e-12);
    // Naming a coordinate system is refused; only the null name is answered.
    EXPECT_EQ(ProSolidMassPropertyGet(handle, u"CSYS", &mass), kHostBadInputs);

    Pro3dPnt box[2];
    ASSERT_EQ(ProSolidOutlineGet(handle, box), kHostOk);
    EXPECT_EQ(box[0][0], 0.0);
    // The cubes end at x = 1, so the x of 2 comes from the datum curve. The z of 2 is the top of
    // the raised cube.
    EXPECT_EQ(box[1][0], 2.0);  // the datum curve reaches x = 2
    EXPECT_EQ(box[1][2], 2.0);

    ProSolid found = nullptr;
    EXPECT_EQ(ProSolidInit(u"block", kModelTypePart, &found), kHostOk);
    EXPECT_EQ(found, handle);
    // The lookup matches the type as well as the name.
    EXPECT_EQ(ProSolidInit(u"block", kModelTypeAssembly, &found), kHostNotFound);

    ProMaterial material{};
    EXPECT_EQ(ProMaterialCurrentGet(handle, &material), kHostOk);
    EXPECT_EQ(std::u16string(material.matl_name), u"STEEL");
    ProUnitsystem system{};
    ASSERT_EQ(ProMdlPrincipalunitsystemGet(handle, &system), kHostOk);
    ProUnititem unit{};
    EXPECT_EQ(ProUnitsystemUnitGet(&system, kUnitLength, &unit), kHostOk);
    EXPECT_EQ(std::u16string(unit.name), u"in");
    EXPECT_EQ(ProUnitsystemUnitGet(&system, kUnitMass, &unit), kHostOk);
    EXPECT_EQ(std::u16string(unit.name), u"lbm");
    // A unit type other than length or mass is refused.
    EXPECT_EQ(ProUnitsystemUnitGet(&system, 7, &unit), kHostBadInputs);

    ProMatrix view;
    EXPECT_EQ(ProWindowCurrentMatrixGet(view), kHostOk);
    EXPECT_EQ(view[0][0], 1.0);
    EXPECT_EQ(view[3][3], 1.0);

    // An empty part answers zeros; a part without a material has none.
    auto empty = model("empty", "PRT");
    // A model without a solid still opens. It answers zero mass, a zero outline and kHostNotFound
    // for its material.
    empty->solid.reset();
    const ProMdl emptyHandle = open(empty);
    ASSERT_EQ(ProSolidMassPropertyGet(emptyHandle, nullptr, &mass), kHostOk);
    EXPECT_EQ(mass.volume, 0.0);
    EXPECT_EQ(mass.surface_area, 0.0);
    ASSERT_EQ(ProSolidOutlineGet(emptyHandle, box), kHostOk);
    EXPECT_EQ(box[1][0], 0.0);
    EXPECT_EQ(ProMaterialCurrentGet(emptyHandle, &material), kHostNotFound);
}

// A name and type find the model opened last, however the session keeps its
// models; a model opened earlier keeps its handle, and an opened assembly
// hides a component of its own name.
TEST_F(ModelSpaceTest, SolidInitFindsTheModelOpenedLast) {
    std::vector<ProMdl> opened;
    for (int i = 0; i < 24; ++i) {
        // Twenty-four models share a name and type. Each lookup must return the newest one.
        opened.push_back(open(model("bolt", "PRT")));
        ProSolid found = nullptr;
        ASSERT_EQ(ProSolidInit(u"bolt", kModelTypePart, &found), kHostOk);
        EXPECT_EQ(found, opened.back()) << i;
    }
    // find gives back the same HostModel pointer that the handle holds, so earlier handles stay
    // valid after later opens.
    for (ProMdl earlier : opened) EXPECT_EQ(session.space().find(earlier), reinterpret_cast<HostModel*>(earlier));

    auto inner = model("frame", "ASM");
    // The component inside the top assembly has the same name and type as the top. The lookup must
    // still return the assembly that was opened.
    auto top = model("frame", "ASM");
    top->solid->features = {component(3, inner)};
    const ProMdl topHandle = open(top);
    ProSolid found = nullptr;
    ASSERT_EQ(ProSolidInit(u"frame", kModelTypeAssembly, &found), kHostOk);
    EXPECT_EQ(found, topHandle);
    EXPECT_EQ(ProSolidInit(u"frame", kModelTypePart, &found), kHostNotFound);
}

TEST_F(ModelSpaceTest, ComponentPathsComposeRowVectorPlacements) {
    auto part = model("bolt", "PRT");
    part->solid->surfaces.push_back(cubeSurface(5, 1));
    part->solid->features = {feature(1, kFeatureMesh)};
    // Rows (0 1 0 0) and (-1 0 0 0) send x to y and y to -x. The last row adds 10 to x.
    Matrix4 turn{};  // a quarter turn about z, then a shift along x
    turn[0] = {0, 1, 0, 0};
    turn[1] = {-1, 0, 0, 0};
    turn[2] = {0, 0, 1, 0};
    turn[3] = {10, 0, 0, 1};
    auto sub = model("sub", "ASM");
    sub->solid->features = {component(7, part, turn)};
    auto top = model("top", "ASM");
    // If the unplaced component at (100, 100, 100) were counted, it would add volume and stretch
    // the outline.
    Feature unplaced = component(9, part, translation(100, 100, 100));
    unplaced.unplaced = true;
    top->solid->features = {component(3, sub, translation(0, 0, 5)), unplaced, component(4, part)};
    const ProMdl handle = open(top);

    ProAsmcomppath path{};
    const int ids[] = {3, 7};
    ASSERT_EQ(ProAsmcomppathInit(handle, ids, 2, &path), kHostOk);
    ProMatrix m;
    ASSERT_EQ(ProAsmcomppathTrfGet(&path, 1, m), kHostOk);
    // (1, 0, 0) in the bolt: turned to (0, 1, 0), shifted to (10, 1, 0), raised to (10, 1, 5).
    Pro3dPnt p{1, 0, 0}, out;
    ASSERT_EQ(ProPntTrfEval(p, m, out), kHostOk);
    EXPECT_DOUBLE_EQ(out[0], 10.0);
    EXPECT_DOUBLE_EQ(out[1], 1.0);
    EXPECT_DOUBLE_EQ(out[2], 5.0);
    // Index 0 is refused.
    EXPECT_EQ(ProAsmcomppathTrfGet(&path, 0, m), kHostBadInputs);
    const int wrong[] = {3, 8};
    EXPECT_EQ(ProAsmcomppathInit(handle, wrong, 2, &path), kHostNotFound);
    // A path one level longer than PRO_MAX_ASSEM_LEVEL is refused as bad input, not searched.
    EXPECT_EQ(ProAsmcomppathInit(handle, ids, PRO_MAX_ASSEM_LEVEL + 1, &path), kHostBadInputs);

    // Components lead to their models; the unplaced one adds nothing.
    ProAsmcomp comp{kItemFeature, 9, handle};
    ProMdl model = nullptr;
    int unplacedFlag = 0;
    ASSERT_EQ(ProAsmcompMdlGet(&comp, &model), kHostOk);
    ProMdlType type = 0;
    EXPECT_EQ(ProMdlTypeGet(model, &type), kHostOk);
    EXPECT_EQ(type, kModelTypePart);
    EXPECT_EQ(ProAsmcompIsUnplaced(&comp, &unplacedFlag), kHostOk);
    EXPECT_EQ(unplacedFlag, 1);
    ProMassProperty mass{};
    ASSERT_EQ(ProSolidMassPropertyGet(handle, nullptr, &mass), kHostOk);
    // Components 3 and 4 each bring one unit cube. The unplaced component 9 adds nothing, so the
    // volume is 2.
    EXPECT_NEAR(mass.volume, 2.0, 1e-12);
    Pro3dPnt box[2];
    ASSERT_EQ(ProSolidOutlineGet(handle, box), kHostOk);
    // Component 4's cube spans x from 0 to 1. Component 3's cube is turned and shifted to x from 9
    // to 10 and z from 5 to 6, giving a box of 0 to 10 in x and a top of 6 in z.
    EXPECT_DOUBLE_EQ(box[0][0], 0.0);
    EXPECT_DOUBLE_EQ(box[1][0], 10.0);
    EXPECT_DOUBLE_EQ(box[1][2], 6.0);
}

// Each case's Seen lists, in order, the collected ids, then skip, stop and fail. A failing filter
// ends the visit with its error before the action sees that feature.
TEST_F(ModelSpaceTest, VisitsFollowTheFilterAndStopAtTheAction) {
    const ProMdl handle = open(richPart());
    struct Case {
        Seen seen;
        ProFeatureFilterAction filter;
        int result;
        std::vector<int> visited;
    } cases[] = {
        {Seen{}, nullptr, kHostOk, {1, 2, 3}},
        {Seen{{}, 2, -1, -1}, filterFeature, kHostOk, {1, 3}},
        {Seen{{}, -1, 2, -1}, filterFeature, kHostNotFound, {1, 2}},
        {Seen{{}, -1, -1, 2}, filterFeature, kHostError, {1}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(ProSolidFeatVisit(handle, actFeature, c.filter, &c.seen), c.result);
        EXPECT_EQ(c.seen.ids, c.visited);
    }
    // A visit without an action is refused.
    EXPECT_EQ(ProSolidFeatVisit(handle, nullptr, nullptr, nullptr), kHostBadInputs);

    Seen items;
    ProFeature mesh{kItemFeature, 1, handle};
    // -1 visits every item type. Mesh feature 1 owns surface 10 and the four edges 30 to 33.
    EXPECT_EQ(ProFeatureGeomitemVisit(&mesh, -1, actItem, nullptr, &items), kHostOk);
    EXPECT_EQ(items.ids, (std::vector<int>{5010, 6030, 6031, 6032, 6033}));
    items.ids.clear();
    EXPECT_EQ(ProFeatureGeomitemVisit(&mesh, kItemEdge, actItem, nullptr, &items), kHostOk);
    EXPECT_EQ(items.ids.size(), 4u);
    items.ids.clear();
    ProFeature quiltFeature{kItemFeature, 2, handle};
    // Feature 2's surface 11 and quilt 20 are visited even though the surface is inactive.
    EXPECT_EQ(ProFeatureGeomitemVisit(&quiltFeature, -1, actItem, nullptr, &items), kHostOk);
    EXPECT_EQ(items.ids, (std::vector<int>{5011, 57020}));

    Seen surfaces;
    EXPECT_EQ(ProSolidSurfaceVisit(handle, actSurface, nullptr, &surfaces), kHostOk);
    // The solid's surface visit includes the inactive surface 11.
    EXPECT_EQ(surfaces.ids, (std::vector<int>{10, 11}));
    ProGeomitem quiltItem{kItemQuilt, 20, handle};
    ProQuilt quilt = nullptr;
    ASSERT_EQ(ProGeomitemToQuilt(&quiltItem, &quilt), kHostOk);
    surfaces.ids.clear();
    EXPECT_EQ(ProQuiltSurfaceVisit(quilt, actSurface, nullptr, &surfaces), kHostOk);
    EXPECT_EQ(surfaces.ids, std::vector<int>{11});

    Seen layers;
    EXPECT_EQ(ProMdlLayerVisit(handle, actLayer, nullptr, &layers), kHostOk);
    EXPECT_EQ(layers.ids, (std::vector<int>{50, 51}));
}

TEST_F(ModelSpaceTest, FeaturesSurfacesQuiltsAndLayersAnswerTheirQueries) {
    auto part = richPart();
    part->solid->features[2].subtype = "Datum Curve: Formed";
    part->solid->features[2].visible = false;
    // The status is handed back as stored, without checking.
    part->solid->features[2].status = 4;
    const ProMdl handle = open(part);
    ProFeature curves{kItemFeature, 3, handle};
    int value = 0;
    EXPECT_EQ(ProFeatureTypeGet(&curves, &value), kHostOk);
    EXPECT_EQ(value, kFeatureCurves);
    EXPECT_EQ(ProFeatureStatusGet(&curves, &value), kHostOk);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(ProFeatureVisibilityGet(&curves, &value), kHostOk);
    EXPECT_EQ(value, 0);
    ProName subtype;
    // The stored subtype is returned as wide text.
    EXPECT_EQ(ProFeatureSubtypeGet(&curves, subtype), kHostOk);
    EXPECT_EQ(std::u16string(subtype), u"Datum Curve: Formed");
    ProFeature missing{kItemFeature, 99, handle};
    // An unknown feature id is bad input, not kHostNotFound.
    EXPECT_EQ(ProFeatureTypeGet(&missing, &value), kHostBadInputs);
    EXPECT_EQ(ProAsmcompIsUnplaced(&curves, &value), kHostBadInputs);  // not a component

    ProSurface surface = nullptr;
    ASSERT_EQ(ProSurfaceInit(handle, 11, &surface), kHostOk);
    // Surface ids are looked up among surfaces only, so an edge's id is not found.
    EXPECT_EQ(ProSurfaceInit(handle, 30, &surface), kHostNotFound);  // an edge's identifier
    // The surface is fetched again, so the later calls do not depend on what the failed call left
    // in it.
    ASSERT_EQ(ProSurfaceInit(handle, 11, &surface), kHostOk);
    ProGeomitem item{};
    ASSERT_EQ(ProSurfaceToGeomitem(handle, surface, &item), kHostOk);
    EXPECT_EQ(item.type, kItemSurface);
    EXPECT_EQ(item.id, 11);
    EXPECT_EQ(ProGeomitemIsInactive(&item, &value), kHostOk);
    EXPECT_EQ(value, 1);
    ProFeature owner{};
    EXPECT_EQ(ProGeomitemFeatureGet(&item, &owner), kHostOk);
    EXPECT_EQ(owner.id, 2);
    ProQuilt quilt = nullptr;
    ASSERT_EQ(ProSurfaceQuiltGet(handle, surface, &quilt), kHostOk);
    EXPECT_EQ(ProQuiltIdGet(quilt, &value), kHostOk);
    EXPECT_EQ(value, 20);
    ProSurface solidSurface = nullptr;
    ASSERT_EQ(ProSurfaceInit(handle, 10, &solidSurface), kHostOk);
    EXPECT_EQ(ProSurfaceQuiltGet(handle, solidSurface, &quilt), kHostNotFound);

    ProLayer hidden{kItemLayer, 50, handle};
    EXPECT_EQ(ProLayerDisplaystatusGet(&hidden, &value), kHostOk);
    EXPECT_EQ(value, kLayerHidden);
    ProLayerItem* items = nullptr;
    // The items come back in a host array, which the caller frees with ProArrayFree. That call
    // also sets the pointer to null.
    ASSERT_EQ(ProLayerItemsGet(&hidden, &items), kHostOk);
    int count = 0;
    ASSERT_EQ(ProArraySizeGet(items, &count), kHostOk);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[1].type, kItemCurve);
    EXPECT_EQ(items[1].id, 40);
    EXPECT_EQ(ProLayeritemStatusGet(&items[1], nullptr, &value), kHostOk);
    EXPECT_EQ(value, kLayerItemHidden);
    EXPECT_EQ(ProArrayFree(reinterpret_cast<ProArray*>(&items)), kHostOk);
    EXPECT_EQ(items, nullptr);
}

TEST_F(ModelSpaceTest, EdgesAndCurvesHandOutTheirData) {
    const ProMdl handle = open(richPart());
    struct Case {
        int id;
        int type;
        // Arcs and ellipses are not converted and give kHostBadInputs. Lines and B-splines are
        // converted.
        int nurbs;  // ProEdgeToNURBS's answer
    } cases[] = {{30, kCurveLine, kHostOk}, {31, kCurveArc, kHostBadInputs}, {32, kCurveEllipse, kHostBadInputs},
                 {33, kCurveBspline, kHostOk}};
    for (const Case& c : cases) {
        ProGeomitem item{kItemEdge, c.id, handle};
        ProEdge edge = nullptr;
        ASSERT_EQ(ProGeomitemToEdge(&item, &edge), kHostOk);
        int type = 0;
        EXPECT_EQ(ProEdgeTypeGet(edge, &type), kHostOk);
        EXPECT_EQ(type, c.type);
        ProGeomitemdata* data = nullptr;
        ASSERT_EQ(ProGeomitemdataGet(&item, &data), kHostOk);
        EXPECT_EQ(data->curve->type, c.type);
        if (c.type == kCurveArc) {
            EXPECT_EQ(data->curve->arc.vector2[1], 1.0);
            EXPECT_EQ(data->curve->arc.end_angle, M_PI);
            EXPECT_EQ(data->curve->arc.radius, 2.0);
        } else if (c.type == kCurveEllipse) {
            EXPECT_EQ(data->curve->ellipse.plane_normal[2], 1.0);
            EXPECT_EQ(data->curve->ellipse.x_radius, 3.0);
            EXPECT_EQ(data->curve->ellipse.end_ang, 2 * M_PI);
        } else if (c.type == kCurveLine) {
            EXPECT_EQ(data->curve->line.end2[0], 1.0);
        }
        // Freeing the data sets the caller's pointer to null.
        EXPECT_EQ(ProGeomitemdataFree(&data), kHostOk);
        EXPECT_EQ(data, nullptr);

        ProCurvedata* nurbs = nullptr;
        ASSERT_EQ(ProEdgeToNURBS(edge, &nurbs), c.nurbs);
        if (c.nurbs != kHostOk) continue;
        int degree = 0;
        ProArray knots = nullptr, weights = nullptr, points = nullptr;
        ASSERT_EQ(ProBsplinedataGet(nurbs, &degree, &knots, &weights, &points), kHostOk);
        int knotCount = 0, pointCount = 0;
        ProArraySizeGet(knots, &knotCount);
        ProArraySizeGet(points, &pointCount);
        // A line converts to a degree-1 curve with two points and four knots. No weights array is
        // returned.
        if (c.type == kCurveLine) {
            EXPECT_EQ(degree, 1);
            EXPECT_EQ(knotCount, 4);
            EXPECT_EQ(pointCount, 2);
            EXPECT_EQ(weights, nullptr);
        } else {
            EXPECT_EQ(degree, 2);
            EXPECT_EQ(knotCount, 6);
            EXPECT_EQ(pointCount, 3);
            // The stored weights and control points come back unchanged: middle weight 0.5 and
            // middle point (1, 1, 0).
            EXPECT_EQ(static_cast<double*>(weights)[1], 0.5);
            EXPECT_EQ(static_cast<Pro3dPnt*>(points)[1][1], 1.0);
        }
        EXPECT_EQ(ProCurveDataFree(&nurbs), kHostOk);
    }

    ProGeomitem curveItem{kItemCurve, 40, handle};
    ProCurve curve = nullptr;
    ASSERT_EQ(ProGeomitemToCurve(&curveItem, &curve), kHostOk);
    int color = -1;
    EXPECT_EQ(ProCurveColorGet(curve, &color), kHostOk);
    ProColormap rgb{};
    EXPECT_EQ(ProColormapGet(color, &rgb), kHostOk);
    EXPECT_EQ(rgb.red, 1.0);
    // kColorCount is one past the last colour and is refused.
    EXPECT_EQ(ProColormapGet(kColorCount, &rgb), kHostBadInputs);
    ProArray points = nullptr;
    // The curve's three stored points come back; the third is (2, 0, 1).
    ASSERT_EQ(ProCurveTessellationGet(curve, 0.1, &points), kHostOk);
    int count = 0;
    ProArraySizeGet(points, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(static_cast<Pro3dPnt*>(points)[2][0], 2.0);
    ProArrayFree(&points);
    EXPECT_EQ(ProGeomitemToCurve(&curveItem, nullptr), kHostBadInputs);
    ProGeomitem edgeAsCurve{kItemCurve, 30, handle};
    // An edge's id with the curve item type is refused.
    EXPECT_EQ(ProGeomitemToCurve(&edgeAsCurve, &curve), kHostBadInputs);
}

TEST_F(ModelSpaceTest, AppearancesAndTessellations) {
    auto part = richPart();
    part->solid->hasAppearance = true;
    part->solid->appearance.color = {0.0, 0.0, 1.0};
    part->solid->appearance.bumpFile = "/tex/bump.jpg";
    part->solid->appearance.uScale = 4.0f;
    auto top = model("top", "ASM");
    Feature painted = component(3, part);
    painted.hasAppearance = true;
    painted.appearance.color = {0.0, 1.0, 0.0};
    top->solid->features = {painted, component(4, part)};
    const ProMdl asmHandle = open(top);
    ProSolid partHandle = nullptr;
    ASSERT_EQ(ProSolidInit(u"block", kModelTypePart, &partHandle), kHostOk);

    // Result 1 means an appearance was found and 0 means none, so the props are checked only for
    // 1. Component 4 and the assembly itself have no appearance of their own and answer 0. They do
    // not inherit the part's appearance. An edge's id as a surface answers 0, but an unknown
    // appearance type (12) is bad input.
    struct Case {
        ProMdl model;
        int type, id;
        int result;
        double green;
        const char* texture;
    } cases[] = {
        {partHandle, kAppearanceModel, -1, 1, 0.0, ""},
        {asmHandle, kAppearanceModel, 3, 1, 1.0, ""},
        {asmHandle, kAppearanceModel, 4, 0, 0.0, ""},
        {asmHandle, kAppearanceModel, -1, 0, 0.0, ""},
        {partHandle, kAppearanceSurface, 11, 1, 0.0, "/tex/wood.png"},
        {partHandle, kAppearanceSurface, 10, 0, 0.0, ""},
        {partHandle, kAppearanceSurface, 30, 0, 0.0, ""},
        {partHandle, 12, 10, kHostBadInputs, 0.0, ""},
    };
    for (const Case& c : cases) {
        Pro_surf_props props{};
        EXPECT_EQ(prodb_get_surface_props(c.model, c.type, c.id, &props), c.result) << c.type << "/" << c.id;
        if (c.result != 1) continue;
        EXPECT_EQ(props.color_rgb[1], c.green);
        EXPECT_STREQ(props.texture, c.texture);
    }
    Pro_surf_props props{};
    ASSERT_EQ(prodb_get_surface_props(partHandle, kAppearanceModel, -1, &props), 1);
    EXPECT_STREQ(props.bump, "/tex/bump.jpg");
    EXPECT_EQ(props.u_scale, 4.0f);
    // The model's appearance sets only uScale, so v_scale is the default of 1.
    EXPECT_EQ(props.v_scale, 1.0f);

    Pro_surf_tessellation t{};
    // 0 means success. The cube has 8 vertices and 12 facets. Vertex 7 is (1, 1, 1), and the first
    // facet is {0, 2, 1}, so facets[0][1] is 2.
    ASSERT_EQ(prodb_surface_tessellation(partHandle, 10, 0.1, 0.5, nullptr, &t), 0);
    EXPECT_EQ(t.n_vertices, 8);
    EXPECT_EQ(t.n_facets, 12);
    EXPECT_EQ(t.vertices[7][2], 1.0);
    EXPECT_EQ(t.facets[0][1], 2);
    // Surface 10 has no normals or uvs, so both pointers are null. Surface 11 carries both.
    EXPECT_EQ(t.normals, nullptr);
    EXPECT_EQ(t.uv, nullptr);
    ASSERT_EQ(prodb_surface_tessellation(partHandle, 11, 0.1, 0.5, nullptr, &t), 0);
    EXPECT_NE(t.normals, nullptr);
    EXPECT_EQ(t.uv[3][1], 0.5);
    EXPECT_NE(prodb_surface_tessellation(partHandle, 30, 0.1, 0.5, nullptr, &t), 0);
}

TEST_F(ModelSpaceTest, RasterIsAShadedJpegOfTheShownModel) {
    auto part = richPart();
    part->solid->surfaces[0].hasAppearance = true;
    part->solid->surfaces[0].appearance.color = {0.8, 0.2, 0.1};
    open(part);
    vextest::ScratchDir dir;
    const std::u16string path = vexplatform::toUtf16(dir.file("shot.bmp"));
    // The file is written as JPEG whatever its extension.
    EXPECT_EQ(ProRasterFileWrite(kMainWindowId, kRasterDepth24, 1.0, 1.0, 100, kRasterJpeg, path.c_str()), kHostOk);
    // Each row differs from {1, 2, 1.0, 100, 0} in one field: window, depth, type, zero width, NaN
    // width, zero dpi or a width of 1e9.
    struct Bad {
        int window, depth;
        double width;
        int dpi, type;
    } bad[] = {{2, 2, 1.0, 100, 0}, {1, 1, 1.0, 100, 0}, {1, 2, 1.0, 100, 3}, {1, 2, 0.0, 100, 0},
               {1, 2, NAN, 100, 0}, {1, 2, 1.0, 0, 0},   {1, 2, 1e9, 100, 0}};
    for (const Bad& b : bad)
        EXPECT_EQ(ProRasterFileWrite(b.window, b.depth, b.width, 1.0, b.dpi, b.type, path.c_str()), kHostBadInputs);
    // Without the image tools, the test ends here, having checked only the call results.
    if (!vextest::requireTool("jpeginfo") || !vextest::requireTool("identify")) return;
    const vextest::CommandResult check = vextest::run({"jpeginfo", "-c", dir.file("shot.bmp")});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // One inch at 100 dpi gives 100 x 100 pixels.
    EXPECT_NE(check.output.find(" 100 x  100 "), std::string::npos) << check.output;
    // Shaded faces and the background: many colours, some of them the surface's red.
    const vextest::CommandResult colours = vextest::run({"identify", "-format", "%k", dir.file("shot.bmp")});
    // %k prints the number of distinct colours. More than 20 means shading, not flat fills.
    EXPECT_GT(std::atoi(colours.output.c_str()), 20) << colours.output;
    const vextest::CommandResult red =
        vextest::run({"convert", dir.file("shot.bmp"), "-fx", "r>0.5&&g<0.35&&b<0.3", "-format", "%[fx:mean]", "info:"});
    EXPECT_GT(std::atof(red.output.c_str()), 0.02) << red.output << red.errors;
}

TEST_F(ModelSpaceTest, HostArraysGrowInsertAndRefuseBadArguments) {
    ProArray array = nullptr;
    ASSERT_EQ(ProArrayAlloc(0, sizeof(int), 1, &array), kHostOk);
    // Index -1 appends, so the array holds 0 to 99 in order.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ProArrayObjectAdd(&array, -1, 1, &i), kHostOk);
    const int front[2] = {-2, -1};
    // Inserting at index 0 puts -2 and -1 in front, giving 102 elements from -2 to 99.
    ASSERT_EQ(ProArrayObjectAdd(&array, 0, 2, front), kHostOk);
    int count = 0;
    ASSERT_EQ(ProArraySizeGet(array, &count), kHostOk);
    ASSERT_EQ(count, 102);
    EXPECT_EQ(static_cast<int*>(array)[0], -2);
    EXPECT_EQ(static_cast<int*>(array)[101], 99);
    const int one = 1;
    // With 102 elements, index 103 lies past the end and is refused. Adding from a null source is
    // also refused.
    EXPECT_EQ(ProArrayObjectAdd(&array, 103, 1, &one), kHostBadInputs);
    EXPECT_EQ(ProArrayObjectAdd(&array, -1, 1, nullptr), kHostBadInputs);
    EXPECT_EQ(ProArrayFree(&array), kHostOk);
    EXPECT_EQ(ProArrayAlloc(-1, 4, 1, &array), kHostBadInputs);
    EXPECT_EQ(ProArrayAlloc(0, 0, 1, &array), kHostBadInputs);
    // 2^30 elements of 2^30 bytes make 2^60 bytes, so the allocation fails for lack of room, not
    // for bad arguments.
    EXPECT_EQ(ProArrayAlloc(1 << 30, 1 << 30, 1, &array), kHostNoRoom);
    EXPECT_EQ(ProArrayFree(&array), kHostBadInputs);  // nothing was made
}

TEST_F(ModelSpaceTest, CallsAreTracedWithItemsAndFailOnTheirArguments) {
    const ProMdl handle = open(richPart());
    // Only the call whose argument text is "item(3,2), out" fails. The same function on feature 1
    // still succeeds.
    session.failCall("ProFeatureTypeGet", kHostError, -1, "item(3,2), out");
    ProFeature one{kItemFeature, 1, handle}, two{kItemFeature, 2, handle};
    int type = 0;
    EXPECT_EQ(ProFeatureTypeGet(&one, &type), kHostOk);
    EXPECT_EQ(ProFeatureTypeGet(&two, &type), kHostError);
    ProSurface surface = nullptr;
    ASSERT_EQ(ProSurfaceInit(handle, 10, &surface), kHostOk);
    int id = 0;
    ProSurfaceIdGet(surface, &id);
    // The trace records each call in order with its function, argument text and result. These four
    // calls come first.
    ASSERT_GE(session.calls().size(), 4u);
    EXPECT_EQ(session.calls()[0].arguments, "item(3,1), out");
    EXPECT_EQ(session.calls()[1].result, kHostError);
    EXPECT_EQ(session.calls().back().function, "ProSurfaceIdGet");
    EXPECT_EQ(session.calls().back().arguments, "surface 10, out");
    // Handles the session never gave out are refused.
    EXPECT_EQ(ProSurfaceIdGet(reinterpret_cast<ProSurface>(&session), &id), kHostBadInputs);
    ProFeature foreign{kItemFeature, 1, reinterpret_cast<ProMdl>(&session)};
    EXPECT_EQ(ProFeatureTypeGet(&foreign, &type), kHostBadInputs);
}

TEST_F(ModelSpaceTest, ModelsWithBrokenRecordsAreRefusedWhenOpened) {
    auto twice = richPart();
    // An identifier used by both an edge and a surface is refused.
    twice->solid->edges[0].id = 10;  // also a surface's
    EXPECT_THROW(open(twice), std::invalid_argument);
    auto farVertex = richPart();
    // The cube has vertices 0 to 7, so index 8 is out of range.
    farVertex->solid->surfaces[0].triangles[4] = 8;
    EXPECT_THROW(open(farVertex), std::invalid_argument);
    auto oddNormals = richPart();
    // Three normal values do not match the 24 point values.
    oddNormals->solid->surfaces[0].normals = {0, 0, 1};
    EXPECT_THROW(open(oddNormals), std::invalid_argument);
    // loop and inner hold each other through shared pointers, forming a cycle that opening must
    // refuse.
    auto loop = model("loop", "ASM");
    auto inner = model("inner", "ASM");
    inner->solid->features = {component(1, loop), component(2, loop)};
    loop->solid->features = {component(1, inner)};
    EXPECT_THROW(open(loop), std::invalid_argument);
    loop->solid->features.clear();  // the models no longer hold each other
}
