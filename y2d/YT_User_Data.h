#pragma once

// Application data carried in the stream.
//
//   ASCII   (UserData 'description' size hex...  )
//   binary  '{' size:u32 354:u16 'description' data_size:u32 data '}'

#include <cstdint>
#include <string>
#include <vector>

#include "y2d/YT_Byte_Field.h"
#include "y2d/YT_Object.h"

class YT_User_Data : public YT_Record<YT_User_Data, YT_Object, YT_Class_Code::User_Data, YT_Category::Structural,
                                      YT_Handler_Index::User_Data> {
public:
    YT_User_Data() = default;
    YT_User_Data(const std::string& description, std::vector<uint8_t> data)
        : description(description), data(std::move(data)) {}

    std::string description;  // 8-bit text
    std::vector<uint8_t> data;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    YT_Read_Progress progress_;
    YT_Byte_Field reading_;
};

// Bytes that write_ascii_string takes for TEXT with its quotes forced.
size_t yt_quoted_length(const std::string& text);
