#pragma once

// A reference to an embedded or linked file, by MIME type, description,
// file name and URL: (Embed 'type/subtype;options' 'description' 'file' 'url')

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

class YT_Embed : public YT_Record<YT_Embed, YT_Object, YT_Class_Code::Embed, YT_Category::Definition,
                                  YT_Handler_Index::Embed> {
public:
    YT_Dual_String mime_type;
    YT_Dual_String mime_subtype;
    YT_Dual_String mime_options;
    YT_Dual_String description;
    YT_Dual_String filename;
    YT_Dual_String url;
    int32_t incarnation = -1;

    // Splits TEXT at the first '/' and the first ';'; each part takes a new
    // incarnation from the stream, the last one is kept.
    YT_Result::Enum set_mime_type(const YT_Dual_String& text, YT_Stream& stream);

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
    YT_Dual_String reading_;
};
