#pragma once

// The font names a reader may trust, written in ASCII whatever the
// stream's binary setting: (TrustedFontList 'Arial'  'Symbol' )

#include <string>
#include <vector>

#include "y2d/YT_Object.h"

class YT_Trusted_Font_List : public YT_Record<YT_Trusted_Font_List, YT_Object, YT_Class_Code::Trusted_Font_List,
                                              YT_Category::Definition, YT_Handler_Index::Trusted_Font_List> {
public:
    std::vector<std::string> names;  // 8-bit text, in order

    void add(const std::string& name) { names.push_back(name); }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
    std::string name_;
};
