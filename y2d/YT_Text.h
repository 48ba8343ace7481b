#pragma once

// A run of characters at one insertion point, drawn in the font in force.
//
//   'x'   position:2×i32 (relative) string
//   0x18  position string overscore-list underscore-list corners:8×i32 (relative)
//         [char-position list, version 6.00 and later]
//   ASCII "(Text " x,y " " string [" (Overscore (n p,p...))"] [" (Underscore (...))"]
//         [" (Bounds " 4 points ")"] [" (CharPos (n p,...))"] ")"
//   binary position list: (n + 1) as a count, then every position + 1 as a count
//
// Strings in the binary forms are always quoted (or counted), so that a
// reader finds their end. Streams older than 0.32 used other layouts for the
// two binary opcodes, with the font inside; they are still read.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Stream.h"

class YT_Font;

// Overscore, underscore and character positions: a list of character indexes.
class YT_Text_Option_Positions : public YT_Option {
public:
    std::vector<uint16_t> positions;

    bool empty() const { return positions.empty(); }
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override;
    YT_Result::Enum write_option(YT_Stream& stream) override;

protected:
    // ASCII prefix of the list: " (Overscore (" and the like.
    virtual const char* prefix() const = 0;

private:
    int stage_ = 1001;
    int count_ = 0;
    bool separator_ = false;
};

#define YT_DECLARE_TEXT_POSITIONS(name, code, prefix_text)                                                 \
    class YT_Text_Option_##name : public YT_Record<YT_Text_Option_##name, YT_Text_Option_Positions, code, \
                                                   YT_Category::Option, YT_Handler_Index::None> {          \
    protected:                                                                                             \
        const char* prefix() const override { return prefix_text; }                                       \
    };
YT_DECLARE_TEXT_POSITIONS(Overscore, 81, " (Overscore (")
YT_DECLARE_TEXT_POSITIONS(Underscore, 82, " (Underscore (")
YT_DECLARE_TEXT_POSITIONS(Char_Positions, 84, " (CharPos (")
#undef YT_DECLARE_TEXT_POSITIONS

class YT_Text_Option_Bounds
    : public YT_Record<YT_Text_Option_Bounds, YT_Option, 83, YT_Category::Option, YT_Handler_Index::None> {
public:
    // Four corners, or none.
    bool present = false;
    YT_Logical_Point corners[4];

    // Copies four corners; null clears them.
    void set(const YT_Logical_Point* points);
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override;
    YT_Result::Enum write_option(YT_Stream& stream) override;

private:
    int stage_ = 0;
    YT_Logical_Point partial_[4];
};

class YT_Text : public YT_Record<YT_Text, YT_Drawable, YT_Class_Code::Text, YT_Category::Drawable,
                                 YT_Handler_Index::Text> {
public:
    YT_Logical_Point position;
    YT_Dual_String text;
    YT_Text_Option_Bounds bounds;
    YT_Text_Option_Overscore overscore;
    YT_Text_Option_Underscore underscore;
    YT_Text_Option_Char_Positions char_positions;

    // The box update_bounds extends (empty until then).
    bool box_empty = true;
    YT_Logical_Point box_min, box_max;

    YT_Text() = default;
    YT_Text(const YT_Logical_Point& at, YT_Dual_String value) : position(at), text(std::move(value)) {}
    YT_Text(const YT_Text& other);
    YT_Text& operator=(const YT_Text& other);
    ~YT_Text() override;

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    // Extends the box by the corners, or by the position and the measured
    // extent of the text in the current font (text rotation plays no part).
    void update_bounds(YT_Stream& stream) override;
    // Applies the stream's application transform to the position and corners.
    void transform(const YT_Stream& stream);

private:
    YT_Result::Enum read_legacy_operands(const YT_Opcode& opcode, YT_Stream& stream);
    void extend(int64_t x, int64_t y);

    int stage_ = 0;
    YT_Optioncode option_code_{yt_text_option_keywords, 4};
    int option_number_ = -1;
    std::unique_ptr<YT_Font> legacy_font_;
    int legacy_count_ = 0;
    uint8_t legacy_bytes_[32] = {};  // r0..r7, little-endian

    static const char* const yt_text_option_keywords[4];
};
