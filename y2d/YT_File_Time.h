#pragma once

// A time stamp as two unsigned 32-bit values (first, second): the low and
// high halves of a count of 100-nanosecond intervals since 1601-01-01 UTC.
//
//   binary  '{' 11:u32 333:u16 first:u32 second:u32 '}'   (16 bytes)
//   ASCII   "(Time " first "%011u" " " second "%011u" ")"

#include <cstdint>

#include "y2d/YT_Object.h"

class YT_File_Time : public YT_Record<YT_File_Time, YT_Object, YT_Class_Code::File_Time, YT_Category::Informational,
                                      YT_Handler_Index::File_Time> {
public:
    uint32_t first = 0;
    uint32_t second = 0;

    YT_File_Time() = default;
    YT_File_Time(uint32_t low, uint32_t high) : first(low), second(high) {}

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    bool equals(const YT_Object& other) const;
    bool differs(const YT_Object& other) const { return !equals(other); }

private:
    int stage_ = 0;
};
