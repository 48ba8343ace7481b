/*
 * Each attribute record is a constant table of steps run in order, and Y3D_RECORD_READ_WRITE makes
 * each table into its class's Read and Write. A when step runs only if its test holds. On reading,
 * an earlier step must therefore set what a later test or count uses: the size's unit flag comes
 * before its unit byte, and the region count before its points.
 */
#include "rvx/y3dtk/BOpcodeAttributes.h"

#include <cmath>
#include <cstdio>

#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvx/y3dtk/BRecordFields.h"

// Matrix -----------------------------------------------------------------

TK_Matrix::TK_Matrix(uint8_t opcode_byte) : BBaseOpcodeHandler(opcode_byte) {
    // Indexes 0, 5, 10 and 15 form the diagonal of the row-by-row 4 x 4 array, so a new handler
    // holds the identity.
    for (int i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

namespace {

constexpr RecordStep<TK_Matrix> kMatrixSteps[] = {
    Steps<TK_Matrix>::opcode(),
    Steps<TK_Matrix>::step([](TK_Matrix& h, RecordIO& io) { return AffineMatrix(io, h.matrix); }),
};

// Size -------------------------------------------------------------------

using SZ = Steps<TK_Size>;

// The float's sign bit is the unit flag: set, the unit byte follows. A zero
// size in another unit goes as -0.0, and a caller's -0.0 in the default
// unit as +0.0.
OpcodeStatus SizeValue(TK_Size& h, RecordIO& io) {
    if (io.writing()) {
        // -0.0 passes because it equals 0.0, and 3.5 passes; -3.5 is refused because its sign bit
        // would read back as the unit flag.
        if (std::signbit(h.value) && h.value != 0.0f) {
            char message[120];
            std::snprintf(message, sizeof message, "%s: negative size %g cannot be written", Y3DOpcodeName(h.opcode),
                          static_cast<double>(h.value));
            return io.fail(message);
        }
        // Because -0.0 == 0.0 holds, this turns -0.0 into +0.0. For example, 2.5 in unit 3 goes as
        // -2.5, 0 in unit 3 goes as -0.0, and 2.5 in unit 5 goes as 2.5.
        float size = h.value == 0.0f ? 0.0f : h.value;
        float wire = h.units == TK_Size::kDefaultUnits ? size : -size;
        return io.value(wire);
    }
    float wire = 0;
    OpcodeStatus status = io.value(wire);
    if (status != StatusOk)
        return status;
    // Reading -2.5 gives value 2.5 and the placeholder unit 0. HasUnits is true only for a unit
    // other than 5, so the placeholder makes the next step read the real unit byte.
    bool has_units = std::signbit(wire);
    h.value = has_units ? -wire : wire;
    // Any unit but the default until its byte is read.
    h.units = has_units ? 0 : TK_Size::kDefaultUnits;
    return StatusOk;
}

bool HasUnits(const TK_Size& h, const RecordIO&) { return h.units != TK_Size::kDefaultUnits; }

// SizeValue must come before the unit step, which tests the units that SizeValue sets.
constexpr RecordStep<TK_Size> kSizeSteps[] = {
    SZ::opcode(),
    SZ::step(SizeValue),
    SZ::when(HasUnits, SZ::field<&TK_Size::units>()),
};

// Enumerations, patterns, window and clip rectangle ----------------------

constexpr RecordStep<TK_Enumerated> kEnumeratedSteps[] = {
    Steps<TK_Enumerated>::opcode(),
    Steps<TK_Enumerated>::field<&TK_Enumerated::value>(),
};

constexpr RecordStep<TK_Linear_Pattern> kLinearPatternSteps[] = {
    Steps<TK_Linear_Pattern>::opcode(),
    Steps<TK_Linear_Pattern>::field<&TK_Linear_Pattern::value>(),
};

constexpr RecordStep<TK_Window> kWindowSteps[] = {
    Steps<TK_Window>::opcode(),
    Steps<TK_Window>::field<&TK_Window::window>(),
};

constexpr RecordStep<TK_Clip_Rectangle> kClipRectangleSteps[] = {
    Steps<TK_Clip_Rectangle>::opcode(),
    Steps<TK_Clip_Rectangle>::field<&TK_Clip_Rectangle::options>(),
    Steps<TK_Clip_Rectangle>::field<&TK_Clip_Rectangle::rectangle>(),
};

// Clip region ------------------------------------------------------------

using SG = Steps<TK_Clip_Region>;

OpcodeStatus RegionCount(TK_Clip_Region& h, RecordIO& io) {
    // The count is handled here, before RegionPoints uses it to size the point array.
    return BoundedCount<int32_t>(io, h.count, kMaxStreamCount, "count", "bad Clip Region count");
}

// Each point is three floats, so a count of 4 moves 12 floats.
OpcodeStatus RegionPoints(TK_Clip_Region& h, RecordIO& io) { return io.array(h.points, h.count * 3); }

constexpr RecordStep<TK_Clip_Region> kClipRegionSteps[] = {
    SG::opcode(),
    SG::field<&TK_Clip_Region::options>(),
    SG::step(RegionCount),
    SG::step(RegionPoints),
};

// Callback ---------------------------------------------------------------

using SB = Steps<TK_Callback>;

// An empty name is no record at all.
bool Present(const TK_Callback& h, const RecordIO& io) { return io.reading() || h.name.length() > 0; }

OpcodeStatus CallbackLength(TK_Callback& h, RecordIO& io) {
    // When writing, the length comes from the name and any caller's length is replaced. The bound
    // is kMaxName because the reader takes the u16 as signed.
    if (io.writing())
        h.length = h.name.length();
    return BoundedCount<int16_t>(io, h.length, TK_Callback::kMaxName, "name length", "bad Callback length");
}

OpcodeStatus CallbackName(TK_Callback& h, RecordIO& io) { return TextBytes(io, h.name, h.length); }

// Present gates every step, so writing an empty name emits no bytes at all, not even the opcode;
// reading always runs all three steps.
constexpr RecordStep<TK_Callback> kCallbackSteps[] = {
    SB::when(Present, SB::opcode()),
    SB::when(Present, SB::step(CallbackLength)),
    SB::when(Present, SB::step(CallbackName)),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Matrix, kMatrixSteps)
Y3D_RECORD_READ_WRITE(TK_Size, kSizeSteps)
Y3D_RECORD_READ_WRITE(TK_Enumerated, kEnumeratedSteps)
Y3D_RECORD_READ_WRITE(TK_Linear_Pattern, kLinearPatternSteps)
Y3D_RECORD_READ_WRITE(TK_Window, kWindowSteps)
Y3D_RECORD_READ_WRITE(TK_Clip_Rectangle, kClipRectangleSteps)
Y3D_RECORD_READ_WRITE(TK_Clip_Region, kClipRegionSteps)
Y3D_RECORD_READ_WRITE(TK_Callback, kCallbackSteps)

void TK_Clip_Rectangle::ClearState() {
    BBaseOpcodeHandler::ClearState();
    options = 0;
}

void TK_Clip_Region::ClearState() {
    BBaseOpcodeHandler::ClearState();
    points.clear();
    // clear keeps the capacity, and shrink_to_fit asks to release it so that a large region does
    // not stay allocated after ClearState.
    points.shrink_to_fit();
    count = 0;
    options = 0;
}

void TK_Callback::ClearState() {
    BBaseOpcodeHandler::ClearState();
    name.Release();
    length = 0;
}
