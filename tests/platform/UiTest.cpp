/*
 * Checks a Windows and MFC style UI layer that reads resources from a plain text file, plays
 * queued scripts in place of a user, prints messages and progress to a stream and records what
 * happened in vexui::events(). The fixture resets that state, routes output to its own
 * ostringstream, writes and loads the resource file and makes it the current resource handle
 * before each test. TearDown resets again and clears the output stream and shell opening, so no
 * test leaks state into the next. Dialog tests go through TestDialog, which binds controls of
 * template 7 to fields and records every command id.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/text/WideText.h"
#include "platform/ui/UiMfc.h"
#include "platform/ui/UiScript.h"
#include "tests/testlib/TestSupport.h"

namespace {

std::u16string u16(const std::string& text) { return vexplatform::toUtf16(text); }

// Malformed lines sit among the valid ones, so loading must step over them; string 6 has padding
// that loads trimmed.
const char kResources[] =
    "string 5 = Five\\nlines\n"
    "string 6 =   spaced  \n"
    "string x = not an id\n"
    "control 7 1 radio 0 = no buttons\n"
    "dialog 7 = Test dialog\n"
    "control 7 10 edit = Name\n"
    "control 7 11 check = Flag\n"
    "control 7 12 radio 3 = Choice\n"
    "control 7 13 button = Enable\n"
    "control 7 14 progress = \n"
    "this line means nothing\n"
    "icon 9 = help\n";

// Loads the test resources and makes them current for the test.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexui::reset();
        // false marks the stream as not a terminal, so progress prints one line per change; the
        // terminal case is tested with true.
        vexui::setOutput(&output, false);
        vextest::writeFile(scratch.file("res.dat"), kResources);
        module = LoadLibraryW(u16(scratch.file("res.dat")).c_str());
        // A failed ASSERT in SetUp skips the test body.
        ASSERT_NE(module, nullptr);
        // Both AfxLoadString and dialog templates read from this handle; with a null handle a
        // dialog cannot be created.
        AfxSetResourceHandle(module);
    }
    void TearDown() override {
        vexui::reset();
        FreeLibrary(module);
        // The fixture's output stream dies with the fixture, so the layer must stop pointing at
        // it.
        vexui::setOutput(nullptr, false);
        vexui::setShellOpen(false);
    }

    vextest::ScratchDir scratch;
    std::ostringstream output;
    HMODULE module = nullptr;
};

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(7, nullptr) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ::EnableWindow(GetDlgItem(10), 0);
        return 1;
    }
    void DoDataExchange(CDataExchange* dx) override {
        // Binds edit 10 to name, check 11 to flag and the radio group starting at 12 to choice as
        // a zero-based index.
        DDX_Text(dx, 10, name);
        DDX_Check(dx, 11, flag);
        DDX_Radio(dx, 12, choice);
    }
    BOOL OnCommand(UINT id) override {
        commands.push_back(static_cast<int>(id));
        if (id == 13) ::EnableWindow(GetDlgItem(10), 1);
        return CDialog::OnCommand(id);
    }
    // These starting values show whether a cancelled dialog wrote anything back.
    std::u16string name = u"start";
    int flag = 0;
    int choice = 1;
    std::vector<int> commands;
};

using Action = vexui::ControlAction;

}  // namespace

TEST_F(UiTest, StringsComeFromTheResourceFile) {
    std::u16string text;
    EXPECT_TRUE(AfxLoadString(5, text));
    // The escaped \n in the resource text becomes a real newline.
    EXPECT_EQ(text, u"Five\nlines");
    EXPECT_TRUE(AfxLoadString(6, text));
    EXPECT_EQ(text, u"spaced");
    // On failure the output string is cleared, not left with the previous text.
    EXPECT_FALSE(AfxLoadString(404, text));
    EXPECT_EQ(text, u"");
    char16_t small[3];
    // A buffer of 3 holds two characters plus the terminator; the return counts characters copied.
    EXPECT_EQ(LoadStringW(module, 5, small, 3), 2);  // cut to fit
    EXPECT_EQ(std::u16string(small), u"Fi");
    EXPECT_NE(LoadIconW(module, 9), nullptr);
    EXPECT_EQ(LoadIconW(module, 10), nullptr);

    // A missing library gives null and empty texts; nothing fails.
    EXPECT_EQ(LoadLibraryW(u16(scratch.file("missing.dll")).c_str()), nullptr);
    // The buffer starts as x and zeros; a null module returns 0 and still terminates it.
    char16_t buffer[8] = {u'x'};
    EXPECT_EQ(LoadStringW(nullptr, 5, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(UiTest, MessageBoxPrintsCaptionAndTextAndKnowsTheStringId) {
    std::u16string text;
    AfxLoadString(5, text);
    // The box records string id 5 because its text matches that resource; free text records 0.
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), u"Publish RVX", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"free text", u"Other", MB_OK), IDOK);
    EXPECT_EQ(output.str(), "Publish RVX: Five\nlines\nOther: free text\n");
    ASSERT_EQ(vexui::events().messages.size(), 2u);
    EXPECT_EQ(vexui::events().messages[0].stringId, 5);
    EXPECT_EQ(vexui::events().messages[1].stringId, 0);
}

TEST_F(UiTest, ModalDialogPlaysItsScriptThroughDataExchange) {
    vexui::DialogScript script;
    script.actions = {
        Action{Action::Type, 10, 0, u"ignored while disabled"},
        Action{Action::Set, 11, 1, {}},
        Action{Action::Set, 12, 2, {}},
        Action{Action::Set, 12, 7, {}},  // no such button
        Action{Action::Click, 13, 0, {}},
        Action{Action::Type, 10, 0, u"typed"},
    };
    vexui::queueDialogScript(7, script);
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, u"typed");
    EXPECT_EQ(dialog.flag, 1);
    EXPECT_EQ(dialog.choice, 2);
    // Trace: Set 11 notifies 11, Set 12 to 2 notifies 14 (the third radio button), Set 12 to 7 and
    // both Types notify nothing, Click 13 notifies 13, and closing with OK gives IDOK.
    EXPECT_EQ(dialog.commands, (std::vector<int>{11, 14, 13, IDOK}));  // clicks notify with the button's id
    // DoModal destroys the window before returning.
    EXPECT_EQ(dialog.m_hWnd, nullptr);

    // No script left: the user closes it; the values stay.
    TestDialog second;
    // With no script queued the dialog closes as cancelled and data exchange does not write back.
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(second.name, u"start");

    // A script that ends in Cancel keeps the values too.
    vexui::DialogScript cancel;
    cancel.actions = {Action{Action::Set, 11, 1, {}}};
    cancel.ok = false;
    vexui::queueDialogScript(7, cancel);
    TestDialog third;
    EXPECT_EQ(third.DoModal(), IDCANCEL);
    // The scripted check is lost because a cancelled dialog keeps its fields.
    EXPECT_EQ(third.flag, 0);

    // Without its template the dialog cannot be created.
    AfxSetResourceHandle(nullptr);
    TestDialog missing;
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(UiTest, ProgressBarPrintsOneLinePerChange) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(7, nullptr));
    dialog.SetWindowText(u"Publishing");
    HWND bar = dialog.GetDlgItem(14);
    // Trace: 10 and 50 print, the repeated 50 is skipped, 99 prints, 120 is clamped to 100 and
    // prints, and the final 100 is unchanged and skipped.
    for (int position : {10, 50, 50, 99, 120, 100}) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    EXPECT_EQ(output.str(), "Publishing: 10%\nPublishing: 50%\nPublishing: 99%\nPublishing: 100%\n");
    EXPECT_EQ(vexui::events().progress, (std::vector<int>{10, 50, 99, 100}));
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 40, 0), 100);  // the previous position

    // On a terminal one line is redrawn, and closed when the bar goes.
    std::ostringstream tty;
    vexui::setOutput(&tty, true);
    // 40 was set before switching, so 60 is a change; the second 60 draws nothing. The bar is 30
    // cells wide, 18 of them filled for 60%.
    SendMessageW(bar, PBM_SETPOS, 60, 0);
    SendMessageW(bar, PBM_SETPOS, 60, 0);
    // Destroying the bar's window ends the redrawn line with a newline.
    dialog.DestroyWindow();
    EXPECT_EQ(tty.str(), "\rPublishing [##################............] 60%\n");
}

TEST_F(UiTest, TimersTickInModalLoopsAndDieWithTheirWindow) {
    struct TimerDialog : TestDialog {
        BOOL OnInitDialog() override {
            TestDialog::OnInitDialog();
            // Timer 1 every 50 ms; OnTimer adds the id, so ticks counts ticks of timer 1, and the
            // modal loop must deliver at least two before closing.
            SetTimer(1, 50);
            return 1;
        }
        void OnTimer(UINT_PTR id) override { ticks += static_cast<int>(id); }
        int ticks = 0;
    } dialog;
    vexui::DialogScript script;
    script.actions = {Action{Action::Set, 11, 1, {}}};
    vexui::queueDialogScript(7, script);
    dialog.DoModal();
    EXPECT_GE(dialog.ticks, 2);
    HWND gone = nullptr;
    EXPECT_EQ(KillTimer(gone, 1), 0);
    // After the dialog closed no timer message is left queued.
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, 0));
}

TEST_F(UiTest, EscapeReachesTheDialogAsCancel) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(7, nullptr));
    PostMessageW(dialog.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG msg;
    // IsDialogMessageW turns the Escape key into an IDCANCEL command; the loop drains the queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dialog.m_hWnd, &msg)) DispatchMessageW(&msg);
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDCANCEL}));
}

TEST_F(UiTest, FileDialogAppendsTheExtensionAndAsksBeforeReplacing) {
    struct Case {
        std::vector<std::u16string> paths;
        bool overwrite;
        int result;
        std::u16string accepted;
    };
    const std::u16string dir = u16(scratch.path());
    vextest::writeFile(scratch.file("old.RVX"), "x");
    ASSERT_EQ(mkdir(scratch.file("box.rvx").c_str(), 0755), 0);
    // paths are the successive names given in the save dialog and overwrite the answer to the
    // replace prompt; old.RVX exists, so old with the extension added asks that prompt, and
    // declining with no name left cancels.
    const Case cases[] = {
        {{u""}, false, IDOK, dir + u"/proposed.RVX"},                // the proposed name, extension added
        {{dir + u"/named.rvx"}, false, IDOK, dir + u"/named.rvx"},   // given with one
        {{dir + u"/old"}, false, IDCANCEL, u""},                     // exists, not replaced, nothing left
        {{dir + u"/old", dir + u"/new"}, false, IDOK, dir + u"/new.RVX"},
        {{dir + u"/old"}, true, IDOK, dir + u"/old.RVX"},
        {{dir + u"/box.rvx"}, true, IDCANCEL, u""},                  // a folder is no file name
        {{}, false, IDCANCEL, u""},
    };
    for (const Case& c : cases) {
        // Reset per case so acceptedPath belongs to this case alone.
        vexui::reset();
        vexui::SaveAnswers answers;
        answers.paths = c.paths;
        answers.overwrite = c.overwrite;
        vexui::setSaveAnswers(answers);
        const std::u16string proposed = dir + u"/proposed";
        CFileDialog dialog(0, u"RVX File", proposed.c_str(), OFN_OVERWRITEPROMPT, u"", nullptr);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(vexui::events().acceptedPath, c.accepted);
    }
}

TEST_F(UiTest, ReadOnlyMeansTheOwnerCannotWrite) {
    const std::string file = scratch.file("target.rvx");
    vextest::writeFile(file, "x");
    EXPECT_EQ(GetFileAttributesW(u16(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The read-only flag comes from the mode bits, not from whether the process can write.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);  // root can still write: the bit decides
    EXPECT_NE(GetFileAttributesW(u16(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(GetFileAttributesW(u16(scratch.file("none")).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u16(scratch.path()).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(UiTest, ShellOpenStartsTheOpenerOnlyWhenAllowed) {
    const std::string log = scratch.file("opened.txt");
    const std::string opener = scratch.file("opener");
    // The opener logs each argument in brackets, one per line, so splitting or rewriting of the
    // path shows in the log.
    vextest::writeFile(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log + "'; done\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);

    // Results of 32 or less mean failure; opening is off by default, so the opener does not run.
    EXPECT_LE(ShellExecuteW(nullptr, u"open", u"/tmp/a b.rvx", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_FALSE(std::ifstream(log).good());  // off unless asked

    vexui::setShellOpen(true, opener);
    EXPECT_GT(ShellExecuteW(nullptr, u"open", u"/tmp/a b; rm -rf x.rvx", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_GT(ShellExecuteW(nullptr, u"open", u"-n.rvx", nullptr, nullptr, SW_SHOWNORMAL), 32);
    // The path with spaces and a semicolon arrives as one argument, and a leading dash gets ./ so
    // it cannot read as an option.
    EXPECT_EQ(vextest::readText(log), "[/tmp/a b; rm -rf x.rvx]\n[./-n.rvx]\n");
    // Counts all three calls, the refused one included.
    EXPECT_EQ(vexui::events().opened.size(), 3u);
}

TEST_F(UiTest, HelpPrintsTheFileAndContext) {
    HtmlHelpW(nullptr, u"/opt/addin/Help/x.chm", HH_HELP_CONTEXT, 10002);
    EXPECT_EQ(output.str(), "Help: /opt/addin/Help/x.chm (context 10002)\n");
}

TEST_F(UiTest, WindowsAreFoundByClassAndTitle) {
    HWND main = CreateTopLevelWindow(u"Dialog", u"Pro/ENGINEER", RECT{0, 0, 100, 80});
    CreateTopLevelWindow(u"Other", u"Pro/ENGINEER", RECT{0, 0, 1, 1});
    EXPECT_EQ(FindWindowExW(GetDesktopWindow(), nullptr, u"Dialog", u"Pro/ENGINEER"), main);
    // Title must match in full; a prefix finds nothing.
    EXPECT_EQ(FindWindowExW(GetDesktopWindow(), nullptr, u"Dialog", u"Pro/E"), nullptr);
    EXPECT_TRUE(MoveWindow(main, 0, 0, 100, 70, 1));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(main, &rect));
    EXPECT_EQ(rect.bottom, 70);
    HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&u16));
    char16_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(self, path, MAX_PATH), 0u);
    // find returns the first match, so equal to size minus 14 means platform_tests occurs only at
    // the end of the path.
    EXPECT_EQ(std::u16string(path).find(u"platform_tests"), std::u16string(path).size() - 14);
}
