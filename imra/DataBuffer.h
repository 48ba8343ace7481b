#pragma once

#include <cstdint>

namespace Imra {

// An owned block of bytes. Allocation failures propagate (std::bad_alloc).
class DataBuffer {
public:
    DataBuffer();
    // N uninitialised bytes; none when N is 0 or less.
    explicit DataBuffer(int32_t n);
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    virtual ~DataBuffer();

    virtual int32_t getSize() const;
    virtual const uint8_t* getData() const;
    virtual uint8_t* getData();
    // Frees the old bytes and allocates N uninitialised ones (none for N <= 0).
    virtual void resize(int32_t n);
    // Copies the other buffer's bytes, unless both share one array.
    virtual void assign(const DataBuffer& other);

private:
    int32_t _size;
    uint8_t* _bytes;
};

}  // namespace Imra
