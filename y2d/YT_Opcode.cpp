/*
 * Reads one token at a time from a YT_Stream into a NUL-padded buffer and answers questions about
 * it. read_token keeps its place in stage_, so a call that ends in More_Data_Needed can be
 * repeated and carries on from there. The first call on a stream takes the six-byte header; later
 * calls skip white space, classify the first byte, then take either a binary head or keyword
 * characters up to a delimiter.
 */
#include "y2d/YT_Opcode.h"

#include <cstring>

#include "y2d/YT_Stream.h"

bool YT_Opcode::is_delimiter(uint8_t b) {
    return b == 0 || b == 9 || b == 10 || b == 13 || b == 32 || b == '(' || b == ')';
}

bool YT_Opcode::is_keyword(const char* keyword) const {
    return type_ == Extended_Ascii && std::strcmp(token_text(), keyword) == 0;
}

uint32_t YT_Opcode::binary_count() const {
    // A binary head is '{', four count bytes and two id bytes, read little-endian: count bytes 05
    // 01 00 00 give 261.
    if (type_ != Extended_Binary || length_ < 7)
        return 0;
    return static_cast<uint32_t>(token_[1]) | (static_cast<uint32_t>(token_[2]) << 8) |
           (static_cast<uint32_t>(token_[3]) << 16) | (static_cast<uint32_t>(token_[4]) << 24);
}

int YT_Opcode::binary_id() const {
    if (type_ != Extended_Binary || length_ < 7)
        return -1;
    // Id bytes 0x4F 0x01 give 335.
    return token_[5] | (token_[6] << 8);
}

void YT_Opcode::set_token(int type, const void* bytes, int length, int start_depth) {
    if (length < 0)
        length = 0;
    if (length > kMaxTokenLength)
        length = kMaxTokenLength;
    // Clearing all 48 bytes while the length stays within 0..40 keeps the text NUL-terminated.
    std::memset(token_, 0, sizeof token_);
    std::memcpy(token_, bytes, static_cast<size_t>(length));
    length_ = length;
    type_ = type;
    stage_ = 0;
    start_depth_ = start_depth;
}

void YT_Opcode::reset() {
    std::memset(token_, 0, sizeof token_);
    length_ = 0;
    type_ = Single_Byte;
    stage_ = 0;
    start_depth_ = 0;
}

YT_Result::Enum YT_Opcode::skip(YT_Stream& stream) const { return stream.skip_to_depth(start_depth_); }

// Stages: 0 start, 1 first byte, 2 keyword characters, 3 binary head.
YT_Result::Enum YT_Opcode::read_token(YT_Stream& stream, bool option_mode) {
    if (!stream.header_seen) {
        uint8_t head[6];
        YT_TRY(stream.read_bytes(6, head));
        std::memset(token_, 0, sizeof token_);
        std::memcpy(token_, head, 6);
        // The header becomes an extended ASCII token that the factory matches by keyword, and its
        // '(' raises the depth.
        length_ = 6;
        type_ = Extended_Ascii;
        start_depth_ = stream.depth;
        bool newer = std::memcmp(head, "(Y2D V", 6) == 0;
        if (!newer && std::memcmp(head, "(RVX V", 6) != 0)
            return YT_Result::Bad_Header;
        ++stream.depth;
        stream.header_seen = true;
        stream.newer_header = newer;
        return YT_Result::Ok;
    }
    if (stage_ == 0) {
        // The depth before this token's own '(', which is the level skip returns to.
        start_depth_ = stream.depth;
        std::memset(token_, 0, sizeof token_);
        length_ = 0;
        YT_TRY(stream.skip_white_space());
        stage_ = 1;
    }
    if (stage_ == 1) {
        uint8_t b;
        YT_TRY(stream.read_byte(b));
        token_[0] = b;
        length_ = 1;
        if (b == '(') {
            type_ = Extended_Ascii;
            ++stream.depth;
            stage_ = 2;
        } else if (b == ')') {
            stage_ = 0;
            // Outside option mode a ')' is bad data; inside it, the byte is unread and an empty
            // Close_Paren token is returned.
            if (!option_mode)
                return YT_Result::Bad_Data;
            type_ = Close_Paren;
            stream.unread(b);
            length_ = 0;
            token_[0] = 0;
            return YT_Result::Ok;
        } else if (b == '{') {
            type_ = Extended_Binary;
            stage_ = 3;
        } else if (option_mode) {
            type_ = Bare_Keyword;
            stage_ = 2;
        } else {
            type_ = Single_Byte;
            stage_ = 0;
            return YT_Result::Ok;
        }
    }
    if (stage_ == 3) {
        YT_TRY(stream.read_bytes(6, token_ + 1));
        length_ = 7;
        stage_ = 0;
        return YT_Result::Ok;
    }
    for (;;) {
        uint8_t b;
        YT_Result::Enum r = stream.read_byte(b);
        if (r != YT_Result::Ok) {
            // More_Data_Needed keeps stage_ and length_, so the next call appends to the partial
            // keyword; any other failure restarts.
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        if (is_delimiter(b)) {
            token_[length_] = 0;
            // The delimiter stays unread: "(Units 1" yields "(Units" and leaves the space in the
            // input.
            stream.unread(b);
            stage_ = 0;
            return YT_Result::Ok;
        }
        // Only bytes 0x21..0x7A pass, and a 41st byte fails, counting the leading '('.
        if (b < 0x21 || b > 0x7A || length_ >= kMaxTokenLength) {
            stage_ = 0;
            return YT_Result::Bad_Data;  // not a keyword character, or a keyword over 40 bytes
        }
        token_[length_++] = b;
    }
}

int YT_Optioncode::option_id() const {
    // The first matching keyword wins.
    for (int i = 0; i < count_; ++i)
        if (std::strcmp(token_text(), keywords_[i]) == 0)
            return i + 1;
    return 0;
}
