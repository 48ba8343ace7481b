#pragma once

// Pins the library's processor flags for a test and puts them back after.

#include "imra/ProcessorInfo.h"

namespace imratest {

class ProcessorFlags {
public:
    ProcessorFlags(int mmx, int sse, int sse2) : _mmx(Imra::noMMX), _sse(Imra::noSSE), _sse2(Imra::noSSE2) {
        set(mmx, sse, sse2);
    }
    ProcessorFlags(const ProcessorFlags&) = delete;
    ProcessorFlags& operator=(const ProcessorFlags&) = delete;
    ~ProcessorFlags() { set(_mmx, _sse, _sse2); }

    static void set(int mmx, int sse, int sse2) {
        Imra::noMMX = mmx;
        Imra::noSSE = sse;
        Imra::noSSE2 = sse2;
    }
    // Every vector path allowed, or none.
    static void vectors(bool on) { set(on ? 0 : 1, on ? 0 : 1, on ? 0 : 1); }

private:
    int _mmx, _sse, _sse2;
};

}  // namespace imratest
