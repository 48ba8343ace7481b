#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host/HostSession.h"
#include "platform/host/ModelFiles.h"

namespace vexhost {

namespace {

constexpr int kMaxSheets = 1000;

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class ModelFileReader {
public:
    ModelFileReader(std::string path, const ModelKeyReader* more) : path_(std::move(path)), more_(more) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(path_ + (line_ ? ":" + std::to_string(line_) : std::string()) + ": " + what);
    }

    int number(const std::string& key, const std::string& value, int low, int high) const {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || n < low || n > high)
            fail("\"" + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", found \"" + value + "\"");
        return static_cast<int>(n);
    }

    void read(HostModel& model, std::map<std::string, std::string>& options, int& mode) {
        std::ifstream in(path_);
        if (!in) fail("cannot read the model file");
        std::string text;
        int sheets = -1;
        int currentSheet = 1;
        int allUnits = kSheetUnitsMillimetres;
        std::map<int, int> sheetUnits;
        while (std::getline(in, text)) {
            ++line_;
            const std::string entry = trim(text);
            if (entry.empty() || entry[0] == '#') continue;
            const size_t eq = entry.find('=');
            if (eq == std::string::npos) fail("expected \"key = value\"");
            const std::string key = trim(entry.substr(0, eq));
            const std::string value = trim(entry.substr(eq + 1));
            if (key == "type") {
                if (!findModelKind(value.c_str())) fail("unknown model type \"" + value + "\"");
                model.typeText = value;
            } else if (key == "name") {
                if (value.empty() || value.find('/') != std::string::npos) fail("bad model name \"" + value + "\"");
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
                options[trim(key.substr(7))] = value;
            } else if (key.compare(0, 6, "sheet ") == 0 && key.size() > 12 &&
                       key.compare(key.size() - 6, 6, " units") == 0) {
                const std::string index = trim(key.substr(6, key.size() - 12));
                sheetUnits[number(key, index, 1, kMaxSheets)] = number(key, value, 0, 99);
            } else if (!more_ || !(*more_)(key, value, line_)) {
                fail("unknown key \"" + key + "\"");
            }
        }
        line_ = 0;
        if (model.typeText.empty()) fail("no \"type\"");
        if (model.typeText == "DRW") {
            if (sheets < 0) sheets = 1;
            if (currentSheet > sheets) fail("\"current sheet\" is past the last sheet");
            model.currentSheet = currentSheet;
            for (int i = 1; i <= sheets; ++i) {
                SheetData sheet;
                auto it = sheetUnits.find(i);
                sheet.units = it == sheetUnits.end() ? allUnits : it->second;
                const std::string base = "sheet" + std::to_string(i);
                if (isFile(model.directory + base + ".dxf")) sheet.dxfFile = base + ".dxf";
                if (isFile(model.directory + base + ".jpg")) sheet.jpegFile = base + ".jpg";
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
    if (ec || !std::filesystem::is_directory(dir, ec))
        throw std::runtime_error(folder + ": not a model folder");
    dir = dir.lexically_normal();
    HostModel model;
    model.directory = dir.string();
    if (model.directory.empty() || model.directory.back() != '/') model.directory += '/';
    std::string base = dir.filename().string();
    if (base.empty()) base = dir.parent_path().filename().string();
    model.name = base.empty() ? "model" : base;
    std::map<std::string, std::string> ignoredOptions;
    int ignoredMode = -1;
    ModelFileReader(model.directory + kModelFileName, more)
        .read(model, options ? *options : ignoredOptions, mode ? *mode : ignoredMode);
    return model;
}

HostModel readModelFolder(const std::string& folder, std::map<std::string, std::string>* options, int* mode) {
    return ModelLoader().folder(folder, options, mode);
}

ProMdl FolderSession::openFolder(const std::string& folder) {
    std::map<std::string, std::string> options;
    int forcedMode = -1;
    HostModel model = readModelFolder(folder, &options, &forcedMode);
    for (const auto& option : options) setOption(option.first, option.second);
    if (forcedMode >= 0) setMode(forcedMode);
    return openModel(model);
}

}  // namespace vexhost
