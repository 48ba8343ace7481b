#pragma once

// What the 3D writers gather from the host before they write: the
// features and placed components of a model, the items of its hidden
// layers, and the surfaces, edges and datum curves to publish. Every list
// is a host array (ProArrayAlloc), made on the first append and freed with
// its owner.

#include "platform/host/ProToolkit.h"

// Filled by one feature visit (and the layer visit before it).
struct FeatureVisitLists {
    FeatureVisitLists() = default;
    ~FeatureVisitLists();
    FeatureVisitLists(const FeatureVisitLists&) = delete;
    FeatureVisitLists& operator=(const FeatureVisitLists&) = delete;

    int FeatureCount() const;
    int ComponentCount() const;
    int HiddenCount() const;

    int subAssemblies = 0;                // components whose model is an assembly
    ProFeature* features = nullptr;       // visited features that are not components
    ProFeature* components = nullptr;     // visited, placed components
    ProLayerItem* hiddenItems = nullptr;  // items of hidden layers, or none
};

// Filled by surface and feature-item visits.
struct GeometryItemLists {
    GeometryItemLists() = default;
    ~GeometryItemLists();
    GeometryItemLists(const GeometryItemLists&) = delete;
    GeometryItemLists& operator=(const GeometryItemLists&) = delete;

    int surfaceCount = 0;
    int edgeCount = 0;
    int curveCount = 0;
    ProGeomitem* surfaces = nullptr;
    ProGeomitem* edges = nullptr;
    ProGeomitem* curves = nullptr;
    const ProLayerItem* hiddenItems = nullptr;  // the feature lists' (not owned), or none
    ProMdl owner = nullptr;                     // owner of the item visited last
    int gatherSurfaces = 0;                     // surfaces met among feature items are kept when not 0
};

// The visits; each hands the lists to its filter and action.
int VisitLayers(ProMdl model, FeatureVisitLists& lists);
// 0, or the host's error after message 305 has been shown.
int VisitFeatures(ProSolid solid, FeatureVisitLists& lists);
// The surfaces of SOLID (which becomes the lists' owner); the host's result.
int VisitSolidSurfaces(ProSolid solid, GeometryItemLists& lists);
// The items of FEATURE; always 0.
int VisitFeatureItems(ProFeature* feature, GeometryItemLists& lists);

// The filters and actions (answers as the host's visits expect them).
extern "C" {
ProError LayerVisitAction(ProLayer* layer, ProError status, void* lists);
ProError FeatureVisitFilter(ProFeature* feature, void* lists);
ProError FeatureVisitAction(ProFeature* feature, ProError status, void* lists);
ProError SolidSurfaceFilter(ProSurface surface, void* lists);
ProError SolidSurfaceAction(ProSurface surface, ProError status, void* lists);
ProError QuiltSurfaceFilter(ProSurface surface, void* lists);
ProError QuiltSurfaceAction(ProSurface surface, ProError status, void* lists);
ProError ItemInactiveFilter(ProGeomitem* item, void* lists);
ProError GeometryItemAction(ProGeomitem* item, ProError status, void* lists);
}
