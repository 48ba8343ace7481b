#pragma once

// A marker symbol at each point: M (ASCII), 'm' (32-bit), 0x8D (16-bit)
// point sets. Consecutive polymarkers are concatenated while pending.

#include "y2d/YT_Mergeable_Set.h"

class YT_Polymarker : public YT_Mergeable_Set<YT_Polymarker, YT_Class_Code::Polymarker, YT_Handler_Index::Polymarker,
                                              'M', 'm', 0x8D> {
public:
    YT_Polymarker() = default;
    YT_Polymarker(int count, const YT_Logical_Point* points, bool copy = true) : YT_Mergeable_Set(count, points, copy) {}

    YT_Result::Enum write(YT_Stream& stream) override;
    bool merge(const YT_Drawable& other) override;
};
