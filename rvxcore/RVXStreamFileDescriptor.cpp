/*
 * Implements a file descriptor over a C stdio FILE. open either adopts a caller's raw descriptor
 * with fdopen or opens the name with fopen, then records the size from fstat. close, read, seek,
 * write and flush all work on that FILE and turn C library failures into RVXIOException. Every
 * operation other than open and close requires an open stream. The destructor may release two
 * resources: the stream, and a raw descriptor not yet adopted.
 */
#include "rvxcore/RVXStreamFileDescriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXUTF8Text.h"

namespace RVXCore {

RVXStreamFileDescriptor::RVXStreamFileDescriptor(const RVXFile& file, const RVXString& mode)
    : RVXFileDescriptor(file), _mode(mode) {}

RVXStreamFileDescriptor::RVXStreamFileDescriptor(const RVXFile& file, int fd, const RVXString& mode)
    : RVXFileDescriptor(file), _mode(mode), _fd(fd) {}

RVXStreamFileDescriptor::~RVXStreamFileDescriptor() {
    // Errors from fclose are dropped here; close() is the path that reports them.
    if (_stream) std::fclose(_stream);
    // _fd is still set only when open never adopted it.
    if (_fd >= 0) ::close(_fd);
}

void RVXStreamFileDescriptor::open() {
    static const char* const kFunction = "RVXCore::RVXStreamFileDescriptor::open";
    if (_stream) RVX_THROW(RVXIOException, u"File already open", kFunction);
    // Cleared first so that a failed open leaves a size of 0.
    _size = 0;
    std::string name = RVXUTF8Text(_file.name());
    std::string mode = RVXUTF8Text(_mode);
    std::FILE* stream = nullptr;
    if (_fd >= 0) {
        stream = fdopen(_fd, mode.c_str());
        if (!stream) RVX_THROW(RVXIOException, u"Failed to open file", kFunction);
        // Once fdopen succeeds the FILE owns the descriptor, so _fd is cleared to keep the
        // destructor from closing it a second time.
        _fd = -1;
    } else {
        // A name with an embedded zero would open some other file.
        if (name.empty() || name.find('\0') != std::string::npos) RVX_THROW(RVXIOException, u"Failed to open file", kFunction);
        stream = std::fopen(name.c_str(), mode.c_str());
        if (!stream) RVX_THROW(RVXIOException, u"Failed to open file", kFunction);
    }
    // The status of the stream just opened, not of whatever the name means now.
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) {
        // The new stream is not stored in _stream yet, so it is closed here before throwing.
        std::fclose(stream);
        RVX_THROW(RVXIOException, u"Failed to stat file", kFunction);
    }
    _stream = stream;
    _size = static_cast<size_t>(status.st_size);
}

void RVXStreamFileDescriptor::close() {
    if (!_stream) return;
    int result = std::fclose(_stream);
    // The stream is forgotten even when fclose fails, because fclose detaches the stream either
    // way. A second close then does nothing.
    _stream = nullptr;
    _size = 0;
    if (result != 0) RVX_THROW(RVXIOException, u"Failed to close file", "RVXCore::RVXStreamFileDescriptor::close");
}

void RVXStreamFileDescriptor::_requireOpen(const char* function) const {
    if (!_stream) throw RVXIOException(u"No file currently open", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
}

size_t RVXStreamFileDescriptor::size() {
    _requireOpen("RVXCore::RVXStreamFileDescriptor::size");
    return _size;
}

size_t RVXStreamFileDescriptor::read(void* buffer, size_t bytes) {
    static const char* const kFunction = "RVXCore::RVXStreamFileDescriptor::read";
    _requireOpen(kFunction);
    // A zero-byte request returns before touching the stream.
    if (bytes == 0) return 0;
    size_t count = std::fread(buffer, 1, bytes, _stream);
    // A short count without the error indicator is the end of the file and is returned as is. The
    // indicator is cleared before throwing so that later calls start fresh.
    if (count < bytes && std::ferror(_stream)) {
        std::clearerr(_stream);
        RVX_THROW(RVXIOException, u"File read error", kFunction);
    }
    return count;
}

long RVXStreamFileDescriptor::seek(int origin, long offset) {
    static const char* const kFunction = "RVXCore::RVXStreamFileDescriptor::seek";
    _requireOpen(kFunction);
    // The position before the move is the return value. An ftell failure is reported as a seek
    // failure.
    long before = std::ftell(_stream);
    if (before < 0) RVX_THROW(RVXIOException, u"Failed to seek", kFunction);
    // The origin goes to fseek unchanged, so fseek alone decides which origins it accepts.
    if (std::fseek(_stream, offset, origin) != 0) RVX_THROW(RVXIOException, u"Failed to seek", kFunction);
    return before;
}

size_t RVXStreamFileDescriptor::write(const void* buffer, size_t bytes) {
    static const char* const kFunction = "RVXCore::RVXStreamFileDescriptor::write";
    _requireOpen(kFunction);
    if (bytes == 0) return 0;
    // A short count is a failure whether or not the error indicator is set:
    // the caller's bytes did not all reach the file.
    size_t count = std::fwrite(buffer, 1, bytes, _stream);
    if (count < bytes) {
        std::clearerr(_stream);
        RVX_THROW(RVXIOException, u"File write error", kFunction);
    }
    return count;
}

void RVXStreamFileDescriptor::flush() {
    static const char* const kFunction = "RVXCore::RVXStreamFileDescriptor::flush";
    _requireOpen(kFunction);
    if (std::fflush(_stream) != 0) {
        // Clearing the error indicator keeps a failed flush from marking later operations on the
        // stream.
        std::clearerr(_stream);
        RVX_THROW(RVXIOException, u"File flush error", kFunction);
    }
}

}  // namespace RVXCore
