#pragma once

// The colour map that images and pen patterns carry inside their ASCII
// records: a complete "(ColorMap" record of its own, nested in theirs. The
// owners keep only the entries (RGBA values).

#include <cstdint>
#include <vector>

#include "y2d/YT_Object.h"

// Writes ENTRIES as a nested colour-map record.
YT_Result::Enum yt_write_image_color_map(YT_Stream& stream, const std::vector<uint32_t>& entries);

// A colour-map object to read the nested record of TOKEN with, or null when
// TOKEN is not a colour map's.
YT_Object* yt_create_image_color_map(const YT_Opcode& token);

// The entries of a colour-map object read with the above.
void yt_image_color_map_entries(const YT_Object& map, std::vector<uint32_t>& entries);

// The binary form of the same entries: their count as one byte (256 as 0)
// and each entry's R, G, B, A. Maps of 0 or more than 256 entries have no
// such form (Bad_Data).
YT_Result::Enum yt_write_map_entries(YT_Stream& stream, const std::vector<uint32_t>& entries);

// Reads that form (resumable).
class YT_Map_Entries_Reader {
public:
    YT_Result::Enum read(YT_Stream& stream, std::vector<uint32_t>& entries);
    void reset() { count_ = -1; }

private:
    int count_ = -1;  // -1 until the count byte is in
    std::vector<uint32_t> entries_;
};
