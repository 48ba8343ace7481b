/*
 * Computes a clamped stream position for the seek implementations. It picks a base from the
 * origin, moves by the offset without overflowing in either direction, and clamps the result to
 * the size.
 */
#include "rvxcore/RVXSeekPosition.h"

#include <cstdint>

#include "rvxcore/RVXException.h"

namespace RVXCore {

size_t SeekPosition(int origin, long offset, size_t current, size_t size, const char* function) {
    size_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = current; break;
        case 2: base = size; break;
        default: throw RVXInvalidArgumentException(u"Invalid seek origin", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    }
    size_t position;
    if (offset < 0) {
        // Negate in unsigned arithmetic so that LONG_MIN does not overflow.
        size_t back = static_cast<size_t>(0) - static_cast<size_t>(offset);
        // Example: origin 2, size 100, offset -30 gives 70; offset -150 gives 0.
        position = back >= base ? 0 : base - back;
    } else {
        size_t forward = static_cast<size_t>(offset);
        // A forward move saturates at SIZE_MAX before the final clamp. Example: current 90, offset
        // 20, size 100 gives 100.
        position = forward > SIZE_MAX - base ? SIZE_MAX : base + forward;
    }
    return position < size ? position : size;
}

}  // namespace RVXCore
