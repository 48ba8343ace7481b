#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXInputStream.h"

namespace RVXCore {

// Reads a caller's memory buffer (not owned; it must outlive the stream), or
// passes every operation to a chained stream, owned when asked.
class RVXBufferInputStream : public RVXCoreMemory, public RVXInputStream {
public:
    RVXBufferInputStream(const void* buffer, size_t bytes);
    RVXBufferInputStream(RVXInputStream* stream, bool own);
    RVXBufferInputStream(const RVXBufferInputStream&) = delete;
    RVXBufferInputStream& operator=(const RVXBufferInputStream&) = delete;
    ~RVXBufferInputStream() override;

    // Deletes the current chained stream if owned, then chains STREAM.
    void chainInputStream(RVXInputStream* stream, bool own);

    size_t available() override;
    size_t read(void* buffer, size_t bytes) override;
    // Without a chained stream the new position is clamped to the buffer.
    long seek(int origin, long offset) override;

private:
    const unsigned char* _buffer = nullptr;
    size_t _position = 0;
    size_t _size = 0;
    size_t _remaining = 0;
    RVXInputStream* _chained = nullptr;
    bool _ownsChained = false;
};

}  // namespace RVXCore
