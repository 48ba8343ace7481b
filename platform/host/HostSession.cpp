/*
 * Plays the host's side for an add-in. It keeps the models it opens as owned copies (components
 * are found through the model space), options as UTF-16 text, commands with their access functions
 * and brackets, and notification callbacks. Host-side methods call into the add-in through
 * callAddin, which turns an exception into a failure code. Toolkit-side methods check their
 * inputs, answer from the shown model, and record what the add-in reports. ScriptedSession
 * overrides wantsArguments, beforeCall and afterCall to force scripted failures and keep a log of
 * calls.
 */
#include "platform/host/HostSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>

#include "platform/host/HostFiles.h"
#include "platform/host/ModelSpace.h"
#include "platform/text/WideText.h"

namespace vexhost {

using vexplatform::copyToBuffer;
using vexplatform::toUtf16;
using vexplatform::toUtf8;

// A linear search by exact type text. Unknown text gives null, which mode and modelType turn into
// kModeNone and kModelTypeNone.
const ModelKind* findModelKind(const char* typeText) {
    for (const ModelKind& kind : kModelKinds)
        if (std::strcmp(kind.typeText, typeText) == 0) return &kind;
    return nullptr;
}

namespace {

// The session that setCurrent last named. A session's destructor clears it only when it points at
// that session, so destroying any other session leaves it as it is.
HostSession* gCurrent = nullptr;

// Host-side commands an add-in can bracket.
const char* const kHostCommands[] = {"ProCmdWinClose", "ProCmdWinActivate"};

// A DXF with only an empty ENTITIES section, written for a sheet that has no DXF file of its own;
// its length is taken as sizeof minus one, so the terminating NUL is not written.
constexpr char kMinimalDxf[] = "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";

// The arguments are passed by value to the callback. Any exception it throws yields FAILURE in its
// place, so a faulty add-in cannot unwind through the host.
template <typename Callback, typename... Args>
int callAddin(Callback callback, int failure, Args... args) {
    // The add-in guards its callbacks; the host guards itself all the same.
    try {
        return callback(args...);
    } catch (...) {
        return failure;
    }
}

}  // namespace

// Host commands are registered first and so take ids 1 and 2, since an id is its index plus one.
// Marked hostCommand, they are refused by accessAdd and reported as not found by commandAccess and
// runCommand, but they can take brackets.
HostSession::HostSession() : space_(std::make_unique<ModelSpace>()) {
    for (const char* name : kHostCommands) {
        Command c;
        c.name = name;
        c.hostCommand = true;
        commands_.push_back(c);
    }
}

HostSession::~HostSession() {
    if (gCurrent == this) gCurrent = nullptr;
}

HostSession* HostSession::current() { return gCurrent; }
void HostSession::setCurrent(HostSession* session) { gCurrent = session; }

ProMdl HostSession::openModel(const HostModel& model) {
    // The handle is the address of the owned copy. A unique_ptr keeps that address stable when
    // models_ grows, so older handles stay valid. The new model becomes the shown one.
    auto copy = std::make_unique<HostModel>(model);
    space_->add(copy.get());  // a model it refuses is not opened
    models_.push_back(std::move(copy));
    shown_ = models_.back().get();
    return reinterpret_cast<ProMdl>(shown_);
}

void HostSession::clearWindow() { shown_ = nullptr; }

void HostSession::setOption(const std::string& name, const std::string& value) {
    options_[toUtf16(name)] = toUtf16(value);
}

std::string HostSession::option(const std::string& name) const {
    auto it = options_.find(toUtf16(name));
    return it == options_.end() ? std::string() : toUtf8(it->second);
}

const HostModel* HostSession::shownModel() const { return shown_; }

// Opened models are searched first, then the model space for a handle that belongs to a component.
HostModel* HostSession::model(ProMdl handle) {
    for (auto& m : models_)
        if (reinterpret_cast<ProMdl>(m.get()) == handle) return m.get();
    return space_->find(handle);  // a component's model
}

// Only a model whose type text is exactly "DRW" counts, so the sheet calls refuse parts and
// assemblies as bad inputs.
HostModel* HostSession::drawing(ProMdl handle) {
    HostModel* m = model(handle);
    return m && m->typeText == "DRW" ? m : nullptr;
}

// Ids are 1-based: id 3 gives commands_[2], and id 0, the "not found" of findCommand, gives null.
HostSession::Command* HostSession::command(uiCmdCmdId id) {
    if (id < 1 || static_cast<size_t>(id) > commands_.size()) return nullptr;
    return &commands_[static_cast<size_t>(id) - 1];
}

// Returns the first command with that name, or 0, which no command uses as an id.
uiCmdCmdId HostSession::findCommand(const std::string& name) const {
    for (size_t i = 0; i < commands_.size(); ++i)
        if (commands_[i].name == name) return static_cast<uiCmdCmdId>(i + 1);
    return 0;
}

// ---- host side ----

int HostSession::fireNotification(int notification) {
    auto it = notifications_.find(notification);
    if (it == notifications_.end()) return kHostNotFound;
    return callAddin(it->second, kHostError);
}

int HostSession::fireBrackets(const std::string& hostCommand, int entering) {
    Command* c = command(findCommand(hostCommand));
    if (!c) return kHostNotFound;
    const uiCmdCmdId id = findCommand(hostCommand);
    // With no brackets registered the host command goes ahead, so the result is 1.
    int result = 1;
    std::vector<uiCmdCmdBktFn> brackets = c->brackets;  // a bracket may register more
    for (uiCmdCmdBktFn bracket : brackets) {
        void* data = nullptr;
        // Each bracket gets the command id, a null pointer, ENTERING, and its own fresh data slot.
        // One that throws counts as 0 and so stops the command as well.
        result = callAddin(bracket, 0, id, static_cast<void*>(nullptr), entering, &data);
        if (result == 0) break;  // a bracket may stop the host command
    }
    return result;
}

int HostSession::commandAccess(const std::string& name) {
    Command* c = command(findCommand(name));
    if (!c || c->hostCommand) return kHostNotFound;
    // The most recently added access function overrides the one given to actionAdd. With access
    // ids 4 and 7 added, 7 decides; once both are removed, ownAccess decides again.
    uiCmdAccessFn access = c->access.empty() ? c->ownAccess : c->access.back().second;
    if (!access) return kAccessAvailable;
    // An access function that throws makes the command unavailable.
    return callAddin(access, kAccessUnavailable, 0);
}

int HostSession::activeAccessFunctions(const std::string& name) const {
    const uiCmdCmdId id = findCommand(name);
    // Counts only the functions added through accessAdd, not the one given to actionAdd.
    return id ? static_cast<int>(commands_[static_cast<size_t>(id) - 1].access.size()) : 0;
}

int HostSession::runCommand(const std::string& name) {
    const uiCmdCmdId id = findCommand(name);
    Command* c = command(id);
    if (!c || c->hostCommand || !c->action) return kHostNotFound;
    return callAddin(c->action, kHostError, id, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
}

// ---- toolkit side ----

bool HostSession::wantsArguments(const char*) const { return trace_ != nullptr; }

int HostSession::beforeCall(const char*, const std::string&) { return kHostOk; }

void HostSession::afterCall(const char* function, const std::string& arguments, int result) {
    if (trace_) *trace_ << "host: " << function << "(" << arguments << ") = " << result << std::endl;
}

int HostSession::windowCurrent(ProWindowId* window) {
    if (!window) return kHostBadInputs;
    *window = kMainWindowId;
    return kHostOk;
}

int HostSession::windowModel(ProWindowId window, ProMdl* out) {
    if (!out || window != kMainWindowId) return kHostBadInputs;
    *out = reinterpret_cast<ProMdl>(shown_);
    return kHostOk;
}

int HostSession::mode(ProMode* out) {
    if (!out) return kHostBadInputs;
    // A mode set as an override wins over what the shown model implies.
    if (hasModeOverride_) {
        *out = modeOverride_;
    } else if (!shown_) {
        *out = kModeNone;
    } else {
        const ModelKind* kind = findModelKind(shown_->typeText.c_str());
        *out = kind ? kind->mode : kModeNone;
    }
    return kHostOk;
}

int HostSession::modelType(ProMdl handle, ProMdlType* type) {
    HostModel* m = model(handle);
    if (!m || !type) return kHostBadInputs;
    const ModelKind* kind = findModelKind(m->typeText.c_str());
    *type = kind ? kind->type : kModelTypeNone;
    return kHostOk;
}

int HostSession::modelCurrent(ProMdl* out) {
    if (!out) return kHostBadInputs;
    *out = reinterpret_cast<ProMdl>(shown_);
    // OUT is written even when no model is shown, so the caller receives the null handle alongside
    // kHostNotFound.
    return shown_ ? kHostOk : kHostNotFound;
}

int HostSession::modelName(ProMdl handle, ProName name) {
    HostModel* m = model(handle);
    if (!m || !name) return kHostBadInputs;
    // copyToBuffer reports whether the text fits in PRO_NAME_SIZE; a name too long gives
    // kHostNoRoom instead of a cut name.
    return copyToBuffer(toUtf16(m->name), name, PRO_NAME_SIZE) ? kHostOk : kHostNoRoom;
}

int HostSession::modelSave(ProMdl handle) {
    HostModel* m = model(handle);
    if (!m) return kHostBadInputs;
    // The version counted here is the one modelData hands out.
    ++m->version;
    ++saves_;
    return kHostOk;
}

int HostSession::windowRepaint(ProWindowId window) {
    // -1 is accepted besides the main window and counted as a repaint in the same way.
    if (window != -1 && window != kMainWindowId) return kHostBadInputs;
    ++repaints_;
    return kHostOk;
}

int HostSession::modelData(ProMdl handle, ProMdldata* data) {
    HostModel* m = model(handle);
    if (!m || !data) return kHostBadInputs;
    // Zeroing first leaves every field not set below at zero. The copies stop at the first that
    // does not fit, leaving the later fields empty.
    std::memset(data, 0, sizeof *data);
    data->version = m->version;
    const bool fits = copyToBuffer(toUtf16(m->name), data->name, PRO_NAME_SIZE) &&
                      copyToBuffer(toUtf16(m->typeText), data->type, PRO_TYPE_SIZE) &&
                      copyToBuffer(toUtf16(m->directory), data->path, PRO_PATH_SIZE);
    return fits ? kHostOk : kHostNoRoom;
}

int HostSession::modelWindow(ProMdl handle, ProWindowId* window) {
    HostModel* m = model(handle);
    if (!m || !window) return kHostBadInputs;
    // Only the shown model has a window; any other known model is reported as not found.
    if (m != shown_) return kHostNotFound;
    *window = kMainWindowId;
    return kHostOk;
}

int HostSession::windowActivate(ProWindowId window) {
    if (window != kMainWindowId) return kHostBadInputs;
    ++activations_;
    return kHostOk;
}

int HostSession::execPath(ProPath path) {
    if (!path) return kHostBadInputs;
    return copyToBuffer(toUtf16(execPath_), path, PRO_PATH_SIZE) ? kHostOk : kHostNoRoom;
}

int HostSession::actionAdd(const char* name, uiCmdCmdActFn action, uiCmdAccessFn access, uiCmdCmdId* id) {
    if (!name || !*name || !action || !id) return kHostBadInputs;
    // Names are unique across all commands, host commands included, so an add-in cannot register
    // an action under "ProCmdWinClose".
    if (findCommand(name)) return kHostBadInputs;  // one action per name
    Command c;
    c.name = name;
    c.action = action;
    c.ownAccess = access;
    commands_.push_back(c);
    *id = static_cast<uiCmdCmdId>(commands_.size());
    return kHostOk;
}

int HostSession::menuButtonAdd(const char* menu, const char* button, uiCmdCmdId id) {
    if (!menu || !button || !command(id)) return kHostBadInputs;
    // Only the last button added is kept.
    menuButton_ = std::string(menu) + "." + button;
    return kHostOk;
}

int HostSession::iconSet(uiCmdCmdId id, const char* iconPath) {
    if (!iconPath || !command(id)) return kHostBadInputs;
    iconPath_ = iconPath;
    return kHostOk;
}

int HostSession::designate(uiCmdCmdId id) { return command(id) ? kHostOk : kHostBadInputs; }

int HostSession::accessAdd(uiCmdCmdId id, uiCmdAccessFn access, uiCmdAccessId* accessId) {
    Command* c = command(id);
    if (!c || c->hostCommand || !access || !accessId) return kHostBadInputs;
    *accessId = nextAccessId_++;
    c->access.emplace_back(*accessId, access);
    return kHostOk;
}

int HostSession::accessRemove(uiCmdCmdId id, uiCmdAccessId accessId) {
    Command* c = command(id);
    if (!c) return kHostBadInputs;
    auto it = std::find_if(c->access.begin(), c->access.end(),
                           [accessId](const auto& entry) { return entry.first == accessId; });
    // The id is looked up only among this command's access functions; an id added to another
    // command is not found here.
    if (it == c->access.end()) return kHostNotFound;
    c->access.erase(it);
    return kHostOk;
}

int HostSession::notificationSet(int notification, ProNotifyFunction callback) {
    if (!callback) return kHostBadInputs;
    // One callback per notification: setting it again replaces the earlier one.
    notifications_[notification] = callback;
    return kHostOk;
}

int HostSession::notificationUnset(int notification) {
    return notifications_.erase(notification) ? kHostOk : kHostNotFound;
}

int HostSession::commandFind(const char* name, uiCmdCmdId* id) {
    if (!name || !id) return kHostBadInputs;
    *id = findCommand(name);
    return *id ? kHostOk : kHostNotFound;
}

int HostSession::bracketAdd(uiCmdCmdId id, uiCmdCmdBktFn bracket, const char* name) {
    Command* c = command(id);
    // NAME is checked only for null; it is not stored.
    if (!c || !bracket || !name) return kHostBadInputs;
    c->brackets.push_back(bracket);
    return kHostOk;
}

int HostSession::sheetCurrentGet(ProMdl handle, int* sheet) {
    HostModel* m = drawing(handle);
    if (!m || !sheet) return kHostBadInputs;
    *sheet = m->currentSheet;
    return kHostOk;
}

int HostSession::sheetCurrentSet(ProMdl handle, int sheet) {
    HostModel* m = drawing(handle);
    // Sheets are numbered from 1 to the number of sheets; 0 and anything past the last are
    // refused.
    if (!m || sheet < 1 || static_cast<size_t>(sheet) > m->sheets.size()) return kHostBadInputs;
    m->currentSheet = sheet;
    return kHostOk;
}

int HostSession::sheetsCount(ProMdl handle, int* count) {
    HostModel* m = drawing(handle);
    if (!m || !count) return kHostBadInputs;
    *count = static_cast<int>(m->sheets.size());
    return kHostOk;
}

int HostSession::sheetInfo(ProMdl handle, int sheet, ProDrawingSheetInfo* info) {
    HostModel* m = drawing(handle);
    if (!m || !info || sheet < 1 || static_cast<size_t>(sheet) > m->sheets.size()) return kHostBadInputs;
    const SheetData& s = m->sheets[static_cast<size_t>(sheet) - 1];
    info->width = s.width;
    info->height = s.height;
    info->units = s.units;
    return kHostOk;
}

int HostSession::configGet(const char16_t* name, ProLine value) {
    if (!name || !value) return kHostBadInputs;
    auto it = options_.find(name);
    if (it == options_.end()) return kHostNotFound;
    return copyToBuffer(it->second, value, PRO_LINE_SIZE) ? kHostOk : kHostNoRoom;
}

int HostSession::configSet(const char16_t* name, const char16_t* value) {
    if (!name || !*name || !value) return kHostBadInputs;
    options_[name] = value;
    return kHostOk;
}

int HostSession::outputFileWrite(ProMdl handle, const char16_t* path, int outputType) {
    HostModel* m = drawing(handle);
    if (!m || !path || !*path || outputType != kOutputDxf) return kHostBadInputs;
    const SheetData& sheet = m->sheets[static_cast<size_t>(m->currentSheet) - 1];
    const std::string target = toUtf8(path);
    std::string why;
    // The reason of an earlier export of the same sheet is dropped first, so noteFailure cannot
    // attach a stale reason to a later success.
    exportFailures_.erase(m->currentSheet);
    if (sheet.dxfFile.empty()) {
        if (writeNewFile(target, kMinimalDxf, sizeof kMinimalDxf - 1, why)) return kHostOk;
    } else if (copyRegularFile(sheet.dxfFile[0] == '/' ? sheet.dxfFile : m->directory + sheet.dxfFile, target,
                               kMaxSheetFileBytes, why)) {
        return kHostOk;
    }
    // Kept per sheet, so that noteFailure can add the host's reason to the add-in's report.
    exportFailures_[m->currentSheet] = why;
    return kHostError;
}

std::string HostSession::exportFailure(int sheet) const {
    const auto it = exportFailures_.find(sheet);
    return it == exportFailures_.end() ? std::string() : it->second;
}

int HostSession::print(ProWindowId window, const ProPrintPrinterOpts* printer) {
    if (window != kMainWindowId || !printer || !printer->output_file[0]) return kHostBadInputs;
    if (!shown_) return kHostNotFound;
    const std::string target = toUtf8(printer->output_file);
    std::string source;
    // Only a drawing's current sheet can provide a picture; other models go straight to the plain
    // picture.
    if (shown_->typeText == "DRW") source = shown_->sheets[static_cast<size_t>(shown_->currentSheet) - 1].jpegFile;
    if (!source.empty()) {
        // The user's own picture of the sheet, when it is one.
        std::vector<uint8_t> bytes;
        std::string why;
        if (readRegularFile(source[0] == '/' ? source : shown_->directory + source, kMaxThumbnailBytes, bytes, why) &&
            !bytes.empty() &&
            isJpeg(bytes)) {
            return writeNewFile(target, bytes.data(), bytes.size(), why) ? kHostOk : kHostError;
        }
        // readRegularFile fills WHY when it fails; an empty WHY means the read worked but the
        // bytes were empty or not a JPEG, and the reason is named here.
        if (why.empty()) why = bytes.empty() ? "empty" : "not a JPEG image";
        warn(source + ": " + why + "; a plain picture is printed in its place");
    }
    // The fallback when there is no sheet picture or it was refused.
    return writePlainJpeg(target, 126, 97) ? kHostOk : kHostError;
}

void HostSession::warn(const std::string& text) {
    // Every warning is kept, whether or not a warning stream is set to print it.
    warnings_.push_back(text);
    if (warningStream_) *warningStream_ << warningPrefix_ << text << std::endl;
}

int HostSession::sheetFile(ProMdl handle, int sheet, ProPath name) {
    HostModel* m = drawing(handle);
    if (!m || !name || sheet < 1 || static_cast<size_t>(sheet) > m->sheets.size()) return kHostBadInputs;
    std::string file = m->sheets[static_cast<size_t>(sheet) - 1].dxfFile;
    // For a path like "/tmp/a.dxf" only "a.dxf" is kept.
    if (!file.empty() && file[0] == '/') file = file.substr(file.rfind('/') + 1);  // a DXF file opened alone
    // A sheet without a file of its own is exported from the drawing itself.
    if (file.empty()) {
        // Only the part after the name is lowercased: name "Bracket" with type "DRW" gives
        // "Bracket.drw".
        file = m->name + "." + m->typeText;
        std::transform(file.begin() + static_cast<std::ptrdiff_t>(m->name.size()), file.end(),
                       file.begin() + static_cast<std::ptrdiff_t>(m->name.size()),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return copyToBuffer(toUtf16(file), name, PRO_PATH_SIZE) ? kHostOk : kHostNoRoom;
}

int HostSession::noteFailure(int sheet, const char16_t* file, const char16_t* reason) {
    // Sheet 0 is accepted, and no export reason is looked up for it.
    if (sheet < 0 || !reason) return kHostBadInputs;
    std::string why = toUtf8(reason);
    // The host knows why it could not export the sheet; the add-in only
    // that it could not.
    const std::string exportWhy = sheet > 0 ? exportFailure(sheet) : std::string();
    if (!exportWhy.empty()) why += ": " + exportWhy;
    failures_.push_back(PublishFailure{sheet, toUtf8(file), why});
    return kHostOk;
}

int HostSession::notePlaced(const char16_t* path) {
    if (!path || !*path) return kHostBadInputs;
    if (placedFlag_) *placedFlag_ = 1;
    return kHostOk;
}

int HostSession::noteTextureLeftOut(const char16_t* file, const char16_t* reason) {
    if (!file || !*file || !reason) return kHostBadInputs;
    leftOutTextures_.push_back(LeftOutTexture{toUtf8(file), toUtf8(reason)});
    return kHostOk;
}

int HostSession::noteNotDrawn(int sheet, const char16_t* file, const char16_t* counts) {
    if (sheet < 1 || !file || !counts || !*counts) return kHostBadInputs;
    sheetsNotDrawn_.push_back(SheetNotDrawn{sheet, toUtf8(file), toUtf8(counts)});
    return kHostOk;
}

// ---- scripted session ----

void ScriptedSession::failCall(const std::string& function, int result, int times, const std::string& arguments) {
    // TIMES counts the calls still to fail: each forced failure lowers a positive count, 0 means
    // used up, and a negative count never runs out. Empty ARGUMENTS matches a call with any
    // arguments.
    failures_[{function, arguments}] = Failure{result, times};
}

bool ScriptedSession::wantsArguments(const char* function) const {
    // Arguments need to be formatted only when some failure for this function is keyed by specific
    // arguments, or when tracing or recording asks for them.
    if (recordArguments_ || HostSession::wantsArguments(function)) return true;
    // Failures are ordered by function, then arguments: "" comes first.
    for (auto it = failures_.lower_bound({function, std::string()}); it != failures_.end() && it->first.first == function;
         ++it)
        if (!it->first.second.empty()) return true;
    return false;
}

int ScriptedSession::beforeCall(const char* function, const std::string& arguments) {
    // A failure keyed by these exact arguments is tried first; if there is none or it is used up,
    // the one for any arguments is tried. With ("f","x") set to fail once and ("f","") set to fail
    // forever, the first call f(x) gets the first result, later calls get the second.
    auto it = failures_.find({function, arguments});
    if (it == failures_.end() || it->second.times == 0) it = failures_.find({function, std::string()});
    if (it == failures_.end() || it->second.times == 0) return kHostOk;
    if (it->second.times > 0) --it->second.times;
    return it->second.result;
}

void ScriptedSession::afterCall(const char* function, const std::string& arguments, int result) {
    calls_.push_back(Call{function, arguments, result});
    HostSession::afterCall(function, arguments, result);
}

std::vector<std::string> ScriptedSession::callNames(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const Call& c : calls_)
        if (c.function.compare(0, prefix.size(), prefix) == 0) names.push_back(c.function);
    return names;
}

int ScriptedSession::count(const std::string& function) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& c) { return c.function == function; }));
}

}  // namespace vexhost
