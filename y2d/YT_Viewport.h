#pragma once

// The viewport: the clipping region of the drawing that follows, as a name,
// a contour and optionally the units of the region. Written in ASCII only,
// also in binary streams:
//
//   "(Viewport" [" " name " " <contour record> " " [<units record>]] ")"
//   versions before 0.42 carry the first loop as an ASCII point set instead.

#include <cstdint>
#include <memory>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Units.h"

class YT_Contour;
class YT_Point_Set;

class YT_Viewport_Option_Viewport_Units
    : public YT_Record<YT_Viewport_Option_Viewport_Units, YT_Option, YT_Class_Code::Viewport_Option_Viewport_Units,
                       YT_Category::Option, YT_Handler_Index::None> {
public:
    YT_Units units;

    bool differs(const YT_Viewport_Option_Viewport_Units& other) const { return !units.equals(other.units); }
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override {
        return units.read_operands(option, stream);
    }
    YT_Result::Enum write_option(YT_Stream& stream) override { return units.write(stream); }
};

class YT_Viewport : public YT_Record<YT_Viewport, YT_Attribute, YT_Class_Code::Viewport, YT_Category::Attribute,
                                     YT_Handler_Index::Viewport> {
public:
    enum Field : uint16_t { Units_Field = 0x1 };

    YT_Dual_String name;
    int32_t incarnation = -1;
    uint16_t field_flags = 0;
    YT_Viewport_Option_Viewport_Units units_option;

    YT_Viewport();
    // Takes the stream's next incarnation and a copy of CONTOUR; the last
    // argument is not used. Throws No_Memory when the copy cannot be made.
    YT_Viewport(YT_Stream& stream, const YT_Dual_String& viewport_name, const YT_Contour& region, int unused = -1);
    YT_Viewport(const YT_Viewport& other);
    // Copies name, incarnation and contour, and the units when OTHER carries them.
    YT_Viewport& operator=(const YT_Viewport& other);
    ~YT_Viewport() override;

    const YT_Contour* contour() const { return contour_.get(); }

    bool equals(const YT_Object& other) const override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
    std::unique_ptr<YT_Contour> contour_;
    std::unique_ptr<YT_Point_Set> old_points_;
    std::unique_ptr<YT_Opcode> token_;
    YT_Optioncode option_code_{yt_viewport_option_keywords, 1};
    int option_number_ = -1;

    static const char* const yt_viewport_option_keywords[1];
};
