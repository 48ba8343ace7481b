#pragma once

// The poly-cylinder record ('Q'): a tube along a polyline, with one radius
// or one per point, two optional vectors and the polyhedron's attribute
// sections for its points.
//
//   'Q' | point count i32 | points (3 f32 each) | radius count i32
//   | radii f32 | flags u8
//   | [first vector 3 f32 (flags & 0x04)] [second vector 3 f32 (& 0x08)]
//   | [attribute section list (& 0x10)]
//
// Nothing is written for target versions below 705; below 805 the flags
// byte keeps its two low bits and nothing optional follows. A reader takes
// the optional parts by the flag bits alone.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/TK_Polyhedron.h"

class TK_PolyCylinder : public TK_Polyhedron {
public:
    static constexpr uint8_t kFirstVector = 0x04;
    static constexpr uint8_t kSecondVector = 0x08;
    static constexpr uint8_t kAttributes = 0x10;

    TK_PolyCylinder() : TK_Polyhedron('Q') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Replaces the axis by COUNT points, copied from POINTS when given, and
    // gives the polyhedron the same point count (without points).
    void SetPoints(int32_t count, const float* points = nullptr);

    Y3DPointList axis;
    int32_t radius_count = 0;
    std::vector<float> radii;
    uint8_t flags = 0;
    float first_vector[3] = {};
    float second_vector[3] = {};
};
