#pragma once

// An extended record that no class reads. It keeps the record's bytes as
// read and writes them back unchanged, so a stream can be read and written
// again without losing it.

#include <cstdint>
#include <vector>

#include "y2d/YT_Object.h"

class YT_Unknown : public YT_Record<YT_Unknown, YT_Object, YT_Class_Code::Unknown, YT_Category::Unrecognised,
                                    YT_Handler_Index::Unknown> {
public:
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void set_bytes(std::vector<uint8_t> bytes) { bytes_ = std::move(bytes); }

private:
    std::vector<uint8_t> bytes_;
    int stage_ = 0;
    uint32_t remaining_ = 0;
};
