#pragma once

// A private folder for the files a fuzz run writes, removed with everything
// in it at exit.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imra/FileSpecifier.h"
#include "imra/StringBuffer.h"

namespace fuzzscratch {

// The folder is never freed, so the exit handler can still name it.
inline const std::string& folder() {
    static const std::string* path = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                        "/imra-codecs-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        std::atexit([] {
            if (DIR* listing = opendir(folder().c_str())) {
                while (const dirent* entry = readdir(listing))
                    if (entry->d_name[0] != '.')
                        unlink((folder() + "/" + entry->d_name).c_str());
                closedir(listing);
            }
            rmdir(folder().c_str());
        });
        return pattern;
    }();
    return *path;
}

// Writes the bytes as NAME ("/image.tif") in the folder; answers its path.
inline std::string write(const char* name, const uint8_t* data, size_t size) {
    const std::string path = folder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}

inline Imra::FileSpecifier specifier(const char* name) {
    const std::string path = folder() + name;
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

}  // namespace fuzzscratch
