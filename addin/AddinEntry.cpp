/*
 * Registers the "PublishRVX" command with the host, adds it to the File menu and keeps it
 * available only while the active window shows a part, an assembly or a drawing. The mode and
 * window notifications and the brackets on the host's close and activate commands all decide a
 * wanted state and hand it to SetCommandAvailable. That helper swaps the installed access function
 * and keeps the global commandAvailable in step with it. user_initialize must run first, because
 * it sets publishCommandId and the first accessFunctionId that every later swap removes.
 */
#include "addin/AddinEntry.h"

#include "addin/AddinModule.h"
#include "addin/PublishCommand.h"
#include "platform/text/WideText.h"

using namespace vexhost;

// Filled in by user_initialize; every later access-function change targets this command.
uiCmdCmdId publishCommandId = 0;
// Id of the access function installed right now; each swap removes this one and stores the id of
// the new one here.
uiCmdAccessId accessFunctionId = 0;
// Mirrors which of the two access functions is installed, so callbacks can skip a swap when
// nothing changes.
bool commandAvailable = false;
std::u16string messageFileName;

namespace {

constexpr int kMessageFileChars = 260;

bool IsPublishMode(ProMode mode) { return mode == kModePart || mode == kModeAssembly || mode == kModeDrawing; }

bool IsPublishType(ProMdlType type) {
    return type == kModelTypeAssembly || type == kModelTypePart || type == kModelTypeDrawing;
}

// What the current window says: no model shown (the query worked), or the
// mode test's answer when a model is shown or the query failed.
enum class WindowState { NoModel, PublishMode, OtherMode };

WindowState CurrentWindowState() {
    ProWindowId window = 0;
    ProWindowCurrentGet(&window);
    ProMdl model = nullptr;
    // A failed query does not count as "no model": it falls through to the mode test.
    if (ProWindowMdlGet(window, &model) == kHostOk && !model) return WindowState::NoModel;
    ProMode mode = kModeNone;
    ProModeCurrentGet(&mode);
    return IsPublishMode(mode) ? WindowState::PublishMode : WindowState::OtherMode;
}

// Replaces the added access function; answers the result of adding the new one.
int SetCommandAvailable(bool available) {
    // Removing before adding keeps exactly one access function on the command.
    ProCmdAccessFuncRemove(publishCommandId, accessFunctionId);
    const int result = ProCmdAccessFuncAdd(publishCommandId,
                                           available ? CommandAccessAvailable : CommandAccessUnavailable,
                                           &accessFunctionId);
    // The host's main window is nudged so that it redraws with the new state.
    RefreshHostMainWindow();
    commandAvailable = available;
    return result;
}

}  // namespace

uiCmdAccessState CommandAccessAvailable(uiCmdAccessMode) { return kAccessAvailable; }
uiCmdAccessState CommandAccessUnavailable(uiCmdAccessMode) { return kAccessUnavailable; }

ProError OnHostModeChange(void) {
    return GuardedCall(kHostError, [] {
        ProMode mode = kModeNone;
        const int result = ProModeCurrentGet(&mode);
        const bool wanted = IsPublishMode(mode);
        // A failed mode query leaves kModeNone, so the command is made unavailable; when nothing
        // changes, the query's own result is answered.
        if (wanted != commandAvailable) return SetCommandAvailable(wanted);
        return result;
    });
}

ProError OnHostWindowChange(void) {
    return GuardedCall(kHostError, [] {
        ProMode mode = kModeNone;
        ProModeCurrentGet(&mode);
        ProWindowId window = 0;
        ProMdl model = nullptr;
        ProMdlType type = kModelTypeNone;
        // Any failed query, or a window without a model, leaves the state as it is. The choice
        // below rests on the model's type, not on the mode.
        if (ProWindowCurrentGet(&window) != kHostOk || ProWindowMdlGet(window, &model) != kHostOk || !model ||
            ProMdlTypeGet(model, &type) != kHostOk)
            return 0;
        const bool wanted = IsPublishType(type);
        if (wanted != commandAvailable) return SetCommandAvailable(wanted);
        return 0;
    });
}

int OnWindowActivateBracket(uiCmdCmdId, void*, int entering, void**) {
    // On entry to window activation the command is turned off; the later window notifications turn
    // it back on for a suitable model.
    GuardedCall(0, [entering] { return entering == 1 ? SetCommandAvailable(false) : 0; });
    // Answers 1 whatever the guarded body answers.
    return 1;
}

// The entering flag is ignored, so the state is worked out again on each call of the bracket.
int OnWindowCloseBracket(uiCmdCmdId, void*, int, void**) {
    GuardedCall(0, [] {
        switch (CurrentWindowState()) {
        case WindowState::NoModel:
            // With no model left, a swap happens only if the command is still on.
            return commandAvailable ? SetCommandAvailable(false) : 0;
        case WindowState::PublishMode:
            return SetCommandAvailable(true);
        case WindowState::OtherMode:
            return SetCommandAvailable(false);
        }
        return 0;
    });
    return 1;
}

HWND FindHostMainWindow() {
    ProMdl model = nullptr;
    // Falls back to the model of the current window when there is no current model.
    if (ProMdlCurrentGet(&model) != kHostOk || !model) {
        ProWindowId window = 0;
        model = nullptr;
        ProWindowCurrentGet(&window);
        if (ProWindowMdlGet(window, &model) != kHostOk) model = nullptr;
    }
    ProName name = {0};
    // With no model, or no name, the name stays empty and the first two titles begin with "
    // (Active)".
    if (model && ProMdlNameGet(model, name) != kHostOk) name[0] = 0;
    const std::u16string modelName(name);
    const std::u16string titles[] = {
        modelName + u" (Active) - Pro/ENGINEER Wildfire 2.0",
        modelName + u" (Active) - Pro/ENGINEER",
        u"Pro/ENGINEER Wildfire 2.0",
        u"Pro/ENGINEER",
    };
    // Titles are tried from the most specific, with the model name, to the bare ones; the first
    // top-level "Dialog" window found wins.
    for (const std::u16string& title : titles)
        if (HWND window = FindWindowExW(GetDesktopWindow(), nullptr, u"Dialog", title.c_str())) return window;
    return nullptr;
}

void RefreshHostMainWindow() {
    HWND window = FindHostMainWindow();
    if (!window) return;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Shrinks the height by 10 pixels and restores it, with repaint on both times, so the window
    // lays out and redraws again.
    MoveWindow(window, rect.left, rect.top, width, height - 10, 1);
    MoveWindow(window, rect.left, rect.top, width, height, 1);
}

int user_initialize(int, char**, const char*, const char*, char16_t*) {
    GuardedCall(0, [] {
        ADDIN_MANAGE_STATE();
        char16_t wide[kMessageFileChars] = {0};
        // The menu and command texts below are looked up in this message file.
        ProStringToWstring(wide, "menusmsg.txt", kMessageFileChars);
        messageFileName = wide;

        // Worked out before the command exists; it chooses the access function installed below.
        const bool available = CurrentWindowState() == WindowState::PublishMode;

        ProCmdActionAdd("PublishRVX", OnPublishCommand, 0, CommandAccessAvailable, 0, 0, &publishCommandId);
        ProMenubarmenuPushbuttonAdd("File", "PublishRVX", "PublishTIP", "PublishHLP", "File.psh_save", 0,
                                    publishCommandId, messageFileName.c_str());

        ProPath startPath = {0};
        ProToolkitApplExecPathGet(startPath);
        const std::u16string folder = LastComponentCut(startPath);
        // The trailing '/' is cut and put back with "/resource/". For "/a/b/addin" this gives
        // "/a/b/resource/" plus the icon file; with no '/' at all it gives "/resource/" plus the
        // icon file.
        std::string iconPath = vexplatform::toUtf8(folder.empty() ? folder : folder.substr(0, folder.size() - 1));
        iconPath += std::string("/resource/") + kCommandIconFile;
        ProCmdIconSet(publishCommandId, iconPath.c_str());

        ProCmdDesignate(publishCommandId, "PublishRVX", "PublishHLP", "PublishTIP", messageFileName.c_str());

        // Starts unavailable and swaps at once when a publish mode is current, leaving
        // accessFunctionId on the installed function.
        ProCmdAccessFuncAdd(publishCommandId, CommandAccessUnavailable, &accessFunctionId);
        if (available) {
            ProCmdAccessFuncRemove(publishCommandId, accessFunctionId);
            ProCmdAccessFuncAdd(publishCommandId, CommandAccessAvailable, &accessFunctionId);
        }
        commandAvailable = available;

        ProNotificationSet(kNotifyModeChange, OnHostModeChange);
        ProNotificationSet(kNotifyWindowChange, OnHostWindowChange);
        // Window activation uses the same handler as a window change.
        ProNotificationSet(kNotifyWindowActivate, OnHostWindowChange);

        uiCmdCmdId hostCommand = 0;
        ProCmdCmdIdFind("ProCmdWinClose", &hostCommand);
        ProCmdBracketFuncAdd(hostCommand, OnWindowCloseBracket, "gProCmdWinClose", nullptr);
        hostCommand = 0;
        ProCmdCmdIdFind("ProCmdWinActivate", &hostCommand);
        ProCmdBracketFuncAdd(hostCommand, OnWindowActivateBracket, "gProCmdWinActivate", nullptr);
        return 0;
    });
    // Answers 0 even when a registration step failed or threw.
    return 0;
}

int user_terminate(void) {
    return GuardedCall(kHostError, [] {
        ProNotificationUnset(kNotifyModeChange);
        ProNotificationUnset(kNotifyWindowChange);
        // Answers the result of the last unset only.
        return ProNotificationUnset(kNotifyWindowActivate);
    });
}
