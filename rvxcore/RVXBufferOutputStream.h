#pragma once

#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXOutputStream.h"

namespace RVXCore {

// A growable memory buffer, or a buffer in front of a chained stream that
// receives the held bytes when the buffer overflows and on flush. The
// destructor does not flush: held bytes that were not flushed are dropped.
class RVXBufferOutputStream : public RVXCoreMemory, public RVXOutputStream {
public:
    // A pure memory buffer; MAXIMUM above 0 bounds its capacity.
    RVXBufferOutputStream(size_t initial, int maximum);
    // A buffer of INITIAL bytes in front of STREAM, deleted with this one
    // when OWN is set.
    RVXBufferOutputStream(RVXOutputStream* stream, bool own, size_t initial);
    RVXBufferOutputStream(const RVXBufferOutputStream&) = delete;
    RVXBufferOutputStream& operator=(const RVXBufferOutputStream&) = delete;
    ~RVXBufferOutputStream() override;

    void flush() override;
    size_t write(const void* buffer, size_t bytes) override;

    // The bytes held.
    virtual size_t bytes();
    // A copy of the bytes held in a block from ::operator new (free it with
    // ::operator delete); null and 0 before the first write.
    virtual size_t buffer(void** out);
    // The internal buffer, valid until the next write.
    virtual const void* data();

private:
    unsigned char* _buffer = nullptr;
    RVXOutputStream* _chained = nullptr;
    size_t _written = 0;
    size_t _capacity = 0;
    size_t _free = 0;
    bool _ownsChained = false;
    int32_t _maximum = 0;
    size_t _initial = 0;
};

}  // namespace RVXCore
