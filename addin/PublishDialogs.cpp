/*
 * Runs the save dialog with its Options and Help buttons, and the model and drawing option dialogs
 * it opens. The save dialog holds the option values. The road field picks which option dialog
 * Options opens, and on OK the chosen values are copied back and returned by GetOptions. A timer
 * and the move handlers ask the host to repaint while these windows are up. The timer runs every
 * 50 ms and slows to 500 ms while an option dialog is open. Passwords are wiped when their holders
 * are destroyed.
 */
#include "addin/PublishDialogs.h"

#include "addin/AddinModule.h"
#include "addin/PublishCommand.h"
#include "addin/ResourceIds.h"
#include "platform/host/ProToolkit.h"

namespace {

constexpr UINT_PTR kRepaintTimerId = 1;
constexpr UINT kRepaintFast = 50;
constexpr UINT kRepaintSlow = 500;
constexpr const char16_t* kHelpFile = u"VexlonPublisher.chm";

// The help icon of the resource library, else the add-in's own.
void SetHelpIcon(CWnd& dialog) {
    // The help icon of the resource library comes first, and the add-in's own is the fallback.
    HICON icon = LoadIconW(AfxGetResourceHandle(), IDI_HELP);
    if (!icon) icon = LoadIconW(AfxGetInstanceHandle(), IDI_HELP);
    SendMessageW(dialog.GetDlgItem(IDC_HELP_BUTTON), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

void ShowHelp(UINT context) {
    ADDIN_MANAGE_STATE();
    // The help file is looked for in the "Help" folder next to the add-in's file.
    const std::u16string path = AddinFolder() + u"Help/" + kHelpFile;
    HtmlHelpW(nullptr, path.c_str(), HH_HELP_CONTEXT, context);
}

void RestartRepaintTimer(CWnd& dialog, UINT_PTR& timer, UINT milliseconds) {
    // The same timer id is used again, so only one repaint timer is ever running.
    dialog.KillTimer(timer);
    timer = dialog.SetTimer(kRepaintTimerId, milliseconds);
}

}  // namespace

// ---- save dialog ----

CPreviewFileDlg::CPreviewFileDlg(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName,
                                 DWORD flags, const char16_t* filter, CWnd* parent)
    : CFileDialog(openFileDialog, defaultExtension, fileName,
                  flags | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, parent) {
    // The child template adds the Options and Help buttons; overwrite prompting is always on.
    m_ofn.templateName = IDD_SAVE_CHILD;
    m_ofn.title = kMessageCaption;
}

// The password is wiped when the dialog goes away.
CPreviewFileDlg::~CPreviewFileDlg() { vexplatform::wipe(password); }

PublishOptions CPreviewFileDlg::GetOptions() const {
    PublishOptions options;
    options.password = password;
    options.quality = quality;
    options.checkA = checkA;
    options.checkB = checkB;
    options.passwordEnabled = passwordEnabled;
    options.openAfterPublish = openAfterPublish;
    options.allSheets = allSheets;
    return options;
}

BOOL CPreviewFileDlg::OnInitDialog() {
    ADDIN_MANAGE_STATE();
    CFileDialog::OnInitDialog();
    SetHelpIcon(*this);
    // The host is repainted every 50 ms while the dialog is open.
    repaintTimer = SetTimer(kRepaintTimerId, kRepaintFast);
    return 1;
}

BOOL CPreviewFileDlg::OnFileNameOK() {
    const std::u16string path = GetPathName();
    // The name is tested as it will be saved: "C:/out/a" is tested as "C:/out/a.rvx", and "a.RVX"
    // is tested unchanged.
    const std::u16string tested = EndsWithIgnoringCase(path, u".rvx") ? path : path + u".rvx";
    const DWORD attributes = GetFileAttributesW(tested.c_str());
    // A file that does not exist passes; only an existing read-only file is refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ShowPublishMessage(IDS_READ_ONLY_TARGET, this);
        return 1;  // not acceptable: the dialog stays open
    }
    return 0;
}

BOOL CPreviewFileDlg::OnCommand(UINT id) {
    if (id == IDC_OPTIONS) {
        OnOptions();
        return 1;
    }
    if (id == IDC_HELP_BUTTON) {
        OnHelp();
        return 1;
    }
    return CFileDialog::OnCommand(id);
}

void CPreviewFileDlg::OnOptions() {
    // The repaint slows while a modal option dialog is open, and is fast again after it closes.
    RestartRepaintTimer(*this, repaintTimer, kRepaintSlow);
    if (road == 0) {
        // The allSheets value passed in is not used by this dialog, and the password starts empty
        // in it.
        CDlgPublishOption dialog(password, quality, checkA, checkB, passwordEnabled, openAfterPublish, allSheets,
                                 nullptr);
        if (dialog.DoModal() == IDOK) {
            // A password is kept only while its check box is on.
            password = dialog.passwordEnabled ? dialog.GetPassword() : std::u16string();
            quality = dialog.quality;
            checkA = dialog.checkA;
            checkB = dialog.checkB;
            passwordEnabled = dialog.passwordEnabled;
            openAfterPublish = dialog.openAfterPublish;
        }
    } else if (road == 1) {
        CDrawingOption dialog(nullptr, allSheets);
        // Drawing options change only allSheets.
        if (dialog.DoModal() == IDOK) allSheets = dialog.sheetChoice;
    }
    RestartRepaintTimer(*this, repaintTimer, kRepaintFast);
}

void CPreviewFileDlg::OnHelp() { ShowHelp(kHelpSaveDialog); }

void CPreviewFileDlg::OnMove(int x, int y) {
    CFileDialog::OnMove(x, y);
    // Window id -1 is passed so the host repaints after the dialog moves.
    ProWindowRepaint(-1);
}

void CPreviewFileDlg::OnTimer(UINT_PTR id) {
    ProWindowRepaint(-1);
    CFileDialog::OnTimer(id);
}

void CPreviewFileDlg::OnClose() {
    // The repaint timer stops before the dialog closes.
    KillTimer(repaintTimer);
    CFileDialog::OnClose();
}

// ---- model options ----

CDlgPublishOption::CDlgPublishOption(const std::u16string&, int quality, int checkA, int checkB, int,
                                     int openAfterPublish, int, CWnd* parent)
    : CDialog(IDD_MODEL_OPTIONS, parent),
      quality(quality),
      checkA(checkA),
      checkB(checkB),
      openAfterPublish(openAfterPublish) {}

CDlgPublishOption::~CDlgPublishOption() {
    // The host is repainted once more as this dialog goes, and its password copy is wiped.
    ProWindowRepaint(-1);
    vexplatform::wipe(password);
}

BOOL CDlgPublishOption::OnInitDialog() {
    CDialog::OnInitDialog();
    ::EnableWindow(GetDlgItem(IDC_PASSWORD), 0);
    SetHelpIcon(*this);
    return 1;
}

void CDlgPublishOption::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PASSWORD, password);
    // The quality is the index of the chosen radio button in the group.
    DDX_Radio(dx, IDC_QUALITY, quality);
    DDX_Check(dx, IDC_CHECK_A, checkA);
    DDX_Check(dx, IDC_CHECK_B, checkB);
    DDX_Check(dx, IDC_PASSWORD_CHECK, passwordEnabled);
    DDX_Check(dx, IDC_OPEN_AFTER, openAfterPublish);
}

BOOL CDlgPublishOption::OnCommand(UINT id) {
    switch (id) {
    case IDOK:
        OnOkClicked();
        return 1;
    case IDC_PASSWORD_CHECK:
        OnPasswordCheck();
        return 1;
    case IDC_HELP_BUTTON:
        OnHelp();
        return 1;
    default:
        return CDialog::OnCommand(id);
    }
}

void CDlgPublishOption::OnOkClicked() {
    // The controls are read into the fields and then written back before the dialog closes.
    UpdateData(1);
    UpdateData(0);
    OnOK();
}

void CDlgPublishOption::OnPasswordCheck() {
    // The controls are read first so that passwordEnabled shows the check box's new state.
    UpdateData(1);
    ::EnableWindow(GetDlgItem(IDC_PASSWORD), passwordEnabled ? 1 : 0);
}

void CDlgPublishOption::OnHelp() { ShowHelp(kHelpModelOptions); }

void CDlgPublishOption::OnMove(int x, int y) {
    CDialog::OnMove(x, y);
    ProWindowRepaint(-1);
}

// ---- drawing options ----

CDrawingOption::CDrawingOption(CWnd* parent, int sheetChoice)
    : CDialog(IDD_DRAWING_OPTIONS, parent), sheetChoice(sheetChoice) {}

BOOL CDrawingOption::OnInitDialog() {
    CDialog::OnInitDialog();
    SetHelpIcon(*this);
    return 1;
}

void CDrawingOption::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Index of the chosen radio button: 0 means only the current sheet.
    DDX_Radio(dx, IDC_SHEET_CHOICE, sheetChoice);
}

BOOL CDrawingOption::OnCommand(UINT id) {
    switch (id) {
    case IDOK:
        OnOkClicked();
        return 1;
    case IDC_HELP_BUTTON:
        OnHelp();
        return 1;
    default:
        return CDialog::OnCommand(id);
    }
}

void CDrawingOption::OnOkClicked() {
    UpdateData(1);
    UpdateData(0);
    OnOK();
}

void CDrawingOption::OnHelp() { ShowHelp(kHelpDrawingOptions); }
