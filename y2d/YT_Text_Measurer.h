#pragma once

// Font metrics for text bounds. The toolkit measures text through one
// measuring object, set at start-up; the default one uses FreeType with
// fontconfig on the installed fonts. Tests install a fixed measurer. No byte
// the toolkit writes depends on measuring: it feeds YT_Text::update_bounds,
// and callers that place texts by their width.

#include <cstddef>
#include <cstdint>
#include <string>

struct YT_Font_Description {
    std::u16string face;  // at most 31 characters are used
    uint8_t charset = 0;
    uint8_t pitch_and_family = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

class YT_Text_Measurer {
public:
    virtual ~YT_Text_Measurer() = default;
    // The em-square size of the font in its design units; 0 for a font
    // without outlines. False when the font cannot be had.
    virtual bool em_size(const YT_Font_Description& font, int32_t& em) = 0;
    // Width and height of TEXT drawn with the font at cell height HEIGHT.
    // False when the font cannot be had.
    virtual bool extent(const YT_Font_Description& font, int32_t height, const char16_t* text, size_t length,
                        int32_t& width, int32_t& text_height) = 0;
    // The cap height (the top of a capital letter above the baseline) and
    // the descender (the depth of a letter's foot below it) of the font at
    // cell height HEIGHT. False when the font cannot be had or its letters
    // do not tell them.
    virtual bool heights(const YT_Font_Description& font, int32_t height, int32_t& cap, int32_t& descender);
    // How far the glyphs of TEXT reach above the baseline (TOP) and below
    // it (FOOT), at cell height HEIGHT: the top of the highest and the foot
    // of the lowest (a foot above the baseline is below 0). False when the
    // font cannot be had or does not tell them, or TEXT draws no glyph.
    virtual bool ink(const YT_Font_Description& font, int32_t height, const char16_t* text, size_t length,
                     int32_t& top, int32_t& foot);
};

// The measurer in use (not owned); null means texts are bounded by their
// position alone. Until set, the FreeType measurer is used.
void yt_set_text_measurer(YT_Text_Measurer* measurer);
YT_Text_Measurer* yt_text_measurer();
// A number that changes each time a measurer is set: what was measured
// under another number may not hold.
uint64_t yt_text_measurer_serial();
// The measurer over FreeType and fontconfig.
YT_Text_Measurer& yt_freetype_text_measurer();

// Width and height of TEXT in FONT at FONT_HEIGHT logical units: measured by
// MEASURER at the font's em size (1000 for a font without outlines) and
// scaled to the height. False when MEASURER is null or cannot have the font.
bool yt_measure_text(YT_Text_Measurer* measurer, const YT_Font_Description& font, int64_t font_height,
                     const char16_t* text, size_t length, int64_t& width, int64_t& height);
// Cap height and descender of FONT at FONT_HEIGHT logical units, as
// YT_Text_Measurer::heights gives them. False when MEASURER is null or
// cannot tell them.
bool yt_measure_heights(YT_Text_Measurer* measurer, const YT_Font_Description& font, int32_t font_height,
                        int32_t& cap, int32_t& descender);
// How far the glyphs of TEXT in FONT at FONT_HEIGHT logical units reach
// above and below the baseline, as YT_Text_Measurer::ink gives it. False
// when MEASURER is null or cannot tell it.
bool yt_measure_ink(YT_Text_Measurer* measurer, const YT_Font_Description& font, int32_t font_height,
                    const char16_t* text, size_t length, int32_t& top, int32_t& foot);
