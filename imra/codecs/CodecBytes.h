/*
 * Inline helpers that read and write fixed-size integers and doubles at a byte pointer in a stated
 * byte order, whatever the host's order. Readers shift each byte into place, and writers build
 * wide fields from narrower ones. None of them checks bounds, so the caller must supply enough
 * bytes.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace Imra {

// Multi-byte fields of image and side files, read and written byte by byte
// in the order their format gives.

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }
// The first byte is the high one, so bytes 0x12, 0x34 give 0x1234, where le16 would give 0x3412.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline int16_t le16s(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }
inline int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }
inline double leDouble(const uint8_t* p) {
    // The 64-bit pattern is copied into the double with memcpy, so the bytes are taken as they are
    // and not converted as a number.
    const uint64_t bits = le64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void putLe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void putLe32(uint8_t* p, uint32_t value) {
    // The low 16 bits go to p and p+1, then the high 16 bits to p+2 and p+3, so 0x11223344 is
    // written as 44 33 22 11.
    putLe16(p, value);
    putLe16(p + 2, value >> 16);
}
inline void putLe64(uint8_t* p, uint64_t value) {
    putLe32(p, static_cast<uint32_t>(value));
    putLe32(p + 4, static_cast<uint32_t>(value >> 32));
}
inline void putLeDouble(uint8_t* p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLe64(p, bits);
}
inline void putBe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void putBe32(uint8_t* p, uint32_t value) {
    putBe16(p, value >> 16);
    putBe16(p + 2, value);
}

}  // namespace Imra
