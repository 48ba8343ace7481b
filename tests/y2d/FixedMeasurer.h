#pragma once

// A text measurer of fixed metrics for tests, and a scope that installs a
// measurer for the process and puts back the one before it.

#include <string>

#include "y2d/YT_Text_Measurer.h"

namespace y2dtest {

// Every character is WIDTH design units wide in an em of EM units, and as
// high as asked; the face last asked about is kept.
class Fixed_Measurer : public YT_Text_Measurer {
public:
    explicit Fixed_Measurer(int32_t width = 1000, int32_t em = 2048) : width(width), em(em) {}

    int32_t width;
    int32_t em;
    std::u16string last_face;

    bool em_size(const YT_Font_Description& font, int32_t& size) override {
        last_face = font.face;
        size = em;
        return true;
    }
    bool extent(const YT_Font_Description&, int32_t height, const char16_t*, size_t length, int32_t& text_width,
                int32_t& text_height) override {
        text_width = static_cast<int32_t>(width * static_cast<int64_t>(length));
        text_height = height;
        return true;
    }
};

// Installs MEASURER (null: none) until the scope ends.
struct Measurer_Scope {
    YT_Text_Measurer* saved = yt_text_measurer();
    explicit Measurer_Scope(YT_Text_Measurer* measurer) { yt_set_text_measurer(measurer); }
    ~Measurer_Scope() { yt_set_text_measurer(saved); }
    Measurer_Scope(const Measurer_Scope&) = delete;
    Measurer_Scope& operator=(const Measurer_Scope&) = delete;
};

}  // namespace y2dtest
