// vexhost: the stand-in CAD host. Opens a model, loads an add-in,
// calls its entry points, fires the notifications a host fires when a
// model window becomes active, asks the "PublishRVX" command whether it is
// available and runs it, answering its dialogs from the command line.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiScript.h"

namespace {

enum ExitCode {
    kExitPublished = 0,
    kExitMessage = 1,      // the add-in showed a message; its string id is printed
    kExitUsage = 2,
    kExitUnavailable = 3,  // the command is not offered for what the window shows
    kExitCancelled = 4,
    kExitFailed = 5,       // the add-in could not be loaded, or nothing was written
    kExitSheetsLeftOut = 6,  // published, with sheets left out; each is printed with its reason
};

constexpr const char* kCommand = "PublishRVX";
constexpr size_t kMaxPassword = 1024;

// Dialog templates and controls of the add-in that the answers address.
constexpr UINT kModelOptions = 130, kDrawingOptions = 104;
constexpr int kOptionsButton = 1005, kHelpButton = 1001, kSheetChoice = 1002, kQuality = 1008,
              kProperties = 1007, kPasswordCheck = 1011, kPassword = 1012, kOpenAfter = 1013;

const char kUsage[] =
    "usage: vexhost [options] [MODEL]\n"
    "Loads the add-in, shows MODEL in the host window and runs the PublishRVX\n"
    "command when it is available. MODEL is a model folder (vexmodel.txt: a\n"
    "drawing, a part or an assembly), an OBJ or STL file (a part) or a DXF\n"
    "file (a drawing of one sheet).\n"
    "  --addin PATH           the add-in library (default: the one built with vexhost)\n"
    "  --output PATH          answer the save dialog with PATH (default: the proposed name)\n"
    "  --overwrite            replace an existing file when asked\n"
    "  --cancel               cancel the save dialog\n"
    "  --sheets all|current   drawing options: publish all sheets or the current one\n"
    "  --quality 0|1|2        model options: tessellation quality\n"
    "  --no-properties        model options: leave out object properties\n"
    "  --password-file FILE   model options: package password, first line of FILE\n"
    "                         ('-' reads standard input); drawings take none\n"
    "  --open                 open the result afterwards with xdg-open\n"
    "  --press-help           press Help in the save dialog\n"
    "  --force                run the command even when it is not available\n"
    "  --trace                print every host call\n"
    "A sheet left out of a publish is printed as 'sheet N (FILE): REASON'.\n"
    "What a published sheet does not draw is printed, counted by kind, as\n"
    "'sheet N (FILE): not drawn: 12 ELLIPSE, 3 POINT', a texture left out\n"
    "as 'texture FILE left out: REASON' and an MTL file that cannot be read\n"
    "as 'materials FILE not read: REASON' (these three leave the status 0).\n"
    "exit status: 0 published, 1 message shown, 2 usage error, 3 command not\n"
    "available, 4 cancelled, 5 add-in not loadable or nothing written,\n"
    "6 published with sheets left out; interrupted by SIGINT or SIGTERM:\n"
    "130 or 143, after the publish's temporary files are removed; once the\n"
    "package is in place, the publish is no longer interrupted\n";

struct Options {
    std::string addin = VEX_DEFAULT_ADDIN;
    std::string model;
    std::string output;
    bool overwrite = false;
    bool cancel = false;
    int sheets = -1;
    int quality = -1;
    bool noProperties = false;
    std::string passwordFile;
    bool open = false;
    bool pressHelp = false;
    bool force = false;
    bool trace = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "vexhost: " << problem << "\n" << kUsage;
    std::exit(kExitUsage);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--addin") o.addin = value();
        else if (a == "--output") o.output = value();
        else if (a == "--overwrite") o.overwrite = true;
        else if (a == "--cancel") o.cancel = true;
        else if (a == "--sheets") {
            const std::string v = value();
            if (v != "all" && v != "current") usage("--sheets takes all or current");
            o.sheets = v == "all" ? 1 : 0;
        } else if (a == "--quality") {
            const std::string v = value();
            if (v != "0" && v != "1" && v != "2") usage("--quality takes 0, 1 or 2");
            o.quality = v[0] - '0';
        } else if (a == "--no-properties") o.noProperties = true;
        else if (a == "--password-file") o.passwordFile = value();
        else if (a == "--open") o.open = true;
        else if (a == "--press-help") o.pressHelp = true;
        else if (a == "--force") o.force = true;
        else if (a == "--trace") o.trace = true;
        else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(kExitPublished);
        } else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
        else if (o.model.empty()) o.model = a;
        else usage("more than one model");
    }
    return o;
}

// The first line of FILE ('-': standard input) as UTF-16. The text is never
// printed; the narrow copy is wiped.
std::u16string readPassword(const std::string& file) {
    std::string text;
    if (file == "-") {
        std::getline(std::cin, text);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) usage("cannot read the password file");
        std::getline(in, text);
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text.size() > kMaxPassword) {
        vexplatform::wipe(text);
        usage("the password must be 1 to 1024 bytes on one line");
    }
    std::u16string password = vexplatform::toUtf16(text);
    vexplatform::wipe(text);
    return password;
}

void answerDialogs(const Options& o, std::u16string& password) {
    vexui::SaveAnswers save;
    if (!o.cancel) save.paths.push_back(vexplatform::toUtf16(o.output));  // empty: the proposed name
    save.overwrite = o.overwrite;
    if (o.pressHelp) save.clicks.push_back(kHelpButton);
    const bool modelOptions = o.quality >= 0 || o.noProperties || !o.passwordFile.empty() || o.open;
    if (modelOptions || o.sheets >= 0) save.clicks.push_back(kOptionsButton);
    vexui::setSaveAnswers(save);

    using Action = vexui::ControlAction;
    if (modelOptions) {
        vexui::DialogScript script;
        if (o.quality >= 0) script.actions.push_back(Action{Action::Set, kQuality, o.quality, {}});
        if (o.noProperties) script.actions.push_back(Action{Action::Set, kProperties, 0, {}});
        script.actions.push_back(Action{Action::Set, kOpenAfter, o.open ? 1 : 0, {}});
        if (!password.empty()) {
            script.actions.push_back(Action{Action::Set, kPasswordCheck, 1, {}});
            script.actions.push_back(Action{Action::Type, kPassword, 0, password});
        }
        vexui::queueDialogScript(kModelOptions, script);
        vexplatform::wipe(script.actions.back().text);
    }
    if (o.sheets >= 0) {
        vexui::DialogScript script;
        script.actions.push_back(Action{Action::Set, kSheetChoice, o.sheets, {}});
        vexui::queueDialogScript(kDrawingOptions, script);
    }
    vexplatform::wipe(password);
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Set by the host once the add-in has told that its package is in place.
volatile sig_atomic_t gPackagePlaced = 0;

// An interrupted host ends with the shell's status for the signal. The add-in
// removes its temporary files first: its own handler runs before this one.
// Once the package is in place the publish has succeeded: it finishes and
// reports as it would have.
void onInterrupt(int signal) {
    if (gPackagePlaced) return;
    _exit(128 + signal);
}

void handleInterrupts() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
}

bool writtenSince(const std::u16string& path, time_t start) {
    struct stat st;
    return !path.empty() && stat(vexplatform::toUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_mtime >= start;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    handleInterrupts();
    const time_t start = std::time(nullptr) - 1;

    vexhost::FolderSession session;
    vexhost::HostSession::setCurrent(&session);
    session.setPlacedFlag(&gPackagePlaced);
    if (o.trace) session.setTrace(&std::cout);
    session.setWarnings(&std::cerr, "vexhost: ");
    std::u16string title = u"Pro/ENGINEER Wildfire 2.0";
    if (!o.model.empty()) {
        try {
            session.openPath(o.model);
        } catch (const std::exception& e) {
            std::cerr << "vexhost: " << e.what() << "\n";
            return kExitUsage;
        }
        title = vexplatform::toUtf16(session.shownModel()->name) + u" (Active) - " + title;
    }
    // The drawing road has no password option: a password given for a
    // drawing would silently not protect anything.
    if (!o.passwordFile.empty() && session.shownModel() && session.shownModel()->typeText == "DRW")
        usage("--password-file: drawings are published without a password");
    std::u16string password;
    if (!o.passwordFile.empty()) password = readPassword(o.passwordFile);
    // The host's main window, which the add-in refreshes when its command changes state.
    CreateTopLevelWindow(u"Dialog", title.c_str(), RECT{0, 0, 1280, 1024});

    const std::string addinPath = absolutePath(o.addin);
    session.setExecPath(addinPath);
    void* library = dlopen(addinPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::cerr << "vexhost: cannot load the add-in: " << dlerror() << "\n";
        return kExitFailed;
    }
    using Initialize = int (*)(int, char**, const char*, const char*, char16_t*);
    using Terminate = int (*)();
    auto initialize = reinterpret_cast<Initialize>(dlsym(library, "user_initialize"));
    auto terminate = reinterpret_cast<Terminate>(dlsym(library, "user_terminate"));
    if (!initialize || !terminate) {
        std::cerr << "vexhost: " << addinPath << " does not export user_initialize and user_terminate\n";
        dlclose(library);
        return kExitFailed;
    }

    char16_t errorText[80] = {0};
    char version[] = "vexhost";
    initialize(argc, argv, version, "1", errorText);

    // The model window becomes active: brackets around the activation, then
    // the notifications of the new mode and window.
    session.fireBrackets("ProCmdWinActivate", 1);
    session.fireBrackets("ProCmdWinActivate", 0);
    session.fireNotification(vexhost::kNotifyModeChange);
    session.fireNotification(vexhost::kNotifyWindowChange);
    session.fireNotification(vexhost::kNotifyWindowActivate);

    const int access = session.commandAccess(kCommand);
    const bool available = access == vexhost::kAccessAvailable;
    std::cerr << "vexhost: command " << kCommand << (available ? " available" : " not available") << "\n";

    answerDialogs(o, password);
    vexui::setShellOpen(o.open);
    if (available || o.force) session.runCommand(kCommand);

    terminate();
    // What the publish left out, and why it failed when it did: the sheets
    // left out and what the published ones do not draw, in sheet order.
    std::string failureReason;
    bool sheetsLeftOut = false;
    std::vector<std::pair<int, std::string>> sheetLines;
    for (const vexhost::PublishFailure& failure : session.publishFailures()) {
        if (failure.sheet == 0) {
            failureReason = failure.reason;
            continue;
        }
        sheetsLeftOut = true;
        sheetLines.emplace_back(failure.sheet, failure.file + "): " + failure.reason);
    }
    for (const vexhost::SheetNotDrawn& sheet : session.sheetsNotDrawn())
        sheetLines.emplace_back(sheet.sheet, sheet.file + "): not drawn: " + sheet.counts);
    std::stable_sort(sheetLines.begin(), sheetLines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& line : sheetLines) std::cerr << "vexhost: sheet " << line.first << " (" << line.second << "\n";
    // Textures left out do not change the status: the model is published.
    for (const vexhost::LeftOutTexture& texture : session.leftOutTextures())
        std::cerr << "vexhost: texture " << texture.file << " left out: " << texture.reason << "\n";
    const vexui::Events events = vexui::events();
    vexui::reset();
    dlclose(library);
    vexhost::HostSession::setCurrent(nullptr);

    if (!events.messages.empty()) {
        std::cerr << "vexhost: message " << events.messages.back().stringId;
        if (!failureReason.empty()) std::cerr << ": " << failureReason;
        std::cerr << "\n";
        return kExitMessage;
    }
    if (!available && !o.force) return kExitUnavailable;
    if (events.saveDialogResult != 1) {
        // Cancelled on request, or no answer could be taken (the dialog told why).
        std::cerr << (o.cancel ? "vexhost: cancelled\n" : "vexhost: the save dialog took no file name\n");
        return kExitCancelled;
    }
    if (!writtenSince(events.acceptedPath, start)) {
        std::cerr << "vexhost: nothing was written to " << vexplatform::toUtf8(events.acceptedPath) << "\n";
        return kExitFailed;
    }
    std::cerr << "vexhost: published " << vexplatform::toUtf8(events.acceptedPath)
              << (sheetsLeftOut ? " with sheets left out" : "") << "\n";
    return sheetsLeftOut ? kExitSheetsLeftOut : kExitPublished;
}
