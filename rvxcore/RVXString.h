#pragma once

#include <cstddef>
#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"

namespace RVXCore {

// Heap-held wide text in UTF-16 code units, built from wide text or from
// UTF-8 bytes. The class also carries the static text encoders of the core:
// UTF-8, Base64 (standard and compact alphabets), XML escaping, and the
// locale-independent number helpers.
//
// Static encoders take and return sizes in bytes (Base64: characters). A null
// output pointer turns a call into a size query.
class RVXString {
public:
    RVXString();
    RVXString(const RVXString& other);
    RVXString(const char* utf8);
    RVXString(const char16_t* text);
    ~RVXString();

    RVXString& operator=(const RVXString& other);
    void assign(const RVXString& other);
    void assign(const char* utf8, size_t bytes);
    void assign(const char* utf8);
    void assign(const char16_t* text);

    void append(const RVXString& other);
    void append(const char* utf8);
    void append(const char16_t* text);

    // Empties the string and frees its buffer.
    void destroy();

    // Code-unit order: unsigned 16-bit comparison, shorter prefix first.
    bool operator==(const RVXString& other) const;
    bool operator!=(const char16_t* text) const;
    bool operator<(const RVXString& other) const;

    // The text, or null when the string is empty.
    const char16_t* chars() const { return _length ? _text : nullptr; }
    // Bytes of the text (two per code unit), terminator not counted.
    size_t bytes() const { return static_cast<size_t>(_length) * 2; }
    // Code units of the text, terminator not counted.
    uint32_t length() const { return _length; }

    // UTF-8 form into BUFFER of SIZE bytes; returns the bytes written without
    // the terminator. An empty string writes nothing and returns 0.
    size_t getUTF8(char* buffer, size_t size) const;
    // UTF-8 form, zero-terminated, in a new buffer allocated with new char[];
    // the caller frees it with delete[]. Returns the bytes without terminator.
    size_t getUTF8(char** out) const;

    // UTF-8 to UTF-16, never reading past IN_BYTES; invalid, overlong and
    // truncated sequences and encoded surrogates become U+FFFD. OUT needs
    // room for the text and a zero terminator. Returns the bytes of text.
    static size_t DecodeUTF8(const char* in, size_t inBytes, char16_t* out, size_t outBytes);
    // UTF-16 to UTF-8: a surrogate pair becomes one 4-byte sequence, a lone
    // surrogate U+FFFD. OUT needs room for a zero terminator; the result and
    // the size query do not count it.
    static size_t EncodeUTF8(const char16_t* in, size_t inBytes, char* out, size_t outBytes);
    // Base64; STANDARD false selects the compact alphabet ('_' for 63, no
    // padding). Writes no terminator.
    static size_t EncodeBase64(const void* in, size_t inBytes, char* out, size_t outChars, bool standard);
    // XML escaping of UTF-8 bytes (zero bytes dropped, bytes >= 0x80 passed
    // through) or of UTF-16 text (ends at a zero unit). The five markup
    // characters become entities, tab, line feed and carriage return
    // character references, and characters that XML 1.0 forbids U+FFFD.
    // Zero-length input writes nothing and returns 0. OUT must hold at least
    // IN_BYTES and the escaped text with its terminator.
    static size_t EncodeXML(const char* in, size_t inBytes, char* out, size_t outBytes);
    static size_t EncodeXML(const char16_t* in, size_t inBytes, char16_t* out, size_t outBytes);
    // [-]digits[separator digits][e|E[sign]digits], where the separator is any
    // one character; huge exponents saturate to infinity or zero.
    static double StringToDouble(const char* text);
    // Turns the separator in digit-separator-digit patterns into '.'.
    static char16_t* RepairDecimalSeparator(char16_t* text);

private:
    void _store(const void* data, size_t bytes, bool utf8);
    void _append(const void* data, size_t bytes, bool utf8);

    char16_t* _text = nullptr;
    uint32_t _capacity = 0;
    uint32_t _length = 0;
};

}  // namespace RVXCore
