#pragma once

// The attributes that carry one small value each: a number, a switch or a
// word. They share one shape (YT_Value_Attribute) and differ only in their
// opcodes.
//
//   line weight      0x17 i32                  (LineWeight n)
//   fill             'F' on, 'f' off
//   visibility       'V' on, 'v' off
//   marker size      's' i32                   S n
//   marker symbol    G n
//   projection       (Projection normal|stretch|chop)
//   code page        (CodePage n)
//   lines overwrite  (LinesOverwrite 'opaque'|'merge'|'transparent')
//   plot optimized   (PlotOptimized 0|1)
//   font extension   (FontExtension 'name' 'name')

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

template <class Derived, int Code, int Handler, class T>
class YT_Value_Attribute : public YT_Record<Derived, YT_Attribute, Code, YT_Category::Attribute, Handler> {
public:
    explicit YT_Value_Attribute(T value = T()) : value_(value) {}
    T value() const { return value_; }
    void set_value(T value) { value_ = value; }
    bool equals(const YT_Object& other) const override {
        auto* same = dynamic_cast<const Derived*>(&other);
        return same != nullptr && same->value_ == value_;
    }

protected:
    T value_;
    int stage_ = 0;
};

#define YT_VALUE_ATTRIBUTE(Name, Type, Default)                                                               \
    class YT_##Name : public YT_Value_Attribute<YT_##Name, YT_Class_Code::Name, YT_Handler_Index::Name, Type> { \
    public:                                                                                                   \
        explicit YT_##Name(Type value = Default) : YT_Value_Attribute(value) {}                                \
        YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;                   \
        YT_Result::Enum write(YT_Stream& stream) override;                                                    \
    };

YT_VALUE_ATTRIBUTE(Line_Weight, int32_t, 0)
YT_VALUE_ATTRIBUTE(Fill, uint8_t, 0)          // 255 on, 0 off
YT_VALUE_ATTRIBUTE(Visibility, uint8_t, 255)  // 255 visible
YT_VALUE_ATTRIBUTE(Marker_Size, int32_t, 0)
YT_VALUE_ATTRIBUTE(Marker_Symbol, int32_t, 0)
YT_VALUE_ATTRIBUTE(Projection, int32_t, 0)  // 0 normal, 1 stretch, 2 chop
YT_VALUE_ATTRIBUTE(Code_Page, int32_t, 1252)
YT_VALUE_ATTRIBUTE(Lines_Overwrite, int32_t, 309)  // 309 opaque, 310 merge, 311 transparent
YT_VALUE_ATTRIBUTE(Plot_Optimized, uint8_t, 0)
#undef YT_VALUE_ATTRIBUTE

class YT_Font_Extension : public YT_Record<YT_Font_Extension, YT_Attribute, YT_Class_Code::Font_Extension,
                                           YT_Category::Attribute, YT_Handler_Index::Font_Extension> {
public:
    YT_Font_Extension() = default;
    YT_Font_Extension(const YT_Dual_String& first, const YT_Dual_String& second) : first_(first), second_(second) {}
    const YT_Dual_String& first_name() const { return first_; }
    const YT_Dual_String& second_name() const { return second_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Dual_String first_;
    YT_Dual_String second_;
    int stage_ = 0;
};
