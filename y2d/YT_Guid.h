#pragma once

// A GUID record and a list of them.
//
//   GUID       binary '{' 19:u32 330:u16 data1:u32 data2:u16 data3:u16 data4[8] '}'  (24 bytes)
//              ASCII  "(Guid " data1 " " data2 " " data3 " " <hex data4> " )"
//   GUID list  binary '{' (24n+7):u32 360:u16 n:u32 <n GUID records> '}'
//              ASCII  "(GuidList " n " " <n GUID records, each followed by a space> ")"

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

class YT_Guid : public YT_Record<YT_Guid, YT_Object, YT_Class_Code::Guid, YT_Category::Definition,
                                 YT_Handler_Index::Guid>,
                public YT_Item {
public:
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    YT_Guid() = default;
    YT_Guid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t d4[8]);

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    bool operator==(const YT_Guid& other) const;

private:
    int stage_ = 0;
};

class YT_Guid_List : public YT_Record<YT_Guid_List, YT_Object, YT_Class_Code::Guid_List, YT_Category::Structural,
                                      YT_Handler_Index::Guid_List> {
public:
    YT_Guid_List() = default;
    YT_Guid_List(const YT_Guid_List& other);
    YT_Guid_List& operator=(const YT_Guid_List& other);

    // Appends a copy; nothing happens when it cannot be allocated.
    void add(const YT_Guid& guid);
    const std::vector<YT_Guid>& guids() const { return guids_; }
    // Length of the whole binary record.
    uint32_t binary_size() const { return 12 + 24 * static_cast<uint32_t>(guids_.size()); }

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    std::vector<YT_Guid> guids_;
    int stage_ = 0;
    int32_t expected_ = 0;
    YT_Opcode token_;
    std::unique_ptr<YT_Guid> reading_;
};
