#pragma once

#include <cstddef>

namespace RVXCore {

// Byte source. seek origins are those of the C library (0 from the start,
// 1 from the current position, 2 from the end); seek returns the position
// before the move. A read at the end of the data returns 0.
class RVXInputStream {
public:
    virtual ~RVXInputStream() = default;
    virtual size_t available() = 0;
    virtual size_t read(void* buffer, size_t bytes) = 0;
    virtual long seek(int origin, long offset) = 0;
};

}  // namespace RVXCore
