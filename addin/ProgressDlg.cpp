/*
 * Runs a modeless progress window with a bar and a percent label. While the window exists its
 * owner is disabled. Every path that destroys the window, including the destructor, goes through
 * DestroyWindow, which enables the owner again. SetPos pumps pending messages before moving the
 * bar, so the window keeps answering during long work.
 */
#include "addin/ProgressDlg.h"

#include <string>

#include "addin/ResourceIds.h"

CProgressDlg::CProgressDlg(UINT captionId)
    : CDialog(IDD_PROGRESS, nullptr), captionId(captionId ? captionId : IDS_PROGRESS_CAPTION) {}

CProgressDlg::~CProgressDlg() {
    // Goes through the override so that a disabled owner is enabled again.
    if (IsWindow(m_hWnd)) CProgressDlg::DestroyWindow();
}

BOOL CProgressDlg::CreateProgressWindow(CWnd* parent) {
    owner_ = CWnd::GetSafeOwner(parent);
    // The owner is disabled only if it was enabled, and ownerDisabled records this, so only an
    // owner disabled here is enabled again.
    if (owner_ && IsWindowEnabled(owner_)) {
        ::EnableWindow(owner_, 0);
        ownerDisabled = true;
    }
    if (Create(IDD_PROGRESS, owner_)) return 1;
    // If creation fails, the owner is given back its enabled state.
    if (ownerDisabled) ::EnableWindow(owner_, 1);
    ownerDisabled = false;
    return 0;
}

BOOL CProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // PBM_SETRANGE packs both bounds into 16 bits each.
    progressBar.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<unsigned>(lower), static_cast<unsigned>(upper)));
    progressBar.SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    progressBar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(lower), 0);
    std::u16string caption;
    AfxLoadString(captionId, caption);
    SetWindowText(caption);
    return 1;
}

void CProgressDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_BAR, progressBar);
}

void CProgressDlg::PumpMessages() {
    MSG msg;
    // Drains the whole queue; dialog keys go to this window first.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int CProgressDlg::SetPos(int position) {
    PumpMessages();
    // PBM_SETPOS answers the earlier position, which is handed back.
    const int previous = static_cast<int>(progressBar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0));
    UpdatePercent(position);
    return previous;
}

void CProgressDlg::UpdatePercent(int position) {
    const int span = upper - lower;
    // With lower 0, upper 200 and position 50 this gives 25%; an empty range shows 0%.
    const int percent = span != 0 ? (position - lower) * 100 / span : 0;
    // 100 is shown as is; any other value is shown modulo 100.
    const int shown = percent == 100 ? percent : percent % 100;
    const std::string digits = std::to_string(shown) + "%";
    const std::u16string text(digits.begin(), digits.end());
    HWND label = GetDlgItem(IDC_PERCENT);
    // The label is rewritten only when its text differs.
    if (GetWindowTextU16(label) != text) SetWindowTextW(label, text.c_str());
}

void CProgressDlg::OnCancel() {
    // A publish cannot be cancelled: the window stays and the work goes on.
}

BOOL CProgressDlg::DestroyWindow() {
    // The owner is enabled before the window goes, and the flag is cleared so a second call
    // enables nothing.
    if (ownerDisabled && owner_) ::EnableWindow(owner_, 1);
    ownerDisabled = false;
    return CDialog::DestroyWindow();
}
