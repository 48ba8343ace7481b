/*
 * Turns a codec error constant into a thrown FormatCodecException that carries its message and
 * code.
 */
#include "imra/codecs/FormatCodecErrors.h"

#include "imra/IMRAException.h"

namespace Imra {

void raiseCodecError(const CodecError& error) { throw new FormatCodecException(error.message, error.code); }

}  // namespace Imra
