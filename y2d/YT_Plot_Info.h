#pragma once

// The plot record and the inked area.
//
//   (PlotInfo show|hide [rotation] mm|in width height minx miny maxx maxy ((a b c)(d e f)(g h i)))
//   (InkedArea x,y x,y x,y x,y)

#include <cstdint>
#include <vector>

#include "y2d/YT_Object.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Units.h"

class YT_Inked_Area : public YT_Record<YT_Inked_Area, YT_Attribute, YT_Class_Code::Inked_Area,
                                       YT_Category::Attribute, YT_Handler_Index::Inked_Area> {
public:
    YT_Inked_Area() = default;
    explicit YT_Inked_Area(const YT_Logical_Point corners[4]) : corners_(corners, corners + 4) {}

    bool has_corners() const { return corners_.size() == 4; }
    const std::vector<YT_Logical_Point>& corners() const { return corners_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    std::vector<YT_Logical_Point> corners_;  // four, or none
    int stage_ = 0;
};

class YT_Plot_Info : public YT_Record<YT_Plot_Info, YT_Object, YT_Class_Code::Plot_Info, YT_Category::Definition,
                                      YT_Handler_Index::Plot_Info> {
public:
    enum Units { Millimetres = 0, Inches = 1 };

    double paper_height = 11.0;
    double paper_width = 8.5;
    double clip_min_x = 0.25;
    double clip_min_y = 0.25;
    double clip_max_x = 8.25;
    double clip_max_y = 10.75;
    YT_Matrix_3x3 matrix;
    int32_t units = Inches;
    bool shown = false;
    int32_t rotation = 0;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;

    // The correction the default handler makes for streams of the marked
    // creator whose plot is not in inches.
    void correct_units();

private:
    int stage_ = 0;
};
