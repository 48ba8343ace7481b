// The toolkit functions for parts and assemblies, forwarded to the
// session's model space.

#include <cstring>

#include "platform/host/HostArray.h"
#include "platform/host/ModelSpace.h"
#include "platform/host/ProToolkit.h"
#include "platform/host/ToolkitCall.h"

using vexhost::kHostBadInputs;
using vexhost::kHostOk;
using vexhost::toolkit::Out;

extern "C" {

// The growth argument appears only in the logged argument list; arrayAlloc is given just count and
// elementSize. Like the other array calls, this one goes straight to a vexhost helper rather than
// through the model space.
ProError ProArrayAlloc(int count, int elementSize, int growth, ProArray* array) {
    return HOST_CALL("ProArrayAlloc", (count, elementSize, growth, Out{}),
                     vexhost::arrayAlloc(count, elementSize, array));
}
// The array handle is logged as Out{}, the marker used in this file wherever a result pointer
// would go, and the objects pointer is left out of the logged arguments.
ProError ProArrayObjectAdd(ProArray* array, int position, int count, const void* objects) {
    return HOST_CALL("ProArrayObjectAdd", (Out{}, position, count), vexhost::arrayAdd(array, position, count, objects));
}
// Only the Out{} marker is logged; the array handle itself is not among the logged arguments.
ProError ProArraySizeGet(ProArray array, int* count) {
    return HOST_CALL("ProArraySizeGet", (Out{}), vexhost::arraySize(array, count));
}
ProError ProArrayFree(ProArray* array) { return HOST_CALL("ProArrayFree", (Out{}), vexhost::arrayFree(array)); }

ProError ProSolidInit(const char16_t* name, ProMdlType type, ProSolid* solid) {
    return HOST_CALL("ProSolidInit", (name, type, Out{}), s.space().solidInit(name, type, solid));
}
ProError ProSolidOutlineGet(ProSolid solid, Pro3dPnt outline[2]) {
    return HOST_CALL("ProSolidOutlineGet", (solid, Out{}), s.space().outline(solid, outline));
}
// Only a null coordinate-system name is accepted. Any named system yields kHostBadInputs, and
// massProperties is never reached.
ProError ProSolidMassPropertyGet(ProSolid solid, const char16_t* coordinateSystem, ProMassProperty* properties) {
    return HOST_CALL("ProSolidMassPropertyGet", (solid, coordinateSystem, Out{}),
                     coordinateSystem ? kHostBadInputs : s.space().massProperties(solid, properties));
}
ProError ProMaterialCurrentGet(ProSolid solid, ProMaterial* material) {
    return HOST_CALL("ProMaterialCurrentGet", (solid, Out{}), s.space().material(solid, material));
}
ProError ProMdlPrincipalunitsystemGet(ProMdl model, ProUnitsystem* system) {
    return HOST_CALL("ProMdlPrincipalunitsystemGet", (model, Out{}), s.space().unitsystem(model, system));
}
ProError ProUnitsystemUnitGet(ProUnitsystem* system, int unitType, ProUnititem* unit) {
    return HOST_CALL("ProUnitsystemUnitGet", (Out{}, unitType, Out{}), s.space().unit(system, unitType, unit));
}
// There is no window argument, so the matrix always comes from the model shown in the main window.
ProError ProWindowCurrentMatrixGet(ProMatrix matrix) {
    return HOST_CALL("ProWindowCurrentMatrixGet", (Out{}),
                     s.space().viewMatrix(s.shownModelOf(vexhost::kMainWindowId), matrix));
}
// Only kMainWindowId is accepted; any other window gives kHostBadInputs and rasterWrite is not
// called. The picture is made from whatever model that window shows.
ProError ProRasterFileWrite(ProWindowId window, int depth, double width, double height, int dotsPerInch,
                            int rasterType, const char16_t* path) {
    return HOST_CALL("ProRasterFileWrite", (window, depth, width, height, dotsPerInch, rasterType, path),
                     window != vexhost::kMainWindowId
                         ? kHostBadInputs
                         : s.space().rasterWrite(s.shownModelOf(window), depth, width, height, dotsPerInch,
                                                 rasterType, path));
}

// The action, filter and data are handed to featureVisit unchanged. The data pointer is not in the
// logged argument list.
ProError ProSolidFeatVisit(ProSolid solid, ProFeatureVisitAction action, ProFeatureFilterAction filter, void* data) {
    return HOST_CALL("ProSolidFeatVisit", (solid, action, filter), s.space().featureVisit(solid, action, filter, data));
}
ProError ProFeatureTypeGet(ProFeature* feature, int* type) {
    return HOST_CALL("ProFeatureTypeGet", (feature, Out{}), s.space().featureType(feature, type));
}
ProError ProFeatureStatusGet(ProFeature* feature, int* status) {
    return HOST_CALL("ProFeatureStatusGet", (feature, Out{}), s.space().featureStatus(feature, status));
}
ProError ProFeatureVisibilityGet(ProFeature* feature, int* visible) {
    return HOST_CALL("ProFeatureVisibilityGet", (feature, Out{}), s.space().featureVisibility(feature, visible));
}
ProError ProFeatureSubtypeGet(ProFeature* feature, ProName subtype) {
    return HOST_CALL("ProFeatureSubtypeGet", (feature, Out{}), s.space().featureSubtype(feature, subtype));
}
ProError ProAsmcompMdlGet(ProAsmcomp* component, ProMdl* model) {
    return HOST_CALL("ProAsmcompMdlGet", (component, Out{}), s.space().componentModel(component, model));
}
ProError ProAsmcompIsUnplaced(ProAsmcomp* component, int* unplaced) {
    return HOST_CALL("ProAsmcompIsUnplaced", (component, Out{}), s.space().componentUnplaced(component, unplaced));
}
ProError ProAsmcomppathInit(ProSolid top, const int* ids, int count, ProAsmcomppath* path) {
    return HOST_CALL("ProAsmcomppathInit", (top, count, Out{}), s.space().pathInit(top, ids, count, path));
}
ProError ProAsmcomppathTrfGet(ProAsmcomppath* path, int bottomUp, ProMatrix matrix) {
    return HOST_CALL("ProAsmcomppathTrfGet", (path, bottomUp, Out{}), s.space().pathTransform(path, bottomUp, matrix));
}

// Applies a 4x4 matrix in row-vector form, [x y z 1] times the matrix: rows 0 to 2 hold the linear
// part and row 3 the translation. For example, the point (1, 2, 3) with an identity matrix whose
// row 3 is (10, 0, 0) gives (11, 2, 3). It runs locally without HOST_CALL, so it is not logged and
// does not touch the session.
ProError ProPntTrfEval(const Pro3dPnt point, ProMatrix matrix, Pro3dPnt result) {
    // Any null argument is rejected before the matrix is read.
    if (!point || !matrix || !result) return kHostBadInputs;
    // The sums go into a local array first, so result may be the same array as point: later
    // columns would otherwise read coordinates that were already overwritten.
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = point[0] * matrix[0][c] + point[1] * matrix[1][c] + point[2] * matrix[2][c] + matrix[3][c];
    std::memcpy(result, out, sizeof out);
    return kHostOk;
}

ProError ProMdlLayerVisit(ProMdl model, ProLayerAction action, ProLayerFilter filter, void* data) {
    return HOST_CALL("ProMdlLayerVisit", (model, action, filter), s.space().layerVisit(model, action, filter, data));
}
ProError ProLayerDisplaystatusGet(ProLayer* layer, int* status) {
    return HOST_CALL("ProLayerDisplaystatusGet", (layer, Out{}), s.space().layerStatus(layer, status));
}
ProError ProLayerItemsGet(ProLayer* layer, ProLayerItem** items) {
    return HOST_CALL("ProLayerItemsGet", (layer, Out{}), s.space().layerItems(layer, items));
}
// The component path is logged but not passed on, so layerItemStatus reports the same status
// whatever path is given.
ProError ProLayeritemStatusGet(ProLayerItem* item, const ProAsmcomppath* path, int* status) {
    return HOST_CALL("ProLayeritemStatusGet", (item, path, Out{}), s.space().layerItemStatus(item, status));
}

ProError ProSolidSurfaceVisit(ProSolid solid, ProSurfaceVisitAction action, ProSurfaceFilterAction filter,
                              void* data) {
    return HOST_CALL("ProSolidSurfaceVisit", (solid, action, filter),
                     s.space().surfaceVisit(solid, action, filter, data));
}
ProError ProFeatureGeomitemVisit(ProFeature* feature, ProType itemType, ProGeomitemAction action,
                                 ProGeomitemFilter filter, void* data) {
    return HOST_CALL("ProFeatureGeomitemVisit", (feature, itemType, action, filter),
                     s.space().itemVisit(feature, itemType, action, filter, data));
}
ProError ProSurfaceInit(ProMdl owner, int id, ProSurface* surface) {
    return HOST_CALL("ProSurfaceInit", (owner, id, Out{}), s.space().surfaceInit(owner, id, surface));
}
ProError ProSurfaceIdGet(ProSurface surface, int* id) {
    return HOST_CALL("ProSurfaceIdGet", (surface, Out{}), s.space().surfaceId(surface, id));
}
ProError ProSurfaceToGeomitem(ProSolid owner, ProSurface surface, ProGeomitem* item) {
    return HOST_CALL("ProSurfaceToGeomitem", (owner, surface, Out{}), s.space().surfaceItem(owner, surface, item));
}
ProError ProSurfaceQuiltGet(ProSolid owner, ProSurface surface, ProQuilt* quilt) {
    return HOST_CALL("ProSurfaceQuiltGet", (owner, surface, Out{}), s.space().surfaceQuilt(owner, surface, quilt));
}
ProError ProQuiltIdGet(ProQuilt quilt, int* id) {
    return HOST_CALL("ProQuiltIdGet", (quilt, Out{}), s.space().quiltId(quilt, id));
}
ProError ProQuiltSurfaceVisit(ProQuilt quilt, ProSurfaceVisitAction action, ProSurfaceFilterAction filter,
                              void* data) {
    return HOST_CALL("ProQuiltSurfaceVisit", (quilt, action, filter),
                     s.space().quiltSurfaceVisit(quilt, action, filter, data));
}
ProError ProGeomitemIsInactive(ProGeomitem* item, int* inactive) {
    return HOST_CALL("ProGeomitemIsInactive", (item, Out{}), s.space().itemInactive(item, inactive));
}
ProError ProGeomitemFeatureGet(ProGeomitem* item, ProFeature* feature) {
    return HOST_CALL("ProGeomitemFeatureGet", (item, Out{}), s.space().itemFeature(item, feature));
}
ProError ProGeomitemToQuilt(ProGeomitem* item, ProQuilt* quilt) {
    return HOST_CALL("ProGeomitemToQuilt", (item, Out{}), s.space().itemQuilt(item, quilt));
}
ProError ProGeomitemToEdge(ProGeomitem* item, ProEdge* edge) {
    return HOST_CALL("ProGeomitemToEdge", (item, Out{}), s.space().itemEdge(item, edge));
}
ProError ProGeomitemToCurve(ProGeomitem* item, ProCurve* curve) {
    return HOST_CALL("ProGeomitemToCurve", (item, Out{}), s.space().itemCurve(item, curve));
}
ProError ProGeomitemdataGet(ProGeomitem* item, ProGeomitemdata** data) {
    return HOST_CALL("ProGeomitemdataGet", (item, Out{}), s.space().itemData(item, data));
}
// Frees the curve data held inside the item data before deleting the item data itself. It then
// nulls the caller's pointer, so a second call with the same pointer returns kHostBadInputs
// instead of deleting twice. The lambda is invoked at once, so HOST_CALL receives its int result
// like any other call's.
ProError ProGeomitemdataFree(ProGeomitemdata** data) {
    return HOST_CALL("ProGeomitemdataFree", (Out{}), [&] {
        if (!data || !*data) return int(kHostBadInputs);
        vexhost::freeCurveData((*data)->curve);
        delete *data;
        *data = nullptr;
        return int(kHostOk);
    }());
}
ProError ProEdgeTypeGet(ProEdge edge, int* type) {
    return HOST_CALL("ProEdgeTypeGet", (edge, Out{}), s.space().edgeType(edge, type));
}
ProError ProEdgeToNURBS(ProEdge edge, ProCurvedata** data) {
    return HOST_CALL("ProEdgeToNURBS", (edge, Out{}), s.space().edgeNurbs(edge, data));
}
// The outputs are the same handles stored in data, not new arrays. Nothing is allocated here.
ProError ProBsplinedataGet(ProCurvedata* data, int* degree, ProArray* knots, ProArray* weights,
                           ProArray* controlPoints) {
    return HOST_CALL("ProBsplinedataGet", (Out{}), [&] {
        // Curve data of any type other than kCurveBspline is rejected, as is any null output,
        // before anything is written. On failure, no output is changed.
        if (!data || data->type != vexhost::kCurveBspline || !degree || !knots || !weights || !controlPoints)
            return int(kHostBadInputs);
        *degree = data->bspline.degree;
        *knots = data->bspline.knots;
        *weights = data->bspline.weights;
        *controlPoints = data->bspline.c_pnts;
        return int(kHostOk);
    }());
}
// Unlike ProGeomitemdataFree, this releases the whole curve data through freeCurveData, with no
// delete here. The caller's pointer is then nulled, so a repeat call reports kHostBadInputs.
ProError ProCurveDataFree(ProCurvedata** data) {
    return HOST_CALL("ProCurveDataFree", (Out{}), [&] {
        if (!data || !*data) return int(kHostBadInputs);
        vexhost::freeCurveData(*data);
        *data = nullptr;
        return int(kHostOk);
    }());
}
ProError ProCurveColorGet(ProCurve curve, int* color) {
    return HOST_CALL("ProCurveColorGet", (curve, Out{}), s.space().curveColor(curve, color));
}
// Colours are resolved by vexhost::colormap alone, without the model space or any model.
ProError ProColormapGet(int color, ProColormap* rgb) {
    return HOST_CALL("ProColormapGet", (color, Out{}), vexhost::colormap(color, rgb));
}
// The tolerance is logged, but curvePoints receives only the curve and the output, so the returned
// points do not vary with it.
ProError ProCurveTessellationGet(ProCurve curve, double tolerance, ProArray* points) {
    return HOST_CALL("ProCurveTessellationGet", (curve, tolerance, Out{}), s.space().curvePoints(curve, points));
}

// These two prodb entries return int rather than ProError, yet go through the same HOST_CALL path.
int prodb_get_surface_props(ProMdl model, int itemType, int itemId, Pro_surf_props* props) {
    return HOST_CALL("prodb_get_surface_props", (model, itemType, itemId, Out{}),
                     s.space().appearance(model, itemType, itemId, props));
}
// Chord, angle and whether a placement was given (logged as 1 or 0) all appear in the log.
// Tessellate receives only the owner, the surface id and the output, so none of them change the
// result.
int prodb_surface_tessellation(ProMdl owner, int surfaceId, double chord, double angle,
                               const Pro_texture_placement* placement, Pro_surf_tessellation* tessellation) {
    return HOST_CALL("prodb_surface_tessellation", (owner, surfaceId, chord, angle, placement ? 1 : 0, Out{}),
                     s.space().tessellate(owner, surfaceId, tessellation));
}

}  // extern "C"
