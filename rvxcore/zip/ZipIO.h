#pragma once

// The byte channels the archive writer and reader work on, with the
// semantics of the file descriptor (writing) and of the input stream
// (reading): seek takes a C library origin (0 start, 1 current, 2 end) and
// returns the position before the move. Failures of a channel are exceptions
// that pass through the archive functions unchanged.

#include <cstddef>

namespace RVXCore {

class ZipOutput {
public:
    virtual ~ZipOutput() = default;
    // Bytes accepted; fewer than asked is a failed write.
    virtual size_t write(const void* buffer, size_t bytes) = 0;
    virtual long seek(int origin, long offset) = 0;
    // Flushes and closes the file; throws on failure.
    virtual void close() = 0;
};

class ZipInput {
public:
    virtual ~ZipInput() = default;
    // Bytes that can still be read from the current position.
    virtual size_t available() = 0;
    // Bytes read; fewer at the end of the data.
    virtual size_t read(void* buffer, size_t bytes) = 0;
    virtual long seek(int origin, long offset) = 0;
};

}  // namespace RVXCore
