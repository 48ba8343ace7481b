#pragma once

// Mask-and-value attribute records: a mask says which settings a record
// touches, a value word gives their state, and optional fields follow for
// the settings whose bits are on. Each record is one table of rows
// {condition, wire width, field}, written and read in order; a row is
// written only when its condition holds, evaluated on what has been written
// or read before it. M is the mask, V the value, MV = M AND V.
//
// Rendering_Options 'R' carries a second pair of words (XM, XV) when bit 31
// of M is set, and nested sub-masks inside some groups; its rows are listed
// in BOpcodeRendering.cpp. Heuristics 'H', Visibility 'V', Selectability
// '!' and Text_Font 'F':
//
//   Heuristics     mask low u16, [M & 0x8000] mask high u16, value low u16,
//                  [M & 0x8000] value high u16, [MV & 0x40] value_40,
//                  [MV & 0x80] value_80 (4 bytes each), [MV & 0x0C] byte_0C,
//                  [MV & 0x10000] byte_10000
//   Visibility     mask bits 0-7, value bits 0-7 (bytes), [M & 0x80] mask
//                  bits 8-23, value bits 8-23 (u16 each)
//   Selectability  mask and value_1..value_5, all one byte, or all u16 when
//                  M & 0x80
//   Text_Font      mask bits 0-7, value bits 0-7, [M & 0x80] mask bits
//                  8-15, value bits 8-15 (bytes), then for MV bits:
//                  0x01 names (length byte, bytes), 0x02 value_2 float and
//                  units_2 byte, 0x04 value_4 and units_4, 0x08 byte_8,
//                  0x10 value_10, 0x20 value_20, 0x40 value_40 (floats),
//                  0x100 value_100 and units_100, 0x200 value_200

#include <cstdint>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Rendering_Options : public BBaseOpcodeHandler {
public:
    // Room of each listed field.
    static constexpr int32_t kListRoom = 8;
    // Bit 31 of the mask: the extended words follow.
    static constexpr uint32_t kExtended = 0x80000000u;

    TK_Rendering_Options() : BBaseOpcodeHandler('R') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Zeroes the four words and the fields that select others.
    void ClearState() override;

    uint32_t mask = 0;
    uint32_t extended_mask = 0;
    uint32_t value = 0;
    uint32_t extended_value = 0;
    uint8_t byte_3000 = 0;
    uint8_t byte_C0000 = 0;
    int32_t value_200000 = 0;
    int32_t sub_mask_1 = 0;
    int32_t sub_value_1 = 0;
    int32_t value_1a = 0;
    int32_t value_1b = 0;
    int32_t value_1c = 0;
    int32_t value_1d = 0;
    int32_t pair_400000[2] = {};
    int32_t value_20000 = 0;
    int32_t value_40000000 = 0;
    uint8_t sub_mask_2 = 0;
    uint8_t sub_value_2 = 0;
    int32_t value_2a = 0;
    uint16_t word_3 = 0;
    int32_t value_3a = 0;
    int32_t value_3b = 0;
    int32_t value_3c = 0;
    uint16_t word_4_mask = 0;
    uint16_t word_4_value = 0;
    int32_t value_4_1 = 0;
    int32_t value_4_2 = 0;
    int32_t value_4_10 = 0;
    int32_t value_4_20 = 0;
    int32_t value_4_400 = 0;
    int32_t value_4_100 = 0;
    int32_t value_4_200 = 0;
    int32_t value_4_40 = 0;
    int32_t sub_mask_5 = 0;
    int32_t sub_value_5 = 0;
    uint8_t byte_5_80000 = 0;
    int32_t six_5_80[6] = {};
    int8_t count_5_10000 = 0;
    int32_t list_5_10000[kListRoom] = {};
    uint8_t byte_5_800 = 0;
    uint8_t byte_5_20000 = 0;
    int32_t value_5_2000 = 0;
    int32_t value_5_400 = 0;
    uint8_t byte_5_1000 = 0;
    int8_t count_5_100 = 0;
    int32_t list_5_100[kListRoom] = {};
    int8_t count_5_200 = 0;
    int32_t list_5_200[kListRoom] = {};
    uint8_t byte_5_200 = 0;
    uint8_t byte_5_8000 = 0;
    uint8_t ext_byte_1 = 0;
    int8_t ext_count_1 = 0;
    uint8_t ext_bytes_1[kListRoom] = {};
    uint8_t ext_byte_2 = 0;
    uint8_t ext_flags_8 = 0;
    uint8_t ext_byte_8_1 = 0;
    int32_t ext_value_8_2 = 0;
    int32_t ext_pair_10[2] = {};
};

class TK_Heuristics : public BBaseOpcodeHandler {
public:
    TK_Heuristics() : BBaseOpcodeHandler('H') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t mask = 0;
    uint32_t value = 0;
    int32_t value_40 = 0;
    int32_t value_80 = 0;
    uint8_t byte_0C = 0;
    uint8_t byte_10000 = 0;
};

class TK_Visibility : public BBaseOpcodeHandler {
public:
    TK_Visibility() : BBaseOpcodeHandler('V') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t mask = 0;  // 24 bits used
    uint32_t value = 0;
};

class TK_Selectability : public BBaseOpcodeHandler {
public:
    TK_Selectability() : BBaseOpcodeHandler('!') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint16_t mask = 0;
    uint16_t value_1 = 0;
    uint16_t value_2 = 0;
    uint16_t value_3 = 0;
    uint16_t value_4 = 0;
    uint16_t value_5 = 0;
};

class TK_Text_Font : public BBaseOpcodeHandler {
public:
    TK_Text_Font() : BBaseOpcodeHandler('F') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the names.
    void ClearState() override;

    uint32_t mask = 0;  // 16 bits used
    uint32_t value = 0;
    Y3DText names;
    float value_2 = 0;
    float value_4 = 0;
    float value_10 = 0;
    float value_20 = 0;
    float value_40 = 0;
    float value_100 = 0;
    float value_200 = 0;
    uint8_t units_2 = 0;
    uint8_t units_4 = 0;
    uint8_t units_100 = 0;
    uint8_t byte_8 = 0;
};
