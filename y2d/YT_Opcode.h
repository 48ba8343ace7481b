#pragma once

// The token of one opcode and the opcode factory.
//
// Token forms on the wire:
//   single byte      one byte other than '(', '{', ')' and white space;
//   extended ASCII   '(' keyword, ended by a delimiter that stays in the input;
//   extended binary  '{' count:u32le id:u16le ... '}'  (5 + count bytes in all);
//   header           "(RVX V" or "(Y2D V" as the first six bytes of a stream.

#include <cstdint>

#include "y2d/YT_Object.h"

class YT_Attribute_State;

class YT_Opcode {
public:
    enum Type { Single_Byte = 0, Extended_Ascii = 1, Extended_Binary = 2, Bare_Keyword = 3, Close_Paren = 4 };
    static constexpr int kMaxTokenLength = 40;

    YT_Opcode() = default;
    virtual ~YT_Opcode() = default;

    virtual int start_depth() const { return start_depth_; }
    virtual int token_length() const { return length_; }
    virtual const char* token_text() const { return reinterpret_cast<const char*>(token_); }
    virtual int token_type() const { return type_; }
    // Skips the rest of an extended ASCII record, its ')' included.
    virtual YT_Result::Enum skip(YT_Stream& stream) const;

    // Reads the next token; resumable after More_Data_Needed.
    YT_Result::Enum read_token(YT_Stream& stream, bool option_mode);
    // Creates the object of the token just read (null with a result when none).
    YT_Object* create_object(YT_Attribute_State& state, YT_Stream& stream, YT_Result::Enum& result) const;

    static bool is_delimiter(uint8_t byte);

    // The token is the single byte BYTE, or the extended ASCII KEYWORD.
    bool is_byte(uint8_t byte) const { return type_ == Single_Byte && token_[0] == byte; }
    bool is_keyword(const char* keyword) const;

    // The first byte of a single-byte token.
    uint8_t opcode_byte() const { return token_[0]; }
    // Count and id of an extended binary token.
    uint32_t binary_count() const;
    int binary_id() const;

    // Sets the token directly (writers and tests).
    void set_token(int type, const void* bytes, int length, int start_depth = 0);
    void reset();

private:
    uint8_t token_[kMaxTokenLength + 8] = {};
    int length_ = 0;
    int type_ = Single_Byte;
    int stage_ = 0;
    int start_depth_ = 0;
};

// A token read in option mode. option_id answers the option's number (1
// upward in the owner's order) or 0 when the keyword is not one of KEYWORDS.
class YT_Optioncode : public YT_Opcode {
public:
    YT_Optioncode(const char* const* keywords, int count) : keywords_(keywords), count_(count) {}
    virtual int option_id() const;

private:
    const char* const* keywords_;
    int count_;
};

// Reader statistics: occurrences and bytes per opcode index (0..368).
class YT_Opcode_Statistics {
public:
    static constexpr int kIndexCount = 369;
    static constexpr int kUnknownAscii = 292;
    static constexpr int kUnknownBinary = 302;

    int64_t previous_start = 0;
    int previous_index = -1;
    int32_t counts[kIndexCount] = {};
    int64_t bytes[kIndexCount] = {};

    void record(int index, int64_t start);
    // Name of an index ("" for indices without an opcode).
    static const char* name(int index);
};
