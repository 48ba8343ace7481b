/*
 * Tests the add-in's entry points against a scripted host session. It checks the resource library
 * lookup, the order of user_initialize's registration calls, and how notifications and command
 * brackets switch commandAvailable. It also checks that user_terminate removes the three
 * notifications. Each test gets a fresh fixture session. TearDown terminates the add-in before the
 * base fixture detaches that session.
 */
#include "addin/AddinEntry.h"
#include "addin/VexlonApp.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;
using vexhost::kHostError;

namespace {

class AddinEntryTest : public AddinTest {
protected:
    void TearDown() override {
        // It must run while the session is still current, because the base TearDown sets it to
        // null.
        user_terminate();
        AddinTest::TearDown();
    }
    // Counts both the add and the remove calls, so zero means no availability switch was made.
    int accessAdds() const { return session.count("ProCmdAccessFuncAdd") + session.count("ProCmdAccessFuncRemove"); }
};

// Expected calls when a model is shown; without one, the third name (the mode query) is skipped.
const std::vector<std::string> kRegistration = {
    "ProWindowCurrentGet", "ProWindowMdlGet", "ProModeCurrentGet", "ProCmdActionAdd",
    "ProMenubarmenuPushbuttonAdd", "ProToolkitApplExecPathGet", "ProCmdIconSet", "ProCmdDesignate",
    "ProCmdAccessFuncAdd"};
// Three notifications, then two command lookups, each followed by a bracket registration.
const std::vector<std::string> kNotificationsAndBrackets = {
    "ProNotificationSet", "ProNotificationSet", "ProNotificationSet", "ProCmdCmdIdFind", "ProCmdBracketFuncAdd",
    "ProCmdCmdIdFind", "ProCmdBracketFuncAdd"};

// A is taken by value, so the constant vectors stay untouched.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(AddinEntryTest, LoadsTheResourceLibraryBesideTheAddin) {
    EXPECT_NE(VexlonApp().resourceLibrary, nullptr);
    const std::u16string path = VexlonApp().GetResourceLibraryPath();
    EXPECT_EQ(path, AddinFolder() + u"RVXPublisherRes.dll");
    std::u16string text;
    EXPECT_TRUE(AfxLoadString(202, text));
    // The add-in depends on every one of these string ids loading from the library.
    for (UINT id : {301u, 302u, 303u, 304u, 305u, 306u, 307u, 308u, 309u}) EXPECT_TRUE(AfxLoadString(id, text)) << id;
}

TEST_F(AddinEntryTest, RegistersInOrderWithNoModelShown) {
    session.clearWindow();
    session.setExecPath("/opt/vexlon/libaddin.so");
    EXPECT_EQ(user_initialize(0, nullptr, "", "", nullptr), 0);
    // The window shows no model: the mode is not asked.
    auto expected = kRegistration;
    // Index 2 is ProModeCurrentGet.
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(session.callNames(), concat(expected, kNotificationsAndBrackets));
    EXPECT_FALSE(commandAvailable);
    EXPECT_EQ(session.commandAccess("PublishRVX"), vexhost::kAccessUnavailable);
    EXPECT_EQ(session.iconPath(), "/opt/vexlon/resource/publishrvx.gif");
    EXPECT_EQ(session.menuButton(), "File.PublishRVX");
    EXPECT_EQ(messageFileName, u"menusmsg.txt");
    // With the mode query absent, index 2 is the action and index 3 the menu button. Index 12 is
    // the first bracket: eight registrations (0 to 7), three notifications (8 to 10) and a lookup
    // (11) come before it.
    const auto& action = session.calls()[2];
    EXPECT_EQ(action.arguments, "\"PublishRVX\", function, 0, function, 0, 0, out");
    EXPECT_EQ(session.calls()[3].arguments,
              "\"File\", \"PublishRVX\", \"PublishTIP\", \"PublishHLP\", \"File.psh_save\", 0, 3, u\"menusmsg.txt\"");
    EXPECT_EQ(session.calls()[12].arguments, "1, function, \"gProCmdWinClose\", 0");
}

TEST_F(AddinEntryTest, RegistersAvailableWhileADrawingIsActive) {
    open("DRW");
    user_initialize(0, nullptr, "", "", nullptr);
    auto expected = kRegistration;
    // When a drawing is active, the command switches to available by removing its access function
    // and adding another.
    expected.insert(expected.end(), {"ProCmdAccessFuncRemove", "ProCmdAccessFuncAdd"});
    EXPECT_EQ(session.callNames(), concat(expected, kNotificationsAndBrackets));
    EXPECT_TRUE(commandAvailable);
    EXPECT_EQ(session.activeAccessFunctions("PublishRVX"), 1);
    EXPECT_EQ(session.commandAccess("PublishRVX"), vexhost::kAccessAvailable);
    EXPECT_EQ(session.repaints(), 0);  // no refresh at registration
}

TEST_F(AddinEntryTest, InitializeAnswersZeroWhenEveryHostCallFails) {
    // Every registration and notification call fails, yet initialisation still answers 0.
    for (const char* name : {"ProWindowCurrentGet", "ProWindowMdlGet", "ProModeCurrentGet", "ProCmdActionAdd",
                             "ProMenubarmenuPushbuttonAdd", "ProToolkitApplExecPathGet", "ProCmdIconSet",
                             "ProCmdDesignate", "ProCmdAccessFuncAdd", "ProCmdAccessFuncRemove", "ProNotificationSet",
                             "ProCmdCmdIdFind", "ProCmdBracketFuncAdd"})
        session.failCall(name);
    EXPECT_EQ(user_initialize(0, nullptr, "", "", nullptr), 0);
    session.clearFailures();
    // The failing code -7 is returned, but all three removals are still attempted.
    session.failCall("ProNotificationUnset", -7);
    EXPECT_EQ(user_terminate(), -7);
    EXPECT_EQ(session.callNames("ProNotificationUnset").size(), 3u);
}

TEST_F(AddinEntryTest, TerminateRemovesTheNotificationsInOrder) {
    open("DRW");
    user_initialize(0, nullptr, "", "", nullptr);
    session.clearCalls();
    EXPECT_EQ(user_terminate(), 0);
    // Exactly three calls means termination does nothing but unset the notifications.
    ASSERT_EQ(session.calls().size(), 3u);
    EXPECT_EQ(session.calls()[0].arguments, "41");
    EXPECT_EQ(session.calls()[1].arguments, "18");
    EXPECT_EQ(session.calls()[2].arguments, "24");
    EXPECT_FALSE(session.hasNotification(41));
}

TEST_F(AddinEntryTest, NotificationsFollowModeAndWindow) {
    open("DRW");
    user_initialize(0, nullptr, "", "", nullptr);
    // The host's main window, refreshed by every switch.
    HWND main = CreateTopLevelWindow(u"Dialog", u"plate (Active) - Pro/ENGINEER Wildfire 2.0", RECT{0, 0, 800, 600});

    session.clearCalls();
    EXPECT_EQ(session.fireNotification(41), 0);  // already available: no command calls
    EXPECT_EQ(accessAdds(), 0);

    // Sketch mode is not publishable, so the next notification switches to unavailable.
    session.setMode(vexhost::kModeSketch);
    session.clearCalls();
    session.fireNotification(41);
    EXPECT_FALSE(commandAvailable);
    EXPECT_EQ(session.callNames("ProCmd"), (std::vector<std::string>{"ProCmdAccessFuncRemove", "ProCmdAccessFuncAdd"}));
    EXPECT_EQ(session.commandAccess("PublishRVX"), vexhost::kAccessUnavailable);
    RECT rect;
    GetWindowRect(main, &rect);
    EXPECT_EQ(rect.bottom, 600);  // shrunk by 10 and restored
    int moves = 0;
    // One WM_MOVE comes from the shrink and one from the restore.
    for (MSG msg; PeekMessageW(&msg, main, WM_MOVE, WM_MOVE, PM_REMOVE);) ++moves;
    EXPECT_EQ(moves, 2);

    // Window change: the model type decides; a drawing is publishable.
    session.clearCalls();
    session.fireNotification(18);
    EXPECT_TRUE(commandAvailable);
    session.clearWindow();
    session.clearCalls();
    EXPECT_EQ(session.fireNotification(24), 0);  // no model: nothing changes
    EXPECT_TRUE(commandAvailable);
    EXPECT_EQ(accessAdds(), 0);
    open("SEC");
    session.fireNotification(24);
    EXPECT_FALSE(commandAvailable);
    // After SEC left the command unavailable, a failed type query must keep it that way.
    open("PRT");
    session.failCall("ProMdlTypeGet");
    session.fireNotification(18);
    EXPECT_FALSE(commandAvailable);  // a failed query changes nothing
}

TEST_F(AddinEntryTest, BracketsOfActivateAndClose) {
    open("ASM");
    user_initialize(0, nullptr, "", "", nullptr);
    ASSERT_TRUE(commandAvailable);
    session.clearCalls();
    // With flag 0, the activate bracket neither calls the host nor changes availability.
    EXPECT_EQ(session.fireBrackets("ProCmdWinActivate", 0), 1);
    EXPECT_TRUE(commandAvailable);
    EXPECT_EQ(session.calls().size(), 0u);
    EXPECT_EQ(session.fireBrackets("ProCmdWinActivate", 1), 1);
    EXPECT_FALSE(commandAvailable);
    EXPECT_EQ(session.fireBrackets("ProCmdWinActivate", 1), 1);  // switches without looking
    // One add from each flag-1 activate since clearCalls, so the second one also switched.
    EXPECT_EQ(session.count("ProCmdAccessFuncAdd"), 2);

    // Closing with flag 1 checks the shown model again; an assembly is publishable.
    EXPECT_EQ(session.fireBrackets("ProCmdWinClose", 1), 1);  // a model shown in assembly mode
    EXPECT_TRUE(commandAvailable);
    session.clearWindow();
    EXPECT_EQ(session.fireBrackets("ProCmdWinClose", 0), 1);
    EXPECT_FALSE(commandAvailable);
    session.clearCalls();
    EXPECT_EQ(session.fireBrackets("ProCmdWinClose", 0), 1);  // already unavailable: nothing
    EXPECT_EQ(accessAdds(), 0);
}

TEST_F(AddinEntryTest, RefreshWithoutAMatchingWindowDoesNothing) {
    open("DRW");
    HWND other = CreateTopLevelWindow(u"Dialog", u"Something else", RECT{0, 0, 50, 50});
    // A window whose title lacks the host's name is never chosen, so the refresh posts nothing to
    // it.
    EXPECT_EQ(FindHostMainWindow(), nullptr);
    RefreshHostMainWindow();
    EXPECT_FALSE(PeekMessageW(nullptr, other, 0, 0, 0));
    HWND generic = CreateTopLevelWindow(u"Dialog", u"Pro/ENGINEER", RECT{0, 0, 50, 50});
    EXPECT_EQ(FindHostMainWindow(), generic);
    // With both present, the window titled with the model's name is returned.
    HWND named = CreateTopLevelWindow(u"Dialog", u"plate (Active) - Pro/ENGINEER", RECT{0, 0, 50, 50});
    EXPECT_EQ(FindHostMainWindow(), named);
}
