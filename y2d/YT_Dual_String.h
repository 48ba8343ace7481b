#pragma once

// Text of records, names and file names, held as 8-bit ASCII (form 1) or as
// UTF-16 (form 2). Its encodings in a stream are written and read by
// YT_Stream (write_dual_string, read_dual_string).

#include <cstddef>
#include <string>

#include "y2d/YT_Result.h"

class YT_Dual_String {
public:
    enum Form { None = 0, Ascii = 1, Wide = 2 };

    YT_Dual_String() = default;
    // Throws Improper_Use when a byte is 0x80 or above. Null gives an empty value.
    YT_Dual_String(const char* text);
    YT_Dual_String(const char* text, size_t length);
    // Held as form 1 when every character is at most 127.
    YT_Dual_String(const char16_t* text);
    YT_Dual_String(const char16_t* text, size_t length);
    YT_Dual_String(const YT_Dual_String& other) = default;
    YT_Dual_String& operator=(const YT_Dual_String& other) = default;
    YT_Dual_String(YT_Dual_String&& other) = default;
    YT_Dual_String& operator=(YT_Dual_String&& other) = default;

    int form() const { return form_; }
    int length() const { return static_cast<int>(length_); }
    bool is_ascii() const { return form_ == Ascii; }
    bool empty() const { return length_ == 0; }

    // The text in the asked width, zero-terminated. A form-2 value asked for
    // 8-bit text gives '?' for characters above 127.
    const char* ascii_text() const;
    const char16_t* wide_text() const;

    // Case-sensitive by default between two values, case-insensitive by
    // default against a C string.
    bool equals(const YT_Dual_String& other, bool case_sensitive = true) const;
    bool equals(const char* text, bool case_sensitive = false) const;
    bool operator==(const YT_Dual_String& other) const { return equals(other, true); }
    bool operator!=(const YT_Dual_String& other) const { return !equals(other, true); }

    void set_ascii(std::string text);   // no check: the caller holds 7-bit text
    void set_wide(std::u16string text); // narrowed when every character is at most 127

private:
    // Holds TEXT, which has a character above 127, as form 2.
    void hold_wide(std::u16string text);

    int form_ = None;
    size_t length_ = 0;
    // One of the two is the value; the other is filled on demand.
    mutable std::string ascii_;
    mutable std::u16string wide_;
    mutable bool have_ascii_ = false;
    mutable bool have_wide_ = false;
};
