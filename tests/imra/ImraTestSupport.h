#pragma once

// Helpers shared by the imaging tests: file names, a guard that puts the
// real system services back, and fake memory and volume figures.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "imra/FileName.h"
#include "imra/SystemServices.h"

namespace imratest {

// A plain file path as a client passes it (kind 0, the system code page).
inline Imra::FileSpecifier fileSpec(const std::string& path) {
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

// A file specifier that converts to the pointer the run time takes, for
// one call.
struct PathSpec {
    explicit PathSpec(const std::string& path) : spec(fileSpec(path)) {}
    operator const Imra::FileSpecifier*() const { return &spec; }
    Imra::FileSpecifier spec;
};

// Restores the real system services when it goes out of scope.
struct ServicesGuard {
    ServicesGuard() = default;
    ServicesGuard(const ServicesGuard&) = delete;
    ServicesGuard& operator=(const ServicesGuard&) = delete;
    ~ServicesGuard() { Imra::systemServices() = Imra::defaultSystemServices(); }
};

// Memory figures in bytes handed out by fakeMemoryStatus.
inline Imra::MemoryStatus& fakeMemory() {
    static Imra::MemoryStatus status;
    return status;
}

inline void fakeMemoryStatus(Imra::MemoryStatus& status) { status = fakeMemory(); }

// Volume figures handed out by fakeVolumeInfo, for any folder.
inline Imra::VolumeInfo& fakeVolume() {
    static Imra::VolumeInfo volume;
    return volume;
}

inline bool fakeVolumeInfo(const std::string&, Imra::VolumeInfo& info) {
    info = fakeVolume();
    return true;
}

// A write seam that finds the disk full once OFFSET plus the bytes passes
// fullAt().
inline off_t& fullAt() {
    static off_t limit = 0;
    return limit;
}

inline ssize_t fullDiskWrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (offset + static_cast<off_t>(count) > fullAt()) {
        if (offset >= fullAt()) {
            errno = ENOSPC;
            return -1;
        }
        count = static_cast<size_t>(fullAt() - offset);
    }
    return ::pwrite(fd, buffer, count, offset);
}

// System seams that count their calls, each passed on to the system:
// reads (pread), scattered reads (preadv), writes (pwrite), gathered writes
// (pwritev) and space requests (fallocate).
struct SeamCalls {
    int reads = 0;
    int scatters = 0;
    int writes = 0;
    int gathers = 0;
    int zeroings = 0;
};

inline SeamCalls& seamCalls() {
    static SeamCalls calls;
    return calls;
}

inline ssize_t countingRead(int fd, void* buffer, size_t count, off_t offset) {
    ++seamCalls().reads;
    return ::pread(fd, buffer, count, offset);
}

inline ssize_t countingScatter(int fd, const struct iovec* pieces, int count, off_t offset) {
    ++seamCalls().scatters;
    return ::preadv(fd, pieces, count, offset);
}

inline ssize_t countingWrite(int fd, const void* buffer, size_t count, off_t offset) {
    ++seamCalls().writes;
    return ::pwrite(fd, buffer, count, offset);
}

inline ssize_t countingGather(int fd, const struct iovec* pieces, int count, off_t offset) {
    ++seamCalls().gathers;
    return ::pwritev(fd, pieces, count, offset);
}

inline int countingZeroing(int fd, int mode, off_t offset, off_t length) {
    ++seamCalls().zeroings;
    return ::fallocate(fd, mode, offset, length);
}

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Volumes and the bytes a file may take on them: the free bytes, at most
// 2^32 - 2 on FAT32 and 2^31 - 2 on other FAT volumes (named F... in
// either case).
struct VolumeCase {
    const char* fileSystem;
    uint64_t free;
    int64_t usable;
};

constexpr VolumeCase kVolumeCases[] = {
    {"FAT32", 10 * kGiB, 4294967294LL},
    {"fat32", 10 * kGiB, 4294967294LL},
    {"FAT", 3 * kGiB, 2147483646LL},
    {"FAT16", 3 * kGiB, 2147483646LL},
    {"FAT32", 1000, 1000},
    {"NTFS", 10 * kGiB, static_cast<int64_t>(10 * kGiB)},
    {"ext4", 5000, 5000},
};

// Installs fake memory figures (bytes) until the guard puts the real
// services back.
inline void useFakeMemory(uint32_t totalPhysical, uint32_t availablePhysical) {
    Imra::systemServices().memoryStatus = fakeMemoryStatus;
    fakeMemory() = Imra::MemoryStatus{totalPhysical, availablePhysical, 0x7FFE0000u, 0x80000000u};
}

}  // namespace imratest
