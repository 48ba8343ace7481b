#pragma once

// Records whose data the stream does not interpret: option texts, user
// indexes and values, opaque user data, XML text and references to
// external files or URLs. Layouts after the opcode:
//
//   User_Options 'U'        u16 length, or 0xFFFF and an int32 length when
//                           the length is 0xFFFF or more; the text bytes
//   Unicode_Options 0x16    the same length form counting 16-bit units;
//                           2 x length bytes
//   User_Index 'n'          int32 count (0..0x1000000), count x int32
//                           indexes, count x int32 values
//   User_Value 'v'          int32
//   Start_User_Data '['     int32 length, the bytes, then ']' (0x5D)
//   XML 0x18                int32 length, the text bytes
//   External_Reference 0x12, URL 0x15
//                           length byte below 254; 254 and a u16 for 254
//                           to 65535; 255 and an int32 above; the text
//
// An option text that is empty writes nothing, not even the opcode.
// Start_User_Data and XML are not counted as objects. Lengths are taken
// from the texts and data when writing; a negative length read fails.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_User_Options : public BBaseOpcodeHandler {
public:
    TK_User_Options() : BBaseOpcodeHandler('U') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the text.
    void ClearState() override;

    // The text becomes a copy of TEXT.
    void AssignOptionText(const char* text);

    int32_t length = 0;
    Y3DText text;
};

class TK_Unicode_Options : public BBaseOpcodeHandler {
public:
    TK_Unicode_Options() : BBaseOpcodeHandler(0x16) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the text.
    void ClearState() override;

    int32_t length = 0;          // in 16-bit units
    std::vector<char16_t> text;  // the units, without a terminating zero
};

class TK_User_Index : public BBaseOpcodeHandler {
public:
    TK_User_Index() : BBaseOpcodeHandler('n') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees both lists.
    void ClearState() override;

    int32_t count = 0;
    std::vector<int32_t> indexes;
    std::vector<int32_t> values;
};

class TK_User_Value : public BBaseOpcodeHandler {
public:
    TK_User_Value() : BBaseOpcodeHandler('v') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    int32_t value = 0;
};

class TK_User_Data : public BBaseOpcodeHandler {
public:
    TK_User_Data() : BBaseOpcodeHandler('[') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Does nothing: the data is the caller's to interpret.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    // Frees the data.
    void ClearState() override;

    int32_t length = 0;
    std::vector<uint8_t> data;
};

class TK_XML : public BBaseOpcodeHandler {
public:
    TK_XML() : BBaseOpcodeHandler(0x18) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Does nothing: the text is the caller's to interpret.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    // Frees the text.
    void ClearState() override;

    int32_t length = 0;
    Y3DText text;
};

// External_Reference (0x12); its Execute records the reference in the
// toolkit's list with the key -1.
class TK_External_Reference : public BBaseOpcodeHandler {
public:
    TK_External_Reference() : BBaseOpcodeHandler(0x12) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    // Frees the text.
    void ClearState() override;

    int32_t length = 0;
    Y3DText text;

protected:
    explicit TK_External_Reference(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
};

// URL (0x15): laid out as External_Reference, executed as any record.
class TK_URL : public TK_External_Reference {
public:
    TK_URL() : TK_External_Reference(0x15) {}
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
};
