/*
 * Tests OnPublishCommand end to end against a scripted host session and scripted dialogs. They
 * cover refusals before the save dialog, the file name chosen, read-only and overwrite checks, and
 * what each road, drawing or model, hands its publisher. answer() queues the save dialog's
 * replies, allStubs() makes every road's publisher a StubPublisher, and run() calls the command.
 * The later tests drive CPreviewFileDlg, CDlgPublishOption and CDrawingOption directly with queued
 * dialog scripts and inspect their fields, the help calls and the repaint timer events that vexui
 * records.
 */
#include <sys/stat.h>

#include "addin/PublishCommand.h"
#include "addin/PublishDialogs.h"
#include "addin/ResourceIds.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;
using Action = vexui::ControlAction;

namespace {

class PublishCommandTest : public AddinTest {
protected:
    // The save dialog takes PATHS one per attempt: an empty string keeps the proposed name, and an
    // empty list makes it cancel. CLICKS are buttons pressed before it closes, and OVERWRITE
    // answers the replace question.
    void answer(std::vector<std::u16string> paths, std::vector<int> clicks = {}, bool overwrite = false) {
        vexui::SaveAnswers answers;
        answers.paths = std::move(paths);
        answers.clicks = std::move(clicks);
        answers.overwrite = overwrite;
        vexui::setSaveAnswers(answers);
    }
    // Tests that skip this leave the publishers unset, and the command then answers
    // IDS_ROAD_NOT_AVAILABLE before asking for a file.
    void allStubs() {
        Publishers().part = MakeStub;
        Publishers().assembly = MakeStub;
        Publishers().drawing = MakeStub;
    }
    // Calls the command entry point with zero and two null arguments.
    int run() { return OnPublishCommand(0, nullptr, nullptr); }
};

// Changes the host's mode when the road asks for it the second time.
class ModeChangingSession : public vexhost::ScriptedSession {
public:
    // The first ProModeCurrentGet is the command's own check and still sees the opened mode. The
    // second, the road's, is answered after the switch to sketch mode.
    int beforeCall(const char* function, const std::string& arguments) override {
        if (std::string(function) == "ProModeCurrentGet" && ++asked == 2) setMode(vexhost::kModeSketch);
        return ScriptedSession::beforeCall(function, arguments);
    }
    int asked = 0;
};

}  // namespace

TEST_F(PublishCommandTest, RefusesWithoutAModelOrWhenTheSaveFails) {
    allStubs();
    // Leaves the session without a current model, so the command stops before saving or opening a
    // dialog.
    session.clearWindow();
    run();
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_NO_CURRENT_MODEL});
    EXPECT_EQ(session.count("ProMdlSave"), 0);
    EXPECT_EQ(vexui::events().saveDialogResult, 0);  // no dialog
    EXPECT_EQ(output.str(), "Publish RVX: There is no current model to publish.\n");
    ASSERT_EQ(vexui::events().messages.size(), 1u);
    // With no model window the message box has no owner.
    EXPECT_FALSE(vexui::events().messages[0].owned);

    // Clears the recorded events so the second half is judged on its own.
    vexui::reset();
    open("DRW");
    // With the save failing, the command reports it and stops before the dialog, so no publisher
    // is made.
    session.failCall("ProMdlSave");
    run();
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_SAVE_FAILED});
    EXPECT_EQ(vexui::events().saveDialogResult, 0);
    EXPECT_EQ(StubPublisher::made, 0);
}

TEST_F(PublishCommandTest, OtherModesAreRefusedAfterTheSave) {
    allStubs();
    // "SEC" opens a mode the command refuses, but only after it has saved the model once.
    open("SEC");
    run();
    EXPECT_EQ(session.saves(), 1);
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_WRONG_MODE});
}

TEST_F(PublishCommandTest, RoadsWithoutPublisherSayTheyAreNotAvailable) {
    for (const char* type : {"DRW", "PRT", "ASM"}) {
        vexui::reset();
        open(type);
        answer({u""});
        run();
        EXPECT_EQ(messageIds(), std::vector<int>{IDS_ROAD_NOT_AVAILABLE}) << type;
        EXPECT_EQ(vexui::events().saveDialogResult, 0) << type;  // not asked for a file first
    }
}

TEST_F(PublishCommandTest, CancelCreatesNoPublisher) {
    allStubs();
    open("DRW");
    answer({});
    run();
    EXPECT_EQ(vexui::events().saveDialogResult, IDCANCEL);
    EXPECT_EQ(StubPublisher::made, 0);
    EXPECT_TRUE(messageIds().empty());
}

TEST_F(PublishCommandTest, DrawingRoadPublishesUnderTheChosenName) {
    allStubs();
    open("DRW", 3, 2);
    // Pressing IDC_OPTIONS opens the drawing options, whose queued script sets the sheet choice to
    // 0; it arrives in the publisher as allSheets 0.
    answer({u""}, {IDC_OPTIONS});
    vexui::DialogScript sheets;
    sheets.actions = {Action{Action::Set, IDC_SHEET_CHOICE, 0, {}}};
    vexui::queueDialogScript(IDD_DRAWING_OPTIONS, sheets);
    run();
    ASSERT_EQ(StubPublisher::made, 1);
    EXPECT_EQ(StubPublisher::lastPath, u16(path("plate.RVX")));  // proposed base name, extension added
    EXPECT_EQ(StubPublisher::lastOptions.allSheets, 0);
    // The script never touches this option, so 1 is the value it starts with here.
    EXPECT_EQ(StubPublisher::lastOptions.openAfterPublish, 1);
    EXPECT_TRUE(messageIds().empty());
    EXPECT_EQ(session.activations(), 1);  // the model's window gets the focus back
}

TEST_F(PublishCommandTest, ModelRoadPublishesNothingWhenTheModeChangedMeanwhile) {
    ModeChangingSession changing;
    vexhost::HostSession::setCurrent(&changing);
    // The changing session is made current before the model is opened, so every later host call
    // goes through it.
    open("PRT", 1, 1, &changing);
    allStubs();
    answer({u""});
    run();
    // The dialog still ends with IDOK; the changed mode is found only afterwards, and then nothing
    // is published and no message is shown.
    EXPECT_EQ(vexui::events().saveDialogResult, IDOK);
    EXPECT_EQ(StubPublisher::made, 0);
    EXPECT_TRUE(messageIds().empty());
}

TEST_F(PublishCommandTest, ModelRoadFailingModeQueryAfterTheDialog) {
    allStubs();
    answer({u""});
    // Only the road's own query (the second) fails.
    struct Second : vexhost::ScriptedSession {
        int beforeCall(const char* f, const std::string& a) override {
            // Failing the second query is reported as IDS_NO_CURRENT_MODEL, not as a mode or
            // publish error.
            if (std::string(f) == "ProModeCurrentGet" && ++n == 2) return vexhost::kHostError;
            return ScriptedSession::beforeCall(f, a);
        }
        int n = 0;
    } second;
    vexhost::HostSession::setCurrent(&second);
    open("ASM", 1, 1, &second);
    run();
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_NO_CURRENT_MODEL});
    EXPECT_EQ(StubPublisher::made, 0);
}

TEST_F(PublishCommandTest, ReadOnlyTargetShowsMessageAndKeepsTheDialogOpen) {
    allStubs();
    open("DRW");
    vextest::writeFile(path("locked.rvx"), "x");
    vextest::writeFile(path("notes.txt.rvx"), "x");
    vextest::writeFile(path("OLD.Rvx"), "x");
    // Read-only mode 0444 makes each existing target unwritable.
    for (const char* name : {"locked.rvx", "notes.txt.rvx", "OLD.Rvx"}) ASSERT_EQ(chmod(path(name).c_str(), 0444), 0);
    // Each answer is refused with a message while the dialog stays open for the next; once the
    // list runs out the dialog cancels. "notes.txt" is checked as notes.txt.rvx, and "OLD.Rvx"
    // gets no second extension.
    answer({u16(path("locked.rvx")), u16(path("notes.txt")), u16(path("OLD.Rvx"))});
    run();
    EXPECT_EQ(messageIds(), (std::vector<int>{IDS_READ_ONLY_TARGET, IDS_READ_ONLY_TARGET, IDS_READ_ONLY_TARGET}));
    ASSERT_FALSE(vexui::events().messages.empty());
    EXPECT_TRUE(vexui::events().messages[0].owned);  // owned by the dialog
    EXPECT_EQ(vexui::events().saveDialogResult, IDCANCEL);
    EXPECT_EQ(StubPublisher::made, 0);

    // A ".txt" name is tested with ".rvx" appended and published as chosen.
    vexui::reset();
    // free.txt.rvx does not exist, so the check passes and the name is published as typed, without
    // ".rvx".
    answer({u16(path("free.txt"))});
    run();
    ASSERT_EQ(StubPublisher::made, 1);
    EXPECT_EQ(StubPublisher::lastPath, u16(path("free.txt")));

    // An existing writable target: the overwrite question, then accepted.
    vexui::reset();
    vextest::writeFile(path("open.rvx"), "x");
    // Passing true answers Yes to the replace question; the count becomes 2 because
    // StubPublisher::made carries over from the publish above.
    answer({u16(path("open.rvx"))}, {}, true);
    run();
    EXPECT_EQ(StubPublisher::made, 2);
    EXPECT_NE(output.str().find("open.rvx already exists. Replace it? Yes"), std::string::npos);
}

TEST_F(PublishCommandTest, ModelOptionsKeepAPasswordOnlyWithItsCheckBox) {
    struct Case {
        std::vector<Action> actions;
        std::u16string password;
        int enabled;
    } cases[] = {
        {{Action{Action::Set, IDC_PASSWORD_CHECK, 1, {}}, Action{Action::Type, IDC_PASSWORD, 0, u"s\u00e9cret"}},
         u"s\u00e9cret", 1},
        {{Action{Action::Type, IDC_PASSWORD, 0, u"nope"}}, u"", 0},  // the edit starts disabled
        {{Action{Action::Set, IDC_PASSWORD_CHECK, 1, {}}, Action{Action::Type, IDC_PASSWORD, 0, u"typed"},
          Action{Action::Set, IDC_PASSWORD_CHECK, 0, {}}},
         u"", 0},
    };
    // Each case appends quality 2 and check B off to its actions; check A is never set, so it
    // keeps 1.
    for (const Case& c : cases) {
        CPreviewFileDlg dialog(0, u"RVX File", u"x", OFN_HIDEREADONLY, u"", nullptr);
        // Road 0 makes OnOptions open IDD_MODEL_OPTIONS, the dialog the script is queued for.
        dialog.road = 0;
        vexui::DialogScript script;
        script.actions = c.actions;
        script.actions.push_back(Action{Action::Set, IDC_QUALITY, 2, {}});
        script.actions.push_back(Action{Action::Set, IDC_CHECK_B, 0, {}});
        vexui::queueDialogScript(IDD_MODEL_OPTIONS, script);
        dialog.OnOptions();
        const PublishOptions options = dialog.GetOptions();
        EXPECT_EQ(options.password, c.password);
        EXPECT_EQ(options.passwordEnabled, c.enabled);
        EXPECT_EQ(options.quality, 2);
        EXPECT_EQ(options.checkB, 0);
        EXPECT_EQ(options.checkA, 1);
    }
}

TEST_F(PublishCommandTest, ModelOptionsReopenWithoutThePassword) {
    struct Probe : CDlgPublishOption {
        using CDlgPublishOption::CDlgPublishOption;
        BOOL OnInitDialog() override {
            CDlgPublishOption::OnInitDialog();
            HWND edit = GetDlgItem(IDC_PASSWORD);
            shownText = GetWindowTextU16(edit);
            editEnabled = IsWindowEnabled(edit);
            return 1;
        }
        std::u16string shownText = u"?";
        BOOL editEnabled = 1;
    };
    // Although it is built with the password "earlier", the dialog opens with an empty, disabled
    // edit and passwordEnabled 0, while quality 1 is kept.
    Probe probe(u"earlier", 1, 0, 0, 1, 0, 1, nullptr);
    EXPECT_EQ(probe.DoModal(), IDCANCEL);  // no script: cancelled
    EXPECT_EQ(probe.shownText, u"");
    EXPECT_FALSE(probe.editEnabled);
    EXPECT_EQ(probe.passwordEnabled, 0);
    EXPECT_EQ(probe.quality, 1);

    CPreviewFileDlg dialog(0, u"RVX File", u"x", OFN_HIDEREADONLY, u"", nullptr);
    dialog.road = 0;
    dialog.password = u"kept";
    dialog.passwordEnabled = 1;
    dialog.quality = 1;
    dialog.OnOptions();  // cancelled: everything stays
    EXPECT_EQ(dialog.password, u"kept");
    EXPECT_EQ(dialog.quality, 1);
    // An empty script accepts the dialog with OK exactly as it opened.
    vexui::queueDialogScript(IDD_MODEL_OPTIONS, vexui::DialogScript{});
    dialog.OnOptions();  // OK without typing: the password is gone
    EXPECT_EQ(dialog.password, u"");
    EXPECT_EQ(dialog.passwordEnabled, 0);
}

TEST_F(PublishCommandTest, DrawingOptionsStartFromTheCurrentChoice) {
    struct Probe : CDrawingOption {
        using CDrawingOption::CDrawingOption;
        // Reads the sheet-choice control right after initialisation, to see which button the
        // constructor's choice selected.
        BOOL OnInitDialog() override {
            CDrawingOption::OnInitDialog();
            shown = GetDlgItem(IDC_SHEET_CHOICE)->value;
            return 1;
        }
        int shown = -2;
    } dialog(nullptr, 1);
    vexui::DialogScript script;
    vexui::queueDialogScript(IDD_DRAWING_OPTIONS, script);
    // Accepting unchanged keeps the choice the dialog was built with, 1.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.shown, 1);  // the second button
    EXPECT_EQ(dialog.sheetChoice, 1);
    script.actions = {Action{Action::Set, IDC_SHEET_CHOICE, 0, {}}};
    vexui::queueDialogScript(IDD_DRAWING_OPTIONS, script);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.sheetChoice, 0);
}

TEST_F(PublishCommandTest, RepaintTimerSlowsWhileOptionsAreOpen) {
    allStubs();
    open("DRW");
    // Two presses of IDC_OPTIONS against one queued script: the first options dialog gets OK, the
    // second has no script and cancels.
    answer({u""}, {IDC_OPTIONS, IDC_OPTIONS});
    vexui::queueDialogScript(IDD_DRAWING_OPTIONS, vexui::DialogScript{});  // OK, then a Cancel
    run();
    std::vector<std::pair<bool, UINT>> timers;
    for (const vexui::TimerEvent& t : vexui::events().timers) timers.emplace_back(t.set, t.milliseconds);
    // A 50 ms timer runs with the save dialog. Each options dialog kills it and sets 500 ms, and
    // its close kills that and sets 50 ms again.
    const std::vector<std::pair<bool, UINT>> expected = {
        {true, 50}, {false, 0}, {true, 500}, {false, 0}, {true, 50},
        {false, 0}, {true, 500}, {false, 0}, {true, 50}};
    EXPECT_EQ(timers, expected);
    EXPECT_GE(session.repaints(), 3);  // timer ticks and the option dialog's destructor
    EXPECT_EQ(vexui::events().dialogs,
              (std::vector<std::pair<UINT, int>>{{IDD_DRAWING_OPTIONS, IDOK}, {IDD_DRAWING_OPTIONS, IDCANCEL}}));
}

TEST_F(PublishCommandTest, HelpButtonsNameTheHelpFileAndTopic) {
    const std::u16string file = AddinFolder() + u"Help/VexlonPublisher.chm";
    CPreviewFileDlg save(0, u"RVX File", u"x", OFN_HIDEREADONLY, u"", nullptr);
    CDlgPublishOption model(u"", 0, 1, 1, 0, 1, 1, nullptr);
    CDrawingOption drawing(nullptr, 1);
    save.OnHelp();
    model.OnHelp();
    drawing.OnHelp();
    // Each dialog names the same help file with its own context: save 10003, model options 10001,
    // drawing options 10002.
    const std::vector<std::pair<std::u16string, UINT_PTR>> expected = {
        {file, 10003}, {file, 10001}, {file, 10002}};
    EXPECT_EQ(vexui::events().help, expected);
    // Help calls are also written to the output with their context number.
    EXPECT_NE(output.str().find("Help/VexlonPublisher.chm (context 10003)"), std::string::npos);
}
