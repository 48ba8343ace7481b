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

}  // extern "C"
