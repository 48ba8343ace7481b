#pragma once

// The mesh record (opcode 'M'): a grid of rows x columns points in row
// order, whose faces are the 2 x (columns - 1) x (rows - 1) triangles of
// the grid.
//
//   'M' | options u8 | [option word u16] | rows i32 | columns i32
//   | quantised point block (option 0x01) or rows x columns x 3 f32
//   | [attribute section list (option 0x08)]

#include "rvx/y3dtk/TK_Polyhedron.h"

class TK_Mesh : public TK_Polyhedron {
public:
    TK_Mesh() : TK_Polyhedron('M') {}

    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    int32_t rows = 0;
    int32_t columns = 0;
};
