#pragma once

#include <cstddef>

namespace RVXCore {

// The position that a seek from ORIGIN (0 start, 1 CURRENT, 2 end of SIZE
// bytes) by OFFSET reaches, clamped to 0 ... SIZE (CURRENT may lie past SIZE). An unknown origin throws
// RVXInvalidArgumentException "Invalid seek origin" with FUNCTION.
size_t SeekPosition(int origin, long offset, size_t current, size_t size, const char* function);

}  // namespace RVXCore
