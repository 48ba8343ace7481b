#include "rvxcore/win32/RVXTempName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace RVXCore {

namespace {

std::string temporaryDirectory() {
    for (const char* variable : {"TMPDIR", "TMP"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "/tmp";
}

}  // namespace

std::string CreateTempFileName(const std::string& prefix) {
    std::string directory = temporaryDirectory();
    if (directory.back() != '/') directory += '/';
    std::string pattern = directory + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::string();
    close(fd);
    return std::string(name.data());
}

void RemoveTempFile(const std::string& path) { unlink(path.c_str()); }

}  // namespace RVXCore
