#include "y2d/YT_Polymarker.h"

#include "y2d/YT_Simple_Attributes.h"

YT_Result::Enum YT_Polymarker::write(YT_Stream& stream) {
    // Colour, visibility, URL, marker size, layer, viewport, block
    // reference, pen pattern, node; and the symbol when markers have a size.
    YT_Attribute_State& desired = stream.desired_state;
    desired.dirty |= YT_Attribute_State::Marker_Size_Bit;
    uint32_t mask = desired.get<YT_Marker_Size>().value() > 0 ? 0x2c21cd : 0x2c214d;
    YT_TRY(desired.sync(stream, mask));
    return stream.write_drawable(*this);
}

bool YT_Polymarker::merge(const YT_Drawable& other) {
    const auto* more = dynamic_cast<const YT_Polymarker*>(&other);
    if (more == nullptr)
        return false;
    try {
        for (int i = 0; i < more->count(); ++i)
            set_.append(more->points()[i]);
    } catch (const std::bad_alloc&) {
        throw YT_Result::No_Memory;
    }
    return true;
}
