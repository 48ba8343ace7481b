#pragma once

#include <cstdint>
#include <string>

namespace Imra {

// A counted run of bytes carrying a text or a file name, with a tag telling
// how the bytes are encoded. Texts count their terminating zero in the
// length. The tag is copied and compared but never interpreted here.
class StringBuffer {
public:
    // Encoding tags.
    static constexpr int32_t kAscii = 0;  // the library's own texts
    static constexpr int32_t kWide = 2;   // UTF-16 code units
    static constexpr int32_t kAnsi = 4;   // the system's multibyte code page

    StringBuffer();
    StringBuffer(int32_t length, const void* bytes, int32_t encoding);
    StringBuffer(const StringBuffer& other);
    StringBuffer& operator=(const StringBuffer& other);
    virtual ~StringBuffer();

    virtual const char* getBytes() const;
    virtual int32_t getLength() const;
    virtual int32_t getEncoding() const;
    // Replaces the content by a copy. When the copy cannot be allocated the
    // buffer is left empty (length 0, no bytes) without an error.
    virtual void setData(int32_t length, const void* bytes, int32_t encoding);
    virtual void assign(const StringBuffer& other);
    // True when there is nothing, or nothing but zero bytes.
    virtual bool isEmpty() const;

    // True when the encodings or lengths differ, either side holds no bytes,
    // or any byte differs.
    bool operator!=(const StringBuffer& other) const;

private:
    int32_t _length;
    char* _bytes;
    int32_t _encoding;
};

// A StringBuffer made from a zero-terminated C text: its bytes with the
// terminating zero, encoding 0.
class AsciiStringBuffer : public StringBuffer {
public:
    explicit AsciiStringBuffer(const char* text);

    virtual void assignText(const char* text);
};

// The bytes of BUFFER up to its first zero, as a C++ string.
std::string textOf(const StringBuffer& buffer);

}  // namespace Imra
