#pragma once

// The stand-in host's codes. The host reports its mode and a model's type
// with two different numberings; both are named here, once.

namespace vexhost {

// Results of every toolkit call: 0 is success.
enum HostResult : int {
    kHostOk = 0,
    kHostError = -1,       // the call failed
    kHostBadInputs = -2,   // null or unknown handle, bad argument
    kHostNotFound = -4,    // no such model, window, option or command
    kHostNoRoom = -5,      // an out buffer is too small for the answer
};

// Host modes (what the active window is doing).
enum HostMode : int {
    kModeNone = 0,       // no model in session
    kModePart = 1,
    kModeSketch = 3,
    kModeAssembly = 5,
    kModeDrawing = 6,
};

// Model types (what a model is).
enum HostModelType : int {
    kModelTypeNone = 0,
    kModelTypeAssembly = 1,
    kModelTypePart = 2,
    kModelTypeDrawing = 4,
    kModelTypeSection = 7,
};

// Notifications the add-in listens to.
enum HostNotification : int {
    kNotifyModeChange = 41,
    kNotifyWindowChange = 18,
    kNotifyWindowActivate = 24,
};

// Answers of command access functions.
enum HostAccessState : int {
    kAccessUnavailable = 1,
    kAccessAvailable = 3,
};

// Output type of ProOutputFileWrite for a drawing sheet in DXF.
constexpr int kOutputDxf = 9;

// Sheet units codes of ProDrawingSheetInfoGet.
constexpr int kSheetUnitsInches = 1;
constexpr int kSheetUnitsMillimetres = 11;

// Window id of the host's one graphics window.
constexpr int kMainWindowId = 1;

// ---- Parts and assemblies ----

// A visit filter's answer that skips the item.
constexpr int kVisitSkip = -7;

// Item types of model items, layer items and geometry items.
enum HostItemType : int {
    kItemFeature = 3,
    kItemSurface = 5,
    kItemEdge = 6,
    kItemLayer = 13,
    kItemPart = 34,  // a part shown on an assembly's layer
    kItemQuilt = 57,
    kItemCurve = 62,
};

// Item types of appearance queries (prodb_get_surface_props): a surface of
// the model, or the model itself (identifier -1) or one of its components
// (the component's identifier).
constexpr int kAppearanceSurface = 2;
constexpr int kAppearanceModel = 69;

// Feature types the stand-in host makes: components, the features that
// hold a mesh's surfaces and edges, and the datum curves read with it.
constexpr int kFeatureComponent = 1000;
constexpr int kFeatureMesh = 917;
constexpr int kFeatureCurves = 1109;
constexpr int kFeatureActive = 0;  // ProFeatureStatusGet

// Layer display status of a hidden layer, and the status of a hidden item.
constexpr int kLayerHidden = 3;
constexpr int kLayerShown = 1;
constexpr int kLayerItemHidden = 0;
constexpr int kLayerItemShown = 1;

// Curve and edge types (the first word of curve data).
enum HostCurveType : int {
    kCurveLine = 2,
    kCurveArc = 3,
    kCurveEllipse = 30,
    kCurveBspline = 36,
};

// Unit types of ProUnitsystemUnitGet.
constexpr int kUnitLength = 0;
constexpr int kUnitMass = 1;

// ProRasterFileWrite: 24-bit colour, JPEG file.
constexpr int kRasterDepth24 = 2;
constexpr int kRasterJpeg = 0;

// The colour of datum curves in the host's colour map (ProColormapGet
// knows entries 0 to kColorCount - 1).
constexpr int kColorCurve = 10;
constexpr int kColorCount = 12;

// One model kind: the file-type text, the model type and the host mode the
// host is in while such a model is active.
struct ModelKind {
    const char* typeText;
    HostModelType type;
    HostMode mode;
};

constexpr ModelKind kModelKinds[] = {
    {"PRT", kModelTypePart, kModePart},
    {"ASM", kModelTypeAssembly, kModeAssembly},
    {"DRW", kModelTypeDrawing, kModeDrawing},
    {"SEC", kModelTypeSection, kModeSketch},
};

// The kind of a type text, or null when the host knows no such type.
const ModelKind* findModelKind(const char* typeText);

}  // namespace vexhost
