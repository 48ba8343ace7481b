#pragma once

// A password carried in a stream: 32 bytes of data, a shorter password
// ending with a zero byte. The format stores the bytes as they are.
//
//   binary  '{' 35:u32 331:u16 data[32] '}'          (40 bytes)
//   ASCII   "(Psswd '" data[32] "')"                   (not escaped)

#include <cstdint>

#include "y2d/YT_Object.h"

class YT_Password : public YT_Record<YT_Password, YT_Object, YT_Class_Code::Password, YT_Category::Definition,
                                     YT_Handler_Index::Password> {
public:
    static constexpr int kSize = 32;
    uint8_t data[kSize + 1] = {};

    YT_Password() = default;
    // Takes at most 32 bytes of TEXT (shorter ones end with zeros).
    explicit YT_Password(const char* text);

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    bool equals(const YT_Password& other) const;

private:
    int stage_ = 0;
};
