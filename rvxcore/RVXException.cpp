/*
 * Copies every field of the base exception: the function and file names as pointers, the line as a
 * number, and the message text into the object's own fixed buffer, so a copy never points at the
 * caller's message.
 */
#include "rvxcore/RVXException.h"

namespace RVXCore {

RVXException::RVXException(const char16_t* text, const char* fn, const char16_t* src, unsigned int ln)
    : function(fn), file(src), line(ln) {
    copyMessage(text);
}

RVXException::RVXException(const RVXException& other)
    : RVXCoreMemory(other), function(other.function), file(other.file), line(other.line) {
    copyMessage(other.message);
}

RVXException& RVXException::operator=(const RVXException& other) {
    if (this != &other) {
        function = other.function;
        file = other.file;
        line = other.line;
        copyMessage(other.message);
    }
    return *this;
}

RVXException::~RVXException() = default;

void RVXException::copyMessage(const char16_t* text) {
    message[0] = 0;
    if (!text) return;
    // A null text leaves an empty message. Longer text is cut at kMessageCapacity - 1 = 511 code
    // units so the terminator always fits.
    unsigned n = 0;
    while (n < kMessageCapacity - 1 && text[n] != 0) ++n;
    for (unsigned i = 0; i < n; ++i) message[i] = text[i];
    message[n] = 0;
}

}  // namespace RVXCore
