/*
 * Tests the progress window made by CreateProgressWindow. They check its caption and percent
 * label, the positions SetPos records and prints, how an owner window is disabled and enabled
 * again, and that Escape leaves the window open. Each test creates the window, drives SetPos and
 * reads the results from the window text, vexui::events() and the fixture's output stream.
 */
#include "addin/ProgressDlg.h"
#include "addin/ResourceIds.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;

namespace {

class ProgressTest : public AddinTest {};

// Reads the label with id IDC_PERCENT, which SetPos sets to the position followed by "%".
std::u16string percentText(CProgressDlg& dialog) { return GetWindowTextU16(dialog.GetDlgItem(IDC_PERCENT)); }

}  // namespace

TEST_F(ProgressTest, ShowsPercentAndDrawsEachNewPosition) {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.CreateProgressWindow(nullptr));
    EXPECT_EQ(dialog.GetWindowText(), u"Publishing RVX");  // caption 202
    EXPECT_FALSE(dialog.ownerDisabled);  // no owner
    // The progress record checked below holds only 50, 99, 100 and 20, so setting 0 and repeating
    // 99 added no entry, although each still updates the label.
    struct Step {
        int position;
        std::u16string label;
    } steps[] = {{0, u"0%"}, {50, u"50%"}, {99, u"99%"}, {99, u"99%"}, {100, u"100%"}};
    for (const Step& s : steps) {
        dialog.SetPos(s.position);
        EXPECT_EQ(percentText(dialog), s.label);
    }
    // SetPos returns the position it replaces, which is 100 here, the last one set in the loop.
    EXPECT_EQ(dialog.SetPos(20), 100);  // the previous position
    EXPECT_EQ(vexui::events().progress, (std::vector<int>{50, 99, 100, 20}));
    // Each recorded position is also printed as the caption, a colon and the percent.
    EXPECT_EQ(output.str(), "Publishing RVX: 50%\nPublishing RVX: 99%\nPublishing RVX: 100%\nPublishing RVX: 20%\n");
}

TEST_F(ProgressTest, OwnerIsDisabledForTheLifeOfTheWindow) {
    // An empty CWnd subclass, so a raw top-level HWND can be attached and passed as the owner.
    struct Owner : CWnd {
    } owner;
    owner.Attach(CreateTopLevelWindow(u"Dialog", u"owner", RECT{0, 0, 10, 10}));
    {
        CProgressDlg dialog;
        ASSERT_TRUE(dialog.CreateProgressWindow(&owner));
        EXPECT_FALSE(IsWindowEnabled(owner.m_hWnd));
        // An explicit DestroyWindow must enable the owner at once, while the C++ object still
        // exists.
        dialog.DestroyWindow();
        EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
        EXPECT_FALSE(IsWindow(dialog.m_hWnd));
    }
    {
        CProgressDlg dialog;
        ASSERT_TRUE(dialog.CreateProgressWindow(&owner));
        EXPECT_FALSE(IsWindowEnabled(owner.m_hWnd));
    }  // destroyed by the destructor only
    EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));

    // Without its template the window is not created and the owner stays as it was.
    AfxSetResourceHandle(nullptr);
    CProgressDlg missing;
    EXPECT_FALSE(missing.CreateProgressWindow(&owner));
    EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
    EXPECT_FALSE(missing.ownerDisabled);
    AfxSetResourceHandle(addintest::VexlonAppResources());
}

TEST_F(ProgressTest, EscapeDoesNotCloseIt) {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.CreateProgressWindow(nullptr));
    PostMessageW(dialog.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    dialog.SetPos(30);  // pumps the pending messages
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    // The queue is empty, so SetPos took the posted key-down instead of leaving it pending.
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, 0));
    EXPECT_EQ(percentText(dialog), u"30%");
}
