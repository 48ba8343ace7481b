/*
 * Implements the framework classes on top of the layer's window records. The current module state
 * picks the resource module that dialogs and strings come from. A CWnd is bound to a window
 * record, and WindowProc routes messages to its virtual handlers. A modal CDialog builds its
 * window and controls from a template and then plays a queued script instead of waiting for a
 * user, posting timer ticks between steps. The result of each dialog is recorded in
 * state().events. CFileDialog works the same way, but tries the configured answer paths in turn.
 */
#include <sys/stat.h>

#include "platform/text/WideText.h"
#include "platform/ui/UiInternal.h"

using namespace vexui::detail;

// ---- module state ----

AFX_MODULE_STATE* AfxGetModuleState() { return state().currentState; }

// With no resource module set, resources are looked up in the code module itself.
HMODULE AfxGetResourceHandle() {
    AFX_MODULE_STATE* s = AfxGetModuleState();
    return s->resourceHandle ? s->resourceHandle : s->instance;
}

void AfxSetResourceHandle(HMODULE module) { AfxGetModuleState()->resourceHandle = module; }

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->instance; }

CWnd* AfxGetMainWnd() { return nullptr; }  // the add-in runs inside the host's windows: no main window of its own

bool AfxLoadString(UINT id, std::u16string& text) {
    char16_t buffer[4096];
    // LoadStringW copies at most 4095 characters, so a longer string is cut. A length of 0 leaves
    // the text empty and answers false.
    const int length = LoadStringW(AfxGetResourceHandle(), id, buffer, 4096);
    text.assign(buffer, static_cast<size_t>(length));
    return length > 0;
}

// The previous state is saved even when the argument is null; a null argument keeps the current
// state, and the destructor restores the saved one either way.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* moduleState) : previous_(state().currentState) {
    if (moduleState) state().currentState = moduleState;
}

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() { state().currentState = previous_; }

CWinApp::CWinApp(AFX_MODULE_STATE* moduleState) : moduleState_(moduleState) {
    if (moduleState_) moduleState_->app = this;
}

CWinApp::~CWinApp() {
    // The pointer is cleared only if this object is still the registered one, so a newer
    // application object on the same state keeps its registration.
    if (moduleState_ && moduleState_->app == this) moduleState_->app = nullptr;
}

BOOL CWinApp::InitInstance() { return 1; }
int CWinApp::ExitInstance() { return 0; }

// ---- windows ----

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // The back link is cleared only while it still names this object, so a different object
    // attached since then keeps its binding.
    if (live(m_hWnd) && m_hWnd->object == this) m_hWnd->object = nullptr;
}

HWND CWnd::GetSafeOwner(CWnd* parent) {
    HWND window = parent ? parent->m_hWnd : nullptr;
    // AfxGetMainWnd answers null here, so a null or dead parent gives a null owner.
    if (!live(window)) {
        CWnd* main = AfxGetMainWnd();
        window = main ? main->m_hWnd : nullptr;
    }
    while (live(window) && !window->topLevel) window = window->parent;
    return live(window) ? window : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) { return live(window) ? window->object : nullptr; }

BOOL CWnd::DestroyWindow() {
    if (!live(m_hWnd)) return 0;
    return ::DestroyWindow(m_hWnd);
}

HWND CWnd::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
void CWnd::SetWindowText(const std::u16string& text) { SetWindowTextW(m_hWnd, text.c_str()); }
std::u16string CWnd::GetWindowText() const { return GetWindowTextU16(m_hWnd); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}
void CWnd::Invalidate(BOOL erase) { InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT milliseconds) { return ::SetTimer(m_hWnd, id, milliseconds, nullptr); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
int CWnd::MessageBox(const std::u16string& text, const std::u16string& caption, UINT type) {
    return MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), type);
}

void CWnd::Attach(HWND window) {
    m_hWnd = window;
    if (live(window)) window->object = this;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (live(window) && window->object == this) window->object = nullptr;
    m_hWnd = nullptr;
    return window;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The outer message is saved and restored, so that a handler sending another message still
    // leaves Default seeing the message it is handling.
    const UINT outer = currentMessage_;
    currentMessage_ = message;
    LRESULT result = 0;
    switch (message) {
    case WM_COMMAND:
        result = OnCommand(static_cast<UINT>(wParam & 0xFFFF));
        break;
    case WM_TIMER:
        OnTimer(wParam);
        break;
    case WM_MOVE:
        // Coordinates are signed 16-bit halves of lParam. For example, 0xFFFF0005 gives x 5 and y
        // -1.
        OnMove(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
        break;
    case WM_CLOSE:
        OnClose();
        break;
    default:
        break;
    }
    currentMessage_ = outer;
    return result;
}

BOOL CWnd::OnCommand(UINT) { return 0; }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnClose() { Default(); }

LRESULT CWnd::Default() {
    // A dialog answers WM_CLOSE as a Cancel; everything else needs nothing here.
    if (currentMessage_ == WM_CLOSE && live(m_hWnd)) {
        // Any window that is not a dialog is simply destroyed on WM_CLOSE; all other messages
        // answer 0.
        if (dynamic_cast<CDialog*>(this)) return OnCommand(IDCANCEL);
        ::DestroyWindow(m_hWnd);
    }
    return 0;
}

// ---- data exchange ----

namespace {
// Null for a null exchange or dialog; each DDX function then does nothing for a missing control.
HWND control(CDataExchange* dx, int id) { return dx && dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr; }
}  // namespace

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
    HWND c = control(dx, id);
    if (!c) return;
    if (dx->m_bSaveAndValidate) value = c->text;
    else c->text = value;
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND c = control(dx, id);
    if (!c) return;
    if (dx->m_bSaveAndValidate) value = c->value;
    else c->value = value >= 0 && value < c->count ? value : -1;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND c = control(dx, id);
    if (!c) return;
    if (dx->m_bSaveAndValidate) value = c->value;
    else c->value = value ? 1 : 0;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& wnd) {
    HWND c = control(dx, id);
    // Only an unbound object is attached, so repeated UpdateData calls do not rebind it.
    if (c && !wnd.m_hWnd) wnd.Attach(c);
}

// ---- dialogs ----

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() {
    // The window is destroyed only if it is still bound to this dialog.
    if (live(m_hWnd) && m_hWnd->object == this) ::DestroyWindow(m_hWnd);
}

bool CDialog::CreateFromTemplate(UINT id, HWND owner, const std::u16string& className) {
    HMODULE module = AfxGetResourceHandle();
    if (!module) return false;
    auto it = module->dialogs.find(id);
    if (it == module->dialogs.end()) return false;
    // The dialog window is top-level and each control is a child of it, carrying the template's
    // id, kind and radio count.
    HWND window = createWindow(owner, true, className, it->second.caption);
    Attach(window);
    for (const DialogTemplate::Control& c : it->second.controls) {
        HWND item = createWindow(window, false, u"control", c.text);
        item->id = c.id;
        item->kind = c.kind;
        item->count = c.count;
        // Radio groups start with nothing selected; the other controls start at 0.
        item->value = c.kind == ControlKind::Radio ? -1 : 0;
    }
    // Reset so that a reused dialog object runs again, with Cancel as its default result.
    ended_ = false;
    result_ = IDCANCEL;
    return true;
}

// A modeless dialog gets no script, its owner is not disabled, and no dialog event is recorded.
BOOL CDialog::Create(UINT templateId, HWND parentWindow) {
    templateId_ = templateId;
    if (!CreateFromTemplate(templateId, parentWindow, u"#32770")) return 0;
    OnInitDialog();
    return 1;
}

INT_PTR CDialog::DoModal() {
    HWND owner = GetSafeOwner(parent_);
    if (!CreateFromTemplate(templateId_, owner, u"#32770")) {
        state().events.dialogs.emplace_back(templateId_, -1);
        return -1;
    }
    // The owner is disabled only if it was enabled, so an owner that was already disabled stays
    // disabled afterwards.
    const bool disableOwner = live(owner) && owner->enabled;
    if (disableOwner) ::EnableWindow(owner, 0);
    OnInitDialog();
    RunModalScript(templateId_);
    if (disableOwner) ::EnableWindow(owner, 1);
    ::DestroyWindow(m_hWnd);
    state().events.dialogs.emplace_back(templateId_, result_);
    return result_;
}

void CDialog::deliverTimerTicks() {
    // Posts one WM_TIMER for each registered timer, then has pumpMessages handle the queue for
    // this dialog.
    for (const Timer& timer : std::vector<Timer>(state().timers)) PostMessageW(timer.window, WM_TIMER, timer.id, 0);
    pumpMessages(m_hWnd);
}

void CDialog::RunModalScript(UINT scriptTemplate) {
    deliverTimerTicks();
    vexui::DialogScript script;
    // With no queued script the action list is empty, and the ending below sends IDCANCEL.
    const bool scripted = popScript(scriptTemplate, script);
    for (const vexui::ControlAction& action : script.actions) {
        if (ended_ || !live(m_hWnd)) break;
        HWND item = GetDlgItem(action.control);
        // Missing or disabled controls ignore actions; a Click on IDOK or IDCANCEL is still sent,
        // as Enter or Escape would be.
        const bool usable = live(item) && item->enabled;
        switch (action.kind) {
        case vexui::ControlAction::Set: {
            if (!usable || (item->kind != ControlKind::Check && item->kind != ControlKind::Radio)) break;
            const int value = item->kind == ControlKind::Check ? (action.value ? 1 : 0) : action.value;
            // Check values must be 0 or 1, and radio values must lie in [0, count). Setting the
            // current value sends nothing. For example, a radio group with id 1000 and count 3 set
            // to 2 stores 2 and sends WM_COMMAND 1002.
            if (value < 0 || value >= (item->kind == ControlKind::Check ? 2 : item->count) || value == item->value)
                break;
            item->value = value;
            // Clicking a button notifies its dialog with the button's id.
            const int clicked = item->kind == ControlKind::Radio ? action.control + value : action.control;
            SendMessageW(m_hWnd, WM_COMMAND, static_cast<WPARAM>(clicked), 0);
            break;
        }
        case vexui::ControlAction::Type:
            // Typing only changes the edit's text; no command is sent.
            if (usable && item->kind == ControlKind::Edit) item->text = action.text;
            break;
        case vexui::ControlAction::Click:
            if (usable || action.control == IDOK || action.control == IDCANCEL)
                SendMessageW(m_hWnd, WM_COMMAND, static_cast<WPARAM>(action.control), 0);
            break;
        }
        deliverTimerTicks();
    }
    // A script that did not end the dialog finishes with OK when it was queued with ok set,
    // otherwise with Cancel.
    if (!ended_ && live(m_hWnd)) SendMessageW(m_hWnd, WM_COMMAND, scripted && script.ok ? IDOK : IDCANCEL, 0);
    // If a handler refused that command, the run is still ended as a Cancel.
    if (!ended_) EndDialog(IDCANCEL);
    wipeScript(script);
}

BOOL CDialog::OnInitDialog() {
    // Pushes member values into the controls before the script runs.
    UpdateData(0);
    return 1;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return 1;
}

void CDialog::OnOK() {
    // UpdateData here always answers 1, so this reaches EndDialog(IDOK).
    if (!UpdateData(1)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Only records the result; the modal loop stops on ended_, and DoModal destroys the window.
void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
}

BOOL CDialog::OnCommand(UINT id) {
    if (id == IDOK) {
        OnOK();
        return 1;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return 1;
    }
    // 0 tells the caller that the command was not handled.
    return 0;
}

// ---- the save dialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName, DWORD flags,
                         const char16_t* filter, CWnd* parent)
    : CDialog(0, parent), openFileDialog_(openFileDialog) {
    m_ofn.Flags = flags;
    // Null arguments become empty strings; the title depends only on whether this is an open or a
    // save dialog.
    m_ofn.defaultExtension = defaultExtension ? defaultExtension : u"";
    m_ofn.fileName = fileName ? fileName : u"";
    m_ofn.filter = filter ? filter : u"";
    m_ofn.title = openFileDialog ? u"Open" : u"Save As";
}

BOOL CFileDialog::OnFileNameOK() { return 0; }

namespace {

bool hasExtension(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    const size_t dot = path.rfind(u'.');
    // The dot must come after the last slash and not directly after it. "a.txt" gives true;
    // "/x/.rc" gives false, because the slash is at 2 and the dot at 3.
    return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash + 1);
}

bool exists(const std::u16string& path, bool* isDirectory) {
    struct stat st;
    // Any stat failure counts as absent; isDirectory is written only on success.
    if (stat(vexplatform::toUtf8(path).c_str(), &st) != 0) return false;
    *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

}  // namespace

INT_PTR CFileDialog::DoModal() {
    State& s = state();
    HWND owner = GetSafeOwner(parent_);
    const bool withTemplate = (m_ofn.Flags & OFN_ENABLETEMPLATE) != 0;
    bool created = false;
    if (withTemplate) {
        // Failure to create records IDCANCEL as the save dialog's result.
        created = CreateFromTemplate(m_ofn.templateName, owner, u"#32770");
    } else {
        // Without a template the window has no controls, so clicks reach only the handlers.
        Attach(createWindow(owner, true, u"#32770", m_ofn.title));
        ended_ = false;
        created = true;
    }
    if (!created) {
        s.events.saveDialogResult = IDCANCEL;
        return IDCANCEL;
    }
    SetWindowText(m_ofn.title);
    OnInitDialog();
    deliverTimerTicks();
    // A copy, so that handlers changing the stored answers do not affect this run.
    const vexui::SaveAnswers answers = s.save;
    for (int click : answers.clicks) {
        if (!live(m_hWnd)) break;
        SendMessageW(m_hWnd, WM_COMMAND, static_cast<WPARAM>(click), 0);
        deliverTimerTicks();
    }
    int result = IDCANCEL;
    for (const std::u16string& answer : answers.paths) {
        if (!live(m_hWnd)) break;
        std::u16string name = answer.empty() ? m_ofn.fileName : answer;  // empty: the proposed name
        if (name.empty()) continue;
        // The default extension is cut to three characters. For example, "report" with the default
        // "html" becomes "report.htm".
        if (!hasExtension(name) && !m_ofn.defaultExtension.empty()) name += u"." + m_ofn.defaultExtension.substr(0, 3);
        bool isDirectory = false;
        const bool present = exists(name, &isDirectory);
        if (present && isDirectory) {  // the system dialog opens a folder instead
            print(m_ofn.title + u": " + name + u" is a folder");
            continue;
        }
        m_ofn.fileName = name;
        // A true answer refuses the name; ticks are delivered and the next answer is tried.
        if (OnFileNameOK()) {
            deliverTimerTicks();
            continue;
        }
        // The overwrite question applies only to save dialogs with the flag set when the file
        // exists; a "No" answer moves on to the next path.
        if ((m_ofn.Flags & OFN_OVERWRITEPROMPT) && present && !openFileDialog_) {
            print(m_ofn.title + u": " + name + u" already exists. Replace it? " + (answers.overwrite ? u"Yes" : u"No"));
            if (!answers.overwrite) continue;
        }
        result = IDOK;
        break;
    }
    // Closing with WM_CLOSE lets the handlers see it, which for a dialog reaches
    // OnCommand(IDCANCEL) through Default.
    if (result != IDOK && live(m_hWnd)) SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    ::DestroyWindow(m_hWnd);
    s.events.saveDialogResult = result;
    // A cancelled dialog leaves any earlier accepted path in place.
    if (result == IDOK) s.events.acceptedPath = m_ofn.fileName;
    return result;
}

// ---- controls ----

int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
// The answer of PBM_GETPOS, narrowed to int.
int CProgressCtrl::GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
