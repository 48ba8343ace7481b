#pragma once

// Shared vocabulary of the Y3D stream toolkit: the status that every handler
// and accumulator operation returns, the memory base of the toolkit's
// objects, and the little-endian field codec used for every multi-byte
// value on the wire.

#include <cstdint>
#include <cstring>
#include <type_traits>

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
// Integers of 1, 2 and 4 bytes go least significant byte first.
template <class T>
struct Codec {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                  "a wire value is an integer of 1, 2 or 4 bytes, or a float");
    using Bits = std::make_unsigned_t<T>;
    static constexpr int size = sizeof(T);
    static void put(uint8_t* out, T value) {
        Bits bits = static_cast<Bits>(value);
        for (int i = 0; i < size; ++i)
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    static T get(const uint8_t* in) {
        uint32_t bits = 0;
        for (int i = 0; i < size; ++i)
            bits |= static_cast<uint32_t>(in[i]) << (8 * i);
        return static_cast<T>(static_cast<Bits>(bits));
    }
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
