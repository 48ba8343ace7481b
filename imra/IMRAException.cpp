/*
 * Constructors keep the message text in the base; each derived class declared alongside supplies
 * the code that getCode returns.
 */
#include "imra/IMRAException.h"

namespace Imra {

IMRAException::IMRAException(const StringBuffer& message) : _message(message) {}

IMRAException::IMRAException(const char* message) : _message(AsciiStringBuffer(message)) {}

IMRAException::~IMRAException() = default;

StringBuffer& IMRAException::getMessage() { return _message; }

}  // namespace Imra
