/*
 * Reads and writes pen-pattern records in binary or ASCII, and the four pen-pattern switches,
 * which exist only in ASCII. write_if_changed compares the pattern with the copy held in the
 * stream's current attribute state and writes only when they differ, then stores itself there.
 * read_operands is a staged loop driven by progress_. Between calls, map_token_, map_record_ and
 * map_reader_ hold a half-read colour map, and a hard failure or skip_operands clears them. The
 * switches record keeps its own stage_ index.
 */
#include "y2d/YT_Pen_Pattern.h"

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Stream.h"

// Copies only the pattern's data; progress_ and the colour-map readers are not copied, so a copy
// does not take over a half-finished read.
YT_Pen_Pattern& YT_Pen_Pattern::operator=(const YT_Pen_Pattern& other) {
    if (this != &other) {
        materialized = other.materialized;
        number = other.number;
        parameter = other.parameter;
        has_color_map = other.has_color_map;
        color_map = other.color_map;
    }
    return *this;
}

bool YT_Pen_Pattern::equals(const YT_Object& other) const {
    const auto* same = dynamic_cast<const YT_Pen_Pattern*>(&other);
    // The colour map is compared only when this pattern has one, so two patterns without maps are
    // equal whatever their entry vectors hold.
    return same != nullptr && other.class_code() == YT_Class_Code::Pen_Pattern && same->number == number &&
           same->parameter == parameter && same->has_color_map == has_color_map &&
           (!has_color_map || same->color_map == color_map);
}

YT_Result::Enum YT_Pen_Pattern::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    // The pen-pattern bit is marked dirty even when nothing is written.
    current.dirty |= YT_Attribute_State::Pen_Pattern_Bit;
    YT_Pen_Pattern& now = current.get<YT_Pen_Pattern>();
    if (equals(now))
        return YT_Result::Ok;
    YT_TRY(write(stream));
    now = *this;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Pen_Pattern::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    if (number < 1 || number > 112)
        return YT_Result::Not_For_This_Object;
    if (has_color_map && (color_map.empty() || color_map.size() > 256))
        return YT_Result::Bad_Data;  // its count byte would read back as 256
    bool with_parameter = has_parameter(number);
    if (stream.binary_opcodes) {
        // The 8 covers the two-byte id, the four-byte number, the flag byte and the closing brace.
        // A parameter adds 4, and a map adds a count byte plus 4 per entry: pattern 3 with a
        // two-entry map gives 12 + 4*2 + 1 = 21.
        uint32_t length = (with_parameter ? 12 : 8) + (has_color_map ? 4 * static_cast<uint32_t>(color_map.size()) + 1 : 0);
        YT_TRY(yt_write_binary_head(stream, length, kBinaryId));
        YT_TRY(stream.write_int32(number));
        if (with_parameter)
            YT_TRY(stream.write_uint32(parameter));
        YT_TRY(stream.write_byte(has_color_map ? '1' : '0'));
        if (has_color_map)
            YT_TRY(yt_write_map_entries(stream, color_map));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(PenPattern "));
    YT_TRY(stream.write_ascii_int(number));
    YT_TRY(stream.write_byte(' '));
    if (with_parameter) {
        YT_TRY(stream.write_ascii_uint(parameter));
        YT_TRY(stream.write_byte(' '));
    }
    YT_TRY(stream.write_byte(has_color_map ? '1' : '0'));
    if (has_color_map) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(yt_write_image_color_map(stream, color_map));
    }
    return stream.write_text(" )");
}

// Stages: 0 number, 1 parameter, 2 map flag, 3 map token (ASCII), 4 map, 5 end.
YT_Result::Enum YT_Pen_Pattern::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary && opcode.binary_id() == kBinaryId;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    progress_.begin(stream);
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (progress_.stage) {
        case 0:
            // Numbers outside 1..112 stop the read. For 6..112, the extra increment here and the
            // one after the switch together skip the parameter stage.
            r = binary ? stream.read_int32(number) : stream.read_ascii_int(number);
            if (r == YT_Result::Ok && (number < 1 || number > 112))
                r = YT_Result::Not_For_This_Object;
            if (r == YT_Result::Ok && !has_parameter(number))
                ++progress_.stage;
            break;
        case 1: r = binary ? stream.read_uint32(parameter) : stream.read_ascii_uint(parameter); break;
        case 2: {
            int32_t flag = 0;
            if (binary) {
                uint8_t b = 0;
                r = stream.read_byte(b);
                flag = b == '1';
            } else {
                r = stream.read_ascii_int(flag);
            }
            has_color_map = r == YT_Result::Ok && flag == 1;
            color_map.clear();
            // Resulting jumps: binary with a map goes to stage 4, either form without a map goes
            // to 5, and ASCII with a map goes to 3 to find the nested colour-map record.
            if (r == YT_Result::Ok && (!has_color_map || binary))
                ++progress_.stage;  // no nested record to find
            if (r == YT_Result::Ok && !has_color_map)
                ++progress_.stage;
            break;
        }
        case 3:
            r = map_token_.read_token(stream, false);
            if (r == YT_Result::Ok) {
                // The token must name a colour-map record; it is kept so that stage 4 can pass it
                // to that record's read_operands.
                map_record_.reset(yt_create_image_color_map(map_token_));
                if (!map_record_)
                    r = YT_Result::Bad_Data;  // no colour map where one belongs
            }
            break;
        case 4:
            if (binary) {
                // Binary entries go straight into color_map through map_reader_. In ASCII the
                // nested record reads its own operands, and its entries are copied out afterwards.
                r = map_reader_.read(stream, color_map);
            } else {
                r = map_record_->read_operands(map_token_, stream);
                if (r == YT_Result::Ok)
                    yt_image_color_map_entries(*map_record_, color_map);
            }
            break;
        case 5:
            r = yt_read_record_end(opcode, stream, binary);
            if (r == YT_Result::Ok) {
                map_record_.reset();
                materialized = true;
                return progress_.settle(r);
            }
            break;
        default: r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            // More_Data_Needed keeps the half-read map so the next call carries on at the same
            // stage; any other failure discards it.
            if (r != YT_Result::More_Data_Needed) {
                map_reader_.reset();
                map_token_.reset();
                map_record_.reset();
            }
            return progress_.settle(r);
        }
        ++progress_.stage;
    }
}

YT_Result::Enum YT_Pen_Pattern::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    map_reader_.reset();
    map_record_.reset();
    return progress_.skip(opcode, stream);
}

// ---------------------------------------------------------------------------

bool YT_Pen_Pattern_Options::equals(const YT_Object& other) const {
    const auto* same = dynamic_cast<const YT_Pen_Pattern_Options*>(&other);
    if (same == nullptr || other.class_code() != YT_Class_Code::Pen_Pattern_Options)
        return false;
    for (int i = 0; i < 4; ++i)
        if (same->switches[i] != switches[i])
            return false;
    return true;
}

YT_Result::Enum YT_Pen_Pattern_Options::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    // Always written as ASCII whatever stream.binary_opcodes says, matching read_operands, which
    // accepts only the ASCII form.
    YT_TRY(stream.write_text("(PenPat_Options "));
    for (bool on : switches)
        YT_TRY(stream.write_text(on ? "1 " : "0 "));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Pen_Pattern_Options::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    while (stage_ < 4) {
        int32_t value = 0;
        YT_STAGE(stream.read_ascii_int(value));
        // stage_ is the index of the next switch, so a read that stops for more data resumes at
        // that switch; any non-zero value sets it.
        switches[stage_] = value != 0;
        ++stage_;
    }
    YT_STAGE(opcode.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Pen_Pattern_Options::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    stage_ = 0;
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}
