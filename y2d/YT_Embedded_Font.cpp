/*
 * Reads and writes the Embedded_Font record in both its binary and ASCII forms. Writing first
 * checks the request, privilege and character code, then emits either a sized binary record or
 * parenthesised ASCII text. Reading works as a stage machine: progress_ keeps the stage across
 * calls (begin on entry, settle on each return) and reading_ keeps the state of the byte array
 * being read. This lets a More_Data_Needed return resume at the same step. The first two arrays
 * travel as raw bytes; in ASCII the third travels as hex inside its own parentheses.
 */
#include "y2d/YT_Embedded_Font.h"

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Stream.h"

YT_Result::Enum YT_Embedded_Font::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    // Values out of range are refused after the flush and sync but before any byte of the record
    // is written.
    if ((request & 0xFF) == 0 || privilege < 1 || privilege > 4 || character_code < 1 || character_code > 3)
        return YT_Result::Not_For_This_Object;
    // The size is 21 plus the array bytes. The 21 is 2 for the id, 4 for request, 1 each for
    // privilege and code, 4 for each of the three counts, and 1 for the closing '}'. Arrays of 10,
    // 0 and 5 bytes give 36.
    uint64_t total = 0;
    for (const auto& array : arrays)
        total += array.size();
    // The total is added in 64 bits, so the size check cannot wrap before it compares.
    if (total + 21 > 0x7FFFFFFFu)
        return YT_Result::Bad_Data;
    if (stream.binary_opcodes) {
        YT_TRY(yt_write_binary_head(stream, static_cast<uint32_t>(total + 21), 318));
        YT_TRY(stream.write_int32(request));
        YT_TRY(stream.write_byte(privilege));
        YT_TRY(stream.write_byte(character_code));
        for (const auto& array : arrays)
            YT_TRY(yt_write_counted(stream, array));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(Embedded_Font "));
    YT_TRY(stream.write_ascii_int(request));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_uint(privilege));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_uint(character_code));
    // The first two arrays are written as a decimal count, one space and then the bytes unescaped.
    // The reader relies on exactly that single space.
    for (int i = 0; i < 2; ++i) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_uint(static_cast<uint32_t>(arrays[i].size())));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(yt_write_bytes(stream, arrays[i]));  // as they are
    }
    YT_TRY(stream.write_text(" ("));
    // The third array is written as counted hex inside its own parentheses. The final "))" closes
    // that group and then the record.
    YT_TRY(yt_write_counted_hex(stream, arrays[2]));
    return stream.write_text("))");
}

// Stages: 0 request, 1 privilege, 2 character code, then per array a size,
// a separator and the bytes (3..11; the third array's separator is its '('),
// 12 end.
YT_Result::Enum YT_Embedded_Font::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    progress_.begin(stream);
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        int stage = progress_.stage;
        if (stage == 0) {
            r = binary ? stream.read_int32(request) : stream.read_ascii_int(request);
        } else if (stage == 1 || stage == 2) {
            uint8_t& target = stage == 1 ? privilege : character_code;
            if (binary) {
                r = stream.read_byte(target);
            } else {
                uint16_t n = 0;
                // The ASCII value is read as 16 bits and only its low byte is kept, so 300 would
                // become 44.
                r = stream.read_ascii_uint16(n);
                target = static_cast<uint8_t>(n);
            }
        } else if (stage >= 3 && stage <= 11) {
            // Per array three steps: size, separator, bytes. In ASCII the
            // separator of the first two is the one space written before the
            // raw bytes; the third array opens its own parenthesis first.
            int array = (stage - 3) / 3, step = (stage - 3) % 3;
            // Stages 3 to 5 belong to array 0, 6 to 8 to array 1 and 9 to 11 to array 2. For the
            // third ASCII array, step 0 reads '(' and step 1 the size. Every other array reads its
            // size at step 0. In binary, step 1 matches no branch, leaves r at Ok and just
            // advances.
            bool third_ascii = !binary && array == 2;
            if ((step == 0 && !third_ascii) || (step == 1 && third_ascii)) {
                r = reading_.read_size(opcode, stream, binary);
            } else if (step == 0) {
                uint8_t b = 0;
                // White space is allowed before the third array's '('. The parenthesis is then
                // counted in stream.depth.
                r = stream.skip_white_space();
                if (r == YT_Result::Ok)
                    r = stream.read_byte(b);
                if (r == YT_Result::Ok && b != '(')
                    r = YT_Result::Bad_Data;
                if (r == YT_Result::Ok)
                    ++stream.depth;
            } else if (step == 1 && !binary) {
                uint8_t b = 0;
                r = stream.read_byte(b);
                // Exactly one space must separate the count from the raw bytes.
                if (r == YT_Result::Ok && b != ' ')
                    r = YT_Result::Bad_Data;
            } else if (step == 2) {
                // Only the third ASCII array is hex; every binary array and the first two ASCII
                // arrays are raw.
                YT_Byte_Field::Encoding encoding = third_ascii ? YT_Byte_Field::Hex : YT_Byte_Field::Raw;
                r = reading_.read_into(stream, encoding, arrays[array]);
            }
        } else if (stage == 12) {
            r = yt_read_record_end(opcode, stream, binary);
            if (r == YT_Result::Ok) {
                materialized = true;
                return progress_.settle(r);
            }
        } else {
            r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            // On More_Data_Needed the partial array state is kept so the next call can continue
            // it. Any other result discards it.
            if (r != YT_Result::More_Data_Needed)
                reading_.reset();
            return progress_.settle(r);
        }
        ++progress_.stage;
    }
}

YT_Result::Enum YT_Embedded_Font::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Any partial array state is dropped before the record is skipped.
    reading_.reset();
    return progress_.skip(opcode, stream);
}
