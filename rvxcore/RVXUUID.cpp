/*
 * Keeps process-wide hooks for random bytes and a counter, formats 16 UUID bytes as text, and
 * drives a generator object. RVXUUID creates the system generator on its first call. When that
 * generator throws RVXNotImplementedException, it is replaced for good by the portable one and the
 * same call is made again.
 */
#include "rvxcore/RVXUUID.h"

#include <cstdio>
#include <new>

#include "rvxcore/RVXException.h"
#include "rvxcore/ansi/RVXUUIDImpl_ANSI.h"
#include "rvxcore/win32/RVXSystemSources.h"
#include "rvxcore/win32/RVXUUIDImpl_Win32.h"

namespace RVXCore {

namespace {

// A null hook means the system source is used.
RVXRandomSource gRandomSource = nullptr;
RVXCounterSource gCounterSource = nullptr;

}  // namespace

void RVXSetRandomSource(RVXRandomSource source) { gRandomSource = source; }
void RVXSetCounterSource(RVXCounterSource source) { gCounterSource = source; }

bool RVXRandomBytes(void* bytes, size_t count) {
    return gRandomSource ? gRandomSource(bytes, count) : SystemRandomBytes(bytes, count);
}

uint64_t RVXCounter() { return gCounterSource ? gCounterSource() : SystemCounter(); }

void RVXFormatUUID(const unsigned char b[16], bool squash, bool fields, RVXString& text) {
    // The buffer starts zeroed; the Base64 call gets one character fewer than the buffer, so a
    // zero terminator always remains. 16 bytes give 22 characters.
    char buffer[64] = {};
    if (squash) {
        RVXString::EncodeBase64(b, 16, buffer, sizeof buffer - 1, false);
    } else if (fields) {
        // The first three fields are printed byte-reversed: memory bytes 01 02 03 04 give
        // "04030201". The last eight bytes keep their order. Both forms are 32 hex digits and 4
        // dashes, 36 characters.
        std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2], b[1],
                      b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                      b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    text.assign(buffer);
}

RVXUUID::RVXUUID() = default;

RVXUUID::RVXUUID(const RVXUUID& other) {
    if (other._impl) _impl = other._impl->clone();
}

RVXUUID& RVXUUID::operator=(const RVXUUID& other) {
    if (this != &other) {
        // The copy is cloned before the old generator is deleted, so a throwing clone leaves this
        // object unchanged.
        RVXUUIDImpl* copy = other._impl ? other._impl->clone() : nullptr;
        delete _impl;
        _impl = copy;
    }
    return *this;
}

RVXUUID::~RVXUUID() { delete _impl; }

const RVXString& RVXUUID::_call(Operation operation, bool squash, const char* function) {
    if (!_impl) {
        _impl = new (std::nothrow) RVXUUIDImpl_Win32;
        if (!_impl) throw RVXMemoryException(u"Failed to initialize object", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    }
    try {
        // A second failure, or any other exception from the portable generator, reaches the
        // caller.
        return (_impl->*operation)(squash);
    } catch (const RVXNotImplementedException&) {
        // The system cannot make UUIDs: the portable generator takes over.
        delete _impl;
        _impl = new (std::nothrow) RVXUUIDImpl_ANSI;
        if (!_impl) throw RVXMemoryException(u"Failed to initialize object", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
        return (_impl->*operation)(squash);
    }
}

const RVXString& RVXUUID::next(bool squash) { return _call(&RVXUUIDImpl::next, squash, "RVXCore::RVXUUID::next"); }

const RVXString& RVXUUID::uuid(bool squash) { return _call(&RVXUUIDImpl::uuid, squash, "RVXCore::RVXUUID::uuid"); }

}  // namespace RVXCore
