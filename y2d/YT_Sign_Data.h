#pragma once

// Signature data with the GUIDs of what is signed (a GUID list record,
// nested; absent when the list is empty).
//
//   ASCII   (SignData 0|1(GuidList ...) size hex...  )
//   binary  '{' size:u32 358:u16 '0'|'1'<GuidList record> data_size:u32 data '}'

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Byte_Field.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

class YT_Sign_Data : public YT_Record<YT_Sign_Data, YT_Object, YT_Class_Code::Sign_Data, YT_Category::Structural,
                                      YT_Handler_Index::Sign_Data> {
public:
    static constexpr int kGuidListId = 360;

    YT_Sign_Data() = default;
    YT_Sign_Data(const YT_Sign_Data& other);
    YT_Sign_Data& operator=(const YT_Sign_Data& other);

    std::vector<uint8_t> data;
    // The GUID list, or null for none. set_guid_list takes a copy of a GUID
    // list record (false for any other record).
    const YT_Object* guid_list() const { return guids_.get(); }
    bool set_guid_list(const YT_Object& list);

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    bool list_is_empty(std::vector<uint8_t>* binary) const;

    std::unique_ptr<YT_Object> guids_;
    YT_Read_Progress progress_;
    bool list_follows_ = false;
    YT_Opcode list_token_;
    YT_Byte_Field reading_;
};
