#pragma once

#include <string>

namespace RVXCore {

// Creates a new empty file, atomically (O_CREAT|O_EXCL, mode 0600), named
// PREFIX followed by a unique suffix, in $TMPDIR, else $TMP, else /tmp.
// Returns its path, or an empty string when it could not be created.
std::string CreateTempFileName(const std::string& prefix);

// Removes the file at PATH; a failure is ignored.
void RemoveTempFile(const std::string& path);

}  // namespace RVXCore
