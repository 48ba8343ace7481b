/*
 * Emulates a small Win32-style windowing, resource and shell API on POSIX, with every window,
 * timer, queued message, code module and recorded event held in one process-wide State from
 * state(). Windows are UiWindow objects owned by State::windows and handed out as raw pointers, so
 * live() guards the entry points. PostMessageW queues messages that PeekMessageW, IsDialogMessageW
 * and DispatchMessageW hand to a window's object, while SendMessageW runs progress bars itself.
 * Message boxes, progress, timers, help and shell requests are appended to Events and printed.
 */
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/text/WideText.h"
#include "platform/ui/UiInternal.h"

extern char** environ;

using vexplatform::toUtf16;
using vexplatform::toUtf8;

namespace vexui::detail {

State& state() {
    static State* s = [] {
        State* created = new State;  // lives to the end of the process: windows may outlive static objects
        created->out = &std::cerr;
        created->tty = isatty(STDERR_FILENO) != 0;
        created->desktop.className = u"#desktop";
        return created;
    }();
    return *s;
}

// Every ordinary line goes through here. A progress bar drawn on a terminal ends with '\r' text
// and no newline, so without this newline the next output would land on the bar's line.
std::ostream& out() {
    State& s = state();
    if (s.progressLineOpen) {
        *s.out << '\n';
        s.progressLineOpen = false;
    }
    return *s.out;
}

void print(const std::u16string& line) { out() << toUtf8(line) << std::endl; }

// Null and any pointer not in State::windows, including one already destroyed, count as dead;
// entry points check this before dereferencing a handle.
bool live(HWND window) { return window && state().windows.count(window) != 0; }

HWND createWindow(HWND parent, bool topLevel, const std::u16string& className, const std::u16string& text) {
    State& s = state();
    auto window = std::make_unique<UiWindow>();
    window->className = className;
    window->text = text;
    window->topLevel = topLevel;
    // A null or dead parent puts a child window under the desktop and leaves a top-level window
    // unowned; only child windows join their parent's children list.
    window->parent = live(parent) ? parent : (topLevel ? nullptr : &s.desktop);
    UiWindow* raw = window.get();
    s.windows[raw] = std::move(window);
    if (!topLevel && raw->parent) raw->parent->children.push_back(raw);
    return raw;
}

// Scripts queued for a template are used first in, first out; with none left, SCRIPT is untouched
// and false is returned.
bool popScript(UINT templateId, DialogScript& script) {
    auto it = state().scripts.find(templateId);
    if (it == state().scripts.end() || it->second.empty()) return false;
    script = std::move(it->second.front());
    it->second.pop_front();
    return true;
}

void wipeScript(DialogScript& script) {
    for (ControlAction& action : script.actions) vexplatform::wipe(action.text);
    script.actions.clear();
}

// Drains the whole queue; messages the dialog does not claim, or every message once the dialog is
// gone, go to their own window's object.
void pumpMessages(HWND dialog) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!live(dialog) || !IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace vexui::detail

using namespace vexui::detail;

namespace vexui {

void setSaveAnswers(const SaveAnswers& answers) { state().save = answers; }

void queueDialogScript(UINT templateId, const DialogScript& script) { state().scripts[templateId].push_back(script); }

// A new stream has no bar line open, so the flag is reset rather than letting out() emit a stray
// newline.
void setOutput(std::ostream* stream, bool tty) {
    state().out = stream ? stream : &std::cerr;
    state().tty = tty;
    state().progressLineOpen = false;
}

void setShellOpen(bool enabled, const std::string& program) {
    state().shellEnabled = enabled;
    state().shellProgram = program;
}

const Events& events() { return state().events; }

void reset() {
    State& s = state();
    for (auto& entry : s.scripts)
        for (DialogScript& script : entry.second) wipeScript(script);
    s.scripts.clear();
    for (std::u16string& path : s.save.paths) vexplatform::wipe(path);
    s.save = SaveAnswers();
    s.events = Events();
    s.queue.clear();
    s.timers.clear();
    // Handles are collected first because DestroyWindow erases from State::windows and takes
    // children with it; the live() check skips those already gone.
    std::vector<UiWindow*> all;
    for (auto& entry : s.windows) all.push_back(entry.first);
    for (UiWindow* window : all)
        if (live(window)) DestroyWindow(window);
    s.desktop.children.clear();
    s.lastStringText.clear();
    s.lastStringId = 0;
    s.progressLineOpen = false;
}

}  // namespace vexui

// ---- message boxes ----

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT) {
    State& s = state();
    vexui::MessageEvent event;
    event.caption = caption ? caption : u"Error";
    event.text = text ? text : u"";
    event.owned = owner != nullptr;
    // When the box shows exactly the text the last LoadStringW call produced, the event carries
    // that string's id; a null caption becomes "Error" and the result is always IDOK.
    if (!s.lastStringText.empty() || s.lastStringId) {
        if (event.text == s.lastStringText) event.stringId = s.lastStringId;
    }
    s.events.messages.push_back(event);
    print(event.caption + u": " + event.text);
    return IDOK;
}

// ---- resources ----

namespace {

// 1 << 20 is 1,048,576 bytes, the largest resource file LoadLibraryW accepts.
constexpr std::streamoff kMaxResourceFile = 1 << 20;

std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::u16string unescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            plain += text[i];
        }
    }
    return toUtf16(plain);
}

// Only unsigned decimal digits are accepted; at most nine of them keep the value below
// 1,000,000,000, so stoul never sees a number out of range.
bool parseId(const std::string& text, UINT& id) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    id = static_cast<UINT>(std::stoul(text));
    return true;
}

struct KindName {
    const char* name;
    ControlKind kind;
};
constexpr KindName kKinds[] = {
    {"button", ControlKind::Button}, {"check", ControlKind::Check},   {"radio", ControlKind::Radio},
    {"edit", ControlKind::Edit},     {"static", ControlKind::Static}, {"progress", ControlKind::Progress},
};

// One line: "string ID = text", "dialog ID = caption", "icon ID = name" or
// "control DIALOG ID KIND [COUNT] = text". Lines that say nothing known are skipped.
void parseLine(const std::string& line, UiModule& module) {
    // "control 100 7 radio 3 = Option" appends a Radio control with id 7 and count 3 to dialog
    // 100. The head is split at the first '=', so the value may itself contain '='. A repeated id
    // replaces an earlier string, caption or icon, while controls accumulate.
    const std::string entry = trim(line);
    if (entry.empty() || entry[0] == '#') return;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) return;
    std::istringstream head(entry.substr(0, eq));
    std::vector<std::string> words;
    for (std::string word; head >> word;) words.push_back(word);
    const std::u16string value = unescape(trim(entry.substr(eq + 1)));
    UINT id = 0;
    if (words.size() == 2 && parseId(words[1], id)) {
        if (words[0] == "string") module.strings[id] = value;
        else if (words[0] == "dialog") module.dialogs[id].caption = value;
        else if (words[0] == "icon") module.icons[id] = std::make_unique<UiIcon>(UiIcon{id, value});
        return;
    }
    UINT dialog = 0, control = 0, count = 1;
    // Four words mean a count of 1; a fifth must be 1 to 64. A kind word not in kKinds adds no
    // control.
    if ((words.size() == 4 || words.size() == 5) && words[0] == "control" && parseId(words[1], dialog) &&
        parseId(words[2], control) && (words.size() == 4 || (parseId(words[4], count) && count >= 1 && count <= 64))) {
        for (const KindName& kind : kKinds) {
            if (words[3] == kind.name) {
                DialogTemplate::Control c;
                c.id = static_cast<int>(control);
                c.kind = kind.kind;
                c.count = static_cast<int>(count);
                c.text = value;
                module.dialogs[dialog].controls.push_back(c);
            }
        }
    }
}

}  // namespace

// Returns an owned module built from a text file of at most kMaxResourceFile bytes. It returns
// null for an empty path, an unreadable or oversized file, or any exception while parsing. The
// caller releases the module with FreeLibrary.
HMODULE LoadLibraryW(const char16_t* path) {
    if (!path || !*path) return nullptr;
    try {
        const std::string name = toUtf8(path);
        std::ifstream in(name, std::ios::binary);
        if (!in) return nullptr;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || size > kMaxResourceFile) return nullptr;
        in.seekg(0);
        auto module = std::make_unique<UiModule>();
        module->path = name;
        module->isResourceFile = true;
        for (std::string line; std::getline(in, line);) parseLine(line, *module);
        return module.release();
    } catch (...) {
        return nullptr;
    }
}

// Only modules from LoadLibraryW are deleted; code modules stay owned by State. The resource
// handle is cleared first so it no longer names the deleted module.
BOOL FreeLibrary(HMODULE module) {
    if (!module || !module->isResourceFile) return 0;
    if (AfxGetResourceHandle() == module) AfxSetResourceHandle(nullptr);
    delete module;
    return 1;
}

int LoadStringW(HMODULE module, UINT id, char16_t* buffer, int max) {
    State& s = state();
    // The id is recorded and the last text cleared before any check, so even a failed load resets
    // what MessageBoxW matches against.
    s.lastStringId = static_cast<int>(id);
    s.lastStringText.clear();
    if (buffer && max > 0) buffer[0] = 0;
    if (!module || !buffer || max <= 0) return 0;
    auto it = module->strings.find(id);
    if (it == module->strings.end()) return 0;
    // Text longer than max - 1 units is cut: "Hello" with max 4 gives "Hel" and returns 3.
    const size_t length = std::min(it->second.size(), static_cast<size_t>(max - 1));
    std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(length), buffer);
    buffer[length] = 0;
    s.lastStringText.assign(buffer, length);
    return static_cast<int>(length);
}

HICON LoadIconW(HMODULE module, UINT id) {
    if (!module) return nullptr;
    auto it = module->icons.find(id);
    return it == module->icons.end() ? nullptr : it->second.get();
}

HMODULE ModuleFromAddress(const void* address) {
    std::string path;
    Dl_info info;
    // Only a file name containing a slash is resolved with realpath; a null address, a failed
    // lookup or a bare name falls back to the running executable.
    if (address && dladdr(address, &info) && info.dli_fname && std::string(info.dli_fname).find('/') !=
                                                                      std::string::npos) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) path = resolved;
    }
    if (path.empty()) {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return nullptr;
        path.assign(self, static_cast<size_t>(n));
    }
    State& s = state();
    // Modules are matched by path, so addresses that resolve to one path share a handle.
    for (auto& module : s.codeModules)
        if (module->path == path) return module.get();
    s.codeModules.push_back(std::make_unique<UiModule>());
    s.codeModules.back()->path = path;
    return s.codeModules.back().get();
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // A null module stands for the running executable; the result is the length without the
    // terminator, or 0 when the path does not fit.
    if (!module) module = ModuleFromAddress(nullptr);
    if (!module) return 0;
    const std::u16string path = toUtf16(module->path);
    if (!vexplatform::copyToBuffer(path, buffer, size)) return 0;
    return static_cast<DWORD>(path.size());
}

// ---- windows ----

HWND GetDesktopWindow() { return &state().desktop; }

HWND CreateTopLevelWindow(const char16_t* className, const char16_t* title, RECT rect) {
    HWND window = createWindow(nullptr, true, className ? className : u"", title ? title : u"");
    window->rect = rect;
    return window;
}

HWND FindWindowExW(HWND parent, HWND after, const char16_t* className, const char16_t* title) {
    State& s = state();
    // A null or desktop parent searches top-level windows in State::windows order; otherwise only
    // the parent's direct children are searched, in creation order.
    const bool topLevels = !parent || parent == &s.desktop;
    std::vector<UiWindow*> candidates;
    if (topLevels) {
        for (auto& entry : s.windows)
            if (entry.first->topLevel) candidates.push_back(entry.first);
    } else if (live(parent)) {
        candidates = parent->children;
    }
    // With AFTER set, matching starts just past it, and an AFTER not among the candidates finds
    // nothing; a null class name or title matches any.
    bool started = after == nullptr;
    for (UiWindow* window : candidates) {
        if (!started) {
            started = window == after;
            continue;
        }
        if (className && window->className != className) continue;
        if (title && window->text != title) continue;
        return window;
    }
    return nullptr;
}

BOOL IsWindow(HWND window) { return live(window) ? 1 : 0; }

BOOL DestroyWindow(HWND window) {
    State& s = state();
    if (!live(window)) return 0;
    // Children are destroyed first, from a copy of the list, since each one removes itself from
    // window->children.
    for (UiWindow* child : std::vector<UiWindow*>(window->children)) DestroyWindow(child);
    // Top-level windows this one owns stay alive; only their parent link is cleared.
    for (auto& entry : s.windows)  // owned top-level windows go with their owner
        if (entry.first->topLevel && entry.first->parent == window) entry.first->parent = nullptr;
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [window](const Timer& t) { return t.window == window; }),
                   s.timers.end());
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [window](const MSG& m) { return m.hwnd == window; }),
                  s.queue.end());
    if (window->parent && !window->topLevel) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    if (window->kind == ControlKind::Progress && s.progressLineOpen) out();
    if (window->kind == ControlKind::Edit) vexplatform::wipe(window->text);  // may hold a password
    // The owning object's handle is cleared, and the map entry goes last because erasing it frees
    // the window.
    if (window->object) window->object->m_hWnd = nullptr;
    s.windows.erase(window);
    return 1;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!live(window)) return 0;
    // Returns 1 when the window was disabled before the call, whatever ENABLE is.
    const bool wasDisabled = !window->enabled;
    window->enabled = enable != 0;
    return wasDisabled ? 1 : 0;
}

BOOL IsWindowEnabled(HWND window) { return live(window) && window->enabled ? 1 : 0; }

BOOL SetWindowTextW(HWND window, const char16_t* text) {
    if (!live(window)) return 0;
    window->text = text ? text : u"";
    return 1;
}

std::u16string GetWindowTextU16(HWND window) { return live(window) ? window->text : std::u16string(); }

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!live(window) || !rect) return 0;
    *rect = window->rect;
    return 1;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!live(window) || width < 0 || height < 0) return 0;
    // x 10, y 20, width 100, height 50 gives {10, 20, 110, 70}; WM_MOVE is queued, not sent, with
    // x in the low word and y in the high word.
    window->rect = RECT{x, y, x + width, y + height};
    PostMessageW(window, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)));
    return 1;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) { return live(window) ? 1 : 0; }
BOOL UpdateWindow(HWND window) { return live(window) ? 1 : 0; }

HWND GetDlgItem(HWND dialog, int id) {
    if (!live(dialog)) return nullptr;
    for (UiWindow* child : dialog->children)
        if (child->id == id) return child;
    return nullptr;
}

HWND GetParent(HWND window) { return live(window) ? window->parent : nullptr; }

namespace {

// For range 0 to 200 at position 50, the bar shows 25% with 25 * 30 / 100 = 7 '#'. On a terminal
// each update redraws one line behind '\r' and leaves it open for out() to end; otherwise each
// update prints its own line.
void drawProgress(UiWindow* bar) {
    State& s = state();
    const int span = bar->upper - bar->lower;
    const int percent = span > 0 ? (bar->position - bar->lower) * 100 / span : 0;
    // The caption comes from the nearest top-level ancestor, or from the last window up the parent
    // chain.
    UiWindow* top = bar;
    while (top->parent && !top->topLevel) top = top->parent;
    const std::string caption = toUtf8(top->text);
    s.events.progress.push_back(bar->position);
    if (s.tty) {
        constexpr int kWidth = 30;
        const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
        *s.out << '\r' << caption << " [" << std::string(static_cast<size_t>(filled), '#')
               << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << percent << "%" << std::flush;
        s.progressLineOpen = true;
    } else {
        *s.out << caption << ": " << percent << "%" << std::endl;
    }
}

}  // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!live(window)) return 0;
    if (window->kind == ControlKind::Progress) {
        switch (message) {
        // The range is packed with lower in the low word and upper in the high word, and the
        // previous range is returned packed the same way.
        case PBM_SETRANGE: {
            const int previous = MAKELPARAM(static_cast<unsigned>(window->lower), static_cast<unsigned>(window->upper));
            window->lower = static_cast<int>(lParam & 0xFFFF);
            window->upper = static_cast<int>((lParam >> 16) & 0xFFFF);
            return previous;
        }
        case PBM_SETSTEP: {
            const int previous = window->step;
            window->step = static_cast<int>(wParam);
            return previous;
        }
        case PBM_SETPOS: {
            const int previous = window->position;
            // The position is clamped to the range, and only a change is drawn and recorded: with
            // range 0 to 100, 150 becomes 100, and a repeat of 100 draws nothing.
            const int position = std::clamp(static_cast<int>(wParam), window->lower, window->upper);
            if (position != previous) {
                window->position = position;
                drawProgress(window);
            }
            return previous;
        }
        case PBM_GETPOS:
            return window->position;
        default:
            break;
        }
    }
    if (message == BM_SETIMAGE && wParam == IMAGE_ICON) {
        HICON previous = window->image;
        window->image = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    if (window->object) return window->object->WindowProc(message, wParam, lParam);
    return 0;
}

// ---- timers and messages ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void*) {
    State& s = state();
    // Id 0 is refused. Setting an existing window and id pair again changes its interval instead
    // of adding a timer, and each success is recorded as an event.
    if (!live(window) || id == 0) return 0;
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != s.timers.end()) it->milliseconds = milliseconds;
    else s.timers.push_back(Timer{window, id, milliseconds});
    s.events.timers.push_back(vexui::TimerEvent{true, id, milliseconds});
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    State& s = state();
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == s.timers.end()) return 0;
    s.timers.erase(it);
    s.events.timers.push_back(vexui::TimerEvent{false, id, 0});
    return 1;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !live(window)) return 0;
    state().queue.push_back(MSG{window, message, wParam, lParam});
    return 1;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    State& s = state();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (window && it->hwnd != window) continue;
        if ((first || last) && (it->message < first || it->message > last)) continue;
        if (msg) *msg = *it;
        if (remove & PM_REMOVE) s.queue.erase(it);
        return 1;
    }
    return 0;
}

BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessageW(const MSG* msg) {
    // Messages for a destroyed window, or for one without an object, are dropped.
    if (!msg || !live(msg->hwnd) || !msg->hwnd->object) return 0;
    return msg->hwnd->object->WindowProc(msg->message, msg->wParam, msg->lParam);
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!live(dialog) || !msg) return 0;
    // A dialog claims messages aimed at itself or its direct children. Escape becomes an IDCANCEL
    // WM_COMMAND sent straight to the dialog, and anything else is dispatched to its own window.
    const bool forDialog = msg->hwnd == dialog || (live(msg->hwnd) && msg->hwnd->parent == dialog);
    if (!forDialog) return 0;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return 1;
    }
    DispatchMessageW(msg);
    return 1;
}

// ---- files and the shell ----

DWORD GetFileAttributesW(const char16_t* path) {
    if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(toUtf8(path).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // The owner's write bit decides (access() would say "writable" to root).
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

INT_PTR ShellExecuteW(HWND, const char16_t* operation, const char16_t* file, const char16_t*, const char16_t*, int) {
    constexpr INT_PTR kFileNotFound = 2, kNoAssociation = 31, kDone = 42;
    State& s = state();
    if (!file || !*file) return kFileNotFound;
    // Every non-empty request is recorded, even when opening is disabled or refused.
    s.events.opened.push_back(file);
    if (!s.shellEnabled) return kNoAssociation;
    if (operation && std::u16string(operation) != u"open") return kNoAssociation;
    // A file named -x.txt is passed as ./-x.txt.
    std::string path = toUtf8(file);
    if (path[0] == '-') path = "./" + path;  // never read as an option of the opener
    // The configured program gets the path as its only argument, is looked up through PATH, and is
    // waited for; only a zero exit status counts as kDone.
    std::vector<char*> argv = {const_cast<char*>(s.shellProgram.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, s.shellProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return kNoAssociation;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kDone : kNoAssociation;
}

HWND HtmlHelpW(HWND, const char16_t* file, UINT command, UINT_PTR data) {
    // Only HH_HELP_CONTEXT requests with a file are recorded and printed, and no help window is
    // ever returned.
    if (command != HH_HELP_CONTEXT || !file) return nullptr;
    state().events.help.emplace_back(file, data);
    out() << "Help: " << toUtf8(file) << " (context " << data << ")" << std::endl;
    return nullptr;
}
