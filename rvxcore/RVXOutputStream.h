#pragma once

#include <cstddef>

namespace RVXCore {

// Byte sink. write returns the bytes accepted; flush pushes buffered bytes on
// to their destination.
class RVXOutputStream {
public:
    virtual ~RVXOutputStream() = default;
    virtual void flush() = 0;
    virtual size_t write(const void* buffer, size_t bytes) = 0;
};

}  // namespace RVXCore
