#pragma once

#include <csignal>
#include <string>

namespace RVXCore {

// Creates a new empty file, atomically (O_CREAT|O_EXCL, mode 0600), named
// PREFIX followed by a unique suffix, in the folder of the innermost living
// RVXTempFolderScope, else in $TMPDIR, else $TMP, else /tmp. Returns its
// path, or an empty string when it could not be created.
std::string CreateTempFileName(const std::string& prefix);

// While it lives, CreateTempFileName (and so RVXTempFile) makes its files in
// FOLDER: a publish keeps the files that its libraries make for it inside
// its private folder, which goes with the publish however it ends. The
// process makes its temporary files on one thread.
class RVXTempFolderScope {
public:
    explicit RVXTempFolderScope(const std::string& folder);
    ~RVXTempFolderScope();
    RVXTempFolderScope(const RVXTempFolderScope&) = delete;
    RVXTempFolderScope& operator=(const RVXTempFolderScope&) = delete;

private:
    std::string _previous;
};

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
    // /tmp; empty() (errno set) when it could not be made.
    //
    // While the object holds it, the folder's lock file (kFolderLock) is
    // locked, and the kernel drops the lock when the process ends however it
    // ends. So a folder whose lock can be taken was left by a process that
    // is gone (killed outright, say): before making its own, CreateFolder
    // removes every such PREFIX folder of this user's in the temporary
    // directory. It follows no link, and leaves folders of other users,
    // folders without a lock file and anything that is no folder alone.
    static RVXTempPath CreateFolder(const std::string& prefix);
    static constexpr const char* kFolderLock = ".lock";

    const std::string& path() const { return _path; }
    bool empty() const { return _path.empty(); }
    // Removes the path now.
    void remove();
    // Leaves the path where it is (it became something that stays); a
    // folder loses its lock file, so that no later CreateFolder takes it for
    // one left behind.
    void release();

private:
    void _closeLock();

    std::string _path;
    Kind _kind = File;
    int _slot = -1;  // entry in the table the signal handler reads
    int _lock = -1;  // the locked lock file of a folder made by CreateFolder
};

// Holds SIGINT and SIGTERM off the calling thread while it lives: one that
// arrives meanwhile is delivered when the hold ends. What is done under a
// hold (a file moved into place and the move told to whoever waits for it)
// is seen by a signal handler either whole or not at all.
class RVXInterruptHold {
public:
    RVXInterruptHold();
    ~RVXInterruptHold();
    RVXInterruptHold(const RVXInterruptHold&) = delete;
    RVXInterruptHold& operator=(const RVXInterruptHold&) = delete;

private:
    sigset_t _previous;
};

}  // namespace RVXCore
