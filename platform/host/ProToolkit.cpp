// The toolkit functions: each formats its arguments when the current
// session wants them (ToolkitCall.h), asks the session whether it should
// fail, and forwards. Nothing throws out of them: they are called from the
// add-in through a C interface.

#include "platform/host/ProToolkit.h"

#include <string>

#include "platform/host/HostSession.h"
#include "platform/host/ToolkitCall.h"
#include "platform/text/WideText.h"

using vexhost::HostSession;
using vexhost::kHostBadInputs;
using vexhost::kHostError;
using vexhost::kHostNoRoom;
using vexhost::kHostOk;
using vexhost::toolkit::Out;

extern "C" {

// Each HOST_CALL gives the toolkit function's name, then the parenthesised argument list to
// format, with output parameters written as Out{}, then the expression that answers the call; its
// result is returned unchanged.
ProError ProToolkitApplExecPathGet(ProPath path) {
    return HOST_CALL("ProToolkitApplExecPathGet", (Out{}), s.execPath(path));
}

// The two conversions are the kit's own and need no session.
ProError ProStringToWstring(char16_t* out, const char* in, int outChars) {
    // outChars counts char16_t units of OUT, not bytes. A null pointer or a count of zero or less
    // is rejected before any conversion.
    if (!out || !in || outChars <= 0) return kHostBadInputs;
    try {
        // A false result from copyToBuffer becomes kHostNoRoom. Any exception, such as
        // std::bad_alloc, becomes kHostError, so nothing escapes through the C interface.
        return vexplatform::copyToBuffer(vexplatform::toUtf16(in), out, static_cast<size_t>(outChars)) ? kHostOk
                                                                                                        : kHostNoRoom;
    } catch (...) {
        return kHostError;
    }
}

ProError ProWstringToString(char* out, const char16_t* in, int outBytes) {
    // outBytes counts bytes of the UTF-8 output, unlike outChars above.
    if (!out || !in || outBytes <= 0) return kHostBadInputs;
    try {
        return vexplatform::copyToBuffer(vexplatform::toUtf8(in), out, static_cast<size_t>(outBytes)) ? kHostOk
                                                                                                      : kHostNoRoom;
    } catch (...) {
        return kHostError;
    }
}

ProError ProPathCreate(const char16_t* device, const char16_t* directory, const char16_t* name,
                       const char16_t* type, int version, ProPath path) {
    // Only NAME and PATH are required; a null device, directory or type is left out.
    if (!name || !path) return kHostBadInputs;
    try {
        std::u16string text;
        // An empty device or type adds nothing, not even its ':' or '.'. The directory is used as
        // given, so it must carry its own trailing separator.
        if (device && *device) text += std::u16string(device) + u":";
        if (directory) text += directory;
        text += name;
        if (type && *type) text += std::u16string(u".") + type;
        // Device "C", directory "/w/", name "bolt", type "prt" and version 3 give
        // "C:/w/bolt.prt.3"; version 0 or less adds no suffix.
        if (version > 0) {
            const std::string v = "." + std::to_string(version);
            // The digits and '.' are ASCII, so widening each char to char16_t keeps the same text.
            text += std::u16string(v.begin(), v.end());
        }
        // Checked against PRO_PATH_SIZE, the fixed length of the caller's ProPath.
        return vexplatform::copyToBuffer(text, path, PRO_PATH_SIZE) ? kHostOk : kHostNoRoom;
    } catch (...) {
        return kHostError;
    }
}

ProError ProWindowCurrentGet(ProWindowId* window) {
    return HOST_CALL("ProWindowCurrentGet", (Out{}), s.windowCurrent(window));
}
// The input window handle is formatted as given; only the model output is written as Out{}.
ProError ProWindowMdlGet(ProWindowId window, ProMdl* model) {
    return HOST_CALL("ProWindowMdlGet", (window, Out{}), s.windowModel(window, model));
}
ProError ProModeCurrentGet(ProMode* mode) { return HOST_CALL("ProModeCurrentGet", (Out{}), s.mode(mode)); }
ProError ProMdlTypeGet(ProMdl model, ProMdlType* type) {
    return HOST_CALL("ProMdlTypeGet", (model, Out{}), s.modelType(model, type));
}
ProError ProMdlCurrentGet(ProMdl* model) { return HOST_CALL("ProMdlCurrentGet", (Out{}), s.modelCurrent(model)); }
ProError ProMdlNameGet(ProMdl model, ProName name) {
    return HOST_CALL("ProMdlNameGet", (model, Out{}), s.modelName(model, name));
}
// Calls without an output parameter list every argument for formatting.
ProError ProMdlSave(ProMdl model) { return HOST_CALL("ProMdlSave", (model), s.modelSave(model)); }
ProError ProWindowRepaint(ProWindowId window) {
    return HOST_CALL("ProWindowRepaint", (window), s.windowRepaint(window));
}
ProError ProMdlDataGet(ProMdl model, ProMdldata* data) {
    return HOST_CALL("ProMdlDataGet", (model, Out{}), s.modelData(model, data));
}
ProError ProMdlWindowGet(ProMdl model, ProWindowId* window) {
    return HOST_CALL("ProMdlWindowGet", (model, Out{}), s.modelWindow(model, window));
}
ProError ProWindowActivate(ProWindowId window) {
    return HOST_CALL("ProWindowActivate", (window), s.windowActivate(window));
}

ProError ProCmdActionAdd(const char* name, uiCmdCmdActFn action, int priority, uiCmdAccessFn access,
                         int allowNonActive, int allowAccessory, uiCmdCmdId* command) {
    // priority and the two allow flags are formatted but not forwarded; only name, action, access
    // and the command output reach the forwarding call.
    return HOST_CALL("ProCmdActionAdd", (name, action, priority, access, allowNonActive, allowAccessory, Out{}),
                     s.actionAdd(name, action, access, command));
}
ProError ProMenubarmenuPushbuttonAdd(const char* menu, const char* button, const char* labelKey, const char* helpKey,
                                     const char* neighbour, int after, uiCmdCmdId command,
                                     const char16_t* messageFile) {
    // All eight arguments are formatted, but only menu, button and command are forwarded; the
    // label, help, neighbour and message-file values are only recorded.
    return HOST_CALL("ProMenubarmenuPushbuttonAdd",
                     (menu, button, labelKey, helpKey, neighbour, after, command, messageFile),
                     s.menuButtonAdd(menu, button, command));
}
ProError ProCmdIconSet(uiCmdCmdId command, const char* iconPath) {
    return HOST_CALL("ProCmdIconSet", (command, iconPath), s.iconSet(command, iconPath));
}
ProError ProCmdDesignate(uiCmdCmdId command, const char* labelKey, const char* helpKey, const char* tipKey,
                         const char16_t* messageFile) {
    // Only the command is forwarded; the three keys and the message file are just formatted.
    return HOST_CALL("ProCmdDesignate", (command, labelKey, helpKey, tipKey, messageFile), s.designate(command));
}
ProError ProCmdAccessFuncAdd(uiCmdCmdId command, uiCmdAccessFn access, uiCmdAccessId* id) {
    // The new access identifier comes back through ID, which the formatted list shows as Out{}.
    return HOST_CALL("ProCmdAccessFuncAdd", (command, access, Out{}), s.accessAdd(command, access, id));
}
ProError ProCmdAccessFuncRemove(uiCmdCmdId command, uiCmdAccessId id) {
    return HOST_CALL("ProCmdAccessFuncRemove", (command, id), s.accessRemove(command, id));
}
ProError ProNotificationSet(int notification, ProNotifyFunction callback) {
    return HOST_CALL("ProNotificationSet", (notification, callback), s.notificationSet(notification, callback));
}
ProError ProNotificationUnset(int notification) {
    return HOST_CALL("ProNotificationUnset", (notification), s.notificationUnset(notification));
}
ProError ProCmdCmdIdFind(const char* name, uiCmdCmdId* command) {
    return HOST_CALL("ProCmdCmdIdFind", (name, Out{}), s.commandFind(name, command));
}
ProError ProCmdBracketFuncAdd(uiCmdCmdId command, uiCmdCmdBktFn bracket, const char* name, void**) {
    // The last void** parameter is unnamed, so it is not forwarded, and the formatted list shows 0
    // at its position.
    return HOST_CALL("ProCmdBracketFuncAdd", (command, bracket, name, 0), s.bracketAdd(command, bracket, name));
}

ProError ProDrawingCurrentSheetGet(ProMdl drawing, int* sheet) {
    // SHEET is an output here, while ProDrawingCurrentSheetSet below formats the sheet number it
    // is given.
    return HOST_CALL("ProDrawingCurrentSheetGet", (drawing, Out{}), s.sheetCurrentGet(drawing, sheet));
}
ProError ProDrawingCurrentSheetSet(ProMdl drawing, int sheet) {
    return HOST_CALL("ProDrawingCurrentSheetSet", (drawing, sheet), s.sheetCurrentSet(drawing, sheet));
}
ProError ProDrawingSheetsCount(ProMdl drawing, int* count) {
    return HOST_CALL("ProDrawingSheetsCount", (drawing, Out{}), s.sheetsCount(drawing, count));
}
ProError ProDrawingSheetInfoGet(ProMdl drawing, int sheet, ProDrawingSheetInfo* info) {
    // INFO is an output; the drawing and sheet number are formatted as given.
    return HOST_CALL("ProDrawingSheetInfoGet", (drawing, sheet, Out{}), s.sheetInfo(drawing, sheet, info));
}
ProError ProConfigoptGet(const char16_t* name, ProLine value) {
    // VALUE is a fixed PRO_LINE_SIZE buffer and appears in the formatted list only as Out{}.
    return HOST_CALL("ProConfigoptGet", (name, Out{}), s.configGet(name, value));
}
ProError ProConfigoptSet(const char16_t* name, const char16_t* value) {
    return HOST_CALL("ProConfigoptSet", (name, value), s.configSet(name, value));
}
ProError ProOutputFileWrite(ProMdl model, const char16_t* path, int outputType, int a, int b, int c, int d) {
    // The four trailing integers are formatted but not forwarded; only model, path and outputType
    // are.
    return HOST_CALL("ProOutputFileWrite", (model, path, outputType, a, b, c, d),
                     s.outputFileWrite(model, path, outputType));
}
ProError ProPrintExecute(ProWindowId window, ProPrintPrinterOpts* printer, ProPrintMdlOpts* model,
                         ProPrintPlacementOpts* placement) {
    // Each option record may be null, so the formatted list reads the output file and model
    // through null checks and shows placement only as 1 or 0. The forwarding call receives the
    // whole printer record.
    const char16_t* file = printer ? printer->output_file : nullptr;
    return HOST_CALL("ProPrintExecute", (window, file, model ? model->model : nullptr, placement ? 1 : 0),
                     s.print(window, printer));
}

// The Vex calls follow the same HOST_CALL pattern as the toolkit functions; NAME is an output.
ProError VexSheetFileGet(ProMdl drawing, int sheet, ProPath name) {
    return HOST_CALL("VexSheetFileGet", (drawing, sheet, Out{}), s.sheetFile(drawing, sheet, name));
}
ProError VexPublishFailureNote(int sheet, const char16_t* file, const char16_t* reason) {
    // Every argument is both formatted and forwarded; sheet 0 reports a failure of the whole
    // publish.
    return HOST_CALL("VexPublishFailureNote", (sheet, file, reason), s.noteFailure(sheet, file, reason));
}
ProError VexPublishPlacedNote(const char16_t* path) {
    // The single PATH argument is formatted and forwarded as given.
    return HOST_CALL("VexPublishPlacedNote", (path), s.notePlaced(path));
}
ProError VexTextureFailureNote(const char16_t* file, const char16_t* reason) {
    // FILE and REASON are both formatted and forwarded as given.
    return HOST_CALL("VexTextureFailureNote", (file, reason), s.noteTextureLeftOut(file, reason));
}
ProError VexSheetNotDrawnNote(int sheet, const char16_t* file, const char16_t* counts) {
    // COUNTS is a ready-made text that is formatted and forwarded as given.
    return HOST_CALL("VexSheetNotDrawnNote", (sheet, file, counts), s.noteNotDrawn(sheet, file, counts));
}

}  // extern "C"
