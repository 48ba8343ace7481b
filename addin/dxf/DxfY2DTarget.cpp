// The painters' target on an open Y2D stream: attributes go into the
// stream's desired state, marked changed, and go out with the next drawable;
// drawables are written at once.

#include <memory>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"

namespace dxf_detail {

namespace {

class Y2DTarget : public dxf_paint_target {
public:
    explicit Y2DTarget(YT_Stream& stream) : stream_(stream) {}

    void colour(uint8_t red, uint8_t green, uint8_t blue) override {
        const uint32_t rgba = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
        stream_.desired_state.get<YT_Color>() = YT_Color(rgba, YT_Color::No_Mapping);
        stream_.desired_state.dirty |= YT_Attribute_State::Color_Bit;
    }
    void fill(bool on) override {
        stream_.desired_state.get<YT_Fill>().set_value(on ? 255 : 0);
        stream_.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
    }
    void line_weight(int32_t weight) override {
        stream_.desired_state.get<YT_Line_Weight>().set_value(weight);
        stream_.desired_state.dirty |= YT_Attribute_State::Line_Weight_Bit;
    }
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point* points, size_t count) override {
        YT_Polyline(static_cast<int>(count), convert(points, count), false).write(stream_);
    }
    void polygon(const dxf_logical_point* points, size_t count) override {
        YT_Polygon(static_cast<int>(count), convert(points, count), false).write(stream_);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        if (filled) {
            YT_Filled_Ellipse(c.x, c.y, major, minor, start, end, tilt).write(stream_);
        } else {
            YT_Outline_Ellipse(c.x, c.y, major, minor, start, end, tilt).write(stream_);
        }
    }
    void text(dxf_logical_point, const std::u16string&) override {}

private:
    const YT_Logical_Point* convert(const dxf_logical_point* points, size_t count) {
        points_.resize(count);
        for (size_t i = 0; i < count; ++i) points_[i] = YT_Logical_Point(points[i].x, points[i].y);
        return points_.data();
    }

    YT_Stream& stream_;
    std::vector<YT_Logical_Point> points_;
};

}  // namespace

std::unique_ptr<dxf_paint_target> makeY2DTarget(YT_Stream& stream) {
    return std::make_unique<Y2DTarget>(stream);
}

}  // namespace dxf_detail
