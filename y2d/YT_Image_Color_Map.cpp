#include "y2d/YT_Image_Color_Map.h"

#include <cstring>

#include "y2d/YT_Color.h"
#include "y2d/YT_Opcode.h"

YT_Result::Enum yt_write_image_color_map(YT_Stream& stream, const std::vector<uint32_t>& entries) {
    try {
        YT_Color_Map map;
        map.set(static_cast<int>(entries.size()), entries.data(), stream);
        return map.write(stream);
    } catch (...) {
        return YT_Result::No_Memory;
    }
}

YT_Object* yt_create_image_color_map(const YT_Opcode& token) {
    if (token.token_type() != YT_Opcode::Extended_Ascii || std::strcmp(token.token_text(), "(ColorMap") != 0)
        return nullptr;
    auto* map = new (std::nothrow) YT_Color_Map();
    if (map != nullptr)
        map->clear();
    return map;
}

void yt_image_color_map_entries(const YT_Object& map, std::vector<uint32_t>& entries) {
    const auto* colors = dynamic_cast<const YT_Color_Map*>(&map);
    if (colors != nullptr)
        entries = colors->entries();
    else
        entries.clear();
}
