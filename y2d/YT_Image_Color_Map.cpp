/*
 * Helpers that carry an image's colour map as a nested ASCII "(ColorMap" record, or as a binary
 * count byte followed by RGBA entries. The binary reader keeps its count and the entries read so
 * far between calls, so a read cut short by More_Data_Needed resumes where it stopped.
 */
#include "y2d/YT_Image_Color_Map.h"

#include <cstring>

#include "y2d/YT_Color.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Stream.h"

YT_Result::Enum yt_write_image_color_map(YT_Stream& stream, const std::vector<uint32_t>& entries) {
    try {
        YT_Color_Map map;
        // Any exception while filling or writing the temporary map is reported as No_Memory.
        map.set(static_cast<int>(entries.size()), entries.data(), stream);
        return map.write(stream);
    } catch (...) {
        return YT_Result::No_Memory;
    }
}

YT_Object* yt_create_image_color_map(const YT_Opcode& token) {
    // Only an extended ASCII token that is exactly "(ColorMap" yields a map object; any other
    // token gives null.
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

YT_Result::Enum yt_write_map_entries(YT_Stream& stream, const std::vector<uint32_t>& entries) {
    if (entries.empty() || entries.size() > 256)
        return YT_Result::Bad_Data;  // its count byte would read back as 256
    YT_TRY(stream.write_byte(static_cast<uint8_t>(entries.size())));
    for (uint32_t entry : entries)
        YT_TRY(stream.write_rgba(entry));
    return YT_Result::Ok;
}

YT_Result::Enum YT_Map_Entries_Reader::read(YT_Stream& stream, std::vector<uint32_t>& entries) {
    if (count_ < 0) {
        uint8_t count = 0;
        YT_TRY(stream.read_byte(count));
        // A count byte of 0 stands for 256 entries.
        count_ = count == 0 ? 256 : count;
        entries_.clear();
    }
    while (entries_.size() < static_cast<size_t>(count_)) {
        uint32_t entry = 0;
        YT_Result::Enum r = stream.read_rgba(entry);
        if (r != YT_Result::Ok) {
            // More_Data_Needed keeps the count and the entries read so far for the next call; any
            // other failure restarts at the count byte.
            if (r != YT_Result::More_Data_Needed)
                count_ = -1;
            return r;
        }
        entries_.push_back(entry);
    }
    entries.swap(entries_);
    count_ = -1;
    return YT_Result::Ok;
}
