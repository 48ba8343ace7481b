#pragma once

// A triangle strip (every three consecutive points form a triangle): T
// (ASCII), 't' (32-bit), 0x14 (16-bit) point sets. A pending strip takes in
// a following strip or triangle that shares one of its edges.

#include <vector>

#include "y2d/YT_Mergeable_Set.h"

class YT_Polytriangle : public YT_Mergeable_Set<YT_Polytriangle, YT_Class_Code::Polytriangle,
                                                YT_Handler_Index::Polytriangle, 'T', 't', 0x14> {
public:
    YT_Polytriangle() = default;
    YT_Polytriangle(int count, const YT_Logical_Point* points, bool copy = true)
        : YT_Mergeable_Set(count, points, copy) {}

    YT_Result::Enum write(YT_Stream& stream) override;
    bool merge(const YT_Drawable& other) override;
};

// Joins strip B to strip A when they share an edge (A becomes the joined
// strip); false when they share none.
bool yt_join_strips(std::vector<YT_Logical_Point>& a, std::vector<YT_Logical_Point> b);
