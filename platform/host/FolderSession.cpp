/*
 * Reads a model folder's "key = value" model file into a HostModel, and opens such a folder in the
 * session. readModelFile turns the folder into an absolute, normalised path ending in '/' and
 * takes a default model name from the folder's own name; ModelFileReader then parses the file line
 * by line, where a "name" key overrides that default and keys it does not know are offered to an
 * optional extra reader before the file is refused. Any error is thrown as std::runtime_error
 * naming the model file, and the line while it is being read.
 */
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/host/HostFiles.h"
#include "platform/host/HostSession.h"
#include "platform/host/ModelFiles.h"
#include "platform/text/WideText.h"

namespace vexhost {

namespace {

// Highest value accepted for "sheets", "current sheet" and the N of "sheet N units".
constexpr int kMaxSheets = 1000;
// A model file is read line by line. An assembly of tens of thousands of
// components written to full precision takes a few MiB; anything near
// these limits is not a model file.
constexpr size_t kMaxModelFileBytes = size_t(256) << 20;
constexpr size_t kMaxModelLineBytes = size_t(64) << 10;

// The unsigned char cast keeps isspace defined for bytes above 127. For example "  a b \t" becomes
// "a b", and text of only spaces becomes "".
std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// lstat, so a symbolic link counts as present even when its target is missing.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The host keeps paths in fixed buffers of UTF-16 units: a longer one would
// be cut, so it is refused where it is read.
bool fitsBuffer(const std::string& text, size_t units) { return vexplatform::toUtf16(text).size() < units; }

class ModelFileReader {
public:
    ModelFileReader(std::string path, const ModelKeyReader* more) : path_(std::move(path)), more_(more) {}

    // Gives "PATH:LINE: what" while lines are read, and "PATH: what" once line_ is back at 0 for
    // the checks on the whole file.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(path_ + (line_ ? ":" + std::to_string(line_) : std::string()) + ": " + what);
    }

    int number(const std::string& key, const std::string& value, int low, int high) const {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // Refuses empty text, trailing characters such as "12abc", values out of long's range
        // (errno set) and anything outside [LOW, HIGH]; "sheets = 0", for example, fails because
        // its low is 1.
        if (value.empty() || *end || errno || n < low || n > high)
            fail("\"" + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", found \"" + value + "\"");
        return static_cast<int>(n);
    }

    // OPTIONS collects the "option" keys and MODE takes a "mode" key; both are left as they are
    // when the file has none.
    void read(HostModel& model, std::map<std::string, std::string>& options, int& mode) {
        LineReader in;
        std::string why;
        if (!in.open(path_, kMaxModelFileBytes, why)) fail("cannot read the model file: " + why);
        std::string text;
        int sheets = -1;
        int currentSheet = 1;
        int allUnits = kSheetUnitsMillimetres;
        std::map<int, int> sheetUnits;
        for (;;) {
            // Counted before the read, so a failure names the line being read; blank and '#' lines
            // are counted too.
            ++line_;
            const int got = in.next(text, kMaxModelLineBytes, why);
            if (got < 0) fail("cannot read the model file: " + why);
            if (got == 0) break;
            const std::string entry = trim(text);
            if (entry.empty() || entry[0] == '#') continue;
            // Split at the first '=', so a value may itself contain '='.
            const size_t eq = entry.find('=');
            if (eq == std::string::npos) fail("expected \"key = value\"");
            const std::string key = trim(entry.substr(0, eq));
            const std::string value = trim(entry.substr(eq + 1));
            if (key == "type") {
                if (!findModelKind(value.c_str())) fail("unknown model type \"" + value + "\"");
                model.typeText = value;
            } else if (key == "name") {
                // The name starts the names of files: it must be one itself.
                if (value.empty() || value.find('/') != std::string::npos || value == "." || value == "..")
                    fail("bad model name \"" + value + "\"");
                ModelLoader::checkNameLength(value, {path_, line_});
                model.name = value;
            } else if (key == "version") {
                model.version = number(key, value, 0, INT_MAX);
            } else if (key == "sheets") {
                sheets = number(key, value, 1, kMaxSheets);
            } else if (key == "current sheet") {
                currentSheet = number(key, value, 1, kMaxSheets);
            } else if (key == "sheet units") {
                allUnits = number(key, value, 0, 99);
            } else if (key == "mode") {
                mode = number(key, value, 0, 99);
            } else if (key.compare(0, 7, "option ") == 0) {
                // "option a b = x" stores options["a b"] = "x"; a repeated option keeps its last
                // value.
                options[trim(key.substr(7))] = value;
            } else if (key.compare(0, 6, "sheet ") == 0 && key.size() > 12 &&
                       key.compare(key.size() - 6, 6, " units") == 0) {
                const std::string index = trim(key.substr(6, key.size() - 12));
                // A repeated index keeps its last units.
                sheetUnits[number(key, index, 1, kMaxSheets)] = number(key, value, 0, 99);
            } else if (!more_ || !(*more_)(key, value, line_)) {
                fail("unknown key \"" + key + "\"");
            }
        }
        // From here failures concern the whole file, so they name no line.
        line_ = 0;
        if (model.typeText.empty()) fail("no \"type\"");
        if (model.typeText == "DRW") {
            // Sheet keys take effect only for a drawing; one with no "sheets" key has one sheet.
            if (sheets < 0) sheets = 1;
            if (currentSheet > sheets) fail("\"current sheet\" is past the last sheet");
            model.currentSheet = currentSheet;
            for (int i = 1; i <= sheets; ++i) {
                SheetData sheet;
                auto it = sheetUnits.find(i);
                sheet.units = it == sheetUnits.end() ? allUnits : it->second;
                // The export reads the sheet's DXF file and fails when it is
                // missing or unusable; a thumbnail file is optional.
                const std::string base = "sheet" + std::to_string(i);
                sheet.dxfFile = base + ".dxf";
                // Every sheet names its DXF file; a thumbnail is named only when the file is
                // there.
                if (exists(model.directory + base + ".jpg")) sheet.jpegFile = base + ".jpg";
                model.sheets.push_back(sheet);
            }
        }
    }

private:
    std::string path_;
    const ModelKeyReader* more_;
    int line_ = 0;
};

}  // namespace

HostModel readModelFile(const std::string& folder, std::map<std::string, std::string>* options, int* mode,
                        const ModelKeyReader* more) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(folder, ec);
    // The error_code overloads report failure through EC instead of throwing filesystem_error.
    if (ec || !std::filesystem::is_directory(dir, ec))
        throw std::runtime_error(folder + ": not a model folder");
    // Resolves "." and ".." by text alone, following no links.
    dir = dir.lexically_normal();
    HostModel model;
    model.directory = dir.string();
    // With the path ending in '/', the other files' names can be appended to it directly.
    if (model.directory.empty() || model.directory.back() != '/') model.directory += '/';
    // PRO_PATH_SIZE counts the terminating unit, hence the "< units" test and the limit reported
    // as one less.
    if (!fitsBuffer(model.directory, PRO_PATH_SIZE))
        throw std::runtime_error(folder + ": the folder's path is longer than the host's limit of " +
                                 std::to_string(PRO_PATH_SIZE - 1) + " characters");
    std::string base = dir.filename().string();
    // A path ending in '/' has an empty filename(): "/m/box/" yields "box" from its parent_path().
    if (base.empty()) base = dir.parent_path().filename().string();
    model.name = base.empty() ? "model" : base;
    std::map<std::string, std::string> ignoredOptions;
    int ignoredMode = -1;
    ModelFileReader reader(model.directory + kModelFileName, more);
    // Null OPTIONS or MODE are read into locals and dropped.
    reader.read(model, options ? *options : ignoredOptions, mode ? *mode : ignoredMode);
    // Checked again because the default taken from the folder's name was never checked when the
    // file has no "name" key.
    ModelLoader::checkNameLength(model.name, {model.directory + kModelFileName, 0});
    return model;
}

HostModel readModelFolder(const std::string& folder, std::map<std::string, std::string>* options, int* mode) {
    return ModelLoader().folder(folder, options, mode);
}

ProMdl FolderSession::openFolder(const std::string& folder) {
    std::map<std::string, std::string> options;
    int forcedMode = -1;
    ModelLoader loader;
    HostModel model = loader.folder(folder, &options, &forcedMode);
    for (const std::string& note : loader.notes()) warn(note);
    for (const auto& option : options) setOption(option.first, option.second);
    // Mode values in the file are 0 to 99, so -1 means none was given.
    if (forcedMode >= 0) setMode(forcedMode);
    return openModel(model);
}

}  // namespace vexhost
