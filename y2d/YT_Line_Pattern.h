#pragma once

// Line patterns and dash patterns.
//
//   line pattern  binary 0xCC number:count       ASCII "(LinePattern Dashed)"
//   dash pattern  "(DashPattern " number [" " values, six to a line] ")"   (ASCII only)
//                 a number already defined in the stream is written alone.

#include <cstdint>
#include <string>
#include <vector>

#include "y2d/YT_Object.h"

class YT_Line_Pattern : public YT_Record<YT_Line_Pattern, YT_Attribute, YT_Class_Code::Line_Pattern,
                                         YT_Category::Attribute, YT_Handler_Index::Line_Pattern> {
public:
    enum { Solid = 1, Dashed = 2, Dotted = 3, Long_Dash_Short_Dash = 13, Long_Dash_Dot_Dot = 14, Count = 32 };
    int32_t pattern = Solid;

    explicit YT_Line_Pattern(int32_t number = Solid) : pattern(number) {}

    // Name of a pattern number (0..31), or null.
    static const char* name_of(int32_t number);
    // The number of a name or its alternative spelling; 1 when none matches.
    static int32_t name_to_number(const std::string& name);

    bool equals(const YT_Object& other) const override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
};

class YT_Dash_Pattern : public YT_Record<YT_Dash_Pattern, YT_Attribute, YT_Class_Code::Dash_Pattern,
                                         YT_Category::Attribute, YT_Handler_Index::Dash_Pattern>,
                        public YT_Item {
public:
    // Dash and gap lengths never exceed this many values.
    static constexpr int kMaxValues = 32766;

    int32_t number = -1;
    std::vector<int16_t> values;

    YT_Dash_Pattern() = default;
    // Throws Improper_Use for an odd COUNT.
    YT_Dash_Pattern(int32_t pattern_number, int count, const int16_t* segment_values);
    // Replaces number and values; throws Improper_Use for an odd COUNT.
    void set(int32_t pattern_number, int count, const int16_t* segment_values);

    // Copies kept in the stream's list are owned by it.
    void release() override { delete this; }

    bool equals(const YT_Object& other) const override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    YT_Result::Enum write_segments(YT_Stream& stream) const;
    int stage_ = 0;
};

// Default line-pattern handler: empties the current dash pattern, then stores.
YT_Result::Enum yt_handle_line_pattern(YT_Object& object, YT_Stream& stream);
