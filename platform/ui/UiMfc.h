#pragma once

// The application-framework classes the add-in builds on: the application
// object with its module state, windows with a virtual message dispatch in
// place of message maps, dialogs with data exchange, the save dialog and
// the progress bar control.

#include <string>

#include "platform/ui/UiWindows.h"

class CWinApp;
class CWnd;

// Per-module state: which resource library dialogs and strings come from.
struct VEX_UI_API AFX_MODULE_STATE {
    HINSTANCE instance = nullptr;         // the code module itself
    HMODULE resourceHandle = nullptr;     // where resources are looked up
    CWinApp* app = nullptr;
};

VEX_UI_API AFX_MODULE_STATE* AfxGetModuleState();
VEX_UI_API HMODULE AfxGetResourceHandle();
VEX_UI_API void AfxSetResourceHandle(HMODULE module);
VEX_UI_API HINSTANCE AfxGetInstanceHandle();
VEX_UI_API CWnd* AfxGetMainWnd();
// Loads string ID from the current resource library; false (and empty) when absent.
VEX_UI_API bool AfxLoadString(UINT id, std::u16string& text);

// Makes a module's state current for a scope and restores the previous one.
class VEX_UI_API AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE();
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE afxManageState_(state)

class VEX_UI_API CWinApp {
public:
    explicit CWinApp(AFX_MODULE_STATE* moduleState);
    virtual ~CWinApp();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    AFX_MODULE_STATE* moduleState() const { return moduleState_; }

private:
    AFX_MODULE_STATE* moduleState_;
};

class VEX_UI_API CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The top-level owner a new window gets for PARENT: PARENT's top-level
    // window, or the application's main window when PARENT is null.
    static HWND GetSafeOwner(CWnd* parent);
    static CWnd* FromHandle(HWND window);

    virtual BOOL DestroyWindow();
    HWND GetDlgItem(int id) const;
    BOOL EnableWindow(BOOL enable);
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void Invalidate(BOOL erase = 1);
    void UpdateWindow();
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
    BOOL KillTimer(UINT_PTR id);
    int MessageBox(const std::u16string& text, const std::u16string& caption, UINT type);

    // Dispatch of one message to the handlers below (in place of a message map).
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(UINT id);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnMove(int x, int y);
    virtual void OnClose();
    // Binds this object to WINDOW (messages to WINDOW reach WindowProc).
    void Attach(HWND window);
    HWND Detach();

protected:
    // What the system does with a message nobody handles.
    LRESULT Default();

private:
    UINT currentMessage_ = 0;
};

class VEX_UI_API CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

VEX_UI_API void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
VEX_UI_API void DDX_Radio(CDataExchange* dx, int id, int& value);
VEX_UI_API void DDX_Check(CDataExchange* dx, int id, int& value);
VEX_UI_API void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class VEX_UI_API CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent);
    ~CDialog() override;

    // Runs the dialog modally; IDOK, IDCANCEL, or -1 when it cannot be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless, owned by PARENT_WINDOW; false when it cannot be created.
    BOOL Create(UINT templateId, HWND parentWindow);
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = 1);
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    BOOL OnCommand(UINT id) override;
    UINT templateId() const { return templateId_; }

protected:
    // Creates the window and controls of template ID under OWNER; false when the template is missing.
    bool CreateFromTemplate(UINT id, HWND owner, const std::u16string& className);
    // The modal loop: delivers timer ticks and plays the script of template TEMPLATE.
    void RunModalScript(UINT scriptTemplate);
    bool ended() const { return ended_; }
    void deliverTimerTicks();

    UINT templateId_;
    CWnd* parent_;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

enum : DWORD {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_ENABLETEMPLATE = 0x40,
};

struct OPENFILENAMEW {
    DWORD Flags = 0;
    UINT templateName = 0;  // child template id when OFN_ENABLETEMPLATE is set
    std::u16string title;
    std::u16string defaultExtension;
    std::u16string filter;
    std::u16string fileName;
};

class VEX_UI_API CFileDialog : public CDialog {
public:
    CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName, DWORD flags,
                const char16_t* filter, CWnd* parent);

    // Shows the dialog: the script's clicks, then each answered path in turn
    // until one is accepted (IDOK) or none is left (IDCANCEL).
    INT_PTR DoModal() override;
    std::u16string GetPathName() const { return m_ofn.fileName; }
    // Called when the user confirms a name; answers true to refuse it (the dialog stays open).
    virtual BOOL OnFileNameOK();

    OPENFILENAMEW m_ofn;

private:
    BOOL openFileDialog_;
};

class VEX_UI_API CProgressCtrl : public CWnd {
public:
    int SetPos(int position);
    int GetPos();
};
