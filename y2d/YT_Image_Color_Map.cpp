#include "y2d/YT_Image_Color_Map.h"

#include "y2d/YT_Opcode.h"

YT_Result::Enum yt_write_image_color_map(YT_Stream&, const std::vector<uint32_t>&) {
    return YT_Result::Not_For_This_Object;
}

YT_Object* yt_create_image_color_map(const YT_Opcode&) { return nullptr; }

void yt_image_color_map_entries(const YT_Object&, std::vector<uint32_t>& entries) { entries.clear(); }
