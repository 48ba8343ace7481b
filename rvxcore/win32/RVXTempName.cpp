#include "rvxcore/win32/RVXTempName.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// The folder CreateTempFileName uses instead of the temporary directory
// while an RVXTempFolderScope lives; empty otherwise.
std::string gFileFolder;

std::vector<char> temporaryPattern(const std::string& prefix, const std::string& directoryOrEmpty = std::string()) {
    std::string directory = directoryOrEmpty.empty() ? temporaryDirectory() : directoryOrEmpty;
    if (directory.back() != '/') directory += '/';
    const std::string pattern = directory + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return name;
}

// What the signal handler removes. Everything it touches is plain memory and
// system calls, so that it may run at any point of the program; an entry is
// published by writing its kind last and withdrawn by clearing the kind first.
constexpr int kSlots = 32;
struct Slot {
    volatile sig_atomic_t kind;  // 0 free, else RVXTempPath::Kind + 1
    char path[PATH_MAX];
};
Slot gSlots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gPrevious[2];

// The layout of the records getdents64 fills.
struct DirectoryRecord {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes the entries of the open folder DIR; sub-folders are removed when
// empty. Only system calls: it runs inside the signal handler too.
void emptyFolder(int dir) {
    alignas(8) char buffer[4096];
    for (int pass = 0; pass < 8; ++pass) {
        bool removed = false;
        lseek(dir, 0, SEEK_SET);
        for (;;) {
            const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + offsetof(DirectoryRecord, length), sizeof length);
                const char* name = buffer + at + offsetof(DirectoryRecord, name);
                at += length ? length : got;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (unlinkat(dir, name, 0) == 0 || (errno == EISDIR && unlinkat(dir, name, AT_REMOVEDIR) == 0))
                    removed = true;
            }
        }
        if (!removed) return;
    }
}

void removePath(const char* path, int kind) {
    if (kind == RVXTempPath::File + 1) {
        unlink(path);
        return;
    }
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        emptyFolder(dir);
        close(dir);
    }
    rmdir(path);
}

void onSignal(int signal) {
    const int saved = errno;
    for (Slot& slot : gSlots) {
        const int kind = slot.kind;
        if (kind) removePath(slot.path, kind);
        slot.kind = 0;
    }
    // The signal goes on to the disposition it had before: raised again, it
    // stays pending until this handler returns.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] != signal) continue;
        sigaction(signal, &gPrevious[i], nullptr);
        raise(signal);
    }
    errno = saved;
}

// Installs the handler for each signal that it does not hold yet, keeping the
// disposition it replaces. An ignored signal stays ignored.
void installHandler() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        const bool plain = !(current.sa_flags & SA_SIGINFO);
        if (plain && (current.sa_handler == SIG_IGN || current.sa_handler == onSignal)) continue;
        struct sigaction ours;
        std::memset(&ours, 0, sizeof ours);
        ours.sa_handler = onSignal;
        sigemptyset(&ours.sa_mask);
        for (int other : kSignals) sigaddset(&ours.sa_mask, other);
        ours.sa_flags = SA_RESTART;
        gPrevious[i] = current;
        sigaction(kSignals[i], &ours, nullptr);
    }
}

// Gives each signal back the disposition it had before, once nothing is held:
// the handler must not outlive the code it belongs to (a library that is
// unloaded, say).
void uninstallHandler() {
    for (const Slot& slot : gSlots)
        if (slot.kind) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == onSignal)
            sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
}

// Nothing that is still held when the code goes away can be removed by it.
struct Unloading {
    ~Unloading() {
        for (Slot& slot : gSlots) slot.kind = 0;
        uninstallHandler();
    }
} gUnloading;

// Gives the new folder at PATH its lock file, locked before it takes its
// name so that no other process ever finds it unlocked while this one lives.
// Returns the lock file's descriptor, or -1 (errno set).
int lockNewFolder(const char* path) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    const std::string interim = std::string(RVXTempPath::kFolderLock) + ".new";
    int lock = openat(folder, interim.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0 && (flock(lock, LOCK_EX | LOCK_NB) != 0 ||
                      renameat(folder, interim.c_str(), folder, RVXTempPath::kFolderLock) != 0)) {
        const int saved = errno;
        close(lock);
        lock = -1;
        errno = saved;
    }
    const int saved = errno;
    close(folder);
    errno = saved;
    return lock;
}

// Removes folder NAME of the folder open at PARENT when a process of this
// user's made it with CreateFolder and is gone: its lock can be taken.
void removeIfAbandoned(int parent, const char* name) {
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;  // a link, something else than a folder, or not ours to open
    struct stat status;
    const bool ours = fstat(folder, &status) == 0 && status.st_uid == geteuid();
    const int lock =
        ours ? openat(folder, RVXTempPath::kFolderLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    struct stat lockStatus;
    if (lock >= 0 && fstat(lock, &lockStatus) == 0 && S_ISREG(lockStatus.st_mode) && lockStatus.st_uid == geteuid() &&
        flock(lock, LOCK_EX | LOCK_NB) == 0) {
        emptyFolder(folder);
        // Only while the name still stands for the folder just emptied.
        struct stat named;
        if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == status.st_dev &&
            named.st_ino == status.st_ino)
            unlinkat(parent, name, AT_REMOVEDIR);
    }
    if (lock >= 0) close(lock);
    close(folder);
}

// Removes the folders of DIRECTORY named PREFIX followed by something that
// were left behind by processes that are gone.
void removeAbandonedFolders(const std::string& directory, const std::string& prefix) {
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        if (std::strlen(entry->d_name) > prefix.size() && std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.push_back(entry->d_name);
    }
    for (const std::string& name : names) removeIfAbandoned(dirfd(listing), name.c_str());
    closedir(listing);
}

int publish(const std::string& path, RVXTempPath::Kind kind) {
    if (path.empty() || path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gSlots[i];
        if (slot.kind) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        installHandler();
        slot.kind = kind + 1;
        return i;
    }
    return -1;
}

void withdraw(int index) {
    if (index < 0 || index >= kSlots) return;
    gSlots[index].kind = 0;
    uninstallHandler();
}

}  // namespace

RVXTempFolderScope::RVXTempFolderScope(const std::string& folder) : _previous(gFileFolder) { gFileFolder = folder; }

RVXTempFolderScope::~RVXTempFolderScope() { gFileFolder = _previous; }

std::string CreateTempFileName(const std::string& prefix) {
    std::vector<char> name = temporaryPattern(prefix, gFileFolder);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::string();
    close(fd);
    return std::string(name.data());
}

void RemoveTempFile(const std::string& path) { unlink(path.c_str()); }

RVXTempPath::RVXTempPath(const std::string& path, Kind kind) : _path(path), _kind(kind), _slot(publish(path, kind)) {}

RVXTempPath::~RVXTempPath() { remove(); }

RVXTempPath::RVXTempPath(RVXTempPath&& other) noexcept
    : _path(std::move(other._path)), _kind(other._kind), _slot(other._slot), _lock(other._lock) {
    other._path.clear();
    other._slot = -1;
    other._lock = -1;
}

RVXTempPath& RVXTempPath::operator=(RVXTempPath&& other) noexcept {
    if (this != &other) {
        remove();
        _path = std::move(other._path);
        _kind = other._kind;
        _slot = other._slot;
        _lock = other._lock;
        other._path.clear();
        other._slot = -1;
        other._lock = -1;
    }
    return *this;
}

RVXTempPath RVXTempPath::CreateFolder(const std::string& prefix) {
    removeAbandonedFolders(temporaryDirectory(), prefix);
    std::vector<char> name = temporaryPattern(prefix);
    if (!mkdtemp(name.data())) return RVXTempPath();
    RVXTempPath folder(name.data(), Folder);
    folder._lock = lockNewFolder(name.data());
    if (folder._lock < 0) {
        const int saved = errno;
        folder.remove();
        errno = saved;
        return RVXTempPath();
    }
    return folder;
}

void RVXTempPath::remove() {
    if (_path.empty()) return;
    withdraw(_slot);
    removePath(_path.c_str(), _kind + 1);
    _closeLock();  // only now: the folder is gone before its lock can be taken
    _path.clear();
    _slot = -1;
}

void RVXTempPath::release() {
    withdraw(_slot);
    if (_lock >= 0) unlink((_path + "/" + kFolderLock).c_str());
    _closeLock();
    _path.clear();
    _slot = -1;
}

void RVXTempPath::_closeLock() {
    if (_lock >= 0) close(_lock);
    _lock = -1;
}

RVXInterruptHold::RVXInterruptHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &_previous);
}

RVXInterruptHold::~RVXInterruptHold() { pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }

}  // namespace RVXCore
