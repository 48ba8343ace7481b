#pragma once

#include <cstdint>

#include "imra/StringBuffer.h"

namespace Imra {

// Base of the imaging library's exceptions. They are created with new and
// thrown as pointers; whoever catches one deletes it through the virtual
// destructor (internal catch sites hold it in a std::unique_ptr).
class IMRAException {
public:
    explicit IMRAException(const StringBuffer& message);
    explicit IMRAException(const char* message);
    IMRAException(const IMRAException&) = delete;
    IMRAException& operator=(const IMRAException&) = delete;
    virtual ~IMRAException();

    virtual StringBuffer& getMessage();
    virtual int32_t getCode() const = 0;

private:
    StringBuffer _message;
};

// Each member of the family derives directly from IMRAException and adds
// its code.
#define IMRA_EXCEPTION_CLASSES(X)          \
    X(FileIOException)                     \
    X(SystemException)                     \
    X(IMRASettingsException)               \
    X(FileDescriptorException)             \
    X(TemporaryFilePagingSystemException)  \
    X(ImageException)                      \
    X(ImageConstructionException)          \
    X(ImageContextException)               \
    X(ImageFilterException)                \
    X(RgbPaletteModelException)            \
    X(FormatCodecException)

#define IMRA_DECLARE_EXCEPTION(Name)                                       \
    class Name : public IMRAException {                                    \
    public:                                                                \
        Name(const StringBuffer& message, int32_t code)                    \
            : IMRAException(message), _code(code) {}                       \
        Name(const char* message, int32_t code)                            \
            : IMRAException(message), _code(code) {}                       \
        int32_t getCode() const override { return _code; }                 \
                                                                           \
    private:                                                               \
        int32_t _code;                                                     \
    };

IMRA_EXCEPTION_CLASSES(IMRA_DECLARE_EXCEPTION)

#undef IMRA_DECLARE_EXCEPTION

}  // namespace Imra
