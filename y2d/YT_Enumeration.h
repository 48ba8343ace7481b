#pragma once

// The four enumeration records: block meaning, encryption, orientation and
// alignment. Each holds one value out of a table of bit values with words.
//
//   binary  '{' 5:u32 id:u16 value:u16 '}'                      (10 bytes)
//   ASCII   "(Alignment 'Align_None        ')"  the word with its padding

#include "y2d/YT_Object.h"

struct YT_Enumeration_Word {
    int32_t value;
    const char* word;  // all words of one class have one length
};

struct YT_Enumeration_Table {
    const char* keyword;  // '(' included, with its trailing space
    uint16_t binary_id;
    const YT_Enumeration_Word* words;
    int count;
    bool refuse_on_write;      // a value outside the table cannot be written
    bool refuse_unknown_word;  // an unknown word is refused, else the value stays
};

class YT_Enumeration_Record : public YT_Object {
public:
    int32_t value;

    explicit YT_Enumeration_Record(int32_t initial) : value(initial) {}
    virtual const YT_Enumeration_Table& table() const = 0;
    // The word of the value, or null when the value is not in the table.
    const char* word() const;
    bool differs(const YT_Enumeration_Record& other) const { return value != other.value; }

    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
};

extern const YT_Enumeration_Table yt_block_meaning_table;
extern const YT_Enumeration_Table yt_encryption_table;
extern const YT_Enumeration_Table yt_orientation_table;
extern const YT_Enumeration_Table yt_alignment_table;

// One line per class: name, table, default value.
#define YT_ENUMERATION_RECORDS(X)                                                        \
    X(Block_Meaning, yt_block_meaning_table, 1) X(Encryption, yt_encryption_table, 1)   \
    X(Orientation, yt_orientation_table, 1) X(Alignment, yt_alignment_table, 1024)

#define YT_DECLARE_ENUMERATION(name, table_name, initial)                                            \
    class YT_##name : public YT_Record<YT_##name, YT_Enumeration_Record, YT_Class_Code::name,        \
                                       YT_Category::Definition, YT_Handler_Index::name> {            \
    public:                                                                                         \
        explicit YT_##name(int32_t v = initial) : YT_Record(v) {}                                   \
        const YT_Enumeration_Table& table() const override { return table_name; }                   \
    };
YT_ENUMERATION_RECORDS(YT_DECLARE_ENUMERATION)
#undef YT_DECLARE_ENUMERATION
