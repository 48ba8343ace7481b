#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXFileDescriptor.h"
#include "rvxcore/RVXInputStream.h"

namespace RVXCore {

// Reads through an opened file descriptor, owned when asked (deleting it
// closes the file).
class RVXFileInputStream : public RVXCoreMemory, public RVXInputStream {
public:
    RVXFileInputStream();
    RVXFileInputStream(const RVXFileInputStream&) = delete;
    RVXFileInputStream& operator=(const RVXFileInputStream&) = delete;
    ~RVXFileInputStream() override;

    // Takes an opened descriptor and caches its size as the available count.
    void attach(RVXFileDescriptor* descriptor, bool own = true);

    size_t available() override;
    size_t read(void* buffer, size_t bytes) override;
    // Past the end, available is 0; before the start the descriptor fails.
    long seek(int origin, long offset) override;

private:
    void _release();

    bool _ownsDescriptor = false;
    size_t _available = 0;
    RVXFileDescriptor* _descriptor = nullptr;
};

}  // namespace RVXCore
