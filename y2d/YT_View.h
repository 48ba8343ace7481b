#pragma once

// The view: the part of the logical plane a reader shows, as a box or as the
// name of a named view. Written in ASCII only, also in binary streams:
//
//   "(View " x1,y1 " " x2,y2 ")"     lower-left and upper-right corners
//   "(View '" name "')"              a named view, quotes always

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

class YT_View : public YT_Record<YT_View, YT_Attribute, YT_Class_Code::View, YT_Category::Attribute,
                                 YT_Handler_Index::View> {
public:
    int32_t box[4] = {};  // x1, y1, x2, y2
    YT_Dual_String name;
    bool named = false;

    YT_View() = default;
    YT_View(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { set(x1, y1, x2, y2); }
    // A view of the named view NAME.
    explicit YT_View(const YT_Dual_String& view_name) : name(view_name), named(true) {}

    // Replaces the box; name and flag stay.
    void set(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    // Same class and the same box (names are not compared).
    bool equals(const YT_Object& other) const override;

private:
    int stage_ = 0;
};
