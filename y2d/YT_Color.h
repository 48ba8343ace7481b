#pragma once

// Colour attributes: the drawing colour, the colour map that indexed
// colours refer to, and the background.
//
//   0x03 r g b a          colour as RGBA        (Color r,g,b,a)
//   'c' index             indexed colour        C index
//   {len:u32 1:u16 n:u8 (r g b a)*n }           (ColorMap n r,g,b,a ...)
//                                               (Background r,g,b,a)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "y2d/YT_Object.h"

class YT_Color_Map;

class YT_Color : public YT_Record<YT_Color, YT_Attribute, YT_Class_Code::Color, YT_Category::Attribute,
                                  YT_Handler_Index::Color> {
public:
    enum Mapping_Mode { No_Mapping = 0, Cube_Exact_Mapping = 1, Cube_Mapping = 2, Exact_Mapping = 3, Best_Mapping = 4 };

    YT_Color() = default;
    YT_Color(uint32_t rgba, int mapping_mode) : rgba_(rgba), mapping_(mapping_mode) {}
    // Throws Improper_Use when INDEX is not below the map's size.
    YT_Color(int index, const YT_Color_Map& map) { set_index(index, map); }

    uint32_t rgba() const { return rgba_; }
    int index() const { return index_; }
    int mapping_mode() const { return mapping_; }
    void set_rgba(uint32_t rgba) {
        rgba_ = rgba;
        index_ = -1;
    }
    void set_index(int index, const YT_Color_Map& map);

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    friend class YT_Background;
    // The ASCII colour of "(Color" and "(Background": RGBA, or an index into
    // the current colour map.
    YT_Result::Enum read_ascii(YT_Stream& stream);

    uint32_t rgba_ = 0xFFFFFFFF;
    int index_ = -1;
    int mapping_ = No_Mapping;
    int stage_ = 0;
};

class YT_Color_Map : public YT_Record<YT_Color_Map, YT_Attribute, YT_Class_Code::Color_Map,
                                      YT_Category::Attribute, YT_Handler_Index::Color_Map> {
public:
    // The built-in palette of VERSION: the newer one from 0.38 on, else the old one.
    explicit YT_Color_Map(int version = 38);

    int size() const { return static_cast<int>(entries_.size()); }
    int incarnation() const { return incarnation_; }
    uint32_t entry(int i) const { return entries_[static_cast<size_t>(i)]; }
    const std::vector<uint32_t>& entries() const { return entries_; }

    // Replaces the entries and takes a new incarnation from the stream.
    void set(int size, const uint32_t* entries, YT_Stream& stream);
    void clear();

    int map_color(uint32_t rgba, int mapping_mode) const;
    int closest_index(uint32_t rgba, int index = -1) const;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    std::vector<uint32_t> entries_;
    int incarnation_ = -1;
    int stage_ = 0;
    int declared_ = 0;
};

class YT_Background : public YT_Record<YT_Background, YT_Attribute, YT_Class_Code::Background,
                                       YT_Category::Attribute, YT_Handler_Index::Background> {
public:
    YT_Background() : color_(0xFF000000, YT_Color::No_Mapping) {}
    explicit YT_Background(const YT_Color& color) : color_(color) {}

    const YT_Color& color() const { return color_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Color color_;
    int stage_ = 0;
};
