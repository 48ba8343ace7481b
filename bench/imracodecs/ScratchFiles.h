#pragma once

// The folder a benchmark writes its input files into (a fresh one under
// TMPDIR, made once), the files it made there, and their removal when it
// ends.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace benchscratch {

// A folder named after STEM under TMPDIR (else /tmp), made at the first call.
inline std::string folder(const char* stem) {
    static const std::string made = [stem] {
        std::string pattern = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/") + stem + "-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        return pattern;
    }();
    return made;
}

// The files written into the folder, to be removed at the end.
inline std::vector<std::string>& madeFiles() {
    static std::vector<std::string> made;
    return made;
}

// Removes the files made and FOLDER.
inline void removeAll(const std::string& folder) {
    for (const std::string& path : madeFiles())
        unlink(path.c_str());
    rmdir(folder.c_str());
}

}  // namespace benchscratch
