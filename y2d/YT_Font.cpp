/*
 * Implements the font attribute and its eleven options. Each option reads and writes its own
 * operands, either in binary form (when stream.binary_opcodes is set, or the option token is not
 * Extended_Ascii) or in a parenthesised ASCII form. YT_Font walks the options in table order
 * through option(i), and a 16-bit option_mask picks which ones a record carries. write_if_changed
 * compares against the stream's current font, writes only the options that differ, and merges them
 * into that state. yt_handle_font merges a font that was read into the state the same way. Reading
 * keeps its progress in stage_ and option_number_ between calls, with a separate path for the old
 * binary layout that is chosen by the stream's read version.
 */
#include "y2d/YT_Font.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "y2d/YT_Option_List.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Units.h"

namespace {

// These are value and word pairs; the count of 20 in yt_charset_words must match this array.
const YT_Font_Word kCharsets[] = {
    {0, "ANSI"},       {1, "DEFAULT"},      {2, "SYMBOL"},   {77, "MAC"},       {87, "UNICODE"},
    {128, "SHIFTJIS"}, {129, "HANGEUL"},    {130, "JOHAB"},  {134, "GB2312"},   {136, "CHINESEBIG5"},
    {161, "GREEK"},    {162, "TURKISH"},    {163, "VIETNAMESE"}, {177, "HEBREW"}, {178, "ARABIC"},
    {186, "BALTIC"},   {204, "RUSSIAN"},    {222, "THAI"},   {238, "EASTEUROPE"}, {255, "OEM"},
};
const YT_Font_Word kPitches[] = {{0, "default"}, {1, "fixed"}, {2, "variable"}};
// Family values sit in bits 4..6, which is why read_old_binary extracts them with & 0x70.
const YT_Font_Word kFamilies[] = {{0, "unknown"}, {16, "roman"},  {32, "swiss"},
                                  {48, "modern"}, {64, "script"}, {80, "decorative"}};

// An Extended_Ascii token means the option is in ASCII form; any other token means binary
// operands.
bool is_ascii_option(const YT_Optioncode& option) { return option.token_type() == YT_Opcode::Extended_Ascii; }

}  // namespace

// The order matches option(i) and Option_Bit: the ASCII reader's option number n selects option(n
// - 1).
const char* const yt_font_option_keywords[11] = {
    "(Name", "(Charset", "(Pitch", "(Family", "(Style", "(Height",
    "(Rotation", "(Widthscale", "(Spacing", "(Oblique", "(Flags",
};

// Only charset falls back to decimal, so charset 200 writes " (Charset 200)"; pitch and family
// refuse values that have no word.
const YT_Font_Word_Table yt_charset_words = {" (Charset ", kCharsets, 20, true};
const YT_Font_Word_Table yt_pitch_words = {" (Pitch ", kPitches, 3, false};
const YT_Font_Word_Table yt_family_words = {" (Family ", kFamilies, 6, false};

// --- options ---------------------------------------------------------------

YT_Result::Enum YT_Font_Option_Name::read_option(const YT_Optioncode& option, YT_Stream& stream) {
    // At stage 1 the string has already been read, so a resumed call goes straight on to skip the
    // rest of the option.
    if (stage_ == 0) {
        YT_STAGE(stream.read_dual_string(value));
        stage_ = 1;
    }
    // Binary options have no trailing text to skip.
    if (is_ascii_option(option))
        YT_STAGE(option.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// In binary records the name is always quoted (or counted), so that a
// reader finds its end.
YT_Result::Enum YT_Font_Option_Name::write_option(YT_Stream& stream) {
    if (stream.binary_opcodes)
        return stream.write_dual_string(value, true);
    YT_TRY(stream.write_text(" (Name "));
    YT_TRY(stream.write_dual_string(value));
    return stream.write_text(")");
}

// The binary form is one raw byte with no table lookup and no stages.
YT_Result::Enum YT_Font_Word_Option::read_option(const YT_Optioncode& option, YT_Stream& stream) {
    if (stage_ == 0) {
        if (!is_ascii_option(option)) {
            YT_STAGE(stream.read_byte(value));
            materialized = true;
            return YT_Result::Ok;
        }
        std::string word;
        YT_STAGE(stream.read_ascii_string(80, false, word));
        const YT_Font_Word_Table& t = table();
        int found = -1;
        // The first matching word wins.
        for (int i = 0; i < t.count && found < 0; ++i)
            if (word == t.words[i].word)
                found = t.words[i].value;
        // The decimal fallback turns "200" into 200, while "abc", "-1" or "300" give Bad_Data with
        // stage_ still 0.
        if (found < 0) {
            char* end = nullptr;
            // For an empty word strtol is not called and end stays null, so the word.empty() test
            // on the next line must come before *end.
            long number = word.empty() ? -1 : std::strtol(word.c_str(), &end, 10);
            if (word.empty() || *end != 0 || number < 0 || number > 255)
                return YT_Result::Bad_Data;
            found = static_cast<int>(number);
        }
        value = static_cast<uint8_t>(found);
        stage_ = 1;
    }
    YT_STAGE(option.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// The write looks up the word for the value, so pitch 1 writes " (Pitch fixed)".
YT_Result::Enum YT_Font_Word_Option::write_option(YT_Stream& stream) {
    if (stream.binary_opcodes)
        return stream.write_byte(value);
    const YT_Font_Word_Table& t = table();
    for (int i = 0; i < t.count; ++i) {
        if (t.words[i].value == value) {
            YT_TRY(stream.write_text(t.keyword));
            YT_TRY(stream.write_text(t.words[i].word));
            return stream.write_text(")");
        }
    }
    // For example, family 17 has no word, so nothing is written and Not_For_This_Object is
    // returned.
    if (!t.decimal_fallback)
        return YT_Result::Not_For_This_Object;  // no word for this value
    YT_TRY(stream.write_text(t.keyword));
    YT_TRY(stream.write_ascii_int(value));
    return stream.write_text(")");
}

// Packs the flags into bits, so bold with underlined gives 0x5.
uint8_t YT_Font_Option_Style::byte() const {
    return static_cast<uint8_t>((bold ? Bold : 0) | (italic ? Italic : 0) | (underlined ? Underlined : 0));
}

// Bits above 0x4 are ignored.
void YT_Font_Option_Style::set_byte(uint8_t bits) {
    bold = (bits & Bold) ? 1 : 0;
    italic = (bits & Italic) ? 1 : 0;
    underlined = (bits & Underlined) ? 1 : 0;
}

// Stages: 1000 start, 1001 words, 1002 a nested record, 1003 the end.
YT_Result::Enum YT_Font_Option_Style::read_option(const YT_Optioncode& option, YT_Stream& stream) {
    // Any error except More_Data_Needed resets the stages; when more data is needed, the stage is
    // kept so the next call resumes there.
    auto fail = [this](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed)
            stage_ = 1000;
        return r;
    };
    // The binary form is a single byte with no stages.
    if (!is_ascii_option(option)) {
        uint8_t bits = 0;
        YT_Result::Enum r = stream.read_byte(bits);
        if (r != YT_Result::Ok)
            return r;
        set_byte(bits);
        materialized = true;
        return YT_Result::Ok;
    }
    // The flags are cleared only at the start, so a resumed call keeps words it has already read.
    if (stage_ == 1000) {
        bold = italic = underlined = 0;
        stage_ = 1001;
    }
    for (;;) {
        // Stage 1002 finishes skipping a nested record before any more words are read.
        if (stage_ == 1002) {
            YT_Result::Enum r = word_.skip(stream);
            if (r != YT_Result::Ok)
                return fail(r);
            stage_ = 1001;
        }
        if (stage_ == 1003)
            break;
        YT_Result::Enum r = word_.read_token(stream, true);
        if (r != YT_Result::Ok)
            return fail(r);
        switch (word_.token_type()) {
        case YT_Opcode::Bare_Keyword:
            // Unknown bare words are ignored.
            if (std::strcmp(word_.token_text(), "bold") == 0)
                bold = 1;
            else if (std::strcmp(word_.token_text(), "italic") == 0)
                italic = 1;
            else if (std::strcmp(word_.token_text(), "underlined") == 0)
                underlined = 1;
            break;
        case YT_Opcode::Extended_Ascii:
            // A nested record inside Style is skipped whole, not interpreted.
            stage_ = 1002;
            break;
        case YT_Opcode::Close_Paren:
            stage_ = 1003;
            break;
        default:
            return fail(YT_Result::Bad_Data);  // neither a word, a record nor the end
        }
    }
    // This skips the rest of the Style option itself once its ')' token has been seen.
    YT_Result::Enum r = option.skip(stream);
    if (r != YT_Result::Ok)
        return fail(r);
    stage_ = 1000;
    materialized = true;
    return YT_Result::Ok;
}

// Bold with italic writes " (Style bold italic)"; no flags set writes " (Style)".
YT_Result::Enum YT_Font_Option_Style::write_option(YT_Stream& stream) {
    if (stream.binary_opcodes)
        return stream.write_byte(byte());
    YT_TRY(stream.write_text(" (Style"));
    if (bold)
        YT_TRY(stream.write_text(" bold"));
    if (italic)
        YT_TRY(stream.write_text(" italic"));
    if (underlined)
        YT_TRY(stream.write_text(" underlined"));
    return stream.write_text(")");
}

namespace {

// With a transform, a height of 1000 and a y scale of 0.5 give yt_truncate(500.0).
int32_t scaled_height(const YT_Stream& stream, int32_t v) {
    if (!stream.apply_transform)
        return v;
    return yt_truncate(v * stream.transform_y_scale);
}

}  // namespace

int32_t YT_Font_Option_Height::written_value(const YT_Stream& stream) const {
    int32_t h = scaled_height(stream, value);
    // Negative heights are written as their magnitude, so -1200 writes 1200; INT32_MIN maps to
    // INT32_MAX because negating it would overflow.
    return h < 0 ? (h == INT32_MIN ? INT32_MAX : -h) : h;
}

// A height read is scaled by the same transform as one written.
int32_t YT_Font_Option_Height::read_value(const YT_Stream& stream, int32_t v) const { return scaled_height(stream, v); }

uint16_t YT_Font_Option_Rotation::written_value(const YT_Stream& stream) const {
    if (!stream.apply_transform)
        return value;
    // Each 90 degrees of transform adds 0x4000 and the sum wraps in 16 bits; a value of 0x1000
    // under 180 degrees gives 0x9000, and 45 degrees adds nothing.
    return static_cast<uint16_t>(value + (stream.transform_rotation / 90) * 0x4000);
}

// --- the font --------------------------------------------------------------

YT_Font::YT_Font(const YT_Dual_String& font_name, bool bold, bool italic, bool underlined, uint8_t charset_value,
                 uint8_t pitch_value, uint8_t family_value, int32_t height_value, uint16_t rotation_value,
                 uint16_t width_scale_value, uint16_t spacing_value, uint16_t oblique_value, int32_t flags_value)
    : YT_Font() {
    // The option mask keeps its default 0xFFFF, so a font built this way writes every option.
    name.value = font_name;
    style.bold = bold;
    style.italic = italic;
    style.underlined = underlined;
    charset.value = charset_value;
    pitch.value = pitch_value;
    family.value = family_value;
    height.value = height_value;
    rotation.value = rotation_value;
    width_scale.value = width_scale_value;
    spacing.value = spacing_value;
    oblique.value = oblique_value;
    flags.value = flags_value;
}

YT_Font::YT_Font(const YT_Font& other) : YT_Record(other) {
    *this = other;
}

// The guard stops a self-assignment from resetting stage_ and option_number_ in the middle of a
// read.
YT_Font& YT_Font::operator=(const YT_Font& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    // Options are copied by index through assign.
    for (int i = 0; i < kOptionCount; ++i)
        option(i).assign(other.option(i));
    option_mask = other.option_mask;
    rotation_adjusted_ = other.rotation_adjusted_;
    // Reading progress is not copied, so the copy starts any read fresh.
    stage_ = 0;
    option_number_ = -1;
    return *this;
}

// All eleven option values are compared, whatever option_mask says; the class-code check guards
// the static_cast below.
bool YT_Font::equals(const YT_Object& other) const {
    if (other.class_code() != YT_Class_Code::Font)
        return false;
    const auto& font = static_cast<const YT_Font&>(other);
    for (int i = 0; i < kOptionCount; ++i)
        if (!option(i).same_value(font.option(i)))
            return false;
    return true;
}

// For example, other.option_mask 0x21 copies only the name and the height, and this mask gains
// 0x21.
void YT_Font::merge(const YT_Font& other) {
    for (int i = 0; i < kOptionCount; ++i)
        if (other.option_mask & (1u << i))
            option(i).assign(other.option(i));
    option_mask = static_cast<uint16_t>(option_mask | other.option_mask);
}

YT_Result::Enum YT_Font::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current_state = stream.current_state();
    current_state.dirty |= YT_Attribute_State::Font_Bit;
    YT_Font& current = current_state.get<YT_Font>();
    // Each differing option sets its bit; if only the height differs, changed is 0x20 and only "
    // (Height ...)" is written.
    uint16_t changed = 0;
    for (int i = 0; i < kOptionCount; ++i)
        if (!option(i).same_value(current.option(i)))
            changed = static_cast<uint16_t>(changed | (1u << i));
    if (changed == 0)
        return YT_Result::Ok;
    // This overwrites this font's own mask with the set of changed options.
    option_mask = changed;
    YT_TRY(write(stream));
    // The merge comes after a successful write, so the state records only what actually went out.
    current.merge(*this);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Font::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    stream.desired_state.dirty |= YT_Attribute_State::Font_Extension_Bit;
    // The font-extension part of the desired state is marked and synced before the font record
    // itself.
    YT_TRY(stream.desired_state.sync(stream, YT_Attribute_State::Font_Extension_Bit));
    // Under a rotating transform the rotation option is added so that its transformed value is
    // written; rotation_adjusted_ makes this happen once per font object.
    if (stream.apply_transform && !rotation_adjusted_ && stream.transform_rotation != 0) {
        option_mask = static_cast<uint16_t>(option_mask | Rotation_Bit);
        rotation_adjusted_ = true;
    }
    if (stream.binary_opcodes) {
        // The byte 0x06 is the same opcode that read_operands recognises for binary fonts.
        YT_TRY(stream.write_byte(0x06));
        YT_TRY(stream.write_uint16(option_mask));
    } else {
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text("(Font"));
    }
    // Bit i of the mask selects option(i), written in table order.
    for (int i = 0; i < kOptionCount; ++i)
        if (option_mask & (1u << i))
            YT_TRY(option(i).write_option(stream));
    return stream.binary_opcodes ? YT_Result::Ok : stream.write_text(")");
}

// Old binary form (versions up to 0.30): name length as a count and the
// 8-bit name, a style byte, charset and pitch-and-family as 32-bit values.
// Stages: 10 length, 11 name, 12 style, 13 charset, 14 pitch and family.
YT_Result::Enum YT_Font::read_old_binary(YT_Stream& stream) {
    // The cases fall through, so a resumed call continues at whichever field ran short.
    switch (stage_) {
    case 10:
        YT_STAGE(stream.read_count(old_name_length_));
        stage_ = 11;
        // fall through
    case 11: {
        // The name buffer is sized from the count just read.
        std::string text(static_cast<size_t>(old_name_length_), '\0');
        YT_STAGE(stream.read_bytes(text.size(), &text[0]));
        name.value = YT_Dual_String();
        name.value.set_ascii(std::move(text));
        stage_ = 12;
    }
        // fall through
    case 12: {
        uint8_t bits = 0;
        YT_STAGE(stream.read_byte(bits));
        // Only the bold and italic bits of the old style byte are kept.
        style.set_byte(static_cast<uint8_t>(bits & 0x3));
        stage_ = 13;
    }
        // fall through
    case 13: {
        int32_t value = 0;
        YT_STAGE(stream.read_int32(value));
        // A charset outside 0..255 resets the stage and gives Bad_Data.
        if (value < 0 || value > 255) {
            stage_ = 0;
            return YT_Result::Bad_Data;
        }
        charset.value = static_cast<uint8_t>(value);
        stage_ = 14;
    }
        // fall through
    default: {
        int32_t value = 0;
        YT_STAGE(stream.read_int32(value));
        // Pitch is in the low two bits and family in bits 4..6, so 0x22 gives pitch 2 (variable)
        // and family 32 (swiss).
        pitch.value = static_cast<uint8_t>(value & 0x3);
        family.value = static_cast<uint8_t>(value & 0x70);
    }
    }
    // The old form always carries exactly these five options.
    option_mask = Name_Bit | Charset_Bit | Pitch_Bit | Family_Bit | Style_Bit;
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// Stages: 0 start, 1 option keyword (ASCII) or mask (binary), 2 an option's
// operands, 3 the end of the record; 10.. the old binary form.
YT_Result::Enum YT_Font::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // For a binary font, a read version of 30 or less selects the old layout, and stage 10 and
    // above stays on that path across calls.
    if (opcode.token_type() == YT_Opcode::Single_Byte && opcode.opcode_byte() == 0x06) {
        if (stage_ == 0 && stream.read_version() <= 30)
            stage_ = 10;
        if (stage_ >= 10)
            return read_old_binary(stream);
        if (stage_ == 0) {
            YT_STAGE(stream.read_uint16(option_mask));
            // The synthetic single-byte token makes each option take its binary branch.
            option_code_.set_token(YT_Opcode::Single_Byte, "\x06", 1);
            option_number_ = 0;
            stage_ = 2;
        }
        // option_number_ persists across calls, so reading resumes at the option that ran short.
        for (; option_number_ < kOptionCount; ++option_number_)
            if (option_mask & (1u << option_number_))
                YT_STAGE(option(option_number_).read_option(option_code_, stream));
        stage_ = 0;
        option_number_ = -1;
        materialized = true;
        return YT_Result::Ok;
    }
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    // In ASCII the mask starts empty, and each option that is read adds its bit.
    if (stage_ == 0) {
        option_mask = 0;
        stage_ = 1;
    }
    YT_TRY(yt_read_ascii_options(opcode, stream, option_code_, stage_, option_number_, [&](int number) {
        // Option numbers from the ASCII reader start at 1, so number 6 is option(5), the height.
        YT_TRY(option(number - 1).read_option(option_code_, stream));
        option_mask = static_cast<uint16_t>(option_mask | (1u << (number - 1)));
        return YT_Result::Ok;
    }));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Font::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // ASCII font records are skipped whole through the opcode; other forms go to the base class.
    if (opcode.token_type() == YT_Opcode::Extended_Ascii)
        return opcode.skip(stream);
    return YT_Attribute::skip_operands(opcode, stream);
}

YT_Result::Enum yt_handle_font(YT_Object& object, YT_Stream& stream) {
    // A non-font object is refused without touching the state.
    auto* font = dynamic_cast<YT_Font*>(&object);
    if (font == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Font_Bit;
    // Only options present in the font's mask change the current font.
    current.get<YT_Font>().merge(*font);
    return YT_Result::Ok;
}
