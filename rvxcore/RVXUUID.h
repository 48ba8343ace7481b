#pragma once

#include <cstddef>
#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

// A generator of identifiers. The returned string belongs to the generator
// and stays valid until its next call. squash false gives the 36-character
// text form, true the 22-character compact form (Base64 of the 16 bytes in
// the compact alphabet, no padding).
class RVXUUIDImpl {
public:
    virtual ~RVXUUIDImpl() = default;
    // A new generator; the caller owns it.
    virtual RVXUUIDImpl* clone() = 0;
    virtual const RVXString& uuid(bool squash) = 0;
    virtual const RVXString& next(bool squash) = 0;
};

// The source of a package's identifiers: a fresh UUID first, then each
// following identifier adds 1 to the first 32-bit field. Prefers the
// operating system's generator and falls back for good to the portable one
// when the system cannot make UUIDs.
class RVXUUID {
public:
    RVXUUID();
    // A copy draws its own fresh identifiers (it clones the generator).
    RVXUUID(const RVXUUID& other);
    RVXUUID& operator=(const RVXUUID& other);
    ~RVXUUID();

    const RVXString& next(bool squash);
    const RVXString& uuid(bool squash);

private:
    using Operation = const RVXString& (RVXUUIDImpl::*)(bool);
    const RVXString& _call(Operation operation, bool squash, const char* function);

    RVXUUIDImpl* _impl = nullptr;
};

// Seams for the sources the generators draw from, so that tests can fix
// them. Both are process-wide; a null pointer restores the system's source.
// The random source fills COUNT bytes and returns false when the system
// cannot give random bytes (the generator then falls back).
using RVXRandomSource = bool (*)(void* bytes, size_t count);
// The counter stands for the processor's time-stamp counter.
using RVXCounterSource = uint64_t (*)();
void RVXSetRandomSource(RVXRandomSource source);
void RVXSetCounterSource(RVXCounterSource source);
bool RVXRandomBytes(void* bytes, size_t count);
uint64_t RVXCounter();

// Formats 16 UUID bytes (memory order) into TEXT. FIELDS: the first three
// fields are little-endian numbers printed as such (the operating system's
// layout); otherwise the bytes are printed in order.
void RVXFormatUUID(const unsigned char bytes[16], bool squash, bool fields, RVXString& text);

}  // namespace RVXCore
