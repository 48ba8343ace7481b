#pragma once

// One of the built-in fill patterns, with an optional scale:
//   (FillPattern 'Horizontal Bars' (FillPatternScale 2.5))

#include <cstdint>

#include "y2d/YT_Line_Style.h"
#include "y2d/YT_Opcode.h"

class YT_Fill_Pattern : public YT_Record<YT_Fill_Pattern, YT_Attribute, YT_Class_Code::Fill_Pattern,
                                         YT_Category::Attribute, YT_Handler_Index::Fill_Pattern> {
public:
    static constexpr uint32_t kScaleBit = 0x1;

    YT_Fill_Pattern();
    explicit YT_Fill_Pattern(int32_t pattern);
    YT_Fill_Pattern(const YT_Fill_Pattern& other);
    YT_Fill_Pattern& operator=(const YT_Fill_Pattern& other);

    int32_t pattern = 1;
    uint32_t option_mask = 0;
    double scale() const { return scale_.value; }
    void set_scale(double scale) {
        scale_.value = scale;
        option_mask |= kScaleBit;
    }

    // "Solid", "Checkerboard" ... ("" for 0 and for numbers without a name).
    static const char* name_of(int32_t pattern);
    // The number of NAME; 1 for a name not in the table.
    static int32_t name_to_number(const std::string& name);

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Line_Style_Option_Pattern_Scale scale_;
    YT_Optioncode option_code_;
    int stage_ = 0;
};
