#pragma once

// The modeless progress window of a publish: a bar and a percent label.
// Its owner, if any, is disabled while the window exists.

#include "platform/ui/UiMfc.h"

class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(UINT captionId = 0);
    ~CProgressDlg() override;

    BOOL CreateProgressWindow(CWnd* parent = nullptr);
    int SetPos(int position);
    void UpdatePercent(int position);
    void PumpMessages();
    BOOL DestroyWindow() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;

    CProgressCtrl progressBar;
    UINT captionId;
    int lower = 0;
    int upper = 100;
    int step = 10;
    bool ownerDisabled = false;

private:
    HWND owner_ = nullptr;
};
