/*
 * Fills buffers from the kernel random source and reads a counter: the processor's time-stamp
 * counter on x86, otherwise the monotonic clock in nanoseconds.
 */
#include "rvxcore/win32/RVXSystemSources.h"

#include <sys/random.h>

#include <cerrno>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace RVXCore {

bool SystemRandomBytes(void* bytes, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(bytes);
    while (count) {
        // A call may return fewer bytes than asked; the loop advances past them and asks for the
        // rest.
        ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

uint64_t SystemCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#endif
}

}  // namespace RVXCore
