/*
 * Gathers through the host's visit callbacks what a 3D publish writes. The layer visit collects
 * hidden layer items into FeatureVisitLists. The feature visit's filter then uses those items to
 * drop hidden, inactive and invisible features, while its action splits the rest into features and
 * placed components. The surface and feature-item visits fill GeometryItemLists with surfaces,
 * edges and datum curves. VisitLayers therefore has to run before VisitFeatures. Each callback
 * gets its lists through the visit's data pointer and mostly answers kHostOk, so an item that
 * cannot be read is passed over.
 */
#include "addin/Publishers/HostDataExtraction.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "addin/AddinModule.h"
#include "addin/PublishCommand.h"
#include "addin/ResourceIds.h"
#include "platform/text/WideText.h"

using namespace vexhost;

namespace {

// Feature types, as the host codes them.
constexpr int kComponentFeature = 1000;
constexpr int kQuiltFeature = 942;
constexpr int kSubtypedCurveFeature = 949;
// Datum planes, axes, points and coordinate systems are never published.
constexpr int kNeverPublished[] = {923, 926, 931, 979};
// Features left out when a hidden layer item has their identifier.
constexpr int kHiddenByLayer[] = {932, 942, 949, 1000, 1084, 1102, 1109, 1225};
// Features whose datum curves are published.
constexpr int kCurveFeatures[] = {1109, 1225, 932, 1084};
// Subtypes of feature 949 whose curves are published.
constexpr const char* kCurveSubtypes[] = {"Datum Curve: Formed", "Projected, Selected Section"};

// Layer items that hide their item: all of a hidden layer's items of
// these types, and those of these types that a shown layer blanks.
constexpr int kHiddenLayerTypes[] = {kItemFeature, kItemPart, kItemQuilt, kItemCurve};
constexpr int kBlankedItemTypes[] = {kItemFeature, kItemQuilt, kItemCurve};

template <typename List>
bool Contains(const List& list, int value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// A null array, or one whose size the host cannot tell, counts as empty, so loops over lists
// nothing was appended to run zero times.
int ArraySize(const void* array) {
    int count = 0;
    if (!array || ProArraySizeGet(const_cast<void*>(array), &count) != kHostOk) return 0;
    return count;
}

void FreeArray(void* array) {
    if (array) ProArrayFree(&array);
}

// Appends ELEMENT to the host array ARRAY, making it first when there is none.
template <typename T>
ProError Append(T*& array, const T& element) {
    // The work goes through a local ProArray because the host calls take its address. The pointer
    // is written back after the add, success or not, since the add takes that address and can
    // change it.
    ProArray a = array;
    if (!a) {
        const ProError r = ProArrayAlloc(0, sizeof(T), 1, &a);
        if (r != kHostOk) return r;
        array = static_cast<T*>(a);
    }
    const ProError r = ProArrayObjectAdd(&a, -1, 1, &element);
    array = static_cast<T*>(a);
    return r;
}

// Whether a hidden item has identifier ID and one of TYPES (none: any type).
bool IsHidden(const ProLayerItem* hidden, int id, std::initializer_list<int> types = {}) {
    // A null hidden list holds no items. Example: an item {id 7, quilt} matches IsHidden(list, 7)
    // and IsHidden(list, 7, {kItemQuilt}), but not IsHidden(list, 7, {kItemCurve}).
    const int count = ArraySize(hidden);
    for (int i = 0; i < count; ++i)
        if (hidden[i].id == id && (types.size() == 0 || Contains(types, hidden[i].type))) return true;
    return false;
}

int FeatureType(ProFeature* feature) {
    int type = -1;
    if (ProFeatureTypeGet(feature, &type) != kHostOk) return -1;
    return type;
}

// A surface of a quilt feature whose quilt lies on a hidden layer.
bool QuiltIsHidden(ProSurface surface, const GeometryItemLists& lists) {
    // Hidden only when the surface's quilt and its identifier are both read and a hidden item of
    // quilt type carries that identifier.
    ProQuilt quilt = nullptr;
    int id = 0;
    return ProSurfaceQuiltGet(lists.owner, surface, &quilt) == kHostOk && ProQuiltIdGet(quilt, &id) == kHostOk &&
           IsHidden(lists.hiddenItems, id, {kItemQuilt});
}

bool SurfaceIsHidden(ProSurface surface, ProGeomitem* item, const GeometryItemLists& lists) {
    // Only surfaces whose owning feature has the quilt type are checked against hidden quilts; no
    // other surface is hidden here.
    ProFeature feature{};
    return ProGeomitemFeatureGet(item, &feature) == kHostOk && FeatureType(&feature) == kQuiltFeature &&
           QuiltIsHidden(surface, lists);
}

ProError AddSurface(ProSurface surface, GeometryItemLists& lists) {
    ProGeomitem item{};
    // A surface that cannot become a geometry item is passed over with kHostOk. The count rises
    // only on a successful append, so surfaceCount stays equal to the array's size.
    if (ProSurfaceToGeomitem(lists.owner, surface, &item) != kHostOk) return kHostOk;
    if (SurfaceIsHidden(surface, &item, lists)) return kHostOk;
    const ProError r = Append(lists.surfaces, item);
    if (r == kHostOk) ++lists.surfaceCount;
    return r;
}

ProError InactiveAnswer(ProGeomitem* item) {
    int inactive = 0;
    const ProError r = ProGeomitemIsInactive(item, &inactive);
    if (r != kHostOk) return r;
    // kVisitSkip leaves inactive items out; a failed query returns the host's error instead.
    return inactive ? kVisitSkip : kHostOk;
}

bool CurveIsSelected(int featureType, ProFeature* feature) {
    if (Contains(kCurveFeatures, featureType)) return true;
    if (featureType != kSubtypedCurveFeature) return false;
    ProName subtype = {0};
    if (ProFeatureSubtypeGet(feature, subtype) != kHostOk) subtype[0] = 0;
    const std::string text = vexplatform::toUtf8(subtype);
    return std::any_of(std::begin(kCurveSubtypes), std::end(kCurveSubtypes),
                       [&](const char* s) { return text == s; });
}

ProError AddCurve(ProGeomitem* item, GeometryItemLists& lists) {
    ProFeature feature{};
    // Without a readable feature the type is -1, which CurveIsSelected never accepts.
    const int featureType = ProGeomitemFeatureGet(item, &feature) == kHostOk ? FeatureType(&feature) : -1;
    if (!CurveIsSelected(featureType, &feature)) return kHostOk;
    // A curve is left out when its own identifier is a hidden curve item. For the curve feature
    // types, it is also left out when a hidden feature item carries that same identifier.
    if (IsHidden(lists.hiddenItems, item->id, {kItemCurve}) ||
        (Contains(kCurveFeatures, featureType) && IsHidden(lists.hiddenItems, item->id, {kItemFeature})))
        return kHostOk;
    const ProError r = Append(lists.curves, *item);
    if (r == kHostOk) ++lists.curveCount;
    return r;
}

ProError AcceptEveryLayer(ProLayer*, void*) { return kHostOk; }

}  // namespace

FeatureVisitLists::~FeatureVisitLists() {
    FreeArray(features);
    FreeArray(components);
    FreeArray(hiddenItems);
}

int FeatureVisitLists::FeatureCount() const { return ArraySize(features); }
int FeatureVisitLists::ComponentCount() const { return ArraySize(components); }
int FeatureVisitLists::HiddenCount() const { return ArraySize(hiddenItems); }

GeometryItemLists::~GeometryItemLists() {
    FreeArray(surfaces);
    FreeArray(edges);
    FreeArray(curves);
}

extern "C" {

ProError LayerVisitAction(ProLayer* layer, ProError, void* data) {
    return GuardedCall(kHostOk, [&]() -> int {
        auto& lists = *static_cast<FeatureVisitLists*>(data);
        int display = 0;
        // A layer whose display status or items cannot be read is passed over, and the visit goes
        // on.
        if (ProLayerDisplaystatusGet(layer, &display) != kHostOk) return kHostOk;
        ProLayerItem* items = nullptr;
        if (ProLayerItemsGet(layer, &items) != kHostOk) return kHostOk;
        const int count = ArraySize(items);
        for (int i = 0; i < count; ++i) {
            // On a hidden layer, each item of the listed types counts as hidden. On any other
            // layer, only items whose own status is hidden and whose type is among the narrower
            // blanked types do.
            if (display == kLayerHidden) {
                if (Contains(kHiddenLayerTypes, items[i].type)) Append(lists.hiddenItems, items[i]);
                continue;
            }
            int status = 0;
            const bool known = ProLayeritemStatusGet(&items[i], nullptr, &status) == kHostOk;
            if (known && status == kLayerItemHidden && Contains(kBlankedItemTypes, items[i].type))
                Append(lists.hiddenItems, items[i]);
        }
        // The layer's item array is freed after each layer; hiddenItems keeps copies of the chosen
        // entries.
        FreeArray(items);
        return kHostOk;
    });
}

ProError FeatureVisitFilter(ProFeature* feature, void* data) {
    return GuardedCall(kVisitSkip, [&]() -> int {
        const auto& lists = *static_cast<FeatureVisitLists*>(data);
        const int type = FeatureType(feature);
        // The layer check matches the feature's identifier against hidden items of any type.
        // Example: a feature of type 932 with id 40 is skipped when any hidden item has id 40.
        if (Contains(kNeverPublished, type)) return kVisitSkip;
        if (Contains(kHiddenByLayer, type) && IsHidden(lists.hiddenItems, feature->id)) return kVisitSkip;
        int status = -1;
        if (ProFeatureStatusGet(feature, &status) != kHostOk || status != kFeatureActive) return kVisitSkip;
        int visible = 1;
        // Unlike an unreadable status, an unreadable visibility keeps the feature, as visible
        // starts at 1.
        if (ProFeatureVisibilityGet(feature, &visible) == kHostOk && !visible) return kVisitSkip;
        return kHostOk;
    });
}

ProError FeatureVisitAction(ProFeature* feature, ProError, void* data) {
    return GuardedCall(kHostOk, [&]() -> int {
        auto& lists = *static_cast<FeatureVisitLists*>(data);
        // Anything but a component, including a feature whose type cannot be read (-1), goes to
        // features.
        if (FeatureType(feature) != kComponentFeature) {
            Append(lists.features, *feature);
            return kHostOk;
        }
        ProMdl model = nullptr;
        ProMdlType modelType = kModelTypeNone;
        // Sub-assemblies are counted before the placement check, so an unplaced sub-assembly still
        // adds to subAssemblies without being appended to components.
        if (ProAsmcompMdlGet(feature, &model) == kHostOk && ProMdlTypeGet(model, &modelType) == kHostOk &&
            modelType == kModelTypeAssembly)
            ++lists.subAssemblies;
        // A component whose placement cannot be read is not published.
        int unplaced = 1;
        if (ProAsmcompIsUnplaced(feature, &unplaced) == kHostOk && !unplaced) Append(lists.components, *feature);
        return kHostOk;
    });
}

ProError SolidSurfaceFilter(ProSurface surface, void* data) {
    return GuardedCall(kHostError, [&]() -> int {
        const auto& lists = *static_cast<GeometryItemLists*>(data);
        ProGeomitem item{};
        const ProError r = ProSurfaceToGeomitem(lists.owner, surface, &item);
        // The conversion uses lists.owner, which VisitSolidSurfaces sets before the visit; a
        // failed conversion returns the host's error as the filter's answer.
        return r != kHostOk ? r : InactiveAnswer(&item);
    });
}

ProError ItemInactiveFilter(ProGeomitem* item, void*) {
    return GuardedCall(kHostError, [&]() -> int { return InactiveAnswer(item); });
}

ProError SolidSurfaceAction(ProSurface surface, ProError, void* data) {
    return GuardedCall(kHostError, [&]() -> int { return AddSurface(surface, *static_cast<GeometryItemLists*>(data)); });
}

ProError QuiltSurfaceFilter(ProSurface surface, void* data) {
    return GuardedCall(kHostError, [&]() -> int {
        return QuiltIsHidden(surface, *static_cast<GeometryItemLists*>(data)) ? kVisitSkip : kHostOk;
    });
}

ProError QuiltSurfaceAction(ProSurface surface, ProError, void* data) {
    return GuardedCall(kHostError, [&]() -> int {
        auto& lists = *static_cast<GeometryItemLists*>(data);
        int id = 0;
        ProSurface own = nullptr;
        // The surface is looked up again by its identifier within lists.owner, so the item added
        // belongs to the model being visited. A surface that is not found there is passed over.
        if (ProSurfaceIdGet(surface, &id) != kHostOk || ProSurfaceInit(lists.owner, id, &own) != kHostOk)
            return kHostOk;
        return AddSurface(own, lists);
    });
}

ProError GeometryItemAction(ProGeomitem* item, ProError, void* data) {
    return GuardedCall(kHostError, [&]() -> int {
        auto& lists = *static_cast<GeometryItemLists*>(data);
        // The owner is taken from each item before the switch, so the quilt and curve branches use
        // the model of the item at hand.
        lists.owner = item->owner;
        switch (item->type) {
            case kItemSurface: {
                ProSurface surface = nullptr;
                // Surfaces are kept only when gatherSurfaces is set. The initialized surface
                // serves only for the quilt check; the geometry item itself is what gets appended.
                if (!lists.gatherSurfaces || ProSurfaceInit(item->owner, item->id, &surface) != kHostOk)
                    return kHostOk;
                if (SurfaceIsHidden(surface, item, lists)) return kHostOk;
                const ProError r = Append(lists.surfaces, *item);
                if (r == kHostOk) ++lists.surfaceCount;
                return r;
            }
            case kItemEdge: {
                const ProError r = Append(lists.edges, *item);
                if (r == kHostOk) ++lists.edgeCount;
                return r;
            }
            case kItemQuilt: {
                ProQuilt quilt = nullptr;
                if (ProGeomitemToQuilt(item, &quilt) != kHostOk) return kHostOk;
                // The quilt's surfaces are visited into the same lists, and the nested visit's
                // result becomes this item's answer.
                return ProQuiltSurfaceVisit(quilt, QuiltSurfaceAction, QuiltSurfaceFilter, &lists);
            }
            case kItemCurve:
                return AddCurve(item, lists);
            default:
                return kHostOk;
        }
    });
}

}  // extern "C"

int VisitLayers(ProMdl model, FeatureVisitLists& lists) {
    return ProMdlLayerVisit(model, LayerVisitAction, AcceptEveryLayer, &lists);
}

int VisitFeatures(ProSolid solid, FeatureVisitLists& lists) {
    const int r = ProSolidFeatVisit(solid, FeatureVisitAction, FeatureVisitFilter, &lists);
    if (r != kHostOk) ShowPublishMessage(IDS_FEATURE_VISIT_FAILED, nullptr);
    return r;
}

int VisitSolidSurfaces(ProSolid solid, GeometryItemLists& lists) {
    lists.owner = solid;
    // The owner is set before the visit because SolidSurfaceFilter converts each surface through
    // it.
    return ProSolidSurfaceVisit(solid, SolidSurfaceAction, SolidSurfaceFilter, &lists);
}

int VisitFeatureItems(ProFeature* feature, GeometryItemLists& lists) {
    // The item visit's own result is dropped; only the lists' counts show what was gathered.
    ProFeatureGeomitemVisit(feature, -1, GeometryItemAction, ItemInactiveFilter, &lists);
    return 0;
}
