#pragma once

// UTF-8 <-> UTF-16 conversion shared by the host and user-interface layers.
// Decoding never reads past its input and turns invalid or overlong
// sequences into U+FFFD; a surrogate pair becomes one 4-byte sequence.

#include <string>

namespace vexplatform {

std::u16string toUtf16(const std::string& utf8);
std::string toUtf8(const std::u16string& utf16);
std::string toUtf8(const char16_t* utf16);  // null gives ""

// Copies TEXT with its terminating zero into a buffer of CAPACITY units;
// false (and an empty buffer when CAPACITY > 0) when it does not fit.
bool copyToBuffer(const std::u16string& text, char16_t* buffer, size_t capacity);
bool copyToBuffer(const std::string& text, char* buffer, size_t capacity);

// Overwrites the characters before the string is dropped (secrets).
void wipe(std::u16string& text);
void wipe(std::string& text);

}  // namespace vexplatform
