// Every DXF drawing of Debian's librecad-data loads to a defined result.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

// The reason the load gave, without the line it names, so that refusals
// group by their cause.
std::string refusalReason(const dxftest::Drawing& drawing) {
    std::string reason = dxf_drawing_load_error(drawing.get());
    if (reason.compare(0, 5, "line ") == 0) {
        const size_t colon = reason.find(": ");
        if (colon != std::string::npos) reason.erase(0, colon + 2);
    }
    return reason;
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
    for (const std::string& file : files) {
        int result;
        std::string reason;
        {
            dxftest::Drawing drawing;
            result = dxf_drawing_load(drawing.get(), 0, file.c_str());
            if (result != 1) reason = refusalReason(drawing);
            // Whatever was loaded can be walked to its end.
            dxftest::entities(drawing);
        }
        if (result == 1) {
            ++loaded;
        } else {
            refused[reason].push_back(file);
        }
    }
    int refusedCount = 0;
    for (const auto& entry : refused) refusedCount += static_cast<int>(entry.second.size());
    std::printf("librecad-data: %zu DXF files, %d loaded, %d refused\n", files.size(), loaded, refusedCount);
    for (const auto& entry : refused) {
        std::printf("  refused %zu: %s (e.g. %s)\n", entry.second.size(), entry.first.c_str(),
                    entry.second.front().c_str());
    }
    EXPECT_EQ(loaded + refusedCount, static_cast<int>(files.size()));
    // Every one of them is a sound drawing: none is refused.
    EXPECT_EQ(refusedCount, 0);
}

}  // namespace
