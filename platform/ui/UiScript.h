#pragma once

// How the host program (or a test) answers the dialogs and sees what the
// user interface did. Everything here is process-wide state of the layer.

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ui/UiWindows.h"

namespace vexui {

// One step of a user in a dialog.
struct ControlAction {
    enum Kind { Set, Type, Click };
    Kind kind = Click;
    int control = 0;
    int value = 0;            // Set: check state or radio index
    std::u16string text;      // Type: the text typed into an edit (never logged)
};

// A dialog's session: the steps, then OK (or Cancel when ok is false).
struct DialogScript {
    std::vector<ControlAction> actions;
    bool ok = true;
};

// Answers of the save dialog: buttons clicked first, then the names tried
// one after the other (an empty one takes the proposed name); no name left
// means Cancel.
struct SaveAnswers {
    std::vector<int> clicks;
    std::vector<std::u16string> paths;
    bool overwrite = false;  // answer to the system's overwrite question
};

VEX_UI_API void setSaveAnswers(const SaveAnswers& answers);
// Queues a script for the next modal run of dialog template TEMPLATE_ID;
// a dialog with no script left is cancelled.
VEX_UI_API void queueDialogScript(UINT templateId, const DialogScript& script);

// Where the layer prints (message boxes, progress, help); TTY selects the
// one-line redrawn progress bar. Default: standard error.
VEX_UI_API void setOutput(std::ostream* out, bool tty);
// Whether ShellExecuteW starts PROGRAM (default "xdg-open") or does nothing.
VEX_UI_API void setShellOpen(bool enabled, const std::string& program = "xdg-open");

struct MessageEvent {
    std::u16string caption;
    std::u16string text;
    int stringId = 0;  // id of the resource string shown, 0 when not from one
    bool owned = false;
};

struct TimerEvent {
    bool set = true;  // false: killed
    UINT_PTR id = 0;
    UINT milliseconds = 0;
};

struct Events {
    std::vector<MessageEvent> messages;
    std::vector<TimerEvent> timers;
    std::vector<std::pair<std::u16string, UINT_PTR>> help;  // file, context id
    std::vector<std::u16string> opened;                    // ShellExecuteW files
    std::vector<int> progress;                             // positions drawn
    std::vector<std::pair<UINT, int>> dialogs;             // template id, result
    std::u16string acceptedPath;                           // last accepted save name
    int saveDialogResult = 0;                              // 0: not shown
};

VEX_UI_API const Events& events();
// Forgets answers and events and destroys every window left over.
VEX_UI_API void reset();

}  // namespace vexui
