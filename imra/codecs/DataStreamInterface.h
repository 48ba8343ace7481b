#pragma once

#include <cstdint>

namespace Imra {

// A byte stream the client implements; the streaming codecs read from and
// write to it without owning it.
class DataStreamInterface {
public:
    static constexpr int32_t kRead = 1;
    static constexpr int32_t kWrite = 2;

    virtual ~DataStreamInterface() = default;
    // Copies up to LENGTH bytes into BUFFER; COUNT is what was read (0 or
    // negative when nothing could be).
    virtual void read(int32_t length, void* buffer, int32_t& count) = 0;
    // True when all bytes were written.
    virtual bool write(int32_t length, const void* bytes) = 0;
    virtual bool open(int32_t mode) = 0;
    // Back to the first byte.
    virtual bool rewind() = 0;
    // Ends use of the stream; a second call does no harm.
    virtual void close() = 0;
};

}  // namespace Imra
