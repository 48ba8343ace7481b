#pragma once

// Pen patterns (1..112, the first five with a parameter, optionally with a
// colour map of their own) and the four pen-pattern switches.
//
//   ASCII   (PenPattern number [parameter] 0|1 [(ColorMap ...)] )
//   binary  '{' size:u32 356:u16 number:i32 [parameter:u32] '0'|'1'
//           [count:u8 entries] '}'
//   ASCII   (PenPat_Options 1 1 1 0 )

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Byte_Field.h"
#include "y2d/YT_Image_Color_Map.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

class YT_Pen_Pattern : public YT_Record<YT_Pen_Pattern, YT_Attribute, YT_Class_Code::Pen_Pattern,
                                        YT_Category::Attribute, YT_Handler_Index::Pen_Pattern> {
public:
    static constexpr int kBinaryId = 356;

    YT_Pen_Pattern() = default;
    YT_Pen_Pattern(int32_t number, uint32_t parameter) : number(number), parameter(parameter) {}
    YT_Pen_Pattern(const YT_Pen_Pattern& other) : YT_Record(other) { *this = other; }
    YT_Pen_Pattern& operator=(const YT_Pen_Pattern& other);

    int32_t number = 1;      // 1..112
    uint32_t parameter = 0;  // meaningful for patterns 1..5
    // The colour map's entries; none when has_color_map is false.
    bool has_color_map = false;
    std::vector<uint32_t> color_map;

    static bool has_parameter(int32_t number) { return number >= 1 && number <= 5; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Read_Progress progress_;
    YT_Opcode map_token_;
    std::unique_ptr<YT_Object> map_record_;
    YT_Map_Entries_Reader map_reader_;
};

class YT_Pen_Pattern_Options : public YT_Record<YT_Pen_Pattern_Options, YT_Attribute,
                                                YT_Class_Code::Pen_Pattern_Options, YT_Category::Attribute,
                                                YT_Handler_Index::Pen_Pattern_Options> {
public:
    bool switches[4] = {true, true, true, false};

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    int stage_ = 0;
};
