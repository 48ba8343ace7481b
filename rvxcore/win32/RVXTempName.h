#pragma once

#include <string>

namespace RVXCore {

// Creates a new empty file, atomically (O_CREAT|O_EXCL, mode 0600), named
// PREFIX followed by a unique suffix, in $TMPDIR, else $TMP, else /tmp.
// Returns its path, or an empty string when it could not be created.
std::string CreateTempFileName(const std::string& prefix);

// Removes the file at PATH; a failure is ignored.
void RemoveTempFile(const std::string& path);

// A temporary file or folder that this process made and must not leave
// behind: it is removed when the object goes away (unless released), and
// also when the process is interrupted by SIGINT or SIGTERM while the
// object holds it. The signal is then handed on to the disposition it had
// before, so a program's own handler still runs and the default still ends
// the process. A folder is removed with the files in it (one level: the
// folders made here hold files only).
class RVXTempPath {
public:
    enum Kind { File, Folder };

    RVXTempPath() = default;
    // Takes charge of PATH, which exists already.
    RVXTempPath(const std::string& path, Kind kind);
    ~RVXTempPath();
    RVXTempPath(RVXTempPath&& other) noexcept;
    RVXTempPath& operator=(RVXTempPath&& other) noexcept;
    RVXTempPath(const RVXTempPath&) = delete;
    RVXTempPath& operator=(const RVXTempPath&) = delete;

    // A new folder private to the user (mode 0700, created atomically),
    // named PREFIX followed by a unique suffix, in $TMPDIR, else $TMP, else
    // /tmp; empty() when it could not be made.
    static RVXTempPath CreateFolder(const std::string& prefix);

    const std::string& path() const { return _path; }
    bool empty() const { return _path.empty(); }
    // Removes the path now.
    void remove();
    // Leaves the path where it is (it became something that stays).
    void release();

private:
    std::string _path;
    Kind _kind = File;
    int _slot = -1;  // entry in the table the signal handler reads
};

}  // namespace RVXCore
