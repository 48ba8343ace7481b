#pragma once

// The DXF library loads drawings from files: a fuzz input is written to a
// private temporary file first, removed when the object goes away.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace dxffuzz {

class InputFile {
public:
    InputFile(const uint8_t* data, size_t size) : path_(Create()) {
        if (path_.empty()) return;
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size) path_.clear();
        if (f) std::fclose(f);
    }
    ~InputFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Empty when the file could not be written.
    const std::string& path() const { return path_; }

    // A new empty file in $TMPDIR (else /tmp); empty when none could be made.
    static std::string Create() {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/dxf_fuzz_XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) return std::string();
        close(fd);
        return path;
    }

private:
    std::string path_;
};

}  // namespace dxffuzz
