#pragma once

// Contours: closed loops of logical points, each loop with its own count,
// all points in one array.
//
//   'k'  loops (size)* (dx dy i32)*     relative points, as point sets
//   0x0B loops (size)* (dx dy i16)*
//   (Contour loops size... x,y ...)     absolute points

#include <cstdint>
#include <vector>

#include "y2d/YT_Polyline.h"

class YT_Contour : public YT_Record<YT_Contour, YT_Drawable, YT_Class_Code::Contour, YT_Category::Drawable,
                                    YT_Handler_Index::Contour> {
public:
    YT_Contour() = default;
    // One loop of COUNT points, with a fresh incarnation from the stream.
    YT_Contour(YT_Stream& stream, int count, const YT_Logical_Point* points);

    // Every point is kept; sets beyond the binary limit are written in ASCII.
    void set(int incarnation, int loop_count, const int32_t* loop_sizes, int total, const YT_Logical_Point* points);

    int incarnation() const { return incarnation_; }
    int loop_count() const { return static_cast<int>(sizes_.size()); }
    const std::vector<int32_t>& loop_sizes() const { return sizes_; }
    int total() const { return set_.count(); }
    const YT_Logical_Point* points() const { return set_.points(); }
    bool operator==(const YT_Contour& other) const;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override { return write_contour(stream, false); }
    void update_bounds(YT_Stream& stream) override { extend_bounds_by_points(total(), points(), &stream); }
    // NESTED: inside a viewport record, which has brought the state up to date.
    YT_Result::Enum write_contour(YT_Stream& stream, bool nested);

private:
    int incarnation_ = -1;
    std::vector<int32_t> sizes_;
    YT_Point_Set set_;
    int stage_ = 0;
    int32_t loops_expected_ = 0;
    int64_t total_expected_ = 0;
};
