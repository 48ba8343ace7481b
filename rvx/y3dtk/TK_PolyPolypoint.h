#pragma once

// The poly-polyline record (opcode 0x10): many polylines ("primitives") as
// one point array and the number of points of each.
//
//   0x10 | suboptions u16 | point count i32 | [primitive count i32]
//   | [lengths i32 each] | [scheme u8]
//   | scheme 4: the float sequence
//   | schemes 1, 6: [box 2 x components f32] | sample bits i32
//     | data length i32 | data | leftovers
//   leftovers: one f32, or (2 and more) 1 u8 | [box 2 x f32] | data length
//     i32 | data
//
// An axis that does not vary (zero everywhere, one value everywhere, or
// one value per primitive) is dropped from the points: the float sequence
// holds, per point, the components of the other axes, then the values of
// the collapsed axes in x, y, z order ("leftovers").
//
// Scheme 6 (line-extend coding, read only) predicts each quantised
// component q(i) from the two before it, 2 q(i-1) - q(i-2) held in 0..m,
// and stores s = p - q + m in b + 1 bits.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BQuantize.h"

// Suboption bits.
constexpr uint16_t kPolyPolyQuantized = 0x0001;       // a scheme byte follows; coordinates quantised
constexpr uint16_t kPolyPolyCounted = 0x0002;         // the primitive count is written
constexpr uint16_t kPolyPolySingle = 0x0004;          // one primitive, no lengths written
constexpr uint16_t kPolyPolyGlobal = 0x0008;          // the box is the toolkit's global bounds
constexpr uint16_t kPolyPolyAxisShift = 8;            // two bits per axis from bit 8: x, y, z
constexpr uint16_t kPolyPolyAxisBits = 0x3F00;

// Modes of a collapsed axis.
enum PolyPolyAxisMode : uint16_t {
    kAxisVaries = 0,
    kAxisZero = 1,
    kAxisOneValue = 2,
    kAxisPerPrimitive = 3,
};

class TK_PolyPolypoint : public BBaseOpcodeHandler {
public:
    explicit TK_PolyPolypoint(uint8_t opcode = 0x10) : BBaseOpcodeHandler(opcode) {}

    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Appends the key -1 to the toolkit's last keys once per primitive.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Makes room for COUNT points and copies them when given: 0, or 1 when
    // memory runs out.
    int SetPoints(int32_t count, const float* source);

    // Floats of the mangled sequence, from the axis modes and counts.
    OpcodeStatus figure_m_points_num_floats(BStreamFileToolkit& toolkit);
    // Rebuilds the points from the float sequence.
    OpcodeStatus unmangle_floats(BStreamFileToolkit& toolkit);
    // Decodes the line-extend coded samples of the work buffer.
    OpcodeStatus process_line_extend_points(BStreamFileToolkit& toolkit);

    uint16_t AxisMode(int axis) const { return (suboptions >> (kPolyPolyAxisShift + 2 * axis)) & 3; }

    int32_t point_count = 0;
    std::vector<float> points;     // point count x (x, y, z)
    int32_t float_count = 0;       // floats of the mangled sequence
    int32_t components = 3;        // per-point components: 3 minus the collapsed axes
    int32_t primitive_count = 0;
    std::vector<int32_t> lengths;  // points per primitive
    float box[6] = {};             // minima, then maxima, of the per-point components
    int32_t leftover_count = 0;
    float leftover_box[2] = {};
    uint16_t suboptions = 0;
    uint8_t scheme = 4;            // 4 raw floats, 1 quantised, 6 line-extend coded
    PackBuffer work;
    int32_t work_length = 0;
    int32_t sample_bits = 0;
    int32_t substage = 0;
    int32_t length_sum = 0;        // while lengths are read without a count

private:
    friend struct PolyPolySteps;

    std::vector<float> sequence_;  // the mangled floats being written or read
    bool skip_ = false;            // the target version has no such record
};
