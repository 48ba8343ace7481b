#pragma once

#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXUUID.h"

namespace RVXCore {

// The operating system's generator: random (version 4, RFC 4122 variant)
// UUIDs, held in the system's layout: first field 32-bit, second and third
// 16-bit (all little-endian in memory), then 8 bytes. After the first UUID
// it counts up in the first field and asks anew only once the field has
// reached 0xFFFFFFEE. Throws RVXNotImplementedException "Failed to acquire
// UUID" when the system has no random source.
class RVXUUIDImpl_Win32 : public RVXCoreMemory, public RVXUUIDImpl {
public:
    RVXUUIDImpl_Win32();
    RVXUUIDImpl* clone() override;
    const RVXString& uuid(bool squash) override;
    const RVXString& next(bool squash) override;

private:
    void _format(bool squash);

    unsigned char _uuid[16] = {};
    RVXString _text;
};

}  // namespace RVXCore
