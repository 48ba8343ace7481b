#pragma once

// Ellipses, elliptical arcs, circles and circular arcs.
//
//   'e'  dx dy (i32) major minor (i32) start end rotation (u16)   22 bytes
//   0x92 dx dy (i32) radius (i32) start end (u16, rotation added)  16 bytes
//   0x12 dx dy (i16) radius (u16)        full circle, short form
//   'r'  dx dy radius (i32)              full circle
//   E x,y major,minor                    R x,y radius
//   (Ellipse x,y major,minor start,end rotation)
//   (Circle x,y radius start,end)
//
// Angles are 1/65536 of a turn. The end is kept above the start, so a
// full ellipse has start 0 and end 65536. The fill in force when an opcode
// is read chooses between the filled and the outline class.

#include <cstdint>

#include "y2d/YT_Object.h"
#include "y2d/YT_Stream.h"

class YT_Ellipse : public YT_Drawable {
public:
    YT_Ellipse() = default;
    YT_Ellipse(int32_t x, int32_t y, int32_t major, int32_t minor, uint16_t start, uint16_t end, uint16_t rotation);

    const YT_Logical_Point& centre() const { return centre_; }
    int32_t major() const { return major_; }
    int32_t minor() const { return minor_; }
    uint16_t start() const { return start_; }
    int32_t end() const { return end_; }
    uint16_t rotation() const { return rotation_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    // Applies the stream's application transform (once).
    void transform(const YT_Stream& stream);
    void update_bounds(YT_Stream& stream) override;
    // Whether parameter U lies on the arc from P to Q (radians).
    static bool angle_in_arc(double u, double p, double q);

protected:
    YT_Result::Enum write_ellipse(YT_Stream& stream, bool filled);

private:
    YT_Result::Enum read_ascii(const YT_Opcode& opcode, YT_Stream& stream);

    YT_Logical_Point centre_;
    int32_t major_ = 0;
    int32_t minor_ = 0;
    uint16_t start_ = 0;
    int32_t end_ = 65536;
    uint16_t rotation_ = 0;
    int stage_ = 0;
    bool transformed_ = false;
    YT_Logical_Point pair_;
};

template <class Derived, int Code, int Handler, bool Filled>
class YT_Ellipse_Kind : public YT_Record<Derived, YT_Ellipse, Code, YT_Category::Drawable, Handler> {
public:
    using YT_Record<Derived, YT_Ellipse, Code, YT_Category::Drawable, Handler>::YT_Record;
    YT_Result::Enum write(YT_Stream& stream) override { return this->write_ellipse(stream, Filled); }
};

class YT_Filled_Ellipse : public YT_Ellipse_Kind<YT_Filled_Ellipse, YT_Class_Code::Filled_Ellipse,
                                                 YT_Handler_Index::Filled_Ellipse, true> {
public:
    using YT_Ellipse_Kind::YT_Ellipse_Kind;
};

class YT_Outline_Ellipse : public YT_Ellipse_Kind<YT_Outline_Ellipse, YT_Class_Code::Outline_Ellipse,
                                                  YT_Handler_Index::Outline_Ellipse, false> {
public:
    using YT_Ellipse_Kind::YT_Ellipse_Kind;
};
