/*
 * Gives TK_Float_Block its Read and Write from one step table: the opcode, an int32 count, then
 * count floats.
 */
#include "tests/rvx/y3dtk/support/Y3DTestRecords.h"

#include "rvx/y3dtk/BRecordSteps.h"

namespace y3dtest {

namespace {

using S = Steps<TK_Float_Block>;

constexpr RecordStep<TK_Float_Block> kSteps[] = {
    S::opcode(),
    S::count<&TK_Float_Block::count>(),
    S::array<&TK_Float_Block::values, &TK_Float_Block::count>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Float_Block, kSteps)

}  // namespace y3dtest
