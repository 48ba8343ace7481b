#pragma once

// Attribute records of one fixed-shape value each. Layouts after the opcode:
//
//   Texture_Matrix '$', Modelling_Matrix '%'   the first three floats of
//                      each of the four rows (12 floats)
//   Edge_Weight 0x0E, Text_Spacing ' ', Marker_Size '+', Line_Weight '='
//                      float: the size in unit 5; in any other unit the
//                      negated size, then the unit byte
//   Window_Frame '#', Text_Alignment '*', Marker_Symbol '@', Face_Pattern
//   'P', Handedness 'h', Window_Pattern 'p'    one value byte
//   Edge_Pattern 0x0D, Line_Pattern '-'        u16
//   Window 'W'         4 floats
//   Clip_Rectangle 'o' options byte, 4 floats
//   Clip_Region 'O'    options byte, int32 count, count x 3 floats
//   Callback 0x07      u16 length (read as signed), the name bytes; an
//                      empty name writes nothing, not even the opcode

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Matrix : public BBaseOpcodeHandler {
public:
    explicit TK_Matrix(uint8_t opcode);
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float matrix[16];  // row by row; the fourth column is 0, 0, 0, 1
};

class TK_Size : public BBaseOpcodeHandler {
public:
    // The unit whose sizes carry no unit byte.
    static constexpr uint8_t kDefaultUnits = 5;

    explicit TK_Size(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    // The sign of the float is the unit flag, so a negative size cannot be
    // written in any unit and is refused.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;

    float value = 0;
    uint8_t units = kDefaultUnits;
};

class TK_Enumerated : public BBaseOpcodeHandler {
public:
    explicit TK_Enumerated(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint8_t value = 0;
};

class TK_Linear_Pattern : public BBaseOpcodeHandler {
public:
    explicit TK_Linear_Pattern(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint16_t value = 0;
};

class TK_Window : public BBaseOpcodeHandler {
public:
    TK_Window() : BBaseOpcodeHandler('W') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float window[4] = {};
};

class TK_Clip_Rectangle : public BBaseOpcodeHandler {
public:
    TK_Clip_Rectangle() : BBaseOpcodeHandler('o') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Zeroes the options; the rectangle stays.
    void ClearState() override;

    uint8_t options = 0;
    float rectangle[4] = {};
};

class TK_Clip_Region : public BBaseOpcodeHandler {
public:
    TK_Clip_Region() : BBaseOpcodeHandler('O') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the points and zeroes the count and options.
    void ClearState() override;

    uint8_t options = 0;
    int32_t count = 0;
    std::vector<float> points;  // count x 3
};

class TK_Callback : public BBaseOpcodeHandler {
public:
    // Longest name: the reader takes the length as signed.
    static constexpr int32_t kMaxName = 32767;

    TK_Callback() : BBaseOpcodeHandler(0x07) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the name.
    void ClearState() override;

    int32_t length = 0;  // of the name read; writing takes the name's
    Y3DText name;
};
