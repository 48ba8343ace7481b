#pragma once

// The session's part and assembly side: every model reachable from the
// opened ones (components included), the handles of their geometry items,
// and the answers to the toolkit calls on them. HostSession owns one;
// ProToolkit3D.cpp forwards the calls to it.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/host/Model3D.h"
#include "platform/host/ProToolkit.h"

namespace vexhost {

class ModelSpace {
public:
    // Registers MODEL and, through its components, every model below it.
    void add(HostModel* model);
    HostModel* find(ProMdl handle) const;
    // How the call trace names a geometry handle ("surface 12").
    std::string describe(const void* handle) const;

    // A name and type name one model: the one registered last (a model
    // opened later hides an earlier one of that name; handles of the earlier
    // one stay valid).
    int solidInit(const char16_t* name, ProMdlType type, ProSolid* solid) const;
    int outline(ProSolid solid, Pro3dPnt outline[2]) const;
    int massProperties(ProSolid solid, ProMassProperty* properties) const;
    int material(ProSolid solid, ProMaterial* material) const;
    int unitsystem(ProMdl model, ProUnitsystem* system) const;
    int unit(const ProUnitsystem* system, int unitType, ProUnititem* unit) const;
    int viewMatrix(const HostModel* shown, ProMatrix matrix) const;
    int rasterWrite(const HostModel* shown, int depth, double width, double height, int dotsPerInch, int rasterType,
                    const char16_t* path) const;

    int featureVisit(ProSolid solid, ProFeatureVisitAction action, ProFeatureFilterAction filter, void* data) const;
    int featureType(const ProFeature* feature, int* type) const;
    int featureStatus(const ProFeature* feature, int* status) const;
    int featureVisibility(const ProFeature* feature, int* visible) const;
    int featureSubtype(const ProFeature* feature, ProName subtype) const;
    int componentModel(const ProAsmcomp* component, ProMdl* model) const;
    int componentUnplaced(const ProAsmcomp* component, int* unplaced) const;
    int pathInit(ProSolid top, const int* ids, int count, ProAsmcomppath* path) const;
    int pathTransform(const ProAsmcomppath* path, int bottomUp, ProMatrix matrix) const;

    int layerVisit(ProMdl model, ProLayerAction action, ProLayerFilter filter, void* data) const;
    int layerStatus(const ProLayer* layer, int* status) const;
    int layerItems(const ProLayer* layer, ProLayerItem** items) const;
    int layerItemStatus(const ProLayerItem* item, int* status) const;

    int surfaceVisit(ProSolid solid, ProSurfaceVisitAction action, ProSurfaceFilterAction filter, void* data) const;
    int quiltSurfaceVisit(ProQuilt quilt, ProSurfaceVisitAction action, ProSurfaceFilterAction filter,
                          void* data) const;
    int itemVisit(const ProFeature* feature, ProType itemType, ProGeomitemAction action, ProGeomitemFilter filter,
                  void* data) const;
    int surfaceInit(ProMdl owner, int id, ProSurface* surface) const;
    int surfaceId(ProSurface surface, int* id) const;
    int surfaceItem(ProSolid owner, ProSurface surface, ProGeomitem* item) const;
    int surfaceQuilt(ProSolid owner, ProSurface surface, ProQuilt* quilt) const;
    int quiltId(ProQuilt quilt, int* id) const;
    int itemInactive(const ProGeomitem* item, int* inactive) const;
    int itemFeature(const ProGeomitem* item, ProFeature* feature) const;
    int itemQuilt(const ProGeomitem* item, ProQuilt* quilt) const;
    int itemEdge(const ProGeomitem* item, ProEdge* edge) const;
    int itemCurve(const ProGeomitem* item, ProCurve* curve) const;
    int itemData(const ProGeomitem* item, ProGeomitemdata** data) const;
    int edgeType(ProEdge edge, int* type) const;
    int edgeNurbs(ProEdge edge, ProCurvedata** data) const;
    int curveColor(ProCurve curve, int* color) const;
    int curvePoints(ProCurve curve, ProArray* points) const;

    int appearance(ProMdl model, int itemType, int itemId, Pro_surf_props* props) const;
    // The tessellation points into the model's own arrays (valid while the
    // model is open).
    int tessellate(ProMdl owner, int surfaceId, Pro_surf_tessellation* tessellation) const;

private:
    // An item of a model by identifier: its kind (an item type) and position.
    struct Slot {
        int type;
        size_t index;
    };
    struct Entry {
        const HostModel* model;
        std::unordered_map<int, Slot> items;
        uint64_t order = 0;  // registration order: later models are larger
    };
    struct Owner {
        const HostModel* model;
        int type;
        size_t index;
    };

    const Entry* entry(ProMdl handle) const;
    const Solid* solid(ProMdl handle) const;
    const Feature* feature(const ProModelitem* item) const;
    const Slot* slot(const ProModelitem* item, int type) const;
    const Owner* owner(const void* handle, int type) const;
    // The element of a model's LIST that an item or a handle of TYPE names, or null.
    template <typename T>
    const T* element(const ProModelitem* item, std::vector<T> Solid::*list, int type) const;
    template <typename T>
    const T* element(const void* handle, std::vector<T> Solid::*list, int type) const;
    // Writes READ(*found) to OUT: kHostBadInputs when either is null.
    template <typename T, typename Out, typename Read>
    static int answer(const T* found, Out* out, Read read) {
        if (!found || !out) return kHostBadInputs;
        *out = read(*found);
        return kHostOk;
    }
    int visitSurfaces(const HostModel* model, const std::vector<int>* only, ProSurfaceVisitAction action,
                      ProSurfaceFilterAction filter, void* data) const;

    std::unordered_map<const HostModel*, Entry> models_;
    std::unordered_map<const void*, Owner> handles_;  // surfaces, edges, curves, quilts
    uint64_t registered_ = 0;                         // models registered so far
};

// Frees curve data that ProGeomitemdataGet or ProEdgeToNURBS handed out.
void freeCurveData(ProCurvedata* data);
// The host's colour map.
int colormap(int color, ProColormap* rgb);

}  // namespace vexhost
