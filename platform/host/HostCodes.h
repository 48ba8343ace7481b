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
