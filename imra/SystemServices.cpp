/*
 * Supplies the real operating-system calls as a constant table and keeps a mutable copy that
 * callers reach through systemServices(). Tests may overwrite that copy and restore it from
 * defaultSystemServices(). The real entries read processor identification, /proc/meminfo and
 * statvfs/statfs. The free helpers turn a path into its folder and a volume's free bytes into the
 * size a file may reach.
 */
#include "imra/SystemServices.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Imra {

namespace {

// Off x86 the registers are left as they were.
bool realCpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    (void)regs;
    return false;
#endif
}

// 8 GiB saturates to 0xFFFFFFFF.
uint32_t saturate(uint64_t bytes) { return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes); }

// Total and available physical memory from /proc/meminfo; the address
// space of a 32-bit process with 2 GiB for the user.
void realMemoryStatus(MemoryStatus& status) {
    uint64_t totalKb = 0;
    uint64_t availableKb = 0;
    // Mode "e" opens close-on-exec; if the file cannot be opened, both figures stay 0.
    if (FILE* file = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            unsigned long long value = 0;
            // Each line is tried against both patterns; lines matching neither are ignored.
            if (std::sscanf(line, "MemTotal: %llu kB", &value) == 1)
                totalKb = value;
            else if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1)
                availableKb = value;
        }
        std::fclose(file);
    }
    // Kilobytes are turned into bytes before saturating.
    status.totalPhysical = saturate(totalKb * 1024);
    status.availablePhysical = saturate(availableKb * 1024);
    status.totalVirtual = 0x7FFE0000u;
    status.availableVirtual = 0x80000000u;
}

// File-system names by statfs magic. Only FAT volumes get a name beginning
// with F: the paging and free-space limits key on that letter.
struct FileSystemName {
    unsigned long magic;
    const char* name;
};

constexpr FileSystemName kFileSystemNames[] = {
    {0x4d44, "FAT32"},         // msdos and vfat
    {0x2011BAB0, "exFAT"},
    {0x5346544e, "NTFS"},
    {0xEF53, "ext4"},
    {0x01021994, "tmpfs"},
    {0x9123683E, "btrfs"},
    {0x58465342, "xfs"},
    {0x794c7630, "overlay"},
};

bool realVolumeInfo(const std::string& folder, VolumeInfo& info) {
    struct statvfs space;
    if (statvfs(folder.c_str(), &space) != 0)
        return false;
    // f_bavail counts blocks free to unprivileged users, in units of the fragment size.
    info.freeBytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    info.fileSystemName = "other";
    struct statfs kind;
    if (statfs(folder.c_str(), &kind) == 0) {
        // An unknown magic, or a failed statfs, keeps "other" and still reports success.
        for (const FileSystemName& entry : kFileSystemNames) {
            if (static_cast<unsigned long>(kind.f_type) == entry.magic)
                info.fileSystemName = entry.name;
        }
    }
    return true;
}

// The initialisation is positional, so the order must follow the struct's members.
const SystemServices kDefaults = {realCpuid, realMemoryStatus, realVolumeInfo, ::pread, ::pwrite, ::pwritev, ::preadv, ::fallocate};

SystemServices g_services = kDefaults;

}  // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int64_t fatSizeLimit(const std::string& fileSystemName) {
    if (fileSystemName.empty() || (fileSystemName[0] != 'F' && fileSystemName[0] != 'f'))
        return -1;
    // "FAT32" gives 4294967294, "FAT16" 2147483646, and "exFAT" -1.
    if (fileSystemName.size() > 3 && fileSystemName[3] == '3')
        return 4294967294LL;
    return 2147483646LL;
}

int64_t usableVolumeBytes(const VolumeInfo& volume) {
    // Free bytes are clamped to INT64_MAX first so the comparison stays signed.
    const int64_t free =
        volume.freeBytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(volume.freeBytes);
    const int64_t limit = fatSizeLimit(volume.fileSystemName);
    // 10 GB free on FAT32 gives 4294967294; on ext4 it gives the full 10 GB.
    return limit >= 0 && limit < free ? limit : free;
}

SystemServices& systemServices() { return g_services; }

const SystemServices& defaultSystemServices() { return kDefaults; }

}  // namespace Imra
