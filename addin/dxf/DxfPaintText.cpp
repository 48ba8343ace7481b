// Measuring painted text: MTEXT lines are placed by their width.

#include <algorithm>

#include "addin/dxf/DxfPaintInternal.h"
#include "y2d/YT_Text_Measurer.h"

int32_t dxf_text_width(const dxf_paint_font& font, const std::u16string& text) {
    if (text.empty()) return 0;
    YT_Font_Description description;
    description.face = font.name.substr(0, 31);
    description.bold = font.bold;
    description.italic = font.italic;
    int64_t width = 0, height = 0;
    if (!yt_measure_text(yt_text_measurer(), description, font.height, text.data(), text.size(), width, height)) {
        width = static_cast<int64_t>(font.height) * static_cast<int64_t>(text.size()) / 2;
    }
    if (font.width_scale != 1024) width = width * font.width_scale / 1024;
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}
