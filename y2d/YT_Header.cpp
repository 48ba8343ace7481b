/*
 * Reads and writes three stream-level records: the opening version header, the end-of-stream
 * record and the compression marker. The header reader parses a two-digit major and minor version
 * into the current attribute state, and older streams also use that version to pick a colour map.
 * The writer builds the version text from stream.version().
 */
#include "y2d/YT_Header.h"
#include "y2d/YT_Font.h"

#include "y2d/YT_Color.h"
#include "y2d/YT_Compression.h"
#include "y2d/YT_Stream.h"

namespace {

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

YT_Result::Enum YT_Header::read_operands(const YT_Opcode&, YT_Stream& stream) {
    uint8_t v[6];
    YT_TRY(stream.read_bytes(6, v));
    // Exactly six raw bytes of the form DD.DD) are accepted; anything else is Bad_Header. For
    // example, "00.55)" gives major 0, minor 55 and version 55.
    if (!is_digit(v[0]) || !is_digit(v[1]) || v[2] != '.' || !is_digit(v[3]) || !is_digit(v[4]) || v[5] != ')')
        return YT_Result::Bad_Header;
    major = (v[0] - '0') * 10 + (v[1] - '0');
    minor = (v[3] - '0') * 10 + (v[4] - '0');
    stream.current_state().major_version = major;
    stream.current_state().minor_version = minor;
    --stream.depth;
    // Versions below 38, such as 36 from "00.36)", load the colour map built for that version and
    // mark it dirty.
    if (major * 100 + minor < 38) {
        // Old streams index the palette of their own version.
        stream.current_state().get<YT_Color_Map>().assign(YT_Color_Map(major * 100 + minor));
        stream.current_state().dirty |= YT_Attribute_State::Color_Map_Bit;
    }
    // The versions are already stored when a version of 600 or more is refused for a stream
    // without newer_header, and the record is then not materialized.
    if (!stream.newer_header && major * 100 + minor >= 600)
        return YT_Result::Header_Version_Mismatch;
    materialized = true;
    return YT_Result::Ok;
}

// The header always goes out raw: a compressed section may only follow it.
YT_Result::Enum YT_Header::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    int version = stream.version();
    if (version < 42) {
        // Streams of this age carry no font record before their first text:
        // the reader assumes an undefined font, and the writer asks for courier.
        YT_Font undefined;
        undefined.name.value = YT_Dual_String("undefined_font");
        stream.current_state().get<YT_Font>() = undefined;
        stream.current_state().dirty |= YT_Attribute_State::Font_Bit;
        YT_Font courier;
        courier.name.value = YT_Dual_String("courier");
        stream.desired_state.get<YT_Font>() = courier;
        stream.desired_state.dirty |= YT_Attribute_State::Font_Bit;
    }
    // A 12-character template plus a zero byte that is never written; from version 600 the prefix
    // becomes Y2D.
    char text[13] = {'(', 'R', 'V', 'X', ' ', 'V', 0, 0, '.', 0, 0, ')', 0};
    if (version >= 600) {
        text[1] = 'Y';
        text[2] = '2';
        text[3] = 'D';
    }
    // A negative version is written as 0, and only the last four digits are kept. For example, 600
    // gives "(Y2D V06.00)" and 55 gives "(RVX V00.55)".
    unsigned v = static_cast<unsigned>(version < 0 ? 0 : version);
    text[6] = static_cast<char>('0' + (v / 1000) % 10);
    text[7] = static_cast<char>('0' + (v / 100) % 10);
    text[9] = static_cast<char>('0' + (v / 10) % 10);
    text[10] = static_cast<char>('0' + v % 10);
    return stream.write_out(12, text);
}

YT_Result::Enum YT_End_Of_Stream::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Only the extended ASCII form is accepted, and its body is skipped.
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    YT_TRY(opcode.skip(stream));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_End_Of_Stream::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    return stream.write_text("(EndOfRVX)\r\n");
}

YT_Result::Enum YT_Compression::read_operands(const YT_Opcode& opcode, YT_Stream&) {
    // Only the binary form is accepted, and no operands are read here.
    if (opcode.token_type() != YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Compression::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    return yt_write_compression_marker(stream, id_);
}
