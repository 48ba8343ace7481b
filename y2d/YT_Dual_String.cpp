/*
 * Holds text in 8-bit or UTF-16 form, using the narrow form whenever every character is at most
 * 127. The other width is filled on demand in mutable caches. Every setter ends in set_ascii or
 * hold_wide, which set form_ and length_ and clear the cache of the other width. Comparisons check
 * form and length first, and when case-insensitive they fold only A to Z.
 */
#include "y2d/YT_Dual_String.h"

#include <algorithm>
#include <cstring>

namespace {

size_t wide_length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Only A to Z are folded; every other character, including those above 127, is left as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

YT_Dual_String::YT_Dual_String(const char* text) : YT_Dual_String(text, text ? std::strlen(text) : 0) {}

YT_Dual_String::YT_Dual_String(const char* text, size_t length) {
    if (text == nullptr)
        return;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            throw YT_Result::Improper_Use;
    set_ascii(std::string(text, length));
}

YT_Dual_String::YT_Dual_String(const char16_t* text)
    : YT_Dual_String(text, text ? wide_length(text) : 0) {}

YT_Dual_String::YT_Dual_String(const char16_t* text, size_t length) {
    if (text == nullptr)
        return;
    // Seven-bit text is held as form 1 without a wide copy.
    if (std::any_of(text, text + length, [](char16_t c) { return c > 127; }))
        hold_wide(std::u16string(text, length));
    else
        set_ascii(std::string(text, text + length));
}

void YT_Dual_String::set_ascii(std::string text) {
    form_ = Ascii;
    length_ = text.size();
    ascii_ = std::move(text);
    have_ascii_ = true;
    // The cleared wide copy is rebuilt from ascii_ by wide_text when it is asked for.
    wide_.clear();
    have_wide_ = false;
}

void YT_Dual_String::set_wide(std::u16string text) {
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 127; }))
        hold_wide(std::move(text));
    else
        set_ascii(std::string(text.begin(), text.end()));
}

void YT_Dual_String::hold_wide(std::u16string text) {
    form_ = Wide;
    length_ = text.size();
    wide_ = std::move(text);
    have_wide_ = true;
    ascii_.clear();
    have_ascii_ = false;
}

const char* YT_Dual_String::ascii_text() const {
    if (!have_ascii_) {
        ascii_.clear();
        ascii_.reserve(wide_.size());
        for (char16_t c : wide_)
            ascii_.push_back(c > 127 ? '?' : static_cast<char>(c));
        have_ascii_ = true;
    }
    return ascii_.c_str();
}

const char16_t* YT_Dual_String::wide_text() const {
    if (!have_wide_) {
        // Each byte widens to the code unit of the same value.
        wide_.assign(ascii_.begin(), ascii_.end());
        have_wide_ = true;
    }
    return wide_.c_str();
}

bool YT_Dual_String::equals(const YT_Dual_String& other, bool case_sensitive) const {
    // An empty default value counts as form 1, so it equals an empty ASCII value.
    int a = form_ == None ? Ascii : form_;
    int b = other.form_ == None ? Ascii : other.form_;
    if (a != b || length_ != other.length_)
        return false;
    if (a == Ascii) {
        const char* x = ascii_text();
        const char* y = other.ascii_text();
        for (size_t i = 0; i < length_; ++i)
            if (case_sensitive ? x[i] != y[i] : lower(x[i]) != lower(y[i]))
                return false;
        return true;
    }
    // Both values are form 2 here, so wide_ holds each one's text directly.
    for (size_t i = 0; i < length_; ++i) {
        char16_t x = wide_[i], y = other.wide_[i];
        if (case_sensitive ? x != y : lower(x) != lower(y))
            return false;
    }
    return true;
}

bool YT_Dual_String::equals(const char* text, bool case_sensitive) const {
    size_t n = text ? std::strlen(text) : 0;
    // A null TEXT acts as the empty string, and a form-2 value never equals 8-bit text.
    if (form_ == Wide || n != length_)
        return false;
    const char* x = ascii_text();
    for (size_t i = 0; i < n; ++i)
        if (case_sensitive ? x[i] != text[i] : lower(x[i]) != lower(text[i]))
            return false;
    return true;
}
