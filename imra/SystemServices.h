#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace Imra {

// The machine's memory as the library sees it: byte counts saturated to 32
// bits, as a 32-bit process is told them.
struct MemoryStatus {
    uint32_t totalPhysical = 0;
    uint32_t availablePhysical = 0;
    uint32_t totalVirtual = 0;
    uint32_t availableVirtual = 0;
};

// The volume holding a folder: its file-system name ("FAT32" for FAT
// volumes of any width) and the bytes free to the caller.
struct VolumeInfo {
    std::string fileSystemName;
    uint64_t freeBytes = 0;
};

// The operating-system calls behind the run time, the paging files, the
// job manager, the heap and the processor identification. Tests replace
// members to feign other machines, full disks or failing I/O, and put the
// defaults back afterwards.
struct SystemServices {
    // Processor identification leaf LEAF into REGS (eax, ebx, ecx, edx);
    // false when the processor has no identification instruction.
    bool (*cpuid)(uint32_t leaf, uint32_t regs[4]);
    void (*memoryStatus)(MemoryStatus& status);
    // False when the folder's volume cannot be queried.
    bool (*volumeInfo)(const std::string& folder, VolumeInfo& info);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    // One write of PIECE_COUNT pieces that follow one another in the file.
    ssize_t (*pwritev)(int fd, const struct iovec* pieces, int pieceCount, off_t offset);
    // One read into PIECE_COUNT pieces from bytes that follow one another.
    ssize_t (*preadv)(int fd, const struct iovec* pieces, int pieceCount, off_t offset);
    // Space and size requests on an open file (fallocate's modes).
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
};

// Folder of a path, whose volume the volume queries ask about: "." for a
// bare name.
std::string folderOf(const std::string& path);

// The largest file a FAT volume holds: 2^32 - 2 bytes when the file-system
// name's fourth character is 3 (FAT32), 2^31 - 2 otherwise; -1 for a volume
// whose name does not begin with F (in either case), which has no such
// limit.
int64_t fatSizeLimit(const std::string& fileSystemName);

// The bytes a file may take on VOLUME: its free bytes, at most the FAT
// limit.
int64_t usableVolumeBytes(const VolumeInfo& volume);

// The services in force.
SystemServices& systemServices();
// The real ones.
const SystemServices& defaultSystemServices();

}  // namespace Imra
