#pragma once

// The save dialog with its Options and Help buttons, and the two option
// dialogs it opens: model options (parts and assemblies) and drawing
// options. While they are open the host is asked to repaint its windows.

#include <string>

#include "addin/PublishOptions.h"
#include "platform/ui/UiMfc.h"

class CPreviewFileDlg : public CFileDialog {
public:
    CPreviewFileDlg(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName, DWORD flags,
                    const char16_t* filter, CWnd* parent);
    ~CPreviewFileDlg() override;

    PublishOptions GetOptions() const;

    BOOL OnInitDialog() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(UINT id) override;
    void OnOptions();
    void OnHelp();
    void OnMove(int x, int y) override;
    void OnTimer(UINT_PTR id) override;
    void OnClose() override;

    std::u16string password;
    int quality = 0;
    int checkA = 1;
    int checkB = 1;
    int passwordEnabled = 0;
    int openAfterPublish = 1;
    int allSheets = 1;
    UINT_PTR repaintTimer = 0;
    int road = -1;  // set by the road: 0 model options, 1 drawing options
};

class CDlgPublishOption : public CDialog {
public:
    CDlgPublishOption(const std::u16string& password, int quality, int checkA, int checkB, int passwordEnabled,
                      int openAfterPublish, int allSheets, CWnd* parent);
    ~CDlgPublishOption() override;

    std::u16string GetPassword() const { return password; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(UINT id) override;
    void OnOkClicked();
    void OnPasswordCheck();
    void OnHelp();
    void OnMove(int x, int y) override;

    std::u16string password;
    int quality;
    int checkA;
    int checkB;
    int passwordEnabled = 0;
    int openAfterPublish;
};

class CDrawingOption : public CDialog {
public:
    CDrawingOption(CWnd* parent, int sheetChoice);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(UINT id) override;
    void OnOkClicked();
    void OnHelp();

    int sheetChoice;
};
