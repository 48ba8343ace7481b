/*
 * A POSIX file descriptor paired with a position kept in the object. Every read and write goes
 * through pread or pwrite at _position and then advances it, so the descriptor's own offset is
 * never used. The try methods report failure by their return value. read, readAt, seekTo, write
 * and writeAt throw through fail instead. Opening always closes any earlier descriptor first.
 */
#include "imra/codecs/CodecFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "imra/IMRAException.h"

namespace Imra {

CodecFile::CodecFile(CodecFile&& other) noexcept
    : _fd(other._fd), _writable(other._writable), _position(other._position), _path(std::move(other._path)) {
    // The source is left at -1, so its destructor's close does nothing and only this object closes
    // the descriptor.
    other._fd = -1;
}

CodecFile& CodecFile::operator=(CodecFile&& other) noexcept {
    if (this != &other) {
        // The self-move check keeps this close from shutting the descriptor that is about to be
        // taken over.
        close();
        _fd = other._fd;
        _writable = other._writable;
        _position = other._position;
        _path = std::move(other._path);
        other._fd = -1;
    }
    return *this;
}

CodecFile::~CodecFile() { close(); }

std::string CodecFile::pathOf(const FileSpecifier& file) {
    // Only kind 0 with a path of at least two characters gives a path; anything else gives an
    // empty string, which openWith and probeCreateFile treat as failure.
    if (file.getKind() != 0 || file.getPath().getLength() <= 1)
        return std::string();
    return textOf(file.getPath());
}

bool CodecFile::openWith(const std::string& path, int flags) {
    close();
    if (path.empty())
        return false;
    int fd;
    // The open is tried again while a signal interrupts it (EINTR).
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // A reader is handed regular files only: a folder or a device would
    // answer reads in ways no image format expects.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    _fd = fd;
    // createNew and createOrTruncate open with O_RDWR, so they are writable; the read opens are
    // not.
    _writable = (flags & O_ACCMODE) != O_RDONLY;
    _position = 0;
    _path = path;
    return true;
}

bool CodecFile::openRead(const std::string& path) { return openWith(path, O_RDONLY); }

bool CodecFile::openReadNoFollow(const std::string& path) {
    return openWith(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

bool CodecFile::createNew(const std::string& path) { return openWith(path, O_RDWR | O_CREAT | O_EXCL); }

bool CodecFile::createOrTruncate(const std::string& path) { return openWith(path, O_RDWR | O_CREAT | O_TRUNC); }

bool CodecFile::close() {
    if (_fd < 0)
        return true;
    // _fd becomes -1 even when close fails, so a later close returns true without closing again.
    const int result = ::close(_fd);
    _fd = -1;
    return result == 0;
}

int64_t CodecFile::size() const {
    struct stat info;
    if (_fd < 0 || ::fstat(_fd, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t CodecFile::tryReadSome(void* buffer, size_t count) {
    if (_fd < 0)
        return -1;
    size_t done = 0;
    while (done < count) {
        // Short reads keep looping until count is reached or pread returns 0. For example, asking
        // for 100 bytes with 60 left returns 60.
        const ssize_t got = ::pread(_fd, static_cast<char*>(buffer) + done, count - done, _position + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    _position += static_cast<int64_t>(done);
    return static_cast<int64_t>(done);
}

int64_t CodecFile::tryReadSomeAt(int64_t offset, void* buffer, size_t count) {
    if (_fd < 0 || offset < 0)
        return -1;
    _position = offset;
    return tryReadSome(buffer, count);
}

bool CodecFile::tryRead(void* buffer, size_t count) {
    return tryReadSome(buffer, count) == static_cast<int64_t>(count);
}

bool CodecFile::tryReadAt(int64_t offset, void* buffer, size_t count) {
    return trySeek(offset) && tryRead(buffer, count);
}

bool CodecFile::trySeek(int64_t offset) {
    if (_fd < 0 || offset < 0)
        return false;
    // A read-only file may seek up to its size and no further; a writable one may seek past its
    // end.
    if (!_writable && offset > size())
        return false;
    _position = offset;
    return true;
}

bool CodecFile::tryWrite(const void* bytes, size_t count) {
    if (_fd < 0 || !_writable)
        return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(_fd, static_cast<const char*>(bytes) + done, count - done, _position + done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // On an error, the position still moves past the bytes already written.
            _position += static_cast<int64_t>(done);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    _position += static_cast<int64_t>(done);
    return true;
}

void CodecFile::fail(const char* action, const char* what, size_t count, int64_t offset, int error) const {
    std::string message = std::string(action) + " " + what + " (" + std::to_string(count) + " bytes at offset " +
                          std::to_string(offset) + ") of " + (_path.empty() ? std::string("a closed file") : _path);
    if (error != 0)
        message += std::string(": ") + std::strerror(error);
    // The exception is thrown as a pointer made with new, so handlers must catch FileIOException*.
    throw new FileIOException(message.c_str(), kIOErrorCode);
}

void CodecFile::read(void* buffer, size_t count, const char* what) {
    const int64_t offset = _position;
    // errno is cleared so that a failure that sets no errno adds no strerror text to the message.
    errno = 0;
    const int64_t got = tryReadSome(buffer, count);
    if (got < 0)
        fail("Cannot read", what, count, offset, errno);
    if (got != static_cast<int64_t>(count))
        fail("Unexpected end of file reading", what, count, offset, 0);
}

void CodecFile::readAt(int64_t offset, void* buffer, size_t count, const char* what) {
    seekTo(offset, what);
    read(buffer, count, what);
}

void CodecFile::seekTo(int64_t offset, const char* what) {
    if (!trySeek(offset))
        fail("Cannot seek to", what, 0, offset, 0);
}

void CodecFile::write(const void* bytes, size_t count, const char* what) {
    const int64_t offset = _position;
    errno = 0;
    if (!tryWrite(bytes, count))
        fail("Cannot write", what, count, offset, errno);
}

void CodecFile::writeAt(int64_t offset, const void* bytes, size_t count, const char* what) {
    // Unlike seekTo, this skips the size check, so a write may start past the current end of the
    // file.
    if (_fd < 0 || offset < 0)
        fail("Cannot seek to", what, 0, offset, 0);
    _position = offset;
    write(bytes, count, what);
}

bool CodecFile::tryReadWhole(std::vector<uint8_t>& bytes, int64_t maxBytes) {
    const int64_t length = size();
    // A size over maxBytes is refused before the vector is resized.
    if (length < 0 || length > maxBytes)
        return false;
    bytes.resize(static_cast<size_t>(length));
    return tryReadAt(0, bytes.data(), bytes.size());
}

bool probeCreateFile(const FileSpecifier& file) {
    const std::string path = CodecFile::pathOf(file);
    if (path.empty())
        return false;
    // O_EXCL makes the probe fail on an existing path; a file it creates is unlinked at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::unlink(path.c_str());
    ::close(fd);
    return true;
}

}  // namespace Imra
