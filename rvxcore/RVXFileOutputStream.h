#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXFileDescriptor.h"
#include "rvxcore/RVXOutputStream.h"

namespace RVXCore {

// Writes through an opened file descriptor, owned when asked (deleting it
// closes the file without reporting; call close() to have failures reported).
class RVXFileOutputStream : public RVXCoreMemory, public RVXOutputStream {
public:
    RVXFileOutputStream();
    RVXFileOutputStream(const RVXFileOutputStream&) = delete;
    RVXFileOutputStream& operator=(const RVXFileOutputStream&) = delete;
    ~RVXFileOutputStream() override;

    void attach(RVXFileDescriptor* descriptor, bool own = true);

    void flush() override;
    size_t write(const void* buffer, size_t bytes) override;

    // Flushes and closes the attached descriptor, reporting any failure, and
    // releases it (deleting it when owned). Without a descriptor, nothing.
    void close();

    // The attached descriptor, or null.
    RVXFileDescriptor* descriptor() const { return _descriptor; }

private:
    void _release();

    bool _ownsDescriptor = false;
    RVXFileDescriptor* _descriptor = nullptr;
};

}  // namespace RVXCore
