#pragma once

// The stand-in host's session: the models it has open, the window showing
// one of them, its configuration options, and everything an add-in
// registered (commands, access functions, notifications, brackets).
// The toolkit functions of ProToolkit.h forward to the current session.
// The host program drives the other side: it fires notifications and
// brackets, asks a command's access function and runs the command.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/ProToolkit.h"

namespace vexhost {

struct SheetData {
    int units = kSheetUnitsMillimetres;
    double width = 0.0;
    double height = 0.0;
    // Copied by a DXF export of this sheet (relative to the model's folder,
    // or absolute; empty: a minimal DXF); the export fails when it is not a
    // regular file of 1 byte to kMaxSheetFileBytes.
    std::string dxfFile;
    // Copied by a print of this sheet when it is a JPEG image; otherwise, and
    // when empty, the print is a plain JPEG.
    std::string jpegFile;
};

constexpr size_t kMaxSheetFileBytes = size_t(1) << 30;
constexpr size_t kMaxThumbnailBytes = size_t(16) << 20;

// What an add-in told the host about a publish: a sheet it left out, or
// (sheet 0) why the publish failed as a whole.
struct PublishFailure {
    int sheet = 0;
    std::string file;
    std::string reason;
};

// A texture file an add-in left out of a publish, and why.
struct LeftOutTexture {
    std::string file;
    std::string reason;
};

// What a published sheet does not draw, as an add-in counted it.
struct SheetNotDrawn {
    int sheet = 0;
    std::string file;
    std::string counts;
};

struct Solid;
class ModelSpace;

struct HostModel {
    std::string name;        // without type
    std::string typeText;    // "DRW", "PRT", "ASM", ...
    std::string directory;   // ends in '/'
    int version = 1;
    std::vector<SheetData> sheets;  // drawings only
    int currentSheet = 1;
    std::shared_ptr<Solid> solid;   // parts and assemblies (Model3D.h); none: an empty one
};

class VEX_HOST_API HostSession {
public:
    HostSession();
    virtual ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // The session the toolkit functions use (one per process).
    static HostSession* current();
    static void setCurrent(HostSession* session);

    // ---- host side ----
    // Host calls are printed here ("host: Name(arguments) = result").
    void setTrace(std::ostream* trace) { trace_ = trace; }
    // What the host tells its user about the model's files (a thumbnail it
    // did not take) is printed here, one line each after PREFIX, and kept.
    // Why an export failed goes with the add-in's note of the sheet it left
    // out (noteFailure).
    void setWarnings(std::ostream* warnings, const std::string& prefix) {
        warningStream_ = warnings;
        warningPrefix_ = prefix;
    }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Set to 1, from outside any signal handler, once an add-in has told
    // that its package is in place (notePlaced): a handler of the host
    // program's reads it.
    void setPlacedFlag(volatile sig_atomic_t* flag) { placedFlag_ = flag; }
    // Opens MODEL and shows it in the window; returns its handle.
    ProMdl openModel(const HostModel& model);
    // The window shows no model any more (the models stay in session).
    void clearWindow();
    // Forces the mode the host reports (otherwise the shown model's mode).
    void setMode(int mode) { modeOverride_ = mode; hasModeOverride_ = true; }
    void setExecPath(const std::string& path) { execPath_ = path; }
    void setOption(const std::string& name, const std::string& value);
    std::string option(const std::string& name) const;
    const HostModel* shownModel() const;

    // Fires a notification; the callback's answer, or kHostNotFound when none is set.
    int fireNotification(int notification);
    // Runs the brackets registered on host command NAME.
    int fireBrackets(const std::string& hostCommand, int entering);
    // The access state of command NAME as the user sees it: the last access
    // function added decides, else the action's own; kHostNotFound without such a command.
    int commandAccess(const std::string& name);
    // Runs command NAME's action; kHostNotFound without such a command.
    int runCommand(const std::string& name);
    bool hasNotification(int notification) const { return notifications_.count(notification) != 0; }
    int activeAccessFunctions(const std::string& name) const;

    // Parts, assemblies and their components (ModelSpace.h).
    ModelSpace& space() { return *space_; }
    const HostModel* shownModelOf(ProWindowId window) const { return window == kMainWindowId ? shown_ : nullptr; }

    // ---- toolkit side (ProToolkit.cpp) ----
    // Whether the hooks below get the arguments of a call of FUNCTION as
    // text (otherwise ""): while tracing. Formatting them costs more than
    // most calls do, so a session asks only for what it looks at.
    virtual bool wantsArguments(const char* function) const;
    // Called before every toolkit call; a non-zero answer makes the call fail with it.
    virtual int beforeCall(const char* function, const std::string& arguments);
    // Called after every toolkit call with its result.
    virtual void afterCall(const char* function, const std::string& arguments, int result);

    int windowCurrent(ProWindowId* window);
    int windowModel(ProWindowId window, ProMdl* model);
    int mode(ProMode* mode);
    int modelType(ProMdl model, ProMdlType* type);
    int modelCurrent(ProMdl* model);
    int modelName(ProMdl model, ProName name);
    int modelSave(ProMdl model);
    int windowRepaint(ProWindowId window);
    int modelData(ProMdl model, ProMdldata* data);
    int modelWindow(ProMdl model, ProWindowId* window);
    int windowActivate(ProWindowId window);
    int execPath(ProPath path);

    int actionAdd(const char* name, uiCmdCmdActFn action, uiCmdAccessFn access, uiCmdCmdId* command);
    int menuButtonAdd(const char* menu, const char* button, uiCmdCmdId command);
    int iconSet(uiCmdCmdId command, const char* iconPath);
    int designate(uiCmdCmdId command);
    int accessAdd(uiCmdCmdId command, uiCmdAccessFn access, uiCmdAccessId* id);
    int accessRemove(uiCmdCmdId command, uiCmdAccessId id);
    int notificationSet(int notification, ProNotifyFunction callback);
    int notificationUnset(int notification);
    int commandFind(const char* name, uiCmdCmdId* command);
    int bracketAdd(uiCmdCmdId command, uiCmdCmdBktFn bracket, const char* name);

    int sheetCurrentGet(ProMdl drawing, int* sheet);
    int sheetCurrentSet(ProMdl drawing, int sheet);
    int sheetsCount(ProMdl drawing, int* count);
    int sheetInfo(ProMdl drawing, int sheet, ProDrawingSheetInfo* info);
    int configGet(const char16_t* name, ProLine value);
    int configSet(const char16_t* name, const char16_t* value);
    int outputFileWrite(ProMdl model, const char16_t* path, int outputType);
    int print(ProWindowId window, const ProPrintPrinterOpts* printer);
    int sheetFile(ProMdl drawing, int sheet, ProPath name);
    int noteFailure(int sheet, const char16_t* file, const char16_t* reason);
    int notePlaced(const char16_t* path);
    int noteTextureLeftOut(const char16_t* file, const char16_t* reason);
    int noteNotDrawn(int sheet, const char16_t* file, const char16_t* counts);

    // What happened, for tests and the host program.
    int saves() const { return saves_; }
    int repaints() const { return repaints_; }
    int activations() const { return activations_; }
    const std::string& iconPath() const { return iconPath_; }
    std::string menuButton() const { return menuButton_; }
    const std::vector<PublishFailure>& publishFailures() const { return failures_; }
    // Why the last export of SHEET failed; empty when it did not.
    std::string exportFailure(int sheet) const;
    const std::vector<LeftOutTexture>& leftOutTextures() const { return leftOutTextures_; }
    const std::vector<SheetNotDrawn>& sheetsNotDrawn() const { return sheetsNotDrawn_; }

private:
    struct Command {
        std::string name;
        uiCmdCmdActFn action = nullptr;
        uiCmdAccessFn ownAccess = nullptr;
        std::vector<std::pair<uiCmdAccessId, uiCmdAccessFn>> access;  // in order added
        bool hostCommand = false;
        std::vector<uiCmdCmdBktFn> brackets;
    };

    HostModel* model(ProMdl handle);
    HostModel* drawing(ProMdl handle);
    Command* command(uiCmdCmdId id);
    uiCmdCmdId findCommand(const std::string& name) const;

    std::vector<std::unique_ptr<HostModel>> models_;
    std::unique_ptr<ModelSpace> space_;
    HostModel* shown_ = nullptr;
    bool hasModeOverride_ = false;
    int modeOverride_ = kModeNone;
    std::string execPath_;
    std::map<std::u16string, std::u16string> options_;
    std::vector<Command> commands_;  // id = index + 1
    int nextAccessId_ = 1;
    std::map<int, ProNotifyFunction> notifications_;
    std::ostream* trace_ = nullptr;
    int saves_ = 0;
    int repaints_ = 0;
    int activations_ = 0;
    std::string iconPath_;
    std::string menuButton_;
    std::ostream* warningStream_ = nullptr;
    std::string warningPrefix_;
    std::vector<std::string> warnings_;

    std::vector<PublishFailure> failures_;
    std::map<int, std::string> exportFailures_;  // by sheet
    volatile sig_atomic_t* placedFlag_ = nullptr;
    std::vector<LeftOutTexture> leftOutTextures_;
    std::vector<SheetNotDrawn> sheetsNotDrawn_;

protected:
    // Tells the user TEXT as setWarnings says.
    void warn(const std::string& text);
};

// A session whose model is a folder: "vexmodel.txt" (key = value lines:
// type, name, version, sheets, current sheet, sheet units, sheet N units,
// mode, option NAME), and per sheet N the files "sheetN.dxf" and,
// optionally, "sheetN.jpg" that the host writes when it exports or prints
// that sheet. Parts and assemblies take more keys (ModelFiles.h).
class VEX_HOST_API FolderSession : public HostSession {
public:
    FolderSession() = default;
    // Opens the model of FOLDER; throws std::runtime_error naming the
    // file, line and fault when the folder holds no readable model.
    ProMdl openFolder(const std::string& folder);
    // Opens a model folder, an OBJ or STL file (a part) or a DXF file (a
    // drawing of one sheet); see ModelFiles.h.
    ProMdl openPath(const std::string& path);
};

constexpr const char* kModelFileName = "vexmodel.txt";

// Reads the model file of FOLDER (see FolderSession); throws std::runtime_error.
VEX_HOST_API HostModel readModelFolder(const std::string& folder, std::map<std::string, std::string>* options,
                                       int* mode);

// A session for tests: records every toolkit call with its arguments and
// fails the calls it is told to fail.
class VEX_HOST_API ScriptedSession : public HostSession {
public:
    // Without RECORD, calls are recorded without their arguments, which are
    // then formatted only for a trace and for failures set by arguments.
    void recordArguments(bool record) { recordArguments_ = record; }
    struct Call {
        std::string function;
        std::string arguments;
        int result = 0;
    };

    // Every later call of FUNCTION fails with RESULT (times < 0: always);
    // with ARGUMENTS, only the calls traced with exactly those arguments.
    void failCall(const std::string& function, int result = kHostError, int times = -1,
                  const std::string& arguments = std::string());
    void clearFailures() { failures_.clear(); }
    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // Names of the calls in order, optionally only those starting with PREFIX.
    std::vector<std::string> callNames(const std::string& prefix = std::string()) const;
    int count(const std::string& function) const;

    bool wantsArguments(const char* function) const override;
    int beforeCall(const char* function, const std::string& arguments) override;
    void afterCall(const char* function, const std::string& arguments, int result) override;

private:
    struct Failure {
        int result;
        int times;
    };
    std::map<std::pair<std::string, std::string>, Failure> failures_;  // by function and arguments
    std::vector<Call> calls_;
    bool recordArguments_ = true;
};

// Writes a plain white baseline JPEG of WIDTH x HEIGHT pixels into the new
// file PATH; false on failure.
VEX_HOST_API bool writePlainJpeg(const std::string& path, int width, int height);
// True when BYTES decode as a JPEG image of at most 4096 x 4096 pixels
// without a fault.
VEX_HOST_API bool isJpeg(const std::vector<uint8_t>& bytes);
// Writes RGB (3 bytes per pixel, rows top down) as a baseline JPEG; false on failure.
VEX_HOST_API bool writeRgbJpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace vexhost
