#pragma once

#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"

namespace RVXCore {

// Base of the exception family thrown by RVXCore and the toolkits built on
// it. Thrown by value, caught by reference. The message is copied into the
// object (at most 511 code units); the function name and the file name are
// only referenced and must be string literals.
class RVXException : public RVXCoreMemory {
public:
    static constexpr unsigned kMessageCapacity = 512;

    RVXException(const char16_t* message, const char* function, const char16_t* file, unsigned int line);
    RVXException(const RVXException& other);
    RVXException& operator=(const RVXException& other);
    virtual ~RVXException();

    // Name of the most derived class, for example u"RVXIOException".
    virtual const char16_t* type() const = 0;

    char16_t message[kMessageCapacity];
    const char* function;
    const char16_t* file;
    uint32_t line;

private:
    void copyMessage(const char16_t* text);
};

#define RVX_DECLARE_EXCEPTION(Name)                                                             \
    class Name : public RVXException {                                                          \
    public:                                                                                     \
        Name(const char16_t* message, const char* function, const char16_t* file, unsigned int line) \
            : RVXException(message, function, file, line) {}                                    \
        Name(const Name& other) = default;                                                      \
        const char16_t* type() const override { return u## #Name; }                             \
    };

RVX_DECLARE_EXCEPTION(RVXOverflowException)
RVX_DECLARE_EXCEPTION(RVXUnexpectedException)
RVX_DECLARE_EXCEPTION(RVXInvalidArgumentException)
RVX_DECLARE_EXCEPTION(RVXNotImplementedException)
RVX_DECLARE_EXCEPTION(RVXMemoryException)
RVX_DECLARE_EXCEPTION(RVXNullPointerException)
RVX_DECLARE_EXCEPTION(RVXIllegalStateException)
RVX_DECLARE_EXCEPTION(RVXDoesNotExistException)
RVX_DECLARE_EXCEPTION(RVXIOException)
RVX_DECLARE_EXCEPTION(RVXStringException)
RVX_DECLARE_EXCEPTION(RVXTypeMismatchException)
RVX_DECLARE_EXCEPTION(RVXInvalidTypeException)

#undef RVX_DECLARE_EXCEPTION

}  // namespace RVXCore

#define RVX_WIDEN_LITERAL2(x) u##x
#define RVX_WIDEN_LITERAL(x) RVX_WIDEN_LITERAL2(x)

// Throws an exception of class CLASS (unqualified RVXCore class name) with a
// wide message literal and the qualified name of the throwing operation:
//   RVX_THROW(RVXIOException, u"File write error", "RVXCore::RVXFileOutputStream::write");
#define RVX_THROW(CLASS, MESSAGE, FUNCTION) \
    throw ::RVXCore::CLASS((MESSAGE), (FUNCTION), RVX_WIDEN_LITERAL(__FILE__), __LINE__)
