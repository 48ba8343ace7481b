#pragma once

// Drawables with one colour per point, shaded between them.
//
//   binary  0x07 / 'g' (polytriangle), 0x11 / 'q' (polyline): count, then per
//           point dx dy (16- or 32-bit, relative) and the colour R G B A
//   ASCII   (Gouraud n
//               x,y r,g,b,a x,y r,g,b,a x,y r,g,b,a
//               ...)        (GourLine likewise; three points to a line)

#include <cstdint>
#include <vector>

#include "y2d/YT_Polyline.h"

class YT_Colored_Point_Set : public YT_Point_Set {
public:
    YT_Colored_Point_Set() = default;
    // COLORS holds one RGBA value per point.
    YT_Colored_Point_Set(int count, const YT_Logical_Point* points, const uint32_t* colors);

    const std::vector<uint32_t>& colors() const { return colors_; }

    YT_Result::Enum read_points_32(YT_Stream& stream) override { return read_set(stream, Binary32); }
    YT_Result::Enum read_points_16(YT_Stream& stream) override { return read_set(stream, Binary16); }
    YT_Result::Enum read_points_ascii(YT_Stream& stream) override { return read_set(stream, Ascii); }
    YT_Result::Enum write_colored_points(YT_Stream& stream, const char* keyword, uint8_t opcode32, uint8_t opcode16);

    bool operator==(const YT_Colored_Point_Set& other) const {
        return YT_Point_Set::operator==(other) && colors_ == other.colors_;
    }

private:
    enum Format { Ascii, Binary16, Binary32 };
    YT_Result::Enum read_set(YT_Stream& stream, Format format);
    YT_Result::Enum finish(YT_Stream& stream);

    std::vector<uint32_t> colors_;
    // While reading: the count announced, the points and colours so far,
    // and whether the next value is a point (0) or its colour (1).
    int stage_ = 0;
    int expected_ = 0;
    int part_ = 0;
    std::vector<YT_Logical_Point> reading_points_;
    std::vector<uint32_t> reading_colors_;
};

template <class Derived, int Code, int Handler>
class YT_Gouraud_Drawable : public YT_Record<Derived, YT_Drawable, Code, YT_Category::Drawable, Handler> {
public:
    YT_Gouraud_Drawable() = default;
    YT_Gouraud_Drawable(int count, const YT_Logical_Point* points, const uint32_t* colors)
        : set_(count, points, colors) {}

    const YT_Colored_Point_Set& point_set() const { return set_; }
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

protected:
    // Reads the forms of KEYWORD, OPCODE32 and OPCODE16.
    YT_Result::Enum read_set(const YT_Opcode& opcode, YT_Stream& stream);

    YT_Colored_Point_Set set_;
    bool ascii_read_ = false;  // the points of an ASCII record are in; its end is next
};

class YT_Gouraud_Polytriangle
    : public YT_Gouraud_Drawable<YT_Gouraud_Polytriangle, YT_Class_Code::Gouraud_Polytriangle,
                                 YT_Handler_Index::Gouraud_Polytriangle> {
public:
    using YT_Gouraud_Drawable::YT_Gouraud_Drawable;
    YT_Result::Enum write(YT_Stream& stream) override;
};

class YT_Gouraud_Polyline : public YT_Gouraud_Drawable<YT_Gouraud_Polyline, YT_Class_Code::Gouraud_Polyline,
                                                       YT_Handler_Index::Gouraud_Polyline> {
public:
    using YT_Gouraud_Drawable::YT_Gouraud_Drawable;
    YT_Result::Enum write(YT_Stream& stream) override;
};
