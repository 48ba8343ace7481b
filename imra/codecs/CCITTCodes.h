#pragma once

// The code tables of ITU-T Recommendation T.4 (one-dimensional Modified
// Huffman run lengths and the two-dimensional mode codes, also used by
// T.6), shared by the fax encoder and decoder, and the three lookup tables
// the decoder indexes, generated from them at compile time.
//
// Codes are written as transmitted, first bit first:
//
//   white run 3          1000
//   black run 3          10
//   pass                 0001              b2 < a1: a0 moves to b2
//   horizontal           001 + run a0a1 + run a1a2 (one-dimensional codes)
//   vertical VR/VL n     a1 = b1 + n / b1 - n, |n| <= 3
//   EOL                  0000 0000 0001
//
// The decoder takes bits first-transmitted-first from the low end of its
// accumulator, so a lookup index is the next N bits read in transmission
// order with the first bit in bit 0: a code of length L fills every index
// whose low L bits are the code bit-reversed.

#include <cstddef>
#include <cstdint>

namespace Imra {
namespace ccitt {

// A code as transmitted: LENGTH bits, the first in the highest of them.
struct Code {
    uint16_t bits;
    uint8_t length;
};

// Terminating codes, run lengths 0 to 63.
constexpr Code kWhiteTerminating[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};

constexpr Code kBlackTerminating[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};

// Make-up codes of one colour: entry i codes a run of 64 (i + 1), 64 to 1728.
constexpr int32_t kMakeUpCodes = 27;
constexpr Code kWhiteMakeUp[kMakeUpCodes] = {
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8}, {0x68, 8},
    {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
    {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};

constexpr Code kBlackMakeUp[kMakeUpCodes] = {
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
};

// Make-up codes shared by both colours: entry i codes 1792 + 64 i, up to
// 2560.
constexpr int32_t kExtendedMakeUpCodes = 13;
constexpr int32_t kFirstExtendedMakeUp = 1792;
constexpr int32_t kLargestMakeUp = 2560;
constexpr Code kExtendedMakeUp[kExtendedMakeUpCodes] = {
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};

constexpr Code kEol{0x001, 12};

// Two-dimensional mode codes.
constexpr Code kPass{0x1, 4};
constexpr Code kHorizontal{0x1, 3};
// Vertical codes by offset a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7}};
// The extension code that announces uncompressed mode (its 3 following
// bits are not part of the lookup).
constexpr Code kExtension{0x01, 7};

// What a lookup found.
enum State : uint8_t {
    kInvalid = 0,
    kPassMode = 1,
    kHorizontalMode = 2,
    kVertical0 = 3,
    kVerticalRight = 4,  // parameter 1 to 3
    kVerticalLeft = 5,   // parameter 1 to 3
    kExtensionCode = 6,
    kWhiteTerminatingCode = 7,
    kBlackTerminatingCode = 8,
    kWhiteMakeUpCode = 9,
    kBlackMakeUpCode = 10,
    kExtendedMakeUpCode = 11,
    kEolCode = 12,
};

// One lookup result: the state, the bits the code takes and its parameter
// (a run length, or the offset of a vertical mode).
struct TableEntry {
    uint8_t state;
    uint8_t width;
    uint32_t param;
};

template <int Bits>
struct LookupTable {
    static constexpr int kBits = Bits;
    static constexpr uint32_t kMask = (uint32_t{1} << Bits) - 1;
    TableEntry entries[size_t{1} << Bits];

    const TableEntry& operator[](uint32_t bits) const { return entries[bits & kMask]; }
};

constexpr uint32_t reversed(uint32_t bits, int length) {
    uint32_t out = 0;
    for (int i = 0; i < length; ++i)
        out |= ((bits >> i) & 1u) << (length - 1 - i);
    return out;
}

// Fills every index whose low bits are CODE in transmission order. Two
// codes of one table that share a prefix would meet here: that stops the
// compilation.
template <int Bits>
constexpr void place(LookupTable<Bits>& table, Code code, State state, uint32_t param) {
    const uint32_t low = reversed(code.bits, code.length);
    for (uint32_t high = 0; high < (uint32_t{1} << (Bits - code.length)); ++high) {
        TableEntry& entry = table.entries[low | high << code.length];
        if (entry.state != kInvalid)
            throw "two T.4 codes share a prefix";
        entry = {state, code.length, param};
    }
}

// An EOL is taken as its eleven zero bits; its closing 1 bit is left for
// the synchronisation before the next row, which consumes it. Fill zeros
// in front of an EOL therefore look up as EOL too.
constexpr Code kEolZeros{0x000, 11};

// The run-length table of one colour: terminating, make-up, shared make-up
// codes and EOL.
template <int Bits>
constexpr LookupTable<Bits> makeRunTable(const Code (&terminating)[64], const Code (&makeUp)[kMakeUpCodes],
                                         State terminatingState, State makeUpState) {
    LookupTable<Bits> table{};
    for (uint32_t run = 0; run < 64; ++run)
        place(table, terminating[run], terminatingState, run);
    for (int32_t i = 0; i < kMakeUpCodes; ++i)
        place(table, makeUp[i], makeUpState, static_cast<uint32_t>(64 * (i + 1)));
    for (int32_t i = 0; i < kExtendedMakeUpCodes; ++i)
        place(table, kExtendedMakeUp[i], kExtendedMakeUpCode, static_cast<uint32_t>(kFirstExtendedMakeUp + 64 * i));
    place(table, kEolZeros, kEolCode, 0);
    return table;
}

constexpr LookupTable<7> makeModeTable() {
    LookupTable<7> table{};
    place(table, kPass, kPassMode, 0);
    place(table, kHorizontal, kHorizontalMode, 0);
    place(table, kVertical[3], kVertical0, 0);
    for (uint32_t n = 1; n <= 3; ++n) {
        place(table, kVertical[3 + n], kVerticalRight, n);
        place(table, kVertical[3 - n], kVerticalLeft, n);
    }
    place(table, kExtension, kExtensionCode, 0);
    // Seven of the eleven zeros of an EOL; the decoder reads the other four.
    place(table, Code{0x00, 7}, kEolCode, 0);
    return table;
}

// Indexed by the next 7, 12 and 13 bits.
inline constexpr LookupTable<7> kModeTable = makeModeTable();
inline constexpr LookupTable<12> kWhiteTable =
    makeRunTable<12>(kWhiteTerminating, kWhiteMakeUp, kWhiteTerminatingCode, kWhiteMakeUpCode);
inline constexpr LookupTable<13> kBlackTable =
    makeRunTable<13>(kBlackTerminating, kBlackMakeUp, kBlackTerminatingCode, kBlackMakeUpCode);

// Each byte with its bits in the opposite order.
struct ByteTable {
    uint8_t bytes[256];
    uint8_t operator[](uint32_t byte) const { return bytes[byte & 0xFF]; }
};

constexpr ByteTable makeReversedBytes() {
    ByteTable table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        table.bytes[byte] = static_cast<uint8_t>(reversed(byte, 8));
    return table;
}

constexpr ByteTable makeIdentityBytes() {
    ByteTable table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        table.bytes[byte] = static_cast<uint8_t>(byte);
    return table;
}

inline constexpr ByteTable kReversedBytes = makeReversedBytes();
inline constexpr ByteTable kIdentityBytes = makeIdentityBytes();

}  // namespace ccitt
}  // namespace Imra
