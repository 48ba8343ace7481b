// The painters' target on an open Y2D stream: attributes go into the
// stream's desired state, marked changed, and go out with the next drawable;
// drawables are written at once.

#include <memory>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Text.h"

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
    void line_pattern(int32_t pattern) override {
        stream_.desired_state.get<YT_Line_Pattern>().pattern = pattern;
        stream_.desired_state.dirty |= YT_Attribute_State::Line_Pattern_Bit;
    }
    // One polyline and one polygon serve every record: their point storage
    // is reused from one to the next.
    void polyline(const dxf_logical_point* points, size_t count) override {
        polyline_.set_points(static_cast<int>(count), convert(points, count));
        polyline_.write(stream_);
    }
    void polygon(const dxf_logical_point* points, size_t count) override {
        polygon_.set_points(static_cast<int>(count), convert(points, count));
        polygon_.write(stream_);
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        if (filled) {
            YT_Filled_Ellipse(c.x, c.y, major, minor, start, end, tilt).write(stream_);
        } else {
            YT_Outline_Ellipse(c.x, c.y, major, minor, start, end, tilt).write(stream_);
        }
    }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        size_t total = 0;
        for (size_t i = 0; i < loops; ++i) total += static_cast<size_t>(sizes[i]);
        YT_Contour record;
        record.set(stream_.incarnation++, static_cast<int>(loops), sizes, static_cast<int>(total),
                   convert(points, total));
        record.write(stream_);
    }
    // The font as the painters left it, then the text.
    void text(dxf_logical_point at, const std::u16string& value) override {
        YT_Font& f = stream_.desired_state.get<YT_Font>();
        // The name is made again only where it changes.
        if (!named_ || font.name != name_) {
            f.name.value = YT_Dual_String(font.name.c_str());
            name_ = font.name;
            named_ = true;
        }
        f.height.value = font.height;
        // Angles and the 16-bit options wrap to one turn and 16 bits.
        f.rotation.value = static_cast<uint16_t>(font.rotation);
        f.spacing.value = static_cast<uint16_t>(font.spacing);
        f.width_scale.value = static_cast<uint16_t>(font.width_scale);
        f.oblique.value = static_cast<uint16_t>(font.oblique);
        f.width_scale.value = static_cast<uint16_t>(font.width_scale);
        f.style.bold = font.bold ? 1 : 0;
        f.style.italic = font.italic ? 1 : 0;
        f.style.underlined = font.underscore;
        stream_.desired_state.dirty |= YT_Attribute_State::Font_Bit;
        YT_Text(YT_Logical_Point(at.x, at.y), YT_Dual_String(value.c_str(), value.size())).write(stream_);
    }

private:
    const YT_Logical_Point* convert(const dxf_logical_point* points, size_t count) {
        points_.resize(count);
        for (size_t i = 0; i < count; ++i) points_[i] = YT_Logical_Point(points[i].x, points[i].y);
        return points_.data();
    }

    YT_Stream& stream_;
    // The font name the desired font was last given.
    std::u16string name_;
    bool named_ = false;
    std::vector<YT_Logical_Point> points_;
    YT_Polyline polyline_;
    YT_Polygon polygon_;
};

}  // namespace

std::unique_ptr<dxf_paint_target> makeY2DTarget(YT_Stream& stream) {
    return std::make_unique<Y2DTarget>(stream);
}

}  // namespace dxf_detail
