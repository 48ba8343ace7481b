#pragma once

// Start_Compression ('Z') and Stop_Compression ('z'): records without
// operands that switch the byte channel into and out of zlib. 'Z' is
// written uncompressed; 'z' is the last byte inside the compressed data,
// written before the deflate stream is finished.

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Compression : public BBaseOpcodeHandler {
public:
    explicit TK_Compression(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}

    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // 'Z' starts decompression; both answer StatusSwitched on success.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    using BBaseOpcodeHandler::Interpret;
    OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1) override;
};
