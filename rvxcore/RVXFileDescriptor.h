#pragma once

#include <cstddef>

#include "rvxcore/RVXFile.h"

namespace RVXCore {

// An open file behind eight operations. Implementations add RVXCoreMemory as
// their first base. Seek origins are those of the C library: 0 from the
// start, 1 from the current position, 2 from the end; seek returns the
// position before the move.
//
// close() reports failures (for example data that could not be written);
// destructors of implementations close without reporting, so a writer calls
// close() itself on its normal path.
class RVXFileDescriptor {
public:
    explicit RVXFileDescriptor(const RVXFile& file);
    RVXFileDescriptor(const RVXFileDescriptor&) = delete;
    RVXFileDescriptor& operator=(const RVXFileDescriptor&) = delete;
    virtual ~RVXFileDescriptor();

    virtual void open() = 0;
    virtual void close() = 0;
    virtual size_t size() = 0;
    // The defaults throw RVXNotImplementedException.
    virtual size_t read(void* buffer, size_t bytes);
    virtual long seek(int origin, long offset);
    virtual size_t write(const void* buffer, size_t bytes);
    virtual void flush();

    const RVXFile& file() const { return _file; }

protected:
    RVXFile _file;
};

}  // namespace RVXCore
