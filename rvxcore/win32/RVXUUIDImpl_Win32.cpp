/*
 * Generates random version 4 UUIDs in the system's byte layout and caches their text. uuid() draws
 * 16 random bytes only while no text is held. next() then counts up in the little-endian first
 * field, reformatting each time, until that field reaches kLastCountedField; at that point it
 * drops the text so that uuid() draws afresh.
 */
#include "rvxcore/win32/RVXUUIDImpl_Win32.h"

#include <cstring>
#include <new>

#include "rvxcore/RVXException.h"

namespace RVXCore {

namespace {

constexpr uint32_t kLastCountedField = 0xFFFFFFEE;

uint32_t firstField(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void setFirstField(unsigned char* b, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

RVXUUIDImpl_Win32::RVXUUIDImpl_Win32() = default;

RVXUUIDImpl* RVXUUIDImpl_Win32::clone() {
    RVXUUIDImpl_Win32* copy = new (std::nothrow) RVXUUIDImpl_Win32;
    if (!copy) RVX_THROW(RVXMemoryException, u"Failed to allocate clone", "RVXCore::RVXUUIDImpl_Win32::clone");
    // Only the 16 bytes are copied; the copy's text starts empty, so its first uuid() or next()
    // draws new random bytes over them.
    std::memcpy(copy->_uuid, _uuid, sizeof _uuid);
    return copy;
}

// The text is rebuilt from the 16 bytes on every call, so SQUASH may differ from one call to the
// next.
void RVXUUIDImpl_Win32::_format(bool squash) { RVXFormatUUID(_uuid, squash, true, _text); }

const RVXString& RVXUUIDImpl_Win32::uuid(bool squash) {
    if (_text.length() == 0) {
        unsigned char fresh[16];
        if (!RVXRandomBytes(fresh, sizeof fresh))
            RVX_THROW(RVXNotImplementedException, u"Failed to acquire UUID", "RVXCore::RVXUUIDImpl_Win32::uuid");
        fresh[7] = static_cast<unsigned char>((fresh[7] & 0x0F) | 0x40);  // version 4: top nibble of the third field
        fresh[8] = static_cast<unsigned char>((fresh[8] & 0x3F) | 0x80);  // RFC 4122 variant
        std::memcpy(_uuid, fresh, sizeof _uuid);
    }
    _format(squash);
    return _text;
}

const RVXString& RVXUUIDImpl_Win32::next(bool squash) {
    if (_text.length() != 0) {
        uint32_t first = firstField(_uuid);
        // Example: a first field of 0xFFFFFFED becomes 0xFFFFFFEE; the call after that finds it
        // not below the bound and draws a new UUID.
        if (first < kLastCountedField) {
            setFirstField(_uuid, first + 1);
            _format(squash);
            return _text;
        }
        _text.destroy();
    }
    return uuid(squash);
}

}  // namespace RVXCore
