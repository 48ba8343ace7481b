/*
 * Reads and writes text records of a drawing stream, together with their overscore, underscore,
 * bounds and character-position options. Writing syncs the text's attributes, works on a
 * transformed copy when the stream asks for one, and emits a short binary 'x' form, a binary 0x18
 * form with options, or a parenthesised ASCII form. Reading can resume: stage_ in the text and in
 * each option records where a call stopped on More_Data_Needed, and the next call continues from
 * there. Streams before version 32 use legacy layouts that also carry font fields; these are
 * gathered in a temporary font and dispatched. update_bounds grows a box from the corners, or from
 * the position plus the measured text size.
 */
#include "y2d/YT_Text.h"

#include <algorithm>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text_Measurer.h"
#include "y2d/YT_Units.h"

// Sequential steps of a resumable reader: each runs once, in order, and a
// later call after More_Data_Needed resumes at the step that stopped.
#define YT_STEP(k, expr)                \
    if (stage_ == (k)) {                \
        YT_STAGE(expr);                 \
        stage_ = (k) + 1;               \
    }

// Same order as the options array in read_operands, which is indexed by option number minus one.
const char* const YT_Text::yt_text_option_keywords[4] = {"(Overscore", "(Underscore", "(Bounds", "(CharPos"};

namespace {

// Options are parsed as ASCII only when the introducing token is extended ASCII. read_operands
// gives its binary forms a single-byte token, so their options are read in binary.
bool is_ascii(const YT_Optioncode& option) { return option.token_type() == YT_Opcode::Extended_Ascii; }

// Attributes a text depends on: colour, visibility, URL, layer, font,
// viewport, block reference, pen pattern, font extension, node.
constexpr uint32_t kTextSyncMask = 0x3c310d;

}  // namespace

// --- position lists --------------------------------------------------------

// Stages: 1001 start, 1004 blanks, 1005 '(', 1002 count, 1003 positions, 1006 the end.
YT_Result::Enum YT_Text_Option_Positions::read_option(const YT_Optioncode& option, YT_Stream& stream) {
    // Any result except More_Data_Needed sends the reader back to its start. More_Data_Needed
    // keeps stage_ and separator_ so that the next call resumes.
    auto fail = [this](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            stage_ = 1001;
            separator_ = false;
        }
        return r;
    };
    YT_Result::Enum r = YT_Result::Ok;
    if (!is_ascii(option)) {
        if (stage_ == 1001) {
            int count = 0;
            if ((r = stream.read_count(count)) != YT_Result::Ok)
                return fail(r);
            // The binary count is stored plus one, so a read of 1 means an empty list and a read
            // of 3 means two positions. Lists longer than 65535 are rejected.
            if (count - 1 > 65535)
                return fail(YT_Result::Bad_Data);
            count_ = count - 1;
            positions.clear();
            stage_ = 1003;
        }
        // The size of positions records progress, so a resumed call goes on with the next value.
        while (static_cast<int>(positions.size()) < count_) {
            int value = 0;
            if ((r = stream.read_count(value)) != YT_Result::Ok)
                return fail(r);
            // Each position is also stored plus one: a read of 8 yields position 7.
            if (value - 1 > 65535)
                return fail(YT_Result::Bad_Data);
            positions.push_back(static_cast<uint16_t>(value - 1));
        }
        stage_ = 1001;
        materialized = true;
        return YT_Result::Ok;
    }
    for (;;) {
        switch (stage_) {
        case 1001:
            positions.clear();
            stage_ = 1004;
            break;
        case 1004:
            if ((r = stream.skip_white_space()) != YT_Result::Ok)
                return fail(r);
            stage_ = 1005;
            break;
        case 1005: {
            uint8_t paren = 0;
            if ((r = stream.read_byte(paren)) != YT_Result::Ok)
                return fail(r);
            if (paren != '(')
                return fail(YT_Result::Bad_Data);
            // The opened parenthesis is counted in stream.depth. Whatever follows the last
            // position is left to option.skip in stage 1006.
            ++stream.depth;
            stage_ = 1002;
            break;
        }
        case 1002: {
            uint16_t count = 0;
            if ((r = stream.read_ascii_uint16(count)) != YT_Result::Ok)
                return fail(r);
            count_ = count;
            stage_ = 1003;
            break;
        }
        case 1003:
            // Positions separated by commas; the comma before a position is
            // read first, so a resumed call knows where it stopped.
            while (static_cast<int>(positions.size()) < count_) {
                if (separator_) {
                    uint8_t comma = 0;
                    if ((r = stream.read_byte(comma)) != YT_Result::Ok)
                        return fail(r);
                    if (comma != ',')
                        return fail(YT_Result::Bad_Data);
                    separator_ = false;
                }
                uint16_t value = 0;
                if ((r = stream.read_ascii_uint16(value)) != YT_Result::Ok)
                    return fail(r);
                positions.push_back(value);
                separator_ = true;
            }
            // Cleared so that the next list read does not expect a comma before its first
            // position.
            separator_ = false;
            stage_ = 1006;
            break;
        case 1006:
            if ((r = option.skip(stream)) != YT_Result::Ok)
                return fail(r);
            stage_ = 1001;
            materialized = true;
            return YT_Result::Ok;
        // A stage outside this reader's numbers means the call is not for this option.
        default:
            stage_ = 1001;
            return YT_Result::Not_For_This_Object;
        }
    }
}

// The binary form always writes the count, even for an empty list (a single 1), to match the
// reader's plus-one rule. The ASCII form leaves an empty list out. For {3,7}, binary writes the
// counts 3, 4 and 8, and ASCII writes the prefix followed by "2 3,7))".
YT_Result::Enum YT_Text_Option_Positions::write_option(YT_Stream& stream) {
    if (stream.binary_opcodes) {
        YT_TRY(stream.write_count(static_cast<int>(positions.size()) + 1));
        for (uint16_t p : positions)
            YT_TRY(stream.write_count(p + 1));
        return YT_Result::Ok;
    }
    if (positions.empty())
        return YT_Result::Ok;
    YT_TRY(stream.write_text(prefix()));
    YT_TRY(stream.write_ascii_int(static_cast<int32_t>(positions.size())));
    for (size_t i = 0; i < positions.size(); ++i) {
        YT_TRY(stream.write_text(i == 0 ? " " : ","));
        YT_TRY(stream.write_ascii_int(positions[i]));
    }
    return stream.write_text("))");
}

// --- bounds ----------------------------------------------------------------

void YT_Text_Option_Bounds::set(const YT_Logical_Point* points) {
    // A null pointer marks the bounds absent and resets all four corners to default points.
    present = points != nullptr;
    for (int i = 0; i < 4; ++i)
        corners[i] = present ? points[i] : YT_Logical_Point();
}

YT_Result::Enum YT_Text_Option_Bounds::read_option(const YT_Optioncode& option, YT_Stream& stream) {
    if (!is_ascii(option)) {
        // Binary reads all four corners in one call. ASCII uses stage_ as the index of the next
        // corner, so a resumed read keeps the corners it already has. Corners gather in partial_
        // and reach corners only through set once all are read, so an interrupted read leaves the
        // earlier bounds intact.
        YT_STAGE(stream.read_points32(4, partial_));
    } else {
        while (stage_ < 4) {
            YT_STAGE(stream.read_ascii_point(partial_[stage_]));
            ++stage_;
        }
        YT_STAGE(option.skip(stream));
    }
    set(partial_);
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Text_Option_Bounds::write_option(YT_Stream& stream) {
    // The binary form has no way to say the bounds are absent, so writing absent bounds is
    // refused.
    if (stream.binary_opcodes)
        return present ? stream.write_points32(4, corners) : YT_Result::Improper_Use;
    if (!present)
        return YT_Result::Ok;
    YT_TRY(stream.write_text(" (Bounds "));
    YT_TRY(stream.write_ascii_points(4, corners));
    return stream.write_text(")");
}

// --- the text --------------------------------------------------------------

YT_Text::YT_Text(const YT_Text& other) : YT_Record(other) { *this = other; }

// Copies the content and the box, but not the reading state. stage_, option_number_ and
// legacy_font_ are reset, so the copy starts a fresh read. Self-assignment returns at once.
YT_Text& YT_Text::operator=(const YT_Text& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    position = other.position;
    text = other.text;
    bounds = other.bounds;
    overscore = other.overscore;
    underscore = other.underscore;
    char_positions = other.char_positions;
    box_empty = other.box_empty;
    box_min = other.box_min;
    box_max = other.box_max;
    stage_ = 0;
    option_number_ = -1;
    legacy_font_.reset();
    return *this;
}

YT_Text::~YT_Text() = default;

// Corners are transformed only when present. The box is left untouched.
void YT_Text::transform(const YT_Stream& stream) {
    position = position.transform(stream);
    if (bounds.present)
        for (YT_Logical_Point& corner : bounds.corners)
            corner = corner.transform(stream);
}

YT_Result::Enum YT_Text::write(YT_Stream& stream) {
    // The font bit is forced dirty before the sync, so the sync also weighs the font attribute.
    YT_TRY(stream.flush_pending());
    stream.desired_state.dirty |= YT_Attribute_State::Font_Bit;
    YT_TRY(stream.desired_state.sync(stream, kTextSyncMask));
    // The text is written as it is, or a copy of it transformed.
    std::unique_ptr<YT_Text> transformed;
    // Transforming a copy leaves this record with its own coordinates.
    if (stream.apply_transform) {
        transformed = std::make_unique<YT_Text>(*this);
        transformed->transform(stream);
    }
    YT_Text& out = transformed ? *transformed : *this;
    if (stream.binary_opcodes) {
        YT_Logical_Point at = stream.relative_point(out.position);
        // With no bounds, overscore or underscore, the short 'x' form is used: opcode, relative
        // position and string. Every other case uses 0x18 with its options.
        if (!out.bounds.present && out.overscore.empty() && out.underscore.empty()) {
            YT_TRY(stream.write_byte('x'));
            YT_TRY(stream.write_points32(1, &at));
            return stream.write_dual_string(out.text, true);
        }
        // Corners are made relative on a local copy, so out keeps its absolute corners.
        YT_Text_Option_Bounds bounds = out.bounds;
        if (bounds.present)
            for (YT_Logical_Point& corner : bounds.corners)
                corner = stream.relative_point(corner);
        YT_TRY(stream.write_byte(0x18));
        YT_TRY(stream.write_points32(1, &at));
        YT_TRY(stream.write_dual_string(out.text, true));
        YT_TRY(out.overscore.write_option(stream));
        YT_TRY(out.underscore.write_option(stream));
        YT_TRY(bounds.write_option(stream));
        // Written only for version 600 and later, matching read_operands, which jumps past stage 5
        // below 600.
        if (stream.version() >= 600)
            YT_TRY(out.char_positions.write_option(stream));
        return YT_Result::Ok;
    }
    // A text with no options comes out as "(Text 10,20 Hello)" on a new line.
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Text "));
    YT_TRY(stream.write_ascii_point(out.position));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_dual_string(out.text));
    YT_TRY(out.overscore.write_option(stream));
    YT_TRY(out.underscore.write_option(stream));
    YT_TRY(out.bounds.write_option(stream));
    if (stream.version() >= 600)
        YT_TRY(out.char_positions.write_option(stream));
    return stream.write_text(")");
}

// Stages: 0..6 the binary forms, 10.. the ASCII form; legacy forms 100...
YT_Result::Enum YT_Text::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    int type = opcode.token_type();
    bool complex = type == YT_Opcode::Single_Byte && opcode.opcode_byte() == 0x18;
    bool basic = type == YT_Opcode::Single_Byte && opcode.opcode_byte() == 'x';
    if (complex || basic) {
        if (stream.read_version() < 32)
            return read_legacy_operands(opcode, stream);
        // On the first call only, option_code_ gets a single-byte token so that the option readers
        // take their binary paths.
        if (stage_ == 0)
            option_code_.set_token(YT_Opcode::Single_Byte, opcode.token_text(), 1);
        YT_STEP(0, stream.read_points32(1, &position));
        YT_STEP(1, stream.read_dual_string(text));
        if (complex) {
            YT_STEP(2, overscore.read_option(option_code_, stream));
            YT_STEP(3, underscore.read_option(option_code_, stream));
            YT_STEP(4, bounds.read_option(option_code_, stream));
            // Below version 600 there is no position list, so stage 5 is passed over.
            if (stage_ == 5 && stream.read_version() < 600)
                stage_ = 6;
            YT_STEP(5, char_positions.read_option(option_code_, stream));
        }
        // Points are read relative and made absolute only after every step has finished, so a
        // resumed call never converts them twice.
        position = stream.absolute_point(position);
        if (complex && bounds.present)
            for (YT_Logical_Point& corner : bounds.corners)
                corner = stream.absolute_point(corner);
    } else if (type == YT_Opcode::Extended_Ascii) {
        // ASCII stages begin at 10 so they cannot clash with the binary stages 0 to 6.
        if (stage_ == 0)
            stage_ = 10;
        YT_STEP(10, stream.read_ascii_point(position));
        YT_STEP(11, stream.read_dual_string(text));
        // Stage 12 reads the next option token and stage 13 reads that option's operands. A
        // closing parenthesis ends the list. option_number_ is kept between calls, so a resumed
        // stage 13 knows which option it was reading.
        while (stage_ == 12 || stage_ == 13) {
            if (stage_ == 12) {
                YT_STAGE(option_code_.read_token(stream, true));
                if (option_code_.token_type() == YT_Opcode::Close_Paren) {
                    stage_ = 14;
                    break;
                }
                option_number_ = option_code_.option_id();
                stage_ = 13;
            }
            YT_Option* options[4] = {&overscore, &underscore, &bounds, &char_positions};
            if (option_number_ == 0) {
                if (option_code_.token_text()[0] == '(')
                    YT_STAGE(option_code_.skip(stream));  // an option the text does not have
            } else {
                YT_STAGE(options[option_number_ - 1]->read_option(option_code_, stream));
            }
            stage_ = 12;
        }
        YT_STEP(14, opcode.skip(stream));
    } else {
        return YT_Result::Unexpected_Opcode;
    }
    // The transform runs after reading, once the coordinates are absolute.
    if (stream.apply_transform)
        transform(stream);
    // Cleared so that the next record starts from the first step.
    stage_ = 0;
    option_number_ = -1;
    materialized = true;
    return YT_Result::Ok;
}

// Legacy layouts (streams before 0.32):
//   0x18  rotation:u16 height:i32 position:2×i32 n:count n×UTF-16
//   'x'   width-scale:u16 spacing:u16 flags:i32 oblique:u16 overscore underscore
//         rotation:u16 height:i32 position:2×i32 r0..r7:8×i32 n:count n×UTF-16
YT_Result::Enum YT_Text::read_legacy_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool basic = opcode.opcode_byte() == 'x';
    if (stage_ == 0) {
        legacy_font_.reset(new (std::nothrow) YT_Font());
        if (!legacy_font_)
            return YT_Result::No_Memory;
        option_code_.set_token(YT_Opcode::Single_Byte, opcode.token_text(), 1);
        // The 'x' layout starts at 100 with the font fields and options. The 0x18 layout starts at
        // 106 with rotation.
        stage_ = basic ? 100 : 106;
    }
    YT_Font& font = *legacy_font_;
    YT_STEP(100, stream.read_uint16(font.width_scale.value));
    YT_STEP(101, stream.read_uint16(font.spacing.value));
    YT_STEP(102, stream.read_int32(font.flags.value));
    YT_STEP(103, stream.read_uint16(font.oblique.value));
    YT_STEP(104, overscore.read_option(option_code_, stream));
    YT_STEP(105, underscore.read_option(option_code_, stream));
    YT_STEP(106, stream.read_uint16(font.rotation.value));
    YT_STEP(107, stream.read_int32(font.height.value));
    YT_STEP(108, stream.read_points32(1, &position));
    // Only the 'x' layout has the eight 32-bit values. For 0x18, stage 109 is moved on to 110 by
    // hand.
    if (basic)
        YT_STEP(109, stream.read_bytes(sizeof legacy_bytes_, legacy_bytes_));
    if (stage_ == 109)
        stage_ = 110;
    YT_STEP(110, stream.read_count(legacy_count_));
    if (stage_ == 111) {
        // The buffer is sized to the count and filled in place. text is replaced only once every
        // character has been read.
        std::u16string chars(static_cast<size_t>(legacy_count_), u'\0');
        YT_STAGE(stream.read_wide_chars(chars.size(), &chars[0]));
        text = YT_Dual_String();
        text.set_wide(std::move(chars));
    }
    position = stream.absolute_point(position);
    if (basic) {
        const uint8_t* b = legacy_bytes_;
        // Each value is four bytes, low byte first, taken as a signed 32-bit number.
        int64_t r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = static_cast<int32_t>(b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) |
                                        (static_cast<uint32_t>(b[4 * i + 3]) << 24));
        // Corner sums are done in 64 bits and then wrapped to 32. For example, position (100,200)
        // with r4=10 and r6=-5 gives the first corner (110,195).
        int64_t x = static_cast<int64_t>(position.m_x) + r[4], y = static_cast<int64_t>(position.m_y) + r[6];
        auto point = [](int64_t px, int64_t py) {
            return YT_Logical_Point(static_cast<int32_t>(static_cast<uint32_t>(px)),
                                    static_cast<int32_t>(static_cast<uint32_t>(py)));
        };
        YT_Logical_Point corners[4] = {point(x, y), point(x + r[7], y + r[5]),
                                       point(x + r[7] + r[2], y + r[5] + r[3]), point(x + r[0], y + r[1])};
        bounds.set(corners);
    }
    // The 'x' layout sets six font fields, while 0x18 sets only rotation and height. option_mask
    // records which ones are set.
    font.option_mask = basic ? (YT_Font::Height_Bit | YT_Font::Rotation_Bit | YT_Font::Width_Scale_Bit |
                                YT_Font::Spacing_Bit | YT_Font::Oblique_Bit | YT_Font::Flags_Bit)
                             : (YT_Font::Rotation_Bit | YT_Font::Height_Bit);
    if (stream.apply_transform) {
        // Height is scaled by the y scale and truncated: 100 at a scale of 0.5 becomes 50.
        font.height.value = yt_truncate(font.height.value * stream.transform_y_scale);
        transform(stream);
    }
    // The font is dispatched before the text is marked read. The temporary font is released and
    // stage_ reset whatever the result, and materialized is set only on success.
    YT_Result::Enum handled = font.dispatch(stream);
    legacy_font_.reset();
    stage_ = 0;
    if (handled != YT_Result::Ok)
        return handled;
    materialized = true;
    return YT_Result::Ok;
}

// ASCII operands are skipped through the opcode. Extended binary is refused, and anything else
// goes to YT_Drawable.
YT_Result::Enum YT_Text::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() == YT_Opcode::Extended_Ascii)
        return opcode.skip(stream);
    if (opcode.token_type() == YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    return YT_Drawable::skip_operands(opcode, stream);
}

void YT_Text::extend(int64_t x, int64_t y) {
    // Pins values to the int32_t range, so any overflow lands on the limits.
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
    };
    YT_Logical_Point p(clamp(x), clamp(y));
    // The first point sets both corners of an empty box.
    if (box_empty) {
        box_min = box_max = p;
        box_empty = false;
        return;
    }
    box_min = YT_Logical_Point(std::min(box_min.m_x, p.m_x), std::min(box_min.m_y, p.m_y));
    box_max = YT_Logical_Point(std::max(box_max.m_x, p.m_x), std::max(box_max.m_y, p.m_y));
}

// The box covers all four corners when the text has them.
void YT_Text::update_bounds(YT_Stream& stream) {
    // Present corners stand in for both the position and the measured size.
    if (bounds.present) {
        for (const YT_Logical_Point& corner : bounds.corners)
            extend(corner.m_x, corner.m_y);
        return;
    }
    extend(position.m_x, position.m_y);
    // Empty text adds only its position.
    if (text.empty())
        return;
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Font_Bit;
    const YT_Font& font = current.get<YT_Font>();
    YT_Font_Description description;
    description.face.assign(font.name.value.wide_text(), static_cast<size_t>(font.name.value.length()));
    // The face name is cut to 31 UTF-16 units.
    description.face = description.face.substr(0, 31);
    description.charset = font.charset.value;
    description.pitch_and_family = static_cast<uint8_t>(font.pitch.value | font.family.value);
    description.bold = font.style.bold != 0;
    description.italic = font.style.italic != 0;
    description.underline = font.style.underlined != 0;
    int64_t w = 0, h = 0;
    // When measuring fails, the box covers only the position.
    if (!yt_measure_text(yt_text_measurer(), description, font.height.value, text.wide_text(),
                         static_cast<size_t>(text.length()), w, h))
        return;
    // The size is added in 64 bits and capped at INT32_MAX: position x 100 with width 50 gives
    // 150.
    int64_t x = static_cast<int64_t>(position.m_x) + w, y = static_cast<int64_t>(position.m_y) + h;
    extend(std::min<int64_t>(x, INT32_MAX), std::min<int64_t>(y, INT32_MAX));
}
