#pragma once

// An embedded font: the request flags, privilege and character code, and
// three byte arrays.
//
//   ASCII   (Embedded_Font request privilege code n1 <n1 raw bytes> n2 <n2 raw bytes> (n3 hex...))
//   binary  '{' size:u32 318:u16 request:i32 privilege:u8 code:u8
//           (n:i32 bytes) x 3 '}'

#include <cstdint>
#include <vector>

#include "y2d/YT_Byte_Field.h"
#include "y2d/YT_Object.h"

class YT_Embedded_Font : public YT_Record<YT_Embedded_Font, YT_Object, YT_Class_Code::Embedded_Font,
                                          YT_Category::Structural, YT_Handler_Index::Embedded_Font> {
public:
    int32_t request = 1;    // its low byte must not be 0 for writing
    uint8_t privilege = 0;  // 1..4 for writing
    uint8_t character_code = 0;  // 1..3 for writing
    std::vector<uint8_t> arrays[3];

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    YT_Read_Progress progress_;
    YT_Byte_Field reading_;
};
