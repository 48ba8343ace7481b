/*
 * Holds an owned heap copy of a byte run with its length and encoding tag. Constructors, copy and
 * assignment all go through setData, which copies before freeing, so a buffer can be set from its
 * own bytes. textOf turns the bytes into a string up to the first zero.
 */
#include "imra/StringBuffer.h"

#include <cstring>
#include <new>

namespace Imra {

StringBuffer::StringBuffer() : _length(0), _bytes(nullptr), _encoding(kAscii) {}

// Members start empty so that setData's delete[] acts on a null pointer.
StringBuffer::StringBuffer(int32_t length, const void* bytes, int32_t encoding)
    : _length(0), _bytes(nullptr), _encoding(kAscii) {
    setData(length, bytes, encoding);
}

StringBuffer::StringBuffer(const StringBuffer& other) : _length(0), _bytes(nullptr), _encoding(kAscii) {
    setData(other._length, other._bytes, other._encoding);
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
    assign(other);
    return *this;
}

StringBuffer::~StringBuffer() { delete[] _bytes; }

const char* StringBuffer::getBytes() const { return _bytes; }

int32_t StringBuffer::getLength() const { return _length; }

int32_t StringBuffer::getEncoding() const { return _encoding; }

void StringBuffer::setData(int32_t length, const void* bytes, int32_t encoding) {
    // Copy first: BYTES may point into this buffer's own array.
    char* copy = nullptr;
    // A zero or negative length, or null bytes, leaves the buffer empty, as does a failed
    // allocation.
    if (length > 0 && bytes != nullptr) {
        copy = new (std::nothrow) char[length];
        if (copy != nullptr)
            std::memcpy(copy, bytes, static_cast<size_t>(length));
    }
    delete[] _bytes;
    _bytes = copy;
    _length = copy != nullptr ? length : 0;
    _encoding = encoding;
}

void StringBuffer::assign(const StringBuffer& other) {
    if (&other != this)
        setData(other._length, other._bytes, other._encoding);
}

// Three zero bytes count as empty, as does a zero length.
bool StringBuffer::isEmpty() const {
    if (_length <= 0 || _bytes == nullptr)
        return true;
    for (int32_t i = 0; i < _length; ++i) {
        if (_bytes[i] != 0)
            return false;
    }
    return true;
}

bool StringBuffer::operator!=(const StringBuffer& other) const {
    if (_encoding != other._encoding || _length != other._length)
        return true;
    if (_bytes == nullptr || other._bytes == nullptr)
        return true;
    return std::memcmp(_bytes, other._bytes, static_cast<size_t>(_length)) != 0;
}

AsciiStringBuffer::AsciiStringBuffer(const char* text) { assignText(text); }

void AsciiStringBuffer::assignText(const char* text) {
    if (text == nullptr) {
        setData(0, nullptr, kAscii);
        return;
    }
    // The terminator is counted: "ab" gives length 3.
    setData(static_cast<int32_t>(std::strlen(text) + 1), text, kAscii);
}

std::string textOf(const StringBuffer& buffer) {
    const char* bytes = buffer.getBytes();
    if (bytes == nullptr)
        return std::string();
    const size_t length = static_cast<size_t>(buffer.getLength());
    const void* zero = std::memchr(bytes, 0, length);
    // Without a zero byte the whole length is taken; the bytes "ab" followed by a zero give "ab".
    return std::string(bytes, zero != nullptr ? static_cast<const char*>(zero) - bytes : length);
}

}  // namespace Imra
