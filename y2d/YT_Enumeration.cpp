/*
 * Defines the four tables of bit values and padded words behind the enumeration records, and the
 * read and write shared by those records. Each record reaches its table through the virtual
 * table(). Values are found by a linear search, and words by exact string comparison. The binary
 * form carries the value as 16 bits under the table's id, while the ASCII form carries the word.
 * Two flags per table decide what happens to a value or a word that the table lacks.
 */
#include "y2d/YT_Enumeration.h"

#include <cstring>
#include <string>

#include "y2d/YT_Binary_Record.h"

namespace {

// The words are padded with spaces to one length per table. Reading compares the whole string,
// padding included.
const YT_Enumeration_Word kBlockMeaning[] = {
    {1, "None     "}, {2, "Seal     "}, {4, "Stamp    "}, {8, "Label    "},
    {16, "Redline  "}, {32, "Reserved1"}, {64, "Reserved2"},
};
const YT_Enumeration_Word kEncryption[] = {
    {1, "None     "}, {2, "Reserved1"}, {4, "Reserved2"}, {8, "Reserved3"},
};
const YT_Enumeration_Word kOrientation[] = {
    {1, "Always_In_Sync  "}, {2, "Always_Different"}, {4, "Decoupled       "},
};
const YT_Enumeration_Word kAlignment[] = {
    {1, "Align_Center      "}, {2, "Align_Title_Block "}, {4, "Align_Top         "},
    {8, "Align_Bottom      "}, {16, "Align_Left        "}, {32, "Align_Right       "},
    {64, "Align_Top_Left    "}, {128, "Align_Top_Right   "}, {256, "Align_Bottom_Left "},
    {512, "Align_Bottom_Right"}, {1024, "Align_None        "},
};

// The count is taken from the array's own size, so a table's length always matches its words.
template <size_t N>
constexpr int count_of(const YT_Enumeration_Word (&)[N]) {
    return static_cast<int>(N);
}

// The search returns the first entry with this value, or null when none has it.
const YT_Enumeration_Word* find_value(const YT_Enumeration_Table& table, int32_t value) {
    for (int i = 0; i < table.count; ++i)
        if (table.words[i].value == value)
            return &table.words[i];
    return nullptr;
}

}  // namespace

// The two flags are refuse_on_write and refuse_unknown_word. Block meaning refuses neither.
// Encryption and orientation refuse unknown words only. Alignment refuses both.
const YT_Enumeration_Table yt_block_meaning_table = {"(BlockMeaning ", 322, kBlockMeaning, count_of(kBlockMeaning),
                                                     false, false};
const YT_Enumeration_Table yt_encryption_table = {"(Encryption ", 323, kEncryption, count_of(kEncryption), false, true};
const YT_Enumeration_Table yt_orientation_table = {"(Orientation ", 325, kOrientation, count_of(kOrientation), false,
                                                   true};
const YT_Enumeration_Table yt_alignment_table = {"(Alignment ", 327, kAlignment, count_of(kAlignment), true, true};

const char* YT_Enumeration_Record::word() const {
    const YT_Enumeration_Word* found = find_value(table(), value);
    return found ? found->word : nullptr;
}

YT_Result::Enum YT_Enumeration_Record::write(YT_Stream& stream) {
    const YT_Enumeration_Table& t = table();
    YT_TRY(stream.flush_pending());
    if (stream.binary_opcodes) {
        // Binary writing checks only that the value fits 16 bits. A value that is in range but not
        // in the table is still written.
        if (value < 0 || value > 0xFFFF)
            return YT_Result::Not_For_This_Object;  // does not fit its 16 bits
        // The size 5 covers the 2-byte id, the 2-byte value and the closing '}'.
        YT_TRY(yt_write_binary_head(stream, 5, t.binary_id));
        YT_TRY(stream.write_uint16(static_cast<uint16_t>(value)));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text(t.keyword));
    const char* w = word();
    // With no word and no refusal, only the keyword and ')' are written, for example
    // "(BlockMeaning )".
    if (w != nullptr)
        YT_TRY(stream.write_ascii_string(w, true));
    else if (t.refuse_on_write)
        return YT_Result::Not_For_This_Object;
    return stream.write_text(")");
}

YT_Result::Enum YT_Enumeration_Record::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    const YT_Enumeration_Table& t = table();
    if (opcode.token_type() == YT_Opcode::Extended_Ascii) {
        if (stage_ == 0) {
            std::string token;
            YT_STAGE(stream.read_ascii_string(40, false, token));
            const YT_Enumeration_Word* match = nullptr;
            // The first word equal to the token wins.
            for (int i = 0; i < t.count && match == nullptr; ++i)
                if (token == t.words[i].word)
                    match = &t.words[i];
            if (match != nullptr)
                value = match->value;
            else if (t.refuse_unknown_word)
                return YT_Result::Not_For_This_Object;
            // Moving to stage 1 before skipping means a resumed call only skips the rest and does
            // not read the word again.
            stage_ = 1;
        }
        YT_STAGE(opcode.skip(stream));
    } else if (opcode.token_type() == YT_Opcode::Extended_Binary) {
        if (stage_ == 0) {
            uint16_t read = 0;
            YT_STAGE(stream.read_uint16(read));
            // Binary reading refuses any value missing from the table, whatever the table's flags
            // say.
            if (find_value(t, read) == nullptr)
                return YT_Result::Not_For_This_Object;
            value = read;
            stage_ = 1;
        }
        YT_STAGE(yt_read_closing_brace(stream));
    } else {
        return YT_Result::Unexpected_Opcode;
    }
    // The stage is reset so the same object can read the next record.
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}
