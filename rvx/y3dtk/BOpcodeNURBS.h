#pragma once

// Rational B-spline records: NURBS_Curve ('N') and NURBS_Surface ('A'),
// whose trimming curves in parameter space are HT_NURBS_Trim sub-records.
// Every field is a stage of its own, so a write or read that runs out of
// buffer resumes at the same field.
//
// NURBS_Curve after the opcode (little-endian, points of three float32):
//   options u8 (0x01 weights, 0x02 knots, 0x04 start, 0x08 end)
//   degree u8 | control point count i32 | control points
//   [weights: count f32] [knots: degree + count + 1 f32] [start f32] [end f32]
//
// NURBS_Surface after the opcode:
//   options u8 (0x01 weights, 0x02 knots, 0x04 trims)
//   u degree u8 | v degree u8 | u count i32 | v count i32
//   control points (u x v) | [weights (u x v)]
//   [u knots (u degree + u count + 1) | v knots (v degree + v count + 1)]
//   [trim sub-records | 0]
//
// Trim sub-record (0 never starts one: it ends a list):
//   type u8 (1 polyline, 2 curve, 3 collection) | options u8 (0x02
//   weights, 0x04 knots)
//   type 3:     member sub-records | 0
//   types 1, 2: count i32 | count (u, v) pairs of f32
//   type 2:     degree u8 | [weights: count f32]
//               [knots: degree + count + 1 f32]
//
// Lists own their trims. The surface puts each trim read at the front of
// its list, so a list comes back in the reverse of file order; a
// collection keeps file order.

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_NURBS_Curve : public BBaseOpcodeHandler {
public:
    static constexpr uint8_t kWeights = 0x01;
    static constexpr uint8_t kKnots = 0x02;
    static constexpr uint8_t kStart = 0x04;
    static constexpr uint8_t kEnd = 0x08;

    TK_NURBS_Curve() : BBaseOpcodeHandler('N') { ClearState(); }
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Fills the record: the arrays are replaced by ones of COUNT points,
    // COUNT weights and DEGREE + COUNT + 1 knots, copied from those given.
    // Option bits are added, never cleared: weights and knots given, a
    // start other than 0, an end other than 1. Fails on a negative or
    // oversized count, or when memory runs out.
    OpcodeStatus AssignCurve(int32_t degree, int32_t count, const float* points, const float* weights,
                             const float* knots, float start, float end);

    uint8_t options = 0;
    uint8_t degree = 0;
    int32_t control_point_count = 0;
    int32_t knot_count = 0;  // degree + control_point_count + 1
    std::vector<float> control_points;
    std::vector<float> weights;
    std::vector<float> knots;
    float start = 0;
    float end = 1.0f;
};

class HT_NURBS_Trim : public BBaseOpcodeHandler {
public:
    static constexpr uint8_t kPolyline = 1;
    static constexpr uint8_t kCurve = 2;
    static constexpr uint8_t kCollection = 3;
    static constexpr uint8_t kWeights = 0x02;
    static constexpr uint8_t kKnots = 0x04;
    // Collections nest at most this deep: each level is a nested call.
    static constexpr int32_t kMaxLevel = 64;

    explicit HT_NURBS_Trim(uint8_t type = 0) : BBaseOpcodeHandler(0), type(type) {}
    // Destroys the trims after this one in its list as well.
    ~HT_NURBS_Trim() override;
    // The sub-record after its type byte, which the list's reader has read.
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void Rewind() override;

    std::unique_ptr<HT_NURBS_Trim> next;
    uint8_t type;
    uint8_t options = 0;
    int32_t count = 0;
    std::vector<float> points;  // count x (u, v)
    uint8_t degree = 0;
    std::vector<float> weights;
    std::vector<float> knots;
    std::unique_ptr<HT_NURBS_Trim> sub_trims;   // members of a collection, in order
    HT_NURBS_Trim* current_sub_trim = nullptr;  // the member being read
    // 1 for a surface's trims, one more for each collection around.
    int32_t level = 1;

private:
    friend struct NurbsTrimSteps;
    HT_NURBS_Trim* writing_ = nullptr;    // the member being written
    HT_NURBS_Trim* last_member_ = nullptr;  // the last member read
};

class TK_NURBS_Surface : public BBaseOpcodeHandler {
public:
    static constexpr uint8_t kWeights = 0x01;
    static constexpr uint8_t kKnots = 0x02;
    static constexpr uint8_t kTrims = 0x04;

    TK_NURBS_Surface() : BBaseOpcodeHandler('A') { ClearState(); }
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    // Writes nothing for target versions below 650.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;
    void Rewind() override;

    // Fills the record's sizes and arrays (u x v points and weights, the
    // two knot vectors) from those given and empties the trim list. Adds
    // kWeights when weights are given, kKnots when either knot vector is.
    // Fails on negative or oversized counts, or when memory runs out.
    OpcodeStatus AssignSurface(int32_t u_degree, int32_t v_degree, int32_t u_count, int32_t v_count,
                               const float* points, const float* weights, const float* u_knots,
                               const float* v_knots);
    // A new trim of TYPE at the front of the list.
    HT_NURBS_Trim* AddTrim(uint8_t type);

    uint8_t options = 0;
    uint8_t u_degree = 0;
    uint8_t v_degree = 0;
    int32_t u_count = 0;
    int32_t v_count = 0;
    std::vector<float> control_points;  // u x v points
    std::vector<float> weights;
    std::vector<float> u_knots;
    std::vector<float> v_knots;
    std::unique_ptr<HT_NURBS_Trim> trims;
    HT_NURBS_Trim* current_trim = nullptr;  // the trim being written or read
};
