#pragma once

// Records that number and find objects: Tag ('q') gives the next index to
// the object just written, Repeat_Object ('&') refers to objects by index
// and variant, and Dictionary ('D') writes the key translator's entries and
// the pause list so that a reader can seek to them.
//
// Dictionary layout after the opcode (int32 little-endian):
//   format           byte: 0, 1 or 2
//   pause count      u16                    format 2
//   pause offsets    count x int32          format 2
//   entry count      int32: entries in use
//   per entry        index int32, variant mask byte, for each set bit in
//                    order 0 to 7: offset int32 (formats 1 and 2: then
//                    length int32); formats 1 and 2: flags byte (the
//                    record's flags AND the toolkit's dictionary options),
//                    then 6 bound floats when the flags have bit 0
//   first pause      int32, 0 without one   format 1
//   start offset     int32: offset of the dictionary's opcode byte

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Tag : public BBaseOpcodeHandler {
public:
    explicit TK_Tag(uint8_t opcode = 'q') : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Gives the next indexes to the last keys (to key -1 when there are none).
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    using BBaseOpcodeHandler::Interpret;
    OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1) override;
};

class TK_Instance : public BBaseOpcodeHandler {
public:
    TK_Instance(int32_t first_index = 0, int32_t first_variant = 0, int32_t second_index = 0,
                int32_t second_variant = 0, uint8_t options = 0, const float* matrix = nullptr);
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    int32_t first_index;
    int32_t first_variant;
    int32_t second_index;
    int32_t second_variant;
    uint8_t options;
    float matrix[16];  // row by row; the fourth column is 0, 0, 0, 1
};

class TK_Dictionary : public BBaseOpcodeHandler {
public:
    TK_Dictionary() : BBaseOpcodeHandler('D') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    using BBaseOpcodeHandler::Interpret;
    OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1) override;
    void ClearState() override;

    uint8_t format = 0;
    int32_t start_offset = 0;
    // The pass: counts read or written, and the entry being read.
    uint16_t pause_count = 0;
    std::vector<int32_t> pauses;
    int32_t entry_count = 0;
    int32_t entry_index = 0;
    uint8_t entry_mask = 0;
    uint8_t entry_flags = 0;
    int32_t first_pause = 0;
};
