#pragma once

#include <cstdio>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXFileDescriptor.h"

namespace RVXCore {

// A file descriptor over a C library stream. The file name is passed to the
// C library as UTF-8; the mode is a C library open mode such as "rb" or "wb".
class RVXStreamFileDescriptor : public RVXCoreMemory, public RVXFileDescriptor {
public:
    RVXStreamFileDescriptor(const RVXFile& file, const RVXString& mode);
    // A descriptor over FD, a file the caller opened already (one without a
    // name, for instance); FILE only names it. The descriptor owns FD from
    // here on: open() takes it up in MODE, and it is closed with the descriptor.
    RVXStreamFileDescriptor(const RVXFile& file, int fd, const RVXString& mode);
    // Closes the file if open; a failure to close is not reported here
    // (call close() to have it reported).
    ~RVXStreamFileDescriptor() override;

    void open() override;
    // Closes the file; RVXIOException "Failed to close file" when buffered data
    // could not be written. Closing a closed descriptor does nothing.
    void close() override;
    // The size recorded at open; writes do not change it.
    size_t size() override;
    size_t read(void* buffer, size_t bytes) override;
    long seek(int origin, long offset) override;
    size_t write(const void* buffer, size_t bytes) override;
    void flush() override;

    bool isOpen() const { return _stream != nullptr; }

private:
    void _requireOpen(const char* function) const;

    std::FILE* _stream = nullptr;
    size_t _size = 0;
    RVXString _mode;
    int _fd = -1;  // given by the caller, not taken up yet
};

}  // namespace RVXCore
