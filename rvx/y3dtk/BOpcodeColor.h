#pragma once

// Colour records: colours, or the names of textures standing for colours,
// attached to kinds of geometry.
//
// The geometry mask says which kinds of geometry a colour applies to. It
// travels in one to three bytes: bits 0-7 always, bits 8-15 when bit 0x80
// is set, bits 16-23 when bit 0x8000 is set as well. Setting those
// continuation bits is the caller's job: a mask of 0x10000 reaches the third
// byte only as 0x18080.
//
// A colour component is one byte: see Y3DColorByte and Y3DColorFloat.
//
// Layouts after the opcode:
//   Color '"'               mask, channels low byte, [channels & 0x80] high
//                           byte, then in bit order:
//                             0x01..0x10  channels 0-4: name length byte,
//                                         the name, or with length 0 three
//                                         colour bytes
//                             0x20, 0x40  scalar_a, scalar_b (floats)
//                             0x100, 0x200  channels 5, 6: length and name
//   Color_RGB '~'           mask, 3 colour bytes
//   Color_By_Value 0x0B     mask, space byte, 3 floats
//   Color_By_Index 0x08     mask, index byte
//   Color_By_Index_16 0x09  mask, index u16
//   Color_By_FIndex 0x0A    mask, float index
//   Color_Map 0x0C          format byte, int32 count (0..256), count x 3
//                           colour bytes

#include <cstdint>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Color : public BBaseOpcodeHandler {
public:
    // Channels 0 to 4 carry a colour or a name; 5 and 6 a name only.
    static constexpr int kChannels = 7;
    // The channel bit of each channel.
    static constexpr uint16_t kChannelBits[kChannels] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x100, 0x200};
    static constexpr uint16_t kScalarA = 0x20;
    static constexpr uint16_t kScalarB = 0x40;

    struct Channel {
        float rgb[3] = {};
        Y3DText name;  // empty: no name
    };

    TK_Color() : BBaseOpcodeHandler('"') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the names and zeroes the masks; the colours and scalars stay.
    void ClearState() override;

    // With a TEXT, CHANNEL's name becomes a copy of it and bit BIT (unless
    // -1) is set in the channel mask, with the continuation bit 0x80 for a
    // bit of the second byte; without one the name is freed and the bit
    // cleared.
    void AssignChannelName(int channel, const char* text, int bit = -1);

    uint32_t geometry = 0;
    uint16_t channels = 0;
    Channel channel[kChannels];
    float scalar_a = 0;
    float scalar_b = 0;
};

class TK_Color_RGB : public BBaseOpcodeHandler {
public:
    TK_Color_RGB() : BBaseOpcodeHandler('~') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t geometry = 0;
    float rgb[3] = {};
};

class TK_Color_By_Value : public BBaseOpcodeHandler {
public:
    TK_Color_By_Value() : BBaseOpcodeHandler(0x0B) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t geometry = 0;
    uint8_t space = 0;
    float value[3] = {};
};

// Color_By_Index (0x08, a one-byte index) and Color_By_Index_16 (0x09, u16).
class TK_Color_By_Index : public BBaseOpcodeHandler {
public:
    explicit TK_Color_By_Index(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t geometry = 0;
    int32_t index = -1;
};

class TK_Color_By_FIndex : public BBaseOpcodeHandler {
public:
    TK_Color_By_FIndex() : BBaseOpcodeHandler(0x0A) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint32_t geometry = 0;
    float index = -1.0f;
};

class TK_Color_Map : public BBaseOpcodeHandler {
public:
    static constexpr int32_t kMaxColors = 256;

    TK_Color_Map() : BBaseOpcodeHandler(0x0C) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint8_t format = 0;
    int32_t count = 0;
    float colours[kMaxColors * 3] = {};
};
