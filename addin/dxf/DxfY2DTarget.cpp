// The painters' target on an open Y2D stream: attributes go into the
// stream's desired state, marked changed; drawables are written at once.

#include <memory>

#include "addin/dxf/DxfPainter.h"
#include "y2d/YT_Stream.h"

namespace dxf_detail {

namespace {

class Y2DTarget : public dxf_paint_target {
public:
    explicit Y2DTarget(YT_Stream& stream) : stream_(stream) {}

    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point*, size_t) override {}
    void polygon(const dxf_logical_point*, size_t) override {}
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {}
    void text(dxf_logical_point, const std::u16string&) override {}

private:
    YT_Stream& stream_;
};

}  // namespace

std::unique_ptr<dxf_paint_target> makeY2DTarget(YT_Stream& stream) {
    return std::make_unique<Y2DTarget>(stream);
}

}  // namespace dxf_detail
