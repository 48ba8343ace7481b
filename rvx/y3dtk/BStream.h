#pragma once

// Shared vocabulary of the Y3D stream toolkit: the status that every handler
// and accumulator operation returns, the memory base of the toolkit's
// objects, and the little-endian field codec used for every multi-byte
// value on the wire.

#include <cstdint>
#include <cstring>

// Result of every handler, accumulator and toolkit operation. A plain
// integer on purpose: handlers of other streams may return values of their
// own; 3 is never produced.
using OpcodeStatus = int32_t;

constexpr OpcodeStatus StatusOk = 0;             // the operation finished its work
constexpr OpcodeStatus StatusFailed = 1;         // failure, reported through ReportError
constexpr OpcodeStatus StatusPaused = 2;         // a Pause or streaming-mode record was read
constexpr OpcodeStatus StatusNeedBuffer = 4;     // output full or input exhausted: repeat the call
constexpr OpcodeStatus StatusSwitched = 5;       // decompression started or its end announced
constexpr OpcodeStatus StatusFinished = 6;       // the Termination record was read
constexpr OpcodeStatus StatusNewerVersion = 7;   // the header names a version above 1000
constexpr OpcodeStatus StatusNotFound = 8;       // a key, index or offset has no entry
constexpr OpcodeStatus StatusNotApplicable = 9;  // the advanced shell form does not fit

// Counts read from a stream above this are refused before anything is
// allocated for them.
constexpr int32_t kMaxStreamCount = 0x1000000;

// Base of the toolkit and its handlers. Allocation goes to the global
// operators; the class exists so that the family shares one root.
class BControlledMemoryObject {};

// Little-endian encoding of the wire's fixed-width values, independent of
// the host's byte order.
namespace y3dwire {

inline void put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}
inline void put32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}
inline uint16_t get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }
inline uint32_t get32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}
inline uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
inline float bits_float(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Encoding of one value of each wire type: its size and its byte form.
template <class T>
struct Codec;
template <>
struct Codec<uint8_t> {
    static constexpr int size = 1;
    static void put(uint8_t* out, uint8_t v) { out[0] = v; }
    static uint8_t get(const uint8_t* in) { return in[0]; }
};
template <>
struct Codec<int8_t> {
    static constexpr int size = 1;
    static void put(uint8_t* out, int8_t v) { out[0] = static_cast<uint8_t>(v); }
    static int8_t get(const uint8_t* in) { return static_cast<int8_t>(in[0]); }
};
template <>
struct Codec<char> {
    static constexpr int size = 1;
    static void put(uint8_t* out, char v) { out[0] = static_cast<uint8_t>(v); }
    static char get(const uint8_t* in) { return static_cast<char>(in[0]); }
};
template <>
struct Codec<uint16_t> {
    static constexpr int size = 2;
    static void put(uint8_t* out, uint16_t v) { put16(out, v); }
    static uint16_t get(const uint8_t* in) { return get16(in); }
};
template <>
struct Codec<int16_t> {
    static constexpr int size = 2;
    static void put(uint8_t* out, int16_t v) { put16(out, static_cast<uint16_t>(v)); }
    static int16_t get(const uint8_t* in) { return static_cast<int16_t>(get16(in)); }
};
template <>
struct Codec<char16_t> {
    static constexpr int size = 2;
    static void put(uint8_t* out, char16_t v) { put16(out, static_cast<uint16_t>(v)); }
    static char16_t get(const uint8_t* in) { return static_cast<char16_t>(get16(in)); }
};
template <>
struct Codec<uint32_t> {
    static constexpr int size = 4;
    static void put(uint8_t* out, uint32_t v) { put32(out, v); }
    static uint32_t get(const uint8_t* in) { return get32(in); }
};
template <>
struct Codec<int32_t> {
    static constexpr int size = 4;
    static void put(uint8_t* out, int32_t v) { put32(out, static_cast<uint32_t>(v)); }
    static int32_t get(const uint8_t* in) { return static_cast<int32_t>(get32(in)); }
};
template <>
struct Codec<float> {
    static constexpr int size = 4;
    static void put(uint8_t* out, float v) { put32(out, float_bits(v)); }
    static float get(const uint8_t* in) { return bits_float(get32(in)); }
};

// True when the host's layout of T is already the wire's, so arrays can be
// copied as they are.
template <class T>
constexpr bool native_layout() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return sizeof(T) == Codec<T>::size;
#else
    return sizeof(T) == 1;
#endif
}

}  // namespace y3dwire
