/*
 * Builds a 16-byte identifier from the system counter and a private 15-bit generator, then formats
 * it as text. The constructor seeds the generator and fills the bytes; next() steps the bytes in
 * place and formats again.
 */
#include "rvxcore/ansi/RVXUUIDImpl_ANSI.h"

#include <new>

#include "rvxcore/RVXException.h"

namespace RVXCore {

namespace {

// Little-endian: low byte first.
void put16(unsigned char* out, unsigned value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out + 2, value >> 16);
}

}  // namespace

RVXUUIDImpl_ANSI::RVXUUIDImpl_ANSI() : _seed(static_cast<uint32_t>(RVXCounter())) { _make(); }

// A private linear congruential generator with the classic C library
// constants, giving 15-bit values; the process's rand() is left alone.
unsigned RVXUUIDImpl_ANSI::_rand() {
    _seed = _seed * 214013u + 2531011u;
    return (_seed >> 16) & 0x7FFF;
}

void RVXUUIDImpl_ANSI::_make() {
    uint64_t counter = RVXCounter();
    uint32_t hi = static_cast<uint32_t>(counter >> 32), lo = static_cast<uint32_t>(counter);
    // Bytes 0-1 take 0x1000 joined with bits 16-27 of the counter's high word; bytes 2-3 take that
    // word's low 16 bits.
    put32(_b, 0x1000u | ((hi >> 16) & 0x0FFFu) | ((hi & 0xFFFFu) << 16));
    put32(_b + 4, lo);
    // 14 random bits with the top two set to binary 10, giving a value in 0x8000..0xBFFF.
    put16(_b + 8, (_rand() & 0x3FFF) | 0x8000);
    unsigned r1 = _rand(), r2 = _rand(), r3 = _rand();
    put16(_b + 10, r3);
    put16(_b + 12, r2);
    put16(_b + 14, r1);
}

RVXUUIDImpl* RVXUUIDImpl_ANSI::clone() {
    RVXUUIDImpl_ANSI* copy = new (std::nothrow) RVXUUIDImpl_ANSI(*this);
    if (!copy) RVX_THROW(RVXMemoryException, u"Failed to allocate clone", "RVXCore::RVXUUIDImpl_ANSI::clone");
    return copy;
}

const RVXString& RVXUUIDImpl_ANSI::uuid(bool squash) {
    RVXFormatUUID(_b, squash, false, _text);
    return _text;
}

const RVXString& RVXUUIDImpl_ANSI::next(bool squash) {
    // Counts up in byte 3 first, then 2, 1, 0; a full byte is left as it is, so 0xFF in byte 3
    // with 0x10 in byte 2 gives 0x11 in byte 2. Past that a new value is made.
    if (_b[3] < 0xFF)
        ++_b[3];
    else if (_b[2] < 0xFF)
        ++_b[2];
    else if (_b[1] < 0xFF)
        ++_b[1];
    else if (_b[0] < 0xFE)
        ++_b[0];
    else
        _make();
    return uuid(squash);
}

}  // namespace RVXCore
