#pragma once

// The host toolkit calls the add-in makes, as a C interface. Every function
// returns 0 (vexhost::kHostOk) on success. The stand-in host forwards them to
// the current vexhost::HostSession.

#include <cstddef>

#include "platform/host/HostCodes.h"

#if defined(VEX_HOST_BUILD)
#define VEX_HOST_API __attribute__((visibility("default")))
#else
#define VEX_HOST_API
#endif

extern "C" {

typedef int ProError;
typedef struct ProMdlRecord* ProMdl;  // opaque model handle
typedef int ProMode;
typedef int ProMdlType;
typedef int ProWindowId;
typedef int uiCmdCmdId;
typedef int uiCmdAccessId;
typedef int uiCmdAccessState;
typedef int uiCmdAccessMode;

// Fixed-size text buffers of the toolkit (terminated UTF-16).
enum { PRO_NAME_SIZE = 80, PRO_LINE_SIZE = 128, PRO_PATH_SIZE = 4096, PRO_TYPE_SIZE = 8 };
typedef char16_t ProName[PRO_NAME_SIZE];
typedef char16_t ProLine[PRO_LINE_SIZE];
typedef char16_t ProPath[PRO_PATH_SIZE];

typedef int (*uiCmdCmdActFn)(uiCmdCmdId command, void* value, void* data);
typedef uiCmdAccessState (*uiCmdAccessFn)(uiCmdAccessMode mode);
typedef int (*uiCmdCmdBktFn)(uiCmdCmdId command, void* value, int entering, void** data);
typedef ProError (*ProNotifyFunction)(void);

// A model's file data.
struct ProMdldata {
    ProName name;                 // model name without type
    char16_t type[PRO_TYPE_SIZE];  // "PRT", "ASM", "DRW", ...
    ProPath path;                 // directory, ending in '/'
    ProName device;               // empty on this platform
    int version;
};

struct ProDrawingSheetInfo {
    double width;
    double height;
    int units;  // vexhost::kSheetUnitsInches or kSheetUnitsMillimetres
};

// Print records: the host writes an image of the current sheet of the
// window's model into printer.output_file.
struct ProPrintPrinterOpts {
    char16_t device_type[32];
    int values[2];
    ProPath output_file;
    ProName manager;
    ProPath pen_table;
    double width, height;
    double offset;
    int flags[4];
};
struct ProPrintMdlOpts {
    ProMdl model;
    int values[6];
    ProName text;
};
struct ProPrintPlacementOpts {
    double scale;
    double factors[2];
    int flags[4];
};

// Kit services.
VEX_HOST_API ProError ProToolkitApplExecPathGet(ProPath path);
VEX_HOST_API ProError ProStringToWstring(char16_t* out, const char* in, int outChars);
VEX_HOST_API ProError ProWstringToString(char* out, const char16_t* in, int outBytes);
VEX_HOST_API ProError ProPathCreate(const char16_t* device, const char16_t* directory, const char16_t* name,
                                    const char16_t* type, int version, ProPath path);

// Windows, modes, models.
VEX_HOST_API ProError ProWindowCurrentGet(ProWindowId* window);
VEX_HOST_API ProError ProWindowMdlGet(ProWindowId window, ProMdl* model);
VEX_HOST_API ProError ProModeCurrentGet(ProMode* mode);
VEX_HOST_API ProError ProMdlTypeGet(ProMdl model, ProMdlType* type);
VEX_HOST_API ProError ProMdlCurrentGet(ProMdl* model);
VEX_HOST_API ProError ProMdlNameGet(ProMdl model, ProName name);
VEX_HOST_API ProError ProMdlSave(ProMdl model);
VEX_HOST_API ProError ProWindowRepaint(ProWindowId window);
VEX_HOST_API ProError ProMdlDataGet(ProMdl model, ProMdldata* data);
VEX_HOST_API ProError ProMdlWindowGet(ProMdl model, ProWindowId* window);
VEX_HOST_API ProError ProWindowActivate(ProWindowId window);

// Commands, menus, notifications.
VEX_HOST_API ProError ProCmdActionAdd(const char* name, uiCmdCmdActFn action, int priority, uiCmdAccessFn access,
                                      int allowNonActive, int allowAccessory, uiCmdCmdId* command);
VEX_HOST_API ProError ProMenubarmenuPushbuttonAdd(const char* menu, const char* button, const char* labelKey,
                                                  const char* helpKey, const char* neighbour, int after,
                                                  uiCmdCmdId command, const char16_t* messageFile);
VEX_HOST_API ProError ProCmdIconSet(uiCmdCmdId command, const char* iconPath);
VEX_HOST_API ProError ProCmdDesignate(uiCmdCmdId command, const char* labelKey, const char* helpKey,
                                      const char* tipKey, const char16_t* messageFile);
VEX_HOST_API ProError ProCmdAccessFuncAdd(uiCmdCmdId command, uiCmdAccessFn access, uiCmdAccessId* id);
VEX_HOST_API ProError ProCmdAccessFuncRemove(uiCmdCmdId command, uiCmdAccessId id);
VEX_HOST_API ProError ProNotificationSet(int notification, ProNotifyFunction callback);
VEX_HOST_API ProError ProNotificationUnset(int notification);
VEX_HOST_API ProError ProCmdCmdIdFind(const char* name, uiCmdCmdId* command);
VEX_HOST_API ProError ProCmdBracketFuncAdd(uiCmdCmdId command, uiCmdCmdBktFn bracket, const char* name, void** data);

// Drawings.
VEX_HOST_API ProError ProDrawingCurrentSheetGet(ProMdl drawing, int* sheet);
VEX_HOST_API ProError ProDrawingCurrentSheetSet(ProMdl drawing, int sheet);
VEX_HOST_API ProError ProDrawingSheetsCount(ProMdl drawing, int* count);
VEX_HOST_API ProError ProDrawingSheetInfoGet(ProMdl drawing, int sheet, ProDrawingSheetInfo* info);
VEX_HOST_API ProError ProConfigoptGet(const char16_t* name, ProLine value);
VEX_HOST_API ProError ProConfigoptSet(const char16_t* name, const char16_t* value);
VEX_HOST_API ProError ProOutputFileWrite(ProMdl model, const char16_t* path, int outputType, int a, int b, int c,
                                         int d);
VEX_HOST_API ProError ProPrintExecute(ProWindowId window, ProPrintPrinterOpts* printer, ProPrintMdlOpts* model,
                                      ProPrintPlacementOpts* placement);

// The stand-in host's own calls, which no toolkit function offers: what the
// host program tells its user after a publish.
// The name of the file that sheet SHEET of DRAWING comes from (no folder).
VEX_HOST_API ProError VexSheetFileGet(ProMdl drawing, int sheet, ProPath name);
// A sheet the publish left out (SHEET from 1) and why; SHEET 0 tells why the
// publish failed as a whole.
VEX_HOST_API ProError VexPublishFailureNote(int sheet, const char16_t* file, const char16_t* reason);
// The package has just been moved into place at PATH: the publish has
// succeeded, whatever interrupts it from now on. Called with SIGINT and
// SIGTERM held off since before the move.
VEX_HOST_API ProError VexPublishPlacedNote(const char16_t* path);
// A texture file the publish left out (as the appearance names it) and why;
// the rest of the model is published.
VEX_HOST_API ProError VexTextureFailureNote(const char16_t* file, const char16_t* reason);
// What sheet SHEET (from 1) of a publish does not draw, as counts by kind
// ("12 ELLIPSE, 3 POINT, 2 hatch spline edges"); the sheet is published.
VEX_HOST_API ProError VexSheetNotDrawnNote(int sheet, const char16_t* file, const char16_t* counts);

// ---- Parts and assemblies ----

typedef int ProType;
typedef double Pro3dPnt[3];
typedef double ProVector[3];
typedef double ProMatrix[4][4];
typedef ProMdl ProSolid;      // a part or an assembly
typedef void* ProArray;       // a growable host array (ProArrayAlloc)
typedef struct ProSurfaceRecord* ProSurface;
typedef struct ProEdgeRecord* ProEdge;
typedef struct ProCurveRecord* ProCurve;
typedef struct ProQuiltRecord* ProQuilt;

// An item of a model: a feature, a component, a geometry item or a layer.
struct ProModelitem {
    ProType type;
    int id;
    ProMdl owner;
};
typedef struct ProModelitem ProFeature;
typedef struct ProModelitem ProAsmcomp;
typedef struct ProModelitem ProGeomitem;
typedef struct ProModelitem ProLayer;

// What a layer holds: the item's type and identifier, and its owner.
struct ProLayerItem {
    ProType type;
    int id;
    ProMdl owner;
};

// A component as the identifiers of the components from the top assembly down.
enum { PRO_MAX_ASSEM_LEVEL = 64 };
struct ProAsmcomppath {
    ProSolid owner;
    int comp_id_table[PRO_MAX_ASSEM_LEVEL];
    int table_num;
};

struct ProUnitsystem {
    ProMdl owner;
    ProName name;
};
struct ProUnititem {
    ProMdl owner;
    ProName name;
};

struct ProMassProperty {
    double volume;
    double surface_area;
    double density;
    double mass;
    Pro3dPnt center_of_gravity;
};

struct ProMaterial {
    ProName matl_name;
    ProMdl part;
};

struct ProColormap {
    double red, green, blue;
};

// Curve data: each record starts with its type word (vexhost::kEdgeLine ...).
struct ProLinedata {
    int type;
    Pro3dPnt end1, end2;
};
struct ProArcdata {
    int type;
    ProVector vector1, vector2;  // axes A and B of the arc's plane
    Pro3dPnt origin;
    double start_angle, end_angle, radius;
};
struct ProEllipsedata {
    int type;
    Pro3dPnt center;
    ProVector x_axis, plane_normal;
    double x_radius, y_radius, start_ang, end_ang;
};
struct ProBsplinedata {
    int type;
    int degree;
    ProArray knots;     // doubles
    ProArray weights;   // doubles, or null for a non-rational curve
    ProArray c_pnts;    // Pro3dPnt
};
union ProCurvedata {
    int type;
    struct ProLinedata line;
    struct ProArcdata arc;
    struct ProEllipsedata ellipse;
    struct ProBsplinedata bspline;
};
struct ProGeomitemdata {
    ProType obj_type;
    union ProCurvedata* curve;
};

// How the host places a texture on a surface.
struct Pro_texture_placement {
    int type;
    double points[4][3];
};

// A surface's or a model's appearance (prodb_get_surface_props). The file
// names are UTF-8, empty when unused.
struct Pro_surf_props {
    double ambient;
    double diffuse;
    double highlite;  // specular factor
    double shininess;
    double transparency;
    double color_rgb[3];
    double highlight_color[3];
    double reflection;
    char decal[PRO_PATH_SIZE];
    char texture[PRO_PATH_SIZE];
    char bump[PRO_PATH_SIZE];
    struct Pro_texture_placement placement;
    float u_offset, v_offset, rotation, u_scale, v_scale;
};

// A surface's triangles (prodb_surface_tessellation). The arrays stay the
// host's and are valid until the next tessellation; normals and uv are
// null when the surface has none.
struct Pro_surf_tessellation {
    int n_facets;
    int n_vertices;
    double (*vertices)[3];
    double (*normals)[3];
    double (*uv)[2];
    int (*facets)[3];
};

// Visits call the filter (0 visit, vexhost::kVisitSkip skip, anything else
// stops the visit with that result) and the action (0 goes on, anything
// else stops the visit with that result) for each item.
typedef ProError (*ProFeatureVisitAction)(ProFeature* feature, ProError status, void* data);
typedef ProError (*ProFeatureFilterAction)(ProFeature* feature, void* data);
typedef ProError (*ProGeomitemAction)(ProGeomitem* item, ProError status, void* data);
typedef ProError (*ProGeomitemFilter)(ProGeomitem* item, void* data);
typedef ProError (*ProSurfaceVisitAction)(ProSurface surface, ProError status, void* data);
typedef ProError (*ProSurfaceFilterAction)(ProSurface surface, void* data);
typedef ProError (*ProLayerAction)(ProLayer* layer, ProError status, void* data);
typedef ProError (*ProLayerFilter)(ProLayer* layer, void* data);

// Host arrays: element 0 starts at the array's address.
VEX_HOST_API ProError ProArrayAlloc(int count, int elementSize, int growth, ProArray* array);
VEX_HOST_API ProError ProArrayObjectAdd(ProArray* array, int position, int count, const void* objects);
VEX_HOST_API ProError ProArraySizeGet(ProArray array, int* count);
VEX_HOST_API ProError ProArrayFree(ProArray* array);

// Solids.
VEX_HOST_API ProError ProSolidInit(const char16_t* name, ProMdlType type, ProSolid* solid);
VEX_HOST_API ProError ProSolidOutlineGet(ProSolid solid, Pro3dPnt outline[2]);
VEX_HOST_API ProError ProSolidMassPropertyGet(ProSolid solid, const char16_t* coordinateSystem,
                                              struct ProMassProperty* properties);
VEX_HOST_API ProError ProMaterialCurrentGet(ProSolid solid, struct ProMaterial* material);
VEX_HOST_API ProError ProMdlPrincipalunitsystemGet(ProMdl model, struct ProUnitsystem* system);
VEX_HOST_API ProError ProUnitsystemUnitGet(struct ProUnitsystem* system, int unitType, struct ProUnititem* unit);
VEX_HOST_API ProError ProWindowCurrentMatrixGet(ProMatrix matrix);
VEX_HOST_API ProError ProRasterFileWrite(ProWindowId window, int depth, double width, double height, int dotsPerInch,
                                         int rasterType, const char16_t* path);

// Features and components.
VEX_HOST_API ProError ProSolidFeatVisit(ProSolid solid, ProFeatureVisitAction action, ProFeatureFilterAction filter,
                                        void* data);
VEX_HOST_API ProError ProFeatureTypeGet(ProFeature* feature, int* type);
VEX_HOST_API ProError ProFeatureStatusGet(ProFeature* feature, int* status);
VEX_HOST_API ProError ProFeatureVisibilityGet(ProFeature* feature, int* visible);
VEX_HOST_API ProError ProFeatureSubtypeGet(ProFeature* feature, ProName subtype);
VEX_HOST_API ProError ProAsmcompMdlGet(ProAsmcomp* component, ProMdl* model);
VEX_HOST_API ProError ProAsmcompIsUnplaced(ProAsmcomp* component, int* unplaced);
VEX_HOST_API ProError ProAsmcomppathInit(ProSolid top, const int* ids, int count, struct ProAsmcomppath* path);
VEX_HOST_API ProError ProAsmcomppathTrfGet(struct ProAsmcomppath* path, int bottomUp, ProMatrix matrix);
// POINT as a row vector times MATRIX (translation in the last row); a kit
// service that needs no session.
VEX_HOST_API ProError ProPntTrfEval(const Pro3dPnt point, ProMatrix matrix, Pro3dPnt result);

// Layers.
VEX_HOST_API ProError ProMdlLayerVisit(ProMdl model, ProLayerAction action, ProLayerFilter filter, void* data);
VEX_HOST_API ProError ProLayerDisplaystatusGet(ProLayer* layer, int* status);
VEX_HOST_API ProError ProLayerItemsGet(ProLayer* layer, struct ProLayerItem** items);
VEX_HOST_API ProError ProLayeritemStatusGet(struct ProLayerItem* item, const struct ProAsmcomppath* path,
                                            int* status);

// Geometry items.
VEX_HOST_API ProError ProSolidSurfaceVisit(ProSolid solid, ProSurfaceVisitAction action,
                                           ProSurfaceFilterAction filter, void* data);
VEX_HOST_API ProError ProFeatureGeomitemVisit(ProFeature* feature, ProType itemType, ProGeomitemAction action,
                                              ProGeomitemFilter filter, void* data);
VEX_HOST_API ProError ProSurfaceInit(ProMdl owner, int id, ProSurface* surface);
VEX_HOST_API ProError ProSurfaceIdGet(ProSurface surface, int* id);
VEX_HOST_API ProError ProSurfaceToGeomitem(ProSolid owner, ProSurface surface, ProGeomitem* item);
VEX_HOST_API ProError ProSurfaceQuiltGet(ProSolid owner, ProSurface surface, ProQuilt* quilt);
VEX_HOST_API ProError ProQuiltIdGet(ProQuilt quilt, int* id);
VEX_HOST_API ProError ProQuiltSurfaceVisit(ProQuilt quilt, ProSurfaceVisitAction action,
                                           ProSurfaceFilterAction filter, void* data);
VEX_HOST_API ProError ProGeomitemIsInactive(ProGeomitem* item, int* inactive);
VEX_HOST_API ProError ProGeomitemFeatureGet(ProGeomitem* item, ProFeature* feature);
VEX_HOST_API ProError ProGeomitemToQuilt(ProGeomitem* item, ProQuilt* quilt);
VEX_HOST_API ProError ProGeomitemToEdge(ProGeomitem* item, ProEdge* edge);
VEX_HOST_API ProError ProGeomitemToCurve(ProGeomitem* item, ProCurve* curve);
VEX_HOST_API ProError ProGeomitemdataGet(ProGeomitem* item, struct ProGeomitemdata** data);
VEX_HOST_API ProError ProGeomitemdataFree(struct ProGeomitemdata** data);
VEX_HOST_API ProError ProEdgeTypeGet(ProEdge edge, int* type);
VEX_HOST_API ProError ProEdgeToNURBS(ProEdge edge, union ProCurvedata** data);
VEX_HOST_API ProError ProBsplinedataGet(union ProCurvedata* data, int* degree, ProArray* knots, ProArray* weights,
                                        ProArray* controlPoints);
VEX_HOST_API ProError ProCurveDataFree(union ProCurvedata** data);
VEX_HOST_API ProError ProCurveColorGet(ProCurve curve, int* color);
VEX_HOST_API ProError ProColormapGet(int color, struct ProColormap* rgb);
// The curve's points in order, as a host array of Pro3dPnt the caller frees.
VEX_HOST_API ProError ProCurveTessellationGet(ProCurve curve, double tolerance, ProArray* points);

// Appearances and tessellation. prodb_get_surface_props answers 1 when it
// filled PROPS; prodb_surface_tessellation answers 0 on success.
VEX_HOST_API int prodb_get_surface_props(ProMdl model, int itemType, int itemId, struct Pro_surf_props* props);
VEX_HOST_API int prodb_surface_tessellation(ProMdl owner, int surfaceId, double chord, double angle,
                                            const struct Pro_texture_placement* placement,
                                            struct Pro_surf_tessellation* tessellation);

}  // extern "C"
