/*
 * Declares the font attribute and its option types. Every option derives from YT_Font_Option,
 * whose same_value lets YT_Font compare options by index. Charset, pitch and family share
 * YT_Font_Word_Option with a word table, style packs three flags into one byte, and six numeric
 * options share a template that picks 16- or 32-bit reads and writes from its type. Macros stamp
 * out the concrete option classes with their defaults, keywords and hooks. YT_Font holds one of
 * each, reached by index through option(i), and bit i of option_mask marks option(i) as present;
 * that bit order, the keyword table and option(i) must all agree.
 */
#pragma once

// The font attribute: eleven options (name, charset, pitch, family, style,
// height, rotation, width scale, spacing, oblique, flags) and a mask of the
// options a record carries. A font is written as the options that differ
// from the font last written.
//
//   binary  0x06 mask:u16 <each present option, in table order>
//           name: the string, always delimited; charset, pitch, family, style:
//           one byte each (style: bold 0x1, italic 0x2, underlined 0x4);
//           height: i32; rotation, width scale, spacing, oblique: u16; flags: i32
//   ASCII   "(Font" " (Name 'Arial')" " (Charset ANSI)" ... " (Flags 0)" ")"

#include <cstdint>
#include <type_traits>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

// Base of the eleven font options.
class YT_Font_Option : public YT_Option {
public:
    // Callers pass the option at the same index of another font, so the overrides static_cast it
    // to their own type.
    virtual bool same_value(const YT_Font_Option& other) const = 0;
};

template <class Derived, int Code>
using YT_Font_Option_Record = YT_Record<Derived, YT_Font_Option, Code, YT_Category::Option, YT_Handler_Index::None>;

class YT_Font_Option_Name : public YT_Font_Option_Record<YT_Font_Option_Name, YT_Class_Code::Font_Option_Name> {
public:
    YT_Dual_String value{"Arial"};
    bool same_value(const YT_Font_Option& other) const override {
        return value == static_cast<const YT_Font_Option_Name&>(other).value;
    }
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override;
    YT_Result::Enum write_option(YT_Stream& stream) override;

private:
    int stage_ = 0;
};

// Charset, pitch and family: one byte with a table of words.
struct YT_Font_Word {
    int value;
    const char* word;
};
struct YT_Font_Word_Table {
    // The keyword text, with its leading space and open parenthesis, is written just before the
    // word.
    const char* keyword;  // " (Charset "
    const YT_Font_Word* words;
    // This must equal the length of the words array, because lookups stop at it.
    int count;
    // When false, write_option returns Not_For_This_Object for a value that has no word.
    bool decimal_fallback;  // a value without a word is written in decimal (else refused)
};
extern const YT_Font_Word_Table yt_charset_words;
extern const YT_Font_Word_Table yt_pitch_words;
extern const YT_Font_Word_Table yt_family_words;

class YT_Font_Word_Option : public YT_Font_Option {
public:
    uint8_t value = 0;
    virtual const YT_Font_Word_Table& table() const = 0;
    bool same_value(const YT_Font_Option& other) const override {
        return value == static_cast<const YT_Font_Word_Option&>(other).value;
    }
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override;
    YT_Result::Enum write_option(YT_Stream& stream) override;

private:
    int stage_ = 0;
};

// Each generated class sets its initial value and returns its word table; reading and writing come
// from YT_Font_Word_Option.
#define YT_DECLARE_FONT_WORD_OPTION(name, table_name, initial)                                           \
    class YT_Font_Option_##name : public YT_Record<YT_Font_Option_##name, YT_Font_Word_Option,           \
                                                   YT_Class_Code::Font_Option_##name, YT_Category::Option, \
                                                   YT_Handler_Index::None> {                             \
    public:                                                                                              \
        YT_Font_Option_##name() { value = initial; }                                                    \
        const YT_Font_Word_Table& table() const override { return table_name; }                          \
    };
// The defaults are charset 0 (ANSI), pitch 2 (variable) and family 16 (roman).
YT_DECLARE_FONT_WORD_OPTION(Charset, yt_charset_words, 0)
YT_DECLARE_FONT_WORD_OPTION(Pitch, yt_pitch_words, 2)
YT_DECLARE_FONT_WORD_OPTION(Family, yt_family_words, 16)
#undef YT_DECLARE_FONT_WORD_OPTION

class YT_Font_Option_Style : public YT_Font_Option_Record<YT_Font_Option_Style, YT_Class_Code::Font_Option_Style> {
public:
    enum Bit : uint8_t { Bold = 0x1, Italic = 0x2, Underlined = 0x4 };
    // Any value other than 0 is on.
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;

    uint8_t byte() const;
    void set_byte(uint8_t bits);
    bool same_value(const YT_Font_Option& other) const override {
        return byte() == static_cast<const YT_Font_Option_Style&>(other).byte();
    }
    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override;
    YT_Result::Enum write_option(YT_Stream& stream) override;

private:
    // 1000 is the start stage that read_option returns to after finishing or failing.
    int stage_ = 1000;
    // This holds each token read inside a Style option: a word, a nested record or the closing
    // parenthesis.
    YT_Opcode word_;
};

// Height, rotation, width scale, spacing, oblique and flags: one number.
template <class Derived, int Code, class T>
class YT_Font_Number_Option : public YT_Font_Option_Record<Derived, Code> {
public:
    T value = T();

    bool same_value(const YT_Font_Option& other) const override {
        return value == static_cast<const Derived&>(other).value;
    }
    // The value as written, and a value read as stored (height and rotation
    // fold in the stream's application transform).
    virtual T written_value(const YT_Stream&) const { return value; }
    virtual T read_value(const YT_Stream&, T v) const { return v; }

    YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) override {
        bool ascii = option.token_type() == YT_Opcode::Extended_Ascii;
        // Stage 0 reads the number; stage 1 means it is stored and only the rest of the ASCII
        // option remains.
        if (stage_ == 0) {
            T v = T();
            YT_Result::Enum r;
            // uint16_t options use 16-bit reads, and int32_t options use 32-bit reads.
            if constexpr (std::is_same_v<T, uint16_t>)
                r = ascii ? stream.read_ascii_uint16(v) : stream.read_uint16(v);
            else
                r = ascii ? stream.read_ascii_int(v) : stream.read_int32(v);
            YT_TRY(yt_settle(r, stage_));
            // The hook lets the height fold in the transform as it is stored.
            value = read_value(stream, v);
            stage_ = 1;
        }
        if (ascii)
            YT_TRY(yt_settle(option.skip(stream), stage_));
        stage_ = 0;
        this->materialized = true;
        return YT_Result::Ok;
    }

    YT_Result::Enum write_option(YT_Stream& stream) override {
        // The hook is applied before both forms, so height and rotation are transformed in binary
        // output too.
        T v = written_value(stream);
        if (stream.binary_opcodes) {
            if constexpr (std::is_same_v<T, uint16_t>)
                return stream.write_uint16(v);
            else
                return stream.write_int32(v);
        }
        // A height of 1000 writes " (Height 1000)".
        YT_TRY(stream.write_text(Derived::kKeyword));
        if constexpr (std::is_same_v<T, uint16_t>)
            YT_TRY(stream.write_ascii_ushort(v));
        else
            YT_TRY(stream.write_ascii_int(v));
        return stream.write_text(")");
    }

private:
    int stage_ = 0;
};

// kKeyword feeds write_option, and the hooks macro pastes in overrides for height and rotation
// only; it is empty for the others.
#define YT_DECLARE_FONT_NUMBER_OPTION(name, type, keyword_text, initial)                               \
    class YT_Font_Option_##name                                                                         \
        : public YT_Font_Number_Option<YT_Font_Option_##name, YT_Class_Code::Font_Option_##name, type> { \
    public:                                                                                             \
        static constexpr const char* kKeyword = keyword_text;                                           \
        YT_Font_Option_##name() { value = initial; }                                                   \
        YT_FONT_OPTION_HOOKS_##name                                                                     \
    };
// Height overrides both hooks, while rotation transforms only on writing.
#define YT_FONT_OPTION_HOOKS_Height                                      \
    int32_t written_value(const YT_Stream& stream) const override;       \
    int32_t read_value(const YT_Stream& stream, int32_t v) const override;
#define YT_FONT_OPTION_HOOKS_Rotation uint16_t written_value(const YT_Stream& stream) const override;
#define YT_FONT_OPTION_HOOKS_Width_Scale
#define YT_FONT_OPTION_HOOKS_Spacing
#define YT_FONT_OPTION_HOOKS_Oblique
#define YT_FONT_OPTION_HOOKS_Flags
// The defaults are height 1000, rotation 0, width scale and spacing 1024, oblique 0 and flags 0.
YT_DECLARE_FONT_NUMBER_OPTION(Height, int32_t, " (Height ", 1000)
YT_DECLARE_FONT_NUMBER_OPTION(Rotation, uint16_t, " (Rotation ", 0)
YT_DECLARE_FONT_NUMBER_OPTION(Width_Scale, uint16_t, " (Widthscale ", 1024)
YT_DECLARE_FONT_NUMBER_OPTION(Spacing, uint16_t, " (Spacing ", 1024)
YT_DECLARE_FONT_NUMBER_OPTION(Oblique, uint16_t, " (Oblique ", 0)
YT_DECLARE_FONT_NUMBER_OPTION(Flags, int32_t, " (Flags ", 0)
#undef YT_DECLARE_FONT_NUMBER_OPTION

// Option keywords of the font, in table order.
extern const char* const yt_font_option_keywords[11];

class YT_Font : public YT_Record<YT_Font, YT_Attribute, YT_Class_Code::Font, YT_Category::Attribute,
                                 YT_Handler_Index::Font> {
public:
    // Bit i corresponds to option(i), so Height_Bit 0x20 is option(5).
    enum Option_Bit : uint16_t {
        Name_Bit = 0x1, Charset_Bit = 0x2, Pitch_Bit = 0x4, Family_Bit = 0x8, Style_Bit = 0x10,
        Height_Bit = 0x20, Rotation_Bit = 0x40, Width_Scale_Bit = 0x80, Spacing_Bit = 0x100,
        Oblique_Bit = 0x200, Flags_Bit = 0x400
    };
    static constexpr int kOptionCount = 11;

    YT_Font_Option_Name name;
    YT_Font_Option_Charset charset;
    YT_Font_Option_Pitch pitch;
    YT_Font_Option_Family family;
    YT_Font_Option_Style style;
    YT_Font_Option_Height height;
    YT_Font_Option_Rotation rotation;
    YT_Font_Option_Width_Scale width_scale;
    YT_Font_Option_Spacing spacing;
    YT_Font_Option_Oblique oblique;
    YT_Font_Option_Flags flags;
    // 0xFFFF marks every option present; the loops stop at kOptionCount, so bits above 0x400 are
    // never looked at.
    uint16_t option_mask = 0xFFFF;

    YT_Font() = default;
    YT_Font(const YT_Dual_String& font_name, bool bold, bool italic, bool underlined, uint8_t charset_value,
            uint8_t pitch_value, uint8_t family_value, int32_t height_value, uint16_t rotation_value,
            uint16_t width_scale_value, uint16_t spacing_value, uint16_t oblique_value, int32_t flags_value);
    YT_Font(const YT_Font& other);
    YT_Font& operator=(const YT_Font& other);

    // The option of index I (0..10, table order).
    YT_Font_Option& option(int i) { return const_cast<YT_Font_Option&>(static_cast<const YT_Font&>(*this).option(i)); }
    const YT_Font_Option& option(int i) const {
        switch (i) {
        case 0: return name;
        case 1: return charset;
        case 2: return pitch;
        case 3: return family;
        case 4: return style;
        case 5: return height;
        case 6: return rotation;
        case 7: return width_scale;
        case 8: return spacing;
        case 9: return oblique;
        // Index 10, and any index out of range, returns flags.
        default: return flags;
        }
    }

    bool equals(const YT_Object& other) const override;
    // Copies every option present in OTHER's mask and adds its mask to this one.
    void merge(const YT_Font& other);
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    YT_Result::Enum read_old_binary(YT_Stream& stream);

    // The keyword table gives the ASCII reader its option numbers, counted from 1.
    YT_Optioncode option_code_{yt_font_option_keywords, kOptionCount};
    int stage_ = 0;
    // This is set once write has added the rotation bit under a rotating transform, and assignment
    // copies it.
    bool rotation_adjusted_ = false;
    // -1 means no binary option read is in progress; otherwise it is the index of the option to
    // resume.
    int option_number_ = -1;
    // This is the name length read in the old binary form, kept so that stage 11 can resume with
    // it.
    int old_name_length_ = 0;
};

// Default font handler: merges the font read into the current font.
YT_Result::Enum yt_handle_font(YT_Object& object, YT_Stream& stream);
