#pragma once

#include <cstddef>
#include <cstdint>

namespace RVXCore {

// COUNT bytes from the operating system's random source (getrandom); false
// when the system has none.
bool SystemRandomBytes(void* bytes, size_t count);

// A high-resolution counter whose low 32 bits vary from run to run (the
// processor's time-stamp counter where there is one).
uint64_t SystemCounter();

}  // namespace RVXCore
