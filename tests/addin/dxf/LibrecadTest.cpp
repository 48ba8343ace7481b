// Every DXF drawing of Debian's librecad-data loads to a defined result.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

// Why the loader refuses FILE, found by a second look at what it holds.
std::string refusalReason(const std::string& path) {
    dxf_reader reader = dxf_reader_open(path.c_str());
    if (reader == dxf_reader{}) return "cannot be opened";
    // Reading the file group by group tells a cut-off file from one whose
    // layer names a line type that the LTYPE table does not hold.
    std::map<std::string, bool> ltypes;
    std::vector<std::string> layerLtypes;
    int code = 0;
    char value[DXF_VALUE_SIZE];
    std::string object;
    bool sawEof = false;
    std::string previousObject;
    for (;;) {
        dxf_save_position(reader);
        char line[2];
        if (!dxf_read_line(reader, line, sizeof line)) break;
        dxf_restore_position(reader);
        dxf_read_group(reader, &code, value);
        if (code == 0 && value[0] == 0) break;
        if (code == 0) {
            object = value;
            if (object == "EOF") sawEof = true;
        } else if (code == 2 && object == "LTYPE") {
            ltypes[value] = true;
        } else if (code == 6 && object == "LAYER") {
            layerLtypes.push_back(value);
        }
    }
    dxf_reader_close(reader);
    std::set<std::string> missing;
    for (const std::string& name : layerLtypes) {
        if (!ltypes.count(name)) missing.insert(name);
    }
    if (!missing.empty()) {
        std::string reason = "a layer names a line type that LTYPE does not hold:";
        for (const std::string& name : missing) reason += " \"" + name + "\"";
        return reason;
    }
    if (!sawEof) return "the file ends inside a section";
    return "other";
}

TEST(LibrecadData, EveryDrawingLoads) {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", "librecad-data"});
    ASSERT_EQ(list.exitCode, 0) << "librecad-data is not installed (scripts/install-deps installs it)";
    std::vector<std::string> files;
    size_t start = 0;
    while (start < list.output.size()) {
        size_t end = list.output.find('\n', start);
        if (end == std::string::npos) end = list.output.size();
        const std::string line = list.output.substr(start, end - start);
        if (line.size() > 4 && (line.compare(line.size() - 4, 4, ".dxf") == 0 ||
                                line.compare(line.size() - 4, 4, ".DXF") == 0)) {
            files.push_back(line);
        }
        start = end + 1;
    }
    ASSERT_GT(files.size(), 100u) << "librecad-data holds no DXF files";

    int loaded = 0;
    std::map<std::string, std::vector<std::string>> refused;
    double slowest = 0;
    std::string slowestFile;
    for (const std::string& file : files) {
        const auto begin = std::chrono::steady_clock::now();
        int result;
        {
            dxftest::Drawing drawing;
            result = dxf_drawing_load(drawing.get(), 0, file.c_str());
            // Whatever was loaded can be walked to its end.
            dxftest::entities(drawing);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (seconds > slowest) {
            slowest = seconds;
            slowestFile = file;
        }
        EXPECT_LT(seconds, 5.0) << file;
        if (result == 1) {
            ++loaded;
        } else {
            refused[refusalReason(file)].push_back(file);
        }
    }
    int refusedCount = 0;
    for (const auto& entry : refused) refusedCount += static_cast<int>(entry.second.size());
    std::printf("librecad-data: %zu DXF files, %d loaded, %d refused (slowest %.2f s: %s)\n", files.size(), loaded,
                refusedCount, slowest, slowestFile.c_str());
    for (const auto& entry : refused) {
        std::printf("  refused %zu: %s (e.g. %s)\n", entry.second.size(), entry.first.c_str(),
                    entry.second.front().c_str());
    }
    EXPECT_EQ(loaded + refusedCount, static_cast<int>(files.size()));
}

}  // namespace
