#pragma once

// Records for tests and benchmarks only: a counted block of floats under an
// opcode the stream format leaves free.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

namespace y3dtest {

// opcode, int32 count, count floats. Install it on every toolkit that
// writes or reads it: toolkit.SetOpcodeHandler(opcode, new TK_Float_Block(opcode)).
class TK_Float_Block : public BBaseOpcodeHandler {
public:
    explicit TK_Float_Block(uint8_t opcode = 0x30) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    int32_t count = 0;
    std::vector<float> values;
};

}  // namespace y3dtest
