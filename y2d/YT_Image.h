#pragma once

// Raster pictures placed between two corner points.
//
//   binary  '{' size:u32 format:u16 columns:u16 rows:u16 min:2*i32 max:2*i32
//           identifier:i32 [count:u8 entries:4*count] data_size:u32 data '}'
//           (min relative to the running point, max relative to min; size =
//           data size + colour-map bytes + 31; the colour map only for the
//           formats that carry one)
//   ASCII   (Image 'RGB' identifier columns,rows min max [(ColorMap ...)]
//           (data_size hex...))
//
// YT_Image writes formats 2..8 (2, bitonal, goes out coded as group 3X);
// YT_Group4_PNG_Image passes group 4 and PNG data through (9, 12, 13).

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Byte_Field.h"
#include "y2d/YT_Image_Color_Map.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Stream.h"

class YT_Color_Map;

class YT_Raster : public YT_Drawable {
public:
    enum Format {
        Bitonal = 2, Group3X = 3, Indexed = 4, Mapped = 5, RGB = 6, RGBA = 7, JPEG = 8,
        Group4 = 9, PNG = 12, Group4X = 13
    };
    // How a format carries its colour map.
    enum Map_Form { No_Map, Map, Counted_Map };
    struct Format_Row {
        int code;
        const char* word;
        Map_Form map;
    };

    uint16_t rows() const { return rows_; }
    uint16_t columns() const { return columns_; }
    int format() const { return format_; }
    int32_t identifier() const { return identifier_; }
    uint32_t data_size() const { return data_size_; }
    const uint8_t* data() const { return data_; }
    YT_Logical_Point min_corner() const { return min_; }
    YT_Logical_Point max_corner() const { return max_; }
    bool transformed() const { return transformed_; }

    // Extends the bounds by the two corners; an image is not widened by the
    // line weight.
    void update_bounds(YT_Stream&) override {
        extend_bounds(min_, nullptr);
        extend_bounds(max_, nullptr);
    }

    // The colour map's entries (RGBA), when the image has one. The image
    // keeps its own copy of a map it is given.
    bool has_color_map() const { return has_map_; }
    const std::vector<uint32_t>& color_map() const { return map_; }
    void set_color_map(const std::vector<uint32_t>& entries) {
        map_ = entries;
        has_map_ = true;
    }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    // Consumes exactly the rest of the record.
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    // Maps both corners through the stream's application transform.
    void transform(YT_Stream& stream);

protected:
    YT_Raster(const Format_Row* formats, int format_count, const char* keyword, uint32_t sync_mask);
    YT_Raster(const YT_Raster& other);
    YT_Raster& operator=(const YT_Raster& other);
    void set_picture(uint16_t rows, uint16_t columns, int format, int32_t identifier, const std::vector<uint32_t>* map,
                     uint32_t size, const uint8_t* data, const YT_Logical_Point& min, const YT_Logical_Point& max,
                     bool copy);
    // What the format needs before writing (conversion, colour map); the
    // result is returned before anything is synced.
    virtual YT_Result::Enum prepare(YT_Stream& stream) = 0;
    // Mask of the attributes synced before the record.
    virtual uint32_t sync_mask() const { return sync_mask_; }
    const Format_Row* find_format(int code) const;
    void take_data(std::vector<uint8_t>&& bytes);

    uint16_t rows_ = 0;
    uint16_t columns_ = 0;
    int format_ = 0;
    int32_t identifier_ = 0;
    std::vector<uint32_t> map_;
    bool has_map_ = false;
    uint32_t data_size_ = 0;
    const uint8_t* data_ = nullptr;
    std::vector<uint8_t> owned_;  // the data when the image owns it
    YT_Logical_Point min_, max_;
    bool transformed_ = false;

private:
    YT_Result::Enum write_binary(YT_Stream& stream, const Format_Row& row);
    YT_Result::Enum write_ascii(YT_Stream& stream, const Format_Row& row);
    YT_Result::Enum read_binary(const YT_Opcode& opcode, YT_Stream& stream);
    YT_Result::Enum read_ascii(const YT_Opcode& opcode, YT_Stream& stream);
    YT_Result::Enum read_data(YT_Stream& stream, bool hex);
    YT_Result::Enum read_ascii_map(YT_Stream& stream);

    const Format_Row* formats_;
    int format_count_;
    const char* keyword_;
    uint32_t sync_mask_;
    int stage_ = 0;
    int64_t body_start_ = -1;  // logical position after the token
    int map_count_ = 0;
    YT_Byte_Field reading_;
    YT_Map_Entries_Reader map_reader_;
    std::unique_ptr<YT_Opcode> map_token_;
    std::unique_ptr<YT_Object> map_record_;
};

class YT_Image : public YT_Record<YT_Image, YT_Raster, YT_Class_Code::Image, YT_Category::Drawable,
                                  YT_Handler_Index::Image> {
public:
    // The factory's construction: only the format (the binary id read).
    explicit YT_Image(int format = 0);
    // With COPY the colour map and the data are copied and owned; without,
    // the data stays the caller's.
    YT_Image(uint16_t rows, uint16_t columns, int format, int32_t identifier, const YT_Color_Map* color_map,
             uint32_t data_size, const uint8_t* data, const YT_Logical_Point& min, const YT_Logical_Point& max,
             bool copy);

    // Codes a bitonal picture as group 3X (format 3). Needs a colour map of
    // exactly two entries.
    YT_Result::Enum compress_group3();

protected:
    YT_Result::Enum prepare(YT_Stream& stream) override;
    uint32_t sync_mask() const override;
};

class YT_Group4_PNG_Image : public YT_Record<YT_Group4_PNG_Image, YT_Raster, YT_Class_Code::Group4_PNG_Image,
                                             YT_Category::Drawable, YT_Handler_Index::Group4_PNG_Image> {
public:
    explicit YT_Group4_PNG_Image(int format = 0);
    YT_Group4_PNG_Image(uint16_t rows, uint16_t columns, int format, int32_t identifier,
                        const YT_Color_Map* color_map, uint32_t data_size, const uint8_t* data,
                        const YT_Logical_Point& min, const YT_Logical_Point& max, bool copy);

protected:
    YT_Result::Enum prepare(YT_Stream& stream) override;
};
