#include "platform/host/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexhost {

namespace {

constexpr size_t kCopyBlock = 65536;
// The block of a FileBuffer, held for as long as a reader works on the
// file: the size of the C++ library's own file stream buffers. A larger one
// gains no time, and held among a mesh read's many allocations it leaves
// the heap less room to reuse (a higher peak of memory).
constexpr size_t kStreamBlock = 8192;

std::string systemReason(int error) { return std::strerror(error); }

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

// An open file that closes itself.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string sizeLimit(size_t maxBytes) { return "larger than the limit of " + std::to_string(maxBytes) + " bytes"; }

// Opens PATH for reading when it is a regular file of at most MAXBYTES bytes.
// Anything else is refused by its status before it is opened; O_NONBLOCK
// keeps a FIFO swapped in meanwhile from blocking the open, and the kind is
// told again by the opened file itself, so that such a swap cannot fool the
// test.
bool openRegularFile(const std::string& path, size_t maxBytes, Descriptor& file, size_t& size, std::string& why) {
    if (!isRegularFile(path, why)) return false;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        why = errno == ENOENT ? kMissingFile : "unreadable: " + systemReason(errno);
        return false;
    }
    struct stat status;
    if (::fstat(file.fd, &status) != 0) {
        why = "unreadable: " + systemReason(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = std::string(kindOf(status.st_mode)) + ", not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > maxBytes) {
        why = sizeLimit(maxBytes);
        return false;
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<size_t>(status.st_size);
    return true;
}

// Reads up to WANT bytes (fewer when the file shrank meanwhile).
bool readUpTo(int fd, uint8_t* bytes, size_t want, size_t& got, std::string& why) {
    got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "unreadable: " + systemReason(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size, std::string& why) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = "copy not written: " + systemReason(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a new file at PATH through FILL (which writes into the descriptor it
// is given); removes what was made when anything fails.
template <typename Fill>
bool createNew(const std::string& path, std::string& why, Fill fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "copy not created: " + systemReason(errno);
        return false;
    }
    bool ok = fill(fd);
    if (::close(fd) != 0 && ok) {
        why = "copy not written: " + systemReason(errno);
        ok = false;
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

bool isRegularFile(const std::string& path, std::string& why) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        why = errno == ENOENT ? kMissingFile : "unreadable: " + systemReason(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = std::string(kindOf(status.st_mode)) + ", not a regular file";
        return false;
    }
    return true;
}

bool readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why) {
    Descriptor file;
    size_t size = 0;
    if (!openRegularFile(path, maxBytes, file, size, why)) return false;
    if (size == 0) {
        // The files of the proc file system tell a size of 0 whatever they
        // hold, or fail to be read: such a file is read to its end, within
        // the limit, and a read that fails is told.
        bytes.clear();
        std::vector<uint8_t> block(kCopyBlock);
        for (;;) {
            size_t got = 0;
            if (!readUpTo(file.fd, block.data(), block.size(), got, why)) return false;
            if (bytes.size() + got > maxBytes) {
                why = sizeLimit(maxBytes);
                return false;
            }
            bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
            if (got < block.size()) return true;
        }
    }
    bytes.assign(size, 0);
    size_t got = 0;
    if (!readUpTo(file.fd, bytes.data(), size, got, why)) return false;
    bytes.resize(got);
    return true;
}

bool copyRegularFile(const std::string& from, const std::string& to, size_t maxBytes, std::string& why) {
    Descriptor file;
    size_t size = 0;
    if (!openRegularFile(from, maxBytes, file, size, why)) return false;
    if (size == 0) {
        why = "empty";
        return false;
    }
    std::vector<uint8_t> block(kCopyBlock);
    return createNew(to, why, [&](int out) {
        for (size_t left = size; left > 0;) {
            size_t got = 0;
            if (!readUpTo(file.fd, block.data(), left < kCopyBlock ? left : kCopyBlock, got, why)) return false;
            if (got == 0) break;
            if (!writeAll(out, block.data(), got, why)) return false;
            left -= got;
        }
        return true;
    });
}

bool writeNewFile(const std::string& path, const void* bytes, size_t size, std::string& why) {
    return createNew(path, why,
                     [&](int out) { return writeAll(out, static_cast<const uint8_t*>(bytes), size, why); });
}

HeldFile::~HeldFile() {
    if (fd >= 0) ::close(fd);
}

bool HeldFile::open(const std::string& path, size_t limit, size_t blockBytes, std::string& why) {
    Descriptor file;
    size_t size = 0;
    if (!openRegularFile(path, limit, file, size, why)) return false;
    fd = file.fd;
    file.fd = -1;
    maxBytes = limit;
    block.resize(blockBytes);
    return true;
}

bool HeldFile::readBlock(uint64_t at, size_t& got, std::string& why) {
    got = 0;
    if (fd < 0 || !readUpTo(fd, reinterpret_cast<uint8_t*>(block.data()), block.size(), got, why)) return false;
    // A file whose status gave no size is bounded here.
    if (at + got > maxBytes) {
        why = sizeLimit(maxBytes);
        return false;
    }
    return true;
}

bool LineReader::open(const std::string& path, size_t maxBytes, std::string& why) {
    return file_.open(path, maxBytes, kCopyBlock, why);
}

bool FileBuffer::open(const std::string& path, size_t maxBytes, std::string& why) {
    if (!file_.open(path, maxBytes, kStreamBlock, why)) return false;
    char* const block = file_.block.data();
    setg(block, block, block);
    return true;
}

FileBuffer::int_type FileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (file_.fd < 0 || !failure_.empty()) return traits_type::eof();
    start_ += static_cast<uint64_t>(egptr() - eback());
    char* const block = file_.block.data();
    setg(block, block, block);
    size_t got = 0;
    if (!file_.readBlock(start_, got, failure_)) return traits_type::eof();
    if (got == 0) return traits_type::eof();
    setg(block, block, block + got);
    return traits_type::to_int_type(*gptr());
}

FileBuffer::pos_type FileBuffer::seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode mode) {
    if (file_.fd < 0 || dir == std::ios_base::end) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg ? 0 : static_cast<off_type>(start_) + (gptr() - eback());
    return seekpos(pos_type(base + offset), mode);
}

FileBuffer::pos_type FileBuffer::seekpos(pos_type position, std::ios_base::openmode) {
    const off_type at = position;
    if (file_.fd < 0 || at < 0) return pos_type(off_type(-1));
    const uint64_t to = static_cast<uint64_t>(at);
    // Within the block held, or at its end: no read is needed.
    if (to >= start_ && to - start_ <= static_cast<uint64_t>(egptr() - eback())) {
        setg(eback(), eback() + (to - start_), egptr());
        return position;
    }
    if (::lseek(file_.fd, static_cast<off_t>(at), SEEK_SET) < 0) return pos_type(off_type(-1));
    start_ = to;
    setg(file_.block.data(), file_.block.data(), file_.block.data());
    return position;
}

int LineReader::next(std::string& line, size_t maxLine, std::string& why) {
    line.clear();
    bool any = false;
    for (;;) {
        if (at_ == end_) {
            size_t got = 0;
            if (!file_.readBlock(read_, got, why)) return -1;
            if (got == 0) return any ? 1 : 0;
            read_ += got;
            at_ = 0;
            end_ = got;
        }
        any = true;
        const char* begin = file_.block.data() + at_;
        const char* stop = static_cast<const char*>(std::memchr(begin, '\n', end_ - at_));
        const size_t length = stop ? static_cast<size_t>(stop - begin) : end_ - at_;
        if (line.size() + length > maxLine) {
            why = "a line longer than the limit of " + std::to_string(maxLine) + " bytes";
            return -1;
        }
        line.append(begin, length);
        at_ += length;
        if (stop) {
            ++at_;
            return 1;
        }
    }
}

}  // namespace vexhost
