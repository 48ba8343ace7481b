#pragma once

// State shared by the layer's sources (not part of its interface).

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UiMfc.h"
#include "platform/ui/UiScript.h"

enum class ControlKind { Window, Button, Check, Radio, Edit, Static, Progress };

struct UiIcon {
    UINT id = 0;
    std::u16string name;
};

struct DialogTemplate {
    struct Control {
        int id = 0;
        ControlKind kind = ControlKind::Static;
        int count = 1;  // buttons in a radio group
        std::u16string text;
    };
    std::u16string caption;
    std::vector<Control> controls;
};

struct UiModule {
    std::string path;
    bool isResourceFile = false;
    std::map<UINT, std::u16string> strings;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, std::unique_ptr<UiIcon>> icons;
};

struct UiWindow {
    std::u16string className;
    std::u16string text;
    UiWindow* parent = nullptr;  // owner of a top-level window, dialog of a control
    std::vector<UiWindow*> children;
    bool topLevel = true;
    int id = 0;
    ControlKind kind = ControlKind::Window;
    bool enabled = true;
    // Check state 0 or 1, or the selected radio index, where -1 means no button is selected.
    int value = 0;
    int count = 1;
    int lower = 0, upper = 100, step = 10, position = 0;
    HICON image = nullptr;
    RECT rect{0, 0, 0, 0};
    // Framework object bound by CWnd::Attach; it is cleared by Detach or by the object's
    // destructor only while it still points at that object.
    CWnd* object = nullptr;
};

namespace vexui::detail {

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT milliseconds;
};

struct State {
    std::map<UiWindow*, std::unique_ptr<UiWindow>> windows;
    UiWindow desktop;
    std::deque<MSG> queue;
    // Iterated as a copy when ticks are delivered, so changes made during delivery do not disturb
    // the loop.
    std::vector<Timer> timers;
    SaveAnswers save;
    std::map<UINT, std::deque<DialogScript>> scripts;
    std::ostream* out = nullptr;
    bool tty = false;
    bool progressLineOpen = false;
    bool shellEnabled = false;
    std::string shellProgram = "xdg-open";
    Events events;
    std::u16string lastStringText;
    int lastStringId = 0;
    std::vector<std::unique_ptr<UiModule>> codeModules;
    AFX_MODULE_STATE programState;
    // Swapped for a scope by AFX_MAINTAIN_STATE and restored afterwards.
    AFX_MODULE_STATE* currentState = &programState;
};

State& state();
std::ostream& out();  // ends an open progress line first
void print(const std::u16string& line);
HWND createWindow(HWND parent, bool topLevel, const std::u16string& className, const std::u16string& text);
bool live(HWND window);
bool popScript(UINT templateId, DialogScript& script);
void wipeScript(DialogScript& script);
void pumpMessages(HWND dialog);

}  // namespace vexui::detail
